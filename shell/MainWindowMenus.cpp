// The main window's menus and tool bars: building them, the items the
// user's rights and the company's module switches show, the user's own tool
// buttons, and the commands of the shell's menu items.
#include "shell/MainWindow.h"
#include "shell/StartupStatements.h"

#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"
#include "shell/Swallow.h"
#include "shell/BrowserQuery.h"
#include "shell/CardServices.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/AboutDialog.h"
#include "shell/ToolBarButtonsWindow.h"
#include "shell/VideoLessonsWindow.h"
#include "shell/ChangePasswordDialog.h"
#include "shell/ReminderDisplayDialog.h"
#include "shell/Commands.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QFileInfo>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QToolBar>
#include <QUrl>
#include <functional>

// The main menu comes first, because the tool bars are built from it and the handlers are attached
// to its items by name.
void MainWindow::buildMenus()
{
    mmMainMenu = new QMenuBar(this);
    // Keeps the bar inside the window on desktops that would otherwise move it to a shared bar of
    // their own.
    mmMainMenu->setNativeMenuBar(false);
    setMenuBar(mmMainMenu);
    mainMenu = new MainMenu(mmMainMenu);

    // Two rows of buttons, so that every command shows on a small screen: the
    // first half of the commands, then the rest with the quick find.
    auto* tbCommands = new QToolBar(this);
    tbCommands->setObjectName(QStringLiteral("tbCommands"));
    mainToolBar = new QToolBar(this);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    // Fills both bars and returns the buttons as one list, which the code for rights and user
    // settings later walks without caring which bar a button is in.
    mainToolButtons = buildMainToolBar(tbCommands, mainToolBar, *mainMenu);
    cbFind = new QComboBox(mainToolBar);
    cbFind->setObjectName(QStringLiteral("cbFind"));
    cbFind->setEditable(true);
    cbFind->setMinimumWidth(160);
    mainToolBar->addWidget(cbFind);
    addToolBar(tbCommands);
    // The break puts the second bar on a row of its own; it has to stand between the two
    // addToolBar calls.
    addToolBarBreak();
    addToolBar(mainToolBar);

    // The contacts grid's popup menu and tool bar, with the commands that the
    // rights switch on and off.
    pmMainGrid = buildGridPopup(this);

    tbMainGrid = new QToolBar(this);
    tbMainGrid->setObjectName(QStringLiteral("tbMainGrid"));
    // Pairs of object name and caption. The names are looked up through toolButton elsewhere, so
    // they must stay as they are; an empty caption also leaves an empty tool tip until one is set.
    static const char* const gridButtons[][2] = {
        {"tbCut", "Вырезать"}, {"tbCopy", "Копировать"}, {"tbRedo", "Отмена вставки"},
        {"tbCutMainGrid", "Развязать карточку"}, {"tbDlt", "Удалить карточки полностью"}, {"tbPhone", ""},
        {"tbPostQuery", ""}, {"ToolButton3", "Закрыть все формы"},
    };
    // The null argument leaves the button without a menu item. Names are plain Latin text, while
    // the captions are Cyrillic and have to be read as UTF-8.
    for (const auto& it : gridButtons) {
        auto* b = new ToolBarButton(QString::fromLatin1(it[0]), nullptr, tbMainGrid);
        b->setText(QString::fromUtf8(it[1]));
        b->setToolTip(QString::fromUtf8(it[1]));
        gridToolButtons << b;
    }
    // toolButton searches the list filled by the loop above, so these lookups cannot move before
    // it.
    toolButton(QStringLiteral("tbPostQuery"))->setToolTip(QStringLiteral("Отправить post-запрос"));
    // These buttons start hidden.
    for (const char* hidden : {"tbRedo", "tbPostQuery", "ToolButton3"})
        toolButton(QString::fromLatin1(hidden))->setShown(false);
    connect(toolButton(QStringLiteral("ToolButton3")), &QToolButton::clicked, this, &MainWindow::closeAllWindowsClicked);

    // Commands of the shell; the others are connected by the windows that own them.
    using Handler = void (MainWindow::*)();
    // Each name has to match an item of the main menu, letter case included. A command that opens
    // a window also belongs in kWindowItems, so that disableDeadCommands can grey it when that
    // window is not registered.
    static const std::pair<const char*, Handler> handlers[] = {
        {"mmPumpPage", &MainWindow::mmPumpPageClick},
        {"mmNomen", &MainWindow::mmNomenClick},
        {"mmWarehouse", &MainWindow::mmWarehouseClick},
        {"mmFieldVsNumber", &MainWindow::mmFieldVsNumberClick},
        {"mmChangeUserPWD", &MainWindow::mmChangeUserPWDClick},
        {"mmCPU", &MainWindow::mmCPUClick},
        {"mmCurrency", &MainWindow::mmCurrencyClick},
        {"mmFastAccess", &MainWindow::mmFastAccessClick},
        {"mmSkr", &MainWindow::mmSKRClick},
        {"mmOrderNew", &MainWindow::mmOrderNewClick},
        {"mmOrderList", &MainWindow::mmOrderListClick},
        {"mmProjects", &MainWindow::mmProjectsClick},
        {"mmTalk", &MainWindow::mmTalkClick},
        {"mmCalc", &MainWindow::mmCalcClick},
        {"mmFunnel", &MainWindow::mmFunnelClick},
        {"mmDateNot", &MainWindow::mmDateNotClick},
        {"mmMoveMySql", &MainWindow::mmMoveMySqlClick},
        {"mmMySqlMove", &MainWindow::mmMySqlMoveClick},
        {"mm1c", &MainWindow::mm1cClick},
        {"mmCard", &MainWindow::mmCardClick},
        {"miDBNew", &MainWindow::miDBNewClick},
        {"miDeleteDB", &MainWindow::miDeleteDBClick},
        {"miUserAndPwd", &MainWindow::miUserAndPwdClick},
        {"mmEditGuide", &MainWindow::mmEditGuideClick},
        {"mmUniqGuide", &MainWindow::mmUniqGuideClick},
        {"mmMultiGuideSheduler", &MainWindow::mmMultiGuideShedulerClick},
        {"mmDeleteSelectedContacts", &MainWindow::mmDeleteSelectedContactsClick},
        {"mmArchBase", &MainWindow::mmArchBaseClick},
        {"mmRelopadArchBase", &MainWindow::mmRelopadArchBaseClick},
        {"mmSqlAgent", &MainWindow::mmSqlAgentClick},
        {"mmShbBase", &MainWindow::mmShbBaseClick},
        {"mmShbReOpen", &MainWindow::mmShbReOpenClick},
        {"mmMoveUserInfo", &MainWindow::mmMoveUserInfoClick},
        {"mmRemoveUserInfo", &MainWindow::mmRemoveUserInfoClick},
        {"mmHelpCRM", &MainWindow::mmHelpCRMClick},
        {"mmAbout", &MainWindow::mmAboutClick},
        {"mmRefresh", &MainWindow::mmRefreshClick},
        {"mmFilm", &MainWindow::mmFilmClick},
        {"mmCardContacts", &MainWindow::mmCardContactsClick},
        {"mmExitYes", &MainWindow::mmExitYesClick},
    };
    for (const auto& [name, handler] : handlers)
        onTriggered(mainMenu->item(QString::fromLatin1(name)), this, handler);

    // The shell's own small windows.
    registerWindow(QStringLiteral("ToolBarButtonsWindow"), [] { ToolBarButtonsWindow::run(); });
    registerWindow(QStringLiteral("ReminderDisplayDialog"), [] { ReminderDisplayDialog::run(); });
    registerWindow(QStringLiteral("ChangePasswordDialog"), [] { ChangePasswordDialog::run(); });
    registerWindow(QStringLiteral("AboutDialog"), [] { AboutDialog::run(); });
    registerWindow(QStringLiteral("VideoLessonsWindow"), [] { VideoLessonsWindow::run(); });
    // Reads the tick of mmCard again whenever this submenu is about to open. The item must have a
    // submenu, since the pointer is used unchecked.
    connect(mainMenu->item(QStringLiteral("mmAdditionalMenu"))->menu(), &QMenu::aboutToShow, this,
            &MainWindow::mmAdditionalMenuClick);
}

