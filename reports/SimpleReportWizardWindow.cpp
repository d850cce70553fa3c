/*
 * Builds and drives the simple report wizard: a tree in which tables and fields are ticked for
 * output, and a grid of conditions. Edits go into treeRows and conditionRows first, and showTree()
 * and showConditions() then rebuild the widgets from these lists, so a change made to a widget
 * alone is lost at the next redraw. Choices in drop-down cells reach the lists through calls
 * queued until the editor is done. The handlers that edit the report clear the shared reportSaved
 * flag, which loading and saving set again. The first show triggers load(), and closing stores the
 * window's sizes and column layouts for the next constructor.
 */
#include "reports/SimpleReportWizardWindow.h"

#include "platform/registry/Registry.h"
#include "reports/Log.h"
#include "reports/SimpleReportListWindows.h"
#include "reports/ReportConditionPickers.h"
#include "reports/AdvReportGuideValueDialogs.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

// False as soon as a handler may change the report. Several handlers clear it before their dialog
// opens, so it can be false although the user then cancelled. It is one flag for the whole program
// and not per window, which fits a wizard that openWindow() keeps to one instance.
bool reportSaved = true;
// Set just before the field picker opens: true by the button in a condition's left field, false by
// the "add field" command.
bool leftFieldReplace = false;
namespace simplereport {
// The link texts are stored with the conditions as well as shown, and sqlLink() searches them for
// a word, so changing the wording also touches reports already saved.
const QString linkAnd = QStringLiteral("И (все условия)");
const QString linkOr = QStringLiteral("ИЛИ (одно из условий)");
// rightKindChosen() decides by the position in this list, so the order must not change without it.
const QStringList rightKinds{QStringLiteral("Текст"), QStringLiteral("Поля"), QStringLiteral("Дата"),
                             QStringLiteral("Функция даты"), QStringLiteral("Значение из справочника")};
// The positions match the lists of English names ("", "count", "sum") in setTreeOperation() and
// writeReport().
const QStringList treeOperations{QString(), QStringLiteral("Количество"), QStringLiteral("Сумма")};

// Gives the SQL word for a link text: blank gives an empty string, a text containing "ИЛИ" gives
// "or", and any other text gives "and". The search is case-sensitive.
QString sqlLink(const QString& linksOperation)
{
    const QString t = linksOperation.trimmed();
    if (t.isEmpty())
        return QString();
    return t.contains(QStringLiteral("ИЛИ")) ? QStringLiteral("or") : QStringLiteral("and");
}

// The quotes are part of the result and the numbers are not padded: day 5, month 3, year 2024
// gives '5/3/2024'.
QString dateLiteral(int day, int month, int year)
{
    return QStringLiteral("'%1/%2/%3'").arg(day).arg(month).arg(year);
}
} // namespace simplereport

namespace {

// Grid and tree columns of the wizard.
enum RptGridColumn { rgLeftBracket, rgLeftField, rgOperation, rgRightField, rgRightBracket, rgLink, rgColumns };
// The values are column positions and have to follow the order of the tree's header labels, as
// RptGridColumn follows the grid's.
enum RptTreeColumn { rtCaption, rtShow, rtOperation };

// A drop-down editor whose choice goes to a handler instead of the cell: the
// window applies it to its rows and shows them again.
class RptComboDelegate : public QStyledItemDelegate {
public:
    using Items = std::function<QStringList(const QModelIndex&)>;
    using Chosen = std::function<void(const QModelIndex&, const QString&)>;
    // items supplies the choices for a cell and chosen receives the result. With editable set, the
    // user may also type a text that is not in the list. The parent must outlive the queued call
    // to chosen, so it is the window itself.
    RptComboDelegate(QObject* parent, Items items, Chosen chosen, bool editable)
        : QStyledItemDelegate(parent), m_items(std::move(items)), m_chosen(std::move(chosen)), m_editable(editable)
    {
    }
    // The choices are asked for each time an editor opens, so a list that load() fills after the
    // window was built is still up to date.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("cellCombo"));
        box->setEditable(m_editable);
        box->addItems(m_items(index));
        return box;
    }
    // A cell text that is missing from the list is kept only in an editable box. A fixed box then
    // stays on its first entry, which is usual for the right operand, where the cell holds a value
    // and the list holds kinds of value.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        const QString text = index.data().toString();
        const int i = box->findText(text);
        if (i >= 0)
            box->setCurrentIndex(i);
        else if (m_editable)
            box->setEditText(text);
    }
    // Leaves the model untouched and passes the text to the handler. The persistent index follows
    // its row if the grid changes before the queued call runs, and it becomes invalid if the row
    // is gone, in which case the choice is dropped.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        const QString text = static_cast<QComboBox*>(editor)->currentText();
        // The handler may rebuild the grid: it runs after the editor is gone.
        QMetaObject::invokeMethod(parent(), [chosen = m_chosen, index = QPersistentModelIndex(index), text] {
            if (index.isValid())
                chosen(index, text);
        }, Qt::QueuedConnection);
    }

