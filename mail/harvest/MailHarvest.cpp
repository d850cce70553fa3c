/*
 * Reads the sent and inbox folders of the local mail store and files each letter not yet known as
 * database rows, one per partner address. A pass checks that the contacts' address column exists,
 * walks its folder within the date bound, turns names into addresses through the address book, and
 * passes what the index of filed letters does not hold to the filing procedures. Both passes take
 * one PassContext, whose cache is built by the first and reused by the second. A completed inbox
 * pass records the check, which gives a later check its date bound, so it belongs after the sent
 * pass.
 */
#include "mail/harvest/MailHarvest.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QTabWidget>

Q_LOGGING_CATEGORY(lcHarvest, "tarvix.mail.harvest")

namespace harvest {

QStringList mailAddressList;
QString currentUserEMail;
bool mailEnabled = false;

void applyMailSwitch(QWidget* cardWindow)
{
    if (!cardWindow)
        return;
    const auto pages = cardWindow->findChildren<QWidget*>(QStringLiteral("tabsheetContactsAdditional"));
    for (QWidget* page : pages) {
        QWidget* up = page->parentWidget();
        // QTabWidget keeps its pages inside an inner stacked widget, so the direct parent of a
        // page is not the tab widget and the search has to climb.
        while (up && !qobject_cast<QTabWidget*>(up))
            up = up->parentWidget();
        // indexOf gives -1 when the found widget only lies somewhere inside a page of that tab
        // widget; such a widget is left as it is.
        if (auto* tabs = qobject_cast<QTabWidget*>(up); tabs && tabs->indexOf(page) >= 0)
            tabs->setTabVisible(tabs->indexOf(page), mailEnabled);
    }
}

namespace {

QString harvestNamePart(const QString& line)
{
    // A line without "#" comes back whole as the name, while harvestAddressPart gives an empty
    // address for it.
    return line.section(QLatin1Char('#'), 0, 0);
}

QString harvestAddressPart(const QString& line)
{
    // The split is at the first "#", so "Ann#a#b" has the name "Ann" and the address "a#b".
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    return hash < 0 ? QString() : line.mid(hash + 1);
}

bool harvestHasAt(const QString& s)
{
    return s.contains(QLatin1Char('@'));
}

// Blanks (spaces only, as the server's trim) cut at both ends.
QString harvestTrimBlanks(const QString& s)
{
    // QString::trimmed would also cut tabs and line breaks, and the keys built from the result
    // would then differ from what the server compares.
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a) == QLatin1Char(' '))
        ++a;
    while (b > a && s.at(b - 1) == QLatin1Char(' '))
        --b;
    return s.mid(a, b - a);
}

// The first 200 characters (code points, as the server counts them) without
// "[" and "]".
QString harvestBodyHead(const QString& body)
{
    // A code point takes at most two UTF-16 units, so 400 units always hold the 200 wanted. A pair
    // split at the cut can only yield a point past the 200th, which is dropped.
    const QList<uint> points = body.left(400).toUcs4();
    QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), qMin<qsizetype>(points.size(), 200));
    // The brackets go after the cut, so the head can be shorter than 200. Stored and new bodies
    // both pass through here, which keeps them comparable.
    head.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return head;
}

