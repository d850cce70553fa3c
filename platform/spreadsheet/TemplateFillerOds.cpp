// The template filler on OpenDocument spreadsheets. Rows and cells of
// content.xml are positional: runs of repeated rows, columns and cells are
// split where an operation needs a single one. A block written in one pass
// into empty rows stands in the document as a marker until the document is
// written, where its rows are streamed.
#include "platform/spreadsheet/TemplateFiller.h"
#include "platform/spreadsheet/TemplatePackage.h"

#include "platform/db/ResultSet.h"

#include <QDateTime>
#include <QDomDocument>
#include <QRegularExpression>
#include <cmath>
#include <map>

namespace sheet {

namespace {

using package::Package;

// Holds content.xml as a DOM tree and edits it in place. Cell, row and column operations ask
// runs() which node covers which index, place() cuts or extends the runs so that the wanted rows
// or columns stand alone, and placeCell() does the same within a row. Positions are computed from
// the tree on demand, so a list of runs is stale as soon as the tree changes. Styles made here are
// named by their index in m_styles, and pending blocks are tied to the tree by the number in their
// marker. save() turns the tree into bytes, replaces the markers with rows and commits the package
// last.
const QString kOfRow = QStringLiteral("table:table-row");
const QString kOfColumn = QStringLiteral("table:table-column");
// A marker's text is this prefix followed by an index into m_blocks; runs() uses it to look up the
// row count and save() to find the place of the rows.
const QString kOfMarker = QStringLiteral("tarvix-block-");
// Row limit of a sheet; insertRows() shortens the empty end of the table when an insertion would
// pass it.
constexpr int kOfMaxRows = 1048576;

// A stretch of equal rows or columns that the document stores as one node. It is a snapshot:
// splitting or inserting nodes does not update it.
struct OfRun {
    QDomNode node;   // an element, or the marker of a block
    // Index of the first row or column of the run, counted from 0 across the whole table; the next
    // run begins at start + count.
    int start = 0;
    int count = 1;
};

// Values waiting for save(). The source function is called only then, so whatever it captures must
// stay alive until the document is written.
struct OfBlock {
    int column = 0;
    RowSource source;
    // With -1 each cell takes the style recorded for its column in m_columnStyles, if there is
    // one.
    int style = -1;
};

// A missing attribute means one item. The lower bound of 1 also covers zero or unreadable text, so
// that a walk over runs advances with each element.
int ofRepeat(const QDomElement& e, const QString& attr)
{
    return std::max(1, e.attribute(attr, QStringLiteral("1")).toInt());
}

// The element is a handle to the shared node, so the change reaches the tree although it is passed
// by value. A count of 1 is the format's default and is written by leaving the attribute out.
void ofSetRepeat(QDomElement e, const QString& attr, int n)
{
    if (n > 1)
        e.setAttribute(attr, n);
    else
        e.removeAttribute(attr);
}

// Cells that carry nothing but a style or a repeat count still leave the row empty. A value, a
// formula, child nodes, a span over several rows or a cell covered by a merge make it occupied,
// because replacing such a row would lose something of the template.
bool ofIsEmptyRow(const QDomElement& row)
{
    for (QDomElement c = row.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.hasAttribute(QStringLiteral("office:value-type")) || c.hasChildNodes() || c.hasAttribute(QStringLiteral("table:formula"))
            || c.hasAttribute(QStringLiteral("table:number-rows-spanned")) || c.tagName() == QLatin1String("table:covered-table-cell"))
            return false;
    }
    return true;
}

// Text of a cell paragraph: runs of spaces, tabs and line breaks as the
// format writes them.
void ofAppendText(QByteArray& out, const QString& text)
{
    // A line break in the value starts a new paragraph, so "a\nb" becomes two text:p elements and
    // an empty text one empty paragraph.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        out += "<text:p>";
        int i = 0;
        while (i < line.size()) {
            const QChar ch = line.at(i);
            if (ch == QLatin1Char('\t')) {
                out += "<text:tab/>";
                // Readers of the format collapse white space, so a space at the start or end of a
                // line or after another space has to be written as a counted text:s element. The
                // first space of a run inside a line stays a plain character.
                ++i;
            } else if (ch == QLatin1Char(' ') && (i == 0 || line.at(i - 1) == QLatin1Char(' ') || i == line.size() - 1)) {
                int n = 0;
                while (i < line.size() && line.at(i) == QLatin1Char(' '))
                    ++n, ++i;
                out += "<text:s text:c=\"" + QByteArray::number(n) + "\"/>";
            } else {
                // Takes plain text up to a tab, or up to a space that is followed by another space
                // or ends the line. For "a  b" this gives "a", then the single space through the j
                // == i case, then text:s with a count of 1, then "b".
                int j = i;
                while (j < line.size() && line.at(j) != QLatin1Char('\t')
                       && !(line.at(j) == QLatin1Char(' ') && (j + 1 < line.size() ? line.at(j + 1) == QLatin1Char(' ') : true)))
                    ++j;
                // Without this step i would not advance on the first of several spaces and the
                // loop would never end.
                if (j == i)   // a single space before others: written with them
                    ++j;
                package::appendEscaped(out, line.mid(i, j - i));
                i = j;
            }
        }
        out += "</text:p>";
    }
}

