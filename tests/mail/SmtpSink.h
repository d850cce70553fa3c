/*
 * Runs a Python mail peer as a child process for the length of a test and exchanges messages,
 * envelopes and replies with it through one temporary folder. The constructor starts the peer and
 * blocks until it has printed its port, so a built object is ready for clients. The reading
 * methods look into the folder afresh on each call, while setReplies() writes a file there.
 * Destruction ends the child first and removes the folder last.
 */
#pragma once

#include "tests/support/ServerTether.h"
#include "tests/support/Waits.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <stdexcept>

// The SMTP sink of the tests (tests/support/smtp_sink.py) on 127.0.0.1,
// optionally with STARTTLS (a fresh self-signed certificate in `caFile`),
// or one of its raw peers (`mode` "close", "stall" or "script").
class SmtpSink {
public:
    // Pass `mode` as a QString: a bare literal such as "close" would convert to bool and start the
    // plain sink with TLS.
    explicit SmtpSink(bool tls = false) : SmtpSink(QStringLiteral("sink"), tls) {}
    explicit SmtpSink(const QString& mode, bool tls = false)
    {
        QStringList args{QStringLiteral(TARVIX_SMTP_SINK), mode, folder.path()};
        if (tls) {
            caFile = folder.filePath(QStringLiteral("cert.pem"));
            const QString key = folder.filePath(QStringLiteral("key.pem"));
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                           QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), caFile,
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                           QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
            // Both files must be on disk before the peer starts, as it is given only their paths.
            openssl.waitForFinished(testwait::hungMs);
            args << caFile << key;
        }
        process.start(QStringLiteral("/usr/bin/python3"), args);
        // processId() is 0 until the child runs, so the scripts can only be built after this wait.
        if (process.waitForStarted(testwait::hungMs))
            tether = peers::ServerTether(peers::killScript(process.processId()) + peers::removeScript(folder.path()));
        if (!process.waitForReadyRead(testwait::hungMs))
            throw std::runtime_error("the SMTP sink did not start");
        port = process.readLine().trimmed().toInt();
    }
    ~SmtpSink()
    {
        // End of file on stdin comes first; kill() is for a peer still running after 10 s, and as
        // it does not wait itself, the second wait collects the child.
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
        tether.release();
    }
    // The received messages in the order of arrival.
    QList<QByteArray> letters() const
    {
        QStringList files = QDir(folder.path()).entryList({QStringLiteral("*.eml")}, QDir::Files);
        // Numeric order, because by name "10.eml" would come before "2.eml".
        std::sort(files.begin(), files.end(),
                  [](const QString& a, const QString& b) { return a.section('.', 0, 0).toInt() < b.section('.', 0, 0).toInt(); });
        QList<QByteArray> out;
        for (const QString& f : files) {
            QFile file(folder.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                out << file.readAll();
        }
        return out;
    }
    // Recipients, then the "FROM", "TLS" and "LOGIN" lines of the n-th message (1-based).
    QStringList envelope(int n) const
    {
        QFile f(folder.filePath(QStringLiteral("%1.rcpt").arg(n)));
        // A file ending in a line feed gives an empty last entry; a missing file gives an empty
        // list.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')) : QStringList();
    }

    // The "script" peer: every command line clients sent, in order, as sent.
    QList<QByteArray> transcript() const
    {
        QFile f(folder.filePath(QStringLiteral("transcript")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        // The final line feed leaves an empty piece, which is dropped; a CR before a line feed
        // stays, so "QUIT\r\n" gives "QUIT\r".
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The "script" peer's replies: a command's first word to its reply.
    void setReplies(const QList<QPair<QString, QString>>& replies) const
    {
        // Each call replaces the whole set; an empty list writes "{}".
        QString json = QStringLiteral("{");
        for (const auto& [command, reply] : replies)
            json += (json.size() > 1 ? QStringLiteral(",") : QString()) + jsonText(command) + QLatin1Char(':') + jsonText(reply);
        QFile f(folder.filePath(QStringLiteral("replies.json")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("the replies cannot be written");
        f.write((json + QLatin1Char('}')).toUtf8());
    }

    QTemporaryDir folder;
    QProcess process;
    QString caFile;
    int port = 0;
    peers::ServerTether tether;

private:
    static QString jsonText(QString text)
    {
        // Backslashes go first, or those added for the quotes and line ends would be doubled.
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""))
            .replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
};
