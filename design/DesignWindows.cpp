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
#include "shell/untMain.h"

#include <QAction>

void InstallDesignWindows()
{
    // The property inspector and the design mode's windows.
    CardInspectorProvider = [](bool create) -> TCardInspector* {
        if (!frmDesigner && create)
            frmDesigner = new TfrmDesigner;
        return frmDesigner;
    };

    // The new-element dialogs.
    newelement::installHooks();

    // The field order window of the card's history.
    TfrmContacts::DoTableOpener = [] { OpenDoTable(frmContacts); };

    // The link-grid editor.
    CardDesignHooks::editLinkGrid = [](TfrmContacts* card) { TfrmNewLinkGrid::NewLinkGrid(card); };

    // Administration of contact fields and pages.
    TfrmMain::RegisterWindow(QStringLiteral("TfrmNewColumn"), [] { swallow([] { TfrmNewColumn::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmDeleteColumn"), [] { swallow([] { TfrmDeleteColumn::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmEditField"), [] { swallow([] { TfrmEditField::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmPage"), [] { swallow([] { TfrmPage::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmEditPages"), [] { swallow([] { TfrmEditPages::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmDeletePages"), [] { swallow([] { TfrmDeletePages::Execute(); }); });
    if (frmMain) {
        for (const auto& [item, window] : {std::pair{"miNewPage", "TfrmPage"}, std::pair{"miEditMenu", "TfrmEditPages"},
                                           std::pair{"miDeletePages", "TfrmDeletePages"}}) {
            QAction* action = frmMain->menuItem(QString::fromLatin1(item));
            if (action && !action->property("tarvixWindowBound").toBool()) {
                action->setProperty("tarvixWindowBound", true);
                QObject::connect(action, &QAction::triggered, frmMain,
                                 [w = window] { frmMain->OpenRegisteredWindow(w); });
            }
        }
    }

    // Duplicate control, strict-accounting guides and the guide editor.
    TfrmMain::RegisterWindow(QStringLiteral("TfrmCheckField"), [] { swallow([] { TfrmCheckField::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmUniqGuide"), [] { swallow([] { TfrmUniqGuide::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmEditGuide"), [] { swallow([] { TfrmEditGuide::Execute(); }); });
    // The currency guide.
    TfrmMain::RegisterWindow(QStringLiteral("TfrmCurrency"), [] { swallow([] { ShowCurrencyGuide(); }); });

    // The page-row entry window, the guide picker of page cells and the
    // script editors of the card.
    TfrmAddLinesPages::InstallPageHooks();

    // The work schedules of the work-schedule guide.
    TfrmMain::RegisterWindow(QStringLiteral("TfrmMultiGuideSheduler"),
                             [] { swallow([] { TfrmMultiGuideSheduler::Execute(); }); });
    if (frmMain) {
        QAction* checkField = frmMain->menuItem(QStringLiteral("mmCheckField"));
        if (checkField && !checkField->property("tarvixWindowBound").toBool()) {
            checkField->setProperty("tarvixWindowBound", true);
            QObject::connect(checkField, &QAction::triggered, frmMain,
                             [] { frmMain->OpenRegisteredWindow("TfrmCheckField"); });
        }
    }
}
