/*
 * Edits the user-defined fields of projects, stages or payments and turns the result into table
 * columns. prepareOnShow loads the field types and the stored fields; after that, edits live only
 * in the grid and in deletedFieldIds until bbAppleClick checks them and writes them in one
 * transaction. A row's id tells its state: positive for a stored field, negative for one not yet
 * inserted. After a successful apply the projects window is rebuilt and the program ends.
 * tableLevel decides which table is edited, so it must be set before prepareOnShow.
 */
#include "projects/ProjectFieldsDialog.h"

#include "platform/db/Query.h"
#include "projects/Log.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Static hooks, so a replacement applies to every dialog. The default exit only asks the event
// loop to end and returns, so bbAppleClick still runs to its own return.
std::function<void()> ProjectFieldsDialog::exitProgram = [] { QCoreApplication::exit(0); };
// The result of exec is ignored: only the chooser's apply() sets a choice, and chooseGuideFor
// takes an empty text as "keep the present guide".
std::function<QString()> ProjectFieldsDialog::chooseGuide = [] {
    ProjectGuideChoiceDialog chooser;
    chooser.exec();
    return chooser.chosen();
};

namespace {

// Column positions in gridProjects; the order must match the header labels set in the constructor.
// The field column also carries the row's id under Qt::UserRole.
enum { PfColField, PfColType, PfColGuide, PfColCurrency };

// An apply that stops: its message is shown, nothing is written.
struct PfStop {
    QString message;
};

// Stores or loads the layouts of the projects window's three grids.
void prjGridLayouts(ProjectsWindow* w, bool store)
{
    // Keys and grids are paired by position, so both arrays must keep the same order for a layout
    // to come back to its own grid.
    const char* keys[] = {"frmProjects/t1", "frmProjects/t2", "frmProjects/t3"};
    ProjectGrid* grids[] = {&w->projects, &w->stages, &w->payments};
    for (int i = 0; i < 3; ++i) {
        if (store)
            grids[i]->grid->saveLayout(QString::fromLatin1(keys[i]));
        else
            grids[i]->grid->restoreLayout(QString::fromLatin1(keys[i]));
    }
}

} // namespace

ProjectFieldsDialog::ProjectFieldsDialog() : QDialog(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("frmProjectsFields"));
    setWindowTitle(QStringLiteral("Редактирование полей"));
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    setFont(f);
    auto* root = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto tool = [&](const char* name, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        bar->addWidget(b);
        return b;
    };
    tbAdd = tool("tbAdd", QStringLiteral("Добавить"), QStyle::SP_FileDialogNewFolder);
    tbEdit = tool("tbEdit", QStringLiteral("Редактировать"), QStyle::SP_FileDialogDetailedView);
    tbDelete = tool("tbDelete", QStringLiteral("Удалить"), QStyle::SP_TrashIcon);
    bar->addStretch();
    root->addLayout(bar);
    gridProjects = new QTableWidget(0, 4, this);
    gridProjects->setObjectName(QStringLiteral("gridProjects"));
    gridProjects->setHorizontalHeaderLabels(
        {QStringLiteral("Наименование"), QStringLiteral("Тип поля"), QStringLiteral("Имя справочника"), QStringLiteral("Валютный")});
    gridProjects->horizontalHeader()->setStretchLastSection(true);
    gridProjects->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridProjects->setSelectionMode(QAbstractItemView::SingleSelection);
    root->addWidget(gridProjects, 1);
    pnlExField = new QWidget(this);
    pnlExField->setObjectName(QStringLiteral("pnlExField"));
    auto* ext = new QHBoxLayout(pnlExField);
    ext->setContentsMargins(0, 0, 0, 0);
    cbEt = new QCheckBox(pnlExField);
    cbEt->setObjectName(QStringLiteral("cbEt"));
    lcEt = new QComboBox(pnlExField);
    lcEt->setObjectName(QStringLiteral("lcEt"));
    ext->addWidget(cbEt);
    ext->addWidget(lcEt, 1);
    root->addWidget(pnlExField);
    auto* buttons = new QHBoxLayout;
    bbApple = new QPushButton(QStringLiteral("Применить"), this);
    bbApple->setObjectName(QStringLiteral("bbApple"));
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch();
    buttons->addWidget(bbApple);
    buttons->addWidget(bbNone);
    root->addLayout(buttons);
    resize(503, 404);

    connect(tbAdd, &QToolButton::clicked, this, [this] { tbAddClick(); });
    connect(tbEdit, &QToolButton::clicked, this, [this] { tbEditClick(); });
    connect(tbDelete, &QToolButton::clicked, this, [this] { tbDeleteClick(); });
    connect(cbEt, &QCheckBox::clicked, this, [this] { cbEtClick(); });
    connect(bbApple, &QPushButton::clicked, this, [this] { bbAppleClick(); });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    // Reacts to a tick set by the user and lets setRowCurrency take it back if the row's type is
    // not numeric. Changes made by the code itself are kept out by m_filling. Unticking needs no
    // check.
    connect(gridProjects, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == PfColCurrency && item->checkState() == Qt::Checked)
            setRowCurrency(item->row(), true);
    });
}

