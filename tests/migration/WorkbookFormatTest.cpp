// How values travel through the workbook, one case per row of the format.
#include "tests/migration/MigrationFixture.h"

#include "admin/MigrationApply.h"
#include "admin/MigrationSave.h"
#include "admin/MigrationSheets.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/Workbook.h"
#include "sql/installer/SchemaInstaller.h"

namespace {

// Takes an edited workbook the whole way into a database: the sheets are written to an xlsx file,
// read back as a plan, and the plan is built into a new database that the test then queries. Tests
// change only the in-memory sheets, so an edit counts only if it is made before build() is called.
class WorkbookFormatTest : public MigrationTest {
protected:
    // Builds "CRM" + a new name from the workbook, as the apply window does.
    db::Connection& build(const sheet::Workbook& book)
    {
        const QString path = dir.filePath(QStringLiteral("edited.xlsx"));
        sheet::writeXlsx(book, path);
        // The plan is read against the source connection conn, while buildDatabase below writes to
        // the new database named by full.
        const auto plan = migration::ConfigurationPlan::read(path, conn);
        const QString full = QStringLiteral("CRM") + newName("h64fmt");
        migration::buildDatabase(testdb::adminParams(), full, QStringLiteral("user"), QString(), plan, {});
        return open(full);
    }
    static void appendRow(sheet::Sheet& sh, const QList<std::pair<const char*, QVariant>>& cells)
    {
        // Row 0 holds the headings, so rowCount() is the index of the next free row. It is taken
        // once, before the loop, so that all the cells land in one row even as the sheet grows.
        // Columns not named in cells are left unset.
        const int r = sh.rowCount();
        for (const auto& [column, value] : cells)
            sh.setValue(columnOf(sh, column), r, value);
    }
    // Keeps the heading row, so the sheet is still in the workbook but has no data.
    static void dropRows(sheet::Sheet& sh) { sh.rows.resize(1); }
};

} // namespace

TEST_F(WorkbookFormatTest, ValuesArriveAsTheFormatSays)
{
    fillConfiguration();
    // These rows must be in place before the workbook is made from conn. The empty alias comes out
    // as a single space, and report 9 should show up as menu item -9.
    run("update AdvTable1 set FieldResAlias = '' where id = 5;"
        "insert into AdvReport (id_advreport, name, comment, id_user, \"delete\") values (9, 'Ранний', '', 1, 0);"
        "insert into LinkGridGuide (ComponentName, FieldGuide, LinkGridColumn) values ('grid1', 'Edit2', 'col1')");
    sheet::Workbook book = migration::configurationWorkbook(conn, 1);

    // A window at x 100, y 40 is written with 40 in column X and 100 in Y.
    {
        sheet::Sheet& pf = sheetOf(book, "POSITION_FORMS");
        // The headings and one window. This is an assertion because the checks below read row 1.
        ASSERT_EQ(pf.rowCount(), 2);
        EXPECT_EQ(pf.value(columnOf(pf, "X"), 1).toInt(), 40);
        EXPECT_EQ(pf.value(columnOf(pf, "Y"), 1).toInt(), 100);
    }
    // Column types are SQL Server's names.
    {
        sheet::Sheet& tc = sheetOf(book, "TableContacts");
        QStringList types;
        for (int r = 1; r < tc.rowCount(); ++r)
            types << tc.value(columnOf(tc, "NAME_FIELD"), r).toString() + QLatin1Char(' ')
                         + tc.value(columnOf(tc, "TYPE_FIELD"), r).toString();
        // Each entry is matched as "name type", so the order of the rows and any further fields do
        // not matter.
        for (const char* t : {"edit1 varchar(250)", "dateedit1 datetime", "numint int", "flag bit", "fl float",
                              "summa money", "memo text", "pic image", "short varchar(100)", "numbig bigint"})
            EXPECT_TRUE(types.contains(QString::fromUtf8(t))) << t << " in " << types.join(", ").toStdString();
    }
    sheet::Sheet& ft = sheetOf(book, "FirstTable");
    // A guide field's flag is the text "True".
    bool guideText = false;
    // The flag stays false when no row has "Short" in Field4, so a missing row fails the check
    // too.
    for (int r = 1; r < ft.rowCount(); ++r)
        if (ft.value(columnOf(ft, "Field4"), r).toString() == u"Short")
            guideText = ft.value(columnOf(ft, "Guide4"), r).toString() == u"True";
    EXPECT_TRUE(guideText);
    // Page columns named "id" and "ID".
    appendRow(ft, {{"id", 1}, {"TABLE_NAME", "PageForCont44"}, {"FIELD_NAME", "ID"}, {"TABLE_TYPE", "int"}});
    appendRow(ft, {{"id", 1}, {"TABLE_NAME", "PageForCont44"}, {"FIELD_NAME", "note"}, {"TABLE_TYPE", "nvarchar(30)"}});
    // Booleans of an older file: "-1" under rule A, a number under rule B.
    sheet::Sheet& fc = sheetOf(book, "FIELDS_CHECK");
    // Row 2 is the second data row. Rule A takes the text "-1" as true, while the text "1" would
    // read as false.
    fc.setValue(columnOf(fc, "check"), 2, QStringLiteral("-1"));
    sheet::Sheet& td = sheetOf(book, "tTreeDen");
    appendRow(td, {{"id", 950}, {"id_role", 7}, {"id_tree", 77}, {"Den", 1.0}, {"ReadOnly", QStringLiteral("0")}});
    // Empty sheets: task kinds stay as the template has them, the design goes.
    dropRows(sheetOf(book, "GuideTask"));
    dropRows(sheetOf(book, "ContactsDesign"));

    db::Connection& b = build(book);
    // The brackets make the lone space visible in the result.
    EXPECT_EQ(rows(b, "select '[' || fieldresalias || ']' from advtable1 where id = 5"), QStringList{"[ ]"});
    EXPECT_EQ(rows(b, "select guide from field_name where id = 602"), QStringList{"1"});
    EXPECT_EQ(rows(b, "select format_type(atttypid, atttypmod) from pg_attribute "
                      "where attrelid = 'contacts'::regclass and attname = 'short'"),
              QStringList{"character varying(100)"});
    // An attidentity of "d" means generated by default as identity. The page described by the
    // appended rows has a plain integer id instead, so its attidentity is empty.
    EXPECT_EQ(rows(b, "select attname, attidentity from pg_attribute where attrelid = 'pageforcont41'::regclass "
                      "and attname = 'id'"),
              QStringList{"id|d"});
    EXPECT_EQ(rows(b, "select attname, attidentity, format_type(atttypid, atttypmod) from pg_attribute "
                      "where attrelid = 'pageforcont44'::regclass and attnum > 0 order by attnum"),
              (QStringList{"id||integer", "note||character varying(30)"}));
    // The ids skip from -10 to -12, but sortindex runs on without a gap.
    EXPECT_EQ(rows(b, "select id, sortindex from menu_item where id < 0 order by sortindex"),
              (QStringList{"-9|0", "-10|1", "-12|2"}));
    EXPECT_EQ(rows(b, "select id_field, \"check\" from fields_check order by 1"), (QStringList{"601|1", "602|1"}));
    EXPECT_EQ(rows(b, "select den, readonly from ttreeden where id = 950"), QStringList{"1|0"});
    // The expected rows are read from the template database itself, not listed here, so the checks
    // follow its contents.
    db::Connection vidoda;
    vidoda.open(testdb::adminParams(schema::SchemaInstaller::templateDatabase()));
    EXPECT_EQ(rows(b, "select id, name from guidetask order by id"), rows(vidoda, "select id, name from guidetask order by id"));
    EXPECT_EQ(rows(b, "select count(*) from contacts_design"), QStringList{"0"});
    // Link-grid rows are added to the database's own, each once.
    EXPECT_EQ(rows(b, "select count(*) from linkgridguide where componentname = 'grid1'"), QStringList{"1"});
    // With grid1 set aside, the remaining rows must match the template's in number and order; a
    // row added twice would make the list longer.
    EXPECT_EQ(rows(b, "select componentname from linkgridguide where componentname <> 'grid1' order by id"),
              rows(vidoda, "select componentname from linkgridguide order by id"));
}

