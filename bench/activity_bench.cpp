// The activity report of one user for a busy month: 100,000 contacts (the
// first argument), and for every contact ten contact-field changes, two page
// changes over five pages and one entry in each of the reminder, history and
// passage journals, all made by ten users over a year (so a month of one
// user grows with the contacts).
// Prints the time from "Показать" (every box ticked) to the painted grid of
// the window beside a hand-written statement over bare libpq that gives the
// same rows and totals, checks that both hold the same rows, and ends with
// "ratio X" (medians of alternating runs). Runs against the server
// named by TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "reports/UserActivityWindow.h"
#include "shell/Session.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <algorithm>
#include <cstdio>

namespace {

int kActContacts = 100000;   // the first argument changes it
// These three are computed from the default before main() runs, so main() has to set them again
// once it has read the size.
int kActChanges = 10 * kActContacts;
int kActPageChanges = 2 * kActContacts;
int kActJournal = kActContacts;
constexpr int kActUsers = 10;
// Runs of each side; the loop in main() makes twice as many rounds.
const int kActRuns = bench::runs();

// Seconds between two entries of a journal of `rows` entries, so that it
// spans the same year as `baseRows` entries `baseStep` seconds apart.
QString yearStep(int baseStep, int baseRows, int rows)
{
    // The cast comes first so that the quotient keeps its fraction. With 100,000 contacts the
    // changes stay 31 seconds apart (31 * 1,000,000 / 1,000,000); with 10,000 contacts there are
    // 100,000 changes, 310 seconds apart. `rows` must not be zero.
    return QString::number(double(baseStep) * baseRows / rows, 'g', 12);
}

void buildActivity(db::Connection& c)
{
    // Both sides read this column as the contact's title: the raw statement as k.Edit1, the window
    // through titleField.
    c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250)"));
    c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) SELECT 'Edit' || g, 'Поле ' || g, 0 "
                          "FROM generate_series(1, 5) g"));
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, Edit1) OVERRIDING SYSTEM VALUE "
                          "SELECT g, 'Контакт ' || g FROM generate_series(1, %1) g").arg(kActContacts));
    // Inserts ids 2 to 10 only, while the journals below use 1 + g % 10, which is 1 to 10.
    c.exec(QStringLiteral("INSERT INTO tUser (id_user, name, password) OVERRIDING SYSTEM VALUE "
                          "SELECT g, 'Пользователь ' || g, '' FROM generate_series(2, %1) g").arg(kActUsers));
    // A year of changes, one every half minute or so, by ten users in turn.
    c.exec(QStringLiteral("INSERT INTO Shadowing_Contacts (Field, \"user\", OldValue, NewValue, id_contacts, date) "
                          "SELECT 'Edit' || (1 + g % 5), 1 + g % %2, 'было ' || g, "
                          "CASE WHEN g % 50 = 0 THEN 'CREATE CONTACT' ELSE 'стало ' || g END, 1 + (g * 7) % %3, "
                          "timestamp '2024-01-01' + (g * %4) * interval '1 second' FROM generate_series(1, %1) g")
               .arg(kActChanges).arg(kActUsers).arg(kActContacts).arg(yearStep(31, 1000000, kActChanges)));
    c.exec(QStringLiteral("INSERT INTO PageName (Name, NameRus, DeletePages) SELECT 'PageForCont' || g, 'Закладка ' || g, 0 "
                          "FROM generate_series(1, 5) g"));
    c.exec(QStringLiteral("INSERT INTO PageField (PageName, Field, FieldRus, StringType) SELECT 'PageForCont' || p, "
                          "'F' || f, 'Колонка ' || f, 'varchar' FROM generate_series(1, 5) p, generate_series(1, 3) f"));
    // Every fourth row has the field '0', which has no PageField row; the raw statement picks
    // these up in the second half of its page section, and the F1 to F3 rows in the first. For
    // user 1 (g a multiple of 10) that is every second row.
    c.exec(QStringLiteral("INSERT INTO Shadowing_Page (Page, Field, id_user, OldValue, NewValue, id_contacts, Date) "
                          "SELECT 'PageForCont' || (1 + g % 5), CASE WHEN g % 4 = 0 THEN '0' ELSE 'F' || (1 + g % 3) END, "
                          "1 + g % %2, 'было', CASE WHEN g % 4 = 0 THEN 'New String' ELSE 'стало ' || g END, "
                          "1 + (g * 11) % %3, timestamp '2024-01-01' + (g * %4) * interval '1 second' "
                          "FROM generate_series(1, %1) g")
               .arg(kActPageChanges).arg(kActUsers).arg(kActContacts).arg(yearStep(157, 200000, kActPageChanges)));
    // Shared by the three journals below, so entries with the same g carry the same time in each.
    // Its own %1 is filled here, which leaves no place marker in the text when it is put in as %4.
    const QString spread = QStringLiteral("timestamp '2024-01-01' + (g * %1) * interval '1 second'")
                               .arg(yearStep(313, 100000, kActJournal));
    c.exec(QStringLiteral("INSERT INTO Shadowing_Task (id_task, OldValue, NewValue, id_contacts, id_user, operation, Date) "
                          "SELECT g, 'старое', 'новое', 1 + (g * 13) % %3, 1 + g % %2, "
                          "CASE WHEN g % 2 = 0 THEN 'Task checked' ELSE 'Task unchecked' END, %4 FROM generate_series(1, %1) g")
               .arg(kActJournal).arg(kActUsers).arg(kActContacts).arg(spread));
    // arg() fills the markers by number and not by position, so %4 may stand before %1.
    c.exec(QStringLiteral("INSERT INTO Shadowing_History (Date, id_user, id_contacts, Message) "
                          "SELECT %4, 1 + g % %2, 1 + (g * 17) % %3, 'звонок ' || g FROM generate_series(1, %1) g")
               .arg(kActJournal).arg(kActUsers).arg(kActContacts).arg(spread));
    c.exec(QStringLiteral("INSERT INTO JOURNAL_TASK (id_user, id_contacts, old_value, new_value, date_operation, operation) "
                          "SELECT 1 + g % %2, 1 + (g * 19) % %3, 'Звонок', 'Встреча', %4, 'move' FROM generate_series(1, %1) g")
               .arg(kActJournal).arg(kActUsers).arg(kActContacts).arg(spread));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    // Gives the planner statistics on the freshly filled tables; without them the first plans
    // would rest on default estimates and the timings would vary more.
    c.exec(QStringLiteral("ANALYZE"));
}

