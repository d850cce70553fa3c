/*
 * Builds and runs the modal report wizard: a stack of pages over a set of in-memory row lists,
 * with grids as the editing surface. load() resets the state, reads the pick lists and the
 * report's rows from the database, then has the show methods copy the lists into the grids. Edits
 * travel back through readGrids(), which has to run before the lists are saved or a grid is
 * refilled from them. While showTables() and showCycleRows() write cells, m_filling is raised so
 * that the itemChanged handlers do not take them for user edits. Closing stores the window layout
 * and, when a save is pending, offers to save first.
 */
#include "reports/AdvReportWizardDialog.h"
#include "reports/AdvReportFreeSqlPage.h"

#include "reports/ReportWindowLayout.h"

#include "guides/DateEntryDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

// Empty until some window assigns it. Calling an empty std::function throws, so test it before the
// call.
std::function<void(int)> AdvReportWizardDialog::refreshReportList;

namespace {

// A pick list for a grid column; free typing only where allowed.
class ArwPickDelegate : public QStyledItemDelegate {
public:
    // Takes a function rather than a list, because buildPages() creates the delegates before
    // load() has filled the pick lists and the column names.
    ArwPickDelegate(std::function<QStringList()> items, bool editable, QObject* parent)
        : QStyledItemDelegate(parent), m_items(std::move(items)), m_editable(editable)
    {
    }
    // Asks for the entries anew each time an editor opens, so a column name added since the last
    // edit is already on offer.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->addItems(m_items());
        box->setEditable(m_editable);
        return box;
    }
    // In a box without free typing, setCurrentText() only selects an existing entry. A cell text
    // that is not in the list leaves the first entry selected.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The cast holds because createEditor() makes nothing but combo boxes; change both
        // together.
        static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
    }
    // Writing to the model raises itemChanged on the table. The logic grid relies on that signal
    // to learn that an entry was picked in its third column.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    std::function<QStringList()> m_items;
    bool m_editable;
};

// Makes a grid with headers and no rows; the show methods set the row count later. The parent owns
// the result.
QTableWidget* arwGrid(const char* name, const QStringList& headers, QWidget* parent)
{
    auto* g = new QTableWidget(0, headers.size(), parent);
    // The name is also part of the key under which the column widths are stored, so renaming a
    // grid in layoutGrids() loses its saved layout.
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalHeaderLabels(headers);
    // Every column is at least as wide as its title.
    QHeaderView* h = g->horizontalHeader();
    // With a default width of 100, a title needing 160 gets a 160 wide column, while one needing
    // 70 stays at 100.
    for (int i = 0; i < headers.size(); ++i)
        h->resizeSection(i, qMax(h->defaultSectionSize(), h->sectionSizeHint(i)));
    h->setStretchLastSection(true);
    g->verticalHeader()->hide();
    return g;
}

// The item has no owner until setItem() hands it to a table, which then deletes it when it is
// replaced or the table goes.
QTableWidgetItem* arwItem(const QString& text, bool editable = true)
{
    auto* it = new QTableWidgetItem(text);
    if (!editable)
        it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    return it;
}

// The flags leave out ItemIsEditable, so the cell can be ticked but not typed into. The check
// state must be set even for "off", since an item without one shows no box.
QTableWidgetItem* arwCheck(bool on)
{
    auto* it = new QTableWidgetItem;
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return it;
}

// A cell that was never given an item reads as an empty string, so callers need no null test of
// their own.
QString arwCell(const QTableWidget* g, int row, int col)
{
    const QTableWidgetItem* it = g->item(row, col);
    return it ? it->text() : QString();
}

// Returns a strip with the add and delete buttons for one grid page. The box is the context of
// both connections, so the callbacks are dropped together with it.
QWidget* arwButtons(QWidget* parent, const char* prefix, std::function<void()> add, std::function<void()> del)
{
    auto* box = new QWidget(parent);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    auto* a = new QPushButton(QStringLiteral("Добавить"), box);
    // The prefix completes the object name: "Cicle2" gives btnAddCicle2 and btnDelCicle2.
    a->setObjectName(QStringLiteral("btnAdd") + QString::fromLatin1(prefix));
    auto* d = new QPushButton(QStringLiteral("Удалить"), box);
    d->setObjectName(QStringLiteral("btnDel") + QString::fromLatin1(prefix));
    QObject::connect(a, &QPushButton::clicked, box, std::move(add));
    QObject::connect(d, &QPushButton::clicked, box, std::move(del));
    l->addWidget(a);
    l->addWidget(d);
    l->addStretch();
    return box;
}

} // namespace

