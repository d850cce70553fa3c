/*
 * Runs report exports from a query result to a finished file and reads the file back. A test takes
 * rows from the database, wraps them in an ExportJob, adds parameters or a template where needed,
 * and lets writeExport() produce the workbook. Cell contents are compared through the sheet
 * reader; merges, formulas, pictures and compression are looked up in the parts of the written
 * package. Without a template the export lays out its own heading and captions, with one it fills
 * rows from the template's first cell and moves what lies below. Files go to a temporary folder
 * belonging to the test.
 */
#include "platform/db/Query.h"
#include "platform/spreadsheet/Workbook.h"
#include "reports/ReportExport.h"
#include "tests/support/OfficeSuite.h"
#include "tests/support/PackagePart.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

using namespace reportexport;

namespace {

using testpackage::replaceZipEntry;
using testpackage::zipEntry;

// The helpers form a chain: rows() gives a result, job() wraps it, params() and templateBytes()
// add the optional parts, exported() writes and rereads the file, and at() picks a cell by its
// name.
class ReportExportTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // Qt derives the user's data folder from this variable on Linux. It has to be set before
        // an export without a file name, which would otherwise write into the real report folder.
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    }

    // Three rows: a number, a text, a plain date and a date with a time.
    db::ResultPtr rows(const QString& sql = QString())
    {
        // Row 2 carries the zero date 1899-12-30, which the export must leave empty, and a null
        // timestamp; row 3 has a null date and a timestamp at midnight.
        db::Query q(conn, sql.isEmpty() ? QStringLiteral("select * from (values (1, 'один'::text, date '2024-03-05', timestamp '2024-03-05 10:20:30'),"
                                                         " (2, 'два', date '1899-12-30', null), (3, 'три', null, timestamp '2024-01-02 00:00:00')) v(n, t, d, dt)")
                                        : sql);
        q.open();
        return q.result();
    }
    // Fills a job with fixed values, the date included, so that the header lines can be compared
    // literally. The captions carry a blank on either side, which the export has to trim: " Кол1 "
    // is expected as "Кол1".
    ExportJob job(db::ResultPtr r)
    {
        ExportJob j;
        j.reportId = 7;
        j.reportName = QStringLiteral("Продажи");
        j.rows = r;
        for (int c = 0; c < r->columnCount(); ++c) {
            // The widths start at 73 pixels because 73 / 7.3 is exactly 10 characters, while 74
            // gives 10.14 and must round up to 11: the two sides of the ceiling. The last member
            // marks both plain dates and dates with a time.
            const int type = r->columnType(c).id();
            j.columns << ExportColumn{c, QStringLiteral(" Кол%1 ").arg(c + 1), 73 + c,
                                      type == QMetaType::QDate || type == QMetaType::QDateTime};
        }
        j.userName = QStringLiteral("user");
        j.today = QDate(2026, 12, 14);
        return j;
    }
    // Names and values are appended, so a second call on the same job would add to the first set
    // instead of replacing it.
    void params(ExportJob& j, int count)
    {
        j.paramsToExcel = true;
        for (int i = 0; i < count; ++i) {
            j.paramNames << QStringLiteral("Параметр %1").arg(i + 1);
            j.paramValues << QStringLiteral("v%1").arg(i + 1);
        }
    }
    // A template written as a user would save it; its bytes.
    QByteArray templateBytes(const QString& ext, const QString& marker, int signatureRow1 = 0)
    {
        sheet::Workbook b;
        sheet::Sheet s;
        s.name = QStringLiteral("Лист1");
        s.setValue(0, 0, marker);
        // The row is given as the user sees it, from 1, and 0 means no signature. setValue() takes
        // the column first and counts from 0, so 11 fills A11 and D11.
        if (signatureRow1 > 0) {
            s.setValue(0, signatureRow1 - 1, QStringLiteral("Подпись"));
            s.setValue(3, signatureRow1 - 1, QStringLiteral("Директор"));
        }
        s.setValue(1, 9, QStringLiteral("ниже"));   // B10, under the first cell of the .ods case
        b.sheets << s;
        const QString path = dir.path() + QStringLiteral("/t.") + ext;
        // The extension in the path picks the format, xlsx or ods. The file is a stepping stone
        // that the next call with the same extension writes over; a job receives the bytes.
        sheet::writeWorkbook(b, path);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    sheet::Sheet exported(const ExportJob& j, QString* path = nullptr)
    {
        // The name is passed without an extension: writeExport() adds the one that fits and
        // returns the full path. Repeated exports in one test use the same base name.
        const QString written = writeExport(j, dir.path() + QStringLiteral("/out"));
        if (path)
            *path = written;
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a sheet cannot do.
        EXPECT_FALSE(written.isEmpty());
        const sheet::Workbook b = sheet::readWorkbook(written);
        // The sheet active on opening is the one examined; value() gives an empty sheet instead of
        // failing if the index is out of range.
        return b.sheets.value(b.activeSheet);
    }
    static QString at(const sheet::Sheet& s, const QString& cell)
    {
        // parseCellName() gives positions from 0: "B6" becomes column 1, row 5.
        int c = 0, r = 0;
        sheet::parseCellName(cell, &c, &r);
        return s.value(c, r).toString();
    }

    QTemporaryDir dir;
    // Catches the messages an export raises, so that a test can read them.
    ScriptedDialogs dialogs;
};

