// The template filler on Office Open XML workbooks. The sheet being filled
// is held as its XML document with the rows taken out of it: the template's
// rows stay elements, blocks written in one pass stay their sources until
// the sheet is written, row by row, in one stream.
#include "platform/spreadsheet/TemplateFiller.h"
#include "platform/spreadsheet/TemplatePackage.h"

#include "platform/db/ResultSet.h"

#include <QDomDocument>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <map>
#include <utility>

namespace sheet {

namespace {

using package::Package;

QDomDocument xfParse(const QByteArray& xml, const QString& name)
{
    QDomDocument doc;
    if (!doc.setContent(xml))
        throw SpreadsheetError(QStringLiteral("Файл шаблона повреждён: %1").arg(name));
    return doc;
}

void xfSetText(QDomElement e, const QString& text)
{
    while (e.hasChildNodes())
        e.removeChild(e.firstChild());
    e.appendChild(e.ownerDocument().createTextNode(text));
}

int xfCellColumn(const QDomElement& c)
{
    int col = -1, row = -1;
    return parseCellName(c.attribute(QStringLiteral("r")), &col, &row) ? col : -1;
}

QString xfArgb(const QColor& c)
{
    return QStringLiteral("FF") + c.name().mid(1).toUpper();
}

QByteArray xfNumber(const QVariant& v)
{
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

// A written block: its first cell and its values.
struct XfBlock {
    int column = 0;
    int row = 0;
    RowSource source;
    int style = -1;
    bool covers(int r) const { return r >= row && r < row + source.rows; }
};

// One operation on a sheet that references elsewhere must follow.
struct XfSheetOp {
    int first = 0;
    int by = 0;         // rows moved
    QString newName;    // or a rename
};

class XlsxFiller final : public TemplateFiller {
public:
    explicit XlsxFiller(const QString& path) : m_pkg(path)
    {
        m_book = xfParse(m_pkg.read(QStringLiteral("xl/workbook.xml")), QStringLiteral("workbook.xml"));
        m_rels = xfParse(m_pkg.read(QStringLiteral("xl/_rels/workbook.xml.rels")), QStringLiteral("workbook.xml.rels"));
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
            m_sheets.push_back({s, targets.value(rel), s.attribute(QStringLiteral("name")), {}});
        }
        if (m_sheets.empty() || !m_pkg.has(m_sheets.front().path))
            throw SpreadsheetError(QStringLiteral("В шаблоне нет листов"));
        selectSheet(0);
    }

    bool isOpenDocument() const override { return false; }
    int sheetCount() const override { return int(m_sheets.size()); }

    int activeSheet() const override
    {
        const QDomElement view = m_book.documentElement().firstChildElement(QStringLiteral("bookViews")).firstChildElement();
        return qBound(0, view.attribute(QStringLiteral("activeTab")).toInt(), sheetCount() - 1);
    }

    void selectSheet(int index) override
    {
        if (index < 0 || index >= sheetCount())
            throw SpreadsheetError(QStringLiteral("В шаблоне нет листа %1").arg(index + 1));
        if (index == m_selected)
            return;
        if (m_selected >= 0)
            writeSheet();
        m_selected = index;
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
        while (!m_data.firstChildElement(QStringLiteral("row")).isNull()) {
            QDomElement r = m_data.removeChild(m_data.firstChildElement(QStringLiteral("row"))).toElement();
            const int number = r.hasAttribute(QStringLiteral("r")) ? r.attribute(QStringLiteral("r")).toInt() - 1 : previous + 1;
            int column = -1;
            for (QDomElement c = r.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c"))) {
                column = c.hasAttribute(QStringLiteral("r")) ? xfCellColumn(c) : column + 1;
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

    void renameSheet(const QString& name) override
    {
        const QString old = current().entry.attribute(QStringLiteral("name"));
        if (old == name)
            return;
        current().entry.setAttribute(QStringLiteral("name"), name);
        eachFormula([&](const QString& f) { return package::shiftXlsxReferences(f, 0, 0, false, {old, name}); });
        current().ops.push_back({0, 0, name});
    }

    void activateSheet() override
    {
        QDomElement view = m_book.documentElement().firstChildElement(QStringLiteral("bookViews")).firstChildElement();
        if (!view.isNull())
            view.setAttribute(QStringLiteral("activeTab"), m_selected);
    }

    int style(const CellFormat& f) override { return xf(f, f.textFormat ? 49 : 0); }

    void setCell(int column, int row, const QVariant& value, int style) override
    {
        if (column < 0 || row < 0)
            return;
        writeCell(rowElement(row), column, value, style);
    }

    void writeRows(int column, int row, RowSource rows, int style) override
    {
        if (column < 0 || row < 0 || rows.rows <= 0 || rows.columns <= 0)
            return;
        m_blocks.push_back({column, row, std::move(rows), style});
    }

    void insertRows(int row, int count, bool formatsFromAbove) override
    {
        if (row < 0 || count <= 0)
            return;
        // the rows
        std::map<int, QDomElement> moved;
        for (auto& [r, e] : m_rows)
            moved[r >= row ? r + count : r] = e;
        m_rows.swap(moved);
        std::vector<XfBlock> blocks;
        for (XfBlock& b : m_blocks) {
            if (b.row >= row) {
                b.row += count;
            } else if (b.covers(row)) {   // split where the rows open
                const int k = row - b.row;
                XfBlock below = b;
                const auto source = b.source.value;
                below.row = row + count;
                below.source.rows = b.source.rows - k;
                below.source.value = [source, k](int r, int c) { return source(r + k, c); };
                b.source.rows = k;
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
        for (const char* tag : {"formula", "formula1", "formula2"}) {
            const QDomNodeList list = root.elementsByTagName(QString::fromLatin1(tag));
            for (int i = 0; i < list.size(); ++i)
                xfSetText(list.at(i).toElement(), package::shiftXlsxReferences(list.at(i).toElement().text(), row, count, true, {name, QString()}));
        }
        current().ops.push_back({row, count, QString()});
        if (formatsFromAbove)
            copyFormatsFromAbove(row, count);
    }

    void setColumnsTextFormat(int first, int last) override
    {
        const int text = xf(CellFormat(), 49);
        editColumns(first, last, [&](QDomElement& col) { col.setAttribute(QStringLiteral("style"), text); });
        for (int c = first; c <= last; ++c)
            m_columnStyles[c] = text;
    }

    void setColumnWidth(int column, double chars) override
    {
        editColumns(column, column, [&](QDomElement& col) {
            col.setAttribute(QStringLiteral("width"), QString::number(chars + 5.0 / 7.0, 'f', 4));
            col.setAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
        });
    }

    void save() override
    {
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
                if (changed)
                    putPart(path, other.toByteArray(-1));
            }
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

private:
    struct Sheet {
        QDomElement entry;   // the sheet's element in workbook.xml
        QString path;
        QString originalName;
        std::vector<XfSheetOp> ops;
        size_t opsOnRelated = 0;   // the ops the related parts have followed
    };

    Sheet& current() { return m_sheets[size_t(m_selected)]; }

    static QString partPath(const QString& base, const QString& target)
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

    QByteArray partData(const QString& name) const
    {
        const auto it = m_written.find(name);
        return it != m_written.end() ? it->second : m_pkg.read(name);
    }
    void putPart(const QString& name, QByteArray data) { m_written[name] = std::move(data); }

    static QString followOps(QString text, const Sheet& edited)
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

    template <typename Edit>
    void eachFormula(Edit edit)
    {
        for (auto& [r, e] : m_rows)
            for (QDomElement c = e.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c"))) {
                QDomElement f = c.firstChildElement(QStringLiteral("f"));
                if (!f.isNull() && !f.text().isEmpty())
                    xfSetText(f, edit(f.text()));
            }
    }

    QDomElement rowElement(int row)
    {
        auto it = m_rows.find(row);
        if (it != m_rows.end())
            return it->second;
        QDomElement e = m_doc.createElement(QStringLiteral("row"));
        m_rows[row] = e;
        return e;
    }

    void copyFormatsFromAbove(int row, int count)
    {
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

    QDomElement cellElement(QDomElement row, int column)
    {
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

    // The style a value is written with: dates need a date format.
    int valueStyle(const QVariant& value, int style)
    {
        double serial = 0;
        NumKind kind = NoNumber;
        if (serialOf(value, &serial, &kind))
            return xf(CellFormat(), kind == DateNumber ? 14 : kind == TimeNumber ? 21 : 22);
        return style;
    }

    // How a value is stored: the cell type ("" for numbers and dates) and
    // the text of its <v>, or of its inline string.
    static QByteArray cellType(const QVariant& value)
    {
        const int id = value.metaType().id();
        if (id == QMetaType::Bool)
            return "b";
        if (db::isNumericType(value.metaType()) || id == QMetaType::QDate || id == QMetaType::QDateTime || id == QMetaType::QTime)
            return QByteArray();
        return "inlineStr";
    }
    static QString cellText(const QVariant& value)
    {
        double serial = 0;
        NumKind kind = NoNumber;
        if (value.metaType().id() == QMetaType::Bool)
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        if (db::isNumericType(value.metaType()))
            return QString::fromLatin1(xfNumber(value));
        if (serialOf(value, &serial, &kind))
            return QString::number(serial, 'g', QLocale::FloatingPointShortest);
        return value.toString().left(32767);
    }
    static bool isEmptyValue(const QVariant& v)
    {
        return v.isNull() || !v.isValid() || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty());
    }
    static bool keepsSpaces(const QString& t) { return !t.isEmpty() && (t.front().isSpace() || t.back().isSpace()); }

    void writeCell(QDomElement row, int column, const QVariant& value, int style)
    {
        QDomElement cell = cellElement(row, column);
        while (cell.hasChildNodes())
            cell.removeChild(cell.firstChild());
        cell.removeAttribute(QStringLiteral("t"));
        if (style < 0 && !cell.hasAttribute(QStringLiteral("s")) && m_columnStyles.count(column))
            style = m_columnStyles[column];
        style = valueStyle(value, style);
        if (style >= 0)
            cell.setAttribute(QStringLiteral("s"), style);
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
            if (keepsSpaces(text))
                holder.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            is.appendChild(holder);
        } else {
            holder = m_doc.createElement(QStringLiteral("v"));
            cell.appendChild(holder);
        }
        holder.appendChild(m_doc.createTextNode(text));
    }

    // A cell of a block written straight into the stream.
    void appendCell(QByteArray& out, const QByteArray& ref, const QVariant& value, int style)
    {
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

    int blockStyle(const XfBlock& b, int column) const
    {
        if (b.style >= 0)
            return b.style;
        const auto it = m_columnStyles.find(column);
        return it == m_columnStyles.end() ? -1 : it->second;
    }

    QByteArray serialize(const QDomElement& e) const
    {
        QString s;
        QTextStream ts(&s);
        e.save(ts, -1);
        return s.toUtf8();
    }

    void writeSheet()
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
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (const auto& [r, e] : m_rows)
            for (QDomElement c = e.firstChildElement(QStringLiteral("c")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("c")))
                maxCol = std::max(maxCol, xfCellColumn(c));
        QDomElement dim = m_doc.documentElement().firstChildElement(QStringLiteral("dimension"));
        if (!dim.isNull() && maxRow >= 0 && maxCol >= 0)
            dim.setAttribute(QStringLiteral("ref"), QStringLiteral("A1:") + cellName(maxCol, maxRow));

        const QByteArray doc = m_doc.toByteArray(-1);
        const QByteArray empty = "<" + m_data.tagName().toUtf8() + "/>";
        const qsizetype at = doc.indexOf(empty);
        if (at < 0)
            throw SpreadsheetError(QStringLiteral("Файл шаблона повреждён: %1").arg(current().path));
        QByteArray out;
        qsizetype cells = 0;
        for (const XfBlock& b : m_blocks)
            cells += qsizetype(b.source.rows) * b.source.columns;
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
            if (dom == m_rows.end() && here.size() == 1) {
                const XfBlock& b = *here.front();
                const QByteArray rowNumber = QByteArray::number(r + 1);
                out += "<row r=\"" + rowNumber + "\">";
                for (int c = 0; c < b.source.columns; ++c) {
                    const int column = b.column + c;
                    if (int(letters.size()) <= column)
                        for (int k = int(letters.size()); k <= column; ++k)
                            letters.push_back(columnLetters(k + 1).toLatin1());
                    appendCell(out, letters[size_t(column)] + rowNumber, b.source.value(r - b.row, c), blockStyle(b, column));
                }
                out += "</row>";
                continue;
            }
            QDomElement e = rowElement(r);
            for (const XfBlock* b : here)
                for (int c = 0; c < b->source.columns; ++c) {
                    const QVariant v = b->source.value(r - b->row, c);
                    if (!v.isNull() && v.isValid())
                        writeCell(e, b->column + c, v, b->style);
                }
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

    // The parts of the sheet placed on its rows follow the moved rows:
    // pictures and charts, notes and their shapes, tables.
    void shiftRelatedParts()
    {
        Sheet& s = current();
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

    template <typename Edit>
    void editColumns(int first, int last, Edit edit)
    {
        if (first < 0 || last < first)
            return;
        QDomElement root = m_doc.documentElement();
        QDomElement cols = root.firstChildElement(QStringLiteral("cols"));
        if (cols.isNull()) {
            cols = m_doc.createElement(QStringLiteral("cols"));
            root.insertBefore(cols, m_data);
        }
        // one element per column of the range, the others kept as they are
        std::map<int, QDomElement> byMin;
        for (QDomElement c = cols.firstChildElement(QStringLiteral("col")); !c.isNull();) {
            QDomElement next = c.nextSiblingElement(QStringLiteral("col"));
            cols.removeChild(c);
            const int lo = c.attribute(QStringLiteral("min")).toInt() - 1, hi = c.attribute(QStringLiteral("max")).toInt() - 1;
            for (int from = lo; from <= hi;) {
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
            if (!previous.isNull() && previous.attribute(QStringLiteral("max")).toInt() == k) {
                QDomElement a = previous.cloneNode(false).toElement(), b = e.cloneNode(false).toElement();
                for (QDomElement* x : {&a, &b}) {
                    x->removeAttribute(QStringLiteral("min"));
                    x->removeAttribute(QStringLiteral("max"));
                }
                if (serialize(a) == serialize(b)) {
                    previous.setAttribute(QStringLiteral("max"), e.attribute(QStringLiteral("max")));
                    continue;
                }
            }
            cols.appendChild(e);
            previous = e;
        }
    }

    // The index of a cell format in the styles part, added when missing.
    int xf(const CellFormat& f, int numFmtId)
    {
        for (const auto& [key, index] : m_xfs)
            if (key.first == f && key.second == numFmtId)
                return index;
        if (m_styles.isNull())
            m_styles = xfParse(m_pkg.read(QStringLiteral("xl/styles.xml")), QStringLiteral("styles.xml"));
        QDomElement root = m_styles.documentElement();
        const auto append = [&](const char* listTag, QDomElement item) {
            QDomElement list = root.firstChildElement(QString::fromLatin1(listTag));
            if (list.isNull())
                throw SpreadsheetError(QStringLiteral("Файл шаблона повреждён: styles.xml"));
            list.appendChild(item);
            const int count = list.elementsByTagName(item.tagName()).size();
            list.setAttribute(QStringLiteral("count"), count);
            return count - 1;
        };
        int fontId = 0, fillId = 0;
        if (f.bold || f.italic || f.fontSize > 0 || f.fontColor.isValid()) {
            QDomElement font = root.firstChildElement(QStringLiteral("fonts")).firstChildElement(QStringLiteral("font"));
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
        if (f.horiJustify > 0) {
            x.setAttribute(QStringLiteral("applyAlignment"), 1);
            QDomElement align = m_styles.createElement(QStringLiteral("alignment"));
            align.setAttribute(QStringLiteral("horizontal"),
                               f.horiJustify == 1 ? QStringLiteral("left") : f.horiJustify == 2 ? QStringLiteral("center") : QStringLiteral("right"));
            x.appendChild(align);
        }
        const int index = append("cellXfs", x);
        m_xfs.push_back({{f, numFmtId}, index});
        return index;
    }

    void finishWorkbook()
    {
        // A template becomes a workbook; the calculation chain names cells
        // that have moved, the program builds it and the values anew.
        QByteArray types = m_pkg.read(QStringLiteral("[Content_Types].xml"));
        const QByteArray typesRead = types;
        types.replace("spreadsheetml.template.main+xml", "spreadsheetml.sheet.main+xml");
        types.replace("ms-excel.template.macroEnabled.main+xml", "ms-excel.sheet.macroEnabled.main+xml");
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
        if (types != typesRead)
            putPart(QStringLiteral("[Content_Types].xml"), types);
        QDomElement root = m_book.documentElement();
        QDomElement calc = root.firstChildElement(QStringLiteral("calcPr"));
        if (calc.isNull()) {
            calc = m_book.createElement(QStringLiteral("calcPr"));
            QDomElement before;
            for (const char* tag : {"sheets", "functionGroups", "externalReferences", "definedNames"})
                if (const QDomElement e = root.firstChildElement(QString::fromLatin1(tag)); !e.isNull())
                    before = e;
            root.insertAfter(calc, before);
        }
        calc.setAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
        putPart(QStringLiteral("xl/workbook.xml"), m_book.toByteArray(-1));
        if (!m_styles.isNull())
            putPart(QStringLiteral("xl/styles.xml"), m_styles.toByteArray(-1));
    }

    Package m_pkg;
    QDomDocument m_book, m_rels, m_styles;
    std::vector<Sheet> m_sheets;
    int m_selected = -1;
    QDomDocument m_doc;
    QDomElement m_data;
    std::map<int, QDomElement> m_rows;
    std::vector<XfBlock> m_blocks;
    std::map<int, int> m_columnStyles;
    std::vector<std::pair<std::pair<CellFormat, int>, int>> m_xfs;
    std::map<QString, QByteArray> m_written;
};

} // namespace

std::unique_ptr<TemplateFiller> makeXlsxFiller(const QString& path)
{
    return std::make_unique<XlsxFiller>(path);
}

} // namespace sheet
