#pragma once

#include "shell/SingleWindow.h"
#include "reports/AdvReportCompiler.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QToolButton;
class QWidget;
namespace db { class Connection; class ResultModel; }

// The advanced report wizard ("Мастер отчетов"): name, tables, fields to
// show, their column names, then numbered cycles of arithmetic, grouping and
// logic steps; the preview compiles the definition, the save stores it.
class AdvReportWizardDialog : public QDialog, public SingleWindow<AdvReportWizardDialog> {
    Q_OBJECT
public:
    explicit AdvReportWizardDialog(QWidget* parent = nullptr);

    // "Новый отчет": the one wizard, modal, for a new report.
    static void mmCreateAdvReportClick();
    // "Редактировать" of the report list: the one wizard, modal, on that report.
    static void openForEdit(int reportId, db::Connection* conn = nullptr);
    // Refreshes the report list window after a save (set by that window).
    static std::function<void(int reportId)> refreshReportList;

    // The connection the wizard works on; the main window's when not set.
    db::Connection* dbConnection = nullptr;
    bool editMode = false;
    int openReportId = 0;
    int sqlReportId = 0;
    int saveMode = 0;          // 0 normal, 1 save as new, 2 saved once in this window
    bool pendingSave = false;
    bool silentSave = false;
    int wizardPage = 1;
    int stepNo = 1;
    int cycleNo = 0;
    QStringList columnNames;
    QStringList ifingCodes, ifingNames;
    int maxConditionId = 0;

    // The definition in memory.
    struct TableRow { int id = 0; QString name, nameRus; bool chosen = false; };
    struct FieldRow { QString realTable, tableName, realField, field; bool show = false, guide = false; };
    struct AliasRow { QString pageName, pageNameRus, fieldName, fieldNameRus, alias; bool guide = false; QString key; };
    struct SumRow { QString guid; int cycle = 0; QString field1, op, field2, result; };
    struct GroupRow { QString guid; int cycle = 0; QString field, operation, newName; };
    struct LogicRow {
        QString guid; int id = 0; int cycle = 0; QString field1, op, field2, linksEng, link;
        bool checkParam = false; QString checkParamType, checkGuideName;
    };
    struct ParamRow { QString par, parName, parType, guidName; };
    QList<TableRow> tableRows;
    QList<FieldRow> fieldRows;
    QList<AliasRow> aliasRows;
    QList<SumRow> sumRows;
    QList<GroupRow> groupRows;
    QList<LogicRow> logicRows;
    QList<ParamRow> params;

    void load();
    void bbNextClick();
    void bbPriorClick();
    void bbShowClick();
    void bbSaveClick();
    void bbSaveAsClick();
    void tbRefreshClick();
    void sbCloseClick();
    void resultGridDoubleClicked();
    // Adds a row of the current cycle to the grid of the page shown.
    void addCycleRow();
    void deleteCycleRow(int gridRow);
    // The condition shown in that row of the logic grid; nullptr when none.
    LogicRow* conditionAt(int gridRow);
    // "Поле или значение" of a condition row: 0 text, 1 guide, 2 date, 3+ a column.
    void valueEntry(int gridRow, int choice);
    // Ticks or unticks a table, coupling the project tables.
    void setTableChosen(int row, bool chosen);
    // Answer "Да" (true) or "Нет" to checkOldStep: kind 1 logic, 2 arithmetic, 3 grouping.
    bool checkOldStep(int kind);

    // The wizard save and the free-SQL save; false when nothing was saved.
    bool saveReport();
    bool saveSqlReport();

    // A live report of that name (trimmed, letter case aside) other than
    // `exceptId`; 0 when there is none.
    static int liveReportNamed(db::Connection& c, const QString& name, int exceptId);

    advreport::Definition definition() const;
    bool rbSQLValueChecked() const;
    const advreport::Result& lastPreview() const { return m_preview; }
    db::ResultModel* previewModel() const { return m_model; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildPages();
    QList<QTableWidget*> layoutGrids() const;
    void fillPickLists();
    void header(bool shortForm);
    void showPage(int pageNo);
    void showTables();
    void showFields();
    void showAliases();
    void showCycleRows();
    void readGrids();
    void refreshColumnNames();
    void presetKinds(int cycle, bool firstWins);
    bool pageChecks();
    bool arriveOnFields();
    bool arriveOnAliases();
    void rebuildFields(bool keepMarks);
    void menuEntry(int reportId, const QString& name);
    // Writes name and comment into the report row and deletes its detail rows.
    void rewriteReportRow(int id);
    bool insertReportRow(int* id);
    QString newGuid() const;
    db::Connection& conn() const;

    QLabel* pnlTop = nullptr;
    QStackedWidget* notebook = nullptr;
    QLineEdit* edName = nullptr;
    QLineEdit* edComment = nullptr;
    QTableWidget* gridBegin = nullptr;
    QRadioButton* rbMaster = nullptr;
    QRadioButton* rbSQLValue = nullptr;
    QTableWidget* gridName = nullptr;
    QToolButton* tbRefresh = nullptr;
    QTableWidget* listGrid = nullptr;
    QRadioButton* rbLogic = nullptr;
    QRadioButton* rbChecked = nullptr;
    QRadioButton* rbGroup = nullptr;
    QTableWidget* gridFields = nullptr;
    QTableWidget* groupingStepsGrid = nullptr;
    QTableWidget* logicStepsGrid = nullptr;
    QPlainTextEdit* memoSQL = nullptr;
    QTableWidget* gridParams = nullptr;
    QWidget* pnlS = nullptr;
    QTableView* resultGrid = nullptr;
    QPushButton* bbNext = nullptr;
    QPushButton* bbPrior = nullptr;
    QPushButton* bbSaveAs = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbShow = nullptr;
    QPushButton* bbClose = nullptr;

    QStringList m_linkNames, m_links, m_groupNames, m_groupOps, m_paramTypes, m_valueChoices;
    advreport::Result m_preview;
    db::ResultModel* m_model = nullptr;
    bool m_filling = false;
};


// "Сохранить как...": asks the new name and comment of a report.
class SaveReportAsDialog : public QDialog, public SingleWindow<SaveReportAsDialog> {
    Q_OBJECT
public:
    explicit SaveReportAsDialog(AdvReportWizardDialog* wizard);
    void bbYesClick();

    QLineEdit* edName = nullptr;
    QLineEdit* edComment = nullptr;

private:
    AdvReportWizardDialog* m_wizard;
};


void installAdvReportWindows();
