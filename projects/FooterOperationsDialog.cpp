// The footer totals of the three project grids: one aggregate statement per
// grid over the grid's scope, computed by the server, the footer texts, the
// footer menu of the projects grid and the dialog of operations between
// totals.
#include "projects/FooterOperationsDialog.h"

#include "platform/db/Query.h"
#include "platform/db/ResultSet.h"
#include "platform/widgets/DateCodec.h"
#include "projects/Log.h"
#include "projects/ProjectWindows.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An operator's place in this list is its index in the combo box of a row, so box and lookup must
// both use it. The empty entry stands first because a failed lookup falls back to index 0.
const QStringList& sumOperators()
{
    static const QStringList ops{QString(), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/")};
    return ops;
}

// The aggregate of one column: sums and counts over every row, minimum,
// maximum and average over the values present.
QString sumAggregate(SummaryKind kind, const QString& ident)
{
    switch (kind) {
    // With coalesce a column that holds nothing but nulls sums to 0. Over no rows at all sum()
    // still gives null, which gridCustomDrawFooter turns into an empty text.
    case SummaryKind::Sum: return QStringLiteral("sum(coalesce(%1, 0))").arg(ident);
    case SummaryKind::Count: return QStringLiteral("count(*)");
    case SummaryKind::Min: return QStringLiteral("min(%1)").arg(ident);
    case SummaryKind::Max: return QStringLiteral("max(%1)").arg(ident);
    case SummaryKind::Avg: return QStringLiteral("avg(%1)").arg(ident);
    case SummaryKind::None: break;
    }
    return QString();
}

QWidget* sumFooterBar(const ProjectGrid& g)
{
    // Found by object name; the result is null when the grid has no such child, so the caller has
    // to check it.
    return g.grid->findChild<QWidget*>(QStringLiteral("footer"));
}

} // namespace

// ---------------------------------------------------------------------------
// The projects window

ProjectGrid* ProjectsWindow::gridByName(const QString& name)
{
    for (ProjectGrid* g : {&projects, &stages, &payments})
        if (g->name.compare(name, Qt::CaseInsensitive) == 0)
            return g;
    return nullptr;
}

void ProjectsWindow::connectFooters()
{
    const QList<QPair<ProjectGrid*, QToolButton*>> grids{{&projects, tbSumProject}, {&stages, tbSumStage}, {&payments, tbSumPayment}};
    for (const auto& pair : grids) {
        ProjectGrid* g = pair.first;
        QToolButton* button = pair.second;
        // g is a copied pointer to a grid of this window, not a reference to the loop's pair, so
        // the hook and the slots below may use it after the loop has ended.
        g->grid->gridModel()->setFooterTextHook([this, g](GridModel::FooterCell& cell) { gridCustomDrawFooter(*g, cell); });
        // footerKindChosen refuses the change by clearing *allow, so the slot has to run before
        // the emitter reads the flag back; a queued connection would be too late.
        connect(g->grid, &GridView::footerSummaryChanging, this,
                [this, g](int column, SummaryKind kind, bool* allow) { footerKindChosen(*g, column, kind, allow); });
        // Requests from group footers are dropped: the totals computed here cover the grid's whole
        // scope and have no value per group.
        connect(g->grid, &GridView::footerOperationsRequested, this, [this, g](int column, bool groupFooter) {
            if (!groupFooter)
                footerOperationsChosen(*g, column);
        });
        // clicked() passes the checked state, so down can only be true for a checkable button.
        connect(button, &QToolButton::clicked, this, [this, g](bool down) { tbSumClick(*g, down); });
    }
}

