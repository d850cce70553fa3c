// The default batch of the HTML card.
#include "shell/BrowserQuery.h"

#include "platform/db/Query.h"
#include "shell/Session.h"

// One statement that builds the page of a contact and returns it as one row,
// column Res: the header picture when the contact has one, the contact's
// name as the user reads it (the page's "_CONTACT_TITLE_"), then each field
// of the dictionary with its caption and the contact's value (a guide field
// shows its guide text, numbers and dates show as the program shows them).
// The page is one text of any length; values are written as text, not as
// markup.
QString shared::defaultBrowserQuery()
{
    return QStringLiteral(
        "select '<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>'\r\n"
        "  || coalesce((select '<img src=\"_PROGRAM_IMAGE_FOLDER_TarvixCrmContHeader' || b.id_contacts\r\n"
        "                      || '.gif\" width=\"140\"><br>'\r\n"
        "               from Browser_BigImage b\r\n"
        "              where b.id_contacts = _NUMBER_CONTACTS_ and octet_length(b.BigImage) > 0\r\n"
        "              order by b.id limit 1), '')\r\n"
        "  || '<p><font color=\"blue\"><b><u>Контакт: _CONTACT_TITLE_</u></b></font></p>'\r\n"
        "  || coalesce((select string_agg('<font color=\"brown\">' || coalesce(f.Field_Name, '') || '</font> '\r\n"
        "                                 || replace(replace(replace(coalesce(case\r\n"
        "                                      when f.Guide = 1 and v.value ~ '^[0-9]+$'\r\n"
        "                                        then multiGuideForContacts(v.value::bigint)\r\n"
        "                                      when f.Guide = 1 then ''\r\n"
        "                                      else v.value end, ''),\r\n"
        "                                    '&', '&amp;'), '<', '&lt;'), '>', '&gt;')\r\n"
        "                                 || '<BR>', '' order by f.id)\r\n"
        "                 from Field_Name f\r\n"
        "                 cross join lateral (select ShownText(to_jsonb(k), f.Field, 'contacts') as value\r\n"
        "                                       from Contacts k where k.id_contacts = _NUMBER_CONTACTS_) v), '')\r\n"
        "  || '</body></html>' as Res\r\n");
}

void shared::resetBrowserQuery()
{
    db::Connection& conn = session::connection();
    db::Transaction tx(conn);
    conn.exec(QStringLiteral("delete from Browser_Query where id=1"));
    db::Query q(conn, QStringLiteral("insert into Browser_Query (id, SQL_QUERY) values (1, :@q)"));
    q.bind(QStringLiteral("q"), defaultBrowserQuery().toUtf8()).execSQL();
    tx.commit();
}
