// The filter constructor: building the window, opening a filter, steps and
// rows, and the column "Второе выражение" that hands a row to its picker.
#include "reports/FilterDesignerWindow.h"

#include "platform/db/Query.h"
#include "reports/Log.h"
#include "reports/FilterPickerDialogs.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the filter constructor window and runs the editing in it. openWindow creates the window,
// resets it, loads the lists, the rows and the tree branch of each step, and only then shows it.
// The rows of all steps stay in one model, m_rows, which shows those of currentStep; stepTreeIds
// keeps the branch of step n as text at index n - 1, with "-1" for no branch. A pick in "Второе
// выражение" goes from the grid's delegate to pickValue and on to a picker. filterModified is
// shared by the whole program: it is set here and read by closeEvent to decide whether to ask
// about saving.
bool filterModified = false;
// Set by openWindow. While it is false, stepCount leaves the highest step found in the rows out of
// its count.
bool filterOpenedExisting = false;
// Rows carry this text while they are edited. writeRows stores it as "-1" and loadRows turns "-1"
// back into it, so both directions have to use this function.
QString filterMultiGuideName() { return QStringLiteral("Многострочный справочник"); }
// Stored as "-2", by the same exchange in writeRows and loadRows.
QString filterLinkedTablesName() { return QStringLiteral("Связанные таблицы"); }

namespace {

// The text itself is written to AndField, not a code. If the wording changes, rows stored earlier
// no longer match an entry of the list, and their editor opens with nothing selected.
const QString kAnd = QStringLiteral("И (все условия)");
const QString kOr = QStringLiteral("ИЛИ (одно из условий)");

// The grid's list editors. Picking an entry of "Второе выражение" stores
// nothing: it opens that entry's picker, which writes the row.
class FilterGridDelegate : public QStyledItemDelegate {
public:
    // The lists come through a callback, asked each time an editor opens, because openWindow fills
    // the fields and operators only after the constructor has installed this delegate.
    FilterGridDelegate(FilterDesignerWindow* owner, std::function<QStringList(int column)> lists)
        : QStyledItemDelegate(owner), m_owner(owner), m_lists(std::move(lists))
    {
    }

    // The column of the parameter flag gets no list editor. Every other column gets a combo box,
    // and the other two overrides rely on that when they cast the editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        if (index.column() == FilterRowsModel::ColParam)
            return nullptr;
        auto* box = new QComboBox(parent);
        box->addItems(m_lists(index.column()));
        // Only an entry the user picks is stored.
        QObject::connect(box, &QComboBox::activated, box, [box] { box->setProperty("picked", true); });
        if (index.column() == FilterRowsModel::ColCr) {
            // Nothing is preselected, since the cell holds a value while the list offers ways to
            // enter one.
            box->setCurrentIndex(-1);
            QPointer<FilterDesignerWindow> owner = m_owner;
            QObject::connect(box, &QComboBox::activated, box, [box, owner](int i) {
                const QString entry = box->itemText(i);
                // The picker opens from the event loop, once the combo box has finished handling
                // its own signal. The entry is captured by value because the box may be gone by
                // then, and the timer is dropped if the window is destroyed first.
                QTimer::singleShot(0, owner, [owner, entry] {
                    if (owner)
                        runCommand([&] { owner->pickValue(entry); });
                });
            });
        }
        return box;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        // For the other columns a value missing from the list gives findText -1, so the box shows
        // no entry and the cell keeps its value unless the user picks one.
        if (index.column() != FilterRowsModel::ColCr)
            box->setCurrentIndex(box->findText(index.data(Qt::EditRole).toString()));
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Storing the box's text here would replace the row's value with the name of a picker,
        // such as "Дата".
        if (index.column() == FilterRowsModel::ColCr)
            return;
        auto* box = static_cast<QComboBox*>(editor);
        // Without a pick the property was never set and reads as false, so opening an editor and
        // leaving it changes nothing.
        if (box->property("picked").toBool() && box->currentIndex() >= 0)
            model->setData(index, box->currentText(), Qt::EditRole);
    }

private:
    FilterDesignerWindow* m_owner;
    std::function<QStringList(int)> m_lists;
};

QPushButton* filtersButton(QWidget* parent, QBoxLayout* lay, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    lay->addWidget(b);
    return b;
}

QToolButton* filtersToolButton(QWidget* parent, QBoxLayout* lay, const char* name, const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    lay->addWidget(b);
    return b;
}

} // namespace

