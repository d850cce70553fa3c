// The projects window: opening, saved state, the chain of loads between the
// three grids, rights and the contact panel.
#include "tests/projects/ProjectsFixture.h"

#include "sql/installer/SchemaInstaller.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

// The contact panel names the contact as every window does: the naming
// field before the title field, "№ N" for a contact with nothing there.
TEST_F(ProjectsTest, ContactPanelFollowsTheOneTitleRule)
{
    run(QStringLiteral("alter table Contacts add column Nick varchar(250);"
                       "insert into Field_Name (Field, Field_Name, Guide) values ('Nick', 'Прозвище', 0)"));
    const int c = contact(QStringLiteral("Иванов"));
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_NE(w, nullptr);
    const struct {
        const char* what;
        const char* setup;
        QString shown;
    } cases[] = {
        {"the title field", "", QStringLiteral("Иванов")},
        {"the naming field before it", "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Nick')",
         QStringLiteral("Ваня")},
        {"an empty naming field", "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Nick');"
         "update Contacts set Nick = ''", QStringLiteral("№ %1").arg(c)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        run(QStringLiteral("delete from FieldNameUniqueContacts; update Contacts set Nick = 'Ваня'"));
        if (*k.setup)
            run(QString::fromUtf8(k.setup));
        w->showContactCaption(c);
        EXPECT_EQ(w->contactCaption(), k.shown);
    }
}

TEST_F(ProjectsTest, FirstOpeningAndReopeningWhereItWasLeft)
{
    const int c = contact(QStringLiteral("Иванов"));
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(700, 500));
    // No place of its own yet: the program centres it on the main window
    // (a place written on the first opening would stick at the top-left).
    EXPECT_FALSE(Registry(QStringLiteral("frmProjects")).valueExists(QStringLiteral("LeftForm")));
    for (QToolButton* b : {w->tbEditTableProjects, w->tbEditTableStage, w->tbEditTablePayment, w->tbSumProject,
                           w->tbSumStage, w->tbSumPayment, w->tbSetPr, w->tbSetSt, w->tbSetPay})
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    for (QWidget* panel : {static_cast<QWidget*>(w->pnlBottomClient), w->pnlPayment, w->pnlTopR, w->pnlStageFile, w->pnlPayFile})
        EXPECT_FALSE(panel->isHidden()) << panel->objectName().toStdString();
    EXPECT_EQ(w->cbPayment->currentIndex(), 0);
    ASSERT_GE(w->cbFilters->currentIndex(), 0);
    EXPECT_EQ(w->filterIds.at(w->cbFilters->currentIndex()), 1);
    EXPECT_EQ(w->cbFilters->currentText(), QStringLiteral("Все проекты"));
    EXPECT_EQ(w->contactCaption(), QStringLiteral("Иванов"));
    EXPECT_EQ(w->targetContactId, c);

    w->move(240, 180);
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(ProjectsWindow::instance(), nullptr);
    EXPECT_EQ(Registry(QStringLiteral("frmProjects")).readInteger(QStringLiteral("LeftForm")), 240);
    w = open();
    EXPECT_EQ(w->pos(), QPoint(240, 180));
}

TEST_F(ProjectsTest, ReloadChainFollowsTheUsersMoves)
{
    const int c = contact(QStringLiteral("Иванов"));
    const int empty = project(c);
    const int p = project(c);
    const int s1 = stage(p);
    const int s2 = stage(p);
    const int pay1 = payment(s1);
    const int pay2 = payment(s2);
    const int pay3 = payment(s2);
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_EQ(ids(w->projects), (QList<qint64>{empty, p}));
    // A project without stages: no stages, the payments of stage -1 (none).
    EXPECT_TRUE(ids(w->stages).isEmpty());
    EXPECT_TRUE(ids(w->payments).isEmpty());

    // Another project: its first stage is focused and its payments loaded.
    userMove(w, w->projects, 1);
    EXPECT_EQ(ids(w->stages), (QList<qint64>{s1, s2}));
    EXPECT_EQ(w->stages.focusedId(), s1);
    EXPECT_EQ(ids(w->payments), (QList<qint64>{pay1}));
    userMove(w, w->stages, 1);
    EXPECT_EQ(ids(w->payments), (QList<qint64>{pay2, pay3}));

    // A move the program makes in the stages starts no reload.
    w->projects.grid->view()->setFocus();
    w->stages.grid->setCurrentSourceRow(0);
    EXPECT_EQ(ids(w->payments), (QList<qint64>{pay2, pay3}));

    // Payments of the whole project: moving between its stages keeps the focused payment.
    w->cbPayment->setCurrentIndex(1);
    w->refreshPaymentsOfCurrentStage();
    EXPECT_EQ(ids(w->payments), (QList<qint64>{pay1, pay2, pay3}));
    w->payments.grid->setCurrentSourceRow(2);
    userMove(w, w->stages, 1);
    EXPECT_EQ(w->payments.focusedId(), pay3);
}

