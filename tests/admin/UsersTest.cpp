// The users window and its dialogs: the lists, adding, passwords, details,
// the SQL-script right, and the server's refusal of a user who is no
// administrator.
#include "tests/admin/AdminFixture.h"
#include "tests/support/Screen1366x768.h"
#include "tests/support/WindowChecks.h"

#include "admin/UsersWindow.h"
#include "admin/SqlScriptRightsWindow.h"
#include "admin/NewUserDialog.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/LoginCore.h"
#include "shell/TarvixApplication.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

namespace {

// Drives the users window and its dialogs through their own handlers, then compares the recorded
// messages and the rows in the database with what is expected. Each test starts from the same
// rows: a live user, a user marked deleted and two card users. A test sets the card switch first
// where it needs it, makes a UsersWindow on the main window, loads its list with openUsers, and
// gives that window to a dialog as parent. Refusals come out of a handler as EAbort together with
// a message; results are read back by SQL, and passwords through the login check.
const QString kTaken = QStringLiteral("Такой пользователь уже существует. \rВведите другое имя пользователя.");
// Compared as a whole string, so the \r breaks and the spaces before the commas have to match the
// dialog's text exactly.
const QString kCreated = QStringLiteral(
    "Операция завершена\r\rВнимание !\r\rУ созданного пользователя отсутствуют права доступа , не забудьте добавить "
    "пользователя в одну из групп.\r\rПоля для показа в Карточке контакта , у созданного пользователя не определены , "
    "создайте дизайн Карточки контакта  или воспользуйтесь меню - Администрирование - Шаблоны.");

// Card users live in tUserClient, apart from tUser, and the window lists them under negated ids:
// row 7 is user -7. Keep the sign in mind when passing ids between the window and SQL.
class UsersTest : public AdminTest {
protected:
    void SetUp() override
    {
        AdminTest::SetUp();
        anna = createUser(QStringLiteral("anna"));
        boris = createUser(QStringLiteral("boris"));
        // Boris keeps his row and is only flagged. He fills the deleted lists, and his name tests
        // whether a deleted user's name may be used again.
        conn.exec(QStringLiteral("update tUser set \"delete\" = 1 where id_user = %1").arg(boris));
        // One live and one deleted card user, both with anna as their source user; arg() fills
        // both places marked %1. The ids 7 and 8 are fixed because the tests use them literally,
        // as -7 and -8 in the list.
        conn.exec(QStringLiteral("insert into tUserClient (id_user, name, \"delete\", postWrite, id_user_sour) values "
                                 "(7, 'karta', 0, 0, %1), (8, 'karta2', 1, 0, %1)")
                      .arg(anna));
    }
    void setCardSwitch(bool on)
    {
        // Deleting before inserting leaves at most one row however often the switch is set, and no
        // row means off. The tests set it before they make the window.
        conn.exec(QStringLiteral("delete from tMenuAddingCard where id_user = 1 and id_menu = 154"));
        if (on)
            conn.exec(QStringLiteral("insert into tMenuAddingCard (id_menu, id_user, Checked) values (154, 1, 1)"));
    }
    QStringList ids(const UsersWindow& hub) const
    {
        // Reads the query's rows in their order, not the grid's cells, so a comparison with the
        // result checks the sorting as well as the contents.
        QStringList out;
        for (int r = 0; r < hub.qryUser->rowCount(); ++r)
            out << hub.qryUser->value(r, QStringLiteral("id_user")).toString();
        return out;
    }
    bool shown(const UsersWindow& hub, const char* column) const
    {
        // A column the grid does not have counts as not shown; the test for c >= 0 keeps a
        // negative index away from isColumnVisible.
        const int c = hub.listGrid->columnByName(QString::fromLatin1(column));
        return c >= 0 && hub.listGrid->isColumnVisible(c);
    }
    // Fills the shown new-user dialog and presses "Создать"; false when it refused.
    bool create(NewUserDialog& dlg, const QString& name, const QString& pw, const QString& repeat)
    {
        dlg.edName->setText(name);
        dlg.edPassword->setText(pw);
        dlg.edRepeat->setText(repeat);
        // Only EAbort is turned into false. An unrelated exception, such as a database error, is
        // not taken for an ordinary refusal and fails the test.
        try {
            dlg.bbCreateClick();
            return true;
        } catch (const EAbort&) {
            return false;
        }
    }
    // Asks the login's own check instead of looking at the stored column, so a true result means
    // that the user could log in with this text.
    bool passwordOpens(int id, const QString& typed) { return !login::passwordWrong(conn, typed, id); }
    int anna = 0;
    int boris = 0;
};

} // namespace

