// GLib's headers use names that Qt defines as keywords: the MIME library
// comes first.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "platform/mailclient/MailClientStore.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <mutex>

namespace mailclient {

namespace {

// GMime must be initialised before its first use. parseLetter() calls this each time, and the once
// flag makes repeated or simultaneous calls run it a single time.
void initClientMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Drops the one reference a GObject pointer holds, so that parseLetter() releases its stream,
// parser and message on each way out, the throw included.
struct ClientGObjectFree {
    void operator()(void* p) const { if (p) g_object_unref(p); }
};
using ClientGPtr = std::unique_ptr<void, ClientGObjectFree>;

QString clientText(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The recipients of one address list: groups opened, each member as the
// address when it has "@", else its display name, apostrophes removed.
void collectClientAddresses(InternetAddressList* list, QStringList& out)
{
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            collectClientAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
            continue;
        }
        // A mailbox is tried by address first. One whose address lacks "@", such as a bare local
        // name, falls back to its display name, which may be empty; the entry is still added then.
        QString value = INTERNET_ADDRESS_IS_MAILBOX(a)
                            ? clientText(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))).trimmed()
                            : QString();
        if (!value.contains(QLatin1Char('@')))
            value = clientText(internet_address_get_name(a)).trimmed();
        out.append(value.remove(QLatin1Char('\'')));
    }
}

// Writes the part's content, with its transfer encoding undone, into a memory stream. The byte
// array belongs to that stream, so it is copied into the result before the stream is released.
QByteArray clientPartContent(GMimePart* part)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return QByteArray();
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    QByteArray result(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(out);
    return result;
}

// Collects what visitClientPart() finds during one pass over a letter. The flags tell a body that
// was found but is empty from one that was not found, so an empty plain part still wins over HTML.
struct ClientWalk {
    QString plain;
    QString html;
    bool havePlain = false;
    bool haveHtml = false;
    QList<Attachment>* attachments = nullptr;
};

void visitClientPart(GMimeObject* /*parent*/, GMimeObject* object, gpointer data)
{
    auto* walk = static_cast<ClientWalk*>(data);
    if (!GMIME_IS_PART(object))
        return;
    GMimePart* part = GMIME_PART(object);
    const char* name = g_mime_part_get_filename(part);
    // Attachments are sorted out before the text check, so a text file sent with a name does not
    // become the letter's body. Multipart containers and embedded messages are not parts in
    // GMime's sense and have already been left out above.
    if (name || g_mime_part_is_attachment(part)) {
        walk->attachments->append({clientText(name).trimmed(), clientPartContent(part)});
        return;
    }
    if (!GMIME_IS_TEXT_PART(object))
        return;
    GMimeContentType* ct = g_mime_object_get_content_type(object);
    const bool html = ct && g_mime_content_type_is_type(ct, "text", "html");
    const bool plain = ct && g_mime_content_type_is_type(ct, "text", "plain");
    if (!html && !plain)
        return;
    // GMime returns a newly allocated UTF-8 string, which must be freed once the QString has its
    // copy.
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
    const QString value = clientText(text);
    g_free(text);
    // The first part of each kind is kept; later ones, such as a footer added as a second text
    // part, are ignored.
    if (plain && !walk->havePlain) {
        walk->plain = value;
        walk->havePlain = true;
    } else if (html && !walk->haveHtml) {
        walk->html = value;
        walk->haveHtml = true;
    }
}

QString htmlWithoutTags(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

QStringList letterFiles(const QString& folder)
{
    QList<QPair<QString, QString>> named;   // file name, full path
    for (const char* sub : {"cur", "new"}) {
        const QString dirPath = folder + QLatin1Char('/') + QLatin1String(sub);
        for (const QString& name : QDir(dirPath).entryList(QDir::Files | QDir::NoDotAndDotDot))
            named.append({name, dirPath + QLatin1Char('/') + name});
    }
    // Pairs compare by file name and then by path, so cur/ and new/ merge into one order, and the
    // same name in both puts cur/ first.
    std::sort(named.begin(), named.end());
    QStringList files;
    files.reserve(named.size());
    for (const auto& n : named)
        files.append(n.second);
    return files;
}

// Unfolded lines of a vCard file.
QStringList vcardLines(const QByteArray& text)
{
    QStringList lines;
    for (QString line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        // The carriage return goes first, so that none is left inside a joined line. "FN:An"
        // followed by " na" becomes "FN:Anna": the one leading blank marks the continuation and is
        // dropped.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if ((line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) && !lines.isEmpty())
            lines.last() += line.mid(1);
        else
            lines.append(line);
    }
    return lines;
}

// The value of a content line ("NAME;PARAM=x:value"), with its name upper case.
bool vcardProperty(const QString& line, QString& name, QString& value)
{
    // A line with no colon, or with nothing before it, is no property. "item1.email;TYPE=work:x"
    // is cut at the semicolon, raised to upper case and stripped of its group, giving the name
    // EMAIL and the value x.
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    name = line.left(colon).section(QLatin1Char(';'), 0, 0).trimmed().toUpper();
    if (name.contains(QLatin1Char('.')))   // a grouped property ("item1.EMAIL")
        name = name.section(QLatin1Char('.'), -1);
    value = line.mid(colon + 1).trimmed();
    value.replace(QLatin1String("\\,"), QLatin1String(",")).replace(QLatin1String("\\;"), QLatin1String(";"));
    return true;
}

} // namespace

