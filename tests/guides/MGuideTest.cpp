/*
 * Drives the multi-value guide window against a test database and checks that the tree on screen
 * and the stored MultiGuide rows agree. Tests start from the same three values and one contact;
 * show() builds a window, the test triggers its actions or handlers directly, and tree() and
 * scalar() read back the two sides. Each show() deletes the previous window, so a pointer kept
 * from an earlier call must not be used again. Answers to input prompts are queued before the
 * action that asks for them.
 */
#include "tests/card/CardFixture.h"

#include "guides/GuideTreeEditor.h"
#include "guides/MultiValueGuideDialog.h"
#include "shell/Session.h"

#include <QApplication>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidgetItem>

namespace {

// A multi-value guide Edit1: Москва (1) > Тверь (2); Пермь (3).
class MGuideTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Города", true);
        run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent) values "
            "(1, 'Edit1', 'Москва', 'varchar', 0), (2, 'Edit1', 'Тверь', 'varchar', 1), "
            "(3, 'Edit1', 'Пермь', 'varchar', 0)");
        // The rows above carry explicit ids, so the identity counter has to catch up before the
        // window inserts its own; the editor test relies on the next value getting id 4.
        run("select tarvix_reset_identities()");
        contact = addContact({});
    }

    void TearDown() override
    {
        // The window goes before the base fixture is torn down; with no window open, deleting a
        // null pointer does nothing.
        delete MultiValueGuideDialog::instance();
        CardTest::TearDown();
    }

    // The window shown without its modal loop.
    MultiValueGuideDialog* show(const QString& field, int focus, bool forAddInfo = false)
    {
        delete MultiValueGuideDialog::instance();
        auto* w = new MultiValueGuideDialog;
        // The fields are set before show(), since the tests expect focus, caption and rights to be
        // in place as soon as it returns.
        w->editedFieldName = field;
        w->fieldCaption = "Города";
        w->targetContactId = contact;
        w->guideValueId = focus;
        w->writesAddInfo = forAddInfo;
        w->show();
        return w;
    }

    QStringList tree() const
    {
        // Pending events run first so that queued changes to the tree are finished before its
        // order is read.
        QCoreApplication::processEvents();
        QStringList rows;
        for (QTreeWidgetItem* n : MultiValueGuideDialog::instance()->dbTree->nodesInTreeOrder())
            rows << n->text(MultiValueGuideDialog::colValue) + (n->parent() ? "<" + n->parent()->text(MultiValueGuideDialog::colValue) : "");
        return rows;
    }

    QString scalar(const QString& sql)
    {
        // Reads the first column of the first row; no row gives a null string, which compares
        // equal to an empty one.
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QString() : q.result()->text(0, 0);
    }

    int contact = 0;
};

} // namespace

// Opening focuses the given value (the first one for -1); the value column
// carries the field's caption.
TEST_F(MGuideTest, OpensOnTheGivenValue)
{
    MultiValueGuideDialog* g = show("Edit1", 2);
    EXPECT_EQ(tree(), (QStringList{"Москва", "Тверь<Москва", "Пермь"}));
    EXPECT_EQ(g->editor()->keyOf(g->dbTree->currentItem()), 2);
    // Current and selected are separate states in Qt, and deleting works on the selection, so both
    // are checked.
    EXPECT_TRUE(g->dbTree->currentItem()->isSelected());
    EXPECT_EQ(g->dbTree->headerItem()->text(MultiValueGuideDialog::colValue), QStringLiteral("Города"));
    g = show("Edit1", -1);
    EXPECT_EQ(g->editor()->keyOf(g->dbTree->currentItem()), 1);
}

// In additional-information mode the focused value's text goes into the
// cell exactly, apostrophes included.
TEST_F(MGuideTest, AdditionalInformationCellTakesTheValueText)
{
    // The doubled apostrophe is SQL quoting: the stored text is Д'Арк; --, which would break the
    // statement if it were pasted into the update unescaped.
    run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent) values "
        "(4, 'Edit1', 'Д''Арк; --', 'varchar', 0)");
    run("insert into Contacts_AdditionalInfo (id, id_contacts, name, comment, id_parent, comment4) values "
        "(7, " + QString::number(contact) + ", 'x', '', 0, 'старое')");
    MultiValueGuideDialog* g = show("Edit1", 4, true);
    g->addInfoId = 7;
    g->addInfoColumn = "Comment4";
    g->bbShowClick();
    // The name is read along with the cell to show that the neighbouring column keeps its x.
    EXPECT_EQ(scalar("select comment4 || '|' || name from Contacts_AdditionalInfo where id = 7"),
              QStringLiteral("Д'Арк; --|x"));
    // A column outside the link grid's is not written.
    g = show("Edit1", 1, true);
    g->addInfoId = 7;
    g->addInfoColumn = "id_contacts";
    g->bbShowClick();
    EXPECT_EQ(scalar("select id_contacts from Contacts_AdditionalInfo where id = 7"), QString::number(contact));
}

