/*
 * Checks what a user typed into a page cell and saves it in one transaction. saveCell converts the
 * value, locks the row, compares the stored value with the one the window showed, writes, and
 * reads the cell back; a real change is then followed by the recompute, the scripts, the journal
 * row and the notice to colleagues. Any return before the commit leaves the table as it was. The
 * edit-time check is separate: saveCell does not call it, so a caller that needs the limit asks
 * editTimeOver first.
 */
#include "card/PageCellEdit.h"
#include "card/ColleagueConflict.h"

#include "card/Log.h"
#include "platform/db/Query.h"
#include "platform/widgets/DateCodec.h"
#include "shell/ColleagueChanges.h"
#include "shell/Journal.h"
#include "shell/Messages.h"
#include "shell/Swallow.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace pagecell {

namespace {

// A date typed as text: the Russian display form first, then ISO.
QDateTime typedDateTime(const QString& text)
{
    // The whole text must fit a format, and the first one that fits wins.
    const QString t = text.trimmed();
    for (const char* f : {"dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm", "dd.MM.yyyy", "d.M.yyyy", "dd.MM.yy"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (dt.isValid()) {
            if (dt.date().year() < 1950 && QString::fromLatin1(f).endsWith(QLatin1String("yy")))
                return dt.addYears(100);
            return dt;
        }
    }
    // A text that fits no form comes back as an invalid date, so the caller has to test isValid().
    QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    if (!iso.isValid())
        iso = QDate::fromString(t, Qt::ISODate).startOfDay();
    return iso;
}

// The value the page table takes for an edited cell; false when the edited
// value is no value of the column.
bool columnValue(CellKind kind, const QVariant& edited, QVariant* value)
{
    // An empty or blank text clears a number, date, picture or item cell to NULL. In the three
    // text kinds it stays a text, so there "" and NULL remain different values.
    if (edited.isNull() || (edited.typeId() == QMetaType::QString && edited.toString().trimmed().isEmpty()
                            && kind != CellKind::Text && kind != CellKind::Link && kind != CellKind::LongText)) {
        *value = QVariant();
        return true;
    }
    switch (kind) {
    case CellKind::Integer: {
        // The pattern admits only a sign and digits, so "12.0" is refused; toLongLong then refuses
        // what does not fit 64 bits, such as 9223372036854775808.
        static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
        const QString t = edited.toString().trimmed();
        if (!re.match(t).hasMatch())
            return false;
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        if (!ok)
            return false;
        *value = n;
        return true;
    }
    case CellKind::Float: {
        QString number;
        // A double from the editor passes unchanged. Anything else is read as typed text and
        // handed on as the normalised string, not converted to a double, so the digits stay as
        // typed.
        if (edited.typeId() == QMetaType::Double) {
            *value = edited;
            return true;
        }
        if (!normaliseFloat(edited.toString(), &number))
            return false;
        *value = number;
        return true;
    }
    case CellKind::DateTime: {
        // A plain date is stored as the start of its day. The value is set even when the date is
        // invalid, so it may be used only after a true result.
        if (edited.typeId() == QMetaType::QDate) {
            *value = edited.toDate().startOfDay();
            return edited.toDate().isValid();
        }
        if (edited.typeId() == QMetaType::QDateTime) {
            *value = edited;
            return edited.toDateTime().isValid();
        }
        const QDateTime dt = typedDateTime(edited.toString());
        if (!dt.isValid())
            return false;
        *value = dt;
        return true;
    }
    // The remaining kinds are taken as text without a check; the server is the one to refuse them.
    default:
        *value = edited.toString();
        return true;
    }
}

} // namespace

CellKind cellKind(const QString& stringType)
{
    // Read in place, without a trimmed or lower-case copy: the grid asks
    // for the kind of each cell it paints.
    const QStringView t = QStringView(stringType).trimmed();
    auto is = [t](QLatin1StringView name) { return t.compare(name, Qt::CaseInsensitive) == 0; };
    if (is(QLatin1String("int")) || is(QLatin1String("integer")) || is(QLatin1String("smallint")))
        return CellKind::Integer;
    // Only numeric is matched by its beginning, so that "numeric(10,2)" counts as a float too. The
    // other names must match whole, and an unknown type ends as Text.
    if (is(QLatin1String("float")) || t.startsWith(QLatin1String("numeric"), Qt::CaseInsensitive)
        || is(QLatin1String("money")) || is(QLatin1String("double precision")) || is(QLatin1String("real")))
        return CellKind::Float;
    if (is(QLatin1String("datetime")) || is(QLatin1String("timestamp")) || is(QLatin1String("date")))
        return CellKind::DateTime;
    if (is(QLatin1String("text")) || is(QLatin1String("ntext")))
        return CellKind::LongText;
    if (is(QLatin1String("image")) || is(QLatin1String("bytea")))
        return CellKind::Picture;
    if (is(QLatin1String("link")))
        return CellKind::Link;
    if (is(QLatin1String("bigint")) || is(QLatin1String("guiim")))
        return CellKind::Item;
    return CellKind::Text;
}

QString tableIdent(const QString& table)
{
    // Quoting makes the case of a name count in PostgreSQL: without toLower() "PageForCont3" would
    // not find the table pageforcont3.
    return db::Connection::quoteIdent(table.trimmed().toLower());
}

bool normaliseFloat(const QString& typed, QString* number)
{
    // On false the caller's number stays untouched; a null pointer asks only for the check.
    const auto plain = datecodec::numberPlainText(typed);
    if (plain && number)
        *number = *plain;
    return plain.has_value();
}

QString validateTyped(CellKind kind, const QString& typed, const QString& current)
{
    // An empty text is kept, since it clears the cell. For an integer cell showing "12", typing
    // "12a" gives back "12". Dates are not checked here; a bad one is refused later by saveCell.
    if (typed.isEmpty())
        return typed;
    QVariant v;
    if ((kind == CellKind::Integer || kind == CellKind::Float) && !columnValue(kind, typed, &v))
        return current;
    return typed;
}

bool pageFreeOfTimeLimit(db::Connection& cn, int pageId, int userId)
{
    // The aggregate returns one row even when the table has none for this page and user, so the
    // field can be read without an isEmpty() test; the result is then 0.
    db::Query q(cn, QStringLiteral("select coalesce(max(NoCheckTime), 0) as N from tNoCheckTime "
                                   "where id_page = :@id_page and id_user = :@id_user"));
    q.setParam(QStringLiteral("id_page"), pageId);
    q.setParam(QStringLiteral("id_user"), userId);
    q.open();
    return q.fieldByName(QStringLiteral("N")).toInt() == 1;
}

bool editTimeOver(db::Connection& cn, const QString& table, qint64 rowId, const EditTime& rule)
{
    if (!rule.applies())
        return false;
    // Whole minutes on the server's clock; a row without a record date
    // counts as old.
    db::Query q(cn, QStringLiteral("select floor(extract(epoch from (getdate() - daterecord)) / 60)::bigint as Age "
                                   "from %1 where id = :@id").arg(tableIdent(table)));
    q.setParam(QStringLiteral("id"), rowId);
    q.open();
    // A row that no longer exists is not reported as too old; saveCell answers Gone for it.
    if (q.isEmpty())
        return false;
    const QVariant age = q.fieldByName(QStringLiteral("Age"));
    if (age.isNull())
        return true;
    // With a limit of 30, an age of 30 minutes 59 seconds is floored to 30 and may still be
    // edited; from 31 minutes on the time is over.
    return age.toLongLong() > rule.limitMinutes;
}

QString cellText(const QVariant& value)
{
    // NULL and an empty text both give "", so a caller that must tell them apart has to compare
    // isNull() as well.
    if (value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return datecodec::displayText(value);
}

QVariant storedValue(db::Connection& cn, const QString& table, const QString& column, qint64 rowId)
{
    db::Query q(cn, QStringLiteral("select %1 as OldValue from %2 where id = :@id")
                        .arg(db::Connection::quoteIdent(column.trimmed().toLower()), tableIdent(table)));
    q.setParam(QStringLiteral("id"), rowId);
    q.open();
    return q.valueOrNull(QStringLiteral("OldValue"));
}

void journal(const PageRow& row, const QString& field, const QVariant& oldValue, const QString& newValue)
{
    // Before "::" only namespaces and types are looked up, so this names the journal namespace and
    // not the function it stands in. Both texts are cut to 250 characters, and a NULL old value
    // stays NULL.
    journal::writePageCell(*row.conn, row.table, field,
                           oldValue.isNull() ? QVariant() : QVariant(oldValue.toString().left(250)), newValue.left(250),
                           row.contactId);
}

void runIsolated(db::Connection& cn, const std::function<void()>& step)
{
    if (!step)
        return;
    // A savepoint exists only inside a transaction, so the caller must have one open. A nested
    // call may reuse the name: PostgreSQL then works on the newest savepoint and uncovers the
    // older one when that is released.
    cn.exec(QStringLiteral("SAVEPOINT tarvix_page_step"));
    bool failed = false;
    try {
        step();
    } catch (const db::DbError& e) {
        // After a lost connection there is no transaction left to repair, so the error goes on to
        // the caller instead of being dropped.
        if (e.connectionLost())
            throw;
        // An administrator's script that follows a stored value: its failure
        // undoes only its own work, and the value the user typed stays.
        qCWarning(lcCard) << "page step failed" << e.sqlState() << e.message();
        failed = true;
    } catch (const std::exception& e) {
        qCWarning(lcCard) << "page step failed" << e.what();
        failed = true;
    }
    // A step that caught its own database error leaves the transaction
    // aborted: then only its work is undone.
    if (!failed) {
        // RELEASE doubles as the test: PostgreSQL refuses it in an aborted transaction, and
        // control then falls through to the rollback below.
        try {
            cn.exec(QStringLiteral("RELEASE SAVEPOINT tarvix_page_step"));
            return;
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
        }
    }
    // Rolling back makes the transaction usable again but keeps the savepoint, which is why it is
    // released afterwards.
    cn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT tarvix_page_step"));
    cn.exec(QStringLiteral("RELEASE SAVEPOINT tarvix_page_step"));
}

namespace {

// Who changed a field of the contact's page last, and when, from the page
// journal (colleague::changedBy).
QString lastChangeBy(const PageRow& row, const QString& column)
{
    // The newest journal row for this contact, page and field is taken, without regard to the row
    // id. The left join keeps it even when its user is not in tUser.
    db::Query q(*row.conn, QStringLiteral("select trim(u.name) as who, to_char(s.date, 'DD.MM.YYYY HH24:MI') as at "
                                          "from shadowing_page s left join tUser u on u.id_user = s.id_user "
                                          "where lower(trim(s.page)) = lower(:@page) and lower(trim(s.field)) = lower(:@field) "
                                          "and s.id_contacts = :@id order by s.date desc limit 1"));
    q.bind(QStringLiteral("page"), row.table).bind(QStringLiteral("field"), column.trimmed())
        .bind(QStringLiteral("id"), row.contactId).open();
    if (q.isEmpty())
        return colleague::changedBy(QString(), QString());
    return colleague::changedBy(q.fieldByName(QStringLiteral("who")).toString(),
                                q.fieldByName(QStringLiteral("at")).toString());
}

} // namespace

SaveResult saveCell(const PageRow& row, const QString& column, CellKind kind, const QVariant& edited,
                    const SaveSteps& steps)
{
    SaveResult r;
    db::Connection& cn = *row.conn;
    QVariant value;
    // Decided before a transaction is opened. The stored text is read so that the caller can put
    // it back, and a database error in that reading goes to the caller, as it lies outside the
    // try.
    if (!columnValue(kind, edited, &value)) {
        r.status = SaveResult::Refused;
        r.oldText = cellText(storedValue(cn, row.table, column, row.rowId));
        return r;
    }
    const QString col = db::Connection::quoteIdent(column.trimmed().toLower());
    const QString table = tableIdent(row.table);
    try {
        db::Transaction tx(cn);
        // The row stays locked from this reading to the end of the save, so
        // the comparison with what the window showed holds for the write.
        // A column the page no longer has (an administrator deleted it while
        // the window showed it) keeps its cells in the table: nothing goes
        // into it, and the user is told.
        db::Query lock(cn, QStringLiteral(
            "select %1 as OldValue, "
            "(select pf.FieldRus from PageField pf where lower(btrim(pf.PageName)) = lower(btrim(:@page)) "
            "and lower(btrim(pf.Field)) = lower(btrim(:@field)) and coalesce(pf.DeletePages, 0) = 1 "
            "and not exists (select 1 from PageField live where lower(btrim(live.PageName)) = lower(btrim(:@page)) "
            "and lower(btrim(live.Field)) = lower(btrim(:@field)) and coalesce(live.DeletePages, 0) = 0) "
            "order by pf.id limit 1) as Deleted "
            "from %2 where id = :@id for update").arg(col, table));
        // Deleted is filled only when the field has a deleted description and no live one of the
        // same name, so a column deleted and then created again is saved normally.
        lock.bind(QStringLiteral("id"), row.rowId).bind(QStringLiteral("page"), row.table)
            .bind(QStringLiteral("field"), column).open();
        if (lock.isEmpty()) {
            r.status = SaveResult::Gone;
            r.error = colleague::rowGone();
            return r;
        }
        if (const QVariant deleted = lock.fieldByName(QStringLiteral("Deleted")); !deleted.isNull()) {
            r.status = SaveResult::ColumnGone;
            r.oldText = cellText(lock.fieldByName(QStringLiteral("OldValue")));
            r.error = colleague::fieldDeleted(deleted.toString().trimmed().isEmpty() ? column : deleted.toString().trimmed());
            return r;
        }
        const QVariant old = lock.fieldByName(QStringLiteral("OldValue"));
        r.oldText = cellText(old);
        // A conflict needs both differences. Shown "5", stored "7", typed "9" is Changed; if the
        // user typed "7" too, both agree and the save goes on to end as Unchanged.
        if (row.checkShown && r.oldText != cellText(row.shown) && r.oldText != cellText(edited)) {
            r.status = SaveResult::Changed;
            r.stored = old;
            r.error = colleague::changedMeanwhile(QStringLiteral("ячейки"), lastChangeBy(row, column), r.oldText);
            return r;
        }
        db::Query upd(cn, QStringLiteral("update %1 set %2 = :@value where id = :@id").arg(table, col));
        upd.setParam(QStringLiteral("value"), value);
        upd.setParam(QStringLiteral("id"), row.rowId);
        upd.execSQL();
        // The server may store something other than what was sent, for instance a rounded number,
        // so the comparison and the journal use the value read back.
        const QVariant now = storedValue(cn, row.table, column, row.rowId);
        r.newText = cellText(now);
        // The isNull() test makes a step from NULL to "" count as a change although both texts are
        // empty. Returning here skips the commit, so the update itself is dropped too.
        if (r.newText == r.oldText && now.isNull() == old.isNull()) {
            // The same value again: nothing to recompute, nothing to journal.
            r.status = SaveResult::Unchanged;
            return r;
        }
        // Dates are not part of the computed columns nor of their scripts.
        if (kind != CellKind::DateTime) {
            // The recompute runs unprotected, so its database error reaches the catch below and
            // undoes the whole save. The scripts come after it, see the computed columns already
            // renewed, and can lose only their own work.
            if (steps.recompute)
                steps.recompute(row);
            if (steps.scripts)
                runIsolated(cn, [&] { steps.scripts(row, column); });
        }
        if (steps.journalRow)
            journal(row, column, r.oldText, r.newText);
        // Colleagues' open tabs of the contact hear of it when it is committed.
        db::Query notice(cn, QStringLiteral("select pg_notify(:@channel, :@payload)"));
        notice.bind(QStringLiteral("channel"), QString::fromLatin1(ColleagueChanges::notifyChannel))
            .bind(QStringLiteral("payload"), ColleagueChanges::pagePayload(row.contactId, row.table))
            .open();
        tx.commit();
        // Set only after the commit, so an error raised by the commit itself is reported as
        // Failed.
        r.status = SaveResult::Stored;
    } catch (const db::DbError& e) {
        // Only database errors become a result; a lost connection and any other exception leave
        // through the caller.
        if (e.connectionLost())
            throw;
        qCWarning(lcCard) << "page cell not saved" << e.sqlState() << e.message();
        r.status = SaveResult::Failed;
        // The reason in the user's words, the refused value and its column named.
        const QString reason = shared::dbErrorText(e);
        r.error = steps.caption.isEmpty() ? reason : QStringLiteral("Ячейка «%1» не сохранена. %2").arg(steps.caption, reason);
        // Nothing was kept, so both texts name the value from before the save, even if the new one
        // had already been read back.
        r.newText = r.oldText;
    }
    return r;
}

} // namespace pagecell
