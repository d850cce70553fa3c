/*
 * Checks which menu items and top buttons a user gets from his role's rights, the company's module
 * switches and his own choice of buttons. Each test writes these into the database first, then
 * builds a window with startAs and runs its start-up, and only then looks at the items. A start as
 * the administrator also changes the database, as it gives his role the rows of the menu table, so
 * some tests run it before the start they examine.
 */
#include "tests/mainwindow/MainWindowFixture.h"

#include "platform/db/Query.h"
#include "shell/MainMenu.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QSet>

using MenuRights = MainWindowTest;

namespace {
// The loop has no call to first(), so it counts on open() leaving the query at its first row.
QSet<QString> menuTableNames(db::Connection& conn)
{
    db::Query q(conn, QStringLiteral("select EngName from tMenu"));
    q.open();
    QSet<QString> names;
    for (; !q.eof(); q.next())
        names << q.fieldByName(QStringLiteral("EngName")).toString();
    return names;
}
} // namespace

TEST_F(MenuRights, AnAdministratorSeesEveryItem)
{
    // All three modules are on, so that a switch can't be the reason for a hidden item.
    setModules(1, 1, 1);
    ScriptedDialogs dialogs;
    runStartup();   // the first start gives the administrators' role every row of the menu table
    startAs(1);
    runStartup();

    const QSet<QString> inTable = menuTableNames(conn);
    QStringList hidden, withoutRow;
    for (auto it = main->mainMenu->items().cbegin(); it != main->mainMenu->items().cend(); ++it) {
        // An item without a row is listed apart from the hidden ones, as its fault lies in the
        // table and not in the rights. Collecting names first lets one failure message show them
        // all.
        if (!inTable.contains(it.key()))
            withoutRow << it.key();
        else if (!it.value()->isVisible())
            hidden << it.key();
    }
    hidden.sort();
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QLatin1Char(' ')).toStdString();
    // Every item of the program has its row in the menu table.
    withoutRow.sort();
    EXPECT_TRUE(withoutRow.isEmpty()) << withoutRow.join(QLatin1Char(' ')).toStdString();
    // One key does one thing: no two shown items share a shortcut.
    QHash<QString, QString> byKey;
    // Maps each shortcut to the first visible item that has it. Items without a shortcut and
    // hidden items are passed over, so a hidden item may share a key with a shown one.
    for (auto it = main->mainMenu->items().cbegin(); it != main->mainMenu->items().cend(); ++it) {
        const QString key = it.value()->shortcut().toString();
        if (key.isEmpty() || !it.value()->isVisible())
            continue;
        EXPECT_FALSE(byKey.contains(key)) << key.toStdString() << ": " << byKey.value(key).toStdString() << " and "
                                          << it.key().toStdString();
        byKey.insert(key, it.key());
    }
    EXPECT_EQ(byKey.value(QStringLiteral("Ctrl+P")), QStringLiteral("mmCheckPostAllDate"));

    // Every top button whose item is shown is shown; the script button never is.
    for (ToolBarButton* b : main->mainToolButtons) {
        SCOPED_TRACE(b->objectName().toStdString());
        // A button with no linked item makes the right side false, so it must be hidden.
        EXPECT_EQ(b->shown(), b->linkedMenuItem() != nullptr && b->linkedMenuItem()->isVisible());
    }
    // isVisibleTo tells whether the bar would show if the window did, so the window need not be on
    // the screen.
    EXPECT_TRUE(main->leftToolBar->isVisibleTo(main.get()));
    EXPECT_EQ(main->leftTreeListPopup, main->pmLeftTree);
}

