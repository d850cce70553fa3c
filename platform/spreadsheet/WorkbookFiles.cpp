// Writing and reading workbook files: .xlsx through libxlsxwriter and our own
// reader, .ods written and read as the zipped XML it is.
#include "platform/spreadsheet/Workbook.h"

#include "platform/db/ResultSet.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <xlsxwriter.h>
#include <zip.h>

Q_LOGGING_CATEGORY(lcSheet, "tarvix.spreadsheet")

namespace sheet {

namespace {

const QDate kSerialBase(1899, 12, 30);
constexpr int kMaxCellText = 32767;   // longest text a cell of either format holds

QVariant fromSerial(double serial, bool timeOnlyFormat)
{
    const qint64 days = qint64(std::floor(serial));
    const qint64 ms = qint64(std::llround((serial - double(days)) * 86400000.0));
    const QDate date = kSerialBase.addDays(days + ms / 86400000);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % 86400000));
    if (timeOnlyFormat || days == 0)
        return QDateTime(kSerialBase, time);
    return QDateTime(date, time);
}

bool isNumber(const QVariant& v)
{
    return db::isNumericType(v.metaType());
}

QByteArray zipEntry(zip_t* za, const char* name)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za, name, 0, &st) != 0)
        return QByteArray();
    zip_file_t* f = zip_fopen(za, name, 0);
    if (!f)
        return QByteArray();
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (n < 0)
        return QByteArray();
    data.truncate(qsizetype(n));
    return data;
}

struct ZipReader {
    explicit ZipReader(const QString& path)
    {
        int err = 0;
        za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        if (!za)
            throw SpreadsheetError(QStringLiteral("Не удалось открыть файл: %1").arg(path));
    }
    ~ZipReader() { zip_discard(za); }
    QByteArray entry(const QString& name) const { return zipEntry(za, name.toUtf8().constData()); }
    zip_t* za;
};

} // namespace

bool serialOf(const QVariant& v, double* serial, NumKind* kind)
{
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        *serial = kSerialBase.daysTo(v.toDate());
        *kind = DateNumber;
        return true;
    case QMetaType::QTime:
        *serial = v.toTime().msecsSinceStartOfDay() / 86400000.0;
        *kind = TimeNumber;
        return true;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
        if (dt.date().year() < 1901) {   // a time of day only
            *serial = frac;
            *kind = TimeNumber;
        } else {
            *serial = kSerialBase.daysTo(dt.date()) + frac;
            *kind = dt.time() == QTime(0, 0) ? DateNumber : DateTimeNumber;
        }
        return true;
    }
    default:
        return false;
    }
}

// ==================================================================== .xlsx

static QString unwritableFileText(const QString& path)
{
    return QStringLiteral("Не удалось записать файл %1. Проверьте, что папка существует, что у вас есть "
                          "право записи в неё и что файл не открыт в другой программе.")
        .arg(path);
}

