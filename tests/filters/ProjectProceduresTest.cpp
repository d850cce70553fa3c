#include "tests/filters/FilterFixture.h"

namespace {

// Project fields of the three levels: a project name (its extension field),
// a stage sum, a stage contact, a stage field without a kind, the stage
// extension field and a payment field; one project with two stages.
class Projects : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        if (HasFatalFailure())
            return;
        addField("Edit1", "varchar(250)", "Клиент", true);
        const int guide = scalar("insert into MultiGuide (FieldName, Value) values ('Edit1', 'ООО Ромашка') returning id").toInt();
        client = insertContact({{"Edit1", QString::number(guide)}});
        run("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Edit1')");
        run("insert into PROJECTS_FIELDS (id, Field, StringType, TableName, Type_Field, ExtField) values "
            "(10, 'Название', 'строка', 'PROJECTS', 0, 1), (11, 'Сумма', 'число', 'Stage', 0, 0),"
            "(12, 'Контакт', 'контакт', 'stage', -1, 0), (13, 'Без вида', 'строка', 'Stage', NULL, 0),"
            "(15, 'Этап', 'строка', 'Stage', 0, 1), (14, 'Платёж', 'строка', 'Payment', 0, 0);"
            "alter table PROJECTS add column \"10\" varchar(250);"
            "alter table PROJECTS_STAGE add column \"11\" numeric(19,4), add column \"12\" integer,"
            "  add column \"13\" varchar(250), add column \"15\" varchar(250);"
            "alter table PROJECTS_PAYMENT add column \"14\" varchar(250);"
            "insert into Projects_AutoCalc (id, Id_Field, Op, id_ParentField) values (1, 15, '+', 11), (2, 15, '-', 11)");
        project = scalar("insert into PROJECTS (id_contacts, \"10\") values (1, 'Стройка') returning id").toInt();
        const int other = scalar("insert into PROJECTS (id_contacts, \"10\") values (1, 'Другой') returning id").toInt();
        stage = scalar(QStringLiteral("insert into PROJECTS_STAGE (id_projects, \"11\", \"12\", \"15\") values "
                                      "(%1, 5, %2, 'первый') returning id").arg(project).arg(client)).toInt();
        sibling = scalar(QStringLiteral("insert into PROJECTS_STAGE (id_projects, \"11\", \"15\") values (%1, 7, 'второй') "
                                        "returning id").arg(project)).toInt();
        run(QStringLiteral("insert into PROJECTS_STAGE (id_projects, \"11\", FlagDelete) values (%1, 9, 1)").arg(project));
        const int foreign = scalar(QStringLiteral("insert into PROJECTS_STAGE (id_projects) values (%1) returning id")
                                       .arg(other)).toInt();
        run(QStringLiteral("insert into PROJECTS_PAYMENT (id_stage, \"14\", FlagDelete) values "
                           "(%1, 'аванс', 0), (%2, 'остаток', NULL), (%2, 'отменён', 1), (%3, 'чужой', 0)")
                .arg(stage).arg(sibling).arg(foreign));
    }

    QStringList open(const QString& sql, const QStringList& columns, QStringList* names = nullptr)
    {
        db::Query q(conn, sql);
        q.open();
        if (names)
            *names = q.fieldNames();
        return rows(q, columns);
    }

    int client = 0, project = 0, stage = 0, sibling = 0;
};

} // namespace

// Stages with their field columns (named by field id, quoted), the project's
// extension field and contact labels; without the extension field no Ext;
// without a label field the contact's id.
TEST_F(Projects, StagesShowFieldsExtensionAndContactLabels)
{
    const QString sql = QStringLiteral("exec SELECT_STAGE %1, 1").arg(project);
    QStringList names;
    EXPECT_EQ(open(sql, {"11", "Ext", "12", "15"}, &names),
              QStringList({"11=5;Ext=Стройка;12=ООО Ромашка;15=первый", "11=7;Ext=Стройка;12=null;15=второй"}));
    EXPECT_EQ(names, QStringList({"id", "id_projects", "datecreate", "flagdelete", "datedelete", "id_user_delete", "11",
                                  "15", "ext", "12"}));

    run("update PROJECTS_FIELDS set ExtField = 0 where id = 10; delete from FieldNameUniqueContacts");
    EXPECT_EQ(open(sql, {"12"}, &names), QStringList({"12=" + QString::number(client), "12=null"}));
    EXPECT_FALSE(names.contains("ext"));

    EXPECT_EQ(open("exec spOpenFieldsProject 'Stage'", {"id", "Type_Field", "GuideName", "Res"}),
              QStringList({"id=11;Type_Field=0;GuideName=;Res=2", "id=12;Type_Field=-1;GuideName=;Res=0",
                           "id=13;Type_Field=null;GuideName=;Res=0", "id=15;Type_Field=0;GuideName=;Res=0"}));
    EXPECT_EQ(open("exec spExField 'stage'", {"Res", "Field"}), QStringList({"Res=1;Field=Этап"}));
    EXPECT_EQ(open("exec spExField 'Payment'", {"Res", "Field"}), QStringList({"Res=0;Field="}));
}

