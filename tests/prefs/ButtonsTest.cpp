#include "tests/prefs/PrefsFixture.h"

#include "platform/db/Query.h"
#include "shell/MainMenu.h"
#include "shell/ToolBarButtonsWindow.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>

namespace {

class TopPanelButtons : public MainWindowTest {
protected:
    // The user's stored choice, sorted.
    QStringList rowsOf(int user)
    {
        db::Query q(conn, QStringLiteral("select MenuItem from tUserButtons where id_user=:@u order by MenuItem"));
        q.setParam(QStringLiteral("u"), user);
        q.open();
        QStringList names;
        for (; !q.eof(); q.next())
            names << q.fieldByName(QStringLiteral("MenuItem")).toString();
        return names;
    }
    ToolBarButton* buttonOf(const QString& menuItem) const
    {
        for (ToolBarButton* b : main->mainToolButtons)
            if (b->linkedMenuItem() && b->linkedMenuItem()->objectName() == menuItem)
                return b;
        return nullptr;
    }
    // The window as the menu command opens it.
    ToolBarButtonsWindow* open()
    {
        main->menuItem(QStringLiteral("mmFastAccess"))->trigger();
        return ToolBarButtonsWindow::instance();
    }
    static QList<bool> ticks(ToolBarButtonsWindow* w)
    {
        QList<bool> t;
        for (int i = 0; i < w->checkListBox->count(); ++i)
            t << (w->checkListBox->item(i)->checkState() == Qt::Checked);
        return t;
    }
    static void setTick(ToolBarButtonsWindow* w, int row, bool on)
    {
        w->checkListBox->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Every button the rights allow shows, but for those of `hidden`.
    void expectButtons(const QStringList& hidden)
    {
        for (ToolBarButton* b : main->mainToolButtons) {
            if (!b->linkedMenuItem() || !b->linkedMenuItem()->isVisible())
                continue;
            EXPECT_EQ(b->shown(), !hidden.contains(b->linkedMenuItem()->objectName())) << b->objectName().toStdString();
        }
    }
    // The administrator's second start: every menu row granted by the first.
    void startAdministrator()
    {
        runStartup();
        startAs(1);
        runStartup();
    }
    ScriptedDialogs dialogs;
};

} // namespace

// Only buttons of visible items are offered, captioned without "&"; the
// stored choice ticks them; ticking all and saving leaves the user no row,
// also none for a button his rights hide, and every allowed button shows.
TEST_F(TopPanelButtons, TickingEveryOfferedButtonLeavesNoRowAndShowsEveryAllowedButton)
{
    const int user = addUser(QStringLiteral("picky"), {2});
    grantMenu(2, {1, 3, 5, 6});
    conn.exec(QStringLiteral("insert into tUserButtons (MenuItem, id_user) values ('miShowContacts', %1), "
                             "('mmWarehouse', %1), ('miNewCont', 1)").arg(user));
    startAs(user);
    runStartup();
    EXPECT_EQ(shownButtons(), "tbNewContacts");
    main->menuItem(QStringLiteral("miNewCont"))->setText(QStringLiteral("&Созд&ать"));

    ToolBarButtonsWindow* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Кнопки верхней панели"));
    EXPECT_EQ(w->menuItems(), (QStringList{QStringLiteral("miNewCont"), QStringLiteral("miShowContacts")}));
    ASSERT_EQ(w->checkListBox->count(), 2);
    EXPECT_EQ(w->checkListBox->item(0)->text(), QStringLiteral("Создать"));
    EXPECT_EQ(w->checkListBox->item(1)->text(), QStringLiteral("Открыть"));
    EXPECT_EQ(ticks(w), (QList<bool>{true, false}));

    // One instance.
    EXPECT_EQ(open(), w);

    setTick(w, 1, true);
    w->findChild<QPushButton*>(QStringLiteral("btnDate"))->click();
    EXPECT_EQ(rowsOf(user), QStringList());
    EXPECT_EQ(rowsOf(1), QStringList{QStringLiteral("miNewCont")});   // another user's choice stays
    EXPECT_EQ(shownButtons(), "tbNewContacts tbOpenContacts");
    processDeletes();
    EXPECT_EQ(ToolBarButtonsWindow::instance(), nullptr);
}

// A user without rows sees every allowed button and gets every item ticked;
// unticked items are stored and their buttons go at once and at the next start.
TEST_F(TopPanelButtons, UntickedButtonsGoAtOnceAndStayHidden)
{
    startAdministrator();
    EXPECT_EQ(rowsOf(1), QStringList());
    expectButtons({});

    ToolBarButtonsWindow* w = open();
    ASSERT_TRUE(w);
    ASSERT_GE(w->checkListBox->count(), 3);
    for (bool t : ticks(w))
        EXPECT_TRUE(t);
    const QStringList off = {w->menuItems().at(0), w->menuItems().at(2)};
    setTick(w, 0, false);
    setTick(w, 2, false);
    w->btnDateClick();
    QStringList expected = off;
    expected.sort();
    EXPECT_EQ(rowsOf(1), expected);
    expectButtons(off);

    processDeletes();
    startAs(1);
    runStartup();
    expectButtons(off);
    w = open();
    ASSERT_TRUE(w);
    EXPECT_FALSE(ticks(w).at(0));
    EXPECT_TRUE(ticks(w).at(1));
    EXPECT_FALSE(ticks(w).at(2));
    w->close();
}

// The old choice stays whole when the new one cannot be stored.
TEST_F(TopPanelButtons, AFailedSaveKeepsTheOldChoice)
{
    startAdministrator();
    ToolBarButtonsWindow* w = open();
    ASSERT_TRUE(w);
    ASSERT_GE(w->checkListBox->count(), 3);
    const QString kept = w->menuItems().at(2);
    conn.exec(QStringLiteral("insert into tUserButtons (MenuItem, id_user) values ('%1', 1)").arg(kept));
    main->applyUserButtons();
    // The second of the new rows is refused by the server.
    conn.exec(QStringLiteral("alter table tUserButtons add constraint refuse_one check (MenuItem <> '%1')")
                  .arg(w->menuItems().at(1)));

    setTick(w, 0, false);
    setTick(w, 1, false);
    setTick(w, 2, true);
    EXPECT_THROW(w->btnDateClick(), db::DbError);
    EXPECT_EQ(rowsOf(1), QStringList{kept});
    expectButtons({kept});
    processDeletes();
    ASSERT_EQ(ToolBarButtonsWindow::instance(), w);   // still open, the user's ticks as they were
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(ticks(w).mid(0, 3), (QList<bool>{false, false, true}));
    w->close();
}
