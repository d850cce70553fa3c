// The reminder window: saving a new group or an edited reminder, the next
// reminder on completion and switching the edited contact. One save runs in
// one transaction: a failure leaves nothing written and the window as it was.
#include "tasks/ReminderDialog.h"

#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/Journal.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/TaskMain.h"
#include "tasks/TaskRecords.h"
#include "tasks/ReminderJournalWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>

namespace {

db::Connection& saveConn()
{
    return session::connection();
}

// The card is on screen and the reminder came from its history entry.
bool cardShowingForHistory()
{
    CardLink* card = mainWindow() ? mainWindow()->cardLink() : nullptr;
    return card && card->showing() && !TaskFromGrid;
}

} // namespace

void ReminderDialog::bbYesClick()
{
    if (dtDate->date() < QDate::currentDate()
        && askUser(QStringLiteral("Введенная дата меньше текущей. Продолжить?"), mtConfirmation, mbYes | mbNo,
                          QStringLiteral("Вопрос")) != mrYes)
        return;
    bool ok = false;
    RepeatDays = edV->text().trimmed().toInt(&ok);
    if (!ok)
        RepeatDays = 0;
    if (edText->text().trimmed().isEmpty()) {
        shared::showMessage(strsTasNo);
        return;
    }
    if (Memo->toPlainText().trimmed().isEmpty() && !reminders::textOptional()) {
        shared::showMessage(strsTextNo);
        return;
    }
    const bool mustSave = MustSaveNew;
    MustSaveNew = false;
    try {
        if (UserTaskEditMode == 0)
            saveNew();
        else
            saveEdit();
    } catch (...) {
        // The save did not happen: a reminder that had to be saved still has to be.
        if (ReminderDialog::instance() == this)
            MustSaveNew = MustSaveNew || mustSave;
        throw;
    }
}

void ReminderDialog::saveNew()
{
    db::Connection& conn = saveConn();
    bool written = false;
    bool copy = false;
    ByDueDate = reminders::dateMode(conn);
    {
        db::Transaction tr(conn);
        written = writeGroupForEachContact();
        if (!written)
            return;
        reminders::journInfoTaskUser(conn, TaskId, CreatorId);
        if (cbIsExecuted->isChecked() && reminders::checkNeedCopy(conn, CreatorId)) {
            CopiedTaskId = reminders::copyGroup(conn, TaskId);
            copy = true;
        }
        tr.commit();
    }
    // The main grid's selection, the card's history and the message.
    if (mainWindow() && mainWindow()->gridOpen()) {
        const qint64 current = mainWindow()->gridContactId();
        swallow(lcTasks(), [&] {
            if (cardShowingForHistory() && CardHistoryLink.currentEntry && CardHistoryLink.reopenAndLocate)
                CardHistoryLink.reopenAndLocate(CardHistoryLink.currentEntry());
            if (current > 0)
                mainWindow()->treeFindLocalContact(current);
        });
    }
    shared::showMessage(strsContSuc);
    if (copy && nextOnCompletion())
        return;
    if (ReminderJournalWindow* list = ReminderJournalWindow::instance())
        swallow(lcTasks(), [list] { list->refreshKeepPosition(); });
    close();
}

void ReminderDialog::bindShownValues(db::Query& q, const QDateTime& due, bool done) const
{
    q.setParam(QStringLiteral("id_user"), chosenUser());
    q.setParam(QStringLiteral("notes"), edText->text().trimmed());
    q.setParam(QStringLiteral("DateTime"), due);
    q.setParam(QStringLiteral("IsExecuted"), done ? 1 : 0);
    q.setParam(QStringLiteral("big_notes"), Memo->toPlainText().trimmed());
    q.setParam(QStringLiteral("VTime"), RepeatDays);
    q.setParam(QStringLiteral("bitExcellent"), cbExcellent->isChecked() ? 1 : 0);
}

