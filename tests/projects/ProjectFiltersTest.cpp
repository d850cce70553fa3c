// Project filters: how the window runs them and the filters dialog with the
// module names.
#include "tests/projects/ProjectsFixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>

// Checks which projects a filter lets into the window, how a broken filter is replaced, and how
// the filters dialog changes filters and module names. A filter is a stored SQL statement whose
// :@id_contacts parameter the window fills in, with the contact or with -2 in the mode without
// links. Tests prepare rows, call `showContacts` before `open`, and then compare the ids in the
// grid. The dialog writes to the tables, and the window picks up its changes when the dialog
// closes or when the names are confirmed.
TEST_F(ProjectsTest, NotLinkedModeRunsFiltersForMinusTwo)
{
    const int c = contact(QStringLiteral("Иванов"));
    project(c);
    const int loose = project(-2);
    run(QStringLiteral("insert into PROJECTS_SET (id_user, NoLinks) values (1, 1)"));
    showContacts(c);
    ProjectsWindow* w = open();
    EXPECT_EQ(w->cbNoList->currentIndex(), 1);
    EXPECT_TRUE(w->cbNoList->isHidden());
    EXPECT_EQ(w->targetContactId, -2);
    EXPECT_EQ(ids(w->projects), (QList<qint64>{loose}));
    // Any filter gets -2, also after a pick from the list.
    const int other = filter(QStringLiteral("Мои"), QStringLiteral("select * from Projects where id_contacts = :@id_contacts"));
    w->fillFilterList();
    w->selectFilterById(other);
    w->cbFiltersCloseUp();
    EXPECT_EQ(ids(w->projects), (QList<qint64>{loose}));
}

TEST_F(ProjectsTest, FailingFilterFallsBackToTheContactsLiveProjects)
{
    const int c = contact(QStringLiteral("Иванов"));
    const int mine = project(c);
    const int gone = project(c);
    // The deletion time lies an hour ahead, yet the project must stay hidden: the flag decides,
    // not the date.
    run(QStringLiteral("update PROJECTS set FlagDelete = 1, DateDelete = now() + interval '1 hour' where id = %1").arg(gone));
    // Another contact's project shows that the fallback is still limited to the contact on screen.
    project(contact(QStringLiteral("Петров")));
    // Three ways to fail: a valid statement that ignores the contact and would list everybody's
    // projects, one that the server rejects, and one that runs but returns no project columns.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Без параметра"), QStringLiteral("select * from Projects")},
        {QStringLiteral("С ошибкой"), QStringLiteral("select * from Nowhere where id_contacts = :@id_contacts")},
        {QStringLiteral("Не те столбцы"), QStringLiteral("select 1 as x where :@id_contacts > 0")},
    };
    showContacts(c);
    for (const auto& [name, sql] : cases) {
        SCOPED_TRACE(name.toStdString());
        // Clears the flag left by the previous case, so the filter under test is the only default.
        run(QStringLiteral("update PROJECTS_FILTERS set FlagDefault = 0"));
        const int bad = filter(name, sql);
        run(QStringLiteral("update PROJECTS_FILTERS set FlagDefault = 1 where id = %1").arg(bad));
        dialogs.clear();
        // The window remembers its last filter between openings. Without removing that, the second
        // case could start from the remembered index and not from the new default.
        Registry(QStringLiteral("frmProjects")).deleteValue(QStringLiteral("cbFiltersItemIndex"));
        ProjectsWindow* w = open();
        EXPECT_EQ(dialogs.messages(),
                  QStringList{QStringLiteral("Не смог выполнить фильтр \"%1\", перехожу к первому фильтру ").arg(name)});
        EXPECT_EQ(ids(w->projects), (QList<qint64>{mine}));
        EXPECT_EQ(w->cbFilters->currentIndex(), 0);
        w->close();
        QApplication::processEvents();
    }
}

TEST_F(ProjectsTest, ArrowKeysDoNotChangeTheFilter)
{
    filter(QStringLiteral("Я последний"), QStringLiteral("select * from Projects where id_contacts = :@id_contacts"));
    const int c = contact(QStringLiteral("Иванов"));
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_EQ(w->cbFilters->count(), 2);
    const int before = w->cbFilters->currentIndex();
    QTest::keyClick(w->cbFilters, Qt::Key_Down);
    QTest::keyClick(w->cbFilters, Qt::Key_Up);
    EXPECT_EQ(w->cbFilters->currentIndex(), before);
}