void writeXlsx(const Workbook& book, const QString& path)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!wb)
        throw SpreadsheetError(unwritableFileText(path));
    // The library reads the macro part from a file when the workbook closes.
    QTemporaryFile vba;
    if (!book.vbaProject.isEmpty()) {
        if (!vba.open() || vba.write(book.vbaProject) != book.vbaProject.size() || !vba.flush()
            || workbook_add_vba_project(wb, QFile::encodeName(vba.fileName()).constData()) != LXW_NO_ERROR) {
            workbook_close(wb);
            throw SpreadsheetError(QStringLiteral("Не удалось записать макросы книги: %1").arg(path));
        }
    }
    QHash<int, lxw_format*> formats;
    auto formatFor = [&](int index, NumKind kind) -> lxw_format* {
        if (index == 0 && kind == NoNumber)
            return nullptr;
        const int key = index * 4 + int(kind);
        if (lxw_format* f = formats.value(key))
            return f;
        lxw_format* f = workbook_add_format(wb);
        const CellFormat& cf = book.formats.at(index);
        if (cf.fontColor.isValid())
            format_set_font_color(f, lxw_color_t(cf.fontColor.rgb() & 0xFFFFFF));
        if (cf.bold)
            format_set_bold(f);
        if (cf.italic)
            format_set_italic(f);
        if (cf.fontSize > 0)
            format_set_font_size(f, cf.fontSize);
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
        if (cf.textFormat && kind == NoNumber)
            format_set_num_format(f, "@");
        switch (kind) {
        case DateNumber: format_set_num_format(f, "dd.mm.yyyy"); break;
        case DateTimeNumber: format_set_num_format(f, "dd.mm.yyyy hh:mm:ss"); break;
        case TimeNumber: format_set_num_format(f, "h:mm:ss"); break;
        case NoNumber: break;
        }
        formats.insert(key, f);
        return f;
    };

    QList<QByteArray> keep;   // texts handed to the library live until the file is closed
    for (int s = 0; s < book.sheets.size(); ++s) {
        const Sheet& sh = book.sheets[s];
        keep << sh.name.toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(wb, sh.name.isEmpty() ? nullptr : keep.last().constData());
        if (!ws) {
            workbook_close(wb);
            throw SpreadsheetError(QStringLiteral("Недопустимое имя листа: %1").arg(sh.name));
        }
        if (s == book.activeSheet)
            worksheet_activate(ws);
        const size_t columnsSet = std::max(sh.columnWidths.size(), sh.columnFormats.size());
        for (size_t c = 0; c < columnsSet; ++c) {
            const int width = sh.columnWidth(int(c));
            const int format = sh.columnFormat(int(c));
            if (width > 0 || format > 0)
                worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), width > 0 ? widthToChars(width) : LXW_DEF_COL_WIDTH,
                                     format > 0 ? formatFor(format, NoNumber) : nullptr);
        }
        for (int r = 0; r < sh.rowCount(); ++r) {
            const auto& row = sh.rows[size_t(r)];
            for (size_t c = 0; c < row.size(); ++c) {
                Cell cell = row[c];
                if (cell.format == 0 && c < sh.columnFormats.size())
                    cell.format = sh.columnFormats[c];
                const QVariant& v = cell.value;
                const auto rr = lxw_row_t(r);
                const auto cc = lxw_col_t(c);
                double serial = 0;
                NumKind kind = NoNumber;
                lxw_error err = LXW_NO_ERROR;
                if (v.isNull() || !v.isValid()) {
                    if (cell.format != 0)
                        err = worksheet_write_blank(ws, rr, cc, formatFor(cell.format, NoNumber));
                } else if (v.metaType().id() == QMetaType::Bool) {
                    err = worksheet_write_boolean(ws, rr, cc, v.toBool(), formatFor(cell.format, NoNumber));
                } else if (isNumber(v)) {
                    err = worksheet_write_number(ws, rr, cc, v.toDouble(), formatFor(cell.format, NoNumber));
                } else if (serialOf(v, &serial, &kind)) {
                    err = worksheet_write_number(ws, rr, cc, serial, formatFor(cell.format, kind));
                } else {
                    const QByteArray text = v.toString().left(kMaxCellText).toUtf8();
                    if (text.isEmpty()) {
                        if (cell.format != 0)
                            err = worksheet_write_blank(ws, rr, cc, formatFor(cell.format, NoNumber));
                    } else {
                        err = worksheet_write_string(ws, rr, cc, text.constData(), formatFor(cell.format, NoNumber));
                    }
                }
                if (err != LXW_NO_ERROR) {
                    workbook_close(wb);
                    qCWarning(lcSheet) << "writing cell" << cellName(int(c), r) << "of" << path << "failed:"
                                       << lxw_strerror(err);
                    throw SpreadsheetError(QStringLiteral("Не удалось записать ячейку %1 в файл %2. "
                                                          "Проверьте значение ячейки и повторите сохранение.")
                                               .arg(cellName(int(c), r), path));
                }
            }
        }
    }
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        // The library's own text is English and technical: it goes to the
        // log, the user gets what to check.
        qCWarning(lcSheet) << "writing" << path << "failed:" << lxw_strerror(err);
        throw SpreadsheetError(unwritableFileText(path));
    }
}

