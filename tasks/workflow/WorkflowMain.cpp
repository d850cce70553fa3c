// The main window's commands of the contact workflow.
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"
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
    if (!frmMyTask)
        new TfrmMyTask(nullptr);
    TfrmMyTask* w = frmMyTask;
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
        frmMyTask->edNumber->setText(QString::number(contactId));
        frmMyTask->FindContact();
        if (frmMyTask->isMinimized())
            frmMyTask->showNormal();
    });
}

void pmKTClick()
{
    if (!frmMain || !frmMain->GridOpen() || frmMain->GridRowCount() == 0)
        return;
    const qint64 contact = frmMain->GridContactId();
    if (contact <= 0)
        return;
    pmKTForContact(contact);
}

void InstallWorkflowWindows()
{
    TfrmMain::RegisterWindow(QStringLiteral("TfrmMyTask"), &mmCustTaskClick);
    TfrmMain::RegisterWindow(QStringLiteral("pmKTClick"), &pmKTClick);
    TfrmMain::RegisterWindow(QStringLiteral("TfrmConditionList"), &mmListsConditionClick);
    TfrmMain::RegisterWindow(QStringLiteral("TfrmTaskCondition"), &mmTaskConditionClick);
    TfrmMain::RegisterWindow(QStringLiteral("TfrmCurTake"), &mmCurTaskClick);
    TfrmMain::RegisterWindow(QStringLiteral("TfrmMoveUserInfo"), &handover::mmMoveUserInfoClick);
    TfrmMain::RegisterWindow(QStringLiteral("TfrmRemoveUserInfo"), &handover::mmRemoveUserInfoClick);
}

} // namespace workflow
