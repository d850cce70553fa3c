#include "tests/imports/ImportsFixture.h"

#include "contacts/ImportCreatingFieldsDialog.h"
#include "contacts/ImportMatchingFieldsDialog.h"
#include "platform/db/DbError.h"
#include "shell/RefusedValueReason.h"
#include "tests/support/Waits.h"

#include <QLineEdit>
#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using ImportNew = ImportsTest;
using ImportOld = ImportsTest;

namespace {
QList<QVariantList> numbered(int rows)
{
    QList<QVariantList> out{{QStringLiteral("Клиент"), QStringLiteral("Сумма")}};
    for (int i = 1; i <= rows; ++i)
        out << QVariantList{QStringLiteral("Клиент %1").arg(i), double(i)};
    return out;
}

int rowOf(QTableWidget* grid, const QString& heading)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == heading)
            return r;
    return -1;
}
} // namespace

// 450 rows: sub-folders "1", "2", "3" of 200, 200 and 50 contacts; 199 rows
// all in the chosen folder. Each ticked column becomes a field with its
// label and edit on the importer's card, named after its heading.
TEST_F(ImportNew, RowsGoIntoSubFoldersOf200)
{
    const struct {
        int rows;
        QList<int> folderCounts;   // sub-folders "1", "2"...; empty: the chosen folder itself
    } cases[] = {{450, {200, 200, 50}}, {199, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const int folder = addFolder(QStringLiteral("Импорт %1").arg(c.rows));
        const QString path = writeBook(numbered(c.rows));
        run(QStringLiteral("delete from Field_Name where Field_Name in ('Клиент', 'Сумма')"));
        QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
        load(w, path, folder);
        ASSERT_EQ(w->gridField->rowCount(), 2);
        EXPECT_EQ(w->rowType(1), excelimport::KindInteger);
        w->setRowChecked(0, true);
        w->setRowChecked(1, true);
        click([&] { w->bbYesClick(); });
        waitImport(w);
        EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне."));
        EXPECT_FALSE(w->bbYes->isVisible());
        EXPECT_EQ(w->lbResult->count(), c.rows);
        if (c.folderCounts.isEmpty()) {
            EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(folder)), c.rows);
        } else {
            for (int i = 0; i < c.folderCounts.size(); ++i)
                EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts l join tree t on t.id_tree = l.id_tree "
                                               "where t.id_parent = %1 and t.name = '%2'").arg(folder).arg(i + 1)),
                          c.folderCounts.at(i));
            EXPECT_EQ(count(QStringLiteral("select count(*) from tree where id_parent = %1").arg(folder)), c.folderCounts.size());
            EXPECT_EQ(count(QStringLiteral("select count(*) from tTreeDen d join tree t on t.id_tree = d.id_tree "
                                           "where t.id_parent = %1 and d.id_role = 1 and d.Den = 1").arg(folder)),
                      c.folderCounts.size());
        }
        const QString client = scalar(QStringLiteral("select Field from Field_Name where Field_Name = 'Клиент'")).toString();
        const QString sum = scalar(QStringLiteral("select Field from Field_Name where Field_Name = 'Сумма'")).toString();
        ASSERT_FALSE(client.isEmpty());
        ASSERT_FALSE(sum.isEmpty());
        EXPECT_EQ(scalar(QStringLiteral("select format_type(atttypid, atttypmod) from pg_attribute where "
                                        "attrelid = 'contacts'::regclass and attname = lower('%1')").arg(sum)).toString(),
                  QStringLiteral("integer"));
        EXPECT_EQ(count(QStringLiteral("select sum(%1) from Contacts").arg(sum)), c.rows * (c.rows + 1) / 2);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Contact_Responsible r join Contacts k on k.id_contacts = r.id_contacts "
                                       "where r.id_user = 1 and k.%1 <> ''").arg(client)), c.rows);
        // The card: a label and an edit bound to each new field.
        EXPECT_EQ(count(QStringLiteral("select count(*) from contacts_design where id_user = 1 and Component = 'Label' "
                                       "and Field in ('Клиент', 'Сумма')")), 2);
        EXPECT_EQ(count(QStringLiteral("select count(*) from contacts_design where id_user = 1 and Component = 'Edit' "
                                       "and lower(Field) in (lower('%1'), lower('%2'))").arg(client, sum)), 2);
        w->close();
        // The next case makes the same fields again under new columns (the
        // old ones keep captions of their own: no two fields share one).
        run(QStringLiteral("update Field_Name set Field_Name = Field_Name || ' (old ' || id || ')' "
                           "where Field_Name in ('Клиент', 'Сумма');"
                           "delete from contacts_design where Component = 'Label'"));
    }
}

