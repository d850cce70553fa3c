// The main window's database switch: the user moves to another company
// database of the server without a new login. The target's user and
// password are checked on a short connection of its own; only then is the
// shared connection moved there, and the window rebuilt for it.
#include "shell/MainWindow.h"
#include "shell/ProgramVersion.h"

#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"
#include "shell/MainMenu.h"
#include "shell/NamedStrings.h"
#include "shell/Swallow.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/DatabasePasswordDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

QString strsStopPost, strsNoUser, strsErrPWD, strsErr3, strsProgramTitle, strsDatabaseCaption, strsUserCaption, strsServerCaption,
    strrsDatabase;

const NamedString kSwitchStrings[] = {
    {&strsStopPost, "Дождитесь окончания проверки почты.", "Wait until the mail check is over."},
    {&strsNoUser, "В этой базе вы отсутствуете как пользователь.", "You are not a user of this database."},
    {&strsErrPWD, "Пароль введен неверно.", "The password is wrong."},
    {&strsErr3, "Пароль введен неверно.", "The password is wrong."},
    {&strsProgramTitle, "Tarvix CRM 1.86", "Tarvix CRM 1.86"},
    {&strsDatabaseCaption, "База:", "Database:"},
    {&strsUserCaption, "Пользователь:", "User:"},
    {&strsServerCaption, "Сервер:", "Server:"},
    {&strrsDatabase, "База", "Database"},
};

// Windows a switch leaves open: the main window, the card-design dialogs
// made at start-up and the year-order window.
const char* const kKeptWindows[] = {"frmMain", "frmNewEdit", "frmNewLabel", "frmVardo", "frmDoTable", "frmOrderYear"};

QString switchCaption()
{
    return sessionCaption(QStringLiteral("Tarvix CRM"), currentServer, currentDataBase, currentUserName);
}

void selectDatabase(QComboBox* lcDB, const QString& name)
{
    const int i = lcDB->findText(name);
    if (i >= 0)
        lcDB->setCurrentIndex(i);
}

// The connection of the switch's checks: the shared one's server and login,
// the target database.
db::ConnectParams targetParams(const db::Connection& conn, const QString& fullName)
{
    db::ConnectParams p = conn.params();
    p.database = fullName;
    return p;
}

// The stored form of the user's password in the database of `conn` (only
// the connection's own CRM user gets it); null when it is not given.
QString ownStoredPassword(db::Connection& conn)
{
    db::Query q(conn, QStringLiteral("exec spPWD :@UserName, :@Password OUTPUT"));
    q.setParam(QStringLiteral("UserName"), currentUserName);
    q.setParam(QStringLiteral("Password"), QString());
    q.execSQL();
    return q.paramValue(QStringLiteral("Password")).toString();
}

// Logs the connection in as the user by the stored form his own database
// gave: true when the target stores the same form or none at all.
bool loginByStored(db::Connection& conn, int userId, const QString& stored)
{
    login::announceSignIn(conn, userId);
    db::Query q(conn, QStringLiteral("exec spCheckUserStored :@id_user, :@Stored, :@Res OUTPUT"));
    q.setParam(QStringLiteral("id_user"), userId);
    q.setParam(QStringLiteral("Stored"), stored.isNull() ? QVariant() : QVariant(stored));
    q.setParam(QStringLiteral("Res"), 0);
    q.execSQL();
    return q.paramValue(QStringLiteral("Res")).toInt() == 1;
}

} // namespace

void MainWindow::closeAllForm()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w == this || !w->isVisible() || w->objectName() == QLatin1String("frmContacts"))
            continue;
        if (std::any_of(std::begin(kKeptWindows), std::end(kKeptWindows),
                        [w](const char* kept) { return w->objectName() == QLatin1String(kept); }))
            continue;
        runCommand([w] { w->close(); });
    }
    if (m_cardLink && m_cardLink->exists())
        m_cardLink->release();
}

