// The main window's start-up sequence, run when the window is first shown
// after a login: the user's options, the timers, the workspace (database
// list, grid, last folder, contact and card), the title field and sending
// settings, the session row and table, and the modules.
#include "shell/MainWindow.h"
#include "shell/ChatPresence.h"
#include "shell/ColleagueChanges.h"

#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"
#include "shell/MainMenu.h"
#include "shell/Swallow.h"
#include "shell/CardServices.h"
#include "shell/ExchangeRates.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/Scramblers.h"
#include "shell/ChangePasswordDialog.h"
#include "shell/CrmLoginDialog.h"
#include "shell/StartupStatements.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <climits>

namespace {
// Milliseconds kept within a timer's range.
int clampMs(qint64 ms)
{
    return int(std::clamp<qint64>(ms, 0, INT_MAX));
}

int secondsToMs(qint64 seconds)
{
    return clampMs(seconds * 1000);
}

// The first name server of the machine, as the adapter list shows it
// (right-aligned in 16 characters); empty when none is configured.
QString firstDnsServer()
{
    QFile f(QStringLiteral("/etc/resolv.conf"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 2 && parts[0] == QLatin1String("nameserver"))
            return QStringLiteral("%1").arg(parts[1], 16);
    }
    return QString();
}

// Runs a step of the start-up without which the window cannot work (its
// menus stay hidden, its grid empty): when it fails the user is told which
// step and why, and false is returned. A lost connection still ends the
// program; a step that showed its own message and left is not told again.
template <typename F>
bool startupStep(const QString& name, F&& step)
{
    return tryStep(lcShell(), std::forward<F>(step), [&](const std::exception& e) {
        shared::showMessage(QStringLiteral("Главное окно запущено не полностью: не выполнен шаг запуска «%1».\r\r%2")
                                .arg(name, shared::errorText(e)));
    });
}

} // namespace

void MainWindow::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The start-up runs once per login: a later showing (the window hidden
    // and shown again) reopens nothing.
    if (e->spontaneous() || !mainADOConnection.isOpen() || currentUserId <= 0 || userSessionStarted)
        return;
    // A failing step ends the start-up where it stands; the window stays as
    // far as it was set up.
    runCommand([this] { prepareOnShow(); });
}

// A step that fails is told and ends the start-up where it stands; the
// workspace tells its own failure and the start-up goes on.
void MainWindow::prepareOnShow()
{
    // The start-up's statements go to the server in one round trip while
    // the window is set up; each reader below takes its result, and what no
    // reader took ends with the round. A round the server refuses leaves
    // every reader to ask itself.
    db::Round ahead(mainADOConnection);
    readStartupAhead(ahead);
    ahead.send();
    if (!startupStep(QStringLiteral("параметры пользователя"), [this] { startupOptions(); })
        || !startupStep(QStringLiteral("таймеры"), [this] { startupTimers(); }))
        return;
    startupWorkspace();
    if (!startupStep(QStringLiteral("заголовок карточки и настройки отправки"), [this] { startupTitleAndSending(); })
        || !startupStep(QStringLiteral("сеанс пользователя"), [this] { startupSession(); })
        || !startupStep(QStringLiteral("модули и права"), [this] { startupModules(); }))
        return;
    disableDeadCommands();
    prepareCardAhead();
}

