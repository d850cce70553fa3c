// The page journal over a page of 30 columns and 200,000 rows, 100,000 of
// them in the period: the time from opening the journal to its painted grid,
// beside the raw libpq fetch of the same page procedure's result (best of
// several alternating runs, each started with no journal open). Checks that
// the journal's rows hold every value of the raw result. The last line is
// "ratio X". Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a
// throwaway database.
#include "bench/BenchSupport.h"
#include "card/untPageJourn.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/TGridView.h"
#include "shell/Session.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"

#include <QApplication>
#include <cstdio>

namespace {

constexpr int kJournColumns = 30;
constexpr int kJournRows = 200000;
constexpr int kJournPeriodRows = 100000;
constexpr int kJournContacts = 100;
constexpr int kJournRuns = 5;

QString journColumnType(int i)
{
    switch (i % 6) {
    case 0: return QStringLiteral("целое число");
    case 1: return QStringLiteral("дробное число");
    case 2: return QStringLiteral("дата");
    default: return QStringLiteral("строка");
    }
}

QString journColumnValue(int i)
{
    switch (i % 6) {
    case 0: return QStringLiteral("(g * %1) % 100000").arg(i);
    case 1: return QStringLiteral("g * %1.25").arg(i);
    case 2: return QStringLiteral("timestamp '2020-01-01' + (g % 1000) * interval '1 hour'");
    default: return QStringLiteral("'Значение ' || (g % %1)").arg(97 + i);
    }
}

// The page, made as the new-page window makes it; the first kJournPeriodRows
// rows lie in the first half of 2024, the rest in 2023. Returns its id.
int buildJournPage(db::Connection& c, QString* page)
{
    c.exec(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values "
                          "('varchar(250)', 'строка'), ('int', 'целое число'), ('float', 'дробное число'), "
                          "('datetime', 'дата')"));
    c.exec(QStringLiteral("DO $$ BEGIN FOR i IN 1..%1 LOOP INSERT INTO Contacts DEFAULT VALUES; END LOOP; END $$")
               .arg(kJournContacts));
    db::Query n(c, QStringLiteral("exec PageNumber :@Number output"));
    n.execSQL();
    *page = QStringLiteral("PageForCont") + n.paramValue(QStringLiteral("Number")).toString();
    QStringList cols, values;
    for (int i = 1; i <= kJournColumns; ++i) {
        db::Query f(c, QStringLiteral("exec INSERT_PAGE_FIELD :@f, :@r, :@p, :@t, ''"));
        f.setParam(QStringLiteral("f"), QString::number(i));
        f.setParam(QStringLiteral("r"), QStringLiteral("Колонка %1").arg(i));
        f.setParam(QStringLiteral("p"), *page);
        f.setParam(QStringLiteral("t"), journColumnType(i));
        f.execSQL();
        cols << QStringLiteral("\"%1\"").arg(i);
        values << journColumnValue(i);
    }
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

bool journalHoldsEveryValue(db::ResultModel* model, const PGresult* res, qint64* compared)
{
    const int rows = PQntuples(res), columns = PQnfields(res);
    if (model->rowCount() != rows || model->columnCount() != columns) {
        std::fprintf(stderr, "the journal has %d x %d cells, the raw result %d x %d\n", model->rowCount(),
                     model->columnCount(), rows, columns);
        return false;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QString raw = PQgetisnull(res, r, c) ? QString() : QString::fromUtf8(PQgetvalue(res, r, c));
            if (model->text(r, c) != raw) {
                std::fprintf(stderr, "row %d column %d: %s against %s\n", r, c, qPrintable(model->text(r, c)),
                             qPrintable(raw));
                return false;
            }
            ++*compared;
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    bench::TemporarySettings settings;
    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_journal"));
    QString page;
    int pageId = 0;
    {
        db::Connection c;
        c.open(database.params());
        pageId = buildJournPage(c, &page);
    }
    Registry journ(QStringLiteral("frmPageJourn"));
    journ.writeString(QStringLiteral("DateBegin"), QStringLiteral("2024-01-01"));
    journ.writeString(QStringLiteral("DateEnd"), QStringLiteral("2024-07-01"));
    const QByteArray call =
        QStringLiteral("select SELECT_PAGES2('%1', 0, 'id_contacts', '2024-01-01', '2024-07-01')").arg(page).toUtf8();

    std::vector<qint64> rawTimes, ourTimes;
    qint64 compared = 0;
    bool complete = true;
    {
        TfrmMain main;
        main.mainADOConnection.open(database.params());
        CurrentUserId = 1;
        TDMFunction functions;
        db::Connection raw;
        raw.open(database.params());
        for (int round = 0; round < 2 * kJournRuns; ++round) {
            if (bench::rawTurn(round)) {
                qint64 ms = 0;
                PQclear(bench::rawCursorFetch(raw.raw(), call.constData(), &ms));
                rawTimes.push_back(ms);
                continue;
            }
            QElapsedTimer t;
            t.start();
            TfrmPageJourn* j = TfrmPageJourn::Open(pageId);
            // Processing the events paints the window with the grid.
            QCoreApplication::processEvents();
            ourTimes.push_back(t.elapsed());
            if (j->rows()->rowCount() != kJournPeriodRows) {
                std::fprintf(stderr, "the journal shows %d rows\n", j->rows()->rowCount());
                return 1;
            }
            delete j;
            QCoreApplication::processEvents();
        }
        // Outside the clock: the journal's rows against a raw fetch.
        TfrmPageJourn* j = TfrmPageJourn::Open(pageId);
        QCoreApplication::processEvents();
        qint64 ms = 0;
        PGresult* res = bench::rawCursorFetch(raw.raw(), call.constData(), &ms);
        complete = journalHoldsEveryValue(j->rows(), res, &compared);
        PQclear(res);
        delete j;
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the journal does not hold every value of the raw result\n");
        return 1;
    }
    const double r = bench::ratio(bench::best(ourTimes), bench::best(rawTimes));
    std::printf("page of %d columns, %d rows, %d in the period; %d runs each, alternating, no journal open\n",
                kJournColumns, kJournRows, kJournPeriodRows, kJournRuns);
    std::printf("the journal holds every value of the raw result (%lld compared)\n", compared);
    std::printf("raw fetch best %lld ms, journal opened to painted grid best %lld ms\n", bench::best(rawTimes),
                bench::best(ourTimes));
    std::printf("ratio %.2f\n", r);
    return 0;
}
