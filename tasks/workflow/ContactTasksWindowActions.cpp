// The contacts-tasks window: row colours, finding a contact, the actions
// that open other windows, and the mouse and drag events.
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskMain.h"
#include "tasks/ReminderDialog.h"
#include "tasks/workflow/WorkflowRecords.h"
#include "tasks/workflow/CurrentTasksWindow.h"
#include "tasks/workflow/ContactWorkJournalDialog.h"
#include "tasks/workflow/ContactTasksWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>
#include <QTreeWidget>

namespace {
// Colours the grid's rows, finds a contact by its number, opens other windows for the current
// contact, and turns mouse events into a drag from the grid to the tree. In the tree a positive id
// is a state and a negative one a stage, so finding a contact means focusing node -stage, opening
// the list there and then positioning on the row. A drag runs through eventFilter: press, move,
// capture of the selection in draggedContacts, then the drop handled by structureTreeDropped. This
// format marks a drag as coming from such a window; the contacts themselves travel in
// draggedContacts.
const char* const kWorkflowMime = "application/x-tarvix-workflow-contacts";
} // namespace

// ---------------------------------------------------------------- row colours

void ContactTasksWindow::drawCell(GridView::CellStyle& cell) const
{
    // Until the list is open and the stage column located (its index starts at -1), there is no
    // cell value to judge by.
    if (!m_listOpen || cell.sourceRow < 0 || m_colStage < 0)
        return;
    // A null stage also converts to 0, so a contact not yet tied to a stage gets the green row
    // either way.
    if (qryContacts->value(cell.sourceRow, m_colStage).toInt() == 0) {
        cell.bold = true;
        cell.foreground = Qt::white;
        cell.background = QColor(0, 170, 0);
    } else if (m_colEnd >= 0) {
        const QDateTime due = qryContacts->value(cell.sourceRow, m_colEnd).toDateTime();
        const int node = focusedTreeId();
        // Stages have negative tree ids: with finalStage 3, focusing node -3 turns the overdue
        // colour off, because contacts there have no further stage to reach. Without a focused
        // node (0) nothing is marked either.
        if (due.isValid() && due < QDateTime::currentDateTime() && node != 0 && node != -finalStage) {
            cell.background = QColor(255, 239, 149);
            if (cell.selected)
                cell.foreground = Qt::black;
        }
    }
    // Comes last so that the selection wins over both colours above; the bold of a row without a
    // stage stays.
    if (cell.selected) {
        cell.foreground = Qt::white;
        cell.background = gridForContacts->palette().color(QPalette::Highlight);
    }
}

// ---------------------------------------------------------------- finding a contact

void ContactTasksWindow::findContact()
{
    const workflow::ContactTasksStrings& s = workflow::myTaskStrings();
    bool ok = false;
    const qint64 contact = edNumber->text().trimmed().toLongLong(&ok);
    // Empty or non-numeric text leaves ok false, and the search ends without a message.
    if (!ok || contact == 0)
        return;
    db::Connection& conn = session::connection();
    // Read without naming a user, so it also finds a contact held by someone other than the
    // responsible shown.
    const workflow::WorkflowRecord any = workflow::readRecord(conn, contact);
    if (any.found && any.outOfScheme) {
        cbListN->setChecked(true);
        if (focusedTreeId() >= 0) {
            const QList<QTreeWidgetItem*> order = treeOrder();
            // The list needs a stage, so from a state the scan goes on to the next one: in the
            // order 5, -1, -2, 6, -3 a focus on 6 leads to -3. Without a current node indexOf
            // gives -1, which qMax turns into a start at the first node.
            for (int i = qMax(0, int(order.indexOf(structureTree->currentItem()))); i < order.size(); ++i)
                if (order[i]->data(0, Qt::UserRole).toInt() < 0) {
                    focusNode(order[i], true);
                    break;
                }
        }
        positionOn(contact);
        return;
    }
    if (cbListN->isChecked())
        cbListN->setChecked(false);
    // Looks only at the shown user's records that are not deleted and takes the one with the
    // lowest id; a null stage comes back as 0.
    db::Query own(conn, QStringLiteral("select coalesce(id_TaskCondition, 0) as stage from Contact_Responsible "
                                       "where id_contacts=:@id and id_user=:@id_user and coalesce(Flag_Delete, 0)=0 "
                                       "order by id limit 1"));
    own.setParam(QStringLiteral("id"), contact);
    own.setParam(QStringLiteral("id_user"), responsibleShown());
    own.open();
    if (own.isEmpty()) {
        // The contact has no record under the shown user. If another record exists, the message
        // names its user and dates; otherwise the search ends silently.
        if (any.found)
            shared::showMessage(s.strrsAtt + QLatin1Char('\r') + s.strrsTaskForUser + QStringLiteral(": ")
                                        + workflow::userName(conn, any.userId) + QLatin1Char('\r') + s.strdateN
                                        + QStringLiteral(": ") + workflow::dateText(any.begin) + QLatin1Char('\r')
                                        + s.strdEnd + QStringLiteral(": ") + workflow::dateText(any.end));
        return;
    }
    const int stage = own.fieldByName(QStringLiteral("stage")).toInt();
    QTreeWidgetItem* target = nullptr;
    // Without a stage of its own the contact is looked for at the focused stage, or at the first
    // one after the focused state. With no current node, -1 + 1 starts the scan at 0.
    if (stage == 0) {
        target = structureTree->currentItem();
        if (focusedTreeId() >= 0) {
            target = nullptr;
            const QList<QTreeWidgetItem*> order = treeOrder();
            for (int i = int(order.indexOf(structureTree->currentItem())) + 1; i < order.size(); ++i)
                if (order[i]->data(0, Qt::UserRole).toInt() < 0) {
                    target = order[i];
                    break;
                }
        }
    } else {
        target = treeNode(-stage);
    }
    if (!target)
        return;
    // Focuses without a reload, because openContacts below loads the list itself; positioning has
    // to wait for those rows.
    focusNode(target, false);
    if (focusedTreeId() < 0) {
        openContacts(focusedTreeId(), responsibleShown());
        positionOn(contact);
    } else {
        closeList();
    }
}