// The user's letters filed already, as the filing procedures' duplicate test
// sees them: a letter found here would be refused by the procedure, so the
// pass does not send it (a letter not found here still goes to the procedure,
// which decides).
class HarvestFiledIndex {
public:
    HarvestFiledIndex(db::Connection& conn, int idUser)
    {
        // One query loads all the user's rows, sent and received alike, and the server cuts the
        // bodies so that whole letters are not carried over.
        db::Query q(conn, QStringLiteral("select \"to\" as pto, Subject, FromDateCreate, left(Body, 200) as head "
                                         "from POST_DATABASE where id_user=:@id_user"));
        q.bind(QStringLiteral("id_user"), idUser).open();
        for (; !q.eof(); q.next())
            add(q.fieldByName(QStringLiteral("FromDateCreate")).toDateTime(),
                q.fieldByName(QStringLiteral("pto")).toString(), q.fieldByName(QStringLiteral("Subject")).toString(),
                q.fieldByName(QStringLiteral("head")).toString());
    }
    void add(const QDateTime& when, const QString& to, const QString& subject, const QString& body)
    {
        // Letters of the same minute, addressee and subject share a key, hence a list of heads and
        // not a single one.
        m_heads[key(when, to, subject)].append(harvestBodyHead(body));
    }
    bool filed(const QDateTime& when, const QString& to, const QString& subject, const QString& body) const
    {
        const auto it = m_heads.constFind(key(when, to, subject));
        if (it == m_heads.constEnd())
            return false;
        // Only the new letter's head is trimmed: the test is containment, so blanks around the
        // stored text do no harm. An empty head is contained in every string, so a letter without
        // text counts as filed as soon as its key is present.
        const QString mask = harvestTrimBlanks(harvestBodyHead(body));
        for (const QString& head : *it)
            if (head.contains(mask))
                return true;
        return false;
    }

private:
    static QString key(const QDateTime& when, const QString& to, const QString& subject)
    {
        // Seconds are dropped: 10:05:10 and 10:05:40 of one day both add 605 minutes to the day's
        // count and give the same key.
        const qint64 minute = when.date().toJulianDay() * 1440 + when.time().hour() * 60 + when.time().minute();
        // The control character between the parts keeps the end of an addressee from running into
        // the start of a subject. Letter case counts in both.
        return QString::number(minute) + QChar(1) + harvestTrimBlanks(to) + QChar(1) + harvestTrimBlanks(subject);
    }
    QHash<QString, QStringList> m_heads;
};

// Whole-field tests of one check, by address: the contacts' trimmed,
// lower-case fields are read once; an address that is not plain ASCII is
// asked of the server, whose lower() is the measure.
class HarvestFieldCache {
public:
    HarvestFieldCache(db::Connection& conn, const QString& field) : m_conn(conn), m_field(field)
    {
        // The name goes in quoted, and quoting makes PostgreSQL match case exactly, so it is
        // lowered first, in line with the test in emailField.
        db::Query q(conn, QStringLiteral("select distinct lower(rtrim(%1::text)) as f from contacts where %1 is not null")
                              .arg(db::Connection::quoteIdent(field.toLower())));
        q.open();
        for (; !q.eof(); q.next())
            m_fields.insert(q.fieldByName(QStringLiteral("f")).toString());
    }
    bool holds(const QString& address)
    {
        QString k = address;
        // Only trailing spaces are cut, as rtrim does in the query; a leading space stays and
        // prevents a match.
        while (k.endsWith(QLatin1Char(' ')))
            k.chop(1);
        bool ascii = true;
        for (QChar ch : k)
            ascii = ascii && ch.unicode() < 128;
        if (k.trimmed().isEmpty())
            return false;
        // For plain ASCII the lower-casing here and on the server are taken to agree, so the set
        // answers without a query. Any other address costs one query per call.
        if (ascii)
            return m_fields.contains(k.toLower());
        return wholeFieldHolds(m_conn, m_field, address);
    }

private:
    db::Connection& m_conn;
    QString m_field;
    QSet<QString> m_fields;
};

} // namespace

// Stands outside the unnamed namespace because it completes the type that the header declares.
// Building it runs both loading queries at once.
struct PassCache {
    PassCache(db::Connection& conn, int idUser, const QString& field) : index(conn, idUser), fields(conn, field) {}
    HarvestFiledIndex index;
    HarvestFieldCache fields;
};

namespace {

PassCache& harvestCache(PassContext& ctx, const QString& field)
{
    // The connection, user and field of the first call stay in force: later calls get the same
    // cache whatever `field` they pass. Use a new context when any of them changes. Letters filed
    // by one pass are thereby known to the next.
    if (!ctx.cache)
        ctx.cache = std::make_shared<PassCache>(*ctx.conn, ctx.idUser, field);
    return *ctx.cache;
}

// Files the letter for each address; the rows of the last call that filed.
QList<int> harvestFileForEach(PassContext& ctx, HarvestFiledIndex& index, bool sent, const mailclient::Letter& letter,
                              const QString& from, const QStringList& addresses)
{
    // Holds the outcome of the latest address only. If the first address is filed and the second
    // is skipped or refused, the returned list is empty.
    QList<int> last;
    for (const QString& to : addresses) {
        // The server trims a received letter's addressee and subject.
        if (index.filed(letter.date, to, letter.subject, letter.body)) {
            last.clear();
            continue;
        }
        try {
            last = fileLetter(*ctx.conn, sent, letter, from, to, ctx.idUser);
            // An empty result means that the procedure filed nothing, so the index learns only
            // real rows. The entry also stops the same address later in the list from being sent
            // again.
            if (!last.isEmpty())
                index.add(letter.date, to, letter.subject, letter.body);
        } catch (const db::DbError& e) {
            // Only the letter's own data refuses it; the server's failure ends the pass.
            if (!e.rowFault())
                throw;
            qCWarning(lcHarvest) << "filing a letter failed" << e.sqlState() << e.message();
            last.clear();
        }
    }
    return last;
}

bool harvestStopped(const PassContext& ctx)
{
    // An unset std::function tests false, so a context without `stop` runs to its end.
    return ctx.stop && ctx.stop();
}

} // namespace

