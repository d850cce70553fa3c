// The harvest of the local mail client over a Maildir of 5,000 letters
// (half sent, half received) that are all filed already: a check that files
// nothing (both passes, through the filing procedures) beside parsing the
// same files with GMime alone. Checks that the store still holds exactly the
// filed rows; the last line is "ratio X" (ours divided by the bare parse,
// medians of alternating runs, the first timed run of each side printed
// apart). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "bench/BenchSupport.h"
#include "mail/harvest/MailHarvest.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

namespace {

int kLetters = 5000;   // the first argument changes it
constexpr int kContacts = 200;
const int kRuns = bench::runs();

QByteArray benchHarvestLetter(int i, bool sent)
{
    const QByteArray partner = "client" + QByteArray::number(i % kContacts) + "@x.ru";
    const QByteArray me = "me@corp.ru";
    QByteArray out = "From: " + (sent ? me : partner) + "\r\nTo: " + (sent ? partner : me) +
                     "\r\nSubject: letter " + QByteArray::number(i) +
                     "\r\nDate: Fri, 1 Mar 2024 10:" + QByteArray::number(10 + i % 50) + ":00 +0000"
                     "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int line = 0; line < 20; ++line)
        out += "Line " + QByteArray::number(line) + " of letter " + QByteArray::number(i) + ": some text.\r\n";
    return out;
}

// The bare parse: every file read and parsed, its body taken.
qint64 parseAll(const QStringList& files)
{
    qint64 bytes = 0;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.constData(), size_t(text.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
        if (msg) {
            if (GMimeObject* body = g_mime_message_get_body(msg); body && GMIME_IS_TEXT_PART(body)) {
                char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
                bytes += qint64(qstrlen(t));
                g_free(t);
            }
            g_object_unref(msg);
        }
        g_object_unref(parser);
        g_object_unref(stream);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    kLetters = bench::sizeArg(argc, argv, 1, kLetters);
    bench::offscreenUnlessSet();
    QGuiApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    g_mime_init();
    bench::TemporarySettings settings;
    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_harvest"));
    QTemporaryDir store;
    QStringList files;
    for (const char* sub : {"cur", ".Sent/cur"})
        QDir().mkpath(store.filePath(QString::fromLatin1(sub)));
    for (int i = 0; i < kLetters; ++i) {
        const bool sent = i % 2 == 0;
        const QString path = store.filePath(QStringLiteral("%1/%2.eml").arg(sent ? ".Sent/cur" : "cur").arg(i, 5, 10,
                                                                                                     QLatin1Char('0')));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(benchHarvestLetter(i, sent));
        files << path;
    }

    db::Connection conn;
    conn.open(database.params());
    conn.exec(QStringLiteral("alter table Contacts add column email varchar(250); "
                             "insert into POST_FIELD (Field) values ('email'); "
                             "insert into post_user_smtp (id_user, smtp_post_address) values (1, 'me@corp.ru')"));
    for (int i = 0; i < kContacts; ++i)
        db::Query(conn, QStringLiteral("insert into Contacts (email) values (:@e)"))
            .bind(QStringLiteral("e"), QStringLiteral("client%1@x.ru").arg(i)).execSQL();

    harvest::PassContext ctx;
    ctx.conn = &conn;
    ctx.idUser = 1;
    ctx.settings.storeFolder = store.path();
    ctx.ownAddresses = harvest::ownAddresses(conn, 1);
    auto ours = [&] {
        ctx.cache.reset();   // a check starts with nothing known
        harvest::sentPass(ctx);
        harvest::inboxPass(ctx);
    };
    ours();   // files every letter once
    const qint64 filed = db::Query(conn, QStringLiteral("select count(*) as n from POST_DATABASE")).run()
                             .fieldByName(QStringLiteral("n")).toLongLong();

    qint64 parsedBytes = 0;
    const bench::Series times = bench::alternate(
        kRuns,
        [&](int) {
            const bench::Clock clock;
            ours();
            return clock.us();
        },
        [&](int) {
            const bench::Clock clock;
            parsedBytes = parseAll(files);
            return clock.us();
        });
    const qint64 after = db::Query(conn, QStringLiteral("select count(*) as n from POST_DATABASE")).run()
                             .fieldByName(QStringLiteral("n")).toLongLong();
    std::printf("letters %d, filed rows %lld, parsed body bytes %lld\n", kLetters, filed, parsedBytes);
    if (filed != kLetters || after != filed) {
        std::printf("the filed rows are not one per letter\n");
        return 1;
    }
    bench::printRatio(bench::report("check that files nothing against the GMime parse alone", times));
    return 0;
}
