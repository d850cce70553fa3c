#include "design/DesignWindows.h"
#include "design/untDoTable.h"
#include "card/untContacts.h"

#include "design/untCheckField.h"
#include "design/untDesigner.h"
#include "design/untDeleteColumn.h"
#include "design/untDeletePages.h"
#include "design/untEditPages.h"
#include "design/untEditField.h"
#include "design/untNewColumn.h"
#include "design/untPage.h"
#include "design/untNewEdit.h"
#include "card/CardDesignHooks.h"
#include "design/untNewLinkGrid.h"
#include "design/untUniqGuide.h"
#include "guides/untCurrency.h"
#include "guides/untEditGuide.h"
#include "guides/untMultiGuideSheduler.h"
#include "card/untAddLinesPages.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void InstallDesignWindows()
{
    // The property inspector and the design mode's windows.
    CardInspectorProvider = [](bool create) -> TCardInspector* {
        TfrmDesigner* inspector = TfrmDesigner::instance();
        if (!inspector && create)
            inspector = new TfrmDesigner;
        return inspector;
    };

    // The new-element dialogs.
    newelement::installHooks();

    // The field order window of the card's history.
    TfrmContacts::DoTableOpener = [] { OpenDoTable(TfrmContacts::instance()); };

    // The link-grid editor.
    CardDesignHooks::editLinkGrid = [](TfrmContacts* card) { TfrmNewLinkGrid::NewLinkGrid(card); };

    // Administration of contact fields and pages.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmNewColumn"), [] { swallow([] { TfrmNewColumn::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmDeleteColumn"), [] { swallow([] { TfrmDeleteColumn::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmEditField"), [] { swallow([] { TfrmEditField::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmPage"), [] { swallow([] { TfrmPage::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmEditPages"), [] { swallow([] { TfrmEditPages::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmDeletePages"), [] { swallow([] { TfrmDeletePages::Execute(); }); });
    if (mainWindow()) {
        for (const auto& [item, window] : {std::pair{"miNewPage", "TfrmPage"}, std::pair{"miEditMenu", "TfrmEditPages"},
                                           std::pair{"miDeletePages", "TfrmDeletePages"}}) {
            QAction* action = mainWindow()->menuItem(QString::fromLatin1(item));
            if (action && !action->property("tarvixWindowBound").toBool()) {
                action->setProperty("tarvixWindowBound", true);
                onTriggered(action, mainWindowWidget(),
                            [w = window] { mainWindow()->OpenRegisteredWindow(w); });
            }
        }
    }

    // Duplicate control, strict-accounting guides and the guide editor.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmCheckField"), [] { swallow([] { TfrmCheckField::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmUniqGuide"), [] { swallow([] { TfrmUniqGuide::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmEditGuide"), [] { swallow([] { TfrmEditGuide::Execute(); }); });
    // The currency guide.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmCurrency"), [] { swallow([] { ShowCurrencyGuide(); }); });

    // The page-row entry window, the guide picker of page cells and the
    // script editors of the card.
    TfrmAddLinesPages::InstallPageHooks();

    // The work schedules of the work-schedule guide.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmMultiGuideSheduler"),
                             [] { swallow([] { TfrmMultiGuideSheduler::Execute(); }); });
    if (mainWindow()) {
        QAction* checkField = mainWindow()->menuItem(QStringLiteral("mmCheckField"));
        if (checkField && !checkField->property("tarvixWindowBound").toBool()) {
            checkField->setProperty("tarvixWindowBound", true);
            onTriggered(checkField, mainWindowWidget(),
                        [] { mainWindow()->OpenRegisteredWindow("TfrmCheckField"); });
        }
    }
}