TEST_F(WorkbookFormatTest, ABooleanCellReadsAsTrueOrFalseUnderEveryRule)
{
    using migration::Get;
    // The same text can differ by rule: under RuleA "-1" is 1 but "1" is 0. An empty cell under
    // RuleB counts as 0.
    const struct {
        QVariant cell;
        Get rule;
        int expected;
    } cases[] = {
        {true, Get::RuleA, 1},  {false, Get::RuleA, 0}, {QStringLiteral("-1"), Get::RuleA, 1},
        {QStringLiteral("1"), Get::RuleA, 0}, {true, Get::RuleB, 1}, {false, Get::RuleB, 0},
        {-1.0, Get::RuleB, 1},  {0.0, Get::RuleB, 0},   {QVariant(), Get::RuleB, 0},
        {true, Get::RuleC, 1},  {false, Get::RuleC, 0}, {QStringLiteral("-1"), Get::RuleC, 1},
        {QStringLiteral("True"), Get::RuleC, 1}, {QStringLiteral("True"), Get::FlagText, 1},
        {QStringLiteral("False"), Get::FlagText, 0}, {true, Get::FlagText, 1},
    };
    // toInt() also gives 0 for a null result, so an expected 0 does not tell false from null.
    for (const auto& c : cases)
        EXPECT_EQ(migration::getValue(c.rule, c.cell).toInt(), c.expected)
            << c.cell.toString().toStdString() << " rule " << int(c.rule);
    // Text that is no known boolean is refused, not taken as false.
    EXPECT_THROW(migration::getValue(Get::RuleC, QStringLiteral("maybe")), migration::ConversionError);
    EXPECT_THROW(migration::getValue(Get::Int, QStringLiteral("12a")), migration::ConversionError);
    // A fraction is an error; it is neither rounded nor cut to 1.
    EXPECT_THROW(migration::getValue(Get::Int, 1.5), migration::ConversionError);
    // Blank text gives null, not 0 and not an error.
    EXPECT_TRUE(migration::getValue(Get::Int, QStringLiteral(" ")).isNull());
    EXPECT_EQ(migration::getValue(Get::Int, QStringLiteral(" 42 ")).toInt(), 42);
}
