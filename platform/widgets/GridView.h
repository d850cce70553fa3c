#pragma once

#include "platform/widgets/GridModel.h"

#include <QColor>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <optional>

class QHeaderView;
class QMenu;
class QActionGroup;
class QAction;
class QAbstractItemDelegate;
class QListWidget;

// The editor a grid column offers in place (see GridView::setColumnEditor).
// List: a drop-down of the column's values (setColumnPickList); only a listed
// value is taken, Delete empties the cell.
enum class GridEditorKind { None, Text, Integer, Float, Date, DateTime, Time, List };

namespace gridview_detail {
class GridTree;
class GridHeader;
class GroupPanel;
class FooterBar;
class GridDelegate;
}

// The grid every list window uses: the rows of any table model (a database
// result model in most windows) shown through a GridModel: sorting, a
// grouping panel (drag a column header onto it; several levels), group and
// grid footers with totals, the header and footer popup menus, a column
// chooser, incremental search in the focused column, multi-row selection and
// a layout kept in the settings store.
//
// Columns are the source model's columns; a column is identified in stored
// layouts by its name: the source header's Qt::UserRole text when it has one,
// else its caption.
class GridView : public QWidget {
    Q_OBJECT
public:
    // What a cell of a data row looks like; a window's hook may change it
    // (row colours, marks, display texts). Invalid colours keep the defaults.
    struct CellStyle {
        QModelIndex index;     // grid model index of the cell
        int sourceRow = -1;
        int column = -1;
        bool selected = false;
        bool focused = false;
        QString text;
        QColor background;
        QColor foreground;
        bool bold = false;
    };
    using CellStyleHook = std::function<void(CellStyle&)>;

    explicit GridView(QWidget* parent = nullptr);
    ~GridView() override;

    // How the program tells the user that a grid could not read its further
    // rows (GridModel::rowsReadFailed): set once by the program's message
    // service, it serves every grid. Unset, the failure is only logged.
    using ReadFailureReport = std::function<void(GridView* grid, std::exception_ptr error, int rowsShown)>;
    static void setReadFailureReport(ReadFailureReport report);

    // The source model is not owned. Columns keep their layout when a model
    // with the same column names is set again.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* sourceModel() const;
    GridModel* gridModel() const { return m_model; }
    QTreeView* view() const;
    QHeaderView* header() const;

    // Columns, by source column number.
    QString columnName(int column) const;
    int columnByName(const QString& name) const;   // -1 when absent (case-insensitive)
    QString columnCaption(int column) const;
    QList<int> columnsInOrder() const;             // visual order, hidden ones included
    void moveColumn(int column, int visualIndex);
    void setColumnVisible(int column, bool visible);
    bool isColumnVisible(int column) const;
    // Widths. A column is as wide as its caption and the texts of its first
    // rows need, until the user sets its width (by dragging or double
    // clicking its header's edge, or through setUserColumnWidth); from then
    // on his width stays, and the stored layout keeps it with that mark.
    // setColumnWidth gives the program's width, in place of any earlier
    // one (the user's too): the column keeps at least that much and still
    // widens to its texts.
    void setColumnWidth(int column, int width);
    void setUserColumnWidth(int column, int width);
    bool isColumnWidthSetByUser(int column) const;
    int columnWidth(int column) const;
    // Grows the grid's window by the width its shown columns lack, up to the
    // free width of the window's screen (a window never narrows); the pixels
    // it grew by.
    int widenWindowToColumns();
    int focusedColumn() const;                     // -1 without a current cell

    // Panels.
    void setGroupPanelVisible(bool visible);
    bool isGroupPanelVisible() const;
    void setFooterVisible(bool visible);           // the grid footer
    bool isFooterVisible() const;
    void setColumnChooserVisible(bool visible);
    bool isColumnChooserVisible() const;
    // The columns the chooser offers, in its order; empty: every column in
    // the grid's order.
    void setChooserColumns(const QList<int>& columns);

    // Rows.
    int currentSourceRow() const;                  // -1 on a group row or without rows
    void setCurrentSourceRow(int sourceRow);       // expands its groups, selects the row
    QList<int> selectedSourceRows() const;         // in selection order

    // Layout: column order, widths, visibility, grouping, sorting.
    void saveLayout(const QString& registryKey) const;
    bool restoreLayout(const QString& registryKey);   // false when nothing is stored

    void setCellStyleHook(CellStyleHook hook);
    const CellStyleHook& cellStyleHook() const { return m_styleHook; }

    // The two popup menus, prepared for a column (shown by right clicks on the
    // header, the grid footer or a group footer row).
    QMenu* headerMenu(int column);
    QMenu* footerMenu(int column, const QModelIndex& groupFooter = QModelIndex());

    // The text typed so far by incremental search.
    QString searchText() const { return m_search; }
    // Incremental search over rows the model has not read yet (a big result
    // read block by block): the source row of the first row, from display
    // position `from` on and then from the top, whose cell of `column` starts
    // with `text` (any case); -1 when none; kSearchHere leaves the search to
    // the view (among the rows it has, reading on block by block).
    using RowFinder = std::function<int(int column, const QString& text, int from)>;
    static constexpr int kSearchHere = -2;
    void setRowFinder(RowFinder finder) { m_finder = std::move(finder); }
    // A jump to the end of a big result read block by block (Ctrl+End, the
    // scroll bar dragged to the bottom): makes the last row a row of the
    // model without reading the rows before it; false leaves the view to
    // read on block by block.
    using EndReacher = std::function<bool()>;
    void setEndReacher(EndReacher reacher) { m_endReacher = std::move(reacher); }
    bool reachEnd();

