#include "card/PagePrintForms.h"

#include "card/CardPageTab.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "shell/Session.h"
#include "shell/untDMFunction.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <list>
#include <stdexcept>
#include <zip.h>

namespace printforms {

namespace {

QString printDataFolder(const QString& name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + name
        + QLatin1Char('/');
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("Cannot create %1").arg(folder).toStdString());
    return folder;
}

// A value the spreadsheet takes as a number, as it does with typed text.
bool printLooksNumeric(const QString& v)
{
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9]\\d{0,14})(\\.\\d+)?$"));
    return number.match(v).hasMatch();
}

// ---------------------------------------------------------------- the zip

class printFormZip {
public:
    explicit printFormZip(const QString& path)
    {
        int err = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), 0, &err);
        if (!m_zip)
            throw sheet::SpreadsheetError(QStringLiteral("Не удалось открыть файл: %1").arg(path));
    }
    ~printFormZip()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    bool has(const QString& name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }
    QByteArray read(const QString& name) const
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(m_zip, name.toUtf8().constData(), 0, &st) != 0)
            return QByteArray();
        zip_file_t* f = zip_fopen(m_zip, name.toUtf8().constData(), 0);
        if (!f)
            return QByteArray();
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t n = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        return n == zip_int64_t(st.size) ? data : QByteArray();
    }
    void write(const QString& name, const QByteArray& data)
    {
        m_kept.push_back(data);   // the buffer must live until the zip is closed
        const QByteArray& kept = m_kept.back();
        zip_source_t* src = zip_source_buffer(m_zip, kept.constData(), zip_uint64_t(kept.size()), 0);
        if (!src || zip_file_add(m_zip, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (src)
                zip_source_free(src);
            throw sheet::SpreadsheetError(QStringLiteral("Не удалось записать %1").arg(name));
        }
    }
    void remove(const QString& name)
    {
        const zip_int64_t i = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
        if (i >= 0)
            zip_delete(m_zip, zip_uint64_t(i));
    }
    void close()
    {
        if (zip_close(m_zip) != 0)
            throw sheet::SpreadsheetError(QString::fromUtf8(zip_error_strerror(zip_get_error(m_zip))));
        m_zip = nullptr;
    }

private:
    zip_t* m_zip = nullptr;
    std::list<QByteArray> m_kept;
};

QDomDocument printParseXml(const QByteArray& xml, const QString& name)
{
    QDomDocument doc;
    if (!doc.setContent(xml))
        throw sheet::SpreadsheetError(QStringLiteral("Файл шаблона повреждён: %1").arg(name));
    return doc;
}

// ---------------------------------------------------------------- references

