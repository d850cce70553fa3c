// The main window's commands of the contact workflow.
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/handover/untMoveUserInfo.h"
#include "tasks/handover/untRemoveUserInfo.h"
#include "tasks/workflow/untConditionList.h"
#include "tasks/workflow/untCurTake.h"
#include "tasks/workflow/untMyTask.h"
#include "tasks/workflow/untTaskCondition.h"

#include <QLineEdit>

namespace workflow {

void mmCustTaskClick()
{
    TfrmMyTask* w = TfrmMyTask::instance();
    if (!w)
        w = new TfrmMyTask(nullptr);
    w->show();
    if (w->isMinimized())
        w->showNormal();
    w->raise();
    w->activateWindow();
}

void pmKTForContact(qint64 contactId)
{
    db::Query q(session::connection(),
                QStringLiteral("select count(id) as RES from contact_responsible where id_contacts=:@id_contacts and flag_delete=1"));
    if (q.bind(QStringLiteral("id_contacts"), contactId).run().fieldByName(QStringLiteral("RES")).toInt() > 0)
        TDMFunction::ZOTShowMessage(QStringLiteral("Внимание!") + QLatin1Char('\r')
                                    + QStringLiteral("Контакт не участвует в схеме прохождения."));
    swallow(lcTasks(), [contactId] {
        mmCustTaskClick();
        TfrmMyTask* w = TfrmMyTask::instance();
        w->edNumber->setText(QString::number(contactId));
        w->FindContact();
        if (w->isMinimized())
            w->showNormal();
    });
}

void pmKTClick()
{
    if (!mainWindow() || !mainWindow()->GridOpen() || mainWindow()->GridRowCount() == 0)
        return;
    const qint64 contact = mainWindow()->GridContactId();
    if (contact <= 0)
        return;
    pmKTForContact(contact);
}

void InstallWorkflowWindows()
{
    IMainWindow::RegisterWindow(QStringLiteral("TfrmMyTask"), &mmCustTaskClick);
    IMainWindow::RegisterWindow(QStringLiteral("pmKTClick"), &pmKTClick);
    IMainWindow::RegisterWindow(QStringLiteral("TfrmConditionList"), &mmListsConditionClick);
    IMainWindow::RegisterWindow(QStringLiteral("TfrmTaskCondition"), &mmTaskConditionClick);
    IMainWindow::RegisterWindow(QStringLiteral("TfrmCurTake"), &mmCurTaskClick);
    IMainWindow::RegisterWindow(QStringLiteral("TfrmMoveUserInfo"), &handover::mmMoveUserInfoClick);
    IMainWindow::RegisterWindow(QStringLiteral("TfrmRemoveUserInfo"), &handover::mmRemoveUserInfoClick);
}

} // namespace workflow
