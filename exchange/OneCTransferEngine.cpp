/*
 * Links to a 1C base and copies catalogue rows into new contacts of the CRM database. transferRows
 * is the main path: it reads the saved settings, bounds the query by element codes and passes
 * batches to writeContactRows, which turns guide texts into ids, creates the contacts and fills
 * them in one statement, going down to single rows and single columns when a value is refused. One
 * transaction holds all the writes, and savepoints limit what a refused value undoes. The link
 * must be made with connect1C beforehand, and the guide ids found are shared by the batches of one
 * transfer.
 */
#include "exchange/OneCTransferEngine.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/onec/BatchReader.h"
#include "shell/IMainWindow.h"
#include "shell/RefusedValueReason.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcOneC, "tarvix.exchange.1c")

namespace {

// A value of a mapping row: the first row's column, or empty.
QString onecFirstValue(db::Connection& conn, const QString& sql, const QString& column)
{
    // No row gives an empty text instead of a failure, so callers read empty as not set; the start
    // code, for instance, then falls back to noCode().
    db::Query q(conn, sql);
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(column).toString();
}

// A 1C text in a query's double quotes.
QString onecQuoted(const QString& s)
{
    QString v = s;
    // Inside a 1C literal a double quote is written twice: ООО "Ромашка" becomes "ООО
    // ""Ромашка""".
    v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

// The 1C type text saved for a query column: columns are named by their
// attribute followed by their row number, so up to three digits are dropped.
QString onecColumnType(db::Connection& conn, QString name)
{
    // When an attribute is mapped more than once, the mapping row with the lowest id gives the
    // type.
    db::Query q(conn, QStringLiteral("select \"1c_type\" from \"1c_fields\" where lower(\"1c\")=lower(:@Name) "
                                     "order by id limit 1"));
    // The full name is tried before a digit is dropped, so an attribute that really ends in a
    // digit can match first. For Телефон12 the lookups are Телефон12, Телефон1 and Телефон, where
    // the search stops because no digit is left.
    for (int i = 0; i <= 3; ++i) {
        q.setParam(QStringLiteral("Name"), name);
        q.open();
        if (!q.isEmpty())
            return q.fieldByName(QStringLiteral("1c_type")).toString().trimmed();
        if (name.isEmpty() || !name.back().isDigit())
            break;
        name.chop(1);
    }
    return QString();
}

// A 1C date as the wall-clock time it names ("dd.MM.yyyy[ h:mm:ss]" or
// "yyyy-MM-dd[Thh:mm:ss]"); no time zone is consulted, so no local clock
// change moves it (and no zone file is read per value).
QDateTime onecDate(const QString& v)
{
    const QString t = v.trimmed();
    const bool dotted = t.size() >= 10 && t.at(2) == QLatin1Char('.');
    // For "05.03.2021 7:08:09" the dot at index 2 selects the dotted formats, while
    // "2021-03-05T07:08:09" takes the other pair. A text shorter than ten characters gives no
    // valid day and one of exactly ten returns below, so at(10) has a character to read.
    const QDate day = QDate::fromString(t.left(10), dotted ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return QDateTime();
    if (t.size() == 10)
        return QDateTime(day, QTime(0, 0), Qt::UTC);
    if (t.at(10) != (dotted ? QLatin1Char(' ') : QLatin1Char('T')))
        return QDateTime();
    const QTime time = QTime::fromString(t.mid(11), dotted ? QStringLiteral("h:mm:ss") : QStringLiteral("HH:mm:ss"));
    return time.isValid() ? QDateTime(day, time, Qt::UTC) : QDateTime();
}

QString onecWithoutBlanks(const QString& v)
{
    QString out;
    // isSpace also covers the no-break space, which often groups the thousands of a formatted
    // number.
    for (const QChar c : v)
        if (!c.isSpace())
            out += c;
    return out;
}

} // namespace

OneCTransferEngine::OneCTransferEngine(QObject* parent) : QObject(parent) {}

OneCTransferEngine* OneCTransferEngine::shared()
{
    OneCTransferEngine* engine = instance();
    // With the application as its parent the engine does not die with a window, so a worker thread
    // may hold its pointer while a transfer runs.
    if (!engine)
        engine = new OneCTransferEngine(QCoreApplication::instance());
    return engine;
}

bool OneCTransferEngine::connect1C(const QString& address, const QString& password, const QString& user)
{
    // The old link goes first, so a failed attempt leaves no link at all rather than the former
    // one.
    release();
    m_link = onec::makeConnector();
    if (m_link->connect(address, user, password))
        return true;
    // User info is cut from the address, so a name or password typed into it does not reach the
    // log.
    qCInfo(lcOneC) << "no link to" << QUrl(address.trimmed()).toDisplayString(QUrl::RemoveUserInfo) << ":" << m_link->lastError();
    m_link.reset();
    return false;
}

void OneCTransferEngine::release()
{
    if (m_link)
        m_link->disconnect();
    m_link.reset();
}

bool OneCTransferEngine::linked() const
{
    return m_link && m_link->connected();
}

onec::Connector& OneCTransferEngine::connector()
{
    if (!linked())
        throw onec::Error(QStringLiteral("Нет соединения с базой 1С"));
    return *m_link;
}

QStringList OneCTransferEngine::catalogueNames()
{
    // Without a link the list is simply empty, whereas catalogueAttributes goes through
    // connector() and throws.
    return linked() ? m_link->catalogueNames() : QStringList();
}

QList<onec::Attribute> OneCTransferEngine::catalogueAttributes(const QString& catalogue)
{
    return connector().catalogueAttributes(catalogue.trimmed());
}

bool OneCTransferEngine::isPrimitiveType(const QString& type)
{
    static const QStringList primitive{QStringLiteral("Строка"), QStringLiteral("Число"), QStringLiteral("Дата"),
                                       QStringLiteral("Булево")};
    return primitive.contains(type.trimmed());
}

QString OneCTransferEngine::booleanText(const QString& text)
{
    // Only these exact spellings are converted; another text, such as "1" or "true" in small
    // letters, comes back unchanged.
    if (text == QLatin1String("-1") || text == QLatin1String("True"))
        return QStringLiteral("1");
    if (text == QLatin1String("False"))
        return QStringLiteral("0");
    return text;
}

QString OneCTransferEngine::contactColumnType(db::Connection& conn, const QString& column)
{
    // The result is empty when contacts has no such column; onecColumnValue then matches no type
    // and the column takes nothing.
    return onecFirstValue(conn,
                      QStringLiteral("select sqlserver_type_name(a.atttypid::regtype) as T from pg_attribute a "
                                     "where a.attrelid = 'contacts'::regclass and a.attnum > 0 and not a.attisdropped "
                                     "and a.attname = lower(trim(%1))")
                          .arg(db::Connection::quoteLiteral(column)),
                      QStringLiteral("T"));
}

int OneCTransferEngine::guideValueId(db::Connection& conn, const QString& field, const QString& value)
{
    // Case and trailing blanks do not count, so "Москва " finds "москва". Entries flagged as
    // deleted are passed over, and the lowest id wins among duplicates.
    db::Query find(conn, QStringLiteral("select id from MultiGuide where lower(trim(FieldName))=lower(trim(:@FieldName)) "
                                        "and lower(rtrim(Value))=lower(rtrim(:@Value)) and isnull(FlagDelete,0)=0 "
                                        "order by id limit 1"));
    find.setParam(QStringLiteral("FieldName"), field);
    find.setParam(QStringLiteral("Value"), value);
    find.open();
    if (!find.isEmpty())
        return find.fieldByName(QStringLiteral("id")).toInt();
    // The insert selects from Field_Name, which supplies the field's own spelling and its page
    // name. A field not listed there selects nothing, so no entry is made and no id returns. That
    // case throws without any failed statement, so the transaction stays usable.
    db::Query add(conn, QStringLiteral("insert into MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, "
                                       "CheckUniq, FlagDelete) select trim(Field), :@Value, 'varchar', 0, Field_Name, 0, 0 "
                                       "from Field_Name where lower(trim(Field))=lower(trim(:@FieldName)) "
                                       "order by id limit 1 returning id"));
    add.setParam(QStringLiteral("FieldName"), field);
    add.setParam(QStringLiteral("Value"), value);
    add.open();
    if (add.isEmpty())
        throw onec::Error(QStringLiteral("Поле \"%1\" не найдено среди полей контактов").arg(field));
    return add.fieldByName(QStringLiteral("id")).toInt();
}

namespace {

// The value a contact column takes from a 1C text; false when the column
// takes nothing (an empty number, a date before 1902, an unknown type).
bool onecColumnValue(const OneCTransferEngine::Mapping& m, const QString& v, QVariant* value)
{
    // Text columns take every value, the empty one included; only numbers and dates can be turned
    // down below.
    if (m.type == QLatin1String("varchar")) {
        *value = m.boolean ? OneCTransferEngine::booleanText(v) : v;
        return true;
    }
    if (m.type == QLatin1String("float") || m.type == QLatin1String("int")) {
        // A float given as "1 234,50" becomes "1234.50". The value stays text here and is
        // converted by the database when it is written.
        QString t = onecWithoutBlanks(m.boolean ? OneCTransferEngine::booleanText(v) : v);
        if (m.type == QLatin1String("float"))
            t.replace(QLatin1Char(','), QLatin1Char('.'));
        *value = t;
        return !t.isEmpty();
    }
    if (m.type == QLatin1String("datetime")) {
        const QDateTime d = onecDate(v);
        *value = d;
        // 1C writes an empty date as 01.01.0001; the test of the year drops it, so the contact's
        // column is left alone.
        return d.isValid() && d.date().year() > 1901;
    }
    return false;
}

// One value on its way to one contact column. While guide is set the value is still the guide's
// text; once the text is resolved the value is the id and the flag is cleared.
struct OnecAssignment {
    QString column;
    QVariant value;
    bool guide = false;
};

// Writes the assignments in one statement; guide texts become ids first.
void onecUpdate(db::Connection& conn, int contact, const QList<OnecAssignment>& list, OneCTransferEngine::GuideIds* guides,
                OneCTransferEngine::GuideIds* added)
{
    QStringList sets;
    db::Query upd(conn);
    for (int i = 0; i < list.size(); ++i) {
        const OnecAssignment& a = list.at(i);
        QVariant value = a.value;
        if (a.guide) {
            QString text = a.value.toString();
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            // The key folds case and trailing blanks as the search in guideValueId does, so
            // spellings the database treats as one share an entry. The line break keeps the column
            // and the text apart.
            const QString key = a.column.trimmed().toLower() + QLatin1Char('\n') + text.toLower();
            int id = guides ? guides->value(key) : 0;
            if (!id) {
                id = OneCTransferEngine::guideValueId(conn, a.column, a.value.toString());
                // An id found or added here holds only if the savepoint is released, so it is
                // collected apart from the shared cache until then.
                added->insert(key, id);
            }
            value = id;
        }
        // Column names go into the statement text, lowered and quoted, while the values travel as
        // the parameters v0, v1 and so on.
        sets << QStringLiteral("%1 = :@v%2").arg(db::Connection::quoteIdent(a.column.trimmed().toLower())).arg(i);
        upd.setParam(QStringLiteral("v%1").arg(i), value);
    }
    upd.setSQL(QStringLiteral("update contacts set %1 where id_contacts = :@id").arg(sets.join(QStringLiteral(", "))));
    upd.setParam(QStringLiteral("id"), contact);
    upd.execSQL();
}

// Runs the assignments under a savepoint; false, with the reason, when they
// fail (the savepoint undoes them).
bool onecTryUpdate(db::Connection& conn, int contact, const QList<OnecAssignment>& list, OneCTransferEngine::GuideIds* guides,
                   QString* reason)
{
    OneCTransferEngine::GuideIds added;
    // After a failed statement PostgreSQL refuses further ones until a rollback. The savepoint
    // limits that rollback to this update and keeps what the transfer has written so far.
    conn.exec(QStringLiteral("SAVEPOINT onec_contact"));
    try {
        onecUpdate(conn, contact, list, guides, &added);
        conn.exec(QStringLiteral("RELEASE SAVEPOINT onec_contact"));
    } catch (const db::DbError& e) {
        // Only the contact's own values refuse it; the server's failure ends the transfer.
        if (!e.rowFault())
            throw;
        conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT onec_contact"));
        *reason = e.message();
        return false;
    } catch (const onec::Error& e) {
        conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT onec_contact"));
        *reason = e.reason();
        return false;
    }
    // Reached only after the release: the id of a guide entry undone by a rollback must not enter
    // the cache, or later rows would point to an entry that is gone.
    if (guides)
        guides->insert(added);
    return true;
}

} // namespace

namespace {

// The assignments of one row of the query, guide texts not yet resolved.
QList<OnecAssignment> onecAssignments(db::Connection& conn, const QList<OneCTransferEngine::Mapping>& mapping, const onec::Row& row)
{
    QList<OnecAssignment> list;
    // Mapping rows and values are paired by position, and a surplus on either side is ignored. A
    // value that is not taken leaves no assignment, so the lists of two rows may hold different
    // columns.
    for (int i = 0; i < mapping.size() && i < row.size(); ++i) {
        // A copy, so a type looked up here is not kept: a mapping without types costs a lookup for
        // every row. transferRows fills the types in beforehand for that reason.
        OneCTransferEngine::Mapping m = mapping.at(i);
        const QString v = row.at(i).toString();
        OnecAssignment a{m.column, v, m.guide};
        if (m.guide) {
            if (v.isEmpty())
                continue;
        } else {
            if (m.type.isEmpty())
                m.type = OneCTransferEngine::contactColumnType(conn, m.column);
            if (!onecColumnValue(m, v, &a.value))
                continue;
        }
        list << a;
    }
    return list;
}

// Guide texts become their ids (found, or added once per transfer); a guide
// value that cannot be made is left out with a warning.
void onecResolveGuides(db::Connection& conn, QList<OnecAssignment>& list, OneCTransferEngine::GuideIds& guides, QStringList* warnings)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        OnecAssignment& a = list[i];
        if (!a.guide)
            continue;
        QString text = a.value.toString();
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        const QString key = a.column.trimmed().toLower() + QLatin1Char('\n') + text.toLower();
        int id = guides.value(key);
        if (!id) {
            try {
                // No savepoint is needed here, because the onec::Error comes from an insert that
                // added nothing, not from a failed statement. A database error is not caught and
                // ends the transfer.
                id = OneCTransferEngine::guideValueId(conn, a.column, a.value.toString());
            } catch (const onec::Error& e) {
                if (warnings)
                    *warnings << a.column + QStringLiteral(": ") + e.reason();
                // Stepping back makes the next round look at the element that moved into this
                // place; at index 0 the signed i is -1 for a moment. The reference a is invalid
                // after the removal, so the warning is written before it.
                list.removeAt(i--);
                continue;
            }
            guides.insert(key, id);
        }
        a.value = id;
        // With the flag cleared, the later writing steps take the id as it is and look nothing up.
        a.guide = false;
    }
}

// A value as JSON for jsonb_to_recordset: texts the column's type reads.
QJsonValue onecJsonValue(const QVariant& v)
{
    // The ISO form reads the same under any date setting of the server, while the day and month of
    // 05.03.2021 would depend on it.
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (v.metaType().id() == QMetaType::Int)
        return v.toInt();
    return v.toString();
}

// New contacts for `count` rows, numbered and journalled as every new
// contact is, in one statement.
QList<int> onecNewContacts(db::Connection& conn, int folder, int userId, int count)
{
    db::Query ins(conn, QStringLiteral("select n.id from INSERT_NEW_CONTACTS(cast(:@t as integer), cast(:@n as integer), "
                                       "cast(:@u as integer)) as n(id)"));
    ins.bind(QStringLiteral("t"), folder).bind(QStringLiteral("n"), count).bind(QStringLiteral("u"), userId).open();
    QList<int> ids;
    for (ins.first(); !ins.eof(); ins.next())
        ids << ins.fieldByName(QStringLiteral("id")).toInt();
    // Ids are matched to rows by position, so a list of another length would leave rows without a
    // contact or contacts without a row. The throw ends the whole transfer.
    if (ids.size() != count)
        throw onec::Error(QStringLiteral("Контакт не создан: в базе нет ни одного поля контакта"));
    return ids;
}

// Every row's values in one statement under a savepoint; false when it
// fails (the savepoint undoes it).
bool onecTryUpdateAll(db::Connection& conn, const QList<int>& contacts, const QList<QList<OnecAssignment>>& rows)
{
    // The columns of all rows are merged, since one statement serves the batch. A column's place
    // in this list gives it the name c0, c1 and so on, both in the record definition and in the
    // JSON.
    QStringList columns;
    for (const auto& list : rows)
        for (const OnecAssignment& a : list)
            if (!columns.contains(a.column.trimmed().toLower()))
                columns << a.column.trimmed().toLower();
    if (columns.isEmpty())
        return true;
    // format_type includes length and precision, as in character varying(50), so the JSON values
    // are read as the column's own type.
    db::Query types(conn, QStringLiteral("select a.attname, format_type(a.atttypid, a.atttypmod) as t from pg_attribute a "
                                         "where a.attrelid = 'contacts'::regclass and a.attnum > 0 and not a.attisdropped "
                                         "and a.attname = any(string_to_array(:@names, chr(10)))"));
    types.bind(QStringLiteral("names"), columns.join(QLatin1Char('\n'))).open();
    QHash<QString, QString> typeOf;
    for (types.first(); !types.eof(); types.next())
        typeOf.insert(types.fieldByName(QStringLiteral("attname")).toString(), types.fieldByName(QStringLiteral("t")).toString());
    QStringList sets, record{QStringLiteral("id integer")};
    for (int c = 0; c < columns.size(); ++c) {
        if (!typeOf.contains(columns[c]))
            return false;   // the per-row path names the column
        const QString col = db::Connection::quoteIdent(columns[c]);
        // A row without a value for this column has no such key in its JSON object, which reads as
        // null, and coalesce then keeps what the new contact already holds. For a column phone in
        // second place the result is phone = coalesce(v.c1, k.phone).
        sets << QStringLiteral("%1 = coalesce(v.c%2, k.%1)").arg(col).arg(c);
        record << QStringLiteral("c%1 %2").arg(c).arg(typeOf.value(columns[c]));
    }
    QJsonArray data;
    for (int r = 0; r < rows.size(); ++r) {
        QJsonObject o{{QStringLiteral("id"), contacts[r]}};
        // When two mapping rows fill the same column, the later value replaces the earlier one
        // under the same key.
        for (const OnecAssignment& a : rows[r])
            o.insert(QStringLiteral("c%1").arg(columns.indexOf(a.column.trimmed().toLower())), onecJsonValue(a.value));
        data << o;
    }
    conn.exec(QStringLiteral("SAVEPOINT onec_rows"));
    try {
        // Both lists are passed to a single arg call, which replaces the two marks in one pass; a
        // percent sign inside a column name is then not taken for a mark.
        db::Query upd(conn, QStringLiteral("update contacts k set %1 from jsonb_to_recordset(cast(:@rows as jsonb)) as v(%2) "
                                           "where k.id_contacts = v.id")
                                .arg(sets.join(QStringLiteral(", ")), record.join(QStringLiteral(", "))));
        upd.bind(QStringLiteral("rows"), QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))).execSQL();
        conn.exec(QStringLiteral("RELEASE SAVEPOINT onec_rows"));
    } catch (const db::DbError& e) {
        // A failure that is not the fault of a row's values would repeat on the row-by-row path,
        // so it goes up and ends the transfer.
        if (!e.rowFault())
            throw;
        conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT onec_rows"));
        // ROLLBACK TO leaves the savepoint itself standing; releasing it keeps savepoints from
        // piling up over the batches.
        conn.exec(QStringLiteral("RELEASE SAVEPOINT onec_rows"));
        qCInfo(lcOneC) << "the batch's values are written row by row:" << e.message();
        return false;
    }
    return true;
}

} // namespace

