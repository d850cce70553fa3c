/*
 * Signs the user in twice over: first to PostgreSQL on the chosen company database, then as a CRM
 * user whose name and password are checked over that same connection. The connection belongs to
 * the DatabaseUpdateWindow passed in and stays open after a successful login. prepareOnShow()
 * fills the fields from the registry, and btnOpenClick() runs login(), closing the dialog only
 * when it succeeds. On a server without the template, login() connects to a maintenance database,
 * marks the window and skips the CRM checks.
 */
#include "update/ui/UpdateLoginDialog.h"
#include "shell/ProgramVersion.h"

#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"
#include "shell/Messages.h"
#include "sql/installer/SchemaInstaller.h"
#include "sql/installer/ServerAccess.h"
#include "update/ui/DatabaseUpdateWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace upd {

using schema::SchemaInstaller;
using schema::serverParams;

namespace {

// Put before the base name for the registry and the connection; baseOf() and the mid(3) calls take
// the same three characters off again.
const QString prefix = QStringLiteral("CRM");

// A stored database name without its first three characters, whatever they are.
QString baseOf(const QString& stored)
{
    // "CRMAlpha" gives "Alpha". Text of three characters or fewer gives an empty string, which
    // settingOpen() treats as no stored base.
    return stored.trimmed().mid(3);
}

// A value initialised once: the subkey of the same name marks it. A value the
// client has already written counts as initialised too.
void initialiseOnce(Registry& reg, const QString& name, bool value)
{
    // Once the subkey exists the default is never written again, even if the value itself has
    // since been removed.
    if (reg.keyExists(name))
        return;
    reg.createKey(name);
    if (!reg.valueExists(name))
        reg.writeBool(name, value);
}

} // namespace

UpdateLoginDialog::UpdateLoginDialog(DatabaseUpdateWindow* mainWindow) : m_main(mainWindow)
{
    cbIgnore = new QCheckBox(QStringLiteral("Игнорировать коннекты к серверу"), gbSettings);
    cbIgnore->setObjectName(QStringLiteral("cbIgnore"));
    settingsLayout->addRow(cbIgnore);
    addButtons();

    connect(cbSettings, &QCheckBox::clicked, this, &UpdateLoginDialog::cbSettingsClick);
    connect(rbnamePassword, &QRadioButton::clicked, this, &UpdateLoginDialog::rbnamePasswordClick);
    connect(btnOpen, &QPushButton::clicked, this, &UpdateLoginDialog::btnOpenClick);
    connect(btnClose, &QPushButton::clicked, this, &UpdateLoginDialog::btnCloseClick);
    connect(edPassword, &QLineEdit::returnPressed, this, &UpdateLoginDialog::btnOpenClick);
}

void UpdateLoginDialog::showEvent(QShowEvent* e)
{
    // Runs on every show, before the dialog is displayed, so the fields are reloaded and the
    // password is blank each time.
    prepareOnShow();
    QDialog::showEvent(e);
}

void UpdateLoginDialog::keyPressEvent(QKeyEvent* e)
{
    // Enter belongs to the password box.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(e);
}

void UpdateLoginDialog::cbSettingsClick()
{
    gbSettings->setVisible(cbSettings->isChecked());
}

void UpdateLoginDialog::rbnamePasswordClick()
{
    edSQLName->setEnabled(true);
    edSQLPassword->setEnabled(true);
}

void UpdateLoginDialog::settingOpen()
{
    Registry reg;
    cbServers->setEditText(reg.readString(QStringLiteral("SQL_Server")).trimmed());
    // Initial_Catalog is tried first, then DataBase, then the default company name. Only the last
    // case writes to the registry, so both values agree afterwards.
    edBase->setText(baseOf(reg.readString(QStringLiteral("Initial_Catalog"))));
    if (edBase->text().trimmed().isEmpty())
        edBase->setText(baseOf(reg.readString(QStringLiteral("DataBase"))));
    if (edBase->text().trimmed().isEmpty()) {
        edBase->setText(SchemaInstaller::defaultCompanyName());
        reg.writeString(QStringLiteral("DataBase"), prefix + SchemaInstaller::defaultCompanyName());
        reg.writeString(QStringLiteral("Initial_Catalog"), prefix + SchemaInstaller::defaultCompanyName());
    }
}

void UpdateLoginDialog::prepareOnShow()
{
    Registry reg;
    settingOpen();
    if (reg.readString(QStringLiteral("UserName")).isEmpty())
        reg.writeString(QStringLiteral("UserName"), QStringLiteral("user"));
    edName->setText(reg.readString(QStringLiteral("UserName")));
    // Read after settingOpen(), which may just have written the default, and before login() stores
    // whatever base the user types.
    savedBaseName = reg.readString(QStringLiteral("DataBase")).mid(3);
    edPassword->clear();
    edPassword->setFocus();

    // login() later stores the state of rbNT under this name, so true only serves until the first
    // attempt.
    initialiseOnce(reg, QStringLiteral("klfReturnAlign"), true);
    if (reg.readString(QStringLiteral("klfReturnSize")).isEmpty())
        reg.writeString(QStringLiteral("klfReturnSize"), QString());
    showStoredSignIn(reg);
}

void UpdateLoginDialog::btnOpenClick()
{
    // On failure login() has already shown the reason, and the dialog stays open for another try.
    if (login()) {
        loginOk = true;
        accept();
    }
}

