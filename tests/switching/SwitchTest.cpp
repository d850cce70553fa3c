// The database switch from the chooser, and the re-login after a restore.
#include "tests/switching/SwitchFixture.h"

#include "mail/harvest/HarvestServices.h"
#include "mail/harvest/MailHarvest.h"
#include "platform/db/Query.h"
#include "shell/MainWindow.h"
#include "shell/Abort.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPointer>

namespace {
const QString kWrong = QStringLiteral("Пароль введен неверно.");
const QString kNoUser = QStringLiteral("В этой базе вы отсутствуете как пользователь.");
} // namespace

// The answerer is armed although no window is expected: a password window that came up by mistake
// would be counted and closed instead of waiting for input.
TEST_F(SwitchTest, ChoosingTheDatabaseInUseDoesNothing)
{
    QPointer<QWidget> other = openOtherWindow();
    choose(baseName);
    PasswordAnswer answer(password);
    EXPECT_NO_THROW(main->lcDBCloseUp());
    EXPECT_TRUE(other && other->isVisible());
    EXPECT_EQ(answer.shown, 0);
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbName);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    // The window deletes itself only when closed, and here it must stay open, so the test frees
    // it.
    delete other;
}

TEST_F(SwitchTest, EqualPasswordsAskNothingAndTheNewDatabaseIsInUse)
{
    const int idB = addUserInB(QStringLiteral("user"), password);
    // The ids must differ, or the checks of currentUserId below could not tell a user looked up in
    // B from the id kept from A.
    ASSERT_NE(idB, 1);
    choose(baseB);
    PasswordAnswer answer(QStringLiteral("never typed"));
    main->lcDBCloseUp();
    EXPECT_EQ(answer.shown, 0);
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbB);
    EXPECT_EQ(currentDataBase, baseB);
    EXPECT_EQ(currentUserId, idB);
    // The flag is still set, so the question was left out because the passwords match and not
    // because asking was turned off.
    EXPECT_TRUE(askPasswordOnSwitch);
    EXPECT_EQ(main->lcDB->currentText(), baseB);
    // The new connection is logged in there and has its session table.
    EXPECT_EQ(mainScalar(QStringLiteral("select CurrentCrmUser()")).toInt(), idB);
    EXPECT_EQ(mainScalar(QStringLiteral("select value from tarvix_sessioninfo")).toString(), QString::number(idB));
    EXPECT_EQ(mainScalar(QStringLiteral("select current_setting('DateStyle')")).toString(), QStringLiteral("ISO, DMY"));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}

// The mail menus follow the user's mail right of the database switched to,
// there and back.
TEST_F(SwitchTest, MailMenusFollowTheMailRightOfTheDatabaseEntered)
{
    // The mail menus and harvest::mailEnabled are checked below, so the harvest services are
    // installed before the first switch.
    installHarvestServices(main.get());
    const int idB = addUserInB(QStringLiteral("user"), password);
    // The update goes through scalarIn, which opens a query and reads a row; "returning" supplies
    // that row.
    scalarIn(connB, QStringLiteral("update tUser set postWrite = 0 where id_user = %1 returning id_user").arg(idB));
    run(QStringLiteral("update tUser set postWrite = 1 where id_user = 1"));
    QAction* mailbox = main->menuItem(QStringLiteral("mmPostBox"));
    ASSERT_NE(mailbox, nullptr);

    choose(baseB);
    main->lcDBCloseUp();
    ASSERT_EQ(main->mainADOConnection.databaseName(), dbB);
    EXPECT_FALSE(mailbox->isVisible());
    EXPECT_FALSE(harvest::mailEnabled);

    // Back in A the user is found by name again, as user 1 with postWrite 1. The password is the
    // same in both databases, so neither switch needs an answerer.
    choose(baseName);
    main->lcDBCloseUp();
    ASSERT_EQ(main->mainADOConnection.databaseName(), dbName);
    EXPECT_TRUE(mailbox->isVisible());
    EXPECT_TRUE(harvest::mailEnabled);
}

TEST_F(SwitchTest, DifferentPasswordsAskAndAWrongOneKeepsTheOldDatabase)
{
    const int idB = addUserInB(QStringLiteral("user"), QStringLiteral("other pwd"));
    QPointer<QWidget> other = openOtherWindow();
    choose(baseB);
    {
        // The block ends this answerer's timer before the next one is made; two alive at once
        // could both act on the same window.
        PasswordAnswer answer(QStringLiteral("wrong"));
        EXPECT_THROW(main->lcDBCloseUp(), EAbort);
        // A wrong password is asked for once and not again: the attempt ends with EAbort.
        EXPECT_EQ(answer.shown, 1);
        EXPECT_EQ(answer.caption, QStringLiteral("Base ") + baseB);
    }
    EXPECT_EQ(dialogs.messages(), QStringList{kWrong});
    // A window with WA_DeleteOnClose is deleted later, from the event loop, so the next check
    // accepts a null pointer as well as a hidden window.
    QApplication::processEvents();
    EXPECT_TRUE(!other || !other->isVisible());   // every window closed before the stage
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbName);
    // The chooser is put back to the old name after a failure, which is why each new attempt below
    // chooses B again.
    EXPECT_EQ(main->lcDB->currentText(), baseName);
    EXPECT_EQ(currentUserId, 1);
    // Asked of the server, this shows that the connection is still logged in as user 1 and not
    // only that the globals were kept.
    EXPECT_EQ(mainScalar(QStringLiteral("select CurrentCrmUser()")).toInt(), 1);

    // Cancelled: no message, nothing changes.
    dialogs.clear();
    choose(baseB);
    {
        PasswordAnswer answer(QString(), false);
        EXPECT_THROW(main->lcDBCloseUp(), EAbort);
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbName);

    // The right one switches.
    choose(baseB);
    // Spaces around the typed password are ignored while the one inside counts: "  other pwd "
    // matches the stored "other pwd".
    PasswordAnswer answer(QStringLiteral("  other pwd "));
    main->lcDBCloseUp();
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbB);
    EXPECT_EQ(currentUserId, idB);
    EXPECT_EQ(mainScalar(QStringLiteral("select CurrentCrmUser()")).toInt(), idB);
    // The typed password must not stay in the window once the switch is done.
    EXPECT_TRUE(main->switchPassword.isEmpty());
}

