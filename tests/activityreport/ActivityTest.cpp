#include "tests/activityreport/ActivityFixture.h"

#include "platform/registry/Registry.h"
#include "tests/support/OfficeSuite.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "reports/UserActivityWindow.h"
#include "shell/Session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QDate actDay(2024, 3, 1);

// One day of a user's work on Анна (folder A): a contact created and a
// field changed late in the evening, a reminder, a history entry and a page
// row added; a change of the next day and one of another user.
class Activity : public ActivityReportTest {
protected:
    void SetUp() override
    {
        ActivityReportTest::SetUp();
        if (HasFatalFailure())
            return;
        savedTitle = titleField;
        savedName = currentUserName;
        titleField = QStringLiteral("Edit1");
        currentUserName = QStringLiteral("user");
        folder = addFolder(QStringLiteral("A"));
        other = addFolder(QStringLiteral("B"));
        anna = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Анна")}});
        peter = addUser(QStringLiteral("Пётр"), {2});
        run(QStringLiteral(
                "insert into Shadowing_Contacts (Field, \"user\", OldValue, NewValue, id_contacts, date) values "
                "('Edit1', 1, '', 'CREATE CONTACT', %1, '2024-03-01 09:00'), ('Edit1', 1, 'а', 'б', %1, '2024-03-01 23:30'),"
                "('Edit1', 1, 'б', 'в', %1, '2024-03-02 10:00'), ('Edit1', %2, 'x', 'y', %1, '2024-03-01 11:00');"
                "insert into Shadowing_Task (id_task, OldValue, NewValue, id_contacts, id_user, operation, Date) values "
                "(1, 'старое', 'новое', %1, 1, 'Task checked', '2024-03-01 12:00');"
                "insert into Shadowing_History (Date, id_user, id_contacts, Message) values ('2024-03-01 13:00', 1, %1, 'звонок');"
                "insert into PageName (Name, NameRus, DeletePages) values ('PageForCont1', 'Звонки', 0);"
                "insert into Shadowing_Page (Page, Field, id_user, OldValue, NewValue, id_contacts, Date) values "
                "('PageForCont1', '0', 1, NULL, 'New String', %1, '2024-03-01 15:00')")
                .arg(anna).arg(peter));
        main->refreshTree();
    }
    void TearDown() override
    {
        titleField = savedTitle;
        currentUserName = savedName;
        ActivityReportTest::TearDown();
    }

    // The window on the day with the boxes given (contactsBox, historyBox, schemeBox, pagesBox).
    UserActivityWindow* run4(bool contacts, bool history, bool scheme, bool pages)
    {
        if (!UserActivityWindow::instance())
            UserActivityWindow::mmActClick();
        UserActivityWindow::instance()->deBegin->setDate(actDay);
        UserActivityWindow::instance()->deEnd->setDate(actDay);
        UserActivityWindow::instance()->contactsBox->setChecked(contacts);
        UserActivityWindow::instance()->historyBox->setChecked(history);
        UserActivityWindow::instance()->schemeBox->setChecked(scheme);
        UserActivityWindow::instance()->pagesBox->setChecked(pages);
        UserActivityWindow::instance()->bbShowClick();
        return UserActivityWindow::instance();
    }
    QStringList rows(UserActivityWindow* w) { return shownRows(w->activityGrid, {"strtype", "NewValue", "operation", "VP"}); }
    // The codes in the order the grid shows the rows.
    QStringList displayRows(UserActivityWindow* w)
    {
        QStringList out;
        const GridModel* m = w->activityGrid->gridModel();
        for (int i = 0; i < m->displayRowCount(); ++i)
            out << m->sourceModel()->index(m->sourceRowAt(i), w->activityGrid->columnByName("strtype")).data().toString();
        return out;
    }
    using ActivityReportTest::run;

    QString savedTitle, savedName;
    int folder = 0, other = 0, anna = 0, peter = 0;
};

} // namespace

