// .xlsx workbooks: written through libxlsxwriter, read by our own reader of
// the zipped XML.
#include "platform/spreadsheet/Workbook.h"
#include "platform/spreadsheet/WorkbookFileParts.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <cmath>
#include <utility>
#include <xlsxwriter.h>

namespace sheet {

using files::isNumber;
using files::numberKindOf;
using files::kMaxCellText;
using files::kSerialBase;
using files::ZipReader;

namespace {

// Splits a serial into whole days from kSerialBase and a fraction of a day. For 45000.75, days is
// 45000 and ms is 64800000, so the time is 18:00. A time-only format, or a serial with no whole
// days, gives the time on kSerialBase itself, the same day freeXlValue uses for FreeXL's times.
QVariant fromSerial(double serial, bool timeOnlyFormat)
{
    // floor, not truncation, keeps the fraction from being negative: -0.25 gives days -1 and 0.75
    // of a day, where a cast alone would give day 0 and a negative time.
    const qint64 days = qint64(std::floor(serial));
    const qint64 ms = qint64(std::llround((serial - double(days)) * 86400000.0));
    // Rounding to milliseconds can reach a full day, 86400000. The division then moves the date on
    // by one and the remainder below brings the time back to 00:00, as fromMSecsSinceStartOfDay
    // needs a value inside the day.
    const QDate date = kSerialBase.addDays(days + ms / 86400000);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % 86400000));
    if (timeOnlyFormat || days == 0)
        return QDateTime(kSerialBase, time);
    return QDateTime(date, time);
}

// A text of the file with its escapes read: "_x000D_" is a carriage return
// (characters XML cannot carry are written so), "_x005F_" an underscore.
QString unescapedText(const QString& text)
{
    // Texts without "_x" skip the regular expression. One that has it but no four hex digits and
    // closing underscore comes out unchanged below.
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    // Matches do not overlap, so an escaped underscore protects what follows it: in
    // "_x005F_x000D_" the first seven characters become "_", and the remaining "x000D_" no longer
    // matches, leaving the literal text "_x000D_".
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

} // namespace

static QString unwritableFileText(const QString& path)
{
    return QStringLiteral("Не удалось записать файл %1. Проверьте, что папка существует, что у вас есть "
                          "право записи в неё и что файл не открыт в другой программе.")
        .arg(path);
}

// A workbook file being written by the library: the formats it has made
// for the workbook's, and the writing of sheets and cells.
class XlsxFileWriter {
public:
    // With constantMemory the library keeps one row at a time and sends finished rows to a
    // temporary file, so cells must then be written in order of rows. If the workbook cannot be
    // created the constructor throws, and the destructor does not run.
    XlsxFileWriter(const QString& path, const QList<CellFormat>& formats, bool constantMemory)
        : m_path(path), m_formats(formats)
    {
        lxw_workbook_options options{};
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        m_wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (!m_wb)
            throw SpreadsheetError(unwritableFileText(path));
    }
    // Reached with m_wb still set when close() was not called, for instance after a writing error.
    // workbook_close frees the library's memory as well as writing the file; its result is
    // dropped, since a destructor must not throw.
    ~XlsxFileWriter()
    {
        if (m_wb)
            workbook_close(m_wb);
    }
    // A copy would hold the same m_wb and close it a second time.
    XlsxFileWriter(const XlsxFileWriter&) = delete;
    XlsxFileWriter& operator=(const XlsxFileWriter&) = delete;

    lxw_workbook* workbook() const { return m_wb; }

    // An empty name is passed as null, and the library then picks its own default name. A name it
    // refuses, such as a duplicate or one that is too long, gives no sheet and throws. The
    // returned sheet belongs to the workbook and is gone after close().
    lxw_worksheet* addSheet(const QString& name)
    {
        m_keep << name.toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(m_wb, name.isEmpty() ? nullptr : m_keep.last().constData());
        if (!ws)
            throw SpreadsheetError(QStringLiteral("Недопустимое имя листа: %1").arg(name));
        return ws;
    }

