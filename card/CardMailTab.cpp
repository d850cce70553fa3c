// The card's mail tab: building it, the folders and the period, the letter
// list and reading the chosen letter.
#include "card/CardMailTab.h"

#include "mail/MailAccounts.h"

#include "card/CardWindowKit.h"
#include "card/Log.h"
#include "mail/LetterParse.h"
#include "mail/MailStore.h"
#include "mail/LetterViewerDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/StandardIcons.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QApplication>
#include <QCursor>
#include <QDateEdit>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The session is asked for its connection at each use, so the tab keeps no connection of its own.
db::Connection& mailTabCn()
{
    return session::connection();
}

// The letters with their captions, filtered by the folder's kind, unread
// letters in bold. The columns it looks at are found once per result, not
// by name for every cell the grid asks about.
class MailTabModel : public QSortFilterProxyModel {
public:
    // Sits between the result and the grid. The tab keeps ownership of the source model through
    // its Qt parent; this class only reads it.
    explicit MailTabModel(db::ResultModel* source, QObject* parent)
        : QSortFilterProxyModel(parent)
        , m_letters(source)
    {
        // Connected ahead of the proxy's own handling of a new result, so
        // the grid that rebuilds on it already finds the columns.
        connect(source, &QAbstractItemModel::modelReset, this, [this] { findColumns(); });
        setSourceModel(source);
        // The first search covers a source that already holds a result when it is handed over;
        // later results are covered by the modelReset connection.
        findColumns();
    }
    // Compared with the ImageIndex value of each row: 1 keeps received letters, 2 sent ones.
    int kind = 0;   // 0: every letter, else the imageIndex shown

    // An unchanged kind is ignored, which spares a second filtering pass: a new result is filtered
    // with the current kind when the source resets.
    void setKind(int k)
    {
        if (k == kind)
            return;
        kind = k;
        invalidateFilter();
    }
    // Gives the result's own column name under UserRole and the Russian caption under DisplayRole.
    // Both lists are filled together in findColumns, so one bounds check serves for both.
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && section >= 0 && section < m_captions.size()) {
            if (role == Qt::UserRole)
                return m_names.at(section);
            if (role == Qt::DisplayRole)
                return m_captions.at(section);
        }
        return QSortFilterProxyModel::headerData(section, o, role);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The kind and the attachment mark as pictures.
        const int column = index.column();
        // A column the result lacks is stored as -1, and an invalid index also reports column -1.
        // Without the first test the two would match.
        if (column >= 0 && (column == m_kindColumn || column == m_attachmentColumn)) {
            // The number itself is hidden so that only the picture shows in the cell.
            if (role == Qt::DisplayRole)
                return QVariant();
            if (role == Qt::DecorationRole) {
                // The value is read through the base class, because this override answers
                // DisplayRole for these columns with nothing.
                const int v = QSortFilterProxyModel::data(index, Qt::DisplayRole).toInt();
                if (v == 0)
                    return QVariant();
                return column == m_attachmentColumn ? standardicons::icon(QStyle::SP_FileLinkIcon) : mailKindIcon(v);
            }
        }
        if (role == Qt::FontRole && m_readColumn >= 0) {
            // m_letters counts rows in the order of the result, while the index counts them after
            // filtering, hence the mapping.
            const int row = mapToSource(index).row();
            const bool unread = m_letters->value(row, m_readColumn).toInt() == 0;
            // Sent letters (kind 2) have no read mark, so they stay in the normal font whatever
            // BitRead holds. An empty BitRead converts to 0 and counts as unread.
            if (unread && m_letters->value(row, m_kindColumn).toInt() != 2) {
                QFont f;
                f.setBold(true);
                return f;
            }
        }
        return QSortFilterProxyModel::data(index, role);
    }

protected:
    // Qt passes a source row here, so m_letters can be asked directly, without mapping.
    bool filterAcceptsRow(int row, const QModelIndex&) const override
    {
        if (kind == 0)
            return true;
        return m_letters->value(row, m_kindColumn).toInt() == kind;
    }

