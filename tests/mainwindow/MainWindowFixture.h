#pragma once

#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "tests/support/PgFixture.h"

#include <QStringList>
#include <QToolBar>
#include <memory>
#include <string>


// A main window on a company database of its own, with the shared connection
// open as after a login of `user` (id 1, role 1) and the helper module created.
class MainWindowTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void grantMenu(int role, const QList<int>& menuIds);
    void setModules(int sch, int adv, int project);
    // A fresh main window logged in as `userId` (the previous one is freed).
    void startAs(int userId);
    void runStartup() { main->prepareOnShow(); }
    // The program's start with the settings in `settingsFolder` (defaults an
    // older release stored are cleared first, as the program does), then the
    // login dialog and the main window's start-up: no address outside this
    // computer is set for use, no discovery request, name lookup, version
    // check or rate download goes out, the process holds no UDP socket, and
    // no connection but to the company's server is attempted. The settings
    // folder of the tests is back in place afterwards.
    void expectNothingLeavesTheComputer(const QString& settingsFolder);
    QVariant scalar(const QString& sql);
    // Names of the main-menu items that are visible, at every depth, and of
    // the top buttons that are shown, sorted and joined by blanks.
    std::string visibleItems() const;
    std::string shownButtons() const;

    std::unique_ptr<MainWindow> main;
    std::unique_ptr<shared::Module> helper;
};
