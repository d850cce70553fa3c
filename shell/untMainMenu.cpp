// The main window's menus and tool bars: building them, the items the
// user's rights and the company's module switches show, the user's own tool
// buttons, and the commands of the shell's menu items.
#include "shell/untMain.h"

#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"
#include "shell/Swallow.h"
#include "shell/BrowserQuery.h"
#include "shell/CardServices.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/untAboutUs.h"
#include "shell/untFastAccess.h"
#include "shell/untFilm.h"
#include "shell/untNewUserPWD.h"
#include "shell/untScr.h"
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

// Builds the main window's menu bar, tool bars and grid popup, connects the shell's commands, and
// then decides for the current user what is shown and what is enabled. The menus and buttons have
// to be built first, since later steps look them up by object name. The rights step hides the menu
// tree and shows again what the database grants; the module switches and the user's hidden buttons
// adjust that result, so they need to come after it. Visibility follows rights, while the enabled
// state depends on whether a command is connected and its window or program is available. Most
// commands just request a window by its registered name.
void TfrmMain::buildMenus()
{
    mmMainMenu = new QMenuBar(this);
    mmMainMenu->setNativeMenuBar(false);
    setMenuBar(mmMainMenu);
    mainMenu = new TMainMenu(mmMainMenu);

    // Two rows of buttons, so that every command shows on a small screen: the
    // first half of the commands, then the rest with the quick find.
    auto* tbCommands = new QToolBar(this);
    tbCommands->setObjectName(QStringLiteral("tbCommands"));
    mainToolBar = new QToolBar(this);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    // The buttons refer to menu items, so mainMenu must exist by now. The returned list is kept
    // because the rights and the user's own choice later show and hide these buttons, matching
    // each to its command through MenuItem().
    mainToolButtons = buildMainToolBar(tbCommands, mainToolBar, *mainMenu);
    cbFind = new QComboBox(mainToolBar);
    cbFind->setObjectName(QStringLiteral("cbFind"));
    cbFind->setEditable(true);
    cbFind->setMinimumWidth(160);
    mainToolBar->addWidget(cbFind);
    addToolBar(tbCommands);
    // Without this break Qt would place the second tool bar beside the first one, in the same row.
    addToolBarBreak();
    addToolBar(mainToolBar);

    // The contacts grid's popup menu and tool bar, with the commands that the
    // rights switch on and off.
    pmMainGrid = buildGridPopup(this);

    tbMainGrid = new QToolBar(this);
    tbMainGrid->setObjectName(QStringLiteral("tbMainGrid"));
    // Each pair holds the object name and the caption, which also serves as the tool tip. The
    // names are the keys that toolButton() searches for, so renaming one means changing its
    // lookups too.
    static const char* const gridButtons[][2] = {
        {"tbCut", "Вырезать"}, {"tbCopy", "Копировать"}, {"tbRedo", "Отмена вставки"},
        {"tbCutMainGrid", "Развязать карточку"}, {"tbDlt", "Удалить карточки полностью"}, {"tbPhone", ""},
        {"tbPostQuery", ""}, {"ToolButton3", "Закрыть все формы"},
    };
    for (const auto& it : gridButtons) {
        auto* b = new TToolButton(QString::fromLatin1(it[0]), nullptr, tbMainGrid);
        b->setText(QString::fromUtf8(it[1]));
        b->setToolTip(QString::fromUtf8(it[1]));
        gridToolButtons << b;
    }
    toolButton(QStringLiteral("tbPostQuery"))->setToolTip(QStringLiteral("Отправить post-запрос"));
    for (const char* hidden : {"tbRedo", "tbPostQuery", "ToolButton3"})
        toolButton(QString::fromLatin1(hidden))->setShown(false);
    connect(toolButton(QStringLiteral("ToolButton3")), &QToolButton::clicked, this, &TfrmMain::ToolButton3Click);

    // Commands of the shell; the others are connected by the windows that own them.
    using Handler = void (TfrmMain::*)();
    // Pairs a menu item's object name with its handler. An entry here makes the item count as
    // connected in DisableDeadCommands, so an item whose window may be unavailable also needs a
    // row in kWindowItems to be greyed out.
    static const std::pair<const char*, Handler> handlers[] = {
        {"mmPumpPage", &TfrmMain::mmPumpPageClick},
        {"mmNomen", &TfrmMain::mmNomenClick},
        {"mmWarehouse", &TfrmMain::mmWarehouseClick},
        {"mmFieldVsNumber", &TfrmMain::mmFieldVsNumberClick},
        {"mmChangeUserPWD", &TfrmMain::mmChangeUserPWDClick},
        {"mmCPU", &TfrmMain::mmCPUClick},
        {"mmCurrency", &TfrmMain::mmCurrencyClick},
        {"mmFastAccess", &TfrmMain::mmFastAccessClick},
        {"mmSkr", &TfrmMain::mmSKRClick},
        {"mmOrderNew", &TfrmMain::mmOrderNewClick},
        {"mmOrderList", &TfrmMain::mmOrderListClick},
        {"mmProjects", &TfrmMain::mmProjectsClick},
        {"mmTalk", &TfrmMain::mmTalkClick},
        {"mmCalc", &TfrmMain::mmCalcClick},
        {"mmFunnel", &TfrmMain::mmFunnelClick},
        {"mmDateNot", &TfrmMain::mmDateNotClick},
        {"mmMoveMySql", &TfrmMain::mmMoveMySqlClick},
        {"mmMySqlMove", &TfrmMain::mmMySqlMoveClick},
        {"mm1c", &TfrmMain::mm1cClick},
        {"mmCard", &TfrmMain::mmCardClick},
        {"miDBNew", &TfrmMain::miDBNewClick},
        {"miDeleteDB", &TfrmMain::miDeleteDBClick},
        {"miUserAndPwd", &TfrmMain::miUserAndPwdClick},
        {"mmEditGuide", &TfrmMain::mmEditGuideClick},
        {"mmUniqGuide", &TfrmMain::mmUniqGuideClick},
        {"mmMultiGuideSheduler", &TfrmMain::mmMultiGuideShedulerClick},
        {"mmDeleteSelectedContacts", &TfrmMain::mmDeleteSelectedContactsClick},
        {"mmArchBase", &TfrmMain::mmArchBaseClick},
        {"mmRelopadArchBase", &TfrmMain::mmRelopadArchBaseClick},
        {"mmSqlAgent", &TfrmMain::mmSqlAgentClick},
        {"mmShbBase", &TfrmMain::mmShbBaseClick},
        {"mmShbReOpen", &TfrmMain::mmShbReOpenClick},
        {"mmMoveUserInfo", &TfrmMain::mmMoveUserInfoClick},
        {"mmRemoveUserInfo", &TfrmMain::mmRemoveUserInfoClick},
        {"mmHelpCRM", &TfrmMain::mmHelpCRMClick},
        {"mmAbout", &TfrmMain::mmAboutClick},
        {"mmRefresh", &TfrmMain::mmRefreshClick},
        {"mmFilm", &TfrmMain::mmFilmClick},
        {"mmCardContacts", &TfrmMain::mmCardContactsClick},
        {"mmExitYes", &TfrmMain::mmExitYesClick},
    };
    for (const auto& [name, handler] : handlers)
        onTriggered(mainMenu->item(QString::fromLatin1(name)), this, handler);

    // The shell's own small windows.
    RegisterWindow(QStringLiteral("TfrmFastAccess"), [] { TfrmFastAccess::Execute(); });
    // These names are the keys under which windows are requested, so they must match the strings
    // in the click handlers exactly: mmSKRClick asks for "TfrmScr".
    RegisterWindow(QStringLiteral("TfrmScr"), [] { TfrmScr::Execute(); });
    RegisterWindow(QStringLiteral("TfrmNewUserPWD"), [] { TfrmNewUserPWD::Execute(); });
    RegisterWindow(QStringLiteral("TfrmAboutUs"), [] { TfrmAboutUs::Execute(); });
    RegisterWindow(QStringLiteral("TfrmFilm"), [] { TfrmFilm::Execute(); });
    // The tick of mmCard is read again each time this submenu is about to open, so it shows the
    // stored state and not the one from program start. The item must already have a submenu here,
    // as its menu() is used unchecked.
    connect(mainMenu->item(QStringLiteral("mmAdditionalMenu"))->menu(), &QMenu::aboutToShow, this,
            &TfrmMain::mmAdditionalMenuClick);
}

