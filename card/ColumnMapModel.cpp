/*
 * Presents a query result through a chosen list of columns and sets up the current user's contact
 * columns on a grid. ColumnMapModel keeps, beside its column list, the matching result positions,
 * and data goes through them to the source model. The positions are worked out again whenever the
 * columns are set or the source is reset, as a new result may order its columns differently.
 * showUserContactColumns reads the user's settings, builds the ordered list, gives it to the model
 * and then applies widths and visibility to the grid by the same positions.
 */
#include "card/ColumnMapModel.h"

#include "card/Log.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Swallow.h"
#include "shell/Session.h"

#include <QHash>
#include <algorithm>

// The source's signals are passed on with unchanged row numbers, since rows match one to one. The
// source is not owned and must outlive its use here.
ColumnMapModel::ColumnMapModel(db::ResultModel* source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source)
{
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        // The mapping is renewed before endResetModel, because views read the data again as soon
        // as the reset ends.
        mapColumns();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                // The whole width of the changed rows is reported, as a source column may stand at
                // another place here or at several. With no columns there is no valid last index
                // to report.
                if (!m_columns.isEmpty())
                    emit dataChanged(index(a.row(), 0), index(b.row(), columnCount() - 1), roles);
            });
}

void ColumnMapModel::setColumns(const QList<Column>& columns)
{
    beginResetModel();
    m_columns = columns;
    mapColumns();
    endResetModel();
}

void ColumnMapModel::mapColumns()
{
    // m_map runs parallel to m_columns: entry i is the result position for shown column i. If the
    // columns are "B", "A" and the result holds A, B, the map is 1, 0.
    m_map.clear();
    for (const Column& c : m_columns)
        m_map.append(m_source->columnIndex(c.dataField));
}

int ColumnMapModel::columnOf(const QString& dataField) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).dataField.compare(dataField, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ColumnMapModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no rows or columns below it.
    return parent.isValid() ? 0 : m_source->rowCount();
}

int ColumnMapModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ColumnMapModel::data(const QModelIndex& index, int role) const
{
    // A negative position means the column has no data in this result: the cell stays empty while
    // its header still shows.
    const int c = sourceColumn(index.column());
    if (c < 0)
        return QVariant();
    return m_source->data(m_source->index(index.row(), c), role);
}

QVariant ColumnMapModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_columns.at(section).caption;
    // The component name travels under UserRole, so a caller can identify a column without relying
    // on its caption.
    if (role == Qt::UserRole)
        return m_columns.at(section).componentName;
    return QVariant();
}

void showUserContactColumns(db::Connection& cn, GridView* grid, ColumnMapModel* model,
                            const std::function<QString(const QString& field)>& componentName)
{
    struct Col {
        QString field, caption;
        int width, index;
        bool visible;
    };
    // Tells which fields take their values from a guide; names are trimmed here and below so that
    // the look-up matches.
    QHash<QString, bool> guideFields;
    db::Query guides(cn, QStringLiteral("SELECT Field, GUIDE FROM FIELD_NAME"));
    guides.open();
    for (guides.first(); !guides.eof(); guides.next())
        guideFields.insert(guides.fieldByName(QStringLiteral("Field")).toString().trimmed(),
                           guides.fieldByName(QStringLiteral("GUIDE")).toInt() != 0);
    QList<Col> rows;
    db::Query fields(cn, QStringLiteral("exec SELECT_FIELDS_USER :@id_user"));
    fields.setParam(QStringLiteral("id_user"), currentUserId);
    fields.open();
    for (fields.first(); !fields.eof(); fields.next()) {
        const QString field = fields.fieldByName(QStringLiteral("field")).toString().trimmed();
        // The number column is left out here because it is added below with its own settings.
        if (field.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
            continue;
        // A guide field "Region" becomes "#Region"; a field unknown to the look-up counts as a
        // plain one.
        rows << Col{guideFields.value(field) ? QStringLiteral("#") + field : field,
                    fields.fieldByName(QStringLiteral("field_name")).toString(),
                    fields.fieldByName(QStringLiteral("ColumnWidth")).toInt(),
                    fields.fieldByName(QStringLiteral("ColumnIndex")).toInt(),
                    fields.fieldByName(QStringLiteral("ColumnVisible")).toInt() != 0};
    }
    // The stable sort keeps the procedure's order among fields with the same index.
    std::stable_sort(rows.begin(), rows.end(), [](const Col& a, const Col& b) { return a.index < b.index; });
    // The number column: the user's place, width and visibility.
    Col number{QStringLiteral("id_contacts"), QStringLiteral("№"), 50, 0, true};
    // The number column's kept place and width: it shows at its defaults.
    logOnly(lcCard(), [&] {
        db::Query q(cn, QStringLiteral("select * from IdContactsWidth where id_user=:@id_user"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        if (!q.isEmpty()) {
            number.index = q.fieldByName(QStringLiteral("ColIndex")).toInt();
            number.width = q.fieldByName(QStringLiteral("W")).toInt();
            number.visible = q.fieldByName(QStringLiteral("Visible")).toInt() != 0;
        }
    });
    if (number.width <= 0)
        number.width = 50;
    // The place is limited to the list: with 4 fields a kept index of 7 puts the number column
    // last, and -1 puts it first.
    rows.insert(qBound(0, number.index, int(rows.size())), number);
    rows << Col{QStringLiteral("UserColor"), QStringLiteral("UserColor"), 10, int(rows.size()), false};
    // Taken over the complete list, so that when the user has hidden everything the number column
    // is shown regardless and the grid is not blank.
    const bool anyVisible = std::any_of(rows.begin(), rows.end(), [](const Col& c) { return c.visible; });

    QList<ColumnMapModel::Column> shown;
    for (const Col& c : rows)
        shown << ColumnMapModel::Column{c.field, c.caption, componentName(c.field)};
    // The model gets its columns before the grid is adjusted, because the loop addresses grid
    // columns by their position in this list.
    model->setColumns(shown);
    for (int i = 0; i < rows.size(); ++i) {
        const bool numberColumn = rows.at(i).field == QLatin1String("id_contacts");
        grid->setColumnVisible(i, rows.at(i).visible || (numberColumn && !anyVisible));
        // A missing or zero width becomes 100, so a visible column cannot collapse to nothing.
        grid->setColumnWidth(i, rows.at(i).width > 0 ? rows.at(i).width : 100);
        grid->setColumnEditor(i, GridEditorKind::None);
    }
}
