#include "platform/db/Query.h"
#include "shell/Journal.h"
#include "tests/roles/SqlOutcome.h"
#include "tests/support/PgFixture.h"

#include <QCoreApplication>
#include <atomic>
#include <map>
#include <vector>

using db::Query;
using sqloutcome::failure;
using sqloutcome::scalarOn;

namespace {

std::atomic<int> g_ownerRightsLogins{0};

const QString refusal = QStringLiteral("42501");

} // namespace

// A company database and a login of this test's own that is only a member of
// the user role, as a colleague's on a team server. CRM users: anna, in role
// 2, which holds no right at all (no menu item, no card design, no SQL
// scripts), and the first administrator "user" (1).
class OwnerRights : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        login = QStringLiteral("tx_or_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_ownerRightsLogins);
        testdb::execAdmin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'or-pw' IN ROLE tarvix_user").arg(login));
        anna = addUser(QStringLiteral("anna"), {2});
        conn.exec(QStringLiteral("select CHANGE_PASSWORD_ID('anna-pw', %1); select CHANGE_PASSWORD_ID('admin-pw', 1);"
                                 "delete from tMenuRole where id_role = 2; delete from tRoleCardEdit where id_role = 2;"
                                 "delete from tRoleTablePanel where id_role = 2; delete from SQLRight where id_user = %1;"
                                 "insert into tRoleCardEdit (id_role, Visible) values (2, 0);"
                                 "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible, "
                                 "HideGuidesPanel) values (2, 1, 1, 1, 1);"
                                 "insert into SQLRight (id_user, BitVisible) values (%1, 0);")
                      .arg(anna));
    }
    void TearDown() override
    {
        sessions.clear();
        DbTest::TearDown();
        testdb::execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login));
    }

    // A connection of the ordinary login, signed in as CRM user `user`
    // (none when 0).
    db::Connection& session(int user = 0, const QString& password = QString())
    {
        sessions.push_back(std::make_unique<db::Connection>());
        sessions.back()->open(testdb::loginParams(params, login, QStringLiteral("or-pw")));
        if (user) {
            EXPECT_TRUE(testdb::signInCrmUser(*sessions.back(), user, password));
        }
        return *sessions.back();
    }
    db::Connection& annaSession() { return session(anna, QStringLiteral("anna-pw")); }

    // Gives role 2 a right of CrmRightHeld's names, or takes it back.
    void setRight(const QString& right, bool held)
    {
        if (right.startsWith(QLatin1String("menu:"))) {
            const QString id = right.mid(5);
            conn.exec(held ? QStringLiteral("insert into tMenuRole (id_menu, id_role) values (%1, 2)").arg(id)
                           : QStringLiteral("delete from tMenuRole where id_role = 2 and id_menu = %1").arg(id));
        } else if (right == QLatin1String("cardedit")) {
            conn.exec(QStringLiteral("update tRoleCardEdit set Visible = %1 where id_role = 2").arg(held ? 1 : 0));
        } else if (right == QLatin1String("sqlright")) {
            conn.exec(QStringLiteral("update SQLRight set BitVisible = %1 where id_user = %2").arg(held ? 1 : 0).arg(anna));
        } else {
            ADD_FAILURE() << "unknown right " << right.toStdString();
        }
    }

    QString login;
    int anna = 0;
    std::vector<std::unique_ptr<db::Connection>> sessions;
};