TEST_F(ReportExportTest, ColumnLettersAreBijectiveBase26)
{
    // The letters have no zero digit, so the risky numbers are those around a change of length: 26
    // is Z and 27 is AA (26 + 1), 702 is ZZ (26 * 26 + 26) and 703 is AAA.
    const QList<QPair<int, QString>> cases{{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& [n, letters] : cases)
        EXPECT_EQ(excelColumn(n), letters) << n;
    // Column first, then row, both from 1, unlike the sheet's own positions from 0.
    EXPECT_EQ(excelCell(2, 7), QStringLiteral("B7"));
}

TEST_F(ReportExportTest, WithoutTemplateHeaderParametersCaptionsAndRows)
{
    // No parameters: captions in row 5, data from row 6.
    ExportJob plain = job(rows());
    sheet::Sheet s = exported(plain);
    EXPECT_EQ(s.name, QStringLiteral("Report"));
    EXPECT_EQ(at(s, "A1"), QStringLiteral("Отчет: \"Продажи\""));
    EXPECT_EQ(at(s, "A2"), QStringLiteral("Дата: 14.12.2026"));
    EXPECT_EQ(at(s, "A3"), QStringLiteral("Пользователь: user"));
    EXPECT_EQ(at(s, "A5"), QStringLiteral("Кол1"));
    EXPECT_EQ(at(s, "B6"), QStringLiteral("один"));
    // Column 0, row 7 is A8, the third data row after rows 6 and 7.
    EXPECT_EQ(s.value(0, 7).toInt(), 3);
    // The zero date is empty, a plain date a date, a date with a time whole.
    EXPECT_EQ(s.value(2, 5).toDate(), QDate(2024, 3, 5));
    // C7 belongs to the second row, whose date is 1899-12-30.
    EXPECT_TRUE(at(s, "C7").isEmpty());
    EXPECT_EQ(s.value(3, 5).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)));
    // Widths: the ceiling of pixels / 7.3 characters.
    EXPECT_NEAR(sheet::widthToChars(s.columnWidth(0)), 10, 0.1);   // 73 px
    EXPECT_NEAR(sheet::widthToChars(s.columnWidth(1)), 11, 0.1);   // 74 px

    // Three parameters: A5:B7, row 8 empty, captions in row 9.
    params(plain, 3);
    s = exported(plain);
    EXPECT_EQ(at(s, "A5"), QStringLiteral("Параметр 1"));
    EXPECT_EQ(at(s, "B7"), QStringLiteral("v3"));
    EXPECT_TRUE(at(s, "A8").isEmpty());
    EXPECT_EQ(at(s, "A9"), QStringLiteral("Кол1"));
    EXPECT_EQ(at(s, "B10"), QStringLiteral("один"));
}

// The file is written directly: quotes, tabs and line feeds stay as the
// result shows them; only a CR LF pair becomes a space.
TEST_F(ReportExportTest, CellTextsKeepQuotesTabsAndLineFeeds)
{
    // After the C++ escapes the server still receives backslash sequences, and the E'' literal
    // turns them into control characters. In the result the CR LF before "d" becomes one space,
    // while the tab and the lone line feed before "e" stay.
    sheet::Sheet s = exported(job(rows(QStringLiteral("select E'a\"b\\tc\\r\\nd\\ne' as t"))));
    EXPECT_EQ(at(s, "A6"), QStringLiteral("a\"b\tc d\ne"));
}

