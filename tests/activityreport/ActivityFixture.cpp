#include "tests/activityreport/ActivityFixture.h"

#include "platform/widgets/TGridView.h"
#include "reports/ActivityReportWindows.h"
#include "reports/untAct.h"
#include "reports/untActUser.h"
#include "reports/untPageReport.h"
#include "reports/untReportContTask.h"

#include <QApplication>

void ActivityReportTest::SetUp()
{
    WorkspaceTest::SetUp();
    if (HasFatalFailure())
        return;
    InstallActivityReportWindows();
}

void ActivityReportTest::TearDown()
{
    delete TfrmAct::instance();
    delete TfrmActUser::instance();
    delete TfrmPageReport::instance();
    delete TfrmReportContTask::instance();
    QApplication::processEvents();
    WorkspaceTest::TearDown();
}

void ActivityReportTest::settle()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList ActivityReportTest::shownRows(TGridView* grid, const QStringList& columns)
{
    QStringList out;
    const QAbstractItemModel* m = grid->sourceModel();
    for (int r = 0; m && r < m->rowCount(); ++r) {
        QStringList cells;
        for (const QString& name : columns) {
            TGridView::CellStyle cell;
            cell.sourceRow = r;
            cell.column = grid->columnByName(name);
            cell.text = m->index(r, cell.column).data().toString();
            if (grid->cellStyleHook())
                grid->cellStyleHook()(cell);
            cells << cell.text + (cell.bold ? QStringLiteral("*") : QString());
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}