// Searches the main menu and the grid popup together, so one call serves names such as mmCard and
// pmDeleteContacts. The callers here use the result without a null check, so the name has to
// exist; where an item may be absent, the code uses mainMenu->find instead.
QAction* TfrmMain::menuItem(const QString& name) const
{
    return findMenuCommand(*mainMenu, pmMainGrid, name);
}

// The buttons of the main bars and of the grid bar are searched as one list, so a name should be
// unique across both.
TToolButton* TfrmMain::toolButton(const QString& name) const
{
    return findToolButton(mainToolButtons + gridToolButtons, name);
}

// Counts the user's roles that hold this menu. One such role is enough: with three roles of which
// one has the menu, the count is 1 and the answer is true. A user without roles gets 0 and so
// false. Every call runs a query.
bool TfrmMain::UserHasMenu(int menuId)
{
    db::Query q(mainADOConnection, QStringLiteral(
        "select count(id_role) as V from tMenuRole where id_role in "
        "(select id_role from tUserRole where id_user=:@id_user) and id_menu=:@id_menu"));
    q.bind(QStringLiteral("id_user"), CurrentUserId);
    q.setParam(QStringLiteral("id_menu"), menuId);
    return q.run().valueOrNull(QStringLiteral("V")).toInt() >= 1;
}