private:
    Items m_items;
    Chosen m_chosen;
    bool m_editable;
};

QString rptRegistryKey() { return QStringLiteral("frmReport"); }

} // namespace

// The widgets have to exist before the stored sizes and layouts can be applied, so buildWindow()
// comes first. The report itself is not read here but at the first show.
SimpleReportWizardWindow::SimpleReportWizardWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("Мастер простых отчетов"));
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    buildWindow();
    Registry reg(rptRegistryKey());
    // Replaces a missing or non-numeric size by its default in the registry, so that the
    // readInteger() calls below find a number.
    for (const auto& [name, fallback] : {std::pair{QStringLiteral("WidthForm"), 400}, std::pair{QStringLiteral("HeightForm"), 500},
                                         std::pair{QStringLiteral("WidthInspector"), 100}}) {
        bool ok = false;
        reg.readString(name).toInt(&ok);
        if (!ok)
            reg.writeString(name, QString::number(fallback));
    }
    // Never narrower than the toolbar: its last button opens the field tree.
    setMinimumWidth(m_toolBar->sizeHint().width() + layout()->contentsMargins().left() + layout()->contentsMargins().right());
    // Stored sizes below 400 by 300 are raised to that: a stored width of 250 opens as 400.
    resize(qMax(400, reg.readInteger(QStringLiteral("WidthForm"))), qMax(300, reg.readInteger(QStringLiteral("HeightForm"))));
    pnlTree->resize(reg.readInteger(QStringLiteral("WidthInspector")), pnlTree->height());
    // The splitter shares its real width in proportion to these two numbers, so their sum need not
    // match it.
    m_split->setSizes({reg.readInteger(QStringLiteral("WidthInspector")), width()});
    // The column layouts of the tree and the grid.
    structureTree->header()->restoreState(QByteArray::fromBase64(reg.readString(QStringLiteral("TreeLayout")).toLatin1()));
    // The layouts are kept as Base64 because the registry value is text. restoreState() rejects
    // data it does not recognize and leaves the header as it is.
    listGrid->horizontalHeader()->restoreState(QByteArray::fromBase64(reg.readString(QStringLiteral("GridLayout")).toLatin1()));
}