// The password stage of a switch, on a short connection to the target. A
// target behind this program's upgrade steps is brought up to date or
// refused as at the login. The user must exist there; when the target stores no password, or the same
// one as the current database, nothing is asked; otherwise the password
// window asks, and the typed password is checked there.
bool MainWindow::switchPasswordStage(const QString& target, const QString& dialogCaption, const QString& wrongText,
                                   SwitchLogin& login)
{
    db::Connection probe;
    db::ConnectParams p = targetParams(mainADOConnection, dataBasePrefix + target);
    p.applicationName = QStringLiteral("Tarvix CRM (database switch)");
    probe.open(p);
    if (!login::bringUpToDate(probe, loginServerName))
        return false;

    const login::UserRow row = login::findUser(probe, currentUserName);
    if (!row.found) {
        shared::showMessage(strsNoUser);
        return false;
    }
    login.userId = row.id;
    login.ownStored = ownStoredPassword(mainADOConnection);
    if (loginByStored(probe, row.id, login.ownStored)) {
        login.byTyped = false;
        askPasswordOnSwitch = false;
        return true;
    }

    // Without the password nobody enters: the window asks even when a
    // caller has switched the question off.
    DatabasePasswordDialog* dlg = DatabasePasswordDialog::obtain();
    dlg->setWindowTitle(dialogCaption);
    dlg->edPWD->clear();
    switchPassword.clear();
    if (dlg->exec() != QDialog::Accepted)
        return false;
    login.byTyped = true;
    login.typed = switchPassword;
    switchPassword.clear();
    dlg->edPWD->clear();
    if (login::passwordWrong(probe, login.typed, row.id)) {
        shared::showMessage(wrongText);
        return false;
    }
    return true;
}

// Moves the shared connection to the target once the stage has passed: the
// same object reopened (every query of the program stays bound to it), with
// its session state and the CRM identity of the user there. When that
// fails, the previous database is opened again and the error goes on.
void MainWindow::enterDatabase(const QString& target, const SwitchLogin& login)
{
    db::Connection& conn = mainADOConnection;
    const db::ConnectParams previous = conn.params();
    const int previousUser = currentUserId;

    // The grid's own connection for big folders follows the switch: closed
    // now, asked for on the new database once its folder tree is read (or
    // opened when it is first needed).
    dropGridConnection();

    currentUserId = login.userId;
    try {
        conn.open(targetParams(conn, dataBasePrefix + target));
        const bool proved = login.byTyped ? !login::passwordWrong(conn, login.typed, login.userId)
                                          : loginByStored(conn, login.userId, login.ownStored);
        if (!proved)
            throw db::DbError(QStringLiteral("28P01"), strsErrPWD);
        login::holdSignIn(conn, login.userId);
    } catch (...) {
        currentUserId = previousUser;
        runCommand([&] {
            conn.open(previous);
            if (loginByStored(conn, previousUser, login.ownStored))
                login::holdSignIn(conn, previousUser);
        });
        throw;
    }
}

void MainWindow::showSwitchAnimation(bool on)
{
    if (on) {
        for (QAction* top : mainMenu->topItems())
            top->setVisible(false);
        mainToolBar->hide();
        if (auto* commands = findChild<QToolBar*>(QStringLiteral("tbCommands")))
            commands->hide();
        if (!pnlAnimation) {
            pnlAnimation = new QWidget(this);
            pnlAnimation->setObjectName(QStringLiteral("pnlAnimation"));
            auto* lay = new QVBoxLayout(pnlAnimation);
            lay->addStretch(1);
            auto* text = new QLabel(QStringLiteral("Открывается база данных..."), pnlAnimation);
            text->setAlignment(Qt::AlignCenter);
            lay->addWidget(text);
            auto* busy = new QProgressBar(pnlAnimation);
            busy->setRange(0, 0);
            lay->addWidget(busy, 0, Qt::AlignCenter);
            lay->addStretch(1);
        }
        spLL->hide();
        splRightSide->hide();
        if (centralWidget())
            pnlAnimation->setGeometry(centralWidget()->geometry());
        pnlAnimation->raise();
        pnlAnimation->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        if (pnlAnimation) {
            pnlAnimation->deleteLater();
            pnlAnimation = nullptr;
        }
        mainToolBar->show();
        if (auto* commands = findChild<QToolBar*>(QStringLiteral("tbCommands")))
            commands->show();
        spLL->show();
        splRightSide->show();
    }
}

void MainWindow::armReminderTimer()
{
    Registry task(QStringLiteral("ReopenTask"));
    if (task.readString(QStringLiteral("FQ")).isEmpty())
        task.writeString(QStringLiteral("FQ"), QStringLiteral("-1"));
    if (task.readString(QStringLiteral("bitStopped")).isEmpty())
        task.writeString(QStringLiteral("bitStopped"), QStringLiteral("0"));
    const QString stopped = task.readString(QStringLiteral("bitStopped"));
    if (stopped == QLatin1String("0")) {
        bool ok = false;
        const qint64 fq = task.readString(QStringLiteral("FQ")).trimmed().toLongLong(&ok);
        const qint64 ms = ok && fq != -1 ? fq * 1000 : 900000;
        armTimer(tmUserTask, int(std::clamp<qint64>(ms, 0, INT_MAX)), true);
    } else if (stopped == QLatin1String("1")) {
        tmUserTask->stop();
    }
}

