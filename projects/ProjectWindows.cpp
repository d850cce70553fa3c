#include "projects/ProjectWindows.h"

#include "projects/Log.h"
#include "projects/untProjects.h"
#include "projects/untProjects_Event.h"
#include "shell/Swallow.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"

#include <QDialog>

std::function<int(QDialog*)> ProjectsRunModal = [](QDialog* d) { return d->exec(); };

void OpenProjectsWindow()
{
    if (!frmMain)
        return;
    if (!frmMain->mainGridModel || frmMain->mainGridModel->columnIndex(QStringLiteral("id_contacts")) < 0) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Вы должны выбрать запись в таблице"));
        return;
    }
    if (frmMain->GridContactId() <= 0)
        return;
    if (!frmProjects)
        new TfrmProjects;
    TfrmProjects* w = frmProjects;
    swallow(lcProjects(), [w] {
        bool exists = false;
        const QString name = ProjectModuleName(QStringLiteral("WINDOW_PROJECTS"), &exists);
        if (exists)
            w->ApplyWindowName(name);
    });
    if (w->isVisible()) {
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
        return;
    }
    w->FormShow();
    w->show();
}

void InstallProjectWindows()
{
    TfrmMain::RegisterWindow(QStringLiteral("TfrmProjects"), [] { swallow(lcProjects(), [] { OpenProjectsWindow(); }); });
    // The roles editor's command "EVENT".
    TfrmMain::RegisterWindow(QStringLiteral("TfrmProjects_Event"), [] { swallow(lcProjects(), [] { OpenProjectsEventWindow(); }); });
}
