/*
 * Does the database and file work for the card's letters: the statements that list letters and
 * drafts, deleting and marking them, copying attachments out for forwarding, checking the mail
 * accounts and keeping the start of the period. In the tables a letter is found by its guid, in
 * the store folder by its number. Deleting letters handles the file first and the rows after, so a
 * letter whose file cannot be renamed keeps its rows. Changes that take several statements run in
 * one transaction. The start of the period is kept in the registry, its end in a variable.
 */
#include "card/CardMail.h"

#include "card/Log.h"
#include "mail/LetterParse.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Messages.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace cardmail {

// Set once when the program loads, so it does not follow the clock by itself.
QDate mailPeriodEnd = QDate::currentDate();

QString letterStoreFolder(db::Connection& conn, int idUser)
{
    // A user without a POP3 account passes an empty path on, and the mail module decides which
    // folder that means.
    const auto account = mail::readPop3Account(conn, idUser);
    return mail::letterStoreFolder(account ? account->path : QString());
}

QString lettersStatement()
{
    // This is just the text; the caller binds the four parameters, with both ends of the period.
    return QStringLiteral("exec SELECT_HISTORY_OUTBOX  :@id_user, :@id_contacts, :@DateBegin, :@DateEnd ");
}

QString draftsStatement()
{
    // id_contatcs is merely handed back as ID_Contacts and does not filter: the list holds the
    // user's drafts for whichever contact is open. Guid is generated anew on each run, so it
    // cannot identify a draft later; deleteDrafts goes by id.
    return QStringLiteral(
        "select id, id_user, \"from\", \"to\", Subject, getdate() as FromDateCreate, "
        "cast(:@id_contatcs as bigint) as ID_Contacts, octet_length(coalesce(Body, '')) as Size, "
        "'{' || upper(gen_random_uuid()::text) || '}' as Guid, Body, '' as POST_ATTACHMENT, 0 as ResAt, "
        "'' as ShortFileName, 0 as BigAttachment, 4 as ImageIndex, 0 as bitPop3, 0 as id_post_pop3, 1 as bitRead "
        "from POST_DRAFT where id_user=:@id_user order by id desc");
}

namespace {

void cardMailExec(db::Connection& conn, const char* sql, const char* name, const QVariant& value)
{
    db::Query q(conn, QLatin1String(sql));
    q.bind(QLatin1String(name), value).execSQL();
}

// Renames a letter's store file out of the store's way; false when the file
// is there and stays.
bool cardMailMarkFile(const QString& storeFolder, qint64 id)
{
    const QString file = mail::letterFilePath(storeFolder, id);
    // A letter without a number or without a file has nothing in the way, so it counts as done and
    // its rows may go.
    if (id <= 0 || !QFileInfo::exists(file))
        return true;
    const QString marked = QDir(storeFolder).filePath(QStringLiteral("DELETE_%1.eml").arg(id));
    // QFile::rename does not overwrite, so a marked file left from before is removed first. Letter
    // 42 becomes DELETE_42.eml.
    QFile::remove(marked);
    if (QFile::rename(file, marked))
        return true;
    qCWarning(lcCard) << "letter file not renamed:" << file;
    return false;
}

} // namespace

int deleteLetters(db::Connection& conn, const QString& storeFolder, const QList<LetterKey>& letters)
{
    QList<LetterKey> doomed;
    // The guid is tested first, so the file of a letter without one is not touched. Of three
    // letters, one without a guid and one whose file cannot be renamed, a single one goes on to
    // the rows.
    for (const LetterKey& k : letters)
        if (!k.guid.isEmpty() && cardMailMarkFile(storeFolder, k.pop3Id))
            doomed << k;
    if (doomed.isEmpty())
        return 0;
    db::Transaction tx(conn);
    for (const LetterKey& k : doomed) {
        // Attachments and recipients are found through the letter's row in POST_POP3, so they have
        // to go before that row does. After it they could no longer be matched by guid.
        cardMailExec(conn, "delete from POST_POP3_ATTACHMENT where ID_POSTDATABASE in "
                           "(select id from POST_POP3 where guid=:@Guid)", "Guid", k.guid);
        cardMailExec(conn, "delete from POST_POP3_TO where id_post in (select id from POST_POP3 where guid=:@Guid)",
                     "Guid", k.guid);
        cardMailExec(conn, "delete from POST_POP3 where guid=:@Guid", "Guid", k.guid);
        cardMailExec(conn, "delete from POST_POP3_READ where guid=:@Guid", "Guid", k.guid);
        cardMailExec(conn, "exec DELETE_POST :@Guid", "Guid", k.guid);
    }
    tx.commit();
    // Counts the letters handled, not the table rows removed, so it can be less than the number
    // passed in.
    return int(doomed.size());
}

