// Deny by default: every table, view and sequence of a company database is
// listed here with the writes the user role (ordinary logins) holds on it,
// why the client needs them and which rule of the database limits them to
// the user's rights. The writes are read from the catalogue; a table added
// later with writes and without a line here fails the test, and so does a
// line whose rule is not in place.
#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"

#include <algorithm>
#include <map>

namespace {

// How a write the user role holds is limited to the user's rights.
//   rls          row security with policies for the user role
//   trigger:X    the row or statement trigger X checks each change
//   view         a view whose INSTEAD OF triggers check each change
//   command right
//                statement triggers (tarvix_command_right_*) that admit a
//                change only with a right that shows a command writing the
//                table
struct Allowed {
    // Compared as a whole string with the writes read from the catalogue, so both the wording and
    // the order count: insert, update, delete, truncate, joined by commas without spaces. A column
    // grant lists its columns in table order, not by alphabet, as in
    // "update(from,subject,body,title,charset,bitmultipart,messageid,bitseparate)" for post_pop3.
    // Column names stand bare, without SQL quotes, even where they are keywords such as from.
    const char* writes;   // as the catalogue gives them (see writesOf)
    // Text for the reader of the table. The test compares the writes and the rule but not this
    // reason, so it has to be kept true by hand whenever either of the other two changes.
    const char* why;
    // The separator is exactly one space, a plus sign and one space; ruleMissing splits on it and
    // compares each piece letter for letter. The parts are joined by "and": every one named must
    // be in place on the relation, and one that is absent fails the line even if the others hold.
    const char* rule;     // one or more of the above, separated by " + "
};

// Declared ahead of the test so that the long table can stand at the end. Its definition sits in a
// reopened unnamed namespace, which within one source file is the same namespace, so both name one
// function. Moving either of them out of that namespace would make them two different functions
// and leave this one undefined.
const std::map<QString, Allowed>& allowedWrites();

// One relation as the catalogue describes it, filled by relations() and judged by ruleMissing()
// and the test. It holds plain copies of the values, so it stays usable after the query is gone.
// The members are set by position in a braced list, so their order here has to match the order of
// the values there.
struct Relation {
    // The name is bare for the public schema and carries the schema otherwise, as in
    // "tarvix_masked.contacts"; the keys of allowedWrites() follow the same form. The kind is the
    // one-letter relkind of PostgreSQL: r table, p partitioned table, v view, m materialized view,
    // f foreign table, S sequence. Writes is empty when the role holds none. Triggers holds the
    // names joined by commas, without the internal ones PostgreSQL makes for constraints such as
    // foreign keys.
    QString name, kind, writes, triggers;
    // The first two are kept apart because neither is enough alone: PostgreSQL ignores policies
    // while row security is off on the table, and with it on but no policy for the role, the role
    // gets no rows. The last one is true when PageName lists the relation, which makes the test
    // look it up under the shared "<page>" line instead of its own name.
    bool rls = false, policies = false, page = false;
};

// The writes of the user role on every table, view and sequence of the
// public and tarvix_masked schemas (not an extension's): "insert", "update",
// "delete", "truncate", or a column grant "update(a,b)"; "setval" for a
// sequence it may set.
std::vector<Relation> relations(db::Connection& c)
{
    // The has_*_privilege functions also count what the role gets through PUBLIC or through
    // membership in other roles, which a look at the direct grants would miss. A whole-table grant
    // wins over column grants, so "insert(...)" appears only without it. concat_ws skips nulls, so
    // a table with insert and delete gives "insert,delete" and one without writes gives an empty
    // string. Sequences take their own branch, as has_sequence_privilege fails on anything else;
    // UPDATE is the privilege setval needs. Policy role 0 means PUBLIC. Page names are trimmed and
    // lower-cased, so 'PageForCont77' matches pageforcont77.
    db::Query q(c, QStringLiteral(R"(
      with rel as (
        select c.oid, n.nspname, c.relname, c.relkind, c.relrowsecurity
          from pg_class c join pg_namespace n on n.oid = c.relnamespace
         where n.nspname in ('public', 'tarvix_masked') and c.relkind in ('r', 'p', 'v', 'm', 'f', 'S')
           and not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass and d.objid = c.oid
                             and d.deptype = 'e'))
      select case when r.nspname = 'public' then r.relname else r.nspname || '.' || r.relname end as name,
             r.relkind as kind, r.relrowsecurity as rls,
             case when r.relkind = 'S' then
                    case when has_sequence_privilege('tarvix_user', r.oid, 'UPDATE') then 'setval' else '' end
                  else concat_ws(',',
                    case when has_table_privilege('tarvix_user', r.oid, 'INSERT') then 'insert'
                         when cols.ins is not null then 'insert(' || cols.ins || ')' end,
                    case when has_table_privilege('tarvix_user', r.oid, 'UPDATE') then 'update'
                         when cols.upd is not null then 'update(' || cols.upd || ')' end,
                    case when has_table_privilege('tarvix_user', r.oid, 'DELETE') then 'delete' end,
                    case when has_table_privilege('tarvix_user', r.oid, 'TRUNCATE') then 'truncate' end) end as writes,
             exists (select 1 from pg_policy p where p.polrelid = r.oid
                       and ('tarvix_user'::regrole::oid = any (p.polroles) or 0::oid = any (p.polroles))) as policies,
             coalesce((select string_agg(t.tgname, ',' order by t.tgname) from pg_trigger t
                        where t.tgrelid = r.oid and not t.tgisinternal), '') as triggers,
             exists (select 1 from PageName p where lower(btrim(p.Name)) = r.relname) as page
        from rel r
        left join lateral (
          select string_agg(a.attname, ',' order by a.attnum)
                   filter (where has_column_privilege('tarvix_user', r.oid, a.attnum, 'INSERT')) as ins,
                 string_agg(a.attname, ',' order by a.attnum)
                   filter (where has_column_privilege('tarvix_user', r.oid, a.attnum, 'UPDATE')) as upd
            from pg_attribute a where a.attrelid = r.oid and a.attnum > 0 and not a.attisdropped) cols on r.relkind <> 'S'
       order by 1)"));
    // The statement names the role tarvix_user in its privilege checks and in a regrole cast, and
    // PostgreSQL raises an error for a role that does not exist. The role must therefore be there
    // before this runs, as must the PageName table.
    q.open();
    // Sequences go into the same list as tables and views, marked only by their kind, so a caller
    // has to tell them apart before it looks at the writes.
    std::vector<Relation> out;
    // The row is read before next() is called, so the loop relies on open() leaving the query on
    // the first row; with no rows eof() ends it at once. Values are fetched by column name,
    // because the select gives them in another order than Relation declares them: rls comes third
    // in the select but fifth in the struct. A member added to Relation needs its value at the
    // same place in this list, or later values land in the wrong members.
    for (; !q.eof(); q.next())
        out.push_back({q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("kind")).toString(),
                       q.fieldByName(QStringLiteral("writes")).toString(), q.fieldByName(QStringLiteral("triggers")).toString(),
                       q.fieldByName(QStringLiteral("rls")).toBool(), q.fieldByName(QStringLiteral("policies")).toBool(),
                       q.fieldByName(QStringLiteral("page")).toBool()});
    // Sorted by name through the query's "order by 1". The test does not depend on that order for
    // its result; it only makes the list of unlisted writes come out in a steady order.
    return out;
}