void OneCTransferEngine::writeContactRows(db::Connection& conn, int folder, int userId, const QList<Mapping>& mapping,
                             const QList<onec::Row>& rows, QStringList* warnings, GuideIds* guides)
{
    if (folder == 0 || rows.isEmpty())
        return;
    GuideIds own;
    // Without a caller's cache a local one serves this call, so a guide text repeated within the
    // batch still costs one lookup.
    GuideIds& known = guides ? *guides : own;
    QList<QList<OnecAssignment>> lists;
    lists.reserve(rows.size());
    for (const onec::Row& row : rows) {
        lists << onecAssignments(conn, mapping, row);
        // Guides are resolved before the savepoint of the batch is set. Their entries therefore
        // survive when the batch statement is undone, and the cached ids stay valid for the
        // row-by-row path and the next batches.
        onecResolveGuides(conn, lists.last(), known, warnings);
    }
    const QList<int> contacts = onecNewContacts(conn, folder, userId, int(rows.size()));
    if (onecTryUpdateAll(conn, contacts, lists))
        return;
    // A value its column refuses: each row, then each column of a failing
    // row on its own, so that only the failing ones are left out and reported.
    for (int r = 0; r < lists.size(); ++r) {
        const QList<OnecAssignment>& list = lists[r];
        QString reason;
        if (list.isEmpty() || onecTryUpdate(conn, contacts[r], list, guides, &reason))
            continue;
        // If one of five values is refused, the row's joint update is undone as a whole; then five
        // single updates run, four of them stay and one gives a warning. The update stands first
        // in the condition so that it runs even when warnings is null.
        for (const OnecAssignment& a : list)
            if (!onecTryUpdate(conn, contacts[r], {a}, guides, &reason) && warnings)
                *warnings << a.column + QStringLiteral(": ") + reason;
    }
}