// The switch animation, shown for the guard's lifetime.
struct MainWindow::SwitchAnimation {
    explicit SwitchAnimation(MainWindow* w)
        : w(w)
    {
        w->showSwitchAnimation(true);
    }
    ~SwitchAnimation() { w->showSwitchAnimation(false); }
    SwitchAnimation(const SwitchAnimation&) = delete;
    SwitchAnimation& operator=(const SwitchAnimation&) = delete;
    MainWindow* w;
};

// The password stage of a switch or a re-login: any stop leaves the chooser
// on the database in use and gives false.
bool MainWindow::passSwitchPassword(const QString& target, const QString& dialogCaption, const QString& wrongText,
                                  SwitchLogin& login, const char* context)
{
    bool passed = false;
    try {
        passed = switchPasswordStage(target, dialogCaption, wrongText, login);
    } catch (const db::DbError& e) {
        logDbError(lcShell(), e, context);
        shared::showMessage(shared::dbErrorText(e));
    } catch (const EAbort&) {
    }
    if (!passed) {
        selectDatabase(lcDB, currentDataBase);
        return false;
    }
    askPasswordOnSwitch = true;
    return true;
}

// A failed entry leaves the chooser on the database in use.
void MainWindow::enterSwitchedDatabase(const QString& target, const SwitchLogin& login)
{
    try {
        enterDatabase(target, login);
    } catch (...) {
        selectDatabase(lcDB, currentDataBase);
        throw;
    }
}

// The right panel's setting and the relation kind of the database entered.
void MainWindow::loadSwitchedSettings()
{
    {
        Registry root;
        if (!root.valueExists(QStringLiteral("Visible_RightPanel")))
            root.writeBool(QStringLiteral("Visible_RightPanel"), false);
        if (visible_RightPanel)
            root.writeBool(QStringLiteral("Visible_RightPanel"), true);
    }
    db::Query kinds(mainADOConnection, QStringLiteral("select * from Contacts_Lincs_Tree order by id"));
    kinds.open();
    relationKindId = kinds.isEmpty() ? 0 : kinds.fieldByName(QStringLiteral("id")).toInt();
    if (m_relationLink && relationKindId > 0)
        m_relationLink->chooseKind(relationKindId);
}

// Nothing dragged and no module switch kept from the database left.
void MainWindow::resetSwitchedState()
{
    treeNodeDragging = false;
    draggedContactList.clear();
    treeDragOff = true;
    mainCaption = QStringLiteral("Tarvix CRM:") + currentDataBase;
    session::forgetModuleSwitches();
}

// The reminders, the card, the favourites and the title field of the user
// in the database entered.
void MainWindow::resumeSwitchedSession()
{
    armReminderTimer();
    if (m_cardLink)
        m_cardLink->setCurrentContact(0);
    if (visible_RightPanel)
        mmFavourContactsClick();
    db::Connection& conn = mainADOConnection;
    db::Query q(conn, QStringLiteral("select f.*, fn.field_name as FieldRus from Field_AppearName f, Field_Name fn "
                                     "where fn.Field=f.field_name_eng and f.id_user=:@id_user"));
    q.bind(QStringLiteral("id_user"), currentUserId);
    q.run();
    titleField = q.valueOrNull(QStringLiteral("field_name_eng")).toString();
    if (titleField.isEmpty())
        titleField = QStringLiteral("id_contacts");
    db::Query n(conn, QStringLiteral("select Field_Name from FIELD_NAME where lower(Field)=lower(:@Field) limit 1"));
    n.setParam(QStringLiteral("Field"), titleField);
    n.open();
    titleFieldName = n.valueOrNull(QStringLiteral("Field_Name")).toString();
}

