/*
 * Runs the SQL behind a contact's history: builds the journal query, adds, edits, deletes and
 * redates entries, and puts together two texts for display. The three changes of an existing entry
 * ask historyMayChange before they write; it turns the read-only flag and the age rule made by
 * editRule into an Outcome, and only Done lets the write go on. Each write shares a transaction
 * with what belongs to it: the shadow log, the reminder's note or the date log. Nothing is kept
 * between calls; connection, user and rule come in as arguments.
 */
#include "card/ContactHistory.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/widgets/DateCodec.h"
#include "shell/Journal.h"

namespace contacthistory {

namespace {

// Writes through the caller's connection, and both callers call it before their commit, so the log
// row belongs to the same transaction as the change it records.
void historyShadowLog(db::Connection& cn, int userId, int contactId, const QString& word)
{
    journal::write(cn, QStringLiteral("shadowing_history"),
                   {{QStringLiteral("id_user"), userId}, {QStringLiteral("id_contacts"), contactId},
                    {QStringLiteral("message"), word}},
                   QStringLiteral("date"));
}

// The entry's contact and its date; false when there is no such entry.
bool historyEntryRow(db::Connection& cn, int entryId, int* contactId, QDateTime* date)
{
    // Either pointer may be null when the caller needs only the other value, or just whether the
    // row exists; both targets stay untouched when it does not. A null date comes back as an
    // invalid QDateTime, which changeDate checks for.
    db::Query q(cn, QStringLiteral("select id_contacts, date from HistoryContacts where id = :@id"));
    q.setParam(QStringLiteral("id"), entryId);
    q.open();
    if (q.isEmpty())
        return false;
    if (contactId)
        *contactId = q.fieldByName(QStringLiteral("id_contacts")).toInt();
    if (date)
        *date = q.fieldByName(QStringLiteral("date")).toDateTime();
    return true;
}

// Whether a change of the entry may go ahead for the user.
Outcome historyMayChange(db::Connection& cn, int entryId, const pagecell::EditTime& rule, bool readOnly)
{
    if (readOnly)
        return Outcome::ReadOnly;
    // Has to come before the age check: editTimeOver answers false for an entry that is not there,
    // which would pass here as Done.
    if (!historyEntryRow(cn, entryId, nullptr, nullptr))
        return Outcome::Missing;
    return editTimeOver(cn, entryId, rule) ? Outcome::Expired : Outcome::Done;
}

} // namespace

// A null and a 0 in id_usertask both mean no reminder. The join is a left one so that entries
// without a reminder stay, while the where clause drops entries that name a reminder with no
// usertask row. Entries of the same date come with the higher id first.
QString journalStatement()
{
    return QStringLiteral(
        "select h.id, h.date as \"Дата\", h.Message as \"Текст\", "
        "case when coalesce(h.id_usertask, 0) = 0 then ''::varchar else coalesce(u.notes, '')::varchar end "
        "as \"Напоминание\", UserName(h.id_user) as \"Пользователь\", coalesce(h.id_usertask, 0) as id_usertask "
        "from HistoryContacts h "
        "left join usertask u on coalesce(h.id_usertask, 0) <> 0 and u.id_usertask = h.id_usertask "
        "where h.id_contacts = :@c and (coalesce(h.id_usertask, 0) = 0 or u.id_usertask is not null) "
        "order by h.date desc, h.id desc");
}

bool freeOfTimeLimit(db::Connection& cn, int userId)
{
    // An aggregate without group by gives one row even when nothing matches, and coalesce makes
    // its null a 0, so the field is read without a check for an empty result.
    db::Query q(cn, QStringLiteral("select coalesce(max(NoCheckTime), 0)::integer as Res from tNoCheckTime "
                                   "where id_page = -1 and id_user = :@id_user"));
    q.setParam(QStringLiteral("id_user"), userId);
    q.open();
    return q.fieldByName(QStringLiteral("Res")).toInt() > 0;
}

pagecell::EditTime editRule(db::Connection& cn, int userId, int limitMinutes)
{
    pagecell::EditTime rule;
    rule.limitMinutes = limitMinutes;
    // With a limit of 0 or less the table is not queried and unlimited is false.
    rule.unlimited = limitMinutes > 0 && freeOfTimeLimit(cn, userId);
    return rule;
}

// The age is floored to whole minutes and must exceed the limit: with a limit of 60, an entry aged
// 60 min 59 s counts as 60 and can still be changed, at 61 min it is over. A date in the future
// gives a negative age, which is within the limit.
bool editTimeOver(db::Connection& cn, int entryId, const pagecell::EditTime& rule)
{
    if (!rule.applies())
        return false;
    db::Query q(cn, QStringLiteral("select floor(extract(epoch from (getdate() - date)) / 60)::bigint as Age "
                                   "from HistoryContacts where id = :@id"));
    q.setParam(QStringLiteral("id"), entryId);
    q.open();
    if (q.isEmpty())
        return false;
    const QVariant age = q.fieldByName(QStringLiteral("Age"));
    // An entry without a date has no age and counts as over the limit.
    return age.isNull() || age.toLongLong() > rule.limitMinutes;
}

int addEntry(db::Connection& cn, int contactId, int userId)
{
    db::Transaction t(cn);
    // The insert returns the new id as a row, hence open() and a field read instead of execSQL().
    db::Query q(cn, QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts, id_usertask) "
                                   "values (getdate(), '', :@id_user, :@id_contacts, 0) returning id"));
    q.setParam(QStringLiteral("id_user"), userId);
    q.setParam(QStringLiteral("id_contacts"), contactId);
    q.open();
    const int id = q.fieldByName(QStringLiteral("id")).toInt();
    historyShadowLog(cn, userId, contactId, QStringLiteral("Insert String"));
    t.commit();
    return id;
}

