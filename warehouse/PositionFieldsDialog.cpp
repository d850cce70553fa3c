/*
 * Lets the user edit the extra fields and the two built-in captions in a grid, then writes the
 * result to the database in one go. prepareOnShow reads the type names and fills the grid, where
 * each row keeps its id, field name and built-in flag as user data on the caption cell. Adding,
 * renaming and removing rows change only the grid and a list of ids until Ok is pressed. bbOkClick
 * then checks the rows, runs saveRows inside a transaction, has the visible nomenclature windows
 * reload and closes. Cancel just closes, so those edits are dropped.
 */
#include "warehouse/PositionFieldsDialog.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/Commands.h"
#include "warehouse/WarehouseRules.h"
#include "warehouse/NomenclatureDialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Positive for a field stored in WarehouseField, negative for an unsaved row and for the two
// built-in captions. deleteRow and saveRows test id > 0 to learn whether there is a stored field
// to mark deleted or rename.
constexpr int kWarIdRole = Qt::UserRole;
// Filled by loadList alone. saveRows reads it for built-in rows, where it is the Const key of the
// caption.
constexpr int kWarNameRole = Qt::UserRole + 1;
constexpr int kWarBuiltInRole = Qt::UserRole + 2;
} // namespace

PositionFieldsDialog::PositionFieldsDialog(db::Connection& cn, QWidget* parent) : QDialog(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frmWarehouseAddField"));
    setWindowTitle(QStringLiteral("Дополнительные поля"));
    // Closing destroys the dialog, so the next openWindow builds a new one with an empty deletion
    // list.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    tbMain = new QToolBar(this);
    auto* add = tbMain->addAction(QStringLiteral("Добавить"));
    add->setObjectName(QStringLiteral("tbAdd"));
    add->setToolTip(QStringLiteral("Приход"));
    onTriggered(add, this, [this] { addRow(); });
    auto* del = tbMain->addAction(QStringLiteral("Удалить"));
    del->setObjectName(QStringLiteral("tbDelete"));
    del->setToolTip(QStringLiteral("Расход"));
    // currentRow() is -1 when no cell is current, and deleteRow ignores that value.
    onTriggered(del, this, [this] { deleteRow(grid->currentRow()); });
    layout->addWidget(tbMain);
    grid = new QTableWidget(0, 2, this);
    grid->setObjectName(QStringLiteral("gridFields"));
    grid->setHorizontalHeaderLabels({QStringLiteral("Наименование поля"), QStringLiteral("Тип поля")});
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(colCaption, 240);
    layout->addWidget(grid, 1);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bbOk"));
    auto* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("bbCancel"));
    connect(ok, &QPushButton::clicked, this, [this] { runCommand([this] { bbOkClick(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(buttons);
    // The built-in captions are there to be edited.
    m_cn.exec(QStringLiteral(
        "insert into WarehouseConst (Const, ConstValue) select 'Comment', 'Комментарий' "
        "where not exists (select 1 from WarehouseConst where Const = 'Comment'); "
        "insert into WarehouseConst (Const, ConstValue) select 'Numenclator', 'Номенклатор' "
        "where not exists (select 1 from WarehouseConst where Const = 'Numenclator')"));
    shared::restoreWindowPlace(this);
}

void PositionFieldsDialog::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    QDialog::closeEvent(e);
}

// The connection and parent matter only when a window is created; one already open keeps those it
// was built with. The grid is reread from the database in both cases.
void PositionFieldsDialog::openWindow(db::Connection& cn, QWidget* parent)
{
    PositionFieldsDialog* w = PositionFieldsDialog::instance();
    if (!w)
        w = new PositionFieldsDialog(cn, parent);
    w->prepareOnShow();
    w->show();
    w->raise();
}

void PositionFieldsDialog::prepareOnShow()
{
    db::Query types(m_cn, QStringLiteral("select Field_Type_Name from field_type where id < 5 order by id"));
    types.open();
    // Cleared first, because this runs on every openWindow call and would otherwise list the types
    // twice.
    typeNames.clear();
    for (types.first(); !types.eof(); types.next())
        typeNames << types.fieldByName(QStringLiteral("Field_Type_Name")).toString().trimmed();
    loadList();
}

void PositionFieldsDialog::loadList()
{
    // The result is sorted by pColor, then id, so stored fields come first and the built-in
    // captions last. With fields 8 and 3 the rows are 3, 8, -1000001 (Comment), -1000000
    // (Numenclator). The negative ids keep built-in rows apart from real field ids, and fields
    // flagged as deleted are left out.
    db::Query q(m_cn, QStringLiteral(
        "select w.id, w.FieldName, w.FieldCaption, ft.Field_Type_Name, 0 as pColor "
        "  from WarehouseField w join field_type ft on ft.id = w.FieldType where coalesce(w.FlagDelete, 0) = 0 "
        "union all select -1000000, 'Numenclator', c.ConstValue, (select Field_Type_Name from field_type where id = 1), 1 "
        "  from (select ConstValue from WarehouseConst where Const = 'Numenclator' order by id limit 1) c "
        "union all select -1000001, 'Comment', c.ConstValue, (select Field_Type_Name from field_type where id = 1), 1 "
        "  from (select ConstValue from WarehouseConst where Const = 'Comment' order by id limit 1) c "
        "order by 5, 1"));
    q.open();
    grid->setRowCount(0);
    for (q.first(); !q.eof(); q.next()) {
        const int row = grid->rowCount();
        grid->insertRow(row);
        const bool builtIn = q.fieldByName(QStringLiteral("pColor")).toInt() == 1;
        auto* caption = new QTableWidgetItem(q.fieldByName(QStringLiteral("FieldCaption")).toString());
        caption->setData(kWarIdRole, q.fieldByName(QStringLiteral("id")).toInt());
        caption->setData(kWarNameRole, q.fieldByName(QStringLiteral("FieldName")).toString());
        caption->setData(kWarBuiltInRole, builtIn);
        auto* type = new QTableWidgetItem(q.fieldByName(QStringLiteral("Field_Type_Name")).toString().trimmed());
        // The type is not typed by hand: its text changes through setRowType, which the combo box
        // from addRow also calls.
        type->setFlags(type->flags() & ~Qt::ItemIsEditable);
        if (builtIn) {
            const QColor light = palette().color(QPalette::Light);
            caption->setBackground(light);
            type->setBackground(light);
        }
        grid->setItem(row, colCaption, caption);
        grid->setItem(row, colType, type);
    }
}

int PositionFieldsDialog::rowCount() const
{
    return grid->rowCount();
}

// The match is exact and case-sensitive on the cell text; among equal captions the first row wins.
int PositionFieldsDialog::rowOf(const QString& caption) const
{
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, colCaption)->text() == caption)
            return r;
    return -1;
}

void PositionFieldsDialog::addRow()
{
    const int row = grid->rowCount();
    grid->insertRow(row);
    auto* caption = new QTableWidgetItem;
    // Unsaved rows get -1, -2, -3 and so on, which no stored field matches, so saveRows treats
    // them as new.
    caption->setData(kWarIdRole, nextNewRowId--);
    caption->setData(kWarBuiltInRole, false);
    auto* type = new QTableWidgetItem;
    type->setFlags(type->flags() & ~Qt::ItemIsEditable);
    grid->setItem(row, colCaption, caption);
    grid->setItem(row, colType, type);
    auto* pick = new QComboBox(grid);
    pick->addItems(typeNames);
    // No type is preselected. The cell text stays empty until the user picks one, and bbOkClick
    // refuses the row until then.
    pick->setCurrentIndex(-1);
    // The row is looked up from its type item at the moment of picking, because deletions shift
    // rows. If this row was added as 5 and row 2 is then removed, grid->row(type) gives 4, while a
    // captured number would point at the wrong row.
    connect(pick, &QComboBox::activated, this, [this, type, pick](int) {
        setRowType(grid->row(type), pick->currentText());
    });
    // The combo box only covers the cell. The item beneath it holds the type text that validation
    // and saving read.
    grid->setCellWidget(row, colType, pick);
    grid->setCurrentCell(row, colCaption);
}

void PositionFieldsDialog::deleteRow(int row)
{
    if (row < 0 || row >= grid->rowCount())
        return;
    QTableWidgetItem* caption = grid->item(row, colCaption);
    if (caption->data(kWarBuiltInRole).toBool()) {
        shared::showMessage(QStringLiteral("Этот столбец удалять нельзя."));
        return;
    }
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить столбец?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       QStringLiteral("Вопрос")) == Answer::Cancel)
        return;
    const int id = caption->data(kWarIdRole).toInt();
    // Only a stored field needs a database change, and that waits for Ok; an unsaved row simply
    // disappears from the grid.
    if (id > 0)
        deletedFieldIds << id;
    grid->removeRow(row);
}

