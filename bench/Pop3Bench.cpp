// POP3 receiving: `pop3_bench [letters]` (2,000 by default) letters of 20 KB
// in a dovecot mailbox on 127.0.0.1. Times a receive into an empty mail store
// (headers, analysis, the letter rows, the files) beside the honest limit of
// receiving into a database: a raw libcurl RETR of the same letters in one
// session, each parsed by GMime and written to a file, and one COPY of the
// same rows. Checks that
// the store holds every letter byte for byte; the last line is "ratio X"
// (our median time divided by the baseline's; alternating runs, the first of
// each side printed apart as the first use in the program, 10 more each).
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
//
// `pop3_bench malformed`: 2,000 letters of which every twentieth is odd (no
// header block, garbage headers, NUL bytes, an unknown character set, an
// mbox line on top) received beside the same number of good letters; both
// stores must hold every letter byte for byte; "ratio X" is the mixed
// mailbox's median time divided by the good one's.
// GLib's headers use names that Qt defines as keywords: the MIME library
// comes first.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "bench/BenchSupport.h"
#include "mail/MailServices.h"
#include "mail/MailStore.h"
#include "mail/Pop3Receive.h"
#include "platform/db/Query.h"
#include "shell/HelperModule.h"
#include "shell/Scramblers.h"
#include "shell/MainWindow.h"
#include "tests/mail/DovecotServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <cstdio>
#include <curl/curl.h>

