// The contacts-tasks window: building, the columns, the scheme tree and the
// contacts list.
#include "tasks/workflow/ContactTasksWindow.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskMain.h"
#include "tasks/ReminderDialog.h"
#include "tasks/workflow/WorkflowRecords.h"
#include "tasks/workflow/ContactWorkJournalDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Registry key under which the window size and the grid layout are kept. The constructor,
// applyColumns() and closeEvent() must agree on it, or stored settings are no longer found.
const QString kMyTaskKey = QStringLiteral("frmMyTask");

// Shared by the window and by callers of workflow::myTaskStrings(). It holds empty texts until
// loadMyTaskStrings() has run.
workflow::ContactTasksStrings g_myTaskStrings;

// Pairs each field of the shared structure with its Russian and English text and has
// applyNamedStrings() fill it. It runs for each new window and on each call of myTaskStrings(), so
// it must stay cheap and repeatable.
void loadMyTaskStrings()
{
    workflow::ContactTasksStrings& s = g_myTaskStrings;
    const NamedString strings[] = {
        {&s.strdateN, "Дата начала", "Begin date"},
        {&s.strdEnd, "Дата окончания", "Due date"},
        {&s.strsA, "Вопрос", "Question"},
        {&s.strsA1, " в эту задачу?", " to this task?"},
        {&s.strsA2, "Вы уверены, что желаете перенести контакт ", "Do you really want to move the contact "},
        {&s.strsAd, "Вы уверены, что желаете соотнести контакт с этой задачей?", "Link the contact to this task?"},
        {&s.strsAd2, "Вы уверены, что желаете соотнести выделенные контакты с этой задачей?",
         "Link the selected contacts to this task?"},
        {&s.strsAot, "Отстранение", "Removal"},
        {&s.strsAot1, "Вы уверены, что желаете отстранить контакт от участия в этой схеме?",
         "Take the contact out of the scheme?"},
        {&s.strsDE, "дата окончания", "due date"},
        {&s.strsEnd, "Дата окончания", "Due date"},
        {&s.strsEnd1, "дата окончания", "due date"},
        {&s.strsErr1, "Нет контакта с которым можно соотнести задачу.", "There is no contact to link."},
        {&s.strsErr2, "Выбранная ветка не является задачей.", "The chosen node is not a task."},
        {&s.strsErr3, "Данный контакт уже соотнесен с задачей.", "The contact is already linked to a task."},
        {&s.strsErr4, "Не выбран контакт, для которого создается задача.", "No contact is chosen."},
        {&s.strsErr5, "Не выбран контакт, для которого создается задача.", "No contact is chosen."},
        {&s.strsErr6, "Вы уже редактируете напоминание.", "You are already editing a reminder."},
        {&s.strsErr7, "Не могу передать далее.", "Cannot move further."},
        {&s.strsVz, "Возврат", "Return"},
        {&s.strsVz1, "Вы уверены, что желаете вернуть контакт к участию в этой схеме?", "Return the contact to the scheme?"},
        {&s.strsZ, "смена задачи", "change of task"},
        {&s.strrsUser, "Пользователь", "User"},
        {&s.strrsAtt, "Предупреждение!", "Warning!"},
        {&s.strsTaskPr, "задача соотнесена", "task linked"},
        {&s.strrsTaskForUser, "Задача в работе у пользователя", "The task is in the work of the user"},
    };
    applyNamedStrings(strings);
}

// A stored size, written with its default when missing.
int myTaskStoredSize(Registry& reg, const QString& name, int fallback)
{
    if (!reg.valueExists(name))
        reg.writeString(name, QString::number(fallback));
    // Text that isn't a number, zero and negative values fall back without being overwritten in
    // the registry: with fallback 400, "abc" and "0" give 400, while "900" gives 900.
    bool ok = false;
    const int v = reg.readString(name).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

} // namespace

namespace workflow {
// Returns a reference to the shared structure, not a snapshot; a reference kept by a caller sees
// the texts of a later reload.
const ContactTasksStrings& myTaskStrings()
{
    loadMyTaskStrings();
    return g_myTaskStrings;
}
} // namespace workflow

