/*
 * Gathers the registry and database work behind reminders: settings, the naming of contacts, group
 * copies, audit records and history entries. Nothing is cached, so each call reads the current
 * state, and the database routines use the connection they are given. Reminders that share a
 * GroupNumber form a group; copyGroup and addGroupHistory accept the key of any member and handle
 * the whole group in one statement. Where a look-up falls back to a default after a database
 * error, a lost connection is still thrown to the caller.
 */
#include "tasks/TaskRecords.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Journal.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"

#include <QUuid>
#include <algorithm>

namespace reminders {

namespace {
constexpr int kAuditLength = 250;   // the audit table's text columns

// Keeps the first 250 characters and drops the rest, so a text of 300 loses its last 50; shorter
// texts pass unchanged.
QString cutAudit(const QString& text)
{
    return text.left(kAuditLength);
}
} // namespace

// Reading a missing setting also creates it. The default therefore counts only the first time:
// changing it in the code later has no effect where the value is already stored.
QString settingValue(const QString& name, const QString& missingDefault)
{
    Registry reg(QStringLiteral("ReopenTask"));
    if (!reg.valueExists(name))
        reg.writeString(name, missingDefault);
    return reg.readString(name);
}

// Stored "0", which is also the default, means the text is required; a value such as "1" makes it
// optional.
bool textOptional()
{
    return settingValue(QStringLiteral("bitText"), QStringLiteral("0")) != QLatin1String("0");
}

// The sense is the reverse of textOptional: "0" means on, so the popup is on by default and a
// stored "1" turns it off.
bool journalPopupOn()
{
    return settingValue(QStringLiteral("bitBlick"), QStringLiteral("0")) == QLatin1String("0");
}

// The coalesce tries three sources in order: the user's own column, the result of
// ContactTitleField, then id_contacts. The own choice is checked against pg_attribute in lower
// case, so a name that is no longer a live column of contacts yields null and the next source is
// used.
QString titleFieldFor(db::Connection& conn, int userId)
{
    try {
        // The user's own choice for reminders while it is a column (the
        // number included: he may choose it), else the column that names
        // contacts for him everywhere.
        db::Query q(conn, QStringLiteral(
            "select coalesce((select t.f from (select btrim(EngFieldName) as f from tFieldsForTask "
            "where id_user = :@id_user limit 1) t where exists (select 1 from pg_attribute a "
            "where a.attrelid = 'contacts'::regclass and a.attname = lower(t.f) and a.attnum > 0 and not a.attisdropped)), "
            "ContactTitleField(:@id_user), 'id_contacts') as field"));
        q.bind(QStringLiteral("id_user"), userId).open();
        return q.fieldByName(QStringLiteral("field")).toString();
    } catch (const db::DbError& e) {
        // The user's choice of the column that names a reminder's contact:
        // without it the reminders name their contacts by number.
        if (e.connectionLost())
            throw;
        qCWarning(lcTasks) << "title field:" << e.sqlState() << e.message();
        return QStringLiteral("id_contacts");
    }
}

// The field is passed by reference because a failed read with fallback on switches it to
// id_contacts; the caller must go on with the changed name. The second read is not guarded, so its
// error reaches the caller. Contact 15 with a blank value in another column is shown as "№ 15".
QString titleValue(db::Connection& conn, int contactId, int userId, QString& field, bool fallback)
{
    auto read = [&](const QString& name) {
        db::Query q(conn, QStringLiteral("exec SELECT_VALUE :@id_contacts, :@id_user, :@FieldNameEng"));
        q.setParam(QStringLiteral("id_contacts"), contactId);
        q.setParam(QStringLiteral("id_user"), userId);
        q.setParam(QStringLiteral("FieldNameEng"), name);
        q.open();
        return q.valueOrNull(QStringLiteral("v")).toString();
    };
    // A contact with nothing in the naming column is named by its number.
    auto named = [&](const QString& value) {
        return value.trimmed().isEmpty() && field.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) != 0
                   ? QStringLiteral("№ %1").arg(contactId)
                   : value;
    };
    if (!fallback)
        return named(read(field));
    try {
        return named(read(field));
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        field = QStringLiteral("id_contacts");
        return read(field);
    }
}