private:
    // Runs for each new result, because letters and drafts come from two different statements and
    // a column may stand elsewhere or be absent. A name without a caption is shown as it is:
    // "FromDateCreate" is looked up as "fromdatecreate" and becomes "Дата", while "guid" stays
    // "guid".
    void findColumns()
    {
        static const QHash<QString, QString> captions{
            {QStringLiteral("imageindex"), QStringLiteral("Тип")},
            {QStringLiteral("resat"), QStringLiteral("Вложение")},
            {QStringLiteral("from"), QStringLiteral("Отправитель")},
            {QStringLiteral("to"), QStringLiteral("Получатель")},
            {QStringLiteral("subject"), QStringLiteral("Тема")},
            {QStringLiteral("fromdatecreate"), QStringLiteral("Дата")},
            {QStringLiteral("size"), QStringLiteral("Размер")},
            {QStringLiteral("body"), QStringLiteral("Текст письма")},
            {QStringLiteral("bitread"), QStringLiteral("Прочитан")}};
        m_names.clear();
        m_captions.clear();
        for (int c = 0; c < m_letters->columnCount(); ++c) {
            const QString name = m_letters->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            m_names << name;
            m_captions << captions.value(name.toLower(), name);
        }
        m_kindColumn = m_letters->columnIndex(QStringLiteral("ImageIndex"));
        m_attachmentColumn = m_letters->columnIndex(QStringLiteral("ResAt"));
        m_readColumn = m_letters->columnIndex(QStringLiteral("BitRead"));
    }

    // The same object as sourceModel(), kept under its own type for value() and columnIndex(). Not
    // owned here.
    db::ResultModel* m_letters;
    QStringList m_names;
    QStringList m_captions;
    // This and the next two are -1 while the result has no such column; data() tests for that.
    int m_kindColumn = -1;
    int m_attachmentColumn = -1;
    int m_readColumn = -1;
};

// The cast holds because buildTab puts a MailTabModel into m_proxy. Another proxy class there
// would break it.
MailTabModel* mailTabProxy(QSortFilterProxyModel* p)
{
    return static_cast<MailTabModel*>(p);
}

} // namespace

// 0 gives an empty icon, 1 the arrow down of received letters, 2 the arrow up of sent ones, 3 a
// list, and another number a plain file.
QIcon mailKindIcon(int kind)
{
    if (kind == 0)
        return QIcon();
    return standardicons::icon(kind == 1 ? QStyle::SP_ArrowDown : kind == 2 ? QStyle::SP_ArrowUp
                              : kind == 3 ? QStyle::SP_FileDialogListView : QStyle::SP_FileIcon);
}

ContactMailTab::ContactMailTab(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CardMailTab"));
    buildTab();
}

ContactMailTab::~ContactMailTab() = default;

