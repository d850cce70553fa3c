/*
 * Builds the CRM main window and carries out the start-up of a logged-in session. The constructor
 * makes menus, tool bars, workspace and timers and ends in FormCreate, which resets the state and
 * closes the main connection, so nothing is loaded until that connection is open and CurrentUserId
 * is set. showEvent then runs the Startup steps in a fixed order, each relying on settings, menu
 * visibility or lists left by the earlier ones. Rights work by hiding the main menu and its
 * buttons first and then showing what the user's roles grant. Other windows are reached by class
 * name through a table of openers, so this code does not need their types.
 */
#include "shell/untMain.h"

#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/MainMenu.h"
#include "shell/Swallow.h"
#include "shell/untDMFunction.h"
#include "shell/untPassword.h"
#include "update/SchemaInstaller.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QSysInfo>
#include <QToolBar>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <functional>

// Zero or less means that nobody is logged in: showEvent starts nothing then. UserQuery binds this
// value when it is constructed, so it must be set before any start-up statement is made.
int CurrentUserId = 0;
QString CurrentUserName;
QString CurrentServer;
QString LoginServerName;
QString CurrentDataBase;
QString DataBasePrefix = QStringLiteral("CRM");
QString MainCaption = QStringLiteral("Tarvix CRM");
QString TitleField;
QString TitleFieldName;
// Filled by StartupWorkspace; -1 there means that the user has no row, which is different from a
// stored 0.
int TimeReadOnly = 0;
bool VisibleRightPanel = false;
QString DefaultMailClient;
bool AskPasswordOnSwitch = true;
bool ProgramClosing = false;
bool MailingStopRequest = false;
bool MailCheckFromLastDate = false;
bool TreeDrivesGrid = false;
bool TreeNodeDragging = false;
bool TreeDragOff = false;
int CutCopyState = 1;
bool NoBigBranchWarning = false;
bool FilmNoShow = false;

// The sending settings of the current user, filled by StartupTitleAndSending. SmtpCheckInterval is
// kept in milliseconds, although the database holds minutes.
int SmtpTimePost = 0;
int SmtpCheckInterval = 0;
QString SmtpPostMail, SmtpIpDns, SmtpServer, SmtpNameMail, SmtpPort, SmtpUserName, SmtpPassword;
int SmtpSec = 0;
bool SmtpAuthent = false;

// Set at the start of the constructor and cleared by the destructor; templateParams dereferences
// it without a test, so it may be called only while the window exists.
TfrmMain* frmMain = nullptr;

// Stops the timer, stores the interval and starts again only for a positive one. A QTimer with
// interval 0 would fire on every pass of the event loop, so 0 means "off" here even when enabled
// is true. The interval is stored in either case, and StartupModules later reads it back from
// tmChat.
void armTimer(QTimer* timer, int intervalMs, bool enabled)
{
    timer->stop();
    timer->setInterval(qMax(0, intervalMs));
    if (enabled && intervalMs > 0)
        timer->start();
}

