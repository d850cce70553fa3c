#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QDate>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <memory>

class QComboBox;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QTableView;
class TMainMenu;
class TToolButton;

// Session state of the client: one process-wide instance of each.
extern int CurrentUserId;
extern QString CurrentUserName;
extern QString CurrentServer;
extern QString LoginServerName;
extern QString CurrentDataBase;
extern QString DataBasePrefix;
extern QString MainCaption;
extern QString TitleField;
extern QString TitleFieldName;
extern int TimeReadOnly;
extern bool VisibleRightPanel;
extern QString DefaultMailClient;
extern bool AskPasswordOnSwitch;
extern bool ProgramClosing;
extern bool MailingStopRequest;
extern bool MailCheckFromLastDate;
extern bool TreeDrivesGrid;
extern bool TreeNodeDragging;
extern bool TreeDragOff;
extern int CutCopyState;
extern bool NoBigBranchWarning;
extern bool FilmNoShow;

// The user's sending settings, loaded at start-up.
extern int SmtpTimePost;
extern int SmtpCheckInterval;
extern QString SmtpPostMail, SmtpIpDns, SmtpServer, SmtpNameMail, SmtpPort, SmtpUserName, SmtpPassword;
extern int SmtpSec;
extern bool SmtpAuthent;

// Turns a timer on or off. A timer without a positive interval stays off:
// it would otherwise fire on every pass of the event loop.
void armTimer(QTimer* timer, int intervalMs, bool enabled);

