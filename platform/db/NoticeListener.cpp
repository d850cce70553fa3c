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

void NoticeListener::start(const ConnectParams& params, const QString& channel)
{
    stop();
    ConnectParams own = params;
    own.applicationName = params.applicationName + QStringLiteral(" notices");
    m_conn.open(own);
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