    // Joins a workbook format with a number kind, because a cell in the file carries one format
    // for both its look and its number display. Format 0 without a number kind is null, the
    // library's default. Otherwise index must exist in m_formats, 0 included, as a date in an
    // unformatted cell still looks up entry 0.
    lxw_format* formatFor(int index, NumKind kind)
    {
        if (index == 0 && kind == NoNumber)
            return nullptr;
        // Eight keys are set aside for each format, so kinds must stay below 8 or two formats
        // would share a key: format 1 takes 8 to 15, format 2 starts at 16. Reusing the made
        // format keeps one library format per pair instead of one per cell.
        const int key = index * 8 + int(kind);
        if (lxw_format* f = m_made.value(key))
            return f;
        lxw_format* f = workbook_add_format(m_wb);
        const CellFormat& cf = m_formats.at(index);
        // The mask drops the alpha byte that rgb() puts on top; the library takes plain RRGGBB.
        if (cf.fontColor.isValid())
            format_set_font_color(f, lxw_color_t(cf.fontColor.rgb() & 0xFFFFFF));
        if (cf.bold)
            format_set_bold(f);
        if (cf.italic)
            format_set_italic(f);
        if (cf.fontSize > 0)
            format_set_font_size(f, cf.fontSize);
        // The background is written as a solid pattern, since a colour without a pattern would not
        // say how the cell is filled.
        if (cf.background.isValid()) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, lxw_color_t(cf.background.rgb() & 0xFFFFFF));
        }
        switch (cf.horiJustify) {
        case 1: format_set_align(f, LXW_ALIGN_LEFT); break;
        case 2: format_set_align(f, LXW_ALIGN_CENTER); break;
        case 3: format_set_align(f, LXW_ALIGN_RIGHT); break;
        default: break;
        }
        // "@" is for values without a number kind; a date in a text-formatted cell gets its date
        // format from the switch below.
        if (cf.textFormat && kind == NoNumber)
            format_set_num_format(f, "@");
        switch (kind) {
        case DateNumber: format_set_num_format(f, "dd.mm.yyyy"); break;
        case DateTimeNumber: format_set_num_format(f, "dd.mm.yyyy hh:mm:ss"); break;
        case TimeNumber: format_set_num_format(f, "h:mm:ss"); break;
        case WholeFraction: format_set_num_format(f, "#,##0"); break;
        // One decimal is shown at least and six at most: 1234.5 keeps one, 0.1234567 is shown
        // rounded to six. The stored value is not rounded.
        case Fraction: format_set_num_format(f, "#,##0.0#####"); break;
        case NoNumber: break;
        }
        m_made.insert(key, f);
        return f;
    }

    // A width or format of 0 means not set. With neither, the column is left to the library; with
    // a format alone it gets the library's default width, as the call has to pass some width.
    void setColumn(lxw_worksheet* ws, int column, int width, int format)
    {
        if (width > 0 || format > 0)
            worksheet_set_column(ws, lxw_col_t(column), lxw_col_t(column),
                                 width > 0 ? widthToChars(width) : LXW_DEF_COL_WIDTH,
                                 format > 0 ? formatFor(format, NoNumber) : nullptr);
    }

    // Picks the library call by the value's type; column and row count from 0. Each branch leaves
    // its result in err, so a failure of any kind ends in the one check at the bottom, which names
    // the cell.
    void writeCell(lxw_worksheet* ws, int column, int row, const Cell& cell)
    {
        const QVariant& v = cell.value;
        const auto rr = lxw_row_t(row);
        const auto cc = lxw_col_t(column);
        double serial = 0;
        NumKind kind = NoNumber;
        lxw_error err = LXW_NO_ERROR;
        // An empty cell is written just when it has a format to show; otherwise nothing goes into
        // the file.
        if (v.isNull() || !v.isValid()) {
            if (cell.format != 0)
                err = worksheet_write_blank(ws, rr, cc, formatFor(cell.format, NoNumber));
        } else if (v.metaType().id() == QMetaType::Bool) {
            err = worksheet_write_boolean(ws, rr, cc, v.toBool(), formatFor(cell.format, NoNumber));
        } else if (isNumber(v)) {
            // A fractional value keeps its number cell, spelled as the grid
            // spells it ("1 234,5"); whole numbers (codes among them) as they are.
            err = worksheet_write_number(ws, rr, cc, v.toDouble(), formatFor(cell.format, numberKindOf(v)));
        } else if (serialOf(v, &serial, &kind)) {
            err = worksheet_write_number(ws, rr, cc, serial, formatFor(cell.format, kind));
        } else {
            // The text is cut before it is turned into UTF-8, so the limit counts QString
            // characters and not bytes, of which a Cyrillic letter takes two.
            const QByteArray text = v.toString().left(kMaxCellText).toUtf8();
            // A QVariant holding an empty string need not be null, so it can get past the first
            // test; it is treated here like a cell without a value.
            if (text.isEmpty()) {
                if (cell.format != 0)
                    err = worksheet_write_blank(ws, rr, cc, formatFor(cell.format, NoNumber));
            } else {
                err = worksheet_write_string(ws, rr, cc, text.constData(), formatFor(cell.format, NoNumber));
            }
        }
        if (err != LXW_NO_ERROR) {
            qCWarning(lcSheet) << "writing cell" << cellName(column, row) << "of" << m_path << "failed:"
                               << lxw_strerror(err);
            throw SpreadsheetError(QStringLiteral("Не удалось записать ячейку %1 в файл %2. "
                                                  "Проверьте значение ячейки и повторите сохранение.")
                                       .arg(cellName(column, row), m_path));
        }
    }

    // Writes the file and reports failure, which the destructor cannot do. Call it once, after the
    // last cell: the sheets and formats handed out earlier are freed with the workbook.
    void close()
    {
        // m_wb is cleared before the result is looked at, so the destructor does not close the
        // workbook again when the throw below unwinds.
        const lxw_error err = workbook_close(std::exchange(m_wb, nullptr));
        if (err != LXW_NO_ERROR) {
            // The library's own text is English and technical: it goes to
            // the log, the user gets what to check.
            qCWarning(lcSheet) << "writing" << m_path << "failed:" << lxw_strerror(err);
            throw SpreadsheetError(unwritableFileText(m_path));
        }
    }

