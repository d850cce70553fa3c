// "Редактирование справочников": creating, renaming and deleting guides and
// editing their values, on a main window with its own company database.
#include "guides/GuideEditorWindow.h"
#include "tests/support/Waits.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QThread>
#include <QTreeWidgetItem>
#include <chrono>
#include <atomic>
#include <thread>

namespace {

// Seeds one guide with two values in the test database and opens the editor window on it. The
// helpers read either the widgets or the database, so a test can check that what the window shows
// and what is stored agree.
class EditGuide : public WorkspaceTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the insert needs its database. setval leaves the
        // sequence at 800, so the next generated id is 801, clear of the seeded 701 and 702; later
        // tests rely on that when they take max(id) as the newest value.
        WorkspaceTest::SetUp();
        // Edit2 ("Город") is the one guide: two values, one below the other.
        run(QStringLiteral("insert into MultiGuide (id, FieldName, Value, id_parent, PageSpravName, FlagDelete) values "
                           "(701, 'Edit2', 'Москва', 0, 'Город', 0), (702, 'Edit2', 'Центр', 701, 'Город', 0);"
                           "select setval(pg_get_serial_sequence('multiguide', 'id'), 800)"));
        window = new GuideEditorWindow;
        window->prepareOnShow();
    }
    void TearDown() override
    {
        // Reverses SetUp: the window is destroyed while what the base fixture set up still exists.
        delete window;
        WorkspaceTest::TearDown();
    }

    int contactColumns()
    {
        // attnum > 0 leaves out PostgreSQL's system columns, and attisdropped leaves out dropped
        // columns, whose catalogue rows remain after the drop.
        return scalar(QStringLiteral("select count(*) from pg_attribute where attrelid = 'contacts'::regclass "
                                     "and attnum > 0 and not attisdropped"))
            .toInt();
    }
    // Pads Contacts up to `count` columns.
    void padColumns(int count)
    {
        // The start is counted once, before the first column is added. From 150 columns,
        // padColumns(199) adds pad150 to pad198, which is 49 columns; a table already at the
        // target is left alone.
        for (int i = contactColumns(); i < count; ++i)
            run(QStringLiteral("alter table Contacts add column pad%1 integer").arg(i));
    }
    // Reads the model behind the grid, not the database, so a comparison also proves that the
    // window refreshed its list. Each entry is the id, a space and the name, as in "1 Город".
    QStringList guides() const
    {
        QStringList out;
        for (const auto& r : list()->rows())
            out << QStringLiteral("%1 %2").arg(r.id).arg(r.sName);
        return out;
    }
    EditGuideListModel* list() const
    {
        return qobject_cast<EditGuideListModel*>(
            window->findChild<GridView*>(QStringLiteral("GridGuideList"))->sourceModel());
    }
    TreeList* tree() const { return window->findChild<TreeList*>(QStringLiteral("GridGuide")); }
    // An empty string stands for no current guide.
    QString focusedGuide() const { return window->currentGuide() ? window->currentGuide()->sName : QString(); }

    // Owned by the fixture: created in SetUp, deleted in TearDown.
    GuideEditorWindow* window = nullptr;
};

}   // namespace

