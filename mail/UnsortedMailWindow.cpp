/*
 * Lists the letters of POST_POP3 in four views, with a viewer, an attachment list and commands on
 * the selected letters. runView() has loadView() build one select and open it as a cursor on a
 * connection of its own; the first block fills the model, and a timer fetches the rest.
 * showCurrent() then shows the current letter, parsing its stored file first if the body is still
 * null. Commands that change letters write through the session's connection, call reopen() and
 * find their place again with locateGuid(), because row numbers do not survive a reload. A second,
 * small dialog shows the log of POP3 checks.
 */
#include "mail/UnsortedMailWindow.h"

#include "mail/LetterParse.h"
#include "mail/LetterText.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "mail/LetterViewerDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/CardServices.h"
#include "shell/Session.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"
#include "platform/widgets/DateCodec.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

namespace mail {

namespace {

// The quoted Contacts column that holds the e-mail addresses; empty when
// POST_FIELD names none or a column Contacts does not have.
QString mailFieldColumn(db::Connection& conn)
{
    db::Query field(conn, QStringLiteral("select tarvix_mail_field() as field"));
    field.open();
    const QString name = field.isEmpty() ? QString() : field.fieldByName(QStringLiteral("field")).toString();
    // The name is put into the SQL text, where a bound parameter cannot stand for a column, so it
    // has to be quoted as an identifier.
    return name.isEmpty() ? QString() : db::Connection::quoteIdent(name);
}

} // namespace

// Tests both addresses, so the direction of the letter does not matter. max() always gives one
// row, null when nothing matches, and null reads as 0: no contact. When contacts 12 and 40 share
// the address, 40 is returned.
qint64 findLetterContact(db::Connection& conn, const QString& from, const QString& to)
{
    // The contacts' single addresses are kept, in lower case, in
    // contact_mail_address; a contact the user may not see matches nothing.
    db::Query q(conn, QStringLiteral(
        "select max(k.id_contacts) as id from contact_mail_address m join Contacts k on k.id_contacts = m.id_contacts "
        "where m.whole = 0 and m.address in (lower(trim(:@from)) collate \"C\", lower(trim(:@to)) collate \"C\")"));
    q.bind(QStringLiteral("from"), from).bind(QStringLiteral("to"), to).open();
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("id")).toLongLong();
}

void addContactMailAddress(db::Connection& conn, qint64 idContacts, const QString& address)
{
    const QString column = mailFieldColumn(conn);
    // pmLinkContactClick() catches this and shows the text to the user.
    if (column.isEmpty())
        throw std::runtime_error("Не назначено почтовое поле контактов.");
    db::Query q(conn, QStringLiteral(
        "update Contacts set %1 = case when coalesce(trim(%1::text), '') in ('', '-') then cast(:@address as text) "
        "else rtrim(%1::text) || ', ' || cast(:@address as text) end where id_contacts = :@id").arg(column));
    q.bind(QStringLiteral("address"), address.trimmed()).bind(QStringLiteral("id"), idContacts).execSQL();
}

} // namespace mail

namespace {

// Rows of the list read at a time: the first block is shown at once.
constexpr int kListBlock = 500;

// Shared by the two views that read POST_POP3 directly. It needs the table alias p and the
// parameter id_user, by which bitread becomes 1 when this user has a read mark for the letter.
// rowValue() looks these columns up by name, so renaming one here changes what the handlers find.
const char* const kNoListColumns =
    "p.id, p.id_user, p.\"from\", p.\"to\", p.subject, p.body, p.FromDateCreate, p.guid, p.imageindex, p.title, "
    "(exists (select 1 from POST_POP3_READ r where r.id_user = :@id_user and r.guid = p.guid))::integer::smallint "
    "as bitread, p.Full_Message, p.CharSet, p.BitMultiPart, p.MessageId, coalesce(p.bitSeparate, 0)::smallint "
    "as bitSeparate";

// The letter list with the window's column captions.
class PostNoListModel : public db::ResultModel {
public:
    using db::ResultModel::ResultModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QHash<QString, QString> captions = {
            {QStringLiteral("id_contacts"), QStringLiteral("№")},
            {QStringLiteral("imageindex"), QStringLiteral("Тип")},
            {QStringLiteral("from"), QStringLiteral("От")},
            {QStringLiteral("to"), QStringLiteral("Кому")},
            {QStringLiteral("subject"), QStringLiteral("Заголовок")},
            {QStringLiteral("fromdatecreate"), QStringLiteral("Дата отправления")},
            {QStringLiteral("bitseparate"), QStringLiteral("Отдельные")}};
        // Column names are compared in lower case, so "FromDateCreate" finds its caption. Before
        // the first load there is no result, and columns without a caption keep the base model's
        // header.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && result()) {
            const auto it = captions.constFind(result()->columnName(section).toLower());
            if (it != captions.cend())
                return *it;
        }
        return db::ResultModel::headerData(section, orientation, role);
    }
};

// Auto-exclusive buttons act as a group when they have the same parent, so the four view buttons
// must all be created on the window. Checking one from code does not emit clicked().
QToolButton* viewButton(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    return b;
}

QAction* menuAction(QMenu* menu, const char* name, const QString& text)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
}

} // namespace

