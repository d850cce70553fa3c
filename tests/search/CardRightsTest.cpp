/*
 * Opens one contact's card as two users with opposite role and user rows, and compares the tabs
 * and script button each gets with a table of expectations.
 */
#include "tests/card/CardFixture.h"

#include "shell/Session.h"

#include <QTabBar>
#include <QToolButton>

// The card asks the server at start which of its design tab and close-script
// button the user may see.
TEST_F(CardTest, StartRightsHideTheDesignTabAndTheScriptButton)
{
    struct Case { const char* who; bool design; bool scripts; };
    const Case cases[] = {
        {"plain", false, false},
        {"designer", true, true},
    };
    const int plain = addUser("plain", {60});
    const int designer = addUser("designer", {61});
    // Design rights hang on the role (60 denies, 61 allows), script rights on the user's own
    // SQLRight row.
    run("insert into tRoleCardEdit (id_role, visible) values (60, 0), (61, 1)");
    run(QStringLiteral("insert into SQLRight (id_user, BitVisible) values (%1, 0), (%2, 1)").arg(plain).arg(designer));
    const int id = addContact({});
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (1, %1)").arg(id));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // Set before openCard, because the card asks for the rights while it starts.
        currentUserId = QString(c.who) == "plain" ? plain : designer;
        ContactCardWindow* card = ContactCardWindow::openCard(id);
        ASSERT_TRUE(card);
        auto* tabs = card->findChild<QTabBar*>("tbForEdit");
        ASSERT_TRUE(tabs);
        EXPECT_EQ(tabs->count(), c.design ? 2 : 1);
        // isVisibleTo leaves out whether the card itself is shown, so only hiding inside the card
        // counts.
        EXPECT_EQ(card->findChild<QToolButton*>("btnCloseScript")->isVisibleTo(card), c.scripts);
        ContactCardWindow::freeCard(false);
    }
}