// A new guide is a varchar column of Contacts with a guide field row; it is
// allowed while the table has at most 199 columns, and a caption another
// field has is refused.
TEST_F(EditGuide, CreatesGuidesWithinTwoHundredColumnsAndUniqueCaptions)
{
    EXPECT_EQ(guides(), QStringList{"1 Город"});
    // 199 is the highest count at which creation is still allowed: the guide made next becomes
    // column 200, and the attempts after it meet the limit.
    padColumns(199);
    // The answer has to be queued before the click, because the handler asks for the caption and
    // finishes its work inside that call.
    dialogs.queueInput(QStringLiteral("Отрасль"));
    window->tbAddTopGuideClick();
    EXPECT_EQ(dialogs.messages(), QStringList());
    EXPECT_EQ(guides(), (QStringList{"1 Город", "2 Отрасль"}));
    EXPECT_EQ(focusedGuide(), QStringLiteral("Отрасль"));
    // The column name is chosen by the creating code, so it is looked up through the caption.
    const QString field =
        scalar(QStringLiteral("select Field from Field_Name where Field_Name = 'Отрасль' and Guide = 1")).toString();
    // Type and length are joined into one string, so varchar(250) reads "character varying250".
    // The name is lowered because PostgreSQL folds unquoted identifiers to lower case in its
    // catalogue.
    EXPECT_EQ(scalar(QStringLiteral("select data_type || character_maximum_length from information_schema.columns "
                                    "where table_schema = 'public' and table_name = 'contacts' and column_name = lower('%1')")
                         .arg(field))
                  .toString(),
              QStringLiteral("character varying250"));

    struct Case {
        const char* typed;
        const char* message;
    };
    // The table stands at 200 columns for all three cases, yet the duplicate and the empty caption
    // get their own messages, so those checks come before the limit check. "имя " also shows that
    // a trailing blank does not make a caption unique.
    const Case refused[] = {
        {"Регион",
         "Каждому справочнику соответствует столбец в базе. Количество создаваемых полей не может "
         "превышать 200. Сейчас их уже: 200"},
        {"имя ", "Поле с таким наименованием уже существует."},
        {"", "Вы забыли ввести наименование справочника."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed);
        // Drops the messages of the previous attempt, so the comparison below sees this case
        // alone.
        dialogs.clear();
        dialogs.queueInput(QString::fromUtf8(c.typed));
        window->tbAddTopGuideClick();
        EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(contactColumns(), 200);
        EXPECT_EQ(guides(), (QStringList{"1 Город", "2 Отрасль"}));
    }
}

// Another administrator adding the 200th column holds the lock every new
// column takes: the window waits for him and then counts his column too.
TEST_F(EditGuide, ConcurrentCreationNeverPassesTheLimit)
{
    padColumns(199);
    db::Connection other;
    other.open(params);
    other.beginTrans();
    // A transaction-level advisory lock has no unlock call; it is held until commitTrans in the
    // thread below. Until then the added column is also invisible to other sessions, which still
    // count 199.
    other.exec(QStringLiteral("select pg_advisory_xact_lock(hashtext('tarvix.element.numbers'))"));
    other.exec(QStringLiteral("alter table Contacts add column late integer"));
    // He commits once the window is seen waiting for him.
    const int creator = main->mainADOConnection.serverPid();
    // Both server process ids are read here, before the thread starts, so the thread does not have
    // to touch the window's connection.
    const int holder = other.serverPid();
    // Set once the click has returned and handed to the watcher's wait, which would otherwise look
    // for a block that can no longer come. It is atomic because one thread writes it while the
    // other reads it.
    std::atomic<bool> over{false};
    // The click blocks this thread, so the commit must come from another one. EXPECT_TRUE does not
    // leave the function on failure, so commitTrans still runs and releases the window. The
    // watcher has a connection of its own, apart from the two sessions it observes.
    std::thread commit([&] {
        db::Connection watcher;
        watcher.open(params);
        EXPECT_TRUE(testwait::waitsForLock(watcher, creator, holder, [&over] { return over.load(); }));
        other.commitTrans();
    });
    dialogs.queueInput(QStringLiteral("Отрасль"));
    window->tbAddTopGuideClick();
    over = true;
    // Joined before the checks, so the commit is done and the locals captured by reference outlive
    // the thread.
    commit.join();
    EXPECT_EQ(dialogs.messages(),
              QStringList{"Каждому справочнику соответствует столбец в базе. Количество создаваемых "
                          "полей не может превышать 200. Сейчас их уже: 200"});
    // The 199 padded columns plus the other administrator's one; the window added none.
    EXPECT_EQ(contactColumns(), 200);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field_Name = 'Отрасль'")).toInt(), 0);
}

