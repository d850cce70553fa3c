#pragma once

#include "platform/db/Connection.h"

#include <QObject>
#include <QString>
#include <future>

class QSocketNotifier;

namespace db {

// Listens for the notifications (NOTIFY) of one channel of a database on a
// connection of its own, which runs no other statement. Each notification
// reaches `received` on the thread that owns the listener, with its payload
// and the server process that sent it. A lost connection ends the listening
// (logged); start() again opens a new one.
class NoticeListener : public QObject {
    Q_OBJECT
public:
    explicit NoticeListener(QObject* parent = nullptr);
    ~NoticeListener() override;

    // Connects with `params` and listens on `channel`; throws DbError.
    // A connection asked for by prepare() with the same params is the one
    // taken: the server has been starting it meanwhile.
    void start(const ConnectParams& params, const QString& channel);
    // Asks the server for the connection that start() will take, without
    // waiting for it.
    void prepare(const ConnectParams& params);
    // As start(), without waiting: a worker opens the connection and sends
    // LISTEN while the caller goes on; the listening begins on this
    // listener's thread once they are done. A failure is logged and leaves
    // the listener not listening (start it again to retry).
    void startWithoutWaiting(const ConnectParams& params, const QString& channel);
    void stop();
    bool listening() const;
    // Listening, or starting without waiting to listen.
    bool listeningOrStarting() const;
    // The database listened to, or being started on (empty when neither).
    QString databaseName() const;

signals:
    void received(const QString& payload, int senderPid);

private:
    void readNotices();
    void listenOnSocket();
    // Waits for a start without waiting that is still on its way.
    void endStarting();
    static ConnectParams ownParams(const ConnectParams& params);

    Connection m_conn;
    QSocketNotifier* m_notifier = nullptr;
    std::future<void> m_starting;   // the worker of startWithoutWaiting()
    ConnectParams m_params;         // of the start without waiting
    int m_startCount = 0;           // tells a finished start from a later one
};

} // namespace db
