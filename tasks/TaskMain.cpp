// The main window's side of reminders: the openers of the reminder window,
// the grid and menu commands, the due check and the journal's opener.
#include "tasks/TaskMain.h"

#include "platform/db/Query.h"
#include "shell/MainMenu.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/TaskRecords.h"
#include "tasks/ReminderDialog.h"
#include "tasks/ReminderJournalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

bool taskFromGrid = false;
// A one-time flag: updateOldTask copies it into the window and clears it, so it must be set just
// before that call.
bool taskFromJournal = false;
int copiedTaskId = 0;
CardHistoryAccess cardHistoryLink;
// When it returns true, its list replaces the main window's selection, even if empty. When it
// returns false it should leave the list untouched, because the selected contacts are appended to
// it.
std::function<bool(QList<int>& contacts)> myTaskSelection;

namespace {

QString strsEditTask, strsEditT, strsNoFCont, strsCardDel;

const NamedString kTaskMainStrings[] = {
    {&strsEditTask, "Вы уже редактируете напоминание.", "You are already editing a reminder."},
    {&strsEditT, "Вы уже редактируете напоминание.", "You are already editing a reminder."},
    {&strsNoFCont, "Не выбран контакт, для которого создается напоминание.", "No contact is chosen for the reminder."},
    {&strsCardDel, "Контакт удален, поэтому изменения внести невозможно.",
     "The contact was deleted; the reminder cannot be changed."},
};

void titleFont(ReminderDialog* w)
{
    QFont f = w->pnlTop->font();
    f.setPointSize(10);
    f.setBold(true);
    w->pnlTop->setFont(f);
}

// Reuses the one reminder window, hidden or visible, so its fields may still hold the previous
// reminder and the callers must reset what they need. A new window has no parent.
ReminderDialog* userTaskWindow()
{
    applyNamedStrings(kTaskMainStrings);
    ReminderDialog* w = ReminderDialog::instance();
    if (!w)
        w = new ReminderDialog(nullptr);
    return w;
}

// Finds the timer by object name inside the main window. The result is null without a main window
// or such a timer, and callers must check it.
QTimer* blinkTimer()
{
    return mainWindow() ? mainWindow()->mainWidget()->findChild<QTimer*>(QStringLiteral("tmBlick")) : nullptr;
}

// The journal button at rest (image 21) or lit (image 51).
void showJournalButton(bool lit)
{
    if (!mainWindow())
        return;
    ToolBarButton* b = nullptr;
    // The journal button's lamp only: a main window without the button shows none.
    logOnly(lcTasks(), [&b] { b = mainWindow()->toolButton(QStringLiteral("tbUserTask")); });
    if (!b)
        return;
    // imageIndex doubles as the lamp's state: tmBlickTimer reads it to choose the next phase, so
    // it must change together with the icon.
    b->imageIndex = lit ? 51 : 21;
    b->setIcon(lit ? b->style()->standardIcon(QStyle::SP_MessageBoxWarning) : b->linkedMenuItem()->icon());
}

} // namespace

