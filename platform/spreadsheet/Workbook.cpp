/*
 * Implements the in-memory workbook: cell names, growth of the ragged row and column lists, shared
 * cell formats, width conversion and the choice of file writer. Writing a cell goes through
 * cellRef or setBlock, which extend the rows first, while lookups answer out-of-range positions
 * with null, an empty value or 0 and change nothing. Cells hold an index from
 * Workbook::formatIndex, so a format has to be registered before a cell can point at it.
 * writeWorkbook then hands the finished book to the .ods or .xlsx writer.
 */
#include "platform/spreadsheet/Workbook.h"

#include <algorithm>

#include <cmath>

namespace sheet {

// Works in base 26 without a zero digit, hence the n - 1 at both steps. For 28, 27 % 26 gives B
// and 27 / 26 leaves 1, which gives A, so the result is AB. Zero or less gives an empty text.
QString columnLetters(int column1)
{
    QString out;
    for (int n = column1; n > 0; n = (n - 1) / 26)
        out.prepend(QChar(u'A' + (n - 1) % 26));
    return out;
}

QString cellName(int column, int row)
{
    return columnLetters(column + 1) + QString::number(row + 1);
}

// Dollar signs, outer spaces and lower case are accepted, so "$b$3" gives column 1, row 2. The
// outputs are set only on success.
bool parseCellName(const QString& name, int* column, int* row)
{
    const QString s = name.trimmed().toUpper().remove(QLatin1Char('$'));
    int i = 0, col = 0;
    while (i < s.size() && s[i] >= u'A' && s[i] <= u'Z') {
        col = col * 26 + (s[i].unicode() - u'A' + 1);
        ++i;
    }
    if (i == 0 || i == s.size())
        return false;
    bool ok = false;
    const int r = s.mid(i).toInt(&ok);
    if (!ok || r < 1)
        return false;
    *column = col - 1;
    *row = r - 1;
    return true;
}

int Sheet::columnCount() const
{
    size_t n = 0;
    for (const auto& r : rows)
        n = std::max(n, r.size());
    return int(n);
}

const Cell* Sheet::cell(int column, int row) const
{
    if (row < 0 || row >= int(rows.size()) || column < 0 || column >= int(rows[size_t(row)].size()))
        return nullptr;
    return &rows[size_t(row)][size_t(column)];
}

// The reference lasts until the row list or this row grows again; a later call further down or to
// the right can move the cells.
Cell& Sheet::cellRef(int column, int row)
{
    if (row < 0 || column < 0)
        throw SpreadsheetError(QStringLiteral("Неверная ячейка: %1, %2").arg(column).arg(row));
    if (row >= int(rows.size()))
        rows.resize(size_t(row) + 1);
    auto& r = rows[size_t(row)];
    if (column >= int(r.size()))
        r.resize(size_t(column) + 1);
    return r[size_t(column)];
}

QVariant Sheet::value(int column, int row) const
{
    const Cell* c = cell(column, row);
    return c ? c->value : QVariant();
}

void Sheet::insertRows(int index, int count)
{
    if (count <= 0 || index < 0)
        return;
    if (index >= int(rows.size()))
        return;   // nothing below to move
    rows.insert(rows.begin() + index, size_t(count), std::vector<Cell>());
}

void Sheet::setColumnsFormat(int first, int last, int format)
{
    if (first < 0 || last < first)
        return;
    if (last >= int(columnFormats.size()))
        columnFormats.resize(size_t(last) + 1, 0);
    for (int c = first; c <= last; ++c)
        columnFormats[size_t(c)] = format;
}

int Sheet::columnFormat(int column) const
{
    return column >= 0 && column < int(columnFormats.size()) ? columnFormats[size_t(column)] : 0;
}

void Sheet::setBlock(int column, int row, const std::vector<std::vector<QVariant>>& values, int format)
{
    if (column < 0 || row < 0 || values.empty())
        return;
    if (row + values.size() > rows.size())
        rows.resize(row + values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const auto& src = values[i];
        auto& dst = rows[row + i];
        if (dst.size() < column + src.size())
            dst.resize(column + src.size());
        for (size_t c = 0; c < src.size(); ++c) {
            Cell& cell = dst[column + c];
            cell.value = src[c];
            cell.format = format;
        }
    }
}

void Sheet::setColumnWidth(int column, int hundredthsMm)
{
    if (column < 0)
        return;
    if (column >= int(columnWidths.size()))
        columnWidths.resize(size_t(column) + 1, 0);
    columnWidths[size_t(column)] = hundredthsMm;
}

int Sheet::columnWidth(int column) const
{
    return column >= 0 && column < int(columnWidths.size()) ? columnWidths[size_t(column)] : 0;
}

// Index 0 is the plain format because the list starts with one; equal formats share an index.
int Workbook::formatIndex(const CellFormat& f)
{
    const int i = formats.indexOf(f);
    if (i >= 0)
        return i;
    formats << f;
    return formats.size() - 1;
}

// 2540 hundredths of a millimetre are one inch, 96 pixels, and (96 - 5) / 7 gives 13 characters;
// charsToWidth(13) gives 2540 back.
double widthToChars(int hundredthsMm)
{
    const double px = hundredthsMm / 100.0 / 25.4 * 96.0;
    return std::max(0.0, (px - 5.0) / 7.0);
}

int charsToWidth(double chars)
{
    const double px = chars * 7.0 + 5.0;
    return int(std::lround(px / 96.0 * 25.4 * 100.0));
}

void writeWorkbook(const Workbook& book, const QString& path)
{
    if (path.endsWith(QStringLiteral(".ods"), Qt::CaseInsensitive))
        writeOds(book, path);
    else
        writeXlsx(book, path);
}

} // namespace sheet
