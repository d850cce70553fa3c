// The helper module's services around stored letters: Cyrillic repaired from
// the wrong character set, a letter's character set, the pictures embedded
// in a stored letter and the letter found by its global id; and the parsed
// letter (shell/ParsedLetter.h) that the mail library reads letters with.
#include "shell/ParsedLetter.h"
#include "shell/StoredLetters.h"

#include "platform/db/Query.h"
#include "shell/FilesAndFolders.h"
#include "shell/HelperModule.h"
#include "shell/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Table = std::vector<std::pair<QByteArray, QByteArray>>;

// The 33 capitals А..Я with Ё after Е, then the 33 small letters: their
// positions in the alphabet and their Windows-1251 bytes.
struct Letter {
    char16_t code;   // Unicode
    uchar win1251;
};

// Index 0 to 32 holds the capitals and 33 to 65 the small letters; farEastTable counts on this
// order and on there being 66 entries. The list is built once, on first use.
const std::vector<Letter>& letters()
{
    static const std::vector<Letter> list = [] {
        std::vector<Letter> l;
        for (int small = 0; small < 2; ++small) {
            const char16_t first = small ? u'а' : u'А';
            const uchar firstByte = small ? 0xE0 : 0xC0;
            for (int i = 0; i < 32; ++i) {
                l.push_back({char16_t(first + i), uchar(firstByte + i)});
                // Ё lies outside the unbroken run of 32 codes in both character sets, so it is put
                // in by hand. Е (i = 5) gets byte 0xC5 at index 5, Ё gets 0xA8 at index 6, and Ж
                // (i = 6) gets 0xC6 at index 7.
                if (i == 5)   // Е, then Ё
                    l.push_back({small ? u'ё' : u'Ё', uchar(small ? 0xB8 : 0xA8)});
            }
        }
        return l;
    }();
    return list;
}

// Takes unsigned values so that the tables can be written in hexadecimal above 0x7F; where char is
// signed, such values would not fit a char initializer list.
QByteArray bytes(std::initializer_list<uchar> b)
{
    QByteArray out;
    for (uchar c : b)
        out += char(c);
    return out;
}

const Table& utf8Table()
{
    static const Table t = [] {
        Table table;
        for (const Letter& l : letters())
            table.emplace_back(QString(QChar(l.code)).toUtf8(), bytes({l.win1251}));
        return table;
    }();
    return t;
}

// The Cyrillic row of a double-byte Far-East code page: capitals at trail
// bytes 0xA1.., small letters at 0xD1.., each in alphabet order with Ё.
Table farEastTable(uchar lead)
{
    Table table;
    const auto& l = letters();
    for (int i = 0; i < 66; ++i) {
        // Ё takes a trail byte of its own here, so the index alone gives the position: А (0) is
        // 0xA1, Ж (7) is 0xA8, Я (32) is 0xC1, then а (33) starts again at 0xD1 and я (65) ends at
        // 0xF1.
        const uchar trail = i < 33 ? uchar(0xA1 + i) : uchar(0xD1 + (i - 33));
        table.emplace_back(bytes({lead, trail}), bytes({l[size_t(i)].win1251}));
    }
    return table;
}

// Each entry is one pass over the whole text, in table order. A later entry therefore also sees
// the bytes that earlier ones put in, which makes the order of a table part of its result.
QByteArray applyTable(QByteArray text, const Table& table)
{
    for (const auto& [from, to] : table)
        text.replace(from, to);
    return text;
}

// Throws when a closed device cannot be opened. The device stays open afterwards, so the caller
// closes it.
QByteArray readWhole(QIODevice& device)
{
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly))
        throw std::runtime_error("the letter could not be opened");
    // An already open device may have been read before; going back to the start lets
    // messageCharset and isIPadMail be called one after the other on the same letter.
    device.seek(0);
    return device.readAll();
}

// A null object gives an empty string, just as a missing charset does, so messageCharset can pass
// on a letter without a body unchecked. The parameter's text belongs to GMime and is copied into
// the QString.
QString charsetOf(GMimeObject* object)
{
    if (!object)
        return QString();
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* cs = type ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
    return cs ? QString::fromUtf8(cs).trimmed() : QString();
}