TEST_F(UsersTest, TheListsFollowTheCardSwitch)
{
    const QString a = QString::number(anna), b = QString::number(boris);
    // The expected ids are in list order: users first, then card users. With cards on and radio 1
    // the list is 1, anna, boris, -7, -8; with radio 2 only boris and -8 remain.
    const struct {
        bool cards;
        int radio;   // 0 Текущие, 1 Вместе с удаленными, 2 Удаленные
        QStringList ids;
        bool deletedColumn;
    } cases[] = {
        {false, 0, {QStringLiteral("1"), a}, false},
        {false, 1, {QStringLiteral("1"), a, b}, true},
        {false, 2, {b}, true},
        {true, 0, {QStringLiteral("1"), a, QStringLiteral("-7")}, false},
        {true, 1, {QStringLiteral("1"), a, b, QStringLiteral("-7"), QStringLiteral("-8")}, true},
        {true, 2, {b, QStringLiteral("-8")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cards " << c.cards << " radio " << c.radio);
        setCardSwitch(c.cards);
        // Each case gets a new window, made after the switch is written, and its radio button is
        // set before openUsers loads the list.
        UsersWindow hub(main.get());
        QRadioButton* radio[] = {hub.rbCurrent, hub.rbWithDeleted, hub.rbDeleted};
        radio[c.radio]->setChecked(true);
        hub.openUsers();
        EXPECT_EQ(ids(hub), c.ids);
        EXPECT_EQ(shown(hub, "delete"), c.deletedColumn);
        EXPECT_EQ(shown(hub, "id_user_sour"), c.cards);
        EXPECT_TRUE(shown(hub, "name"));
        // Restoring is offered in the list of deleted users alone, adding in the other two.
        EXPECT_EQ(hub.mmRedo->isVisible(), c.radio == 2);
        EXPECT_EQ(hub.pmAdd->isVisible(), c.radio != 2);
    }

    // "Группы" of a card user names his source user.
    setCardSwitch(true);
    UsersWindow hub(main.get());
    hub.openUsers();
    ASSERT_TRUE(hub.locateUser(-7));
    hub.bbGroupClick();
    // The whole message list is compared and was never cleared, so this also proves that none of
    // the six openings above showed a message.
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Данный пользователь является пользователем для карточки. "
                                         "Его права такие же как пользователя anna.")});
}

TEST_F(UsersTest, AddingRefusesTakenNamesAndWrongRepeats)
{
    UsersWindow hub(main.get());
    hub.openUsers();
    // Each case has a single fault, so its message can have only one cause. The first three repeat
    // the password correctly; the last has a free name. A name of spaces counts as empty, and
    // "karta" is taken although it stands in tUserClient and not in tUser.
    const struct {
        QString name;
        QString repeat;
        QString message;
    } cases[] = {
        {QStringLiteral("   "), QStringLiteral("pw"), QStringLiteral("Вы забыли ввести имя пользователя.")},
        {QStringLiteral("anna"), QStringLiteral("pw"), kTaken},
        {QStringLiteral("karta"), QStringLiteral("pw"), kTaken},
        {QStringLiteral("vera"), QStringLiteral("pw2"), QStringLiteral("Пароль введен неверно.")},
    };
    const int before = scalar(QStringLiteral("select count(*) from tUser")).toInt();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        dialogs.clear();
        NewUserDialog dlg(&hub);
        // The dialog is never shown here, so its on-show preparation is called by hand, before the
        // fields are filled.
        dlg.prepareOnShow();
        dlg.cbChangePassword->setChecked(true);
        EXPECT_FALSE(create(dlg, c.name, QStringLiteral("pw"), c.repeat));
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
        // A refusal leaves the typed name as it was, even the three spaces, so the user can
        // correct it.
        EXPECT_EQ(dlg.edName->text(), c.name);
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tUser")).toInt(), before);
    // The box was ticked in every refused attempt; none of them may leave the flag on a user.
    EXPECT_EQ(scalar(QStringLiteral("select count(changeUser) from tUser where changeUser = 1")).toInt(), 0);

    // The name of a deleted user is free; the flags are stored.
    dialogs.clear();
    NewUserDialog dlg(&hub);
    dlg.prepareOnShow();
    dlg.cbChangePassword->setChecked(true);
    dlg.cbNoRemote->setChecked(true);
    // The spaces around the name and after the repeated password are dropped: the row is found
    // below as 'boris', and "secret" without a space opens it.
    dlg.edName->setText(QStringLiteral(" boris "));
    dlg.edPassword->setText(QStringLiteral("secret"));
    dlg.edRepeat->setText(QStringLiteral("secret "));
    dlg.edFIO->setText(QStringLiteral("Борис Петров"));
    dlg.bbCreateClick();
    EXPECT_EQ(dialogs.messages(), QStringList{kCreated});
    // The long notice is shown at twice the message window's usual height.
    EXPECT_EQ(dialogs.requests().constLast().windowSize, QSize(400, 302));
    // The deleted boris still has his row, so the name alone would match two users. The id check
    // that follows stops the test if no live one was made.
    const int id = scalar(QStringLiteral("select id_user from tUser where name = 'boris' and \"delete\" = 0")).toInt();
    ASSERT_GT(id, 0);
    // Packs both flags into one number: 1 * 10 + 1 = 11. A result of 10 would mean that
    // BitCloseTunnel was not set, 1 that changeUser was not.
    EXPECT_EQ(
        scalar(QStringLiteral("select changeUser::int * 10 + BitCloseTunnel from tUser where id_user = %1").arg(id))
            .toInt(),
        11);
    EXPECT_EQ(scalar(QStringLiteral("select FIO from tUser where id_user = %1").arg(id)).toString(),
              QStringLiteral("Борис Петров"));
    EXPECT_TRUE(passwordOpens(id, QStringLiteral("secret")));
    // After a success the users window stands on the new user and the dialog's name field is empty
    // again.
    EXPECT_EQ(hub.currentId(), id);
    EXPECT_TRUE(dlg.edName->text().isEmpty());
}

