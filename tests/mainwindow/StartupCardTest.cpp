// The start-up's card and the card's services, through the real main window,
// the contacts workspace and the card.
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/support/Waits.h"

#include "card/ContactCardWindow.h"
#include "mail/MailStore.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

// The contact card, when open.
static ContactCardWindow* shownCard()
{
    return ContactCardWindow::instance();
}

namespace {

const QString kForbidden = QStringLiteral("Запрет покидания карточки! ");

bool activate(QWidget* w)
{
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, testwait::hungMs);
}

} // namespace

class StartupCard : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        Registry().deleteKey(QStringLiteral("frmContacts"));
    }
    // The card was open on `contact` of `folder` when the user last left.
    void leftCardOpen(int contact, int folder)
    {
        run(QStringLiteral("select SAVE_POSITION_FORMS('frmContacts', 10, 10, 600, 400, 1, 1, 0, %1, %2, 50)")
                .arg(contact)
                .arg(folder));
    }
    int formOpen() { return scalar(QStringLiteral("select FormOpen from position_forms "
                                                  "where FormName='frmContacts' and id_user=1")).toInt(); }
};

// The card open at the last exit comes back once, above the main window,
// which keeps the activation; after the main window's first activation the
// leave control works again; closing the card records
// it as closed, so neither a second showing of the window nor the next start
// reopens it.
TEST_F(StartupCard, ReopensTheLastCardOnceThenTheLeaveControlWorks)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    const int contact = addContact(folder, {{"Edit1", ""}});
    addContact(folder, {{"Edit1", "Б"}});
    run(QStringLiteral("insert into tColumnRole (id_role, id_column, ControlExit, StopExit) "
                       "select 1, id, 1, 1 from Field_Name where Field = 'Edit1'"));
    leftCardOpen(contact, folder);

    main->refreshTree();   // the login builds the tree
    main->show();          // the start-up
    ASSERT_TRUE(shownCard());
    EXPECT_TRUE(shownCard()->isVisible());
    EXPECT_EQ(openContactId, contact);
    EXPECT_TRUE(main->startupCardShow);

    // The main window's first activation ends the start-up's showing; the
    // card does not take the activation from it.
    main->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->startupCardShow; }, testwait::hungMs));
    EXPECT_TRUE(QTest::qWaitForWindowActive(main.get(), testwait::hungMs));
    EXPECT_TRUE(shownCard()->isVisible());
    EXPECT_TRUE(dialogs.messages().filter(kForbidden).isEmpty())
        << dialogs.messages().join('|').toStdString();

    // Leaving the card, once worked in, with the required field empty is
    // refused now.
    ASSERT_TRUE(activate(shownCard()));
    dialogs.clear();
    ASSERT_TRUE(activate(main.get()));
    ASSERT_EQ(dialogs.messages().filter(kForbidden).size(), 1) << dialogs.messages().join('|').toStdString();
    EXPECT_TRUE(dialogs.messages().filter(kForbidden).first().contains(QStringLiteral("Имя")));

    // Filled, the card closes and is recorded as closed.
    run(QStringLiteral("update Contacts set Edit1 = 'А' where id_contacts = %1").arg(contact));
    dialogs.clear();
    shownCard()->close();
    QApplication::processEvents();
    EXPECT_TRUE(!shownCard() || !shownCard()->isVisible());
    EXPECT_EQ(formOpen(), 0);

    // Showing the window again does not run the start-up again.
    main->hide();
    main->show();
    QApplication::processEvents();
    EXPECT_TRUE(!shownCard() || !shownCard()->isVisible());

    // Nor does the next start reopen it.
    main->hide();
    startAs(1);
    main->refreshTree();
    main->show();
    QApplication::processEvents();
    EXPECT_TRUE(!shownCard() || !shownCard()->isVisible());
}

// A click on the card's title strip leaves the element being edited, which
// writes the typed value.
TEST_F(StartupCard, TitleBarClickWritesTheEditedValue)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    const int contact = addContact(folder, {{"Edit1", "старое"}});
    main->refreshTree();
    main->show();
    choose(folder);
    main->mainDBGridDblClick();
    ASSERT_TRUE(shownCard());
    ASSERT_TRUE(activate(shownCard()));
    auto* edit = qobject_cast<QLineEdit*>(shownCard()->element(QStringLiteral("Edit1")));
    ASSERT_TRUE(edit);
    edit->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(edit->hasFocus());
    edit->setText(QStringLiteral("новое"));
    auto* caption = shownCard()->findChild<QWidget*>(QStringLiteral("pnlCaption"));
    ASSERT_TRUE(caption);
    QTest::mouseClick(caption, Qt::LeftButton, {}, QPoint(5, caption->height() / 2));
    QApplication::processEvents();
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(scalar(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(contact)).toString(),
              QStringLiteral("новое"));
}

// Creating the card: the task-panel button only with a visible and enabled
// "Контакты-Задачи" command, the mail-store folder of the user, and a
// card-design rights row for every role that has none.
TEST_F(StartupCard, CreationTakesTaskPanelMailFolderAndRights)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    addContact(folder, {{"Edit1", "А"}});
    run(QStringLiteral("insert into tRole (id_role, name) values (7, 'Новая') on conflict do nothing"));
    run(QStringLiteral("delete from tRoleCardEdit where id_role = 7"));
    // The workflow module is on: the card shows its task panel button when
    // the command allows.
    run(QStringLiteral("delete from SCH; insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
                       "values (1, 1, 0, 0, 0)"));
    main->refreshTree();
    main->show();
    choose(folder);

    struct Case {
        bool ktVisible, ktEnabled;
        const char* path;   // nullptr: no mail settings row
        bool taskPanel;
        QString folder;
    };
    const Case cases[] = {
        // Without a folder of his own the user's data folder holds the store,
        // wherever the program was started from.
        {true, true, nullptr, true, mail::letterStoreFolder(QString())},
        {true, false, "", false, mail::letterStoreFolder(QString())},
        {false, true, "/srv/mail", false, QStringLiteral("/srv/mail/")},
        {true, true, "/srv/mail/", true, QStringLiteral("/srv/mail/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(no row)");
        run(QStringLiteral("delete from CONSTANTS_POP3 where id_user = 1"));
        if (c.path) {
            db::Query q(conn, QStringLiteral("insert into CONSTANTS_POP3 (id_user, PATH) values (1, :@p)"));
            q.setParam(QStringLiteral("p"), QString::fromUtf8(c.path));
            q.execSQL();
        }
        QAction* kt = main->menuItem(QStringLiteral("pmKT"));
        kt->setVisible(c.ktVisible);
        kt->setEnabled(c.ktEnabled);
        ContactCardWindow::freeCard(false);
        main->mainDBGridDblClick();
        ASSERT_TRUE(shownCard());
        EXPECT_EQ(shownCard()->findChild<QToolButton*>(QStringLiteral("sbTaskPanel"))->isVisibleTo(shownCard()),
                  c.taskPanel);
        EXPECT_EQ(shared::Module::instance()->pop3FolderName, c.folder);
        EXPECT_TRUE(QDir::isAbsolutePath(shared::Module::instance()->pop3FolderName));
    }
    EXPECT_EQ(scalar(QStringLiteral("select visible from tRoleCardEdit where id_role = 7")).toInt(), 1);
}
