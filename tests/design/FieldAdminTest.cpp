// Administration of contact fields: creating, deleting, renaming and
// converting fields, with the main window and the real routines.
#include "design/DesignWindows.h"
#include "design/DeleteFieldsDialog.h"
#include "design/EditFieldsWindow.h"
#include "design/NewFieldDialog.h"
#include "platform/db/Query.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/design/DesignFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <thread>
#include <vector>

namespace {

class FieldAdmin : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        EditFieldsWindow::exitProgram = [this] { ++exits; };
    }
    void TearDown() override
    {
        for (QWidget* w : std::initializer_list<QWidget*>{NewFieldDialog::instance(), DeleteFieldsDialog::instance(), EditFieldsWindow::instance()})
            delete w;
        WorkspaceTest::TearDown();
    }

    QStringList strings(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next()) {
            const QVariant v = q.value(q.recNo(), q.fieldNames().value(0));
            out << (v.isNull() ? QStringLiteral("~") : v.toString());
        }
        return out;
    }
    int columns() { return scalar(QStringLiteral("select count(*) from pg_attribute where attrelid = "
                                                  "'contacts'::regclass and attnum > 0 and not attisdropped")).toInt(); }

    NewFieldDialog* newColumn()
    {
        auto* w = new NewFieldDialog;
        w->prepareOnShow();
        return w;
    }
    void create(NewFieldDialog* w, const QString& caption, const QString& typeName)
    {
        w->findChild<QLineEdit*>(QStringLiteral("edNewFieldName"))->setText(caption);
        auto* pick = w->findChild<QComboBox*>(QStringLiteral("PickEdit"));
        pick->setCurrentIndex(pick->findText(typeName));
        dialogs.clear();
        click(w, "bbYes");
    }
    QStringList offered(NewFieldDialog* w)
    {
        QStringList out;
        for (const auto& t : w->types())
            out << t.sql;
        return out;
    }

    static void click(QWidget* w, const char* button)
    {
        w->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }

    EditFieldsWindow* editField()
    {
        auto* w = new EditFieldsWindow;
        w->prepareOnShow();
        return w;
    }

    int exits = 0;
};

}   // namespace

// The type list: the catalogue in id order without the types a field cannot
// have, then the two special guides while no field stands for them. Captions
// are refused when another field has them, letter case and trailing blanks
// aside; a refused caption writes nothing.
TEST_F(FieldAdmin, NewFieldTypesAndCaptions)
{
    NewFieldDialog* w = newColumn();
    EXPECT_EQ(offered(w), (QStringList{"varchar(250)", "int", "float", "datetime", "1", "2", "3"}));

    create(w, QStringLiteral("Сумма"), QStringLiteral("целое число"));
    EXPECT_EQ(dialogs.messages().value(0), QStringLiteral("Создано новое поле.\rБез определения прав доступа доступно "
                                                          "только администраторам системы."));
    EXPECT_EQ(strings(QStringLiteral("select Field || ':' || format_type(a.atttypid, a.atttypmod) from Field_Name f "
                                     "join pg_attribute a on a.attrelid = 'contacts'::regclass and a.attname = "
                                     "lower(f.Field) where f.Field_Name = 'Сумма'")),
              (QStringList{"Edit4:integer"}));
    const int before = columns();
    for (const char* taken : {"сумма", "Сумма  ", "ИМЯ", "  "}) {
        create(w, QString::fromUtf8(taken), QStringLiteral("строка"));
        EXPECT_EQ(dialogs.messages().value(0), QString::fromUtf8(taken).trimmed().isEmpty()
                                                   ? QStringLiteral("Вы не внесли наименование поля.")
                                                   : QStringLiteral("Поле с таким наименованием уже существует."))
            << taken;
        // After a missing name the user types it where it is missing.
        if (QString::fromUtf8(taken).trimmed().isEmpty())
            EXPECT_EQ(w->focusWidget(), w->findChild<QWidget*>(QStringLiteral("edNewFieldName")));
    }
    EXPECT_EQ(columns(), before);

    create(w, QStringLiteral("Срок"), QStringLiteral("дата"));
    create(w, QStringLiteral("Отрасль"), QStringLiteral("справочник"));
    EXPECT_EQ(strings(QStringLiteral("select f.Field || ':' || f.Guide || ':' || format_type(a.atttypid, a.atttypmod) "
                                     "from Field_Name f join pg_attribute a on a.attrelid = 'contacts'::regclass and "
                                     "a.attname = lower(f.Field) where f.Field_Name in ('Срок', 'Отрасль') order by f.id")),
              (QStringList{"DateEdit2:0:timestamp without time zone", "Edit5:1:character varying(250)"}));
}

