/*
 * Keeps spreadsheet documents in memory as sheet::Workbook objects and reaches them through a
 * chain of small handles: document, sheets, sheet, then cell, range, column or rows. A handle
 * holds the document pointer and indexes, not cell data, and its parent reuses it, so asking for
 * another cell or sheet re-aims the pointer returned before. open() has to come before sheets(),
 * which throws while there is no workbook. Documents opened from the same path share one workbook
 * through a registry guarded by g_openMutex. PDF export and the desktop program both work from an
 * ODS file written out first.
 */
#include "platform/spreadsheet/OfficeSuiteDocument.h"

#include "platform/spreadsheet/SpreadsheetProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>

using sheet::SpreadsheetError;

namespace {

// Documents open in this program, by file name in upper case.
QMutex g_openMutex;
// The weak pointers do not keep a workbook alive: when the last document using it lets go, lock()
// gives null and open() reads the file again. Callers hold g_openMutex while they use the table.
QHash<QString, std::weak_ptr<sheet::Workbook>>& openDocuments()
{
    static QHash<QString, std::weak_ptr<sheet::Workbook>> docs;
    return docs;
}

// Red sits in the lowest byte and blue in the third: 0x80FFFF gives red 255, green 255, blue 128,
// a light yellow.
QColor fromStored(int bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The result includes the dot: "report.v2.ods" gives ".ODS", and a name without a dot gives an
// empty string. Dots in folder names do not count, since the path is cut off first.
QString upperExtension(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

} // namespace

// ---------------------------------------------------------------- cells

void OOBaseCell::clear()
{
    m_doc = nullptr;
    // m_char has its own copy of the document pointer; left set, it would still reach the document
    // after the cell was detached.
    m_char.m_doc = nullptr;
}

void OOBaseCell::bind(OOCalc* doc, int sheetIndex, int left, int top, int right, int bottom)
{
    // The bounds are zero-based and inclusive, so a single cell has left equal to right and top
    // equal to bottom. The check comes before the first assignment, so a refused range leaves the
    // earlier one in place.
    if (left < 0 || top < 0 || right < left || bottom < top)
        throw SpreadsheetError(QStringLiteral("Неверный диапазон ячеек"));
    m_doc = doc;
    m_sheet = sheetIndex;
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
}

sheet::Sheet& OOBaseCell::sheetRef() const
{
    if (!m_doc)
        throw SpreadsheetError(QStringLiteral("Ячейка не связана с документом"));
    return m_doc->workbook().sheets[m_sheet];
}

namespace {

// Changes the format of every cell of a range of a document's sheet.
template <typename F>
void formatCells(OOCalc* doc, int sheetIndex, int left, int top, int right, int bottom, F change)
{
    if (!doc)
        throw SpreadsheetError(QStringLiteral("Ячейка не связана с документом"));
    sheet::Workbook& book = doc->workbook();
    sheet::Sheet& sh = book.sheets[sheetIndex];
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            sheet::Cell& cell = sh.cellRef(c, r);
            // A cell stores only an index into book.formats, and many cells can share one entry.
            // The format is therefore copied, changed and looked up again; changing the entry
            // itself would restyle all cells that use it.
            sheet::CellFormat f = book.formats.at(cell.format);
            change(f);
            cell.format = book.formatIndex(f);
        }
    }
}

} // namespace

template <typename F> void OOBaseCell::applyFormat(F change)
{
    formatCells(m_doc, m_sheet, m_left, m_top, m_right, m_bottom, change);
}

// Copies the range as it is now. If the cell is bound elsewhere later, the returned object stays
// on the old range until this is called again.
OOCharProperties* OOBaseCell::charProperties()
{
    m_char.m_doc = m_doc;
    m_char.m_sheet = m_sheet;
    m_char.m_left = m_left;
    m_char.m_top = m_top;
    m_char.m_right = m_right;
    m_char.m_bottom = m_bottom;
    return &m_char;
}

template <typename F> void OOCharProperties::apply(F change)
{
    formatCells(m_doc, m_sheet, m_left, m_top, m_right, m_bottom, change);
}

void OOCharProperties::setCharColor(int bgr)
{
    apply([&](sheet::CellFormat& f) { f.fontColor = fromStored(bgr); });
}

void OOCharProperties::setCharHeight(int points)
{
    apply([&](sheet::CellFormat& f) { f.fontSize = points; });
}

void OOCharProperties::setCharWeight(int weight)
{
    // The weight is reduced to bold or not bold: 150 and above is bold, 100 is not.
    apply([&](sheet::CellFormat& f) { f.bold = weight >= 150; });
}

