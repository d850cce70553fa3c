#include "tests/activityreport/ActivityFixture.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "reports/ContactTasksReportWindow.h"
#include "shell/Session.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Responsibilities for Анна, Борис and Вера from 5 March 2024: one with a
// task, one whose task is gone, one whose user is gone; one begun earlier
// and one ended are never listed. Edit2 (a guide field) names Анна by a
// guide value and Борис by an id without one.
class ContTask : public ActivityReportTest {
protected:
    void SetUp() override
    {
        ActivityReportTest::SetUp();
        if (HasFatalFailure())
            return;
        const int folder = addFolder(QStringLiteral("A"));
        const int city = scalar("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Москва') returning id").toInt();
        anna = addContact(folder, {{"Edit1", "Анна"}, {"Edit2", QString::number(city)}});
        boris = addContact(folder, {{"Edit1", "Борис"}, {"Edit2", "99999"}});
        vera = addContact(folder, {{"Edit1", "Вера"}});
        peter = addUser(QStringLiteral("Пётр"), {2});
        const int task = scalar("insert into TaskCondition (name, FlagDelete) values ('Звонок', 0) returning id").toInt();
        run(QStringLiteral(
                "insert into Contact_Responsible (id_contacts, id_user, id_TaskCondition, date_begin, Flag_Delete) values "
                "(%1, 1, %4, '2024-03-05 10:00', 0), (%2, %5, 999, '2024-03-06', NULL), (%3, 77, %4, '2024-03-07', 0),"
                "(%1, 1, %4, '2024-03-04 23:59', 0), (%2, 1, %4, '2024-03-08', 1)")
                .arg(anna).arg(boris).arg(vera).arg(task).arg(peter));
        main->refreshTree();
    }

    // The report as user 1 opens it with `title` as his title field.
    ContactTasksReportWindow* open(const QString& title)
    {
        run("delete from Field_AppearName where id_user = 1");
        db::Query q(conn, "insert into Field_AppearName (id_user, field_name_eng) values (1, :@f)");
        q.bind("f", title).execSQL();
        ContactTasksReportWindow::mmReportContTaskClick();
        ContactTasksReportWindow::instance()->deBegin->setDate(QDate(2024, 3, 5));
        ContactTasksReportWindow::instance()->reopenList();
        return ContactTasksReportWindow::instance();
    }
    QStringList rows(ContactTasksReportWindow* w) { return shownRows(w->gridRes, {"id_contacts", "TaskName", "UserName", "PZ"}); }
    QString row(int contact, const char* rest) { return QString::number(contact) + QString::fromUtf8(rest); }

    int anna = 0, boris = 0, vera = 0, peter = 0;
};

} // namespace

// All users: the box is disabled and its user ignored; contacts are named
// as every window names them: a guide title shows the value's text, an id
// without a value the id as stored, a contact with nothing there "№" and its
// number; a missing task an empty task, a removed user an empty user.
TEST_F(ContTask, AllUsersWithAGuideTitle)
{
    ContactTasksReportWindow* w = open(QStringLiteral("Edit2"));
    EXPECT_TRUE(w->rbAll->isChecked());
    EXPECT_FALSE(w->lookupUserFrom->isEnabled());
    w->lookupUserFrom->setCurrentIndex(w->lookupUserFrom->findData(peter));
    w->bbSave->click();
    EXPECT_EQ(rows(w), QStringList({row(anna, "|Звонок|user|Москва"), row(boris, "||Пётр|99999"),
                                    row(vera, "|Звонок||№ ") + QString::number(vera)}));
}

// One user: only that user's rows, the title column as it is stored; the
// box reruns the report when a user is chosen in it.
TEST_F(ContTask, OneUser)
{
    ContactTasksReportWindow* w = open(QStringLiteral("Edit1"));
    EXPECT_EQ(w->lookupUserFrom->currentData().toInt(), 1);
    w->rbOneUser->click();
    EXPECT_TRUE(w->lookupUserFrom->isEnabled());
    EXPECT_EQ(rows(w), QStringList({row(anna, "|Звонок|user|Анна")}));
    const int index = w->lookupUserFrom->findData(peter);
    w->lookupUserFrom->setCurrentIndex(index);
    emit w->lookupUserFrom->activated(index);
    EXPECT_EQ(rows(w), QStringList({row(boris, "||Пётр|Борис")}));
    EXPECT_EQ(w->gridRes->columnCaption(w->gridRes->columnByName("PZ")), "Контакт");
}

// A title field that is not a contact column falls back to the first text
// field, and its text never reaches a statement.
TEST_F(ContTask, UnknownTitleFieldShowsTheFirstTextField)
{
    ContactTasksReportWindow* w = open(QStringLiteral("Edit1\"; drop table tUser; --"));
    EXPECT_EQ(rows(w).first(), row(anna, "|Звонок|user|Анна"));
    EXPECT_GT(count("select count(*) from tUser"), 0);
}

// A double click with no card open opens the card of the row's contact.
TEST_F(ContTask, DoubleClickOpensTheCard)
{
    ContactTasksReportWindow* w = open(QStringLiteral("Edit1"));
    ASSERT_FALSE(main->cardLink()->exists());
    w->gridRes->setCurrentSourceRow(1);
    w->gridResDblClick();
    ASSERT_TRUE(main->cardLink()->exists());
    EXPECT_EQ(main->cardLink()->shownContact(), boris);
    EXPECT_EQ(main->gridContactId(), boris);
}