QString ProjectFieldsDialog::tableKindName() const
{
    // This is the name used in the TableName column of PROJECTS_FIELDS, not the table that holds
    // the data. For level 1 it is "Stage", while tableName() gives PROJECTS_STAGE; only at level 0
    // are both the same.
    return tableLevel == 0 ? QStringLiteral("PROJECTS") : tableLevel == 1 ? QStringLiteral("Stage") : QStringLiteral("Payment");
}

QString ProjectFieldsDialog::tableName() const
{
    return tableLevel == 0 ? QStringLiteral("PROJECTS") : tableLevel == 1 ? QStringLiteral("PROJECTS_STAGE") : QStringLiteral("PROJECTS_PAYMENT");
}

QString ProjectFieldsDialog::parentKindName() const
{
    // One level up: payments point to stages, stages to projects. Projects have no parent, so the
    // name is empty and callers test tableLevel first.
    return tableLevel == 1 ? QStringLiteral("PROJECTS") : tableLevel == 2 ? QStringLiteral("Stage") : QString();
}

// ---------------------------------------------------------------------------
// Rows

int ProjectFieldsDialog::rowCount() const { return gridProjects->rowCount(); }
// Like the other row accessors, this reads the cell without a null check, so it relies on addRow
// having filled all four columns.
qint64 ProjectFieldsDialog::rowId(int row) const { return gridProjects->item(row, PfColField)->data(Qt::UserRole).toLongLong(); }
QString ProjectFieldsDialog::rowField(int row) const { return gridProjects->item(row, PfColField)->text(); }
QString ProjectFieldsDialog::rowType(int row) const
{
    // The type cell holds a combo box set with setCellWidget, not an item, so item() would not
    // give the type here.
    return static_cast<QComboBox*>(gridProjects->cellWidget(row, PfColType))->currentText();
}
QString ProjectFieldsDialog::rowGuide(int row) const { return gridProjects->item(row, PfColGuide)->text(); }
bool ProjectFieldsDialog::rowCurrency(int row) const
{
    return gridProjects->item(row, PfColCurrency)->checkState() == Qt::Checked;
}

void ProjectFieldsDialog::setRowField(int row, const QString& name)
{
    gridProjects->item(row, PfColField)->setText(name);
}

void ProjectFieldsDialog::setRowCurrency(int row, bool on)
{
    // Only whole and fractional numbers may be currency fields.
    const TypeEntry* t = typeOf(rowType(row));
    // Kinds 2 and 3 are the "int" and "float" types from prepareOnShow. For a "datetime" row, kind
    // 4, a requested tick is dropped and the cell turns grey; a type missing from the list is
    // treated the same way.
    const bool allowed = t && (t->kind == 2 || t->kind == 3);
    // Setting the check state or background emits itemChanged, which would call this method again.
    // The flag does not nest: it always ends as false, so addRow calls this only after finishing
    // its own filling.
    m_filling = true;
    gridProjects->item(row, PfColCurrency)->setCheckState(on && allowed ? Qt::Checked : Qt::Unchecked);
    gridProjects->item(row, PfColCurrency)->setBackground(allowed ? QColor(Qt::white) : QColor(0xC0, 0xC0, 0xC0));
    m_filling = false;
}

