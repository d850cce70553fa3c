#pragma once

#include "platform/mysql/MySqlConnection.h"
#include "tests/support/ServerTether.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throwaway MariaDB server on 127.0.0.1 for the MySQL import's tests: Debian's
// mariadbd on a free port, with its data in a private temporary folder (copied
// from a data folder that mariadb-install-db makes once per machine and user),
// running under the `mysql` account when the tests run as root. The server and
// its folder go with the object; a server that ended by itself, or served a
// failed test, leaves the end of its error log in the test's output.
namespace peers {

class MariaDbPeer {
public:
    ~MariaDbPeer();   // finish(false)

    // Stops the server; one that ended by itself, or served a failed test,
    // first prints the end of its error log.
    void finish(bool testFailed);

    // Starts a server; null with the reason in `whyNot` when it cannot.
    static std::unique_ptr<MariaDbPeer> start(QString* whyNot);

    quint16 port = 0;
    // An account with every right, reached over TCP on 127.0.0.1.
    QString user = QStringLiteral("tarvix");
    QString password = QStringLiteral("Tarvix-Test-1");

    // Connection settings for `user` (optionally with a default database).
    mysql::ConnectParams params(const QString& database = QString()) const;
    // Runs statements as the server's root (throws mysql::MySqlError).
    void exec(const QString& sql);
    // A database of that name, made empty.
    void recreateDatabase(const QString& name);
    mysql::Connection& root() { return m_root; }
    // The server's folder (its data, socket, pid file and logs).
    QString folder() const { return m_dir.path(); }

    // Ends the server now (a test of a vanished server); the folder stays
    // until the object goes.
    void stop();

private:
    MariaDbPeer();
    bool launch(QString* whyNot);
    QString errorLogTail() const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    mysql::Connection m_root;
    bool m_stopAsked = false;
    ServerTether m_tether;   // server and folder, should this process end without its destructors
};

} // namespace peers
