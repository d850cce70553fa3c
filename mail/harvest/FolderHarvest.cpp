/*
 * Copies letters from a mail client's folders into the company database, filed under the contacts
 * whose email field holds the other party's address. The FolderStore passes, checkFullOe and
 * folderStoreUnique, list the folders with folderList, clean the addresses and insert rows through
 * folderFileRows, which skips rows already there. The mailclient::Folder passes, uniqueSentPass
 * and uniqueInboxPass, settle sender and recipient first and hand each matching letter to
 * fileLetter. Every pass reports progress -1 with the total before the first letter, then a count
 * from 1 upwards, and asks for a stop only after a letter is finished.
 */
#include "mail/harvest/FolderHarvest.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/mailclient/MailClientStore.h"
#include "shell/StoredLetters.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFolderHarvest, "tarvix.mail.folderharvest")

namespace harvest {

namespace {

// The folder store as the helper module's folder walk reads it.
class FolderStoreWalk : public shared::MailStoreReader {
public:
    explicit FolderStoreWalk(mailclient::FolderStore& store) : m_store(store) {}
    int firstFolder(int parentId, int& id, QString& name, int& subfolders) override
    {
        return m_store.firstFolder(parentId, id, name, subfolders);
    }
    int nextFolder(int& id, QString& name, int& subfolders) override
    {
        return m_store.nextFolder(id, name, subfolders);
    }

private:
    // Borrowed, not owned: the store must outlive the walk, which folderList keeps as a local for
    // one listing.
    mailclient::FolderStore& m_store;
};

// The letter's plain text, decoded to Unicode by its own character set.
QString folderLetterBody(const QByteArray& source)
{
    try {
        return mailclient::parseLetter(source).body;
    } catch (const mailclient::MailClientError&) {
        // A letter that cannot be parsed is still filed, only without its text; folderBodyLines
        // then turns the empty body into a single line end.
        return QString();
    }
}

// One row per contact holding `partner`, unless that contact has the row.
int folderFileRows(db::Connection& conn, int idUser, const QString& field, int imageIndex, const QString& from,
                   const QString& to, const QString& partner, const QString& subject, const QDateTime& date,
                   const QString& body)
{
    // Counts inserted rows only, so filing the same letter a second time returns 0.
    int stored = 0;
    for (int contact : contactsHolding(conn, field, partner)) {
        // The duplicate key is user, both addresses, subject, contact and the minute of the date;
        // the body is not compared. Letters of 12:30:05 and 12:30:50 with the same key therefore
        // count as one, while 12:31:00 makes a new row. The check runs per contact, so a contact
        // that gained the address later still gets its row when the letter is read again.
        db::Query find(conn, QStringLiteral(
            "select id from POST_DATABASE where id_user=:@id_user and \"to\"=:@to and \"from\"=:@from "
            "and Subject=:@subject and id_contacts=:@contact "
            "and date_trunc('minute', FromDateCreate) = date_trunc('minute', :@date::timestamp) limit 1"));
        find.bind(QStringLiteral("id_user"), idUser).bind(QStringLiteral("to"), to).bind(QStringLiteral("from"), from);
        find.bind(QStringLiteral("subject"), subject).bind(QStringLiteral("contact"), contact);
        find.bind(QStringLiteral("date"), date).open();
        if (!find.isEmpty())
            continue;
        db::Query ins(conn, QStringLiteral(
            "insert into POST_DATABASE (Body, ImageIndex, id_user, \"from\", \"to\", Subject, FromDateCreate, "
            "id_contacts) values (:@body, :@image, :@id_user, :@from, :@to, :@subject, :@date, :@contact)"));
        ins.bind(QStringLiteral("body"), body).bind(QStringLiteral("image"), imageIndex);
        ins.bind(QStringLiteral("id_user"), idUser).bind(QStringLiteral("from"), from).bind(QStringLiteral("to"), to);
        ins.bind(QStringLiteral("subject"), subject).bind(QStringLiteral("date"), date);
        ins.bind(QStringLiteral("contact"), contact).execSQL();
        ++stored;
    }
    return stored;
}

// Rebuilds the text with CR LF after every line, whichever of LF or CR LF it came with. The last
// line gets one too: "a\nb" becomes "a\r\nb\r\n", and "a\n" becomes "a\r\n\r\n" because the split
// yields an empty last line.
QString folderBodyLines(const QByteArray& source)
{
    QStringList lines = folderLetterBody(source).split(QLatin1Char('\n'));
    QString out;
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        out += line + QStringLiteral("\r\n");
    }
    return out;
}

// A run without a stop callback is never stopped; the callback is tested first because it may be
// unset.
bool folderStopped(const FolderRun& run)
{
    return run.stop && run.stop();
}

// Files one letter of a one-address pass; a letter refused for its own data
// is logged and the pass goes on, a failure of the server ends it.
void folderFileOne(PassContext& ctx, bool sent, const mailclient::Letter& letter, const QString& sender,
                   const QString& address)
{
    try {
        fileLetter(*ctx.conn, sent, letter, sender, address, ctx.idUser);
    } catch (const db::DbError& e) {
        // A row fault concerns this letter alone. Any other database error is rethrown unchanged,
        // since the following letters would meet it as well.
        if (!e.rowFault())
            throw;
        qCWarning(lcFolderHarvest) << "filing a letter failed" << e.message();
    }
}

void folderRecordCheck(db::Connection& conn, int idUser)
{
    // The database function is selected for its effect; its result is not read.
    db::Query(conn, QStringLiteral("select POST_NEWCREATEDATE(:@id_user)")).bind(QStringLiteral("id_user"), idUser)
        .execSQL();
}

} // namespace

