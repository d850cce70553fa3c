/*
 * Builds the ordered list of database upgrade steps as plain data; no statement is run here. Small
 * builders turn string literals into actions, step() and when() append them to a list, and four
 * phase functions fill that list in turn: menu rows, tables and columns with seed rows, routines
 * with further tables, then the menu order. The list is built once and shared, and a second entry
 * point walks it to collect the names of the objects it installs. Position matters, because later
 * steps alter, fill or replace what earlier ones created.
 */
#include "update/UpgradeSteps.h"

// The upgrade step list. Each step: its id, the log label (nullptr: none),
// the failure kind and what it does. Statements are PostgreSQL; a "create
// table" stays a plain CREATE TABLE, so that on a database that has the table
// it fails ("already exists") and the failure kind decides what the log shows.

namespace upd {

namespace {

// Unscoped aliases of the enum values, so that each row of the list can name its kind in one word.
// The unnamed namespace around them keeps such general names out of other source files.
constexpr FailureKind Logged = FailureKind::Logged;
// In phase B this kind goes to B1 to B22, apart from the ALTERs B7 and B9, and to the refill of
// PageField_AutoCalcOper in B126 to B131. Phase C gives it to many installs and to the creates in
// C3 and C303, so look at the neighbouring steps before picking a kind for a new one.
constexpr FailureKind Silent = FailureKind::Silent;
// Phases A and D use nothing but this kind. Their statements are updates, deletes and inserts
// guarded by "not exists", which can be repeated on an upgraded database without running into a
// duplicate id or an "already exists" error.
constexpr FailureKind Bare = FailureKind::Bare;
// Given to a single step, C68, so a change in how this kind is handled reaches the install of
// uspGetProductCode and nothing else in the list.
constexpr FailureKind Stop = FailureKind::Stop;

// Wraps one statement as an action. The literals carry Cyrillic captions, so they are decoded as
// UTF-8; reading them as Latin-1 would store garbled menu texts. This also means the source file
// has to stay saved and compiled as UTF-8.
StepAction sql(const char* text)
{
    // The values are matched by position to the members type, text and parts, here and in the
    // builders below. A member inserted ahead of these would shift them, so add new ones at the
    // end of the struct. The parts stay empty because only batch() fills them.
    return {StepAction::Type::Sql, QString::fromUtf8(text), {}};
}

// Packs several statements into one action, in the order written. The step around it then has one
// id, one label and one failure kind for the whole group. C23, C25 and C303 are built this way;
// the single-column ALTERs elsewhere are separate steps instead.
StepAction batch(std::initializer_list<const char*> statements)
{
    StepAction a{StepAction::Type::Batch, QString(), {}};
    // The text member stays empty for a batch and the statements go to parts one by one, so code
    // that handles a batch has to read parts and not text.
    for (const char* s : statements)
        a.parts << QString::fromUtf8(s);
    return a;
}

// Makes an action whose text is an object name and not SQL. The name is kept exactly as typed, and
// installedObjects() hands out the same spelling, so the case matters here even though PostgreSQL
// ignores it in the unquoted DROP statements. For example, C31 drops FsSelect_Guide while C32
// installs "fsSelect_Guide".
StepAction install(const char* name)
{
    // Latin-1 is enough since the names are plain ASCII. A name with other letters would need
    // fromUtf8(), as in sql().
    return {StepAction::Type::Install, QString::fromLatin1(name), {}};
}

// Same as install() but with a type of its own. It is used for ContColor, InsertUserColor,
// mgForContacts and spPWD2, and no step of the list drops these four. Using it right after a DROP
// of the same name would make the check for a missing object pointless.
StepAction installIfMissing(const char* name)
{
    return {StepAction::Type::InstallIfMissing, QString::fromLatin1(name), {}};
}

// Appends one unguarded step to the end of the list, so the order of the calls is the order of the
// list. An empty action list is allowed: A2, A56 and C271 have only a label. Nothing here checks
// that an id is unique, so a new step must be given an unused one.
void step(QList<Step>& s, const char* id, const char* label, FailureKind kind, std::initializer_list<StepAction> actions)
{
    // The guard members are not set here and keep the defaults of Step. The when() function relies
    // on this and fills them in afterwards.
    Step st;
    st.id = QString::fromLatin1(id);
    // With nullptr the label keeps its default value, a null QString. Passing an empty literal
    // instead gives a QString that is empty but not null, so use nullptr for "no label", as the
    // existing steps do.
    if (label)
        st.label = QString::fromUtf8(label);
    st.kind = kind;
    // The actions are copied into the step. An initializer_list only refers to a temporary array
    // that lives until the end of the calling statement, so storing the list itself would leave it
    // dangling.
    st.actions = actions;
    s << st;
}

// Adds a step with a check: a query whose result is put to the given test. B95, for instance,
// counts the rows with id 1 and asks for zero before its insert. Use it where a repeated statement
// would succeed and leave a second copy, or where one check has to decide several steps.
void when(QList<Step>& s, const char* id, const char* label, FailureKind kind, const char* check, GuardTest test,
          std::initializer_list<StepAction> actions, int span = 1)
{
    // This must come first. The lines below patch the element it has just appended, and last() on
    // an empty list is an error in Qt.
    step(s, id, label, kind, actions);
    s.last().guard = QString::fromUtf8(check);
    s.last().guardTest = test;
    // The span is counted from this step on. The default of 1 covers the step alone, and B102
    // passes 3. Inserting a step within such a span moves another one out of it, so the number has
    // to be changed along with the rows.
    s.last().guardSpan = span;
}

// A macro and not a constant, because C125 joins it to the text in front of it as adjacent string
// literals, which only works with literals. Each pair is the ISO 4217 letter code and numeric
// code, in the order of the column list in C125. The numbers are integers and lose leading zeros:
// ALL is 8 for 008 and AUD is 36 for 036, so a three-digit display has to pad them.
#define CURRENCY_CODES "('AED', 784), ('AFN', 971), ('ALL', 8), ('AMD', 51), ('ANG', 532), ('AOA', 973), ('ARS', 32), ('AUD', 36), ('AWG', 533), ('AZN', 944), ('BAM', 977), ('BBD', 52), ('BDT', 50), ('BGN', 975), ('BHD', 48), ('BIF', 108), ('BMD', 60), ('BND', 96), ('BOB', 68), ('BRL', 986), ('BSD', 44), ('BTN', 64), ('BWP', 72), ('BYR', 974), ('BZD', 84), ('CAD', 124), ('CDF', 976), ('CHF', 756), ('CLP', 152), ('CNY', 156), ('COP', 170), ('CRC', 188), ('RSD', 941), ('CUP', 192), ('CVE', 132), ('CZK', 203), ('DJF', 262), ('DKK', 208), ('DOP', 214), ('DZD', 12), ('EEK', 233), ('EGP', 818), ('ERN', 232), ('ETB', 230), ('EUR', 978), ('FJD', 242), ('FKP', 238), ('GBP', 826), ('GEL', 981), ('GHS', 936), ('GIP', 292), ('GMD', 270), ('GNF', 324), ('GTQ', 320), ('GYD', 328), ('HKD', 344), ('HNL', 340), ('HRK', 191), ('HTG', 332), ('HUF', 348), ('IDR', 360), ('ILS', 376), ('INR', 356), ('IQD', 368), ('IRR', 364), ('ISK', 352), ('JMD', 388), ('JOD', 400), ('JPY', 392), ('KES', 404), ('KGS', 417), ('KHR', 116), ('KMF', 174), ('KPW', 408), ('KRW', 410), ('KWD', 414), ('KYD', 136), ('KZT', 398), ('LAK', 418), ('LBP', 422), ('LKR', 144), ('LRD', 430), ('LSL', 426), ('LTL', 440), ('LVL', 428), ('LYD', 434), ('MAD', 504), ('MDL', 498), ('MGA', 969), ('MKD', 807), ('MMK', 104), ('MNT', 496), ('MOP', 446), ('MRO', 478), ('MUR', 480), ('MVR', 462), ('MWK', 454), ('MXN', 484), ('MYR', 458), ('MZN', 943), ('NAD', 516), ('NGN', 566), ('NIO', 558), ('NOK', 578), ('NPR', 524), ('NZD', 554), ('OMR', 512), ('PAB', 590), ('PEN', 604), ('PGK', 598), ('PHP', 608), ('PKR', 586), ('PLN', 985), ('PYG', 600), ('QAR', 634), ('RON', 946), ('RUB', 643), ('RWF', 646), ('SAR', 682), ('SBD', 90), ('SCR', 690), ('SDG', 938), ('SEK', 752), ('SGD', 702), ('SHP', 654), ('SLL', 694), ('SOS', 706), ('SRD', 968), ('STD', 678), ('SYP', 760), ('SZL', 748), ('THB', 764), ('TJS', 972), ('TMT', 934), ('TND', 788), ('TOP', 776), ('TRY', 949), ('TTD', 780), ('TWD', 901), ('TZS', 834), ('UAH', 980), ('UGX', 800), ('USD', 840), ('UYU', 858), ('UYI', 940), ('UZS', 860), ('VEF', 937), ('VND', 704), ('VUV', 548), ('WST', 882), ('XAF', 950), ('XAG', 961), ('XAU', 959), ('XBA', 955), ('XBB', 956), ('XBC', 957), ('XBD', 958), ('XCD', 951), ('XDR', 960), ('XOF', 952), ('XPD', 964), ('XPF', 953), ('XPT', 962), ('XTS', 963), ('XXX', 999), ('YER', 886), ('ZAR', 710), ('ZMK', 894), ('ZWL', 932)"

// Menu rows 112 to 167 of the main menu.
void phaseA(QList<Step>& s)
{
    // Clears ids 112 to 128 so that the inserts below find them free and write them anew. A
    // caption, parent or visible flag that was changed by hand in this range therefore returns to
    // the value given here on each run. Id 117 lies in the range but has no insert below, so it
    // stays removed.
    step(s, "A1", "Удаляем старые пункты меню.", Bare, {sql("delete from tMenu where id>=112 and id<=128")});
    // No actions, only a label: the step marks the start of the inserts in the list. A56 closes
    // the section in the same way.
    step(s, "A2", "Вносим новые пункты меню.", Bare, {});
    // The pattern of the menu inserts: a SELECT of constants without a FROM yields one row, or
    // none when the id is already taken. With 112 free, one row goes in; with 112 present, zero
    // rows are inserted and the statement still succeeds. Thus no unique constraint on id is
    // needed to avoid a duplicate.
    step(s, "A3", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 112, 'mmMigrationBase', 20, 'Архивирование', 1 where not exists (select 1 from tMenu where id=112)")});
    // The parent, 119, is inserted only in A9, so for five steps this row and the next point to an
    // id that is not there. That works as long as tMenu has no foreign key on id_parent; with one,
    // A9 would have to move up.
    step(s, "A4", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 113, 'mmShbBase', 119, 'Сохранение конфигурации', 1 where not exists (select 1 from tMenu where id=113)")});
    step(s, "A5", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 114, 'mmShbReOpen', 119, 'Применение конфигурации', 1 where not exists (select 1 from tMenu where id=114)")});
    // Rows 115 and 116 hang below 112, the row written by A3. The link is just the number in
    // id_parent, so renumbering a parent means changing its children in this phase and its line in
    // phaseD() too.
    step(s, "A6", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 115, 'mmArchBase', 112, 'Архивирование базы', 1 where not exists (select 1 from tMenu where id=115)")});
    step(s, "A7", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 116, 'mmRelopadArchBase', 112, 'Восстановление базы', 1 where not exists (select 1 from tMenu where id=116)")});
    step(s, "A8", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 118, 'mmCalc', 2, 'Калькулятор', 1 where not exists (select 1 from tMenu where id=118)")});
    step(s, "A9", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 119, 'mmConf', 20, 'Конфигурирование', 1 where not exists (select 1 from tMenu where id=119)")});
    // The last value is the visible flag. The row is stored with 0, as are 150, 163 and 164
    // further down, so it exists and can be switched on later without another insert.
    step(s, "A10", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 120, 'mmReopenContacts', 3, 'Обновление таблицы контактов', 0 where not exists (select 1 from tMenu where id=120)")});
    step(s, "A11", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 121, 'mmSkr', 110, 'Настройка показа напоминаний', 1 where not exists (select 1 from tMenu where id=121)")});
    step(s, "A12", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 122, 'mmCheckField', 35, 'Контроль за дубликатами', 1 where not exists (select 1 from tMenu where id=122)")});
    step(s, "A13", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 123, 'mmCardContacts', 16, 'Карточка контакта', 1 where not exists (select 1 from tMenu where id=123)")});
    step(s, "A14", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 124, 'mmAct', 16, 'Активность пользователей', 1 where not exists (select 1 from tMenu where id=124)")});
    // Opens a small branch: 126 and 127 in the next two steps use 125 as their parent, while 125
    // itself sits below 20. In the display order set by phaseD(), 127 comes before 126.
    step(s, "A15", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 125, 'mmManager', 20, 'Передача дел', 1 where not exists (select 1 from tMenu where id=125)")});
    step(s, "A16", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 126, 'mmRemoveUserInfo', 125, 'Возврат ответственного', 1 where not exists (select 1 from tMenu where id=126)")});
    step(s, "A17", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 127, 'mmMoveUserInfo', 125, 'Смена ответственного', 1 where not exists (select 1 from tMenu where id=127)")});
    step(s, "A18", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 128, 'mmUniqGuide', 35, 'Справочники строгой отчетности', 1 where not exists (select 1 from tMenu where id=128)")});
    // From 129 on the ids lie outside the range cleared by A1. The "not exists" test now really
    // decides: a row that is present keeps its caption, parent and visible flag, and new values
    // written here reach only databases that lack the row.
    step(s, "A19", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 129, 'mmDelK', 20, 'Удаление контактов', 1 where not exists (select 1 from tMenu where id=129)")});
    step(s, "A20", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 130, 'mmDeleteSelectedContacts', 129, 'Выделенные в таблице', 1 where not exists (select 1 from tMenu where id=130)")});
    // Finds the row by EngName and not by id, moves it below 129 and renames it. It comes after
    // A19, which makes sure that the new parent exists. When no such row is present the update
    // touches nothing and is not an error, and a repeat writes the same values again.
    step(s, "A21", nullptr, Bare, {sql("update tMenu set id_parent=129, RusName='По номерам' where EngName='mmDeleteContacts'")});
    // Two actions cover two states. Without row 131 the update finds its condition false and does
    // nothing, and the insert adds the row below parent 3. With row 131 present the update moves
    // the entry to parent 3 and the insert adds nothing. Both ways end with the same parent.
    step(s, "A22", nullptr, Bare, {sql("update tMenu set id_parent=3 where EngName='mmScrollBar' and exists (select 1 from tMenu where id=131)"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 131, 'mmScrollBar', 3, 'Скроллинг в карточке', 1 where not exists (select 1 from tMenu where id=131)")});
    step(s, "A23", nullptr, Bare, {sql("update tMenu set id_parent=3 where EngName='mmSHBL' and exists (select 1 from tMenu where id=132)"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 132, 'mmSHBL', 1, 'Использовать как шаблон', 1 where not exists (select 1 from tMenu where id=132)")});
    step(s, "A24", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 133, 'mmActUser', 16, 'Время работы в программе', 1 where not exists (select 1 from tMenu where id=133)")});
    step(s, "A25", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 134, 'mmMoveDB', 112, 'Исправление базы', 1 where not exists (select 1 from tMenu where id=134)")});
    step(s, "A26", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 135, 'mmSqlAgent', 112, 'Планировщик архивов', 1 where not exists (select 1 from tMenu where id=135)")});
    step(s, "A27", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 136, 'mmChangeUserPWD', 1, 'Смена пароля', 1 where not exists (select 1 from tMenu where id=136)")});
    // Only renames an existing row; there is no insert to go with it. A database without row 42 is
    // left as it is, without an error.
    step(s, "A28", nullptr, Bare, {sql("update tMenu set RusName='Поиск' where id=42")});
    step(s, "A29", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 138, 'mmRefresh', 21, 'Обновление', 1 where not exists (select 1 from tMenu where id=138)")});
    step(s, "A30", nullptr, Bare, {sql("update tMenu set id_parent=3 where EngName='mmPumpPage' and exists (select 1 from tMenu where id=139)"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 139, 'mmPumpPage', 3, 'Объединить контакты', 1 where not exists (select 1 from tMenu where id=139)")});
    step(s, "A31", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 140, 'mmFolderToReport', 94, 'Группировка отчетов', 1 where not exists (select 1 from tMenu where id=140)")});
    step(s, "A32", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 141, 'mmNomen', 1, 'Номенклатура', 1 where not exists (select 1 from tMenu where id=141)")});
    step(s, "A33", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 142, 'mmFilm', 21, 'Обучающие фильмы', 1 where not exists (select 1 from tMenu where id=142)")});
    step(s, "A34", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 143, 'mmTalk', 110, 'Беседа', 1 where not exists (select 1 from tMenu where id=143)")});
    step(s, "A35", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 144, 'mmReportContTask', 16, 'Контакты-Задачи', 1 where not exists (select 1 from tMenu where id=144)")});
    // The only row of this phase with parent 0. Rows 146 and 149, added in A37 and A40, use 145 as
    // their parent, so it has to keep this id for them.
    step(s, "A36", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 145, 'mmAdditionalMenu', 0, 'Дополнительно', 1 where not exists (select 1 from tMenu where id=145)")});
    // The delete hits the row only when it is its own parent; such a row can never be reached by
    // walking down from the root. The insert then writes it below 145. A row 146 with any other
    // parent does not match the delete, so it stays and the insert is skipped.
    step(s, "A37", nullptr, Bare, {sql("delete from tMenu where id=146 and id_parent=146"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 146, 'mmMoveMySql', 145, 'Импорт данных из MySql', 1 where not exists (select 1 from tMenu where id=146)")});
    // Starts another two-level branch: 147 goes below 35 and the next step puts 148 below 147.
    step(s, "A38", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 147, 'mmAdvancedGuide', 35, 'Дополнительные справочники', 1 where not exists (select 1 from tMenu where id=147)")});
    step(s, "A39", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 148, 'mmMultiGuideSheduler', 147, 'Расписание работы', 1 where not exists (select 1 from tMenu where id=148)")});
    step(s, "A40", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 149, 'mmMySqlMove', 145, 'Результаты переноса из MySql', 1 where not exists (select 1 from tMenu where id=149)")});
    step(s, "A41", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 150, 'mmCenter', 1, 'Расположить вызванные окна по центру', 0 where not exists (select 1 from tMenu where id=150)")});
    step(s, "A42", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 151, 'mmCPU', 1, 'Загруженность', 1 where not exists (select 1 from tMenu where id=151)")});
    step(s, "A43", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 152, 'mmProjects', 2, 'Проекты', 1 where not exists (select 1 from tMenu where id=152)")});
    step(s, "A44", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 153, 'mmEditGuide', 20, 'Редактирование справочников', 1 where not exists (select 1 from tMenu where id=153)")});
    // Here the row is deleted without a condition first, so the "not exists" test is always true
    // and the row is rewritten on every run. A46 to A49 and A51 do the same for 155, 156, 157, 161
    // and 163. Changes to these rows in the database do not survive an upgrade.
    step(s, "A45", nullptr, Bare, {sql("delete from tMenu where id=154"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 154, 'mmScrollMainTable', 3, 'Отключить прокрутку', 1 where not exists (select 1 from tMenu where id=154)")});
    step(s, "A46", nullptr, Bare, {sql("delete from tMenu where id=155"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 155, 'mmPageReport', 94, 'Печатные бланки', 1 where not exists (select 1 from tMenu where id=155)")});
    step(s, "A47", nullptr, Bare, {sql("delete from tMenu where id=156"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 156, 'mmCurrency', 1, 'Справочник валют', 1 where not exists (select 1 from tMenu where id=156)")});
    step(s, "A48", nullptr, Bare, {sql("delete from tMenu where id=157"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 157, 'mmPostNoList', 29, 'Подозрительная почта', 1 where not exists (select 1 from tMenu where id=157)")});
    step(s, "A49", nullptr, Bare, {sql("delete from tMenu where id=161"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 161, 'mmWarehouse', 1, 'Склад', 1 where not exists (select 1 from tMenu where id=161)")});
    // Unlike its neighbours this step has no delete, so an existing row 162 is kept with the
    // settings it has.
    step(s, "A50", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 162, 'mmFastAccess', 1, 'Кнопки быстрого доступа', 1 where not exists (select 1 from tMenu where id=162)")});
    step(s, "A51", nullptr, Bare, {sql("delete from tMenu where id=163"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 163, 'mmFunnel', 94, 'Воронка продаж', 0 where not exists (select 1 from tMenu where id=163)")});
    // Leaves row 164 hidden in both cases. An existing row gets visible=0 from the update and is
    // skipped by the insert; a missing one is inserted with 0. The rest of an existing row, such
    // as its caption, is not touched.
    step(s, "A52", nullptr, Bare, {sql("update tMenu set visible=0 where id=164"), sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 164, 'mm1c', 94, 'Перенос из 1с', 0 where not exists (select 1 from tMenu where id=164)")});
    // Removes row 165 for good, as nothing in the list inserts it again.
    step(s, "A53", nullptr, Bare, {sql("delete from tMenu where id=165")});
    step(s, "A54", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 166, 'mmPageFilter', 11, 'Журнал закладок', 1 where not exists (select 1 from tMenu where id=166)")});
    step(s, "A55", nullptr, Bare, {sql("insert into tMenu (id, EngName, id_parent, RusName, visible) select 167, 'mmDateNot', 94, 'Незаполненные даты', 1 where not exists (select 1 from tMenu where id=167)")});
    // Only a label, with no actions. Menu work is not quite over at this point, since phaseD()
    // still sets the order once C364 has added the column for it.
    step(s, "A56", "Закончили обновление меню.", Bare, {});
}

// Tables, columns and seed rows.
void phaseB(QList<Step>& s)
{
    // The label is log text and is never run, so its brackets do not matter. In the statement
    // PostgreSQL folds unquoted names to lower case: this table is stored as historycontacts_date.
    // The mixed case is for the reader only, and a lookup in the catalog has to use the lower-case
    // form, as the check of B102 does.
    step(s, "B1", "create table [HistoryContacts_Date]", Silent, {sql("create table HistoryContacts_Date ( id integer primary key GENERATED BY DEFAULT AS IDENTITY, id_history integer,DateOld timestamp, DateNew timestamp, DateOper timestamp,id_user integer)")});
    // The column is called bytea and also has the type bytea. PostgreSQL accepts this, since the
    // type name is not a reserved word, but the first word is the name to use in queries.
    step(s, "B2", "create table [SHEDULER_IMAGE]", Silent, {sql("CREATE TABLE SHEDULER_IMAGE ( id integer GENERATED BY DEFAULT AS IDENTITY primary key, id_task integer, bytea bytea, image_name varchar(250), cid varchar(250) )")});
    // The primary key is id_key, while id_type, which holds -1 in the seed row, is an ordinary
    // column. Nothing in the table would refuse a second seed row, so this insert belongs together
    // with the create and must not become a step that runs on its own without a check.
    step(s, "B3", "create table [PROJECTS_UNIQUE_FIELD]", Silent, {sql("CREATE TABLE PROJECTS_UNIQUE_FIELD ( id_type integer, NameType varchar(250), StepType varchar(250), id_key integer GENERATED BY DEFAULT AS IDENTITY primary key )"), sql("insert into PROJECTS_UNIQUE_FIELD (id_type, NameType,StepType) values(-1, 'контакт', 'Stage')")});
    // The numeric(18, 4) columns hold up to 14 digits before the point and 4 after it. Further
    // decimals are rounded on writing: 1.23456 is stored as 1.2346.
    step(s, "B4", "create table [android_nWarehouseHistory]", Silent, {sql("CREATE TABLE android_nWarehouseHistory ( id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_position bigint, TypeOp integer, wCount numeric(18, 4), DateOp timestamp, Comment varchar(250), Price numeric(18, 4), BitDelete smallint, Oper varchar(250), ResultPrice numeric(18, 4), id_contacts integer, id_user integer, date_oper timestamp, id_nWarehouse integer )")});
    // A name that starts with a digit is valid in PostgreSQL only in double quotes, and a quoted
    // name is not folded. Each query must therefore write "1c_code" in lower case and with the
    // quotes. The raw string literal saves escaping them in C++.
    step(s, "B5", "create table [1C_CODE]", Silent, {sql(R"(create table "1c_code" ( id integer primary key, CODE varchar(50), GUIDE varchar(250)))")});
    // The quoting applies to columns too: "1c" needs its quotes wherever it is read or written,
    // while MSSQL beside it is an ordinary folded name.
    step(s, "B6", "create table [1C_FIELDS]", Silent, {sql(R"(create table "1c_fields" ( id integer primary key GENERATED BY DEFAULT AS IDENTITY, MSSQL varchar(250), "1c" varchar(250)))")});
    // A later column gets its own ALTER and is not written into the create. On a new database B6
    // makes the table and this step completes it; on one that already has the table, B6 changes
    // nothing and only this step brings the column. A column added to the create alone would never
    // reach existing databases.
    step(s, "B7", "ALTER TABLE [1C_FIELDS] ADD [1C_TYPE] varchar(250)", Logged, {sql(R"(ALTER TABLE "1c_fields" ADD "1c_type" varchar(250))")});
    step(s, "B8", "create table [1C_PrepareQuery]", Silent, {sql(R"(create table "1c_preparequery" ( id integer primary key, BeforeFrom varchar(2000), AfterWhere varchar(2000)))")});
    step(s, "B9", "ALTER TABLE [1C_PrepareQuery] ADD [AsWhere] varchar(250)", Logged, {sql(R"(ALTER TABLE "1c_preparequery" ADD AsWhere varchar(250))")});
    step(s, "B10", "create table [1C_Query]", Silent, {sql(R"(create table "1c_query" ( id integer primary key, Query text))")});
    step(s, "B11", "create table [1C_Table]", Silent, {sql(R"(create table "1c_table" ( id integer primary key, Name varchar(250)))")});
    step(s, "B12", "create table [1C_TREE]", Silent, {sql(R"(create table "1c_tree" ( id integer primary key, id_tree integer))")});
    step(s, "B13", "create table [HistoryChangeTextType]", Silent, {sql("create table HistoryChangeTextType ( id bigint primary key GENERATED BY DEFAULT AS IDENTITY, id_page bigint, DateChange timestamp, id_user integer, Field varchar(250), Page varchar(250), id_contacts varchar(250), StrValue varchar(250))")});
    // Creates the table and fills it with two name and caption pairs. Const has no unique
    // constraint, so running the inserts again would add copies and not fail.
    step(s, "B14", "create table WarehouseConst ", Silent, {sql("create table WarehouseConst ( id integer primary key GENERATED BY DEFAULT AS IDENTITY, Const varchar(250), ConstValue varchar(250))"), sql("insert into WarehouseConst (Const,ConstValue) values ('Comment','Комментарий')"), sql("insert into WarehouseConst (Const,ConstValue) values ('Numenclator','Номенклатор')")});
    // GENERATED BY DEFAULT numbers the rows but still accepts an id supplied by the insert. Rows
    // copied in with their own ids do not advance the sequence, so a later generated id can
    // collide with one of them until the sequence is moved past the highest id.
    step(s, "B15", "create table tUserWhomCreateWebCard", Silent, {sql("create table tUserWhomCreateWebCard ( id bigint primary key GENERATED BY DEFAULT AS IDENTITY, id_contacts integer, id_user integer)")});
    // No key at all: the database itself does not stop several rows for one id_user, so code that
    // expects a single row per user has to see to that itself.
    step(s, "B16", "create table WarehouseDateAll", Silent, {sql("create table WarehouseDateAll ( id_user integer, Date1 timestamp, Date2 timestamp)")});
    // Seeded with the single row (1, 1). As id is a plain primary key, a second run of the insert
    // would be refused as a duplicate and could not reset the number or add another row.
    step(s, "B17", "create table WarehouseFieldMaxNumber ", Silent, {sql("create table WarehouseFieldMaxNumber ( id integer primary key, MaxNumber integer )"), sql("insert into WarehouseFieldMaxNumber (id,MaxNumber) values (1,1)")});
    // The id is not an identity column here, so an insert has to bring its own value. Leaving it
    // out fails, because a primary key cannot be NULL.
    step(s, "B18", "create table WarehouseField ", Silent, {sql("create table WarehouseField ( id integer primary key, FieldName varchar(250), FieldType integer, FieldCaption varchar(250), FlagDelete smallint)")});
    step(s, "B19", "create table UserTaskCreate ", Silent, {sql("create table UserTaskCreate ( id integer primary key GENERATED BY DEFAULT AS IDENTITY, id_user integer, CreateTask smallint )")});
    step(s, "B20", "create table tUserButtons ", Silent, {sql("create table tUserButtons ( id integer primary key GENERATED BY DEFAULT AS IDENTITY, MenuItem varchar(250), id_user integer)")});
    // The amount is an integer, while wCount in the warehouse tables is numeric(18, 4). PostgreSQL
    // rounds on such an assignment, so a quantity of 2.6 would be stored here as 3.
    step(s, "B21", "create table nWarehouseReserve ", Silent, {sql("create table nWarehouseReserve ( id bigint primary key GENERATED BY DEFAULT AS IDENTITY, id_warehouse integer, comment varchar(250), id_contacts integer, DateRecord timestamp, id_user integer, FlagDelete smallint, Oper integer, amount integer )")});
    step(s, "B22", "create table AdvReportParameterValue ", Silent, {sql("create table AdvReportParameterValue ( id bigint primary key GENERATED BY DEFAULT AS IDENTITY, id_user integer, id_report integer, component varchar(250), value_form varchar(250) )")});
    // AddMin holds minutes whatever unit the caption shows: 1.5 hours is 90, one day is 24 * 60 =
    // 1440 and one week is 7 * 1440 = 10080. A new row must be converted in the same way. The name
    // is only the displayed text, and nothing ties it to the number.
    step(s, "B23", "create table TaskPostrone ", Logged, {sql("create table TaskPostrone ( id bigint primary key GENERATED BY DEFAULT AS IDENTITY, name varchar(250), AddMin integer)"), sql("insert into TaskPostrone (name,AddMin) values('5 мин', 5)"), sql("insert into TaskPostrone (name,AddMin) values('10 мин', 10)"), sql("insert into TaskPostrone (name,AddMin) values('20 мин', 20)"), sql("insert into TaskPostrone (name,AddMin) values('30 мин', 30)"), sql("insert into TaskPostrone (name,AddMin) values('1 час', 60)"), sql("insert into TaskPostrone (name,AddMin) values('1,5 часа', 90)"), sql("insert into TaskPostrone (name,AddMin) values('2 часа', 120)"), sql("insert into TaskPostrone (name,AddMin) values('3 часа', 180)"), sql("insert into TaskPostrone (name,AddMin) values('4 часа', 240)"), sql("insert into TaskPostrone (name,AddMin) values('8 часов', 480)"), sql("insert into TaskPostrone (name,AddMin) values('12 часов', 720)"), sql("insert into TaskPostrone (name,AddMin) values('1 сутки', 1440)"), sql("insert into TaskPostrone (name,AddMin) values('1 неделя', 10080)")});
    step(s, "B24", "create table MultiGuide_Letter ", Logged, {sql("create table MultiGuide_Letter ( id bigint primary key GENERATED BY DEFAULT AS IDENTITY, id_guide integer, LETTER text)")});
    step(s, "B25", "ALTER TABLE MultiGuide_Letter ADD comment2 varchar(250)", Logged, {sql("ALTER TABLE MultiGuide_Letter ADD Subject varchar(250)")});
    step(s, "B26", "create table PROJECTS_CONST", Logged, {sql("CREATE TABLE PROJECTS_CONST (id integer GENERATED BY DEFAULT AS IDENTITY primary key, NameConst varchar(250), ValueConst varchar(250))")});
    step(s, "B27", "create table POST_DRAFT_PATH", Logged, {sql("CREATE TABLE POST_DRAFT_PATH (id integer GENERATED BY DEFAULT AS IDENTITY primary key, FPath varchar(250), id_draft integer)")});
    step(s, "B28", "create table Post_Signature", Logged, {sql("CREATE TABLE Post_Signature (id integer GENERATED BY DEFAULT AS IDENTITY primary key, id_user integer, Signature text)")});
    step(s, "B29", "create table Post_Signature_Image", Logged, {sql("CREATE TABLE Post_Signature_Image (id integer GENERATED BY DEFAULT AS IDENTITY primary key, id_signature integer, bytea bytea, Name varchar(250))")});
    step(s, "B30", "create table POP3_BYTE", Logged, {sql("CREATE TABLE POP3_BYTE (id integer GENERATED BY DEFAULT AS IDENTITY primary key, BytePop3 bigint, CheckPop3 smallint, MinPop3 integer)")});
    // "to" is a reserved word in PostgreSQL, so without the quotes the create would be a syntax
    // error. Queries that name the column need the quotes as well.
    step(s, "B31", "create table POST_POP3_TO", Logged, {sql(R"(CREATE TABLE POST_POP3_TO (id bigint GENERATED BY DEFAULT AS IDENTITY primary key, "to" varchar(250), id_post bigint))")});
    step(s, "B32", "create table POST_POP3_READ", Logged, {sql("CREATE TABLE POST_POP3_READ (id integer GENERATED BY DEFAULT AS IDENTITY primary key, id_user integer, Guid varchar(250))")});
    // The key is the pair of menu and user, so there is at most one row for each combination. (5,
    // 7) and (5, 8) can stand side by side, but a second (5, 7) is refused. Writing a state again
    // therefore needs an update or an upsert.
    step(s, "B33", "create table tMenuAddingCard", Logged, {sql("CREATE TABLE tMenuAddingCard (id_menu integer not null, id_user integer not null, Checked smallint, PRIMARY KEY (id_menu, id_user))")});
    step(s, "B34", "create table PageReport", Logged, {sql("CREATE TABLE PageReport ( id bigint GENERATED BY DEFAULT AS IDENTITY primary key, Id_Page bigint, Name varchar(250), Template bytea, TemplateName varchar(250), SqlText text)")});
    // The label says bit, yet the column is a smallint. In PostgreSQL bit is a bit string, and an
    // integer 0 or 1 is not converted to it without an explicit cast, so smallint keeps "bitSql=1"
    // working. There is no default, so rows already present hold NULL and not 0, and readers have
    // to allow for that.
    step(s, "B35", "ALTER TABLE PageReport ADD bitSql bit", Logged, {sql("ALTER TABLE PageReport ADD bitSql smallint")});
    step(s, "B36", "create table PageReportWizard", Logged, {sql("CREATE TABLE PageReportWizard ( id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_pagereport bigint, X integer, Y integer, FieldDb varchar(250), FieldScreen varchar(250))")});
    step(s, "B37", "create table PROJECTS_SET", Logged, {sql("create table PROJECTS_SET(id integer GENERATED BY DEFAULT AS IDENTITY primary key, id_user integer, CheckedFileAll smallint)")});
    step(s, "B38", "ALTER TABLE PROJECTS_SET ADD NoLinks\tbit", Logged, {sql("ALTER TABLE PROJECTS_SET ADD NoLinks smallint")});
    // The columns "delete" and postWrite are NOT NULL without a default, so an insert has to give
    // both. Several columns that C21 to C24 add to tUser exist in this table as well: changeUser
    // and idFilters from the start, the others through C25 and C26.
    step(s, "B39", "create table tUserClient", Logged, {sql(R"(CREATE TABLE tUserClient ( id_user integer GENERATED BY DEFAULT AS IDENTITY NOT NULL primary key, name varchar(250), password varchar(250), "delete" smallint NOT NULL, edWrite varchar(250), postWrite smallint NOT NULL, changeUser smallint NULL, idFilters integer NULL, id_user_sour integer ))")});
    step(s, "B40", "create table tUserClientContacts", Logged, {sql("CREATE TABLE tUserClientContacts ( id integer GENERATED BY DEFAULT AS IDENTITY primary key, id_user_client integer, id_contacts integer )")});
    step(s, "B41", "create table PROJECTS_AutoCalc", Logged, {sql("create table PROJECTS_AutoCalc(id integer GENERATED BY DEFAULT AS IDENTITY primary key,Id_Field integer,Op varchar(250),id_ParentField integer)")});
    step(s, "B42", "create table SQLRight", Logged, {sql("create table InfoTable(id bigint primary key, Info varchar(4000), Info1 varchar(4000), Info2 varchar(4000), Info3 varchar(4000), Info4 varchar(4000), Info5 varchar(4000))")});
    // The user is the primary key, so a user has one row at most and a missing row is a state of
    // its own that readers must handle.
    step(s, "B43", "create table SQLRight", Logged, {sql("create table SQLRight(id_user integer primary key, BitVisible smallint)")});
    step(s, "B44", "create table MySqlKeyLog", Logged, {sql("create table MySqlKeyLog (id bigint Primary Key GENERATED BY DEFAULT AS IDENTITY, Event varchar(250), UserName varchar(250), HandleOrAuto smallint, DTime timestamp)")});
    // No step in the list creates MySqlColumn, so the table has to be in the database already.
    // Without it, this step and B46 fail and add nothing.
    step(s, "B45", "ALTER TABLE MySqlColumn ADD Guide\tbit", Logged, {sql("ALTER TABLE MySqlColumn ADD Guide smallint")});
    step(s, "B46", "ALTER TABLE MySqlColumn ADD GuideName\tvarchar(250)", Logged, {sql("ALTER TABLE MySqlColumn ADD GuideName varchar(250)")});
    step(s, "B47", "create table AdvancedQuery", Logged, {sql("create table AdvancedQuery(id bigint primary key GENERATED BY DEFAULT AS IDENTITY,Form varchar(250), Event varchar(250), SQL_SCRIPT text)")});
    step(s, "B48", "create table MySqlHint", Logged, {sql("create table MySqlHint(id bigint primary key GENERATED BY DEFAULT AS IDENTITY,id_contacts bigint, TypeInfo varchar(250), DateInfo timestamp, flNew smallint)")});
    step(s, "B49", "create table MySqlHintUser", Logged, {sql("create table MySqlHintUser(id integer primary key GENERATED BY DEFAULT AS IDENTITY,id_user integer, bitCheck smallint)")});
    step(s, "B50", "create table MySqlHintJourn", Logged, {sql("create table MySqlHintJourn(id bigint primary key GENERATED BY DEFAULT AS IDENTITY,id_MySqlHint bigint, bitCheck smallint, id_user integer, DateCheck timestamp)")});
    step(s, "B51", "ALTER TABLE MySqlHintJourn ADD id_user_apple int", Logged, {sql("ALTER TABLE MySqlHintJourn ADD id_user_apple integer")});
    step(s, "B52", "ALTER TABLE Talk_User ADD SPID int", Logged, {sql("ALTER TABLE Talk_User ADD SPID integer")});
    step(s, "B53", "create table MySqlCheck", Logged, {sql("create table MySqlCheck(id bigint primary key GENERATED BY DEFAULT AS IDENTITY,id_user integer, CheckMySql smallint, CheckMin integer, DateOldCheck timestamp)")});
    step(s, "B54", "create table StandartFind", Logged, {sql("create table StandartFind(id bigint primary key GENERATED BY DEFAULT AS IDENTITY,FieldName varchar(250), Type integer, intLevel integer, Visible smallint)")});
    step(s, "B55", "create table AdvReport_TemplateJourn", Logged, {sql("create table AdvReport_TemplateJourn(id bigint primary key GENERATED BY DEFAULT AS IDENTITY,id_AdvReport integer, CurDate timestamp, id_user integer, CurAction varchar(250))")});
    step(s, "B56", "create table Page_SqlScript", Logged, {sql("create table Page_SqlScript(id bigint primary key GENERATED BY DEFAULT AS IDENTITY, SQL_SCRIPT text, TableName varchar(250), ColumnName varchar(250))")});
    step(s, "B57", "create table MultiGuide_SqlScript", Logged, {sql("create table MultiGuide_SqlScript(id bigint primary key GENERATED BY DEFAULT AS IDENTITY, id_MultiGuide bigint, SQL_SCRIPT text)")});
    step(s, "B58", "create table Contacts_SqlScript", Logged, {sql("create table Contacts_SqlScript(id bigint primary key GENERATED BY DEFAULT AS IDENTITY, Event varchar(250),SQL_SCRIPT text)")});
    step(s, "B59", "create table Contacts_AdditionalInfoDesign", Logged, {sql("create table Contacts_AdditionalInfoDesign(id integer primary key, intLevel integer, Field varchar(250), CurName varchar(250), GuideName varchar(250))")});
    // The query is stored as bytes and not as text. A bytea column knows no encoding and is not
    // converted for the client, so whoever writes and whoever reads must agree on one.
    step(s, "B60", "create table Browser_Query", Logged, {sql("create table Browser_Query(id integer primary key, SQL_QUERY bytea)")});
    step(s, "B61", "create table Browser_Image", Logged, {sql("create table Browser_Image(id bigint GENERATED BY DEFAULT AS IDENTITY primary key, BImage bytea, Name varchar(250), IntOrder integer)")});
    step(s, "B62", "create table Browser_BigImage", Logged, {sql("create table Browser_BigImage(id bigint GENERATED BY DEFAULT AS IDENTITY primary key, BigImage bytea, id_contacts bigint)")});
    // A week laid out flat in one row: for each of Day1 to Day7 there are begin and end hours,
    // begin and end of dinner and two flags, 7 * 6 = 42 columns besides the first four. The hours
    // are full timestamps, so a date is stored with each and must be left out when only times are
    // compared.
    step(s, "B63", "create table MultiGuideSheduler", Logged, {sql("create table MultiGuideSheduler(id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY,id_MultiGuide bigint,bitDelete smallint,Value varchar(250),Day1HourBegin timestamp,Day2HourBegin timestamp,Day3HourBegin timestamp,Day4HourBegin timestamp,Day5HourBegin timestamp,Day6HourBegin timestamp,Day7HourBegin timestamp,Day1HourEnd timestamp,Day2HourEnd timestamp,Day3HourEnd timestamp,Day4HourEnd timestamp,Day5HourEnd timestamp,Day6HourEnd timestamp,Day7HourEnd timestamp,bitDinner1 smallint,bitDinner2 smallint,bitDinner3 smallint,bitDinner4 smallint,bitDinner5 smallint,bitDinner6 smallint,bitDinner7 smallint,Day1DinnerBegin timestamp,Day2DinnerBegin timestamp,Day3DinnerBegin timestamp,Day4DinnerBegin timestamp,Day5DinnerBegin timestamp,Day6DinnerBegin timestamp,Day7DinnerBegin timestamp,Day1DinnerEnd timestamp,Day2DinnerEnd timestamp,Day3DinnerEnd timestamp,Day4DinnerEnd timestamp,Day5DinnerEnd timestamp,Day6DinnerEnd timestamp,Day7DinnerEnd timestamp,bitDay1 smallint,bitDay2 smallint,bitDay3 smallint,bitDay4 smallint,bitDay5 smallint,bitDay6 smallint,bitDay7 smallint)")});
    step(s, "B64", "ContactInfoLinkGridForInsert", Logged, {sql("create table ContactInfoLinkGridForInsert(id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, Name varchar(250),Comment varchar(250),Comment2 varchar(250),Comment3 varchar(250),Comment4 varchar(250),Comment5 varchar(250),id_user integer)")});
    step(s, "B65", nullptr, Logged, {sql("create table ContactInfoMGuideForInsert(id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, id_guide bigint,Field varchar(250),id_user integer)")});
    // These ten columns also open android_nWarehouseHistory in B4, with the same types and order,
    // and id_contacts follows in B67. Keep the two in step when a type changes, or values may no
    // longer fit when copied from one to the other.
    step(s, "B66", nullptr, Logged, {sql("CREATE TABLE nWarehouse ( id bigint GENERATED BY DEFAULT AS IDENTITY Primary Key, id_position bigint, TypeOp integer, wCount numeric(18, 4), DateOp timestamp, Comment varchar(250), Price numeric(18, 4) , BitDelete smallint, Oper varchar(250), ResultPrice numeric(18, 4) )")});
    step(s, "B67", "ALTER TABLE nWarehouse ADD id_contacts int", Logged, {sql("ALTER TABLE nWarehouse ADD id_contacts integer")});
    step(s, "B68", nullptr, Logged, {sql("create table LinkGridGuide(id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, ComponentName varchar(250),FieldGuide varchar(250),LinkGridColumn varchar(250))")});
    // Begins with one comment column; comment2 to comment8 arrive in B70 to B73 and B76 to B78.
    // The id_parent column is a plain integer without a foreign key, so deleting a parent does not
    // affect its children.
    step(s, "B69", nullptr, Logged, {sql("create table Contacts_AdditionalInfo(id integer PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, id_parent integer, name varchar(250), comment varchar(250), id_contacts integer)")});
    // Each further comment column is a step of its own. A database that has, say, comment2 to
    // comment5 already fails these steps one at a time, and comment6 to comment8 can still be
    // added. A single ALTER with several columns would be refused as a whole because of the first
    // existing one.
    step(s, "B70", "ALTER TABLE Contacts_AdditionalInfo ADD comment2 varchar(250)", Logged, {sql("ALTER TABLE Contacts_AdditionalInfo ADD comment2 varchar(250)")});
    step(s, "B71", "ALTER TABLE Contacts_AdditionalInfo ADD comment3 varchar(250)", Logged, {sql("ALTER TABLE Contacts_AdditionalInfo ADD comment3 varchar(250)")});
    step(s, "B72", "ALTER TABLE Contacts_AdditionalInfo ADD comment4 varchar(250)", Logged, {sql("ALTER TABLE Contacts_AdditionalInfo ADD comment4 varchar(250)")});
    step(s, "B73", "ALTER TABLE Contacts_AdditionalInfo ADD comment5 varchar(250)", Logged, {sql("ALTER TABLE Contacts_AdditionalInfo ADD comment5 varchar(250)")});
    // POST_CLIENT is one of the tables this list extends but never creates, so the two folder
    // columns rely on a database that already has it.
    step(s, "B74", "ALTER TABLE POST_CLIENT ADD InputFolder\tvarchar\t(250)", Logged, {sql("ALTER TABLE POST_CLIENT ADD InputFolder varchar(250)")});
    step(s, "B75", "ALTER TABLE POST_CLIENT ADD OutputFolder varchar (250)", Logged, {sql("ALTER TABLE POST_CLIENT ADD OutputFolder varchar(250)")});
    step(s, "B76", "ALTER TABLE Contacts_AdditionalInfo ADD comment6 varchar(250)", Logged, {sql("ALTER TABLE Contacts_AdditionalInfo ADD comment6 varchar(250)")});
    step(s, "B77", "ALTER TABLE Contacts_AdditionalInfo ADD comment7 varchar(250)", Logged, {sql("ALTER TABLE Contacts_AdditionalInfo ADD comment7 varchar(250)")});
    step(s, "B78", "ALTER TABLE Contacts_AdditionalInfo ADD comment8 varchar(250)", Logged, {sql("ALTER TABLE Contacts_AdditionalInfo ADD comment8 varchar(250)")});
    step(s, "B79", nullptr, Logged, {sql("create table Talk_User (id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, id_user integer, LastUpdate timestamp)")});
    step(s, "B80", nullptr, Logged, {sql("create table Talk_Message(id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY,id_user_sour integer,id_user_dest integer,message varchar(250),DateUpdate_Sour timestamp,DateUpdate_Dest timestamp,ReadMessage smallint)")});
    // The base form has just a name. Comment, id_parent and SerialNumber are added by the next
    // three steps, so queries using them need B82 to B84 to have been applied too. On rows that
    // exist by then the new columns are NULL.
    step(s, "B81", nullptr, Logged, {sql("create table nGuide (id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, NamePos varchar(250))")});
    step(s, "B82", "ALTER TABLE nGuide ADD Comment varchar(250)", Logged, {sql("ALTER TABLE nGuide ADD Comment varchar(250)")});
    step(s, "B83", "ALTER TABLE nGuide ADD id_parent bigint", Logged, {sql("ALTER TABLE nGuide ADD id_parent bigint")});
    step(s, "B84", "ALTER TABLE nGuide ADD SerialNumber varchar(250)", Logged, {sql("ALTER TABLE nGuide ADD SerialNumber varchar(250)")});
    step(s, "B85", nullptr, Logged, {sql("create table nGuideBmp (id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, CurImage bytea, Message varchar(250), id_guide bigint)")});
    step(s, "B86", "ALTER TABLE nGuideBmp ADD id_sort bigint", Logged, {sql("ALTER TABLE nGuideBmp ADD id_sort bigint")});
    // Gives images without a sort number their own id as one, which keeps them in the order they
    // were added. Image 7 with NULL gets 7, while one already set to 3 keeps 3. It has to follow
    // B86, which adds the column, and a repeat touches only rows that are still NULL.
    step(s, "B87", "ALTER TABLE nGuideBmp ADD id_sort bigint", Logged, {sql("update nGuideBmp set id_sort=id where id_sort is null")});
    step(s, "B88", "ALTER TABLE FILTERS ADD DeltaDay int", Logged, {sql("ALTER TABLE FILTERS ADD DeltaDay integer")});
    // The datetime of the label becomes a timestamp in PostgreSQL, which by default is without
    // time zone: the value is stored and returned as written, with no conversion between clients.
    step(s, "B89", "ALTER TABLE FILTERS ADD ResultDate datetime", Logged, {sql("ALTER TABLE FILTERS ADD ResultDate timestamp")});
    step(s, "B90", "ALTER TABLE FILTERS ADD FParam bit", Logged, {sql("ALTER TABLE FILTERS ADD FParam smallint")});
    step(s, "B91", "ALTER TABLE FILTERS ADD FParamType int", Logged, {sql("ALTER TABLE FILTERS ADD FParamType integer")});
    step(s, "B92", "ALTER TABLE FILTERS ADD MGuideName varchar(250)", Logged, {sql("ALTER TABLE FILTERS ADD MGuideName varchar(250)")});
    // The ids are fixed by hand here, without an identity column, so that B95 to B99 can look for
    // the values 1 to 5 and insert exactly those.
    step(s, "B93", nullptr, Logged, {sql("create table FILTERS_PARAMTYPE (id bigint PRIMARY KEY, FParamType varchar(250))")});
    // Must stand between the create and the seed rows, since the inserts of B95 to B99 already
    // name ParamType. If it came after them, they would fail on a new database.
    step(s, "B94", nullptr, Logged, {sql("ALTER TABLE FILTERS_PARAMTYPE ADD ParamType varchar(250)")});
    // Each of the five rows has a check of its own, so a table that lacks only row 3 gets just
    // that one. A count without GROUP BY returns one row even for an empty table, so the test
    // looks at the value and not at whether a row came back. Rows that exist are not updated when
    // a text changes here.
    when(s, "B95", nullptr, Bare, "SELECT count(id) as KOL FROM FILTERS_PARAMTYPE where id=1", GuardTest::Zero, {sql("insert into FILTERS_PARAMTYPE (id, FParamType, ParamType) values (1,'строка','varchar')")});
    when(s, "B96", nullptr, Bare, "SELECT count(id) as KOL FROM FILTERS_PARAMTYPE where id=2", GuardTest::Zero, {sql("insert into FILTERS_PARAMTYPE (id, FParamType, ParamType) values (2,'целое','int')")});
    when(s, "B97", nullptr, Bare, "SELECT count(id) as KOL FROM FILTERS_PARAMTYPE where id=3", GuardTest::Zero, {sql("insert into FILTERS_PARAMTYPE (id, FParamType, ParamType) values (3,'дробное','float')")});
    // The word datetime is stored data in this place, not a type in the statement, so PostgreSQL
    // does not object although it has no type of that name. Code that builds SQL from ParamType
    // has to translate it.
    when(s, "B98", nullptr, Bare, "SELECT count(id) as KOL FROM FILTERS_PARAMTYPE where id=4", GuardTest::Zero, {sql("insert into FILTERS_PARAMTYPE (id, FParamType, ParamType) values (4,'дата','datetime')")});
    when(s, "B99", nullptr, Bare, "SELECT count(id) as KOL FROM FILTERS_PARAMTYPE where id=5", GuardTest::Zero, {sql("insert into FILTERS_PARAMTYPE (id, FParamType, ParamType) values (5,'справочник','guide')")});
    step(s, "B100", "ALTER TABLE Field_Name ADD AdvancedNameGuide varchar(250)", Logged, {sql("ALTER TABLE Field_Name ADD AdvancedNameGuide varchar(250)")});
    step(s, "B101", "ALTER TABLE Field_Name ADD synchronization varchar(250)", Logged, {sql("ALTER TABLE Field_Name ADD synchronization varchar(250)")});
    // Rebuilt when a template or cell column does not allow NULL; decides B103 and B104 as well.
    when(s, "B102", nullptr, Bare,
         "select case when exists (select 1 from information_schema.columns where table_schema = current_schema() "
         "and table_name = 'advreport_template' and column_name = 'template' and is_nullable = 'YES') "
         "and exists (select 1 from information_schema.columns where table_schema = current_schema() "
         "and table_name = 'advreport_template' and column_name = 'cell' and is_nullable = 'YES') "
         "then '1' else '0' end as Res",
         GuardTest::Zero, {}, 3);
    // Dropping the table also deletes the stored templates, so the check of B102 matters. When
    // both columns allow NULL its result is '1', the test for zero is not met and the rows stay.
    // When the table is missing, neither column is found and the result is '0'; this drop then
    // fails and B104 creates the table. Keep the three steps adjacent, as the span counts
    // positions.
    step(s, "B103", "create t AdvReport_Template", Logged, {sql("drop table AdvReport_Template")});
    // Template and Cell are declared without NOT NULL, which is just what the check in B102 looks
    // for. On the next run it finds both nullable and leaves the table alone. Adding NOT NULL to
    // either would make each upgrade drop the table and its contents again.
    step(s, "B104", nullptr, Logged, {sql("create table AdvReport_Template (id_advreport bigint PRIMARY KEY, Template bytea, Cell varchar(250))")});
    // This and the next two steps lie outside the span of B102 and so do not depend on its result.
    // After a rebuild they bring back Cell2, Template_File and Template_Date, which the create in
    // B104 does not contain.
    step(s, "B105", "ALTER TABLE AdvReport_Template ADD Cell2 varchar(250)", Logged, {sql("ALTER TABLE AdvReport_Template ADD Cell2 varchar(250)")});
    step(s, "B106", "ALTER TABLE AdvReport_Template ADD Template_File image", Logged, {sql("ALTER TABLE AdvReport_Template ADD Template_File bytea")});
    step(s, "B107", "ALTER TABLE AdvReport_Template ADD Template_Date DateTime", Logged, {sql("ALTER TABLE AdvReport_Template ADD Template_Date timestamp")});
    // Existing reports are taken over with the negated report id, so report 15 becomes item -15 in
    // a column separate from the key. The subquery turns the sign back to skip reports already
    // listed. Deleted reports are left out, and new items start at parent 0 with SortIndex NULL. A
    // NULL id in menu_item would make "not in" match nothing, so the column should always be
    // filled.
    step(s, "B108", "create t MENU_ITEM", Logged, {sql("create table MENU_ITEM(id_key bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, ITEM varchar(250), SortIndex integer, id_parent integer, id integer, IsFolder smallint)"), sql(R"(insert into menu_item (item,id_parent,id,IsFolder) select name,0, (-1)*id_advreport,0 from advreport where "delete"=0 and id_advreport not in (select (-1)*ID from menu_item))")});
    step(s, "B109", nullptr, Logged, {sql("create table joPostFilterSession (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Postmail varchar(250),id_session bigint,Curdate timestamp,Id_shedulerTask bigint)")});
    // The image type of the label has no counterpart by that name in PostgreSQL; bytea takes its
    // place here and in B106. SHEDULER_TASK itself is not created by this list.
    step(s, "B110", "ALTER TABLE SHEDULER_TASK ADD [notes_cid] image", Logged, {sql("ALTER TABLE SHEDULER_TASK ADD notes_cid bytea")});
    // Neither column is a key or NOT NULL, so the table itself ensures neither a single row nor a
    // filled flag. Queries on it should not rely on either.
    step(s, "B111", nullptr, Logged, {sql("create table SCH(id integer, CheckedSch smallint)")});
    // The start of a run of eight ALTERs on SCH, up to B119, one column for each step. The flags
    // have no default and are NULL in rows that already exist, so a comparison with 0 does not
    // find those rows.
    step(s, "B112", "ALTER TABLE SCH ADD [CheckedAdv] bit", Logged, {sql("ALTER TABLE SCH ADD CheckedAdv smallint")});
    step(s, "B113", "ALTER TABLE SCH ADD [CheckedProject] bit", Logged, {sql("ALTER TABLE SCH ADD CheckedProject smallint")});
    step(s, "B114", "ALTER TABLE SCH ADD [CheckedTree] bit", Logged, {sql("ALTER TABLE SCH ADD CheckedTree smallint")});
    step(s, "B115", "ALTER TABLE SCH ADD [PostLetter] bit", Logged, {sql("ALTER TABLE SCH ADD PostLetter smallint")});
    step(s, "B116", "ALTER TABLE SCH ADD [TaskPostpone] bit", Logged, {sql("ALTER TABLE SCH ADD TaskPostpone smallint")});
    step(s, "B117", "ALTER TABLE SCH ADD [TaskWork] bit", Logged, {sql("ALTER TABLE SCH ADD TaskWork smallint")});
    step(s, "B118", "ALTER TABLE SCH ADD [CurrencyValue] bit", Logged, {sql("ALTER TABLE SCH ADD CurrencyValue smallint")});
    step(s, "B119", "ALTER TABLE SCH ADD [PhoneName] varchar(250)", Logged, {sql("ALTER TABLE SCH ADD PhoneName varchar(250)")});
    step(s, "B120", "create t PageField_AutoCalc", Logged, {sql("create table PageField_AutoCalc (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_pagefield bigint, id_pagefield1 bigint,Oper integer)")});
    step(s, "B121", "create t tRoleCardEdit", Logged, {sql("create table tRoleCardEdit (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_role integer, Visible smallint)")});
    step(s, "B122", "create t PageField_AutoCalc", Logged, {sql("CREATE TABLE AdvReportColumnsVisible ( id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_advreport bigint NOT NULL, caption varchar(250) NOT NULL, visible smallint NOT NULL)")});
    step(s, "B123", "create t FILTERS_RESULT", Logged, {sql("create table FILTERS_RESULT (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_filters bigint, id_contacts bigint)")});
    step(s, "B124", "create t tUserTimeReadOnly", Logged, {sql("create table tUserTimeReadOnly (id_user integer PRIMARY KEY, TimeReadOnly integer)")});
    // The codes are the key and are given by the inserts below, and varchar(1) limits the sign to
    // a single character. A longer operator would need a wider column first.
    step(s, "B125", "create t PageField_AutoCalcOper", Logged, {sql("create table PageField_AutoCalcOper (id integer PRIMARY KEY, Oper varchar(1))")});
    // Empties the table before B127 to B131 fill it again. Without this the fixed ids 0 to 4 would
    // hit the primary key on a second run. It also means that the list decides the content: rows
    // added by hand disappear with each upgrade.
    step(s, "B126", nullptr, Silent, {sql("delete from PageField_AutoCalcOper")});
    // Code 0 is stored as one space and not as an empty string, so a test for an empty operator
    // has to trim the value first.
    step(s, "B127", nullptr, Silent, {sql("insert into PageField_AutoCalcOper (id, Oper) values(0,' ')")});
    step(s, "B128", nullptr, Silent, {sql("insert into PageField_AutoCalcOper (id, Oper) values(1,'+')")});
    step(s, "B129", nullptr, Silent, {sql("insert into PageField_AutoCalcOper (id, Oper) values(2,'-')")});
    step(s, "B130", nullptr, Silent, {sql("insert into PageField_AutoCalcOper (id, Oper) values(3,'*')")});
    step(s, "B131", nullptr, Silent, {sql("insert into PageField_AutoCalcOper (id, Oper) values(4,'/')")});
    // ADV_GUIDE_IFING is not created here, so this adds to a table the database already has. The
    // check is made on the id alone: if id 6 is in use for something else, the row is left as it
    // is and nothing is inserted.
    when(s, "B132", nullptr, Bare, "SELECT count(id) as KOL FROM ADV_GUIDE_IFING where id=6", GuardTest::Zero, {sql("insert into ADV_GUIDE_IFING (id, IFING, IFINGNAME) values(6,'>=','>=')")});
    when(s, "B133", nullptr, Bare, "SELECT count(id) as KOL FROM ADV_GUIDE_IFING where id=7", GuardTest::Zero, {sql("insert into ADV_GUIDE_IFING (id, IFING, IFINGNAME) values(7,'<=','<=')")});
    // FIELD_NAME and Field_Name are the same table, since PostgreSQL folds both to field_name, and
    // that table also has a column of this name. The check goes by the Field value, so a caption
    // changed later by the users is kept.
    when(s, "B134", nullptr, Bare, "SELECT count(id) as KOL FROM Field_Name where Field='id_contacts'", GuardTest::Zero, {sql("insert into FIELD_NAME (Field, Field_Name) values('id_contacts','№')")});
    step(s, "B135", "create t tUserStat", Logged, {sql("create table tUserStat (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,Date timestamp, id_user integer, DateBegin timestamp, DateEnd timestamp)")});
    step(s, "B136", "create t AdvTable4", Logged, {sql("create table AdvTable4 (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,SQLValue bytea, id_advreport integer)")});
    step(s, "B137", "create t AdvParSql", Logged, {sql("create table AdvParSql (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Par varchar(250), ParName varchar(250), ParType varchar(250), id_advreport bigint)")});
    // Completes the table from B137. The other parameter columns are part of the create, so this
    // one is NULL in parameters stored before it was added.
    step(s, "B138", "ALTER TABLE AdvParSql ADD CheckGuideName varchar(250)", Logged, {sql("ALTER TABLE AdvParSql ADD CheckGuideName varchar(250)")});
    step(s, "B139", "create t GuideUniq", Logged, {sql("create table GuideUniq (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Field varchar(250), bitCheck smallint)")});
    step(s, "B140", "create t ContactInfoForInsert", Logged, {sql("create table ContactInfoForInsert (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Field varchar(250), Value varchar(250), id_user integer)")});
    step(s, "B141", "create t ContactInfoForInsert", Logged, {sql("create table ContactPageInfoForInsert (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Page varchar(250), Field varchar(250), Value varchar(250), id_user integer)")});
    step(s, "B142", "ALTER TABLE tRoleTablePanel ADD ExcelVisible bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD ExcelVisible smallint")});
    step(s, "B143", "ALTER TABLE tRoleTablePanel ADD UserMicroVisible bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD UserMicroVisible smallint")});
    step(s, "B144", "ALTER TABLE tRoleTablePanel ADD HideGuidesPanel bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD HideGuidesPanel smallint")});
    step(s, "B145", "ALTER TABLE tRoleTablePanel ADD VisibleUserPage bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD VisibleUserPage smallint")});
    step(s, "B146", "ALTER TABLE tRoleTablePanel ADD AddInfoReadOnly bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD AddInfoReadOnly smallint")});
    step(s, "B147", "ALTER TABLE tRoleTablePanel ADD AdditionalMenu bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD AdditionalMenu smallint")});
    step(s, "B148", "ALTER TABLE [tRoleTablePanel] ADD [PostQuery] bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD PostQuery smallint")});
    step(s, "B149", "ALTER TABLE [tRoleTablePanel] ADD [InvisiblePay] bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD InvisiblePay smallint")});
    // The update gives the new flag to the rows of role 1 and to rows with visible=1. The others
    // keep NULL and not 0, so "DeleteCont=0" would miss them; use coalesce or test for 1. The
    // order of the two actions is fixed, as the update needs the column.
    step(s, "B150", "ALTER TABLE [tRoleTablePanel] ADD [DeleteCont] bit", Logged, {sql("ALTER TABLE tRoleTablePanel ADD DeleteCont smallint"), sql("update tRoleTablePanel set DeleteCont=1 where id_role=1 or visible=1")});
    step(s, "B151", "ALTER TABLE MultiGuide ADD CheckUniq bit", Logged, {sql("ALTER TABLE MultiGuide ADD CheckUniq smallint")});
    step(s, "B152", "ALTER TABLE MultiGuide ADD FlagDelete bit", Logged, {sql("ALTER TABLE MultiGuide ADD FlagDelete smallint")});
    step(s, "B153", "ALTER TABLE MultiGuide ADD StrColor varchar(250)", Logged, {sql("ALTER TABLE MultiGuide ADD StrColor varchar(250)")});
    step(s, "B154", "ALTER TABLE PageField ADD AutoCalculateField bit", Logged, {sql("ALTER TABLE PageField ADD AutoCalculateField smallint")});
    step(s, "B155", "ALTER TABLE PageField_AutoCalc ADD Procent int", Logged, {sql("ALTER TABLE PageField_AutoCalc ADD Procent integer")});
    step(s, "B156", "ALTER TABLE Shadowing_Contacts ADD OldValue varchar(250)", Logged, {sql("ALTER TABLE Shadowing_Contacts ADD OldValue varchar(250)")});
    step(s, "B157", "create t Shadowing_History", Logged, {sql("create table Shadowing_History (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Date timestamp, id_user integer, id_contacts bigint, Message varchar(250))")});
    step(s, "B158", "create t PagePositionIndex", Logged, {sql("create table PagePositionIndex(id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_user integer, pagename varchar(250), PageIndex integer)")});
    step(s, "B159", "ALTER TABLE Shadowing_Page ADD OldValue varchar(250)", Logged, {sql("ALTER TABLE Shadowing_Page ADD OldValue varchar(250)")});
    step(s, "B160", "create t Shadowing_Task", Logged, {sql("create table Shadowing_Task(id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_task bigint, OldValue varchar(250), NewValue varchar(250), id_contacts bigint, id_user integer, operation varchar(250), Date timestamp)")});
    step(s, "B161", "create t IdContactsWidth", Logged, {sql("create table Shadowing_Page (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Page varchar(250),Field varchar(250), id_user integer, NewValue varchar(250), id_contacts bigint, Date timestamp)")});
    // One row for each user, with width, position and visibility NOT NULL and without defaults. An
    // insert must give the three together, and changing one of them later has to be an update.
    step(s, "B162", "create t IdContactsWidth", Logged, {sql("create table IdContactsWidth (id_user integer PRIMARY KEY, W integer not null, ColIndex integer not null, Visible smallint not null)")});
    // CHECK is a reserved word in PostgreSQL, so the column exists only under its quoted name. It
    // is NOT NULL without a default and must appear in each insert. C282 later adds CheckAsMask to
    // the same table, written there as fields_check.
    step(s, "B163", "create t FIELDS_CHECK", Logged, {sql(R"(create table FIELDS_CHECK (id_field integer PRIMARY KEY, "check" smallint not null))")});
    step(s, "B164", "ALTER TABLE FIELDS_CHECK ADD CheckAsVisible bit", Logged, {sql("ALTER TABLE FIELDS_CHECK ADD CheckAsVisible smallint")});
    step(s, "B165", "ALTER TABLE CONSTANTS_SENDING ADD UserName varchar(250)", Logged, {sql("ALTER TABLE CONSTANTS_SENDING ADD UserName varchar(250)")});
    step(s, "B166", "ALTER TABLE CONSTANTS_SENDING ADD Password varchar(250)", Logged, {sql("ALTER TABLE CONSTANTS_SENDING ADD Password varchar(250)")});
    step(s, "B167", "ALTER TABLE CONSTANTS_SENDING ADD bitAutent bit", Logged, {sql("ALTER TABLE CONSTANTS_SENDING ADD bitAutent smallint")});
    step(s, "B168", "ALTER TABLE CONSTANTS_SENDING ADD Sec int", Logged, {sql("ALTER TABLE CONSTANTS_SENDING ADD Sec integer")});
    step(s, "B169", "create t Contacts_MGuide", Logged, {sql("create table Contacts_MGuide(id bigint PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY,id_guide bigint,id_contacts bigint,Field varchar(250))")});
    step(s, "B170", "create t UserTaskListField", Logged, {sql("create table UserTaskListField (id integer PRIMARY KEY GENERATED BY DEFAULT AS IDENTITY, Field varchar(250), Checked smallint)")});
    // A contact has one colour or no row at all, because the contact is the key and Color cannot
    // be NULL. Taking a colour away thus means deleting the row, not setting it to NULL.
    step(s, "B171", "create t ContactsColor", Logged, {sql("create table ContactsColor (id_contacts bigint PRIMARY KEY, Color varchar(250) not null)")});
    step(s, "B172", "ALTER TABLE tUserPage ADD OnlyRead bit", Logged, {sql("ALTER TABLE tUserPage ADD OnlyRead smallint")});
    step(s, "B173", "ALTER TABLE tUserPage ADD WithoutTime bit", Logged, {sql("ALTER TABLE tUserPage ADD WithoutTime smallint")});
    // CONTACTS_DESIGN comes with the database and is only extended here. Up to B183 it gains ten
    // columns, each in a step of its own, so that a partly extended table is completed column by
    // column.
    step(s, "B174", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridLevel int", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridLevel integer")});
    step(s, "B175", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridParent int", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridParent integer")});
    step(s, "B176", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridName2 varchar(250)", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridName2 varchar(250)")});
    step(s, "B177", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridName3 varchar(250)", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridName3 varchar(250)")});
    step(s, "B178", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridName4 varchar(250)", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridName4 varchar(250)")});
    step(s, "B179", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridName5 varchar(250)", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridName5 varchar(250)")});
    // The nvarchar of the label becomes varchar. PostgreSQL counts the length in characters and
    // not in bytes, so 4000 Cyrillic letters fit in a UTF-8 database although they take about
    // twice as many bytes.
    step(s, "B180", "ALTER TABLE CONTACTS_DESIGN ADD SqlLabel nvarchar(4000)", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD SqlLabel varchar(4000)")});
    step(s, "B181", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridName6 varchar(250)", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridName6 varchar(250)")});
    step(s, "B182", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridName7 varchar(250)", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridName7 varchar(250)")});
    step(s, "B183", "ALTER TABLE CONTACTS_DESIGN ADD LinkGridName8 varchar(250)", Logged, {sql("ALTER TABLE CONTACTS_DESIGN ADD LinkGridName8 varchar(250)")});
    step(s, "B184", "ALTER TABLE PAGENAME ADD bitAllShow bit", Logged, {sql("ALTER TABLE PAGENAME ADD bitAllShow smallint")});
    step(s, "B185", "ALTER TABLE PAGENAME ADD bitJourn bit", Logged, {sql("ALTER TABLE PAGENAME ADD bitJourn smallint")});
}

// Procedures, functions, the trigger and the tables among them.
void phaseC(QList<Step>& s)
{
    // No drop goes before this one or the next. An object that is already in the database is to
    // stay, so a changed definition of ContColor or InsertUserColor reaches only databases that
    // lack it.
    step(s, "C1", "create p ContColor", Logged, {installIfMissing("ContColor")});
    step(s, "C2", "create p InsertUserColor", Logged, {installIfMissing("InsertUserColor")});
    // The key is id_oper; id is a plain integer, so the same id may appear in many rows. The last
    // four columns match those added to CONSTANTS_SENDING by B165 to B168. When that table gets
    // another column, decide whether it is wanted here as well, since nothing adds it by itself.
    step(s, "C3", nullptr, Silent, {sql("CREATE TABLE LOG_CONSTANTS_SENDING ( id_oper integer GENERATED BY DEFAULT AS IDENTITY primary key, date_oper timestamp, id_user_oper integer, oper varchar(250), id integer, id_user integer , CheckTime integer , TimePost integer , PostMail varchar(250), IP_DNS varchar(250), IP_POSTSERVER varchar(250) , NameMail varchar(250) , Port varchar(250) , UserName varchar(250) , Password varchar(250) , bitAutent smallint, Sec integer )")});
    // PostgreSQL keeps triggers per table, which is why the statement must name the table after
    // ON. With IF EXISTS a first run, where there is no trigger yet, gives a notice and not an
    // error.
    step(s, "C4", nullptr, Silent, {sql("DROP TRIGGER IF EXISTS trAfterUpdateCONSTANTS_SENDING ON CONSTANTS_SENDING")});
    // Has to follow C4. A table cannot hold two triggers of one name, and a plain CREATE TRIGGER
    // is refused while the old one is still there.
    step(s, "C5", nullptr, Silent, {install("trAfterUpdateCONSTANTS_SENDING")});
    // The pattern for most of this phase: drop the old routine, then install the current one. DROP
    // ROUTINE covers functions and procedures alike. It has no IF EXISTS, so on a database without
    // the routine the drop fails and the install still follows. The name stands without argument
    // types, which works only while there is a single overload; with two, PostgreSQL reports the
    // name as ambiguous.
    step(s, "C6", "drop p spCheckUser", Logged, {sql("DROP ROUTINE spCheckUser")});
    // The drop before it is more than tidiness: CREATE OR REPLACE cannot change the return type of
    // a function or turn a function into a procedure, so a changed signature could be refused or
    // leave a second overload behind.
    step(s, "C7", nullptr, Bare, {install("spCheckUser")});
    step(s, "C8", "drop p select_contacts", Logged, {sql("DROP ROUTINE SELECT_CONTACTS")});
    step(s, "C9", "Create p SELECT_CONTACTS", Silent, {install("SELECT_CONTACTS")});
    step(s, "C10", "drop p Select_TreeReserve", Logged, {sql("DROP ROUTINE Select_TreeReserve")});
    step(s, "C11", "create p Select_TreeReserve", Logged, {install("Select_TreeReserve")});
    step(s, "C12", "delete p select_sending", Logged, {sql("DROP ROUTINE select_sending")});
    // The drop above writes the name in lower case and this install in upper case. For PostgreSQL
    // both are select_sending as long as they are unquoted, but the list of installed objects
    // carries the upper-case form.
    step(s, "C13", "Create p select_sending", Bare, {install("SELECT_SENDING")});
    step(s, "C14", "ALTER TABLE tColumnRole ADD [OnlyRead] bit", Logged, {sql("ALTER TABLE tColumnRole ADD OnlyRead smallint")});
    step(s, "C15", "ALTER TABLE tColumnRole ADD [ControlExit] bit", Logged, {sql("ALTER TABLE tColumnRole ADD ControlExit smallint")});
    step(s, "C16", "ALTER TABLE tColumnRole ADD [StopExit] bit", Logged, {sql("ALTER TABLE tColumnRole ADD StopExit smallint")});
    step(s, "C17", "ALTER TABLE AdvTable3 ADD [CheckParam] bit", Logged, {sql("ALTER TABLE AdvTable3 ADD CheckParam smallint")});
    step(s, "C18", "ALTER TABLE AdvTable3 ADD [CheckParamType] varchar(250)", Logged, {sql("ALTER TABLE AdvTable3 ADD CheckParamType varchar(250)")});
    step(s, "C19", "ALTER TABLE AdvTable3 ADD [CheckGuideName] varchar(250)", Logged, {sql("ALTER TABLE AdvTable3 ADD CheckGuideName varchar(250)")});
    step(s, "C20", "ALTER TABLE AdvTable3 ADD [SaveIfing] varchar(250)", Logged, {sql("ALTER TABLE AdvTable3 ADD SaveIfing varchar(250)")});
    // tUser is extended here and not created. The two flags in C21 and C22 have no default, so
    // users who exist already hold NULL in them until somebody sets a value.
    step(s, "C21", "ALTER TABLE tUser ADD [changeUser] bit", Logged, {sql("ALTER TABLE tUser ADD changeUser smallint")});
    step(s, "C22", "ALTER TABLE tUser ADD [idFilters] int", Logged, {sql("ALTER TABLE tUser ADD idFilters integer")});
    // Seven columns in one action under one label, unlike the single steps around it. If a further
    // column is needed, a step of its own is the surer way, because it does not depend on what
    // happens to the seven when some of them exist already.
    step(s, "C23", "ALTER TABLE tUser ADD [...] int", Logged, {batch({"ALTER TABLE tUser ADD FIO varchar(250)", "ALTER TABLE tUser ADD Email varchar(250)", "ALTER TABLE tUser ADD Place varchar(250)", "ALTER TABLE tUser ADD Office varchar(250)", "ALTER TABLE tUser ADD Room varchar(250)", "ALTER TABLE tUser ADD Phone1 varchar(250)", "ALTER TABLE tUser ADD Phone2 varchar(250)"})});
    step(s, "C24", "ALTER TABLE tUser ADD [BitCloseTunnel] bit", Logged, {sql("ALTER TABLE tUser ADD BitCloseTunnel smallint")});
    // Repeats the seven columns of C23 for tUserClient, with the same names and types. A contact
    // column added to one of the two tables should be considered for the other as well.
    step(s, "C25", "ALTER TABLE tUserClient ADD [...] int", Logged, {batch({"ALTER TABLE tUserClient ADD FIO varchar(250)", "ALTER TABLE tUserClient ADD Email varchar(250)", "ALTER TABLE tUserClient ADD Place varchar(250)", "ALTER TABLE tUserClient ADD Office varchar(250)", "ALTER TABLE tUserClient ADD Room varchar(250)", "ALTER TABLE tUserClient ADD Phone1 varchar(250)", "ALTER TABLE tUserClient ADD Phone2 varchar(250)"})});
    step(s, "C26", "ALTER TABLE tUserClient ADD [BitCloseTunnel] bit", Logged, {sql("ALTER TABLE tUserClient ADD BitCloseTunnel smallint")});
    step(s, "C27", "ALTER TABLE UserTask ADD [bitExcellent] bit", Logged, {sql("ALTER TABLE UserTask ADD bitExcellent smallint")});
    step(s, "C28", "ALTER TABLE UserTask ADD [BeforeJob] int", Logged, {sql("ALTER TABLE UserTask ADD BeforeJob integer")});
    step(s, "C29", "ALTER TABLE UserTask ADD [Tag] varchar(250)", Logged, {sql("ALTER TABLE UserTask ADD Tag varchar(250)")});
    // Only the drop; the matching install is C176, far below. The routine does not exist between
    // the two, so steps in that stretch must not call it, and a run that ended there would leave
    // the database without it.
    step(s, "C30", "drop p AdvReportRealDelete", Logged, {sql("DROP ROUTINE AdvReportRealDelete")});
    step(s, "C31", "drop p FsSelect_Guide", Logged, {sql("DROP ROUTINE FsSelect_Guide")});
    // Installed under "fsSelect_Guide" though dropped as FsSelect_Guide. Both fold to the same
    // name in PostgreSQL, so the pair does belong together.
    step(s, "C32", "create p FsSelect_Guide", Logged, {install("fsSelect_Guide")});
    step(s, "C33", "drop p AdvReportRealDelete", Logged, {sql("DROP ROUTINE ReIndex_All")});
    step(s, "C34", "create p ReIndex_All", Logged, {install("ReIndex_All")});
    step(s, "C35", "drop p UtlCreateSql", Logged, {sql("DROP ROUTINE UtlCreateSql")});
    step(s, "C36", "create p UtlCreateSql", Logged, {install("utlCreateSql")});
    step(s, "C37", "drop p UtlCreateSql2", Logged, {sql("DROP ROUTINE UtlCreateSql2")});
    step(s, "C38", "create p UtlCreateSql2", Logged, {install("utlCreateSql2")});
    // This routine and the next are dropped now and return much later: spAdvParSQL in C175 and
    // Select_ShowBlanc in C77. Whoever removes a late install has to remove its early drop too, or
    // the routine is lost with the next upgrade.
    step(s, "C39", "drop p spAdvParSQL", Logged, {sql("DROP ROUTINE spAdvParSQL")});
    step(s, "C40", "drop p Select_ShowBlanc", Logged, {sql("DROP ROUTINE Select_ShowBlanc")});
    step(s, "C41", "drop p fsSELECT_ShowBlanc", Logged, {sql("DROP ROUTINE fsSELECT_ShowBlanc")});
    step(s, "C42", "create p fsSELECT_ShowBlanc", Logged, {install("fsSELECT_ShowBlanc")});
    step(s, "C43", "drop p SpCopyTableDifferentServer", Logged, {sql("DROP ROUTINE spCopyTableDifferentServer")});
    step(s, "C44", nullptr, Logged, {install("spCopyTableDifferentServer")});
    // Start of twenty drops in a row, up to C64, with the installs following between C71 and C102
    // in a different order. SELECT_OLD_VALUE, for example, goes in C50 and returns in C71, and
    // SELECT_BLANC goes in C57 and returns in C100. When adding a routine here, add both halves.
    step(s, "C45", "drop p Select_AccessColumn", Logged, {sql("DROP ROUTINE Select_AccessColumn")});
    step(s, "C46", "drop p Access_ColumnCheck", Logged, {sql("DROP ROUTINE Access_ColumnCheck")});
    step(s, "C47", "drop p SELECT_FIND_FIELD", Logged, {sql("DROP ROUTINE SELECT_FIND_FIELD")});
    step(s, "C48", "drop p INSERT_NEW_ELEMENT", Logged, {sql("DROP ROUTINE INSERT_NEW_ELEMENT")});
    step(s, "C49", "drop p UPDATE_EDIT_Date", Logged, {sql("DROP ROUTINE UPDATE_EDIT_Date")});
    step(s, "C50", "drop p SELECT_OLD_VALUE", Logged, {sql("DROP ROUTINE SELECT_OLD_VALUE")});
    step(s, "C51", "drop p SELECT_FIELD_CHECK", Logged, {sql("DROP ROUTINE SELECT_FIELD_CHECK")});
    step(s, "C52", "drop p INSERT_CheckFields", Logged, {sql("DROP ROUTINE INSERT_CheckFields")});
    step(s, "C53", "drop p SELECT_CHECK_FIELD", Logged, {sql("DROP ROUTINE SELECT_CHECK_FIELD")});
    step(s, "C54", "drop p SELECT_CONTACTSFULL", Logged, {sql("DROP ROUTINE SELECT_CONTACTSFULL")});
    step(s, "C55", "drop p SELECT_FULLFIND", Logged, {sql("DROP ROUTINE SELECT_FULLFIND")});
    step(s, "C56", "drop p SELECT_FIELD_OnlyEdit", Logged, {sql("DROP ROUTINE SELECT_FIELD_OnlyEdit")});
    step(s, "C57", "drop p SELECT_BLANC", Logged, {sql("DROP ROUTINE SELECT_BLANC")});
    step(s, "C58", "drop p SELECT_BLANC_NC", Logged, {sql("DROP ROUTINE SELECT_BLANC_NC")});
    step(s, "C59", "drop p SAVE_POSITION_BLANC", Logged, {sql("DROP ROUTINE SAVE_POSITION_BLANC")});
    step(s, "C60", "drop p SELECT_FIELDS", Logged, {sql("DROP ROUTINE SELECT_FIELDS")});
    step(s, "C61", "drop p SELECTTABLENAME", Logged, {sql("DROP ROUTINE SELECTTABLENAME")});
    step(s, "C62", "drop p REPORT_CONTACT_USER", Logged, {sql("DROP ROUTINE REPORT_CONTACT_USER")});
    step(s, "C63", "drop p ExecMainNode", Logged, {sql("DROP ROUTINE ExecMainNode")});
    step(s, "C64", "drop p  Insert_NewContactsLinks ", Logged, {sql("DROP ROUTINE Insert_NewContactsLinks")});
    step(s, "C65", "drop p spCopyTableDifferentDB", Logged, {sql("DROP ROUTINE spCopyTableDifferentDB")});
    step(s, "C66", "create p spCopyTableDifferentDB", Logged, {install("spCopyTableDifferentDB")});
    step(s, "C67", "drop p uspGetProductCode", Logged, {sql("DROP ROUTINE uspGetProductCode")});
    step(s, "C68", "create p uspGetProductCode", Stop, {install("uspGetProductCode")});
    // Adds the 'count' row only if none is there. The id is worked out by hand: a highest id of 7
    // gives 8, and on an empty table coalesce turns the NULL of max() into 0, which gives 1. Two
    // sessions doing this at once could reach the same number, so it suits an upgrade that runs
    // alone.
    when(s, "C69", nullptr, Silent, "SELECT * FROM ADV_GUIDE_GROUP where GroupOp='count'", GuardTest::NoRow,
         {sql("insert into ADV_GUIDE_GROUP (id, GroupOp, GroupOpName) select coalesce(max(id), 0) + 1, 'count', 'Количество' from ADV_GUIDE_GROUP")});
    // A second way to the same row, with the same check. If C69 has inserted it, the query returns
    // a row and this step does nothing. If C69 failed, for example because the id column is
    // GENERATED ALWAYS and refuses a given value, this insert leaves the id to the database.
    when(s, "C70", nullptr, Silent, "SELECT * FROM ADV_GUIDE_GROUP where GroupOp='count'", GuardTest::NoRow,
         {sql("insert into ADV_GUIDE_GROUP (GroupOp, GroupOpName) values ('count', 'Количество')")});
    // From here the routines dropped in C45 to C64 return. These installs depend on the drops
    // having come first, so do not move them above that block.
    step(s, "C71", nullptr, Bare, {install("SELECT_OLD_VALUE")});
    step(s, "C72", nullptr, Bare, {install("SELECT_FIELD_CHECK")});
    // Both halves of this pair are Silent, whereas most drops above are Logged: a database that
    // never had the routine leaves its mark in the log differently here.
    step(s, "C73", nullptr, Silent, {sql("DROP ROUTINE DateTimeToFormatStr")});
    step(s, "C74", nullptr, Silent, {install("DateTimeToFormatStr")});
    step(s, "C75", nullptr, Bare, {install("INSERT_CheckFields")});
    step(s, "C76", nullptr, Bare, {install("SELECT_CHECK_FIELD")});
    step(s, "C77", nullptr, Bare, {install("SELECT_ShowBlanc")});
    step(s, "C78", nullptr, Bare, {install("SELECT_ACCESSCOLUMN")});
    step(s, "C79", nullptr, Bare, {install("ACCESS_COLUMNCHECK")});
    step(s, "C80", nullptr, Bare, {install("SELECT_FIND_FIELD")});
    step(s, "C81", nullptr, Bare, {install("INSERT_NEW_ELEMENT")});
    step(s, "C82", nullptr, Bare, {install("UPDATE_EDIT_Date")});
    step(s, "C83", nullptr, Bare, {install("SELECT_CONTACTSFULL")});
    step(s, "C84", nullptr, Bare, {install("SELECT_FULLFIND")});
    step(s, "C85", nullptr, Bare, {install("SELECT_FIELD_OnlyEdit")});
    step(s, "C86", nullptr, Bare, {install("SELECT_FIELDS")});
    step(s, "C87", nullptr, Bare, {install("SelectTableName")});
    step(s, "C88", nullptr, Bare, {install("REPORT_CONTACT_USER")});
    step(s, "C89", nullptr, Bare, {install("ExecMainNode")});
    step(s, "C90", nullptr, Bare, {install("Insert_NewContactsLinks")});
    step(s, "C91", "drop p INSERT_NEW_CONTACT2", Logged, {sql("DROP ROUTINE INSERT_NEW_CONTACT2")});
    step(s, "C92", "create INSERT_NEW_CONTACT2", Logged, {install("INSERT_NEW_CONTACT2")});
    // Adding a column with a default also fills the rows that exist, so they get 0 at once. This
    // helps only if the column is new; C96 deals with tables that had it before.
    step(s, "C93", "qryAddColumnUserTask", Logged, {sql("ALTER TABLE UserTask ADD VTime integer default 0")});
    step(s, "C94", "qryAddColumnAdvReportType", Logged, {sql("ALTER TABLE AdvReport ADD Type smallint")});
    step(s, "C95", "qryNameXP", Logged, {sql("ALTER TABLE AdvReport ADD NameXP varchar(250)")});
    // Turns the remaining NULLs into 0, for instance in a table whose VTime was added earlier
    // without a default. It must come after C93, and on a repeat it finds nothing more to change
    // unless new NULLs have been written.
    step(s, "C96", nullptr, Bare, {sql("update UserTask set VTime=0 where VTime is null")});
    // The same pairing as VTime: the default covers a newly added column, and C99 replaces NULLs
    // in one that was already there.
    step(s, "C97", "qryHistoryContactsColumn", Logged, {sql("ALTER TABLE HistoryContacts ADD id_usertask integer default 0")});
    // Has no default, so existing tasks start with NULL. C103 fills these and the empty strings
    // and therefore has to stay below this step.
    step(s, "C98", "qryUserTaskColumn", Logged, {sql("ALTER TABLE UserTask ADD GroupNumber varchar(250)")});
    // After this, 0 is the one value for "no task" among the rows present. The column still allows
    // NULL, so an insert that gives NULL explicitly would bring it back.
    step(s, "C99", nullptr, Bare, {sql("update HistoryContacts set id_usertask=0 where id_usertask is null")});
    // With this and the next two installs the last of the routines dropped in C57 to C59 are back.
    step(s, "C100", nullptr, Bare, {install("SELECT_BLANC")});
    step(s, "C101", nullptr, Bare, {install("SELECT_BLANC_NC")});
    step(s, "C102", nullptr, Bare, {install("SAVE_POSITION_BLANC")});
    // Every reminder without a group number gets a GUID of its own ({XXXXXXXX-XXXX-...}).
    step(s, "C103", nullptr, Bare, {sql("update usertask set GroupNumber = '{' || upper(gen_random_uuid()::text) || '}' where GroupNumber = '' or GroupNumber is null")});
    // The root folder is open to the administrators from the start.
    step(s, "C104", "create t tTreeDen", Logged, {sql("create table tTreeDen (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_role integer not null, id_tree integer not null, Den smallint not null)"), sql("insert into tTreeDen (id_role, id_tree, Den) select 1, id_tree, 1 from tree where id_tree = 1")});
    // The row that C104 seeds names only role, folder and Den, so ReadOnly is NULL in it and not
    // 0. Readers have to treat NULL as a possible value.
    step(s, "C105", "ALTER TABLE tTreeDen ADD ReadOnly bit", Logged, {sql("ALTER TABLE tTreeDen ADD ReadOnly smallint")});
    step(s, "C106", "ALTER TABLE Tree ADD IntSort int", Logged, {sql("ALTER TABLE Tree ADD IntSort integer")});
    step(s, "C107", "create t UserCountRecordBigTable", Logged, {sql("create table UserCountRecordBigTable (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_user integer not null, CountRecord integer not null, bitYesNo smallint not null)")});
    // The two spellings, Select_TreeRole here and SELECT_TREEROLE in the install, are one name
    // after folding. Spaces in the label are only text, and the statement does not depend on them.
    step(s, "C108", "drop p  Select_TreeRole ", Logged, {sql("DROP ROUTINE Select_TreeRole")});
    step(s, "C109", nullptr, Bare, {install("SELECT_TREEROLE")});
    step(s, "C110", "drop p   treeNewNode ", Logged, {sql("DROP ROUTINE treeNewNode")});
    step(s, "C111", nullptr, Bare, {install("treeNewNode")});
    step(s, "C112", "drop p   Create1cPrepare ", Logged, {sql("DROP ROUTINE Create1cPrepare")});
    step(s, "C113", nullptr, Bare, {install("Create1cPrepare")});
    step(s, "C114", "drop p CHANGE_PASSWORD_ID", Logged, {sql("DROP ROUTINE CHANGE_PASSWORD_ID")});
    step(s, "C115", nullptr, Bare, {install("CHANGE_PASSWORD_ID")});
    step(s, "C116", "create t tRoleTablePanel", Logged, {sql("create table tRoleTablePanel (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_role integer not null, visible smallint not null)")});
    // Apart from the generated id, each column is NOT NULL without a default, so a row can be
    // written only when task, contact, both users and the type are known.
    step(s, "C117", "create t tRemoveManager", Logged, {sql("create table tRemoveManager (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_usertask bigint not null, id_contacts bigint not null, id_usersour integer not null, id_userdest integer not null, Type integer not null)")});
    step(s, "C118", "create t table Shadowing_TaskDate ", Logged, {sql("create table Shadowing_TaskDate ( id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_task bigint, OldDate timestamp, NewDate timestamp, DateCreate timestamp, id_user integer )")});
    step(s, "C119", "create t table INFO_UserTask", Logged, {sql("create table INFO_UserTask (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_usertask bigint not null,id_user_from integer not null, id_user_to integer not null,dateoper timestamp not null)")});
    step(s, "C120", "ALTER TABLE USER_CONSTANTS ADD BeforeJob int", Logged, {sql("ALTER TABLE USER_CONSTANTS ADD BeforeJob integer")});
    step(s, "C121", "ALTER TABLE USER_CONSTANTS ADD AutoMessage bit", Logged, {sql("ALTER TABLE USER_CONSTANTS ADD AutoMessage smallint")});
    step(s, "C122", "ALTER TABLE USER_CONSTANTS ADD OnlyHour bit", Logged, {sql("ALTER TABLE USER_CONSTANTS ADD OnlyHour smallint")});
    // Rates are kept to four decimals by numeric(18, 4): 0.012345 becomes 0.0123. For a currency
    // of very small value, BaseValue can hold a larger number of units, so that the rate keeps
    // more significant digits.
    step(s, "C123", "CREATE TABLE Currency ", Logged, {sql("CREATE TABLE Currency ( id bigint primary key GENERATED BY DEFAULT AS IDENTITY, DateCurrency timestamp NULL, BaseCode integer NULL, CodeCurrency integer NULL, BaseValue numeric(18, 4) NULL, CurrencyValue numeric(18, 4) NULL )")});
    // Visible has no default and the seed of C125 does not name it, so the seeded currencies start
    // with NULL there. A filter on "Visible=1" finds none of them until the flag is set.
    step(s, "C124", "CREATE TABLE CurrencyCodeName ", Logged, {sql("CREATE TABLE CurrencyCodeName( id integer primary key GENERATED BY DEFAULT AS IDENTITY NOT NULL, CurrencyCode integer NULL, CurrencyName varchar(250), Visible smallint )")});
    // The check counts the whole table, so the list goes in only when the table is empty. A
    // currency added to the macro later does not reach a database that has been seeded, and one
    // deleted by a user does not return. New codes for existing databases need a step with a check
    // of their own, as in B95.
    when(s, "C125", nullptr, Bare, "select count(id) as Res from CurrencyCodeName", GuardTest::Zero,
         {sql("insert into CurrencyCodeName (CurrencyName, CurrencyCode) values " CURRENCY_CODES)});
    step(s, "C126", "CREATE TABLE ProjectsBaseCurrency ", Logged, {sql("CREATE TABLE ProjectsBaseCurrency( id integer primary key GENERATED BY DEFAULT AS IDENTITY NOT NULL, BaseCurrency varchar(250), BaseCurrencyCode integer)")});
    // Sets up one base currency if there is none yet. The code 643 must agree with the RUB pair in
    // the currency list, as no foreign key compares the two. A base currency chosen later is kept,
    // because the count is then no longer zero.
    when(s, "C127", nullptr, Bare, "select count(id) as Res from ProjectsBaseCurrency", GuardTest::Zero, {sql("insert into ProjectsBaseCurrency (BaseCurrency,BaseCurrencyCode) values ('RUB',643)")});
    // From here to C155 drops and installs alternate, so each routine is away for one step only.
    // The drops are Logged; the installs are Silent, Bare or Logged depending on the pair.
    step(s, "C128", "drop p  SELECT_CONTACTS_IDFILTERS ", Logged, {sql("DROP ROUTINE SELECT_CONTACTS_IDFILTERS")});
    step(s, "C129", nullptr, Silent, {install("SELECT_CONTACTS_IDFILTERS")});
    step(s, "C130", "drop p SELECT_POP3_ALARM", Logged, {sql("DROP ROUTINE SELECT_POP3_ALARM")});
    step(s, "C131", "DM.qrySELECT_POP3_ALARM.ExecSQL", Logged, {install("SELECT_POP3_ALARM")});
    step(s, "C132", "drop p SELECT_POP3_NoSort", Logged, {sql("DROP ROUTINE SELECT_POP3_NoSort")});
    step(s, "C133", "DM.qrySELECT_POP3_NoSort.ExecSQL", Logged, {install("SELECT_POP3_NoSort")});
    step(s, "C134", "drop p  FILTERS_MAKES ", Logged, {sql("DROP ROUTINE FILTERS_MAKES")});
    step(s, "C135", nullptr, Bare, {install("FILTERS_MAKES")});
    step(s, "C136", "drop p  INSERT_STRINGFILTERS", Logged, {sql("DROP ROUTINE INSERT_STRINGFILTERS")});
    step(s, "C137", nullptr, Bare, {install("INSERT_STRINGFILTERS")});
    step(s, "C138", "drop p  tSelectMoveUserInfo", Logged, {sql("DROP ROUTINE tSelectMoveUserInfo")});
    step(s, "C139", nullptr, Bare, {install("tSelectMoveUserInfo")});
    step(s, "C140", "drop p  tSelectMoveUserInfo", Logged, {sql("DROP ROUTINE tSelectRemoveUserInfo")});
    step(s, "C141", nullptr, Bare, {install("tSelectRemoveUserInfo")});
    step(s, "C142", "drop p  SELECT_GUIDEUSER_CHECK", Logged, {sql("DROP ROUTINE SELECT_GUIDEUSER_CHECK")});
    step(s, "C143", nullptr, Silent, {install("SELECT_GUIDEUSER_CHECK")});
    step(s, "C144", "drop p  SELECT_FIELDANDGUIDE", Logged, {sql("DROP ROUTINE SELECT_FIELDANDGUIDE")});
    step(s, "C145", nullptr, Silent, {install("SELECT_FIELDANDGUIDE")});
    step(s, "C146", "drop p  androidListDB", Logged, {sql("DROP ROUTINE androidListDB")});
    step(s, "C147", nullptr, Silent, {install("androidListDB")});
    step(s, "C148", "drop p  UpdateAttr", Logged, {sql("DROP ROUTINE UpdateAttr")});
    step(s, "C149", nullptr, Silent, {install("UpdateAttr")});
    step(s, "C150", "drop p  UPDATE_EDIT", Logged, {sql("DROP ROUTINE UPDATE_EDIT")});
    step(s, "C151", nullptr, Silent, {install("UPDATE_EDIT")});
    step(s, "C152", "drop p  OpenGuide", Logged, {sql("DROP ROUTINE OpenGuide")});
    step(s, "C153", nullptr, Silent, {install("OpenGuide")});
    step(s, "C154", "drop p  OpenPageMultiGuide", Logged, {sql("DROP ROUTINE OpenPageMultiGuide")});
    step(s, "C155", nullptr, Silent, {install("OpenPageMultiGuide")});
    // The check goes by the stored type name, so the display caption can be edited in the database
    // without the row being added a second time.
    when(s, "C156", nullptr, Bare, "select count(id) as KOL from field_type where Field_Type_Sql='link'", GuardTest::Zero, {sql("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('link','ссылка')")});
    // First half of a clean-up. Only if the caption occurs more than once are these rows deleted,
    // and then all of them, not all but one; C158 puts a single one back. With three rows this
    // step removes three and C158 adds one. With exactly one row neither step does anything.
    when(s, "C157", nullptr, Bare, "select count(id) as KOL from field_type where Field_Type_Name='номенклатура'", GuardTest::AboveOne, {sql("delete from field_type where Field_Type_Name='номенклатура'")});
    // Must follow C157 directly, since it sees the count left by that step. It also serves a
    // database that never had the row. The new row is a fresh insert and does not take over the
    // ids of the deleted ones, so references to those ids do not follow.
    when(s, "C158", nullptr, Bare, "select count(id) as KOL from field_type where Field_Type_Name='номенклатура'", GuardTest::Zero, {sql("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('GuiIm','номенклатура')")});
    step(s, "C159", "drop p Insert_New_Page", Logged, {sql("DROP ROUTINE Insert_New_Page")});
    step(s, "C160", nullptr, Silent, {install("Insert_New_Page")});
    // Dropped as Insert_Page_Column and installed in capitals below. When searching the list for
    // an install, ignore the case, or such pairs look incomplete.
    step(s, "C161", "drop p Insert_Page_Column", Logged, {sql("DROP ROUTINE Insert_Page_Column")});
    step(s, "C162", nullptr, Silent, {install("INSERT_PAGE_COLUMN")});
    step(s, "C163", "drop p CREATE_DATABASE", Logged, {sql("DROP ROUTINE CREATE_DATABASE")});
    step(s, "C164", nullptr, Silent, {install("CREATE_DATABASE")});
    step(s, "C165", "drop p DeleteColumn", Logged, {sql("DROP ROUTINE DeleteColumn")});
    step(s, "C166", nullptr, Silent, {install("DeleteColumn")});
    step(s, "C167", "drop p Insert_SHB", Logged, {sql("DROP ROUTINE Insert_SHB")});
    step(s, "C168", nullptr, Silent, {install("Insert_SHB")});
    step(s, "C169", "drop p Insert_Contacts_SHB", Logged, {sql("DROP ROUTINE Insert_Contacts_SHB")});
    step(s, "C170", nullptr, Silent, {install("Insert_Contacts_SHB")});
    step(s, "C171", "drop p Insert_SHBTable", Logged, {sql("DROP ROUTINE Insert_SHBTable")});
    step(s, "C172", nullptr, Silent, {install("Insert_SHBTable")});
    step(s, "C173", "drop p Insert_Contacts_SHBTable", Logged, {sql("DROP ROUTINE Insert_Contacts_SHBTable")});
    step(s, "C174", nullptr, Silent, {install("Insert_Contacts_SHBTable")});
    // The late half of C39. It needs no drop directly above, because the old version went away
    // long before.
    step(s, "C175", nullptr, Silent, {install("spAdvParSQL")});
    // Brings back the routine that C30 dropped. Without this step an upgrade would leave the
    // database without it.
    step(s, "C176", nullptr, Silent, {install("AdvReportRealDelete")});
    step(s, "C177", "drop p POST_INSERT_SENTBOX", Logged, {sql("DROP ROUTINE POST_INSERT_SENTBOX")});
    step(s, "C178", nullptr, Silent, {install("POST_INSERT_SENTBOX")});
    step(s, "C179", "drop p Post_Insert_Inbox", Logged, {sql("DROP ROUTINE Post_Insert_Inbox")});
    step(s, "C180", nullptr, Silent, {install("POST_INSERT_INBOX")});
    step(s, "C181", "drop p SELECT_PAGES_FIND", Logged, {sql("DROP ROUTINE SELECT_PAGES_FIND")});
    step(s, "C182", nullptr, Silent, {install("SELECT_PAGES_FIND")});
    step(s, "C183", "drop p SELECT_PAGES", Logged, {sql("DROP ROUTINE SELECT_PAGES")});
    step(s, "C184", nullptr, Silent, {install("SELECT_PAGES")});
    step(s, "C185", "drop p SELECT_PAGES2", Logged, {sql("DROP ROUTINE SELECT_PAGES2")});
    step(s, "C186", nullptr, Silent, {install("SELECT_PAGES2")});
    step(s, "C187", "drop p SelectDenTree", Logged, {sql("DROP ROUTINE SelectDenTree")});
    step(s, "C188", nullptr, Silent, {install("SelectDenTree")});
    step(s, "C189", "drop p Select_Manager", Logged, {sql("DROP ROUTINE Select_Manager")});
    step(s, "C190", nullptr, Silent, {install("Select_Manager")});
    // Four drops in a block. The first two routines return in C195 and C196, the other two,
    // SELECT_ACCESSPAGE and ACCESS_PAGECHECK_NC, only in C207 and C208.
    step(s, "C191", "drop p SELECT_FIELDS_USER", Logged, {sql("DROP ROUTINE SELECT_FIELDS_USER")});
    step(s, "C192", "drop p SELECT_FIELDS_USER_DOP", Logged, {sql("DROP ROUTINE SELECT_FIELDS_USER_DOP")});
    step(s, "C193", "drop p  SELECT_ACCESSPAGE", Logged, {sql("DROP ROUTINE SELECT_ACCESSPAGE")});
    step(s, "C194", "drop p   ACCESS_PAGECHECK_NC", Logged, {sql("DROP ROUTINE ACCESS_PAGECHECK_NC")});
    step(s, "C195", nullptr, Silent, {install("SELECT_FIELDS_USER")});
    step(s, "C196", nullptr, Silent, {install("SELECT_FIELDS_USER_DOP")});
    step(s, "C197", "drop p spPageField_AutoCalc", Logged, {sql("DROP ROUTINE spPageField_AutoCalc")});
    step(s, "C198", nullptr, Silent, {install("spPageField_AutoCalc")});
    step(s, "C199", "drop p spPageFieldAutoSelect", Logged, {sql("DROP ROUTINE spPageFieldAutoSelect")});
    step(s, "C200", nullptr, Silent, {install("spPageFieldAutoSelect")});
    step(s, "C201", "drop p CHANGE_PASSWORD", Logged, {sql("DROP ROUTINE CHANGE_PASSWORD")});
    step(s, "C202", nullptr, Silent, {install("CHANGE_PASSWORD")});
    // Three more drops ahead of their installs. The second and third routine return in C206 and
    // C209, but Select_ContactsUniqueFull returns only in C279, written in capitals there.
    step(s, "C203", "drop p Select_ContactsUniqueFull", Logged, {sql("DROP ROUTINE Select_ContactsUniqueFull")});
    step(s, "C204", "drop p SELECT_FieldNameUniqueContactsValue", Logged, {sql("DROP ROUTINE SELECT_FieldNameUniqueContactsValue")});
    step(s, "C205", "drop p  SELECT_CONTACTS_REFRESHFILTER", Logged, {sql("DROP ROUTINE SELECT_CONTACTS_REFRESHFILTER")});
    // This and the three installs after it close the drops of C193, C194, C204 and C205.
    step(s, "C206", nullptr, Silent, {install("SELECT_FieldNameUniqueContactsValue")});
    step(s, "C207", nullptr, Silent, {install("SELECT_ACCESSPAGE")});
    step(s, "C208", nullptr, Silent, {install("ACCESS_PAGECHECK_NC")});
    step(s, "C209", nullptr, Silent, {install("SELECT_CONTACTS_REFRESHFILTER")});
    step(s, "C210", "drop p  AdvSelectFieldIfing", Logged, {sql("DROP ROUTINE AdvSelectFieldIfing")});
    step(s, "C211", nullptr, Silent, {install("AdvSelectFieldIfing")});
    step(s, "C212", "drop p SELECT_FIELDS_VALUE", Logged, {sql("DROP ROUTINE SELECT_FIELDS_VALUE")});
    step(s, "C213", nullptr, Silent, {install("SELECT_FIELDS_VALUE")});
    step(s, "C214", "drop p SELECT_FIELD_COMPONENT", Logged, {sql("DROP ROUTINE SELECT_FIELD_COMPONENT")});
    step(s, "C215", "create p SELECT_FIELD_COMPONENT", Logged, {install("SELECT_FIELD_COMPONENT")});
    step(s, "C216", "drop p Select_Field_Component2", Logged, {sql("DROP ROUTINE SELECT_FIELD_COMPONENT2")});
    step(s, "C217", "create p Select_Field_Component2", Logged, {install("SELECT_FIELD_COMPONENT2")});
    step(s, "C218", "drop p Save_Position_Component", Logged, {sql("DROP ROUTINE Save_Position_Component")});
    step(s, "C219", "create p Save_Position_Component", Logged, {install("SAVE_POSITION_COMPONENT")});
    step(s, "C220", "drop p frmTableForDesigner", Logged, {sql("DROP ROUTINE frmTableForDesigner")});
    step(s, "C221", nullptr, Silent, {install("frmTableForDesigner")});
    step(s, "C222", "drop p fsFieldNameBeStart", Logged, {sql("DROP ROUTINE fsFieldNameBeStart")});
    step(s, "C223", nullptr, Silent, {install("fsFieldNameBeStart")});
    step(s, "C224", "drop p fsPageFromRole", Logged, {sql("DROP ROUTINE fsPageFromRole")});
    step(s, "C225", nullptr, Silent, {install("fsPageFromRole")});
    step(s, "C226", "drop p fsRightBeStart", Logged, {sql("DROP ROUTINE fsRightBeStart")});
    step(s, "C227", nullptr, Silent, {install("fsRightBeStart")});
    step(s, "C228", "drop p fsSelectPageName", Logged, {sql("DROP ROUTINE fsSelectPageName")});
    step(s, "C229", nullptr, Silent, {install("fsSelectPageName")});
    step(s, "C230", "drop p fsSelectVer1", Logged, {sql("DROP ROUTINE fsSelectVer1")});
    step(s, "C231", nullptr, Silent, {install("fsSelectVer1")});
    step(s, "C232", "drop p fsSelectVer2", Logged, {sql("DROP ROUTINE fsSelectVer2")});
    step(s, "C233", nullptr, Silent, {install("fsSelectVer2")});
    step(s, "C234", "drop p fsTuserRole", Logged, {sql("DROP ROUTINE fsTuserRole")});
    step(s, "C235", nullptr, Silent, {install("fsTuserRole")});
    step(s, "C236", "drop p CREATE_NEW_USER", Logged, {sql("DROP ROUTINE CREATE_NEW_USER")});
    step(s, "C237", nullptr, Silent, {install("CREATE_NEW_USER")});
    // From C238 to C265 the android routines are replaced, each drop followed at once by its
    // install. The kind of the installs differs: androidWarRes, androidSelectPR,
    // androidSELECT_CONTACTS and androidSelectFieldsValue are Bare and the rest Silent, so copy
    // the pair that behaves as the new one should.
    step(s, "C238", "drop p androidDeleteWarPr", Logged, {sql("DROP ROUTINE androidDeleteWarPr")});
    step(s, "C239", nullptr, Silent, {install("androidDeleteWarPr")});
    step(s, "C240", "drop p androidWarRes", Logged, {sql("DROP ROUTINE androidWarRes")});
    step(s, "C241", nullptr, Bare, {install("androidWarRes")});
    step(s, "C242", "drop p androidExpandWarehouse", Logged, {sql("DROP ROUTINE androidExpandWarehouse")});
    step(s, "C243", nullptr, Silent, {install("androidExpandWarehouse")});
    step(s, "C244", "drop p androidInsertWarPr", Logged, {sql("DROP ROUTINE androidInsertWarPr")});
    step(s, "C245", nullptr, Silent, {install("androidInsertWarPr")});
    step(s, "C246", "drop p androidSelectPR", Logged, {sql("DROP ROUTINE androidSelectPR")});
    step(s, "C247", nullptr, Bare, {install("androidSelectPR")});
    step(s, "C248", "drop p androidSELECT_CONTACTS", Logged, {sql("DROP ROUTINE androidSELECT_CONTACTS")});
    step(s, "C249", nullptr, Bare, {install("androidSELECT_CONTACTS")});
    step(s, "C250", "drop p androidSelectFieldsValue", Logged, {sql("DROP ROUTINE androidSelectFieldsValue")});
    step(s, "C251", nullptr, Bare, {install("androidSelectFieldsValue")});
    step(s, "C252", "drop p androidSelectWarList", Logged, {sql("DROP ROUTINE androidSelectWarList")});
    step(s, "C253", nullptr, Silent, {install("androidSelectWarList")});
    step(s, "C254", "drop p androidUpdateWarPr", Logged, {sql("DROP ROUTINE androidUpdateWarPr")});
    step(s, "C255", nullptr, Silent, {install("androidUpdateWarPr")});
    step(s, "C256", "drop p androidListWarCont", Logged, {sql("DROP ROUTINE androidListWarCont")});
    step(s, "C257", nullptr, Silent, {install("androidListWarCont")});
    step(s, "C258", "drop p androidProjectFieldName", Logged, {sql("DROP ROUTINE androidProjectFieldName")});
    step(s, "C259", nullptr, Silent, {install("androidProjectFieldName")});
    step(s, "C260", "drop p androidSelectPayment", Logged, {sql("DROP ROUTINE androidSelectPayment")});
    step(s, "C261", nullptr, Silent, {install("androidSelectPayment")});
    step(s, "C262", "drop p androidSelectProjects", Logged, {sql("DROP ROUTINE androidSelectProjects")});
    step(s, "C263", nullptr, Silent, {install("androidSelectProjects")});
    step(s, "C264", "drop p androidSelectStage", Logged, {sql("DROP ROUTINE androidSelectStage")});
    step(s, "C265", nullptr, Silent, {install("androidSelectStage")});
    step(s, "C266", "drop p fsVisibleBeStart", Logged, {sql("DROP ROUTINE fsVisibleBeStart")});
    step(s, "C267", nullptr, Silent, {install("fsVisibleBeStart")});
    step(s, "C268", "drop p fsVisibleRoleBeStart", Logged, {sql("DROP ROUTINE fsVisibleRoleBeStart")});
    step(s, "C269", nullptr, Silent, {install("fsVisibleRoleBeStart")});
    // Not dropped anywhere in the list, so an existing mgForContacts is left in place and a
    // changed definition does not replace it.
    step(s, "C270", nullptr, Silent, {installIfMissing("mgForContacts")});
    // The table keeps its rows: it is created when missing and never dropped.
    step(s, "C271", "create t tNoCheckTime", Silent, {});
    // With IF NOT EXISTS the statement succeeds with a notice when the table is there, unlike the
    // plain creates elsewhere, so there is no failure for the kind to act on. A column added to
    // this text would not reach an existing table; that needs an ALTER of its own.
    step(s, "C272", nullptr, Logged, {sql("create table if not exists tNoCheckTime (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_page integer, id_user integer, NoCheckTime smallint)")});
    step(s, "C273", "drop p SELECT_NoCheckTime", Logged, {sql("DROP ROUTINE SELECT_NoCheckTime")});
    step(s, "C274", "create p SELECT_NoCheckTime", Logged, {install("SELECT_NoCheckTime")});
    step(s, "C275", "drop p Select_Menu", Logged, {sql("DROP ROUTINE Select_Menu")});
    step(s, "C276", "create p Select_Menu", Logged, {install("SELECT_MENU")});
    step(s, "C277", "drop p SELECT_JOURNAL_NOSEND", Logged, {sql("DROP ROUTINE SELECT_JOURNAL_NOSEND")});
    step(s, "C278", "create p SELECT_JOURNAL_NOSEND", Logged, {install("SELECT_JOURNAL_NOSEND")});
    // The install for the drop in C203. Being Logged, it can leave a trace in the log if it fails,
    // but it has no label to name it.
    step(s, "C279", nullptr, Logged, {install("SELECT_CONTACTSUNIQUEFULL")});
    step(s, "C280", "drop p SELECT_JOURNAL_NOSEND", Logged, {sql("DROP ROUTINE DELETE_USER")});
    step(s, "C281", "create p DELETE_USER", Logged, {install("DELETE_USER")});
    // ADD COLUMN IF NOT EXISTS does not fail on a repeat, in contrast to the plain ALTERs in this
    // list. The existing column is not compared with the text, so a different type or default
    // written here later would be passed over without an error.
    step(s, "C282", "добавляем столбец CheckAsMask", Logged, {sql("ALTER TABLE fields_check ADD COLUMN IF NOT EXISTS CheckAsMask smallint")});
    step(s, "C283", "drop p BLANC_DELETE", Logged, {sql("DROP ROUTINE BLANC_DELETE")});
    step(s, "C284", "create p BLANC_DELETE", Logged, {install("BLANC_DELETE")});
    step(s, "C285", "drop p BLANC_MOVE_ELEMENT", Logged, {sql("DROP ROUTINE BLANC_MOVE_ELEMENT")});
    step(s, "C286", "create p BLANC_MOVE_ELEMENT", Logged, {install("BLANC_MOVE_ELEMENT")});
    step(s, "C287", "drop p SELECT_PAGES_LINKGRID", Logged, {sql("DROP ROUTINE SELECT_PAGES_LINKGRID")});
    step(s, "C288", "create p SELECT_PAGES_LINKGRID", Logged, {install("SELECT_PAGES_LINKGRID")});
    step(s, "C289", "drop p OpenPageGuide", Logged, {sql("DROP ROUTINE OpenPageGuide")});
    step(s, "C290", "create p OpenPageGuide", Logged, {install("OpenPageGuide")});
    step(s, "C291", "drop p SELECT_StandartFind", Logged, {sql("DROP ROUTINE SELECT_StandartFind")});
    step(s, "C292", "create p SELECT_StandartFind", Logged, {install("SELECT_StandartFind")});
    step(s, "C293", nullptr, Logged, {sql("DROP ROUTINE Select_StandartFindAdm")});
    step(s, "C294", "create p qrySelect_StandartFindAdm", Logged, {install("Select_StandartFindAdm")});
    step(s, "C295", "drop p SELECT_STAGE", Logged, {sql("DROP ROUTINE SELECT_STAGE")});
    step(s, "C296", "create p qrySelect_StandartFindAdm", Logged, {install("SELECT_STAGE")});
    step(s, "C297", "drop p UPDATE_CONTACTSFULL", Logged, {sql("DROP ROUTINE UPDATE_CONTACTSFULL")});
    step(s, "C298", "create p qryUPDATE_CONTACTSFULL", Logged, {install("UPDATE_CONTACTSFULL")});
    step(s, "C299", "drop p SELECT_PAYMENT", Logged, {sql("DROP ROUTINE SELECT_PAYMENT")});
    step(s, "C300", "create p qrySELECT_PAYMENT", Logged, {install("SELECT_PAYMENT")});
    step(s, "C301", "drop p SELECT_CONTACTS_ONE", Logged, {sql("DROP ROUTINE SELECT_CONTACTS_ONE")});
    step(s, "C302", "create p SELECT_CONTACTS_ONE", Logged, {install("SELECT_CONTACTS_ONE")});
    // Eight related tables in one batch. Projects belong to a contact, stages to a project through
    // id_projects and payments to a stage through id_stage; three file tables hang on project,
    // stage and payment. These links are plain bigint columns without foreign keys, so removing a
    // parent leaves its children. Projects, stages and payments carry FlagDelete with date and
    // user, so a row can be marked and kept.
    step(s, "C303", nullptr, Silent, {batch({
        "CREATE TABLE PROJECTS (id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_contacts bigint, id_user integer, DateCreate timestamp, FlagDelete smallint, DateDelete timestamp, id_user_delete integer)",
        "CREATE TABLE PROJECTS_FIELDS (id bigint GENERATED BY DEFAULT AS IDENTITY primary key, Field varchar(250), StringType varchar(250), TableName varchar(250), GuideName varchar(250), Type_Field integer)",
        "CREATE TABLE PROJECTS_FILE (id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_project bigint, FileName varchar(250), FileImage bytea)",
        "CREATE TABLE PROJECTS_FILE_PAYMENT (id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_payment bigint, FileName varchar(250), FileImage bytea)",
        "CREATE TABLE PROJECTS_FILE_STAGE (id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_stage bigint, FileName varchar(250), FileImage bytea)",
        "CREATE TABLE PROJECTS_PAYMENT (id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_stage bigint, id_user integer, DateCreate timestamp, FlagDelete smallint, DateDelete timestamp, id_user_delete integer)",
        "CREATE TABLE PROJECTS_STAGE (id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_projects bigint, id_user integer, DateCreate timestamp, FlagDelete smallint, DateDelete timestamp, id_user_delete integer)",
        "CREATE TABLE PROJECTS_SUMMARY_TYPE (TableName varchar(250), FieldName varchar(250), FieldType varchar(250), FlagDelete smallint)"})});
    // PROJECTS_SUMMARY_TYPE comes from the batch in C303 and gets its further columns here and in
    // C305, so both have to stay below it.
    step(s, "C304", "ALTER TABLE PROJECTS_SUMMARY_TYPE ADD FlagITOG bit", Logged, {sql("ALTER TABLE PROJECTS_SUMMARY_TYPE ADD FlagITOG smallint")});
    // The table is created without a key and receives one now. PostgreSQL numbers the rows that
    // exist while adding an identity column, so the primary key is valid at once. The step can
    // succeed only as long as the table has neither an id column nor another primary key.
    step(s, "C305", "ALTER TABLE PROJECTS_SUMMARY_TYPE ADD [id] bigint", Logged, {sql("ALTER TABLE PROJECTS_SUMMARY_TYPE ADD id bigint GENERATED BY DEFAULT AS IDENTITY primary key")});
    // One of two later additions to PROJECTS_FIELDS; bitCurrency follows in C319. Fields defined
    // before have NULL in both.
    step(s, "C306", "ALTER TABLE PROJECTS_FIELDS ADD ExtField bit", Logged, {sql("ALTER TABLE PROJECTS_FIELDS ADD ExtField smallint")});
    // Amounts and counts have four decimals, while Currency is free text of up to 250 characters.
    // Text columns and id_table are not tied to other tables by constraints, so entries of this
    // log survive the deletion of what they refer to.
    step(s, "C307", "create table ProjectsCurrencyLog", Logged, {sql("create table ProjectsCurrencyLog(id integer GENERATED BY DEFAULT AS IDENTITY primary key, DateRecord timestamp,id_user integer,CurrencyName varchar(50),Currency varchar(250),CountCurrency numeric(18,4),SumF numeric(18,4),sTable varchar(250),id_table bigint,Field varchar(50))")});
    step(s, "C308", "create table PROJECTS_SUMMARY_ITOG", Logged, {sql("create table PROJECTS_SUMMARY_ITOG(id integer GENERATED BY DEFAULT AS IDENTITY primary key, id_field integer, Op varchar(10), id_parent integer)")});
    step(s, "C309", "create table PROJECTS_EVENT", Logged, {sql("create table PROJECTS_EVENT(id bigint GENERATED BY DEFAULT AS IDENTITY primary key, Event varchar(250), SQL_SCRIPT text)")});
    // Both FROM and TO are reserved words in PostgreSQL, so these two columns exist only with
    // quotes and need them in each query. POST_POP3 in C320 has the same two names.
    step(s, "C310", "create table POST_DRAFT", Logged, {sql(R"(create table POST_DRAFT ( id bigint primary key GENERATED BY DEFAULT AS IDENTITY, "from" varchar(250), "to" varchar(250), Subject varchar(250), Body text, Attachment text, id_user integer ))")});
    // The default filter follows in C314, and only when this table is empty. A database where the
    // users keep filters of their own therefore does not get it, even if none of theirs is marked
    // as the default.
    step(s, "C311", "create table PROJECTS_FILTERS", Logged, {sql("create table PROJECTS_FILTERS(id bigint GENERATED BY DEFAULT AS IDENTITY primary key, Name varchar(250),SQL_Script text,FlagDelete smallint,FlagDefault smallint)")});
    // Added before the seed row of C314, but that insert does not name this column or
    // FlagIgnoreLabel, so both are NULL in the seeded filter.
    step(s, "C312", "ALTER TABLE PROJECTS_FILTERS  ADD SQL_Script_Update text", Logged, {sql("ALTER TABLE PROJECTS_FILTERS ADD SQL_Script_Update text")});
    step(s, "C313", "ALTER TABLE PROJECTS_FILTERS  ADD FlagIgnoreLabel bit", Logged, {sql("ALTER TABLE PROJECTS_FILTERS ADD FlagIgnoreLabel smallint")});
    // The label comes before the check.
    when(s, "C314", "insert PROJECTS_FILTERS", Logged, "select count(id) as KOL from PROJECTS_FILTERS", GuardTest::Zero,
         {sql("insert into PROJECTS_FILTERS (Name, SQL_Script, FlagDelete, FlagDefault) values ('Все проекты', "
              "'select * ' || chr(13) || 'from Projects ' || chr(13) || 'where  isnull(FlagDelete,0)=0 and ' || chr(13) "
              "|| '           id_contacts=:@id_contacts', 0, 0)")});
    step(s, "C315", "drop p ReportPageMasterOpen", Logged, {sql("DROP ROUTINE ReportPageMasterOpen")});
    step(s, "C316", "create p ReportPageMasterOpen", Logged, {install("ReportPageMasterOpen")});
    step(s, "C317", "drop p spCloneRole", Logged, {sql("DROP ROUTINE spCloneRole")});
    step(s, "C318", nullptr, Logged, {install("spCloneRole")});
    // A Silent ALTER among Logged ones, without a label. On a database that has the column already
    // the failure is treated like those of the Silent creates.
    step(s, "C319", nullptr, Silent, {sql("ALTER TABLE PROJECTS_FIELDS ADD bitCurrency smallint")});
    // The base form of the table. Title, Full_Message and five more columns are added by C321 to
    // C327, so mail stored earlier has NULL in them. The quotes around "from" and "to" are needed,
    // as both words are reserved.
    step(s, "C320", "create table POST_POP3", Logged, {sql(R"(create table POST_POP3( id bigint GENERATED BY DEFAULT AS IDENTITY primary key, id_user integer, "from" varchar(250), "to" varchar(250), Subject varchar(250), Body text, FromDateCreate timestamp, guid varchar(250), ImageIndex integer))")});
    // The dbo prefix appears only in the label. The statement names no schema, so PostgreSQL takes
    // the table from the search_path of the connection; the wrong schema there would direct the
    // ALTERs of this list to other tables or make them fail.
    step(s, "C321", "ALTER TABLE [dbo].[POST_POP3] add [Title] text", Logged, {sql("ALTER TABLE POST_POP3 ADD Title text")});
    step(s, "C322", "ALTER TABLE [dbo].[POST_POP3] add bitRead bit", Logged, {sql("ALTER TABLE POST_POP3 ADD bitRead smallint")});
    step(s, "C323", "ALTER TABLE [dbo].[POST_POP3] add Full_Message text", Logged, {sql("ALTER TABLE POST_POP3 ADD Full_Message text")});
    step(s, "C324", "ALTER TABLE [dbo].[POST_POP3] add CharSet varchar(250)", Logged, {sql("ALTER TABLE POST_POP3 ADD CharSet varchar(250)")});
    step(s, "C325", "ALTER TABLE [dbo].[POST_POP3] add BitMultiPart bit", Logged, {sql("ALTER TABLE POST_POP3 ADD BitMultiPart smallint")});
    step(s, "C326", "ALTER TABLE [dbo].[POST_POP3] add MessageId varchar(250)", Logged, {sql("ALTER TABLE POST_POP3 ADD MessageId varchar(250)")});
    step(s, "C327", "ALTER TABLE [dbo].[POST_POP3] add [bitSeparate] bit", Logged, {sql("ALTER TABLE POST_POP3 ADD bitSeparate smallint")});
    // The attachment is kept in the row as bytea, and ID_POSTDATABASE is a plain number without a
    // foreign key. Deleting a mail does not delete its attachments by itself.
    step(s, "C328", "create table POST_POP3_ATTACHMENT", Logged, {sql("create table POST_POP3_ATTACHMENT( id bigint GENERATED BY DEFAULT AS IDENTITY primary key, POST bytea,ShortFileName varchar(250),ID_POSTDATABASE bigint)")});
    // The id_user column is not unique, so the table allows several accounts for one user, and
    // queries by user must expect more than one row. Port is text and has to be converted before
    // it is used as a number.
    step(s, "C329", "create table CONSTANTS_POP3", Logged, {sql("create table CONSTANTS_POP3( id integer GENERATED BY DEFAULT AS IDENTITY primary key,UserName varchar(250),Password varchar(250),Host varchar(250),Port varchar(250),id_user integer)")});
    step(s, "C330", "ALTER TABLE [dbo].[CONSTANTS_POP3] add [PATH] varchar(250)", Logged, {sql("ALTER TABLE CONSTANTS_POP3 ADD PATH varchar(250)")});
    step(s, "C331", "ALTER TABLE [dbo].[CONSTANTS_POP3] add [Alarm] bit", Logged, {sql("ALTER TABLE CONSTANTS_POP3 ADD Alarm smallint")});
    step(s, "C332", "ALTER TABLE [dbo].[CONSTANTS_POP3] add [OnlyCurrentUser] bit", Logged, {sql("ALTER TABLE CONSTANTS_POP3 ADD OnlyCurrentUser smallint")});
    step(s, "C333", "ALTER TABLE [dbo].[CONSTANTS_POP3] add [WithAll] bit", Logged, {sql("ALTER TABLE CONSTANTS_POP3 ADD WithAll smallint")});
    step(s, "C334", "ALTER TABLE [dbo].[CONSTANTS_POP3] add [DeletePost] bit", Logged, {sql("ALTER TABLE CONSTANTS_POP3 ADD DeletePost smallint")});
    step(s, "C335", "ALTER TABLE [dbo].[CONSTANTS_POP3] add [UsePop3] bit", Logged, {sql("ALTER TABLE CONSTANTS_POP3 ADD UsePop3 smallint")});
    step(s, "C336", "ALTER TABLE [dbo].[CONSTANTS_POP3] add [DisconnectSession] bit", Logged, {sql("ALTER TABLE CONSTANTS_POP3 ADD DisconnectSession smallint")});
    step(s, "C337", "ALTER TABLE [dbo].[CONSTANTS_POP3] add [ShowOnlyHint] bit", Logged, {sql("ALTER TABLE CONSTANTS_POP3 ADD ShowOnlyHint smallint")});
    // Installed only when it is missing and never dropped by this list, like mgForContacts. To
    // bring a changed version to existing databases, a drop step would have to be added above it.
    step(s, "C338", nullptr, Silent, {installIfMissing("spPWD2")});
    // Starts with the same columns as CONSTANTS_POP3 in C329, so that table's rules on several
    // rows for one user and on the text in Port hold here too. The signature columns and UseSmtp
    // follow in C340 to C342.
    step(s, "C339", "create table CONSTANTS_SMTP", Logged, {sql("create table CONSTANTS_SMTP( id integer GENERATED BY DEFAULT AS IDENTITY primary key,UserName varchar(250),Password varchar(250),Host varchar(250),Port varchar(250),id_user integer)")});
    step(s, "C340", "ALTER TABLE [dbo].[CONSTANTS_SMTP] add Signature varchar(250)", Logged, {sql("ALTER TABLE CONSTANTS_SMTP ADD Signature varchar(250)")});
    // Holds up to 4000 characters, against 250 for the plain Signature. PostgreSQL does not cut a
    // longer value but rejects the write with an error, so the length must be limited before
    // saving.
    step(s, "C341", "ALTER TABLE [dbo].[CONSTANTS_SMTP] ADD Signature_Html nvarchar(4000)", Logged, {sql("ALTER TABLE CONSTANTS_SMTP ADD Signature_Html varchar(4000)")});
    step(s, "C342", "ALTER TABLE [dbo].[CONSTANTS_SMTP] ADD [UseSmtp] bit", Logged, {sql("ALTER TABLE CONSTANTS_SMTP ADD UseSmtp smallint")});
    step(s, "C343", "drop p SELECT_HISTORY_OUTBOX", Logged, {sql("DROP ROUTINE SELECT_HISTORY_OUTBOX")});
    step(s, "C344", nullptr, Silent, {install("SELECT_HISTORY_OUTBOX")});
    // POST_DATABASE is expected to exist. The new flag is NULL for mail already stored, which is
    // neither 0 nor 1, so a count of unread mail has to include NULL if old mail is meant to be
    // part of it.
    step(s, "C345", "ALTER TABLE [dbo].[POST_DATABASE] add bitRead bit", Logged, {sql("ALTER TABLE POST_DATABASE ADD bitRead smallint")});
    step(s, "C346", "drop p OpenGuideEasy", Logged, {sql("DROP ROUTINE OpenGuideEasy")});
    step(s, "C347", "sp OpenGuideEasy ", Logged, {install("OpenGuideEasy")});
    step(s, "C348", "drop p charlist_to_table_sp", Logged, {sql("DROP ROUTINE charlist_to_table_sp")});
    step(s, "C349", "sp charlist_to_table_sp", Logged, {install("charlist_to_table_sp")});
    step(s, "C350", "drop p SELECT_NULL", Logged, {sql("DROP ROUTINE SELECT_NULL")});
    step(s, "C351", "SELECT_NULL", Logged, {install("SELECT_NULL")});
    step(s, "C352", "drop p SELECT_NULL", Logged, {sql("DROP ROUTINE SELECT_WithoutImage")});
    step(s, "C353", "SELECT_WithoutImage", Logged, {install("SELECT_WithoutImage")});
    step(s, "C354", "drop p spSUMMARY_TYPE", Logged, {sql("DROP ROUTINE spSUMMARY_TYPE")});
    step(s, "C355", "sp spSUMMARY_TYPE ", Logged, {install("spSUMMARY_TYPE")});
    step(s, "C356", "drop p spOpenFieldsProject", Logged, {sql("DROP ROUTINE spOpenFieldsProject")});
    step(s, "C357", " sp spOpenFieldsProject ", Logged, {install("spOpenFieldsProject")});
    step(s, "C358", "drop p DELETE_CONTACTS", Logged, {sql("DROP ROUTINE DELETE_CONTACTS")});
    step(s, "C359", " sp DELETE_CONTACTS", Logged, {install("DELETE_CONTACTS")});
    step(s, "C360", "drop p spExField", Logged, {sql("DROP ROUTINE spExField")});
    step(s, "C361", "sp spExField ", Logged, {install("spExField")});
    step(s, "C362", "drop p fsPageFromRoleJourn", Logged, {sql("DROP ROUTINE fsPageFromRoleJourn")});
    step(s, "C363", nullptr, Logged, {install("fsPageFromRoleJourn")});
    // Kept as the last step of this phase because phaseD() writes to this column. On a database
    // without it the order updates would fail. Menu rows have NULL here until they are given a
    // number.
    step(s, "C364", "ALTER TABLE [dbo].[tMenu] add intOrder int", Logged, {sql("ALTER TABLE tMenu ADD intOrder integer")});
}

// The display order of the menu rows.
void phaseD(QList<Step>& s)
{
    // One step with one update for each menu row. Numbers go in tens, so a row can be put between
    // two others without renumbering. The order runs down each branch before the next: 145 has 650
    // and its children 146 and 149 have 660 and 670. Seven rows are set to NULL, which PostgreSQL
    // sorts last in ascending order. An id that does not exist updates nothing and is no error. A
    // row without a line here keeps its value, NULL if newly inserted.
    step(s, "D1", nullptr, Bare, {
        sql("update tMenu set intOrder=10 where id=1"),
        sql("update tMenu set intOrder=240 where id=2"),
        sql("update tMenu set intOrder=20 where id=3"),
        sql("update tMenu set intOrder=30 where id=5"),
        sql("update tMenu set intOrder=40 where id=6"),
        sql("update tMenu set intOrder=370 where id=11"),
        sql("update tMenu set intOrder=380 where id=12"),
        sql("update tMenu set intOrder=390 where id=13"),
        sql("update tMenu set intOrder=420 where id=14"),
        sql("update tMenu set intOrder=530 where id=16"),
        sql("update tMenu set intOrder=680 where id=20"),
        sql("update tMenu set intOrder=1140 where id=21"),
        sql("update tMenu set intOrder=1190 where id=22"),
        sql("update tMenu set intOrder=690 where id=27"),
        sql("update tMenu set intOrder=720 where id=28"),
        sql("update tMenu set intOrder=730 where id=29"),
        sql("update tMenu set intOrder=800 where id=32"),
        sql("update tMenu set intOrder=830 where id=35"),
        sql("update tMenu set intOrder=920 where id=36"),
        sql("update tMenu set intOrder=970 where id=39"),
        sql("update tMenu set intOrder=990 where id=40"),
        sql("update tMenu set intOrder=1180 where id=41"),
        sql("update tMenu set intOrder=110 where id=42"),
        sql("update tMenu set intOrder=120 where id=43"),
        sql("update tMenu set intOrder=130 where id=44"),
        sql("update tMenu set intOrder=140 where id=45"),
        sql("update tMenu set intOrder=150 where id=46"),
        sql("update tMenu set intOrder=160 where id=47"),
        sql("update tMenu set intOrder=400 where id=48"),
        sql("update tMenu set intOrder=410 where id=49"),
        sql("update tMenu set intOrder=320 where id=50"),
        sql("update tMenu set intOrder=330 where id=51"),
        sql("update tMenu set intOrder=430 where id=52"),
        sql("update tMenu set intOrder=440 where id=53"),
        sql("update tMenu set intOrder=450 where id=54"),
        sql("update tMenu set intOrder=460 where id=55"),
        sql("update tMenu set intOrder=470 where id=57"),
        sql("update tMenu set intOrder=NULL where id=58"),
        sql("update tMenu set intOrder=NULL where id=62"),
        sql("update tMenu set intOrder=700 where id=64"),
        sql("update tMenu set intOrder=710 where id=65"),
        sql("update tMenu set intOrder=740 where id=66"),
        sql("update tMenu set intOrder=750 where id=67"),
        sql("update tMenu set intOrder=760 where id=68"),
        sql("update tMenu set intOrder=1000 where id=69"),
        sql("update tMenu set intOrder=810 where id=70"),
        sql("update tMenu set intOrder=820 where id=71"),
        sql("update tMenu set intOrder=840 where id=72"),
        sql("update tMenu set intOrder=850 where id=73"),
        sql("update tMenu set intOrder=860 where id=74"),
        sql("update tMenu set intOrder=930 where id=75"),
        sql("update tMenu set intOrder=940 where id=76"),
        sql("update tMenu set intOrder=950 where id=77"),
        sql("update tMenu set intOrder=170 where id=78"),
        sql("update tMenu set intOrder=1150 where id=79"),
        sql("update tMenu set intOrder=1160 where id=83"),
        sql("update tMenu set intOrder=490 where id=84"),
        sql("update tMenu set intOrder=500 where id=85"),
        sql("update tMenu set intOrder=510 where id=86"),
        sql("update tMenu set intOrder=480 where id=87"),
        sql("update tMenu set intOrder=770 where id=88"),
        sql("update tMenu set intOrder=1010 where id=90"),
        sql("update tMenu set intOrder=180 where id=91"),
        sql("update tMenu set intOrder=520 where id=92"),
        sql("update tMenu set intOrder=NULL where id=93"),
        sql("update tMenu set intOrder=540 where id=94"),
        sql("update tMenu set intOrder=NULL where id=95"),
        sql("update tMenu set intOrder=550 where id=96"),
        sql("update tMenu set intOrder=560 where id=97"),
        sql("update tMenu set intOrder=NULL where id=98"),
        sql("update tMenu set intOrder=590 where id=99"),
        sql("update tMenu set intOrder=600 where id=100"),
        sql("update tMenu set intOrder=1020 where id=101"),
        sql("update tMenu set intOrder=780 where id=102"),
        sql("update tMenu set intOrder=260 where id=105"),
        sql("update tMenu set intOrder=270 where id=106"),
        sql("update tMenu set intOrder=280 where id=107"),
        sql("update tMenu set intOrder=640 where id=108"),
        sql("update tMenu set intOrder=300 where id=109"),
        sql("update tMenu set intOrder=310 where id=110"),
        sql("update tMenu set intOrder=190 where id=111"),
        sql("update tMenu set intOrder=1030 where id=112"),
        sql("update tMenu set intOrder=1090 where id=113"),
        sql("update tMenu set intOrder=1100 where id=114"),
        sql("update tMenu set intOrder=1040 where id=115"),
        sql("update tMenu set intOrder=1050 where id=116"),
        sql("update tMenu set intOrder=360 where id=118"),
        sql("update tMenu set intOrder=1080 where id=119"),
        sql("update tMenu set intOrder=NULL where id=120"),
        sql("update tMenu set intOrder=340 where id=121"),
        sql("update tMenu set intOrder=880 where id=122"),
        sql("update tMenu set intOrder=610 where id=123"),
        sql("update tMenu set intOrder=620 where id=124"),
        sql("update tMenu set intOrder=1110 where id=125"),
        sql("update tMenu set intOrder=1130 where id=126"),
        sql("update tMenu set intOrder=1120 where id=127"),
        sql("update tMenu set intOrder=890 where id=128"),
        sql("update tMenu set intOrder=960 where id=129"),
        sql("update tMenu set intOrder=980 where id=130"),
        sql("update tMenu set intOrder=50 where id=131"),
        sql("update tMenu set intOrder=70 where id=132"),
        sql("update tMenu set intOrder=630 where id=133"),
        sql("update tMenu set intOrder=1070 where id=134"),
        sql("update tMenu set intOrder=1060 where id=135"),
        sql("update tMenu set intOrder=200 where id=136"),
        sql("update tMenu set intOrder=NULL where id=138"),
        sql("update tMenu set intOrder=80 where id=139"),
        sql("update tMenu set intOrder=570 where id=140"),
        sql("update tMenu set intOrder=90 where id=141"),
        sql("update tMenu set intOrder=1170 where id=142"),
        sql("update tMenu set intOrder=350 where id=143"),
        sql("update tMenu set intOrder=290 where id=144"),
        sql("update tMenu set intOrder=650 where id=145"),
        sql("update tMenu set intOrder=660 where id=146"),
        sql("update tMenu set intOrder=900 where id=147"),
        sql("update tMenu set intOrder=910 where id=148"),
        sql("update tMenu set intOrder=670 where id=149"),
        sql("update tMenu set intOrder=1200 where id=150"),
        sql("update tMenu set intOrder=210 where id=151"),
        sql("update tMenu set intOrder=250 where id=152"),
        sql("update tMenu set intOrder=870 where id=153"),
        sql("update tMenu set intOrder=60 where id=154"),
        sql("update tMenu set intOrder=580 where id=155"),
        sql("update tMenu set intOrder=220 where id=156"),
        sql("update tMenu set intOrder=790 where id=157"),
        sql("update tMenu set intOrder=100 where id=161"),
        sql("update tMenu set intOrder=230 where id=162")});
}

} // namespace

// Returns the full list in the order in which the steps apply. It is built on the first call and
// the same object is returned afterwards, so callers can keep the reference and should not copy
// the list without need. The initialisation of a local static is thread-safe in C++.
const QList<Step>& upgradeSteps()
{
    // The lambda is called on the spot, which lets the phase functions fill an ordinary list while
    // the finished one is const. No caller can therefore add, remove or reorder steps at run time.
    static const QList<Step> steps = [] {
        QList<Step> s;
        // The order of these four calls is fixed by the steps themselves. Phase C alters
        // FIELDS_CHECK, which phase B creates, and phase D writes the intOrder column that the
        // last step of phase C adds. A new phase belongs after the ones whose tables it uses.
        phaseA(s);
        phaseB(s);
        phaseC(s);
        // Last, so that the rows inserted by phaseA() and the column from C364 are there when the
        // order numbers are written.
        phaseD(s);
        return s;
    }();
    return steps;
}

// Collects the names from the install actions of both kinds, in list order and with the spelling
// used there. Dropped objects do not appear unless some step installs them again. The result is a
// new list on each call, and a name installed by two steps would appear twice, since nothing
// removes duplicates.
QStringList installedObjects()
{
    QStringList names;
    // The names are taken from the step list itself, so there is no second list to keep up to
    // date: a new install() row in a phase shows up here without further change. Guards are not
    // looked at, so an object in a guarded step would be listed as well.
    for (const Step& st : upgradeSteps())
        for (const StepAction& a : st.actions)
            if (a.type == StepAction::Type::Install || a.type == StepAction::Type::InstallIfMissing)
                names << a.text;
    // The list contains only names passed to install() and installIfMissing(). Objects created
    // directly by an SQL statement, such as the tables, are not part of it.
    return names;
}

} // namespace upd
