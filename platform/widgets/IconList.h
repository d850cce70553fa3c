#pragma once

#include <QIcon>
#include <QList>
#include <QSize>

// A numbered list of images shared by the controls of a window (tree list
// node images, file-type icons): controls refer to an image by its index.
class IconList {
public:
    explicit IconList(const QSize& size = QSize(16, 16)) : m_size(size) {}

    int add(const QIcon& icon)
    {
        m_icons << icon;
        return m_icons.size() - 1;
    }
    QIcon icon(int index) const { return m_icons.value(index); }
    int count() const { return m_icons.size(); }
    void clear() { m_icons.clear(); }
    QSize size() const { return m_size; }

private:
    QSize m_size;
    QList<QIcon> m_icons;
};
