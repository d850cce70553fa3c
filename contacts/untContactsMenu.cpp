/*
 * Connects contact items of the main menu to the windows they open. InstallContactsMenu looks each
 * item up by name and binds it either to one of the click functions here or to a window name that
 * the main window opens. Clicks run through swallow with the contacts log category. Where a window
 * needs something first, such as a tree branch, a saved card or a changeable field, its handler
 * checks that, shows a message and returns.
 */
#include "contacts/untContactsMenu.h"

#include "card/untContacts.h"
#include "contacts/Log.h"
#include "contacts/untFindDowble.h"
#include "contacts/untImport.h"
#include "contacts/untImportOld.h"
#include "contacts/untReplace.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QTabBar>

namespace {

const char* const strsNoTreeZL = "Не существует веток для перелива базы. Создайте хотя бы одну ветку в дереве "
                                 "контактных групп (левая часть главной формы).";

// Opens an import window when there is a leaf folder to import into.
template <typename W>
void openImport()
{
    // An existing window is reused and a missing one is created under the main window.
    // OpenTreeList has to run before exec: when it returns false there is no branch to import
    // into, and the window, reused or new, is deleted without being run.
    W* w = W::instance();
    if (!w)
        w = new W(mainWindowWidget());
    if (!w->OpenTreeList()) {
        TDMFunction::ZOTShowMessage(QString::fromUtf8(strsNoTreeZL));
        delete w;
        return;
    }
    w->exec();
}

// The card is showing in design mode (its edit tabs on "Редактирование").
bool cardInDesignMode()
{
    TfrmContacts* card = TfrmContacts::instance();
    if (!card || !card->isVisible())
        return false;
    // The flag alone settles it. The edit tab bar is asked only when the flag is off, and a card
    // without that tab bar counts as not in design mode.
    if (CardDesignMode)
        return true;
    auto* tabs = card->findChild<QTabBar*>(QStringLiteral("tbForEdit"));
    return tabs && tabs->currentIndex() == 1;
}

} // namespace

void mmImportNewClick()
{
    openImport<TfrmImport>();
}

void mmImportOldClick()
{
    openImport<TfrmImportOld>();
}

void mmEditFieldClick()
{
    if (cardInDesignMode()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Сначала сохраните карточку контакта."));
        return;
    }
    IMainWindow* main = mainWindow();
    if (!main)
        return;
    main->CloseOtherWindows();
    main->OpenRegisteredWindow("TfrmEditField");
}

void miAutoReplayClick()
{
    // Checked before the window is created, so nothing is built when there is no field to change.
    if (!TfrmReplace::HasFields()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Нет полей значения которых можно менять."));
        return;
    }
    TfrmReplace* window = TfrmReplace::instance();
    if (!window)
        window = new TfrmReplace(mainWindowWidget());
    window->FormShow();
    window->exec();
}

void mmFindDowbleClick()
{
    TfrmFindDowble::Execute();
}

void mmCurrentBaseClick()
{
    if (IMainWindow* main = mainWindow())
        main->mmCurrentBaseClick();
}

void InstallContactsMenu(IMainWindow* main)
{
    auto on = [main](const char* item, void (*handler)()) {
        onTriggered(main->menuItem(QString::fromLatin1(item)), main->mainWidget(),
                    [handler] { swallow(lcContacts(), handler); });
    };
    on("mmImportNew", &mmImportNewClick);
    on("mmImportOld", &mmImportOldClick);
    on("mmEditField", &mmEditFieldClick);
    on("miAutoReplay", &miAutoReplayClick);
    on("mmFindDowble", &mmFindDowbleClick);
    on("mmCurrentBase", &mmCurrentBaseClick);

    // Windows of other parts of the program, opened by class name when they
    // are there (the shell disables an item whose window is not registered).
    const std::pair<const char*, const char*> opened[] = {
        {"mmNewColumn", "TfrmNewColumn"},          {"mmDeleteColumn", "TfrmDeleteColumn"},
        {"mmDeleteContacts", "TfrmDeleteContacts"}, {"mmJournCont", "TfrmJournContact"},
        {"mmReportContTask", "TfrmReportContTask"}, {"mmTaskFastCreate", "mmTaskFastCreateClick"},
    };
    for (const auto& [item, window] : opened) {
        // A C++17 lambda cannot capture a structured binding, so the pointer is copied into a
        // plain variable. It points to a string literal and therefore stays valid after this
        // function returns.
        const char* w = window;
        onTriggered(main->menuItem(QString::fromLatin1(item)), main->mainWidget(),
                    [main, w] { swallow(lcContacts(), [main, w] { main->OpenRegisteredWindow(w); }); });
    }
}