void createDefaultAddressBook(const mailclient::Settings& settings)
{
    if (!mailAddressList.isEmpty())
        return;
    try {
        // If reading throws, the assignment does not happen and the list stays empty, so the next
        // call tries again. Names then stay unresolved, but the check itself goes on.
        mailAddressList = mailclient::addressList(settings);
    } catch (const mailclient::MailClientError& e) {
        qCWarning(lcHarvest) << "address book:" << e.what();
    }
}

QString findMailReal(const QString& name, const QStringList& addressList)
{
    QString found;
    const QString key = name.trimmed();
    // The search runs on past a match, which is what lets the last entry win. Only the wanted name
    // is trimmed; the names in the book must match it exactly, letter case included.
    for (const QString& line : addressList)
        if (harvestNamePart(line) == key)
            found = harvestAddressPart(line);
    return found;
}

QString findRealSmtp(const QString& text, const QStringList& addressList)
{
    // The text is returned whole, with any display name or brackets around the address;
    // checkMailSender is the one that takes the address out.
    if (harvestHasAt(text))
        return text;
    return findMailReal(text, addressList);
}

QString checkMailSender(const mailclient::Letter& letter, const QStringList& addressList,
                        const QStringList& ownAddresses)
{
    const QString name = letter.senderName.trimmed();
    // Without a sender name the result is empty; neither the letter's own sender address nor the
    // fallbacks are tried.
    if (name.isEmpty())
        return QString();
    if (harvestHasAt(name)) {
        QString s = name;
        // Keeps what stands between the first opening mark and the next closing one: "Ann <a@b>"
        // becomes "a@b". Without a closing mark indexOf gives -1, the test fails and the text
        // stays whole.
        auto inside = [&s](QChar open, QChar close) {
            const qsizetype a = s.indexOf(open);
            if (a < 0)
                return;
            const qsizetype b = s.indexOf(close, a + 1);
            if (b > a)
                s = s.mid(a + 1, b - a - 1);
        };
        inside(QLatin1Char('['), QLatin1Char(']'));
        inside(QLatin1Char('<'), QLatin1Char('>'));
        return s.trimmed();
    }
    // The name holds no "@" here, so each test for "@" below tells whether the steps so far have
    // found an address.
    QString address = name;
    for (const QString& line : addressList)
        if (harvestNamePart(line) == name)
            address = harvestAddressPart(line);
    if (!harvestHasAt(address))
        address = letter.senderEmail;
    if (!harvestHasAt(address)) {
        address = name;
        // The looser match: a sender "Ann" also finds the entry "Ann Lee". It comes after the
        // exact name and the letter's own address, since it can hit another person's entry.
        for (const QString& line : addressList)
            if (harvestNamePart(line).contains(name))
                address = harvestAddressPart(line);
    }
    // When this fails too, the result may be a plain name without "@"; callers must not take it
    // for an address.
    if (!harvestHasAt(address) && !ownAddresses.isEmpty() && harvestHasAt(ownAddresses.first()))
        address = ownAddresses.first().trimmed();
    return address;
}

QString emailField(db::Connection& conn)
{
    const QString field = db::Query(conn, QStringLiteral("select Field from POST_FIELD limit 1"))
                              .run().valueOrNull(QStringLiteral("Field")).toString().trimmed();
    if (field.isEmpty())
        return QString();
    // The name becomes part of SQL text later, so it must be a real column. System columns have
    // attnum below 1, and dropped columns keep their row in pg_attribute, so both are excluded.
    const bool exists = db::Query(conn, QStringLiteral(
        "select count(*) as KOL from pg_attribute where attrelid = 'contacts'::regclass "
        "and attname = lower(:@name) and attnum > 0 and not attisdropped"))
        .bind(QStringLiteral("name"), field).run().valueOrNull(QStringLiteral("KOL")).toInt() > 0;
    return exists ? field : QString();
}