// Why `rule` does not hold on `r`; empty when it does.
QString ruleMissing(const Relation& r, const QString& rule)
{
    // Collects every part that fails instead of stopping at the first, so one run of the test
    // shows all that a relation lacks.
    QStringList missing;
    // The rule of nwarehousereserve, for example, splits into five parts: "rls" and four that
    // start with "trigger:". An empty rule does not pass as "nothing to check": it splits into one
    // empty part, which matches no branch below and is reported as an unknown rule.
    for (const QString& part : rule.split(QStringLiteral(" + "))) {
        // This only asks whether row security is in place for the role, not which rows the
        // policies admit. It fits tables alone, since PostgreSQL has no row security setting for
        // views; those use the "view" rule.
        if (part == QLatin1String("rls")) {
            // Either half missing gives the same message. A table with policies but row security
            // switched off fails here just as one with row security on and policies for other
            // roles only.
            if (!r.rls || !r.policies)
                missing << QStringLiteral("no row security for the user role");
        } else if (part.startsWith(QLatin1String("trigger:"))) {
            // "trigger:" has 8 characters, so mid(8) leaves the trigger's name. The list is split
            // and compared by whole names because some names contain others: a plain substring
            // search for tarvix_page_rights would also succeed on a table that has only
            // tarvix_page_rights_update. A relation without triggers gives one empty element,
            // which equals no trigger name.
            if (!r.triggers.split(QLatin1Char(',')).contains(part.mid(8)))
                missing << QStringLiteral("no trigger ") + part.mid(8);
        } else if (part == QLatin1String("command right")) {
            // One part of the rule stands for three triggers, one for each kind of change, and
            // each missing one is reported by itself. With only the insert and update triggers
            // present the result is "no trigger tarvix_command_right_delete". All three are
            // required even where the role may change just some columns, as on usertasklistfield
            // with its "update(checked)".
            for (const char* kind : {"insert", "update", "delete"})
                if (!r.triggers.split(QLatin1Char(',')).contains(QStringLiteral("tarvix_command_right_") + QLatin1String(kind)))
                    missing << QStringLiteral("no trigger tarvix_command_right_") + QLatin1String(kind);
        } else if (part == QLatin1String("view")) {
            // Here no trigger is named, so any trigger on a view meets the rule. Where a certain
            // trigger matters, add a "trigger:" part beside it, since the parts are checked
            // independently.
            if (r.kind != QLatin1String("v") || r.triggers.isEmpty())
                missing << QStringLiteral("no view with triggers");
        } else {
            // Keeps a misspelt rule from passing unnoticed. The comparisons are case-sensitive, so
            // "RLS" or "command rights" ends here, and so does a part with an extra space around
            // the plus sign. A new kind of rule needs its own branch above before any line can use
            // it.
            missing << QStringLiteral("unknown rule ") + part;
        }
    }
    // Joining an empty list gives an empty string, which is how success is told. Two failures
    // read, for example, "no row security for the user role; no trigger tarvix_row_author".
    return missing.join(QStringLiteral("; "));
}

} // namespace

