#pragma once

#include "platform/db/Connection.h"

#include <QObject>
#include <QString>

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
    void stop();
    bool listening() const;
    // The database listened to (empty when not listening).
    QString databaseName() const;

signals:
    void received(const QString& payload, int senderPid);

private:
    void readNotices();
    static ConnectParams ownParams(const ConnectParams& params);

    Connection m_conn;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace db
