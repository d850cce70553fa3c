// Adding and deleting projects, stages and payments. A new project comes with
// a first stage and payment, a new stage with a payment, each addition in one
// transaction; deleting only flags the row.
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "projects/Log.h"
#include "projects/ProjectEventScript.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"

#include <QComboBox>

namespace {

// Runs an insert that ends in "returning id" and hands back the new key; because the statement
// yields a row it goes through open(), not execSQL(). `parent` is the placeholder name that
// receives `parentId`, so it must match the one written in `sql`. No transaction is opened here: a
// caller that chains several inserts brings its own.
qint64 prjInsert(db::Connection& conn, const QString& sql, const QString& parent, qint64 parentId)
{
    db::Query q(conn, sql);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(parent, parentId);
    q.open();
    return q.fieldByName(QStringLiteral("id")).toLongLong();
}

qint64 prjInsertPayment(db::Connection& conn, qint64 stage)
{
    return prjInsert(conn, QStringLiteral("insert into Projects_Payment (id_user, id_stage, DateCreate) "
                                          "values (:@id_user, :@id_stage, now()) returning id"),
                     QStringLiteral("id_stage"), stage);
}

qint64 prjInsertStage(db::Connection& conn, qint64 project)
{
    return prjInsert(conn, QStringLiteral("insert into Projects_Stage (id_user, id_projects, DateCreate) "
                                          "values (:@id_user, :@id_projects, now()) returning id"),
                     QStringLiteral("id_projects"), project);
}

bool prjConfirmDelete(const QString& question)
{
    return askUser(question, MessageKind::Question, MessageButton::Yes | MessageButton::No, QStringLiteral("Удаление")) == Answer::Yes;
}

// The table name is put in as text because a table cannot be a statement parameter; the callers
// pass fixed names. The update addresses the one row with this id and sets nothing on the stages
// or payments that hang below it.
void prjFlagDeleted(const char* table, qint64 id)
{
    db::Query q(session::connection(), QStringLiteral("update %1 set FlagDelete = 1, DateDelete = now(), id_user_delete = :@id_user "
                                                      "where id = :@id")
                                           .arg(QLatin1String(table)));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
}

} // namespace

void ProjectsWindow::cancelCellEditors()
{
    // An unfinished entry is dropped, not stored.
    for (ProjectGrid* g : {&projects, &stages, &payments})
        g->grid->cancelCellEditor();
}

