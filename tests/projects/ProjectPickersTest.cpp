// The value pickers of the project grids (guide tree, contact, currency with
// its log) and the grids' context menu with the currency history.
#include "tests/projects/ProjectsFixture.h"

#include "card/ContactPickerDialog.h"
#include "platform/widgets/GridMenus.h"
#include "projects/ProjectCurrencyDialog.h"
#include "projects/ProjectHistoryDialog.h"
#include "projects/ProjectGuidePickerDialog.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

// Runs the pickers and menus of the project grids without a user. A test stores a function in
// projectsRunModal; when the window wants a modal dialog, that function receives it, works its
// controls and returns the result. The function must therefore be in place, and the target column
// focused, before gridDblClick or a menu handler is called. Outcomes are read from the tables, the
// focused cell and the currency log. Event scripts leave rows in prj_log, so its row count tells
// whether an edit raised events.
class ProjectPickersTest : public ProjectsTest {
protected:
    void SetUp() override
    {
        ProjectsTest::SetUp();
        // A plain create table, so it relies on the base SetUp providing a database where prj_log
        // does not exist yet. Event scripts of the tests write here.
        run(QStringLiteral("create table prj_log (id serial, txt text)"));
        c = contact(QStringLiteral("Иванов"));
    }
    void TearDown() override
    {
        // The guide picker is a single instance that outlives each run, and the tests do not
        // delete it themselves. It goes before the base teardown; delete ignores a null pointer.
        delete ProjectGuidePickerDialog::instance();
        ProjectsTest::TearDown();
    }
    // Rates of the US dollar against the rouble: 10 units = 3,5.
    void dollarRates()
    {
        // Only the latest rate up to now may count. For 840 that is 3.5 per 10 units, so 20
        // becomes 20 / 10 * 3.5 = 7, whereas the older row would give 1980. The only rate added
        // for 978 is dated tomorrow, which leaves that currency without a usable one.
        run(QStringLiteral("insert into Currency (DateCurrency, BaseCode, CodeCurrency, BaseValue, CurrencyValue) values "
                           "(now() - interval '2 day', 643, 840, 1, 99), (now() - interval '1 day', 643, 840, 10, 3.5), "
                           "(now() + interval '1 day', 643, 978, 1, 90)"));
        // Both must be visible to be found by name in the picker, including the one that has no
        // valid rate.
        run(QStringLiteral("update CurrencyCodeName set Visible = 1 where CurrencyCode in (840, 978)"));
    }
    // Answers the currency picker with an amount of a currency.
    void answerCurrency(const QString& name, const QString& amount, bool save = true)
    {
        // Captured by value, because the function runs later, inside gridDblClick, when the
        // arguments of this call are gone. It stays installed until another one replaces it.
        projectsRunModal = [=](QDialog* d) {
            auto* p = qobject_cast<ProjectCurrencyDialog*>(d);
            p->cbCurrency->setCurrentIndex(p->cbCurrency->findText(name));
            p->edAmount->setText(amount);
            (save ? p->bbSave : p->bbCancel)->click();
            // Read before the delete, since the result lives in the dialog.
            const int result = p->result();
            delete p;
            return result;
        };
    }
    // One entry per log row in id order: currency, rate text, amount, converted sum, table, row id
    // and field id. trim_scale drops trailing zeros, so the expected text does not depend on the
    // column's scale. With no rows string_agg gives NULL, which reads as an empty string.
    QString logRows() { return scalar(QStringLiteral("select string_agg(CurrencyName || ' ' || Currency || ' ' || trim_scale(CountCurrency) "
                                                     "|| ' ' || trim_scale(SumF) || ' ' || sTable || ' ' || id_table || ' ' || Field, '; ' order by id) "
                                                     "from ProjectsCurrencyLog")).toString(); }

    int c = 0;
};