// The new fields' labels and edits go below the elements the importer's
// card already has, one line each; a blank row inside the sheet is no
// contact.
TEST_F(ImportNew, NewFieldsGoBelowTheCardAndBlankRowsAreSkipped)
{
    const int folder = addFolder(QStringLiteral("Импорт"));
    const int edit = count(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, X, Y, id_user) "
                                          "values ('Edit', 'Edit', 90, 'Edit1', 10, 40, 1) returning id"));
    run(QStringLiteral("insert into component_position (id_component, id_user, X, Y, Width, Height) "
                       "values (%1, 1, 10, 40, 200, 24)").arg(edit));
    run(QStringLiteral("delete from Field_Name where Field_Name in ('Клиент', 'Сумма')"));
    const QString path = writeBook({{QStringLiteral("Клиент"), QStringLiteral("Сумма")},
                                    {QStringLiteral("Первый"), 1.0},
                                    {QString(), QString()},
                                    {QStringLiteral("Второй"), 2.0}});
    QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
    load(w, path, folder);
    w->setRowChecked(0, true);
    w->setRowChecked(1, true);
    click([&] { w->bbYesClick(); });
    waitImport(w);
    EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(folder)), 2);
    EXPECT_EQ(w->lbResult->count(), 2);
    // Label at 10, edit at 260, lines 25 apart from 10 below the old edit.
    db::Query q(conn, QStringLiteral("select string_agg(Component || ' ' || X || ' ' || Y, ', ' order by Y, X) as P "
                                     "from contacts_design where id_user = 1 and id > %1").arg(edit));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("P")).toString(),
              QStringLiteral("Label 10 74, Edit 260 74, Label 10 99, Edit 260 99"));
    w->close();
}

// The checks before anything is created, in their order.
TEST_F(ImportNew, RefusalsLeaveTheDatabaseAsItWas)
{
    const int folder = addFolder(QStringLiteral("Приёмник"));
    const int full = addFolder(QStringLiteral("С контактами"));
    addContact(full, {{QStringLiteral("Edit1"), QStringLiteral("есть")}});
    const QString columnsBefore = QStringLiteral("select count(*) from pg_attribute where attrelid = 'contacts'::regclass "
                                                 "and attnum > 0 and not attisdropped");
    const int before = count(columnsBefore);
    const QString path = writeBook({{QStringLiteral("Новое"), QStringLiteral("Имя"), QStringLiteral("№")},
                                    {QStringLiteral("a"), QStringLiteral("b"), 1}});
    QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());

    // A folder that holds contacts.
    load(w, path, full);
    w->setRowChecked(0, true);
    click([&] { w->bbYesClick(); });
    EXPECT_EQ(dialogs.messages().last(),
              QStringLiteral("Выберите для переноса ветку без привязанных контактов. Импорт не произведен."));

    // Nothing ticked.
    w->dbLCBTree->setCurrentIndex(w->dbLCBTree->findData(folder));
    w->setRowChecked(0, false);
    click([&] { w->bbYesClick(); });
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Вы не отметили ни одного столбца для переноса."));

    // A heading equal to an existing field stops before any field is made.
    w->setRowChecked(0, true);
    w->setRowChecked(1, true);
    click([&] { w->bbYesClick(); });
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Столбец Имя совпадает с существующим. Перенос запрещен."));
    EXPECT_EQ(count(columnsBefore), before);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name where Field_Name like '%Новое%'")), 0);

    // "№" counts towards the limit of 200 columns but is never read.
    w->setRowChecked(1, false);
    w->setRowChecked(2, true);
    QStringList add;
    for (int i = before; i < 199; ++i)
        add << QStringLiteral("ADD COLUMN filler%1 integer").arg(i);
    run(QStringLiteral("ALTER TABLE Contacts ") + add.join(QStringLiteral(", ")));
    click([&] { w->bbYesClick(); });
    EXPECT_EQ(dialogs.messages().last(),
              QStringLiteral("Число уже созданных и требуемых к созданию столбцов превышает 200. Перенос запрещен."));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 1);

    // Only "№" ticked: nothing to import, nothing said.
    w->setRowChecked(0, false);
    const int shown = int(dialogs.messages().size());
    click([&] { w->bbYesClick(); });
    EXPECT_EQ(dialogs.messages().size(), shown);
    EXPECT_FALSE(w->importRunning());

    // Under the limit the "№" column gets no field.
    w->setRowChecked(0, true);
    w->setRowChecked(2, false);
    click([&] { w->bbYesClick(); });
    waitImport(w);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name where Field_Name = '№'")), 1);   // the number field only
    EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(folder)), 1);
    w->close();
}

