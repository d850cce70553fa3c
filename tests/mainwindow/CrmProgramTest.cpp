// The main window as the program assembles it, with every window library
// joined, as a user meets it after the start-up.
#include "app/CrmWindows.h"
#include "shell/MainMenu.h"
#include "tests/contacts/WorkspaceFixture.h"

#include <QAction>
#include <QMap>
#include <QMenu>
#include <QSet>
#include <QShortcut>
#include <functional>

namespace {

class CrmProgram : public WorkspaceTest {
protected:
    void installWindows() override { InstallCrmWindows(main.get()); }
};

// Commands that the machine decides: a calculator program installed, the
// help file and the load monitor beside the program.
const QStringList kMachineCommands{QStringLiteral("mmCalc"), QStringLiteral("mmHelpCRM"), QStringLiteral("mmCPU")};

// The visible commands under `item`, with the path of captions to each.
void visibleCommands(QAction* item, const QString& path, QList<std::pair<QString, QAction*>>& out)
{
    if (item->isSeparator() || !item->isVisible())
        return;
    const QString here = path + item->text();
    if (!item->menu()) {
        out.append({here, item});
        return;
    }
    for (QAction* child : TMainMenu::children(item))
        visibleCommands(child, here + QStringLiteral(" / "), out);
}

} // namespace

// Every visible command of the main menu is there to use: the windows of
// every library are joined, so none is disabled as a click that would do
// nothing; a main tool button follows its menu item.
TEST_F(CrmProgram, EveryVisibleMenuCommandIsThereToUse)
{
    main->show();
    QList<std::pair<QString, QAction*>> commands;
    for (QAction* top : main->mainMenu->topItems())
        visibleCommands(top, QString(), commands);
    ASSERT_GT(commands.size(), 50);
    for (const auto& [path, a] : commands)
        if (!kMachineCommands.contains(a->objectName()))
            EXPECT_TRUE(a->isEnabled()) << path.toStdString() << " (" << a->objectName().toStdString() << ")";
    // The windows of other libraries behind commands, also of those that a
    // right or a module switch hides here.
    for (const char* window : {"TfrmShowDbImage", "TfrmWarehouse", "TfrmTalk", "TfrmListsFilter", "TfrmProjects",
                               "TfrmFunnel", "TfrmMySqlMove", "TfrmNewDataBase", "TfrmEditGuide", "TfrmJournContact"})
        EXPECT_TRUE(TfrmMain::WindowAvailable(window)) << window;
    EXPECT_TRUE(TfrmMain::ItemWindowAvailable("TfrmFilters"));
    for (TToolButton* b : main->mainToolButtons)
        if (b->MenuItem()) {
            EXPECT_EQ(b->isEnabled(), b->MenuItem()->isEnabled()) << b->objectName().toStdString();
        }
}

// One key, one command: every shortcut of the main window (menu items, tool
// buttons, window-wide keys) belongs to one command, also with every menu item
// shown (as menu rights and module switches may show them) when the start-up
// hands out its shortcuts.
TEST_F(CrmProgram, EveryShortcutOfTheMainWindowHasOneCommand)
{
    main->show();
    std::function<void(QAction*)> showAll = [&](QAction* item) {
        item->setVisible(true);
        if (item->menu())
            for (QAction* child : TMainMenu::children(item))
                showAll(child);
    };
    for (QAction* top : main->mainMenu->topItems())
        showAll(top);
    main->StartupSession();

    QMap<QString, QStringList> owners;   // key -> the commands it triggers
    QList<QAction*> actions = main->findChildren<QAction*>();
    for (QAction* top : main->mainMenu->topItems()) {
        std::function<void(QAction*)> collect = [&](QAction* item) {
            actions << item;
            if (item->menu())
                for (QAction* child : TMainMenu::children(item))
                    collect(child);
        };
        collect(top);
    }
    QSet<QAction*> seen;
    for (QAction* a : actions) {
        if (seen.contains(a) || a->shortcutContext() == Qt::WidgetShortcut)
            continue;
        seen.insert(a);
        for (const QKeySequence& key : a->shortcuts())
            if (!key.isEmpty())
                owners[key.toString()] << (a->objectName().isEmpty() ? a->text() : a->objectName());
    }
    for (QShortcut* sc : main->findChildren<QShortcut*>())
        if (!sc->key().isEmpty() && sc->context() != Qt::WidgetShortcut)
            owners[sc->key().toString()] << sc->objectName();
    ASSERT_TRUE(owners.contains(QStringLiteral("Ctrl+P")));
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << ": " << it.value().join(QStringLiteral(", ")).toStdString();
}
