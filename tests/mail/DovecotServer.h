#pragma once

#include "tests/support/ServerTether.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// A real POP3 server: dovecot on 127.0.0.1 and a free port, run as the
// current user (as `nobody` when the tests run as root) from a folder of
// its own, with one mailbox ("crm" / "secret") in Maildir form.
class DovecotServer {
public:
    explicit DovecotServer(bool tls = false);
    ~DovecotServer();
    int port() const { return m_port; }
    QString caFile() const;                 // the certificate (tls)
    // A letter put into Maildir/new; `order` sorts the letters (1 first).
    void putLetter(int order, const QByteArray& text);
    // The letters still in the mailbox (new and cur), in their order.
    QList<QByteArray> letters() const;
    QString log() const;
    // The server's folder (configuration, mailbox, run/master.pid).
    QString folder() const { return m_root.path(); }
    // The log once its last line ends with `ending` (dovecot writes a
    // session's closing line after the client has gone), or as it stands
    // after a hung program's time.
    QString logEndingWith(const QString& ending) const;

private:
    void own(const QString& path) const;
    QTemporaryDir m_root;
    QString m_user;
    int m_port = 0;
    bool m_asNobody = false;
    peers::ServerTether m_tether;   // ends dovecot and removes its folder with a killed test
};