const ProjectFieldsDialog::TypeEntry* ProjectFieldsDialog::typeOf(const QString& name) const
{
    // The pointer refers into typeEntries and must not be kept across prepareOnShow, which
    // rebuilds the list. With equal names the first entry wins.
    for (const TypeEntry& t : typeEntries)
        if (t.name == name)
            return &t;
    return nullptr;
}

void ProjectFieldsDialog::addRow(qint64 id, const QString& field, const QString& type, const QString& guide, bool currency)
{
    // setItem emits itemChanged while the row is still half built; the flag keeps the handler from
    // reading cells that do not exist yet.
    m_filling = true;
    const int row = gridProjects->rowCount();
    gridProjects->insertRow(row);
    auto* name = new QTableWidgetItem(field);
    // The id travels with the item, so removing other rows does not separate a field from its
    // database row.
    name->setData(Qt::UserRole, id);
    gridProjects->setItem(row, PfColField, name);
    auto* types = new QComboBox(gridProjects);
    for (const TypeEntry& t : typeEntries)
        types->addItem(t.name);
    // A stored name the list no longer has stays shown as it is.
    if (types->findText(type) < 0)
        types->addItem(type);
    types->setCurrentText(type);
    gridProjects->setCellWidget(row, PfColType, types);
    // activated comes only from a choice by the user, so setCurrentText above does not open the
    // guide chooser. The row is searched by the widget because deletions shift rows: once row 0 is
    // removed, the combo box created in row 2 sits in row 1.
    connect(types, &QComboBox::activated, this, [this, types] {
        for (int r = 0; r < gridProjects->rowCount(); ++r)
            if (gridProjects->cellWidget(r, PfColType) == types)
                typeChosen(r, types->currentText());
    });
    auto* g = new QTableWidgetItem(guide);
    // The guide name cannot be typed; it changes only through chooseGuideFor and typeChosen.
    g->setFlags(g->flags() & ~Qt::ItemIsEditable);
    gridProjects->setItem(row, PfColGuide, g);
    auto* cur = new QTableWidgetItem;
    cur->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    gridProjects->setItem(row, PfColCurrency, cur);
    m_filling = false;
    // Comes last because the currency rule reads the type from the combo box and writes to the
    // currency item, so both must be in place.
    setRowCurrency(row, currency);
}

// ---------------------------------------------------------------------------
// Showing

