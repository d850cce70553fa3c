#include "tests/card/CardFixture.h"

#include "guides/MultiGuide.h"
#include "guides/GuidePickerDialog.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/GuideValueLetterDialog.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/widgets/TreeList.h"
#include "shell/MainWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

namespace {

class GuideTest : public CardTest {
protected:
    // A guide field Edit1 on the user's card with the values
    //   Москва (1) > Тверь (2, red), Пермь (4); and the empty entry (3).
    void SetUp() override
    {
        CardTest::SetUp();
        addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
        run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent, StrColor) values "
            "(1, 'Edit1', 'Москва', 'varchar', 0, null), (2, 'Edit1', 'Тверь', 'varchar', 1, 'clRed'), "
            "(3, 'Edit1', '', 'varchar', 0, null), (4, 'Edit1', 'Пермь', 'varchar', 0, '0')");
        run("select tarvix_reset_identities()");
        addElement("Edit", 1, "Edit1", {10, 10, 150, 21}, {{"ShowButton", 1}});
    }

    // The picker as the card's guide button opens it, with `act` run inside
    // its modal loop.
    void pickThroughCard(ContactCardWindow* card, std::function<void()> act)
    {
        QTimer::singleShot(0, [act] { act(); });
        card->editButtonClicked(qobject_cast<CardButtonEdit*>(card->element("Edit1")));
    }

    // The picker shown without its modal loop, for its editing tools.
    GuidePickerDialog* showPicker(int contact)
    {
        GuidePickerDialog* w = GuidePickerDialog::instance();
        if (!w)
            w = new GuidePickerDialog;
        w->editedFieldName = "Edit1";
        w->targetContactId = contact;
        w->fromCard = true;
        w->show();
        return w;
    }

    void focus(int key)
    {
        GuidePickerDialog* w = GuidePickerDialog::instance();
        w->guideTree->setCurrentItem(w->nodeOf(key));
    }

    // The tree as "value(parent value)" lines in tree order.
    QStringList tree() const
    {
        QCoreApplication::processEvents();   // the tree sorts changed nodes on the next pass
        QStringList rows;
        for (QTreeWidgetItem* n : GuidePickerDialog::instance()->guideTree->nodesInTreeOrder())
            rows << n->text(GuidePickerDialog::colValue) + (n->parent() ? "<" + n->parent()->text(GuidePickerDialog::colValue) : "");
        return rows;
    }

    QVariant value(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.result()->value(0, 0);
    }
};

} // namespace

// Applying a value writes its id with one journal row of texts, gives the
// contact the value's colour and, in a guide used once, moves the "taken"
// mark; the empty entry empties the field here and wherever it is held.
TEST_F(GuideTest, PickingAValueWritesItWithOneJournalRow)
{
    run("insert into GuideUniq (Field, bitCheck) values ('Edit1', 1)");
    run("update MultiGuide set CheckUniq = 1 where id = 1");
    const int id = addContact({{"Edit1", "1"}});
    const int other = addContact({{"Edit1", "3"}});
    int refreshed = 0;
    host.onRefreshList = [&] { ++refreshed; };
    ContactCardWindow* card = ContactCardWindow::openCard(id);
    auto* edit = qobject_cast<QLineEdit*>(card->element("Edit1"));
    EXPECT_EQ(edit->text(), QStringLiteral("Москва"));

    pickThroughCard(card, [&] {
        EXPECT_EQ(GuidePickerDialog::instance()->windowTitle(), QStringLiteral("Справочник:   Город"));
        EXPECT_EQ(GuidePickerDialog::instance()->currentValueId, 1);
        // The value held is focused, though a used-once value is left out of
        // the list for everybody else.
        EXPECT_EQ(GuidePickerDialog::instance()->nodeOf(1), nullptr);
        focus(2);
        GuidePickerDialog::instance()->btnAppleClick();
    });
    EXPECT_FALSE(GuidePickerDialog::instance()->isVisible());
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("2"));
    EXPECT_EQ(journal(), QStringList{"Edit1: Москва -> Тверь"});
    EXPECT_EQ(edit->text(), QStringLiteral("Тверь"));
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(value("select Color from ContactsColor where id_contacts = " + QString::number(id)).toString(),
              QStringLiteral("clRed"));
    EXPECT_EQ(value("select string_agg(id || '=' || coalesce(CheckUniq, 0), ',' order by id) from MultiGuide").toString(),
              QStringLiteral("1=0,2=1,3=0,4=0"));

    // The empty entry: this contact and every contact holding the entry are
    // emptied, one journal row is written; a value without colour leaves the
    // contact's colour alone.
    pickThroughCard(card, [&] {
        focus(3);
        GuidePickerDialog::instance()->btnAppleClick();
    });
    EXPECT_EQ(stored(id, "Edit1").toString(), QString());
    EXPECT_EQ(stored(other, "Edit1").toString(), QString());
    EXPECT_EQ(journal(), (QStringList{"Edit1: Москва -> Тверь", "Edit1: Тверь -> "}));
    EXPECT_EQ(value("select Color from ContactsColor where id_contacts = " + QString::number(id)).toString(),
              QStringLiteral("clRed"));

    // Closing without applying writes nothing.
    pickThroughCard(card, [&] {
        focus(4);
        GuidePickerDialog::instance()->btnClose->click();
    });
    EXPECT_EQ(journal().size(), 2);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Adding on the current level and below, renaming, moving up and deleting,
