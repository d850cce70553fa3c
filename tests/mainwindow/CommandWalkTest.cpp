#include "tests/mainwindow/CommandWalk.h"

using commandwalk::CommandWalk;

TEST_F(CommandWalk, EveryAdministratorCommandShowsWhatItDid)
{
    prepareData();
    main->refreshTree();
    const QStringList silent = walkMainWindow();
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CommandWalk, EveryOrdinaryUserCommandShowsWhatItDid)
{
    prepareData();
    startOrdinary();
    const QStringList silent = walkMainWindow();
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

// The card, editable and read-only, walked command by command.
TEST_F(CommandWalk, EveryCardCommandShowsWhatItDid)
{
    prepareData();
    prepareCard();
    main->refreshTree();
    const QStringList silent = walkCards(1);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CommandWalk, EveryOrdinaryUserCardCommandShowsWhatItDid)
{
    prepareData();
    prepareCard();
    startOrdinary();
    const QStringList silent = walkCards(2);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

// The card in design mode, as the administrator: each tool of its design
// tool bar used as the user uses it.
TEST_F(CommandWalk, EveryCardDesignCommandShowsWhatItDid)
{
    prepareData();
    prepareCard();
    main->refreshTree();
    QStringList silent = walkDesignToolBar();
    // "Связи" is offered only to a card that has no link table yet.
    run(QStringLiteral("delete from component_position where id_component in (select id from contacts_design "
                       "where Component = 'LinkGrid'); delete from contacts_design where Component = 'LinkGrid'"));
    silent << walkDesignToolBar({QStringLiteral("tbLinkGrid")});
    // The card's other commands while it is in design mode.
    QWidget* card = openDesignAfresh();
    ASSERT_NE(card, nullptr);
    QStringList tools;
    for (QAction* a : card->findChild<QToolBar*>(QStringLiteral("editToolBar"))->actions())
        tools << a->objectName();
    m_dataLook = [this] { return QString::fromStdString(storedDesign()); };
    silent << walkWindow([this] { return openDesignAfresh(); }, tools);
    m_dataLook = nullptr;
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

// The design inspector: its buttons and its rows, for an element of every
// kind on the card.
TEST_F(CommandWalk, EveryInspectorCommandShowsWhatItDid)
{
    prepareData();
    prepareCard();
    run(QStringLiteral(
        "INSERT INTO contacts_design (Component, Name, NumberName, Field, SqlLabel, id_user, X, Y, ShowButton, ColumnWidth, "
        "ColumnIndex, ColumnVisible, ItIsNewElement, LinkGridLevel, LinkGridParent) VALUES "
        "('Label', 'Label', 1, 'Подпись', null, 1, 10, 400, 0, 0, 0, 0, 0, 0, 0), "
        "('SqlLabel', 'SqlLabel', 1, '', 'select 1', 1, 150, 400, 0, 0, 0, 0, 0, 0, 0), "
        "('Shape', 'Shape', 1, '', null, 1, 300, 400, 0, 0, 0, 0, 0, 0, 0);"
        "INSERT INTO component_position (id_user, id_component, X, Y, Width, Height, SizeText, Color, FontColor, "
        "TabNumber, shapeX2, shapeY2) SELECT 1, id, X, Y, 100, 20, 8, 16777215, 0, 0, X + 100, Y + 20 "
        "FROM contacts_design WHERE Component in ('Label', 'SqlLabel', 'Shape')"));
    main->refreshTree();
    const QStringList silent = walkInspector();
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

// The page tab of the card: its tool bar and its grid's menu.
TEST_F(CommandWalk, EveryPageTabCommandShowsWhatItDid)
{
    prepareData();
    prepareCard();
    main->refreshTree();
    showFolder();
    auto openPage = [&]() -> QWidget* {
        if (!ContactCardWindow::instance() || !ContactCardWindow::instance()->isVisible()) {
            main->menuItem(QStringLiteral("miShowContacts"))->trigger();
            QApplication::processEvents();
        }
        if (!ContactCardWindow::instance() || !ContactCardWindow::instance()->isVisible())
            return nullptr;
        ContactCardWindow::instance()->showPage(page);
        QApplication::processEvents();
        auto* tab = ContactCardWindow::instance()->findChild<CardPageTab*>(page);
        if (tab && tab->currentRowId() == 0 && tab->model() && tab->model()->rowCount() > 0)
            tab->grid()->setCurrentSourceRow(0);
        return tab;
    };
    const QStringList silent = walkWindow(openPage);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

// The administration windows: users, the user's roles and rights, the roles
// and the templates, the rights windows of a role and the database windows,
// each shown as its menu command shows it; as the administrator and as an
// ordinary user (whose windows must say what they cannot do for him).
TEST_F(CommandWalk, EveryAdministrationCommandShowsWhatItDid)
{
    prepareData();
    main->refreshTree();
    const QStringList silent = walkAdministration();
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CommandWalk, EveryOrdinaryUserAdministrationCommandShowsWhatItDid)
{
    prepareData();
    startOrdinary();
    const QStringList silent = walkAdministration();
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}
