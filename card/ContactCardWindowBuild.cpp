// The card's elements, built from the user's design rows.
#include "card/CardElementBuild.h"
#include "card/CardLinkGrid.h"
#include "card/CardValueTable.h"
#include "card/KeptDesign.h"
#include "card/CardPropertiesEditor.h"
#include "card/ContactCardWindowShared.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/DateDropDown.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/StandardIcons.h"
#include "shell/CardEventScript.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QPixmap>
#include <QScopeGuard>
#include <QLabel>
#include <QSet>
#include <QStyle>
#include <QTableView>

using namespace cardunit;

namespace {

// Row of the open design query: the first column of a name is the computed
// one; the stored component_position value is the last column of that name.
// The column numbers are looked up once per result and name: making an
// element reads some twenty of them, and a card has dozens of elements.
struct DesignColumns {
    // Held weakly, so the cache never keeps a closed query's rows alive. Once the result is gone,
    // lock() gives null, and a new result cannot pass for the old one even if it lands at the same
    // address.
    std::weak_ptr<const db::ResultSet> result;
    // Keyed by the address of the name, not its characters: pass string literals, never a buffer
    // whose text changes. The same name written in two places may take two entries, which costs
    // one more lookup and nothing else.
    QHash<const char*, int> first, last;

    // One cache serves all design rows. Asking for another result empties it, so the returned maps
    // are good until the next call with a different result.
    static DesignColumns& forResult(const db::ResultPtr& r)
    {
        static DesignColumns cols;
        if (cols.result.lock() != r) {
            cols.first.clear();
            cols.last.clear();
            cols.result = r;
        }
        return cols;
    }
};

// A view of the query's current row, not a copy: it holds a reference and reads at each access, so
// moving the query's cursor changes what an existing DesignRow returns.
struct DesignRow {
    const db::Query& q;
    QVariant operator[](const char* name) const
    {
        const db::ResultPtr r = q.result();
        if (!r)
            return q.fieldByName(QString::fromLatin1(name));   // the error of a closed query
        // A missing column is cached as a negative index, so the search by name is not repeated;
        // the call to fieldByName then raises the usual error.
        QHash<const char*, int>& first = DesignColumns::forResult(r).first;
        auto it = first.constFind(name);
        if (it == first.cend())
            it = first.insert(name, r->columnIndex(QString::fromLatin1(name)));
        if (*it < 0)
            return q.fieldByName(QString::fromLatin1(name));   // the error of a missing column
        return r->value(q.recNo(), *it);
    }
    // Unlike operator[], this stays quiet: a closed query, a cursor past the end or a missing
    // column gives an empty QVariant, which toInt() turns into 0 and isNull() reports as null.
    QVariant stored(const char* name) const
    {
        const db::ResultPtr r = q.result();
        if (!r || q.eof())
            return {};
        QHash<const char*, int>& last = DesignColumns::forResult(r).last;
        auto it = last.constFind(name);
        if (it == last.cend())
            it = last.insert(name, r->lastColumnIndex(QString::fromLatin1(name)));
        return *it < 0 ? QVariant() : r->value(q.recNo(), *it);
    }
};

// A grid element's place, anchors and background (200 wide when no width is stored).
void placeGridPanel(CardSurface* surface, CardGridPanel* p, const DesignRow& row)
{
    // A null or zero width reads as 0 and becomes 200; the height has no such fallback and is
    // taken as stored.
    const int w = row["Width"].toInt();
    surface->place(p, QRect(row["X"].toInt(), row["Y"].toInt(), w > 0 ? w : 200, row["Height"].toInt()),
                   cardbuild::anchorsOf(row.q));
    setBackground(p->grid(), colorcodec::fromBgr(row["Color"].toLongLong()));
    p->show();
}

// The size of an edit element whose design row carries no usable look (the lookSkipped branch of
// applyEditLook).
const QSize kDefaultEditSize(121, 21);

// The kinds that take part in the tab chain, compared by exact spelling. Labels, shapes, pictures
// and grids stay out of it even when their row has a tab number.
const QSet<QString> kTabKinds = {QStringLiteral("Edit"), QStringLiteral("DateEdit"), QStringLiteral("TimeEdit"),
                                 QStringLiteral("Memo"), QStringLiteral("LinkEdit")};

} // namespace