void MainWindow::lcDBCloseUp()
{
    applyNamedStrings(kSwitchStrings);
    db::Connection& conn = mainADOConnection;
    setWindowTitle(switchCaption());
    if (QWidget* bar = topLevelWindow("frmPrBar"); bar && bar->isVisible()) {
        shared::showMessage(strsStopPost);
        abortSilently();
    }
    const QString target = lcDB->currentText();
    if (target == currentDataBase)
        return;

    const QString current = currentDataBase;
    closeAllForm();
    currentDataBase = current;
    openDatabaseList();
    selectDatabase(lcDB, target);

    // The password stage: any stop leaves the chooser on the database in use.
    SwitchLogin login;
    if (!passSwitchPassword(target, QStringLiteral("Base ") + target, strsErrPWD, login, "database switch"))
        abortSilently();

    // The grid's layout stays with the database it belongs to.
    saveMainTable();

    const SwitchAnimation animation(this);
    enterSwitchedDatabase(target, login);

    loadSwitchedSettings();
    conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) select id, 1 from tMenu "
                             "where id not in (select id_menu from tMenuRole where id_role=1 and id_menu is not null)"));

    currentDataBase = target;
    {
        db::Query q(conn, QStringLiteral("select id_user from tuser where lower(rtrim(name))=lower(rtrim(:@UserName)) "
                                         "and isnull(\"delete\",0)=0 order by id_user"));
        q.setParam(QStringLiteral("UserName"), currentUserName);
        q.open();
        if (!q.isEmpty())
            currentUserId = q.fieldByName(QStringLiteral("id_user")).toInt();
    }
    resetSwitchedState();
    const session::ModuleSwitches& modules = session::refreshModuleSwitches();
    if (modules.single())
        menuItem(QStringLiteral("pmKT"))->setVisible(modules.workflow);
    if (shared::Module* module = shared::Module::instance())
        module->controlContactId = 0;

    resumeSwitchedSession();

    tbRefreshGridClick();
    refreshTree();
    askForGridConnection();

    reopenMainForm();
    showSwitchAnimation(false);
    hideMenusWithoutRights();

    toolButton(QStringLiteral("tbPostQuery"))
        ->setShown(db::Query(conn, QStringLiteral("select coalesce(max(PostQuery), 0) as Res from tRoleTablePanel "
                                                  "where id_role in (select id_role from tUserRole where id_user=:@id_user)"))
                       .bind(QStringLiteral("id_user"), currentUserId)
                       .run()
                       .valueOrNull(QStringLiteral("Res"))
                       .toInt()
                   == 1);

    createSessionInfo(conn);

    {
        db::Query q(conn, QStringLiteral("exec fsFieldNameBeStart :@id_user"));
        q.bind(QStringLiteral("id_user"), currentUserId);
        q.run();
        menuItem(QStringLiteral("mmAdditionalMenu"))->setVisible(q.valueOrNull(QStringLiteral("AdditionalMenu")).toInt() != 0);
    }

    {
        const bool row = modules.rows > 0;
        const bool workflow = row && modules.workflow;
        const bool projects = row && modules.projects;
        if (!workflow)
            for (const char* name : {"mmListsCondition", "mmTaskCondition", "mmMyCondition"})
                menuItem(QString::fromLatin1(name))->setVisible(false);
        if (!projects) {
            menuItem(QStringLiteral("mmProjects"))->setVisible(false);
            toolButton(QStringLiteral("tbProjects"))->setShown(false);
        }
    }

    {
        db::Query q(conn, QStringLiteral("select TimeReadOnly from tUserTimeReadOnly where id_user=:@id_user"));
        q.bind(QStringLiteral("id_user"), currentUserId);
        q.run();
        timeReadOnly = q.isEmpty() ? -1 : q.valueOrNull(QStringLiteral("TimeReadOnly")).toInt();
    }
    setWindowTitle(switchCaption());

    if (menuItem(QStringLiteral("mmTalk"))->isVisible() || menuItem(QStringLiteral("mmMoveMySql"))->isVisible())
        armTimer(tmChat, tmChat->interval() > 0 ? tmChat->interval() : 5000, true);
    else
        tmChat->stop();
    // Chat notices come from the database entered.
    // Chat notices: the chat's timer still reads the messages.
    if (toolButton(QStringLiteral("tbChat"))->shown())
        logOnly(lcShell(), [this] { startChatListener(); });
    else
        stopChatListener();

    {
        tmPOP3->stop();
        QVariant check, minutes;
        if (db::Query(conn, QStringLiteral("select count(id_user) as KOL from CONSTANTS_POP3 where id_user=:@id_user"))
                .bind(QStringLiteral("id_user"), currentUserId)
                .run()
                .valueOrNull(QStringLiteral("KOL"))
                .toInt()
            > 0) {
            db::Query q(conn, QStringLiteral("select CheckPop3, MinPop3 from POP3_BYTE"));
            q.open();
            check = q.valueOrNull(QStringLiteral("CheckPop3"));
            minutes = q.valueOrNull(QStringLiteral("MinPop3"));
        } else {
            check = 0;
            minutes = 0;
        }
        const qint64 ms = minutes.isNull() ? 3600000 : minutes.toLongLong() * 60000;
        armTimer(tmPOP3, int(std::clamp<qint64>(ms, 0, INT_MAX)), db::flagValue(check));
    }

    // The mail menus follow the user's mail right in the database entered
    // (the mail part owns them: its "Harvest" child of the main window).
    {
        const bool postWrite = db::Query(conn, QStringLiteral("select postWrite from tUser where id_user=:@id_user"))
                                   .bind(QStringLiteral("id_user"), currentUserId)
                                   .run()
                                   .valueOrNull(QStringLiteral("postWrite"))
                                   .toInt()
                               != 0;
        if (QObject* mail = findChild<QObject*>(QStringLiteral("Harvest"), Qt::FindDirectChildrenOnly))
            QMetaObject::invokeMethod(mail, "unlockPostMenu", Q_ARG(bool, postWrite));
    }

    applyUserButtons();
    readBigBranchLimit();
    prepareCardAhead();
}