// A new value is empty, on the chosen level, focused and open for typing;
// the text typed in place is written, a stored text changed after a
// confirmation.
TEST_F(EditGuide, NewValuesAreAddedEmptyAndTypedInPlace)
{
    ASSERT_EQ(tree()->topLevelItemCount(), 1);
    struct Case {
        const char* focus;
        bool below;
        int parent;
    };
    // "Beside" takes the parent of the focused value and "below" takes the value itself: beside
    // "Центр" gives 701, below "Москва" gives 701, beside "Москва" gives 0. With nothing focused
    // the value lands on the top level, parent 0.
    const Case cases[] = {{"Центр", false, 701}, {"Москва", true, 701}, {"Москва", false, 0}, {nullptr, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus ? c.focus : "-") + (c.below ? " below" : " beside"));
        tree()->setCurrentItem(c.focus ? tree()->findNode(1, QString::fromUtf8(c.focus)) : nullptr);
        // Remembered so that the query after the click can pick out the new row by id > before; in
        // the first case that is 702.
        const int before = scalar(QStringLiteral("select max(id) from MultiGuide")).toInt();
        if (c.below)
            window->tbPlusEnterClick();
        else
            window->tbPlusClick();
        // In SQL, joining with a null gives null, so the leading "|" proves that Value is stored
        // as an empty string and not as null.
        EXPECT_EQ(scalar(QStringLiteral("select Value || '|' || id_parent || '|' || PageSpravName || '|' || FieldName "
                                        "from MultiGuide where id > %1")
                             .arg(before))
                      .toString(),
                  QStringLiteral("|%1|Город|Edit2").arg(c.parent));
        QTreeWidgetItem* current = tree()->currentItem();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(GuideEditorWindow::valueKey(current),
                  scalar(QStringLiteral("select max(id) from MultiGuide")).toLongLong());
        // A top-level item has a null parent(), for which valueKey is expected to give 0, the same
        // number id_parent holds for the top level.
        EXPECT_EQ(GuideEditorWindow::valueKey(current->parent()), c.parent);
        EXPECT_NE(tree()->indexWidget(tree()->currentIndex()), nullptr);   // the in-place editor
        // Ends the edit opened by the click before the next case moves the current item.
        window->postValueEdit();
    }

    // Typing in place: cancelled puts the stored text back, confirmed writes it.
    QTreeWidgetItem* node = tree()->findNode(1, QStringLiteral("Центр"));
    dialogs.clear();
    // One Cancel is queued for two edits. The second finds the queue empty and is still written,
    // so an unqueued question counts as confirmed; later tests lean on this too.
    dialogs.queueResult(Answer::Cancel);
    // Setting the text on the item is enough to start the question and the write, just as typing
    // would.
    node->setText(1, QStringLiteral("Тверская"));
    EXPECT_EQ(node->text(1), QStringLiteral("Центр"));
    node->setText(1, QStringLiteral("Тверская"));
    EXPECT_EQ(scalar(QStringLiteral("select Value from MultiGuide where id = 702")).toString(),
              QStringLiteral("Тверская"));
    EXPECT_EQ(dialogs.texts(),
              (QStringList{"Вы уверены, что желаете изменить значение?", "Вы уверены, что желаете изменить значение?"}));

    // A new value is named without a question.
    window->tbPlusClick();
    QTreeWidgetItem* fresh = tree()->currentItem();
    ASSERT_NE(fresh, nullptr);
    window->postValueEdit();
    dialogs.clear();
    // The current item is fetched again after the post instead of trusting the earlier pointer.
    fresh = tree()->currentItem();
    fresh->setText(1, QStringLiteral("Арбат"));
    // The stored text was still empty, so there was nothing to overwrite and no question to ask.
    EXPECT_EQ(dialogs.texts(), QStringList());
    EXPECT_EQ(scalar(QStringLiteral("select Value from MultiGuide where id = %1").arg(GuideEditorWindow::valueKey(fresh)))
                  .toString(),
              QStringLiteral("Арбат"));
}