// The special guides: the users guide gets every live user not yet in it,
// the work-schedule guide every live schedule, linked back; afterwards
// neither type is offered again.
TEST_F(FieldAdmin, SpecialGuidesAreFilledAndOfferedOnce)
{
    const int anna = addUser(QStringLiteral("Анна"), {2});
    const int gone = addUser(QStringLiteral("Борис"), {2});
    run(QStringLiteral("update tUser set \"delete\" = 1 where id_user = %1").arg(gone));
    run(QStringLiteral("insert into MultiGuideSheduler (Value, bitDelete) values ('Пятидневка', 0), ('Старая', 1)"));
    NewFieldDialog* w = newColumn();
    create(w, QStringLiteral("Ответственный"), QStringLiteral("Пользователи"));
    create(w, QStringLiteral("График"), QStringLiteral("Расписание работы"));
    EXPECT_EQ(offered(w), (QStringList{"varchar(250)", "int", "float", "datetime", "1"}));
    const QString users = scalar(QStringLiteral("select Field from Field_Name where AdvancedNameGuide = 'tUser'")).toString();
    EXPECT_EQ(strings(QStringLiteral("select Value from MultiGuide where FieldName = '%1' order by Value").arg(users)),
              (QStringList{QStringLiteral("Анна"), scalar(QStringLiteral("select name from tUser where id_user = 1")).toString()}));
    EXPECT_EQ(strings(QStringLiteral("select m.Value || '|' || m.PageSpravName from MultiGuideSheduler s join MultiGuide m "
                                     "on m.id = s.id_MultiGuide")),
              (QStringList{"Пятидневка|График"}));
    EXPECT_EQ(scalar(QStringLiteral("select Guide from Field_Name where Field_Name = 'График'")).toInt(), 1);
    // A user added later is added by filling again, the others are not repeated.
    addUser(QStringLiteral("Вера"), {2});
    NewFieldDialog::fillSpecialGuide(QStringLiteral("tUser"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MultiGuide where FieldName = '%1'").arg(users)).toInt(), 3);
    (void)anna;
}

// Contacts may have at most 200 columns: with 199 one more field is made,
// with 200 the limit message is shown and nothing is added.
TEST_F(FieldAdmin, ColumnLimit)
{
    QStringList add;
    for (int i = columns(); i < 198; ++i)
        add << QStringLiteral("ALTER TABLE Contacts ADD COLUMN filler%1 integer").arg(i);
    run(add.join(QLatin1Char(';')));
    ASSERT_EQ(columns(), 198);
    NewFieldDialog* w = newColumn();
    create(w, QStringLiteral("Сто девяносто девятое"), QStringLiteral("строка"));
    ASSERT_EQ(columns(), 199);
    create(w, QStringLiteral("Двухсотое"), QStringLiteral("строка"));
    EXPECT_EQ(columns(), 200);
    create(w, QStringLiteral("Лишнее"), QStringLiteral("строка"));
    EXPECT_EQ(dialogs.messages().value(0), QStringLiteral("Число полей в контактах не может превышать 200. Удалите "
                                                          "ненужные поля и попробуйте снова."));
    EXPECT_EQ(columns(), 200);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field_Name = 'Лишнее'")).toInt(), 0);
}

// Deleting: a field used by another user's task settings asks once; Cancel
// keeps it while the other ticked fields go. A guide field takes its values
// and hides its page columns. A drop the server refuses is reported and
// leaves that field whole, references included.
TEST_F(FieldAdmin, DeleteFields)
{
    const int vera = addUser(QStringLiteral("Вера"), {2});
    run(QStringLiteral("insert into tFieldsForTask (id_user, EngFieldName) values (%1, 'Edit1'), (1, 'DateEdit1')").arg(vera));
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, PageSpravName) values ('Edit2', 'Москва', 'Город');"
                       "insert into PageField (PageName, Field, FieldRus, StringType, GuideName, DeletePages) "
                       "values ('PageForCont1', '1', 'Город', 'varchar(250)', 'Город', 0)"));
    auto* w = new DeleteFieldsDialog;
    w->prepareOnShow();
    for (const char* c : {"Имя", "Город"})
        w->setTicked(QString::fromUtf8(c), true);
    dialogs.queueResult(Answer::Ok);       // the general warning
    dialogs.queueResult(Answer::Cancel);   // "Имя" is used by Вера's tasks
    click(w, "bbApple");
    EXPECT_EQ(dialogs.texts().value(1), QStringLiteral("Поле Имя связано с задачами пользователя Вера. Вы уверены, что "
                                                       "желаете его удалить?"));
    EXPECT_EQ(dialogs.texts().size(), 2);
    EXPECT_EQ(strings(QStringLiteral("select Field_Name from Field_Name order by id")),
              (QStringList{"№", "Имя", "Телефон", "Дата"}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MultiGuide where FieldName = 'Edit2'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select DeletePages from PageField where GuideName = 'Город'")).toInt(), 1);
    EXPECT_TRUE(scalar(QStringLiteral("select to_regclass('contacts') is not null and not exists (select 1 from "
                                      "pg_attribute where attrelid = 'contacts'::regclass and attname = 'edit2' "
                                      "and not attisdropped)")).toBool());

    // The second time Вера's field goes (OK), and its task reference with it;
    // "Дата" is held by a view, so the server refuses to drop it.
    delete DeleteFieldsDialog::instance();
    run(QStringLiteral("create view held_date as select DateEdit1 from Contacts"));
    w = new DeleteFieldsDialog;
    w->prepareOnShow();
    for (const char* c : {"Имя", "Дата"})
        w->setTicked(QString::fromUtf8(c), true);
    dialogs.clear();
    click(w, "bbApple");
    EXPECT_EQ(strings(QStringLiteral("select Field_Name from Field_Name order by id")),
              (QStringList{"№", "Телефон", "Дата"}));
    EXPECT_EQ(strings(QStringLiteral("select EngFieldName from tFieldsForTask order by id_user")),
              (QStringList{"DateEdit1", "id_contacts"}));
    ASSERT_FALSE(dialogs.messages().isEmpty());
    EXPECT_TRUE(dialogs.messages().last().startsWith(QStringLiteral("Поле \"Дата\" не удалено: ")))
        << dialogs.messages().last().toStdString();
}

// Renaming: "Сумма" / "сумма" and a caption of a field the user cannot see
// are duplicates and nothing is written; "№" stays "№" or "#"; a guide's
// page columns and values follow its new caption.
TEST_F(FieldAdmin, RenameFields)
{
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, PageSpravName) values ('Edit2', 'Москва', 'Город');"
                       "insert into PageField (PageName, Field, FieldRus, StringType, GuideName, DeletePages) "
                       "values ('PageForCont1', '1', 'Город', 'varchar(250)', 'Город', 0)"));
    EditFieldsWindow* w = editField();
    const int name = w->rowOfField(QStringLiteral("Edit1"));
    const int phone = w->rowOfField(QStringLiteral("Edit3"));
    const int city = w->rowOfField(QStringLiteral("Edit2"));
    const int number = w->rowOfField(QStringLiteral("id_contacts"));
    const QString duplicates = QStringLiteral("У некоторых полей одинаковые названия. Изменения не внесены.");
    struct Case {
        int row;
        const char* caption;
        const char* message;
    } refused[] = {{name, "Телефон ", "У некоторых полей одинаковые названия. Изменения не внесены."},
                   {name, "ТЕЛЕФОН", "У некоторых полей одинаковые названия. Изменения не внесены."},
                   {number, "Номер", "Поле \"№\" изменять нельзя."}};
    for (const Case& c : refused) {
        w->prepareOnShow();
        w->setCaption(c.row, QString::fromUtf8(c.caption));
        dialogs.clear();
        click(w, "bbSave");
        EXPECT_EQ(dialogs.messages().value(0), QString::fromUtf8(c.message)) << c.caption;
        EXPECT_EQ(strings(QStringLiteral("select Field_Name from Field_Name order by id")),
                  (QStringList{"№", "Имя", "Город", "Телефон", "Дата"}));
    }
    EXPECT_EQ(w->caption(number), QStringLiteral("№"));

    // A field hidden from the user keeps its caption for itself.
    run(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values ('Edit9', 'Скрытое', 0)"));
    const int clerk = addUser(QStringLiteral("Клерк"), {2});
    run(QStringLiteral("insert into tColumnRole (id_role, id_column) select 2, id from Field_Name "
                       "where Field in ('Edit1', 'Edit3')"));
    currentUserId = clerk;
    w->prepareOnShow();
    ASSERT_EQ(w->rowCount(), 2);
    w->setCaption(w->rowOfField(QStringLiteral("Edit1")), QStringLiteral("скрытое"));
    dialogs.clear();
    click(w, "bbSave");
    EXPECT_EQ(dialogs.messages().value(0), duplicates);
    currentUserId = 1;

    w->prepareOnShow();
    w->setCaption(w->rowOfField(QStringLiteral("Edit2")), QStringLiteral(" Населённый пункт "));
    w->setCaption(w->rowOfField(QStringLiteral("id_contacts")), QStringLiteral("#"));
    dialogs.clear();
    click(w, "bbSave");
    EXPECT_EQ(strings(QStringLiteral("select Field_Name from Field_Name where Field <> 'Edit9' order by id")),
              (QStringList{"#", "Имя", "Населённый пункт", "Телефон", "Дата"}));
    EXPECT_EQ(scalar(QStringLiteral("select GuideName from PageField")).toString(), QStringLiteral("Населённый пункт"));
    EXPECT_EQ(scalar(QStringLiteral("select PageSpravName from MultiGuide")).toString(), QStringLiteral("Населённый пункт"));
    (void)phone;
    (void)city;
}