// ---------------------------------------------------------------- other actions

namespace workflow {

bool openContactFolder(qint64 contactId)
{
    // min() returns one row even when no link matches, with a null value, so the null test
    // decides. A contact linked to folders 12 and 7 opens 7, and the join drops links whose folder
    // is gone from tree.
    db::Query q(session::connection(), QStringLiteral(
        "select min(t.id_tree) as id_tree from linksTreeContacts l join tree t on t.id_tree = l.id_tree "
        "where l.id_contacts=:@id"));
    const QVariant folder = q.bind(QStringLiteral("id"), contactId).run().valueOrNull(QStringLiteral("id_tree"));
    if (folder.isNull())
        return false;
    // The folder has to be opened first, since the contact is then looked up inside it.
    mainWindow()->treeFindContact(folder.toInt());
    mainWindow()->treeFindLocalContact(contactId);
    if (CardLink* card = mainWindow()->cardLink(); card && card->exists())
        card->activate();
    return true;
}

} // namespace workflow

void ContactTasksWindow::tbCartClick()
{
    // The main window is tested here because openContactFolder uses it unchecked.
    if (listRowCount() == 0 || gridForContacts->selectedSourceRows().size() > 1 || !mainWindow())
        return;
    const qint64 contact = currentContact();
    if (contact <= 0)
        return;
    // The double click acts on the main grid's current row, so it is sent only once that grid has
    // been put on the contact.
    if (workflow::openContactFolder(contact))
        mainWindow()->mainDBGridDblClick();
}

void ContactTasksWindow::tbNewEasyTaskClick()
{
    const workflow::ContactTasksStrings& s = workflow::myTaskStrings();
    if (!m_listOpen) {
        shared::showMessage(s.strsErr4);
        return;
    }
    if (listRowCount() == 0) {
        shared::showMessage(s.strsErr5);
        return;
    }
    // A reminder already being edited is not replaced; the user is told so only if its window is
    // visible.
    if (ReminderDialog* open = ReminderDialog::instance(); userTaskEditMode == 1 && open) {
        if (open->isVisible())
            shared::showMessage(s.strsErr6);
        return;
    }
    // The flag covers just the call below and is cleared on the exception path too, otherwise it
    // would stay set after a failure.
    m_openingReminder = true;
    try {
        reminders::createNewTask(int(currentContact()), QString(), true);
    } catch (...) {
        m_openingReminder = false;
        throw;
    }
    m_openingReminder = false;
}

void ContactTasksWindow::tbListTaskClick()
{
    reminders::mmListsTaskClick();
}

void ContactTasksWindow::tbPlusClick()
{
    workflow::openCurTake(responsibleShown());
}

void ContactTasksWindow::tbJournaleClick()
{
    // The journal belongs to one contact, so a multiple selection is refused without a message.
    if (listRowCount() == 0 || gridForContacts->selectedSourceRows().size() > 1 || currentContact() <= 0)
        return;
    ContactWorkJournalDialog::run(currentContact(), this);
}

// ---------------------------------------------------------------- events

bool ContactTasksWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Presses, releases and short moves return false, so the grid still handles them and selection
    // works as usual.
    if (watched && watched == m_gridPort) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Pressing another button clears the flag, so only a left press can begin a drag.
            m_gridPressed = e->button() == Qt::LeftButton;
            m_pressPos = e->position().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Small movements remain a click. With a start distance of 10, moving 6 across and 5
            // down (11) starts the drag, while 4 and 5 (9) does not.
            if (!m_gridPressed || !(e->buttons() & Qt::LeftButton)
                || (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
                break;
            // Cleared before exec, which blocks until the drag ends; later moves cannot start a
            // second drag without a new press.
            m_gridPressed = false;
            gridForContactsDragOver();
            if (draggedContacts.isEmpty())
                break;
            // The view is the drag's source, which structureTreeDragMoved compares to recognise
            // this window's own grid.
            auto* drag = new QDrag(gridForContacts->view());
            auto* mime = new QMimeData;
            mime->setData(QString::fromLatin1(kWorkflowMime), QByteArray::number(draggedContacts.size()));
            drag->setMimeData(mime);
            drag->exec(Qt::MoveAction);
            return true;
        }
        case QEvent::MouseButtonRelease:
            m_gridPressed = false;
            update();
            break;
        case QEvent::ContextMenu:
            pmMyTask->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        default:
            break;
        }
        return false;
    }
    if (watched && watched == m_treePort) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both events.
            auto* e = static_cast<QDragMoveEvent*>(event);
            QTreeWidgetItem* target = structureTree->itemAt(e->position().toPoint());
            if (e->mimeData()->hasFormat(QString::fromLatin1(kWorkflowMime)) && structureTreeDragMoved(target, e->source())) {
                // The focus follows the pointer without a reload, so the grid keeps the rows being
                // dragged.
                focusNode(target, false);
                e->acceptProposedAction();
            } else {
                e->ignore();
            }
            // Handled even when refused, which keeps the tree's own drag handling from running.
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            QTreeWidgetItem* target = structureTree->itemAt(e->position().toPoint());
            // Checked again for the node under the pointer at the moment of the drop.
            if (e->mimeData()->hasFormat(QString::fromLatin1(kWorkflowMime)) && structureTreeDragMoved(target, e->source())) {
                e->acceptProposedAction();
                structureTreeDropped(target);
            }
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