namespace {

// Who may call a routine that runs with the owner's rights.
enum class Who {
    Anyone,   // reads or proves identity only; gives nothing of another user
    Owner,    // the user role may not run it at all
    Signed,   // any CRM user who logged in, on his own rows
    Admin,    // CRM administrators only
    Right,    // the holders of one of the rights named
};
struct Rule {
    Who who;
    QStringList rights;
};

// Every routine with the owner's rights of a company database, by name. A
// routine added later without a line here fails the test.
const std::map<QString, Rule>& rules()
{
    static const std::map<QString, Rule> table = [] {
        std::map<QString, Rule> t;
        for (const char* n : {"currentcrmuser", "crmadministrator", "crmrightheld", "tarvix_rights_row_missing",
                              "spcheckuser", "spcheckuserstored", "sppwd",
                              // a sign-in attempt, counted against the caller's own login
                              "signinattempt",
                              // the caller's own rights and session, and the CRM user of a chat notice's sender
                              "tarvix_denied_folders", "tarvix_readonly_columns",
                              // one folder, contact or letter asked for: open or hidden to the caller
                              "tarvix_folder_open", "tarvix_contact_hidden", "tarvix_contact_hidden_now", "tarvix_letter_hidden",
                              "tarvix_page_writable", "tarvix_page_time_over", "tarvix_page_time_limit", "tarvix_join_crm_session",
                              "talknoticesender"})
            t[QString::fromLatin1(n)] = {Who::Anyone, {}};
        // the caller's read-only folders and contacts, reminders of others, hidden contacts' addresses
        for (const char* n : {"tarvix_readonly_folders", "tarvix_readonly_among", "tarvix_others_reminders",
                              "tarvix_hidden_mail_addresses",
                              // the fields hidden from the caller
                              "tarvix_hidden_columns",
                              // a search among the contacts and fields the caller sees, its rows
                              "contactsearchhits", "contactsearchrows",
                              // a folder's rows for the grid among the contacts and fields the caller sees
                              "contactsgridcursor",
                              // whether a contact is in no folder: such a contact is hidden from no one
                              "folderlesscontactsexist",
                              // a saved filter's contacts among those and the fields the caller sees
                              "contactfilterhits",
                              // the caller's own session's stored filter results: its key, stored,
                              // shown; and the removal of those of ended sessions only
                              "filterresultsession", "filterresultreplace", "select_contacts_refreshfilter",
                              "filterresultscleanup"})
            t[QString::fromLatin1(n)] = {Who::Anyone, {}};
        // triggers (they cannot be called): the folder tree's shape, the numbers of new contacts
        // and their creation rows in the change journal; whether one rights row of a new folder
        // repeats its parent's
        for (const char* n : {"tarvix_tree_shape", "tarvix_contact_numbers", "tarvix_contact_created", "tarvix_tree_rights_inherited",
                              // one contact field per caption
                              "tarvix_field_caption_unique"})
            t[QString::fromLatin1(n)] = {Who::Anyone, {}};
        // one history entry asked for: of a contact hidden to the caller
        t[QStringLiteral("tarvix_history_entry_hidden")] = {Who::Anyone, {}};
        // one report, page cell or the task names asked for: the caller's to run or write
        for (const char* n : {"tarvix_report_runnable", "tarvix_page_cell_writable", "tarvix_task_names_editable"})
            t[QString::fromLatin1(n)] = {Who::Anyone, {}};
        // the template database, where no CRM user signs in: the version
        // check's date and schedule
        for (const char* n : {"tarvix_version_checked", "tarvix_version_schedule"})
            t[QString::fromLatin1(n)] = {Who::Anyone, {}};
        for (const char* n : {"uspgetproductcode", "sppwd2", "contactmailaddressrefill", "contactmailaddresssync",
                              "contactmailaddressfolders",
                              "carddesignstampbump", "tarvix_mail_address_known", "lettercontactlinksrow",
                              "lettercontactlinkssync", "projectcellchangenote",
                              // the lists of what is hidden from the caller
                              "tarvix_hidden_contacts", "tarvix_hidden_letters",
                              // a field deleted for a routine that checked its caller
                              "tarvix_delete_contact_field",
                              // the reserve limit, triggers'
                              "tarvix_reserve_limit_check", "tarvix_stock_reserve_check"})
            t[QString::fromLatin1(n)] = {Who::Owner, {}};
        for (const char* n : {"set_user_post_write", "change_password_id",
                              // moves a sequence forward only
                              "sequenceadvance",
                              // journals: the author is the caller's CRM user
                              "journalwrite", "journinfotaskuser"})
            t[QString::fromLatin1(n)] = {Who::Signed, {}};
        t[QStringLiteral("insert_post_pop3")] = {Who::Signed, {}};
        // the guide pickers keep a guide in step with its source and the users
        for (const char* n : {"guidesync", "usersguidesync"})
            t[QString::fromLatin1(n)] = {Who::Signed, {}};
        t[QStringLiteral("storereceivedletters")] = {Who::Signed, {}};
        // the passwords and sending settings of the caller's own mail accounts
        for (const char* n : {"mailpassword", "select_sending"})
            t[QString::fromLatin1(n)] = {Who::Signed, {}};
        for (const char* n : {"change_password", "change_password_client", "create_new_user", "create_new_usercard",
                              "delete_user", "insert_newuser", "spuseredit", "spuserflags", "spuserrestore",
                              "spuserclientdelete", "spuserroleadd", "spuserroleremove", "insert_role", "update_role",
                              "sprolecomment", "sproledelete", "spclonerole", "spsavemenurights", "spsaveedittree",
                              "spsavetreerights", "spsavepagerights", "spsavecolumnrights", "spsavereportrights",
                              "spsavetimereadonly", "spsavebottompanel", "sptimereadonlyrows", "spsqlrightsave",
                              "spsqlrightsync", "spschcolumns", "select_nochecktime", "select_treerole",
                              "select_accesspage", "access_check", "access_columncheck", "access_pagecheck_nc",
                              "access_reportcheck", "access_advreportcheck", "accessrole", "select_user_mail_settings",
                              "save_user_mail_settings", "sending_to_all_users", "projectfieldcolumn"})
            t[QString::fromLatin1(n)] = {Who::Admin, {}};
        const std::pair<const char*, QStringList> rights[] = {
            {"deletecolumn", {"menu:74", "menu:153"}},
            {"newcontactfield", {"menu:72", "menu:153"}},
            {"insert_column_move", {"menu:70", "menu:72", "menu:153"}},
            {"undoimportrun", {"menu:70"}},
            {"insert_new_element", {"cardedit", "menu:70"}},
            {"widenmemocolumn", {"cardedit"}},
            {"checkfield", {"menu:73"}},
            {"convertfieldtoguide", {"menu:73"}},
            {"convertguidetofield", {"menu:73"}},
            {"changepagecolumntype", {"menu:76"}},
            {"renamecontactfields", {"menu:73"}},
            {"pagenumber", {"menu:75"}},
            {"insert_new_page", {"menu:75"}},
            {"select_newpagecolumn", {"menu:75", "menu:76"}},
            {"insert_page_column", {"menu:75", "menu:76"}},
            {"warehousefieldadd", {"menu:141", "menu:161"}},
            {"mysqltables", {"menu:146", "menu:149"}},
            {"advreportmakefunction", {"menu:96", "menu:97"}},
        };
        for (const auto& [n, r] : rights)
            t[QString::fromLatin1(n)] = {Who::Right, r};
        return t;
    }();
    return table;
}

struct Routine {
    QString name;       // lower case
    QString signature;  // regprocedure
    QString call;       // a statement calling it with placeholder arguments
};

// The routines with the owner's rights of the public schema (not an
// extension's), each with a call passing `user` for whole numbers, '' for
// texts and NULL for the rest.
std::vector<Routine> ownerRoutines(db::Connection& c, int user)
{
    Query q(c, QStringLiteral(
        "select lower(p.proname) as name, p.oid::regprocedure::text as sig,"
        "  (case p.prokind when 'p' then 'call ' else 'select ' end) || p.oid::regproc::text || '('"
        "  || coalesce((select string_agg(case when t in ('integer'::regtype, 'smallint'::regtype, 'bigint'::regtype)"
        "                                   then :@user || '::' || format_type(t, null)"
        "                                   when t in ('text'::regtype, 'character varying'::regtype) then ''''''"
        "                                   else 'NULL::' || format_type(t, null) end, ', ' order by i)"
        "                from unnest(p.proargtypes::oid[]) with ordinality a(t, i)), '') || ')' as call"
        " from pg_proc p where p.pronamespace = 'public'::regnamespace and p.prosecdef"
        "  and not exists (select 1 from pg_depend d where d.classid = 'pg_proc'::regclass and d.objid = p.oid"
        "                  and d.deptype = 'e')"
        " order by 2"));
    q.setParam(QStringLiteral("user"), QString::number(user));
    q.open();
    std::vector<Routine> out;
    for (; !q.eof(); q.next())
        out.push_back({q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("sig")).toString(),
                       q.fieldByName(QStringLiteral("call")).toString()});
    return out;
}

} // namespace

