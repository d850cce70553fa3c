/*
 * Checks the text helpers and the header analysis for mail letters against tables of literal
 * inputs and expected results. The first tests cover the helpers one by one: cleaning addresses,
 * choosing the recipient, decoding bytes, encoding and folding headers. The last two pass whole
 * header blocks to analyseReceivedLetter and check charset, subject, addresses, kind and date
 * together. The tests share no state and can run in any order. Most loops attach an input to the
 * failure message, so a broken row can be found.
 */
#include "mail/LetterHeaders.h"
#include "mail/LetterText.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace mail;

namespace {
// The literals hold Cyrillic text, so the source must be compiled with UTF-8 literals. Qt treats
// null and empty strings as equal, so an expected "" matches either result.
QString u(const char* s) { return QString::fromUtf8(s); }
}

TEST(LetterText, CleanAddressReducesToTheBareAddress)
{
    const struct { const char* in; const char* out; } cases[] = {
        {"\"Ivan Petrov\" <ivan@example.ru>", "ivan@example.ru"},
        {"ivan@example.ru (Ivan Petrov)", "ivan@example.ru"},
        {"ivan@example.ru [office]", "ivan@example.ru"},
        {"Ivan [office]", "Ivan"},                 // no "@": taken back whole, then cut at the blank
        {"Ivan (office) x", "Ivan"},
        {"<ivan@example.ru>", "ivan@example.ru"},
        {"Ivan Petrov ivan@example.ru", "ivan@example.ru"},
        {"ivan@example.ru, olga@example.ru", "ivan@example.ru"},
        {"ivan@example.ru; olga@example.ru", "ivan@example.ru"},
        {"'ivan@example.ru'", ""},
        {"list+ivan@example.ru", "ivan@example.ru"},
        {"a=b@example.ru", "b@example.ru"},
        {"ivan@example.ru", "ivan@example.ru"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanAddress(u(c.in)), u(c.out)) << c.in;
}

TEST(LetterText, KeepAddressCharsAndEncodedWordCharset)
{
    // Cyrillic letters, the blank and "!" are dropped, while Latin letters, digits and ". - _ @"
    // stay in their order.
    EXPECT_EQ(keepAddressChars(u("Иван ivan.p-1_x@ex.ru!")), u("ivan.p-1_x@ex.ru"));
    // The name comes back in upper case, whatever the case in the input, and text before "=?" is
    // skipped. Short text without any marker is returned as a name too, so a caller cannot take a
    // non-empty result as proof of an encoded word.
    const struct { const char* in; const char* out; } words[] = {
        {"=?koi8-r?B?9MXT1A==?=", "KOI8-R"},
        {"Subject: =?iso-8859-5?Q?x?=", "ISO-8859-5"},
        {"short", "SHORT"},
        {"=?a-character-set-name-too-long?B?x?=", ""},
        {"Subject: hello", ""},          // "SUBJ" in the rest
    };
    for (const auto& w : words)
        EXPECT_EQ(charsetFromEncodedWord(u(w.in)), u(w.out)) << w.in;
}

TEST(LetterText, recipientAndKind)
{
    const QStringList own{u("me@crm.ru"), u("boss@crm.ru")};
    // toText keeps the brackets that decide which recipient wins, and the list holds the same
    // recipients as bare addresses, so a new row must keep the two in step. Kind 3 depends on the
    // empty list alone: the last two rows differ in sender but not in result. Kind 2 needs a
    // sender from own and no own address among the recipients.
    const struct {
        const char* toText;
        QStringList to;
        const char* from;
        const char* recipient;
        int kind;
    } cases[] = {
        // The second recipient written with angle brackets wins.
        {"a@x.ru, Olga <olga@x.ru>", {u("a@x.ru"), u("olga@x.ru")}, "z@x.ru", "olga@x.ru", 1},
        // Two bare addresses: the first.
        {"a@x.ru, b@x.ru", {u("a@x.ru"), u("b@x.ru")}, "z@x.ru", "a@x.ru", 1},
        // From one of the user's addresses to a stranger.
        {"Stranger <s@x.ru>", {u("s@x.ru")}, "me@crm.ru", "s@x.ru", 2},
        // The same letter with the user also among the recipients.
        {"s@x.ru, Me <me@crm.ru>", {u("s@x.ru"), u("me@crm.ru")}, "me@crm.ru", "me@crm.ru", 1},
        // No To recipient (only Cc).
        {"", {}, "z@x.ru", "", 3},
        {"", {}, "me@crm.ru", "", 3},
    };
    for (const auto& c : cases) {
        const RecipientKind r = recipientAndKind(u(c.toText), c.to, own, u(c.from));
        EXPECT_EQ(r.to, u(c.recipient)) << c.toText;
        EXPECT_EQ(r.kind, c.kind) << c.toText;
    }
}

TEST(LetterText, CyrillicDecodersGiveUnicode)
{
    // The same four letters appear under different byte values, so a mix-up of code pages shows at
    // once. Ё and ё have their own rows because they lie outside the main alphabet range in these
    // code pages.
    const struct { QByteArray bytes; const char* charset; const char* text; } cases[] = {
        {QByteArray("\xF4\xC5\xD3\xD4"), "KOI8-R", "Тест"},
        {QByteArray("\xB3\xA3"), "KOI8-R", "Ёё"},             // the capital Ё is kept
        {QByteArray("\xF4\xC5\xD3\xD4"), "koi8-u", "Тест"},
        {QByteArray("\xC2\xD5\xE1\xE2"), "ISO-8859-5", "Тест"},
        {QByteArray("\xA1\xF1"), "ISO-8859-5", "Ёё"},
        {QByteArray("\xD2\xE5\xF1\xF2"), "windows-1251", "Тест"},
        {u("Тест").toUtf8(), "UTF-8", "Тест"},
    };
    for (const auto& c : cases) {
        // Starts as false, so the check below passes only if decodeBytes sets it.
        bool ok = false;
        EXPECT_EQ(decodeBytes(c.bytes, QString::fromLatin1(c.charset), &ok), u(c.text)) << c.charset;
        EXPECT_TRUE(ok) << c.charset;
    }
    // Starts as true for the opposite reason: a guessed charset must clear the flag even when the
    // text comes out right.
    bool ok = true;
    EXPECT_EQ(decodeBytes(QByteArray("\xD2\xE5\xF1\xF2"), QString(), &ok), u("Тест"));   // undeclared: Windows-1251
    EXPECT_FALSE(ok);
}

TEST(LetterText, DeleteTokenTurnsRussianReferencesIntoLetters)
{
    EXPECT_EQ(deleteToken(u("&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;!")), u("Привет!"));
    // Only Russian letters are converted: 1040 to 1103, plus 1025 (Ё) and 1105 (ё). 1039 and 1104
    // lie just outside that range and, like the euro sign 8364, stay as typed.
    EXPECT_EQ(deleteToken(u("&#1025;&#1105; &#1039; &#8364; &#1104;")), u("Ёё &#1039; &#8364; &#1104;"));
}

TEST(LetterText, HeaderWordsKeepEveryCharacter)
{
    EXPECT_EQ(encodeHeaderText(u("Plain subject")), QByteArray("Plain subject"));
    // Windows-1251 is used when the whole text fits it, otherwise UTF-8 for the whole text. The
    // last row has 98 characters and must be split into several words.
    const struct { const char* text; const char* charset; } cases[] = {
        {"Привет, мир", "windows-1251"},
        {"Цена 5 € – скидка", "windows-1251"},        // € and the dash fit Windows-1251
        {"Grüße aus Köln 😀", "UTF-8"},                // the emoji does not
        {"Ελληνικά", "UTF-8"},
        {"Очень длинная тема письма, которая не помещается в одно закодированное слово и должна быть разбита", "windows-1251"},
    };
    for (const auto& c : cases) {
        const QByteArray encoded = encodeHeaderText(u(c.text));
        // Base64 contains no blank, so a blank can only separate two encoded words.
        for (const QByteArray& word : encoded.split(' ')) {
            EXPECT_TRUE(word.startsWith("=?" + QByteArray(c.charset) + "?B?")) << word.constData();
            // With 17 characters of prefix and 2 of suffix, a windows-1251 word has room for 40
            // Base64 characters, which is 30 letters.
            EXPECT_LE(word.size(), 62) << word.constData();
        }
        QString decoded;
        // Words are decoded separately and joined without a blank. A character cut between two
        // words would therefore come out damaged, and blanks of the text must be inside the
        // payload.
        for (const QByteArray& word : encoded.split(' ')) {
            // Takes what lies between "?B?" and the closing "?=": "=?UTF-8?B?0KI=?=" gives "0KI=".
            const QByteArray payload = QByteArray::fromBase64(word.mid(word.indexOf("?B?") + 3).chopped(2));
            decoded += decodeBytes(payload, QString::fromLatin1(c.charset));
        }
        EXPECT_EQ(decoded, u(c.text));
    }
}

// A declared character set is applied with the bytes it does not allow
// replaced one by one (U+FFFD); another code page is guessed only when none
// is declared or the declared one is unknown.
TEST(LetterText, DeclaredCharsetLosesOnlyTheBadByte)
{
    const QString bad(QChar(0xFFFD));
    // The flag is false both for a replaced byte and for a guessed charset, so it does not tell
    // which happened. Byte 0x98 has no character in Windows-1251.
    const struct { QByteArray bytes; const char* charset; QString text; bool ok; } cases[] = {
        {u("Текст ").toUtf8() + "caf\xE9", "utf-8", u("Текст caf") + bad, false},
        {u("Текст ").toUtf8() + "\xD0", "UTF-8", u("Текст ") + bad, false},
        {QByteArray("\xD2\xE5\xF1\xF2 \x98"), "windows-1251", u("Тест ") + bad, false},
        {u("Текст").toUtf8(), "x-unknown-42", u("Текст"), false},              // unknown: guessed, UTF-8
        {QByteArray("\xD2\xE5\xF1\xF2"), "", u("Тест"), false},                // undeclared, not UTF-8: Windows-1251
        {QByteArray("\xF4\xC5\xD3\xD4"), "koi8-r", u("Тест"), true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a flag left untouched fails in either
        // direction.
        bool ok = !c.ok;
        EXPECT_EQ(decodeBytes(c.bytes, QString::fromLatin1(c.charset), &ok), c.text) << c.charset;
        EXPECT_EQ(ok, c.ok) << c.charset;
    }
}

// Header values of the letters the program builds: folded before a blank
// within 78 characters; display names plain, quoted or encoded as the
// standard asks.
TEST(LetterText, HeadersAreFoldedAndNamesQuoted)
{
    QStringList recipients;
    for (int i = 0; i < 45; ++i)
        recipients << QStringLiteral("recipient%1@example.ru").arg(i);
    // The number is the length of the header name, 2 for "To" and 7 for "Subject" below. The name,
    // colon and blank take room on the first line, which is measured with them here.
    const QByteArray folded = foldHeaderValue(recipients.join(QStringLiteral(", ")).toUtf8(), 2);
    const QList<QByteArray> lines = ("To: " + folded).split('\n');
    // At most three of these addresses fit in 78 characters, so 45 of them need at least 15 lines.
    EXPECT_GT(lines.size(), 10);
    for (const QByteArray& line : lines)
        EXPECT_LE(line.size(), 78) << line.constData();
    // Removing the line feeds must restore the value exactly: folding keeps the blank at the start
    // of the next line and adds no carriage return.
    EXPECT_EQ(QByteArray(folded).replace('\n', QByteArray()), recipients.join(QStringLiteral(", ")).toUtf8());

    // The run of 1200 letters has no blank to fold at, so folding alone could not keep the limit;
    // the second subject is long and Cyrillic.
    for (const QString& subject : {QString(1200, QLatin1Char('A')), u("Счёт ").repeated(200)}) {
        const QByteArray value = unstructuredHeaderText(subject, 7);
        for (const QByteArray& line : ("Subject: " + value).split('\n'))
            EXPECT_LE(line.size(), 78) << line.constData();
    }

    EXPECT_EQ(mailboxText(QString(), u("a@b.ru")), QByteArray("a@b.ru"));
    EXPECT_EQ(mailboxText(u("Anna Petrova"), u("a@b.ru")), QByteArray("Anna Petrova <a@b.ru>"));
    // Unquoted, the comma would end the mailbox and the parentheses would read as a comment.
    EXPECT_EQ(mailboxText(u("Sales, Tarvix (Moscow)"), u("s@t.ru")), QByteArray("\"Sales, Tarvix (Moscow)\" <s@t.ru>"));
    EXPECT_EQ(mailboxText(u("Say \"hi\"."), u("s@t.ru")), QByteArray("\"Say \\\"hi\\\".\" <s@t.ru>"));
    EXPECT_TRUE(mailboxText(u("Отдел продаж"), u("s@t.ru")).startsWith("=?windows-1251?B?"));
}

TEST(LetterHeaders, CharacterSetAndSubjectOfReceivedLetters)
{
    // The charset from Content-Type keeps its spelling ("koi8-r"), while one taken from the
    // subject's encoded word is in upper case. In the second row Content-Type follows the subject,
    // so the raw subject bytes can be decoded only once the later header is known.
    const struct {
        QByteArray headers;
        const char* charset;
        const char* subject;
        bool multipart;
    } cases[] = {
        // The letter's own character set.
        {"From: a@x.ru\r\nTo: b@x.ru\r\nSubject: hi\r\nContent-Type: text/plain; charset=\"KOI8-R\"\r\n\r\n",
         "KOI8-R", "hi", false},
        // Undeclared 8-bit subject in the letter's KOI8-R.
        {"From: a@x.ru\r\nTo: b@x.ru\r\nSubject: \xF4\xC5\xD3\xD4\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n",
         "koi8-r", "Тест", false},
        // No character set but the subject's encoded word.
        {"From: a@x.ru\r\nTo: b@x.ru\r\nSubject: =?koi8-r?B?9MXT1A==?=\r\n\r\n", "KOI8-R", "Тест", false},
        {"From: a@x.ru\r\nTo: b@x.ru\r\nSubject: =?UTF-8?B?0KLQtdGB0YI=?=\r\n"
         "Content-Type: multipart/MIXED; boundary=\"b\"\r\n\r\n",
         "UTF-8", "Тест", true},
        {"From: a@x.ru\r\nTo: b@x.ru\r\nSubject: =?iso-8859-5?Q?=C2=D5=E1=E2?=\r\n\r\n", "ISO-8859-5", "Тест", false},
        {"From: a@x.ru\r\nTo: b@x.ru\r\nSubject: plain\r\n\r\n", "", "plain", false},
    };
    for (const auto& c : cases) {
        const AnalysedLetter l = analyseReceivedLetter(c.headers, {});
        EXPECT_EQ(l.charset, u(c.charset)) << c.headers.constData();
        EXPECT_EQ(l.subject, u(c.subject)) << c.headers.constData();
        EXPECT_EQ(l.multipart, c.multipart) << c.headers.constData();
    }
}

TEST(LetterHeaders, SenderRecipientKindDateAndBlindCopies)
{
    const QByteArray headers = "From: \"Ivan\" <Ivan@Example.ru>\r\n"
                               "To: one@x.ru, =?UTF-8?B?0J7Qu9GM0LPQsA==?= <olga@x.ru>\r\n"
                               "Bcc: hidden1@x.ru, hidden2@x.ru\r\n"
                               "Subject: hi\r\n"
                               "Date: Mon, 09 May 2022 12:00:00 +0000\r\n"
                               "Message-ID:   <abc@x.ru>  \r\n\r\n";
    // The bracketed second recipient wins here too, even with an encoded display name before it.
    // The sender's address keeps its capitals.
    const AnalysedLetter l = analyseReceivedLetter(headers, {u("me@crm.ru")});
    EXPECT_EQ(l.from, u("Ivan@Example.ru"));
    EXPECT_EQ(l.to, u("olga@x.ru"));
    EXPECT_EQ(l.kind, 1);
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(l.bcc, (QStringList{u("hidden1@x.ru"), u("hidden2@x.ru")}));
    // Both sides denote the same instant, so the check holds in any time zone of the machine.
    EXPECT_EQ(l.date, QDateTime(QDate(2022, 5, 9), QTime(12, 0), Qt::UTC).toLocalTime());
    EXPECT_EQ(l.messageId.trimmed(), u("<abc@x.ru>"));
    EXPECT_TRUE(l.title.contains(u("Message-ID")));

    const AnalysedLetter own = analyseReceivedLetter(
        "From: me@crm.ru\r\nTo: s@x.ru\r\nSubject: x\r\n\r\n", {u("me@crm.ru")});
    EXPECT_EQ(own.kind, 2);
    // The user's address in Cc does not count as a recipient: kind is 3 and the recipient stays
    // empty.
    const AnalysedLetter ccOnly = analyseReceivedLetter(
        "From: a@x.ru\r\nCc: me@crm.ru\r\nSubject: x\r\n\r\n", {u("me@crm.ru")});
    EXPECT_EQ(ccOnly.kind, 3);
    EXPECT_EQ(ccOnly.to, QString());
}
