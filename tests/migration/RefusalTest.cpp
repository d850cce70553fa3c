// Workbooks and names the apply refuses before it creates anything, and a
// load the server refuses half-way: no new database, the program stays.
#include "tests/support/OfficeSuite.h"
#include "tests/migration/MigrationFixture.h"
#include "tests/support/Waits.h"

#include "admin/MigrationSave.h"
#include "admin/NewDatabase.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/Workbook.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <atomic>
#include <functional>
#include <thread>

namespace {

class RefusalTest : public MigrationTest {
protected:
    int databaseCount() { return testdb::ownDatabaseCount(); }
    void expectNothingCreated(int before, const std::string& label)
    {
        EXPECT_EQ(databaseCount(), before) << label;
        EXPECT_EQ(main->mainADOConnection.databaseName(), dbName) << label;
        EXPECT_EQ(main->lcDB->currentText(), baseName) << label;
    }
    // A saved workbook with an edit, written under a name of its own.
    QString edited(const std::function<void(sheet::Workbook&)>& edit)
    {
        sheet::Workbook book = migration::configurationWorkbook(conn, 1);
        edit(book);
        const QString path = dir.filePath(QStringLiteral("case%1.xlsx").arg(++m_files));
        sheet::writeXlsx(book, path);
        return path;
    }

private:
    int m_files = 0;
};

void mgSetFirst(sheet::Sheet& sh, const char* column, const QVariant& v)
{
    sh.setValue(columnOf(sh, column), 1, v);
}

} // namespace

TEST_F(RefusalTest, RefusedBeforeAnythingIsCreated)
{
    fillConfiguration();
    const QString good = saveThroughWindow();
    dialogs.clear();
    auto refusal = [](const char* text) { return QString::fromUtf8(text); };
    const struct {
        const char* label;
        QString file;
        QString name;
        QString message;   // the start of the message shown
    } cases[] = {
        {"missing file", dir.filePath("none.xlsx"), "h64x", "Excel file:\r" + dir.filePath("none.xlsx") + "\rnot exists."},
        {"empty name", good, "  ", refusal("Вы забыли внести наименование базы.")},
        {"taken name", good, baseB, refusal("База с таким наименованием уже существует.")},
        {"forbidden name", good, "two words", refusal("Не могу создать такую базу.\r\r\rИмейте в виду")},
        {"type with a statement",
         edited([](sheet::Workbook& b) {
             sheet::Sheet& tc = sheetOf(b, "TableContacts");
             mgSetFirst(tc, "TYPE_FIELD", "int; drop table tUser");
         }),
         "h64t" + QString::number(QCoreApplication::applicationPid()), refusal("Лист \"TableContacts\", строка 2: недопустимый тип")},
        {"page table named tUser",
         edited([](sheet::Workbook& b) {
             sheet::Sheet& ft = sheetOf(b, "FirstTable");
             const int r = ft.rowCount();
             ft.setValue(0, r, 1);
             ft.setValue(columnOf(ft, "TABLE_NAME"), r, "tUser");
             ft.setValue(columnOf(ft, "FIELD_NAME"), r, "x");
             ft.setValue(columnOf(ft, "TABLE_TYPE"), r, "int");
         }),
         "h64p" + QString::number(QCoreApplication::applicationPid()), refusal("Лист \"FirstTable\"")},
        {"missing sheet", edited([](sheet::Workbook& b) { b.sheets.removeAt(5); }),
         "h64s" + QString::number(QCoreApplication::applicationPid()), refusal("В книге нет листа")},
        {"value that does not convert",
         edited([](sheet::Workbook& b) { mgSetFirst(sheetOf(b, "tRole"), "id_role", "семь"); }),
         "h64v" + QString::number(QCoreApplication::applicationPid()), refusal("Лист \"tRole\", строка 2, столбец \"id_role\"")},
    };
    for (const auto& c : cases) {
        created << QStringLiteral("CRM") + c.name.trimmed();
        const int before = databaseCount();
        dialogs.clear();
        applyThroughWindow(c.file, c.name);
        const QStringList shown = dialogs.messages();
        ASSERT_EQ(shown.size(), 1) << c.label << ": " << shown.join(" / ").toStdString();
        EXPECT_TRUE(shown.first().startsWith(c.message)) << c.label << ": " << shown.first().toStdString();
        expectNothingCreated(before, c.label);
    }
}

TEST_F(RefusalTest, ALoadTheServerRefusesLeavesNoDatabase)
{
    fillConfiguration();
    // Two states with one id: the second insert breaks the key half-way.
    const QString file = edited([](sheet::Workbook& b) {
        sheet::Sheet& lc = sheetOf(b, "ListCondition");
        const int r = lc.rowCount();
        for (int c = 0; c < lc.columnCount(); ++c)
            lc.setValue(c, r, lc.value(c, 1));
    });
    const QString name = newName("h64half");
    const int before = databaseCount();
    applyThroughWindow(file, name);
    const QStringList shown = dialogs.messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Не могу создать такую базу."))) << shown.first().toStdString();
    EXPECT_FALSE(databaseExists(QStringLiteral("CRM") + name));
    expectNothingCreated(before, "half-way");
}

