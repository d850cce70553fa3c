/*
 * Checks what happens when a saved filter is run, and the parameter, wait and list windows around
 * it. Most tests store a filter with savedFilter, run it with FilterRun::runAndShow and compare
 * the names in the grid, the active filter and the messages. When a row is marked as a parameter,
 * the run first asks for its value in a modal window, so the answer is queued with whenModal
 * before the run starts. Stored answers are read straight from the filters table, not from the
 * window that wrote them.
 */
#include "tests/filterwindows/FilterWindowsFixture.h"

#include "platform/registry/Registry.h"
#include "reports/FilterRun.h"
#include "reports/FilterDesignerWindow.h"
#include "reports/FilterParametersDialog.h"
#include "reports/FilterListWindow.h"

#include "platform/widgets/WindowThread.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QLineEdit>

namespace {

class Runner : public FilterWindowsTest {
protected:
    // Marks every row of the filter as a parameter of one type, which suits a filter with a single
    // row. The test that needs three types at once writes its own update.
    void setParam(int filter, int type)
    {
        run(QStringLiteral("update filters set FParam = 1, FParamType = %2 where id_filtersname = %1").arg(filter).arg(type));
    }
    // Reads the row with the lowest id only. The quotes are part of the stored text, so the value
    // 2 comes back as '2'.
    QString stored(int filter)
    {
        return scalar(QStringLiteral("select Field_CRReal from filters where id_filtersname = %1 order by id limit 1").arg(filter))
            .toString();
    }
    // Joins the row counts of five tables into one text, so one comparison shows whether rows were
    // added or removed. A change inside a row does not show.
    QString tableCounts()
    {
        return scalar("select (select count(*) from Contacts) || '/' || (select count(*) from FILTERS_NAME) || '/' || "
                      "(select count(*) from filters) || '/' || (select count(*) from tree) || '/' || "
                      "(select count(*) from linksTreeContacts)").toString();
    }
};

// A filter without parameters runs at once and is shown in the grid; a
// filter that finds nobody leaves the grid, its query and the active filter.
TEST_F(Runner, RunsAndShowsOrTellsAnEmptyResult)
{
    main->show();
    // The rows stand in different steps and each finds one contact; the grid must hold both, so
    // the second step adds to the first and does not narrow it. The text бор is enough to find
    // Борис.
    const int both = savedFilter(QStringLiteral("АБ"), {{1, "Имя", 1, "'Анна'"}, {2, "Имя", 8, "'бор'"}});
    ASSERT_TRUE(FilterRun::runAndShow(both));
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(main->filterViewShown());
    EXPECT_EQ(main->activeFilter(), both);
    EXPECT_EQ(namesInGrid(), (QStringList{"Анна", "Борис"}));

    const int none = savedFilter(QStringLiteral("Никто"), {{1, "Имя", 1, "'Никто'"}});
    // False does not mean an error here: an empty result returns it too, as does a cancelled run.
    EXPECT_FALSE(FilterRun::runAndShow(none));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Результат выполнения фильтра не содержит значений.")});
    EXPECT_EQ(main->activeFilter(), both);
    EXPECT_TRUE(main->filterViewShown());
    EXPECT_EQ(namesInGrid(), (QStringList{"Анна", "Борис"}));

    // Through the menu.
    main->runSavedFilter(none);
    EXPECT_EQ(main->activeFilter(), both);
}

// An evaluation that waits (here for a lock another session holds) shows the
// wait window; its cancel ends the statement and the grid stays as it was.
TEST_F(Runner, TheWaitWindowCancelsAnEvaluation)
{
    main->show();
    const int f = savedFilter(QStringLiteral("Анна"), {{1, "Имя", 1, "'Анна'"}});
    // The lock needs a session of its own, since a session is not held up by its own locks.
    db::Connection locker;
    locker.open(params);
    // BEGIN keeps the transaction open after exec() returns, and the lock lasts until the ROLLBACK
    // below.
    locker.exec(QStringLiteral("BEGIN; LOCK TABLE FILTERS_RESULT IN ACCESS EXCLUSIVE MODE"));
    QTimer poll;
    bool canceled = false;
    // runAndShow does not return while it waits, so the cancel has to come from a timer that fires
    // in the events processed meanwhile.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<ThreadWindow*>(w); wait && !canceled) {
                // Set before the signal, so that a tick arriving while the signal is handled does
                // not cancel a second time.
                canceled = true;
                emit wait->cancelClicked();
            }
    });
    poll.start(100);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(FilterRun::runAndShow(f));
    EXPECT_TRUE(canceled);
    // Without the cancel the run would wait for a lock that is released only further down in this
    // same function.
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_FALSE(main->filterViewShown());
    locker.exec(QStringLiteral("ROLLBACK"));
    poll.stop();
    // The same filter now succeeds, which shows that the cancelled statement left the connection
    // usable.
    EXPECT_TRUE(FilterRun::runAndShow(f));
    EXPECT_EQ(namesInGrid(), QStringList{"Анна"});
}