// "Добавить" of "Пользователи и права" opens the new user's window centred on
// it and whole on the screen, at the size its fields settle, whatever size
// the window had when it was made.
TEST_F(UsersTest, TheNewUserWindowOpensCentredOnTheUsersWindow)
{
    // The position checks depend on the screen's size, so the test stops at once on any other
    // screen.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768));
    TarvixApplication::keepWindowsOnScreen(qApp);
    // Clears what is stored under this key before the window is made, so values left by an earlier
    // run cannot change the result.
    Registry(QStringLiteral("frmUser")).deleteKey(QString());
    UsersWindow hub(main.get());
    hub.openUsers();
    hub.show();
    hub.move(60, 40);
    QStringList faults;
    bool seen = false;
    // The click below returns only when the modal dialog has closed, so the dialog has to be
    // examined from inside its event loop. The timer must therefore be running before the click.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<NewUserDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // Stopped first, so that the check runs once for this dialog.
        poll.stop();
        seen = true;
        faults << windowchecks::offCentre(dlg, &hub) << windowchecks::offScreen(dlg);
        // Closes the dialog and lets the click return; without it the test would hang.
        dlg->reject();
    });
    poll.start();
    hub.addButton->click();
    // If the dialog never appeared, the fault list would be empty too, so this has to be checked
    // separately.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(UsersTest, ThirtyCharacterPasswordsStartingWith191LogIn)
{
    // 3 + 27 = 30 characters. The first 29 are tried further down and must fail, which shows that
    // the last character counts.
    const QString pw = QStringLiteral("191") + QString(27, QLatin1Char('x'));
    ASSERT_EQ(pw.size(), 30);
    UsersWindow hub(main.get());
    hub.openUsers();
    NewUserDialog dlg(&hub);
    dlg.prepareOnShow();
    // Cleared after prepareOnShow, so that the flag read below must be 0; an empty column is
    // accepted as 0 as well.
    dlg.cbNoRemote->setChecked(false);
    ASSERT_TRUE(create(dlg, QStringLiteral("gleb"), pw, pw));
    const int gleb = scalar(QStringLiteral("select id_user from tUser where name = 'gleb'")).toInt();
    EXPECT_TRUE(passwordOpens(gleb, pw));
    EXPECT_FALSE(passwordOpens(gleb, pw.left(29)));
    EXPECT_EQ(
        scalar(QStringLiteral("select coalesce(BitCloseTunnel, 0) from tUser where id_user = %1").arg(gleb)).toInt(),
        0);

    // A change through "Новый пароль", with the forced change at the next start.
    const QString next = QStringLiteral("191") + QString(27, QLatin1Char('y'));
    // The dialog is told whose password it edits before prepareOnShow runs.
    NewPasswordDialog change(&hub);
    change.userName = QStringLiteral("gleb");
    change.editedUserId = gleb;
    change.prepareOnShow();
    change.edNew->setText(next);
    change.edRepeat->setText(QStringLiteral("x"));
    EXPECT_THROW(change.bbApplyClick(), EAbort);
    // Only the last message is looked at, because the list still holds the notice from creating
    // the user.
    EXPECT_EQ(dialogs.messages().last(),
              QStringLiteral("Вы неправильно ввели подтверждение пароля. Попробуйте еще раз."));
    EXPECT_TRUE(passwordOpens(gleb, pw));
    // Spaces after the repeated password are ignored, so this matches the new one. The same dialog
    // is used again after its refusal.
    change.edRepeat->setText(next + QStringLiteral("  "));
    change.cbChangePassword->setChecked(true);
    change.bbApplyClick();
    EXPECT_TRUE(passwordOpens(gleb, next));
    EXPECT_FALSE(passwordOpens(gleb, pw));
    EXPECT_EQ(scalar(QStringLiteral("select changeUser from tUser where id_user = %1").arg(gleb)).toInt(), 1);
    EXPECT_FALSE(change.cbChangePassword->isHidden());

    // A card user's password changes by his own id, without the forced-change box.
    NewPasswordDialog card(&hub);
    card.editedUserId = 7;
    card.cardUser = true;
    card.prepareOnShow();
    // isHidden tells whether the widget itself was hidden, so it works on a dialog that is not on
    // screen, where isVisible would be false in either case.
    EXPECT_TRUE(card.cbChangePassword->isHidden());
    card.edNew->setText(QStringLiteral("k"));
    card.edRepeat->setText(QStringLiteral("k"));
    card.bbApplyClick();
    // The stored value is compared with what the server's function returns for the same text, so
    // its form need not be known here.
    EXPECT_EQ(scalar(QStringLiteral("select password = (select p_productName from uspGetProductCode('k')) "
                                    "from tUserClient where id_user = 7"))
                  .toBool(),
              true);
}