namespace {
// The object name lets the timer be found with findChild; the owner deletes it.
QTimer* makeTimer(QObject* owner, const char* name, int interval, bool enabled)
{
    auto* t = new QTimer(owner);
    t->setObjectName(QString::fromLatin1(name));
    armTimer(t, interval, enabled);
    return t;
}

// Milliseconds kept within a timer's range.
int clampMs(qint64 ms)
{
    // Negative values become 0, which armTimer does not start; values above INT_MAX stay at
    // 2147483647, a little under 25 days.
    return int(std::clamp<qint64>(ms, 0, INT_MAX));
}

// The product is formed in 64 bits before it is cut to int: 3000000 seconds give 3000000000 ms,
// too much for an int, and come out as 2147483647.
int secondsToMs(qint64 seconds)
{
    return clampMs(seconds * 1000);
}

// A statement of the start-up on the main connection with the user bound.
struct UserQuery : db::Query {
    // The user id is bound here once, so a query object kept across a change of user would still
    // ask for the old one. Further parameters are set by the caller before run or execSQL.
    UserQuery(db::Connection& c, const QString& sql) : db::Query(c, sql)
    {
        setParam(QStringLiteral("id_user"), CurrentUserId);
    }
    // Returns the object itself so that a temporary can be made, run and read in one expression.
    // The temporary dies at the end of that expression, so the result must be read there and the
    // reference must not be kept.
    UserQuery& run()
    {
        open();
        return *this;
    }
    // An empty result gives a null QVariant, which intValue turns into 0. A missing row and a
    // stored 0 therefore look the same through intValue; where the difference matters, test
    // isEmpty first, as for TimeReadOnly. The name also hides the base class's value(row, field)
    // for objects of this type.
    QVariant value(const QString& field) const
    {
        return isEmpty() ? QVariant() : fieldByName(field);
    }
    int intValue(const QString& field) const { return value(field).toInt(); }
};

// The template database of the same server, reached by a short connection of
// its own that is closed again at once (a template must stay free of
// sessions, or no database could be copied from it).
db::ConnectParams templateParams()
{
    // Server and login are those of the main connection; only the database is replaced. The
    // timeout is lowered to at most 10 seconds, so an unreachable template holds up the start for
    // a limited time: 30 becomes 10, while 5 stays 5.
    db::ConnectParams p = frmMain->mainADOConnection.params();
    p.database = upd::SchemaInstaller::templateDatabase();
    p.connectTimeoutSec = qMin(p.connectTimeoutSec, 10);
    return p;
}

// The first name server of the machine, as the adapter list shows it
// (right-aligned in 16 characters); empty when none is configured.
QString firstDnsServer()
{
    QFile f(QStringLiteral("/etc/resolv.conf"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    while (!f.atEnd()) {
        // readLine keeps the line end, which trimmed removes; otherwise it would stick to the
        // address.
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A positive width pads on the left and never cuts: a text of 9 characters gets 7 blanks
        // in front, one longer than 16 stays whole.
        if (parts.size() >= 2 && parts[0] == QLatin1String("nameserver"))
            return QStringLiteral("%1").arg(parts[1], 16);
    }
    return QString();
}

bool flagSet(const QVariant& v)
{
    // Null, 0 and text that is not a number count as off, any other number as on.
    return !v.isNull() && v.toInt() != 0;
}
} // namespace

// The order matters. frmMain is set first so that code running during construction can reach the
// window. The menus come before FormCreate, which looks up items and buttons by name, and the
// timers exist before connectWorkspace runs.
TfrmMain::TfrmMain()
{
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    // The list shows company databases without their prefix: SQL counts characters from 1, so
    // substring from 4 turns CRMSales into Sales. Templates are left out. StartupWorkspace cuts
    // the prefix from the current name in the same way, and StartupSession puts it back.
    qryDB = std::make_unique<db::Query>(
        mainADOConnection,
        QStringLiteral("select substring(datname, 4) as Name from pg_database "
                       "where datname like 'CRM%' and not datistemplate order by 1"));
    qrySQL = std::make_unique<db::Query>(mainADOConnection);

    buildMenus();

    auto* split = new QSplitter(this);
    spLL = new QWidget(split);
    spLL->setObjectName(QStringLiteral("spLL"));
    auto* left = new QVBoxLayout(spLL);
    left->setContentsMargins(0, 0, 0, 0);
    leftToolBar = new QToolBar(spLL);
    leftToolBar->setObjectName(QStringLiteral("leftToolBar"));
    // The tree's tool bar folds what does not fit instead of widening the panel.
    leftToolBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* right = new QWidget(split);
    buildWorkspace(spLL, right);
    // With factors 0 and 1 the left panel keeps its width when the window grows and the right side
    // takes the extra space.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 1000});
    setCentralWidget(split);

    // Only TimerTree runs from the beginning. The others are created stopped with a first
    // interval; those that depend on the user's settings, such as tmUserTask, tmPOP3 and tmChat,
    // are armed by the start-up steps.
    TimerTree = makeTimer(this, "TimerTree", 300, true);
    tmUserTask = makeTimer(this, "tmUserTask", 900000, false);
    tmBlick = makeTimer(this, "tmBlick", 2000, false);
    tmBigZadanie = makeTimer(this, "tmBigZadanie", 600000, false);
    tMainGriedInterval = makeTimer(this, "tMainGriedInterval", 0, false);
    tmChat = makeTimer(this, "tmChat", 5000, false);
    tmPOP3 = makeTimer(this, "tmPOP3", 10000, false);

    connectWorkspace();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The test keeps the pointer of another main window that may have registered itself since.
    if (frmMain == this)
        frmMain = nullptr;
    // mainMenu is deleted by hand here, in the destructor body, while the menu bar it was built on
    // still exists; Qt removes the child widgets of the window only afterwards.
    delete mainMenu;
}

// The object names given here are keys: menuItem and toolButton search by them, and the rights
// rows of the database refer to menu items by the same names. Renaming an item therefore also
// means changing the lookups and the stored rows.
void TfrmMain::buildMenus()
{
    mmMainMenu = new QMenuBar(this);
    // Keeps the menu bar inside the window on desktops that would otherwise move it to a global
    // bar.
    mmMainMenu->setNativeMenuBar(false);
    setMenuBar(mmMainMenu);
    mainMenu = new TMainMenu(mmMainMenu);

    mainToolBar = new QToolBar(this);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    // The buttons are tied to actions of mainMenu, so the menu has to exist first. The returned
    // list is what the rights passes walk through.
    mainToolButtons = buildMainToolBar(mainToolBar, *mainMenu);
    lcDB = new QComboBox(mainToolBar);
    lcDB->setObjectName(QStringLiteral("lcDB"));
    lcDB->setMinimumWidth(160);
    mainToolBar->addWidget(lcDB);
    cbFind = new QComboBox(mainToolBar);
    cbFind->setObjectName(QStringLiteral("cbFind"));
    cbFind->setEditable(true);
    cbFind->setMinimumWidth(160);
    mainToolBar->addWidget(cbFind);
    addToolBar(mainToolBar);

    // The contacts grid's popup menu and tool bar, with the commands that the
    // rights switch on and off.
    pmMainGrid = new QMenu(this);
    pmMainGrid->setObjectName(QStringLiteral("pmMainGrid"));
    // Each row is an object name and a caption. Names are plain ASCII and read as Latin-1;
    // captions hold Cyrillic text and must be read as UTF-8.
    static const char* const gridItems[][2] = {
        {"pmCut", "Вырезать"}, {"pmCopy", "Копировать"}, {"pmRedo", "Отмена вставки"},
        {"pmRZ", "Развязать карточки"}, {"pmDeleteContacts", "Удалить карточки полностью"},
        {"mmDouble", "Дублировать карточку"}, {"pmKT", "Контакты-Задачи"},
    };
    for (const auto& it : gridItems) {
        QAction* a = pmMainGrid->addAction(QString::fromUtf8(it[1]));
        a->setObjectName(QString::fromLatin1(it[0]));
    }
    pmMainGrid->findChild<QAction*>(QStringLiteral("pmRedo"))->setVisible(false);

    tbMainGrid = new QToolBar(this);
    tbMainGrid->setObjectName(QStringLiteral("tbMainGrid"));
    static const char* const gridButtons[][2] = {
        {"tbCut", "Вырезать"}, {"tbCopy", "Копировать"}, {"tbRedo", "Отмена вставки"},
        {"tbCutMainGrid", "Развязать карточку"}, {"tbDlt", "Удалить карточки полностью"}, {"tbPhone", ""},
        {"tbPostQuery", ""}, {"ToolButton3", "Закрыть все формы"},
    };
    for (const auto& it : gridButtons) {
        // These buttons go into a list of their own. The passes that hide and show the main
        // buttons by right do not touch them; code that changes them has to name them through
        // toolButton.
        auto* b = new TToolButton(QString::fromLatin1(it[0]), nullptr, tbMainGrid);
        b->setText(QString::fromUtf8(it[1]));
        b->setToolTip(QString::fromUtf8(it[1]));
        gridToolButtons << b;
    }
    // The loop has given this button an empty caption and an empty tip, so its tip is set
    // separately. The button stays hidden until StartupOptions finds the PostQuery right.
    toolButton(QStringLiteral("tbPostQuery"))->setToolTip(QStringLiteral("Отправить post-запрос"));
    for (const char* hidden : {"tbRedo", "tbPostQuery", "ToolButton3"})
        toolButton(QString::fromLatin1(hidden))->setShown(false);
    connect(toolButton(QStringLiteral("ToolButton3")), &QToolButton::clicked, this, &TfrmMain::ToolButton3Click);

    // Commands of the shell; the others are connected by the windows that own them.
    using Handler = void (TfrmMain::*)();
    // Pairs a menu item's name with its handler. Each name must exist in the main menu, because
    // the loop below connects to the returned action without testing it; a new row needs its item
    // first.
    static const std::pair<const char*, Handler> handlers[] = {
        {"mmPumpPage", &TfrmMain::mmPumpPageClick},
        {"mmNomen", &TfrmMain::mmNomenClick},
        {"mmWarehouse", &TfrmMain::mmWarehouseClick},
        {"mmFieldVsNumber", &TfrmMain::mmFieldVsNumberClick},
        {"mmChangeUserPWD", &TfrmMain::mmChangeUserPWDClick},
        {"mmCPU", &TfrmMain::mmCPUClick},
        {"mmCurrency", &TfrmMain::mmCurrencyClick},
        {"mmFastAccess", &TfrmMain::mmFastAccessClick},
        {"mmOrderNew", &TfrmMain::mmOrderNewClick},
        {"mmOrderList", &TfrmMain::mmOrderListClick},
        {"mmProjects", &TfrmMain::mmProjectsClick},
        {"mmTalk", &TfrmMain::mmTalkClick},
        {"mmCalc", &TfrmMain::mmCalcClick},
        {"mmFunnel", &TfrmMain::mmFunnelClick},
        {"mmDateNot", &TfrmMain::mmDateNotClick},
        {"mmMoveMySql", &TfrmMain::mmMoveMySqlClick},
        {"mmMySqlMove", &TfrmMain::mmMySqlMoveClick},
        {"mmCard", &TfrmMain::mmCardClick},
        {"miDBNew", &TfrmMain::miDBNewClick},
        {"miDeleteDB", &TfrmMain::miDeleteDBClick},
        {"miUserAndPwd", &TfrmMain::miUserAndPwdClick},
        {"mmEditGuide", &TfrmMain::mmEditGuideClick},
        {"mmUniqGuide", &TfrmMain::mmUniqGuideClick},
        {"mmMultiGuideSheduler", &TfrmMain::mmMultiGuideShedulerClick},
        {"mmDeleteSelectedContacts", &TfrmMain::mmDeleteSelectedContactsClick},
        {"mmArchBase", &TfrmMain::mmArchBaseClick},
        {"mmRelopadArchBase", &TfrmMain::mmRelopadArchBaseClick},
        {"mmSqlAgent", &TfrmMain::mmSqlAgentClick},
        {"mmShbBase", &TfrmMain::mmShbBaseClick},
        {"mmShbReOpen", &TfrmMain::mmShbReOpenClick},
        {"mmMoveUserInfo", &TfrmMain::mmMoveUserInfoClick},
        {"mmRemoveUserInfo", &TfrmMain::mmRemoveUserInfoClick},
        {"mmHelpCRM", &TfrmMain::mmHelpCRMClick},
        {"mmAbout", &TfrmMain::mmAboutClick},
        {"mmFilm", &TfrmMain::mmFilmClick},
        {"mmExitYes", &TfrmMain::mmExitYesClick},
    };
    for (const auto& [name, handler] : handlers)
        connect(mainMenu->item(QString::fromLatin1(name)), &QAction::triggered, this, handler);
    // The tick of mmCard lives in the database, so it is read again each time this submenu is
    // about to open.
    connect(mainMenu->item(QStringLiteral("mmAdditionalMenu"))->menu(), &QMenu::aboutToShow, this,
            &TfrmMain::mmAdditionalMenuClick);
}

// Searches the main menu first and then the grid's popup menu, so a name present in both gives the
// main menu's item. Callers use the result without a null test.
QAction* TfrmMain::menuItem(const QString& name) const
{
    if (QAction* a = mainMenu->find(name))
        return a;
    if (auto* a = pmMainGrid->findChild<QAction*>(name))
        return a;
    return mainMenu->item(name);   // throws for an unknown name
}

// Searches the main buttons and then the grid buttons. An unknown name throws instead of returning
// null, so callers may use the result directly; inside StartupWorkspace such a throw would end the
// rest of that block.
TToolButton* TfrmMain::toolButton(const QString& name) const
{
    for (const auto* list : {&mainToolButtons, &gridToolButtons})
        for (TToolButton* b : *list)
            if (b->objectName() == name)
                return b;
    throw std::logic_error("no tool button " + name.toStdString());
}

// Brings the window and the global flags back to their state before login. The globals outlive a
// window, so their initial values alone would not be enough for a second one. The menu and the
// buttons must already be built.
void TfrmMain::FormCreate()
{
    MailingTaskList.clear();
    MailingContactList.clear();
    StartupCardShow = false;
    SessionStartDate = QDate::currentDate();
    // With the connection closed, showing the window does not start a session: showEvent returns
    // until the connection has been opened and a user is set.
    mainADOConnection.close();
    DataBasePrefix = QStringLiteral("CRM");   // the window's named string "strconstBegin"
    menuItem(QStringLiteral("mmPanelV"))->setText(QStringLiteral("Спрятать дерево"));
    toolButton(QStringLiteral("tbButtonLeft"))->setToolTip(QStringLiteral("Спрятать дерево"));
    // Adds the maximized flag and keeps whatever other state flags are set.
    setWindowState(windowState() | Qt::WindowMaximized);
    // The start-up gives the allowed ones their shortcuts again.
    for (const char* name : {"mmFindContact", "mmFindContactAgain", "miAutoReplay", "mnNewReport", "mmCreateAdvReport"})
        menuItem(QString::fromLatin1(name))->setShortcut(QKeySequence());
    IdleMailCheckArmed = false;
    ProgramClosing = false;
    CutCopyState = 1;
    MailingTaskToRun = 0;
    HarvestList.clear();
    MailingStopRequest = false;
    MailCheckFromLastDate = true;
    TreeDrivesGrid = true;
    AskPasswordOnSwitch = true;
    MainCaption = QStringLiteral("Tarvix CRM");
    FirstActivation = false;
    setWindowTitle(MainCaption);
    TreeNodeDragging = false;
    TreeDragOff = true;
}

void TfrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored, and must not repeat the start-up. A show made by the program does run it again, so
    // the steps have to bear repetition.
    if (e->spontaneous() || !mainADOConnection.isOpen() || CurrentUserId <= 0)
        return;
    // A failing step ends the start-up where it stands; the window stays as
    // far as it was set up.
    try {
        FormShow();
    } catch (const db::DbError& err) {
        // A lost connection is passed on to the caller, unlike other database errors, which end
        // the start-up silently.
        if (err.connectionLost())
            throw;
    } catch (const EAbort&) {
    } catch (const std::exception&) {
    }
}

// Each step needs the ones before it. StartupOptions may write the ReopenTask settings that
// StartupTimers reads. StartupWorkspace fills the database list and applies the rights;
// StartupSession takes the database name from that list and gives shortcuts to visible items only.
// StartupModules then switches items off again. StartupGridHold is raised in StartupTimers and
// lowered in StartupSession.
void TfrmMain::FormShow()
{
    StartupOptions();
    StartupTimers();
    StartupWorkspace();
    StartupTitleAndSending();
    StartupSession();
    StartupModules();
}

// Options of the user and settings an administrator left for the user.
void TfrmMain::StartupOptions()
{
    db::Connection& conn = mainADOConnection;
    Registry root;

    GridInputActive = false;

    // Any stored text other than "0" counts as on, so only an explicit "0" switches the option
    // off.
    MainGridWheelOff = Registry(QStringLiteral("TypeScrollMainTable")).readString(QStringLiteral("No")) != QLatin1String("0");
    menuItem(QStringLiteral("mmScrollMainTable"))->setChecked(MainGridWheelOff);

    const QString treeLayout = Registry(QStringLiteral("main_leftTreeList")).readString(QStringLiteral("Layout"));
    // The header state is binary and is stored as base64 text; with nothing stored the header
    // keeps the layout it was built with.
    if (!treeLayout.isEmpty())
        leftTreeList->header()->restoreState(QByteArray::fromBase64(treeLayout.toLatin1()));

    {
        // A member of role 1 gets 1 at once. For others the largest value over all their roles
        // counts: roles with 0 and 1 give 1. A user whose roles have no row gets 0 through
        // coalesce.
        UserQuery q(conn, QStringLiteral(
            "select case when exists (select 1 from tUserRole where id_user = :@id_user and id_role = 1) then 1 "
            "else coalesce((select max(visible) from tRoleTablePanel where id_role in "
            "(select id_role from tUserRole where id_user = :@id_user)), 0) end as Res"));
        const bool visible = q.run().intValue(QStringLiteral("Res")) != 0;
        if (DMFunction)
            DMFunction->BottomPanelVisible = visible;
    }

    {
        // The table must exist before it is queried further down. The braces end the life of this
        // connection as soon as the statement is done.
        db::Connection tmpl;
        tmpl.open(templateParams());
        tmpl.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tUserTaskSetting (id bigint GENERATED BY DEFAULT AS "
                                 "IDENTITY PRIMARY KEY, FQ varchar(50), bitStopped varchar(50), bitText varchar(50), "
                                 "bitBlick varchar(50), UserName varchar(250))"));
    }

