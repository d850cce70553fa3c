#include "tests/activityreport/ActivityFixture.h"

#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridView.h"
#include "reports/WorkTimeWindow.h"
#include "shell/Session.h"

#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>

namespace {

const QDate wtDay(2024, 3, 10);

// Periods of work of "user" (id 1) and Пётр around 10 March 2024.
class WorkTime : public ActivityReportTest {
protected:
    void SetUp() override
    {
        ActivityReportTest::SetUp();
        if (HasFatalFailure())
            return;
        peter = addUser(QStringLiteral("Пётр"), {2});
        run(QStringLiteral(
                "insert into tUserStat (Date, id_user, DateBegin, DateEnd) values "
                "('2024-03-10', 1, '2024-03-10 23:00', '2024-03-11 01:30'),"     // over midnight: 2:30
                "('2024-03-11', 1, '2024-03-11 08:00', '2024-03-12 09:00:59'),"  // 25 hours
                "('2024-03-09', 1, '2024-03-09 22:00', '2024-03-10 01:00'),"     // begun the day before
                "('2024-03-11', 1, '2024-03-11 10:00', NULL),"                   // still open
                "('2024-03-10', %1, '2024-03-10 10:00', '2024-03-10 11:05'),"
                "('2024-03-10', %1, '2024-03-10 12:00', '2024-03-10 13:00')").arg(peter));
    }

    WorkTimeWindow* open()
    {
        WorkTimeWindow::mmActUserClick();
        return WorkTimeWindow::instance();
    }
    void tick(WorkTimeWindow* w, const QList<int>& users)
    {
        for (int i = 0; i < w->cbDest->count(); ++i)
            w->cbDest->item(i)->setCheckState(users.contains(w->userIds.at(i)) ? Qt::Checked : Qt::Unchecked);
    }
    void period(WorkTimeWindow* w, const QDate& from, const QDate& to)
    {
        w->deBegin->setDate(from);
        w->deEnd->setDate(to);
    }
    QStringList rows(WorkTimeWindow* w) { return shownRows(w->gridBlanc, {"DateBegin", "Res", "UserName"}); }

    int peter = 0;
};

} // namespace

// The current user is ticked at start; a period's length is its whole
// difference in minutes (over midnight, over a day); periods begun before
// the first day or still open are left out.
TEST_F(WorkTime, LengthsAndWhichPeriodsCount)
{
    WorkTimeWindow* w = open();
    ASSERT_EQ(w->cbDest->count(), 2);
    EXPECT_EQ(w->cbDest->item(w->userIds.indexOf(1))->checkState(), Qt::Checked);
    EXPECT_EQ(w->cbDest->item(w->userIds.indexOf(peter))->checkState(), Qt::Unchecked);
    period(w, wtDay, wtDay.addDays(2));
    w->bbReportClick();
    EXPECT_EQ(rows(w), QStringList({"2024-03-10T23:00:00.000|2:30|user", "2024-03-11T08:00:00.000|25:0|user"}));
    EXPECT_EQ(w->pnlFullTime->text(), "Итого (час:мин) 27:30");
    EXPECT_EQ(w->gridBlanc->columnCaption(w->gridBlanc->columnByName("Res")), "Итого (час:мин)");

    // One day: the period ending after midnight is not in it.
    period(w, wtDay, wtDay);
    w->bbReportClick();
    EXPECT_EQ(rows(w), QStringList());
    EXPECT_EQ(w->pnlFullTime->text(), "Итого (час:мин) 0:0");
}

// The total of several users' periods, hours and minutes without leading
// zeros; no user ticked changes nothing.
TEST_F(WorkTime, TotalAndNoUserTicked)
{
    WorkTimeWindow* w = open();
    tick(w, {peter});
    period(w, wtDay, wtDay);
    w->bbReportClick();
    EXPECT_EQ(rows(w), QStringList({"2024-03-10T10:00:00.000|1:5|Пётр", "2024-03-10T12:00:00.000|1:0|Пётр"}));
    EXPECT_EQ(w->pnlFullTime->text(), "Итого (час:мин) 2:5");

    tick(w, {});
    period(w, wtDay.addDays(-5), wtDay.addDays(5));
    w->bbReportClick();
    EXPECT_EQ(w->rowCount(), 2);
    EXPECT_EQ(w->pnlFullTime->text(), "Итого (час:мин) 2:5");
}

// Users of the current user's name are all ticked at start.
TEST_F(WorkTime, NamesakesOfTheCurrentUserAreTicked)
{
    const int namesake = addUser(QStringLiteral("user"), {2});
    WorkTimeWindow* w = open();
    ASSERT_EQ(w->cbDest->count(), 3);
    for (int id : {1, namesake})
        EXPECT_EQ(w->cbDest->item(w->userIds.indexOf(id))->checkState(), Qt::Checked) << id;
}

// The export: title lines, the bold caption row and the rows; nothing to
// export writes no file.
TEST_F(WorkTime, ExportCaptionsAndRows)
{
    QTemporaryDir dir;
    WorkTimeWindow* w = open();
    tick(w, {peter});
    period(w, wtDay, wtDay);
    w->bbReportClick();
    const sheet::Workbook book = sheet::readWorkbook(w->exportReportAct(false, dir.filePath("t.xlsx")));
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.name, "Program Usage Time");
    EXPECT_EQ(s.value(0, 0).toString(), "Отчет: \"Время работы в программе\"");
    QStringList captions, first;
    for (int c = 0; c < 5; ++c) {
        captions << s.value(c, 4).toString();
        EXPECT_TRUE(book.format(*s.cell(c, 4)).bold);
    }
    EXPECT_EQ(captions, QStringList({"Дата", "Начало работы", "Конец работы", "Итого (час:мин)", "Пользователь"}));
    EXPECT_EQ(s.value(1, 5).toDateTime(), QDateTime(wtDay, QTime(10, 0)));
    EXPECT_EQ(s.value(3, 5).toString(), "1:5");
    EXPECT_EQ(s.value(4, 6).toString(), "Пётр");
    EXPECT_EQ(s.rowCount(), 7);

    period(w, wtDay.addYears(-1), wtDay.addYears(-1));
    w->bbReportClick();
    EXPECT_EQ(w->exportReportAct(false, dir.filePath("empty.xlsx")), QString());
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.xlsx")));
}