// Builds and connects the widgets but reads no letters; mmPostNoListClick() and notifyNewLetters()
// start the loading after construction.
UnsortedMailWindow::UnsortedMailWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmPostNoList"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Неотсортированная почта"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    tbNew = viewButton("tbNew", QStringLiteral("Новые"), this);
    tbNoSort = viewButton("tbNoSort", QStringLiteral("Неотсортированная"), this);
    tbOtd = viewButton("tbOtd", QStringLiteral("Отдельные"), this);
    tbFullList = viewButton("tbFullList", QStringLiteral("    Полный список POP3    "), this);
    lblDate = new QLabel(this);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    for (QWidget* w : {static_cast<QWidget*>(tbNew), static_cast<QWidget*>(tbNoSort), static_cast<QWidget*>(tbOtd),
                       static_cast<QWidget*>(tbFullList), static_cast<QWidget*>(lblDate)})
        bar->addWidget(w);
    bar->addStretch();
    layout->addLayout(bar);

    auto* split = new QSplitter(Qt::Vertical, this);
    // The grid gets this model in loadView(), not here. Until then its sourceModel() is null,
    // which the layout saving tests for.
    model = new PostNoListModel(this);
    gridPost = new GridView(split);
    gridPost->setObjectName(QStringLiteral("gridPost"));
    gridPost->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    spAtt = new QSplitter(Qt::Horizontal, split);
    spAtt->setObjectName(QStringLiteral("spAtt"));
    htmlViewer = new LetterBrowser(spAtt);
    htmlViewer->setObjectName(QStringLiteral("HTMLViewer"));
    lvAttachment = new QListWidget(spAtt);
    lvAttachment->setObjectName(QStringLiteral("lvAttachment"));
    lvAttachment->setToolTip(QStringLiteral("Список прикрепленных файлов"));
    lvAttachment->hide();
    layout->addWidget(split, 1);
    // The letters keep the height the user gave them; the viewer takes the rest.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);

    auto* bottom = new QHBoxLayout;
    bbJourn = new QPushButton(QStringLiteral("Журнал"), this);
    bbJourn->setObjectName(QStringLiteral("bbJourn"));
    bbJourn->setToolTip(QStringLiteral("Журнал локальных проверок"));
    bbForm = new QPushButton(QStringLiteral("Обновить"), this);
    bbForm->setObjectName(QStringLiteral("bbForm"));
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bottom->addWidget(bbJourn);
    bottom->addStretch();
    bottom->addWidget(bbForm);
    bottom->addWidget(bbClose);
    layout->addLayout(bottom);

    pmGridPost = new QMenu(this);
    pmGridPost->setObjectName(QStringLiteral("pmGridPost"));
    pmCopy = menuAction(pmGridPost, "pmCopy", QStringLiteral("Копировать"));
    // This shortcut and the Delete one below take effect through the grid, to which both actions
    // are added further down.
    pmCopy->setShortcut(QKeySequence::Copy);
    pmMarkRead = menuAction(pmGridPost, "pmMarkRead", QStringLiteral("Пометить как прочтенные"));
    pmRefresh = menuAction(pmGridPost, "pmRefresh", QStringLiteral("Обновить"));
    pmNumber = menuAction(pmGridPost, "pmNumber", QStringLiteral("Номер письма в базе"));
    pmTitle = menuAction(pmGridPost, "pmTitle", QStringLiteral("Заголовок (POP3)"));
    pmDelete = menuAction(pmGridPost, "pmDelete", QStringLiteral("Удалить"));
    pmDelete->setShortcut(QKeySequence::Delete);
    pmToSeparate = menuAction(pmGridPost, "pmToSeparate", QStringLiteral("Перенести в отдельные"));
    pmFromSeparate = menuAction(pmGridPost, "pmFromSeparate", QStringLiteral("Вернуть из отдельных"));
    pmLinkContact = menuAction(pmGridPost, "pmLinkContact", QStringLiteral("Связать с контактом"));
    for (QAction* a : {pmCopy, pmDelete})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut), gridPost->addAction(a);
    // The menu is adjusted to the selection each time before it pops up.
    gridPost->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(gridPost->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        updateMenu();
        // For a scroll area the requested point is in viewport coordinates, so it is the viewport
        // that maps it to the screen.
        pmGridPost->popup(gridPost->view()->viewport()->mapToGlobal(at));
    });
    onTriggered(pmCopy, this, &UnsortedMailWindow::pmCopyClick);
    onTriggered(pmMarkRead, this, &UnsortedMailWindow::pmMarkReadClick);
    // This entry re-reads one letter from its stored file; it does not just reload the list.
    onTriggered(pmRefresh, this, &UnsortedMailWindow::pmReparseClick);
    onTriggered(pmNumber, this, &UnsortedMailWindow::pmNumberClick);
    onTriggered(pmTitle, this, &UnsortedMailWindow::pmTitleClick);
    onTriggered(pmDelete, this, &UnsortedMailWindow::pmDeleteClick);
    onTriggered(pmToSeparate, this, [this] { pmSeparateClick(true); });
    onTriggered(pmFromSeparate, this, [this] { pmSeparateClick(false); });
    onTriggered(pmLinkContact, this, &UnsortedMailWindow::pmLinkContactClick);

    connect(tbNew, &QToolButton::clicked, this, &UnsortedMailWindow::tbNewClick);
    connect(tbNoSort, &QToolButton::clicked, this, &UnsortedMailWindow::tbNoSortClick);
    connect(tbOtd, &QToolButton::clicked, this, &UnsortedMailWindow::tbOtdClick);
    connect(tbFullList, &QToolButton::clicked, this, &UnsortedMailWindow::tbFullListClick);
    connect(bbForm, &QPushButton::clicked, this, &UnsortedMailWindow::bbFormClick);
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    // A minimized journal is only restored, with the lines it had. Otherwise prepareOnShow() reads
    // the log file again.
    connect(bbJourn, &QPushButton::clicked, this, [] {
        Pop3LogDialog* journal = Pop3LogDialog::instance();
        if (!journal)
            journal = new Pop3LogDialog;
        if (journal->isMinimized())
            journal->showNormal();
        else
            journal->prepareOnShow();
    });
    // Covers moves made by the user. Code that sets the row itself blocks the grid's signals and
    // calls showCurrent() once afterwards, so that a letter is not prepared twice.
    connect(gridPost, &GridView::currentRowChanged, this, [this] { showCurrent(); });
    connect(gridPost->view(), &QAbstractItemView::doubleClicked, this, &UnsortedMailWindow::gridPostDblClick);
    // A press anywhere in the list means the new letters have been noticed, and the icon stops
    // blinking.
    connect(gridPost->view(), &QAbstractItemView::pressed, this, [this] { setAlarmPending(false); });
    connect(lvAttachment, &QListWidget::itemDoubleClicked, this, &UnsortedMailWindow::lvAttachmentDblClick);
    // Unread letters are bold, except those with imageindex 2, which the user wrote himself. A
    // missing bitread reads as 0 and so counts as unread.
    gridPost->setCellStyleHook([this](GridView::CellStyle& cell) {
        if (cell.sourceRow >= 0 && rowValue(cell.sourceRow, "bitread").toInt() != 1
            && rowValue(cell.sourceRow, "imageindex").toInt() != 2)
            cell.bold = true;
    });

    tmNoReadPost = new QTimer(this);
    tmNoReadPost->setInterval(500);
    connect(tmNoReadPost, &QTimer::timeout, this, &UnsortedMailWindow::tmNoReadPostTimer);
    tmAppendRows = new QTimer(this);
    // A zero interval fires whenever the event loop has nothing else waiting, so the rest of the
    // list loads between the user's actions.
    tmAppendRows->setInterval(0);
    connect(tmAppendRows, &QTimer::timeout, this, &UnsortedMailWindow::appendRows);

    shared::restoreWindowPlace(this);
    bool ok = false;
    const int height = Registry(QStringLiteral("frmPostNoList")).readString(QStringLiteral("gridPostHeight")).toInt(&ok);
    // Without a stored number the splitter keeps its default sizes. With a height of 600 and a
    // stored 250 the parts are 250 and 350; a stored 580 would leave 20, which is raised to 100,
    // and Qt then scales both to fit.
    if (ok && height > 0)
        split->setSizes({height, qMax(100, split->height() - height)});
}

