// The login of a company with many folders over a team server's network: the
// login window's "Вход" to a main window that takes input (shown as the
// program shows it, its start-up run, its grid painted and its event loop
// idle), through a loopback proxy of the benchmark's own that adds 10 ms to
// every round trip (127.0.0.1 only), beside the honest limit over the same
// proxy and login: one connection opened, the user's password checked by a
// hand-written read of his row, and the folders with their contact counts
// read in one statement. The tree must show every folder of the raw read.
// Each login is made in a new main window and login window, joined to every
// window library as the program joins them; the first is the first use in
// the program. The round trips of each side are counted. The goal is a login
// under 1 s with 1,000 folders.
//
//   login_bench [folders = 1000] [latency ms = 10]
//
// Every wait is bounded: a run that has not ended within ten minutes ends the
// program with a message. Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "bench/LatencyProxy.h"
#include "app/CrmWindows.h"
#include "shell/HelperModule.h"
#include "platform/db/Query.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QThread>
#include <QTreeWidgetItemIterator>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int kContacts = 20000;
const QString kUserPassword = QStringLiteral("1915");
const QString kLoginPassword = QStringLiteral("bench-login");

// Ends the program when the benchmark has not ended in time, so that a hang
// of the login or the proxy never leaves it waiting.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "the benchmark did not end within %lld s\n", (long long)limit.count());
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// `folders` folders under the root and under one another, contacts spread
// over them, and the administrator's CRM password.
void buildFolders(db::Connection& c, int folders)
{
    c.exec(QStringLiteral("update tUser set password = (select p_productname from uspGetProductCode('t%1')) "
                          "where id_user = 1").arg(kUserPassword));
    const int root = db::Query(c, QStringLiteral("select min(id_tree) as r from tree where id_parent = 0"))
                         .run()
                         .fieldByName(QStringLiteral("r"))
                         .toInt();
    // A tenth of them under the root, the others under a folder made before them.
    c.exec(QStringLiteral("insert into tree (name, id_parent, IntSort) select 'Папка ' || g, %1, g % 7 "
                          "from generate_series(1, %2) g").arg(root).arg(std::max(1, folders / 10)));
    c.exec(QStringLiteral("insert into tree (name, id_parent, IntSort) select 'Ветвь ' || g, "
                          "(select min(id_tree) from tree where id_parent = %1) + g % %2, g % 5 "
                          "from generate_series(1, %3) g")
               .arg(root).arg(std::max(1, folders / 10)).arg(folders - std::max(1, folders / 10)));
    c.exec(QStringLiteral("insert into Contacts (id_contacts) overriding system value select g "
                          "from generate_series(1, %1) g").arg(kContacts));
    c.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select t.id_tree, c.id_contacts "
                          "from (select id_tree, row_number() over (order by id_tree) as n from tree where id_parent <> 0) t "
                          "join Contacts c on c.id_contacts % %1 = t.n - 1").arg(folders));
    // The administrators' role sees every folder.
    c.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) select id_tree, 1, 1, 0 from tree t "
                          "where not exists (select 1 from tTreeDen d where d.id_tree = t.id_tree and d.id_role = 1)"));
    c.exec(QStringLiteral("select tarvix_reset_identities()"));
    c.exec(QStringLiteral("analyze"));
}

// The honest limit of a login: one connection through the proxy, the user's
// row read by his name and its stored password compared with `stored` (the
// form the password is kept in, computed before the clock), then the folders
// with their contact counts in one statement. Microseconds; the rows stay in
// `rows`; 0 when the password did not match.
qint64 rawLogin(const QByteArray& conninfo, const QByteArray& stored, PGresult** rows)
{
    bench::Clock t;
    PGconn* pg = PQconnectdb(conninfo.constData());
    PGresult* user = PQexec(pg, "select id_user, password from tUser where lower(name) = lower('user')");
    const bool match = PQresultStatus(user) == PGRES_TUPLES_OK && PQntuples(user) == 1
                       && QByteArray(PQgetvalue(user, 0, 1)) == stored;
    PQclear(user);
    if (!match) {
        std::fprintf(stderr, "the baseline's password check failed\n");
        PQfinish(pg);
        return 0;
    }
    PGresult* res = PQexec(pg, "select t.id_tree, t.name, t.id_parent, t.IntSort, "
                               "(select count(*) from linksTreeContacts l where l.id_tree = t.id_tree) as kol "
                               "from tree t order by t.id_parent, t.IntSort, t.id_tree");
    const qint64 us = t.us();
    PQfinish(pg);
    PQclear(*rows);
    *rows = res;
    return us;
}

