#include "exchange/MySqlRun.h"

#include "platform/db/Query.h"
#include "platform/widgets/DateCodec.h"
#include "shell/RefusedValueReason.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>

// Step 4 of a run: every transfer row gets a contact (matched, found by its
// key values or created in the folder "TempMySql"), then the mapped contact
// fields are filled and each page table and the history get one row per
// transfer row. Each part is one set-based statement.

namespace {

QString writeNowText()
{
    return datecodec::dateTimeText(QDateTime::currentDateTime());
}

const QString kWriteStepText = QStringLiteral(
    "При импорте данных между MySQL и PostgreSQL возникла ошибка.\r"
    "Проверьте типы полей CRM которые Вы соотнесли с полями в MySql.\rПодробности об ошибке:\r");

} // namespace

QString MySqlRun::crmName(const QString& name)
{
    return db::Connection::quoteIdent(name.trimmed().toLower());
}

QString MySqlRun::transferColumn(const QString& sourceName) const
{
    const auto it = m_transferNames.find(sourceName.trimmed().toLower());
    if (it == m_transferNames.end())
        throw StepFailure{kWriteStepText + QStringLiteral("Поле MySql \"%1\" не получено из таблицы.").arg(sourceName)};
    return *it;
}

QHash<QString, MySqlRun::TargetColumn> MySqlRun::targetColumns(const QString& table)
{
    QHash<QString, TargetColumn> columns;
    db::Query q(m_pg, QStringLiteral("select a.attname, sqlserver_type_name(a.atttypid::regtype) as tname, "
                                     "format_type(a.atttypid, null) as ptype, a.atttypid::regtype::text as rtype, "
                                     "a.atttypmod, format_type(a.atttypid, a.atttypmod) as ftype from pg_attribute a "
                                     "where a.attrelid = to_regclass(:@t) and a.attnum > 0 and not a.attisdropped"));
    q.bind(QStringLiteral("t"), QStringLiteral("public.") + crmName(table)).open();
    for (q.first(); !q.eof(); q.next()) {
        TargetColumn c{q.fieldByName(QStringLiteral("attname")).toString(),
                       q.fieldByName(QStringLiteral("tname")).toString(),
                       q.fieldByName(QStringLiteral("ptype")).toString(),
                       q.fieldByName(QStringLiteral("rtype")).toString(),
                       q.fieldByName(QStringLiteral("atttypmod")).toInt(),
                       q.fieldByName(QStringLiteral("ftype")).toString()};
        columns.insert(c.name.toLower(), c);
    }
    if (columns.isEmpty())
        throw StepFailure{kWriteStepText + QStringLiteral("Таблица \"%1\" не найдена.").arg(table)};
    return columns;
}

const MySqlRun::TargetColumn& MySqlRun::targetColumn(const QHash<QString, TargetColumn>& columns,
                                                        const QString& table, const QString& name) const
{
    const auto it = columns.find(name.trimmed().toLower());
    if (it == columns.end())
        throw StepFailure{kWriteStepText + QStringLiteral("Поле \"%1\" таблицы \"%2\" не найдено.").arg(name, table)};
    return *it;
}

// The Unix-time rule: a whole number going into a date field counts seconds since 1970.
bool MySqlRun::unixTime(const QString& sourceName, const TargetColumn& target) const
{
    return m_transferTypes.value(sourceName.trimmed().toLower()) == QLatin1String("bigint")
           && target.sqlName == QLatin1String("datetime");
}

// The source value as the target column takes it; a value it refuses fails the statement.
QString MySqlRun::valueExpr(const QString& alias, const QString& sourceName, const TargetColumn& target) const
{
    const QString col = alias + QLatin1Char('.') + transferColumn(sourceName);
    if (unixTime(sourceName, target))
        return QStringLiteral("dateadd('ss', %1, '1970-01-01 00:00')").arg(col);
    // The same kind of value goes over as it is (the column still refuses what it cannot hold).
    if (m_transferTypes.value(sourceName.trimmed().toLower()) == target.sqlName)
        return col;
    return QStringLiteral("cast(cast(%1 as text) as %2)").arg(col, target.pgType);
}

