// The main window: its global state, building the window and its timers,
// services other units ask of it. The start-up sequence is in
// MainWindowStartup.cpp, the menus and their commands in MainWindowMenus.cpp, the
// contacts grid in MainWindowGrid.cpp, the folder tree in MainWindowFolderTree.cpp, the
// database switch in MainWindowDatabaseSwitch.cpp and closing the program with the
// application events in MainWindowClose.cpp.
#include "shell/MainWindow.h"
#include "shell/StartupStatements.h"
#include "platform/widgets/IconList.h"

#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"
#include "shell/LostConnection.h"
#include "shell/MainMenu.h"
#include "shell/Swallow.h"
#include "shell/ProgramVersion.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QSplitter>
#include <QSysInfo>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>

namespace {
QTimer* makeTimer(QObject* owner, const char* name, int interval, bool enabled)
{
    auto* t = new QTimer(owner);
    t->setObjectName(QString::fromLatin1(name));
    armTimer(t, interval, enabled);
    return t;
}
} // namespace

MainWindow::MainWindow()
{
    setMainWindow(this);
    session::forgetModuleSwitches();
    lostconnection::onRestored(this, [this](db::Connection& conn) {
        if (&conn == &mainADOConnection)
            afterReconnect();
    });
    setObjectName(QStringLiteral("frmMain"));
    qryDB = std::make_unique<db::Query>(mainADOConnection, startupsql::kDatabases);
    qrySQL = std::make_unique<db::Query>(mainADOConnection);

    buildMenus();

    auto* split = new QSplitter(this);
    spLL = new QWidget(split);
    spLL->setObjectName(QStringLiteral("spLL"));
    auto* left = new QVBoxLayout(spLL);
    left->setContentsMargins(0, 0, 0, 0);
    leftToolBar = new QToolBar(spLL);
    leftToolBar->setObjectName(QStringLiteral("leftToolBar"));
    // The tree's commands stand one under another: all of them show in the
    // narrow panel.
    leftToolBar->setOrientation(Qt::Vertical);
    splRightSide = new QSplitter(Qt::Vertical, split);
    splRightSide->setObjectName(QStringLiteral("splRightSide"));
    splRightSide->setChildrenCollapsible(false);
    auto* right = new QWidget(splRightSide);
    buildWorkspace(spLL, right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 1000});
    setCentralWidget(split);

    timerTree = makeTimer(this, "TimerTree", 300, true);
    tmUserTask = makeTimer(this, "tmUserTask", 900000, false);
    tmBlick = makeTimer(this, "tmBlick", 2000, false);
    tmBigZadanie = makeTimer(this, "tmBigZadanie", 600000, false);
    tMainGriedInterval = makeTimer(this, "tMainGriedInterval", 0, false);
    tmChat = makeTimer(this, "tmChat", 5000, false);
    tmPOP3 = makeTimer(this, "tmPOP3", 10000, false);

    connectWorkspace();
    connect(lcDB, &QComboBox::activated, this, [this] { lcDBCloseUp(); });
    connect(tmChat, &QTimer::timeout, this, &MainWindow::tmChatTimer);
    installApplicationEvents();
    setUp();
}

MainWindow::~MainWindow()
{
    // The application's events stop reaching the window before its parts go.
    delete m_appEvents;
    m_appEvents = nullptr;
    forgetInstance();
    if (mainWindow() == this) {
        setMainWindow(nullptr);
        login::forgetSignIn();
    }
    delete mainMenu;
    // The folder tree's image list is the window's own (the tree only copies
    // its pictures into its nodes).
    leftTreeList->setImages(nullptr);
    delete imageListTree;
    imageListTree = nullptr;
}

void MainWindow::setUp()
{
    mailingTaskList.clear();
    mailingContactList.clear();
    startupCardShow = false;
    sessionStartDate = QDate::currentDate();
    mainADOConnection.close();
    dataBasePrefix = QStringLiteral("CRM");   // the window's named string "strconstBegin"
    menuItem(QStringLiteral("mmPanelV"))->setText(QStringLiteral("Спрятать дерево"));
    toolButton(QStringLiteral("tbButtonLeft"))->setToolTip(QStringLiteral("Спрятать дерево"));
    // Whether it opens maximised is the stored placement's to say when it is
    // first shown (restoreWindowPlacement): a window state set here would make
    // the native window before its place is known.
    // The start-up gives the allowed ones their shortcuts again.
    for (const char* name : {"mmFindContact", "mmFindContactAgain", "miAutoReplay", "mnNewReport", "mmCreateAdvReport"})
        menuItem(QString::fromLatin1(name))->setShortcut(QKeySequence());
    idleMailCheckArmed = false;
    programClosing = false;
    cutCopyState = 1;
    mailingTaskToRun = 0;
    harvestList.clear();
    mailingStopRequest = false;
    mailCheckFromLastDate = true;
    treeDrivesGrid = true;
    askPasswordOnSwitch = true;
    mainCaption = QStringLiteral("Tarvix CRM");
    firstActivation = false;
    setWindowTitle(mainCaption);
    treeNodeDragging = false;
    treeDragOff = true;
}

void MainWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Refreshing on activation: the user asked for nothing; the next refresh reads again.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        logOnly(lcShell(), [this] { refreshOnActivate(); });
    // The window's icon after a restore: nothing the user asked for.
    if (e->type() == QEvent::WindowStateChange)
        logOnly(lcShell(), [this] { applicationEventsRestore(); });
}

void MainWindow::refreshOnActivate()
{
    if (lcDB && !lcDB->currentText().isEmpty())
        currentDataBase = lcDB->currentText();
    // From here on the card's leave control checks again: the start-up's
    // own showing of the card is over. Cleared once this activation has been
    // delivered: the window that lost the activation (the reopened card)
    // hears of it after the main window, and that deactivation is still the
    // start-up's.
    if (startupCardShow)
        QMetaObject::invokeMethod(this, [this] { startupCardShow = false; }, Qt::QueuedConnection);
    // FirstActivation: the first activation after the start-up has passed.
    if (firstActivation || !userSessionStarted)
        return;
    firstActivation = true;
    if (!filmNoShow)
        openWindowLater("VideoLessonsWindow");
    // The start-of-session mail harvest runs when the program is idle.
    idleMailCheckArmed = true;
}

QString MainWindow::computerNetName()
{
    return QSysInfo::machineHostName().remove(QLatin1Char(' '));
}

void MainWindow::openWindowLater(const char* windowClass)
{
    openRegisteredWindowNow(QString::fromLatin1(windowClass));
}

void MainWindow::restoreTreePanelSizes(int widthTree, int heightTree)
{
    if (auto* split = qobject_cast<QSplitter*>(spLL->parentWidget()); split && widthTree > 0)
        split->setSizes({widthTree, qMax(1, split->width() - widthTree)});
    treeHeight = heightTree;
    if (m_relationLink)
        m_relationLink->restoreHeight(heightTree);
}

// openSshTunnel and closeSshTunnel: SshTunnelDialog.cpp.

QString MainWindow::fileVersion()
{
    return programVersion();
}

void MainWindow::openDatabaseList()
{
    qryDB->open();
    lcDB->clear();
    for (qryDB->first(); !qryDB->eof(); qryDB->next())
        lcDB->addItem(qryDB->fieldByName(QStringLiteral("Name")).toString());
}
