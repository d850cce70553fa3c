/*
 * Shows the contact fields with two marks each and a mask check box, lets the user change them,
 * and writes them back on save. run() gets the window, has prepareOnShow() load the data, and only
 * then enters the modal loop. From there a click passes through gridBlancClick() to one of the
 * model's toggles, which keep the marks consistent. The model's rows hold the edited state until
 * bbSaveClick() writes them to the database. done() is the common way out, so the window's size
 * and grid layout are stored whether the user saved or cancelled.
 */
#include "design/DuplicateControlDialog.h"

#include "design/DesignWindowKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/TarvixApplication.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
const char* const kCheckFieldKey = "frmCheckField";
// The "Контроль" cell of a field that cannot be controlled.
const int kCheckFieldPink = 12615935;
}   // namespace

// ---------------------------------------------------------------------------
// The field list

void DuplicateControlModel::setRows(QList<Row> rows)
{
    // The reset makes views drop their old indexes. The rows are taken as loaded: the rule that a
    // field has at most one mark is applied by the toggles, not here.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void DuplicateControlModel::changed(int row)
{
    // One toggle can alter both marks, so both cells are refreshed. The range relies on ColCheck
    // and ColVisible standing side by side in the enum.
    emit dataChanged(index(row, ColCheck), index(row, ColVisible));
}

// Clearing the mark is allowed for any field; only setting it asks controllable(). Setting it also
// clears the other mark: a string field with check off and visible on ends with check on and
// visible off. A row out of range returns true, because false makes the caller show the refusal
// message.
bool DuplicateControlModel::toggleCheck(int row)
{
    if (row < 0 || row >= m_rows.size())
        return true;
    Row& r = m_rows[row];
    if (r.check) {
        r.check = false;
    } else {
        if (!r.controllable())
            return false;
        r.check = true;
        r.visible = false;
    }
    changed(row);
    return true;
}

void DuplicateControlModel::toggleVisible(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row& r = m_rows[row];
    r.visible = !r.visible;
    // Only switching visible on clears check. Switching it off leaves check alone, so a field may
    // end with neither mark.
    if (r.visible)
        r.check = false;
    changed(row);
}

int DuplicateControlModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DuplicateControlModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DuplicateControlModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& r = m_rows[index.row()];
    if (index.column() == ColCheck || index.column() == ColVisible) {
        const bool on = index.column() == ColCheck ? r.check : r.visible;
        // The two mark columns give their state as a check box, and as 1 or 0 under the edit role.
        // The display role falls through to an empty value, so no text appears beside the box.
        if (role == Qt::CheckStateRole)
            return on ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return on ? 1 : 0;
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case ColFieldName: return r.fieldName;
    case ColXUserType: return r.xusertype;
    case ColGuide: return r.guide ? 1 : 0;
    default: return QVariant();
    }
}

QVariant DuplicateControlModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::UserRole) || section < 0
        || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Both arrays are indexed by the Column enum and must keep its order. The display role gives
    // the caption, the user role the column's data name.
    static const char* const captions[] = {"Поле", "Контроль", "Показывать", "xusertype", "Guide"};
    static const char* const names[] = {"Field_Name", "Check", "CheckAsVisible", "xusertype", "Guide"};
    return role == Qt::DisplayRole ? QString::fromUtf8(captions[section]) : QString::fromLatin1(names[section]);
}

// ---------------------------------------------------------------------------
// The window

DuplicateControlDialog::DuplicateControlDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmCheckField"));
    setWindowTitle(QStringLiteral("Контроль за дубликатами"));
    setMinimumSize(330, 150);
    strsOnlyString = QStringLiteral("Контроль за дубликатами осуществляется только по строковым полям.");

    auto* lay = new QVBoxLayout(this);
    gridBlanc = new GridView(this);
    gridBlanc->setObjectName(QStringLiteral("gridBlanc"));
    model = new DuplicateControlModel(this);
    gridBlanc->setModel(model);
    gridBlanc->setColumnVisible(DuplicateControlModel::ColXUserType, false);
    gridBlanc->setColumnVisible(DuplicateControlModel::ColGuide, false);
    // The hook looks the row up in the model on each call, so it follows later loads. The bounds
    // check covers cells that have no row in the model.
    gridBlanc->setCellStyleHook([this](GridView::CellStyle& cell) {
        if (cell.column != DuplicateControlModel::ColCheck || cell.sourceRow < 0 || cell.sourceRow >= model->rows().size())
            return;
        // The colour number is in blue, green, red order: 12615935 is hex C080FF, which means red
        // 255, green 128, blue 192.
        cell.background =
            model->rows()[cell.sourceRow].controllable() ? QColor(Qt::white) : colorcodec::fromBgr(kCheckFieldPink);
    });
    lay->addWidget(gridBlanc, 1);
    cbMask = new QCheckBox(QStringLiteral("Использовать маску при контроле дубликатов"), this);
    cbMask->setObjectName(QStringLiteral("cbMask"));
    lay->addWidget(cbMask);
    const auto b = designkit::addReportingButtons(this, lay, {"bbSave", QStringLiteral("Сохранить")},
                                                  {"bbNone", QStringLiteral("Отмена")}, designkit::ButtonRow::AtRight,
                                                  [this] { bbSaveClick(); });
    bbSave = b.ok;
    bbNone = b.cancel;
    // The grid may show rows in another order than the model holds them, so the clicked index is
    // mapped to a model row before the toggles use it.
    connect(gridBlanc->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        gridBlancClick(gridBlanc->gridModel()->sourceRow(index), index.column());
    });

    // done() writes the size and the layout under this same key, so the two places must change
    // together.
    designkit::loadStoredSize(this, QString::fromLatin1(kCheckFieldKey), 350, 400);
    gridBlanc->restoreLayout(QString::fromLatin1(kCheckFieldKey));
}

