#include "mail/phone/untTelephone.h"

#include "shell/IMainWindow.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

QPointer<TdmTelephone> g_telephone;

TdmTelephone& telephone()
{
    if (!g_telephone) {
        // Made with the main window whose connection it uses, and gone with it.
        auto* module = new TdmTelephone(session::connection(), mainWindowWidget());
        g_telephone = module;
        module->ShowStatus = [](const QString& text) {
            if (mainWindow())
                mainWindow()->showGridStatus(text);
        };
        module->ShowMessage = [](const QString& text) { TDMFunction::ZOTShowMessage(text); };
    }
    return *g_telephone;
}

} // namespace

TdmTelephone* InstalledTelephone()
{
    return g_telephone;
}

void InstallTelephone()
{
    IMainWindow::RegisterSoftphone({
        [](const QString& text) { return TdmTelephone::OnlyDigits(text); },
        [](const QString& digits) { telephone().CallNumber(digits); },
        [] { telephone(); },
    });
}
