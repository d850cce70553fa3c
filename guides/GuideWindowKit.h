#pragma once

// Building blocks the guide windows share: tool bars, the tree's context
// menu, the value tree, the button row.

#include <QHash>
#include <QList>
#include <QPair>
#include <QStyle>
#include <QString>
#include <array>
#include <functional>

class QAction;
class QDialog;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QToolBar;
class QTreeWidgetItem;
class QWidget;
class IconList;
class TreeList;

// The tool bar "tbGuide" in a new panel of `window` named `panelName`; the
// panel's row holds the bar and whatever the window adds after it.
struct GuideToolPanel {
    QWidget* panel;
    QHBoxLayout* row;
    QToolBar* bar;
};
GuideToolPanel addGuideToolPanel(QWidget* window, const char* panelName);

// A tool of a guide window's tool bar: the style's icon, the hint as text and
// tool tip.
QAction* addGuideTool(QToolBar* bar, const char* name, QStyle::StandardPixmap icon, const QString& hint);
// The value-editing tools (add beside, add below, edit, delete, move up) and
// the separator after them.
void addGuideEditTools(QToolBar* bar, QAction*& plus, QAction*& plusEnter, QAction*& edit, QAction*& remove,
                       QAction*& back, QAction*& separator);
// The context menu's items, one for each tool (add beside, add below, edit,
// delete, move up, refresh) that triggers it; `items`, where given, receive
// the items.
void addGuideMenuItems(QMenu* menu, const std::array<QAction*, 6>& tools, const std::array<const char*, 6>& names,
                       const std::array<QAction**, 6>& items = {});
// A guide tree with several values selectable, ordered by text without regard
// to case, folder and value icons; the caller owns the returned icons.
IconList* prepareGuideTree(TreeList* tree);
// Puts each top-level node under its parent's (found by key in `byKey`); a
// parent that is missing or a chain leading back to the node leaves it at the
// top. Sorting by the value column is on again afterwards.
void nestGuideNodes(TreeList* tree, const QList<QPair<QTreeWidgetItem*, qint64>>& placed,
                    const QHash<qint64, QTreeWidgetItem*>& byKey, int valueColumn);
// Fills a guide window as it opens; a database error is shown and closes the
// window.
void fillGuideWindow(QDialog* window, const std::function<void()>& formShow);

// The accepting and the leaving button at the right end of `row`, after a
// stretch.
void addGuideButtons(QWidget* window, QHBoxLayout* row, QPushButton*& ok, const char* okName, const QString& okText,
                     QPushButton*& leave, const char* leaveName, const QString& leaveText);