namespace cardunit {

// Gives the user's SQL labels in one result. Name is the component joined with its number, the key
// under which createContacts keeps the statement; a null statement comes back as an empty string.
db::Query sqlLabelsQuery()
{
    return userQuery(QStringLiteral("select Component || cast(NumberName as varchar(10)) as Name, "
                                    "isnull(SqlLabel,'') as Res from contacts_design "
                                    "where id_user = :@id_user and lower(trim(Component)) = 'sqllabel'"));
}

// L is the declared length: PostgreSQL keeps varchar(250) with atttypmod 254, so taking off 4
// gives 250. Other types, and varchar without a limit, give null. D is the type name without its
// length, such as "character varying", which createMemo compares with.
db::Query contactColumnsQuery()
{
    // The catalogue itself: the same names, lengths and type names as
    // information_schema.columns gives for the table (or the masking view)
    // the session reads, without that view's cost of several milliseconds.
    // The table is a value, so that the statement is planned once a session.
    db::Query q(cn(), QStringLiteral(
        "select a.attname::text as column_name, "
        "case when a.atttypid in ('varchar'::regtype, 'bpchar'::regtype) and a.atttypmod > 0 "
        "then a.atttypmod - 4 end as L, format_type(a.atttypid, null) as D "
        "from pg_attribute a join pg_class c on c.oid = a.attrelid "
        "where c.oid = to_regclass(:@table) and a.attnum > 0 and not a.attisdropped "
        "and (pg_has_role(c.relowner, 'USAGE') "
        "or has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'))"));
    // to_regclass resolves the name along the session's search path and yields null for an unknown
    // table, so the result is then empty instead of an error.
    q.setParam(QStringLiteral("table"), QStringLiteral("contacts"));
    return q;
}

} // namespace cardunit

// ---------------------------------------------------------------------------
// Building the elements