// Looks through the main menu and the grid's popup, so callers use one lookup for names such as
// mmCard and pmCut. Many callers use the result without a check, so the name must exist.
QAction* MainWindow::menuItem(const QString& name) const
{
    return findMenuCommand(*mainMenu, pmMainGrid, name);
}

// Searches the main buttons and the grid's buttons together. A button added to neither list is not
// found here.
ToolBarButton* MainWindow::toolButton(const QString& name) const
{
    return findToolButton(mainToolButtons + gridToolButtons, name);
}

// Counts the user's roles that hold the menu item, so one role is enough: with three roles of
// which two hold it, V is 2 and the answer is yes. Each call runs a query.
bool MainWindow::userHasMenu(int menuId)
{
    db::Query q(mainADOConnection, QStringLiteral(
        "select count(id_role) as V from tMenuRole where id_role in "
        "(select id_role from tUserRole where id_user=:@id_user) and id_menu=:@id_menu"));
    q.bind(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("id_menu"), menuId);
    return q.run().valueOrNull(QStringLiteral("V")).toInt() >= 1;
}

void MainWindow::showMenuByRight(const char* name, int menuId)
{
    // Switches the menu item alone; a tool button linked to it has to be switched by the caller,
    // as applyModuleSwitches does for tbProjects.
    menuItem(QString::fromLatin1(name))->setVisible(userHasMenu(menuId));
}

