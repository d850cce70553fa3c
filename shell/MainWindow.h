#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/IMainWindow.h"
#include "shell/Session.h"

#include <QSet>
#include <QDate>
#include <QDateTime>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class QAbstractItemView;
class QComboBox;
class QMenu;
class QMenuBar;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolBar;
class QTreeWidgetItem;
class IconList;
class MainMenu;
class ToolBarButton;
namespace db { class NoticeListener; }

// One column of the user's contacts grid, as the user's design and the
// number-column row give it.
struct ContactsGridColumn {
    QString field;        // the result column ("#" + field for a guide field's text)
    QString caption;
    int width = 0;
    int index = 0;
    bool visible = true;
    bool isDate = false;
};

// The main window. It owns the program's one connection; its creation runs
// before anybody has logged in and leaves the connection closed.
class MainWindow : public QMainWindow, public IMainWindow, public SidePanelState, public SingleWindow<MainWindow> {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    db::Connection mainADOConnection;

    QComboBox* lcDB = nullptr;
    TreeList* leftTreeList = nullptr;    // the folder tree
    GridView* mainDBGrid = nullptr;      // the contacts grid
    QLabel* pnlBottom = nullptr;          // the grid's status text
    MainGridModel* mainGridModel = nullptr;

    // ---- IMainWindow: what the other parts of the program ask of the window.
    QMainWindow* mainWidget() override { return this; }
    db::Connection& connection() override { return mainADOConnection; }
    QComboBox* databaseChooser() const override { return lcDB; }
    MainMenu* mainMenus() const override { return mainMenu; }
    TreeList* folderTree() const override { return leftTreeList; }
    QToolBar* folderToolBar() const override { return leftToolBar; }
    QMenu* folderTreeMenu() const override { return pmLeftTree; }
    void setFolderTreePopup(QMenu* popup) override { leftTreeListPopup = popup; }
    GridView* contactsGrid() const override { return mainDBGrid; }
    MainGridModel* contactsGridModel() const override { return mainGridModel; }
    QColor rowColorBegin() const override { return rowColorFrom; }
    QColor rowColorEnd() const override { return rowColorTo; }
    int bigBranchLimit() const override { return bigBranchRowLimit; }
    void setBigBranchLimit(int limit) override { bigBranchRowLimit = limit; }
    QTimer* chatTimer() const override { return tmChat; }
    QTimer* pop3Timer() const override { return tmPOP3; }
    QTimer* bigTaskTimer() const override { return tmBigZadanie; }
    QTimer* gridIntervalTimer() const override { return tMainGriedInterval; }
    QTimer* reminderTimer() const override { return tmUserTask; }
    int minutesBeforeJob() const override { return reminderLeadMinutes; }
    void setRunTaskId(int taskId) override { runningTaskId = taskId; }
    void showGridStatus(const QString& text) override;
    QToolBar* gridToolBar() const override { return tbMainGrid; }
    QLabel* gridStatusLine() const override { return pnlBottom; }
    bool sessionStarted() const override { return userSessionStarted; }
    int runTaskId() const override { return runningTaskId; }
    void setBigBranchWarning(std::function<void(const QString& text)> show) override
    {
        showBigBranchWarning = std::move(show);
    }
    QStringList& draggedContactIds() override { return draggedContactList; }
    void setUnlinkRefusals(std::function<void(const QStringList& lines)> show) override
    {
        showUnlinkRefusals = std::move(show);
    }
    void setReadOnlyCardOpener(std::function<void()> open) override { readOnlyCardOpener = std::move(open); }
    void noteCardDeactivated() override { cardJustDeactivated = true; }
    bool cardReopenedAtStart() const override { return reopenCardAtStart; }
    bool cardShownAtStart() const override { return startupCardShow; }
    QSplitter* rightSide() const override { return splRightSide; }
    SidePanelState& sidePanels() override { return *this; }
    // For the windows of other libraries: a registered window (nothing when
    // none is), closing every other window, the session table on a worker's
    // own connection, and "Выбор базы данных" (shows or hides pnlBase).
    void openRegisteredWindow(const char* windowClass) { openWindowLater(windowClass); }
    // The module switches (SCH) applied again to the menu items they govern.
    void reapplyModuleSwitches() { applyModuleSwitches(); }
    void closeOtherWindows() { closeAllForm(); }