void ProjectFieldsDialog::prepareOnShow()
{
    db::Connection& conn = session::connection();
    // The types, recognised by their SQL type; a catalogue without the guide
    // type gets it (as the card's field editor does).
    typeEntries.clear();
    // The added guide type has a null id, and "nulls last" puts it at the end of the list.
    db::Query types(conn, QStringLiteral(
                              "select Field_Type_Sql, Field_Type_Name from (select id, btrim(Field_Type_Sql) as Field_Type_Sql, "
                              "Field_Type_Name from field_type union all select null, '1', 'справочник' where not exists "
                              "(select 1 from field_type where btrim(Field_Type_Sql) = '1')) t order by id nulls last"));
    types.open();
    for (types.first(); !types.eof(); types.next()) {
        // Lower-cased and trimmed, so "DateTime " matches too. The kind is later stored as
        // Type_Field, and sqlType is the type of the column to create: "datetime" becomes
        // timestamp, "float" becomes double precision.
        const QString sql = types.fieldByName(QStringLiteral("Field_Type_Sql")).toString().trimmed().toLower();
        TypeEntry t;
        t.name = types.fieldByName(QStringLiteral("Field_Type_Name")).toString();
        if (sql == QLatin1String("varchar(250)")) {
            t.kind = 1, t.sqlType = QStringLiteral("varchar(250)");
        } else if (sql == QLatin1String("int")) {
            t.kind = 2, t.sqlType = QStringLiteral("integer");
        } else if (sql == QLatin1String("float")) {
            t.kind = 3, t.sqlType = QStringLiteral("double precision");
        } else if (sql == QLatin1String("datetime")) {
            t.kind = 4, t.sqlType = QStringLiteral("timestamp");
        } else if (sql == QLatin1String("1")) {
            // A guide field has the same kind and column type as plain text; only the guide flag
            // tells them apart.
            t.kind = 1, t.sqlType = QStringLiteral("varchar(250)"), t.guide = true;
        } else if (sql == QLatin1String("link")) {
            t.kind = 13, t.sqlType = QStringLiteral("varchar(250)");
        } else {
            continue;   // a type without a project column
        }
        typeEntries << t;
    }
    db::Query unique(conn, QStringLiteral("select id_type, NameType from PROJECTS_UNIQUE_FIELD where lower(StepType) = lower(:@Type) order by id_key"));
    unique.setParam(QStringLiteral("Type"), tableKindName());
    unique.open();
    for (unique.first(); !unique.eof(); unique.next()) {
        // Of the types special to this table only those with id_type -1 are offered. They get kind
        // -1, which tbEditClick uses to refuse its rename dialog.
        if (unique.fieldByName(QStringLiteral("id_type")).toInt() != -1)
            continue;
        TypeEntry t;
        t.name = unique.fieldByName(QStringLiteral("NameType")).toString();
        t.kind = -1;
        t.sqlType = QStringLiteral("varchar(250)");
        typeEntries << t;
    }

    // Rows and pending deletions are cleared together, so a repeated call starts from the stored
    // state.
    gridProjects->setRowCount(0);
    deletedFieldIds.clear();
    // PROJECTS_FIELDS keeps the guide's Field value, while the grid shows its Field_Name. The left
    // join keeps fields without a guide, and guideColumn in bbAppleClick translates the name back.
    db::Query q(conn, QStringLiteral("select p.id, p.Field, p.StringType, coalesce(fn.Field_Name, '') as GuideName, "
                                     "coalesce(p.bitCurrency, 0) as bitCurrency from PROJECTS_FIELDS p "
                                     "left join Field_Name fn on fn.Field = p.GuideName "
                                     "where p.TableName = :@TYPE order by p.id"));
    q.setParam(QStringLiteral("TYPE"), tableKindName());
    q.open();
    for (q.first(); !q.eof(); q.next())
        addRow(q.fieldByName(QStringLiteral("id")).toLongLong(), q.fieldByName(QStringLiteral("Field")).toString(),
               q.fieldByName(QStringLiteral("StringType")).toString(), q.fieldByName(QStringLiteral("GuideName")).toString(),
               q.fieldByName(QStringLiteral("bitCurrency")).toInt() != 0);

    pnlExField->setVisible(tableLevel != 0);
    if (tableLevel != 0) {
        cbEt->setText(tableLevel == 1 ? QStringLiteral("Поле из таблицы проектов:") : QStringLiteral("Поле из таблицы этапов:"));
        db::Query ext(conn, QStringLiteral("select id from Projects_Fields where coalesce(ExtField, 0) = 1 and TableName = :@Type order by id limit 1"));
        ext.setParam(QStringLiteral("Type"), parentKindName());
        ext.open();
        // The id of the parent table's marked field, or -1 if none is marked; the check box below
        // is ticked from it.
        extFieldId = ext.isEmpty() ? -1 : ext.fieldByName(QStringLiteral("id")).toLongLong();
        cbEt->setChecked(extFieldId >= 0);
        // setChecked does not emit clicked, so the parent field list has to be filled by an
        // explicit call.
        cbEtClick();
    }
}

void ProjectFieldsDialog::cbEtClick()
{
    lcEt->clear();
    if (cbEt->isChecked()) {
        db::Query q(session::connection(), QStringLiteral("select id, Field from Projects_Fields where TableName = :@Type order by id"));
        q.setParam(QStringLiteral("Type"), parentKindName());
        q.open();
        for (q.first(); !q.eof(); q.next())
            lcEt->addItem(q.fieldByName(QStringLiteral("Field")).toString(), q.fieldByName(QStringLiteral("id")).toLongLong());
        // findData gives -1 when the remembered field is not in the list, which leaves nothing
        // selected; bbAppleClick then takes the first entry.
        lcEt->setCurrentIndex(lcEt->findData(extFieldId));
    }
    lcEt->setEnabled(cbEt->isChecked());
}