// The module switches of the company (table SCH, one row) take their items
// away from everybody; a switched-on module shows them by the menu rights.
void MainWindow::applyModuleSwitches()
{
    // Without exactly the expected single row the method leaves the menus as they were instead of
    // hiding things on doubtful data.
    const session::ModuleSwitches& modules = session::refreshModuleSwitches();
    if (!modules.single())
        return;
    const bool sch = modules.workflow;
    const bool adv = modules.advanced;
    const bool project = modules.projects;

    const std::pair<const char*, int> schItems[] = {{"pmKT", 108}, {"mmMyCondition", 107}, {"mmTaskCondition", 106},
                                                    {"mmListsCondition", 105}};
    // hideMenusWithoutRights shows items by the rows of its own query and does not look at these
    // switches, so the switches have the last word just when this method runs after it.
    for (const auto& [name, id] : schItems) {
        if (sch)
            showMenuByRight(name, id);
        else
            menuItem(QString::fromLatin1(name))->setVisible(false);
    }
    const std::pair<const char*, int> advItems[] = {{"mmAdditionalMenu", 145}, {"mmMoveMySql", 146}, {"mmMySqlMove", 149}};
    for (const auto& [name, id] : advItems) {
        if (adv)
            showMenuByRight(name, id);
        else
            menuItem(QString::fromLatin1(name))->setVisible(false);
    }
    // The right is queried only when the module is on. One result drives both the menu item and
    // its button, so they show or hide together.
    const bool projects = project && userHasMenu(152);
    menuItem(QStringLiteral("mmProjects"))->setVisible(projects);
    toolButton(QStringLiteral("tbProjects"))->setShown(projects);
}

