// The template filler's package, reference shifting and the choice between
// the Office Open XML and the OpenDocument filler.
#include "platform/spreadsheet/TemplateFiller.h"
#include "platform/spreadsheet/TemplatePackage.h"

#include <QFile>
#include <QRegularExpression>
#include <zip.h>

namespace sheet {

// Both receive the path of the target, which open() has already made as a copy of the template.
std::unique_ptr<TemplateFiller> makeXlsxFiller(const QString& path);
std::unique_ptr<TemplateFiller> makeOdsFiller(const QString& path);

namespace package {

// A constructed Package has an open archive until commit() sets m_zip to null; the other methods
// need that archive. The flags of 0 mean a missing file is an error and is not created.
Package::Package(const QString& path)
{
    int err = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), 0, &err);
    if (!m_zip)
        throw SpreadsheetError(QStringLiteral("Не удалось открыть файл: %1").arg(path));
}

Package::~Package()
{
    // Discarding closes the archive without writing, so changes that were not committed are
    // dropped and the file stays as it was.
    if (m_zip)
        zip_discard(m_zip);
}

bool Package::has(const QString& name) const
{
    return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0;
}

// A missing part and an empty one both come back as an empty array; has() tells them apart.
QByteArray Package::read(const QString& name) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    const QByteArray n = name.toUtf8();
    if (zip_stat(m_zip, n.constData(), 0, &st) != 0)
        return QByteArray();
    zip_file_t* f = zip_fopen(m_zip, n.constData(), 0);
    if (!f)
        return QByteArray();
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    // The buffer was left uninitialized, so a short or failed read must not reach the caller.
    if (got != zip_int64_t(st.size))
        throw SpreadsheetError(QStringLiteral("Файл шаблона повреждён: %1").arg(name));
    return data;
}

