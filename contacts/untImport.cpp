/*
 * Imports an Excel sheet into the contacts table, making a new table column for each ticked sheet
 * column. The dialog loads a workbook, turns the chosen sheet into SheetData with a guessed kind
 * per column, and lets the user pick columns, types and a target folder. The confirmed choice
 * becomes an ImportJob, which startImport hands to a TImportWorker on its own thread with its own
 * database connection. The worker creates the columns first, because that step fills the targets
 * the row insert is built from, then writes rows block by block and finally renames the fields.
 * Log lines, progress and the end come back as signals handled in the window's thread. Stopping is
 * cooperative: the flag is read between fields and between blocks, and what was committed before
 * stays.
 */
#include "contacts/untImport.h"

#include "card/untContacts.h"
#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <cmath>
#include <freexl.h>

// Set by the TfrmImport constructor and reset by its destructor, so it is null while no such
// window exists.
TfrmImport* frmImport = nullptr;

namespace excelimport {

namespace {

// A number cell as text: whole numbers without a fraction.
QString numberText(double d)
{
    // The finite check and the 1e15 limit keep the cast to qint64 defined and exact: 12.0 becomes
    // "12", while 2.5 falls through to the next return.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 prints as 0.3.
    return QString::number(d, 'g', 15);
}

// Bool is left out on purpose of the callers: plainText and valueText turn it into "1" or "0" in a
// branch of their own.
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
    // A bare date gets midnight, which plainText then recognises and prints without a time.
    return v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
}

bool isEmptyCell(const QVariant& v)
{
    // Text made of blanks counts as empty, but a zero or a false does not.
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
        // Midnight stands for "no time given", so a cell holding exactly 00:00:00 shows the date
        // alone.
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    if (v.typeId() == QMetaType::QTime)
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

// Old .xls workbooks.
sheet::Workbook readXls(const QString& path)
{
    const void* handle = nullptr;
    // The handle can be set even when opening fails, so it is closed here by hand; the Closer
    // below exists only after a successful open.
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        throw sheet::SpreadsheetError(QStringLiteral("Файл не читается как книга Excel: ") + path);
    }
    // Closes the workbook on every way out from here on, including the throws inside the loop.
    struct Closer {
        const void* h;
        ~Closer() { freexl_close(h); }
    } closer{handle};
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        throw sheet::SpreadsheetError(QStringLiteral("Файл не читается как книга Excel: ") + path);
    sheet::Workbook book;
    for (unsigned int i = 0; i < count; ++i) {
        sheet::Sheet sh;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
            sh.name = QString::fromUtf8(name);
        unsigned int rows = 0;
        unsigned short cols = 0;
        // FreeXL reads dimensions and cells from the active worksheet, so the selection has to
        // come first in each round.
        if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(i)) != FREEXL_OK
            || freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
            throw sheet::SpreadsheetError(QStringLiteral("Лист не читается: ") + sh.name);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                // One unreadable cell stays unset and the rest of the sheet is still read.
                if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK)
                    continue;
                QVariant v;
                switch (cell.type) {
                // Whole numbers are stored as double like the other numeric cells; detectKind
                // later tells whole from fractional by value, not by storage type.
                case FREEXL_CELL_INT: v = double(cell.value.int_value); break;
                case FREEXL_CELL_DOUBLE: v = cell.value.double_value; break;
                case FREEXL_CELL_TEXT:
                // fromUtf8 copies the text, which matters because FreeXL's buffer does not outlive
                // the handle.
                case FREEXL_CELL_SST_TEXT: v = QString::fromUtf8(cell.value.text_value); break;
                case FREEXL_CELL_DATE:
                    v = QDateTime(QDate::fromString(QString::fromLatin1(cell.value.text_value), Qt::ISODate), QTime(0, 0));
                    break;
                case FREEXL_CELL_DATETIME:
                    v = QDateTime::fromString(QString::fromLatin1(cell.value.text_value), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    break;
                case FREEXL_CELL_TIME:
                    // A pure time is put on 30.12.1899, the zero day of spreadsheet dates, so it
                    // travels as a QDateTime and counts as a date value.
                    v = QDateTime(QDate(1899, 12, 30), QTime::fromString(QString::fromLatin1(cell.value.text_value), Qt::ISODate));
                    break;
                default: break;
                }
                // Cell types not listed above leave v invalid and are not stored, so they read
                // back as empty.
                if (v.isValid())
                    sh.setValue(c, int(r), v);
            }
        }
        book.sheets << sh;
    }
    return book;
}

} // namespace

// The row index must be valid, as it is not checked; a position past the end of the row gives an
// invalid QVariant, which counts as an empty cell.
QVariant SheetData::cell(int row, int position) const
{
    const auto& r = rows[size_t(row)];
    return position < int(r.size()) ? r[size_t(position)] : QVariant();
}

// The extension picks the reader: ".xls" in any letter case goes to FreeXL, and all else, ".xlsx"
// included, to the sheet library. A missing file is reported as SpreadsheetError, the type
// ExcelConnect catches.
sheet::Workbook loadWorkbook(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw sheet::SpreadsheetError(QStringLiteral("Файл не найден: ") + path);
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return readXls(path);
    return sheet::readWorkbook(path);
}

