/*
 * Shows one page of a contact's card as a grid over a stored procedure's rows, for one contact or
 * for all rows within a period. The constructor builds the tool bar, menus, grid and period panel;
 * rows are read only by reload. They pass from rowsQuery into a result model and then through
 * PageTabRowsModel, which lays the page's own column list over the result and is the model the
 * grid sees. Mode, period and contact are state that rowsQuery reads at each call, so they are set
 * before reload. Rows are addressed by result row number or by id.
 */
#include "card/CardPageTab.h"

#include "card/Log.h"
#include "card/PageCellEdit.h"
#include "card/PageGridColleagues.h"
#include "card/PageTabImages.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/StandardIcons.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <optional>

namespace {

// The grid's columns over the page procedure's result: the page's own column
// list (captions and component names), each column showing the result column
// of its data field. The columns are the result's in its order, the all-rows
// columns PIC and PPZ last, so a column is the same number in the grid and in
// the result whenever the result has it.
class PageTabRowsModel : public QAbstractTableModel, public db::ResultCells {
public:
    // The column list is held by pointer and read live, so the owner must keep it alive as long as
    // a view asks this model for cells.
    PageTabRowsModel(db::ResultModel* source, const QList<PageColumn>* columns, QObject* parent)
        : QAbstractTableModel(parent), m_source(source), m_columns(columns)
    {
        // The source's reset is passed on in two halves. The column map is rebuilt between them,
        // so that views asking again after endResetModel already get the new result's columns.
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            mapColumns();
            endResetModel();
        });
        // Column numbers may differ between the two models, so a change of one cell is reported
        // for its whole row: a change in row 4, result column 7 becomes row 4 from column 0 to the
        // last. Row numbers are the same in both.
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                    emit dataChanged(index(a.row(), 0), index(b.row(), columnCount() - 1), roles);
                });
    }

    // Must run for each new result, because the same data field may stand at another number there.
    // A field the result lacks is kept as -1, so the map still has one entry for each page column.
    void mapColumns()
    {
        m_map.clear();
        m_pictures.clear();
        for (const PageColumn& c : *m_columns) {
            m_map.append(m_source->columnIndex(c.dataField));
            m_pictures.append(pagecell::cellKind(c.stringType) == pagecell::CellKind::Picture);
        }
    }
    // Gives -1 both for a column the result lacks and for one beyond the map, as before the first
    // result; the callers show such a cell empty.
    int sourceColumn(int column) const { return m_map.value(column, -1); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_source->rowCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_columns->size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const int c = sourceColumn(index.column());
        if (c < 0)
            return QVariant();
        // The icon is worked out here from the page column, while text and the other roles come
        // straight from the result cell.
        if (role == Qt::DecorationRole)
            return pictureMark(index, c);
        return m_source->data(m_source->index(index.row(), c), role);
    }
    // The roles of a cell at once, from one cell of the result.
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override
    {
        // Follows the same rules as data, but looks up the column and builds the source index once
        // for all roles. A change to one of the two must be made in the other.
        const int c = sourceColumn(index.column());
        if (c < 0) {
            // The span may hold values from an earlier cell, so each role is cleared rather than
            // left alone.
            for (QModelRoleData& d : roleDataSpan)
                d.clearData();
            return;
        }
        const QModelIndex cell = m_source->index(index.row(), c);
        for (QModelRoleData& d : roleDataSpan)
            d.setData(d.role() == Qt::DecorationRole ? pictureMark(index, c) : m_source->data(cell, d.role()));
    }
    // Every cell but a picture's shows its result cell alone.
    const db::ResultSet* plainResultCell(int row, int column, int* resultRow, int* resultColumn) const override
    {
        const int c = sourceColumn(column);
        if (c < 0 || m_pictures.value(column))
            return nullptr;
        return m_source->plainResultCell(row, c, resultRow, resultColumn);
    }
    // A picture cell shows whether a file is kept ("загружен" / "файла
    // нет" is its text), a file-name cell with a name its file's mark.
    QVariant pictureMark(const QModelIndex& index, int sourceColumn) const
    {
        if (!m_pictures.value(index.column()))
            return QVariant();
        const PageColumn& column = m_columns->at(index.column());
        // Kept means that the cell's display text is not empty; the text itself is not examined.
        const bool kept = !m_source->data(m_source->index(index.row(), sourceColumn), Qt::DisplayRole).toString().isEmpty();
        // A field name containing "files" in any letter case gets a link icon when filled and no
        // icon when empty. Other picture columns have an icon in both states.
        if (column.dataField.contains(QLatin1String("files"), Qt::CaseInsensitive))
            return kept ? QVariant(standardicons::icon(QStyle::SP_FileLinkIcon)) : QVariant();
        return standardicons::icon(kept ? QStyle::SP_FileIcon : QStyle::SP_DialogDiscardButton);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= m_columns->size())
            return QVariant();
        if (role == Qt::DisplayRole)
            return m_columns->at(section).caption;
        // The component name travels under UserRole, so a column can be recognised without relying
        // on its caption.
        if (role == Qt::UserRole)
            return m_columns->at(section).componentName;
        return QVariant();
    }