// The parameter window: "Отмена" writes nothing; a number typed with a
// comma is stored with a point and shown with a comma again; an answer
// shaped like a statement is only a value.
TEST_F(Runner, TextParametersAreAskedAndStored)
{
    main->show();
    const int f = savedFilter(QStringLiteral("Телефон"), {{1, "Телефон", 1, "'2'"}});
    setParam(f, 1);
    whenModal([&] {
        ASSERT_TRUE(FilterParametersDialog::instance());
        ASSERT_EQ(FilterParametersDialog::instance()->paramCount(), 1);
        // Inputs are counted from 1. The 9 is dropped by reject(), so the stored value stays '2'.
        static_cast<QLineEdit*>(FilterParametersDialog::instance()->input(1))->setText(QStringLiteral("9"));
        FilterParametersDialog::instance()->reject();
    });
    EXPECT_FALSE(FilterRun::runAndShow(f));
    EXPECT_EQ(stored(f), QStringLiteral("'2'"));
    EXPECT_FALSE(main->filterViewShown());

    whenModal([&] {
        static_cast<QLineEdit*>(FilterParametersDialog::instance()->input(1))->setText(QStringLiteral("1,5"));
        // bbYesClick checks and writes the answers and reports whether that worked; accept() then
        // gives the window's result, which lets the run go on.
        ASSERT_TRUE(FilterParametersDialog::instance()->bbYesClick());
        FilterParametersDialog::instance()->accept();
    });
    ASSERT_TRUE(FilterRun::runAndShow(f));
    EXPECT_FALSE(FilterParametersDialog::instance());
    EXPECT_EQ(stored(f), QStringLiteral("'1.5'"));
    // SetUp gave Анна the phone 1.5, so she is found only if the comma became a point before the
    // filter ran.
    EXPECT_EQ(namesInGrid(), QStringList{"Анна"});
    // Never shown: building the window is enough to load the stored answers into its inputs.
    FilterParametersDialog shown(f);
    EXPECT_EQ(static_cast<QLineEdit*>(shown.input(1))->text(), QStringLiteral("1,5"));

    const QString before = tableCounts();
    whenModal([&] {
        // Pasted into the statement as it is, this text would close the condition and 1=1 would
        // match everyone. As a value it equals no phone, so the empty result message is expected.
        static_cast<QLineEdit*>(FilterParametersDialog::instance()->input(1))->setText(QStringLiteral("x') or (1=1"));
        ASSERT_TRUE(FilterParametersDialog::instance()->bbYesClick());
        FilterParametersDialog::instance()->accept();
    });
    dialogs.clear();
    EXPECT_FALSE(FilterRun::runAndShow(f));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Результат выполнения фильтра не содержит значений.")});
    EXPECT_EQ(tableCounts(), before);
    // A second run keeps the answer a value.
    whenModal([&] {
        // This run starts from the answer read back from the table, so the quote must survive
        // storing and loading unchanged.
        EXPECT_EQ(static_cast<QLineEdit*>(FilterParametersDialog::instance()->input(1))->text(), QStringLiteral("x') or (1=1"));
        ASSERT_TRUE(FilterParametersDialog::instance()->bbYesClick());
        FilterParametersDialog::instance()->accept();
    });
    EXPECT_FALSE(FilterRun::runAndShow(f));
    EXPECT_EQ(tableCounts(), before);
}

// Dates and whole numbers are checked before anything is written; a guide
// parameter lists "Выбрать всё" before the guide's values.
TEST_F(Runner, AnswersAreCheckedBeforeAnyIsWritten)
{
    // All three rows belong to step 1, and their order here decides the numbers of the inputs:
    // date 1, guide 2, number 3.
    const int f = savedFilter(QStringLiteral("Дата"), {{1, "Дата", 1, "'1/1/2020'"}, {1, "Город", 1, "'Тверь'"},
                                                       {1, "Телефон", 1, "'1'"}});
    run(QStringLiteral("update filters set FParam = 1, FParamType = case Field_Name when 'Дата' then 4 "
                       "when 'Город' then 5 else 2 end where id_filtersname = %1").arg(f));
    run("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Тверь'), ('Edit2', 'Москва')");
    // Covers all three rows in one text, so a failed check can be shown to have written none of
    // the answers, not just left out the wrong one.
    const QString before = scalar(QStringLiteral("select string_agg(Field_CRReal, ',' order by id) from filters "
                                                 "where id_filtersname = %1").arg(f)).toString();
    FilterParametersDialog w(f);
    ASSERT_EQ(w.paramCount(), 3);
    auto* date = static_cast<QLineEdit*>(w.input(1));
    // Unlike the static casts beside it, this gives null when the input is no combo box, and the
    // assertion below stops the test before it is used.
    auto* guide = qobject_cast<QComboBox*>(w.input(2));
    auto* number = static_cast<QLineEdit*>(w.input(3));
    ASSERT_TRUE(guide);
    EXPECT_EQ(date->text(), QStringLiteral("01.01.2020"));
    EXPECT_EQ(guide->itemText(0), QStringLiteral("Выбрать всё"));
    EXPECT_EQ(guide->count(), 3);
    EXPECT_EQ(guide->currentText(), QStringLiteral("Тверь"));

    struct Case {
        QString date, number, message;
    };
    // Each case has one wrong answer, so the message shows which check spoke. In the second the
    // date is valid and comes before the bad 7,5, and still must not be written.
    for (const Case& c : {Case{"31.02.2024", "7", "Вы неверно ввели дату."},
                          Case{"05.03.2024", "7,5", "Вы неверно ввели целое число."}}) {
        dialogs.clear();
        date->setText(c.date);
        number->setText(c.number);
        EXPECT_FALSE(w.bbYesClick());
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(Field_CRReal, ',' order by id) from filters "
                                        "where id_filtersname = %1").arg(f)).toString(), before);
    }
    // The date input still holds 05.03.2024 from the last case, so correcting the number is enough
    // for all answers to pass.
    number->setText(QStringLiteral("7"));
    guide->setCurrentIndex(0);
    EXPECT_TRUE(w.bbYesClick());
    // Выбрать всё is stored as its own quoted text, in the same way as a guide value.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Field_CRReal, ',' order by id) from filters "
                                    "where id_filtersname = %1").arg(f)).toString(),
              QStringLiteral("'05.03.2024','Выбрать всё','7'"));
}

