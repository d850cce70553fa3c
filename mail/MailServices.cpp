#include "mail/MailServices.h"

#include "mail/Pop3Check.h"
#include "mail/mailing/MailingCommands.h"
#include "mail/mailing/MailingRun.h"
#include "mail/phone/untTelephone.h"
#include "mail/chat/untTalk.h"
#include "mail/harvest/HarvestServices.h"
#include "mail/harvest/MailSetupChecks.h"
#include "mail/untPostBox.h"
#include "mail/untPostNoList.h"
#include "mail/untPostSetting.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void InstallMailServices(IMainWindow* mainWindow)
{
    // The softphone of the phone button.
    InstallTelephone();
    // "Назначить почтовое поле".
    IMainWindow::RegisterWindow(QStringLiteral("TfrmPostBox"), [] { TfrmPostBox::Execute(); });
    // The unsorted mail: the POP3 notification opens it on its new letters.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmPostNoList"), [] { TfrmPostNoList::NotifyNewLetters(); });
    // "Почтовая программа": the mail client settings.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmPostSetting"), [] { TfrmPostCustomers::Execute(); });
    // "Новая рассылка" and "Редактирование" of the mailing menu.
    InstallMailingCommands(mainWindow);
    // The mailing run: its timer, "Проверить задачи" and the stop command.
    InstallMailingRun(mainWindow);
    // "Беседа": one chat window, modeless.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmTalk"), [] { TfrmTalk::Execute(); });
    if (mainWindow && !mainWindow->mainWidget()->findChild<TPop3Check*>(QStringLiteral("Pop3Check"), Qt::FindDirectChildrenOnly)) {
        new TPop3Check(mainWindow);
        // The harvest of the local mail client, its menus and status strip.
        InstallHarvestServices(mainWindow);
        // The mail set-up: the user's addresses, the one-address fetch, the wizard.
        mailsetup::InstallMailSetup(mainWindow);
        if (QAction* item = mainWindow->menuItem(QStringLiteral("mmPostBox")))
            onTriggered(item, mainWindow->mainWidget(),
                        [mainWindow] { mainWindow->OpenRegisteredWindow("TfrmPostBox"); });
        if (QAction* item = mainWindow->menuItem(QStringLiteral("mmPostNoList")))
            onTriggered(item, mainWindow->mainWidget(), [] { TfrmPostNoList::mmPostNoListClick(); });
    }
}
