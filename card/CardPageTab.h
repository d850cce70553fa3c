#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractItemModel;
class QTabWidget;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;
class GridView;

namespace db { class Connection; class Query; class ResultModel; class Round; }

// One column of a page tab's grid. A page field gives one column, or two (a
// picture: the file and its name column; a nomenclature item: the hidden id
// and the shown name column); the three fixed columns TURNAME, PIC and PPZ
// follow the field columns.
struct PageColumn {
    QString field;          // the page table column ("1", "2", ...); "" for TURNAME, PIC, PPZ
    QString dataField;      // the result column it shows ("3", "3files", "5NamePos", "TURNAME")
    QString caption;        // the header text (FieldRus, "Открыть", "Пользователь", ...)
    QString componentName;  // "_<dataField>_", "_<field>file_" for a file name column, "_TURNAME_"
    QString stringType;     // trimmed PageField.StringType: "int", "float", "datetime", "text",
                            // "image", "link", "bigint", "warehouse", "varchar(250)"...; "" for fixed columns
    QString guideName;      // PageField.GuideName; empty for an ordinary column
    int tag = 0;            // -1 hidden nomenclature id, -2 nomenclature name, -4..-9 warehouse, 0 otherwise
    int gridColumn = -1;    // the grid's column (GridView column, cellEdited's column); the
                            // result model's column of the same data is model()->columnIndex(dataField)
    bool guide = false;     // takes its values from a guide (the cell holds the value's id)
    bool autoCalc = false;  // computed from other columns of the row
    bool locked = false;    // not edited in place (guide, date, long text, picture, file name,
                            // nomenclature, warehouse, auto-calculated, fixed, read-only page)
    bool dropped = false;   // an administrator deleted the field while the grid showed it
    bool fixedColumn() const { return field.isEmpty(); }
};

// The row id column that leads every page grid.
PageColumn pageIdColumn();
// The column of a page field from the current row of the page's field list
// (Field, FieldRus, StringType, AutoCalculateField).
PageColumn pageFieldColumn(const db::Query& fields);
// The nomenclature name column that goes with an item's id column.
PageColumn pageItemNameColumn(const PageColumn& item);
// The file name column (result column `fileField`) that goes with a picture
// column.
PageColumn pageFileColumn(const PageColumn& picture, const QString& fileField);

// A page tab of the contact card: the tab sheet named after the page table
// ("PageForCont<n>") with its all-rows panel, tool bar, header line, picture
// strip and grid. The card builds it (createPagesFromBase) and opens its rows
// when the tab is shown (showUserMakePage); the tool bar's commands are
// connected by PageCommands::bindPageTab.
class CardPageTab : public QWidget {
    Q_OBJECT
public:
    CardPageTab(db::Connection& cn, int pageId, const QString& pageName, const QString& caption,
                 QWidget* parent = nullptr);
    ~CardPageTab() override;

    db::Connection& connection() const { return m_cn; }
    int pageId() const { return m_pageId; }
    QString pageName() const { return objectName(); }   // "PageForCont<n>", the tab's component name
    QString tableName() const { return objectName(); }
    QString caption() const { return m_caption; }

    // The page is read-only for the user (any of the user's roles says so),
    // or the card is open read-only.
    bool readOnly() const { return m_readOnly; }
    // All-rows mode: the rows of every contact whose record date lies in the
    // period (both days included) instead of the open contact's rows.
    bool allRows() const;
    QDate periodBegin() const;
    QDate periodEnd() const;
    // Switches the tab between the contact's rows and all rows (the panel,
    // the tool button and the PIC/PPZ columns follow) and reads the rows.
    bool setAllRowsMode(bool allRows);
    // The contact whose rows are shown.
    int contactId() const { return m_contactId; }

    const QList<PageColumn>& columns() const { return m_columns; }
    // The column of a page field ("3"), of a result column ("3files") or of a
    // component name ("_3_"); nullptr when the page has none.
    const PageColumn* column(const QString& name) const;
    const PageColumn* columnAt(int gridColumn) const;
    // Page fields computed from other columns of the row.
    QStringList autoCalcFields() const;