bool ProjectsWindow::refreshSummaryFooter(ProjectGrid& g)
{
    // Two nested selects are built. The inner one names each aggregate after its column, so the
    // outer one can use these names in arithmetic. With quoting left out, a sum on field 12 and a
    // count on field 15 give: select 12,15 from (select sum(coalesce(12, 0)) as 12,count(*) as 15
    // from ...) A. The return value tells whether a column has a total, not whether the statement
    // succeeded.
    QStringList inner, outer;
    GridModel* m = g.grid->gridModel();
    for (int c : g.grid->columnsInOrder()) {
        const SummaryKind kind = m->footerSummary(c);
        // The parent level's field is no column of the grid's table.
        if (kind == SummaryKind::None || c >= g.cols.size() || g.cols.at(c).field == QLatin1String("Ext"))
            continue;
        const QString ident = db::Connection::quoteIdent(g.cols.at(c).field);
        inner << sumAggregate(kind, ident) + QStringLiteral(" as ") + ident;
        outer << ident;
    }
    // The old result goes first: if there is nothing to compute or the statement fails, the footer
    // must not go on showing totals of an earlier scope.
    g.summResult.reset();
    g.summStatement.clear();
    if (!inner.isEmpty()) {
        // Operations join only when there is at least one plain total, because they draw on the
        // inner select, which cannot be empty.
        if (!g.footerOperations.isEmpty())
            outer = g.footerOperations + outer;
        QString scope;
        if (&g == &projects) {
            // The scope repeats what the grid hangs on: projects on the contact, stages on the
            // focused project, payments on the focused stage or, with the second entry of
            // cbPayment, on that stage's project. A null FlagDelete counts as not deleted.
            scope = QStringLiteral("from Projects where id_contacts = %1 and coalesce(FlagDelete, 0) = 0").arg(targetContactId);
        } else if (&g == &stages) {
            scope = QStringLiteral("from PROJECTS_STAGE where id_projects = %1 and coalesce(FlagDelete, 0) = 0").arg(projects.focusedId());
        } else if (cbPayment->currentIndex() == 1) {
            // Every payment of the current stage's project, deleted stages included.
            scope = QStringLiteral("from PROJECTS_PAYMENT where coalesce(FlagDelete, 0) = 0 and id_stage in "
                                   "(select id from PROJECTS_STAGE where id_projects in "
                                   "(select id_projects from PROJECTS_STAGE where id = %1))").arg(stages.focusedId());
        } else {
            scope = QStringLiteral("from PROJECTS_PAYMENT where id_stage = %1 and coalesce(FlagDelete, 0) = 0").arg(stages.focusedId());
        }
        // The three texts go in through one arg() call, which replaces the markers in a single
        // pass; with chained calls a percent marker inside a field name would be replaced as well.
        g.summStatement = QStringLiteral("select %1 from (select %2 %3) A").arg(outer.join(QLatin1Char(',')), inner.join(QLatin1Char(',')), scope);
        // A lost connection is passed on to the caller; another database error is logged and
        // leaves summResult empty.
        try {
            db::Query q(session::connection(), g.summStatement);
            q.open();
            g.summResult = q.result();
        } catch (const db::DbError& e) {
            // The grid then shows its own totals.
            if (e.connectionLost())
                throw;
            logDbError(lcProjects(), e, "footer totals");
        }
    }
    // The totals are kept beside the grid's model, so the model reports no change and the footer
    // has to be told to repaint.
    if (QWidget* footer = sumFooterBar(g))
        footer->update();
    return !inner.isEmpty();
}

void ProjectsWindow::gridCustomDrawFooter(const ProjectGrid& g, GridModel::FooterCell& cell) const
{
    // Each prefix is four characters long, hence the fixed 4: "MAX=120" becomes "120". This comes
    // before the checks below, so group footers and cells without a server total lose the prefix
    // too.
    for (const char* prefix : {"MAX=", "MIN=", "AVG="}) {
        const int at = cell.text.indexOf(QLatin1String(prefix));
        if (at >= 0)
            cell.text.remove(at, 4);
    }
    // Without a server total for this cell the grid's own text stays.
    if (cell.inGroup || cell.kind == SummaryKind::None || !g.summResult || g.summResult->rowCount() == 0
        || cell.column < 0 || cell.column >= g.cols.size())
        return;
    // The column is looked up by field name, not by position, since the result holds only columns
    // with a total and may start with operations.
    const int c = g.summResult->columnIndex(g.cols.at(cell.column).field);
    if (c < 0)
        return;
    // A null total, such as a minimum over no rows, clears the cell; returning early here would
    // leave the grid's own figure standing.
    if (g.summResult->isNull(0, c)) {
        cell.text.clear();
        return;
    }
    cell.text = datecodec::displayText(g.summResult->value(0, c));
}