namespace {

QColor argbColor(const QString& s)
{
    bool ok = false;
    const uint v = s.toUInt(&ok, 16);
    if (!ok)
        return QColor();
    return QColor::fromRgb(v & 0xFFFFFF);
}

bool isDateFormat(int id, const QString& code)
{
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    if (code.isEmpty())
        return false;
    QString c = code;
    c.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
    return c.contains(QRegularExpression(QStringLiteral("[dDmMyYhHsS]")));
}

bool isTimeOnlyFormat(int id, const QString& code)
{
    if (id >= 18 && id <= 21)
        return true;
    if (id >= 45 && id <= 47)
        return true;
    QString c = code;
    c.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
    return !c.isEmpty() && !c.contains(QRegularExpression(QStringLiteral("[dDyY]")))
        && c.contains(QRegularExpression(QStringLiteral("[hHsS]")));
}

struct XlsxStyles {
    struct Xf {
        int format = 0;      // workbook format index
        bool date = false;
        bool timeOnly = false;
    };
    QList<Xf> xfs;
};

XlsxStyles readXlsxStyles(const QByteArray& xml, Workbook& book)
{
    XlsxStyles st;
    QHash<int, QString> numFmts;
    struct Font { QColor color; bool bold = false, italic = false; int size = 0; };
    QList<Font> fonts;
    QList<QColor> fills;
    QXmlStreamReader r(xml);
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
                if (n == u"fill")
                    fills << QColor();
                else if (!fills.isEmpty() && n == u"fgColor" && a.hasAttribute(QLatin1String("rgb")))
                    fills.last() = argbColor(a.value(QLatin1String("rgb")).toString());
            } else if (section == u"cellXfs" && n == u"xf") {
                const int numId = a.value(QLatin1String("numFmtId")).toInt();
                const Font font = fonts.value(a.value(QLatin1String("fontId")).toInt());
                CellFormat cf;
                cf.fontColor = font.color;
                cf.bold = font.bold;
                cf.italic = font.italic;
                cf.fontSize = font.size == 11 ? 0 : font.size;
                cf.background = fills.value(a.value(QLatin1String("fillId")).toInt());
                XlsxStyles::Xf xf;
                xf.date = isDateFormat(numId, numFmts.value(numId));
                xf.timeOnly = xf.date && isTimeOnlyFormat(numId, numFmts.value(numId));
                st.xfs << xf;
                st.xfs.last().format = book.formatIndex(cf);
            } else if (section == u"cellXfs" && n == u"alignment" && !st.xfs.isEmpty()) {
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

void readXlsxSheet(const QByteArray& xml, Sheet& sh, const QStringList& shared, const XlsxStyles& styles)
{
    QXmlStreamReader r(xml);
    int col = -1, row = -1, style = 0;
    QString type, value, inlineText;
    bool inValue = false, inInline = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto n = r.name();
            const auto a = r.attributes();
            if (n == u"col") {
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
                value.clear();
                inlineText.clear();
            } else if (n == u"v") {
                inValue = true;
            } else if (n == u"is") {
                inInline = true;
            }
        } else if (r.isCharacters()) {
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
                const XlsxStyles::Xf xf = styles.xfs.value(style);
                QVariant v;
                if (type == u"s")
                    v = shared.value(value.toInt());
                else if (type == u"str")
                    v = value;
                else if (type == u"inlineStr")
                    v = inlineText;
                else if (type == u"b")
                    v = value.trimmed() == u"1";
                else if (type == u"e")
                    v = value;
                else if (!value.isEmpty())
                    v = xf.date ? fromSerial(value.toDouble(), xf.timeOnly) : QVariant(value.toDouble());
                Cell& cell = sh.cellRef(col, row);
                cell.value = v;
                cell.format = xf.format;
                col = -1;
            }
        }
    }
}

Workbook readXlsx(const QString& path)
{
    ZipReader zip(path);
    Workbook book;
    // shared strings: every text run of an entry
    QStringList shared;
    {
        QXmlStreamReader r(zip.entry(QStringLiteral("xl/sharedStrings.xml")));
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
                shared << current;
        }
    }
    const XlsxStyles styles = readXlsxStyles(zip.entry(QStringLiteral("xl/styles.xml")), book);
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
        if (r.isStartElement() && r.name() == u"workbookView")
            book.activeSheet = r.attributes().value(QLatin1String("activeTab")).toInt();
        if (!r.isStartElement() || r.name() != u"sheet")
            continue;
        Sheet sh;
        sh.name = r.attributes().value(QLatin1String("name")).toString();
        QString target;
        for (const QXmlStreamAttribute& a : r.attributes()) {
            if (a.name() == u"id")
                target = targets.value(a.value().toString());
        }
        if (target.startsWith(QLatin1Char('/')))
            target = target.mid(1);
        else
            target = QStringLiteral("xl/") + target;
        readXlsxSheet(zip.entry(target), sh, shared, styles);
        book.sheets << sh;
    }
    if (book.sheets.isEmpty())
        throw SpreadsheetError(QStringLiteral("В файле нет листов: %1").arg(path));
    return book;
}

} // namespace