TEST_F(UsersTest, CardUsersAreMadeFromASourceUser)
{
    setCardSwitch(true);
    main->menuItem(QStringLiteral("mmCard"))->setVisible(true);
    // A QAction that is not checkable reports itself as unchecked, so it must be made checkable
    // for the check to count.
    main->menuItem(QStringLiteral("mmCard"))->setCheckable(true);
    main->menuItem(QStringLiteral("mmCard"))->setChecked(true);
    UsersWindow hub(main.get());
    hub.openUsers();
    NewUserDialog dlg(&hub);
    dlg.prepareOnShow();
    EXPECT_FALSE(dlg.rbCard->isHidden());
    dlg.rbCard->setChecked(true);
    EXPECT_TRUE(dlg.cbChangePassword->isHidden());
    EXPECT_FALSE(dlg.cbSource->isHidden());
    // The source list carries user ids as item data, so anna is found by id and not by her
    // caption.
    dlg.cbSource->setCurrentIndex(dlg.cbSource->findData(anna));
    dlg.edName->setText(QStringLiteral("anna"));   // a user's name: refused for a card user
    dlg.edPassword->setText(QStringLiteral("1915"));
    dlg.edRepeat->setText(QStringLiteral("1915"));
    EXPECT_THROW(dlg.bbCreateClick(), EAbort);
    EXPECT_EQ(dialogs.messages(), QStringList{kTaken});
    // Only the name is changed after the refusal; the passwords and the source user from the first
    // attempt still serve.
    dlg.edName->setText(QStringLiteral("karta3"));
    dlg.bbCreateClick();
    EXPECT_EQ(scalar(QStringLiteral("select id_user_sour from tUserClient where name = 'karta3'")).toInt(), anna);
    EXPECT_LT(hub.currentId(), 0);
    EXPECT_EQ(hub.currentName(), QStringLiteral("karta3"));
}