// The list of filters: the user's own, opened, deleted after the question,
// and its size rules; the list of fields with their kinds.
TEST_F(Runner, ListsOfFiltersAndFields)
{
    Registry().deleteKey(QStringLiteral("frmListsFilter"));
    Registry reg(QStringLiteral("frmListsFilter"));
    reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("620"));
    reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("400"));
    const int mine = savedFilter(QStringLiteral("Мой"), {{1, "Имя", 1, "'Анна'"}});
    const int other = addUser(QStringLiteral("other"), {2});
    run(QStringLiteral("insert into FILTERS_NAME (name, create_date, id_user) values ('Чужой', now(), %1)").arg(other));
    // This filter is never run, so a result row is added by hand to let the deletion be checked in
    // FILTERS_RESULT too.
    run(QStringLiteral("insert into FILTERS_RESULT (id_filters, id_contacts) values (%1, %2)").arg(mine).arg(anna));
    main->menuFilterClick();
    QApplication::processEvents();
    ASSERT_TRUE(FilterListWindow::instance());
    // The stored width 620 is below the least width and is raised to 625; the height 400 is above
    // its limit of 385 and is kept.
    EXPECT_EQ(FilterListWindow::instance()->width(), 625);
    EXPECT_EQ(FilterListWindow::instance()->height(), 400);
    EXPECT_EQ(FilterListWindow::instance()->rowCount(), 1);
    EXPECT_EQ(FilterListWindow::instance()->currentFilterId(), mine);

    FilterListWindow::instance()->btnEditClick();
    ASSERT_TRUE(FilterDesignerWindow::instance());
    EXPECT_EQ(FilterDesignerWindow::instance()->openFilterId, mine);
    filterModified = false;
    FilterDesignerWindow::instance()->close();

    // Only one answer is queued. It cancels the first deletion; the second click finds the queue
    // empty, gets the default answer and deletes.
    dialogs.queueResult(Answer::Cancel);
    FilterListWindow::instance()->btnDeleteClick();
    EXPECT_EQ(FilterListWindow::instance()->rowCount(), 1);
    FilterListWindow::instance()->btnDeleteClick();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Удалить текущий фильтр?"), QStringLiteral("Удалить текущий фильтр?")}));
    EXPECT_EQ(FilterListWindow::instance()->rowCount(), 0);
    // Each entry joins a table with its key column, because FILTERS_RESULT calls the filter's id
    // id_filters and the others id_filtersname.
    for (const char* table : {"FILTERS_NAME where id_filtersname", "filters where id_filtersname",
                              "Filters_Step where id_filtersname", "FILTERS_RESULT where id_filters"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 = %2").arg(QString::fromLatin1(table)).arg(mine)), 0) << table;
    // On an empty list nothing is deleted.
    FilterListWindow::instance()->btnDeleteClick();
    // The filter that remains is Чужой, which belongs to the other user and was not in this list.
    EXPECT_EQ(count("select count(*) from FILTERS_NAME"), 1);
    FilterListWindow::instance()->resize(500, 300);
    EXPECT_GE(FilterListWindow::instance()->width(), 625);
    EXPECT_GE(FilterListWindow::instance()->height(), 385);
    FilterListWindow::instance()->close();
    QApplication::processEvents();
    EXPECT_FALSE(FilterListWindow::instance());

    main->mmListFiltersFieldClick();
    QApplication::processEvents();
    ASSERT_TRUE(FilterFieldListWindow::instance());
    EXPECT_EQ(FilterFieldListWindow::instance()->rowCount(), 4);
    // The window is checked by its row count alone; the kinds are read from the database function
    // for user 1.
    EXPECT_EQ(scalar("select string_agg(Field_name || ':' || strType, ',') from SELECT_FIELD_USER_TYPE(1)").toString(),
              QStringLiteral("Город:справочник,Дата:дата,Имя:строка,Телефон:строка"));
}

} // namespace
