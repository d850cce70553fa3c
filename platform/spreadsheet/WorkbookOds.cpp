// .ods workbooks, written and read as the zipped XML they are.
#include "platform/spreadsheet/Workbook.h"
#include "platform/spreadsheet/WorkbookFileParts.h"
#include "platform/widgets/DateCodec.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <zip.h>

namespace sheet {

using files::isNumber;
using files::numberKindOf;
using files::kMaxCellText;
using files::ZipReader;

namespace {

const char* kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
const char* kStyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
const char* kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
const char* kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
const char* kFoNs = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
const char* kNumberNs = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";
const char* kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

// Binds the prefixes for the elements written after this call. readOds matches names by prefix,
// such as table:table-cell, so a prefix changed here would leave valid XML that readOds no longer
// recognises.
void writeNs(QXmlStreamWriter& w)
{
    w.writeNamespace(QString::fromLatin1(kOfficeNs), QStringLiteral("office"));
    w.writeNamespace(QString::fromLatin1(kStyleNs), QStringLiteral("style"));
    w.writeNamespace(QString::fromLatin1(kTextNs), QStringLiteral("text"));
    w.writeNamespace(QString::fromLatin1(kTableNs), QStringLiteral("table"));
    w.writeNamespace(QString::fromLatin1(kFoNs), QStringLiteral("fo"));
    w.writeNamespace(QString::fromLatin1(kNumberNs), QStringLiteral("number"));
}

QString odsColor(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Writes the number formats N1 to N5. Each number is the value of a NumKind, so odsContent can
// build the name from the kind alone: DateTimeNumber is 2 and its style is N2. A changed enum
// value needs the same change here.
void writeDataStyles(QXmlStreamWriter& w)
{
    const QString num = QString::fromLatin1(kNumberNs), style = QString::fromLatin1(kStyleNs);
    // An empty element stays open for attributes until the next write, so the style attribute
    // still lands on it. The long form pads to two digits, or gives a four-digit year.
    auto part = [&](const char* el, bool longStyle) {
        w.writeEmptyElement(num, QString::fromLatin1(el));
        if (longStyle)
            w.writeAttribute(num, QStringLiteral("style"), QStringLiteral("long"));
    };
    auto sep = [&](const QString& s) { w.writeTextElement(num, QStringLiteral("text"), s); };
    w.writeStartElement(num, QStringLiteral("date-style"));
    w.writeAttribute(style, QStringLiteral("name"), QStringLiteral("N1"));
    part("day", true); sep(QStringLiteral(".")); part("month", true); sep(QStringLiteral(".")); part("year", true);
    w.writeEndElement();
    w.writeStartElement(num, QStringLiteral("date-style"));
    w.writeAttribute(style, QStringLiteral("name"), QStringLiteral("N2"));
    part("day", true); sep(QStringLiteral(".")); part("month", true); sep(QStringLiteral(".")); part("year", true);
    sep(QStringLiteral(" ")); part("hours", true); sep(QStringLiteral(":")); part("minutes", true);
    sep(QStringLiteral(":")); part("seconds", true);
    w.writeEndElement();
    w.writeStartElement(num, QStringLiteral("time-style"));
    w.writeAttribute(style, QStringLiteral("name"), QStringLiteral("N3"));
    part("hours", false); sep(QStringLiteral(":")); part("minutes", true); sep(QStringLiteral(":")); part("seconds", true);
    w.writeEndElement();
    // The fractional numbers' formats, as the .xlsx writer's "#,##0" and
    // "#,##0.0#####": digit groups, up to six decimals without trailing zeros.
    auto numberStyle = [&](const char* name, int decimals, int minDecimals) {
        w.writeStartElement(num, QStringLiteral("number-style"));
        w.writeAttribute(style, QStringLiteral("name"), QString::fromLatin1(name));
        w.writeEmptyElement(num, QStringLiteral("number"));
        w.writeAttribute(num, QStringLiteral("decimal-places"), QString::number(decimals));
        w.writeAttribute(num, QStringLiteral("min-decimal-places"), QString::number(minDecimals));
        w.writeAttribute(num, QStringLiteral("min-integer-digits"), QStringLiteral("1"));
        w.writeAttribute(num, QStringLiteral("grouping"), QStringLiteral("true"));
        w.writeEndElement();
    };
    numberStyle("N4", 0, 0);
    // At least one and at most six decimals: 1500.25 keeps both of its digits, and 0.12345678 is
    // shown rounded to 0.123457.
    numberStyle("N5", 6, 1);
}

// Builds content.xml in two passes over the sheets. The first collects the cell styles and column
// widths in use, because their definitions stand ahead of the body in the document; the second
// writes the tables and looks the style names up by the same keys.
QByteArray odsContent(const Workbook& book)
{
    const QString office = QString::fromLatin1(kOfficeNs), style = QString::fromLatin1(kStyleNs),
                  text = QString::fromLatin1(kTextNs), table = QString::fromLatin1(kTableNs),
                  fo = QString::fromLatin1(kFoNs);
    // Cell styles in use: (format, number kind) -> "ceN"; column widths -> "coN".
    QHash<int, QString> cellStyles;
    QHash<int, QString> columnStyles;
    // Packs format index and kind into one number; kinds run from 0 to 5 and fit below 8. Format 3
    // with DateTimeNumber gives 26, and 26 / 8 = 3 and 26 % 8 = 2 take it apart again below. Key 0
    // is the plain format with no number kind and gets no style.
    auto cellStyleKey = [](int format, NumKind kind) { return format * 8 + int(kind); };
    // Must give the same kind as the row loop further down. A differing kind would make a key that
    // was not collected, and the cell would refer to an empty style name.
    auto kindOf = [](const QVariant& v) {
        if (isNumber(v))
            return numberKindOf(v);
        double serial;
        NumKind kind = NoNumber;
        return serialOf(v, &serial, &kind) ? kind : NoNumber;
    };
    for (const Sheet& sh : book.sheets) {
        for (const auto& row : sh.rows) {
            for (const Cell& c : row) {
                const int key = cellStyleKey(c.format, kindOf(c.value));
                if (key != 0 && !cellStyles.contains(key))
                    cellStyles.insert(key, QStringLiteral("ce%1").arg(cellStyles.size() + 1));
            }
        }
        for (int w : sh.columnWidths) {
            if (w > 0 && !columnStyles.contains(w))
                columnStyles.insert(w, QStringLiteral("co%1").arg(columnStyles.size() + 1));
        }
    }

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(office, QStringLiteral("document-content"));
    writeNs(w);
    w.writeAttribute(office, QStringLiteral("version"), QStringLiteral("1.2"));
    w.writeStartElement(office, QStringLiteral("automatic-styles"));
    writeDataStyles(w);
    for (auto it = columnStyles.begin(); it != columnStyles.end(); ++it) {
        w.writeStartElement(style, QStringLiteral("style"));
        w.writeAttribute(style, QStringLiteral("name"), it.value());
        w.writeAttribute(style, QStringLiteral("family"), QStringLiteral("table-column"));
        w.writeEmptyElement(style, QStringLiteral("table-column-properties"));
        // A width of 2540 becomes 25.4mm, a form lengthToHundredthsMm reads back.
        w.writeAttribute(style, QStringLiteral("column-width"), QStringLiteral("%1mm").arg(it.key() / 100.0));
        w.writeEndElement();
    }
    for (auto it = cellStyles.begin(); it != cellStyles.end(); ++it) {
        const CellFormat& cf = book.formats.at(it.key() / 8);
        const auto kind = NumKind(it.key() % 8);
        w.writeStartElement(style, QStringLiteral("style"));
        w.writeAttribute(style, QStringLiteral("name"), it.value());
        w.writeAttribute(style, QStringLiteral("family"), QStringLiteral("table-cell"));
        if (kind != NoNumber)
            w.writeAttribute(style, QStringLiteral("data-style-name"), QStringLiteral("N%1").arg(int(kind)));
        // Each property element is written only when it has something to set, and readOds starts
        // each style from a default CellFormat, so what is left out comes back as the default.
        if (cf.background.isValid()) {
            w.writeEmptyElement(style, QStringLiteral("table-cell-properties"));
            w.writeAttribute(fo, QStringLiteral("background-color"), odsColor(cf.background));
        }
        if (cf.horiJustify > 0) {
            static const char* aligns[] = {"", "start", "center", "end"};
            w.writeEmptyElement(style, QStringLiteral("paragraph-properties"));
            w.writeAttribute(fo, QStringLiteral("text-align"), QString::fromLatin1(aligns[qBound(1, cf.horiJustify, 3)]));
        }
        if (cf.fontColor.isValid() || cf.bold || cf.italic || cf.fontSize > 0) {
            w.writeEmptyElement(style, QStringLiteral("text-properties"));
            if (cf.fontColor.isValid())
                w.writeAttribute(fo, QStringLiteral("color"), odsColor(cf.fontColor));
            if (cf.bold)
                w.writeAttribute(fo, QStringLiteral("font-weight"), QStringLiteral("bold"));
            if (cf.italic)
                w.writeAttribute(fo, QStringLiteral("font-style"), QStringLiteral("italic"));
            if (cf.fontSize > 0)
                w.writeAttribute(fo, QStringLiteral("font-size"), QStringLiteral("%1pt").arg(cf.fontSize));
        }
        w.writeEndElement();
    }
    w.writeEndElement();   // automatic-styles

    w.writeStartElement(office, QStringLiteral("body"));
    w.writeStartElement(office, QStringLiteral("spreadsheet"));
    for (int s = 0; s < book.sheets.size(); ++s) {
        const Sheet& sh = book.sheets[s];
        w.writeStartElement(table, QStringLiteral("table"));
        w.writeAttribute(table, QStringLiteral("name"), sh.name.isEmpty() ? QStringLiteral("Sheet%1").arg(s + 1) : sh.name);
        // Counts columns that have a width but no cells as well, so that their widths are not
        // lost; a sheet with neither still gets one column.
        const int cols = qMax(1, qMax(sh.columnCount(), int(sh.columnWidths.size())));
        for (int c = 0; c < cols; ++c) {
            w.writeEmptyElement(table, QStringLiteral("table-column"));
            const int width = sh.columnWidth(c);
            if (width > 0)
                w.writeAttribute(table, QStringLiteral("style-name"), columnStyles.value(width));
        }
        for (int r = 0; r < sh.rowCount(); ++r) {
            w.writeStartElement(table, QStringLiteral("table-row"));
            const auto& row = sh.rows[size_t(r)];
            int empty = 0;
            // Writes the pending run of plain blank cells as one repeated element. A row of blank,
            // blank, text becomes one cell repeated twice and then the text cell, so it has to run
            // before each real cell to keep that cell in its column.
            auto flushEmpty = [&] {
                if (empty == 0)
                    return;
                w.writeEmptyElement(table, QStringLiteral("table-cell"));
                if (empty > 1)
                    w.writeAttribute(table, QStringLiteral("number-columns-repeated"), QString::number(empty));
                empty = 0;
            };
            // A row with no cells at all still gets one blank cell, written by the flush after the
            // loop.
            if (row.empty())
                empty = 1;
            for (const Cell& c : row) {
                const QVariant& v = c.value;
                double serial = 0;
                NumKind kind = NoNumber;
                const bool dated = serialOf(v, &serial, &kind);
                if (isNumber(v))
                    kind = numberKindOf(v);
                const int key = cellStyleKey(c.format, kind);
                // An empty text counts as blank like a null value. Blank cells with a key of 0
                // join the run, while a blank cell with a format is written with its style and no
                // value, which keeps its background.
                const bool blank = v.isNull() || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty());
                if (blank && key == 0) {
                    ++empty;
                    continue;
                }
                flushEmpty();
                w.writeStartElement(table, QStringLiteral("table-cell"));
                if (key != 0)
                    w.writeAttribute(table, QStringLiteral("style-name"), cellStyles.value(key));
                if (!blank) {
                    // Apart from strings, a value is written twice: an attribute with the value in
                    // a fixed form for programs, and a text:p with the text to show. readOds takes
                    // such values from the attribute and ignores the text.
                    if (v.metaType().id() == QMetaType::Bool) {
                        w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("boolean"));
                        w.writeAttribute(office, QStringLiteral("boolean-value"),
                                         v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
                        w.writeTextElement(text, QStringLiteral("p"), v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                    } else if (isNumber(v)) {
                        w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("float"));
                        // 17 significant digits are enough for any finite double to be read back
                        // unchanged.
                        w.writeAttribute(office, QStringLiteral("value"), QString::number(v.toDouble(), 'g', 17));
                        w.writeTextElement(text, QStringLiteral("p"), kind == NoNumber ? QString::number(v.toDouble(), 'g', 15)
                                                                                       : datecodec::numberText(v.toDouble()));
                    } else if (dated && kind == TimeNumber) {
                        // A time may come as a QTime or as a date-time before 1901, whose date is
                        // dropped. 09:05:07 is written as PT09H05M07S, the form the pattern in
                        // readOds expects.
                        const QTime t = v.metaType().id() == QMetaType::QTime ? v.toTime() : v.toDateTime().time();
                        w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("time"));
                        w.writeAttribute(office, QStringLiteral("time-value"), t.toString(QStringLiteral("'PT'HH'H'mm'M'ss'S'")));
                        w.writeTextElement(text, QStringLiteral("p"), t.toString(QStringLiteral("H:mm:ss")));
                    } else if (dated) {
                        // A QDate is taken as midnight so that one path serves both types.
                        // Midnight itself counts as DateNumber and is written without a time, so a
                        // date-time at 00:00 comes back from readOds as a QDate.
                        const QDateTime dt = v.metaType().id() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0))
                                                                                   : v.toDateTime();
                        w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("date"));
                        w.writeAttribute(office, QStringLiteral("date-value"),
                                         kind == DateNumber ? dt.date().toString(Qt::ISODate)
                                                            : dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
                        w.writeTextElement(text, QStringLiteral("p"),
                                           dt.toString(kind == DateNumber ? QStringLiteral("dd.MM.yyyy")
                                                                          : QStringLiteral("dd.MM.yyyy HH:mm:ss")));
                    } else {
                        w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("string"));
                        // The text is cut to kMaxCellText characters first and then split, one
                        // paragraph a line; readOds joins the paragraphs with line feeds again. An
                        // empty line in the middle stays as an empty paragraph.
                        for (const QString& line : v.toString().left(kMaxCellText).split(QLatin1Char('\n')))
                            w.writeTextElement(text, QStringLiteral("p"), line);
                    }
                }
                w.writeEndElement();
            }
            flushEmpty();
            w.writeEndElement();   // table-row
        }
        // A sheet without rows is given one row with one blank cell, so that no table is written
        // without a row.
        if (sh.rowCount() == 0) {
            w.writeStartElement(table, QStringLiteral("table-row"));
            w.writeEmptyElement(table, QStringLiteral("table-cell"));
            w.writeEndElement();
        }
        w.writeEndElement();   // table
    }
    w.writeEndElement();   // spreadsheet
    w.writeEndElement();   // body
    w.writeEndElement();   // document-content
    w.writeEndDocument();
    return out;
}

