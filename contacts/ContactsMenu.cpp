/*
 * Connects the contacts items of the main menu to their commands. installContactsMenu ties one
 * group of items to the handlers here and a second group to windows that the main window opens by
 * registered name; both go through runCommand. The handlers check their precondition first (a leaf
 * folder, a saved card design, replaceable fields) and answer with a message when it is not met.
 * The dialogs they open are reused if an instance exists and otherwise created on the main window.
 */
#include "contacts/ContactsMenu.h"

#include "card/ContactCardWindow.h"
#include "contacts/Log.h"
#include "contacts/DuplicateSearchWindow.h"
#include "contacts/ImportCreatingFieldsDialog.h"
#include "contacts/ImportMatchingFieldsDialog.h"
#include "contacts/ReplaceValuesDialog.h"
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
    W* w = W::instance();
    if (!w)
        w = new W(mainWindowWidget());
    // The folder list can only be filled by the window itself, so the window is made first and
    // deleted again when there is nowhere to import to.
    if (!w->openTreeList()) {
        shared::showMessage(QString::fromUtf8(strsNoTreeZL));
        delete w;
        return;
    }
    w->exec();
}

// The card is showing in design mode (its edit tabs on "Редактирование").
bool cardInDesignMode()
{
    ContactCardWindow* card = ContactCardWindow::instance();
    if (!card || !card->isVisible())
        return false;
    // The flag alone is enough. Otherwise the card's edit tabs decide, where index 1 is the second
    // tab; a card without that tab bar counts as not in design mode.
    if (cardDesignMode)
        return true;
    auto* tabs = card->findChild<QTabBar*>(QStringLiteral("tbForEdit"));
    return tabs && tabs->currentIndex() == 1;
}

} // namespace

void mmImportNewClick()
{
    openImport<ImportCreatingFieldsDialog>();
}

void mmImportOldClick()
{
    openImport<ImportMatchingFieldsDialog>();
}

void mmEditFieldClick()
{
    // This check has to come before closeOtherWindows, while the user can still go back to the
    // card and save its design.
    if (cardInDesignMode()) {
        shared::showMessage(QStringLiteral("Сначала сохраните карточку контакта."));
        return;
    }
    IMainWindow* main = mainWindow();
    if (!main)
        return;
    main->closeOtherWindows();
    main->openRegisteredWindow("EditFieldsWindow");
}

void miAutoReplayClick()
{
    // Tested before the window is made, so a refusal leaves no dialog behind.
    if (!ReplaceValuesDialog::hasFields()) {
        shared::showMessage(QStringLiteral("Нет полей значения которых можно менять."));
        return;
    }
    ReplaceValuesDialog* window = ReplaceValuesDialog::instance();
    if (!window)
        window = new ReplaceValuesDialog(mainWindowWidget());
    // Run for a reused window too, so it is prepared again at each opening.
    window->prepareOnShow();
    window->exec();
}

void mmFindDowbleClick()
{
    DuplicateSearchWindow::run();
}

void mmCurrentBaseClick()
{
    if (IMainWindow* main = mainWindow())
        main->mmCurrentBaseClick();
}

void installContactsMenu(IMainWindow* main)
{
    // The inner lambda copies the handler pointer, because `on` has long returned when the item is
    // triggered.
    auto on = [main](const char* item, void (*handler)()) {
        onTriggered(main->menuItem(QString::fromLatin1(item)), main->mainWidget(),
                    [handler] { runCommand(handler); });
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
        {"mmNewColumn", "NewFieldDialog"},          {"mmDeleteColumn", "DeleteFieldsDialog"},
        {"mmDeleteContacts", "DeleteContactsDialog"}, {"mmJournCont", "ContactChangesWindow"},
        {"mmReportContTask", "ContactTasksReportWindow"}, {"mmTaskFastCreate", "mmTaskFastCreateClick"},
    };
    for (const auto& [item, window] : opened) {
        // A structured binding cannot be captured by a lambda before C++20, hence the plain
        // pointer. It stays valid because it points to a string literal, although the array itself
        // ends with this function.
        const char* w = window;
        onTriggered(main->menuItem(QString::fromLatin1(item)), main->mainWidget(),
                    [main, w] { runCommand([main, w] { main->openRegisteredWindow(w); }); });
    }
}