void UnsortedMailWindow::closeEvent(QCloseEvent* event)
{
    // Stops the blinking and puts the program's icon back. The window is deleted on closing, and
    // its timer could no longer do that.
    setAlarmPending(false);
    // A window closed before its first load has no columns, so there is no layout to save.
    if (gridPost->sourceModel())
        gridPost->saveLayout(QStringLiteral("frmPostNoList"));
    Registry(QStringLiteral("frmPostNoList")).writeString(QStringLiteral("gridPostHeight"),
                                                          QString::number(gridPost->height()));
    shared::saveWindowPlace(this);
    QWidget::closeEvent(event);
}

UnsortedMailWindow* UnsortedMailWindow::mmPostNoListClick()
{
    UnsortedMailWindow* w = UnsortedMailWindow::instance();
    if (!w) {
        w = new UnsortedMailWindow;
        w->tbNew->setChecked(true);
        w->show();
        w->bbFormClick();
        return w;
    }
    // An open window is only brought to the front; its view and its list stay as they are.
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
    return w;
}

// Switches the window to the new letters, creating it if needed, and decides between showing it
// and blinking the icon.
void UnsortedMailWindow::notifyNewLetters()
{
    UnsortedMailWindow* w = instance();
    const bool created = !w;
    if (created)
        w = new UnsortedMailWindow;
    w->tbNewClick();
    // Brought to the user: shown now, or already on screen while the
    // program is not minimized; otherwise the icon blinks.
    const bool appMinimized = mainWindow() && mainWindow()->mainWidget()->isMinimized();
    const bool brought = created || !w->isVisible() || (!appMinimized && !w->isMinimized());
    // `brought` is worked out before these calls because they change the very visibility it is
    // derived from.
    if (appMinimized && !w->isVisible())
        mainWindow()->mainWidget()->showNormal();
    if (!w->isVisible())
        w->show();
    // Reached with an existing window that is minimized, or that is on screen while the program is
    // minimized. Qt reports a minimized window as visible, so it is not shown again above.
    if (!brought)
        w->setAlarmPending(true);
}

