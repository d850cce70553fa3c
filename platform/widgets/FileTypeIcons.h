#pragma once

#include "platform/widgets/IconList.h"

#include <QIcon>
#include <QList>
#include <QString>

// The icon the desktop shows for files of the type of `fileName` (a name or
// just an extension; the file need not exist): the small one (16 px) when
// `small` is set, else the large one (32 px).
QIcon shellIcon(const QString& fileName, bool small);

// File-type icons of the windows that list files: each type's icon is fetched
// once and added to the image list; files of the same type share its index.
class FileTypeIcons {
public:
    struct ExtFileIcon {
        QString extension;   // lower case with its dot; empty without an extension
        QIcon icon;
        int index = -1;
    };

    FileTypeIcons() = default;
    ~FileTypeIcons() = default;

    void setImageList(IconList* list) { m_list = list; }
    // -1 while no image list is set.
    int iconIndex(const QString& fileName);

    const QList<ExtFileIcon>& entries() const { return m_entries; }
    static QString extensionOf(const QString& fileName);

private:
    IconList* m_list = nullptr;
    QList<ExtFileIcon> m_entries;
};
