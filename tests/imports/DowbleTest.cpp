/*
 * Drives the duplicate search window against the test database: contacts are inserted, fields
 * ticked, the search started with bbSaveClick, and the outcome read from the result model, the
 * last dialog message or SQL counts. Ticks persist from one search to the next, so a test unticks
 * whatever the next search must not compare. The window tests call prepareOnShow before they look
 * up an item. The statement builder is also tested directly, without a window.
 */
#include "tests/imports/ImportsFixture.h"

#include "contacts/DuplicateSearchWindow.h"
#include "platform/widgets/GridView.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTreeView>

using Dowble = ImportsTest;

namespace {
// Sets a definite state instead of toggling. A missing caption ends only this helper, since
// ASSERT_NE returns from the function it stands in; the calling test is marked failed but runs on.
void tick(DuplicateSearchWindow* w, const QString& caption, bool on = true)
{
    QListWidgetItem* it = w->item(caption);
    ASSERT_NE(it, nullptr) << caption.toStdString();
    it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Ids come in the model's row order, so comparing the list checks the order as well as the
// membership.
QList<qint64> resultIds(DuplicateSearchWindow* w)
{
    QList<qint64> ids;
    for (int r = 0; r < w->resModel->rowCount(); ++r)
        ids << w->resModel->value(r, QStringLiteral("id_contacts")).toLongLong();
    return ids;
}
} // namespace

// Contacts sharing every ticked value are found (texts without regard to
// case and trailing blanks); an empty value never counts as shared; guide
// columns show their text; only linked-table items ticked is refused.
TEST_F(Dowble, FindsContactsSharingTheTickedValues)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    // Edit2 holds a guide entry's id as text, here 901; the results must show its value "Москва"
    // instead.
    run(QStringLiteral("insert into MultiGuide (id, FieldName, Value) values (901, 'Edit2', 'Москва')"));
    const int a = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Иванов")}, {QStringLiteral("Edit2"), QStringLiteral("901")}});
    const int b = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("иванов ")}, {QStringLiteral("Edit2"), QStringLiteral("901")}});
    // Shares only the city with the two before it, and Edit2 is never ticked, so this contact must
    // stay out of the results.
    addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Петров")}, {QStringLiteral("Edit2"), QStringLiteral("901")}});
    // Equal in "Имя" but both empty in "Телефон".
    addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Сидоров")}, {QStringLiteral("Edit3"), QString()}});
    addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Сидоров")}, {QStringLiteral("Edit3"), QString()}});
    run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, LinkGridLevel) "
                       "values ('LinkGrid', 'LinkGrid', 1, 'Комментарий', 1, 0)"));
    // Edit1 starts ticked through "check" = 1. Edit2 starts unticked, yet its column is expected
    // among the results.
    run(QStringLiteral("insert into FIELDS_CHECK (id_field, \"check\", CheckAsVisible) "
                       "select id, 1, 1 from Field_Name where Field = 'Edit1' "
                       "union all select id, 0, 1 from Field_Name where Field = 'Edit2'"));

    QPointer<DuplicateSearchWindow> w = new DuplicateSearchWindow(main.get());
    w->prepareOnShow();
    ASSERT_NE(w->item(QStringLiteral("-1->Комментарий")), nullptr);
    EXPECT_EQ(w->item(QStringLiteral("Имя"))->checkState(), Qt::Checked);   // the duplicate-control mark
    EXPECT_EQ(w->pnlRes->text(), QStringLiteral("Отмеченные поля: Имя; "));
    EXPECT_EQ(w->item(QStringLiteral("Имя"))->background().color(), QColor(251, 214, 151));

    // Only linked-table items ticked.
    tick(w, QStringLiteral("Имя"), false);
    tick(w, QStringLiteral("-1->Комментарий"));
    w->bbSaveClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Не отмечено ни одного поля для сравнения."));
    tick(w, QStringLiteral("-1->Комментарий"), false);

    // Both values must be shared: two pairs agree in the name, but no contact has a phone, so
    // nothing is found.
    tick(w, QStringLiteral("Имя"));
    tick(w, QStringLiteral("Телефон"));
    w->bbSaveClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Совпадений не найдено."));

    tick(w, QStringLiteral("Телефон"), false);
    w->bbSaveClick();
    // Relies on consecutive ids: b is a + 1, the unmatched contact a + 2, and the second pair a +
    // 3 and a + 4.
    EXPECT_EQ(resultIds(w), (QList<qint64>{a, b, a + 3, a + 4}));
    // The guide column shows its text under the field's name.
    const int city = w->resModel->columnIndex(QStringLiteral("#edit2"));
    ASSERT_GE(city, 0);
    EXPECT_EQ(w->resModel->headerData(city, Qt::Horizontal).toString(), QStringLiteral("Город"));
    EXPECT_EQ(w->resModel->value(0, city).toString(), QStringLiteral("Москва"));
    w->close();
}

