/*
 * Plays a new user's first logins against a test database, from the forced change of password to a
 * tool bar of the user's own. The fixture creates a database login and, separately, an application
 * user with a role; only the application password changes on the way. Each login builds a new main
 * window and fills in the real login dialog, so a setting seen after the second login has outlived
 * the first window. The order matters: prepareOnShow() follows a successful login, and it is there
 * that the request for a new password appears.
 */
#include "tests/prefs/PrefsFixture.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "shell/MainMenu.h"
#include "shell/ToolBarButtonsWindow.h"
#include "shell/ChangePasswordDialog.h"
#include "shell/CrmLoginDialog.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <atomic>

namespace {

// A new user on an ordinary login of the user role: the administrator asked
// him to change his password at the first start.
class UserTrial : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        sqlLogin = makeLogin(QStringLiteral("tx_prefs"), QStringLiteral("sql-pw")).name();
        db::Query q(conn, QStringLiteral("select CREATE_NEW_USER('olga', 'olga-pw', '', '', '', '', '', '', '', '') as id"));
        q.open();
        olga = q.fieldByName(QStringLiteral("id")).toInt();
        // QString::arg() fills both places of %1, so the same id gets the role and the changeUser
        // mark that brings up the password request. Role 2 is given every row of tMenu.
        conn.exec(QStringLiteral("insert into tRole (id_role, name) values (2, 'Менеджеры');"
                                 "insert into tUserRole (id_user, id_role) values (%1, 2);"
                                 "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) "
                                 "values (2, 1, 1, 1);"
                                 "insert into tMenuRole (id_menu, id_role) select id, 2 from tMenu;"
                                 "update tUser set changeUser = 1 where id_user = %1")
                      .arg(olga));
    }
    void TearDown() override
    {
        // Left to the destructor, both objects would outlive DbTest::TearDown(); they go here, in
        // the reverse order of their making.
        helper.reset();
        main.reset();
        currentUserId = 0;
        DbTest::TearDown();
    }
    // A new main window, logged in through the login dialog.
    bool logIn(const QString& password)
    {
        // Dropped before the new pair is made; assigning alone would build the second window while
        // the first still lived.
        helper.reset();
        main.reset();
        main = std::make_unique<MainWindow>();
        helper = std::make_unique<shared::Module>();
        CrmLoginDialog dlg(main.get());
        dlg.prepareOnShow();
        dlg.cbServers->setEditText(QStringLiteral("127.0.0.1:%1").arg(testdb::tcpPort()));
        dlg.edBase->setText(baseName);
        dlg.rbnamePassword->setChecked(true);
        dlg.edSQLName->setText(sqlLogin);
        dlg.edSQLPassword->setText(QStringLiteral("sql-pw"));
        dlg.edName->setText(QStringLiteral("olga"));
        dlg.edPassword->setText(password);
        dlg.btnOpen->click();
        return dlg.loginOk;
    }
    QStringList shownButtons() const
    {
        QStringList names;
        // Buttons without a menu item are left out, and the tool bar's order is kept, since the
        // list is later compared in order.
        for (ToolBarButton* b : main->mainToolButtons)
            if (b->shown() && b->linkedMenuItem())
                names << b->linkedMenuItem()->objectName();
        return names;
    }

    QString sqlLogin;
    int olga = 0;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<shared::Module> helper;
};

} // namespace

// Hide two tool-bar buttons, change the own password (a long one) when the
// start asks for it, log in again: everything holds on an ordinary login.
TEST_F(UserTrial, HideTwoButtonsChangeThePasswordAndLogInAgain)
{
    ScriptedDialogs dialogs;
    ASSERT_TRUE(logIn(QStringLiteral("olga-pw")));
    const QString newPassword = QStringLiteral("Новый пароль Ольги, в нём сорок знаков!!");
    // Counted in UTF-16 units: 31 Cyrillic letters and 9 other characters, which take 71 bytes in
    // UTF-8.
    ASSERT_EQ(newPassword.size(), 40);
    int asked = 0;
    whenModal([&](QWidget* w) {
        auto* pwd = qobject_cast<ChangePasswordDialog*>(w);
        // Any other modal window is closed uncounted, so that it cannot hold up prepareOnShow().
        if (!pwd) {
            w->close();
            return;
        }
        ++asked;
        pwd->lbNew->setText(newPassword);
        // The repeat differs by a trailing space; the test expects it to pass without a message,
        // and the later login uses the password without the space.
        pwd->lbNew2->setText(newPassword + QStringLiteral(" "));
        pwd->bbSave->click();
    });
    main->prepareOnShow();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    processDeletes();

    const QStringList before = shownButtons();
    // Entries 1 and 3 are taken below, so four are needed.
    ASSERT_GE(before.size(), 4);
    main->menuItem(QStringLiteral("mmFastAccess"))->trigger();
    ASSERT_TRUE(ToolBarButtonsWindow::instance());
    const QStringList offered = ToolBarButtonsWindow::instance()->menuItems();
    // Equal order also makes a position in this list the row in checkListBox.
    EXPECT_EQ(offered, before);
    const QStringList hidden = {offered.at(1), offered.at(3)};
    ToolBarButtonsWindow::instance()->checkListBox->item(1)->setCheckState(Qt::Unchecked);
    ToolBarButtonsWindow::instance()->checkListBox->item(3)->setCheckState(Qt::Unchecked);
    ToolBarButtonsWindow::instance()->btnDate->click();
    processDeletes();
    QStringList expected = before;
    // Removed by name, as removing by position would shift the second entry.
    for (const QString& h : hidden)
        expected.removeAll(h);
    EXPECT_EQ(shownButtons(), expected);

    // The old password no longer opens the program; the new one does, the
    // start asks no more, and the two buttons stay hidden.
    EXPECT_FALSE(logIn(QStringLiteral("olga-pw")));
    // With no message at all, value(-1) gives an empty string, so the check fails instead of
    // crashing.
    EXPECT_EQ(dialogs.messages().value(dialogs.messages().size() - 1), QStringLiteral("Пароль введен неверно."));
    dialogs.clear();
    ASSERT_TRUE(logIn(newPassword));
    main->prepareOnShow();
    // The count runs over both logins: still 1 means the second start did not ask.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shownButtons(), expected);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
}