// Values are bound with their types: an apostrophe stays, a decimal comma
// becomes a point, dates keep their value, an empty cell is the type's empty
// value and a long text is cut as the column requires (its line says so);
// a failing row is listed and the rows after it go on.
TEST_F(ImportNew, ValuesKeepTheirMeaning)
{
    const int folder = addFolder(QStringLiteral("Значения"));
    const QString longText(300, QChar(u'я'));
    const QDateTime visit(QDate(2021, 3, 14), QTime(15, 9, 26));
    const QString path = writeBook({
        {QStringLiteral("Фамилия"), QStringLiteral("Доля"), QStringLiteral("Визит"), QStringLiteral("Кол")},
        {QStringLiteral("O'Neil"), QStringLiteral("3,5"), visit, 7.0},
        {longText, 2.25, QVariant(), QStringLiteral("много")},
        {QVariant(), QVariant(), visit, 3.0},
    });
    QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
    load(w, path, folder);
    EXPECT_EQ(w->rowType(2), excelimport::KindDate);
    w->setRowType(1, excelimport::KindFloat);   // "3,5" is text in the sheet
    w->setRowType(3, excelimport::KindInteger);
    for (int r = 0; r < 4; ++r)
        w->setRowChecked(r, true);
    click([&] { w->bbYesClick(); });
    waitImport(w);

    auto col = [&](const QString& name) {
        return scalar(QStringLiteral("select Field from Field_Name where Field_Name = '%1'").arg(name)).toString();
    };
    const QString surname = col(QStringLiteral("Фамилия")), share = col(QStringLiteral("Доля")),
                  when = col(QStringLiteral("Визит")), qty = col(QStringLiteral("Кол"));
    db::Query q(conn, QStringLiteral("select %1 as s, %2 as d, %3 as v, %4 as k from Contacts order by id_contacts")
                          .arg(surname, share, when, qty));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);   // the second row fails ("много" is no number)
    EXPECT_EQ(q.fieldByName(QStringLiteral("s")).toString(), QStringLiteral("O'Neil"));
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("d")).toDouble(), 3.5);
    EXPECT_EQ(q.fieldByName(QStringLiteral("v")).toDateTime(), visit);
    EXPECT_EQ(q.fieldByName(QStringLiteral("k")).toInt(), 7);
    q.next();
    EXPECT_EQ(q.fieldByName(QStringLiteral("s")).toString(), QString());
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("d")).toDouble(), 0.0);
    EXPECT_EQ(q.fieldByName(QStringLiteral("k")).toInt(), 3);

    ASSERT_EQ(w->lbResult->count(), 3);
    EXPECT_TRUE(w->lbResult->item(0)->text().startsWith(QStringLiteral("      успешно перенёс: O'Neil,3.5,")));
    // The refused row is named by its sheet, row and column, with the reason
    // in Russian.
    const QString refused = w->lbResult->item(1)->text();
    EXPECT_TRUE(refused.startsWith(QStringLiteral(
        "Не смог перенести: лист «Лист1», строка 3, столбец D «Кол»: значение «много» не записано "
        "(значение не того типа, что хранит поле). Значения: ")))
        << refused.toStdString();
    EXPECT_TRUE(refused.endsWith(QStringLiteral(",2.25,1900-01-01 00:00:00,много"))) << refused.toStdString();
    EXPECT_TRUE(w->lbResult->item(2)->text().startsWith(QStringLiteral("      успешно перенёс: ")));

    // A long text is cut to the column's 250 characters, and its line says so.
    const QString path2 = writeBook({{QStringLiteral("Заметка")}, {longText}});
    load(w, path2, folder);
    run(QStringLiteral("delete from linksTreeContacts"));
    w->setRowChecked(0, true);
    w->bbYes->setVisible(true);
    click([&] { w->bbYesClick(); });
    waitImport(w);
    EXPECT_EQ(scalar(QStringLiteral("select length(%1) from Contacts where %1 <> ''").arg(col(QStringLiteral("Заметка")))).toInt(),
              250);
    EXPECT_TRUE(w->lbResult->item(w->lbResult->count() - 1)->text().contains(QStringLiteral("обрезано до 250 символов")));
    w->close();
}

