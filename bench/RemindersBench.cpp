// Reminders of a busy company: 100,000 contacts (the first argument) with
// three extra journal columns and two reminders a contact (200,000), of 20
// users. Times the due check of one user (one statement, half of the user's
// reminders due) and the reminder journal's "Все" for one user (a twentieth
// of the reminders, 10,000 rows; three extra columns) shown in
// the journal window, each beside the raw libpq fetch of the same statement,
// and checks that the journal holds every value of the raw result. The last
// line is "ratio X" (the sum of our median times divided by the sum of the raw
// median times; alternating runs). Runs against the server named by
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
    c.exec(QStringLiteral("ANALYZE"));
}

// The statement with its :@ parameters as $n, fetched whole with bare libpq.
PGresult* rawFetch(PGconn* pg, const QString& sql, const QHash<QString, QString>& values, qint64* us)
{
    QStringList order;
    const QByteArray text = db::sqltext::numberParameters(sql, &order).toUtf8();
    std::vector<QByteArray> bytes;
    for (const QString& name : order)
        bytes.push_back(values.value(name.toLower()).toUtf8());
    std::vector<const char*> ptrs;
    for (const QByteArray& b : bytes)
        ptrs.push_back(b.constData());
    QElapsedTimer t;
    t.start();
    PGresult* res = PQexecParams(pg, text.constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0);
    *us = t.nsecsElapsed() / 1000;
    if (PQresultStatus(res) != PGRES_TUPLES_OK)
        std::fprintf(stderr, "raw fetch failed: %s\n", PQresultErrorMessage(res));
    return res;
}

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
        const QHash<QString, QString> dueValues{{QStringLiteral("id_user"), QStringLiteral("1")},
                                                {QStringLiteral("intminutebeforejob"), QStringLiteral("15")}};
        db::Query text(main.mainADOConnection, QStringLiteral("select Res from utlCreateSql2('Edit1', cast(0 as smallint))"));
        const QString journal = text.run().fieldByName(QStringLiteral("Res")).toString();
        const QHash<QString, QString> listValues{{QStringLiteral("id_user"), QStringLiteral("1")},
                                                 {QStringLiteral("notisexecuted1"), QStringLiteral("0")},
                                                 {QStringLiteral("notisexecuted2"), QStringLiteral("1")},
                                                 {QStringLiteral("datetime"), QStringLiteral("2049-01-01 00:00:00")}};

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
                PGresult* res = rawFetch(raw.raw(), due, dueValues, &us);
                dueRows = PQntuples(res);
                PQclear(res);
                dueTimes.add(true, us);
                PQclear(rawFetch(raw.raw(), journal, listValues, &us));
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
        PGresult* res = rawFetch(raw.raw(), journal, listValues, &us);
        complete = PQntuples(res) == list->rows->rowCount() && PQnfields(res) == list->rows->columnCount();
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
    bench::report(qPrintable(QStringLiteral("due check (%1 rows) against the raw fetch").arg(dueRows)), dueTimes);
    bench::report(qPrintable(QStringLiteral("journal \"Все\" (%1 rows, 3 extra columns) against the raw fetch")
                                 .arg(kReminders / kUsers)),
                  listTimes);
    const qint64 ours = bench::median(dueTimes.ours) + bench::median(listTimes.ours);
    const qint64 base = bench::median(dueTimes.raw) + bench::median(listTimes.raw);
    bench::printRatio(bench::ratio(ours, base));
    return 0;
}
