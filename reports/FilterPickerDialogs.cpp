/*
 * Runs the modal dialogs that fill in parts of a filter in the constructor window: a typed value,
 * a guide value, an exact date, a day offset or a folder branch. Each FilterPickers function
 * prepares a dialog from the current state and runs it to its end. Results go back through the
 * constructor, mostly into its focused row by way of writeFocusedRow; the day offset travels
 * through two of its fields, and the branch goes into its list of step folders. Cancelling leaves
 * all of these as they were, apart from the flag that marks the offset as cancelled.
 */
#include "reports/FilterPickerDialogs.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "reports/FilterRows.h"
#include "reports/Log.h"
#include "reports/FilterDesignerWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kParamCaption = QStringLiteral("Использовать как параметр");
const QString kValueColumn = QStringLiteral("Значение");

// A picker window: modal, on top, freed on closing, its geometry kept
// under its name.
void pickerWindow(QDialog* w, const char* name, const QString& caption)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setWindowTitle(caption);
    w->setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setModal(true);
    // Comes after setObjectName, since the geometry is looked up by that name.
    shared::restoreWindowPlace(w);
}

QPushButton* pickerButton(QDialog* w, QBoxLayout* row, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, w);
    b->setObjectName(QString::fromLatin1(name));
    row->addWidget(b);
    return b;
}

// The parameter type a picker assigns: by position in the constructor's list.
QString pickerParamType(const FilterDesignerWindow* f, int position)
{
    // Positions count from 1, so 5 reads paramTypeNames[4]. A position outside the list gives an
    // empty type instead of failing.
    return f->paramTypeNames.value(position - 1);
}

// Writes the focused row; nothing without rows.
template <typename F>
void writeFocusedRow(FilterDesignerWindow* f, F&& set)
{
    if (!f)
        return;
    // The row is asked for at the moment of writing, so the callers do not rely on a pointer
    // obtained before their dialog ran.
    if (FilterRow* row = f->focusedRow()) {
        set(*row);
        // Called after the fields are set, so the constructor reacts to the finished row.
        f->focusedRowChanged();
    }
}

} // namespace

// ---------------------------------------------------------------------------

int FilterPickers::execAndFree(QDialog* w)
{
    // The dialogs have WA_DeleteOnClose and are normally gone when exec() returns. The guard is
    // then null and the delete does nothing; otherwise the dialog is freed here. Callers must not
    // touch `w` afterwards.
    QPointer<QDialog> guard(w);
    const int result = w->exec();
    delete guard.data();
    return result;
}

void FilterPickers::enterValue(FilterDesignerWindow* f)
{
    FilterRow* row = f->focusedRow();
    if (!row)
        return;
    // Edits copies of the value and the flag, so a cancelled prompt leaves the row untouched.
    QString value = filterValueText(row->cr);
    bool checked = row->param;
    if (!showInputCheckQuery(QStringLiteral("Значение поля"), QStringLiteral("Введите значение"), row->param, checked,
                             value))
        return;
    writeFocusedRow(f, [&](FilterRow& r) {
        // The value is trimmed and stored inside single quotes: " Москва " becomes 'Москва'.
        r.cr = QLatin1Char('\'') + value.trimmed() + QLatin1Char('\'');
        r.param = checked;
        r.paramType = pickerParamType(f, 1);
    });
}

// Goes straight to the values of one field, so guideFieldName stays empty and the row's mguideName
// is cleared when a value is applied.
void FilterPickers::pickGuideValue(FilterDesignerWindow* f, const QString& field)
{
    FilterRow* row = f->focusedRow();
    if (!row)
        return;
    auto* w = new FilterGuideValuesDialog(f);
    w->openValues(field);
    w->paramCheck()->setChecked(row->param);
    execAndFree(w);
}

void FilterPickers::pickMultiLineGuideValue(FilterDesignerWindow* f)
{
    FilterRow* row = f->focusedRow();
    if (!row)
        return;
    auto* w = new FilterGuideValuesDialog(f);
    // Set before openFields hides the check box: the state is kept and shows up in the second
    // stage, when the values are listed.
    w->paramCheck()->setChecked(row->param);
    w->openFields();
    execAndFree(w);
}

void FilterPickers::pickDate(FilterDesignerWindow* f)
{
    FilterRow* row = f->focusedRow();
    if (!row)
        return;
    auto* w = new FilterExactDateDialog(f);
    const QDate d = filterDateFromText(row->cr);
    // A row that holds no readable date opens the calendar on today.
    w->picker()->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    w->paramCheck()->setChecked(row->param);
    execAndFree(w);
}

