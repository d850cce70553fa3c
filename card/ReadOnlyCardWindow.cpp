// The read-only card: the window, its openers, its elements and their values.
#include "card/ReadOnlyCardWindow.h"

#include "card/CardElementBuild.h"
#include "card/CardHost.h"
#include "card/KeptDesign.h"
#include "card/Log.h"
#include "card/ContactCardWindow.h"
#include "card/ContactCardWindowShared.h"
#include "card/PageCommands.h"
#include "mail/harvest/MailHarvest.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Messages.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QScopedValueRollback>
#include <QWheelEvent>

using cardunit::userQuery;

namespace {

db::Connection& roCn()
{
    return session::connection();
}

// This statement and those below each have a builder of their own, because they are used twice:
// readAhead() puts them into the round, and the code that needs the rows opens them later. Sharing
// the builder keeps text and parameters the same on both sides. The place is stored under
// 'frmContacts', the name saveForm() writes, not under this window's object name.
db::Query roPlaceQuery()
{
    return userQuery(QStringLiteral("select x, y, Width, Height from position_forms "
                                    "where id_user=:@id_user and FormName='frmContacts'"));
}

// N has to equal the element name under which createContactsOnlyRead() files the link grid: Name
// 'LinkGrid' with NumberName 3 gives "LinkGrid3". A null number adds nothing, where a plain ||
// would turn the whole name null.
db::Query roLinkIdsQuery()
{
    return userQuery(QStringLiteral("select id, btrim(Name) || coalesce(NumberName::text, '') as N, "
                                    "LinkGridName2, LinkGridName3, LinkGridName4, LinkGridName5 "
                                    "from contacts_design where id_user=:@id_user and Component='LinkGrid'"));
}

db::Query roBlankQuery()
{
    return userQuery(QStringLiteral("exec SELECT_ShowBlanc :@id_user"));
}

// All columns are read because the design decides at run time which fields are shown;
// showCurrentBlank() tests each name with fieldExists() before using it.
db::Query roContactQuery(int id)
{
    db::Query q(roCn(), QStringLiteral("select * from contacts where id_contacts=:@id"));
    q.setParam(QStringLiteral("id"), id);
    return q;
}

// The left join keeps an entry whose guide value no longer exists; it then appears with an empty
// text.
db::Query roValueTablesQuery(int id)
{
    db::Query q(roCn(), QStringLiteral("select cm.id, cm.Field, m.Value from Contacts_MGuide cm "
                                       "left join multiguide m on m.id=cm.id_guide "
                                       "where cm.id_contacts=:@id order by cm.id"));
    q.setParam(QStringLiteral("id"), id);
    return q;
}

// Reads two levels in one statement: the contact's top rows (id_parent 0) and the rows directly
// below them. The lower rows are found by their parent's id, not by their own id_contacts.
// Anything deeper is not read.
db::Query roLinkRowsQuery(int id)
{
    db::Query q(roCn(), QStringLiteral(
        "select id, name, id_parent, Comment2, Comment3, Comment4, Comment5 from Contacts_AdditionalInfo "
        "where (id_contacts=:@id and id_parent=0) "
        "or id_parent in (select id from Contacts_AdditionalInfo where id_contacts=:@id and id_parent=0) order by id"));
    q.setParam(QStringLiteral("id"), id);
    return q;
}

// A count returns one row even for a contact without entries, so the reader needs no test for an
// empty result.
db::Query roAddInfoQuery(int id)
{
    db::Query q(roCn(), QStringLiteral("select count(id) as Res from Contacts_AdditionalInfo "
                                       "where id_contacts=:@id_contacts"));
    q.setParam(QStringLiteral("id_contacts"), id);
    return q;
}

// Elements of these kinds get values; the others keep what building gave them.
const QStringList kReadOnlyKinds = {QStringLiteral("Edit"), QStringLiteral("LinkEdit"), QStringLiteral("DateEdit"),
                                    QStringLiteral("TimeEdit"), QStringLiteral("Memo"), QStringLiteral("Label"),
                                    QStringLiteral("Shape"), QStringLiteral("Grid"), QStringLiteral("LinkGrid")};

// The read-only card's text of a stored date: empty up to 30.12.1900 (the
// "no date" of the design) and for anything that is not a date.
QDate roDateOf(const QVariant& v)
{
    // The value's own conversion goes first; the card's parser is tried only for a string that Qt
    // could not read as a date.
    QDateTime dt = v.toDateTime();
    if (!dt.isValid() && v.typeId() == QMetaType::QString)
        dt = card::parseCardDate(v.toString());
    if (!dt.isValid() || dt.date() <= QDate(1900, 12, 30))
        return {};
    return dt.date();
}

// Midnight counts as "no time", so a stored 00:00 shows empty. The date part is not tested here,
// unlike in roDateOf(): 30.12.1900 14:30 still gives 14:30.
QTime roTimeOf(const QVariant& v)
{
    QDateTime dt = v.toDateTime();
    if (!dt.isValid() && v.typeId() == QMetaType::QString)
        dt = card::parseCardDate(v.toString());
    if (!dt.isValid() || dt.time() == QTime(0, 0))
        return {};
    return dt.time();
}

// The order is the column order of the link grids' models, and other code relies on it by number:
// column 0 is the row id, 2 the parent id, and CommentN sits in column N + 1.
const QStringList kLinkGridFields = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("id_parent"),
                                     QStringLiteral("Comment2"), QStringLiteral("Comment3"), QStringLiteral("Comment4"),
                                     QStringLiteral("Comment5")};

} // namespace

