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

// Saves what the reminder window shows: a new reminder is inserted once for each listed contact,
// an edited one updates its own row or every row of a freshly copied group. bbYesClick checks the
// input and picks saveNew or saveEdit; both write the reminder, its audit and its history entries
// before committing, and touch other windows only afterwards. If completion produced a copy,
// nextOnCompletion loads that copy into the same window instead of closing it. openTaskId,
// copiedTaskId, nextGroup and mustSaveNew carry the state from one step to the next.
db::Connection& saveConn()
{
    return session::connection();
}

// The card is on screen and the reminder came from its history entry.
bool cardShowingForHistory()
{
    // With no main window there is no card, so the answer is then false.
    CardLink* card = mainWindow() ? mainWindow()->cardLink() : nullptr;
    return card && card->showing() && !taskFromGrid;
}

} // namespace

// Each refusal returns before mustSaveNew is touched, so a declined save leaves the duty to save
// as it stood. After the checks, userTaskEditMode decides between inserting (0) and updating (any
// other value).
void ReminderDialog::bbYesClick()
{
    // Only the dates are compared, so a reminder set for an earlier hour of today raises no
    // question.
    if (dtDate->date() < QDate::currentDate()
        && askUser(QStringLiteral("Введенная дата меньше текущей. Продолжить?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                          QStringLiteral("Вопрос")) != Answer::Yes)
        return;
    bool ok = false;
    // Text that is not a whole number, empty text included, counts as 0: " 7 " gives 7 and
    // "weekly" gives 0. Both save paths read repeatDays, so it has to be set before either runs.
    repeatDays = edV->text().trimmed().toInt(&ok);
    if (!ok)
        repeatDays = 0;
    if (edText->text().trimmed().isEmpty()) {
        shared::showMessage(strsTasNo);
        return;
    }
    if (memo->toPlainText().trimmed().isEmpty() && !reminders::textOptional()) {
        shared::showMessage(strsTextNo);
        return;
    }
    // The flag is cleared before the save, not after it. A save that completes a reminder may load
    // the next one, and loadNewDataInThisTask then sets the flag again; clearing it afterwards
    // would lose that.
    const bool mustSave = mustSaveNew;
    mustSaveNew = false;
    try {
        if (userTaskEditMode == 0)
            saveNew();
        else
            saveEdit();
    } catch (...) {
        // The save did not happen: a reminder that had to be saved still has to be.
        if (ReminderDialog::instance() == this)
            mustSaveNew = mustSaveNew || mustSave;
        throw;
    }
}

// Inserts the group in one transaction and refreshes the screen only after the commit, so the
// refreshed windows read the saved rows and an error while refreshing cannot undo them.
void ReminderDialog::saveNew()
{
    db::Connection& conn = saveConn();
    bool written = false;
    bool copy = false;
    // Has to be set before writeGroupForEachContact, which reads it to choose the date of the
    // history entries.
    byDueDate = reminders::dateMode(conn);
    {
        db::Transaction tr(conn);
        // False means that the contact list was empty. That is found before the first insert, so
        // leaving without a commit loses nothing.
        written = writeGroupForEachContact();
        if (!written)
            return;
        // openTaskId now holds the row of the last contact written: after contacts 5, 8 and 9 it
        // is the row of contact 9.
        reminders::journInfoTaskUser(conn, openTaskId, creatorId);
        // A reminder can be entered as already done, and then the next one is made in the same
        // transaction, so a failed copy takes the new group back too.
        if (cbIsExecuted->isChecked() && reminders::checkNeedCopy(conn, creatorId)) {
            copiedTaskId = reminders::copyGroup(conn, openTaskId);
            copy = true;
        }
        tr.commit();
    }
    // The main grid's selection, the card's history and the message.
    if (mainWindow() && mainWindow()->gridOpen()) {
        // The contact is read before the card's history is reopened, so that the grid can be put
        // back on it afterwards.
        const qint64 current = mainWindow()->gridContactId();
        runCommand([&] {
            // currentEntry and reopenAndLocate are callbacks that may be unset, so both are tested
            // before they are called.
            if (cardShowingForHistory() && cardHistoryLink.currentEntry && cardHistoryLink.reopenAndLocate)
                cardHistoryLink.reopenAndLocate(cardHistoryLink.currentEntry());
            if (current > 0)
                mainWindow()->treeFindLocalContact(current);
        });
    }
    shared::showMessage(strsContSuc);
    // True means that this window now holds the next reminder and has to stay open; the journal
    // was already refreshed on the way.
    if (copy && nextOnCompletion())
        return;
    if (ReminderJournalWindow* list = ReminderJournalWindow::instance())
        runCommand([list] { list->refreshKeepPosition(); });
    close();
}

// Binds the seven values that the insert and the update have in common, so both write the window's
// contents the same way. The parameter names have to match both statements; the caller binds the
// contact, and the group or the row key, itself.
void ReminderDialog::bindShownValues(db::Query& q, const QDateTime& due, bool done) const
{
    q.setParam(QStringLiteral("id_user"), chosenUser());
    q.setParam(QStringLiteral("notes"), edText->text().trimmed());
    q.setParam(QStringLiteral("DateTime"), due);
    q.setParam(QStringLiteral("IsExecuted"), done ? 1 : 0);
    q.setParam(QStringLiteral("big_notes"), memo->toPlainText().trimmed());
    q.setParam(QStringLiteral("VTime"), repeatDays);
    q.setParam(QStringLiteral("bitExcellent"), cbExcellent->isChecked() ? 1 : 0);
}

// Inserts one row for each contact, with its audit and its history entry. It opens no transaction
// of its own, so the caller has to hold one, or a failure at the third contact would leave the
// first two written.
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
    // -1 stands for no entry. A history entry is reused only when the card is showing for it and
    // the reminder is still open: if currentEntry gives 42, entry 42 is updated instead of a new
    // one being added.
    int linkEntry = -1;
    if (cardShowingForHistory() && !done && cardHistoryLink.currentEntry)
        linkEntry = cardHistoryLink.currentEntry();
    const bool linkMode = linkEntry >= 0;
    const bool byDue = byDueDate;
    const int user = chosenUser();
    const QString task = edText->text().trimmed();
    const QString message = memo->toPlainText().trimmed();
    const QString me = reminders::userName(conn, currentUserId);
    // Only the history text gets the completion prefix. The reminder row keeps the plain message,
    // because bindShownValues reads it from the memo again.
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
        // The same number goes into each row of this save. reopenTask and the group branch of
        // saveEdit find the sibling rows by it.
        ins.setParam(QStringLiteral("GroupNumber"), reminderGroup);
        // The insert returns the new key as a result row, hence open and not execSQL. The audit
        // and the history entry below both need that key.
        ins.open();
        openTaskId = ins.fieldByName(QStringLiteral("id_usertask")).toLongLong();
        reminders::writeAudit(conn, openTaskId, reminders::auditSide(task, me), reminders::auditSide(task, dbcbUser->currentText()),
                              key, done);
        // In due-date mode the history entry carries the reminder's moment, otherwise the moment
        // of writing.
        const QDateTime when = byDue ? due : QDateTime::currentDateTime();
        // The cbWithoutHistory box is looked at only in the other branch, so a linked entry is
        // rewritten even when the box is ticked.
        if (linkMode) {
            db::Query upd(conn, QStringLiteral("update HistoryContacts set date=:@date, message=:@message, id_user=:@id_user, "
                                               "id_contacts=:@id_contacts, id_usertask=:@id_usertask where id=:@id"));
            upd.setParam(QStringLiteral("date"), when);
            upd.setParam(QStringLiteral("message"), history);
            upd.setParam(QStringLiteral("id_user"), user);
            upd.setParam(QStringLiteral("id_contacts"), key);
            upd.setParam(QStringLiteral("id_usertask"), openTaskId);
            upd.setParam(QStringLiteral("id"), linkEntry);
            upd.execSQL();
        } else if (!cbWithoutHistory->isChecked()) {
            reminders::addHistory(conn, when, history, user, key, openTaskId);
        }
    }
    return true;
}

// Updates the target rows with the window's values, logs changed dates, brings the history entries
// into line and makes the next reminder if completion asks for one, all before a single commit.
void ReminderDialog::saveEdit()
{
    db::Connection& conn = saveConn();
    const bool byDue = reminders::dateMode(conn);
    const bool done = cbIsExecuted->isChecked();
    // A repeating reminder that is being completed is stored under today's date with its own time:
    // one due on 3 May at 09:30 and completed on 10 May becomes 10 May 09:30.
    QDateTime due = shownMoment();
    if (repeatDays > 0 && done)
        due = QDateTime(QDate::currentDate(), due.time());
    const QString task = edText->text().trimmed();
    const QString message = memo->toPlainText().trimmed();
    int previousUser = 0;
    bool copy = false;
    {
        db::Transaction tr(conn);
        // The rows this save writes: the edited reminder under the window's
        // contact; the next reminder made on completion is one for every
        // contact of its group, each written under its own contact.
        db::Query rows(conn, nextGroup
            ? QStringLiteral("select id_usertask, id_contacts, id_user, DateTime from usertask where GroupNumber in "
                             "(select GroupNumber from usertask where id_usertask=:@id) "
                             "order by id_usertask = :@id desc, id_usertask")
            : QStringLiteral("select id_usertask, id_contacts, id_user, DateTime from usertask where id_usertask=:@id"));
        rows.setParam(QStringLiteral("id"), openTaskId);
        rows.open();
        if (rows.isEmpty()) {
            // Deleted meanwhile (in the journal, by a colleague): nothing is
            // written, and the typed values stay in the window.
            shared::showMessage(QStringLiteral("Это напоминание уже удалено: изменения не сохранены."));
            // Control must not go on from here without rows, because targets.first() below needs
            // at least one.
            abortSilently();
        }
        // Holds the values from before the update. The old user and the old date are still needed
        // once the row itself has been overwritten.
        struct Row {
            qint64 task;
            int contact;
            int user;
            QVariant stored;
        };
        QList<Row> targets;
        for (rows.first(); !rows.eof(); rows.next())
            targets.append({rows.fieldByName(QStringLiteral("id_usertask")).toLongLong(),
                            nextGroup ? rows.fieldByName(QStringLiteral("id_contacts")).toInt() : targetContactId,
                            rows.valueOrNull(QStringLiteral("id_user")).toInt(), rows.valueOrNull(QStringLiteral("DateTime"))});
        // The group query sorts the row of openTaskId to the front, since true comes before false
        // in descending order. The first target is therefore the reminder in the window, and this
        // is its user before the edit.
        previousUser = targets.first().user;
        const QString me = reminders::userName(conn, currentUserId);
        for (const Row& r : targets) {
            // A date change is journaled only when there was a stored date, the new one is valid
            // and the two differ. Moving a completed repeating reminder to today counts as such a
            // change.
            if (!r.stored.isNull() && due.isValid() && r.stored.toDateTime() != due) {
                journal::write(conn, QStringLiteral("shadowing_taskdate"),
                               {{QStringLiteral("id_task"), r.task}, {QStringLiteral("olddate"), r.stored},
                                {QStringLiteral("newdate"), due}, {QStringLiteral("id_user"), currentUserId}},
                               QStringLiteral("datecreate"));
            }
            db::Query upd(conn, QStringLiteral(
                "update UserTask set id_contacts=:@id_contacts, id_user=:@id_user, notes=:@notes, DateTime=:@DateTime, "
                "IsExecuted=:@IsExecuted, big_notes=:@big_notes, VTime=:@VTime, bitExcellent=:@bitExcellent "
                "where id_usertask=:@id returning notes"));
            upd.setParam(QStringLiteral("id_contacts"), r.contact);
            bindShownValues(upd, due, done);
            upd.setParam(QStringLiteral("id"), r.task);
            upd.open();
            const QString storedTask = upd.valueOrNull(QStringLiteral("notes")).toString();
            reminders::writeAudit(conn, r.task, reminders::auditSide(storedTask, me),
                                  reminders::auditSide(task, dbcbUser->currentText()), r.contact, done);
            // The history entries of the reminder.
            if (byDue) {
                // Has to run before the update of HistoryContacts below, as it copies the date
                // still stored there. With 3 May stored and 10 May due it logs 3 May as old and 10
                // May as new; in the reverse order both would be 10 May.
                db::Query log(conn, QStringLiteral(
                    "insert into HistoryContacts_Date (id_history, DateOld, DateNew, DateOper, id_user) "
                    "select id, date, :@due, getdate(), :@id_user from HistoryContacts "
                    "where id_contacts=:@id_contacts and id_usertask=:@id_usertask"));
                log.setParam(QStringLiteral("due"), due);
                log.setParam(QStringLiteral("id_user"), currentUserId);
                log.setParam(QStringLiteral("id_contacts"), r.contact);
                log.setParam(QStringLiteral("id_usertask"), r.task);
                log.execSQL();
            }
            db::Query hist(conn, byDue ? QStringLiteral("update HistoryContacts set message=:@message, date=:@due "
                                                        "where id_contacts=:@id_contacts and id_usertask=:@id_usertask")
                                       : QStringLiteral("update HistoryContacts set message=:@message "
                                                        "where id_contacts=:@id_contacts and id_usertask=:@id_usertask"));
            hist.setParam(QStringLiteral("message"), message);
            // The statement without a date has no such parameter, so it is bound only in due-date
            // mode.
            if (byDue)
                hist.setParam(QStringLiteral("due"), due);
            hist.setParam(QStringLiteral("id_contacts"), r.contact);
            hist.setParam(QStringLiteral("id_usertask"), r.task);
            hist.execSQL();
            reminders::journInfoTaskUser(conn, r.task, r.user);
        }
        // Runs after the updates, so the copy starts from the saved values, and before the commit,
        // so a failed copy also undoes the edit.
        if (done && reminders::checkNeedCopy(conn, previousUser)) {
            copiedTaskId = reminders::copyGroup(conn, openTaskId);
            copy = true;
        }
        tr.commit();
    }
    // Reset only after the commit: a failed save keeps the flag, and the next attempt again covers
    // the whole group. It also has to come before nextOnCompletion, which may set it anew.
    nextGroup = false;
    if (ReminderJournalWindow* list = ReminderJournalWindow::instance())
        runCommand([this, list] {
            // Reloading replaces the rows, so the reminder is looked up again afterwards.
            list->reloadForListedUser();
            list->locate(openTaskId);
            list->refreshCardReminderMark();
        });
    runCommand([] {
        // Unlike cardShowingForHistory, this does not ask where the reminder was opened from: a
        // visible card is refreshed either way.
        CardLink* card = mainWindow() ? mainWindow()->cardLink() : nullptr;
        if (card && card->showing() && cardHistoryLink.currentEntry && cardHistoryLink.reopenAndLocate)
            cardHistoryLink.reopenAndLocate(cardHistoryLink.currentEntry());
    });
    if (copy && nextOnCompletion())
        return;
    close();
}

// Opens the copy only if the journal is open and lists it. A copy that the journal's current view
// leaves out gives false; it stays saved, and the caller closes the window.
bool ReminderDialog::nextOnCompletion()
{
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    if (copiedTaskId <= 0 || !list)
        return false;
    // Stays false if the refresh ends early, which then counts as not found.
    bool found = false;
    runCommand([&] {
        list->refreshKeepPosition();
        found = list->locate(copiedTaskId);
    });
    if (!found)
        return false;
    loadNewDataInThisTask(copiedTaskId);
    return true;
}

// Turns the window over to the copied reminder: date, user and repetition come from its row, while
// both texts start empty and the done box unticked.
void ReminderDialog::loadNewDataInThisTask(qint64 key)
{
    // With nextGroup set, the coming save writes each row of the copied group and not only the one
    // shown here.
    mustSaveNew = true;
    nextGroup = true;
    db::Query q(saveConn(), QStringLiteral("select * from usertask where id_usertask=:@id"));
    q.bind(QStringLiteral("id"), key).open();
    // The copied rows already exist, so the coming save has to update them; mode 0 would insert a
    // second group.
    userTaskEditMode = 1;
    // The window is about the contact of the row it now holds.
    targetContactId = q.valueOrNull(QStringLiteral("id_contacts")).toInt();
    pnlTop->setText(reminders::titleValue(saveConn(), targetContactId, currentUserId, titleFieldName, true));
    // Because the task text is now empty, bbYesClick refuses to save until a new one has been
    // typed.
    edText->clear();
    memo->clear();
    showMoment(q.valueOrNull(QStringLiteral("DateTime")).toDateTime());
    openTaskId = key;
    chooseUser(q.valueOrNull(QStringLiteral("id_user")).toInt());
    cbIsExecuted->setChecked(false);
    showRepetition(q.valueOrNull(QStringLiteral("VTime")).toInt());
    cbWithoutHistory->setVisible(false);
    // Needs copiedTaskId, so it has to run before the reset below. Once that is 0,
    // nextOnCompletion returns false until another copy is made.
    createNewHistory(copiedTaskId);
    pnlList->show();
    copiedTaskId = 0;
}

void ReminderDialog::createNewHistory(qint64 taskId)
{
    reminders::addGroupHistory(saveConn(), taskId);
}

// Moves the window to the row that the same group holds for another contact. With rows 100
// (contact 5) and 101 (contact 8) in one group, calling it with 8 while 100 is open leads to row
// 101. If the group has no row for the contact, the window keeps what it shows.
void ReminderDialog::reopenTask(int contactId)
{
    db::Connection& conn = saveConn();
    const QString title = reminders::titleValue(conn, contactId, currentUserId, titleFieldName, true);
    db::Query q(conn, QStringLiteral(
        "select id_usertask, notes, DateTime, IsExecuted, big_notes, VTime from usertask "
        "where GroupNumber in (select GroupNumber from usertask where id_usertask=:@id) and id_contacts=:@id_contacts "
        "order by id_usertask limit 1"));
    q.setParam(QStringLiteral("id"), openTaskId);
    q.setParam(QStringLiteral("id_contacts"), contactId);
    q.open();
    if (q.isEmpty())
        return;
    pnlTop->setText(title);
    // The contact and the row key have to change together. saveEdit writes row openTaskId under
    // targetContactId, so changing only one would store a reminder under the wrong contact.
    targetContactId = contactId;
    openTaskId = q.fieldByName(QStringLiteral("id_usertask")).toLongLong();
    edText->setText(q.fieldByName(QStringLiteral("notes")).toString());
    memo->setPlainText(q.fieldByName(QStringLiteral("big_notes")).toString());
    cbIsExecuted->setChecked(q.flag(QStringLiteral("IsExecuted")));
    showMoment(q.fieldByName(QStringLiteral("DateTime")).toDateTime());
    repeatDays = q.fieldByName(QStringLiteral("VTime")).toInt();
    showRepetition(repeatDays);
}