void TfrmMain::ShowMenuByRight(const char* name, int menuId)
{
    menuItem(QString::fromLatin1(name))->setVisible(UserHasMenu(menuId));
}

// The module switches of the company (table SCH, one row) take their items
// away from everybody; a switched-on module shows them by the menu rights.
void TfrmMain::ApplyModuleSwitches()
{
    const session::ModuleSwitches& modules = session::refreshModuleSwitches();
    // Returning here leaves every item with the visibility it already had.
    if (!modules.single())
        return;
    const bool sch = modules.workflow;
    const bool adv = modules.advanced;
    const bool project = modules.projects;

    // The number is the id_menu checked by UserHasMenu. With the workflow module on, mmMyCondition
    // appears if one of the user's roles holds menu 107; with it off, the item is hidden without
    // asking the database.
    const std::pair<const char*, int> schItems[] = {{"pmKT", 108}, {"mmMyCondition", 107}, {"mmTaskCondition", 106},
                                                    {"mmListsCondition", 105}};
    for (const auto& [name, id] : schItems) {
        if (sch)
            ShowMenuByRight(name, id);
        else
            menuItem(QString::fromLatin1(name))->setVisible(false);
    }
    const std::pair<const char*, int> advItems[] = {{"mmAdditionalMenu", 145}, {"mmMoveMySql", 146}, {"mmMySqlMove", 149}};
    for (const auto& [name, id] : advItems) {
        if (adv)
            ShowMenuByRight(name, id);
        else
            menuItem(QString::fromLatin1(name))->setVisible(false);
    }
    // The rights query runs only if the module is on. The menu item and the tool button are
    // separate objects, so both are given the same answer explicitly.
    const bool projects = project && UserHasMenu(152);
    menuItem(QStringLiteral("mmProjects"))->setVisible(projects);
    toolButton(QStringLiteral("tbProjects"))->setShown(projects);
}

