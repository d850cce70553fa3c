// The contacts-tasks window's operations on workflow records: linking,
// moving back and forward or by dragging, taking out of the scheme and
// back, the dates and the change of responsible. Each runs in one
// transaction and journals every change of a stage, a date or a user.
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "tasks/Log.h"
#include "tasks/TaskGrid.h"
#include "tasks/workflow/WorkflowRecords.h"
#include "tasks/workflow/ContactTasksWindow.h"
#include "tasks/workflow/NewDateDialog.h"
#include "tasks/workflow/ChangeResponsibleDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Links contacts to stages, moves them between stages, edits their dates, and takes them out of
// the scheme or back. The stage operations share one path: read the contacts, confirm through
// askMoves, which is true only for OK, look up the stage's duration, write records and journal in
// one transaction, then reload. A stage's database id is its tree id negated. Contacts are read
// before the focus or the grid changes, because a reload replaces the rows they come from; a drop
// uses the list captured when the drag began.
bool askMoves(const QString& text, const QString& caption)
{
    return askUser(text, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, caption) == Answer::Ok;
}

// A move to the stage that restarts the contact's dates: the stage change,
// then begin today and due today + days, each journalled.
void moveRestarting(db::Connection& conn, qint64 contact, int stage, const QString& targetName, int days)
{
    using namespace workflow;
    const ContactTasksStrings& s = myTaskStrings();
    const QDate today = QDate::currentDate();
    // With days = 5 on 10 March the contact begins on 10 March and is due on 15 March, whatever
    // its dates were before.
    const QDate due = today.addDays(days);
    // The old dates are needed for the journal and must be read before moveRecord and setBeginEnd
    // store new ones.
    const WorkflowRecord before = readRecord(conn, contact);
    // stageName looks up the contact's present stage, so this entry has to be written before the
    // move. The caller holds the transaction and commits it.
    writeJournal(conn, contact, workflow::stageName(conn, contact), targetName, s.strsZ);
    moveRecord(conn, contact, stage, due);
    writeJournal(conn, contact, dateText(before.begin), dateText(today), s.strdateN);
    writeJournal(conn, contact, dateText(before.end), dateText(due), s.strsDE);
    setBeginEnd(conn, contact, today, due);
}

} // namespace

void ContactTasksWindow::linkContactClicked()
{
    const workflow::ContactTasksStrings& s = workflow::myTaskStrings();
    if (listRowCount() == 0) {
        shared::showMessage(s.strsErr1);
        return;
    }
    // 0 means no focused node and a positive id a state; contacts can be linked only to a stage.
    if (focusedTreeId() >= 0) {
        shared::showMessage(s.strsErr2);
        return;
    }
    const QList<qint64> contacts = selectedContacts();
    // A current row that already has a stage stops the linking. With several rows selected the
    // message names the current contact by number.
    if (currentStageOfRow() != 0) {
        if (contacts.size() <= 1)
            shared::showMessage(s.strsErr3);
        else
            shared::showMessage(QStringLiteral("Контакт ") + QString::number(currentContact())
                                        + QStringLiteral(" уже соотнесен с задачей."));
        return;
    }
    // With nothing selected no question is asked, the loop has nothing to do, and only the list is
    // reloaded.
    if (!contacts.isEmpty() && !askMoves(s.strsAd, s.strsA))
        return;
    // Kept from before the reload so that the grid can return to the same contact afterwards.
    const qint64 current = currentContact();
    db::Connection& conn = session::connection();
    const int stage = -focusedTreeId();
    const int days = workflow::stageDuration(conn, stage);
    const QDate today = QDate::currentDate();
    {
        db::Transaction tr(conn);
        for (qint64 c : contacts) {
            workflow::moveRecord(conn, c, stage, today.addDays(days));
            // Linking has no earlier value to record, so today's date stands on both sides of the
            // entry.
            workflow::writeJournal(conn, c, workflow::dateText(today), workflow::dateText(today), s.strsTaskPr);
            workflow::setBeginEnd(conn, c, today, today.addDays(days));
        }
        tr.commit();
    }
    // Runs after the commit, so the list shows the stored result.
    reloadForTree();
    positionOn(current);
}

void ContactTasksWindow::stepBack()
{
    moveStep(false);
}

