/*
 * Finds the desktop's spreadsheet program, hands workbooks to it, converts files through a
 * background LibreOffice, and picks names and folders for exports. Opening, converting and the
 * check for an installed program all begin with officeProgram(), which searches the PATH; opening
 * and that check fall back on the handler xdg-mime reports. The state kept between calls is the
 * replaceable starter, plus the mutex and temporary profile that conversions share. Exports take
 * their path from exportPath() and can then be written inside writeWaiting().
 */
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

#include <mutex>
#include <signal.h>
#include <unistd.h>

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
    // The caller is blocked for up to five seconds here; a query that times out or fails counts as
    // no handler.
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Returned by reference, so setProgramStarter() replaces the one instance that startDetached()
// reads.
ProgramStarter& programStarter()
{
    static ProgramStarter starter;
    return starter;
}

bool startDetached(const QString& program, const QStringList& arguments)
{
    if (const ProgramStarter& starter = programStarter())
        return starter(program, arguments);
    return QProcess::startDetached(program, arguments);
}

// The LibreOffice profile of this program's conversions, made on first use
// and removed when the program ends; conversions take turns on it.
std::mutex conversionTurn;
// The profile goes to LibreOffice as a file URL, not as a plain path. Empty when the temporary
// folder could not be made; convertWithOffice() then leaves the argument out.
QString conversionProfile()
{
    static const QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/tarvix-office-XXXXXX"));
    return profile.isValid() ? QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded) : QString();
}

} // namespace

void setProgramStarter(ProgramStarter starter)
{
    programStarter() = std::move(starter);
}

QString officeProgram()
{
    // The first name found wins, so the order is the order of preference.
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

bool officeHasWindows(const QString& office)
{
    // soffice on the PATH is a link into LibreOffice's program folder, where
    // its windows' plugins lie (libvclplug_gen, _gtk3, _kf5, _qt5...); "svp"
    // draws into memory only.
    const QString program = QFileInfo(office).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, which counts as having no
    // windows.
    if (program.isEmpty())
        return false;
    const QStringList plugins = QFileInfo(program).dir().entryList({QStringLiteral("libvclplug_*")}, QDir::Files);
    for (const QString& plugin : plugins)
        if (!plugin.startsWith(QLatin1String("libvclplug_svp")))
            return true;
    return false;
}

QString windowedOfficePackage()
{
    return QStringLiteral("libreoffice-calc");
}

Opening openInSpreadsheetProgram(const QString& path)
{
    const QString office = officeProgram();
    const bool windowed = !office.isEmpty() && officeHasWindows(office);
    QString handler;
    if (!windowed) {
        // Only the ending decides: "a.ODS" asks for the OpenDocument handler, any other ending for
        // the xlsx one.
        const bool ods = QFileInfo(path).suffix().compare(QLatin1String("ods"), Qt::CaseInsensitive) == 0;
        handler = desktopHandler(ods ? QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")
                                     : QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
        // The desktop's entry of a windowless LibreOffice starts that one.
        if (!office.isEmpty() && handler.startsWith(QLatin1String("libreoffice"), Qt::CaseInsensitive))
            handler.clear();
        if (handler.isEmpty())
            return office.isEmpty() ? Opening::NoProgram : Opening::Windowless;
    }
    // Checked after the search for a program, so a missing program is reported ahead of a missing
    // screen. Either variable, X11's or Wayland's, is enough.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return Opening::NoScreen;
    // The handler found above only proves that one exists; openUrl() leaves the choice of program
    // to the desktop.
    const bool started = windowed ? startDetached(office, {QStringLiteral("--calc"), path})
                                  : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return started ? Opening::Opened : Opening::NotStarted;
}

QString convertWithOffice(const QString& path, const QString& folder, const QString& filter)
{
    const QString office = officeProgram();
    if (office.isEmpty())
        return QString();
    // Held until the function returns, since two LibreOffice processes cannot use one profile at a
    // time. A second caller waits for the whole of the first conversion.
    const std::lock_guard<std::mutex> turn(conversionTurn);
    const QString profile = conversionProfile();
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck")};
    if (!profile.isEmpty())
        arguments << QStringLiteral("-env:UserInstallation=") + profile;
    arguments << QStringLiteral("--convert-to") << filter << QStringLiteral("--outdir") << folder << path;
    QProcess p;
    // LibreOffice runs as a group of processes of its own: a conversion that
    // hangs is ended whole, nothing of it stays behind.
    p.setChildProcessModifier([] { ::setsid(); });
    p.start(office, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // After setsid() the child's process id is also its group's id, so the negative id reaches
        // the whole group. The id is 0 when the program never started, and kill() with 0 would hit
        // this program's own group.
        if (p.state() != QProcess::NotRunning && p.processId() > 0)
            ::kill(-pid_t(p.processId()), SIGKILL);
        p.kill();
        p.waitForFinished(5000);
        return QString();
    }
    // LibreOffice names the result itself, so the name is rebuilt here: "a.b.ods" with
    // "pdf:calc_pdf_Export" gives "a.b.pdf" in the folder.
    const QString produced = QDir(folder).filePath(QFileInfo(path).completeBaseName() + QLatin1Char('.')
                                                   + filter.section(QLatin1Char(':'), 0, 0));
    return QFileInfo::exists(produced) ? produced : QString();
}

QString fileNameStem(const QString& title, const QString& fallback)
{
    QString s = title;
    // What a file name cannot hold here or on the desktops it may travel to:
    // the folder separators, the reserved marks and control characters.
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    // Tabs and line breaks have already become '_', so this only trims and joins runs of spaces.
    // "..Отчёт:  1/2" is "..Отчёт_ 1_2" here and "Отчёт_ 1_2" once the dots are gone.
    s = s.simplified();
    while (s.startsWith(QLatin1Char('.')))
        s = s.mid(1).trimmed();
    // Trimmed again because the cut at 80 may fall just after a space.
    s = s.left(80).trimmed();
    return s.isEmpty() ? fallback : s;
}

QString exportFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath() also succeeds when the folder is already there.
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return documents;
    return QDir::homePath();
}

QString exportPath(const QString& stem, const QString& extension)
{
    const QDir folder(exportFolder());
    const QString name = QStringLiteral("%1 %2").arg(fileNameStem(stem, QStringLiteral("Выгрузка")),
                                                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
    QString path = folder.filePath(name + QLatin1Char('.') + extension);
    // Counting starts at 2 because the plain name is the first. Nothing is created here, so the
    // name is taken only once the caller writes the file.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1 (%2).%3").arg(name).arg(n).arg(extension));
    return path;
}

void writeWaiting(const QString& path, const std::function<void(const QString& path)>& write)
{
    // Override cursors form a stack, so each path out, the throwing one included, must restore
    // exactly once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        write(path);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

} // namespace spreadsheet
