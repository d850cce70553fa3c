#pragma once

#include "shell/SingleWindow.h"
#include "platform/widgets/GridView.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QAction;
class QComboBox;
class QMenu;
class QFrame;
class QLabel;
class QListWidget;
class QRadioButton;
class QSplitter;
class QToolButton;
class ColumnMapModel;
namespace db { class ResultModel; class ResultSet; }

// One column of a project grid, as the field catalogue gives it.
struct ProjectColumn {
    QString field;        // the result column it shows: "id", "Ext", "12"
    QString name;         // the grid column's name: "_id_", "_Ext_", "_12_"
    QString caption;
    int tag = 0;          // 0 plain, 99 guide list, 1 computed, -1 contact link
    // The editor the column opens in edit mode (None: never edited in place).
    GridEditorKind editor = GridEditorKind::None;
    bool readOnly = false;
    bool visible = true;
    int colour = -1;      // stored colour value (BGR); -1 for the row colours
    QStringList pickList; // the values a guide column offers
};

// One of the three linked grids of the projects window with its rows.
struct ProjectGrid {
    QString kind;                  // "PROJECTS", "Stage", "Payment"
    QString name;                  // "gridProjects", "gridStage", "gridPayment"
    GridView* grid = nullptr;
    db::ResultModel* data = nullptr;
    ColumnMapModel* columns = nullptr;
    QList<ProjectColumn> cols;
    QStringList footerOperations;  // footer expressions of the column totals
    // The sort kept across a reload: the column's field and its direction
    // (-1: none).
    QString sortField;
    int sortOrder = -1;
    QList<GridModel::SortKey> shownSort;   // the sort as last shown (header clicks)
    bool scrollAttached = true;
    // The footer totals the server computed over the grid's scope (null:
    // none, or the statement failed) and the statement that gave them.
    std::shared_ptr<const db::ResultSet> summResult;
    QString summStatement;

    int columnOf(const QString& field) const;          // grid column of a field, -1 when none
    const ProjectColumn* column(const QString& field) const;
    int rowCount() const;
    qint64 focusedId() const;                          // -1 without a focused row
    QVariant focusedValue(const QString& field) const;
    int rowOfId(qint64 id) const;                      // source row, -1 when absent
};

// The projects window: the projects the chosen project filter lists for the
// window's contact, the stages of the focused project and the payments of the
// focused stage (or of the whole project). One exists at a time (instance());
// it stays on top of the program's windows with a taskbar button of its own.
class ProjectsWindow : public QWidget, public SingleWindow<ProjectsWindow> {
    Q_OBJECT
public:
    ProjectsWindow();

    // The window's contact: -1 none, -2 the not linked mode.
    int targetContactId = 0;
    QList<int> filterIds;          // ids of the cbFilters items, in order
    QStringList currencyFields;    // table kind + field id of every currency field

    ProjectGrid projects, stages, payments;

    // Showing: module names, filters, contact, the chain of loads, the saved
    // state, the rights. Called before the window is first shown.
    void prepareOnShow();
    // Sets the module's window name on the caption and the tool hints.
    void applyWindowName(const QString& name);
    // The panel captions (projects, stages, payments).
    QString panelCaption(int panel) const;
    void setPanelCaption(int panel, const QString& caption);

    // ---- Columns and sorting (ProjectsWindowGrids.cpp).
    void buildGridColumns(ProjectGrid& g);
    void loadGuidePickLists(ProjectGrid& g);
    void loadCurrencyFields();
    void saveGridSort(ProjectGrid& g);
    void restoreGridSort(ProjectGrid& g);
    void loadFooterKinds(ProjectGrid& g);
    void saveFooterKinds(ProjectGrid& g);
    void loadFooterOperations();
    // The edit mode switch of a grid: editors and the add and delete buttons.
    void applyEditMode(ProjectGrid& g);

    // ---- The chain of loads (ProjectsWindowChain.cpp).
    void applyProjectFilter(int contact, qint64 project);
    void refreshStageGrid(qint64 projectId);
    void selectStage(qint64 stageId);
    void reloadStagesInPlace(qint64 stageId);
    void refreshPaymentGrid(qint64 stageId);
    void refreshPaymentsOfCurrentStage();
    void refreshDetailGrids();
    void reloadForMainGridContact();
    void cbFiltersCloseUp();
    void cbNoListCloseUp();
    void fillFilterList();
    void selectFilterById(int id);

    // Re-runs the selected filter as closing the filter list does (sorts
    // kept, the contact taken again from the main grid), focusing `project`.
    void reapplyFilter(qint64 project);

    // ---- Footer totals (FooterOperationsDialog.cpp): computed by the server
    // over the grid's scope; false when no column has a footer kind.
    bool refreshSummaryFooter(ProjectGrid& g);
    // The footer text of a column: the server's total when there is one.
    void gridCustomDrawFooter(const ProjectGrid& g, GridModel::FooterCell& cell) const;
    // "Панель итогов": shows the footer and refreshes it, or hides it.
    void tbSumClick(ProjectGrid& g, bool down);
    // The footer menu of a grid: a kind chosen for a column, and
    // "Операции между группами".
    void footerKindChosen(ProjectGrid& g, int column, SummaryKind kind, bool* allow);
    void footerOperationsChosen(ProjectGrid& g, int column);
    ProjectGrid* gridByName(const QString& name);