// ---------------------------------------------------------------------------
// Tool bar and type list

void ProjectFieldsDialog::tbAddClick()
{
    // New rows get ids below every id in the grid, starting from 0: with rows 14, 15 and -1 the
    // next is -2. Positive ids never lower the minimum, so the first new row is always -1.
    qint64 id = 0;
    for (int r = 0; r < rowCount(); ++r)
        id = qMin(id, rowId(r));
    addRow(id - 1, QString(), typeEntries.isEmpty() ? QString() : typeEntries.first().name, QString(), false);
    const int row = rowCount() - 1;
    gridProjects->setCurrentCell(row, PfColField);
    QString name;
    // The row exists before the name is asked. Cancelling leaves it with an empty name, and
    // bbAppleClick refuses to apply until it is filled in or deleted.
    if (showInputQuery(QStringLiteral("Новое поле"), QStringLiteral("Наименование поля:"), name))
        setRowField(row, name);
}

void ProjectFieldsDialog::tbEditClick()
{
    const int row = gridProjects->currentRow();
    if (row < 0)
        return;
    // What "edit" means depends on the type: a guide field opens the chooser, a kind -1 field does
    // nothing, and the rest, including a type no longer in the list, get the rename dialog.
    const TypeEntry* t = typeOf(rowType(row));
    if (t && t->guide) {
        chooseGuideFor(row);
        return;
    }
    if (t && t->kind == -1)
        return;
    QString name = rowField(row);
    if (showInputQuery(QStringLiteral("Редактирование поля"), QStringLiteral("Наименование поля:"), name))
        setRowField(row, name);
}

void ProjectFieldsDialog::tbDeleteClick()
{
    const int row = gridProjects->currentRow();
    if (row < 0)
        return;
    // Only stored fields have a column to drop.
    if (rowId(row) > 0)
        deletedFieldIds << rowId(row);
    // Only the grid row goes now; the stored field and its column remain until bbAppleClick, so
    // leaving the dialog without applying discards the deletion.
    gridProjects->removeRow(row);
}

void ProjectFieldsDialog::chooseGuideFor(int row)
{
    const QString guide = chooseGuide();
    if (!guide.isEmpty())
        gridProjects->item(row, PfColGuide)->setText(guide);
}

void ProjectFieldsDialog::typeChosen(int row, const QString& name)
{
    auto* combo = static_cast<QComboBox*>(gridProjects->cellWidget(row, PfColType));
    // Has an effect only when the caller passes a name the combo box does not show yet; after a
    // user's choice it is already current.
    combo->setCurrentText(name);
    const TypeEntry* t = typeOf(name);
    // A type without a guide clears the old guide name, which would otherwise be written with the
    // field on apply.
    if (t && t->guide)
        chooseGuideFor(row);
    else
        gridProjects->item(row, PfColGuide)->setText(QString());
    // Passes the present tick through the currency rule again: a ticked "float" field changed to
    // "datetime" loses its tick, and one changed to "int" keeps it.
    setRowCurrency(row, rowCurrency(row));
}

// ---------------------------------------------------------------------------
// Apply