// A key value as text, in the target column's form (NULL as the empty text),
// so that rows with equal keys meet one contact.
QString MySqlRun::keyExpr(const QString& alias, const KeyLink& link, const TargetColumn& target) const
{
    return QStringLiteral("coalesce(cast(%1 as text), '')").arg(valueExpr(alias, link.source, target));
}

// Rows holding a value that its target column refuses (too long, no
// number, no date...) are not written: each refused value is named with the
// row's key, the column and the value in the results and the log, and the
// rest of the run goes on. One statement per mapped column proves the column
// takes every value; only a column that does not is read row by row.
void MySqlRun::rejectUnwritable()
{
    struct Target {
        QString table, source, column;
    };
    QList<Target> targets;
    for (const Mapping& m : m_mappings)
        targets << Target{m.table, m.source, m.target};
    for (const KeyLink& k : m_links)
        targets << Target{QStringLiteral("Contacts"), k.source, k.target};
    const QString t = db::Connection::quoteIdent(m_transfer);
    const QString key = transferColumn(m_key);
    QHash<QString, QHash<QString, TargetColumn>> columnsOf;
    QSet<int> refused;
    QSet<QString> checked;
    for (const Target& target : targets) {
        if (target.column.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
            continue;
        const QString tableKey = target.table.trimmed().toLower();
        if (!columnsOf.contains(tableKey))
            columnsOf.insert(tableKey, targetColumns(target.table));
        const TargetColumn& c = targetColumn(columnsOf[tableKey], target.table, target.column);
        const QString pair = tableKey + QLatin1Char('.') + c.name + QLatin1Char('<') + target.source.toLower();
        if (c.pgType == QLatin1String("text") || unixTime(target.source, c) || checked.contains(pair))
            continue;
        checked << pair;
        const QString value = QStringLiteral("cast(p.%1 as text)").arg(transferColumn(target.source));
        const bool limited = c.regType == QLatin1String("character varying") || c.regType == QLatin1String("character");
        // The quick proof: the longest text fits, or every value casts to
        // the column's type with its modifier (a number too large for its
        // precision fails here, not in the writing).
        const QString proof = limited ? QStringLiteral("select coalesce(max(length(%1)), 0) <= %2 as ok from %3 p")
                                            .arg(value).arg(c.typmod > 4 ? c.typmod - 4 : 1 << 30).arg(t)
                                      : QStringLiteral("select count(cast(%1 as %2)) >= 0 as ok from %3 p")
                                            .arg(value, c.fullType, t);
        bool fits = false;
        m_pg.exec(QStringLiteral("savepoint mysql_value_proof"));
        try {
            fits = db::Query(m_pg, proof).run().fieldByName(QStringLiteral("ok")).toBool();
            m_pg.exec(QStringLiteral("release savepoint mysql_value_proof"));
        } catch (const db::DbError& e) {
            // A value that does not cast is the rows' fault, found one by one
            // below; any other failure is the server's and ends the run.
            if (!e.rowFault())
                throw;
            m_pg.exec(QStringLiteral("rollback to savepoint mysql_value_proof"));
            m_pg.exec(QStringLiteral("release savepoint mysql_value_proof"));
        }
        if (fits)
            continue;
        db::Query rows(m_pg, QStringLiteral("select p.pIdIdent, cast(p.%1 as text) as k, %2 as v, e.why from %3 p, "
                                            "lateral (select MySqlValueError(%2, cast(:@type as regtype), :@typmod) as why) e "
                                            "where e.why is not null order by p.pIdIdent")
                                 .arg(key, value, t));
        rows.bind(QStringLiteral("type"), c.regType).bind(QStringLiteral("typmod"), c.typmod).open();
        for (rows.first(); !rows.eof(); rows.next()) {
            refused << rows.fieldByName(QStringLiteral("pIdIdent")).toInt();
            m_r.failures << QStringLiteral("Запись %1 = %2: значение \"%3\" не записано в поле %4.%5 (%6).")
                                .arg(m_key, rows.fieldByName(QStringLiteral("k")).toString(),
                                     rows.fieldByName(QStringLiteral("v")).toString().left(60), target.table, c.name,
                                     shared::refusedValueReason(rows.fieldByName(QStringLiteral("why")).toString()));
        }
    }
    if (!refused.isEmpty()) {
        QStringList ids;
        for (int id : refused)
            ids << QString::number(id);
        m_pg.exec(QStringLiteral("delete from %1 where pIdIdent in (%2)").arg(t, ids.join(QLatin1Char(','))));
    }
    m_r.skipped = m_copyRefused + int(refused.size());
    if (m_r.skipped == 0)
        return;
    for (const QString& line : m_r.failures)
        log(line, !unattended());
    // The window lists the first ones; the log holds every one.
    constexpr int shown = 20;
    QString text = QStringLiteral("Не перенесено записей: %1 (значения, которые поля CRM не принимают):\r").arg(m_r.skipped)
                   + m_r.failures.mid(0, shown).join(QLatin1Char('\r'));
    if (m_r.failures.size() > shown)
        text += QStringLiteral("\r... и ещё %1 (см. журнал импорта).").arg(m_r.failures.size() - shown);
    report(text);
}

void MySqlRun::write()
{
    bool contacts = false;
    QStringList tables;
    for (const Mapping& m : m_mappings) {
        if (m.table.compare(QLatin1String("Contacts"), Qt::CaseInsensitive) == 0)
            contacts = true;
        else if (!tables.contains(m.table, Qt::CaseInsensitive))
            tables << m.table;
    }
    if (unattended() && contacts)
        log(QStringLiteral("Вошли в процедуру UpdateContacts ") + writeNowText(), true);
    try {
        createContacts();
        if (contacts)
            updateContacts();
        std::sort(tables.begin(), tables.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) > 0; });
        for (const QString& t : tables)
            importIntoTable(t);
    } catch (const db::DbError& e) {
        if (e.serverWide())
            throw;
        throw StepFailure{kWriteStepText + e.message()};
    }
}