bool PositionFieldsDialog::setRowType(int row, const QString& typeName)
{
    if (row < 0 || row >= grid->rowCount() || grid->item(row, colCaption)->data(kWarBuiltInRole).toBool())
        return false;
    grid->item(row, colType)->setText(typeName);
    // Keeps the combo box in step when the type is set from code. This does not loop back here,
    // since activated is emitted only for a user's choice.
    if (auto* pick = qobject_cast<QComboBox*>(grid->cellWidget(row, colType)))
        pick->setCurrentText(typeName);
    return true;
}

// The row must exist, because item() returns null outside the grid.
void PositionFieldsDialog::setRowCaption(int row, const QString& caption)
{
    grid->item(row, colCaption)->setText(caption);
}

bool PositionFieldsDialog::bbOkClick()
{
    // Every row is checked before anything is written, and the first incomplete one stops the save
    // with the window still open.
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, colCaption)->text().trimmed().isEmpty()) {
            shared::showMessage(QStringLiteral("Не все столбцы имеют имя, проверьте еще раз вносимые данные."));
            return false;
        }
        if (grid->item(r, colType)->text().trimmed().isEmpty()) {
            shared::showMessage(QStringLiteral("Не все столбцы имеют тип, проверьте еще раз вносимые данные."));
            return false;
        }
    }
    {
        // commit is reached only if saveRows did not throw, so the field changes and deletions
        // take effect together.
        db::Transaction tx(m_cn);
        saveRows();
        tx.commit();
    }
    // Cleared only after the commit. If saving throws, the ids are still there for another press
    // of Ok.
    deletedFieldIds.clear();
    // Every nomenclature window on screen (the menu's and a card's picker)
    // shows the fields as saved.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* nomenclature = qobject_cast<NomenclatureDialog*>(window); nomenclature && nomenclature->isVisible())
            nomenclature->prepareOnShow();
    warehouse::refreshWarehouse();
    close();
    return true;
}