// "Добавить позицию" clicked in the shown window: the new value is focused
// in view with its editor open, and the text typed there is stored.
TEST_F(EditGuide, AddedValueIsShownAndOpenForTyping)
{
    // Enough values for the list to scroll; the user is at its end.
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, id_parent, PageSpravName, FlagDelete) "
                       "select 'Edit2', 'Улица ' || lpad(g::text, 3, '0'), 701, 'Город', 0 from generate_series(1, 80) g"));
    // Loads the values again, since the 80 rows were inserted after the window had been prepared.
    window->openGuideValues();
    window->show();
    QApplication::processEvents();
    // The new rows are children of "Москва" (701) and take up no room in the view while it is
    // collapsed.
    tree()->expandAll();
    QTreeWidgetItem* last = tree()->findNode(1, QStringLiteral("Улица 080"));
    ASSERT_NE(last, nullptr);
    tree()->setCurrentItem(last);
    tree()->scrollToItem(last);
    // A real click on the button, unlike the direct handler calls elsewhere, so the button's
    // connection and the focus change are tested as well.
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("tbPlus")), Qt::LeftButton);
    QApplication::processEvents();
    QTreeWidgetItem* added = tree()->currentItem();
    ASSERT_NE(added, nullptr);
    const qint64 key = GuideEditorWindow::valueKey(added);
    EXPECT_EQ(key, scalar(QStringLiteral("select max(id) from MultiGuide")).toLongLong());
    EXPECT_TRUE(tree()->viewport()->rect().intersects(tree()->visualItemRect(added)));
    // The editor is taken from the application's focus, not searched for in the tree, which proves
    // that the user's keystrokes would reach it.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(tree()->isAncestorOf(editor));
    // Latin text, because QTest converts each character to Latin-1 for its key event and Cyrillic
    // would be lost.
    QTest::keyClicks(editor, QStringLiteral("Arbat 7"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(scalar(QStringLiteral("select Value from MultiGuide where id = %1").arg(key)).toString(), QStringLiteral("Arbat 7"));
    EXPECT_EQ(added->text(1), QStringLiteral("Arbat 7"));
}

// Renaming a guide renames its values' list name and the page columns bound
// to it; a caption another field has is refused; Cancel changes nothing.
TEST_F(EditGuide, RenamingFollowsIntoValuesAndPageColumns)
{
    // The first GuideName carries a trailing blank and must still follow the rename; "Страна"
    // belongs to another guide and must stay.
    run(QStringLiteral("insert into PageField (PageName, Field, FieldRus, StringType, GuideName, DeletePages) values "
                       "('PageForCont1', '1', 'Город', 'varchar', 'Город ', 0), "
                       "('PageForCont1', '2', 'Другой', 'varchar', 'Страна', 0)"));
    // Joins caption, list name and page bindings into one string. string_agg with distinct yields
    // a single name only when the values agree, so a half-done rename would show up as two.
    auto state = [&] {
        return scalar(QStringLiteral("select (select Field_Name from Field_Name where Field = 'Edit2') || '|' || "
                                     "(select string_agg(distinct PageSpravName, ',') from MultiGuide) || '|' || "
                                     "(select string_agg(GuideName, ',' order by Field) from PageField)"))
            .toString();
    };
    const QString before = state();
    // Used up by the first edit. The second is refused for its caption, which also shows that the
    // comparison ignores case.
    dialogs.queueResult(Answer::Cancel);
    window->gridGuideListEdited(0, QStringLiteral("Населённый пункт"));
    window->gridGuideListEdited(0, QStringLiteral("ИМЯ"));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(dialogs.messages(), QStringList{"Поле с таким наименованием уже существует."});

    // Typed in place in the list.
    GridView* grid = window->findChild<GridView*>(QStringLiteral("GridGuideList"));
    // Goes through the grid's own cell editor, so the path from commit to rename is covered too;
    // the confirmation is not queued and so counts as given.
    ASSERT_TRUE(grid->editCell(0, EditGuideListModel::ColName));
    auto* editor = qobject_cast<QLineEdit*>(grid->cellEditor());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Населённый пункт"));
    grid->commitCellEditor();
    EXPECT_EQ(state(), QStringLiteral("Населённый пункт|Населённый пункт|Населённый пункт,Страна"));
    EXPECT_EQ(guides(), QStringList{"1 Населённый пункт"});
}

// Deleting a guide: the users' task settings on its field go back to the
// contact number, its page columns are retired, its values and its column
// go. A drop the server refuses is reported and leaves everything whole.
TEST_F(EditGuide, DeletingAGuideAndAFailingDrop)
{
    // The task settings belong to a second user, whose name the deletion must quote in its
    // question.
    const int other = addUser(QStringLiteral("Ольга"), {1});
    run(QStringLiteral("insert into tFieldsForTask (id_user, EngFieldName) values (%1, 'Edit2');"
                       "insert into Field_AppearName (id_user, field_name_eng) values (%1, 'Edit2');"
                       "insert into PageField (PageName, Field, FieldRus, StringType, GuideName, DeletePages) values "
                       "('PageForCont1', '1', 'Город', 'varchar', 'Город', 0)")
            .arg(other));
    // The parts are: field rows, values, table column, task field, appearance field and the page
    // column's retired flag. The subqueries without a condition need their tables to hold a single
    // row, as more would be an SQL error.
    auto state = [&] {
        return scalar(QStringLiteral(
                          "select (select count(*) from Field_Name where Field = 'Edit2') || '|' || "
                          "(select count(*) from MultiGuide where FieldName = 'Edit2') || '|' || "
                          "(select count(*) from information_schema.columns where table_schema = 'public' and table_name = 'contacts' "
                          "and column_name = 'edit2') || '|' || (select EngFieldName from tFieldsForTask) || '|' || "
                          "(select field_name_eng from Field_AppearName where id_user = %1) || '|' || "
                          "(select DeletePages from PageField)")
                          .arg(other))
            .toString();
    };
    const QString whole = QStringLiteral("1|2|1|Edit2|Edit2|0");
    ASSERT_EQ(state(), whole);
    const QString question =
        QStringLiteral("Внимание! Удаляемый справочник может быть задействован в отчетах, фильтрах "
                       "и шаблонах других пользователей системы. Вы уверены в выбранном действии?");
    const QString tasks = QStringLiteral("Поле Город  связано с задачами пользователя  Ольга. Вы уверены, что желаете "
                                         "его удалить?");

    // The first attempt is cancelled at the general question, the second at the one about tasks;
    // neither may change anything.
    dialogs.queueResult(Answer::Cancel);
    window->tbDeleteTopGuideClick();
    dialogs.queueResult(Answer::Ok);
    dialogs.queueResult(Answer::Cancel);
    window->tbDeleteTopGuideClick();
    EXPECT_EQ(state(), whole);

    // PostgreSQL refuses to drop a column that a view depends on, which makes the deletion fail at
    // the server.
    run(QStringLiteral("create view city_view as select Edit2 from Contacts"));
    dialogs.clear();
    window->tbDeleteTopGuideClick();
    // Had the settings or values been changed before the failed drop and not rolled back, the
    // string would differ here.
    EXPECT_EQ(state(), whole);
    ASSERT_EQ(dialogs.texts().size(), 3);
    EXPECT_EQ(dialogs.texts().mid(0, 2), (QStringList{question, tasks}));
    // Just the beginning is compared; the text after it is left open.
    EXPECT_TRUE(dialogs.texts()[2].startsWith(QStringLiteral("Справочник не удалён.\r\r")))
        << dialogs.texts()[2].toStdString();
    EXPECT_EQ(guides(), QStringList{"1 Город"});

    run(QStringLiteral("drop view city_view"));
    dialogs.clear();
    window->tbDeleteTopGuideClick();
    EXPECT_EQ(dialogs.messages(), QStringList());
    // Field row, values and column are gone, and both settings name id_contacts. The page column's
    // row stays, with DeletePages set to 1.
    EXPECT_EQ(state(), QStringLiteral("0|0|0|id_contacts|id_contacts|1"));
    EXPECT_EQ(guides(), QStringList());
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
}

// An ordinary login (a member of the CRM user role) creates and deletes a
// guide through the window.
TEST_F(EditGuide, AnOrdinaryLoginCreatesAndDeletesGuides)
{
    const QString login = makeLogin(QStringLiteral("tx_eg")).name();
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    // The same connection object is reopened under the ordinary login, so the window built in
    // SetUp works with that user's rights from here on.
    main->mainADOConnection.close();
    main->mainADOConnection.open(p);
    // Reopening starts a new server session, so the user is signed in again on it.
    signInAs(main->mainADOConnection, currentUserId);

    dialogs.queueInput(QStringLiteral("Отрасль"));
    window->tbAddTopGuideClick();
    EXPECT_EQ(dialogs.messages(), QStringList());
    ASSERT_EQ(guides(), (QStringList{"1 Город", "2 Отрасль"}));
    // The guide just created is the current one, so the value goes to it; the join through
    // Field_Name proves that.
    window->tbPlusClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MultiGuide mg join Field_Name f on f.Field = mg.FieldName "
                                    "where f.Field_Name = 'Отрасль'"))
                  .toInt(),
              1);
    dialogs.clear();
    window->tbDeleteTopGuideClick();
    EXPECT_EQ(dialogs.messages(), QStringList());
    EXPECT_EQ(guides(), QStringList{"1 Город"});
    // Returns to the original login before the base fixture is torn down.
    main->mainADOConnection.close();
    main->mainADOConnection.open(params);
}