// Creates the widgets first, then connects them, and reads the period last. No letters are read
// here: the first folder is made current before its signal is connected, and the list is filled
// when tabShown runs.
void ContactMailTab::buildTab()
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    // A plain row of buttons: a tool bar would show the buttons that the
    // account check hides.
    tbPostPage = new QWidget(this);
    tbPostPage->setObjectName(QStringLiteral("tbPostPage"));
    auto* buttons = new QHBoxLayout(tbPostPage);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    tbNewLetter = cardkit::addRowButton(tbPostPage, "tbNewLetter", QStringLiteral("Создать"));
    tbSend = cardkit::addRowButton(tbPostPage, "tbSend", QStringLiteral("Ответить"));
    tbResent = cardkit::addRowButton(tbPostPage, "tbResent", QStringLiteral("Переслать"));
    tbDeleteOrder = cardkit::addRowButton(tbPostPage, "tbDeleteOrder", QStringLiteral("Удалить"));
    tbSignature = cardkit::addRowButton(tbPostPage, "tbSignature", QStringLiteral("Подпись"));
    tbNoSort = cardkit::addRowButton(tbPostPage, "tbNoSort", QStringLiteral("Неотсорт."));
    tbFindLetter = cardkit::addRowButton(tbPostPage, "tbFindLetter", QStringLiteral("Поиск"));
    tbCheckPost = cardkit::addRowButton(tbPostPage, "tbCheckPost", QStringLiteral("Проверить почту"));
    // Why the sending commands are not there, while they are not.
    lblSendProblem = new QLabel(tbPostPage);
    lblSendProblem->setObjectName(QStringLiteral("lblSendProblem"));
    lblSendProblem->setWordWrap(true);
    lblSendProblem->hide();
    buttons->addWidget(lblSendProblem, 1);
    buttons->addStretch(1);
    top->addWidget(tbPostPage, 1);
    top->addWidget(new QLabel(QStringLiteral("с"), this));
    jvDeBegin = new QDateEdit(this);
    jvDeBegin->setObjectName(QStringLiteral("jvDeBegin"));
    jvDeBegin->setCalendarPopup(true);
    jvDeBegin->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    top->addWidget(jvDeBegin);
    top->addWidget(new QLabel(QStringLiteral("по"), this));
    jvDeEnd = new QDateEdit(this);
    jvDeEnd->setObjectName(QStringLiteral("jvDeEnd"));
    jvDeEnd->setCalendarPopup(true);
    jvDeEnd->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    top->addWidget(jvDeEnd);
    bbPostApple = new QPushButton(QStringLiteral("применить"), this);
    bbPostApple->setObjectName(QStringLiteral("bbPostApple"));
    top->addWidget(bbPostApple);
    lay->addLayout(top);

    auto* split = new QSplitter(Qt::Horizontal, this);
    treeListFolder = new QTreeWidget(split);
    treeListFolder->setObjectName(QStringLiteral("TreeListFolder"));
    treeListFolder->setColumnCount(2);
    treeListFolder->setHeaderLabels({QStringLiteral("Папка"), QString()});
    // The hidden second column carries the folder's number as text. currentFolder reads it back,
    // so it has to stay in step with the folder constants.
    treeListFolder->setColumnHidden(1, true);
    // The folders with their pictures: all, received, sent and drafts.
    auto* all = new QTreeWidgetItem(treeListFolder, {QStringLiteral("Все"), QStringLiteral("0")});
    all->setIcon(0, standardicons::icon(QStyle::SP_DirOpenIcon));
    const std::pair<const char*, QStyle::StandardPixmap> folders[] = {
        {"Входящие", QStyle::SP_ArrowDown}, {"Отправленные", QStyle::SP_ArrowUp}, {"Черновики", QStyle::SP_FileIcon}};
    // Numbers the children 1 received, 2 sent, 3 drafts. setFolder finds a child as number minus
    // one, so reordering the folders array changes what each number means.
    for (int i = 0; i < 3; ++i)
        new QTreeWidgetItem(all, {QString::fromUtf8(folders[i].first), QString::number(i + 1)});
    for (int i = 0; i < 3; ++i)
        all->child(i)->setIcon(0, standardicons::icon(folders[i].second));
    treeListFolder->expandAll();
    treeListFolder->setCurrentItem(all);

    auto* right = new QSplitter(Qt::Vertical, split);
    gridPost = new GridView(right);
    gridPost->setObjectName(QStringLiteral("gridPost"));
    // Data runs from m_model, which holds the result, through m_proxy, which filters and captions
    // it, to the grid. Row numbers differ between the first two; see currentRow.
    m_model = new db::ResultModel(this);
    m_proxy = new MailTabModel(m_model, this);
    gridPost->setModel(m_proxy);
    gridPost->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    reText = new LetterBrowser(right);
    reText->setObjectName(QStringLiteral("reText"));
    // The text view then offers its own actions as the context menu, here just the HTML source
    // command, in place of the standard one.
    reText->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* showHtml = new QAction(QStringLiteral("Просмотр HTML-кода"), reText);
    reText->addAction(showHtml);
    split->setStretchFactor(1, 1);
    split->setSizes({160, 640});
    lay->addWidget(split, 1);

    pmGridPost = new QMenu(this);
    pmGridPost->setObjectName(QStringLiteral("pmGridPost"));
    auto menuItem = [this](const char* name, const QString& text) {
        QAction* a = pmGridPost->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    mmGridPostCopy = menuItem("mmGridPostCopy", QStringLiteral("Копировать"));
    mmGridPostCopy->setShortcut(QKeySequence::Copy);
    pmReverseRead = menuItem("pmReverseRead", QStringLiteral("Пометить как прочтенные"));
    pmUnreverseRead = menuItem("pmUnreverseRead", QStringLiteral("Пометить как непрочтенные"));
    pReload = menuItem("pReload", QStringLiteral("Обновить"));
    pmNumber = menuItem("pmNumber", QStringLiteral("Номер письма в базе"));
    pop3HeaderAction = menuItem("POP31", QStringLiteral("Заголовок (для POP3)"));
    pmDeleteUn = menuItem("pmDeleteUn", QStringLiteral("Удалить"));
    gridPost->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* folderMenu = new QMenu(this);
    QAction* filter = folderMenu->addAction(QStringLiteral("Фильтр"));
    treeListFolder->setContextMenuPolicy(Qt::CustomContextMenu);

    // Wraps a handler without parameters into a slot that runs it inside runCommand. The signal's
    // arguments are dropped, so handlers read the current row or folder from the widgets
    // themselves.
    auto guarded = [this](void (ContactMailTab::*handler)()) {
        return [this, handler] { runCommand([&] { (this->*handler)(); }); };
    };
    // Connected only after the initial setCurrentItem above, so building the tab does not run the
    // letter statement.
    connect(treeListFolder, &QTreeWidget::currentItemChanged, this, guarded(&ContactMailTab::treeListFolderChangeNode));
    connect(treeListFolder, &QWidget::customContextMenuRequested, this,
            [folderMenu](const QPoint&) { folderMenu->popup(QCursor::pos()); });
    onTriggered(filter, this, guarded(&ContactMailTab::showCurrentFilter));
    connect(bbPostApple, &QPushButton::clicked, this, guarded(&ContactMailTab::bbPostAppleClick));
    // Only remembers the end date for the program run; the list is read again when the apply
    // button is pressed.
    connect(jvDeEnd, &QDateEdit::editingFinished, this, [this] { jvDeEndExit(); });
    connect(gridPost->view(), &QAbstractItemView::clicked, this, guarded(&ContactMailTab::gridPostClick));
    connect(gridPost->view(), &QAbstractItemView::doubleClicked, this, guarded(&ContactMailTab::gridPostDblClick));
    // This signal comes from gridPost itself, not from its view, so a QSignalBlocker on gridPost
    // silences it while the list is being refilled. The clicked signal above also covers a click
    // on the row that is already current.
    connect(gridPost, &GridView::currentRowChanged, this, [this](int) { runCommand([this] { gridPostClick(); }); });
    connect(gridPost->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint&) { pmGridPost->popup(QCursor::pos()); });
    // The commands are enabled, hidden and renamed just before each showing, from the selection at
    // that moment.
    connect(pmGridPost, &QMenu::aboutToShow, this, [this] { runCommand([this] { pmGridPostPopup(); }); });
    onTriggered(mmGridPostCopy, this, guarded(&ContactMailTab::mmGridPostCopyClick));
    onTriggered(pmReverseRead, this, [this] { runCommand([this] { markAsRead(true); }); });
    onTriggered(pmUnreverseRead, this, [this] { runCommand([this] { markAsRead(false); }); });
    onTriggered(pReload, this, guarded(&ContactMailTab::pReloadClick));
    onTriggered(pop3HeaderAction, this, guarded(&ContactMailTab::showPop3Header));
    onTriggered(pmNumber, this, guarded(&ContactMailTab::pmNumberClick));
    onTriggered(pmDeleteUn, this, guarded(&ContactMailTab::pmDeleteUnClick));
    onTriggered(showHtml, this, guarded(&ContactMailTab::showHtmlText));
    connect(tbNewLetter, &QToolButton::clicked, this, guarded(&ContactMailTab::tbNewLetterClick));
    connect(tbSend, &QToolButton::clicked, this, guarded(&ContactMailTab::tbSendClick));
    connect(tbResent, &QToolButton::clicked, this, guarded(&ContactMailTab::tbResentClick));
    connect(tbDeleteOrder, &QToolButton::clicked, this, guarded(&ContactMailTab::tbDeleteOrderClick));
    connect(tbSignature, &QToolButton::clicked, this, guarded(&ContactMailTab::tbSignatureClick));
    connect(tbNoSort, &QToolButton::clicked, this, guarded(&ContactMailTab::tbNoSortClick));
    connect(tbFindLetter, &QToolButton::clicked, this, guarded(&ContactMailTab::tbFindLetterClick));
    connect(tbCheckPost, &QToolButton::clicked, this, guarded(&ContactMailTab::tbCheckPostClick));
    // A changed mail switch or account shows at once in an open card.
    connect(mail::accountEvents(), &mail::MailAccountEvents::changed, this, &ContactMailTab::setUp);
    // The period is there from the start: a card closed before its mail tab
    // was shown keeps the period it had, not the edits' empty dates.
    loadRegPost();
}