void Package::write(const QString& name, QByteArray data, bool fast)
{
    // libzip does not copy the buffer and reads it only when the archive is closed. The bytes
    // therefore have to live in m_kept until commit() is done.
    m_kept.push_back(std::move(data));
    const QByteArray& kept = m_kept.back();
    const QByteArray n = name.toUtf8();
    // A replaced part that was deflated already keeps the library's default
    // level, whatever level is asked for (the slowest, 9): a part to be
    // compressed quickly goes in as a new entry.
    if (fast) {
        const zip_int64_t old = zip_name_locate(m_zip, n.constData(), 0);
        if (old >= 0 && zip_delete(m_zip, zip_uint64_t(old)) != 0)
            throw SpreadsheetError(QStringLiteral("Не удалось записать %1").arg(name));
    }
    zip_source_t* src = zip_source_buffer(m_zip, kept.constData(), zip_uint64_t(kept.size()), 0);
    const zip_int64_t index = src ? zip_file_add(m_zip, n.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // libzip owns the source only once the add has succeeded; after a failure it must be freed
        // here.
        if (src)
            zip_source_free(src);
        throw SpreadsheetError(QStringLiteral("Не удалось записать %1").arg(name));
    }
    if (fast)
        zip_set_file_compression(m_zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
}

void Package::writeStored(const QString& name, QByteArray data)
{
    const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
    if (index < 0) {
        write(name, std::move(data));
        return;
    }
    // Kept for the same reason as in write(). Replacing by index leaves the entry at its place in
    // the archive.
    m_kept.push_back(std::move(data));
    const QByteArray& kept = m_kept.back();
    zip_source_t* src = zip_source_buffer(m_zip, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!src || zip_file_replace(m_zip, zip_uint64_t(index), src, 0) < 0) {
        if (src)
            zip_source_free(src);
        throw SpreadsheetError(QStringLiteral("Не удалось записать %1").arg(name));
    }
    zip_set_file_compression(m_zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
}

void Package::remove(const QString& name)
{
    const zip_int64_t i = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
    if (i >= 0)
        zip_delete(m_zip, zip_uint64_t(i));
}

// The changes reach the file here. When closing fails, m_zip stays set, so the destructor still
// discards the archive; the kept buffers may go only after success, because zip_close() reads
// them.
void Package::commit()
{
    if (zip_close(m_zip) != 0)
        throw SpreadsheetError(QString::fromUtf8(zip_error_strerror(zip_get_error(m_zip))));
    m_zip = nullptr;
    m_kept.clear();
}

// Works on UTF-8 bytes: those of a multi-byte character are all 0x80 or above, so none is mistaken
// for a mark. Ordinary text is copied in runs: for "a<b" the run "a" goes out at the '<', then
// "&lt;", and the tail "b" after the loop.
void appendEscaped(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const char* p = utf8.constData();
    const qsizetype n = utf8.size();
    qsizetype plain = 0;   // start of the run copied as it is
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"')
            continue;
        if (c == '\t' || c == '\n')
            continue;
        out.append(p + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Written as a reference because an XML parser turns a bare carriage return into a line
        // feed.
        case '\r': out += "&#13;"; break;
        default: break;   // control characters have no place in XML
        }
    }
    out.append(p + plain, n - plain);
}

namespace {

// One reference's row moved when it lies at or below the first moved row.
QString tfShiftRow(const QString& digits, int first, int by)
{
    // The digits count rows from 1, `first` counts from 0: with first 4 and by 3, "5" becomes "8"
    // and "4" stays.
    const int row1 = digits.toInt();
    return QString::number(row1 - 1 >= first ? row1 + by : row1);
}

// The pieces of a formula outside its text literals go through `edit`.
template <typename Edit>
QString tfOutsideLiterals(const QString& formula, Edit edit)
{
    if (!formula.contains(QLatin1Char('"')))
        return edit(formula);
    // Splitting at the quotes puts literal text at the odd indexes: A5&"A5" gives A5&, A5 and an
    // empty piece, and only the first A5 is edited. A doubled quote inside a literal yields an
    // empty even piece, so the count stays right.
    const QStringList parts = formula.split(QLatin1Char('"'));
    QString out;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('"');
        out += i % 2 == 1 ? parts[i] : edit(parts[i]);
    }
    return out;
}

QString tfShiftPlain(const QString& text, int first, int by)
{
    // The look-behind skips matches that begin inside a name or right after a sheet's '!'; the
    // look-ahead skips function names such as LOG10( and sheet names such as Q1!. Rows marked with
    // '$' move too: with first 4 and by 2, SUM(A4:$B$7) becomes SUM(A4:$B$9).
    static const QRegularExpression ref(
        QStringLiteral("(?<![A-Za-z0-9_.!'\"$])(\\$?[A-Z]{1,3}\\$?)([0-9]+)(?![0-9A-Za-z_(!])"));
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last) + m.captured(1) + tfShiftRow(m.captured(2), first, by);
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

// An apostrophe within a quoted sheet name is written twice: Q'1 becomes 'Q''1'.
QString tfQuoteSheet(const QString& name)
{
    QString n = name;
    return QLatin1Char('\'') + n.replace(QStringLiteral("'"), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

// References that name sheet.oldName are shifted and, given a new name, renamed; unqualified ones
// move only with plainShifts. With old name Лист1, new name Май, first 4 and by 2, Лист1!A5:A9
// becomes 'Май'!A7:A11. A `by` of 0 only renames.
QString shiftXlsxReferences(const QString& formula, int first, int by, bool plainShifts, const SheetRename& sheet)
{
    static const QRegularExpression qualified(QStringLiteral(
        "(?:'((?:[^']|'')+)'|([^\\s'!(),;:=+\\-*/&<>^\"{}\\[\\]]+))!(\\$?[A-Z]{1,3}\\$?[0-9]+(?::\\$?[A-Z]{1,3}\\$?[0-9]+)?)"));
    return tfOutsideLiterals(formula, [&](const QString& piece) {
        QString out;
        qsizetype last = 0;
        const auto plain = [&](const QString& s) { return plainShifts && by != 0 ? tfShiftPlain(s, first, by) : s; };
        auto it = qualified.globalMatch(piece);
        while (it.hasNext()) {
            const auto m = it.next();
            QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            name.replace(QStringLiteral("''"), QStringLiteral("'"));
            if (name.compare(sheet.oldName, Qt::CaseInsensitive) != 0)
                continue;
            out += plain(piece.mid(last, m.capturedStart() - last));
            out += (sheet.newName.isEmpty() ? piece.mid(m.capturedStart(), m.capturedStart(3) - m.capturedStart())
                                            : tfQuoteSheet(sheet.newName) + QLatin1Char('!'));
            // The captured cells no longer have the '!' before them, so tfShiftPlain() accepts the
            // first cell as well as the one after ':'.
            out += by != 0 ? tfShiftPlain(m.captured(3), first, by) : m.captured(3);
            last = m.capturedEnd();
        }
        return out + plain(piece.mid(last));
    });
}

// OpenDocument writes a dot before each cell and may name the sheet only at the start of a range.
// With sheetName Лист1, first 4 and by 2, [$Лист1.A5:.B9] becomes [$Лист1.A7:.B11].
QString shiftOdsReferences(const QString& formula, int first, int by, bool plainShifts, const QString& sheetName)
{
    static const QRegularExpression ref(QStringLiteral(
        "(\\$?(?:'(?:[^']|'')+'|[^\\s.\\[\\]:;'\"(),=+\\-*/&<>^!]+))?\\.(\\$?[A-Z]{1,3}\\$?)([0-9]+)"));
    if (by == 0)
        return formula;
    return tfOutsideLiterals(formula, [&](const QString& piece) {
        QString out;
        qsizetype last = 0;
        QString current;   // the sheet of the range being read
        auto it = ref.globalMatch(piece);
        while (it.hasNext()) {
            const auto m = it.next();
            QString name = m.captured(1);
            if (!name.isEmpty()) {
                if (name.startsWith(QLatin1Char('$')))
                    name.remove(0, 1);
                if (name.startsWith(QLatin1Char('\'')))
                    name = name.mid(1, name.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
                current = name;
            } else if (m.capturedStart() == 0 || piece.at(m.capturedStart() - 1) != QLatin1Char(':')) {
                // A nameless cell right after ':' keeps the sheet of the range's start; anywhere
                // else it belongs to the formula's own sheet, shown by an empty `current`.
                current.clear();
            }
            const bool moves = current.isEmpty() ? plainShifts : current == sheetName;
            // `last` stays put, so the skipped reference is copied unchanged with the next stretch
            // of text.
            if (!moves)
                continue;
            out += piece.mid(last, m.capturedStart(3) - last) + tfShiftRow(m.captured(3), first, by);
            last = m.capturedEnd();
        }
        return out + piece.mid(last);
    });
}

} // namespace package

RowSource RowSource::of(std::vector<std::vector<QVariant>> rows)
{
    auto data = std::make_shared<std::vector<std::vector<QVariant>>>(std::move(rows));
    RowSource s;
    s.rows = int(data->size());
    for (const auto& r : *data)
        s.columns = std::max(s.columns, int(r.size()));
    // The lambda shares ownership of the data, so it outlives this call. Rows may differ in
    // length: a column past a row's end gives an empty QVariant, but the row itself must lie
    // within 0 to rows - 1.
    s.value = [data](int row, int column) {
        const auto& r = (*data)[size_t(row)];
        return column < int(r.size()) ? r[size_t(column)] : QVariant();
    };
    return s;
}

// Decides by the archive's content, not by the file's name. The prefix test also accepts the
// mimetype of an OpenDocument spreadsheet template; whatever is not OpenDocument counts as Office
// Open XML.
QString TemplateFiller::fileSuffix(const QString& templatePath)
{
    const package::Package p(templatePath);
    if (p.read(QStringLiteral("mimetype")).startsWith("application/vnd.oasis.opendocument.spreadsheet"))
        return QStringLiteral("ods");
    return p.has(QStringLiteral("xl/vbaProject.bin")) ? QStringLiteral("xlsm") : QStringLiteral("xlsx");
}

std::unique_ptr<TemplateFiller> TemplateFiller::open(const QString& templatePath, const QString& target)
{
    // Read before the target is touched, so a template that cannot be opened throws while an
    // existing target is still there.
    const bool ods = fileSuffix(templatePath) == QLatin1String("ods");
    // QFile::copy() does not overwrite, so an earlier file has to go first.
    QFile::remove(target);
    if (!QFile::copy(templatePath, target))
        throw SpreadsheetError(QStringLiteral("Не удалось записать файл: %1").arg(target));
    // The copy takes over the template's permissions; a read-only template would otherwise give a
    // target the filler cannot write.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return ods ? makeOdsFiller(target) : makeXlsxFiller(target);
}

} // namespace sheet
