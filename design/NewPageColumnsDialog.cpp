// The rows of new page columns and "Новые поля".
#include "design/NewPageColumnsDialog.h"

#include "card/ContactCardWindow.h"
#include "design/Log.h"
#include "design/GuideListDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The "Тип" cell as a drop-down of the type names; closing it runs the
// type choice of the row.
class PageTypePick : public QStyledItemDelegate {
public:
    // The grid is the delegate's parent and frees it. The grid is itself a child of the rows
    // widget, so both raw pointers stay valid while the delegate is in use.
    PageTypePick(PageColumnRows* rows, GridView* grid) : QStyledItemDelegate(grid), m_rows(rows), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        // The names are read each time an editor opens, not when the delegate is built, because
        // fillTypes runs only after the constructor.
        for (const auto& t : m_rows->types())
            box->addItem(t.name);
        box->setMaxVisibleItems(8);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        // A new row has an empty type, which findText does not find in the list unless a type has
        // an empty name. The resulting -1 leaves the box without a selection instead of
        // preselecting the first type.
        box->setCurrentIndex(box->findText(index.data().toString()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // The index belongs to the grid's own model, so it is translated to a row of the source
        // model, which typeChosen expects. A negative row is ignored.
        const int row = m_grid->gridModel()->sourceRow(index);
        // The text is not written to the model here: typeChosen sets the type cell itself, since
        // the choice also changes the guide cell and may be undone there.
        if (row >= 0)
            runCommand([&] { m_rows->typeChosen(row, static_cast<QComboBox*>(editor)->currentText()); });
    }

private:
    PageColumnRows* m_rows;
    GridView* m_grid;
};

}   // namespace

PageColumnRows::PageColumnRows(bool advanced, const QString& plusCaption, const QString& fieldCaption, QWidget* parent)
    : QWidget(parent), m_advanced(advanced)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    tbPlus = new QToolButton(this);
    tbPlus->setObjectName(QStringLiteral("tbPlus"));
    tbPlus->setText(plusCaption);
    tbDelete = new QToolButton(this);
    tbDelete->setObjectName(QStringLiteral("tbDelete"));
    tbDelete->setText(QStringLiteral("Удалить"));
    bar->addWidget(tbPlus);
    bar->addWidget(tbDelete);
    bar->addStretch(1);
    lay->addLayout(bar);
    grid = new GridView(this);
    grid->setObjectName(QStringLiteral("gridPage"));
    model = new QStandardItemModel(0, ColumnCount, this);
    // Both arrays follow the order of the Column enum, as the loop below indexes them with it. A
    // new column needs an entry in each. The caption goes to the display role and the fixed
    // English name to the user role.
    const QString captions[] = {fieldCaption, QStringLiteral("Тип"), QStringLiteral("Справочник")};
    const char* const names[] = {"Field", "Type", "GuideString"};
    for (int c = 0; c < ColumnCount; ++c) {
        model->setHeaderData(c, Qt::Horizontal, captions[c], Qt::DisplayRole);
        model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(names[c]), Qt::UserRole);
    }
    grid->setModel(model);
    grid->setColumnEditor(ColField, GridEditorKind::Text);
    // Edited captions are cut to their first 250 characters before they reach the model, so a
    // pasted text of 300 loses its last 50.
    connect(grid, &GridView::cellEdited, this, [this](int row, int column, const QVariant&, const QVariant& value) {
        if (column == ColField)
            setCaption(row, value.toString().left(250));
    });
    grid->setColumnPicker(ColType, new PageTypePick(this, grid));
    // The grid stays disabled while it has no rows; tbPlusClick enables it and tbDeleteClick
    // disables it again after the last row goes.
    grid->setEnabled(false);
    lay->addWidget(grid, 1);
    connect(tbPlus, &QToolButton::clicked, this, &PageColumnRows::tbPlusClick);
    connect(tbDelete, &QToolButton::clicked, this, &PageColumnRows::tbDeleteClick);
}

// Reads the catalogue with trimmed type codes. The union adds a guide row only where no entry has
// the code '1'; its id is null, so "nulls last" puts it at the end. The old list is cleared after
// the query has opened, so an error thrown there leaves it intact.
void PageColumnRows::fillTypes()
{
    // The catalogue's order; a catalogue without the guide type gets it.
    db::Query q(session::connection(), QStringLiteral(
        "select Field_Type_Sql, Field_Type_Name from (select id, btrim(Field_Type_Sql) as Field_Type_Sql, "
        "Field_Type_Name from field_type union all select null, '1', 'справочник' where not exists "
        "(select 1 from field_type where btrim(Field_Type_Sql) = '1')) t order by id nulls last"));
    q.open();
    m_types.clear();
    for (q.first(); !q.eof(); q.next())
        m_types << TypeEntry{q.fieldByName(QStringLiteral("Field_Type_Sql")).toString(),
                             q.fieldByName(QStringLiteral("Field_Type_Name")).toString()};
}