TEST_F(UsersTest, RenamingAUserRenamesHisGuideValues)
{
    // Manager takes its values from tUser, Colour has no such link. That link decides which stored
    // values follow a renamed user.
    conn.exec(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide, AdvancedNameGuide) values "
                             "('Manager', 'Менеджер', 1, 'tUser'), ('Colour', 'Цвет', 1, null)"));
    conn.exec(
        QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Manager', 'anna'), ('Manager', 'anna'), "
                       "('Colour', 'anna'), ('Manager', 'user')"));
    UsersWindow hub(main.get());
    hub.openUsers();
    ASSERT_TRUE(hub.locateUser(anna));

    // Taken names: a live user's and a deleted user's.
    for (const QString& taken : {QStringLiteral("USER"), QStringLiteral("boris")}) {
        dialogs.clear();
        UserDetailsDialog edit(&hub);
        edit.editedUserId = anna;
        edit.fillFromHub();
        EXPECT_EQ(edit.edName->text(), QStringLiteral("anna"));
        edit.edName->setText(taken);
        // A deleted user's name is refused here, although the new-user dialog accepts it.
        EXPECT_THROW(edit.bbChangeClick(), EAbort);
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Пользователь с таким именем уже есть в базе.")});
    }
    EXPECT_EQ(column(QStringLiteral("select name from tUser where id_user = %1").arg(anna)), QStringList{"anna"});

    UserDetailsDialog edit(&hub);
    edit.editedUserId = anna;
    edit.fillFromHub();
    edit.edName->setText(QStringLiteral("anya"));
    edit.edEmail->setText(QStringLiteral("anya@example.org"));
    edit.cbNoRemote->setChecked(true);
    edit.bbChangeClick();
    // In SQL, joining with a null gives null, so the single string also proves that none of the
    // three columns stayed empty.
    EXPECT_EQ(
        column(QStringLiteral("select name || '|' || Email || '|' || BitCloseTunnel from tUser where id_user = %1")
                   .arg(anna)),
        QStringList{"anya|anya@example.org|1"});
    // Both Manager rows with the old name change, the duplicate included. Colour keeps its "anna"
    // because it is no user guide, and "user" is another value.
    EXPECT_EQ(column(QStringLiteral("select FieldName || ':' || Value from MultiGuide order by id")),
              (QStringList{"Manager:anya", "Manager:anya", "Colour:anna", "Manager:user"}));
    EXPECT_EQ(hub.currentName(), QStringLiteral("anya"));

    // A card user keeps only his name and description.
    UserDetailsDialog card(&hub);
    // The users window still stands on anna and fillFromHub is not called, so the row to change
    // comes from editedUserId alone.
    card.editedUserId = -7;
    card.edName->setText(QStringLiteral("karta-x"));
    card.edDescription->setText(QStringLiteral("склад"));
    card.edFIO->setText(QStringLiteral("not kept"));
    card.bbChangeClick();
    // The description goes into edWrite. The '-' stands for a null FIO and shows that the typed
    // value was dropped.
    EXPECT_EQ(column(QStringLiteral("select name || '|' || edWrite || '|' || coalesce(FIO, '-') from tUserClient "
                                    "where id_user = 7")),
              QStringList{"karta-x|склад|-"});
}

TEST_F(UsersTest, DeletingAndRestoring)
{
    setCardSwitch(true);
    UsersWindow hub(main.get());
    hub.openUsers();
    ASSERT_TRUE(hub.locateUser(anna));
    // The queued Cancel answers the first question only. The second click finds nothing queued,
    // counts as agreed, and deletes.
    dialogs.queueResult(Answer::Cancel);
    hub.bbSaveClick();
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from tUser where id_user = %1").arg(anna)).toInt(), 0);
    hub.bbSaveClick();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Вы уверены, что желаете удалить пользователя?"));
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from tUser where id_user = %1").arg(anna)).toInt(), 1);
    ASSERT_TRUE(hub.locateUser(-7));
    hub.bbSaveClick();
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from tUserClient where id_user = 7")).toInt(), 1);
    // User 1 is never deleted.
    ASSERT_TRUE(hub.locateUser(1));
    hub.bbSaveClick();
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from tUser where id_user = 1")).toInt(), 0);

    // Restoring: users only.
    hub.rbDeleted->setChecked(true);
    // The list has to be loaded again after the radio button changes; both rows deleted above are
    // then in it.
    hub.openUsers();
    ASSERT_TRUE(hub.locateUser(-7));
    // For a card user the command leaves the flag at 1, so he stays deleted.
    hub.mmRedoClick();
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from tUserClient where id_user = 7")).toInt(), 1);
    ASSERT_TRUE(hub.locateUser(anna));
    hub.mmRedoClick();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Вернуть удаленного пользователя?"));
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from tUser where id_user = %1").arg(anna)).toInt(), 0);
}

