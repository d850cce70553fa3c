// "Изменить тип поля": the type change of page columns.
#include "design/ChangeFieldTypeDialog.h"

#include "card/ContactCardWindow.h"
#include "design/Log.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The "Текущий тип поля" cell as a pick list of the target types; a pick
// goes to the window (which asks and changes), never into the model.
class ChangeTypePick : public QStyledItemDelegate {
public:
    // The grid is the Qt parent, so the delegate lives as long as the grid it points to.
    ChangeTypePick(ChangeFieldTypeDialog* window, GridView* grid) : QStyledItemDelegate(grid), m_window(window), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* box = new QComboBox(parent);
        box->addItems(m_window->targetTypes());
        box->setMaxVisibleItems(8);
        // The pick is taken as the list closes on it, not only on Enter:
        // the cell stops being edited first, so that the question's window
        // taking the focus commits nothing a second time.
        const QPersistentModelIndex cell(index);
        // createEditor is const, but emitting closeEditor and serving as the connection's context
        // need a non-const object. As the context, the delegate also ends the connection when it
        // is destroyed.
        auto* self = const_cast<ChangeTypePick*>(this);
        connect(box, &QComboBox::activated, self, [self, box, cell] {
            // Copied before closeEditor, because the view then gives up the box.
            const QString picked = box->currentText();
            emit self->closeEditor(box, QAbstractItemDelegate::NoHint);
            // The persistent index turns invalid if its row is removed meanwhile, and the pick is
            // then dropped.
            if (cell.isValid())
                self->pick(cell, picked);
        });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        // A type that is not among the targets gives -1 from findText, which leaves the box
        // without a choice. Its text is then empty and pick ignores it, so leaving such a cell
        // untouched changes nothing.
        box->setCurrentIndex(box->findText(index.data().toString().trimmed()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // The view's ordinary commit, such as Enter, ends here. The model stays as it is, since
        // the new type name appears only when openList reads the rows again.
        pick(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    void pick(const QModelIndex& index, const QString& picked) const
    {
        // The view's index is turned into a row of the dialog's own model, which is what
        // typePicked and cell count by.
        const int row = m_grid->gridModel()->sourceRow(index);
        // Picking the type already shown stops here, so opening the list and leaving it asks no
        // question.
        if (row < 0 || picked.trimmed().isEmpty() || picked == index.data().toString())
            return;
        runCommand([&] { m_window->typePicked(row, picked); });
    }

    ChangeFieldTypeDialog* m_window;
    GridView* m_grid;
};

}   // namespace

ChangeFieldTypeDialog::ChangeFieldTypeDialog(const QString& pageName, QWidget* parent) : DesignDialog(parent), m_page(pageName)
{
    setObjectName(QStringLiteral("frmChangeType"));
    setWindowTitle(QStringLiteral("Изменить тип поля"));
    auto* lay = new QVBoxLayout(this);
    gridField = new GridView(this);
    gridField->setObjectName(QStringLiteral("gridField"));
    // The column numbers come from the Column enum, and the two arrays below follow its order; a
    // column added to the enum needs an entry in both.
    model = new QStandardItemModel(0, ColumnCount, this);
    const char* const captions[] = {"id", "Field", "Поле", "StringType", "Текущий тип поля", "Новый тип поля"};
    const char* const names[] = {"id", "Field", "FieldRus", "StringType", "Field_Type_Name", "ChangeType"};
    for (int c = 0; c < ColumnCount; ++c) {
        model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]), Qt::DisplayRole);
        // The query's field name is kept beside the visible caption, under its own role.
        model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(names[c]), Qt::UserRole);
    }
    gridField->setModel(model);
    // Hidden columns still hold data the code reads: changeType takes the PageField id from ColId.
    for (int c : {int(ColId), int(ColField), int(ColStringType), int(ColChangeType)})
        gridField->setColumnVisible(c, false);
    gridField->setColumnPicker(ColTypeName, new ChangeTypePick(this, gridField));
    lay->addWidget(gridField, 1);
    reRes = new QTextEdit(this);
    reRes->setObjectName(QStringLiteral("reRes"));
    reRes->setReadOnly(true);
    reRes->setPlainText(QStringLiteral("Результат:"));
    lay->addWidget(reRes);
    const auto b = designkit::addDialogButtons(this, lay, {"BitBtn1", QStringLiteral("Изменить")},
                                               {"bbNone", QStringLiteral("Выход")}, designkit::ButtonRow::Apart);
    changeButton = b.ok;
    changeButton->setVisible(false);
    bbNone = b.cancel;
    connect(changeButton, &QPushButton::clicked, this, [this] {
        const int row = gridField->currentSourceRow();
        if (row >= 0)
            runCommand([&] { changeType(row, cell(row, ColChangeType)); });
    });
    shared::restoreWindowPlace(this);
}