ReadOnlyCardWindow::ReadOnlyCardWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmContactsOnlyRead"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Контакт только для чтения"));
    resize(761, 480);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSize(8);
    setFont(f);
    qryOpenComponents = std::make_unique<db::Query>(roCn());
    buildWindow();
    m_firstLinkClick = true;
    // The list moved while the window shows: a read-only contact is shown
    // here, a writable one in the editable card.
    if (mainWindow() && mainWindow()->contactsGrid())
        connect(mainWindow()->contactsGrid(), &GridView::currentRowChanged, this, [this] {
            // formMouseWheel() moves the list itself and opens the contact afterwards; without
            // this test the same step would open it twice.
            if (m_stepping || !isVisible())
                return;
            // No current contact gives 0, and the contact already shown is skipped. The command
            // captures just the id, since cardOpenReplace() may close this very window.
            const int id = cardHost().currentContactId().value_or(0);
            if (id > 0 && id != openContactId)
                runCommand([id] { cardOpenReplace(cardHost().isReadOnly(id)); });
        });
}

ReadOnlyCardWindow::~ReadOnlyCardWindow() = default;

// ---------------------------------------------------------------------------
// The openers

namespace {

// Common path of the two openers. A missing window is made, a hidden one gets its stored place,
// and one already visible keeps its place and is refilled and unrolled only with refresh set. The
// elements and values of a new window come later, from the first showEvent() that show() sets off.
void roPlaceAndShow(bool closeEditable, bool refresh)
{
    ContactCardWindow* editable = ContactCardWindow::instance();
    if (closeEditable && editable && editable->isVisible())
        editable->close();
    // A window opened anew reads its design and the contact in one round
    // trip, which the server answers while the window is made.
    db::Round round(roCn());
    ReadOnlyCardWindow* w = ReadOnlyCardWindow::instance();
    if (!w || !w->isVisible()) {
        // The fallback to openContactId is the one showCurrentBlank() uses, so the rows read ahead
        // belong to the contact that will be shown.
        ReadOnlyCardWindow::readAhead(round, cardHost().currentContactId().value_or(openContactId));
        round.send();
    }
    if (!w) {
        w = new ReadOnlyCardWindow;
        w->createPagesFromBase();
    }
    if (!w->isVisible()) {
        db::Query q = roPlaceQuery();
        q.open();
        // A stored place is applied as it is, even off the screen.
        if (!q.isEmpty()) {
            w->move(q.fieldByName(QStringLiteral("x")).toInt(), q.fieldByName(QStringLiteral("y")).toInt());
            w->resize(q.fieldByName(QStringLiteral("Width")).toInt(), q.fieldByName(QStringLiteral("Height")).toInt());
        }
    } else if (refresh) {
        w->refreshActiveTab();
        if (w->isRolledUp())
            w->toggleRollUp();
    }
    w->show();
    w->raise();
}

} // namespace

void ReadOnlyCardWindow::myShowContactsReadOnly()
{
    roPlaceAndShow(true, true);
}

// Unlike myShowContactsReadOnly(), this leaves the editable card open beside the window and does
// not refill a window that is already visible.
void ReadOnlyCardWindow::pmCardOnlyReadClick()
{
    roPlaceAndShow(false, false);
}

// True means that the contact has been opened here and the caller has nothing left to open; on
// false it still has to open its own card. Without a current contact the question is put for id 0.
bool ReadOnlyCardWindow::openIfReadOnly()
{
    const std::optional<int> id = cardHost().currentContactId();
    if (!cardHost().isReadOnly(id.value_or(0)))
        return false;
    myShowContactsReadOnly();
    return true;
}

// Shows the list's current contact in the window that fits it. A read-only contact refills the
// visible window in place or opens one; a writable one closes this window and opens the editable
// card. With no contact current, the writable path just closes the window.
void ReadOnlyCardWindow::cardOpenReplace(bool readOnly)
{
    const int id = cardHost().currentContactId().value_or(0);
    ReadOnlyCardWindow* shown = instance();
    if (readOnly) {
        if (shown && shown->isVisible())
            shown->showCurrentBlank();
        else
            myShowContactsReadOnly();
        return;
    }
    if (shown)
        shown->close();
    if (id > 0) {
        cardsReadOnly = false;
        ContactCardWindow::openCard(id);
    }
}

