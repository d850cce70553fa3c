#pragma once

#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QStringList>
#include <memory>

// The administration windows on a company database of their own: a main
// window whose shared connection is open as the superuser's, logged in as
// user 1, and the helper module.
class AdminTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Reopens the shared connection as an ordinary login (a member of the
    // user role only) that proved the CRM user's password.
    void loginAs(int idUser, const QString& password);
    QString loginName;   // the ordinary login of the last loginAs (password "pw")
    // A user made the way the installed procedure makes him; his id.
    int createUser(const QString& name, const QString& password = QStringLiteral("pw"));
    int createRole(const QString& name);
    // A card element (a caption) of the user; its design row id.
    int addLabel(int idUser, const QString& caption);
    QVariant scalar(const QString& sql);
    // The rows of a one-column query, as texts.
    QStringList column(const QString& sql);

    std::unique_ptr<MainWindow> main;
    std::unique_ptr<shared::Module> helper;
    ScriptedDialogs dialogs;
};
