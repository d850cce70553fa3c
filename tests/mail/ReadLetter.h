/*
 * Parses the raw bytes of one letter in its constructor and leaves the result in plain Qt values,
 * so a test can compare fields without handling GMime objects. The message's headers are read
 * first, then one walk over its MIME tree fills the lists and the two text fields. No GMime object
 * outlives the constructor.
 */
#pragma once

// A received letter read with GMime, for the tests that see the MIME library
// (see tests/mail/CMakeLists.txt).
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct ReadLetter {
    explicit ReadLetter(const QByteArray& data)
    {
        // Repeated calls are fine, so each ReadLetter can make its own.
        g_mime_init();
        GMimeStream* s = g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size()));
        GMimeParser* p = g_mime_parser_new_with_stream(s);
        GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
        g_object_unref(p);
        g_object_unref(s);
        // Unparsable input leaves every field empty.
        if (!m)
            return;
        subject = QString::fromUtf8(g_mime_message_get_subject(m));
        // FALSE keeps names readable instead of header-encoded; the caller owns the returned
        // string.
        char* list = internet_address_list_to_string(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_TO), nullptr, FALSE);
        to = QString::fromUtf8(list);
        g_free(list);
        // The callback is a plain C function pointer, so the lambda captures nothing and gets the
        // object through the last argument.
        g_mime_message_foreach(m, [](GMimeObject*, GMimeObject* part, gpointer data) {
            // Multipart containers and embedded messages are visited too, but are not GMimePart.
            if (!GMIME_IS_PART(part))
                return;
            auto* self = static_cast<ReadLetter*>(data);
            GMimeContentType* t = g_mime_object_get_content_type(part);
            const QString type = QString::fromUtf8(g_mime_content_type_get_media_type(t));
            const QString subtype = QString::fromUtf8(g_mime_content_type_get_media_subtype(t));
            const char* id = g_mime_object_get_content_id(part);
            const char* charset = g_mime_content_type_get_parameter(t, "charset");
            const char* name = g_mime_part_get_filename(GMIME_PART(part));
            self->parts << QStringLiteral("%1/%2 [%3] %4")
                               .arg(type, subtype, QString::fromUtf8(id ? id : ""), QString::fromUtf8(name ? name : ""));
            // With no charset, "b.txt" gives "text/plain;  b.txt" with two blanks; with neither,
            // trimming leaves "text/plain;".
            self->types << QStringLiteral("%1/%2; %3 %4")
                               .arg(type, subtype, QString::fromUtf8(charset ? charset : ""),
                                    QString::fromUtf8(name ? name : ""))
                               .trimmed();
            // Writing the content undoes the transfer encoding but leaves the charset as sent. A
            // part without content still adds an empty entry, which keeps the three lists aligned
            // by index.
            GMimeStream* out = g_mime_stream_mem_new();
            if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part)))
                g_mime_data_wrapper_write_to_stream(content, out);
            GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
            // Copied because the stream owns the byte array.
            self->contents << QByteArray(reinterpret_cast<const char*>(bytes->data), int(bytes->len));
            g_object_unref(out);
            if (GMIME_IS_TEXT_PART(part)) {
                // Disposition is not checked, so a text attachment can land here as well.
                QString& into = subtype.compare(QLatin1String("plain"), Qt::CaseInsensitive) == 0 ? self->plain : self->html;
                // An empty first part lets a later one fill the field.
                if (into.isEmpty()) {
                    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
                    into = QString::fromUtf8(text);
                    g_free(text);
                }
            }
        }, this);
        g_object_unref(m);
    }

    QString subject;
    QString to;                    // the addressees as GMime writes the list
    QString html;                  // the decoded text of the first text part other than plain text
    QString plain;                 // the decoded text of the first text/plain part
    QStringList parts;             // "type/subtype [content-id] filename" of every leaf part, in order
    QStringList types;             // "type/subtype; charset filename" of the same parts
    QList<QByteArray> contents;    // their decoded content
};
