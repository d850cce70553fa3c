// Workbooks read as the spreadsheet program shows them. data/odd.xls and
// data/odd.xlsx are one small book saved by the office suite in both
// formats: formulas with their results, a 32,767-character cell, dates of
// early 1900 (on both sides of the 29 February 1900 that old spreadsheet
// programs count). data/odd-short.xls is the same book without its long
// cell.
#include "contacts/ExcelImport.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "tests/support/PackagePart.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString dataFile(const char* name)
{
    return QStringLiteral(TARVIX_IMPORTS_DATA "/") + QString::fromLatin1(name);
}

const QDate kDates[] = {QDate(1900, 1, 1), QDate(1900, 2, 28), QDate(1900, 3, 1), QDate(2020, 5, 6)};

// The PATH without the spreadsheet program, for the reader of machines that have none.
struct NoOfficeProgram {
    QByteArray saved = qgetenv("PATH");
    NoOfficeProgram() { qputenv("PATH", "/nonexistent"); }
    ~NoOfficeProgram() { qputenv("PATH", saved); }
};

} // namespace

TEST(WorkbookReading, OldAndNewFormatsGiveWhatTheOfficeSuiteShows)
{
    ASSERT_FALSE(spreadsheet::officeProgram().isEmpty()) << "the office suite is installed by scripts/install-deps.sh";
    for (const char* file : {"odd.xls", "odd.xlsx"}) {
        SCOPED_TRACE(file);
        const sheet::Workbook book = sheet::readWorkbook(dataFile(file));
        EXPECT_TRUE(book.readerNote.isEmpty());
        ASSERT_EQ(book.sheets.size(), 1);
        const sheet::Sheet& sh = book.sheets.first();
        EXPECT_EQ(sh.name, QStringLiteral("Контакты"));
        EXPECT_TRUE(sh.unread.isEmpty());
        for (int r = 1; r <= 4; ++r) {
            EXPECT_DOUBLE_EQ(sh.value(2, r).toDouble(), 10.0 * (r + 1)) << "formula result of row " << r + 1;
            EXPECT_EQ(sh.value(3, r).toDateTime().date(), kDates[r - 1]) << "date of row " << r + 1;
        }
        EXPECT_EQ(sh.value(4, 1).toString(), QStringLiteral("ab"));   // a text formula's result
        const QString longCell = sh.value(0, 4).toString();
        EXPECT_EQ(longCell.size(), 32767);
        EXPECT_EQ(longCell.count(QChar(u'д')), 32767);
        EXPECT_EQ(sh.value(4, 4).toString(), QStringLiteral("z"));   // the cell after it is its own
    }
}

// Without the spreadsheet program FreeXL reads an .xls: its dates are those
// the office suite shows, and the workbook tells the user what it could not
// read (FreeXL gives no formula results). FreeXL reads a text longer than
// one record (the 32,767-character cell of odd.xls) from memory it never
// filled, so its answer for that book changes from run to run;
// data/odd-short.xls is the same book with a one-letter cell there, saved
// by the office suite.
TEST(WorkbookReading, WithoutTheOfficeSuiteAnXlsSaysWhatItCannotRead)
{
    NoOfficeProgram noOffice;
    ASSERT_TRUE(spreadsheet::officeProgram().isEmpty());
    const sheet::Workbook book = sheet::readWorkbook(dataFile("odd-short.xls"));
    EXPECT_TRUE(book.readerNote.contains(QStringLiteral("значения формул"))) << book.readerNote.toStdString();
    const sheet::Sheet& sh = book.sheets.first();
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(sh.value(3, r).toDateTime().date(), kDates[r - 1]) << "date of row " << r + 1;
    EXPECT_DOUBLE_EQ(sh.value(1, 2).toDouble(), 3.0);
    const excelimport::SheetData data = excelimport::sheetData(book, 0);
    EXPECT_EQ(data.notes.value(0), book.readerNote);
}

// A formula saved without its result (by a program that does not calculate)
// is named with its sheet, row and column, never read as an empty cell
// without a word.
TEST(WorkbookReading, AnXlsxFormulaWithoutItsResultIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("formulas.xlsx"));
    sheet::Workbook book;
    sheet::Sheet sh;
    sh.name = QStringLiteral("Лист1");
    sh.setValue(0, 0, QStringLiteral("Имя"));
    sh.setValue(1, 0, QStringLiteral("Число"));
    sh.setValue(2, 0, QStringLiteral("Формула"));
    sh.setValue(0, 1, QStringLiteral("Контакт"));
    sh.setValue(1, 1, 2.0);
    sh.setValue(2, 1, 0.0);
    book.sheets << sh;
    sheet::writeXlsx(book, path);
    QByteArray xml = testpackage::zipEntry(path, "xl/worksheets/sheet1.xml");
    const QString before = QString::fromUtf8(xml);
    QString after = before;
    after.replace(QRegularExpression(QStringLiteral("<c r=\"C2\"[^>]*>.*?</c>")), QStringLiteral("<c r=\"C2\"><f>B2*10</f></c>"));
    ASSERT_NE(before, after);
    testpackage::replaceZipEntry(path, "xl/worksheets/sheet1.xml", after.toUtf8());

    const sheet::Workbook read = sheet::readWorkbook(path);
    const sheet::Sheet& s = read.sheets.first();
    ASSERT_EQ(s.unread.size(), 1);
    EXPECT_EQ(s.unread[0].column, 2);
    EXPECT_EQ(s.unread[0].row, 1);
    const excelimport::SheetData data = excelimport::sheetData(read, 0);
    EXPECT_EQ(data.notes, QStringList{QStringLiteral("Лист «Лист1», строка 2, столбец C: формула без сохранённого значения "
                                                     "— ячейка не прочитана.")});
}
