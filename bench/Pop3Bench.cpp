// POP3 receiving: 500 letters of 20 KB in a dovecot mailbox on 127.0.0.1.
// Times a receive into an empty mail store (headers, analysis, the letter
// rows, the files) beside a raw libcurl RETR of the same letters in one
// session, and checks that the store holds every letter byte for byte; the
// last line is "ratio X" (our best time divided by the raw best time;
// alternating runs). Runs against the server named by TARVIX_TEST_PGHOST/
// PGPORT in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "mail/MailServices.h"
#include "mail/MailStore.h"
#include "mail/Pop3Receive.h"
#include "platform/db/Query.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"
#include "tests/mail/DovecotServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <cstdio>
#include <curl/curl.h>

namespace {

constexpr int kLetters = 500;
constexpr int kLetterBytes = 20 * 1024;
constexpr int kRuns = 7;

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

// RETR of every letter in one session; the bytes received.
qint64 rawRetr(int port)
{
    CURL* c = curl_easy_init();
    QByteArray body;
    curl_easy_setopt(c, CURLOPT_USERNAME, "crm");
    curl_easy_setopt(c, CURLOPT_PASSWORD, "secret");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    qint64 total = 0;
    for (int n = 1; n <= kLetters; ++n) {
        const QByteArray url = QStringLiteral("pop3://127.0.0.1:%1/%2").arg(port).arg(n).toUtf8();
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        body.clear();
        if (curl_easy_perform(c) != CURLE_OK)
            return -1;
        total += body.size();
    }
    curl_easy_cleanup(c);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_pop3"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    DovecotServer server;
    QList<QByteArray> letters;
    for (int i = 1; i <= kLetters; ++i) {
        letters << benchLetter(i);
        server.putLetter(i, letters.last());
    }
    QTemporaryDir store;

    TfrmMain main;
    main.mainADOConnection.open(database.params());
    CurrentUserId = 1;
    TDMFunction helper;
    InstallMailServices(&main);
    db::Connection& conn = main.mainADOConnection;
    db::Query(conn, QStringLiteral("insert into CONSTANTS_POP3 (UserName, Password, Host, Port, id_user, PATH, UsePop3) "
                                   "values ('crm', :@pw, '127.0.0.1', :@port, 1, :@path, 1)"))
        .bind(QStringLiteral("pw"), TDMFunction::EncodeMailPassword(QStringLiteral("secret")))
        .bind(QStringLiteral("port"), QString::number(server.port()))
        .bind(QStringLiteral("path"), store.path())
        .execSQL();

    auto emptyStore = [&] {
        conn.exec(QStringLiteral("delete from POST_POP3; delete from POP3_BYTE; delete from POST_CHECK"));
        QDir(store.path()).removeRecursively();
        QDir().mkpath(store.path());
    };
    auto ours = [&]() -> bool {
        TDMPOP3& pop3 = TDMPOP3::instance();
        QEventLoop loop;
        int outcome = -1;
        QObject::connect(&pop3, &TDMPOP3::finished, &loop, [&](int o) { outcome = o; loop.quit(); });
        if (!pop3.ReceiveMail(QDateTime()))
            return false;
        loop.exec();
        return outcome == TDMPOP3::Completed;
    };

    std::vector<qint64> rawTimes, ourTimes;
    qint64 expected = 0;
    for (const QByteArray& l : letters)
        expected += l.size();
    bool complete = true;
    for (int round = 0; round < 2 * kRuns; ++round) {
        emptyStore();
        QElapsedTimer clock;
        if (bench::rawTurn(round)) {
            clock.start();
            const qint64 got = rawRetr(server.port());
            rawTimes.push_back(clock.elapsed());
            complete = complete && got == expected;
        } else {
            clock.start();
            const bool ok = ours();
            ourTimes.push_back(clock.elapsed());
            // Every letter stored, byte for byte.
            db::Query q(conn, QStringLiteral("select id, MessageId from POST_POP3"));
            q.open();
            int stored = 0;
            for (; !q.eof(); q.next()) {
                const int i = q.fieldByName(QStringLiteral("MessageId")).toString().mid(6).section(QLatin1Char('@'), 0, 0).toInt();
                QFile f(mail::LetterFile(store.path() + QLatin1Char('/'), q.fieldByName(QStringLiteral("id")).toLongLong()));
                if (i >= 1 && i <= kLetters && f.open(QIODevice::ReadOnly) && f.readAll() == letters.at(i - 1))
                    ++stored;
            }
            complete = complete && ok && stored == kLetters;
        }
    }
    std::printf("letters %d of %d bytes\n", kLetters, kLetterBytes);
    std::printf("raw RETR in one session: best %lld ms, median %lld ms\n", bench::best(rawTimes), bench::median(rawTimes));
    std::printf("receive into an empty store: best %lld ms, median %lld ms\n", bench::best(ourTimes), bench::median(ourTimes));
    if (!complete) {
        std::printf("the store does not hold every letter\n");
        return 1;
    }
    std::printf("ratio %.2f\n", bench::ratio(bench::best(ourTimes), bench::best(rawTimes)));
    return 0;
}
