/*
 * Logs an ordinary user in through the real login dialog, against a test database prepared for
 * that purpose. SetUp writes the login, the user and the role rows over the fixture's own
 * connection. It leaves the main window and helper empty, so a test calls logIn before touching
 * either. logIn fills the dialog's fields, clicks its button and returns the outcome.
 */
#pragma once

#include "platform/db/Query.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "tasks/TaskWindows.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <atomic>
#include <memory>

// An ordinary user, "olga", a member of the user role 2 ("Менеджеры"),
// with an SQL login of her own (named after `loginPrefix`), logged in
// through the login window.
class OrdinaryLoginTest : public DbTest {
protected:
    explicit OrdinaryLoginTest(const char* loginPrefix) : m_loginPrefix(loginPrefix) {}

    void SetUp() override
    {
        DbTest::SetUp();
        sqlLogin = makeLogin(QString::fromUtf8(m_loginPrefix), QStringLiteral("sql-pw")).name();
        db::Query q(conn, QStringLiteral("select CREATE_NEW_USER('olga', 'olga-pw', '', '', '', '', '', '', '', '') as id"));
        olga = q.run().fieldByName(QStringLiteral("id")).toInt();
        conn.exec(QStringLiteral("insert into tRole (id_role, name) values (2, 'Менеджеры');"
                                 "insert into tUserRole (id_user, id_role) values (%1, 2);"
                                 "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) "
                                 "values (2, 1, 1, 1)")
                      .arg(olga));
    }
    // After the test's own windows are gone.
    void TearDown() override
    {
        helper.reset();
        main.reset();
        currentUserId = 0;
        DbTest::TearDown();
    }
    bool logIn()
    {
        // The new window is built before the old pointer is released, so a test that logs in twice
        // resets helper and main first.
        main = std::make_unique<MainWindow>();
        helper = std::make_unique<shared::Module>();
        installTaskWindows();
        CrmLoginDialog dlg(main.get());
        // The dialog is never shown here, so its preparation is called by hand before the fields
        // are filled.
        dlg.prepareOnShow();
        dlg.cbServers->setEditText(QStringLiteral("127.0.0.1:%1").arg(testdb::tcpPort()));
        dlg.edBase->setText(baseName);
        dlg.rbnamePassword->setChecked(true);
        dlg.edSQLName->setText(sqlLogin);
        dlg.edSQLPassword->setText(QStringLiteral("sql-pw"));
        dlg.edName->setText(QStringLiteral("olga"));
        dlg.edPassword->setText(QStringLiteral("olga-pw"));
        dlg.btnOpen->click();
        return dlg.loginOk;
    }
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        // No row gives an invalid QVariant, whose toInt() is 0, so a numeric check cannot tell it
        // from a stored 0.
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
    }

    QString sqlLogin;
    int olga = 0;
    int contact = 0;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<shared::Module> helper;
    ScriptedDialogs dialogs;

private:
    // Only the pointer is kept, so the text must outlive the fixture, as a string literal does.
    const char* m_loginPrefix;
};
