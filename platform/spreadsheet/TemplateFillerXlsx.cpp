// The template filler on Office Open XML workbooks: opening the template,
// choosing and renaming sheets, cells and inserted rows, and saving.
#include "platform/spreadsheet/TemplateFillerXlsx.h"

#include "platform/db/ResultSet.h"

#include <QHash>
#include <QLocale>
#include <algorithm>

namespace sheet {

namespace xlsx {

// Edits one worksheet at a time. selectSheet() writes back the sheet in hand, then loads the next
// one and moves its rows out of the tree into m_rows, keyed by number, so that inserting rows only
// changes keys. Blocks of values wait in m_blocks until the sheet is written. Row insertions and
// renames fix the formulas of the selected sheet at once and are also logged in its ops; save()
// replays that log over the other sheets and the defined names. Changed parts collect in
// m_written, which partData() prefers to the package, and reach the package only in save().
QDomDocument xfParse(const QByteArray& xml, const QString& name)
{
    QDomDocument doc;
    if (!doc.setContent(xml))
        throw SpreadsheetError(QStringLiteral("Файл шаблона повреждён: %1").arg(name));
    return doc;
}

// Drops all child nodes, so a text split over several nodes leaves no remains behind. The handle
// shares its node with the tree, so the change is seen there.
void xfSetText(QDomElement e, const QString& text)
{
    while (e.hasChildNodes())
        e.removeChild(e.firstChild());
    e.appendChild(e.ownerDocument().createTextNode(text));
}

// Columns count from 0, so C7 gives 2. The result is -1 when the reference is missing or cannot be
// read.
int xfCellColumn(const QDomElement& c)
{
    int col = -1, row = -1;
    return parseCellName(c.attribute(QStringLiteral("r")), &col, &row) ? col : -1;
}

// Puts an opaque alpha in front of the color: #1a2b3c becomes FF1A2B3C.
QString xfArgb(const QColor& c)
{
    return QStringLiteral("FF") + c.name().mid(1).toUpper();
}

QByteArray xfNumber(const QVariant& v)
{
    // Integers do not go through double, which would lose digits above 2^53. Unsigned types have
    // their own branch, so values beyond the signed 64-bit range do not turn negative.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return QByteArray::number(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return QByteArray::number(v.toULongLong());
    default:
        return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
}

XlsxFiller::XlsxFiller(const QString& path) : m_pkg(path)
{
    m_book = xfParse(m_pkg.read(QStringLiteral("xl/workbook.xml")), QStringLiteral("workbook.xml"));
    m_rels = xfParse(m_pkg.read(QStringLiteral("xl/_rels/workbook.xml.rels")), QStringLiteral("workbook.xml.rels"));
    // The workbook names its sheets by relationship id, so the ids are resolved to part paths
    // first.
    QHash<QString, QString> targets;
    for (QDomElement r = m_rels.documentElement().firstChildElement(QStringLiteral("Relationship")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("Relationship")))
        targets.insert(r.attribute(QStringLiteral("Id")), partPath(QStringLiteral("xl/"), r.attribute(QStringLiteral("Target"))));
    for (QDomElement s = m_book.documentElement().firstChildElement(QStringLiteral("sheets")).firstChildElement(QStringLiteral("sheet"));
         !s.isNull(); s = s.nextSiblingElement(QStringLiteral("sheet"))) {
        QString rel;
        const QDomNamedNodeMap attrs = s.attributes();
        for (int i = 0; i < attrs.size(); ++i)
            if (attrs.item(i).nodeName().endsWith(QLatin1String(":id")))
                rel = attrs.item(i).nodeValue();
        // The name is stored beside the entry because renameSheet() changes the entry, while
        // followOps() has to start from the name the other sheets still use.
        m_sheets.push_back({s, targets.value(rel), s.attribute(QStringLiteral("name")), {}});
    }
    if (m_sheets.empty() || !m_pkg.has(m_sheets.front().path))
        throw SpreadsheetError(QStringLiteral("В шаблоне нет листов"));
    selectSheet(0);
}

int XlsxFiller::activeSheet() const
{
    const QDomElement view = m_book.documentElement().firstChildElement(QStringLiteral("bookViews")).firstChildElement();
    // A missing view or attribute reads as 0, and a number outside the workbook is brought to the
    // nearest sheet. The constructor guarantees at least one sheet, so the upper bound is not
    // negative.
    return qBound(0, view.attribute(QStringLiteral("activeTab")).toInt(), sheetCount() - 1);
}

void XlsxFiller::selectSheet(int index)
{
    if (index < 0 || index >= sheetCount())
        throw SpreadsheetError(QStringLiteral("В шаблоне нет листа %1").arg(index + 1));
    if (index == m_selected)
        return;
    // Must run before m_selected changes, since the sheet in hand is the one to be written.
    if (m_selected >= 0)
        writeSheet();
    m_selected = index;
    // Read through partData(), so a sheet selected for the second time shows the edits made the
    // first time.
    m_doc = xfParse(partData(current().path), current().path);
    m_data = m_doc.documentElement().firstChildElement(QStringLiteral("sheetData"));
    if (m_data.isNull()) {
        m_data = m_doc.createElement(QStringLiteral("sheetData"));
        m_doc.documentElement().appendChild(m_data);
    }
    m_rows.clear();
    m_blocks.clear();
    m_columnStyles.clear();
    // rows and cells may leave out their numbers: they follow the previous
    int previous = -1;
    // Rows leave the tree here and live in m_rows only; code that searches m_doc for cells finds
    // none from now on.
    while (!m_data.firstChildElement(QStringLiteral("row")).isNull()) {
        QDomElement r = m_data.removeChild(m_data.firstChildElement(QStringLiteral("row"))).toElement();
        // Numbers in the file count from 1, keys of m_rows from 0. A row without a number after
        // row 5 of the file gets key 5.
        const int number = r.hasAttribute(QStringLiteral("r")) ? r.attribute(QStringLiteral("r")).toInt() - 1 : previous + 1;
        int column = -1;
        for (QDomElement c = r.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c"))) {
            column = c.hasAttribute(QStringLiteral("r")) ? xfCellColumn(c) : column + 1;
            // Cells get an explicit reference, so later steps can find their column without
            // counting.
            if (!c.hasAttribute(QStringLiteral("r")))
                c.setAttribute(QStringLiteral("r"), cellName(column, number));
        }
        m_rows[number] = r;
        previous = number;
    }
    for (QDomElement col = m_doc.documentElement().firstChildElement(QStringLiteral("cols")).firstChildElement(QStringLiteral("col"));
         !col.isNull(); col = col.nextSiblingElement(QStringLiteral("col")))
        if (col.hasAttribute(QStringLiteral("style")))
            for (int c = col.attribute(QStringLiteral("min")).toInt(); c <= col.attribute(QStringLiteral("max")).toInt() && c <= 16384; ++c)
                m_columnStyles[c - 1] = col.attribute(QStringLiteral("style")).toInt();
}

// Goes through m_rows, where the rows of the selected sheet are kept. Empty f elements are passed
// over: a cell sharing another cell's formula has no text to edit.
template <typename Edit>
void XlsxFiller::eachFormula(Edit edit)
{
    for (auto& [r, e] : m_rows)
        for (QDomElement c = e.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c"))) {
            QDomElement f = c.firstChildElement(QStringLiteral("f"));
            if (!f.isNull() && !f.text().isEmpty())
                xfSetText(f, edit(f.text()));
        }
}

void XlsxFiller::renameSheet(const QString& name)
{
    const QString old = current().entry.attribute(QStringLiteral("name"));
    if (old == name)
        return;
    current().entry.setAttribute(QStringLiteral("name"), name);
    // A shift by 0 rows leaves the addresses alone and only exchanges the sheet name. Other sheets
    // are not loaded now; the entry added to ops lets save() fix them.
    eachFormula([&](const QString& f) { return package::shiftXlsxReferences(f, 0, 0, false, {old, name}); });
    current().ops.push_back({0, 0, name});
}

void XlsxFiller::activateSheet()
{
    QDomElement view = m_book.documentElement().firstChildElement(QStringLiteral("bookViews")).firstChildElement();
    // Without a view element nothing is recorded, and the workbook opens as it did before.
    if (!view.isNull())
        view.setAttribute(QStringLiteral("activeTab"), m_selected);
}

void XlsxFiller::setCell(int column, int row, const QVariant& value, int style)
{
    if (column < 0 || row < 0)
        return;
    writeCell(rowElement(row), column, value, style);
}

void XlsxFiller::writeRows(int column, int row, RowSource rows, int style)
{
    if (column < 0 || row < 0 || rows.rows <= 0 || rows.columns <= 0)
        return;
    // Nothing is read yet: the source function is called when the sheet is written, so what it
    // captures must live until another sheet is selected or save() runs.
    m_blocks.push_back({column, row, std::move(rows), style});
}

void XlsxFiller::insertRows(int row, int count, bool formatsFromAbove)
{
    if (row < 0 || count <= 0)
        return;
    // the rows
    std::map<int, QDomElement> moved;
    // Keys of a map cannot be changed, so it is rebuilt. Inserting 2 rows at 5 moves row 5 to 7
    // and leaves row 4; rows 5 and 6 have no element until something is written there.
    for (auto& [r, e] : m_rows)
        moved[r >= row ? r + count : r] = e;
    m_rows.swap(moved);
    std::vector<XfBlock> blocks;
    for (XfBlock& b : m_blocks) {
        if (b.row >= row) {
            b.row += count;
        } else if (b.covers(row)) {   // split where the rows open
            // A block of 10 rows at row 2 with 3 rows inserted at 5 keeps rows 2 to 4; the rest
            // becomes a block of 7 rows at row 8 that reads the source from its row 3.
            const int k = row - b.row;
            XfBlock below = b;
            // The function is copied into the lambda, so the lower part does not depend on the
            // block it came from.
            const auto source = b.source.value;
            below.row = row + count;
            below.source.rows = b.source.rows - k;
            below.source.value = [source, k](int r, int c) { return source(r + k, c); };
            b.source.rows = k;
            // Collected apart, because adding to m_blocks inside the loop would invalidate the
            // reference being worked on.
            blocks.push_back(below);
        }
    }
    m_blocks.insert(m_blocks.end(), blocks.begin(), blocks.end());
    // the references of this sheet's formulas and ranges
    const QString name = current().entry.attribute(QStringLiteral("name"));
    for (auto& [r, e] : m_rows) {
        for (QDomElement c = e.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c"))) {
            QDomElement f = c.firstChildElement(QStringLiteral("f"));
            if (f.isNull())
                continue;
            // Shared and array formulas also state the range they cover, which has to move along
            // with the cells.
            if (f.hasAttribute(QStringLiteral("ref")))
                f.setAttribute(QStringLiteral("ref"), package::shiftXlsxReferences(f.attribute(QStringLiteral("ref")), row, count, true, {}));
            if (!f.text().isEmpty())
                xfSetText(f, package::shiftXlsxReferences(f.text(), row, count, true, {name, QString()}));
            // the cached result is stale: the program computes it anew
            const QDomElement v = c.firstChildElement(QStringLiteral("v"));
            if (!v.isNull())
                c.removeChild(v);
        }
    }
    const QDomElement root = m_doc.documentElement();
    // Ranges kept outside the cells. A selection appears twice since it holds both a range and an
    // active cell.
    for (const auto& [tag, attr] : {std::pair{"mergeCell", "ref"}, std::pair{"hyperlink", "ref"}, std::pair{"autoFilter", "ref"},
                                    std::pair{"conditionalFormatting", "sqref"}, std::pair{"dataValidation", "sqref"},
                                    std::pair{"selection", "sqref"}, std::pair{"selection", "activeCell"},
                                    std::pair{"protectedRange", "sqref"}}) {
        const QDomNodeList list = root.elementsByTagName(QString::fromLatin1(tag));
        for (int i = 0; i < list.size(); ++i) {
            QDomElement e = list.at(i).toElement();
            const QString a = QString::fromLatin1(attr);
            if (e.hasAttribute(a))
                e.setAttribute(a, package::shiftXlsxReferences(e.attribute(a), row, count, true, {}));
        }
    }
    // Conditional formats keep their expressions in formula, data validations in formula1 and
    // formula2.
    for (const char* tag : {"formula", "formula1", "formula2"}) {
        const QDomNodeList list = root.elementsByTagName(QString::fromLatin1(tag));
        for (int i = 0; i < list.size(); ++i)
            xfSetText(list.at(i).toElement(), package::shiftXlsxReferences(list.at(i).toElement().text(), row, count, true, {name, QString()}));
    }
    // Only references from other sheets are replayed from this entry; those of the sheet itself
    // have just been shifted and must not be shifted twice.
    current().ops.push_back({row, count, QString()});
    if (formatsFromAbove)
        copyFormatsFromAbove(row, count);
}

void XlsxFiller::save()
{
    // The selected sheet has to be in m_written first, so the loop below sees its current formulas
    // when another sheet has changed.
    writeSheet();
    // references of other parts to the sheets that changed
    for (int i = 0; i < sheetCount(); ++i) {
        Sheet& edited = m_sheets[size_t(i)];
        if (edited.ops.empty())
            continue;
        for (int j = 0; j < sheetCount(); ++j) {
            if (j == i)
                continue;
            const QString path = m_sheets[size_t(j)].path;
            const QByteArray before = partData(path);
            // A cheap test that spares parsing sheets without formulas. It may also match other
            // tags starting with f, which costs only a needless parse.
            if (!before.contains("<f"))
                continue;
            QDomDocument other = xfParse(before, path);
            bool changed = false;
            const QDomNodeList fs = other.elementsByTagName(QStringLiteral("f"));
            for (int k = 0; k < fs.size(); ++k) {
                QDomElement f = fs.at(k).toElement();
                const QString fixed = followOps(f.text(), edited);
                if (fixed != f.text()) {
                    xfSetText(f, fixed);
                    changed = true;
                }
            }
            // A sheet whose formulas come out the same is not written again and keeps its bytes
            // from the template.
            if (changed)
                putPart(path, other.toByteArray(-1));
        }
        // Defined names live in the workbook and may point at any sheet, so they follow each
        // edited sheet as well.
        const QDomNodeList names = m_book.elementsByTagName(QStringLiteral("definedName"));
        for (int k = 0; k < names.size(); ++k) {
            QDomElement n = names.at(k).toElement();
            const QString fixed = followOps(n.text(), edited);
            if (fixed != n.text())
                xfSetText(n, fixed);
        }
    }
    finishWorkbook();
    for (auto& [name, data] : m_written)
        m_pkg.write(name, data, data.size() > (1 << 20));
    m_pkg.commit();
}

QString XlsxFiller::partPath(const QString& base, const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : target.split(QLatin1Char('/'))) {
        if (p == QLatin1String(".."))
            parts.removeLast();
        else if (p != QLatin1String("."))
            parts << p;
    }
    return parts.join(QLatin1Char('/'));
}

QByteArray XlsxFiller::partData(const QString& name) const
{
    const auto it = m_written.find(name);
    return it != m_written.end() ? it->second : m_pkg.read(name);
}

// Replays the log in its order, because each entry refers to the name the sheet had at that
// moment. If rows are inserted in Data, the sheet is renamed to Report and more rows follow, the
// first shift looks for Data and the last one for Report.
QString XlsxFiller::followOps(QString text, const Sheet& edited)
{
    QString name = edited.originalName;
    for (const XfSheetOp& op : edited.ops) {
        if (op.newName.isEmpty()) {
            text = package::shiftXlsxReferences(text, op.first, op.by, false, {name, QString()});
        } else {
            text = package::shiftXlsxReferences(text, 0, 0, false, {name, op.newName});
            name = op.newName;
        }
    }
    return text;
}

// A new row carries no number of its own; its key in m_rows is what places it.
QDomElement XlsxFiller::rowElement(int row)
{
    auto it = m_rows.find(row);
    if (it != m_rows.end())
        return it->second;
    QDomElement e = m_doc.createElement(QStringLiteral("row"));
    m_rows[row] = e;
    return e;
}

void XlsxFiller::copyFormatsFromAbove(int row, int count)
{
    // Nothing is copied when the row above has no element, which includes an insertion at row 0.
    // The iterator stays valid while rowElement() adds rows, as insertion into a map does not
    // disturb it.
    const auto above = m_rows.find(row - 1);
    if (above == m_rows.end())
        return;
    for (int r = row; r < row + count; ++r) {
        QDomElement e = rowElement(r);
        for (const char* a : {"s", "customFormat", "ht", "customHeight"})
            if (above->second.hasAttribute(QString::fromLatin1(a)))
                e.setAttribute(QString::fromLatin1(a), above->second.attribute(QString::fromLatin1(a)));
        for (QDomElement c = above->second.firstChildElement(QStringLiteral("c")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("c")))
            if (c.hasAttribute(QStringLiteral("s")))
                cellElement(e, xfCellColumn(c)).setAttribute(QStringLiteral("s"), c.attribute(QStringLiteral("s")));
    }
}

QDomElement XlsxFiller::cellElement(QDomElement row, int column)
{
    // Cells of a row must stand in column order, so a new one goes before the first cell with a
    // greater column, or at the end if there is none.
    QDomElement after;
    for (QDomElement c = row.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c"))) {
        const int col = xfCellColumn(c);
        if (col == column)
            return c;
        if (col > column) {
            after = c;
            break;
        }
    }
    QDomElement cell = m_doc.createElement(QStringLiteral("c"));
    cell.setAttribute(QStringLiteral("r"), cellName(column, 0));   // the row is set when the sheet is written
    if (after.isNull())
        row.appendChild(cell);
    else
        row.insertBefore(cell, after);
    return cell;
}

} // namespace xlsx

std::unique_ptr<TemplateFiller> makeXlsxFiller(const QString& path)
{
    // The constructor parses the workbook and loads the first sheet, so a damaged file raises its
    // error here.
    return std::make_unique<xlsx::XlsxFiller>(path);
}

} // namespace sheet