// ---------------------------------------------------------------------------
// The window

void ReadOnlyCardWindow::buildWindow()
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    tabsheetContactsPlus = new QTabWidget(this);
    tabsheetContactsPlus->setObjectName(QStringLiteral("tabsheetContactsPlus"));
    lay->addWidget(tabsheetContactsPlus);
    tabsheetContactsInfo = new QWidget;
    tabsheetContactsInfo->setObjectName(QStringLiteral("tabsheetContactsInfo"));
    auto* infoLay = new QVBoxLayout(tabsheetContactsInfo);
    infoLay->setContentsMargins(0, 0, 0, 0);
    secretPanel = new CardScrollBox(tabsheetContactsInfo);
    secretPanel->setObjectName(QStringLiteral("SecretPanel"));
    secretPanel->setFrameShape(QFrame::NoFrame);
    // The panel has to accept focus itself: prepareOnShow() and a click on the empty surface both
    // move the focus here, away from the fields.
    secretPanel->setFocusPolicy(Qt::StrongFocus);
    QPalette pal = secretPanel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    secretPanel->surface()->setPalette(pal);
    // A plain child widget does not paint its own background, so the white palette would have no
    // effect without this.
    secretPanel->surface()->setAutoFillBackground(true);
    // The wheel can arrive at the surface or, beside it, at the viewport, so both are watched.
    secretPanel->surface()->installEventFilter(this);
    secretPanel->viewport()->installEventFilter(this);
    infoLay->addWidget(secretPanel);
    tabsheetContactsPlus->addTab(tabsheetContactsInfo, QStringLiteral("Контакт"));
    buildFixedTabs();
    // Connected after the tabs are added: the first addTab() already emits currentChanged, which
    // would run the tab change on a half-built window.
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this,
            [this] { runCommand([this] { tabsheetContactsPlusChange(); }); });
}

CardSurface* ReadOnlyCardWindow::surface() const
{
    return secretPanel->surface();
}

QWidget* ReadOnlyCardWindow::element(const QString& name) const
{
    // Looks at direct children only, as the design's elements sit right on the surface; a
    // recursive search could return an inner widget of a grid or an editor that bears the same
    // name. Null when there is none.
    for (QObject* o : surface()->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->objectName() == name)
            return w;
    return nullptr;
}

QString ReadOnlyCardWindow::activePageName() const
{
    QWidget* w = tabsheetContactsPlus->currentWidget();
    return w ? w->objectName() : QString();
}

void ReadOnlyCardWindow::showPage(const QString& name)
{
    // An unknown name leaves the current tab as it is. A real change emits currentChanged and so
    // runs tabsheetContactsPlusChange().
    for (int i = 0; i < tabsheetContactsPlus->count(); ++i)
        if (tabsheetContactsPlus->widget(i)->objectName() == name)
            tabsheetContactsPlus->setCurrentIndex(i);
}

void ReadOnlyCardWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Show events come again after each hide, but the elements are built once. The flag is set
    // before the work, so a show event arriving during it does not build a second set.
    if (!m_built) {
        m_built = true;
        prepareOnShow();
    }
}

void ReadOnlyCardWindow::prepareOnShow()
{
    // The elements have to exist before showCurrentBlank() looks them up by name to fill them.
    createContactsOnlyRead();
    orderTabs();
    harvest::applyMailSwitch(this);
    showCurrentBlank();
    secretPanel->setFocus();
    // The width left of a rolled-up window; toggleRollUp() needs it both to shrink the window and
    // to put it back.
    m_rollMargin = 70;
}

// ---------------------------------------------------------------------------
// The elements

