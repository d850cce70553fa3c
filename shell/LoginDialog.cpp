/*
 * Builds the login form and looks after the passwords that logins remember. Passwords pass through
 * take and keep to the secret store, while the SQL role name stays scrambled in the settings.
 * showStoredSignIn fills the authentication boxes from both places, and keepSignIn writes the role
 * and password back. A derived dialog adds its own controls first and calls addButtons last,
 * because the button row goes to the end of the layout.
 */
#include "shell/LoginDialog.h"

#include "platform/registry/Registry.h"
#include "platform/secrets/SecretStore.h"
#include "shell/Crypt32.h"
#include "shell/Log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace remembered {

// Passwords already remembered are found by these key texts, so changing one would leave the old
// entry behind unread.
QString sqlPasswordKey() { return QStringLiteral("SQL/password"); }
QString loginPasswordKey() { return QStringLiteral("Login/password"); }

bool switchedOn()
{
    return Registry(QStringLiteral("frmPassword")).readString(QStringLiteral("SavePassword")) == QLatin1String("1");
}

QString take(Registry& reg, const QString& legacyName, int legacyScrambler, const QString& key, bool remember)
{
    // Any number other than 0 selects the login-password scrambler. The lambda below holds t by
    // reference, which is enough because the other take calls it before returning.
    const Crypt32::Triple t = legacyScrambler == 0 ? Crypt32::settingsTriple() : Crypt32::loginPasswordTriple();
    return take(reg, legacyName, [&t](const QString& stored) { return Crypt32::decryptText(stored, t); }, key, remember);
}

QString take(Registry& reg, const QString& legacyName, const std::function<QString(const QString&)>& unscramble,
             const QString& key, bool remember)
{
    // A value still in the settings wins over the store, whose entry is not read in that case.
    if (reg.valueExists(legacyName)) {
        // Read before it is deleted, and the deletion is synced before the store is touched. The
        // scrambled copy is therefore gone even if the store refuses the password, which is still
        // returned for this one login.
        const QString old = unscramble(reg.readString(legacyName));
        reg.deleteValue(legacyName);
        reg.sync();
        // With remember off, keep removes the entry under the key instead of writing it. An empty
        // old value leaves the store as it was.
        if (!old.isEmpty())
            keep(key, old, remember);
        return remember ? old : QString();
    }
    if (!remember)
        return QString();
    const secrets::SecretStore::Result r = secrets::SecretStore().read(key);
    // A failed read looks the same to the caller as nothing remembered: an empty password.
    return r.ok() ? r.value : QString();
}

