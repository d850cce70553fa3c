#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/Connection.h"

#include <QThread>
#include <QWidget>
#include <atomic>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

// The copy of a company database to a new database on another server, run on
// a thread of its own with its own two connections: the source (the database
// in use, as the program's login) and the target server. It reports to the
// window through queued signals and never touches a widget.
class MoveDatabaseCopier : public QThread {
    Q_OBJECT
public:
    // The copy is built under newdatabase::buildingName; with
    // `replaceHalfCopy` the half copy an interrupted run left goes first.
    MoveDatabaseCopier(const db::ConnectParams& source, const db::ConnectParams& targetServer, const QString& targetDatabase,
                  bool replaceHalfCopy, QObject* parent = nullptr);
    ~MoveDatabaseCopier() override;

    // Ends the copy as soon as possible: the running statements of both
    // connections are cancelled. Safe from any thread.
    void requestStop();
    // The run reached its end without a stop or a failure that ends it.
    bool completed() const { return m_completed; }


signals:
    void logLine(const QString& text);       // a new line of the log, selected
    void lineDone();                         // the last line's step is finished
    void overallRange(int maximum);          // the overall bar from 0
    void overallStep();
    void overallReset();
    void tablePanel(bool visible);
    void tableRange(int maximum);
    void tablePosition(int value);
    void tableCaption(const QString& text);
    void message(const QString& text);       // shown by the window; the copy goes on

protected:
    void run() override;

private:
    void beginSnapshot();
    bool copyTables();
    bool copyTable(const QString& table);
    void setIdentities(const QString& table);
    void checkPageValues();
    void copyRoutines();
    void applyRights();
    void createObject(const QString& name, const QString& statement);
    void createBuildingDatabase(const QString& building);
    void giveRealName(const QString& building);
    void tell(const QString& text, const QString& serverText = {});
    bool stopping() const { return m_stop.load(); }

    db::ConnectParams m_sourceParams;
    db::ConnectParams m_targetParams;
    QString m_targetDatabase;
    db::Connection m_source;
    db::Connection m_target;
    std::atomic<bool> m_stop{false};
    bool m_replaceHalfCopy = false;
    bool m_completed = false;
};

// "Перенос базы с MS SQL 2000 в 2012" (the caption users know): the target
// server and login, the new database's name, the log of the steps and the two
// bars. Modeless and on top; one at a time.
class MoveDatabaseWindow : public QWidget, public SingleWindow<MoveDatabaseWindow> {
    Q_OBJECT
public:
    explicit MoveDatabaseWindow(QWidget* parent = nullptr);
    ~MoveDatabaseWindow() override;

    // Created when missing and shown.
    static void run();

    // Test-only view of the state.
    bool transferRunning() const { return m_transferRunning; }
    MoveDatabaseCopier* copier() const { return m_copier; }

    void bConnectClick();
    void bbExecuteClick();
    void updateTexts();
    // The target server's connection settings as typed (maintenance database).
    db::ConnectParams targetParams() const;
    // Opens newConnect; after its message, false when it failed.
    bool createConnect();

    // The constants scrambling the stored password (settings with defaults).
    static void passwordTriple(int& startKey, int& multiplier, int& addend);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void loginKindChanged();
    void loadSettings();
    void saveSettings();
    void copyFinished();
    bool targetNameFree(const QString& target, bool& replaceHalfCopy);
    void addLogLine(const QString& text);
    void markLastLineDone();

    QLineEdit* edName = nullptr;
    QLineEdit* edServer = nullptr;
    QRadioButton* rbMix = nullptr;
    QRadioButton* rbNamePassword = nullptr;
    QLineEdit* edNameUser = nullptr;
    QLineEdit* edPwdUser = nullptr;
    QPushButton* bConnect = nullptr;
    QListWidget* lbItog = nullptr;
    QProgressBar* pbBar = nullptr;
    QWidget* pnlTable = nullptr;
    QLabel* lblTable = nullptr;
    QProgressBar* pbTable = nullptr;
    QPushButton* bbExecute = nullptr;
    QPushButton* bbExit = nullptr;

    db::Connection newConnect;
    MoveDatabaseCopier* m_copier = nullptr;
    bool m_transferRunning = false;
};