TEST_F(ReportExportTest, TwentySevenColumnsEachWithItsWidthAndCaptionFill)
{
    // Twenty-seven is the first count that needs a two-letter column, so a mistake in going from Z
    // to AA shows here.
    QStringList cols;
    for (int i = 0; i < 27; ++i)
        cols << QStringLiteral("%1 as c%1").arg(i);
    ExportJob j = job(rows(QStringLiteral("select ") + cols.join(QStringLiteral(", "))));
    QString path;
    const sheet::Sheet s = exported(j, &path);
    EXPECT_EQ(at(s, "AA5"), QStringLiteral("Кол27"));
    // The last column, for example, is 99 pixels wide: 99 / 7.3 is 13.56, so 14 characters.
    for (int c = 0; c < 27; ++c)
        EXPECT_NEAR(sheet::widthToChars(s.columnWidth(c)), std::ceil((73 + c) / 7.3), 0.1) << c;
    // A cell's format is looked up through its workbook, so the file is read again whole. Column
    // 26, row 4 is AA5, the last caption.
    const sheet::Workbook b = sheet::readWorkbook(path);
    EXPECT_TRUE(b.format(*s.cell(26, 4)).background.isValid());
}

TEST_F(ReportExportTest, TemplateRowsFromFirstCellAndSignatureMovedPastRowsAndParameters)
{
    ExportJob j = job(rows());
    // The path gives the template's name and type and need not exist on disk; the content comes
    // from the bytes in tmpl.file.
    j.tmpl.path = QStringLiteral("/home/u/sig.xlsx");
    j.tmpl.firstCell = QStringLiteral("C10");
    j.tmpl.file = templateBytes(QStringLiteral("xlsx"), QStringLiteral("Шапка"), 11);
    j.signatureCell = QStringLiteral("A11");
    sheet::Sheet s = exported(j);
    // The exported sheet is named Report, although the template's sheet has another name.
    EXPECT_EQ(s.name, QStringLiteral("Report"));
    EXPECT_EQ(at(s, "A1"), QStringLiteral("Шапка"));
    // With a template no captions are written: C10 itself holds the first record.
    EXPECT_EQ(s.value(2, 9).toInt(), 1);
    EXPECT_EQ(at(s, "D11"), QStringLiteral("два"));
    EXPECT_EQ(s.value(2, 11).toInt(), 3);
    // Three rows move the signature from row 11 to row 14, and the whole row goes along: D11
    // arrives in D14.
    EXPECT_EQ(at(s, "A14"), QStringLiteral("Подпись"));
    EXPECT_EQ(at(s, "D14"), QStringLiteral("Директор"));

    // The parameters start where the signature stood a moment ago, in A14 to B16, and row 17 stays
    // empty. The signature thus moves by 3 rows, 3 parameters and 1 empty row, from 11 to 18.
    params(j, 3);
    s = exported(j);
    EXPECT_EQ(at(s, "A14"), QStringLiteral("Параметр 1"));
    EXPECT_EQ(at(s, "B16"), QStringLiteral("v3"));
    EXPECT_TRUE(at(s, "A17").isEmpty());
    EXPECT_EQ(at(s, "A18"), QStringLiteral("Подпись"));
    EXPECT_EQ(at(s, "D18"), QStringLiteral("Директор"));

    // A first cell that is no address writes nothing.
    j.tmpl.firstCell = QStringLiteral("10C");
    // The address is rejected by an exception, and no file may be left behind under the requested
    // name.
    EXPECT_THROW(writeExport(j, dir.filePath(QStringLiteral("bad"))), sheet::SpreadsheetError);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("bad.xlsx"))));
}

