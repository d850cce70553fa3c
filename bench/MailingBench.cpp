// The mailing run: 2,000 recipients of one task sent to the SMTP sink with no
// pause, against a raw loop that does what the run's result needs: one
// select of the recipients, each letter built and sent with libcurl over one
// connection each, then one statement writing every sent letter's row of the
// task's log, its outgoing letter and its contact's history link (the rows
// the raw loop writes are removed outside its clock). After every run of ours each letter the
// sink took is read with GMime and checked against what the task asked: one
// letter a recipient, to his address, with the task's subject and his
// greeting before the task's text. Prints the times (medians of alternating
// runs, the first run of each side apart as the first use in the program)
// and "ratio X".
//
//   mailing_bench [recipients = 2000]
#include "bench/BenchSupport.h"
#include "tests/mail/ReadLetter.h"
#include "mail/mailing/MailingLetter.h"
#include "mail/mailing/MailingRun.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <cstring>

namespace {

int kRecipients = 2000;   // the first argument changes it
// Runs of each side: the main loop makes twice as many turns, and the closing check expects
// recipients times this number of accepted rows.
const int kRuns = bench::runs();

// The place reached in a message between two calls of the read callback. It only points at the
// message, which must stay alive until the transfer ends.
struct MailingBenchUpload {
    const QByteArray* data;
    qsizetype offset = 0;
};

// libcurl calls this until it returns 0, which ends the message. With a 16,384-byte buffer, a
// 20,000-byte message goes out as 16,384 bytes, then 3,616, then 0.
size_t mailingBenchRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<MailingBenchUpload*>(user);
    const qsizetype n = qMin<qsizetype>(qsizetype(size * count), up->data->size() - up->offset);
    std::memcpy(buffer, up->data->constData() + up->offset, size_t(n));
    up->offset += n;
    return size_t(n);
}

// Makes a new handle for every letter, so no connection is reused. True only when the whole SMTP
// exchange ended with CURLE_OK; the raw loop logs a letter on that answer alone.
bool rawSend(int port, const QByteArray& to, const QByteArray& message)
{
    CURL* curl = curl_easy_init();
    const QByteArray url = "smtp://127.0.0.1:" + QByteArray::number(port);
    MailingBenchUpload up{&message};
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<crm@firm.ru>");
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, mailingBenchRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    // With a recipient list set, it is the upload flag that makes libcurl send a mail with its
    // body taken from the read callback.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    // libcurl keeps only a pointer to the recipient list, so the list may be freed only after the
    // transfer has returned.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

// A letter the sink took: the envelope's recipient and the whole message.
struct SinkLetter {
    QString recipient;
    QByteArray message;
};

// The letters in the sink's folder, which is emptied.
QList<SinkLetter> takeSinkLetters(const QString& folder)
{
    QDir dir(folder);
    QList<SinkLetter> out;
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
        // The two files of a letter share a base name: cutting the four characters of ".eml" turns
        // "7.eml" into "7.rcpt".
        const QString envelope = name.chopped(4) + QStringLiteral(".rcpt");
        QFile eml(dir.filePath(name));
        QFile rcpt(dir.filePath(envelope));
        // A letter with either file unreadable is left out of the result, yet both files are still
        // removed below; in a checked run it then shows up as a recipient without a letter.
        if (eml.open(QIODevice::ReadOnly) && rcpt.open(QIODevice::ReadOnly))
            out.append({QString::fromUtf8(rcpt.readLine()).trimmed(), eml.readAll()});
        eml.close();
        rcpt.close();
        // Letters left here would be read again after the next run and counted as second letters
        // to the same recipients.
        dir.remove(name);
        dir.remove(envelope);
    }
    return out;
}