void ContactTasksWindow::stepForward()
{
    moveStep(true);
}

void ContactTasksWindow::moveStep(bool forward)
{
    const workflow::ContactTasksStrings& s = workflow::myTaskStrings();
    if (structureTree->topLevelItemCount() == 0)
        return;
    // Must come before focusNode below, whose reload replaces the selected rows.
    const QList<qint64> contacts = selectedContacts();
    if (contacts.isEmpty())
        return;
    // States and stages are mixed in this order, so the loops skip ids that are not negative. In
    // 1, -4, -5, 2, -6 a step forward from -5 lands on -6, and a step back from -6 lands on -5.
    const QList<QTreeWidgetItem*> order = treeOrder();
    const int from = int(order.indexOf(structureTree->currentItem()));
    QTreeWidgetItem* target = nullptr;
    // Without a current node from is -1, so forward begins at the first node; back then finds no
    // target.
    if (forward) {
        for (int i = from + 1; i < order.size() && !target; ++i)
            if (order[i]->data(0, Qt::UserRole).toInt() < 0)
                target = order[i];
    } else if (from >= 0) {
        for (int i = from - 1; i >= 0 && !target; --i)
            if (order[i]->data(0, Qt::UserRole).toInt() < 0)
                target = order[i];
    }
    if (!target) {
        shared::showMessage(s.strsErr7);
        return;
    }
    // The user answers with the target stage already on show, and after a cancel the focus stays
    // there.
    focusNode(target, true);
    QString question = s.strsA2;
    // Trailing spaces go first so that the plural ending joins the word itself; a single space
    // then separates the second part.
    while (question.endsWith(QLatin1Char(' ')))
        question.chop(1);
    if (contacts.size() >= 2)
        question += QStringLiteral("ы");
    question += QLatin1Char(' ') + s.strsA1;
    if (!askMoves(question, s.strsA))
        return;
    db::Connection& conn = session::connection();
    const int stage = -target->data(0, Qt::UserRole).toInt();
    const int days = workflow::stageDuration(conn, stage);
    const QString name = workflow::stageNameById(conn, stage);
    {
        db::Transaction tr(conn);
        for (qint64 c : contacts) {
            if (forward) {
                // Forward starts the contact afresh from today, while back, below, counts from the
                // begin date it already has.
                moveRestarting(conn, c, stage, name, days);
                continue;
            }
            const workflow::WorkflowRecord before = workflow::readRecord(conn, c);
            workflow::writeJournal(conn, c, workflow::stageName(conn, c), name, s.strsZ);
            // A contact begun on 1 March and moved back to a 5-day stage is due on 6 March, even
            // if today is 20 March. Today stands in only when there is no begin date.
            const QDate begin = before.begin.isValid() ? before.begin.date() : QDate::currentDate();
            const QDate due = begin.addDays(days);
            workflow::moveRecord(conn, c, stage, due);
            // Both dates are compared as the journal would show them, so an unchanged due date
            // adds no entry.
            if (workflow::dateText(before.end) != workflow::dateText(due))
                workflow::writeJournal(conn, c, workflow::dateText(before.end), workflow::dateText(due), s.strsDE);
        }
        tr.commit();
    }
    reloadForTree();
}

void ContactTasksWindow::gridForContactsDragOver()
{
    // Hovering over the tree moves its focus during the drag, so the drop works from this copy and
    // not from the selection.
    draggedContacts = selectedContacts();
}

bool ContactTasksWindow::structureTreeDragMoved(QTreeWidgetItem* target, QObject* source) const
{
    // Accepts only nodes without children, dragged from this window's grid. A state with no stages
    // passes too, so the drop tests the id again.
    return target && target->childCount() == 0
           && (source == gridForContacts->view() || source == gridForContacts->view()->viewport());
}