void deleteDrafts(db::Connection& conn, const QList<qint64>& draftIds)
{
    db::Transaction tx(conn);
    for (qint64 id : draftIds)
        cardMailExec(conn, "delete from POST_DRAFT where id=:@id", "id", id);
    // Also drops read marks that belong to no letter in either table. The "is not null" tests are
    // needed because one NULL in the list of a "not in" keeps the condition from being true, and
    // nothing would be deleted.
    conn.exec(QStringLiteral("delete from POST_POP3_READ where guid not in (select guid from POST_POP3 where guid is not null) "
                             "and guid not in (select guid from POST_DATABASE where guid is not null)"));
    tx.commit();
}

void markAsRead(db::Connection& conn, int idUser, const QStringList& guids, bool read)
{
    db::Transaction tx(conn);
    for (const QString& guid : guids) {
        // A mark is a row per user and guid. Marking twice leaves one row thanks to "not exists",
        // and unmarking a letter without a mark changes nothing. The casts give the parameters a
        // type in a select that has no table to take it from.
        db::Query q(conn, read ? QStringLiteral("insert into POST_POP3_READ (id_user, Guid) "
                                                "select cast(:@u as integer), cast(:@g as varchar) "
                                                "where not exists (select 1 from POST_POP3_READ "
                                                "where id_user=cast(:@u as integer) and Guid=cast(:@g as varchar))")
                               : QStringLiteral("delete from POST_POP3_READ where id_user=:@u and Guid=:@g"));
        q.bind(QStringLiteral("u"), idUser).bind(QStringLiteral("g"), guid).execSQL();
    }
    tx.commit();
}

qint64 clearStoredBody(db::Connection& conn, const QString& guid)
{
    // The update returns the id of the row it changed, so one statement both clears the body and
    // tells the caller which letter it was; -1 means no letter has this guid.
    db::Query q(conn, QStringLiteral("update POST_POP3 set Body=null, CharSet=null where guid=:@Guid returning id"));
    q.bind(QStringLiteral("Guid"), guid).open();
    return q.isEmpty() ? -1 : q.fieldByName(QStringLiteral("id")).toLongLong();
}

QStringList writeForwardAttachments(db::Connection& conn, const QString& storeFolder, const QString& guid,
                                    const QString& parentFolder)
{
    db::Query q(conn, QStringLiteral("select ShortFileName, ID_POSTDATABASE from POST_POP3_ATTACHMENT "
                                     "where ID_POSTDATABASE in (select id from POST_POP3 where guid=:@Guid) order by id"));
    q.bind(QStringLiteral("Guid"), guid).open();
    if (q.isEmpty())
        return {};
    // The attachments are cut out of the letter's own file, which is read whole, once, by the
    // number in the first row. If it cannot be opened the result is empty, as for a letter without
    // attachments.
    QFile file(mail::letterFilePath(storeFolder, q.fieldByName(QStringLiteral("ID_POSTDATABASE")).toLongLong()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // A folder of its own per letter: two letters' attachments of one name
    // never overwrite each other.
    const QString folder = QDir(parentFolder).filePath(
        QStringLiteral("Forward_") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder))
        return {};
    QStringList written;
    // The n-th attachment of a name is the n-th part of that name, written
    // beside the others under a numbered name.
    QHash<QString, int> seen;
    for (; !q.eof(); q.next()) {
        const QString stored = q.fieldByName(QStringLiteral("ShortFileName")).toString();
        // seen starts at 0 for a new name and grows after use: for a.txt, b.txt, a.txt the numbers
        // passed are 0, 0, 1. The count goes up even when the part is not found, so later ones
        // keep their place.
        const std::optional<QByteArray> content = mail::attachmentContent(text, stored, seen[stored]++);
        if (!content)
            continue;
        // The part is looked up under its stored name, but the file is written under the name
        // safeAttachmentName makes of it.
        const QString path = mail::freeFilePath(folder, mail::safeAttachmentName(stored));
        QFile out(path);
        // A short write counts as a failure too. The partial file is removed, the user is told,
        // and the remaining attachments are still tried.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*content) != content->size()) {
            out.remove();
            shared::showMessage(QStringLiteral("Не удалось записать вложение:\r") + path);
            continue;
        }
        if (!written.contains(path))
            written << path;
    }
    return written;
}

