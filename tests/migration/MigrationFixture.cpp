/*
 * Drives the program's own save and apply windows against a PostgreSQL database and gives tests
 * the means to inspect the result. A test fills the source database, saves it to a workbook in a
 * temporary directory, applies that workbook under a fresh name, then compares rows read from both
 * databases. The names in `created` and the connections in `m_opened` live until teardown, which
 * closes the connections before dropping the databases. Progress is recorded anew for each window.
 */
#include "tests/migration/MigrationFixture.h"

#include "admin/SaveConfigurationDialog.h"
#include "admin/ApplyConfigurationDialog.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/Workbook.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

// `created` may also hold names that never became databases, since tests register a name before an
// apply that is expected to be refused.
void MigrationTest::TearDown()
{
    // PostgreSQL will not plainly drop a database that still has sessions, so the test's own
    // connections go first. After a successful apply the program works on a created database too,
    // hence the base teardown also precedes the drops.
    m_opened.clear();
    SwitchTest::TearDown();
    for (const QString& n : created)
        testdb::dropDatabase(n);
}

// Ids are fixed so that tests can name them in their expectations: the highest guide id is 502, so
// the first guide entry added to the new database must get 503. Deleted rows (page 43, state 72,
// report 11) stand beside live ones to show that a save leaves them out, and rows of a second user
// show that only the saving user's filters and window places travel.
void MigrationTest::fillConfiguration()
{
    // Must come before the statements: this id replaces every %1 in them.
    otherUser = addUser(QStringLiteral("second"), {1});
    // With false as its third argument, setval makes the next id exactly the given number: the
    // pages become 41, 42, 43 and their fields 301 to 305 in call order. Reordering or adding
    // calls shifts these ids, and the auto-calculation that links 301 to 302 would then point at
    // other fields.
    run(QStringLiteral(
        "ALTER TABLE Contacts ADD COLUMN NumInt integer, ADD COLUMN NumBig bigint, ADD COLUMN Flag smallint, "
        "ADD COLUMN Fl double precision, ADD COLUMN Summa numeric(19,4), ADD COLUMN Memo text, ADD COLUMN Pic bytea, "
        "ADD COLUMN Short varchar(100);"
        "INSERT INTO Field_Name (id, Field, Field_Name, Guide, NotMayByDeleted) VALUES "
        "(601, 'NumInt', 'Число', 0, 1), (602, 'Short', 'Код', 1, 0);"
        "INSERT INTO MultiGuide (id, FieldName, Value, TypeName, id_parent, PageSpravName) VALUES "
        "(501, 'Edit2', 'Москва', 'город', NULL, 'спр'), (502, 'Edit2', 'Центр', 'район', 501, 'спр');"
        // Pages and their fields as the program makes them (numbered 41-43 and 301-305).
        "SELECT setval(pg_get_serial_sequence('pagename', 'id'), 41, false);"
        "SELECT Insert_New_Page('PageForCont41', 'Сделки', 1, 0, 1);"
        "SELECT Insert_New_Page('PageForCont42', 'Звонки', 2, 0, 1);"
        "SELECT Insert_New_Page('PageForCont43', 'Старая', 0, 0, 1);"
        "UPDATE PageName SET DeletePages = 1 WHERE id = 43;"
        "SELECT setval(pg_get_serial_sequence('pagefield', 'id'), 301, false);"
        "SELECT INSERT_PAGE_COLUMN('summa', 'Сумма', 'PageForCont41', 'строка', 'спр');"
        "SELECT INSERT_PAGE_COLUMN('kol', 'Кол', 'PageForCont42', 'целое число', '');"
        "SELECT INSERT_PAGE_COLUMN('x', 'X', 'PageForCont43', 'целое число', '');"
        "SELECT INSERT_PAGE_COLUMN('dt', 'Дата', 'PageForCont41', 'дата', '');"
        "SELECT INSERT_PAGE_COLUMN('note', 'Заметка', 'PageForCont42', 'текст', '');"
        "UPDATE PageField SET AutoCalculateField = CASE WHEN id = 301 THEN 1 ELSE 0 END;"
        "INSERT INTO PageField_AutoCalc (id_pagefield, id_pagefield1, Oper, Procent) VALUES (301, 302, 1, 10);"
        "INSERT INTO FIELDS_CHECK (id_field, \"check\") VALUES (601, 1), (602, 0);"
        "INSERT INTO ListCondition (id, name, UserName, DateTime, FlagDelete) VALUES "
        "(71, 'Новый', 'user', now(), 0), (72, 'Закрыт', 'user', now(), 1);"
        "INSERT INTO TaskCondition (id, name, DateTime, UserName, FlagDelete, id_condition, CurDay) VALUES "
        "(81, 'Позвонить', now(), 'user', 0, 71, 3), (82, 'Забыть', now(), 'user', 0, 72, 1);"
        "INSERT INTO GuideTask (id, Name, FlagDelete) VALUES (91, 'Встреча', 0), (92, 'Звонок', 1);"
        "INSERT INTO AdvReport (id_advreport, name, comment, id_user, date, \"delete\") VALUES "
        "(10, 'Отчёт А', 'первый', 1, now(), 0), (11, 'Удалён', 'x', 1, now(), 1), (12, 'Отчёт Б', 'второй', 1, now(), 0);"
        "INSERT INTO AdvTable1 (id, id_advreport, intStep, field1alias, IfingAlias, field2alias, FieldResAlias) VALUES "
        "(5, 10, 1, 'a', '=', 'b', 'c');"
        "INSERT INTO AdvTable2 (id, id_advreport, intStep, Fieldalias, FieldResAlias, FieldNewName) VALUES (6, 10, 1, 'a', 'b', 'c');"
        "INSERT INTO AdvTable3 (id, id_advreport, intStep, field1alias, IfingAlias, field2alias, LinksEng, Links) VALUES "
        "(7, 12, 2, 'a', 'b', 'c', 'and', 'и');"
        "INSERT INTO AdvTableField (id, id_advreport, PageName, PageNameRus, FieldName, FieldNameRus, AliasName) VALUES "
        "(8, 12, 'Contacts', 'Контакты', 'Edit1', 'Имя', 'f1');"
        "INSERT INTO AdvReportTable (id, id_advreport, Name, NameRus, Type) VALUES (9, 12, 'Contacts', 'Контакты', 1);"
        "INSERT INTO AdvReportFieldCheck (id, id_advreport, RealTable, TableName, RealField, Field, Type, guide) VALUES "
        "(13, 12, 'Contacts', 'Контакты', 'Edit2', 'Город', 0, 1);"
        "INSERT INTO tRole (id_role, name, comment) VALUES (7, 'Менеджеры', 'продажи');"
        "INSERT INTO tMenuRole (id, id_menu, id_role) VALUES (901, 5, 7);"
        "INSERT INTO tTreeDen (id, id_role, id_tree, Den, ReadOnly) VALUES (902, 7, 1, 1, 1);"
        "INSERT INTO tUserPage (id, id_role, id_page, OnlyRead, WithoutTime) VALUES (903, 7, 41, 1, 0);"
        "INSERT INTO tUserTree (id, id_role, Edit_Tree) VALUES (904, 7, 1);"
        "INSERT INTO tColumnRole (id, id_role, id_column, OnlyRead, ControlExit, StopExit) VALUES (905, 7, 601, 1, 0, 1);"
        "INSERT INTO tRoleCardEdit (id, id_role, Visible) VALUES (906, 7, 1);"
        "INSERT INTO tree (id_tree, name, id_parent, id_user) VALUES (77, 'Клиенты', 1, 1);"
        "INSERT INTO FILTERS_NAME (id_filtersname, name, create_date, id_user, id_tree) VALUES "
        "(61, 'Мой', now(), 1, 77), (62, 'Чужой', now(), %1, 1);"
        "INSERT INTO FILTERS_STEP (id, id_filtersname, id_tree, id_step) VALUES (63, 61, 77, 1), (64, 62, 1, 1);"
        "INSERT INTO FILTERS (id, id_filtersname, id_step, Field_Name, ifing, Cr, AndField, id_user) VALUES "
        "(65, 61, 1, 'Edit1', 1, 'Иван', 'and', 1), (66, 62, 1, 'Edit1', 1, 'Пётр', 'and', %1);"
        "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, ColumnWidth, ColumnIndex, "
        "ColumnVisible) VALUES ('Edit', 'Edit', 9, 'Edit3', %1, 0, 50, 1, 1);"
        "INSERT INTO POSITION_FORMS (FormName, X, Y, Width, Height, id_user) VALUES "
        "('frmMain', 100, 40, 800, 600, 1), ('frmOther', 1, 2, 3, 4, %1);"
        "INSERT INTO component_position (id_component, id_user, X, Y, fsBold, FontName) VALUES "
        "(1, 1, 5, 6, 1, 'Arial'), (2, %1, 7, 8, 0, 'Tahoma');"
        "INSERT INTO Contacts (Edit1) VALUES ('Иван')")
            .arg(otherUser));
}

