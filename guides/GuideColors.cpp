/*
 * Keeps colours as text in two tables: the colour of a guide value in MultiGuide and the colour of
 * a painted contact in ContactsColor. hasColor decides what counts as a colour for the other
 * functions that take text. setValueColor stores a value's colour and then carries it to the
 * contacts that hold the value, while setContactColor changes one contact and leaves the value
 * alone.
 */
#include "guides/GuideColors.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/widgets/ColorCodec.h"

namespace guides {

QString colorText(const QColor& color)
{
    if (!color.isValid())
        return QString();
    QString text = colorcodec::toName(color);
    // Black's number is 0, which reads as "no colour": keep it as a name or
    // an explicit hexadecimal form.
    if (text.trimmed() == QLatin1String("0"))
        text = QStringLiteral("$00000000");
    return text;
}

QColor colorFromText(const QString& text)
{
    if (!hasColor(text))
        return QColor();
    return colorcodec::fromName(text.trimmed());
}

bool hasColor(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t != QLatin1String("0");
}

void setValueColor(db::Connection& conn, int valueId, const QString& color)
{
    // Every form of "no colour" becomes "0" here, which the branch below relies on.
    const QString stored = hasColor(color) ? color.trimmed() : QStringLiteral("0");
    db::Transaction tx(conn);
    // Run with open() because "returning" gives back a row. An unknown id gives none, so the field
    // name stays empty and no contact is painted.
    db::Query field(conn, QStringLiteral("update MultiGuide set StrColor=:@Color where id=:@id returning FieldName"));
    field.setParam(QStringLiteral("Color"), stored);
    field.setParam(QStringLiteral("id"), valueId);
    field.open();
    const QString fieldName = field.isEmpty() ? QString() : field.fieldByName(QStringLiteral("FieldName")).toString().trimmed();

    // Only a real column of Contacts is spliced, and only quoted.
    bool isColumn = false;
    if (!fieldName.isEmpty()) {
        db::Query col(conn, QStringLiteral("select count(*) as n from information_schema.columns "
                                            "where table_schema = current_schema() and table_name = 'contacts' "
                                            "and column_name = lower(:@Field)"));
        col.setParam(QStringLiteral("Field"), fieldName);
        col.open();
        isColumn = col.fieldByName(QStringLiteral("n")).toInt() > 0;
    }
    if (isColumn) {
        // An identifier cannot be a bound parameter, so it is spliced, in the same lower-case form
        // that was looked up.
        const QString column = db::Connection::quoteIdent(fieldName.toLower());
        const QString holders = QStringLiteral("select id_contacts from Contacts where trim(%1::text) = :@key").arg(column);
        if (stored != QLatin1String("0")) {
            // The guide column holds the value's id as text, so value 17 paints the contacts whose
            // trimmed column is 17. A contact that has a colour already gets the new one; "on
            // conflict" needs a unique index on id_contacts.
            db::Query paint(conn, QStringLiteral("insert into ContactsColor (id_contacts, Color) "
                                                  "select id_contacts, cast(:@Color as varchar) from Contacts "
                                                  "where trim(%1::text) = :@key "
                                                  "on conflict (id_contacts) do update set Color = excluded.Color")
                                      .arg(column));
            paint.setParam(QStringLiteral("Color"), stored);
            paint.setParam(QStringLiteral("key"), QString::number(valueId));
            paint.execSQL();
        } else {
            db::Query clear(conn, QStringLiteral("delete from ContactsColor where id_contacts in (%1)").arg(holders));
            clear.setParam(QStringLiteral("key"), QString::number(valueId));
            clear.execSQL();
        }
    }
    // Sweeps the whole table, not just this value's contacts.
    db::Query(conn, QStringLiteral("delete from ContactsColor where trim(Color) = '0'")).execSQL();
    tx.commit();
}

void setContactColor(db::Connection& conn, int contactId, const QString& color)
{
    if (!hasColor(color)) {
        db::Query q(conn, QStringLiteral("delete from ContactsColor where id_contacts = :@id"));
        q.setParam(QStringLiteral("id"), contactId);
        q.execSQL();
        return;
    }
    db::Query q(conn, QStringLiteral("insert into ContactsColor (id_contacts, Color) values (:@id, :@Color) "
                                      "on conflict (id_contacts) do update set Color = excluded.Color"));
    q.setParam(QStringLiteral("id"), contactId);
    q.setParam(QStringLiteral("Color"), color.trimmed());
    q.execSQL();
}

} // namespace guides
