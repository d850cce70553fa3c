#include "platform/spreadsheet/GridExport.h"

#include "platform/db/ResultSet.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/spreadsheet/OfficeSuiteDocument.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"

#include <QAbstractItemModel>
#include <cmath>

namespace gridexport {

namespace {

constexpr int kRed = 255;              // stored colour values (0x00BBGGRR)
constexpr int kLightYellow = 0x80FFFF;
const QColor kHeaderFill(0xFF, 0xFF, 0x99);   // colour index 36 of the spreadsheet palette
constexpr int kRowsPerReport = 1000;           // rows written between two progress reports

QString cellText(const QVariant& v)
{
    return datecodec::displayText(v);
}

// A text without the blanks at its end, which the grid does not show and no
// comparison counts; its leading blanks and tabs are part of the value.
QString withoutTrailingBlanks(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).isSpace())
        --end;
    return s.left(end);
}

} // namespace

// A value as the grid shows it: numbers and dates typed, time-only values as
// times, texts whole but for their trailing blanks (leading blanks, quotes,
// tabs and line breaks stay: the file is written directly, nothing passes
// through a tab-separated paste).
QVariant xlsxValue(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QVariant();
    if (db::isNumericType(v.metaType()))
        return v;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return v;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (datecodec::isTimeOnly(dt) && dt.time() == QTime(0, 0))
            return QVariant();
        return v;
    }
    default: {
        const QString s = withoutTrailingBlanks(v.toString());
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    }
}

QString calcText(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return withoutTrailingBlanks(s);
}

QList<Column> gridColumns(const GridView& grid, const QString& excluded)
{
    QList<Column> out;
    for (int c : grid.columnsInOrder()) {
        if (grid.columnName(c).compare(excluded, Qt::CaseInsensitive) == 0)
            continue;
        out << Column{c, grid.columnCaption(c), grid.columnWidth(c)};
    }
    return out;
}

void exportToXlsx(const QAbstractItemModel& model, const QList<Column>& columns, const QStringList& titles,
                  const QString& fileName, const QString& sheetName, const std::function<void(int)>& rowsWritten)
{
    sheet::Workbook styles;
    sheet::CellFormat red;
    red.fontColor = QColor(0xFF, 0, 0);
    const int redFormat = styles.formatIndex(red);
    sheet::CellFormat fill;
    fill.background = kHeaderFill;
    const int fillFormat = styles.formatIndex(fill);
    // The caption colour and the widths cover the columns A up to the N-th
    // letter, so only reports of at most 26 columns get them.
    const bool narrow = !columns.isEmpty() && columns.size() <= 26;

    sheet::XlsxSheetWriter out(fileName, sheetName, styles.formats);
    for (int i = 0; narrow && i < columns.size(); ++i)
        out.setColumnWidth(i, sheet::charsToWidth(20));
    for (int i = 0; i < titles.size() && i < 3; ++i)
        out.writeCell(0, i, sheet::Cell{titles[i], redFormat});
    const int headerRow = 4, firstRecord = 5;
    for (int i = 0; i < columns.size(); ++i)
        out.writeCell(i, headerRow, sheet::Cell{columns[i].caption.trimmed(), narrow ? fillFormat : 0});
    // Rows are written as they are read: a big grid's rows pass through a
    // few blocks at a time, and the file keeps the memory of one row.
    const int rows = model.rowCount();
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < columns.size(); ++i)
            out.writeCell(i, firstRecord + r,
                          sheet::Cell{xlsxValue(model.index(r, columns[i].column).data(Qt::DisplayRole)), 0});
        if (rowsWritten && ((r + 1) % kRowsPerReport == 0 || r + 1 == rows))
            rowsWritten(r + 1);
    }
    out.close();
}

void exportToCalc(const QAbstractItemModel& model, const QList<Column>& columns, const QStringList& titles,
                  OOCalc& calc, double pixelToMM)
{
    const int width = qMax(1, int(columns.size()));
    const int rows = model.rowCount();
    QList<QVariantList> data;
    data.reserve(rows + 6);
    for (int r = 0; r < rows + 6; ++r)
        data << QVariantList(width, QString());
    for (int i = 0; i < titles.size() && i < 3; ++i)
        data[i][0] = titles[i];
    for (int i = 0; i < columns.size(); ++i)
        data[5][i] = calcText(columns[i].caption);
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < columns.size(); ++i)
            data[6 + r][i] = calcText(cellText(model.index(r, columns[i].column).data(Qt::DisplayRole)));
    }

    calc.connect(true);
    calc.open();
    OOCalcSheet* active = calc.sheets()->activeSheet();
    active->cellRangeByPosition(0, 5, width - 1, 5)->setCellBackColor(kLightYellow);
    OOCalcSheet* first = calc.sheets()->byIndex(0);
    first->cellRangeByPosition(0, 0, 0, 3)->charProperties()->setCharColor(kRed);
    first->cellRangeByPosition(0, 0, width - 1, rows + 5)->setDataArray(data);
    for (int i = 0; i < columns.size(); ++i) {
        const int w = int(std::ceil(columns[i].widthPx / pixelToMM * 1000.0 - 1e-9));
        first->columns()->byIndex(i)->setWidth(w);
    }
}

} // namespace gridexport
