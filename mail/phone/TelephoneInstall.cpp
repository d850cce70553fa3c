#include "mail/phone/untTelephone.h"

#include "shell/IMainWindow.h"
#include "shell/Session.h"
#include "shell/Messages.h"

#include <QCoreApplication>

namespace {

TdmTelephone& telephone()
{
    if (!dmTelephone) {
        auto* module = new TdmTelephone(session::connection(), qApp);
        module->ShowStatus = [](const QString& text) {
            if (mainWindow())
                mainWindow()->showGridStatus(text);
        };
        module->ShowMessage = [](const QString& text) { TDMFunction::ZOTShowMessage(text); };
    }
    return *dmTelephone;
}

} // namespace

void InstallTelephone()
{
    IMainWindow::RegisterSoftphone({
        [](const QString& text) { return TdmTelephone::OnlyDigits(text); },
        [](const QString& digits) { telephone().CallNumber(digits); },
        [] { telephone(); },
    });
}