// Gives the first day of the dated views and the day after their last one. The start is stored
// under the contacts window's key.
QPair<QDate, QDate> UnsortedMailWindow::loadRegPost()
{
    const QString stored = Registry(QStringLiteral("frmContacts\\PostDate")).readString(QStringLiteral("DateBegin"));
    // Ten characters are enough for the date in either form, so a time of day behind it is cut
    // off. ISO order is tried first, then day.month.year; if neither fits, the list starts one
    // month back.
    QDate begin = QDate::fromString(stored.left(10), Qt::ISODate);
    if (!begin.isValid())
        begin = QDate::fromString(stored.left(10), QStringLiteral("dd.MM.yyyy"));
    const QDate today = QDate::currentDate();
    if (!begin.isValid())
        begin = today.addMonths(-1);
    return {begin, today.addDays(1)};
}

// The account is read on each call, so a changed path counts from the next letter on. Without an
// account letterStoreFolder() is given an empty path.
QString UnsortedMailWindow::storeFolder()
{
    const auto account = mail::readPop3Account(session::connection(), currentUserId);
    return mail::letterStoreFolder(account ? account->path : QString());
}

void UnsortedMailWindow::runView(View view)
{
    loadView(view);
    {
        // Selecting the row would otherwise emit currentRowChanged and show the letter once more
        // than the call below. The block ends with the braces, before showCurrent().
        const QSignalBlocker block(gridPost);
        if (model->rowCount() > 0)
            gridPost->setCurrentSourceRow(0);
    }
    showCurrent();
}

void UnsortedMailWindow::showCurrent()
{
    showSelectedLetter();
    // Read after the letter is shown, not before: showing it may reload the list and move the
    // letter to another row.
    const int row = gridPost->currentSourceRow();
    if (row >= 0)
        lvAttachmentAdd(rowValue(row, "id").toLongLong());
}

// Fills the list and sets up columns, label and menu for the view, but selects no row. runView()
// goes to the first one, while ensureLetterBody() returns to its own letter.
void UnsortedMailWindow::loadView(View view)
{
    m_view = view;
    QToolButton* buttons[] = {tbNew, tbNoSort, tbOtd, tbFullList};
    // The view's value is the index here, so the array has to keep the order of the View
    // enumeration.
    buttons[int(view)]->setChecked(true);
    db::Connection& conn = session::connection();
    const auto range = loadRegPost();
    // The dated views end with tomorrow's midnight, left out.
    const QDateTime begin(range.first, QTime(0, 0));
    // BETWEEN includes both ends, so the end is drawn back by a millisecond, to 23:59:59.999
    // today. A letter stamped with the next midnight stays out.
    const QDateTime end = QDateTime(range.second, QTime(0, 0)).addMSecs(-1);
    QString select;
    QHash<QString, QVariant> params{{QStringLiteral("id_user"), currentUserId}};
    switch (view) {
    case View::New: {
        // The user's options: only his own contacts unless he chose otherwise.
        db::Query options(conn, QStringLiteral(
            "select coalesce((select coalesce(OnlyCurrentUser, 1) from CONSTANTS_POP3 where id_user = :@id order by id "
            "limit 1), 1) as only, coalesce((select WithAll from CONSTANTS_POP3 where id_user = :@id order by id "
            "limit 1), 0) as all_letters"));
        // The inner coalesce covers an empty field and the outer one a missing row, and a select
        // without FROM yields one row. The two values can therefore be read unchecked: with no
        // settings, 1 and 0.
        options.bind(QStringLiteral("id"), currentUserId).open();
        select = QStringLiteral("select * from SELECT_POP3_ALARM(:@id_user, :@only, :@all)");
        params.insert(QStringLiteral("only"), options.fieldByName(QStringLiteral("only")).toInt());
        params.insert(QStringLiteral("all"), options.fieldByName(QStringLiteral("all_letters")).toInt());
        break;
    }
    case View::NoSort:
        select = QStringLiteral("select * from SELECT_POP3_NoSort(:@DateBegin, :@DateEnd, :@id_user)");
        params.insert(QStringLiteral("DateBegin"), begin);
        params.insert(QStringLiteral("DateEnd"), end);
        break;
    case View::Separate:
        // This view has no date limits; id_user serves only for the read mark. The id in the
        // ordering settles letters with equal dates.
        select = QStringLiteral("select %1 from POST_POP3 p where p.guid is not null "
                                "and coalesce(p.bitSeparate, 0) = 1 order by p.FromDateCreate desc, p.id desc")
                     .arg(QLatin1String(kNoListColumns));
        break;
    case View::FullList:
        select = QStringLiteral("select %1 from POST_POP3 p where p.guid is not null "
                                "and p.FromDateCreate between :@DateBegin and :@DateEnd "
                                "order by p.FromDateCreate desc, p.id desc")
                     .arg(QLatin1String(kNoListColumns));
        params.insert(QStringLiteral("DateBegin"), begin);
        params.insert(QStringLiteral("DateEnd"), end);
        break;
    }
    // The user's layout of the grid (order, widths, sort) goes with it from
    // view to view and from session to session; each view still decides
    // which of its own columns it shows.
    if (gridPost->sourceModel())
        gridPost->saveLayout(QStringLiteral("frmPostNoList"));
    // One statement per view, read as a cursor: the first block is shown
    // now, the rest follows block by block while the window is idle.
    tmAppendRows->stop();
    db::Connection& list = listConnection();
    // Needed as a step of its own: the assignment below builds the new cursor before it destroys
    // the one held, so two would exist on the connection for a moment.
    m_listCursor.reset();   // the last view's cursor is closed
    m_listCursor = std::make_unique<db::HeldCursor>(list);
    db::ResultPtr first = m_listCursor->open(select, params, kListBlock);
    // The function looks at m_listCursor when it is called and does not keep the cursor itself.
    // After listConnection() has dropped the cursor it answers with an empty result instead of
    // using a dead object.
    model->setBlocks(first, [this] { return m_listCursor ? m_listCursor->next() : db::ResultPtr(); });
    // A list that came whole in the first block needs no timer. Of 1200 letters, 500 are shown now
    // and 700 are left to it.
    if (model->canFetchMore(QModelIndex()))
        tmAppendRows->start();
    gridPost->setModel(model);
    // The saved layout comes before the hiding and showing below, so it cannot bring back a column
    // that this view leaves out.
    gridPost->restoreLayout(QStringLiteral("frmPostNoList"));
    static const char* const hidden[] = {"id_user", "body", "title", "full_message", "charset", "bitmultipart",
                                         "messageid", "bitread", "id", "guid"};
    // These columns are hidden but still needed: the handlers read id, guid, body and bitread from
    // the row. One that a view's select lacks is skipped.
    for (const char* name : hidden) {
        const int c = gridPost->columnByName(QLatin1String(name));
        if (c >= 0)
            gridPost->setColumnVisible(c, false);
    }
    const int number = model->columnIndex(QStringLiteral("id_contacts"));
    if (number >= 0)
        gridPost->setColumnVisible(number, view == View::New);
    const int separate = model->columnIndex(QStringLiteral("bitseparate"));
    if (separate >= 0)
        gridPost->setColumnVisible(separate, view == View::FullList);
    // The label names the last day included. The range ends with tomorrow, hence one day less.
    if (view == View::NoSort || view == View::FullList)
        lblDate->setText(QStringLiteral("Дата начала: c ") + datecodec::dateText(range.first)
                         + QStringLiteral(" по ") + datecodec::dateText(range.second.addDays(-1)));
    else
        lblDate->clear();
    // For the full list this is a starting state that updateMenu() refines by the focused letter.
    pmToSeparate->setVisible(view != View::Separate);
    pmFromSeparate->setVisible(view == View::Separate || view == View::FullList);
    // With no row to select, the previous view's letter and attachments would stay on screen.
    if (model->rowCount() == 0) {
        htmlViewer->clear();
        lvAttachment->clear();
        lvAttachment->hide();
    }
}