// Nothing asked: no rows and an empty totals line.
TEST_F(Activity, AllBoxesClearedGiveNothing)
{
    UserActivityWindow* w = run4(false, false, false, false);
    EXPECT_EQ(w->rowCount(), 0);
    EXPECT_EQ(w->pnlTopResult->text(), "");
}

// Reminders and history only: their rows with their totals, and the two
// items of the totals line two spaces apart.
TEST_F(Activity, RemindersAndHistoryOnly)
{
    UserActivityWindow* w = run4(false, true, false, false);
    EXPECT_EQ(rows(w), QStringList({"Напоминание|новое|выполнено|Анна", "Итого напоминаний*||1|",
                                    "История|||Анна", "Итого истории*||1|"}));
    EXPECT_EQ(w->pnlTopResult->text(), "Напоминаний: 1  Истории: 1");
}

// Every kind over one day (its last minutes included, the next day not):
// codes shown as texts, totals bold, a kind without rows totals 0.
TEST_F(Activity, EveryKindWithItsTotal)
{
    UserActivityWindow* w = run4(true, true, true, true);
    EXPECT_EQ(rows(w), QStringList({"Контакт|Создан контакт*||Анна", "Контакт|б||Анна", "Итого контактов*||2|",
                                    "Напоминание|новое|выполнено|Анна", "Итого напоминаний*||1|",
                                    "История|||Анна", "Итого истории*||1|",
                                    "Итого прохождений по схеме*||0|",
                                    "Закладка|Добавлена строка*||Анна", "Итого закладок*||1|"}));
    EXPECT_EQ(w->pnlTopResult->text(),
              "Контактов: 2  Напоминаний: 1  Истории: 1  Прохождений по схеме: 0  Закладок: 1");
    EXPECT_EQ(w->activityGrid->columnCaption(w->activityGrid->columnsInOrder().first()), "Тип");

    // A click on a header does not sort: the totals stay after their kinds.
    const QStringList before = displayRows(w);
    w->activityGrid->gridModel()->sortByColumn(w->activityGrid->columnByName("strtype"), Qt::DescendingOrder);
    settle();
    EXPECT_EQ(displayRows(w), before);
}

// Only administrators choose the user; others see their own activity.
TEST_F(Activity, UserBoxForAdministratorsOnly)
{
    UserActivityWindow* w = run4(true, false, false, false);
    EXPECT_TRUE(w->lcUser->isEnabled());
    w->lcUser->setCurrentIndex(w->lcUser->findData(peter));
    w->bbShowClick();
    EXPECT_EQ(rows(w), QStringList({"Контакт|y||Анна", "Итого контактов*||1|"}));
    delete UserActivityWindow::instance();

    startAs(peter);
    w = run4(true, false, false, false);
    EXPECT_FALSE(w->lcUser->isEnabled());
    EXPECT_EQ(w->lcUser->currentData().toInt(), peter);
    EXPECT_EQ(rows(w), QStringList({"Контакт|y||Анна", "Итого контактов*||1|"}));
}

// A double click on a total row does nothing; on a contact's row the main
// window goes to the contact's folder and row.
TEST_F(Activity, DoubleClickLeadsToTheContact)
{
    choose(other);
    UserActivityWindow* w = run4(true, false, false, false);
    w->activityGrid->setCurrentSourceRow(2);   // "Итого контактов"
    w->activityGridDoubleClicked();
    EXPECT_EQ(main->gridContactId(), 0);
    w->activityGrid->setCurrentSourceRow(1);
    w->activityGridDoubleClicked();
    EXPECT_EQ(main->gridContactId(), anna);
}