void MainWindow::readStartupAhead(db::Round& round)
{
    db::Connection& conn = mainADOConnection;
    const auto forUser = [&](const QString& sql) {
        db::Query q(conn, sql);
        q.bind(QStringLiteral("id_user"), currentUserId);
        return q;
    };
    const auto placement = [&](const char* form) {
        db::Query q = forUser(startupsql::kPlacement);
        q.setParam(QStringLiteral("formname"), QString::fromLatin1(form));
        return q;
    };
    // The user's options.
    round.add(forUser(startupsql::kBottomPanel));
    round.add(forUser(startupsql::kUserConstants));
    round.add(db::Query(conn, startupsql::kModuleSwitchesRow));
    round.addShared(db::Query(conn, startupsql::kModuleSwitches));
    round.add(db::Query(conn, startupsql::kFolderlessContacts));
    round.add(forUser(startupsql::kPostQuery));
    round.add(forUser(startupsql::kTakeTaskSettings));
    round.add(forUser(startupsql::kUserRole));
    round.add(forUser(startupsql::kChangeUser));
    // The workspace: databases, grid columns, places, rights.
    round.add(db::Query(conn, startupsql::kDatabases));
    round.add(forUser(startupsql::kTaskField));
    round.add(forUser(startupsql::kBigBranchLimit));
    round.add(forUser(startupsql::kGridFields));
    round.add(forUser(startupsql::kNumberColumn));
    round.add(db::Query(conn, startupsql::kGuideFields));
    round.add(forUser(startupsql::kCardFieldOrder));
    round.addShared(db::Query(conn, startupsql::kBrowserImages));
    round.add(forUser(startupsql::kTimeReadOnly));
    round.add(placement("frmMain"));
    round.add(db::Query(conn, startupsql::kRolePanelRows));
    round.add(forUser(startupsql::kContactTools));
    round.add(placement("frmContacts"));
    round.add(forUser(startupsql::kMainPlacement));
    round.add(forUser(startupsql::kPop3Accounts));
    round.addShared(db::Query(conn, startupsql::kRelationKinds));
    round.addShared(db::Query(conn, startupsql::kRelationKinds));
    round.add(forUser(startupsql::kMainMenu));
    round.add(db::Query(conn, startupsql::kRoleTreeRows));
    round.add(forUser(startupsql::kEditTree));
    round.add(forUser(startupsql::kDeleteContacts));
    // The title field, then the modules.
    round.add(forUser(startupsql::kTitleField));
    round.add(forUser(startupsql::kAdministrator));
    round.addShared(db::Query(conn, startupsql::kModuleSwitches));
    round.addShared(db::Query(conn, startupsql::kBrowserImages));
    round.add(forUser(startupsql::kUnreadChat));
    round.add(db::Query(conn, startupsql::kProjectsCaption));
    round.add(forUser(startupsql::kHiddenButtons));
    round.addCursor(forUser(startupsql::kSending), startupsql::kSendingCursor);
    round.addShared(forUser(startupsql::kTitleColumn));
    // The session's table (its row is written once the steps before it
    // have run).
    round.add(db::Query(conn, startupsql::kDropSessionInfo));
    round.add(db::Query(conn, startupsql::kCreateSessionInfo));
    round.add(db::Query(conn, startupsql::fillSessionInfo(currentUserId)));
}

// The server prepares the card's first opening while the window is painted
// and looked at.
void MainWindow::prepareCardAhead()
{
    // Preparing the card ahead: the card prepares itself when first opened.
    if (m_cardLink)
        logOnly(lcShell(), [this] { m_cardLink->prepareAhead(); });
}