// Why the database refused a whole row, as the import's line tells it: the
// server's own English reasons in Russian (the original goes to the log), a
// refusal our own routines word in Russian as it is. The errors are the
// server's own, met as a row write meets them.
TEST_F(ImportNew, ARowRefusedWholeIsToldInRussian)
{
    run(QStringLiteral("create temp table refused_rows (n integer check (n > 0), k integer unique)"));
    run(QStringLiteral("insert into refused_rows values (1, 1)"));
    const struct {
        const char* sql;
        const char* reason;
    } cases[] = {
        {"insert into refused_rows values (0, 2)", "значение нарушает правило таблицы"},
        {"insert into refused_rows values (2, 1)", "такое значение уже есть"},
        {"select CREATE_DATABASE('имя с пробелом')",
         "Недопустимое имя базы данных: \"имя с пробелом\" (допустимы буквы, цифры и подчёркивание, не более 63 байт)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            run(QString::fromUtf8(c.sql));
            ADD_FAILURE() << "the server took it";
        } catch (const db::DbError& e) {
            EXPECT_EQ(shared::refusedRowReason(e.sqlState(), e.message()), QString::fromUtf8(c.reason));
        }
    }
}

// "Выход" during the row loop only asks the run to stop: the window stays
// until the loop has ended, the rows written stay, and the new fields get
// their names without brackets.
TEST_F(ImportNew, StopKeepsRowsAndRenamesFields)
{
    const int folder = addFolder(QStringLiteral("Стоп"));
    const QString path = writeBook(numbered(6000));
    QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
    load(w, path, folder);
    w->setRowChecked(0, true);
    w->setRowChecked(1, true);
    w->show();
    click([&] { w->bbYesClick(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w || w->lbResult->count() > 0; }, testwait::hungMs));
    ASSERT_TRUE(w);
    w->bbClose->click();
    EXPECT_TRUE(w);   // still there while the loop runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, testwait::hungMs));
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Операция прервана."));
    const int imported = count(QStringLiteral("select count(*) from Contacts"));
    EXPECT_GT(imported, 0);
    EXPECT_LT(imported, 6000);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name where Field_Name like '[%'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name where Field_Name in ('Клиент', 'Сумма')")), 2);
}

// Headings match fields by display name with "#" and "." ignored; guide
// fields never match; a type that differs is drawn highlighted and the
// server still converts the text.
TEST_F(ImportOld, MatchesByNameAndImportsIntoTheFolder)
{
    run(QStringLiteral("update Field_Name set Field_Name = 'Телфакс' where Field = 'Edit3'"));
    run(QStringLiteral("update Field_Name set Field_Name = 'Тел.факс' where Field = 'Edit1'"));
    EXPECT_EQ(ImportMatchingFieldsDialog::matchField(QStringLiteral("Тел.факс")), QStringLiteral("Edit1"));
    run(QStringLiteral("update Field_Name set Field_Name = 'Имя' where Field = 'Edit1'"));
    EXPECT_EQ(ImportMatchingFieldsDialog::matchField(QStringLiteral("Тел.факс")), QStringLiteral("Edit3"));
    EXPECT_EQ(ImportMatchingFieldsDialog::matchField(QStringLiteral("#тел.ФАКС ")), QStringLiteral("Edit3"));
    EXPECT_EQ(ImportMatchingFieldsDialog::matchField(QStringLiteral("Город")), QString());   // a guide field

    const int folder = addFolder(QStringLiteral("Сопоставление"));
    const QDateTime day(QDate(2020, 2, 29), QTime(0, 0));
    QList<QVariantList> rows{{QStringLiteral("Тел.факс"), QStringLiteral("Город"), QStringLiteral("Дата"),
                              QStringLiteral("Чужое"), QStringLiteral("Имя")}};
    for (int i = 0; i < 250; ++i)
        rows << QVariantList{double(5550000 + i), QStringLiteral("Тула"), day, QStringLiteral("x"), QStringLiteral("O'Neil")};
    const QString path = writeBook(rows);
    QPointer<ImportMatchingFieldsDialog> w = new ImportMatchingFieldsDialog(main.get());
    load(w, path, folder);
    ASSERT_EQ(w->gridField->rowCount(), 3);
    const int phone = rowOf(w->gridField, QStringLiteral("Тел.факс"));
    const int date = rowOf(w->gridField, QStringLiteral("Дата"));
    const int name = rowOf(w->gridField, QStringLiteral("Имя"));
    ASSERT_GE(phone, 0);
    EXPECT_TRUE(w->rowMismatch(phone));
    EXPECT_EQ(w->gridField->item(phone, 0)->background().color(), QColor(254, 133, 92));
    EXPECT_FALSE(w->rowMismatch(date));
    EXPECT_FALSE(w->rowMismatch(name));

    click([&] { w->bbYesClick(); });
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Вы не отметили ни одного столбца для переноса."));
    for (int r : {phone, date, name})
        w->setRowChecked(r, true);
    click([&] { w->bbYesClick(); });
    waitImport(w);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне."));
    // Every row in the chosen folder itself, however many there are.
    EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(folder)), 250);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tree where id_parent = %1").arg(folder)), 0);
    EXPECT_EQ(scalar(QStringLiteral("select Edit3 from Contacts order by id_contacts limit 1")).toString(),
              QStringLiteral("5550000"));
    EXPECT_EQ(scalar(QStringLiteral("select Edit1 from Contacts order by id_contacts limit 1")).toString(),
              QStringLiteral("O'Neil"));
    EXPECT_EQ(scalar(QStringLiteral("select DateEdit1 from Contacts order by id_contacts limit 1")).toDateTime(), day);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where coalesce(Edit2, '') <> ''")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contact_Responsible where id_user = 1")), 250);
    w->close();
}