    // ---- Switching the company database (MainWindowDatabaseSwitch.cpp).
    // The chooser's close-up: re-logs the user into the database shown in
    // lcDB. Stops with the silent abort after its message.
    void lcDBCloseUp();
    // The re-login after a restore or an applied configuration: false when
    // it stopped (the previous database stays in use).
    bool reopenDatabase();
    // Closes every window but the main window and the ones kept for the
    // session, and frees the card.
    void closeAllForm();
    void reopenMainForm();
    QString switchPassword;                 // typed in the database password window

    // ---- Closing the program and the application events (MainWindowClose.cpp).
    // The close handler: stores the session's state and ends the program;
    // the silent abort when the user declines the exit.
    void finishOnClose();
    // The policy for an error that reached the event dispatch: true when it
    // was the lost connection (reported; the program ends).
    bool applicationEventsException(std::exception_ptr error) override;
    // The program's connection runs a statement (false: it is lost).
    bool connectionAnswers();
    // What follows a reconnect of the program's connection besides its
    // session state: the grid's and the chat's sessions, the list read anew.
    void afterReconnect();
    // Sees each event of the application first: true when it was consumed.
    bool applicationEventsMessage(QObject* receiver, QEvent* event);
    void applicationEventsRestore();
    void applicationEventsMinimize() { applicationEventsRestore(); }
    // The listener of chat notices: the notifications of the company
    // database in use (channel talkChannel), on a connection of its own;
    // started by the start-up and moved along by a database switch. One
    // notice: its payload and the server process that sent it.
    void startChatListener();
    void stopChatListener();
    void chatNoticeRead(const QString& payload, int senderPid);
    db::NoticeListener* chatListener = nullptr;
    static constexpr const char* talkChannel = "tarvix_talk";
    void tmChatTimer();
    void refillCard();
    static bool hasNetworkConnection();
    // Trace hooks other windows call; they do nothing.
    static void logger(const QString&) {}
    static void logToFile(const QString&, const QString&) {}
    static void logExtra() {}
    static void saveErrorFile(const QString&) {}
    // The registry part of the shutdown (steps that need no database).
    void storeRegistryLayout();
    // Shows the window at the size and place the user left it (maximised the
    // first time, or when left so); a stored place off every screen is fitted
    // to the screen.
    void restoreWindowPlacement();
    // The load monitor started from the menu ("Загруженность"), 0 when none.
    qint64 loadMonitorPid = 0;
    void mmCurrentBaseClick() { pnlBase->setHidden(!pnlBase->isHidden()); }
    std::function<void(const QString& text)> showBigBranchWarning;
    // Opens the list's current contact in the read-only card; without it the
    // ordinary card opens read-only.
    std::function<void()> readOnlyCardOpener;
    // The contact card, when the program has one (nullptr: none). The caller
    // keeps it alive while installed.
    void setCardLink(CardLink* link) override { m_cardLink = link; }
    CardLink* cardLink() const { return m_cardLink; }

    // ---- The right side: the grid area above, then the additional-information
    // panel and the relation panel, which the relation link puts there.
    QSplitter* splRightSide = nullptr;
    void setRelationLink(RelationLink* link) override { m_relationLink = link; }
    RelationLink* relationLink() const { return m_relationLink; }
    // The panels' state as the database switch and the shutdown store it
    // (SidePanelState), and the relation kind the start-up found.
    int relationKindId = 0;                 // the relation kind the start-up found
    // "Отношения контактов": shows or hides the relation panel.
    void mmFavourContactsClick() { if (m_relationLink) m_relationLink->mmFavourContactsClick(); }
    // The read-only card's calls for a contact with and without additional information.
    void showAdditionalInfo() { if (m_relationLink) m_relationLink->openAddInfo(); }
    void hideAdditionalInfo() { if (m_relationLink) m_relationLink->closeAddInfo(); }