// Loads the strings, builds the widgets and restores the size, but reads neither users nor tree
// nor contacts: that waits for prepareOnShow(). The strings have to be loaded here because
// buildColumns() reads the shared structure directly.
ContactTasksWindow::ContactTasksWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmMyTask"));
    setWindowTitle(QStringLiteral("Контакты-задачи"));
    setAttribute(Qt::WA_DeleteOnClose);
    loadMyTaskStrings();
    buildWindow();

    db::Connection& conn = session::connection();
    // Runs before the first show, and so before openTree() reads the scheme's tables for the first
    // time.
    workflow::seedScheme(conn, currentUserId);

    setMinimumSize(815, 300);
    Registry reg(kMyTaskKey);
    // Qt keeps resize() within the minimum set above, so the default width of 400 comes out as
    // 815, while the default height of 500 stays.
    resize(myTaskStoredSize(reg, QStringLiteral("WidthForm"), 400), myTaskStoredSize(reg, QStringLiteral("HeightForm"), 500));

    // Hiding the box doesn't switch it off: it is still filled and set to the current user on
    // show, and responsibleShown() goes on reading it.
    const bool chooser = workflow::mayChooseResponsible(conn, currentUserId);
    lbOt->setVisible(chooser);
    dbLookupComboBox->setVisible(chooser);

    // Lets other code ask which contacts are chosen here. False means this window doesn't answer,
    // being absent, or inactive and not opening a reminder; true may still come with an empty
    // list. The selection goes first and the current row is the substitute. The window is looked
    // up at call time, so no pointer to it is captured.
    myTaskSelection = [](QList<int>& contacts) {
        ContactTasksWindow* w = instance();
        if (!w || !(w->m_openingReminder || w->isActiveWindow()))
            return false;
        for (qint64 c : w->selectedContacts())
            contacts << int(c);
        if (contacts.isEmpty() && w->currentContact() > 0)
            contacts << int(w->currentContact());
        return true;
    };
}

// The viewports are still alive here, as ~QWidget deletes the children later. Removing the filters
// first keeps their last events away from a window that is already half destroyed. The selection
// hook is cleared only if this window is still the registered instance, so a newer window keeps
// its own.
ContactTasksWindow::~ContactTasksWindow()
{
    m_treePort->removeEventFilter(this);
    m_gridPort->removeEventFilter(this);
    m_treePort = m_gridPort = nullptr;
    if (instance() == this)
        myTaskSelection = nullptr;
}