// Names that are no contact field never reach the statement.
TEST_F(Dowble, StatementTakesOnlyContactFields)
{
    EXPECT_TRUE(buildDuplicateStatement(conn, {QStringLiteral("Edit1; drop table tUser")}, {}, {}, {}).isEmpty());
    // A well-formed identifier is refused as well, so harmless characters alone do not admit a
    // name.
    EXPECT_TRUE(buildDuplicateStatement(conn, {QStringLiteral("id_key")}, {}, {}, {}).isEmpty());
    // An unknown name in the second list is merely dropped, whereas an unknown compared field
    // leaves the statement empty.
    const QString sql = buildDuplicateStatement(conn, {QStringLiteral("Edit1")}, {QStringLiteral("nonsense")}, {}, {});
    EXPECT_TRUE(sql.contains(QStringLiteral("\"edit1\"")) || sql.contains(QStringLiteral("edit1")));
    EXPECT_FALSE(sql.contains(QStringLiteral("nonsense")));
}

// Deleting a found duplicate removes it completely and journals it; its
// earlier history stays. The search runs again afterwards.
TEST_F(Dowble, DeletesCompletelyWithJournal)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    const int a = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Двойник")}});
    const int b = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Двойник")}});
    // Earlier history of b, which must outlive the contact.
    run(QStringLiteral("insert into Shadowing_Contacts (Field, \"user\", NewValue, id_contacts, date) "
                       "values ('Edit1', 1, 'Двойник', %1, getdate())").arg(b));
    run(QStringLiteral("insert into Contact_Responsible (id_contacts, id_user) values (%1, 1)").arg(b));
    QPointer<DuplicateSearchWindow> w = new DuplicateSearchWindow(main.get());
    w->prepareOnShow();
    tick(w, QStringLiteral("Имя"));
    w->bbSaveClick();
    // Also establishes that b is in row 1, the row selected for deletion below.
    ASSERT_EQ(resultIds(w), (QList<qint64>{a, b}));

    w->delCardClick();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Вы не выделили записей для удаления."));

    w->gridRes->view()->selectionModel()->select(w->gridRes->gridModel()->indexForSourceRow(1),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The queued Cancel serves the first attempt only. The selection survives it, so the second
    // call deletes without selecting again.
    dialogs.queueResult(Answer::Cancel);
    w->delCardClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 2);
    w->delCardClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where id_contacts = %1").arg(b)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts where id_contacts = %1").arg(b)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contact_Responsible where id_contacts = %1").arg(b)), 0);
    // Two rows: the earlier Edit1 change and the deletion entry.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Shadowing_Contacts where id_contacts = %1").arg(b)), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Shadowing_Contacts where id_contacts = %1 "
                                   "and NewValue = 'DELETE CONTACT'").arg(b)), 1);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Совпадений не найдено."));   // searched again
    w->close();
}
