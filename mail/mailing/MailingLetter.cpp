// A mass-mailing letter built with GMime.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "mail/mailing/MailingLetter.h"

#include "mail/LetterText.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <stdexcept>

namespace mailing {

namespace {

void mailingMimeInit()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

void mailingRawHeader(GMimeObject* object, const char* name, const QByteArray& value)
{
    g_mime_object_set_header(object, name, "x", nullptr);
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    const QByteArray raw = " " + value + "\n";
    g_mime_header_set_raw_value(header, raw.constData());
}

void mailingContent(GMimePart* part, const QByteArray& bytes)
{
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, wrapper);
    g_object_unref(wrapper);
    g_object_unref(stream);
}

GMimeObject* mailingFilePart(const char* type, const QByteArray& subtype, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Не могу открыть файл " + path + ": " + f.errorString()).toStdString());
    GMimePart* part = g_mime_part_new_with_type(type, subtype.constData());
    mailingContent(part, f.readAll());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part), "inline");
    g_mime_part_set_filename(part, QFileInfo(path).fileName().toUtf8().constData());
    return GMIME_OBJECT(part);
}

} // namespace

QByteArray BuildMailingLetter(const MailingLetter& letter)
{
    mailingMimeInit();
    GMimeMessage* message = g_mime_message_new(FALSE);
    GMimeObject* top = GMIME_OBJECT(message);
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    QByteArray out;
    try {
        const QByteArray from = letter.fromName.trimmed().isEmpty()
                                    ? letter.fromAddress.toUtf8()
                                    : mail::EncodeHeaderText(letter.fromName.trimmed()) + " <" + letter.fromAddress.toUtf8() + ">";
        mailingRawHeader(top, "From", from);
        mailingRawHeader(top, "To", letter.to.toUtf8());
        mailingRawHeader(top, "Subject", mail::EncodeHeaderText(letter.subject));
        GDateTime* now = g_date_time_new_now_local();
        g_mime_message_set_date(message, now);
        g_date_time_unref(now);
        g_mime_message_set_message_id(message, letter.messageId.toUtf8().constData());
        mailingRawHeader(top, "MIME-Version", "1.0");

        bool fits = false;
        QByteArray bytes = mail::EncodeText(letter.html, "WINDOWS-1251", &fits);
        if (!fits)
            bytes = letter.html.toUtf8();
        GMimeTextPart* text = g_mime_text_part_new_with_subtype("html");
        mailingContent(GMIME_PART(text), bytes);
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(text), "charset", fits ? "windows-1251" : "utf-8");
        g_mime_part_set_content_encoding(GMIME_PART(text), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);

        const QString attachment = letter.attachment.trimmed();
        if (attachment.isEmpty() && letter.pictureFiles.isEmpty()) {
            g_mime_message_set_mime_part(message, GMIME_OBJECT(text));
            g_object_unref(text);
        } else {
            GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
            g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
            g_object_unref(mixed);
            g_mime_multipart_add(mixed, GMIME_OBJECT(text));
            g_object_unref(text);
            if (!attachment.isEmpty()) {
                GMimeObject* file = mailingFilePart("application", "octet-stream", attachment);
                g_mime_multipart_add(mixed, file);
                g_object_unref(file);
            }
            for (int i = 0; i < letter.pictureFiles.size(); ++i) {
                const QString& path = letter.pictureFiles.at(i);
                GMimeObject* picture = mailingFilePart("image", QFileInfo(path).suffix().toUtf8(), path);
                g_mime_object_set_content_id(picture, letter.pictureCids.value(i).toUtf8().constData());
                g_mime_multipart_add(mixed, picture);
                g_object_unref(picture);
            }
        }
        char* whole = g_mime_object_to_string(top, options);
        out = QByteArray(whole);
        g_free(whole);
    } catch (...) {
        g_mime_format_options_free(options);
        g_object_unref(message);
        throw;
    }
    g_mime_format_options_free(options);
    g_object_unref(message);
    return out;
}

} // namespace mailing