// Shows or hides the sending commands by the state of the user's accounts. Runs again whenever the
// account events report a change, so it must not depend on being called once.
void ContactMailTab::setUp()
{
    // Both flags start as false, so a check that yields no result leaves the sending buttons
    // hidden.
    cardmail::MailButtons buttons;
    QString problem;
    runCommand([&] {
        buttons = cardmail::findSmtp(mailTabCn(), currentUserId);
        if (!buttons.smtp)
            problem = mail::smtpAccountProblem(mailTabCn(), currentUserId);
    });
    for (QToolButton* b : {tbNewLetter, tbSend, tbResent, tbSignature})
        b->setVisible(buttons.smtp);
    // This one needs either account, unlike the four above, which need SMTP. The buttons for
    // deleting, searching and checking mail are left as they are.
    tbNoSort->setVisible(buttons.smtp || buttons.pop3);
    lblSendProblem->setText(problem.isEmpty()
                                ? QString()
                                : problem + QStringLiteral(" Создавать, пересылать письма и отвечать на них можно после "
                                                           "настройки в окне «Почтовая программа»."));
    lblSendProblem->setVisible(!buttons.smtp && !problem.isEmpty());
    // The store folder comes from the POP3 account, which may just have changed. Emptying the
    // cached path makes storeFolder() look it up again.
    m_storeFolder.clear();
}