// The folders the tree shows (below its root): id -> name.
QHash<QString, QString> shownFolders(QTreeWidget* tree)
{
    QHash<QString, QString> shown;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->parent())
            shown.insert((*it)->text(0), (*it)->text(1));
    return shown;
}

// Every folder of the raw read below the root is in the tree with its name.
bool treeShowsEveryFolder(QTreeWidget* tree, const PGresult* rows, qint64* compared)
{
    const QHash<QString, QString> shown = shownFolders(tree);
    int folders = 0;
    for (int r = 0; r < PQntuples(rows); ++r) {
        if (QByteArray(PQgetvalue(rows, r, 2)) == "0")
            continue;   // the root, shown by the database's name
        ++folders;
        const QString id = QString::fromUtf8(PQgetvalue(rows, r, 0)), name = QString::fromUtf8(PQgetvalue(rows, r, 1));
        *compared += 2;
        if (shown.value(id) != name) {
            std::fprintf(stderr, "folder %s \"%s\": the tree shows \"%s\"\n", qPrintable(id), qPrintable(name),
                         qPrintable(shown.value(id)));
            return false;
        }
    }
    if (shown.size() != folders) {
        std::fprintf(stderr, "the tree shows %lld folders, the raw read %d\n", (long long)shown.size(), folders);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int folders = bench::sizeArg(argc, argv, 1, 1000);
    const int latencyMs = bench::sizeArg(argc, argv, 2, 10);
    Watchdog watchdog(std::chrono::minutes(10));
    QByteArray storedPassword;
    const QString base = QStringLiteral("bench_login_%1").arg(QCoreApplication::applicationPid());
    const auto env = bench::start<QApplication>(argc, argv, QStringLiteral("CRM") + base);
    if (!env)
        return 2;
    // The program's helper module, made once as the program makes it.
    new shared::Module(qApp);
    const QString loginName = QStringLiteral("tx_bench_login_%1").arg(QCoreApplication::applicationPid());
    {
        db::Connection admin;
        admin.open(bench::serverParams(QStringLiteral("postgres")));
        // The login reads the template's version: the server has one.
        if (!schema::SchemaInstaller::databaseExists(admin, schema::SchemaInstaller::templateDatabase()))
            schema::SchemaInstaller::ensureSystemDatabases(admin);
        admin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginName));
        admin.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE %3")
                       .arg(loginName, kLoginPassword, schema::SchemaInstaller::ownerRole()));
        db::Connection c;
        c.open(env->database.params());
        buildFolders(c, folders);
        storedPassword = db::Query(c, QStringLiteral("select password from tUser where id_user = 1"))
                             .run()
                             .fieldByName(QStringLiteral("password"))
                             .toString()
                             .toUtf8();
    }

    const int serverPort = qEnvironmentVariableIntValue("TARVIX_TEST_PGPORT");
    bench::LatencyProxy proxy(QStringLiteral("%1/.s.PGSQL.%2")
                                  .arg(qEnvironmentVariable("TARVIX_TEST_PGHOST"))
                                  .arg(serverPort > 0 ? serverPort : 5432)
                                  .toStdString(),
                              std::chrono::milliseconds(latencyMs));
    int rc = 0;
    if (proxy.port() == 0) {
        std::fprintf(stderr, "the proxy could not listen on 127.0.0.1\n");
        rc = 1;
    }
    const QByteArray conninfo = QStringLiteral("host=127.0.0.1 port=%1 dbname=CRM%2 user=%3 password=%4")
                                    .arg(proxy.port())
                                    .arg(base, loginName, kLoginPassword)
                                    .toUtf8();
    PGresult* rows = nullptr;
    qint64 compared = 0;
    bool complete = rc == 0;
    QStringList shownMessages;
    long tripsAtStop = 0, connectionsAtStop = 0;   // the proxy's counts when our clock stopped
    const auto ourLogin = [&](int) -> qint64 {
        if (!complete)
            return 0;
        auto main = std::make_unique<MainWindow>();
        installCrmWindows(main.get());
        // The main window's start-up frees the login window, as in the program.
        QPointer<CrmLoginDialog> dialog = new CrmLoginDialog(main.get());
        dialog->prepareOnShow();
        ScriptedDialogs dialogs;
        dialog->cbServers->setEditText(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
        dialog->edBase->setText(base);
        dialog->findChild<QRadioButton*>(QStringLiteral("rbnamePassword"))->setChecked(true);
        dialog->edSQLName->setText(loginName);
        dialog->edSQLPassword->setText(kLoginPassword);
        dialog->edName->setText(QStringLiteral("user"));
        dialog->edPassword->setText(kUserPassword);
        auto* open = dialog->findChild<QPushButton*>(QStringLiteral("btnOpen"));
        bench::Clock t;
        open->click();
        // As the program goes on after a login: the dialog hidden, the main
        // window shown at its place (its start-up runs as it shows), then
        // the events that follow handled until none is left, the grid painted.
        const bool loggedIn = dialog->loginOk;
        if (loggedIn) {
            dialog->hide();
            main->restoreWindowPlacement();
            QEventLoop idle;
            QTimer::singleShot(0, &idle, &QEventLoop::quit);
            idle.exec();
            QApplication::processEvents();
            main->mainDBGrid->view()->viewport()->repaint();
        }
        const qint64 us = t.us();
        tripsAtStop = proxy.roundTrips();
        connectionsAtStop = proxy.connections();
        shownMessages << dialogs.messages();
        if (!loggedIn) {
            std::fprintf(stderr, "the login failed: %s\n", qPrintable(dialogs.messages().join(QLatin1Char('|'))));
            complete = false;
        } else if (rows && !treeShowsEveryFolder(main->leftTreeList, rows, &compared)) {
            complete = false;
        }
        return us;
    };
    const auto rawSide = [&](int) -> qint64 {
        if (!complete)
            return 0;
        const qint64 us = rawLogin(conninfo, storedPassword, &rows);
        complete = us > 0;
        return us;
    };
    const bench::Series times = bench::alternate(bench::runs(), ourLogin, rawSide);
    // One more login a side, outside the clock, counting what crossed the
    // proxy: each held piece is one round trip's wait. Ours up to where its
    // clock stops (the main window closing afterwards is not the login's);
    // the baseline's with its closing pieces, which pass the proxy too.
    const long connectionsBefore = proxy.connections(), tripsBefore = proxy.roundTrips();
    ourLogin(0);
    const std::pair<long, long> ourCrossings{connectionsAtStop - connectionsBefore, tripsAtStop - tripsBefore};
    QThread::msleep(3 * latencyMs + 50);
    const long rawConnectionsBefore = proxy.connections(), rawTripsBefore = proxy.roundTrips();
    rawSide(0);
    QThread::msleep(3 * latencyMs + 50);
    const std::pair<long, long> rawCrossings{proxy.connections() - rawConnectionsBefore,
                                             proxy.roundTrips() - rawTripsBefore};
    PQclear(rows);
    {
        db::Connection admin;
        admin.open(bench::serverParams(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = %1")
                       .arg(db::Connection::quoteLiteral(loginName)));
    }
    if (!complete || compared == 0) {
        std::fprintf(stderr, "the login did not show every folder\n");
        rc = 1;
    } else {
        std::printf("folders %d, contacts %d, %d ms added to every round trip; %lld values of the tree compared\n",
                    folders, kContacts, latencyMs, compared);
        if (!shownMessages.isEmpty())
            std::printf("messages shown: %s\n", qPrintable(shownMessages.join(QLatin1Char('|'))));
        std::printf("round trips through the proxy: ours %ld over %ld connection(s), the baseline %ld over %ld\n",
                    ourCrossings.second, ourCrossings.first, rawCrossings.second, rawCrossings.first);
        const double r = bench::report("\"Вход\" to a main window taking input (the baseline: connect, password, folders)", times);
        std::printf("login median %.0f ms: %s the goal of 1 s\n", bench::median(times.ours) / 1000.0,
                    bench::median(times.ours) < 1000000 ? "within" : "over");
        bench::printRatio(r);
    }
    db::Connection admin;
    admin.open(bench::serverParams(QStringLiteral("postgres")));
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                   .arg(db::Connection::quoteIdent(QStringLiteral("CRM") + base)));
    admin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginName));
    return rc;
}
