/*
 * Keeps a separate database session open for LISTEN and turns what arrives on its socket into
 * `received` signals. The session is opened on the spot, begun ahead and finished later, or opened
 * by a worker thread that queues its outcome back to the listener's thread. While the worker runs,
 * the connection is its own, so starting and stopping wait for it first. Once listening, a socket
 * notifier triggers the reading.
 */
#include "platform/db/NoticeListener.h"

#include "platform/db/Log.h"

#include <QSocketNotifier>
#include <libpq-fe.h>

namespace db {

NoticeListener::NoticeListener(QObject* parent) : QObject(parent) {}

NoticeListener::~NoticeListener()
{
    stop();
}

void NoticeListener::endStarting()
{
    // Counting up first makes the worker's queued outcome stale: a worker started as 5 finds 6 and
    // does nothing.
    ++m_startCount;
    if (m_starting.valid())
        m_starting.wait();
    m_starting = {};
}

ConnectParams NoticeListener::ownParams(const ConnectParams& params)
{
    ConnectParams own = params;
    own.applicationName = params.applicationName + QStringLiteral(" notices");
    return own;
}

void NoticeListener::prepare(const ConnectParams& params)
{
    const ConnectParams own = ownParams(params);
    if (const ConnectParams* asked = m_conn.opening(); asked && asked->conninfo() == own.conninfo())
        return;
    // Reached only when no opening with the same parameters is under way, so asking twice does not
    // restart it.
    stop();
    m_conn.beginOpen(own);
}

void NoticeListener::startWithoutWaiting(const ConnectParams& params, const QString& channel)
{
    stop();
    const int start = ++m_startCount;
    m_params = ownParams(params);
    m_starting = std::async(std::launch::async, [this, own = m_params, channel, start] {
        bool ok = false;
        try {
            m_conn.open(own);
            m_conn.exec(QStringLiteral("LISTEN ") + Connection::quoteIdent(channel));
            ok = true;
        } catch (const std::exception& e) {
            // The listener's owner goes on without notices; start() again retries.
            qCWarning(lcDb) << "notices of" << own.database << "are not heard:" << e.what();
            // The error must end here: nothing calls get() on the future, so it would be lost
            // there.
            m_conn.close();
        }
        // Queued to this listener's thread; dropped when the listener is gone.
        QMetaObject::invokeMethod(this, [this, ok, start] {
            if (start != m_startCount)
                return;   // stopped or started anew meanwhile
            // Queuing this call is the worker's last step, so it may still be returning; the wait
            // is short.
            m_starting.wait();
            m_starting = {};
            if (ok)
                listenOnSocket();
        }, Qt::QueuedConnection);
    });
}

void NoticeListener::listenOnSocket()
{
    m_notifier = new QSocketNotifier(PQsocket(m_conn.raw()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NoticeListener::readNotices);
    // Notices that came while the listening was set up are read now.
    readNotices();
}

void NoticeListener::start(const ConnectParams& params, const QString& channel)
{
    endStarting();
    const ConnectParams own = ownParams(params);
    const ConnectParams* asked = m_conn.opening();
    if (asked && asked->conninfo() == own.conninfo()) {
        // stop() would close the very session being finished, so only the old notifier is removed
        // here.
        delete m_notifier;
        m_notifier = nullptr;
        try {
            m_conn.finishOpen();
        } catch (const DbError& e) {
            // Asked for long ago, the server may have given up waiting: a new one.
            qCInfo(lcDb) << "the listening session asked for ahead did not open:" << e.message();
            m_conn.open(own);
        }
    } else {
        stop();
        m_conn.open(own);
    }
    try {
        m_conn.exec(QStringLiteral("LISTEN ") + Connection::quoteIdent(channel));
    } catch (...) {
        // A session that does not listen is of no use, so none is left open behind the error.
        m_conn.close();
        throw;
    }
    m_notifier = new QSocketNotifier(PQsocket(m_conn.raw()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NoticeListener::readNotices);
}

void NoticeListener::stop()
{
    endStarting();
    // The notifier watches the connection's socket, so it goes before the socket is closed.
    delete m_notifier;
    m_notifier = nullptr;
    m_conn.close();
}

bool NoticeListener::listening() const
{
    return m_notifier && m_conn.isOpen();
}

bool NoticeListener::listeningOrStarting() const
{
    return listening() || m_starting.valid();
}

QString NoticeListener::databaseName() const
{
    // The worker may be using m_conn now, so the name comes from the copy kept for this.
    if (m_starting.valid())
        return m_params.database;
    return listening() ? m_conn.databaseName() : QString();
}

void NoticeListener::readNotices()
{
    QList<QPair<QString, int>> notices;
    {
        std::lock_guard lock(m_conn.mutex());
        PGconn* raw = m_conn.raw();
        if (!raw || !PQconsumeInput(raw) || PQstatus(raw) != CONNECTION_OK) {
            qCWarning(lcDb) << "notices of" << m_conn.databaseName() << "are no longer heard:"
                            << (raw ? QString::fromUtf8(PQerrorMessage(raw)).trimmed() : QString());
            // This may run inside the notifier's own signal, so it is silenced at once but deleted
            // later.
            m_notifier->setEnabled(false);
            m_notifier->deleteLater();
            m_notifier = nullptr;
            m_conn.close();
            return;
        }
        while (PGnotify* n = PQnotifies(raw)) {
            notices.append({QString::fromUtf8(n->extra), n->be_pid});
            PQfreemem(n);
        }
    }
    // Handlers may run statements and events of their own: the connection is
    // left alone first.
    for (const auto& [payload, pid] : notices)
        emit received(payload, pid);
}

} // namespace db
