/*
 * Lets the user choose which columns of a page are results and builds a formula for each from rows
 * of operand, percentage and operator. The constructor loads the operators, then the candidates,
 * and selects the first; selecting a candidate reads its stored terms into listGrid. Opening the
 * second tab goes through goToOperations, which refuses unmarked columns and refreshes the operand
 * list. Ticks live in m_candidates until bbReportClick writes them with the current formula, while
 * unticking deletes at once. A candidate's index in m_candidates is also its row in formulaGrid,
 * and m_filling mutes the widget signals while code changes the widgets.
 */
#include "guides/ComputedColumnsDialog.h"

#include "guides/Log.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/NamedStrings.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// These start without text. The table below points at each of them, and the constructor hands it
// to applyNamedStrings before the dialog reads any.
QString strrsFieldAutoCalc, strrsNoAutoCalc, strrsNoOp, strrsNoField, strrsNoOper, strrsNoRealPage, strrsDelChecked,
    strsDelSh;

// Both hooks start empty and are tested before each call, so the dialog also works when nobody has
// installed them.
std::function<void(db::Connection&, const QString&)> ComputedColumnsDialog::recomputePageRows;
std::function<void(const QString&, const QString&, bool)> ComputedColumnsDialog::formulaChanged;

namespace {

const NamedString kAutoCalcStrings[] = {
    {&strrsFieldAutoCalc, "Поле с автозаполнением", "Auto-filled column"},
    {&strrsNoAutoCalc, "Поле не имеет отметки \"Автовычисления\".", "The column is not marked \"Auto-calculation\"."},
    {&strrsNoOp, "Отсутствуют поля, над которыми можно проводить операции.", "There are no columns to compute with."},
    {&strrsNoField, "В одной из строк вы забыли выбрать поле.", "A row has no column chosen."},
    {&strrsNoOper, "В одной из строк вы забыли выбрать операцию.", "A row has no operation chosen."},
    {&strrsNoRealPage, "В одной из строк выбранное поле не соответствует реальному полю закладки.",
     "A row names a column the page does not have."},
    {&strrsDelChecked, "Удалить связанную с полем формулу?", "Delete the formula of the column?"},
    {&strsDelSh, "Удаление", "Deleting"},
};

// Column positions in listGrid. The operand and operator cells hold combo boxes, reached through
// cellWidget, while the percentage cell holds a plain item, reached through item.
enum AutoCalcTermColumn { TermOperand = 0, TermProcent = 1, TermOper = 2 };

} // namespace

