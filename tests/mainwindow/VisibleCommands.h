#pragma once

#include "shell/MainMenu.h"

#include <QAction>
#include <QList>
#include <QString>
#include <utility>

// The visible commands under the main-menu item `item` (with `enabledOnly`,
// only those that are enabled too), each with the path of captions to it.
inline void visibleCommands(QAction* item, const QString& path, QList<std::pair<QString, QAction*>>& out,
                            bool enabledOnly = false)
{
    if (item->isSeparator() || !item->isVisible() || (enabledOnly && !item->isEnabled()))
        return;
    const QString here = path + item->text();
    if (!item->menu()) {
        out.append({here, item});
        return;
    }
    for (QAction* child : MainMenu::children(item))
        visibleCommands(child, here + QStringLiteral(" / "), out, enabledOnly);
}
