/*
 * Runs the value replacement dialog as a user would: prepare the window, choose a field, fill in
 * the old and new values, save. The outcome is checked in the recorded dialogs and in the Contacts
 * table itself, so a message that does not match the data is caught. The tests differ in what
 * limits a replacement: the user's role, the rights on a field, the kind of field and a saved
 * filter. prepareOnShow() is called by hand because the windows are never shown by the tests, and
 * it comes before any field is chosen.
 */
#include "tests/imports/ImportsFixture.h"

#include "contacts/ReplaceValuesDialog.h"
#include "platform/db/Query.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

using Replace = ImportsTest;

namespace {
// Chooses by the caption shown, not by the column name. An unknown caption gives -1 from findText
// and so clears the choice without failing here.
void chooseField(ReplaceValuesDialog* w, const QString& field)
{
    w->dbComboReplace->setCurrentIndex(w->dbComboReplace->findText(field));
}
} // namespace

// A mask ("*") is refused outside the administrators' role and asked twice
// inside it; the replacement journals and reports its count.
TEST_F(Replace, MaskIsForAdministratorsOnly)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Иванов")}});
    addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Иванова")}});
    addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Петров")}});

    const int user = addUser(QStringLiteral("оператор"), {2});
    // The operator needs both rows for the field to be offered: the field placed on their own card
    // design, and a right for role 2 with OnlyRead 0.
    run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton) "
                       "values ('Edit', 'Edit', 11, 'Edit1', %1, 0)").arg(user));
    run(QStringLiteral("insert into tColumnRole (id_role, id_column, OnlyRead) "
                       "select 2, id, 0 from Field_Name where Field = 'Edit1'"));
    startAs(user);
    // A guarded pointer, because the window may delete itself on closing; it then reads as null
    // instead of dangling.
    QPointer<ReplaceValuesDialog> w = new ReplaceValuesDialog(main.get());
    w->prepareOnShow();
    chooseField(w, QStringLiteral("Имя"));
    w->edReplace->setEditText(QStringLiteral("Иван*"));
    w->edReplaceNew->setEditText(QStringLiteral("Сидоров"));
    w->bbSaveClick();
    EXPECT_EQ(dialogs.messages().last(),
              QStringLiteral("Замена по маске разрешена только админимтраторам системы. Уберите символ \"*\". "));
    // The refusal must come before any write, so no contact has the new value yet.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where Edit1 = 'Сидоров'")), 0);
    ASSERT_TRUE(w);
    w->close();

    startAs(1);
    w = new ReplaceValuesDialog(main.get());
    w->prepareOnShow();
    chooseField(w, QStringLiteral("Имя"));
    w->edReplace->setEditText(QStringLiteral("Иван*"));
    w->edReplaceNew->setEditText(QStringLiteral("Сидоров"));
    // Drops the earlier messages, so the count of two requests below covers this click alone.
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);       // "Вы уверены..."
    // Answers are taken in the order queued: the first question is accepted and the second
    // declined, which must leave the contacts unchanged.
    dialogs.queueResult(Answer::Cancel);   // the mask question
    w->bbSaveClick();
    ASSERT_EQ(dialogs.requests().size(), 2);
    EXPECT_EQ(dialogs.requests().at(0).caption, QStringLiteral("Замена"));
    EXPECT_EQ(dialogs.requests().at(0).text,
              QStringLiteral("Вы уверены, что хотите заменить все значения: 'Иван*'\nна значения: 'Сидоров'?"));
    EXPECT_EQ(dialogs.requests().at(1).caption, QStringLiteral("Вопрос"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where Edit1 = 'Сидоров'")), 0);

    w->bbSaveClick();   // both questions answered "Да"
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Произведена замена значений.\nКоличество записей: 2"));
    // The window has closed after the successful replacement, whether it is already deleted or
    // only hidden.
    EXPECT_TRUE(w.isNull() || !w->isVisible());
    // "Иван*" takes in "Иванов" and "Иванова" but not "Петров", hence 2 of the 3 contacts.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where Edit1 = 'Сидоров'")), 2);
    // The journal gets one row for each changed contact.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Shadowing_Contacts where NewValue = 'Сидоров'")), 2);
}

// The offered fields: no contact number, no field the user may only read.
// A guide field offers its values; nothing chosen in the first box stands
// for the empty value (-1), so the empty cells get the chosen value.
TEST_F(Replace, GuideFieldsAndOfferedFields)
{
    const int user = addUser(QStringLiteral("оператор"), {2});
    // Both fields are on the user's card, so the rights alone decide which of them is offered.
    run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton) values "
                       "('Edit', 'Edit', 11, 'Edit1', %1, 0), ('Edit', 'Edit', 13, 'Edit3', %1, 0)").arg(user));
    // Edit3 may only be read and Edit1 may be changed.
    run(QStringLiteral("insert into tColumnRole (id_role, id_column, OnlyRead) "
                       "select 2, id, 1 from Field_Name where Field = 'Edit3' "
                       "union all select 2, id, 0 from Field_Name where Field = 'Edit1'"));
    startAs(user);
    {
        ReplaceValuesDialog w(main.get());
        w.prepareOnShow();
        QStringList offered;
        for (int i = 0; i < w.dbComboReplace->count(); ++i)
            offered << w.dbComboReplace->itemText(i);
        EXPECT_TRUE(offered.contains(QStringLiteral("Имя")));
        EXPECT_FALSE(offered.contains(QStringLiteral("Телефон")));
        EXPECT_FALSE(offered.contains(QStringLiteral("№")));
        EXPECT_FALSE(offered.contains(QStringLiteral("№ контакта")));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
    }

    startAs(1);
    const int folder = addFolder(QStringLiteral("Города"));
    // The guide's values live in their own rows, and a contact's Edit2 holds the id of one, such
    // as 901, not its text.
    run(QStringLiteral("insert into MultiGuide (id, FieldName, Value) values (901, 'Edit2', 'Москва'), (902, 'Edit2', 'Тула')"));
    const int empty = addContact(folder, {{QStringLiteral("Edit2"), QString()}});
    const int moscow = addContact(folder, {{QStringLiteral("Edit2"), QStringLiteral("901")}});
    ReplaceValuesDialog w(main.get());
    // The window is a local object, so Qt must not delete it when saving closes it.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.prepareOnShow();
    chooseField(&w, QStringLiteral("Город"));
    // Exactly the two guide values are listed, with no extra row for the empty value.
    ASSERT_EQ(w.edReplace->count(), 2);
    EXPECT_FALSE(w.edReplace->isEditable());
    EXPECT_EQ(w.edReplace->currentIndex(), -1);
    // Positions map to guide ids: 1 gives 902, while both no choice (-1) and a position past the
    // end (7) give -1.
    EXPECT_EQ(w.saveMultiGuide.idAt(-1), -1);
    EXPECT_EQ(w.saveMultiGuide.idAt(1), 902);
    EXPECT_EQ(w.saveMultiGuide.idAt(7), -1);
    w.edReplaceNew->setCurrentIndex(1);   // Тула
    w.bbSaveClick();
    // Only the contact with the empty cell counts; the one holding 901 does not match the empty
    // value and keeps its id.
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Произведена замена значений.\nКоличество записей: 1"));
    EXPECT_EQ(scalar(QStringLiteral("select Edit2 from Contacts where id_contacts = %1").arg(empty)).toString(),
              QStringLiteral("902"));
    EXPECT_EQ(scalar(QStringLiteral("select Edit2 from Contacts where id_contacts = %1").arg(moscow)).toString(),
              QStringLiteral("901"));
    // A plain field is an edit box again.
    chooseField(&w, QStringLiteral("Имя"));
    // The same window switches the box back, so the list mode of a guide field must not stick to
    // the next field chosen.
    EXPECT_TRUE(w.edReplace->isEditable());
}

