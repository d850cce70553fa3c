#include "tests/prefs/PrefsFixture.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "shell/ChangePasswordDialog.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

namespace {

class OwnPassword : public MainWindowTest {
protected:
    // A user of role 1 who logged in with "old" and must change his password.
    int forcedUser(const QString& name)
    {
        const int id = addUser(name, {1});
        db::Query set(conn, QStringLiteral("select CHANGE_PASSWORD_ID('old', :@id)"));
        set.setParam(QStringLiteral("id"), id);
        set.open();
        conn.exec(QStringLiteral("update tUser set changeUser = 1 where id_user = %1").arg(id));
        return id;
    }
    // Logs the main window's connection in as the user (the password check).
    void logIn(int id, const QString& typed)
    {
        ASSERT_FALSE(login::passwordWrong(main->mainADOConnection, typed, id));
    }
    int flag(int id) { return scalar(QStringLiteral("select changeUser from tUser where id_user = %1").arg(id)).toInt(); }
    QString stored(int id) { return scalar(QStringLiteral("select password from tUser where id_user = %1").arg(id)).toString(); }
    ScriptedDialogs dialogs;
};

} // namespace

// What the window stores is what the login accepts afterwards: outer blanks
// do not count, "191..." is kept with its "t" and accepted typed without,
// the empty password and passwords longer than 30 characters work; entries
// that differ are refused with the window left open and nothing changed.
TEST_F(OwnPassword, TheLoginAcceptsWhatTheWindowStored)
{
    const QString forty = QStringLiteral("Сорок знаков: пароль длиннее тридцати!!!");
    ASSERT_EQ(forty.size(), 40);
    const QString ninetyOne = QStringLiteral("191") + QStringLiteral("x").repeated(27);
    struct Case {
        QString first, second;
        QStringList accepted, refused;   // typed at the login afterwards
    };
    const Case cases[] = {
        {QStringLiteral("  secret "), QStringLiteral("secret\t"), {QStringLiteral("secret")},
         {QStringLiteral("Secret"), QStringLiteral("old")}},
        {QStringLiteral("1915abc"), QStringLiteral(" 1915abc"), {QStringLiteral("1915abc"), QStringLiteral("t1915abc")},
         {QStringLiteral("915abc")}},
        {QString(), QStringLiteral("   "), {QString()}, {QStringLiteral("old")}},
        {forty, forty, {forty}, {forty.left(30), forty.left(39)}},
        {ninetyOne, ninetyOne, {ninetyOne}, {ninetyOne.left(29)}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        const int id = forcedUser(QStringLiteral("u%1").arg(++n));
        currentUserId = id;
        logIn(id, QStringLiteral("old"));

        auto* w = new ChangePasswordDialog(main.get());
        w->show();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Смена пароля"));
        EXPECT_EQ(w->lbNew->echoMode(), QLineEdit::Password);
        w->lbNew->setText(c.first);
        w->lbNew2->setText(c.second);
        w->bbSave->click();
        EXPECT_EQ(w->result(), QDialog::Accepted);
        EXPECT_TRUE(dialogs.messages().isEmpty());
        processDeletes();
        EXPECT_EQ(flag(id), 0);
        for (const QString& typed : c.accepted)
            EXPECT_FALSE(login::passwordWrong(conn, typed, id)) << typed.toStdString();
        for (const QString& typed : c.refused)
            EXPECT_TRUE(login::passwordWrong(conn, typed, id)) << typed.toStdString();
    }

    // Different entries: the message, the window stays, nothing is stored.
    const int id = forcedUser(QStringLiteral("typo"));
    currentUserId = id;
    logIn(id, QStringLiteral("old"));
    const QString before = stored(id);
    auto* w = new ChangePasswordDialog(main.get());
    w->show();
    w->lbNew->setText(QStringLiteral("новый"));
    w->lbNew2->setText(QStringLiteral("новый1"));
    w->bbSave->click();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Вы неправильно ввели подтверждение пароля. Попробуйте еще раз.")});
    processDeletes();
    ASSERT_EQ(ChangePasswordDialog::instance(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(stored(id), before);
    EXPECT_EQ(flag(id), 1);
    w->close();
}

// The start-up shows the window while the flag is set: cancelled, it comes
// again at the next start; once a password is applied, it no longer comes.
TEST_F(OwnPassword, TheForcedChangeComesAtEachStartUntilDone)
{
    const int id = forcedUser(QStringLiteral("forced"));
    int shown = 0;
    auto answer = [&](bool apply) {
        whenModal([&shown, apply](QWidget* w) {
            auto* pwd = qobject_cast<ChangePasswordDialog*>(w);
            if (!pwd) {
                w->close();
                return;
            }
            ++shown;
            EXPECT_EQ(pwd->focusWidget(), pwd->lbNew);
            if (apply) {
                pwd->lbNew->setText(QStringLiteral("191new"));
                pwd->lbNew2->setText(QStringLiteral("191new"));
                pwd->bbSave->click();
            } else {
                pwd->bbNone->click();
            }
        });
    };
    for (bool apply : {false, false, true}) {
        startAs(id);
        logIn(id, QStringLiteral("old"));
        answer(apply);
        runStartup();
        processDeletes();
    }
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(flag(id), 0);
    EXPECT_FALSE(login::passwordWrong(conn, QStringLiteral("191new"), id));

    // The menu command opens it as well; the next start does not.
    startAs(id);
    logIn(id, QStringLiteral("191new"));
    runStartup();
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(main->menuItem(QStringLiteral("mmChangeUserPWD"))->isEnabled());
    answer(false);
    main->menuItem(QStringLiteral("mmChangeUserPWD"))->trigger();
    EXPECT_EQ(shown, 4);
}