// Sheet row 0 supplies the headings and the rows below it the data. Columns without a heading are
// not offered, yet their cells stay in the rows, so a column's position remains its index in the
// sheet. An index out of range gives an empty result.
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
    // Looks at all columns, also those without a heading, so a row with a value only there is
    // still kept.
    auto rowEmpty = [&](int r) {
        for (int c = 0; c < columns; ++c)
            if (!isEmptyCell(sh.value(c, r)))
                return false;
        return true;
    };
    // Stops at 1, because row 0 is the heading row and is not data.
    while (last >= 1 && rowEmpty(last))
        --last;
    for (int r = 1; r <= last; ++r) {
        if (rowEmpty(r))
            continue;   // a blank row inside the sheet is no contact
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row[size_t(c)] = sh.value(c, r);
        out.rows.push_back(std::move(row));
    }
    for (int c = 0; c < columns; ++c) {
        // The rowCount check covers a sheet with no rows at all, where there is no heading row to
        // read.
        const QString heading = sh.rowCount() > 0 ? plainText(sh.value(c, 0)).trimmed() : QString();
        if (heading.isEmpty())
            continue;
        SheetColumn col;
        col.position = c;
        col.heading = heading;
        out.columns << col;
    }
    // Has to wait until out.rows is filled, since detectKind samples the values from there.
    for (SheetColumn& col : out.columns)
        col.kind = detectKind(out, col.position);
    return out;
}

// Judges a column by its first kKindRows non-empty cells; blanks do not use up the sample. The
// values 1, 2 and 2.5 give KindFloat, while 1 and "abc" give KindText. Values after the sample can
// still disagree with the result, and the user can change the type in the grid.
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
            // KindInteger becomes an SQL int, so a whole number beyond that range, such as
            // 3000000000, turns the column into float instead of overflowing.
            if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
                whole = false;
        }
    }
    // The three flags start as true, so without this test an empty column would come out as a
    // date.
    if (seen == 0)
        return KindText;
    if (dates)
        return KindDate;
    if (numbers)
        return whole ? KindInteger : KindFloat;
    return KindText;
}

// Gives the SQL type a new column is created with; unknown kinds fall back to text. The dialog
// also uses these names when the type table has too few rows.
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

// The way back from kindSqlType, ignoring case and outer blanks. Anything but the three names,
// including "varchar(250)", is text.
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

// Asks the PostgreSQL catalogue what a contacts column really is, and derives from it how
// valueText formats cells and which cast the insert uses. Names are compared in lower case, as
// unquoted names are stored that way.
Target describeColumn(db::Connection& conn, const QString& column)
{
    // For varchar and bpchar, atttypmod is the declared length plus 4: varchar(250) is stored as
    // 254 and gives len 250. A column with no declared length gives 0, which valueText reads as
    // "no limit".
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
    // A column not in the catalogue is cast as text, and the other members keep their defaults.
    if (q.isEmpty()) {
        t.castType = QStringLiteral("text");
        return t;
    }
    const QString type = q.fieldByName(QStringLiteral("t")).toString();
    t.maxLength = q.fieldByName(QStringLiteral("len")).toInt();
    if (type == QLatin1String("integer") || type == QLatin1String("bigint") || type == QLatin1String("smallint")) {
        t.kind = KindInteger;
        // The exact integer type is kept, so the cast in the insert checks the range of that very
        // column.
        t.castType = type;
    } else if (type == QLatin1String("double precision") || type == QLatin1String("real")) {
        t.kind = KindFloat;
        t.castType = QStringLiteral("double precision");
    } else if (type == QLatin1String("numeric")) {
        t.kind = KindFloat;
        t.castType = QStringLiteral("numeric");
    } else if (type.startsWith(QLatin1String("timestamp")) || type == QLatin1String("date")) {
        t.kind = KindDate;
        // A date column is cast to timestamp as well; PostgreSQL turns it into a date when the row
        // is assigned.
        t.castType = QStringLiteral("timestamp");
    } else {
        t.kind = KindText;
        t.castType = QStringLiteral("text");
    }
    return t;
}

// Turns a cell into the text that the insert casts to the column's type. Text that does not fit
// the type is passed on rather than refused here: the cast then fails in the database and
// writeRows reports the row. The cut pointer must not be null; it becomes true only when text was
// shortened.
QString valueText(const QVariant& cell, const Target& target, bool* cut)
{
    *cut = false;
    const bool empty = isEmptyCell(cell);
    switch (target.kind) {
    case KindInteger:
    case KindFloat: {
        // Blank cells are written as 0 in number columns and as 1900-01-01 in date columns, not as
        // NULL.
        if (empty)
            return QStringLiteral("0");
        if (isNumberValue(cell)) {
            const double d = cell.toDouble();
            // Seventeen digits bring a double back unchanged. A fraction aimed at an integer
            // column stays as it is, so 2.5 is sent as "2.5" and refused by the cast instead of
            // being rounded silently.
            return target.kind == KindInteger && d == std::floor(d) ? numberText(d) : QString::number(d, 'g', 17);
        }
        if (cell.typeId() == QMetaType::Bool)
            return cell.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        QString s = plainText(cell).trimmed();
        // Numbers typed as text lose ordinary and non-breaking spaces and get a decimal point: "1
        // 234,5" becomes "1234.5".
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
        // Text in a date column goes out as typed; the server's own date parsing decides whether
        // it is accepted.
        return plainText(cell).trimmed();
    }
    default: {
        QString s = plainText(cell);
        if (target.maxLength > 0 && s.size() > target.maxLength) {
            s.truncate(target.maxLength);
            *cut = true;
        }
        return s;
    }
    }
}

// ---------------------------------------------------------------------------
// The run

