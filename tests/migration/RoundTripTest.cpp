// A configuration saved from database A and applied as a new database B.
#include "tests/migration/MigrationFixture.h"

#include "admin/AdminWindows.h"
#include "admin/MigrationSave.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "shell/Session.h"
#include "sql/installer/SchemaInstaller.h"
#include "tests/support/OfficeSuite.h"
#include "tests/support/Waits.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QSet>

namespace {

// Statements whose rows must be equal in A and in B.
const char* const kEqual[] = {
    "select attname, format_type(atttypid, atttypmod) from pg_attribute where attrelid = 'contacts'::regclass "
    "and attnum > 0 and not attisdropped order by attnum",
    "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) from pg_class c join pg_attribute a "
    "on a.attrelid = c.oid where c.relname in ('pageforcont41', 'pageforcont42') and a.attnum > 0 "
    "and not a.attisdropped order by c.relname, a.attnum",
    "select id, fieldname, value, typename, id_parent, pagespravname from multiguide order by id",
    "select id, field, btrim(field_name), guide, notmaybydeleted from field_name order by id",
    "select id, name, namerus, imageint from pagename where coalesce(deletepages, 0) = 0 order by id",
    "select id, field, pagename, stringtype, fieldrus, btrim(guidename), autocalculatefield from pagefield "
    "where id in (301, 302) order by id",
    "select id_pagefield, id_pagefield1, oper, procent from pagefield_autocalc order by 1",
    "select id_field, \"check\" from fields_check order by 1",
    "select id, name from listcondition where flagdelete = 0 order by id",
    "select id, name, flagdelete, id_condition, curday from taskcondition where id in (81) order by id",
    "select id, name, flagdelete from guidetask order by id",
    "select id_advreport, name, comment from advreport where coalesce(\"delete\", 0) = 0 order by 1",
    "select id, id_advreport, intstep, field1alias, ifingalias, field2alias, fieldresalias from advtable1 order by id",
    "select id, id_advreport, fieldalias, fieldresalias, fieldnewname from advtable2 order by id",
    "select id, id_advreport, links, linkseng from advtable3 order by id",
    "select id, id_advreport, pagename, pagenamerus, fieldname, fieldnamerus, aliasname from advtablefield order by id",
    "select id, id_advreport, name, namerus, type from advreporttable order by id",
    "select id, id_advreport, realtable, tablename, realfield, field, type, guide from advreportfieldcheck order by id",
    "select id_role, btrim(name), btrim(comment) from trole order by 1",
    "select id, id_menu, id_role from tmenurole order by id",
    // (entering the new database the program gives the administrators' role
    // the new folder and the tree editing: rows after the carried ones)
    "select id, id_role, id_tree, den, coalesce(readonly, 0) from ttreeden where id <= 902 order by id",
    "select id, id_role, id_page, coalesce(onlyread, 0), coalesce(withouttime, 0) from tuserpage order by id",
    "select id, id_role, edit_tree from tusertree where id <= 904 order by id",
    "select id, id_role, id_column, coalesce(onlyread, 0), coalesce(controlexit, 0), coalesce(stopexit, 0) "
    "from tcolumnrole order by id",
    "select id, id_role, visible from trolecardedit order by id",
    "select id_tree, name, id_parent from tree order by 1",
};

// Two saved workbooks hold the same 29 sheets with the same cells (but for
// the sheets that hold the day of the save).
void expectSameWorkbook(const sheet::Workbook& one, const sheet::Workbook& two)
{
    ASSERT_EQ(one.sheets.size(), 29);
    ASSERT_EQ(two.sheets.size(), 29);
    for (int s = 0; s < 29; ++s) {
        const sheet::Sheet& a = one.sheets[s];
        const sheet::Sheet& b = two.sheets[s];
        ASSERT_EQ(a.name, b.name);
        ASSERT_EQ(a.rowCount(), b.rowCount()) << a.name.toStdString();
        if (a.name == u"ListCondition" || a.name == u"TaskCondition")
            continue;
        for (int r = 0; r < a.rowCount(); ++r)
            for (int c = 0; c < a.columnCount(); ++c)
                EXPECT_EQ(a.value(c, r), b.value(c, r)) << a.name.toStdString() << " " << r << " " << c;
    }
}

} // namespace

