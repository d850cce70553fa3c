/*
 * Holds the table of sheets that drives the workbook, and the cell conversions for both
 * directions. mgBuild gives every sheet its header and its blocks: columns with a Put rule for
 * writing and a Get rule for reading, the select, the database table and a Clear rule. sheets()
 * builds that list once and shares it; sheet() and saveSteps() read from it, while loadOrder()
 * names the same sheets in another order. putValue turns a database value into a cell; getValue
 * turns a cell back and raises ConversionError for what its rule does not accept.
 */
#include "admin/MigrationSheets.h"

#include "platform/db/Query.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <stdexcept>

namespace migration {

// The explicit target if there is one, else the sheet's own header name. Lower case, as PostgreSQL
// folds unquoted names.
QString Column::targetName() const
{
    return QString::fromLatin1(target ? target : name).toLower();
}

// Falls back in two steps, so that one target serves both directions: id1 with target id is read
// from id and belongs to id, and a column with neither source nor target uses its own name.
QString Column::sourceName() const
{
    return QString::fromLatin1(source ? source : (target ? target : name)).toLower();
}

// SQL expression for the type of a pg_attribute row aliased `attr`. For character types atttypmod
// is the declared length plus 4, so 54 gives varchar(50), while -1 means no length and gives text.
// A char(n) column comes out as varchar(n) too. Other types go through the database function
// sqlserver_type_name. `attr` is put into the SQL as it stands, so it must be a plain table alias.
QString typeNameSql(const char* attr)
{
    return QStringLiteral("case when %1.atttypid in ('character varying'::regtype, 'character'::regtype) then "
                          "case when %1.atttypmod > 4 then 'varchar(' || (%1.atttypmod - 4) || ')' else 'text' end "
                          "else sqlserver_type_name(%1.atttypid) end")
        .arg(QLatin1String(attr));
}

namespace {

using P = Put;
using G = Get;

// Columns shared by several sheets.
Column mgInt(const char* name, const char* target = nullptr) { return {name, P::Int, G::Int, target}; }
// Reading is Raw, so the lone space that Text writes for an empty value is read as a space, not as
// null.
Column mgText(const char* name, const char* target = nullptr) { return {name, P::Text, G::Raw, target}; }
// Flags are all written alike, but the reading rule is chosen per column because the rules
// disagree on numbers: 1 is false for RuleA and true for RuleB and RuleC; 2 is false for RuleA,
// true for RuleB and refused by RuleC.
Column mgBool(const char* name, Get rule) { return {name, P::Bool, rule}; }
// A database column with no place in the sheet. The empty name matches no header, Put::None writes
// nothing, and the value rests on the Get rule alone, so only rules that ignore the cell fit here.
Column mgSet(const char* target, Get value) { return {"", P::None, value, target}; }

// The order here is the order of sheets in a saved workbook. A column's name must match a header
// entry, ignoring case, or saving leaves it out without a word. Its source name must be a field of
// the block's select unless its Put rule is Blank or None. Kind 0 means that the block has the
// sheet to itself and writes no kind into the first cell.
std::vector<SheetDef> mgBuild()
{
    std::vector<SheetDef> s;
    // The columns come from the system catalog. attnum > 0 leaves out system columns; dropped
    // columns keep their row in pg_attribute, so they need a filter of their own. The unquoted
    // aliases come back in lower case, which is what sourceName asks for.
    const QByteArray contactsColumns =
        QStringLiteral("select 'Contacts' as NAME_TABLE, a.attname as NAME_FIELD, %1 as TYPE_FIELD "
                       "from pg_attribute a where a.attrelid = 'contacts'::regclass and a.attnum > 0 "
                       "and not a.attisdropped and a.attname <> 'id_contacts' order by a.attnum")
            .arg(typeNameSql("a")).toUtf8();
    // Takes only ordinary tables named pageforcont plus digits that a pagename row not marked
    // deleted still refers to. Page names are compared trimmed and in lower case, so a row named
    // "PageForCont12 " keeps the table pageforcont12. A null deletepages counts as not deleted.
    const QByteArray pageColumns =
        QStringLiteral("select c.relname as TABLE_NAME, a.attname as FIELD_NAME, %1 as TABLE_TYPE "
                       "from pg_class c join pg_attribute a on a.attrelid = c.oid "
                       "where c.relnamespace = 'public'::regnamespace and c.relkind = 'r' "
                       "and c.relname ~ '^pageforcont[0-9]+$' and a.attnum > 0 and not a.attisdropped "
                       "and exists (select 1 from pagename p where lower(btrim(p.name)) = c.relname "
                       "and coalesce(p.deletepages, 0) = 0) order by c.relname, a.attnum")
            .arg(typeNameSql("a")).toUtf8();
    // The statements live as long as the definition.
    static const QByteArray contactsSql = contactsColumns, pageSql = pageColumns;

    // Conditions marked deleted are not saved. UserName is not in the select: its cell is a space.
    // On reading, UserName, DateTime and FlagDelete ignore their cells; getValue gives null for
    // the first two and 0 for the last.
    s.push_back({"ListCondition", {"id", "name", "UserName", "DateTime", "FlagDelete"},
                 {{0,
                   {mgInt("id"), mgText("name"), {"UserName", P::Blank, G::UserName}, {"DateTime", P::DateText, G::Now},
                    {"FlagDelete", P::Int, G::Zero}},
                   "select id, name, DateTime, FlagDelete from ListCondition where FlagDelete = 0 order by id",
                   "listcondition", Clear::WhenRows}}});
    // The inner select repeats the filter of ListCondition, so no task is saved whose condition is
    // absent from that sheet.
    s.push_back({"TaskCondition", {"id", "name", "DateTime", "UserName", "FlagDelete", "id_condition", "CurDay"},
                 {{0,
                   {mgInt("id"), mgText("name"), {"DateTime", P::DateText, G::Now}, {"UserName", P::Blank, G::UserName},
                    mgBool("FlagDelete", G::RuleA), mgInt("id_condition"), mgInt("CurDay")},
                   "select * from TaskCondition where id_condition in "
                   "(select id from ListCondition where FlagDelete = 0) order by id",
                   "taskcondition", Clear::WhenRows}}});
    // These rows describe columns rather than table data, so there is no target table to name.
    // NAME_TABLE holds the constant Contacts and is skipped on reading.
    s.push_back({"TableContacts", {"NAME_TABLE", "NAME_FIELD", "TYPE_FIELD"},
                 {{0,
                   {{"NAME_TABLE", P::Text, G::Skip}, {"NAME_FIELD", P::Text, G::Trimmed},
                    {"TYPE_FIELD", P::Text, G::Trimmed}},
                   contactsSql.constData(), nullptr, Clear::Special}}});
    // Six kinds of record share this sheet. The first cell, under id, carries the kind, and each
    // block fills only its own columns. Kinds 5 and 6 both use id4, Field4 and FieldName4, so only
    // the kind tells them apart: Field4 is field in one and filternumber in the other. Numbered
    // headers such as id2 need an explicit target because the table's column is plain id. Fields
    // of a deleted page are not saved. A null id_parent is written as a space, which Get::Int
    // reads as null again.
    s.push_back(
        {"FirstTable",
         {"id", "TABLE_NAME", "FIELD_NAME", "TABLE_TYPE", "id1", "name1", "namerus", "imageint", "id2", "Field2",
          "PageName2", "StringType", "FieldRus2", "GuideName2", "AutoCalculateField", "id3", "FieldName3", "Value3",
          "TypeName3", "id_parent3", "PSName3", "id4", "Field4", "FieldName4", "NotMayByDeleted", "Guide4"},
         {{1,
           {{"TABLE_NAME", P::Text, G::Trimmed}, {"FIELD_NAME", P::Text, G::Trimmed},
            {"TABLE_TYPE", P::Text, G::Trimmed}},
           pageSql.constData(), nullptr, Clear::Special},
          {2,
           {mgInt("id1", "id"), mgText("name1", "name"), mgText("namerus"), mgInt("imageint"),
            mgSet("deletepages", G::Zero)},
           "select id, name, namerus, imageint from pagename where coalesce(deletepages, 0) = 0 order by id",
           "pagename", Clear::Always},
          {3,
           {mgInt("id2", "id"), mgText("Field2", "field"), mgText("PageName2", "pagename"), mgText("StringType"),
            mgText("FieldRus2", "fieldrus"), mgText("GuideName2", "guidename"), mgBool("AutoCalculateField", G::RuleA),
            mgSet("deletepages", G::Zero)},
           "select pf.id, pf.field, pf.pagename, pf.stringtype, pf.fieldrus, pf.guidename, "
           "coalesce(pf.autocalculatefield, 0) as autocalculatefield from pagefield pf "
           "where coalesce(pf.deletepages, 0) = 0 and exists (select 1 from pagename p "
           "where coalesce(p.deletepages, 0) = 0 and lower(btrim(p.name)) = lower(btrim(pf.pagename))) order by pf.id",
           "pagefield", Clear::Always},
          {4,
           {mgInt("id3", "id"), mgText("FieldName3", "fieldname"), mgText("Value3", "value"),
            mgText("TypeName3", "typename"), {"id_parent3", P::IntText, G::Int, "id_parent"},
            mgText("PSName3", "pagespravname")},
           "select id, fieldname, value, typename, id_parent, pagespravname from multiguide order by id", "multiguide",
           Clear::Always},
          {5,
           {mgInt("id4", "id"), {"Field4", P::Raw, G::Raw, "field"}, mgText("FieldName4", "field_name"),
            mgBool("NotMayByDeleted", G::RuleC), {"Guide4", P::FlagText, G::FlagText, "guide"}},
           "select id, field, field_name, notmaybydeleted, guide from field_name order by id", "field_name",
           Clear::Always},
          {6, {mgInt("id4", "id"), mgInt("Field4", "filternumber"), mgInt("FieldName4", "pagenumber")},
           "select id, filternumber, pagenumber from constants order by id", "constants", Clear::Always}}});
    // check is a reserved word in PostgreSQL, hence the quotes in the select.
    s.push_back({"FIELDS_CHECK", {"id_field", "check"},
                 {{0, {mgInt("id_field"), mgBool("check", G::RuleA)},
                   "select id_field, \"check\" from FIELDS_CHECK order by id_field", "fields_check", Clear::WhenRows}}});
    // Sorted by id, although id is not put into the sheet, so that the rows come out in the same
    // order on each save.
    s.push_back({"PageField_AutoCalc", {"id_pagefield", "id_pagefield1", "Oper", "Procent"},
                 {{0, {mgInt("id_pagefield"), mgInt("id_pagefield1"), mgInt("Oper"), mgInt("Procent")},
                   "select id_pagefield, id_pagefield1, Oper, Procent from PageField_AutoCalc order by id",
                   "pagefield_autocalc", Clear::WhenRows}}});
    // Holds one user's design. On reading, ID_USER, ColumnVisible and ItIsNewElement do not come
    // from the cells: getValue gives null, 1 and 0 whatever is there. Name is written untrimmed
    // and stays empty when null; Field is untrimmed as well, but an empty one becomes a space.
    // Null link levels and parents are saved as 0.
    s.push_back(
        {"ContactsDesign",
         {"id", "Component", "Name", "NumberName", "Field", "X", "Y", "ID_USER", "ColumnWidth", "ColumnIndex",
          "ColumnVisible", "ShowButton", "PositionInInspector", "ItIsNewElement", "LinkGridLevel", "LinkGridParent",
          "LinkGridName2", "LinkGridName3", "LinkGridName4", "LinkGridName5"},
         {{0,
           {mgInt("id"), mgText("Component"), {"Name", P::Raw, G::Raw}, mgInt("NumberName"),
            {"Field", P::SpaceIfEmpty, G::Raw}, mgInt("X"), mgInt("Y"), {"ID_USER", P::Int, G::User}, mgInt("ColumnWidth"),
            mgInt("ColumnIndex"), {"ColumnVisible", P::Bool, G::One}, mgBool("ShowButton", G::RuleB),
            mgInt("PositionInInspector"), {"ItIsNewElement", P::Bool, G::Zero}, mgInt("LinkGridLevel"),
            mgInt("LinkGridParent"), mgText("LinkGridName2"), mgText("LinkGridName3"), mgText("LinkGridName4"),
            mgText("LinkGridName5")},
           "select id, Component, Name, NumberName, Field, X, Y, id_user, ColumnWidth, ColumnIndex, ColumnVisible, "
           "ShowButton, PositionInInspector, ItIsNewElement, coalesce(LinkGridLevel, 0) as LinkGridLevel, "
           "coalesce(LinkGridParent, 0) as LinkGridParent, LinkGridName2, LinkGridName3, LinkGridName4, LinkGridName5 "
           "from contacts_design where id_user = :@id_user order by id",
           "contacts_design", Clear::Always}}});
    s.push_back({"LinkGridGuide", {"id", "ComponentName", "FieldGuide", "LinkGridColumn"},
                 {{0, {mgInt("id"), mgText("ComponentName"), mgText("FieldGuide"), mgText("LinkGridColumn")},
                   "select id, ComponentName, FieldGuide, LinkGridColumn from LinkGridGuide order by id",
                   "linkgridguide", Clear::Never}}});
    {
        // The header is taken from the column list, so the two cannot differ. The order of the
        // calls below is therefore the order of the sheet's columns.
        std::vector<Column> cols;
        std::vector<const char*> header;
        const char* ints1[] = {"id_component", "X", "Y", "Width", "shapeX2", "shapeY2"};
        const char* bools1[] = {"AnchorsTop", "AnchorsBottom", "AnchorsLeft", "AnchorsRight"};
        const char* bools2[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
        const char* bools3[] = {"RoundRect", "AlignTop", "AlignBottom", "AlignLeft", "AlignRight"};
        // The arrays are taken by reference; by value they would decay to pointers and the range
        // loop would not compile.
        auto ints = [&](auto& names) {
            for (const char* n : names)
                cols.push_back(mgInt(n));
        };
        auto flags = [&](auto& names) {
            for (const char* n : names)
                cols.push_back(mgBool(n, G::RuleC));
        };
        ints(ints1);
        flags(bools1);
        cols.push_back(mgInt("SizeText"));
        flags(bools2);
        cols.push_back(mgInt("Color"));
        cols.push_back(mgText("FontName"));
        cols.push_back(mgBool("EditReadOnly", G::RuleC));
        cols.push_back(mgInt("TabNumber"));
        cols.push_back(mgInt("FontColor"));
        flags(bools3);
        cols.push_back(mgInt("Height"));
        // Must run before id_user is added: that column has an empty name and belongs to the
        // table, not to the sheet. The header keeps bare pointers, which works because the names
        // are string literals.
        for (const Column& c : cols)
            header.push_back(c.name);
        cols.push_back(mgSet("id_user", G::User));
        s.push_back({"ComponentPosition", header,
                     {{0, cols, "select * from component_position where id_user = :@id_user order by id",
                       "component_position", Clear::Always}}});
    }
    // An empty comment is written as a space and read back as empty text, since Trimmed strips it.
    s.push_back({"tRole", {"id_role", "Name", "Comment"},
                 {{0, {mgInt("id_role"), {"Name", P::Text, G::Trimmed}, {"Comment", P::Text, G::Trimmed}},
                   "select id_role, name, comment from tRole order by id_role", "trole", Clear::Always}}});
    // Role sheets refer to each other by the stored id numbers, so id_role has to stay the same in
    // tRole and in the sheets that point to it.
    s.push_back({"tMenuRole", {"id", "id_role", "id_menu"},
                 {{0, {mgInt("id"), mgInt("id_role"), mgInt("id_menu")},
                   "select id, id_role, id_menu from tMenuRole order by id", "tmenurole", Clear::Always}}});
    s.push_back({"tTreeDen", {"id", "id_role", "id_tree", "Den", "ReadOnly"},
                 {{0, {mgInt("id"), mgInt("id_role"), mgInt("id_tree"), mgBool("Den", G::RuleB), mgBool("ReadOnly", G::RuleB)},
                   "select id, id_role, id_tree, Den, ReadOnly from tTreeDen order by id", "ttreeden", Clear::Always}}});
    s.push_back({"tUserPage", {"id", "id_role", "id_page", "OnlyRead", "WithoutTime"},
                 {{0,
                   {mgInt("id"), mgInt("id_role"), mgInt("id_page"), mgBool("OnlyRead", G::RuleB),
                    mgBool("WithoutTime", G::RuleB)},
                   "select id, id_role, id_page, OnlyRead, WithoutTime from tUserPage order by id", "tuserpage",
                   Clear::Always}}});
    s.push_back({"tUserTree", {"id", "id_role", "Edit_Tree"},
                 {{0, {mgInt("id"), mgInt("id_role"), mgBool("Edit_Tree", G::RuleB)},
                   "select id, id_role, Edit_Tree from tUserTree order by id", "tusertree", Clear::Always}}});
    s.push_back({"tColumnRole", {"id", "id_role", "id_column", "OnlyRead", "ControlExit", "StopExit"},
                 {{0,
                   {mgInt("id"), mgInt("id_role"), mgInt("id_column"), mgBool("OnlyRead", G::RuleB),
                    mgBool("ControlExit", G::RuleB), mgBool("StopExit", G::RuleB)},
                   "select id, id_role, id_column, OnlyRead, ControlExit, StopExit from tColumnRole order by id",
                   "tcolumnrole", Clear::Always}}});
    s.push_back({"tRoleCardEdit", {"id", "id_role", "Visible"},
                 {{0, {mgInt("id"), mgInt("id_role"), mgBool("Visible", G::RuleB)},
                   "select id, id_role, Visible from tRoleCardEdit order by id", "trolecardedit", Clear::Always}}});
    // Nodes of all users are saved, as the select has no user filter. The stored id_user is
    // written to the sheet, but reading ignores that cell.
    s.push_back({"TREE", {"id_tree", "name", "id_parent", "id_user"},
                 {{0, {mgInt("id_tree"), mgText("name"), mgInt("id_parent"), {"id_user", P::Int, G::User}},
                   "select id_tree, name, id_parent, id_user from tree order by id_tree", "tree", Clear::Special}}});
    // Steps are picked through the owner of their filter, so only those of the given user's
    // filters are saved.
    s.push_back({"FILTERS_STEP", {"id", "id_filtersname", "id_tree", "id_step"},
                 {{0, {mgInt("id"), mgInt("id_filtersname"), mgInt("id_tree"), mgInt("id_step")},
                   "select id, id_filtersname, id_tree, id_step from filters_step where id_filtersname in "
                   "(select id_filtersname from filters_name where id_user = :@id_user) order by id",
                   "filters_step", Clear::WhenRows}}});
    // create_date is written as a date value, not as text like the DateText columns. Reading
    // ignores the cell, as the rule is Now.
    s.push_back({"FILTERS_NAME", {"id_filtersname", "name", "create_date", "id_user", "id_tree"},
                 {{0,
                   {mgInt("id_filtersname"), mgText("name"), {"create_date", P::DateTime, G::Now},
                    {"id_user", P::Int, G::User}, mgInt("id_tree")},
                   "select id_filtersname, name, create_date, id_user, id_tree from FILTERS_NAME "
                   "where id_user = :@id_user order by id_filtersname",
                   "filters_name", Clear::WhenRows}}});
    // Picked by the row's own id_user, not through filters_name as the steps are.
    s.push_back({"FILTERS",
                 {"id", "id_filtersname", "Field_Name", "Ifing", "cr", "AndField", "id_step", "id_user", "Field_RealName",
                  "Field_RealIfing", "AndField_Real", "Field_CRReal"},
                 {{0,
                   {mgInt("id"), mgInt("id_filtersname"), mgText("Field_Name"), mgInt("Ifing"), mgText("cr"),
                    mgText("AndField"), mgInt("id_step"), {"id_user", P::Int, G::User}, mgText("Field_RealName"),
                    mgText("Field_RealIfing"), mgText("AndField_Real"), mgText("Field_CRReal")},
                   "select * from FILTERS where id_user = :@id_user order by id", "filters", Clear::WhenRows}}});
    // The select may bring more fields than the sheet has; only those named by a column are taken.
    s.push_back({"AdvTable1", {"id", "field1alias", "IfingAlias", "field2alias", "FieldResAlias", "intStep", "id_advreport"},
                 {{0,
                   {mgInt("id"), mgText("field1alias"), mgText("IfingAlias"), mgText("field2alias"),
                    mgText("FieldResAlias"), mgInt("intStep"), mgInt("id_advreport")},
                   "select * from AdvTable1 order by id", "advtable1", Clear::WhenRows}}});
    s.push_back({"AdvTable2", {"id", "Fieldalias", "FieldResAlias", "FieldNewName", "intStep", "id_advreport"},
                 {{0,
                   {mgInt("id"), mgText("Fieldalias"), mgText("FieldResAlias"), mgText("FieldNewName"), mgInt("intStep"),
                    mgInt("id_advreport")},
                   "select * from AdvTable2 order by id", "advtable2", Clear::WhenRows}}});
    // SpaceIfEmpty does not trim, so leading and trailing spaces of the two link columns survive,
    // while the mgText columns lose theirs when written.
    s.push_back({"AdvTable3",
                 {"id", "field1alias", "IfingAlias", "field2alias", "LinksEng", "Links", "intStep", "id_advreport"},
                 {{0,
                   {mgInt("id"), mgText("field1alias"), mgText("IfingAlias"), mgText("field2alias"),
                    {"LinksEng", P::SpaceIfEmpty, G::Raw}, {"Links", P::SpaceIfEmpty, G::Raw}, mgInt("intStep"),
                    mgInt("id_advreport")},
                   "select * from AdvTable3 order by id", "advtable3", Clear::WhenRows}}});
    s.push_back({"AdvTableField",
                 {"id", "PageName", "PageNameRus", "FieldName", "FieldNameRus", "AliasName", "id_advreport"},
                 {{0,
                   {mgInt("id"), mgText("PageName"), mgText("PageNameRus"), mgText("FieldName"), mgText("FieldNameRus"),
                    mgText("AliasName"), mgInt("id_advreport")},
                   "select * from AdvTableField order by id", "advtablefield", Clear::WhenRows}}});
    s.push_back({"AdvReportTable", {"id", "Name", "NameRus", "type", "id_advreport"},
                 {{0, {mgInt("id"), mgText("Name"), mgText("NameRus"), mgBool("type", G::RuleA), mgInt("id_advreport")},
                   "select id, Name, NameRus, Type, id_advreport from AdvReportTable order by id", "advreporttable",
                   Clear::WhenRows}}});
    // MyString trims and does not give null: an empty cell is read as a single space, the same
    // text that Put::Text writes for an empty value.
    s.push_back({"AdvReportFieldCheck",
                 {"id", "RealTable", "TableName", "RealField", "Field", "Type", "id_advreport", "guide"},
                 {{0,
                   {mgInt("id"), {"RealTable", P::Text, G::MyString}, {"TableName", P::Text, G::MyString},
                    {"RealField", P::Text, G::MyString}, {"Field", P::Text, G::MyString}, mgBool("Type", G::RuleA),
                    mgInt("id_advreport"), mgBool("guide", G::RuleA)},
                   "select * from AdvReportFieldCheck order by id", "advreportfieldcheck", Clear::WhenRows}}});
    // Reports marked deleted are not saved. Three table columns have no cell: id_user, date and
    // delete are set by rule, delete to 0.
    s.push_back({"AdvReport", {"id_advreport", "name", "comment"},
                 {{0,
                   {mgInt("id_advreport"), {"name", P::Text, G::MyString}, {"comment", P::Text, G::MyString},
                    mgSet("id_user", G::User), mgSet("date", G::Now), mgSet("delete", G::Zero)},
                   "select id_advreport, name, comment from advreport where coalesce(\"delete\", 0) = 0 "
                   "order by id_advreport",
                   "advreport", Clear::WhenRows}}});
    // The X column carries the database's y, and Y carries x. As the target also serves as the
    // source, the crossing is the same in both directions; changing one direction alone would swap
    // the coordinates. FormOpen, intID_Contacts and TreeListColumnId are saved as stored but read
    // as 0.
    s.push_back(
        {"POSITION_FORMS",
         {"FormName", "X", "Y", "Width", "Height", "id_user", "FormOpen", "NumberPage", "intID_Contacts",
          "TreeListColumnId", "WidthTree", "HeightTree"},
         {{0,
           {mgText("FormName"), {"X", P::Int, G::Int, "y"}, {"Y", P::Int, G::Int, "x"}, mgInt("Width"), mgInt("Height"),
            {"id_user", P::Int, G::User}, {"FormOpen", P::Bool, G::Zero}, mgInt("NumberPage"),
            {"intID_Contacts", P::Int, G::Zero}, {"TreeListColumnId", P::Int, G::Zero}, mgInt("WidthTree"),
            mgInt("HeightTree")},
           "select * from POSITION_FORMS where id_user = :@id_user order by id", "position_forms", Clear::UserRows}}});
    // Rows marked deleted are saved too, with their flag, unlike ListCondition, which leaves them
    // out.
    s.push_back({"GuideTask", {"id", "name", "FlagDelete"},
                 {{0, {mgInt("id"), {"name", P::Text, G::MyString}, mgBool("FlagDelete", G::RuleA)},
                   "select id, name, FlagDelete from GuideTask order by id", "guidetask", Clear::WhenRows}}});
    return s;
}

// Text of spaces alone counts as blank because putValue writes a single space for some empty
// values; without this Get::Int would refuse such a cell.
bool mgIsBlank(const QVariant& v)
{
    return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

// Reports the cell's text together with the rule it broke. Being noreturn, it lets mgWhole end
// without a return value.
[[noreturn]] void mgRefuse(const QVariant& cell, const char* rule)
{
    throw ConversionError{cellText(cell), QString::fromUtf8(rule)};
}

// Whole number held by a cell. `blank` is set on every call and is true only for an empty cell;
// since the result is then 0, it is the only way to tell an empty cell from a real 0. A double is
// refused rather than rounded: 3.0 gives 3, 3.5 raises ConversionError.
qint64 mgWhole(const QVariant& cell, bool* blank)
{
    *blank = false;
    if (mgIsBlank(cell)) {
        *blank = true;
        return 0;
    }
    switch (cell.typeId()) {
    case QMetaType::Bool:
        return cell.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double d = cell.toDouble();
        // Below 9.0e15 a double still holds every whole number exactly (that ends at 2^53, about
        // 9.007e15), and the cast to qint64 cannot overflow.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return qint64(d);
        break;
    }
    case QMetaType::QString: {
        bool ok = false;
        // Text has to be a plain integer once trimmed: " 12 " gives 12, but "12.0" is refused.
        const qint64 n = cell.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        break;
    }
    default:
        // Types that are not numeric fall through to the refusal below.
        if (db::isNumericType(cell.metaType())) {
            bool ok = false;
            const qint64 n = cell.toLongLong(&ok);
            if (ok)
                return n;
        }
        break;
    }
    mgRefuse(cell, "целое число");
}

} // namespace

// Built on the first call and not changed afterwards, so references and pointers into the list
// stay valid until the program ends. C++ guards the first call against concurrent threads.
const std::vector<SheetDef>& sheets()
{
    static const std::vector<SheetDef> all = mgBuild();
    return all;
}

// Ignores case. An unknown name raises logic_error, not the ConversionError used for bad cells, so
// a handler for workbook errors will not catch it.
const SheetDef& sheet(const char* name)
{
    for (const SheetDef& s : sheets())
        if (qstricmp(s.name, name) == 0)
            return s;
    throw std::logic_error(std::string("no sheet ") + name);
}

// Not the order of sheets(): AdvReport is first here and near the end there. Both hold the same 29
// sheets, so a sheet added to mgBuild needs its name here as well, spelled so that sheet() finds
// it.
const std::vector<const char*>& loadOrder()
{
    static const std::vector<const char*> order = {
        "AdvReport", "GuideTask", "FIELDS_CHECK", "PageField_AutoCalc", "AdvReportFieldCheck", "AdvReportTable",
        "AdvTable1", "AdvTable2", "AdvTable3", "AdvTableField", "FILTERS", "FILTERS_NAME", "FILTERS_STEP", "TREE",
        "ListCondition", "TaskCondition", "TableContacts", "FirstTable", "ContactsDesign", "LinkGridGuide",
        "ComponentPosition", "POSITION_FORMS", "tRole", "tMenuRole", "tTreeDen", "tUserPage", "tUserTree",
        "tColumnRole", "tRoleCardEdit"};
    return order;
}

// Equals the number of `step` calls in configurationWorkbook: FirstTable counts six times and the
// other 28 sheets once each, 34 in all.
int saveSteps()
{
    int n = 0;
    for (const SheetDef& s : sheets())
        n += int(s.blocks.size());
    return n;
}

// Shared by the reading rules and the refusal message. An empty cell gives an empty string.
// Booleans are spelled True and False, as Put::FlagText writes them.
QString cellText(const QVariant& cell)
{
    if (cell.isNull() || !cell.isValid())
        return QString();
    switch (cell.typeId()) {
    case QMetaType::Bool:
        return cell.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double: {
        const double d = cell.toDouble();
        // Whole numbers are printed in full. The 15 significant digits used below would turn
        // 1234567890123456 into 1.23456789012346e+15.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::QDateTime:
        return cell.toDateTime().toString(Qt::ISODate);
    default:
        return cell.toString();
    }
}

// A null gives an empty cell under Int, Raw, DateText and DateTime, and a single space under Text,
// SpaceIfEmpty and IntText. For flags flagValue decides.
QVariant putValue(Put put, const QVariant& v)
{
    const bool null = v.isNull() || !v.isValid();
    switch (put) {
    case Put::None:
        return QVariant();
    case Put::Int:
        return null ? QVariant() : QVariant(v.toLongLong());
    case Put::Text: {
        // Trimming comes before the test for empty, so a value of spaces alone becomes one space.
        const QString t = null ? QString() : v.toString().trimmed();
        return t.isEmpty() ? QStringLiteral(" ") : t;
    }
    case Put::Raw:
        return null ? QVariant() : QVariant(v.toString());
    case Put::SpaceIfEmpty:
        // Tests the value untrimmed: three spaces stay three, and only null or empty text becomes
        // one space.
        return null || v.toString().isEmpty() ? QStringLiteral(" ") : v.toString();
    case Put::Bool:
        return db::flagValue(v);
    case Put::DateText:
        // Date only, in the short format of the default locale, so the time of day is dropped and
        // the text depends on the locale in use.
        return null ? QVariant() : QVariant(QLocale().toString(v.toDate(), QLocale::ShortFormat));
    case Put::DateTime:
        return null ? QVariant() : QVariant(v.toDateTime());
    case Put::Blank:
        return QStringLiteral(" ");
    case Put::IntText:
        return null ? QStringLiteral(" ") : QString::number(v.toLongLong());
    case Put::FlagText:
        return db::flagValue(v) ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QVariant();
}

// Only Int, RuleB and RuleC can refuse a cell; the other rules accept whatever it holds. Flags
// come back as the integers 0 and 1, not as booleans.
QVariant getValue(Get get, const QVariant& cell)
{
    bool blank = false;
    switch (get) {
    case Get::Int: {
        const qint64 n = mgWhole(cell, &blank);
        // An empty cell is null here, not 0.
        return blank ? QVariant() : QVariant(n);
    }
    case Get::Raw:
        // A number cell becomes text, 12 giving "12". An empty cell stays null, unlike Trimmed,
        // which gives empty text.
        return cell.isNull() || !cell.isValid() ? QVariant() : QVariant(cellText(cell));
    case Get::Trimmed:
        return cellText(cell).trimmed();
    case Get::MyString: {
        const QString t = cellText(cell).trimmed();
        return t.isEmpty() ? QStringLiteral(" ") : t;
    }
    case Get::RuleA:
        if (cell.typeId() == QMetaType::Bool)
            return cell.toBool() ? 1 : 0;
        // Apart from booleans only -1 is true: 1, the text True and an empty cell all give 0
        // without refusal.
        return cellText(cell).trimmed() == u"-1" ? 1 : 0;
    case Get::RuleB:
        if (cell.typeId() == QMetaType::Bool)
            return cell.toBool() ? 1 : 0;
        // The words are tested first because mgWhole would refuse them. After that any nonzero
        // number is true, so 2 gives 1. An empty cell gives 0, as mgWhole returns 0 for a blank.
        if (cellText(cell).trimmed().compare(u"true", Qt::CaseInsensitive) == 0)
            return 1;
        if (cellText(cell).trimmed().compare(u"false", Qt::CaseInsensitive) == 0)
            return 0;
        return mgWhole(cell, &blank) != 0 ? 1 : 0;
    case Get::RuleC: {
        if (cell.typeId() == QMetaType::Bool)
            return cell.toBool() ? 1 : 0;
        const QString t = cellText(cell).trimmed().toLower();
        // A closed list, unlike RuleB: 2 is refused here, and so is any other text. An empty cell
        // counts as false.
        if (t == u"-1" || t == u"1" || t == u"true")
            return 1;
        if (t.isEmpty() || t == u"0" || t == u"false")
            return 0;
        mgRefuse(cell, "True или False");
    }
    case Get::FlagText:
        if (cell.typeId() == QMetaType::Bool)
            return cell.toBool() ? 1 : 0;
        // Case matters: only True, exactly as Put::FlagText writes it, gives 1; the texts true and
        // 1 give 0.
        return cellText(cell).trimmed() == u"True" ? 1 : 0;
    case Get::Zero:
        return 0;
    case Get::One:
        return 1;
    // The cell plays no part in these rules. Null here does not mean an empty cell, so a caller
    // has to look at the rule itself.
    case Get::User:
    case Get::UserName:
    case Get::Now:
    case Get::Skip:
        return QVariant();
    }
    return QVariant();
}

} // namespace migration