TEST_F(ProjectsTest, FilterOverSeveralContactsFollowsTheFocusedProject)
{
    const int ivanov = contact(QStringLiteral("Иванов"));
    const int petrov = contact(QStringLiteral("Петров"));
    const int p1 = project(ivanov);
    const int p2 = project(petrov);
    const int all = filter(QStringLiteral("Все живые"),
                           QStringLiteral("select * from Projects where coalesce(FlagDelete,0)=0 and :@id_contacts <> 0 order by id"));
    run(QStringLiteral("update PROJECTS_FILTERS set FlagDefault = case when id = %1 then 1 else 0 end").arg(all));
    showContacts(ivanov);
    ProjectsWindow* w = open();
    ASSERT_EQ(ids(w->projects), (QList<qint64>{p1, p2}));
    userMove(w, w->projects, 1);
    EXPECT_EQ(w->targetContactId, petrov);
    EXPECT_EQ(w->contactCaption(), QStringLiteral("Петров"));
    userMove(w, w->projects, 0);
    EXPECT_EQ(w->contactCaption(), QStringLiteral("Иванов"));
}

TEST_F(ProjectsTest, RightsHideToolsAndPayments)
{
    run(QStringLiteral("insert into tUser (id_user, Name, \"delete\") values (2, 'Оператор', 0);"
                       "insert into tUserRole (id_user, id_role) values (2, 2);"
                       "insert into tRoleTablePanel (id_role, visible, InvisiblePay) values (2, 1, 1)"));
    const int c = contact(QStringLiteral("Иванов"));
    openWithParents(folder, 2);
    startAs(2);
    installProjectWindows();
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_NE(w, nullptr);
    for (QToolButton* b : {w->tbSetPr, w->tbSetSt, w->tbSetPay, w->tbFieldProjects, w->tbFieldStage, w->tbFieldPayment,
                           w->tbAutoCalcProjects, w->tbAutoCalcStage, w->tbAutoCalcPayment, w->tbFilters,
                           w->tbDisappearPayFrame})
        EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
    EXPECT_EQ(w->projects.grid->view()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(w->pnlPayment->isHidden());

    // An administrator keeps everything, whatever his other roles say.
    w->close();
    QApplication::processEvents();
    run(QStringLiteral("insert into tUserRole (id_user, id_role) values (2, 1)"));
    w = open();
    EXPECT_FALSE(w->tbFilters->isHidden());
    EXPECT_FALSE(w->pnlPayment->isHidden());
    EXPECT_EQ(w->projects.grid->view()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

TEST_F(ProjectsTest, ContactStepsAndALostContact)
{
    const int first = contact(QStringLiteral("Иванов"));
    const int last = contact(QStringLiteral("Петров"));
    const int p = project(last);
    showContacts(last);
    ASSERT_EQ(main->gridContactId(), last);
    ASSERT_EQ(gridContacts().last(), last);
    ProjectsWindow* w = open();
    ASSERT_EQ(ids(w->projects), (QList<qint64>{p}));

    // "Ниже" on the last row changes nothing.
    w->imRight->click();
    EXPECT_EQ(w->targetContactId, last);
    EXPECT_EQ(main->gridContactId(), last);
    EXPECT_EQ(ids(w->projects), (QList<qint64>{p}));

    // "Выше" moves the grid and the window to the contact above.
    w->imLeft->click();
    EXPECT_EQ(main->gridContactId(), first);
    EXPECT_EQ(w->targetContactId, first);
    EXPECT_EQ(w->contactCaption(), QStringLiteral("Иванов"));
    EXPECT_TRUE(ids(w->projects).isEmpty());

    // Without a contact in the grid the window closes.
    const int empty = addFolder(QStringLiteral("Пустая"));
    main->refreshTree();
    choose(empty);
    w->reloadForMainGridContact();
    QApplication::processEvents();
    EXPECT_EQ(ProjectsWindow::instance(), nullptr);
}

TEST_F(ProjectsTest, NoContactColumnRefusesToOpen)
{
    main->mainGridModel->setResult(nullptr);
    open();
    EXPECT_EQ(ProjectsWindow::instance(), nullptr);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Вы должны выбрать запись в таблице")});
}

TEST_F(ProjectsTest, FooterKindsFilesModeAndAMissingFilterChoice)
{
    const int name = field(QStringLiteral("PROJECTS"), QStringLiteral("Название"), 1);
    const int sum = field(QStringLiteral("PROJECTS"), QStringLiteral("Сумма"), 2);
    run(QStringLiteral("insert into PROJECTS_SUMMARY_TYPE (TableName, FieldName, FieldType, FlagDelete) values "
                       "('gridProjects', '%1', 'cstSum', 0), ('gridProjects', '999', 'cstMax', 0)").arg(sum));
    const int c = contact(QStringLiteral("Иванов"));
    const int p = project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    EXPECT_EQ(w->projects.grid->gridModel()->footerSummary(w->projects.columnOf(QString::number(sum))), SummaryKind::Sum);
    // The kind of a column that is gone is put aside.
    EXPECT_EQ(scalar(QStringLiteral("select FlagDelete from PROJECTS_SUMMARY_TYPE where FieldName = '999'")).toInt(), 1);

    // Without a chosen filter the default one runs, without a message.
    w->cbFilters->setCurrentIndex(-1);
    w->applyProjectFilter(c, -1);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(w->filterIds.value(w->cbFilters->currentIndex()), 1);
    EXPECT_EQ(ids(w->projects), (QList<qint64>{p}));

    // Closing stores the kinds of the visible columns and the files mode.
    w->rbAllProj->click();
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(FieldName || '=' || FieldType, ',' order by FieldName) from PROJECTS_SUMMARY_TYPE "
                                    "where TableName = 'gridProjects' and coalesce(FlagDelete, 0) = 0")).toString(),
              QStringLiteral("%1=cstNone,%2=cstSum").arg(name).arg(sum));
    w = open();
    EXPECT_TRUE(w->rbAllProj->isChecked());
    EXPECT_EQ(w->lblStageFiles->text(), QStringLiteral("  Файлы к проекту"));
}

