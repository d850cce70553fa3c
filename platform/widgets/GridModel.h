#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <exception>
#include <functional>
#include <vector>

// Kinds of column totals, numbered and named as the grids store them.
enum class SummaryKind { None = 0, Sum = 1, Min = 2, Max = 3, Count = 4, Avg = 5 };

QString summaryKindName(SummaryKind kind);               // "cstNone", "cstSum"...
SummaryKind summaryKindFromName(const QString& name);     // unknown: None

// The rows a grid shows over any table model: sorted, grouped by several
// columns, with an optional footer row under every group. The source model is
// never copied: the proxy keeps one vector of source row numbers in display
// order plus the groups as ranges of that vector. Sort keys are read once per
// rebuild, totals once per rebuild (a rebuild follows a change of grouping,
// sorting, totals or a reset of the source).
//
// Shape: without grouping the root holds the data rows. With N grouping levels
// the root holds the groups of level 0, each group its sub-groups, the groups
// of the last level their data rows; with group footers on, every group ends
// with one footer row.
class GridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum RowKind { DataRow, GroupRow, GroupFooterRow };
    enum Role {
        RowKindRole = Qt::UserRole + 100,   // RowKind
        SourceRowRole,                      // source row of a data row, else -1
        GroupLevelRole,                     // level of a group or group footer row
        GroupRowCountRole,                  // data rows under a group
    };
    struct SortKey {
        int column;
        Qt::SortOrder order;
        bool operator==(const SortKey& o) const { return column == o.column && order == o.order; }
    };
    // A footer cell as shown: a window may change its text and background.
    struct FooterCell {
        bool inGroup = false;        // a group footer (else the grid footer)
        QModelIndex group;           // the group row of a group footer
        int column = -1;
        SummaryKind kind = SummaryKind::None;
        QVariant value;              // the computed total
        QString text;
        QColor background;
    };
    using FooterTextHook = std::function<void(FooterCell&)>;

    explicit GridModel(QObject* parent = nullptr);

    // A different model starts without grouping, sorting and totals.
    void setSourceModel(QAbstractItemModel* model);
    QAbstractItemModel* sourceModel() const { return m_source; }

    // Several changes as one: the rows are rebuilt once at the outermost end.
    void beginUpdate();
    void endUpdate();

    // Grouping levels, outermost first.
    void setGrouping(const QList<int>& columns);
    const QList<int>& grouping() const { return m_grouping; }
    void groupByColumn(int column, int level = -1);   // level -1: as the last level
    void ungroupColumn(int column);
    bool isGrouped(int column) const { return m_grouping.contains(column); }
    void setColumnGroupable(int column, bool groupable);   // false also ungroups
    bool isColumnGroupable(int column) const { return !m_notGroupable.contains(column); }

    // Sort keys. Grouped columns are always sorted first (ascending unless a
    // key gives their order), then the other keys in order.
    void setSorting(const QList<SortKey>& keys);
    const QList<SortKey>& sorting() const { return m_sort; }
    // Sorts by one column: the keys of columns that are not grouped are
    // dropped unless `add`.
    void sortByColumn(int column, Qt::SortOrder order, bool add = false);
    int sortOrder(int column) const;   // -1 unsorted, else Qt::SortOrder

    // Totals.
    void setFooterSummary(int column, SummaryKind kind);
    SummaryKind footerSummary(int column) const { return m_footerKinds.value(column, SummaryKind::None); }
    void setGroupSummary(int column, SummaryKind kind);
    SummaryKind groupSummary(int column) const { return m_groupKinds.value(column, SummaryKind::None); }
    void setGroupFootersVisible(bool visible);
    bool groupFootersVisible() const { return m_groupFooters; }
    QVariant footerValue(int column) const;                                // grid total
    QVariant groupValue(const QModelIndex& groupOrFooter, int column) const;   // group total
    FooterCell footerCell(int column) const;                              // grid footer cell
    void setFooterTextHook(FooterTextHook hook);
    // The size a column's caption needs, asked of the view that shows it
    // (Qt::SizeHintRole) where the source gives none; an invalid answer
    // lets the header size the caption itself.
    using CaptionSizer = std::function<QVariant(int section)>;
    void setCaptionSizer(CaptionSizer sizer) { m_captionSizer = std::move(sizer); }
    void setColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment columnAlignment(int column) const;

    // While one is open, the DisplayRole of a date-time cell over a
    // db::ResultModel may come as the same date and time in UTC
    // (db::ResultModel::localFieldsRole): the text shown is the same, read
    // without asking the system's time zone for each value. Only the grid's
    // delegate opens one, around reading a cell to show it.
    class ShownValues {
    public:
        explicit ShownValues(const GridModel* model) : m_model(model)
        {
            if (m_model)
                ++m_model->m_shownValues;
        }
        ~ShownValues()
        {
            if (m_model)
                --m_model->m_shownValues;
        }
        ShownValues(const ShownValues&) = delete;
        ShownValues& operator=(const ShownValues&) = delete;

    private:
        const GridModel* m_model;
    };

    // The value type of a source column (from its first rows).
    QMetaType columnType(int column) const;
    static bool isNumericType(QMetaType type);
    static bool isDateType(QMetaType type);

    // Rows.
    RowKind rowKind(const QModelIndex& index) const;
    int sourceRow(const QModelIndex& index) const;          // -1 unless a data row
    QModelIndex indexForSourceRow(int sourceRow, int column = 0) const;
    int displayRowCount() const { return int(m_order.size()); }   // data rows
    int sourceRowAt(int displayPosition) const { return m_order[size_t(displayPosition)]; }
    int displayPosition(int sourceRow) const;                // -1 when unknown
    // Leaves these source rows out of the grid (rows deleted meanwhile,
    // shown no more without reading the rows again) until the source is
    // reset; the number of rows newly left out.
    int hideSourceRows(const QList<int>& rows);
    int hiddenRowCount() const { return int(m_hiddenRows.size()); }
    QString groupPath(const QModelIndex& group) const;       // stable name of a group row

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The roles of a data cell at once: the cell's source index is found
    // once and each role read from it (a delegate asks for seven).
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Data cells of such a column stay editable when the source's are, so
    // that the view's delegate for the column opens its own editor.
    void setColumnEditedByDelegate(int column, bool on);
    // More rows of a source that is read as they are needed.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // While set, fetchMore() reads nothing: a view laying out rows that
    // already fill it asks for more rows than it shows (see GridView).
    void setFetchHeld(bool held) { m_fetchHeld = held; }
    // Reads every remaining row of such a source (grouping and totals do it
    // themselves).
    void fetchAllRows();
    // The source is a result read block by block: sorting is the server's
    // (the keys are kept and shown, the rows come in their order).
    bool sourcePartial() const;
    // The source's rows came, or still come, a block at a time since it was
    // last reset: rows shown later may hold longer texts than the first.
    bool sourceReadInBlocks() const { return m_sourceInBlocks || sourcePartial(); }
    // Reading the source's further rows failed (rowsReadFailed): the rows
    // read before are all it shows, until the source is reset.
    bool rowsMissing() const { return m_rowsMissing; }