bool wholeFieldHolds(db::Connection& conn, const QString& field, const QString& address)
{
    // A blank address would otherwise equal the field of every contact whose address is an empty
    // string.
    if (field.isEmpty() || address.trimmed().isEmpty())
        return false;
    db::Query q(conn, QStringLiteral("select count(id_contacts) as KOL from contacts where lower(rtrim(%1::text)) = "
                                     "lower(rtrim(:@address))").arg(db::Connection::quoteIdent(field.toLower())));
    q.bind(QStringLiteral("address"), address);
    return q.run().valueOrNull(QStringLiteral("KOL")).toInt() > 0;
}

QList<int> fileLetter(db::Connection& conn, bool sent, const mailclient::Letter& letter, const QString& from,
                      const QString& to, int idUser)
{
    // The procedure name is one of two constants, so nothing from the letter enters the SQL text;
    // its data goes in as parameters. No returned row means the letter was not filed.
    db::Query q(conn, QStringLiteral("select id_posttable from %1(:@DateCreate, :@From, :@To, :@Subject, :@id_user, "
                                     ":@Body, :@Post, 0) order by id")
                          .arg(sent ? QLatin1String("POST_INSERT_SENTBOX") : QLatin1String("POST_INSERT_INBOX")));
    q.bind(QStringLiteral("DateCreate"), letter.date).bind(QStringLiteral("From"), from);
    q.bind(QStringLiteral("To"), to).bind(QStringLiteral("Subject"), letter.subject);
    q.bind(QStringLiteral("id_user"), idUser).bind(QStringLiteral("Body"), letter.body);
    q.bind(QStringLiteral("Post"), from);
    q.open();
    QList<int> rows;
    for (; !q.eof(); q.next())
        rows.append(q.fieldByName(QStringLiteral("id_posttable")).toInt());
    return rows;
}

void storeAttachments(db::Connection& conn, const QList<int>& postRows, const mailclient::Letter& letter)
{
    // Each row gets its own copy of every named attachment; an empty row list, as for a letter
    // filed before, stores nothing.
    for (int row : postRows)
        for (const mailclient::Attachment& a : letter.attachments) {
            if (a.fileName.trimmed().isEmpty())
                continue;
            db::Query q(conn, QStringLiteral("insert into Post_Attachment (post, shortfilename, id_postdatabase) "
                                             "values (:@post, :@name, :@row)"));
            q.bind(QStringLiteral("post"), a.content).bind(QStringLiteral("name"), a.fileName);
            q.bind(QStringLiteral("row"), row);
            q.execSQL();
        }
}

QDateTime lastCheckDate(db::Connection& conn, int idUser)
{
    // max() over no rows still returns one row, holding null, which becomes a null date.
    return db::Query(conn, QStringLiteral("select max(DateCheck) as DateCheck from POST_CHECK where id_user=:@id_user"))
        .bind(QStringLiteral("id_user"), idUser).run().valueOrNull(QStringLiteral("DateCheck")).toDateTime();
}

QStringList ownAddresses(db::Connection& conn, int idUser)
{
    // The order matters: the first address is the last resort of checkMailSender and the default
    // addressee of inboxPass.
    db::Query q(conn, QStringLiteral("select smtp_post_address from post_user_smtp where id_user=:@id_user order by id"));
    q.bind(QStringLiteral("id_user"), idUser).open();
    QStringList out;
    for (; !q.eof(); q.next())
        out.append(q.fieldByName(QStringLiteral("smtp_post_address")).toString().trimmed());
    return out;
}

QDateTime checkBound(db::Connection& conn, int idUser, bool fromLastDate)
{
    if (!fromLastDate)
        return QDateTime(QDate(1910, 1, 1), QTime(0, 0));
    // May be null for a user without any check; harvestWalkFolder then sets no date limit.
    return lastCheckDate(conn, idUser);
}