// Creates the widgets and connects them, without reading any data. Both views stay empty until
// load() fills the lists behind them.
void SimpleReportWizardWindow::buildWindow()
{
    auto* lay = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edComment = new QLineEdit(this);
    edComment->setObjectName(QStringLiteral("edComment"));
    head->addWidget(new QLabel(QStringLiteral("Наименование"), this));
    head->addWidget(edName, 1);
    head->addWidget(new QLabel(QStringLiteral("Комментарий"), this));
    head->addWidget(edComment, 1);
    lay->addLayout(head);

    auto* bar = new QToolBar(this);
    m_toolBar = bar;
    // Adds a tool button whose click runs the handler through runCommand(). The handler is
    // captured by value because it is called long after this function has returned. An empty hint
    // gives a temporary caption, which the two tree buttons replace right away.
    auto tool = [&](const char* name, const QString& hint, std::function<void()> handler) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(hint.isEmpty() ? QStringLiteral("<>") : hint);
        b->setToolTip(hint);
        bar->addWidget(b);
        connect(b, &QToolButton::clicked, this, [handler] { runCommand(handler); });
        return b;
    };
    tool("tbAddRow", QStringLiteral("Добавить позицию"), [this] { btnAddRowClick(); });
    tool("tbDeleteRow", QStringLiteral("Удалить"), [this] { btnDeleteRowClick(); });
    tool("tbAddField", QStringLiteral("Условие: добавить поле"), [this] { tbAddFieldClick(); });
    tbHideTree = tool("tbHideTree", QString(), [this] { setTreePanelVisible(false); });
    tbHideTree->setText(QStringLiteral("<<"));
    tbShowTree = tool("tbShowTree", QString(), [this] { setTreePanelVisible(true); });
    tbShowTree->setText(QStringLiteral(">>"));
    lay->addWidget(bar);

    m_split = new QSplitter(this);
    pnlTree = new QWidget(m_split);
    pnlTree->setObjectName(QStringLiteral("pnlTree"));
    auto* treeLay = new QVBoxLayout(pnlTree);
    treeLay->setContentsMargins(0, 0, 0, 0);
    structureTree = new QTreeWidget(pnlTree);
    structureTree->setObjectName(QStringLiteral("dxDBTreeList"));
    structureTree->setHeaderLabels({QStringLiteral("Поля"), QStringLiteral("Показ. в отчете"), QStringLiteral("Операция")});
    structureTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    structureTree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    structureTree->setItemDelegateForColumn(rtOperation, new RptComboDelegate(
        this, [](const QModelIndex&) { return simplereport::treeOperations; },
        [this](const QModelIndex& index, const QString& text) {
            // The row is found through the index stored in the caption column, since a tree
            // position under a parent is not a position in treeRows.
            runCommand([&] {
                setTreeOperation(index.siblingAtColumn(rtCaption).data(Qt::UserRole).toInt(), text);
                showTree();
            });
        },
        false));
    connect(structureTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // showTree() sets texts and check marks, and that emits itemChanged as well; without this
        // test each redraw would be handled as a user's edit.
        if (!m_filling)
            runCommand([&] { treeCellEdited(item, column); });
    });
    treeLay->addWidget(structureTree);

    listGrid = new QTableWidget(0, rgColumns, m_split);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    listGrid->setHorizontalHeaderLabels({QStringLiteral("Лев. скобка"), QStringLiteral("Лев. поле"), QStringLiteral("Операция"),
                                        QStringLiteral("Прав. поле"), QStringLiteral("Прав. скобка"),
                                        QStringLiteral("Связь м/у строками")});
    listGrid->resizeColumnsToContents();   // every caption whole
    listGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    listGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    listGrid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The left field has no drop-down, so the default case serves the link column.
    auto gridItems = [this](const QModelIndex& index) -> QStringList {
        switch (index.column()) {
        case rgLeftBracket: return {QString(), QStringLiteral("(")};
        case rgRightBracket: return {QString(), QStringLiteral(")")};
        case rgOperation: return operatorList;
        case rgRightField: return simplereport::rightKinds;
        default: return {simplereport::linkAnd, QString(), simplereport::linkOr};
        }
    };
    // A choice for the right operand is a kind of value and not the value itself, so it goes to
    // rightKindChosen(), which may open a dialog. The other columns take the text as it is.
    auto gridChosen = [this](const QModelIndex& index, const QString& text) {
        runCommand([&] {
            if (index.column() == rgRightField)
                rightKindChosen(index.row(), text);
            else
                setConditionText(index.row(), index.column(), text);
        });
    };
    // Only the operator can be typed freely; saveReportInBase() refuses one that is not in the
    // list when the row has a left field.
    for (int col : {rgLeftBracket, rgOperation, rgRightField, rgRightBracket, rgLink})
        listGrid->setItemDelegateForColumn(col, new RptComboDelegate(this, gridItems, gridChosen, col == rgOperation));
    connect(listGrid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { runCommand([&] { listGridDoubleClicked(row, column); }); });
    m_split->addWidget(pnlTree);
    m_split->addWidget(listGrid);
    lay->addWidget(m_split, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto button = [&](const char* name, const QString& text, std::function<void()> handler) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [handler] { runCommand(handler); });
    };
    button("btnRun", QStringLiteral("Выполнить"), [this] { btnRunClick(); });
    button("btnSave", QStringLiteral("Сохранить"), [this] { btnSaveClick(); });
    button("btnCancel", QStringLiteral("Отмена"), [this] { close(); });
    lay->addLayout(buttons);
}

// Loads the report at the first show only. Spontaneous events come from the window system, for
// example when a minimized window is restored, and must not reload over the user's edits.
void SimpleReportWizardWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_loaded || e->spontaneous())
        return;
    m_loaded = true;
    // Before load(), because hiding the panel clears reportSaved and load() sets it again at its
    // end.
    setTreePanelVisible(false);
    runCommand([this] { load(); });
}