private:
    db::ResultModel* m_source;
    const QList<PageColumn>* m_columns;
    QList<int> m_map;        // grid column -> result column
    QList<bool> m_pictures;  // grid column -> a picture column (kinds read with each result)
};

} // namespace

CardPageTab::CardPageTab(db::Connection& cn, int pageId, const QString& pageName, const QString& caption,
                           QWidget* parent)
    : QWidget(parent), m_cn(cn), m_pageId(pageId), m_caption(caption)
{
    // The page name is the tab's object name and the ending of most child names: for a page "Abc"
    // the add button is "tbAddAbc" and the grid "gridAbc".
    setObjectName(pageName);
    const QString p = pageName;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top: the tool bar and the header line.
    m_newPanel = new QWidget(this);
    m_newPanel->setObjectName(QStringLiteral("NewPanel") + p);
    m_newPanel->setFixedHeight(33);
    auto* top = new QHBoxLayout(m_newPanel);
    top->setContentsMargins(0, 0, 0, 0);
    m_toolBar = new QToolBar(m_newPanel);
    m_toolBar->setObjectName(QStringLiteral("ToolBar") + p);
    m_toolBar->setIconSize(QSize(16, 16));
    top->addWidget(m_toolBar);
    m_pnlText = new QLabel(m_newPanel);
    m_pnlText->setObjectName(QStringLiteral("pnlText") + p);
    QFont bold = m_pnlText->font();
    bold.setBold(true);
    m_pnlText->setFont(bold);
    top->addWidget(m_pnlText, 1);
    root->addWidget(m_newPanel);

    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName(QStringLiteral("pmTbAdd"));
    QAction* plain = m_addMenu->addAction(QStringLiteral("Новая строка"));
    plain->setObjectName(QStringLiteral("pmTbAddNewString"));
    QAction* nested = m_addMenu->addAction(QStringLiteral("Вложенная строка"));
    nested->setObjectName(QStringLiteral("pmTbAddInputString"));
    m_reportMenu = new QMenu(this);
    m_reportMenu->setObjectName(QStringLiteral("tbReportMenu"));

    // The page commands, left to right; the icons are the tab picture list's
    // stand-ins for the history image list.
    const struct {
        // A null name makes the entry a separator.
        const char* name;
        QStyle::StandardPixmap icon;
        const char* hint;
        // Stored on the button as a dynamic property, so that the read-only state can be applied
        // by looking at the buttons rather than at a second list of names.
        bool offWhenReadOnly;
    } buttons[] = {
        {"tbAdd", QStyle::SP_FileIcon, "Добавить строку", true},
        {"tbDelete", QStyle::SP_TrashIcon, "Удалить строку", true},
        {"tbClear", QStyle::SP_DialogResetButton, "Очистить ячейку", true},
        {"tbCopyClipboard", QStyle::SP_FileDialogContentsView, "Копировать в буфер обмена", false},
        {nullptr, {}, nullptr, false},
        {"tbShb", QStyle::SP_FileDialogDetailedView, "Шаблон строки", true},
        {"tbAutoCalc", QStyle::SP_ComputerIcon, "Поля с автовычислениями", true},
        {"tbSettings", QStyle::SP_FileDialogListView, "Настройки для группировок", false},
        {nullptr, {}, nullptr, false},
        {"tbEdit", QStyle::SP_DialogOpenButton, "Окно редактирования", true},
        {"tbReport", QStyle::SP_DialogSaveButton, "Печатные бланки", true},
        {"tbPhone", QStyle::SP_DriveNetIcon, "Набрать телефонный номер", false},
        {"tbAllShow", QStyle::SP_DirHomeIcon,
         "Полный (все записи) или частичный (записи к выделенному контакту) режим показа", false},
    };
    int separator = 0;
    for (const auto& b : buttons) {
        if (!b.name) {
            QAction* s = m_toolBar->addSeparator();
            // Separators are numbered from 1 in tool bar order, since they have no name of their
            // own.
            s->setObjectName(QStringLiteral("tbSeparator%1").arg(++separator) + p);
            continue;
        }
        auto* tb = new QToolButton(m_toolBar);
        const QString name = QLatin1String(b.name);
        tb->setObjectName(name + p);
        tb->setIcon(standardicons::icon(b.icon));
        tb->setToolTip(QString::fromUtf8(b.hint));
        tb->setAutoRaise(true);
        tb->setProperty("offWhenReadOnly", b.offWhenReadOnly);
        m_toolBar->addWidget(tb);
        // The key is the bare name without the page name, so button("tbAdd") works alike on each
        // page.
        m_buttons.insert(name, tb);
    }
    m_buttons.value(QStringLiteral("tbAllShow"))->setCheckable(true);
    // The menu entries choose the kind of row and change the button's look; they add no row
    // themselves.
    onTriggered(plain, this, [this] { setAddNested(false); });
    onTriggered(nested, this, [this] { setAddNested(true); });

    // The result model comes first because the shown model connects to it at once. The grid gets
    // its model only in the first reload.
    m_model = new db::ResultModel(this);
    m_shown = new PageTabRowsModel(m_model, &m_columns, this);
    m_grid = new GridView(this);
    m_grid->setObjectName(QStringLiteral("grid") + p);
    root->addWidget(m_grid, 1);

    m_pnlImage = new QWidget(this);
    m_pnlImage->setObjectName(QStringLiteral("pnlImage") + p);
    m_pnlImage->setFixedHeight(100);
    m_pnlImage->hide();
    root->addWidget(m_pnlImage);

    // Bottom: the period of the all-rows mode.
    m_allPanel = new QWidget(this);
    m_allPanel->setObjectName(QStringLiteral("AllPanel") + p);
    m_allPanel->setFixedHeight(30);
    auto* all = new QHBoxLayout(m_allPanel);
    all->setContentsMargins(5, 2, 5, 2);
    auto* lbBegin = new QLabel(QStringLiteral("все c"), m_allPanel);
    lbBegin->setObjectName(QStringLiteral("LabelBegin") + p);
    m_dateBegin = new QDateEdit(m_allPanel);
    m_dateBegin->setObjectName(QStringLiteral("DateEditBegin") + p);
    m_dateBegin->setCalendarPopup(true);
    m_dateBegin->setMinimumDate(QDate(1753, 1, 1));
    // The minimum date marks an unset period; setAllRowsMode replaces it when the all-rows mode is
    // switched on.
    m_dateBegin->setDate(m_dateBegin->minimumDate());   // no period chosen yet
    m_dateBegin->setFixedWidth(95);
    auto* lbEnd = new QLabel(QStringLiteral("по"), m_allPanel);
    lbEnd->setObjectName(QStringLiteral("LabelEnd") + p);
    m_dateEnd = new QDateEdit(m_allPanel);
    m_dateEnd->setObjectName(QStringLiteral("DateEditEnd") + p);
    m_dateEnd->setCalendarPopup(true);
    m_dateEnd->setMinimumDate(QDate(1753, 1, 1));
    m_dateEnd->setDate(m_dateEnd->minimumDate());
    m_dateEnd->setFixedWidth(95);
    m_allButton = new QPushButton(QStringLiteral("Применить"), m_allPanel);
    m_allButton->setObjectName(QStringLiteral("AllButton") + p);
    m_allButton->setFixedSize(100, 22);
    for (QWidget* w : std::initializer_list<QWidget*>{lbBegin, m_dateBegin, lbEnd, m_dateEnd, m_allButton})
        all->addWidget(w);
    all->addStretch(1);
    root->addWidget(m_allPanel);
    m_allPanel->hide();

    // The grid helpers get callbacks instead of values, so they see the table name, caption,
    // columns and rows as they are at the time of the call, not as they were in the constructor.
    pagegrid::Shown shown;
    shown.conn = &m_cn;
    shown.grid = m_grid;
    shown.table = [this] { return tableName(); };
    shown.caption = [this] { return m_caption; };
    shown.contactOf = [this](int sourceRow) { return rowContactId(sourceRow); };
    shown.rowIdOf = [this](int sourceRow) { return cellValue(sourceRow, QStringLiteral("id")).toLongLong(); };
    shown.columnAt = [this](int gridColumn) { return columnAt(gridColumn); };
    shown.dropField = [this](const QString& field) { dropField(field); };
    pagegrid::followColleagues(this, shown);
    pagegrid::keepTypedOnLoss(this, shown);
}