// The same rows written by hand: each section once, its total counted from it.
const char* const kActRawSql =
    "WITH c AS (SELECT 1 AS sec, 0 AS ord, 'Contact'::text AS strtype, f.Field_Name::text AS field_name,"
    "  sc.OldValue::text AS oldvalue, sc.NewValue::text AS newvalue, sc.id_contacts::integer AS id_contacts,"
    "  sc.date AS d, NULL::text AS operation, k.Edit1::text AS vp"
    "  FROM Shadowing_Contacts sc JOIN Field_Name f ON f.Field = sc.Field JOIN Contacts k ON k.id_contacts = sc.id_contacts"
    "  WHERE sc.\"user\" = $1 AND sc.date BETWEEN $2 AND $3),"
    " t AS (SELECT 2, 0, 'Task', NULL, st.OldValue::text, st.NewValue::text, st.id_contacts::integer, st.Date, st.operation::text,"
    "  k.Edit1::text FROM Shadowing_Task st JOIN Contacts k ON k.id_contacts = st.id_contacts"
    "  WHERE st.id_user = $1 AND st.Date BETWEEN $2 AND $3),"
    " h AS (SELECT 3, 0, 'History', NULL, sh.Message::text, NULL, sh.id_contacts::integer, sh.Date, NULL, k.Edit1::text"
    "  FROM Shadowing_History sh JOIN Contacts k ON k.id_contacts = sh.id_contacts"
    "  WHERE sh.id_user = $1 AND sh.Date BETWEEN $2 AND $3),"
    " s AS (SELECT 4, 0, 'CSHEMA', jt.old_value::text, NULL, jt.new_value::text, jt.id_contacts::integer, jt.date_operation,"
    "  jt.operation::text, k.Edit1::text FROM JOURNAL_TASK jt JOIN Contacts k ON k.id_contacts = jt.id_contacts"
    "  WHERE jt.id_user = $1 AND jt.date_operation BETWEEN $2 AND $3),"
    " p AS (SELECT 5, pn.id * 10, 'Page', pn.NameRus || ' ' || pf.FieldRus, sp.OldValue::text, sp.NewValue::text,"
    "  sp.id_contacts::integer, sp.Date, NULL, k.Edit1::text FROM Shadowing_Page sp JOIN PageName pn ON pn.Name = sp.Page"
    "  JOIN PageField pf ON pf.PageName = pn.Name AND pf.Field = sp.Field JOIN Contacts k ON k.id_contacts = sp.id_contacts"
    "  WHERE sp.id_user = $1 AND sp.Date BETWEEN $2 AND $3"
    "  UNION ALL SELECT 5, pn.id * 10 + 1, 'Page', pn.NameRus, sp.OldValue, sp.NewValue, sp.id_contacts::integer, sp.Date,"
    "  NULL, k.Edit1::text FROM Shadowing_Page sp JOIN PageName pn ON pn.Name = sp.Page"
    "  JOIN Contacts k ON k.id_contacts = sp.id_contacts WHERE sp.Field = '0' AND sp.id_user = $1 AND sp.Date BETWEEN $2 AND $3)"
    " SELECT strtype, field_name, oldvalue, newvalue, id_contacts, d, operation, vp FROM ("
    "  SELECT *, 0 AS tail FROM c UNION ALL SELECT 1, 0, 'SumContact', NULL, NULL, NULL, NULL, NULL, count(*)::text, NULL, 1 FROM c"
    "  UNION ALL SELECT *, 0 FROM t UNION ALL SELECT 2, 0, 'SumT', NULL, NULL, NULL, NULL, NULL, count(*)::text, NULL, 1 FROM t"
    "  UNION ALL SELECT *, 0 FROM h UNION ALL SELECT 3, 0, 'SumH', NULL, NULL, NULL, NULL, NULL, count(*)::text, NULL, 1 FROM h"
    "  UNION ALL SELECT *, 0 FROM s UNION ALL SELECT 4, 0, 'SumCS', NULL, NULL, NULL, NULL, NULL, count(*)::text, NULL, 1 FROM s"
    "  UNION ALL SELECT *, 0 FROM p UNION ALL SELECT 5, 0, 'SumPg', NULL, NULL, NULL, NULL, NULL, count(*)::text, NULL, 1 FROM p"
    " ) r ORDER BY sec, tail, ord, d";