// Stores what the constructor reads back, under the same key and value names; a name changed in
// one place has to change in the other.
void SimpleReportWizardWindow::closeEvent(QCloseEvent* e)
{
    Registry reg(rptRegistryKey());
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    reg.writeString(QStringLiteral("WidthInspector"), QString::number(pnlTree->width()));
    reg.writeString(QStringLiteral("TreeLayout"), QString::fromLatin1(structureTree->header()->saveState().toBase64()));
    reg.writeString(QStringLiteral("GridLayout"), QString::fromLatin1(listGrid->horizontalHeader()->saveState().toBase64()));
    // The list behind reads its rows again for the user's convenience; a failed
    // read leaves it as it was, and its own refresh reads them again.
    logOnly(lcReports(), [this] { SimpleReportListWindow::wizardClosed(openReportId); });
    // Accepting lets the close go on, and with WA_DeleteOnClose Qt then deletes the window, so no
    // pointer to it may be used afterwards.
    e->accept();
}

// Shows or hides the field tree and keeps just one of the two arrow buttons visible: "<<" while
// the panel is open, ">>" while it is hidden.
void SimpleReportWizardWindow::setTreePanelVisible(bool visible)
{
    reportSaved = false;
    pnlTree->setVisible(visible);
    // A tool bar shows or hides its widgets through their actions.
    for (QAction* a : m_toolBar->actions()) {
        if (m_toolBar->widgetForAction(a) == tbHideTree)
            a->setVisible(visible);
        else if (m_toolBar->widgetForAction(a) == tbShowTree)
            a->setVisible(!visible);
    }
}

// ---- The field tree.

void SimpleReportWizardWindow::showTree()
{
    // Stays set for the whole rebuild, so that the itemChanged signals of the new items are
    // ignored.
    m_filling = true;
    structureTree->clear();
    QTreeWidgetItem* table = nullptr;
    for (int i = 0; i < treeRows.size(); ++i) {
        const ReportFieldTreeRow& r = treeRows[i];
        // A field goes under the latest table row; one that comes before any table becomes a
        // top-level item.
        QTreeWidgetItem* item = r.isTable() || !table ? new QTreeWidgetItem(structureTree) : new QTreeWidgetItem(table);
        if (r.isTable())
            table = item;
        item->setText(rtCaption, r.fieldRus);
        item->setData(rtCaption, Qt::UserRole, i);
        // Only fields are editable, so a table row gets no drop-down for an operation.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | (r.isTable() ? Qt::NoItemFlags : Qt::ItemIsEditable));
        item->setCheckState(rtShow, r.visible == 1 ? Qt::Checked : Qt::Unchecked);
        item->setText(rtOperation, r.operRus);
    }
    structureTree->expandAll();
    m_filling = false;
}

// Takes over a changed check box. Text changes in other columns are ignored here, and the
// operation column reaches treeRows through its delegate instead.
void SimpleReportWizardWindow::treeCellEdited(QTreeWidgetItem* item, int column)
{
    if (column != rtShow)
        return;
    const int row = item->data(rtCaption, Qt::UserRole).toInt();
    const bool on = item->checkState(rtShow) == Qt::Checked;
    // Skips a change that the row already has, so that it neither marks the report as changed nor
    // rebuilds the tree.
    if (row < 0 || row >= treeRows.size() || (treeRows[row].visible == 1) == on)
        return;
    setTick(row, on);
    // The tree is rebuilt after the check box has finished its own change.
    QMetaObject::invokeMethod(this, [this] { showTree(); }, Qt::QueuedConnection);
}

// Ticks or unticks a row; a table passes its state on to its fields. Besides Contacts, only one
// table can have ticked fields. With fields of Orders ticked, ticking Name in Clients clears the
// Orders fields and the ticks of all tables but Contacts, while other ticked Clients fields stay.
// Only treeRows changes, so the caller has to redraw.
void SimpleReportWizardWindow::setTick(int treeRow, bool on)
{
    if (treeRow < 0 || treeRow >= treeRows.size())
        return;
    reportSaved = false;
    const ReportFieldTreeRow row = treeRows[treeRow];
    auto isContacts = [](const QString& t) { return t.compare(QLatin1String("Contacts"), Qt::CaseInsensitive) == 0; };
    if (on && !isContacts(row.pageNameEng)) {
        for (ReportFieldTreeRow& r : treeRows) {
            if (isContacts(r.pageNameEng))
                continue;
            if (r.isTable() || r.pageNameEng.compare(row.pageNameEng, Qt::CaseInsensitive) != 0)
                r.visible = 0;
        }
    }
    const int value = on ? 1 : 0;
    // Has to follow the loop above, which also clears the table row that is just being ticked.
    treeRows[treeRow].visible = value;
    if (row.isTable())
        for (ReportFieldTreeRow& r : treeRows)
            if (!r.isTable() && r.parentId == row.id)
                r.visible = value;
}

