/*
 * Connects the main window's mail menu items to the one MailCheckService of that window and passes
 * harvest requests from outside on to it. The service is looked up anew at each call, so both
 * request functions return false until installHarvestServices has run.
 */
#include "mail/harvest/HarvestServices.h"

#include "mail/harvest/MailCheckService.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void installHarvestServices(IMainWindow* mainWindow)
{
    // A second call finds the service already there and does nothing, so a click is not connected
    // twice.
    if (!mainWindow || MailCheckService::of(mainWindow))
        return;
    auto* harvest = new MailCheckService(mainWindow);
    const std::pair<const char*, void (MailCheckService::*)()> items[] = {
        {"mmCheckPostLastDate", &MailCheckService::mmCheckPostLastDateClick},
        {"mmCheckPostAllDate", &MailCheckService::mmCheckPostAllDateClick},
        {"mmPostUser", &MailCheckService::mmPostUserClick},
        {"mmPostProgram", &MailCheckService::mmPostProgramClick},
        {"mmWizardPostReal", &MailCheckService::mmWizardPostRealClick},
    };
    // A menu without one of these items is accepted: its handler is just not connected.
    for (const auto& [name, handler] : items)
        if (QAction* item = mainWindow->menuItem(QString::fromLatin1(name)))
            onTriggered(item, harvest, [harvest, handler = handler] {
                runCommand([&] { (harvest->*handler)(); });
            });
    if (QAction* item = mainWindow->menuItem(QStringLiteral("mmPostUser")))
        item->setCheckable(true);
}

bool startHarvest()
{
    MailCheckService* harvest = MailCheckService::of(mainWindow());
    return harvest && harvest->startHarvest();
}

bool cardCheckPost()
{
    MailCheckService* harvest = MailCheckService::of(mainWindow());
    return harvest && harvest->cardCheckPost();
}
