#include "platform/spreadsheet/SpreadsheetProgram.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace spreadsheet {

namespace {

// The desktop entry that opens a file type (xdg-mime), empty without one.
QString desktopHandler(const QString& mimeType)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return QString();
    QProcess p;
    p.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace

QString officeProgram()
{
    for (const char* name : {"soffice", "libreoffice", "localc"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

bool spreadsheetProgramInstalled()
{
    if (!officeProgram().isEmpty())
        return true;
    return !desktopHandler(QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")).isEmpty()
        || !desktopHandler(QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")).isEmpty();
}

bool openInSpreadsheetProgram(const QString& path)
{
    const QString office = officeProgram();
    if (!office.isEmpty())
        return QProcess::startDetached(office, {QStringLiteral("--calc"), path});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString convertWithOffice(const QString& path, const QString& folder, const QString& filter)
{
    const QString office = officeProgram();
    if (office.isEmpty())
        return QString();
    // A profile of its own, dropped afterwards: the conversion neither waits
    // for nor hands itself to a spreadsheet program the user has open.
    QTemporaryDir profileDir;
    const QString profile = QString::fromLatin1(QUrl::fromLocalFile(profileDir.path()).toEncoded());
    QProcess p;
    p.start(office, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                     QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), folder, path});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(5000);
        return QString();
    }
    const QString produced = QDir(folder).filePath(QFileInfo(path).completeBaseName() + QLatin1Char('.')
                                                   + filter.section(QLatin1Char(':'), 0, 0));
    return QFileInfo::exists(produced) ? produced : QString();
}

QString tempExportPath(const QString& stem, const QString& extension)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
        .filePath(QStringLiteral("%1 %2.%3")
                      .arg(stem, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")), extension));
}

void writeWaiting(const QString& path, const std::function<void(const QString& path)>& write)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        write(path);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void writeAndOpen(const QString& path, const std::function<void(const QString& path)>& write)
{
    writeWaiting(path, write);
    openInSpreadsheetProgram(path);
}

} // namespace spreadsheet