namespace {

// A text[] literal of the values (every element quoted).
QString arrayLiteral(const QStringList& values)
{
    // Quoting every element keeps commas, braces, empty strings and the word NULL as plain data
    // inside the array.
    QString out = QStringLiteral("{");
    for (int i = 0; i < values.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        QString v = values.at(i);
        // Backslashes must be doubled before quotes are escaped; the other way round, the
        // backslash just added for a quote would be doubled too and the quote would end the
        // element.
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        out += QLatin1Char('"') + v + QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

} // namespace

TImportWorker::TImportWorker(ImportJob job, QObject* parent) : QObject(parent), m_job(std::move(job)) {}

// The body of the import thread. Database and standard exceptions end up as the text of the
// finished signal. The connection lives inside the try block, so it is already gone when finished
// is emitted.
void TImportWorker::run()
{
    QString error;
    try {
        db::Connection conn;
        m_job.params.applicationName = QStringLiteral("Tarvix CRM (import)");
        conn.open(m_job.params);
        TfrmMain::InitWorkerSession(conn);
        try {
            createFields(conn);
            // A stop during createFields skips the rows, but the fields made up to then are still
            // renamed below.
            if (!m_stop)
                importRows(conn);
        } catch (...) {
            // The fields made so far keep their names however the run ended.
            try {
                // A second failure here is dropped, so the rethrow below reports the error that
                // really ended the run.
                renameFields(conn);
            } catch (...) {
            }
            throw;
        }
        renameFields(conn);
    } catch (const db::DbError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    emit finished(m_stop, error);
}

// Creates a column for each requested field, puts a label and an input on the user's card, and
// appends a Target to m_job.targets, from which importRows builds its statement. Columns committed
// before a stop or an error stay in the table.
void TImportWorker::createFields(db::Connection& conn)
{
    // The new fields go below the elements the importer's card already
    // has, one label and edit per line.
    db::Query bottom(conn, QStringLiteral(
        "select coalesce(max(coalesce(cp.Y, cd.Y, 0) + greatest(coalesce(cp.Height, 0), 21, "
        "coalesce(cp.shapeY2, 0) - coalesce(cp.Y, cd.Y, 0))), 0) as B "
        "from contacts_design cd left join component_position cp on cp.id_component = cd.id and cp.id_user = cd.id_user "
        "where cd.id_user = :@id_user"));
    bottom.setParam(QStringLiteral("id_user"), m_job.userId);
    bottom.open();
    // B is the lowest edge on the card, counting at least 21 for each element's height. With one
    // element at Y 100 and height 30, B is 130, the first new line goes to 140 and the next to
    // 165. An empty card starts at 10.
    int y = bottom.fieldByName(QStringLiteral("B")).toInt() + 10;
    for (const NewField& f : m_job.newFields) {
        if (m_stop)
            return;
        // During the run the field is registered under its heading in square brackets;
        // renameFields looks for exactly this form to take the brackets off.
        const QString bracketed = QLatin1Char('[') + f.heading + QLatin1Char(']');
        const QString type = kindSqlType(f.kind);
        const QString control = kindControl(f.kind);
        // Adding a column locks Contacts: one short transaction per field.
        db::Transaction tx(conn);
        db::Query col(conn, QStringLiteral("exec INSERT_COLUMN_MOVE :@Component, :@FieldName, :@TypeNewField, :@Guide, :@id_user"));
        col.setParam(QStringLiteral("Component"), control);
        col.setParam(QStringLiteral("FieldName"), bracketed);
        col.setParam(QStringLiteral("TypeNewField"), type);
        col.setParam(QStringLiteral("Guide"), 0);
        col.setParam(QStringLiteral("id_user"), m_job.userId);
        col.open();
        // The procedure reports the column's actual name, which need not equal the heading;
        // everything later addresses the column by it.
        const QString realName = col.fieldByName(QStringLiteral("RealName")).toString();
        // The inner y hides the outer one, so the running position changes only through the step
        // of 25 below.
        auto element = [&](const QString& component, const QString& fieldName, int x, int y) {
            db::Query el(conn, QStringLiteral("exec INSERT_NEW_ELEMENT :@Component, :@FieldName, :@TypeNewField, :@X, :@Y, "
                                              ":@id_user, :@ShowButton, :@ID_ELEMENT OUTPUT"));
            el.setParam(QStringLiteral("Component"), component);
            el.setParam(QStringLiteral("FieldName"), fieldName);
            el.setParam(QStringLiteral("TypeNewField"), type);
            el.setParam(QStringLiteral("X"), x);
            el.setParam(QStringLiteral("Y"), y);
            el.setParam(QStringLiteral("id_user"), m_job.userId);
            el.setParam(QStringLiteral("ShowButton"), 0);
            el.setParam(QStringLiteral("ID_ELEMENT"), QVariant());
            el.execSQL();
        };
        // Label and input share one line, at X 10 and 260. The label shows the plain heading,
        // while the input carries the bracketed field name.
        element(QStringLiteral("Label"), f.heading, 10, y);
        element(control, bracketed, 260, y);
        y += 25;
        tx.commit();
        // Noted only after the commit, so renameFields deals with columns that really exist.
        m_created << realName;
        // Read back from the catalogue instead of derived from f.kind, so length and cast match
        // the column as it was created.
        Target t = describeColumn(conn, realName);
        t.position = f.position;
        t.heading = f.heading;
        m_job.targets << t;
    }
}

// Takes the brackets off the names of the created fields, so "[Город]" becomes "Город". m_created
// holds only column names, so each requested heading is tried until an update hits a row; since
// the old name is part of the condition, a wrong heading changes nothing.
void TImportWorker::renameFields(db::Connection& conn)
{
    for (const QString& column : std::as_const(m_created)) {
        for (const NewField& f : std::as_const(m_job.newFields)) {
            db::Query q(conn, QStringLiteral("update Field_Name set Field_Name = :@FIELD_NAME "
                                             "where lower(Field) = lower(:@Field) and Field_Name = :@OLD_FIELD_NAME"));
            q.setParam(QStringLiteral("FIELD_NAME"), f.heading);
            q.setParam(QStringLiteral("Field"), column);
            q.setParam(QStringLiteral("OLD_FIELD_NAME"), QLatin1Char('[') + f.heading + QLatin1Char(']'));
            if (q.execSQL() > 0)
                break;
        }
    }
    m_created.clear();
}

// Adds a numbered subfolder under the job's folder and opens it to the roles of the importing
// user. It runs inside the caller's transaction, so the folder is committed together with its
// first block of rows.
int TImportWorker::newFolder(db::Connection& conn, int number)
{
    db::Query add(conn, QStringLiteral("exec Insert_Tree :@name, :@id_parent, :@id_user, :@number OUTPUT"));
    add.setParam(QStringLiteral("name"), QString::number(number));
    add.setParam(QStringLiteral("id_parent"), m_job.folder);
    add.setParam(QStringLiteral("id_user"), m_job.userId);
    add.setParam(QStringLiteral("number"), QVariant());
    add.execSQL();
    // The new id comes back through the OUTPUT parameter, which was bound as an empty value above.
    const int id = add.paramValue(QStringLiteral("number")).toInt();
    // One grant per role; distinct avoids double rows when tUserRole lists the same role twice for
    // the user.
    db::Query grant(conn, QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) "
                                         "select distinct id_role, CAST(:@id_tree AS integer), 1 from tUserRole where id_user = CAST(:@id_user AS integer)"));
    grant.setParam(QStringLiteral("id_tree"), id);
    grant.setParam(QStringLiteral("id_user"), m_job.userId);
    grant.execSQL();
    return id;
}

// Builds the log text of a row with the same valueText conversion the insert uses, so the log
// shows what was sent. Shortened values are described in notes, which may be null if the caller
// does not want them.
QString TImportWorker::rowText(int row, QStringList* notes) const
{
    QStringList values;
    for (const Target& t : m_job.targets) {
        const auto& r = m_job.rows[size_t(row)];
        const QVariant cell = t.position < int(r.size()) ? r[size_t(t.position)] : QVariant();
        bool cut = false;
        values << valueText(cell, t, &cut);
        if (cut && notes)
            *notes << QStringLiteral("значение столбца \"%1\" обрезано до %2 символов").arg(t.heading).arg(t.maxLength);
    }
    return values.join(QLatin1Char(','));
}

// Writes count rows from index first and returns the indexes that failed. A block is tried as one
// statement; if that fails it is undone and the function calls itself for each row with single
// set. If the second of three rows is bad, rows 0 and 2 get written and the result is [1]. The
// caller must have a transaction open, as savepoints need one.
QList<int> TImportWorker::writeRows(db::Connection& conn, int first, int count, int folder, bool single)
{
    // The values are turned from rows into one list per target, all of equal length, because
    // unnest puts the n-th elements of its arrays together into row n.
    QList<QStringList> columns(m_job.targets.size());
    for (int r = first; r < first + count; ++r) {
        const auto& row = m_job.rows[size_t(r)];
        for (int i = 0; i < m_job.targets.size(); ++i) {
            const Target& t = m_job.targets.at(i);
            bool cut = false;
            columns[i] << valueText(t.position < int(row.size()) ? row[size_t(t.position)] : QVariant(), t, &cut);
        }
    }
    auto run = [&] {
        db::Query q(conn, m_insert);
        for (int i = 0; i < columns.size(); ++i)
            q.setParam(QStringLiteral("v%1").arg(i), arrayLiteral(columns.at(i)));
        q.setParam(QStringLiteral("id_user"), m_job.userId);
        q.setParam(QStringLiteral("id_tree"), folder);
        q.execSQL();
    };
    QList<int> failed;
    if (!single) {
        // After an error PostgreSQL refuses further statements in the transaction until it is
        // rolled back; going back to a savepoint clears this without losing a folder created just
        // before.
        conn.exec(QStringLiteral("SAVEPOINT import_batch"));
        try {
            run();
            conn.exec(QStringLiteral("RELEASE SAVEPOINT import_batch"));
            return failed;
        } catch (const db::DbError& e) {
            // With the connection gone there is nothing to roll back to, so the error ends the
            // whole import instead of marking rows as failed.
            if (e.connectionLost())
                throw;
            conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT import_batch"));
            // Rolling back to a savepoint leaves it defined, so it is released as well before the
            // retry sets new ones.
            conn.exec(QStringLiteral("RELEASE SAVEPOINT import_batch"));
        }
        // Row by row: a failing row is rolled back alone.
        for (int r = first; r < first + count; ++r)
            failed << writeRows(conn, r, 1, folder, true);
        return failed;
    }
    conn.exec(QStringLiteral("SAVEPOINT import_row"));
    try {
        run();
        conn.exec(QStringLiteral("RELEASE SAVEPOINT import_row"));
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        // The number counts the rows kept by sheetData from 1, without the heading and blank rows,
        // so it is not the row number in Excel.
        qCInfo(lcContacts) << "import row" << first + 1 << "not written:" << e.message();
        conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT import_row"));
        conn.exec(QStringLiteral("RELEASE SAVEPOINT import_row"));
        failed << first;
    }
    return failed;
}

void TImportWorker::importRows(db::Connection& conn)
{
    // One statement writes a block of rows: the contacts, their responsible
    // user and their folder link. Values are bound, names quoted.
    QStringList cols, casts, vars, arrays;
    // The index i ties a target to its alias and parameter: target 0 is v0 in the select list, in
    // the unnest columns and in the bound array.
    for (int i = 0; i < m_job.targets.size(); ++i) {
        const Target& t = m_job.targets.at(i);
        cols << db::Connection::quoteIdent(t.column.toLower());
        casts << QStringLiteral("CAST(u.v%1 AS %2)").arg(i).arg(t.castType);
        vars << QStringLiteral("v%1").arg(i);
        arrays << QStringLiteral("CAST(:@v%1 AS text[])").arg(i);
    }
    // With one integer target the core reads SELECT CAST(u.v0 AS integer) FROM unnest(CAST(:@v0 AS
    // text[])) WITH ORDINALITY AS u(v0, ord). Sorting by ord inserts the rows in sheet order. The
    // ids returned by ins feed the other two inserts, so a contact gets its responsible user and
    // folder link or is not written at all. The four texts go into a single arg call, so a percent
    // sign in a column name is not taken for a placeholder.
    m_insert = QStringLiteral(
                   "WITH ins AS (INSERT INTO Contacts (%1) SELECT %2 FROM unnest(%3) WITH ORDINALITY AS u(%4, ord) "
                   "ORDER BY u.ord RETURNING id_contacts), "
                   "resp AS (INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, "
                   "id_TaskCondition, date_begin, date_end, Flag_Delete) "
                   "SELECT i.id_contacts, CAST(:@id_user AS integer), CAST(:@id_user AS integer), getdate(), 0, getdate(), "
                   "getdate() + interval '7 days', 1 "
                   "FROM ins i), "
                   "lnk AS (INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT CAST(:@id_tree AS integer), i.id_contacts FROM ins i) "
                   "SELECT count(*) AS n FROM ins")
                   .arg(cols.join(QStringLiteral(", ")), casts.join(QStringLiteral(", ")),
                        arrays.join(QStringLiteral(", ")), vars.join(QStringLiteral(", ")));

    const int total = int(m_job.rows.size());
    // Smaller imports go straight into the chosen folder; numbered subfolders appear only from
    // kFolderRows rows on.
    const bool split = m_job.subFolders && total >= kFolderRows;
    int folder = m_job.folder;
    emit progress(0, total);
    for (int first = 0; first < total; first += kBatchRows) {
        if (m_stop)
            return;
        const int count = qMin(kBatchRows, total - first);
        // One transaction per block: an error or a stop leaves the earlier blocks in the database
        // and costs at most the current one.
        db::Transaction tx(conn);
        // Tested only at block starts, so folders change on time as long as kFolderRows is a
        // multiple of kBatchRows. Row 0 opens folder "1" and row kFolderRows opens folder "2".
        if (split && first % kFolderRows == 0)
            folder = newFolder(conn, first / kFolderRows + 1);
        const QList<int> failed = writeRows(conn, first, count, folder, false);
        tx.commit();
        // The log is built after the commit, so a row is not reported as moved before it is
        // stored, and it is sent once per block rather than per row.
        QStringList out;
        for (int r = first; r < first + count; ++r) {
            QStringList notes;
            const QString values = rowText(r, &notes);
            if (failed.contains(r)) {
                out << QStringLiteral("Не смог перенести: ") + values;
            } else {
                QString line = QStringLiteral("      успешно перенёс: ") + values;
                if (!notes.isEmpty())
                    line += QStringLiteral(" (") + notes.join(QStringLiteral("; ")) + QLatin1Char(')');
                out << line;
            }
        }
        emit lines(out);
        // Failed rows count as well, because the figure shows rows checked, not rows written.
        emit progress(first + count, total);
    }
}

} // namespace excelimport