// Adds nothing to DbTest, which supplies the connection conn; it only gives these tests a suite
// name of their own.
class WriteGrants : public DbTest {};

// Every write the user role holds is listed with its reason and its rule,
// the rule is in place, and no sequence may be set.
TEST_F(WriteGrants, EveryWriteOfTheUserRoleIsListedWithTheRuleThatLimitsIt)
{
    // A page's table, as the page routine makes it.
    conn.exec(QStringLiteral("select Insert_New_Page('PageForCont77', 'Заказы')"));
    // Must come after the page is made: relations() takes one picture of the catalogue, and a
    // table created later would not be in it. The new page guarantees at least one relation for
    // the "<page>" line to be checked against. The list is then used for both directions, from
    // relations to lines and from lines to relations.
    const std::vector<Relation> all = relations(conn);
    // Stops the test at once when the catalogue gives far too little, for instance because the
    // schema was not set up or the query's filter no longer matches. Without it the first loop
    // would have next to nothing to check, and the last one would flood the output with one
    // failure for each line of the table. The count includes sequences as well as tables and
    // views.
    ASSERT_GT(all.size(), 150u);
    // Relations with writes but no line are gathered here and reported together after the loop, so
    // a change that adds several tables shows them all in one message.
    QStringList unlisted;
    // Goes from the database to the table of lines; the loop at the end goes the other way. Both
    // are needed: this one finds writes nobody listed, that one finds lines whose table is gone.
    for (const Relation& r : all) {
        // Adds the relation's name to every failure raised until the end of this turn of the loop.
        // The comparisons below show only the two strings that differ, so without it the output
        // would not tell which table they belong to.
        SCOPED_TRACE(r.name.toStdString());
        // Sequences are judged before any lookup, as no line can permit setting one. Drawing
        // numbers through a USAGE grant is not counted as a write by the query, so a role that
        // only calls nextval passes; an UPDATE grant shows up as "setval" and fails.
        if (r.kind == QLatin1String("S")) {
            // A default QString is null, but Qt treats null and empty strings as equal in ==, so
            // the empty text from the query matches it.
            EXPECT_EQ(r.writes, QString()) << "a sequence the user role may set";
            continue;
        }
        // All page tables share one line, so each has to hold the very same writes and all four
        // parts of its rule. The relation pageforcont77 made above is thus looked up as "<page>".
        // For a relation that PageName lists, a line under its own name would not be consulted.
        // The angle brackets keep the key apart from ordinary table names.
        const auto it = allowedWrites().find(r.page ? QStringLiteral("<page>") : r.name);
        // Comparing an iterator from one call with end() from another is valid only because
        // allowedWrites() returns a reference to one and the same map. If it returned a copy, the
        // two would belong to different containers and the iterator would dangle.
        if (it == allowedWrites().end()) {
            // A relation without a line is fine while the role holds no write on it, so read-only
            // tables need no entry. The masked view is listed as "tarvix_masked.contacts", while
            // plain "contacts" has no line, so a write granted on a public relation of that name
            // would be reported here. The text carries what a new line needs, for example
            // "newtable insert,update rls=0 triggers=", where rls prints as 1 or 0.
            if (!r.writes.isEmpty())
                unlisted << QStringLiteral("%1 %2 rls=%3 triggers=%4").arg(r.name, r.writes).arg(r.rls).arg(r.triggers);
            // Has to leave this turn of the loop even when nothing was added to the list, because
            // the checks below read through the iterator, which points past the end here.
            continue;
        }
        // Equality works both ways: a write granted beyond the line fails, and so does one the
        // line names but the role no longer holds. If truncate were granted on a table listed with
        // "insert,update,delete", the catalogue would give "insert,update,delete,truncate" and the
        // two would differ. A line whose table lost all its writes fails too, and should be
        // removed with them.
        EXPECT_EQ(r.writes, QString::fromUtf8(it->second.writes));
        // Comparing the text with an empty string, rather than testing a flag, puts the reason
        // into the failure output. For nwarehouse without its trigger it would show "no trigger
        // tarvix_design_change". This is checked even if the writes above did not match, as
        // EXPECT_EQ lets the test go on.
        EXPECT_EQ(ruleMissing(r, QString::fromUtf8(it->second.rule)), QString());
    }
    // To clear this failure, either take the writes away from the role or add a line with the
    // reason and a rule that is in place; a line alone is not enough, since its rule is checked on
    // the next run.
    EXPECT_TRUE(unlisted.isEmpty()) << "writes of the user role without a line in allowedWrites():\n"
                                    << unlisted.join(QLatin1Char('\n')).toStdString();
    // A line names a table there is (or the page tables).
    for (const auto& line : allowedWrites()) {
        // The key has the same form as Relation::name, with the schema in front for anything
        // outside public, so a line for a masked view written without its schema would be looked
        // for in public.
        const QString& name = line.first;
        // No relation bears this key, so the search below would always fail for it. The page made
        // at the start of the test is what makes sure the line is used.
        if (name == QLatin1String("<page>"))
            continue;
        // Catches a line left behind when its table is dropped or renamed, and a misspelt key. The
        // first loop cannot see these for a relation without writes, because it starts from the
        // relations that exist. Only the name is compared here; the writes and the rule have been
        // dealt with above.
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Relation& r) { return r.name == name; }))
            << "a line for no table: " << name.toStdString();
    }
}

