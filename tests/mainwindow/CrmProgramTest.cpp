// The main window as the program assembles it, with every window library
// joined, as a user meets it after the start-up.
#include "admin/RolesDialog.h"
#include "admin/NewUserDialog.h"
#include "shell/CrmLoginDialog.h"
#include "app/CrmWindows.h"
#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"
#include "shell/TarvixApplication.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/mainwindow/VisibleCommands.h"
#include "tests/support/OutboundConnections.h"
#include "tests/support/Screen1366x768.h"
#include "tests/support/WindowChecks.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <functional>

namespace {

class CrmProgram : public WorkspaceTest {
protected:
    void installWindows() override { installCrmWindows(main.get()); }
};

// Commands that the machine decides: a calculator program installed, the
// help file and the load monitor beside the program.
const QStringList kMachineCommands{QStringLiteral("mmCalc"), QStringLiteral("mmHelpCRM"), QStringLiteral("mmCPU")};

// Registered names that run a service, not a window.
const QStringList kServices{QStringLiteral("RefreshWarehouse"), QStringLiteral("MySqlTransferCheck"),
                            QStringLiteral("UnsortedMailWindow"), QStringLiteral("BackupNoticeDialog")};

// Opens every registered window on a 1366 px wide screen, `look` at each
// window that comes up (modal ones while they run), then closes it. Every
// question is answered "Отмена", so nothing is changed.
void openEveryWindow(ScriptedDialogs& dialogs, const std::function<void(const QString&, QWidget*)>& look)
{
    for (const QString& name : MainWindow::registeredWindows()) {
        if (kServices.contains(name))
            continue;
        dialogs.clear();
        for (int i = 0; i < 20; ++i)
            dialogs.queueResult(Answer::Cancel);
        QSet<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                before << w;
        QSet<QWidget*> seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || seen.contains(m))
                return;
            seen << m;
            look(name, m);
            if (auto* d = qobject_cast<QDialog*>(m))
                d->reject();
            else
                m->close();
        });
        poll.start();
        MainWindow::openRegisteredWindowNow(name);
        poll.stop();
        QApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || before.contains(w) || seen.contains(w))
                continue;
            look(name, w);
            QPointer<QWidget> alive(w);
            w->close();
            if (alive && alive->isVisible())
                alive->hide();
        }
        QApplication::processEvents();
    }
}

} // namespace

