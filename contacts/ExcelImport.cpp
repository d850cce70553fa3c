// The workbook side of the Excel imports: reading the sheets, telling the
// columns' kinds and the values as the target columns take them.
#include "contacts/ExcelImport.h"

#include "platform/db/Query.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace excelimport {

namespace {

// A number cell as text: whole numbers without a fraction.
QString numberText(double d)
{
    // Below 1e15 a double holds whole numbers exactly and fits qint64, so 12.0 gives "12". The
    // finite test comes first because infinity equals its own floor. Everything else gets up to 15
    // significant digits, which hides binary noise: 0.1 + 0.2 gives "0.3".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

// Goes by the stored type alone: a text cell holding "12" is no number, and neither is a boolean.
bool isNumberValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isDateValue(const QVariant& v)
{
    return v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate;
}

QDateTime dateOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
}

bool isEmptyCell(const QVariant& v)
{
    // Text of blanks only counts as empty; a zero or a false does not.
    return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

// A cell shown as text (headings, text columns).
QString plainText(const QVariant& v)
{
    if (isEmptyCell(v))
        return QString();
    if (isNumberValue(v))
        return numberText(v.toDouble());
    if (isDateValue(v)) {
        const QDateTime dt = dateOf(v);
        // Midnight is taken as "no time given", so such a date is shown without hours.
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    if (v.typeId() == QMetaType::QTime)
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

} // namespace

// row must be a valid index and position not negative. A position past the end of the row gives an
// invalid QVariant, which isEmptyCell treats as empty.
QVariant SheetData::cell(int row, int position) const
{
    const auto& r = rows[size_t(row)];
    return position < int(r.size()) ? r[size_t(position)] : QVariant();
}

// SHA-256 of the file's bytes as 64 hex digits; an empty string means the file could not be opened
// or read.
QString workbookDigest(const QString& path)
{
    QFile file(path);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file))
        return QString();
    return QString::fromLatin1(digest.result().toHex());
}

sheet::Workbook loadWorkbook(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw sheet::SpreadsheetError(QStringLiteral("Файл не найден: ") + path);
    return sheet::readWorkbook(path);
}

// Row 0 of the sheet holds the headings, and data starts at row 1. An index outside the workbook
// gives an empty SheetData.
SheetData sheetData(const sheet::Workbook& book, int index)
{
    SheetData out;
    if (index < 0 || index >= book.sheets.size())
        return out;
    const sheet::Sheet& sh = book.sheets.at(index);
    out.name = sh.name;
    const int columns = sh.columnCount();
    // Data rows up to the last one that holds anything.
    int last = sh.rowCount() - 1;
    auto rowEmpty = [&](int r) {
        for (int c = 0; c < columns; ++c)
            if (!isEmptyCell(sh.value(c, r)))
                return false;
        return true;
    };
    while (last >= 1 && rowEmpty(last))
        --last;
    for (int r = 1; r <= last; ++r) {
        if (rowEmpty(r))
            continue;   // a blank row inside the sheet is no contact
        // The full width is copied, columns without a heading included, so that a column's
        // position can index the row directly.
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row[size_t(c)] = sh.value(c, r);
        out.rows.push_back(std::move(row));
        // Blank rows are dropped, so an index in rows no longer tells the sheet row; the 1-based
        // number is kept beside it. With sheet rows 2 and 4 filled and 3 blank, rowNumbers is 2,
        // 4.
        out.rowNumbers.push_back(r + 1);
    }
    if (!book.readerNote.isEmpty())
        out.notes << book.readerNote;
    // Unread cells carry zero-based positions, hence the + 1 for the message. Those in the heading
    // row are not reported here.
    for (const sheet::UnreadCell& u : sh.unread)
        if (u.row > 0)
            out.notes << QStringLiteral("Лист «%1», строка %2, столбец %3: %4 — ячейка не прочитана.")
                             .arg(sh.name).arg(u.row + 1).arg(sheet::columnLetters(u.column + 1), u.why);
    for (int c = 0; c < columns; ++c) {
        const QString heading = sh.rowCount() > 0 ? plainText(sh.value(c, 0)).trimmed() : QString();
        if (heading.isEmpty())
            continue;
        SheetColumn col;
        // Columns without a heading are skipped, so the index in columns may differ from the
        // position: headings in the first and third columns give positions 0 and 2.
        col.position = c;
        col.heading = heading;
        out.columns << col;
    }
    // Runs last because detectKind reads the rows collected above.
    for (SheetColumn& col : out.columns)
        col.kind = detectKind(out, col.position);
    return out;
}

// Looks at the first kKindRows filled cells of the column; blank ones do not count. One cell of
// another type is enough for text: a date among numbers gives KindText. 1 and 2 give KindInteger,
// 1 and 2.5 give KindFloat.
int detectKind(const SheetData& sheet, int position)
{
    int seen = 0;
    bool dates = true, numbers = true, whole = true;
    for (int r = 0; r < int(sheet.rows.size()) && seen < kKindRows; ++r) {
        const QVariant v = sheet.cell(r, position);
        if (isEmptyCell(v))
            continue;
        ++seen;
        if (!isDateValue(v))
            dates = false;
        if (!isNumberValue(v)) {
            numbers = false;
        } else {
            const double d = v.toDouble();
            // Whole numbers beyond the 32-bit range, such as 3000000000, make the column a float
            // one, since kindSqlType declares integers as int.
            if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
                whole = false;
        }
    }
    // Must precede the tests below: the flags start as true, so a column without values would
    // otherwise pass for dates.
    if (seen == 0)
        return KindText;
    if (dates)
        return KindDate;
    if (numbers)
        return whole ? KindInteger : KindFloat;
    return KindText;
}

QString kindSqlType(int kind)
{
    switch (kind) {
    case KindInteger: return QStringLiteral("int");
    case KindFloat: return QStringLiteral("float");
    case KindDate: return QStringLiteral("datetime");
    default: return QStringLiteral("varchar(250)");
    }
}

QString kindControl(int kind)
{
    return kind == KindDate ? QStringLiteral("DateEdit") : QStringLiteral("Edit");
}

// Reads back the names kindSqlType writes, in any letter case. The match is exact, so varchar(250)
// and every other name end up as text.
int kindOfTypeName(const QString& typeName)
{
    const QString t = typeName.trimmed().toUpper();
    if (t == QLatin1String("INT"))
        return KindInteger;
    if (t == QLatin1String("FLOAT"))
        return KindFloat;
    if (t == QLatin1String("DATETIME"))
        return KindDate;
    return KindText;
}

Target describeColumn(db::Connection& conn, const QString& column)
{
    // PostgreSQL stores the declared length of varchar and char plus 4 in atttypmod: varchar(250)
    // has 254 there, giving 250. A length of 0 means no limit. The name is lowered because
    // unquoted column names are stored in lower case.
    db::Query q(conn, QStringLiteral(
        "select a.atttypid::regtype::text as t, "
        "case when a.atttypid in ('varchar'::regtype, 'bpchar'::regtype) and a.atttypmod > 4 "
        "     then a.atttypmod - 4 else 0 end as len "
        "from pg_attribute a where a.attrelid = 'contacts'::regclass and a.attname = lower(:@col) "
        "and a.attnum > 0 and not a.attisdropped"));
    q.setParam(QStringLiteral("col"), column.trimmed());
    q.open();
    Target t;
    t.column = column.trimmed();
    // A column that contacts does not have is treated as text without a length limit check from
    // the catalog.
    if (q.isEmpty()) {
        t.castType = QStringLiteral("text");
        return t;
    }
    const QString type = q.fieldByName(QStringLiteral("t")).toString();
    t.maxLength = q.fieldByName(QStringLiteral("len")).toInt();
    if (type == QLatin1String("integer") || type == QLatin1String("bigint") || type == QLatin1String("smallint")) {
        t.kind = KindInteger;
        // The exact integer type is kept for the cast, so a bigint column is not narrowed.
        t.castType = type;
    } else if (type == QLatin1String("double precision") || type == QLatin1String("real")) {
        t.kind = KindFloat;
        t.castType = QStringLiteral("double precision");
    } else if (type == QLatin1String("numeric")) {
        t.kind = KindFloat;
        t.castType = QStringLiteral("numeric");
    } else if (type.startsWith(QLatin1String("timestamp")) || type == QLatin1String("date")) {
        t.kind = KindDate;
        t.castType = QStringLiteral("timestamp");
    } else {
        t.kind = KindText;
        t.castType = QStringLiteral("text");
    }
    return t;
}

// Gives the cell as text for the target's castType. Empty cells never become null: numbers get 0,
// dates 1900-01-01 and texts an empty string. cut must point to a bool; it turns true only when a
// text was shortened.
QString valueText(const QVariant& cell, const Target& target, bool* cut)
{
    *cut = false;
    const bool empty = isEmptyCell(cell);
    switch (target.kind) {
    case KindInteger:
    case KindFloat: {
        if (empty)
            return QStringLiteral("0");
        if (isNumberValue(cell)) {
            const double d = cell.toDouble();
            // 17 significant digits are enough to get the same double back from the text.
            return target.kind == KindInteger && d == std::floor(d) ? numberText(d) : QString::number(d, 'g', 17);
        }
        if (cell.typeId() == QMetaType::Bool)
            return cell.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        QString s = plainText(cell).trimmed();
        // Digit grouping by plain or no-break spaces is removed and the decimal comma turned into
        // a point: "1 234,5" becomes "1234.5".
        s.remove(QLatin1Char(' '));
        s.remove(QChar(0x00A0));
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        return s;
    }
    case KindDate: {
        if (empty)
            return QStringLiteral("1900-01-01 00:00:00");
        if (isDateValue(cell))
            return dateOf(cell).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return plainText(cell).trimmed();
    }
    default: {
        QString s = plainText(cell);
        // With maxLength 10, a text of 12 characters keeps its first 10 and sets cut, while one of
        // exactly 10 passes whole.
        if (target.maxLength > 0 && s.size() > target.maxLength) {
            s.truncate(target.maxLength);
            *cut = true;
        }
        return s;
    }
    }
}

} // namespace excelimport
