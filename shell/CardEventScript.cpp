/*
 * Finds the SQL script stored for a card event or page column, fills in its placeholders and runs
 * it. A lookup first makes sure that the script table exists, then reads the first matching row;
 * the caller passes the text through filled and on to run or answer. Tables seen to exist are
 * remembered in one set for the whole process, guarded by a mutex and keyed by session, so that
 * later lookups outside a transaction skip the check.
 */
#include "shell/CardEventScript.h"

#include "platform/db/Query.h"
#include "shell/Session.h"

#include <QRegularExpression>
#include <QSet>
#include <mutex>

namespace cardscript {

namespace {

// to_regclass gives null for an unknown name instead of failing, so this query answers true or
// false and can run inside an open transaction without breaking it.
db::Query tableCheck(db::Connection& cn, const char* table)
{
    db::Query q(cn, QStringLiteral("select to_regclass(:@t) is not null as Res"));
    q.setParam(QStringLiteral("t"), QLatin1String(table));
    return q;
}

// Script tables seen to exist, per session: a company does not drop them,
// so they are looked up once.
struct KnownTables {
    std::mutex mutex;
    QSet<QString> tables;   // session key + table
    // The server process id is part of the key because a later connection may get the same handle
    // address; the address alone could pass one session's knowledge on to another.
    static QString key(db::Connection& cn, const char* table)
    {
        return QString::number(quintptr(cn.raw())) + QLatin1Char('/') + QString::number(cn.serverPid())
               + QLatin1Char('/') + QLatin1String(table);
    }
};

KnownTables& knownTables()
{
    static KnownTables known;
    return known;
}

bool tableKnown(db::Connection& cn, const char* table)
{
    KnownTables& k = knownTables();
    std::lock_guard lock(k.mutex);
    return k.tables.contains(KnownTables::key(cn, table));
}

void forgetTable(db::Connection& cn, const char* table)
{
    KnownTables& k = knownTables();
    std::lock_guard lock(k.mutex);
    k.tables.remove(KnownTables::key(cn, table));
}

// Inside a transaction the table is always looked up: a failed statement
// would break the transaction.
bool scriptTableExists(db::Connection& cn, const char* table)
{
    if (!cn.inTransaction() && tableKnown(cn, table))
        return true;
    db::Query q = tableCheck(cn, table);
    q.open();
    const bool exists = q.fieldByName(QStringLiteral("Res")).toBool();
    if (exists) {
        KnownTables& k = knownTables();
        std::lock_guard lock(k.mutex);
        // Keys of ended sessions are not removed one by one, so the set is emptied once it holds
        // more than 256. The cost is one more table check per session.
        if (k.tables.size() > 256)
            k.tables.clear();
        k.tables.insert(KnownTables::key(cn, table));
    }
    return exists;
}

db::Query eventQuery(db::Connection& cn, const QString& event)
{
    db::Query q(cn, QStringLiteral("select SQL_SCRIPT from Contacts_SqlScript where Event=:@event order by id limit 1"));
    q.setParam(QStringLiteral("event"), event);
    return q;
}

EventScript readScript(db::Query& q)
{
    EventScript s;
    // The default is NoTable; whoever gets as far as reading has a table, so a missing row or a
    // blank script must answer NoScript.
    s.lookup = Lookup::NoScript;
    q.open();
    if (q.isEmpty())
        return s;
    const QString text = q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString();
    if (text.trimmed().isEmpty())
        return s;
    s.lookup = Lookup::Found;
    s.text = text;
    return s;
}

// Makes an SQL literal by doubling the inner quotes: O'Neil becomes 'O''Neil'.
QString scriptQuoted(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

} // namespace

EventScript find(db::Connection& cn, const QString& event)
{
    if (!scriptTableExists(cn, "contacts_sqlscript"))
        return EventScript();
    db::Query q = eventQuery(cn, event);
    try {
        // 42P01 is PostgreSQL's code for an undefined table. Inside a transaction even that error
        // goes on to the caller, because the failed statement has already broken the transaction.
        return readScript(q);
    } catch (const db::DbError& e) {
        // Dropped since it was seen: the company has no scripts now.
        if (e.sqlState() != QLatin1String("42P01") || cn.inTransaction())
            throw;
        forgetTable(cn, "contacts_sqlscript");
        return EventScript();
    }
}

// Uses the same query builders as find, so both send the same text. While the table is not known
// to exist only the check is added, since reading a missing table would fail.
void readAhead(db::Round& round, db::Connection& cn, const QString& event)
{
    if (tableKnown(cn, "contacts_sqlscript"))
        round.add(eventQuery(cn, event));
    else
        round.add(tableCheck(cn, "contacts_sqlscript"));
}

EventScript findPageColumn(db::Connection& cn, const QString& pageName, const QString& field)
{
    if (!scriptTableExists(cn, "page_sqlscript"))
        return EventScript();
    db::Query q(cn, QStringLiteral("select SQL_SCRIPT from Page_SqlScript where lower(rtrim(TableName))=lower(rtrim(:@page)) "
                                   "and rtrim(ColumnName)=:@column order by id limit 1"));
    q.setParam(QStringLiteral("page"), pageName);
    q.setParam(QStringLiteral("column"), QLatin1Char('[') + field + QLatin1Char(']'));
    return readScript(q);
}

QString filled(QString script, const Placeholders& v)
{
    // Only numbers and quoted names go in; the script itself runs as written.
    script.replace(QLatin1String("_NUMBER_CONTACTS_"), QString::number(v.contactId));
    script.replace(QLatin1String("_ID_USER_"), QString::number(currentUserId));
    // "_ID_PAGE_NUMBER_" first: "_ID_PAGE_" is its beginning.
    if (v.pageRowNumber >= 0)
        script.replace(QLatin1String("_ID_PAGE_NUMBER_"), QString::number(v.pageRowNumber));
    if (v.pageRow >= 0) {
        // The row number may be unset while the row is set, and "_ID_PAGE_NUMBER_" must then stay
        // whole. Without the lookahead, row 7 would turn it into "7NUMBER_".
        static const QRegularExpression rowOnly(QStringLiteral("_ID_PAGE_(?!NUMBER_)"));
        script.replace(rowOnly, QString::number(v.pageRow));
    }
    if (!v.pageName.isEmpty())
        script.replace(QLatin1String("_PAGE_NAME_"), scriptQuoted(v.pageName));
    if (!v.columnName.isEmpty())
        script.replace(QLatin1String("_COLUMN_NAME_"), scriptQuoted(QLatin1Char('[') + v.columnName + QLatin1Char(']')));
    if (v.date1.isValid())
        script.replace(QLatin1String("_DATE1_"), scriptQuoted(v.date1.toString(Qt::ISODate)));
    return script;
}

QString filled(QString script, int contactId)
{
    // The other fields keep their unset defaults, so page, column and date placeholders stay in
    // the text.
    Placeholders v;
    v.contactId = contactId;
    return filled(std::move(script), v);
}

void run(db::Connection& cn, const QString& script)
{
    cn.execAll(script);
}

std::shared_ptr<const db::ResultSet> answer(db::Connection& cn, const QString& script)
{
    for (const auto& r : cn.execAll(script))
        if (r->rowCount() > 0)
            return r;
    return nullptr;
}

QString answerText(const std::shared_ptr<const db::ResultSet>& answer, int column)
{
    // Takes the null that answer returns when there are no rows, so the two calls can be chained
    // without a test between them.
    if (!answer || answer->rowCount() == 0 || column < 0 || column >= answer->columnCount())
        return QString();
    return answer->text(0, column).trimmed();
}

} // namespace cardscript
