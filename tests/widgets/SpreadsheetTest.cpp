/*
 * Checks spreadsheet writing and reading by making real files in temporary folders and reading
 * them back. The plain tests build a workbook in memory, write it, and compare values, types,
 * formats and widths after reading. The document-object test drives the office-style calls on an
 * open document and then reads its saved copy. The fixture-based tests feed query results through
 * a model, mostly with a grid supplying the columns, into the two report exporters. Positions are
 * zero-based and given column first, then row, so (2, 5) is cell C6.
 */
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/spreadsheet/GridExport.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/spreadsheet/WorkbookFileParts.h"
#include "platform/spreadsheet/OfficeSuiteDocument.h"
#include "platform/widgets/GridView.h"
#include "tests/support/OfficeSuite.h"
#include "tests/support/PgFixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(Spreadsheet, ColumnLettersPastZ)
{
    // columnLetters counts columns from 1, while parseCellName and cellName count from 0. AZ is 1
    // * 26 + 26 = 52 here, but index 51 in the parse below. The cases sit on both sides of each
    // change in length or leading letter.
    const QList<QPair<int, QString>> cases = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"},
                                              {702, "ZZ"}, {703, "AAA"}};
    for (const auto& c : cases)
        EXPECT_EQ(sheet::columnLetters(c.first), c.second) << c.first;
    int col = 0, row = 0;
    ASSERT_TRUE(sheet::parseCellName(QStringLiteral("AZ12"), &col, &row));
    EXPECT_EQ(col, 51);
    EXPECT_EQ(row, 11);
    EXPECT_EQ(sheet::cellName(26, 0), QStringLiteral("AA1"));
    // A name with digits but no column letters is refused through the return value, not by an
    // exception.
    EXPECT_FALSE(sheet::parseCellName(QStringLiteral("12"), &col, &row));
}

// A workbook written to each format reads back with the same values and types.
TEST(Spreadsheet, WorkbookRoundTripInBothFormats)
{
    QTemporaryDir dir;
    sheet::Workbook book;
    sheet::Sheet sh;
    sh.name = QStringLiteral("Данные");
    book.sheets << sh;
    // Appending copies the sheet into the list, so later edits must go through this reference;
    // changing sh would not reach the book. Adding another sheet could move the list's storage and
    // leave the reference dangling.
    sheet::Sheet& s = book.sheets.last();
    // Covers values that are easily lost in a file: quotes, Cyrillic, a leap day, seconds and a
    // line break inside a cell. The date 1899-12-30 with 10:15 stands for a bare time of day and
    // has to come back with that same date.
    const QList<QVariant> values = {
        QStringLiteral("Иванов \"ООО\""), 42.0, -3.25, QDate(2024, 2, 29),
        QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)), QDateTime(QDate(1899, 12, 30), QTime(10, 15)), true,
        QStringLiteral("две\nстроки")};
    for (int i = 0; i < values.size(); ++i)
        s.setValue(i, 0, values[i]);
    s.setValue(26, 1, QStringLiteral("AA"));   // columns past Z
    s.setValue(51, 1, QStringLiteral("AZ"));
    s.setValue(52, 1, QStringLiteral("BA"));
    sheet::CellFormat bold;
    bold.bold = true;
    bold.fontColor = QColor(255, 0, 0);
    bold.background = QColor(0xFF, 0xFF, 0x99);
    // The cell stores only an index; the format itself belongs to the workbook. That is why
    // reading it back goes through back.format() with the cell.
    s.cellRef(0, 0).format = book.formatIndex(bold);
    s.setColumnWidth(1, 2778);

    for (const QString& ext : {QStringLiteral(".xlsx"), QStringLiteral(".ods")}) {
        SCOPED_TRACE(ext.toStdString());
        const QString path = dir.filePath(QStringLiteral("book") + ext);
        sheet::writeWorkbook(book, path);
        const sheet::Workbook back = sheet::readWorkbook(path);
        ASSERT_EQ(back.sheets.size(), 1);
        const sheet::Sheet& b = back.sheets.first();
        EXPECT_EQ(b.name, QStringLiteral("Данные"));
        EXPECT_EQ(b.value(0, 0).toString(), QStringLiteral("Иванов \"ООО\""));
        EXPECT_DOUBLE_EQ(b.value(1, 0).toDouble(), 42.0);
        EXPECT_EQ(b.value(1, 0).metaType().id(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(b.value(2, 0).toDouble(), -3.25);
        EXPECT_EQ(b.value(3, 0).toDate(), QDate(2024, 2, 29));
        EXPECT_EQ(b.value(4, 0).toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)));
        EXPECT_EQ(b.value(5, 0).toDateTime(), QDateTime(QDate(1899, 12, 30), QTime(10, 15)));
        EXPECT_EQ(b.value(6, 0), QVariant(true));
        EXPECT_EQ(b.value(7, 0).toString(), QStringLiteral("две\nстроки"));
        EXPECT_EQ(b.value(26, 1).toString(), QStringLiteral("AA"));
        EXPECT_EQ(b.value(51, 1).toString(), QStringLiteral("AZ"));
        EXPECT_EQ(b.value(52, 1).toString(), QStringLiteral("BA"));
        const sheet::CellFormat& f = back.format(*b.cell(0, 0));
        EXPECT_TRUE(f.bold);
        EXPECT_EQ(f.fontColor, QColor(255, 0, 0));
        EXPECT_EQ(f.background, QColor(0xFF, 0xFF, 0x99));
        // Widths need not survive exactly: anything from 2748 to 2808 passes.
        EXPECT_NEAR(b.columnWidth(1), 2778, 30);
    }
}

