/*
 * Checks how the main window shows a filter's stored result and how its menus list filters and
 * journals. The tests write folders, contacts and filter rows by SQL, call the window's click
 * handlers and read back the grid, the panel state and the menu captions. Because the rows are
 * written behind the window's back, each test refreshes or rebuilds before it looks. The handler
 * for running filters is registered on the class, not on one window, so it has to be emptied after
 * a test.
 */
#include "tests/contacts/WorkspaceFixture.h"

#include "shell/MainMenu.h"

#include <QAction>
#include <QMenu>

namespace {

class FilterViewTest : public WorkspaceTest {
protected:
    void TearDown() override
    {
        // The handler of the menu test refers to a local variable of the test body and to the
        // window. An empty one replaces it before the base class tears down, so it cannot be
        // called later.
        MainWindow::registerItemWindow(QStringLiteral("FilterRun"), {});
        WorkspaceTest::TearDown();
    }
    // Returns the id handed back by the insert. The name goes into the SQL text as it is, so it
    // must not contain an apostrophe; an empty list gives a filter without a result.
    int addFilter(const QString& name, int user, const QList<int>& result)
    {
        const int id = scalar(QStringLiteral("insert into FILTERS_NAME (name, create_date, id_user) values ('%1', now(), %2) "
                                             "returning id_filtersname").arg(name).arg(user)).toInt();
        for (int c : result)
            storeResultRow(id, c);
        return id;
    }
    // A row of a filter's result as a run of the program stored it: in the
    // session of its connection.
    void storeResultRow(int filter, int contact)
    {
        main->mainADOConnection.exec(QStringLiteral("insert into FILTERS_RESULT (id_filters, id_contacts) values (%1, %2)")
                                         .arg(filter).arg(contact));
    }
    QString cell(qint64 contact, const QString& column)
    {
        const int row = main->mainGridModel->rowOfContact(contact);
        return row < 0 ? QStringLiteral("<none>") : main->mainGridModel->value(row, column).toString();
    }
};

// The runner shows a filter's stored result: guide texts and colour marks
// as in a folder, the folder panel hidden; "Вид панели" brings the folder
// of the current contact back and stays on the contact.
TEST_F(FilterViewTest, AStoredResultShowsUntilThePanelReturns)
{
    const int a = addFolder(QStringLiteral("A")), b = addFolder(QStringLiteral("B"));
    const int guide = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Москва') returning id")).toInt();
    const int c1 = addContact(a, {{QStringLiteral("Edit2"), QString::number(guide)}});
    addContact(a);
    const int c3 = addContact(b);
    run(QStringLiteral("insert into ContactsColor (id_contacts, Color) values (%1, '255')").arg(c1));
    // One contact from each folder, without A's second one: neither folder alone could fill the
    // grid like this.
    const int f = addFilter(QStringLiteral("Москвичи"), 1, {c1, c3});
    main->refreshTree();
    choose(a);
    main->show();

    main->showFilterResult(f);
    EXPECT_TRUE(main->filterViewShown());
    EXPECT_EQ(main->activeFilter(), f);
    EXPECT_FALSE(main->folderPanelShown());
    EXPECT_EQ(gridContacts(), (QList<qint64>{c1, c3}));
    EXPECT_EQ(cell(c1, QStringLiteral("#Edit2")), QStringLiteral("Москва"));
    EXPECT_EQ(cell(c1, QStringLiteral("UserColor")), QStringLiteral("255"));
    EXPECT_EQ(cell(c3, QStringLiteral("UserColor")), QStringLiteral("0"));
    EXPECT_FALSE(main->toolButton(QStringLiteral("tbCutMainGrid"))->shown());
    EXPECT_EQ(main->menuItem(QStringLiteral("mmPanelV"))->text(), QStringLiteral("Показать дерево"));

    // The refresh reads the result again.
    storeResultRow(f, c1 + 1);
    // c1 + 1 is the contact added to A right after c1; the test counts on consecutive ids.
    main->tbRefreshGridClick();
    EXPECT_EQ(gridContacts(), (QList<qint64>{c1, c1 + 1, c3}));

    // c3 lies in B while A was chosen last, so ending in B shows that the folder follows the
    // contact.
    ASSERT_TRUE(main->locateContact(c3));
    main->mmPanelVClick();
    EXPECT_TRUE(main->folderPanelShown());
    EXPECT_FALSE(main->filterViewShown());
    EXPECT_EQ(main->focusedFolder()->text(0).toInt(), b);
    EXPECT_EQ(main->gridContactId(), c3);
    EXPECT_EQ(main->menuItem(QStringLiteral("mmPanelV"))->text(), QStringLiteral("Спрятать дерево"));
}

TEST_F(FilterViewTest, TheFiltersGroupListsOwnFiltersAndJournalsOnce)
{
    // Inserted against the alphabet, so the expected order cannot come from the ids.
    addFilter(QStringLiteral("Б-фильтр"), 1, {});
    addFilter(QStringLiteral("А-фильтр"), 1, {});
    const int other = addUser(QStringLiteral("other"), {2});
    addFilter(QStringLiteral("Чужой"), other, {});
    // Role 1 gets all three pages, so the flags decide: only 'Сделки' has bitJourn 1 and
    // DeletePages 0.
    run(QStringLiteral("insert into PageName (Name, NameRus, DeletePages, bitJourn) values "
                       "('pageforcont1', 'Сделки', 0, 1), ('pageforcont2', 'Звонки', 0, 0), ('pageforcont3', 'Удалена', 1, 1);"
                       "insert into tUserPage (id_role, id_page) select 1, id from PageName"));
    // From here on run is the menu and hides the fixture's run(), so SQL has to be sent before.
    QMenu* run = main->menuItem(QStringLiteral("mmFilterRun"))->menu();
    QMenu* journ = main->menuItem(QStringLiteral("mmPageFilter"))->menu();
    ASSERT_TRUE(run && journ);
    auto captions = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << a->text();
        return out;
    };
    // The second pass shows that the menus are rebuilt, not appended to.
    for (int i = 0; i < 2; ++i) {
        main->miFiltersClick();
        EXPECT_EQ(captions(run), (QStringList{QStringLiteral("А-фильтр"), QStringLiteral("Б-фильтр")}));
        EXPECT_EQ(captions(journ), QStringList{QStringLiteral("Сделки")});
    }
    // Without the runner window the items are there but disabled.
    EXPECT_FALSE(run->actions().first()->isEnabled());

    // With it, an item runs its filter through the runner.
    int ran = 0;
    MainWindow::registerItemWindow(QStringLiteral("FilterRun"), [&](int id) {
        ran = id;
        main->showFilterResult(id);
        return true;
    });
    main->miFiltersClick();
    ASSERT_TRUE(run->actions().first()->isEnabled());
    run->actions().first()->trigger();
    EXPECT_EQ(ran, run->actions().first()->data().toInt());
    EXPECT_TRUE(main->filterViewShown());
}

} // namespace