// Sets a field's operation in both languages from one index, so the two cannot disagree: "Сумма"
// gives index 2 and "sum". An unknown text falls back to index 0, no operation. Table rows are
// ignored, and the caller redraws the tree.
void SimpleReportWizardWindow::setTreeOperation(int treeRow, const QString& operRus)
{
    if (treeRow < 0 || treeRow >= treeRows.size() || treeRows[treeRow].isTable())
        return;
    reportSaved = false;
    const int i = qMax(0, simplereport::treeOperations.indexOf(operRus));
    static const QStringList eng{QString(), QStringLiteral("count"), QStringLiteral("sum")};
    treeRows[treeRow].operRus = simplereport::treeOperations[i];
    treeRows[treeRow].operEng = eng[i];
}

// ---- The condition rows.

void SimpleReportWizardWindow::showConditions()
{
    // Remembered because the row count may shrink below it during the rebuild.
    const int current = listGrid->currentRow();
    m_filling = true;
    listGrid->setRowCount(conditionRows.size());
    for (int r = 0; r < conditionRows.size(); ++r) {
        const ReportConditionRow& c = conditionRows[r];
        // The order has to match RptGridColumn, since the column number is the index.
        const QString texts[rgColumns] = {c.leftBracked, c.leftOperation, c.operation, c.rightOperation, c.rightBracked,
                                          c.linksOperation};
        for (int col = 0; col < rgColumns; ++col) {
            auto* item = new QTableWidgetItem(texts[col]);
            // Keeps the standard text editor out of this cell: the field is chosen through the
            // button or a double click.
            if (col == rgLeftField)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            listGrid->setItem(r, col, item);
        }
        // The left field's cell button.
        auto* cell = new QWidget(listGrid);
        auto* cellLay = new QHBoxLayout(cell);
        cellLay->setContentsMargins(2, 0, 0, 0);
        cellLay->addWidget(new QLabel(c.leftOperation, cell), 1);
        auto* b = new QToolButton(cell);
        b->setObjectName(QStringLiteral("btnLeftField"));
        b->setText(QStringLiteral("…"));
        cellLay->addWidget(b);
        // The handler keeps the row number and not an index that moves with the row. This holds
        // because every redraw creates new buttons with new numbers, so conditionRows must not
        // change its order or length without a redraw.
        connect(b, &QToolButton::clicked, this, [this, r] { runCommand([&] { leftFieldButtonClick(r); }); });
        listGrid->setCellWidget(r, rgLeftField, cell);
    }
    // Keeps the selection near where it was. After the last of three rows is deleted, current is 2
    // and is limited to 1; with no current row, -1 becomes 0.
    if (!conditionRows.isEmpty())
        listGrid->setCurrentCell(qBound(0, current, int(conditionRows.size()) - 1), qMax(0, listGrid->currentColumn()));
    m_filling = false;
}

// Returns -1 only when there are no conditions. With rows but no selection it returns 0, so a
// command such as delete then acts on the first row.
int SimpleReportWizardWindow::currentCondition() const
{
    if (conditionRows.isEmpty())
        return -1;
    return qBound(0, listGrid->currentRow(), int(conditionRows.size()) - 1);
}

void SimpleReportWizardWindow::setCurrentCondition(int row)
{
    if (row >= 0 && row < conditionRows.size())
        listGrid->setCurrentCell(row, qMax(0, listGrid->currentColumn()));
}

// Adds the row at the end and makes it current. It does not clear reportSaved, as btnAddRowClick()
// does that before calling; setCondition() leaves the flag alone in the same way.
void SimpleReportWizardWindow::appendCondition(const ReportConditionRow& c)
{
    conditionRows << c;
    showConditions();
    setCurrentCondition(conditionRows.size() - 1);
}