// Creates the widgets, menu and timer and connects them, without reading the database. The tree is
// on the left, the contacts grid on the right, the filter controls below. Members are assigned as
// the widgets appear, so the connections come last, when every pointer they use is set.
void ContactTasksWindow::buildWindow()
{
    // Turns a member function into a slot that goes through runCommand(), so that buttons, menu
    // entries and edits share one way of running handlers.
    auto guard = [this](void (ContactTasksWindow::*handler)()) {
        return [this, handler] { runCommand([this, handler] { (this->*handler)(); }); };
    };
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    auto* topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("TopToolBar"));
    topBar->setLayout(top);
    top->setContentsMargins(0, 0, 0, 0);
    tbPlus = taskforms::toolButton(topBar, top, "tbPlus", QStringLiteral("Текущие задачи"),
                                   QStyle::SP_FileDialogListView);
    tbNewEasyTask = taskforms::toolButton(topBar, top, "tbNewEasyTask", QStringLiteral("Создать напоминание"),
                                          QStyle::SP_FileIcon);
    tbListTask = taskforms::toolButton(topBar, top, "tbListTask", QStringLiteral("Журнал напоминаний"),
                                       QStyle::SP_FileDialogDetailedView);
    tbRefresh = taskforms::toolButton(topBar, top, "tbRefresh", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
    tbTop = taskforms::toolButton(topBar, top, "tbTop", QString(), QStyle::SP_ArrowUp);
    tbBottom = taskforms::toolButton(topBar, top, "tbBottom", QString(), QStyle::SP_ArrowDown);
    top->addStretch(1);
    lay->addWidget(topBar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(split);
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    auto* treeBar = new QHBoxLayout;
    tbCreate = taskforms::toolButton(left, treeBar, "tbCreate", QStringLiteral("Обновить дерево"),
                                     QStyle::SP_BrowserReload);
    tbCollapse = taskforms::toolButton(left, treeBar, "tbCollapse", QStringLiteral("Свернуть все"), QStyle::SP_ArrowUp);
    tbExpand = taskforms::toolButton(left, treeBar, "tbExpand", QStringLiteral("Раскрыть все"), QStyle::SP_ArrowDown);
    treeBar->addStretch(1);
    leftLay->addLayout(treeBar);
    structureTree = new QTreeWidget(left);
    structureTree->setObjectName(QStringLiteral("dxDBTreeList"));
    structureTree->setHeaderLabels({QStringLiteral("Задачи")});
    // Drop events of an item view arrive at its viewport, so that widget has to accept drops as
    // well as the tree.
    structureTree->setAcceptDrops(true);
    structureTree->viewport()->setAcceptDrops(true);
    leftLay->addWidget(structureTree, 1);

    auto* right = new QWidget(split);
    auto* rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    auto* listBar = new QHBoxLayout;
    tbCart = taskforms::toolButton(right, listBar, "tbCart", QStringLiteral("Переход к карточке"),
                                   QStyle::SP_FileLinkIcon);
    backButton = taskforms::toolButton(right, listBar, "ToolButton1", QStringLiteral("Назад"), QStyle::SP_ArrowBack);
    forwardButton = taskforms::toolButton(right, listBar, "ToolButton2", QStringLiteral("Вперед"),
                                        QStyle::SP_ArrowForward);
    changeResponsibleButton = taskforms::toolButton(right, listBar, "ToolButton3", QStringLiteral("Изменить ответственного"),
                                        QStyle::SP_DirHomeIcon);
    linkContactButton = taskforms::toolButton(right, listBar, "ToolButton7", QStringLiteral("Соотнести контакт с задачей"),
                                        QStyle::SP_DialogApplyButton);
    tbDateBegin = taskforms::toolButton(right, listBar, "tbDateBegin", QStringLiteral("Дата начала задания"),
                                        QStyle::SP_MediaSeekBackward);
    tbDateEnd = taskforms::toolButton(right, listBar, "tbDateEnd", QStringLiteral("Дата окончания задания"),
                                      QStyle::SP_MediaSeekForward);
    tbJournale = taskforms::toolButton(right, listBar, "tbJournale", QStringLiteral("Журнал контакта"),
                                       QStyle::SP_FileDialogInfoView);
    listBar->addSpacing(12);
    listBar->addWidget(new QLabel(QStringLiteral("Цвета:"), right));
    // These labels are only the legend; the cells themselves are painted in drawCell(), so a
    // change of colour has to be made in both places.
    auto* green = new QLabel(QStringLiteral("не сопоставленные"), right);
    green->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; background: rgb(0, 170, 0); }"));
    listBar->addWidget(green);
    auto* yellow = new QLabel(QStringLiteral("просроченные"), right);
    yellow->setStyleSheet(QStringLiteral("QLabel { background: rgb(255, 239, 149); }"));
    listBar->addWidget(yellow);
    listBar->addStretch(1);
    rightLay->addLayout(listBar);
    gridForContacts = new GridView(right);
    gridForContacts->setObjectName(QStringLiteral("gridForContacts"));
    // With editing off, a double click is free for the date handlers connected below. Extended
    // selection lets commands work on several contacts at once.
    gridForContacts->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridForContacts->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    qryContacts = new TaskGridModel(this);
    // The stage's begin and due are days: one form, the date alone.
    qryContacts->setDateColumn(QStringLiteral("date_begin"));
    qryContacts->setDateColumn(QStringLiteral("date_end"));
    gridForContacts->setModel(qryContacts);
    gridForContacts->setCellStyleHook([this](GridView::CellStyle& cell) { drawCell(cell); });
    rightLay->addWidget(gridForContacts, 1);
    // Mouse and drag events go to the viewports rather than to the views, so the filters are
    // installed there. The pointers are kept for the destructor to remove them.
    m_treePort = structureTree->viewport();
    m_gridPort = gridForContacts->view()->viewport();
    m_treePort->installEventFilter(this);
    m_gridPort->installEventFilter(this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    lay->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    cbListN = new QCheckBox(QStringLiteral("Показать неучаствующих"), this);
    cbListN->setObjectName(QStringLiteral("cbListN"));
    bottom->addWidget(cbListN);
    lbOt = new QLabel(QStringLiteral("Ответственный"), this);
    lbOt->setObjectName(QStringLiteral("lbOt"));
    bottom->addWidget(lbOt);
    dbLookupComboBox = new QComboBox(this);
    dbLookupComboBox->setObjectName(QStringLiteral("DBLookupComboBox"));
    bottom->addWidget(dbLookupComboBox);
    bottom->addWidget(new QLabel(QStringLiteral("Контакт №"), this));
    edNumber = new QLineEdit(this);
    edNumber->setObjectName(QStringLiteral("edNumber"));
    bottom->addWidget(edNumber);
    bottom->addStretch(1);
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bottom->addWidget(bbNone);
    lay->addLayout(bottom);

    pmMyTask = new QMenu(this);
    pmMyTask->setObjectName(QStringLiteral("pmMyTask"));
    auto item = [this](const char* name, const QString& text) {
        QAction* a = pmMyTask->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    ppNewEasyTask = item("ppNewEasyTask", QStringLiteral("Простая задача (напоминание)"));
    remindersListAction = item("N1", QStringLiteral("Список простых задач (напоминаний)"));
    ppMMDeleteK = item("ppMMDeleteK", QStringLiteral("Отменить прохождение контакта по схеме"));
    mmInsKont = item("mmInsKont", QStringLiteral("Вернуть контакт к участию в схеме"));
    // This action and ppMMDeleteK are counterparts: cbListNClick() shows one and hides the other,
    // starting from an unticked box.
    mmInsKont->setVisible(false);

    tmTable = new QTimer(this);
    tmTable->setObjectName(QStringLiteral("tmTable"));
    // 180000 ms is three minutes. The timer runs only between prepareOnShow() and closeEvent().
    tmTable->setInterval(180000);

    connect(tbPlus, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbPlusClick));
    connect(tbNewEasyTask, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbNewEasyTaskClick));
    onTriggered(ppNewEasyTask, this, guard(&ContactTasksWindow::tbNewEasyTaskClick));
    connect(tbListTask, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbListTaskClick));
    connect(tbTop, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbTopClick));
    connect(tbBottom, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbBottomClick));
    onTriggered(remindersListAction, this, guard(&ContactTasksWindow::tbListTaskClick));
    connect(tbRefresh, &QToolButton::clicked, this, guard(&ContactTasksWindow::reloadKeepingPosition));
    // The timer's refresh: a failed one keeps the list as it was and the next tick reads it again.
    connect(tmTable, &QTimer::timeout, this, [this] { logOnly(lcTasks(), [this] { reloadKeepingPosition(); }); });
    connect(tbCreate, &QToolButton::clicked, this, guard(&ContactTasksWindow::openTree));
    connect(tbCollapse, &QToolButton::clicked, structureTree, &QTreeWidget::collapseAll);
    connect(tbExpand, &QToolButton::clicked, structureTree, &QTreeWidget::expandAll);
    // m_treeLoading mutes this handler while the tree is rebuilt or focused by code; otherwise
    // each such change would query the contacts again.
    connect(structureTree, &QTreeWidget::currentItemChanged, this, [this] {
        if (!m_treeLoading)
            runCommand([this] { reloadForTree(); });
    });
    // A node without children keeps the icon it was given, so stages are left alone and only
    // states with stages switch between open and closed folders.
    auto folderIcon = [this](QTreeWidgetItem* node, bool open) {
        if (node->childCount() > 0)
            node->setIcon(0, style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
    };
    connect(structureTree, &QTreeWidget::itemExpanded, this, [folderIcon](QTreeWidgetItem* n) { folderIcon(n, true); });
    connect(structureTree, &QTreeWidget::itemCollapsed, this, [folderIcon](QTreeWidgetItem* n) { folderIcon(n, false); });
    // activated() is emitted for a choice by the user, not for setCurrentIndex(), so fillUsers()
    // and chooseResponsible() cause no reload. With an empty tree nothing is read.
    connect(dbLookupComboBox, qOverload<int>(&QComboBox::activated), this, [this] {
        if (structureTree->topLevelItemCount() > 0)
            runCommand([this] { reloadForTree(); });
    });
    connect(cbListN, &QCheckBox::toggled, this, guard(&ContactTasksWindow::cbListNClick));
    connect(edNumber, &QLineEdit::returnPressed, this, guard(&ContactTasksWindow::findContact));
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    connect(tbCart, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbCartClick));
    connect(tbJournale, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbJournaleClick));
    connect(backButton, &QToolButton::clicked, this, guard(&ContactTasksWindow::stepBack));
    connect(forwardButton, &QToolButton::clicked, this, guard(&ContactTasksWindow::stepForward));
    connect(changeResponsibleButton, &QToolButton::clicked, this, guard(&ContactTasksWindow::changeResponsibleClicked));
    connect(linkContactButton, &QToolButton::clicked, this, guard(&ContactTasksWindow::linkContactClicked));
    connect(tbDateBegin, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbDateBeginClick));
    connect(tbDateEnd, &QToolButton::clicked, this, guard(&ContactTasksWindow::tbDateEndClick));
    onTriggered(ppMMDeleteK, this, guard(&ContactTasksWindow::ppMMDeleteKClick));
    onTriggered(mmInsKont, this, guard(&ContactTasksWindow::mmInsKontClick));
    // Only the two date columns react. Without a focused column the name stays empty and matches
    // neither.
    connect(gridForContacts->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        const int col = gridForContacts->focusedColumn();
        const QString field = col >= 0 ? gridForContacts->columnName(col) : QString();
        if (field.compare(QLatin1String("date_begin"), Qt::CaseInsensitive) == 0)
            runCommand([this] { tbDateBeginClick(); });
        else if (field.compare(QLatin1String("date_end"), Qt::CaseInsensitive) == 0)
            runCommand([this] { tbDateEndClick(); });
    });
}

void ContactTasksWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous shows come from the window system, for instance when a minimized window is
    // restored. Skipping them keeps the tree's focus and the list from being reset each time.
    if (!e->spontaneous())
        prepareOnShow();
}

// The order matters. openTree() ends with a reload that may lay out the grid, so m_columns must
// exist before it, and chooseResponsible() can only find the user once fillUsers() has filled the
// box. The timer starts last, when there is something to refresh.
void ContactTasksWindow::prepareOnShow()
{
    buildColumns();
    fillUsers();
    openTree();
    computeFinalStage();
    chooseResponsible(currentUserId);
    structureTree->setFocus();
    ppMMDeleteK->setVisible(true);
    mmInsKont->setVisible(false);
    const bool admin = workflow::isAdministrator(session::connection(), currentUserId);
    tbTop->setVisible(admin);
    tbBottom->setVisible(admin);
    tmTable->start();
}

// Stops the timer first, so no tick refreshes a closed window, then saves size and layout while
// the widgets still exist; WA_DeleteOnClose destroys them after the close.
void ContactTasksWindow::closeEvent(QCloseEvent* e)
{
    tmTable->stop();
    taskforms::saveSizeAndLayout(kMyTaskKey, this, gridForContacts, qryContacts);
    QWidget::closeEvent(e);
}