// Works by hiding first and then revealing what the rights query returns, so an item the query
// does not mention stays hidden. Because of that, code that hides more or less, such as
// applyUserButtons, has to run afterwards.
void MainWindow::hideMenusWithoutRights()
{
    db::Connection& conn = mainADOConnection;
    db::Query rights(conn, startupsql::kMainMenu);
    rights.bind(QStringLiteral("id_user"), currentUserId);
    rights.run();

    // The top items are hidden here themselves, since hideMenuItems deals with what lies below the
    // item it is given.
    for (QAction* top : mainMenu->topItems()) {
        hideMenuItems(top);
        top->setVisible(false);
    }
    // Buttons come back one by one in revealMenuItem, together with the menu item they are linked
    // to.
    for (ToolBarButton* b : mainToolButtons)
        b->setShown(false);

    QList<std::pair<QString, QString>> captions;   // items whose stored caption differs: name, caption
    for (rights.first(); !rights.eof(); rights.next()) {
        const QString engName = rights.fieldByName(QStringLiteral("EngName")).toString();
        const QString rusName = rights.fieldByName(QStringLiteral("RusName")).toString();
        for (QAction* top : mainMenu->topItems()) {
            // Separators and other unnamed items have an empty object name, so a row with an empty
            // EngName must not be compared or it would match them.
            if (!engName.isEmpty() && top->objectName() == engName)
                top->setVisible(true);
            // Revealing an item does not reveal the menus above it; each of those needs a row of
            // its own in the result, or the item stays out of reach.
            revealMenuItem(top, engName, rusName, captions);
        }
    }
    // The program's captions stored in one statement, however many differ.
    if (!captions.isEmpty()) {
        QStringList rows;
        db::Query q(conn);
        for (int i = 0; i < captions.size(); ++i) {
            // The index makes the parameter names unique. Two captions give "(:@EngName0,
            // :@RusName0), (:@EngName1, :@RusName1)", and both %1 marks in a row take the same
            // number.
            rows << QStringLiteral("(:@EngName%1, :@RusName%1)").arg(i);
            q.setParam(QStringLiteral("EngName%1").arg(i), captions[i].first);
            q.setParam(QStringLiteral("RusName%1").arg(i), captions[i].second);
        }
        // The program's caption wins over the stored one. Joining on EngName updates the collected
        // items and leaves the other rows of tMenu alone.
        q.setSQL(QStringLiteral("update tMenu m set RusName = v.rus from (values %1) v(eng, rus) "
                                "where m.EngName = v.eng")
                     .arg(rows.join(QStringLiteral(", "))));
        q.execSQL();
    }
    // Leaving the program never depends on the menu rights.
    for (const char* name : {"mmExit", "mmExitYes"})
        menuItem(QString::fromLatin1(name))->setVisible(true);

    // Editing the folder tree.
    db::Query(conn, startupsql::kRoleTreeRows).execSQL();
    // No role or a null result counts as 0, which means no right to edit.
    const bool editTree =
        db::Query(conn, startupsql::kEditTree)
            .bind(QStringLiteral("id_user"), currentUserId)
            .run()
            .valueOrNull(QStringLiteral("ACCESS")).toInt()
        != 0;
    // A null popup is the sign that the slot for the tree's right click tests for, so the menu and
    // the tool bar disappear together.
    leftTreeListPopup = editTree ? pmLeftTree : nullptr;
    leftToolBar->setVisible(editTree);

    // Deleting contacts completely.
    db::Query del(conn, startupsql::kDeleteContacts);
    del.bind(QStringLiteral("id_user"), currentUserId);
    del.run();
    // Both values have to be 1. A null turns into 0, so a user without a matching row cannot see
    // the commands.
    const bool canDelete = del.valueOrNull(QStringLiteral("ACCESS")).toInt() == 1 && del.valueOrNull(QStringLiteral("ACCESS_PANEL")).toInt() == 1;
    menuItem(QStringLiteral("pmDeleteContacts"))->setVisible(canDelete);
    toolButton(QStringLiteral("tbDlt"))->setShown(canDelete);
}

// Goes down the levels and hides submenus as well as plain items, which is why revealMenuItem
// later has to show each level by name.
void MainWindow::hideMenuItems(QAction* item)
{
    for (QAction* child : MainMenu::children(item)) {
        if (child->menu())
            hideMenuItems(child);
        child->setVisible(false);
    }
}

void MainWindow::revealMenuItem(QAction* item, const QString& engName, const QString& rusName,
                                QList<std::pair<QString, QString>>& captions)
{
    // The walk does not stop at the first match, so items that share a name are all revealed.
    for (QAction* child : MainMenu::children(item)) {
        if (!engName.isEmpty() && child->objectName() == engName) {
            child->setVisible(true);
            // The two captions are compared without surrounding spaces. If the program says
            // "Заказы" and the table says "Заказ", the pair of the item's name and "Заказы" is
            // noted, and hideMenusWithoutRights writes it to the table after its loop.
            const QString caption = child->text().trimmed();
            if (caption != rusName.trimmed())
                captions.append({engName, caption});
            child->setText(caption);
            // Several buttons may point at the same item, so the loop runs through the whole list.
            for (ToolBarButton* b : mainToolButtons)
                if (b->linkedMenuItem() == child)
                    b->setShown(true);
        }
        // Goes down even when the submenu itself did not match, because the name may belong to
        // something deeper.
        if (child->menu())
            revealMenuItem(child, engName, rusName, captions);
    }
}

void MainWindow::applyUserButtons()
{
    // Applies the user's own choice on top of the rights. It relies on the visibility of the menu
    // items, so the rights and the module switches must be settled before it is called.
    try {
        db::Query q(mainADOConnection, startupsql::kHiddenButtons);
        q.bind(QStringLiteral("id_user"), currentUserId);
        q.run();
        QStringList hidden;
        for (q.first(); !q.eof(); q.next())
            hidden << q.fieldByName(QStringLiteral("MenuItem")).toString();
        for (ToolBarButton* b : mainToolButtons) {
            QAction* item = b->linkedMenuItem();
            // A button without a menu item, or with one the rights have hidden, is left alone. An
            // action's visibility is its own property and does not depend on the menu being open.
            if (!item || !item->isVisible())
                continue;
            // First pass: note the buttons to hide and show the others, so that a button the user
            // has brought back appears again.
            b->marked = hidden.contains(item->objectName());
            if (!b->marked)
                b->setShown(true);
        }
        // Second pass: hide the noted buttons and clear the mark, so that nothing is left over for
        // the next call.
        for (ToolBarButton* b : mainToolButtons) {
            if (b->marked) {
                b->marked = false;
                b->setShown(false);
            }
        }
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller. After other database errors a message is
        // shown and the method goes on, with the buttons as they were.
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
    }
    // Stands after the try block because the first pass may just have shown this button, and it
    // has to be hidden after a handled error as well.
    toolButton(QStringLiteral("tbMainScript"))->setShown(false);
}