Outcome updateText(db::Connection& cn, int entryId, const QString& text, const pagecell::EditTime& rule,
                   bool readOnly)
{
    // Checked ahead of the rights, so too long a text gives TooLong even on a read-only history.
    if (text.trimmed().size() > maxTextLength)
        return Outcome::TooLong;
    const Outcome may = historyMayChange(cn, entryId, rule, readOnly);
    if (may != Outcome::Done)
        return may;
    db::Transaction t(cn);
    db::Query q(cn, QStringLiteral("update HistoryContacts set Message = :@Message where id = :@id"));
    q.setParam(QStringLiteral("Message"), text);
    q.setParam(QStringLiteral("id"), entryId);
    q.execSQL();
    // The subselect skips null and 0, so for an entry without a reminder this updates no row. Of a
    // text of 600 characters the first 250 go into big_notes, a text of 80 goes in whole.
    db::Query note(cn, QStringLiteral("update usertask set big_notes = :@big_notes where id_usertask in "
                                      "(select id_usertask from HistoryContacts where id = :@id "
                                      "and coalesce(id_usertask, 0) <> 0)"));
    note.setParam(QStringLiteral("big_notes"), text.left(noteLength));
    note.setParam(QStringLiteral("id"), entryId);
    note.execSQL();
    t.commit();
    return Outcome::Done;
}

Outcome deleteEntry(db::Connection& cn, int entryId, int userId, const pagecell::EditTime& rule, bool readOnly)
{
    const Outcome may = historyMayChange(cn, entryId, rule, readOnly);
    if (may != Outcome::Done)
        return may;
    int contactId = 0;
    // Read before the delete: the shadow log needs the contact, and the row that names it is gone
    // afterwards.
    historyEntryRow(cn, entryId, &contactId, nullptr);
    db::Transaction t(cn);
    db::Query del(cn, QStringLiteral("delete from HistoryContacts_Date where id_history = :@id"));
    del.setParam(QStringLiteral("id"), entryId);
    del.execSQL();
    db::Query entry(cn, QStringLiteral("delete from HistoryContacts where id = :@id"));
    entry.setParam(QStringLiteral("id"), entryId);
    entry.execSQL();
    historyShadowLog(cn, userId, contactId, QStringLiteral("Delete String"));
    t.commit();
    return Outcome::Done;
}

Outcome changeDate(db::Connection& cn, int entryId, const QDateTime& newDate, int userId,
                   const pagecell::EditTime& rule, bool readOnly)
{
    const Outcome may = historyMayChange(cn, entryId, rule, readOnly);
    if (may != Outcome::Done)
        return may;
    // Fetched before the update overwrites it; an entry that had no date is logged with a null
    // DateOld.
    QDateTime oldDate;
    historyEntryRow(cn, entryId, nullptr, &oldDate);
    db::Transaction t(cn);
    db::Query q(cn, QStringLiteral("update HistoryContacts set date = :@Date where id = :@id"));
    q.setParam(QStringLiteral("Date"), newDate);
    q.setParam(QStringLiteral("id"), entryId);
    q.execSQL();
    db::Query log(cn, QStringLiteral("insert into HistoryContacts_Date (id_history, DateOld, DateNew, DateOper, id_user) "
                                     "values (:@id_history, :@DateOld, :@DateNew, getdate(), :@id_user)"));
    log.setParam(QStringLiteral("id_history"), entryId);
    log.setParam(QStringLiteral("DateOld"), oldDate.isValid() ? QVariant(oldDate) : QVariant());
    log.setParam(QStringLiteral("DateNew"), newDate);
    log.setParam(QStringLiteral("id_user"), userId);
    log.execSQL();
    t.commit();
    return Outcome::Done;
}

QString reminderListText(db::Connection& cn, int userId, int contactId)
{
    // Takes the user's own reminders for this contact that are not executed; one without a
    // DateTime fails the comparison and is left out. With no rows the text is just the heading.
    db::Query q(cn, QStringLiteral("select notes, DateTime, big_notes from UserTask where id_user = :@id_user "
                                   "and coalesce(IsExecuted, 0) = 0 and DateTime < :@DateTime "
                                   "and id_contacts = :@id_contacts order by id_usertask"));
    q.setParam(QStringLiteral("id_user"), userId);
    q.setParam(QStringLiteral("DateTime"), QDateTime(QDate(2049, 1, 1), QTime(0, 0)));
    q.setParam(QStringLiteral("id_contacts"), contactId);
    q.open();
    QString text = QStringLiteral("Задачи: ");
    for (q.first(); !q.eof(); q.next())
        text += QStringLiteral("\r\r") + q.fieldByName(QStringLiteral("notes")).toString() + QLatin1Char(' ')
              + datecodec::dateTimeText(q.fieldByName(QStringLiteral("DateTime")).toDateTime())
              + QLatin1Char('\r') + q.fieldByName(QStringLiteral("big_notes")).toString();
    return text;
}

QString objectInBase(const QString& table, const QString& field, const QString& caption)
{
    QString text = QStringLiteral("Объект в базе.\rТаблица: ") + table;
    // Without a field only the table is named, and the caption is not used. Every "files" in the
    // field name is cut out, so "docfiles" shows as "doc"; the copy leaves the caller's string as
    // it was.
    if (!field.isEmpty())
        text += QStringLiteral("\rПоле: [") + QString(field).remove(QStringLiteral("files"))
              + QStringLiteral("] (наименование в интерфейсе \"") + caption + QStringLiteral("\")");
    return text;
}

} // namespace contacthistory