void OneCTransferEngine::writeContactRow(db::Connection& conn, int folder, int userId, const QList<Mapping>& mapping,
                            const onec::Row& row, QStringList* warnings, GuideIds* guides)
{
    writeContactRows(conn, folder, userId, mapping, {row}, warnings, guides);
}

OneCTransferEngine::TransferResult OneCTransferEngine::transferRows(const db::ConnectParams& params, int userId, const Progress& progress)
{
    TransferResult r;
    try {
        // Asked for first, so a missing link is reported before a database connection is opened.
        onec::Connector& link = connector();
        db::ConnectParams p = params;
        p.applicationName = QStringLiteral("Tarvix CRM (1C)");
        db::Connection conn;
        conn.open(p);
        IMainWindow::initWorkerSession(conn);
        db::Transaction tx(conn);
        // The lock belongs to the transaction, so its commit or rollback frees it and no unlock is
        // needed. The try form answers at once instead of waiting for the other transfer.
        if (!db::flagValue(db::Query(conn, QStringLiteral("select pg_try_advisory_xact_lock(hashtext('tarvix 1C transfer')) as ok"))
                               .run()
                               .fieldByName(QStringLiteral("ok")))) {
            r.error = QStringLiteral("Перенос из 1С уже выполняется. Дождитесь его окончания.");
            return r;
        }
        const QString query = onecFirstValue(conn, QStringLiteral("select Query from \"1c_query\" where id=1"),
                                         QStringLiteral("Query")).trimmed();
        if (query.isEmpty()) {
            // An empty query counts as a finished transfer of zero rows, not as a failure.
            r.done = true;
            return r;
        }
        QString code = onecFirstValue(conn, QStringLiteral("select CODE from \"1c_code\" order by id limit 1"),
                                  QStringLiteral("CODE")).trimmed();
        if (code.isEmpty())
            code = OneCTransferEngine::noCode();
        const QString table = onecFirstValue(conn, QStringLiteral("select Name from \"1c_table\" order by id limit 1"),
                                         QStringLiteral("Name")).trimmed();
        const int folder = onecFirstValue(conn, QStringLiteral("select id_tree from \"1c_tree\" order by id limit 1"),
                                      QStringLiteral("id_tree")).toInt();

        // The highest code before the rows are read: the rows read stop there,
        // so that the code saved afterwards matches what was written.
        const onec::QueryResult top = link.run(QStringLiteral("ВЫБРАТЬ MAX(%1.КОД) как КОД из Справочник.%1 как %1").arg(table));
        // An empty catalogue gives no row or a null maximum, and both become the start code.
        QString highest = top.rows.isEmpty() || top.rows.first().value(0).isNull() ? OneCTransferEngine::noCode()
                                                                                   : top.rows.first().value(0).toString();
        // With the saved code 000000120 and the highest 000000135 the rows 121 to 135 are read; an
        // element 136 added meanwhile waits for the next transfer. The condition is appended to
        // the saved query, so that query must end where ГДЕ can follow.
        const QString rowsQuery = query + QStringLiteral(" ГДЕ ") + table + QStringLiteral(".КОД>") + onecQuoted(code)
                                  + QStringLiteral(" И ") + table + QStringLiteral(".КОД<=") + onecQuoted(highest);

        QList<Mapping> mapping;
        db::Query map(conn, QStringLiteral("select s.MSSQL, s.\"1c\", isnull(fn.Guide,0) as Guide from \"1c_fields\" s "
                                           "left join Field_Name fn on lower(trim(fn.Field))=lower(trim(s.MSSQL)) order by s.id"));
        map.open();
        // The names come in the order of the query's columns, and mapping row i, sorted by id,
        // belongs to column i.
        const QStringList columns = link.columns(rowsQuery);
        for (; !map.eof(); map.next())
            mapping << Mapping{map.fieldByName(QStringLiteral("MSSQL")).toString().trimmed(), map.flag(QStringLiteral("Guide")),
                               false, QString()};
        for (int i = 0; i < mapping.size(); ++i) {
            if (i < columns.size())
                mapping[i].boolean = onecColumnType(conn, columns.at(i)) == QStringLiteral("Булево");
            // Read once here so that no row has to ask for it; a guide column stores an id and
            // needs no type.
            if (!mapping.at(i).guide)
                mapping[i].type = contactColumnType(conn, mapping.at(i).column);
        }
        GuideIds guides;

        // The number only drives the progress bar: a base that cannot count
        // still transfers.
        int total = 0;
        try {
            total = link.count(rowsQuery);
        } catch (const onec::Error& e) {
            qCInfo(lcOneC) << "no row count:" << e.reason();
        }
        if (progress)
            progress(0, total);
        // Rows are written a batch at a time (a few statements per batch),
        // while the next ones are read.
        constexpr int kBatch = 1000;
        {
            // The inner block ends the reader before the code is saved and the transaction
            // committed. An empty batch marks the end of the rows.
            onec::BatchReader reader(link, rowsQuery, kBatch);
            for (QList<onec::Row> batch = reader.next(); !batch.isEmpty(); batch = reader.next()) {
                writeContactRows(conn, folder, userId, mapping, batch, &r.warnings, &guides);
                r.rows += int(batch.size());
                // When there is no count, or the rows have outrun it, the total grows along: 0
                // counted and 1000 written is reported as 1000 of 1000.
                if (progress)
                    progress(r.rows, qMax(total, r.rows));
            }
        }
        // Written in the same transaction as the contacts, so the two move together: after a
        // failure the old code stands and the same rows are read again.
        db::Query save(conn, QStringLiteral("update \"1c_code\" set CODE=:@Code"));
        save.setParam(QStringLiteral("Code"), highest);
        save.execSQL();
        tx.commit();
        r.done = true;
    } catch (const db::DbError& e) {
        // The transfer is one transaction: nothing of it is kept.
        r.error = shared::serverFailureText(e) + QLatin1Char('.');
    } catch (const onec::Error& e) {
        r.error = e.reason();
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the program, so other standard
        // exceptions become an error text as well.
        r.error = QString::fromUtf8(e.what());
    }
    // Batches were counted as they were written, but the failed transaction keeps none of them.
    if (!r.done)
        r.rows = 0;
    // A column that fails in the same way in many rows is reported once.
    r.warnings.removeDuplicates();
    return r;
}