    // The main menu, its top tool bar and the tool bars and menus of the
    // folder tree and the contacts grid.
    MainMenu* mainMenu = nullptr;
    QList<ToolBarButton*> mainToolButtons;
    QToolBar* leftToolBar = nullptr;
    QMenu* pmLeftTree = nullptr;
    QMenu* leftTreeListPopup = nullptr;   // the folder tree's popup menu; none while the tree may not be edited
    QToolBar* tbMainGrid = nullptr;

    // The item of the main menu or of the grid's popup menu of that name, and
    // the button of one of the tool bars.
    QAction* menuItem(const QString& name) const;
    ToolBarButton* toolButton(const QString& name) const;

    QTimer* tmUserTask = nullptr;
    QTimer* tmBigZadanie = nullptr;
    QTimer* tMainGriedInterval = nullptr;
    QTimer* tmChat = nullptr;
    QTimer* tmPOP3 = nullptr;

    // Fields owned by the shell.
    QString resolvedServerAddress;
    QObject* sshTunnel = nullptr;        // the SSH tunnel, when one was opened in this run
    bool startupCardShow = false;
    // The mailing task the next mailing run starts with (0: the due ones).
    int runningTaskId = 0;

    // Session state set up by the start-up.
    bool userSessionStarted = false;
    qint64 sessionStatId = 0;
    QString sessionDataBase;
    bool reopenCardAtStart = false;

    // The post-login start-up (run when the main window is shown), group by
    // group in its order.
    void prepareOnShow();
    // Adds the start-up's statements to `round`, in the order the start-up
    // runs them, so that its readers take their results from one round trip.
    void readStartupAhead(db::Round& round);
    void startupTimers();
    void startupWorkspace();
    void startupSession();
    void startupModules();
    void listToolbarCommands(QStringList& names, QStringList& captions) const;
    // The user's choice of top tool-bar buttons (tUserButtons), applied to the bar.
    void applyUserButtons();
    // Minutes before a reminder's time at which it is shown (the user's BeforeJob).
    int reminderLeadMinutes = 0;
    // Commands whose window or service is not part of the program yet are
    // disabled (a click never does nothing): main-menu items, the grid's and
    // the folder tree's menus and tool bars. Run at the end of the start-up.
    void disableDeadCommands();
    // Each activation of the main window; the first one also hands the
    // focus to a card the start-up reopened.
    void refreshOnActivate();



    // ---- The folder tree (node values: 0 id_tree, 1 name, 2 Den, 3 ReadOnly, 4 count).
    QStringList draggedContactList;
    void procCreateTree(int parentId, QTreeWidgetItem* parentNode);
    std::function<void()> folderBuilt;        // after each folder of a build (the login's progress)
    void refreshTree();
    void treeRightsTopUp();                   // a closed rights row for every folder and role of the user
    void addTreeFolder();
    void editTree();
    void deleteTreeNodes(QTreeWidgetItem* node);
    void procMoveNodes(QTreeWidgetItem* node);
    void sumBranchCounts();
    QTreeWidgetItem* focusedFolder() const;
    int leftTreeListGetImageIndex(const QTreeWidgetItem* node) const;
    bool leftTreeListDragOver(QTreeWidgetItem* target, QObject* source) const;
    void leftTreeListDragDrop(QTreeWidgetItem* target);
    void mainDBGridStartDrag();
    void mainDBGridEndDrag();
    // "Спрятать дерево" / "Показать дерево": hides or shows the folder panel,
    // keeping its width.
    void mmPanelVClick();
    bool folderPanelShown() const;

    // ---- Saved filters and page journals ("Фильтры").
    // Windows that open for one object (a filter, a page), the object's id
    // handed to the opener; it answers whether it did what was asked.
    bool openItemWindow(const char* windowClass, int id);
    void miFiltersClick();                    // rebuilds "Выполнить фильтр " and "Журнал закладок"
    void runSavedFilter(int filterId);   // runs a saved filter through the runner window
    void openPageJournal(int pageId);
    void mmNewFilterClick();
    void menuFilterClick();
    void mmListFiltersFieldClick();
    void createFilters(int filterId);         // the filter constructor; -1 for a new filter
    // The runner's last steps after a successful run: the grid shows the
    // filter's result (filter view), the folder panel is hidden.
    void showFilterResult(int filterId);
    bool filterViewShown() const;
    int activeFilter() const { return activeFilterId; }

