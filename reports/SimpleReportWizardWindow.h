#pragma once

#include "shell/SingleWindow.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QSplitter;
class QTableWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// One row of the field tree of a simple report: a table (ParentId 0) or a
// field of it, as REPORT_TREE gives them.
struct ReportFieldTreeRow {
    int id = 0;
    int parentId = 0;
    QString fieldRus, fieldEng, pageNameEng;
    int visible = -1;          // "Показ. в отчете": -1 not set, 0 unticked, 1 ticked
    bool handleGuide = false;
    QString operRus, operEng;
    bool isTable() const { return parentId == 0; }
};

// One condition row of a simple report, as the wizard's grid holds it.
struct ReportConditionRow {
    QString leftBracked, leftOperation, operation, rightOperation, rightBracked, linksOperation;
    QString leftTable, leftField, rightTable, rightField, sqlLabel;
    bool leftGuide = false;
    int rightGuide = -1;       // -1 not set yet, else 0 / 1
};

// The texts of the condition grid's drop-downs.
namespace simplereport {
extern const QString linkAnd;      // "И (все условия)"
extern const QString linkOr;       // "ИЛИ (одно из условий)"
extern const QStringList rightKinds;   // "Текст", "Поля", "Дата", "Функция даты", "Значение из справочника"
extern const QStringList treeOperations;   // "", "Количество", "Сумма"
// The link as the query writes it: "", "or" or "and".
QString sqlLink(const QString& linksOperation);
// A date as a report stores it: '5/3/2009'.
QString dateLiteral(int day, int month, int year);
}

// "Мастер простых отчетов": the name and comment, the output fields ticked in
// the field tree (with a count or sum each) and the condition rows of one
// simple report; saves it and runs it in the result window. One at a time,
// modeless, on top; frees itself on closing.
class SimpleReportWizardWindow : public QWidget, public SingleWindow<SimpleReportWizardWindow> {
    Q_OBJECT
public:
    explicit SimpleReportWizardWindow(QWidget* parent = nullptr);

    // The openers: "Новый простой отчет" (-1) and the list window's
    // "Добавить отчет" / "Редактировать". A wizard already open on another
    // report asks to save its changes first, then loads the one asked for.
    static SimpleReportWizardWindow* openWindow(int reportId, const QString& name = QString(), const QString& comment = QString());

    int openReportId = -1;
    QLineEdit* edName = nullptr;
    QLineEdit* edComment = nullptr;
    QTreeWidget* structureTree = nullptr;
    QTableWidget* listGrid = nullptr;

    QList<ReportFieldTreeRow> treeRows;        // the field tree in tree order
    QList<ReportConditionRow> conditionRows;    // the condition rows in grid order
    QStringList operatorList;              // the operator texts (FILTERS_IFING)

    // Reads the tree, the operators and the condition rows of openReportId.
    void load();
    // The ticking rules of "Показ. в отчете" for a row of treeRows.
    void setTick(int treeRow, bool on);
    // The tree "Операция" of a field row.
    void setTreeOperation(int treeRow, const QString& operRus);

    // Condition rows as the grid and the pickers change them.
    int currentCondition() const;          // -1 without rows
    void setCurrentCondition(int row);
    void appendCondition(const ReportConditionRow& c);
    void setCondition(int row, const ReportConditionRow& c);
    void setConditionText(int row, int column, const QString& text);   // the drop-down columns
    void btnAddRowClick();                 // "Добавить позиция"
    void btnDeleteRowClick();              // "Удалить"
    void tbAddFieldClick();                // "Условие: добавить поле" (add mode)
    void leftFieldButtonClick(int row);    // the button of a "Лев. поле" cell (replace mode)
    void listGridDoubleClicked(int row, int column);
    // A kind chosen in the "Прав. поле" drop-down (Algorithms of the wizard).
    void rightKindChosen(int row, const QString& kind);
    void setTreePanelVisible(bool visible);

    // Saves (false when a check failed: its message was shown).
    bool saveReportInBase();
    void btnSaveClick() { saveReportInBase(); }
    // "Выполнить": saves when needed, runs the report and shows the result.
    void btnRunClick();

    void showConditions();                 // the grid from conditionRows
    void showTree();                       // the tree from treeRows

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildWindow();
    bool writeReport();
    void treeCellEdited(QTreeWidgetItem* item, int column);
    QSplitter* m_split = nullptr;
    QToolBar* m_toolBar = nullptr;
    QWidget* pnlTree = nullptr;
    QToolButton* tbHideTree = nullptr;
    QToolButton* tbShowTree = nullptr;
    bool m_filling = false;
    bool m_loaded = false;
};

// True while the wizard's report has no unsaved change.
extern bool reportSaved;
// Mode of the left-field picker: true replaces the current row's left field,
// false appends condition rows.
extern bool leftFieldReplace;

// The menu commands of the simple reports, the run menu and the windows'
// registration (SimpleReportListWindows.cpp).
void installSimpleReportWindows();
