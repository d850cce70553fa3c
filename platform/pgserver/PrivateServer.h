#pragma once

#include <QString>
#include <functional>

namespace db {

// The private PostgreSQL server that both programs use when the login's server
// box is empty or "(local)": a cluster under the user's data folder, created on
// first use, listening on a Unix socket inside that folder only, and stopped
// when the last program using it ends. When the program runs as root the
// cluster belongs to the `postgres` system account (initdb refuses root).
//
// Programs starting it at the same time take turns (a lock file in the base
// folder that the system releases when a program ends, killed or not). A
// cluster is created in a folder of its own and renamed into place when
// initdb has finished, so an interrupted creation is redone at the next start.
class PrivateServer {
public:
    static PrivateServer& instance();

    // Creates the cluster when missing and starts it; registers this process as
    // a user of it; then runs `setUp` (the system databases), still holding
    // the start lock, so that a second program waits until the set-up is done.
    // Returns false with a reason when the server cannot be started; what
    // `setUp` throws is passed on.
    bool ensureRunning(QString* error, const std::function<void()>& setUp = {});
    // Unregisters this process; stops the server when no other program uses it.
    void release();

    // The server accepts connections on its socket.
    bool isRunning() const;
    QString dataDir() const;      // the cluster
    QString socketDir() const;    // where clients connect (host=...)
    static constexpr int port = 5432;   // names the socket file only
    // The role the operating-system user connects as (a superuser of the cluster).
    QString superUser() const;

    // Folder of the PostgreSQL programs (pg_ctl, initdb).
    static QString binDir();
    // Overrides the base folder (tests).
    static void setBaseFolder(const QString& folder);

private:
    PrivateServer() = default;
    QString baseFolder() const;
    bool runTool(const QString& tool, const QStringList& args, QString* output) const;
    bool clusterComplete() const;
    bool initCluster(QString* error);
    void ensureOwnRole() const;
    QString usersDir() const;

    bool m_registered = false;
};

} // namespace db
