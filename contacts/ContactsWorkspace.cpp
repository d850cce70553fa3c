#include "contacts/ContactsWorkspace.h"

#include "card/MainCardServices.h"
#include "card/untContacts.h"
#include "contacts/untEditFields.h"
#include "contacts/untErrorRecordCount.h"
#include "contacts/untReopenTable.h"
#include "contacts/untShowError.h"
#include "shell/untMain.h"

#include <QAction>
#include <QTabWidget>

void InstallContactsWorkspace(TfrmMain* main)
{
    TfrmMain::RegisterWindow(QStringLiteral("TfrmEditFields"), [] {
        if (!frmEditFields) {
            auto* w = new TfrmEditFields(frmMain);
            w->FormShow();
        }
        frmEditFields->show();
        frmEditFields->raise();
    });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmReopenTable"), [] { TfrmReopenTable::Execute(); });
    main->ShowBigBranchWarning = [](const QString& text) { TfrmErrorRecordCount::Execute(text); };

    main->CardLink.exists = [] { return frmContacts != nullptr; };
    main->CardLink.showing = [] { return frmContacts && frmContacts->isVisible(); };
    main->CardLink.show = [](int id) { TfrmContacts::OpenCard(id); };
    main->CardLink.close = [] {
        if (frmContacts)
            frmContacts->close();
    };
    main->CardLink.activePageName = []() -> QString {
        if (!frmContacts || !frmContacts->tabsheetContactsPlus || !frmContacts->tabsheetContactsPlus->currentWidget())
            return QString();
        return frmContacts->tabsheetContactsPlus->currentWidget()->objectName();
    };
    main->CardLink.setCurrentContact = [](int id) { CurrentContactId = id; };
    main->CardLink.scrollingChanged = [](bool off) {
        CardScrollingOff = off;
        if (frmContacts)
            frmContacts->NewPositionScrollBar();
    };

    CardHost.stepContact = [main](int step) { return main->StepGridRow(step); };
    CardHost.isReadOnly = [main](int) { return main->boolFuncReadOnly(); };
    CardHost.projectsVisible = [main] { return main->menuItem(QStringLiteral("mmProjects"))->isVisible(); };
    CardHost.designChanged = [main] {
        main->SaveMainTable();
        main->BeginRestructionTable();
    };
    CardHost.refreshList = [main] { main->tbRefreshGridClick(); };
    CardHost.currentContactId = [main] { return main->GridOpen() && main->GridRowCount() > 0 ? int(main->GridContactId()) : -1; };
    CardHost.atFirstRow = [main] { return main->GridRowPosition() <= 0; };
    CardHost.atLastRow = [main] { return main->GridRowPosition() >= main->GridRowCount() - 1; };
    CardHost.openCurrent = [main] {
        LeaveWarningPending = false;
        main->mainDBGridDblClick();
    };
    main->ReadOnlyEventScript = [](int) { return ReadOnlyScriptAnswer(); };
}