void keep(const QString& key, const QString& secret, bool remember)
{
    const secrets::SecretStore store;
    // An empty secret means forgetting, even with remember on, so a login with a cleared password
    // box removes the stored password.
    if (remember && !secret.isEmpty()) {
        const secrets::SecretStore::Result r = store.store(key, secret);
        if (!r.ok())
            qCWarning(lcShell) << "the password is not remembered:" << r.error;
        return;
    }
    // Nothing to forget without a store; the store itself logs why.
    store.remove(key);
}

} // namespace remembered

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Идентификация"));

    // The controls and layouts get Qt parents, which delete them with the dialog. The member
    // pointers own nothing.
    dialogLayout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Имя"), edName);
    form->addRow(QStringLiteral("Пароль"), edPassword);
    dialogLayout->addLayout(form);

    cbSettings = new QCheckBox(QStringLiteral("Настройка"), this);
    cbSettings->setObjectName(QStringLiteral("cbSettings"));
    dialogLayout->addWidget(cbSettings);

    gbSettings = new QGroupBox(this);
    gbSettings->setObjectName(QStringLiteral("gbSettings"));
    settingsLayout = new QFormLayout(gbSettings);
    cbServers = new QComboBox(gbSettings);
    cbServers->setObjectName(QStringLiteral("cbServers"));
    cbServers->setEditable(true);
    cbServers->setToolTip(QStringLiteral("(local) — встроенный сервер; имя[:порт] или папка сокета"));
    edBase = new QLineEdit(gbSettings);
    edBase->setObjectName(QStringLiteral("edBase"));
    rbNT = new QRadioButton(QStringLiteral("NT безопасность"), gbSettings);
    rbNT->setObjectName(QStringLiteral("rbNT"));
    rbnamePassword = new QRadioButton(QStringLiteral("Имя и пароль на сервере PostgreSQL"), gbSettings);
    rbnamePassword->setObjectName(QStringLiteral("rbnamePassword"));
    edSQLName = new QLineEdit(gbSettings);
    edSQLName->setObjectName(QStringLiteral("edSQLName"));
    edSQLPassword = new QLineEdit(gbSettings);
    edSQLPassword->setObjectName(QStringLiteral("edSQLPassword"));
    edSQLPassword->setEchoMode(QLineEdit::Password);
    settingsLayout->addRow(QStringLiteral("Сервер:"), cbServers);
    settingsLayout->addRow(QStringLiteral("База:"), edBase);
    settingsLayout->addRow(rbNT);
    settingsLayout->addRow(rbnamePassword);
    settingsLayout->addRow(QStringLiteral("Имя"), edSQLName);
    settingsLayout->addRow(QStringLiteral("Пароль"), edSQLPassword);
    // The group starts hidden, and the constructor connects no signal that would show it when
    // cbSettings is ticked.
    gbSettings->setVisible(false);
    dialogLayout->addWidget(gbSettings);
}

void LoginDialog::addButtons()
{
    auto* buttons = new QHBoxLayout;
    // Both button pointers are null until this point, so signals can be connected to them only
    // after addButtons has run.
    btnOpen = new QPushButton(QStringLiteral("Вход"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnClose = new QPushButton(QStringLiteral("Отмена"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch();
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnClose);
    dialogLayout->addLayout(buttons);
    // Ties the window to its size hint: it grows or shrinks when gbSettings is shown or hidden,
    // and the user cannot resize it.
    dialogLayout->setSizeConstraint(QLayout::SetFixedSize);
}

void LoginDialog::showStoredSignIn(Registry& reg)
{
    // A password an older version kept in the settings moves out of them now,
    // whichever authentication is chosen.
    const QString sqlPassword = remembered::take(reg, QStringLiteral("klfReturnWidth"), 0,
                                                 remembered::sqlPasswordKey(), remembered::switchedOn());
    // The radio buttons share a parent, so Qt unchecks one when the other is checked. The edit
    // boxes have no such link and are enabled or disabled here by hand.
    if (reg.readBool(QStringLiteral("klfReturnAlign"))) {
        rbNT->setChecked(true);
        edSQLName->setEnabled(false);
        edSQLPassword->setEnabled(false);
    } else {
        rbnamePassword->setChecked(true);
        edSQLName->setEnabled(true);
        edSQLPassword->setEnabled(true);
        // Must use the same triple as the encryptText call in keepSignIn, or the role name comes
        // back unreadable.
        edSQLName->setText(Crypt32::decryptText(reg.readString(QStringLiteral("klfReturnSize")), Crypt32::settingsTriple()));
        edSQLPassword->setText(sqlPassword);
    }
}

// Saves the role name whatever remember says, since that switch governs the password alone. The
// choice between rbNT and rbnamePassword is not written here.
void LoginDialog::keepSignIn(Registry& reg, bool remember)
{
    reg.deleteValue(QStringLiteral("klfReturnSize"));
    // The former place of the password is cleared and not written again, so the next take goes to
    // the secret store.
    reg.deleteValue(QStringLiteral("klfReturnWidth"));
    reg.writeString(QStringLiteral("klfReturnSize"),
                    Crypt32::encryptText(edSQLName->text().trimmed(), Crypt32::settingsTriple()));
    remembered::keep(remembered::sqlPasswordKey(), edSQLPassword->text().trimmed(), remember);
}
