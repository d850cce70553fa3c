#pragma once

#include <QString>

// The SSH tunnel's settings: key "SSH" of the settings store, the file
// "SshSettings.ini" (section [SSH]) in the user's configuration folder, and
// the SSH password in the desktop's secret store (never in the settings or
// the file).
namespace sshsettings {

QString configFolder();            // the user's configuration folder of the program
QString iniFile();                 // .../SshSettings.ini
QString knownHostsFile();          // .../known_hosts: the SSH servers trusted so far
QString diagnosticFile();          // .../TEST_SSH.txt

// The SSH password as remembered: from this run when it was set in it (a
// machine without a secret service still keeps it until the program ends),
// else from the secret store. A password an older version kept scrambled in
// the settings (TunnelerInfoSsh) moves to the store on first read.
QString password();
void keepPassword(const QString& password);

// Asks the user, through the program's question window, whether to trust an
// SSH server's new host key.
bool confirmHostKey(const QString& host, int port, const QString& keyType, const QString& fingerprint);

} // namespace sshsettings