// The letters of one run against the task: recipient N is "clientN@x.ru",
// greeted "Уважаемый Клиент N!" above the task's text, under the task's
// subject, each once. The number of faults (the first printed).
int mailingBenchFaults(const QList<SinkLetter>& letters, int recipients, const QString& subject, const QString& text)
{
    static const QRegularExpression address(QStringLiteral("^client(\\d+)@x\\.ru$"));
    int faults = 0;
    auto fault = [&](const QString& what) {
        // Every fault is counted, but only the first five are printed, so a run that fails
        // throughout doesn't flood the output.
        if (++faults <= 5)
            std::fprintf(stderr, "%s\n", qPrintable(what));
    };
    QSet<int> served;
    for (const SinkLetter& l : letters) {
        const auto m = address.match(l.recipient);
        // 0 stands for an address that doesn't match; toInt also gives 0 for a number too large
        // for an int. Both fall below the first valid recipient, 1.
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        // Strange addresses, numbers beyond the recipient count and second letters to one
        // recipient all end here, and their content is not read.
        if (n < 1 || n > recipients || served.contains(n)) {
            fault(QStringLiteral("a letter to %1 that was not asked for").arg(l.recipient));
            continue;
        }
        served.insert(n);
        const ReadLetter read(l.message);
        // The number is filled in before the text is appended, so a percent sign in the task's
        // text can't be taken for a placeholder. Recipient 17 gives "Уважаемый Клиент 17!", an
        // empty line, then the text.
        const QString html = QStringLiteral("Уважаемый Клиент %1!<div><br></div>").arg(n) + text;
        // The envelope's recipient is compared with the address in the letter's own header, since
        // SMTP carries the two separately and they can differ.
        if (read.to != l.recipient)
            fault(QStringLiteral("%1: addressed to \"%2\"").arg(l.recipient, read.to));
        if (read.subject != subject)
            fault(QStringLiteral("%1: subject \"%2\"").arg(l.recipient, read.subject));
        if (read.html != html)
            fault(QStringLiteral("%1: text \"%2\"").arg(l.recipient, read.html.left(80)));
    }
    // Catches letters that never came, which the loop can't see. It adds one fault however many
    // recipients are missing.
    if (served.size() != recipients)
        fault(QStringLiteral("%1 of %2 recipients got their letter").arg(served.size()).arg(recipients));
    return faults;
}

} // namespace

