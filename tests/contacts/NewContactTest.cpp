/*
 * Checks where a new contact may be created and what is written when it is. Each test prepares
 * folders and rights in the database, reloads the tree, makes a folder current and starts the
 * creation as the menu or the grid would. Refusals are judged by the last message and an unchanged
 * Contacts table, success by the linked rows, the grid and the opened card.
 */
#include "tests/contacts/WorkspaceFixture.h"

#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"

using NewContact = WorkspaceTest;

TEST_F(NewContact, OnlyLeafFoldersTakeNewContacts)
{
    const int parent = addFolder(QStringLiteral("Группа"));
    addFolder(QStringLiteral("Подгруппа"), parent);
    main->refreshTree();

    choose(parent);
    // A folder with subfolders is refused with a message and a normal return, while the top level
    // and a closed folder also throw EAbort.
    main->createContactInFolder();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Контакт создается только для оконечных веток."));
    choose(1);
    EXPECT_THROW(main->createContactInFolder(), EAbort);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("К верхнему уровню привязывать контакт нельзя."));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts")).toInt(), 0);

    // A folder closed to the user (administrators see every folder open).
    const int closed = addFolder(QStringLiteral("Закрыта"));
    const int user = addUser(QStringLiteral("оператор"), {2});
    // The operator's role may see the top level, but Den is 0 for the closed folder. The rights
    // are in place before startAs, which loads the tree for that user.
    setRight(1, 2, 1, 0);
    setRight(closed, 2, 0, 0);
    startAs(user);
    // choose throws for a folder without a node, so this also shows that a closed folder still
    // appears in the tree.
    choose(closed);
    EXPECT_THROW(main->miNewContClick(), EAbort);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Данная ветка для Вас закрыта."));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts")).toInt(), 0);
}

// A new contact: linked to the folder, the creator responsible for it, the
// user's template values filled in, the grid on it and its card open.
TEST_F(NewContact, CreatedInTheFolderWithResponsibleUserAndTemplate)
{
    const int folder = addFolder(QStringLiteral("Новые"));
    // The doubled quotes are SQL escapes for single ones, so the template value itself contains
    // quotes. A NULL date in the template is expected to become today's date.
    run(QStringLiteral("insert into ContactInfoForInsert (Field, Value, id_user) values "
                       "('Edit1', 'Шаблон ''имя''', 1), ('DateEdit1', NULL, 1)"));
    run(QStringLiteral("delete from SCH; insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
                       "values (1, 0, 0, 0, 0)"));
    // Gives a known id to count from, and a second row in the grid, which must still end up on the
    // new contact.
    const int existing = addContact(folder);
    main->refreshTree();
    choose(folder);
    main->miNewContClick();
    const int id = scalar(QStringLiteral("select max(id_contacts) from Contacts")).toInt();
    EXPECT_EQ(id, existing + 1);
    EXPECT_TRUE(dialogs.texts().filter(QStringLiteral("Состояния и Задачи")).isEmpty());   // one SCH row, switched off
    EXPECT_EQ(scalar(QStringLiteral("select id_tree from linksTreeContacts where id_contacts = %1").arg(id)).toInt(), folder);
    // Reads as responsible user, creator and Flag_Delete. The flag is 1 here because no workflow
    // question was asked; after an OK at the end of the test it is 0.
    EXPECT_EQ(scalar(QStringLiteral("select id_user::text || '/' || id_user_create || '/' || Flag_Delete "
                                    "from Contact_Responsible where id_contacts = %1").arg(id)).toString(),
              QStringLiteral("1/1/1"));
    EXPECT_EQ(scalar(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(id)).toString(),
              QStringLiteral("Шаблон 'имя'"));
    EXPECT_EQ(scalar(QStringLiteral("select DateEdit1::date = current_date from Contacts where id_contacts = %1").arg(id)).toBool(),
              true);
    EXPECT_EQ(scalar(QStringLiteral("select NewValue from Shadowing_Contacts where id_contacts = %1").arg(id)).toString(),
              QStringLiteral("CREATE CONTACT"));
    EXPECT_EQ(main->gridContactId(), id);
    EXPECT_EQ(main->gridRowCount(), 2);
    ASSERT_NE(ContactCardWindow::instance(), nullptr);
    EXPECT_EQ(openContactId, id);

    // With the workflow switched on the question comes, and OK takes part in it.
    run(QStringLiteral("update SCH set CheckedSch = 1"));
    // The answer has to be waiting before the click, because the question comes up inside that
    // call.
    dialogs.queueResult(Answer::Ok);
    main->miNewContClick();
    EXPECT_EQ(scalar(QStringLiteral("select Flag_Delete from Contact_Responsible order by id desc limit 1")).toInt(), 0);
}

TEST_F(NewContact, WithoutContactFieldsNothingIsCreated)
{
    // Only the number column is left, and it does not count as a contact field. The name is
    // compared in lower case, so its stored spelling does not matter.
    run(QStringLiteral("delete from Field_Name where lower(Field) <> 'id_contacts'"));
    const int folder = addFolder(QStringLiteral("Пустая база"));
    main->refreshTree();
    choose(folder);
    main->createContactInFolder();
    EXPECT_TRUE(dialogs.messages().last().startsWith(QStringLiteral("У контакта нет полей. Создайте хотя бы одно поле.")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts")).toInt(), 0);
}