// The last component of a file name the letter gives, without anything that
// could lead out of the folder it is saved in; empty when nothing usable is left.
QString cleanedBaseName(const QString& given)
{
    // Both kinds of slash separate, since the name may come from any system: "../pics\a?b.png"
    // gives "a?b.png", and the next step makes it "ab.png". A name ending in a slash gives an
    // empty string.
    QString name = given.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f:*?\"<>|]")));
    name = name.trimmed();
    // Runs after the trimming, so that blanks before the dots do not hide them: " .." ends up
    // empty and ".a.png" becomes "a.png".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name;
}

} // namespace

namespace {

// Header fields longer than this reach GMime's parser as blanks: far above the
// 998 characters a line of a letter may have, far below what makes the
// parser's piecemeal growth slow.
constexpr qsizetype longFieldBytes = 64 * 1024;
// The field's index in the set-aside list follows, so the first mark is "tarvix-set-aside-0". The
// mark must have no blanks at its ends, because restoreSetAside compares it with a trimmed value.
constexpr char setAsideMark[] = "tarvix-set-aside-";

// A long header field: the blank's mark it is parsed with, and its own text
// after the colon, line breaks included (GMime's raw value of a field).
struct SetAsideField {
    QByteArray mark;
    QByteArray rawValue;
};

// The text with each long header field's value replaced by a mark. The
// Content- fields stay: they shape the letter's parts as they are parsed.
QByteArray withLongFieldsSetAside(const QByteArray& text, std::vector<SetAsideField>& aside)
{
    // Text is copied lazily: everything before `copied` is already in `out`, and unchanged
    // stretches are added only when a long field or the end of the text is reached.
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype end = pos;
        // A line that starts with a blank or tab continues the field above it. In "Subject: a\r\n
        // b\r\nTo: x" the first field covers bytes 0 to 15 and the next starts at 16. Each round
        // moves `end` past at least one byte, so the outer loop always advances.
        do {
            const qsizetype newline = text.indexOf('\n', end);
            end = newline < 0 ? text.size() : newline + 1;
        } while (end < text.size() && (text.at(end) == ' ' || text.at(end) == '\t'));
        const QByteArrayView field(text.constData() + pos, end - pos);
        // The empty line ends the header; stopping here keeps long lines of the body from being
        // taken for fields.
        if (field == "\n" || field == "\r\n")
            break;
        const qsizetype colon = field.indexOf(':');
        // A field with a zero byte stays in place because its value is later handed back as a C
        // string, which would end at that byte. A line without a name before the colon is no field
        // to restore.
        if (field.size() > longFieldBytes && colon > 0 && !field.contains('\0')
            && !field.first(colon).toByteArray().toLower().startsWith("content-")) {
            SetAsideField f{setAsideMark + QByteArray::number(qsizetype(aside.size())),
                            field.sliced(colon + 1).toByteArray()};
            // The name and its colon stay in the text, so GMime still makes a header of that name,
            // in its old position, for restoreSetAside to fill.
            out += QByteArrayView(text.constData() + copied, pos + colon + 1 - copied);
            out += ' ' + f.mark + (field.endsWith("\r\n") ? "\r\n" : "\n");
            copied = end;
            aside.push_back(std::move(f));
        }
        pos = end;
    }
    out += QByteArrayView(text.constData() + copied, text.size() - copied);
    return out;
}

// Gives each set-aside field of the parsed letter its own text again; false
// (nothing changed) when a mark is not found among the letter's fields.
bool restoreSetAside(GMimeMessage* message, const std::vector<SetAsideField>& aside)
{
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
    // All fields are looked up before the first is changed, which is what lets a failure leave the
    // message untouched.
    std::vector<GMimeHeader*> found(aside.size(), nullptr);
    const int count = g_mime_header_list_get_count(list);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* raw = g_mime_header_get_raw_value(header);
        // The raw value still carries the blank after the colon and the line break, so it is
        // trimmed before the comparison. The whole value must match; otherwise mark 1 would also
        // be found in mark 10.
        const QByteArray value = raw ? QByteArray(raw).trimmed() : QByteArray();
        for (size_t k = 0; k < aside.size(); ++k)
            if (value == aside[k].mark)
                found[k] = header;
    }
    if (std::find(found.begin(), found.end(), nullptr) != found.end())
        return false;
    for (size_t k = 0; k < aside.size(); ++k)
        g_mime_header_set_raw_value(found[k], aside[k].rawValue.constData());
    return true;
}