// The period goes into the edits before the list is filled, because openLetters takes its dates
// from them. A begin date typed but not applied is replaced by the kept one.
void ContactMailTab::tabShown()
{
    loadRegPost();
    mailFileMissing = false;
    treeListFolderChangeNode();
}

void ContactMailTab::finishOnClose()
{
    saveRegPost();
    // Takes the date straight from the edit, which also covers a change whose editingFinished has
    // not come yet.
    cardmail::mailPeriodEnd = jvDeEnd->date();
}

// Looked up on first need and kept until setUp empties it; an empty string means not looked up
// yet.
QString ContactMailTab::storeFolder()
{
    if (m_storeFolder.isEmpty())
        m_storeFolder = cardmail::letterStoreFolder(mailTabCn(), currentUserId);
    return m_storeFolder;
}

// setDate does not emit editingFinished, so filling the edits does not start jvDeEndExit.
void ContactMailTab::loadRegPost()
{
    jvDeBegin->setDate(cardmail::loadPeriodBegin());
    jvDeEnd->setDate(cardmail::mailPeriodEnd);
}

// Passes on the text as displayed, in the form dd.MM.yyyy, for example 05.03.2024, not a QDate.
void ContactMailTab::saveRegPost()
{
    cardmail::savePeriodBegin(jvDeBegin->text());
}

void ContactMailTab::jvDeEndExit()
{
    cardmail::mailPeriodEnd = jvDeEnd->date();
}

// Without a current item the tab behaves as if all letters were chosen.
int ContactMailTab::currentFolder() const
{
    QTreeWidgetItem* item = treeListFolder->currentItem();
    return item ? item->text(1).toInt() : AllFolder;
}

// Drafts, number 3, is child(2) of the root item. Changing the item starts
// treeListFolderChangeNode unless the caller blocks the tree's signals; setting the item that is
// already current emits nothing.
void ContactMailTab::setFolder(int folder)
{
    QTreeWidgetItem* all = treeListFolder->topLevelItem(0);
    treeListFolder->setCurrentItem(folder == AllFolder ? all : all->child(folder - 1));
}

// Switches to all letters, so that the folder's kind cannot hide the wanted one, and reports
// whether it was found. A letter outside the tab's period is not in the list and gives false.
bool ContactMailTab::showLetter(const QString& guid)
{
    {
        // The tree is silenced and the list is filled by the explicit call below. That way it is
        // read exactly once, also when this folder was already current and no signal would have
        // come.
        QSignalBlocker block(treeListFolder);
        setFolder(AllFolder);
    }
    treeListFolderChangeNode();
    locateGuid(guid);
    // locateGuid leaves the current row alone when it finds nothing, so the guid is compared
    // afterwards. An empty guid is refused separately, since an empty list also has an empty
    // current guid.
    if (guid.isEmpty() || currentGuid() != guid)
        return false;
    // Shows the letter even if its row was already current and gave no change signal.
    gridPostClick();
    return true;
}

// Turns the chosen folder into m_drafts and m_filter, which applyFilter then reads. Both must be
// set before that call. All letters and drafts have an empty filter.
void ContactMailTab::treeListFolderChangeNode()
{
    const int folder = currentFolder();
    m_drafts = folder == DraftsFolder;
    m_filter = folder == InboxFolder ? QStringLiteral("ImageIndex=1")
             : folder == SentFolder  ? QStringLiteral(" ImageIndex=2")
                                     : QString();
    {
        // The letter is shown once, after the list is filled.
        QSignalBlocker block(gridPost);
        applyFilter();
    }
    selectLetter();
}

