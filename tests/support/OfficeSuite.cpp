/*
 * Puts the process into a chosen state for tests of opening spreadsheets: no office program on
 * PATH, a wrapper program in a temporary folder, or another home folder. Constructors save the
 * environment variables they change and destructors put them back, so objects that overlap must
 * end in the reverse order of their making. Separately, a recording starter copies each program
 * start into the live OfficeStarts objects, and the last functions read saved files and messages
 * back for comparison.
 */
#include "tests/support/OfficeSuite.h"

#include "platform/spreadsheet/SpreadsheetProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testoffice {

namespace {

// Holds plain pointers without owning them: an object enters in its constructor and leaves in its
// destructor, so the starter never meets a dead one.
QList<OfficeStarts*>& recorders()
{
    static QList<OfficeStarts*> live;
    return live;
}

} // namespace

bool installed()
{
    return !spreadsheet::officeProgram().isEmpty();
}

Absent::Absent() : m_path(qgetenv("PATH"))
{
    qputenv("PATH", QFile::encodeName(m_empty.path()));
}

Absent::~Absent()
{
    qputenv("PATH", m_path);
}

namespace {

// qgetenv gives an empty value for an unset variable as well as for an empty one; `had` tells them
// apart.
void restoreVariable(const char* name, bool had, const QByteArray& value)
{
    if (had)
        qputenv(name, value);
    else
        qunsetenv(name);
}

} // namespace

Office::Office(Kind kind, bool screen)
    : m_path(qgetenv("PATH")), m_display(qgetenv("DISPLAY")), m_wayland(qgetenv("WAYLAND_DISPLAY")),
      m_hadDisplay(qEnvironmentVariableIsSet("DISPLAY")), m_hadWayland(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
{
    // Resolved before PATH changes below; a later lookup could find the wrapper, which would then
    // run itself.
    const QString real = QFileInfo(spreadsheet::officeProgram()).canonicalFilePath();
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("program"));
    root.mkpath(QStringLiteral("bin"));
    const QString soffice = root.filePath(QStringLiteral("program/soffice"));
    QFile script(soffice);
    if (script.open(QIODevice::WriteOnly))
        script.write(real.isEmpty() ? QByteArray("#!/bin/sh\nexit 1\n")
                                    : "#!/bin/sh\nexec '" + QFile::encodeName(real) + "' \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Both plugin files stay empty: only their presence beside soffice can matter.
    if (kind == WithWindows) {
        QFile plugin(root.filePath(QStringLiteral("program/libvclplug_gtk3lo.so")));
        plugin.open(QIODevice::WriteOnly);
    }
    // What the windowless package brings too: the plugin that draws into memory.
    QFile memory(root.filePath(QStringLiteral("program/libvclplug_svplo.so")));
    memory.open(QIODevice::WriteOnly);
    // Following this link from PATH leads to the program folder, where the plugins lie.
    QFile::link(soffice, root.filePath(QStringLiteral("bin/soffice")));
    qputenv("PATH", QFile::encodeName(root.filePath(QStringLiteral("bin"))) + ':' + m_path);
    qunsetenv("DISPLAY");
    if (screen)
        qputenv("WAYLAND_DISPLAY", "wayland-tarvix-test");
    else
        qunsetenv("WAYLAND_DISPLAY");
}

Office::~Office()
{
    qputenv("PATH", m_path);
    restoreVariable("DISPLAY", m_hadDisplay, m_display);
    restoreVariable("WAYLAND_DISPLAY", m_hadWayland, m_wayland);
}

QString Office::program() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("bin/soffice"));
}

Home::Home(const QString& documents)
    : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")), m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    const QDir home(m_dir.path());
    m_documents = home.filePath(documents);
    home.mkpath(QStringLiteral(".config"));
    QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/" + documents.toUtf8() + "\"\n");
    dirs.close();
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
}

Home::~Home()
{
    qputenv("HOME", m_home);
    restoreVariable("XDG_CONFIG_HOME", m_hadConfig, m_config);
}

QString Home::documents() const
{
    return m_documents;
}

OfficeStarts::OfficeStarts()
{
    recorders() << this;
}

OfficeStarts::~OfficeStarts()
{
    recorders().removeAll(this);
}

// Counts only starts of exactly three parts: {"soffice", "--calc", "/tmp/a.csv"} yields
// "/tmp/a.csv", while a start without "--calc" is passed over.
QStringList OfficeStarts::openedFiles() const
{
    QStringList files;
    for (const QStringList& s : starts)
        if (s.size() == 3 && s.at(1) == QLatin1String("--calc"))
            files << s.at(2);
    return files;
}

// Empty unless the first line begins with the prefix; later lines are ignored.
QString savedFile(const QString& message)
{
    const QString saved = QStringLiteral("Файл сохранён: ");
    const QString first = message.section(QLatin1Char('\n'), 0, 0);
    return first.startsWith(saved) ? QDir::fromNativeSeparators(first.mid(saved.size())) : QString();
}

bool toldNotOpened(const QString& message)
{
    return !savedFile(message).isEmpty() && message.contains(QStringLiteral("Открыть его не удалось"));
}

// The starter runs nothing and reports success even with no recorder alive. It reads the list at
// each start, so recorders made afterwards are served too.
void recordStartsOfPrograms()
{
    spreadsheet::setProgramStarter([](const QString& program, const QStringList& arguments) {
        for (OfficeStarts* r : std::as_const(recorders()))
            r->starts << (QStringList{program} + arguments);
        return true;
    });
}

QString readByOffice(const QString& path)
{
    // The folder goes when the function returns, so the text is read before that.
    QTemporaryDir out;
    // Separator ';' (59), text in '"' (34), UTF-8 (76), from the first line.
    const QString csv = spreadsheet::convertWithOffice(path, out.path(), QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"));
    QFile f(csv);
    if (csv.isEmpty() || !f.open(QIODevice::ReadOnly))
        return QString();
    // Every quote goes, even one inside a cell: "a";"b" becomes a;b.
    return QString::fromUtf8(f.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).remove(QLatin1Char('"'));
}

} // namespace testoffice
