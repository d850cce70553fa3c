#include "tests/prefs/PrefsFixture.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/ReminderDisplayDialog.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <thread>
#include <vector>

namespace {

class ReminderDisplay : public MainWindowTest {
protected:
    // The user's USER_CONSTANTS rows: "BeforeJob AutoMessage OnlyHour TopPanel" each.
    QStringList rowsOf(int user)
    {
        db::Query q(conn, QStringLiteral("select BeforeJob, AutoMessage, OnlyHour, TopPanel from USER_CONSTANTS "
                                         "where id_user=:@u order by id"));
        q.setParam(QStringLiteral("u"), user);
        q.open();
        QStringList rows;
        for (; !q.eof(); q.next())
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(q.fieldByName(QStringLiteral("BeforeJob")).toString(),
                             q.fieldByName(QStringLiteral("AutoMessage")).toString(),
                             q.fieldByName(QStringLiteral("OnlyHour")).toString(),
                             q.fieldByName(QStringLiteral("TopPanel")).toString());
        return rows;
    }
    static QString task(const char* name) { return Registry(QStringLiteral("ReopenTask")).readString(QString::fromLatin1(name)); }
    ScriptedDialogs dialogs;
};

} // namespace

// The menu command shows the window modally; the first opening on a
// workstation writes the defaults and shows 900 seconds; a user without a row
// sees 0 and nothing ticked.
TEST_F(ReminderDisplay, FirstOpeningWritesTheDefaultsAndShows900Seconds)
{
    const int user = addUser(QStringLiteral("newcomer"), {1});
    startAs(user);
    runStartup();
    Registry().deleteKey(QStringLiteral("ReopenTask"));
    ASSERT_FALSE(Registry(QStringLiteral("ReopenTask")).valueExists(QStringLiteral("FQ")));
    EXPECT_TRUE(main->menuItem(QStringLiteral("mmSkr"))->isEnabled());

    bool seen = false;
    whenModal([&](QWidget* w) {
        auto* scr = qobject_cast<ReminderDisplayDialog*>(w);
        if (!scr) {
            w->close();
            return;
        }
        seen = true;
        EXPECT_EQ(scr->windowTitle(), QStringLiteral("Настройка показа напоминаний"));
        EXPECT_EQ(scr->editTime->value(), 900);
        EXPECT_TRUE(scr->editTime->isEnabled());
        for (QCheckBox* box : {scr->cbOffTask, scr->cbText, scr->cbBlick, scr->cbAutoMessage, scr->cbOnlyHour})
            EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
        EXPECT_EQ(scr->seMinute->value(), 0);
        // The period cannot be edited while reminders are off.
        scr->cbOffTask->setChecked(true);
        EXPECT_FALSE(scr->editTime->isEnabled());
        scr->findChild<QPushButton*>(QStringLiteral("bbNone"))->click();
    });
    main->menuItem(QStringLiteral("mmSkr"))->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(task("FQ"), QStringLiteral("-1"));
    for (const char* flag : {"bitStopped", "bitText", "bitBlick"})
        EXPECT_EQ(task(flag), QStringLiteral("0")) << flag;
    EXPECT_EQ(rowsOf(user), QStringList());   // "Отмена" stores nothing
    processDeletes();
    EXPECT_EQ(ReminderDisplayDialog::instance(), nullptr);
}