// The shown model points at m_columns, and members are destroyed before QWidget deletes its
// children. Left to that, the grid could ask a model whose column list, or which itself, is
// already gone.
CardPageTab::~CardPageTab()
{
    // The grid goes before the models it shows.
    delete m_grid;
    m_grid = nullptr;
}

bool CardPageTab::allRows() const
{
    return m_bitAllShow;
}

QDate CardPageTab::periodBegin() const
{
    return m_dateBegin->date();
}

QDate CardPageTab::periodEnd() const
{
    return m_dateEnd->date();
}

bool CardPageTab::setAllRowsMode(bool allRows)
{
    // Set before the reload at the end, since rowsQuery chooses the procedure by it.
    m_bitAllShow = allRows;
    m_allPanel->setVisible(allRows);
    // Keeps the button in step when the mode is set from code and not by a click.
    if (QToolButton* b = button(QStringLiteral("tbAllShow")))
        b->setChecked(allRows);
    // Each date is judged by itself, so a chosen begin survives an unset end. On 15 May an unset
    // pair becomes 15 February to 15 May. Leaving the mode keeps the dates for the next time.
    if (allRows) {
        // A period from before 1990 was never chosen: the last three months.
        if (m_dateBegin->date().year() < 1990)
            m_dateBegin->setDate(QDate::currentDate().addMonths(-3));
        if (m_dateEnd->date().year() < 1990)
            m_dateEnd->setDate(QDate::currentDate());
    }
    // These two columns belong to the all-rows mode and are hidden, not removed, so switching
    // needs no new column list.
    for (const QString& fixed : {QStringLiteral("PIC"), QStringLiteral("PPZ")})
        if (const PageColumn* c = column(fixed))
            m_grid->setColumnVisible(c->gridColumn, allRows);
    return reload();
}

