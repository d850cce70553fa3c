#include "mail/MailServices.h"

#include "mail/Pop3Check.h"
#include "mail/mailing/MailingCommands.h"
#include "mail/mailing/MailingRun.h"
#include "mail/phone/SoftphoneDialler.h"
#include "mail/chat/ChatWindow.h"
#include "mail/harvest/HarvestServices.h"
#include "mail/harvest/MailSetupChecks.h"
#include "mail/MailFieldDialog.h"
#include "mail/UnsortedMailWindow.h"
#include "mail/MailClientSettingsDialog.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void installMailServices(IMainWindow* mainWindow)
{
    // The softphone of the phone button.
    installTelephone();
    // "Назначить почтовое поле".
    IMainWindow::registerWindow(QStringLiteral("MailFieldDialog"), [] { MailFieldDialog::run(); });
    // The unsorted mail: the POP3 notification opens it on its new letters.
    IMainWindow::registerWindow(QStringLiteral("UnsortedMailWindow"), [] { UnsortedMailWindow::notifyNewLetters(); });
    // "Почтовая программа": the mail client settings.
    IMainWindow::registerWindow(QStringLiteral("MailClientSettingsDialog"), [] { MailClientSettingsDialog::run(); });
    // "Новая рассылка" and "Редактирование" of the mailing menu.
    installMailingCommands(mainWindow);
    // The mailing run: its timer, "Проверить задачи" and the stop command.
    installMailingRun(mainWindow);
    // "Беседа": one chat window, modeless.
    IMainWindow::registerWindow(QStringLiteral("ChatWindow"), [] { ChatWindow::run(); });
    if (mainWindow && !mainWindow->mainWidget()->findChild<Pop3Check*>(QStringLiteral("Pop3Check"), Qt::FindDirectChildrenOnly)) {
        new Pop3Check(mainWindow);
        // The harvest of the local mail client, its menus and status strip.
        installHarvestServices(mainWindow);
        // The mail set-up: the user's addresses, the one-address fetch, the wizard.
        mailsetup::installMailSetup(mainWindow);
        if (QAction* item = mainWindow->menuItem(QStringLiteral("mmPostBox")))
            onTriggered(item, mainWindow->mainWidget(),
                        [mainWindow] { mainWindow->openRegisteredWindow("MailFieldDialog"); });
        if (QAction* item = mainWindow->menuItem(QStringLiteral("mmPostNoList")))
            onTriggered(item, mainWindow->mainWidget(), [] { UnsortedMailWindow::mmPostNoListClick(); });
    }
}