// Saving writes the settings and the user's row, stops the reminder timer at
// once or restarts it with the new period, and sets reminderLeadMinutes; a user
// without a row gets one with TopPanel 1, later saves update it.
TEST_F(ReminderDisplay, SavingDrivesTheTimerAndKeepsOneRowOfTheUser)
{
    const int user = addUser(QStringLiteral("planner"), {1});
    startAs(user);
    runStartup();
    ASSERT_EQ(rowsOf(user), QStringList());
    main->tmUserTask->start(900000);

    struct Case {
        bool off;
        int seconds, minutes;
        bool text, blick, autoMessage, onlyHour;
        const char* row;
    };
    const Case cases[] = {
        {true, 45, 5, true, false, true, false, "5 1 0 1"},
        {false, 30, 10, false, true, false, true, "10 0 1 1"},
        {false, 3600, 0, false, false, false, false, "0 0 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        auto* w = new ReminderDisplayDialog(main.get());
        w->prepareOnShow();
        w->cbOffTask->setChecked(c.off);
        w->editTime->setValue(c.seconds);
        w->cbText->setChecked(c.text);
        w->cbBlick->setChecked(c.blick);
        w->seMinute->setValue(c.minutes);
        w->cbAutoMessage->setChecked(c.autoMessage);
        w->cbOnlyHour->setChecked(c.onlyHour);
        w->bbSave->click();
        EXPECT_EQ(w->result(), QDialog::Accepted);
        processDeletes();

        EXPECT_EQ(main->tmUserTask->isActive(), !c.off);
        if (!c.off) {
            EXPECT_EQ(main->tmUserTask->interval(), c.seconds * 1000);
        }
        EXPECT_EQ(main->reminderLeadMinutes, c.minutes);
        EXPECT_EQ(task("FQ"), QString::number(c.seconds));
        EXPECT_EQ(task("bitStopped"), c.off ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(task("bitText"), c.text ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(task("bitBlick"), c.blick ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(rowsOf(user), QStringList{QString::fromLatin1(c.row)});

        // Shown again, the window reads back what was saved.
        auto* again = new ReminderDisplayDialog(main.get());
        again->prepareOnShow();
        EXPECT_EQ(again->editTime->value(), c.seconds);
        EXPECT_EQ(again->editTime->isEnabled(), !c.off);
        EXPECT_EQ(again->cbOffTask->isChecked(), c.off);
        EXPECT_EQ(again->seMinute->value(), c.minutes);
        EXPECT_EQ(again->cbOnlyHour->isChecked(), c.onlyHour);
        delete again;
    }

    // The next start takes the same period and minutes.
    startAs(user);
    runStartup();
    EXPECT_TRUE(main->tmUserTask->isActive());
    EXPECT_EQ(main->tmUserTask->interval(), 3600 * 1000);
    EXPECT_EQ(main->reminderLeadMinutes, 0);
}

// Two sessions of one user saving at the same moment leave one row.
TEST_F(ReminderDisplay, TwoSessionsSavingAtOnceLeaveOneRow)
{
    QList<int> users;
    for (int i = 0; i < 12; ++i)
        users << addUser(QStringLiteral("twin%1").arg(i), {1});
    std::vector<std::unique_ptr<db::Connection>> sessions;
    for (int i = 0; i < 2; ++i) {
        sessions.push_back(std::make_unique<db::Connection>());
        sessions.back()->open(params);
    }
    for (int user : users) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] { ReminderDisplayDialog::storeUserConstants(*sessions[i], user, i + 1, i == 0, i == 1); });
        for (std::thread& t : threads)
            t.join();
        const QStringList rows = rowsOf(user);
        ASSERT_EQ(rows.size(), 1) << user;
        EXPECT_TRUE(rows.first() == QLatin1String("1 1 0 1") || rows.first() == QLatin1String("2 0 1 1"))
            << rows.first().toStdString();
    }
}

// A period typed outside 10..3600 seconds is refused with the allowed range:
// the window stays open and the stored period and timer keep what they were,
// where the box used to put its old value back without a word.
TEST_F(ReminderDisplay, PeriodOutsideTheRangeIsRefused)
{
    const int user = addUser(QStringLiteral("typist"), {1});
    startAs(user);
    runStartup();
    Registry(QStringLiteral("ReopenTask")).writeString(QStringLiteral("FQ"), QStringLiteral("60"));
    main->tmUserTask->start(60000);
    for (const char* typed : {"5", "4000"}) {
        SCOPED_TRACE(typed);
        dialogs.clear();
        auto* w = new ReminderDisplayDialog(main.get());
        w->prepareOnShow();
        w->show();
        w->editTime->setFocus();
        w->editTime->selectAll();
        QTest::keyClicks(w->editTime, QString::fromLatin1(typed));
        w->bbSave->setFocus();   // leaving the box as a click on the button does
        w->bbSave->click();
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Интервал показа напоминаний должен быть от 10 до 3600 секунд.")});
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(task("FQ"), QStringLiteral("60"));
        EXPECT_EQ(main->tmUserTask->interval(), 60000);
        delete w;
    }
}
