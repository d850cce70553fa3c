// The SSH tunnel's settings that need no window: the folder, the files and
// the remembered password.
#include "shell/SshSettings.h"

#include "platform/registry/Registry.h"
#include "platform/secrets/SecretStore.h"
#include "shell/Log.h"
#include "shell/Scramblers.h"
#include "shell/MessageWindows.h"

#include <QFileInfo>

namespace sshsettings {

namespace {
const QString passwordKey = QStringLiteral("SSH/password");
// The password given in this run, kept for it whatever the secret store says.
bool g_passwordKnown = false;
QString g_password;
} // namespace

QString configFolder()
{
    // The folder is wherever the registry file lies, so the files named below sit beside it.
    return QFileInfo(Registry::filePath()).absolutePath();
}

QString iniFile() { return configFolder() + QStringLiteral("/SshSettings.ini"); }
QString knownHostsFile() { return configFolder() + QStringLiteral("/known_hosts"); }
QString diagnosticFile() { return configFolder() + QStringLiteral("/TEST_SSH.txt"); }

QString password()
{
    // The flag is tested, not the text, so an empty password set in this run also counts and the
    // store is not asked.
    if (g_passwordKnown)
        return g_password;
    Registry reg(QStringLiteral("SSH"));
    if (reg.valueExists(QStringLiteral("TunnelerInfoSsh"))) {
        const QString old = shared::decodePassword(reg.readString(QStringLiteral("TunnelerInfoSsh")));
        reg.deleteValue(QStringLiteral("TunnelerInfoSsh"));
        reg.sync();
        keepPassword(old);
        return old;
    }
    // A failed read looks the same as no password. The result is not cached, so the store is read
    // again on each call until keepPassword() runs.
    const secrets::SecretStore::Result r = secrets::SecretStore().read(passwordKey);
    return r.ok() ? r.value : QString();
}

void keepPassword(const QString& password)
{
    // Memory is set before the store is tried, so password() returns the new value even when
    // storing fails.
    g_passwordKnown = true;
    g_password = password;
    const secrets::SecretStore store;
    // An empty password removes the entry; otherwise the next run would read the old one back.
    if (password.isEmpty()) {
        store.remove(passwordKey);
        return;
    }
    const secrets::SecretStore::Result r = store.store(passwordKey, password);
    if (!r.ok())
        qCWarning(lcShell) << "the SSH password is kept for this run only:" << r.error;
}

bool confirmHostKey(const QString& host, int port, const QString& keyType, const QString& fingerprint)
{
    const QString text = QStringLiteral("Подлинность SSH-сервера \"%1\" (порт %2) не может быть установлена.\r"
                                        "Отпечаток ключа %3: %4\r"
                                        "Доверять этому серверу и продолжить соединение?")
                             .arg(host)
                             .arg(port)
                             .arg(keyType, fingerprint);
    // Only Yes accepts the key; any other answer returns false.
    return askUser(text, MessageKind::Question, MessageButton::Yes | MessageButton::No, QStringLiteral("SSH-туннель")) == Answer::Yes;
}

} // namespace sshsettings