// The two lists run in parallel: the name and the caption of a command stand at the same index. It
// goes by the menu item's visibility, so a button the user has hidden is still listed and can be
// chosen again.
void MainWindow::listToolbarCommands(QStringList& names, QStringList& captions) const
{
    for (ToolBarButton* b : mainToolButtons) {
        QAction* item = b->linkedMenuItem();
        if (!item || !item->isVisible())
            continue;
        names << item->objectName();
        // The & marks the shortcut letter in a menu caption and would show as a stray sign in a
        // list: "&Файл" becomes "Файл".
        captions << QString(item->text()).remove(QLatin1Char('&'));
    }
}

void MainWindow::refreshCardTick()
{
    // The count turns a missing row into 0, so a user who has not touched the setting sees the
    // item unticked.
    db::Query q(mainADOConnection, QStringLiteral("select count(id_user) as Res from tMenuAddingCard "
                                                  "where id_user=:@id_user and id_menu=154 and Checked=1"));
    q.bind(QStringLiteral("id_user"), currentUserId);
    menuItem(QStringLiteral("mmCard"))->setChecked(q.run().valueOrNull(QStringLiteral("Res")).toInt() != 0);
}

// ---------------------------------------------------------------------------
// Commands still to come

namespace {

// How many connections a signal of an object has (QObject::receivers is
// protected; a pointer to it taken in a derived class may be called).
struct ReceiverCount : QObject {
    static int of(const QObject* o, const char* signal)
    {
        constexpr auto receivers = &ReceiverCount::receivers;
        return (o->*receivers)(signal);
    }
};

int commandConnections(const QAction* a)
{
    // Both signals are counted because checkable items such as pmFooter are connected through
    // toggled alone and would otherwise look unconnected.
    return ReceiverCount::of(a, SIGNAL(triggered(bool))) + ReceiverCount::of(a, SIGNAL(toggled(bool)));
}

// Items whose command opens a window of another part of the program.
const std::pair<const char*, const char*> kWindowItems[] = {
    {"mmPumpPage", "MergeContactsDialog"},         {"mmNomen", "NomenclatureDialog"},
    {"mmWarehouse", "WarehouseStockWindow"},       {"mmFieldVsNumber", "LinkTitleFieldDialog"},
    {"mmChangeUserPWD", "ChangePasswordDialog"},  {"mmCurrency", "CurrencyGuideDialog"},
    {"mmFastAccess", "ToolBarButtonsWindow"},     {"mmOrderNew", "NewOrderWindow"},
    {"mmSkr", "ReminderDisplayDialog"},
    {"mmOrderList", "OrderListWindow"},           {"mmProjects", "ProjectsWindow"},
    {"mmTalk", "ChatWindow"},                 {"mmFunnel", "SalesFunnelWindow"},
    {"mmDateNot", "EmptyFieldsWindow"},           {"mmMySqlMove", "MySqlImportResultsWindow"},
    {"mm1c", "OneCTransferWizard"},
    {"miDBNew", "NewDatabaseDialog"},         {"miDeleteDB", "DeleteDatabaseDialog"},
    {"miUserAndPwd", "UsersWindow"},     {"mmEditGuide", "GuideEditorWindow"},
    {"mmUniqGuide", "GuideUniquenessDialog"},       {"mmMultiGuideSheduler", "WorkScheduleListDialog"},
    {"mmRelopadArchBase", "RestoreBackupDialog"}, {"mmMoveUserInfo", "HandOverDialog"},
    {"mmRemoveUserInfo", "HandBackDialog"}, {"mmAbout", "AboutDialog"},
    {"mmFilm", "VideoLessonsWindow"},                 {"mmShbBase", "SaveConfigurationDialog"},
    {"mmShbReOpen", "ApplyConfigurationDialog"}, {"mmArchBase", "BackupDialog"},
    {"mmSqlAgent", "BackupSchedulerDialog"},         {"mmMoveMySql", "MySqlImportWizard"},
    {"mmNewColumn", "NewFieldDialog"},       {"mmDeleteColumn", "DeleteFieldsDialog"},
    {"mmEditField", "EditFieldsWindow"},       {"mmDeleteContacts", "DeleteContactsDialog"},
    {"mmJournCont", "ContactChangesWindow"},    {"mmReportContTask", "ContactTasksReportWindow"},
    {"mmTaskFastCreate", "mmTaskFastCreateClick"},
    {"menuFilter", "FilterListWindow"},      {"mmListFiltersField", "FilterFieldListWindow"},
};

QString calculatorProgram()
{
    // The order is the order of preference: the first program found on the search path is taken.
    for (const char* program : {"gnome-calculator", "kcalc", "mate-calc", "galculator", "xcalc"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty())
            return path;
    }
    // An empty path tells disableDeadCommands to grey mmCalc and mmCalcClick to start nothing.
    return QString();
}

QString helpFile()
{
    // mmHelpCRMClick opens this path and disableDeadCommands checks that it exists, so both must
    // take it from here.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Tarvix CRM Help.chm");
}

QString loadMonitorProgram()
{
    // Expected beside the program itself. The same path is used to test for the file and to start
    // it.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/CPU");
}

} // namespace

