#pragma once

#include "shell/SingleWindow.h"
#include "platform/widgets/GridView.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QPoint>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TaskGridModel;

// "Контакты-задачи": the scheme of states and stages as a tree and, for the
// focused stage, the contacts of one responsible user in the columns of his
// contacts grid. One instance, modeless, on top.
class ContactTasksWindow : public QWidget, public SingleWindow<ContactTasksWindow> {
    Q_OBJECT
public:
    explicit ContactTasksWindow(QWidget* parent = nullptr);
    ~ContactTasksWindow() override;

    // Top tool bar.
    QToolButton *tbPlus = nullptr, *tbNewEasyTask = nullptr, *tbListTask = nullptr, *tbRefresh = nullptr,
                *tbTop = nullptr, *tbBottom = nullptr;
    // The scheme.
    QTreeWidget* structureTree = nullptr;
    QToolButton *tbCreate = nullptr, *tbCollapse = nullptr, *tbExpand = nullptr;
    // The contacts list.
    QToolButton *tbCart = nullptr, *backButton = nullptr, *forwardButton = nullptr, *changeResponsibleButton = nullptr,
                *linkContactButton = nullptr, *tbDateBegin = nullptr, *tbDateEnd = nullptr, *tbJournale = nullptr;
    GridView* gridForContacts = nullptr;
    TaskGridModel* qryContacts = nullptr;
    // Bottom panel.
    QCheckBox* cbListN = nullptr;
    QLabel* lbOt = nullptr;
    QComboBox* dbLookupComboBox = nullptr;
    QLineEdit* edNumber = nullptr;
    QPushButton* bbNone = nullptr;
    QMenu* pmMyTask = nullptr;
    QAction *ppNewEasyTask = nullptr, *remindersListAction = nullptr, *ppMMDeleteK = nullptr, *mmInsKont = nullptr;
    QTimer* tmTable = nullptr;

    // The final stage (the last stage in tree order), 0 without one.
    int finalStage = 0;

    // ---- The list (ContactTasksWindow.cpp).
    bool listOpen() const { return m_listOpen; }
    int listRowCount() const;
    int responsibleShown() const;
    void chooseResponsible(int userId);
    // The contacts of the selected rows, read before anything changes.
    QList<qint64> selectedContacts() const;
    qint64 currentContact() const;            // 0 without a current row
    int currentStageOfRow() const;            // id_TaskCondition of the current row
    bool positionOn(qint64 contactId);
    // The tree id of the focused node (0: none); > 0 a state, < 0 a stage.
    int focusedTreeId() const;
    QTreeWidgetItem* treeNode(int treeId) const;
    // Nodes in tree order (states, each followed by its stages).
    QList<QTreeWidgetItem*> treeOrder() const;
    void openContacts(int treeId, int userId);
    void reloadForTree();
    void reloadKeepingPosition();             // the refresh button and the timer
    void openTree();
    void computeFinalStage();
    void findStageForContact(qint64 contactId);
    void findContact();                       // edNumber with Enter
    void cbListNClick();
    void prepareOnShow();

    // ---- Other actions (ContactTasksWindow.cpp).
    void tbCartClick();
    void tbNewEasyTaskClick();
    void tbListTaskClick();
    void tbPlusClick();
    void tbJournaleClick();

    // ---- Reordering the scheme, administrators only (SchemeOrder.cpp).
    void tbTopClick();
    void tbBottomClick();
    void reorderScheme(bool down);

    // ---- Moving contacts (ContactTasksWindowMoves.cpp).
    void linkContactClicked();                  // link
    void stepBack();                  // back
    void stepForward();                  // forward
    // Captures the selected contacts while a drag passes over the grid.
    void gridForContactsDragOver();
    bool structureTreeDragMoved(QTreeWidgetItem* target, QObject* source) const;
    void structureTreeDropped(QTreeWidgetItem* target);
    void ppMMDeleteKClick();
    void mmInsKontClick();
    void tbDateBeginClick();
    void tbDateEndClick();
    void changeResponsibleClicked();
    QList<qint64> draggedContacts;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Column {
        QString field;
        QString caption;
        int width = 0;
        bool visible = true;
    };
    void buildWindow();
    void buildColumns();
    void applyColumns();
    void captureColumns();
    void closeList();
    void fillUsers();
    void drawCell(GridView::CellStyle& cell) const;
    void focusNode(QTreeWidgetItem* node, bool reload);
    void moveStep(bool forward);
    void editDate(bool begin);
    void loadStrings();

    QList<Column> m_columns;
    bool m_listOpen = false;
    bool m_treeLoading = false;
    bool m_layoutRestored = false;
    bool m_gridPressed = false;
    QPoint m_pressPos;
    int m_colStage = -1;
    int m_colEnd = -1;
    int m_colContact = -1;
    bool m_openingReminder = false;
    QWidget* m_gridPort = nullptr;
    QWidget* m_treePort = nullptr;
};


namespace workflow {
// Named strings of the window, shared by its units.
struct ContactTasksStrings {
    QString strdateN, strdEnd, strsA, strsA1, strsA2, strsAd, strsAd2, strsAot, strsAot1, strsDE, strsEnd, strsEnd1,
        strsErr1, strsErr2, strsErr3, strsErr4, strsErr5, strsErr6, strsErr7, strsVz, strsVz1, strsZ, strrsUser,
        strrsAtt, strsTaskPr, strrsTaskForUser;
};
const ContactTasksStrings& myTaskStrings();

// Opens the contact's first folder in the main window (which must exist), puts
// the contacts grid on the contact and brings up its open card; false, with
// nothing done, when the contact is in no folder.
bool openContactFolder(qint64 contactId);

// The main window's commands: the menu item "Контакты-задачи" and the popup
// item "Контакты-Задачи" of the contacts grid (also the card's button).
void mmCustTaskClick();
void pmKTClick();
void pmKTForContact(qint64 contactId);
// Registers the window and the commands with the main window.
void installWorkflowWindows();
} // namespace workflow