// The caller owns the returned message and must unref it; null means that GMime could not make a
// letter of the text. The parser and the stream are released here, as the message keeps what it
// needs.
GMimeMessage* parseWhole(const QByteArray& text, GMimeParserOptions* options)
{
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.constData(), size_t(text.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, options);
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

} // namespace

namespace mime {

// Parses a shortened copy when there are long fields and then puts their text back. Whenever that
// does not work out, the full text is parsed as it is, so the shortening affects only speed. The
// caller owns the result, which may be null.
GMimeMessage* parseLetterText(const QByteArray& text, GMimeParserOptions* options)
{
    // GMime must be initialised before its first use; the flag does this once per process, even
    // when several threads read letters.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    std::vector<SetAsideField> aside;
    // A text that already contains the mark, be it only in its body, is parsed unshortened, since
    // its own words could be mistaken for a set-aside field.
    const QByteArray shortened = text.contains(setAsideMark) ? text : withLongFieldsSetAside(text, aside);
    if (aside.empty())
        return parseWhole(text, options);
    if (GMimeMessage* message = parseWhole(shortened, options)) {
        if (restoreSetAside(message, aside))
            return message;
        // A letter with a mark that was not found again would show the mark instead of the real
        // field, so it is given up and the full text is parsed below.
        g_object_unref(message);
    }
    return parseWhole(text, options);
}

ParsedLetter::ParsedLetter(const QByteArray& data)
    : m_message(parseLetterText(data))
{
    // When a constructor throws, the destructor does not run; nothing leaks, as there is no
    // message to release in this case.
    if (!m_message)
        throw std::runtime_error("the letter could not be read");
}

ParsedLetter::~ParsedLetter()
{
    g_object_unref(m_message);
}

// The pointers are borrowed from the message: they must not be unreffed and are valid only as long
// as this ParsedLetter lives. Containers such as multiparts are listed too, so callers check the
// type before treating one as a GMimePart.
std::vector<GMimeObject*> ParsedLetter::parts() const
{
    std::vector<GMimeObject*> list;
    g_mime_message_foreach(
        m_message,
        [](GMimeObject*, GMimeObject* part, gpointer data) {
            // GMime takes a plain C callback, so the lambda captures nothing and gets the list
            // through the data pointer.
            static_cast<std::vector<GMimeObject*>*>(data)->push_back(part);
        },
        &list);
    return list;
}

} // namespace mime

QByteArray shared::utf8ToWin1251(const QByteArray& text)
{
    QByteArray out = applyTable(text, utf8Table());
    // Runs after the letters. Curly quotes and angle quotes both become the pair 0x93 and 0x94,
    // while the en dash and the no-break space become plain ASCII.
    static const Table punctuation = {
        {bytes({0xE2, 0x80, 0x9C}), bytes({0x93})}, {bytes({0xE2, 0x80, 0x9D}), bytes({0x94})},
        {bytes({0xE2, 0x80, 0x93}), QByteArray("-")}, {bytes({0xC2, 0xA0}), QByteArray(" ")},
        {bytes({0xC2, 0xAB}), bytes({0x93})},         {bytes({0xC2, 0xBB}), bytes({0x94})},
    };
    return applyTable(out, punctuation);
}

QByteArray shared::eucKrToWin1251(const QByteArray& text)
{
    static const Table table = farEastTable(0xAC);
    static const Table extra = {
        {bytes({0xA8, 0xAA}), QByteArray("d")}, {bytes({0xA1, 0xB0}), bytes({0x93})}, {bytes({0xA1, 0xB1}), bytes({0x94})},
    };
    return applyTable(applyTable(text, table), extra);
}

QByteArray shared::gb2312ToWin1251(const QByteArray& text)
{
    static const Table table = farEastTable(0xA7);
    return applyTable(text, table);
}