// The pages come first, because restoring the layout needs the grids to exist, and the dialog's
// own object name must be set by then as it starts every layout key.
AdvReportWizardDialog::AdvReportWizardDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAdvReport"));
    setWindowTitle(QStringLiteral("Мастер отчетов"));
    setMinimumSize(600, 300);
    buildPages();
    advreport::restoreFormSize(this, objectName());
    for (QTableWidget* g : layoutGrids())
        advreport::restoreGridLayout(g->horizontalHeader(), objectName() + g->objectName());
}

// The constructor restores and closeEvent() saves through this one list, which keeps the two in
// step. A grid added here needs a unique object name, or two grids would share a key.
QList<QTableWidget*> AdvReportWizardDialog::layoutGrids() const
{
    return {gridName, gridBegin, listGrid, gridFields, groupingStepsGrid, logicStepsGrid};
}

// Decided at each call, so dbConnection has to be set before load() runs its first query. The
// wizard does not own the connection.
db::Connection& AdvReportWizardDialog::conn() const
{
    return dbConnection ? *dbConnection : mainWindow()->connection();
}

// Gives the braced form in upper case, 38 characters long. Row keys are compared as plain strings,
// so letter case matters.
QString AdvReportWizardDialog::newGuid() const
{
    return QUuid::createUuid().toString().toUpper();
}