// each written at once and mirrored in the tree; a value with children is
// not deleted; values are checked against the type of the field's column.
TEST_F(GuideTest, EditingTheGuideInPlace)
{
    const int id = addContact({{"Edit1", "2"}});
    ContactCardWindow::openCard(id);
    GuidePickerDialog* g = showPicker(id);
    EXPECT_TRUE(g->pnlToolbar->isVisible());   // user 1 is an administrator
    EXPECT_EQ(tree(), (QStringList{"", "Москва", "Тверь<Москва", "Пермь"}));
    EXPECT_EQ(g->guideTree->currentItem(), g->nodeOf(2));

    dialogs.queueInput("Казань");          // beside Тверь, under Москва
    g->tbPlus->trigger();
    dialogs.queueInput("Кремль");          // below Казань
    g->tbPlusEnter->trigger();
    const int kremlin = GuidePickerDialog::keyOf(g->guideTree->currentItem());
    dialogs.queueInput("Кремль'с");        // renamed
    g->tbEdit->trigger();
    g->tbBack->trigger();                  // up: beside Казань, under Москва
    EXPECT_EQ(tree(), (QStringList{"", "Москва", "Казань<Москва", "Кремль'с<Москва", "Тверь<Москва", "Пермь"}));
    EXPECT_EQ(value("select FieldName || '|' || Value || '|' || id_parent || '|' || FlagDelete || '|' || PageSpravName "
                    "from MultiGuide where id = " + QString::number(kremlin)).toString(),
              QStringLiteral("Edit1|Кремль'с|1|0|Город"));

    // Москва has children: refused with the message, nothing deleted.
    dialogs.clear();
    g->guideTree->clearSelection();
    g->nodeOf(1)->setSelected(true);
    g->nodeOf(4)->setSelected(true);
    g->tbDelete->trigger();
    EXPECT_EQ(dialogs.texts(), (QStringList{"Вы уверены, что желаете удалить данные значения из справочника?",
                                           "Позиция \"Москва\" имеет дочерние элементы. Удаление запрещено."}));
    EXPECT_EQ(value("select count(*) from MultiGuide where FlagDelete = 1").toInt(), 0);
    // A leaf goes; its row stays, marked deleted.
    g->guideTree->clearSelection();
    g->nodeOf(4)->setSelected(true);
    g->tbDelete->trigger();
    EXPECT_EQ(value("select FlagDelete from MultiGuide where id = 4").toInt(), 1);
    EXPECT_EQ(g->nodeOf(4), nullptr);

    // A guide on an integer column takes whole numbers only.
    addField("Edit2", "integer NOT NULL DEFAULT 0", "Этаж", true);
    addElement("Edit", 2, "Edit2", {10, 40, 150, 21}, {{"ShowButton", 1}});
    g->hide();
    g->editedFieldName = "Edit2";
    g->show();
    dialogs.clear();
    dialogs.queueInput("3,5");
    g->tbPlus->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{"Вы должны вводить целое число."});
    dialogs.queueInput("3");
    g->tbPlus->trigger();
    EXPECT_EQ(value("select Value || ' ' || TypeName from MultiGuide where FieldName = 'Edit2'").toString(),
              QStringLiteral("3 int"));
}