// Maps Russian letters from KOI8 to Windows-1251 byte by byte, so the length stays the same and
// bytes below 0xC0 pass unchanged.
QByteArray koi8ToWin1251(const QByteArray& text)
{
    // Indexed by byte minus 0xC0, in KOI8 order: 32 small letters, then 32 capitals. Order and
    // length must stay exact, as the index runs up to 63.
    static const char16_t koi[] = u"юабцдефгхийклмнопярстужвьызшэщчъЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ";
    QByteArray out = text;
    for (char& ch : out) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0xC0) {
            const char16_t letter = koi[b - 0xC0];
            // Windows-1251 keeps the alphabet in order, capitals from 0xC0 and small letters from
            // 0xE0, so the distance from the first letter gives the byte. 0xC0 is "ю", 30 places
            // after "а", and becomes 0xFE.
            ch = static_cast<char>(letter >= u'а' ? 0xE0 + (letter - u'а') : 0xC0 + (letter - u'А'));
        }
    }
    return out;
}

// Takes what follows the last "<" up to the next ">", trimmed: "Name <box>" gives "box". Text
// without brackets is only trimmed, and empty text stays empty.
QString cleanMailAddress(const QString& text)
{
    QString s = text;
    qsizetype lt;
    while ((lt = s.indexOf(QLatin1Char('<'))) >= 0)
        s = s.mid(lt + 1);
    const qsizetype gt = s.indexOf(QLatin1Char('>'));
    if (gt >= 0)
        s.truncate(gt);
    return s.trimmed();
}

// Splits at semicolons and drops the entries that clean to nothing: "A <x>; ;y" gives "x" and "y".
// Order and repeated addresses are kept.
QStringList cleanRecipients(const QString& recipients)
{
    QStringList out;
    for (const QString& part : recipients.split(QLatin1Char(';'))) {
        const QString address = cleanMailAddress(part);
        if (!address.isEmpty())
            out.append(address);
    }
    return out;
}