// Reads the contact's letters for the period in the edits, whatever the folder: received and sent
// are separated afterwards by the proxy.
void ContactMailTab::openLetters()
{
    db::Query q(mailTabCn(), cardmail::lettersStatement());
    q.bind(QStringLiteral("id_user"), currentUserId).bind(QStringLiteral("id_contacts"), m_contact);
    q.bind(QStringLiteral("DateBegin"), QDateTime(jvDeBegin->date(), QTime(0, 0)));
    // The end day is included whole.
    q.bind(QStringLiteral("DateEnd"), QDateTime(jvDeEnd->date().addDays(1), QTime(0, 0)));
    q.open();
    m_model->setResult(q.result());
}

// Drafts are read without the period, so the dates do not limit them. The parameter name is
// spelled as draftsStatement() has it and must match it.
void ContactMailTab::openDrafts()
{
    db::Query q(mailTabCn(), cardmail::draftsStatement());
    q.bind(QStringLiteral("id_contatcs"), m_contact).bind(QStringLiteral("id_user"), currentUserId);
    q.open();
    m_model->setResult(q.result());
}

// Runs the statement again and lays out the grid. It does not show a letter: callers that block
// the grid's signals follow it with selectLetter, and reopen finds the former row again.
void ContactMailTab::applyFilter()
{
    {
        // The new letters and the folder's filter reach the grid as one
        // change: it lays its rows out once.
        gridPost->gridModel()->beginUpdate();
        // The guard ends the update even when a statement throws; otherwise the grid would be left
        // in its update state.
        const auto laidOut = qScopeGuard([this] { gridPost->gridModel()->endUpdate(); });
        if (m_drafts)
            openDrafts();
        else
            openLetters();
        // The folder's kind: only the two kinds have a filter; drafts never.
        int kind = 0;
        // Searched with contains, so the leading blank in the filter text for sent letters makes
        // no difference.
        if (!m_drafts && m_filter.contains(QLatin1String("ImageIndex=1")))
            kind = 1;
        else if (!m_drafts && m_filter.contains(QLatin1String("ImageIndex=2")))
            kind = 2;
        mailTabProxy(m_proxy)->setKind(kind);
    }
    // The columns the user sees, in their order. Others, such as guid, id_post_pop3, Body and
    // BitRead, are hidden in the grid but still read through rowValue.
    static const QStringList shown{QStringLiteral("ImageIndex"), QStringLiteral("ResAt"), QStringLiteral("From"),
                                   QStringLiteral("To"), QStringLiteral("Subject"), QStringLiteral("FromDateCreate"),
                                   QStringLiteral("Size")};
    // Repeated after each load, because the letters and the drafts can bring different columns.
    for (int c = 0; c < m_proxy->columnCount(); ++c)
        gridPost->setColumnVisible(c, shown.contains(gridPost->columnName(c), Qt::CaseInsensitive));
    if (!m_columnsArranged && m_proxy->columnCount() > 0) {
        // The columns in their order once; the user may move them after.
        m_columnsArranged = true;
        // Moving to positions 0, 1, 2 and so on in rising order keeps the columns already placed
        // where they are. A name missing from the result is skipped.
        for (int i = 0; i < shown.size(); ++i)
            if (const int c = gridPost->columnByName(shown.at(i)); c >= 0)
                gridPost->moveColumn(c, i);
        for (const char* narrow : {"ImageIndex", "ResAt"})
            gridPost->setColumnWidth(gridPost->columnByName(QLatin1String(narrow)), 40);
    }
    // Gives a filled list a current row when the grid has none, so that selectLetter has a letter
    // to show.
    if (rowCount() > 0 && gridPost->currentSourceRow() < 0)
        gridPost->setCurrentSourceRow(0);
}

// Keeps the begin date and reads the list for the new period. The grid is silenced meanwhile, so
// the letter is shown once, by the last call.
void ContactMailTab::bbPostAppleClick()
{
    saveRegPost();
    {
        QSignalBlocker block(gridPost);
        applyFilter();
    }
    selectLetter();
}

// Counts the rows left after filtering, not those of the whole result.
int ContactMailTab::rowCount() const
{
    return m_proxy->rowCount();
}

// What the grid calls a source row is a row of m_proxy, whereas rowValue expects one of m_model.
// If the filter leaves model rows 1 and 4, grid row 1 becomes 4 here. Returns -1 without a current
// row.
int ContactMailTab::currentRow() const
{
    const int row = gridPost->currentSourceRow();
    return row < 0 ? -1 : m_proxy->mapToSource(m_proxy->index(row, 0)).row();
}