// String to guide: " A", "A " and "a" become one value "A" held by all
// three, NULL and blank stay; the elements get their guide button and the
// program ends with its message. A failure halfway changes nothing.
TEST_F(FieldAdmin, StringFieldBecomesGuide)
{
    const int folder = addFolder(QStringLiteral("Все"));
    QList<int> ids;
    for (const QVariant& v : {QVariant(QStringLiteral(" A")), QVariant(QStringLiteral("A ")), QVariant(QStringLiteral("a")),
                              QVariant(QStringLiteral("Б")), QVariant(), QVariant(QStringLiteral(" "))})
        ids << addContact(folder, {{QStringLiteral("Edit3"), v}});
    const QStringList before = strings(QStringLiteral("select coalesce(Edit3, '~') from Contacts order by id_contacts"));

    // A constraint that refuses the ids: the values and the contacts stay.
    run(QStringLiteral("alter table Contacts add constraint no_ids check (Edit3 !~ '^[0-9]+$')"));
    EditFieldsWindow* w = editField();
    w->setCurrentRow(w->rowOfField(QStringLiteral("Edit3")));
    dialogs.clear();
    click(w, "bbCreateGuide");
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Вы уверены, что желаете преобразовать поле \"Телефон\" в справочник?"));
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(strings(QStringLiteral("select coalesce(Edit3, '~') from Contacts order by id_contacts")), before);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MultiGuide")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select Guide from Field_Name where Field = 'Edit3'")).toInt(), 0);
    delete EditFieldsWindow::instance();

    run(QStringLiteral("alter table Contacts drop constraint no_ids"));
    w = editField();
    w->setCurrentRow(w->rowOfField(QStringLiteral("Edit3")));
    dialogs.clear();
    click(w, "bbCreateGuide");
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(dialogs.messages().value(0), QStringLiteral("Поле успешно преобразовано в справочник. \rПрограмма будет "
                                                          "выключена для применения изменений."));
    EXPECT_EQ(strings(QStringLiteral("select Value || '|' || PageSpravName from MultiGuide where FieldName = 'Edit3' "
                                     "order by Value")),
              (QStringList{"Б|Телефон", "A|Телефон"}));
    const QString a = scalar(QStringLiteral("select id from MultiGuide where Value = 'A'")).toString();
    const QString b = scalar(QStringLiteral("select id from MultiGuide where Value = 'Б'")).toString();
    EXPECT_EQ(strings(QStringLiteral("select coalesce(Edit3, '~') from Contacts order by id_contacts")),
              (QStringList{a, a, a, b, "~", " "}));
    EXPECT_EQ(scalar(QStringLiteral("select ShowButton from contacts_design where Field = 'Edit3'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select Guide from Field_Name where Field = 'Edit3'")).toInt(), 1);
}

