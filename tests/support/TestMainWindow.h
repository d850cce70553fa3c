#pragma once

#include "shell/IMainWindow.h"

#include <QList>

#include <memory>

class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class MainMenu;
class ToolBarButton;

// A main window for the tests of one part of the program that should not
// start the whole shell: a real window with the real main menu and tool-bar
// buttons, a folder tree, a contacts grid over SELECT_CONTACTS and the timers
// other parts drive, on the test's own connection. Installed as the main
// window in use while it lives. What only the shell's own main window does
// (switching databases, the relation panel, the filters) does nothing here.
class TestMainWindow : public QMainWindow, public IMainWindow {
public:
    explicit TestMainWindow(db::Connection& conn);
    ~TestMainWindow() override;

    // Loads the folder's contacts into the grid as the user sees them
    // (SELECT_CONTACTS for the current user), the first row current.
    void showFolder(int idTree);
    // The contacts findIdContacts was asked to show, in order.
    QList<qint64> shownContacts;
    int minutesBefore = 0;   // what minutesBeforeJob() answers

    // ---- IMainWindow.
    QMainWindow* mainWidget() override { return this; }
    db::Connection& connection() override { return m_conn; }
    QComboBox* databaseChooser() const override { return nullptr; }
    void openDatabaseList() override {}
    void lcDBCloseUp() override {}
    bool reopenDatabase() override { return false; }
    void mmCurrentBaseClick() override {}
    bool sessionStarted() const override { return true; }
    bool applicationEventsException(std::exception_ptr) override { return false; }
    void openRegisteredWindow(const char* windowClass) override;
    void closeOtherWindows() override {}
    void reapplyModuleSwitches() override {}
    QAction* menuItem(const QString& name) const override;
    ToolBarButton* toolButton(const QString& name) const override;
    MainMenu* mainMenus() const override { return m_menu.get(); }
    TreeList* folderTree() const override { return m_tree; }
    QToolBar* folderToolBar() const override { return m_treeBar; }
    QMenu* folderTreeMenu() const override { return m_treeMenu; }
    void setFolderTreePopup(QMenu*) override {}
    void refreshTree() override {}
    void treeFindContact(int) override {}
    GridView* contactsGrid() const override { return m_grid; }
    MainGridModel* contactsGridModel() const override { return m_model; }
    QToolBar* gridToolBar() const override { return m_gridBar; }
    QLabel* gridStatusLine() const override { return m_status; }
    bool gridOpen() const override;
    int gridRowCount() const override;
    bool gridHasRows() const override;
    int gridRowPosition() const override;
    bool gridAtLastRow() override;
    qint64 gridContactId() const override;
    QList<qint64> selectedContactIds() const override;
    int stepGridRow(int step) override;
    bool locateContact(qint64 idContacts) override;
    void treeFindLocalContact(qint64 idContacts) override;
    void findIdContacts(qint64 idContacts) override;
    void restructureTable() override {}
    void saveMainTable() override {}
    void tbRefreshGridClick() override;
    void mainDBGridDblClick() override {}
    void setGridLoadingMode() override {}
    void showFilterResult(int) override {}
    void readEditFieldColors() override {}
    void markGridUserWidths(const QStringList&) override {}
    QColor rowColorBegin() const override { return Qt::white; }
    QColor rowColorEnd() const override { return Qt::white; }
    int bigBranchLimit() const override { return -1; }
    void setBigBranchLimit(int) override {}
    void setBigBranchWarning(std::function<void(const QString&)>) override {}
    QStringList& draggedContactIds() override { return m_dragged; }
    void setUnlinkRefusals(std::function<void(const QStringList&)>) override {}
    CardLink* cardLink() const override { return m_card; }
    void setCardLink(CardLink* link) override { m_card = link; }
    void setReadOnlyCardOpener(std::function<void()>) override {}
    bool boolFuncReadOnly() override { return false; }
    void noteCardDeactivated() override {}
    bool cardReopenedAtStart() const override { return false; }
    bool cardShownAtStart() const override { return false; }
    QSplitter* rightSide() const override { return m_right; }
    void setRelationLink(RelationLink*) override {}
    SidePanelState& sidePanels() override { return m_panels; }
    void showAdditionalInfo() override {}
    void hideAdditionalInfo() override {}
    QTimer* chatTimer() const override { return m_chat; }
    QTimer* pop3Timer() const override { return m_pop3; }
    QTimer* bigTaskTimer() const override { return m_bigTask; }
    QTimer* gridIntervalTimer() const override { return m_gridInterval; }
    QTimer* reminderTimer() const override { return m_reminder; }
    int minutesBeforeJob() const override { return minutesBefore; }
    void setRunTaskId(int taskId) override { m_runTask = taskId; }
    int runTaskId() const override { return m_runTask; }
    void dialText(const QString&) override {}
    void showGridStatus(const QString& text) override;

private:
    db::Connection& m_conn;
    std::unique_ptr<MainMenu> m_menu;
    QList<ToolBarButton*> m_buttons;
    TreeList* m_tree = nullptr;
    QToolBar* m_treeBar = nullptr;
    QMenu* m_treeMenu = nullptr;
    QSplitter* m_right = nullptr;
    GridView* m_grid = nullptr;
    MainGridModel* m_model = nullptr;
    QToolBar* m_gridBar = nullptr;
    QMenu* m_gridMenu = nullptr;
    QLabel* m_status = nullptr;
    QTimer* m_chat = nullptr;
    QTimer* m_pop3 = nullptr;
    QTimer* m_bigTask = nullptr;
    QTimer* m_gridInterval = nullptr;
    QTimer* m_reminder = nullptr;
    CardLink* m_card = nullptr;
    SidePanelState m_panels;
    QStringList m_dragged;
    int m_folder = 0;
    int m_runTask = 0;
};