ComputedColumnsDialog::ComputedColumnsDialog(db::Connection& cn, const QString& pageName, QWidget* parent)
    : QDialog(parent), m_cn(cn), m_page(pageName)
{
    applyNamedStrings(kAutoCalcStrings);
    setObjectName(QStringLiteral("frmAutoCalc"));
    setWindowTitle(QStringLiteral("Поля с автозаполнением"));
    auto* root = new QVBoxLayout(this);
    pageControl = new QTabWidget(this);
    pageControl->setObjectName(QStringLiteral("PageControl"));
    root->addWidget(pageControl, 1);

    tbAutoPages = new QWidget;
    tbAutoPages->setObjectName(QStringLiteral("tbAutoPages"));
    auto* fields = new QVBoxLayout(tbAutoPages);
    formulaGrid = new QTreeWidget(tbAutoPages);
    formulaGrid->setObjectName(QStringLiteral("dxDBGridAuto"));
    formulaGrid->setRootIsDecorated(false);
    formulaGrid->setHeaderLabels({QStringLiteral("Отметьте поле для результатов:"), QStringLiteral("Поле результата"),
                                   QStringLiteral("Перейти")});
    fields->addWidget(formulaGrid);
    pageControl->addTab(tbAutoPages, QStringLiteral("Поля"));

    tbAutoField = new QWidget;
    tbAutoField->setObjectName(QStringLiteral("tbAutoField"));
    auto* ops = new QVBoxLayout(tbAutoField);
    lbField = new QLabel(tbAutoField);
    lbField->setObjectName(QStringLiteral("lbField"));
    ops->addWidget(lbField);
    auto* buttons = new QHBoxLayout;
    tbAddOrder = new QPushButton(QStringLiteral("Добавить"), tbAutoField);
    tbAddOrder->setObjectName(QStringLiteral("tbAddOrder"));
    tbDeleteOrder = new QPushButton(QStringLiteral("Удалить"), tbAutoField);
    tbDeleteOrder->setObjectName(QStringLiteral("tbDeleteOrder"));
    buttons->addWidget(tbAddOrder);
    buttons->addWidget(tbDeleteOrder);
    buttons->addStretch(1);
    ops->addLayout(buttons);
    listGrid = new QTableWidget(0, 3, tbAutoField);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    listGrid->setHorizontalHeaderLabels({QStringLiteral("Столбец"), QStringLiteral("%"), QStringLiteral("Операция")});
    listGrid->horizontalHeader()->setStretchLastSection(true);
    ops->addWidget(listGrid, 1);
    pageControl->addTab(tbAutoField, QStringLiteral("Операции"));

    auto* bottom = new QHBoxLayout;
    bbReport = new QPushButton(QStringLiteral("Сохранить текущую схему"), this);
    bbReport->setObjectName(QStringLiteral("bbReport"));
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bottom->addStretch(1);
    bottom->addWidget(bbReport);
    bottom->addWidget(bbClose);
    root->addLayout(bottom);

    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog is accepted only when saving succeeds; a refused check returns false and keeps it
    // open with the rows as typed.
    connect(bbReport, &QPushButton::clicked, this, [this] {
        if (bbReportClick())
            accept();
    });
    connect(tbAddOrder, &QPushButton::clicked, this, [this] { tbAddOrderClick(); });
    connect(tbDeleteOrder, &QPushButton::clicked, this, [this] { tbDeleteOrderClick(); });
    // Index 1 is the operations tab. A refusal in goToOperations switches back to index 0, which
    // this test ignores, so the handler does not loop.
    connect(pageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1 && !m_filling)
            goToOperations();
    });
    connect(formulaGrid, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item && !m_filling)
            setCurrentCandidate(formulaGrid->indexOfTopLevelItem(item));
    });
    // Switching the tab raises currentChanged, so a double click passes the same checks as a click
    // on the tab itself.
    connect(formulaGrid, &QTreeWidget::itemDoubleClicked, this, [this] { pageControl->setCurrentIndex(1); });
    // Only column 1 carries the check box. Setting the arrow icon in column 2 raises itemChanged
    // too, and the column test drops it. By the time this runs the item already shows the new
    // tick, so setMarked either confirms it or puts it back.
    connect(formulaGrid, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_filling || column != 1)
            return;
        setMarked(formulaGrid->indexOfTopLevelItem(item), item->checkState(1) == Qt::Checked);
    });

    // The default size is written first when a value is absent, so the reads below find a number
    // even on the first run: 400 by 500.
    Registry reg(QStringLiteral("frmAutoCalc"));
    if (!reg.valueExists(QStringLiteral("WidthForm")))
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("400"));
    if (!reg.valueExists(QStringLiteral("HeightForm")))
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("500"));
    resize(reg.readInteger(QStringLiteral("WidthForm")), reg.readInteger(QStringLiteral("HeightForm")));

    // The operators must be in m_opers before a candidate is selected, because selecting one
    // builds term rows whose operator boxes are filled from this list.
    db::Query q(m_cn, QStringLiteral("select id, oper from PageField_AutoCalcOper order by id"));
    q.open();
    for (; !q.eof(); q.next())
        m_opers.append({q.fieldByName(QStringLiteral("id")).toInt(), q.fieldByName(QStringLiteral("oper")).toString()});
    loadCandidates();
    pageControl->setCurrentIndex(0);
    if (!m_candidates.isEmpty())
        setCurrentCandidate(0);
}

ComputedColumnsDialog::~ComputedColumnsDialog() = default;

// Stores the size under the names the constructor reads, so the next dialog opens as large as this
// one was.
void ComputedColumnsDialog::closeEvent(QCloseEvent* e)
{
    Registry reg(QStringLiteral("frmAutoCalc"));
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    QDialog::closeEvent(e);
}