// Refusals of the conversions: only a string field becomes a guide, only a
// guide a string field, and a guide of the field's caption must not exist.
TEST_F(FieldAdmin, ConversionRefusals)
{
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, PageSpravName) values ('X', 'x', 'телефон ')"));
    EditFieldsWindow* w = editField();
    struct Case {
        const char* field;
        bool toGuide;
        const char* message;
    } cases[] = {{"DateEdit1", true, "Преобразовать в справочник можно только строковое поле."},
                 {"Edit2", true, "Преобразовать в справочник можно только строковое поле."},
                 {"Edit3", true, "Такой справочник уже есть. Переименуйте поле."},
                 {"Edit1", false, "Преобразовать в строковое поле можно только справочник."}};
    for (const Case& c : cases) {
        w->setCurrentRow(w->rowOfField(QString::fromLatin1(c.field)));
        dialogs.clear();
        click(w, c.toGuide ? "bbCreateGuide" : "btnField");
        EXPECT_EQ(dialogs.texts(), (QStringList{QString::fromUtf8(c.message)})) << c.field;
    }
    EXPECT_EQ(exits, 0);
}

// Guide to string: contacts and the cells of page columns bound to the guide
// get their texts back; the page columns lose the guide, the values go.
TEST_F(FieldAdmin, GuideBecomesStringField)
{
    const int folder = addFolder(QStringLiteral("Все"));
    run(QStringLiteral("insert into MultiGuide (id, FieldName, Value, PageSpravName) values "
                       "(701, 'Edit2', 'Москва', 'Город'), (702, 'Edit2', 'Тверь', 'Город');"
                       "select INSERT_PAGE_FIELD('1', 'Филиал', 'PageForCont7', 'строка', 'Город');"
                       "select INSERT_PAGE_FIELD('2', 'Заметка', 'PageForCont7', 'строка', NULL);"
                       "select Insert_New_Page('PageForCont7', 'Филиалы', 0, 0, 1)"));
    const int c1 = addContact(folder, {{QStringLiteral("Edit2"), QStringLiteral("701")}});
    const int c2 = addContact(folder, {{QStringLiteral("Edit2"), QStringLiteral("702")}});
    run(QStringLiteral("insert into pageforcont7 (id_contacts, \"1\", \"2\") values (%1, '702', '701'), (%2, '701', NULL)")
            .arg(c1)
            .arg(c2));
    EditFieldsWindow* w = editField();
    w->setCurrentRow(w->rowOfField(QStringLiteral("Edit2")));
    dialogs.clear();
    click(w, "btnField");
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Вы уверены, что желаете преобразовать справочник \"Город\" в "
                                                       "текстовое поле?"));
    EXPECT_EQ(strings(QStringLiteral("select Edit2 from Contacts order by id_contacts")), (QStringList{"Москва", "Тверь"}));
    EXPECT_EQ(strings(QStringLiteral("select \"1\" || '|' || coalesce(\"2\", '~') from pageforcont7 order by id")),
              (QStringList{"Тверь|701", "Москва|~"}));
    EXPECT_EQ(strings(QStringLiteral("select coalesce(GuideName, '~') from PageField order by id")), (QStringList{"", "~"}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MultiGuide")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select Guide from Field_Name where Field = 'Edit2'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select ShowButton from contacts_design where Field = 'Edit2'")).toInt(), 0);
}