// A row outside the loaded ones gives an invalid value, which reads as an empty string or 0.
// Callers use this: rowGuid(-1), the row above the first, is empty, and locateGuid() then takes
// the first row.
QVariant UnsortedMailWindow::rowValue(int row, const char* column) const
{
    if (row < 0 || row >= model->rowCount())
        return QVariant();
    return model->value(row, QLatin1String(column));
}

QString UnsortedMailWindow::rowGuid(int row) const
{
    return rowValue(row, "guid").toString();
}

// Ends on the first row; commands follow it with locateGuid() to get back to a letter.
void UnsortedMailWindow::reopen()
{
    runView(m_view);
}

// Returns -1 for an empty or absent guid. May read further blocks of the cursor, down to the end
// of the list for a letter that is not there.
int UnsortedMailWindow::rowOfGuid(const QString& guid)
{
    if (guid.isEmpty())
        return -1;
    // Blocks are fetched only when the loaded rows are used up. A letter in row 730 costs one
    // block beyond the first 500.
    for (int r = 0;; ++r) {
        if (r >= model->rowCount()) {
            if (!model->canFetchMore(QModelIndex()))
                return -1;
            model->fetchMore(QModelIndex());
            // The model expected more rows but the fetch brought none, so the search ends instead
            // of asking again.
            if (r >= model->rowCount())
                return -1;
        }
        if (rowGuid(r) == guid)
            return r;
    }
}

// The list's cursor stays open while the user works, so it gets a connection of its own, apart
// from the statements and transactions that the commands run on the session's.
db::Connection& UnsortedMailWindow::listConnection()
{
    const db::ConnectParams main = session::connection().params();
    db::ConnectParams own = main;
    own.applicationName = QStringLiteral("Tarvix CRM (unsorted mail)");
    // Compared with `own`, not `main`, since the application name differs on purpose. When the
    // program's connection parameters change, the next load opens a fresh connection here.
    if (!m_listConn || !m_listConn->isOpen() || m_listConn->params().conninfo() != own.conninfo()) {
        // The cursor was made on the connection about to be replaced, so it has to go first.
        m_listCursor.reset();
        m_listConn = std::make_unique<db::Connection>();
        // Opening sets the date style every connection of the program has.
        m_listConn->open(own);
        // The CRM user of the program's connection: the same letters and
        // contacts are visible here.
        IMainWindow::initWorkerSession(*m_listConn);
    }
    return *m_listConn;
}

// Takes one block per tick and then returns to the event loop, so that the window answers between
// blocks.
void UnsortedMailWindow::appendRows()
{
    if (!model->canFetchMore(QModelIndex())) {
        tmAppendRows->stop();
        return;
    }
    try {
        model->fetchMore(QModelIndex());
    } catch (const db::DbError& e) {
        // The rows read so far stay in the list.
        tmAppendRows->stop();
        // The timer is stopped before the message, so no tick tries the failed fetch again while
        // the message is up.
        shared::showMessage(shared::dbErrorText(e));
    }
    if (!model->canFetchMore(QModelIndex()))
        tmAppendRows->stop();
}

