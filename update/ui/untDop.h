#pragma once

#include "platform/db/Connection.h"
#include "sql/installer/UpgradeRunner.h"

#include <QWidget>

class QCheckBox;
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
class TfromDop : public QWidget {
    Q_OBJECT
public:
    explicit TfromDop(QWidget* parent = nullptr);
    ~TfromDop() override;

    // The one connection of the program, opened by the login on the login
    // database; every further database gets a short connection of its own.
    db::Connection mainADOConnection;

    // Set by the program block from the login dialog.
    QString SavedBaseName;          // the login's base name, returned to at the end
    bool IgnoreConnections = false; // "Игнорировать коннекты к  серверу "

    QListWidget* clbDataBase;
    QCheckBox* CheckBox1;
    QPushButton* btnNewBase;
    QPushButton* Button1;

    void FormShow();
    void CheckBox1Click();
    void btnNewBaseClick();
    void Button1Click();
    // One run of the step list on the database of `conn`.
    RunResult InsBase(db::Connection& conn);
    // One database brought up to date: the compatibility functions, the list
    // twice, then the rights.
    RunResult UpgradeDatabase(db::Connection& conn);
    void Logger(const QString& text);
    static QString FileVersion();
    static QString logFileName();   // "TarvixRefreshBase.txt" in the user's data folder

protected:
    void showEvent(QShowEvent* e) override;

private:
    db::ConnectParams paramsFor(const QString& database) const;
    void fillDatabaseList();
    bool m_shown = false;
};

extern TfromDop* fromDop;

} // namespace upd