void ContactCardWindow::createContacts(int fillContact)
{
    // Set before any grid is made: the bindings read this member when they run, not when they are
    // queued.
    m_gridsMadeFor = fillContact;
    {
        Registry reg(QStringLiteral("TypeDoScrollBar"));
        const QString v = reg.readString(QStringLiteral("Yes"));
        // A missing value counts like "0": both turn the option off and set the flag to true,
        // while "1" sets it to false.
        cardScrollingOff = v.isEmpty() || v == QLatin1String("0");
    }
    skipNextLinkClick = true;

    // This one query's cursor drives the whole build. Each pass below starts again with first(),
    // and the creators read whatever row the cursor stands on.
    keptdesign::open(*qryOpenComponents, currentUserId);

    // Memo elements need the length of their columns: one catalogue read.
    m_columns.clear();
    // The first memo row triggers the read and ends the pass, so a design without memos costs no
    // catalogue query and leaves the map empty. Names are stored in lower case because createMemo
    // looks its field up that way.
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next())
        if (qryOpenComponents->fieldByName(QStringLiteral("component")).toString().trimmed() == QLatin1String("Memo")) {
            db::Query cols = contactColumnsQuery();
            cols.open();
            for (; !cols.eof(); cols.next())
                m_columns.insert(cols.fieldByName(QStringLiteral("column_name")).toString().toLower(),
                                 {cols.fieldByName(QStringLiteral("L")), cols.fieldByName(QStringLiteral("D")).toString()});
            break;
        }

    // The queries of the SQL labels, read once for all of them.
    m_sqlLabels.clear();
    // Works like the memo pass: the first SQL label found reads the statements of all of them, and
    // a design without one sends nothing.
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next())
        if (qryOpenComponents->fieldByName(QStringLiteral("component")).toString().trimmed().compare(
                QLatin1String("SqlLabel"), Qt::CaseInsensitive) == 0) {
            db::Query q = sqlLabelsQuery();
            q.open();
            for (; !q.eof(); q.next())
                m_sqlLabels.insert(q.fieldByName(QStringLiteral("Name")).toString(),
                                   q.fieldByName(QStringLiteral("Res")).toString());
            break;
        }

    // What the link grids and value tables read when they are made comes in
    // one round trip, and with it what the first filling reads for the same
    // contact (the card's OPEN script has run before the build).
    m_fillAhead.reset();
    // Collects the reads of the whole design before anything is sent. If it is not handed to
    // m_fillAhead below, it lives until this method returns, which is after the grid bindings have
    // run.
    auto elements = std::make_unique<db::Round>(cn());
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next()) {
        const QString kind = qryOpenComponents->fieldByName(QStringLiteral("component")).toString().trimmed();
        if (kind == QLatin1String("LinkGrid"))
            LinkedTablesElement::readAhead(*elements,
                                     qryOpenComponents->fieldByName(QStringLiteral("Name")).toString().trimmed(),
                                     fillContact);
        else if (kind == QLatin1String("Grid"))
            ValueTableElement::readAhead(*elements,
                                       qryOpenComponents->fieldByName(QStringLiteral("Field")).toString().trimmed(),
                                       fillContact);
    }
    // With no contact the grids are made empty and no filling follows, so neither the script nor
    // the contact's values are worth reading ahead.
    if (fillContact > 0) {
        cardscript::readAhead(*elements, cn(), QStringLiteral("ShowCurrentBlank"));
        // The flags say that the grids will already hold this contact's rows, and that no label
        // widget exists yet, so the SQL labels have to be taken from the design instead of from
        // the surface.
        readContactAhead(*elements, fillContact, true, false);
    }
    // The server reads while the elements are made: their readers wait for
    // it when they first take a result.
    if (elements->send() && fillContact > 0)
        m_fillAhead = std::move(elements);

    using Creator = void (ContactCardWindow::*)();
    // Maps the design's component name to its creator. The lookup is case-sensitive, and a row
    // whose kind is not listed is passed over without a message.
    static const QHash<QString, Creator> creators = {
        {QStringLiteral("Edit"), &ContactCardWindow::createEdit},
        {QStringLiteral("LinkEdit"), &ContactCardWindow::createLinkEdit},
        {QStringLiteral("DateEdit"), &ContactCardWindow::createDateEdit},
        {QStringLiteral("TimeEdit"), &ContactCardWindow::createTimeEdit},
        {QStringLiteral("Label"), &ContactCardWindow::createLabel},
        {QStringLiteral("SqlLabel"), &ContactCardWindow::createLabelSql},
        {QStringLiteral("Shape"), &ContactCardWindow::createShape},
        {QStringLiteral("Memo"), &ContactCardWindow::createMemo},
        {QStringLiteral("Grid"), &ContactCardWindow::createGrid},
        {QStringLiteral("LinkGrid"), &ContactCardWindow::createLinkGrid},
        {QStringLiteral("SqlImage"), &ContactCardWindow::createSqlImage},
    };
    // The elements first, in their order (each lies over those made before
    // it); the link grids and value tables then take their rows, in the
    // same order, from the round trip the server has been reading meanwhile.
    QList<std::function<void()>> gridBindings;
    // While this pointer is set, bindGrid queues instead of binding.
    m_gridBindings = &gridBindings;
    // The list is a local variable. If a creator throws, the guard clears the pointer, so a later
    // bindGrid cannot append to a list that no longer exists.
    const auto bindingsDone = qScopeGuard([this] { m_gridBindings = nullptr; });
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next()) {
        const QString kind = qryOpenComponents->fieldByName(QStringLiteral("component")).toString().trimmed();
        const auto it = creators.constFind(kind);
        if (it == creators.constEnd())
            continue;
        // A database error in a picture element is shown and the build goes on with the next row.
        // The same error in another kind leaves createContacts and ends the build.
        if (kind == QLatin1String("SqlImage")) {
            try {
                (this->*(*it))();
            } catch (const db::DbError& e) {
                shared::showMessage(shared::dbErrorText(e));
            }
        } else {
            (this->*(*it))();
        }
    }
    // Cleared before the queue runs, so a grid made from here on binds at once and the list cannot
    // grow while it is being walked.
    m_gridBindings = nullptr;
    for (const std::function<void()>& bind : std::as_const(gridBindings))
        bind();
    // Needs every element in place, because it looks the widgets up by name. It also moves the
    // design cursor, so it has to come after the bindings, which set their own row.
    applyTabOrder();
    newPositionScrollBar();
}

void ContactCardWindow::applyTabOrder()
{
    // A name without a living widget gives nullptr, and the chain builder leaves that row out.
    const QHash<QString, QPointer<QWidget>> byName = elementsByName(surface());
    cardbuild::applyTabOrder(*qryOpenComponents, [&byName](const QString& name) { return byName.value(name).data(); });
}