// A cell reference's row moves down by one when it lies at or below the
// inserted row; sheet-qualified references (other sheets) and text in
// quotes stay.
QString printShiftReferences(const QString& formula, int insertedRow)
{
    static const QRegularExpression ref(
        QStringLiteral("(?<![A-Za-z0-9_.!'\"$])(\\$?)([A-Z]{1,3})(\\$?)([0-9]+)(?![0-9A-Za-z_(!])"));
    QString out;
    const QStringList parts = formula.split(QLatin1Char('"'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('"');
        if (i % 2 == 1) {   // inside a text literal
            out += parts[i];
            continue;
        }
        QString piece = parts[i];
        QString shifted;
        qsizetype last = 0;
        auto it = ref.globalMatch(piece);
        while (it.hasNext()) {
            const auto m = it.next();
            shifted += piece.mid(last, m.capturedStart() - last);
            int row = m.captured(4).toInt();
            if (row >= insertedRow)
                ++row;
            shifted += m.captured(1) + m.captured(2) + m.captured(3) + QString::number(row);
            last = m.capturedEnd();
        }
        shifted += piece.mid(last);
        out += shifted;
    }
    return out;
}

// "A1:C4 E7" with rows at or below the inserted row moved down.
QString printShiftRange(const QString& range, int insertedRow)
{
    return printShiftReferences(range, insertedRow);
}

// References to the template's first sheet by its old name: the sheet is
// now "Бланк", and its rows moved down where rows were inserted.
QString printRequalify(const QString& formula, const QString& oldName, const QList<int>& insertedRows)
{
    static const QRegularExpression qualified(QStringLiteral(
        "(?:'((?:[^']|'')+)'|([^\\s'!(),;:=+\\-*/&<>^\"]+))!(\\$?[A-Z]{1,3}\\$?[0-9]+(?::\\$?[A-Z]{1,3}\\$?[0-9]+)?)"));
    QString out;
    const QStringList parts = formula.split(QLatin1Char('"'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('"');
        if (i % 2 == 1) {
            out += parts[i];
            continue;
        }
        const QString& piece = parts[i];
        qsizetype last = 0;
        auto it = qualified.globalMatch(piece);
        while (it.hasNext()) {
            const auto m = it.next();
            QString sheetName = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            sheetName.replace(QStringLiteral("''"), QStringLiteral("'"));
            if (sheetName.compare(oldName, Qt::CaseInsensitive) != 0)
                continue;
            QString ref = m.captured(3);
            for (int row : insertedRows)
                ref = printShiftReferences(ref, row);
            out += piece.mid(last, m.capturedStart() - last) + QStringLiteral("'Бланк'!") + ref;
            last = m.capturedEnd();
        }
        out += piece.mid(last);
    }
    return out;
}

// Every formula of a sheet through printRequalify; false when none changed.
bool printRequalifySheet(QDomDocument& doc, const QString& oldName, const QList<int>& insertedRows)
{
    bool changed = false;
    const QDomNodeList formulas = doc.elementsByTagName(QStringLiteral("f"));
    for (int i = 0; i < formulas.size(); ++i) {
        QDomElement f = formulas.at(i).toElement();
        const QString text = f.text();
        const QString fixed = printRequalify(text, oldName, insertedRows);
        if (fixed == text)
            continue;
        while (f.hasChildNodes())
            f.removeChild(f.firstChild());
        f.appendChild(doc.createTextNode(fixed));
        changed = true;
    }
    return changed;
}

int printRowNumber(const QDomElement& row)
{
    return row.attribute(QStringLiteral("r")).toInt();
}

// ---------------------------------------------------------------- the sheet

class printSheetEditor {
public:
    explicit printSheetEditor(QDomDocument& doc) : m_doc(doc)
    {
        QDomElement root = doc.documentElement();
        m_data = root.firstChildElement(QStringLiteral("sheetData"));
        if (m_data.isNull()) {
            m_data = doc.createElement(QStringLiteral("sheetData"));
            root.appendChild(m_data);
        }
    }

    // Row y (from 1) and the rows below move down by one; the new row takes
    // the formats of the row above it.
    QList<int> insertedRows;   // in order

    void insertRow(int y)
    {
        insertedRows << y;
        QDomElement above;
        for (QDomElement r = m_data.lastChildElement(QStringLiteral("row")); !r.isNull();
             r = r.previousSiblingElement(QStringLiteral("row"))) {
            const int n = printRowNumber(r);
            if (n < y) {
                if (n == y - 1)
                    above = r;
                break;
            }
            r.setAttribute(QStringLiteral("r"), n + 1);
            for (QDomElement c = r.firstChildElement(QStringLiteral("c")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("c"))) {
                int col = 0, row = 0;
                if (sheet::parseCellName(c.attribute(QStringLiteral("r")), &col, &row))
                    c.setAttribute(QStringLiteral("r"), sheet::cellName(col, row + 1));
            }
        }
        // formulas anywhere on the sheet, and the ranges of the sheet
        for (QDomElement r = m_data.firstChildElement(QStringLiteral("row")); !r.isNull();
             r = r.nextSiblingElement(QStringLiteral("row"))) {
            for (QDomElement c = r.firstChildElement(QStringLiteral("c")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("c"))) {
                QDomElement f = c.firstChildElement(QStringLiteral("f"));
                if (f.isNull())
                    continue;
                if (f.hasAttribute(QStringLiteral("ref")))
                    f.setAttribute(QStringLiteral("ref"), printShiftRange(f.attribute(QStringLiteral("ref")), y));
                const QString text = f.text();
                if (!text.isEmpty()) {
                    while (f.hasChildNodes())
                        f.removeChild(f.firstChild());
                    f.appendChild(m_doc.createTextNode(printShiftReferences(text, y)));
                }
                // the cached result is stale: the program computes it anew
                QDomElement v = c.firstChildElement(QStringLiteral("v"));
                if (!v.isNull())
                    c.removeChild(v);
            }
        }
        const QDomElement root = m_doc.documentElement();
        for (const auto& [tag, attr] : {std::pair{"mergeCell", "ref"}, std::pair{"dimension", "ref"},
                                        std::pair{"hyperlink", "ref"}, std::pair{"conditionalFormatting", "sqref"},
                                        std::pair{"dataValidation", "sqref"}, std::pair{"selection", "sqref"}}) {
            const QDomNodeList list = root.elementsByTagName(QString::fromLatin1(tag));
            for (int i = 0; i < list.size(); ++i) {
                QDomElement e = list.at(i).toElement();
                const QString a = QString::fromLatin1(attr);
                if (e.hasAttribute(a))
                    e.setAttribute(a, printShiftRange(e.attribute(a), y));
            }
        }
        // the new row, formatted as the row above
        QDomElement row = m_doc.createElement(QStringLiteral("row"));
        row.setAttribute(QStringLiteral("r"), y);
        if (!above.isNull()) {
            for (const char* a : {"s", "customFormat", "ht", "customHeight"}) {
                if (above.hasAttribute(QString::fromLatin1(a)))
                    row.setAttribute(QString::fromLatin1(a), above.attribute(QString::fromLatin1(a)));
            }
            for (QDomElement c = above.firstChildElement(QStringLiteral("c")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("c"))) {
                int col = 0, r = 0;
                if (!c.hasAttribute(QStringLiteral("s")) || !sheet::parseCellName(c.attribute(QStringLiteral("r")), &col, &r))
                    continue;
                QDomElement cell = m_doc.createElement(QStringLiteral("c"));
                cell.setAttribute(QStringLiteral("r"), sheet::cellName(col, y - 1));
                cell.setAttribute(QStringLiteral("s"), c.attribute(QStringLiteral("s")));
                row.appendChild(cell);
            }
        }
        insertRowElement(row);
    }

    void setCell(int x, int y, const QString& value)
    {
        QDomElement row = rowElement(y);
        const QString name = sheet::cellName(x - 1, y - 1);
        QDomElement cell;
        QDomElement after;
        for (QDomElement c = row.firstChildElement(QStringLiteral("c")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("c"))) {
            int col = 0, r = 0;
            sheet::parseCellName(c.attribute(QStringLiteral("r")), &col, &r);
            if (col == x - 1) {
                cell = c;
                break;
            }
            if (col > x - 1) {
                after = c;
                break;
            }
        }
        if (cell.isNull()) {
            cell = m_doc.createElement(QStringLiteral("c"));
            cell.setAttribute(QStringLiteral("r"), name);
            if (!after.isNull())
                row.insertBefore(cell, after);
            else
                row.appendChild(cell);
        }
        while (cell.hasChildNodes())
            cell.removeChild(cell.firstChild());
        cell.removeAttribute(QStringLiteral("t"));
        if (value.isEmpty())
            return;
        if (printLooksNumeric(value)) {
            QDomElement v = m_doc.createElement(QStringLiteral("v"));
            v.appendChild(m_doc.createTextNode(value));
            cell.appendChild(v);
            return;
        }
        cell.setAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
        QDomElement is = m_doc.createElement(QStringLiteral("is"));
        QDomElement t = m_doc.createElement(QStringLiteral("t"));
        t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        t.appendChild(m_doc.createTextNode(value));
        is.appendChild(t);
        cell.appendChild(is);
    }

    void widenDimension()
    {
        QDomElement dim = m_doc.documentElement().firstChildElement(QStringLiteral("dimension"));
        int maxCol = 0, maxRow = 0;
        for (QDomElement r = m_data.firstChildElement(QStringLiteral("row")); !r.isNull();
             r = r.nextSiblingElement(QStringLiteral("row"))) {
            maxRow = std::max(maxRow, printRowNumber(r));
            for (QDomElement c = r.firstChildElement(QStringLiteral("c")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("c"))) {
                int col = 0, row = 0;
                if (sheet::parseCellName(c.attribute(QStringLiteral("r")), &col, &row))
                    maxCol = std::max(maxCol, col + 1);
            }
        }
        if (!dim.isNull() && maxRow > 0 && maxCol > 0)
            dim.setAttribute(QStringLiteral("ref"), QStringLiteral("A1:") + sheet::cellName(maxCol - 1, maxRow - 1));
    }

private:
    QDomElement rowElement(int y)
    {
        for (QDomElement r = m_data.firstChildElement(QStringLiteral("row")); !r.isNull();
             r = r.nextSiblingElement(QStringLiteral("row")))
            if (printRowNumber(r) == y)
                return r;
        QDomElement row = m_doc.createElement(QStringLiteral("row"));
        row.setAttribute(QStringLiteral("r"), y);
        insertRowElement(row);
        return row;
    }

    void insertRowElement(QDomElement& row)
    {
        const int y = printRowNumber(row);
        for (QDomElement r = m_data.firstChildElement(QStringLiteral("row")); !r.isNull();
             r = r.nextSiblingElement(QStringLiteral("row"))) {
            if (printRowNumber(r) > y) {
                m_data.insertBefore(row, r);
                return;
            }
        }
        m_data.appendChild(row);
    }

    QDomDocument& m_doc;
    QDomElement m_data;
};

void printFillTemplate(const QString& target, const QList<CellValue>& values)
{
    printFormZip zip(target);
    // A template (.xltx) becomes a workbook.
    QByteArray types = zip.read(QStringLiteral("[Content_Types].xml"));
    const QByteArray typesRead = types;
    types.replace("spreadsheetml.template.main+xml", "spreadsheetml.sheet.main+xml");
    QDomDocument book = printParseXml(zip.read(QStringLiteral("xl/workbook.xml")), QStringLiteral("workbook.xml"));
    QDomElement first = book.documentElement().firstChildElement(QStringLiteral("sheets")).firstChildElement(QStringLiteral("sheet"));
    if (first.isNull())
        throw sheet::SpreadsheetError(QStringLiteral("В шаблоне нет листов"));
    QString relId;
    const QDomNamedNodeMap attrs = first.attributes();
    for (int i = 0; i < attrs.size(); ++i)
        if (attrs.item(i).nodeName().endsWith(QLatin1String(":id")))
            relId = attrs.item(i).nodeValue();
    const QString oldName = first.attribute(QStringLiteral("name"));
    first.setAttribute(QStringLiteral("name"), QStringLiteral("Бланк"));
    // values computed by the program, recomputed on opening (calcPr follows
    // the sheets and names in the file's order of elements)
    QDomElement calc = book.documentElement().firstChildElement(QStringLiteral("calcPr"));
    if (calc.isNull()) {
        calc = book.createElement(QStringLiteral("calcPr"));
        QDomElement before;
        for (const char* tag : {"sheets", "functionGroups", "externalReferences", "definedNames"}) {
            const QDomElement e = book.documentElement().firstChildElement(QString::fromLatin1(tag));
            if (!e.isNull())
                before = e;
        }
        book.documentElement().insertAfter(calc, before);
    }
    calc.setAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));

    QString sheetPath;
    QStringList otherSheets;
    QDomDocument rels = printParseXml(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")), QStringLiteral("workbook.xml.rels"));
    for (QDomElement r = rels.documentElement().firstChildElement(QStringLiteral("Relationship")); !r.isNull();) {
        QDomElement next = r.nextSiblingElement(QStringLiteral("Relationship"));
        const QString target = r.attribute(QStringLiteral("Target"));
        const QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
        if (r.attribute(QStringLiteral("Id")) == relId)
            sheetPath = path;
        else if (r.attribute(QStringLiteral("Type")).endsWith(QLatin1String("/worksheet")))
            otherSheets << path;
        // The calculation chain names cells that have moved: the program builds it anew.
        if (target.endsWith(QLatin1String("calcChain.xml")))
            rels.documentElement().removeChild(r);
        r = next;
    }
    if (sheetPath.isEmpty() || !zip.has(sheetPath))
        throw sheet::SpreadsheetError(QStringLiteral("В шаблоне нет листов"));
    if (zip.has(QStringLiteral("xl/calcChain.xml"))) {
        zip.remove(QStringLiteral("xl/calcChain.xml"));
        zip.write(QStringLiteral("xl/_rels/workbook.xml.rels"), rels.toByteArray(-1));
        QDomDocument ct = printParseXml(types, QStringLiteral("[Content_Types].xml"));
        for (QDomElement o = ct.documentElement().firstChildElement(QStringLiteral("Override")); !o.isNull();
             o = o.nextSiblingElement(QStringLiteral("Override"))) {
            if (o.attribute(QStringLiteral("PartName")).endsWith(QLatin1String("calcChain.xml"))) {
                ct.documentElement().removeChild(o);
                break;
            }
        }
        types = ct.toByteArray(-1);
    }
    if (types != typesRead)
        zip.write(QStringLiteral("[Content_Types].xml"), types);

    QDomDocument doc = printParseXml(zip.read(sheetPath), sheetPath);
    printSheetEditor editor(doc);
    for (const CellValue& v : values) {
        if (v.x < 1 || v.y < 1)
            continue;
        if (v.insertRow)
            editor.insertRow(v.y);
        editor.setCell(v.x, v.y, v.value);
    }
    editor.widenDimension();
    printRequalifySheet(doc, oldName, editor.insertedRows);
    zip.write(sheetPath, doc.toByteArray(-1));
    for (const QString& other : otherSheets) {
        QDomDocument od = printParseXml(zip.read(other), other);
        if (printRequalifySheet(od, oldName, editor.insertedRows))
            zip.write(other, od.toByteArray(-1));
    }
    const QDomNodeList names = book.elementsByTagName(QStringLiteral("definedName"));
    for (int i = 0; i < names.size(); ++i) {
        QDomElement n = names.at(i).toElement();
        const QString text = n.text();
        const QString fixed = printRequalify(text, oldName, editor.insertedRows);
        if (fixed == text)
            continue;
        while (n.hasChildNodes())
            n.removeChild(n.firstChild());
        n.appendChild(book.createTextNode(fixed));
    }
    zip.write(QStringLiteral("xl/workbook.xml"), book.toByteArray(-1));
    zip.close();
}

void printFillBlank(const QString& target, const QList<CellValue>& values)
{
    sheet::Workbook book;
    sheet::Sheet blank;
    blank.name = QStringLiteral("Бланк");
    for (const CellValue& v : values) {
        if (v.x < 1 || v.y < 1)
            continue;
        if (v.insertRow)
            blank.insertRows(v.y - 1, 1);
        blank.setValue(v.x - 1, v.y - 1, printLooksNumeric(v.value) ? QVariant(v.value.toDouble()) : QVariant(v.value));
    }
    book.sheets << blank;
    sheet::writeXlsx(book, target);
}

// A template of another format as an .xlsx beside it, through LibreOffice;
// empty when there is no LibreOffice or the conversion failed.
QString printConvertedTemplate(const QString& path, const QString& folder)
{
    return spreadsheet::convertWithOffice(path, folder);
}

// The md5 digest of a file in hex, as the server's md5(); empty when unreadable.
QString printFileDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

// A new file name in the folder for a filled form.
QString printFreshFormFile(const QString& folder, const QString& base)
{
    QString clean = base;
    clean.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    if (clean.trimmed().isEmpty())
        clean = QStringLiteral("Бланк");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0;; ++n) {
        const QString path = folder + clean + QLatin1Char('-') + stamp + (n ? QStringLiteral("-%1").arg(n) : QString())
            + QStringLiteral(".xlsx");
        QFile f(path);
        if (f.open(QIODevice::NewOnly | QIODevice::WriteOnly))
            return path;
    }
}

} // namespace