TEST_F(SwitchTest, UserMissingOrDeletedInTheTarget)
{
    // The order matters. The first pass needs a B without a user of that name; the second adds
    // him, with the right password, and then marks him deleted.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted);
        dialogs.clear();
        if (deleted)
            connB.exec(QStringLiteral("update tUser set \"delete\" = 1 where id_user = %1")
                           .arg(addUserInB(QStringLiteral("user"), password)));
        else
            connB.exec(QStringLiteral("update tUser set name = 'someone else' where id_user = 1"));
        choose(baseB);
        PasswordAnswer answer(password);
        EXPECT_THROW(main->lcDBCloseUp(), EAbort);
        // The missing user is reported without a password question, in both passes.
        EXPECT_EQ(answer.shown, 0);
        EXPECT_EQ(dialogs.messages(), QStringList{kNoUser});
        EXPECT_EQ(main->mainADOConnection.databaseName(), dbName);
        EXPECT_EQ(main->lcDB->currentText(), baseName);
    }
}

TEST_F(SwitchTest, PasswordBeginningWith191AndNameWithApostrophe)
{
    // Both databases know the user "O'Brien"; in B his password begins with 191.
    conn.exec(QStringLiteral("update tUser set name = 'O''Brien' where id_user = 1"));
    // The switch finds the user in B by this name, so the global must change together with the row
    // in A.
    currentUserName = QStringLiteral("O'Brien");
    const int idB = addUserInB(QStringLiteral("O'Brien"), QStringLiteral("191234"));
    choose(baseB);
    PasswordAnswer answer(QStringLiteral("191234"));
    main->lcDBCloseUp();
    // The password in A is "secret1", so the two differ and the window has to come up once.
    EXPECT_EQ(answer.shown, 1);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbB);
    EXPECT_EQ(currentUserId, idB);
}

TEST_F(SwitchTest, TargetWithoutStoredPasswordAsksNothing)
{
    const int idB = addUserInB(QStringLiteral("user"), QString());
    choose(baseB);
    // If a window came up after all, "x" would be typed into it and shown would no longer be 0.
    PasswordAnswer answer(QStringLiteral("x"));
    main->lcDBCloseUp();
    EXPECT_EQ(answer.shown, 0);
    EXPECT_EQ(currentUserId, idB);
    EXPECT_EQ(mainScalar(QStringLiteral("select CurrentCrmUser()")).toInt(), idB);
}

TEST_F(SwitchTest, ReopenAllBaseReportsWhetherItSucceeded)
{
    addUserInB(QStringLiteral("user"), QStringLiteral("other pwd"));
    choose(baseB);
    {
        PasswordAnswer answer(QStringLiteral("wrong"));
        // Unlike lcDBCloseUp, which throws EAbort on a wrong password, this call returns false.
        // The message and the return of the chooser to the old name are the same.
        EXPECT_FALSE(main->reopenDatabase());
        EXPECT_EQ(answer.caption, QStringLiteral("База ") + baseB);
    }
    EXPECT_EQ(dialogs.messages(), QStringList{kWrong});
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbName);
    EXPECT_EQ(main->lcDB->currentText(), baseName);

    choose(baseB);
    PasswordAnswer answer(QStringLiteral("other pwd"));
    EXPECT_TRUE(main->reopenDatabase());
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbB);
    EXPECT_EQ(currentDataBase, baseB);
}

TEST_F(SwitchTest, checkDbName)
{
    // Latin and Cyrillic letters, digits and the underscore pass; a space, a quote, a bracket or
    // another sign after the prefix makes the name invalid.
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"CRMabc123", true}, {"CRMКомпания", true}, {"CRMa_b", true}, {"CRMa b", false}, {"CRMa.b", false},
        {"CRMa-b", false},   {"CRMo'b", false},     {"CRMa\"b", false}, {"CRM a", false}, {"CRMa,b", false},
        {"CRMa}", false},    {"CRMa{", false},      {"CRMa]", false},   {"CRMa[", false}, {"CRMa\\b", false},
        {"CRMa/b", false},   {"CRMa*", false},      {"CRMa=", false},   {"CRMa+", false}, {"CRMa?", false},
        {"CRMa!", false},    {"CRMa&", false},      {"CRMa(", false},   {"CRMa)", false}, {"CRMa^", false},
        {"CRMa#", false},    {"CRMa@", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::checkDbName(QString::fromUtf8(c.name)), c.ok) << c.name;
    // PostgreSQL keeps at most 63 bytes of a name: 3 + 60 = 63 still fits, and one letter more,
    // 64, does not.
    EXPECT_TRUE(MainWindow::dbNameFits(QStringLiteral("CRM") + QString(60, QLatin1Char('a'))));
    EXPECT_FALSE(MainWindow::dbNameFits(QStringLiteral("CRM") + QString(61, QLatin1Char('a'))));
    // The limit counts UTF-8 bytes and not characters: this name has only 34 characters, but its
    // 31 Cyrillic letters take two bytes each, which makes 65.
    EXPECT_FALSE(MainWindow::dbNameFits(QStringLiteral("CRM") + QString(31, QChar(0x0416))));   // 62 bytes + 3
}