    // ---- Cut, copy, paste and unlink of the selected contacts; folder order.
    void pmCutClick();
    void pmCopyClick();
    void pmRedoClick();
    void pmRZClick();
    QStringList cutCopyContactIds;            // the contacts of the pending cut or copy
    // The list of contacts that could not be unlinked (UnlinkableContactsDialog).
    std::function<void(const QStringList& lines)> showUnlinkRefusals;
    bool stopTreeMove();
    void topTree();
    void bottomTree();
    // ---- Deleting and duplicating the selected contacts.
    void pmDeleteContactsClick();
    void mmDoubleClick();
    QList<qint64> selectedContactIds() const;   // the selected rows' contacts in row order

private:
    void connectMoveCommands();
    void connectFilterCommands();
    bool beginCutCopy();
    bool takeCutCopyContacts();
    bool pasteContacts(QTreeWidgetItem* folder, bool cut);
    void moveFolderAmongSiblings(int step);
    void closeCardForEmptyGrid();

public:

    // ---- The contacts grid.
    int bigBranchRowLimit = -1;
    bool cardJustDeactivated = false;
    bool gridOpen() const;                    // the grid's query is open
    int gridRowCount() const;
    bool gridHasRows() const override;        // no count of a big folder
    // The rows as far as they are known without counting a big folder: its
    // count when taken, else its folder's figure in the tree.
    int gridRowCountKnown() const;
    int gridRowPosition() const;              // the current row's place in display order, -1 without one
    bool gridAtLastRow() override;                     // no row after the current one (reading more of a big folder)
    bool gridPartial() const { return gridPartialLoading; }   // a big folder read as it is needed
    // The statement of a big folder's cursor (its folder the parameter
    // ":@id_tree"): the folder's rows in the grid's order. An ordinary
    // login's cursor is ContactsGridCursor's: the same rows in that order,
    // read from the table under his rights.
    QString gridCursorSelect() const
    {
        return QStringLiteral("SELECT * FROM ") + gridCursorRows + QStringLiteral(" ORDER BY ") + gridCursorOrder;
    }
    void mainDBGridKeyDown(int key);
    qint64 gridContactId() const;             // the current row's contact, 0 without one
    void readBigBranchLimit();
    void restructureTable();
    void markGridUserWidths(const QStringList& fields);   // widths typed for these fields are the user's
    void tbRefreshGridClick();
    // At login the grid's cell starts in the user's title column (when the
    // grid shows it), so that the line under the grid names the contact.
    void focusTitleColumn();
    void fillCellPanel();
    void saveMainTable() override;
    void setGridLoadingMode();
    int stepGridRow(int step);                // moves the current row; the contact then current
    bool locateContact(qint64 idContacts);
    // ---- Moving the main window to a contact: the one way every window
    // leads the user to a contact.
    // Focuses the folder (which loads its contacts): the first node of that
    // id the user may open; a folder closed to the user is refused with a
    // message and the silent abort; an id not in the tree changes nothing.
    void treeFindContact(int idTree);
    // With the grid open: clears its selection and puts it on the contact.
    void treeFindLocalContact(qint64 idContacts);
    // Unless the card already shows it: the contact's first allowed folder,
    // its grid row and its card, the grid keeping the focus.
    void findIdContacts(qint64 idContacts);
    void tMainGriedIntervalTimer();
    void mainDBGridCustomDrawCell(GridView::CellStyle& cell) const;
    void setColorMarks(const QString& color);
    void pmColorDeleteClick();
    // Row colours of the grid (colour names or numbers; invalid ones are white).
    QColor rowColorFrom, rowColorTo;
    void readEditFieldColors();

    // ---- Opening and creating contacts.
    bool boolFuncReadOnly() override;
    void mainDBGridDblClick();
    void miNewContClick();
    void createContactInFolder();

