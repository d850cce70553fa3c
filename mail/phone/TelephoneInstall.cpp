/*
 * Hands the main window three softphone callbacks: reducing text to digits, dialling, and creating
 * the module ahead of a call. The last two go through telephone(), which builds the module when
 * there is none and wires its output to the user interface.
 */
#include "mail/phone/SoftphoneDialler.h"

#include "shell/IMainWindow.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Becomes null when the main window deletes the module, so telephone() then builds a new one.
QPointer<SoftphoneDialler> g_telephone;

SoftphoneDialler& telephone()
{
    if (!g_telephone) {
        // Made with the main window whose connection it uses, and gone with it.
        auto* module = new SoftphoneDialler(session::connection(), mainWindowWidget());
        g_telephone = module;
        module->showStatus = [](const QString& text) {
            if (mainWindow())
                mainWindow()->showGridStatus(text);
        };
        module->reportMessage = [](const QString& text) { shared::showMessage(text); };
    }
    return *g_telephone;
}

} // namespace

SoftphoneDialler* installedTelephone()
{
    return g_telephone;
}

void installTelephone()
{
    IMainWindow::registerSoftphone({
        [](const QString& text) { return SoftphoneDialler::onlyDigits(text); },
        [](const QString& digits) { telephone().callNumber(digits); },
        [] { telephone(); },
    });
}