// The office suite shows a fractional number of either file format with
// its digit groups and its own decimals, the same in both; a whole value
// of a fractional column keeps its groups, a code (an integer) none.
TEST(Spreadsheet, OfficeShowsFractionsWithDigitGroupsInBothFormats)
{
    // The skip also returns from the test, so nothing below runs without the office suite.
    if (!testoffice::installed())
        GTEST_SKIP() << "LibreOffice is not installed here";
    QTemporaryDir dir;
    sheet::Workbook book;
    book.sheets << sheet::Sheet();
    sheet::Sheet& s = book.sheets.last();
    // The C++ type picks the display: 1250.0 is a double and gets grouped, while the qint64
    // 1234567 is shown as bare digits. The values go across row 0, so the office output has them
    // on its first line.
    const QList<QVariant> values = {1234567.89, 5376.8, 1250.0, -150000.5, qint64(1234567)};
    for (int i = 0; i < values.size(); ++i)
        s.setValue(i, 0, values[i]);
    sheet::CellFormat bold;
    bold.bold = true;
    s.cellRef(1, 0).format = book.formatIndex(bold);   // a format of its own keeps the number format

    // Any grouping and decimal signs the office's locale uses.
    const QStringList shown = {QStringLiteral("^1\\D234\\D567\\D89$"), QStringLiteral("^5\\D376\\D8$"),
                               QStringLiteral("^1\\D250$"), QStringLiteral("^-150\\D000\\D5$"),
                               QStringLiteral("^1234567$")};
    // Keeps the first format's line for comparison with the second, so the loop must run .xlsx
    // first for the name to hold. It cannot stay empty after that pass, since an empty line splits
    // into one cell and fails the size check.
    QString xlsxLine;
    for (const QString& ext : {QStringLiteral(".xlsx"), QStringLiteral(".ods")}) {
        SCOPED_TRACE(ext.toStdString());
        const QString path = dir.filePath(QStringLiteral("numbers") + ext);
        sheet::writeWorkbook(book, path);
        const QString line = testoffice::readByOffice(path).section(QLatin1Char('\n'), 0, 0);
        const QStringList cells = line.split(QLatin1Char(';'));
        ASSERT_EQ(cells.size(), shown.size()) << line.toStdString();
        for (int i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(QRegularExpression(shown[i]).match(cells[i]).hasMatch()) << cells[i].toStdString();
        if (xlsxLine.isEmpty())
            xlsxLine = line;
        else
            EXPECT_EQ(line, xlsxLine);
        // Number cells still: the values read back whole.
        const sheet::Workbook back = sheet::readWorkbook(path);
        for (int i = 0; i < values.size(); ++i)
            EXPECT_DOUBLE_EQ(back.sheets.first().value(i, 0).toDouble(), values[i].toDouble()) << i;
    }
}

// A file that cannot be written is told in Russian with what to check; the
// library's own English text never reaches the user.
TEST(Spreadsheet, UnwritableWorkbookIsToldInRussian)
{
    QTemporaryDir dir;
    sheet::Workbook book;
    book.sheets << sheet::Sheet();
    book.sheets.last().setValue(0, 0, 1.0);
    // The subfolder is never created, so the failure comes from opening the file for writing, not
    // from the workbook's contents.
    const QString path = dir.filePath(QStringLiteral("нет такой папки/книга.xlsx"));
    // A try block is used instead of EXPECT_THROW because the message text has to be examined.
    // ADD_FAILURE covers the case where nothing is thrown.
    try {
        sheet::writeWorkbook(book, path);
        ADD_FAILURE() << "a workbook in a missing folder was written";
    } catch (const sheet::SpreadsheetError& e) {
        const QString text = QString::fromStdString(e.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось записать файл ") + path + QLatin1Char('.'))) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("право записи")));
        EXPECT_FALSE(text.contains(QStringLiteral("Error"))) << e.what();
    }
}

TEST(Spreadsheet, SaveAsNamesAndFilters)
{
    struct Case {
        QString name, format, expectName, expectFilter;
    };
    // A known extension beats the requested format in "report.ods" with Excel97, and the match
    // ignores case. With no extension the format decides, and an empty format means .ods. Asking
    // for Calc with "report.xls" appends .ods instead of replacing the extension.
    const Case cases[] = {
        {"report", "Excel97", "report.xls", "MS Excel 97"},
        {"report.ods", "Excel97", "report.ods", "calc8"},
        {"REPORT.XLS", "", "REPORT.XLS", "MS Excel 97"},
        {"report", "", "report.ods", "calc8"},
        {"report.xls", "Calc", "report.xls.ods", "calc8"},
    };
    for (const Case& c : cases) {
        const OOCalc::SaveTarget t = OOCalc::saveTarget(c.name, c.format);
        EXPECT_EQ(t.fileName, c.expectName) << c.name.toStdString();
        EXPECT_EQ(t.filter, c.expectFilter) << c.name.toStdString();
    }
    // Backslashes turn into slashes and spaces into %20, but Cyrillic letters stay unescaped. A
    // drive path gets a third slash before its letter.
    EXPECT_EQ(OfficeSuiteDocument::convertToUrl(QStringLiteral("C:\\Work Files\\a.ods")),
              QStringLiteral("file:///C:/Work%20Files/a.ods"));
    EXPECT_EQ(OfficeSuiteDocument::convertToUrl(QStringLiteral("/home/u/Отчёт 1.ods")),
              QStringLiteral("file:///home/u/Отчёт%201.ods"));
}

TEST(Spreadsheet, CalcDocumentObjectModel)
{
    QTemporaryDir dir;
    OOCalc calc;
    calc.connect(true);
    ASSERT_TRUE(calc.isConnected());
    calc.open();
    OOCalcSheet* sheet = calc.sheets()->activeSheet();
    sheet->cellByPosition(0, 0)->setString(QStringLiteral("Заголовок"));
    // AB is 1 * 26 + 2 = 28, so this is column index 27, row index 2.
    sheet->cellByName(QStringLiteral("AB3"))->setString(QStringLiteral("x"));
    EXPECT_THROW(sheet->cellByName(QStringLiteral("A1:B2")), sheet::SpreadsheetError);
    // The arguments are left column, top row, right column, bottom row: this range is A2:B3. The
    // outer list given to setDataArray holds rows, so "b" lands in B3.
    OOCalcCellRange* range = sheet->cellRangeByPosition(0, 1, 1, 2);
    range->setDataArray({{1, QStringLiteral("a")}, {2, QStringLiteral("b")}});
    EXPECT_THROW(range->setDataArray({{1}}), sheet::SpreadsheetError);   // size must match
    // The numeric weight is reduced to a yes or no in the file: 150 reads back as bold.
    range->charProperties()->setCharWeight(150);
    // The number holds blue in its high byte and red in its low one, so 0x80FFFF reads back as red
    // FF, green FF, blue 80.
    range->setCellBackColor(0x80FFFF);
    int s, c1, r1, c2, r2;
    range->rangeAddress(s, c1, r1, c2, r2);
    EXPECT_EQ(QList<int>({s, c1, r1, c2, r2}), QList<int>({0, 0, 1, 1, 2}));
    // Row 0 keeps the heading. The range's rows 1 and 2 become 3 and 4, and the "x" of AB3 moves
    // from row 2 to row 4, which is where the checks on the copy look.
    sheet->rows()->insertByIndex(1, 2);   // the data moves down two rows
    sheet->columns()->byIndex(0)->setWidth(3000);
    // The name has no extension, so the returned path, with .ods added, is the one to use from
    // here on.
    const QString saved = calc.saveAs(dir.filePath(QStringLiteral("calc")));
    EXPECT_TRUE(saved.endsWith(QStringLiteral("calc.ods")));

    // Opening the saved file again binds to the document already open.
    OOCalc again;
    // The document was saved by path and is reopened by URL, so both spellings must lead to the
    // same open document. Comparing addresses proves it is shared and not an equal copy.
    again.open(OfficeSuiteDocument::convertToUrl(saved));
    EXPECT_EQ(&again.workbook(), &calc.workbook());
    // A copy opened as a template is read from the file.
    OOCalc copy;
    copy.open(saved, 2);
    const sheet::Sheet& back = copy.workbook().sheets.first();
    EXPECT_EQ(back.value(0, 0).toString(), QStringLiteral("Заголовок"));
    EXPECT_DOUBLE_EQ(back.value(0, 3).toDouble(), 1.0);
    EXPECT_EQ(back.value(1, 4).toString(), QStringLiteral("b"));
    EXPECT_EQ(back.value(27, 4).toString(), QStringLiteral("x"));
    EXPECT_TRUE(copy.workbook().format(*back.cell(1, 4)).bold);
    EXPECT_EQ(copy.workbook().format(*back.cell(1, 4)).background, QColor(0xFF, 0xFF, 0x80));
    EXPECT_NEAR(back.columnWidth(0), 3000, 1);
}

// The contacts-grid report over a real query result.
class GridExportTest : public ::testing::Test {
protected:
    // Runs before each fixture test. The result goes into the model before the grid gets the
    // model, and column settings follow. The query object ends with this method, yet the model
    // goes on serving the rows to the tests.
    void SetUp() override
    {
        conn.open(testdb::adminParams());
        // The first row has a value in every column, with quotes and a CR LF pair; the second has
        // nulls, outer blanks, a tab and a midnight time. Dates of 1899-12-30 mark values that are
        // times only.
        db::Query q(conn, QStringLiteral(
            "select * from (values "
            " (1, 'Иванов \"Рога\"', 1500.75::numeric, timestamp '2024-03-01 00:00', timestamp '1899-12-30 10:15',"
            "  'строка1' || chr(13) || chr(10) || 'строка2', 255),"
            " (2, '  Петров  ', null, null, timestamp '1899-12-30 00:00', 'a' || chr(9) || 'b', 0)"
            ") as t(id_contacts, name, summa, created, calltime, memo, usercolor)"));
        q.open();
        model.setResult(q.result());
        grid.setModel(&model);
        grid.setColumnVisible(4, false);       // hidden columns are exported too
        grid.moveColumn(1, 0);                 // in the grid's column order
        grid.setColumnWidth(2, 100);
    }

    // Members are destroyed in reverse order, so the grid goes before the model it points to, and
    // the model before the connection. Keep this order when adding members.
    db::Connection conn;
    db::ResultModel model;
    GridView grid;
    QTemporaryDir dir;
    const QStringList titles{QStringLiteral("Отчет: \"Содержимое таблицы контактов\""),
                             QStringLiteral("Дата: 01.06.2024"), QStringLiteral("Пользователь: admin")};
};

TEST_F(GridExportTest, XlsxReportKeepsValuesAndTypes)
{
    // The named colour column is left out whatever its letter case, so seven query columns give
    // six. The move in SetUp puts name first.
    const QList<gridexport::Column> cols = gridexport::gridColumns(grid, QStringLiteral("UserColor"));
    ASSERT_EQ(cols.size(), 6);
    EXPECT_EQ(cols[0].caption, QStringLiteral("name"));
    const QString path = dir.filePath(QStringLiteral("contacts.xlsx"));
    gridexport::exportToXlsx(model, cols, titles, path);

    const sheet::Workbook book = sheet::readWorkbook(path);
    // The layout is titles in rows 0 to 2, an empty row 3, the header in row 4 and records from
    // row 5. Two records therefore give the row count of 7 checked below.
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.name, QStringLiteral("Contacts Table"));
    EXPECT_EQ(s.value(0, 0).toString(), titles[0]);
    EXPECT_EQ(book.format(*s.cell(0, 2)).fontColor, QColor(255, 0, 0));
    EXPECT_FALSE(s.value(0, 3).isValid());
    const QStringList header = {"name", "id_contacts", "summa", "created", "calltime", "memo"};
    for (int i = 0; i < header.size(); ++i)
        EXPECT_EQ(s.value(i, 4).toString(), header[i]);
    EXPECT_EQ(book.format(*s.cell(0, 4)).background, QColor(0xFF, 0xFF, 0x99));
    // first record: row 6
    EXPECT_EQ(s.value(0, 5).toString(), QStringLiteral("Иванов \"Рога\""));   // as the grid shows it
    // The id is an integer in the database but comes back as a double, as a number cell does.
    EXPECT_EQ(s.value(1, 5).metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(s.value(1, 5).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(s.value(2, 5).toDouble(), 1500.75);
    EXPECT_EQ(s.value(3, 5).toDate(), QDate(2024, 3, 1));
    EXPECT_EQ(s.value(4, 5).toDateTime().time(), QTime(10, 15));
    EXPECT_EQ(s.value(5, 5).toString(), QStringLiteral("строка1\r\nстрока2"));
    // second record: the text as the grid shows it (its leading blanks kept,
    // the trailing ones, which no one sees, dropped), empty cells for NULL
    // and a zero time
    EXPECT_EQ(s.value(0, 6).toString(), QStringLiteral("  Петров"));
    EXPECT_FALSE(s.value(2, 6).isValid());
    EXPECT_FALSE(s.value(4, 6).isValid());
    EXPECT_EQ(s.value(5, 6).toString(), QStringLiteral("a\tb"));
    EXPECT_EQ(s.rowCount(), 7);

    // The fractional number keeps its number cell, formatted as the grid
    // spells it (digit groups, its own decimals), not turned into text.
    const sheet::files::ZipReader zip(path);
    const QString cells = QString::fromUtf8(zip.entry(QStringLiteral("xl/worksheets/sheet1.xml")));
    const QString styles = QString::fromUtf8(zip.entry(QStringLiteral("xl/styles.xml")));
    // C6 is the first record's summa. Group 1 takes the style index and group 2 an optional type
    // attribute; a cell without one is numeric by default.
    const auto cell = QRegularExpression(QStringLiteral("<c r=\"C6\" s=\"(\\d+)\"( t=\"[a-z]+\")?")).match(cells);
    ASSERT_TRUE(cell.hasMatch()) << cells.toStdString();
    EXPECT_TRUE(cell.captured(2).isEmpty()) << "a number cell";
    // The style index counts entries of cellXfs only. Other parts of the styles file can hold xf
    // elements too, and including them would shift the numbering.
    const QString xfs = styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
    QStringList formatIds;
    for (const auto& xf : QRegularExpression(QStringLiteral("<xf [^>]*numFmtId=\"(\\d+)\"")).globalMatch(xfs))
        formatIds << xf.captured(1);
    const int style = cell.captured(1).toInt();
    // Stops the test before the list is indexed out of range.
    ASSERT_LT(style, formatIds.size());
    // Follows the chain from cell to style to format id to code. The code groups thousands and
    // shows one to six decimals, so 1500.75 needs no padding.
    EXPECT_TRUE(styles.contains(QStringLiteral("<numFmt numFmtId=\"%1\" formatCode=\"#,##0.0#####\"/>").arg(formatIds[style])))
        << styles.toStdString();
}

TEST_F(GridExportTest, XlsxReportOfWideGridHasNoHeaderColour)
{
    QList<gridexport::Column> cols;
    // The six source columns are repeated to make 27, so the last one, c27, falls in column AA. At
    // this width the report has neither header fill nor a set column width, whereas the six-column
    // report has the fill.
    for (int i = 0; i < 27; ++i)
        cols << gridexport::Column{i % 6, QStringLiteral("c%1").arg(i + 1), 64};
    const QString path = dir.filePath(QStringLiteral("wide.xlsx"));
    gridexport::exportToXlsx(model, cols, titles, path);
    const sheet::Workbook book = sheet::readWorkbook(path);
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.value(26, 4).toString(), QStringLiteral("c27"));   // column AA
    EXPECT_FALSE(book.format(*s.cell(0, 4)).background.isValid());
    EXPECT_EQ(s.columnWidth(0), 0);
}

// A long report is written row by row as the rows are read, and tells its
// progress after each batch of rows; the file holds every row.
TEST_F(GridExportTest, XlsxReportWritesItsRowsInBatches)
{
    db::ResultModel rows;
    // 2500 is deliberately not a multiple of 1000, so the last batch is a partial one.
    db::Query q(conn, QStringLiteral("select g as id_contacts, 'Контакт ' || g as name from generate_series(1, 2500) g"));
    q.open();
    rows.setResult(q.result());
    const QList<gridexport::Column> cols{{0, QStringLiteral("id"), 64}, {1, QStringLiteral("name"), 64}};
    const QString path = dir.filePath(QStringLiteral("long.xlsx"));
    QList<int> reported;
    // The callback receives the running total of rows written, not the size of the batch.
    gridexport::exportToXlsx(rows, cols, titles, path, QStringLiteral("Contacts Table"),
                             [&](int written) { reported << written; });
    EXPECT_EQ(reported, (QList<int>{1000, 2000, 2500}));

    // The sheet is copied because the workbook is a temporary; a reference into it would dangle
    // after this statement.
    const sheet::Sheet s = sheet::readWorkbook(path).sheets.first();
    EXPECT_EQ(s.rowCount(), 5 + 2500);
    EXPECT_EQ(s.value(1, 4).toString(), QStringLiteral("name"));
    // Picks the first record, one inside the second batch and the last. For r = 1234 the id is
    // 1235 and the sheet row is 1239.
    for (const int r : {0, 1234, 2499}) {
        EXPECT_DOUBLE_EQ(s.value(0, 5 + r).toDouble(), r + 1);
        EXPECT_EQ(s.value(1, 5 + r).toString(), QStringLiteral("Контакт %1").arg(r + 1));
    }
}

TEST_F(GridExportTest, CalcReportWritesTextsFromRowSeven)
{
    OOCalc calc;
    const QList<gridexport::Column> cols = gridexport::gridColumns(grid, QStringLiteral("UserColor"));
    // This report sits one row lower than the XLSX one: header in row 5, records from row 6. Its
    // values are checked as text, so the id is "1" and the date is already spelled out.
    gridexport::exportToCalc(model, cols, titles, calc, 36.0);
    const QString path = calc.saveAs(dir.filePath(QStringLiteral("contacts.ods")));
    const sheet::Workbook book = sheet::readWorkbook(path);
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.value(0, 1).toString(), titles[1]);
    EXPECT_EQ(book.format(*s.cell(0, 3)).fontColor, QColor(255, 0, 0));   // A1:A4
    EXPECT_EQ(s.value(1, 5).toString(), QStringLiteral("id_contacts"));
    EXPECT_EQ(book.format(*s.cell(5, 5)).background, QColor(0xFF, 0xFF, 0x80));
    EXPECT_EQ(s.value(0, 6).toString(), QStringLiteral("Иванов \"Рога\""));   // quotes stay
    EXPECT_EQ(s.value(1, 6).toString(), QStringLiteral("1"));
    EXPECT_EQ(s.value(3, 6).toString(), QStringLiteral("01.03.2024"));
    EXPECT_EQ(s.value(4, 6).toString(), QStringLiteral("10:15"));
    // The CR LF pair becomes a single space here, while the XLSX report keeps it.
    EXPECT_EQ(s.value(5, 6).toString(), QStringLiteral("строка1 строка2"));
    // A midnight time is written as empty text, not as 00:00.
    EXPECT_TRUE(s.value(4, 7).toString().isEmpty());
    // Leading blanks and tabs are part of the value the grid shows.
    EXPECT_EQ(s.value(0, 7).toString(), QStringLiteral("  Петров"));
    EXPECT_EQ(s.value(5, 7).toString(), QStringLiteral("a\tb"));
    EXPECT_EQ(s.columnWidth(2), 2778);   // 100 px / 36 * 1000, rounded up
}

} // namespace
