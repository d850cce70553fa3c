/*
 * Turns a report definition into one chain of SQL that fills a temporary table on the given
 * connection. compile() drives an ArcBuilder: run() reads the guides and the catalogue, builds a
 * first select with its joins, then lets each cycle wrap that select in its arithmetic, grouping
 * and logic steps, in that order. The steps share the query text so far and the list of columns it
 * yields, and must change both together. The statements are queued and go to the server as one
 * text at the end of run(). A refused definition is thrown as ArcFailure and ends up as the error
 * of the Result, while a lost connection leaves compile() as db::DbError.
 */
#include "reports/AdvReportCompiler.h"

#include "shell/Messages.h"
#include "shell/UserValueTest.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace advreport {

namespace {

using db::Connection;

// Tables accepted without a row in PageName. relationOf() still requires the relation itself to
// exist in the database.
const QStringList& arcFixedTables()
{
    static const QStringList t = {"Contacts", "historycontacts", "UserTask", "shadowing_contacts", "Contacts_mGuide",
                                  "Contacts_AdditionalInfo", "PROJECTS", "PROJECTS_Stage", "PROJECTS_Payment"};
    return t;
}

// 1 PROJECTS, 2 PROJECTS_Stage, 3 PROJECTS_Payment, 0 any other table.
int arcProjectLevel(const QString& table)
{
    // The level serves twice: joinedTables() takes the highest one as the depth of project tables
    // to add, and firstStatement() picks the join condition by it.
    const QString t = table.trimmed().toLower();
    if (t == QLatin1String("projects"))
        return 1;
    if (t == QLatin1String("projects_stage"))
        return 2;
    if (t == QLatin1String("projects_payment"))
        return 3;
    return 0;
}

// Carries the one message meant for the user from the point of refusal up to compile(), which
// catches it.
struct ArcFailure {
    QString text;
};

// Being noreturn, it lets find() end without a return value and lets the checks below stand as
// plain guards, with the code after them relying on what they tested.
[[noreturn]] void arcFail(const QString& text)
{
    throw ArcFailure{text};
}

// The prefix of a step's error messages. Callers pass i + 1, so index 2 of a cycle's rows is
// reported as row 3; rows are counted within their own cycle and kind.
QString arcRowName(const char* kind, int cycle, int row)
{
    return QStringLiteral("Цикл %1, %2, строка %3: ").arg(cycle).arg(QString::fromUtf8(kind)).arg(row);
}

// One column as the database describes it. Kind stays Other for types that are neither numeric,
// textual nor a date, a boolean for example.
struct ArcCatalogColumn {
    QString name;
    Kind kind = Kind::Other;
    bool item = false;    // a page column holding a nomenclature position's id
    bool guide = false;   // a column holding guide value ids
};

// A column that holds a record's id: a number, but no amount.
bool arcIdColumn(const QString& name)
{
    // The underscore matters: "ID_Contacts" counts as an id, "idea" does not. The answer clears
    // Column::summable in firstStatement().
    return name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 || name.startsWith(QLatin1String("id_"), Qt::CaseInsensitive);
}

// The database side of a compilation: catalogue look-ups, guides, statements.
class ArcBuilder {
public:
    // Keeps references, so the connection, the options and the result must outlive the builder.
    // One builder serves one run(), since the columns, the guides and the name counter are not
    // reset.
    ArcBuilder(Connection& conn, const Options& options, Result& result)
        : m_conn(conn), m_options(options), m_result(result)
    {
    }

    void run(const Definition& def);

private:
    void readAhead(db::Round& round, const QStringList& tables);
    void loadGuides();
    QString relationOf(const QString& table);                       // catalogue name
    QList<ArcCatalogColumn> columnsOf(const QString& table);
    void exec(const QString& sql);
    void flush();
    QString valueTest(const Column& column, const QString& op, const QString& value);
    void replaceWorkTable(const QString& selectFromWork);
    QString workSource() const;
    // The counter runs on through all steps of a run. sumStep() selects the old columns with *
    // beside its new ones, so a restarted count would give two columns one name.
    QString newName() { return QStringLiteral("c%1").arg(++m_counter); }
    // The reference points into m_columns and holds until that list changes. The steps therefore
    // gather new columns in a separate list and store it at the end.
    const Column& find(const QString& caption, const QString& where) const;

    void firstStatement(const Definition& def);
    void sumStep(const QList<SumRow>& rows, int cycle);
    void groupStep(const QList<GroupRow>& rows, int cycle);
    void logicStep(const QList<LogicRow>& rows, int cycle);

