// The template filler on Office Open XML workbooks: how values are stored in
// cells, and the sheet written row by row with the parts that follow its rows.
#include "platform/spreadsheet/TemplateFillerXlsx.h"

#include "platform/db/ResultSet.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>

namespace sheet::xlsx {

// Works out how values are stored in cells and turns the edited sheet into its XML part. Both ways
// of writing share valueStyle, cellType and cellText: writeCell edits row elements, appendCell
// puts text straight into the output. writeSheet merges m_rows and m_blocks in row order, splices
// the rows into the sheet's document and then has shiftRelatedParts pass row moves on to drawings,
// comments and tables. Writing a date can add a cell format through xf, so the styles part has to
// be written out after the sheets.
int XlsxFiller::valueStyle(const QVariant& value, int style)
{
    double serial = 0;
    NumKind kind = NoNumber;
    // A date, time or date with time gets format 14, 21 or 22 on a plain CellFormat, in place of
    // the style passed in. Without a date format its serial would show as an ordinary number.
    if (serialOf(value, &serial, &kind))
        return xf(CellFormat(), kind == DateNumber ? 14 : kind == TimeNumber ? 21 : 22);
    return style;
}

QByteArray XlsxFiller::cellType(const QVariant& value)
{
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return "b";
    // With no type the t attribute is left out, which the file format reads as a number, so date
    // serials are stored like numbers.
    if (db::isNumericType(value.metaType()) || id == QMetaType::QDate || id == QMetaType::QDateTime || id == QMetaType::QTime)
        return QByteArray();
    // Inline text keeps the string in the cell itself, so the shared string table need not be
    // touched.
    return "inlineStr";
}

QString XlsxFiller::cellText(const QVariant& value)
{
    double serial = 0;
    NumKind kind = NoNumber;
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (db::isNumericType(value.metaType()))
        return QString::fromLatin1(xfNumber(value));
    // The shortest form that reads back as the same double, so no part of the time is lost to
    // rounding.
    if (serialOf(value, &serial, &kind))
        return QString::number(serial, 'g', QLocale::FloatingPointShortest);
    // Excel holds at most 32767 characters in a cell, so longer text is cut there.
    return value.toString().left(32767);
}

// Zero, false and a string of spaces are values; null, invalid and the empty string are not.
bool XlsxFiller::isEmptyValue(const QVariant& v)
{
    return v.isNull() || !v.isValid() || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty());
}

void XlsxFiller::writeCell(QDomElement row, int column, const QVariant& value, int style)
{
    QDomElement cell = cellElement(row, column);
    // The old children go together with the type, so that no formula or shared string index of the
    // template stays beside the new value.
    while (cell.hasChildNodes())
        cell.removeChild(cell.firstChild());
    cell.removeAttribute(QStringLiteral("t"));
    // A style passed in wins, then the s the cell already has, and only then the column's style.
    // In the second case style stays -1 and the attribute is left alone, unless valueStyle picks a
    // date format.
    if (style < 0 && !cell.hasAttribute(QStringLiteral("s")) && m_columnStyles.count(column))
        style = m_columnStyles[column];
    style = valueStyle(value, style);
    if (style >= 0)
        cell.setAttribute(QStringLiteral("s"), style);
    // Returning only now means that an empty value clears the cell but keeps or sets its format.
    if (isEmptyValue(value))
        return;
    const QByteArray type = cellType(value);
    const QString text = cellText(value);
    QDomElement holder = cell;
    if (!type.isEmpty())
        cell.setAttribute(QStringLiteral("t"), QString::fromLatin1(type));
    if (type == "inlineStr") {
        QDomElement is = m_doc.createElement(QStringLiteral("is"));
        cell.appendChild(is);
        holder = m_doc.createElement(QStringLiteral("t"));
        // Without this attribute a reader may drop spaces at the ends of the text.
        if (keepsSpaces(text))
            holder.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        is.appendChild(holder);
    } else {
        holder = m_doc.createElement(QStringLiteral("v"));
        cell.appendChild(holder);
    }
    holder.appendChild(m_doc.createTextNode(text));
}