// A template made in the spreadsheet program keeps what the export does not
// write: its merged cells, formulas (following the moved closing block) and
// pictures (moving with it).
TEST_F(ReportExportTest, TemplateMergedCellsFormulasAndPicturesKept)
{
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage logo(4, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(picture));
    const QString path = dir.filePath(QStringLiteral("merged.xlsx"));
    // Built with libxlsxwriter, whose rows and columns count from 0: row 10, columns 0 to 2 are
    // A11:C11.
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Лист1");
    worksheet_merge_range(ws, 0, 0, 0, 3, "Отчёт о продажах", nullptr);      // A1:D1
    worksheet_write_formula(ws, 1, 1, "=A11", nullptr);                       // B2, to the signature
    worksheet_merge_range(ws, 10, 0, 10, 2, "Подпись", nullptr);              // A11:C11
    // A11 appears twice, once as a reference and once inside a quoted text. The reference must
    // follow the block, the text must stay as it is.
    worksheet_write_formula(ws, 11, 3, "=LEN(A11)&\"A11\"", nullptr);          // D12
    worksheet_insert_image(ws, 10, 4, QFile::encodeName(picture).constData()); // E11
    // Closing writes the file and frees the workbook with its sheets, so the file can be read only
    // after this and wb and ws must not be used again.
    workbook_close(wb);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));

    ExportJob j = job(rows());
    j.tmpl.path = QStringLiteral("/home/u/merged.xlsx");
    j.tmpl.firstCell = QStringLiteral("C10");
    j.tmpl.file = f.readAll();
    j.signatureCell = QStringLiteral("A11");
    params(j, 1);   // 3 rows, an empty row and one parameter: the block moves by 5
    QString written;
    const sheet::Sheet s = exported(j, &written);
    EXPECT_EQ(at(s, "A1"), QStringLiteral("Отчёт о продажах"));
    EXPECT_EQ(at(s, "A16"), QStringLiteral("Подпись"));
    EXPECT_EQ(s.value(2, 11).toInt(), 3);
    EXPECT_EQ(at(s, "A14"), QStringLiteral("Параметр 1"));
    // Merges and formulas are compared as they are stored in the sheet's XML.
    const QString sheetXml = QString::fromUtf8(zipEntry(written, "xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheetXml.contains(QStringLiteral("<mergeCell ref=\"A1:D1\"/>"))) << sheetXml.toStdString();
    // The merge at the top stays at A1:D1; the one in the closing block moves by 5, from row 11 to
    // row 16.
    EXPECT_TRUE(sheetXml.contains(QStringLiteral("<mergeCell ref=\"A16:C16\"/>"))) << sheetXml.toStdString();
    // B2 lies above the block and stays where it is, but its reference follows the signature. The
    // formula in D12 moves to D17 and has its reference changed as well.
    EXPECT_TRUE(sheetXml.contains(QRegularExpression(QStringLiteral("<c r=\"B2\"[^>]*><f>A16</f>"))));
    EXPECT_TRUE(sheetXml.contains(QRegularExpression(QStringLiteral("<c r=\"D17\"[^>]*><f>LEN\\(A16\\)&amp;\"A11\"</f>"))));
    // The picture's anchor (rows from 0) moved from row 11 to row 16.
    const QString drawing = QString::fromUtf8(zipEntry(written, "xl/drawings/drawing1.xml"));
    EXPECT_TRUE(drawing.contains(QStringLiteral("<xdr:row>15</xdr:row>"))) << drawing.toStdString();
    // The anchor alone is not enough: the image itself must still be in the package.
    EXPECT_FALSE(zipEntry(written, "xl/media/image1.png").isEmpty());
}

TEST_F(ReportExportTest, AsTextKeepsLeadingZeros)
{
    // The code would lose its zeros if it were turned into a number. The real number beside it
    // shows that asText applies to number columns too: 12 is expected as the text "12".
    ExportJob j = job(rows(QStringLiteral("select '007'::text as code, 12 as n")));
    j.tmpl.path = QStringLiteral("/home/u/t.xlsx");
    j.tmpl.file = templateBytes(QStringLiteral("xlsx"), QStringLiteral("Шапка"));
    j.tmpl.firstCell = QStringLiteral("A3");
    j.asText = true;
    const sheet::Sheet s = exported(j);
    EXPECT_EQ(s.value(0, 2), QVariant(QStringLiteral("007")));
    EXPECT_EQ(s.value(1, 2), QVariant(QStringLiteral("12")));
}