void ContactCardWindow::applyLook(QWidget* w, bool withTab)
{
    cardbuild::applyLook(surface(), w, *qryOpenComponents, withTab, cardbuild::Profile::Editable);
}

void ContactCardWindow::createEdit()
{
    CardButtonEdit* e = cardbuild::buildEdit(surface(), *qryOpenComponents, cardbuild::Profile::Editable);
    connect(e, &CardButtonEdit::buttonClicked, this, [this, e] {
        // Decided at the click, not when the edit is built, so a handler flag changed in between
        // takes effect.
        if (e->buttonReadOnlyHandler)
            readOnlyEditButtonClicked();
        else
            editButtonClicked(e);
    });
    bindElement(e);
}

void ContactCardWindow::createLinkEdit()
{
    bindElement(cardbuild::buildLinkEdit(surface(), *qryOpenComponents, cardbuild::Profile::Editable));
}

void ContactCardWindow::createDateEdit()
{
    CardDateEdit* e = cardbuild::buildDateEdit(surface(), *qryOpenComponents, cardbuild::Profile::Editable);
    // Every pick in the calendar is saved at once, as a typed date is on leaving.
    connect(e->calendar(), &DateDropDown::picked, this, [this, e](const QDate& date) {
        runCommand([&] { datePicked(e, date); });
    });
    bindElement(e);
}

void ContactCardWindow::createTimeEdit()
{
    bindElement(cardbuild::buildTimeEdit(surface(), *qryOpenComponents, cardbuild::Profile::Editable));
}

void ContactCardWindow::createMemo()
{
    const DesignRow row{*qryOpenComponents};
    const QString field = row["Field"].toString().trimmed();
    // The limit for a field that is absent from the catalogue or has no declared length.
    int maxLength = 250;
    QString type;
    if (const auto it = m_columns.constFind(field.toLower()); it != m_columns.constEnd()) {
        if (!it->first.isNull())
            maxLength = it->first.toInt();
        type = it->second;
    }
    // For example, a varchar(250) column is widened and the memo accepts 1000 characters, while a
    // varchar(2000) column is left alone and the memo accepts 2000. Columns of other types are not
    // widened, whatever their limit.
    if (maxLength < 1000 && type == QLatin1String("character varying")) {
        // The column belongs to the company's owner: the routine widens it
        // with the owner's rights, whoever's card is being built.
        db::Query widen(cn(), QStringLiteral("select WidenMemoColumn(:@field) as L"));
        widen.bind(QStringLiteral("field"), field);
        widen.run();
        // The round was sent before the column changed, so what it read for the first filling is
        // given up and the filling reads anew.
        m_fillAhead.reset();
        // Records the new length, so a second memo on the same field in this build does not call
        // the widening routine again.
        m_columns[field.toLower()] = {1000, type};
        maxLength = 1000;
    }
    bindElement(cardbuild::buildMemo(surface(), *qryOpenComponents, maxLength, cardbuild::Profile::Editable));
}

void ContactCardWindow::createLabel()
{
    cardbuild::buildLabel(surface(), *qryOpenComponents);
}

void ContactCardWindow::createLabelSql()
{
    const DesignRow row{*qryOpenComponents};
    auto* l = new QLabel(surface());
    l->setObjectName(row["Name"].toString().trimmed());
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Stands until the statement's answer is filled in, and gives sizeHint() a line of text to
    // measure when the row stores no width.
    l->setText(QStringLiteral(" "));
    if (row["Width"].toInt() > 0) {
        applyLook(l, false);
    } else {
        surface()->place(l, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), l->sizeHint()), CardAnchors{});
        QFont f = l->font();
        if (row["SizeText"].toInt() == 0)
            f.setPointSize(8);
        l->setFont(f);
    }
    l->show();
}

void ContactCardWindow::createShape()
{
    cardbuild::buildShape(surface(), *qryOpenComponents);
}

void ContactCardWindow::createGrid()
{
    CardGridPanel* p = cardbuild::buildGridPanel(surface(), *qryOpenComponents, false, cardbuild::Profile::Editable);
    // Captures the panel but not the contact: m_gridsMadeFor is read when the binding runs. During
    // a build that is the contact being opened, or 0 for an empty table.
    bindGrid([this, p] { new ValueTableElement(this, p, *qryOpenComponents, m_gridsMadeFor); });
}