// Finds contacts by one entry of their email field, which may hold several addresses separated by
// commas. Entries are compared whole, ignoring case and outer spaces, so part of an address does
// not match. The exists test returns a contact once even if it lists the address twice.
QList<int> contactsHolding(db::Connection& conn, const QString& field, const QString& address)
{
    QList<int> out;
    // Without this an empty address would match the empty entry that a stray comma leaves in a
    // contact's field. Callers may thus pass an empty partner and simply get no rows.
    if (field.isEmpty() || address.trimmed().isEmpty())
        return out;
    // A column name cannot be a bound value, so it goes into the text as a quoted identifier.
    // Quoting makes it case-sensitive, hence the lower case.
    db::Query q(conn, QStringLiteral(
        "select c.id_contacts from contacts c where exists (select 1 from "
        "unnest(string_to_array(c.%1::text, ',')) m(a) where lower(trim(m.a)) = lower(trim(:@address))) "
        "order by c.id_contacts").arg(db::Connection::quoteIdent(field.toLower())));
    q.bind(QStringLiteral("address"), address).open();
    for (; !q.eof(); q.next())
        out.append(q.fieldByName(QStringLiteral("id_contacts")).toInt());
    return out;
}

// Files one letter for each own address it touches and returns the number of new rows. ImageIndex
// 1 marks a received letter, with the sender as partner; 2 marks a sent one, with a row set per
// recipient. A letter from an own address to two recipients, each held by one contact, gives two
// rows. A letter to oneself can pass through both branches.
int xCheckFullMessage(db::Connection& conn, int idUser, const QString& field, const QString& sender,
                      const QString& recipients, const QString& charset, const QByteArray& source,
                      const QDateTime& date, const QString& subject)
{
    Q_UNUSED(charset) // the letter's own headers decide its decoding
    const QStringList to = cleanRecipients(recipients);
    const QString from = cleanMailAddress(sender);
    const QString topic = subject.trimmed();
    QString body;
    bool haveBody = false;
    // Decodes the source at the first matching address and keeps the result, so letters that match
    // no own address are never parsed and the others only once.
    auto letterBody = [&] {
        if (!haveBody) {
            body = folderBodyLines(source);
            haveBody = true;
        }
        return body;
    };
    int stored = 0;
    for (const QString& own : ownAddresses(conn, idUser)) {
        if (own.isEmpty())
            continue;
        if (to.contains(own))
            stored += folderFileRows(conn, idUser, field, 1, from, own, from, topic, date, letterBody());
        if (from == own)
            for (const QString& r : to)
                stored += folderFileRows(conn, idUser, field, 2, from, r, r, topic, date, letterBody());
    }
    return stored;
}

// Walks the folder tree with a queue instead of recursion: the first call starts at parent 0, and
// each later call takes the next id from the front while the helper is given the same queue and
// result list. The walk ends when the queue is empty.
QList<QPair<int, QString>> folderList(mailclient::FolderStore& store)
{
    FolderStoreWalk walk(store);
    QStringList ids;
    QList<shared::MailFolderRecord> folders;
    shared::listOutlookExpressFolders(0, &walk, ids, folders);
    while (!ids.isEmpty())
        shared::listOutlookExpressFolders(ids.takeFirst().toInt(), &walk, ids, folders);
    QList<QPair<int, QString>> out;
    for (const auto& f : folders)
        out.append({f.id, f.name});
    return out;
}

