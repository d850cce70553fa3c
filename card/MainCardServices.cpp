/*
 * Controls whether the user may leave the contact card and does small services around that card.
 * The two leave controls compare the watched contact with the one the card was filled for, run the
 * leave check and may stop the user's action through abortSilently(). They share
 * leaveWarningPending, which both lower once the warning was shown. The remaining functions switch
 * the card's page, run the read-only script and record that the card was closed.
 */
#include "card/MainCardServices.h"

#include "card/CardHost.h"
#include "card/Log.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/CardEventScript.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/CardServices.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

bool leaveWarningPending = false;

namespace {

const QString kForbidden = QStringLiteral("Запрет покидания карточки! ");
const QString kWarning = QStringLiteral("Однократное предупреждение! ");

// The contact whose card the leave control watches; 0: none.
int controlledContactId()
{
    // Without the module the answer is 0, which both controls take as nothing to check.
    const shared::Module* module = shared::Module::instance();
    return module ? module->controlContactId : 0;
}

} // namespace

void exitControlProcedure()
{
    const int c = controlledContactId();
    // Equal numbers alone are not enough: both may be 0, hence the separate test for c <= 0.
    if (c != filledContactId || c <= 0 || cardHost().startupShowing())
        return;
    bool stop = false;
    QString text;
    shared::controlsLeaveCleanly(c, stop, text);
    ContactCardWindow* card = ContactCardWindow::instance();
    if (!stop && (!leaveWarningPending || (card && card->isRolledUp())))
        abortSilently();
    if (text.isEmpty() || !card)
        return;
    if (stop) {
        shared::showMessage(kForbidden + QLatin1Char('\r') + text);
        abortSilently();
    }
    shared::showMessage(kWarning + QLatin1Char('\r') + text);
    // Lowered before abortSilently(), because that call is not expected to return.
    leaveWarningPending = false;
    abortSilently();
}

void exitControlProcedureForMouse()
{
    try {
        // Must run before controlledContactId() is read, as it moves the control to the list's
        // current contact. Without one, the earlier numbers stay.
        if (const std::optional<int> id = cardHost().currentContactId()) {
            openContactId = *id;
            if (shared::Module* module = shared::Module::instance())
                module->controlContactId = *id;
        }
    } catch (const db::DbError& e) {
        // The list could not tell its contact: the control checks the card's own.
        logDbError(lcCard(), e, "the list's current contact");
    } catch (const std::exception& e) {
        qCWarning(lcCard) << "the list's current contact:" << e.what();
    }
    const int c = controlledContactId();
    if (c != filledContactId || c <= 0 || !ContactCardWindow::instance())
        return;
    bool stop = false;
    QString text;
    shared::controlsLeaveCleanly(c, stop, text);
    if (text.isEmpty())
        return;
    ContactCardWindow* card = ContactCardWindow::instance();
    if (card && card->isVisible())
        card->activateWindow();
    if (stop) {
        shared::showMessage(kForbidden + QLatin1Char('\r') + text);
        abortSilently();
    }
    // A text without a stop is a warning: it is shown once, and with the flag down the next
    // attempt passes.
    if (leaveWarningPending) {
        shared::showMessage(kWarning + QLatin1Char('\r') + text);
        leaveWarningPending = false;
        abortSilently();
    }
}

void activePageNameRefresh(const QString& tabName)
{
    ContactCardWindow* card = ContactCardWindow::instance();
    if (!card || !card->isVisible() || tabName.isEmpty() || tabName == QLatin1String("tabsheetContactsInfo"))
        return;
    card->showPage(tabName);
}

int runReadOnlyScript()
{
    db::Connection& cn = session::connection();
    const cardscript::EventScript script = cardscript::find(cn, QStringLiteral("EventReadOnly"));
    // Tested before the general check, so that a missing table answers 0 and a missing script -1.
    if (script.lookup == cardscript::Lookup::NoTable)
        return 0;
    if (!script)
        return -1;
    if (const std::optional<int> id = cardHost().currentContactId(); id && *id >= 0)
        openContactId = *id;
    try {
        const auto r = cardscript::answer(cn, cardscript::filled(script.text, openContactId));
        // No answer at all counts as 1. Otherwise the first row's ReadOnly is the result, and a
        // value that is no number becomes 0.
        if (!r)
            return 1;
        const int column = r->columnIndex(QStringLiteral("ReadOnly"));
        if (column < 0) {
            qCWarning(lcCard) << "the read-only script's answer has no column ReadOnly";
            return -1;
        }
        return r->value(0, column).toInt();
    } catch (const db::DbError& e) {
        // A failing script has no say.
        logDbError(lcCard(), e, "the read-only script");
        return -1;
    } catch (const std::exception& e) {
        qCWarning(lcCard) << "the read-only script:" << e.what();
        return -1;
    }
}

void recordCardClosed()
{
    // While the whole program closes the row is left alone, so FormOpen keeps the value it had;
    // only closing the card by itself sets it to 0.
    if (programClosing)
        return;
    db::Query q(session::connection(), QStringLiteral(
        "update position_forms set FormOpen=0 where FormName='frmContacts' and id_user=:@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.execSQL();
}