// Rows of m_model, like currentRow. With nothing selected the current row stands in, so the list
// is empty only when there is neither.
QList<int> ContactMailTab::selectedRows() const
{
    QList<int> rows;
    for (int r : gridPost->selectedSourceRows())
        rows << m_proxy->mapToSource(m_proxy->index(r, 0)).row();
    if (rows.isEmpty() && currentRow() >= 0)
        rows << currentRow();
    return rows;
}

// Takes a row of m_model. A negative row gives an invalid value, which reads as an empty string or
// 0, so callers can pass currentRow() unchecked.
QVariant ContactMailTab::rowValue(int row, const char* column) const
{
    return row < 0 ? QVariant() : m_model->value(row, QLatin1String(column));
}

QString ContactMailTab::currentGuid() const
{
    return rowValue(currentRow(), "guid").toString();
}

// Looks only through the rows the filter lets pass and stops at the first match. The grid wants
// the proxy's row number, so r is passed on unmapped.
void ContactMailTab::locateGuid(const QString& guid)
{
    for (int r = 0; r < m_proxy->rowCount(); ++r)
        if (m_model->value(m_proxy->mapToSource(m_proxy->index(r, 0)).row(), QStringLiteral("guid")).toString() == guid) {
            gridPost->setCurrentSourceRow(r);
            return;
        }
}

// The guid is taken first because applyFilter replaces the result and with it the row numbers. A
// letter that has left the list keeps the grid on the row it chose itself.
void ContactMailTab::reopen()
{
    const QString guid = currentGuid();
    applyFilter();
    locateGuid(guid);
}

void ContactMailTab::selectLetter()
{
    mailFileMissing = false;
    // Letters outside the store have 0 here, so no file is expected for them and the flag stays
    // false.
    const qint64 pop3 = rowValue(currentRow(), "id_post_pop3").toLongLong();
    if (pop3 > 0 && !QFileInfo::exists(mail::letterFilePath(storeFolder(), pop3)))
        mailFileMissing = true;
    showExplorer();
}

void ContactMailTab::gridPostClick()
{
    selectLetter();
}

// Gives the HTML to display for a row of m_model, falling back to the stored body when no prepared
// version comes back.
QString ContactMailTab::preparedBody(int row) const
{
    QString body = rowValue(row, "Body").toString();
    QString html;
    // A cid picture that cannot be extracted only stays unshown.
    runCommand([&] { html = mail::prepareLetterHtml(body, rowValue(row, "guid").toString()); });
    // Null means that nothing was prepared; an empty but non-null result is kept. Text without a
    // closing html tag, in upper or lower case, gets its line breaks as markup: "a\nb" becomes
    // "a<div>b".
    if (html.isNull()) {
        html = body;
        if (!html.toUpper().contains(QLatin1String("</HTML>")))
            html.replace(QLatin1Char('\n'), QLatin1String("<div>"));
    }
    return html;
}

void ContactMailTab::showExplorer()
{
    if (currentRow() < 0) {
        reText->clear();
        return;
    }
    // Drafts are not in the store, and a missing file cannot be parsed, so in both cases the body
    // is shown as the list has it.
    if (!m_drafts && !mailFileMissing)
        reloadBody();
    // The current row is asked for again, because reloadBody may have read the list anew.
    reText->setHtml(preparedBody(currentRow()));
}

// Parses the store file only when the body is null, which is how clearStoredBody leaves it. An
// empty body that is not null counts as present. Afterwards the list is reread so that the model
// holds the new text.
void ContactMailTab::reloadBody()
{
    const int row = currentRow();
    if (row < 0 || !rowValue(row, "Body").isNull())
        return;
    const QString guid = currentGuid();
    db::Query q(mailTabCn(), QStringLiteral("select id, CharSet from POST_POP3 where guid=:@Guid order by id"));
    q.bind(QStringLiteral("Guid"), guid).open();
    if (q.isEmpty())
        return;   // a filed letter has no store file to read again
    mail::reparseStoredLetter(mailTabCn(), storeFolder(), q.fieldByName(QStringLiteral("id")).toLongLong(),
                              q.fieldByName(QStringLiteral("CharSet")).toString());
    // Without the block, the row change during reopen would start selectLetter again from within
    // showExplorer.
    QSignalBlocker block(gridPost);
    reopen();
}