TEST_F(UsersTest, SqlScriptWindowGivesEveryUserARow)
{
    // User 999 does not exist. Opening the window must drop his row, keep that of user 1, and add
    // rows for anna and for the deleted boris, which makes three.
    conn.exec(QStringLiteral("insert into SQLRight (id_user, BitVisible) values (1, 0), (999, 1)"));
    SqlScriptRightsWindow* w = new SqlScriptRightsWindow(main.get());
    w->prepareOnShow();
    EXPECT_EQ(column(QStringLiteral("select id_user from SQLRight order by id_user")),
              (QStringList{"1", QString::number(anna), QString::number(boris)}));
    ASSERT_EQ(w->qrySqlRight->rowCount(), 3);
    const int row = w->qrySqlRight->rowOf(QStringLiteral("id_user"), anna);
    ASSERT_TRUE(w->qrySqlRight->toggle(row, w->qrySqlRight->columnIndex(QStringLiteral("BitVisible"))));
    w->bbApplyClick();
    // Only anna's value was toggled, from 0 to 1; the other two are written back as 0.
    EXPECT_EQ(column(QStringLiteral("select id_user || ':' || BitVisible from SQLRight order by id_user")),
              (QStringList{"1:0", QString::number(anna) + ":1", QString::number(boris) + ":0"}));
    delete SqlScriptRightsWindow::instance();
}

TEST_F(UsersTest, OnlyAnAdministratorChangesUsers)
{
    const int clerk = createUser(QStringLiteral("clerk"), QStringLiteral("c-pw"));
    conn.exec(QStringLiteral("insert into tRole (id_role, name) values (5, 'Менеджеры')"));
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, 5)").arg(clerk));
    const int admin = createUser(QStringLiteral("admin2"), QStringLiteral("a-pw"));
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, 1)").arg(admin));

    // An ordinary login of a user outside role 1: the server refuses, the
    // message says so, nothing changes.
    loginAs(clerk, QStringLiteral("c-pw"));
    {
        UsersWindow hub(main.get());
        hub.openUsers();
        NewUserDialog dlg(&hub);
        dlg.prepareOnShow();
        dlg.edName->setText(QStringLiteral("intruder"));
        // A real click, because on this path the server's refusal becomes a message. The password
        // handler further down is called directly and lets DbError out.
        dlg.bbCreate->click();
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("Недостаточно прав")));
        ASSERT_TRUE(hub.locateUser(anna));
        hub.bbSaveClick();   // deletion errors are dropped
        NewPasswordDialog pw(&hub);
        pw.userName = QStringLiteral("anna");
        pw.editedUserId = anna;
        pw.edNew->setText(QStringLiteral("taken over"));
        pw.edRepeat->setText(QStringLiteral("taken over"));
        EXPECT_THROW(pw.bbApplyClick(), db::DbError);
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tUser where name = 'intruder'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from tUser where id_user = %1").arg(anna)).toInt(), 0);
    // Her password from the set-up still works, so the refused change left nothing behind.
    EXPECT_TRUE(passwordOpens(anna, QStringLiteral("pw")));

    // The same kind of login of a user in role 1 may.
    dialogs.clear();
    loginAs(admin, QStringLiteral("a-pw"));
    UsersWindow hub(main.get());
    hub.openUsers();
    NewUserDialog dlg(&hub);
    dlg.prepareOnShow();
    ASSERT_TRUE(create(dlg, QStringLiteral("newbie"), QStringLiteral("n-pw"), QStringLiteral("n-pw")));
    const int newbie = scalar(QStringLiteral("select id_user from tUser where name = 'newbie'")).toInt();
    EXPECT_TRUE(passwordOpens(newbie, QStringLiteral("n-pw")));
    // The box was not touched, so a new user gets this flag unless it is cleared, as the
    // thirty-character test does.
    EXPECT_EQ(scalar(QStringLiteral("select BitCloseTunnel from tUser where id_user = %1").arg(newbie)).toInt(), 1);
    ASSERT_TRUE(hub.locateUser(anna));
    hub.bbSaveClick();
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from tUser where id_user = %1").arg(anna)).toInt(), 1);
    SqlScriptRightsWindow* w = new SqlScriptRightsWindow(main.get());
    w->prepareOnShow();
    w->bbApplyClick();
    // One row for each user, counting the deleted ones, anna among them by now.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SQLRight")).toInt(),
              scalar(QStringLiteral("select count(*) from tUser")).toInt());
    delete SqlScriptRightsWindow::instance();
}
