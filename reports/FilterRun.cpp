/*
 * Runs a saved filter on the server and passes its result to the main window. runAndShow asks for
 * parameters if the filter has some, finds the highest step and calls evaluate, which runs the
 * statement under a cancellable wait window. Both use the session's connection, and a lost
 * connection is thrown on to the caller while other database errors end in a message.
 */
#include "reports/FilterRun.h"

#include "platform/db/Query.h"
#include "platform/widgets/WaitWindowThread.h"
#include "reports/FilterParametersDialog.h"
#include "reports/FilterPickerDialogs.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QCoreApplication>
#include <atomic>

namespace FilterRun {

Outcome evaluate(int filterId, int stepsShown)
{
    db::Connection& conn = session::connection();
    std::atomic<bool> canceled{false};
    bool rows = false;
    WaitWindowThread wait;
    wait.setInterval(700);
    wait.setEnabled(true);
    try {
        wait.execute([&](WaitControl& control) {
            control.onCancel([&] {
                // Set before the query is stopped, so the flag is already true when the resulting
                // error is caught below.
                canceled = true;
                conn.cancelRunning();
            });
            db::Query q(conn, evaluationStatement);
            q.setTimeout(evaluationTimeoutSec);
            q.setParam(QStringLiteral("id_filters"), filterId);
            q.setParam(QStringLiteral("id_user"), currentUserId);
            q.setParam(QStringLiteral("KOL_STEP_SHOW"), stepsShown);
            q.open();
            rows = q.fieldByName(QStringLiteral("KOL")).toInt() > 0;
        });
    } catch (const db::DbError& e) {
        // An interrupted query fails with a database error, which counts as a cancel only if the
        // user asked for it and the connection still stands.
        if (!e.connectionLost() && canceled)
            return Outcome::Canceled;
        throw;
    }
    // A cancel that comes too late to interrupt the query raises no error, so the flag is checked
    // again and outweighs the count.
    if (canceled)
        return Outcome::Canceled;
    return rows ? Outcome::Rows : Outcome::Empty;
}

bool runAndShow(int filterId)
{
    db::Connection& conn = session::connection();
    // Counts the conditions marked as parameters that have a stored value, leaving out Field_Name
    // -2; with none the dialog is skipped.
    db::Query params(conn, QStringLiteral(
        "select count(f.id) as KOL from filters f left join filters_ifing i on i.id = f.ifing "
        "left join FILTERS_PARAMTYPE fp on fp.id = f.FParamType where f.id_filtersname=:@id_filtersname "
        "and isnull(f.FParam,0)=1 and f.Field_Name<>'-2' and isnull(f.Field_CrReal,'')<>''"));
    params.bind(QStringLiteral("id_filtersname"), filterId).open();
    if (params.fieldByName(QStringLiteral("KOL")).toInt() > 0) {
        if (FilterPickers::execAndFree(new FilterParametersDialog(filterId)) != QDialog::Accepted)
            return false;
    }
    // The highest step number goes to evaluate as stepsShown, so that all steps take part.
    db::Query steps(conn, QStringLiteral("select max(id_step) as KOL from filters  where id_filtersname=:@id_filtersname"));
    const int kol = steps.bind(QStringLiteral("id_filtersname"), filterId).run().fieldByName(QStringLiteral("KOL")).toInt();
    Outcome outcome;
    try {
        outcome = evaluate(filterId, kol);
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
        return false;
    }
    if (outcome == Outcome::Canceled)
        return false;
    if (outcome == Outcome::Empty) {
        shared::showMessage(QStringLiteral("Результат выполнения фильтра не содержит значений."));
        return false;
    }
    QCoreApplication::processEvents();
    if (mainWindow())
        mainWindow()->showFilterResult(filterId);
    return true;
}

} // namespace FilterRun