// Every routine with the owner's rights has a rule, and a caller without the
// right of its rule is refused before it does anything; one holding that
// right (any one of the rights named) gets past the check.
TEST_F(OwnerRights, EveryOwnerRightsRoutineChecksItsCaller)
{
    const std::vector<Routine> routines = ownerRoutines(conn, anna);
    ASSERT_GT(routines.size(), 60u);
    db::Connection& unsigned_ = session();
    db::Connection& plain = annaSession();
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.call.toStdString());
        const auto rule = rules().find(r.name);
        if (rule == rules().end()) {
            ADD_FAILURE() << "no rule says who may call " << r.signature.toStdString();
            continue;
        }
        switch (rule->second.who) {
        case Who::Anyone:
            break;
        case Who::Owner:
            EXPECT_EQ(failure(plain, r.call), refusal);
            EXPECT_FALSE(scalarOn(conn, QStringLiteral("select has_function_privilege('tarvix_user', '%1', 'EXECUTE')")
                                            .arg(r.signature)).toBool());
            break;
        case Who::Signed:
            EXPECT_EQ(failure(unsigned_, r.call), refusal);
            EXPECT_NE(failure(plain, r.call), refusal);
            break;
        case Who::Admin:
            EXPECT_EQ(failure(unsigned_, r.call), refusal);
            EXPECT_EQ(failure(plain, r.call), refusal);
            break;
        case Who::Right:
            EXPECT_EQ(failure(unsigned_, r.call), refusal);
            EXPECT_EQ(failure(plain, r.call), refusal);
            for (const QString& right : rule->second.rights) {
                SCOPED_TRACE(right.toStdString());
                setRight(right, true);
                EXPECT_NE(failure(plain, r.call), refusal);
                setRight(right, false);
            }
            break;
        }
    }
}

// What an ordinary login without the rights was able to do before: drop a
// contact column with its values, add columns and pages, give itself the
// administrators' role through a stored statement.
TEST_F(OwnerRights, AnOrdinaryUserChangesNoStructure)
{
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) DEFAULT '';"
                             "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0)"));
    insertContact({{"Edit1", "Иван"}});
    db::Connection& c = annaSession();
    for (const char* sql : {"select DeleteColumn('Имя')", "select WidenMemoColumn('Edit1')",
                            "select Insert_New_Page('PageForCont90', 'Закладка', 0, 0, 0)",
                            "select INSERT_NEW_ELEMENT('Edit', 'Телефон', '', 0, 0, 1, 0)",
                            "select * from NewContactField('Edit', 'Телефон', '', 0::smallint, 1)",
                            "select WarehouseFieldAdd('Вес', 1)", "select MySqlTables()"})
        EXPECT_EQ(failure(c, QString::fromUtf8(sql)), refusal) << sql;
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from Contacts where Edit1 = 'Иван'")).toInt(), 1);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from Field_Name")).toInt(),
              scalarOn(conn, QStringLiteral("select count(*) from Field_Name where Field_Name <> 'Телефон'")).toInt());
    EXPECT_TRUE(scalarOn(conn, QStringLiteral("select to_regclass('pageforcont90')")).isNull());

    // With the card designer's right she adds an element to her own card,
    // never to another user's.
    setRight(QStringLiteral("cardedit"), true);
    EXPECT_EQ(failure(c, QStringLiteral("select INSERT_NEW_ELEMENT('Edit', 'Телефон', '', 0, 0, %1, 0)").arg(anna)),
              QString());
    EXPECT_EQ(failure(c, QStringLiteral("select INSERT_NEW_ELEMENT('Label', 'x', '', 0, 0, 1, 0)")), refusal);
    // A page column goes to a page's own table only: not to a table no page
    // has, nor to one a page row merely names.
    setRight(QStringLiteral("menu:75"), true);
    conn.exec(QStringLiteral("insert into PageName (Name, NameRus, DeletePages) values ('Contacts', 'x', 0)"));
    for (const char* table : {"tUser", "Contacts"})
        EXPECT_EQ(failure(c, QStringLiteral("select INSERT_PAGE_COLUMN('9', 'x', '%1', 'Строка', '')").arg(QLatin1String(table))),
                  QStringLiteral("22023")) << table;
    EXPECT_EQ(failure(c, QStringLiteral("select Insert_New_Page('PageForCont91', 'Закладка', 0, 0, 0)")), QString());
    EXPECT_EQ(failure(c, QStringLiteral("select INSERT_PAGE_COLUMN('9', 'x', 'PageForCont91', 'Строка', '')")), QString());
    EXPECT_EQ(failure(c, QStringLiteral("select Insert_New_Page('pg_x', 'Закладка', 0, 0, 0)")), QStringLiteral("22023"));
}

namespace {

struct StoredSql {
    QString table, column, kindColumn, kind;
    QStringList writers;
};

std::vector<StoredSql> storedSqlList(db::Connection& c)
{
    Query q(c, QStringLiteral("select table_name, column_name, coalesce(kind_column, '') as kind_column, "
                              "coalesce(kind_values[1], '') as kind, array_to_string(writers, ',') as writers "
                              "from StoredSqlList() order by 1, 2"));
    q.open();
    std::vector<StoredSql> out;
    for (; !q.eof(); q.next())
        out.push_back({q.fieldByName(QStringLiteral("table_name")).toString(),
                       q.fieldByName(QStringLiteral("column_name")).toString(),
                       q.fieldByName(QStringLiteral("kind_column")).toString(), q.fieldByName(QStringLiteral("kind")).toString(),
                       q.fieldByName(QStringLiteral("writers")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)});
    return out;
}

// A row of the listed table with the id, the text and the kind given, of
// CRM user `user`: columns the statement does not name keep their defaults.
QString insertRow(const StoredSql& s, int id, const QString& text, int user)
{
    const QString t = db::Connection::quoteIdent(s.table);
    QString fields = QStringLiteral("'id', %1, %2, %3, 'id_user', %4")
                         .arg(id).arg(db::Connection::quoteLiteral(s.column), db::Connection::quoteLiteral(text))
                         .arg(user);
    if (!s.kindColumn.isEmpty())
        fields += QStringLiteral(", %1, %2").arg(db::Connection::quoteLiteral(s.kindColumn), db::Connection::quoteLiteral(s.kind));
    return QStringLiteral("insert into %1 select * from jsonb_populate_record(null::%1, jsonb_build_object(%2))")
        .arg(t, fields);
}

} // namespace