// Options of the user and settings an administrator left for the user.
void MainWindow::startupOptions()
{
    db::Connection& conn = mainADOConnection;
    Registry root;

    gridInputActive = false;

    mainGridWheelOff = Registry(QStringLiteral("TypeScrollMainTable")).readString(QStringLiteral("No")) != QLatin1String("0");
    menuItem(QStringLiteral("mmScrollMainTable"))->setChecked(mainGridWheelOff);

    const QString treeLayout = Registry(QStringLiteral("main_leftTreeList")).readString(QStringLiteral("Layout"));
    if (!treeLayout.isEmpty())
        leftTreeList->header()->restoreState(QByteArray::fromBase64(treeLayout.toLatin1()));

    {
        db::Query q(conn, startupsql::kBottomPanel);
        q.bind(QStringLiteral("id_user"), currentUserId);
        const bool visible = q.run().valueOrNull(QStringLiteral("Res")).toInt() != 0;
        if (shared::Module* module = shared::Module::instance())
            module->bottomPanelVisible = visible;
    }

    reminderLeadMinutes = db::Query(conn, startupsql::kUserConstants)
                           .bind(QStringLiteral("id_user"), currentUserId)
                           .run()
                           .valueOrNull(QStringLiteral("BeforeJob")).toInt();

    // A company without module switches gets its row, every module off.
    session::forgetModuleSwitches();
    db::Query(conn, startupsql::kModuleSwitchesRow).execSQL();
    session::refreshModuleSwitches();

    // Contacts in no folder go into the first folder that has no children;
    // one statement, whatever the number of contacts. Housekeeping the user
    // did not ask for: where his rights refuse it his start goes on, and the
    // contacts wait for a login whose rights allow it.
    if (db::Query(conn, startupsql::kFolderlessContacts).run().valueOrNull(QStringLiteral("Linked")).toInt() < 0)
        qCWarning(lcShell()) << "contacts in no folder: this user may not write into the first folder, left as they are";

    toolButton(QStringLiteral("tbPostQuery"))
        ->setShown(db::Query(conn, startupsql::kPostQuery)
                       .bind(QStringLiteral("id_user"), currentUserId)
                       .run()
                       .valueOrNull(QStringLiteral("Res")).toInt()
                   == 1);

    {
        // Reminder settings an administrator left for the user (copying a
        // user's setup): his own rows, taken (read and removed) once.
        db::Query q(conn, startupsql::kTakeTaskSettings);
        q.bind(QStringLiteral("id_user"), currentUserId).open();
        if (!q.isEmpty()) {
            Registry task(QStringLiteral("ReopenTask"));
            for (const char* name : {"FQ", "bitStopped", "bitText", "bitBlick"})
                task.writeString(QString::fromLatin1(name), q.fieldByName(QString::fromLatin1(name)).toString());
        }
    }

    runCommand([this] {
        if (shared::Module* module = shared::Module::instance())
            module->controlContactId = 0;
        advReportColumnTotals.clear();
    });

    userSessionStarted = true;

    if (root.readString(QStringLiteral("ProductVersion")) != QLatin1String("2")) {
        root.writeString(QStringLiteral("ProductVersion"), QStringLiteral("2"));
        for (const char* key : {"frmUser", "frmNewPassword", "frmUserTask"})
            root.deleteKey(QString::fromLatin1(key));
    }

    if (db::Query(conn, startupsql::kUserRole)
            .bind(QStringLiteral("id_user"), currentUserId)
            .run()
            .valueOrNull(QStringLiteral("Res")).toInt()
        == 0) {
        const QString name = db::Query(conn, QStringLiteral("select name from tUser where id_user=:@id_user"))
                                 .bind(QStringLiteral("id_user"), currentUserId)
                                 .run()
                                 .valueOrNull(QStringLiteral("name"))
                                 .toString();
        shared::showMessage(QStringLiteral("Для пользователя \"") + name
                                    + QStringLiteral("\" не определены права доступа. Обратитесь к администратору системы."));
    }

    if (db::flagValue(db::Query(conn, startupsql::kChangeUser)
                    .bind(QStringLiteral("id_user"), currentUserId)
                    .run()
                    .valueOrNull(QStringLiteral("changeUser"))))
        showNewUserPasswordWindow();

    if (!reportMemo) {
        reportMemo = new QPlainTextEdit(this);
        reportMemo->setObjectName(QStringLiteral("ReportMemo"));
        reportMemo->hide();
    }
    contactEditToolsAllowed = true;
}

// An administrator asked the user to change his password: "Смена пароля"
// comes modally; cancelled, it comes again at the next start.
void MainWindow::showNewUserPasswordWindow()
{
    ChangePasswordDialog::run();
}

// The reminder, grid-refresh and mailing timers.
void MainWindow::startupTimers()
{
    armReminderTimer();

    Registry grid(QStringLiteral("ReopenMainTable"));
    if (grid.readString(QStringLiteral("FQ")).isEmpty())
        grid.writeString(QStringLiteral("FQ"), QStringLiteral("-1"));
    const QString fq = grid.readString(QStringLiteral("FQ"));
    if (fq == QLatin1String("-1")) {
        tMainGriedInterval->stop();
    } else {
        bool ok = false;
        const qint64 seconds = fq.trimmed().toLongLong(&ok);
        armTimer(tMainGriedInterval, ok ? secondsToMs(seconds) : 0, ok);
    }
    startupGridHold = true;

    noBigBranchWarning = false;
    Registry trouble(QStringLiteral("AllTroubleNone"));
    const QString dfg = trouble.readString(QStringLiteral("DFG"));
    if (dfg.isEmpty() || dfg == QLatin1String("Show"))
        trouble.writeString(QStringLiteral("DFG"), QStringLiteral("Show"));
    noBigBranchWarning = trouble.readString(QStringLiteral("DFG")) == QLatin1String("No Show");

    pnlBase->hide();
}