// Returns the path whether or not the save succeeded; tests learn the outcome from the dialogs
// shown or by reading the workbook. Saving again under the same name targets the same file.
QString MigrationTest::saveThroughWindow(const QString& fileName)
{
    const QString path = dir.filePath(fileName);
    SaveConfigurationDialog window(main.get());
    // Connected before the click, because click() runs the directly connected handlers before it
    // returns and their first steps would otherwise be missed.
    watchProgress(window.findChild<QProgressBar*>(QStringLiteral("pbBase")));
    window.findChild<QLineEdit*>(QStringLiteral("fnEd"))->setText(path);
    window.findChild<QPushButton*>(QStringLiteral("btnCreate"))->click();
    return path;
}

// `name` goes in as a user would type it, without the "CRM" prefix that the database itself
// carries.
void MigrationTest::applyThroughWindow(const QString& file, const QString& name)
{
    ApplyConfigurationDialog window(main.get());
    watchProgress(window.findChild<QProgressBar*>(QStringLiteral("pbReload")));
    window.findChild<QLineEdit*>(QStringLiteral("fnEd"))->setText(file);
    window.findChild<QLineEdit*>(QStringLiteral("leDB"))->setText(name);
    window.findChild<QPushButton*>(QStringLiteral("btnCreate"))->click();
}