void ContactCardWindow::createLinkGrid()
{
    CardGridPanel* p = cardbuild::buildGridPanel(surface(), *qryOpenComponents, true, cardbuild::Profile::Editable);
    // Rows, columns, rights of the tool bar and handlers.
    bindGrid([this, p] { new LinkedTablesElement(this, p, *qryOpenComponents, m_gridsMadeFor); });
}

void ContactCardWindow::bindGrid(const std::function<void()>& bind)
{
    // Outside a build, as when a single element is added to an open card, the cursor already
    // stands on the right row and the binding runs immediately.
    if (!m_gridBindings) {
        bind();
        return;
    }
    // Later, on the same design row.
    const int row = qryOpenComponents->recNo();
    // The function is captured by value, because the caller's temporary is gone when the queue
    // runs. By then the build loop has moved the cursor past this row, so the binding first puts
    // it back.
    m_gridBindings->append([this, bind, row] {
        qryOpenComponents->setRecNo(row);
        bind();
    });
}

void ContactCardWindow::createSqlImage()
{
    const DesignRow row{*qryOpenComponents};
    auto* img = new CardImage(surface());
    img->setObjectName(row["Name"].toString().trimmed());
    img->setFrameShape(QFrame::NoFrame);
    // pmLoadImageClick takes the column to write from this property.
    img->setProperty("field", row["Field"].toString().trimmed());
    // The picture menu: a picture file is loaded into the contact's column.
    auto* load = new QAction(strsLoadImage, img);
    load->setObjectName(QStringLiteral("pmLoadImage"));
    // Must stay the first action of the widget: pmLoadImageClick looks at actions().value(0) to
    // see whether loading is allowed.
    img->addAction(load);
    img->setContextMenuPolicy(Qt::ActionsContextMenu);
    onTriggered(load, this, [this, img] { runCommand([&] { pmLoadImageClick(img); }); });
    const QPoint at(row["X"].toInt(), row["Y"].toInt());
    // Without a stored id the picture gets its natural size and the default anchors. Otherwise
    // size and colour come from stored(), since the first column of a name is the computed one.
    if (row.stored("id").isNull()) {
        surface()->place(img, QRect(at, img->sizeHint()), CardAnchors{});
    } else {
        surface()->place(img, QRect(at, QSize(row.stored("Width").toInt(), row.stored("Height").toInt())),
                         cardbuild::anchorsOf(row.q));
        img->setFocusPolicy(Qt::NoFocus);
        setBackground(img, colorcodec::fromBgr(row.stored("Color").toLongLong()));
    }
    img->show();
    // Brings the picture above the elements made so far; those made later still come to lie over
    // it.
    img->raise();
}

// A replaceable function, so the dialog can be swapped. It returns an empty string when the user
// cancels, which the caller takes as "do nothing".
std::function<QString(QWidget* parent, const QString& filter)> ContactCardWindow::choosePictureFile =
    [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, strsLoadImage, QString(), filter);
    };

void ContactCardWindow::pmLoadImageClick(CardImage* img)
{
    if (!img || openContactId <= 0)
        return;
    // A picture without actions counts as read-only, just like one whose load action is disabled.
    if (cardsReadOnly || !img->actions().value(0) || !img->actions().value(0)->isEnabled()) {
        shared::showMessage(strsReadOnlyField);
        return;
    }
    const QString file = choosePictureFile(this, QStringLiteral(
        "All (*.gif *.jpg *.jpeg *.bmp *.png);;GIF Image (*.gif);;JPEG Image File (*.jpg);;"
        "JPEG Image File (*.jpeg);;Bitmaps (*.bmp);;PNG Image (*.png)"));
    if (file.isEmpty())
        return;
    QFile f(file);
    // Also turns away a directory, which exists but is not a file.
    if (!QFileInfo(file).isFile()) {
        shared::showMessage(QStringLiteral("Не найден файл: \r\n") + file);
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        shared::showMessage(strsImageLoad + QStringLiteral("\r\n") + file);
        return;
    }
    const QByteArray bytes = f.readAll();
    QPixmap check;
    // Decoding serves as a check before the database is touched: a file Qt cannot read as a
    // picture never replaces the stored one. The file's own bytes are stored, not the decoded
    // pixmap.
    if (!check.loadFromData(bytes)) {
        shared::showMessage(strsImageLoad + QStringLiteral("\r\n") + file);
        return;
    }
    // A column name cannot be a bound parameter, so it is quoted into the statement. PostgreSQL
    // matches quoted names exactly, hence the lower case, the form in which unquoted column names
    // are created.
    const QString column = db::Connection::quoteIdent(img->property("field").toString().trimmed().toLower());
    db::Query upd(cn(), QStringLiteral("update Contacts set %1 = :@bytes where id_contacts = :@id").arg(column));
    upd.setParam(QStringLiteral("bytes"), bytes);
    upd.setParam(QStringLiteral("id"), openContactId);
    upd.execSQL();
    // Comes after the update, so if the write throws, the element goes on showing the previous
    // picture.
    img->setPicture(bytes);
}