// The company-database list, the grid, the last folder, contact and card,
// and the menu rights: one block, whose first failure skips the rest of it
// (the menus then stay hidden, so the user is told).
void MainWindow::startupWorkspace()
{
    db::Connection& conn = mainADOConnection;
    startupStep(QStringLiteral("рабочая область и права на меню"), [&] {
        openDatabaseList();
        const QString dbName = conn.databaseName();
        const int i = lcDB->findText(dbName.startsWith(QLatin1String("CRM")) ? dbName.mid(3) : dbName);
        if (i >= 0)
            lcDB->setCurrentIndex(i);

        // A reminder field that no longer exists in Contacts falls back to the number.
        db::Query(conn, startupsql::kTaskField).bind(QStringLiteral("id_user"), currentUserId).execSQL();

        readBigBranchLimit();
        // The server starts the grid's session for big folders, and the one
        // that hears colleagues' saves, while the window is made; the window
        // listens when its grid first shows rows. (Not from a timer: one
        // firing in a wait window's loop would ask the program's connection
        // while that runs the awaited statement, and hold the window.)
        askForGridConnection();
        ColleagueChanges::prepare(conn);
        runCommand([this] { restructureTable(); });
        saveBrowserImages();

        {
            db::Query q(conn, startupsql::kTimeReadOnly);
            q.bind(QStringLiteral("id_user"), currentUserId);
            q.run();
            timeReadOnly = q.isEmpty() ? -1 : q.valueOrNull(QStringLiteral("TimeReadOnly")).toInt();
        }

        const QString& placementSql = startupsql::kPlacement;
        db::Query mainRow(conn, placementSql);
        mainRow.bind(QStringLiteral("id_user"), currentUserId);
        mainRow.setParam(QStringLiteral("formname"), QStringLiteral("frmMain"));
        mainRow.run();

        db::Query(conn, startupsql::kRolePanelRows).execSQL();

        {
            db::Query q(conn, startupsql::kContactTools);
            q.bind(QStringLiteral("id_user"), currentUserId);
            q.run();
            contactEditToolsAllowed = q.valueOrNull(QStringLiteral("Visible")).toInt() == 1 || q.valueOrNull(QStringLiteral("Role")).toInt() > 0;
        }

        if (!mainRow.isEmpty()) {
            const int heightTree = mainRow.valueOrNull(QStringLiteral("HeightTree")).toInt();
            restoreTreePanelSizes(mainRow.valueOrNull(QStringLiteral("WidthTree")).toInt(), heightTree < 1 ? 50 : heightTree);
        }

        db::Query cardRow(conn, placementSql);

        cardRow.bind(QStringLiteral("id_user"), currentUserId);
        cardRow.setParam(QStringLiteral("formname"), QStringLiteral("frmContacts"));
        cardRow.run();
        startFolderId = cardRow.valueOrNull(QStringLiteral("TreeListColumnId")).toInt();
        startContactId = 0;
        if (startFolderId == 0) {
            db::Query q(conn, startupsql::kMainPlacement);
            q.bind(QStringLiteral("id_user"), currentUserId);
            q.run();
            startContactId = q.valueOrNull(QStringLiteral("intID_Contacts")).toLongLong();
            startFolderId = q.valueOrNull(QStringLiteral("TreeListColumnId")).toInt();
        }

        QTreeWidgetItem* startNode = nullptr;
        runCommand([&] {
            for (QTreeWidgetItemIterator it(leftTreeList); *it; ++it) {
                if ((*it)->text(0).toInt() == startFolderId) {
                    startNode = *it;
                    leftTreeList->setCurrentItem(startNode);
                    leftTreeList->scrollToItem(startNode);
                    showFolderContacts();
                    break;
                }
            }
        });

        {
            QVariant check, minutes;
            if (db::Query(conn, startupsql::kPop3Accounts)
                    .bind(QStringLiteral("id_user"), currentUserId)
                    .run()
                    .valueOrNull(QStringLiteral("KOL")).toInt()
                > 0) {
                db::Query q(conn, QStringLiteral("select CheckPop3, MinPop3 from POP3_BYTE"));
                q.bind(QStringLiteral("id_user"), currentUserId);
                q.run();
                check = q.valueOrNull(QStringLiteral("CheckPop3"));
                minutes = q.valueOrNull(QStringLiteral("MinPop3"));
            } else {
                check = 0;
                minutes = 0;
            }
            armTimer(tmPOP3, minutes.isNull() ? 3600000 : clampMs(minutes.toLongLong() * 60000),
                     db::flagValue(check));
        }

        if (startContactId > 0)
            locateStartContact();

        if (!cardRow.isEmpty() && db::flagValue(cardRow.valueOrNull(QStringLiteral("FormOpen")))) {
            reopenCardAtStart = startNode && startNode->text(0).toInt() == cardRow.valueOrNull(QStringLiteral("TreeListColumnId")).toInt();
            db::Query pages(conn, QStringLiteral("exec fsSelectPageName "));
            pages.open();
            if (reopenCardAtStart) {
                firstContactsFormShow();
                if (visibleRightPanel)
                    mmFavourContactsClick();
            }
        }

        // The connection's date order is set when it is opened (day, month, year).

        {
            db::Query kinds(conn, startupsql::kRelationKinds);
            kinds.open();
            Registry root;
            if (root.readString(QStringLiteral("NumberTree")).isEmpty())
                root.writeString(QStringLiteral("NumberTree"), QStringLiteral("0"));
            numberTree = root.readString(QStringLiteral("NumberTree")).toInt();
            restoreAdditionalInfoPanel();
            relationKindId = 0;
            for (kinds.first(); !kinds.eof(); kinds.next())
                if (kinds.fieldByName(QStringLiteral("id")).toInt() == numberTree)
                    relationKindId = numberTree;
            if (relationKindId == 0 && !kinds.isEmpty())
                relationKindId = kinds.value(0, QStringLiteral("id")).toInt();
            if (m_relationLink)
                m_relationLink->chooseKind(relationKindId);
        }

        static const char* const captions[][2] = {
            {"miBK", "База контактов"}, {"mmLCondition", "Прохождение контакта"}, {"miFilters", "Фильтры"},
            {"miNotepage", "Расписание"}, {"miReports", "Отчеты"},        {"miAdm", "Администрирование"},
            {"mmHelp", "Помощь"},         {"mmExit", "Выход"},
        };
        for (const auto& c : captions)
            menuItem(QString::fromLatin1(c[0]))->setText(QString::fromUtf8(c[1]));

        hideMenusWithoutRights();
    });
}