void ChangeFieldTypeDialog::run(const QString& pageName)
{
    designkit::execFilled(designkit::openOnce(ChangeFieldTypeDialog::instance(), [&] { return new ChangeFieldTypeDialog(pageName, mainWindowWidget()); }));
}

// Reads the target names first, then the rows. The coalesce lets a type with a null Field_Type_Sql
// through, as a bare "not in" would drop it. changeType repeats this filter when it looks a name
// up, so the two must be changed together or a listed name may not be found.
void ChangeFieldTypeDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("select Field_Type_Name from field_type where "
                                                      "coalesce(Field_Type_Sql, '') not in ('1', 'bigint', 'GuiIm', 'link') "
                                                      "order by id"));
    q.open();
    // Emptied first, so that showing the window again does not list the names twice.
    m_targets.clear();
    for (q.first(); !q.eof(); q.next())
        m_targets << q.fieldByName(QStringLiteral("Field_Type_Name")).toString();
    openList(0);
}

// Rebuilds the rows from PageField and puts the focus on the row with focusId. The type name comes
// from a subquery limited to the lowest id, so a column stays one row even when several catalogue
// types share its SQL type. Case and outer blanks do not count: " Float " finds "float".
void ChangeFieldTypeDialog::openList(int focusId)
{
    // The page's live columns without a guide; a type the catalogue does not
    // name (a text column) is shown by its own word.
    db::Query q(session::connection(), QStringLiteral(
        "select p.id, p.Field, p.FieldRus, p.StringType, coalesce((select ft.Field_Type_Name from field_type ft "
        "where lower(btrim(ft.Field_Type_Sql)) = lower(btrim(p.StringType)) order by ft.id limit 1), "
        "btrim(p.StringType)) as Field_Type_Name from PageField p "
        "where lower(btrim(p.PageName)) = lower(btrim(:@pagename)) and coalesce(p.DeletePages, 0) = 0 "
        "and coalesce(p.GuideName, '') = '' and lower(btrim(coalesce(p.StringType, ''))) not in ('bigint', 'guiim', '1') "
        "order by p.id"));
    q.setParam(QStringLiteral("pagename"), m_page);
    q.open();
    // Cleared only after the query has opened, so a query that fails leaves the old rows on show.
    model->removeRows(0, model->rowCount());
    // An id that is not found leaves the focus on the first row.
    int focus = 0;
    for (q.first(); !q.eof(); q.next()) {
        const int id = q.fieldByName(QStringLiteral("id")).toInt();
        // The row is not appended yet, so the present count is its future index: with two rows in
        // the model, a match on the third record gives 2.
        if (id == focusId)
            focus = model->rowCount();
        QList<QStandardItem*> row;
        row << new QStandardItem(QString::number(id))
            << new QStandardItem(q.fieldByName(QStringLiteral("Field")).toString().trimmed())
            << new QStandardItem(q.fieldByName(QStringLiteral("FieldRus")).toString())
            << new QStandardItem(q.fieldByName(QStringLiteral("StringType")).toString().trimmed())
            << new QStandardItem(q.fieldByName(QStringLiteral("Field_Type_Name")).toString())
            << new QStandardItem(QString());
        // Only the type name opens an editor, and that editor is the pick list.
        for (int c = 0; c < row.size(); ++c)
            row[c]->setEditable(c == ColTypeName);
        model->appendRow(row);
    }
    if (model->rowCount() > 0)
        gridField->setCurrentSourceRow(focus);
}

int ChangeFieldTypeDialog::rowCount() const
{
    return model->rowCount();
}

QString ChangeFieldTypeDialog::cell(int row, int column) const
{
    return designkit::itemText(model, row, column);
}

// Compares the caption exactly, blanks and case included. The first match wins, and -1 means there
// is none.
int ChangeFieldTypeDialog::rowOfCaption(const QString& caption) const
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (cell(r, ColFieldRus) == caption)
            return r;
    return -1;
}