void ReadOnlyCardWindow::createContactsOnlyRead()
{
    {
        Registry reg(QStringLiteral("TypeDoScrollBar"));
        const QString v = reg.readString(QStringLiteral("Yes"));
        // An empty value counts like "0" and switches scrolling off; any other text leaves it on.
        cardScrollingOff = v.isEmpty() || v == QLatin1String("0");
    }
    m_firstLinkClick = true;
    keptdesign::open(*qryOpenComponents, currentUserId);
    using cardbuild::Profile;
    db::Query& row = *qryOpenComponents;
    for (row.first(); !row.eof(); row.next()) {
        const QString kind = row.fieldByName(QStringLiteral("component")).toString().trimmed();
        if (!kReadOnlyKinds.contains(kind))
            continue;   // SQL labels and pictures are not shown here
        const QString name = row.fieldByName(QStringLiteral("Name")).toString().trimmed();
        // Stays null for labels and shapes, so they are built but get no event filter from
        // bindElement().
        QWidget* w = nullptr;
        if (kind == QLatin1String("Edit"))
            w = cardbuild::buildEdit(surface(), row, Profile::ReadOnly);
        else if (kind == QLatin1String("LinkEdit"))
            w = cardbuild::buildLinkEdit(surface(), row, Profile::ReadOnly);
        else if (kind == QLatin1String("DateEdit"))
            w = cardbuild::buildDateEdit(surface(), row, Profile::ReadOnly);
        else if (kind == QLatin1String("TimeEdit"))
            w = cardbuild::buildTimeEdit(surface(), row, Profile::ReadOnly);
        else if (kind == QLatin1String("Memo"))
            w = cardbuild::buildMemo(surface(), row, 250, Profile::ReadOnly);
        else if (kind == QLatin1String("Label"))
            cardbuild::buildLabel(surface(), row);
        else if (kind == QLatin1String("Shape"))
            cardbuild::buildShape(surface(), row);
        else {
            // Only Grid and LinkGrid are left here, as other kinds were skipped above or built by
            // an earlier branch.
            const bool link = kind == QLatin1String("LinkGrid");
            CardGridPanel* p = cardbuild::buildGridPanel(surface(), row, link, Profile::ReadOnly);
            // The panel owns the model; m_linkGrids and m_valueTables keep bare pointers to it,
            // which hold only as long as the panel lives.
            auto* model = new QStandardItemModel(p);
            GridView* g = p->grid();
            if (link) {
                LinkGridInfo info;
                info.level = row.fieldByName(QStringLiteral("LinkGridLevel")).toInt();
                info.parentDesignId = row.fieldByName(QStringLiteral("LinkGridParent")).toInt();
                info.rows = model;
                model->setColumnCount(kLinkGridFields.size());
                // The field names serve as headings first; column 1 then takes the design's Field
                // as its heading, and the comment columns get theirs once the design ids are read
                // below.
                model->setHorizontalHeaderLabels(kLinkGridFields);
                model->setHeaderData(1, Qt::Horizontal, row.fieldByName(QStringLiteral("Field")).toString().trimmed());
                g->setModel(model);
                m_linkGrids.insert(name, info);
                // Keys arrive at the view and mouse clicks at its viewport, so both are watched
                // and both carry the element name by which eventFilter() finds the panel.
                g->view()->installEventFilter(this);
                g->view()->viewport()->installEventFilter(this);
                g->view()->setProperty("roLinkGrid", name);
                g->view()->viewport()->setProperty("roLinkGrid", name);
            } else {
                model->setColumnCount(2);
                QString caption = row.fieldByName(QStringLiteral("Field_Name")).toString().trimmed();
                model->setHorizontalHeaderLabels({QStringLiteral("#"), caption.isEmpty() ? QStringLiteral("Value") : caption});
                // showCurrentBlank() compares this property with an entry's Field to decide which
                // table the entry belongs to.
                model->setProperty("field", row.fieldByName(QStringLiteral("Field")).toString().trimmed());
                g->setModel(model);
                g->setColumnVisible(0, false);
                m_valueTables.insert(name, model);
            }
            g->header()->setStretchLastSection(true);
            g->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
            w = p;
        }
        if (w)
            bindElement(w);
    }
    // Runs over the same design rows once more, after the loop, because the order can only be set
    // between elements that exist already.
    cardbuild::applyTabOrder(row, [this](const QString& name) { return element(name); });
    if (!m_linkGrids.isEmpty()) {
        // The design rows' ids tie a second-level link grid to its first table.
        db::Query ids = roLinkIdsQuery();
        ids.open();
        for (; !ids.eof(); ids.next()) {
            const auto it = m_linkGrids.find(ids.fieldByName(QStringLiteral("N")).toString().trimmed());
            if (it == m_linkGrids.end())
                continue;
            it->designId = ids.fieldByName(QStringLiteral("id")).toInt();
            // The comment columns with a caption show, 100 pixels wide.
            auto* p = qobject_cast<CardGridPanel*>(element(it.key()));
            if (!p)
                continue;
            GridView* g = p->grid();
            g->setColumnVisible(0, false);
            g->setColumnVisible(2, false);
            // LinkGridName2 heads column 3 and LinkGridName5 column 6, since id, name and
            // id_parent come first.
            for (int i = 2; i <= 5; ++i) {
                const QString caption = ids.fieldByName(QStringLiteral("LinkGridName%1").arg(i)).toString().trimmed();
                it->rows->setHeaderData(i + 1, Qt::Horizontal, caption);
                g->setColumnWidth(i + 1, 100);
                g->setColumnVisible(i + 1, !caption.isEmpty());
            }
            // The stored layout comes after the default widths and visibility, so what the user
            // set wins. The save handlers are connected last, so restoring does not set them off.
            g->restoreLayout(QStringLiteral("frmContacts\\") + it.key());
            // The grid keeps its layout under the editable card's key as the user changes it.
            const QString key = QStringLiteral("frmContacts\\") + it.key();
            // Grid and key are captured by value because the lambda outlives this loop pass. The
            // grid is also the connection's context, so the handler goes when the grid does.
            const auto save = [g, key] { g->saveLayout(key); };
            connect(g->header(), &QHeaderView::sectionResized, g, save);
            connect(g->header(), &QHeaderView::sectionMoved, g, save);
        }
    }
    surface()->setMinimumSize(surface()->extent());
}