// Reads the titles of many contacts in one query instead of one call per contact. An unknown
// column sets field to id_contacts, so the caller sees which column was used. Contacts that are
// not in the table are absent from the result, and unlike in titleValue a blank title is not
// replaced by the number.
QHash<int, QString> titleValues(db::Connection& conn, const QList<int>& contacts, QString& field)
{
    QHash<int, QString> titles;
    // An empty list would produce "in ()", which is a syntax error in SQL.
    if (contacts.isEmpty())
        return titles;
    db::Query column(conn, QStringLiteral(
        "select a.attname::text as name, exists (select 1 from Field_Name f where lower(btrim(f.Field)) = a.attname "
        "and f.Guide = 1) as guide from pg_attribute a where a.attrelid = 'contacts'::regclass "
        "and a.attname = lower(btrim(:@field)) and a.attnum > 0 and not a.attisdropped"));
    column.setParam(QStringLiteral("field"), field);
    column.open();
    QString value = QStringLiteral("c.id_contacts::text");
    if (column.isEmpty()) {
        field = QStringLiteral("id_contacts");
    } else {
        // A column name can't be a bound parameter, so it goes into the text quoted, and in the
        // spelling the catalogue returned rather than the one passed in.
        const QString name = db::Connection::quoteIdent(column.fieldByName(QStringLiteral("name")).toString());
        // Guide columns have their value turned into text by multiGuideForContacts; blank ones
        // become null without calling it.
        value = column.flag(QStringLiteral("guide"))
                    ? QStringLiteral("case when btrim(c.%1::text) = '' then null else multiGuideForContacts(c.%1::text) end")
                          .arg(name)
                    : QStringLiteral("c.%1::text").arg(name);
    }
    QStringList ids;
    for (int id : contacts)
        ids << QString::number(id);
    db::Query q(conn, QStringLiteral("select c.id_contacts, %1 as v from Contacts c where c.id_contacts in (%2)")
                          .arg(value, ids.join(QLatin1Char(','))));
    q.open();
    for (q.first(); !q.eof(); q.next())
        titles.insert(q.fieldByName(QStringLiteral("id_contacts")).toInt(), q.fieldByName(QStringLiteral("v")).toString());
    return titles;
}

// Text that isn't a whole number is skipped. Converting to a number and back makes "007" and "7"
// the same key before duplicates go. The order is that of text, not of numbers: "9", "10", "x",
// "9" gives 10, 9.
QList<int> contactKeys(const QStringList& keys)
{
    QStringList texts;
    for (const QString& k : keys) {
        bool ok = false;
        const int id = k.trimmed().toInt(&ok);
        if (ok)
            texts << QString::number(id);
    }
    // removeDuplicates would work unsorted too; the sort only fixes the order of the result.
    std::sort(texts.begin(), texts.end());
    texts.removeDuplicates();
    QList<int> out;
    for (const QString& t : texts)
        out << t.toInt();
    return out;
}

QString userName(db::Connection& conn, int userId)
{
    db::Query q(conn, QStringLiteral("select name from tUser where id_user=:@id_user"));
    return q.bind(QStringLiteral("id_user"), userId).run().valueOrNull(QStringLiteral("name")).toString();
}

// Builds one side of an audit record: " Call " and "Ann" give "Call->Ann".
QString auditSide(const QString& text, const QString& user)
{
    return text.trimmed() + QStringLiteral("->") + user.trimmed();
}

// Records the change under the current user, not the reminder's own user. Both values are cut
// here, so callers may pass them at full length.
void writeAudit(db::Connection& conn, qint64 taskId, const QString& oldValue, const QString& newValue,
                qint64 contactId, bool executed)
{
    journal::write(conn, QStringLiteral("shadowing_task"),
                   {{QStringLiteral("id_task"), taskId},
                    {QStringLiteral("oldvalue"), cutAudit(oldValue)},
                    {QStringLiteral("newvalue"), cutAudit(newValue)},
                    {QStringLiteral("id_contacts"), contactId}, {QStringLiteral("id_user"), currentUserId},
                    {QStringLiteral("operation"), executed ? QStringLiteral("Task checked") : QStringLiteral("Task unchecked")}},
                   QStringLiteral("date"));
}

// The select is run for what the database function does; its result is not read.
void journInfoTaskUser(db::Connection& conn, qint64 taskId, int firstUser)
{
    db::Query q(conn, QStringLiteral("select JournInfoTaskUser(:@id, :@first)"));
    q.setParam(QStringLiteral("id"), taskId);
    q.setParam(QStringLiteral("first"), firstUser);
    q.open();
}

