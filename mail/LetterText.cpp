#include "mail/LetterText.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace mail {

namespace {

// Deletes from the first occurrence of `c` to the end.
void cutFromChar(QString& s, QChar c)
{
    const qsizetype at = s.indexOf(c);
    if (at >= 0)
        s.truncate(at);
}

// The blank, "+" and "=" loop of the address rule: a separator before the
// "@" drops what precedes it; one after the "@" (or with no "@") ends the text.
void dropAroundSeparator(QString& s, QChar sep)
{
    while (s.contains(sep)) {
        qsizetype at = s.indexOf(sep);
        qsizetype atSign = s.indexOf(QLatin1Char('@'));
        if (atSign >= 0 && at < atSign)
            s.remove(0, at + 1);
        at = s.indexOf(sep);
        atSign = s.indexOf(QLatin1Char('@'));
        if (at >= 0 && (atSign < 0 || atSign < at))
            s.truncate(at);
    }
}

// iconv from `from` to `to`: false when the converter is unknown. Without
// `replaced` a sequence it cannot convert fails the whole text (false); with
// it (`to` being UTF-8) such a byte becomes U+FFFD and the rest goes on, the
// way a standard reader decodes, and `replaced` tells whether one was.
bool convertWithIconv(const QByteArray& input, const char* to, const char* from, QByteArray& output,
                      bool* replaced = nullptr)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    static const char replacement[] = "\xEF\xBF\xBD";
    output.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    char* out = output.data();
    size_t outLeft = size_t(output.size());
    auto grow = [&] {
        const qsizetype used = out - output.data();
        output.resize(output.size() * 2);
        out = output.data() + used;
        outLeft = size_t(output.size() - used);
    };
    bool ok = true;
    if (replaced)
        *replaced = false;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != size_t(-1))
            continue;
        if (errno == E2BIG) {
            grow();
            continue;
        }
        if (!replaced) {
            ok = false;
            break;
        }
        // EILSEQ: one byte that cannot begin a character; EINVAL: a sequence
        // cut by the end of the text.
        if (outLeft < 3)
            grow();
        memcpy(out, replacement, 3);
        out += 3;
        outLeft -= 3;
        *replaced = true;
        if (errno == EINVAL)
            break;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (outLeft < 16)
        grow();
    if (ok && iconv(cd, nullptr, nullptr, &out, &outLeft) == size_t(-1) && !replaced)
        ok = false;
    iconv_close(cd);
    output.truncate(out - output.data());
    return ok;
}

// UTF-8 with every invalid sequence as U+FFFD; `clean` when there was none.
QString decodeUtf8(const QByteArray& bytes, bool* clean)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *clean = !decoder.hasError();
    return text;
}

bool isPrintableAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

} // namespace

int findAddressInList(const QStringList& ownAddresses, const QString& upperText)
{
    for (int i = 0; i < ownAddresses.size(); ++i) {
        const QString own = ownAddresses.at(i).toUpper();
        if (!own.isEmpty() && upperText.contains(own))
            return i;
    }
    return -1;
}

QString cleanAddress(const QString& text)
{
    QString s = text;
    cutFromChar(s, QLatin1Char('['));
    cutFromChar(s, QLatin1Char('('));
    if (s != text && !s.contains(QLatin1Char('@')))
        s = text;
    if (s.contains(QLatin1Char('<')) && s.contains(QLatin1Char('>'))) {
        s.remove(0, s.indexOf(QLatin1Char('<')) + 1);
        cutFromChar(s, QLatin1Char('>'));
    }
    for (QChar c : {QChar(u'"'), QChar(u'\''), QChar(u';'), QChar(u',')})
        cutFromChar(s, c);
    for (QChar sep : {QChar(u' '), QChar(u'+'), QChar(u'=')})
        dropAroundSeparator(s, sep);
    return s;
}

QString keepAddressChars(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '@' || u == '_')
            out += c;
    }
    return out;
}

QString charsetFromEncodedWord(const QString& text)
{
    QString s = text;
    s.remove(0, s.indexOf(QLatin1Char('?')) + 1);
    cutFromChar(s, QLatin1Char('?'));
    const QString upper = s.toUpper();
    if (s.size() > 20 || upper.contains(QLatin1String("SUBJ")))
        return QString();
    return upper;
}

QString deleteToken(const QString& text)
{
    static const QRegularExpression reference(QStringLiteral("&#(\\d{4});"));
    QString out;
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int code = m.captured(1).toInt();
        if ((code >= 1040 && code <= 1103) || code == 1025 || code == 1105) {
            out += QStringView(text).mid(last, m.capturedStart() - last);
            out += QChar(char16_t(code));
            last = m.capturedEnd();
        }
    }
    out += QStringView(text).mid(last);
    return out;
}

QString decodeBytes(const QByteArray& bytes, const QString& charset, bool* ok)
{
    QByteArray name = charset.trimmed().toLatin1();
    const QByteArray upper = name.toUpper();
    bool clean = false;
    QString text;
    if (upper == "UTF-8" || upper == "UTF8") {
        text = decodeUtf8(bytes, &clean);
    } else if (!name.isEmpty()) {
        QByteArray utf8;
        bool replaced = false;
        if (convertWithIconv(bytes, "UTF-8", name.constData(), utf8, &replaced))
            text = QString::fromUtf8(utf8);
        else
            name.clear();   // a character set nobody knows counts as none
        clean = !replaced && !name.isEmpty();
    }
    if (ok)
        *ok = clean;
    if (!name.isEmpty())
        return text;
    // Undeclared: UTF-8 when the bytes are, else the Cyrillic code page the
    // letters of this system were mostly written in.
    text = decodeUtf8(bytes, &clean);
    if (clean)
        return text;
    QByteArray utf8;
    bool replaced = false;
    convertWithIconv(bytes, "UTF-8", "WINDOWS-1251", utf8, &replaced);
    return QString::fromUtf8(utf8);
}