void UnsortedMailWindow::locateGuid(const QString& guid)
{
    // A letter that is gone from the view, or an empty guid, falls back to the first row. In an
    // empty list nothing is selected, and showCurrent() clears the viewer.
    int found = rowOfGuid(guid);
    if (found < 0 && model->rowCount() > 0)
        found = 0;
    if (found >= 0) {
        const QSignalBlocker block(gridPost);
        gridPost->setCurrentSourceRow(found);
    }
    showCurrent();
}

// Fills in the text of a letter that has not been parsed yet and reloads the list to show it. A
// null body is the mark for this; an empty but non-null one is left alone. pmReparseClick() sets
// the mark on purpose.
void UnsortedMailWindow::ensureLetterBody()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0 || !rowValue(row, "body").isNull())
        return;
    const QString guid = rowGuid(row);
    db::Connection& conn = session::connection();
    db::Query q(conn, QStringLiteral("select id, CharSet from POST_POP3 where guid = :@guid"));
    q.bind(QStringLiteral("guid"), guid).open();
    if (q.isEmpty())
        return;
    // A letter without its file keeps its empty body.
    if (!mail::reparseStoredLetter(conn, storeFolder(), q.fieldByName(QStringLiteral("id")).toLongLong(),
                                   q.fieldByName(QStringLiteral("CharSet")).toString()))
        return;
    // Without the block, a change of row during the reload would call showCurrent() and come back
    // into this method.
    const QSignalBlocker block(gridPost);
    // loadView() and not runView(), which would show a letter itself and so enter this method
    // again.
    loadView(m_view);
    const int again = rowOfGuid(guid);
    if (again >= 0)
        gridPost->setCurrentSourceRow(again);
}

void UnsortedMailWindow::showSelectedLetter()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0) {
        htmlViewer->clear();
        lvAttachment->clear();
        lvAttachment->hide();
        return;
    }
    ensureLetterBody();
    // The row is asked for again because the reload may have moved the letter. If it has left the
    // view, rowValue() yields an empty text.
    const int now = gridPost->currentSourceRow();
    htmlViewer->setHtml(mail::prepareLetterHtml(rowValue(now, "body").toString(), rowGuid(now)));
}

void UnsortedMailWindow::lvAttachmentAdd(qint64 letterId)
{
    mail::fillAttachmentList(session::connection(), letterId, lvAttachment);
    lvAttachment->setVisible(lvAttachment->count() > 0);
}

// Gives the path and whether the file exists. The file goes by the letter's id, so the guid is
// looked up first; an unknown guid gives an empty path and false.
QPair<QString, bool> UnsortedMailWindow::letterFilePath(const QString& guid)
{
    db::Query q(session::connection(), QStringLiteral("select id from POST_POP3 where guid = :@guid"));
    q.bind(QStringLiteral("guid"), guid).open();
    if (q.isEmpty())
        return {QString(), false};
    const QString path = mail::letterFilePath(storeFolder(), q.fieldByName(QStringLiteral("id")).toLongLong());
    return {path, QFile::exists(path)};
}

void UnsortedMailWindow::updateMenu()
{
    const QList<int> rows = gridPost->selectedSourceRows();
    const bool several = rows.size() >= 2;
    const int row = gridPost->currentSourceRow();
    // The full list mixes both kinds of letters, so the focused one decides which of the two moves
    // is offered.
    if (m_view == View::FullList) {
        const bool separate = rowValue(row, "bitseparate").toInt() == 1;
        pmToSeparate->setVisible(!separate);
        pmFromSeparate->setVisible(separate);
    }
    for (QAction* a : {pmCopy, pmTitle, pmNumber, pmLinkContact})
        a->setVisible(!several);
    if (several) {
        pmToSeparate->setVisible(false);
        pmFromSeparate->setVisible(false);
    }
    // One unread letter among the selected ones is enough to offer the command.
    bool unread = false;
    for (int r : rows)
        unread = unread || rowValue(r, "bitread").toInt() == 0;
    pmMarkRead->setVisible(unread);
}

void UnsortedMailWindow::pmCopyClick()
{
    const int row = gridPost->currentSourceRow();
    const int column = gridPost->focusedColumn();
    if (row >= 0 && column >= 0)
        shared::copyTextToClipboard(model->value(row, column).toString());
}

void UnsortedMailWindow::pmMarkReadClick()
{
    QList<int> rows = gridPost->selectedSourceRows();
    if (rows.isEmpty() && gridPost->currentSourceRow() >= 0)
        rows << gridPost->currentSourceRow();
    // Sorted so that first() is the topmost row: from 7, 3, 5 it becomes 3, and the letter in row
    // 2 is where the list returns to.
    std::sort(rows.begin(), rows.end());
    // Remembered by guid before the reload. If row 0 is among the marked ones this is empty, which
    // leads to the first row.
    const QString keep = rows.isEmpty() ? QString() : rowGuid(rows.first() - 1);
    db::Connection& conn = session::connection();
    for (int r : rows) {
        db::Query q(conn, QStringLiteral("insert into POST_POP3_READ (id_user, guid) values (:@id_user, :@guid)"));
        q.bind(QStringLiteral("id_user"), currentUserId).bind(QStringLiteral("guid"), rowGuid(r)).execSQL();
    }
    reopen();
    locateGuid(keep);
}

