#include "mail/MailServices.h"

#include "mail/Pop3Check.h"
#include "mail/untPostBox.h"
#include "shell/untMain.h"

#include <QAction>

void InstallMailServices(TfrmMain* mainWindow)
{
    // "Назначить почтовое поле".
    TfrmMain::RegisterWindow(QStringLiteral("TfrmPostBox"), [] { TfrmPostBox::Execute(); });
    if (mainWindow && !mainWindow->findChild<TPop3Check*>(QStringLiteral("Pop3Check"), Qt::FindDirectChildrenOnly)) {
        new TPop3Check(mainWindow);
        if (QAction* item = mainWindow->menuItem(QStringLiteral("mmPostBox")))
            QObject::connect(item, &QAction::triggered, mainWindow,
                             [mainWindow] { mainWindow->OpenRegisteredWindow("TfrmPostBox"); });
    }
}
