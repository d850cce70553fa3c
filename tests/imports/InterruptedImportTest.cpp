// An import with field creation cut off part-way, by the server ending its
// connection or by its client being killed, and run again: it goes on from
// where it stopped or undoes what it made, as the user chooses.
#include "tests/imports/ImportsFixture.h"

#include "contacts/ImportCreatingFieldsDialog.h"
#include "tests/support/Waits.h"

#include <QComboBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <thread>

namespace {

enum class CutOff { ServerEndsConnection, ClientKilled };

constexpr int kRows = 450;

// The import's session of the server (0 until it is there).
int importSession(db::Connection& watcher, const QString& database)
{
    db::Query q(watcher, QStringLiteral("select coalesce(max(pid), 0) as pid from pg_stat_activity "
                                        "where datname = :@d and application_name = 'Tarvix CRM (import)'"));
    q.setParam(QStringLiteral("d"), database);
    return q.run().fieldByName(QStringLiteral("pid")).toInt();
}

} // namespace

using InterruptedImport = ImportsTest;

// The run is cut off while its third block of rows (rows 201 to 300, with
// sub-folder "2") waits for a folder link that another session holds: two
// blocks and sub-folder "1" are stored, and recorded. Run again, it goes on
// and ends with every sheet row stored once, in sub-folders of 200, 200 and
// 50; or it undoes everything the cut-off run made, and a fresh import of
// the sheet then runs as the first would have. The windows' client and the
// killed one sign in through an ordinary login of a team server (a member of
// the user role) as a colleague outside the administrators' role who holds
// the import's menu item, whose writes of the run's record pass the
// database's rights.
TEST_F(InterruptedImport, GoesOnOrIsUndoneWhenRunAgain)
{
    const int colleague = teamUser(QStringLiteral("tarvix_user"), {70});
    startAsLogin(colleague, QStringLiteral("tarvix_user"));
    const db::ConnectParams login = main->mainADOConnection.params();
    const struct {
        CutOff cut;
        int answer;   // to the rerun's question: Answer::Yes goes on, Answer::No undoes
    } cases[] = {{CutOff::ServerEndsConnection, Answer::Yes}, {CutOff::ServerEndsConnection, Answer::No},
                 {CutOff::ClientKilled, Answer::Yes}, {CutOff::ClientKilled, Answer::No}};
    int caseNo = 0;
    for (const auto& c : cases) {
        ++caseNo;
        SCOPED_TRACE(caseNo);
        const QString client = QStringLiteral("Клиент%1").arg(caseNo), sum = QStringLiteral("Сумма%1").arg(caseNo);
        QList<QVariantList> sheetRows{{client, sum}};
        for (int i = 1; i <= kRows; ++i)
            sheetRows << QVariantList{QStringLiteral("Клиент %1").arg(i), double(i)};
        const QString path = writeBook(sheetRows);
        const int folder = addFolder(QStringLiteral("Прерванный импорт %1").arg(caseNo));
        main->refreshTree();
        const int contactsBefore = count(QStringLiteral("select count(*) from Contacts"));
        const int responsibleBefore = count(QStringLiteral("select count(*) from Contact_Responsible"));
        const int linksBefore = count(QStringLiteral("select count(*) from linksTreeContacts"));

        // Another session holds, uncommitted, the folder link the run's
        // 250th contact would get: the third block waits for it.
        db::Connection blocker;
        blocker.open(params);
        const int nextLink = db::Query(blocker, QStringLiteral("select nextval(pg_get_serial_sequence('linkstreecontacts', "
                                                               "'id_key')) as n"))
                                 .run()
                                 .fieldByName(QStringLiteral("n"))
                                 .toInt();
        const int blockerPid =
            db::Query(blocker, QStringLiteral("select pg_backend_pid() as p")).run().fieldByName(QStringLiteral("p")).toInt();
        blocker.exec(QStringLiteral("BEGIN"));
        blocker.exec(QStringLiteral("insert into linksTreeContacts (id_key, id_tree, id_contacts) values (%1, 0, 0)")
                         .arg(nextLink + 250));
        db::Connection watcher;
        watcher.open(params);
        // The sessions of the earlier case's imports have ended on the
        // server too: the only import session is this case's.
        ASSERT_TRUE(testwait::until([&] { return importSession(watcher, dbName) == 0; }));

        dialogs.clear();
        int pid = 0;
        if (c.cut == CutOff::ServerEndsConnection) {
            QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
            load(w, path, folder);
            w->setRowChecked(0, true);
            w->setRowChecked(1, true);
            click([&] { w->bbYesClick(); });
            ASSERT_TRUE(testwait::until([&] { return (pid = importSession(watcher, dbName)) != 0; }));
            ASSERT_TRUE(testwait::waitsForLock(watcher, pid, blockerPid));
            db::Query end(watcher, QStringLiteral("select pg_terminate_backend(:@pid) as ok"));
            end.setParam(QStringLiteral("pid"), pid);
            ASSERT_TRUE(end.run().fieldByName(QStringLiteral("ok")).toBool());
            waitImport(w);
            // The server's English never reaches the user: the connection
            // was lost, this much is stored, a rerun goes on or undoes.
            EXPECT_EQ(dialogs.messages(),
                      QStringList{QStringLiteral(
                          "Связь с сервером прервана, импорт не закончен. Сохранено контактов: 200, обработано строк листа: "
                          "200 из 450. Запустите этот импорт снова с тем же листом: его можно будет продолжить "
                          "с места остановки или отменить сделанное.")});
            w->close();
        } else {
            QProcess runner;
            runner.start(QStringLiteral(TARVIX_IMPORT_RUNNER),
                         {login.host, QString::number(login.port), login.user, login.password, login.database, path,
                          QString::number(folder), QString::number(colleague), QStringLiteral("signed-in-pw")});
            ASSERT_TRUE(runner.waitForStarted());
            ASSERT_TRUE(testwait::until([&] { return (pid = importSession(watcher, dbName)) != 0; }));
            ASSERT_TRUE(testwait::waitsForLock(watcher, pid, blockerPid, [&] { return runner.state() == QProcess::NotRunning; }))
                << runner.readAllStandardOutput().toStdString() << runner.readAllStandardError().toStdString();
            runner.kill();
            ASSERT_TRUE(runner.waitForFinished(testwait::hungMs));
            // Until the server ends the killed client's session, which still
            // waits, the run is taken: a rerun is refused and changes nothing.
            dialogs.queueResult(c.answer);
            QPointer<ImportCreatingFieldsDialog> early = new ImportCreatingFieldsDialog(main.get());
            load(early, path, folder);
            click([&] { early->bbYesClick(); });
            waitImport(early);
            EXPECT_EQ(dialogs.messages(),
                      QStringList{c.answer == Answer::Yes ? QStringLiteral("Этот импорт уже выполняется: его ведёт другая программа, "
                                                                     "или сервер ещё не закрыл соединение прерванного импорта. "
                                                                     "Повторите позже.")
                                                    : QStringLiteral("Этот импорт сейчас выполняется, его нельзя отменить.")});
            early->close();
        }
        // The other session lets go; the killed client's session, which the
        // server ends when it next reads from it, commits nothing.
        blocker.exec(QStringLiteral("ROLLBACK"));
        ASSERT_TRUE(testwait::until([&] { return importSession(watcher, dbName) == 0; }));

        // What is recorded is what is stored.
        EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), contactsBefore + 200);
        db::Query rec(conn, QStringLiteral("select rows_done, rows_total, cardinality(folders) as f, cardinality(made_columns) as m, "
                                           "(select sum(upper(r) - lower(r)) from unnest(contacts) r) as stored "
                                           "from tImportRun where id_tree = %1").arg(folder));
        rec.open();
        ASSERT_EQ(rec.recordCount(), 1);
        EXPECT_EQ(rec.fieldByName(QStringLiteral("rows_done")).toInt(), 200);
        EXPECT_EQ(rec.fieldByName(QStringLiteral("rows_total")).toInt(), kRows);
        EXPECT_EQ(rec.fieldByName(QStringLiteral("f")).toInt(), 1);
        EXPECT_EQ(rec.fieldByName(QStringLiteral("m")).toInt(), 2);
        EXPECT_EQ(rec.fieldByName(QStringLiteral("stored")).toInt(), 200);
        // The fields bear their real captions.
        EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name where Field_Name in ('%1', '%2')").arg(client, sum)), 2);

        // The same import again: same workbook, same folder (listed though
        // it has a sub-folder now), nothing ticked; it is not refused for
        // the fields it made itself.
        dialogs.clear();
        dialogs.queueResult(c.answer);
        // After the undo: "import the sheet anew?" No first, to see what
        // the undo left.
        if (c.answer == Answer::No)
            dialogs.queueResult(Answer::No);
        QPointer<ImportCreatingFieldsDialog> again = new ImportCreatingFieldsDialog(main.get());
        load(again, path, folder);
        click([&] { again->bbYesClick(); });
        waitImport(again);
        ASSERT_FALSE(dialogs.texts().isEmpty());
        EXPECT_EQ(dialogs.texts().first(),
                  QStringLiteral("Импорт этого листа в папку «Прерванный импорт %1» был прерван. Сохранено контактов: 200, "
                                 "обработано строк листа: 200 из 450.\n"
                                 "Да — продолжить с места остановки;\n"
                                 "Нет — отменить сделанное прерванным импортом (удалить его контакты, новые подпапки и поля), "
                                 "затем можно импортировать лист заново;\n"
                                 "Отмена — ничего не делать.")
                      .arg(caseNo));
        if (c.answer == Answer::No) {
            EXPECT_EQ(dialogs.texts().last(),
                      QStringLiteral("Прерванный импорт отменён: его контакты, новые подпапки и поля удалены.\n"
                                     "Импортировать лист заново?"));
            // Nothing of the cut-off run is left.
            EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), contactsBefore);
            EXPECT_EQ(count(QStringLiteral("select count(*) from Contact_Responsible")), responsibleBefore);
            EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts")), linksBefore);
            EXPECT_EQ(count(QStringLiteral("select count(*) from tree where id_parent = %1").arg(folder)), 0);
            EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name where Field_Name in ('%1', '%2')").arg(client, sum)), 0);
            EXPECT_EQ(count(QStringLiteral("select count(*) from contacts_design where Field in ('%1', '%2')").arg(client, sum)), 0);
            EXPECT_EQ(count(QStringLiteral("select count(*) from tImportRun")), 0);
            // A fresh import of the sheet runs as the first would have.
            again->setRowChecked(0, true);
            again->setRowChecked(1, true);
            dialogs.clear();
            click([&] { again->bbYesClick(); });
            waitImport(again);
        }
        EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне."));
        // Every sheet row once, in sub-folders of 200, 200 and 50.
        const QString clientCol = scalar(QStringLiteral("select Field from Field_Name where Field_Name = '%1'").arg(client)).toString();
        const QString sumCol = scalar(QStringLiteral("select Field from Field_Name where Field_Name = '%1'").arg(sum)).toString();
        ASSERT_FALSE(clientCol.isEmpty());
        ASSERT_FALSE(sumCol.isEmpty());
        EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where %1 <> ''").arg(clientCol)), kRows);
        EXPECT_EQ(count(QStringLiteral("select count(distinct %1) from Contacts where %1 <> ''").arg(clientCol)), kRows);
        EXPECT_EQ(count(QStringLiteral("select sum(%1) from Contacts").arg(sumCol)), kRows * (kRows + 1) / 2);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), contactsBefore + kRows);
        const int expected[] = {200, 200, 50};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts l join tree t on t.id_tree = l.id_tree "
                                           "where t.id_parent = %1 and t.name = '%2'").arg(folder).arg(i + 1)),
                      expected[i]);
        EXPECT_EQ(count(QStringLiteral("select count(*) from tree where id_parent = %1").arg(folder)), 3);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Contact_Responsible")), responsibleBefore + kRows);
        EXPECT_EQ(count(QStringLiteral("select count(*) from tImportRun")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name where Field_Name in ('%1', '%2')").arg(client, sum)), 2);
        again->close();
    }
}