void ContactTasksWindow::structureTreeDropped(QTreeWidgetItem* target)
{
    runCommand([this, target] {
        if (!target)
            return;
        focusNode(target, false);
        const int id = target->data(0, Qt::UserRole).toInt();
        // Stops a drop on a state that has no stages.
        if (id >= 0)
            return;
        const workflow::ContactTasksStrings& s = workflow::myTaskStrings();
        if (!askMoves(s.strsAd2, s.strsA))
            return;
        db::Connection& conn = session::connection();
        const int stage = -id;
        const int days = workflow::stageDuration(conn, stage);
        const QString name = workflow::stageNameById(conn, stage);
        // A separate copy, so the loop and the final positioning use the same contacts even if
        // draggedContacts is filled again.
        const QList<qint64> contacts = draggedContacts;
        {
            db::Transaction tr(conn);
            for (qint64 c : contacts)
                moveRestarting(conn, c, stage, name, days);
            tr.commit();
        }
        reloadForTree();
        // Of several dropped contacts, the last one becomes the current row.
        if (!contacts.isEmpty())
            positionOn(contacts.last());
    });
}

void ContactTasksWindow::ppMMDeleteKClick()
{
    const workflow::ContactTasksStrings& s = workflow::myTaskStrings();
    const int row = gridForContacts->currentSourceRow();
    if (listRowCount() == 0 || row < 0)
        return;
    if (!askMoves(s.strsAot1, s.strsAot))
        return;
    // Acts on the current row alone, not the whole selection; rid identifies the participation
    // record, not the contact. The flag true takes it out of the scheme, and mmInsKontClick passes
    // false to bring it back.
    workflow::setParticipation(session::connection(), qryContacts->value(row, QStringLiteral("rid")).toLongLong(), true);
    reloadForTree();
}

void ContactTasksWindow::mmInsKontClick()
{
    const workflow::ContactTasksStrings& s = workflow::myTaskStrings();
    const int row = gridForContacts->currentSourceRow();
    if (listRowCount() == 0 || row < 0)
        return;
    // Contact and rid are read now because the row number means nothing once the list is reloaded.
    const qint64 contact = currentContact();
    const qint64 rid = qryContacts->value(row, QStringLiteral("rid")).toLongLong();
    if (!askMoves(s.strsVz1, s.strsVz))
        return;
    workflow::setParticipation(session::connection(), rid, false);
    reloadForTree();
    // The contact is back in the scheme, so the box for those outside it is cleared before its
    // stage is looked up; positioning needs that stage's list.
    cbListN->setChecked(false);
    findStageForContact(contact);
    positionOn(contact);
}

void ContactTasksWindow::tbDateBeginClick()
{
    editDate(true);
}

void ContactTasksWindow::tbDateEndClick()
{
    editDate(false);
}

void ContactTasksWindow::editDate(bool begin)
{
    const workflow::ContactTasksStrings& s = workflow::myTaskStrings();
    const int row = gridForContacts->currentSourceRow();
    // One date is edited for one contact, so a multiple selection is refused silently.
    if (listRowCount() == 0 || row < 0 || gridForContacts->selectedSourceRows().size() > 1)
        return;
    const qint64 contact = currentContact();
    const QDateTime old = qryContacts->value(row, begin ? QStringLiteral("date_begin") : QStringLiteral("date_end")).toDateTime();
    NewDateDialog dlg(this);
    // A contact without this date starts the dialog at today.
    dlg.dateInput->setDate(old.isValid() ? old.date() : QDate::currentDate());
    dlg.setWindowTitle(begin ? s.strdateN : s.strsEnd);
    dlg.exec();
    // The dialog's own flag, not the result of exec, tells whether to store the date.
    if (dlg.dateSaved) {
        const QDate date = dlg.dateInput->date();
        db::Connection& conn = session::connection();
        // The date and its journal entry are committed together, so neither is stored without the
        // other.
        db::Transaction tr(conn);
        if (begin)
            workflow::setBegin(conn, contact, date);
        else
            workflow::setEnd(conn, contact, date);
        workflow::writeJournal(conn, contact, workflow::dateText(old), workflow::dateText(date), begin ? s.strdateN : s.strsEnd1);
        tr.commit();
    }
    // Also runs when nothing was saved; the contact's number brings the grid back to its row.
    reloadForTree();
    positionOn(contact);
}

void ContactTasksWindow::changeResponsibleClicked()
{
    if (listRowCount() == 0 || selectedContacts().isEmpty())
        return;
    auto* dlg = new ChangeResponsibleDialog(this);
    // The user list is prepared for the responsible now shown before the dialog opens.
    dlg->reopenUsers(responsibleShown());
    dlg->exec();
}
