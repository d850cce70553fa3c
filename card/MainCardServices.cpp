#include "card/MainCardServices.h"

#include "card/untContacts.h"
#include "shell/Abort.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"

#include <QTabWidget>

bool LeaveWarningPending = false;

namespace {

const QString kForbidden = QStringLiteral("Запрет покидания карточки! ");
const QString kWarning = QStringLiteral("Однократное предупреждение! ");

} // namespace

void ExitContolProcedure()
{
    const int c = DMFunction ? DMFunction->ControlContactId : 0;
    if (c != FilledContactId || c <= 0 || (frmMain && frmMain->StartupCardShow))
        return;
    bool stop = false;
    QString text;
    TDMFunction::CheckControlExit(c, stop, text);
    if (!stop && (!LeaveWarningPending || (frmContacts && frmContacts->isRolledUp())))
        Abort();
    if (text.isEmpty() || !frmContacts)
        return;
    if (stop) {
        TDMFunction::ZOTShowMessage(kForbidden + QLatin1Char('\r') + text);
        Abort();
    }
    TDMFunction::ZOTShowMessage(kWarning + QLatin1Char('\r') + text);
    LeaveWarningPending = false;
    Abort();
}

void ExitContolProcedureForMouse()
{
    try {
        if (CardHost.currentContactId) {
            const int id = CardHost.currentContactId();
            CurrentContactId = id;
            if (DMFunction)
                DMFunction->ControlContactId = id;
        }
    } catch (...) {
    }
    const int c = DMFunction ? DMFunction->ControlContactId : 0;
    if (c != FilledContactId || c <= 0 || !frmContacts)
        return;
    bool stop = false;
    QString text;
    TDMFunction::CheckControlExit(c, stop, text);
    if (text.isEmpty())
        return;
    if (frmContacts->isVisible())
        frmContacts->activateWindow();
    if (stop) {
        TDMFunction::ZOTShowMessage(kForbidden + QLatin1Char('\r') + text);
        Abort();
    }
    if (LeaveWarningPending) {
        TDMFunction::ZOTShowMessage(kWarning + QLatin1Char('\r') + text);
        LeaveWarningPending = false;
        Abort();
    }
}

void ActivePageNameRefresh(const QString& tabName)
{
    if (!frmContacts || !frmContacts->isVisible() || tabName.isEmpty()
        || tabName == QLatin1String("tabsheetContactsInfo"))
        return;
    QTabWidget* tabs = frmContacts->tabsheetContactsPlus;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->objectName() == tabName) {
            tabs->setCurrentIndex(i);
            return;
        }
}

int ReadOnlyScriptAnswer()
{
    db::Connection& cn = frmMain->mainADOConnection;
    db::Query q(cn, QStringLiteral("select case when to_regclass('contacts_sqlscript') is null then 0 else 1 end as Res"));
    q.open();
    if (q.fieldByName(QStringLiteral("Res")).toInt() == 0)
        return 0;
    db::Query s(cn, QStringLiteral("select SQL_SCRIPT from Contacts_SqlScript where Event='EventReadOnly'"));
    s.open();
    QString script = s.isEmpty() ? QString() : s.fieldByName(QStringLiteral("SQL_SCRIPT")).toString();
    if (script.trimmed().isEmpty())
        return -1;
    if (CardHost.currentContactId) {
        const int id = CardHost.currentContactId();
        if (id >= 0)
            CurrentContactId = id;
    }
    // The administrator's own script runs as written.
    script.replace(QLatin1String("_NUMBER_CONTACTS_"), QString::number(CurrentContactId));
    script.replace(QLatin1String("_ID_USER_"), QString::number(CurrentUserId));
    try {
        db::Query r(cn, script);
        r.open();
        if (r.isEmpty())
            return 1;
        return r.fieldByName(QStringLiteral("ReadOnly")).toInt();
    } catch (const db::DbError&) {
        return -1;
    } catch (const std::exception&) {
        return -1;
    }
}