bool ProjectFieldsDialog::bbAppleClick()
{
    // Runs in two phases. Names, formulas and confirmations come first, and each refusal returns
    // false before any field is written. Then all field changes go through one transaction, so
    // they take effect together at the commit.
    db::Connection& conn = session::connection();
    const QString kind = tableKindName();
    const QString table = tableName();
    for (int r = 0; r < rowCount(); ++r) {
        if (rowField(r).trimmed().isEmpty()) {
            shared::showMessage(QStringLiteral("Внесите наименования полей."));
            return false;
        }
    }

    // What the apply will do to stored fields: retypes and deletions.
    QList<int> retyped;
    // Starts from the deleted fields and gains the retyped ones below, because both lose their
    // present column and must pass the same formula check.
    QList<qint64> dropped = deletedFieldIds;
    for (int r = 0; r < rowCount(); ++r) {
        if (rowId(r) <= 0)
            continue;
        db::Query q(conn, QStringLiteral("select StringType from PROJECTS_FIELDS where id = :@id"));
        q.setParam(QStringLiteral("id"), rowId(r));
        q.open();
        // Compares with the type stored now, not with the one seen on loading. Both sides are type
        // names, not SQL types.
        if (!q.isEmpty() && q.fieldByName(QStringLiteral("StringType")).toString() != rowType(r)) {
            retyped << r;
            dropped << rowId(r);
        }
    }
    // A field that a formula reads keeps its column.
    for (qint64 id : dropped) {
        // id_ParentField is the field that owns a formula, Id_Field a field the formula reads. A
        // field that reads itself does not count, and the first formula found is enough to refuse.
        db::Query q(conn, QStringLiteral("select f.Field as F, (select Field from PROJECTS_FIELDS where id = :@id) as Own "
                                         "from Projects_AutoCalc a join PROJECTS_FIELDS f on f.id = a.id_ParentField "
                                         "where a.Id_Field = :@id and a.id_ParentField <> :@id order by a.id limit 1"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        if (!q.isEmpty()) {
            shared::showMessage(QStringLiteral("Поле [") + q.fieldByName(QStringLiteral("Own")).toString()
                                        + QStringLiteral("] входит в формулу поля \"") + q.fieldByName(QStringLiteral("F")).toString()
                                        + QStringLiteral("\". Сначала измените формулу."));
            return false;
        }
    }
    // One question for each retyped row; any answer but Yes stops the whole apply, not just that
    // row.
    for (int r : retyped) {
        if (askUser(QStringLiteral("Тип поля [") + rowField(r) + QStringLiteral("] изменён: значения поля будут потеряны. Продолжить?"),
                           MessageKind::Question, MessageButton::Yes | MessageButton::No, QStringLiteral("Вопрос"))
            != Answer::Yes)
            return false;
    }

    // The grids' layouts and footer kinds are kept across the rebuild of
    // their columns (the program ends right after it, without closing the
    // projects window, which would store the kinds otherwise).
    ProjectsWindow* w = ProjectsWindow::instance();
    if (w) {
        // Stored while the grids still have their old columns; refreshProjectsWindow loads the
        // layouts again once the columns are rebuilt.
        prjGridLayouts(w, true);
        for (ProjectGrid* each : {&w->projects, &w->stages, &w->payments})
            // The footer kinds are the grids' look: a failed save keeps the last.
            logOnly(lcProjects(), [w, each] { w->saveFooterKinds(*each); });
    }
    // With the box ticked but nothing selected the first entry counts: a list with ids 12 and 15
    // gives 12. An empty list, an unticked box or level 0 gives -1, meaning no field.
    const qint64 extId = tableLevel != 0 && cbEt->isChecked()
                             ? (lcEt->currentIndex() >= 0 ? lcEt->currentData().toLongLong() : lcEt->count() > 0 ? lcEt->itemData(0).toLongLong() : -1)
                             : -1;
    QString failedField;
    try {
        db::Transaction t(conn);
        auto guideColumn = [&](const QString& guide) {
            // An empty guide, and also a name not found in Field_Name, is stored as an empty
            // string.
            if (guide.isEmpty())
                return QString();
            db::Query g(conn, QStringLiteral("select Field as F from Field_Name where Field_Name = :@Field_Name order by id limit 1"));
            g.setParam(QStringLiteral("Field_Name"), guide);
            g.open();
            return g.valueOrNull(QStringLiteral("F")).toString();
        };
        // The column is added or dropped with the owner's rights: the
        // administrator may have logged in with an ordinary server login.
        auto fieldColumn = [&](qint64 id, const QVariant& sqlType) {
            // A null type asks for the column of this id to be dropped, a type name for it to be
            // added. It is a select on a function, hence open() and not execSQL().
            db::Query c(conn, QStringLiteral("select ProjectFieldColumn(:@table, :@id, :@type)"));
            c.setParam(QStringLiteral("table"), table);
            c.setParam(QStringLiteral("id"), id);
            c.setParam(QStringLiteral("type"), sqlType);
            c.open();
        };
        // Returns the id given by the database, since the column can only be created once that id
        // is known.
        auto insertField = [&](int r, const TypeEntry& type) {
            db::Query ins(conn, QStringLiteral("insert into PROJECTS_FIELDS (Field, StringType, GuideName, TableName, Type_Field, bitCurrency) "
                                               "values (:@Field, :@StringType, :@GuideName, :@TableName, :@Type_Field, :@bitCurrency) returning id"));
            ins.setParam(QStringLiteral("Field"), rowField(r));
            ins.setParam(QStringLiteral("StringType"), rowType(r));
            ins.setParam(QStringLiteral("GuideName"), guideColumn(rowGuide(r)));
            ins.setParam(QStringLiteral("TableName"), kind);
            ins.setParam(QStringLiteral("Type_Field"), type.kind);
            ins.setParam(QStringLiteral("bitCurrency"), rowCurrency(r) ? 1 : 0);
            ins.open();
            return ins.fieldByName(QStringLiteral("id")).toLongLong();
        };
        for (int r = 0; r < rowCount(); ++r) {
            // Set before the row's first statement so that an error below can name the field being
            // written.
            failedField = QLatin1Char('[') + rowField(r) + QLatin1Char(']');
            const TypeEntry* type = typeOf(rowType(r));
            // Happens for a stored type name that the list no longer has; such a row stops the
            // apply until another type is chosen for it.
            if (!type)
                throw PfStop{QStringLiteral("Не смогли создать поле ") + failedField + QStringLiteral(". Операция прервана")};
            const qint64 id = rowId(r);
            // A retyped field is replaced, not converted: if field 14 goes from "int" to "float",
            // its row and column are removed and a new row with a new id gets an empty double
            // precision column.
            if (id < 0 || retyped.contains(r)) {
                if (id > 0) {
                    conn.exec(QStringLiteral("delete from PROJECTS_FIELDS where id = %1").arg(id));
                    fieldColumn(id, QVariant());
                }
                const qint64 newId = insertField(r, *type);
                fieldColumn(newId, type->sqlType);
            } else {
                // The column itself is not touched here. StringType is left out because a changed
                // type would have sent the row to the branch above.
                db::Query u(conn, QStringLiteral("update PROJECTS_FIELDS set Field = :@Field, GuideName = :@GuideName, Type_Field = :@Type_Field, "
                                                 "bitCurrency = :@bitCurrency where id = :@id"));
                u.setParam(QStringLiteral("Field"), rowField(r));
                u.setParam(QStringLiteral("GuideName"), guideColumn(rowGuide(r)));
                u.setParam(QStringLiteral("Type_Field"), type->kind);
                u.setParam(QStringLiteral("bitCurrency"), rowCurrency(r) ? 1 : 0);
                u.setParam(QStringLiteral("id"), id);
                u.execSQL();
            }
        }
        // From here an error belongs to no grid row, so the message must not blame the last field
        // written.
        failedField.clear();
        for (qint64 id : deletedFieldIds) {
            fieldColumn(id, QVariant());
            conn.exec(QStringLiteral("delete from PROJECTS_FIELDS where id = %1").arg(id));
            // Removes the formula the deleted field owned. Formulas of other fields that read it
            // were already ruled out by the check before the transaction.
            conn.exec(QStringLiteral("delete from PROJECTS_AutoCalc where id_ParentField = %1").arg(id));
        }
        if (tableLevel != 0) {
            // Moves the mark in one statement: with 12 marked and 15 chosen, 12 becomes 0 and 15
            // becomes 1, while other rows are not touched. An id of -1 matches no row, so the old
            // mark is only cleared.
            db::Query ext(conn, QStringLiteral("update Projects_Fields set ExtField = case when id = :@id then 1 else 0 end "
                                               "where TableName = :@ExType and (coalesce(ExtField, 0) = 1 or id = :@id)"));
            ext.setParam(QStringLiteral("id"), extId);
            ext.setParam(QStringLiteral("ExType"), parentKindName());
            ext.execSQL();
        }
        t.commit();
    } catch (const PfStop& stop) {
        shared::showMessage(stop.message);
        return false;
    } catch (const db::DbError& e) {
        // A lost connection goes on to the caller. Other database errors are logged and shown, and
        // the dialog stays open with its edits.
        if (e.connectionLost())
            throw;
        logDbError(lcProjects(), e, "project fields apply");
        shared::showMessage(failedField.isEmpty() ? shared::dbErrorText(e)
                                                          : QStringLiteral("Не смогли создать поле ") + failedField
                                                                + QStringLiteral(". Операция прервана\r")
                                                                + shared::dbErrorText(e));
        return false;
    }
    // Updated only after the commit, so after a failed apply it still names the field marked in
    // the database.
    extFieldId = extId;
    refreshProjectsWindow();
    shared::showMessage(
        QStringLiteral("Так как были изменены столбцы, программа Tarvix Crm будет выключена для сохранения параметров."));
    exitProgram();
    return true;
}

void ProjectFieldsDialog::refreshProjectsWindow()
{
    ProjectsWindow* w = ProjectsWindow::instance();
    if (!w)
        return;
    // Only the grid of the edited table gets new columns; the layouts and the edit mode further
    // down are applied to all three.
    ProjectGrid& g = tableLevel == 0 ? w->projects : tableLevel == 1 ? w->stages : w->payments;
    runCommand([&] {
        w->loadCurrencyFields();
        w->buildGridColumns(g);
        w->loadGuidePickLists(g);
        w->loadFooterKinds(g);
        w->buildAllAutoCalcStatements();
    });
    // The sort is saved before the filter is applied and restored after it, so the order must stay
    // save, filter, restore.
    runCommand([&] {
        w->saveGridSort(g);
        w->applyProjectFilter(w->targetContactId, -1);
        w->restoreGridSort(g);
    });
    // Has to follow buildGridColumns, as the layouts stored by bbAppleClick are meant for the
    // rebuilt columns.
    runCommand([w] { prjGridLayouts(w, false); });
    for (ProjectGrid* each : {&w->projects, &w->stages, &w->payments})
        w->applyEditMode(*each);
}

// ---------------------------------------------------------------------------
// The guide chooser

ProjectGuideChoiceDialog::ProjectGuideChoiceDialog() : QDialog(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("frmProjectsGuide"));
    setWindowTitle(QStringLiteral("Справочники"));
    setMinimumSize(300, 300);
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Наименование справочника"), this));
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("list"));
    root->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Применить"), this);
    auto* cancel = new QPushButton(QStringLiteral("Выход"), this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    // The list is filled during construction, so it is ready when exec shows the dialog. It holds
    // the guides returned for the current user.
    runCommand([this] {
        db::Query q(session::connection(), QStringLiteral("exec SELECT_GUIDE_USER :@id_user"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        for (q.first(); !q.eof(); q.next())
            list->addItem(q.fieldByName(QStringLiteral("RusName")).toString());
    });
    connect(ok, &QPushButton::clicked, this, [this] { apply(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { apply(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ProjectGuideChoiceDialog::apply()
{
    // Without a current item the choice stays empty, yet the dialog still closes; the field then
    // keeps the guide it had.
    if (list->currentItem())
        m_chosen = list->currentItem()->text();
    accept();
}

void openProjectsFields(int tableKind)
{
    // One dialog at a time: a second call only raises the open one, even if it asks for another
    // table.
    ProjectFieldsDialog* w = ProjectFieldsDialog::instance();
    if (w) {
        w->raise();
        return;
    }
    ProjectFieldsDialog dlg;
    // Must come before prepareOnShow, which picks its queries and the parent field panel by this
    // level.
    dlg.tableLevel = tableKind;
    dlg.prepareOnShow();
    dlg.exec();
}