TEST_F(ProjectsTest, FilterDialogKeepsFilterOneAndTheDefault)
{
    const int c = contact(QStringLiteral("Иванов"));
    showContacts(c);
    ProjectsWindow* w = open();
    auto* d = new ProjectFiltersDialog(w);
    d->show();
    ASSERT_EQ(d->focusedFilter(), 1);
    EXPECT_TRUE(d->lmdMemoSql->isReadOnly());
    EXPECT_TRUE(d->lmdMemoUpdate->isReadOnly());
    EXPECT_TRUE(d->lmdMemoSql->toPlainText().contains(QStringLiteral(":@id_contacts")));
    // Filter 1 is what the window falls back to, so its deletion is refused with a message and its
    // flag stays clear.
    d->tbDeleteProjectsClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Фильтр Все проекты удалять нельзя")});
    EXPECT_EQ(scalar(QStringLiteral("select coalesce(FlagDelete, 0) from PROJECTS_FILTERS where id = 1")).toInt(), 0);

    // A new filter: named in the grid, its statement stored from the memo.
    d->tbAddProjectsClick();
    const int added = d->focusedFilter();
    ASSERT_GT(added, 1);
    EXPECT_FALSE(d->lmdMemoSql->isReadOnly());
    d->renameFilter(d->dxDBGrid->currentSourceRow(), QStringLiteral("Новый"));
    d->lmdMemoSql->setPlainText(QStringLiteral("select * from Projects where id_contacts = :@id_contacts"));
    // Setting the text from code is followed by an explicit store; the query then reads the name
    // and the statement from the same row.
    d->storeMemo(d->lmdMemoSql);
    EXPECT_EQ(scalar(QStringLiteral("select Name || '|' || SQL_Script from PROJECTS_FILTERS where id = %1").arg(added)).toString(),
              QStringLiteral("Новый|select * from Projects where id_contacts = :@id_contacts"));

    // Unticking the only default leaves none until a filter is applied.
    d->dxDBGrid->setCurrentSourceRow(0);
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from PROJECTS_FILTERS where FlagDefault = 1")).toInt(), 1);
    d->toggleDefault(0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PROJECTS_FILTERS where FlagDefault = 1")).toInt(), 0);
    // The default is restored while the dialog closes, and the events must run before its instance
    // is gone. With no default left, filter 1 gets the flag again.
    d->reject();
    QApplication::processEvents();
    EXPECT_EQ(ProjectFiltersDialog::instance(), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id::text, ',') from PROJECTS_FILTERS where FlagDefault = 1")).toString(),
              QStringLiteral("1"));
    // `filterIds` runs parallel to the combo box, so the current index leads to the filter's id.
    EXPECT_EQ(w->filterIds.at(w->cbFilters->currentIndex()), 1);

    // Deleting the default clears its flag; the lowest live filter takes over.
    run(QStringLiteral("update PROJECTS_FILTERS set FlagDefault = case when id = %1 then 1 else 0 end").arg(added));
    d = new ProjectFiltersDialog(w);
    d->show();
    d->dxDBGrid->setCurrentSourceRow(1);
    ASSERT_EQ(d->focusedFilter(), added);
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    d->tbDeleteProjectsClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Удалить фильтр Новый?")});
    // Packs two flags into one number: deleted and no longer default gives 1 * 10 + 0 = 10, while
    // a default left behind would give 11.
    EXPECT_EQ(scalar(QStringLiteral("select FlagDelete * 10 + FlagDefault from PROJECTS_FILTERS where id = %1").arg(added)).toInt(), 10);
    d->reject();
    QApplication::processEvents();
    EXPECT_EQ(w->filterIds, QList<int>{1});
    EXPECT_EQ(w->cbFilters->currentIndex(), 0);
}

TEST_F(ProjectsTest, ModuleNamesAreStoredExactly)
{
    const int c = contact(QStringLiteral("Иванов"));
    showContacts(c);
    ProjectsWindow* w = open();
    auto* d = new ProjectFiltersDialog(w);
    d->show();
    EXPECT_EQ(d->projectsCaptionEdit->text(), QStringLiteral("Проекты"));
    // The outer spaces must be trimmed, while the apostrophe must reach the table and come back
    // unchanged. The quotes in the window name below test the same thing.
    d->projectsCaptionEdit->setText(QStringLiteral(" Сделки O'Brien "));
    d->stagesCaptionEdit->setText(QStringLiteral("Шаги"));
    d->paymentsCaptionEdit->setText(QStringLiteral("Платежи"));
    d->leProject->setText(QStringLiteral("Окно 'сделок'"));
    d->bbOkClick();
    EXPECT_EQ(w->panelCaption(0), QStringLiteral("Сделки O'Brien"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Окно 'сделок'"));
    EXPECT_EQ(w->tbSetPr->toolTip(), QStringLiteral("Настройка таблицы \"Окно 'сделок'\""));
    EXPECT_EQ(main->menuItem(QStringLiteral("mmProjects"))->text(), QStringLiteral("Окно 'сделок'"));
    // Sorting by NameConst fixes the order of the joined text, so all four names can be compared
    // in one string.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(NameConst || '=' || ValueConst, ';' order by NameConst) from PROJECTS_CONST"))
                  .toString(),
              QStringLiteral("PAYMENT=Платежи;PROJECTS=Сделки O'Brien;STAGE=Шаги;WINDOW_PROJECTS=Окно 'сделок'"));
    d->reject();
    w->close();
    QApplication::processEvents();

    // Reopened, the window takes its names from the table.
    w = open();
    EXPECT_EQ(w->panelCaption(0), QStringLiteral("Сделки O'Brien"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Окно 'сделок'"));

    // An emptied window name removes its row.
    d = new ProjectFiltersDialog(w);
    d->show();
    d->leProject->clear();
    d->bbOkClick();
    // The row itself must disappear; storing an empty name would leave a count of 1.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PROJECTS_CONST where NameConst = 'WINDOW_PROJECTS'")).toInt(), 0);
    d->reject();
}
