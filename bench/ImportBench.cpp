// The Excel import into existing fields: a workbook of 10,000 rows (argument) and 20
// columns (texts, whole and fractional numbers, dates) written with the
// project's own writer, imported by the import window (reading the workbook,
// the run on its worker connection, every contact with its responsible user
// and folder link), against the same workbook read with the project's reader
// and loaded into Contacts with one COPY in one transaction, each new
// contact then given its responsible user and its folder link as ours
// gives them (two INSERT ... SELECT in the same transaction). Medians of
// alternating runs each (the first of each printed as the first use in the
// program), the tables emptied before every run; after each of our runs the
// stored contacts must hold every value the COPY stored, row for row. The
// last line is "ratio X" (ours / COPY).
//
//   import_bench [rows = 10000]
#include "bench/BenchSupport.h"
#include "contacts/ImportMatchingFieldsDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/Workbook.h"
#include "shell/HelperModule.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <vector>

namespace {

int kRows = 10000;   // the first argument changes it
constexpr int kColumns = 20;
const int kRuns = bench::runs();

QString columnName(int i) { return QStringLiteral("edit%1").arg(i); }

QString columnList()
{
    QStringList cols;
    for (int c = 0; c < kColumns; ++c)
        cols << columnName(c);
    return cols.join(QLatin1Char(','));
}
QString typeOf(int i)
{
    switch (i % 4) {
    case 1: return QStringLiteral("integer");
    case 2: return QStringLiteral("double precision");
    case 3: return QStringLiteral("timestamp");
    default: return QStringLiteral("varchar(250)");
    }
}

void buildData(db::Connection& c)
{
    for (int i = 0; i < kColumns; ++i) {
        c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(columnName(i), typeOf(i)));
        c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('%1', 'Поле %2', 0)")
                   .arg(columnName(i)).arg(i));
    }
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "VALUES (2, 'Импорт', 1, 1, 1)"));
    c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) VALUES (1, 1, 1, 0), (2, 1, 1, 0)"));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
}

QVariant cellValue(int row, int col)
{
    switch (col % 4) {
    case 1: return double(row * 3 + col);
    case 2: return row + col / 8.0;
    case 3: return QDateTime(QDate(2020, 1, 1).addDays(row % 900), QTime(row % 24, 0));
    default: return QStringLiteral("Текст %1 строки %2 с O'Neil").arg(col).arg(row);
    }
}

void writeBook(const QString& path)
{
    sheet::Workbook book;
    sheet::Sheet sh;
    sh.name = QStringLiteral("Лист1");
    for (int c = 0; c < kColumns; ++c)
        sh.setValue(c, 0, QStringLiteral("Поле %1").arg(c));
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            sh.setValue(c, r + 1, cellValue(r, c));
    book.sheets << sh;
    sheet::writeXlsx(book, path);
}

void emptyTables(db::Connection& c)
{
    c.exec(QStringLiteral("TRUNCATE Contacts, linksTreeContacts, Contact_Responsible"));
    c.exec(QStringLiteral("CHECKPOINT"));
}

// The baseline: the reader, then one COPY in one transaction, and the new
// contacts' responsible user and folder link.
qint64 copyLoad(PGconn* pg, const QString& path)
{
    const bench::Clock clock;
    const sheet::Workbook book = sheet::readWorkbook(path);
    const sheet::Sheet& sh = book.sheets.first();
    PQclear(PQexec(pg, "BEGIN"));
    PGresult* before = PQexec(pg, "SELECT coalesce(max(id_contacts), 0) FROM Contacts");
    const QByteArray last = PQgetvalue(before, 0, 0);
    PQclear(before);
    PQclear(PQexec(pg, QStringLiteral("COPY contacts (%1) FROM STDIN").arg(columnList()).toUtf8().constData()));
    QByteArray buf;
    for (int r = 1; r < sh.rowCount(); ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // Numbers in plain decimals: QVariant's own text of a double is
            // its shortest form, "1e+05" for 100000, which an integer column
            // refuses.
            const QVariant v = sh.value(c, r);
            QString s = v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                        : v.typeId() == QMetaType::Double  ? QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest)
                                                           : v.toString();
            s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
            buf += s.toUtf8();
            buf += c + 1 < kColumns ? '\t' : '\n';
        }
        if (buf.size() > 1 << 20) {
            PQputCopyData(pg, buf.constData(), int(buf.size()));
            buf.clear();
        }
    }
    PQputCopyData(pg, buf.constData(), int(buf.size()));
    PQputCopyEnd(pg, nullptr);
    // A refused COPY must stop the bench, not leave an empty baseline.
    PGresult* copied = PQgetResult(pg);
    const bool copyOk = PQresultStatus(copied) == PGRES_COMMAND_OK;
    if (!copyOk)
        std::fprintf(stderr, "the COPY failed: %s", PQresultErrorMessage(copied));
    PQclear(copied);
    if (!copyOk) {
        PQclear(PQexec(pg, "ROLLBACK"));
        std::exit(1);
    }
    const QByteArray responsible = "INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, "
                                   "id_TaskCondition, date_begin, date_end, Flag_Delete) SELECT id_contacts, 1, 1, "
                                   "getdate(), 0, getdate(), getdate() + interval '7 days', 1 FROM Contacts "
                                   "WHERE id_contacts > " + last;
    const QByteArray links = "INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 2, id_contacts FROM Contacts "
                             "WHERE id_contacts > " + last;
    for (const char* sql : {responsible.constData(), links.constData(), "COMMIT"}) {
        PGresult* res = PQexec(pg, sql);
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "the baseline failed: %s", PQresultErrorMessage(res));
            std::exit(1);
        }
        PQclear(res);
    }
    return clock.us();
}

} // namespace