    // Stays 0 when the user has no row in USER_CONSTANTS.
    MinutesBeforeJob = UserQuery(conn, QStringLiteral("select * from USER_CONSTANTS where id_user=:@id_user"))
                           .run()
                           .intValue(QStringLiteral("BeforeJob"));

    // ApplyModuleSwitches acts only when SCH has exactly one row, so an empty table gets its row
    // here, with every listed module switched off.
    if (UserQuery(conn, QStringLiteral("select count(*) as KOL from SCH")).run().intValue(QStringLiteral("KOL")) == 0)
        conn.exec(QStringLiteral("insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
                                 "values (1, 0, 0, 0, 0)"));

    // Contacts in no folder go into the first folder that has no children;
    // one statement, whatever the number of contacts.
    conn.exec(QStringLiteral(
        "insert into linksTreeContacts (id_contacts, id_tree) "
        "select c.id_contacts, f.id_tree from Contacts c, "
        "(select t.id_tree from tree t where not exists (select 1 from tree p where p.id_parent = t.id_tree) "
        " order by t.id_tree limit 1) f "
        "where not exists (select 1 from linksTreeContacts l where l.id_contacts = c.id_contacts)"));

    const QString userName =
        UserQuery(conn, QStringLiteral("select name from tUser where id_user=:@id_user")).run().value(QStringLiteral("name")).toString();

    // The button appears only when the largest PostQuery value over the user's roles is exactly 1;
    // no rows give 0 and hide it.
    toolButton(QStringLiteral("tbPostQuery"))
        ->setShown(UserQuery(conn, QStringLiteral("select coalesce(max(PostQuery), 0) as Res from tRoleTablePanel "
                                                  "where id_role in (select id_role from tUserRole where id_user=:@id_user)"))
                       .run()
                       .intValue(QStringLiteral("Res"))
                   == 1);

    {
        // Settings left for this user are handed over once: the row with the lowest id is copied
        // into the local ReopenTask settings and then every row of that user is deleted. Select
        // and delete must use the same comparison, without case and trailing blanks; a row that
        // was read but not deleted would overwrite the user's own choice at each start.
        db::Connection tmpl;
        tmpl.open(templateParams());
        db::Query q(tmpl, QStringLiteral("select FQ, bitStopped, bitText, bitBlick from tUserTaskSetting "
                                         "where lower(rtrim(UserName)) = lower(rtrim(:@UserName)) order by id"));
        q.setParam(QStringLiteral("UserName"), userName);
        q.open();
        if (!q.isEmpty()) {
            // Written before the rows are deleted, so a failure while writing leaves them in the
            // database for the next start. StartupTimers reads these values afterwards.
            Registry task(QStringLiteral("ReopenTask"));
            for (const char* name : {"FQ", "bitStopped", "bitText", "bitBlick"})
                task.writeString(QString::fromLatin1(name), q.fieldByName(QString::fromLatin1(name)).toString());
            db::Query del(tmpl, QStringLiteral("delete from tUserTaskSetting "
                                               "where lower(rtrim(UserName)) = lower(rtrim(:@UserName))"));
            del.setParam(QStringLiteral("UserName"), userName);
            del.execSQL();
        }
    }

    swallow([this] {
        if (DMFunction)
            DMFunction->ControlContactId = 0;
        AdvReportColumnTotals.clear();
    });

    SessionStarted = true;

    // A clean-up done once per settings store: unless the marker is already "2", it is written and
    // the stored keys of three windows are dropped. Later starts find the marker and skip this.
    if (root.readString(QStringLiteral("ProductVersion")) != QLatin1String("2")) {
        root.writeString(QStringLiteral("ProductVersion"), QStringLiteral("2"));
        for (const char* key : {"frmUser", "frmNewPassword", "frmUserTask"})
            root.deleteKey(QString::fromLatin1(key));
    }

    // Zero means that the user has no role. The user is told so, but the start-up goes on; without
    // rights rows the menu simply stays hidden.
    if (UserQuery(conn, QStringLiteral("select isnull(max(id_role), 0) as Res from tUserRole where id_user=:@id_user"))
            .run()
            .intValue(QStringLiteral("Res"))
        == 0) {
        const QString name = UserQuery(conn, QStringLiteral("select name from tUser where id_user=:@id_user"))
                                 .run()
                                 .value(QStringLiteral("name"))
                                 .toString();
        TDMFunction::ZOTShowMessage(QStringLiteral("Для пользователя \"") + name
                                    + QStringLiteral("\" не определены права доступа. Обратитесь к администратору системы."));
    }

    // The flag in tUser asks for a new password at login.
    if (flagSet(UserQuery(conn, QStringLiteral("select isnull(changeUser,0) as changeUser from tUser where id_user=:@id_user"))
                    .run()
                    .value(QStringLiteral("changeUser"))))
        ShowNewUserPasswordWindow();

    // Created once and kept, because this step can run again when the window is shown anew. The
    // window owns it as its parent.
    if (!ReportMemo) {
        ReportMemo = new QPlainTextEdit(this);
        ReportMemo->setObjectName(QStringLiteral("ReportMemo"));
        ReportMemo->hide();
    }
    ReportList1.clear();
    ReportList2.clear();
    // Only a starting value: StartupWorkspace replaces it with the answer of fsVisibleRoleBeStart.
    ContactEditToolsAllowed = true;
}