void MainWindow::reopenMainForm()
{
    mainCaption = QStringLiteral("Tarvix CRM");
    setWindowTitle(mainCaption);
    firstActivation = false;
    treeNodeDragging = false;
    treeDragOff = true;
    restructureTable();

    db::Connection& conn = mainADOConnection;
    const QString placementSql = QStringLiteral(
        "select x, y, width, height, FormOpen, WidthTree, NumberPage, intID_Contacts, TreeListColumnId, HeightTree "
        "from position_forms where id_user=:@id_user and FormName=:@formname");
    db::Query mainRow(conn, placementSql);
    mainRow.bind(QStringLiteral("id_user"), currentUserId);
    mainRow.setParam(QStringLiteral("formname"), QStringLiteral("frmMain"));
    mainRow.run();
    if (!mainRow.isEmpty()) {
        const int heightTree = mainRow.valueOrNull(QStringLiteral("HeightTree")).toInt();
        restoreTreePanelSizes(mainRow.valueOrNull(QStringLiteral("WidthTree")).toInt(), heightTree > 0 ? heightTree : 50);
    }

    db::Query cardRow(conn, placementSql);
    cardRow.bind(QStringLiteral("id_user"), currentUserId);
    cardRow.setParam(QStringLiteral("formname"), QStringLiteral("frmContacts"));
    cardRow.run();
    if (!cardRow.isEmpty() && db::flagValue(cardRow.valueOrNull(QStringLiteral("FormOpen")))) {
        const QString folder = QString::number(cardRow.valueOrNull(QStringLiteral("TreeListColumnId")).toLongLong());
        for (QTreeWidgetItem* node : leftTreeList->nodesInTreeOrder()) {
            if (node->text(0) == folder) {
                leftTreeList->setCurrentItem(node);
                leftTreeList->scrollToItem(node);
                break;
            }
        }
        db::Query pages(conn, QStringLiteral("exec fsSelectPageName "));
        pages.open();
    }
    hideMenusWithoutRights();
}

bool MainWindow::reopenDatabase()
{
    applyNamedStrings(kSwitchStrings);
    try {
        closeAllForm();
        const QString target = lcDB->currentText();
        openDatabaseList();
        selectDatabase(lcDB, target);

        SwitchLogin login;
        if (!passSwitchPassword(target, strrsDatabase + QLatin1Char(' ') + target, strsErr3, login, "re-login"))
            return false;
        // The grid's column layout kept on leaving: the next database opens without it.
        logOnly(lcShell(), [this] { saveMainTable(); });

        const SwitchAnimation animation(this);
        enterSwitchedDatabase(target, login);
        loadSwitchedSettings();
        currentDataBase = target;
        resetSwitchedState();
        resumeSwitchedSession();
        refreshTree();
        askForGridConnection();
        tbRefreshGridClick();
        reopenMainForm();
        showSwitchAnimation(false);
        hideMenusWithoutRights();
        setWindowTitle(switchCaption());
        prepareCardAhead();
        return true;
    } catch (const db::DbError& e) {
        logDbError(lcShell(), e, "re-login");
        shared::showMessage(shared::dbErrorText(e));
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        shared::showMessage(shared::errorText(e));
    }
    return false;
}
