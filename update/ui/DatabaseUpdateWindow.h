#pragma once

#include "platform/db/Connection.h"
#include "sql/installer/UpgradeRunner.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace upd {

using schema::RunResult;
using schema::UpgradeRunner;

// The main window of Tarvix Update "Внесение изменений": warns about other
// programs on the company databases, lists them (all ticked) and, on
// "Обновить базы", stamps the program's version into the template database,
// runs the step list twice on every ticked database and twice on "Vidoda",
// logging every step to "TarvixRefreshBase.txt" in the current folder.
// On a server without the template database (the login then connects to the
// server's maintenance database) it offers "Подготовить сервер" instead: the
// roles, "Vidoda" and the first company database built by the schema
// installer, then the first administrator of Tarvix CRM.
class DatabaseUpdateWindow : public QWidget {
    Q_OBJECT
public:
    explicit DatabaseUpdateWindow(QWidget* parent = nullptr);

    // The one connection of the program, opened by the login on the login
    // database; every further database gets a short connection of its own.
    db::Connection mainADOConnection;

    // Set by the program block from the login dialog.
    QString savedBaseName;          // the login's base name, returned to at the end
    bool ignoreConnections = false; // "Игнорировать коннекты к  серверу "
    // Set by the login: the server has no "Vidoda"; the connection is open
    // on its maintenance database.
    bool serverNotPrepared = false;
    // The title: the server as the login named it, the company database and
    // the CRM user the window works with ("нет" for none).
    void showSession(const QString& server, const QString& base, const QString& user);

    QListWidget* clbDataBase;
    QCheckBox* selectAllBox;
    QPushButton* btnNewBase;
    QPushButton* exitButton;
    QLabel* lblPrepareServer;
    QPushButton* btnPrepareServer;

    void prepareOnShow();
    void selectAllClicked();
    void btnNewBaseClick();
    void exitClicked();
    void btnPrepareServerClick();
    // One database brought up to date (schema::SchemaInstaller::upgrade),
    // logged to the log file; a failed stop step's text is shown.
    RunResult upgradeDatabase(db::Connection& conn);
    void logger(const QString& text);
    static QString fileVersion();
    static QString logFileName();   // "TarvixRefreshBase.txt" in the user's data folder

protected:
    void showEvent(QShowEvent* e) override;

private:
    db::ConnectParams paramsFor(const QString& database) const;
    QString m_server;
    void fillDatabaseList();
    // Shows the window for a server without the template, or for one ready.
    void showServerState();
    // The rights the login lacks to prepare the server, as the message names
    // them; empty when it may.
    QStringList missingPreparationRights();
    // The first administrator (user 1 of the first company database, still
    // "user" without a password) gets the name and password typed.
    // False, with the reason, when that user was already given a password.
    bool setFirstAdministrator(const QString& name, const QString& password, QString* why);
    bool m_shown = false;
};

} // namespace upd