// Finds a column by page field first, and only then by data field or component name, ignoring
// case. A name column made by pageItemNameColumn shares its item's field and is kept out of the
// first pass by tag -2: "Goods" gives the item, "GoodsNamePos" the name column. The pointer leads
// into m_columns and is valid only until that list changes.
const PageColumn* CardPageTab::column(const QString& name) const
{
    for (const PageColumn& c : m_columns)
        if (c.field.compare(name, Qt::CaseInsensitive) == 0 && !c.field.isEmpty() && c.tag != -2)
            return &c;
    for (const PageColumn& c : m_columns)
        if (c.dataField.compare(name, Qt::CaseInsensitive) == 0 || c.componentName.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const PageColumn* CardPageTab::columnAt(int gridColumn) const
{
    // The columns are kept in grid order: asked for each cell painted.
    if (gridColumn >= 0 && gridColumn < m_columns.size() && m_columns[gridColumn].gridColumn == gridColumn)
        return &m_columns[gridColumn];
    // Serves a list whose positions and grid numbers no longer agree.
    for (const PageColumn& c : m_columns)
        if (c.gridColumn == gridColumn)
            return &c;
    return nullptr;
}

QStringList CardPageTab::autoCalcFields() const
{
    QStringList out;
    // Derived columns copy the field and the flag of the column they come from, so a field can
    // appear more than once.
    for (const PageColumn& c : m_columns)
        if (c.autoCalc)
            out << c.field;
    return out;
}

QToolButton* CardPageTab::button(const QString& name) const
{
    return m_buttons.value(name);
}

// Builds the query without opening it. The single-contact form has neither title nor dates; page
// and contact are bound last because both forms take them.
db::Query CardPageTab::rowsQuery(int contactId) const
{
    db::Query q(m_cn);
    if (m_bitAllShow) {
        q.setSQL(QStringLiteral("exec SELECT_PAGES2 :@page, :@id_contacts, :@title, :@DateBegin, :@DateEnd"));
        // The routine names the contacts by the one title rule; the field is
        // passed for its contract only.
        q.setParam(QStringLiteral("title"), QStringLiteral("id_contacts"));
        // Both bounds are midnights, and the end is moved on by a day: a period of 1 to 31 March
        // is passed as 1 March 00:00 and 1 April 00:00.
        q.setParam(QStringLiteral("DateBegin"), QDateTime(m_dateBegin->date(), QTime(0, 0)));
        // The end day is included.
        q.setParam(QStringLiteral("DateEnd"), QDateTime(m_dateEnd->date().addDays(1), QTime(0, 0)));
    } else {
        q.setSQL(QStringLiteral("exec SELECT_PAGES :@page, :@id_contacts"));
    }
    q.setParam(QStringLiteral("page"), pageName());
    q.setParam(QStringLiteral("id_contacts"), contactId);
    return q;
}

// Queues the same query that reload opens, which is why both take it from rowsQuery. Mode, period
// and contact must not change between this call and reload(true), or the two queries would differ.
void CardPageTab::readRowsAhead(db::Round& round, int contactId) const
{
    round.addCursor(rowsQuery(contactId), QStringLiteral("tarvix_page_rows"));
}

// With readAhead the caller has already run a round holding this page's query; otherwise reload
// runs one of its own. Returns false when the rows could not be read.
bool CardPageTab::reload(bool readAhead)
{
    // Taken before the result is replaced, since the row number may mean another row afterwards
    // while the id still finds the same one.
    const qint64 keep = currentRowId();
    m_openFailed = false;
    try {
        db::Query q = rowsQuery(m_contactId);
        // Declared outside the if so that the round lives until the query has been opened and its
        // result handed over.
        std::optional<db::Round> own;
        if (!readAhead) {
            own.emplace(m_cn);
            readRowsAhead(*own, m_contactId);
            own->run();
        }
        q.open();
        m_model->setResult(q.result());
    } catch (const db::DbError& err) {
        // A lost connection is left to the caller, and reloaded is then not emitted. With any
        // other database error the tab stays usable: it is emptied, the user is told, and reloaded
        // is still emitted.
        if (err.connectionLost())
            throw;
        m_openFailed = true;
        m_model->setResult(nullptr);
        shared::showMessage(QStringLiteral("При открытии закладки: \r") + shared::dbErrorText(err));
    }
    // True on the first load only; later results reach the grid as model resets, so its model is
    // not set again.
    if (m_grid->sourceModel() != m_shown)
        m_grid->setModel(m_shown);
    // A page without rows has its grid disabled, which also covers a failed read.
    m_grid->setEnabled(m_model->rowCount() > 0);
    // Zero means that no row was current. If the row has gone from the new result, setCurrentRowId
    // returns false and chooses no other.
    if (keep > 0)
        setCurrentRowId(keep);
    emit reloaded();
    return !m_openFailed;
}

QVariant CardPageTab::cellValue(int sourceRow, const QString& dataField) const
{
    // The name is looked up in the result, not in the page's columns, so a field without a grid
    // column can be read too. An unknown field or a row out of range gives an invalid value.
    const int c = m_model->columnIndex(dataField);
    if (c < 0 || sourceRow < 0 || sourceRow >= m_model->rowCount())
        return QVariant();
    return m_model->value(sourceRow, c);
}

void CardPageTab::setCellValue(int sourceRow, const QString& dataField, const QVariant& value)
{
    // An unknown field or a row out of range is passed over without a message.
    const int c = m_model->columnIndex(dataField);
    if (c >= 0 && sourceRow >= 0 && sourceRow < m_model->rowCount())
        m_model->setValue(sourceRow, c, value);
}

int CardPageTab::rowOfId(qint64 id) const
{
    const int c = m_model->columnIndex(QStringLiteral("id"));
    if (c < 0)
        return -1;
    // A plain scan that stops at the first match; the all-rows mode may make it long, so it suits
    // single lookups rather than a loop over rows.
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->value(r, c).toLongLong() == id)
            return r;
    return -1;
}

// The choice goes by the PIC column of the loaded result, not by the mode flag, so the answer fits
// the rows on show even when the mode has changed but the reload has not yet happened. Zero means
// no such row.
qint64 CardPageTab::rowContactId(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= m_model->rowCount())
        return 0;
    // The all-rows mode gives each row's contact (PIC).
    if (const int pic = m_model->columnIndex(QStringLiteral("PIC")); pic >= 0)
        return m_model->value(sourceRow, pic).toLongLong();
    return m_contactId;
}

