// The tables and fields the report wizard offers (SelectTableName,
// SELECT_FIELDS), run by an ordinary login.
#include "tests/design/DesignFixture.h"

namespace {

// Supplies the page that both tests need beside the fixed tables. The first test expects it among
// the tables offered to a user of the page's role, the second asks for its fields by table name,
// so makePage returns that name.
class ReportWizardProcedures : public DesignTest {
protected:
    // A page made as the new-page window makes one; its table name.
    QString makePage(const QString& caption, int role)
    {
        // The field loop below passes "строка" and "справочник" as type names, so rows with these
        // names are put in place before the first field is inserted.
        conn.exec(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values "
                                 "('varchar(250)', 'строка'), ('int', 'целое число'), ('1', 'справочник')"));
        // The number comes back in an output parameter, so it can be read only after execSQL. It
        // completes the table name: 3 would give PageForCont3.
        db::Query n(conn, QStringLiteral("exec PageNumber :@Number output"));
        n.execSQL();
        const QString page = QStringLiteral("PageForCont") + n.paramValue(QStringLiteral("Number")).toString();
        // Each row holds caption, type name and guide. The guide is empty for the plain text field
        // and filled for the guide field, which FieldsOfTables expects back with Guide 0 and 1.
        const char* fields[][3] = {{"Товар", "строка", ""}, {"Вид", "справочник", "Виды"}};
        for (int i = 0; i < 2; ++i) {
            // Fields are numbered from 1, not 0, and FieldsOfTables expects these numbers as the
            // field names "1" and "2".
            db::Query f(conn, QStringLiteral("exec INSERT_PAGE_FIELD :@f, :@r, :@p, :@t, :@g"));
            f.setParam(QStringLiteral("f"), QString::number(i + 1));
            f.setParam(QStringLiteral("r"), QString::fromUtf8(fields[i][0]));
            f.setParam(QStringLiteral("p"), page);
            f.setParam(QStringLiteral("t"), QString::fromUtf8(fields[i][1]));
            f.setParam(QStringLiteral("g"), QString::fromUtf8(fields[i][2]));
            f.execSQL();
        }
        db::Query p(conn, QStringLiteral("exec Insert_New_Page :@n, :@r, 7, 0, 1"));
        p.setParam(QStringLiteral("n"), page);
        p.setParam(QStringLiteral("r"), caption);
        p.execSQL();
        // The page's id is looked up by name, so the page must be registered first. With no
        // matching row this insert would add nothing and raise no error.
        conn.exec(QStringLiteral("insert into tUserPage (id_role, id_page) select %1, id from PageName where Name = '%2'")
                      .arg(role)
                      .arg(page));
        return page;
    }
};

} // namespace

// Without tables of its own and without roles the wizard offers the nine
// fixed tables: six by name, then the project tables; a role's page joins
// the named ones.
TEST_F(ReportWizardProcedures, TablesOfferedToAUser)
{
    const int noRoles = addUser(QStringLiteral("без ролей"), {});
    const QStringList fixed = {"Contacts|Контакты|1", "Contacts_AdditionalInfo|Связанные таблицы|2",
                               "Contacts_mGuide|Многострочный справочник|3", "historycontacts|История контакта|4",
                               "shadowing_contacts|Дополнительно|5", "UserTask|Напоминания|6",
                               "PROJECTS|Проекты->|7", "PROJECTS_Stage|->Этапы (для проектов)|8",
                               "PROJECTS_Payment|->Оплаты (для этапов проектов)|9"};
    const QString sql = QStringLiteral("select Name, NameRus, id_key from SelectTableName(:@r, :@u) order by id_key");
    // The same nine rows are expected for both report numbers; the number is printed on failure to
    // tell the two runs apart.
    for (int report : {0, 77}) {
        EXPECT_EQ(rows(*first, sql, {{"r", report}, {"u", noRoles}}), fixed) << report;
    }

    // Role 5 must be the role given to makePage below, since that shared role is what brings the
    // page into this user's list.
    const int withRole = addUser(QStringLiteral("с ролью"), {5});
    const QString page = makePage(QStringLiteral("Заказы"), 5);
    QStringList named = rows(*first, sql, {{"r", 0}, {"u", withRole}});
    EXPECT_EQ(named.size(), 10);
    // The page sorts after historycontacts, which keeps 4, so it takes number 5 and the later
    // tables move up by one.
    EXPECT_TRUE(named.contains(QStringLiteral("%1|Заказы|5").arg(page))) << named.join(QLatin1Char('\n')).toStdString();
    // The old number is cut off at the last bar and replaced: the final project table goes from 9
    // to 10 because one page was added before it.
    EXPECT_EQ(named.last(), fixed.last().left(fixed.last().lastIndexOf(QLatin1Char('|'))) + QStringLiteral("|10"));
}

// The fields of each offered table; a name that is no table gives nothing.
TEST_F(ReportWizardProcedures, FieldsOfTables)
{
    const QString page = makePage(QStringLiteral("Заказы"), 5);
    const struct {
        QString table;
        QStringList fields;   // Field|FieldRus|PageRus|Guide
    } cases[] = {
        {QStringLiteral("нет такой"), {}},
        {QStringLiteral("historycontacts"),
         {"Message|Сообщение|История контакта|0", "id_contacts|№ контакта|История контакта|0",
          "date|Дата созд. записи|История контакта|0", "id_user|Пользователь|История контакта|1"}},
        {QStringLiteral("shadowing_contacts"),
         {"Date|Дата создания|Дополнительно|0", "id_contacts|№ контакта|Дополнительно|0",
          "user|Пользователь|Дополнительно|0"}},
        {QStringLiteral("UserTask"),
         {"id_user|Пользователь|Напоминания|1", "id_contacts|№ контакта|Напоминания|0",
          "DateTime|Дата напоминания|Напоминания|0", "IsExecuted|Выполнено|Напоминания|0",
          "notes|Тип напоминания|Напоминания|0"}},
        {QStringLiteral("Contacts_mGuide"), {"id_guide|Значение|Многострочный справочник|1"}},
        {QStringLiteral("PROJECTS_Stage"),
         {"DateCreate|Дата созд. записи|->Этапы (для проектов)|0", "id_user|Пользователь|->Этапы (для проектов)|1"}},
        {page,
         {"1|Товар|Заказы|0", "2|Вид|Заказы|1", "id_contacts|№ контакта|Заказы|0",
          "daterecord|Дата созд. записи|Заказы|0", "id_user|Пользователь|Заказы|1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows(*first, QStringLiteral("select Field, FieldRus, PageRus, Guide from SELECT_FIELDS(:@t, 1) order by id"),
                       {{"t", c.table}}),
                  c.fields)
            << c.table.toStdString();
    }
    // Only the numbering is compared here: six fields, counted from 1 without a gap.
    EXPECT_EQ(rows(*first, QStringLiteral("select id from SELECT_FIELDS('Contacts_AdditionalInfo', 1) order by id")),
              (QStringList{"1", "2", "3", "4", "5", "6"}));
}