// The menu's commands open the windows registered under their class names.
TEST_F(FieldAdmin, WindowsAreRegistered)
{
    installDesignWindows();
    for (const char* name : {"NewFieldDialog", "DeleteFieldsDialog", "EditFieldsWindow"})
        EXPECT_TRUE(MainWindow::windowAvailable(name)) << name;
}

// A structure change waits a few seconds at most for a table another user
// holds, then says so and changes nothing.
TEST_F(FieldAdmin, BusyTablesAreReportedNotWaitedFor)
{
    db::Connection other;
    other.open(params);
    db::Transaction hold(other);
    other.exec(QStringLiteral("lock table Contacts in row exclusive mode"));

    NewFieldDialog* w = newColumn();
    create(w, QStringLiteral("Сумма"), QStringLiteral("строка"));
    EXPECT_EQ(dialogs.messages(), (QStringList{"С контактами сейчас работают другие пользователи. Повторите попытку позже."}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field_Name = 'Сумма'")).toInt(), 0);

    auto* del = new DeleteFieldsDialog;
    del->prepareOnShow();
    del->setTicked(QStringLiteral("Телефон"), true);
    dialogs.clear();
    click(del, "bbApple");
    EXPECT_EQ(dialogs.messages(), (QStringList{"С контактами сейчас работают другие пользователи. Поле \"Телефон\" не "
                                               "удалено, повторите попытку позже."}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field_Name = 'Телефон'")).toInt(), 1);
}

// One caption, one field, however fields are made: the routine every path
// uses (the field window, the import, the workbook) checks the caption under
// its lock. Two sessions making "Станция" at once - the second waiting on the
// first's open transaction - end with one field; the second is told.
TEST_F(FieldAdmin, TwoSessionsMakingOneCaptionGetOneField)
{
    db::Connection second;
    second.open(params);
    signInAs(second, 1);
    auto make = [](db::Connection& c, const QString& caption) {
        return db::Query(c, QStringLiteral("select RealName from INSERT_COLUMN_MOVE('Edit', :@c, 'varchar(250)', 0::smallint, 1)"))
            .bind(QStringLiteral("c"), caption)
            .run()
            .fieldByName(QStringLiteral("RealName"))
            .toString();
    };
    struct Case {
        const char* first;
        const char* second;
    };
    for (const Case c : {Case{"Станция", "Станция"}, Case{"Регион", "регион  "}}) {
        SCOPED_TRACE(c.second);
        conn.exec(QStringLiteral("begin"));
        const QString made = make(conn, QString::fromUtf8(c.first));
        QString refusal;
        std::thread other([&] {
            try {
                make(second, QString::fromUtf8(c.second));
            } catch (const db::DbError& e) {
                refusal = e.sqlState() + QLatin1Char(' ') + e.message();
            }
        });
        conn.exec(QStringLiteral("commit"));
        other.join();
        EXPECT_FALSE(made.isEmpty());
        EXPECT_EQ(refusal, QStringLiteral("23505 Поле «%1» уже существует.").arg(QString::fromUtf8(c.second).trimmed()));
        EXPECT_EQ(strings(QStringLiteral("select Field from Field_Name where lower(rtrim(Field_Name)) = lower('%1')")
                              .arg(QString::fromUtf8(c.first))),
                  QStringList{made});
    }
}

// Both kinds of login of a team server rename and delete fields through the
// windows: the administrator's login signed in as the CRM administrator, the
// ordinary login as a colleague outside the administrators' role who holds
// the field editing and deleting menu items; the ordinary login's structure
// changes run with the owner's rights.
TEST_F(FieldAdmin, EachLoginOfATeamServerRenamesAndDeletesFields)
{
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, PageSpravName) values ('Edit2', 'Москва', 'Город')"));
    const struct {
        const char* field;
        const char* caption;
        const char* deleted;
        const char* column;
    } cases[] = {{"Edit1", "Имя клиента", "Телефон", "edit3"}, {"Edit2", "Населённый пункт", "Дата", "dateedit1"}};
    ASSERT_EQ(std::size(cases), size_t(teamLoginRoles().size()));
    for (int i = 0; i < teamLoginRoles().size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(teamLoginRoles().at(i).toStdString());
        delete EditFieldsWindow::instance();
        delete DeleteFieldsDialog::instance();
        startAsLogin(teamUser(teamLoginRoles().at(i), {73, 74}), teamLoginRoles().at(i));

        EditFieldsWindow* edit = editField();
        edit->setCaption(edit->rowOfField(QString::fromLatin1(c.field)), QString::fromUtf8(c.caption));
        dialogs.clear();
        click(edit, "bbSave");
        EXPECT_EQ(dialogs.messages(), QStringList());
        EXPECT_EQ(scalar(QStringLiteral("select Field_Name from Field_Name where Field = '%1'").arg(QLatin1String(c.field)))
                      .toString(),
                  QString::fromUtf8(c.caption));

        auto* del = new DeleteFieldsDialog;
        del->prepareOnShow();
        del->setTicked(QString::fromUtf8(c.deleted), true);
        dialogs.clear();
        dialogs.queueResult(Answer::Ok);   // the general warning
        click(del, "bbApple");
        EXPECT_EQ(dialogs.messages(), QStringList());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field_Name = '%1'")
                             .arg(QString::fromUtf8(c.deleted))).toInt(), 0);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from pg_attribute where attrelid = 'contacts'::regclass "
                                        "and attname = '%1' and not attisdropped").arg(QLatin1String(c.column))).toInt(), 0);
    }
    // The guide's values follow its new caption.
    EXPECT_EQ(scalar(QStringLiteral("select PageSpravName from MultiGuide")).toString(), QStringLiteral("Населённый пункт"));
}