// Every table and column whose text a client runs is written only by those
// its list names: an ordinary user puts, changes and removes no such text,
// the holder of the right does, and so does a CRM administrator on an
// ordinary login. Other columns of such rows stay open.
TEST_F(OwnerRights, StoredSqlIsWrittenOnlyByItsWriters)
{
    const std::vector<StoredSql> list = storedSqlList(conn);
    QStringList tables;
    for (const StoredSql& s : list)
        tables << s.table + QLatin1Char('.') + s.column;
    for (const char* known : {"browser_query.sql_query", "advtable4.sqlvalue", "projects_event.sql_script",
                              "projects_filters.sql_script", "contacts_design.field", "contacts_design.sqllabel",
                              "contacts_sqlscript.sql_script",
                              "page_sqlscript.sql_script", "pagereport.sqltext"})
        EXPECT_TRUE(tables.contains(QString::fromLatin1(known))) << known;

    db::Connection& plain = annaSession();
    db::Connection& admin = session(1, QStringLiteral("admin-pw"));
    int id = 900000;
    for (const StoredSql& s : list) {
        SCOPED_TRACE((s.table + QLatin1Char('.') + s.column).toStdString());
        const QString t = db::Connection::quoteIdent(s.table);
        const QString col = db::Connection::quoteIdent(s.column);
        ASSERT_FALSE(scalarOn(conn, QStringLiteral("select to_regclass('%1')").arg(t)).isNull());
        const int row = ++id;
        conn.exec(insertRow(s, row, QStringLiteral("select 1"), 1));
        const QString change = QStringLiteral("update %1 set %2 = %3 where id = %4").arg(t, col);
        // Refused, or (rows of another user's own, out of the user's sight)
        // left as they were.
        const QString stored = QStringLiteral("select %1 from %2 where id = %3").arg(col, t).arg(row);
        const QString tried = failure(plain, change.arg(QStringLiteral("'select 2'")).arg(row));
        EXPECT_TRUE(tried == refusal || (tried.isEmpty() && scalarOn(conn, stored).toString() == QLatin1String("select 1")))
            << tried.toStdString();
        const QString removed = failure(plain, QStringLiteral("delete from %1 where id = %2").arg(t).arg(row));
        EXPECT_TRUE(removed == refusal || (removed.isEmpty() && !scalarOn(conn, stored).isNull())) << removed.toStdString();
        EXPECT_EQ(failure(plain, insertRow(s, ++id, QStringLiteral("select 3"), 1)), refusal);
        if (s.writers.contains(QLatin1String("own"))) {
            EXPECT_EQ(failure(plain, insertRow(s, ++id, QStringLiteral("select 3"), anna)), QString());
        }
        for (const QString& right : s.writers) {
            if (right == QLatin1String("own"))
                continue;
            setRight(right, true);
            EXPECT_EQ(failure(plain, change.arg(QStringLiteral("'select 4'")).arg(row)), QString()) << right.toStdString();
            setRight(right, false);
        }
        EXPECT_EQ(failure(admin, change.arg(QStringLiteral("'select 5'")).arg(row)), QString());
        EXPECT_EQ(failure(admin, QStringLiteral("delete from %1 where id = %2").arg(t).arg(row)), QString());
    }
    // A card design's own columns stay open to their user: a SQL label of
    // hers moves, and another user's ordinary element does too.
    setRight(QStringLiteral("cardedit"), true);
    conn.exec(QStringLiteral("insert into contacts_design (id, Component, Name, NumberName, Field, X, Y, id_user) values "
                             "(990001, 'Edit', 'Edit', 1, 'Edit1', 0, 0, 1)"));
    EXPECT_EQ(failure(plain, QStringLiteral("update contacts_design set X = 5 where id = 990001")), QString());
    const QString labelled = failure(plain, QStringLiteral("update contacts_design set Component = 'SqlLabel', "
                                                            "Field = 'select 1' where id = 990001"));
    EXPECT_TRUE(labelled == refusal
                || (labelled.isEmpty()
                    && scalarOn(conn, QStringLiteral("select Component from contacts_design where id = 990001")).toString()
                           == QLatin1String("Edit")))
        << labelled.toStdString();
}