void ComputedColumnsDialog::loadCandidates()
{
    // Setting check states on items already in the tree raises itemChanged; without the flag each
    // loaded tick would be taken for a user's click and reach setMarked.
    m_filling = true;
    m_candidates.clear();
    formulaGrid->clear();
    db::Query q(m_cn, QStringLiteral("select a.id, a.FieldRus, a.TypeBit, btrim(pf.Field) as Field "
                                     "from spPageFieldAutoSelect(:@PageName) a join PageField pf on pf.id = a.id"));
    q.setParam(QStringLiteral("PageName"), m_page);
    q.open();
    for (; !q.eof(); q.next()) {
        Candidate c;
        c.id = q.fieldByName(QStringLiteral("id")).toInt();
        c.field = q.fieldByName(QStringLiteral("Field")).toString();
        c.caption = q.fieldByName(QStringLiteral("FieldRus")).toString();
        c.marked = q.fieldByName(QStringLiteral("TypeBit")).toInt() == 1;
        m_candidates << c;
        // The item is appended to the tree in the same order as the candidate to the list, which
        // keeps the shared index valid. Sorting the tree on its own would break that link.
        auto* item = new QTreeWidgetItem(formulaGrid, {c.caption});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(1, c.marked ? Qt::Checked : Qt::Unchecked);
        if (c.marked)
            item->setIcon(2, style()->standardIcon(QStyle::SP_ArrowRight));
    }
    m_filling = false;
}

// Makes a candidate current and shows its stored formula. An index out of range is ignored and the
// previous choice stays. The flag stops setCurrentItem from coming back here through
// currentItemChanged.
void ComputedColumnsDialog::setCurrentCandidate(int candidate)
{
    if (candidate < 0 || candidate >= m_candidates.size())
        return;
    m_current = candidate;
    m_filling = true;
    formulaGrid->setCurrentItem(formulaGrid->topLevelItem(candidate));
    m_filling = false;
    showFormula();
}

// Offers only unmarked columns, so a result column, including the current one once it is marked,
// is not put forward as an operand.
QStringList ComputedColumnsDialog::operandCaptions() const
{
    QStringList out;
    for (const Candidate& c : m_candidates)
        if (!c.marked)
            out << c.caption;
    return out;
}

void ComputedColumnsDialog::fillOperandList()
{
    m_operands = operandCaptions();
}

// Rebuilds the grid from the database, so term rows that were edited but not saved are dropped.
// This happens on each change of candidate and each successful entry to the operations tab.
void ComputedColumnsDialog::showFormula()
{
    listGrid->setRowCount(0);
    if (m_current < 0)
        return;
    const Candidate& c = m_candidates[m_current];
    lbField->setText(strrsFieldAutoCalc + QStringLiteral(": ") + c.caption);
    db::Query q(m_cn, QStringLiteral("exec spPageField_AutoCalc :@id_pagefield"));
    q.setParam(QStringLiteral("id_pagefield"), c.id);
    q.open();
    // Each stored term first gets an empty row and is then written into it, so row and the grid's
    // row count advance together.
    for (int row = 0; !q.eof(); q.next(), ++row) {
        tbAddOrderClick();
        // A missing percentage, 0 and 100 are all shown as blank. Saving turns blank into 100, so
        // a whole-value term survives a load and save unchanged, while 25 is shown as 25.
        const QVariant procent = q.fieldByName(QStringLiteral("Procent"));
        setTerm(row, q.fieldByName(QStringLiteral("pageName1")).toString(),
                procent.isNull() || procent.toInt() == 100 || procent.toInt() == 0 ? QString() : procent.toString(),
                q.fieldByName(QStringLiteral("Oper")).toString().trimmed());
    }
}

// Works both as the reaction to the tab click and as a direct call. Each refusal returns to the
// first tab before its message appears. With no candidates m_current is -1, and testing that first
// keeps the list from being indexed.
bool ComputedColumnsDialog::goToOperations()
{
    if (m_current < 0 || !m_candidates[m_current].marked) {
        pageControl->setCurrentIndex(0);
        shared::showMessage(strrsNoAutoCalc);
        return false;
    }
    // Ticks may have changed since the last visit, so the operand captions are collected again
    // before showFormula builds the boxes from them.
    fillOperandList();
    if (m_operands.isEmpty()) {
        pageControl->setCurrentIndex(0);
        shared::showMessage(strrsNoOp);
        return false;
    }
    // In a direct call the tab really changes here; the flag keeps currentChanged from starting
    // this method a second time.
    m_filling = true;
    pageControl->setCurrentIndex(1);
    m_filling = false;
    showFormula();
    return true;
}