FilterDesignerWindow::FilterDesignerWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmFilters"));
    setWindowTitle(QStringLiteral("Конструктор фильтров"));
    // An accepted close also deletes the window; a close that closeEvent ignores leaves it alive
    // with its rows.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(780);
    resize(780, 420);

    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lblStep = new QLabel(this);
    lblStep->setObjectName(QStringLiteral("lblStep"));
    top->addWidget(lblStep);
    top->addSpacing(20);
    top->addWidget(new QLabel(QStringLiteral("Имя фильтра"), this));
    edNameFilters = new QLineEdit(this);
    edNameFilters->setObjectName(QStringLiteral("edNameFilters"));
    edNameFilters->setMaxLength(250);
    top->addWidget(edNameFilters, 1);
    lay->addLayout(top);

    toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("tbFilters"));
    // A plain widget takes no focus by default. This lets the tool bar hold the initial focus in
    // place of the grid or the name field.
    toolBar->setFocusPolicy(Qt::StrongFocus);
    auto* tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(0, 0, 0, 0);
    connect(filtersToolButton(toolBar, tools, "tbAddRow", QStringLiteral("Добавить позицию")), &QToolButton::clicked,
            this, [this] { runCommand([this] { btnAddRowClick(); }); });
    connect(filtersToolButton(toolBar, tools, "tbDeleteRow", QStringLiteral("Удалить")), &QToolButton::clicked, this,
            [this] { runCommand([this] { btnDeleteRowClick(); }); });
    connect(filtersToolButton(toolBar, tools, "tbTree", QStringLiteral("Выбор ветви дерева")), &QToolButton::clicked,
            this, [this] { runCommand([this] { btnTreeClick(); }); });
    tools->addStretch(1);
    lay->addWidget(toolBar);

    pnlBranch = new QWidget(this);
    pnlBranch->setObjectName(QStringLiteral("pnlBranch"));
    auto* branch = new QHBoxLayout(pnlBranch);
    branch->setContentsMargins(0, 0, 0, 0);
    branch->addWidget(new QLabel(QStringLiteral("Фильтр для ветки"), pnlBranch));
    edBranch = new QLineEdit(pnlBranch);
    edBranch->setObjectName(QStringLiteral("edBranch"));
    edBranch->setReadOnly(true);
    branch->addWidget(edBranch, 1);
    pnlBranch->hide();
    lay->addWidget(pnlBranch);

    m_rows = new FilterRowsModel(this);
    gridForConstructor = new QTableView(this);
    gridForConstructor->setObjectName(QStringLiteral("gridForConstructor"));
    gridForConstructor->setModel(m_rows);
    gridForConstructor->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridForConstructor->setSelectionMode(QAbstractItemView::SingleSelection);
    gridForConstructor->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                        | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    gridForConstructor->horizontalHeader()->setStretchLastSection(true);
    gridForConstructor->setItemDelegate(new FilterGridDelegate(this, [this](int column) {
        switch (column) {
        case FilterRowsModel::ColField: return m_fieldNames;
        // Operators are listed by their text in the order of their ids. On saving, operatorId
        // looks the id up again from that text.
        case FilterRowsModel::ColIfing: {
            QStringList l;
            for (const auto& op : m_ifings)
                l << op.second;
            return l;
        }
        // pickValue compares against these same four texts, so an entry renamed here must be
        // renamed there too, or picking it does nothing.
        case FilterRowsModel::ColCr:
            return QStringList{QStringLiteral("Текст"), QStringLiteral("Справочник"), QStringLiteral("Дата"),
                               QStringLiteral("Функция даты")};
        case FilterRowsModel::ColAndField: return QStringList{kAnd, kOr};
        case FilterRowsModel::ColParamType: return paramTypeNames;
        default: return QStringList();
        }
    }));
    lay->addWidget(gridForConstructor, 1);

    auto* bottom = new QHBoxLayout;
    btnNext = filtersButton(this, bottom, "btnNext", QStringLiteral("Следующий шаг"));
    btnPrev = filtersButton(this, bottom, "btnPrev", QStringLiteral("Предыдущий шаг"));
    auto* view = filtersButton(this, bottom, "btnView", QStringLiteral("Просмотр"));
    bottom->addStretch(1);
    auto* save = filtersButton(this, bottom, "btnSave", QStringLiteral("Сохранить"));
    auto* cancel = filtersButton(this, bottom, "btnCancel", QStringLiteral("Отмена"));
    lay->addLayout(bottom);
    connect(btnNext, &QPushButton::clicked, this, [this] { runCommand([this] { stepChange(1); }); });
    connect(btnPrev, &QPushButton::clicked, this, [this] { runCommand([this] { stepChange(-1); }); });
    connect(view, &QPushButton::clicked, this, [this] { runCommand([this] { btnViewClick(); }); });
    // Both only close the window: the save question decides.
    connect(save, &QPushButton::clicked, this, &QWidget::close);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);

    // Focus or a click in one of these widgets counts as an edit, see eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(gridForConstructor), static_cast<QWidget*>(edNameFilters),
                       static_cast<QWidget*>(edBranch)})
        w->installEventFilter(this);
    // A table view receives its mouse presses through the viewport, so the filter on the grid
    // alone would miss clicks on the cells.
    gridForConstructor->viewport()->installEventFilter(this);

    // Creation: the parameter types, the geometry and the grid layout, one
    // step without a branch.
    db::Query types(session::connection(), QStringLiteral("select * from FILTERS_PARAMTYPE order by id"));
    types.open();
    for (; !types.eof(); types.next())
        paramTypeNames << types.fieldByName(QStringLiteral("FParamType")).toString();
    shared::restoreWindowPlace(this);
    // A narrower stored width is raised to 780, and the restored height is kept.
    resize(qMax(width(), 780), height());
    // The grid's stored layout is the window's look only: without it the grid shows its own.
    logOnly(lcReports(), [this] { restoreGridLayout(); });
    stepTreeIds = QStringList{QStringLiteral("-1")};
}

