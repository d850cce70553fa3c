#pragma once

#include <QMenu>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QPointer>

class GridView;

// The one manager of the grids' header and footer popup menus for the whole
// program: the card's page grids and the projects window's grids ask it to
// show the menu for the point under the mouse on a right-button release. The
// menus themselves are the grid's own (GridView::headerMenu/footerMenu); the
// manager decides from the point which one to show, for which column, and in
// which mode (a group footer or the grid footer).
class GridPopupMenuManager : public QObject {
    Q_OBJECT
public:
    // Requests of accessInstance.
    enum Request { CurrentInstance = 0, CreateInstance = 1, ForgetInstance = 2 };

    // 1: the single manager, created when there is none; 0: the current one
    // (nullptr when none was created); 2: forgets it without freeing. Any
    // other request throws std::invalid_argument
    // ("Illegal request <n> in AccessInstance").
    static GridPopupMenuManager* accessInstance(int request);
    static GridPopupMenuManager* instance() { return accessInstance(CreateInstance); }
    // Frees the current manager (the program's end).
    static void releaseInstance();

    ~GridPopupMenuManager() override;

    // Where a point of a grid lies.
    enum class Area { None, Header, GroupFooter, Footer };
    struct Hit {
        Area area = Area::None;
        int column = -1;             // the grid's (source) column; -1 when none
        QModelIndex groupFooter;     // the group footer row's index (GroupFooter only)
    };
    static Hit hitTest(GridView* grid, const QPoint& globalPos);

    // Shows the header or footer menu for the point under the mouse cursor;
    // true when a column was found there and its menu shown.
    bool showGridPopup(GridView* grid);
    bool showGridPopupAt(GridView* grid, const QPoint& globalPos);

    // The menu shown last (open or closed since), and its grid.
    QMenu* lastMenu() const { return m_lastMenu; }
    GridView* lastGrid() const { return m_lastGrid; }

private:
    GridPopupMenuManager() = default;

    QPointer<QMenu> m_lastMenu;
    QPointer<GridView> m_lastGrid;
};