// The figures outlive the window and stay readable until the next one is watched.
void MigrationTest::watchProgress(QProgressBar* bar)
{
    progressPeak = progressMaximum = 0;
    // With the bar as context object, the connection ends when the bar is destroyed with its
    // window.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [this, bar](int value) {
        if (value > progressPeak) {
            progressPeak = value;
            // The maximum is taken together with the peak, so a later change of range does not
            // alter it. An apply that finishes leaves 40 in both.
            progressMaximum = bar->maximum();
        }
        // Runs after the figures are updated and on each change of value, including a fall.
        if (onProgress)
            onProgress();
    });
}

// Returns the name without the prefix but registers the prefixed one for dropping. In process 4321
// the stem "h64rt" first gives h64rt4321x1, registered as CRMh64rt4321x1. The counter restarts
// with each test, so a stem reused in the same process relies on the earlier database having been
// dropped.
QString MigrationTest::newName(const char* stem)
{
    const QString n = QStringLiteral("%1%2x%3").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid()).arg(++m_counter);
    created << QStringLiteral("CRM") + n;
    return n;
}

// Needs the full name, prefix included and in exact case. pg_database is shared by the whole
// server, so the connection to A sees the other databases too.
bool MigrationTest::databaseExists(const QString& fullName)
{
    db::Query q(conn, QStringLiteral("select count(*) as n from pg_database where datname = :@n"));
    q.setParam(QStringLiteral("n"), fullName);
    q.open();
    return q.fieldByName(QStringLiteral("n")).toInt() == 1;
}

// Rows keep the order the server sends, so statements to be compared need an "order by". No rows
// give an empty list.
QStringList MigrationTest::rows(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    QStringList out;
    const QStringList names = q.fieldNames();
    for (; !q.eof(); q.next()) {
        QStringList values;
        // A marker keeps NULL distinct from an empty string, which would otherwise compare equal.
        for (const QString& n : names)
            values << (q.fieldByName(n).isNull() ? QStringLiteral("<null>") : q.fieldByName(n).toString());
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

db::Connection& MigrationTest::open(const QString& fullName)
{
    // Held by pointer so that references handed out earlier stay valid when the vector grows.
    m_opened.push_back(std::make_unique<db::Connection>());
    m_opened.back()->open(testdb::adminParams(fullName));
    return *m_opened.back();
}

// The reference points into `book`, so edits through it change that workbook; it must not be used
// after the list of sheets changes.
sheet::Sheet& sheetOf(sheet::Workbook& book, const char* name)
{
    for (sheet::Sheet& s : book.sheets)
        if (s.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return s;
    // Throwing fails the test with the missing name instead of letting it go on with a wrong
    // sheet.
    throw std::runtime_error(std::string("no sheet ") + name);
}

// value() takes the column first, then the row. Row 0 holds the headers, so data starts at row 1,
// which the program's messages call row 2.
int columnOf(const sheet::Sheet& sh, const char* name)
{
    for (int c = 0; c < sh.columnCount(); ++c)
        if (sh.value(c, 0).toString().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return c;
    throw std::runtime_error(std::string("no column ") + name);
}