void FilterPickers::pickDateFunction(FilterDesignerWindow* f)
{
    FilterRow* row = f->focusedRow();
    if (!row)
        return;
    // Starts as cancelled, and only a valid OK in the dialog clears it. Closing the window in any
    // other way therefore leaves the row alone.
    f->dateCancelled = true;
    auto* w = new FilterDateOffsetDialog(f, row->deltaDay);
    execAndFree(w);
    if (f->dateCancelled)
        return;
    // The dialog is already freed, so its answer is read from the constructor. The date marker is
    // stored without the quotes that the other pickers add, and the parameter flag and type keep
    // their values.
    writeFocusedRow(f, [&](FilterRow& r) {
        r.cr = QStringLiteral("{ДатаВремя}");
        r.deltaDay = f->dateOffset;
    });
}

// Needs no focused row, because a branch belongs to the step and not to a condition row.
void FilterPickers::pickBranch(FilterDesignerWindow* f)
{
    auto* w = new FilterFolderListDialog(f);
    w->selectFolder(f->filterFolderId);
    execAndFree(w);
}

// ---------------------------------------------------------------------------

FilterGuideValuesDialog::FilterGuideValuesDialog(FilterDesignerWindow* owner) : QDialog(owner), m_owner(owner)
{
    pickerWindow(this, "frmFiltersGuide", QStringLiteral("Значения из справочника"));
    auto* lay = new QVBoxLayout(this);
    m_model = new db::ResultModel(this);
    guideValuesGrid = new GridView(this);
    guideValuesGrid->setObjectName(QStringLiteral("dxGrid"));
    lay->addWidget(guideValuesGrid, 1);
    pnlParam = new QWidget(this);
    pnlParam->setObjectName(QStringLiteral("pnlParam"));
    auto* p = new QHBoxLayout(pnlParam);
    p->setContentsMargins(0, 0, 0, 0);
    cbParam = new QCheckBox(kParamCaption, pnlParam);
    cbParam->setObjectName(QStringLiteral("cbParam"));
    p->addWidget(cbParam);
    lay->addWidget(pnlParam);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    connect(pickerButton(this, row, "btnApply", QStringLiteral("Применить")), &QPushButton::clicked, this,
            [this] { runCommand([this] { btnApplyClick(); }); });
    connect(pickerButton(this, row, "btnCancel", QStringLiteral("Отмена")), &QPushButton::clicked, this,
            &QDialog::reject);
    lay->addLayout(row);
    // A double click does the same as "Применить", so in the field list it opens that field's
    // values, and in the value list it applies one.
    connect(guideValuesGrid->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { btnApplyClick(); }); });
    guideFieldName.clear();
}

// Fills the grid with the values of one field's guide that are not marked deleted, matching the
// name in any letter case. It serves both as the only stage and as the second one after
// openFields.
void FilterGuideValuesDialog::openValues(const QString& field)
{
    db::Query q(session::connection(), QStringLiteral(
        "select Value as \"Значение\", id, FieldName from MultiGuide where lower(FieldName)=lower(:@Field) "
        "and isnull(FlagDelete,0)=0 order by Value"));
    q.bind(QStringLiteral("Field"), field).open();
    m_model->setResult(q.result());
    guideValuesGrid->setModel(m_model);
    // Hidden but still loaded: btnApplyClick reads FieldName from the model.
    for (const char* hidden : {"id", "FieldName"})
        guideValuesGrid->setColumnVisible(guideValuesGrid->columnByName(QString::fromLatin1(hidden)), false);
    guideValuesGrid->restoreLayout(objectName());
    // From here on, applying writes the value to the row instead of opening another list.
    m_fields = false;
    if (m_model->rowCount() > 0)
        guideValuesGrid->setCurrentSourceRow(0);
}

