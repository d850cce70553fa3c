/*
 * Checks user-defined nomenclature fields from the dialog that defines them down to the database.
 * Saving adds a row to WarehouseField and a column to nGuide named by that row's number. The same
 * number names the tree column and the editor in the position dialog, so the order in which a test
 * adds fields decides the names it uses later. Answers and dialog handlers must be set before the
 * click that needs them. The last test skips the dialogs and calls the server function from two
 * connections.
 */
#include "tests/warehouse/WarehouseFixture.h"
#include "tests/support/Waits.h"

#include "warehouse/NomenclaturePositionDialog.h"
#include "warehouse/NomenclatureDialog.h"
#include "warehouse/PositionFieldsDialog.h"

#include <QLineEdit>
#include <QTreeView>
#include <atomic>
#include <thread>

namespace {

class ExtraFields : public WarehouseTest {
protected:
    PositionFieldsDialog* open()
    {
        auto* w = new PositionFieldsDialog(conn);
        // The fixture owns the window through a unique_ptr, so Qt must not delete it on close as
        // well.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        windows.emplace_back(w);
        w->prepareOnShow();
        return w;
    }
    void add(PositionFieldsDialog* w, const QString& caption, const QString& type)
    {
        w->addRow();
        w->setRowCaption(w->rowCount() - 1, caption);
        w->setRowType(w->rowCount() - 1, type);
    }
    // Gives one "id:caption:type:deleted" string per field in order of creation, such as
    // "1:Вес:3:0". Without coalesce, a null FlagDelete would turn the whole concatenated string
    // into null.
    QStringList fields()
    {
        db::Query q(conn, "select id || ':' || FieldCaption || ':' || FieldType || ':' || coalesce(FlagDelete, 0) as f "
                          "from WarehouseField order by id");
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.fieldByName("f").toString();
        return out;
    }
    std::vector<std::unique_ptr<PositionFieldsDialog>> windows;
};

} // namespace

// Two rows of one caption and type create one field; a caption and type
// once deleted are not created again; a type change makes the next column
// and keeps the old data.
TEST_F(ExtraFields, SavingCreatesColumnsOnce)
{
    auto* w = open();
    // The stored type is the place in this list counted from 1, so "дробное число" is saved as 3
    // and "строка" as 1.
    EXPECT_EQ(w->typeNames, QStringList({"строка", "целое число", "дробное число", "дата"}));
    add(w, "Вес", "дробное число");
    // Differs from the row above only in case. It must use up no number, which is why "Цвет" gets
    // 2 and not 3.
    add(w, "вес", "дробное число");
    add(w, "Цвет", "строка");
    EXPECT_TRUE(w->bbOkClick());
    EXPECT_EQ(fields(), QStringList({"1:Вес:3:0", "2:Цвет:1:0"}));
    run("update nGuide set \"2\" = 'синий'");
    const qint64 item = node("Стол");
    // The column name needs its double quotes: a bare 2 would be read as a number, not as a
    // column.
    run(QStringLiteral("update nGuide set \"2\" = 'красный' where id = %1").arg(item));

    w = open();
    // A new type retires field 2 and creates field 3 under the same caption. Column "2" stays in
    // nGuide with its values.
    w->setRowType(w->rowOf("Цвет"), "целое число");
    EXPECT_FALSE(w->setRowType(w->rowOf("Комментарий"), "дата"));
    EXPECT_TRUE(w->bbOkClick());
    EXPECT_EQ(fields(), QStringList({"1:Вес:3:0", "2:Цвет:1:1", "3:Цвет:2:0"}));
    EXPECT_EQ(scalar(QStringLiteral("select \"2\" from nGuide where id = %1").arg(item)).toString(), "красный");

    w = open();
    // One answer is enough for two deletions: only the first asks, while the built-in comment
    // column is refused with a plain message.
    dialogs.queueResult(Answer::Ok);
    w->deleteRow(w->rowOf("Вес"));
    w->deleteRow(w->rowOf("Комментарий"));
    EXPECT_EQ(dialogs.texts(), QStringList({"Вы уверены, что желаете удалить столбец?", "Этот столбец удалять нельзя."}));
    EXPECT_TRUE(w->bbOkClick());
    w = open();
    add(w, "Вес", "дробное число");
    EXPECT_TRUE(w->bbOkClick());
    EXPECT_EQ(fields(), QStringList({"1:Вес:3:1", "2:Цвет:1:1", "3:Цвет:2:0"}));
    // One past the highest number used (3), so adding "Вес" again took no number.
    EXPECT_EQ(scalar("select MaxNumber from WarehouseFieldMaxNumber where id = 1").toInt(), 4);

    w = open();
    add(w, "", "строка");
    EXPECT_FALSE(w->bbOkClick());
    EXPECT_EQ(dialogs.messages().last(), "Не все столбцы имеют имя, проверьте еще раз вносимые данные.");
}

