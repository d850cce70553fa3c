/*
 * Prepares the workspace for the report tests, frees the report windows between tests and turns a
 * grid into lines of text that a test can compare.
 */
#include "tests/activityreport/ActivityFixture.h"

#include "platform/widgets/GridView.h"
#include "reports/ActivityReportWindows.h"
#include "reports/UserActivityWindow.h"
#include "reports/WorkTimeWindow.h"
#include "reports/PrintedBlankDesignerWindow.h"
#include "reports/ContactTasksReportWindow.h"

#include <QApplication>

void ActivityReportTest::SetUp()
{
    WorkspaceTest::SetUp();
    // A fatal failure ends only the function it occurs in, so the base SetUp returns here even
    // after one.
    if (HasFatalFailure())
        return;
    installActivityReportWindows();
}

void ActivityReportTest::TearDown()
{
    // Deleting a null instance does nothing, so windows the test never opened need no check. They
    // go before the workspace they were opened in.
    delete UserActivityWindow::instance();
    delete WorkTimeWindow::instance();
    delete PrintedBlankDesignerWindow::instance();
    delete ContactTasksReportWindow::instance();
    QApplication::processEvents();
    WorkspaceTest::TearDown();
}

void ActivityReportTest::settle()
{
    QApplication::processEvents();
    // processEvents() alone may leave deleteLater() requests waiting, so they are delivered
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Rows come in source order, not in the order displayed. Bold cells get a "*": a bold "Итого
// истории" with the further cells "", "1" and "" gives "Итого истории*||1|". A grid without a
// model gives an empty list.
QStringList ActivityReportTest::shownRows(GridView* grid, const QStringList& columns)
{
    QStringList out;
    const QAbstractItemModel* m = grid->sourceModel();
    for (int r = 0; m && r < m->rowCount(); ++r) {
        QStringList cells;
        for (const QString& name : columns) {
            GridView::CellStyle cell;
            cell.sourceRow = r;
            cell.column = grid->columnByName(name);
            cell.text = m->index(r, cell.column).data().toString();
            // The hook may change both text and boldness, so it runs before the cell is written
            // out.
            if (grid->cellStyleHook())
                grid->cellStyleHook()(cell);
            cells << cell.text + (cell.bold ? QStringLiteral("*") : QString());
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}