// Dragging several selected values moves every one of them, in the database
// and on the screen alike, each with the values below it; a drop below one
// of the dragged values does nothing, and a refused move leaves the tree as
// it is stored.
TEST_F(GuideTest, DraggingSeveralValuesMovesThemAll)
{
    run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent) values "
        "(5, 'Edit1', 'Казань', 'varchar', 0), (6, 'Edit1', 'Кремль', 'varchar', 5)");
    run("select tarvix_reset_identities()");
    const int id = addContact({{"Edit1", "2"}});
    ContactCardWindow::openCard(id);
    GuidePickerDialog* g = showPicker(id);
    EXPECT_EQ(tree(), (QStringList{"", "Казань", "Кремль<Казань", "Москва", "Тверь<Москва", "Пермь"}));
    auto parents = [&] {
        return value("select string_agg(id || '<' || id_parent, ',' order by id) from MultiGuide").toString();
    };
    auto drag = [&](QList<int> keys, int onto) {
        g->guideTree->clearSelection();
        for (int k : keys)
            g->nodeOf(k)->setSelected(true);
        g->moveGuideValue(onto ? g->nodeOf(onto) : nullptr);
    };

    struct Case {
        const char* name;
        QList<int> dragged;
        int onto;   // 0: the top level
        QStringList tree;
        const char* stored;
    };
    const Case cases[] = {
        {"two values under Москва", {4, 5}, 1,
         {"", "Москва", "Казань<Москва", "Кремль<Казань", "Пермь<Москва", "Тверь<Москва"}, "1<0,2<1,3<0,4<1,5<1,6<5"},
        {"two values from different levels to the top", {5, 2}, 0,
         {"", "Казань", "Кремль<Казань", "Москва", "Пермь<Москва", "Тверь"}, "1<0,2<0,3<0,4<1,5<0,6<5"},
        {"a value with its selected child", {5, 6}, 1,
         {"", "Москва", "Казань<Москва", "Кремль<Казань", "Пермь<Москва", "Тверь"}, "1<0,2<0,3<0,4<1,5<1,6<5"},
        {"below a dragged value", {1, 2}, 6,
         {"", "Москва", "Казань<Москва", "Кремль<Казань", "Пермь<Москва", "Тверь"}, "1<0,2<0,3<0,4<1,5<1,6<5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drag(c.dragged, c.onto);
        EXPECT_EQ(tree(), c.tree);
        EXPECT_EQ(parents(), QString::fromLatin1(c.stored));
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());

    // The server refuses one of the values: none moves, the message is shown
    // and the tree shows what is stored.
    run("alter table MultiGuide add constraint guide_move_refused check (id <> 4 or id_parent = 1)");
    drag({2, 4}, 5);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains("guide_move_refused")) << dialogs.messages()[0].toStdString();
    EXPECT_EQ(parents(), QStringLiteral("1<0,2<0,3<0,4<1,5<1,6<5"));
    EXPECT_EQ(tree(), (QStringList{"", "Москва", "Казань<Москва", "Кремль<Казань", "Пермь<Москва", "Тверь"}));
}