QByteArray odsStyles()
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QString::fromLatin1(kOfficeNs), QStringLiteral("document-styles"));
    writeNs(w);
    w.writeAttribute(QString::fromLatin1(kOfficeNs), QStringLiteral("version"), QStringLiteral("1.2"));
    w.writeEmptyElement(QString::fromLatin1(kOfficeNs), QStringLiteral("styles"));
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Lists the package itself and its two XML parts; a part added in writeOds needs an entry here as
// well. The type of the root entry repeats the text of the mimetype part.
QByteArray odsManifest()
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    const QString m = QString::fromLatin1(kManifestNs);
    w.writeStartDocument();
    w.writeNamespace(m, QStringLiteral("manifest"));
    w.writeStartElement(m, QStringLiteral("manifest"));
    w.writeAttribute(m, QStringLiteral("version"), QStringLiteral("1.2"));
    auto entry = [&](const QString& path, const QString& type) {
        w.writeEmptyElement(m, QStringLiteral("file-entry"));
        w.writeAttribute(m, QStringLiteral("full-path"), path);
        w.writeAttribute(m, QStringLiteral("media-type"), type);
    };
    entry(QStringLiteral("/"), QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"));
    entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace

// Builds the parts in memory, then queues them in the zip. libzip reads the queued buffers and
// writes the file only in zip_close, so the byte arrays have to live until then; they are declared
// before the archive is opened and last to the end of the function.
void writeOds(const Workbook& book, const QString& path)
{
    const QByteArray mimetype("application/vnd.oasis.opendocument.spreadsheet");
    const QByteArray manifest = odsManifest();
    const QByteArray content = odsContent(book);
    const QByteArray styles = odsStyles();
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        throw SpreadsheetError(QStringLiteral("Не удалось создать файл: %1").arg(path));
    auto add = [&](const char* name, const QByteArray& data, bool store) {
        zip_source_t* src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
        // On success the archive owns the source; on failure it still belongs to the caller and
        // has to be freed.
        const zip_int64_t idx = src ? zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (idx < 0) {
            if (src)
                zip_source_free(src);
            return false;
        }
        if (store)
            zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
        return true;
    };
    // The mimetype entry comes first and uncompressed, as readers expect.
    const bool ok = add("mimetype", mimetype, true) && add("META-INF/manifest.xml", manifest, false)
        && add("content.xml", content, false) && add("styles.xml", styles, false);
    if (!ok) {
        zip_discard(za);
        throw SpreadsheetError(QStringLiteral("Не удалось записать файл: %1").arg(path));
    }
    // A failed zip_close leaves the archive open, so it is discarded here. The message is copied
    // first, since it belongs to the archive.
    if (zip_close(za) != 0) {
        const QString why = QString::fromUtf8(zip_error_strerror(zip_get_error(za)));
        zip_discard(za);
        throw SpreadsheetError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, why));
    }
}

