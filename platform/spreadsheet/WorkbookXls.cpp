// Old binary workbooks (.xls). The spreadsheet program reads them as its users
// see them: it converts the file into a temporary .xlsx that the .xlsx reader
// reads. Without one, FreeXL reads the cells it can: it gives no formula
// results and cuts long texts, so the workbook says so to the user.
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/WorkbookFileParts.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <freexl.h>

namespace sheet {

namespace {

QString unreadableText(const QString& path)
{
    return QStringLiteral("Файл не читается как книга Excel: ") + path;
}

// FreeXL counts days as the old spreadsheet programs do, with a 29 February
// 1900 that never was: before March 1900 its dates are one day later than
// the serial number's day in the spreadsheet program (and the .xlsx reader).
QDate freeXlDate(const QString& text)
{
    const QStringList p = text.left(10).split(QLatin1Char('-'));
    if (p.size() != 3)
        return QDate();
    const int y = p[0].toInt(), m = p[1].toInt(), d = p[2].toInt();
    if (y == 1900 && m <= 2)
        return files::kSerialBase.addDays(m == 1 ? d : 31 + d);
    return QDate(y, m, d);
}

QVariant freeXlValue(const FreeXL_CellValue& cell)
{
    switch (cell.type) {
    case FREEXL_CELL_INT: return double(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: return cell.value.double_value;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: return QString::fromUtf8(cell.value.text_value);
    case FREEXL_CELL_DATE: return QDateTime(freeXlDate(QString::fromLatin1(cell.value.text_value)), QTime(0, 0));
    case FREEXL_CELL_DATETIME: {
        const QString t = QString::fromLatin1(cell.value.text_value);
        return QDateTime(freeXlDate(t), QTime::fromString(t.mid(11), QStringLiteral("HH:mm:ss")));
    }
    case FREEXL_CELL_TIME:
        return QDateTime(files::kSerialBase, QTime::fromString(QString::fromLatin1(cell.value.text_value), Qt::ISODate));
    default: return QVariant();
    }
}

Workbook readWithFreeXl(const QString& path)
{
    const void* handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle);
    if (opened != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        qCInfo(lcSheet) << "FreeXL cannot open" << path << ": error" << opened;
        throw SpreadsheetError(unreadableText(path));
    }
    struct Closer {
        const void* h;
        ~Closer() { freexl_close(h); }
    } closer{handle};
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        throw SpreadsheetError(unreadableText(path));
    Workbook book;
    book.readerNote = QStringLiteral(
        "Книга в старом формате .xls прочитана без программы для работы с таблицами (LibreOffice): значения "
        "формул из неё не читаются, а тексты длиннее 16 000 знаков обрезаются. Установите LibreOffice или "
        "сохраните книгу в формате .xlsx.");
    for (unsigned int i = 0; i < count; ++i) {
        Sheet sh;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
            sh.name = QString::fromUtf8(name);
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(i)) != FREEXL_OK
            || freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
            throw SpreadsheetError(QStringLiteral("Лист не читается: ") + sh.name);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK)
                    continue;
                const QVariant v = freeXlValue(cell);
                if (v.isValid())
                    sh.setValue(c, int(r), v);
            }
        }
        book.sheets << sh;
    }
    return book;
}

} // namespace

bool files::isOldBinaryWorkbook(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(8) == QByteArray::fromHex("D0CF11E0A1B11AE1");
}

Workbook files::readXls(const QString& path)
{
    if (spreadsheet::officeProgram().isEmpty())
        return readWithFreeXl(path);
    QTemporaryDir dir;
    // The spreadsheet program names its result after the file: a copy of a
    // plain name keeps odd names and extensions out of its way.
    const QString copy = dir.filePath(QStringLiteral("book.xls"));
    const QString xlsx = QFile::copy(path, copy) ? spreadsheet::convertWithOffice(copy, dir.path()) : QString();
    if (xlsx.isEmpty())
        throw SpreadsheetError(unreadableText(path));
    return readXlsx(xlsx);
}

} // namespace sheet