// ---------------------------------------------------------------------------
// The builders both cards use

namespace cardbuild {

// Turns the design flags into anchors. With no flag set the result is left and top; AnchorsTop
// with AnchorsRight gives top and right; AnchorsBottom alone gives left, top and bottom.
CardAnchors anchorsOf(const db::Query& q)
{
    const DesignRow row{q};
    CardAnchors a;   // left and top
    // Replaces the whole default set, dropping left, so it must be tested before the flags that
    // add to the set.
    if (db::flagValue(row["AnchorsTop"]))
        a = CardAnchors{false, true, false, false};
    if (db::flagValue(row["AnchorsBottom"]))
        a.bottom = true;
    if (db::flagValue(row["AnchorsLeft"]))
        a.left = true;
    if (db::flagValue(row["AnchorsRight"]))
        a.right = true;
    return a;
}

// The look shared by the edits, labels and shapes: size, anchors, colours and font.
void applyLook(CardSurface* surface, QWidget* w, const db::Query& q, bool withTab, Profile profile)
{
    const DesignRow row{q};
    const QRect rect(row["X"].toInt(), row["Y"].toInt(), row["Width"].toInt(), row["Height"].toInt());
    surface->place(w, rect, anchorsOf(q));
    setColors(w, colorcodec::fromBgr(row["Color"].toLongLong()), colorcodec::fromBgr(row["FontColor"].toLongLong()));
    QFont f = w->font();
    const int size = row["SizeText"].toInt();
    // A null or zero size means 8 points; setPointSize accepts only sizes above zero.
    f.setPointSize(size == 0 ? 8 : size);
    f.setBold(db::flagValue(row["fsBold"]));
    f.setItalic(db::flagValue(row["fsItalic"]));
    f.setStrikeOut(db::flagValue(row["fsStrikeOut"]));
    f.setUnderline(db::flagValue(row["fsUnderline"]));
    const QString face = row["FontName"].toString().trimmed();
    // Without a stored face the widget keeps the family it already had.
    if (!face.isEmpty())
        f.setFamily(face);
    w->setFont(f);
    if (withTab) {
        w->setFocusPolicy(Qt::StrongFocus);
        carddesign::setTabNumber(w, row["TabNumber"].toInt());
        // The read-only profile ignores the row's own flag. The editable one uses it twice: as the
        // widget's present state and, kept apart, as what the design asks for.
        if (profile == Profile::ReadOnly) {
            setReadOnly(w, true);
        } else {
            setReadOnly(w, db::flagValue(row["EditReadOnly"]));
            carddesign::setDesignReadOnly(w, db::flagValue(row["EditReadOnly"]));
        }
    }
}

// An edit on a white background gets a frame, one on any other colour blends into the card without
// one. It reads the palette, so the colours have to be set first.
void frameOnCardColour(QWidget* w)
{
    const bool white = w->palette().color(QPalette::Base) == QColor(Qt::white);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setFrame(white);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setFrameShape(white ? QFrame::Box : QFrame::NoFrame);
}

namespace {

// The common path of the edit elements. `lookSkipped` means the row has no usable look: the
// element then goes to its stored position with default size, anchors and button colour.
void applyEditLook(CardSurface* surface, QWidget* w, const db::Query& q, bool lookSkipped, Profile profile)
{
    const DesignRow row{q};
    w->setObjectName(row["Name"].toString().trimmed());
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setFrame(false);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setFrameShape(QFrame::NoFrame);
    const QString caption = row["Field_Name"].toString().trimmed();
    if (!caption.isEmpty())
        w->setToolTip(QStringLiteral("Связан с полем ") + caption);
    // The name shown for the field elsewhere. It falls back to the object name, which is why that
    // is set at the top.
    w->setProperty(kFieldCaption, caption.isEmpty() ? w->objectName() : caption);
    if (lookSkipped) {
        surface->place(w, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), kDefaultEditSize), CardAnchors{});
        setBackground(w, QApplication::palette().color(QPalette::Button));
        // applyLook is bypassed in this branch, so the read-only state and focus policy it would
        // have set are given here.
        if (profile == Profile::ReadOnly) {
            w->setFocusPolicy(Qt::StrongFocus);
            setReadOnly(w, true);
        }
    } else {
        applyLook(surface, w, q, true, profile);
    }
    frameOnCardColour(w);
    w->show();
}

} // namespace