// With the filter box: no saved filter is refused; a filter limits the
// replacement to its stored result.
TEST_F(Replace, FilterLimitsTheContacts)
{
    // Both contacts hold the same "x", so nothing but the filter can tell them apart.
    const int folder = addFolder(QStringLiteral("Все"));
    const int a = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("x")}});
    const int b = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("x")}});
    {
        ReplaceValuesDialog w(main.get());
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.prepareOnShow();
        chooseField(&w, QStringLiteral("Имя"));
        w.cbFilter->setChecked(true);
        w.edReplace->setEditText(QStringLiteral("x"));
        w.edReplaceNew->setEditText(QStringLiteral("y"));
        w.bbSaveClick();
        // The block ends here with both contacts still at "x", which the second half relies on.
        EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Нет фильтров для выбора. Создайте фильтр."));
    }
    const int filter = scalar(QStringLiteral("insert into Filters_Name (name, id_user) values ('Мой', 1) "
                                             "returning id_filtersname")).toInt();
    // The filter's stored result is written by hand and holds contact b only; the filter has no
    // conditions of its own here.
    run(QStringLiteral("insert into FILTERS_RESULT (id_filters, id_contacts) values (%1, %2)").arg(filter).arg(b));
    ReplaceValuesDialog w(main.get());
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.prepareOnShow();
    chooseField(&w, QStringLiteral("Имя"));
    w.cbFilter->setChecked(true);
    // Visibility is asked relative to the dialog, since the dialog itself is not on screen.
    EXPECT_TRUE(w.comboFilter->isVisibleTo(&w));
    w.edReplace->setEditText(QStringLiteral("x"));
    w.edReplaceNew->setEditText(QStringLiteral("y"));
    // No filter is picked in the box by the test; the single saved one is applied.
    w.bbSaveClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Произведена замена значений.\nКоличество записей: 1"));
    // Contact a matches the old value too but is outside the stored result, so it keeps "x".
    EXPECT_EQ(scalar(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(a)).toString(), QStringLiteral("x"));
    EXPECT_EQ(scalar(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(b)).toString(), QStringLiteral("y"));
}