// ---------------------------------------------------------------------------
// The windows' shared part

TImportBase::TImportBase(QWidget* parent, const QString& name, const QString& caption) : QDialog(parent)
{
    // The object name doubles as the registry key for the window size and grid height, so it has
    // to be set before they are read below.
    setObjectName(name);
    setWindowTitle(caption);
    // The dialog deletes itself once a close is accepted; closeEvent refuses to close while the
    // import thread runs, which keeps the object alive for it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_strStop = QStringLiteral("Операция прервана.");

    auto* lay = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Файл:"), this));
    feEdit = new QLineEdit(this);
    feEdit->setObjectName(QStringLiteral("feEdit"));
    fileRow->addWidget(feEdit, 1);
    feButton = new QPushButton(QStringLiteral("..."), this);
    feButton->setObjectName(QStringLiteral("feButton"));
    fileRow->addWidget(feButton);
    lay->addLayout(fileRow);

    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(new QLabel(QStringLiteral("Лист:"), this));
    cbSheet = new QComboBox(this);
    cbSheet->setObjectName(QStringLiteral("cbSheet"));
    pickRow->addWidget(cbSheet, 1);
    pickRow->addWidget(new QLabel(QStringLiteral("Приёмник"), this));
    dbLCBTree = new QComboBox(this);
    dbLCBTree->setObjectName(QStringLiteral("dbLCBTree"));
    pickRow->addWidget(dbLCBTree, 1);
    lay->addLayout(pickRow);

    splResult = new QSplitter(Qt::Vertical, this);
    splResult->setObjectName(QStringLiteral("splResult"));
    gridField = new QTableWidget(this);
    gridField->setObjectName(QStringLiteral("gridField"));
    gridField->verticalHeader()->setVisible(false);
    gridField->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridField->setSelectionMode(QAbstractItemView::SingleSelection);
    splResult->addWidget(gridField);
    auto* resultBox = new QWidget(this);
    auto* resultLay = new QVBoxLayout(resultBox);
    resultLay->setContentsMargins(0, 0, 0, 0);
    resultLay->addWidget(new QLabel(QStringLiteral("Результаты переноса"), resultBox));
    lbResult = new QListWidget(resultBox);
    lbResult->setObjectName(QStringLiteral("lbResult"));
    lbResult->setUniformItemSizes(true);
    resultLay->addWidget(lbResult, 1);
    splResult->addWidget(resultBox);
    resultBox->setVisible(false);
    lay->addWidget(splResult, 1);

    pnlProgress = new QLabel(this);
    pnlProgress->setObjectName(QStringLiteral("pnlProgress"));
    pnlProgress->setVisible(false);
    lay->addWidget(pnlProgress);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setVisible(false);
    lay->addWidget(pbProgress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbYes = new QPushButton(QStringLiteral("Сохранить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addWidget(bbYes);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);

    // Setting the text from code does not emit editingFinished, which is why the file button below
    // calls feEditChange itself.
    connect(feEdit, &QLineEdit::editingFinished, this, &TImportBase::feEditChange);
    connect(feButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("Файлы Excel (*.xls *.xlsx)"));
        if (!path.isEmpty()) {
            feEdit->setText(path);
            feEditChange();
        }
    });
    connect(cbSheet, qOverload<int>(&QComboBox::activated), this, [this](int) { swallow([this] { cbSheetCloseUp(); }); });
    connect(bbClose, &QPushButton::clicked, this, &TImportBase::bbCloseClick);

    // Size and place, and the grid's height.
    int w = 700, h = 500;
    TfrmMain::LoadFormFromRegistry(objectName(), w, h);
    resize(w, h);
    Registry reg(objectName());
    // The first start stores a default of 70. When reading, 40 is the floor, so a stored "20" or
    // text that is not a number gives 40.
    if (!reg.valueExists(QStringLiteral("gridField")))
        reg.writeString(QStringLiteral("gridField"), QStringLiteral("70"));
    gridField->setMinimumHeight(qMax(40, reg.readString(QStringLiteral("gridField")).toInt()));

    // The type names of the pick list.
    db::Query types(session::connection(), QStringLiteral("select id, Field_Type_Sql, Field_Type_Name from Field_Type "
                                                          "where id < 5 order by id"));
    types.open();
    // The list index serves as the kind number in setRowType and rowType, so the order by id has
    // to follow the Kind constants.
    for (types.first(); !types.eof(); types.next())
        m_typeNames << types.fieldByName(QStringLiteral("Field_Type_Name")).toString();
    // Guarantees four entries: with only two rows read, entries 2 and 3 take the SQL names of
    // kinds 2 and 3.
    while (m_typeNames.size() < 4)
        m_typeNames << excelimport::kindSqlType(int(m_typeNames.size()));
}

// Asks a running import to stop and blocks until its current step is done. The worker is a child
// object and is destroyed after this body, so the thread must have ended by then.
TImportBase::~TImportBase()
{
    if (m_worker)
        m_worker->requestStop();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// Offers only folders without children, and not folder 1. The folder id is kept as item data for
// targetFolder; false means there is nothing to choose.
bool TImportBase::OpenTreeList()
{
    dbLCBTree->clear();
    db::Query q(session::connection(), QStringLiteral("select id_tree, name from tree where id_tree not in "
                                                      "(select id_parent from tree) and id_tree <> 1 order by name"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        dbLCBTree->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_tree")));
    if (dbLCBTree->count() > 0)
        dbLCBTree->setCurrentIndex(0);
    return dbLCBTree->count() > 0;
}

int TImportBase::targetFolder() const
{
    return dbLCBTree->currentIndex() >= 0 ? dbLCBTree->currentData().toInt() : 0;
}

// Loads the workbook named in the edit field and shows one sheet. Old sheets and columns are
// cleared first, so nothing from the previous file stays on screen if reading fails.
void TImportBase::ExcelConnect(int sheetIndex)
{
    QString path = feEdit->text();
    // Paths pasted with surrounding quotes are accepted this way.
    path.remove(QLatin1Char('"'));
    // Stays false until a sheet has been read, and bbYesClick refuses to start while it is.
    m_haveSheet = false;
    cbSheet->clear();
    gridField->setRowCount(0);
    try {
        m_book = excelimport::loadWorkbook(path.trimmed());
    } catch (const sheet::SpreadsheetError& e) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Не могу прочитать файл Excel: ") + QString::fromUtf8(e.what()));
        // The code below relies on Abort() not returning; otherwise it would go on with the
        // previous workbook.
        Abort();
    }
    for (const sheet::Sheet& sh : std::as_const(m_book.sheets))
        cbSheet->addItem(sh.name);
    if (cbSheet->count() == 0)
        return;
    // A sheet index too high falls back to the last sheet: 5 with three sheets gives 2.
    const int index = qBound(0, sheetIndex, cbSheet->count() - 1);
    // The box is connected through activated, which reacts to the user only, so this call does not
    // trigger cbSheetCloseUp and a second read.
    cbSheet->setCurrentIndex(index);
    m_sheet = excelimport::sheetData(m_book, index);
    m_haveSheet = true;
    FillColumns();
}

void TImportBase::feEditChange()
{
    swallow([this] { ExcelConnect(0); });
}

// Switches to another sheet of the workbook already in memory, without reading the file again. The
// grid is rebuilt, so ticks and types chosen before are lost.
void TImportBase::cbSheetCloseUp()
{
    if (cbSheet->currentIndex() < 0)
        return;
    const int index = cbSheet->currentIndex();
    m_sheet = excelimport::sheetData(m_book, index);
    m_haveSheet = true;
    FillColumns();
}

int TImportBase::folderContacts(int folder)
{
    db::Query q(session::connection(), QStringLiteral("SELECT count(id_contacts) as KOL FROM linksTreeContacts "
                                                      "WHERE id_tree = :@id_tree"));
    q.setParam(QStringLiteral("id_tree"), folder);
    return q.run().valueOrNull(QStringLiteral("KOL")).toInt();
}

void TImportBase::showResults()
{
    // The parent is the box holding both the caption and the list, hidden since the constructor.
    lbResult->parentWidget()->setVisible(true);
}

// Completes the job with connection parameters and user, then starts the worker. The caller must
// make sure no import is running, because m_worker and m_thread are overwritten here.
void TImportBase::startImport(excelimport::ImportJob job)
{
    job.params = session::connection().params();
    job.userId = CurrentUserId;
    // Has to be taken before the job is moved into the worker.
    m_total = int(job.rows.size());
    pnlProgress->setText(QStringLiteral("Всего записей ") + QString::number(m_total));
    pnlProgress->setVisible(true);
    pbProgress->setRange(0, qMax(0, m_total));
    pbProgress->setValue(0);
    pbProgress->setVisible(true);
    bbYes->setEnabled(false);

    // The worker object belongs to the window's thread and only run() executes in the new one. Its
    // signals are therefore queued to the lambdas below, which may touch widgets.
    m_worker = new excelimport::TImportWorker(std::move(job), this);
    connect(m_worker, &excelimport::TImportWorker::lines, this, [this](const QStringList& lines) {
        lbResult->addItems(lines);
    });
    connect(m_worker, &excelimport::TImportWorker::progress, this, [this](int checked, int total) {
        pnlProgress->setText(QStringLiteral("Всего записей") + QLatin1Char(' ') + QString::number(total) + QLatin1Char(' ')
                             + QStringLiteral("Проверено") + QLatin1Char(' ') + QString::number(checked));
        pbProgress->setValue(checked);
    });
    connect(m_worker, &excelimport::TImportWorker::finished, this, [this](bool stopped, const QString& error) {
        // The signal is sent at the very end of run(), so the wait is short; it is needed because
        // a QThread must not be deleted while still running.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        m_worker->deleteLater();
        // Both pointers are cleared before ImportFinished, which may call close(): with m_thread
        // still set, closeEvent would refuse.
        m_worker = nullptr;
        bbYes->setEnabled(true);
        swallow(lcContacts(), [&] { ImportFinished(stopped, error); });
        // Catches up on a close that closeEvent put off while the import was running.
        if (m_closeAfterRun)
            close();
    });
    // The thread gets its own copy of the pointer and does not read m_worker, which belongs to the
    // window's thread.
    excelimport::TImportWorker* worker = m_worker;
    m_thread = QThread::create([worker] { worker->run(); });
    m_thread->start();
}

void TImportBase::bbCloseClick()
{
    // A running import is asked to stop; the window closes when it has.
    if (m_worker)
        m_worker->requestStop();
    close();
}

// While the import thread exists, the close is turned into a stop request and carried out later by
// the finished handler. Size and grid height are saved only on a real close.
void TImportBase::closeEvent(QCloseEvent* e)
{
    if (m_thread) {
        if (m_worker)
            m_worker->requestStop();
        m_closeAfterRun = true;
        e->ignore();
        return;
    }
    Registry reg(objectName());
    reg.writeString(QStringLiteral("gridField"), QString::number(gridField->height()));
    TfrmMain::SaveFormToRegistry(objectName(), width(), height());
    QDialog::closeEvent(e);
}

// ---------------------------------------------------------------------------
// TfrmImport

TfrmImport::TfrmImport(QWidget* parent)
    : TImportBase(parent, QStringLiteral("frmImport"), QStringLiteral("Импорт данных с созданием полей"))
{
    frmImport = this;
    gridField->setColumnCount(3);
    gridField->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Тип"), QStringLiteral("Переносить")});
    gridField->horizontalHeader()->setSectionResizeMode(colName, QHeaderView::Stretch);
    connect(bbYes, &QPushButton::clicked, this, [this] { swallow(lcContacts(), [this] { bbYesClick(); }); });
    // m_folder is kept in step with the box, as ImportFinished uses it to find the tree node
    // again. Clearing the list reports index -1, which leaves the last folder in place.
    connect(dbLCBTree, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (dbLCBTree->currentIndex() >= 0)
            m_folder = dbLCBTree->currentData().toInt();
    });
}

TfrmImport::~TfrmImport()
{
    // A newer window may have taken over the pointer, and then it must stay.
    if (frmImport == this)
        frmImport = nullptr;
}

// Rebuilds the grid from m_sheet, one row per headed column, with the detected type preselected
// and nothing ticked.
void TfrmImport::FillColumns()
{
    gridField->setRowCount(0);
    for (const excelimport::SheetColumn& c : std::as_const(m_sheet.columns)) {
        const int row = gridField->rowCount();
        gridField->insertRow(row);
        auto* name = new QTableWidgetItem(c.heading);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        // Grid row and sheet column can differ, since columns without a heading are skipped:
        // headings in columns 0 and 2 give grid rows 0 and 1 with positions 0 and 2.
        name->setData(Qt::UserRole, c.position);
        gridField->setItem(row, colName, name);
        auto* type = new QComboBox(gridField);
        type->addItems(m_typeNames);
        gridField->setCellWidget(row, colType, type);
        // Works only after setCellWidget, because setRowType finds the box through the grid cell.
        setRowType(row, c.kind);
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(Qt::Unchecked);
        gridField->setItem(row, colCheck, check);
    }
}

void TfrmImport::setRowType(int row, int kind)
{
    if (auto* combo = qobject_cast<QComboBox*>(gridField->cellWidget(row, colType)))
        combo->setCurrentIndex(qBound(0, kind, combo->count() - 1));
}

// Returns kind 0 when the cell has no box or nothing is selected in it.
int TfrmImport::rowType(int row) const
{
    auto* combo = qobject_cast<QComboBox*>(gridField->cellWidget(row, colType));
    return combo ? qMax(0, combo->currentIndex()) : 0;
}

void TfrmImport::setRowChecked(int row, bool on)
{
    gridField->item(row, colCheck)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Checks everything first and changes the database only through the job started at the end. The
// checks have no return of their own and rely on Abort() to leave the method.
void TfrmImport::bbYesClick()
{
    if (importRunning())
        return;
    if (cbSheet->count() == 0 || cbSheet->currentIndex() < 0 || !m_haveSheet) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Не выбран лист для переноса."));
        Abort();
    }
    if (dbLCBTree->count() == 0) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Не выбрана ветка дерева."));
        Abort();
    }
    if (dbLCBTree->currentIndex() >= 0)
        m_folder = dbLCBTree->currentData().toInt();
    // The target has to be empty of contacts, so a second import into the same folder is refused.
    if (folderContacts(m_folder) > 0) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Выберите для переноса ветку без привязанных контактов. "
                                                   "Импорт не произведен."));
        Abort();
    }
    if (m_sheet.rows.empty()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Вы не выбрали Excel-файл для импорта базы.") + QLatin1Char('\n')
                                    + QStringLiteral("Лист: ") + m_sheet.name + QLatin1Char('\n')
                                    + QStringLiteral(" не возвратил строк."));
        Abort();
    }

    db::Connection& conn = session::connection();
    // Counts the live columns of contacts; dropped ones remain in the catalogue and are filtered
    // out.
    const int kolNow = db::Query(conn, QStringLiteral("select count(*) as KOLNOW from pg_attribute a "
                                                      "where a.attrelid = 'contacts'::regclass and a.attnum > 0 "
                                                      "and not a.attisdropped"))
                           .run()
                           .valueOrNull(QStringLiteral("KOLNOW"))
                           .toInt();

    excelimport::ImportJob job;
    int ticked = 0;
    // The heading test comes before the tick test, so it applies to unticked rows too.
    for (int row = 0; row < gridField->rowCount(); ++row) {
        const QString heading = gridField->item(row, colName)->text().trimmed();
        if (heading.isEmpty()) {
            TDMFunction::ZOTShowMessage(QStringLiteral("Найдены столбцы без наименования. Перенос запрещен."));
            Abort();
        }
        if (gridField->item(row, colCheck)->checkState() != Qt::Checked)
            continue;
        ++ticked;
        // Columns headed "№" or "#" count as ticked but are never imported.
        if (heading == QStringLiteral("№") || heading == QLatin1String("#"))
            continue;
        const bool exists = db::Query(conn, QStringLiteral("select CheckFieldName(:@FieldName) as TTTT"))
                                .bind(QStringLiteral("FieldName"), heading.left(250))
                                .run()
                                .flag(QStringLiteral("TTTT"));
        if (exists) {
            TDMFunction::ZOTShowMessage(QStringLiteral("Столбец") + QLatin1Char(' ') + heading + QLatin1Char(' ')
                                        + QStringLiteral("совпадает с существующим. Перенос запрещен."));
            Abort();
        }
        excelimport::NewField f;
        f.position = gridField->item(row, colName)->data(Qt::UserRole).toInt();
        // 248 characters plus the two brackets added in createFields make 250.
        f.heading = heading.left(248);
        f.kind = rowType(row);
        job.newFields << f;
    }
    // Only number columns were ticked, so there is nothing to create and the method ends without a
    // message.
    if (ticked > 0 && job.newFields.isEmpty())
        return;
    if (ticked == 0) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Вы не отметили ни одного столбца для переноса."));
        Abort();
    }
    // Exactly 200 is still allowed: 195 existing and 5 ticked pass, 6 do not. Ticked "№" and "#"
    // columns count here although they are not created.
    if (kolNow + ticked > 200) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Число уже созданных и требуемых к созданию столбцов превышает 200. "
                                                   "Перенос запрещен."));
        Abort();
    }
    TfrmContacts::FreeCard(false);
    showResults();
    job.folder = m_folder;
    job.subFolders = true;
    // A copy, so the worker has its own data while the window keeps its sheet.
    job.rows = m_sheet.rows;
    startImport(std::move(job));
}