// Payments of one stage or of all stages of its project, deleted ones left
// out, each with its stage's extension field.
TEST_F(Projects, PaymentsOfAStageOrOfItsSiblings)
{
    struct Case { int type; QStringList expected; };
    const QList<Case> cases = {
        {0, {"14=аванс;Ext=первый"}},
        {1, {"14=аванс;Ext=первый", "14=остаток;Ext=второй"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open(QStringLiteral("exec SELECT_PAYMENT %1, %2").arg(stage).arg(c.type), {"14", "Ext"}), c.expected);
    db::Query none(conn, QStringLiteral("exec SELECT_PAYMENT %1, 2").arg(stage));
    none.open();
    EXPECT_TRUE(none.isEmpty());
}

// Footer kinds: three names with two kinds store all three (the third
// without a kind) and return two pairs; "cstNone" removes the totals built on
// a column and frees its kind.
TEST_F(Projects, SummaryKindsAreStoredAndNoneFreesTotals)
{
    EXPECT_EQ(open("exec spSUMMARY_TYPE 'cdsStage', '11, 12,15', 'cstSum,cstCount'", {"id", "F", "T"}),
              QStringList({"id=1;F=11;T=cstSum", "id=2;F=12;T=cstCount"}));
    EXPECT_EQ(open("select FieldName, FieldType from PROJECTS_SUMMARY_TYPE order by id", {"FieldName", "FieldType"}),
              QStringList({"FieldName=11;FieldType=cstSum", "FieldName=12;FieldType=cstCount",
                           "FieldName=15;FieldType=null"}));

    // A total built on column 11 keeps its kind until "cstNone".
    run("update PROJECTS_SUMMARY_TYPE set FlagITOG = 1 where FieldName = '11';"
        "insert into PROJECTS_SUMMARY_ITOG (id, id_field, Op, id_parent) values (1, 20, 'cstSum', 11), (2, 21, 'cstSum', 12)");
    open("exec spSUMMARY_TYPE 'cdsStage', '11', 'cstMax'", {});
    EXPECT_EQ(scalar("select FieldType from PROJECTS_SUMMARY_TYPE where FieldName = '11'").toString(), "cstSum");
    open("exec spSUMMARY_TYPE 'cdsStage', '11', 'cstNone'", {});
    EXPECT_EQ(scalar("select FieldType || '/' || FlagITOG from PROJECTS_SUMMARY_TYPE where FieldName = '11'").toString(),
              "cstNone/0");
    EXPECT_EQ(open("select id_parent from PROJECTS_SUMMARY_ITOG", {"id_parent"}), QStringList({"id_parent=12"}));
    open("exec spSUMMARY_TYPE 'cdsStage', '11', 'cstMax'", {});
    EXPECT_EQ(scalar("select FieldType from PROJECTS_SUMMARY_TYPE where FieldName = '11'").toString(), "cstMax");
}

// The mobile client's project lists: the project's text field names it,
// stages come with every field by caption, deleted ones included.
TEST_F(Projects, MobileProjectsAndStages)
{
    EXPECT_EQ(scalar("select androidProjectFieldName()").toString(), "[10]");
    EXPECT_EQ(open("exec androidSelectProjects 1", {"id_contact_project", "FieldContact", "FieldProject"}),
              QStringList({"id_contact_project=1;FieldContact=ООО Ромашка;FieldProject=Другой",
                           "id_contact_project=1;FieldContact=ООО Ромашка;FieldProject=Стройка"}));
    EXPECT_EQ(open(QStringLiteral("exec androidSelectStage %1").arg(project), {"Сумма", "Этап", "Без вида"}),
              QStringList({"Сумма=5.0000;Этап=первый;Без вида=", "Сумма=7.0000;Этап=второй;Без вида=",
                           "Сумма=9.0000;Этап=;Без вида="}));
    EXPECT_EQ(open(QStringLiteral("exec androidSelectPayment %1").arg(sibling), {"Платёж"}),
              QStringList({"Платёж=остаток", "Платёж=отменён"}));
}