// ==================================================================== .ods

namespace {

const char* kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
const char* kStyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
const char* kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
const char* kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
const char* kFoNs = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
const char* kNumberNs = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";
const char* kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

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

void writeDataStyles(QXmlStreamWriter& w)
{
    const QString num = QString::fromLatin1(kNumberNs), style = QString::fromLatin1(kStyleNs);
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
}

QByteArray odsContent(const Workbook& book)
{
    const QString office = QString::fromLatin1(kOfficeNs), style = QString::fromLatin1(kStyleNs),
                  text = QString::fromLatin1(kTextNs), table = QString::fromLatin1(kTableNs),
                  fo = QString::fromLatin1(kFoNs);
    // Cell styles in use: (format, number kind) -> "ceN"; column widths -> "coN".
    QHash<int, QString> cellStyles;
    QHash<int, QString> columnStyles;
    auto cellStyleKey = [](int format, NumKind kind) { return format * 4 + int(kind); };
    auto kindOf = [](const QVariant& v) {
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
        w.writeAttribute(style, QStringLiteral("column-width"), QStringLiteral("%1mm").arg(it.key() / 100.0));
        w.writeEndElement();
    }
    for (auto it = cellStyles.begin(); it != cellStyles.end(); ++it) {
        const CellFormat& cf = book.formats.at(it.key() / 4);
        const auto kind = NumKind(it.key() % 4);
        w.writeStartElement(style, QStringLiteral("style"));
        w.writeAttribute(style, QStringLiteral("name"), it.value());
        w.writeAttribute(style, QStringLiteral("family"), QStringLiteral("table-cell"));
        if (kind != NoNumber)
            w.writeAttribute(style, QStringLiteral("data-style-name"), QStringLiteral("N%1").arg(int(kind)));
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
            auto flushEmpty = [&] {
                if (empty == 0)
                    return;
                w.writeEmptyElement(table, QStringLiteral("table-cell"));
                if (empty > 1)
                    w.writeAttribute(table, QStringLiteral("number-columns-repeated"), QString::number(empty));
                empty = 0;
            };
            if (row.empty())
                empty = 1;
            for (const Cell& c : row) {
                const QVariant& v = c.value;
                double serial = 0;
                NumKind kind = NoNumber;
                const bool dated = serialOf(v, &serial, &kind);
                const int key = cellStyleKey(c.format, kind);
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
                    if (v.metaType().id() == QMetaType::Bool) {
                        w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("boolean"));
                        w.writeAttribute(office, QStringLiteral("boolean-value"),
                                         v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
                        w.writeTextElement(text, QStringLiteral("p"), v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                    } else if (isNumber(v)) {
                        w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("float"));
                        w.writeAttribute(office, QStringLiteral("value"), QString::number(v.toDouble(), 'g', 17));
                        w.writeTextElement(text, QStringLiteral("p"), QString::number(v.toDouble(), 'g', 15));
                    } else if (dated && kind == TimeNumber) {
                        const QTime t = v.metaType().id() == QMetaType::QTime ? v.toTime() : v.toDateTime().time();
                        w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("time"));
                        w.writeAttribute(office, QStringLiteral("time-value"), t.toString(QStringLiteral("'PT'HH'H'mm'M'ss'S'")));
                        w.writeTextElement(text, QStringLiteral("p"), t.toString(QStringLiteral("H:mm:ss")));
                    } else if (dated) {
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
                        for (const QString& line : v.toString().left(kMaxCellText).split(QLatin1Char('\n')))
                            w.writeTextElement(text, QStringLiteral("p"), line);
                    }
                }
                w.writeEndElement();
            }
            flushEmpty();
            w.writeEndElement();   // table-row
        }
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
    if (zip_close(za) != 0) {
        const QString why = QString::fromUtf8(zip_error_strerror(zip_get_error(za)));
        zip_discard(za);
        throw SpreadsheetError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, why));
    }
}

