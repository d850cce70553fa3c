#include "shell/CrmLoginDialog.h"
#include "shell/StartupStatements.h"
#include "shell/ProgramVersion.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/Log.h"
#include "shell/LoginCore.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MainWindow.h"
#include "shell/SshTunnelDialog.h"
#include "shell/ServerDiscoveryWindow.h"
#include "sql/installer/ServerAccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHostAddress>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <future>

bool loginDone = false;
namespace {

QString withoutPrefix(const QString& stored)
{
    return stored.trimmed().mid(3).trimmed();
}

// The machine's default mail client, as the desktop names it.
QString desktopMailClient()
{
    QProcess p;
    p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                         QStringLiteral("x-scheme-handler/mailto")});
    if (!p.waitForFinished(2000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace

CrmLoginDialog::CrmLoginDialog(MainWindow* mainWindow) : m_main(mainWindow)
{
    setWindowFlag(Qt::Tool, true);
    updateTexts();

    buildOptionGroups();

    pbLoad = new QProgressBar(this);
    pbLoad->setObjectName(QStringLiteral("pbLoad"));
    pbLoad->setVisible(false);
    dialogLayout->addWidget(pbLoad);
    addButtons();

    connect(cbSettings, &QCheckBox::clicked, this, &CrmLoginDialog::cbSettingsClick);
    connect(btnOpen, &QPushButton::clicked, this, &CrmLoginDialog::btnOpenClick);
    connect(btnClose, &QPushButton::clicked, this, &CrmLoginDialog::btnCloseClick);
    connect(edName, &QLineEdit::returnPressed, this, &CrmLoginDialog::btnOpenClick);
    connect(edPassword, &QLineEdit::returnPressed, this, &CrmLoginDialog::btnOpenClick);
    auto sqlBoxes = [this] {
        edSQLName->setEnabled(rbnamePassword->isChecked());
        edSQLPassword->setEnabled(rbnamePassword->isChecked());
    };
    connect(rbNT, &QRadioButton::toggled, this, sqlBoxes);
    connect(rbnamePassword, &QRadioButton::toggled, this, sqlBoxes);
    connect(rbNT, &QRadioButton::clicked, this, &CrmLoginDialog::rbNTClick);
    connect(rbnamePassword, &QRadioButton::clicked, this, &CrmLoginDialog::rbnamePasswordClick);
}

void CrmLoginDialog::updateTexts()
{
    strsNoFindServer = QStringLiteral("Невозможно найти сервер или базу.");
    strsSer = QStringLiteral("Сервер:");
    strsBase = QStringLiteral(" *** База: ");
    strsUser = QStringLiteral(" *** Пользователь: ");
    strsNoUser = QStringLiteral("Пользователь не найден.");
    strsStructBase = QStringLiteral("Выбраная база не имеет структуры Tarvix CRM.");
    strsNoPwd = QStringLiteral("Пароль введен неверно.");
    strsRestrictServer = QStringLiteral("База успешно сжата.");
    strsNoRestrictServer = QStringLiteral("Не смог сжать базу.");
}

void CrmLoginDialog::showEvent(QShowEvent* e)
{
    prepareOnShow();
    // The servers that answer the discovery request arrive while the dialog
    // is open.
    ServerDiscoveryWindow* discovery = ServerDiscoveryWindow::instance();
    if (!discovery) {
        // A window of its own that fills this dialog's server box: it goes
        // with the dialog.
        discovery = new ServerDiscoveryWindow(this);
        discovery->setWindowFlag(Qt::Window);
    }
    discovery->setTarget(cbServers);
    discovery->btnServerClick();
    QDialog::showEvent(e);
}

void CrmLoginDialog::prepareOnShow()
{
    fillProfileList();
    Registry reg;
    cbServers->setEditText(reg.readString(QStringLiteral("SQL_Server")).trimmed());
    QString base = withoutPrefix(reg.readString(QStringLiteral("Initial_Catalog")));
    if (base.isEmpty())
        base = withoutPrefix(reg.readString(QStringLiteral("DataBase")));
    if (base.isEmpty()) {
        base = QStringLiteral("systemhome");
        reg.writeString(QStringLiteral("DataBase"), dataBasePrefix + base);
        reg.writeString(QStringLiteral("Initial_Catalog"), dataBasePrefix + base);
    }
    edBase->setText(base);
    loginDone = false;
    if (reg.readString(QStringLiteral("UserName")).isEmpty())
        reg.writeString(QStringLiteral("UserName"), QStringLiteral("user"));
    edName->setText(reg.readString(QStringLiteral("UserName")));
    currentDataBase = reg.readString(QStringLiteral("DataBase")).mid(3);
    edPassword->clear();
    edPassword->setFocus();

    if (!reg.valueExists(QStringLiteral("klfReturnAlign")))
        reg.writeBool(QStringLiteral("klfReturnAlign"), true);
    if (!reg.valueExists(QStringLiteral("klfReturnSize")))
        reg.writeString(QStringLiteral("klfReturnSize"), QString());
    showStoredSignIn(reg);

    // The remembered login password comes from the secret store; one that an
    // older version kept in the settings is taken from there this once.
    Registry form(QStringLiteral("frmPassword"));
    const bool remember = remembered::switchedOn();
    cbSavePassword->setChecked(remember);
    const QString saved = remembered::take(form, QStringLiteral("CurPassword"), 1, remembered::loginPasswordKey(), remember);
    if (remember && !saved.isEmpty()) {
        edPassword->setText(saved);
        btnOpen->setFocus();
    }
}

void CrmLoginDialog::btnOpenClick()
{
    if (loginBusy)
        return;
    loginBusy = true;
    // However the login ends, "Вход" works again afterwards.
    const struct BusyReset {
        bool& flag;
        ~BusyReset() { flag = false; }
    } busyReset{loginBusy};
    try {
        login();
    } catch (const EAbort&) {
        // The login was abandoned after its message; the dialog stays open
        // with no progress left behind.
        resetProgress();
    } catch (const db::DbError& e) {
        resetProgress();
        shared::showMessage(strsNoFindServer + QStringLiteral("\n\n") + shared::dbErrorText(e));
    } catch (const std::exception& e) {
        // An unexpected failure ends this attempt only.
        resetProgress();
        qCWarning(lcShell) << "login:" << e.what();
        shared::showMessage(strsNoFindServer + QStringLiteral("\n\n") + shared::errorText(e));
    }
}

void CrmLoginDialog::resetProgress()
{
    pbLoad->setValue(0);
    pbLoad->setVisible(false);
}

void CrmLoginDialog::login()
{
    Registry reg;
    m_main->openSshTunnel();

    bool okMode = false;
    int mode = reg.readInteger(QStringLiteral("CurrentVersionEx"), &okMode);
    if (!reg.valueExists(QStringLiteral("CurrentVersionEx"))) {
        reg.writeInteger(QStringLiteral("CurrentVersionEx"), 0);
        mode = 0;
    }
    const bool resolving = mode == 1;

    loginServerName = cbServers->currentText();
    if (dataBasePrefix.isEmpty())
        dataBasePrefix = QStringLiteral("CRM");

    reg.writeString(QStringLiteral("SQL_Server"), cbServers->currentText().trimmed());
    rememberServer(cbServers->currentText());
    if (edBase->text().trimmed().isEmpty())
        edBase->setText(QStringLiteral("systemhome"));
    reg.writeString(QStringLiteral("DataBase"), dataBasePrefix + edBase->text().trimmed());
    reg.writeString(QStringLiteral("Initial_Catalog"), dataBasePrefix + edBase->text().trimmed());
    edName->setText(edName->text().trimmed());

    if (!reg.valueExists(QStringLiteral("Visible_RightPanel")))
        reg.writeBool(QStringLiteral("Visible_RightPanel"), false);

    const QString dbName = reg.readString(QStringLiteral("Initial_Catalog")).trimmed().mid(3);
    const QString serverName = reg.readString(QStringLiteral("SQL_Server")).trimmed();

    if (resolving)
        btnResolveClick();
    visibleRightPanel = reg.readBool(QStringLiteral("Visible_RightPanel"));
    reg.writeBool(QStringLiteral("klfReturnAlign"), rbNT->isChecked());

    // Passwords are remembered only while "Запомнить пароль" is ticked, and
    // then in the desktop's secret store; unticked, they are forgotten.
    const bool remember = cbSavePassword->isChecked();
    Registry form(QStringLiteral("frmPassword"));
    form.writeString(QStringLiteral("SavePassword"), remember ? QStringLiteral("1") : QStringLiteral("0"));
    QString sqlName, sqlPassword;
    if (!rbNT->isChecked()) {
        sqlName = edSQLName->text().trimmed();
        sqlPassword = edSQLPassword->text().trimmed();
        keepSignIn(reg, remember);
    } else if (!remember) {
        remembered::keep(remembered::sqlPasswordKey(), QString(), false);
    }
    remembered::keep(remembered::loginPasswordKey(), edPassword->text(), remember);
    if (cbHeight->isChecked())
        resetDefaultRowHeights();

    // The connection.
    db::Connection& conn = m_main->mainADOConnection;
    conn.close();
    QString server = serverName;
    if (resolving) {
        dataBasePrefix.clear();
        if (m_main->resolvedServerAddress.isEmpty())
            m_main->resolvedServerAddress = serverName;
        server = m_main->resolvedServerAddress;
    }
    currentServer = serverName;
    m_main->setWindowTitle(sessionCaption(QStringLiteral("Tarvix CRM"), serverName, dbName, edName->text()));

    db::ConnectParams params;
    try {
        params = login::serverParamsShowingProgress(server);
    } catch (const db::DbError& e) {
        shared::showMessage(QStringLiteral("SQL-сервер не найден.") + QStringLiteral("\n\n") + shared::dbErrorText(e));
        resetProgress();
        abortSilently();
    }
    params.database = dataBasePrefix + dbName;
    params.user = rbNT->isChecked() ? QString() : sqlName;
    params.password = rbNT->isChecked() ? QString() : sqlPassword;
    params.applicationName = QStringLiteral("Tarvix CRM");

    params.connectTimeoutSec = 10;
    // The template's version is read on a short connection of its own while
    // the session's connection opens and its checks run; its answer is shown
    // in its turn. Its failure is not this session's: a login abandoned below
    // drops it unread.
    const int own = login::versionDigits(MainWindow::fileVersion());
    std::future<bool> templateNewer;
    if (own >= 0)
        templateNewer = std::async(std::launch::async, [params, own] { return login::templateVersionNewer(params, own); });

    // One connection for the session, opened with a short time-out; a failure
    // is told in our messages, mapped from the server's answer.
    try {
        conn.open(params);
    } catch (const db::DbError& e) {
        switch (e.nativeError()) {
        case 17: shared::showMessage(QStringLiteral("SQL-сервер не найден.")); break;
        case 4060: {
            // A server without the template has never been prepared for the
            // system: the user is told where that is done.
            const QString noBase = QStringLiteral("Связь с сервером установлена. Не могу войти в указанную базу.");
            shared::showMessage(
                login::templateMissing(params)
                    ? noBase + QStringLiteral("\r\rНа этом сервере ещё нет баз Tarvix CRM: сервер не подготовлен. "
                                              "Откройте Tarvix Update с входом, которому разрешено создавать базы "
                                              "данных и роли, и нажмите «Подготовить сервер».")
                    : noBase);
            break;
        }
        case 18456:
            // Without a secret store nothing fills the password in: the user
            // is asked to type it rather than told it is wrong.
            if (e.message().contains(QLatin1String("role \"")) && e.message().contains(QLatin1String("does not exist"))) {
                shared::showMessage(QStringLiteral("На сервере нет учётной записи \"%1\" для входа. "
                                                           "Попросите администратора сервера добавить её.")
                                                .arg(params.user.isEmpty() ? e.message().section(QLatin1Char('"'), 1, 1)
                                                                           : params.user));
                break;
            }
            shared::showMessage(
                !rbNT->isChecked() && sqlPassword.isEmpty()
                    ? QStringLiteral("Пароль для входа в SQL-сервер не запомнен. Введите пароль и нажмите \"Вход\" ещё раз.")
                    : QStringLiteral("Сервер найден. Неправильные имя или пароль для входа в SQL-сервер."));
            // The settings that hold that password open, the password to type.
            if (!rbNT->isChecked()) {
                cbSettings->setChecked(true);
                cbSettingsClick();
                edSQLPassword->setFocus(Qt::OtherFocusReason);
                edSQLPassword->selectAll();
            }
            break;
        default:
            shared::showMessage(strsNoFindServer + QStringLiteral("\r\r") + shared::dbErrorText(e));
        }
        resetProgress();
        abortSilently();
    }

    if (!login::bringUpToDate(conn, server)) {
        conn.close();
        resetProgress();
        abortSilently();
    }

    int folders = 0;
    // Without the folder table the user check below tells what is wrong.
    // The progress bar's length only: the user check below tells what is wrong.
    logOnly(lcShell(), [&] {
        db::Query q(conn, QStringLiteral("select count(id_tree) as KOL from tree"));
        q.open();
        folders = q.fieldByName(QStringLiteral("KOL")).toInt();
    });
    if (folders > 0) {
        pbLoad->setVisible(true);
        QCoreApplication::processEvents();
        pbLoad->setMinimum(0);
        pbLoad->setValue(0);
        pbLoad->setMaximum(folders + 12);
    }
    auto step = [this] { pbLoad->setValue(pbLoad->value() + 1); };

    // The user.
    try {
        if (checkUserFalse(edName->text())) {
            shared::showMessage(strsNoUser);
            conn.close();
            resetProgress();
            abortSilently();
        }
    } catch (const db::DbError&) {
        shared::showMessage(strsStructBase);
        resetProgress();
        abortSilently();
    }
    step();
    loginName = edName->text().trimmed();
    currentUserName = loginName;

    bool wrong = true;
    try {
        wrong = checkPasswordFalse(edPassword->text());
    } catch (const db::DbError& e) {
        // After failed passwords in a row the server makes the next try wait
        // and says how long.
        const bool slowed = e.sqlState() == QLatin1String("TXL01");
        shared::showMessage(slowed ? e.message() : strsStructBase);
        if (slowed)
            conn.close();
        resetProgress();
        abortSilently();
    }
    if (wrong) {
        shared::showMessage(strsNoPwd);
        conn.close();
        resetProgress();
        abortSilently();
    }
    step();


    // Remote access through the tunnel: asked whenever this login came
    // through an accepting tunnel.
    if (sshTunnelAccepting(m_main)) {
        db::Query q(conn, QStringLiteral("select isnull(BitCloseTunnel, 0) as Res from tUser where id_user = :@id_user"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        if (!q.isEmpty() && q.fieldByName(QStringLiteral("Res")).toInt() != 0) {
            conn.close();
            m_main->closeSshTunnel();
            shared::showMessage(QStringLiteral("У вас нет прав на удаленный доступ к базе"));
            QCoreApplication::exit(0);
            abortSilently();
        }
    }
    step();

    // What the login does after the password, in one round trip: the
    // reminders that come back, the database list, the folder rights
    // topped up and the folder tree's read; the readers below take their
    // results. A round the server refuses leaves each to run on its own.
    db::Round ahead(conn);
    ahead.add(db::Query(conn, startupsql::kDueReminders));
    ahead.add(db::Query(conn, startupsql::kDatabases));
    login::topUpFolderRightsAhead(conn, ahead, currentUserId);
    ahead.add(db::Query(conn, startupsql::kFolders).bind(QStringLiteral("id_user"), currentUserId));
    login::holdSignInAhead(conn, ahead, currentUserId);
    const bool ranAhead = ahead.run();

    // A reconnect signs the user in again without asking.
    try {
        login::holdSignIn(conn, currentUserId);
    } catch (const db::DbError&) {
        shared::showMessage(strsStructBase);
        resetProgress();
        abortSilently();
    }

    // Repeating reminders whose period has passed come back.
    // Repeating reminders come back on a later login: nothing the user asked for.
    if (!ranAhead)
        logOnly(lcShell(), [&] { db::Query(conn, startupsql::kDueReminders).execSQL(); });
    step();

    // A database stamped by a newer upgrade program.
    if (templateNewer.valid()) {
        bool newer = false;
        // A warning of a newer database only: the login goes on.
        logOnly(lcShell(), [&] { newer = templateNewer.get(); });
        if (newer)
            shared::showMessage(
                QStringLiteral("Версия исполняемого файла Tarvix CRM.exe не соответствует версии базы данных.")
                + QStringLiteral("\r\r") + QStringLiteral("Программа может работать некорректно. Обратитесь к Администратору CRM-системы."));
    }
    step();

    runCommand([&] {
        m_main->openDatabaseList();
        const int i = m_main->lcDB->findText(dbName);
        if (i >= 0)
            m_main->lcDB->setCurrentIndex(i);
    });
    step();

    loginDone = true;
    reg.writeString(QStringLiteral("UserName"), loginName);
    defaultMailClient = desktopMailClient();
    loginOk = true;

    // Every folder gets a rights row for every role of the user.
    if (!ranAhead)
        runCommand([&] { m_main->treeRightsTopUp(); });
    step();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const QSignalBlocker block(m_main->leftTreeList);
        m_main->leftTreeList->clear();
        procCreateTree(0, nullptr);
    } catch (const db::DbError& e) {
        shared::showMessage(QStringLiteral("Ошибка при построении дерева:\r") + shared::dbErrorText(e));
        saveLoadErrors(QStringLiteral("Ошибка при построении дерева:\r") + e.message());
    }
    pbLoad->setVisible(false);
    try {
        sumBranchCounts();
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Ошибка при обновлении дерева:\r") + QString::fromUtf8(e.what());
        shared::showMessage(text);
        saveLoadErrors(text);
    }
    QApplication::restoreOverrideCursor();
    close();
}

QStringList CrmLoginDialog::typedServers()
{
    QStringList servers = Registry(QStringLiteral("frmPassword")).readString(QStringLiteral("Servers")).split(QLatin1Char('\n'));
    servers.removeAll(QString());
    return servers;
}

void CrmLoginDialog::rememberServer(const QString& server)
{
    const QString s = server.trimmed();
    if (s.isEmpty() || s.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        return;
    QStringList servers = typedServers();
    servers.removeAll(s);
    servers.prepend(s);
    Registry(QStringLiteral("frmPassword")).writeString(QStringLiteral("Servers"), servers.mid(0, 10).join(QLatin1Char('\n')));
}

QStringList CrmLoginDialog::dnsList()
{
    return serverlist::dnsServersFromFile(serverlist::resolvConfPath());
}

void CrmLoginDialog::btnResolveClick()
{
    m_main->resolvedServerAddress.clear();
    // "host[:port]": the host is looked up, the port stays.
    const serverlist::Endpoint server = serverlist::parseEndpoint(cbServers->currentText(), 0);
    const QString host = server.host.isEmpty() ? cbServers->currentText().trimmed() : server.host;
    if (host.isEmpty() || !QHostAddress(host).isNull() || schema::isPrivateServer(cbServers->currentText())
        || host.startsWith(QLatin1Char('/')))
        return;   // an address, the private server or a socket folder: nothing to look up
    QStringList dns = dnsList();
    if (dns.isEmpty() && !serverlist::fallbackDnsServer().isEmpty())
        dns << serverlist::fallbackDnsServer();
    const serverlist::LookupResult r = serverlist::lookupThrough(host, dns);
    if (r.status == serverlist::LookupStatus::Failed) {
        shared::showMessage(QStringLiteral("Не удалось получить адрес сервера \"%1\" от DNS-серверов (%2).\r%3")
                                        .arg(host, dns.join(QStringLiteral(", ")), r.error));
        resetProgress();
        abortSilently();
    }
    if (r.status == serverlist::LookupStatus::Found)
        m_main->resolvedServerAddress = server.port ? r.address + QLatin1Char(':') + QString::number(server.port) : r.address;
}

bool CrmLoginDialog::checkUserFalse(const QString& name)
{
    const login::UserRow row = login::findUser(m_main->mainADOConnection, name);
    if (!row.found)
        return true;
    currentUserId = row.id;
    return false;
}

bool CrmLoginDialog::checkPasswordFalse(const QString& password)
{
    return login::passwordWrong(m_main->mainADOConnection, password, currentUserId);
}

// The folder tree of the main window, built while the login is showing: the
// progress bar moves on by one after each folder.
void CrmLoginDialog::procCreateTree(int parentId, QTreeWidgetItem* parentNode)
{
    // The bar is drawn anew some 30 times a second, not after each of a
    // thousand folders.
    QElapsedTimer shown;
    shown.start();
    m_main->folderBuilt = [this, &shown] {
        pbLoad->setValue(pbLoad->value() + 1);
        if (shown.elapsed() >= 33) {
            QCoreApplication::processEvents();
            shown.restart();
        }
    };
    try {
        m_main->procCreateTree(parentId, parentNode);
    } catch (...) {
        m_main->folderBuilt = nullptr;
        throw;
    }
    m_main->folderBuilt = nullptr;
}

void CrmLoginDialog::sumBranchCounts()
{
    const QSignalBlocker block(m_main->leftTreeList);
    m_main->sumBranchCounts();
    m_main->leftTreeList->updateImages();
}

QString CrmLoginDialog::loadErrorFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Ошибки загрузки.txt");
}

void CrmLoginDialog::saveLoadErrors(const QString& text)
{
    QFile f(loadErrorFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
}

void CrmLoginDialog::btnCloseClick()
{
    // Leaving the login: a tunnel that will not stop is no reason to stay.
    // Leaving the login: a tunnel that will not stop is no reason to stay.
    logOnly(lcShell(), [this] { m_main->closeSshTunnel(); });
    loginOk = false;
    close();
}

void CrmLoginDialog::keyPressEvent(QKeyEvent* e)
{
    // Enter belongs to the boxes, Escape to "Отмена".
    if (e->key() == Qt::Key_Escape) {
        btnCloseClick();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(e);
}

void CrmLoginDialog::closeEvent(QCloseEvent* e)
{
    // After a login the dialog only hides; otherwise the modal loop ends
    // without a login and the program block ends the program.
    if (loginDone)
        hide();
    QDialog::closeEvent(e);
    done(loginOk ? QDialog::Accepted : QDialog::Rejected);
}
