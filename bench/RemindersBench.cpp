// Reminders of a busy company: 100,000 contacts (the first argument) with
// three extra journal columns and two reminders a contact (200,000), of 20
// users. Times the due check of one user (one statement, half of the user's
// reminders due) and the reminder journal's "Все" for one user (a twentieth
// of the reminders, 10,000 rows; three extra columns) shown in
// the journal window, each beside a hand-written select of the same rows
// fetched with bare libpq (the user's reminders through an index on user and
// due moment, which the schema lacks and the data set adds, our path using
// it too; each plan printed and checked), and checks that the journal holds
// every value of the baseline's rows. The last line is "ratio X" (the sum of
// our median times divided by the sum of the baseline's median times;
// alternating runs). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchGrid.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/MainWindow.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskMain.h"
#include "tasks/ReminderJournalWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>

namespace {

int kContacts = 100000;   // the first argument changes it
constexpr int kUsers = 20;
int kReminders = 2 * kContacts;
const int kRuns = bench::runs();

void buildReminders(db::Connection& c)
{
    c.exec(QStringLiteral(
        "ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250), ADD COLUMN Edit2 varchar(250), ADD COLUMN DateEdit1 timestamp;"
        "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0), ('Edit2', 'Город', 0), "
        "('DateEdit1', 'Дата', 0);"
        "INSERT INTO UserTaskListField (Field, Checked) VALUES ('Edit1', 1), ('Edit2', 1), ('DateEdit1', 1);"));
    c.exec(QStringLiteral("INSERT INTO tUser (name, password) SELECT 'user ' || g, '' FROM generate_series(2, %1) g")
               .arg(kUsers));
    c.exec(QStringLiteral("INSERT INTO Contacts (Edit1, Edit2, DateEdit1) SELECT 'Имя ' || g, 'Город ' || (g % 97), "
                          "timestamp '2020-01-01' + g * interval '1 hour' FROM generate_series(1, %1) g")
               .arg(kContacts));
    // Every user gets kReminders / kUsers reminders with distinct due moments,
    // half of them in the past (due), a tenth done. The other half starts a
    // day ahead, so no reminder falls due while the benchmark runs and every
    // round's due check finds the same rows.
    c.exec(QStringLiteral(
               "INSERT INTO UserTask (id_contacts, id_user, notes, big_notes, DateTime, IsExecuted, VTime, bitExcellent, "
               "GroupNumber) SELECT 1 + (g::bigint * 7919) %% %1, 1 + g %% %2, 'Звонок ' || (g %% 13), 'Сообщение ' || g, "
               "date_trunc('second', now())::timestamp + ((g / %2) - %3) * interval '1 minute' "
               "+ CASE WHEN g / %2 >= %3 THEN interval '1 day' ELSE interval '0' END, ((g / %2) %% 10 = 0)::int, 0, ((g / %2) %% 5 = 0)::int, "
               "'{' || upper(md5(g::text)) || '}' FROM generate_series(0, %4) g")
               .arg(kContacts)
               .arg(kUsers)
               .arg(kReminders / kUsers / 2)
               .arg(kReminders - 1)
               .replace(QStringLiteral("%%"), QStringLiteral("%")));
    c.exec(QStringLiteral("CREATE INDEX bench_usertask_user_time ON UserTask (id_user, DateTime)"));
    c.exec(QStringLiteral("ANALYZE"));
}

// User 1's undone reminders due within 15 minutes, of contacts that exist.
const QByteArray kRawDue =
    "SELECT t.* FROM UserTask t WHERE t.id_user = 1 AND t.IsExecuted = 0 "
    "AND t.DateTime < localtimestamp + interval '15 minutes' "
    "AND EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = t.id_contacts)";
// User 1's reminders, done or not, newest first, with the contact's name
// (his title field, Edit1) and the three columns marked for the journal.
const QByteArray kRawJournal =
    "SELECT t.*, k.Edit1 AS UserVsValue, k.Edit1 AS \"Имя\", k.Edit2 AS \"Город\", k.DateEdit1 AS \"Дата\" "
    "FROM UserTask t JOIN Contacts k ON k.id_contacts = t.id_contacts "
    "WHERE t.id_user = 1 AND t.IsExecuted IN (0, 1) AND t.DateTime < '2049-01-01' ORDER BY t.DateTime DESC";

} // namespace

