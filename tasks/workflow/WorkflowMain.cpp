// The main window's commands of the contact workflow.
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/handover/HandOverDialog.h"
#include "tasks/handover/HandBackDialog.h"
#include "tasks/workflow/StateListDialog.h"
#include "tasks/workflow/CurrentTasksWindow.h"
#include "tasks/workflow/ContactTasksWindow.h"
#include "tasks/workflow/StageListDialog.h"

#include <QLineEdit>

namespace workflow {

// Brings up the single contact-tasks window. An existing instance is reused; otherwise a new one
// is made without a parent and reached again through instance(), so the pointer is not kept here.
void mmCustTaskClick()
{
    ContactTasksWindow* w = ContactTasksWindow::instance();
    if (!w)
        w = new ContactTasksWindow(nullptr);
    w->show();
    // show() leaves a minimized window minimized, so it is restored before it is raised and
    // activated.
    if (w->isMinimized())
        w->showNormal();
    w->raise();
    w->activateWindow();
}

// Opens the tasks of one contact. A contact with a record flagged flag_delete=1 first gets the
// message, but that does not end the command: the window opens either way.
void pmKTForContact(qint64 contactId)
{
    db::Query q(session::connection(),
                QStringLiteral("select count(id) as RES from contact_responsible where id_contacts=:@id_contacts and flag_delete=1"));
    if (q.bind(QStringLiteral("id_contacts"), contactId).run().fieldByName(QStringLiteral("RES")).toInt() > 0)
        shared::showMessage(QStringLiteral("Внимание!") + QLatin1Char('\r')
                                    + QStringLiteral("Контакт не участвует в схеме прохождения."));
    runCommand([contactId] {
        mmCustTaskClick();
        // mmCustTaskClick() has to run first: it creates the window when there is none, and
        // instance() is used here without a null check.
        ContactTasksWindow* w = ContactTasksWindow::instance();
        w->edNumber->setText(QString::number(contactId));
        w->findContact();
        if (w->isMinimized())
            w->showNormal();
    });
}

void pmKTClick()
{
    if (!mainWindow() || !mainWindow()->gridHasRows())
        return;
    // An id of zero or less counts as no contact, and the command ends quietly.
    const qint64 contact = mainWindow()->gridContactId();
    if (contact <= 0)
        return;
    pmKTForContact(contact);
}

void installWorkflowWindows()
{
    // Ties each name to a handler without arguments. "pmKTClick" differs from its neighbours in
    // that it acts on the main grid's current row.
    IMainWindow::registerWindow(QStringLiteral("ContactTasksWindow"), &mmCustTaskClick);
    IMainWindow::registerWindow(QStringLiteral("pmKTClick"), &pmKTClick);
    IMainWindow::registerWindow(QStringLiteral("StateListDialog"), &mmListsConditionClick);
    IMainWindow::registerWindow(QStringLiteral("StageListDialog"), &mmTaskConditionClick);
    IMainWindow::registerWindow(QStringLiteral("CurrentTasksWindow"), &mmCurTaskClick);
    IMainWindow::registerWindow(QStringLiteral("HandOverDialog"), &handover::mmMoveUserInfoClick);
    IMainWindow::registerWindow(QStringLiteral("HandBackDialog"), &handover::mmRemoveUserInfoClick);
}

} // namespace workflow