private:
    QString m_path;
    QList<CellFormat> m_formats;
    // Null once close() has run; the destructor relies on this.
    lxw_workbook* m_wb = nullptr;
    // Keyed by format and number kind, see formatFor. The workbook owns the formats, so nothing
    // here frees them.
    QHash<int, lxw_format*> m_made;
    QList<QByteArray> m_keep;   // texts handed to the library live until the file is closed
};

// Writes a whole workbook held in memory, so it runs without constant memory mode. Columns are set
// before the cells of each sheet, and file.close() comes last, since that is when the file is
// really produced.
void writeXlsx(const Workbook& book, const QString& path)
{
    XlsxFileWriter file(path, book.formats, false);
    // The library reads the macro part from a file when the workbook closes.
    QTemporaryFile vba;
    // The library opens the macro file by its name, so the bytes must be flushed to disk first; a
    // short write is treated as a failure as well.
    if (!book.vbaProject.isEmpty()) {
        if (!vba.open() || vba.write(book.vbaProject) != book.vbaProject.size() || !vba.flush()
            || workbook_add_vba_project(file.workbook(), QFile::encodeName(vba.fileName()).constData()) != LXW_NO_ERROR)
            throw SpreadsheetError(QStringLiteral("Не удалось записать макросы книги: %1").arg(path));
    }
    for (int s = 0; s < book.sheets.size(); ++s) {
        const Sheet& sh = book.sheets[s];
        lxw_worksheet* ws = file.addSheet(sh.name);
        if (s == book.activeSheet)
            worksheet_activate(ws);
        // The two lists may differ in length: with 2 widths and 5 formats, five columns are
        // visited.
        const size_t columnsSet = std::max(sh.columnWidths.size(), sh.columnFormats.size());
        for (size_t c = 0; c < columnsSet; ++c)
            file.setColumn(ws, int(c), sh.columnWidth(int(c)), sh.columnFormat(int(c)));
        for (int r = 0; r < sh.rowCount(); ++r) {
            const auto& row = sh.rows[size_t(r)];
            for (size_t c = 0; c < row.size(); ++c) {
                // A cell without its own format takes the column's, so that formatFor can join it
                // with the number kind: a date in a bold column comes out both bold and shown as a
                // date. It also means that an empty cell in such a column is written as a blank
                // one. The copy leaves the caller's book unchanged.
                Cell cell = row[c];
                if (cell.format == 0 && c < sh.columnFormats.size())
                    cell.format = sh.columnFormats[c];
                file.writeCell(ws, int(c), r, cell);
            }
        }
    }
    // Must run while vba is still in scope, as the temporary file is deleted with it.
    file.close();
}

// Writes one sheet piece by piece without holding it in memory. It turns on constant memory mode,
// so writeCell must be called with rows that never go back: once a later row is begun, the earlier
// one has left memory.
XlsxSheetWriter::XlsxSheetWriter(const QString& path, const QString& sheetName, const QList<CellFormat>& formats)
    : m_file(std::make_unique<XlsxFileWriter>(path, formats, true))
{
    m_sheet = m_file->addSheet(sheetName);
}

