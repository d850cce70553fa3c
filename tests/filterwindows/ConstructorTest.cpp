/*
 * Tests the window in which a filter is built step by step: the checks on leaving a step, saving
 * on close, a save that fails, and the preview in the main grid. The tests fill the focused row
 * through setRow(), move with stepChange() and read back the captions, the dialogs and the stored
 * tables. Answers to questions are queued before the call that asks them and are used in that
 * order. filterModified decides whether closing asks to save, so tests clear it to close quietly.
 */
#include "tests/filterwindows/FilterWindowsFixture.h"

#include "reports/FilterDesignerWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QTableView>

namespace {

class Constructor : public FilterWindowsTest {
protected:
    QString caption() const { return FilterDesignerWindow::instance()->findChild<QLabel*>(QStringLiteral("lblStep"))->text(); }
    QLineEdit* nameEdit() const { return FilterDesignerWindow::instance()->findChild<QLineEdit*>(QStringLiteral("edNameFilters")); }
    // The focused row of the constructor, set as the grid's pickers would.
    void setRow(int shown, const QString& field, const QString& cr, const QString& ifing = QStringLiteral("="))
    {
        // The row is made current first, because focusedRow() hands out the row that is then
        // edited in place. It must already exist: add it with btnAddRowClick() if the step is
        // empty.
        FilterDesignerWindow::instance()->grid()->setCurrentIndex(FilterDesignerWindow::instance()->rows()->index(shown, 0));
        FilterRow* r = FilterDesignerWindow::instance()->focusedRow();
        r->field = field;
        r->ifing = ifing;
        r->cr = cr;
        // The fields were written directly into the row, so the window is told about the change
        // here.
        FilterDesignerWindow::instance()->focusedRowChanged();
    }
    // One line for each condition, as step|field|value|branch, in the order of the row ids. The
    // branch belongs to the step, so conditions of one step repeat it; the grouping folds equal
    // matches of the join into one line.
    QStringList storedRows(int filter)
    {
        db::Query q(conn, QStringLiteral("select f.id_step, f.Field_Name, f.cr, s.id_tree from filters f "
                                         "join Filters_Step s on s.id_filtersname = f.id_filtersname and s.id_step = f.id_step "
                                         "where f.id_filtersname = %1 group by f.id, f.id_step, f.Field_Name, f.cr, s.id_tree "
                                         "order by f.id").arg(filter));
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << QStringLiteral("%1|%2|%3|%4").arg(q.fieldByName("id_step").toString(), q.fieldByName("Field_Name").toString(),
                                                      q.fieldByName("cr").toString(), q.fieldByName("id_tree").toString());
        return out;
    }
};

// Step captions of a new and of a saved filter, and the checks of a step
// before it is left.
TEST_F(Constructor, StepsAreCountedAndCheckedBeforeTheyAreLeft)
{
    // -1 opens a new filter, while the id of a stored one opens that filter.
    ASSERT_TRUE(FilterDesignerWindow::openWindow(-1));
    ASSERT_TRUE(FilterDesignerWindow::instance());
    EXPECT_EQ(caption(), QStringLiteral("Шаг № 1 из 1"));
    EXPECT_TRUE(nameEdit()->text().startsWith(QStringLiteral("temp")));
    ASSERT_EQ(FilterDesignerWindow::instance()->rows()->rowCount(), 1);   // the default row
    EXPECT_EQ(FilterDesignerWindow::instance()->rows()->row(0).andField, QStringLiteral("И (все условия)"));

    struct Case {
        QString field, ifing, cr, message;
    };
    // Each case leaves out one part of the row. A value of blanks counts as missing, and the
    // message numbers rows from 1 although the row's index is 0.
    const QList<Case> cases = {
        {"", "=", "'a'", "Вы не ввели поле \"Столбец\" в строке №1"},
        {"Имя", "", "'a'", "Вы не ввели поле \"Критерий\" в строке №1"},
        {"Имя", "=", " ", "Вы не ввели поле \"Второе выражение\" в строке №1"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        setRow(0, c.field, c.cr, c.ifing);
        FilterDesignerWindow::instance()->stepChange(1);
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
        EXPECT_EQ(FilterDesignerWindow::instance()->currentStep, 1);
    }
    setRow(0, QStringLiteral("Имя"), QStringLiteral("'Анна'"));
    // The argument is relative: 1 goes forward, -1 back. Going forward from the last step adds a
    // new one, which starts without the default row.
    FilterDesignerWindow::instance()->stepChange(1);
    EXPECT_EQ(caption(), QStringLiteral("Шаг № 2 из 2"));
    EXPECT_EQ(FilterDesignerWindow::instance()->rows()->rowCount(), 0);
    // Leaving a step without rows asks; "Нет" stays, "Да" goes.
    dialogs.clear();
    dialogs.queueResult(Answer::Cancel);
    FilterDesignerWindow::instance()->stepChange(-1);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Вы не ввели ни одной строки с условиями. Продолжить?")});
    EXPECT_EQ(FilterDesignerWindow::instance()->currentStep, 2);
    dialogs.queueResult(Answer::Ok);
    FilterDesignerWindow::instance()->stepChange(-1);
    // The step left empty is gone: the total falls from 2 back to 1.
    EXPECT_EQ(caption(), QStringLiteral("Шаг № 1 из 1"));
    EXPECT_EQ(FilterDesignerWindow::instance()->rows()->rowCount(), 1);

    // Clears the flag so that close() does not ask to save.
    filterModified = false;
    FilterDesignerWindow::instance()->close();
    const int saved = savedFilter(QStringLiteral("Три шага"), {{1, "Имя", 1, "'Анна'"}, {2, "Имя", 1, "'Борис'"},
                                                                 {3, "Имя", 1, "'Вера'"}});
    ASSERT_TRUE(FilterDesignerWindow::openWindow(saved));
    EXPECT_EQ(caption(), QStringLiteral("Шаг № 1 из 3"));
    EXPECT_EQ(nameEdit()->text(), QStringLiteral("Три шага"));
}

// A new filter of two steps, the second on folder B, saved by closing; the
// save question is asked for a new filter, an empty name keeps the window
// open, and a filter without rows writes nothing.
TEST_F(Constructor, ClosingSavesWhatWasBuilt)
{
    ASSERT_TRUE(FilterDesignerWindow::openWindow(-1));
    setRow(0, QStringLiteral("Имя"), QStringLiteral("'Анна'"));
    FilterDesignerWindow::instance()->btnAddRowClick();
    // The apostrophe inside the value has to reach the table unchanged, as the stored rows show
    // below.
    setRow(1, QStringLiteral("Город"), QStringLiteral("'O'Brien'"), QStringLiteral("<>"));
    FilterDesignerWindow::instance()->stepChange(1);
    // The second step starts empty, so setRow() needs a row added first.
    FilterDesignerWindow::instance()->btnAddRowClick();
    setRow(0, QStringLiteral("Связанные таблицы"), QStringLiteral("'звонок'"), QStringLiteral("содержит"));
    // The list counts from 0, so index 1 is the branch of step 2.
    FilterDesignerWindow::instance()->stepTreeIds[1] = QString::number(b);
    const int before = count("select count(*) from FILTERS_NAME");

    // A name of blanks counts as no name. One answer is enough for the two dialogs, as the second
    // is a message and not a question.
    nameEdit()->setText(QStringLiteral("  "));
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    FilterDesignerWindow::instance()->close();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Сохранить редактируемый фильтр?"),
                                            QStringLiteral("Вы забыли ввести имя фильтра.")}));
    ASSERT_TRUE(FilterDesignerWindow::instance());
    EXPECT_EQ(count("select count(*) from FILTERS_NAME"), before);

    nameEdit()->setText(QStringLiteral(" Два шага "));
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    FilterDesignerWindow::instance()->close();
    EXPECT_FALSE(FilterDesignerWindow::instance());
    // The name was typed with blanks around it and is looked up without them, so the save has to
    // trim it.
    const int id = scalar("select id_filtersname from FILTERS_NAME where name = 'Два шага'").toInt();
    ASSERT_GT(id, 0);
    // -1 stands for a step without a chosen branch. The pseudo-field is stored as -2, not under
    // its caption.
    EXPECT_EQ(storedRows(id), (QStringList{"1|Имя|'Анна'|-1", "1|Город|'O'Brien'|-1",
                                           QStringLiteral("2|-2|'звонок'|%1").arg(b)}));
    // Translated on save.
    EXPECT_EQ(scalar(QStringLiteral("select Field_CRReal from filters where id_filtersname = %1 and id_step = 2").arg(id)),
              QStringLiteral("'%звонок%'"));

    // Reopened: the branch of step 2 and the pseudo-field's name come back.
    ASSERT_TRUE(FilterDesignerWindow::openWindow(id));
    EXPECT_EQ(FilterDesignerWindow::instance()->stepTreeIds, (QStringList{"-1", QString::number(b)}));
    FilterDesignerWindow::instance()->stepChange(1);
    EXPECT_EQ(FilterDesignerWindow::instance()->rows()->row(0).field, QStringLiteral("Связанные таблицы"));
    EXPECT_EQ(FilterDesignerWindow::instance()->findChild<QLineEdit*>(QStringLiteral("edBranch"))->text(), QStringLiteral("B"));
    filterModified = false;
    FilterDesignerWindow::instance()->close();

    // A new filter whose rows were all deleted leaves no filter behind.
    ASSERT_TRUE(FilterDesignerWindow::openWindow(-1));
    // The delete acts on the focused row, so the default row is made current first.
    FilterDesignerWindow::instance()->grid()->setCurrentIndex(FilterDesignerWindow::instance()->rows()->index(0, 0));
    FilterDesignerWindow::instance()->btnDeleteRowClick();
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);   // save
    dialogs.queueResult(Answer::Ok);   // go on without rows
    FilterDesignerWindow::instance()->close();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Вы забыли ввести содержимое фильтра.")});
    // The one filter more is the two-step filter saved above; the empty one added nothing.
    EXPECT_EQ(count("select count(*) from FILTERS_NAME"), before + 1);
}