// The exact comparison with "1" works because fillTypes trims the codes. Before fillTypes has run
// the result is empty, and typeChosen has to allow for that.
QString PageColumnRows::guideTypeName() const
{
    for (const auto& t : m_types)
        if (t.sql == QLatin1String("1"))
            return t.name;
    return QString();
}

// The whole type text must match, apart from case: "VARCHAR(250)" is found, "varchar(100)" is not.
// Without a match the name is empty.
QString PageColumnRows::guideStoreTypeName() const
{
    for (const auto& t : m_types)
        if (t.sql.compare(QLatin1String("varchar(250)"), Qt::CaseInsensitive) == 0)
            return t.name;
    return QString();
}

void PageColumnRows::tbPlusClick()
{
    QList<QStandardItem*> row;
    for (int c = 0; c < ColumnCount; ++c) {
        // Every cell gets an item at once, because typeChosen uses the items of a row without a
        // null check. The guide cell is read-only, as its text comes from the guide list.
        row << new QStandardItem;
        row.last()->setEditable(c != ColGuide);
    }
    model->appendRow(row);
    grid->setEnabled(true);
    grid->setCurrentSourceRow(model->rowCount() - 1);
}

void PageColumnRows::tbDeleteClick()
{
    const int row = grid->currentSourceRow();
    // Without a current row the index is out of range and nothing is removed.
    if (row >= 0 && row < model->rowCount())
        model->removeRow(row);
    grid->setEnabled(model->rowCount() > 0);
}

int PageColumnRows::rowCount() const
{
    return model->rowCount();
}

QString PageColumnRows::cell(int row, int column) const
{
    const QStandardItem* item = model->item(row, column);
    return item ? item->text() : QString();
}

void PageColumnRows::setCaption(int row, const QString& caption)
{
    if (QStandardItem* item = model->item(row, ColField))
        item->setText(caption);
}

void PageColumnRows::setCurrentRow(int row)
{
    grid->setCurrentSourceRow(row);
}

void PageColumnRows::typeChosen(int row, const QString& typeName)
{
    if (row < 0 || row >= model->rowCount())
        return;
    // The guide is cleared before the type is looked at, so a row switched from the guide type to
    // another one keeps no guide, and choosing the guide type again asks afresh.
    model->item(row, ColGuide)->setText(QString());
    model->item(row, ColType)->setText(typeName);
    // The test for an empty name is needed in its own right: guideTypeName() is empty when the
    // catalogue is not loaded, and an empty choice would then equal it and open the guide list.
    if (typeName.isEmpty() || typeName != guideTypeName())
        return;
    const QString guide = GuideListDialog::choose(m_advanced);
    model->item(row, ColGuide)->setText(guide);
    // Type and guide stand or fall together: a cancelled guide list gives an empty guide, and the
    // type is emptied too, so no row is left with the guide type but no guide.
    model->item(row, ColType)->setText(guide.isEmpty() ? QString() : typeName);
}

// Puts the normalised captions in a set and compares sizes. "Phone", " phone " and "City" make
// three rows but two entries, so the result is true; with no rows it is false.
bool PageColumnRows::hasDuplicates() const
{
    QSet<QString> seen;
    for (int r = 0; r < model->rowCount(); ++r)
        seen.insert(cell(r, ColField).trimmed().toLower());
    return seen.size() < model->rowCount();
}

int PageColumnRows::focusEmptyCaption()
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (cell(r, ColField).isEmpty()) {
            grid->setCurrentSourceRow(r);
            grid->view()->setFocus();
            return r;
        }
    return -1;
}

// ---------------------------------------------------------------------------
// "Новые поля"

NewPageColumnsDialog::NewPageColumnsDialog(const QString& pageName, QWidget* parent) : DesignDialog(parent), m_page(pageName)
{
    setObjectName(QStringLiteral("frmNewField"));
    setWindowTitle(QStringLiteral("Новые поля"));
    auto* lay = new QVBoxLayout(this);
    m_rows = new PageColumnRows(true, QStringLiteral("Добавить позицию"), QStringLiteral("Поле"), this);
    lay->addWidget(m_rows, 1);
    const auto b = designkit::addDialogButtons(this, lay, {"bbSave", QStringLiteral("Сохранить")},
                                               {"bbNone", QStringLiteral("Отмена")});
    connect(b.ok, &QPushButton::clicked, this, [this] {
        // 55P03 is PostgreSQL's code for a lock that could not be obtained. The lock_timeout set
        // in bbSaveClick leads to it when other sessions hold the page's tables, so it gets a
        // message asking to try later; other errors keep their own text.
        designkit::report([this] { bbSaveClick(); }, [](const db::DbError& e) {
            return e.sqlState() == QLatin1String("55P03")
                ? QStringLiteral("С закладкой сейчас работают другие пользователи. Повторите попытку позже.")
                : shared::dbErrorText(e);
        });
    });
    shared::restoreWindowPlace(this);
}

