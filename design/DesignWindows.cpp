/*
 * Connects the designer's windows to the rest of the program through callbacks and a registry of
 * window names. The card reaches the inspector, the history field order and the link-grid editor
 * through function hooks set here. Other windows are registered under a name with a lambda that
 * runs them inside runCommand. Some menu items are then bound to those names, so a click goes from
 * the action to the main window, to the registered lambda and on to the window. The menu items are
 * bound only if the main window already exists.
 */
#include "design/DesignWindows.h"
#include "design/HistoryFieldListDialog.h"
#include "card/ContactCardWindow.h"

#include "design/DuplicateControlDialog.h"
#include "design/ElementPropertiesWindow.h"
#include "design/DeleteFieldsDialog.h"
#include "design/DeletePageDialog.h"
#include "design/PagesDialog.h"
#include "design/EditFieldsWindow.h"
#include "design/NewFieldDialog.h"
#include "design/NewPageDialog.h"
#include "design/NewEditElementDialog.h"
#include "card/CardDesignHooks.h"
#include "design/NewLinkedTableDialog.h"
#include "design/GuideUniquenessDialogs.h"
#include "guides/CurrencyGuideDialog.h"
#include "guides/GuideEditorWindow.h"
#include "guides/WorkScheduleListDialog.h"
#include "card/PageRowEntryDialog.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void installDesignWindows()
{
    // The property inspector and the design mode's windows.
    cardPropertiesEditorProvider = [](bool create) -> CardPropertiesEditor* {
        // With create false this only looks up the open inspector and may return null, so a caller
        // can ask for it without making a window appear.
        ElementPropertiesWindow* inspector = ElementPropertiesWindow::instance();
        if (!inspector && create)
            inspector = new ElementPropertiesWindow;
        return inspector;
    };

    // The new-element dialogs.
    newelement::installHooks();

    // The field order window of the card's history.
    ContactCardWindow::doTableOpener = [] { openDoTable(ContactCardWindow::instance()); };

    // The link-grid editor.
    CardDesignHooks::editLinkGrid = [](ContactCardWindow* card) { NewLinkedTableDialog::newLinkGrid(card); };

    // Administration of contact fields and pages.
    IMainWindow::registerWindow(QStringLiteral("NewFieldDialog"), [] { runCommand([] { NewFieldDialog::run(); }); });
    IMainWindow::registerWindow(QStringLiteral("DeleteFieldsDialog"), [] { runCommand([] { DeleteFieldsDialog::run(); }); });
    IMainWindow::registerWindow(QStringLiteral("EditFieldsWindow"), [] { runCommand([] { EditFieldsWindow::run(); }); });
    // This name and the next two are repeated as plain text in the menu table below. Rename them
    // in both places, or the menu item will ask for a name that is not registered.
    IMainWindow::registerWindow(QStringLiteral("NewPageDialog"), [] { runCommand([] { NewPageDialog::run(); }); });
    IMainWindow::registerWindow(QStringLiteral("PagesDialog"), [] { runCommand([] { PagesDialog::run(); }); });
    IMainWindow::registerWindow(QStringLiteral("DeletePageDialog"), [] { runCommand([] { DeletePageDialog::run(); }); });
    if (mainWindow()) {
        // Pairs a menu item with the window it opens: miEditMenu, for example, opens the window
        // registered as PagesDialog.
        for (const auto& [item, window] : {std::pair{"miNewPage", "NewPageDialog"}, std::pair{"miEditMenu", "PagesDialog"},
                                           std::pair{"miDeletePages", "DeletePageDialog"}}) {
            QAction* action = mainWindow()->menuItem(QString::fromLatin1(item));
            // An item the menu lacks is skipped. The property marks an action as bound, so another
            // pass over the same action does not connect it twice and one click does not open the
            // window twice.
            if (action && !action->property("tarvixWindowBound").toBool()) {
                action->setProperty("tarvixWindowBound", true);
                // The window name is copied into the lambda as a pointer; it points to a string
                // literal, so it stays valid long after the loop ends.
                onTriggered(action, mainWindowWidget(),
                            [w = window] { mainWindow()->openRegisteredWindow(w); });
            }
        }
    }

    // Duplicate control, strict-accounting guides and the guide editor.
    IMainWindow::registerWindow(QStringLiteral("DuplicateControlDialog"), [] { runCommand([] { DuplicateControlDialog::run(); }); });
    // This window and the guide editor are only registered; no menu item is bound to them in this
    // function.
    IMainWindow::registerWindow(QStringLiteral("GuideUniquenessDialog"), [] { runCommand([] { GuideUniquenessDialog::run(); }); });
    IMainWindow::registerWindow(QStringLiteral("GuideEditorWindow"), [] { runCommand([] { GuideEditorWindow::run(); }); });
    // The currency guide.
    IMainWindow::registerWindow(QStringLiteral("CurrencyGuideDialog"), [] { runCommand([] { showCurrencyGuide(); }); });

    // The page-row entry window, the guide picker of page cells and the
    // script editors of the card.
    PageRowEntryDialog::installPageHooks();

    // The work schedules of the work-schedule guide.
    IMainWindow::registerWindow(QStringLiteral("WorkScheduleListDialog"),
                             [] { runCommand([] { WorkScheduleListDialog::run(); }); });
    if (mainWindow()) {
        // Follows the same steps as the loop above, with the same marker property, for the window
        // registered as DuplicateControlDialog.
        QAction* checkField = mainWindow()->menuItem(QStringLiteral("mmCheckField"));
        if (checkField && !checkField->property("tarvixWindowBound").toBool()) {
            checkField->setProperty("tarvixWindowBound", true);
            onTriggered(checkField, mainWindowWidget(),
                        [] { mainWindow()->openRegisteredWindow("DuplicateControlDialog"); });
        }
    }
}