db::Query smtpQuery(db::Connection& conn, int idUser)
{
    // One round at the card's creation: for a user who writes mail, the
    // oldest account row of every user with two goes, and the answer counts
    // the rows that stay.
    static const QString complete = QStringLiteral(
        "ltrim(coalesce(a.UserName,''))<>'' and ltrim(coalesce(a.Host,''))<>'' and ltrim(coalesce(a.Port,''))<>''");
    // In PostgreSQL the parts of one statement see the same snapshot, so the final select still
    // sees the rows that dp and ds delete; that is why it excludes olds and oldp itself. With rows
    // 3 and 7 for a user, 3 goes and 7 is judged. A user with three rows loses one per run. The
    // deletes cover all users' accounts but happen only if postWrite is 1 for idUser.
    db::Query q(conn, QStringLiteral(
        "with u as (select coalesce(max(cast(postWrite as integer)), 0) as w from tUser where id_user=:@u), "
        "oldp as (select min(id) as id from Constants_Pop3 group by id_user having count(*) > 1), "
        "olds as (select min(id) as id from Constants_Smtp group by id_user having count(*) > 1), "
        "dp as (delete from Constants_Pop3 where id in (select id from oldp) and (select w from u) = 1 returning id), "
        "ds as (delete from Constants_Smtp where id in (select id from olds) and (select w from u) = 1 returning id) "
        "select (select w from u) as postWrite, (select count(*) from dp) + (select count(*) from ds) as removed, "
        "exists (select 1 from Constants_Smtp a where a.id_user=:@u and a.id not in (select id from olds) and %1 "
        "        and coalesce(a.UseSmtp,0)=1) as Res, "
        "exists (select 1 from Constants_Pop3 a where a.id_user=:@u and a.id not in (select id from oldp) and %1 "
        "        and coalesce(a.UsePop3,0)=1) as ResPop3").arg(complete));
    q.bind(QStringLiteral("u"), idUser);
    return q;
}

MailButtons findSmtp(db::Connection& conn, int idUser)
{
    db::Query q = smtpQuery(conn, idUser);
    // Opening the query also carries out its deletes, so this call is more than a lookup.
    q.open();
    MailButtons b;
    // For a user who does not write mail the account flags are not looked at, and the result stays
    // as constructed.
    if (q.fieldByName(QStringLiteral("postWrite")).toInt() != 1)
        return b;
    b.smtp = q.flag(QStringLiteral("Res"));
    b.pop3 = q.flag(QStringLiteral("ResPop3"));
    return b;
}

QDate loadPeriodBegin()
{
    const QString stored = Registry(QStringLiteral("frmContacts\\PostDate")).readString(QStringLiteral("DateBegin"));
    // Both accepted forms, yyyy-MM-dd and dd.MM.yyyy, are ten characters long, so the cut drops a
    // time stored after the date. A missing or unreadable value gives one month before today.
    QDate begin = QDate::fromString(stored.left(10), Qt::ISODate);
    if (!begin.isValid())
        begin = QDate::fromString(stored.left(10), QStringLiteral("dd.MM.yyyy"));
    return begin.isValid() ? begin : QDate::currentDate().addMonths(-1);
}

void savePeriodBegin(const QString& typedText)
{
    // Typed text is tried in the day-first form before ISO, the reverse of loading. Text that fits
    // neither replaces the stored date with one month before today. The result is written as ISO,
    // the form loadPeriodBegin tries first.
    QDate d = QDate::fromString(typedText.trimmed(), QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(typedText.trimmed(), Qt::ISODate);
    if (!d.isValid())
        d = QDate::currentDate().addMonths(-1);
    Registry(QStringLiteral("frmContacts\\PostDate")).writeString(QStringLiteral("DateBegin"), d.toString(Qt::ISODate));
}

} // namespace cardmail