// Reads the granted menu names before touching anything, so a query that throws leaves the menus
// as they were. It then hides the whole tree and the main buttons and shows the granted ones row
// by row. Because of this full reset, ApplyModuleSwitches and ApplyUserButtons have to be applied
// again after each call.
void TfrmMain::AccessDisappearMenu()
{
    db::Connection& conn = mainADOConnection;
    db::Query rights(conn, QStringLiteral("exec SELECT_MAINMENU :@id_user"));
    rights.bind(QStringLiteral("id_user"), CurrentUserId);
    rights.run();

    for (QAction* top : mainMenu->topItems()) {
        DisappearMainMenu(top);
        top->setVisible(false);
    }
    for (TToolButton* b : mainToolButtons)
        b->setShown(false);

    for (rights.first(); !rights.eof(); rights.next()) {
        const QString engName = rights.fieldByName(QStringLiteral("EngName")).toString();
        const QString rusName = rights.fieldByName(QStringLiteral("RusName")).toString();
        for (QAction* top : mainMenu->topItems()) {
            // An action without an object name has an empty one, so without the empty check a row
            // with a blank EngName would show every unnamed top item.
            if (!engName.isEmpty() && top->objectName() == engName)
                top->setVisible(true);
            // The search goes below every top item, whether or not that item is visible. A granted
            // child under a menu that was not granted is marked visible but cannot be reached, so
            // the parent menus need rows of their own.
            RECMENU(top, engName, rusName);
        }
    }
    // Leaving the program never depends on the menu rights.
    for (const char* name : {"mmExit", "mmExitYes"})
        menuItem(QString::fromLatin1(name))->setVisible(true);

    // Editing the folder tree.
    conn.exec(QStringLiteral("insert into tUserTree (id_role, Edit_tree) "
                             "select id_role, 1 from tRole where id_role not in (select id_role from tUserTree)"));
    // The most generous role wins: roles with 0 and 1 give a maximum of 1, so editing is allowed.
    // The insert above has already given each role without a row the value 1, so a new role may
    // edit by default. A user with no role gets null, which counts as 0.
    const bool editTree =
        db::Query(conn, QStringLiteral("select max(cast(Edit_Tree as int)) as ACCESS from tUserTree where id_role in "
                                       "(select id_role from tUserRole where id_user=:@id_user)"))
            .bind(QStringLiteral("id_user"), CurrentUserId)
            .run()
            .valueOrNull(QStringLiteral("ACCESS")).toInt()
        != 0;
    // A null pointer withdraws the popup from the tree; pmLeftTree itself stays alive, and
    // DisableDeadCommands still works on it.
    leftTreeListPopup = editTree ? pmLeftTree : nullptr;
    leftToolBar->setVisible(editTree);

    // Deleting contacts completely.
    db::Query del(conn, QStringLiteral("select max(cast(isnull(DeleteCont,0) as int)) as ACCESS, "
                                       "max(cast(isnull(Visible,0) as int)) as ACCESS_PANEL from tRoleTablePanel "
                                       "where id_role in (select id_role from tUserRole where id_user=:@id_user)"));
    del.bind(QStringLiteral("id_user"), CurrentUserId);
    del.run();
    // Both flags must be 1, but each maximum is taken over all the user's roles separately. One
    // role with DeleteCont 1 and another with Visible 1 therefore allow deletion together.
    const bool canDelete = del.valueOrNull(QStringLiteral("ACCESS")).toInt() == 1 && del.valueOrNull(QStringLiteral("ACCESS_PANEL")).toInt() == 1;
    menuItem(QStringLiteral("pmDeleteContacts"))->setVisible(canDelete);
    toolButton(QStringLiteral("tbDlt"))->setShown(canDelete);
}

// Hides everything below the item at every depth but not the item itself, which is why the caller
// hides the top items separately.
void TfrmMain::DisappearMainMenu(QAction* item)
{
    for (QAction* child : TMainMenu::children(item)) {
        if (child->menu())
            DisappearMainMenu(child);
        child->setVisible(false);
    }
}

// Shows the descendants whose object name is engName, along with their tool buttons. The search
// does not stop at the first match, so items sharing a name are all shown.
void TfrmMain::RECMENU(QAction* item, const QString& engName, const QString& rusName)
{
    for (QAction* child : TMainMenu::children(item)) {
        if (!engName.isEmpty() && child->objectName() == engName) {
            child->setVisible(true);
            const QString caption = child->text().trimmed();
            // The caption in the program is the master and the table follows it. Both sides are
            // trimmed, so a difference in outer spaces alone causes no write; any other difference
            // updates RusName once, and the next run finds them equal.
            if (caption != rusName.trimmed()) {
                db::Query q(mainADOConnection, QStringLiteral("update tMenu set RusName=:@RusName where EngName=:@EngName"));
                q.setParam(QStringLiteral("RusName"), caption);
                q.setParam(QStringLiteral("EngName"), engName);
                q.execSQL();
            }
            child->setText(caption);
            // All main buttons were hidden beforehand, so a button whose item is not granted
            // simply stays hidden.
            for (TToolButton* b : mainToolButtons)
                if (b->MenuItem() == child)
                    b->setShown(true);
        }
        if (child->menu())
            RECMENU(child, engName, rusName);
    }
}

