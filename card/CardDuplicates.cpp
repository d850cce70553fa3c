// The card's duplicate check and the statement it runs.
#include "card/CardDuplicates.h"

#include "card/Log.h"
#include "card/ContactCardWindow.h"
#include "card/DuplicatesWindow.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "shell/Session.h"
#include "shell/UserValueTest.h"

namespace cardduplicates {

namespace {

// A contact column as the search reads it: guide fields by their value text.
QString duplicateFieldExpr(const QString& field, bool guide)
{
    // The name is trimmed and lower-cased before quoting because a quoted identifier is matched
    // letter for letter: a stored "Phone " has to become phone to meet a lower-case column.
    const QString column = QStringLiteral("c.") + db::Connection::quoteIdent(field.trimmed().toLower());
    return guide ? QStringLiteral("mgForContacts(%1::varchar)").arg(column) : column;
}

}   // namespace

// Works in two passes over fields_check: the first builds the condition and the leading columns
// from the controlled fields, the second only adds columns to show. Each early return hands back
// an empty `sql`, which checkDuplicates takes as nothing to search.
Search buildSearch(db::Connection& conn, const QString& text, int currentContactId)
{
    Search s;
    const QString value = text.trimmed();
    if (value.isEmpty())
        return s;

    // The mode is one setting for the whole search, read as the maximum over all rows. The
    // coalesce turns an empty table into 0, which means equality.
    db::Query mask(conn, QStringLiteral("select coalesce(max(CheckAsMask), 0) as MAX from fields_check"));
    mask.open();
    const bool containment = mask.fieldByName(QStringLiteral("MAX")).toInt() == 1;

    QString select, condition;
    db::Query where(conn,
                    QStringLiteral("select fn.Field, fn.Field_Name, coalesce(fn.Guide, 0) as Guide from field_name fn, "
                                   "fields_check fc where fc.id_field = fn.id and fc.\"check\" = 1 "
                                   "order by fn.id"));
    where.open();
    // Each row adds one term to the condition and one column to the select list, so the two
    // strings are either both empty or both filled.
    for (where.first(); !where.eof(); where.next()) {
        const QString field = where.fieldByName(QStringLiteral("Field")).toString().trimmed();
        const QString f = duplicateFieldExpr(field, where.fieldByName(QStringLiteral("Guide")).toInt() == 1);
        if (!condition.isEmpty())
            condition += QStringLiteral(" or ");
        // The typed text asks by the server's one rule for user values, as
        // every other way of asking: equal, or contained in mask mode.
        condition += uservalues::condition(conn, f, QStringLiteral("S"), containment ? QStringLiteral("contains") : QStringLiteral("="), value,
                                           where.fieldByName(QStringLiteral("Field_Name")).toString());
        if (!select.isEmpty())
            select += QLatin1Char(',');
        select += f + QStringLiteral(" as ") + db::Connection::quoteIdent(field.toLower());
    }
    // Without a controlled field the statement would end in an empty "and ()" and fail, so the
    // search stops here.
    if (condition.isEmpty())
        return s;

    db::Query shown(conn,
                    QStringLiteral("select fn.Field, coalesce(fn.Guide, 0) as Guide from field_name fn, "
                                   "fields_check fc where fc.id_field = fn.id and fc.CheckAsVisible = 1 "
                                   "order by fn.id"));
    shown.open();
    for (shown.first(); !shown.eof(); shown.next()) {
        const QString field = shown.fieldByName(QStringLiteral("Field")).toString().trimmed();
        // The comma can lead unconditionally, since at least one controlled column is already in
        // the list at this point.
        select += QLatin1Char(',') + duplicateFieldExpr(field, shown.fieldByName(QStringLiteral("Guide")).toInt() == 1)
            + QStringLiteral(" as ") + db::Connection::quoteIdent(field.toLower());
    }

    // The brackets around the condition matter: "or" binds weaker than "and", so without them a
    // match in the second field would escape both the join and the exclusion of the open contact.
    // A match linked to three folders gives three rows, one with no link gives none.
    s.sql = QStringLiteral("select ") + select
        + QStringLiteral(", l.id_contacts, l.id_tree, l.id_key from contacts c, linksTreeContacts l "
                         "where l.id_contacts = c.id_contacts and c.id_contacts <> :@id_contacts and (")
        + condition + QStringLiteral(") order by l.id_contacts, l.id_tree, l.id_key");
    s.params.insert(QStringLiteral("id_contacts"), currentContactId);
    return s;
}

db::ResultModel* duplicateRows(ContactCardWindow* card)
{
    // The object name is the key by which later calls find the same model again, so it must stay
    // equal to the name set below.
    auto* rows = card->findChild<db::ResultModel*>(QStringLiteral("qryCreateTempTable"), Qt::FindDirectChildrenOnly);
    if (!rows) {
        rows = new db::ResultModel(card);
        rows->setObjectName(QStringLiteral("qryCreateTempTable"));
    }
    return rows;
}

void checkDuplicates(ContactCardWindow* card, const QString& element, const QString& text)
{
    Q_UNUSED(element);
    const Search s = buildSearch(session::connection(), text, openContactId);
    // Leaves before duplicateRows, so a blank text neither makes nor touches the data set.
    if (s.sql.isEmpty())
        return;
    db::Query q(session::connection(), s.sql);
    for (auto it = s.params.cbegin(); it != s.params.cend(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    db::ResultModel* rows = duplicateRows(card);
    // The result goes into the model before the rows are counted, because the count decides
    // whether the window is shown.
    rows->setResult(q.result());
    if (rows->rowCount() > 0)
        DuplicatesWindow::showFor(rows);
}

}   // namespace cardduplicates
