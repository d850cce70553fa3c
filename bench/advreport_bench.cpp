// An advanced report over N contacts (the first argument, 100,000 when not
// given) and a change journal of ten Shadowing_Contacts rows a contact
// (1,000,000 at the default size): the journal's user and field and two
// contact fields, a grouping cycle (count per user and field) and a logic
// cycle (count > 10). Prints the time from the menu click to the result
// window painted with its rows and totals (the run through the shared
// compiler under the wait window) beside hand-written SQL over bare libpq
// giving the same rows, checks that both agree, and ends with "ratio X"
// (ours divided by the raw statement, medians of alternating runs, the first
// run of each side printed apart as the first use in the program).
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "reports/AdvReportRun.h"
#include "reports/AdvReportResultWindow.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <cstdio>

namespace {

int kArbContacts = 100000;   // the first argument changes it
int kArbJournal = 1000000;    // ten rows a contact
constexpr int kArbUsers = 20;
const int kArbRuns = bench::runs();

// Contacts with a name and a city, the journal (every other row a creation,
// spread over users and fields), and the report as the wizard stores it.
int arbBuild(db::Connection& c)
{
    c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250), ADD COLUMN Edit2 varchar(250)"));
    c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0), ('Edit2', 'Город', 0)"));
    c.exec(QStringLiteral("INSERT INTO tUser (id_user, name, \"delete\") OVERRIDING SYSTEM VALUE "
                          "SELECT g, 'Пользователь ' || g, 0 FROM generate_series(2, %1) g ON CONFLICT DO NOTHING").arg(kArbUsers));
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, Edit1, Edit2) OVERRIDING SYSTEM VALUE "
                          "SELECT g, 'Контакт ' || g, 'Город ' || (g % 40) FROM generate_series(1, %1) g").arg(kArbContacts));
    c.exec(QStringLiteral("INSERT INTO Shadowing_Contacts (id_contacts, Field, \"user\", NewValue, date) "
                          "SELECT 1 + g % %2, 'Edit' || (1 + g % 7), 1 + g % %3, "
                          "CASE WHEN g % 2 = 0 THEN 'CREATE CONTACT' ELSE 'значение ' || g END, "
                          "timestamp '2024-01-01' + (g % 500) * interval '1 hour' FROM generate_series(1, %1) g")
               .arg(kArbJournal)
               .arg(kArbContacts)
               .arg(kArbUsers));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    c.exec(QStringLiteral("ANALYZE"));

    db::Query r(c, QStringLiteral("insert into AdvReport (name, id_user, \"delete\", Type) values ('Журнал', 1, 0, 0) returning id_advreport"));
    r.open();
    const int id = r.fieldByName(QStringLiteral("id_advreport")).toInt();
    auto ins = [&](const QString& sql) { c.exec(sql.arg(id)); };
    ins(QStringLiteral("insert into AdvReportTable (Name, NameRus, Type, id_advreport) values "
                       "('Contacts', 'Контакты', 1, %1), ('shadowing_contacts', 'Журнал', 1, %1)"));
    const char* fields[][3] = {{"shadowing_contacts", "user", "Пользователь"}, {"shadowing_contacts", "Field", "Поле"},
                               {"Contacts", "Edit1", "Имя"}, {"Contacts", "Edit2", "Город"}};
    for (const auto& f : fields) {
        ins(QStringLiteral("insert into AdvTableField (PageName, FieldName, AliasName, id_advreport) values ('%2', '%3', '%4', %1)")
                .replace(QLatin1String("%2"), QString::fromUtf8(f[0]))
                .replace(QLatin1String("%3"), QString::fromUtf8(f[1]))
                .replace(QLatin1String("%4"), QString::fromUtf8(f[2])));
        ins(QStringLiteral("insert into AdvReportFieldCheck (RealTable, RealField, Type, guide, id_advreport) values ('%2', '%3', 1, 0, %1)")
                .replace(QLatin1String("%2"), QString::fromUtf8(f[0]))
                .replace(QLatin1String("%3"), QString::fromUtf8(f[1])));
    }
    ins(QStringLiteral("insert into AdvTable2 (Fieldalias, FieldResAlias, FieldNewName, intStep, id_advreport) values "
                       "('Пользователь', 'Группировка', 'Кто', 1, %1), ('Поле', 'Группировка', 'Что', 1, %1), "
                       "('Имя', 'Количество', 'Сколько', 1, %1)"));
    ins(QStringLiteral("insert into AdvTable3 (field1alias, IfingAlias, field2alias, Links, intStep, id_advreport, SaveIfing) "
                       "values ('Сколько', '>', '''10''', 'И', 2, %1, '>')"));
    return id;
}