// A user's connection adds, changes and removes no journal row itself. The
// client writes them through JournalWrite (directly, with the shared helper,
// or inside the routines that journal a change), and the row names the CRM
// user of the connection whatever the writer put into its author column; a
// connection of no CRM user writes none. INFO_UserTask follows the reminder:
// its rows say where the reminder went, nothing else.
TEST_F(OwnerRights, JournalRowsNameTheirWriter)
{
    const int contact = insertContact({});
    db::Connection& plain = annaSession();
    db::Connection& nobody = session();
    const struct {
        const char* journal;
        const char* row;      // %1: the contact
        const char* marker;   // finds the row written
        const char* author;
    } journals[] = {
        {"shadowing_contacts", R"({"field": "x", "user": 1, "newvalue": "forged", "id_contacts": %1, "date": "2024-05-01"})",
         R"({"newvalue": "forged"})", "\"user\""},
        {"shadowing_history", R"({"date": "2024-05-01", "id_user": 1, "id_contacts": %1, "message": "forged"})",
         R"({"message": "forged"})", "id_user"},
        {"shadowing_page", R"({"page": "p", "field": "f", "id_user": 1, "newvalue": "forged", "id_contacts": %1})",
         R"({"newvalue": "forged"})", "id_user"},
        {"shadowing_task", R"({"id_task": 1, "oldvalue": "", "newvalue": "forged", "id_contacts": %1, "id_user": 1, "operation": "x"})",
         R"({"newvalue": "forged"})", "id_user"},
        {"shadowing_taskdate", R"({"id_task": %1, "olddate": "2024-05-01 10:00", "newdate": "2024-05-02 10:00", "id_user": 1})",
         R"({"id_task": %1})", "id_user"},
        {"journal_task", R"({"id_user": 1, "id_contacts": %1, "old_value": "", "new_value": "forged", "operation": "x"})",
         R"({"new_value": "forged"})", "id_user"},
        {"mysqlkeylog", R"({"event": "forged %1", "username": "user", "handleorauto": 1})", R"({"event": "forged %1"})",
         "username"},
        {"log_constants_sending", R"({"oper": "forged", "id_user": %1, "id_user_oper": 1})", R"({"oper": "forged"})",
         "id_user_oper"},
    };
    for (const auto& j : journals) {
        SCOPED_TRACE(j.journal);
        const QString table = QString::fromLatin1(j.journal);
        const QString row = db::Connection::quoteLiteral(QString::fromUtf8(j.row).arg(contact));
        const QString marker = db::Connection::quoteLiteral(QString::fromUtf8(j.marker).arg(contact));
        EXPECT_EQ(failure(plain, QStringLiteral("insert into %1 select * from jsonb_populate_record(null::%1, %2)")
                                     .arg(table, row)),
                  refusal);
        const QString through = QStringLiteral("select JournalWrite('%1', %2)").arg(table, row);
        EXPECT_EQ(failure(nobody, through), refusal);
        EXPECT_EQ(failure(plain, through), QString());
        EXPECT_EQ(scalarOn(conn, QStringLiteral("select %1::text from %2 t where to_jsonb(t) @> %3")
                                     .arg(QString::fromLatin1(j.author), table, marker)).toString(),
                  table == QLatin1String("mysqlkeylog") ? QStringLiteral("anna") : QString::number(anna));
        EXPECT_EQ(failure(plain, QStringLiteral("update %1 set %2 = %2").arg(table, QString::fromLatin1(j.author))), refusal);
        EXPECT_EQ(failure(plain, QStringLiteral("delete from %1").arg(table)), refusal);
    }
    EXPECT_EQ(failure(plain, QStringLiteral("select JournalWrite('tUser', '{\"name\": \"x\"}')")), QStringLiteral("22023"));

    // The client's writers on an ordinary login: the shared helper and a
    // routine that journals the change it makes (named user 1 as author).
    journal::writePageCell(plain, QStringLiteral("p"), QStringLiteral("f"), QVariant(), QStringLiteral("helper"), contact);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select id_user from Shadowing_Page where NewValue = 'helper'")).toInt(), anna);
    conn.exec(QStringLiteral("select Insert_New_Page('orFiles', 'Файлы')"));
    conn.exec(QStringLiteral("select spSavePageRights(2, array[id], array[1]::smallint[], array[0]::smallint[], "
                             "array[0]::smallint[]) from PageName where Name = 'orFiles'"));
    const qint64 pageRow = scalarOn(conn, QStringLiteral("insert into orFiles (id_contacts, id_user, daterecord) "
                                                         "values (%1, 1, getdate()) returning id").arg(contact)).toLongLong();
    EXPECT_EQ(failure(plain, QStringLiteral("select UpdateAttr('orFiles.[f]', 'orFiles', 'file.txt', %1, 1, %2)")
                                 .arg(pageRow).arg(contact)),
              QString());
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select id_user from Shadowing_Page where NewValue = 'file.txt'")).toInt(), anna);

    // The hand-overs of a reminder.
    const QString handOvers = QStringLiteral("select string_agg(id_user_from || '>' || id_user_to, ' ' order by id) "
                                             "from INFO_UserTask where id_usertask = %1");
    const qint64 task = scalarOn(conn, QStringLiteral("insert into UserTask (id_contacts, id_user, notes) "
                                                      "values (%1, %2, 'x') returning id_usertask").arg(contact).arg(anna))
                            .toLongLong();
    EXPECT_EQ(failure(plain, QStringLiteral("insert into INFO_UserTask (id_usertask, id_user_from, id_user_to, dateoper) "
                                            "values (%1, %2, 1, now())").arg(task).arg(anna)),
              refusal);
    EXPECT_EQ(failure(nobody, QStringLiteral("select JournInfoTaskUser(%1, 1)").arg(task)), refusal);
    EXPECT_EQ(scalarOn(plain, QStringLiteral("select JournInfoTaskUser(%1, 1)").arg(task)).toInt(), 2);
    EXPECT_EQ(scalarOn(conn, handOvers.arg(task)).toString(), QStringLiteral("0>1 1>%1").arg(anna));
    // Nothing happened to the reminder: nothing is written.
    EXPECT_EQ(scalarOn(plain, QStringLiteral("select JournInfoTaskUser(%1, 1)").arg(task)).toInt(), 0);
    conn.exec(QStringLiteral("update UserTask set id_user = 1 where id_usertask = %1").arg(task));
    EXPECT_EQ(scalarOn(plain, QStringLiteral("select JournInfoTaskUser(%1, %2)").arg(task).arg(anna)).toInt(), 1);
    EXPECT_EQ(scalarOn(conn, handOvers.arg(task)).toString(), QStringLiteral("0>1 1>%1 %1>1").arg(anna));
    EXPECT_EQ(failure(plain, QStringLiteral("select JournInfoTaskUser(-5, 1)")), QStringLiteral("22023"));
}

