// The harvest of the local mail client over a Maildir of 5,000 new letters
// (the first argument; half sent, half received, each to or from one of 200
// contacts): both passes file every letter through the filing procedures,
// against the honest limit over the same files: each read and parsed with
// GMime alone, then one hand-written insert of what ours stores (the
// letter's kind, addresses, subject, minute, body and the contact whose
// address it bears, found by a join; plan printed). Before each run the
// filed letters are taken away (outside the clock), so both sides file all
// of them; after each run every letter's row is checked against the first
// run of ours and against what the letter says. The last line is "ratio X"
// (ours divided by the baseline, medians of alternating runs, the first
// timed run of each side printed apart). Runs against the server named by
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <libpq-fe.h>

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

struct Parsed {
    QJsonArray rows;     // what the baseline's insert stores, one object a letter
    qint64 bytes = 0;    // body bytes read
};

QString firstAddress(InternetAddressList* list)
{
    if (!list || internet_address_list_length(list) < 1)
        return QString();
    InternetAddress* a = internet_address_list_get_address(list, 0);
    return INTERNET_ADDRESS_IS_MAILBOX(a) ? QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))
                                          : QString();
}

// The baseline's parse: every file read and parsed, what is stored of it
// taken (a sent letter is filed under its addressee, a received one under
// its sender). `sentFolder` tells the sent files by their path.
Parsed parseAll(const QStringList& files, const QString& sentFolder)
{
    Parsed out;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.constData(), size_t(text.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
        if (msg) {
            QString body;
            if (GMimeObject* part = g_mime_message_get_body(msg); part && GMIME_IS_TEXT_PART(part)) {
                char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
                out.bytes += qint64(qstrlen(t));
                body = QString::fromUtf8(t);
                g_free(t);
            }
            const bool sent = path.startsWith(sentFolder);
            const QString from = firstAddress(g_mime_message_get_from(msg));
            const QString to = firstAddress(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_TO));
            QString date;
            if (GDateTime* d = g_mime_message_get_date(msg)) {
                GDateTime* local = g_date_time_to_local(d);
                gchar* s = g_date_time_format(local, "%Y-%m-%d %H:%M:%S");
                date = QString::fromUtf8(s);
                g_free(s);
                g_date_time_unref(local);
            }
            QJsonObject row;
            row.insert(QStringLiteral("i"), sent ? 2 : 1);
            row.insert(QStringLiteral("f"), from);
            row.insert(QStringLiteral("t"), to);
            row.insert(QStringLiteral("s"), QString::fromUtf8(g_mime_message_get_subject(msg)));
            row.insert(QStringLiteral("d"), date);
            row.insert(QStringLiteral("b"), body);
            row.insert(QStringLiteral("k"), (sent ? to : from).trimmed().toLower());
            out.rows.append(row);
            g_object_unref(msg);
        }
        g_object_unref(parser);
        g_object_unref(stream);
    }
    return out;
}

// The baseline's one insert: every parsed letter with the contact whose
// address it bears, in one statement.
const char* const kHandWrittenInsert =
    "INSERT INTO POST_DATABASE (ImageIndex, Body, id_user, \"from\", \"to\", Subject, FromDateCreate, id_contacts) "
    "SELECT x.i, x.b, 1, x.f, x.t, x.s, date_trunc('minute', x.d), k.id_contacts "
    "FROM jsonb_to_recordset($1::jsonb) AS x(i integer, f text, t text, s text, d timestamp, b text, k text) "
    "JOIN Contacts k ON lower(trim(k.email)) = x.k";

// The filed letters, one text a row in a fixed order, for comparing runs.
QStringList filedRows(db::Connection& conn)
{
    db::Query q(conn, QStringLiteral(
        "select concat_ws('|', ImageIndex, id_user, \"from\", \"to\", Subject, FromDateCreate, id_contacts, md5(Body)) as r "
        "from POST_DATABASE order by Subject, ImageIndex, id_contacts"));
    q.open();
    QStringList rows;
    for (q.first(); !q.eof(); q.next())
        rows << q.fieldByName(QStringLiteral("r")).toString();
    return rows;
}