namespace {

// The map is built on the first call and then kept, so each caller gets the same object. Its order
// is by key, and the order of the lines in the source does not matter. A table must appear once
// only: std::map keeps a single entry for equal keys and drops the other without a word. A new
// line takes its writes exactly as relations() prints them and a rule made of the parts
// ruleMissing() knows. Neighbouring string literals without a comma between them join into one
// text, so a lost comma would merge two fields.
const std::map<QString, Allowed>& allowedWrites()
{
    // "<page>": every page's table (PageName).
    static const std::map<QString, Allowed> table = {
        {"1c_code", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:164",
         "command right"}},
        {"1c_fields", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:164",
         "command right"}},
        {"1c_preparequery", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"1c_query", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"1c_table", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:164",
         "command right"}},
        {"1c_tree", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:164",
         "command right"}},
        {"<page>", {"insert,update,delete",
         "a page's rows: only pages his roles may write, within his edit time, for contacts he sees and may write",
         "rls + trigger:tarvix_page_rights + trigger:tarvix_page_rights_update + trigger:tarvix_readonly_update"}},
        {"adv_guide_group", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"adv_guide_ifing", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"adv_guide_links", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"advancedquery", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"advparsql", {"insert,update,delete",
         "report designs: only with the rights of the report designer (new report, report editing)",
         "command right"}},
        {"advreport", {"insert,update,delete",
         "report designs: only with the rights of the report designer (new report, report editing)",
         "command right"}},
        {"advreport_additional", {"insert,update,delete",
         "a report result's switch, template and shown columns: written from its result window by whoever may run the report",
         "rls + command right"}},
        {"advreport_template", {"insert,update,delete",
         "a report result's switch, template and shown columns: written from its result window by whoever may run the report",
         "rls + command right"}},
        {"advreport_templatejourn", {"insert,update,delete",
         "the report template's journal: added in his own name, removed by the report designers",
         "rls + trigger:tarvix_journal_author + command right"}},
        {"advreportcolumnsvisible", {"insert,update,delete",
         "a report result's switch, template and shown columns: written from its result window by whoever may run the report",
         "rls + command right"}},
        {"advreportfieldcheck", {"insert,update,delete",
         "report designs: only with the rights of the report designer (new report, report editing)",
         "command right"}},
        {"advreportparametervalue", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"advreporttable", {"insert,update,delete",
         "report designs: only with the rights of the report designer (new report, report editing)",
         "command right"}},
        {"advtable1", {"insert,update,delete",
         "report designs: only with the rights of the report designer (new report, report editing)",
         "command right"}},
        {"advtable2", {"insert,update,delete",
         "report designs: only with the rights of the report designer (new report, report editing)",
         "command right"}},
        {"advtable3", {"insert,update,delete",
         "a report's conditions: written by the report designers (new report, report editing); a run puts back an operator a parameter replaced",
         "trigger:tarvix_report_conditions + command right"}},
        {"advtable4", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"advtablefield", {"insert,update,delete",
         "report designs: only with the rights of the report designer (new report, report editing)",
         "command right"}},
        {"android_nwarehousehistory", {"insert,update,delete",
         "shared rows about contacts that name their writer from the session",
         "rls + trigger:tarvix_row_author"}},
        {"browser_bigimage", {"insert,update,delete",
         "rows about contacts: those of contacts hidden from him are not read or written",
         "rls"}},
        {"browser_image", {"insert,update,delete",
         "only with a right that shows the command writing it: sqlright",
         "command right"}},
        {"browser_query", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"checkpromfields", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"component_position", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"constants", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"constants_pop3", {"insert,update,delete",
         "his own mail settings, which hold his passwords; he reads no password column (MailPassword hands his own "
         "to his program)",
         "rls"}},
        {"constants_sending", {"insert,update,delete",
         "his own mail settings, which hold his passwords; he reads no password column (MailPassword hands his own "
         "to his program)",
         "rls"}},
        {"constants_smtp", {"insert,update,delete",
         "his own mail settings, which hold his passwords; he reads no password column (MailPassword hands his own "
         "to his program)",
         "rls"}},
        {"contact_responsible", {"insert,update(id_user,id_taskcondition,date_begin,date_end,flag_delete),delete",
         "rows about contacts: those of contacts hidden from him are not read or written; the workflow and the "
         "hand-over change the responsible user, stage, dates and mark, never the contact, its maker or the date made",
         "rls"}},
        {"contactinfoforinsert", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"contactinfolinkgridforinsert", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"contactinfomguideforinsert", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"contactpageinfoforinsert", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"contacts_additionalinfo", {"insert,update,delete",
         "a contact's values, relations, colour marks and folder links, for contacts he sees and may write",
         "rls + trigger:tarvix_readonly_update"}},
        {"contacts_additionalinfodesign", {"insert,update,delete",
         "only with a right that shows the command writing it: cardedit",
         "command right"}},
        {"contacts_design", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"contacts_lincs_tree", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:47",
         "command right"}},
        {"contacts_links", {"insert,update,delete",
         "a contact's values, relations, colour marks and folder links, for contacts he sees and may write",
         "rls + trigger:tarvix_readonly_update"}},
        {"contacts_mguide", {"insert,update,delete",
         "a contact's values, relations, colour marks and folder links, for contacts he sees and may write",
         "rls + trigger:tarvix_readonly_update"}},
        {"contacts_sqlscript", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"contactscolor", {"insert,update,delete",
         "a contact's values, relations, colour marks and folder links, for contacts he sees and may write",
         "rls + trigger:tarvix_readonly_update"}},
        {"currency", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:156",
         "command right"}},
        {"currencycodename", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:156, menu:152",
         "command right"}},
        {"currenttalkuser", {"insert,update,delete",
         "chat presence: his own row; the start-up adds colleagues' first rows, removes deleted users'",
         "trigger:tarvix_colleague_rows + command right"}},
        {"field_appearname", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:73, menu:74, menu:153",
         "command right"}},
        {"field_name", {"update(field_name,guide,synchronization)",
         "captions and switches the field, grid, guide and page windows change, with their rights",
         "trigger:tarvix_design_change"}},
        {"field_type", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:72, menu:75, menu:76",
         "command right"}},
        {"fieldnameuniquecontacts", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"fields_check", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:122",
         "command right"}},
        {"filesattr", {"insert,update,delete",
         "the stored file of a page cell: written by whoever may write the page row",
         "rls + command right"}},
        {"filters", {"insert,update,delete",
         "a filter's conditions: changed by its author; running it fills the run-time columns",
         "trigger:tarvix_colleague_rows + command right"}},
        {"filters_contacts", {"insert,update,delete",
         "rows about contacts: those of contacts hidden from him are not read or written",
         "rls"}},
        {"filters_ifing", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"filters_name", {"insert,update,delete",
         "filters: read by all (a mailing runs its filter from any program), changed by their author",
         "rls + command right"}},
        {"filters_operation", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"filters_paramtype", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"filters_result", {"insert,update,delete",
         "a filter's result of his own session; rows of contacts hidden from him are not read or written",
         "rls"}},
        {"filters_step", {"insert,update,delete",
         "filters: read by all (a mailing runs its filter from any program), changed by their author",
         "rls + command right"}},
        {"guidetask", {"insert,update,delete",
         "the reminders' task names: written by whoever their window lets edit them (no role of his hides the guides)",
         "rls + command right"}},
        {"guideuniq", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:128",
         "command right"}},
        {"historychangetexttype", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"historycontacts", {"insert,update,delete",
         "the contact history, a page of every contact",
         "rls + trigger:tarvix_page_rights + trigger:tarvix_page_rights_update + trigger:tarvix_readonly_update"}},
        {"historycontacts_date", {"insert,update,delete",
         "the date changes of history entries he may see",
         "rls + command right"}},
        {"idcontactswidth", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"infotable", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"jopostcontacts", {"insert,update,delete",
         "mailing journals: added in his own name, changed by their author",
         "rls + trigger:tarvix_journal_author + command right"}},
        {"jopostfiltersession", {"insert,update(postmail),delete",
         "a mailing session's addresses: added at once for a session that has none and is no colleague's, an address "
         "corrected in his own sessions",
         "rls + command right"}},
        {"jopostserver", {"insert,update,delete",
         "mailing journals: added in his own name, changed by their author",
         "rls + trigger:tarvix_journal_author + command right"}},
        {"linkgridguide", {"insert,update,delete",
         "only with a right that shows the command writing it: cardedit",
         "command right"}},
        {"linkstreecontacts", {"insert,update,delete",
         "a contact's values, relations, colour marks and folder links, for contacts he sees and may write",
         "rls + trigger:tarvix_readonly_update"}},
        {"listcondition", {"insert,update,delete",
         "the workflow's states and stages: written with the right of their windows (menu:105, menu:106); the contacts-tasks window adds the first while there is none",
         "rls + command right"}},
        {"menu_item", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:96, menu:97, menu:140",
         "command right"}},
        {"multiguide", {"insert,update,delete",
         "guide values: the strict-accounting mark set by whoever applies a value; the rest only with the guides right of the pickers or a right that shows a guide, field, page or card designer, the work schedules, the projects tree or the 1C transfer; the pickers' keeping in step runs in GuideSync and UsersGuideSync",
         "trigger:tarvix_design_change"}},
        {"multiguide_letter", {"insert,update,delete",
         "a guide value's letter: only with the guides right of the pickers or a right that shows a guide, field, page or card designer, the work schedules, the projects tree or the 1C transfer",
         "command right"}},
        {"multiguide_sqlscript", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"multiguidesheduler", {"insert,update,delete",
         "only with a right that shows the command writing it: the guides right of the pickers, menu:72, menu:148, menu:153",
         "command right"}},
        {"mysqlcheck", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"mysqlcolumn", {"insert,update,delete",
         "the MySQL transfer: only with the rights of its windows",
         "command right"}},
        {"mysqlhint", {"insert,update,delete",
         "rows about contacts: those of contacts hidden from him are not read or written",
         "rls"}},
        {"mysqlhintjourn", {"insert,update,delete",
         "the MySQL transfer: only with the rights of its windows",
         "command right"}},
        {"mysqlhintuser", {"insert,update,delete",
         "the MySQL transfer: only with the rights of its windows",
         "command right"}},
        {"mysqlid", {"insert,update,delete",
         "the MySQL transfer: only with the rights of its windows",
         "command right"}},
        {"mysqlkeylink", {"insert,update,delete",
         "the MySQL transfer: only with the rights of its windows",
         "command right"}},
        {"mysqlsettings", {"insert,update,delete",
         "the MySQL transfer: only with the rights of its windows",
         "command right"}},
        {"nguide", {"insert,update,delete",
         "warehouse and nomenclature: only with the rights of those windows",
         "command right"}},
        {"nguidebmp", {"insert,update,delete",
         "warehouse and nomenclature: only with the rights of those windows",
         "command right"}},
        {"nwarehouse", {"insert,update,delete",
         "stock operations: recorded, changed and marked deleted only with the right of the window \"Склад\" "
         "(menu:161), removed by nobody; rows of contacts hidden from him are not read or written",
         "rls + trigger:tarvix_design_change"}},
        {"nwarehousereserve", {"insert,update,delete",
         "reservations: only with the right of the window \"Склад\" (menu:161), removed by nobody; the author is the "
         "session's CRM user; the reserve never exceeds what is on hand, whatever writes it",
         "rls + trigger:tarvix_design_change + trigger:tarvix_row_author + trigger:tarvix_reserve_limit_insert + "
         "trigger:tarvix_reserve_limit_update"}},
        {"orders", {"insert,update,delete",
         "orders: made with the right of \"Новый заказ\" (menu:81), named and commented with that of \"Список заказов\" "
         "(menu:82), dated on the card by whoever sees the contact; the sum and customer never change and nobody "
         "removes one",
         "rls + trigger:tarvix_design_change"}},
        {"orderpositions", {"insert,update,delete",
         "an order's positions: made with their order only with the right of \"Новый заказ\" (menu:81), never "
         "changed or removed; those of an order hidden from him are not read or written",
         "rls + trigger:tarvix_design_change"}},
        {"outbox", {"insert,update,delete",
         "mailing journals: added in his own name, changed by their author",
         "rls + trigger:tarvix_journal_author + command right"}},
        {"outbox_history", {"insert,update,delete",
         "rows about contacts: those of contacts hidden from him are not read or written",
         "rls"}},
        {"page_sqlscript", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"pagefield", {"insert,update,delete",
         "field, page and guide structure: only with a right that shows the field, page or guide editors or the card designer",
         "command right"}},
        {"pagefield_autocalc", {"insert,update,delete",
         "field, page and guide structure: only with a right that shows the field, page or guide editors or the card designer",
         "command right"}},
        {"pagefield_autocalcoper", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"pagename", {"update(namerus,imageint,deletepages,bitallshow,bitjourn)",
         "captions and switches the field, grid, guide and page windows change, with their rights",
         "trigger:tarvix_design_change"}},
        {"pagepositionindex", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"pagereport", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"pagereportwizard", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:155",
         "command right"}},
        {"pop3_byte", {"insert,update,delete",
         "the company's POP3 check: the mailbox size written by every harvest, the period only with the right of the mail-client window (menu:68); any program adds the one row when there is none",
         "trigger:tarvix_design_change"}},
        {"position_forms", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"position_table", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"post_attachment", {"insert,update,delete",
         "the attachments of filed letters he may see",
         "rls + command right"}},
        {"post_check", {"insert,update,delete",
         "the last mail check dates: each user writes his own",
         "rls"}},
        {"post_client", {"insert,update,delete",
         "the mail clients of his harvest: read by all, written by himself",
         "rls + command right"}},
        {"post_database", {"insert,update,delete",
         "shared rows about contacts that name their writer from the session",
         "rls + trigger:tarvix_row_author"}},
        {"post_draft", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"post_draft_path", {"insert,update,delete",
         "the files of his own drafts",
         "rls + command right"}},
        {"post_field", {"insert,update,delete",
         "the e-mail field: only with the right of \"Назначить почтовое поле\" (menu:66)",
         "command right"}},
        {"post_pop3", {"insert,update(from,subject,body,title,charset,bitmultipart,messageid,bitseparate),delete",
         "the company's mail store: letters of hidden contacts are not read, changed or removed; of the others "
         "the mail windows write the text, sender, subject and parts, never whose it is, its addressee or date",
         "rls"}},
        {"post_pop3_attachment", {"insert,update,delete",
         "the company's mail store: letters of hidden contacts are not read, changed or removed",
         "rls"}},
        {"post_pop3_read", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"post_pop3_to", {"insert,update,delete",
         "the company's mail store: letters of hidden contacts are not read, changed or removed",
         "rls"}},
        {"post_signature", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"post_signature_image", {"insert,update,delete",
         "the pictures of his own signatures",
         "rls + command right"}},
        {"post_user", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"post_user_smtp", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"projects", {"insert,update,delete",
         "rows about contacts: those of contacts hidden from him are not read or written",
         "rls"}},
        {"projects_autocalc", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"projects_const", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"projects_event", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"projects_fields", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"projects_file", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"projects_file_payment", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"projects_file_stage", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"projects_filters", {"insert,update,delete",
         "text a client runs: written only by administrators or the holders of the right the client gives for it (StoredSqlList)",
         "trigger:tarvix_stored_sql"}},
        {"projects_payment", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"projects_set", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"projects_stage", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"projects_summary_itog", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"projects_summary_type", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"projects_unique_field", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"projectsbasecurrency", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"projectscurrencylog", {"insert,update,delete",
         "the projects module: only with the right of the projects window",
         "command right"}},
        {"report_blanks", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:58, menu:93, menu:95",
         "command right"}},
        {"report_blanks_tree", {"insert,update,delete",
         "only with a right that shows the command writing it: menu:58, menu:93, menu:95",
         "command right"}},
        {"report_name", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"sch", {"insert,update,delete",
         "the module switches: written by administrators (spSaveBottomPanel); any program adds the one row, every module off, when there is none",
         "trigger:tarvix_design_change"}},
        {"sheduler", {"insert,update,delete",
         "mailing schedules: each written only by its own user (administrators: anyone's) with the rights of the mailing windows; the run of a due one marked by any signed-in user's program; the author column names the writer",
         "trigger:tarvix_colleague_rows + trigger:tarvix_row_author + trigger:tarvix_design_change"}},
        {"sheduler_filrers", {"insert,update,delete",
         "mailing schedules' filters and users: only with the rights of the mailing windows",
         "command right"}},
        {"sheduler_image", {"insert,update,delete",
         "a mailing's pictures: only with the rights of the mailing windows",
         "command right"}},
        {"sheduler_task", {"insert,update,delete",
         "a mailing's message: only with the rights of the mailing windows",
         "command right"}},
        {"sheduler_user", {"insert,update,delete",
         "mailing schedules' filters and users: only with the rights of the mailing windows",
         "command right"}},
        {"standartfind", {"insert,update,delete",
         "the fields the contact search offers: set by administrators; the search window adds a field not listed yet, shown",
         "rls + command right"}},
        {"talk_message", {"insert,update(dateupdate_dest,readmessage)",
         "chat messages: sent in his own name, read marks of those sent to him",
         "rls + trigger:tarvix_row_author"}},
        {"talk_user", {"insert,update,delete",
         "chat presence: his own row; the start-up adds colleagues' first rows, removes deleted users' and clears ended programs",
         "trigger:tarvix_colleague_rows + command right"}},
        {"tarvix_masked.contacts", {"insert,update,delete",
         "contacts as he sees them: hidden fields masked, hidden contacts left out",
         "view"}},
        {"taskcondition", {"insert,update,delete",
         "the workflow's states and stages: written with the right of their windows (menu:105, menu:106); the contacts-tasks window adds the first while there is none",
         "rls + command right"}},
        {"taskpostrone", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
        {"tfieldsfortask", {"insert,update,delete",
         "his task-list fields; a removed field is reset to id_contacts for every user",
         "trigger:tarvix_colleague_rows + command right"}},
        {"timportrun", {"insert,update,delete",
         "the record of a spreadsheet import with field creation, written with its rows: only with a right that shows the command writing it: menu:70",
         "command right"}},
        {"tmenu", {"insert,update,delete",
         "the main menu: the start-up keeps the captions in step with the program, the rest is the menu-rights window's (administrators)",
         "trigger:tarvix_design_change"}},
        {"tmenuaddingcard", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"tmenurole", {"insert",
         "a role's default rights row that the client's start-up adds when missing",
         "rls"}},
        {"tree", {"insert,update(name,id_parent,intsort),delete",
         "folders added, renamed, sorted, moved and removed with the folder-editing right (imports add their folder); none closed to him",
         "rls + trigger:tarvix_design_change + trigger:tarvix_row_author"}},
        {"tremovemanager", {"insert,update,delete",
         "rows about contacts: those of contacts hidden from him are not read or written",
         "rls"}},
        {"trolecardedit", {"insert",
         "a role's default rights row that the client's start-up adds when missing",
         "rls"}},
        {"troletablepanel", {"insert",
         "a role's default rights row that the client's start-up adds when missing",
         "rls"}},
        {"ttreeden", {"insert,update(den),delete",
         "a new folder's first rights rows, the start-up's closed rows for his roles, the administrators' rows opened",
         "rls"}},
        {"tuser", {"update(changeuser)",
         "his own forced-password-change flag, cleared after he changes his password",
         "rls"}},
        {"tuserbuttons", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"tuserclientcontacts", {"insert,update,delete",
         "rows about contacts: those of contacts hidden from him are not read or written",
         "rls"}},
        {"tusertasksetting", {"insert,update,delete",
         "the reminder settings an administrator left for him, taken at his start",
         "rls"}},
        {"tuserstat", {"insert,update(dateend),delete",
         "his sessions: read by all, written by himself, only ended once begun",
         "rls + command right"}},
        {"tusertree", {"insert",
         "a role's default rights row that the client's start-up adds when missing",
         "rls"}},
        {"tuserwhomcreatewebcard", {"insert,update,delete",
         "rows about contacts: those of contacts hidden from him are not read or written",
         "rls"}},
        {"user_constants", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"usercountrecordbigtable", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"usertask", {"insert,update,delete",
         "reminders for him or written by him; the author comes from the session",
         "rls + trigger:tarvix_reminder_author"}},
        {"usertaskcreate", {"insert,update,delete",
         "his own settings, designs and work rows",
         "rls"}},
        {"usertasklistfield", {"insert,update(checked),delete",
         "the reminder journal's fields, shared by all users: every user's journal marks them, adds a new field unmarked and removes one that is gone",
         "rls + command right"}},
        {"warehouseconst", {"insert,update,delete",
         "warehouse and nomenclature: only with the rights of those windows",
         "command right"}},
        {"warehousedateall", {"insert,update,delete",
         "warehouse and nomenclature: only with the rights of those windows",
         "command right"}},
        {"warehousefield", {"insert,update,delete",
         "warehouse and nomenclature: only with the rights of those windows",
         "command right"}},
        {"warehousefieldmaxnumber", {"insert,update,delete",
         "no window of the client writes it: administrators only",
         "command right"}},
    };
    // Returned by reference to the static map, which lives until the program ends, so iterators
    // and references taken from it stay valid for the whole test. The map is const and is not
    // changed after it has been built.
    return table;
}

} // namespace