void ComputedColumnsDialog::tbAddOrderClick()
{
    const int row = listGrid->rowCount();
    listGrid->insertRow(row);
    auto* operand = new QComboBox(listGrid);
    // The blank first entry lets a new row start with no column chosen, which bbReportClick
    // refuses. The operator box has no such entry and starts on the first operator.
    operand->addItem(QString());
    // m_operands is empty until the operations tab is first entered, yet the constructor already
    // loads a formula; the captions are then taken straight from the candidates.
    operand->addItems(m_operands.isEmpty() ? operandCaptions() : m_operands);
    listGrid->setCellWidget(row, TermOperand, operand);
    // The item has to exist even when blank, because setTerm and bbReportClick use it without a
    // null check.
    listGrid->setItem(row, TermProcent, new QTableWidgetItem(QString()));
    auto* oper = new QComboBox(listGrid);
    for (const auto& o : m_opers)
        oper->addItem(o.second.trimmed());
    listGrid->setCellWidget(row, TermOper, oper);
    // The new row becomes current, so pressing delete right after adding removes that same row.
    listGrid->setCurrentCell(row, TermOperand);
}

void ComputedColumnsDialog::tbDeleteOrderClick()
{
    const int row = listGrid->currentRow();
    if (row >= 0)
        listGrid->removeRow(row);
}

// Fills one row, adding rows until it exists: row 2 in an empty grid creates three.
void ComputedColumnsDialog::setTerm(int row, const QString& operand, const QString& procent, const QString& oper)
{
    while (listGrid->rowCount() <= row)
        tbAddOrderClick();
    auto* o = static_cast<QComboBox*>(listGrid->cellWidget(row, TermOperand));
    // The box is not editable, so setCurrentText can pick only an entry already in it. The added
    // caption goes into this row's box alone.
    if (o->findText(operand) < 0)
        o->addItem(operand);   // a caption that may no longer be offered is shown as stored
    o->setCurrentText(operand);
    listGrid->item(row, TermProcent)->setText(procent);
    auto* op = static_cast<QComboBox*>(listGrid->cellWidget(row, TermOper));
    // An operator that is not in the list selects the first one. For the last row the choice has
    // no effect, as its operator is not saved.
    op->setCurrentIndex(qMax(0, op->findText(oper.trimmed())));
}

// Clears the column's flag and deletes its terms in the database only. The callers bring
// m_candidates and the tree into line.
void ComputedColumnsDialog::removeFormula(const Candidate& c)
{
    db::Query off(m_cn, QStringLiteral("update PageField set AutoCalculateField = 0 where id = :@id"));
    off.setParam(QStringLiteral("id"), c.id);
    off.execSQL();
    db::Query del(m_cn, QStringLiteral("delete from PageField_AutoCalc where id_pagefield = :@id_pagefield"));
    del.setParam(QStringLiteral("id_pagefield"), c.id);
    del.execSQL();
}

void ComputedColumnsDialog::setMarked(int candidate, bool marked)
{
    if (candidate < 0 || candidate >= m_candidates.size())
        return;
    Candidate& c = m_candidates[candidate];
    QTreeWidgetItem* item = formulaGrid->topLevelItem(candidate);
    // Every change to the item below raises itemChanged, which would call this method again
    // without the flag. Each way out from here on has to reset it.
    m_filling = true;
    if (marked) {
        c.marked = true;
        item->setCheckState(1, Qt::Checked);
        item->setIcon(2, style()->standardIcon(QStyle::SP_ArrowRight));
    } else if (askUser(strrsDelChecked, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsDelSh) == Answer::Yes) {
        // A refused removal is told and leaves the column marked, as stored.
        bool removed = false;
        // removed turns true only after both statements have run, so it tells a finished removal
        // from one that stopped on an error.
        runCommand([&] {
            removeFormula(c);
            removed = true;
        });
        if (!removed) {
            item->setCheckState(1, Qt::Checked);
            m_filling = false;
            return;
        }
        c.marked = false;
        item->setCheckState(1, Qt::Unchecked);
        item->setIcon(2, QIcon());
        // The open card's page shown anew: its next opening reads it.
        if (formulaChanged)
            logOnly(lcGuides(), [&] { formulaChanged(m_page, c.field, false); });
    } else {
        // The user answered No, but the click has already cleared the box, so the tick is
        // restored. The candidate was not touched.
        item->setCheckState(1, Qt::Checked);
    }
    m_filling = false;
}