TEST(GuideValueCheck, ValuesAreCheckedAgainstTheGuideType)
{
    struct Case { const char* type; const char* text; const char* message; };
    const Case cases[] = {
        {"int", "12", ""},
        {"int", "1,5", "Вы должны вводить целое число."},
        {"float", "12,5", ""},
        {"float", "12.5", ""},
        {"float", "двенадцать", "Вы должны вводить число с плавающей точкой."},
        {"datetime", "07.03.2024", ""},
        {"datetime", "07.03.2024 9:05", ""},
        {"datetime", "31.02.2024", "Вы должны вводить дату."},
        {"varchar", "всё что угодно", ""},
        {"-1", "x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guides::checkGuideValue(c.type, QString::fromUtf8(c.text)), QString::fromUtf8(c.message))
            << c.type << " " << c.text;
}

// Without the rights the picker offers no tools but still applies; the users
// guide follows the users table and is never edited by hand; a synchronised
// guide takes its source's values when the picker opens.
TEST_F(GuideTest, RightsUsersGuideAndSynchronisation)
{
    run("insert into tUser (id_user, name, \"delete\") values (2, 'Оля', 0), (3, 'Петя', 1)");
    const int id = addContact({{"Edit1", "1"}});
    ContactCardWindow::openCard(id);

    currentUserId = 2;   // no role at all
    addElement("Edit", 1, "Edit1", {10, 10, 150, 21}, {{"ShowButton", 1}}, 2);
    GuidePickerDialog* g = showPicker(id);
    EXPECT_FALSE(g->pnlToolbar->isVisible());
    EXPECT_FALSE(g->guideTree->dragEnabled());
    focus(4);
    g->btnAppleClick();
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("4"));
    currentUserId = 1;

    // The users guide: live users come in, deleted and unknown names go out.
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Ответственный", true);
    run("update Field_Name set AdvancedNameGuide = 'tUser' where Field = 'Edit2'");
    run("insert into MultiGuide (FieldName, Value, TypeName, id_parent) values "
        "('Edit2', 'Петя', 'varchar', 0), ('Edit2', 'Уволен', 'varchar', 0)");
    addElement("Edit", 2, "Edit2", {10, 40, 150, 21}, {{"ShowButton", 1}});
    g = showPicker(id);
    g->hide();
    g->editedFieldName = "Edit2";
    g->show();
    QStringList values;
    for (QTreeWidgetItem* n : g->guideTree->nodesInTreeOrder())
        values << n->text(GuidePickerDialog::colValue);
    EXPECT_EQ(values, (QStringList{"user", "Оля"}));
    EXPECT_TRUE(g->pnlToolbar->isVisible());
    EXPECT_FALSE(g->tbPlus->isVisible());
    EXPECT_FALSE(g->tbDelete->isVisible());

    // Edit3 synchronised with Edit1: Edit1's texts are added once, its own
    // extra value is marked deleted.
    addField("Edit3", "varchar(250) NOT NULL DEFAULT ''", "Город доставки", true);
    run("insert into MultiGuide (FieldName, Value, TypeName, id_parent) values ('Edit3', 'Тверь', 'varchar', 0), "
        "('Edit3', 'Сочи', 'varchar', 0)");
    addElement("Edit", 3, "Edit3", {10, 70, 150, 21}, {{"ShowButton", 1}});
    g->hide();
    g->editedFieldName = "Edit3";
    g->show();
    g->synchCombo->setCurrentIndex(g->synchCombo->findData("Edit1"));
    g->applySynchButton->click();
    g->hide();
    g->show();
    values.clear();
    for (QTreeWidgetItem* n : g->guideTree->nodesInTreeOrder())
        values << n->text(GuidePickerDialog::colValue);
    values.sort();
    EXPECT_EQ(values, (QStringList{"", "Москва", "Пермь", "Тверь"}));
    EXPECT_EQ(value("select count(*) from MultiGuide where FieldName = 'Edit3' and FlagDelete = 1").toInt(), 1);
}

// A colleague on an ordinary login whose role hides the guides' tools picks
// values as before: his picker keeps a synchronised guide and the users
// guide in step and moves the strict-accounting mark, though the guides'
// values are otherwise the guide editors' (a rename is refused, saying why).
TEST_F(GuideTest, AColleagueWithoutTheGuidesRightPicksValues)
{
    const int colleague = addUser(QStringLiteral("Оля"), {2});
    run(QStringLiteral("delete from tRoleTablePanel where id_role = 2; "
                       "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible, HideGuidesPanel) "
                       "values (2, 1, 1, 1, 1)"));
    run("insert into GuideUniq (Field, bitCheck) values ('Edit1', 1)");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Ответственный", true);
    run("update Field_Name set AdvancedNameGuide = 'tUser' where Field = 'Edit2'");
    addField("Edit3", "varchar(250) NOT NULL DEFAULT ''", "Город доставки", true);
    run("update Field_Name set synchronization = 'Edit1' where Field = 'Edit3'");
    for (int n : {1, 2, 3})
        addElement("Edit", n, QStringLiteral("Edit%1").arg(n), {10, 10 + 30 * n, 150, 21}, {{"ShowButton", 1}}, colleague);
    run("select spSaveColumnRights(2, array_agg(id), array_agg(1::smallint), array_agg(0::smallint), "
        "array_agg(0::smallint), array_agg(0::smallint)) from Field_Name where Field in ('Edit1', 'Edit2', 'Edit3')");
    const int id = addContact({{"Edit1", "1"}});
    const QString login = makeLogin(QStringLiteral("tx_gp")).name();
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(testdb::loginParams(params, login, QStringLiteral("pw")));
    ASSERT_TRUE(testdb::signInCrmUser(MainWindow::instance()->mainADOConnection, colleague, QString()));
    currentUserId = colleague;

    GuidePickerDialog* g = showPicker(id);
    EXPECT_FALSE(g->pnlToolbar->isVisible());
    // A value's letter is shown to him, not offered for saving.
    bool saveOffered = true;
    const auto keptModal = guidewindows::runModal;
    guidewindows::runModal = [&](QDialog* d) {
        saveOffered = qobject_cast<GuideValueLetterDialog*>(d)->bbSave->isEnabled();
        return int(QDialog::Rejected);
    };
    g->editValueLetter(g->nodeOf(2));
    guidewindows::runModal = keptModal;
    EXPECT_FALSE(saveOffered);
    focus(2);
    g->btnAppleClick();
    EXPECT_EQ(stored(id, "Edit1").toString(), QStringLiteral("2"));
    EXPECT_EQ(value("select string_agg(id || '=' || coalesce(CheckUniq, 0), ',' order by id) from MultiGuide "
                    "where FieldName = 'Edit1'").toString(),
              QStringLiteral("1=0,2=1,3=0,4=0"));
    for (const char* field : {"Edit2", "Edit3"}) {
        g->hide();
        g->editedFieldName = QString::fromLatin1(field);
        g->show();
    }
    EXPECT_EQ(value("select string_agg(Value, ',' order by Value) from MultiGuide where FieldName = 'Edit2'").toString(),
              QStringLiteral("Оля,user"));
    EXPECT_EQ(value("select count(*) from MultiGuide where FieldName = 'Edit3'").toInt(), 4);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('|')).toStdString();

    db::Query rename(MainWindow::instance()->mainADOConnection, QStringLiteral("update MultiGuide set Value = 'x' where id = 2"));
    try {
        rename.execSQL();
        ADD_FAILURE() << "renamed";
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Недостаточно прав"))) << e.message().toStdString();
    }
    EXPECT_EQ(value("select Value from MultiGuide where id = 2").toString(), QStringLiteral("Тверь"));
}

