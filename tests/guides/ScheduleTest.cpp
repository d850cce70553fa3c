#include "tests/card/CardFixture.h"

#include "guides/GuidePickerDialog.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/WorkScheduleListDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimeEdit>
#include <QTreeWidgetItem>

namespace {

class Schedules : public CardTest {
protected:
    void TearDown() override
    {
        guidewindows::runModal = [](QDialog* d) { return d->exec(); };
        delete WorkScheduleDialog::instance();
        CardTest::TearDown();
    }
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().at(0));
    }
    // The work-schedule guide: the contact field "grafik".
    void addScheduleGuide()
    {
        addField(QStringLiteral("grafik"), QStringLiteral("varchar(250)"), QStringLiteral("График"), true);
        run(QStringLiteral("update Field_Name set AdvancedNameGuide='MultiGuideSheduler' where Field='grafik'"));
    }
    // The dialog answers by naming the schedule and saving.
    void saveAs(const QString& name, const std::function<void(WorkScheduleDialog*)>& more = {})
    {
        guidewindows::runModal = [name, more](QDialog* d) {
            auto* s = qobject_cast<WorkScheduleDialog*>(d);
            if (!s)
                return int(QDialog::Rejected);
            s->show();
            s->nameEdit()->setText(name);
            if (more)
                more(s);
            s->bbSaveClick();
            return s->result();
        };
    }
};

} // namespace

// A new dialog: Monday-Friday working without breaks, the weekend off, all
// times 00:00; ticking Saturday enables its times and ticks its break;
// unticking the break clears its times; the top row copies Monday.
TEST_F(Schedules, DialogDaysFollowTheirBoxes)
{
    WorkScheduleDialog* d = WorkScheduleDialog::shared();
    d->clearSchedule();
    d->show();
    for (int day = 1; day <= 7; ++day) {
        SCOPED_TRACE(day);
        EXPECT_EQ(d->dayBox(day)->isChecked(), day <= 5);
        EXPECT_FALSE(d->breakBox(day)->isChecked());
        for (int w = 1; w <= 4; ++w) {
            EXPECT_EQ(d->timeEdit(day, w)->time(), QTime(0, 0));
            EXPECT_EQ(d->timeEdit(day, w)->isEnabled(), day <= 5 && w <= 2);
        }
    }
    d->dayBox(6)->click();
    EXPECT_TRUE(d->breakBox(6)->isChecked());
    for (int w = 1; w <= 4; ++w)
        EXPECT_TRUE(d->timeEdit(6, w)->isEnabled());
    d->timeEdit(6, 3)->setTime(QTime(13, 0));
    d->breakBox(6)->click();
    EXPECT_EQ(d->timeEdit(6, 3)->time(), QTime(0, 0));
    EXPECT_FALSE(d->timeEdit(6, 3)->isEnabled());

    d->timeEdit(1, 1)->setTime(QTime(9, 0));
    d->timeEdit(1, 2)->setTime(QTime(18, 0));
    d->btnAppleClick();
    for (int day = 2; day <= 7; ++day) {
        EXPECT_TRUE(d->dayBox(day)->isChecked());
        EXPECT_EQ(d->timeEdit(day, 1)->time(), QTime(9, 0));
        EXPECT_EQ(d->timeEdit(day, 2)->time(), QTime(18, 0));
    }
    d->dayBox(1)->click();
    d->btnAppleClick();
    for (int day = 1; day <= 7; ++day)
        EXPECT_FALSE(d->dayBox(day)->isChecked());
}

// A new schedule makes its guide value and hands back its id; without a
// work-schedule guide none is made (and no unrelated value is re-parented).
TEST_F(Schedules, NewScheduleReturnsItsGuideValue)
{
    // A value whose id equals the first schedule's id must stay where it is.
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, id_parent) values ('other', 'чужое', 0)"));
    saveAs(QStringLiteral("Без справочника"));
    EXPECT_EQ(schedulevalues::addScheduleValue(session::connection(), 1), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MultiGuideSheduler where id_MultiGuide is null")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from MultiGuide where Value='чужое'")).toInt(), 0);

    addScheduleGuide();
    const qint64 parent = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value, id_parent, PageSpravName) "
                                                "values ('grafik', 'Офисы', 0, 'График') returning id")).toLongLong();
    saveAs(QStringLiteral("Пятидневка"), [](WorkScheduleDialog* s) {
        s->timeEdit(1, 1)->setTime(QTime(9, 30));
    });
    const qint64 value = schedulevalues::addScheduleValue(session::connection(), parent);
    ASSERT_GT(value, 0);
    EXPECT_EQ(scalar(QStringLiteral("select Value || '/' || FieldName || '/' || id_parent || '/' || PageSpravName "
                                    "from MultiGuide where id=%1").arg(value)).toString(),
              QStringLiteral("Пятидневка/grafik/%1/График").arg(parent));
    EXPECT_EQ(scalar(QStringLiteral("select to_char(Day1HourBegin, 'HH24:MI') || ' ' || bitDay1 || bitDay6 "
                                    "from MultiGuideSheduler where id_MultiGuide=%1").arg(value)).toString(),
              QStringLiteral("09:30 10"));
}