// The reminder, grid-refresh and mailing timers.
void TfrmMain::StartupTimers()
{
    // FQ is the reminder period in seconds, with "-1" for the default of 900000 ms. Empty settings
    // are written out first, so the code below finds a value in each.
    Registry task(QStringLiteral("ReopenTask"));
    if (task.readString(QStringLiteral("FQ")).isEmpty())
        task.writeString(QStringLiteral("FQ"), QStringLiteral("-1"));
    if (task.readString(QStringLiteral("bitStopped")).isEmpty())
        task.writeString(QStringLiteral("bitStopped"), QStringLiteral("0"));
    const QString stopped = task.readString(QStringLiteral("bitStopped"));
    // Only "0" starts and only "1" stops the timer; other text leaves it as it is.
    if (stopped == QLatin1String("0")) {
        // A period that is not a number counts as the default one.
        bool ok = false;
        const qint64 fq = task.readString(QStringLiteral("FQ")).trimmed().toLongLong(&ok);
        // Traced: "300" gives 300000 ms; "-1" and "abc" give 900000 ms; "0" gives 0, which
        // armTimer does not start.
        armTimer(tmUserTask, ok && fq != -1 ? secondsToMs(fq) : 900000, true);
    } else if (stopped == QLatin1String("1")) {
        tmUserTask->stop();
    }

    Registry grid(QStringLiteral("ReopenMainTable"));
    if (grid.readString(QStringLiteral("FQ")).isEmpty())
        grid.writeString(QStringLiteral("FQ"), QStringLiteral("-1"));
    const QString fq = grid.readString(QStringLiteral("FQ"));
    // Here "-1" means no refreshing at all, unlike the reminder period above, where it selects the
    // default.
    if (fq == QLatin1String("-1")) {
        tMainGriedInterval->stop();
    } else {
        bool ok = false;
        const qint64 seconds = fq.trimmed().toLongLong(&ok);
        // "30" gives 30000 ms. Text that is not a number leaves the timer stopped with interval 0.
        armTimer(tMainGriedInterval, ok ? secondsToMs(seconds) : 0, ok);
    }
    // Raised for the loading steps that follow and lowered again in StartupSession once the
    // session row is written.
    StartupGridHold = true;

    NoBigBranchWarning = false;
    Registry trouble(QStringLiteral("AllTroubleNone"));
    const QString dfg = trouble.readString(QStringLiteral("DFG"));
    if (dfg.isEmpty() || dfg == QLatin1String("Show"))
        trouble.writeString(QStringLiteral("DFG"), QStringLiteral("Show"));
    // Only the exact text "No Show" suppresses the warning. An empty setting was written as "Show"
    // just above, and any other text also keeps the warning.
    NoBigBranchWarning = trouble.readString(QStringLiteral("DFG")) == QLatin1String("No Show");

    pnlBase->hide();
}

// The company-database list, the grid, the last folder, contact and card,
// and the menu rights: one block, whose first failure skips the rest of it.
void TfrmMain::StartupWorkspace()
{
    db::Connection& conn = mainADOConnection;
    try {
        // The list has to be filled before the current database can be looked up in it.
        OpenDatabaseList();
        const QString dbName = conn.databaseName();
        // The list holds names without the prefix, so CRMSales is searched as Sales. A name that
        // is not in the list gives -1 and the selection is left alone.
        const int i = lcDB->findText(dbName.startsWith(QLatin1String("CRM")) ? dbName.mid(3) : dbName);
        if (i >= 0)
            lcDB->setCurrentIndex(i);

        // A reminder field that no longer exists in Contacts falls back to the number.
        if (UserQuery(conn, QStringLiteral(
                "select 1 as RES from tFieldsForTask t where t.id_user=:@id_user and exists "
                "(select 1 from information_schema.columns c where c.table_schema = current_schema() "
                "and c.table_name = 'contacts' and lower(c.column_name) = lower(t.EngFieldName))"))
                .run()
                .isEmpty())
            UserQuery(conn, QStringLiteral("update tFieldsForTask set EngFieldName='id_contacts' where id_user=:@id_user"))
                .execSQL();

        CountRecordInTable();
        // Wrapped on its own so that a failure here does not skip the rest of the block.
        swallow([this] { BeginRestructionTable(); });
        SaveBrowserImages();

        {
            UserQuery q(conn, QStringLiteral("select TimeReadOnly from tUserTimeReadOnly where id_user=:@id_user"));
            q.run();
            // -1 stands for "no row", because intValue alone would return 0 for it.
            TimeReadOnly = q.isEmpty() ? -1 : q.intValue(QStringLiteral("TimeReadOnly"));
        }

        // One statement serves two windows; the FormName parameter picks the row of the main
        // window or that of the contact card.
        const QString placementSql = QStringLiteral(
            "select x, y, width, height, FormOpen, WidthTree, NumberPage, intID_Contacts, TreeListColumnId, HeightTree "
            "from position_forms where id_user=:@id_user and FormName=:@formname");
        UserQuery mainRow(conn, placementSql);
        mainRow.setParam(QStringLiteral("formname"), QStringLiteral("frmMain"));
        mainRow.run();

        // Every role without a panel row gets one with everything visible. AccessDisappearMenu
        // reads Visible from this table for the delete right, so the row has to be there before it
        // runs.
        conn.exec(QStringLiteral("insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) "
                                 "select id_role, 1, 1, 1 from tRole where id_role not in (select id_role from tRoleTablePanel)"));

        {
            UserQuery q(conn, QStringLiteral("exec fsVisibleRoleBeStart :@id_user"));
            q.run();
            // Either condition is enough. When both fail, StartupTitleAndSending hides the cut,
            // copy and delete commands.
            ContactEditToolsAllowed = q.intValue(QStringLiteral("Visible")) == 1 || q.intValue(QStringLiteral("Role")) > 0;
        }

        if (!mainRow.isEmpty()) {
            // A missing or zero height would fold the panel away, so anything below 1 becomes 50.
            const int heightTree = mainRow.intValue(QStringLiteral("HeightTree"));
            RestoreTreePanelSizes(mainRow.intValue(QStringLiteral("WidthTree")), heightTree < 1 ? 50 : heightTree);
        }

        UserQuery cardRow(conn, placementSql);
        cardRow.setParam(QStringLiteral("formname"), QStringLiteral("frmContacts"));
        cardRow.run();
        // The folder stored with the contact card is preferred. If it is 0 or there is no row,
        // folder and contact both come from the main window's row; StartContactId is non-zero only
        // in that second case.
        StartFolderId = cardRow.intValue(QStringLiteral("TreeListColumnId"));
        StartContactId = 0;
        if (StartFolderId == 0) {
            UserQuery q(conn, QStringLiteral("select intID_Contacts, TreeListColumnId from position_forms "
                                             "where id_user=:@id_user and FormName='frmMain'"));
            q.run();
            StartContactId = q.value(QStringLiteral("intID_Contacts")).toLongLong();
            StartFolderId = q.intValue(QStringLiteral("TreeListColumnId"));
        }

        // Stays null when no tree node carries StartFolderId; the reopening of the card below
        // depends on it.
        QTreeWidgetItem* startNode = nullptr;
        swallow([&] {
            // Column 0 of a node holds the folder id as text. The node is made current before
            // ShowFolderContacts is called, and the search stops at the first match.
            for (QTreeWidgetItemIterator it(leftTreeList); *it; ++it) {
                if ((*it)->text(0).toInt() == StartFolderId) {
                    startNode = *it;
                    leftTreeList->setCurrentItem(startNode);
                    leftTreeList->scrollToItem(startNode);
                    ShowFolderContacts();
                    break;
                }
            }
        });

        {
            // A user without a row in CONSTANTS_POP3 gets 0 for both values, which leaves the mail
            // timer stopped.
            QVariant check, minutes;
            if (UserQuery(conn, QStringLiteral("select count(*) as KOL from CONSTANTS_POP3 where id_user=:@id_user"))
                    .run()
                    .intValue(QStringLiteral("KOL"))
                > 0) {
                UserQuery q(conn, QStringLiteral("select CheckPop3, MinPop3 from POP3_BYTE"));
                q.run();
                check = q.value(QStringLiteral("CheckPop3"));
                minutes = q.value(QStringLiteral("MinPop3"));
            } else {
                check = 0;
                minutes = 0;
            }
            // MinPop3 is in minutes: 5 gives 300000 ms, and a null gives one hour. The timer runs
            // only if CheckPop3 is set as well and the interval is above 0.
            armTimer(tmPOP3, minutes.isNull() ? 3600000 : clampMs(minutes.toLongLong() * 60000),
                     flagSet(check));
        }

        if (StartContactId > 0)
            LocateStartContact();

        if (!cardRow.isEmpty() && flagSet(cardRow.value(QStringLiteral("FormOpen")))) {
            // The card is reopened only in its own folder. When StartFolderId had to be taken from
            // the main window's row, the card's own folder id is 0, does not match, and the card
            // stays closed.
            ReopenCardAtStart = startNode && startNode->text(0).toInt() == cardRow.intValue(QStringLiteral("TreeListColumnId"));
            db::Query pages(conn, QStringLiteral("exec fsSelectPageName "));
            pages.open();
            if (ReopenCardAtStart) {
                FirstContactsFormShow();
                if (VisibleRightPanel)
                    mmFavourContactsClick();
            }
        }

        // The connection's date order is set when it is opened (day, month, year).

        {
            db::Query kinds(conn, QStringLiteral("select * from Contacts_Lincs_Tree order by id"));
            kinds.open();
            Registry root;
            // Writing the default first means that the number can be read without a separate case
            // for an empty setting.
            if (root.readString(QStringLiteral("NumberTree")).isEmpty())
                root.writeString(QStringLiteral("NumberTree"), QStringLiteral("0"));
            NumberTree = root.readString(QStringLiteral("NumberTree")).toInt();
            RestoreAddInfoPanel();
            // The stored number is taken only if such a kind still exists, otherwise the one with
            // the lowest id: with kinds 2 and 5, a stored 5 gives 5 and a stored 7 gives 2. With
            // an empty table it stays 0.
            RelationKindId = 0;
            for (kinds.first(); !kinds.eof(); kinds.next())
                if (kinds.fieldByName(QStringLiteral("id")).toInt() == NumberTree)
                    RelationKindId = NumberTree;
            if (RelationKindId == 0 && !kinds.isEmpty())
                RelationKindId = kinds.value(0, QStringLiteral("id")).toInt();
        }

        static const char* const captions[][2] = {
            {"miBK", "База контактов"}, {"mmLCondition", "Прохождение контакта"}, {"miFilters", "Фильтры"},
            {"miNotepage", "Расписание"}, {"miReports", "Отчеты"},        {"miAdm", "Администрирование"},
            {"mmHelp", "Помощь"},         {"mmExit", "Выход"},
        };
        for (const auto& c : captions)
            menuItem(QString::fromLatin1(c[0]))->setText(QString::fromUtf8(c[1]));

        // Sets the visibility of the menu items, which the shortcuts in StartupSession and the
        // tests in StartupModules read afterwards.
        AccessDisappearMenu();
    } catch (const db::DbError& e) {
        // A lost connection leaves the whole start-up through showEvent. Other errors end only
        // this block, and StartupTitleAndSending still runs.
        if (e.connectionLost())
            throw;
    } catch (const EAbort&) {
    } catch (const std::exception&) {
    }
}