void ProjectsWindow::tbAddProjectsClick()
{
    cancelCellEditors();
    db::Connection& conn = session::connection();
    qint64 project = -1, stage = -1, payment = -1;
    {
        // The braces bound the transaction. An exception from an insert or from the filter's
        // script leaves the block before commit(), so no half-built project stays behind.
        db::Transaction t(conn);
        db::Query q(conn, QStringLiteral("insert into Projects (id_user, id_contacts, DateCreate) "
                                         "values (:@id_user, :@id_contacts, now()) returning id"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.setParam(QStringLiteral("id_contacts"), targetContactId);
        q.open();
        project = q.fieldByName(QStringLiteral("id")).toLongLong();
        // Each insert needs the key returned by the one before it, so the order project, stage,
        // payment is fixed.
        stage = prjInsertStage(conn, project);
        payment = prjInsertPayment(conn, stage);
        // The selected filter's insert script makes the new project one of
        // its rows; a project it refuses is not stored either.
        const int index = cbFilters->currentIndex();
        // filterIds runs parallel to the entries of the combo box. With three ids, index 1 takes
        // the second one, while -1 (nothing selected) or 3 skips the script and the project is
        // stored without it.
        if (index >= 0 && index < filterIds.size()) {
            db::Query f(conn, QStringLiteral("select SQL_SCRIPT_Update from PROJECTS_FILTERS where id = :@id"));
            f.setParam(QStringLiteral("id"), filterIds.at(index));
            f.open();
            const QString script = f.valueOrNull(QStringLiteral("SQL_SCRIPT_Update")).toString();
            // A null or blank script means the filter has nothing to add. Otherwise the script
            // gets the new id in place of _PROJECT_ and runs on the same connection, where the
            // still uncommitted project is visible and its changes are committed together with the
            // rows.
            if (!script.trimmed().isEmpty())
                conn.execAll(prjevent::filled(script, {{QStringLiteral("_PROJECT_"), QString::number(project)}}));
        }
        t.commit();
    }
    // These calls come after the commit, so the three rows are already stored whatever the calls
    // do. They go from parent to child, like the inserts.
    procSQL_SCRIPTrecord(QStringLiteral("InsertNewRecordInProjects"), project);
    procSQL_SCRIPTrecord(QStringLiteral("InsertNewRecordInStage"), stage);
    procSQL_SCRIPTrecord(QStringLiteral("InsertNewRecordInPayments"), payment);
    reapplyFilter(project);
}

void ProjectsWindow::tbAddStageClick()
{
    cancelCellEditors();
    const qint64 project = projects.focusedId();
    // A negative id means that no project is focused, and there is nothing to attach a stage to.
    if (project < 0)
        return;
    db::Connection& conn = session::connection();
    qint64 stage = -1, payment = -1;
    {
        // The stage and its payment are stored together or not at all, which keeps the rule that a
        // new stage comes with a payment.
        db::Transaction t(conn);
        stage = prjInsertStage(conn, project);
        payment = prjInsertPayment(conn, stage);
        t.commit();
    }
    procSQL_SCRIPTrecord(QStringLiteral("InsertNewRecordInStage"), stage);
    procSQL_SCRIPTrecord(QStringLiteral("InsertNewRecordInPayments"), payment);
    refreshStagesKeepingFocus(stage);
}

void ProjectsWindow::tbAddPaymentClick()
{
    cancelCellEditors();
    const qint64 stage = stages.focusedId();
    if (stage < 0)
        return;
    // A single insert needs no transaction of its own around it.
    const qint64 payment = prjInsertPayment(session::connection(), stage);
    procSQL_SCRIPTrecord(QStringLiteral("InsertNewRecordInPayments"), payment);
    // The sort order is saved before the refill and put back after it. The new row is located only
    // then, because sorting can move it to another line.
    saveGridSort(payments);
    refreshPaymentGrid(stage);
    restoreGridSort(payments);
    refreshSummaryFooter(payments);
    // The new payment is the current one, in view, ready to be filled in.
    locate(payments, payment);
    // The index is invalid when the grid has no current row, and then there is nothing to scroll
    // to.
    const QModelIndex current = payments.grid->view()->currentIndex();
    if (current.isValid())
        payments.grid->view()->scrollTo(current);
    payments.grid->view()->setFocus(Qt::OtherFocusReason);
}

void ProjectsWindow::tbDeleteProjectsClick()
{
    cancelCellEditors();
    const qint64 project = projects.focusedId();
    // The focus is tested first, so without a focused row the question does not appear. Any answer
    // other than Yes leaves the project alone.
    if (project < 0 || !prjConfirmDelete(QStringLiteral("Вы уверены, что желаете удалить проект?")))
        return;
    prjFlagDeleted("Projects", project);
    // -1 names no project to go to, where adding passes the id of the new one.
    reapplyFilter(-1);
}

void ProjectsWindow::tbDeleteStageClick()
{
    cancelCellEditors();
    const qint64 stage = stages.focusedId();
    if (stage < 0 || !prjConfirmDelete(QStringLiteral("Вы уверены, что желаете удалить этап?")))
        return;
    prjFlagDeleted("Projects_Stage", stage);
    refreshStagesKeepingFocus(-1);
}

void ProjectsWindow::tbDeletePaymentClick()
{
    cancelCellEditors();
    const qint64 payment = payments.focusedId();
    if (payment < 0 || !prjConfirmDelete(QStringLiteral("Вы уверены, что желаете удалить оплату?")))
        return;
    prjFlagDeleted("Projects_Payment", payment);
    saveGridSort(payments);
    // The payments are read again for the stage focused at this moment, the parent of the row just
    // flagged.
    refreshPaymentGrid(stages.focusedId());
    restoreGridSort(payments);
    refreshSummaryFooter(payments);
}