// A save that fails half-way keeps the stored rows and the window.
TEST_F(Constructor, AFailedSaveKeepsTheStoredFilter)
{
    const int id = savedFilter(QStringLiteral("Старый"), {{1, "Имя", 1, "'Анна'"}, {1, "Имя", 1, "'Борис'", "ИЛИ (одно из условий)"}});
    // The value is stored with its quotes, hence the tripled ones in the SQL literal. The
    // constraint lets the other rows through and refuses only the changed second one.
    run("alter table filters add constraint no_boom check (cr is distinct from '''boom''')");
    ASSERT_TRUE(FilterDesignerWindow::openWindow(id));
    nameEdit()->setText(QStringLiteral("Новое имя"));
    setRow(1, QStringLiteral("Имя"), QStringLiteral("'boom'"));
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    // Set by hand so that closing asks to save and the save is really tried.
    filterModified = true;
    FilterDesignerWindow::instance()->close();
    ASSERT_TRUE(FilterDesignerWindow::instance());
    // The first request is the save question, the second the database's refusal.
    ASSERT_EQ(dialogs.requests().size(), 2);
    EXPECT_EQ(dialogs.requests()[1].kind, DialogRequest::Kind::Message);
    EXPECT_EQ(dialogs.requests()[1].text,
              QStringLiteral("Сервер базы данных не выполнил действие: значение нарушает правило таблицы («no_boom»)."));
    // Neither the new name nor the changed row may remain, so the save has to be undone as a
    // whole.
    EXPECT_EQ(storedRows(id), (QStringList{"1|Имя|'Анна'|-1", "1|Имя|'Борис'|-1"}));
    EXPECT_EQ(scalar(QStringLiteral("select name from FILTERS_NAME where id_filtersname = %1").arg(id)),
              QStringLiteral("Старый"));
    // Removed again, so the rule does not stay on the table after the test.
    run("alter table filters drop constraint no_boom");
}