void SimpleReportWizardWindow::setCondition(int row, const ReportConditionRow& c)
{
    if (row < 0 || row >= conditionRows.size())
        return;
    conditionRows[row] = c;
    showConditions();
    setCurrentCondition(row);
}

// Stores a text in one of the columns that hold plain text. The left field and the right operand
// are not accepted here, because each belongs to further members of the row, such as the table
// name or the SQL label, that must change with it.
void SimpleReportWizardWindow::setConditionText(int row, int column, const QString& text)
{
    if (row < 0 || row >= conditionRows.size())
        return;
    reportSaved = false;
    ReportConditionRow& c = conditionRows[row];
    switch (column) {
    case rgLeftBracket: c.leftBracked = text; break;
    case rgOperation: c.operation = text; break;
    case rgRightBracket: c.rightBracked = text; break;
    case rgLink: c.linksOperation = text; break;
    default: return;
    }
    showConditions();
}

void SimpleReportWizardWindow::btnAddRowClick()
{
    reportSaved = false;
    ReportConditionRow c;
    c.linksOperation = simplereport::linkAnd;
    appendCondition(c);
}

// The last remaining row can be deleted too; the list is then empty until a row is added or the
// report is loaded again.
void SimpleReportWizardWindow::btnDeleteRowClick()
{
    reportSaved = false;
    const int row = currentCondition();
    if (row < 0)
        return;
    conditionRows.removeAt(row);
    showConditions();
}

void SimpleReportWizardWindow::tbAddFieldClick()
{
    reportSaved = false;
    leftFieldReplace = false;
    ConditionFieldPickerDialog::run(this);
}

// Makes the button's row current, as a click on a cell widget need not select it, and then goes
// the same way as a double click on the cell.
void SimpleReportWizardWindow::leftFieldButtonClick(int row)
{
    reportSaved = false;
    leftFieldReplace = true;
    setCurrentCondition(row);
    listGridDoubleClicked(row, rgLeftField);
}

void SimpleReportWizardWindow::listGridDoubleClicked(int row, int column)
{
    if (column != rgLeftField)
        return;
    reportSaved = false;
    // The picker is handed only the window and no row number, so the clicked row has to be the
    // current one before it opens.
    setCurrentCondition(row);
    ConditionFieldPickerDialog::run(this);
}

// Handles a chosen kind of right operand by its position in rightKinds. Fixed text and the date
// function are set here, while the other kinds open their own dialog. An unknown kind gives -1 and
// only redraws the grid.
void SimpleReportWizardWindow::rightKindChosen(int row, const QString& kind)
{
    if (row < 0 || row >= conditionRows.size())
        return;
    reportSaved = false;
    setCurrentCondition(row);
    const int k = simplereport::rightKinds.indexOf(kind);
    if (k == 0) {
        // Takes one quote off each end so that the user edits the bare text: 'abc' is offered as
        // abc and gets its quotes back when it is stored. Cancelling leaves the row as it was.
        QString text = conditionRows[row].rightOperation.trimmed();
        if (text.startsWith(QLatin1Char('\'')))
            text.remove(0, 1);
        if (text.endsWith(QLatin1Char('\'')))
            text.chop(1);
        if (showInputQuery(QStringLiteral("Значение поля"), QStringLiteral("Введите значение"), text)) {
            ReportConditionRow c = conditionRows[row];
            c.rightOperation = QLatin1Char('\'') + text + QLatin1Char('\'');
            c.sqlLabel = QStringLiteral("TEXT");
            c.rightGuide = 0;
            setCondition(row, c);
        }
    } else if (k == 1) {
        ValueFieldPickerDialog::run(this);
    } else if (k == 2) {
        ReportCalendarDialog::run(this);
    } else if (k == 3) {
        // The two texts differ on purpose: rightOperation is what the grid shows, and sqlLabel
        // holds the SQL expression. rightGuide goes to 0 because the value no longer comes from a
        // guide.
        ReportConditionRow c = conditionRows[row];
        c.rightOperation = QStringLiteral("{ДатаВремя}");
        c.sqlLabel = QStringLiteral("GETDATE()");
        c.rightGuide = 0;
        setCondition(row, c);
    } else if (k == 4) {
        ConditionGuideListDialog::pickForCondition(nullptr, -1);
    }
    // Whatever was chosen, the cell shows the row's right operand again.
    showConditions();
}
