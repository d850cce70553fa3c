#pragma once

#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QStringList>
#include <QVariantMap>
#include <memory>

// The two kinds of login of a team server: a CRM administrator's (a member
// of the owner role) and an ordinary user's (a member of the CRM user role).
inline const QStringList& teamLoginRoles()
{
    static const QStringList roles{QStringLiteral("tarvix_owner"), QStringLiteral("tarvix_user")};
    return roles;
}

// A main window on a company database of its own, logged in as the first
// administrator (user 1, role 1), with the workspace's windows joined to it.
// The database has three text fields Edit1..Edit3 (Edit2 a guide field), a
// date field DateEdit1 and user 1's card elements for them.
class WorkspaceTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void startAs(int userId);
    // The same over another connection (a colleague's login); `signIn`: the
    // CRM user signs in on it as the login does.
    void startAs(int userId, const db::ConnectParams& connect, bool signIn);
    // The same as a login of a team server made for the test, a member of
    // `role` only (see teamLoginRoles), signed in as the CRM user.
    void startAsLogin(int userId, const QString& role);
    // The CRM user a test signs in with the login of `role`: the
    // administrator (user 1) on the owner role's login; on the user role's,
    // a colleague outside the administrators' role (made once, in role 5)
    // who sees what role 1 sees (its folders, every field and page, user 1's
    // card elements) and holds the main-menu items `menus`.
    int teamUser(const QString& role, const QList<int>& menus);
    // Joins the windows to the main window: the contacts workspace's here.
    virtual void installWindows();
    // A folder under `parent` (1: the root folder) with open rights for role 1.
    int addFolder(const QString& name, int parent = 1);
    void setRight(int folder, int role, int den, int readOnly);
    // Opens the folder to the role with every folder above it, as the rights
    // window ticks a folder's parents with it (a closed parent closes every
    // folder below it).
    void openWithParents(int folder, int role);
    int addContact(int folder, const QVariantMap& values = {});
    QVariant scalar(const QString& sql);
    void run(const QString& sql) { conn.exec(sql); }
    QTreeWidgetItem* node(int folder) const;
    // Focuses a folder in the tree, which loads its contacts.
    void choose(int folder);
    qint64 contactAtRow(int displayRow) const;
    QList<qint64> gridContacts() const;   // in display order

    std::unique_ptr<MainWindow> main;
    std::unique_ptr<shared::Module> helper;
    ScriptedDialogs dialogs;

private:
    int m_colleague = 0;
};
