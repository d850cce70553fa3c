// A page of 30 columns and 200,000 rows on the contact card. Prints the time
// from choosing the page tab of a contact holding 5,000 rows to a painted
// grid, and from switching the tab to all rows of a period (a quarter of the
// page) to a painted grid, each beside a hand-written select of the same
// columns straight from the page table, through the index it needs, on the
// card's own connection (after a first run of each, printed apart as the
// first use in the program, medians of alternating runs, both started with
// no rows held, timed to the microsecond), and the recompute of a computed
// column over the whole page as an ordinary user, the page's rights triggers
// on, beside a hand-written single UPDATE of the same rows (its plan
// printed). Lists the statements of the tab's showing (counted outside the
// clock), and this process's own CPU time of both sides (the client's work,
// without the server's). Checks that the grid's rows hold every value of the
// raw result and that each recompute leaves every row with the formula's
// value. The last line is "ratio X": the largest of the two opening ratios
// and the recompute's. Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database.
//
//   pages_bench [page rows = 200000]
#include "bench/BenchGrid.h"
#include "card/CardPageTab.h"
#include "card/PageAutoCalc.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/BlendedLinesStyle.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "tests/card/StatementCounter.h"

#include <QApplication>
#include <QDateEdit>
#include <QTabWidget>
#include <QTreeView>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kColumns = 30;
int kRows = 200000;          // the first argument changes it
int kContactRows = 5000;
int kPeriodRows = 50000;
constexpr int kContacts = 100;
const int kRuns = bench::runs();        // whole-page recomputes of each
const int kOpenRuns = bench::runs(25);   // openings of each

