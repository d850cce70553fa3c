// Projects of a busy company: 100,000 projects of 2,000 contacts with 20
// project fields, and a project filter listing every live project. Times the
// choice of that filter in the projects window (the statement, the rows in
// the grid and the chain of stage and payment loads, until the grid has
// painted) beside the raw libpq fetch of the same statement. The last line is
// "ratio X" (the medians of alternating runs); the grid must hold every
// value of the raw rows.
//
//   projects_bench [projects = 100000] [contacts = 2000]
//
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/ResultModel.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>

namespace {

// Fills a fresh database, then drives the projects window and a bare libpq connection in turn over
// one filter and compares what the two hold. buildProjects reads the sizes below, so main takes
// them from the command line before calling it. The filter is stored as a PROJECTS_FILTERS row
// that the window finds by name, while the raw side runs the same text with its parameter
// rewritten. The last raw result outlives the timed runs as the reference for the grid. Exit code
// 2 means the start failed, 1 that the contents differ.
int kContacts = 2000;
int kProjects = 100000;
constexpr int kFields = 20;

// With a nonzero contact the second test holds for every row, so contact 1 gets the live projects
// of all contacts. The text must stay free of single quotes, as buildProjects puts it unescaped
// into an SQL literal.
const char* const kEveryProject =
    "select * from Projects where coalesce(FlagDelete, 0) = 0 and (id_contacts = :@id_contacts or :@id_contacts <> 0)";

void buildProjects(db::Connection& c)
{
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts) SELECT g FROM generate_series(1, %1) g").arg(kContacts));
    QStringList columns, values;
    for (int i = 1; i <= kFields; ++i) {
        // Types repeat in fours: field 4 gets 3 (a number), field 5 gets 4 (a timestamp), fields 6
        // and 7 get 1 (text), so 20 fields make 5 numbers, 5 timestamps and 10 texts.
        const int type = i % 4 == 0 ? 3 : i % 4 == 1 ? 4 : 1;
        c.exec(QStringLiteral("INSERT INTO PROJECTS_FIELDS (Field, StringType, TableName, Type_Field) "
                              "VALUES ('Поле %1', '', 'PROJECTS', %2)").arg(i).arg(type));
        const QString sqlType = type == 3 ? QStringLiteral("double precision")
                                : type == 4 ? QStringLiteral("timestamp") : QStringLiteral("varchar(250)");
        // The column's name is the bare field number, which PostgreSQL accepts only in double
        // quotes.
        c.exec(QStringLiteral("ALTER TABLE PROJECTS ADD COLUMN \"%1\" %2").arg(i).arg(sqlType));
        columns << QStringLiteral("\"%1\"").arg(i);
        // For g = 200, field 4 holds 200 * 4.5 = 900 and field 6 holds 'Значение 94' (200 % 106).
        values << (type == 3 ? QStringLiteral("g * %1.5").arg(i)
                   : type == 4 ? QStringLiteral("timestamp '2020-01-01' + g * interval '1 minute'")
                               : QStringLiteral("'Значение ' || (g % %1)").arg(100 + i));
    }
    // 1 + g % 2000 deals the projects out evenly: 100,000 of them give each contact 50.
    c.exec(QStringLiteral("INSERT INTO PROJECTS (id_contacts, id_user, DateCreate, FlagDelete, %1) "
                          "SELECT 1 + g % %2, 1, now(), 0, %3 FROM generate_series(1, %4) g")
               .arg(columns.join(QLatin1Char(',')))
               .arg(kContacts)
               .arg(values.join(QLatin1Char(',')))
               .arg(kProjects));
    c.exec(QStringLiteral("INSERT INTO PROJECTS_STAGE (id_projects, id_user, DateCreate) SELECT g, 1, now() FROM generate_series(1, 3) g"));
    c.exec(QStringLiteral("INSERT INTO PROJECTS_FILTERS (Name, SQL_Script, FlagDelete, FlagDefault) VALUES ('Все живые', '%1', 0, 0)")
               .arg(QString::fromLatin1(kEveryProject)));
    c.exec(QStringLiteral("ANALYZE"));
}

} // namespace

int main(int argc, char** argv)
{
    kProjects = bench::sizeArg(argc, argv, 1, kProjects);
    kContacts = bench::sizeArg(argc, argv, 2, kContacts);
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_projects"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    {
        db::Connection c;
        c.open(database.params());
        buildProjects(c);
    }

    bench::Series times;
    qint64 compared = 0;
    bool same = false;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        db::Connection rawConn;
        rawConn.open(database.params());
        QString sql = QString::fromLatin1(kEveryProject);
        // Both occurrences become $1, so a single bound value serves both tests.
        sql.replace(QStringLiteral(":@id_contacts"), QStringLiteral("$1"));
        const QByteArray rawSql = sql.toUtf8();

        auto* w = new ProjectsWindow;
        w->resize(1200, 800);
        w->fillFilterList();
        // Must stay the same contact as the "1" bound by the raw run.
        w->targetContactId = 1;
        w->show();
        QCoreApplication::processEvents();
        const int every = w->cbFilters->findText(QStringLiteral("Все живые"));
        const int own = w->cbFilters->findText(QStringLiteral("Все проекты"));
        // Each run starts from the contact's own projects.
        const auto startOwn = [&] {
            w->cbFilters->setCurrentIndex(own);
            // Setting the index from code closes no popup, so the handler is called by hand.
            w->cbFiltersCloseUp();
            QCoreApplication::processEvents();
        };
        PGresult* raw = nullptr;
        times = bench::alternate(
            bench::runs(),
            [&](int) {
                startOwn();
                bench::Clock t;
                w->cbFilters->setCurrentIndex(every);
                w->cbFiltersCloseUp();
                // repaint() paints at once instead of queueing, which keeps the painting inside
                // the clock; the events run next finish what the choice queued.
                w->projects.grid->view()->viewport()->repaint();
                QCoreApplication::processEvents();
                return t.us();
            },
            [&](int) {
                // The raw run resets the window too, so that both sides start from the same state.
                startOwn();
                const char* params[] = {"1"};
                bench::Clock t;
                PGresult* res = PQexecParams(rawConn.raw(), rawSql.constData(), 1, nullptr, params, nullptr, nullptr, 0);
                // Read before the previous result is freed, so that freeing is not timed. PQclear
                // accepts the null of the first run.
                const qint64 us = t.us();
                PQclear(raw);
                raw = res;
                return us;
            });
        // The grid must still show the full list here: startOwn in a raw run puts the contact's
        // own projects back, so the last run has to be a grid run. A failed raw statement has no
        // rows and already fails the count.
        same = PQntuples(raw) == kProjects
               && bench::holdsEveryValue(w->projects.rowCount(),
                                         [&](int row, const QString& column) { return w->projects.data->value(row, column); },
                                         raw, "id", &compared);
        PQclear(raw);
        // The window closes and its pending events run while the main connection is still open.
        w->close();
        QCoreApplication::processEvents();
        main.mainADOConnection.close();
    }
    if (!same) {
        std::fprintf(stderr, "the grid does not hold the %d projects of the raw fetch\n", kProjects);
        return 1;
    }
    std::printf("projects %d of %d contacts, %d user fields, %lld values compared\n", kProjects, kContacts, kFields,
                compared);
    bench::printRatio(bench::report("filter over every live project, to the painted grid", times));
    return 0;
}
