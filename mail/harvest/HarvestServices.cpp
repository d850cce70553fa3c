#include "mail/harvest/HarvestServices.h"

#include "mail/harvest/untHarvest.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void InstallHarvestServices(IMainWindow* mainWindow)
{
    if (!mainWindow || THarvest::of(mainWindow))
        return;
    auto* harvest = new THarvest(mainWindow);
    const std::pair<const char*, void (THarvest::*)()> items[] = {
        {"mmCheckPostLastDate", &THarvest::mmCheckPostLastDateClick},
        {"mmCheckPostAllDate", &THarvest::mmCheckPostAllDateClick},
        {"mmPostUser", &THarvest::mmPostUserClick},
        {"mmPostProgram", &THarvest::mmPostProgramClick},
        {"mmWizardPostReal", &THarvest::mmWizardPostRealClick},
    };
    for (const auto& [name, handler] : items)
        if (QAction* item = mainWindow->menuItem(QString::fromLatin1(name)))
            onTriggered(item, harvest, [harvest, handler = handler] {
                swallow([&] { (harvest->*handler)(); });
            });
    if (QAction* item = mainWindow->menuItem(QStringLiteral("mmPostUser")))
        item->setCheckable(true);
}

bool ThreadForPostCheckPost()
{
    THarvest* harvest = THarvest::of(mainWindow());
    return harvest && harvest->ThreadForPostCheckPost();
}

bool CardCheckPost()
{
    THarvest* harvest = THarvest::of(mainWindow());
    return harvest && harvest->CardCheckPost();
}