namespace {

// Walks one folder of the store: each letter within the date bound (the day
// before it on; `boundDayIncluded` takes a letter of that very instant too)
// goes to `file`, progress is reported and a stop is honoured after each one.
PassEnd harvestWalkFolder(PassContext& ctx, const QString& field, mailclient::Folder::Kind kind, bool boundDayIncluded,
                          const std::function<void(PassCache&, const mailclient::Letter&)>& file)
{
    mailclient::Folder folder(ctx.settings, kind);
    PassCache& cache = harvestCache(ctx, field);
    const int total = folder.count();
    if (ctx.progress)
        ctx.progress(-1, total);
    // With a bound of 10 May 12:00 letters after 9 May 12:00 are taken; one of exactly 9 May 12:00
    // only with `boundDayIncluded`. Letters read again in that overlap are held back by the index.
    const QDateTime from = ctx.bound.isNull() ? QDateTime() : ctx.bound.addDays(-1);
    mailclient::Letter letter;
    int done = 0;
    while (folder.next(letter)) {
        if (from.isNull() || letter.date > from || (boundDayIncluded && letter.date == from))
            file(cache, letter);
        // Letters outside the bound count too, so that progress reaches the total.
        ++done;
        if (ctx.progress)
            ctx.progress(done, total);
        // Asked after the last letter as well, so a stop there still ends as Stopped and inboxPass
        // does not record the check.
        if (harvestStopped(ctx))
            return PassEnd::Stopped;
    }
    return PassEnd::Completed;
}

} // namespace

PassEnd sentPass(PassContext& ctx)
{
    const QString field = emailField(*ctx.conn);
    if (field.isEmpty())
        return PassEnd::NoField;
    return harvestWalkFolder(ctx, field, mailclient::Folder::Sent, true, [&](PassCache& cache, const mailclient::Letter& letter) {
        QStringList entries;
        for (const QString& r : letter.recipients)
            if (!r.isEmpty())
                entries.append(r);
        if (entries.isEmpty())
            entries.append(findRealSmtp(letter.senderName, ctx.addressList));
        const QString sender = checkMailSender(letter, ctx.addressList, ctx.ownAddresses);
        QStringList addresses;
        for (const QString& entry : entries) {
            const QString address = findRealSmtp(entry, ctx.addressList);
            // In the background `||` skips the contact test; otherwise recipients who are no
            // contact are dropped here, and with none left the letter is not filed.
            if (ctx.background || cache.fields.holds(address))
                addresses.append(address);
        }
        const QList<int> filed = harvestFileForEach(ctx, cache.index, true, letter, sender, addresses);
        if (ctx.background)
            storeAttachments(*ctx.conn, filed, letter);
    });
}

PassEnd inboxPass(PassContext& ctx)
{
    // value(0) gives an empty string when the user has no address, so `own` always has at least
    // one element.
    const QString first = ctx.ownAddresses.value(0).trimmed();
    const QStringList own = ctx.ownAddresses.isEmpty() ? QStringList{first} : ctx.ownAddresses;
    const QString field = emailField(*ctx.conn);
    if (field.isEmpty())
        return PassEnd::NoField;
    const PassEnd end = harvestWalkFolder(ctx, field, mailclient::Folder::Inbox, false,
                                          [&](PassCache& cache, const mailclient::Letter& letter) {
        const QString sender = checkMailSender(letter, ctx.addressList, ctx.ownAddresses);
        QStringList addresses;
        if (ctx.background) {
            // Recipients are taken as the letter gives them, without the address book; a letter
            // with none is not filed.
            addresses = letter.recipients;
        } else if (cache.fields.holds(sender)) {
            for (const QString& r : letter.recipients)
                for (const QString& o : own)
                    if (!r.isEmpty() && r.compare(o, Qt::CaseInsensitive) == 0) {
                        addresses.append(r);
                        // Leaves the loop over the own addresses, so a recipient is added once
                        // even if two of them differ only in case.
                        break;
                    }
            // The sender is a contact but no recipient is the user's address, as with a blind
            // copy: the letter goes under his first address.
            if (addresses.isEmpty())
                addresses.append(first);
        }
        const QList<int> filed = harvestFileForEach(ctx, cache.index, false, letter, sender, addresses);
        if (ctx.background)
            storeAttachments(*ctx.conn, filed, letter);
    });
    // A stopped pass must not record the check, or the letters it did not reach would fall before
    // the next bound.
    if (end != PassEnd::Completed)
        return end;
    db::Query(*ctx.conn, QStringLiteral("select POST_NEWCREATEDATE(:@id_user)"))
        .bind(QStringLiteral("id_user"), ctx.idUser).execSQL();
    return PassEnd::Completed;
}

} // namespace harvest
