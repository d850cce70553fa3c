#include "shell/FilesAndFolders.h"

#include "shell/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString withSlash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}
} // namespace

QString shared::tempFolder()
{
    return withSlash(QDir::tempPath());
}

QString shared::mailImageFolder()
{
    // The pictures of outgoing letters live in the user's data folder.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/PostImage/");
    QDir().mkpath(dir);
    return dir;
}

QString shared::imageFolder()
{
    // The HTML card's pictures live in the user's data folder: the program's
    // own folder is not writable.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Image/");
}

QString shared::shellFolder(int kind)
{
    // The desktop's folders for the user's special folders; the system's own
    // folders for the last two kinds.
    QString folder;
    switch (kind) {
    case 0: folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); break;
    case 1:
    case 2: folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation); break;
    case 3: folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart"); break;
    case 4: folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); break;
    case 5: folder = QStringLiteral("/usr"); break;
    case 6: folder = QStringLiteral("/usr/lib"); break;
    default: break;
    }
    return withSlash(folder);
}

QString shared::mySysPath()
{
    return shellFolder(6);
}

bool shared::copyFileReplacing(const QString& source, const QString& folder, const QString& name)
{
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        askUser(strsNoDir + QLatin1Char(' ') + folder, MessageKind::Warning, MessageButton::Ok);
        return false;
    }
    const QString target = QDir(folder).filePath(name);
    if (QFileInfo::exists(target))
        return true;
    QFile::copy(source, target);
    return QFileInfo::exists(target);
}

void shared::copyFileWithDate(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    out.write(in.readAll());
    out.flush();   // written before the date is set: the close writes nothing more
    out.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
}

QDateTime shared::fileModifiedDate(const QString& fileName)
{
    return QFileInfo(fileName).lastModified();
}

bool shared::deleteFolder(const QString& folder)
{
    const QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        // Plain folders are emptied and removed; a hidden folder is treated
        // as a file, which fails, so it and the folder above it stay.
        if (e.isDir() && !e.isSymLink() && !e.isHidden()) {
            deleteFolder(e.filePath());
            continue;
        }
        if (!e.isSymLink())
            QFile::setPermissions(e.filePath(), QFile::permissions(e.filePath()) | QFileDevice::WriteOwner);
        QFile::remove(e.filePath());
    }
    QDir().rmdir(folder);
    return true;
}