TEST_F(ReportExportTest, MacroEnabledTemplateKeepsItsMacroPart)
{
    sheet::Workbook t;
    t.sheets << sheet::Sheet{};
    t.sheets[0].setValue(0, 0, QStringLiteral("Шапка"));
    // The length 16 takes in the literal's closing NUL: 4 bytes, 11 characters and the zero. The
    // part must come back byte for byte, its zero byte included.
    t.vbaProject = QByteArray("\xd0\xcf\x11\xe0 macro part", 16);
    const QString path = dir.filePath(QStringLiteral("m.xlsm"));
    sheet::writeXlsx(t, path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ExportJob j = job(rows());
    j.tmpl.path = QStringLiteral("/home/u/macros.xlsm");
    j.tmpl.firstCell = QStringLiteral("A2");
    j.tmpl.file = f.readAll();
    const QString written = writeExport(j, dir.filePath(QStringLiteral("out")));
    // The extension follows the template, since a workbook with a macro part has to stay an .xlsm.
    EXPECT_TRUE(written.endsWith(QStringLiteral(".xlsm")));
    const sheet::Workbook b = sheet::readWorkbook(written);
    EXPECT_EQ(b.vbaProject, t.vbaProject);
    EXPECT_EQ(b.sheets.first().value(0, 1).toInt(), 1);
}

// A large sheet written into a template is compressed at the quick level
// (a million-row export spent most of its time compressing at the slowest):
// its compressed size is the one the quick level gives for its bytes, not
// the library default's.
TEST_F(ReportExportTest, LargeTemplateSheetIsCompressedQuickly)
{
    // Enough rows to push the sheet's XML over one mebibyte, which is asserted below before the
    // compression is judged.
    ExportJob j = job(rows(QStringLiteral("select g, 'текст ' || g, g * 2, 'строка ' || g from generate_series(1, 20000) g")));
    j.tmpl.path = QStringLiteral("/home/u/big.xlsx");
    j.tmpl.firstCell = QStringLiteral("A2");
    j.tmpl.file = templateBytes(QStringLiteral("xlsx"), QStringLiteral("Шапка"));
    const QString written = writeExport(j, dir.filePath(QStringLiteral("out")));
    const char* part = "xl/worksheets/sheet1.xml";
    const QByteArray sheetXml = zipEntry(written, part);
    ASSERT_GT(sheetXml.size(), 1 << 20);
    // The compressed size of a part, as it lies in a file.
    auto compressed = [](const QString& path, const char* name) {
        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        zip_stat_t st;
        zip_stat_init(&st);
        const bool found = za && zip_stat(za, name, 0, &st) == 0;
        // The archive was opened for reading only, so it is discarded, which closes it without
        // writing.
        if (za)
            zip_discard(za);
        // The size counts only if the entry was found; -1 stands for a missing file or part.
        return found ? qint64(st.comp_size) : qint64(-1);
    };
    // The same bytes in a new file, at the quick level and at the default.
    auto deflated = [&](int level) {
        const QString path = dir.filePath(QStringLiteral("level%1.zip").arg(level));
        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        // The last argument 0 leaves the buffer with the caller. libzip reads it only when the
        // archive is closed, so sheetXml has to live until then.
        zip_source_t* src = zip_source_buffer(za, sheetXml.constData(), zip_uint64_t(sheetXml.size()), 0);
        const zip_int64_t i = zip_file_add(za, part, src, 0);
        // Level 0 skips this call and so leaves the entry at the library's default compression.
        if (level > 0)
            zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_DEFLATE, zip_uint32_t(level));
        // The archive is written here, so the size can be read only afterwards.
        zip_close(za);
        return compressed(path, part);
    };
    const qint64 quick = deflated(1), usual = deflated(0);
    // If both levels gave the same size, the next comparison could not tell them apart. It also
    // stops the test when neither archive could be read, as both would then be -1.
    ASSERT_NE(quick, usual);
    EXPECT_EQ(compressed(written, part), quick);
    // The last record lands in row 20001 because the first one starts in row 2. The result takes
    // the row first and then the column, the reverse of the sheet's order.
    EXPECT_EQ(j.rows->value(19999, 1).toString(), at(sheet::readWorkbook(written).sheets.first(), QStringLiteral("B20001")));
}