// The title field, the contact tools and the sending settings.
void TfrmMain::StartupTitleAndSending()
{
    db::Connection& conn = mainADOConnection;
    // Run before the tools are hidden, so a failure here leaves them unchanged; its values are
    // read further down.
    UserQuery title(conn, QStringLiteral("exec fsFieldNameBeStart :@id_user"));
    title.run();
    // Comes after the rights pass on purpose: AccessDisappearMenu may just have shown tbDlt and
    // pmDeleteContacts, and this takes them away again. Buttons and menu items are hidden
    // together, so that no command stays reachable by the other way.
    if (!ContactEditToolsAllowed) {
        for (const char* name : {"tbCutMainGrid", "tbDlt", "tbCopy", "tbCut", "tbRedo"})
            toolButton(QString::fromLatin1(name))->setShown(false);
        for (const char* name : {"pmRZ", "pmDeleteContacts", "pmCopy", "pmCut", "mmDouble"})
            menuItem(QString::fromLatin1(name))->setVisible(false);
    }
    TitleField = title.value(QStringLiteral("field_name_eng")).toString();
    TitleFieldName = title.value(QStringLiteral("field_name")).toString();

    UserQuery s(conn, QStringLiteral("exec SELECT_SENDING :@id_user"));
    s.run();
    SmtpTimePost = s.intValue(QStringLiteral("TimePost"));
    // Minutes to milliseconds: 10 gives 600000. Without a row the result is 0, and armTimer leaves
    // tmBigZadanie stopped.
    SmtpCheckInterval = clampMs(s.value(QStringLiteral("CheckTime")).toLongLong() * 60000);
    armTimer(tmBigZadanie, SmtpCheckInterval, true);
    SmtpPostMail = s.value(QStringLiteral("PostMail")).toString();
    // firstDnsServer pads the address with blanks and the padded text is what gets stored below,
    // so a later start has to trim it.
    SmtpIpDns = s.value(QStringLiteral("IP_DNS")).toString().trimmed();
    SmtpServer = s.value(QStringLiteral("IP_POSTSERVER")).toString().trimmed();
    SmtpNameMail = s.value(QStringLiteral("NameMail")).toString().trimmed();
    SmtpPort = s.value(QStringLiteral("Port")).toString().trimmed();
    SmtpUserName = s.value(QStringLiteral("UserName")).toString().trimmed();
    SmtpSec = s.intValue(QStringLiteral("Sec"));
    // 25 is the standard SMTP port.
    if (SmtpPort.isEmpty())
        SmtpPort = QStringLiteral("25");
    // The table holds the password in encoded form; only the global holds the decoded text.
    SmtpPassword = TDMFunction::DecodeMailPassword(s.value(QStringLiteral("Password")).toString());
    SmtpAuthent = flagSet(s.value(QStringLiteral("bitAutent")));

    // An empty setting is filled from the machine and stored for the user, so the next start reads
    // it from the table. If the machine has no name server configured, nothing is written.
    if (SmtpIpDns.isEmpty()) {
        SmtpIpDns = firstDnsServer();
        if (!SmtpIpDns.isEmpty()) {
            UserQuery q(conn, QStringLiteral("update constants_sending set IP_DNS=:@IP_DNS where id_user=:@id_user"));
            q.setParam(QStringLiteral("IP_DNS"), SmtpIpDns);
            q.execSQL();
        }
    }
}

// The session: its row in tUserStat and the session table on the connection.
void TfrmMain::StartupSession()
{
    db::Connection& conn = mainADOConnection;
    {
        // The insert is opened like a select because "returning id" yields a row. The id is kept
        // as the mark of this session's row.
        UserQuery q(conn, QStringLiteral("insert into tUserStat (Date, id_user, DateBegin) "
                                         "values (date_trunc('day', getdate()), :@id_user, getdate()) returning id as RES"));
        q.run();
        SessionStatId = q.value(QStringLiteral("RES")).toLongLong();
    }
    // Puts back the prefix that the list leaves out: Sales becomes CRMSales. StartupWorkspace must
    // have filled and positioned the list before.
    SessionDataBase = QStringLiteral("CRM") + lcDB->currentText();
    StartupGridHold = false;

    swallow([] {
        // The global pointer is cleared before the delete, so code that runs while the login
        // window is being destroyed does not find it through frmPassword.
        if (TfrmPassword* login = frmPassword) {
            frmPassword = nullptr;
            delete login;
        }
    });

    swallow([this] { SetGridLoadingMode(); });

    static const char* const shortcuts[][2] = {
        {"mmFindContact", "Ctrl+F"}, {"mmFindContactAgain", "F3"},  {"miAutoReplay", "Ctrl+R"},
        {"mmAct", "Ctrl+T"},         {"miNewCont", "Ctrl+Q"},       {"mmCheckPostAllDate", "Ctrl+P"},
        {"mmCreateAdvReport", "Ctrl+Y"}, {"mmCustTask", "Ctrl+K"},
    };
    // An item hidden by the rights gets an empty shortcut, which also removes one left from an
    // earlier session of another user. This is why the rights have to be applied first.
    for (const auto& sc : shortcuts) {
        QAction* a = menuItem(QString::fromLatin1(sc[0]));
        a->setShortcut(a->isVisible() ? QKeySequence(QString::fromLatin1(sc[1])) : QKeySequence());
    }

    // The session table is made again whenever the connection is opened anew.
    conn.addSessionInit(QStringLiteral("tarvix_sessioninfo"), &TfrmMain::CreateSessionInfo);
    // The registered function serves later reopenings; this call makes the table on the connection
    // that is already open.
    CreateSessionInfo(conn);

    Registry root;
    const QString sortColumn = root.readString(QStringLiteral("Sort_Column"));
    if (!sortColumn.isEmpty()) {
        // Only the texts "csDown" and "csUp" are accepted; anything else leaves the grid in the
        // order in which it was loaded.
        const QString type = root.readString(QStringLiteral("Sort_Column_Type"));
        if (type == QLatin1String("csDown") || type == QLatin1String("csUp"))
            RestoreGridSort(sortColumn, type == QLatin1String("csDown"));
    }
    if (root.readString(QStringLiteral("LeftPanel")) == QLatin1String("0"))
        mmPanelVClick();
}