void XlsxFiller::appendCell(QByteArray& out, const QByteArray& ref, const QVariant& value, int style)
{
    // Unlike in writeCell, an empty value leaves no cell at all, so no style is written for it
    // either.
    if (isEmptyValue(value))
        return;
    style = valueStyle(value, style);
    const QByteArray type = cellType(value);
    out += "<c r=\"";
    out += ref;
    out += '"';
    if (style >= 0)
        out += " s=\"" + QByteArray::number(style) + '"';
    if (!type.isEmpty())
        out += " t=\"" + type + '"';
    const QString text = cellText(value);
    if (type == "inlineStr") {
        out += keepsSpaces(text) ? "><is><t xml:space=\"preserve\">" : "><is><t>";
        package::appendEscaped(out, text);
        out += "</t></is></c>";
    } else {
        out += "><v>";
        out += text.toLatin1();
        out += "</v></c>";
    }
}

// A cell without an s attribute gets format 0 rather than that of its column, so the column's
// style is repeated on the cell. The result -1 makes appendCell leave the attribute out.
int XlsxFiller::blockStyle(const XfBlock& b, int column) const
{
    if (b.style >= 0)
        return b.style;
    const auto it = m_columnStyles.find(column);
    return it == m_columnStyles.end() ? -1 : it->second;
}

QByteArray XlsxFiller::serialize(const QDomElement& e) const
{
    QString s;
    QTextStream ts(&s);
    // Indent -1 adds no whitespace; editColumns relies on this text too, to compare elements.
    e.save(ts, -1);
    return s.toUtf8();
}