    GridView* grid() const { return m_grid; }
    // The rows on the grid: the page procedure's result (empty before the
    // first open). The grid shows it through a model of the page's columns:
    // source rows are the same, columns are found by name:
    //   model()->setValue(row, model()->columnIndex(col->dataField), value);
    db::ResultModel* model() const { return m_model; }
    // A cell of a source row by the result column's name; null when absent.
    QVariant cellValue(int sourceRow, const QString& dataField) const;
    // Shows a value in a cell without reading the rows again.
    void setCellValue(int sourceRow, const QString& dataField, const QVariant& value);

    // Tool bar buttons by their name without the page ("tbAdd", "tbDelete",
    // "tbClear", "tbCopyClipboard", "tbShb", "tbAutoCalc", "tbSettings",
    // "tbEdit", "tbReport", "tbPhone", "tbAllShow"); object names are the
    // name followed by the page table name. nullptr for an unknown name.
    QToolButton* button(const QString& name) const;
    QToolBar* toolBar() const { return m_toolBar; }
    QMenu* reportMenu() const { return m_reportMenu; }        // printed forms of the page
    QMenu* addMenu() const { return m_addMenu; }              // "Новая строка" / "Вложенная строка"
    // The add button's choice while the grid is grouped: true for a row
    // nested under the selected group.
    bool addNested() const { return m_addNested; }
    // The kind of row the add button makes, shown by its picture and hint.
    void setAddNested(bool nested);
    QLabel* headerText() const { return m_pnlText; }
    QWidget* imagePanel() const { return m_pnlImage; }
    QWidget* allPanel() const { return m_allPanel; }
    QDateEdit* dateBegin() const { return m_dateBegin; }
    QDateEdit* dateEnd() const { return m_dateEnd; }
    QPushButton* allButton() const { return m_allButton; }

    // Reads the rows again, keeping the current row (by id) when it is still
    // there. False when the page procedure failed: the message is shown and
    // the grid stays empty. The page routine's call and its cursor's rows
    // come in one round trip; `readAhead`: a round that still lives was
    // given them (readRowsAhead), else they are sent on their own.
    bool reload(bool readAhead = false);
    // Adds the rows reload() reads for a contact in the tab's mode, period
    // and title field to a round sent before it.
    void readRowsAhead(db::Round& round, int contactId) const;
    // The id of the grid's current page row; 0 without one.
    qint64 currentRowId() const;
    // Makes the row of that id current; false when it is not shown.
    bool setCurrentRowId(qint64 id);
    // The source row of a page row id; -1 when not shown.
    int rowOfId(qint64 id) const;
    // The contact a source row belongs to (in the all-rows mode each row's
    // own); 0 when unknown.
    qint64 rowContactId(int sourceRow) const;
    // Takes the columns of a page field an administrator deleted out of the
    // grid (pagegrid::dropFieldColumns).
    void dropField(const QString& field);

signals:
    // The rows were read again (reload, a tab change, a mode switch).
    void reloaded();

private:
    friend class ContactCardWindow;
    friend class ReadOnlyCardWindow;

    // The page routine's call for the rows of a contact (all contacts' rows
    // of the period in the all-rows mode).
    db::Query rowsQuery(int contactId) const;

    db::Connection& m_cn;
    int m_pageId = 0;
    QString m_caption;
    bool m_readOnly = false;
    bool m_pageOnlyRead = false;
    bool m_bitAllShow = false;
    int m_contactId = 0;
    QList<PageColumn> m_columns;

    GridView* m_grid = nullptr;
    db::ResultModel* m_model = nullptr;
    QAbstractItemModel* m_shown = nullptr;   // header proxy over m_model
    QToolBar* m_toolBar = nullptr;
    QHash<QString, QToolButton*> m_buttons;
    QMenu* m_reportMenu = nullptr;
    QMenu* m_addMenu = nullptr;
    bool m_addNested = false;
    QWidget* m_newPanel = nullptr;
    QLabel* m_pnlText = nullptr;
    QWidget* m_pnlImage = nullptr;
    QWidget* m_allPanel = nullptr;
    QDateEdit* m_dateBegin = nullptr;
    QDateEdit* m_dateEnd = nullptr;
    QPushButton* m_allButton = nullptr;
    bool m_openFailed = false;
};

// The page tabs among the sheets of `tabs`, in tab order.
QList<CardPageTab*> pageTabsIn(const QTabWidget* tabs);