int main(int argc, char** argv)
{
    kRows = bench::sizeArg(argc, argv, 1, kRows);
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    bench::TemporarySettings settings;
    setDialogResponder([](const DialogRequest&) { return DialogReply{}; });

    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_import"));
    db::Connection c;
    c.open(database.params());
    buildData(c);
    const QString path = settings.filePath(QStringLiteral("import.xlsx"));
    writeBook(path);

    PGconn* pg = PQconnectdb(database.params().conninfo().toUtf8().constData());
    bench::Series times;
    bool complete = true;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        shared::Module helper;
        // The first round is the COPY's: its rows are kept for the comparison
        // with each of ours (outside the clock), so no extra COPY is needed.
        bool kept = false;
        for (int round = 0; round < 2 * kRuns; ++round) {
            emptyTables(c);
            if (bench::rawTurn(round)) {
                const qint64 us = copyLoad(pg, path);
                times.add(true, us);
                std::printf("round %d reader + COPY %lld ms\n", round, (long long)(us / 1000));
                std::fflush(stdout);
                if (!kept) {
                    c.exec(QStringLiteral("DROP TABLE IF EXISTS bench_copied; CREATE TABLE bench_copied AS SELECT %1 FROM Contacts")
                               .arg(columnList()));
                    if (db::Query(c, QStringLiteral("select count(*) as n from bench_copied")).run().valueOrNull(QStringLiteral("n")).toInt() != kRows) {
                        std::fprintf(stderr, "the COPY did not store %d rows\n", kRows);
                        return 1;
                    }
                    kept = true;
                }
                continue;
            }
            if (!kept) {
                std::fprintf(stderr, "our run came before the COPY whose rows it is checked against\n");
                return 1;
            }
            const bench::Clock clock;
            auto* w = new ImportMatchingFieldsDialog(&main);
            w->openTreeList();
            w->feEdit->setText(path);
            w->excelConnect(0);
            for (int r = 0; r < w->gridField->rowCount(); ++r)
                w->setRowChecked(r, true);
            w->bbYesClick();
            if (!QTest::qWaitFor([w] { return !w->importRunning(); }, 600000))
                complete = false;
            const qint64 us = clock.us();
            times.add(false, us);
            std::printf("round %d import window %lld ms\n", round, (long long)(us / 1000));
            std::fflush(stdout);
            const int rows = w->gridField->rowCount();
            delete w;
            // Every contact in the folder, and every value as the COPY stored it.
            db::Query q(c, QStringLiteral("select (select count(*) from Contacts k join linksTreeContacts l "
                                          "on l.id_contacts = k.id_contacts join Contact_Responsible r "
                                          "on r.id_contacts = k.id_contacts and r.id_user = 1) as n, "
                                          "(select count(*) from ((select %1 from Contacts except all select * from bench_copied) "
                                          "union all (select * from bench_copied except all select %1 from Contacts)) d) as d")
                                .arg(columnList()));
            q.open();
            const int linked = q.fieldByName(QStringLiteral("n")).toInt(), differing = q.fieldByName(QStringLiteral("d")).toInt();
            if (rows != kColumns || linked != kRows || differing != 0) {
                std::fprintf(stderr, "the import shows %d columns and holds %d contacts in the folder with their responsible user of %d; %d rows differ "
                             "from the COPY's\n", rows, linked, kRows, differing);
                // A few of the rows ours holds that the COPY does not.
                db::Query few(c, QStringLiteral("select * from (select %1 from Contacts except all select * from bench_copied) d limit 3")
                                     .arg(columnList()));
                for (few.open(); !few.eof(); few.next()) {
                    QStringList values;
                    for (int col = 0; col < kColumns; ++col)
                        values << columnName(col) + QLatin1Char('=') + few.fieldByName(columnName(col)).toString();
                    std::fprintf(stderr, "  ours only: %s\n", qPrintable(values.join(QStringLiteral(", "))));
                }
                complete = false;
            }
        }
    }
    PQfinish(pg);
    c.close();
    if (!complete)
        return 1;
    std::printf("rows %d, columns %d; every stored value is the COPY's, every contact in the folder with its "
                "responsible user\n", kRows, kColumns);
    bench::printRatio(bench::report("import window (read + import) against the reader + COPY", times));
    return 0;
}