QString shared::messageCharset(QIODevice& letter)
{
    const mime::ParsedLetter parsed(readWhole(letter));
    QString cs = charsetOf(GMIME_OBJECT(parsed.message()));
    // The search goes from the outside in: the message itself, its top part, then the parts in the
    // order of the walk. The first name found wins, even if later parts name another.
    if (cs.isEmpty())
        cs = charsetOf(g_mime_message_get_mime_part(parsed.message()));
    for (GMimeObject* part : parsed.parts()) {
        if (!cs.isEmpty())
            break;
        cs = charsetOf(part);
    }
    return cs;
}

bool shared::isIPadMail(QIODevice& letter, QString& charset)
{
    const mime::ParsedLetter parsed(readWhole(letter));
    const char* mailer = g_mime_object_get_header(GMIME_OBJECT(parsed.message()), "X-Mailer");
    if (mailer && QString::fromUtf8(mailer).toUpper().contains(QLatin1String("IPAD MAIL"))) {
        charset = QStringLiteral("UTF-8");
        return true;
    }
    // The caller's value is cleared too, so an earlier result cannot be taken for this letter's.
    charset.clear();
    return false;
}

// Returns 0 when no letter has this global id. replaceCidLinks passes that on as it is;
// extractCidImages then looks for "0.eml" and, where there is none, adds no addresses.
qint64 shared::Module::postIdByGuid(const QString& guid)
{
    db::Query q(session::connection(),
                QStringLiteral("select id from POST_DATABASE where guid=:@guid "
                               "union all select id from POST_POP3 where guid=:@guid"));
    q.bind(QStringLiteral("guid"), guid).open();
    // The global id is unique across both tables: the first row is the letter.
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("id")).toLongLong();
}

QString shared::Module::pop3Folder()
{
    // The query runs only while no name is held; the first row by id counts, and a missing or
    // blank path falls back to the default. The name is kept as stored, and the steps below are
    // repeated on each call.
    if (pop3FolderName.isEmpty()) {
        db::Query q(session::connection(), QStringLiteral("select PATH from CONSTANTS_POP3 where id_user=:@id_user order by id"));
        q.bind(QStringLiteral("id_user"), currentUserId).open();
        QString path = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("PATH")).toString().trimmed();
        pop3FolderName = path.isEmpty() ? QStringLiteral("POST_POP3/") : path;
    }
    QString folder = pop3FolderName;
    // Comes first because the later steps look only for forward slashes: "Mail\In\" becomes
    // "Mail/In/" and gets no second slash at the end.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(folder).isRelative())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + folder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Appends one pair of reference and file address for each matching part; references without a
// match are left out. A missing letter file is no error, but an unreadable one, or a folder or
// picture that cannot be written, throws.
void shared::Module::extractCidImages(qint64 letterId, const QStringList& references,
                                           QList<QPair<QString, QString>>& addresses)
{
    if (references.isEmpty())
        return;
    const QString folder = pop3Folder();
    const QString imageFolder = folder + QStringLiteral("Image/");
    if (!QDir().mkpath(imageFolder))
        throw std::runtime_error(("the folder " + imageFolder + " could not be made").toStdString());
    QFile file(folder + QString::number(letterId) + QStringLiteral(".eml"));
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("the letter " + file.fileName() + " could not be read").toStdString());
    const mime::ParsedLetter parsed(file.readAll());
    const std::vector<GMimeObject*> parts = parsed.parts();
    for (const QString& reference : references) {
        // Takes everything after the first colon, so "CID:a:b" gives "a:b" and the case of the
        // prefix does not matter. The id itself is compared with its case.
        const QString contentId = reference.section(QLatin1Char(':'), 1);
        for (GMimeObject* object : parts) {
            if (!GMIME_IS_PART(object))
                continue;
            // The references in the HTML carry the id without the angle brackets it may have in
            // the part's header.
            QString partId = QString::fromUtf8(g_mime_object_get_content_id(object));
            partId.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
            const char* given = g_mime_part_get_filename(GMIME_PART(object));
            if (partId != contentId || !given || !*given)
                continue;
            const QString name = cleanedBaseName(QString::fromUtf8(given));
            if (name.isEmpty())
                continue;
            const QString path = imageFolder + name;
            if (!QFileInfo::exists(path)) {
                GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
                if (!content)
                    continue;
                // The content is written to memory first, which undoes its transfer encoding such
                // as base64. The byte array belongs to the stream, so the stream is released only
                // after the file has been written.
                GMimeStream* out = g_mime_stream_mem_new();
                g_mime_data_wrapper_write_to_stream(content, out);
                GByteArray* data = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
                QFile target(path);
                const bool written = target.open(QIODevice::WriteOnly)
                                     && target.write(reinterpret_cast<const char*>(data->data), qint64(data->len))
                                            == qint64(data->len);
                g_object_unref(out);
                if (!written) {
                    // A half-written file must go: the next call would find it by name and hand
                    // out its address as the finished picture.
                    target.remove();
                    throw std::runtime_error(("the picture " + path + " could not be saved").toStdString());
                }
            }
            addresses.append({reference, QUrl::fromLocalFile(path).toString()});
        }
    }
}