// Renaming a schedule renames its guide value; an empty name stores a
// schedule without working days.
TEST_F(Schedules, EditRenamesTheGuideValue)
{
    addScheduleGuide();
    saveAs(QStringLiteral("Старое"));
    const qint64 value = schedulevalues::addScheduleValue(session::connection(), 0);
    ASSERT_GT(value, 0);
    saveAs(QStringLiteral("Новое"));
    EXPECT_TRUE(schedulevalues::editScheduleValue(session::connection(), value));
    EXPECT_EQ(scalar(QStringLiteral("select Value from MultiGuide where id=%1").arg(value)).toString(), QStringLiteral("Новое"));
    EXPECT_EQ(scalar(QStringLiteral("select Value from MultiGuideSheduler where id_MultiGuide=%1").arg(value)).toString(),
              QStringLiteral("Новое"));
    saveAs(QString());
    EXPECT_TRUE(schedulevalues::editScheduleValue(session::connection(), value));
    EXPECT_EQ(scalar(QStringLiteral("select bitDay1+bitDay2+bitDay3+bitDay4+bitDay5+bitDay6+bitDay7 from MultiGuideSheduler "
                                    "where id_MultiGuide=%1").arg(value)).toInt(), 0);
    // A value without a schedule opens nothing.
    EXPECT_FALSE(schedulevalues::editScheduleValue(session::connection(), value + 1000));
}

// The list window of the main menu: adding shows the new schedule, deleting
// marks the schedule and its guide value deleted.
TEST_F(Schedules, ListAddsAndDeletes)
{
    addScheduleGuide();
    WorkScheduleListDialog list(session::connection());
    saveAs(QStringLiteral("Сменный"));
    list.tbAddClick();
    ASSERT_GT(list.currentId(), 0);
    const qint64 value = scalar(QStringLiteral("select id_MultiGuide from MultiGuideSheduler where id=%1")
                                    .arg(list.currentId())).toLongLong();
    list.tbDeleteClick();
    EXPECT_EQ(list.currentId(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select FlagDelete from MultiGuide where id=%1").arg(value)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select bitDelete from MultiGuideSheduler where id_MultiGuide=%1").arg(value)).toInt(), 1);
}

// The contact-field picker of the work-schedule guide adds and renames its
// values through the schedule dialog.
TEST_F(Schedules, ContactFieldPickerUsesTheDialog)
{
    addField(QStringLiteral("Edit1"), QStringLiteral("varchar(250)"), QStringLiteral("График"), true);
    run(QStringLiteral("update Field_Name set AdvancedNameGuide='MultiGuideSheduler' where Field='Edit1'"));
    addElement(QStringLiteral("Edit"), 1, QStringLiteral("Edit1"), {10, 10, 150, 21}, {{"ShowButton", 1}});
    const int contact = addContact({});
    GuidePickerDialog* w = GuidePickerDialog::instance();
    if (!w)
        w = new GuidePickerDialog;
    w->editedFieldName = QStringLiteral("Edit1");
    w->targetContactId = contact;
    w->fromCard = true;
    w->show();
    saveAs(QStringLiteral("Дневной"));
    w->tbPlusClick();
    QTreeWidgetItem* node = w->guideTree->findNode(GuidePickerDialog::colValue, QStringLiteral("Дневной"));
    ASSERT_NE(node, nullptr);
    const int key = GuidePickerDialog::keyOf(node);
    w->guideTree->setCurrentItem(node);
    saveAs(QStringLiteral("Ночной"));
    w->tbEditClick();
    EXPECT_EQ(scalar(QStringLiteral("select Value from MultiGuide where id=%1").arg(key)).toString(), QStringLiteral("Ночной"));
    ASSERT_NE(w->nodeOf(key), nullptr);
    EXPECT_EQ(w->nodeOf(key)->text(GuidePickerDialog::colValue), QStringLiteral("Ночной"));
}
