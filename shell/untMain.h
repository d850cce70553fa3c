#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QDate>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <memory>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class QTableView;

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

private:
    void FormCreate();
};

extern TfrmMain* frmMain;