void ReadOnlyCardWindow::bindElement(QWidget* w)
{
    if (auto* link = qobject_cast<CardLinkEdit*>(w)) {
        // The arrow replaces a text field's usual beam cursor; the filter switches to the pointing
        // hand when the link gets the focus.
        link->installEventFilter(this);
        link->setCursor(Qt::ArrowCursor);
    } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
        w->installEventFilter(this);
    }
}

// Sorts events from the outside in: the wheel and clicks on the empty surface, then the link
// grids, then the elements lying directly on the surface. False lets the widget handle the event
// as well; true is returned for a wheel step that was dealt with and for Enter moving the focus.
bool ReadOnlyCardWindow::eventFilter(QObject* o, QEvent* e)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (e->type() == QEvent::Wheel && (o == surface() || o == secretPanel->viewport()))
        return formMouseWheel(static_cast<QWheelEvent*>(e)->angleDelta().y());
    if (w && o == surface() && e->type() == QEvent::MouseButtonPress) {
        secretPanel->setFocus();
        return false;
    }
    if (w && w->property("roLinkGrid").isValid()) {
        // The filter runs before the widget handles the event, so at a press the grid would still
        // report the old row. By the release the current row has moved.
        const bool click = e->type() == QEvent::MouseButtonRelease;
        const bool arrow = e->type() == QEvent::KeyRelease
                           && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Up
                               || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down);
        if (click || arrow) {
            const QString name = w->property("roLinkGrid").toString();
            if (auto* p = qobject_cast<CardGridPanel*>(element(name)))
                runCommand([&] { showLinkGridInfo(p); });
        }
        return false;
    }
    // Inner widgets of an element have another parent and are left alone; the colours and clicks
    // below concern whole elements.
    if (!w || w->parentWidget() != surface())
        return false;
    switch (e->type()) {
    case QEvent::FocusIn: {
        // Focus shows a white background; the link turns blue and underlined.
        m_focusPalette.insert(w, w->palette());
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Window, Qt::white);
        if (qobject_cast<CardLinkEdit*>(w)) {
            m_focusFont.insert(w, w->font());
            pal.setColor(QPalette::Text, Qt::blue);
            QFont f = w->font();
            f.setUnderline(true);
            w->setFont(f);
            w->setCursor(Qt::PointingHandCursor);
        }
        w->setPalette(pal);
        break;
    }
    case QEvent::FocusOut:
        // take() removes the saved palette, so the next FocusIn stores a fresh one, and a FocusOut
        // without a matching FocusIn changes nothing.
        if (m_focusPalette.contains(w))
            w->setPalette(m_focusPalette.take(w));
        if (m_focusFont.contains(w))
            w->setFont(m_focusFont.take(w));
        if (qobject_cast<CardLinkEdit*>(w))
            m_firstLinkClick = true;
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Enter in a link, date or time field moves on like Tab and is swallowed; in other fields
        // it keeps its usual meaning.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter)
            && (qobject_cast<CardLinkEdit*>(w) || qobject_cast<CardDateEdit*>(w) || qobject_cast<CardTimeEdit*>(w))) {
            focusNextChild();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (auto* link = qobject_cast<CardLinkEdit*>(w)) {
            auto* me = static_cast<QMouseEvent*>(e);
            onClickMouseNewElement(link, me->button(), me->position().toPoint());
        }
        break;
    default:
        break;
    }
    return false;
}

void ReadOnlyCardWindow::onClickMouseNewElement(CardLinkEdit* edit, Qt::MouseButton button, QPoint at)
{
    // The first click on a link only gives it the focus: the press brings FocusIn, the release
    // clears the flag, and the second click opens the address. FocusOut sets the flag again.
    // Negative coordinates mean the button was released left of or above the field.
    if (m_firstLinkClick || button != Qt::LeftButton || at.x() < 0 || at.y() < 0) {
        m_firstLinkClick = false;
        return;
    }
    PageCommands::openLinkText(edit->text());
}