// Copies are open again and have empty notes, while contact, user, time and lead time are kept.
// They share one new GroupNumber, bound once for the statement, so they don't mix with the source
// group. Returns the highest new key, or 0 when nothing was copied, for example when the source
// has no GroupNumber, since null matches nothing.
int copyGroup(db::Connection& conn, qint64 taskId)
{
    db::Query q(conn, QStringLiteral(
        "with src as (select u.* from usertask u where u.GroupNumber in "
        "(select GroupNumber from usertask where id_usertask=:@id_usertask) order by u.id_usertask), "
        "ins as (insert into usertask (id_contacts, id_user, DateTime, VTime, bitExcellent, BeforeJob, Tag, "
        "notes, big_notes, IsExecuted, GroupNumber) "
        "select id_contacts, id_user, DateTime, VTime, bitExcellent, BeforeJob, Tag, '', '', 0, :@GroupNumber "
        "from src order by id_usertask returning id_usertask) "
        "select coalesce(max(id_usertask), 0) as Res from ins"));
    q.setParam(QStringLiteral("id_usertask"), taskId);
    q.setParam(QStringLiteral("GroupNumber"), newGroupNumber());
    q.open();
    return q.fieldByName(QStringLiteral("Res")).toInt();
}

// If the user has several rows, the one with the lowest id decides.
bool checkNeedCopy(db::Connection& conn, int userId)
{
    db::Query q(conn, QStringLiteral("select CreateTask from UserTaskCreate where id_user=:@id_user order by id limit 1"));
    q.bind(QStringLiteral("id_user"), userId).open();
    return q.flag(QStringLiteral("CreateTask"));
}

// Writes the entry and its first date record together: both inserts are one statement, so neither
// remains without the other. DateNew repeats the entry's date and DateOper is the moment of
// writing. PostgreSQL runs the insert in d although the final select doesn't refer to it. Returns
// the key of the new history entry.
int addHistory(db::Connection& conn, const QDateTime& date, const QString& message, int userId, int contactId,
               qint64 taskId)
{
    db::Query q(conn, QStringLiteral(
        "with h as (insert into HistoryContacts (date, message, id_user, id_contacts, id_usertask) "
        "values (:@date, :@message, :@id_user, :@id_contacts, :@id_usertask) returning id, date, id_user), "
        "d as (insert into HistoryContacts_Date (id_history, DateNew, DateOper, id_user) "
        "select id, date, getdate(), id_user from h) "
        "select id from h"));
    q.setParam(QStringLiteral("date"), date);
    q.setParam(QStringLiteral("message"), message);
    q.setParam(QStringLiteral("id_user"), userId);
    q.setParam(QStringLiteral("id_contacts"), contactId);
    q.setParam(QStringLiteral("id_usertask"), taskId);
    q.open();
    return q.fieldByName(QStringLiteral("id")).toInt();
}

// Adds one entry with an empty message for each reminder of the group, under that reminder's own
// user and contact. The time is bound once, so the entries of a group carry the same moment.
void addGroupHistory(db::Connection& conn, qint64 taskId)
{
    db::Query q(conn, QStringLiteral(
        "with g as (select id_usertask, id_user, id_contacts from usertask where GroupNumber in "
        "(select GroupNumber from usertask where id_usertask=:@id_usertask)), "
        "h as (insert into HistoryContacts (date, message, id_user, id_contacts, id_usertask) "
        "select :@date, '', id_user, id_contacts, id_usertask from g order by id_usertask returning id, date, id_user) "
        "insert into HistoryContacts_Date (id_history, DateNew, DateOper, id_user) "
        "select id, date, getdate(), id_user from h"));
    q.setParam(QStringLiteral("id_usertask"), taskId);
    q.setParam(QStringLiteral("date"), QDateTime::currentDateTime());
    q.execSQL();
}

bool dateMode(db::Connection& conn)
{
    try {
        db::Query q(conn, QStringLiteral("select bDateTask from SCH where id=1 limit 1"));
        q.open();
        return q.flag(QStringLiteral("bDateTask"));
    } catch (const db::DbError& e) {
        // The company's setting of which date a history entry takes: without
        // it the entry takes the day it is written, as by default.
        if (e.connectionLost())
            throw;
        qCWarning(lcTasks) << "date mode:" << e.sqlState() << e.message();
        return false;
    }
}

// Every call gives a new value of 38 characters, braces included. To put several reminders in one
// group, call it once and reuse the result.
QString newGroupNumber()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// A reminder without a time is due at midnight, so 5 March with no time becomes 5 March 00:00. An
// invalid date still gives an invalid moment.
QDateTime dueMoment(const QDate& date, const QTime& time)
{
    return QDateTime(date, time.isValid() ? time : QTime(0, 0));
}

} // namespace reminders