void CardPageTab::dropField(const QString& field)
{
    pagegrid::dropFieldColumns(m_grid, m_columns, field);
}

qint64 CardPageTab::currentRowId() const
{
    // The row is checked against the result as well, because the grid's current row is only a
    // number. Zero stands for no current row or no id column.
    const int row = m_grid->currentSourceRow();
    const int c = m_model->columnIndex(QStringLiteral("id"));
    if (row < 0 || c < 0 || row >= m_model->rowCount())
        return 0;
    return m_model->value(row, c).toLongLong();
}

bool CardPageTab::setCurrentRowId(qint64 id)
{
    const int row = rowOfId(id);
    if (row < 0)
        return false;
    m_grid->setCurrentSourceRow(row);
    return true;
}

// Has no page field, so column() can find it only in its second pass, by "id" or "_id_".
PageColumn pageIdColumn()
{
    PageColumn id;
    id.dataField = QStringLiteral("id");
    id.componentName = QStringLiteral("_id_");
    id.locked = true;
    return id;
}

// Reads the query's current row and does not move it, so the caller steps through the rows. A
// field read as "Price " gives the data field "Price" and the component name "_Price_".
PageColumn pageFieldColumn(const db::Query& fields)
{
    PageColumn c;
    c.field = fields.fieldByName(QStringLiteral("Field")).toString().trimmed();
    c.dataField = c.field;
    c.caption = fields.fieldByName(QStringLiteral("FieldRus")).toString();
    c.componentName = QLatin1Char('_') + c.field + QLatin1Char('_');
    // Brought to one form, trimmed and in lower case, so that later comparisons need not care how
    // the type was typed.
    c.stringType = fields.fieldByName(QStringLiteral("StringType")).toString().trimmed().toLower();
    c.autoCalc = fields.flag(QStringLiteral("AutoCalculateField"));
    return c;
}