bool ComputedColumnsDialog::bbReportClick()
{
    if (m_current < 0)
        return false;
    const Candidate c = m_candidates[m_current];
    // The marks of every candidate.
    for (const Candidate& k : m_candidates) {
        db::Query q(m_cn, QStringLiteral("update PageField set AutoCalculateField = :@Auto where id = :@id"));
        q.setParam(QStringLiteral("Auto"), k.marked ? 1 : 0);
        q.setParam(QStringLiteral("id"), k.id);
        q.execSQL();
    }
    const int n = listGrid->rowCount();
    bool computed = false;
    // A grid without rows means the column has no formula: its terms go, its mark is cleared and
    // computed stays false.
    if (n == 0) {
        removeFormula(c);
        m_candidates[m_current].marked = false;
    } else {
        struct Term {
            int operand = 0;
            int oper = 0;
            int procent = 100;
        };
        // All rows are checked and resolved to ids first, so a refused row returns before any
        // stored term is deleted.
        QList<Term> terms;
        for (int row = 0; row < n; ++row) {
            const QString caption = static_cast<QComboBox*>(listGrid->cellWidget(row, TermOperand))->currentText();
            const QString oper = static_cast<QComboBox*>(listGrid->cellWidget(row, TermOper))->currentText().trimmed();
            if (caption.trimmed().isEmpty()) {
                shared::showMessage(strrsNoField);
                return false;
            }
            // An operator joins a row to the next one, so the last row may lack it.
            if (oper.isEmpty() && row + 1 < n) {
                shared::showMessage(strrsNoOper);
                return false;
            }
            // Finds the operand by its exact caption on this page, ignoring case and outer spaces
            // in the page name and skipping rows flagged in DeletePages. If several share the
            // caption, the lowest id wins.
            db::Query f(m_cn, QStringLiteral("select id from PageField where FieldRus = :@FieldRus "
                                             "and lower(btrim(PageName)) = lower(btrim(:@PageName)) "
                                             "and coalesce(DeletePages, 0) = 0 order by id limit 1"));
            f.setParam(QStringLiteral("FieldRus"), caption);
            f.setParam(QStringLiteral("PageName"), m_page);
            f.open();
            if (f.isEmpty()) {
                shared::showMessage(strrsNoRealPage);
                return false;
            }
            Term t;
            t.operand = f.fieldByName(QStringLiteral("id")).toInt();
            // The last term keeps operator 0. For example, rows "A, 50, +" and "B, blank, -"
            // become A with 50 and the id of "+", then B with 100 and 0.
            if (row + 1 < n)
                for (const auto& o : m_opers)
                    if (o.second.trimmed() == oper)
                        t.oper = o.first;
            const int p = listGrid->item(row, TermProcent)->text().trimmed().toInt();
            t.procent = p == 0 ? 100 : p;   // an empty or zero percentage is the whole value
            terms << t;
        }
        // The old terms are replaced as a whole: the delete and all inserts share one transaction,
        // committed after the last insert.
        db::Transaction tx(m_cn);
        db::Query del(m_cn, QStringLiteral("delete from PageField_AutoCalc where id_pagefield = :@id_pagefield"));
        del.setParam(QStringLiteral("id_pagefield"), c.id);
        del.execSQL();
        for (const Term& t : terms) {
            db::Query ins(m_cn, QStringLiteral("insert into PageField_AutoCalc (id_pagefield, id_pagefield1, Oper, Procent) "
                                               "values (:@id_pagefield, :@id_pagefield1, :@oper, :@procent)"));
            ins.setParam(QStringLiteral("id_pagefield"), c.id);
            ins.setParam(QStringLiteral("id_pagefield1"), t.operand);
            ins.setParam(QStringLiteral("oper"), t.oper);
            ins.setParam(QStringLiteral("procent"), t.procent);
            ins.execSQL();
        }
        tx.commit();
        computed = true;
        // Runs after the commit, so the recalculation works from the new terms. The branch without
        // rows does not come here.
        if (recomputePageRows)
            recomputePageRows(m_cn, m_page);
    }
    // The open card's page shown anew: its next opening reads it.
    if (formulaChanged)
        logOnly(lcGuides(), [&] { formulaChanged(m_page, c.field, computed); });
    return true;
}