// Colleagues at once: the window writes only the captions its user changed,
// each only while it is still the one shown. A caption a colleague made
// meanwhile is refused and told; a colleague's rename of another field stays;
// a colleague's rename of the same field is told and kept. Afterwards the
// window shows the captions as they are.
TEST_F(FieldAdmin, RenameKeepsWhatAColleagueChangedMeanwhile)
{
    db::Connection colleague;
    colleague.open(params);
    signInAs(colleague, 1);
    auto asColleague = [&](const QString& sql) { colleague.exec(sql); };
    const QString header = QStringLiteral("Не сохранены наименования:\n");
    const QString footer = QStringLiteral("\nВ окне показаны текущие наименования полей.");
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::vector<std::pair<const char*, const char*>> renames;   // field, new caption
        QStringList told;       // the lines of what the user is told (none: nothing)
        QStringList after;      // the captions of Edit1, Edit2, Edit3 and the colleague's field
    };
    const Case cases[] = {
        {"a colleague's new field has the caption",
         [&] { db::Query(colleague, QStringLiteral("select RealName from INSERT_COLUMN_MOVE('Edit', 'Регион', 'varchar(250)', 0::smallint, 1)")).open(); },
         {{"Edit2", "регион "}}, {"«Город» → «регион»: поле с таким наименованием уже существует."},
         {"Имя", "Город", "Телефон", "Регион"}},
        {"a colleague renamed another field",
         [&] { asColleague(QStringLiteral("update Field_Name set Field_Name = 'ФИО' where Field = 'Edit1'")); },
         {{"Edit3", "Мобильный"}}, {}, {"ФИО", "Город", "Мобильный"}},
        {"a colleague renamed the same field",
         [&] { asColleague(QStringLiteral("update Field_Name set Field_Name = 'ФИО' where Field = 'Edit1'")); },
         {{"Edit1", "Клиент"}}, {"«Имя» → «Клиент»: другой пользователь уже изменил это наименование на «ФИО»."},
         {"ФИО", "Город", "Телефон"}},
        {"a chain of renames, no colleague", [] {}, {{"Edit2", "Регион"}, {"Edit3", "Город"}}, {},
         {"Имя", "Регион", "Город"}},
        {"a colleague swapped the captions the chain leans on",
         [&] { asColleague(QStringLiteral("update Field_Name set Field_Name = case Field when 'Edit1' then 'Город' "
                                          "else 'Имя' end where Field in ('Edit1', 'Edit2')")); },
         {{"Edit2", "Регион"}, {"Edit3", "Город"}},
         {"«Город» → «Регион»: другой пользователь уже изменил это наименование на «Имя».",
          "«Телефон» → «Город»: поле с таким наименованием уже существует."},
         {"Город", "Имя", "Телефон"}},
        {"a colleague deleted the field",
         [&] { asColleague(QStringLiteral("select tarvix_delete_contact_field('Телефон')")); },
         {{"Edit3", "Мобильный"}, {"Edit1", "Клиент"}},
         {"«Телефон» → «Мобильный»: другой пользователь удалил это поле.", "Остальные наименования сохранены."},
         {"Клиент", "Город"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("update Field_Name set Field_Name = case Field when 'Edit1' then 'Имя' when 'Edit2' then 'Город' "
                           "else 'Телефон' end where Field in ('Edit1', 'Edit2', 'Edit3')"));
        ASSERT_EQ(strings(QStringLiteral("select Field_Name from Field_Name where Field like 'Edit_' order by id")),
                  (QStringList{"Имя", "Город", "Телефон"}));
        delete EditFieldsWindow::instance();
        EditFieldsWindow* w = editField();
        c.meanwhile();
        for (const auto& [field, caption] : c.renames)
            w->setCaption(w->rowOfField(QString::fromLatin1(field)), QString::fromUtf8(caption));
        dialogs.clear();
        click(w, "bbSave");
        EXPECT_EQ(dialogs.messages(),
                  c.told.isEmpty() ? QStringList() : QStringList{header + c.told.join(QLatin1Char('\n')) + footer});
        EXPECT_EQ(strings(QStringLiteral("select Field_Name from Field_Name where Field not in ('id_contacts', 'DateEdit1') "
                                         "order by id")),
                  c.after);
        if (!c.told.isEmpty()) {
            // The window stays, showing the captions as they are now.
            ASSERT_EQ(EditFieldsWindow::instance(), w);
            QStringList shown;
            for (const QString& f : {QStringLiteral("Edit1"), QStringLiteral("Edit2"), QStringLiteral("Edit3")})
                if (w->rowOfField(f) >= 0)
                    shown << w->caption(w->rowOfField(f));
            EXPECT_EQ(shown, c.after.mid(0, 3));
        }
        // Undo the colleague's field for the next case.
        run(QStringLiteral("delete from Field_Name where Field not in ('id_contacts', 'Edit1', 'Edit2', 'Edit3', 'DateEdit1')"));
    }
}

// The database keeps one field per caption whoever writes it: a direct
// statement of a login is refused like the window; a swap of two captions in
// one statement passes.
TEST_F(FieldAdmin, TheDatabaseKeepsCaptionsApart)
{
    for (const char* sql : {"update Field_Name set Field_Name = 'ГОРОД ' where Field = 'Edit1'",
                            "insert into Field_Name (Field, Field_Name) values ('Edit8', 'имя')"}) {
        SCOPED_TRACE(sql);
        try {
            run(QString::fromUtf8(sql));
            ADD_FAILURE() << "written";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("23505"));
        }
    }
    run(QStringLiteral("update Field_Name set Field_Name = case Field when 'Edit1' then 'Город' else 'Имя' end "
                       "where Field in ('Edit1', 'Edit2')"));
    EXPECT_EQ(strings(QStringLiteral("select Field_Name from Field_Name where Field in ('Edit1', 'Edit2') order by Field")),
              (QStringList{"Город", "Имя"}));
}