// The table lists the buttons the user does not want, so an empty result shows every button whose
// item is visible. It depends on the item visibility set by the rights and must therefore run
// after them.
void TfrmMain::ApplyUserButtons()
{
    try {
        db::Query q(mainADOConnection, QStringLiteral("select distinct(MenuItem) as MenuItem from tUserButtons "
                                                      "where id_user=:@id_user"));
        q.bind(QStringLiteral("id_user"), CurrentUserId);
        q.run();
        QStringList hidden;
        for (q.first(); !q.eof(); q.next())
            hidden << q.fieldByName(QStringLiteral("MenuItem")).toString();
        for (TToolButton* b : mainToolButtons) {
            QAction* item = b->MenuItem();
            // A button whose item is hidden is left alone; showing it here would offer a command
            // the user has no right to.
            if (!item || !item->isVisible())
                continue;
            // Marked only carries the decision from this loop to the next, which clears it again.
            // An unmarked button is shown explicitly, so one taken off the user's list comes back
            // without a restart.
            b->Marked = hidden.contains(item->objectName());
            if (!b->Marked)
                b->setShown(true);
        }
        for (TToolButton* b : mainToolButtons) {
            if (b->Marked) {
                b->Marked = false;
                b->setShown(false);
            }
        }
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller. Any other database error is reported and
        // the buttons keep their state, because the query is read to its end before the first
        // button changes.
        if (e.connectionLost())
            throw;
        TDMFunction::ZOTShowMessage(TDMFunction::DbErrorText(e));
    }
    // Comes last because the first loop may have shown this button again; it stays hidden whatever
    // the rights or the user's list say.
    toolButton(QStringLiteral("tbMainScript"))->setShown(false);
}

// Appends to both lists in step, so names[i] and captions[i] describe the same command; the lists
// are not cleared first. The names are in the form ApplyUserButtons compares with tUserButtons.
// The mnemonic mark is dropped, so "&Open" becomes "Open".
void TfrmMain::ListToolbarCommands(QStringList& names, QStringList& captions) const
{
    for (TToolButton* b : mainToolButtons) {
        QAction* item = b->MenuItem();
        if (!item || !item->isVisible())
            continue;
        names << item->objectName();
        captions << QString(item->text()).remove(QLatin1Char('&'));
    }
}

// A user without a stored row gets a count of 0 and so no tick. Setting the tick from code emits
// toggled but not triggered.
void TfrmMain::RefreshCardTick()
{
    db::Query q(mainADOConnection, QStringLiteral("select count(id_user) as Res from tMenuAddingCard "
                                                  "where id_user=:@id_user and id_menu=154 and Checked=1"));
    q.bind(QStringLiteral("id_user"), CurrentUserId);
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
        // The expression has the type of a QObject member pointer, so it can be applied to any
        // object and not only to a ReceiverCount. The signal has to be passed as a SIGNAL()
        // string, the form that receivers() expects.
        constexpr auto receivers = &ReceiverCount::receivers;
        return (o->*receivers)(signal);
    }
};

// Both signals count, since a checkable item may be handled through toggled alone. The sum
// includes connections made by the menu or tool bar holding the action, so it means something only
// when compared with a baseline.
int commandConnections(const QAction* a)
{
    return ReceiverCount::of(a, SIGNAL(triggered(bool))) + ReceiverCount::of(a, SIGNAL(toggled(bool)));
}