int main(int argc, char** argv)
{
    kRecipients = bench::sizeArg(argc, argv, 1, kRecipients);
    bench::offscreenUnlessSet();
    QCoreApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    bench::TemporarySettings settings;
    QTemporaryDir data;
    // Points the per-user data folder at a temporary one, which is removed when main returns.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    bench::ThrowawayDatabase database(QStringLiteral("tarvix_mailing_bench"));

    // Declared before the process, so it is destroyed after it and the folder outlives the sink
    // that writes into it.
    QTemporaryDir sinkFolder;
    QProcess sink;
    sink.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TARVIX_SMTP_SINK), QStringLiteral("sink"), sinkFolder.path()});
    if (!sink.waitForStarted(10000) || !sink.waitForReadyRead(20000)) {
        std::printf("the SMTP sink did not start\n");
        return 1;
    }
    // The first line the sink prints is the port it listens on, which is why the start above also
    // waits for output.
    const int port = sink.readLine().trimmed().toInt();

    db::Connection conn;
    conn.open(database.params());
    // The two contact columns get captions here. The task below names the mail column by its
    // caption, 'Почта', and the name column by its column name, 'fio'.
    conn.exec(QStringLiteral(
        "alter table Contacts add column email varchar(250);"
        "alter table Contacts add column fio varchar(250);"
        "insert into POST_FIELD (Field) values ('email');"
        "insert into Field_Name (Field, Field_Name) values ('email', 'Почта'), ('fio', 'ФИО');"
        "insert into CONSTANTS_SENDING (id_user, IP_POSTSERVER, PostMail, Port) values (1, '127.0.0.1', 'crm@firm.ru', '25');"
        "insert into FILTERS_NAME (name, id_user) values ('Все', 1);"));
    // One statement creates the contacts and links each to tree 1, the tree the raw loop selects
    // its recipients from.
    conn.exec(QStringLiteral(
        "with c as (insert into Contacts (email, fio) select 'client' || g || '@x.ru', 'Клиент ' || g "
        "           from generate_series(1, %1) g returning id_contacts) "
        "insert into linksTreeContacts (id_tree, id_contacts) select 1, id_contacts from c").arg(kRecipients));
    const QString body = QStringLiteral("<p>Новости компании: скидки недели.</p>").repeated(20);
    db::Query t(conn, QStringLiteral("insert into SHEDULER_TASK (TaskName, Theme, FieldMail, FieldFIO, FirstLineBegin, FirstLineEnd, notes_cid) "
                                     "values ('Новости', 'Новости', 'Почта', 'fio', 'Уважаемый', '!', :@b) returning id_task"));
    const int task = t.bind(QStringLiteral("b"), body.toUtf8()).run().fieldByName(QStringLiteral("id_task")).toInt();
    // Ties the task to schedule 1 and that schedule to the filter just inserted, found as the
    // highest filter id.
    conn.exec(QStringLiteral("insert into sheduler (id, id_task, id_user, id_shguide, intVal, DateBegin, FlagDelete) "
                             "values (1, %1, 1, 4, 1, localtimestamp, 0);"
                             "insert into SHEDULER_FILRERS (id_sheduler, id_filtersname) select 1, max(id_filtersname) from FILTERS_NAME")
                  .arg(task));

    MailingSettings s;
    s.params = database.params();
    s.idUser = 1;
    s.postMail = QStringLiteral("crm@firm.ru");
    s.port = QString::number(port);
    s.timePost = 10;
    s.server = QStringLiteral("127.0.0.1");
    // Nothing in this program sets it. The worker gets its address, so it has to outlive every
    // run.
    std::atomic<bool> stop{false};
    // Each run gets a fresh worker, and wait() blocks until it finishes, so the caller's clock
    // covers the whole mailing.
    auto ours = [&] {
        MailingWorker worker(MailingWorker::Kind::Run, s, task, 0, &stop);
        worker.start();
        worker.wait();
    };
    // Opened once ahead of the rounds, so the raw side's times don't include connecting.
    db::Connection rawConn;
    rawConn.open(database.params());
    PGconn* pg = rawConn.raw();
    const QByteArray bodyUtf8 = body.toUtf8(), taskText = QByteArray::number(task);
    // Returns the number of letters sent, or 0 when the log statement fails, so that a raw run
    // without its rows can't pass the closing check.
    auto raw = [&] {
        PGresult* to = PQexec(pg, "select k.id_contacts, k.email, k.fio from Contacts k join linksTreeContacts l "
                                  "on l.id_contacts = k.id_contacts where l.id_tree = 1 order by k.id_contacts");
        QJsonArray sentRows;
        for (int r = 0; r < PQntuples(to); ++r) {
            mailing::MailingLetter l;
            l.fromAddress = s.postMail;
            l.to = QString::fromUtf8(PQgetvalue(to, r, 1));
            l.subject = QStringLiteral("Новости");
            l.html = QStringLiteral("Уважаемый %1 !<div><br></div>").arg(QString::fromUtf8(PQgetvalue(to, r, 2))) + body;
            l.messageId = QStringLiteral("%1@bench").arg(QString::fromLatin1(PQgetvalue(to, r, 0)));
            // Only letters that were sent go into the log: "a" is the address and "c" the contact
            // id, the names the record set in the statement below declares.
            if (rawSend(port, l.to.toUtf8(), mailing::buildMailingLetter(l)))
                sentRows.append(QJsonObject{{QStringLiteral("a"), l.to},
                                            {QStringLiteral("c"), QByteArray(PQgetvalue(to, r, 0)).toInt()}});
        }
        PQclear(to);
        const QByteArray rows = QJsonDocument(sentRows).toJson(QJsonDocument::Compact);
        // Sent as zero-terminated text with types left to the server, hence the casts in the
        // statement. The array only borrows the buffers, which must live through the call.
        const char* values[] = {rows.constData(), bodyUtf8.constData(), taskText.constData()};
        // PostgreSQL runs the insert in "res" although nothing reads it. New outbox ids find their
        // contacts again by address, which works because each address occurs once. Session -1
        // marks the log rows for removal.
        PGresult* log = PQexecParams(
            pg,
            "with r as (select * from json_to_recordset($1::json) as r(a text, c integer)), "
            "res as (insert into joPostContacts (id_session, id_user, curdate, Postmail, Successful, Id_shedulerTask) "
            "        select -1, 1, localtimestamp, r.a, 1, $3::integer from r), "
            "box as (insert into OUTBOX (id_user, post, datetime, UsFrom, UsTo, Body, Subject, ShortFileName) "
            "        select 1, null, localtimestamp, 'crm@firm.ru', r.a, $2, 'Новости', '' from r returning id, UsTo) "
            "insert into OUTBOX_HISTORY (id_user, id_contacts, id_outbox) select 1, r.c, box.id from box join r on r.a = box.UsTo",
            3, nullptr, values, nullptr, nullptr, 0);
        const bool logged = PQresultStatus(log) == PGRES_COMMAND_OK;
        if (!logged)
            std::fprintf(stderr, "the raw log failed: %s\n", PQresultErrorMessage(log));
        PQclear(log);
        return logged ? int(sentRows.size()) : 0;
    };
    // The raw loop's rows (its outgoing letters those after `lastOutbox`),
    // removed outside its clock.
    auto lastOutbox = [&] {
        // An empty table gives 0, so the later removal by "greater than" covers every row.
        return db::Query(conn, QStringLiteral("select coalesce(max(id), 0) as n from OUTBOX")).run()
            .fieldByName(QStringLiteral("n")).toLongLong();
    };
    // Relies on nothing else writing letters during the raw turn. If the highest id was 4000 and
    // the raw loop added 4001 to 6000, just those go and the rows of our runs stay.
    auto removeRawRows = [&](qint64 last) {
        conn.exec(QStringLiteral("delete from OUTBOX_HISTORY where id_outbox > %1; delete from OUTBOX where id > %1; "
                                 "delete from joPostContacts where id_session = -1").arg(last));
    };

    bench::Series times;
    int rawSent = 0;
    int faults = 0;
    qint64 checked = 0;
    for (int round = 0; round < 2 * kRuns; ++round) {
        // Read before the clock starts, as it must precede the raw rows but not count in their
        // time. Our turns don't use it.
        const qint64 last = bench::rawTurn(round) ? lastOutbox() : 0;
        const bench::Clock clock;
        if (bench::rawTurn(round)) {
            rawSent = raw();
            times.add(true, clock.us());
            // The raw letters are thrown away unread; this only empties the folder for our next
            // run.
            takeSinkLetters(sinkFolder.path());
            removeRawRows(last);
        } else {
            ours();
            times.add(false, clock.us());
            const QList<SinkLetter> sent = takeSinkLetters(sinkFolder.path());
            checked += sent.size();
            faults += mailingBenchFaults(sent, kRecipients, QStringLiteral("Новости"), body);
        }
    }
    // The raw loop also writes successful rows, but they are removed after each of its turns, so
    // what is counted here comes from our runs.
    const qint64 accepted = db::Query(conn, QStringLiteral("select count(*) as n from joPostContacts where Successful = 1")).run()
                                .fieldByName(QStringLiteral("n")).toLongLong();
    const qint64 outbox = db::Query(conn, QStringLiteral("select count(*) as n from OUTBOX_HISTORY")).run()
                              .fieldByName(QStringLiteral("n")).toLongLong();
    // Gives the sink the end of its standard input, then allows it up to ten seconds to exit.
    sink.closeWriteChannel();
    sink.waitForFinished(10000);
    std::printf("recipients %d, raw sent %d, accepted rows %lld, history rows %lld; %lld letters of ours read at the "
                "sink, each checked for its recipient, subject and text: %d faults\n",
                kRecipients, rawSent, accepted, outbox, checked, faults);
    // Our rows add up over all runs: 2,000 recipients and 11 runs need 22,000 accepted rows and as
    // many history rows. The raw count is that of the last raw turn.
    if (rawSent != kRecipients || accepted != qint64(kRecipients) * kRuns || outbox != accepted || faults > 0) {
        std::printf("not every letter was sent as the task asked and journalled\n");
        return 1;
    }
    bench::printRatio(bench::report("mailing run against a raw select, libcurl loop and one log statement", times));
    return 0;
}