// An old .xls is read without the spreadsheet program too (FreeXL); a broken
// one is refused and nothing is created.
TEST_F(RefusalTest, ABrokenOldXlsIsRefused)
{
    const QString xls = dir.filePath(QStringLiteral("old.xls"));
    {
        QFile f(xls);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    }
    const QString name = newName("h64xls");
    {
        testoffice::Absent noOffice;
        applyThroughWindow(xls, name);
    }
    const QStringList shown = dialogs.messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first(), QStringLiteral("Error connected to Excel-file."));
    EXPECT_FALSE(databaseExists(QStringLiteral("CRM") + name));
}

// A build cut off midway (its connection ended while it waits for a table
// another session holds, as the server reports it) leaves nothing under the
// real name or the one it is built under, and tells the user in Russian.
// What a killed program leaves under the building name is offered for
// replacing by a rerun: "No" keeps it and creates nothing, "Yes" builds anew.
TEST_F(RefusalTest, ABuildCutOffLeavesNoHalfDatabaseAndARerunReplacesOne)
{
    fillConfiguration();
    const QString file = edited([](sheet::Workbook&) {});
    const QString name = newName("h106cut");
    const QString real = QStringLiteral("CRM") + name, building = newdatabase::buildingName(real);
    ASSERT_FALSE(building.startsWith(QStringLiteral("CRM"), Qt::CaseInsensitive));
    created << building;   // dropped after the test whatever it leaves
    const int before = databaseCount();

    // At the first step after the building database is made, before the
    // build opens it, a session of its own takes the contacts table; a
    // watcher ends the build's connection once the server shows it waiting
    // for that session.
    db::Connection blocker;
    std::atomic<int> blockerPid{0};
    onProgress = [&] {
        if (blocker.isOpen() || !databaseExists(building))
            return;
        db::ConnectParams p = params;
        p.database = building;
        blocker.open(p);
        blocker.exec(QStringLiteral("BEGIN; LOCK TABLE contacts IN ACCESS EXCLUSIVE MODE"));
        blockerPid = blocker.serverPid();
    };
    std::atomic<int> ended{0};
    std::thread watcher([&] {
        db::Connection w;
        w.open(params);
        const QDeadlineTimer deadline(testwait::hungMs);
        while (!deadline.hasExpired() && ended == 0) {
            db::Query q(w, QStringLiteral("select count(pg_terminate_backend(pid)) as n from pg_stat_activity "
                                          "where datname = :@d and application_name = 'Tarvix CRM (databases)' "
                                          "and :@held <> 0 and :@held = any(pg_blocking_pids(pid))"));
            q.setParam(QStringLiteral("d"), building);
            q.setParam(QStringLiteral("held"), blockerPid.load());
            ended = q.run().fieldByName(QStringLiteral("n")).toInt();
        }
    });
    try {
        applyThroughWindow(file, name);
    } catch (const db::DbError& e) {
        ADD_FAILURE() << e.sqlState().toStdString() << " " << e.message().toStdString();
    } catch (...) {
        ADD_FAILURE() << "the apply threw";
    }
    watcher.join();
    onProgress = {};
    blocker.close();
    ASSERT_EQ(ended, 1);
    EXPECT_EQ(dialogs.messages(), QStringList{"Связь с сервером прервана, применение конфигурации не закончено. База "
                                              + real + " не создана."});
    EXPECT_FALSE(databaseExists(real));
    EXPECT_FALSE(databaseExists(building));
    expectNothingCreated(before, "cut off");

    // A killed program leaves its half under the building name.
    conn.exec(QStringLiteral("CREATE DATABASE %1").arg(db::Connection::quoteIdent(building)));
    const QString question = "Осталась незавершенная база " + real
                             + " от прерванного применения конфигурации. Удалить ее и создать базу заново?";
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);    // the name's confirmation
    dialogs.queueResult(Answer::No);
    applyThroughWindow(file, name);
    EXPECT_TRUE(dialogs.texts().contains(question)) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(databaseExists(building));
    EXPECT_FALSE(databaseExists(real));

    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    dialogs.queueResult(Answer::Yes);
    applyThroughWindow(file, name);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Перенос закончен успешно.")});
    EXPECT_FALSE(databaseExists(building));
    EXPECT_TRUE(databaseExists(real));
    EXPECT_EQ(rows(open(real), QStringLiteral("select count(*) from tree where id_tree = 77")), QStringList{"1"});
}