void DuplicateControlDialog::run()
{
    // When filling fails, w is not touched again. Centring is requested before exec(), which
    // returns only after the window has closed.
    DuplicateControlDialog* w = designkit::openOnce(DuplicateControlDialog::instance(), [] { return new DuplicateControlDialog(mainWindowWidget()); });
    if (!designkit::filledOrFreed(w, [w] { w->prepareOnShow(); }))
        return;
    TarvixApplication::centreWhenShown(w);
    w->exec();
}

void DuplicateControlDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    // Older databases have no mask column yet; it is added on its own.
    db::Query has(cn,
                  QStringLiteral("select count(*) as KOL from information_schema.columns "
                                 "where table_schema = any (current_schemas(false)) and lower(table_name) = 'fields_check' "
                                 "and lower(column_name) = 'checkasmask'"));
    has.open();
    // This must run before the next query, which reads the column. IF NOT EXISTS covers the column
    // being added by someone else between the count and this statement.
    if (has.fieldByName(QStringLiteral("KOL")).toInt() == 0)
        cn.exec(QStringLiteral("ALTER TABLE fields_check ADD COLUMN IF NOT EXISTS CheckAsMask smallint"));

    // The mask is one setting kept in each row of the table, so the maximum stands for all of
    // them: null, 0 and 1 give 1. An empty table or only nulls give 0 through coalesce.
    db::Query mask(cn, QStringLiteral("select coalesce(max(CheckAsMask), 0) as MAX from fields_check"));
    mask.open();
    cbMask->setChecked(mask.fieldByName(QStringLiteral("MAX")).toInt() == 1);

    db::Query q(cn, QStringLiteral("exec SELECT_CHECK_FIELD"));
    q.open();
    QList<DuplicateControlModel::Row> rows;
    for (q.first(); !q.eof(); q.next()) {
        DuplicateControlModel::Row r;
        r.id = q.fieldByName(QStringLiteral("id")).toInt();
        r.fieldName = q.fieldByName(QStringLiteral("Field_Name")).toString();
        r.check = q.flag(QStringLiteral("check"));
        r.visible = q.flag(QStringLiteral("CheckAsVisible"));
        r.guide = q.flag(QStringLiteral("Guide"));
        r.xusertype = q.fieldByName(QStringLiteral("xusertype")).toInt();
        rows << r;
    }
    model->setRows(rows);
}

void DuplicateControlDialog::gridBlancClick(int row, int column)
{
    if (column == DuplicateControlModel::ColCheck) {
        if (!model->toggleCheck(row))
            shared::showMessage(strsOnlyString);
    } else if (column == DuplicateControlModel::ColVisible) {
        model->toggleVisible(row);
    }
}

void DuplicateControlDialog::bbSaveClick()
{
    db::Connection& cn = session::connection();
    // Each row is written, changed or not, by field id.
    for (const DuplicateControlModel::Row& r : model->rows()) {
        db::Query q(cn, QStringLiteral("exec INSERT_CheckFields :@id_field, :@check, :@CheckAsVisible"));
        q.setParam(QStringLiteral("id_field"), r.id);
        q.setParam(QStringLiteral("check"), r.check ? 1 : 0);
        q.setParam(QStringLiteral("CheckAsVisible"), r.visible ? 1 : 0);
        q.execSQL();
    }
    // With no where clause this sets the mask on all rows present now. It follows the loop so that
    // rows written there get it too. accept() comes last: an exception from a statement above
    // leaves the window open with the user's marks.
    db::Query mask(cn, QStringLiteral("update fields_check set CheckAsMask=:@Mask"));
    mask.setParam(QStringLiteral("Mask"), cbMask->isChecked() ? 1 : 0);
    mask.execSQL();
    accept();
}

void DuplicateControlDialog::done(int r)
{
    // The size and layout are read while the window is still in place, before QDialog::done()
    // hides it.
    designkit::saveStoredSize(this, QString::fromLatin1(kCheckFieldKey));
    gridBlanc->saveLayout(QString::fromLatin1(kCheckFieldKey));
    // A window on its way out is never handed out again.
    if (testAttribute(Qt::WA_DeleteOnClose))
        forgetInstance();
    QDialog::done(r);
}