// The same rule as the bold font in the list: a sent letter has no read state to change.
bool ContactMailTab::readMarkable(int row) const
{
    return rowValue(row, "ImageIndex").toInt() != 2;
}

// Opens a draft for editing and another letter in a window of its own, marking it as read.
void ContactMailTab::gridPostDblClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    if (m_drafts) {
        tbNewLetterClick();
        return;
    }
    reloadBody();
    // Taken anew, since reloadBody may have replaced the result and the earlier number could then
    // point at another letter.
    const int current = currentRow();
    // Created without a parent and deleted on closing, so the window does not depend on the tab
    // and several can be open.
    auto* viewer = new LetterViewerDialog;
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->frameVisible(rowValue(current, "ResAt").toInt() != 0);
    const qint64 pop3 = rowValue(current, "id_post_pop3").toLongLong();
    // Attachments have their own runCommand, apart from showing the text below.
    if (pop3 > 0)
        runCommand([&] { viewer->loadAttachments(pop3); });
    const QString html = preparedBody(current);
    viewer->sourceHtml = html;
    viewer->setLetterHtml(html);
    if (rowValue(current, "BitRead").toInt() == 0)
        runCommand([&] {
            cardmail::markAsRead(mailTabCn(), currentUserId, {currentGuid()}, true);
            // Changes the mark in the loaded list as well, so the row loses its bold font without
            // the statement running again. It comes after the database call, so a failed write
            // leaves the list unchanged.
            m_model->setValue(current, m_model->columnIndex(QStringLiteral("BitRead")), 1);
        });
    viewer->setModal(false);
    viewer->show();
}

// Marks all selected letters, or the current one if none is selected. The guids are collected
// before reopen, which makes the row numbers invalid.
void ContactMailTab::markAsRead(bool read)
{
    if (rowCount() == 0)
        return;
    QStringList guids;
    for (int r : selectedRows())
        guids << rowValue(r, "guid").toString();
    cardmail::markAsRead(mailTabCn(), currentUserId, guids, read);
    reopen();
}

void ContactMailTab::pmGridPostPopup()
{
    // Both start hidden, so the early returns below leave a menu without read marks for drafts and
    // for an empty list.
    pmReverseRead->setVisible(false);
    pmUnreverseRead->setVisible(false);
    // The letter commands wait for a letter.
    const bool letter = currentRow() >= 0;
    for (QAction* a : {mmGridPostCopy, pReload, pop3HeaderAction, pmDeleteUn})
        a->setEnabled(letter);
    // Only a received POP3 letter has a number in the database.
    pmNumber->setEnabled(!m_drafts && currentRow() >= 0 && rowValue(currentRow(), "id_post_pop3").toLongLong() != 0);
    if (m_drafts || rowCount() == 0)
        return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    bool anyUnread = false;
    bool anyRead = false;
    // One unread letter is enough to offer marking as read, and one read letter to offer the
    // opposite. A mixed selection shows both commands, a selection of sent letters neither.
    for (int r : rows) {
        if (!readMarkable(r))
            continue;
        (rowValue(r, "BitRead").toInt() == 0 ? anyUnread : anyRead) = true;
    }
    pmReverseRead->setVisible(anyUnread);
    pmUnreverseRead->setVisible(anyRead);
    const bool one = rows.size() == 1;
    pmDeleteUn->setText(one ? QStringLiteral("Удалить сообщение") : QStringLiteral("Удалить сообщения"));
    pmReverseRead->setText(one ? QStringLiteral("Пометить как прочтённое") : QStringLiteral("Пометить как прочтённые"));
    pmUnreverseRead->setText(one ? QStringLiteral("Пометить как непрочтённое")
                                 : QStringLiteral("Пометить как непрочтённые"));
}

// Forces the current letter to be parsed again from its store file. Drafts are left out because
// they have none.
void ContactMailTab::pReloadClick()
{
    if (m_drafts || currentRow() < 0)
        return;
    const QString guid = currentGuid();
    // The order matters: the body is cleared in the database, reopen brings the null body into the
    // model, and selectLetter then reaches reloadBody, which parses the file. Without reopen the
    // old text would still be in the model and reloadBody would return at once. A letter outside
    // the store gives -1 and skips this.
    if (cardmail::clearStoredBody(mailTabCn(), guid) > 0) {
        reopen();
        locateGuid(guid);
        selectLetter();
    }
    shared::showMessage(QStringLiteral("Обновление завершено."));
}
