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
    stop();
    m_conn.beginOpen(own);
}

void NoticeListener::start(const ConnectParams& params, const QString& channel)
{
    const ConnectParams own = ownParams(params);
    const ConnectParams* asked = m_conn.opening();
    if (asked && asked->conninfo() == own.conninfo()) {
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
        m_conn.close();
        throw;
    }
    m_notifier = new QSocketNotifier(PQsocket(m_conn.raw()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NoticeListener::readNotices);
}

void NoticeListener::stop()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_conn.close();
}

bool NoticeListener::listening() const
{
    return m_notifier && m_conn.isOpen();
}

QString NoticeListener::databaseName() const
{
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