// ---------------------------------------------------------------- columns

void ContactTasksWindow::buildColumns()
{
    const workflow::ContactTasksStrings& s = g_myTaskStrings;
    // The order of this list is the order on screen: the two dates, then the user's contact
    // columns, then the hidden helpers. applyColumns() later matches the entries to the result by
    // field name.
    m_columns.clear();
    m_columns << Column{QStringLiteral("date_begin"), s.strdateN, 80, true}
              << Column{QStringLiteral("date_end"), s.strdEnd, 100, true};
    // Set when the main grid supplies at least one user column, not merely when the grid exists;
    // otherwise the columns are read from the database.
    bool fromMain = false;
    if (mainWindow() && mainWindow()->contactsGridModel() && mainWindow()->contactsGridModel()->columnCount() > 0) {
        GridView* g = mainWindow()->contactsGrid();
        // Walks the main grid in its displayed order, so columns the user has moved there keep
        // that order here, along with their captions and widths.
        for (int col : g->columnsInOrder()) {
            const QString name = g->columnName(col);
            if (!mainWindow()->contactsGridModel()->isUserColumn(name))
                continue;
            fromMain = true;
            // UserColor is carried along as data for the rows but stays hidden, just as in the
            // fallback below.
            m_columns << Column{name, g->columnCaption(col), g->columnWidth(col),
                                name.compare(QLatin1String("UserColor"), Qt::CaseInsensitive) != 0};
        }
    }
    if (!fromMain) {
        // No contacts grid shown yet: the user's grid columns as the grid
        // would have them.
        db::Query q(session::connection(), QStringLiteral(
            "select g.fld, g.caption, g.w, g.last, coalesce((select max(f.Guide) from Field_Name f "
            "where lower(trim(f.Field)) = lower(g.fld)), 0) as guide from UserGridColumns(:@id_user) g order by g.i, g.last"));
        for (q.bind(QStringLiteral("id_user"), currentUserId).open(); !q.eof(); q.next()) {
            const QString fld = q.fieldByName(QStringLiteral("fld")).toString();
            // A guide field gets a "#" before its name unless it is marked last: City with last 0
            // and guide 1 becomes "#City", with last 1 it stays "City". The name has to match the
            // result's column, or applyColumns() skips the entry.
            const bool guide = q.fieldByName(QStringLiteral("last")).toInt() == 0
                               && q.fieldByName(QStringLiteral("guide")).toInt() == 1;
            m_columns << Column{guide ? QStringLiteral("#") + fld : fld, q.fieldByName(QStringLiteral("caption")).toString(),
                                q.fieldByName(QStringLiteral("w")).toInt(), true};
        }
        m_columns << Column{QStringLiteral("UserColor"), QStringLiteral("UserColor"), 10, false};
    }
    // Hidden, but listed so that it has a place in the layout; currentStageOfRow() reads the stage
    // from it.
    m_columns << Column{QStringLiteral("id_TaskCondition"), QStringLiteral("id_TaskCondition"), 10, false};
    for (const Column& c : m_columns)
        qryContacts->setCaption(c.field, c.caption);
}