// Creates all widgets once; load() fills them later. The order of the page() calls fixes the page
// numbers used by showPage(): StartPage is 1, ChooseCheck is 5 and Ciclepage4 is 9. Inserting a
// page in between shifts every number after it.
void AdvReportWizardDialog::buildPages()
{
    auto* root = new QVBoxLayout(this);
    pnlTop = new QLabel(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    root->addWidget(pnlTop);
    auto* split = new QSplitter(Qt::Vertical, this);
    root->addWidget(split, 1);
    notebook = new QStackedWidget(split);
    notebook->setObjectName(QStringLiteral("Notebook"));

    // Adds an empty page and returns its layout. Widgets below are created with the notebook as
    // parent, and adding them to this layout moves them onto the page itself.
    auto page = [this](const char* name) {
        auto* w = new QWidget(notebook);
        w->setObjectName(QString::fromLatin1(name));
        notebook->addWidget(w);
        return new QVBoxLayout(w);
    };
    auto memo = [](const QString& text, QWidget* parent) {
        auto* m = new QPlainTextEdit(text, parent);
        m->setReadOnly(true);
        return m;
    };
    QVBoxLayout* l = page("StartPage");
    l->addWidget(memo(QStringLiteral("\nМастер сложных отчетов предназначен для:\n"
                                     "1. Построения многошаговых отчетов по вашим данным.\n"
                                     "2. Получения данных, которые требуют проверки на каждом шаге вычисления."),
                      notebook));
    l->addWidget(new QLabel(QStringLiteral("Наименование отчета"), notebook));
    edName = new QLineEdit(notebook);
    edName->setObjectName(QStringLiteral("edName"));
    l->addWidget(edName);
    l->addWidget(new QLabel(QStringLiteral("Комментарий"), notebook));
    edComment = new QLineEdit(notebook);
    edComment->setObjectName(QStringLiteral("edComment"));
    l->addWidget(edComment);

    l = page("BeginTablePage");
    gridBegin = arwGrid("GridBegin", {QStringLiteral("Таблицы для отчета при использовании мастера"), QStringLiteral("Выбрать")}, notebook);
    // The table names take the width; the tick column keeps to its caption.
    gridBegin->horizontalHeader()->setStretchLastSection(false);
    gridBegin->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    gridBegin->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    l->addWidget(gridBegin);
    rbMaster = new QRadioButton(QStringLiteral("Использовать мастер"), notebook);
    rbMaster->setObjectName(QStringLiteral("rbMaster"));
    // Radio buttons exclude one another among siblings only. Once both are added to this page's
    // layout they form a group apart from the three on ChooseCheck.
    rbMaster->setChecked(true);
    rbSQLValue = new QRadioButton(QStringLiteral("Использовать язык запросов (SQL)"), notebook);
    rbSQLValue->setObjectName(QStringLiteral("rbSQLValue"));
    l->addWidget(rbMaster);
    l->addWidget(rbSQLValue);
    // Only ticks made by the user get through: m_filling screens out showTables(), and the column
    // test ignores the name cells. The grid row equals the index in tableRows.
    connect(gridBegin, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (!m_filling && it->column() == 1)
            setTableChosen(it->row(), it->checkState() == Qt::Checked);
    });
    // Choosing SQL moves on to the next step at once. The clicked signal comes from the user only,
    // so load() can check this button with setChecked() without turning the page.
    connect(rbSQLValue, &QRadioButton::clicked, this, [this] { bbNextClick(); });

    l = page("FieldNamePage");
    tbRefresh = new QToolButton(notebook);
    tbRefresh->setObjectName(QStringLiteral("tbRefresh"));
    tbRefresh->setText(QStringLiteral("Обновить поля"));
    tbRefresh->setToolTip(QStringLiteral("Обновить поля"));
    connect(tbRefresh, &QToolButton::clicked, this, &AdvReportWizardDialog::tbRefreshClick);
    l->addWidget(tbRefresh);
    gridName = arwGrid("GridName", {QStringLiteral("Таблица"), QStringLiteral("Поле"), QStringLiteral("Показывать")}, notebook);
    l->addWidget(gridName);

    l = page("FieldNameRus");
    listGrid = arwGrid("dxDBGrid", {QStringLiteral("Таблица"), QStringLiteral("Поле"), QStringLiteral("Наим. в отчете")}, notebook);
    l->addWidget(listGrid);

    l = page("ChooseCheck");
    l->addWidget(memo(QStringLiteral(
        "На этом повторяющемся шаге выбранные строки отбираются по условиям шага. Выберите одну из трех групп "
        "переключателем и нажмите \"Далее\".\n"
        "Логические операции сравнивают столбцы между собой, с введенными значениями или значениями справочников.\n"
        "Сложение и вычитание столбцов помещает результат в дополнительный столбец, который можно использовать "
        "на следующих шагах как любой другой.\n"
        "Группировка образует группы с их суммами, средними, минимумами и максимумами; столбцы, не выбранные в "
        "группировке, в дальнейшей работе не участвуют.\n"
        "Внимание: если, создав условия, вернуться назад, они будут удалены как ненужные."), notebook));
    rbLogic = new QRadioButton(QStringLiteral("Логические операции"), notebook);
    rbLogic->setObjectName(QStringLiteral("rbLogic"));
    rbLogic->setChecked(true);
    rbChecked = new QRadioButton(QStringLiteral("Сложение и вычитание столбцов"), notebook);
    rbChecked->setObjectName(QStringLiteral("rbChecked"));
    rbGroup = new QRadioButton(QStringLiteral("Группировка "), notebook);
    rbGroup->setObjectName(QStringLiteral("rbGroup"));
    for (QRadioButton* rb : {rbLogic, rbChecked, rbGroup})
        l->addWidget(rb);

    // Captures the dialog, not the list, so each editor sees the column names as they stand when
    // it opens.
    auto columns = [this] { return columnNames; };
    l = page("CiclePage");
    gridFields = arwGrid("GridFields", {QStringLiteral("Поле 1"), QStringLiteral("Операция"), QStringLiteral("Поле 2"),
                                        QStringLiteral("Итоговое поле")}, notebook);
    gridFields->setItemDelegateForColumn(0, new ArwPickDelegate(columns, false, gridFields));
    gridFields->setItemDelegateForColumn(1, new ArwPickDelegate([] { return QStringList{"+", "-"}; }, false, gridFields));
    gridFields->setItemDelegateForColumn(2, new ArwPickDelegate(columns, false, gridFields));
    l->addWidget(gridFields);
    // currentRow() is -1 when no cell is current, and that value is passed on as it is.
    l->addWidget(arwButtons(notebook, "Cicle", [this] { addCycleRow(); }, [this] { deleteCycleRow(gridFields->currentRow()); }));

    l = page("Ciclepage2");
    groupingStepsGrid = arwGrid("dxDBGridCicle2", {QStringLiteral("Поле"), QStringLiteral("Группировки"),
                                                QStringLiteral("Новое наименование")}, notebook);
    groupingStepsGrid->setItemDelegateForColumn(0, new ArwPickDelegate(columns, false, groupingStepsGrid));
    groupingStepsGrid->setItemDelegateForColumn(1, new ArwPickDelegate([this] { return m_groupNames; }, false, groupingStepsGrid));
    l->addWidget(groupingStepsGrid);
    l->addWidget(arwButtons(notebook, "Cicle2", [this] { addCycleRow(); }, [this] { deleteCycleRow(groupingStepsGrid->currentRow()); }));

    l = page("Ciclepage3");
    logicStepsGrid = arwGrid("dxDBGridCicle3", {QStringLiteral("Поле"), QStringLiteral("Операция"),
                                                QStringLiteral("Поле или значение"), QStringLiteral("Связь")}, notebook);
    logicStepsGrid->setItemDelegateForColumn(0, new ArwPickDelegate(columns, false, logicStepsGrid));
    // The one pick list in these grids that also accepts typed text.
    logicStepsGrid->setItemDelegateForColumn(1, new ArwPickDelegate([this] { return ifingNames; }, true, logicStepsGrid));
    // The order matters: the three fixed choices take positions 0 to 2 and the columns follow from
    // 3, which is the numbering valueEntry() expects.
    logicStepsGrid->setItemDelegateForColumn(2, new ArwPickDelegate([this] { return m_valueChoices + columnNames; }, false, logicStepsGrid));
    logicStepsGrid->setItemDelegateForColumn(3, new ArwPickDelegate([this] { return m_linkNames; }, false, logicStepsGrid));
    // Watches the value column of the logic grid. A text found in neither list gives -1 and is
    // left alone.
    connect(logicStepsGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (m_filling || it->column() != 2)
            return;
        // Must search the same joined list the delegate offers. The date choice gives 2 and the
        // second column name gives 4; a column named like a fixed choice is found as that choice.
        const int choice = (m_valueChoices + columnNames).indexOf(it->text());
        // Queued, so valueEntry() runs after the delegate's write has returned and not inside the
        // signal. The row is copied because the item may be gone by then, and the call is dropped
        // if the dialog is destroyed first.
        if (choice >= 0)   // the entry chosen from the pick list
            QMetaObject::invokeMethod(this, [this, row = it->row(), choice] { valueEntry(row, choice); }, Qt::QueuedConnection);
    });
    l->addWidget(logicStepsGrid);
    l->addWidget(arwButtons(notebook, "Cicle3", [this] { addCycleRow(); }, [this] { deleteCycleRow(logicStepsGrid->currentRow()); }));

    l = page("Ciclepage4");
    memoSQL = new QPlainTextEdit(notebook);
    memoSQL->setObjectName(QStringLiteral("memoSQL"));
    l->addWidget(memoSQL, 2);
    gridParams = arwGrid("GridParams", {QStringLiteral("Параметр"), QStringLiteral("Наименование"), QStringLiteral("Тип"),
                                        QStringLiteral("Справочник")}, notebook);
    gridParams->setItemDelegateForColumn(2, new ArwPickDelegate([this] { return m_paramTypes; }, false, gridParams));
    l->addWidget(gridParams, 1);
    l->addWidget(arwButtons(notebook, "Par", [this] {
        // Typed text lives only in the grid until it is read back; without this the refill below
        // would overwrite it with the old list.
        readGrids();
        // value(0) yields an empty type when the type list is empty, where plain indexing would be
        // out of range.
        params << ParamRow{QString(), QString(), m_paramTypes.value(0), QString()};
        showCycleRows();
    }, [this] {
        readGrids();
        // Deletes by position, as parameters have no guid. With no current row nothing is removed.
        if (gridParams->currentRow() >= 0 && gridParams->currentRow() < params.size())
            params.removeAt(gridParams->currentRow());
        showCycleRows();
    }));

    pnlS = new QWidget(split);
    pnlS->setObjectName(QStringLiteral("pnlS"));
    pnlS->setMinimumHeight(50);
    auto* sl = new QVBoxLayout(pnlS);
    auto* sbClose = new QToolButton(pnlS);
    sbClose->setObjectName(QStringLiteral("sbClose"));
    sbClose->setText(QStringLiteral("x"));
    connect(sbClose, &QToolButton::clicked, this, &AdvReportWizardDialog::sbCloseClick);
    sl->addWidget(sbClose, 0, Qt::AlignRight);
    resultGrid = new QTableView(pnlS);
    resultGrid->setObjectName(QStringLiteral("DBGridResultat"));
    resultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(resultGrid, &QTableView::doubleClicked, this, [this] { resultGridDoubleClicked(); });
    sl->addWidget(resultGrid);
    pnlS->hide();

    auto* buttons = new QHBoxLayout;
    root->addLayout(buttons);
    // Takes the member pointer by reference, so that creating the button also fills the field. The
    // captions arrive as narrow UTF-8 strings, hence fromUtf8(); Latin-1 would garble the
    // Cyrillic.
    auto button = [&](QPushButton*& b, const char* name, const char* text, void (AdvReportWizardDialog::*slot)()) {
        b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(bbPrior, "bbPrior", "Назад", &AdvReportWizardDialog::bbPriorClick);
    button(bbNext, "bbNext", "Далее", &AdvReportWizardDialog::bbNextClick);
    button(bbShow, "bbShow", "Просмотр", &AdvReportWizardDialog::bbShowClick);
    button(bbSaveAs, "bbSaveAs", "Сохр. как", &AdvReportWizardDialog::bbSaveAsClick);
    button(bbSave, "bbSave", "Готово", &AdvReportWizardDialog::bbSaveClick);
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    // Goes through close() so that closeEvent() runs, with its layout saving and its question
    // about a pending save.
    connect(bbClose, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(bbClose);
    for (QPushButton* b : {bbPrior, bbShow, bbSaveAs, bbSave})
        b->hide();
    // Comes last, when every page, grid and button it may look for exists.
    advreport::attachFreeSqlPage(this);
}

// Reads the lists behind the grid delegates. Names and codes are kept in parallel lists, so
// m_links[i] belongs to m_linkNames[i], and likewise for the group and ifing pairs; both halves
// must be appended in the same loop pass. Everything is cleared first because load() can run again
// on the same dialog.
void AdvReportWizardDialog::fillPickLists()
{
    // Positions 0, 1 and 2 are the choice numbers of valueEntry(); reordering these words changes
    // what a pick means.
    m_valueChoices = {QStringLiteral("Текст"), QStringLiteral("Справочник"), QStringLiteral("Дата")};
    m_linkNames.clear();
    m_links.clear();
    m_groupNames.clear();
    m_groupOps.clear();
    m_paramTypes.clear();
    ifingCodes.clear();
    ifingNames.clear();
    db::Query q(conn(), QStringLiteral("select links, linksname from ADV_GUIDE_LINKS order by id"));
    for (q.open(); !q.eof(); q.next()) {
        m_links << q.fieldByName(QStringLiteral("links")).toString();
        m_linkNames << q.fieldByName(QStringLiteral("linksname")).toString();
    }
    q.setSQL(QStringLiteral("select GroupOp, GroupOpName from ADV_GUIDE_GROUP order by id"));
    for (q.open(); !q.eof(); q.next()) {
        m_groupNames << q.fieldByName(QStringLiteral("GroupOpName")).toString().trimmed();
        m_groupOps << q.fieldByName(QStringLiteral("GroupOp")).toString().trimmed();
    }
    q.setSQL(QStringLiteral("select Field_Type_Name from FIELD_TYPE where id in (1, 2, 3, 4, 11) order by id"));
    for (q.open(); !q.eof(); q.next())
        m_paramTypes << q.fieldByName(QStringLiteral("Field_Type_Name")).toString().trimmed();
    // Sorted by name rather than id, as this is the order the user sees; the codes follow the same
    // order.
    q.setSQL(QStringLiteral("select IFING, IFINGNAME from ADV_GUIDE_IFING order by IFINGNAME"));
    for (q.open(); !q.eof(); q.next()) {
        ifingNames << q.fieldByName(QStringLiteral("IFINGNAME")).toString().trimmed();
        ifingCodes << q.fieldByName(QStringLiteral("IFING")).toString().trimmed();
    }
}

// Brings the dialog to the first page with a fresh definition. editMode, openReportId and
// dbConnection must be set beforehand, since the queries depend on them. All lists are replaced
// before any grid is drawn.
void AdvReportWizardDialog::load()
{
    saveMode = 0;
    pendingSave = false;
    cycleNo = 0;
    columnNames.clear();
    fillPickLists();
    wizardPage = 1;
    stepNo = 1;
    // Runs one query for the report being edited, or for id 0 when the report is new. The caller
    // holds the query, so each loop frees its own when it ends.
    auto open = [this](const QString& sql) {
        auto q = std::make_unique<db::Query>(conn(), sql);
        q->setParam(QStringLiteral("r"), editMode ? openReportId : 0);
        q->setParam(QStringLiteral("u"), currentUserId);
        q->open();
        return q;
    };
    tableRows.clear();
    for (auto q = open(QStringLiteral("select * from SelectTableName(:@r, :@u) order by id_key")); !q->eof(); q->next())
        tableRows << TableRow{q->fieldByName(QStringLiteral("id")).toInt(), q->fieldByName(QStringLiteral("Name")).toString(),
                           q->fieldByName(QStringLiteral("NameRus")).toString(), q->flag(QStringLiteral("Type"))};
    fieldRows.clear();
    for (auto q = open(QStringLiteral("select * from SELECT_UNREALTABLE(:@r)")); !q->eof(); q->next())
        fieldRows << FieldRow{q->fieldByName(QStringLiteral("RealTable")).toString(), q->fieldByName(QStringLiteral("TableName")).toString(),
                           q->fieldByName(QStringLiteral("RealField")).toString(), q->fieldByName(QStringLiteral("Field")).toString(),
                           q->flag(QStringLiteral("Type")), q->flag(QStringLiteral("Guide"))};
    aliasRows.clear();
    for (auto q = open(QStringLiteral("select * from AdvSelectFieldCheck(:@r)")); !q->eof(); q->next())
        aliasRows << AliasRow{q->fieldByName(QStringLiteral("PageName")).toString(), q->fieldByName(QStringLiteral("PageNameRus")).toString(),
                            q->fieldByName(QStringLiteral("FieldName")).toString(), q->fieldByName(QStringLiteral("FieldNameRus")).toString(),
                            q->fieldByName(QStringLiteral("AliasName")).toString(), q->flag(QStringLiteral("Guide")),
                            q->fieldByName(QStringLiteral("PageFieldName")).toString()};
    sumRows.clear();
    for (auto q = open(QStringLiteral("select * from AdvSelectFieldSumma(:@r)")); !q->eof(); q->next())
        sumRows << SumRow{q->fieldByName(QStringLiteral("newguid")).toString(), q->fieldByName(QStringLiteral("intStep")).toInt(),
                       q->fieldByName(QStringLiteral("field1alias")).toString(), q->fieldByName(QStringLiteral("IfingAlias")).toString(),
                       q->fieldByName(QStringLiteral("field2alias")).toString(), q->fieldByName(QStringLiteral("FieldResAlias")).toString()};
    groupRows.clear();
    for (auto q = open(QStringLiteral("select * from AdvSelectFieldGroup(:@r)")); !q->eof(); q->next())
        groupRows << GroupRow{q->fieldByName(QStringLiteral("newguid")).toString(), q->fieldByName(QStringLiteral("intStep")).toInt(),
                           q->fieldByName(QStringLiteral("fieldalias")).toString(), q->fieldByName(QStringLiteral("FieldResAlias")).toString(),
                           q->fieldByName(QStringLiteral("FieldNewName")).toString()};
    logicRows.clear();
    for (auto q = open(QStringLiteral("select * from AdvSelectFieldIfing(:@r)")); !q->eof(); q->next())
        logicRows << LogicRow{q->fieldByName(QStringLiteral("newguid")).toString(), q->fieldByName(QStringLiteral("id")).toInt(),
                          q->fieldByName(QStringLiteral("intStep")).toInt(), q->fieldByName(QStringLiteral("field1alias")).toString(),
                          q->fieldByName(QStringLiteral("IfingAlias")).toString(), q->fieldByName(QStringLiteral("field2alias")).toString(),
                          q->fieldByName(QStringLiteral("LinksEng")).toString(), q->fieldByName(QStringLiteral("Links")).toString(),
                          q->flag(QStringLiteral("CheckParam")), q->fieldByName(QStringLiteral("CheckParamType")).toString(),
                          q->fieldByName(QStringLiteral("CheckGuideName")).toString()};
    // The highest condition id in use: ids 3, 7 and 5 give 7, and no conditions give 0.
    maxConditionId = 0;
    for (const LogicRow& r : logicRows)
        maxConditionId = qMax(maxConditionId, r.id);
    params.clear();
    for (auto q = open(QStringLiteral("select * from spAdvParSQL(:@r)")); !q->eof(); q->next())
        params << ParamRow{q->fieldByName(QStringLiteral("Par")).toString(), q->fieldByName(QStringLiteral("ParName")).toString(),
                           q->fieldByName(QStringLiteral("ParType")).toString(), q->fieldByName(QStringLiteral("GuidName")).toString()};
    // Undoes an SQL choice left from an earlier load on the same dialog; checking this button
    // unchecks its sibling.
    rbMaster->setChecked(true);
    if (editMode) {
        auto q = open(QStringLiteral("select name, comment, Type from AdvReport where id_advreport = :@r"));
        edName->setText(q->valueOrNull(QStringLiteral("name")).toString().trimmed());
        edComment->setText(q->valueOrNull(QStringLiteral("comment")).toString().trimmed());
        // A set flag marks a report kept as SQL text rather than as wizard steps.
        if (q->flag(QStringLiteral("Type"))) {
            rbSQLValue->setChecked(true);
            // The text is stored as UTF-8 bytes, so the server decodes it. Only the row with the
            // lowest id is read.
            auto t = open(QStringLiteral("select convert_from(SQLValue, 'UTF8') as SQLValue from AdvTable4 "
                                         "where id_advreport = :@r order by id limit 1"));
            // Brings line ends to the single "\n" that the editor itself returns for its text.
            memoSQL->setPlainText(t->valueOrNull(QStringLiteral("SQLValue")).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        }
        presetKinds(1, false);
    }
    // cycleNo is 0 here, so the step grids show only rows of cycle 0; rows of later cycles stay in
    // the lists until their cycle is shown. Parameters belong to no cycle and appear at once.
    showTables();
    showFields();
    showAliases();
    showCycleRows();
    showPage(1);
    header(false);
}

// Step 7 in cycle 2 reads "Шаг №7  Цикл повторений №2". Up to step 5, or in the short form, the
// cycle part is left out.
void AdvReportWizardDialog::header(bool shortForm)
{
    QString text = QStringLiteral("Шаг №%1").arg(stepNo);
    if (!shortForm && stepNo > 5)
        text += QStringLiteral("  Цикл повторений №%1").arg(cycleNo);
    pnlTop->setText(text);
}

void AdvReportWizardDialog::showPage(int pageNo)
{
    // Pages count from 1, the stack from 0: page 1 is index 0.
    notebook->setCurrentIndex(pageNo - 1);
}

// Redraws the table list in the order of tableRows, on which the tick handler depends to find the
// row.
void AdvReportWizardDialog::showTables()
{
    // setItem() raises itemChanged, which would otherwise run setTableChosen() for every row
    // drawn.
    m_filling = true;
    gridBegin->setRowCount(tableRows.size());
    for (int i = 0; i < tableRows.size(); ++i) {
        gridBegin->setItem(i, 0, arwItem(tableRows[i].nameRus, false));
        gridBegin->setItem(i, 1, arwCheck(tableRows[i].chosen));
    }
    m_filling = false;
}

// Rows keep the order of fieldRows, because readGrids() takes the ticks back by position.
void AdvReportWizardDialog::showFields()
{
    gridName->setRowCount(fieldRows.size());
    for (int i = 0; i < fieldRows.size(); ++i) {
        gridName->setItem(i, 0, arwItem(fieldRows[i].tableName, false));
        gridName->setItem(i, 1, arwItem(fieldRows[i].field, false));
        gridName->setItem(i, 2, arwCheck(fieldRows[i].show));
    }
    for (int c : {0, 1})   // table and field names are read whole
        gridName->resizeColumnToContents(c);
}

// Only the report name in the last column can be edited, and it is also the only one read back.
void AdvReportWizardDialog::showAliases()
{
    listGrid->setRowCount(aliasRows.size());
    for (int i = 0; i < aliasRows.size(); ++i) {
        listGrid->setItem(i, 0, arwItem(aliasRows[i].pageNameRus, false));
        listGrid->setItem(i, 1, arwItem(aliasRows[i].fieldNameRus, false));
        listGrid->setItem(i, 2, arwItem(aliasRows[i].alias));
    }
    for (int c : {0, 1})
        listGrid->resizeColumnToContents(c);
}

// Refills the three step grids with the rows of the current cycle, and the parameter grid with all
// parameters. It overwrites what the grids hold, so call readGrids() first if the user may have
// typed something.
void AdvReportWizardDialog::showCycleRows()
{
    m_filling = true;
    // Expects one key for each row; a shorter key list would be indexed past its end.
    auto fill = [](QTableWidget* g, const QList<QStringList>& rows, const QStringList& keys) {
        g->setRowCount(rows.size());
        for (int i = 0; i < rows.size(); ++i)
            for (int c = 0; c < rows[i].size(); ++c) {
                auto* it = arwItem(rows[i][c]);
                // The row's guid travels with the cell. A grid row is not an index into the list,
                // since other cycles are left out, so this is how readGrids() finds the row again.
                it->setData(Qt::UserRole, keys[i]);
                g->setItem(i, c, it);
            }
    };
    QList<QStringList> rows;
    QStringList keys;
    for (const SumRow& r : sumRows)
        if (r.cycle == cycleNo) {
            rows << QStringList{r.field1, r.op, r.field2, r.result};
            keys << r.guid;
        }
    fill(gridFields, rows, keys);
    rows.clear();
    keys.clear();
    for (const GroupRow& r : groupRows)
        if (r.cycle == cycleNo) {
            rows << QStringList{r.field, r.operation, r.newName};
            keys << r.guid;
        }
    fill(groupingStepsGrid, rows, keys);
    rows.clear();
    keys.clear();
    QList<LogicRow> logic;
    for (const LogicRow& r : logicRows)
        if (r.cycle == cycleNo)
            logic << r;
    // Sorts a copy, leaving logicRows as it is. Ids 7, 3, 5 are shown as 3, 5, 7, and equal ids
    // keep their list order.
    std::stable_sort(logic.begin(), logic.end(), [](const LogicRow& a, const LogicRow& b) { return a.id < b.id; });
    for (const LogicRow& r : logic) {
        rows << QStringList{r.field1, r.op, r.field2, r.link};
        keys << r.guid;
    }
    fill(logicStepsGrid, rows, keys);
    rows.clear();
    for (const ParamRow& p : params)
        rows << QStringList{p.par, p.parName, p.parType, p.guidName};
    // Parameters carry no guid, so they get empty keys just to satisfy fill().
    keys = QStringList();
    for (int i = 0; i < rows.size(); ++i)
        keys << QString();
    fill(gridParams, rows, keys);
    m_filling = false;
}

// Copies the grids back into the lists. Fields, aliases and parameters are matched by position,
// the step rows by guid, so steps of cycles not on show stay untouched.
void AdvReportWizardDialog::readGrids()
{
    // The double bound covers a list and a grid of different lengths, as when the list has changed
    // but the grid has not been redrawn.
    for (int i = 0; i < fieldRows.size() && i < gridName->rowCount(); ++i)
        fieldRows[i].show = gridName->item(i, 2)->checkState() == Qt::Checked;
    for (int i = 0; i < aliasRows.size() && i < listGrid->rowCount(); ++i)
        aliasRows[i].alias = arwCell(listGrid, i, 2);
    // Reads the guid that showCycleRows() put on the first cell of the row.
    auto key = [](const QTableWidget* g, int row) {
        const QTableWidgetItem* it = g->item(row, 0);
        return it ? it->data(Qt::UserRole).toString() : QString();
    };
    for (int i = 0; i < gridFields->rowCount(); ++i)
        for (SumRow& r : sumRows)
            if (r.guid == key(gridFields, i)) {
                r.field1 = arwCell(gridFields, i, 0);
                r.op = arwCell(gridFields, i, 1);
                r.field2 = arwCell(gridFields, i, 2);
                r.result = arwCell(gridFields, i, 3);
            }
    for (int i = 0; i < groupingStepsGrid->rowCount(); ++i)
        for (GroupRow& r : groupRows)
            if (r.guid == key(groupingStepsGrid, i)) {
                r.field = arwCell(groupingStepsGrid, i, 0);
                r.operation = arwCell(groupingStepsGrid, i, 1);
                r.newName = arwCell(groupingStepsGrid, i, 2);
            }
    for (int i = 0; i < logicStepsGrid->rowCount(); ++i)
        for (LogicRow& r : logicRows)
            if (r.guid == key(logicStepsGrid, i)) {
                r.field1 = arwCell(logicStepsGrid, i, 0);
                r.op = arwCell(logicStepsGrid, i, 1);
                // One of the fixed choice words in the cell is a request for an entry, not a
                // value. The condition then keeps its earlier field2 instead of taking the word
                // itself.
                if (!(m_valueChoices.contains(arwCell(logicStepsGrid, i, 2))))
                    r.field2 = arwCell(logicStepsGrid, i, 2);
                r.link = arwCell(logicStepsGrid, i, 3);
            }
    // Each parameter is rebuilt from its four cells, so a field added to ParamRow would be reset
    // here unless it gets a column too.
    for (int i = 0; i < params.size() && i < gridParams->rowCount(); ++i)
        params[i] = ParamRow{arwCell(gridParams, i, 0), arwCell(gridParams, i, 1), arwCell(gridParams, i, 2), arwCell(gridParams, i, 3)};
}

void AdvReportWizardDialog::mmCreateAdvReportClick()
{
    AdvReportWizardDialog* w = instance();
    if (!w) {
        w = new AdvReportWizardDialog(mainWindowWidget());
        // Once exec() returns after a close, the dialog may already be deleted; do not touch the
        // pointer after that call.
        w->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Both are set before load(), which reads them to choose between an empty and a stored
    // definition.
    w->editMode = false;
    w->openReportId = 0;
    w->load();
    w->exec();
}

void AdvReportWizardDialog::openForEdit(int reportId, db::Connection* conn)
{
    AdvReportWizardDialog* w = instance();
    if (!w) {
        w = new AdvReportWizardDialog(mainWindowWidget());
        w->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Assigned even when null, so a reused dialog goes back to the main window's connection
    // instead of keeping the previous one.
    w->dbConnection = conn;
    w->editMode = true;
    w->openReportId = reportId;
    w->load();
    w->exec();
}

// A failed save keeps the window open with its edits; answering "No" closes it without saving.
void AdvReportWizardDialog::closeEvent(QCloseEvent* e)
{
    // Stored before the question, so size and column widths are kept even if the close is then
    // refused.
    advreport::saveFormSize(this, objectName());
    for (QTableWidget* g : layoutGrids())
        advreport::saveGridLayout(g->horizontalHeader(), objectName() + g->objectName());
    if (pendingSave && askUser(QStringLiteral("Вы желаете сохранить отчет?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                                      QStringLiteral("Сохранение")) == Answer::Yes) {
        // The save works from the lists, so the last grid edits have to be brought in first.
        readGrids();
        if (!(rbSQLValue->isChecked() ? saveSqlReport() : saveReport())) {
            e->ignore();
            return;
        }
    }
    // Reached only when the close really goes ahead; a refused close returns earlier and leaves
    // this dialog registered as the one instance.
    forgetInstance();
    QDialog::closeEvent(e);
}