void UnsortedMailWindow::pmReparseClick()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0)
        return;
    const QString guid = rowGuid(row);
    // The text is erased below and can be restored only from the file, so without one the letter
    // is left as it is.
    if (!letterFilePath(guid).second)
        return;
    // Only clears the fields. The parsing follows when locateGuid() shows the letter and
    // ensureLetterBody() finds the null body.
    db::Query q(session::connection(), QStringLiteral(
        "update POST_POP3 set \"from\" = null, Subject = null, Body = null where guid = :@guid"));
    q.bind(QStringLiteral("guid"), guid).execSQL();
    reopen();
    locateGuid(guid);
}

void UnsortedMailWindow::pmNumberClick()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0)
        return;
    const auto file = letterFilePath(rowGuid(row));
    shared::showMessage(QStringLiteral("письмо №") + rowValue(row, "id").toString()
                                + QStringLiteral("\rФайл письма: ") + file.first + QLatin1Char('\r')
                                + (file.second ? QStringLiteral("Присутствует") : QStringLiteral("Отсутствует")));
}

void UnsortedMailWindow::pmTitleClick()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0)
        return;
    db::Query q(session::connection(), QStringLiteral("select Title from POST_POP3 where guid = :@guid"));
    q.bind(QStringLiteral("guid"), rowGuid(row)).open();
    shared::showMessage(q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("Title")).toString());
}

void UnsortedMailWindow::pmDeleteClick()
{
    QList<int> rows = gridPost->selectedSourceRows();
    const int focused = gridPost->currentSourceRow();
    if (rows.isEmpty() && focused >= 0)
        rows << focused;
    if (rows.isEmpty())
        return;
    const QString question = rows.size() == 1 ? QStringLiteral("Удалить сообщение?")
                                               : QStringLiteral("Удалить выделенные сообщения?");
    if (askUser(question, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление")) != Answer::Ok)
        return;
    // The letter above the focused one. When it was deleted as well, or the focus was on the top
    // row, the list returns to its first row.
    const QString keep = rowGuid(focused - 1);
    db::Connection& conn = session::connection();
    // One transaction spans the whole selection, so an error at any letter is raised before the
    // commit for all of them.
    db::Transaction tx(conn);
    for (int r : rows) {
        const qint64 id = rowValue(r, "id").toLongLong();
        // The order matters: the read marks are found through the letter's guid, so they must go
        // while its row still exists. The letter itself goes last.
        for (const char* sql : {"delete from POST_POP3_READ where guid in (select guid from POST_POP3 where id = :@id)",
                                "delete from POST_POP3_ATTACHMENT where ID_POSTDATABASE = :@id",
                                "delete from POST_POP3 where id = :@id"}) {
            db::Query q(conn, QLatin1String(sql));
            q.bind(QStringLiteral("id"), id).execSQL();
        }
    }
    tx.commit();
    reopen();
    locateGuid(keep);
}

void UnsortedMailWindow::pmSeparateClick(bool separate)
{
    const int row = gridPost->currentSourceRow();
    if (row < 0)
        return;
    const QString guid = rowGuid(row);
    db::Query q(session::connection(), QStringLiteral("update POST_POP3 set bitSeparate = :@bitSeparate where guid = :@guid"));
    q.bind(QStringLiteral("bitSeparate"), separate ? 1 : 0).bind(QStringLiteral("guid"), guid).execSQL();
    reopen();
    // Only the full list is sure to keep the letter. Elsewhere it may have left the view, and
    // searching for it would read the list to its end, so the first row is taken.
    locateGuid(m_view == View::FullList ? guid : QString());
}

void UnsortedMailWindow::gridPostDblClick()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0)
        return;
    // The contact is worked out from the letter's addresses at this moment, so an address linked
    // since the list was loaded already counts.
    const qint64 id = mail::findLetterContact(session::connection(), rowValue(row, "from").toString(),
                                              rowValue(row, "to").toString());
    if (!id) {
        shared::showMessage(QStringLiteral("Данное письмо не связано ни с одним контактом."));
        return;
    }
    openLetterContact(id, rowGuid(row));
}