void NewPageColumnsDialog::run(const QString& pageName)
{
    designkit::execFilled(designkit::freedOnClose(new NewPageColumnsDialog(pageName, mainWindowWidget())));
}

void NewPageColumnsDialog::prepareOnShow()
{
    m_rows->fillTypes();
    // The window opens with one blank row, so the user can type a caption without pressing the add
    // button first.
    m_rows->tbPlusClick();
}

void NewPageColumnsDialog::bbSaveClick()
{
    // This check comes first, so two rows without captions are reported as duplicates, while a
    // single one reaches the missing-caption message below.
    if (m_rows->hasDuplicates()) {
        shared::showMessage(QStringLiteral("Дублируются наименования новых полей. Переименуйте их и повторите "
                                                   "попытку снова."));
        return;
    }
    db::Connection& cn = session::connection();
    // All rows are checked before the transaction begins, so a row refused here leaves nothing
    // written for the rows above it.
    for (int r = 0; r < m_rows->rowCount(); ++r) {
        const QString caption = m_rows->cell(r, PageColumnRows::ColField);
        if (caption.isEmpty()) {
            m_rows->focusEmptyCaption();
            shared::showMessage(QStringLiteral("Не внесено наименование поля - сделайте это щелкнув в ячейку "
                                                       "\"поле\" и наберите его название вручную."));
            return;
        }
        // Case and trailing spaces are ignored in the captions, and columns marked as deleted do
        // not count, so the caption of a deleted column can be used again.
        db::Query same(cn, QStringLiteral("select FieldRus from PageField where coalesce(DeletePages, 0) = 0 and "
                                          "lower(btrim(PageName)) = lower(btrim(:@Pagename)) and "
                                          "lower(rtrim(FieldRus)) = lower(rtrim(:@FieldRus))"));
        same.setParam(QStringLiteral("Pagename"), m_page);
        same.setParam(QStringLiteral("FieldRus"), caption);
        same.open();
        if (!same.isEmpty()) {
            shared::showMessage(QStringLiteral("Поле ") + caption
                                        + QStringLiteral(" уже существует в базе. Измените наименование."));
            return;
        }
    }
    {
        db::Transaction t(cn);
        // "set local" holds only until the transaction ends, so the three-second limit does not
        // carry over to later work on the shared connection. It has to run inside the transaction.
        cn.exec(QStringLiteral("set local lock_timeout = '3s'"));
        db::Query number(cn, QStringLiteral("exec SELECT_NEWPAGECOLUMN :@Name, :@Number OUTPUT, :@Count"));
        number.setParam(QStringLiteral("Name"), m_page);
        // Number is an output parameter: it goes in as null and is read back after execSQL.
        number.setParam(QStringLiteral("Number"), QVariant());
        number.setParam(QStringLiteral("Count"), m_rows->rowCount());
        number.execSQL();
        int k = number.paramValue(QStringLiteral("Number")).toInt();
        // The procedure gives the first number and the rows take consecutive ones from it: with
        // Number 7 and three rows the fields are "7", "8" and "9". The numbering and the inserts
        // share the transaction, so they are committed together.
        for (int r = 0; r < m_rows->rowCount(); ++r, ++k) {
            const QString guide = m_rows->cell(r, PageColumnRows::ColGuide).trimmed();
            db::Query add(cn, QStringLiteral("exec INSERT_PAGE_COLUMN :@Field, :@FieldRus, :@PageName, :@StringType, "
                                             ":@GuideName"));
            add.setParam(QStringLiteral("Field"), QString::number(k));
            add.setParam(QStringLiteral("FieldRus"), m_rows->cell(r, PageColumnRows::ColField));
            add.setParam(QStringLiteral("PageName"), m_page);
            add.setParam(QStringLiteral("StringType"), m_rows->cell(r, PageColumnRows::ColType));
            // A column without a guide passes null, not an empty string.
            add.setParam(QStringLiteral("GuideName"), guide.isEmpty() ? QVariant() : QVariant(guide));
            add.execSQL();
        }
        t.commit();
    }
    // The open card shows the pages anew: its next opening reads them.
    logOnly(lcDesign(), [] { ContactCardWindow::reopenAllPages(); });
    // Reached only after the commit; a database error leaves the method earlier and the window
    // stays open with its rows.
    accept();
}