void ContactTasksWindow::applyColumns()
{
    // Runs after each new result. Column positions can differ between results, so the three
    // indices are looked up again; a negative one means the column is absent, and the accessors
    // check for that.
    const int count = qryContacts->columnCount();
    m_colStage = qryContacts->columnIndex(QStringLiteral("id_TaskCondition"));
    m_colEnd = qryContacts->columnIndex(QStringLiteral("date_end"));
    m_colContact = qryContacts->columnIndex(QStringLiteral("id_contacts"));
    if (count == 0)
        return;
    QList<int> order;
    QList<bool> known(count, false);
    for (const Column& c : m_columns) {
        const int col = qryContacts->columnIndex(c.field);
        // Skips entries the result doesn't have and repeated fields, so the first entry for a
        // column decides its place, width and visibility.
        if (col < 0 || known[col])
            continue;
        known[col] = true;
        order << col;
        gridForContacts->setColumnVisible(col, c.visible);
        if (c.width > 0)
            gridForContacts->setColumnWidth(col, c.width);
    }
    // Columns of the result that nobody listed go to the end, hidden. With them order holds each
    // column exactly once, which the moves below rely on.
    for (int col = 0; col < count; ++col)
        if (!known[col]) {
            order << col;
            gridForContacts->setColumnVisible(col, false);
        }
    // Places columns from left to right, so a later move takes its column from the right of the
    // settled ones and doesn't disturb them. For order 2, 0, 1 the first move turns 0 1 2 into 2 0
    // 1, and the other two change nothing.
    for (int i = 0; i < order.size(); ++i)
        gridForContacts->moveColumn(order[i], i);
    // The stored layout is applied once, when columns exist for it to act on. After that
    // captureColumns() carries the user's changes from one result to the next.
    taskforms::restoreLayoutOnce(gridForContacts, kMyTaskKey, m_layoutRestored);
}

