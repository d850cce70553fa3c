// The wizard's saves: the schedule values of the kind pages, a new mailing
// and the changes of the list's mailing, each in one transaction.
#include "mail/mailing/MailingListWindow.h"
#include "mail/mailing/MailingPictures.h"
#include "mail/mailing/MailingSchedulerWizard.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimeEdit>
#include <cmath>

namespace {

// Monday comes first, so index 5 and 6 are the weekend; the loops below test d < 5 for working
// days. The names serve both as parameters in the statement text and as bind names, so the two
// cannot drift apart.
const char* const kShedulerDayColumns[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

int shedulerRoundedUp(const QDoubleSpinBox* box) { return int(std::ceil(box->value() - 1e-9)); }

// The schedule parameters shared by INSERT_SHEDULER and UPDATE_SHEDULER, from
// @id_shguide to @Id_task.
QString shedulerParameterList()
{
    // The procedures are called with positional arguments, so this order is part of the contract.
    // Callers append their own trailing parameters after @Id_task.
    QString text = QStringLiteral(":@id_shguide, :@id_user, :@intVAL, :@DateBegin");
    for (const char* day : kShedulerDayColumns)
        text += QStringLiteral(", :@") + QLatin1String(day);
    // Month names are numbered from 1, Month1 to Month12, while the months array is indexed from
    // 0.
    for (int m = 1; m <= 12; ++m)
        text += QStringLiteral(", :@Month%1").arg(m);
    return text + QStringLiteral(", :@FlagDelete, :@Id_task");
}

// Fills each parameter named by shedulerParameterList and also Run_Now, which the callers add to
// the statement text themselves. The remaining trailing parameters, such as ID or id_sh, are left
// for the caller to bind.
void bindSchedule(db::Query& q, const MailingSchedulerWizard::Schedule& s, int taskId, bool runNow)
{
    q.bind(QStringLiteral("id_shguide"), s.idShguide)
        .bind(QStringLiteral("id_user"), currentUserId)
        .bind(QStringLiteral("intVAL"), s.intVal)
        .bind(QStringLiteral("DateBegin"), s.dateBegin)
        .bind(QStringLiteral("FlagDelete"), 0)
        .bind(QStringLiteral("Id_task"), taskId)
        .bind(QStringLiteral("Run_Now"), runNow ? 1 : 0);
    for (int d = 0; d < 7; ++d)
        q.bind(QLatin1String(kShedulerDayColumns[d]), s.days[d] ? 1 : 0);
    for (int m = 0; m < 12; ++m)
        q.bind(QStringLiteral("Month%1").arg(m + 1), s.months[m] ? 1 : 0);
}

} // namespace

// Turns the page of the current kind into one Schedule. The kind counts from 0 and idShguide from
// 1: daily is 0 and 1, weekly 1 and 2, monthly 2 and 3, once 3 and 4. setSchedule reads the same
// numbers back, so a change here needs one there. Fields a branch doesn't set keep the initial
// values of Schedule.
MailingSchedulerWizard::Schedule MailingSchedulerWizard::scheduleValues() const
{
    Schedule s;
    // The dates and times arrays have four entries, one for each kind, so a larger kind falls back
    // to page 0 instead of reading past the end.
    const int page = mailingScheduleKind <= 3 ? mailingScheduleKind : 0;
    s.idShguide = page + 1;
    s.dateBegin = QDateTime(dates[page]->date(), times[page]->time());
    switch (mailingScheduleKind) {
    case 0:
        // intVal is set only for the "every N days" choice. setSchedule relies on this when it
        // takes a value of 1 or more as a sign of that choice.
        if (rbEvery->isChecked())
            s.intVal = shedulerRoundedUp(seEvery);
        // "Every day" sets all seven flags and "working days" the first five; with neither button
        // checked all flags are false.
        for (int d = 0; d < 7; ++d)
            s.days[d] = rbEveryDay->isChecked() || (rbWorkDays->isChecked() && d < 5);
        break;
    case 1:
        s.intVal = shedulerRoundedUp(seWeeks);
        for (int d = 0; d < 7; ++d)
            s.days[d] = cbDays[d]->isChecked();
        break;
    case 2:
        // For the monthly kind intVal holds the day of the month, not an interval, and the chosen
        // months go into their own flags.
        s.intVal = shedulerRoundedUp(seMonthDay);
        for (int d = 0; d < 7; ++d)
            s.days[d] = true;
        for (int m = 0; m < 12; ++m)
            s.months[m] = cbMonths[m]->isChecked();
        break;
    default:
        s.intVal = 1;
        for (int d = 0; d < 7; ++d)
            s.days[d] = true;
        break;
    }
    return s;
}

// The reverse of scheduleValues: it puts a stored schedule into the controls.
void MailingSchedulerWizard::setSchedule(const Schedule& s)
{
    // All four pages get the same start, so it stays the same if the user then switches to another
    // kind.
    for (int i = 0; i < 4; ++i) {
        dates[i]->setDate(s.dateBegin.date());
        times[i]->setTime(s.dateBegin.time());
    }
    // Qt won't let the checked button of an exclusive group be unchecked by setChecked(false), so
    // exclusivity is lifted for a moment. Without this the earlier kind would stay checked when
    // idShguide is not 1 to 4.
    for (QRadioButton* rb : {rbOnce, rbDaily, rbWeekly, rbMonthly}) {
        rb->setAutoExclusive(false);
        rb->setChecked(false);
        rb->setAutoExclusive(true);
    }
    switch (s.idShguide) {
    case 1: {
        rbDaily->setChecked(true);
        // Working days means the first five flags set and the weekend clear: 1111100 gives
        // workDays, 1111111 gives allDays only, and 1010100 gives neither.
        bool workDays = !s.days[5] && !s.days[6];
        bool allDays = true;
        for (int d = 0; d < 7; ++d) {
            allDays = allDays && s.days[d];
            if (d < 5)
                workDays = workDays && s.days[d];
        }
        if (workDays)
            rbWorkDays->setChecked(true);
        if (allDays)
            rbEveryDay->setChecked(true);
        // Checked after the two day choices, so a stored interval has the last word over the day
        // flags.
        if (s.intVal >= 1) {
            rbEvery->setChecked(true);
            seEvery->setValue(s.intVal);
        }
        break;
    }
    case 2:
        rbWeekly->setChecked(true);
        for (int d = 0; d < 7; ++d)
            cbDays[d]->setChecked(s.days[d]);
        seWeeks->setValue(s.intVal);
        break;
    case 3:
        rbMonthly->setChecked(true);
        for (int m = 0; m < 12; ++m)
            cbMonths[m]->setChecked(s.months[m]);
        seMonthDay->setValue(s.intVal);
        break;
    case 4:
        rbOnce->setChecked(true);
        break;
    default:
        break;
    }
}

// Chooses insert or update by mailingWizardMode and closes the wizard only after a successful
// save; on false it stays open with the input kept.
bool MailingSchedulerWizard::bbReadyClick()
{
    // The cleaned path goes back into the box because both saves and writeMessage read edFile
    // again. A path pasted as "C:\a.csv" with its quotes is stored without them.
    QString file = edFile->text().trimmed();
    file.remove(QLatin1Char('"'));
    edFile->setText(file);
    const bool saved = mailingWizardMode == 0 ? saveNewTask() : updateNewTask();
    if (saved)
        close();
    return saved;
}

// Updates an existing sheduler_task row, so a new task must be inserted first. It opens no
// transaction of its own and relies on the one its caller holds.
void MailingSchedulerWizard::writeMessage(int taskId)
{
    db::Query q(session::connection(), QStringLiteral(
        "update sheduler_task set notes = :@notes, TaskName = :@TaskName, FilesName = :@FilesName, "
        "FieldFIO = :@FieldFIO, FirstLineBegin = :@FirstLineBegin, FirstLineEnd = :@FirstLineEnd, Theme = :@Theme "
        "where id_task = :@id_task"));
    q.bind(QStringLiteral("notes"), MailingPictures::bodyHtml(reBody))
        .bind(QStringLiteral("TaskName"), edTaskName->text().trimmed())
        .bind(QStringLiteral("FilesName"), edFile->text())
        .bind(QStringLiteral("FieldFIO"), cbField->isChecked() ? cmbField->currentData().toString() : QString())
        .bind(QStringLiteral("FirstLineBegin"), edBegin->text().trimmed())
        .bind(QStringLiteral("FirstLineEnd"), edEnd->text().trimmed())
        .bind(QStringLiteral("Theme"), edTheme->text().trimmed())
        .bind(QStringLiteral("id_task"), taskId)
        .execSQL();
}

// Adds the current user's row only when there is none, so repeated calls make no duplicates. An
// existing row keeps its "delete" flag; updateNewTask clears that separately.
void MailingSchedulerWizard::ensureUserLink(int mailingId)
{
    db::Connection& conn = session::connection();
    db::Query count(conn, QStringLiteral(
        "select count(id_user) as KOL from sheduler_user where id_user = :@id_user and id_sheduler = :@id_sheduler"));
    count.bind(QStringLiteral("id_user"), currentUserId).bind(QStringLiteral("id_sheduler"), mailingId).open();
    if (count.fieldByName(QStringLiteral("KOL")).toInt() == 0)
        db::Query(conn, QStringLiteral(
            "insert into sheduler_user (id_sheduler, id_user, \"delete\") values (:@id_sheduler, :@id_user, 0)"))
            .bind(QStringLiteral("id_sheduler"), mailingId)
            .bind(QStringLiteral("id_user"), currentUserId)
            .execSQL();
}

// List rows and m_filterIds are matched by position, so both must be filled in the same order. The
// double bound stops at the shorter one.
QList<int> MailingSchedulerWizard::tickedFilterIds() const
{
    QList<int> ticked;
    for (int i = 0; i < lbFilters->count() && i < m_filterIds.size(); ++i)
        if (lbFilters->item(i)->checkState() == Qt::Checked)
            ticked.append(m_filterIds.at(i));
    return ticked;
}

// Replaces the whole set; an empty list leaves the mailing without filters. Call it inside a
// transaction, or a failure midway would lose the old filters.
void MailingSchedulerWizard::rewriteFilters(int mailingId, const QList<int>& filterIds)
{
    db::Connection& conn = session::connection();
    db::Query(conn, QStringLiteral("delete from SHEDULER_FILRERS where id_sheduler = :@id_sheduler"))
        .bind(QStringLiteral("id_sheduler"), mailingId)
        .execSQL();
    for (int filterId : filterIds)
        db::Query(conn, QStringLiteral("exec INSERT_FILTERS_X :@id_sheduler, :@id_filtersname"))
            .bind(QStringLiteral("id_sheduler"), mailingId)
            .bind(QStringLiteral("id_filtersname"), filterId)
            .execSQL();
}

// Acts only for a one-time mailing (kind 3) with cbRunNow ticked. An empty question just notes the
// task id in the main window; otherwise the user is asked and anything but Cancel triggers the
// run.
void MailingSchedulerWizard::runAtOnce(int taskId, const QString& question)
{
    if (!cbRunNow->isChecked() || mailingScheduleKind != 3)
        return;
    if (mainWindow())
        mainWindow()->setRunTaskId(taskId);
    if (question.isEmpty())
        return;
    if (askUser(question, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsA) == Answer::Cancel)
        return;
    // "Проверить задачи" of the main window starts the mailing run.
    if (mainWindow())
        if (QAction* item = mainWindow()->menuItem(QStringLiteral("miTask")))
            item->trigger();
}

// The order follows the ids: the task insert yields taskId, the schedule insert needs it and
// yields mailingId, and the user link and filters need that. A picture error is shown and returns
// false before the commit; other exceptions pass to the caller.
bool MailingSchedulerWizard::saveNewTask()
{
    db::Connection& conn = session::connection();
    int taskId = 0;
    try {
        db::Transaction transaction(conn);
        db::Query task(conn, QStringLiteral("exec INSERT_SHEDULERTASK :@FilesName, :@FieldMail, :@id_task OUTPUT"));
        task.bind(QStringLiteral("FilesName"), edFile->text())
            .bind(QStringLiteral("FieldMail"), edMailField->text().trimmed())
            .bind(QStringLiteral("id_task"), QVariant())
            .open();
        // The id is an OUTPUT parameter: bound empty, then read back once the statement has run.
        taskId = task.paramValue(QStringLiteral("id_task")).toInt();
        writeMessage(taskId);
        db::Query sh(conn, QStringLiteral("exec INSERT_SHEDULER ") + shedulerParameterList() +
                               QStringLiteral(", :@Run_Now, :@ID OUTPUT"));
        bindSchedule(sh, scheduleValues(), taskId, cbRunNow->isChecked());
        sh.bind(QStringLiteral("ID"), QVariant()).open();
        const int mailingId = sh.paramValue(QStringLiteral("ID")).toInt();
        QStringList sources;
        const QStringList paths = MailingPictures::editorPictures(reBody, sources);
        MailingPictures::instance().storeTaskImages(paths, sources, true, reBody, taskId);
        ensureUserLink(mailingId);
        rewriteFilters(mailingId, tickedFilterIds());
        transaction.commit();
    } catch (const MailingPictureError& e) {
        shared::showMessage(shared::errorText(e));
        return false;
    }
    // Runs after the commit, so the run it may start works on saved rows. Cancelling the question
    // doesn't undo the save, and the result is still true.
    runAtOnce(taskId, strsCurTask);
    return true;
}

bool MailingSchedulerWizard::updateNewTask()
{
    db::Connection& conn = session::connection();
    const int taskId = editTaskId();
    const int mailingId = editMailingId();
    try {
        db::Transaction transaction(conn);
        MailingPictures& pictures = MailingPictures::instance();
        // storedBody belongs to the shared MailingPictures instance, so lines left from an earlier
        // save are dropped first.
        pictures.storedBody.clear();
        db::Query stored(conn, QStringLiteral("select notes from sheduler_task where id_task = :@id_task"));
        stored.bind(QStringLiteral("id_task"), taskId).open();
        // The old body must be read before writeMessage overwrites notes. Carriage returns are
        // removed so that "a\r\nb" becomes the two lines "a" and "b".
        QString notes = stored.valueOrNull(QStringLiteral("notes")).toString();
        notes.remove(QLatin1Char('\r'));
        pictures.storedBody = notes.split(QLatin1Char('\n'));
        writeMessage(taskId);
        db::Query sh(conn, QStringLiteral("exec UPDATE_SHEDULER ") + shedulerParameterList() +
                               QStringLiteral(", :@id_sh, :@FieldMail, :@FilesName, :@Run_Now"));
        bindSchedule(sh, scheduleValues(), taskId, cbRunNow->isChecked());
        sh.bind(QStringLiteral("id_sh"), mailingId)
            .bind(QStringLiteral("FieldMail"), edMailField->text().trimmed())
            .bind(QStringLiteral("FilesName"), edFile->text())
            .execSQL();
        QStringList sources;
        const QStringList paths = MailingPictures::editorPictures(reBody, sources);
        pictures.storeTaskImages(paths, sources, false, reBody, taskId);
        // The user links are rebuilt: old rows go, the procedure adds by user name, and
        // ensureUserLink below fills in the current user's row if it is still absent.
        db::Query(conn, QStringLiteral("delete from sheduler_user where id_sheduler = :@id_sheduler"))
            .bind(QStringLiteral("id_sheduler"), mailingId)
            .execSQL();
        db::Query(conn, QStringLiteral("exec INSERT_SHEDULER_USER :@id_sheduler, :@name"))
            .bind(QStringLiteral("id_sheduler"), mailingId)
            .bind(QStringLiteral("name"), currentUserName)
            .execSQL();
        rewriteFilters(mailingId, tickedFilterIds());
        ensureUserLink(mailingId);
        db::Query(conn, QStringLiteral(
            "update sheduler_user set \"delete\" = 0 where id_sheduler = :@id_sheduler and id_user = :@id_user"))
            .bind(QStringLiteral("id_sheduler"), mailingId)
            .bind(QStringLiteral("id_user"), currentUserId)
            .execSQL();
        transaction.commit();
    } catch (const MailingPictureError& e) {
        shared::showMessage(shared::errorText(e));
        return false;
    }
    // With no question this only hands over the task id, before the list is reopened. The second
    // call asks and may start the run once the list shows the saved mailing.
    runAtOnce(taskId, QString());
    if (MailingListWindow* list = MailingListWindow::instance())
        list->openList(mailingId);
    runAtOnce(taskId, strsAns);
    return true;
}