// The values are maintained through the shared guide-tree editor; a value
// with children is refused with its name unquoted.
TEST_F(MGuideTest, MaintainsValuesThroughTheSharedEditor)
{
    MultiValueGuideDialog* g = show("Edit1", 3);
    EXPECT_TRUE(g->pnlToolbar->isVisible());
    EXPECT_TRUE(g->sbLoadGuide->isVisible());   // user 1 is an administrator
    // Focus is on Пермь, a top-level value, so Казань lands at the top with parent 0; it then
    // becomes current, Кремль goes below it, and the rename hits Кремль.
    dialogs.queueInput("Казань");
    g->tbPlus->trigger();
    dialogs.queueInput("Кремль");
    g->tbPlusEnter->trigger();
    dialogs.queueInput("Кремль'с");
    g->tbEdit->trigger();
    EXPECT_EQ(tree(), (QStringList{"Казань", "Кремль'с<Казань", "Москва", "Тверь<Москва", "Пермь"}));
    EXPECT_EQ(scalar("select string_agg(Value || '<' || id_parent, ',' order by id) from MultiGuide "
                     "where id > 3"), QStringLiteral("Казань<0,Кремль'с<4"));

    dialogs.clear();
    g->dbTree->clearSelection();
    g->nodeOf(1)->setSelected(true);
    g->tbDelete->trigger();
    EXPECT_EQ(dialogs.texts(), (QStringList{"Вы уверены, что желаете удалить данное значение из справочника?",
                                           "Позиция Москва имеет дочерние элементы. Удаление запрещено."}));
    EXPECT_EQ(scalar("select count(*) from MultiGuide where FlagDelete = 1"), QStringLiteral("0"));
    g->dbTree->setCurrentItem(g->nodeOf(2));
    // Тверь sits under Москва, whose own parent is 0, so moving up one level stores 0.
    g->tbBack->trigger();
    EXPECT_EQ(scalar("select id_parent from MultiGuide where id = 2"), QStringLiteral("0"));
}

// Rights: no tool bar without a role showing the guides' panel; the users
// guide offers no editing at all.
TEST_F(MGuideTest, RightsAndTheUsersGuide)
{
    run("insert into tUser (id_user, name, \"delete\") values (2, 'Оля', 0)");
    currentUserId = 2;
    MultiValueGuideDialog* g = show("Edit1", -1);
    EXPECT_FALSE(g->pnlToolbar->isVisible());
    EXPECT_FALSE(g->dbTree->dragEnabled());
    run("insert into tRole (id_role, name) values (5, 'Менеджер')");
    run("insert into tUserRole (id_user, id_role) values (2, 5)");
    run("insert into tRoleTablePanel (id_role, visible) values (5, 1)");
    // The window is opened again so that the new role takes effect; it brings the editing tools
    // but not the load button.
    g = show("Edit1", -1);
    EXPECT_TRUE(g->pnlToolbar->isVisible());
    EXPECT_FALSE(g->sbLoadGuide->isVisible());
    EXPECT_TRUE(g->tbPlus->isVisible());
    // Back to the administrator, so the tools hidden below are due to the users guide and not to
    // missing rights.
    currentUserId = 1;

    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Ответственные", true);
    run("update Field_Name set AdvancedNameGuide = 'tUser' where Field = 'Edit2'");
    g = show("Edit2", -1);
    EXPECT_TRUE(g->pnlToolbar->isVisible());
    for (QAction* a : {g->tbPlus, g->tbPlusEnter, g->tbEdit, g->tbDelete, g->tbBack, g->tbSeparator})
        EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    EXPECT_FALSE(g->dbTree->dragEnabled());
    QStringList values;
    for (QTreeWidgetItem* n : g->dbTree->nodesInTreeOrder())
        values << n->text(MultiValueGuideDialog::colValue);
    // No MultiGuide rows were inserted for Edit2, so these values come from the users table when
    // the window opens.
    EXPECT_EQ(values, (QStringList{"user", "Оля"}));
}