// Called from the finished handler after the thread has ended. An error takes precedence over a
// stop, and only a stopped run closes the window by itself.
void TfrmImport::ImportFinished(bool stopped, const QString& error)
{
    if (!error.isEmpty()) {
        TDMFunction::ZOTShowMessage(error);
    } else if (stopped) {
        TDMFunction::ZOTShowMessage(m_strStop);
        // Deletion on close is deferred to the event loop, so the members used below are still
        // valid.
        close();
    }
    // Runs after errors and stops too, since columns and blocks committed before then are already
    // in the database.
    if (frmMain) {
        swallow(lcContacts(), [] { frmMain->BeginRestructionTable(); });
        swallow(lcContacts(), [] { frmMain->RefreshTree(); });
        swallow(lcContacts(), [this] {
            // The node is looked up by folder id after the tree refresh, and nothing happens if it
            // is not found.
            if (QTreeWidgetItem* node = frmMain->leftTreeList->findNode(0, QString::number(m_folder))) {
                frmMain->leftTreeList->setCurrentItem(node);
                node->setExpanded(true);
            }
        });
        swallow(lcContacts(), [] { frmMain->tbRefreshGridClick(); });
    }
    if (!stopped && error.isEmpty()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне."));
        // The window stays open for reading the results, but the same sheet cannot be sent again
        // from it.
        bbYes->setVisible(false);
    }
}