    // The SSH tunnel of the login (opened only when configured).
    void openSshTunnel();
    void closeSshTunnel();
    // The program's version as "3.9.3.0".
    static QString fileVersion();
    // The web version check for administrators: runs off the GUI thread and
    // shows the notice when a newer version is published (MainWindowVersionCheck.cpp).
    void checkVersion();
    static bool checkVersionOnSchedule(int kind, const QDateTime& lastDate);
    static bool downloadUncached(const QString& url, QString& text);
    void mmRefreshClick();

    // ---- The grid tool bar's outside services (MainWindowServices.cpp).
    // Dials the number being looked at through the softphone.
    void tbPhoneClick();
    // The texts the phone button dials, in its rules' order.
    QStringList phoneTexts();
    // Trims the text, keeps its digits and dials them when any remain.
    void dialText(const QString& text);
    // Posts the current contact to the outside calculator and opens its answer.
    void tbPostQueryClick();
    // The fields the calculator post sends for a contact, in order.
    QList<QPair<QString, QString>> postQueryFields(qint64 idContacts);
    // The calculator's address (Calculator\\Address) and the answer file.
    static QString calculatorAddress();
    static QString postAnswerFile();
    // The start-up's import of the day's exchange rates, off the GUI thread.
    void insertCurrencyRub(const QDate& day);

    // Opens the company database list of the server (qryDB) and fills lcDB.
    void openDatabaseList();


protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUp();
    // Where restoreWindowPlacement put the frame, until the window manager
    // has framed the window (resizeEvent).
    std::optional<QPoint> m_framePlace;
    void buildMenus();
    bool userHasMenu(int menuId);
    void showMenuByRight(const char* name, int menuId);
    void refreshCardTick();
    void buildWorkspace(QWidget* left, QWidget* right);
    void connectWorkspace();
    QPoint m_gridPressPos;
    bool m_gridPressed = false;
    int m_treeSortColumn = -1;