// A file that is no workbook is refused with a message.
TEST_F(ImportOld, UnreadableFileIsRefused)
{
    QFile bad(dir.filePath(QStringLiteral("old.xls")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a workbook");
    bad.close();
    QPointer<ImportMatchingFieldsDialog> w = new ImportMatchingFieldsDialog(main.get());
    addFolder(QStringLiteral("Папка"));
    ASSERT_TRUE(w->openTreeList());
    w->feEdit->setText(bad.fileName());
    w->feEditChange();
    EXPECT_TRUE(dialogs.messages().last().startsWith(QStringLiteral("Не могу прочитать файл Excel: ")));
    EXPECT_EQ(w->cbSheet->count(), 0);
    click([&] { w->bbYesClick(); });
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Не могу осуществить такой перенос."));
    w->close();
}

// Both kinds of login of a team server import a workbook whose columns
// become new fields: the administrator's login signed in as the CRM
// administrator, the ordinary login as a colleague outside the
// administrators' role who holds the import's menu item and to whom a
// folder with a contact is closed (the row rules then weigh every new
// contact and its link, written in one statement).
TEST_F(ImportNew, EachLoginOfATeamServerImportsWithNewFields)
{
    for (const QString& role : teamLoginRoles()) {
        SCOPED_TRACE(role.toStdString());
        const int user = teamUser(role, {70});
        const int closed = addFolder(QStringLiteral("Закрыта ") + role);
        setRight(closed, 5, 0, 0);
        addContact(closed);
        startAsLogin(user, role);
        const int folder = addFolder(QStringLiteral("Импорт ") + role);
        main->refreshTree();
        const QString client = QStringLiteral("Клиент ") + role;
        const QString sum = QStringLiteral("Сумма ") + role;
        const QString path = writeBook({{client, sum}, {QStringLiteral("Первый"), 1.0}, {QStringLiteral("Второй"), 2.0}});
        QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
        load(w, path, folder);
        w->setRowChecked(0, true);
        w->setRowChecked(1, true);
        dialogs.clear();
        click([&] { w->bbYesClick(); });
        waitImport(w);
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне.")});
        EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(folder)), 2);
        // Each imported contact has its one creation row in the change
        // journal, by the user who imported it.
        EXPECT_EQ(count(QStringLiteral("select count(*) from Shadowing_Contacts s join linksTreeContacts l on l.id_contacts = s.id_contacts "
                                       "where l.id_tree = %1 and s.NewValue = 'CREATE CONTACT' and s.Field = 'id_contacts' "
                                       "and s.\"user\" = %2").arg(folder).arg(user)), 2);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Shadowing_Contacts s join linksTreeContacts l on l.id_contacts = s.id_contacts "
                                       "where l.id_tree = %1").arg(folder)), 2);
        const QString sumField = scalar(QStringLiteral("select Field from Field_Name where Field_Name = '%1'").arg(sum)).toString();
        ASSERT_FALSE(sumField.isEmpty());
        EXPECT_EQ(count(QStringLiteral("select sum(%1) from Contacts").arg(sumField)), 3);
        EXPECT_EQ(count(QStringLiteral("select count(*) from contacts_design where id_user = %3 and Component = 'Label' "
                                       "and Field in ('%1', '%2')").arg(client, sum).arg(user)), 2);
        w->close();
    }
}