// Takes each row down one path: a built-in caption is updated, a known caption and type pair is
// skipped, a stored field with an unchanged type is renamed, and otherwise a new field is made.
// Must run inside the caller's transaction, since one row can need several statements.
void PositionFieldsDialog::saveRows()
{
    for (int r = 0; r < grid->rowCount(); ++r) {
        QTableWidgetItem* item = grid->item(r, colCaption);
        const QString caption = item->text().trimmed();
        const QString typeName = grid->item(r, colType)->text().trimmed();
        const int id = item->data(kWarIdRole).toInt();
        if (item->data(kWarBuiltInRole).toBool()) {
            db::Query q(m_cn, QStringLiteral("update WarehouseConst set ConstValue = :@Value where Const = :@Const"));
            q.setParam(QStringLiteral("Value"), caption);
            q.setParam(QStringLiteral("Const"), item->data(kWarNameRole).toString());
            q.execSQL();
            continue;
        }
        // A field of this caption and type, deleted or not, is never made again.
        db::Query same(m_cn, QStringLiteral(
            "select count(wf.id) as KOL, (select min(id) from field_type where lower(rtrim(Field_Type_Name)) = "
            "lower(rtrim(:@RusType))) as TypeId, (select count(id) from WarehouseField where id = :@id and FieldType = "
            "(select min(id) from field_type where lower(rtrim(Field_Type_Name)) = lower(rtrim(:@RusType)))) as SameType "
            "from WarehouseField wf join field_type ft on wf.FieldType = ft.id "
            "where lower(rtrim(ft.Field_Type_Name)) = lower(rtrim(:@RusType)) "
            "and lower(rtrim(wf.FieldCaption)) = lower(rtrim(:@FieldCaption))"));
        same.setParam(QStringLiteral("RusType"), typeName);
        same.setParam(QStringLiteral("FieldCaption"), caption);
        same.setParam(QStringLiteral("id"), id);
        same.open();
        // An unedited stored row ends here too, because it finds itself in the count.
        if (same.fieldByName(QStringLiteral("KOL")).toInt() > 0)
            continue;
        // Is the stored field already of this type? Renaming field 12 without touching its type
        // gives KOL 0 and SameType 1, so only its caption changes. Changing its type as well gives
        // SameType 0, so 12 is marked deleted and a new field is added. The negative id of a new
        // row matches nothing and gives 0.
        const bool sameType = same.fieldByName(QStringLiteral("SameType")).toInt() > 0;
        if (id > 0 && sameType) {
            db::Query rename(m_cn, QStringLiteral("update WarehouseField set FieldCaption = :@c where id = :@id"));
            rename.setParam(QStringLiteral("c"), caption);
            rename.setParam(QStringLiteral("id"), id);
            rename.execSQL();
            continue;
        }
        if (id > 0) {
            db::Query old(m_cn, QStringLiteral("update WarehouseField set FlagDelete = 1 where id = :@id"));
            old.setParam(QStringLiteral("id"), id);
            old.execSQL();
        }
        // Retires fields that hold this caption under another type; one of the same type would
        // have been caught by KOL above. It has to run before WarehouseFieldAdd, or the new field
        // would be flagged as well.
        db::Query others(m_cn, QStringLiteral("update WarehouseField set FlagDelete = 1 "
                                              "where lower(rtrim(FieldCaption)) = lower(rtrim(:@c))"));
        others.setParam(QStringLiteral("c"), caption);
        others.execSQL();
        db::Query add(m_cn, QStringLiteral("select WarehouseFieldAdd(:@c, :@t) as N"));
        add.setParam(QStringLiteral("c"), caption);
        add.setParam(QStringLiteral("t"), same.fieldByName(QStringLiteral("TypeId")));
        // Opening the query is what runs the function; its result N is not used.
        add.open();
    }
    // Removed fields are only flagged. Their rows stay in WarehouseField, where loadList filters
    // them out but the KOL count still sees them.
    for (int id : std::as_const(deletedFieldIds)) {
        db::Query del(m_cn, QStringLiteral("update WarehouseField set FlagDelete = 1 where id = :@id"));
        del.setParam(QStringLiteral("id"), id);
        del.execSQL();
    }
}
