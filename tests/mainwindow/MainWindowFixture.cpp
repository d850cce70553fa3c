/*
 * Gives each test a main window on the test database and the means to set its rights, look at its
 * menus and watch its network use. SetUp ends in startAs, which builds the window, opens its
 * connection, sets the global currentUserId and then makes the helper module; the window's
 * start-up runs only when a test calls runStartup. Rights and module switches are written through
 * the fixture's own conn, so they must be in the database before that call.
 */
#include "tests/mainwindow/MainWindowFixture.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"
#include "shell/HelperModule.h"
#include "shell/OutsideAddresses.h"
#include "shell/RetiredDefaults.h"
#include "shell/Session.h"
#include "shell/CrmLoginDialog.h"
#include "shell/ServerDiscoveryWindow.h"
#include "platform/db/NoticeListener.h"
#include "tests/support/OutboundConnections.h"
#include "tests/support/Waits.h"

#include <QTest>

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The UDP sockets (IPv4 and IPv6) that this process holds, bound or not.
QStringList ownUdpSockets()
{
    QStringList own;
    // Tries every descriptor number below the process limit; getsockopt fails for closed numbers
    // and for files that are not sockets, so those drop out.
    const int last = int(::sysconf(_SC_OPEN_MAX));
    for (int fd = 0; fd < last; ++fd) {
        int type = 0, domain = 0;
        socklen_t len = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM)
            continue;
        // getsockopt overwrites len with the size it returned, so it is set again before the next
        // call.
        len = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && (domain == AF_INET || domain == AF_INET6))
            own << QString::number(fd);
    }
    return own;
}

// A full URL gives its host directly. "localhost:5432" parses as scheme "localhost" without a
// host, so the text before the first colon is taken instead. Names are not looked up: one other
// than "localhost" makes a null QHostAddress, which is not loopback, and so counts as an outside
// address.
bool isLoopbackAddress(const QString& address)
{
    const QUrl url(address);
    QString host = url.isValid() && !url.host().isEmpty() ? url.host() : address.section(QLatin1Char(':'), 0, 0);
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

void MainWindowTest::SetUp()
{
    DbTest::SetUp();
    // These stored settings are removed before startAs, so the window is built without values that
    // an earlier test may have left.
    Registry root;
    for (const char* key : {"ReopenTask", "ReopenMainTable", "AllTroubleNone", "TypeScrollMainTable", "frmFilm"})
        root.deleteKey(QString::fromLatin1(key));
    root.deleteValue(QStringLiteral("Talk_Sec"));
    startAs(1);
}

void MainWindowTest::TearDown()
{
    // The helper goes before the window, in the reverse of the order in which startAs made them,
    // and both go before the base class cleans up. currentUserId is global and would otherwise
    // reach the next test.
    helper.reset();
    main.reset();
    currentUserId = 0;
    DbTest::TearDown();
}

// No password is checked: the user is whoever currentUserId says. The database is taken from
// params at the time of the call, so a test can change params.database first and then call this
// again.
void MainWindowTest::startAs(int userId)
{
    helper.reset();
    // Without this reset the old window would still exist while the new one is built, since
    // make_unique runs before the assignment.
    main.reset();
    main = std::make_unique<MainWindow>();
    main->mainADOConnection.open(params);
    currentUserId = userId;
    helper = std::make_unique<shared::Module>();
}

void MainWindowTest::grantMenu(int role, const QList<int>& menuIds)
{
    for (int id : menuIds)
        conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (%1, %2)").arg(id).arg(role));
}

void MainWindowTest::setModules(int sch, int adv, int project)
{
    // The old row is deleted first, so a test can call this repeatedly and there is still exactly
    // one row.
    conn.exec(QStringLiteral("delete from SCH"));
    conn.exec(QStringLiteral("insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
                             "values (1, %1, %2, %3, 0)").arg(sch).arg(adv).arg(project));
}

// Gives the first column of the first row, or an invalid QVariant when the query finds no rows.
QVariant MainWindowTest::scalar(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

std::string MainWindowTest::visibleItems() const
{
    QStringList names;
    for (auto it = main->mainMenu->items().cbegin(); it != main->mainMenu->items().cend(); ++it)
        if (it.value()->isVisible())
            names << it.key();
    names.sort();
    return names.join(QLatin1Char(' ')).toStdString();
}

std::string MainWindowTest::shownButtons() const
{
    QStringList names;
    for (ToolBarButton* b : main->mainToolButtons)
        if (b->shown())
            names << b->objectName();
    names.sort();
    return names.join(QLatin1Char(' ')).toStdString();
}

void MainWindowTest::expectNothingLeavesTheComputer(const QString& settingsFolder)
{
    // Remembered for the last line, which puts the folder back. The checks in between are EXPECT
    // and not ASSERT, because an ASSERT would return early and leave later tests on the wrong
    // settings.
    const QString keptFolder = QFileInfo(Registry::filePath()).absolutePath();
    Registry::setFolder(settingsFolder);
    // Attempts recorded so far are dropped, so the check near the end covers only what happens
    // from here on.
    outbound::clear();
    outbound::BrowserWatch browser;
    // Has to come after setFolder, so that it works on the settings given by the caller.
    retired::clearOnce();

    {
        // The block destroys the dialog before the main window starts up, and processEvents runs
        // what showing it has queued.
        CrmLoginDialog dlg(main.get());
        dlg.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(ServerDiscoveryWindow::instance());
        if (ServerDiscoveryWindow::instance()) {
            EXPECT_FALSE(ServerDiscoveryWindow::instance()->discoverySent);
            EXPECT_FALSE(ServerDiscoveryWindow::instance()->discoveryRunning());
        }
        dlg.close();
    }
    session::forgetModuleSwitches();
    runStartup();
    QCoreApplication::processEvents();

    // An empty address counts as not set and passes.
    for (const outside::Address& a : outside::all()) {
        SCOPED_TRACE(a.setting.toStdString());
        EXPECT_TRUE(a.value.isEmpty() || isLoopbackAddress(a.value)) << a.value.toStdString();
    }
    // findChild searches the window's children at every depth by object name; a null pointer means
    // that start-up made no such object.
    EXPECT_FALSE(main->findChild<QObject*>(QStringLiteral("RatesImport")));
    EXPECT_FALSE(main->findChild<QObject*>(QStringLiteral("VersionCheck")));
    if (ServerDiscoveryWindow::instance()) {
        EXPECT_FALSE(ServerDiscoveryWindow::instance()->discoverySent);
    }
    EXPECT_TRUE(main->resolvedServerAddress.isEmpty());
    EXPECT_EQ(ownUdpSockets(), QStringList());
    EXPECT_TRUE(outbound::attempts().isEmpty()) << outbound::attempts().join(QLatin1Char('\n')).toStdString();
    // The chat listens through the database instead.
    EXPECT_TRUE(main->toolButton(QStringLiteral("tbChat"))->shown());
    // (Its connection opens while the window goes on.)
    EXPECT_TRUE(main->chatListener
                && QTest::qWaitFor([&] { return main->chatListener->listening(); }, testwait::hungMs));

    Registry::setFolder(keptFolder);
}