// The preview on step 2 of 3 shows the contacts of steps 1 and 2 in the main
// grid through the clone, which goes when the constructor closes.
TEST_F(Constructor, PreviewShowsTheStepsUpToTheCurrentOne)
{
    main->show();
    const int id = savedFilter(QStringLiteral("Три"), {{1, "Имя", 1, "'Анна'"}, {2, "Имя", 1, "'Борис'"},
                                                        {3, "Имя", 1, "'Вера'"}});
    ASSERT_TRUE(FilterDesignerWindow::openWindow(id));
    FilterDesignerWindow::instance()->stepChange(1);
    ASSERT_EQ(FilterDesignerWindow::instance()->currentStep, 2);
    dialogs.clear();
    FilterDesignerWindow::instance()->btnViewClick();
    // The preview works without asking or telling anything; the texts are printed if it does not.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    const int clone = FilterDesignerWindow::instance()->cloneFilterId;
    ASSERT_GT(clone, 0);
    EXPECT_EQ(scalar(QStringLiteral("select name from FILTERS_NAME where id_filtersname = %1").arg(clone)),
              QStringLiteral("tempТри"));
    EXPECT_TRUE(main->filterViewShown());
    EXPECT_EQ(main->activeFilter(), clone);
    EXPECT_FALSE(main->folderPanelShown());
    // The preview's copy is no filter of the user's: the menu of filters
    // offers the filter, not its copy.
    main->miFiltersClick();
    QStringList offered;
    for (QAction* a : main->menuItem(QStringLiteral("mmFilterRun"))->menu()->actions())
        offered << a->text();
    EXPECT_TRUE(offered.contains(QStringLiteral("Три"))) << offered.join(u'|').toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("tempТри"))) << offered.join(u'|').toStdString();
    // Each step adds the contacts it finds, so step 3 with 'Вера' is still missing.
    EXPECT_EQ(namesInGrid(), (QStringList{"Анна", "Борис"}));

    FilterDesignerWindow::instance()->stepChange(1);
    FilterDesignerWindow::instance()->btnViewClick();
    // A second preview refills the same copy and does not create another.
    EXPECT_EQ(FilterDesignerWindow::instance()->cloneFilterId, clone);
    EXPECT_EQ(namesInGrid(), (QStringList{"Анна", "Борис", "Вера"}));

    filterModified = false;
    FilterDesignerWindow::instance()->close();
    // Closing deletes the copy, while the filter it was made from keeps its three rows.
    EXPECT_EQ(count(QStringLiteral("select count(*) from FILTERS_NAME where id_filtersname = %1").arg(clone)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from filters where id_filtersname = %1").arg(id)), 3);

    // A filter that finds nobody: told, and the grid keeps what it shows.
    ASSERT_TRUE(FilterDesignerWindow::openWindow(-1));
    setRow(0, QStringLiteral("Имя"), QStringLiteral("'Никто'"));
    dialogs.clear();
    FilterDesignerWindow::instance()->btnViewClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Результат выполнения фильтра не содержит значений.")});
    // The grid still holds the last preview, although the copy behind it was deleted when the
    // constructor closed.
    EXPECT_EQ(main->activeFilter(), clone);
    EXPECT_EQ(namesInGrid(), (QStringList{"Анна", "Борис", "Вера"}));
}

} // namespace
