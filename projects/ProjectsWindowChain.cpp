// The chain of loads of the projects window: the projects through the chosen
// filter, the stages of the focused project, the payments of the focused
// stage, and the handlers that start them.
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "projects/Log.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QComboBox>

namespace {

// The statement used when a filter cannot run: the contact's live projects.
const char* const kBuiltInFilter = "select * from Projects where coalesce(FlagDelete, 0) = 0 and id_contacts = :@id_contacts";

// Counts the programmatic moves under way; the row handlers start nothing meanwhile.
struct PrjReloading {
    // The count nests: applyProjectFilter holds one level while focusFirstRow adds a second, so it
    // goes 0, 1, 2, 1, 0, and gridScrolled answers again only at 0. The destructor lowers it on an
    // exception too, so a failed load does not leave the row handlers silent.
    explicit PrjReloading(int& depth) : m_depth(depth) { ++m_depth; }
    ~PrjReloading() { --m_depth; }
    int& m_depth;
};

// Gives -1 both without a main window and without a positive contact id. The callers treat that
// differently: reloadForMainGridContact closes the window, while reapplyFilter and cbNoListCloseUp
// go on without a contact from the main grid.
int prjMainGridContact()
{
    return mainWindow() && mainWindow()->gridContactId() > 0 ? int(mainWindow()->gridContactId()) : -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Rows of a grid

void ProjectsWindow::focusFirstRow(ProjectGrid& g)
{
    PrjReloading busy(m_reloading);
    GridModel* m = g.grid->gridModel();
    // The row wanted is the top one as displayed; under a sort it may be any source row, hence the
    // translation through sourceRowAt. An empty grid is left alone.
    if (m->displayRowCount() > 0)
        g.grid->setCurrentSourceRow(m->sourceRowAt(0));
}

void ProjectsWindow::locate(ProjectGrid& g, qint64 id)
{
    // An id that is not loaded leaves the focus where it is. The loads rely on this: they focus
    // the first row, then call locate, and the first row stays when the wanted record is gone.
    const int row = g.rowOfId(id);
    if (row < 0)
        return;
    PrjReloading busy(m_reloading);
    g.grid->setCurrentSourceRow(row);
}

bool ProjectsWindow::gridActive(const ProjectGrid& g) const
{
    // QWidget::focusWidget gives the child that last took the focus inside this window, so the
    // answer does not depend on the window being the active one.
    QWidget* f = focusWidget();
    return f && (f == g.grid || g.grid->isAncestorOf(f));
}

void ProjectsWindow::setScrollAttached(bool attached)
{
    for (ProjectGrid* g : {&projects, &stages, &payments})
        g->scrollAttached = attached;
}

void ProjectsWindow::gridScrolled(ProjectGrid& g)
{
    // Only a move in the grid the user is working in starts a load. Moves made by the loads
    // themselves, and moves while the grids are detached, stop here.
    if (m_reloading > 0 || !g.scrollAttached || !gridActive(g))
        return;
    runCommand([&] {
        PrjReloading busy(m_reloading);
        if (&g == &projects) {
            // The focused project decides the window's contact, and a project without one gives
            // -1. In the not linked mode this replaces -2 until applyProjectFilter next runs and
            // sets it again.
            const QVariant contact = projects.focusedValue(QStringLiteral("id_contacts"));
            targetContactId = contact.isNull() ? -1 : contact.toInt();
            showContactCaption(targetContactId);
            refreshDetailGrids();
        } else if (&g == &stages) {
            refreshPaymentsOfCurrentStage();
        } else {
            fillPaymentFiles();
        }
    });
}

// ---------------------------------------------------------------------------
// Stages and payments

void ProjectsWindow::refreshStageGrid(qint64 projectId)
{
    PrjReloading busy(m_reloading);
    // An open editor is committed while the rows it belongs to are still loaded; setResult below
    // replaces them.
    stages.grid->commitCellEditor();
    db::Query q(session::connection(), QStringLiteral("exec SELECT_STAGE :@id_projects, :@id_user"));
    q.setParam(QStringLiteral("id_projects"), projectId);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    try {
        q.open();
    } catch (const db::DbError& e) {
        // A lost connection goes on to the caller; other errors are shown here, before the stages
        // in the grid have been replaced.
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
        abortSilently();
    }
    stages.data->setResult(q.result());
    focusFirstRow(stages);
}

void ProjectsWindow::selectStage(qint64 stageId)
{
    // A stage missing from the loaded rows falls back to the focused one. With stages 11 and 12
    // loaded, 11 focused and 15 asked for, the id becomes -1, then 11, and the payments of 11 are
    // loaded. Without stages it stays -1.
    if (stages.rowOfId(stageId) < 0)
        stageId = -1;
    else
        locate(stages, stageId);
    if (stageId == -1 && stages.rowCount() > 0)
        stageId = stages.focusedId();
    fillStageFiles();
    // Runs for -1 as well, so the payments grid takes a new result instead of keeping the rows of
    // the former stage.
    refreshPaymentGrid(stageId);
}

void ProjectsWindow::refreshPaymentGrid(qint64 stageId)
{
    PrjReloading busy(m_reloading);
    // Read before setResult replaces the rows; afterwards the former focus could no longer be
    // asked for.
    const qint64 previous = payments.focusedId();
    db::Query q(session::connection(), QStringLiteral("exec SELECT_PAYMENT :@id_stage, :@Type"));
    q.setParam(QStringLiteral("id_stage"), stageId);
    // A box with nothing chosen has index -1, which is sent as type 0.
    q.setParam(QStringLiteral("Type"), qMax(0, cbPayment->currentIndex()));
    q.open();
    payments.data->setResult(q.result());
    focusFirstRow(payments);
    if (previous >= 0)
        locate(payments, previous);
    // Called directly, because gridScrolled does nothing while the reload count is raised.
    fillPaymentFiles();
}

void ProjectsWindow::refreshPaymentsOfCurrentStage()
{
    fillStageFiles();
    const qint64 stageId = stages.focusedId();
    // The sort is saved before the rows are replaced and restored after, so the order around
    // refreshPaymentGrid matters.
    saveGridSort(payments);
    refreshPaymentGrid(stageId);
    restoreGridSort(payments);
    refreshSummaryFooter(payments);
}

void ProjectsWindow::refreshDetailGrids()
{
    PrjReloading busy(m_reloading);
    fillProjectFiles();
    // The id is taken from the stages still loaded. After a move to another project it usually
    // belongs to the former one, so selectStage does not find it and uses the first stage; on a
    // reload of the same project the focus is kept.
    reloadStagesInPlace(stages.focusedId());
}

void ProjectsWindow::reloadForMainGridContact()
{
    targetContactId = prjMainGridContact();
    // Without a contact in the main grid there is nothing to follow, so the window closes before
    // any sort is saved or load started.
    if (targetContactId == -1) {
        close();
        return;
    }
    for (ProjectGrid* g : {&projects, &stages, &payments})
        saveGridSort(*g);
    applyProjectFilter(targetContactId, -1);
    // Uses the member rather than the value read above, since applyProjectFilter changes it to -2
    // in the not linked mode.
    showContactCaption(targetContactId);
    for (ProjectGrid* g : {&projects, &stages, &payments})
        restoreGridSort(*g);
}

// ---------------------------------------------------------------------------
// Filters

void ProjectsWindow::fillFilterList()
{
    // The box and filterIds are refilled in one pass and must stay parallel: the item at index 2
    // is the filter whose id is filterIds.at(2).
    cbFilters->clear();
    filterIds.clear();
    db::Query q(session::connection(), QStringLiteral("select id, Name from Projects_Filters "
                                                      "where coalesce(FlagDelete, 0) = 0 order by Name asc, id"));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        cbFilters->addItem(q.fieldByName(QStringLiteral("Name")).toString());
        filterIds << q.fieldByName(QStringLiteral("id")).toInt();
    }
}

void ProjectsWindow::selectFilterById(int id)
{
    // An unknown id gives indexOf -1, which clears the choice; applyProjectFilter then looks up
    // the default filter.
    cbFilters->setCurrentIndex(filterIds.indexOf(id));
}

void ProjectsWindow::applyProjectFilter(int contact, qint64 project)
{
    db::Connection& conn = session::connection();
    // The not linked mode overrides whatever contact the caller passed, both for the statement and
    // for the window.
    if (cbNoList->currentIndex() == 1) {
        targetContactId = -2;
        contact = -2;
    }
    // Some live filter is always the default: the lowest live id when none is.
    conn.exec(QStringLiteral(
        "update Projects_Filters set FlagDefault = 1 "
        "where id = (select min(id) from Projects_Filters where coalesce(FlagDelete, 0) = 0) "
        "and not exists (select 1 from Projects_Filters where coalesce(FlagDelete, 0) = 0 and coalesce(FlagDefault, 0) = 1)"));

    // Without a chosen filter the default one runs.
    int index = cbFilters->currentIndex();
    // The default flag sorts first, then the lowest id: with live filters 3, 5 and 8 and the flag
    // on 5, filter 5 is chosen.
    if (index < 0 || index >= filterIds.size()) {
        db::Query d(conn, QStringLiteral("select id from Projects_Filters where coalesce(FlagDelete, 0) = 0 "
                                         "order by coalesce(FlagDefault, 0) desc, id limit 1"));
        d.open();
        if (!d.isEmpty()) {
            const int id = d.fieldByName(QStringLiteral("id")).toInt();
            // The list may have been filled before this filter was added, so it is read again
            // before the id is looked up.
            if (!filterIds.contains(id))
                fillFilterList();
            selectFilterById(id);
        }
        // Read again because the selection has just changed. It is still -1 when no live filter
        // exists, and the built-in statement then runs.
        index = cbFilters->currentIndex();
    }
    QString name, statement;
    if (index >= 0 && index < filterIds.size()) {
        db::Query f(conn, QStringLiteral("select Name, SQL_Script from PROJECTS_FILTERS where id = :@id"));
        f.setParam(QStringLiteral("id"), filterIds.at(index));
        f.open();
        name = f.valueOrNull(QStringLiteral("Name")).toString();
        statement = f.valueOrNull(QStringLiteral("SQL_Script")).toString();
    }
    m_appliedFilter = index >= 0 && index < filterIds.size() ? filterIds.at(index) : -1;

    showContactCaption(contact);
    PrjReloading busy(m_reloading);

    // The filter's own statement runs as written, with the contact bound; it
    // must take the contact and give the columns of the projects table.
    db::Query q(conn);
    // Both attempts share q, so the code below takes its result without knowing which statement
    // ran.
    auto run = [&](const QString& sql) {
        q.setSQL(sql);
        q.setParam(QStringLiteral("id_contacts"), contact);
        q.open();
    };
    // A blank statement, or one that never mentions the contact parameter, is rejected without
    // being run.
    bool failed = statement.trimmed().isEmpty() || !statement.contains(QLatin1String(":@id_contacts"), Qt::CaseInsensitive);
    if (!failed) {
        try {
            run(statement);
            // Running without an error is not enough: a filter that selects only id and Name fails
            // here for want of id_user and id_contacts.
            for (const char* column : {"id", "id_user", "id_contacts"})
                failed = failed || !q.fieldExists(QString::fromLatin1(column));
        } catch (const db::DbError& e) {
            // The error is logged and the built-in statement gets its turn. That one runs outside
            // the try, so its own error reaches the caller.
            logDbError(lcProjects(), e, "project filter");
            failed = true;
        }
    }
    if (failed) {
        // Only a chosen filter is reported as failed; with no filter at all the built-in statement
        // runs without a message.
        if (m_appliedFilter >= 0)
            shared::showMessage(QStringLiteral("Не смог выполнить фильтр \"") + name
                                        + QStringLiteral("\", перехожу к первому фильтру "));
        if (cbFilters->count() > 0)
            cbFilters->setCurrentIndex(0);
        run(QString::fromLatin1(kBuiltInFilter));
    }
    projects.data->setResult(q.result());
    q.close();
    focusFirstRow(projects);
    if (project == -1 && cbNoList->currentIndex() == 1 && projects.rowCount() > 0)
        project = projects.focusedId();
    // Comes after focusFirstRow, so a project the filter does not list leaves the first row
    // focused.
    if (project >= 0)
        locate(projects, project);
    fillProjectFiles();

    // Stages of the focused project, then the payments of the focused stage.
    const qint64 previousStage = stages.focusedId();
    refreshStageGrid(projects.focusedId());
    if (previousStage >= 0)
        locate(stages, previousStage);
    // The loads here are chained by hand, since the row handlers are silent while busy lives.
    fillStageFiles();
    if (cbPayment->currentIndex() < 0)
        cbPayment->setCurrentIndex(0);
    refreshPaymentGrid(stages.focusedId());
    // The totals come last, once the projects, stages and payments they cover have all been
    // loaded.
    refreshSummaryFooter(projects);
    refreshSummaryFooter(stages);
    refreshSummaryFooter(payments);
}

void ProjectsWindow::cbFiltersCloseUp()
{
    reapplyFilter(-1);
}

void ProjectsWindow::reapplyFilter(qint64 project)
{
    for (ProjectGrid* g : {&projects, &stages, &payments})
        runCommand([this, g] { saveGridSort(*g); });
    // Without a contact in the main grid the window keeps its present one, unlike
    // reloadForMainGridContact, which closes.
    if (const int contact = prjMainGridContact(); contact > 0)
        targetContactId = contact;
    applyProjectFilter(targetContactId, project);
    for (ProjectGrid* g : {&projects, &stages, &payments})
        restoreGridSort(*g);
}

void ProjectsWindow::cbNoListCloseUp()
{
    const bool notLinked = cbNoList->currentIndex() == 1;
    storeUserSwitch("NoLinks", notLinked);
    if (notLinked) {
        targetContactId = -2;
    } else {
        if (const int contact = prjMainGridContact(); contact > 0)
            targetContactId = contact;
        // The value -2 belongs to the not linked mode only. On leaving it, a main grid contact of
        // 57 gives 57, and no contact turns -2 into -1.
        if (targetContactId == -2)
            targetContactId = -1;
    }
    runCommand([this] {
        saveGridSort(projects);
        applyProjectFilter(targetContactId, -1);
        restoreGridSort(projects);
    });
}