void ContactTasksWindow::captureColumns()
{
    // Before the stored layout is restored, the grid shows nothing the user has arranged, so there
    // is nothing to save; without columns there is nothing to read.
    if (qryContacts->columnCount() == 0 || !m_layoutRestored)
        return;
    QList<QPair<int, Column>> placed;
    QList<Column> missing;
    for (Column c : m_columns) {
        const int col = qryContacts->columnIndex(c.field);
        if (col < 0) {
            // A column absent from the current result keeps its old settings and moves to the end,
            // ready for a result that has it again.
            missing << c;
            continue;
        }
        c.width = gridForContacts->columnWidth(col);
        c.visible = gridForContacts->isColumnVisible(col);
        // The position on screen is the sort key. If the user drags date_end before date_begin,
        // they get 0 and 1, and the rebuilt list starts with date_end, so the next applyColumns()
        // keeps that order.
        placed << qMakePair(gridForContacts->header()->visualIndex(col), c);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_columns.clear();
    for (const auto& p : placed)
        m_columns << p.second;
    m_columns << missing;
}

// ---------------------------------------------------------------- the list

int ContactTasksWindow::listRowCount() const
{
    return m_listOpen ? qryContacts->rowCount() : 0;
}

int ContactTasksWindow::responsibleShown() const
{
    // With nothing selected, the current user stands in. ChangeResponsibleDialog compares its
    // choice with this value.
    const QVariant v = dbLookupComboBox->currentData();
    return v.isValid() ? v.toInt() : currentUserId;
}

void ContactTasksWindow::chooseResponsible(int userId)
{
    // Doesn't reload the list; the caller has to do that if it is wanted. A user who isn't in the
    // box clears the choice, and responsibleShown() then gives the current user.
    dbLookupComboBox->setCurrentIndex(dbLookupComboBox->findData(userId));
}

void ContactTasksWindow::fillUsers()
{
    dbLookupComboBox->clear();
    db::Query q(session::connection(),
                QStringLiteral("select id_user, name from tUser where coalesce(\"delete\", 0)=0 order by name"));
    for (q.open(); !q.eof(); q.next())
        dbLookupComboBox->addItem(q.fieldByName(QStringLiteral("name")).toString(),
                                  q.fieldByName(QStringLiteral("id_user")).toInt());
    // The popup shows between 1 and 25 rows: an empty list gives 1, 12 users give 12, 40 give 25.
    dbLookupComboBox->setMaxVisibleItems(qBound(1, dbLookupComboBox->count(), 25));
}

QList<qint64> ContactTasksWindow::selectedContacts() const
{
    QList<qint64> out;
    // A closed list or a result without id_contacts counts as no selection, so callers get an
    // empty list rather than zeros.
    if (!m_listOpen || m_colContact < 0)
        return out;
    // Works with rows of the source model, the numbering value() expects, and not with positions
    // in the view.
    for (int r : gridForContacts->selectedSourceRows())
        out << qryContacts->value(r, m_colContact).toLongLong();
    return out;
}

qint64 ContactTasksWindow::currentContact() const
{
    // Returns 0 when the list is closed, no row is current or the column is absent; positionOn()
    // ignores such an id.
    const int r = m_listOpen ? gridForContacts->currentSourceRow() : -1;
    return r < 0 || m_colContact < 0 ? 0 : qryContacts->value(r, m_colContact).toLongLong();
}

int ContactTasksWindow::currentStageOfRow() const
{
    // Follows the same rule as currentContact(): 0 stands for no stage.
    const int r = m_listOpen ? gridForContacts->currentSourceRow() : -1;
    return r < 0 || m_colStage < 0 ? 0 : qryContacts->value(r, m_colStage).toInt();
}

bool ContactTasksWindow::positionOn(qint64 contactId)
{
    if (!m_listOpen || contactId <= 0)
        return false;
    const int row = qryContacts->findRow(QStringLiteral("id_contacts"), contactId);
    if (row < 0)
        return false;
    // The old selection is dropped first; otherwise, with extended selection, rows chosen earlier
    // could still be returned by selectedContacts().
    gridForContacts->view()->clearSelection();
    gridForContacts->setCurrentSourceRow(row);
    return true;
}

void ContactTasksWindow::closeList()
{
    // Must come before the result is removed, since widths and order can't be read once the
    // columns are gone.
    captureColumns();
    gridForContacts->gridModel()->beginUpdate();
    qryContacts->setResult(nullptr);
    gridForContacts->gridModel()->endUpdate();
    m_listOpen = false;
    // Positions belong to the removed result. At -1 they make the accessors return 0 or an empty
    // list instead of reading a wrong column.
    m_colStage = m_colEnd = m_colContact = -1;
}

void ContactTasksWindow::openContacts(int treeId, int userId)
{
    captureColumns();
    db::Query q(session::connection(), QStringLiteral("exec SELECT_Responsible :@id_TaskCondition, :@id_user, :@Flag"));
    // Stage ids are negative in the tree and positive in the database, so node -12 asks for stage
    // 12. reloadForTree() passes 0 when the non-participants are listed.
    q.setParam(QStringLiteral("id_TaskCondition"), qAbs(treeId));
    q.setParam(QStringLiteral("id_user"), userId);
    q.setParam(QStringLiteral("Flag"), cbListN->isChecked() ? 1 : 0);
    // The query is opened before the grid is touched, so a failure here leaves the previous rows
    // on display.
    q.open();
    gridForContacts->gridModel()->beginUpdate();
    qryContacts->setResult(q.result());
    gridForContacts->gridModel()->endUpdate();
    m_listOpen = true;
    // Comes after setResult(), because it looks the columns up in the new result.
    applyColumns();
}

// Decides what the list shows. The tick for non-participants wins over the tree. Otherwise a
// stage, id below 0, opens its contacts, while a state or no focused node empties the list: -5
// opens stage 5, 3 and 0 close it.
void ContactTasksWindow::reloadForTree()
{
    if (cbListN->isChecked()) {
        openContacts(0, responsibleShown());
        return;
    }
    const int id = focusedTreeId();
    if (id < 0)
        openContacts(id, responsibleShown());
    else
        closeList();
}

void ContactTasksWindow::reloadKeepingPosition()
{
    // Remembers the contact and not the row, as row numbers change with the new result. If the
    // contact is no longer listed, positionOn() changes nothing.
    const qint64 contact = currentContact();
    reloadForTree();
    positionOn(contact);
}

void ContactTasksWindow::cbListNClick()
{
    const bool on = cbListN->isChecked();
    // Removing a contact from the scheme makes sense for participants and returning it for the
    // others, so the menu offers one of the two, depending on the list shown.
    ppMMDeleteK->setVisible(!on);
    mmInsKont->setVisible(on);
    reloadForTree();
}

// ---------------------------------------------------------------- the tree

int ContactTasksWindow::focusedTreeId() const
{
    QTreeWidgetItem* n = structureTree->currentItem();
    // 0 means no focused node; real nodes are positive for states and negative for stages.
    return n ? n->data(0, Qt::UserRole).toInt() : 0;
}

// Flattens the two-level tree from top to bottom, each state followed by its own stages.
// computeFinalStage() depends on this order.
QList<QTreeWidgetItem*> ContactTasksWindow::treeOrder() const
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < structureTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* state = structureTree->topLevelItem(i);
        out << state;
        for (int j = 0; j < state->childCount(); ++j)
            out << state->child(j);
    }
    return out;
}

// Expects the signed id, so state 5 and stage 5, stored as -5, can't be mistaken for each other.
// Returns null when the tree has no such node.
QTreeWidgetItem* ContactTasksWindow::treeNode(int treeId) const
{
    for (QTreeWidgetItem* n : treeOrder())
        if (n->data(0, Qt::UserRole).toInt() == treeId)
            return n;
    return nullptr;
}