TEST_F(MenuRights, ARoleWithThreeRightsSeesExactlyThose)
{
    const int user = addUser(QStringLiteral("clerk"), {2});
    // The rights name each level of the path: 1 is miBK, 3 is miCont and 5 is miNewCont. These are
    // the three items expected below, next to the two of "Выход".
    grantMenu(2, {1, 3, 5});   // "База контактов" > "Контакт" > "Создать"
    // A caption that differs only by blanks stays; one that differs is rewritten.
    conn.exec(QStringLiteral("update tMenu set RusName = '  Создать ' where id = 5"));
    conn.exec(QStringLiteral("update tMenu set RusName = 'Карточка' where id = 3"));
    setModules(1, 1, 1);
    ScriptedDialogs dialogs;
    runStartup();   // the administrators get every item; the clerk's role is not affected
    // Drops the messages of the administrator's start, so that the last check speaks only of the
    // clerk's.
    dialogs.clear();
    startAs(user);
    runStartup();

    // "Выход" is there whatever the rights say.
    EXPECT_EQ(visibleItems(), "miBK miCont miNewCont mmExit mmExitYes");
    // "Создать" is bound to "tbNewContacts"; "tbOpenContacts" follows the hidden "Открыть".
    EXPECT_EQ(shownButtons(), "tbNewContacts");
    EXPECT_FALSE(main->toolButton(QStringLiteral("tbOpenContacts"))->shown());
    EXPECT_EQ(main->menuItem(QStringLiteral("miCont"))->text(), QStringLiteral("Контакт"));
    // Read from the database and not from the window: start-up has put the program's caption back
    // in row 3, while row 5 keeps its blanks.
    EXPECT_EQ(scalar(QStringLiteral("select RusName from tMenu where id = 3")).toString(), QStringLiteral("Контакт"));
    EXPECT_EQ(scalar(QStringLiteral("select RusName from tMenu where id = 5")).toString(), QStringLiteral("  Создать "));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(MenuRights, AButtonOfATopLevelItemStaysHidden)
{
    // "tbButtonLeft" follows "Вид панели" (46), a child of "База контактов" (1).
    const int user = addUser(QStringLiteral("viewer"), {2});
    // Item 46 gets no right of its own, and the right to its parent 1 does not pass down, so the
    // button that follows it stays hidden.
    grantMenu(2, {1});
    startAs(user);
    ScriptedDialogs dialogs;
    runStartup();
    EXPECT_EQ(visibleItems(), "miBK mmExit mmExitYes");
    EXPECT_EQ(shownButtons(), "");
}

TEST_F(MenuRights, ModuleSwitchesHideTheirItems)
{
    struct Case {
        int sch, adv, project;
    };
    // The items are grouped by the switch that governs them; pmKT also follows sch, while
    // mmProjects and its button follow project.
    const QStringList schItems = {QStringLiteral("mmMyCondition"), QStringLiteral("mmTaskCondition"),
                                  QStringLiteral("mmListsCondition")};
    const QStringList advItems = {QStringLiteral("mmAdditionalMenu"), QStringLiteral("mmMoveMySql"),
                                  QStringLiteral("mmMySqlMove")};
    ScriptedDialogs dialogs;
    setModules(0, 0, 0);
    runStartup();   // every menu row for the administrators
    // Switching each module on alone shows that it affects only its own items: with {1, 0, 0} the
    // sch items appear while the adv items and mmProjects stay hidden. The first and last cases
    // cover all off and all on.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{0, 1, 0}, Case{0, 0, 1}, Case{1, 1, 1}}) {
        SCOPED_TRACE(QStringLiteral("SCH %1 %2 %3").arg(c.sch).arg(c.adv).arg(c.project).toStdString());
        setModules(c.sch, c.adv, c.project);
        // A new window for each case, so that no visibility is carried over from the case before.
        startAs(1);
        runStartup();
        for (const QString& name : schItems)
            EXPECT_EQ(main->menuItem(name)->isVisible(), c.sch == 1) << name.toStdString();
        EXPECT_EQ(main->menuItem(QStringLiteral("pmKT"))->isVisible(), c.sch == 1);
        for (const QString& name : advItems)
            EXPECT_EQ(main->menuItem(name)->isVisible(), c.adv == 1) << name.toStdString();
        EXPECT_EQ(main->menuItem(QStringLiteral("mmProjects"))->isVisible(), c.project == 1);
        EXPECT_EQ(main->toolButton(QStringLiteral("tbProjects"))->shown(), c.project == 1);
    }
}

TEST_F(MenuRights, TheUsersButtonChoiceHidesTopButtons)
{
    const int user = addUser(QStringLiteral("picky"), {2});
    // Right 6 is miShowContacts, so by rights alone the user would have two buttons, for items 5
    // and 6.
    grantMenu(2, {1, 3, 5, 6});
    // A row in tUserButtons hides the button of the item it names. The one for mmWarehouse names
    // an item this role has no right to, and it must not disturb the result.
    conn.exec(QStringLiteral("insert into tUserButtons (MenuItem, id_user) values ('miShowContacts', %1), "
                             "('mmWarehouse', %1)").arg(user));
    startAs(user);
    ScriptedDialogs dialogs;
    runStartup();
    EXPECT_EQ(shownButtons(), "tbNewContacts");
    QStringList names, captions;
    // The list goes by the rights and not by the user's choice: miShowContacts is still in it
    // although its button is hidden. Names and captions match by position.
    main->listToolbarCommands(names, captions);
    EXPECT_EQ(names, (QStringList{QStringLiteral("miNewCont"), QStringLiteral("miShowContacts")}));
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Создать"), QStringLiteral("Открыть")}));
}