    Connection& m_conn;
    const Options& m_options;
    Result& m_result;
    // Describes the output of m_select, in the same order. A step that changes one without the
    // other makes find() return names the query does not have.
    QList<Column> m_columns;
    // The rows so far as a select: each step reads the one before as a
    // subquery, and only the last is written to the work table, so no rows
    // are written to a table only to be read back once.
    QString m_select;
    bool m_stepped = false;   // m_select is a step's (not the first statement's)
    int m_counter = 0;
    // The statements from this one on are not sent yet (see flush()).
    int m_unsent = 0;
    QHash<QString, QString> m_ifing;       // shown name -> operator
    QHash<QString, QString> m_groupOps;    // shown name -> operation
    // A list and not a hash, because the order counts: logicStep() uses the first entry when a row
    // has no connective.
    QList<QPair<QString, QString>> m_links;   // shown name, keyword (id order)
};

// "column op value" for a value the user typed, built by the server's one
// rule for user values (uservalues::condition).
QString ArcBuilder::valueTest(const Column& column, const QString& op, const QString& value)
{
    // Kind::Other goes as text too. A date that readDate() understands is sent in ISO form: with
    // day first, 5.3.2024 becomes 2024-03-05. Text it cannot read as a date is passed on as typed.
    const char* category = column.kind == Kind::Number ? "N" : column.kind == Kind::Date ? "D" : "S";
    // A date typed in the interface's order goes to the server unambiguous.
    const QDate day = column.kind == Kind::Date ? readDate(value) : QDate();
    try {
        return uservalues::condition(m_conn, column.name, QString::fromLatin1(category), op,
                                     day.isValid() ? day.toString(Qt::ISODate) : value, column.caption);
    } catch (const db::DbError& e) {
        // A lost connection says nothing about the definition, so it travels on as it is; other
        // database errors become the message of the failed compilation.
        if (e.connectionLost())
            throw;
        arcFail(shared::dbErrorText(e));
    }
}

// Nothing the compiler reads depends on the work table, so the statements
// that build it wait until the chain is complete.
void ArcBuilder::exec(const QString& sql)
{
    // Queues the statement and sends nothing; flush() does the sending.
    m_result.statements << sql;
}

// The chain as one text: the server stops at the first failing statement
// and undoes the rest.
void ArcBuilder::flush()
{
    if (m_unsent >= m_result.statements.size())
        return;
    const QString text = m_result.statements.mid(m_unsent).join(QStringLiteral(";\n"));
    // Moved before the send, so that a text that failed is not sent again by a later call.
    m_unsent = int(m_result.statements.size());
    try {
        m_conn.execAll(text);
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        arcFail(shared::dbErrorText(e));
    }
}

// The id breaks ties between rows of one name, which makes the row kept by loadGuides() the one
// with the highest id.
const QString arcGuideIfing = QStringLiteral("select IFING, IFINGNAME from ADV_GUIDE_IFING order by IFINGNAME, id");
// Descending on purpose: insert() overwrites, so the row read last stays. With ids 3 and 7 under
// one name, 7 is read first and 3 replaces it.
const QString arcGuideGroup = QStringLiteral("select GroupOp, GroupOpName from ADV_GUIDE_GROUP order by id desc");
// Ascending, because the row with the lowest id supplies the default connective and also wins
// among rows of one name.
const QString arcGuideLinks = QStringLiteral("select links, linksname from ADV_GUIDE_LINKS order by id");

bool arcFixedTable(const QString& table)
{
    for (const QString& f : arcFixedTables())
        if (f.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The look-ups of one table: whether a page of that name exists, its
// relation (the exact name preferred), and that relation's columns. Each
// takes the table's name as given (trimmed), so that they can be read ahead.
db::Query arcPageQuery(Connection& conn, const QString& table)
{
    // Only the stored name is trimmed here, so the caller passes its own name already trimmed. A
    // count yields one row in every case, which is why relationOf() reads it without testing for
    // an empty result.
    db::Query q(conn, QStringLiteral("select count(*) as KOL from PageName where lower(btrim(Name)) = lower(:@n)"));
    q.setParam(QStringLiteral("n"), table);
    return q;
}

db::Query arcRelationQuery(Connection& conn, const QString& table)
{
    // Accepts tables, views, partitioned tables and materialized views of the public schema. If
    // both "Orders" and "orders" exist, a request for "orders" gets the second, because the exact
    // match sorts first.
    db::Query q(conn, QStringLiteral("select c.relname from pg_class c where c.relnamespace = 'public'::regnamespace "
                                     "and c.relkind in ('r', 'v', 'p', 'm') and lower(c.relname) = lower(:@n) "
                                     "order by (c.relname = :@n) desc limit 1"));
    q.setParam(QStringLiteral("n"), table);
    return q;
}

db::Query arcColumnsQuery(Connection& conn, const QString& table)
{
    // The relation is chosen by the same rule as in arcRelationQuery(); the two must stay alike,
    // or the columns would come from another relation than the one joined. System columns (attnum
    // below 1) and dropped ones are left out. The item and guide marks come from PageField rows
    // not flagged in DeletePages, and for Contacts the guide mark may also come from Field_Name.
    db::Query q(conn, QStringLiteral(
        "with r as (select c.oid from pg_class c where c.relnamespace = 'public'::regnamespace "
        "  and c.relkind in ('r', 'v', 'p', 'm') and lower(c.relname) = lower(:@n) order by (c.relname = :@n) desc limit 1) "
        "select a.attname, t.typcategory, t.typname, exists (select 1 from PageField pf "
        "  where lower(btrim(pf.PageName)) = lower(:@n) and lower(btrim(pf.Field)) = lower(a.attname) "
        "  and lower(btrim(pf.StringType)) in ('bigint', 'guiim') and coalesce(pf.DeletePages, 0) = 0) as item, "
        " exists (select 1 from PageField pf where lower(btrim(pf.PageName)) = lower(:@n) "
        "  and lower(btrim(pf.Field)) = lower(a.attname) and coalesce(btrim(pf.GuideName), '') <> '' "
        "  and coalesce(pf.DeletePages, 0) = 0) "
        " or (lower(:@n) = 'contacts' and exists (select 1 from Field_Name fn "
        "  where lower(btrim(fn.Field)) = lower(a.attname) and coalesce(fn.Guide, 0) = 1)) as guide "
        "from r join pg_attribute a on a.attrelid = r.oid join pg_type t on t.oid = a.atttypid "
        "where a.attnum > 0 and not a.attisdropped "
        "order by a.attnum"));
    q.setParam(QStringLiteral("n"), table);
    return q;
}

// The guides and the catalogue look-ups of every joined table in one round
// trip; each look-up then takes its result from the round.
void ArcBuilder::readAhead(db::Round& round, const QStringList& tables)
{
    // Uses the same texts and query functions as loadGuides(), relationOf() and columnsOf(), so
    // that what is read ahead is what they ask for later. A change to a look-up belongs in the
    // shared function, not in one of its callers.
    for (const QString& sql : {arcGuideIfing, arcGuideGroup, arcGuideLinks})
        round.add(db::Query(m_conn, sql));
    for (const QString& table : tables) {
        const QString t = table.trimmed();
        if (!arcFixedTable(t))
            round.add(arcPageQuery(m_conn, t));
        round.add(arcRelationQuery(m_conn, t));
        round.add(arcColumnsQuery(m_conn, t));
    }
    round.run();
}

void ArcBuilder::loadGuides()
{
    // Names and operators are trimmed on both sides of the look-up, but the hashes still tell
    // upper from lower case in the shown names.
    db::Query q(m_conn, arcGuideIfing);
    q.open();
    for (q.first(); !q.eof(); q.next())   // the last row of a name wins
        m_ifing.insert(q.fieldByName(QStringLiteral("IFINGNAME")).toString().trimmed(),
                       q.fieldByName(QStringLiteral("IFING")).toString().trimmed());
    q.setSQL(arcGuideGroup);
    q.open();
    for (q.first(); !q.eof(); q.next())   // the first row of a name wins
        m_groupOps.insert(q.fieldByName(QStringLiteral("GroupOpName")).toString().trimmed(),
                          q.fieldByName(QStringLiteral("GroupOp")).toString().trimmed());
    q.setSQL(arcGuideLinks);
    q.open();
    for (q.first(); !q.eof(); q.next())
        m_links << qMakePair(q.fieldByName(QStringLiteral("linksname")).toString().trimmed(),
                             q.fieldByName(QStringLiteral("links")).toString().trimmed());
}

QString ArcBuilder::relationOf(const QString& table)
{
    const QString t = table.trimmed();
    bool known = arcFixedTable(t);
    if (!known) {
        db::Query page = arcPageQuery(m_conn, t);
        page.open();
        known = page.fieldByName(QStringLiteral("KOL")).toInt() > 0;
    }
    db::Query rel = arcRelationQuery(m_conn, t);
    rel.open();
    // Both conditions must hold. A relation that exists but has no page and is not in the fixed
    // list is refused with the same message as a missing one.
    if (!known || rel.isEmpty())
        arcFail(QStringLiteral("Таблица \"%1\" не найдена.").arg(t));
    // Returns the catalogue's own spelling, since the name is quoted in the statement and a quoted
    // name must match letter for letter.
    return rel.fieldByName(QStringLiteral("relname")).toString();
}

QList<ArcCatalogColumn> ArcBuilder::columnsOf(const QString& table)
{
    db::Query q = arcColumnsQuery(m_conn, table.trimmed());
    q.open();
    QList<ArcCatalogColumn> out;
    for (q.first(); !q.eof(); q.next()) {
        ArcCatalogColumn c;
        c.name = q.fieldByName(QStringLiteral("attname")).toString();
        const QString cat = q.fieldByName(QStringLiteral("typcategory")).toString();
        const QString type = q.fieldByName(QStringLiteral("typname")).toString();
        // Dates are recognised by type name because the server's date category also holds plain
        // times of day, which cannot be cast to timestamp as firstStatement() does.
        if (cat == QLatin1String("N"))
            c.kind = Kind::Number;
        else if (cat == QLatin1String("S"))
            c.kind = Kind::Text;
        else if (type == QLatin1String("timestamp") || type == QLatin1String("timestamptz") || type == QLatin1String("date"))
            c.kind = Kind::Date;
        c.item = q.flag(QStringLiteral("item"));
        c.guide = q.flag(QStringLiteral("guide"));
        out << c;
    }
    return out;
}

const Column& ArcBuilder::find(const QString& caption, const QString& where) const
{
    // Two passes, so that with captions "Sum" and "sum" each can be reached by its exact spelling;
    // only without an exact match does letter case stop counting. Among equal captions the first
    // column wins.
    const QString c = caption.trimmed();
    for (const Column& col : m_columns)
        if (col.caption.trimmed() == c)
            return col;
    for (const Column& col : m_columns)
        if (col.caption.trimmed().compare(c, Qt::CaseInsensitive) == 0)
            return col;
    arcFail(where + QStringLiteral("столбец \"%1\" не найден.").arg(c));
}

// What a step selects from: the rows so far under the work table's name. A
// step's rows are read as a table of them would be (OFFSET 0 keeps the
// server from mixing the next step's conditions into this step's work);
// the first statement's rows may take the first step's conditions.
QString ArcBuilder::workSource() const
{
    // Both values go into one arg() call, which fills the places in a single pass. The query text
    // may hold a typed value with a percent sign; a chained second arg() would take a "%2" inside
    // it for a place to fill.
    return QString::fromLatin1(m_stepped ? "(%1 offset 0) as %2" : "(%1) as %2").arg(m_select, QString::fromLatin1(workTable));
}

void ArcBuilder::replaceWorkTable(const QString& selectFromWork)
{
    // The argument is built from workSource() before this call, so it still encloses the previous
    // select. The caller then brings m_columns up to date.
    m_select = selectFromWork;
    m_stepped = true;
}

void ArcBuilder::firstStatement(const Definition& def)
{
    // Contacts comes first and gets alias t0, on which the join conditions below rely. The names
    // are distinct, so the size of aliasOf gives t0, t1, t2 in turn. Tables joined to the same
    // contact combine: for one Contacts row, 2 matching UserTask rows and 3 live projects give 6
    // rows.
    const QStringList tables = joinedTables(def, m_options);
    QHash<QString, QString> aliasOf;               // lower table name -> alias in the statement
    QHash<QString, QList<ArcCatalogColumn>> cols;  // lower table name -> its columns
    QString from;
    int depth = 0;
    for (const QString& table : tables) {
        const QString key = table.trimmed().toLower();
        const QString rel = relationOf(table);
        const QString alias = QStringLiteral("t%1").arg(aliasOf.size());
        aliasOf.insert(key, alias);
        cols.insert(key, columnsOf(table));
        if (from.isEmpty()) {
            from = Connection::quoteIdent(rel) + QLatin1Char(' ') + alias;
            continue;
        }
        const int level = arcProjectLevel(table);
        depth = qMax(depth, level);
        QString on;
        if (level == 0 || level == 1)
            on = QStringLiteral("t0.id_contacts = %1.id_contacts").arg(alias);
        // The deletion test sits in the join condition and not in a where clause, so a contact
        // whose projects are all deleted stays in the report with empty project columns.
        if (level == 1)
            on += QStringLiteral(" and coalesce(%1.FlagDelete, 0) = 0").arg(alias);
        // Needs the alias of PROJECTS, so that table must have been joined already. joinedTables()
        // sees to it by adding the upper levels first; the same holds for PROJECTS_Stage one level
        // down.
        if (level == 2)
            on = QStringLiteral("%1.id = %2.id_projects and coalesce(%2.FlagDelete, 0) = 0")
                     .arg(aliasOf.value(QStringLiteral("projects")), alias);
        if (level == 3)
            on = QStringLiteral("%1.id = %2.id_stage and coalesce(%2.FlagDelete, 0) = 0")
                     .arg(aliasOf.value(QStringLiteral("projects_stage")), alias);
        from += QStringLiteral("\n left join %1 %2 on %3").arg(Connection::quoteIdent(rel), alias, on);
    }

    QStringList select;
    for (int i = 0; i < def.fields.size(); ++i) {
        const FieldRow& f = def.fields[i];
        const QString key = f.table.trimmed().toLower();
        const QString where = QStringLiteral("Поле %1: ").arg(i + 1);
        // Reached when the options join the ticked tables and the field's table is not among them,
        // and also when the table name is blank, as joinedTables() leaves blank names out.
        if (!aliasOf.contains(key))
            arcFail(where + QStringLiteral("таблица \"%1\" не выбрана для отчета.").arg(f.table.trimmed()));
        // The first match with letter case aside is taken, and a later exact one replaces it:
        // asked for "name" among "Name" and "name", the loop ends on the second.
        const ArcCatalogColumn* col = nullptr;
        for (const ArcCatalogColumn& c : cols[key])
            if (c.name.compare(f.column.trimmed(), Qt::CaseInsensitive) == 0 && (!col || c.name == f.column.trimmed()))
                col = &c;
        if (!col)
            arcFail(where + QStringLiteral("поле \"%1\" таблицы \"%2\" не найдено.").arg(f.column.trimmed(), f.table.trimmed()));
        const QString ref = aliasOf.value(key) + QLatin1Char('.') + Connection::quoteIdent(col->name);
        QString expr = ref;
        Kind kind = col->kind;
        // Tested before the guide and item marks, so a user column is shown as a name even if it
        // carries one of them.
        if (col->name.compare(QLatin1String("id_user"), Qt::CaseInsensitive) == 0
            || (key == QLatin1String("shadowing_contacts") && col->name.compare(QLatin1String("user"), Qt::CaseInsensitive) == 0)) {
            // The user's name (as UserName gives it) through a join: one
            // look-up per user rather than a function call per row.
            expr = ref + QStringLiteral("::text");
            // Only a numeric column can be joined to id_user; a textual one is shown as it stands.
            // The field index makes the alias unique, so user fields at index 0 and 3 get their
            // own joins, u0 and u3.
            if (col->kind == Kind::Number) {
                const QString user = QStringLiteral("u%1").arg(i);
                from += QStringLiteral("\n left join tUser %1 on %1.id_user = %2::integer").arg(user, ref);
                expr = user + QStringLiteral(".name");
            }
            kind = Kind::Text;
        } else if (f.guide || col->guide) {
            // The guide value's text: the stored flag may be older than the field.
            expr = QStringLiteral("multiGuideForContacts(%1::text)").arg(ref);
            kind = Kind::Text;
        } else if (col->item) {
            // The position's name through a join, as the card shows it.
            const QString item = QStringLiteral("n%1").arg(i);
            // Compared as text, so a value that is no number simply finds no position, where a
            // cast to a number would fail the whole statement.
            from += QStringLiteral("\n left join nGuide %1 on %1.id::text = btrim(%2::text)").arg(item, ref);
            expr = item + QStringLiteral(".NamePos");
            kind = Kind::Text;
        }
        // An empty string replaces null, because null joined with || would turn the whole result
        // of a text addition into null. Numbers and dates keep their nulls.
        if (kind == Kind::Text)
            expr = QStringLiteral("coalesce(%1::text, '')").arg(expr);
        if (kind == Kind::Date) {
            // Dates keep their time of day: a condition on them asks as every
            // other way of asking does (a day typed is the whole day).
            expr = QStringLiteral("%1::timestamp").arg(expr);
        }
        // The id test looks at the catalogue name, not at the caption, so renaming an id column in
        // the report does not make it worth a total.
        Column out{newName(), f.alias.trimmed(), kind, !arcIdColumn(col->name)};
        select << expr + QStringLiteral(" as ") + out.name;
        m_columns << out;
    }
    if (select.isEmpty())
        arcFail(QStringLiteral("Не выбраны поля отчета."));

    QString sql = QStringLiteral("select %1\n from %2").arg(select.join(QStringLiteral(", ")), from);
    // Placed in where and not in the join, so contacts without such a row drop out of the report
    // altogether.
    if (aliasOf.contains(QStringLiteral("shadowing_contacts")))
        sql += QStringLiteral("\n where %1.NewValue = 'CREATE CONTACT'").arg(aliasOf.value(QStringLiteral("shadowing_contacts")));
    // Queued ahead of the create statement that run() adds last, so it runs first in the chain.
    exec(QStringLiteral("select AdvDeleteTable('#Prom_AdvReportStep1')"));
    m_select = sql;
}

void ArcBuilder::sumStep(const QList<SumRow>& rows, int cycle)
{
    // Rows of one step cannot use each other's results: find() sees only the columns that existed
    // before the step. A sum built on another sum belongs in the next cycle.
    QStringList items;
    QList<Column> added;
    for (int i = 0; i < rows.size(); ++i) {
        const SumRow& r = rows[i];
        const QString where = arcRowName("сложение и вычитание", cycle, i + 1);
        const Column& a = find(r.field1, where);
        const Column& b = find(r.field2, where);
        const QString op = r.op.trimmed();
        const QString name = r.result.trimmed();
        if (op != QLatin1String("+") && op != QLatin1String("-"))
            arcFail(where + QStringLiteral("неизвестная операция \"%1\".").arg(op));
        if (name.isEmpty())
            arcFail(where + QStringLiteral("не задано итоговое поле."));
        // Tests the existing columns and those added by earlier rows of this step. Spelling is
        // compared exactly, which fits find(), as it prefers the exact caption.
        for (const Column& c : m_columns + added)
            if (c.caption.trimmed() == name)
                arcFail(where + QStringLiteral("столбец \"%1\" уже есть.").arg(name));
        QString expr;
        Kind kind = Kind::Other;
        // Allowed pairs are number with number, text plus text, and a date with a number of days:
        // 5 March 2024 + 2 gives 7 March, and + 0.5 adds twelve hours. Date minus date and number
        // minus date are refused. A null operand makes the result null.
        if (a.kind == Kind::Number && b.kind == Kind::Number) {
            expr = QStringLiteral("%1 %2 %3").arg(a.name, op, b.name);
            kind = Kind::Number;
        } else if (a.kind == Kind::Text && b.kind == Kind::Text && op == QLatin1String("+")) {
            expr = QStringLiteral("%1 || %2").arg(a.name, b.name);
            kind = Kind::Text;
        } else if (a.kind == Kind::Date && b.kind == Kind::Number) {
            expr = QStringLiteral("%1 %2 %3 * interval '1 day'").arg(a.name, op, b.name);
            kind = Kind::Date;
        } else if (a.kind == Kind::Number && b.kind == Kind::Date && op == QLatin1String("+")) {
            // The places are swapped so that the date stands first, whichever column the user
            // named first.
            expr = QStringLiteral("%2 + %1 * interval '1 day'").arg(a.name, b.name);
            kind = Kind::Date;
        } else {
            arcFail(where + QStringLiteral("столбцы \"%1\" и \"%2\" нельзя соединить операцией \"%3\".")
                                .arg(a.caption, b.caption, op));
        }
        Column out{newName(), name, kind};
        items << QStringLiteral("(%1) as %2").arg(expr, out.name);
        added << out;
    }
    // The old columns stay in front and the new ones follow, the same order as the append to
    // m_columns below.
    replaceWorkTable(QStringLiteral("select *, %1 from %2").arg(items.join(QStringLiteral(", ")), workSource()));
    m_columns += added;
}

void ArcBuilder::groupStep(const QList<GroupRow>& rows, int cycle)
{
    // All new names are checked before any column is looked up, so these two messages come ahead
    // of errors about a single row. Names differing only in letter case count as equal here.
    QSet<QString> names;
    for (const GroupRow& r : rows) {
        if (r.newName.trimmed().isEmpty())
            arcFail(QStringLiteral("Необходимо внести новые наименования полей."));
        if (names.contains(r.newName.trimmed().toLower()))
            arcFail(QStringLiteral("Необходимо изменить одинаковые наименования полей."));
        names.insert(r.newName.trimmed().toLower());
    }
    QStringList items, groupBy;
    QList<Column> result;
    for (int i = 0; i < rows.size(); ++i) {
        const GroupRow& r = rows[i];
        const QString where = arcRowName("группировка", cycle, i + 1);
        const Column& c = find(r.field, where);
        const QString shown = r.operation.trimmed();
        if (!m_groupOps.contains(shown))
            arcFail(where + QStringLiteral("неизвестная группировка \"%1\".").arg(shown));
        const QString op = m_groupOps.value(shown).toLower();
        // Starts with the kind and the summable flag of the source column; count is the one
        // operation that overrides them, as its result is a number whatever it counts.
        Column out{newName(), r.newName.trimmed(), c.kind, c.summable};
        if (op == QLatin1String("group by")) {
            // The work table keeps a date's time of day for its conditions;
            // a grouping by a date groups by the day, as saved reports expect.
            const QString key = c.kind == Kind::Date ? QStringLiteral("date_trunc('day', %1)").arg(c.name) : c.name;
            // The same expression goes into the select and the group by, as the server requires.
            // Values of 5 March at 09:00 and at 17:30 fall into one group, shown as midnight of
            // that day.
            groupBy << key;
            items << QStringLiteral("%1 as %2").arg(key, out.name);
        } else if (op == QLatin1String("count")) {
            out.kind = Kind::Number;
            out.summable = true;
            // count() skips nulls. Numbers and dates are thus counted where filled, whereas a text
            // column straight from the first statement holds '' for null and counts every row.
            items << QStringLiteral("count(%1) as %2").arg(c.name, out.name);
        } else if (op == QLatin1String("min") || op == QLatin1String("max")) {
            items << QStringLiteral("%1(%2) as %3").arg(op, c.name, out.name);
        } else if (op == QLatin1String("sum") || op == QLatin1String("avg")) {
            if (c.kind != Kind::Number)
                arcFail(where + QStringLiteral("столбец \"%1\" не числовой.").arg(c.caption));
            items << QStringLiteral("%1(%2) as %3").arg(op, c.name, out.name);
        } else {
            arcFail(where + QStringLiteral("неизвестная группировка \"%1\".").arg(shown));
        }
        result << out;
    }
    QString sql = QStringLiteral("select %1 from %2").arg(items.join(QStringLiteral(", ")), workSource());
    // Without a group by the aggregates run over all rows and give exactly one row, even when
    // there is nothing to aggregate.
    if (!groupBy.isEmpty())
        sql += QStringLiteral(" group by ") + groupBy.join(QStringLiteral(", "));
    replaceWorkTable(sql);
    // The list is replaced, not extended: later steps see only the grouped columns, under their
    // new captions.
    m_columns = result;
}

void ArcBuilder::logicStep(const QList<LogicRow>& rows, int cycle)
{
    // The operator is placed into the statement as bare text, so the guide's entry must also be
    // one of these.
    static const QStringList known = {"=", "<>", ">", "<", ">=", "<=", "like"};
    // Rows are strung together without brackets around groups of them, so the server's precedence
    // applies: A OR, B AND, C reads as A OR (B AND C).
    QString condition;
    for (int i = 0; i < rows.size(); ++i) {
        const LogicRow& r = rows[i];
        const QString where = arcRowName("логические операции", cycle, i + 1);
        const Column& a = find(r.field1, where);
        const QString op = m_ifing.value(r.op.trimmed()).toLower();
        if (!m_ifing.contains(r.op.trimmed()) || !known.contains(op))
            arcFail(where + QStringLiteral("неизвестная операция \"%1\".").arg(r.op.trimmed()));
        QString linkName = r.link.trimmed();
        if (linkName.isEmpty() && !m_links.isEmpty())
            linkName = m_links.first().first;
        QString keyword;
        for (const auto& [name, word] : m_links)
            if (keyword.isEmpty() && name == linkName)
                keyword = word.toUpper();
        // The last row's connective is checked as well, although it joins nothing. A blank one
        // passes if the first entry of the guide is AND or OR.
        if (keyword != QLatin1String("AND") && keyword != QLatin1String("OR"))
            arcFail(where + QStringLiteral("неизвестная связь \"%1\".").arg(linkName));

        const QString value = r.value.trimmed();
        QString term;
        // The row's column, operator and connective have been checked all the same. The term keeps
        // its place in the chain: (true) AND (x) leaves the decision to x, (true) OR (x) lets
        // every row through.
        if (r.everyRow) {
            term = QStringLiteral("true");
        } else if (value.startsWith(QLatin1Char('\''))) {
            // A leading quote marks a literal and the closing one is optional: 'abc' and 'abc
            // without its end both give abc, and a lone quote gives an empty text. A value without
            // the leading quote is taken as a column caption.
            QString text = value.mid(1);
            if (text.endsWith(QLatin1Char('\'')))
                text.chop(1);
            term = valueTest(a, op == QLatin1String("like") ? QStringLiteral("contains") : op, text);
        } else {
            const Column& b = find(value, where);
            // With like, the second column supplies the pattern and no wildcards are added here.
            // Text and mixed kinds are compared through the text key on both sides, as the server
            // cannot compare a number with a timestamp directly; equal kinds other than text use
            // the plain operator.
            if (op == QLatin1String("like"))
                term = QStringLiteral("tarvix_text_key(%1::text) like tarvix_text_key(%2::text)").arg(a.name, b.name);
            else if (a.kind == Kind::Text || b.kind == Kind::Text || a.kind != b.kind)
                term = QStringLiteral("tarvix_text_key(%1::text) %2 tarvix_text_key(%3::text)").arg(a.name, op, b.name);
            else
                term = QStringLiteral("%1 %2 %3").arg(a.name, op, b.name);
        }
        condition += QStringLiteral("(%1) ").arg(term);
        if (i + 1 < rows.size())
            condition += keyword + QLatin1Char(' ');
    }
    // The columns do not change, so m_columns stays as it is. After a grouping the condition
    // applies to the grouped rows, because the grouped select is the subquery it reads from.
    replaceWorkTable(QStringLiteral("select * from %1 where %2").arg(workSource(), condition.trimmed()));
}

void ArcBuilder::run(const Definition& def)
{
    // Declared here so that it stays alive while the look-ups of loadGuides() and firstStatement()
    // run.
    db::Round round(m_conn);
    readAhead(round, joinedTables(def, m_options));
    loadGuides();
    firstStatement(def);
    for (int cycle : cyclesToRun(def)) {
        QList<SumRow> sums;
        QList<GroupRow> groups;
        QList<LogicRow> logic;
        for (const SumRow& r : def.sums)
            if (r.cycle == cycle)
                sums << r;
        for (const GroupRow& r : def.groups)
            if (r.cycle == cycle)
                groups << r;
        for (const LogicRow& r : def.logic)
            if (r.cycle == cycle)
                logic << r;
        // The order within a cycle is fixed: grouping can use this cycle's sums, and logic sees
        // the grouped columns. To filter rows before they are grouped, put the logic in one cycle
        // and the grouping in the next.
        if (!sums.isEmpty())
            sumStep(sums, cycle);
        if (!groups.isEmpty())
            groupStep(groups, cycle);
        if (!logic.isEmpty())
            logicStep(logic, cycle);
    }
    QString rows = m_select;
    if (m_options.numbering) {
        // The rows numbered in the order they are written, by the statement
        // that writes them: no second pass over the table.
        rows = QStringLiteral("select *, (row_number() over ())::integer as numberrpop from (%1) as numbered").arg(rows);
        // Appended last, matching its place after * in the select, and marked as not worth a
        // total.
        m_columns << Column{QStringLiteral("numberrpop"), QStringLiteral("№ п/п"), Kind::Number, false};
    }
    exec(QStringLiteral("create temp table %1 as %2").arg(QString::fromLatin1(workTable), rows));
    flush();
    // Set after flush() has succeeded, so a failed compilation returns no columns.
    m_result.columns = m_columns;
}

} // namespace

QStringList joinedTables(const Definition& def, const Options& options)
{
    QStringList names;
    if (options.joinChosenTables) {
        names = def.chosenTables;
    } else {
        for (const FieldRow& f : def.fields)
            names << f.table;
    }
    QStringList plain;
    int depth = 0;
    for (const QString& n : names) {
        const QString t = n.trimmed();
        const int level = arcProjectLevel(t);
        // The deepest project table decides: a field of PROJECTS_Payment alone gives depth 3, and
        // the loop at the end adds all three tables from the top down.
        depth = qMax(depth, level);
        if (level > 0 || t.compare(QLatin1String("Contacts"), Qt::CaseInsensitive) == 0 || t.isEmpty())
            continue;
        // A repeated table is joined once, under the spelling met first; letter case does not make
        // it another table.
        bool seen = false;
        for (const QString& p : plain)
            seen = seen || p.compare(t, Qt::CaseInsensitive) == 0;
        if (!seen)
            plain << t;
    }
    // Sorting makes the joins and their aliases independent of the order in which fields or tables
    // were chosen.
    std::sort(plain.begin(), plain.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QStringList out{QStringLiteral("Contacts")};
    out += plain;
    const char* projects[] = {"PROJECTS", "PROJECTS_Stage", "PROJECTS_Payment"};
    for (int level = 1; level <= depth; ++level)
        out << QString::fromLatin1(projects[level - 1]);
    return out;
}

QList<int> cyclesToRun(const Definition& def)
{
    QSet<int> used;
    for (const SumRow& r : def.sums)
        used.insert(r.cycle);
    for (const GroupRow& r : def.groups)
        used.insert(r.cycle);
    for (const LogicRow& r : def.logic)
        used.insert(r.cycle);
    // Cycle 1 is always tried; then each next number while it has rows.
    QList<int> out;
    // Cycles 1, 2 and 4 run as 1, 2, since the gap at 3 ends the loop. Cycles 2 and 3 both run
    // although 1 is empty, because the loop gets past 1 regardless. Rows numbered 0 or less are
    // not run.
    for (int n = 1; n == 1 || used.contains(n); ++n)
        if (used.contains(n))
            out << n;
    return out;
}

Result compile(db::Connection& conn, const Definition& def, const Options& options)
{
    Result result;
    ArcBuilder builder(conn, options, result);
    try {
        builder.run(def);
        // Reached only when run() returns, that is, after the server has accepted the whole chain.
        result.ok = true;
    } catch (const ArcFailure& f) {
        result.error = f.text;
    }
    return result;
}

// Returns a reference to the one shared flag, so assigning to the call switches the order. It
// affects dateText(), readDate() and, through the latter, dates typed into logic rows from then
// on.
bool& englishDates()
{
    static bool english = false;   // the interface speaks Russian
    return english;
}

QString dateText(const QDate& date)
{
    // An invalid date gives an empty string.
    return date.toString(englishDates() ? QStringLiteral("MM/dd/yyyy") : QStringLiteral("dd.MM.yyyy"));
}

QDate readDate(const QString& text)
{
    const QString t = text.trimmed();
    // Single letters allow a day or month of one digit. Day first reads 5.3.2024 as 5 March, month
    // first reads 5/3/2024 as 3 May; text with the other separator comes back as an invalid date.
    return QDate::fromString(t, englishDates() ? QStringLiteral("M/d/yyyy") : QStringLiteral("d.M.yyyy"));
}

QString captionOf(const Result& result, const QString& name)
{
    for (const Column& c : result.columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c.caption;
    return name;
}

} // namespace advreport