// Works with the connection passed in and no window state, so the connection can call it by itself
// after reopening. A temporary table belongs to one database session and is gone with it, which is
// why it is rebuilt with the current user's id.
void TfrmMain::CreateSessionInfo(db::Connection& conn)
{
    // The drop fails on a fresh session, where there is no such table, so it is swallowed
    // separately and the creation still follows. The pg_temp prefix limits it to the temporary
    // table; a permanent one of the same name is not touched.
    swallow([&] { conn.exec(QStringLiteral("DROP TABLE pg_temp.tarvix_sessioninfo")); });
    swallow([&] {
        conn.exec(QStringLiteral("CREATE TEMP TABLE tarvix_sessioninfo "
                                 "(id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, value varchar(250))"));
        db::Query q(conn, QStringLiteral("insert into tarvix_sessioninfo (value) values (:@Value)"));
        q.setParam(QStringLiteral("Value"), QString::number(CurrentUserId));
        q.execSQL();
    });
}

// Version check, films, chat and the module switches.
void TfrmMain::StartupModules()
{
    db::Connection& conn = mainADOConnection;

    // Swallowed as a whole, so an unreachable template database does not end the start-up.
    swallow([] {
        db::Connection tmpl;
        tmpl.open(templateParams());
        // to_regclass returns null for a missing table. The name is in lower case because
        // PostgreSQL folds the unquoted tVersionNumber of the create statement to that form.
        db::Query q(tmpl, QStringLiteral("select to_regclass('tversionnumber') is null as RES"));
        q.open();
        if (q.fieldByName(QStringLiteral("RES")).toBool()) {
            tmpl.exec(QStringLiteral("create table tVersionNumber (id integer primary key, Version varchar(250), "
                                     "LastDate timestamp, CheckNewVersion smallint, EveryDay smallint, "
                                     "EveryWeek smallint, EveryMonth smallint)"));
            // The single row switches the version check on with the monthly interval.
            tmpl.exec(QStringLiteral("insert into tVersionNumber (id, CheckNewVersion, EveryMonth) values (1, 1, 1)"));
        }
    });

    // Only users for whom the procedure reports ADM above 0 get the version check.
    if (UserQuery(conn, QStringLiteral("exec fsTuserRole :@id_user")).run().intValue(QStringLiteral("ADM")) > 0)
        CheckVersion();

    swallow([this] { ShowCurrentGridRow(); });

    Registry film(QStringLiteral("frmFilm"));
    if (film.readString(QStringLiteral("NoShow")).isEmpty())
        film.writeString(QStringLiteral("NoShow"), QStringLiteral("0"));
    FilmNoShow = film.readString(QStringLiteral("NoShow")) == QLatin1String("1");

    // Gives role 1 every menu entry that it lacks. The "is not null" is needed: a single null in
    // the list of a "not in" would make the condition true for no row, and nothing would be
    // inserted.
    conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) select id, 1 from tMenu "
                             "where id not in (select id_menu from tMenuRole where id_role=1 and id_menu is not null)"));

    TToolButton* tbChat = toolButton(QStringLiteral("tbChat"));
    // The chat timer follows the visibility of the button, which the rights pass has set by now.
    if (tbChat->shown()) {
        bool ok = false;
        // The period is in seconds: missing or not a number gives 60, and anything below 5 is
        // raised to 5, so "2" gives 5000 ms.
        int seconds = Registry().readString(QStringLiteral("Talk_Sec")).trimmed().toInt(&ok);
        if (!ok)
            seconds = 60;
        armTimer(tmChat, secondsToMs(qMax(5, seconds)), true);
        swallow([this] { StartChatListener(); });
    } else {
        tmChat->stop();
    }
    // The timer is also needed for this command when the chat button is hidden. It keeps the
    // interval it already has: the one set just above, or 5000 ms from the constructor.
    if (menuItem(QStringLiteral("mmMoveMySql"))->isVisible())
        armTimer(tmChat, tmChat->interval(), true);

    HideAddInfoPanel();

    // May hide items that the rights have shown, so the checks below on mmAdditionalMenu,
    // mmProjects and mmMyCondition have to come after it.
    ApplyModuleSwitches();

    if (menuItem(QStringLiteral("mmAdditionalMenu"))->isVisible())
        RefreshCardTick();

    tbChat->setText(QStringLiteral("Беседа"));

    swallow([this] {
        Registry root;
        if (!root.keyExists(QStringLiteral("FastFinding")))
            root.createKey(QStringLiteral("FastFinding"));
        Registry fast(QStringLiteral("FastFinding"));
        // The search history is one text with a phrase on each line; both kinds of line end are
        // accepted. Without a stored value the list keeps its entries. Blank text is not split,
        // since that would add one empty entry.
        if (fast.valueExists(QStringLiteral("Finding"))) {
            cbFind->clear();
            const QString text = fast.readString(QStringLiteral("Finding")).trimmed();
            if (!text.isEmpty())
                cbFind->addItems(text.split(QRegularExpression(QStringLiteral("\r?\n"))));
        }
        cbFind->setFrame(cbFind->count() > 0);
    });

    SaveBrowserImages();

    if (menuItem(QStringLiteral("mmTalk"))->isVisible())
        swallow([&] {
            // The highest id of an unread message is 0 when there is none, so 1 or more means that
            // something is unread.
            const bool unread = UserQuery(conn, QStringLiteral("select isnull(max(id), 0) as KOL from talk_message "
                                                               "where id_user_dest=:@id_user and isnull(ReadMessage,0)=0"))
                                    .run()
                                    .intValue(QStringLiteral("KOL"))
                                >= 1;
            tbChat->ImageIndex = unread ? 57 : 58;
        });

    // Russian is the active language.
    if (menuItem(QStringLiteral("mmCurrency"))->isVisible()) {
        // "IF NOT EXISTS" lets the statement run at every start. It is swallowed so that a user
        // who may not alter tables still gets through to the query.
        swallow([&] { conn.exec(QStringLiteral("ALTER TABLE SCH ADD COLUMN IF NOT EXISTS CurrencyValue smallint")); });
        if (flagSet(UserQuery(conn, QStringLiteral("select CurrencyValue from SCH order by id limit 1"))
                        .run()
                        .value(QStringLiteral("CurrencyValue"))))
            InsertCurrencyRub(QDate::currentDate());
    }

    // Sorts by the column and direction that the header shows, which may have been restored from
    // the saved layout in StartupOptions.
    if (leftTreeList->isSortingEnabled())
        leftTreeList->sortItems(leftTreeList->header()->sortIndicatorSection(),
                                leftTreeList->header()->sortIndicatorOrder());

    FillCeilPanel();

    {
        // A company can give the projects module its own caption. The menu item and its button
        // take the same text; without a row both keep theirs.
        db::Query q(conn, QStringLiteral("select ValueConst from PROJECTS_CONST where NameConst='WINDOW_PROJECTS'"));
        q.open();
        QAction* projects = menuItem(QStringLiteral("mmProjects"));
        if (!q.isEmpty()) {
            const QString caption = q.fieldByName(QStringLiteral("ValueConst")).toString();
            projects->setText(caption);
            projects->setToolTip(caption);
            toolButton(QStringLiteral("tbProjects"))->setText(caption);
        }
        // The button follows the item, whose visibility ApplyModuleSwitches has settled.
        toolButton(QStringLiteral("tbProjects"))->setShown(projects->isVisible());
    }

    // Must come after the rights and the module switches, as it considers only buttons whose menu
    // item is visible.
    ApplyUserButtons();

    // StartupSession gave mmCustTask its shortcut before the module switches ran; if these have
    // hidden mmMyCondition, it is withdrawn here.
    if (!menuItem(QStringLiteral("mmMyCondition"))->isVisible())
        menuItem(QStringLiteral("mmCustTask"))->setShortcut(QKeySequence());
}

// One role with the entry is enough: the query counts the user's roles that have this menu id in
// tMenuRole.
bool TfrmMain::UserHasMenu(int menuId)
{
    UserQuery q(mainADOConnection, QStringLiteral(
        "select count(id_role) as V from tMenuRole where id_role in "
        "(select id_role from tUserRole where id_user=:@id_user) and id_menu=:@id_menu"));
    q.setParam(QStringLiteral("id_menu"), menuId);
    return q.run().intValue(QStringLiteral("V")) >= 1;
}

void TfrmMain::ShowMenuByRight(const char* name, int menuId)
{
    menuItem(QString::fromLatin1(name))->setVisible(UserHasMenu(menuId));
}