// Items whose command opens a window of another part of the program.
const std::pair<const char*, const char*> kWindowItems[] = {
    {"mmPumpPage", "TfrmPumpPage"},         {"mmNomen", "TfrmShowDbImage"},
    {"mmWarehouse", "TfrmWarehouse"},       {"mmFieldVsNumber", "TfrmFieldVsNumber"},
    {"mmChangeUserPWD", "TfrmNewUserPWD"},  {"mmCurrency", "TfrmCurrency"},
    {"mmFastAccess", "TfrmFastAccess"},     {"mmOrderNew", "TfrmOrderNew"},
    {"mmSkr", "TfrmScr"},
    {"mmOrderList", "TfrmOrder"},           {"mmProjects", "TfrmProjects"},
    {"mmTalk", "TfrmTalk"},                 {"mmFunnel", "TfrmFunnel"},
    {"mmDateNot", "TfrmDateNot"},           {"mmMySqlMove", "TfrmMySqlNotebook"},
    {"mm1c", "Tfrm1c"},
    {"miDBNew", "TfrmNewDataBase"},         {"miDeleteDB", "TfrmDeleteDataBase"},
    {"miUserAndPwd", "TfrmDeleteUser"},     {"mmEditGuide", "TfrmEditGuide"},
    {"mmUniqGuide", "TfrmUniqGuide"},       {"mmMultiGuideSheduler", "TfrmMultiGuideSheduler"},
    {"mmRelopadArchBase", "TfrmReloadArch"}, {"mmMoveUserInfo", "TfrmMoveUserInfo"},
    {"mmRemoveUserInfo", "TfrmRemoveUserInfo"}, {"mmAbout", "TfrmAboutUs"},
    {"mmFilm", "TfrmFilm"},                 {"mmShbBase", "TfrmMigrationBase"},
    {"mmShbReOpen", "TfrmReloadMigration"}, {"mmArchBase", "TfrmArch"},
    {"mmSqlAgent", "TfrmSqlAgent"},         {"mmMoveMySql", "TfrmMySqlMove"},
    {"mmNewColumn", "TfrmNewColumn"},       {"mmDeleteColumn", "TfrmDeleteColumn"},
    {"mmEditField", "TfrmEditField"},       {"mmDeleteContacts", "TfrmDeleteContacts"},
    {"mmJournCont", "TfrmJournContact"},    {"mmReportContTask", "TfrmReportContTask"},
    {"mmTaskFastCreate", "mmTaskFastCreateClick"},
    {"menuFilter", "TfrmListsFilter"},      {"mmListFiltersField", "TfrmSPFF"},
};

// Returns the first program found in this order of preference, or an empty string if none is
// installed. The same result decides whether mmCalc is enabled and what it starts.
QString calculatorProgram()
{
    for (const char* program : {"gnome-calculator", "kcalc", "mate-calc", "galculator", "xcalc"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

// The availability check and the command both take the path from here, so the two cannot drift
// apart; loadMonitorProgram does the same for the load monitor.
QString helpFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Tarvix CRM Help.chm");
}

QString loadMonitorProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/CPU");
}

} // namespace

// Menu commands.

void TfrmMain::mmPumpPageClick() { OpenWindowLater("TfrmPumpPage"); }
// The window name does not follow from the handler's name, and kWindowItems repeats the pairing
// for the availability check. Change both places together.
void TfrmMain::mmNomenClick() { OpenWindowLater("TfrmShowDbImage"); }
void TfrmMain::mmWarehouseClick() { OpenWindowLater("TfrmWarehouse"); }
void TfrmMain::mmFieldVsNumberClick() { OpenWindowLater("TfrmFieldVsNumber"); }
void TfrmMain::mmChangeUserPWDClick() { OpenWindowLater("TfrmNewUserPWD"); }
void TfrmMain::mmCurrencyClick() { OpenWindowLater("TfrmCurrency"); }
void TfrmMain::mmFastAccessClick() { OpenWindowLater("TfrmFastAccess"); }
void TfrmMain::mmSKRClick() { OpenWindowLater("TfrmScr"); }
void TfrmMain::mmOrderNewClick() { OpenWindowLater("TfrmOrderNew"); }
void TfrmMain::mmOrderListClick() { OpenWindowLater("TfrmOrder"); }
void TfrmMain::mmProjectsClick() { OpenWindowLater("TfrmProjects"); }
void TfrmMain::mmTalkClick() { OpenWindowLater("TfrmTalk"); }
void TfrmMain::mmFunnelClick() { OpenWindowLater("TfrmFunnel"); }
void TfrmMain::mmDateNotClick() { OpenWindowLater("TfrmDateNot"); }
void TfrmMain::mmMySqlMoveClick() { OpenWindowLater("TfrmMySqlNotebook"); }
void TfrmMain::mm1cClick() { OpenWindowLater("Tfrm1c"); }
void TfrmMain::miDBNewClick() { OpenWindowLater("TfrmNewDataBase"); }
void TfrmMain::miDeleteDBClick() { OpenWindowLater("TfrmDeleteDataBase"); }
void TfrmMain::miUserAndPwdClick() { OpenWindowLater("TfrmDeleteUser"); }
void TfrmMain::mmEditGuideClick() { OpenWindowLater("TfrmEditGuide"); }
void TfrmMain::mmUniqGuideClick() { OpenWindowLater("TfrmUniqGuide"); }
void TfrmMain::mmMultiGuideShedulerClick() { OpenWindowLater("TfrmMultiGuideSheduler"); }
// Runs the same handler as the grid's delete command, so both ways of deleting behave alike.
void TfrmMain::mmDeleteSelectedContactsClick() { pmDeleteContactsClick(); }
void TfrmMain::mmRelopadArchBaseClick() { OpenWindowLater("TfrmReloadArch"); }
void TfrmMain::mmMoveUserInfoClick() { OpenWindowLater("TfrmMoveUserInfo"); }
void TfrmMain::mmRemoveUserInfoClick() { OpenWindowLater("TfrmRemoveUserInfo"); }
void TfrmMain::mmAboutClick() { OpenWindowLater("TfrmAboutUs"); }
void TfrmMain::mmFilmClick() { OpenWindowLater("TfrmFilm"); }

