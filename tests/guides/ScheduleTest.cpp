#include "tests/card/CardFixture.h"

#include "guides/GuidePickerDialog.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/WorkScheduleListDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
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

// The hour filter of the work-schedule guide's picker. Each button takes out
// the values whose earliest time of its kind (over the value's live
// schedules; 00:00 without any) its time box rules out: a start before the
// time, an end after it. Unticked "Искать в текущем" starts from the whole
// list, ticked it filters what is shown, so filters combine. The box and the
// times are kept in the settings store when the window closes and come back
// when it shows the guide again.
TEST_F(Schedules, PickerHourFilterCombinesAndKeepsItsSettings)
{
    addField(QStringLiteral("Edit1"), QStringLiteral("varchar(250)"), QStringLiteral("График"), true);
    run(QStringLiteral("update Field_Name set AdvancedNameGuide='MultiGuideSheduler' where Field='Edit1'"));
    addElement(QStringLiteral("Edit"), 1, QStringLiteral("Edit1"), {10, 10, 150, 21}, {{"ShowButton", 1}});
    Registry settings(QStringLiteral("frmGuide"));
    for (const char* name : {"cbCur", "teDay", "teDinner", "teHol", "teEnd"})
        settings.deleteValue(QLatin1String(name));
    // A value with its schedule: weekday start, lunch start, weekend start
    // (Saturday; Sunday an hour later) and the end of every day.
    const auto addValue = [&](const QString& name, const char* weekday, const char* lunch, const char* weekend,
                              const char* end, bool deleted = false) {
        const qint64 id = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value, TypeName, id_parent, FlagDelete) "
                                                "values ('Edit1', '%1', 'varchar', 0, 0) returning id").arg(name)).toLongLong();
        if (!weekday)
            return id;
        QStringList cols, vals;
        const auto at = [](const char* t, int hours = 0) {
            return QStringLiteral("timestamp '1899-12-30 %1' + interval '%2 hours'").arg(QLatin1String(t)).arg(hours);
        };
        for (int d = 1; d <= 5; ++d) {
            cols << QStringLiteral("Day%1HourBegin").arg(d) << QStringLiteral("Day%1DinnerBegin").arg(d);
            vals << at(weekday) << at(lunch);
        }
        cols << QStringLiteral("Day6HourBegin") << QStringLiteral("Day7HourBegin");
        vals << at(weekend) << at(weekend, 1);
        for (int d = 1; d <= 7; ++d) {
            cols << QStringLiteral("Day%1HourEnd").arg(d);
            vals << at(end, d == 7 ? 1 : 0);
        }
        run(QStringLiteral("insert into MultiGuideSheduler (id_MultiGuide, Value, bitDelete, %1) values (%2, '%3', 0, %4)")
                .arg(cols.join(',')).arg(id).arg(name, vals.join(',')));
        return id;
    };
    addValue(QStringLiteral("Ранний"), "08:00", "12:00", "12:00", "17:00");
    const qint64 late = addValue(QStringLiteral("Поздний"), "10:00", "14:00", "09:00", "20:00");
    addValue(QStringLiteral("Средний"), "09:30", "13:00", "11:30", "18:00");
    addValue(QStringLiteral("Без графика"), nullptr, nullptr, nullptr, nullptr);
    // A deleted schedule of "Поздний" counts for nothing.
    run(QStringLiteral("insert into MultiGuideSheduler (id_MultiGuide, Value, bitDelete, Day1HourBegin, Day1HourEnd) "
                       "values (%1, 'Поздний', 1, '1899-12-30 06:00', '1899-12-30 08:00')").arg(late));

    GuidePickerDialog* w = GuidePickerDialog::instance();
    if (!w)
        w = new GuidePickerDialog;
    w->editedFieldName = QStringLiteral("Edit1");
    w->targetContactId = addContact({});
    w->fromCard = true;
    w->show();
    ASSERT_FALSE(w->pnlFilterKono->isHidden());
    EXPECT_EQ(w->btnDay->text(), QStringLiteral("Будни c:"));
    EXPECT_EQ(w->btnHol->text(), QStringLiteral("Вых. c:"));
    const auto shownValues = [&] {
        QStringList out;
        for (QTreeWidgetItem* n : w->guideTree->nodesInTreeOrder())
            out << n->text(GuidePickerDialog::colValue);
        out.sort();
        return out;
    };
    ASSERT_EQ(shownValues().size(), 4);

    struct Press {
        QPushButton* button;
        QTimeEdit* time;
        QTime at;
        bool inShown;          // "Искать в текущем"
        QStringList left;      // the values shown afterwards
    };
    const Press presses[] = {
        {w->btnHol, w->teHol, {11, 0}, false, {"Ранний", "Средний"}},
        // Unticked: the weekday filter alone, from the whole list.
        {w->btnDay, w->teDay, {9, 0}, false, {"Поздний", "Средний"}},
        {w->btnHol, w->teHol, {11, 0}, true, {"Средний"}},
        {w->btnDinner, w->teDinner, {13, 0}, false, {"Поздний", "Средний"}},
        // An end after the time takes the value out; 18:00 ends in time.
        {w->btnEnd, w->teEnd, {18, 0}, false, {"Без графика", "Ранний", "Средний"}},
        {w->btnDay, w->teDay, {9, 0}, true, {"Средний"}},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE((p.button->text() + ' ' + p.at.toString("HH:mm") + (p.inShown ? " в текущем" : "")).toStdString());
        w->cbCur->setChecked(p.inShown);
        p.time->setTime(p.at);
        QTest::mouseClick(p.button, Qt::LeftButton);
        EXPECT_EQ(shownValues(), p.left);
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();

    // Closed, the window keeps the box and the four times.
    w->teDinner->setTime(QTime(13, 15));
    w->reject();
    EXPECT_TRUE(Registry(QStringLiteral("frmGuide")).readBool(QStringLiteral("cbCur")));
    EXPECT_EQ(Registry(QStringLiteral("frmGuide")).readString(QStringLiteral("teDinner")), QStringLiteral("1899-12-30T13:15:00"));
    w->cbCur->setChecked(false);
    for (QTimeEdit* t : {w->teDay, w->teDinner, w->teHol, w->teEnd})
        t->setTime(QTime(0, 0));
    w->show();
    EXPECT_TRUE(w->cbCur->isChecked());
    EXPECT_EQ(w->teDay->time(), QTime(9, 0));
    EXPECT_EQ(w->teDinner->time(), QTime(13, 15));
    EXPECT_EQ(w->teHol->time(), QTime(11, 0));
    EXPECT_EQ(w->teEnd->time(), QTime(18, 0));
    EXPECT_EQ(shownValues().size(), 4) << "showing again lists the whole guide";
    w->reject();
}
