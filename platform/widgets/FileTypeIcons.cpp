/*
 * Finds an icon for a file from its name alone and keeps one image-list entry per extension.
 * iconIndex reduces the name to its extension, looks that up among the entries, and on a miss
 * fetches the small icon and adds it to the list.
 */
#include "platform/widgets/FileTypeIcons.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QStyle>

QIcon shellIcon(const QString& fileName, bool small)
{
    // Only the name counts: the type comes from the extension, not from the disk.
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    const int px = small ? 16 : 32;
    QIcon sized;
    sized.addPixmap(icon.pixmap(px, px));
    return sized;
}

QString FileTypeIcons::extensionOf(const QString& fileName)
{
    // Both separators count, so a dot in a folder name is not taken for an extension:
    // "a.b/Read.TXT" gives ".txt" and "a.b/Read" gives an empty string. With no separator, -1 + 1
    // starts at 0.
    int start = qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1;
    const QString name = fileName.mid(start);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

int FileTypeIcons::iconIndex(const QString& fileName)
{
    if (!m_list)
        return -1;
    const QString ext = extensionOf(fileName);
    for (const ExtFileIcon& e : m_entries) {
        if (e.extension == ext)
            return e.index;
    }
    ExtFileIcon entry;
    entry.extension = ext;
    entry.icon = shellIcon(ext.isEmpty() ? QStringLiteral("file") : ext, true);
    entry.index = m_list->add(entry.icon);
    m_entries << entry;
    return entry.index;
}
