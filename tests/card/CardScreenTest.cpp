// The card as a user meets it on a 1366 x 768 screen: whole at its first
// opening, with its own save and close commands, a roll-up that says what it
// does, and a place it keeps while the list's contact changes.
#include "tests/support/Screen1366x768.h"
#include "tests/support/WindowChecks.h"

#include "tests/card/CardFixture.h"

#include "card/CardElements.h"
#include "shell/TarvixApplication.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

namespace {

// The window the card opens from, as the program's main window stands.
struct Opener {
    QWidget window;
    Opener()
    {
        window.setObjectName(QStringLiteral("opener"));
        window.setWindowTitle(QStringLiteral("Tarvix CRM"));
        window.setGeometry(0, 0, 1366, 700);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
    }
};

class CardScreen : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        // As in the program: windows open above their opener and on the screen.
        static const bool installed = [] {
            TarvixApplication::keepWindowsAboveTheirOpener(qApp);
            TarvixApplication::keepWindowsOnScreen(qApp);
            return true;
        }();
        (void)installed;
        addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
        addElement("Edit", 1, "Edit1", {10, 10, 150, 21});
    }
    template <class T>
    static T* part(ContactCardWindow* card, const char* name)
    {
        T* w = card->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
};

} // namespace

// At its first opening the card's frame, with room for the title bar a
// window manager adds, is on the screen, whether it has no place of its own
// yet or one larger than the screen; its commands read whole.
TEST_F(CardScreen, FirstOpeningFitsTheScreen)
{
    struct Case {
        const char* what;
        const char* place;   // a stored place, or none
    };
    const Case cases[] = {
        {"no place of its own", nullptr},
        {"a place larger than the screen", "insert into POSITION_FORMS (FormName, X, Y, Width, Height, id_user) "
                                           "values ('frmContacts', 40, 30, 1355, 810, 1)"},
        {"a place off the right edge", "insert into POSITION_FORMS (FormName, X, Y, Width, Height, id_user) "
                                       "values ('frmContacts', 1300, 700, 900, 600, 1)"},
    };
    const int id = addContact({{"Edit1", "Анна"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run("delete from POSITION_FORMS where FormName = 'frmContacts'");
        if (c.place)
            run(QString::fromLatin1(c.place));
        Opener opener;
        ContactCardWindow* card = ContactCardWindow::openCard(id);
        QApplication::processEvents();
        ASSERT_TRUE(card->isVisible());
        EXPECT_EQ(windowchecks::offScreen(card), QStringList());
        // Room for the title bar a window manager adds.
        const int titleBar = card->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, card);
        EXPECT_LE(card->height() + titleBar, 768);
        EXPECT_EQ(windowchecks::cutTexts(part<QWidget>(card, "pnlCaption")), QStringList());
        ContactCardWindow::freeCard(false);
    }
}

// "Сохранить" writes the value being typed and says so; with nothing typed
// it says there is nothing to save. "Закрыть" closes the card as its close
// box does, keeping its place.
TEST_F(CardScreen, SaveAndCloseCommandsSayWhatTheyDid)
{
    const int id = addContact({{"Edit1", "Анна"}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    auto* save = part<QPushButton>(card, "btnSave");
    auto* close = part<QPushButton>(card, "btnClose");
    auto* done = part<QLabel>(card, "lbCommandDone");
    ASSERT_TRUE(save && close && done);
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(close->isVisible());

    auto* edit = qobject_cast<CardButtonEdit*>(card->element(QStringLiteral("Edit1")));
    ASSERT_TRUE(edit);
    card->editEntered(edit);
    edit->setText(QStringLiteral("Анна Петровна"));
    save->click();
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("Анна Петровна"));
    EXPECT_EQ(done->text(), QStringLiteral("Изменения сохранены."));
    EXPECT_FALSE(ContactCardWindow::isEditing(edit));

    save->click();
    EXPECT_EQ(done->text(), QStringLiteral("Несохранённых изменений нет."));

    run("delete from POSITION_FORMS where FormName = 'frmContacts'");
    close->click();
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("Анна Петровна"));
    db::Query q(conn, "select count(*) as n from POSITION_FORMS where FormName = 'frmContacts' and id_user = 1");
    q.open();
    EXPECT_EQ(q.fieldByName("n").toInt(), 1);   // closing kept the card's place
}

// «▲» tells what it does; the rolled-up strip shows a visible way back,
// which unrolls the card with its commands.
TEST_F(CardScreen, RollUpTellsWhatItDoesAndShowsTheWayBack)
{
    const int id = addContact({{"Edit1", "Анна"}});
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    auto* rollUp = part<QToolButton>(card, "btnRollUp");
    ASSERT_TRUE(rollUp);
    EXPECT_FALSE(rollUp->toolTip().isEmpty());

    rollUp->click();
    ASSERT_TRUE(card->isRolledUp());
    EXPECT_TRUE(rollUp->isVisible());
    EXPECT_EQ(rollUp->text(), QStringLiteral("Развернуть карточку"));
    EXPECT_EQ(rollUp->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_GE(card->width(), rollUp->sizeHint().width());   // the way back shows whole
    EXPECT_FALSE(part<QPushButton>(card, "btnSave")->isVisible());

    rollUp->click();
    EXPECT_FALSE(card->isRolledUp());
    EXPECT_TRUE(rollUp->text().isEmpty());
    EXPECT_TRUE(part<QPushButton>(card, "btnSave")->isVisible());
    EXPECT_TRUE(part<QTabWidget>(card, "tabsheetContactsPlus")->isVisible());
}

// Reopened by the start-up, the card shows above the main window without
// taking the activation; a new contact of the list is shown in place.
TEST_F(CardScreen, StartupAndListChangesLeaveTheCardInPlace)
{
    const int a = addContact({{"Edit1", "Анна"}});
    const int b = addContact({{"Edit1", "Борис"}});
    Opener opener;
    ASSERT_EQ(QApplication::activeWindow(), &opener.window);

    // The offscreen screen activates every window it shows: what the card
    // asks of a window manager is what its showing says.
    struct ShownQuietly : QObject {
        bool quietly = false;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                quietly = static_cast<QWidget*>(o)->testAttribute(Qt::WA_ShowWithoutActivating);
            return false;
        }
    } showing;
    ContactCardWindow* card = ContactCardWindow::openCard(a);
    card->hide();   // left open at the last exit: the card stays made
    card->installEventFilter(&showing);
    host.startup = true;
    ASSERT_EQ(ContactCardWindow::openCard(a), card);
    host.startup = false;
    QApplication::processEvents();
    ASSERT_TRUE(card->isVisible());
    EXPECT_TRUE(showing.quietly);
    opener.window.activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &opener.window);
    ASSERT_TRUE(card->windowHandle());
    EXPECT_EQ(card->windowHandle()->transientParent(), opener.window.windowHandle());   // above its opener

    const QRect place = card->geometry();
    card->showListContact(b);
    QApplication::processEvents();
    EXPECT_EQ(shown(card, QStringLiteral("Edit1")), QStringLiteral("Борис"));
    EXPECT_EQ(card->geometry(), place);
    EXPECT_FALSE(card->isRolledUp());
    EXPECT_EQ(QApplication::activeWindow(), &opener.window);
}
