#include "card/PagePrintForms.h"

#include "card/CardPageTab.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/TemplateFiller.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/DateCodec.h"
#include "shell/Session.h"
#include "shell/Environment.h"
#include "shell/Messages.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>
#include <stdexcept>

namespace printforms {

namespace {

const QString strsNoPrintRow = QStringLiteral("Выберите строку закладки: бланк заполняется по одной строке.");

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

// A value of the form as its cell takes it: a plain number as a number (not
// on the Calc path, which writes texts), a date as the program writes it as
// a date, anything else as text.
QVariant printCellValue(const QString& v, bool openDocument)
{
    if (!openDocument && printLooksNumeric(v))
        return v.toDouble();
    if (const auto dt = datecodec::dateTimeFromText(v))
        return dt->time() == QTime(0, 0) ? QVariant(dt->date()) : QVariant(*dt);
    return v;
}

// Fills the copy `target` of a template: the first sheet named "Бланк",
// rows inserted and cells written in order. An OpenDocument sheet gets texts
// aligned right, as the Calc path writes them.
void printFill(const QString& templatePath, const QString& target, const QList<CellValue>& values)
{
    const auto filler = sheet::TemplateFiller::open(templatePath, target);
    filler->selectSheet(0);
    filler->renameSheet(QStringLiteral("Бланк"));
    sheet::CellFormat right;
    right.horiJustify = 3;
    const int calcStyle = filler->isOpenDocument() ? filler->style(right) : -1;
    for (const CellValue& v : values) {
        if (v.x < 1 || v.y < 1)
            continue;
        if (v.insertRow)
            filler->insertRows(v.y - 1, 1, true);
        filler->setCell(v.x - 1, v.y - 1, printCellValue(v.value, filler->isOpenDocument()), calcStyle);
    }
    filler->save();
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
QString printFreshFormFile(const QString& folder, const QString& base, const QString& suffix)
{
    QString clean = base;
    clean.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    if (clean.trimmed().isEmpty())
        clean = QStringLiteral("Бланк");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0;; ++n) {
        const QString path = folder + clean + QLatin1Char('-') + stamp + (n ? QStringLiteral("-%1").arg(n) : QString())
            + QLatin1Char('.') + suffix;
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

void fillWorkbook(const QString& templatePath, const QString& target, const QList<CellValue>& values)
{
    if (!templatePath.isEmpty()) {
        printFill(templatePath, target, values);
        return;
    }
    // No template: a workbook of one empty sheet, filled the same way.
    QTemporaryDir work;
    if (!work.isValid())
        throw sheet::SpreadsheetError(QStringLiteral("Не удалось записать файл: %1").arg(target));
    sheet::Workbook blank;
    blank.sheets << sheet::Sheet{};
    blank.sheets[0].name = QStringLiteral("Бланк");
    const QString empty = work.filePath(QStringLiteral("blank.xlsx"));
    sheet::writeXlsx(blank, empty);
    printFill(empty, target, values);
}

QString clickPageReport(CardPageTab* tab, int reportId)
{
    if (!tab)
        return QString();
    const qint64 rowId = tab->currentRowId();
    if (rowId == 0) {
        // No row focused (an empty page, or a group row of a grouped grid):
        // a form is filled from one row.
        shared::showMessage(strsNoPrintRow);
        return QString();
    }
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
        // The form's own statement, written by a designer of blanks: the
        // server runs it read only, with no more than the user role's rights,
        // whoever prints the blank.
        answer.setSQL(QStringLiteral("select x, y, \"New\", \"Value\" from PrintedBlankCells(:@id_report, :@id_page, "
                                     ":@id_user, :@id_contacts, :@id_number)"));
        answer.setParam(QStringLiteral("id_report"), reportId);
        answer.setParam(QStringLiteral("id_page"), tab->pageId());
        answer.setParam(QStringLiteral("id_user"), currentUserId);
        answer.setParam(QStringLiteral("id_contacts"), tab->contactId());
        answer.setParam(QStringLiteral("id_number"), rowId);
    } else {
        answer.setSQL(QStringLiteral("select * from ReportPageMasterOpen(:@id_report, :@id_contacts, :@id_number)"));
        answer.setParam(QStringLiteral("id_report"), reportId);
        answer.setParam(QStringLiteral("id_contacts"), tab->contactId());
        answer.setParam(QStringLiteral("id_number"), rowId);
    }
    {
        // A blank's own statement, which a colleague may have written, runs
        // in a transaction rolled back once its rows are read: nothing it
        // might send on (a notification) leaves it.
        std::optional<db::Transaction> own;
        if (!cn.inTransaction())
            own.emplace(cn);
        answer.open();
    }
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
    }
    // Old binary templates are read through LibreOffice, converted into a
    // scratch folder; without it the form is filled into an empty workbook.
    QString source = templatePath;
    QTemporaryDir work;
    const QString ext = QFileInfo(name).suffix().toLower();
    static const QStringList direct{QStringLiteral("xlsx"), QStringLiteral("xlsm"), QStringLiteral("xltx"), QStringLiteral("xltm"),
                                    QStringLiteral("ods"), QStringLiteral("ots")};
    if (!source.isEmpty() && !direct.contains(ext)) {
        source = work.isValid() ? printConvertedTemplate(templatePath, work.path()) : QString();
        if (source.isEmpty())
            shared::showMessage(
                (spreadsheet::officeProgram().isEmpty()
                     ? QStringLiteral("Шаблон %1 можно прочитать только программой LibreOffice, она не установлена. "
                                      "Бланк заполнен без шаблона.")
                     : QStringLiteral("Шаблон %1 не удалось прочитать программой LibreOffice. Бланк заполнен без шаблона."))
                    .arg(name));
    }
    const QString suffix = source.isEmpty() ? QStringLiteral("xlsx") : sheet::TemplateFiller::fileSuffix(source);
    const QString target = printFreshFormFile(printedFolder(), name.isEmpty() ? QStringLiteral("Бланк") : QFileInfo(name).completeBaseName(), suffix);
    fillWorkbook(source, target, values);
    shared::openWrittenWorkbook(target);
    return target;
}

} // namespace printforms
