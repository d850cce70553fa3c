/*
 * Reacts to parameter type picks in the wizard's GridParams grid and runs the preview of a
 * free-SQL report. attachFreeSqlPage listens to the type column's delegate and passes a pick,
 * queued, to freeSqlTypePicked, which fills or clears column 3 of that row. freeSqlPreview goes
 * through its steps in a fixed order: confirm, save, ask the parameters, call the function.
 * Stopping at a step skips the later ones.
 */
#include "reports/AdvReportFreeSqlPage.h"

#include "platform/db/Query.h"
#include "reports/AdvReportRun.h"
#include "reports/AdvReportWizardDialog.h"
#include "reports/AdvReportGuideDialog.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QPointer>
#include <QTableWidget>

namespace advreport {

namespace {

// The guide type is the fifth entry of the type pick list.
constexpr int arqGuideTypeIndex = 4;

// An existing item is reused, so its flags and other data survive; a new item becomes the grid's
// property through setItem.
void arqSetCell(QTableWidget* grid, int row, int column, const QString& text)
{
    if (QTableWidgetItem* it = grid->item(row, column))
        it->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

} // namespace

void attachFreeSqlPage(AdvReportWizardDialog* wizard)
{
    auto* grid = wizard->findChild<QTableWidget*>(QStringLiteral("GridParams"));
    // The column 2 delegate must be installed before this runs; without it nothing is connected.
    if (!grid || !grid->itemDelegateForColumn(2))
        return;
    QPointer<AdvReportWizardDialog> guard(wizard);
    QObject::connect(grid->itemDelegateForColumn(2), &QAbstractItemDelegate::commitData, wizard, [guard, grid](QWidget* editor) {
        auto* box = qobject_cast<QComboBox*>(editor);
        if (!box || !guard)
            return;
        // Row and index are read now and captured by value, because the editor may be gone when
        // the queued call runs.
        const int row = grid->currentRow();
        const int index = box->currentIndex();
        // After the view has written the picked name into the row.
        QMetaObject::invokeMethod(guard, [guard, row, index] {
            if (guard)
                freeSqlTypePicked(guard, row, index);
        }, Qt::QueuedConnection);
    });
}

void freeSqlTypePicked(AdvReportWizardDialog* wizard, int row, int typeIndex)
{
    auto* grid = wizard->findChild<QTableWidget*>(QStringLiteral("GridParams"));
    if (!grid || row < 0 || row >= grid->rowCount() || typeIndex < 0)
        return;
    // Index 4 opens the guide window; index 2, for example, only empties column 3.
    if (typeIndex != arqGuideTypeIndex) {
        arqSetCell(grid, row, 3, QString());
        return;
    }
    AdvReportGuideDialog guide(wizard);
    if (guide.exec() == QDialog::Accepted && !guide.chosenField().isEmpty())
        arqSetCell(grid, row, 3, guide.chosenField());
}

bool freeSqlPreview(AdvReportWizardDialog* wizard, db::ResultPtr* rows)
{
    rows->reset();
    if (askUser(QStringLiteral("Перед просмотром отчет будет сохранен. Продолжить?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Сохранение")) != Answer::Yes)
        return false;
    // The flag must be lowered on every way out, so the catch block resets it before rethrowing.
    wizard->silentSave = true;
    bool saved = false;
    try {
        saved = wizard->saveSqlReport();
    } catch (...) {
        wizard->silentSave = false;
        throw;
    }
    wizard->silentSave = false;
    if (!saved)
        return false;
    // The wizard's sqlReportId wins when it is above zero; otherwise the id the wizard was opened
    // with is used.
    const int id = wizard->sqlReportId > 0 ? wizard->sqlReportId : wizard->openReportId;
    const RunAnswers answers = askReportParameters(session::connection(), id, wizard);
    if (answers.cancelled)
        return false;
    QString error;
    const RunResult::Outcome outcome = runWaiting([&](db::Connection& conn) {
        *rows = callFreeSqlReport(conn, id, answers.arguments);
    }, &error);
    if (outcome == RunResult::Outcome::Cancelled)
        return false;
    // A failed call still counts as made: the rows are dropped, the error is shown and true is
    // returned.
    if (outcome == RunResult::Outcome::Failed) {
        rows->reset();
        shared::showMessage(error);
    }
    return true;
}

} // namespace advreport