// The text as typed; saveFilters and saveCloneFilters trim it before they write it.
QString FilterDesignerWindow::filterName() const
{
    return edNameFilters->text();
}

// Nothing is compared with the stored filter: entering a watched widget is enough to mark it
// modified, so closing then asks about saving even if no value changed. The event is not consumed
// and still reaches its widget.
bool FilterDesignerWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress)
        filterModified = true;
    return QWidget::eventFilter(watched, e);
}

// The state for step 1, before any data is there. openWindow calls it right after construction, so
// the branch panel and the caption set here are provisional and are set again once the rows and
// branches are loaded.
void FilterDesignerWindow::prepareOnShow()
{
    filterModified = false;
    // With -1 the first preview inserts a new name row for its clone; later previews reuse the
    // number that saveCloneFilters keeps here.
    cloneFilterId = -1;
    currentStep = 1;
    pnlBranch->setVisible(filterFolderId != -1);
    writeStepCaption();
    m_rows->setStepFilter(1);
    // Both parameter columns are hidden from the user only. The values stay in the rows, and
    // saveFilters writes them back.
    gridForConstructor->setColumnHidden(FilterRowsModel::ColParam, true);
    gridForConstructor->setColumnHidden(FilterRowsModel::ColParamType, true);
    toolBar->setFocus();
}