// Defined here, where XlsxFileWriter is a complete type, as deleting it requires. Without an
// earlier close() this still closes the workbook, but a failure goes unreported.
XlsxSheetWriter::~XlsxSheetWriter() = default;

void XlsxSheetWriter::setColumnWidth(int column, int hundredthsMm)
{
    m_file->setColumn(m_sheet, column, hundredthsMm, 0);
}

// Unlike writeXlsx, this does not look up a column format: cell.format is used as given, and 0
// means the default look.
void XlsxSheetWriter::writeCell(int column, int row, const Cell& cell)
{
    m_file->writeCell(m_sheet, column, row, cell);
}

// Call this to learn whether the file was written; it throws SpreadsheetError if not.
void XlsxSheetWriter::close()
{
    m_file->close();
}

namespace {

// Reads hex such as "FFFF0000", dropping the leading alpha byte: the result is opaque red. Text
// that is not hex gives an invalid QColor, which the format code takes as no colour set.
QColor argbColor(const QString& s)
{
    bool ok = false;
    const uint v = s.toUInt(&ok, 16);
    if (!ok)
        return QColor();
    return QColor::fromRgb(v & 0xFFFFFF);
}

// Ids 14 to 22 and 45 to 47 are built-in date and time formats that need no code in the file.
// Other ids are judged by the letters of their code.
bool isDateFormat(int id, const QString& code)
{
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    if (code.isEmpty())
        return false;
    QString c = code;
    // Quoted text, bracketed parts and escaped characters are removed first, as their letters are
    // not date fields: [Red]0.00 would otherwise count as a date because of the "d". What is left
    // of it, 0.00, has no date letter.
    c.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
    return c.contains(QRegularExpression(QStringLiteral("[dDmMyYhHsS]")));
}

// Tells a time of day from a date, for fromSerial. Id 22 is left out because it shows a date as
// well.
bool isTimeOnlyFormat(int id, const QString& code)
{
    if (id >= 18 && id <= 21)
        return true;
    if (id >= 45 && id <= 47)
        return true;
    QString c = code;
    c.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
    // "m" can be a month or minutes, so it decides nothing: h:mm has an hour and no day or year
    // and is time-only, while dd.mm.yyyy hh:mm is not.
    return !c.isEmpty() && !c.contains(QRegularExpression(QStringLiteral("[dDyY]")))
        && c.contains(QRegularExpression(QStringLiteral("[hHsS]")));
}

struct XlsxStyles {
    struct Xf {
        int format = 0;      // workbook format index
        bool date = false;
        bool timeOnly = false;
    };
    // In the order of the file's cellXfs, because a cell's "s" attribute is an index into it.
    QList<Xf> xfs;
};

// Reads the styles in one pass, adding the formats found to book. Number formats, fonts and fills
// come before cellXfs in the file, so they are complete when an xf refers to them by id or index.
XlsxStyles readXlsxStyles(const QByteArray& xml, Workbook& book)
{
    XlsxStyles st;
    QHash<int, QString> numFmts;
    struct Font { QColor color; bool bold = false, italic = false; int size = 0; };
    QList<Font> fonts;
    QList<QColor> fills;
    QXmlStreamReader r(xml);
    // Names the list being read. The same element names occur elsewhere in the styles, as in
    // cellStyleXfs or the conditional formats, and counting those would shift the indexes of
    // fonts, fills and xfs.
    QString section;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto n = r.name();
            const auto a = r.attributes();
            if (n == u"numFmt") {
                numFmts.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
            } else if (n == u"fonts" || n == u"fills" || n == u"cellXfs" || n == u"cellStyleXfs") {
                section = n.toString();
            } else if (section == u"fonts") {
                // An entry is added for each font, even one with nothing to keep, so positions
                // match fontId. <b/> without "val" means bold, val="0" means not. A colour given
                // by theme has no "rgb" and stays unset.
                if (n == u"font")
                    fonts << Font();
                else if (!fonts.isEmpty() && n == u"b")
                    fonts.last().bold = a.value(QLatin1String("val")) != u"0";
                else if (!fonts.isEmpty() && n == u"i")
                    fonts.last().italic = a.value(QLatin1String("val")) != u"0";
                else if (!fonts.isEmpty() && n == u"sz")
                    fonts.last().size = qRound(a.value(QLatin1String("val")).toDouble());
                else if (!fonts.isEmpty() && n == u"color" && a.hasAttribute(QLatin1String("rgb")))
                    fonts.last().color = argbColor(a.value(QLatin1String("rgb")).toString());
            } else if (section == u"fills") {
                // A solid fill keeps its visible colour in fgColor. A fill without an rgb colour
                // stays as an invalid QColor, which holds its place for fillId.
                if (n == u"fill")
                    fills << QColor();
                else if (!fills.isEmpty() && n == u"fgColor" && a.hasAttribute(QLatin1String("rgb")))
                    fills.last() = argbColor(a.value(QLatin1String("rgb")).toString());
            } else if (section == u"cellXfs" && n == u"xf") {
                const int numId = a.value(QLatin1String("numFmtId")).toInt();
                // A missing fontId reads as 0, and an index past the list gives a default Font.
                const Font font = fonts.value(a.value(QLatin1String("fontId")).toInt());
                CellFormat cf;
                cf.fontColor = font.color;
                cf.bold = font.bold;
                cf.italic = font.italic;
                // Size 11 is taken as the default and stored as 0, which formatFor leaves to the
                // library.
                cf.fontSize = font.size == 11 ? 0 : font.size;
                cf.background = fills.value(a.value(QLatin1String("fillId")).toInt());
                XlsxStyles::Xf xf;
                xf.date = isDateFormat(numId, numFmts.value(numId));
                xf.timeOnly = xf.date && isTimeOnlyFormat(numId, numFmts.value(numId));
                st.xfs << xf;
                st.xfs.last().format = book.formatIndex(cf);
            } else if (section == u"cellXfs" && n == u"alignment" && !st.xfs.isEmpty()) {
                // The alignment element sits inside its xf, whose format has already been stored.
                // So that format is copied, given the alignment and looked up again. The numbers
                // 1, 2 and 3 are those formatFor turns back into left, centre and right.
                const auto h = a.value(QLatin1String("horizontal"));
                CellFormat cf = book.formats.at(st.xfs.last().format);
                cf.horiJustify = h == u"left" ? 1 : h == u"center" ? 2 : h == u"right" ? 3 : 0;
                st.xfs.last().format = book.formatIndex(cf);
            }
        } else if (r.isEndElement()) {
            const auto n = r.name();
            if (n == u"fonts" || n == u"fills" || n == u"cellXfs" || n == u"cellStyleXfs")
                section.clear();
        }
    }
    return st;
}