    // Editing in place. A column with an editor opens it on F2, on typing
    // or through editCell; the view never writes the model: it reports the
    // new value through cellEdited (only when it differs from the shown
    // one) and the receiver stores it and shows it (an overlay value in
    // the model, or a reload). Text, Integer and Float editors deliver the
    // typed text, Date a QDate, DateTime a QDateTime, Time a QTime; an
    // emptied editor delivers a null QVariant. A List editor delivers the
    // chosen text.
    using CellEditableHook = std::function<bool(int sourceRow, int column)>;
    void setColumnEditor(int column, GridEditorKind kind);   // None (default): not edited
    GridEditorKind columnEditor(int column) const;
    // The values a List column offers, in their order (15 rows dropped down).
    void setColumnPickList(int column, const QStringList& values);
    QStringList columnPickList(int column) const { return m_pickLists.value(column); }
    // A column whose cells are chosen through the given delegate's editor
    // (a drop-down, say): it opens on a double click or F2; the delegate
    // writes the choice itself.
    void setColumnPicker(int column, QAbstractItemDelegate* delegate);
    // Decides per cell; unset: every cell of a column with an editor.
    void setCellEditableHook(CellEditableHook hook);
    bool editCell(int sourceRow, int column);     // false when the cell is not editable
    QWidget* cellEditor() const;                  // the open editor, or nullptr
    int cellEditorColumn() const;                 // the open editor's column; -1 without one
    // What the open editor holds that the window has not been given yet
    // (cellEdited comes when it closes): its cell and the text as typed.
    // Empty without an editor, or while its text still reads as the cell's
    // value.
    struct PendingEdit {
        int sourceRow = -1;
        int column = -1;
        QString text;
    };
    std::optional<PendingEdit> pendingEdit() const;
    bool commitCellEditor();                      // closes the open editor, keeping its value
    void cancelCellEditor();                      // closes it, dropping the value

signals:
    void cellEdited(int sourceRow, int column, const QVariant& oldValue, const QVariant& newValue);
    // A typed text the cell's kind cannot read (no date, no time) was dropped
    // when the user left the cell; `hint` says how to type it.
    void cellRefused(int sourceRow, int column, const QString& typed, const QString& hint);
    void currentRowChanged(int sourceRow);
    // The footer menu's "Операции между группами" was chosen.
    void footerOperationsRequested(int column, bool groupFooter);
    // A grid footer total is about to change; a handler may refuse it.
    void footerSummaryChanging(int column, SummaryKind kind, bool* allow);

private:
    static ReadFailureReport& readFailureReport();
    friend class gridview_detail::GridTree;
    friend class gridview_detail::GridHeader;
    friend class gridview_detail::GroupPanel;
    friend class gridview_detail::FooterBar;
    friend class gridview_detail::GridDelegate;

    void rowsRebuilt();
    void aboutToRebuild();
    int textWidth(int column) const;
    int cellsTextWidth(int column, int first, int rows) const;
    void fitColumn(int column, bool growOnly);
    void fitColumns();
    void widenColumnsToShownRows();
    void widenColumnsSoon();   // once the scroll or the rows that came settle
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool cellEditable(int sourceRow, int column) const;
    void placeCellEditor();
    void installEditFilter();
    bool openPicker(const QModelIndex& index);   // false unless a picker column's data cell
    void closeCellEditor(bool keep);
    QString cellEditorText() const;
    void headerClicked(int column, Qt::KeyboardModifiers modifiers);
    bool incrementalSearch(const QString& text);
    void refreshChooser();
    void buildMenus();
    QByteArray columnMime(int column, bool fromPanel) const;
    int columnFromMime(const QMimeData* mime, bool* fromPanel = nullptr) const;

    GridModel* m_model = nullptr;
    gridview_detail::GridTree* m_tree = nullptr;
    gridview_detail::GridHeader* m_header = nullptr;
    gridview_detail::GroupPanel* m_groupPanel = nullptr;
    gridview_detail::FooterBar* m_footer = nullptr;
    QPointer<QWidget> m_chooser;
    QListWidget* m_chooserList = nullptr;
    QList<int> m_chooserColumns;
    CellStyleHook m_styleHook;

    // widths: columns (by lower-case name) the user sized, and the program's
    // least widths; the column count last fitted
    QSet<QString> m_userWidths;
    QHash<QString, int> m_leastWidths;
    int m_fittedColumns = -1;

    // state kept across a rebuild of the rows
    int m_keepRow = -1;
    QStringList m_expanded;

    QString m_search;
    bool m_searching = false;
    bool m_widenAsked = false;   // widenColumnsSoon() waits for the event loop
    RowFinder m_finder;
    EndReacher m_endReacher;

    QMenu* m_headerMenu = nullptr;
    QMenu* m_footerMenu = nullptr;
    int m_menuColumn = -1;
    QPersistentModelIndex m_menuGroupFooter;
    bool m_menuInGroup = false;
    QAction* m_sortAsc = nullptr;
    QAction* m_sortDesc = nullptr;
    QAction* m_groupBy = nullptr;
    QAction* m_chooserAction = nullptr;
    QList<QAction*> m_alignActions;
    QList<QAction*> m_kindActions;
    QAction* m_operationsAction = nullptr;

    // editing in place
    QHash<int, GridEditorKind> m_editors;
    QHash<int, QStringList> m_pickLists;
    CellEditableHook m_editableHook;
    QPointer<QWidget> m_cellEditor;
    int m_editRow = -1;
    int m_editColumn = -1;
    QVariant m_editOld;
    bool m_editFilterInstalled = false;
    QSet<int> m_pickers;
    bool m_closingEditor = false;
};