// A renamed comment caption shows in the nomenclature window; a hidden
// extra field gets no editor; "2,5" is stored as 2.5; an emptied number
// stores no value.
TEST_F(ExtraFields, PositionDialogFollowsTheTree)
{
    auto* w = open();
    add(w, "Вес", "дробное число");
    add(w, "Штук", "целое число");
    add(w, "Годен до", "дата");
    w->setRowCaption(w->rowOf("Комментарий"), "Примечание");
    ASSERT_TRUE(w->bbOkClick());

    const qint64 item = node("Стол");
    run(QStringLiteral("update nGuide set \"2\" = 7 where id = %1").arg(item));
    NomenclatureDialog tree(conn);
    tree.prepareOnShow();
    EXPECT_EQ(tree.tree()->model()->headerData(NomenclatureDialog::colComment, Qt::Horizontal).toString(), "Примечание");
    // "Годен до" was added third, hence the 3 in the name. Hiding its column is what keeps Edit_3
    // out of the editors listed below.
    tree.tree()->setColumnHidden(tree.columnOf("treeNomenclator3"), true);
    tree.tree()->setCurrentIndex(tree.nodeOf(item));
    QStringList editors;
    // Stands in for running the dialog modally. It is called inside tbEditTreeClick, while the
    // locals it captures by reference are still alive.
    NomenclatureDialog::runDialog = [&](QDialog* d) {
        auto* f = qobject_cast<NomenclaturePositionDialog*>(d);
        // Direct children only, so widgets nested inside an editor are not counted.
        for (QWidget* e : f->pnlTop->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!e->objectName().startsWith("Label_"))
                editors << e->objectName();
        EXPECT_EQ(f->findChild<QLineEdit*>("Edit_2")->text(), "7");
        f->findChild<QLineEdit*>("Edit_1")->setText("2,5");
        f->findChild<QLineEdit*>("Edit_2")->setText("");
        return int(QDialog::Accepted);
    };
    tree.tbEditTreeClick();
    EXPECT_EQ(editors, QStringList({"edName", "edComment", "edSerNumber", "Edit_1", "Edit_2"}));
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select \"1\" from nGuide where id = %1").arg(item)).toDouble(), 2.5);
    EXPECT_TRUE(scalar(QStringLiteral("select \"2\" from nGuide where id = %1").arg(item)).isNull());
}

// A position whose extra field the server refuses (a colleague deleted the
// field meanwhile) is stored not at all: the refusal names the position and
// the field, and the dialog opens again with what was typed.
TEST_F(ExtraFields, ARefusedFieldStoresNothingAndTheDialogKeepsWhatWasTyped)
{
    auto* w = open();
    add(w, "Штук", "целое число");
    ASSERT_TRUE(w->bbOkClick());
    const qint64 item = node("Стол");
    NomenclatureDialog tree(conn);
    tree.prepareOnShow();
    tree.tree()->setCurrentIndex(tree.nodeOf(item));
    int shown = 0;
    NomenclatureDialog::runDialog = [&](QDialog* d) {
        auto* f = qobject_cast<NomenclaturePositionDialog*>(d);
        // The first showing types the values and accepts; the second, after the refusal, checks
        // that they are still there and cancels, which ends the editing.
        if (++shown == 1) {
            f->edName->setText("Стол новый");
            f->findChild<QLineEdit*>("Edit_1")->setText("4");
            // Dropped while the dialog is open, so Edit_1 already exists. The WarehouseField row
            // remains, and the message can still name the field by its caption.
            run(QStringLiteral("alter table nGuide drop column \"1\""));
            return int(QDialog::Accepted);
        }
        EXPECT_EQ(f->edName->text(), "Стол новый");
        EXPECT_EQ(f->findChild<QLineEdit*>("Edit_1")->text(), "4");
        return int(QDialog::Rejected);
    };
    tree.tbEditTreeClick();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(dialogs.messages(), QStringList{"Позиция «Стол новый» не сохранена. Поле «Штук»: Сервер базы данных не "
                                              "выполнил действие: в базе нет поля, к которому обращается запрос («1»)."});
    // The name itself was valid, so the old one here proves that the position is not saved in
    // part.
    EXPECT_EQ(scalar(QStringLiteral("select NamePos from nGuide where id = %1").arg(item)).toString(), "Стол");
}

// Two users adding fields at once get two numbers.
TEST_F(ExtraFields, ConcurrentAddsGetTwoNumbers)
{
    // The watcher is separate because conn holds a transaction open and other is blocked in its
    // query on the thread.
    db::Connection other, watcher;
    other.open(params);
    watcher.open(params);
    // The uncommitted transaction keeps the second call waiting; with an immediate commit the two
    // calls would not overlap.
    conn.beginTrans();
    const int first = scalar("select WarehouseFieldAdd('Первое', 1)").toInt();
    std::atomic<int> second{0};
    std::thread t([&] {
        db::Query q(other, "select WarehouseFieldAdd('Второе', 2) as n");
        q.open();
        second = q.fieldByName("n").toInt();
    });
    // The second waits for the first, as the server reports it.
    EXPECT_TRUE(testwait::waitsForLock(watcher, other.serverPid(), conn.serverPid(), [&] { return second.load() != 0; }));
    EXPECT_EQ(second.load(), 0);
    // Must come before join: the thread finishes only once this transaction ends, so the reverse
    // order would hang.
    conn.commitTrans();
    t.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second.load(), 2);
    // The catalog stores the unquoted table name in lower case, hence 'nguide'.
    EXPECT_EQ(scalar("select count(*) from information_schema.columns where table_name = 'nguide' "
                     "and column_name in ('1', '2')").toInt(), 2);
    other.close();
}