TEST_F(MigrationTest, AConfigurationArrivesWholeInTheNewDatabase)
{
    fillConfiguration();
    const QString file = saveThroughWindow();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Перенос окончен.")});
    // Each bar runs to the end of its own steps, and not before.
    EXPECT_EQ(progressPeak, progressMaximum);
    EXPECT_EQ(progressMaximum, 34);
    dialogs.clear();

    const QString name = newName("h64rt");
    applyThroughWindow(file, name);
    ASSERT_EQ(dialogs.messages(), QStringList{QStringLiteral("Перенос закончен успешно.")});
    EXPECT_EQ(progressPeak, progressMaximum);
    EXPECT_EQ(progressMaximum, 34 + 6);
    const QString full = QStringLiteral("CRM") + name;
    ASSERT_TRUE(databaseExists(full));
    // The program works on B now, without having asked a password.
    EXPECT_EQ(main->mainADOConnection.databaseName(), full);
    EXPECT_EQ(main->lcDB->currentText(), name);

    db::Connection& b = open(full);
    for (const char* sql : kEqual)
        EXPECT_EQ(rows(b, QString::fromUtf8(sql)), rows(conn, QString::fromUtf8(sql))) << sql;

    // A page table's id is its identity key again; a deleted page stays behind.
    EXPECT_EQ(rows(b, "select attidentity from pg_attribute where attrelid = 'pageforcont41'::regclass and attname = 'id'"),
              QStringList{QStringLiteral("d")});
    EXPECT_EQ(rows(b, "select count(*) from pg_class where relname = 'pageforcont43'"), QStringList{QStringLiteral("0")});

    // The saving user's filters, design and places belong to the applying user.
    const QString me = rows(b, "select id_user from tUser where name = 'user'").value(0);
    EXPECT_EQ(QString::number(currentUserId), me);
    EXPECT_EQ(rows(b, "select id_filtersname, name, id_user, id_tree from filters_name order by 1"),
              QStringList{QStringLiteral("61|Мой|%1|77").arg(me)});
    EXPECT_EQ(rows(b, "select id, id_filtersname, id_tree from filters_step order by 1"), QStringList{"63|61|77"});
    EXPECT_EQ(rows(b, "select id, cr, id_user from filters order by 1"), QStringList{QStringLiteral("65|Иван|%1").arg(me)});
    EXPECT_EQ(rows(b, "select count(*) from contacts_design where id_user <> " + me), QStringList{"0"});
    EXPECT_EQ(rows(b, "select field from contacts_design order by id"),
              rows(conn, "select field from contacts_design where id_user = 1 order by id"));
    EXPECT_EQ(rows(b, "select formname, x, y, id_user from position_forms"),
              QStringList{QStringLiteral("frmMain|100|40|%1").arg(me)});
    EXPECT_EQ(rows(b, "select id_component, x, y, fsbold, fontname, id_user from component_position"),
              QStringList{QStringLiteral("1|5|6|1|Arial|%1").arg(me)});
    // The reports are in the reports menu, in the order saved.
    EXPECT_EQ(rows(b, "select item, sortindex, id_parent from menu_item where id < 0 order by id desc"),
              (QStringList{"Отчёт А|0|0", "Отчёт Б|1|0"}));
    // No contact came along, and the first one gets id 1.
    EXPECT_EQ(rows(b, "select count(*) from contacts"), QStringList{"0"});
    EXPECT_EQ(rows(b, "insert into contacts default values returning id_contacts"), QStringList{"1"});
    // Identities continue after the carried ids.
    EXPECT_EQ(rows(b, "insert into multiguide (fieldname, value) values ('x', 'y') returning id"), QStringList{"503"});
}

// A configuration workbook the office suite saved as an old .xls builds the
// same database: its pages, fields and guides arrive as from the .xlsx.
TEST_F(MigrationTest, AConfigurationSavedAsXlsArrivesWhole)
{
    if (!testoffice::installed())
        GTEST_SKIP() << "LibreOffice is not installed here";
    fillConfiguration();
    const QString xls = spreadsheet::convertWithOffice(saveThroughWindow(QStringLiteral("office.xlsx")), dir.path(),
                                                       QStringLiteral("xls"));
    ASSERT_TRUE(xls.endsWith(QLatin1String(".xls"))) << xls.toStdString();
    dialogs.clear();
    const QString name = newName("h64xls");
    applyThroughWindow(xls, name);
    ASSERT_EQ(dialogs.messages(), QStringList{QStringLiteral("Перенос закончен успешно.")});
    db::Connection& b = open(QStringLiteral("CRM") + name);
    for (const char* sql : kEqual)
        EXPECT_EQ(rows(b, QString::fromUtf8(sql)), rows(conn, QString::fromUtf8(sql))) << sql;
}