void ContactTasksWindow::focusNode(QTreeWidgetItem* node, bool reload)
{
    // setCurrentItem() emits its signal before it returns, so raising the flag around this one
    // call is enough to mute the reload. Focusing the node that is already current emits nothing,
    // so even reload = true then reads nothing.
    m_treeLoading = !reload;
    structureTree->setCurrentItem(node);
    m_treeLoading = false;
}

void ContactTasksWindow::openTree()
{
    // Joins two tables into one list and negates the ids from TaskCondition, so that a single
    // number tells both the kind of node and its key. Rows flagged deleted are left out.
    db::Query q(session::connection(), QStringLiteral(
        "select name, id, parent_id, CurDay from ("
        "select name, id, 0 as parent_id, 0 as CurDay from ListCondition where coalesce(FlagDelete, 0)=0 "
        "union all select name, -id, id_condition, CurDay from TaskCondition where coalesce(FlagDelete, 0)=0) t "
        "order by id"));
    q.open();
    // clear() and the new focus change the current item; the flag keeps these steps from querying
    // the contacts, and one reload follows at the end.
    m_treeLoading = true;
    structureTree->clear();
    QHash<int, QTreeWidgetItem*> states;
    // Sorted by id, the negative stages arrive before the states they belong to, so they are held
    // back until all parents exist.
    QList<QPair<int, QPair<QString, int>>> stages;   // abs id, name, state
    for (; !q.eof(); q.next()) {
        const int id = q.fieldByName(QStringLiteral("id")).toInt();
        const QString name = q.fieldByName(QStringLiteral("name")).toString();
        if (id > 0) {
            auto* n = new QTreeWidgetItem(structureTree, {name});
            n->setData(0, Qt::UserRole, id);
            n->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
            states.insert(id, n);
        } else {
            stages << qMakePair(-id, qMakePair(name, q.fieldByName(QStringLiteral("parent_id")).toInt()));
        }
    }
    // The query gives stages in falling order of their absolute id, for example -7 before -3;
    // sorting puts 3 before 7.
    std::sort(stages.begin(), stages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& s : stages) {
        QTreeWidgetItem* parent = states.value(s.second.second);
        // A stage whose state is flagged deleted or missing has no parent node and isn't shown.
        if (!parent)
            continue;
        auto* n = new QTreeWidgetItem(parent, {s.second.first});
        n->setData(0, Qt::UserRole, -s.first);
        n->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
    structureTree->expandAll();
    // No node is focused after a rebuild, so the reload below empties the list unless the
    // non-participants are being shown.
    structureTree->setCurrentItem(nullptr);
    m_treeLoading = false;
    reloadForTree();
    computeFinalStage();
}

// Takes the last stage in tree order as the final one, not the one with the highest id: with
// stages 3 and 7 under the first state and 5 under the second, finalStage is 5. Without stages it
// stays 0. The first pass marks each stage it meets, the second gives the plain icon back to all
// but the last.
void ContactTasksWindow::computeFinalStage()
{
    finalStage = 0;
    for (QTreeWidgetItem* n : treeOrder()) {
        const int id = n->data(0, Qt::UserRole).toInt();
        if (id < 0) {
            finalStage = -id;
            n->setIcon(0, style()->standardIcon(QStyle::SP_DialogApplyButton));
        }
    }
    for (QTreeWidgetItem* n : treeOrder()) {
        const int id = n->data(0, Qt::UserRole).toInt();
        if (id < 0 && -id != finalStage)
            n->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
}

void ContactTasksWindow::findStageForContact(qint64 contactId)
{
    db::Connection& conn = session::connection();
    // A contact may have several rows; the one with the lowest id decides. The join drops rows
    // whose stage no longer exists in TaskCondition.
    db::Query q(conn, QStringLiteral(
        "select cr.id_TaskCondition as TCID from Contact_Responsible cr join TaskCondition tc on tc.id = cr.id_TaskCondition "
        "where cr.id_contacts=:@id order by cr.id limit 1"));
    QVariant stage = q.bind(QStringLiteral("id"), contactId).run().valueOrNull(QStringLiteral("TCID"));
    // A contact without a stage leads to the undeleted stage with the lowest id. If there is none,
    // min() yields null, and the check below leaves the focus alone.
    if (stage.isNull()) {
        db::Query first(conn, QStringLiteral("select min(id) as id from TaskCondition where coalesce(FlagDelete, 0)=0"));
        stage = first.run().valueOrNull(QStringLiteral("id"));
    }
    // The database id is negated to match the tree. A stage that isn't in the tree changes
    // nothing; moving to another node also loads its contacts.
    if (QTreeWidgetItem* n = treeNode(-stage.toInt()); n && !stage.isNull())
        focusNode(n, true);
}