// The page: made as the new-page window makes it, filled with generated rows.
// Contact 1 holds kContactRows rows (dated 2020); kPeriodRows rows of the
// other contacts lie in the first half of 2024, the rest in 2023.
QString buildPage(db::Connection& c)
{
    QStringList cols, values;
    const QString page = bench::makePageFields(c, kContacts, kColumns, &cols, &values);
    db::Query p(c, QStringLiteral("exec Insert_New_Page :@n, 'Страница', 1, 0, 1"));
    p.setParam(QStringLiteral("n"), page);
    p.execSQL();
    // The rows are the benchmark's own data, not a user's entry: loaded in one
    // statement without the page's per-row rights trigger, which would check
    // each of the 200,000 rows alone (minutes on a loaded machine).
    c.exec(QStringLiteral("SET session_replication_role = replica"));
    c.exec(QStringLiteral(
               "insert into %1 (id_contacts, id_user, daterecord, %2) "
               "select case when g <= %3 then 1 else 2 + g %% %4 end, 1, "
               "case when g <= %3 then timestamp '2020-06-01' + g * interval '1 minute' "
               "when g <= %3 + %5 then timestamp '2024-01-01' + (g %% 170) * interval '1 day' "
               "else timestamp '2023-01-01' + (g %% 300) * interval '1 day' end, %6 "
               "from generate_series(1, %7) g")
               .arg(page.toLower(), cols.join(QLatin1String(", ")))
               .arg(kContactRows)
               .arg(kContacts - 1)
               .arg(kPeriodRows)
               .arg(values.join(QLatin1String(", ")))
               .arg(kRows)
               .replace(QLatin1String("%%"), QLatin1String("%")));
    c.exec(QStringLiteral("RESET session_replication_role"));
    // A computed column: column 1 (float) = column 6 + half of column 12 (both int).
    c.exec(QStringLiteral("update PageField set AutoCalculateField = 1 where PageName = '%1' and Field = '1'; "
                          "insert into PageField_AutoCalc (id_pagefield, id_pagefield1, Oper, Procent) "
                          "select r.id, o.id, case o.Field when '6' then 1 else 0 end, case o.Field when '6' then 100 else 50 end "
                          "from PageField r, PageField o where r.PageName = '%1' and r.Field = '1' "
                          "and o.PageName = '%1' and o.Field in ('6', '12') order by o.id")
               .arg(page));
    // The contacts sit in the top folder, as a company's contacts sit in
    // folders (the row security finds a written row's contact by its link).
    c.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select 1, id_contacts from Contacts"));
    c.exec(QStringLiteral("analyze %1").arg(page.toLower()));
    c.exec(QStringLiteral("analyze linksTreeContacts"));
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    kRows = std::max(100, bench::sizeArg(argc, argv, 1, kRows));
    kContactRows = std::min(kContactRows, kRows / 10);
    kPeriodRows = kRows / 4;
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_pages"));
    if (!surroundings)
        return 2;
    BlendedLinesStyle::useOverFusion();   // as the program sets its widgets up
    const bench::ThrowawayDatabase& database = surroundings->database;
    QString page;
    QByteArray contactSelect, periodSelect;
    const QString kPassword = QStringLiteral("bench-pw");
    const QString loginName = QStringLiteral("tx_pages_bench_%1").arg(QCoreApplication::applicationPid());
    int userId = 0;
    std::vector<std::string> recomputePlan;   // the hand-written UPDATE's plan
    int recomputesChecked = 0;
    {
        db::Connection c;
        c.open(database.params());
        page = buildPage(c);
        // The ordinary user of the recompute: a login of the user role, a CRM
        // user whose role writes the page, with an edit time that every row
        // is within (so that the time check reads every row's date).
        userId = bench::addUserInRoleOfHisOwn(c, kPassword).first;
        c.exec(QStringLiteral("select spSavePageRights((select id_role from tUserRole where id_user = %1), "
                              "array[(select id from PageName where Name = '%2')], array[1]::smallint[], "
                              "array[0]::smallint[], array[0]::smallint[])")
                   .arg(userId)
                   .arg(page));
        c.exec(QStringLiteral("select spTimeReadOnlyRows()"));
        c.exec(QStringLiteral("select spSaveTimeReadOnly(%1, 10000000, array[]::bigint[], array[]::smallint[])").arg(userId));
        c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginName));
        c.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE tarvix_user").arg(loginName, kPassword));
        contactSelect = bench::rawPageSelect(c, page, QStringLiteral("p.id_contacts = 1 OR p.id_contacts IS NULL"), false,
                                             true);
        periodSelect = bench::rawPageSelect(
            c, page, QStringLiteral("p.daterecord >= '2024-01-01' AND p.daterecord < '2024-07-01'"), true);
        // The contact's rows are a few of the page's (its oldest): without
        // the page's index on the contact the raw side would not be the
        // limit.
        const QByteArray table = page.toLower().toUtf8();
        c.exec(QStringLiteral("SET max_parallel_workers_per_gather = 0"));
        if (!bench::readsThroughIndex(c.raw(), contactSelect, table, table + "_id_contacts_idx"))
            return 1;
    }

    std::vector<qint64> rawContact, ourContact, rawPeriod, ourPeriod;
    // This process's own CPU time of each timed run (the server's work is
    // not in it): what the client spends beside the raw fetch.
    std::vector<qint64> rawContactCpu, ourContactCpu, rawPeriodCpu, ourPeriodCpu;
    auto cpuMicro = [] {
        timespec ts {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    };
    bench::Series calc;
    qint64 firstRawContact = -1, firstOurContact = -1;
    qint64 compared = 0;
    bool complete = true;
    std::vector<std::string> shown;   // the statements of the tab's showing
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        shared::Module functions;
        ContactCardWindow* card = ContactCardWindow::openCard(1);
        // The card at its own first size.
        QCoreApplication::processEvents();
        auto* tab = card->findChild<CardPageTab*>(page);
        if (!tab) {
            std::fprintf(stderr, "the card has no tab of the page\n");
            return 1;
        }
        tab->dateBegin()->setDate(QDate(2024, 1, 1));
        tab->dateEnd()->setDate(QDate(2024, 6, 30));
        // No rows held: the card on its first tab, the tab's rows let go.
        auto emptyTab = [&] {
            card->showPage(QStringLiteral("tabsheetContactsInfo"));
            tab->model()->setResult(nullptr);
            QCoreApplication::processEvents();
        };
        // The raw selects go through the card's own connection: one server
        // process serves both paths. Two sessions of the same server ran the
        // same statement up to a fifth apart in speed, the same one faster
        // throughout a run and the other in the next, which the figure took
        // for the client's.
        db::Connection& shared = session::connection();
        // The planner gives the raw select of the contact's few thousand wide
        // rows parallel workers, whose start costs more than they save (a
        // tenth of a second on a busy machine); the tab reads through a
        // cursor, which never runs in parallel.
        shared.exec(QStringLiteral("SET max_parallel_workers_per_gather = 0"));
        // Microseconds since the timer started.
        auto micro = [](const QElapsedTimer& t) { return t.nsecsElapsed() / 1000; };
        // Round -2 and -1 are the first run of each, printed apart as the first
        // use in this program: the first plans and prepared statements of
        // both sessions.
        for (int round = -2; round < 2 * kOpenRuns; ++round) {
            emptyTab();
            QElapsedTimer t;
            if (round < 0 ? round == -2 : bench::rawTurn(round)) {
                // Timed until the rows have arrived; freed outside the clock.
                qint64 cpu = 0;
                auto fetch = [&](const QByteArray& select) {
                    const qint64 cpuStart = cpuMicro();
                    t.start();
                    PGresult* rows = PQexec(shared.raw(), select.constData());
                    const qint64 us = micro(t);
                    cpu = cpuMicro() - cpuStart;
                    PQclear(rows);
                    return us;
                };
                const qint64 contactTime = fetch(contactSelect);
                const qint64 contactCpu = cpu;
                const qint64 periodTime = fetch(periodSelect);
                if (round >= 0) {
                    rawContact.push_back(contactTime);
                    rawPeriod.push_back(periodTime);
                    rawContactCpu.push_back(contactCpu);
                    rawPeriodCpu.push_back(cpu);
                } else {
                    firstRawContact = contactTime;
                }
                continue;
            }
            qint64 cpuStart = cpuMicro();
            t.start();
            card->showPage(page);
            // Processing the events paints the window with the grid.
            QCoreApplication::processEvents();
            const qint64 contactTime = micro(t);
            const qint64 contactCpu = cpuMicro() - cpuStart;
            if (tab->model()->rowCount() != kContactRows) {
                std::fprintf(stderr, "the tab shows %d rows of the contact\n", tab->model()->rowCount());
                return 1;
            }
            tab->model()->setResult(nullptr);
            QCoreApplication::processEvents();
            cpuStart = cpuMicro();
            t.restart();
            tab->setAllRowsMode(true);
            QCoreApplication::processEvents();
            if (round >= 0) {
                ourContact.push_back(contactTime);
                ourPeriod.push_back(micro(t));
                ourContactCpu.push_back(contactCpu);
                ourPeriodCpu.push_back(cpuMicro() - cpuStart);
            } else {
                firstOurContact = contactTime;
            }
            if (tab->model()->rowCount() != kPeriodRows) {
                std::fprintf(stderr, "the tab shows %d rows of the period\n", tab->model()->rowCount());
                return 1;
            }
            tab->setAllRowsMode(false);
        }
        // The whole-page recompute beside a hand-written single UPDATE of the
        // same rows, after the openings, both on the ordinary user's own
        // connection with the page's rights triggers on. Before each run
        // (outside the clock) the formula's percentage of column 12 turns
        // between 50 and 60, so that every row holding a value there gets a
        // new one; the page is vacuumed after each run (outside the clock).
        {
            db::Connection ordinary;
            if (!bench::signInOrdinary(ordinary, database.params(), loginName, kPassword, userId))
                return 1;
            db::Connection admin;
            admin.open(database.params());
            const QString table = page.toLower();
            auto setPercent = [&](int percent) {
                admin.exec(QStringLiteral("update PageField_AutoCalc pa set Procent = %1 from PageField o "
                                          "where o.id = pa.id_pagefield1 and o.PageName = '%2' and o.Field = '12'")
                               .arg(percent)
                               .arg(page));
            };
            auto rawUpdate = [&](int percent) {
                const QString expr = QStringLiteral("(1*coalesce(p.\"6\",0))+(%1*coalesce(p.\"12\",0))")
                                         .arg(pagecalc::coefficientText(percent));
                return QStringLiteral("update %1 as p set \"1\" = %2 where p.\"1\" is distinct from (%2)").arg(table, expr);
            };
            {
                db::Query plan(ordinary, QStringLiteral("explain ") + rawUpdate(60));
                plan.open();
                for (; !plan.eof(); plan.next())
                    recomputePlan.push_back(plan.fieldByName(QStringLiteral("QUERY PLAN")).toString().toStdString());
            }
            // The first run of each side is kept apart as the first use.
            for (int round = 0; round < 2 * (kRuns + 1); ++round) {
                const bool raw = bench::rawTurn(round);
                const int percent = round % 2 ? 60 : 50;
                setPercent(percent);
                const bench::Clock clock;
                if (raw)
                    ordinary.exec(rawUpdate(percent));
                else
                    pagecalc::recomputePage(ordinary, pagecalc::stringListAutoCalculate(ordinary, page));
                calc.add(raw, clock.us());
                if (!raw) {
                    // Every row holds the formula's value.
                    db::Query wrong(admin, QStringLiteral("select count(*) as n from %1 where \"1\" is distinct from "
                                                          "(coalesce(\"6\",0) + %2 * coalesce(\"12\",0))::float8")
                                               .arg(table, pagecalc::coefficientText(percent)));
                    wrong.open();
                    if (wrong.fieldByName(QStringLiteral("n")).toLongLong() != 0) {
                        std::fprintf(stderr, "the recompute left %lld rows without the formula's value\n",
                                     wrong.fieldByName(QStringLiteral("n")).toLongLong());
                        return 1;
                    }
                    ++recomputesChecked;
                }
                admin.exec(QStringLiteral("vacuum %1").arg(table));
            }
        }
        // Outside the clock: the statements of the tab's showing (a batch of
        // several is one round trip).
        emptyTab();
        {
            StatementCounter counter(shared.raw());
            card->showPage(page);
            QCoreApplication::processEvents();
            shown = counter.texts();
        }

        // Outside the clock: the tab's rows against a raw fetch, both modes.
        for (const bool all : {false, true}) {
            emptyTab();
            card->showPage(page);
            tab->setAllRowsMode(all);
            PGresult* res = PQexec(shared.raw(), all ? periodSelect.constData() : contactSelect.constData());
            complete = complete && bench::modelHoldsEveryValue(tab->model(), res, &compared, "the tab");
            PQclear(res);
        }
        tab->setAllRowsMode(false);
        ContactCardWindow::freeCard(false);
        main.mainADOConnection.close();
    }
    {
        db::Connection c;
        c.open(database.params());
        c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginName));
    }
    if (!complete) {
        std::fprintf(stderr, "the tab does not hold every value of the raw result\n");
        return 1;
    }
    const double contactRatio = bench::ratio(bench::median(ourContact), bench::median(rawContact));
    const double periodRatio = bench::ratio(bench::median(ourPeriod), bench::median(rawPeriod));
    std::printf("page of %d columns, %d rows; %d openings and %d recomputes each, alternating, openings from no rows "
                "held\n", kColumns, kRows, kOpenRuns, kRuns);
    std::printf("the tab holds every value of the raw results (%lld compared)\n", compared);
    std::printf("the tab's showing sends %zu statements:\n", shown.size());
    for (const std::string& text : shown) {
        int batch = 0;
        for (size_t at = text.find(";\n"); at != std::string::npos; at = text.find(";\n", at + 1))
            ++batch;
        std::printf("  %s%.110s\n", batch > 1 ? QByteArray("a batch of " + QByteArray::number(batch) + ": ").constData() : "",
                    text.substr(0, text.find('\n')).c_str());
    }
    // Milliseconds of microsecond times, best and median.
    auto times = [](const std::vector<qint64>& us) {
        return QStringLiteral("best %1 ms, median %2 ms")
            .arg(double(bench::best(us)) / 1000, 0, 'f', 1)
            .arg(double(bench::median(us)) / 1000, 0, 'f', 1)
            .toStdString();
    };
    std::printf("contact's %d rows: raw select %s; tab chosen to painted grid %s (median ratio %.2f)\n",
                kContactRows, times(rawContact).c_str(), times(ourContact).c_str(), contactRatio);
    std::printf("all rows of the period, %d rows: raw select %s; switch to painted grid %s (median ratio %.2f)\n",
                kPeriodRows, times(rawPeriod).c_str(), times(ourPeriod).c_str(), periodRatio);
    std::printf("this process's CPU, median: contact's rows %.1f ms against the raw select's %.1f ms; "
                "all rows of the period %.1f ms against %.1f ms\n",
                double(bench::median(ourContactCpu)) / 1000, double(bench::median(rawContactCpu)) / 1000,
                double(bench::median(ourPeriodCpu)) / 1000, double(bench::median(rawPeriodCpu)) / 1000);
    std::printf("the hand-written UPDATE of the recompute, as the ordinary user:\n");
    for (const std::string& line : recomputePlan)
        std::printf("  %s\n", line.c_str());
    std::printf("each of the %d recomputes left every row with the formula's value\n", recomputesChecked);
    const double calcRatio = bench::report(
        "whole-page recompute as the ordinary user, rights triggers on, against the hand-written UPDATE", calc);
    std::printf("first use in this program: the contact's rows %lld us, the raw select %lld us\n", firstOurContact,
                firstRawContact);
    bench::printRatio(std::max({contactRatio, periodRatio, calcRatio}));
    return 0;
}