// The folder of imported contacts, made once with rights for the user's roles.
int MySqlRun::tempMySqlFolder()
{
    db::Query find(m_pg, QStringLiteral("select id_tree from tree where name='TempMySql' order by id_tree limit 1"));
    find.open();
    if (!find.isEmpty())
        return find.fieldByName(QStringLiteral("id_tree")).toInt();
    db::Query make(m_pg, QStringLiteral("select p_number from Insert_Tree('TempMySql', 1, :@u)"));
    const int folder = make.bind(QStringLiteral("u"), m_o.userId).run().fieldByName(QStringLiteral("p_number")).toInt();
    db::Query rights(m_pg, QStringLiteral("insert into tTreeDen (id_role, id_tree, den) "
                                          "select distinct id_role, cast(:@t as integer), 1 from tUserRole where id_user=:@u"));
    rights.bind(QStringLiteral("t"), folder).bind(QStringLiteral("u"), m_o.userId).execSQL();
    return folder;
}

void MySqlRun::createContacts()
{
    if (m_links.isEmpty())
        return;
    const QString t = db::Connection::quoteIdent(m_transfer);
    const auto columns = targetColumns(QStringLiteral("Contacts"));
    QStringList keyOnRow, keyOnContact, targets, values;
    bool anyUnixTime = false;
    for (int i = 0; i < m_links.size(); ++i) {
        const KeyLink& k = m_links[i];
        const TargetColumn& c = targetColumn(columns, QStringLiteral("Contacts"), k.target);
        const QString expr = keyExpr(QStringLiteral("p"), k, c);
        anyUnixTime = anyUnixTime || unixTime(k.source, c);
        keyOnRow << QStringLiteral("%1 as k%2").arg(expr).arg(i);
        keyOnContact << QStringLiteral("tarvix_text_key(coalesce(cast(k.%1 as text), ''))=tarvix_text_key(%2)")
                            .arg(db::Connection::quoteIdent(c.name), expr);
        if (!targets.contains(db::Connection::quoteIdent(c.name))) {
            targets << db::Connection::quoteIdent(c.name);
            values << QStringLiteral("cast(nullif(n.k%1, '') as %2)").arg(i).arg(c.pgType);
        }
    }
    // A new contact gets its mapped fields at once (from the last of its rows).
    for (const Mapping& m : m_mappings) {
        if (m.table.compare(QLatin1String("Contacts"), Qt::CaseInsensitive) != 0
            || m.target.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
            continue;
        const TargetColumn& c = targetColumn(columns, QStringLiteral("Contacts"), m.target);
        const QString col = db::Connection::quoteIdent(c.name);
        if (targets.contains(col))
            continue;
        keyOnRow << QStringLiteral("%1 as v%2").arg(valueExpr(QStringLiteral("p"), m.source, c)).arg(targets.size());
        values << QStringLiteral("n.v%1").arg(targets.size());
        targets << col;
    }
    // Key values that, read as the contact field holds them, name an existing
    // contact (the search of the contact's fields; only a date key reads
    // differently from the text comparison of the matching).
    if (anyUnixTime)
        m_pg.exec(QStringLiteral("update %1 p set pUniqIdContacts=k.id_contacts from Contacts k "
                                 "where p.pUniqIdContacts is null and %2")
                      .arg(t, keyOnContact.join(QStringLiteral(" and "))));
    const bool unlinked = db::Query(m_pg, QStringLiteral("select exists (select 1 from %1 where pUniqIdContacts is null) as x").arg(t))
                              .run().fieldByName(QStringLiteral("x")).toBool();
    if (!unlinked)
        return;

    const int folder = tempMySqlFolder();
    // Numbers as the new-contact procedure gives them, under its lock: after
    // the largest one ever given.
    m_pg.exec(QStringLiteral("lock table Contacts in exclusive mode"));
    const QString n = db::Connection::quoteIdent(m_transfer + QStringLiteral("_new"));
    // Keys are grouped as user texts compare (tarvix_text_key), by the bytes
    // of that form ("C"), without the collation's slow sorting.
    QStringList keyNames;
    for (int i = 0; i < m_links.size(); ++i)
        keyNames << QStringLiteral("tarvix_text_key(k%1) collate \"C\"").arg(i);
    // Every row without a contact, with the number of the new contact of its
    // key (rows of the same key share it); the last row of a key (rn 1)
    // gives the new contact's fields.
    m_pg.exec(QStringLiteral(
        "create temp table %1 on commit drop as "
        "select q.*, (b.base + dense_rank() over (order by %2))::integer as id_contacts, "
        "row_number() over (partition by %2 order by q.pIdIdent desc) as rn "
        "from (select p.pIdIdent, %3 from %4 p where p.pUniqIdContacts is null) q, "
        "(select greatest(coalesce((select max(id_contacts) from Contacts), 0), "
        "coalesce(pg_sequence_last_value(pg_get_serial_sequence('public.contacts', 'id_contacts')::regclass), 0)) as base) b")
                  .arg(n, keyNames.join(QLatin1Char(',')), keyOnRow.join(QLatin1Char(',')), t));
    m_pg.exec(QStringLiteral("insert into Contacts (id_contacts, %1) overriding system value "
                             "select n.id_contacts, %2 from %3 n where n.rn=1")
                  .arg(targets.join(QLatin1Char(',')), values.join(QLatin1Char(',')), n));
    m_pg.exec(QStringLiteral("select SequenceAdvance(pg_get_serial_sequence('public.contacts', 'id_contacts')::regclass, max(id_contacts)) from %1 where rn=1").arg(n));
    if (unattended()) {
        db::Query resp(m_pg, QStringLiteral(
            "insert into Contact_Responsible (id_contacts, id_user, id_user_create, date_create, id_TaskCondition, "
            "date_begin, date_end, Flag_Delete) select id_contacts, cast(:@u as integer), cast(:@u as integer), getdate(), 0, getdate(), "
            "getdate() + interval '7 days', 1 from %1 where rn=1").arg(n));
        resp.bind(QStringLiteral("u"), m_o.userId).execSQL();
    }
    db::Query links(m_pg, QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select cast(:@f as integer), id_contacts from %1 where rn=1").arg(n));
    links.bind(QStringLiteral("f"), folder).execSQL();
    m_pg.exec(QStringLiteral(
        "with h as (insert into MySqlHint (id_contacts, TypeInfo, DateInfo) "
        "select id_contacts, 'INSERT', getdate() from %1 where rn=1 returning id) "
        "insert into MySqlHintJourn (id_MySqlHint, bitCheck, id_user) "
        "select h.id, 0, mu.id_user from h, MySqlHintUser mu where mu.bitCheck=1").arg(n));
    m_r.created = db::Query(m_pg, QStringLiteral("select count(*) as c from %1 where rn=1").arg(n)).run().fieldByName(QStringLiteral("c")).toInt();
    // The rows of new contacts find them by their row number when the tables are written.
    m_newContacts = n;
}

void MySqlRun::updateContacts()
{
    const auto columns = targetColumns(QStringLiteral("Contacts"));
    QStringList sets, done;
    for (const Mapping& m : m_mappings) {
        if (m.table.compare(QLatin1String("Contacts"), Qt::CaseInsensitive) != 0
            || m.target.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
            continue;
        const TargetColumn& c = targetColumn(columns, QStringLiteral("Contacts"), m.target);
        const QString col = db::Connection::quoteIdent(c.name);
        if (done.contains(col))
            continue;   // a field mapped twice takes the first mapping
        done << col;
        const QString value = valueExpr(QStringLiteral("p"), m.source, c);
        if (m_rewrite)
            sets << QStringLiteral("%1=%2").arg(col, value);
        else   // only fields that are empty get the imported value
            sets << QStringLiteral("%1=case when coalesce(cast(k.%1 as varchar(250)),'')='' then %2 else k.%1 end")
                        .arg(col, value);
    }
    if (sets.isEmpty())
        return;
    // Several rows of one contact: the last one fetched gives the values.
    m_pg.exec(QStringLiteral("update Contacts k set %1 from (select distinct on (pUniqIdContacts) * from %2 "
                             "where pUniqIdContacts is not null order by pUniqIdContacts, pIdIdent desc) p "
                             "where k.id_contacts=p.pUniqIdContacts")
                  .arg(sets.join(QLatin1Char(',')), db::Connection::quoteIdent(m_transfer)));
}

void MySqlRun::importIntoTable(const QString& table)
{
    const auto columns = targetColumns(table);
    QStringList targets, values;
    for (const Mapping& m : m_mappings) {
        if (m.table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        const TargetColumn& c = targetColumn(columns, table, m.target);
        // A column mapped twice takes the first mapping; the row's contact and user are the run's.
        if (targets.contains(db::Connection::quoteIdent(c.name)) || c.name == QLatin1String("id_contacts")
            || c.name == QLatin1String("id_user"))
            continue;
        targets << db::Connection::quoteIdent(c.name);
        values << valueExpr(QStringLiteral("p"), m.source, c);
    }
    if (targets.isEmpty())
        return;
    if (table.compare(QLatin1String("HistoryContacts"), Qt::CaseInsensitive) == 0
        && !targets.contains(QStringLiteral("\"date\""))) {
        targets << QStringLiteral("\"date\"");
        values << QStringLiteral("getdate()");
    }
    // Each row, with the contact it matched or the one made for its key.
    const QString contact = m_newContacts.isEmpty() ? QStringLiteral("p.pUniqIdContacts")
                                                    : QStringLiteral("coalesce(p.pUniqIdContacts, n.id_contacts)");
    const QString from = m_newContacts.isEmpty()
                             ? db::Connection::quoteIdent(m_transfer) + QStringLiteral(" p")
                             : QStringLiteral("%1 p left join %2 n on n.pIdIdent=p.pIdIdent")
                                   .arg(db::Connection::quoteIdent(m_transfer), m_newContacts);
    db::Query q(m_pg, QStringLiteral("insert into %1 (%2, id_contacts, id_user) select %3, %4, cast(:@u as integer) "
                                     "from %5 where %4 is not null")
                          .arg(crmName(table), targets.join(QLatin1Char(',')), values.join(QLatin1Char(',')), contact, from));
    q.bind(QStringLiteral("u"), m_o.userId).execSQL();
}