// Menu commands.

void MainWindow::mmPumpPageClick() { openWindowLater("MergeContactsDialog"); }
// The text passed by these handlers is the name a window was registered under. The compiler cannot
// check it, so a renamed window has to be changed in registerWindow, here and in kWindowItems
// together.
void MainWindow::mmNomenClick() { openWindowLater("NomenclatureDialog"); }
void MainWindow::mmWarehouseClick() { openWindowLater("WarehouseStockWindow"); }
void MainWindow::mmFieldVsNumberClick() { openWindowLater("LinkTitleFieldDialog"); }
void MainWindow::mmChangeUserPWDClick() { openWindowLater("ChangePasswordDialog"); }
void MainWindow::mmCurrencyClick() { openWindowLater("CurrencyGuideDialog"); }
void MainWindow::mmFastAccessClick() { openWindowLater("ToolBarButtonsWindow"); }
// The menu item behind this handler is named mmSkr, in different letter case from the method.
void MainWindow::mmSKRClick() { openWindowLater("ReminderDisplayDialog"); }
void MainWindow::mmOrderNewClick() { openWindowLater("NewOrderWindow"); }
void MainWindow::mmOrderListClick() { openWindowLater("OrderListWindow"); }
void MainWindow::mmProjectsClick() { openWindowLater("ProjectsWindow"); }
void MainWindow::mmTalkClick() { openWindowLater("ChatWindow"); }
void MainWindow::mmFunnelClick() { openWindowLater("SalesFunnelWindow"); }
void MainWindow::mmDateNotClick() { openWindowLater("EmptyFieldsWindow"); }
void MainWindow::mmMySqlMoveClick() { openWindowLater("MySqlImportResultsWindow"); }
void MainWindow::mm1cClick() { openWindowLater("OneCTransferWizard"); }
void MainWindow::miDBNewClick() { openWindowLater("NewDatabaseDialog"); }
void MainWindow::miDeleteDBClick() { openWindowLater("DeleteDatabaseDialog"); }
void MainWindow::miUserAndPwdClick() { openWindowLater("UsersWindow"); }
void MainWindow::mmEditGuideClick() { openWindowLater("GuideEditorWindow"); }
void MainWindow::mmUniqGuideClick() { openWindowLater("GuideUniquenessDialog"); }
void MainWindow::mmMultiGuideShedulerClick() { openWindowLater("WorkScheduleListDialog"); }
// Shares the handler of the grid's popup, so that both ways of deleting behave the same.
void MainWindow::mmDeleteSelectedContactsClick() { pmDeleteContactsClick(); }
void MainWindow::mmRelopadArchBaseClick() { openWindowLater("RestoreBackupDialog"); }
void MainWindow::mmMoveUserInfoClick() { openWindowLater("HandOverDialog"); }
void MainWindow::mmRemoveUserInfoClick() { openWindowLater("HandBackDialog"); }
void MainWindow::mmAboutClick() { openWindowLater("AboutDialog"); }
void MainWindow::mmFilmClick() { openWindowLater("VideoLessonsWindow"); }