void XlsxFiller::writeSheet()
{
    // every row in order: template rows and the rows of the blocks
    std::vector<int> order;
    order.reserve(m_rows.size());
    for (const auto& [r, e] : m_rows)
        order.push_back(r);
    int maxRow = order.empty() ? -1 : order.back(), maxCol = -1;
    for (const XfBlock& b : m_blocks) {
        for (int r = 0; r < b.source.rows; ++r)
            order.push_back(b.row + r);
        maxRow = std::max(maxRow, b.row + b.source.rows - 1);
        maxCol = std::max(maxCol, b.column + b.source.columns - 1);
    }
    // Block rows were added block by block and may repeat template rows, while the file needs each
    // row once, ascending. Template rows 0 and 2 with a three-row block at 2 give 0, 2, 2, 3, 4,
    // and then 0, 2, 3, 4.
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (const auto& [r, e] : m_rows)
        for (QDomElement c = e.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c")))
            maxCol = std::max(maxCol, xfCellColumn(c));
    QDomElement dim = m_doc.documentElement().firstChildElement(QStringLiteral("dimension"));
    if (!dim.isNull() && maxRow >= 0 && maxCol >= 0)
        dim.setAttribute(QStringLiteral("ref"), QStringLiteral("A1:") + cellName(maxCol, maxRow));

    const QByteArray doc = m_doc.toByteArray(-1);
    // m_data holds no rows here, so it is saved as one self-closing tag. That text marks the place
    // for the rows; if it is not found, nothing has been written yet and the call throws.
    const QByteArray empty = "<" + m_data.tagName().toUtf8() + "/>";
    const qsizetype at = doc.indexOf(empty);
    if (at < 0)
        throw SpreadsheetError(QStringLiteral("Файл шаблона повреждён: %1").arg(current().path));
    QByteArray out;
    qsizetype cells = 0;
    for (const XfBlock& b : m_blocks)
        cells += qsizetype(b.source.rows) * b.source.columns;
    // Only a size estimate to save reallocations: 1000 rows of 5 cells reserve 200000 bytes for
    // cells and 24000 for rows.
    out.reserve(doc.size() + cells * 40 + qsizetype(order.size()) * 24);
    out += doc.left(at);
    out += "<" + m_data.tagName().toUtf8() + ">";
    std::vector<QByteArray> letters;
    std::vector<const XfBlock*> here;
    for (const int r : order) {
        here.clear();
        for (const XfBlock& b : m_blocks)
            if (b.covers(r))
                here.push_back(&b);
        const auto dom = m_rows.find(r);
        // A row that has no template element and belongs to a single block goes out as text,
        // without building elements. Rows shared with the template or by several blocks take the
        // slower way below.
        if (dom == m_rows.end() && here.size() == 1) {
            const XfBlock& b = *here.front();
            const QByteArray rowNumber = QByteArray::number(r + 1);
            out += "<row r=\"" + rowNumber + "\">";
            for (int c = 0; c < b.source.columns; ++c) {
                const int column = b.column + c;
                // Column letters are computed once and kept for later rows; columnLetters counts
                // from 1, the index from 0.
                if (int(letters.size()) <= column)
                    for (int k = int(letters.size()); k <= column; ++k)
                        letters.push_back(columnLetters(k + 1).toLatin1());
                appendCell(out, letters[size_t(column)] + rowNumber, b.source.value(r - b.row, c), blockStyle(b, column));
            }
            out += "</row>";
            continue;
        }
        QDomElement e = rowElement(r);
        // Where blocks overlap, the later one in m_blocks overwrites the earlier.
        for (const XfBlock* b : here)
            for (int c = 0; c < b->source.columns; ++c) {
                const QVariant v = b->source.value(r - b->row, c);
                // A null leaves the template's cell as it is, whereas an empty string goes to
                // writeCell and clears it.
                if (!v.isNull() && v.isValid())
                    writeCell(e, b->column + c, v, b->style);
            }
        // The row's key decides its number and those of its cells, whatever the elements held
        // before.
        e.setAttribute(QStringLiteral("r"), r + 1);
        e.removeAttribute(QStringLiteral("spans"));   // a hint that no longer holds
        for (QDomElement c = e.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c")))
            c.setAttribute(QStringLiteral("r"), cellName(xfCellColumn(c), r));
        out += serialize(e);
    }
    out += "</" + m_data.tagName().toUtf8() + ">";
    out += doc.mid(at + empty.size());
    putPart(current().path, std::move(out));
    shiftRelatedParts();
}

void XlsxFiller::shiftRelatedParts()
{
    Sheet& s = current();
    // Remembers how many operations have been applied, so that a second write of the sheet does
    // not move the same rows twice.
    const size_t from = std::exchange(s.opsOnRelated, s.ops.size());
    const int slash = int(s.path.lastIndexOf(QLatin1Char('/')));
    const QString relsPath = s.path.left(slash) + QStringLiteral("/_rels/") + s.path.mid(slash + 1) + QStringLiteral(".rels");
    if (!m_pkg.has(relsPath) || std::none_of(s.ops.begin() + qsizetype(from), s.ops.end(), [](const XfSheetOp& o) { return o.by != 0; }))
        return;
    // rows from 0 in drawings and note shapes, cell ranges in notes and tables
    static const QRegularExpression anchorRow(QStringLiteral("(<(?:xdr:|x:)?[Rr]ow>)(\\d+)(</(?:xdr:|x:)?[Rr]ow>)"));
    static const QRegularExpression rangeRef(QStringLiteral("(\\sref=\")([^\"]+)(\")"));
    const QDomDocument rels = xfParse(m_pkg.read(relsPath), relsPath);
    for (QDomElement r = rels.documentElement().firstChildElement(QStringLiteral("Relationship")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("Relationship"))) {
        const QString type = r.attribute(QStringLiteral("Type"));
        const bool anchors = type.endsWith(QLatin1String("/drawing")) || type.endsWith(QLatin1String("/vmlDrawing"));
        if (!anchors && !type.endsWith(QLatin1String("/table")) && !type.endsWith(QLatin1String("/comments")))
            continue;
        const QString path = partPath(s.path.left(slash), r.attribute(QStringLiteral("Target")));
        QString xml = QString::fromUtf8(partData(path));
        // Operations run in the order they were made, since each counts rows as the earlier ones
        // left them. With 2 rows added at 3 and then 1 at 4, row 3 becomes 5 and then 6; the other
        // way round it would end at 5.
        for (size_t k = from; k < s.ops.size(); ++k) {
            const XfSheetOp& op = s.ops[k];
            if (op.by == 0)
                continue;
            QString out;
            qsizetype last = 0;
            auto it = (anchors ? anchorRow : rangeRef).globalMatch(xml);
            while (it.hasNext()) {
                const auto m = it.next();
                const int row = m.captured(2).toInt();
                // Text between matches is copied unchanged. An anchor row counts from 0 like
                // op.first and is compared directly: with first 4 and by 2, row 4 becomes 6 and
                // row 3 stays.
                out += xml.mid(last, m.capturedStart() - last) + m.captured(1)
                    + (anchors ? QString::number(row >= op.first ? row + op.by : row)
                               : package::shiftXlsxReferences(m.captured(2), op.first, op.by, true, {}))
                    + m.captured(3);
                last = m.capturedEnd();
            }
            xml = out + xml.mid(last);
        }
        putPart(path, xml.toUtf8());
    }
}

} // namespace sheet::xlsx