void TfrmMain::mmCardContactsClick()
{
    // Only a negative id means that no contact is selected.
    if (TDMFunction::GetCurrentContactId() < 0) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Не выбран контакт для печати."));
        return;
    }
    // The default batch is stored by a user who may write it; the card of
    // any other user runs it unstored.
    db::Query q(mainADOConnection, QStringLiteral("select octet_length(SQL_QUERY) as Res, CrmRightHeld('sqlright') as May "
                                                  "from (select 1) one left join Browser_query on id=1"));
    // Joining from a one-row subquery returns a row even if Browser_query has no record with id 1,
    // so the user's right can be read in that case as well.
    q.open();
    if (q.fieldByName(QStringLiteral("Res")).toInt() == 0 && q.flag(QStringLiteral("May")))
        TDMFunction::ResetBrowserQuery();
    OpenWindowLater("TfrmCartCont");
}

void TfrmMain::mmShbBaseClick()
{
    // Closing comes before the request for the new window, so that the new window is not among
    // those closed.
    CloseAllForm();
    OpenWindowLater("TfrmMigrationBase");
}

void TfrmMain::mmShbReOpenClick()
{
    CloseAllForm();
    OpenWindowLater("TfrmReloadMigration");
}

namespace {
// The backup notice, unless the user asked not to see it again.
bool archWarningDue(const QString& value)
{
    // A missing value is created as "0", so the notice is due the first time; any other stored
    // text silences it. Each caller passes its own value name, so silencing the notice for one
    // window leaves it active for the other.
    Registry reg(QStringLiteral("frmArchWarning"));
    if (!reg.valueExists(value))
        reg.writeString(value, QStringLiteral("0"));
    return reg.readString(value) == QLatin1String("0");
}
} // namespace

void TfrmMain::mmArchBaseClick()
{
    if (archWarningDue(QStringLiteral("frmArch"))) {
        // The mode is set before the notice is requested: 0 for the archive window, 1 in
        // mmSqlAgentClick. The window itself is requested either way.
        ArchWarningMode = 0;
        OpenWindowLater("TfrmArchWarning");
    }
    OpenWindowLater("TfrmArch");
}

void TfrmMain::mmSqlAgentClick()
{
    if (archWarningDue(QStringLiteral("frmSqlAgent"))) {
        ArchWarningMode = 1;
        OpenWindowLater("TfrmArchWarning");
    }
    OpenWindowLater("TfrmSqlAgent");
}

void TfrmMain::mmCPUClick()
{
    // The monitor receives this program's process id as its only argument, and its own id is
    // stored in LoadMonitorPid. Being detached, it is not ended along with this program.
    QProcess::startDetached(loadMonitorProgram(), {QString::number(QCoreApplication::applicationPid())}, QString(),
                            &LoadMonitorPid);
}

void TfrmMain::mmCalcClick()
{
    if (const QString path = calculatorProgram(); !path.isEmpty())
        QProcess::startDetached(path, {});
}

void TfrmMain::mmHelpCRMClick()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile()));
}

void TfrmMain::mmAdditionalMenuClick()
{
    RefreshCardTick();
}

// On the computer named TerminalServer the check is skipped, as the && stops at the name.
// Elsewhere a false result ends the command without opening the window.
void TfrmMain::mmMoveMySqlClick()
{
    // The MySQL client library is part of the program; only the tunnel check remains.
    if (GetComputerNetName() != QLatin1String("TerminalServer") && !TDMFunction::funcRegisterChilkatDll())
        return;
    OpenWindowLater("TfrmMySqlMove");
}