void MainWindow::mmCardContactsClick()
{
    // A negative id stands for no chosen contact; 0 passes this test.
    if (shared::currentContactId() < 0) {
        shared::showMessage(QStringLiteral("Не выбран контакт для печати."));
        return;
    }
    // The default batch is stored by a user who may write it; the card of
    // any other user runs it unstored.
    db::Query q(mainADOConnection, QStringLiteral("select octet_length(SQL_QUERY) as Res, CrmRightHeld('sqlright') as May "
                                                  "from (select 1) one left join Browser_query on id=1"));
    // The one-row subselect on the left side of the join guarantees a result even when
    // Browser_query has no row with id 1. The length is then null.
    q.open();
    // A null length reads as 0, so a missing batch and an empty one are treated alike. A batch
    // that is already stored is not touched.
    if (q.fieldByName(QStringLiteral("Res")).toInt() == 0 && q.flag(QStringLiteral("May")))
        shared::resetBrowserQuery();
    openWindowLater("HtmlCardWindow");
}

void MainWindow::mmShbBaseClick()
{
    // The other windows are closed before the configuration window is asked for, here and in
    // mmShbReOpenClick.
    closeAllForm();
    openWindowLater("SaveConfigurationDialog");
}

void MainWindow::mmShbReOpenClick()
{
    closeAllForm();
    openWindowLater("ApplyConfigurationDialog");
}

namespace {
// The backup notice, unless the user asked not to see it again.
bool archWarningDue(const QString& value)
{
    // The first call for a value writes "0", which means the notice is due. It stays due until
    // something else stores a different text, since nothing here changes an existing value.
    Registry reg(QStringLiteral("frmArchWarning"));
    if (!reg.valueExists(value))
        reg.writeString(value, QStringLiteral("0"));
    return reg.readString(value) == QLatin1String("0");
}
} // namespace

void MainWindow::mmArchBaseClick()
{
    if (archWarningDue(QStringLiteral("frmArch"))) {
        // Tells the two users of the notice apart: 0 for the backup, 1 for the scheduler in
        // mmSqlAgentClick. It must be set before the notice is asked for.
        archWarningMode = 0;
        openWindowLater("BackupNoticeDialog");
    }
    openWindowLater("BackupDialog");
}

void MainWindow::mmSqlAgentClick()
{
    // This notice has a registry value of its own, so silencing the one for the backup does not
    // silence this one.
    if (archWarningDue(QStringLiteral("frmSqlAgent"))) {
        archWarningMode = 1;
        openWindowLater("BackupNoticeDialog");
    }
    openWindowLater("BackupSchedulerDialog");
}

void MainWindow::mmCPUClick()
{
    // The monitor gets this program's process id as its single argument and runs on independently.
    // Its own process id is kept in loadMonitorPid.
    QProcess::startDetached(loadMonitorProgram(), {QString::number(QCoreApplication::applicationPid())}, QString(),
                            &loadMonitorPid);
}

void MainWindow::mmCalcClick()
{
    // The program is looked up again at each click, so one removed since the start simply leads to
    // nothing being started.
    if (const QString path = calculatorProgram(); !path.isEmpty())
        QProcess::startDetached(path, {});
}

void MainWindow::mmHelpCRMClick()
{
    // fromLocalFile is needed because the path is not a URL and the file name contains spaces.
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile()));
}

void MainWindow::mmAdditionalMenuClick()
{
    refreshCardTick();
}

void MainWindow::mmMoveMySqlClick()
{
    // The MySQL client library is part of the program; only the tunnel check remains.
    if (computerNetName() != QLatin1String("TerminalServer") && !shared::funcRegisterChilkatDll())
        return;
    // Reached on the machine named TerminalServer without further checks, and elsewhere only after
    // funcRegisterChilkatDll has returned true.
    openWindowLater("MySqlImportWizard");
}

