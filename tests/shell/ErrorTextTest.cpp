/*
 * Checks the sentences users read when something fails, mostly by having a real server refuse
 * statements. The fixture runs SQL that must fail and hands back the caught error, which
 * dbErrorText turns into Russian by its state and details. One test follows a refusal through
 * showingDbError into the message window, and the last feeds hand-made errors to errorText without
 * a server.
 */
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/Messages.h"
#include "shell/ShowDbError.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QRegularExpression>
#include <stdexcept>

namespace {

// What a window shows when the real server refuses a statement.
class errorText : public DbTest {
protected:
    // Returns the error by value, since the caught one ends with its handler. If the server
    // accepts the statement, the test is marked failed but goes on with an empty error, so the
    // remaining cases still run; an ASSERT cannot be used in a function that returns a value.
    // Exceptions of other types pass through.
    db::DbError refusal(const QString& sql)
    {
        try {
            db::Query(conn, sql).execSQL();
        } catch (const db::DbError& e) {
            return e;
        }
        ADD_FAILURE() << "the server ran " << sql.toStdString();
        return db::DbError(QString(), QString());
    }
};

// Looks for whole words of three or more Latin letters, a sign that English text slipped through.
// A code such as P0002 does not count, because its digits break the run of letters.
bool hasLatinWords(const QString& text)
{
    static const QRegularExpression latin(QStringLiteral("\\b[A-Za-z]{3,}\\b"));
    return text.contains(latin);
}

} // namespace

// The server's English reasons become Russian sentences by their state; a
// refusal our own routines raise in Russian stands as it is.
TEST_F(errorText, TheServersRefusalsAreToldInRussian)
{
    const struct {
        const char* sql;
        QString shown;
    } cases[] = {
        {"select 1/0", QStringLiteral("Сервер базы данных не выполнил действие: деление на ноль.")},
        {"select 'abc'::integer",
         QStringLiteral("Сервер базы данных не выполнил действие: значение «abc» не того типа, что хранит поле: "
                        "нужно целое число.")},
        {"select * from no_such_table", QStringLiteral("Сервер базы данных не выполнил действие: в базе нет таблицы, "
                                                       "к которой обращается запрос («no_such_table»).")},
        {"selec 1", QStringLiteral("Сервер базы данных не выполнил действие: ошибка в тексте запроса.")},
        {"do $$ begin create temp table ruled (n int constraint positive_only check (n > 0)); "
         "insert into ruled values (-1); end $$",
         QStringLiteral("Сервер базы данных не выполнил действие: значение нарушает правило таблицы («positive_only»).")},
        {"do $$ begin raise exception 'Папка «Архив» уже есть'; end $$", QStringLiteral("Папка «Архив» уже есть")},
        {"do $$ begin raise exception using errcode = 'P0002', message = 'no rows'; end $$",
         QStringLiteral("Сервер базы данных не выполнил действие: ошибка сервера (код P0002).")},
    };
    // Only the part before the first « is searched for Latin words, as quoted names like
    // «no_such_table» are rightly Latin. A sentence without quotes is searched whole.
    for (const auto& c : cases) {
        const QString shown = shared::dbErrorText(refusal(QString::fromUtf8(c.sql)));
        EXPECT_EQ(shown, c.shown) << c.sql;
        EXPECT_FALSE(hasLatinWords(shown.section(QStringLiteral("«"), 0, 0))) << shown.toStdString();
    }
}