void TfrmMain::mmCardClick()
{
    // The item has already changed its tick; store the new state.
    const int checked = menuItem(QStringLiteral("mmCard"))->isChecked() ? 1 : 0;
    db::Query upd(mainADOConnection, QStringLiteral("update tMenuAddingCard set Checked=:@Checked "
                                                    "where id_menu=154 and id_user=:@id_user"));
    upd.bind(QStringLiteral("id_user"), CurrentUserId);
    upd.setParam(QStringLiteral("Checked"), checked);
    // No updated row means the user has none yet, so one is inserted. The first tick thus stores
    // (154, user, 1), and the next click updates that row to 0, which RefreshCardTick reads as
    // unticked.
    if (upd.execSQL() == 0) {
        db::Query ins(mainADOConnection, QStringLiteral("insert into tMenuAddingCard (id_menu, id_user, Checked) "
                                                        "values (154, :@id_user, :@Checked)"));
        ins.bind(QStringLiteral("id_user"), CurrentUserId);
        ins.setParam(QStringLiteral("Checked"), checked);
        ins.execSQL();
    }
}

void TfrmMain::mmExitYesClick()
{
    // Goes through the window's close event, so a close handler can still refuse.
    close();
}

void TfrmMain::ToolButton3Click()
{
    swallow([this] { CloseAllForm(); });
}


// Commands still to come.

void TfrmMain::DisableDeadCommands()
{
    // What a command of a menu or tool bar looks like when nothing is
    // connected to it: the container's own connections only.
    auto baseline = [](QWidget* container) {
        // Qt's containers connect to the actions added to them, so a bare count above zero proves
        // nothing. A throwaway action shows how many connections this container makes: if that is
        // 1, an action with 1 has no handler and one with 2 does.
        QAction probe;
        container->addAction(&probe);
        const int n = commandConnections(&probe);
        container->removeAction(&probe);
        return n;
    };
    // Only ever disables, so it must run after all handlers are connected; a command connected
    // later would stay grey. Submenus and separators are skipped because they carry no command of
    // their own.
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
        // Each level is measured against its own menu, since the baseline holds for the container
        // the actions sit in.
        disableUnconnected(sub, sub->actions());
        for (QAction* child : sub->actions())
            walk(child);
    };
    for (QAction* top : mainMenu->topItems())
        walk(top);

    // Connected, but its window or program is not there.
    for (const auto& [item, window] : kWindowItems)
        if (QAction* a = mainMenu->find(QString::fromLatin1(item)); a && !WindowAvailable(window))
            a->setEnabled(false);
    // Availability is taken once, at this call; a calculator or help file added later does not
    // enable its item until the commands are set up again.
    const std::pair<const char*, bool> services[] = {
        {"mmNewFilter", TfrmMain::ItemWindowAvailable("TfrmFilters")},
        {"mmCalc", !calculatorProgram().isEmpty()},
        {"mmHelpCRM", QFileInfo::exists(helpFile())},
        {"mmCPU", QFileInfo::exists(loadMonitorProgram())},
    };
    for (const auto& [item, available] : services)
        if (QAction* a = mainMenu->find(QString::fromLatin1(item)); a && !available)
            a->setEnabled(false);

    // The contacts grid's and the folder tree's menus and tool bars.
    disableUnconnected(pmMainGrid, pmMainGrid->actions());
    disableUnconnected(pmLeftTree, pmLeftTree->actions());
    disableUnconnected(leftToolBar, leftToolBar->actions());
    // A fresh button gives the number of clicked connections that a tool button has by itself,
    // playing the part of the probe action above.
    const int idleButton = [] {
        QToolButton probe;
        return ReceiverCount::of(&probe, SIGNAL(clicked(bool)));
    }();
    // Buttons tied to a menu item are passed over, and only those acting through their own clicked
    // signal are tested.
    for (TToolButton* b : gridToolButtons)
        if (!b->MenuItem() && ReceiverCount::of(b, SIGNAL(clicked(bool))) <= idleButton)
            b->setEnabled(false);
    // buildMenus connects this button, so the loop above leaves it enabled and it has to be
    // disabled by name.
    toolButton(QStringLiteral("ToolButton3"))->setEnabled(false);   // closing the other windows comes with them
}
