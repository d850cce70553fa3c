// The page journal over a page of 30 columns and 200,000 rows, half of them
// in the period: the time from opening the journal to its painted grid,
// beside a hand-written libpq select of the same columns straight from the
// page table (medians of alternating runs, each started with no journal
// open; the first of each printed apart as the first use in the program).
// Checks that the journal's rows hold every value of the raw result. The
// last line is "ratio X". Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database.
//
//   page_journal_bench [page rows = 200000]
#include "bench/BenchGrid.h"
#include "card/PageJournalWindow.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <cstdio>

namespace {

constexpr int kJournColumns = 30;
int kJournRows = 200000;   // the first argument changes it
int kJournPeriodRows = 100000;
constexpr int kJournContacts = 100;
const int kJournRuns = bench::runs();

// The page, made as the new-page window makes it; the first kJournPeriodRows
// rows lie in the first half of 2024, the rest in 2023. Returns its id.
int buildJournPage(db::Connection& c, QString* page)
{
    QStringList cols, values;
    *page = bench::makePageFields(c, kJournContacts, kJournColumns, &cols, &values);
    db::Query p(c, QStringLiteral("exec Insert_New_Page :@n, 'Страница', 1, 1, 1"));
    p.setParam(QStringLiteral("n"), *page);
    p.execSQL();
    c.exec(QStringLiteral("insert into %1 (id_contacts, id_user, daterecord, %2) "
                          "select 1 + g %% %3, 1, case when g <= %4 then timestamp '2024-01-01' + (g %% 180) * interval '1 day' "
                          "else timestamp '2023-01-01' + (g %% 300) * interval '1 day' end, %5 "
                          "from generate_series(1, %6) g")
               .arg(page->toLower(), cols.join(QLatin1String(", ")))
               .arg(kJournContacts)
               .arg(kJournPeriodRows)
               .arg(values.join(QLatin1String(", ")))
               .arg(kJournRows)
               .replace(QLatin1String("%%"), QLatin1String("%")));
    c.exec(QStringLiteral("analyze %1").arg(page->toLower()));
    db::Query id(c, QStringLiteral("select id from pagename where name = :@n"));
    id.setParam(QStringLiteral("n"), *page);
    id.open();
    return id.fieldByName(QStringLiteral("id")).toInt();
}

} // namespace

int main(int argc, char** argv)
{
    kJournRows = std::max(100, bench::sizeArg(argc, argv, 1, kJournRows));
    kJournPeriodRows = kJournRows / 2;
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_journal"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    QString page;
    int pageId = 0;
    QByteArray select;
    {
        db::Connection c;
        c.open(database.params());
        pageId = buildJournPage(c, &page);
        select = bench::rawPageSelect(c, page, QStringLiteral("p.daterecord >= '2024-01-01' AND p.daterecord < '2024-07-01'"),
                                      true);
    }
    Registry journ(QStringLiteral("frmPageJourn"));
    journ.writeString(QStringLiteral("DateBegin"), QStringLiteral("2024-01-01"));
    journ.writeString(QStringLiteral("DateEnd"), QStringLiteral("2024-07-01"));

    bench::Series times;
    qint64 compared = 0;
    bool complete = true;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        shared::Module functions;
        db::Connection raw;
        raw.open(database.params());
        for (int round = 0; round < 2 * kJournRuns; ++round) {
            if (bench::rawTurn(round)) {
                const bench::Clock clock;
                PGresult* rows = PQexec(raw.raw(), select.constData());
                times.add(true, clock.us());
                PQclear(rows);
                continue;
            }
            const bench::Clock clock;
            PageJournalWindow* j = PageJournalWindow::openWindow(pageId);
            // Processing the events paints the window with the grid.
            QCoreApplication::processEvents();
            times.add(false, clock.us());
            if (j->rows()->rowCount() != kJournPeriodRows) {
                std::fprintf(stderr, "the journal shows %d rows\n", j->rows()->rowCount());
                return 1;
            }
            delete j;
            QCoreApplication::processEvents();
        }
        // Outside the clock: the journal's rows against a raw fetch.
        PageJournalWindow* j = PageJournalWindow::openWindow(pageId);
        QCoreApplication::processEvents();
        PGresult* res = PQexec(raw.raw(), select.constData());
        complete = bench::modelHoldsEveryValue(j->rows(), res, &compared, "the journal");
        PQclear(res);
        delete j;
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the journal does not hold every value of the raw result\n");
        return 1;
    }
    std::printf("page of %d columns, %d rows, %d in the period; no journal open\n", kJournColumns, kJournRows,
                kJournPeriodRows);
    std::printf("the journal holds every value of the raw result (%lld compared)\n", compared);
    bench::printRatio(bench::report("journal opened to painted grid against the raw select", times));
    return 0;
}