// Collects a cell's parts between its start and end elements and stores the cell at the end.
// shared and styles must already be read, as cells refer to both by index.
void readXlsxSheet(const QByteArray& xml, Sheet& sh, const QStringList& shared, const XlsxStyles& styles)
{
    QXmlStreamReader r(xml);
    // col is -1 when no cell is to be stored: between cells, or when the cell's name could not be
    // read.
    int col = -1, row = -1, style = 0;
    QString type, value, inlineText;
    bool inValue = false, inInline = false, formula = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto n = r.name();
            const auto a = r.attributes();
            if (n == u"col") {
                // Columns count from 1 in the file and from 0 in Sheet. One element may cover the
                // rest of the sheet, so at most 1025 columns are taken from it: min 1 and max
                // 16384 set columns 0 to 1024.
                const int min = a.value(QLatin1String("min")).toInt(), max = a.value(QLatin1String("max")).toInt();
                const double width = a.value(QLatin1String("width")).toDouble();
                // the file's width includes the cell padding (5 of 7 pixels)
                for (int c = min; c <= max && c <= min + 1024; ++c)
                    sh.setColumnWidth(c - 1, charsToWidth(width - 5.0 / 7.0));
            } else if (n == u"c") {
                if (!parseCellName(a.value(QLatin1String("r")).toString(), &col, &row))
                    col = row = -1;
                type = a.value(QLatin1String("t")).toString();
                style = a.value(QLatin1String("s")).toInt();
                // Cleared for each cell, or one without a value would take over the text or
                // formula mark of the cell before.
                value.clear();
                inlineText.clear();
                formula = false;
            } else if (n == u"f") {
                formula = true;
            } else if (n == u"v") {
                inValue = true;
            } else if (n == u"is") {
                inInline = true;
            }
        } else if (r.isCharacters()) {
            // The parser may deliver one text in several pieces, and an inline text may have
            // several runs, so pieces are appended. A formula's own text falls in neither case and
            // is dropped.
            if (inValue)
                value += r.text();
            else if (inInline)
                inlineText += r.text();
        } else if (r.isEndElement()) {
            const auto n = r.name();
            if (n == u"v") {
                inValue = false;
            } else if (n == u"is") {
                inInline = false;
            } else if (n == u"c" && col >= 0) {
                // A style index outside the list gives a default Xf: format 0, not a date.
                const XlsxStyles::Xf xf = styles.xfs.value(style);
                QVariant v;
                // A missing type means a number, which the last branch turns into a date if the
                // style says so. Shared texts had their escapes read in readXlsx, so they are not
                // unescaped again; an index out of range gives an empty text.
                if (type == u"s")
                    v = shared.value(value.toInt());
                else if (type == u"str")
                    v = unescapedText(value);
                else if (type == u"inlineStr")
                    v = unescapedText(inlineText);
                else if (type == u"b")
                    v = value.trimmed() == u"1";
                else if (type == u"e")
                    v = value;
                else if (!value.isEmpty())
                    v = xf.date ? fromSerial(value.toDouble(), xf.timeOnly) : QVariant(value.toDouble());
                // A formula saved without its result (a file written by a
                // program that does not calculate) has no value to read.
                if (formula && value.isEmpty() && type != u"inlineStr")
                    sh.unread << UnreadCell{col, row, QStringLiteral("формула без сохранённого значения")};
                // A cell without a value is stored too, so that its format is kept.
                Cell& cell = sh.cellRef(col, row);
                cell.value = v;
                cell.format = xf.format;
                col = -1;
            }
        }
    }
}

} // namespace