int main(int argc, char** argv)
{
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    kReminders = 2 * kContacts;
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_reminders"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    {
        db::Connection c;
        c.open(database.params());
        buildReminders(c);
    }

    bench::Series dueTimes, listTimes;
    bool complete = false;
    qint64 compared = 0;
    int dueRows = 0;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        titleField = QStringLiteral("Edit1");
        db::Connection raw;
        raw.open(database.params());

        const QString due = reminders::dueStatement();
        if (!bench::planUsesIndex(raw.raw(), "due check", kRawDue, {"bench_usertask_user_time"})
            || !bench::planUsesIndex(raw.raw(), "journal", kRawJournal, {"bench_usertask_user_time"}))
            return 1;

        auto* list = new ReminderJournalWindow(nullptr);
        list->resize(1200, 800);
        list->show();
        QCoreApplication::processEvents();
        auto emptyList = [&] {
            list->gridTask->gridModel()->beginUpdate();
            list->rows->setResult(nullptr);
            list->gridTask->gridModel()->endUpdate();
            QCoreApplication::processEvents();
        };
        for (int round = 0; round < 2 * kRuns; ++round) {
            emptyList();
            if (bench::rawTurn(round)) {
                qint64 us = 0;
                PGresult* res = bench::rawSelect(raw.raw(), kRawDue, &us);
                if (!res)
                    return 1;
                dueRows = PQntuples(res);
                PQclear(res);
                dueTimes.add(true, us);
                res = bench::rawSelect(raw.raw(), kRawJournal, &us);
                if (!res)
                    return 1;
                PQclear(res);
                listTimes.add(true, us);
                continue;
            }
            QElapsedTimer t;
            t.start();
            {
                db::Query q(main.mainADOConnection, due);
                q.setParam(QStringLiteral("id_user"), 1);
                q.setParam(QStringLiteral("intMinuteBeforeJob"), 15);
                q.open();
                if (q.recordCount() != dueRows && dueRows > 0) {
                    std::fprintf(stderr, "the due check found %d rows, the raw fetch %d\n", q.recordCount(), dueRows);
                    return 1;
                }
            }
            dueTimes.add(false, t.nsecsElapsed() / 1000);
            t.restart();
            list->viewMode = 0;
            list->chooseView(1);
            list->gridTask->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            listTimes.add(false, t.nsecsElapsed() / 1000);
            if (list->rows->rowCount() != kReminders / kUsers) {
                std::fprintf(stderr, "the journal shows %d rows\n", list->rows->rowCount());
                return 1;
            }
        }

        // Outside the clock: the journal's values against a raw fetch, row by row.
        qint64 us = 0;
        PGresult* res = bench::rawSelect(raw.raw(), kRawJournal, &us);
        complete = res && PQntuples(res) == list->rows->rowCount() && PQnfields(res) == list->rows->columnCount();
        for (int r = 0; complete && r < PQntuples(res); ++r)
            for (int c = 0; c < PQnfields(res); ++c) {
                ++compared;
                if (!bench::sameValue(list->rows->value(r, c), res, r, c)) {
                    std::fprintf(stderr, "row %d column %s differs\n", r, PQfname(res, c));
                    complete = false;
                    break;
                }
            }
        PQclear(res);
        delete list;
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the journal does not hold every value of the raw result\n");
        return 1;
    }
    std::printf("contacts %d, reminders %d of %d users\n", kContacts, kReminders, kUsers);
    std::printf("the journal holds every value of the raw result (%lld compared)\n", compared);
    bench::report(qPrintable(QStringLiteral("due check (%1 rows) against the hand-written select").arg(dueRows)), dueTimes);
    bench::report(qPrintable(QStringLiteral("journal \"Все\" (%1 rows, 3 extra columns) against the hand-written select")
                                 .arg(kReminders / kUsers)),
                  listTimes);
    const qint64 ours = bench::median(dueTimes.ours) + bench::median(listTimes.ours);
    const qint64 base = bench::median(dueTimes.raw) + bench::median(listTimes.raw);
    bench::printRatio(bench::ratio(ours, base));
    return 0;
}