// First stage of the choice across several guides: lists the fields found in the user's grid
// components. The parameter panel is hidden, as there is no value to mark yet.
void FilterGuideValuesDialog::openFields()
{
    pnlParam->hide();
    setWindowTitle(filterMultiGuideName());
    db::Query q(session::connection(), QStringLiteral(
        "select Field_Name as \"Значение\", id, Field from field_name where lower(Field) in "
        "(select distinct lower(d.Field) from contacts_design d where d.id_user=:@id_user "
        "and lower(d.Component)='grid') order by Field_Name"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    m_model->setResult(q.result());
    guideValuesGrid->setModel(m_model);
    for (const char* hidden : {"id", "Field"})
        guideValuesGrid->setColumnVisible(guideValuesGrid->columnByName(QString::fromLatin1(hidden)), false);
    // Makes btnApplyClick treat the chosen row as a field, and keeps done() from saving this
    // list's layout over that of the values.
    m_fields = true;
    if (m_model->rowCount() > 0)
        guideValuesGrid->setCurrentSourceRow(0);
}

int FilterGuideValuesDialog::rowCount() const
{
    return m_model->rowCount();
}

void FilterGuideValuesDialog::setCurrentRow(int row)
{
    guideValuesGrid->setCurrentSourceRow(row);
}

void FilterGuideValuesDialog::btnApplyClick()
{
    const int row = guideValuesGrid->currentSourceRow();
    // An empty list or no current row does nothing and leaves the dialog open.
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (m_fields) {
        // Copied before openValues replaces the model's rows.
        const QString field = m_model->value(row, QStringLiteral("Field")).toString().trimmed();
        openValues(field);
        pnlParam->show();
        setWindowTitle(QStringLiteral("Значения из справочника"));
        // Takes the name as MultiGuide spells it, which may differ in letter case from the field
        // chosen. A field without values leaves it empty, and there is then nothing to apply.
        guideFieldName = m_model->rowCount() > 0 ? m_model->value(0, QStringLiteral("FieldName")).toString() : QString();
        return;
    }
    const QString value = m_model->value(row, kValueColumn).toString();
    const bool param = cbParam->isChecked();
    writeFocusedRow(m_owner, [&](FilterRow& r) {
        r.param = param;
        r.paramType = pickerParamType(m_owner, 5);
        r.cr = QLatin1Char('\'') + value + QLatin1Char('\'');
        // Records which guide the value came from when the field was chosen in the first stage,
        // and is empty otherwise.
        r.mguideName = guideFieldName;
    });
    accept();
}

void FilterGuideValuesDialog::done(int result)
{
    shared::saveWindowPlace(this);
    // The layout key belongs to the value list, so closing during the field stage saves nothing.
    if (guideValuesGrid->sourceModel() && !m_fields)
        guideValuesGrid->saveLayout(objectName());
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

FilterExactDateDialog::FilterExactDateDialog(FilterDesignerWindow* owner) : QDialog(owner), m_owner(owner)
{
    pickerWindow(this, "frmCalendar", QStringLiteral("Точная дата"));
    auto* lay = new QVBoxLayout(this);
    calDate = new QCalendarWidget(this);
    calDate->setObjectName(QStringLiteral("calDate"));
    calDate->setFirstDayOfWeek(Qt::Monday);
    lay->addWidget(calDate, 1);
    cbParam = new QCheckBox(kParamCaption, this);
    cbParam->setObjectName(QStringLiteral("cbParam"));
    lay->addWidget(cbParam);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    connect(pickerButton(this, row, "btnYes", QStringLiteral("Да")), &QPushButton::clicked, this,
            [this] { runCommand([this] { btnYesClick(); }); });
    connect(pickerButton(this, row, "btnNo", QStringLiteral("Нет")), &QPushButton::clicked, this, &QDialog::reject);
    lay->addLayout(row);
}

void FilterExactDateDialog::btnYesClick()
{
    const QDate d = calDate->selectedDate();
    const bool param = cbParam->isChecked();
    writeFocusedRow(m_owner, [&](FilterRow& r) {
        // Day, month and year are written without leading zeros and with the quotes included: 5
        // March 2024 becomes '5/3/2024'.
        r.cr = QStringLiteral("'%1/%2/%3'").arg(d.day()).arg(d.month()).arg(d.year());
        r.param = param;
        r.paramType = pickerParamType(m_owner, 4);
    });
    accept();
}

void FilterExactDateDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

FilterDateOffsetDialog::FilterDateOffsetDialog(FilterDesignerWindow* owner, int deltaDay) : QDialog(owner), m_owner(owner)
{
    // The signed offset is split between the radio buttons and the number: -3 selects minus and
    // shows 3, while 0 selects plus.
    pickerWindow(this, "frmFilterDate", QStringLiteral("Смещение даты"));
    auto* lay = new QVBoxLayout(this);
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Текущая дата"), this));
    rbPlus = new QRadioButton(QStringLiteral("+"), this);
    rbPlus->setObjectName(QStringLiteral("rbPlus"));
    rbMinus = new QRadioButton(QStringLiteral("-"), this);
    rbMinus->setObjectName(QStringLiteral("rbMinus"));
    edDays = new QLineEdit(QStringLiteral("0"), this);
    edDays->setObjectName(QStringLiteral("edDays"));
    line->addWidget(rbPlus);
    line->addWidget(rbMinus);
    line->addWidget(edDays);
    line->addWidget(new QLabel(QStringLiteral("дней"), this));
    lay->addLayout(line);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    connect(pickerButton(this, row, "btnOk", QStringLiteral("Ок")), &QPushButton::clicked, this,
            [this] { runCommand([this] { btnOkClick(); }); });
    connect(pickerButton(this, row, "btnCancel", QStringLiteral("Отмена")), &QPushButton::clicked, this,
            &QDialog::reject);
    lay->addLayout(row);
    (deltaDay < 0 ? rbMinus : rbPlus)->setChecked(true);
    edDays->setText(QString::number(qAbs(deltaDay)));
    // Leaving the number with anything but a whole number keeps the focus there.
    connect(edDays, &QLineEdit::editingFinished, this, [this] {
        // Empty text and "3,5" both fail the conversion. The text is not corrected, so the user
        // sees what was typed.
        bool ok = false;
        edDays->text().trimmed().toInt(&ok);
        if (!ok)
            edDays->setFocus();
    });
}

bool FilterDateOffsetDialog::btnOkClick()
{
    bool ok = false;
    const int n = edDays->text().trimmed().toInt(&ok);
    // Checked again on OK, since an unreadable number must neither reach the constructor nor close
    // the dialog.
    if (!ok) {
        edDays->setFocus();
        return false;
    }
    if (m_owner) {
        // With minus, both 3 and -3 give -3. With plus, the number keeps the sign it was typed
        // with.
        m_owner->dateOffset = rbPlus->isChecked() ? n : -qAbs(n);
        // This is what tells pickDateFunction to use dateOffset, so it is cleared only after a
        // valid number has been stored.
        m_owner->dateCancelled = false;
    }
    accept();
    return true;
}

void FilterDateOffsetDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

FilterFolderListDialog::FilterFolderListDialog(FilterDesignerWindow* owner) : QDialog(owner), m_owner(owner)
{
    pickerWindow(this, "frmTree", QStringLiteral("Список веток"));
    auto* lay = new QVBoxLayout(this);
    tvTree = new QTreeWidget(this);
    tvTree->setObjectName(QStringLiteral("tvTree"));
    tvTree->setHeaderLabels({QStringLiteral("Контактные группы")});
    lay->addWidget(tvTree, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    connect(pickerButton(this, row, "btnSelect", QStringLiteral("Выбрать")), &QPushButton::clicked, this,
            [this] { btnSelectClick(); });
    connect(pickerButton(this, row, "btnCancel", QStringLiteral("Отмена")), &QPushButton::clicked, this,
            &QDialog::reject);
    lay->addLayout(row);
    connect(tvTree, &QTreeWidget::itemDoubleClicked, this, [this] { btnSelectClick(); });

    // Every folder, also those the user's roles deny.
    db::Query q(session::connection(), QStringLiteral("select id_tree, id_parent, name from Tree order by id_tree"));
    q.open();
    // The tree is built in two passes. Rows come in id order, so a child may be read before its
    // parent; all items are created first and linked afterwards.
    QHash<int, QTreeWidgetItem*> items;
    QList<QPair<int, QTreeWidgetItem*>> pending;
    for (; !q.eof(); q.next()) {
        auto* item = new QTreeWidgetItem({q.fieldByName(QStringLiteral("name")).toString()});
        const int id = q.fieldByName(QStringLiteral("id_tree")).toInt();
        item->setData(0, Qt::UserRole, id);
        items.insert(id, item);
        pending << qMakePair(q.fieldByName(QStringLiteral("id_parent")).toInt(), item);
    }
    for (const auto& [parent, item] : pending) {
        // An unknown parent id gives null, and the folder then goes to the top level, as does one
        // that names itself as parent. No folder is dropped from the tree.
        QTreeWidgetItem* up = items.value(parent);
        if (up && up != item)
            up->addChild(item);
        else
            tvTree->addTopLevelItem(item);
    }
    // Opens the top-level folders so that their direct children are visible, and leaves deeper
    // levels closed.
    tvTree->expandToDepth(0);
}

// Walks the whole tree, including collapsed branches. An id that is not there returns false and
// selects nothing new.
bool FilterFolderListDialog::selectFolder(int treeId)
{
    for (QTreeWidgetItemIterator it(tvTree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == treeId) {
            tvTree->setCurrentItem(*it);
            return true;
        }
    return false;
}

void FilterFolderListDialog::btnSelectClick()
{
    QTreeWidgetItem* item = tvTree->currentItem();
    if (item && m_owner) {
        // A top-level folder means no branch.
        const int id = item->parent() ? item->data(0, Qt::UserRole).toInt() : -1;
        m_owner->showBranch(id, item->text(0));
        // A step may have no entry yet, so the list is filled up with "-1", meaning no branch. At
        // step 3 with one entry, two are added and index 2 can be written.
        while (m_owner->stepTreeIds.size() < m_owner->currentStep)
            m_owner->stepTreeIds << QStringLiteral("-1");
        // Steps count from 1 and the list from 0.
        m_owner->stepTreeIds[m_owner->currentStep - 1] = QString::number(id);
        // Tells the constructor, when it closes, that the filter may have changed.
        filterModified = true;
    }
    // Also reached with nothing selected, in which case the dialog closes without changing the
    // branch.
    accept();
}

void FilterFolderListDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}