    // ---- Files of projects, stages and payments (ProjectFiles.cpp).
    void fillProjectFiles();
    void fillStageFiles();
    void fillPaymentFiles();
    void dropProjectFiles(const QStringList& paths);
    void dropStageFiles(const QStringList& paths);
    void dropPaymentFiles(const QStringList& paths);
    // Store one file under a free name of the record (false: not stored).
    bool addProjectFile(const QString& path, qint64 projectId);
    bool addStageFile(const QString& path, qint64 stageId);
    bool addPaymentFile(const QString& path, qint64 paymentId);
    // kind 1 the upper list, 2 the middle list, 3 the payment list.
    void aSaveFile(int kind);
    QString openListFile(int kind);   // the copy opened, empty when none
    void deleteListFile(int kind);
    void addFileToList(int kind);     // "Добавить файл"
    QListWidget* fileList(int kind) const;
    bool documentsMode() const;

    // ---- Value pickers (ProjectsWindowPickers.cpp).
    int pickedContactId = 0;
    QString pickedContactName;
    void gridDblClick(ProjectGrid& g);
    void logCurrencyEntry(const QString& tableKind, qint64 rowId, const QString& rate, const QString& amount,
                          const QString& sum, const QString& field);

    // ---- The grids' context menu (ProjectHistoryDialog.cpp).
    QString historyTable, historyField;
    qint64 historyRecordId = -1;
    QMenu* pmHistory = nullptr;
    QAction *pmPStage = nullptr, *pmCopy = nullptr, *pmObject = nullptr, *pmClear = nullptr;
    // A right-button release at a point of a grid (administrators only).
    void gridMouseUp(ProjectGrid& g, const QPoint& globalPos, Qt::KeyboardModifiers modifiers);
    // "Объект" is offered while a Ctrl key is held.
    void pmHistoryPopup(Qt::KeyboardModifiers modifiers);
    void pmPStageClick();
    void pmCopyClick();
    void pmObjectClick();
    void pmClearClick();
    void tbAutoCalcClick(ProjectGrid& g);
    bool isAdministrator() const { return m_admin; }

    // ---- Project event scripts (ProjectEventScripts.cpp): the administrator's
    // SQL of PROJECTS_EVENT, run as written on the user's connection.
    // Executes the script of `event` for a new record (_ID_RECORD_).
    void procSQL_SCRIPTrecord(const QString& event, qint64 record);
    // Executes the script of `event` (no record).
    void procSQL_SCRIPTevent(const QString& event);
    // Runs the script of `event` and applies its answer rows to the grids.
    void procSQL_SCRIPTender(const QString& event, qint64 record);
    // Runs the script of `event` for the focused project; 1 when its answer
    // asks for the stages to be reloaded, else 0.
    int procSQL_SCRIPTrefresh(const QString& event);

    // ---- Auto-calculation statements, per table (0 projects, 1 stages, 2 payments).
    QStringList autoCalcStatements[3];
    QStringList autoCalcFieldNames[3];
    // The statements of a table ("PROJECTS", "PROJECTS_STAGE",
    // "PROJECTS_PAYMENT"); refills its autoCalcFieldNames.
    QStringList buildAutoCalcStatements(const QString& table);
    void buildAllAutoCalcStatements();
    // Runs statements over the whole table (a failing one is reported with
    // its field's caption), then the three events after a recomputation.
    void runAutoCalcStatements(const QStringList& statements);

    // ---- Editing cells (ProjectsWindowEdit.cpp).
    QString oldCellText[3];   // the edited cell's text when the editor opened, per grid
    // The check before a value is stored; false: refused, the old value is back.
    bool runBeginEditScript(ProjectGrid& g, int row, const QString& field, const QVariant& newValue);
    // A value confirmed in a cell (the grid's editor or a picker): stored,
    // with the events, the recomputation and the reloads around it.
    // True when the value was stored.
    bool gridEdited(ProjectGrid& g, int row, const QString& field, const QVariant& oldValue, const QVariant& newValue);
    // Tells the user that a typed value was not stored, and how to type it.
    void cellRefused(ProjectGrid& g, int column, const QString& typed, const QString& hint);

    // ---- Adding and deleting rows (ProjectsWindowRows.cpp).
    void cancelCellEditors();
    void tbAddProjectsClick();
    void tbDeleteProjectsClick();
    void tbAddStageClick();
    void tbDeleteStageClick();
    void tbAddPaymentClick();
    void tbDeletePaymentClick();

    // ---- The contact panel.
    void showContactCaption(int contactId);
    QString contactCaption() const;
    // "Выше" (-1) and "Ниже" (+1): the main grid's neighbouring contact.
    void stepContact(int step);