// The opener: the lists, the name, the rows and the branches of the steps.
bool FilterDesignerWindow::openWindow(int filterId)
{
    filterModified = false;
    filterOpenedExisting = filterId != -1;
    if (FilterDesignerWindow::instance()) {
        FilterDesignerWindow::instance()->close();
        if (FilterDesignerWindow::instance())
            return false;
    }
    auto* w = new FilterDesignerWindow;
    // Has to come before the branch for a new filter below, because it clears filterModified and
    // that branch sets it.
    w->prepareOnShow();
    db::Connection& conn = session::connection();

    db::Query fields(conn, QStringLiteral("exec SELECT_FIELDS_USER :@id_user"));
    fields.bind(QStringLiteral("id_user"), currentUserId).open();
    for (; !fields.eof(); fields.next()) {
        const QString name = fields.fieldByName(QStringLiteral("field_name")).toString();
        if (!name.trimmed().isEmpty())
            w->m_fieldNames << name;
    }
    // The two special entries are not read from the database, so they are added after the user's
    // own fields.
    w->m_fieldNames << filterMultiGuideName() << filterLinkedTablesName();
    db::Query ops(conn, QStringLiteral("select * from FILTERS_IFING order by id"));
    ops.open();
    for (; !ops.eof(); ops.next())
        w->m_ifings << qMakePair(ops.fieldByName(QStringLiteral("id")).toInt(),
                                 ops.fieldByName(QStringLiteral("ifing")).toString());

    if (filterId == -1) {
        // A new filter counts as modified from the start, so closing it untouched still offers to
        // save it.
        filterModified = true;
        db::Query n(conn, QStringLiteral("exec NewFilterNumber :@Res OUTPUT"));
        n.execSQL();
        // Proposes a name from the number the procedure returns: 12 gives "temp12". The user can
        // overwrite it.
        w->edNameFilters->setText(QStringLiteral("temp") + n.paramValue(QStringLiteral("Res")).toString());
    } else {
        db::Query name(conn, QStringLiteral("select * from filters_name where id_filtersname=:@id_filtersname"));
        name.bind(QStringLiteral("id_filtersname"), filterId).open();
        w->edNameFilters->setText(name.valueOrNull(QStringLiteral("name")).toString());
    }
    w->loadRows(filterId);
    // The grid never opens without a row to fill in. The presets are those of btnAddRowClick: the
    // first operator and "И".
    if (w->m_rows->allRows().isEmpty()) {
        FilterRow r;
        r.ifing = w->m_ifings.isEmpty() ? QString() : w->m_ifings.first().second;
        r.andField = kAnd;
        w->m_rows->append(r);
    }
    if (filterId == -1) {
        w->filterFolderId = -1;
    } else {
        // The branch of each step: that of any of its Filters_Step rows.
        db::Query steps(conn, QStringLiteral(
            "select s.id_step, s.id_tree, t.name from Filters_Step s left join tree t on t.id_tree = s.id_tree "
            "where s.id_filtersname=:@id and s.id in (select min(x.id) from Filters_Step x "
            "where x.id_filtersname=:@id group by x.id_step) order by s.id_step"));
        steps.bind(QStringLiteral("id"), filterId).open();
        QStringList ids;
        QString firstName;
        for (; !steps.eof(); steps.next()) {
            const int step = steps.fieldByName(QStringLiteral("id_step")).toInt();
            // The step serves as an index below, so it must be at least 1. The upper limit keeps
            // one stray number from padding the list without end.
            if (step < 1 || step > 10000)
                continue;
            // Steps without a stored branch row are filled with "-1" to keep the index equal to
            // step - 1. With branch 5 for step 1 and branch 9 for step 3 the list becomes "5",
            // "-1", "9".
            while (ids.size() < step)
                ids << QStringLiteral("-1");
            const QVariant tree = steps.fieldByName(QStringLiteral("id_tree"));
            ids[step - 1] = tree.isNull() ? QStringLiteral("-1") : QString::number(tree.toInt());
            // Only the name for step 1 is needed, as the window opens there; stepChange looks up
            // the others when they are shown.
            if (step == 1)
                firstName = steps.fieldByName(QStringLiteral("name")).toString();
        }
        // The list needs at least one entry: first() is called on it just below.
        if (ids.isEmpty())
            ids << QStringLiteral("-1");
        w->stepTreeIds = ids;
        w->filterFolderId = ids.first().toInt();
        w->edBranch->setText(w->filterFolderId == -1 ? QString() : firstName);
    }
    w->makeVariable();
    // This number decides what saveFilters does: -1 inserts a new filter, any other value renames
    // that one and rewrites its rows.
    w->openFilterId = filterId;
    w->pnlBranch->setVisible(w->stepTreeIds.value(0) != QLatin1String("-1"));
    // Written again because the loaded rows can raise the number of steps.
    w->writeStepCaption();
    w->show();
    if (w->isMinimized())
        w->showNormal();
    // Focus in the grid or the name field would mark the filter as modified through eventFilter,
    // so the tool bar takes it.
    w->toolBar->setFocus();
    return true;
}

// Reads all steps at once and replaces the model's rows. The inner join leaves out rows whose
// operator id is not in FILTERS_IFING, while the left join keeps rows without a parameter type,
// which writeRows stores as type 0.
void FilterDesignerWindow::loadRows(int filterId)
{
    db::Query q(session::connection(), QStringLiteral(
        "select case f.Field_Name when '-1' then :@Const1 when '-2' then :@Const2 else f.Field_Name end as Field_Name, "
        "i.ifing, f.Cr, f.AndField, f.id_step, isnull(f.DeltaDay,0) as DeltaDay, f.FParam, p.FParamType, f.MGuideName "
        "from filters f join FILTERS_IFING i on i.id = f.ifing left join FILTERS_PARAMTYPE p on p.id = f.FParamType "
        "where f.id_filtersname=:@id_filtersname order by f.id"));
    q.setParam(QStringLiteral("Const1"), filterMultiGuideName());
    q.setParam(QStringLiteral("Const2"), filterLinkedTablesName());
    q.bind(QStringLiteral("id_filtersname"), filterId).open();
    QList<FilterRow> rows;
    for (; !q.eof(); q.next()) {
        FilterRow r;
        r.field = q.fieldByName(QStringLiteral("Field_Name")).toString();
        r.ifing = q.fieldByName(QStringLiteral("ifing")).toString();
        r.cr = q.fieldByName(QStringLiteral("Cr")).toString();
        r.andField = q.fieldByName(QStringLiteral("AndField")).toString();
        r.step = q.fieldByName(QStringLiteral("id_step")).toInt();
        r.deltaDay = q.fieldByName(QStringLiteral("DeltaDay")).toInt();
        r.param = q.flag(QStringLiteral("FParam"));
        r.paramType = q.fieldByName(QStringLiteral("FParamType")).toString();
        r.mguideName = q.fieldByName(QStringLiteral("MGuideName")).toString();
        rows << r;
    }
    m_rows->setRows(rows);
}