// Runs the raw statement for user 1 and puts only the time of the call into `us`. PQexecParams
// returns when the whole result is in memory, so the transfer of the rows is counted. A failed
// statement also comes back as a result, so the caller checks the status, and frees the result
// with PQclear.
PGresult* actRawFetch(PGconn* pg, qint64* us)
{
    // BETWEEN includes both ends, so the period runs up to midnight at the start of April 1, while
    // the window is given March 31 as its last day. The rows agree only if the window takes in the
    // whole of that day.
    const char* values[] = {"1", "2024-03-01 00:00", "2024-04-01 00:00"};
    QElapsedTimer t;
    t.start();
    // No types are given, so the server infers them from the columns compared; the last 0 asks for
    // text results, which actRawRow() reads as strings.
    PGresult* res = PQexecParams(pg, kActRawSql, 3, nullptr, values, nullptr, nullptr, 0);
    *us = t.nsecsElapsed() / 1000;
    return res;
}

// A row as text, for comparing the two sets of rows.
QString actRawRow(const PGresult* res, int r)
{
    QStringList cells;
    for (int c = 0; c < PQnfields(res); ++c)
        cells << (PQgetisnull(res, r, c) ? QString() : QString::fromUtf8(PQgetvalue(res, r, c)));
    // Cell 5 is the date `d`, brought to the form actOurRow() uses: "2024-03-01 00:00:13" becomes
    // "2024-03-01T00:00:13". A total row has no date; the empty text gives an invalid QDateTime,
    // which prints as empty again.
    cells[5] = QDateTime::fromString(cells[5], QStringLiteral("yyyy-MM-dd HH:mm:ss")).toString(Qt::ISODate);
    return cells.join(QLatin1Char('|'));
}

// The names follow the column order of the raw statement's outer SELECT, since the joined texts
// are compared whole. Null becomes an empty text, as in actRawRow(), so the comparison does not
// tell null from an empty string.
QString actOurRow(const db::ResultModel* m, int r)
{
    QStringList cells;
    for (const char* c : {"strtype", "field_name", "OldValue", "NewValue", "id_contacts", "Date", "operation", "VP"}) {
        const QVariant v = m->value(r, QLatin1String(c));
        cells << (v.isNull() ? QString()
                  : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate) : v.toString());
    }
    return cells.join(QLatin1Char('|'));
}

} // namespace