bool ReminderDialog::writeGroupForEachContact()
{
    db::Connection& conn = saveConn();
    const QDateTime due = shownMoment();
    const QList<int> keys = reminders::contactKeys(listKeys());
    if (keys.isEmpty()) {
        shared::showMessage(strsNoCont);
        return false;
    }
    const bool done = cbIsExecuted->isChecked();
    int linkEntry = -1;
    if (cardShowingForHistory() && !done && CardHistoryLink.currentEntry)
        linkEntry = CardHistoryLink.currentEntry();
    const bool linkMode = linkEntry >= 0;
    const bool byDue = ByDueDate;
    const int user = chosenUser();
    const QString task = edText->text().trimmed();
    const QString message = Memo->toPlainText().trimmed();
    const QString me = reminders::userName(conn, CurrentUserId);
    QString history = message;
    if (done)
        history = strrsComp + QLatin1Char('\r') + message;

    for (int key : keys) {
        db::Query ins(conn, QStringLiteral(
            "insert into UserTask (id_contacts, id_user, notes, DateTime, IsExecuted, big_notes, VTime, GroupNumber, "
            "bitExcellent) values (:@id_contacts, :@id_user, :@notes, :@DateTime, :@IsExecuted, :@big_notes, :@VTime, "
            ":@GroupNumber, :@bitExcellent) returning id_usertask"));
        ins.setParam(QStringLiteral("id_contacts"), key);
        bindShownValues(ins, due, done);
        ins.setParam(QStringLiteral("GroupNumber"), GroupNumber);
        ins.open();
        TaskId = ins.fieldByName(QStringLiteral("id_usertask")).toLongLong();
        reminders::writeAudit(conn, TaskId, reminders::auditSide(task, me), reminders::auditSide(task, dbcbUser->currentText()),
                              key, done);
        const QDateTime when = byDue ? due : QDateTime::currentDateTime();
        if (linkMode) {
            db::Query upd(conn, QStringLiteral("update HistoryContacts set date=:@date, message=:@message, id_user=:@id_user, "
                                               "id_contacts=:@id_contacts, id_usertask=:@id_usertask where id=:@id"));
            upd.setParam(QStringLiteral("date"), when);
            upd.setParam(QStringLiteral("message"), history);
            upd.setParam(QStringLiteral("id_user"), user);
            upd.setParam(QStringLiteral("id_contacts"), key);
            upd.setParam(QStringLiteral("id_usertask"), TaskId);
            upd.setParam(QStringLiteral("id"), linkEntry);
            upd.execSQL();
        } else if (!cbWithoutHistory->isChecked()) {
            reminders::addHistory(conn, when, history, user, key, TaskId);
        }
    }
    return true;
}

void ReminderDialog::saveEdit()
{
    db::Connection& conn = saveConn();
    const bool byDue = reminders::dateMode(conn);
    const bool done = cbIsExecuted->isChecked();
    QDateTime due = shownMoment();
    if (RepeatDays > 0 && done)
        due = QDateTime(QDate::currentDate(), due.time());
    const int user = chosenUser();
    const QString task = edText->text().trimmed();
    const QString message = Memo->toPlainText().trimmed();
    int previousUser = 0;
    bool copy = false;
    {
        db::Transaction tr(conn);
        db::Query row(conn, QStringLiteral("select id_user, DateTime from usertask where id_usertask=:@id"));
        row.bind(QStringLiteral("id"), TaskId).open();
        previousUser = row.valueOrNull(QStringLiteral("id_user")).toInt();
        const QVariant stored = row.valueOrNull(QStringLiteral("DateTime"));
        if (!stored.isNull() && due.isValid() && stored.toDateTime() != due) {
            journal::write(conn, QStringLiteral("shadowing_taskdate"),
                           {{QStringLiteral("id_task"), TaskId}, {QStringLiteral("olddate"), stored},
                            {QStringLiteral("newdate"), due}, {QStringLiteral("id_user"), CurrentUserId}},
                           QStringLiteral("datecreate"));
        }
        db::Query upd(conn, QStringLiteral(
            "update UserTask set id_contacts=:@id_contacts, id_user=:@id_user, notes=:@notes, DateTime=:@DateTime, "
            "IsExecuted=:@IsExecuted, big_notes=:@big_notes, VTime=:@VTime, bitExcellent=:@bitExcellent "
            "where id_usertask=:@id returning notes"));
        upd.setParam(QStringLiteral("id_contacts"), ContactId);
        bindShownValues(upd, due, done);
        upd.setParam(QStringLiteral("id"), TaskId);
        upd.open();
        const QString storedTask = upd.valueOrNull(QStringLiteral("notes")).toString();
        reminders::writeAudit(conn, TaskId, reminders::auditSide(storedTask, reminders::userName(conn, CurrentUserId)),
                              reminders::auditSide(task, dbcbUser->currentText()), ContactId, done);
        // The history entries of the reminder.
        if (byDue) {
            db::Query log(conn, QStringLiteral(
                "insert into HistoryContacts_Date (id_history, DateOld, DateNew, DateOper, id_user) "
                "select id, date, :@due, getdate(), :@id_user from HistoryContacts "
                "where id_contacts=:@id_contacts and id_usertask=:@id_usertask"));
            log.setParam(QStringLiteral("due"), due);
            log.setParam(QStringLiteral("id_user"), CurrentUserId);
            log.setParam(QStringLiteral("id_contacts"), ContactId);
            log.setParam(QStringLiteral("id_usertask"), TaskId);
            log.execSQL();
        }
        db::Query hist(conn, byDue ? QStringLiteral("update HistoryContacts set message=:@message, date=:@due "
                                                    "where id_contacts=:@id_contacts and id_usertask=:@id_usertask")
                                   : QStringLiteral("update HistoryContacts set message=:@message "
                                                    "where id_contacts=:@id_contacts and id_usertask=:@id_usertask"));
        hist.setParam(QStringLiteral("message"), message);
        if (byDue)
            hist.setParam(QStringLiteral("due"), due);
        hist.setParam(QStringLiteral("id_contacts"), ContactId);
        hist.setParam(QStringLiteral("id_usertask"), TaskId);
        hist.execSQL();
        reminders::journInfoTaskUser(conn, TaskId, previousUser);
        if (done && reminders::checkNeedCopy(conn, previousUser)) {
            CopiedTaskId = reminders::copyGroup(conn, TaskId);
            copy = true;
        }
        tr.commit();
    }
    if (ReminderJournalWindow* list = ReminderJournalWindow::instance())
        swallow(lcTasks(), [this, list] {
            list->reloadForListedUser();
            list->locate(TaskId);
            list->refreshCardReminderMark();
        });
    swallow(lcTasks(), [] {
        CardLink* card = mainWindow() ? mainWindow()->cardLink() : nullptr;
        if (card && card->showing() && CardHistoryLink.currentEntry && CardHistoryLink.reopenAndLocate)
            CardHistoryLink.reopenAndLocate(CardHistoryLink.currentEntry());
    });
    if (copy && nextOnCompletion())
        return;
    close();
}