// The new database has the catalogue of the saved one: contact fields made as
// the program makes them keep their defaults and NOT NULL, and constraints,
// indexes, policies, grants and routines are those of the saved database.
TEST_F(MigrationTest, TheNewDatabaseHasTheCatalogueOfTheSavedOne)
{
    // A's contact fields are only those the program made: the columns the
    // test fixture added by hand beside the template's go first.
    const QString columns = QStringLiteral("select attname from pg_attribute where attrelid = 'contacts'::regclass "
                                           "and attnum > 0 and not attisdropped order by attnum");
    QStringList templateColumns;
    {
        db::Connection vidoda;
        vidoda.open(testdb::adminParams(schema::SchemaInstaller::templateDatabase()));
        templateColumns = rows(vidoda, columns);
    }
    for (const QString& column : rows(conn, columns))
        if (!templateColumns.contains(column))
            conn.exec(QStringLiteral("alter table contacts drop column %1").arg(db::Connection::quoteIdent(column)));
    for (const char* field : {"select INSERT_NEW_ELEMENT('Edit', 'Прозвище', 'varchar(250)', 10, 170, 1, 0)",
                              "select INSERT_NEW_ELEMENT('Edit', 'Заметка', 'text', 10, 185, 1, 0)",
                              "select INSERT_NEW_ELEMENT('DateEdit', 'Дата договора', 'datetime', 10, 200, 1, 0)",
                              "select INSERT_NEW_ELEMENT('Edit', 'Сумма', 'int', 10, 230, 1, 0)"})
        conn.exec(QString::fromUtf8(field));
    // Two pages with fields and a guide field, made as the program makes them.
    for (const char* page : {"select Insert_New_Page('PageForCont51', 'Сделки', 1, 0, 1)",
                             "select Insert_New_Page('PageForCont52', 'Звонки', 2, 0, 1)",
                             "select INSERT_PAGE_COLUMN('summa', 'Сумма', 'PageForCont51', 'дробное число', '')",
                             "select INSERT_PAGE_COLUMN('kind', 'Вид', 'PageForCont51', 'строка', 'Виды')",
                             "select INSERT_PAGE_COLUMN('calldate', 'Когда', 'PageForCont52', 'дата', '')"})
        conn.exec(QString::fromUtf8(page));
    ASSERT_EQ(rows(conn, "select count(*) from pg_attribute where attrelid = 'contacts'::regclass and attnum > 0 "
                         "and not attisdropped and attnotnull and atthasdef"),
              QStringList{QStringLiteral("4")});
    const QString file = saveThroughWindow();
    dialogs.clear();
    const QString name = newName("h64cat");
    applyThroughWindow(file, name);
    ASSERT_EQ(dialogs.messages(), QStringList{QStringLiteral("Перенос закончен успешно.")});
    db::Connection& b = open(QStringLiteral("CRM") + name);
    const char* const catalogue[] = {
        "select a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, pg_get_expr(d.adbin, d.adrelid) "
        "from pg_attribute a left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum "
        "where a.attrelid = 'contacts'::regclass and a.attnum > 0 and not a.attisdropped order by a.attnum",
        "select conrelid::regclass::text, conname, pg_get_constraintdef(oid) from pg_constraint "
        "where connamespace = 'public'::regnamespace order by 1, 2",
        "select tablename, indexname, indexdef from pg_indexes where schemaname = 'public' order by 1, 2",
        "select tablename, policyname, permissive, roles::text, cmd, qual, with_check from pg_policies "
        "where schemaname = 'public' order by 1, 2",
        "select grantee, table_name, privilege_type from information_schema.role_table_grants "
        "where table_schema = 'public' order by 1, 2, 3",
        "select grantee, table_name, column_name, privilege_type from information_schema.column_privileges "
        "where table_schema = 'public' order by 1, 2, 3, 4",
        "select p.oid::regprocedure::text, md5(p.prosrc), p.prosecdef, coalesce(p.proconfig::text, ''), "
        "pg_get_userbyid(p.proowner), coalesce(p.proacl::text, '') from pg_proc p "
        "where p.pronamespace = 'public'::regnamespace order by 1",
        // Every relation (tables, views, sequences, indexes): its owner, its
        // grants and whether row security holds on it.
        "select c.relname, c.relkind, pg_get_userbyid(c.relowner), coalesce(c.relacl::text, ''), c.relrowsecurity, "
        "c.relforcerowsecurity from pg_class c where c.relnamespace = 'public'::regnamespace order by 1",
        "select tgrelid::regclass::text, tgname, pg_get_triggerdef(oid), tgenabled from pg_trigger "
        "where not tgisinternal and tgrelid in (select oid from pg_class where relnamespace = 'public'::regnamespace) "
        "order by 1, 2",
    };
    for (const char* sql : catalogue)
        EXPECT_EQ(rows(b, QString::fromUtf8(sql)), rows(conn, QString::fromUtf8(sql))) << sql;
    // The pages' tables are there with their rights: the row policies and the
    // page-rights triggers.
    EXPECT_EQ(rows(b, "select count(distinct tablename) from pg_policies where tablename in ('pageforcont51', 'pageforcont52')"),
              QStringList{"2"});
    EXPECT_EQ(rows(b, "select count(distinct tgrelid) from pg_trigger where tgname = 'tarvix_page_rights' "
                      "and tgrelid in ('pageforcont51'::regclass, 'pageforcont52'::regclass)"),
              QStringList{"2"});
}