bool UpdateLoginDialog::login()
{
    Registry reg;
    // Server and base are stored before the connection is tried, so a failed attempt is remembered
    // too. The user name is stored only after the password has been accepted.
    reg.writeString(QStringLiteral("SQL_Server"), cbServers->currentText().trimmed());
    if (edBase->text().trimmed().isEmpty())
        edBase->setText(SchemaInstaller::defaultCompanyName());
    reg.writeString(QStringLiteral("DataBase"), prefix + edBase->text().trimmed());
    reg.writeString(QStringLiteral("Initial_Catalog"), prefix + edBase->text().trimmed());
    edName->setText(edName->text().trimmed());
    initialiseOnce(reg, QStringLiteral("Visible_RightPanel"), false);

    // Read back from the registry in trimmed form: " Alpha " typed is stored as "CRMAlpha" and
    // comes back as "Alpha".
    const QString base = reg.readString(QStringLiteral("Initial_Catalog")).trimmed().mid(3);
    const QString server = reg.readString(QStringLiteral("SQL_Server")).trimmed();

    const bool nt = rbNT->isChecked();
    reg.writeBool(QStringLiteral("klfReturnAlign"), nt);
    // The SQL password is remembered (in the secret store) only while the
    // client's "Запомнить пароль" is on.
    if (!nt)
        keepSignIn(reg, remembered::switchedOn());

    db::Connection& conn = m_main->mainADOConnection;
    // login() can run again after a refused attempt, and some failures below return with the
    // connection still open, so each attempt starts from a closed one.
    conn.close();

    const QString noServer = QStringLiteral("Невозможно найти сервер или базу.");
    db::ConnectParams params;
    try {
        params = serverParams(server);
    } catch (const db::DbError&) {
        shared::showMessage(noServer);
        return false;
    }
    params.database = prefix + base;
    // With rbNT checked both user and password stay empty, whatever the boxes contain. The window
    // later takes an empty user as a sign to ask the server for the role name.
    params.user = nt ? QString() : edSQLName->text().trimmed();
    params.password = nt ? QString() : edSQLPassword->text().trimmed();
    // Has to equal the name left out by the window's session check, or a second running copy would
    // be reported as a foreign program.
    params.applicationName = QStringLiteral("Tarvix Update");

    // A short probe first, then the connection the program keeps.
    params.connectTimeoutSec = 10;
    m_main->serverNotPrepared = false;
    try {
        conn.open(params);
    } catch (const db::DbError& e) {
        // A server without the template: the window offers to prepare it,
        // on the server's maintenance database.
        if (e.nativeError() == 4060 && login::templateMissing(params) && openMaintenance(params)) {
            m_main->serverNotPrepared = true;
            // No company database and no CRM user were used.
            m_main->showSession(server, QStringLiteral("нет"), QStringLiteral("нет"));
            // Returns before the CRM checks, since a maintenance database has no CRM users to look
            // up.
            return true;
        }
        shared::showMessage(noServer);
        return false;
    }
    conn.close();
    params.connectTimeoutSec = 60;
    try {
        conn.open(params);
    } catch (const db::DbError&) {
        shared::showMessage(noServer);
        return false;
    }

    try {
        // Must come before the password check, because it stores the selectedUserId that
        // checkPasswordFalse() uses. An exception here means the lookup could not run in this
        // database, which is reported differently from an unknown user.
        if (checkUserFalse(edName->text())) {
            shared::showMessage(QStringLiteral("Пользователь не найден."));
            conn.close();
            return false;
        }
    } catch (const db::DbError&) {
        shared::showMessage(QStringLiteral("Выбраная база не имеет структуры Tarvix CRM."));
        return false;
    }
    bool wrong = true;
    try {
        wrong = checkPasswordFalse(edPassword->text());
    } catch (const db::DbError&) {
        shared::showMessage(QStringLiteral("Выбраная база не имеет структуры Tarvix CRM."));
        return false;
    }
    if (wrong) {
        shared::showMessage(QStringLiteral("Пароль введен неверно."));
        conn.close();
        return false;
    }
    // Written last, so only a name that has really signed in is offered next time.
    reg.writeString(QStringLiteral("UserName"), edName->text().trimmed());
    // The title names what the window really works with, once it is signed in.
    m_main->showSession(server, base, edName->text());
    return true;
}

// params is taken by value, so changing the database and timeout here does not touch the caller's
// copy. "postgres" is tried first and "template1" only if that fails; on success the main
// connection is left open on the one that answered.
bool UpdateLoginDialog::openMaintenance(db::ConnectParams params)
{
    db::Connection& conn = m_main->mainADOConnection;
    params.connectTimeoutSec = 60;
    for (const char* database : {"postgres", "template1"}) {
        params.database = QLatin1String(database);
        try {
            conn.open(params);
            return true;
        } catch (const db::DbError&) {
            // the next one, or no way in
        }
    }
    return false;
}

bool UpdateLoginDialog::checkUserFalse(const QString& name)
{
    const login::UserRow row = login::findUser(m_main->mainADOConnection, name);
    // True means failure, as the method's name says, and selectedUserId then keeps its earlier
    // value.
    if (!row.found)
        return true;
    selectedUserId = row.id;
    return false;
}

bool UpdateLoginDialog::checkPasswordFalse(const QString& password)
{
    return login::passwordWrong(m_main->mainADOConnection, password, selectedUserId);
}

void UpdateLoginDialog::btnCloseClick()
{
    loginOk = false;
    reject();
}

} // namespace upd