// The office suite reads a large export into a template whole, the sheet
// written anew at the quick level included, for both kinds of template.
TEST_F(ReportExportTest, LibreOfficeReadsALargeTemplateExportWhole)
{
    if (!testoffice::installed())
        GTEST_SKIP() << "LibreOffice is not installed here";
    // The part that holds the cells differs by format; its size is checked to make sure that the
    // export really is a large one.
    const QList<QPair<QString, const char*>> kinds{{QStringLiteral("xlsx"), "xl/worksheets/sheet1.xml"},
                                                   {QStringLiteral("ods"), "content.xml"}};
    for (const auto& [kind, part] : kinds) {
        SCOPED_TRACE(kind.toStdString());
        ExportJob j = job(rows(QStringLiteral("select g, 'текст ' || g, g * 2, 'строка ' || g from generate_series(1, 20000) g")));
        j.tmpl.path = QStringLiteral("/home/u/big.") + kind;
        j.tmpl.firstCell = QStringLiteral("A2");
        j.tmpl.file = templateBytes(kind, QStringLiteral("Шапка"));
        const QString written = writeExport(j, dir.filePath(QStringLiteral("office-") + kind));
        ASSERT_GT(zipEntry(written, part).size(), 1 << 20);
        const QStringList lines = testoffice::readByOffice(written).split(QLatin1Char('\n'));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Шапка"))) << lines.first().toStdString();
        // The first and the last record stand for the whole: an export cut short would miss the
        // last one. Only the start of a line is compared.
        for (const QString& row : {QStringLiteral("1;текст 1;2;строка 1"), QStringLiteral("20000;текст 20000;40000;строка 20000")})
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(row); }))
                << row.toStdString();
    }
}

TEST_F(ReportExportTest, OdsTemplateGetsRowsInsertedBeforeTheFirstCell)
{
    ExportJob j = job(rows());
    // A template of type .ots yields a document, so the written file is expected to end in .ods.
    j.tmpl.path = QStringLiteral("/home/u/calc.ots");
    j.tmpl.firstCell = QStringLiteral("C10");
    // Saved as the spreadsheet program saves it: a formula over the rows
    // below, the rest of the sheet's rows as one repeated empty row.
    const QString file = dir.filePath(QStringLiteral("calc.ods"));
    {
        // The inner block closes the file, and so flushes it, before the archive is opened by name
        // below.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(templateBytes(QStringLiteral("ods"), QStringLiteral("Шапка")));
    }
    QByteArray content = zipEntry(file, "content.xml");
    // Adds a formula cell right after A1, that is in B1. It refers to B10 and also holds "B10" as
    // quoted text, which must not change.
    content.replace("<text:p>Шапка</text:p></table:table-cell>",
                    "<text:p>Шапка</text:p></table:table-cell><table:table-cell table:formula=\"of:=[.B10]&amp;&quot;B10&quot;\"/>");
    // Ten rows are in use, down to B10, and 1048566 repeated ones fill the sheet to 1048576.
    // Inserting rows without shortening this run would make the sheet too long.
    content.replace("</table:table>", "<table:table-row table:number-rows-repeated=\"1048566\"><table:table-cell/></table:table-row></table:table>");
    replaceZipEntry(file, "content.xml", content);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    j.tmpl.file = f.readAll();
    params(j, 2);
    QString path;
    const sheet::Sheet s = exported(j, &path);
    EXPECT_TRUE(path.endsWith(QStringLiteral(".ods")));
    const QByteArray written = zipEntry(path, "content.xml");
    // Three records are inserted before row 10, so the reference moves from B10 to B13, where the
    // old content now lies.
    EXPECT_TRUE(written.contains("table:formula=\"of:=[.B13]&amp;&quot;B10&quot;\"")) << written.left(4000).toStdString();
    // The sheet keeps its 1,048,576 rows: of the empty ones, 3 give way to
    // the inserted rows and 2 hold the parameters.
    EXPECT_TRUE(written.contains("table:number-rows-repeated=\"1048561\""));
    // Records take rows 10 to 12, the old row 10 becomes row 13, and the parameters follow
    // directly in rows 14 and 15.
    EXPECT_EQ(at(s, "C10"), QStringLiteral("1"));
    EXPECT_EQ(at(s, "D12"), QStringLiteral("три"));
    EXPECT_EQ(at(s, "B13"), QStringLiteral("ниже"));   // was B10, three rows down
    EXPECT_EQ(at(s, "A14"), QStringLiteral("Параметр 1"));
    EXPECT_EQ(at(s, "B15"), QStringLiteral("v2"));
}