namespace {

constexpr int kLetters = 2000;
constexpr int kLetterBytes = 20 * 1024;
const int kRuns = bench::runs();

QByteArray benchLetter(int i)
{
    QByteArray out = QStringLiteral("From: Sender %1 <s%1@bench.ru>\r\nTo: me@crm.ru\r\nSubject: Letter %1\r\n"
                                    "Date: 1 May 2024 10:%2:00 +0000\r\nMessage-ID: <bench%1@bench.ru>\r\n"
                                    "Content-Type: text/plain; charset=utf-8\r\n\r\n")
                         .arg(i)
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .toUtf8();
    const QByteArray line = QByteArray("Текст письма для проверки скорости. ").repeated(2) + "\r\n";
    while (out.size() + line.size() <= kLetterBytes)
        out += line;
    return out;
}

size_t collect(char* ptr, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(ptr, qsizetype(size * count));
    return size * count;
}

// One row of the baseline's COPY, as text format: the fields the receive
// stores for a letter.
QByteArray copyField(const char* value)
{
    QByteArray out(value ? value : "");
    out.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n").replace('\r', "\\r");
    return out;
}

// The honest limit: RETR of every letter in one session, each parsed by
// GMime (sender, recipient, subject, date, Message-ID) and its text written
// to a file of its own in `folder` (as the store keeps letters), and one
// COPY of the rows; the bytes received.
qint64 rawReceive(int port, int letters, PGconn* pg, const QString& folder)
{
    CURL* c = curl_easy_init();
    QByteArray body;
    curl_easy_setopt(c, CURLOPT_USERNAME, "crm");
    curl_easy_setopt(c, CURLOPT_PASSWORD, "secret");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    qint64 total = 0;
    QByteArray rows;
    for (int n = 1; n <= letters; ++n) {
        const QByteArray url = QStringLiteral("pop3://127.0.0.1:%1/%2").arg(port).arg(n).toUtf8();
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        body.clear();
        if (curl_easy_perform(c) != CURLE_OK)
            return -1;
        total += body.size();
        QFile file(folder + QStringLiteral("/%1.eml").arg(n));
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            return -1;
        file.close();
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(body.constData(), size_t(body.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
        if (!message)
            return -1;
        auto address = [&](GMimeAddressType type) {
            char* text = internet_address_list_to_string(g_mime_message_get_addresses(message, type), nullptr, FALSE);
            QByteArray out = copyField(text);
            g_free(text);
            return out;
        };
        GDateTime* date = g_mime_message_get_date(message);
        const QByteArray when = date ? QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC)
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1()
                                     : QByteArray("\\N");
        rows += address(GMIME_ADDRESS_TYPE_FROM) + '\t' + address(GMIME_ADDRESS_TYPE_TO) + '\t'
                + copyField(g_mime_message_get_subject(message)) + '\t' + when + "\t1\t1\t"
                + copyField(g_mime_message_get_message_id(message)) + '\n';
        g_object_unref(message);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    curl_easy_cleanup(c);
    PGresult* res = PQexec(pg, "COPY POST_POP3 (\"from\", \"to\", Subject, FromDateCreate, id_user, ImageIndex, "
                               "MessageId) FROM STDIN");
    const bool copying = PQresultStatus(res) == PGRES_COPY_IN;
    PQclear(res);
    if (!copying)
        return -1;
    if (PQputCopyData(pg, rows.constData(), int(rows.size())) != 1 || PQputCopyEnd(pg, nullptr) != 1)
        return -1;
    res = PQgetResult(pg);
    const bool copied = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    while (PGresult* more = PQgetResult(pg))
        PQclear(more);
    return copied ? total : -1;
}

// The client as the program runs it: a main window logged in as user 1 with
// the mail services, its POP3 account pointed at a server and a store folder.
struct Client {
    explicit Client(const db::ConnectParams& params)
    {
        main.mainADOConnection.open(params);
        currentUserId = 1;
        installMailServices(&main);
    }
    db::Connection& conn() { return main.mainADOConnection; }
    void pointAt(int port, const QString& folder)
    {
        conn().exec(QStringLiteral("delete from CONSTANTS_POP3"));
        db::Query(conn(), QStringLiteral("insert into CONSTANTS_POP3 (UserName, Password, Host, Port, id_user, PATH, "
                                         "UsePop3) values ('crm', :@pw, '127.0.0.1', :@port, 1, :@path, 1)"))
            .bind(QStringLiteral("pw"), shared::encodeMailPassword(QStringLiteral("secret")))
            .bind(QStringLiteral("port"), QString::number(port))
            .bind(QStringLiteral("path"), folder)
            .execSQL();
    }
    void emptyStore(const QString& folder)
    {
        conn().exec(QStringLiteral("delete from POST_POP3; delete from POP3_BYTE; delete from POST_CHECK"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    // One receive to its end: completed or not.
    bool receive()
    {
        Pop3Receiver& pop3 = Pop3Receiver::instance();
        QEventLoop loop;
        int outcome = -1;
        QObject::connect(&pop3, &Pop3Receiver::finished, &loop, [&](int o) { outcome = o; loop.quit(); });
        if (!pop3.receiveMail(QDateTime()))
            return false;
        loop.exec();
        return outcome == Pop3Receiver::Completed;
    }

    MainWindow main;
    shared::Module helper;
};

constexpr int kMixLetters = 2000;
constexpr int kMixLetterBytes = 4 * 1024;
const int kMixRuns = bench::runs();

QByteArray filled(QByteArray head, int i)
{
    const QByteArray line = "Letter " + QByteArray::number(i) + " of the mixed mailbox, a line of its text.\r\n";
    while (head.size() + line.size() <= kMixLetterBytes)
        head += line;
    return head;
}

QByteArray goodLetter(int i)
{
    return filled(QStringLiteral("From: Sender %1 <s%1@bench.ru>\r\nTo: me@crm.ru\r\nSubject: Letter %1\r\n"
                                 "Date: 1 May 2024 10:%2:00 +0000\r\nMessage-ID: <mix%1@bench.ru>\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n\r\n")
                      .arg(i).arg(i % 60, 2, 10, QLatin1Char('0')).toUtf8(), i);
}

// The odd letters real senders write, each unique by its number.
QByteArray oddLetter(int i)
{
    const QByteArray n = QByteArray::number(i);
    switch (i % 5) {
    case 0:
        return filled("Letter " + n + " starts with its text and has no header lines.\r\n", i);
    case 1:
        return filled("@@@ " + n + " ###\r\n:::: no name\r\nSubject without colon\r\n\r\n", i);
    case 2:
        return filled("From: nul" + n + "@bench.ru\r\nTo: me@crm.ru\r\nSubject: zero" + QByteArray(1, '\0') + n
                          + "\r\nDate: 1 May 2024 10:00:00 +0000\r\n\r\nbefore" + QByteArray(1, '\0') + "after\r\n", i);
    case 3:
        return filled("From: u" + n + "@bench.ru\r\nTo: me@crm.ru\r\nSubject: \xcf\xf0\xe8\xe2\xe5\xf2 " + n
                          + "\r\nMessage-ID: <odd" + n + "@bench.ru>\r\nContent-Type: text/plain; charset=x-unknown-42"
                          "\r\n\r\n", i);
    default:
        return filled("From sender@bench.ru Mon Jan  1 10:40:36 2024\r\nFrom: foo\r\nTo: me@crm.ru\r\nSubject: mbox "
                          + n + "\r\nMessage-ID: <mbox" + n + "@bench.ru>\r\nContent-Type: text\r\n\r\n", i);
    }
}

} // namespace

// The mixed mailbox beside the good one; see the head of the file.
static int malformedMix(const bench::ThrowawayDatabase& database)
{
    DovecotServer goodServer;
    DovecotServer mixedServer;
    QList<QByteArray> good, mixed;
    for (int i = 1; i <= kMixLetters; ++i) {
        good << goodLetter(i);
        mixed << (i % 20 == 0 ? oddLetter(i) : goodLetter(i));
        goodServer.putLetter(i, good.last());
        mixedServer.putLetter(i, mixed.last());
    }
    QTemporaryDir store;
    Client client(database.params());
    auto receiveFrom = [&](const DovecotServer& server, const QList<QByteArray>& letters) -> std::pair<qint64, bool> {
        client.emptyStore(store.path());
        client.pointAt(server.port(), store.path());
        const bench::Clock clock;
        const bool completed = client.receive();
        const qint64 elapsed = clock.us();
        // Every letter stored once, byte for byte.
        QSet<QByteArray> expected(letters.cbegin(), letters.cend());
        db::Query q(client.conn(), QStringLiteral("select id from POST_POP3"));
        q.open();
        int rows = 0;
        for (; !q.eof(); q.next(), ++rows) {
            QFile f(mail::letterFilePath(store.path() + QLatin1Char('/'), q.fieldByName(QStringLiteral("id")).toLongLong()));
            if (f.open(QIODevice::ReadOnly))
                expected.remove(f.readAll());
        }
        return {elapsed, completed && rows == letters.size() && expected.isEmpty()};
    };
    bench::Series times;   // the good mailbox as the baseline
    bool complete = true;
    for (int round = 0; round < 2 * kMixRuns; ++round) {
        const bool goodTurn = bench::rawTurn(round);
        const auto [elapsed, ok] = goodTurn ? receiveFrom(goodServer, good) : receiveFrom(mixedServer, mixed);
        times.add(goodTurn, elapsed);
        complete = complete && ok;
    }
    std::printf("letters %d of %d bytes, every twentieth odd in the mixed mailbox\n", kMixLetters, kMixLetterBytes);
    if (!complete) {
        std::printf("a store does not hold every letter\n");
        return 1;
    }
    bench::printRatio(bench::report("mixed mailbox against the good one", times));
    return 0;
}

int main(int argc, char** argv)
{
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_pop3"));
    if (!surroundings)
        return 2;
    if (argc > 1 && QByteArray(argv[1]) == "malformed")
        return malformedMix(surroundings->database);
    const int count = bench::sizeArg(argc, argv, 1, kLetters);
    g_mime_init();
    const bench::ThrowawayDatabase& database = surroundings->database;
    DovecotServer server;
    QList<QByteArray> letters;
    for (int i = 1; i <= count; ++i) {
        letters << benchLetter(i);
        server.putLetter(i, letters.last());
    }
    QTemporaryDir store;
    Client client(database.params());
    db::Connection& conn = client.conn();
    client.pointAt(server.port(), store.path());
    auto emptyStore = [&] { client.emptyStore(store.path()); };
    auto ours = [&] { return client.receive(); };

    bench::Series times;
    qint64 expected = 0;
    for (const QByteArray& l : letters)
        expected += l.size();
    bool complete = true;
    for (int round = 0; round < 2 * kRuns; ++round) {
        emptyStore();
        if (bench::rawTurn(round)) {
            const bench::Clock clock;
            const qint64 got = rawReceive(server.port(), count, conn.raw(), store.path());
            times.add(true, clock.us());
            complete = complete && got == expected;
        } else {
            const bench::Clock clock;
            const bool ok = ours();
            times.add(false, clock.us());
            // Every letter stored, byte for byte.
            db::Query q(conn, QStringLiteral("select id, MessageId from POST_POP3"));
            q.open();
            int stored = 0;
            for (; !q.eof(); q.next()) {
                const int i = q.fieldByName(QStringLiteral("MessageId")).toString().mid(6).section(QLatin1Char('@'), 0, 0).toInt();
                QFile f(mail::letterFilePath(store.path() + QLatin1Char('/'), q.fieldByName(QStringLiteral("id")).toLongLong()));
                if (i >= 1 && i <= count && f.open(QIODevice::ReadOnly) && f.readAll() == letters.at(i - 1))
                    ++stored;
            }
            complete = complete && ok && stored == count;
        }
    }
    std::printf("letters %d of %d bytes\n", count, kLetterBytes);
    if (!complete) {
        std::printf("the store does not hold every letter\n");
        return 1;
    }
    bench::printRatio(bench::report("receive into an empty store against raw RETR in one session, GMime parse, a file "
                                    "a letter and one COPY", times));
    return 0;
}