// The module switches of the company (table SCH, one row) take their items
// away from everybody; a switched-on module shows them by the menu rights.
void TfrmMain::ApplyModuleSwitches()
{
    db::Query q(mainADOConnection, QStringLiteral("select * from SCH"));
    q.open();
    // Without exactly one row there is no clear setting, and the items stay as the rights pass
    // left them.
    if (q.recordCount() != 1)
        return;
    const bool sch = flagSet(q.fieldByName(QStringLiteral("CheckedSch")));
    const bool adv = flagSet(q.fieldByName(QStringLiteral("CheckedAdv")));
    const bool project = flagSet(q.fieldByName(QStringLiteral("CheckedProject")));

    const std::pair<const char*, int> schItems[] = {{"pmKT", 108}, {"mmMyCondition", 107}, {"mmTaskCondition", 106},
                                                    {"mmListsCondition", 105}};
    // Pairs each item with its menu id in tMenuRole. Off hides the item even from users who hold
    // the right; on shows it only to those who do. pmKT sits in the grid's popup menu and is found
    // through menuItem as well.
    for (const auto& [name, id] : schItems) {
        if (sch)
            ShowMenuByRight(name, id);
        else
            menuItem(QString::fromLatin1(name))->setVisible(false);
    }
    const std::pair<const char*, int> advItems[] = {{"mmAdditionalMenu", 145}, {"mmMoveMySql", 146}, {"mmMySqlMove", 149}};
    for (const auto& [name, id] : advItems) {
        if (adv)
            ShowMenuByRight(name, id);
        else
            menuItem(QString::fromLatin1(name))->setVisible(false);
    }
    // The switch is tested first, so the right is queried only for a company that uses the module.
    // Item and button always get the same state.
    const bool projects = project && UserHasMenu(152);
    menuItem(QStringLiteral("mmProjects"))->setVisible(projects);
    toolButton(QStringLiteral("tbProjects"))->setShown(projects);
}

// Hides the whole main menu and its buttons, then shows what the rows of SELECT_MAINMENU name. The
// query runs before anything is hidden, so an error in it leaves the menu as it was.
void TfrmMain::AccessDisappearMenu()
{
    db::Connection& conn = mainADOConnection;
    UserQuery rights(conn, QStringLiteral("exec SELECT_MAINMENU :@id_user"));
    rights.run();

    for (QAction* top : mainMenu->topItems()) {
        DisappearMainMenu(top);
        top->setVisible(false);
    }
    for (TToolButton* b : mainToolButtons)
        b->setShown(false);

    // Each row is looked up in the whole menu tree. Showing an item does not show its parents: a
    // command deep in a submenu is reachable only if the rows also name the menus above it.
    for (rights.first(); !rights.eof(); rights.next()) {
        const QString engName = rights.fieldByName(QStringLiteral("EngName")).toString();
        const QString rusName = rights.fieldByName(QStringLiteral("RusName")).toString();
        for (QAction* top : mainMenu->topItems()) {
            if (!engName.isEmpty() && top->objectName() == engName)
                top->setVisible(true);
            RECMENU(top, engName, rusName);
        }
    }

    // Editing the folder tree.
    conn.exec(QStringLiteral("insert into tUserTree (id_role, Edit_tree) "
                             "select id_role, 1 from tRole where id_role not in (select id_role from tUserTree)"));
    const bool editTree =
        UserQuery(conn, QStringLiteral("select max(cast(Edit_Tree as int)) as ACCESS from tUserTree where id_role in "
                                       "(select id_role from tUserRole where id_user=:@id_user)"))
            .run()
            .intValue(QStringLiteral("ACCESS"))
        != 0;
    // Without the right the tree has no popup menu, and its tool bar disappears too.
    leftTreeListPopup = editTree ? pmLeftTree : nullptr;
    leftToolBar->setVisible(editTree);

    // Deleting contacts completely.
    UserQuery del(conn, QStringLiteral("select max(cast(isnull(DeleteCont,0) as int)) as ACCESS, "
                                       "max(cast(isnull(Visible,0) as int)) as ACCESS_PANEL from tRoleTablePanel "
                                       "where id_role in (select id_role from tUserRole where id_user=:@id_user)"));
    del.run();
    // Both values must be 1, but each is a maximum over the user's roles, so they may come from
    // different ones: a role with 1 and 0 and another with 0 and 1 together allow deleting.
    const bool canDelete = del.intValue(QStringLiteral("ACCESS")) == 1 && del.intValue(QStringLiteral("ACCESS_PANEL")) == 1;
    menuItem(QStringLiteral("pmDeleteContacts"))->setVisible(canDelete);
    toolButton(QStringLiteral("tbDlt"))->setShown(canDelete);
}

// Hides every item at all depths one by one. Showing a submenu later therefore brings back only
// those of its entries that are granted themselves.
void TfrmMain::DisappearMainMenu(QAction* item)
{
    for (QAction* child : TMainMenu::children(item)) {
        if (child->menu())
            DisappearMainMenu(child);
        child->setVisible(false);
    }
}

// Shows the item named engName below the given one, along with the buttons tied to it. The search
// goes on after a match and also enters hidden submenus, since the rows may name a child before
// its parent.
void TfrmMain::RECMENU(QAction* item, const QString& engName, const QString& rusName)
{
    for (QAction* child : TMainMenu::children(item)) {
        if (!engName.isEmpty() && child->objectName() == engName) {
            child->setVisible(true);
            const QString caption = child->text().trimmed();
            // The program's caption wins over the stored one: where the trimmed texts differ,
            // RusName in tMenu is overwritten. Once they agree, no further update is made.
            if (caption != rusName.trimmed()) {
                db::Query q(mainADOConnection, QStringLiteral("update tMenu set RusName=:@RusName where EngName=:@EngName"));
                q.setParam(QStringLiteral("RusName"), caption);
                q.setParam(QStringLiteral("EngName"), engName);
                q.execSQL();
            }
            child->setText(caption);
            for (TToolButton* b : mainToolButtons)
                if (b->MenuItem() == child)
                    b->setShown(true);
        }
        if (child->menu())
            RECMENU(child, engName, rusName);
    }
}

// The rows of tUserButtons name the commands whose buttons the user does not want. The first pass
// marks those and shows the other buttons with a visible item; the second hides the marked ones
// and clears the mark.
void TfrmMain::ApplyUserButtons()
{
    try {
        UserQuery q(mainADOConnection, QStringLiteral("select distinct(MenuItem) as MenuItem from tUserButtons "
                                                      "where id_user=:@id_user"));
        q.run();
        QStringList hidden;
        for (q.first(); !q.eof(); q.next())
            hidden << q.fieldByName(QStringLiteral("MenuItem")).toString();
        for (TToolButton* b : mainToolButtons) {
            QAction* item = b->MenuItem();
            // A button without a menu item, or with one hidden by the rights, is left as it is;
            // the user's choice cannot bring it back.
            if (!item || !item->isVisible())
                continue;
            b->Marked = hidden.contains(item->objectName());
            if (!b->Marked)
                b->setShown(true);
        }
        for (TToolButton* b : mainToolButtons) {
            if (b->Marked) {
                b->Marked = false;
                b->setShown(false);
            }
        }
    } catch (const db::DbError& e) {
        // A lost connection goes on to the caller; any other database error is shown, and the
        // start-up continues.
        if (e.connectionLost())
            throw;
        TDMFunction::ZOTShowMessage(e.message());
    }
    // Hidden for every user, whatever the passes above decided, so this has to stay last.
    toolButton(QStringLiteral("tbMainScript"))->setShown(false);
}

// Appends to both lists in step, so the same index gives a command's name and its caption. The
// lists are not cleared first. Captions lose the "&" that marks the keyboard letter in menus.
void TfrmMain::ListToolbarCommands(QStringList& names, QStringList& captions) const
{
    for (TToolButton* b : mainToolButtons) {
        QAction* item = b->MenuItem();
        if (!item || !item->isVisible())
            continue;
        names << item->objectName();
        captions << QString(item->text()).remove(QLatin1Char('&'));
    }
}

QString TfrmMain::GetComputerNetName()
{
    return QSysInfo::machineHostName().remove(QLatin1Char(' '));
}

// Checked when the user has a row for menu id 154 with Checked=1; no row counts as unticked.
// mmCardClick writes that same row.
void TfrmMain::RefreshCardTick()
{
    UserQuery q(mainADOConnection, QStringLiteral("select count(id_user) as Res from tMenuAddingCard "
                                                  "where id_user=:@id_user and id_menu=154 and Checked=1"));
    menuItem(QStringLiteral("mmCard"))->setChecked(q.run().intValue(QStringLiteral("Res")) != 0);
}

// Menu commands.