CardButtonEdit* buildEdit(CardSurface* surface, const db::Query& q, Profile profile)
{
    const DesignRow row{q};
    auto* e = new CardButtonEdit(surface);
    // A read-only card never shows the guide button, whatever the design says.
    const bool showButton = profile == Profile::Editable && db::flagValue(row["ShowButton"]);
    e->setButtonVisible(showButton);
    applyEditLook(surface, e, q, row["Field_Name"].isNull(), profile);
    // With a guide button the text cannot be typed. This has to follow applyEditLook, which sets
    // the read-only state from EditReadOnly and would undo it.
    if (showButton)
        e->setReadOnly(true);
    if (profile == Profile::ReadOnly) {
        e->dropsRefused = true;
        e->setAcceptDrops(false);
    }
    return e;
}

CardLinkEdit* buildLinkEdit(CardSurface* surface, const db::Query& q, Profile profile)
{
    auto* e = new CardLinkEdit(surface);
    applyEditLook(surface, e, q, DesignRow{q}["Width"].toInt() < 1, profile);
    // Makes Qt report mouse moves over the link while no button is pressed.
    e->setMouseTracking(true);
    return e;
}

CardDateEdit* buildDateEdit(CardSurface* surface, const db::Query& q, Profile profile)
{
    auto* e = new CardDateEdit(surface);
    // For dates the height decides, not the width: a row with width 120 and height 0 still gets
    // the default 121 by 21.
    applyEditLook(surface, e, q, DesignRow{q}["Height"].toInt() < 1, profile);
    return e;
}

CardTimeEdit* buildTimeEdit(CardSurface* surface, const db::Query& q, Profile profile)
{
    auto* e = new CardTimeEdit(surface);
    applyEditLook(surface, e, q, DesignRow{q}["Width"].toInt() < 1, profile);
    return e;
}

CardMemo* buildMemo(CardSurface* surface, const db::Query& q, int maxLength, Profile profile)
{
    auto* m = new CardMemo(surface);
    m->setMaxLength(maxLength);
    applyEditLook(surface, m, q, DesignRow{q}["Width"].toInt() < 1, profile);
    return m;
}

QLabel* buildLabel(CardSurface* surface, const db::Query& q)
{
    const DesignRow row{q};
    auto* l = new QLabel(surface);
    l->setObjectName(row["Name"].toString().trimmed());
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // For a plain label the Field column holds the text to show, not the name of a contact column.
    l->setText(row["Field"].toString().trimmed());
    if (row["Width"].toInt() > 0)
        applyLook(surface, l, q, false, Profile::Editable);
    else
        surface->place(l, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), l->sizeHint()), CardAnchors{});
    l->show();
    return l;
}