// A new company database as the installer makes it: its starter project
// fields let a project made through the window show in the grid, with its
// stage and payment, and a name typed into it stay there after a reload.
TEST_F(ProjectsTest, ANewCompanysProjectShowsAfterSaving)
{
    run(QStringLiteral("delete from PROJECTS_FIELDS"));
    schema::SchemaInstaller::installStarterCard(conn);
    const int c = contact(QStringLiteral("Иванов"));
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_TRUE(ids(w->projects).isEmpty());
    w->tbAddProjects->click();
    ASSERT_EQ(ids(w->projects).size(), 1);
    EXPECT_EQ(ids(w->stages).size(), 1);
    EXPECT_EQ(ids(w->payments).size(), 1);
    auto shownCaptions = [](const ProjectGrid& g) {
        QStringList out;
        for (int col = 0; col < g.columns->columnCount(); ++col)
            if (g.grid->isColumnVisible(col))
                out << g.columns->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        return out;
    };
    EXPECT_TRUE(shownCaptions(w->projects).contains(QStringLiteral("Название"))) << shownCaptions(w->projects).join('|').toStdString();
    EXPECT_TRUE(shownCaptions(w->stages).contains(QStringLiteral("Этап"))) << shownCaptions(w->stages).join('|').toStdString();
    EXPECT_TRUE(shownCaptions(w->payments).contains(QStringLiteral("Сумма"))) << shownCaptions(w->payments).join('|').toStdString();

    const QString name = scalar(QStringLiteral("select id from PROJECTS_FIELDS where TableName = 'PROJECTS' and Field = 'Название'")).toString();
    ASSERT_FALSE(name.isEmpty());
    const qint64 p = w->projects.focusedId();
    const int row = w->projects.grid->currentSourceRow();
    ASSERT_TRUE(w->projects.grid->editCell(row, w->projects.columnOf(name)));
    auto* editor = qobject_cast<QLineEdit*>(w->projects.grid->cellEditor());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Поставка столов"));
    w->projects.grid->commitCellEditor();
    w->close();
    QApplication::processEvents();
    w = open();
    ASSERT_EQ(ids(w->projects), QList<qint64>{p});
    EXPECT_EQ(w->projects.focusedValue(name).toString(), QStringLiteral("Поставка столов"));
}