QByteArray encodeText(const QString& text, const char* charset, bool* ok)
{
    QByteArray out;
    const bool good = convertWithIconv(text.toUtf8(), charset, "UTF-8", out);
    if (ok)
        *ok = good;
    return good ? out : QByteArray();
}

bool isSubjectCharset(const QString& upperCharset)
{
    return upperCharset == QLatin1String("KOI8-R") || upperCharset == QLatin1String("UTF-8")
           || upperCharset == QLatin1String("ISO-8859-5") || upperCharset == QLatin1String("KOI8-U");
}

RecipientKind recipientAndKind(const QString& toText, const QStringList& toAddresses,
                               const QStringList& ownAddresses, const QString& from, bool reduceFirstRecipient)
{
    // The bare address of the last recipient written with angle brackets.
    auto reduce = [](const QString& text) {
        const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
        QString inner = text.mid(open + 1);
        cutFromChar(inner, QLatin1Char('>'));
        return keepAddressChars(inner);
    };
    RecipientKind r;
    QString R = toText;
    if (R.contains(QLatin1Char('<')))
        R = reduce(R);
    if (R.isEmpty()) {
        for (const QString& address : toAddresses) {
            const int own = findAddressInList(ownAddresses, address.toUpper());
            if (own >= 0) {
                R = ownAddresses.at(own);
                break;
            }
        }
    }
    if (!R.isEmpty())
        r.kind = 1;
    if ((R.isEmpty() || findAddressInList(ownAddresses, R.toUpper()) < 0)
        && findAddressInList(ownAddresses, from.toUpper()) >= 0)
        r.kind = 2;
    if (toAddresses.isEmpty())
        r.kind = 3;
    if (R.isEmpty() && r.kind != 3 && !toAddresses.isEmpty()) {
        R = toAddresses.first();
        if (reduceFirstRecipient && R.contains(QLatin1Char('<')))
            R = reduce(R);
    }
    r.to = cleanAddress(R);
    return r;
}

QByteArray encodeHeaderText(const QString& text, bool always)
{
    const bool plain = isPrintableAscii(text);
    if (plain && !always)
        return text.toLatin1();
    bool fits = false;
    if (!plain)
        encodeText(text, "WINDOWS-1251", &fits);
    const QByteArray charset = fits ? QByteArrayLiteral("windows-1251") : QByteArrayLiteral("UTF-8");
    // Octets of encoded text a word may hold: words of at most 62
    // characters ("=?cs?B?" and "?=" included, base64 of whole three-octet
    // groups), so that the first one fits beside any header name on a line
    // of 78.
    const int room = ((62 - 7 - int(charset.size())) / 4) * 3;
    QList<QByteArray> words;
    QByteArray chunk;
    auto flush = [&] {
        if (!chunk.isEmpty())
            words << "=?" + charset + "?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    // Whole characters only (a surrogate pair stays together).
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, len);
        const QByteArray bytes = fits ? encodeText(one, "WINDOWS-1251") : one.toUtf8();
        if (chunk.size() + bytes.size() > room)
            flush();
        chunk += bytes;
        i += len;
    }
    flush();
    return words.join(' ');
}

QByteArray unstructuredHeaderText(const QString& text, int nameLength)
{
    // A word that cannot have a line of its own is carried in encoded words.
    for (const QString& word : text.split(QLatin1Char(' ')))
        if (word.size() > kHeaderLineLength - 2 - nameLength)
            return foldHeaderValue(encodeHeaderText(text, true), nameLength);
    return foldHeaderValue(encodeHeaderText(text), nameLength);
}

QByteArray foldHeaderValue(const QByteArray& value, int nameLength)
{
    QByteArray out;
    out.reserve(value.size() + value.size() / 30);
    qsizetype lineLength = nameLength + 2;   // "Name: "
    const QList<QByteArray> words = value.split(' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        // Every word but the first comes with the blank before it; a fold
        // goes before that blank, never onto a line of blanks alone.
        const QByteArray piece = i == 0 ? words.at(i) : ' ' + words.at(i);
        if (i > 0 && !words.at(i).isEmpty() && lineLength + piece.size() > kHeaderLineLength) {
            out += '\n';
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    }
    return out;
}

QByteArray mailboxText(const QString& displayName, const QString& address)
{
    const QString name = displayName.trimmed();
    const QByteArray addr = address.trimmed().toUtf8();
    if (name.isEmpty())
        return addr;
    bool special = false;
    for (QChar c : name)
        special = special || QStringLiteral("()<>[]:;@\\,.\"").contains(c);
    QByteArray phrase;
    if (!isPrintableAscii(name)) {
        phrase = encodeHeaderText(name);
    } else if (special) {
        QByteArray quoted = name.toLatin1();
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        phrase = '"' + quoted + '"';
    } else {
        phrase = name.toLatin1();
    }
    return phrase + " <" + addr + '>';
}

} // namespace mail