void ProjectsWindow::tbSumClick(ProjectGrid& g, bool down)
{
    // Totals are computed only when the footer is switched on; switching it off keeps the last
    // result until the next refresh.
    g.grid->setFooterVisible(down);
    if (down)
        refreshSummaryFooter(g);
}

void ProjectsWindow::footerKindChosen(ProjectGrid& g, int column, SummaryKind kind, bool* allow)
{
    if (column < 0 || column >= g.cols.size())
        return;
    const QString field = g.cols.at(column).field;
    // Only a field whose name is a whole number can have operations, as that number is their
    // id_parent. Field "12" is looked up as 12; a name with letters skips the question.
    bool numeric = false;
    const int id = field.toInt(&numeric);
    if (kind == SummaryKind::None && numeric) {
        db::Query q(session::connection(), QStringLiteral("select count(id) as RES from PROJECTS_SUMMARY_ITOG where id_parent = :@id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        // Anything but Ok vetoes the change and returns before the model or the totals are
        // touched.
        if (q.fieldByName(QStringLiteral("RES")).toInt() > 0
            && askUser(QStringLiteral("Использованы вычисления между столбцами. Вы уверены, что желаете удалить итоги?"),
                              MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление")) != Answer::Ok) {
            *allow = false;
            return;
        }
    }
    // refreshSummaryFooter reads the kinds from the model, so the new kind has to be set before it
    // runs.
    g.grid->gridModel()->setFooterSummary(column, kind);
    refreshSummaryFooter(g);
}

void ProjectsWindow::footerOperationsChosen(ProjectGrid& g, int column)
{
    // Operands are taken from columns that have a total, so with no total in the grid there is
    // nothing to choose from and the dialog is not opened.
    bool any = false;
    for (int c = 0; c < g.cols.size(); ++c)
        any = any || g.grid->gridModel()->footerSummary(c) != SummaryKind::None;
    if (!any) {
        shared::showMessage(
            QStringLiteral("Не найдено групп строк, между которыми можно проводить арифметические операции."));
        return;
    }
    if (column < 0 || column >= g.cols.size())
        return;
    // The kinds chosen in the grid are what the dialog offers as operands.
    saveFooterKinds(g);
    // An open dialog is used again; a closed one has left through done(), which forgets it, so a
    // new one is made.
    FooterOperationsDialog* w = FooterOperationsDialog::instance();
    if (!w)
        w = new FooterOperationsDialog(this);
    // Column and grid must be set before the dialog is shown, because its first showEvent loads
    // the rows from them.
    w->summaryColumn = column;
    w->summaryGrid = &g;
    projectsRunModal(w);
}

// ---------------------------------------------------------------------------
// The dialog

FooterOperationsDialog::FooterOperationsDialog(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmProjectsSummaFooter"));
    setWindowTitle(QStringLiteral("Операции между итоговыми суммами"));
    // The dialog deletes itself once closed, so a pointer to it must not be used after the modal
    // run.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(430, 433);
    auto* col = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    tbAdd = new QToolButton(this);
    tbAdd->setObjectName(QStringLiteral("tbAdd"));
    tbAdd->setText(QStringLiteral("+"));
    tbAdd->setToolTip(QStringLiteral("Добавить"));
    tbDelete = new QToolButton(this);
    tbDelete->setObjectName(QStringLiteral("tbDelete"));
    tbDelete->setText(QStringLiteral("-"));
    tbDelete->setToolTip(QStringLiteral("Удалить"));
    bar->addWidget(tbAdd);
    bar->addWidget(tbDelete);
    bar->addStretch();
    col->addLayout(bar);
    gridProjects = new QTableWidget(0, 2, this);
    gridProjects->setObjectName(QStringLiteral("gridProjects"));
    gridProjects->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Операция")});
    gridProjects->setColumnWidth(0, 150);
    gridProjects->setColumnWidth(1, 240);
    gridProjects->verticalHeader()->hide();
    gridProjects->setSelectionBehavior(QAbstractItemView::SelectRows);
    col->addWidget(gridProjects, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbApple = new QPushButton(QStringLiteral("Применить"), this);
    bbApple->setObjectName(QStringLiteral("bbApple"));
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addWidget(bbApple);
    buttons->addWidget(bbNone);
    col->addLayout(buttons);
    connect(tbAdd, &QToolButton::clicked, this, [this] { tbAddClick(); });
    connect(tbDelete, &QToolButton::clicked, this, [this] { tbDeleteClick(); });
    // When bbAppleClick returns false the dialog stays open and the rows can be corrected.
    connect(bbApple, &QPushButton::clicked, this, [this] {
        if (bbAppleClick())
            accept();
    });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    // Comes after resize(), so that the size set there is only the default and does not override a
    // restored one.
    shared::restoreWindowPlace(this);
}

void FooterOperationsDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A show event also arrives when a minimized window is restored; m_loaded keeps that from
    // reloading the rows over edits not yet applied.
    if (!m_loaded)
        prepareOnShow();
}

void FooterOperationsDialog::done(int result)
{
    // accept() and reject() both end here, so the place is saved either way. The instance is
    // forgotten before the base class closes the window, so that instance() does not hand out a
    // dialog about to be deleted.
    shared::saveWindowPlace(this);
    forgetInstance();
    QDialog::done(result);
}

QString FooterOperationsDialog::fieldName() const
{
    // An empty name stands for "no column": bbAppleClick then stops, since it does not convert to
    // a number.
    if (!summaryGrid || summaryColumn < 0 || summaryColumn >= summaryGrid->cols.size())
        return QString();
    return summaryGrid->cols.at(summaryColumn).field;
}

void FooterOperationsDialog::prepareOnShow()
{
    m_loaded = true;
    gridProjects->setRowCount(0);
    m_rowIds.clear();
    fieldIds.clear();
    fieldCaptions.clear();
    if (!summaryGrid)
        return;
    db::Connection& conn = session::connection();
    // Kinds whose FieldName is not the id of an existing field are removed first, for all grids
    // and not just this one, so the operand query below does not meet them.
    conn.exec(QStringLiteral("delete from PROJECTS_SUMMARY_TYPE where trim(FieldName) not in (select id::text from Projects_Fields)"));
    // Offered are fields of this grid that have a total and no operation of their own (FlagItog
    // 0), so that an operation is not built on the result of another one.
    db::Query f(conn, QStringLiteral("select id, Field from PROJECTS_Fields where id::text in "
                                     "(select trim(FieldName) from PROJECTS_SUMMARY_TYPE where TableName = :@TableName "
                                     "and FieldType <> 'cstNone' and coalesce(FlagItog, 0) = 0) order by Field, id"));
    f.setParam(QStringLiteral("TableName"), summaryGrid->name);
    f.open();
    for (f.first(); !f.eof(); f.next()) {
        fieldIds << f.fieldByName(QStringLiteral("id")).toInt();
        fieldCaptions << f.fieldByName(QStringLiteral("Field")).toString();
    }
    // The join leaves out operands whose field no longer exists. Sorting by id matters because the
    // order of the rows is the order of the arithmetic.
    db::Query q(conn, QStringLiteral("select psi.id, psi.id_field, trim(psi.Op) as Op from PROJECTS_SUMMARY_ITOG psi "
                                     "join PROJECTS_FIELDS pf on pf.id = psi.id_field where psi.id_parent = :@id order by psi.id"));
    q.setParam(QStringLiteral("id"), fieldName().toInt());
    q.open();
    for (q.first(); !q.eof(); q.next())
        addRow(q.fieldByName(QStringLiteral("id")).toInt(), q.fieldByName(QStringLiteral("id_field")).toInt(),
               q.fieldByName(QStringLiteral("Op")).toString());
}

void FooterOperationsDialog::addRow(int id, int fieldId, const QString& op)
{
    const int row = gridProjects->rowCount();
    gridProjects->insertRow(row);
    // m_rowIds runs parallel to the table rows; a row added or removed in one must be added or
    // removed in the other.
    m_rowIds << id;
    auto* field = new QComboBox(gridProjects);
    // The empty entry carries 0, which rowField reports as "none" and bbAppleClick refuses.
    field->addItem(QString(), 0);
    for (int i = 0; i < fieldIds.size(); ++i)
        field->addItem(fieldCaptions.at(i), fieldIds.at(i));
    // A stored operand that is no longer offered keeps its id.
    if (fieldId > 0 && field->findData(fieldId) < 0) {
        // Reached when the operand has lost its total or has got an operation of its own since it
        // was stored. Without the extra entry the box would fall back to the empty one and the
        // operand would be lost.
        db::Query q(session::connection(), QStringLiteral("select Field from PROJECTS_FIELDS where id = :@id"));
        q.setParam(QStringLiteral("id"), fieldId);
        q.open();
        field->addItem(q.valueOrNull(QStringLiteral("Field")).toString(), fieldId);
    }
    field->setCurrentIndex(qMax(0, field->findData(fieldId)));
    gridProjects->setCellWidget(row, 0, field);
    auto* oper = new QComboBox(gridProjects);
    oper->addItems(sumOperators());
    // indexOf() gives -1 for an operator not in the list, and qMax turns that into the empty
    // entry.
    oper->setCurrentIndex(qMax(0, sumOperators().indexOf(op.trimmed())));
    gridProjects->setCellWidget(row, 1, oper);
    gridProjects->setCurrentCell(row, 0);
}

int FooterOperationsDialog::rowCount() const
{
    return gridProjects->rowCount();
}

int FooterOperationsDialog::rowField(int row) const
{
    // A row out of range or a cell without a combo box gives 0, the same as no choice.
    auto* c = qobject_cast<QComboBox*>(gridProjects->cellWidget(row, 0));
    return c ? c->currentData().toInt() : 0;
}

QString FooterOperationsDialog::rowOp(int row) const
{
    auto* c = qobject_cast<QComboBox*>(gridProjects->cellWidget(row, 1));
    return c ? c->currentText() : QString();
}

void FooterOperationsDialog::setRowField(int row, int fieldId)
{
    // An id the box does not offer selects the empty entry.
    if (auto* c = qobject_cast<QComboBox*>(gridProjects->cellWidget(row, 0)))
        c->setCurrentIndex(qMax(0, c->findData(fieldId)));
}

void FooterOperationsDialog::setRowOp(int row, const QString& op)
{
    if (auto* c = qobject_cast<QComboBox*>(gridProjects->cellWidget(row, 1)))
        c->setCurrentIndex(qMax(0, sumOperators().indexOf(op)));
}

void FooterOperationsDialog::tbAddClick()
{
    // New rows get negative ids below those in use, so they cannot clash with stored ones: with 7,
    // 9 and -1 present the next is -2, and the first new row gets -1.
    int smallest = 0;
    for (int id : m_rowIds)
        smallest = qMin(smallest, id);
    addRow(smallest - 1, 0, QString());
}

void FooterOperationsDialog::tbDeleteClick()
{
    const int row = gridProjects->currentRow();
    if (row < 0 || row >= gridProjects->rowCount())
        return;
    gridProjects->removeRow(row);
    m_rowIds.removeAt(row);
}

bool FooterOperationsDialog::bbAppleClick()
{
    // Checked before the transaction is opened, so an incomplete row leaves the stored operation
    // untouched. No rows at all pass the check, which is how an operation is removed.
    for (int r = 0; r < rowCount(); ++r)
        if (rowField(r) <= 0) {
            shared::showMessage(QStringLiteral("Не во всех строках внесены имена полей."));
            return false;
        }
    const QString field = fieldName();
    bool numeric = false;
    const int parent = field.toInt(&numeric);
    if (!summaryGrid || !numeric)
        return false;
    db::Connection& conn = session::connection();
    {
        db::Transaction t(conn);
        // The stored rows are deleted and written again from top to bottom, so the ids in m_rowIds
        // play no part in storing.
        db::Query del(conn, QStringLiteral("delete from PROJECTS_SUMMARY_ITOG where id_parent = :@p"));
        del.setParam(QStringLiteral("p"), parent);
        del.execSQL();
        for (int r = 0; r < rowCount(); ++r) {
            db::Query ins(conn, QStringLiteral("insert into PROJECTS_SUMMARY_ITOG (id_parent, id_field, Op) values (:@p, :@f, :@op)"));
            ins.setParam(QStringLiteral("p"), parent);
            ins.setParam(QStringLiteral("f"), rowField(r));
            const QString op = rowOp(r);
            ins.setParam(QStringLiteral("op"), sumOperators().contains(op) ? op : QString());
            ins.execSQL();
        }
        const bool any = rowCount() > 0;
        // FlagItog is what the operand query of prepareOnShow filters on: 1 takes this column out
        // of the operands on offer, 0 lets it back in.
        db::Query flag(conn, QStringLiteral("update PROJECTS_SUMMARY_TYPE set FlagItog = :@on where trim(FieldName) = :@f"));
        flag.setParam(QStringLiteral("on"), any ? 1 : 0);
        flag.setParam(QStringLiteral("f"), field);
        flag.execSQL();
        if (any) {
            // refreshSummaryFooter skips columns of kind none, so a column with an operation is
            // raised to a count; another kind is kept.
            db::Query kind(conn, QStringLiteral("update PROJECTS_SUMMARY_TYPE set FieldType = 'cstCount' "
                                                "where trim(FieldName) = :@f and FieldType = 'cstNone'"));
            kind.setParam(QStringLiteral("f"), field);
            kind.execSQL();
        }
        // The updates above do nothing for a column that has no row yet, so one is added here. The
        // casts give both uses of :@f the same type.
        db::Query add(conn, QStringLiteral("insert into PROJECTS_SUMMARY_TYPE (TableName, FieldName, FieldType, FlagDelete, FlagItog) "
                                           "select :@t, cast(:@f as varchar(250)), 'cstCount', 0, :@on where not exists "
                                           "(select 1 from PROJECTS_SUMMARY_TYPE where trim(FieldName) = cast(:@f as varchar(250)))"));
        add.setParam(QStringLiteral("t"), summaryGrid->name);
        add.setParam(QStringLiteral("f"), field);
        add.setParam(QStringLiteral("on"), any ? 1 : 0);
        add.execSQL();
        t.commit();
    }
    // Reached only after the commit: an exception while storing leaves the grid's footer as it
    // was.
    summaryGrid->grid->gridModel()->setFooterSummary(summaryColumn, SummaryKind::Count);
    ProjectsWindow* w = ProjectsWindow::instance();
    if (w) {
        // refreshSummaryFooter puts the grid's footerOperations into its statement, so the
        // operations are loaded again before it runs.
        w->loadFooterOperations();
        w->refreshSummaryFooter(*summaryGrid);
    }
    return true;
}
