#pragma once

#include "platform/widgets/TImageList.h"

#include <QIcon>
#include <QList>
#include <QString>

// The icon the desktop shows for files of the type of `fileName` (a name or
// just an extension; the file need not exist): the small one (16 px) when
// `small` is set, else the large one (32 px).
QIcon GetShellIcon(const QString& fileName, bool small);

// File-type icons of the windows that list files: each type's icon is fetched
// once and added to the image list; files of the same type share its index.
class TExtIconList {
public:
    struct TExtFileIcon {
        QString extension;   // lower case with its dot; empty without an extension
        QIcon icon;
        int index = -1;
    };

    TExtIconList() = default;
    ~TExtIconList() = default;

    void SetImageList(TImageList* list) { m_list = list; }
    // -1 while no image list is set.
    int GetIconIndex(const QString& fileName);

    const QList<TExtFileIcon>& entries() const { return m_entries; }
    static QString extensionOf(const QString& fileName);

private:
    TImageList* m_list = nullptr;
    QList<TExtFileIcon> m_entries;
};