void TfrmMain::mmPumpPageClick() { OpenWindowLater("TfrmPumpPage"); }
// The texts in these handlers are keys and must match the name given to RegisterWindow exactly;
// the compiler cannot check them, and a name that is not registered opens nothing.
void TfrmMain::mmNomenClick() { OpenWindowLater("TfrmShowDbImage"); }
void TfrmMain::mmWarehouseClick() { OpenWindowLater("TfrmWarehouse"); }
void TfrmMain::mmFieldVsNumberClick() { OpenWindowLater("TfrmFieldVsNumber"); }
void TfrmMain::mmChangeUserPWDClick() { OpenWindowLater("TfrmNewUserPWD"); }
void TfrmMain::mmCurrencyClick() { OpenWindowLater("TfrmCurrency"); }
void TfrmMain::mmFastAccessClick() { OpenWindowLater("TfrmFastAccess"); }
void TfrmMain::mmOrderNewClick() { OpenWindowLater("TfrmOrderNew"); }
void TfrmMain::mmOrderListClick() { OpenWindowLater("TfrmOrder"); }
void TfrmMain::mmProjectsClick() { OpenWindowLater("TfrmProjects"); }
void TfrmMain::mmTalkClick() { OpenWindowLater("TfrmTalk"); }
void TfrmMain::mmFunnelClick() { OpenWindowLater("TfrmFunnel"); }
void TfrmMain::mmDateNotClick() { OpenWindowLater("TfrmDateNot"); }
void TfrmMain::mmMySqlMoveClick() { OpenWindowLater("TfrmMySqlNotebook"); }
void TfrmMain::miDBNewClick() { OpenWindowLater("TfrmNewDataBase"); }
void TfrmMain::miDeleteDBClick() { OpenWindowLater("TfrmDeleteDataBase"); }
void TfrmMain::miUserAndPwdClick() { OpenWindowLater("TfrmDeleteUser"); }
void TfrmMain::mmEditGuideClick() { OpenWindowLater("TfrmEditGuide"); }
void TfrmMain::mmUniqGuideClick() { OpenWindowLater("TfrmUniqGuide"); }
void TfrmMain::mmMultiGuideShedulerClick() { OpenWindowLater("TfrmMultiGuideSheduler"); }
// Runs the same command as the grid's popup menu, so both ways of deleting share one path.
void TfrmMain::mmDeleteSelectedContactsClick() { pmDeleteContactsClick(); }
void TfrmMain::mmRelopadArchBaseClick() { OpenWindowLater("TfrmReloadArch"); }
void TfrmMain::mmMoveUserInfoClick() { OpenWindowLater("TfrmMoveUserInfo"); }
void TfrmMain::mmRemoveUserInfoClick() { OpenWindowLater("TfrmRemoveUserInfo"); }
void TfrmMain::mmAboutClick() { OpenWindowLater("TfrmAboutUs"); }
void TfrmMain::mmFilmClick() { OpenWindowLater("TfrmFilm"); }

void TfrmMain::mmShbBaseClick()
{
    CloseAllForm();
    OpenWindowLater("TfrmMigrationBase");
}

void TfrmMain::mmShbReOpenClick()
{
    CloseAllForm();
    OpenWindowLater("TfrmReloadMigration");
}

namespace {
// The backup notice, unless the user asked not to see it again.
bool archWarningDue(const QString& value)
{
    // The value is named after the window that is about to open, so each notice is silenced
    // separately. On first use "0" is written and the notice is due; any other stored text
    // silences it.
    Registry reg(QStringLiteral("frmArchWarning"));
    if (!reg.valueExists(value))
        reg.writeString(value, QStringLiteral("0"));
    return reg.readString(value) == QLatin1String("0");
}
} // namespace

void TfrmMain::mmArchBaseClick()
{
    if (archWarningDue(QStringLiteral("frmArch"))) {
        // Set before the notice is opened, since its opener runs within the next call. 0 stands
        // for the archive command and 1 for mmSqlAgent.
        ArchWarningMode = 0;
        OpenWindowLater("TfrmArchWarning");
    }
    OpenWindowLater("TfrmArch");
}

void TfrmMain::mmSqlAgentClick()
{
    if (archWarningDue(QStringLiteral("frmSqlAgent"))) {
        ArchWarningMode = 1;
        OpenWindowLater("TfrmArchWarning");
    }
    OpenWindowLater("TfrmSqlAgent");
}

void TfrmMain::mmCPUClick()
{
    // Starts the separate program CPU from the application's folder and passes it this process's
    // id. It is detached, so it does not end with this window.
    QProcess::startDetached(QCoreApplication::applicationDirPath() + QStringLiteral("/CPU"),
                            {QString::number(QCoreApplication::applicationPid())});
}

void TfrmMain::mmCalcClick()
{
    // Tries the calculators in this order and starts the first one found in the search path; with
    // none installed the command does nothing.
    for (const char* program : {"gnome-calculator", "kcalc", "mate-calc", "galculator", "xcalc"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty()) {
            QProcess::startDetached(path, {});
            return;
        }
    }
}

void TfrmMain::mmHelpCRMClick()
{
    // Leaves the file to whatever program the desktop has set for its type.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/Tarvix CRM Help.chm")));
}

void TfrmMain::mmAdditionalMenuClick()
{
    RefreshCardTick();
}

// On a machine named TerminalServer the second condition is not evaluated at all; elsewhere the
// window opens only if funcRegisterChilkatDll returns true.
void TfrmMain::mmMoveMySqlClick()
{
    // The MySQL client library is part of the program; only the tunnel check remains.
    if (GetComputerNetName() != QLatin1String("TerminalServer") && !TDMFunction::funcRegisterChilkatDll())
        return;
    OpenWindowLater("TfrmMySqlMove");
}

void TfrmMain::mmCardClick()
{
    // The item has already changed its tick; store the new state.
    const int checked = menuItem(QStringLiteral("mmCard"))->isChecked() ? 1 : 0;
    UserQuery upd(mainADOConnection, QStringLiteral("update tMenuAddingCard set Checked=:@Checked "
                                                    "where id_menu=154 and id_user=:@id_user"));
    upd.setParam(QStringLiteral("Checked"), checked);
    // No updated row means that the user has no entry yet, so one is inserted. Updating first
    // keeps a second click from adding a second row.
    if (upd.execSQL() == 0) {
        UserQuery ins(mainADOConnection, QStringLiteral("insert into tMenuAddingCard (id_menu, id_user, Checked) "
                                                        "values (154, :@id_user, :@Checked)"));
        ins.setParam(QStringLiteral("Checked"), checked);
        ins.execSQL();
    }
}

void TfrmMain::mmExitYesClick()
{
    close();
}

void TfrmMain::ToolButton3Click()
{
    // Nothing may escape from here, because Qt does not support exceptions thrown out of a slot.
    try {
        CloseAllForm();
    } catch (...) {
    }
}

namespace {
QHash<QString, std::function<void()>>& windowOpeners()
{
    // A static inside the function is created at the first call, so windows may register from
    // static initializers in any order.
    static QHash<QString, std::function<void()>> openers;
    return openers;
}
} // namespace

void TfrmMain::RegisterWindow(const QString& windowClass, std::function<void()> open)
{
    // A second registration under the same name replaces the first.
    windowOpeners().insert(windowClass, std::move(open));
}

void TfrmMain::OpenWindowLater(const char* windowClass)
{
    // An unknown name gives an empty function, which the test below skips. Despite the method's
    // name the opener is called at once. It is a copy, so the opener may itself change the table
    // without harm to the call in progress.
    const auto open = windowOpeners().value(QString::fromLatin1(windowClass));
    if (open)
        open();
}

void TfrmMain::OpenSshTunnel()
{
    // Configured tunnels are opened by the SSH tunnel layer; without one the
    // login connects directly.
}

void TfrmMain::CloseSshTunnel()
{
}

QString TfrmMain::FileVersion()
{
    // The macro must expand to a string literal, because QStringLiteral works at compile time.
    return QStringLiteral(TARVIX_VERSION);
}

// Clearing the list also loses the current selection, so the caller has to select the database
// again. The names arrive without the CRM prefix.
void TfrmMain::OpenDatabaseList()
{
    qryDB->open();
    lcDB->clear();
    for (qryDB->first(); !qryDB->eof(); qryDB->next())
        lcDB->addItem(qryDB->fieldByName(QStringLiteral("Name")).toString());
}

void TfrmMain::SaveFormToRegistry(const QString& formName, int width, int height)
{
    // Each window has its own key, and the sizes are stored as decimal text, the form that
    // LoadFormFromRegistry parses.
    Registry reg(formName);
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height));
}

// The caller passes its default size in width and height, and they change only where a usable
// stored value exists.
void TfrmMain::LoadFormFromRegistry(const QString& formName, int& width, int& height)
{
    Registry reg(formName);
    // These two windows get a stored size of 300 by 400 on first use; the others keep the caller's
    // size until one has been saved.
    if (formName == QLatin1String("frmValueGuide") || formName == QLatin1String("frmValueG")) {
        if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
            reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("300"));
        if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
            reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("400"));
    }
    const QString w = reg.readString(QStringLiteral("WidthForm"));
    const QString h = reg.readString(QStringLiteral("HeightForm"));
    // If either value is missing, neither is used, so a stored width is not combined with a
    // default height.
    if (w.isEmpty() || h.isEmpty())
        return;
    bool ok = false;
    const int wi = w.toInt(&ok);
    if (!ok)
        return;
    width = wi;
    // The width has been taken by this point; a height that is not a number leaves only the height
    // at the caller's value.
    const int hi = h.toInt(&ok);
    if (!ok)
        return;
    height = hi;
}
