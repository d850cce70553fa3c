#include "mail/MailStore.h"
#include "mail/LetterSearchWindow.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDir>
#include <QLineEdit>

using namespace mail;

namespace {

class PostFind : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        setAccount(1);
        // Harvested letters of another user, one without a body.
        conn.exec(QStringLiteral(
            "insert into POST_DATABASE (id_user, \"from\", \"to\", Subject, Body, guid, ImageIndex) values "
            "(2, 'o''brien@x.ru', 'me@crm.ru', 'Счёт', 'оплата 100% сразу', '{H1}', 1),"
            "(2, 'c@x.ru', 'me@crm.ru', 'Скидка 1005', 'без процентов', '{H2}', 1),"
            "(2, 'd@x.ru', 'me@crm.ru', 'пусто', null, '{H3}', 1)"));
    }
    void TearDown() override
    {
        delete LetterSearchWindow::instance();
        MailTest::TearDown();
    }
    QStringList found(const QString& text)
    {
        db::ResultModel m;
        m.setResult(runLetterSearch(conn, text));
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.value(r, QStringLiteral("guid")).toString();
        out.sort();
        return out;
    }
    // A store letter never read (its body NULL).
    qint64 add(const char* guid)
    {
        db::Query q(conn, QStringLiteral("insert into POST_POP3 (id_user, \"from\", Subject, guid, ImageIndex) "
                                         "values (3, 'x@y.ru', 'raw', :@g, 1) returning id"));
        q.bind(QStringLiteral("g"), QString::fromLatin1(guid)).open();
        return q.fieldByName(QStringLiteral("id")).toLongLong();
    }
    ScriptedDialogs dialogs;
};

} // namespace

// The search text is taken literally (quotes, "%", "_"), without regard to
// letter case, in every user's letters.
TEST_F(PostFind, TheTextIsFoundLiterally)
{
    const struct {
        const char* text;
        QStringList guids;
    } cases[] = {
        {"o'brien", {"{H1}"}},
        {"100%", {"{H1}"}},
        {"10_", {}},
        {"%", {"{H1}"}},
        {"СЧЁТ", {"{H1}"}},
        {"процент", {"{H2}"}},
        {"пусто", {"{H3}"}},
        {"\\", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(QString::fromUtf8(c.text)), c.guids) << c.text;
}

// The body pass before a search parses the store letters never read (they
// are found by their body then); a letter without its file keeps its empty
// body for later, a harvested letter's empty body stays as it is.
TEST_F(PostFind, TheBodyPassParsesUnreadLetters)
{
    const qint64 withFile = add("{P1}");
    const qint64 missing = add("{P2}");
    writeLetterFile(store.path() + QLatin1Char('/'), withFile,
                    makeLetter(QStringLiteral("x@y.ru"), QStringLiteral("me@crm.ru"), QStringLiteral("Hi"),
                               QStringLiteral("Thu, 9 May 2024 12:00:00 +0300"), QStringLiteral("<a@b>"),
                               "the hidden word zebra\r\n"));
    LetterSearchWindow* w = LetterSearchWindow::shared();
    w->setSearchText(QStringLiteral("  ZEBRA "));
    w->bbFindClick();
    auto* grid = w->findChild<GridView*>(QStringLiteral("gridPost"));
    ASSERT_EQ(grid->sourceModel()->rowCount(), 1);
    EXPECT_EQ(static_cast<db::ResultModel*>(grid->sourceModel())->value(0, QStringLiteral("guid")).toString(),
              QStringLiteral("{P1}"));
    EXPECT_TRUE(scalar(QStringLiteral("select Body from POST_POP3 where id = %1").arg(missing)).isNull());
    EXPECT_TRUE(scalar(QStringLiteral("select Body from POST_DATABASE where guid = '{H3}'")).isNull());
    EXPECT_TRUE(dialogs.messages().isEmpty());

    w->setSearchText(QStringLiteral("nothing like it"));
    w->bbFindClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Значений не найдено.")});
}

// A letter with NUL bytes in its text is read and found; a letter whose file
// is there but cannot be read is passed over with its number shown, and the
// search goes on to find the others.
TEST_F(PostFind, AnUnreadableLetterNeverEndsTheSearch)
{
    const qint64 blocked = add("{B1}");
    const qint64 withNul = add("{N1}");
    ASSERT_TRUE(QDir().mkpath(letterFilePath(store.path() + QLatin1Char('/'), blocked)));
    writeLetterFile(store.path() + QLatin1Char('/'), withNul,
                    QByteArray("From: z@x.ru\r\nSubject: nul\0inside\r\n\r\nthe quagga\0 hides\r\n", 56));
    LetterSearchWindow* w = LetterSearchWindow::shared();
    w->setSearchText(QStringLiteral("quagga"));
    w->bbFindClick();
    auto* grid = w->findChild<GridView*>(QStringLiteral("gridPost"));
    ASSERT_EQ(grid->sourceModel()->rowCount(), 1);
    EXPECT_EQ(static_cast<db::ResultModel*>(grid->sourceModel())->value(0, QStringLiteral("guid")).toString(),
              QStringLiteral("{N1}"));
    EXPECT_EQ(scalar(QStringLiteral("select Subject from POST_POP3 where id = %1").arg(withNul)).toString(),
              QStringLiteral("nulinside"));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не удалось прочитать письма № %1: их текст не участвует "
                                                             "в поиске.").arg(blocked)});
}
