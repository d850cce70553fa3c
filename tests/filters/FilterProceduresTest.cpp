#include "tests/filters/FilterFixture.h"

#include <QDate>
#include <algorithm>
#include <future>

namespace {

// A small company: a city, a sum, a contract date and a guide-backed status;
// folders A (with A1 below it), B and D, where D is denied to the user "Пётр".
class Filters : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        if (HasFatalFailure())
            return;
        addField("Edit1", "varchar(250)", "Город");
        addField("Edit2", "integer", "Сумма");
        addField("Edit3", "timestamp", "Дата договора");
        addField("Edit4", "varchar(250)", "Статус", true);
        const int fresh = scalar("insert into MultiGuide (FieldName, Value) values ('Edit4', 'Новый') returning id").toInt();
        wholesale = scalar("insert into MultiGuide (FieldName, Value) values ('Сегмент', 'Опт') returning id").toInt();
        a = folder("A");
        a1 = folder("A1", a);
        b = folder("B");
        d = folder("D");
        const QDate today = QDate::currentDate();
        auto add = [&](const QString& tag, int where, const QVariantMap& values) {
            const int id = insertContact(values);
            link(id, where);
            tags[id] = tag;
            return id;
        };
        add("moscow", a, {{"Edit1", "Москва"}, {"Edit2", 10}, {"Edit3", today.startOfDay()}, {"Edit4", QString::number(fresh)}});
        add("tver", a1, {{"Edit1", "Тверь"}, {"Edit2", 20}, {"Edit3", today.addDays(-7).startOfDay()}});
        add("none", a, {});
        add("empty", b, {{"Edit1", ""}});
        add("obrien", b, {{"Edit1", "O'Brien"}});
        add("denied", d, {{"Edit1", "москва"}});
        add("MOSCOW", b, {{"Edit1", "МОСКВА"}});
        add("inject", b, {{"Edit1", "') or 1=1 --"}});
        // Linked-table rows with missing texts, and a multi-line guide value.
        run(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, name, id_contacts) values (0, 'звонок', %1)")
                .arg(tags.key("moscow")));
        run(QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) values (%1, %2, 'Сегмент')")
                .arg(wholesale).arg(tags.key("tver")));
        peter = addUser("Пётр", {2});
        run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (2, %1, 0), (2, %2, 1)").arg(d).arg(a));
    }

    QStringList named(QList<int> list) const
    {
        QStringList out;
        for (int id : list)
            out << tags.value(id, QString::number(id));
        std::sort(out.begin(), out.end());
        return out;
    }

    int a = 0, a1 = 0, b = 0, d = 0, peter = 0, wholesale = 0;
    QMap<int, QString> tags;
};

} // namespace