Settings readSettings()
{
    Registry key(QStringLiteral("MailClient"));
    Settings s;
    s.storeFolder = key.readString(QStringLiteral("StoreFolder")).trimmed();
    // An empty stored value keeps the default that Settings starts with.
    const QString sent = key.readString(QStringLiteral("SentFolder")).trimmed();
    if (!sent.isEmpty())
        s.sentFolder = sent;
    s.addressBook = key.readString(QStringLiteral("AddressBook")).trimmed();
    return s;
}

void writeSettings(const Settings& settings)
{
    Registry key(QStringLiteral("MailClient"));
    key.writeString(QStringLiteral("StoreFolder"), settings.storeFolder);
    key.writeString(QStringLiteral("SentFolder"), settings.sentFolder);
    key.writeString(QStringLiteral("AddressBook"), settings.addressBook);
    key.sync();
}

QStringList installedClients(const Settings& settings)
{
    if (!settings.storeFolder.isEmpty() && QFileInfo(settings.storeFolder).isDir())
        return {QString::fromLatin1(kClientName)};
    return {};
}

Letter parseLetter(const QByteArray& text)
{
    initClientMime();
    ClientGPtr stream(g_mime_stream_mem_new_with_buffer(text.constData(), size_t(text.size())));
    ClientGPtr parser(g_mime_parser_new_with_stream(static_cast<GMimeStream*>(stream.get())));
    GMimeMessage* raw = g_mime_parser_construct_message(static_cast<GMimeParser*>(parser.get()), nullptr);
    if (!raw)
        throw MailClientError("not a letter");
    // The message is owned from here on. The date, address lists and parts taken from it below are
    // borrowed and must be used before it goes.
    ClientGPtr owner(raw);

    Letter letter;
    letter.subject = clientText(g_mime_message_get_subject(raw)).trimmed();
    if (GDateTime* date = g_mime_message_get_date(raw))
        letter.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date));
    if (!letter.date.isValid())
        letter.date = QDateTime::currentDateTime();

    // The first From address counts; a group there has a name but leaves senderEmail empty.
    if (InternetAddressList* from = g_mime_message_get_from(raw); from && internet_address_list_length(from) > 0) {
        InternetAddress* a = internet_address_list_get_address(from, 0);
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            letter.senderEmail = clientText(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))).trimmed();
        letter.senderName = clientText(internet_address_get_name(a)).trimmed();
        if (letter.senderName.isEmpty())
            letter.senderName = letter.senderEmail;
    }
    for (GMimeAddressType type : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC, GMIME_ADDRESS_TYPE_BCC})
        collectClientAddresses(g_mime_message_get_addresses(raw, type), letter.recipients);

    ClientWalk walk;
    walk.attachments = &letter.attachments;
    if (GMimeObject* top = g_mime_message_get_mime_part(raw)) {
        if (GMIME_IS_MULTIPART(top))
            g_mime_multipart_foreach(GMIME_MULTIPART(top), visitClientPart, &walk);
        else
            visitClientPart(nullptr, top, &walk);
    }
    // Plain text is preferred to HTML even when it comes later in the letter.
    letter.body = walk.havePlain ? walk.plain : walk.haveHtml ? htmlWithoutTags(walk.html) : QString();
    return letter;
}

Folder::Folder(const Settings& settings, Kind kind)
{
    const QFileInfo store(settings.storeFolder);
    if (settings.storeFolder.isEmpty() || !store.isDir() || !store.isReadable())
        throw MailClientError("the mail store folder \"" + settings.storeFolder.toStdString() + "\" cannot be read");
    // A missing sent folder is no error: the store folder alone is checked, and letterFiles()
    // lists nothing for a directory that does not exist.
    const QString folder = kind == Inbox ? store.absoluteFilePath()
                                         : QDir(store.absoluteFilePath()).filePath(settings.sentFolder);
    m_files = letterFiles(folder);
}

bool Folder::next(Letter& letter)
{
    while (m_pos < m_files.size()) {
        // The position moves on before the file is tried, so one that fails is passed over and not
        // retried. The caller's letter is replaced when parsing succeeds and otherwise stays as it
        // was.
        const QString path = m_files.at(m_pos++);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        try {
            letter = parseLetter(f.readAll());
        } catch (const MailClientError&) {
            continue;
        }
        letter.fileName = QFileInfo(path).fileName();
        return true;
    }
    return false;
}

QStringList addressList(const Settings& settings)
{
    if (settings.addressBook.isEmpty())
        return {};
    QFile f(settings.addressBook);
    if (!f.open(QIODevice::ReadOnly))
        throw MailClientError("the address book \"" + settings.addressBook.toStdString() + "\" cannot be read");
    QStringList out;
    QString cardName;
    QStringList cardMails;
    // The cards are read as a small state machine: BEGIN resets, FN and EMAIL collect in any
    // order, END writes the lines. A card with the name Ann and two addresses gives two lines
    // starting "Ann#"; one without addresses gives none.
    for (const QString& line : vcardLines(f.readAll())) {
        QString name, value;
        if (!vcardProperty(line, name, value))
            continue;
        if (name == QLatin1String("BEGIN")) {
            cardName.clear();
            cardMails.clear();
        } else if (name == QLatin1String("FN")) {
            cardName = value;
        } else if (name == QLatin1String("EMAIL")) {
            if (!value.isEmpty())
                cardMails.append(value);
        } else if (name == QLatin1String("END")) {
            for (const QString& mail : cardMails)
                out.append(cardName + QLatin1Char('#') + mail);
        }
    }
    return out;
}

} // namespace mailclient