int main(int argc, char** argv)
{
    kActContacts = bench::sizeArg(argc, argv, 1, kActContacts);
    kActChanges = 10 * kActContacts;
    kActPageChanges = 2 * kActContacts;
    kActJournal = kActContacts;
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_activity"));
    // Exit code 2 means the surroundings could not be set up, 1 that the rows differ, 0 that the
    // ratio was printed.
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    {
        db::Connection c;
        c.open(database.params());
        buildActivity(c);
    }
    bench::Series times;
    int shownRows = 0;
    bool same = false;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        // The user and the title column must match the "1" and the k.Edit1 of the raw side, or the
        // two sets of rows would differ.
        currentUserId = 1;
        titleField = QStringLiteral("Edit1");
        shared::Module functions;
        db::Connection raw;
        raw.open(database.params());
        UserActivityWindow::mmActClick();
        UserActivityWindow* w = UserActivityWindow::instance();
        w->deBegin->setDate(QDate(2024, 3, 1));
        w->deEnd->setDate(QDate(2024, 3, 31));
        // The raw statement returns all its sections whatever is ticked here, so the boxes have to
        // ask for the same set.
        for (QCheckBox* b : {w->contactsBox, w->historyBox, w->schemeBox, w->pagesBox})
            b->setChecked(true);
        // Handles the events left from opening the window, so that they do not fall into the first
        // timed run.
        QCoreApplication::processEvents();
        for (int round = 0; round < 2 * kActRuns; ++round) {
            if (bench::rawTurn(round)) {
                qint64 us = 0;
                // The time is already taken inside actRawFetch(), so freeing the result is not
                // counted.
                PQclear(actRawFetch(raw.raw(), &us));
                times.add(true, us);
                continue;
            }
            const bench::Clock clock;
            w->bbShowClick();
            // Processing the events paints the window with the grid.
            QCoreApplication::processEvents();
            times.add(false, clock.us());
        }
        // Outside the clock: the window's rows against the raw rows.
        qint64 us = 0;
        PGresult* res = actRawFetch(raw.raw(), &us);
        // If the grid has no such model the cast gives null, `ours` stays empty and the check
        // below fails.
        const auto* model = qobject_cast<const db::ResultModel*>(w->activityGrid->sourceModel());
        QStringList ours, theirs;
        for (int r = 0; model && r < model->rowCount(); ++r)
            ours << actOurRow(model, r);
        for (int r = 0; r < PQntuples(res); ++r)
            theirs << actRawRow(res, r);
        shownRows = ours.size();
        // Rows of one section with equal dates have no fixed order, so both lists are sorted and
        // compared as sets that keep duplicates; the order shown in the grid is not checked.
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        // The five totals come back even for an empty period, since count(*) without grouping
        // gives one row. More than 5 rows therefore means that real entries were compared.
        same = PQresultStatus(res) == PGRES_TUPLES_OK && ours == theirs && shownRows > 5;
        if (!same) {
            std::fprintf(stderr, "window: %lld rows, raw: %d rows (%s)\n", qint64(ours.size()), PQntuples(res),
                         PQresultErrorMessage(res));
            // If one list is only a longer copy of the other, no pair differs here and the counts
            // above are the only hint.
            for (int i = 0; i < qMin(ours.size(), theirs.size()); ++i)
                if (ours.at(i) != theirs.at(i)) {
                    std::fprintf(stderr, "first difference:\n  %s\n  %s\n", qPrintable(ours.at(i)), qPrintable(theirs.at(i)));
                    break;
                }
        }
        // Comes after the last use of `res`, whose error text is printed above.
        PQclear(res);
        // The window goes while the main window's connection is still open.
        delete w;
        main.mainADOConnection.close();
    }
    // Tested before any timing is printed, so a ratio appears only for equal results.
    if (!same) {
        std::fprintf(stderr, "the report's rows differ from the hand-written statement's\n");
        return 1;
    }
    std::printf("contacts %d, contact changes %d, page changes %d over 5 pages, journals %d each, %d users\n",
                kActContacts, kActChanges, kActPageChanges, kActJournal, kActUsers);
    std::printf("one user, March 2024, every box ticked: %d rows, the same as the hand-written statement's\n", shownRows);
    bench::printRatio(bench::report("\"Показать\" to painted grid against the hand-written statement over libpq", times));
    return 0;
}
