#pragma once

#include "tests/support/ServerTether.h"
#include "tests/support/Waits.h"
#include "platform/db/Connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <stdexcept>

// A second throwaway PostgreSQL cluster on a port of its own, made and
// started the way the test command makes the first one (scripts/
// test-cluster.sh), stopped and removed when the object goes.
class SecondCluster {
public:
    SecondCluster()
    {
        m_dir = QDir::tempPath() + QStringLiteral("/tarvix-second-%1-%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(reinterpret_cast<quintptr>(this), 0, 16);
        // Stopped and removed also when this process ends without its destructors.
        m_tether = peers::ServerTether(QStringLiteral("bash '%1' stop '%2';").arg(QStringLiteral(TARVIX_CLUSTER_SCRIPT), m_dir));
        const QString out = script(QStringLiteral("start"));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("TARVIX_TEST_PGPORT=(\\d+)")).match(out);
        if (!m.hasMatch()) {
            script(QStringLiteral("stop"));   // a half-started server is not left behind
            throw std::runtime_error(("second cluster did not start: " + out).toStdString());
        }
        m_port = m.captured(1).toInt();
    }
    ~SecondCluster()
    {
        script(QStringLiteral("stop"));
        m_tether.release();
    }
    SecondCluster(const SecondCluster&) = delete;
    SecondCluster& operator=(const SecondCluster&) = delete;

    // Stopped at once, as a crash or a power cut stops it, and started again.
    void restartAbruptly() const { script(QStringLiteral("restart")); }
    // Stopped at once and left stopped; resume() starts it again, reached
    // over its socket only (its port may have been taken meanwhile).
    void pause() const { script(QStringLiteral("pause")); }
    void resume() const { script(QStringLiteral("resume")); }

    const QString& socketDir() const { return m_dir; }
    int port() const { return m_port; }
    // The server box's text for its socket: "folder:port".
    QString serverText() const { return m_dir + QLatin1Char(':') + QString::number(m_port); }
    db::ConnectParams adminParams(const QString& database = QStringLiteral("postgres")) const
    {
        db::ConnectParams p;
        p.host = m_dir;
        p.port = m_port;
        p.user = QStringLiteral("postgres");
        p.database = database;
        p.applicationName = QStringLiteral("tarvix-tests");
        return p;
    }
    void exec(const QString& sql, const QString& database = QStringLiteral("postgres")) const
    {
        db::Connection c;
        c.open(adminParams(database));
        c.exec(sql);
    }

private:
    QString script(const QString& command) const
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(TARVIX_CLUSTER_SCRIPT), command, m_dir});
        p.waitForFinished(testwait::hungMs);
        return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    }

    QString m_dir;
    int m_port = 0;
    peers::ServerTether m_tether;
};
