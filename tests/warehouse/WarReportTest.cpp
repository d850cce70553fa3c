#include "tests/warehouse/WarehouseFixture.h"

#include "platform/db/ResultModel.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "tests/support/OfficeSuite.h"
#include "warehouse/StockReportDialog.h"

#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFileInfo>

#include <optional>

// Zero balances are not listed, negative ones are; a removal lowers the
// reserve; a position gone from the nomenclature is listed without a name;
// the workbook holds the export's lines, double quotes made single.
TEST_F(WarehouseTest, StockBalanceReport)
{
    const qint64 even = node("Ровно"), minus = node("Минус"), plus = node("Плюс");
    run(QStringLiteral("update nGuide set Comment = 'сорт \"А\"' where id = %1").arg(plus));
    run(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, BitDelete) values "
                       "(%1, 1, 5, 0), (%1, 2, 5, 0), (%2, 2, 3, 0), (%3, 1, 10, 0), (%3, 1, 99, 1), (777, 1, 2, 0)")
            .arg(even).arg(minus).arg(plus));
    run(QStringLiteral("insert into nWarehouseReserve (id_warehouse, Oper, amount) values (%1, 0, 4), (%1, 1, 1)").arg(plus));
    StockReportDialog w(conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.prepareOnShow();
    ASSERT_EQ(w.model->rowCount(), 3);
    QStringList rows;
    auto number = [&](int r, int c) {
        return w.model->isNull(r, c) ? QString() : QString::number(w.model->value(r, c).toDouble());
    };
    for (int r = 0; r < 3; ++r)
        rows << QStringLiteral("%1|%2|%3|%4").arg(w.model->value(r, 1).toString(), number(r, 2),
                                                  w.model->value(r, 3).toString(), number(r, 4));
    EXPECT_EQ(rows, QStringList({"|2||", "Минус|-3||", "Плюс|10|сорт \"А\"|3"}));
    // The balance below zero stands out: red bold figures with their sign,
    // and a line under the grid that counts such positions.
    for (int r = 0; r < 3; ++r) {
        GridView::CellStyle style;
        style.sourceRow = r;
        style.column = 2;
        w.gridAll->cellStyleHook()(style);
        EXPECT_EQ(w.isBelowZero(r), r == 1);
        EXPECT_EQ(style.bold, r == 1);
        EXPECT_EQ(style.foreground.isValid() && style.foreground.red() > 0 && style.foreground.green() == 0, r == 1);
    }
    EXPECT_EQ(w.gridAll->gridModel()->index(1, 2).data().toString(), "-3");
    EXPECT_FALSE(w.lblBelowZero->isHidden());
    EXPECT_EQ(w.lblBelowZero->text(), "Остаток ниже нуля (выдано больше, чем было на складе): 1 поз.");

    QTemporaryDir dir;
    const QString path = dir.filePath("report.xlsx");
    w.exportToFile(path);
    const sheet::Workbook book = sheet::readWorkbook(path);
    ASSERT_EQ(book.sheets.size(), 1);
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.name, "Warehouse Table");
    EXPECT_EQ(s.value(0, 0).toString(), "Содержимое склада");
    EXPECT_TRUE(s.value(0, 2).toString().startsWith("Пользователь: user"));
    EXPECT_EQ(s.value(0, 4).toString(), "Позиция");
    EXPECT_EQ(s.value(3, 4).toString(), "Резерв");
    EXPECT_EQ(s.value(0, 7).toString(), "Плюс");
    EXPECT_EQ(s.value(2, 7).toString(), "сорт 'А'");
    EXPECT_DOUBLE_EQ(s.value(1, 6).toDouble(), -3);
    EXPECT_TRUE(book.format(*s.cell(1, 6)).bold);
    EXPECT_FALSE(book.format(*s.cell(1, 7)).bold);
    EXPECT_EQ(book.format(*s.cell(0, 1)).fontColor, QColor(0xFF, 0, 0));
    EXPECT_TRUE(book.format(*s.cell(0, 4)).background.isValid());
}

// «Отчет» writes the workbook into the user's documents folder under the
// window's name and says where it is; it opens only in a spreadsheet
// program with windows, and a windowless LibreOffice is named as the reason
// it did not.
TEST_F(WarehouseTest, StockReportNamesItsFileWithAndWithoutASpreadsheetProgram)
{
    const qint64 plus = node("Плюс");
    run(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, BitDelete) values (%1, 1, 10, 0)").arg(plus));
    StockReportDialog w(conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.prepareOnShow();
    const testoffice::Home home;
    for (const int program : {0, 1, 2}) {   // none, windowless, with windows
        SCOPED_TRACE(program);
        dialogs.clear();
        testoffice::OfficeStarts starts;
        {
            std::optional<testoffice::Absent> none;
            std::optional<testoffice::Office> office;
            if (program == 0)
                none.emplace();
            else
                office.emplace(program == 1 ? testoffice::Office::Windowless : testoffice::Office::WithWindows);
            w.bbReport->click();
        }
        ASSERT_EQ(dialogs.messages().size(), 1);
        const QString message = dialogs.messages().first();
        const QString file = testoffice::savedFile(message);
        EXPECT_EQ(testoffice::toldNotOpened(message), program != 2) << message.toStdString();
        EXPECT_EQ(message.contains(QStringLiteral("LibreOffice без окон")), program == 1) << message.toStdString();
        EXPECT_EQ(starts.openedFiles(), program == 2 ? QStringList{file} : QStringList{});
        EXPECT_EQ(QFileInfo(file).absolutePath(), home.documents());
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Остатки по складу 20"))) << file.toStdString();
        EXPECT_EQ(sheet::readWorkbook(file).sheets.first().value(0, 5).toString(), QStringLiteral("Плюс")) << file.toStdString();
    }
}