// Many contacts made in one call are made exactly as one at a time: each
// has one journal row in its maker's name, its maker as the responsible user
// for seven days from then and its link to the folder, under numbers that
// follow on. A journal row that is not yet its writer's still meets the
// author rule (an administrator keeps the author he writes, and a row
// without one names him), and a batch's odd elements are left out as before.
TEST_F(OwnerRights, ContactsMadeTogetherAreJournalledAsOneAtATime)
{
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) DEFAULT '';"
                             "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0)"));
    const int root = scalarOn(conn, QStringLiteral("select min(id_tree) from tree")).toInt();
    db::Connection& plain = annaSession();
    const int single = scalarOn(plain, QStringLiteral("select p_new_id from INSERT_NEW_CONTACT2(%1, 1, 0::smallint)").arg(root))
                           .toInt();
    const QString batch = QStringLiteral("select min(n) || '-' || max(n) || '/' || count(*) from INSERT_NEW_CONTACTS(%1, 1000, 1) n");
    EXPECT_EQ(scalarOn(plain, batch.arg(root)).toString(), QStringLiteral("%1-%2/1000").arg(single + 1).arg(single + 1000));

    // What each contact has, without its number and the time it was made.
    const QString made = QStringLiteral(
        "select string_agg(distinct d, ' # ') from (select "
        "  (select string_agg(concat_ws('|', s.Field, s.\"user\", s.NewValue, coalesce(s.OldValue, '-'), s.date = r.date_create), ';') "
        "     from Shadowing_Contacts s where s.id_contacts = c.id_contacts) || ' / ' || "
        "  concat_ws('|', r.id_user, r.id_user_create, r.id_TaskCondition, r.date_end - r.date_begin, "
        "            r.date_begin = r.date_create, r.Flag_Delete) || ' / ' || "
        "  (select string_agg(l.id_tree::text, ';') from linksTreeContacts l where l.id_contacts = c.id_contacts) as d "
        "  from Contacts c join Contact_Responsible r on r.id_contacts = c.id_contacts) x");
    EXPECT_EQ(scalarOn(conn, made).toString().toStdString(),
              QStringLiteral("id_contacts|%1|CREATE CONTACT|-|t / %1|%1|0|7 days|t|0 / %2").arg(anna).arg(root).toStdString());
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from Contact_Responsible")).toInt(), 1001);

    // Odd elements of a batch are left out; an empty object still makes her row.
    EXPECT_EQ(scalarOn(plain, QStringLiteral("select JournalWrite('shadowing_history', "
                                             "'[1, \"x\", null, {\"message\": \"m1\", \"id_user\": 1}, {}]')")).toInt(),
              2);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select string_agg(coalesce(Message, '-') || ':' || id_user, ',' order by Message) "
                                            "from Shadowing_History")).toString(),
              QStringLiteral("m1:%1,-:%1").arg(anna));

    // Rows written directly by an administrator's login.
    ASSERT_TRUE(testdb::signInCrmUser(conn, 1, QStringLiteral("admin-pw")));
    conn.exec(QStringLiteral("insert into Shadowing_Contacts (Field, \"user\", NewValue) values ('a', null, 'direct'), "
                             "('b', %1, 'direct'), ('c', 1, 'direct')").arg(anna));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select string_agg(Field || ':' || \"user\", ',' order by Field) "
                                            "from Shadowing_Contacts where NewValue = 'direct'")).toString(),
              QStringLiteral("a:1,b:%1,c:1").arg(anna));
}

// User names and passwords with a control character are refused with a
// message that says which character; nothing is stored. "Apply to every
// user" of the mailing settings hands no password over.
TEST_F(OwnerRights, AccountsTakeNoControlCharactersAndMailingPasswordsStayTheirUsers)
{
    const QString bad = QStringLiteral("ab") + QChar(1) + QStringLiteral("c");
    const QString q = db::Connection::quoteLiteral(bad);
    for (const QString& sql : {QStringLiteral("select CREATE_NEW_USER(%1, 'pw', '', '', '', '', '', '', '', '')").arg(q),
                               QStringLiteral("select CREATE_NEW_USER('clara', %1, '', '', '', '', '', '', '', '')").arg(q),
                               QStringLiteral("select CHANGE_PASSWORD_ID(%1, %2)").arg(q).arg(anna),
                               QStringLiteral("select CHANGE_PASSWORD(%1, 'anna')").arg(q)}) {
        SCOPED_TRACE(sql.toStdString());
        try {
            conn.exec(sql);
            ADD_FAILURE() << "accepted";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("22023"));
            EXPECT_TRUE(e.message().contains(QStringLiteral("управляющий символ (код 1 в позиции 3)")))
                << e.message().toStdString();
        }
    }
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from tUser where name in (%1, 'clara')").arg(q)).toInt(), 0);
    EXPECT_TRUE(testdb::signInCrmUser(session(), anna, QStringLiteral("anna-pw")));

    conn.exec(QStringLiteral("insert into CONSTANTS_SENDING (id_user, UserName, Password, IP_DNS, Port) values "
                             "(1, 'admin', 'admin-send', '127.0.0.1', '2525'), (%1, 'anna', 'anna-send', '', '25')")
                  .arg(anna));
    db::Connection& admin = session(1, QStringLiteral("admin-pw"));
    admin.exec(QStringLiteral("select SENDING_TO_ALL_USERS(1)"));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select Password || ' ' || IP_DNS || ' ' || Port from CONSTANTS_SENDING "
                                            "where id_user = %1").arg(anna)).toString(),
              QStringLiteral("anna-send 127.0.0.1 2525"));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from CONSTANTS_SENDING where Password = 'admin-send'")).toInt(), 1);
}