// Reads every folder and files the letters dated from one day before startDate. The store's
// setting is put back after each folder, on failure and at the end, and any exception reaches the
// caller after that clean-up.
PassEnd checkFullOe(db::Connection& conn, int idUser, const QDateTime& startDate, mailclient::FolderStore& store,
                    const FolderRun& run)
{
    int remembered = store.setting();
    // A found value over 99 is not put back as it was: with 120, restore writes 95.
    if (remembered > 99)
        remembered = 95;
    auto restore = [&] {
        if (store.setting() != remembered)
            store.setSetting(remembered);
    };
    bool stopped = false;
    try {
        const QList<QPair<int, QString>> folders = folderList(store);
        const QString field = emailField(conn);
        if (!field.isEmpty()) {
            store.beforeRead();
            int total = 0;
            for (const auto& f : folders)
                total += store.messageCount(f.first);
            store.afterRead();
            if (run.progress)
                run.progress(-1, total, QString());
            // The limit lies a day earlier than asked and keeps the time of day; letters read
            // again because of this are caught by the duplicate check in folderFileRows.
            const QDateTime from = startDate.addDays(-1);
            int counter = 1;
            for (const auto& f : folders) {
                store.beforeRead();
                store.openFolder(f.first);
                int id = 0;
                QString subject;
                // A return of 0 means a letter was delivered; any other value ends the folder.
                for (int more = store.firstMessage(id, subject); more == 0; more = store.nextMessage(id, subject)) {
                    QString sender, recipients, charset;
                    QByteArray source;
                    QDateTime date;
                    // A letter whose details cannot be read, or which is too old, is skipped but
                    // still counted, so progress keeps step with the total.
                    if (store.messageDetails(id, sender, recipients, source, date, charset) == 0 && date >= from)
                        xCheckFullMessage(conn, idUser, field, sender, recipients, charset, source, date, subject);
                    if (run.progress)
                        run.progress(counter, total, f.second);
                    ++counter;
                    if (folderStopped(run)) {
                        stopped = true;
                        // Leaves only the letter loop; the flag ends the folder loop below, once
                        // this folder is closed and the setting restored.
                        break;
                    }
                }
                store.afterFolder();
                store.afterRead();
                restore();
                if (stopped)
                    break;
            }
        }
    } catch (...) {
        store.afterFolder();
        store.afterRead();
        restore();
        throw;
    }
    // A stopped pass is not recorded as a check, because later folders may be unread. A database
    // error while recording is only logged: the letters are already filed.
    if (!stopped) {
        try {
            folderRecordCheck(conn, idUser);
        } catch (const db::DbError& e) {
            qCWarning(lcFolderHarvest) << "recording the check failed" << e.message();
        }
    }
    // These calls also follow a folder that was already closed in the loop, so the store has to
    // accept them repeated.
    store.afterFolder();
    store.afterRead();
    restore();
    return stopped ? PassEnd::Stopped : PassEnd::Completed;
}

// Files the sent letters that went to one address, at most one filing per letter. It returns
// NoField before opening the folder when there is no email field.
PassEnd uniqueSentPass(PassContext& ctx, const QString& address)
{
    if (emailField(*ctx.conn).isEmpty())
        return PassEnd::NoField;
    mailclient::Folder folder(ctx.settings, mailclient::Folder::Sent);
    const int total = folder.count();
    if (ctx.progress)
        ctx.progress(-1, total);
    mailclient::Letter letter;
    int done = 0;
    while (folder.next(letter)) {
        QStringList entries;
        for (const QString& r : letter.recipients)
            if (!r.isEmpty())
                entries.append(r);
        // A letter without any recipient is matched by the address found for its sender name
        // instead.
        if (entries.isEmpty())
            entries.append(findRealSmtp(letter.senderName, ctx.addressList));
        QString chosen;
        // There is no break, so the last matching entry wins. The entry itself is kept and
        // resolved again when filing.
        for (const QString& entry : entries)
            if (findRealSmtp(entry, ctx.addressList).compare(address, Qt::CaseInsensitive) == 0)
                chosen = entry;
        // An entry that resolves to nothing would equal an empty address, so an empty address
        // files nothing.
        if (!chosen.isEmpty() && !address.isEmpty()) {
            const QString sender = checkMailSender(letter, ctx.addressList, ctx.ownAddresses);
            folderFileOne(ctx, true, letter, sender, findRealSmtp(chosen, ctx.addressList));
        }
        ++done;
        if (ctx.progress)
            ctx.progress(done, total);
        if (ctx.stop && ctx.stop())
            return PassEnd::Stopped;
    }
    return PassEnd::Completed;
}

