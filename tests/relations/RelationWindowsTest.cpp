/*
 * Drives the dialogs opened around the relation tree by hand: each is built on the main window,
 * filled by prepareOnShow() and then worked through its button handlers. Answers and inputs are
 * queued in the scripted dialogs before the call that asks for them, because the handlers ask
 * while they run. The results are checked twice, in the widgets or globals the user sees and in
 * the tables behind them. The tests build on the fixture's state: one kind, five contacts, Edit1
 * as the naming field of user 1 and the panel already shown.
 */
#include "tests/relations/RelationFixture.h"

#include "contacts/FieldPickerDialog.h"
#include "contacts/ContactLinksDialog.h"
#include "contacts/LinkTitleFieldDialog.h"
#include "contacts/UseAsTemplateDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <gtest/gtest.h>

// Kinds: adding does not switch the tree, a double click does; a deleted
// kind takes its nodes along; the last kind stays.
TEST_F(RelationTest, RelationKinds)
{
    auto* w = new ContactLinksDialog(main.get());
    w->prepareOnShow();
    // A name of blanks adds nothing: the list keeps the single kind made by the fixture.
    dialogs.queueInput(QStringLiteral("   "));
    w->bbAddClick();
    EXPECT_EQ(w->rows->rowCount(), 1);
    // Clearing drops what the blank attempt recorded, so that requests().first() below belongs to
    // the second attempt.
    dialogs.clear();
    dialogs.queueInput(QStringLiteral("Филиалы"));
    w->bbAddClick();
    ASSERT_EQ(w->rows->rowCount(), 2);
    ASSERT_FALSE(dialogs.requests().isEmpty());
    EXPECT_EQ(dialogs.requests().first().caption, QStringLiteral("Добавление наименования связи"));
    // The dialog stands on the new kind while the panel still shows the old one. The panel's box
    // already offers both, so the list was refreshed without changing the choice.
    const int added = w->currentId();
    EXPECT_NE(added, kind);
    EXPECT_EQ(panel->currentKindId(), kind);
    EXPECT_EQ(panel->linkKindBox->count(), 2);
    EXPECT_EQ(root()->text(RelationPanel::colName), QStringLiteral("Компании"));

    // The double click acts on the current row, which is still the kind just added.
    w->listGridDoubleClicked();
    EXPECT_EQ(panel->currentKindId(), added);
    EXPECT_EQ(main->numberTree, added);
    EXPECT_EQ(root()->text(RelationPanel::colName), QStringLiteral("Филиалы"));
    // Two contacts hang under the new kind's root: the question names them.
    const int addedRoot = linkOf(root());
    // The rows go straight into the table and the test does not rebuild the tree. The question
    // further down still has to say 2; the kind's own root node is not counted.
    for (int c : {contacts[0], contacts[1]})
        run(QStringLiteral("insert into contacts_links (id_parent, id_contactstree, name, id_contacts, intID_Contacts) "
                            "values (%1, %2, '', %3, 0)").arg(addedRoot).arg(added).arg(c));
    // Links of the other kinds are counted beforehand, to show that the deletion does not reach
    // beyond the chosen kind.
    const int keptLinks = scalar(QStringLiteral("select count(*) from contacts_links where id_contactstree <> %1").arg(added)).toInt();

    dialogs.clear();
    // Cancel comes first: the question is asked once and both kinds are still stored afterwards.
    dialogs.queueResult(Answer::Cancel);
    w->bbDeleteClick();
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests().first().caption, QStringLiteral("Удаление"));
    EXPECT_EQ(dialogs.requests().first().text,
              QStringLiteral("Вы уверены, что желаете удалить ветку?\nВместе с ней будут удалены связи контактов этого вида: 2."));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts_Lincs_Tree")).toInt(), 2);

    // The panel is showing the kind being deleted, so besides removing the rows the deletion has
    // to bring it back to the remaining kind.
    dialogs.queueResult(Answer::Ok);
    w->bbDeleteClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts_Lincs_Tree")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_links where id_contactstree = %1").arg(added)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_links where id_contactstree <> %1").arg(added)).toInt(), keptLinks);
    EXPECT_EQ(panel->currentKindId(), kind);
    EXPECT_EQ(root()->text(RelationPanel::colName), QStringLiteral("Компании"));

    // With one kind left the refusal comes as a message; no answer is queued because no question
    // is expected.
    dialogs.clear();
    w->bbDeleteClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Следует оставить хотя бы одно дерево.")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts_Lincs_Tree")).toInt(), 1);
    delete w;
}