namespace {

// Turns a length with its unit into hundredths of a millimetre through millimetres: 2.54cm, 1in
// and 72pt all give 2540. Any other unit, a negative length or a missing attribute gives 0, which
// stands for the default width.
int lengthToHundredthsMm(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^([0-9.]+)\\s*(mm|cm|in|pt)$"));
    const auto m = re.match(s.trimmed());
    if (!m.hasMatch())
        return 0;
    double v = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    if (unit == u"cm")
        v *= 10;
    else if (unit == u"in")
        v *= 25.4;
    else if (unit == u"pt")
        v *= 25.4 / 72;
    return int(std::lround(v * 100));
}

// Names such as transparent give an invalid colour, which CellFormat takes as none or automatic.
QColor odsColorValue(const QString& s)
{
    return s.startsWith(QLatin1Char('#')) ? QColor(s) : QColor();
}

} // namespace

// Reads content.xml in one forward pass, with the open style, sheet and cell held in local
// variables between events. Styles have to come before the tables that use them, as cells look
// them up at once. A formula cell gives its saved result, as the formula itself is not read. A
// missing or broken content.xml, or one without tables, ends in SpreadsheetError.
Workbook files::readOds(const QString& path)
{
    ZipReader zip(path);
    Workbook book;
    QXmlStreamReader r(zip.entry(QStringLiteral("content.xml")));
    QHash<QString, int> cellFormats;      // style name -> format index
    QHash<QString, bool> timeStyles;      // cell style name -> shows a time only
    QHash<QString, QString> cellDataStyle;
    QSet<QString> timeDataStyles;
    QHash<QString, int> columnWidths;     // column style -> width
    QString styleName, styleFamily;
    CellFormat current;
    Sheet* sh = nullptr;
    int row = 0, col = 0, rowRepeat = 1, colRepeat = 1;
    QVariant cellValue;
    QString cellStyle, cellType;
    QStringList paragraphs;
    bool inCell = false, inP = false;
    constexpr int kMaxRepeat = 1024;   // trailing blank runs are not materialised

    while (!r.atEnd()) {
        r.readNext();
        const QString q = r.qualifiedName().toString();
        const QXmlStreamAttributes a = r.attributes();
        if (r.isStartElement()) {
            if (q == u"number:time-style") {
                timeDataStyles.insert(a.value(QLatin1String("style:name")).toString());
            } else if (q == u"style:style") {
                styleName = a.value(QLatin1String("style:name")).toString();
                styleFamily = a.value(QLatin1String("style:family")).toString();
                current = CellFormat();
                if (styleFamily == u"table-cell")
                    cellDataStyle.insert(styleName, a.value(QLatin1String("style:data-style-name")).toString());
            } else if (q == u"style:table-column-properties") {
                columnWidths.insert(styleName, lengthToHundredthsMm(a.value(QLatin1String("style:column-width")).toString()));
            } else if (q == u"style:table-cell-properties") {
                current.background = odsColorValue(a.value(QLatin1String("fo:background-color")).toString());
            } else if (q == u"style:paragraph-properties") {
                const auto t = a.value(QLatin1String("fo:text-align"));
                current.horiJustify = (t == u"start" || t == u"left") ? 1 : t == u"center" ? 2
                                                                          : (t == u"end" || t == u"right") ? 3 : 0;
            } else if (q == u"style:text-properties") {
                current.fontColor = odsColorValue(a.value(QLatin1String("fo:color")).toString());
                current.bold = a.value(QLatin1String("fo:font-weight")) == u"bold";
                current.italic = a.value(QLatin1String("fo:font-style")) == u"italic";
                // Rounded to whole points, so 10.5pt becomes 11; a missing size gives 0, the
                // default.
                current.fontSize = qRound(a.value(QLatin1String("fo:font-size")).toString().remove(QStringLiteral("pt")).toDouble());
            } else if (q == u"table:table") {
                book.sheets << Sheet();
                // The pointer holds while the sheet is read, because the list grows only at the
                // next table start.
                sh = &book.sheets.last();
                sh->name = a.value(QLatin1String("table:name")).toString();
                row = col = 0;
            } else if (q == u"table:table-column" && sh) {
                // A missing repeat count converts to 0 and is raised to 1, here and for rows and
                // cells.
                const int n = qMax(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
                const int width = columnWidths.value(a.value(QLatin1String("table:style-name")).toString());
                for (int i = 0; i < n && i < kMaxRepeat; ++i) {
                    if (width > 0)
                        sh->setColumnWidth(col, width);
                    ++col;
                }
            } else if (q == u"table:table-row") {
                rowRepeat = qMax(1, a.value(QLatin1String("table:number-rows-repeated")).toInt());
                col = 0;
            } else if ((q == u"table:table-cell" || q == u"table:covered-table-cell") && sh) {
                // Cells covered by a merged neighbour are read like the others, so that the cells
                // after them keep their columns.
                inCell = true;
                colRepeat = qMax(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
                cellStyle = a.value(QLatin1String("table:style-name")).toString();
                cellType = a.value(QLatin1String("office:value-type")).toString();
                paragraphs.clear();
                if (cellType == u"float" || cellType == u"percentage" || cellType == u"currency") {
                    cellValue = a.value(QLatin1String("office:value")).toDouble();
                } else if (cellType == u"boolean") {
                    cellValue = a.value(QLatin1String("office:boolean-value")) == u"true";
                } else if (cellType == u"date") {
                    // 19 characters are the length of 2024-03-05T10:20:30, so fractions of a
                    // second and whatever else follows are cut off.
                    const QString d = a.value(QLatin1String("office:date-value")).toString();
                    cellValue = d.contains(QLatin1Char('T')) ? QVariant(QDateTime::fromString(d.left(19), Qt::ISODate))
                                                             : QVariant(QDate::fromString(d, Qt::ISODate));
                } else if (cellType == u"time") {
                    static const QRegularExpression re(QStringLiteral("PT(\\d+)H(\\d+)M(\\d+)"));
                    const auto m = re.match(a.value(QLatin1String("office:time-value")).toString());
                    // The time is put on 30 December 1899, which serialOf recognises as a time of
                    // day. Hours wrap at 24 to keep QTime valid: PT27H05M00S becomes 03:05:00.
                    cellValue = m.hasMatch() ? QVariant(QDateTime(QDate(1899, 12, 30),
                                                                  QTime(m.captured(1).toInt() % 24, m.captured(2).toInt(),
                                                                        m.captured(3).toInt())))
                                             : QVariant();
                } else {
                    // Clears the value of the cell before; a text is put in at the end element,
                    // once its paragraphs have been gathered.
                    cellValue = QVariant();
                }
            } else if (q == u"text:p" && inCell) {
                inP = true;
                paragraphs << QString();
            } else if (q == u"text:s" && inP) {
                // OpenDocument collapses runs of spaces in text, so a run is stored as a count:
                // text:c of 3 gives three spaces, no count gives one.
                paragraphs.last() += QString(qMax(1, a.value(QLatin1String("text:c")).toInt()), QLatin1Char(' '));
            } else if (q == u"text:tab" && inP) {
                paragraphs.last() += QLatin1Char('\t');
            } else if (q == u"text:line-break" && inP) {
                paragraphs.last() += QLatin1Char('\n');
            }
        } else if (r.isCharacters() && inP) {
            // Appends, since the text of one paragraph may arrive in several pieces, for example
            // around a text:s or a nested span.
            paragraphs.last() += r.text();
        } else if (r.isEndElement()) {
            if (q == u"style:style") {
                if (styleFamily == u"table-cell") {
                    // formatIndex merges equal formats, so styles that look the same share an
                    // index, and one with no formatting in it gets 0.
                    cellFormats.insert(styleName, book.formatIndex(current));
                    timeStyles.insert(styleName, timeDataStyles.contains(cellDataStyle.value(styleName)));
                }
                styleName.clear();
            } else if (q == u"text:p") {
                inP = false;
            } else if ((q == u"table:table-cell" || q == u"table:covered-table-cell") && sh) {
                inCell = false;
                // Texts, and untyped cells that hold paragraphs, take their value from the
                // paragraphs. Typed numbers, dates, times and booleans keep the attribute's value
                // whatever text is shown.
                if (cellType == u"string" || (cellType.isEmpty() && !paragraphs.isEmpty()))
                    cellValue = paragraphs.join(QLatin1Char('\n'));
                const int format = cellFormats.value(cellStyle, 0);
                const bool hasContent = cellValue.isValid() || format != 0;
                // A cell with neither value nor format creates nothing, so the long blank runs
                // that fill a sheet to its edge cost no memory; the others are repeated up to
                // kMaxRepeat times.
                const int n = hasContent ? qMin(colRepeat, kMaxRepeat) : 0;
                for (int i = 0; i < n; ++i) {
                    // A repeated row is filled cell by cell while its first copy is read: with
                    // rowRepeat 3 at row 4, the cell goes into rows 4, 5 and 6.
                    for (int rr = 0; rr < qMin(rowRepeat, kMaxRepeat); ++rr) {
                        Cell& c = sh->cellRef(col + i, row + rr);
                        c.value = cellValue;
                        c.format = format;
                    }
                }
                // Moves on by the full count even when nothing was stored, so later cells keep
                // their places: after a blank run of 5 at column 2 the next cell is in column 7.
                col += colRepeat;
            } else if (q == u"table:table-row") {
                row += rowRepeat;
            } else if (q == u"table:table") {
                sh = nullptr;
            }
        }
    }
    // atEnd is also true after a parse error, so the error has to be checked before the result is
    // used; the partly filled book is dropped.
    if (r.hasError())
        throw SpreadsheetError(QStringLiteral("Ошибка в файле %1: %2").arg(path, r.errorString()));
    if (book.sheets.isEmpty())
        throw SpreadsheetError(QStringLiteral("В файле нет листов: %1").arg(path));
    return book;
}

} // namespace sheet