void UnsortedMailWindow::pmLinkContactClick()
{
    const int row = gridPost->currentSourceRow();
    if (row < 0)
        return;
    // The partner: the recipient of a letter the user wrote, else the sender.
    const QString address = mail::cleanAddress(
        rowValue(row, rowValue(row, "imageindex").toInt() == 2 ? "to" : "from").toString()).trimmed();
    // A sender given as a bare name, without an address, cannot be linked.
    if (!address.contains(QLatin1Char('@'))) {
        shared::showMessage(QStringLiteral("В письме нет адреса, который можно связать с контактом."));
        return;
    }
    // The contact is the one chosen in the main window's grid; 0 stands for no main window.
    const qint64 contact = mainWindow() ? mainWindow()->gridContactId() : 0;
    if (contact <= 0) {
        shared::showMessage(QStringLiteral("Выберите контакт в главном окне, затем повторите команду."));
        return;
    }
    // The contact is named, so that the user sees which one the main window has.
    if (askUser(QStringLiteral("Добавить адрес %1 в почтовое поле контакта %2?")
                           .arg(address, shared::contactTitle(session::connection(), contact)),
                       MessageKind::Question, MessageButton::Yes | MessageButton::No, QStringLiteral("Связать с контактом")) != Answer::Yes)
        return;
    const QString guid = rowGuid(row);
    try {
        mail::addContactMailAddress(session::connection(), contact, address);
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller. After another database error the list
        // stays as it was, without a reload.
        if (e.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Адрес не добавлен:\r") + shared::dbErrorText(e));
        return;
    } catch (const std::runtime_error& e) {
        // Shows the text that addContactMailAddress() throws when no mail field is assigned.
        shared::showMessage(shared::errorText(e));
        return;
    }
    reopen();
    // A letter linked to a contact may no longer belong in this view, so it is looked for only in
    // the full list, as in pmSeparateClick().
    locateGuid(m_view == View::FullList ? guid : QString());
}

// Set from outside this window: given a contact and a letter's guid, it returns true when the
// letter was shown. Empty until someone sets it, so it is tested before the call.
std::function<bool(qint64, const QString&)> UnsortedMailWindow::showLetterOnCard;

void UnsortedMailWindow::openLetterContact(qint64 idContacts, const QString& guid)
{
    if (!idContacts) {
        shared::showMessage(QStringLiteral("Данное письмо не связано ни с одним контактом."));
        return;
    }
    // A contact without an entry in linksTreeContacts is not searched for, and the method ends
    // without a message.
    db::Query q(session::connection(), QStringLiteral("select id_tree from linksTreeContacts where id_contacts = :@id"));
    q.bind(QStringLiteral("id"), idContacts).open();
    if (q.isEmpty() || !mainWindow())
        return;
    mainWindow()->findIdContacts(idContacts);
    // Lets events left waiting by the move to the contact be handled before the card is asked for
    // the letter.
    QCoreApplication::processEvents();
    // The window steps aside only when the letter did appear on the card.
    if (showLetterOnCard && showLetterOnCard(idContacts, guid))
        showMinimized();
}

QString UnsortedMailWindow::saveAttachment(QListWidgetItem* item, const QString& folder)
{
    // The empty path for a missing item is also what the caller treats as a failure. The item
    // carries the attachment's id in its user role.
    if (!item)
        return QString();
    return mail::saveAttachmentTo(session::connection(), storeFolder(), item->data(Qt::UserRole).toLongLong(), folder);
}

void UnsortedMailWindow::lvAttachmentDblClick(QListWidgetItem* item)
{
    // Static, so that the folder lives until the program ends. A local one would be deleted with
    // its files on return, while the program that was just started may still be reading the
    // attachment.
    static QTemporaryDir privateFolder(QDir::tempPath() + QStringLiteral("/tarvix-letter-XXXXXX"));
    const QString path = saveAttachment(item, privateFolder.path());
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        shared::showMessage(QStringLiteral("Не могу открыть файл."));
}

// Switches the blinking on or off. Switching it off when nothing blinks just sets the icon again,
// so callers need not check first.
void UnsortedMailWindow::setAlarmPending(bool pending)
{
    m_alarmPending = pending;
    if (pending) {
        tmNoReadPost->start();
        return;
    }
    tmNoReadPost->stop();
    if (mainWindow())
        QApplication::setWindowIcon(mainWindow()->mainWidget()->windowIcon());
}

void UnsortedMailWindow::tmNoReadPostTimer()
{
    if (!m_alarmPending) {
        setAlarmPending(false);
        return;
    }
    // Two images: the program's icon and the mail icon, in turn.
    const QIcon program = mainWindow() ? mainWindow()->mainWidget()->windowIcon() : QIcon();
    // An even index shows the mail icon, an odd one the program's, changing twice a second. Only
    // the application's icon is set; the main widget's serves as the source to return to.
    QApplication::setWindowIcon(blinkIndex % 2 ? program : QIcon::fromTheme(QStringLiteral("mail-unread")));
    blinkIndex = (blinkIndex + 1) % 2;
}

Pop3LogDialog::Pop3LogDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmPostPop3Journal"));
    // The closed journal is deleted, so the next press of the button builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Локальный журнал проверок POP3"));
    auto* layout = new QVBoxLayout(this);
    lbJourn = new QListWidget(this);
    lbJourn->setObjectName(QStringLiteral("lbJourn"));
    layout->addWidget(lbJourn);
    auto* bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    layout->addWidget(bbNone, 0, Qt::AlignRight);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::close);
    shared::restoreWindowPlace(this);
}

Pop3LogDialog::~Pop3LogDialog()
{
    shared::saveWindowPlace(this);
}

QString Pop3LogDialog::logFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/LoggerCheckPop3.txt");
}

// Reads the whole file anew on each call and clears the list first, since an open journal is
// reused. The file's path is shown beforehand; a file that cannot be opened leaves the list empty.
void Pop3LogDialog::prepareOnShow()
{
    shared::showMessage(logFile());
    lbJourn->clear();
    QFile file(logFile());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        while (!in.atEnd())
            lbJourn->addItem(in.readLine());
    }
    show();
}