namespace reminders {

// Opens the reminder window for a new reminder, or adds contacts to it when it is already visible.
// A hidden window is reset completely; a visible one keeps its text, date, mode and list, and gets
// only a new title line and further rows.
void createNewTask(int contactId, const QString& text, bool modal)
{
    if (contactId == 0)
        return;
    db::Connection& conn = session::connection();
    ReminderDialog* w = userTaskWindow();
    // Remembered once, because the steps below that would discard the user's input all depend on
    // it.
    const bool showing = w->isVisible();
    if (!showing) {
        titleFont(w);
        w->cbIsExecuted->setChecked(false);
    }
    w->titleFieldName = titleFieldFor(conn, currentUserId);
    w->pnlTop->setText(titleValue(conn, contactId, currentUserId, w->titleFieldName, true));
    if (!showing) {
        // Mode 0 marks a new reminder. It is set only for a hidden window, so a visible one in
        // mode 1 stays in mode 1.
        userTaskEditMode = 0;
        w->edText->clear();
        w->memo->setPlainText(text);
        w->dtDate->setDate(QDate::currentDate());
        w->dtTime->setTime(QTime::currentTime());
        w->targetContactId = contactId;
        w->openTaskId = 0;
        w->onceButton->setChecked(true);
        w->edV->setText(QStringLiteral("0"));
    }
    w->pnlList->show();
    if (!showing)
        w->clearList();
    QList<int> contacts;
    // The hook has first say, then the main window's selection, then contactId. With contacts 5
    // and 8 selected and contactId 3, the rows are 5 and 8, while targetContactId in a freshly
    // reset window is still 3.
    if (!(myTaskSelection && myTaskSelection(contacts))) {
        if (mainWindow())
            for (qint64 id : mainWindow()->selectedContactIds())
                contacts << int(id);
        if (contacts.isEmpty())
            contacts << contactId;
    }
    QString field = w->titleFieldName;
    // Titles are fetched for the whole list in one call; a contact missing from the answer gets a
    // row with an empty title.
    const QHash<int, QString> titles = titleValues(conn, contacts, field);
    for (int c : contacts)
        w->addListRow(QString::number(c), titles.value(c));
    if (!showing)
        w->pnlEx->hide();
    w->cbWithoutHistory->setVisible(userTaskEditMode == 0);
    if (modal) {
        w->exec();
    } else {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

// Fills the reminder window with an existing reminder and switches it to mode 1. Whatever the
// window held before is replaced, even when it is visible, so callers have to check for an edit in
// progress first.
void updateOldTask(int contactId, const QString& task, int userId, bool important, int repeatDays,
                   const QString& message, qint64 taskId, bool done, const QDateTime& due)
{
    if (contactId == 0)
        return;
    applyNamedStrings(kTaskMainStrings);
    db::Connection& conn = session::connection();
    // The contact may have been deleted since the reminder was listed. This is tested before the
    // window is created or its mode changed, so a refusal leaves both alone.
    db::Query exists(conn, QStringLiteral("select count(*) as KOL from contacts where id_contacts=:@id"));
    if (exists.bind(QStringLiteral("id"), contactId).run().fieldByName(QStringLiteral("KOL")).toInt() == 0) {
        shared::showMessage(strsCardDel);
        return;
    }
    ReminderDialog* w = userTaskWindow();
    userTaskEditMode = 1;
    titleFont(w);
    w->cbIsExecuted->setChecked(done);
    w->cbExcellent->setChecked(important);
    // The title field is that of the reminder's user, who need not be the current one.
    w->titleFieldName = titleFieldFor(conn, userId);
    w->pnlTop->setText(titleValue(conn, contactId, userId, w->titleFieldName, true));
    w->clearList();
    // Reminders made together share a GroupNumber, so the list shows the contacts of the whole
    // group in the order of their reminder ids.
    db::Query group(conn, QStringLiteral("select id_contacts from usertask where GroupNumber in "
                                         "(select GroupNumber from usertask where id_usertask=:@id) order by id_usertask"));
    group.bind(QStringLiteral("id"), taskId).open();
    QList<int> members;
    for (group.first(); !group.eof(); group.next())
        members << group.fieldByName(QStringLiteral("id_contacts")).toInt();
    QString field = w->titleFieldName;
    const QHash<int, QString> titles = titleValues(conn, members, field);
    for (int c : members) {
        w->addListRow(QString::number(c), titles.value(c));
        // The row just added is the last one, so it is the one made current. If the contact occurs
        // twice in the group, its later row ends up current.
        if (c == contactId)
            w->lbNumber->setCurrentItem(w->lbNumber->topLevelItem(w->lbNumber->topLevelItemCount() - 1));
    }
    w->edText->setText(task);
    w->memo->setPlainText(message);
    w->showMoment(due);
    w->targetContactId = contactId;
    w->openTaskId = taskId;
    w->showRepetition(repeatDays);
    w->pnlList->show();
    w->chooseUser(userId);
    copiedTaskId = 0;
    // nextGroup has to take the flag before the block below clears it.
    w->nextGroup = taskFromJournal;
    if (taskFromJournal) {
        w->mustSaveNew = true;
        taskFromJournal = false;
    }
    w->cbWithoutHistory->setVisible(false);
    w->show();
    w->raise();
    w->activateWindow();
}

void pmmUserTaskClick()
{
    applyNamedStrings(kTaskMainStrings);
    if (!mainWindow() || !mainWindow()->gridHasRows())
        return;
    // A window in mode 1 holds an existing reminder that a new one must not mix with. The message
    // appears only if the window is visible; with a hidden one the command ends silently.
    if (ReminderDialog* open = ReminderDialog::instance(); userTaskEditMode == 1 && open) {
        if (open->isVisible())
            shared::showMessage(strsEditTask);
        return;
    }
    taskFromGrid = true;
    createNewTask(int(mainWindow()->gridContactId()), QString(), false);
}

void mmTaskFastCreateClick()
{
    applyNamedStrings(kTaskMainStrings);
    if (!mainWindow() || !mainWindow()->gridHasRows()) {
        shared::showMessage(strsNoFCont);
        return;
    }
    // With no contact selected, the grid's current row is set again so that it can become the
    // selection. The selection is then read anew, and if it is still empty the command ends with a
    // message.
    if (mainWindow()->selectedContactIds().isEmpty() && mainWindow()->contactsGrid()->currentSourceRow() >= 0)
        mainWindow()->contactsGrid()->setCurrentSourceRow(mainWindow()->contactsGrid()->currentSourceRow());
    if (mainWindow()->selectedContactIds().isEmpty()) {
        shared::showMessage(strsNoFCont);
        return;
    }
    if (ReminderDialog* open = ReminderDialog::instance(); userTaskEditMode == 1 && open) {
        if (open->isVisible())
            shared::showMessage(strsEditT);
        return;
    }
    taskFromGrid = true;
    createNewTask(int(mainWindow()->gridContactId()), QString(), false);
}

// Selects the user's open reminders that fall before now plus the lead time, overdue ones
// included, and leaves out those whose contact no longer exists. The caller must set both id_user
// and intMinuteBeforeJob.
QString dueStatement()
{
    return QStringLiteral("select * from UserTask where isExecuted=0 and id_user=:@id_user "
                          "and DateTime<dateadd('mi', :@intMinuteBeforeJob, getdate()) "
                          "and id_contacts in (select id_contacts from contacts)");
}

// The periodic check has two parts: import notices first, then due reminders. A hidden main window
// or either of the two named windows stops both parts, and so does busy. An existing reminder
// window, even a hidden one, stops only the second.
void tmUserTaskTimer()
{
    if (!mainWindow() || !mainWindow()->mainWidget()->isVisible() || topLevelWindow("frmMoveDB") || topLevelWindow("frmPostFind"))
        return;
    QWidget* progress = topLevelWindow("frmPrBar");
    // The progress window counts only while visible; for the other three, existing is enough.
    const bool busy = (progress && progress->isVisible()) || topLevelWindow("frmImport") || topLevelWindow("frmImportOld")
                      || topLevelWindow("frmAdvReport");
    if (!busy) {
        QAction* notices = mainWindow()->mainMenus()->find(QStringLiteral("mmMySqlMove"));
        // The query runs only when the menu has this command and shows it, which spares the
        // database otherwise.
        if (notices && notices->isVisible()) {
            db::Query q(session::connection(),
                        QStringLiteral("select count(id) as KOL from MySqlHintJourn where id_user=:@id_user and bitCheck=0"));
            if (q.bind(QStringLiteral("id_user"), currentUserId).run().fieldByName(QStringLiteral("KOL")).toInt() > 0) {
                QWidget* w = topLevelWindow("frmMySqlNotebook");
                if (!w || !w->isVisible())
                    mainWindow()->openRegisteredWindow("MySqlImportResultsWindow");
            }
        }
    }
    if (busy || ReminderDialog::instance())
        return;
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    // The user already has the own list in view. A journal showing another user's reminders does
    // not hold the check back.
    if (list && list->isVisible() && list->listedUser() == currentUserId)
        return;
    checkDueReminders();
}

// Starts or stops the blinking according to whether anything is due. With the popup on,
// mmListsTaskClick stops the timer again and puts the lamp out, so the blinking lasts only until
// the journal opens.
void checkDueReminders()
{
    if (!mainWindow())
        return;
    db::Query q(session::connection(), dueStatement());
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("intMinuteBeforeJob"), mainWindow()->minutesBeforeJob());
    q.open();
    QTimer* blink = blinkTimer();
    if (q.isEmpty()) {
        if (blink)
            blink->stop();
        showJournalButton(false);
        return;
    }
    if (blink)
        blink->start();
    if (journalPopupOn())
        mmListsTaskClick();
}

void tmBlickTimer()
{
    if (!mainWindow() || topLevelWindow("frmPostFind") || topLevelWindow("frmMoveDB"))
        return;
    if (!mainWindow()->mainWidget()->isVisible())
        return;
    // Pending events run before the button is looked up, so the pointer used below is fetched
    // after anything they may have changed.
    QApplication::processEvents();
    ToolBarButton* b = nullptr;
    // The timer's blink of the journal button: a main window without the button blinks none.
    logOnly(lcTasks(), [&b] { b = mainWindow()->toolButton(QStringLiteral("tbUserTask")); });
    if (b)
        showJournalButton(b->imageIndex != 51);
    QApplication::processEvents();
}

bool blinking()
{
    QTimer* blink = blinkTimer();
    return blink && blink->isActive();
}

// Opens the journal on the current user's reminders to be done, creating it if needed. Opening it
// counts as noticing the signal, so the blinking stops first.
void mmListsTaskClick()
{
    if (QTimer* blink = blinkTimer(); blink && blink->isActive()) {
        blink->stop();
        showJournalButton(false);
    }
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    // Kept above the main window, as the program's other windows kept open beside it.
    if (!list)
        list = new ReminderJournalWindow(mainWindow() ? mainWindow()->mainWidget() : nullptr);
    // User and view are read before the next two calls change them. If view 3 was already chosen,
    // chooseView(3) sees no change and loads nothing, so a change of user needs the explicit
    // reload; coming from view 1, chooseView has already reloaded.
    const bool otherUser = list->listedUser() != currentUserId;
    const int before = list->viewMode;
    list->chooseUser(currentUserId);
    list->chooseView(3);
    // A list that showed another user's reminders shows the own ones now.
    if (otherUser && before == 3)
        list->reloadForListedUser();
    if (mainWindow() && mainWindow()->mainWidget()->isMinimized())
        mainWindow()->mainWidget()->showNormal();
    if (list->isMinimized())
        list->showNormal();
    // The card is activated before the journal is shown and raised, so that the journal ends up in
    // front.
    if (mainWindow())
        if (CardLink* card = mainWindow()->cardLink(); card && card->exists() && card->showing())
            card->activate();
    list->show();
    list->raise();
}

void showContactHistory(int contactId)
{
    if (!mainWindow())
        return;
    QAction* tree = mainWindow()->menuItem(QStringLiteral("mmPanelV"));
    // The menu text serves as the state: this caption offers to hide the tree, so any other one
    // means it is hidden and the command has to be triggered.
    if (tree->text() != QStringLiteral("Спрятать дерево"))
        tree->trigger();
    mainWindow()->findIdContacts(contactId);
    CardLink* card = mainWindow()->cardLink();
    // The grid has moved to the contact by now. Only a card already showing is switched to its
    // history and activated; none is opened here.
    if (card && card->showing()) {
        if (cardHistoryLink.showHistoryPage)
            cardHistoryLink.showHistoryPage();
        card->activate();
    }
}

} // namespace reminders