// A value the server refuses is named, and the field it was meant for where
// the server says which: a contact field by the caption users see.
TEST_F(errorText, ARefusedValueIsNamedWithItsField)
{
    // Each column exists to break one rule: numeric(10,2) leaves 8 digits before the point,
    // varchar(3) limits the length, name may not be null, and parent must point at an existing
    // row.
    db::Query(conn, QStringLiteral("create table sized (id integer primary key, n numeric(10,2), short varchar(3), "
                                   "name varchar(20) not null, parent integer references sized(id))"))
        .execSQL();
    db::Query(conn, QStringLiteral("insert into sized (id, name) values (1, 'Иванов'), (2, 'Петров')")).execSQL();
    // Row 2 now refers to row 1, which is what makes deleting row 1 fail below.
    db::Query(conn, QStringLiteral("update sized set parent = 1 where id = 2")).execSQL();
    // Uniqueness ignores case, so 'ИВАНОВ' collides with the stored 'Иванов'. The server reports
    // the indexed value, hence the lower-case «иванов» in the expected sentence.
    db::Query(conn, QStringLiteral("create unique index sized_name on sized (lower(name))")).execSQL();
    // Adds a contact field by its caption. Its column name is not known here, so it is read back
    // from Field_Name by that caption.
    db::Query add(conn, QStringLiteral("exec INSERT_NEW_ELEMENT 'Edit', 'Цена товара', 'int', 10, 20, 1, 0, :@id OUTPUT"));
    add.setParam(QStringLiteral("id"), QVariant());
    add.execSQL();
    const QString priceColumn =
        db::Query(conn, QStringLiteral("select Field from Field_Name where Field_Name = 'Цена товара'"))
            .run()
            .fieldByName(QStringLiteral("Field"))
            .toString();
    // An empty name would make the update below a syntax error, and that case would then fail for
    // the wrong reason.
    ASSERT_FALSE(priceColumn.isEmpty());
    // The update needs a row to hit: with no matching contact it would change nothing and the
    // server would not refuse it.
    const int contact = insertContact({});

    const QString prefix = QStringLiteral("Сервер базы данных не выполнил действие: ");
    // Several inserts reuse id 3. That works because each is refused and leaves no row; one that
    // got through would make the later ones fail on the key instead.
    const struct {
        QString sql;
        QString shown;
    } cases[] = {
        {QStringLiteral("select '99999999999'::integer"), QStringLiteral("число «99999999999» вне пределов поля.")},
        {QStringLiteral("insert into sized (id, name, n) values (3, 'x', 123456789)"),
         QStringLiteral("число вне пределов поля: до запятой не больше 8 цифр.")},
        {QStringLiteral("insert into sized (id, name, short) values (3, 'x', 'abcdef')"),
         QStringLiteral("значение длиннее, чем вмещает поле: не больше 3 знаков.")},
        {QStringLiteral("select '1,5'::numeric"), QStringLiteral("значение «1,5» не того типа, что хранит поле: нужно число.")},
        {QStringLiteral("select 'завтра'::timestamp"), QStringLiteral("значение «завтра» не читается как дата или время.")},
        {QStringLiteral("select '31.02.2020'::date"), QStringLiteral("такой даты нет: «31.02.2020».")},
        {QStringLiteral("insert into sized (id, name) values (3, 'ИВАНОВ')"),
         QStringLiteral("такое значение уже есть: «иванов» в поле «name».")},
        {QStringLiteral("insert into sized (id, name) values (3, null)"), QStringLiteral("поле «name» не может быть пустым.")},
        {QStringLiteral("insert into sized (id, name, parent) values (3, 'x', 77)"),
         QStringLiteral("значение «77» ссылается на несуществующую запись таблицы «sized».")},
        {QStringLiteral("delete from sized where id = 1"),
         QStringLiteral("запись «1» нельзя удалить: на неё ссылаются записи таблицы «sized».")},
        {QStringLiteral("update contacts set %1 = null where id_contacts = %2").arg(priceColumn).arg(contact),
         QStringLiteral("поле «Цена товара» не может быть пустым.")},
    };
    for (const auto& c : cases) {
        // The connection is passed along here, unlike in the test above. The contact column is
        // expected under its caption «Цена товара», while columns of the plain table keep their
        // own names.
        const QString shown = shared::dbErrorText(refusal(c.sql), conn);
        EXPECT_EQ(shown, prefix + c.shown) << c.sql.toStdString();
    }
}

// A window's action the server refuses says so through the message window,
// in Russian.
TEST_F(errorText, ARefusedActionSaysWhyInTheMessageWindow)
{
    // Has to exist before the action runs, so that it answers the message window and records its
    // text.
    ScriptedDialogs dialogs;
    // The error must end inside showingDbError: if it came out, the test would fail with an
    // exception. Exactly one message is expected.
    showingDbError([this] { db::Query(conn, QStringLiteral("select 1/0")).execSQL(); });
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сервер базы данных не выполнил действие: деление на ноль.")});
}

// A library's own English text never reaches a window; our own Russian
// texts do, as they stand.
TEST(ErrorTextOfLibraries, LibraryTextsBecomeAPlainSentence)
{
    EXPECT_EQ(shared::errorText(std::runtime_error("error creating output xlsx file")),
              QStringLiteral("Действие не выполнено: внутренняя ошибка программы (подробности — в её журнале)."));
    // Latin letters do not make a text foreign: the Russian sentence is kept whole, along with its
    // path.
    EXPECT_EQ(shared::errorText(std::runtime_error("Не удалось записать файл: /tmp/x.xlsx")),
              QStringLiteral("Не удалось записать файл: /tmp/x.xlsx"));
    // The state 42501 selects the sentence, and the server's English message, with the table name
    // in it, is dropped.
    EXPECT_EQ(shared::errorText(db::DbError(QStringLiteral("42501"), QStringLiteral("permission denied for table tuser"))),
              QStringLiteral("Сервер базы данных не выполнил действие: нет прав на это действие."));
}