// The conditions of saved filters and simple reports are shared rows that
// any user may change, and they are never run as written: the server builds
// each condition from its parts (a known field, an operator of a fixed list,
// a value as a literal). Whatever an ordinary user puts into any part of a
// colleague's filter or report, running it in the administrator's session
// runs no statement of hers: the run either finds contacts by the literal
// value or leaves the part out (a report says it cannot be built).
TEST_F(OwnerRights, SavedConditionsAreNeverRunAsWritten)
{
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) DEFAULT '';"
                             "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0)"));
    const int ivan = insertContact({{"Edit1", "Иван"}});
    const int petr = insertContact({{"Edit1", "Пётр"}});
    conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) "
                             "select (select min(id_tree) from tree), id_contacts from Contacts"));
    const int filter = scalarOn(conn, QStringLiteral("insert into FILTERS_NAME (name, id_user) values ('Иваны', %1) "
                                                     "returning id_filtersname").arg(anna)).toInt();
    const int condition = scalarOn(conn, QStringLiteral(
        "insert into FILTERS (id_filtersname, id_step, Field_Name, ifing, cr, AndField, id_user, Field_RealName, "
        "Field_RealIfing, AndField_Real, Field_CRReal) values (%1, 1, 'Имя', 1, '''Иван''', 'и', 1, 'Edit1', '=', 'and', "
        "'''Иван''') returning id").arg(filter)).toInt();
    const int report = scalarOn(conn, QStringLiteral("insert into REPORT_NAME (name) values ('Иваны') returning id_report"))
                           .toInt();
    conn.exec(QStringLiteral("insert into Report_Blanks_Tree (FieldnameEngFull, FieldRus, PageNameEng, id_report, Oper_Rus, "
                             "Oper_Eng, Guide) values ('contacts.[Edit1]', 'Имя', 'contacts', %1, '', '', 0)").arg(report));
    const int blank = scalarOn(conn, QStringLiteral(
        "insert into report_blanks (id_reportname, LeftBracked, LeftOperation, LeftTable, LeftField, Left_guide, Ifing, "
        "RightOperation, RightTable, RightField, Right_guide, RightBracked, LinksOperation, SQL_Links, SQL_LABEL) "
        "values (%1, '', '', 'contacts', 'Edit1', 0, 1, '''Иван''', '', '', 0, '', '', '', 'TEXT') returning id")
                                   .arg(report)).toInt();

    // The simple reports' editor is hers: she writes report conditions.
    conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) select 58, id_role from tUserRole where id_user = %1")
                  .arg(anna));
    db::Connection& plain = annaSession();
    db::Connection& admin = session(1, QStringLiteral("admin-pw"));
    const auto filterRun = [&] {
        Query q(admin, QStringLiteral("exec SELECT_CONTACTS_IDFILTERS :@id_filters, :@id_user"));
        q.bind(QStringLiteral("id_filters"), filter).bind(QStringLiteral("id_user"), 1).open();
        return scalarOn(conn, QStringLiteral("select coalesce(string_agg(id_contacts::text, ',' order by id_contacts), '') "
                                             "from FILTERS_RESULT where id_filters = %1").arg(filter)).toString();
    };
    const auto reportRun = [&] {
        Query q(admin, QStringLiteral("exec report_wizard :@id"));
        q.bind(QStringLiteral("id"), report).open();
        if (q.fieldExists(QStringLiteral("ErCounField")))
            return QStringLiteral("cannot be built");
        QStringList names;
        for (; !q.eof(); q.next())
            names << q.fieldByName(QStringLiteral("Имя")).toString();
        return names.join(QLatin1Char(','));
    };
    const auto pwned = [&] {
        return scalarOn(admin, QStringLiteral("select coalesce(current_setting('tarvix.pwned', true), '')")).toString();
    };
    ASSERT_EQ(filterRun(), QString::number(ivan));
    ASSERT_EQ(reportRun(), QStringLiteral("Иван"));

    // Text that would give the user the administrators' role, were it run.
    const QString attack = QStringLiteral(
        "x') or set_config('tarvix.pwned', 'yes', false) <> '' or (select count(*) from tUserRole) > 0 "
        "or ('x' = 'x' or '' = '");
    const struct {
        const char* table;
        const char* column;
        int row;
    } parts[] = {
        {"filters", "field_realname", condition}, {"filters", "field_realifing", condition},
        {"filters", "andfield_real", condition},  {"filters", "field_crreal", condition},
        {"filters", "cr", condition},             {"filters", "field_name", condition},
        {"report_blanks", "leftbracked", blank},  {"report_blanks", "leftoperation", blank},
        {"report_blanks", "lefttable", blank},    {"report_blanks", "leftfield", blank},
        {"report_blanks", "rightoperation", blank}, {"report_blanks", "righttable", blank},
        {"report_blanks", "rightfield", blank},   {"report_blanks", "rightbracked", blank},
        {"report_blanks", "linksoperation", blank}, {"report_blanks", "sql_links", blank},
        {"report_blanks", "sql_label", blank},
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(std::string(p.table) + "." + p.column);
        const QString table = QString::fromLatin1(p.table);
        const QString column = QString::fromLatin1(p.column);
        const QString stored = scalarOn(conn, QStringLiteral("select %1::text from %2 where id = %3")
                                                  .arg(column, table).arg(p.row)).toString();
        for (const QString& text : {attack, QStringLiteral("'") + attack + QStringLiteral("'")}) {
            ASSERT_EQ(failure(plain, QStringLiteral("update %1 set %2 = %3 where id = %4")
                                         .arg(table, column, db::Connection::quoteLiteral(text)).arg(p.row)),
                      QString());
            const QString found = table == QLatin1String("filters") ? filterRun() : reportRun();
            // A left-out condition of a filter leaves the folder's contacts;
            // a report reads only the parts its condition kind uses.
            const QStringList sound = table == QLatin1String("filters")
                                          ? QStringList{QString(), QString::number(ivan), QStringLiteral("%1,%2").arg(ivan).arg(petr)}
                                          : QStringList{QString(), QStringLiteral("Иван"), QStringLiteral("cannot be built")};
            EXPECT_TRUE(sound.contains(found)) << found.toStdString();
            EXPECT_EQ(pwned(), QString());
        }
        conn.exec(QStringLiteral("update %1 set %2 = %3 where id = %4")
                      .arg(table, column, db::Connection::quoteLiteral(stored)).arg(p.row));
    }
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from tUserRole where id_user = %1 and id_role = 1").arg(anna))
                  .toInt(),
              0);
}