// Files the inbox letters that came from one address to one of the user's own addresses. Unlike
// the sent pass it records the check at the end, and only when it was not stopped.
PassEnd uniqueInboxPass(PassContext& ctx, const QString& address)
{
    // Sets a variable that lives outside this function before any letter is examined; it keeps its
    // value after the pass, and is left alone when the user has no address.
    if (!ctx.ownAddresses.isEmpty())
        currentUserEMail = ctx.ownAddresses.first();
    if (emailField(*ctx.conn).isEmpty())
        return PassEnd::NoField;
    mailclient::Folder folder(ctx.settings, mailclient::Folder::Inbox);
    const int total = folder.count();
    if (ctx.progress)
        ctx.progress(-1, total);
    mailclient::Letter letter;
    int done = 0;
    while (folder.next(letter)) {
        const QString sender = checkMailSender(letter, ctx.addressList, ctx.ownAddresses);
        if (!address.isEmpty() && sender.compare(address, Qt::CaseInsensitive) == 0) {
            QString chosen;
            // The first recipient that resolves to an own address is used, and an unresolved one
            // is never taken for an empty own address. If none is found, the letter is not filed.
            for (const QString& r : letter.recipients) {
                const QString real = findRealSmtp(r, ctx.addressList);
                for (const QString& own : ctx.ownAddresses)
                    if (!real.isEmpty() && real.compare(own, Qt::CaseInsensitive) == 0)
                        chosen = real;
                if (!chosen.isEmpty())
                    break;
            }
            if (!chosen.isEmpty())
                folderFileOne(ctx, false, letter, sender, chosen);
        }
        ++done;
        if (ctx.progress)
            ctx.progress(done, total);
        if (ctx.stop && ctx.stop())
            return PassEnd::Stopped;
    }
    folderRecordCheck(*ctx.conn, ctx.idUser);
    return PassEnd::Completed;
}

// Files the whole correspondence with one address from every folder, whatever its date. Addresses
// are compared without regard to case, and the duplicate check in folderFileRows lets the pass be
// repeated.
PassEnd folderStoreUnique(db::Connection& conn, int idUser, const QString& address, mailclient::FolderStore& store,
                          const FolderRun& run)
{
    const QString field = emailField(conn);
    if (field.isEmpty())
        return PassEnd::NoField;
    const QString partner = address.trimmed();
    const QStringList own = ownAddresses(conn, idUser);
    const QList<QPair<int, QString>> folders = folderList(store);
    int total = 0;
    for (const auto& f : folders)
        total += store.messageCount(f.first);
    if (run.progress)
        run.progress(-1, total, QString());
    int counter = 1;
    for (const auto& f : folders) {
        store.openFolder(f.first);
        int id = 0;
        QString subject;
        for (int more = store.firstMessage(id, subject); more == 0; more = store.nextMessage(id, subject)) {
            QString sender, recipients, charset;
            QByteArray source;
            QDateTime date;
            if (store.messageDetails(id, sender, recipients, source, date, charset) == 0) {
                const QString from = cleanMailAddress(sender);
                const QStringList to = cleanRecipients(recipients);
                const QString topic = subject.trimmed();
                auto isOwn = [&own](const QString& a) {
                    for (const QString& o : own)
                        if (!o.isEmpty() && o.compare(a, Qt::CaseInsensitive) == 0)
                            return true;
                    return false;
                };
                // The partner as sender is tested first, so if the partner is also an own address
                // the letter counts as received. Each branch stops at its first matching
                // recipient, so one letter is filed in one direction for one recipient.
                if (from.compare(partner, Qt::CaseInsensitive) == 0) {
                    for (const QString& r : to)
                        if (isOwn(r)) {
                            folderFileRows(conn, idUser, field, 1, from, r, from, topic, date, folderBodyLines(source));
                            break;
                        }
                } else if (isOwn(from)) {
                    for (const QString& r : to)
                        if (r.compare(partner, Qt::CaseInsensitive) == 0) {
                            folderFileRows(conn, idUser, field, 2, from, r, r, topic, date, folderBodyLines(source));
                            break;
                        }
                }
            }
            if (run.progress)
                run.progress(counter, total, f.second);
            ++counter;
            if (folderStopped(run))
                return PassEnd::Stopped;
        }
    }
    return PassEnd::Completed;
}

} // namespace harvest