// Starts as a copy of the item, so caption, type and page field stay the same. For the item
// "Goods" the data field becomes "GoodsNamePos" and the component name "_GoodsNamePos_".
PageColumn pageItemNameColumn(const PageColumn& item)
{
    PageColumn name = item;
    name.dataField = item.field + QStringLiteral("NamePos");
    name.componentName = QLatin1Char('_') + item.field + QStringLiteral("NamePos_");
    // This mark makes column() return the item itself when asked for the shared field.
    name.tag = -2;
    return name;
}

// Keeps the picture's field and type, so the cell counts as a picture cell and gets its icon from
// pictureMark. A file field "Files1" gives the component name "_Files1file_".
PageColumn pageFileColumn(const PageColumn& picture, const QString& fileField)
{
    PageColumn file = picture;
    file.dataField = fileField;
    file.caption = QStringLiteral("Открыть");
    file.componentName = QLatin1Char('_') + file.dataField + QStringLiteral("file_");
    return file;
}

QList<CardPageTab*> pageTabsIn(const QTabWidget* tabs)
{
    QList<CardPageTab*> out;
    // Other kinds of tabs fail the cast and are skipped; the pages come out in tab order and still
    // belong to the tab widget.
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* t = qobject_cast<CardPageTab*>(tabs->widget(i)))
            out << t;
    return out;
}

void CardPageTab::setAddNested(bool nested)
{
    // The choice is kept even when there is no add button to show it; icon and hint are changed
    // together so that they agree with it.
    m_addNested = nested;
    if (QToolButton* add = m_buttons.value(QStringLiteral("tbAdd"))) {
        add->setIcon(style()->standardIcon(nested ? QStyle::SP_FileDialogNewFolder : QStyle::SP_FileIcon));
        add->setToolTip(nested ? QStringLiteral("Вложенная строка") : QStringLiteral("Добавить строку"));
    }
}