QString ChangeFieldTypeDialog::results() const
{
    return reRes->toPlainText();
}

void ChangeFieldTypeDialog::addLine(const QString& line)
{
    reRes->append(line);
}

// True means only that the question was confirmed. changeType returns nothing, and a failed
// conversion shows up as a line in the results.
bool ChangeFieldTypeDialog::typePicked(int row, const QString& typeName)
{
    const QString question = QStringLiteral("Вы уверены, что желаете изменить тип поля для ") + cell(row, ColFieldRus).trimmed()
        + QStringLiteral(" c ") + cell(row, ColTypeName).trimmed() + QStringLiteral(" на ") + typeName + QStringLiteral(" ?");
    if (askUser(question, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Вопрос")) != Answer::Ok)
        return false;
    changeType(row, typeName);
    return true;
}

// Turns the type's display name into its SQL type, lets the database function convert the column,
// then reports and reloads. The checks and the lookup stand outside the try block, so a database
// error in the lookup goes to the caller, while one in the conversion becomes a result line.
void ChangeFieldTypeDialog::changeType(int row, const QString& typeName)
{
    if (row < 0 || row >= model->rowCount())
        return;
    // Done ahead of the name checks, so it happens even when the type is then refused.
    ContactCardWindow::freeCard(true);
    const QString t = typeName.trimmed();
    if (t.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли установить желаемый тип поля."));
        return;
    }
    // Compares display names, not SQL types, with outer blanks removed from both sides.
    if (t == cell(row, ColTypeName).trimmed()) {
        shared::showMessage(QStringLiteral("Вы пытаетесь установить тип поля, который и так установлен."));
        return;
    }
    db::Connection& cn = session::connection();
    db::Query type(cn, QStringLiteral("select Field_Type_Sql as Res from field_type where coalesce(Field_Type_Sql, '') "
                                      "not in ('1', 'bigint', 'GuiIm', 'link') and Field_Type_Name = :@Rus order by id limit 1"));
    type.setParam(QStringLiteral("Rus"), t);
    type.open();
    // A name outside the allowed catalogue types ends here without a message.
    if (type.isEmpty())
        return;
    // Id and caption are taken now, while the row number still fits the model; openList below
    // replaces every row.
    const int id = cell(row, ColId).toInt();
    const QString caption = cell(row, ColFieldRus);
    try {
        db::Query change(cn, QStringLiteral("select Res, Msg from ChangePageColumnType(:@id, :@type, :@id_user)"));
        change.setParam(QStringLiteral("id"), id);
        change.setParam(QStringLiteral("type"), type.fieldByName(QStringLiteral("Res")).toString());
        change.setParam(QStringLiteral("id_user"), currentUserId);
        change.open();
        const QString msg = change.fieldByName(QStringLiteral("Msg")).toString();
        // Res 0 is the wanted conversion and 1 a fallback to a string. Both changed the column, so
        // both go on to the reload below. Any other value is reported and returns, leaving the
        // list as it was.
        switch (change.fieldByName(QStringLiteral("Res")).toInt()) {
        case 0: addLine(QStringLiteral("Преобразовали столбец ") + caption + QStringLiteral(" к типу: ") + t); break;
        case 1: addLine(QStringLiteral("Преобразовали в строку, так как получена ошибка преобразования: ") + msg); break;
        default: addLine(QStringLiteral("Получена ошибка преобразования: ") + msg); return;
        }
    } catch (const db::DbError& e) {
        // A lost connection is not a conversion result, so it is passed on to the caller instead
        // of becoming a line.
        if (e.connectionLost())
            throw;
        logDbError(lcDesign(), e, Q_FUNC_INFO);
        // 22001 (text too long for the type) and 55P03 (lock not available) are PostgreSQL states
        // whose text is shown alone; other errors get the conversion prefix.
        addLine(e.sqlState() == QLatin1String("22001") || e.sqlState() == QLatin1String("55P03")
                    ? shared::dbErrorText(e)
                    : QStringLiteral("Получена ошибка преобразования: ") + shared::dbErrorText(e));
        return;
    }
    // The open card shows the pages anew: its next opening reads them.
    logOnly(lcDesign(), [] { ContactCardWindow::reopenAllPages(); });
    // Reads the types back from the database, so after Res 1 the row shows the type actually
    // stored, not the one picked. Indexes taken before this call are no longer valid.
    openList(id);
}
