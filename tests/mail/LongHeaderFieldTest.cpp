// Letters with header fields of hundreds of kilobytes: the letter parser
// reads them exactly as GMime reads the whole text at once.
#include "shell/ParsedLetter.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

// What the program reads of a parsed letter: every header as written, the
// fields GMime decodes and the text.
QString readable(GMimeMessage* message)
{
    // A null message becomes a fixed text, so a letter that only one of the readings can parse
    // shows up as a difference. The '|' after each part keeps an empty field in its place.
    if (!message)
        return QStringLiteral("(no letter)");
    QString out;
    // GMime hands over this string, the address lists and the body text, so they are freed here;
    // the subject, the message id and the body object still belong to the message.
    char* headers = g_mime_object_get_headers(GMIME_OBJECT(message), nullptr);
    out += QString::fromUtf8(headers) + QLatin1Char('|');
    g_free(headers);
    const char* subject = g_mime_message_get_subject(message);
    out += QString::fromUtf8(subject ? subject : "") + QLatin1Char('|');
    for (GMimeAddressType type : {GMIME_ADDRESS_TYPE_FROM, GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC}) {
        char* list = internet_address_list_to_string(g_mime_message_get_addresses(message, type), nullptr, FALSE);
        out += QString::fromUtf8(list ? list : "") + QLatin1Char('|');
        g_free(list);
    }
    if (GDateTime* date = g_mime_message_get_date(message))
        out += QString::number(g_date_time_to_unix(date));
    const char* id = g_mime_message_get_message_id(message);
    out += QLatin1Char('|') + QString::fromUtf8(id ? id : "") + QLatin1Char('|');
    if (GMimeObject* body = g_mime_message_get_body(message); body && GMIME_IS_TEXT_PART(body)) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
        out += QString::fromUtf8(text);
        g_free(text);
    }
    return out;
}

QString readWhole(const QByteArray& text)
{
    // The memory stream copies the buffer, and the parser holds its own reference to the stream.
    // The readable text is built before the message is released, since it is read out of the
    // message.
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.constData(), size_t(text.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    const QString out = readable(message);
    if (message)
        g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    return out;
}

QByteArray repeated(const QByteArray& piece, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Places the long field between short ones, so that Date, Message-ID and the body must still be
// found after it, then compares parseLetterText() with a single GMime pass over the same bytes.
TEST(LongHeaderFields, AreReadAsTheWholeTextReadsThem)
{
    // Each piece is 17 bytes and ends in a folding space, so 4500 of them make 76,500 bytes of one
    // continued field; the last address follows the final comma.
    const QByteArray recipients = repeated("Anna <a@x.ru>,\r\n ", 4500) + "last@x.ru";
    const struct {
        const char* name;
        QByteArray head;
    } cases[] = {
        {"subject", "Subject: " + QByteArray(80 * 1024, 's') + "\r\n"},
        {"folded subject", "Subject: =?UTF-8?B?0J/RgNC40LLQtdGC?=" + repeated("\r\n word", 12000) + "\r\n"},
        {"recipients", "To: " + recipients + "\r\nCc: " + recipients + "\r\n"},
        {"sender's name", "From: \"" + QByteArray(80 * 1024, 'n') + "\" <long@x.ru>\r\n"},
        {"unknown field, lines ending in LF", "X-Trace: " + QByteArray(80 * 1024, 't') + "\n"},
        {"field holding the parser's mark", "X-Note: tarvix-set-aside-0" + QByteArray(70 * 1024, 'm') + "\r\n"},
        {"long content type", "Content-Type: text/plain; charset=utf-8; x-pad=\"" + QByteArray(70 * 1024, 'p')
                                  + "\"\r\n"},
    };
    for (const auto& c : cases) {
        const QByteArray letter = "From: sender@x.ru\r\nTo: me@crm.ru\r\n" + c.head
            + "Date: Mon, 13 May 2024 09:00:00 +0000\r\nMessage-ID: <long@x.ru>\r\nMIME-Version: 1.0\r\n"
              "\r\nThe letter's text.\r\n";
        GMimeMessage* parsed = mime::parseLetterText(letter);
        const QString read = readable(parsed);
        if (parsed)
            g_object_unref(parsed);
        const QString whole = readWhole(letter);
        EXPECT_TRUE(read.endsWith(QStringLiteral("The letter's text.\r\n"))) << c.name;
        // Two readings that both lost the long field would be equal, so more than 65,536
        // characters must come back; the shortest padding, 70 * 1024, is 71,680.
        EXPECT_GT(read.size(), 64 * 1024) << c.name;
        // Compared as a bool so that a failure prints 300 characters and not both texts in full.
        EXPECT_TRUE(read == whole) << c.name << ": " << read.left(300).toStdString();
    }
}