// The title field, the contact tools and the sending settings.
void MainWindow::startupTitleAndSending()
{
    db::Connection& conn = mainADOConnection;
    db::Query title(conn, startupsql::kTitleField);
    title.bind(QStringLiteral("id_user"), currentUserId);
    title.run();
    if (!contactEditToolsAllowed) {
        for (const char* name : {"tbCutMainGrid", "tbDlt", "tbCopy", "tbCut", "tbRedo"})
            toolButton(QString::fromLatin1(name))->setShown(false);
        for (const char* name : {"pmRZ", "pmDeleteContacts", "pmCopy", "pmCut", "mmDouble"})
            menuItem(QString::fromLatin1(name))->setVisible(false);
    }
    titleField = title.valueOrNull(QStringLiteral("field_name_eng")).toString();
    titleFieldName = title.valueOrNull(QStringLiteral("field_name")).toString();

    db::Query s(conn, startupsql::kSending);

    s.bind(QStringLiteral("id_user"), currentUserId);
    s.run();
    smtpTimePost = s.valueOrNull(QStringLiteral("TimePost")).toInt();
    smtpCheckInterval = clampMs(s.valueOrNull(QStringLiteral("CheckTime")).toLongLong() * 60000);
    armTimer(tmBigZadanie, smtpCheckInterval, true);
    smtpPostMail = s.valueOrNull(QStringLiteral("PostMail")).toString();
    smtpIpDns = s.valueOrNull(QStringLiteral("IP_DNS")).toString().trimmed();
    smtpServer = s.valueOrNull(QStringLiteral("IP_POSTSERVER")).toString().trimmed();
    smtpNameMail = s.valueOrNull(QStringLiteral("NameMail")).toString().trimmed();
    smtpPort = s.valueOrNull(QStringLiteral("Port")).toString().trimmed();
    smtpUserName = s.valueOrNull(QStringLiteral("UserName")).toString().trimmed();
    smtpSec = s.valueOrNull(QStringLiteral("Sec")).toInt();
    if (smtpPort.isEmpty())
        smtpPort = QStringLiteral("25");
    smtpPassword = shared::decodeMailPassword(s.valueOrNull(QStringLiteral("Password")).toString());
    smtpAuthent = db::flagValue(s.valueOrNull(QStringLiteral("bitAutent")));

    if (smtpIpDns.isEmpty()) {
        smtpIpDns = firstDnsServer();
        if (!smtpIpDns.isEmpty()) {
            db::Query q(conn, QStringLiteral("update constants_sending set IP_DNS=:@IP_DNS where id_user=:@id_user"));
            q.bind(QStringLiteral("id_user"), currentUserId);
            q.setParam(QStringLiteral("IP_DNS"), smtpIpDns);
            q.execSQL();
        }
    }
}

