#include "shell/ColleagueChanges.h"

#include "platform/db/NoticeListener.h"
#include "shell/Log.h"
#include "shell/LostConnection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

// The program's one listener; it lives as long as the application.
QPointer<ColleagueChanges> g_listener;

} // namespace

QString ColleagueChanges::pagePayload(qint64 contactId, const QString& pageTable)
{
    return QStringLiteral("%1 %2").arg(contactId).arg(pageTable.trimmed().toLower());
}

ColleagueChanges* ColleagueChanges::of(db::Connection& conn, QObject* window)
{
    if (!g_listener)
        g_listener = new ColleagueChanges;
    ColleagueChanges* changes = g_listener;
    if (window && !changes->m_windows.contains(window)) {
        changes->m_windows.insert(window);
        connect(window, &QObject::destroyed, changes, [changes, window] {
            changes->m_windows.remove(window);
            // No window to tell: the connection to the database goes.
            if (changes->m_windows.isEmpty())
                changes->m_listener->stop();
        });
    }
    changes->listen(conn);
    return changes;
}

void ColleagueChanges::prepare(db::Connection& conn)
{
    if (!g_listener)
        g_listener = new ColleagueChanges;
    db::NoticeListener* listener = g_listener->m_listener;
    if (!conn.isOpen() || (listener->listening() && listener->databaseName() == conn.databaseName()))
        return;
    listener->prepare(conn.params());
}

ColleagueChanges::ColleagueChanges() : QObject(QCoreApplication::instance())
{
    m_listener = new db::NoticeListener(this);
    connect(m_listener, &db::NoticeListener::received, this, &ColleagueChanges::received);
    // The server went away and came back: the listening session went with
    // it, and the program's own saves come from a new server process.
    lostconnection::onRestored(this, [this](db::Connection& conn) {
        m_listener->stop();
        if (!m_windows.isEmpty())
            listen(conn);
    });
}

void ColleagueChanges::listen(db::Connection& conn)
{
    if (!conn.isOpen())
        return;
    m_ownPid = conn.serverPid();
    // Notices belong to one database: a switch moves the listener along.
    if (m_listener->listening() && m_listener->databaseName() == conn.databaseName())
        return;
    try {
        m_listener->start(conn.params(), QString::fromLatin1(notifyChannel));
    } catch (const db::DbError& e) {
        qCWarning(lcShell) << "colleagues' saves are not heard:" << e.message();
    }
}

void ColleagueChanges::received(const QString& payload, int senderPid)
{
    if (senderPid == m_ownPid)
        return;
    const QString contact = payload.section(QLatin1Char(' '), 0, 0);
    const QString rest = payload.section(QLatin1Char(' '), 1);
    if (contact == QLatin1String("field")) {
        if (!rest.trimmed().isEmpty())
            emit fieldDeleted(rest.trimmed().toLower());
        return;
    }
    if (contact == QLatin1String("pagefield")) {
        const QString table = rest.section(QLatin1Char(' '), 0, 0).trimmed().toLower();
        const QString field = rest.section(QLatin1Char(' '), 1).trimmed();
        if (!table.isEmpty() && !field.isEmpty())
            emit pageColumnDeleted(table, field);
        return;
    }
    bool ok = false;
    if (!rest.isEmpty()) {
        const qint64 id = contact.toLongLong(&ok);
        if (ok)
            emit pageChanged(id, rest);
        return;
    }
    // A saved contact, or the contacts of a deletion: their windows read
    // them again (a deleted one is read as gone).
    QSet<qint64> ids;
    for (const QStringView number : QStringView(contact).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qint64 id = number.toLongLong(&ok);
        if (!ok)
            return;
        ids.insert(id);
    }
    if (ids.isEmpty())
        return;
    if (m_pending.isEmpty())
        QTimer::singleShot(0, this, &ColleagueChanges::flush);
    m_pending.unite(ids);
}

void ColleagueChanges::flush()
{
    const QSet<qint64> ids = std::exchange(m_pending, {});
    if (!ids.isEmpty())
        emit contactsChanged(ids);
}