// Every window of the program fits a 1366 x 768 screen as it opens: its
// frame is on the screen and centred on the window it opens from, its labels and buttons read whole and in Russian,
// and every tool bar shows all its commands (none behind the bar's "»"); the main window
// too, at the screen's size.
TEST_F(CrmProgram, EveryWindowFitsA1366By768Screen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768));
    TarvixApplication::showEveryToolCommand(qApp);
    TarvixApplication::keepWindowsOnScreen(qApp);
    // A user who keeps every button on the main tool bar (the default).
    main->applyUserButtons();
    // The main window at the top of the screen: a window centred on the
    // screen instead of on it shows.
    main->resize(1366, 700);
    main->show();
    main->move(0, 0);
    // A contact in focus, so that the windows made for one open whole.
    const int folder = addFolder(QStringLiteral("Клиенты"));
    addContact(folder, {{"Edit1", QStringLiteral("Иван Петров")}});
    main->refreshTree();
    choose(folder);
    QApplication::processEvents();
    ASSERT_GT(main->gridContactId(), 0);
    QStringList faults = windowchecks::hiddenToolCommands(main.get()) + windowchecks::cutTexts(main.get())
                         + windowchecks::foreignTexts(main.get());
    EXPECT_LE(main->width(), 1366);
    int windows = 0;
    openEveryWindow(dialogs, [&](const QString& name, QWidget* w) {
        ++windows;
        QWidget* opener = w->parentWidget() ? w->parentWidget()->window() : main.get();
        for (const QString& fault : windowchecks::offScreen(w) + windowchecks::offCentre(w, opener)
                                        + windowchecks::hiddenToolCommands(w) + windowchecks::cutTexts(w)
                                        + windowchecks::foreignTexts(w))
            faults << name + QStringLiteral(": ") + fault;
    });
    EXPECT_GT(windows, 40);
    // The groups window, opened from the users window, with its rights commands.
    {
        RolesDialog groups(main.get());
        groups.openRoles();
        groups.show();
        ASSERT_NE(groups.button(QStringLiteral("miAccessMenu")), nullptr);
        faults << windowchecks::offScreen(&groups) + windowchecks::hiddenToolCommands(&groups)
                      + windowchecks::cutTexts(&groups) + windowchecks::foreignTexts(&groups);
    }
    // Windows that open from others: a new user of the users window, the
    // login dialog with and without its options.
    const auto shown = [&](QWidget* w) {
        w->show();
        QApplication::processEvents();
        faults << windowchecks::offScreen(w) + windowchecks::cutTexts(w) + windowchecks::foreignTexts(w);
        w->hide();
    };
    {
        NewUserDialog user(main.get());
        shown(&user);
    }
    {
        CrmLoginDialog login(main.get());
        login.prepareOnShow();
        shown(&login);
        login.cbSettings->setChecked(true);
        login.cbSettingsClick();
        shown(&login);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

// On fresh settings no window reaches another computer as it opens: every
// registered window is opened (a contact in focus) with no service switched
// on and no outside address set, and none attempts a connection, a datagram
// or a name lookup anywhere but to the company's server on this computer,
// nor hands an outside address to the browser. Attempts are refused where
// they are made, so nothing leaves the computer during the test.
TEST_F(CrmProgram, NoWindowReachesAnotherComputerOnFreshSettings)
{
    const QString keptFolder = QFileInfo(Registry::filePath()).absolutePath();
    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    Registry::setFolder(fresh.path());
    outbound::BrowserWatch browser;
    // The watch sees what it must: a connection and a name lookup, both
    // refused before anything is sent.
    {
        outbound::clear();
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QStringLiteral("192.0.2.1")), 80);
        probe.waitForConnected(5000);
        QHostInfo::fromName(QStringLiteral("probe.tarvix-crm.example"));
        QStringList seen = outbound::attempts();
        seen.removeDuplicates();   // a connection may be tried more than once
        EXPECT_EQ(seen.join(QLatin1Char(',')).toStdString(), "connect 192.0.2.1:80,lookup probe.tarvix-crm.example");
    }
    main->show();
    const int folder = addFolder(QStringLiteral("Клиенты"));
    addContact(folder, {{"Edit1", QStringLiteral("Иван Петров")}});
    main->refreshTree();
    choose(folder);
    QApplication::processEvents();
    outbound::clear();
    QStringList reached;
    openEveryWindow(dialogs, [&](const QString& name, QWidget*) {
        for (const QString& attempt : outbound::attempts())
            reached << name + QStringLiteral(": ") + attempt;
        outbound::clear();
    });
    for (const QString& attempt : outbound::attempts())
        reached << QStringLiteral("after the last window: ") + attempt;
    Registry::setFolder(keptFolder);
    EXPECT_TRUE(reached.isEmpty()) << reached.join(QLatin1Char('\n')).toStdString();
}