void OOCharProperties::setCharPosture(int posture)
{
    apply([&](sheet::CellFormat& f) { f.italic = posture != 0; });
}

void OOCalcBaseCell::setCellBackColor(int bgr)
{
    applyFormat([&](sheet::CellFormat& f) { f.background = fromStored(bgr); });
}

void OOCalcBaseCell::setHoriJustify(int value)
{
    // Only 0 to 3 are kept; another value, such as 4 or -1, becomes 0.
    applyFormat([&](sheet::CellFormat& f) { f.horiJustify = value >= 0 && value <= 3 ? value : 0; });
}

void OOCalcBaseCell::rangeAddress(int& sheetIndex, int& startColumn, int& startRow, int& endColumn,
                                      int& endRow) const
{
    sheetIndex = m_sheet;
    startColumn = m_left;
    startRow = m_top;
    endColumn = m_right;
    endRow = m_bottom;
}

void OOCalcCell::setString(const QString& text)
{
    // On a handle bound to several cells only the top left one would be written.
    sheetRef().setValue(m_left, m_top, text);
}

void OOCalcCellRange::setDataArray(const QList<QVariantList>& rows)
{
    sheet::Sheet& sh = sheetRef();
    // Both bounds are inclusive, hence the + 1: exportToCalc with 10 records binds rows 0 to 15,
    // which makes a height of 16 and matches its 10 + 6 data rows.
    const int height = m_bottom - m_top + 1, width = m_right - m_left + 1;
    if (rows.size() != height)
        throw SpreadsheetError(QStringLiteral("Размер массива не совпадает с диапазоном"));
    // All rows are measured before the first cell is written, so an array of the wrong shape
    // leaves the sheet unchanged.
    for (const QVariantList& row : rows) {
        if (row.size() != width)
            throw SpreadsheetError(QStringLiteral("Размер массива не совпадает с диапазоном"));
    }
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c)
            sh.setValue(m_left + c, m_top + r, rows[r][c]);
    }
}

// ---------------------------------------------------------------- sheet parts

void OOCalcColumn::setWidth(int hundredthsMm)
{
    // Needs a column obtained through OOCalcSheet::columns() of an open document, which is where
    // m_doc comes from.
    m_doc->workbook().sheets[m_sheet].setColumnWidth(m_index, hundredthsMm);
}

// There is one m_column per object, so set a column's width before asking for the next one.
OOCalcColumn* OOCalcColumns::byIndex(int n)
{
    m_column.m_doc = m_doc;
    m_column.m_sheet = m_sheet;
    m_column.m_index = n;
    return &m_column;
}

void OOCalcRows::insertByIndex(int index, int count)
{
    m_doc->workbook().sheets[m_sheet].insertRows(index, count);
}

void OOCalcSheet::clear()
{
    m_doc = nullptr;
    m_cell.clear();
    m_range.clear();
}

OOCalcColumns* OOCalcSheet::columns()
{
    m_columns.m_doc = m_doc;
    m_columns.m_sheet = m_sheet;
    return &m_columns;
}

OOCalcRows* OOCalcSheet::rows()
{
    m_rows.m_doc = m_doc;
    m_rows.m_sheet = m_sheet;
    return &m_rows;
}

OOCalcCell* OOCalcSheet::cellByPosition(int column, int row)
{
    // A cell is bound as a range of one. m_cell is separate from m_range, so a cell and a range of
    // the same sheet can be held together, but two cells cannot.
    m_cell.bind(m_doc, m_sheet, column, row, column, row);
    return &m_cell;
}

OOCalcCell* OOCalcSheet::cellByName(const QString& name)
{
    // A range name such as "A1:B2" is refused before parsing, so that it gets a message of its
    // own.
    if (name.contains(QLatin1Char(':')))
        throw SpreadsheetError(QStringLiteral("Try to return CellRange, expect Cell."));
    int column = 0, row = 0;
    if (!sheet::parseCellName(name, &column, &row))
        throw SpreadsheetError(QStringLiteral("Неверное имя ячейки: %1").arg(name));
    return cellByPosition(column, row);
}

OOCalcCellRange* OOCalcSheet::cellRangeByPosition(int left, int top, int right, int bottom)
{
    m_range.bind(m_doc, m_sheet, left, top, right, bottom);
    return &m_range;
}

void OOCalcSheets::clear()
{
    m_doc = nullptr;
    m_sheet.clear();
}