QString templateFolder()
{
    return printDataFolder(QStringLiteral("Template_Report"));
}

QString printedFolder()
{
    return printDataFolder(QStringLiteral("PrintedForms"));
}

QString formSql(QString sql, int pageId, int userId, int contactId, qint64 rowId)
{
    sql.replace(QLatin1String("_id_page_"), QString::number(pageId));
    sql.replace(QLatin1String("_id_user_"), QString::number(userId));
    sql.replace(QLatin1String("_id_contacts_"), QString::number(contactId));
    sql.replace(QLatin1String("_id_"), QString::number(rowId));
    return sql;
}

void fillWorkbook(const QString& templatePath, const QString& target, const QList<CellValue>& values)
{
    if (templatePath.isEmpty()) {
        printFillBlank(target, values);
        return;
    }
    QFile::remove(target);
    if (!QFile::copy(templatePath, target))
        throw sheet::SpreadsheetError(QStringLiteral("Не удалось записать файл: %1").arg(target));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    printFillTemplate(target, values);
}

QString ClickPageReport(TCardPageTab* tab, int reportId)
{
    const qint64 rowId = tab ? tab->currentRowId() : 0;
    if (rowId == 0)
        return QString();
    db::Connection& cn = tab->connection();
    db::Query form(cn, QStringLiteral("select bitSql, SqlText, TemplateName, md5(Template) as DIGEST "
                                      "from PageReport where id = :@id"));
    form.setParam(QStringLiteral("id"), reportId);
    form.open();
    if (form.isEmpty())
        return QString();
    const bool sqlMode = form.fieldByName(QStringLiteral("bitSql")).toInt() != 0;
    const QString sqlText = form.fieldByName(QStringLiteral("SqlText")).toString().trimmed();
    if (sqlMode && sqlText.isEmpty())
        return QString();

    // The values.
    QList<CellValue> values;
    db::Query answer(cn);
    if (sqlMode) {
        // The form's own statement is the feature: it runs as written.
        answer.setSQL(formSql(sqlText, tab->pageId(), CurrentUserId, tab->contactId(), rowId));
    } else {
        answer.setSQL(QStringLiteral("select * from ReportPageMasterOpen(:@id_report, :@id_contacts, :@id_number)"));
        answer.setParam(QStringLiteral("id_report"), reportId);
        answer.setParam(QStringLiteral("id_contacts"), tab->contactId());
        answer.setParam(QStringLiteral("id_number"), rowId);
    }
    answer.open();
    for (; !answer.eof(); answer.next()) {
        CellValue v;
        v.x = answer.fieldByName(QStringLiteral("x")).toInt();
        v.y = answer.fieldByName(QStringLiteral("y")).toInt();
        v.insertRow = answer.flag(QStringLiteral("New"));
        v.value = answer.fieldByName(QStringLiteral("Value")).toString();
        values << v;
    }

    // The template, kept on disk while it holds what the form stores (the
    // contents are compared: a template changed to one of the same size is
    // written anew). Only the file name of TemplateName counts.
    QString templatePath;
    const QString name = QFileInfo(form.fieldByName(QStringLiteral("TemplateName")).toString().trimmed()).fileName();
    if (!name.isEmpty()) {
        templatePath = templateFolder() + name;
        const QString digest = form.fieldByName(QStringLiteral("DIGEST")).toString();
        if (printFileDigest(templatePath) != digest) {
            db::Query data(cn, QStringLiteral("select Template from PageReport where id = :@id"));
            data.setParam(QStringLiteral("id"), reportId);
            data.open();
            QFile f(templatePath);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw sheet::SpreadsheetError(QStringLiteral("Не удалось записать файл: %1").arg(templatePath));
            f.write(data.fieldByName(QStringLiteral("Template")).toByteArray());
        }
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext != QLatin1String("xlsx") && ext != QLatin1String("xlsm") && ext != QLatin1String("xltx")
            && ext != QLatin1String("xltm")) {
            QTemporaryDir work;
            const QString converted = work.isValid() ? printConvertedTemplate(templatePath, work.path()) : QString();
            if (converted.isEmpty()) {
                TDMFunction::ZOTShowMessage(
                    QStringLiteral("Шаблон %1 можно прочитать только программой LibreOffice, она не установлена. "
                                   "Бланк заполнен без шаблона.").arg(name));
                templatePath.clear();
            } else {
                const QString target = printFreshFormFile(printedFolder(), QFileInfo(name).completeBaseName());
                fillWorkbook(converted, target, values);
                spreadsheet::openInSpreadsheetProgram(target);
                return target;
            }
        }
    }
    const QString target = printFreshFormFile(printedFolder(), name.isEmpty() ? QStringLiteral("Бланк") : QFileInfo(name).completeBaseName());
    fillWorkbook(templatePath, target, values);
    spreadsheet::openInSpreadsheetProgram(target);
    return target;
}

} // namespace printforms