bool ReminderDialog::nextOnCompletion()
{
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    if (CopiedTaskId <= 0 || !list)
        return false;
    bool found = false;
    swallow(lcTasks(), [&] {
        list->refreshKeepPosition();
        found = list->locate(CopiedTaskId);
    });
    if (!found)
        return false;
    loadNewDataInThisTask(CopiedTaskId);
    return true;
}

void ReminderDialog::loadNewDataInThisTask(qint64 key)
{
    MustSaveNew = true;
    db::Query q(saveConn(), QStringLiteral("select * from usertask where id_usertask=:@id"));
    q.bind(QStringLiteral("id"), key).open();
    UserTaskEditMode = 1;
    edText->clear();
    Memo->clear();
    showMoment(q.valueOrNull(QStringLiteral("DateTime")).toDateTime());
    TaskId = key;
    chooseUser(q.valueOrNull(QStringLiteral("id_user")).toInt());
    cbIsExecuted->setChecked(false);
    showRepetition(q.valueOrNull(QStringLiteral("VTime")).toInt());
    cbWithoutHistory->setVisible(false);
    createNewHistory(CopiedTaskId);
    pnlList->show();
    CopiedTaskId = 0;
}

void ReminderDialog::createNewHistory(qint64 taskId)
{
    db::Connection& conn = saveConn();
    db::Transaction tr(conn);
    for (int key : reminders::contactKeys(listKeys()))
        reminders::addHistory(conn, QDateTime::currentDateTime(), Memo->toPlainText().trimmed(), chosenUser(), key, taskId);
    tr.commit();
}

void ReminderDialog::reopenTask(int contactId)
{
    db::Connection& conn = saveConn();
    const QString title = reminders::titleValue(conn, contactId, CurrentUserId, TitleFieldName, true);
    db::Query q(conn, QStringLiteral(
        "select id_usertask, notes, DateTime, IsExecuted, big_notes, VTime from usertask "
        "where GroupNumber in (select GroupNumber from usertask where id_usertask=:@id) and id_contacts=:@id_contacts "
        "order by id_usertask limit 1"));
    q.setParam(QStringLiteral("id"), TaskId);
    q.setParam(QStringLiteral("id_contacts"), contactId);
    q.open();
    if (q.isEmpty())
        return;
    pnlTop->setText(title);
    ContactId = contactId;
    TaskId = q.fieldByName(QStringLiteral("id_usertask")).toLongLong();
    edText->setText(q.fieldByName(QStringLiteral("notes")).toString());
    Memo->setPlainText(q.fieldByName(QStringLiteral("big_notes")).toString());
    cbIsExecuted->setChecked(q.flag(QStringLiteral("IsExecuted")));
    showMoment(q.fieldByName(QStringLiteral("DateTime")).toDateTime());
    RepeatDays = q.fieldByName(QStringLiteral("VTime")).toInt();
    showRepetition(RepeatDays);
}