OOCalcSheet* OOCalcSheets::byIndex(int n)
{
    if (!m_doc || n < 0 || n >= m_doc->workbook().sheets.size())
        throw SpreadsheetError(QStringLiteral("Нет листа с номером %1").arg(n));
    // byIndex() and activeSheet() return this same object: after activeSheet() and then
    // byIndex(0), both pointers stand for sheet 0. Finish with one sheet before asking for
    // another.
    m_sheet.m_doc = m_doc;
    m_sheet.m_sheet = n;
    return &m_sheet;
}

OOCalcSheet* OOCalcSheets::activeSheet()
{
    if (!m_doc)
        throw SpreadsheetError(QStringLiteral("Документ не открыт"));
    // The stored index is held within the sheets that exist: 5 in a workbook of 3 sheets gives
    // sheet 2.
    return byIndex(qBound(0, m_doc->workbook().activeSheet, m_doc->workbook().sheets.size() - 1));
}

// Answers 0 when no document is attached, where byIndex() and activeSheet() throw.
int OOCalcSheets::count() const
{
    return m_doc ? m_doc->workbook().sheets.size() : 0;
}

// ---------------------------------------------------------------- documents

OfficeSuiteDocument::OfficeSuiteDocument(const QString& newDocumentUrl, const QString& kind)
    : m_newDocumentUrl(newDocumentUrl), m_kind(kind)
{
}

OfficeSuiteDocument::~OfficeSuiteDocument() = default;

void OfficeSuiteDocument::clear()
{
    // Gives up only this document's share; the workbook lives on while another document has it
    // open. Otherwise unsaved changes are lost here.
    m_book.reset();
    m_fileName.clear();
}

void OfficeSuiteDocument::connect(bool active)
{
    // Connecting starts no program, it only sets the flag; disconnecting discards the open
    // document.
    if (active)
        m_connected = true;
    else
        clear();
}

QString OfficeSuiteDocument::convertToUrl(const QString& fileName)
{
    QString s = fileName;
    s.replace(QLatin1Char(' '), QStringLiteral("%20"));
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (s.startsWith(QLatin1Char('/')))
        s = s.mid(1);
    return QStringLiteral("file:///") + s;
}

QString OfficeSuiteDocument::fileNameFromUrl(const QString& url)
{
    // A plain path comes back unchanged, so open() accepts paths as well as file URLs.
    // toLocalFile() also undoes the %20 of convertToUrl().
    if (!url.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        return url;
    return QUrl(url).toLocalFile();
}

void OfficeSuiteDocument::open(const QString&, int, int)
{
}

QString OfficeSuiteDocument::exportPdf(const QString& fileName)
{
    if (!m_book)
        throw SpreadsheetError(QStringLiteral("Документ не открыт"));
    QString target = fileName;
    // "report" becomes "report.pdf", while "report.PDF" is kept as it is.
    if (upperExtension(target) != u".PDF")
        target += QStringLiteral(".pdf");
    const QString office = spreadsheet::officeProgram();
    if (office.isEmpty())
        throw SpreadsheetError(QStringLiteral("Не найдена программа для работы с таблицами"));
    // The folder and its contents are deleted when this function ends, also by an exception, so
    // the PDF has to be copied out before the return.
    QTemporaryDir dir;
    const QString source = dir.filePath(QFileInfo(target).completeBaseName() + QStringLiteral(".ods"));
    sheet::writeOds(*m_book, source);
    // For a Calc document, whose m_kind is "calc", the filter reads "pdf:calc_pdf_Export".
    const QString produced = spreadsheet::convertWithOffice(
        source, dir.path(), QStringLiteral("pdf:") + m_kind + QStringLiteral("_pdf_Export"));
    if (produced.isEmpty())
        throw SpreadsheetError(QStringLiteral("Не удалось сохранить PDF: %1").arg(target));
    // QFile::copy() does not overwrite, so an existing target has to go first. It is removed only
    // after the conversion has succeeded, so a failed conversion leaves the old PDF in place.
    QFile::remove(target);
    if (!QFile::copy(produced, target))
        throw SpreadsheetError(QStringLiteral("Не удалось сохранить PDF: %1").arg(target));
    return target;
}

QString OfficeSuiteDocument::openInDesktopApp()
{
    if (!m_book)
        throw SpreadsheetError(QStringLiteral("Документ не открыт"));
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("tarvix-XXXXXX.ods")));
    // The file must outlive this function, because the spreadsheet program reads it afterwards.
    // Nothing here deletes it later.
    file.setAutoRemove(false);
    if (!file.open())
        throw SpreadsheetError(QStringLiteral("Не удалось создать временный файл"));
    const QString path = file.fileName();
    // Closed so that writeOds() can write to the path by name; the QTemporaryFile only served to
    // reserve a unique one.
    file.close();
    sheet::writeOds(*m_book, path);
    spreadsheet::openInSpreadsheetProgram(path);
    return path;
}