// Reads the parts in the order they depend on each other: shared texts and styles first, then the
// relationships that give each sheet's place in the zip, then the sheets in workbook order.
Workbook files::readXlsx(const QString& path)
{
    ZipReader zip(path);
    Workbook book;
    // shared strings: every text run of an entry
    QStringList shared;
    {
        QXmlStreamReader r(zip.entry(QStringLiteral("xl/sharedStrings.xml")));
        // Gathers the runs of one entry, so a text with mixed fonts becomes one plain string. An
        // entry without text is still added, as cells refer to entries by position.
        QString current;
        bool inT = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == u"si")
                current.clear();
            else if (r.isStartElement() && r.name() == u"t")
                inT = true;
            else if (r.isEndElement() && r.name() == u"t")
                inT = false;
            else if (r.isCharacters() && inT)
                current += r.text();
            else if (r.isEndElement() && r.name() == u"si")
                shared << unescapedText(current);
        }
    }
    const XlsxStyles styles = readXlsxStyles(zip.entry(QStringLiteral("xl/styles.xml")), book);
    // Kept as raw bytes, which writeXlsx can put back into a file.
    book.vbaProject = zip.entry(QStringLiteral("xl/vbaProject.bin"));
    QHash<QString, QString> targets;
    {
        QXmlStreamReader r(zip.entry(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == u"Relationship")
                targets.insert(r.attributes().value(QLatin1String("Id")).toString(), r.attributes().value(QLatin1String("Target")).toString());
        }
    }
    QXmlStreamReader r(zip.entry(QStringLiteral("xl/workbook.xml")));
    while (!r.atEnd()) {
        r.readNext();
        // A missing activeTab reads as 0, the first sheet.
        if (r.isStartElement() && r.name() == u"workbookView")
            book.activeSheet = r.attributes().value(QLatin1String("activeTab")).toInt();
        if (!r.isStartElement() || r.name() != u"sheet")
            continue;
        Sheet sh;
        sh.name = r.attributes().value(QLatin1String("name")).toString();
        QString target;
        // name() leaves out the namespace prefix, so this finds r:id whatever its prefix is;
        // sheetId is another name and does not match.
        for (const QXmlStreamAttribute& a : r.attributes()) {
            if (a.name() == u"id")
                target = targets.value(a.value().toString());
        }
        // A target with a leading slash counts from the root of the zip, others from xl/:
        // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both become
        // "xl/worksheets/sheet1.xml".
        if (target.startsWith(QLatin1Char('/')))
            target = target.mid(1);
        else
            target = QStringLiteral("xl/") + target;
        readXlsxSheet(zip.entry(target), sh, shared, styles);
        book.sheets << sh;
    }
    // A workbook part that is empty or lists no sheets ends in an error here rather than in an
    // empty book.
    if (book.sheets.isEmpty())
        throw SpreadsheetError(QStringLiteral("В файле нет листов: %1").arg(path));
    return book;
}

} // namespace sheet