void MainWindow::mmCardClick()
{
    // The item has already changed its tick; store the new state.
    const int checked = menuItem(QStringLiteral("mmCard"))->isChecked() ? 1 : 0;
    // Stores 1 for a ticked item and 0 for an unticked one; refreshCardTick looks for Checked=1 in
    // the same table with the same id_menu.
    db::Query upd(mainADOConnection, QStringLiteral("update tMenuAddingCard set Checked=:@Checked "
                                                    "where id_menu=154 and id_user=:@id_user"));
    upd.bind(QStringLiteral("id_user"), currentUserId);
    upd.setParam(QStringLiteral("Checked"), checked);
    // No updated row means the user has none yet, so the first click inserts it. Later clicks find
    // that row and end with the update.
    if (upd.execSQL() == 0) {
        db::Query ins(mainADOConnection, QStringLiteral("insert into tMenuAddingCard (id_menu, id_user, Checked) "
                                                        "values (154, :@id_user, :@Checked)"));
        ins.bind(QStringLiteral("id_user"), currentUserId);
        ins.setParam(QStringLiteral("Checked"), checked);
        ins.execSQL();
    }
}

void MainWindow::mmExitYesClick()
{
    // Closing the window, rather than quitting the application directly, lets its close event run
    // and decide.
    close();
}

void MainWindow::closeAllWindowsClicked()
{
    runCommand([this] { closeAllForm(); });
}


// Commands still to come.

void MainWindow::disableDeadCommands()
{
    // What a command of a menu or tool bar looks like when nothing is
    // connected to it: the container's own connections only.
    auto baseline = [](QWidget* container) {
        // Menus and tool bars connect themselves to the actions put into them, so a bare probe
        // shows how many connections an action has without a command of its own. It is taken out
        // again before it goes out of scope.
        QAction probe;
        container->addAction(&probe);
        const int n = commandConnections(&probe);
        container->removeAction(&probe);
        return n;
    };
    // Only connections made before this call count, so every part that joins commands must have
    // done so by now. An item connected later is not enabled again here. If the probe shows 1, an
    // action with 1 is greyed and one with 2 is left alone.
    auto disableUnconnected = [&](QWidget* container, const QList<QAction*>& actions) {
        const int idle = baseline(container);
        for (QAction* a : actions)
            if (a && !a->menu() && !a->isSeparator() && commandConnections(a) <= idle)
                a->setEnabled(false);
    };

    // The main menu, level by level.
    std::function<void(QAction*)> walk = [&](QAction* item) {
        QMenu* sub = item->menu();
        if (!sub)
            return;
        // The level is measured against its own menu, since the baseline belongs to the container
        // the actions are in.
        disableUnconnected(sub, sub->actions());
        for (QAction* child : sub->actions())
            walk(child);
    };
    for (QAction* top : mainMenu->topItems())
        walk(top);

    // Connected, but its window or program is not there.
    for (const auto& [item, window] : kWindowItems)
        if (QAction* a = mainMenu->find(QString::fromLatin1(item)); a && !windowAvailable(window))
            a->setEnabled(false);
    // The tests call the same helpers as the click handlers, so an item is judged by the very path
    // its command would use.
    const std::pair<const char*, bool> services[] = {
        {"mmNewFilter", MainWindow::itemWindowAvailable("FilterDesignerWindow")},
        {"mmCalc", !calculatorProgram().isEmpty()},
        {"mmHelpCRM", QFileInfo::exists(helpFile())},
        {"mmCPU", QFileInfo::exists(loadMonitorProgram())},
    };
    // find may return null for an item this menu does not have, and such a row is skipped.
    for (const auto& [item, available] : services)
        if (QAction* a = mainMenu->find(QString::fromLatin1(item)); a && !available)
            a->setEnabled(false);

    // The contacts grid's and the folder tree's menus and tool bars.
    disableUnconnected(pmMainGrid, pmMainGrid->actions());
    // These containers are checked on their top level only, unlike the main menu; items inside a
    // submenu are not visited.
    disableUnconnected(pmLeftTree, pmLeftTree->actions());
    disableUnconnected(leftToolBar, leftToolBar->actions());
    // A plain tool button that belongs to no bar gives the count to compare with, as the grid's
    // buttons are tested on their own clicked signal.
    const int idleButton = [] {
        QToolButton probe;
        return ReceiverCount::of(&probe, SIGNAL(clicked(bool)));
    }();
    // Buttons linked to a menu item are passed over, because having no clicked connection of their
    // own does not prove that they do nothing.
    for (ToolBarButton* b : gridToolButtons)
        if (!b->linkedMenuItem() && ReceiverCount::of(b, SIGNAL(clicked(bool))) <= idleButton)
            b->setEnabled(false);
    toolButton(QStringLiteral("ToolButton3"))->setEnabled(false);   // closing the other windows comes with them
}