OOCalc::OOCalc() : OfficeSuiteDocument(QStringLiteral("private:factory/scalc"), QStringLiteral("calc")) {}

OOCalc::~OOCalc() = default;

void OOCalc::clear()
{
    OfficeSuiteDocument::clear();
    // Detaches the cell and range handles too, so one still held by a caller throws instead of
    // reaching the dropped workbook.
    m_sheets.clear();
}

sheet::Workbook& OOCalc::workbook()
{
    if (!m_book)
        throw SpreadsheetError(QStringLiteral("Документ не открыт"));
    return *m_book;
}

void OOCalc::open(const QString& url, int flags, int)
{
    // Handles from the document open before are detached first, as their sheet indexes belong to
    // the old workbook.
    m_sheets.clear();
    if (url.isEmpty()) {
        m_book = std::make_shared<sheet::Workbook>();
        sheet::Sheet first;
        first.name = QStringLiteral("Sheet1");
        m_book->sheets << first;
        m_fileName.clear();
        return;
    }
    const QString path = QFileInfo(fileNameFromUrl(url)).absoluteFilePath();
    // Bit 2 of flags opens the file as a template: a private copy is read, it gets no file name
    // and it is not registered, so other documents never share it.
    const bool asTemplate = flags & 2;
    {
        QMutexLocker lock(&g_openMutex);
        if (auto open = openDocuments().value(path.toUpper()).lock(); open && !asTemplate) {
            // The file is already open, so its workbook is shared and not read again: changes made
            // through one document show in the other, saved or not.
            m_book = open;
            m_fileName = path;
            return;
        }
    }
    // Read without the lock, so a large file does not hold up other threads. If reading throws,
    // m_book and m_fileName keep their old values.
    m_book = std::make_shared<sheet::Workbook>(sheet::readWorkbook(path));
    m_fileName = asTemplate ? QString() : path;
    if (!asTemplate) {
        QMutexLocker lock(&g_openMutex);
        openDocuments().insert(path.toUpper(), m_book);
    }
}

OOCalc::SaveTarget OOCalc::saveTarget(const QString& fileName, const QString& format)
{
    SaveTarget t{fileName, QStringLiteral("calc8")};
    QString ext = QStringLiteral(".ods");
    const QString have = upperExtension(fileName);
    if (format == u"Excel97" || have == u".XLS") {
        t.filter = QStringLiteral("MS Excel 97");
        ext = QStringLiteral(".xls");
    }
    // This test comes second and so wins over the one above: "a.ods" with "Excel97" stays "a.ods"
    // in calc8, and "a.xls" with "Calc" becomes "a.xls.ods".
    if (format == u"Calc" || have == u".ODS") {
        t.filter = QStringLiteral("calc8");
        ext = QStringLiteral(".ods");
    }
    // An extension other than the chosen one is kept and added to: "report" becomes "report.ods",
    // and "report.xlsx" without a format becomes "report.xlsx.ods".
    if (have != ext.toUpper())
        t.fileName += ext;
    return t;
}

QString OOCalc::saveAs(const QString& fileName, const QString& format)
{
    const SaveTarget t = saveTarget(fileName, format);
    // The "MS Excel 97" filter writes the Office Open XML workbook, which the
    // spreadsheet programs read whatever the extension.
    if (t.filter == u"calc8")
        sheet::writeOds(workbook(), t.fileName);
    else
        sheet::writeXlsx(workbook(), t.fileName);
    // An exception while writing skips this part, so the document keeps its former name and
    // registration.
    const QString path = QFileInfo(t.fileName).absoluteFilePath();
    m_fileName = path;
    QMutexLocker lock(&g_openMutex);
    // From now on open() of this path shares the workbook just saved, in place of one registered
    // there before.
    openDocuments().insert(path.toUpper(), m_book);
    return t.fileName;
}

OOCalcSheets* OOCalc::sheets()
{
    if (!m_book)
        throw SpreadsheetError(QStringLiteral("Документ не открыт"));
    m_sheets.m_doc = this;
    return &m_sheets;
}