QString ReadOnlyCardWindow::findValue(const QVariant& value, bool guide) const
{
    const QString raw = value.toString();
    if (!guide)
        return raw;
    // Falls back to the stored text at each step: for a value that is no whole number, an id
    // without a guide row and a failed query. "42" becomes the text of guide row 42, while "abc"
    // stays "abc".
    bool whole = false;
    const qlonglong id = raw.trimmed().toLongLong(&whole);
    if (!whole)
        return raw;
    try {
        db::Query q(roCn(), QStringLiteral("select Value from multiGuide where id=:@id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        return q.isEmpty() ? raw : q.fieldByName(QStringLiteral("Value")).toString();
    } catch (const db::DbError&) {
        return raw;
    }
}

void ReadOnlyCardWindow::showCurrentBlank()
{
    const int id = cardHost().currentContactId().value_or(openContactId);
    // The elements with their guide marks, the contact's row and its guide
    // texts: one statement each, however many elements there are.
    db::Query blank = roBlankQuery();
    blank.open();
    db::Query contact = roContactQuery(id);
    contact.open();
    QHash<qlonglong, QString> guideText;
    {
        QStringList ids;
        // The first pass only gathers the guide ids the contact holds, so that their texts come in
        // one query; the second pass below fills the elements.
        for (blank.first(); !blank.eof(); blank.next()) {
            if (!blank.flag(QStringLiteral("ShowButton")) || contact.isEmpty())
                continue;
            bool whole = false;
            const QString f = blank.fieldByName(QStringLiteral("Field")).toString().trimmed();
            if (!contact.fieldExists(f))
                continue;
            const qlonglong v = contact.fieldByName(f).toString().trimmed().toLongLong(&whole);
            if (whole)
                ids << QString::number(v);
        }
        // With no ids the query is left out. The ids were parsed and printed again as numbers, so
        // the joined list, such as "5,17", always converts to bigint[]; a repeated id does no harm
        // in any().
        if (!ids.isEmpty()) {
            try {
                db::Query g(roCn(), QStringLiteral("select id, Value from multiGuide "
                                                   "where id = any(string_to_array(:@ids, ',')::bigint[])"));
                g.setParam(QStringLiteral("ids"), ids.join(QLatin1Char(',')));
                g.open();
                for (; !g.eof(); g.next())
                    guideText.insert(g.fieldByName(QStringLiteral("id")).toLongLong(),
                                     g.fieldByName(QStringLiteral("Value")).toString());
            } catch (const db::DbError& err) {
                // The guide fields show their stored keys instead of the texts.
                logDbError(lcCard(), err, Q_FUNC_INFO);
            }
        }
    }
    for (blank.first(); !blank.eof(); blank.next()) {
        QWidget* c = element(blank.fieldByName(QStringLiteral("ComponentName")).toString().trimmed());
        const QString field = blank.fieldByName(QStringLiteral("Field")).toString().trimmed();
        if (!c || contact.isEmpty() || !contact.fieldExists(field))
            continue;
        const QVariant v = contact.fieldByName(field);
        if (auto* e = qobject_cast<CardButtonEdit*>(c)) {
            QString text = v.toString();
            bool whole = false;
            const qlonglong gid = text.trimmed().toLongLong(&whole);
            // Three things have to agree before a key is replaced: the element is marked as a
            // guide field, the value is a whole number, and a text was found for it. Otherwise the
            // stored value shows.
            if (blank.flag(QStringLiteral("ShowButton")) && whole && guideText.contains(gid))
                text = guideText.value(gid);
            e->setText(text);
            // Setting a text leaves the cursor at its end; moving it back shows a long value from
            // its beginning.
            e->setCursorPosition(0);
            e->setReadOnly(true);
        } else if (auto* d = qobject_cast<CardDateEdit*>(c)) {
            d->setDate(roDateOf(v));
        } else if (auto* t = qobject_cast<CardTimeEdit*>(c)) {
            t->setTime(roTimeOf(v));
        } else if (auto* l = qobject_cast<CardLinkEdit*>(c)) {
            l->setText(v.toString());
            l->setCursorPosition(0);
            l->setReadOnly(true);
        } else if (auto* m = qobject_cast<CardMemo*>(c)) {
            m->setPlainText(v.toString().trimmed());
            m->setReadOnly(true);
        }
    }
    // Value tables: the contact's entries of every table in one statement.
    if (!m_valueTables.isEmpty()) {
        db::Query q = roValueTablesQuery(id);
        q.open();
        // The tables are emptied only after the query has opened, so a failure there leaves their
        // rows standing.
        for (QStandardItemModel* model : std::as_const(m_valueTables))
            model->setRowCount(0);
        for (; !q.eof(); q.next()) {
            const QString field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
            // An entry goes into each table whose field matches, whatever the case, so two tables
            // on the same field both get it.
            for (QStandardItemModel* model : std::as_const(m_valueTables))
                if (model->property("field").toString().compare(field, Qt::CaseInsensitive) == 0)
                    model->appendRow({new QStandardItem(q.fieldByName(QStringLiteral("id")).toString()),
                                      new QStandardItem(q.fieldByName(QStringLiteral("Value")).toString())});
        }
    }
    fillLinkGrids(id);
    // Set after the values are in place: an error before this point leaves the former id. It is
    // the fallback when the list has no current row, and saveForm() stores it with the window's
    // place.
    openContactId = id;
    // The main window's additional-info part follows the contact: without any entries it is
    // hidden, from one entry on it is shown.
    if (mainWindow())
        runCommand([id] {
            db::Query k = roAddInfoQuery(id);
            k.open();
            if (k.fieldByName(QStringLiteral("Res")).toInt() < 1)
                mainWindow()->hideAdditionalInfo();
            else
                mainWindow()->showAdditionalInfo();
        });
}

namespace {

// Reads the row the query stands on, in the column order of kLinkGridFields. The new items pass to
// the model with appendRow().
QList<QStandardItem*> roLinkRow(const db::Query& q)
{
    QList<QStandardItem*> items;
    for (const QString& f : kLinkGridFields)
        items << new QStandardItem(q.fieldByName(f).toString());
    return items;
}

} // namespace

// Queues what a window about to open will ask for; the caller sends the round. It has to be called
// before the window is made, because the absence of an instance tells readAheadTabs() that there
// is no window yet. The last query is added only with a main window, the same condition under
// which showCurrentBlank() opens it.
void ReadOnlyCardWindow::readAhead(db::Round& round, int idContacts)
{
    readAheadTabs(round, !ReadOnlyCardWindow::instance());
    keptdesign::readAhead(round, roCn(), currentUserId, QStringLiteral("tarvix_ro_design"));
    round.add(roLinkIdsQuery());
    round.add(roPlaceQuery());
    round.add(roBlankQuery());
    round.add(roContactQuery(idContacts));
    round.add(roValueTablesQuery(idContacts));
    round.add(roLinkRowsQuery(idContacts));
    if (mainWindow())
        round.add(roAddInfoQuery(idContacts));
}

// First-level link grids list the contact's rows; a second level lists the
// rows below its first table's first row; deeper levels stay empty.
void ReadOnlyCardWindow::fillLinkGrids(int idContacts)
{
    if (m_linkGrids.isEmpty())
        return;
    db::Query q = roLinkRowsQuery(idContacts);
    q.open();
    for (LinkGridInfo& info : m_linkGrids)
        info.rows->setRowCount(0);
    // Result rows are sorted by position. With rows 10 (parent 0), 11 (parent 10) and 12 (parent
    // 0), topRows becomes 0, 2 and childrenRows[10] becomes 1.
    QHash<int, QList<int>> childrenRows;   // parent row id -> result rows
    QList<int> topRows;
    int i = 0;
    for (q.first(); !q.eof(); q.next(), ++i) {
        if (q.fieldByName(QStringLiteral("id_parent")).toInt() == 0)
            topRows << i;
        else
            childrenRows[q.fieldByName(QStringLiteral("id_parent")).toInt()] << i;
    }
    // Walks from the first row to the wanted position and leaves the query there. The index has to
    // come from the lists above, as the end of the result is not tested.
    auto rowAt = [&](int index) {
        q.first();
        for (int k = 0; k < index; ++k)
            q.next();
        return roLinkRow(q);
    };
    for (LinkGridInfo& info : m_linkGrids)
        if (info.level == 0)
            for (int r : topRows)
                info.rows->appendRow(rowAt(r));
    // A pass of its own, because the parent's first row must be in place already and the map's
    // order does not put parents before their children.
    for (LinkGridInfo& info : m_linkGrids) {
        if (info.level != 1)
            continue;
        for (const LinkGridInfo& parent : std::as_const(m_linkGrids))
            if (parent.designId == info.parentDesignId && parent.rows->rowCount() > 0) {
                // Column 0 is hidden from the user but holds the row id, under which the children
                // were collected.
                const int parentRow = parent.rows->item(0, 0)->text().toInt();
                for (int r : childrenRows.value(parentRow))
                    info.rows->appendRow(rowAt(r));
            }
    }
}

void ReadOnlyCardWindow::showLinkGridInfo(CardGridPanel* panel)
{
    // Only first-level grids lead others; clicks and arrow keys in a second-level grid end here.
    const auto it = m_linkGrids.constFind(panel->objectName());
    if (it == m_linkGrids.constEnd() || it->level != 0)
        return;
    const int row = panel->grid()->currentSourceRow();
    // No current row asks for the parent -1, since 0 would be the mark of top-level rows.
    const int parentId = row >= 0 ? it->rows->item(row, 0)->text().toInt() : -1;
    for (LinkGridInfo& child : m_linkGrids) {
        if (child.level != 1 || child.parentDesignId != it->designId)
            continue;
        db::Query q(roCn(), QStringLiteral("select id, name, id_parent, Comment2, Comment3, Comment4, Comment5 "
                                           "from Contacts_AdditionalInfo where id_parent=:@id order by id"));
        q.setParam(QStringLiteral("id"), parentId);
        q.open();
        // The old rows go only after the query has opened, so an error keeps them on show.
        child.rows->setRowCount(0);
        for (; !q.eof(); q.next())
            child.rows->appendRow(roLinkRow(q));
        break;   // only the first child element follows
    }
}

// ---------------------------------------------------------------------------
// Navigation, roll-up, closing

bool ReadOnlyCardWindow::formMouseWheel(int delta)
{
    // Outside the contact tab the wheel is not handled, and the event goes on to the widget under
    // it.
    if (tabsheetContactsPlus->currentWidget() != tabsheetContactsInfo || delta == 10)
        return false;
    // A notch up (delta 120) steps to the previous contact, a notch down (-120) to the next.
    const int step = delta > 10 ? -1 : 1;
    // Keeps the list's row-change handler quiet while the step moves the row, and resets itself on
    // each way out, exceptions included. cardOpenReplace() may close this window, but
    // WA_DeleteOnClose only schedules the deletion, so the member still exists when the guard
    // restores it.
    const QScopedValueRollback<bool> stepping(m_stepping, true);
    try {
        // At either end of the list the wheel is still reported as handled, though no step is
        // made.
        if (step < 0 ? cardHost().atFirstRow() : cardHost().atLastRow())
            return true;
        const int id = cardHost().stepContact(step);
        if (id > 0)
            cardOpenReplace(cardHost().isReadOnly(id));
    } catch (const db::DbError& err) {
        // The wheel steps to another contact: a refused step is told.
        logDbError(lcCard(), err, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(err));
    }
    return true;
}

void ReadOnlyCardWindow::keyReleaseEvent(QKeyEvent* e)
{
    // The list's row may have moved meanwhile: the window follows it.
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)
        runCommand([this] { showCurrentBlank(); });
    QWidget::keyReleaseEvent(e);
}

void ReadOnlyCardWindow::toggleRollUp()
{
    if (!isRolledUp()) {
        m_rollW = width();
        m_rollH = height();
        // The right edge stays where it is: a window at x 100, 761 wide, rolls up to x = 100 + 761
        // - 70 = 791, and unrolling returns it to 791 - 761 + 70 = 100.
        const int left = x() + m_rollW - m_rollMargin;
        tabsheetContactsPlus->hide();
        setMinimumSize(0, 0);
        setFixedSize(m_rollMargin, 0);
        move(left, y());
    } else {
        // Copied before the members are cleared, as move() and resize() below still need the old
        // size.
        const int w = m_rollW, h = m_rollH;
        m_rollW = m_rollH = 0;
        setMinimumSize(0, 0);
        // setFixedSize() had pinned both limits; until they are lifted, resize() could not bring
        // the window back to its full size.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        tabsheetContactsPlus->show();
        move(x() - w + m_rollMargin, y());
        resize(w, h);
    }
}

// Stores the place under the same 'frmContacts' name that roPlaceQuery() reads. It takes the size
// as it is at the moment, so a rolled-up window has to be unrolled first, as closeEvent() does.
void ReadOnlyCardWindow::saveForm()
{
    db::Query q(roCn(), QStringLiteral("exec SAVE_POSITION_FORMS :@FormName, :@X, :@Y, :@Width, :@Height, :@id_user, "
                                       ":@FormOpen, :@NumberPage, :@intID_Contacts, :@TreeListColumnId, :@WidthTree"));
    q.setParam(QStringLiteral("FormName"), QStringLiteral("frmContacts"));
    q.setParam(QStringLiteral("X"), x());
    q.setParam(QStringLiteral("Y"), y());
    q.setParam(QStringLiteral("Width"), width());
    q.setParam(QStringLiteral("Height"), height());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("FormOpen"), false);
    q.setParam(QStringLiteral("NumberPage"), tabsheetContactsPlus->currentIndex());
    q.setParam(QStringLiteral("intID_Contacts"), openContactId);
    q.setParam(QStringLiteral("TreeListColumnId"), cardHost().focusedFolderId());
    q.setParam(QStringLiteral("WidthTree"), 50);
    q.execSQL();
}

void ReadOnlyCardWindow::closeEvent(QCloseEvent* e)
{
    // Layouts and the window's place kept: they open at their defaults.
    logOnly(lcCard(), [this] {
        // The history tree may be missing, and then it has no layout to keep.
        if (treeHistiry)
            treeHistiry->saveLayout(QStringLiteral("frmContacts_treeHistory"));
        saveRegAllPages();
    });
    // A rolled-up window is stored at its full size.
    if (isRolledUp())
        toggleRollUp();
    // Wrapped apart from the layouts, so an error while saving those does not keep the window's
    // place from being stored.
    logOnly(lcCard(), [this] { saveForm(); });
    QWidget::closeEvent(e);
}