// The main window. It owns the program's one connection; its creation runs
// before anybody has logged in and leaves the connection closed.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    TfrmMain();
    ~TfrmMain() override;

    db::Connection mainADOConnection;
    std::unique_ptr<db::Query> qryDB;    // the company databases of the server
    std::unique_ptr<db::Query> qrySQL;   // scratch query of the login and the start-up

    QComboBox* lcDB = nullptr;
    QTreeWidget* leftTreeList = nullptr;
    QTableView* mainDBGrid = nullptr;

    // The main menu, its top tool bar and the tool bars and menus of the
    // folder tree and the contacts grid.
    TMainMenu* mainMenu = nullptr;
    QMenuBar* mmMainMenu = nullptr;
    QToolBar* mainToolBar = nullptr;
    QList<TToolButton*> mainToolButtons;
    QToolBar* leftToolBar = nullptr;
    QMenu* pmLeftTree = nullptr;
    QMenu* leftTreeListPopup = nullptr;   // the folder tree's popup menu; none while the tree may not be edited
    QMenu* pmMainGrid = nullptr;
    QToolBar* tbMainGrid = nullptr;
    QList<TToolButton*> gridToolButtons;
    QWidget* spLL = nullptr;            // the folder-tree side panel
    QWidget* pnlBase = nullptr;
    QComboBox* cbFind = nullptr;
    QPlainTextEdit* ReportMemo = nullptr;

    // The item of the main menu or of the grid's popup menu of that name, and
    // the button of one of the tool bars.
    QAction* menuItem(const QString& name) const;
    TToolButton* toolButton(const QString& name) const;

    QTimer* TimerTree = nullptr;
    QTimer* tmUserTask = nullptr;
    QTimer* tmBlick = nullptr;
    QTimer* tmBigZadanie = nullptr;
    QTimer* tMainGriedInterval = nullptr;
    QTimer* tmChat = nullptr;
    QTimer* tmPOP3 = nullptr;

    // Fields owned by the shell.
    QString ResolvedServerAddress;
    QObject* SshTunnel = nullptr;        // the SSH tunnel, when one was opened in this run
    bool StartupCardShow = false;
    QDate SessionStartDate;
    QStringList MailingTaskList;
    QStringList MailingContactList;
    QStringList HarvestList;
    int MailingTaskToRun = 0;
    bool IdleMailCheckArmed = false;
    bool FirstActivation = false;

    // Session state set up by the start-up.
    bool SessionStarted = false;
    qint64 SessionStatId = 0;
    QString SessionDataBase;
    int MinutesBeforeJob = 0;
    bool StartupGridHold = false;
    bool ReopenCardAtStart = false;
    bool ContactEditToolsAllowed = false;
    bool GridInputActive = false;
    bool MainGridWheelOff = false;       // the wheel does not move the grid's current row
    int NumberTree = 0;                  // relation kind chosen in the relation panel
    int RelationKindId = 0;              // the relation kind the panel shows
    int StartFolderId = 0;               // folder and contact of the last session
    qint64 StartContactId = 0;
    QStringList AdvReportColumnTotals;
    QStringList ReportList1, ReportList2;

    // The post-login start-up (run when the main window is shown), group by
    // group in its order.
    void FormShow();
    void StartupOptions();
    void StartupTimers();
    void StartupWorkspace();
    void StartupTitleAndSending();
    void StartupSession();
    void StartupModules();
    void ApplyModuleSwitches();
    // The main-menu rights of the current user.
    void AccessDisappearMenu();
    void DisappearMainMenu(QAction* item);
    void RECMENU(QAction* item, const QString& engName, const QString& rusName);
    void CreateMENUITEM() {}
    // The user's choice of top tool-bar buttons.
    void ApplyUserButtons();
    void ListToolbarCommands(QStringList& names, QStringList& captions) const;
    static QString GetComputerNetName();
    // Creates the session table on a connection (also after a reconnect).
    static void CreateSessionInfo(db::Connection& conn);

    // Menu commands of the shell.
    void mmPumpPageClick();
    void mmNomenClick();
    void mmWarehouseClick();
    void mmFieldVsNumberClick();
    void mmChangeUserPWDClick();
    void mmCPUClick();
    void mmCurrencyClick();
    void mmFastAccessClick();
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
    void mmExitYesClick();
    void ToolButton3Click();
    int ArchWarningMode = 0;

    // Entry points of windows and services that come with other parts of
    // the program; until they exist these calls do nothing.
    void CountRecordInTable() {}                 // the user's record limit of the grid
    void BeginRestructionTable() {}              // the grid's columns for the user
    void FillCeilPanel() {}                      // the grid's status text
    void FirstContactsFormShow() {}              // opens the card of the last contact
    void mmFavourContactsClick() {}              // the relation panel
    void mmPanelVClick() {}                      // shows or hides the folder-tree side panel
    void CheckVersion() {}                       // the web version check for administrators
    void ShowNewUserPasswordWindow() {}          // the forced password change ("Смена пароля")
    void StartChatListener() {}                  // the UDP listener of chat notices
    void InsertCurrencyRub(const QDate& day) { Q_UNUSED(day); }   // today's exchange rates
    void SaveBrowserImages() {}                  // pictures of the HTML card
    void LocateStartContact() {}                 // puts the grid on the last contact
    void SetGridLoadingMode() {}                 // all or partial loading of the grid's rows
    void RestoreGridSort(const QString& column, bool descending) { Q_UNUSED(column); Q_UNUSED(descending); }
    void ShowCurrentGridRow() {}                 // makes the grid's current row visible
    void RestoreTreePanelSizes(int widthTree, int heightTree) { Q_UNUSED(widthTree); Q_UNUSED(heightTree); }
    void RestoreAddInfoPanel() {}                // additional-information panel and its tree
    void HideAddInfoPanel() {}                   // hides pnlBottomTree and its splitter
    void ShowFolderContacts() {}                 // loads the focused folder's contacts into the grid
    void pmDeleteContactsClick() {}              // deletes the selected contacts
    void CloseAllForm() {}                       // closes every window but the main window
    void OpenWindowLater(const char* windowClass) { Q_UNUSED(windowClass); }   // a window that is still to come

    // The SSH tunnel of the login (opened only when configured).
    void OpenSshTunnel();
    void CloseSshTunnel();
    // The program's version as "3.9.3.0".
    static QString FileVersion();

    // Opens the company database list of the server (qryDB) and fills lcDB.
    void OpenDatabaseList();

    // Calls by other windows; they do nothing but mark the place.
    void FormRestore(const QString& formName) { Q_UNUSED(formName); }
    static void SaveFormToRegistry(const QString& formName, int width, int height);
    static void LoadFormFromRegistry(const QString& formName, int& width, int& height);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormCreate();
    void buildMenus();
    bool UserHasMenu(int menuId);
    void ShowMenuByRight(const char* name, int menuId);
    void RefreshCardTick();
};

extern TfrmMain* frmMain;