TEST_F(ReportExportTest, OneVisibleColumnWithParametersIsTwoColumnsWide)
{
    ExportJob j = job(rows(QStringLiteral("select 'x'::text as t")));
    // A parameter needs a name and a value, two columns, while the result has one. The value must
    // still appear in B5; row 6 stays empty and the caption follows in row 7.
    params(j, 1);
    const sheet::Sheet s = exported(j);
    EXPECT_EQ(at(s, "B5"), QStringLiteral("v1"));
    EXPECT_EQ(at(s, "A7"), QStringLiteral("Кол1"));
}

TEST_F(ReportExportTest, SameNamedTemplatesOfTwoReportsEachFilledFromItsOwn)
{
    const int a = 11, b = 12;
    for (int id : {a, b}) {
        // Both templates are stored under the same path with different content, so the path alone
        // cannot tell them apart.
        db::Query q(conn, QStringLiteral("insert into AdvReport_Template (id_advreport, Cell, Cell2, Template, Template_File, Template_Date) "
                                         "values (:@id, 'A2', '', :@t, :@f, now())"));
        q.setParam(QStringLiteral("id"), id);
        q.setParam(QStringLiteral("t"), QByteArray("/home/u/same.xlsx"));
        q.setParam(QStringLiteral("f"), templateBytes(QStringLiteral("xlsx"), QStringLiteral("Шаблон %1").arg(id)));
        q.execSQL();
    }
    // The first report comes round again: a copy kept by file name would give it the second
    // report's template on the last pass.
    for (int id : {a, b, a}) {
        ExportJob j = job(rows());
        j.reportId = id;
        j.tmpl = readTemplate(conn, id);
        EXPECT_EQ(j.tmpl.firstCell, QStringLiteral("A2"));
        const sheet::Sheet s = exported(j);
        EXPECT_EQ(at(s, "A1"), QStringLiteral("Шаблон %1").arg(id));
        EXPECT_EQ(s.value(0, 1).toInt(), 1);
    }
}

TEST_F(ReportExportTest, MissingTemplateIsToldAndExportGoesOnWithout)
{
    ExportJob j = job(rows());
    // A path without bytes is the missing template. The export tells it once and falls back to its
    // own layout, with captions in row 5.
    j.tmpl.path = QStringLiteral("/nowhere/gone.xlsx");
    const sheet::Sheet s = exported(j);
    EXPECT_EQ(at(s, "A5"), QStringLiteral("Кол1"));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().startsWith(QStringLiteral("The template is not found: ")));
}

} // namespace

// Without a file name the export goes to the user's report folder under the
// report's own name as it reads, Cyrillic included; only what a file name
// cannot hold is replaced.
TEST_F(ReportExportTest, TheFileIsNamedByTheReportAsItReads)
{
    // Each forbidden character becomes one underscore. Blanks at the ends and leading dots are
    // dropped first, so "  /  " leaves a single underscore, "..\..\Отчёт*" keeps only its second
    // pair of dots, and "..." leaves nothing and takes the name Report.
    const struct {
        QString reportName;
        QString stem;
    } cases[] = {
        {QStringLiteral("Продажи за месяц"), QStringLiteral("Продажи за месяц")},
        {QStringLiteral("Счета: «январь» / февраль?"), QStringLiteral("Счета_ «январь» _ февраль_")},
        {QStringLiteral("..\\..\\Отчёт*"), QStringLiteral("_.._Отчёт_")},
        {QStringLiteral("  /  "), QStringLiteral("_")},
        {QStringLiteral("..."), QStringLiteral("Report")},
    };
    for (const auto& c : cases) {
        ExportJob j = job(rows());
        j.reportName = c.reportName;
        // An empty name asks for the default folder, which SetUp() has redirected into the
        // temporary one.
        const QString written = writeExport(j, QString());
        const QFileInfo file(written);
        EXPECT_EQ(file.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Reports")) << written.toStdString();
        // The name ends in a date and a time down to milliseconds. The pattern cuts that stamp
        // off, and what stands before it is compared with the expected stem.
        static const QRegularExpression stamped(QStringLiteral("^(.*) \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d-\\d{3}\\.xlsx$"));
        const QRegularExpressionMatch m = stamped.match(file.fileName());
        ASSERT_TRUE(m.hasMatch()) << written.toStdString();
        EXPECT_EQ(m.captured(1), c.stem) << c.reportName.toStdString();
        EXPECT_TRUE(file.exists());
        QFile::remove(written);
    }
}