// An existing filter with rows up to step 3 gives 3 while step 1 is shown, and 4 once the user
// moves on to step 4. For a new filter the result is simply the current step.
int FilterDesignerWindow::stepCount() const
{
    int count = qMax(1, m_rows->maxStep());
    if (!filterOpenedExisting)
        count = 1;
    return qMax(count, currentStep);
}

// The caption is not bound to the state, so code that changes currentStep has to call this
// afterwards.
void FilterDesignerWindow::writeStepCaption()
{
    lblStep->setText(QStringLiteral("Шаг № %1 из %2").arg(currentStep).arg(stepCount()));
}

// Final touches for a window opening on step 1: there is no step to go back to, and stepChange
// brings the button back from step 2 on. The panel is only ever shown here, not hidden.
void FilterDesignerWindow::makeVariable()
{
    if (filterFolderId != -1)
        pnlBranch->show();
    btnPrev->hide();
}

// The row number counts the rows shown for the current step, not those of the whole filter.
void FilterDesignerWindow::focusCell(int shownRow, int column)
{
    gridForConstructor->setFocus();
    gridForConstructor->setCurrentIndex(m_rows->index(shownRow, column));
}

// True means the caller may go on; stepChange and readyToWrite both depend on it. Only the shown
// rows are checked. If there are none, the user decides, but readyToWrite still refuses to save a
// filter that has no rows in any step.
bool FilterDesignerWindow::checkCurrentStep()
{
    if (m_rows->rowCount() == 0)
        return askUser(QStringLiteral("Вы не ввели ни одной строки с условиями. Продолжить?"), MessageKind::Question,
                              MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Вопрос")) != Answer::Cancel;
    struct Required {
        int column;
        const char* caption;
    };
    // The order sets which gap is reported first within a row. The captions are UTF-8 bytes and
    // are decoded with fromUtf8 for the message.
    static const Required required[] = {{FilterRowsModel::ColField, "Столбец"},
                                        {FilterRowsModel::ColIfing, "Критерий"},
                                        {FilterRowsModel::ColCr, "Второе выражение"}};
    for (int i = 0; i < m_rows->rowCount(); ++i) {
        const FilterRow& r = m_rows->row(i);
        for (const Required& req : required) {
            const QString& v = req.column == FilterRowsModel::ColField ? r.field
                             : req.column == FilterRowsModel::ColIfing ? r.ifing : r.cr;
            if (!v.trimmed().isEmpty())
                continue;
            // The cell is selected before the message, so the user returns straight to the gap.
            // The check ends at the first one; the row number in the message starts at 1, so index
            // 0 is reported as №1.
            focusCell(i, req.column);
            shared::showMessage(QStringLiteral("Вы не ввели поле \"%1\" в строке №%2")
                                            .arg(QString::fromUtf8(req.caption)).arg(i + 1));
            return false;
        }
    }
    return true;
}

// Changes only filterFolderId and the panel. The entry in stepTreeIds, which is what writeRows
// saves, is the caller's business.
void FilterDesignerWindow::showBranch(int treeId, const QString& name)
{
    filterFolderId = treeId;
    edBranch->setText(treeId == -1 ? QString() : name);
    pnlBranch->setVisible(treeId != -1);
}

// Moves by delta, but only when the shown step passes its check, going back included. Rows of the
// step being left stay in the model and are saved with the rest.
void FilterDesignerWindow::stepChange(int delta)
{
    if (!checkCurrentStep())
        return;
    // Stepping back from step 1 stays on step 1; there is no upper limit, so moving past the last
    // step starts a new one.
    currentStep = qMax(1, currentStep + delta);
    // The first visit to a step adds its entry: from one entry, moving to step 2 gives "-1", "-1".
    // No row is added; that is left to btnAddRowClick.
    if (stepTreeIds.size() < currentStep) {
        while (stepTreeIds.size() < currentStep)
            stepTreeIds << QStringLiteral("-1");
        showBranch(-1, QString());
    } else {
        const QString entry = stepTreeIds.at(currentStep - 1).trimmed();
        bool ok = false;
        const int id = entry.toInt(&ok);
        // An entry that is not a number counts as no branch, just as writeRows stores -1 for it.
        if (entry.isEmpty() || !ok || id == -1) {
            showBranch(-1, QString());
        } else {
            QString name;
            runCommand([&] {
                db::Query q(session::connection(), QStringLiteral("select name from tree where id_tree=:@id"));
                name = q.bind(QStringLiteral("id"), id).run().valueOrNull(QStringLiteral("name")).toString();
            });
            // The id alone decides whether the panel is visible; with an empty name it is shown
            // with an empty field.
            showBranch(id, name);
        }
    }
    btnPrev->setVisible(currentStep > 1);
    writeStepCaption();
    m_rows->setStepFilter(currentStep);
}

void FilterDesignerWindow::btnAddRowClick()
{
    FilterRow r;
    // Tied to the current step, so that the new row belongs to the rows on display.
    r.step = currentStep;
    r.andField = kAnd;
    r.ifing = m_ifings.isEmpty() ? QString() : m_ifings.first().second;
    const int shown = m_rows->append(r);
    if (shown >= 0)
        gridForConstructor->setCurrentIndex(m_rows->index(shown, FilterRowsModel::ColField));
}

void FilterDesignerWindow::btnDeleteRowClick()
{
    const QModelIndex current = gridForConstructor->currentIndex();
    if (!current.isValid())
        return;
    // The view lets go of the row before it is removed; the local copy still holds the row number.
    gridForConstructor->setCurrentIndex(QModelIndex());
    m_rows->removeShown(current.row());
}

// Gives direct access to the model's row, or null when the step shows none. With no current cell
// the first row is made current. Use the pointer before rows are added or removed, and call
// focusedRowChanged after writing through it, as the model does not see such a write.
FilterRow* FilterDesignerWindow::focusedRow()
{
    if (m_rows->rowCount() == 0)
        return nullptr;
    QModelIndex current = gridForConstructor->currentIndex();
    if (!current.isValid()) {
        current = m_rows->index(0, FilterRowsModel::ColCr);
        gridForConstructor->setCurrentIndex(current);
    }
    return &m_rows->row(current.row());
}

void FilterDesignerWindow::focusedRowChanged()
{
    const QModelIndex current = gridForConstructor->currentIndex();
    if (current.isValid())
        m_rows->rowChanged(current.row());
}

// Runs after the list editor's signal, through the delegate's timer, so the row is looked up
// afresh and may be missing. The pickers receive the window rather than the row.
void FilterDesignerWindow::pickValue(const QString& entry)
{
    FilterRow* row = focusedRow();
    if (!row)
        return;
    if (entry == QStringLiteral("Текст")) {
        FilterPickers::enterValue(this);
    } else if (entry == QStringLiteral("Справочник")) {
        // This entry is not a real field, so it is handled before the lookup in field_name.
        if (row->field == filterMultiGuideName()) {
            FilterPickers::pickMultiLineGuideValue(this);
            return;
        }
        db::Query q(session::connection(), QStringLiteral("select Field, Guide from field_name where Field_Name=:@Name"));
        q.bind(QStringLiteral("Name"), row->field).open();
        // A field that is not found is treated like one without a guide: the user gets the message
        // and no picker opens.
        if (q.isEmpty() || !q.flag(QStringLiteral("Guide"))) {
            shared::showMessage(QStringLiteral("Выбранное поле не является справочником."));
            return;
        }
        // The picker gets the value of the Field column, not the display name that the row holds.
        FilterPickers::pickGuideValue(this, q.fieldByName(QStringLiteral("Field")).toString().trimmed());
    } else if (entry == QStringLiteral("Дата")) {
        FilterPickers::pickDate(this);
    } else if (entry == QStringLiteral("Функция даты")) {
        FilterPickers::pickDateFunction(this);
    }
}

void FilterDesignerWindow::btnTreeClick()
{
    FilterPickers::pickBranch(this);
}