namespace {
// Finds a field's row by the text of the first column, ignoring case. It gives -1 when the field
// is absent, so callers assert the result before using it as a row index.
int rowOfField(QStandardItemModel* rows, const QString& field)
{
    for (int r = 0; r < rows->rowCount(); ++r)
        if (rows->item(r, 0)->text().compare(field, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}
} // namespace

TEST_F(RelationTest, TitleFieldWindow)
{
    // Edit3 starts hidden and in third place, so that choosing it must change both its visibility
    // and its position.
    run(QStringLiteral("insert into position_table (Number, Field, visible, id_user) values "
                       "(1, 'Edit1', 1, 1), (2, 'Edit2', 1, 1), (3, 'Edit3', 0, 1)"));
    // The global and the fixture's stored naming field both say Edit1, which is why the window
    // opens with Edit1 ticked.
    titleField = QStringLiteral("Edit1");
    auto* w = new LinkTitleFieldDialog(main.get());
    w->prepareOnShow();
    const int edit1 = rowOfField(w->rows, QStringLiteral("Edit1"));
    const int edit3 = rowOfField(w->rows, QStringLiteral("Edit3"));
    ASSERT_GE(edit1, 0);
    ASSERT_GE(edit3, 0);
    EXPECT_EQ(w->rows->item(edit1, LinkTitleFieldDialog::colAppear)->checkState(), Qt::Checked);

    // Two marks, then none: refused with their messages.
    w->rows->item(edit3, LinkTitleFieldDialog::colAppear)->setCheckState(Qt::Checked);
    // The order counts: the first case needs the tick on Edit3 set just above, the second takes
    // both ticks away. The pass after the loop therefore starts with nothing ticked.
    const std::pair<Qt::CheckState, QString> refusals[] = {
        {Qt::Checked, QStringLiteral("Внесите не более одного значения")},
        {Qt::Unchecked, QStringLiteral("Вы забыли выбрать поле.")},
    };
    for (const auto& [edit1State, message] : refusals) {
        w->rows->item(edit1, LinkTitleFieldDialog::colAppear)->setCheckState(edit1State);
        if (edit1State == Qt::Unchecked)
            w->rows->item(edit3, LinkTitleFieldDialog::colAppear)->setCheckState(Qt::Unchecked);
        dialogs.clear();
        EXPECT_THROW(w->bbYesClick(), EAbort);
        EXPECT_EQ(dialogs.messages(), QStringList{message});
    }

    // Toggling two fields in turn leaves the later one chosen: the tick on Edit1 goes when Edit3
    // is toggled, so bbYesClick() finds one mark and accepts it.
    w->fieldShownToggled(edit1);
    w->fieldShownToggled(edit3);
    EXPECT_EQ(w->rows->item(edit1, LinkTitleFieldDialog::colAppear)->checkState(), Qt::Unchecked);
    w->bbYesClick();

    // The chosen field becomes first and visible: Edit3 goes from 3/0 to 1/1, Edit1 gives up place
    // 1 for 2, and Edit2 stays at 2.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Field || '=' || Number || '/' || visible, ',' order by Field) "
                                    "from position_table where id_user = 1")).toString(),
              QStringLiteral("Edit1=2/1,Edit2=2/1,Edit3=1/1"));
    // The same choice has to reach three further tables for user 1, each holding Edit3 and nothing
    // else.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(FieldNameEng, ',') from FieldNameUniqueContacts where id_user = 1")).toString(),
              QStringLiteral("Edit3"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(field_name_eng, ',') from Field_AppearName where id_user = 1")).toString(),
              QStringLiteral("Edit3"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(EngFieldName, ',') from tFieldsForTask where id_user = 1")).toString(),
              QStringLiteral("Edit3"));
    // The globals change together with the tables, the field's displayed name included.
    EXPECT_EQ(titleField, QStringLiteral("Edit3"));
    EXPECT_EQ(titleFieldName, QStringLiteral("Телефон"));
}