// The value lists of the guide procedures: live values only, used-once values
// left out where the guide says so, a page column's own guide before the
// contact field's guide of the same caption; the facts of the picker.
TEST_F(GuideTest, GuideProceduresListLiveValues)
{
    run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent, PageSpravName, FlagDelete, CheckUniq) values "
        "(10, 'PageForCont1_3', 'Своё', 'varchar', 0, 'Город', null, null), "
        "(11, 'PageForCont1_3', 'Удалённое', 'varchar', 0, 'Город', 1, null), "
        "(12, 'Edit1', 'Удалённое', 'varchar', 0, 'Город', 1, 1)");
    run("update MultiGuide set PageSpravName = 'Город', CheckUniq = 1 where id = 4");
    run("insert into PageField (PageName, Field, FieldRus, GuideName) values ('PageForCont1', '3', 'Город', 'Город'), "
        "('PageForCont2', '5', 'Город2', 'Город2')");
    auto list = [&](const QString& sql) {
        db::Query q(conn, sql);
        q.open();
        QStringList rows;
        for (; !q.eof(); q.next())
            rows << q.fieldByName("keyGuide").toString();
        return rows.join(',');
    };
    EXPECT_EQ(list("exec OpenGuide 'Edit1', 1"), "1,2,3,4");
    EXPECT_EQ(list("exec OpenPageGuide 'Edit1', 1"), "1,2,3,4");
    EXPECT_EQ(list("exec OpenGuideEasy 'Город', 1"), "4,10");
    EXPECT_EQ(list("exec OpenPageMultiGuide 'Edit1', ''"), "1,2,3,4");
    EXPECT_EQ(list("exec OpenPageMultiGuide 'x', 'Город'"), "10");
    EXPECT_EQ(list("exec OpenPageMultiGuide 'x', 'Город2'"), "");
    run("insert into GuideUniq (Field, bitCheck) values ('Edit1', 1)");
    EXPECT_EQ(list("exec OpenGuide 'Edit1', 1"), "1,2,3");
    EXPECT_EQ(list("exec OpenPageGuide 'Edit1', 1"), "1,2,3,4");
    EXPECT_EQ(list("exec OpenPageMultiGuide 'Edit1', ''"), "1,2,3");
    EXPECT_EQ(list("exec OpenGuide 'Edit1', 2"), "");   // not user 2's element

    db::Query facts(conn, "exec fsSelect_Guide 1, 'Edit1'");
    facts.open();
    EXPECT_EQ(facts.fieldByName("Rrole").toInt(), 1);
    EXPECT_EQ(facts.fieldByName("FieldNameEng").toString(), QStringLiteral("Edit1"));
    EXPECT_EQ(facts.fieldByName("FieldNameRus").toString(), QStringLiteral("Город"));
    db::Query none(conn, "exec fsSelect_Guide 1, 'Edit99'");
    none.open();
    EXPECT_EQ(none.fieldByName("FieldNameEng").toString(), QStringLiteral("-1"));
    EXPECT_TRUE(none.fieldByName("FieldNameRus").isNull());
    EXPECT_EQ(value("select mgForContacts('12') || '|' || mgForContacts('') || '|' || mgForContacts('999')").toString(),
              QStringLiteral("Удалённое||"));
}
