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
        {"select 'abc'::integer", QStringLiteral("Сервер базы данных не выполнил действие: значение не того типа, что хранит поле.")},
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
    for (const auto& c : cases) {
        const QString shown = shared::dbErrorText(refusal(QString::fromUtf8(c.sql)));
        EXPECT_EQ(shown, c.shown) << c.sql;
        EXPECT_FALSE(hasLatinWords(shown.section(QStringLiteral("«"), 0, 0))) << shown.toStdString();
    }
}

// A window's action the server refuses says so through the message window,
// in Russian.
TEST_F(errorText, ARefusedActionSaysWhyInTheMessageWindow)
{
    ScriptedDialogs dialogs;
    showingDbError([this] { db::Query(conn, QStringLiteral("select 1/0")).execSQL(); });
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сервер базы данных не выполнил действие: деление на ноль.")});
}

// A library's own English text never reaches a window; our own Russian
// texts do, as they stand.
TEST(ErrorTextOfLibraries, LibraryTextsBecomeAPlainSentence)
{
    EXPECT_EQ(shared::errorText(std::runtime_error("error creating output xlsx file")),
              QStringLiteral("Действие не выполнено: внутренняя ошибка программы (подробности — в её журнале)."));
    EXPECT_EQ(shared::errorText(std::runtime_error("Не удалось записать файл: /tmp/x.xlsx")),
              QStringLiteral("Не удалось записать файл: /tmp/x.xlsx"));
    EXPECT_EQ(shared::errorText(db::DbError(QStringLiteral("42501"), QStringLiteral("permission denied for table tuser"))),
              QStringLiteral("Сервер базы данных не выполнил действие: нет прав на это действие."));
}