namespace {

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

QColor odsColorValue(const QString& s)
{
    return s.startsWith(QLatin1Char('#')) ? QColor(s) : QColor();
}

Workbook readOds(const QString& path)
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
                current.fontSize = qRound(a.value(QLatin1String("fo:font-size")).toString().remove(QStringLiteral("pt")).toDouble());
            } else if (q == u"table:table") {
                book.sheets << Sheet();
                sh = &book.sheets.last();
                sh->name = a.value(QLatin1String("table:name")).toString();
                row = col = 0;
            } else if (q == u"table:table-column" && sh) {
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
                    const QString d = a.value(QLatin1String("office:date-value")).toString();
                    cellValue = d.contains(QLatin1Char('T')) ? QVariant(QDateTime::fromString(d.left(19), Qt::ISODate))
                                                             : QVariant(QDate::fromString(d, Qt::ISODate));
                } else if (cellType == u"time") {
                    static const QRegularExpression re(QStringLiteral("PT(\\d+)H(\\d+)M(\\d+)"));
                    const auto m = re.match(a.value(QLatin1String("office:time-value")).toString());
                    cellValue = m.hasMatch() ? QVariant(QDateTime(QDate(1899, 12, 30),
                                                                  QTime(m.captured(1).toInt() % 24, m.captured(2).toInt(),
                                                                        m.captured(3).toInt())))
                                             : QVariant();
                } else {
                    cellValue = QVariant();
                }
            } else if (q == u"text:p" && inCell) {
                inP = true;
                paragraphs << QString();
            } else if (q == u"text:s" && inP) {
                paragraphs.last() += QString(qMax(1, a.value(QLatin1String("text:c")).toInt()), QLatin1Char(' '));
            } else if (q == u"text:tab" && inP) {
                paragraphs.last() += QLatin1Char('\t');
            } else if (q == u"text:line-break" && inP) {
                paragraphs.last() += QLatin1Char('\n');
            }
        } else if (r.isCharacters() && inP) {
            paragraphs.last() += r.text();
        } else if (r.isEndElement()) {
            if (q == u"style:style") {
                if (styleFamily == u"table-cell") {
                    cellFormats.insert(styleName, book.formatIndex(current));
                    timeStyles.insert(styleName, timeDataStyles.contains(cellDataStyle.value(styleName)));
                }
                styleName.clear();
            } else if (q == u"text:p") {
                inP = false;
            } else if ((q == u"table:table-cell" || q == u"table:covered-table-cell") && sh) {
                inCell = false;
                if (cellType == u"string" || (cellType.isEmpty() && !paragraphs.isEmpty()))
                    cellValue = paragraphs.join(QLatin1Char('\n'));
                const int format = cellFormats.value(cellStyle, 0);
                const bool hasContent = cellValue.isValid() || format != 0;
                const int n = hasContent ? qMin(colRepeat, kMaxRepeat) : 0;
                for (int i = 0; i < n; ++i) {
                    for (int rr = 0; rr < qMin(rowRepeat, kMaxRepeat); ++rr) {
                        Cell& c = sh->cellRef(col + i, row + rr);
                        c.value = cellValue;
                        c.format = format;
                    }
                }
                col += colRepeat;
            } else if (q == u"table:table-row") {
                row += rowRepeat;
            } else if (q == u"table:table") {
                sh = nullptr;
            }
        }
    }
    if (r.hasError())
        throw SpreadsheetError(QStringLiteral("Ошибка в файле %1: %2").arg(path, r.errorString()));
    if (book.sheets.isEmpty())
        throw SpreadsheetError(QStringLiteral("В файле нет листов: %1").arg(path));
    return book;
}

} // namespace

Workbook readWorkbook(const QString& path)
{
    ZipReader zip(path);
    const QByteArray mime = zip.entry(QStringLiteral("mimetype"));
    if (mime.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
        return readOds(path);
    return readXlsx(path);
}

} // namespace sheet