TEST_F(ProjectPickersTest, CurrencyEntryConvertsStoresAndLogs)
{
    dollarRates();
    const int sum = field(QStringLiteral("Payment"), QStringLiteral("Сумма"), 3, QString(), 1);
    const int pay = payment(stage(project(c)));
    showContacts(c);
    ProjectsWindow* w = open();
    focusColumn(w->payments, QString::number(sum));

    // Cancel comes first, while the cell and the log are still empty, so anything written by it
    // would show.
    answerCurrency(QStringLiteral("USD"), QStringLiteral("20"), false);
    w->gridDblClick(w->payments);
    EXPECT_TRUE(scalar(QStringLiteral("select \"%1\" from PROJECTS_PAYMENT").arg(sum)).isNull());
    EXPECT_TRUE(logRows().isEmpty());

    answerCurrency(QStringLiteral("USD"), QStringLiteral("20"));
    w->gridDblClick(w->payments);
    EXPECT_EQ(scalar(QStringLiteral("select \"%1\" from PROJECTS_PAYMENT").arg(sum)).toDouble(), 7.0);
    EXPECT_EQ(w->payments.focusedValue(QString::number(sum)).toDouble(), 7.0);
    // The log keeps the rate as text, 10 units for 3,5 with a decimal comma, and names the table
    // Payment although the value sits in PROJECTS_PAYMENT.
    EXPECT_EQ(logRows(), QStringLiteral("USD 10-3,5 20 7 Payment %1 %2").arg(pay).arg(sum));

    // A currency without a rate up to now: a message, and the picker stays open.
    projectsRunModal = [&](QDialog* d) {
        auto* p = qobject_cast<ProjectCurrencyDialog*>(d);
        p->cbCurrency->setCurrentIndex(p->cbCurrency->findText(QStringLiteral("EUR")));
        EXPECT_GE(p->cbCurrency->currentIndex(), 0);
        p->edAmount->setText(QStringLiteral("1"));
        // Earlier messages are dropped so that the count below covers this save alone.
        dialogs.clear();
        p->bbSaveClick();
        EXPECT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(p->result(), 0);
        delete p;
        // The picker was deleted without a decision, so the function answers Rejected itself, and
        // the window must then report a cancelled entry.
        return int(QDialog::Rejected);
    };
    w->gridDblClick(w->payments);
    EXPECT_TRUE(currencyEntryCancelled);

    // A value the check script refuses is neither stored nor logged.
    event(QStringLiteral("gridPaymentBeginEdited_%1").arg(sum),
          QStringLiteral("select 1, 'Нельзя', null, null, 'STOP PROCESS'"));
    // 40 would convert to 14. A cell still at 7 and a log still at its single earlier entry show
    // that neither was written.
    answerCurrency(QStringLiteral("USD"), QStringLiteral("40"));
    w->gridDblClick(w->payments);
    EXPECT_EQ(scalar(QStringLiteral("select \"%1\" from PROJECTS_PAYMENT").arg(sum)).toDouble(), 7.0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ProjectsCurrencyLog")).toInt(), 1);

    // Released edit mode: nothing opens.
    w->tbEditTablePayment->click();
    bool opened = false;
    // Replaces the previous answer, so any dialog that opens raises the flag.
    projectsRunModal = [&](QDialog*) { opened = true; return 0; };
    w->gridDblClick(w->payments);
    EXPECT_FALSE(opened);
}

TEST_F(ProjectPickersTest, NoVisibleCurrencyWithRatesShowsTheRouble)
{
    // With every currency hidden the picker has no visible one to offer; the rouble is given a
    // rate against itself.
    run(QStringLiteral("update CurrencyCodeName set Visible = 0; "
                       "insert into Currency (DateCurrency, BaseCode, CodeCurrency, BaseValue, CurrencyValue) values (now(), 643, 643, 1, 1)"));
    ProjectCurrencyDialog picker;
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Выбор валюты. Базовая - RUB"));
    EXPECT_EQ(picker.cbCurrency->currentText(), QStringLiteral("RUB"));
    // The popup flips a currency's visibility.
    QMenu* menu = picker.currencyMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    // RUB is on show at this point, so the flip hides it and leaves the list empty.
    menu->actions().first()->trigger();
    EXPECT_EQ(picker.cbCurrency->count(), 0);
}

TEST_F(ProjectPickersTest, GuideTreeTakesLeavesAndEmptiesTheCell)
{
    const int g = field(QStringLiteral("PROJECTS"), QStringLiteral("Вид"), 1, QStringLiteral("ВидПроекта"));
    const int group = insertId(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('ВидПроекта', 'Группа')"));
    // The leaf needs the group's id, hence the separate insert before. The row of the other guide
    // must stay out: with it the tree would have two top-level items instead of one.
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, id_parent) values ('ВидПроекта', 'Лист', %1), ('Чужой', 'Нет', null)").arg(group));
    // Leaves one row per edit that raises the event, so the two picks below must add up to 2.
    event(QStringLiteral("gridProjectsAfterEdited_%1").arg(g), QStringLiteral("insert into prj_log (txt) values ('after')"));
    const int p = project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    focusColumn(w->projects, QString::number(g));
    auto pick = [&](const QString& value, bool empty) {
        // pick only installs the answer; the dialog work happens in the gridDblClick that follows.
        projectsRunModal = [=](QDialog* d) {
            auto* t = qobject_cast<ProjectGuidePickerDialog*>(d);
            // The function never shows the dialog, so it fills the tree itself.
            t->loadTree();
            EXPECT_EQ(t->tree->topLevelItemCount(), 1);
            QTreeWidgetItem* node = t->tree->findItems(QStringLiteral("Группа"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
            t->tree->setCurrentItem(node);
            t->bbApplyClick();   // a group keeps the picker open
            EXPECT_EQ(t->result(), 0);
            // The recursive match is needed because the leaf lies below the group. value(0) gives
            // null when nothing matches, where indexing an empty list would fail.
            t->tree->setCurrentItem(t->tree->findItems(value, Qt::MatchExactly | Qt::MatchRecursive).value(0));
            if (empty)
                t->bbNullClick();
            else
                t->bbApplyClick();
            // The picker is not deleted here: the same instance is used again further down and
            // released in TearDown.
            return t->result();
        };
    };
    pick(QStringLiteral("Лист"), false);
    w->gridDblClick(w->projects);
    EXPECT_EQ(scalar(QStringLiteral("select \"%1\" from PROJECTS where id = %2").arg(g).arg(p)).toString(), QStringLiteral("Лист"));
    pick(QStringLiteral("Лист"), true);
    w->gridDblClick(w->projects);
    // The leaf was selected this time too, so NULL shows that the empty button disregards the
    // selection.
    EXPECT_TRUE(scalar(QStringLiteral("select \"%1\" from PROJECTS where id = %2").arg(g).arg(p)).isNull());
    // Both went through the cell handling with its events.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from prj_log")).toInt(), 2);

    // Values edited or moved in the picker reach the guide.
    ProjectGuidePickerDialog* t = ProjectGuidePickerDialog::instance();
    t->loadTree();
    QTreeWidgetItem* leaf = t->tree->findItems(QStringLiteral("Лист"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(leaf, nullptr);
    leaf->setText(0, QStringLiteral("Лист 2"));
    // The leaf is the group's only child, hence index 0. takeChild passes ownership to the caller
    // until addTopLevelItem gives it back to the tree.
    QTreeWidgetItem* moved = leaf->parent()->takeChild(0);
    t->tree->addTopLevelItem(moved);
    // Lets queued handling of the two changes run before the table is read.
    QApplication::processEvents();
    // Joining text with NULL gives NULL in SQL, so the missing parent is turned into a dash. The
    // expected text covers the rename and the move at once.
    EXPECT_EQ(scalar(QStringLiteral("select Value || '/' || coalesce(id_parent::text, '-') from MultiGuide where Value like 'Лист%'")).toString(),
              QStringLiteral("Лист 2/-"));
}

TEST_F(ProjectPickersTest, ContactIsStoredAsItsNumberWithoutEvents)
{
    run(QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Edit1')"));
    const int f = field(QStringLiteral("Stage"), QStringLiteral("Исполнитель"), -1);
    // This script would leave a row in prj_log if the pick raised the event; the count of 0 below
    // proves it does not.
    event(QStringLiteral("AfterGridStageEdited_%1").arg(f), QStringLiteral("insert into prj_log (txt) values ('after')"));
    const int other = contact(QStringLiteral("Петров"));
    const int s = stage(project(c));
    showContacts(c);
    ProjectsWindow* w = open();
    focusColumn(w->stages, QString::number(f));
    projectsRunModal = [&](QDialog* d) {
        auto* picker = qobject_cast<ContactPickerDialog*>(d);
        picker->show();
        EXPECT_TRUE(picker->selectFolder(folder));
        // The row is looked up by contact id, so the test does not depend on the order of the
        // picker's list.
        for (int r = 0; r < picker->contacts()->rowCount(); ++r)
            if (picker->contacts()->value(r, QStringLiteral("id_contacts")).toInt() == other)
                picker->grid()->setCurrentSourceRow(r);
        picker->bbSaveClick();
        return picker->result();
    };
    w->gridDblClick(w->stages);
    EXPECT_EQ(scalar(QStringLiteral("select \"%1\" from PROJECTS_STAGE where id = %2").arg(f).arg(s)).toInt(), other);
    // The table holds the contact's number while the grid shows the name for it, so the cell has
    // to be refreshed along with the store.
    EXPECT_EQ(w->stages.focusedValue(QString::number(f)).toString(), QStringLiteral("Петров"));
    EXPECT_EQ(w->pickedContactId, other);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from prj_log")).toInt(), 0);

    // "Очистить" is offered only while stages are editable, and empties the link.
    const QPoint inRows = w->stages.grid->view()->viewport()->mapToGlobal(QPoint(5, 5));
    w->gridMouseUp(w->stages, inRows, Qt::NoModifier);
    EXPECT_TRUE(w->pmClear->isVisible());
    w->pmHistory->hide();
    // Works on the focused column and not on a mouse position, so it can be called after the menu
    // is closed.
    w->pmClearClick();
    EXPECT_TRUE(scalar(QStringLiteral("select \"%1\" from PROJECTS_STAGE where id = %2").arg(f).arg(s)).isNull());
    EXPECT_TRUE(w->stages.focusedValue(QString::number(f)).isNull());
    w->tbEditTableStage->click();
    w->gridMouseUp(w->stages, inRows, Qt::NoModifier);
    EXPECT_FALSE(w->pmClear->isVisible());
    w->pmHistory->hide();
}

TEST_F(ProjectPickersTest, ContextMenuAndCurrencyHistory)
{
    dollarRates();
    // The parent field gives the stage grid its Ext column, whose header is clicked near the end.
    const int ext = field(QStringLiteral("PROJECTS"), QStringLiteral("Объект"), 1, QString(), 0, 1);
    const int sum = field(QStringLiteral("Payment"), QStringLiteral("Сумма"), 3, QString(), 1);
    const int note = field(QStringLiteral("Payment"), QStringLiteral("Заметка"), 1);
    stage(project(c), QString(), QString());
    payment(int(scalar(QStringLiteral("select max(id) from PROJECTS_STAGE")).toInt()));
    showContacts(c);
    ProjectsWindow* w = open();
    // The menu is for administrators only, so without this the checks below would fail for the
    // wrong reason.
    ASSERT_TRUE(w->isAdministrator());
    // gridMouseUp takes a screen position. A point inside the viewport lies on the rows, clear of
    // header and footer.
    const QPoint inRows = w->payments.grid->view()->viewport()->mapToGlobal(QPoint(5, 5));

    // "История" only on a currency column; "Объект" only with Ctrl.
    focusColumn(w->payments, QString::number(note));
    w->gridMouseUp(w->payments, inRows, Qt::NoModifier);
    // pmHistory is the whole menu and pmPStage its history entry, so the menu can be open while
    // the entry is hidden.
    EXPECT_TRUE(w->pmHistory->isVisible());
    EXPECT_FALSE(w->pmPStage->isVisible());
    EXPECT_FALSE(w->pmObject->isVisible());
    w->pmHistory->hide();
    focusColumn(w->payments, QString::number(sum));
    // Two things change from the call before: the currency column brings the history entry, Ctrl
    // brings the object entry.
    w->gridMouseUp(w->payments, inRows, Qt::ControlModifier);
    EXPECT_TRUE(w->pmPStage->isVisible());
    EXPECT_TRUE(w->pmObject->isVisible());
    w->pmHistory->hide();
    dialogs.clear();
    w->pmObjectClick();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Таблица: PROJECTS_PAYMENT\rполе: [%1] (в интерфейсе \"Сумма\")").arg(sum)});

    // "Копировать" puts the focused cell on the clipboard.
    focusColumn(w->payments, QString::number(note));
    run(QStringLiteral("update PROJECTS_PAYMENT set \"%1\" = 'к оплате'").arg(note));
    // The update went straight to the table, so the grid must reload before the copy can see the
    // new text. The column is then focused again.
    w->refreshPaymentsOfCurrentStage();
    focusColumn(w->payments, QString::number(note));
    w->gridMouseUp(w->payments, inRows, Qt::NoModifier);
    w->pmHistory->hide();
    w->pmCopyClick();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("к оплате"));
    focusColumn(w->payments, QString::number(sum));

    // A right click on the projects footer opens the footer menu alone.
    QWidget* footer = w->projects.grid->findChild<QWidget*>(QStringLiteral("footer"));
    ASSERT_TRUE(footer && footer->isVisible());
    focusColumn(w->projects, QStringLiteral("%1").arg(ext));
    // Section positions count from the rows' viewport, so its offset inside the grid is added to
    // get a footer coordinate; 5 pixels more land inside the column.
    const QPoint onFooter(w->projects.grid->header()->sectionViewportPosition(w->projects.columnOf(QString::number(ext)))
                              + w->projects.grid->view()->viewport()->x() + 5, footer->height() / 2);
    QContextMenuEvent right(QContextMenuEvent::Mouse, onFooter, footer->mapToGlobal(onFooter));
    QApplication::sendEvent(footer, &right);
    QMenu* shared = GridPopupMenuManager::instance()->lastMenu();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->isVisible());
    EXPECT_EQ(shared->objectName(), QStringLiteral("footerMenu"));
    EXPECT_FALSE(w->pmHistory->isVisible());
    shared->hide();
    // A menu opened with a delay would appear now, so the row menu is checked once more after the
    // footer menu has closed.
    QApplication::processEvents();
    EXPECT_FALSE(w->pmHistory->isVisible());

    // The header of the stage grid's parent column opens no menu at all.
    QHeaderView* h = w->stages.grid->header();
    const QPoint onExt = h->viewport()->mapToGlobal(QPoint(h->sectionViewportPosition(w->stages.columnOf(QStringLiteral("Ext"))) + 3, 3));
    ASSERT_GE(w->stages.columnOf(QStringLiteral("Ext")), 0);
    // The manager may still remember the footer menu from above, so the pointer is compared
    // instead of expecting none.
    QMenu* before = GridPopupMenuManager::instance()->lastMenu();
    w->gridMouseUp(w->stages, onExt, Qt::NoModifier);
    EXPECT_FALSE(w->pmHistory->isVisible());
    EXPECT_TRUE(!GridPopupMenuManager::instance()->lastMenu() || GridPopupMenuManager::instance()->lastMenu() == before);

    // Two entries, two history lines.
    answerCurrency(QStringLiteral("USD"), QStringLiteral("20"));
    w->gridDblClick(w->payments);
    // The amount is typed with a decimal comma: 2,5 / 10 * 3,5 = 0,875. The sum column still has
    // the focus it was given before the footer steps.
    answerCurrency(QStringLiteral("USD"), QStringLiteral("2,5"));
    w->gridDblClick(w->payments);
    w->gridMouseUp(w->payments, inRows, Qt::NoModifier);
    w->pmHistory->hide();
    QStringList lines;
    projectsRunModal = [&](QDialog* d) {
        lines = qobject_cast<ProjectHistoryDialog*>(d)->reHist->toPlainText().split(QLatin1Char('\n'));
        delete d;
        return 0;
    };
    w->pmPStageClick();
    ASSERT_EQ(lines.size(), 2);
    // Only the end of the line is compared, which leaves its beginning open. The older entry comes
    // first.
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" USD Курс 10-3,5 Кол. (валюта)=20 После перевода=7 Пользователь user"))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("Кол. (валюта)=2,5 После перевода=0,875"))) << lines.at(1).toStdString();
}

TEST_F(ProjectPickersTest, NoMenuForOtherUsers)
{
    // The second user gets role 2 and must not count as an administrator, which is asserted before
    // the click.
    run(QStringLiteral("insert into tUser (id_user, Name, \"delete\") values (2, 'Оператор', 0);"
                       "insert into tUserRole (id_user, id_role) values (2, 2)"));
    openWithParents(folder, 2);
    startAs(2);
    installProjectWindows();
    project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_FALSE(w->isAdministrator());
    QWidget* rows = w->projects.grid->view()->viewport();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), rows->mapToGlobal(QPoint(5, 5)));
    // Sends a real context menu event to the rows, so the way from the widget to the menu is
    // covered too, not just gridMouseUp.
    QApplication::sendEvent(rows, &e);
    EXPECT_FALSE(w->pmHistory->isVisible());
    // Rules out any popup at all, where the line before covers the row menu alone.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}
