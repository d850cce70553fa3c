/*
 * Decides from a screen point which popup menu of a grid to open. hitTest turns the point into an
 * area and a column, and showGridPopupAt asks the grid for the matching menu and opens it there. A
 * single manager, reached through accessInstance, remembers the last menu and grid by guarded
 * pointers, which turn null when those objects are destroyed.
 */
#include "platform/widgets/GridMenus.h"

#include "platform/widgets/GridView.h"

#include <QHeaderView>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QTreeView>
#include <stdexcept>

namespace {

GridPopupMenuManager* gridMenusInstance = nullptr;

} // namespace

GridPopupMenuManager* GridPopupMenuManager::accessInstance(int request)
{
    switch (request) {
    case CurrentInstance: break;
    case CreateInstance:
        if (!gridMenusInstance) {
            // The manager is also the context of this connection, so one freed earlier takes the
            // connection with it and is not freed again at the end.
            gridMenusInstance = new GridPopupMenuManager;
            // freed once when the program ends
            if (QCoreApplication* app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, gridMenusInstance, [] { releaseInstance(); });
        }
        break;
    case ForgetInstance: gridMenusInstance = nullptr; break;
    default:
        throw std::invalid_argument(QStringLiteral("Illegal request %1 in AccessInstance").arg(request).toStdString());
    }
    return gridMenusInstance;
}

void GridPopupMenuManager::releaseInstance()
{
    // The destructor clears the global pointer through ForgetInstance, so a later CreateInstance
    // makes a new manager. With none created, deleting null does nothing.
    delete accessInstance(CurrentInstance);
}

GridPopupMenuManager::~GridPopupMenuManager()
{
    if (gridMenusInstance == this)
        accessInstance(ForgetInstance);
}

GridPopupMenuManager::Hit GridPopupMenuManager::hitTest(GridView* grid, const QPoint& globalPos)
{
    Hit hit;
    if (!grid)
        return hit;
    QHeaderView* header = grid->header();
    QWidget* headerArea = header->viewport();
    const QPoint inHeader = headerArea->mapFromGlobal(globalPos);
    if (header->isVisible() && headerArea->rect().contains(inHeader)) {
        // on a header or on its edge: the section under the point
        hit.column = header->logicalIndexAt(inHeader);
        hit.area = hit.column >= 0 ? Area::Header : Area::None;
        return hit;
    }
    QWidget* rows = grid->view()->viewport();
    const QPoint inRows = rows->mapFromGlobal(globalPos);
    if (rows->rect().contains(inRows)) {
        const QModelIndex index = grid->view()->indexAt(inRows);
        // Only a group footer yields a hit among the rows; on data and group rows the column stays
        // -1 and no menu is shown.
        if (index.isValid() && index.data(GridModel::RowKindRole).toInt() == GridModel::GroupFooterRow) {
            hit.area = Area::GroupFooter;
            hit.column = index.column();
            hit.groupFooter = index;
        }
        return hit;
    }
    if (QWidget* footer = grid->findChild<QWidget*>(QStringLiteral("footer")); footer && footer->isVisible()) {
        const QPoint inFooter = footer->mapFromGlobal(globalPos);
        if (footer->rect().contains(inFooter)) {
            // Moves the point from the footer's coordinates to those of the row viewport, which
            // the header's sections follow; this takes footer and view to be placed in the same
            // parent. With the point at 120, the footer at 0, the view at 2 and the viewport at 1,
            // x is 120 + 0 - 2 - 1 = 117.
            const int x = inFooter.x() + footer->x() - grid->view()->x() - rows->x();
            hit.column = header->logicalIndexAt(x);
            hit.area = hit.column >= 0 ? Area::Footer : Area::None;
        }
    }
    return hit;
}

bool GridPopupMenuManager::showGridPopup(GridView* grid)
{
    return showGridPopupAt(grid, QCursor::pos());
}

bool GridPopupMenuManager::showGridPopupAt(GridView* grid, const QPoint& globalPos)
{
    const Hit hit = hitTest(grid, globalPos);
    if (hit.column < 0)
        return false;
    QMenu* menu = nullptr;
    switch (hit.area) {
    case Area::Header: menu = grid->headerMenu(hit.column); break;
    // A column without a group total has the kind "none" in the group: the
    // menu then offers it with "Ничего" marked, and a kind chosen adds it.
    case Area::GroupFooter: menu = grid->footerMenu(hit.column, hit.groupFooter); break;
    case Area::Footer: menu = grid->footerMenu(hit.column); break;
    case Area::None: return false;
    }
    m_lastMenu = menu;
    m_lastGrid = grid;
    // popup() returns at once, so true means the menu was opened, not that something was chosen.
    menu->popup(globalPos);
    return true;
}