// The folder tree's caption "Структура контактов" reads whole beside its
// count column, also when the panel was stored narrower.
TEST_F(CrmProgram, TheFolderTreeShowsItsCaptionWhole)
{
    constexpr int nameColumn = 1;
    main->resize(1366, 700);
    main->show();
    QHeaderView* header = main->leftTreeList->header();
    ASSERT_EQ(header->model()->headerData(nameColumn, Qt::Horizontal).toString(), QStringLiteral("Структура контактов"));
    QWidget* panel = main->leftTreeList;
    while (panel->parentWidget() && !qobject_cast<QSplitter*>(panel->parentWidget()))
        panel = panel->parentWidget();
    auto* split = qobject_cast<QSplitter*>(panel->parentWidget());
    ASSERT_NE(split, nullptr);
    for (int stored : {260, 120}) {
        split->setSizes({stored, 1366 - stored});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_GE(header->sectionSize(nameColumn), header->sectionSizeHint(nameColumn)) << stored;
        EXPECT_FALSE(header->isSectionHidden(4)) << "the count column";
    }
}

// Every visible command of the main menu is there to use: the windows of
// every library are joined, so none is disabled as a click that would do
// nothing; a main tool button follows its menu item.
TEST_F(CrmProgram, EveryVisibleMenuCommandIsThereToUse)
{
    main->show();
    QList<std::pair<QString, QAction*>> commands;
    for (QAction* top : main->mainMenu->topItems())
        visibleCommands(top, QString(), commands);
    ASSERT_GT(commands.size(), 50);
    for (const auto& [path, a] : commands)
        if (!kMachineCommands.contains(a->objectName()))
            EXPECT_TRUE(a->isEnabled()) << path.toStdString() << " (" << a->objectName().toStdString() << ")";
    // The windows of other libraries behind commands, also of those that a
    // right or a module switch hides here.
    for (const char* window : {"NomenclatureDialog", "WarehouseStockWindow", "ChatWindow", "FilterListWindow", "ProjectsWindow",
                               "SalesFunnelWindow", "MySqlImportWizard", "NewDatabaseDialog", "GuideEditorWindow", "ContactChangesWindow"})
        EXPECT_TRUE(MainWindow::windowAvailable(window)) << window;
    EXPECT_TRUE(MainWindow::itemWindowAvailable("FilterDesignerWindow"));
    for (ToolBarButton* b : main->mainToolButtons)
        if (b->linkedMenuItem()) {
            EXPECT_EQ(b->isEnabled(), b->linkedMenuItem()->isEnabled()) << b->objectName().toStdString();
        }
}

// One key, one command: every shortcut of the main window (menu items, tool
// buttons, window-wide keys) belongs to one command, also with every menu item
// shown (as menu rights and module switches may show them) when the start-up
// hands out its shortcuts.
TEST_F(CrmProgram, EveryShortcutOfTheMainWindowHasOneCommand)
{
    main->show();
    std::function<void(QAction*)> showAll = [&](QAction* item) {
        item->setVisible(true);
        if (item->menu())
            for (QAction* child : MainMenu::children(item))
                showAll(child);
    };
    for (QAction* top : main->mainMenu->topItems())
        showAll(top);
    main->startupSession();

    QMap<QString, QStringList> owners;   // key -> the commands it triggers
    QList<QAction*> actions = main->findChildren<QAction*>();
    for (QAction* top : main->mainMenu->topItems()) {
        std::function<void(QAction*)> collect = [&](QAction* item) {
            actions << item;
            if (item->menu())
                for (QAction* child : MainMenu::children(item))
                    collect(child);
        };
        collect(top);
    }
    QSet<QAction*> seen;
    for (QAction* a : actions) {
        if (seen.contains(a) || a->shortcutContext() == Qt::WidgetShortcut)
            continue;
        seen.insert(a);
        for (const QKeySequence& key : a->shortcuts())
            if (!key.isEmpty())
                owners[key.toString()] << (a->objectName().isEmpty() ? a->text() : a->objectName());
    }
    for (QShortcut* sc : main->findChildren<QShortcut*>())
        if (!sc->key().isEmpty() && sc->context() != Qt::WidgetShortcut)
            owners[sc->key().toString()] << sc->objectName();
    ASSERT_TRUE(owners.contains(QStringLiteral("Ctrl+P")));
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << ": " << it.value().join(QStringLiteral(", ")).toStdString();
}