// The session: its row in tUserStat and the session table on the connection.
void MainWindow::startupSession()
{
    db::Connection& conn = mainADOConnection;
    {
        db::Query q(conn, startupsql::kSessionRow);
        q.bind(QStringLiteral("id_user"), currentUserId);
        q.run();
        sessionStatId = q.valueOrNull(QStringLiteral("RES")).toLongLong();
    }
    sessionDataBase = QStringLiteral("CRM") + lcDB->currentText();
    startupGridHold = false;

    runCommand([] { delete CrmLoginDialog::instance(); });

    runCommand([this] { setGridLoadingMode(); });

    static const char* const shortcuts[][2] = {
        {"mmFindContact", "Ctrl+F"}, {"mmFindContactAgain", "F3"},  {"miAutoReplay", "Ctrl+R"},
        {"mmAct", "Ctrl+T"},         {"miNewCont", "Ctrl+Q"},       {"mmCheckPostAllDate", "Ctrl+P"},
        {"mmCreateAdvReport", "Ctrl+Y"}, {"mmCustTask", "Ctrl+K"}, {"mnNewReport", "Ctrl+B"},
    };
    for (const auto& sc : shortcuts) {
        QAction* a = menuItem(QString::fromLatin1(sc[0]));
        a->setShortcut(a->isVisible() ? QKeySequence(QString::fromLatin1(sc[1])) : QKeySequence());
        // The key works also where the item's menu is hidden (the simple
        // reports' menu is shown only by the rights).
        if (!actions().contains(a))
            addAction(a);
    }

    // The session table is made again whenever the connection is opened anew.
    // This connection is the login's, its CRM user signed in: the table
    // only, its statements taken from the start-up's round.
    conn.addSessionInit(QStringLiteral("tarvix_sessioninfo"), &MainWindow::createSessionInfo);
    // Swallowed as the start-up always has: without the table the server's
    // code takes the session's user as -1.
    logOnly(lcShell(), [&] {
        db::Query(conn, startupsql::kDropSessionInfo).execSQL();
        db::Query(conn, startupsql::kCreateSessionInfo).execSQL();
        db::Query(conn, startupsql::fillSessionInfo(currentUserId)).execSQL();
    });

    Registry root;
    const QString sortColumn = root.readString(QStringLiteral("Sort_Column"));
    if (!sortColumn.isEmpty()) {
        const QString type = root.readString(QStringLiteral("Sort_Column_Type"));
        if (type == QLatin1String("csDown") || type == QLatin1String("csUp"))
            restoreGridSort(sortColumn, type == QLatin1String("csDown"));
    }
    if (root.readString(QStringLiteral("LeftPanel")) == QLatin1String("0"))
        mmPanelVClick();
}

void MainWindow::saveBrowserImages()
{
    // A picture folder that cannot be written leaves the HTML card without
    // its pictures; the start-up goes on.
    // Pictures of the HTML card written ahead: that card shows without them.
    logOnly(lcShell(), [] { shared::saveBrowserImages(); });
}

