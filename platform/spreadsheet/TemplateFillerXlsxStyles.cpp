// The template filler on Office Open XML workbooks: cell formats of the styles
// part, column formats and widths, and the workbook part at the end.
#include "platform/spreadsheet/TemplateFillerXlsx.h"

#include <algorithm>

namespace sheet::xlsx {

// Maintains cell formats in the styles part and column settings in the sheet, and completes the
// workbook's own parts. xf turns a CellFormat and a number format into an index that cells and
// columns refer to, adding to m_styles what it has not made before. The column setters go through
// editColumns, which splits col elements so that an edit reaches only its own columns.
// finishWorkbook writes m_styles and m_book out, so it has to run after the last call that may
// need a new format.
template <typename Edit>
void XlsxFiller::editColumns(int first, int last, Edit edit)
{
    if (first < 0 || last < first)
        return;
    QDomElement root = m_doc.documentElement();
    QDomElement cols = root.firstChildElement(QStringLiteral("cols"));
    // The schema wants cols ahead of the sheet's rows, hence the place right before m_data.
    if (cols.isNull()) {
        cols = m_doc.createElement(QStringLiteral("cols"));
        root.insertBefore(cols, m_data);
    }
    // one element per column of the range, the others kept as they are
    std::map<int, QDomElement> byMin;
    for (QDomElement c = cols.firstChildElement(QStringLiteral("col")); !c.isNull();) {
        // Taken before the removal, because a removed element no longer has a sibling.
        QDomElement next = c.nextSiblingElement(QStringLiteral("col"));
        cols.removeChild(c);
        const int lo = c.attribute(QStringLiteral("min")).toInt() - 1, hi = c.attribute(QStringLiteral("max")).toInt() - 1;
        for (int from = lo; from <= hi;) {
            // Pieces before and after the range stay whole, and columns inside it are cut one by
            // one. An element for columns 0 to 9 with the range 3 to 4 gives 0-2, 3, 4 and 5-9.
            int to = from < first ? std::min(hi, first - 1) : from <= last ? from : hi;
            QDomElement piece = c.cloneNode(true).toElement();
            piece.setAttribute(QStringLiteral("min"), from + 1);
            piece.setAttribute(QStringLiteral("max"), to + 1);
            byMin[from] = piece;
            from = to + 1;
        }
        c = next;
    }
    for (int k = first; k <= last; ++k) {
        // A column that no element covered gets its own, with a width, as the edit may set only a
        // style.
        if (!byMin.count(k)) {
            QDomElement piece = m_doc.createElement(QStringLiteral("col"));
            piece.setAttribute(QStringLiteral("min"), k + 1);
            piece.setAttribute(QStringLiteral("max"), k + 1);
            piece.setAttribute(QStringLiteral("width"), QStringLiteral("9.140625"));
            byMin[k] = piece;
        }
        edit(byMin[k]);
    }
    // equal neighbours joined again
    QDomElement previous;
    for (auto& [k, e] : byMin) {
        // The attribute max counts from 1 and the key from 0, so equality means that the columns
        // touch: max 5 is column index 4, and the next key is 5.
        if (!previous.isNull() && previous.attribute(QStringLiteral("max")).toInt() == k) {
            // Copies are compared without min and max, so that the elements themselves keep their
            // ranges. Any other difference, such as width or style, keeps them apart.
            QDomElement a = previous.cloneNode(false).toElement(), b = e.cloneNode(false).toElement();
            for (QDomElement* x : {&a, &b}) {
                x->removeAttribute(QStringLiteral("min"));
                x->removeAttribute(QStringLiteral("max"));
            }
            if (serialize(a) == serialize(b)) {
                // The element already in the sheet grows and e is dropped; previous stays, so a
                // longer run of equal columns ends up in one element.
                previous.setAttribute(QStringLiteral("max"), e.attribute(QStringLiteral("max")));
                continue;
            }
        }
        cols.appendChild(e);
        previous = e;
    }
}

void XlsxFiller::setColumnsTextFormat(int first, int last)
{
    const int text = xf(CellFormat(), 49);
    editColumns(first, last, [&](QDomElement& col) { col.setAttribute(QStringLiteral("style"), text); });
    // Kept for writeCell and blockStyle, which must put the style on the cells they create.
    for (int c = first; c <= last; ++c)
        m_columnStyles[c] = text;
}

void XlsxFiller::setColumnWidth(int column, double chars)
{
    editColumns(column, column, [&](QDomElement& col) {
        // A width of 10 characters is stored as 10.7143.
        col.setAttribute(QStringLiteral("width"), QString::number(chars + 5.0 / 7.0, 'f', 4));
        col.setAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
    });
}

// Formats are looked up by the pair of CellFormat and number format among those made here, so
// repeated calls, such as one per date cell, add a single entry. Formats already in the template
// are not searched.
int XlsxFiller::xf(const CellFormat& f, int numFmtId)
{
    for (const auto& [key, index] : m_xfs)
        if (key.first == f && key.second == numFmtId)
            return index;
    // Read only on first need; a document that is still null later tells finishWorkbook that the
    // styles did not change.
    if (m_styles.isNull())
        m_styles = xfParse(m_pkg.read(QStringLiteral("xl/styles.xml")), QStringLiteral("styles.xml"));
    QDomElement root = m_styles.documentElement();
    const auto append = [&](const char* listTag, QDomElement item) {
        QDomElement list = root.firstChildElement(QString::fromLatin1(listTag));
        if (list.isNull())
            throw SpreadsheetError(QStringLiteral("Файл шаблона повреждён: styles.xml"));
        // Appending at the end keeps the indexes used by the template's cells valid. With 5 fonts
        // in the list the new one makes the count 6 and gets index 5.
        list.appendChild(item);
        const int count = list.elementsByTagName(item.tagName()).size();
        list.setAttribute(QStringLiteral("count"), count);
        return count - 1;
    };
    // Index 0 refers to the first font and fill of the styles part, used when the format asks for
    // nothing else.
    int fontId = 0, fillId = 0;
    if (f.bold || f.italic || f.fontSize > 0 || f.fontColor.isValid()) {
        QDomElement font = root.firstChildElement(QStringLiteral("fonts")).firstChildElement(QStringLiteral("font"));
        // Starting from a copy of the first font keeps its typeface; only the four properties
        // below are taken out and set anew. The copy leaves the original unchanged for the cells
        // that use it.
        font = font.isNull() ? m_styles.createElement(QStringLiteral("font")) : font.cloneNode(true).toElement();
        for (const char* tag : {"b", "i", "sz", "color"}) {
            const QDomElement old = font.firstChildElement(QString::fromLatin1(tag));
            if (!old.isNull())
                font.removeChild(old);
        }
        const auto add = [&](const char* tag, const char* attr, const QString& value) {
            QDomElement e = m_styles.createElement(QString::fromLatin1(tag));
            if (attr)
                e.setAttribute(QString::fromLatin1(attr), value);
            // Each element goes to the front, so they are added in reverse: color, sz, i, b end up
            // as b, i, sz, color.
            font.insertBefore(e, font.firstChild());
        };
        if (f.fontColor.isValid())
            add("color", "rgb", xfArgb(f.fontColor));
        if (f.fontSize > 0)
            add("sz", "val", QString::number(f.fontSize));
        if (f.italic)
            add("i", nullptr, QString());
        if (f.bold)
            add("b", nullptr, QString());
        fontId = append("fonts", font);
    }
    if (f.background.isValid()) {
        QDomElement fill = m_styles.createElement(QStringLiteral("fill"));
        QDomElement pattern = m_styles.createElement(QStringLiteral("patternFill"));
        pattern.setAttribute(QStringLiteral("patternType"), QStringLiteral("solid"));
        // In a solid pattern the foreground color is the one that fills the cell, so the
        // background asked for goes here.
        QDomElement fg = m_styles.createElement(QStringLiteral("fgColor"));
        fg.setAttribute(QStringLiteral("rgb"), xfArgb(f.background));
        QDomElement bg = m_styles.createElement(QStringLiteral("bgColor"));
        bg.setAttribute(QStringLiteral("indexed"), QStringLiteral("64"));
        pattern.appendChild(fg);
        pattern.appendChild(bg);
        fill.appendChild(pattern);
        fillId = append("fills", fill);
    }
    QDomElement x = m_styles.createElement(QStringLiteral("xf"));
    x.setAttribute(QStringLiteral("numFmtId"), numFmtId);
    x.setAttribute(QStringLiteral("fontId"), fontId);
    x.setAttribute(QStringLiteral("fillId"), fillId);
    x.setAttribute(QStringLiteral("borderId"), 0);
    x.setAttribute(QStringLiteral("xfId"), 0);
    if (numFmtId)
        x.setAttribute(QStringLiteral("applyNumberFormat"), 1);
    if (fontId)
        x.setAttribute(QStringLiteral("applyFont"), 1);
    if (fillId)
        x.setAttribute(QStringLiteral("applyFill"), 1);
    // 1 is left, 2 is center and any higher value is right; at 0 or below no alignment is written.
    if (f.horiJustify > 0) {
        x.setAttribute(QStringLiteral("applyAlignment"), 1);
        QDomElement align = m_styles.createElement(QStringLiteral("alignment"));
        align.setAttribute(QStringLiteral("horizontal"),
                           f.horiJustify == 1 ? QStringLiteral("left") : f.horiJustify == 2 ? QStringLiteral("center") : QStringLiteral("right"));
        x.appendChild(align);
    }
    const int index = append("cellXfs", x);
    // Remembered only once the entry is in the list, so a failed append, which throws, leaves no
    // index behind.
    m_xfs.push_back({{f, numFmtId}, index});
    return index;
}

void XlsxFiller::finishWorkbook()
{
    // A template becomes a workbook; the calculation chain names cells
    // that have moved, the program builds it and the values anew.
    QByteArray types = m_pkg.read(QStringLiteral("[Content_Types].xml"));
    const QByteArray typesRead = types;
    types.replace("spreadsheetml.template.main+xml", "spreadsheetml.sheet.main+xml");
    types.replace("ms-excel.template.macroEnabled.main+xml", "ms-excel.sheet.macroEnabled.main+xml");
    // The part, its relationship and its content type entry go together, since a leftover mention
    // would point to a part that the package no longer has.
    if (m_pkg.has(QStringLiteral("xl/calcChain.xml"))) {
        m_pkg.remove(QStringLiteral("xl/calcChain.xml"));
        for (QDomElement r = m_rels.documentElement().firstChildElement(QStringLiteral("Relationship")); !r.isNull();) {
            QDomElement next = r.nextSiblingElement(QStringLiteral("Relationship"));
            if (r.attribute(QStringLiteral("Target")).endsWith(QLatin1String("calcChain.xml")))
                m_rels.documentElement().removeChild(r);
            r = next;
        }
        putPart(QStringLiteral("xl/_rels/workbook.xml.rels"), m_rels.toByteArray(-1));
        QDomDocument ct = xfParse(types, QStringLiteral("[Content_Types].xml"));
        for (QDomElement o = ct.documentElement().firstChildElement(QStringLiteral("Override")); !o.isNull();
             o = o.nextSiblingElement(QStringLiteral("Override")))
            if (o.attribute(QStringLiteral("PartName")).endsWith(QLatin1String("calcChain.xml"))) {
                ct.documentElement().removeChild(o);
                break;
            }
        types = ct.toByteArray(-1);
    }
    // Compared with the bytes first read, so an ordinary workbook without a calculation chain
    // keeps its content types part untouched.
    if (types != typesRead)
        putPart(QStringLiteral("[Content_Types].xml"), types);
    QDomElement root = m_book.documentElement();
    QDomElement calc = root.firstChildElement(QStringLiteral("calcPr"));
    if (calc.isNull()) {
        calc = m_book.createElement(QStringLiteral("calcPr"));
        QDomElement before;
        // The order of elements in the workbook part is fixed. The loop ends with the last of
        // these four that is present, and calcPr goes right after it.
        for (const char* tag : {"sheets", "functionGroups", "externalReferences", "definedNames"})
            if (const QDomElement e = root.firstChildElement(QString::fromLatin1(tag)); !e.isNull())
                before = e;
        root.insertAfter(calc, before);
    }
    // Formula results saved in the template may no longer fit the filled cells, so the program is
    // told to recalculate everything on opening.
    calc.setAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
    putPart(QStringLiteral("xl/workbook.xml"), m_book.toByteArray(-1));
    if (!m_styles.isNull())
        putPart(QStringLiteral("xl/styles.xml"), m_styles.toByteArray(-1));
}

} // namespace sheet::xlsx