    // ---- Saved state (ProjectsWindowState.cpp).
    void loadWindowState();
    void saveWindowState();
    // The files mode ("Документы" or "Файлы к проекту") kept per user.
    void loadFilesMode();
    void saveFilesMode();
    void rbFilesModeClick();

    void tbFiltersClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void connectEditing();
    void connectFooters();
    void connectFiles();
    void connectMenus();
    int gridIndex(const ProjectGrid& g) const { return &g == &projects ? 0 : &g == &stages ? 1 : 2; }
    // Reloads the stages of the focused project (sorts kept) and focuses `stageId`.
    void refreshStagesKeepingFocus(qint64 stageId);
    // Makes a cell of the row with that id the current one (no reload follows).
    void focusCell(ProjectGrid& g, qint64 id, int column);
    void buildGrid(ProjectGrid& g, const QString& kind, const QString& name, QWidget* parent);
    void setUp();
    void finishOnClose();
    void applyRights();
    void tbSetClick(ProjectGrid& g);
    void gridScrolled(ProjectGrid& g);
    void sortingChanged(ProjectGrid& g);
    void paintCell(const ProjectGrid& g, GridView::CellStyle& cell) const;
    void focusFirstRow(ProjectGrid& g);
    void locate(ProjectGrid& g, qint64 id);
    bool gridActive(const ProjectGrid& g) const;
    void setScrollAttached(bool attached);
    void togglePanel(QWidget* panel, bool visible);
    // One switch of the user's row of PROJECTS_SET ("NoLinks", "CheckedFileAll").
    void storeUserSwitch(const char* column, bool on);
    QToolButton* tool(QWidget* bar, const char* name, const QString& hint, bool checkable, bool checked);

public:
    // Widgets, found by name in tests.
    QFrame* pnlTopText = nullptr;
    QLabel* lblTopText = nullptr;
    QWidget* tbProjects = nullptr;
    QToolButton *tbAddProjects = nullptr, *tbDeleteProjects = nullptr, *tbEditTableProjects = nullptr,
                *tbSetPr = nullptr, *tbFieldProjects = nullptr, *tbSumProject = nullptr,
                *tbDisappearBottomFrame = nullptr, *tbAutoCalcProjects = nullptr, *tbFilters = nullptr,
                *tbDspLViewProjects = nullptr;
    QComboBox* cbFilters = nullptr;
    QComboBox* cbNoList = nullptr;
    QFrame* pnlAdditional = nullptr;
    QLabel* lblContact = nullptr;
    QToolButton *imContacts = nullptr, *imLeft = nullptr, *imRight = nullptr;
    QSplitter* areasSplitter = nullptr;
    QSplitter* pnlTop = nullptr;
    QWidget* pnlTopR = nullptr;
    QRadioButton *rbProjects = nullptr, *rbAllProj = nullptr;
    QListWidget *lvProjects = nullptr, *lvStage = nullptr, *lvPayment = nullptr;
    QSplitter* pnlBottomClient = nullptr;   // splits the stages (above) from the payments (below)
    QWidget* pnlEtap = nullptr;
    QLabel* lblTopStage = nullptr;
    QToolButton *tbAddStage = nullptr, *tbDeleteStage = nullptr, *tbEditTableStage = nullptr, *tbSetSt = nullptr,
                *tbFieldStage = nullptr, *tbSumStage = nullptr, *tbDisappearPayFrame = nullptr,
                *tbAutoCalcStage = nullptr, *tbDspLViewStage = nullptr;
    QSplitter* splStage = nullptr;
    QWidget* pnlStageFile = nullptr;
    QLabel* lblStageFiles = nullptr;
    QWidget* pnlPayment = nullptr;
    QLabel* lblTopPayments = nullptr;
    QComboBox* cbPayment = nullptr;
    QToolButton *tbAddPayment = nullptr, *tbDeletePayment = nullptr, *tbEditTablePayment = nullptr,
                *tbSetPay = nullptr, *tbFieldPayment = nullptr, *tbSumPayment = nullptr,
                *tbAutoCalcPayment = nullptr, *tbDspLViewPay = nullptr;
    QSplitter* splPayment = nullptr;
    QWidget* pnlPayFile = nullptr;

private:
    int m_reloading = 0;        // a programmatic move is under way
    bool m_admin = false;
    bool m_rightsKnown = false;
    bool m_paymentsAllowed = true;
    bool m_closing = false;
    int m_appliedFilter = -1;   // the filter whose statement the projects grid shows
    ProjectGrid* m_menuGrid = nullptr;   // the grid pmHistory was opened on
};

// The module's names: ValueConst of the PROJECTS_CONST row of that name;
// *exists false (and an empty text) when there is none.
QString projectModuleName(const QString& name, bool* exists = nullptr);
// Stores a module name (inserting its row when missing).
void storeProjectModuleName(const QString& name, const QString& value);