// The short choice changes the relation tree's texts only.
TEST_F(RelationTest, FieldChoiceOfTheRelationTree)
{
    storeNode(linkOf(root()), contacts[0]);
    panel->createNewLinksTree();
    EXPECT_EQ(childTexts(root()), QStringList{QStringLiteral("Альфа")});
    // Set to a known value, so that the last check can tell that this dialog leaves the global
    // title field alone.
    titleField = QStringLiteral("Edit1");

    auto* w = new FieldPickerDialog(main.get());
    w->prepareOnShow();
    const int edit3 = rowOfField(w->rows, QStringLiteral("Edit3"));
    ASSERT_GE(edit3, 0);
    // Here the choice is the grid's current row, not a tick as in the title field window.
    w->listGrid->setCurrentSourceRow(edit3);
    w->bbSaveClick();
    // The node's text is the contact's Edit3 from the fixture. The test does not rebuild the tree,
    // so saving must have refreshed it.
    EXPECT_EQ(childTexts(root()), QStringList{QStringLiteral("т-Альфа")});
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(FieldNameEng, ',') from FieldNameUniqueContacts where id_user = 1")).toString(),
              QStringLiteral("Edit3"));
    EXPECT_EQ(titleField, QStringLiteral("Edit1"));
}

// An administrator stores the grid's contact as another user's template,
// replacing that user's template whole; the user's new contact gets it.
TEST_F(RelationTest, ContactAsAnotherUsersTemplate)
{
    const int other = scalar(QStringLiteral("insert into tUser (name, password) values ('Ольга', '') returning id_user")).toInt();
    // The contact used below does not set Edit9. If the new template were merged into the old one,
    // this row would survive.
    run(QStringLiteral("insert into ContactInfoForInsert (Field, Value, id_user) values ('Edit9', 'старое', %1)").arg(other));
    ASSERT_TRUE(main->locateContact(contacts[1]));

    auto* w = new UseAsTemplateDialog(main.get());
    w->prepareOnShow();
    // The window opens on user 1, so another user has to be picked before saving.
    EXPECT_EQ(w->lcUser->currentData().toInt(), 1);
    w->lcUser->setCurrentIndex(w->lcUser->findData(other));
    dialogs.clear();
    w->bbSaveClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Для пользователя \"Ольга\" контакт применён в качестве шаблона.")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ContactInfoForInsert where id_user = %1 and Field = 'Edit9'").arg(other)).toInt(), 0);
    // User 1, who does the saving, gets no template rows of their own.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ContactInfoForInsert where id_user = 1")).toInt(), 0);

    // An empty contact filled by the stored procedure shows that the saved template can be
    // applied, not merely that its rows exist.
    const int fresh = insertContact({});
    db::Query fill(conn, QStringLiteral("exec Insert_Contacts_SHB :@id_contacts, :@id_user"));
    fill.setParam(QStringLiteral("id_contacts"), fresh);
    fill.setParam(QStringLiteral("id_user"), other);
    fill.execSQL();
    EXPECT_EQ(scalar(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(fresh)).toString(), QStringLiteral("Бета"));
    EXPECT_EQ(scalar(QStringLiteral("select Edit3 from Contacts where id_contacts = %1").arg(fresh)).toString(), QStringLiteral("т-Бета"));
}

TEST_F(RelationTest, TemplateCommandNeedsAGridContact)
{
    // A new start for user 1 leaves the folder chosen by the fixture behind, so the command finds
    // no contact in the main grid.
    startAs(1);
    dialogs.clear();
    mmSHBLClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Вы должны выбрать контакт для шаблона в главной таблице.")});
}
