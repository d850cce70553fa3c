// The template export of a report result: 100,000 rows (argv[1]) by 12
// columns into a template with a closing block under its first cell, beside
// writing the same cells into a new workbook with libxlsxwriter alone: the
// template read with the project's reader, its cells written where the
// export leaves them (the closing block moved below the rows), and the rows,
// row after row in the library's constant-memory mode. The template is
// filled in its own file and the rows stream into it once. Medians of
// alternating runs, the first run of each side printed apart as the first
// use in the program; both files are checked to hold every cell.
#include "bench/BenchSupport.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/Workbook.h"
#include "reports/ReportExport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <xlsxwriter.h>

namespace {

constexpr int kDefaultRows = 100000;
constexpr int kColumns = 12;

QByteArray ebTemplate(const QString& folder)
{
    sheet::Workbook b;
    sheet::Sheet s;
    s.name = QStringLiteral("Лист1");
    s.setValue(0, 0, QStringLiteral("Отчёт о продажах"));
    s.setValue(0, 4, QStringLiteral("Подпись"));
    s.setValue(3, 4, QStringLiteral("Директор"));
    b.sheets << s;
    const QString path = folder + QStringLiteral("/template.xlsx");
    sheet::writeXlsx(b, path);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The same cells with the library alone: the template's cells, those from
// the closing block's row (`closingRow`) on moved below the rows, and the
// rows from C3, numbers and texts as the export writes them. The library
// writes row after row in its constant-memory mode (texts inline, as ours
// writes them), its fastest way to a large sheet.
void ebRaw(const db::ResultSet& rs, const QString& templatePath, int closingRow, const QString& path, const QString& tmp)
{
    const sheet::Workbook tmpl = sheet::readWorkbook(templatePath);
    const QByteArray tmpdir = QFile::encodeName(tmp);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Report");
    const sheet::Sheet& t = tmpl.sheets.first();
    const int firstRow = 2, firstColumn = 2;
    const int rows = int(rs.rowCount());
    // The template's rows where they land, so that every row is written once
    // and in order.
    auto landing = [&](int r) { return r >= closingRow ? r + rows : r; };
    const int lastRow = std::max(firstRow + rows, t.rowCount() > 0 ? landing(t.rowCount() - 1) + 1 : 0);
    auto templateRow = [&](int out) {
        if (out < closingRow)
            return out < t.rowCount() ? out : -1;
        const int r = out - rows;
        return r >= closingRow && r < t.rowCount() ? r : -1;
    };
    for (int out = 0; out < lastRow; ++out) {
        const int r = templateRow(out);
        if (r >= 0) {
            for (size_t c = 0; c < t.rows[size_t(r)].size(); ++c) {
                const QVariant& v = t.rows[size_t(r)][c].value;
                if (v.isNull() || !v.isValid())
                    continue;
                if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int)
                    worksheet_write_number(ws, lxw_row_t(out), lxw_col_t(c), v.toDouble(), nullptr);
                else
                    worksheet_write_string(ws, lxw_row_t(out), lxw_col_t(c), v.toString().toUtf8().constData(), nullptr);
            }
        }
        const int d = out - firstRow;
        if (d < 0 || d >= rows)
            continue;
        for (int c = 0; c < rs.columnCount(); ++c) {
            const QVariant v = rs.value(d, c);
            if (c % 2 == 0)
                worksheet_write_number(ws, lxw_row_t(out), lxw_col_t(c + firstColumn), v.toDouble(), nullptr);
            else
                worksheet_write_string(ws, lxw_row_t(out), lxw_col_t(c + firstColumn), v.toString().toUtf8().constData(), nullptr);
        }
    }
    workbook_close(wb);
}

} // namespace

int main(int argc, char** argv)
{
    const int rows = bench::sizeArg(argc, argv, 1, kDefaultRows);
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_export"));
    if (!surroundings)
        return 2;
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    db::Connection c;
    c.open(surroundings->database.params());
    QStringList cols;
    for (int i = 0; i < kColumns; ++i)
        cols << (i % 2 == 0 ? QStringLiteral("g * %1 as c%1").arg(i + 1) : QStringLiteral("'текст ' || g || '-%1' as c%1").arg(i + 1));
    db::Query q(c, QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from generate_series(1, %1) g").arg(rows));
    q.open();

    reportexport::ExportJob job;
    job.reportId = 1;
    job.reportName = QStringLiteral("Бенчмарк");
    job.rows = q.result();
    for (int i = 0; i < kColumns; ++i)
        job.columns << reportexport::ExportColumn{i, QStringLiteral("c%1").arg(i + 1), 80, false};
    job.tmpl.path = QStringLiteral("/home/u/template.xlsx");
    job.tmpl.firstCell = QStringLiteral("C3");
    job.tmpl.file = ebTemplate(dir.path());
    job.signatureCell = QStringLiteral("A5");
    job.today = QDate::currentDate();

    const QString templatePath = dir.path() + QStringLiteral("/template.xlsx");
    const int closingRow = 4;   // job.signatureCell
    const bench::Series times = bench::alternate(
        bench::runs(),
        [&](int) {
            const bench::Clock clock;
            reportexport::writeExport(job, dir.path() + QStringLiteral("/ours.xlsx"));
            return clock.us();
        },
        [&](int) {
            const bench::Clock clock;
            ebRaw(*job.rows, templatePath, closingRow, dir.path() + QStringLiteral("/raw.xlsx"), dir.path());
            return clock.us();
        });
    // Our file holds every cell, the rows from C3 and the closing block
    // moved below them; so does the baseline's, lest it win by leaving
    // cells out.
    auto complete = [&](const QString& file) {
        const sheet::Workbook written = sheet::readWorkbook(dir.path() + file);
        const sheet::Sheet& sh = written.sheets.first();
        const int last = 2 + rows - 1;
        bool all = sh.value(0, 0).toString() == QStringLiteral("Отчёт о продажах")
            && sh.value(0, 4 + rows).toString() == QStringLiteral("Подпись")
            && sh.value(3, 4 + rows).toString() == QStringLiteral("Директор");
        for (int r = 2; r <= last && all; ++r)
            for (int c = 0; c < kColumns && all; ++c)
                all = sh.value(2 + c, r) == job.rows->value(r - 2, c)
                    || sh.value(2 + c, r).toString() == job.rows->value(r - 2, c).toString();
        return all;
    };
    if (!complete(QStringLiteral("/ours.xlsx"))) {
        std::fprintf(stderr, "the exported file does not hold every row\n");
        return 1;
    }
    if (!complete(QStringLiteral("/raw.xlsx"))) {
        std::fprintf(stderr, "the baseline's file does not hold every row\n");
        return 1;
    }
    std::printf("export %d rows x %d columns into a template; both files hold every cell\n", rows, kColumns);
    bench::printRatio(bench::report("template export against libxlsxwriter alone", times));
    return 0;
}