signals:
    // Reading further rows of the source failed (fetchMore, fetchAllRows):
    // the error, and the data rows shown, which are not all of them. The
    // source reads no more.
    void rowsReadFailed(std::exception_ptr error, int rowsShown);
    // After every rebuild (grouping, sorting, totals or source changed).
    void rowsRebuilt();
    // The sort keys changed (a source sorted by the server reads its rows anew).
    void sortingChanged();

private:
    struct Group {
        int parent = -1;           // -1: top level
        int level = 0;
        int position = 0;          // row among its parent's children
        int first = 0, last = 0;   // range in m_order, half open
        QList<int> children;       // sub-groups
    };
    struct Totals {
        double sum = 0;
        qint64 values = 0;         // non-null values
        qint64 rows = 0;
        double minKey = 0, maxKey = 0;
        int minRow = -1, maxRow = -1;   // source rows holding the extremes
    };

    void invalidate();
    void rebuild();
    void readFailed(std::exception_ptr error);
    // A role of a data row's cell, read from the cell of the source.
    QVariant dataRowValue(const QModelIndex& sourceCell, int role) const;
    // The roles of a date-time cell being shown (see ShownValues).
    void shownDateTimeData(const QModelIndex& sourceCell, QModelRoleDataSpan roleDataSpan) const;
    bool appendRows(const QModelIndex& parent, int first, int last);
    void computeTotals();
    QVariant totalValue(const Totals& t, SummaryKind kind, int column) const;
    QString summaryText(const QVariant& value, SummaryKind kind) const;
    int groupOf(const QModelIndex& groupIndex) const;   // group id of a group row, -1 otherwise
    int containerOf(const QModelIndex& index) const { return int(index.internalId()) - 1; }
    int childGroupCount(int container) const;
    int leafRowsOf(int container) const;
    bool isLeafContainer(int container) const;
    QString groupText(int group) const;
    QList<int> effectiveSortColumns(QList<Qt::SortOrder>* orders) const;

    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_sourceConnections;
    int m_updateDepth = 0;
    bool m_dirty = false;
    bool m_fetchingAll = false;
    bool m_sourceInBlocks = false;   // see sourceReadInBlocks()
    bool m_rowsMissing = false;      // see rowsMissing()
    bool m_fetchHeld = false;

    QList<int> m_grouping;
    QList<int> m_notGroupable;
    QSet<int> m_delegateEdited;
    QList<SortKey> m_sort;
    QHash<int, SummaryKind> m_footerKinds;
    QHash<int, SummaryKind> m_groupKinds;
    QHash<int, Qt::Alignment> m_alignment;
    bool m_groupFooters = false;
    FooterTextHook m_footerHook;
    CaptionSizer m_captionSizer;

    std::vector<int> m_order;              // display order of source rows
    QSet<int> m_hiddenRows;                // source rows left out (hideSourceRows)
    mutable std::vector<int> m_positionOf; // source row -> display position (built on demand)
    std::vector<Group> m_groups;
    QList<int> m_rootGroups;
    QHash<int, Totals> m_footerTotals;                    // column -> grid totals
    QHash<int, std::vector<Totals>> m_groupTotals;        // column -> per group
    // column -> meta type id, -1 while not known: asked for every cell a
    // view shows or measures, so kept by column number.
    mutable std::vector<int> m_typeCache;
    // Columns whose first rows gave no typed value (a picture column's
    // cells show no text), with the number of rows looked at: asked again
    // only once more rows have come.
    mutable QHash<int, int> m_untypedRows;
    mutable int m_shownValues = 0;                        // open ShownValues scopes
};