// Conditions as the filter window stores them, run for a user who may not see
// folder D: what comes back and what is stored.
TEST_F(Filters, ConditionsSelectWhatTheySayAndValuesAreOnlyData)
{
    struct Case {
        const char* name;
        QList<Condition> conditions;
        QStringList expected;
        QVariant kol = QVariant();
    };
    const QString cityEq = "Город";
    const QList<Case> cases = {
        {"text without regard to case", {{1, cityEq, 1, "'москва'"}}, {"MOSCOW", "moscow"}},
        {"all present values", {{1, cityEq, 1, "'Выбрать всё'"}}, {"MOSCOW", "empty", "inject", "moscow", "obrien", "tver"}},
        {"empty text finds missing values", {{1, cityEq, 1, "''"}}, {"empty", "none"}},
        {"denied folder searches the permitted ones", {{1, cityEq, 1, "'Москва'", "И (все условия)", d}}, {"MOSCOW", "moscow"}},
        {"folder with the one below it", {{1, "Сумма", 3, "'0'", "И (все условия)", a}}, {"moscow", "tver"}},
        {"ends with", {{1, cityEq, 7, "'ерь'"}}, {"tver"}},
        {"begins with", {{1, cityEq, 8, "'мос'"}}, {"MOSCOW", "moscow"}},
        {"contains", {{1, cityEq, 9, "'bri'"}}, {"obrien"}},
        {"apostrophe inside", {{1, cityEq, 1, "'O'Brien'"}}, {"obrien"}},
        {"statement text is a value", {{1, cityEq, 1, "'') or 1=1 --'"}}, {"inject"}},
        {"a value shaped like a condition", {{1, cityEq, 1, "'x') or (1=1'"}}, {}},
        {"branch of step 2 beside two rows of step 1", {{1, cityEq, 1, "'Тверь'", "ИЛИ (одно из условий)"},
                                                        {1, cityEq, 1, "'нет'"}, {2, cityEq, 8, "'мос'", "И (все условия)", b}},
         {"MOSCOW", "tver"}},
        {"number", {{1, "Сумма", 3, "'15'"}}, {"tver"}},
        {"guide text", {{1, "Статус", 1, "'новый'"}}, {"moscow"}},
        {"guide text contains", {{1, "Статус", 9, "'ОВ'"}}, {"moscow"}},
        {"guide text other than a value, also none", {{1, "Статус", 2, "'Новый'"}},
         {"MOSCOW", "empty", "inject", "none", "obrien", "tver"}},
        {"empty guide text", {{1, "Статус", 1, "''"}}, {"MOSCOW", "empty", "inject", "none", "obrien", "tver"}},
        {"multi-line guide", {{1, "-1", 1, "'Опт'"}}, {"tver"}},
        {"linked tables with missing texts", {{1, "-2", 9, "'звон'"}}, {"moscow"}},
        {"field against field", {{1, cityEq, 1, "[Город"}}, {"MOSCOW", "empty", "inject", "moscow", "obrien", "tver"}},
        {"today", {{1, "Дата договора", 1, "{Сегодня}"}}, {"moscow"}},
        {"a week ago", {{1, "Дата договора", 1, "{Сегодня}", "И (все условия)", -1, -7}}, {"tver"}},
        {"and before or", {{1, cityEq, 1, "'Тверь'", "ИЛИ (одно из условий)"}, {1, cityEq, 1, "'Москва'"},
                           {1, "Сумма", 1, "'10'"}}, {"moscow", "tver"}},
        {"a contact of two steps twice", {{1, cityEq, 8, "'м'"}, {2, "Сумма", 1, "'10'"}}, {"MOSCOW", "moscow", "moscow"}},
        {"three steps, two shown", {{1, cityEq, 1, "'Москва'"}, {2, cityEq, 1, "'Тверь'"}, {3, cityEq, 9, "'brien'"}},
         {"MOSCOW", "moscow", "tver"}, 2},
        {"three steps, three shown", {{1, cityEq, 1, "'Москва'"}, {2, cityEq, 1, "'Тверь'"}, {3, cityEq, 9, "'brien'"}},
         {"MOSCOW", "moscow", "obrien", "tver"}, 3},
        {"three steps, all shown", {{1, cityEq, 1, "'Москва'"}, {2, cityEq, 1, "'Тверь'"}, {3, cityEq, 9, "'brien'"}},
         {"MOSCOW", "moscow", "obrien", "tver"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int filter = savedFilter(c.conditions);
        const QList<QList<int>> sets = runFilter(filter, peter, c.kol);
        ASSERT_EQ(sets.size(), 1);
        EXPECT_EQ(named(sets[0]), c.expected);
        EXPECT_EQ(named(stored(filter)), c.expected);
    }
    // Missing linked-table texts were read as empty, not rewritten.
    EXPECT_EQ(count("select count(*) from Contacts_AdditionalInfo where Comment is null"), 1);
    // The statement text stayed a value: Contacts still has all its rows.
    EXPECT_EQ(count("select count(*) from Contacts"), tags.size());
}

// What FILTERS_MAKES keeps: masks, dates in day/month/year, guide columns
// with "#", the pseudo-fields, and the error flag for an unknown caption.
TEST_F(Filters, TranslationKeepsTheRealFormsAndFlagsUnknownFields)
{
    const int filter = newFilter();
    const QDate today = QDate::currentDate();
    const QList<Condition> conditions = {
        {1, "Город", 9, "'abc'"}, {1, "Город", 7, "'abc'"}, {1, "Город", 8, "'abc'"},
        {1, "Статус", 1, "[Город"}, {1, "Дата договора", 5, "{Сегодня}", "ИЛИ (одно из условий)", -1, 3},
        {1, "-1", 1, "'Опт'"}, {1, "-2", 9, "'x'"},
    };
    for (const Condition& c : conditions)
        addCondition(filter, c);
    run(QStringLiteral("insert into filters_contacts (id_contacts, id_filters, id_step) values (1, %1, 1)").arg(filter));
    EXPECT_EQ(makes(filter), 0);
    db::Query q(conn, QStringLiteral("select * from filters where id_filtersname = %1 order by id").arg(filter));
    q.open();
    const QString in3Days = today.addDays(3).toString("d/M/yyyy");
    EXPECT_EQ(rows(q, {"Field_RealName", "Field_RealIfing", "Field_CRReal", "AndField_Real"}),
              QStringList({"Field_RealName=Edit1;Field_RealIfing=ilike;Field_CRReal='%abc%';AndField_Real=and",
                           "Field_RealName=Edit1;Field_RealIfing=ilike;Field_CRReal='%abc';AndField_Real=and",
                           "Field_RealName=Edit1;Field_RealIfing=ilike;Field_CRReal='abc%';AndField_Real=and",
                           "Field_RealName=#Edit4;Field_RealIfing==;Field_CRReal=Edit1;AndField_Real=and",
                           "Field_RealName=Edit3;Field_RealIfing=>=;Field_CRReal='" + in3Days + "';AndField_Real=or",
                           "Field_RealName=MGuide;Field_RealIfing==;Field_CRReal='Опт';AndField_Real=and",
                           "Field_RealName=LinkGrid;Field_RealIfing=ilike;Field_CRReal='%x%';AndField_Real=and"}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from filters_contacts where id_filters = %1").arg(filter)), 0);

    addCondition(filter, {2, "Нет такого поля", 1, "'1'"});
    EXPECT_EQ(makes(filter), 1);
    // The unknown field contributes nothing; step 1 still runs.
    EXPECT_NO_THROW(runFilter(filter, 1));
}

// A "{" date is today's at every run, whatever an earlier run stored.
TEST_F(Filters, ADateConditionMovesWithTheDay)
{
    const int filter = newFilter();
    addCondition(filter, {1, "Дата договора", 1, "{Сегодня}", "И (все условия)", -1, -7});
    ASSERT_EQ(makes(filter), 0);
    run(QStringLiteral("update filters set Field_CRReal = '''1/1/2000''', ResultDate = '2000-01-01' "
                       "where id_filtersname = %1").arg(filter));
    EXPECT_EQ(named(runFilter(filter, 1)[0]), QStringList{"tver"});
    EXPECT_EQ(scalar(QStringLiteral("select Field_CRReal from filters where id_filtersname = %1").arg(filter)).toString(),
              "'" + QDate::currentDate().addDays(-7).toString("d/M/yyyy") + "'");
}

// Steps without conditions: their folders' contacts come back (with the
// folders below), are stored, and a second, empty result follows; beside a
// step with conditions such a step adds nothing.
TEST_F(Filters, StepsWithoutConditionsGiveTheirFoldersContacts)
{
    const int filter = newFilter();
    run(QStringLiteral("insert into Filters_Step (id_filtersname, id_tree, id_step) values (%1, %2, 1), (%1, %3, 2)")
            .arg(filter).arg(a).arg(d));
    ASSERT_EQ(makes(filter), 0);
    const QList<QList<int>> sets = runFilter(filter, peter);
    ASSERT_EQ(sets.size(), 2);
    // Step 2's folder is denied to Пётр: every folder he may see instead.
    const QStringList steps = QStringList{"moscow", "none", "tver"}
        + QStringList{"MOSCOW", "empty", "inject", "moscow", "none", "obrien", "tver"};
    QStringList expected = steps;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named(sets[0]), expected);
    EXPECT_TRUE(sets[1].isEmpty());
    EXPECT_EQ(named(stored(filter)), expected);
    db::Query q(conn, QStringLiteral("exec SELECT_CONTACTS_IDFILTERS %1, %2").arg(filter).arg(peter));
    q.open();
    EXPECT_TRUE(q.fieldExists("id_step"));
    EXPECT_TRUE(q.fieldExists("#edit4"));

    // Step 3 with a condition: the steps without conditions add nothing.
    addCondition(filter, {3, "Город", 1, "'Тверь'", "И (все условия)", b});
    ASSERT_EQ(makes(filter), 0);
    const QList<QList<int>> withCondition = runFilter(filter, peter);
    ASSERT_EQ(withCondition.size(), 1);
    EXPECT_EQ(named(withCondition[0]), QStringList{});   // Тверь is in A1, not in B
    EXPECT_TRUE(stored(filter).isEmpty());
}

// Two users run filters at the same time, each on its own connection; every
// run gives its own result.
TEST_F(Filters, TwoUsersRunFiltersAtOnce)
{
    const int first = newFilter();
    addCondition(first, {1, "Город", 8, "'мос'"});
    const int second = newFilter();
    addCondition(second, {1, "Сумма", 3, "'15'"});
    ASSERT_EQ(makes(first), 0);
    ASSERT_EQ(makes(second), 0);
    auto one = session();
    auto two = session();
    auto loop = [this](int filter, int user, db::Connection* c) {
        QSet<QString> seen;
        for (int i = 0; i < 15; ++i)
            seen << named(runFilter(filter, user, QVariant(), c)[0]).join(',');
        return QStringList(seen.values());
    };
    auto r1 = std::async(std::launch::async, loop, first, 1, one.get());
    auto r2 = std::async(std::launch::async, loop, second, peter, two.get());
    EXPECT_EQ(r1.get(), QStringList{"MOSCOW,denied,moscow"});
    EXPECT_EQ(r2.get(), QStringList{"tver"});
}

// The stored result shown again as grid rows: each contact once, with the
// user's guide columns and the colour mark.
TEST_F(Filters, RefreshShowsTheStoredResultOnce)
{
    addElement("Edit", 4, "Edit4");
    run("update contacts_design set ShowButton = 1 where Field = 'Edit4'");
    const int filter = newFilter();
    addCondition(filter, {1, "Город", 8, "'м'"});
    addCondition(filter, {2, "Сумма", 1, "'10'"});
    ASSERT_EQ(makes(filter), 0);
    runFilter(filter, 1);
    run(QStringLiteral("insert into ContactsColor (id_contacts, Color) values (%1, 'clRed')").arg(tags.key("moscow")));
    db::Query q(conn, "exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user");
    q.setParam("id_filters", filter);
    q.setParam("id_user", 1);
    q.open();
    EXPECT_EQ(rows(q, {"Edit1", "#Edit4", "UserColor"}),
              QStringList({"Edit1=Москва;#Edit4=Новый;UserColor=clRed", "Edit1=москва;#Edit4=null;UserColor=0",
                           "Edit1=МОСКВА;#Edit4=null;UserColor=0"}));
}

// The storage routines of the filter window: a number for a new filter's
// name, a named filter, and deleting a filter with everything its runs left.
TEST_F(Filters, FiltersAreNamedCreatedAndDeletedWhole)
{
    const int next = scalar("select coalesce(max(id_filtersname), 0) + 1 from FILTERS_NAME").toInt();
    db::Query number(conn, QStringLiteral("exec NewFilterNumber :@Res OUTPUT"));
    number.execSQL();
    EXPECT_EQ(number.paramValue(QStringLiteral("Res")).toInt(), next);

    db::Query ins(conn, QStringLiteral("exec INSERT_FILTERSNAME :@name, :@id_user, :@id_filters OUTPUT"));
    ins.setParam(QStringLiteral("name"), QStringLiteral("O'Brien's"));
    ins.setParam(QStringLiteral("id_user"), peter);
    ins.execSQL();
    const int filter = ins.paramValue(QStringLiteral("id_filters")).toInt();
    ASSERT_GT(filter, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FILTERS_NAME where id_filtersname = %1 and name = 'O''Brien''s' "
                                   "and id_user = %2 and create_date > now() - interval '1 minute'").arg(filter).arg(peter)), 1);

    // A guide field is one by its catalogue row, also before it has values.
    addField("Edit5", "varchar(250)", "Регион", true);
    addCondition(filter, {1, "Регион", 1, "'Юг'"});
    addCondition(filter, {2, "Город", 8, "'мос'"});
    ASSERT_EQ(makes(filter), 0);
    EXPECT_EQ(scalar(QStringLiteral("select Field_RealName from filters where id_filtersname = %1 and id_step = 1").arg(filter)),
              QStringLiteral("#Edit5"));
    runFilter(filter, 1);
    run(QStringLiteral("insert into filters_contacts (id_contacts, id_filters, id_step) values (1, %1, 1)").arg(filter));
    ASSERT_FALSE(stored(filter).isEmpty());

    auto rowsOf = [&] {
        QStringList out;
        for (const char* t : {"FILTERS_NAME where id_filtersname", "filters where id_filtersname",
                              "Filters_Step where id_filtersname", "FILTERS_RESULT where id_filters",
                              "filters_contacts where id_filters"})
            out << QString::number(count(QStringLiteral("select count(*) from %1 = %2").arg(QString::fromLatin1(t)).arg(filter)));
        return out.join(',');
    };
    run(QStringLiteral("select FILTERS_DELETE_WITHOUT_NAME(%1)").arg(filter));
    EXPECT_EQ(rowsOf(), QStringLiteral("1,0,0,3,1"));
    run(QStringLiteral("select FILTERS_DELETE(%1)").arg(filter));
    EXPECT_EQ(rowsOf(), QStringLiteral("0,0,0,0,0"));
}

// An ordinary login (a member of the user role, signed in as a CRM user
// whose role hides a field and closes a folder) runs filters on the fields'
// indexes as the administrator does: nothing is found through the hidden
// field, in a condition or compared with, and no contact of the closed
// folder is returned or stored, also from a folder below it, which the
// filter's own folder rule leaves among his candidates.
TEST_F(FilterTest, AnOrdinaryLoginFiltersOnTheIndexesWithinHisRights)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Секрет");
    // The indexes first, as a field gets them when it is made: an index built
    // over rows changed since they were written may serve only transactions
    // newer than itself, which other sessions of a busy server hold back.
    run("select tarvix_contact_search_index()");
    // The indexes the contacts grid sorts text fields by are set aside: the
    // reads below are kept off the table (it is too small to be read
    // otherwise), and a whole pass over one of them would then stand in for
    // the pass over the table that a big table gets.
    {
        db::Query q(conn, "select string_agg(indexname, ', ') as names from pg_indexes "
                          "where tablename = 'contacts' and indexname like 'contacts_order_%'");
        q.open();
        if (!q.fieldByName("names").toString().isEmpty())
            run("drop index " + q.fieldByName("names").toString());
    }
    const int user = addUser("u", {5});
    run("insert into tColumnRole (id_role, id_column) select 5, id from Field_Name where Field = 'Edit1'");
    const int closed = folder("Закрытая");
    const int below = folder("Внутри", closed);
    run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (5, 1, 1), (5, %1, 0)").arg(closed));
    auto contact = [&](const QString& name, const QString& secret, int where) {
        const int id = insertContact({{"Edit1", name}, {"Edit2", secret}});
        link(id, where);
        return id;
    };
    const int seen = contact("Иванов", "", 1);
    const int unseen = contact("Иванова", "", closed);
    const int secret = contact("Петров", "тайна", 1);
    const int deep = contact("Иванов-младший", "", below);
    for (int i = 0; i < 40; ++i)   // rows the indexes pass over
        contact(QStringLiteral("Прочий %1").arg(i), QString(), 1);
    run("analyze Contacts");

    db::Connection ordinary;
    ordinary.open(makeLogin(QStringLiteral("tx_filter")).params(dbName));
    signInAs(ordinary, user);
    // Only bitmap scans: they need an index the condition can use (a full
    // scan of the primary key would otherwise compete by cost).
    ordinary.exec(QStringLiteral("set enable_seqscan = off"));
    ordinary.exec(QStringLiteral("set enable_indexscan = off"));

    struct Case {
        const char* name;
        QList<Condition> conditions;
        QList<int> admin, his;
    };
    const QString or_ = QStringLiteral("ИЛИ (одно из условий)");
    const Case cases[] = {
        {"contains", {{1, "Имя", 9, "'иванов'"}}, {seen, unseen, deep}, {seen}},
        {"hidden field", {{1, "Секрет", 9, "'тайна'"}}, {secret}, {}},
        {"hidden field empty", {{1, "Секрет", 1, "''"}, {1, "Имя", 9, "'иванов'"}}, {seen, unseen, deep}, {}},
        {"hidden field or a seen one", {{1, "Секрет", 9, "'тайна'", or_}, {1, "Имя", 9, "'иванов'"}},
         {seen, unseen, secret, deep}, {seen}},
        {"compared with the hidden field", {{1, "Имя", 1, "[Секрет"}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int filter = savedFilter(c.conditions);
        EXPECT_EQ(runFilter(filter, user, QVariant(), &ordinary), QList<QList<int>>{c.his});
        EXPECT_EQ(stored(filter), c.his);
        EXPECT_EQ(runFilter(filter, 1).value(0), c.admin);
    }

    // A step without conditions in the folder below the closed one.
    const int bare = newFilter();
    run(QStringLiteral("insert into Filters_Step (id_filtersname, id_tree, id_step) values (%1, %2, 1)").arg(bare).arg(below));
    EXPECT_EQ(runFilter(bare, user, QVariant(), &ordinary).value(0), QList<int>{});
    EXPECT_TRUE(stored(bare).isEmpty());
    EXPECT_EQ(runFilter(bare, 1).value(0), QList<int>{deep});

    // His filter reads the name's trigram index and the contacts by their
    // key, never the whole table, also as the grid shows the result.
    const int filter = savedFilter({{1, "Имя", 9, "'иванов'"}});
    ordinary.beginTrans();
    EXPECT_EQ(runFilter(filter, user, QVariant(), &ordinary), QList<QList<int>>{{seen}});
    db::Query shown(ordinary, "exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user");
    shown.bind("id_filters", filter).bind("id_user", user).open();
    ASSERT_EQ(shown.recordCount(), 1);
    EXPECT_EQ(shown.fieldByName("Edit1").toString(), "Иванов");
    db::Query reads(ordinary, "select pg_stat_get_xact_numscans('public.contacts_search_edit1'::regclass) as indexed, "
                              "(select seq_scan from pg_stat_xact_user_tables "
                              " where relid = 'public.contacts'::regclass) as scanned");
    reads.open();
    EXPECT_GT(reads.fieldByName("indexed").toInt(), 0);
    EXPECT_EQ(reads.fieldByName("scanned").toInt(), 0);
    ordinary.commitTrans();
}

// A filter's stored result belongs to the session that ran it. An ordinary
// login (a member of the user role only) reaches his own session's rows and
// no other: a colleague's rows of the same filter are neither seen, shown,
// changed nor deleted by him, and he writes none under another key. His
// grid shows his result without the closed folder's contact, with the
// hidden field and its guide text empty. The rows of a session that has
// ended go with the next run of any filter; those of open sessions stay.
TEST_F(FilterTest, EachSessionKeepsItsOwnResultAndEndedSessionsLeaveNone)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "varchar(250)", "Статус", true);
    const int user = addUser("u", {5});
    run("insert into tColumnRole (id_role, id_column) select 5, id from Field_Name where Field = 'Edit1'");
    run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton) "
                       "values ('Edit', 'Edit2', 2, 'Edit2', %1, 1)").arg(user));
    const int vip = scalar("insert into MultiGuide (FieldName, Value) values ('Edit2', 'VIP') returning id").toInt();
    const int closed = folder("Закрытая");
    run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (5, 1, 1), (5, %1, 0)").arg(closed));
    auto contact = [&](const QString& name, int where) {
        const int id = insertContact({{"Edit1", name}, {"Edit2", QString::number(vip)}});
        link(id, where);
        return id;
    };
    const int seen = contact("Иванов", 1);
    const int unseen = contact("Иванова", closed);
    const int filter = savedFilter({{1, "Имя", 9, "'иванов'"}});
    auto ofFilter = [&](db::Connection& c, const QString& what) {
        db::Query q(c, QStringLiteral("select %1 as n from FILTERS_RESULT where id_filters = %2").arg(what).arg(filter));
        return q.run().fieldByName("n").toString();
    };

    // The administrator's session: both contacts.
    ASSERT_EQ(runFilter(filter, 1).value(0), (QList<int>{seen, unseen}));
    db::Connection ordinary;
    ordinary.open(makeLogin(QStringLiteral("tx_result")).params(dbName));
    signInAs(ordinary, user);
    db::Query empty(ordinary, "exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user");
    EXPECT_EQ(empty.bind("id_filters", filter).bind("id_user", user).run().recordCount(), 0)
        << "a colleague's result is no result of his";

    EXPECT_EQ(runFilter(filter, user, QVariant(), &ordinary), QList<QList<int>>{{seen}});
    db::Query shown(ordinary, "exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user");
    shown.bind("id_filters", filter).bind("id_user", user).open();
    EXPECT_EQ(rows(shown, {"id_contacts", "Edit1", "Edit2", "#Edit2"}),
              QStringList{QStringLiteral("id_contacts=%1;Edit1=Иванов;Edit2=null;#Edit2=null").arg(seen)});
    EXPECT_EQ(ofFilter(ordinary, "string_agg(id_contacts::text, ',')"), QString::number(seen));
    EXPECT_EQ(ofFilter(conn, "count(*)"), "3");

    // What he deletes and writes is his own session's only.
    ordinary.exec(QStringLiteral("delete from FILTERS_RESULT where id_filters = %1").arg(filter));
    EXPECT_EQ(ofFilter(conn, "string_agg(id_contacts::text, ',' order by id_contacts)"),
              QStringLiteral("%1,%2").arg(seen).arg(unseen));
    EXPECT_EQ(failureOf([&] {
                  ordinary.exec(QStringLiteral("insert into FILTERS_RESULT (id_filters, id_contacts, crm_session) "
                                               "values (%1, %2, 'x')").arg(filter).arg(seen));
              }),
              "42501");

    // A second program of his that dies: its rows go with the next run of
    // any filter; the administrator's session is open and keeps its rows.
    db::Connection other;
    other.open(makeLogin(QStringLiteral("tx_result2")).params(dbName));
    signInAs(other, user);
    runFilter(filter, user, QVariant(), &other);
    EXPECT_EQ(ofFilter(conn, "count(*)"), "3");
    const int pid = db::Query(other, "select pg_backend_pid() as pid").run().fieldByName("pid").toInt();
    ASSERT_TRUE(scalar(QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid)).toBool());
    runFilter(savedFilter({{1, "Имя", 9, "'петров'"}}), user, QVariant(), &ordinary);
    EXPECT_EQ(ofFilter(conn, "string_agg(id_contacts::text, ',' order by id_contacts)"),
              QStringLiteral("%1,%2").arg(seen).arg(unseen));
}