CardShape* buildShape(CardSurface* surface, const db::Query& q)
{
    const DesignRow row{q};
    auto* s = new CardShape(surface);
    s->setObjectName(row["Name"].toString().trimmed());
    const int x = row["X"].toInt();
    const int y = row["Y"].toInt();
    // The width tells whether the shape has a stored geometry at all; it is not used as the size.
    if (row["Width"].toInt() < 1) {
        surface->place(s, QRect(x, y, 40, 40), CardAnchors{});
    } else {
        CardAlign align = CardAlign::None;
        // The tests run in a fixed order and the last flag set wins: a row with both AlignTop and
        // AlignRight is aligned right.
        if (db::flagValue(row["AlignTop"]))
            align = CardAlign::Top;
        if (db::flagValue(row["AlignBottom"]))
            align = CardAlign::Bottom;
        if (db::flagValue(row["AlignLeft"]))
            align = CardAlign::Left;
        if (db::flagValue(row["AlignRight"]))
            align = CardAlign::Right;
        const QColor fill = colorcodec::fromBgr(row["Color"].toLongLong());
        // An invalid colour leaves the shape with the fill it was constructed with.
        if (fill.isValid())
            s->fill = fill;
        s->rounded = db::flagValue(row["RoundRect"]);
        // shapeX2 and shapeY2 are the opposite corner, so the size is a difference: X 10 with
        // shapeX2 110 gives a width of 100.
        surface->place(s, QRect(x, y, row["shapeX2"].toInt() - x, row["shapeY2"].toInt() - y), anchorsOf(q), align);
    }
    s->show();
    // Puts the shape behind everything made so far, so it serves as a background even when its row
    // comes late in the design.
    s->lower();
    return s;
}

CardGridPanel* buildGridPanel(CardSurface* surface, const db::Query& q, bool linkGrid, Profile profile)
{
    const DesignRow row{q};
    const QString name = row["Name"].toString().trimmed();
    const QString field = row["Field"].toString().trimmed();
    // Link grids share fixed inner names, while a value table's carry its own: an element "Grid3"
    // has the tool bar "ToolBarGrid3" and the grid "gridGrid3".
    auto* p = linkGrid ? new CardGridPanel(QStringLiteral("Tb"), QStringLiteral("LinkGrid"), surface)
                       : new CardGridPanel(QStringLiteral("ToolBar") + name, QStringLiteral("grid") + name, surface);
    p->setObjectName(name);
    if (profile == Profile::ReadOnly) {
        p->toolBar()->hide();
    } else if (linkGrid) {
        p->toolBar()->addAction(standardicons::icon(QStyle::SP_TrashIcon), QStringLiteral("Удалить"))
            ->setObjectName(QStringLiteral("tbDel"));
        p->toolBar()->addAction(standardicons::icon(QStyle::SP_FileDialogContentsView), QStringLiteral("Редактировать"))
            ->setObjectName(QStringLiteral("tbEdit"));
        p->toolBar()->addAction(standardicons::icon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Добавить"))
            ->setObjectName(QStringLiteral("tbAdd"));
    } else {
        // The action names end in the field, so "tbAdd" and "tbDel" differ between value tables of
        // different fields; a link grid uses the bare names.
        p->toolBar()->addAction(standardicons::icon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Добавить"))
            ->setObjectName(QStringLiteral("tbAdd") + field);
        p->toolBar()->addAction(standardicons::icon(QStyle::SP_TrashIcon), QStringLiteral("Удалить"))
            ->setObjectName(QStringLiteral("tbDel") + field);
        // The actions exist even when the design makes the table read-only; the bar holding them
        // is hidden.
        p->toolBar()->setVisible(!db::flagValue(row.stored("EditReadOnly")));
    }
    placeGridPanel(surface, p, row);
    return p;
}

// Chains the widgets in the order of their tab numbers. It walks `rows` to the end, so the caller
// must not rely on the cursor afterwards.
void applyTabOrder(db::Query& rows, const std::function<QWidget*(const QString& name)>& element)
{
    QList<QPair<int, QWidget*>> chain;
    for (rows.first(); !rows.eof(); rows.next()) {
        const DesignRow row{rows};
        // Zero, negative or null means that the element is not in the chain.
        const int tab = row.stored("TabNumber").toInt();
        if (tab <= 0 || !kTabKinds.contains(row["component"].toString().trimmed()))
            continue;
        if (QWidget* w = element(row["Name"].toString().trimmed()))
            chain.append({tab, w});
    }
    // Stable, so elements with equal numbers keep the order of the design rows: numbers 2, 1, 2
    // give the second element, then the first, then the third.
    std::stable_sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // setTabOrder links one pair at a time, so the pairs are set from the front; with fewer than
    // two elements nothing is done.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1].second, chain[i].second);
}

} // namespace cardbuild