    // ---- Used by the main window's own units only.
    // The database switch: the target's user and password (a short
    // connection of its own), then the shared connection moved to it.
    struct SwitchLogin {
        int userId = 0;      // the user's id in the target
        bool byTyped = false;
        QString typed;       // the password typed in the password window
        QString ownStored;   // the stored form of the user's password where he is now
    };
    bool switchPasswordStage(const QString& target, const QString& dialogCaption, const QString& wrongText,
                             SwitchLogin& login);
    void enterDatabase(const QString& target, const SwitchLogin& login);
    bool passSwitchPassword(const QString& target, const QString& dialogCaption, const QString& wrongText,
                            SwitchLogin& login, const char* context);
    void enterSwitchedDatabase(const QString& target, const SwitchLogin& login);
    void loadSwitchedSettings();
    void resetSwitchedState();
    void resumeSwitchedSession();
    void showSwitchAnimation(bool on);
    struct SwitchAnimation;   // shows the switch animation for its lifetime
    void armReminderTimer();
    QWidget* pnlAnimation = nullptr;
    bool exitConfirmed = false;          // the close handler has passed its question
    QObject* m_appEvents = nullptr;      // the application event filter
    void installApplicationEvents();
    std::unique_ptr<db::Query> qryDB;    // the company databases of the server
    std::unique_ptr<db::Query> qrySQL;   // scratch query of the login and the start-up
    std::unique_ptr<db::Query> qryMainGrid;
    std::unique_ptr<db::Query> qryAccTree;   // the folder-editing right, opened once
    IconList* imageListTree = nullptr;
    QMenuBar* mmMainMenu = nullptr;
    QToolBar* mainToolBar = nullptr;
    QMenu* pmMainGrid = nullptr;
    QList<ToolBarButton*> gridToolButtons;
    QWidget* spLL = nullptr;            // the folder-tree side panel
    QWidget* pnlBase = nullptr;
    QComboBox* cbFind = nullptr;
    QPlainTextEdit* reportMemo = nullptr;
    QTimer* timerTree = nullptr;
    QTimer* tmBlick = nullptr;
    QDate sessionStartDate;
    QStringList mailingTaskList;
    QStringList mailingContactList;
    QStringList harvestList;
    int mailingTaskToRun = 0;
    bool idleMailCheckArmed = false;
    bool firstActivation = false;
    bool startupGridHold = false;
    bool contactEditToolsAllowed = false;
    bool gridInputActive = false;
    bool mainGridWheelOff = false;       // the wheel does not move the grid's current row
    int startFolderId = 0;               // folder and contact of the last session
    qint64 startContactId = 0;
    QStringList advReportColumnTotals;
    void startupOptions();
    void startupTitleAndSending();
    void applyModuleSwitches();
    // The main-menu rights of the current user.
    void hideMenusWithoutRights();
    void hideMenuItems(QAction* item);
    // Shows the item named `engName` under `item`; where its stored caption
    // differs from the program's, the pair (name, caption) is added to
    // `captions` for the caller to store.
    void revealMenuItem(QAction* item, const QString& engName, const QString& rusName,
                        QList<std::pair<QString, QString>>& captions);
    void createMenuItems() {}
    static QString computerNetName();
    // Creates the session table on a connection (also after a reconnect).
    static void createSessionInfo(db::Connection& conn) { initWorkerSession(conn); }
    // Menu commands of the shell.
    void mmPumpPageClick();
    void mmNomenClick();
    void mmWarehouseClick();
    void mmFieldVsNumberClick();
    void mmChangeUserPWDClick();
    void mmCPUClick();
    void mmCurrencyClick();
    void mmFastAccessClick();
    void mmSKRClick();
    void mmOrderNewClick();
    void mmOrderListClick();
    void mmProjectsClick();
    void mmTalkClick();
    void mmCalcClick();
    void mmFunnelClick();
    void mmDateNotClick();
    void mmAdditionalMenuClick();
    void mmMoveMySqlClick();
    void mmMySqlMoveClick();
    void mm1cClick();
    void mmCardClick();
    void miDBNewClick();
    void miDeleteDBClick();
    void miUserAndPwdClick();
    void mmEditGuideClick();
    void mmUniqGuideClick();
    void mmMultiGuideShedulerClick();
    void mmDeleteSelectedContactsClick();
    void mmMigrationBaseClick() {}
    void mmArchBaseClick();
    void mmRelopadArchBaseClick();
    void mmSqlAgentClick();
    void mmShbBaseClick();
    void mmShbReOpenClick();
    void mmMoveUserInfoClick();
    void mmRemoveUserInfoClick();
    void mmHelpCRMClick();
    void mmAboutClick();
    void mmFilmClick();
    void mmCardContactsClick();   // the HTML card (registered as "HtmlCardWindow")
    void mmExitYesClick();
    void closeAllWindowsClicked();
    int archWarningMode = 0;
    // Entry points of windows and services that come with other parts of
    // the program; until they exist these calls do nothing.
    void showNewUserPasswordWindow();            // the forced password change ("Смена пароля")
    void saveBrowserImages();                    // pictures of the HTML card
    void locateStartContact() { locateContact(startContactId); }   // puts the grid on the last contact
    void restoreTreePanelSizes(int widthTree, int heightTree);   // folder panel's width, relation panel's height
    void restoreAdditionalInfoPanel() { if (m_relationLink) m_relationLink->restoreAddInfoPanel(); }
    void hideAdditionalInfoPanel() { if (m_relationLink) m_relationLink->hideAddInfoPanel(); }
    void openWindowLater(const char* windowClass);   // a registered window; nothing for one still to come
    QTreeWidgetItem* draggedFolder = nullptr;
    QTreeWidgetItem* hintFolder = nullptr;
    QPoint hintPoint;
    QTreeWidgetItem* dragFolder = nullptr;
    void rebuildTree(int idTree);
    void sumBranchCountsUp(QTreeWidgetItem* node);
    void leftTreeListChangeNode(QTreeWidgetItem* node);
    int leftTreeListCompare(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column) const;
    void leftTreeListMouseDown(Qt::MouseButton button);
    void leftTreeListMouseMove(const QPoint& pos);
    void leftTreeListMouseUp(const QPoint& pos);
    void mainDBGridDragOver();
    void showFolderHint();
    int activeFilterId = 0;
    bool gridPartialLoading = false;
    mutable int gridTotalRows = 0;            // rows of a big folder read partially (-1: not counted yet)
    int treePanelWidth = 0;                   // the folder panel's width while it is hidden
    std::unique_ptr<db::Connection> gridCursorConn;   // a big folder's cursor (see openPartialGrid)
    std::unique_ptr<db::HeldCursor> gridCursor;
    // The grid's connection being opened and set up ahead by a worker
    // (askForGridConnection); declared after it, so that the window waits
    // for the worker before the connection goes.
    std::future<void> gridCursorConnAhead;
    void askForGridConnection();
    // The card's first opening prepared on the program's connection, once a
    // start-up or a database switch is done (not from a timer, which could
    // fire in a wait window's loop while that runs a statement here).
    void prepareCardAhead();
    void takeGridConnection();    // the grid's connection open and set up
    void dropGridConnection();
    static void setUpGridConnection(db::Connection& conn, const db::ConnectParams& params, int userId);
    QList<QPair<QString, bool>> gridSortNames;        // the user's sort: column, descending
    QStringList gridGroupNames;                       // the user's grouping, outermost first
    QStringList cardFieldOrder;                       // the user's fields in the card's order
    bool applyingGridSort = false;
    QString gridSortKey() const;                      // where the user's sort and grouping are kept
    QStringList gridUserWidths() const;               // the columns whose widths the user set
    void loadGridSort();
    void captureGridSort();
    void applyGridSort();
    bool openPartialGrid(int idTree);        // false: the folder is not over the limit
    int readWholeLimit() const;
    int findGridRow(int column, const QString& text, int from);
    bool reachGridEnd();
    db::ResultPtr readGridBlock(int start, int count);
    db::ResultPtr readGridBlockAlone(int start, int count, int rows);
    QString gridCursorRows;    // a big folder's rows, "(...) g", and their order
    QString gridCursorOrder;
    QString gridCursorReverseOrder;   // the same order, last row first
    bool gridEndReadFromEnd = false;  // the folder's last block was read from its end
    static constexpr int kNearTheEnd = 20;   // blocks read from the end of a big folder in any case
    static constexpr int kReadWholeLimit = 5000;
    void closePartialGrid();
    void gridSortingChanged();
    void openGridRows(bool reopen);
    // The grid hears colleagues' saves (ColleagueChanges) and shows the rows
    // they changed, read in one statement, without a refresh by hand; rows
    // of contacts deleted meanwhile go, and so does the column of a field
    // an administrator deleted.
    void listenForColleagues();
    void showColleaguesChanges(const QSet<qint64>& contactIds);
    void dropDeletedColumn(const QString& column);
    bool hearsColleagues = false;
    QList<ContactsGridColumn> gridColumns;
    static QString folderStatement() { return QStringLiteral("exec SELECT_CONTACTS :@id_tree, :@id_user"); }
    void applyGridColumns();
    void captureGridColumns();
    void showFolderContacts();                // loads the focused folder's contacts into the grid
    void loadFolder(QTreeWidgetItem* node);
    void reopenList();
    void restoreGridSort(const QString& column, bool descending);
    void showCurrentGridRow();
    void mainDBGridClick();
    void mainDBGridKeyUp(int key);
    void mainDBGridChangeNode();
    void mainDBGridMouseDown();
    void pnColorInsClick();
    void pmMainGridPopup();
    QString pmObjectText() const;
    void pmObjectClick();
    void mmScrollMainTableClick();
    void mmScrollBarClick();
    void miContClick();
    void myShowContacts();
    void miShowContactsClick();
    void firstContactsFormShow();
    void doScriptOpenCard(const QString& event);
    QString funcActivePageName() const;
    void orderFieldClick();
    void mmReopenContactsClick();
    int lastCreatedContactId = 0;             // the contact the creation scripts are run for
    // Calls by other windows; they do nothing but mark the place.
    void formRestore(const QString& formName) { Q_UNUSED(formName); }
    void takeGridResult();
    CardLink* m_cardLink = nullptr;
    RelationLink* m_relationLink = nullptr;
};


// The open top-level window of that object name, nullptr when none.
QWidget* topLevelWindow(const char* name);