// The export writes the title lines and the texts the grid shows; an empty
// result still has its title lines.
TEST_F(Activity, ExportWritesWhatTheGridShows)
{
    QTemporaryDir dir;
    UserActivityWindow* w = run4(false, false, false, true);
    const sheet::Workbook book = sheet::readWorkbook(w->exportReportAct(false, dir.filePath("a.xlsx")));
    ASSERT_EQ(book.sheets.size(), 1);
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.name, "Users Activity");
    EXPECT_EQ(s.value(0, 0).toString(), "Отчет: \"Активность пользователей\"");
    EXPECT_TRUE(s.value(0, 1).toString().startsWith("Дата: "));
    EXPECT_EQ(s.value(0, 2).toString(), "Пользователь: user");
    EXPECT_EQ(book.format(*s.cell(0, 0)).fontColor, QColor(255, 0, 0));
    ASSERT_EQ(s.rowCount(), 6);
    QStringList first;
    for (int c = 0; c < 8; ++c)
        first << s.value(c, 4).toString();
    EXPECT_EQ(first.mid(0, 6), QStringList({"Закладка", QString::number(anna), "Анна", "Звонки", "", "Добавлена строка"}));
    EXPECT_EQ(s.value(6, 4).toDateTime(), QDateTime(actDay, QTime(15, 0)));
    EXPECT_EQ(s.value(0, 5).toString(), "Итого закладок");
    EXPECT_EQ(s.value(7, 5).toString(), "1");

    run4(false, false, false, false);
    const sheet::Workbook empty = sheet::readWorkbook(w->exportReportAct(false, dir.filePath("b.xlsx")));
    EXPECT_EQ(empty.sheets.first().rowCount(), 3);
}

// Without a stored layout the columns are wide enough for the bold totals
// and the dates with their times; a layout the user left is kept.
TEST_F(Activity, ColumnsFitTheirTextsUntilTheUserSetsThem)
{
    Registry(QStringLiteral("frmAct")).deleteKey(QStringLiteral("dxDBResultat"));
    UserActivityWindow* w = run4(true, true, true, true);
    GridView* grid = w->activityGrid;
    QFont bold = grid->view()->font();
    bold.setBold(true);
    const int type = grid->columnByName("strtype");
    EXPECT_GE(grid->columnWidth(type), QFontMetrics(bold).horizontalAdvance("Итого прохождений по схеме"));
    const int date = grid->columnByName("Date");
    for (int r = 0; r < grid->sourceModel()->rowCount(); ++r) {
        const QString shown = datecodec::displayText(grid->sourceModel()->index(r, date).data());
        EXPECT_GE(grid->columnWidth(date), QFontMetrics(grid->view()->font()).horizontalAdvance(shown)) << shown.toStdString();
    }

    grid->setUserColumnWidth(type, 50);
    w->close();
    settle();
    w = run4(true, false, false, false);
    EXPECT_EQ(w->activityGrid->columnWidth(w->activityGrid->columnByName("strtype")), 50);
}

// "Excel" works without a spreadsheet program: the file is written under the
// user's data folder and the user is told where it is. With LibreOffice
// the file opens in it, and LibreOffice reads what was written.
TEST_F(Activity, ExportWithoutASpreadsheetProgramSaysWhereTheFileIs)
{
    UserActivityWindow* w = run4(false, false, false, true);
    dialogs.clear();
    QString path;
    {
        testoffice::Absent noOffice;
        EXPECT_TRUE(w->bbExcel->isEnabled());
        path = w->exportReportAct(true);
    }
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/Reports/"));
    EXPECT_EQ(sheet::readWorkbook(path).sheets.first().value(0, 4).toString(), "Закладка");
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(testoffice::savedFile(dialogs.messages().first()), path);
    EXPECT_TRUE(testoffice::toldNotOpened(dialogs.messages().first()));
    QFile::remove(path);
}

TEST_F(Activity, ExportOpensInLibreOffice)
{
    if (!testoffice::installed())
        GTEST_SKIP() << "LibreOffice is not installed here";
    UserActivityWindow* w = run4(false, false, false, true);
    dialogs.clear();
    const testoffice::Office office(testoffice::Office::WithWindows);
    testoffice::OfficeStarts starts;
    const QString path = w->exportReportAct(true);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(starts.openedFiles(), QStringList{path});
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(testoffice::savedFile(dialogs.messages().first()), path);
    EXPECT_FALSE(testoffice::toldNotOpened(dialogs.messages().first()));
    EXPECT_TRUE(testoffice::readByOffice(path).contains(QStringLiteral("Закладка")));
    QFile::remove(path);
}
