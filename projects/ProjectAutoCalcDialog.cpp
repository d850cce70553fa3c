/*
 * Lets the user give a field of the projects, stages or payments grid a formula over other fields.
 * The first page ticks result fields; entering the second loads the operands of the current ticked
 * field into rows edited in memory. Applying stores these rows in one transaction, then makes the
 * projects window rebuild and run its calculation statements and reload the grid. gridName must be
 * set before the dialog is shown, since the table is derived from it. m_filling is raised while
 * the code itself changes widgets, so that their signals are not taken for the user's input.
 */
#include "projects/ProjectAutoCalcDialog.h"

#include "platform/db/Query.h"
#include "projects/Log.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QStringList& acOperators()
{
    // The position here is the index in the operator box, and the empty first entry is the
    // fallback for an unknown operator. Division is ":" in these formulas but "/" in the footer
    // operations, so the two lists cannot stand in for each other.
    static const QStringList ops{QString(), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral(":")};
    return ops;
}

QTableWidget* acTable(QWidget* parent, const char* name, const QStringList& captions)
{
    auto* t = new QTableWidget(0, int(captions.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(captions);
    t->verticalHeader()->hide();
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection of whole rows keeps the current row, on which deleting and page changes
    // act, the same as the highlighted one.
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

QPushButton* acButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

ProjectAutoCalcDialog::ProjectAutoCalcDialog(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmProjectsAutoCalc"));
    setWindowTitle(QStringLiteral("Автовычисления"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(540, 383);
    auto* root = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    root->addWidget(pages);

    auto* fieldsPage = new QWidget(pages);
    auto* fcol = new QVBoxLayout(fieldsPage);
    gridFields = acTable(fieldsPage, "gridFields",
                         {QStringLiteral("Отметьте поле для результатов:"), QStringLiteral("Поле результата"), QStringLiteral("Перейти")});
    // Stops typing into the cells; the check boxes of the second column still react to a click.
    gridFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridFields->setColumnWidth(0, 250);
    fcol->addWidget(gridFields, 1);
    auto* frow = new QHBoxLayout;
    frow->addStretch();
    bbExitFields = acButton(fieldsPage, "bbExitFields", QStringLiteral("Выход"));
    frow->addWidget(bbExitFields);
    fcol->addLayout(frow);
    pages->addTab(fieldsPage, QStringLiteral("Поля"));

    auto* opsPage = new QWidget(pages);
    auto* ocol = new QVBoxLayout(opsPage);
    lblField = new QLabel(opsPage);
    lblField->setObjectName(QStringLiteral("lblField"));
    ocol->addWidget(lblField);
    auto* bar = new QHBoxLayout;
    tbAdd = new QToolButton(opsPage);
    tbAdd->setObjectName(QStringLiteral("tbAdd"));
    tbAdd->setText(QStringLiteral("+"));
    tbDelete = new QToolButton(opsPage);
    tbDelete->setObjectName(QStringLiteral("tbDelete"));
    tbDelete->setText(QStringLiteral("-"));
    bar->addWidget(tbAdd);
    bar->addWidget(tbDelete);
    bar->addStretch();
    ocol->addLayout(bar);
    gridOps = acTable(opsPage, "gridOps", {QStringLiteral("Поле"), QStringLiteral("Операция")});
    gridOps->setColumnWidth(0, 250);
    ocol->addWidget(gridOps, 1);
    lblResult = new QLabel(opsPage);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    // Hidden, yet refreshResultLine keeps its text up to date.
    lblResult->setVisible(false);
    ocol->addWidget(lblResult);
    auto* orow = new QHBoxLayout;
    orow->addStretch();
    bbApply = acButton(opsPage, "bbApply", QStringLiteral("Применить текущую схему"));
    bbExitOps = acButton(opsPage, "bbExitOps", QStringLiteral("Выход"));
    orow->addWidget(bbApply);
    orow->addWidget(bbExitOps);
    ocol->addLayout(orow);
    pages->addTab(opsPage, QStringLiteral("Операции"));

    connect(bbExitFields, &QPushButton::clicked, this, &QDialog::reject);
    connect(bbExitOps, &QPushButton::clicked, this, &QDialog::reject);
    connect(tbAdd, &QToolButton::clicked, this, [this] { tbAddClick(); });
    connect(tbDelete, &QToolButton::clicked, this, [this] { tbDeleteClick(); });
    // applied stays false when bbApplyClick refuses or is left by an exception, so the dialog
    // closes only after a complete run.
    connect(bbApply, &QPushButton::clicked, this, [this] {
        bool applied = false;
        runCommand([&] { applied = bbApplyClick(); });
        if (applied)
            accept();
    });
    // Covers a click on the tab as well as the arrow cell. The m_filling check keeps the page
    // change made inside enterOperations from entering it a second time.
    connect(pages, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 1 && !m_filling)
            enterOperations();
    });
    // itemChanged also fires when the code sets a check state or an icon, hence the m_filling
    // test; only column 1 holds the tick.
    connect(gridFields, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == 1)
            setTicked(item->row(), item->checkState() == Qt::Checked);
    });
    // Only the page is changed here; the currentChanged handler above then loads the operands.
    connect(gridFields, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 2 && fieldTicked(row) && !m_filling)
            pages->setCurrentIndex(1);
    });
    shared::restoreWindowPlace(this);
}

void ProjectAutoCalcDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Loading waits for the show event because gridName is not yet known in the constructor.
    // Deletions left pending from before are dropped.
    deletedOperandIds.clear();
    loadFields();
    m_filling = true;
    pages->setCurrentIndex(0);
    m_filling = false;
}

void ProjectAutoCalcDialog::done(int result)
{
    // Both accept() and reject() pass through here. The place is read while the window still
    // exists, and the instance is forgotten before the base class closes and deletes it.
    shared::saveWindowPlace(this);
    forgetInstance();
    QDialog::done(result);
}

QString ProjectAutoCalcDialog::tableKind() const
{
    // Gives the TableName under which the grid's fields are listed: "gridStage" becomes "Stage".
    // Any other name, an empty one included, counts as the projects grid. bbApplyClick compares
    // with these exact strings, so they must be changed together.
    if (gridName.compare(QLatin1String("gridStage"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Stage");
    if (gridName.compare(QLatin1String("gridPayment"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Payment");
    return QStringLiteral("PROJECTS");
}

// ---------------------------------------------------------------------------
// "Поля"

void ProjectAutoCalcDialog::loadFields(int focusField)
{
    // Without the guard each setCheckState below would reach setTicked, which queries the database
    // and may ask the user.
    m_filling = true;
    gridFields->setRowCount(0);
    // The tick is not stored by itself: AC is 1 when the field has at least one formula row. A
    // field ticked but never applied therefore comes back without its tick after a reload.
    db::Query q(session::connection(), QStringLiteral(
        "select id, Field, case when exists (select 1 from Projects_AutoCalc a where a.id_ParentField = f.id) then 1 else 0 end as AC "
        "from Projects_Fields f where Type_Field in (2, 3) and lower(TableName) = lower(:@TableName) order by id"));
    q.setParam(QStringLiteral("TableName"), tableKind());
    q.open();
    int focus = 0;
    for (q.first(); !q.eof(); q.next()) {
        const int row = gridFields->rowCount();
        gridFields->insertRow(row);
        const int id = q.fieldByName(QStringLiteral("id")).toInt();
        auto* name = new QTableWidgetItem(q.fieldByName(QStringLiteral("Field")).toString());
        // The field id travels with the name cell; fieldId reads it from there.
        name->setData(Qt::UserRole, id);
        gridFields->setItem(row, 0, name);
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        tick->setCheckState(q.fieldByName(QStringLiteral("AC")).toInt() == 1 ? Qt::Checked : Qt::Unchecked);
        gridFields->setItem(row, 1, tick);
        // The cell is created even without an arrow, because setTicked sets its icon without
        // checking that it exists.
        gridFields->setItem(row, 2, new QTableWidgetItem);
        if (tick->checkState() == Qt::Checked)
            gridFields->item(row, 2)->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
        if (id == focusField)
            focus = row;
    }
    // focus is still 0 when focusField is not in the list, so the first row becomes current.
    if (gridFields->rowCount() > 0)
        gridFields->setCurrentCell(focus, 0);
    m_filling = false;
}

int ProjectAutoCalcDialog::fieldCount() const
{
    return gridFields->rowCount();
}

int ProjectAutoCalcDialog::fieldId(int row) const
{
    const QTableWidgetItem* i = gridFields->item(row, 0);
    // -1 marks a row without a name cell.
    return i ? i->data(Qt::UserRole).toInt() : -1;
}

bool ProjectAutoCalcDialog::fieldTicked(int row) const
{
    const QTableWidgetItem* i = gridFields->item(row, 1);
    return i && i->checkState() == Qt::Checked;
}

int ProjectAutoCalcDialog::currentFieldRow() const
{
    const int row = gridFields->currentRow();
    // Narrows the table's answer to a row that exists, or -1.
    return row >= 0 && row < gridFields->rowCount() ? row : -1;
}

void ProjectAutoCalcDialog::setTicked(int row, bool on)
{
    if (row < 0 || row >= gridFields->rowCount())
        return;
    const int id = fieldId(row);
    // The check box has already changed when this method runs, so show() either confirms the new
    // state or puts the old one back. The guard keeps that from calling setTicked again.
    auto show = [&](bool ticked) {
        m_filling = true;
        gridFields->item(row, 1)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        gridFields->item(row, 2)->setIcon(ticked ? style()->standardIcon(QStyle::SP_ArrowForward) : QIcon());
        m_filling = false;
    };
    // enterOperations works on the current row, so the ticked row is made current.
    gridFields->setCurrentCell(row, 0);
    db::Connection& conn = session::connection();
    if (on) {
        // A field used as an operand in some formula may not become a result. Together with the
        // candidate query of enterOperations this keeps formulas one level deep. For field 12 the
        // query gives 12 when it is used and 0 when it is not.
        db::Query q(conn, QStringLiteral("select coalesce(max(id_field), 0) as Res from Projects_AutoCalc where id_field = :@id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        if (q.fieldByName(QStringLiteral("Res")).toInt() > 0) {
            show(false);
            shared::showMessage(
                QStringLiteral("Поле входит в автовычисляемые поля как аргумент, а потому не может стать автовычисляемым полем."));
            return;
        }
        // Ticking stores nothing yet; the formula rows are written by bbApplyClick.
        show(true);
        return;
    }
    // The question comes even if no formula has been stored for the field; anything but Ok brings
    // the tick back.
    if (askUser(QStringLiteral("Удалить связанную с полем формулу?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       QStringLiteral("Удаление")) != Answer::Ok) {
        show(true);
        return;
    }
    // Takes effect at once and does not wait for the apply button, unlike rows deleted on the
    // second page.
    db::Query del(conn, QStringLiteral("delete from Projects_AutoCalc where id_ParentField = :@id"));
    del.setParam(QStringLiteral("id"), id);
    del.execSQL();
    // Rebuilds the list from the database and returns to the same field.
    loadFields(id);
}

// ---------------------------------------------------------------------------
// "Операции"

bool ProjectAutoCalcDialog::enterOperations()
{
    const int row = currentFieldRow();
    // By the time the tab handler calls this, the second page is already showing, so a field
    // without a tick means going back to the first one. The guard is lowered before the message,
    // which may run its own event loop.
    if (row < 0 || !fieldTicked(row)) {
        m_filling = true;
        pages->setCurrentIndex(0);
        m_filling = false;
        shared::showMessage(QStringLiteral("Поле не имеет отметки \"Автовычисления\"."));
        return false;
    }
    m_filling = true;
    pages->setCurrentIndex(1);
    m_filling = false;
    // Fixed here for the whole edit: bbApplyClick stores under this id, not under whichever row is
    // current by then.
    m_resultField = fieldId(row);
    lblField->setText(QStringLiteral("Поле с  автозаполнением: ") + gridFields->item(row, 0)->text());
    // Pending deletions belong to the field shown before and must not be applied with this one.
    // The rows are read anew as well, so edits not applied are lost on entering again.
    deletedOperandIds.clear();
    db::Connection& conn = session::connection();
    m_candidateIds.clear();
    m_candidateCaptions.clear();
    // Operands come from the same table and may not be results of a formula. The result field is
    // excluded by its id too, since a newly ticked one has no formula row yet. The "is not null"
    // matters: one null in the list would make "not in" true for no row, and nothing would be
    // offered.
    db::Query c(conn, QStringLiteral(
        "select Field, id from Projects_Fields where lower(TableName) = lower(:@TableName) and coalesce(GuideName, '') = '' "
        "and Type_Field in (2, 3) and id <> :@idp "
        "and id not in (select id_ParentField from Projects_AutoCalc where id_ParentField is not null) order by Field, id"));
    c.setParam(QStringLiteral("TableName"), tableKind());
    c.setParam(QStringLiteral("idp"), m_resultField);
    c.open();
    for (c.first(); !c.eof(); c.next()) {
        m_candidateIds << c.fieldByName(QStringLiteral("id")).toInt();
        m_candidateCaptions << c.fieldByName(QStringLiteral("Field")).toString();
    }
    gridOps->setRowCount(0);
    m_operandIds.clear();
    // Only operands whose field still exists in this table are shown. Sorting by id keeps the
    // order of the formula.
    db::Query o(conn, QStringLiteral(
        "select pa.id, pa.Id_Field, trim(pa.Op) as Op from Projects_AutoCalc pa join Projects_Fields pf on pf.id = pa.Id_Field "
        "where lower(pf.TableName) = lower(:@TableName) and pa.id_ParentField = :@idp order by pa.id"));
    o.setParam(QStringLiteral("TableName"), tableKind());
    o.setParam(QStringLiteral("idp"), m_resultField);
    o.open();
    for (o.first(); !o.eof(); o.next())
        addOperand(o.fieldByName(QStringLiteral("id")).toInt(), o.fieldByName(QStringLiteral("Id_Field")).toInt(),
                   o.fieldByName(QStringLiteral("Op")).toString());
    // Needed here because addOperand connects its boxes after filling them, and a formula without
    // operands adds no row at all.
    refreshResultLine();
    return true;
}

QStringList ProjectAutoCalcDialog::candidateCaptions() const
{
    return m_candidateCaptions;
}

void ProjectAutoCalcDialog::addOperand(int id, int fieldId, const QString& op)
{
    const int row = gridOps->rowCount();
    gridOps->insertRow(row);
    // m_operandIds has one id per table row in the same order; bbApplyClick and tbDeleteClick
    // index it by row.
    m_operandIds << id;
    auto* field = new QComboBox(gridOps);
    field->addItem(QString(), 0);
    for (int i = 0; i < m_candidateIds.size(); ++i)
        field->addItem(m_candidateCaptions.at(i), m_candidateIds.at(i));
    // A stored operand that is not among the candidates shows as the empty entry, and a field must
    // be chosen before the scheme can be applied.
    field->setCurrentIndex(qMax(0, field->findData(fieldId)));
    gridOps->setCellWidget(row, 0, field);
    auto* oper = new QComboBox(gridOps);
    oper->addItems(acOperators());
    oper->setCurrentIndex(qMax(0, acOperators().indexOf(op.trimmed())));
    gridOps->setCellWidget(row, 1, oper);
    // Connected after the first selection, so filling a row does not rebuild the result line; the
    // callers do that once at the end.
    connect(field, &QComboBox::currentIndexChanged, this, [this] { refreshResultLine(); });
    connect(oper, &QComboBox::currentIndexChanged, this, [this] { refreshResultLine(); });
    gridOps->setCurrentCell(row, 0);
}

void ProjectAutoCalcDialog::refreshResultLine()
{
    // Joins each row's field and operator from top to bottom: the rows A with "+" and B with no
    // operator give "Результат=A+B".
    QString text = QStringLiteral("Результат=");
    for (int r = 0; r < operandCount(); ++r) {
        if (auto* f = qobject_cast<QComboBox*>(gridOps->cellWidget(r, 0)))
            text += f->currentText();
        text += operandOp(r);
    }
    lblResult->setText(text);
}

int ProjectAutoCalcDialog::operandCount() const
{
    return gridOps->rowCount();
}

int ProjectAutoCalcDialog::operandField(int row) const
{
    auto* c = qobject_cast<QComboBox*>(gridOps->cellWidget(row, 0));
    // 0 means no field chosen, or no such row.
    return c ? c->currentData().toInt() : 0;
}

QString ProjectAutoCalcDialog::operandOp(int row) const
{
    auto* c = qobject_cast<QComboBox*>(gridOps->cellWidget(row, 1));
    return c ? c->currentText() : QString();
}

void ProjectAutoCalcDialog::setOperand(int row, int fieldId, const QString& op)
{
    // A field or operator not on offer selects the empty entry. A real change also refreshes the
    // result line through the connected signals.
    if (auto* c = qobject_cast<QComboBox*>(gridOps->cellWidget(row, 0)))
        c->setCurrentIndex(qMax(0, c->findData(fieldId)));
    if (auto* c = qobject_cast<QComboBox*>(gridOps->cellWidget(row, 1)))
        c->setCurrentIndex(qMax(0, acOperators().indexOf(op)));
}

void ProjectAutoCalcDialog::tbAddClick()
{
    // New rows get ids counting down from -1, so bbApplyClick can tell them from stored ones: with
    // 5 and 8 present the next two are -1 and -2.
    int smallest = 0;
    for (int id : m_operandIds)
        smallest = qMin(smallest, id);
    addOperand(smallest - 1, 0, QString());
    refreshResultLine();
}

void ProjectAutoCalcDialog::tbDeleteClick()
{
    const int row = gridOps->currentRow();
    if (row < 0 || row >= gridOps->rowCount())
        return;
    // The id has to be read before it leaves the list. The database row stays until the scheme is
    // applied, so closing the dialog instead keeps it. Negative ids are noted too and skipped
    // later.
    deletedOperandIds << m_operandIds.at(row);
    m_operandIds.removeAt(row);
    gridOps->removeRow(row);
    refreshResultLine();
}

bool ProjectAutoCalcDialog::bbApplyClick()
{
    // A negative id means there is no result field to store under.
    if (m_resultField < 0)
        return false;
    // The rows are checked before the transaction starts, so nothing is written while one of them
    // has no field. An empty table passes, and its pending deletions then remove the formula.
    for (int r = 0; r < operandCount(); ++r)
        if (operandField(r) <= 0) {
            shared::showMessage(QStringLiteral("Не во всех строках выбраны поля."));
            return false;
        }
    db::Connection& conn = session::connection();
    {
        db::Transaction t(conn);
        for (int r = 0; r < operandCount(); ++r) {
            const QString op = acOperators().contains(operandOp(r)) ? operandOp(r) : QString();
            // A negative id means the row is new. Stored rows are updated in place and keep their
            // id, and with it their position in the formula.
            const bool added = m_operandIds.at(r) < 0;
            db::Query q(conn, added ? QStringLiteral("insert into Projects_AutoCalc (Id_Field, Op, id_ParentField) values (:@f, :@op, :@p)")
                                    : QStringLiteral("update Projects_AutoCalc set Id_Field = :@f, Op = :@op where id = :@id"));
            q.setParam(QStringLiteral("f"), operandField(r));
            q.setParam(QStringLiteral("op"), op);
            // The two statements have different parameters: only the insert names the result
            // field, only the update names the row.
            if (added)
                q.setParam(QStringLiteral("p"), m_resultField);
            else
                q.setParam(QStringLiteral("id"), m_operandIds.at(r));
            q.execSQL();
        }
        for (int id : deletedOperandIds) {
            // A row added and deleted again before applying never reached the table.
            if (id <= 0)
                continue;
            db::Query d(conn, QStringLiteral("delete from Projects_AutoCalc where id = :@id"));
            d.setParam(QStringLiteral("id"), id);
            d.execSQL();
        }
        t.commit();
    }
    ProjectsWindow* w = ProjectsWindow::instance();
    // The formula is already committed, so without a projects window there is nothing to refresh
    // and the call still succeeds.
    if (!w)
        return true;
    const QString kind = tableKind();
    // One index picks the grid, the table name and the slot in autoCalcStatements, so the three
    // orders must agree: "Payment" gives 2, the payments grid and PROJECTS_PAYMENT.
    const int index = kind == QLatin1String("Stage") ? 1 : kind == QLatin1String("Payment") ? 2 : 0;
    ProjectGrid& g = index == 0 ? w->projects : index == 1 ? w->stages : w->payments;
    const char* tables[] = {"PROJECTS", "PROJECTS_STAGE", "PROJECTS_PAYMENT"};
    // Built after the commit so that the new formula is included, and run before the reload below
    // so that the grid reads the recalculated values.
    w->autoCalcStatements[index] = w->buildAutoCalcStatements(QLatin1String(tables[index]));
    w->runAutoCalcStatements(w->autoCalcStatements[index]);
    // The grid is built anew; its footer kinds stay.
    // The footer kinds are the grid's look: a failed save keeps the last.
    logOnly(lcProjects(), [&] { w->saveFooterKinds(g); });
    w->buildGridColumns(g);
    w->loadGuidePickLists(g);
    // Reads back what saveFooterKinds stored before the columns were rebuilt, so it has to come
    // after buildGridColumns.
    runCommand([&] { w->loadFooterKinds(g); });
    runCommand([&] {
        // The reload depends on the level. For projects the sort order is saved before the filter
        // is applied and restored after it, and the focused id is handed to the filter; stages and
        // payments go through their own refresh.
        if (index == 0) {
            w->saveGridSort(g);
            w->applyProjectFilter(w->targetContactId, g.focusedId());
            w->restoreGridSort(g);
        } else if (index == 1) {
            w->refreshDetailGrids();
        } else {
            w->refreshPaymentsOfCurrentStage();
        }
    });
    // Makes the handler of the apply button close the dialog.
    return true;
}