// Version check, films, chat and the module switches.
void MainWindow::startupModules()
{
    db::Connection& conn = mainADOConnection;

    // The template's version-check table comes with the installer; the
    // start-up creates nothing there.

    if (db::Query(conn, startupsql::kAdministrator).bind(QStringLiteral("id_user"), currentUserId).run().valueOrNull(QStringLiteral("ADM")).toInt() > 0)
        checkVersion();

    runCommand([this] { showCurrentGridRow(); });

    Registry film(QStringLiteral("frmFilm"));
    if (film.readString(QStringLiteral("NoShow")).isEmpty())
        film.writeString(QStringLiteral("NoShow"), QStringLiteral("0"));
    filmNoShow = film.readString(QStringLiteral("NoShow")) == QLatin1String("1");

    // The administrators' role holds every menu item from the upgrade on.

    ToolBarButton* tbChat = toolButton(QStringLiteral("tbChat"));
    if (tbChat->shown()) {
        bool ok = false;
        int seconds = Registry().readString(QStringLiteral("Talk_Sec")).trimmed().toInt(&ok);
        if (!ok)
            seconds = 60;
        armTimer(tmChat, secondsToMs(qMax(5, seconds)), true);
        // Chat notices: the chat's timer still reads the messages.
        logOnly(lcShell(), [this] { startChatListener(); });
    } else {
        tmChat->stop();
    }
    if (menuItem(QStringLiteral("mmMoveMySql"))->isVisible())
        armTimer(tmChat, tmChat->interval(), true);

    hideAdditionalInfoPanel();

    applyModuleSwitches();

    if (menuItem(QStringLiteral("mmAdditionalMenu"))->isVisible())
        refreshCardTick();

    tbChat->setText(QStringLiteral("Беседа"));

    // The quick search's last texts: the box starts empty.
    logOnly(lcShell(), [this] {
        Registry root;
        if (!root.keyExists(QStringLiteral("FastFinding")))
            root.createKey(QStringLiteral("FastFinding"));
        Registry fast(QStringLiteral("FastFinding"));
        if (fast.valueExists(QStringLiteral("Finding"))) {
            cbFind->clear();
            const QString text = fast.readString(QStringLiteral("Finding")).trimmed();
            if (!text.isEmpty())
                cbFind->addItems(text.split(QRegularExpression(QStringLiteral("\r?\n"))));
        }
        cbFind->setFrame(cbFind->count() > 0);
    });

    saveBrowserImages();

    // The chat button's mark of unread messages: the chat's timer sets it again.
    if (menuItem(QStringLiteral("mmTalk"))->isVisible())
        logOnly(lcShell(), [&] {
            const bool unread = db::Query(conn, startupsql::kUnreadChat)
                                    .bind(QStringLiteral("id_user"), currentUserId)
                                    .run()
                                    .valueOrNull(QStringLiteral("KOL")).toInt()
                                >= 1;
            chatpresence::markChatButton(tbChat, unread);
        });

    // Russian is the active language.
    if (menuItem(QStringLiteral("mmCurrency"))->isVisible()) {
        // SCH.CurrencyValue comes with the upgrade step list; the start-up
        // changes no structure.
        // Only when switched on and given the service's address.
        if (shared::ratesDownloadRefusal().isEmpty())
            insertCurrencyRub(QDate::currentDate());
    }

    if (leftTreeList->isSortingEnabled())
        leftTreeList->sortItems(leftTreeList->header()->sortIndicatorSection(),
                                leftTreeList->header()->sortIndicatorOrder());

    runCommand([this] { focusTitleColumn(); });
    fillCellPanel();

    {
        db::Query q(conn, startupsql::kProjectsCaption);
        q.open();
        QAction* projects = menuItem(QStringLiteral("mmProjects"));
        if (!q.isEmpty()) {
            const QString caption = q.fieldByName(QStringLiteral("ValueConst")).toString();
            projects->setText(caption);
            projects->setToolTip(caption);
            toolButton(QStringLiteral("tbProjects"))->setText(caption);
        }
        toolButton(QStringLiteral("tbProjects"))->setShown(projects->isVisible());
    }

    applyUserButtons();

    if (!menuItem(QStringLiteral("mmMyCondition"))->isVisible())
        menuItem(QStringLiteral("mmCustTask"))->setShortcut(QKeySequence());
}