// A value's cell attributes and paragraphs; empty for an empty value.
QByteArray ofCell(const QVariant& value, const QString& style)
{
    QByteArray out = "<table:table-cell";
    if (!style.isEmpty()) {
        out += " table:style-name=\"";
        package::appendEscaped(out, style);
        out += '"';
    }
    const int id = value.metaType().id();
    QString shown;
    // An empty value still yields a cell element, carrying the style alone: the columns to its
    // right are found by counting cells, so none may be left out.
    if (value.isNull() || !value.isValid() || (id == QMetaType::QString && value.toString().isEmpty())) {
        return out + "/>";
    } else if (id == QMetaType::Bool) {
        out += value.toBool() ? " office:value-type=\"boolean\" office:boolean-value=\"true\"" : " office:value-type=\"boolean\" office:boolean-value=\"false\"";
        shown = value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else if (db::isNumericType(value.metaType())) {
        // Floating point values take the shortest form that reads back as the same number, so 0.1
        // is written as 0.1. Other numeric types go through a 64-bit integer and keep their
        // digits.
        const QByteArray n = id == QMetaType::Double || id == QMetaType::Float ? QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                                                                                : QByteArray::number(value.toLongLong());
        out += " office:value-type=\"float\" office:value=\"" + n + '"';
        shown = QString::fromLatin1(n);
    } else if (id == QMetaType::QDate) {
        shown = value.toDate().toString(Qt::ISODate);
        out += " office:value-type=\"date\" office:date-value=\"" + shown.toLatin1() + '"';
    } else if (id == QMetaType::QDateTime) {
        shown = value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        out += " office:value-type=\"date\" office:date-value=\"" + shown.toLatin1() + '"';
    } else if (id == QMetaType::QTime) {
        const QTime t = value.toTime();
        // The format stores a time of day as a duration: 08:05:00 becomes PT08H05M00S, while the
        // visible paragraph keeps 08:05:00.
        out += " office:value-type=\"time\" office:time-value=\"" + t.toString(QStringLiteral("'PT'HH'H'mm'M'ss'S'")).toLatin1() + '"';
        shown = t.toString(QStringLiteral("HH:mm:ss"));
    } else {
        out += " office:value-type=\"string\"";
        shown = value.toString();
    }
    out += '>';
    ofAppendText(out, shown);
    return out + "</table:table-cell>";
}

class OdsFiller final : public TemplateFiller {
public:
    // Parses the content at once, so a damaged or sheetless template fails here and not during an
    // operation. Names are matched with their prefix as plain text throughout the class, since the
    // document is parsed without namespace processing.
    explicit OdsFiller(const QString& path) : m_pkg(path)
    {
        if (!m_content.setContent(m_pkg.read(QStringLiteral("content.xml"))))
            throw SpreadsheetError(QStringLiteral("Файл шаблона повреждён: content.xml"));
        const QDomNodeList tables = m_content.elementsByTagName(QStringLiteral("table:table"));
        // The elements are handles to nodes of m_content, so edits through m_tables are edits of
        // the document. Their order gives the sheet indexes.
        for (int i = 0; i < tables.size(); ++i)
            m_tables << tables.at(i).toElement();
        if (m_tables.isEmpty())
            throw SpreadsheetError(QStringLiteral("В шаблоне нет листов"));
        m_settings = QString::fromUtf8(m_pkg.read(QStringLiteral("settings.xml")));
    }

    bool isOpenDocument() const override { return true; }
    int sheetCount() const override { return int(m_tables.size()); }

    int activeSheet() const override
    {
        // The settings name the opening sheet by its name, not by a number, so it is looked up
        // among the tables. Without the entry, or with a name that matches no table, the first
        // sheet is reported.
        const auto m = activeTableItem().match(m_settings);
        if (!m.hasMatch())
            return 0;
        for (int i = 0; i < sheetCount(); ++i)
            if (m_tables.at(i).attribute(QStringLiteral("table:name")) == m.captured(2))
                return i;
        return 0;
    }

    void selectSheet(int index) override
    {
        // The message counts sheets from 1, as the user does, so index 2 is reported as sheet 3.
        if (index < 0 || index >= sheetCount())
            throw SpreadsheetError(QStringLiteral("В шаблоне нет листа %1").arg(index + 1));
        m_selected = index;
    }

    void renameSheet(const QString& name) override
    {
        QDomElement t = m_tables[m_selected];
        const QString old = t.attribute(QStringLiteral("table:name"));
        t.setAttribute(QStringLiteral("table:name"), name);
        // Names inside references stand in single quotes with inner quotes doubled: O'Neil becomes
        // 'O''Neil'.
        QString quotedNew = name;
        quotedNew = QLatin1Char('\'') + quotedNew.replace(QStringLiteral("'"), QStringLiteral("''")) + QLatin1Char('\'');
        QString quotedOld = old;
        quotedOld = QLatin1Char('\'') + quotedOld.replace(QStringLiteral("'"), QStringLiteral("''")) + QLatin1Char('\'');
        // The unquoted form of the old name counts only at the start or after a delimiter and
        // directly before the dot, so renaming Data leaves MyData.A1 alone. The dot is only looked
        // at and stays in the text.
        const QRegularExpression plainOld(QStringLiteral("(?<=^|[\\[\\s;:$(=])") + QRegularExpression::escape(old) + QStringLiteral("(?=\\.)"));
        // Both spellings end up quoted, so a new name with spaces stays valid: with Data renamed
        // to Q 1, [$Data.A1] becomes [$'Q 1'.A1].
        eachReference([&](const QString& text, bool) {
            QString s = text;
            s.replace(quotedOld + QLatin1Char('.'), quotedNew + QLatin1Char('.'));
            return s.replace(plainOld, quotedNew);
        });
    }

    void activateSheet() override
    {
        // The settings are edited as text and not through the DOM, so the name has to be escaped
        // here. Settings without an ActiveTable entry stay unchanged.
        const QString name = m_tables.at(m_selected).attribute(QStringLiteral("table:name")).toHtmlEscaped();
        m_settings.replace(activeTableItem(), QStringLiteral("\\1") + name + QStringLiteral("\\3"));
    }

    int style(const CellFormat& f) override
    {
        // Equal formats share one style, which keeps the document small when a caller asks for the
        // same format for many cells.
        for (size_t i = 0; i < m_styles.size(); ++i)
            if (m_styles[i] == f)
                return int(i);
        QDomElement s = m_content.createElement(QStringLiteral("style:style"));
        // The number is the index the format is about to get in m_styles; styleName_() rebuilds
        // the name from that index. Formats must therefore only be appended, never removed or
        // reordered.
        s.setAttribute(QStringLiteral("style:name"), QStringLiteral("tarvix-ce%1").arg(m_styles.size()));
        s.setAttribute(QStringLiteral("style:family"), QStringLiteral("table-cell"));
        if (f.textFormat)
            s.setAttribute(QStringLiteral("style:data-style-name"), textDataStyle());
        if (f.background.isValid()) {
            QDomElement p = m_content.createElement(QStringLiteral("style:table-cell-properties"));
            p.setAttribute(QStringLiteral("fo:background-color"), f.background.name());
            s.appendChild(p);
        }
        if (f.horiJustify > 0) {
            QDomElement p = m_content.createElement(QStringLiteral("style:paragraph-properties"));
            // 1 is start, 2 is center and a greater value is end; 0 or less writes no alignment
            // and leaves it to the defaults.
            p.setAttribute(QStringLiteral("fo:text-align"), f.horiJustify == 1 ? QStringLiteral("start") : f.horiJustify == 2 ? QStringLiteral("center") : QStringLiteral("end"));
            s.appendChild(p);
        }
        if (f.bold || f.italic || f.fontSize > 0 || f.fontColor.isValid()) {
            QDomElement p = m_content.createElement(QStringLiteral("style:text-properties"));
            if (f.bold)
                p.setAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
            if (f.italic)
                p.setAttribute(QStringLiteral("fo:font-style"), QStringLiteral("italic"));
            if (f.fontSize > 0)
                p.setAttribute(QStringLiteral("fo:font-size"), QStringLiteral("%1pt").arg(f.fontSize));
            if (f.fontColor.isValid())
                p.setAttribute(QStringLiteral("fo:color"), f.fontColor.name());
            s.appendChild(p);
        }
        automaticStyles().appendChild(s);
        m_styles.push_back(f);
        return int(m_styles.size()) - 1;
    }

    void setCell(int column, int row, const QVariant& value, int style) override
    {
        if (column < 0 || row < 0)
            return;
        // The row is isolated first, because changing a cell in a row that stands for several
        // would change all of them.
        QDomElement r = place(true, row, 1).toElement();
        QDomElement cell = placeCell(r, column);
        // The style given by the caller wins, then the one the cell already has, then the one set
        // for the column by setColumnsTextFormat().
        QString styleName = style >= 0 ? styleName_(style) : cell.attribute(QStringLiteral("table:style-name"));
        if (styleName.isEmpty())
            styleName = m_columnStyles.value(column);
        QDomDocument frag;
        // The wrapper gives the fragment a single root and declares the prefixes used by ofCell().
        // The node belongs to the parsed fragment, so it is imported into m_content before it can
        // be inserted there.
        frag.setContent("<x xmlns:table=\"t\" xmlns:office=\"o\" xmlns:text=\"x\">" + ofCell(value, styleName) + "</x>");
        QDomElement fresh = m_content.importNode(frag.documentElement().firstChildElement(), true).toElement();
        // pictures and notes of the cell stay with it
        for (QDomElement keep = cell.firstChildElement(); !keep.isNull();) {
            // Inserting the child into the new cell takes it out of the old one, so its next
            // sibling has to be read before the move.
            QDomElement next = keep.nextSiblingElement();
            if (keep.tagName() != QLatin1String("text:p"))
                fresh.insertBefore(keep, fresh.firstChild());
            keep = next;
        }
        // Without the spans a merged range would fall apart when its first cell is replaced.
        for (const char* a : {"table:number-columns-spanned", "table:number-rows-spanned"})
            if (cell.hasAttribute(QString::fromLatin1(a)))
                fresh.setAttribute(QString::fromLatin1(a), cell.attribute(QString::fromLatin1(a)));
        r.replaceChild(fresh, cell);
    }

    void writeRows(int column, int row, RowSource rows, int style) override
    {
        if (column < 0 || row < 0 || rows.rows <= 0 || rows.columns <= 0)
            return;
        // Makes the range begin and end on run borders and exist in full, adding rows past the end
        // if needed; the runs collected next then cover exactly the rows of the block.
        place(true, row, rows.rows);
        std::vector<OfRun> covered;
        // Rows that already belong to another block appear here as a marker, which is not an
        // element and so rules out the fast way below.
        for (const OfRun& run : rowRuns())
            if (run.start >= row && run.start < row + rows.rows)
                covered.push_back(run);
        const bool empty = std::all_of(covered.begin(), covered.end(),
                                       [](const OfRun& r) { return r.node.isElement() && ofIsEmptyRow(r.node.toElement()); });
        if (!empty) {   // rows of the template: cell by cell
            for (int r = 0; r < rows.rows; ++r)
                for (int c = 0; c < rows.columns; ++c) {
                    // Null values are skipped here, so the template's cell stays as it is. An
                    // empty string is not null and does clear the cell.
                    const QVariant v = rows.value(r, c);
                    if (!v.isNull() && v.isValid())
                        setCell(column + c, row + r, v, style);
                }
            return;
        }
        // The number must equal the position that push_back gives the block below. No runs() call
        // may come between the two, as it would look up a block that is not there yet.
        const QDomComment marker = m_content.createComment(kOfMarker + QString::number(m_blocks.size()));
        // The marker goes in before the old rows are removed, since the first of them marks the
        // place. One comment now stands for all rows of the block, however many runs there were.
        covered.front().node.parentNode().insertBefore(marker, covered.front().node);
        for (const OfRun& r : covered)
            r.node.parentNode().removeChild(r.node);
        m_blocks.push_back({column, std::move(rows), style});
    }

    void insertRows(int row, int count, bool formatsFromAbove) override
    {
        if (row < 0 || count <= 0)
            return;
        std::vector<OfRun> runs = rowRuns();
        // When the table ends at or above this row, nothing would move, so neither rows nor
        // references are touched.
        if (runs.empty() || runs.back().start + runs.back().count <= row)
            return;   // nothing below to move
        // Cuts a repeated run at the insertion point, so the new rows can go in before a node that
        // starts exactly at this row.
        QDomNode at = place(true, row, 1);
        QDomElement fresh = m_content.createElement(kOfRow);
        const OfRun* above = nullptr;
        // place() may have split nodes, so the runs are read again. The pointer above refers into
        // this list and must be used before the list is replaced further down.
        runs = rowRuns();
        for (const OfRun& r : runs)
            if (r.start <= row - 1 && row - 1 < r.start + r.count && r.node.isElement())
                above = &r;
        if (formatsFromAbove && above) {
            // A deep copy brings the cell styles and also the contents, so child nodes, values and
            // formulas are stripped from each cell. The repeat count copied along is overwritten
            // with the number of new rows.
            fresh = above->node.cloneNode(true).toElement();
            for (QDomElement c = fresh.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                while (c.hasChildNodes())
                    c.removeChild(c.firstChild());
                for (const char* a : {"office:value-type", "office:value", "office:date-value", "office:time-value", "office:boolean-value",
                                      "office:string-value", "table:formula", "calcext:value-type"})
                    c.removeAttribute(QString::fromLatin1(a));
            }
        } else {
            // A row element needs at least one cell, so a row without formats gets a single empty
            // one.
            fresh.appendChild(m_content.createElement(QStringLiteral("table:table-cell")));
        }
        ofSetRepeat(fresh, QStringLiteral("table:number-rows-repeated"), count);
        at.parentNode().insertBefore(fresh, at);
        // the sheet keeps its size: the empty rows at its end give way
        runs = rowRuns();
        // With 5 rows inserted into a full sheet the overflow is 5, and an empty last run of
        // 1000000 rows shrinks to 999995. The run is shortened only if it is empty and longer than
        // the overflow, so no contents are dropped.
        const int overflow = runs.back().start + runs.back().count - kOfMaxRows;
        if (overflow > 0 && runs.back().node.isElement() && ofIsEmptyRow(runs.back().node.toElement()) && runs.back().count > overflow)
            ofSetRepeat(runs.back().node.toElement(), QStringLiteral("table:number-rows-repeated"), runs.back().count - overflow);
        const QString name = m_tables.at(m_selected).attribute(QStringLiteral("table:name"));
        // All tables are visited, because formulas of other sheets can point at the moved rows by
        // this sheet's name.
        eachReference([&](const QString& text, bool inSelected) {
            return package::shiftOdsReferences(text, row, count, inSelected, name);
        });
    }

    void setColumnsTextFormat(int first, int last) override
    {
        CellFormat text;
        text.textFormat = true;
        const QString name = styleName_(style(text));
        for (int c = first; c <= last; ++c) {
            // The column default serves cells typed in later, while m_columnStyles serves cells
            // written here; both are needed, since cells written here name their style themselves.
            // Each column is split off its run before it is changed.
            place(false, c, 1).toElement().setAttribute(QStringLiteral("table:default-cell-style-name"), name);
            m_columnStyles.insert(c, name);
        }
    }

    void setColumnWidth(int column, double chars) override
    {
        QDomElement s = m_content.createElement(QStringLiteral("style:style"));
        // The sheet number is part of the name, so equal columns of two sheets do not share a
        // width.
        const QString name = QStringLiteral("tarvix-co%1-%2").arg(m_selected).arg(column);
        s.setAttribute(QStringLiteral("style:name"), name);
        s.setAttribute(QStringLiteral("style:family"), QStringLiteral("table-column"));
        QDomElement p = m_content.createElement(QStringLiteral("style:table-column-properties"));
        // Converts through pixels at 96 to the inch into millimetres: 10 characters give 75
        // pixels, and 75 / 96 * 25.4 is written as 19.84mm.
        p.setAttribute(QStringLiteral("style:column-width"), QStringLiteral("%1mm").arg((chars * 7.0 + 5.0) / 96.0 * 25.4, 0, 'f', 2));
        s.appendChild(p);
        automaticStyles().appendChild(s);
        place(false, column, 1).toElement().setAttribute(QStringLiteral("table:style-name"), name);
    }

    void save() override
    {
        // An indent of -1 adds no white space, which could otherwise turn up as text inside the
        // cells.
        QByteArray doc = m_content.toByteArray(-1);
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            // The closing --> belongs to the search text; without it the marker of block 1 would
            // also be found inside that of block 10.
            const QByteArray marker = "<!--" + (kOfMarker + QString::number(i)).toUtf8() + "-->";
            const qsizetype at = doc.indexOf(marker);
            if (at < 0)
                continue;
            QByteArray rows;
            const OfBlock& b = m_blocks[i];
            // An estimate of 60 bytes per cell that only saves reallocations; longer rows still
            // fit.
            rows.reserve(qsizetype(b.source.rows) * b.source.columns * 60);
            const QString styleName = b.style >= 0 ? styleName_(b.style) : QString();
            for (int r = 0; r < b.source.rows; ++r) {
                rows += "<table:table-row>";
                // Cells are positional, so a block starting at column 3 needs one empty cell
                // repeated 3 times before it. At column 0 nothing is written, as a repeat count of
                // 0 makes no sense.
                if (b.column > 0)
                    rows += "<table:table-cell table:number-columns-repeated=\"" + QByteArray::number(b.column) + "\"/>";
                // Null values are written too, as cells with a style only: the rows replaced here
                // were empty, so there is no content to keep.
                for (int c = 0; c < b.source.columns; ++c)
                    rows += ofCell(b.source.value(r, c), styleName.isEmpty() ? m_columnStyles.value(b.column + c) : styleName);
                rows += "</table:table-row>";
            }
            doc = doc.left(at) + rows + doc.mid(at + marker.size());
        }
        m_pkg.write(QStringLiteral("content.xml"), doc, doc.size() > (1 << 20));
        if (!m_settings.isEmpty())
            m_pkg.write(QStringLiteral("settings.xml"), m_settings.toUtf8());
        // A template becomes a document.
        const QByteArray mime = m_pkg.read(QStringLiteral("mimetype"));
        // The type is stated both in the mimetype entry and in the manifest, so both are changed
        // together. The format wants mimetype uncompressed, hence the separate call.
        if (mime.endsWith("-template")) {
            m_pkg.writeStored(QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
            QByteArray manifest = m_pkg.read(QStringLiteral("META-INF/manifest.xml"));
            manifest.replace("application/vnd.oasis.opendocument.spreadsheet-template", "application/vnd.oasis.opendocument.spreadsheet");
            m_pkg.write(QStringLiteral("META-INF/manifest.xml"), manifest);
        }
        // Must stay last, after all the parts have been handed to the package.
        m_pkg.commit();
    }

private:
    static const QRegularExpression& activeTableItem()
    {
        // Three groups split the entry into opening tag, sheet name and closing tag, so the name
        // can be read or replaced without touching the tags.
        static const QRegularExpression re(QStringLiteral("(<config:config-item config:name=\"ActiveTable\"[^>]*>)([^<]*)(</config:config-item>)"));
        return re;
    }

    QString styleName_(int style) const { return QStringLiteral("tarvix-ce%1").arg(style); }

    QDomElement automaticStyles()
    {
        QDomElement root = m_content.documentElement();
        QDomElement a = root.firstChildElement(QStringLiteral("office:automatic-styles"));
        if (a.isNull()) {
            a = m_content.createElement(QStringLiteral("office:automatic-styles"));
            // Automatic styles come before the body in the document, so a missing element is
            // created there and not at the end.
            root.insertBefore(a, root.firstChildElement(QStringLiteral("office:body")));
        }
        // The new styles use these prefixes, which a template without such styles may not declare;
        // without the declarations the saved XML would have unbound prefixes.
        for (const auto& [prefix, ns] : {std::pair{"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
                                         std::pair{"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
                                         std::pair{"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"}})
            if (!root.hasAttribute(QStringLiteral("xmlns:") + QString::fromLatin1(prefix)))
                root.setAttribute(QStringLiteral("xmlns:") + QString::fromLatin1(prefix), QString::fromLatin1(ns));
        return a;
    }

    QString textDataStyle()
    {
        const QString name = QStringLiteral("tarvix-text");
        // One data style serves all text formats. The flag keeps it from being added again, which
        // would leave two styles of the same name.
        if (!m_textStyle) {
            QDomElement t = m_content.createElement(QStringLiteral("number:text-style"));
            t.setAttribute(QStringLiteral("style:name"), name);
            t.appendChild(m_content.createElement(QStringLiteral("number:text-content")));
            automaticStyles().appendChild(t);
            m_textStyle = true;
        }
        return name;
    }

    // The runs of rows (or columns) of the selected table in order; groups
    // and header rows are looked into.
    std::vector<OfRun> runs(const QString& item, const QString& repeatAttr) const
    {
        std::vector<OfRun> out;
        int at = 0;
        // The counter is shared by all levels of the recursion, so rows inside groups continue the
        // numbering of those before them. Rows themselves are not descended into, so a table
        // nested in a cell is not counted.
        const std::function<void(const QDomNode&)> walk = [&](const QDomNode& parent) {
            for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
                if (n.isComment() && n.nodeValue().startsWith(kOfMarker)) {
                    // The marker counts as many rows as its block will have in the saved file, so
                    // positions below a pending block are already right.
                    const int rows = m_blocks[size_t(n.nodeValue().mid(kOfMarker.size()).toInt())].source.rows;
                    out.push_back({n, at, rows});
                    at += rows;
                    continue;
                }
                if (!n.isElement())
                    continue;
                const QDomElement e = n.toElement();
                if (e.tagName() == item) {
                    out.push_back({n, at, ofRepeat(e, repeatAttr)});
                    at += out.back().count;
                } else if (e.tagName().startsWith(item) || (item == kOfRow && e.tagName() == QLatin1String("table:table-header-rows"))
                           || (item == kOfColumn && e.tagName() == QLatin1String("table:table-header-columns"))) {
                    walk(n);   // table:table-row-group, table:table-rows, table:table-column-group ...
                }
            }
        };
        walk(m_tables.at(m_selected));
        return out;
    }
    std::vector<OfRun> rowRuns() const { return runs(kOfRow, QStringLiteral("table:number-rows-repeated")); }
    std::vector<OfRun> columnRuns() const { return runs(kOfColumn, QStringLiteral("table:number-columns-repeated")); }

    // Splits runs so that [index, index + span) starts and ends on run
    // borders (adding runs past the end as needed); the node at index.
    QDomNode place(bool rows, int index, int span)
    {
        const QString item = rows ? kOfRow : kOfColumn;
        const QString repeat = rows ? QStringLiteral("table:number-rows-repeated") : QStringLiteral("table:number-columns-repeated");
        std::vector<OfRun> list = rows ? rowRuns() : columnRuns();
        const int end = list.empty() ? 0 : list.back().start + list.back().count;
        if (end < index + span) {   // more rows (columns) at the end
            QDomElement extra = m_content.createElement(item);
            if (rows)
                extra.appendChild(m_content.createElement(QStringLiteral("table:table-cell")));
            // With 3 rows present, index 5 and span 2 add a run of 4 rows, 3 to 6; the border at 5
            // is then cut below like any other.
            ofSetRepeat(extra, repeat, index + span - end);
            QDomNode parent = list.empty() ? QDomNode(m_tables[m_selected]) : list.back().node.parentNode();
            if (list.empty() && rows) {
                parent.appendChild(extra);
            } else if (list.empty()) {   // columns come before the rows
                QDomElement firstRow = m_tables[m_selected].firstChildElement();
                while (!firstRow.isNull() && !firstRow.tagName().startsWith(kOfRow) && firstRow.tagName() != QLatin1String("table:table-header-rows"))
                    firstRow = firstRow.nextSiblingElement();
                parent.insertBefore(extra, firstRow);
            } else {
                parent.insertAfter(extra, list.back().node);
            }
            list.push_back({extra, end, index + span - end});
        }
        for (const int border : {index, index + span}) {
            for (OfRun& r : list) {
                // A border that already falls on the edge of a run needs no cut.
                if (border <= r.start || border >= r.start + r.count)
                    continue;
                // The rows of a block do not exist as nodes yet, so there is nothing to divide.
                if (!r.node.isElement())
                    throw SpreadsheetError(QStringLiteral("Строки блока нельзя разделить"));
                QDomElement e = r.node.toElement();
                // The copy is taken while the element is still whole, so both halves keep formats
                // and contents; only their counts differ.
                QDomElement rest = e.cloneNode(true).toElement();
                ofSetRepeat(e, repeat, border - r.start);
                ofSetRepeat(rest, repeat, r.start + r.count - border);
                e.parentNode().insertAfter(rest, e);
                break;
            }
            // The first cut changes where runs start, so the second border has to be checked
            // against a fresh list.
            list = rows ? rowRuns() : columnRuns();
        }
        for (const OfRun& r : list)
            if (r.start == index)
                return r.node;
        throw SpreadsheetError(QStringLiteral("Строка не найдена"));
    }

    // Expects a row that stands alone, as place() returns for span 1. Covered cells of merged
    // ranges count as columns too; without them everything to the right of a merge would be off.
    QDomElement placeCell(QDomElement row, int column)
    {
        int at = 0;
        QDomElement last;
        for (QDomElement c = row.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            if (c.tagName() != QLatin1String("table:table-cell") && c.tagName() != QLatin1String("table:covered-table-cell"))
                continue;
            const int n = ofRepeat(c, QStringLiteral("table:number-columns-repeated"));
            if (column < at + n) {
                if (n > 1) {   // the run around the cell split in up to three
                    const QString attr = QStringLiteral("table:number-columns-repeated");
                    // Column 3 in a run of 10 cells starting at column 0 gives 3 cells before, the
                    // cell itself and 6 after. A part of length 0 is not inserted, because
                    // ofSetRepeat() would make it one real cell.
                    QDomElement before = c.cloneNode(true).toElement(), after = c.cloneNode(true).toElement();
                    ofSetRepeat(c, attr, 1);
                    if (column > at) {
                        ofSetRepeat(before, attr, column - at);
                        row.insertBefore(before, c);
                    }
                    if (at + n - column - 1 > 0) {
                        ofSetRepeat(after, attr, at + n - column - 1);
                        row.insertAfter(after, c);
                    }
                }
                return c;
            }
            at += n;
            last = c;
        }
        // The row is shorter than the wanted column, so the distance is filled: with 2 cells
        // present, column 5 needs a gap of 3 before the new cell.
        if (column > at) {
            QDomElement gap = m_content.createElement(QStringLiteral("table:table-cell"));
            ofSetRepeat(gap, QStringLiteral("table:number-columns-repeated"), column - at);
            row.appendChild(gap);
        }
        QDomElement cell = m_content.createElement(QStringLiteral("table:table-cell"));
        row.appendChild(cell);
        return cell;
    }

    // Every formula and cell address of the document through `edit`, told
    // whether the text belongs to the selected table.
    template <typename Edit>
    void eachReference(Edit edit)
    {
        static const QStringList attrs{QStringLiteral("table:formula"), QStringLiteral("table:cell-range-address"),
                                       QStringLiteral("table:base-cell-address"), QStringLiteral("table:print-ranges"),
                                       QStringLiteral("table:end-cell-address"), QStringLiteral("table:target-range-address"),
                                       QStringLiteral("calcext:target-range-address"), QStringLiteral("table:condition"),
                                       QStringLiteral("calcext:value"), QStringLiteral("calcext:base-cell-address")};
        const QDomElement selected = m_tables.at(m_selected);
        // The flag passes down to the descendants, so a cell deep in the selected table still
        // counts as part of it. Pending blocks are only comments in the tree and are not reached.
        const std::function<void(QDomElement, bool)> walk = [&](QDomElement e, bool inSelected) {
            for (; !e.isNull(); e = e.nextSiblingElement()) {
                const bool here = inSelected || e == selected;
                const QDomNamedNodeMap map = e.attributes();
                for (const QString& a : attrs)
                    if (map.contains(a))
                        e.setAttribute(a, edit(e.attribute(a), here && a == QLatin1String("table:formula")));
                walk(e.firstChildElement(), here);
            }
        };
        walk(m_content.documentElement(), false);
    }

    Package m_pkg;
    QDomDocument m_content;
    // Kept as text, since only the name of the opening sheet is changed in it.
    QString m_settings;
    QList<QDomElement> m_tables;
    int m_selected = 0;
    // The index is the number returned by style() and part of the style's name in the document.
    std::vector<CellFormat> m_styles;
    bool m_textStyle = false;
    QHash<int, QString> m_columnStyles;
    // Shared by all sheets and not shortened when another one is selected, because the markers in
    // the tree refer to it by index.
    std::vector<OfBlock> m_blocks;
};

} // namespace

std::unique_ptr<TemplateFiller> makeOdsFiller(const QString& path)
{
    return std::make_unique<OdsFiller>(path);
}

} // namespace sheet