// Every letter filed once, of its kind, to its contact: letter i (subject
// "letter i") is sent when i is even and bears client i % kContacts.
bool everyLetterFiled(db::Connection& conn, const char* side)
{
    db::Query q(conn, QStringLiteral(
        "select count(*) as n, count(distinct Subject) as letters, "
        "count(*) filter (where ImageIndex = case when substr(Subject, 8)::int % 2 = 0 then 2 else 1 end "
        "  and id_contacts = (select k.id_contacts from Contacts k "
        "                     where k.email = 'client' || substr(Subject, 8)::int % :@contacts || '@x.ru')) as right_rows "
        "from POST_DATABASE"));
    q.bind(QStringLiteral("contacts"), kContacts).open();
    const int n = q.fieldByName(QStringLiteral("n")).toInt();
    const int letters = q.fieldByName(QStringLiteral("letters")).toInt();
    const int right = q.fieldByName(QStringLiteral("right_rows")).toInt();
    if (n != kLetters || letters != kLetters || right != kLetters) {
        std::fprintf(stderr, "%s: %d rows for %d letters (%d distinct, %d of the right kind and contact)\n", side, n,
                     kLetters, letters, right);
        return false;
    }
    return true;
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
    const QString sentFolder = store.filePath(QStringLiteral(".Sent"));

    db::Connection conn;
    conn.open(database.params());
    conn.exec(QStringLiteral("alter table Contacts add column email varchar(250); "
                             "insert into POST_FIELD (Field) values ('email'); "
                             "insert into post_user_smtp (id_user, smtp_post_address) values (1, 'me@corp.ru')"));
    conn.exec(QStringLiteral("insert into Contacts (email) select 'client' || g || '@x.ru' from generate_series(0, %1) g")
                  .arg(kContacts - 1));
    conn.exec(QStringLiteral("ANALYZE"));
    // The letters taken away again before each run, outside its clock.
    auto unfile = [&] { conn.exec(QStringLiteral("delete from POST_DATABASE; delete from POST_CHECK")); };

    harvest::PassContext ctx;
    ctx.conn = &conn;
    ctx.idUser = 1;
    ctx.settings.storeFolder = store.path();
    ctx.ownAddresses = harvest::ownAddresses(conn, 1);
    auto ours = [&] {
        ctx.cache.reset();   // a harvest starts with nothing known
        harvest::sentPass(ctx);
        harvest::inboxPass(ctx);
    };
    // The reference: what ours files of the letters, every letter checked.
    ours();
    if (!everyLetterFiled(conn, "ours"))
        return 1;
    const QStringList reference = filedRows(conn);
    // Both sides read the whole contacts table (200 rows): the join needs no index.
    if (!bench::planUsesIndex(conn.raw(), "insert",
                              QByteArray(kHandWrittenInsert).replace("$1::jsonb", "'[{\"i\":1,\"k\":\"client1@x.ru\"}]'::jsonb"), {}))
        return 1;

    qint64 parsedBytes = 0;
    bool same = true;
    auto check = [&](const char* side) {
        if (same && (!everyLetterFiled(conn, side) || filedRows(conn) != reference)) {
            std::fprintf(stderr, "%s: the filed rows differ from the first harvest's\n", side);
            same = false;
        }
    };
    const bench::Series times = bench::alternate(
        kRuns,
        [&](int) {
            unfile();
            const bench::Clock clock;
            ours();
            const qint64 us = clock.us();
            check("ours");
            return us;
        },
        [&](int) {
            unfile();
            const bench::Clock clock;
            const Parsed parsed = parseAll(files, sentFolder);
            const QByteArray json = QJsonDocument(parsed.rows).toJson(QJsonDocument::Compact);
            const char* values[] = {json.constData()};
            PGresult* res = PQexecParams(conn.raw(), kHandWrittenInsert, 1, nullptr, values, nullptr, nullptr, 0);
            const qint64 us = clock.us();
            if (PQresultStatus(res) != PGRES_COMMAND_OK) {
                std::fprintf(stderr, "the hand-written insert failed: %s\n", PQresultErrorMessage(res));
                same = false;
            }
            PQclear(res);
            parsedBytes = parsed.bytes;
            check("baseline");
            return us;
        });
    std::printf("letters %d (new at each run), filed rows %lld a run, parsed body bytes %lld\n", kLetters,
                qint64(reference.size()), parsedBytes);
    if (!same)
        return 1;
    std::printf("every letter's row is the same on both sides and in every run\n");
    bench::printRatio(bench::report("harvest of new letters against the GMime parse and one hand-written insert", times));
    return 0;
}