// The same rows written by hand. The user's name comes through a join, as
// ours takes it: UserName() is not marked safe for parallel plans, and a
// call of it would keep the server from spreading the statement over its
// workers, which ours does.
const char* const kArbRawSql =
    "SELECT coalesce(u.name, '') AS who, coalesce(s.Field, '') AS what, count(coalesce(k.Edit1, '')) AS n"
    " FROM Contacts k JOIN Shadowing_Contacts s ON s.id_contacts = k.id_contacts"
    " LEFT JOIN tUser u ON u.id_user = s.\"user\""
    " WHERE s.NewValue = 'CREATE CONTACT'"
    " GROUP BY 1, 2 HAVING count(coalesce(k.Edit1, '')) > 10";

QStringList arbRows(const db::ResultSet& r, int first)
{
    QStringList out;
    for (int row = 0; row < r.rowCount(); ++row) {
        QStringList cells;
        for (int c = first; c < r.columnCount(); ++c)
            cells << r.text(row, c);
        out << cells.join(QLatin1Char('|'));
    }
    out.sort();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    kArbContacts = bench::sizeArg(argc, argv, 1, kArbContacts);
    kArbJournal = 10 * kArbContacts;
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_advreport"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    int reportId = 0;
    {
        db::Connection c;
        c.open(database.params());
        reportId = arbBuild(c);
    }
    // Nobody answers messages here: any message fails the benchmark.
    QStringList shown;
    setDialogResponder([&shown](const DialogRequest& r) {
        shown << r.text;
        return DialogReply{};
    });

    bench::Series times;
    QStringList ours, raw;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        shared::Module functions;
        db::Connection rawConn;
        rawConn.open(database.params());
        for (int round = 0; round < 2 * kArbRuns; ++round) {
            if (bench::rawTurn(round)) {
                const bench::Clock clock;
                PGresult* res = PQexec(rawConn.raw(), kArbRawSql);
                times.add(true, clock.us());
                if (PQresultStatus(res) != PGRES_TUPLES_OK) {
                    std::fprintf(stderr, "raw statement failed: %s\n", PQresultErrorMessage(res));
                    return 1;
                }
                db::ResultSet rows(res);
                raw = arbRows(rows, 0);
                continue;
            }
            const bench::Clock clock;
            const advreport::RunResult r = advreport::runAdvReport(reportId, QStringLiteral("Журнал"));
            QCoreApplication::processEvents();   // the window painted with its rows
            times.add(false, clock.us());
            if (r.outcome != advreport::RunResult::Outcome::Shown || !AdvReportResultWindow::instance() || !shown.isEmpty()) {
                std::fprintf(stderr, "the report did not run: %s %s\n", qPrintable(r.message), qPrintable(shown.join(QLatin1Char(' '))));
                return 1;
            }
            ours = arbRows(*r.rows, 1);   // the numbering aside
            delete AdvReportResultWindow::instance();
        }
    }
    setDialogResponder({});
    if (ours != raw || ours.isEmpty()) {
        std::fprintf(stderr, "the report gives %lld rows, the raw statement %lld; they differ\n", qlonglong(ours.size()),
                     qlonglong(raw.size()));
        return 1;
    }
    std::printf("%d contacts, %d journal rows; report of 2 tables, a grouping and a logic cycle: %lld rows, same as the raw SQL\n",
                kArbContacts, kArbJournal, qlonglong(ours.size()));
    bench::printRatio(bench::report("menu click to the painted result window against the raw statement", times));
    return 0;
}