TEST_F(MigrationTest, SavingTwiceGivesTheSameWorkbookWithoutDeletedRows)
{
    fillConfiguration();
    const QString first = saveThroughWindow(QStringLiteral("same.xlsx"));
    const sheet::Workbook one = sheet::readWorkbook(first);
    run("insert into ListCondition (id, name, FlagDelete) values (73, 'Ещё', 0)");
    saveThroughWindow(QStringLiteral("same.xlsx"));
    run("delete from ListCondition where id = 73");
    saveThroughWindow(QStringLiteral("same.xlsx"));
    const sheet::Workbook two = sheet::readWorkbook(first);
    expectSameWorkbook(one, two);
    // Deleted states, their tasks, deleted pages, their fields and deleted reports are not saved.
    auto texts = [&](const char* sheetName, const char* column) {
        sheet::Workbook copy = one;
        sheet::Sheet& sh = sheetOf(copy, sheetName);
        const int c = columnOf(sh, column);
        QStringList out;
        for (int r = 1; r < sh.rowCount(); ++r)
            out << sh.value(c, r).toString();
        return out;
    };
    EXPECT_EQ(texts("ListCondition", "name"), QStringList{"Новый"});
    EXPECT_EQ(texts("TaskCondition", "name"), QStringList{"Позвонить"});
    EXPECT_FALSE(texts("FirstTable", "name1").contains("PageForCont43"));
    EXPECT_FALSE(texts("FirstTable", "PageName2").contains("PageForCont43"));
    EXPECT_FALSE(texts("FirstTable", "TABLE_NAME").contains("pageforcont43"));
    EXPECT_EQ(texts("AdvReport", "name"), (QStringList{"Отчёт А", "Отчёт Б"}));
    // Only the saving user's filters.
    EXPECT_EQ(texts("FILTERS_NAME", "name"), QStringList{"Мой"});
}

TEST_F(MigrationTest, ADatabaseWithoutPagesGivesRecordKindsFourToSixOnly)
{
    run("delete from pagefield; delete from pagename; "
        "insert into multiguide (fieldname, value) values ('Edit2', 'Тверь')");
    const sheet::Workbook book = migration::configurationWorkbook(conn, 1);
    sheet::Workbook copy = book;
    const sheet::Sheet& sh = sheetOf(copy, "FirstTable");
    QSet<int> kinds;
    for (int r = 1; r < sh.rowCount(); ++r)
        kinds.insert(int(sh.value(0, r).toDouble()));
    EXPECT_EQ(kinds, (QSet<int>{4, 5, 6}));
}

TEST_F(MigrationTest, TheMenuItemsOpenTheWindows)
{
    installAdminWindows();
    for (const auto& [item, window] : {std::pair{"mmShbBase", "frmMigrationBase"},
                                       std::pair{"mmShbReOpen", "frmReloadMigration"}}) {
        QString seen;
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen = modal->objectName();
                modal->reject();
            }
        });
        closer.start();
        QAction* action = main->menuItem(QString::fromLatin1(item));
        ASSERT_TRUE(action);
        action->trigger();
        QElapsedTimer wait;
        wait.start();
        while (seen.isEmpty() && wait.elapsed() < testwait::hungMs)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(seen, QLatin1String(window));
    }
}

// Both kinds of login of a team server save through the window the workbook
// the test's own connection builds for their CRM user: the administrator's
// login signed in as the CRM administrator, the ordinary login as a
// colleague outside the administrators' role who holds the configuration
// saving menu item.
TEST_F(MigrationTest, EachLoginOfATeamServerSavesTheSameWorkbook)
{
    fillConfiguration();
    for (const QString& role : teamLoginRoles()) {
        SCOPED_TRACE(role.toStdString());
        const int user = teamUser(role, {113});
        startAsLogin(user, role);
        const sheet::Workbook book = sheet::readWorkbook(saveThroughWindow(role + QStringLiteral(".xlsx")));
        const QString referencePath = dir.filePath(QStringLiteral("reference.xlsx"));
        migration::saveConfiguration(conn, user, referencePath);
        const sheet::Workbook reference = sheet::readWorkbook(referencePath);
        expectSameWorkbook(reference, book);
    }
}