QString shared::Module::replaceCidLinks(const QString& guid, const QString& html)
{
    // Only references that follow a double quote are found; the capture runs up to the next double
    // quote and keeps the prefix as written, for example "cid:img1@x" without the quotes.
    static const QRegularExpression reference(QStringLiteral("\"(CID:[^\"]*)"), QRegularExpression::CaseInsensitiveOption);
    QStringList references;
    for (auto it = reference.globalMatch(html); it.hasNext();)
        references << it.next().captured(1);
    // Letters without embedded pictures end here, without a database query or any access to the
    // mail folder.
    if (references.isEmpty())
        return html;
    QList<QPair<QString, QString>> addresses;
    extractCidImages(postIdByGuid(guid), references, addresses);
    QString out = html;
    for (const auto& [ref, address] : addresses) {
        const QString contentId = ref.section(QLatin1Char(':'), 1);
        out.replace(QStringLiteral("cid:") + contentId, address);
        out.replace(QStringLiteral("CID:") + contentId, address);
    }
    return out;
}

QString shared::copyToMailImages(const QString& fileName)
{
    const QString folder = mailImageFolder();
    // Blanks are taken out of the name, so "my photo.png" is stored as "myphoto.png"; the returned
    // path has the new name.
    const QString target = QFileInfo(fileName).fileName().remove(QLatin1Char(' '));
    // A picture chosen from this very folder under its final name would be copied onto itself, so
    // the copy is left out. One with blanks in its name is still copied, as its target differs.
    if (QFileInfo(fileName).absoluteFilePath() != QFileInfo(folder + target).absoluteFilePath())
        copyFileReplacing(fileName, folder, target);
    return folder + target;
}

void shared::listOutlookExpressFolders(int parentId, MailStoreReader* reader, QStringList& ids, QList<MailFolderRecord>& folders)
{
    int id = 0, subfolders = 0;
    QString name;
    // A failed first call leaves both lists as they were. Results are appended, so entries from
    // earlier calls stay.
    if (!reader || reader->firstFolder(parentId, id, name, subfolders) != 0)
        return;
    do {
        // Only one level is read; the ids collected here let the caller go on to the next level
        // with further calls.
        if (subfolders > 0)
            ids << QString::number(id);
        folders.append({id, name});
    } while (reader->nextFolder(id, name, subfolders) == 0);
}

void shared::stripHtmlTags(const QStringList& source, QStringList& target)
{
    for (const QString& line : source) {
        QString text;
        // The state starts anew on each line, so a tag broken over two lines loses its first line,
        // while the second keeps its rest as text: "a <br" is dropped and "/>b" stays whole.
        bool inTag = false;
        for (const QChar c : line) {
            if (inTag) {
                // Only '>' ends a tag; another '<' inside it is skipped, so "a<b<c>d" gives "ad".
                // A '>' outside a tag is ordinary text.
                if (c == QLatin1Char('>'))
                    inTag = false;
            } else if (c == QLatin1Char('<')) {
                inTag = true;
            } else {
                text += c;
            }
        }
        // A line made only of tags, such as "<p>", still adds an empty line.
        if (!inTag)
            target << text;
    }
}

QByteArray shared::stripUtf8Bom(const QByteArray& text)
{
    // A text of just the three mark bytes becomes empty, and only one mark at the very start is
    // removed.
    if (text.size() > 2 && text.startsWith("\xEF\xBB\xBF"))
        return text.mid(3);
    return text;
}