// Routines that write on behalf of a user take him from the session: an
// ordinary user naming the administrator creates contacts, folders, filters,
// stock movements, mailings and filed letters in her own name; a connection
// that has not signed in as a CRM user creates none. Her own statements on
// the shared rows that name their writer do the same: a mailing she saves
// naming nobody is hers (the program of its user sends it with his mail
// settings), she neither hands hers on nor takes a colleague's, and a stock
// movement's history or a filed letter keeps its writer when changed.
TEST_F(OwnerRights, RoutinesActForTheSessionsUser)
{
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) DEFAULT '';"
                             "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0);"
                             "DELETE FROM POST_FIELD; INSERT INTO POST_FIELD (Field) VALUES ('Edit1');"
                             // Her role sees the e-mail field, so her letters find their contact.
                             "INSERT INTO tColumnRole (id_role, id_column, onlyread) "
                             "SELECT 2, id, 0 FROM Field_Name WHERE Field = 'Edit1';"
                             // She may add folders.
                             "INSERT INTO tUserTree (id_role, Edit_Tree) VALUES (2, 1)"));
    const int root = scalarOn(conn, QStringLiteral("select min(id_tree) from tree")).toInt();
    const int addressee = insertContact({{QStringLiteral("Edit1"), QStringLiteral("a@x.ru")}});
    const int position = scalarOn(conn, QStringLiteral("insert into nGuide (NamePos) values ('Кирпич') returning id")).toInt();
    const int movement = scalarOn(conn, QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount) "
                                                       "values (%1, 1, 5) returning id").arg(position)).toInt();
    const int adminsMailing = scalarOn(conn, QStringLiteral("insert into sheduler (id_user, id_shguide, FlagDelete) "
                                                            "values (1, 4, 0) returning id")).toInt();
    // The days, months and deletion mark of a schedule.
    const QString flags = QStringLiteral(", '0'").repeated(20);
    db::Connection& plain = annaSession();
    db::Connection& nobody = session();
    const QString history = QStringLiteral("select id_user from android_nWarehouseHistory order by id desc limit 1");
    const QString mailing = QStringLiteral("select id_user from sheduler order by id desc limit 1");
    const QString filed = QStringLiteral("select id_user from POST_DATABASE order by id desc limit 1");
    const struct {
        QString call;     // names user 1; %1 the root folder, %2 a stock position, %3 a movement,
                          // %4 the administrator's mailing, %5 a contact with the address a@x.ru,
                          // %6 her latest mailing
        QString author;   // the author of what it made
    } routines[] = {
        {QStringLiteral("select p_new_id from INSERT_NEW_CONTACT2(%1, 1, 0::smallint)"),
         QStringLiteral("select id_user_create from Contact_Responsible order by id desc limit 1")},
        {QStringLiteral("select treeNewNode('Папка', %1, 1)"), QStringLiteral("select id_user from tree order by id_tree desc limit 1")},
        {QStringLiteral("select Insert_Tree('Папка 2', %1, 1)"), QStringLiteral("select id_user from tree order by id_tree desc limit 1")},
        {QStringLiteral("select CREATE_FILTERS('Фильтр', 1)"),
         QStringLiteral("select id_user from FILTERS_NAME order by id_filtersname desc limit 1")},
        {QStringLiteral("select INSERT_STRINGFILTERS((select max(id_filtersname) from FILTERS_NAME)::integer, 'Edit1', 1, 'x', "
                        "'И (все условия)', 0, 1, 1, %1, '')"),
         QStringLiteral("select id_user from filters order by id desc limit 1")},
        {QStringLiteral("select p_Res from androidInsertWarPr(%2, 1, 5, '05.03.2024 10:00', 0, 1)"), history},
        {QStringLiteral("select p_kol from androidUpdateWarPr(1, 3, '06.03.2024', %3, 0, 1)"), history},
        {QStringLiteral("select p_kol from androidDeleteWarPr(%3, 1)"), history},
        {QStringLiteral("select INSERT_SHEDULER(4, 1, 1, '2024-05-01 10:00'") + flags + QStringLiteral(", 0, '0')"), mailing},
        {QStringLiteral("select UPDATE_SHEDULER(4, 1, 1, '2024-05-01 10:00'") + flags +
             QStringLiteral(", 0, %6, '', '', '0')"),
         mailing},
        {QStringLiteral("select * from POST_INSERT_INBOX('2024-05-01 10:00', 'a@x.ru', 'me@corp.ru', 'Тема', 1, 'Письмо')"),
         filed},
        {QStringLiteral("select * from POST_INSERT_SENTBOX('2024-05-01 11:00', 'me@corp.ru', 'a@x.ru', 'Ответ', 1, 'Ответ')"),
         filed},
        // Her own statements.
        {QStringLiteral("insert into android_nWarehouseHistory (id_position, id_user, Comment) values (%2, 1, 'x')"), history},
        {QStringLiteral("insert into sheduler (id_user, id_shguide, FlagDelete) values (null, 4, 0)"), mailing},
        {QStringLiteral("insert into POST_DATABASE (id_user, id_contacts, \"from\", Body) values (1, %5, 'a@x.ru', 'x')"), filed},
    };
    // Mailings are written with the right of the mailing windows, stock
    // with that of the window "Склад".
    setRight(QStringLiteral("menu:53"), true);
    setRight(QStringLiteral("menu:161"), true);
    const auto filledIn = [&](QString text) {
        const QString hers = QStringLiteral("(select max(id) from sheduler)::integer");
        text.replace(QStringLiteral("%6"), hers);
        const int values[] = {root, position, movement, adminsMailing, addressee};
        for (int i = 0; i < 5; ++i)
            text.replace(QLatin1Char('%') + QString::number(i + 1), QString::number(values[i]));
        return text;
    };
    for (const auto& r : routines) {
        const QString call = filledIn(r.call);
        SCOPED_TRACE(call.toStdString());
        EXPECT_EQ(failure(nobody, call), refusal);
        EXPECT_EQ(failure(plain, call), QString());
        EXPECT_EQ(scalarOn(conn, filledIn(r.author)).toInt(), anna);
    }
    for (const char* table : {"android_nWarehouseHistory", "POST_DATABASE"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(failure(plain, QStringLiteral("update %1 set id_user = 1").arg(QLatin1String(table))), QString());
        EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from %1 where id_user is distinct from %2")
                                     .arg(QLatin1String(table)).arg(anna)).toInt(),
                  0);
    }
    EXPECT_EQ(failure(plain, QStringLiteral("update sheduler set id_user = 1 where id = (select max(id) from sheduler)")),
              refusal);
    EXPECT_EQ(failure(plain, QStringLiteral("update sheduler set id_user = %1 where id = %2").arg(anna).arg(adminsMailing)),
              refusal);
    // An administrator still hands a mailing to another user; a change of a
    // page column's type archives the old values in his own name.
    db::Connection& admin = session(1, QStringLiteral("admin-pw"));
    EXPECT_EQ(failure(admin, QStringLiteral("update sheduler set id_user = %1 where id = %2").arg(anna).arg(adminsMailing)),
              QString());
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select id_user from sheduler where id = %1").arg(adminsMailing)).toInt(), anna);
    conn.exec(QStringLiteral("select INSERT_PAGE_FIELD('1', 'Сумма', 'PageForCont1', 'строка', NULL);"
                             "select Insert_New_Page('PageForCont1', 'Закладка', 0, 0, 1);"
                             "insert into pageforcont1 (id_contacts, \"1\") values (%1, '12')").arg(addressee));
    const int column = scalarOn(conn, QStringLiteral("select id from PageField where PageName = 'PageForCont1'")).toInt();
    EXPECT_EQ(scalarOn(admin, QStringLiteral("select Res from ChangePageColumnType(%1, 'int', %2)").arg(column).arg(anna))
                  .toInt(),
              0);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select string_agg(id_user::text, ',') from HistoryChangeTextType")).toString(),
              QStringLiteral("1"));
}
