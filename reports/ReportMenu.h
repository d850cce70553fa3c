#pragma once

#include <QList>
#include <QString>
#include <functional>

class QMenu;
namespace db { class Connection; }

// The main window's report menu: "Выполнить отчет" holds the folders and the
// reports of MENU_ITEM that the user may run, rebuilt each time "Отчеты"
// opens.
namespace advreport {

// A row of MENU_ITEM in the report tree.
struct MenuNode {
    qint64 idKey = 0;
    QString item;
    int id = 0;            // a report: minus its id; a folder: its number
    bool folder = false;
    QList<MenuNode> children;
};

// True when the user may run the report: the administrators' role runs
// every report; another user a live report granted to one of the user's roles.
bool checkRightReport(db::Connection& conn, int userId, int reportId);

// The tree under the top level, in SortIndex order (unarranged rows first),
// with the reports the user may not run left out and every folder kept. One
// statement; a row met twice (parents in a cycle) is skipped.
QList<MenuNode> loadReportMenu(db::Connection& conn, int userId);

// Of rows equal in ITEM, id_parent, id and IsFolder the first (lowest id_key) stays.
void removeDuplicateMenuRows(db::Connection& conn);

// Adds the nodes under `parent`: a folder becomes a submenu, a report an item
// that runs it.
void createRecursiveItem(QMenu* parent, const QList<MenuNode>& nodes);

// "Отчеты" opening: the funnel flag cleared, duplicate rows removed, "Выполнить
// отчет" rebuilt, then the simple-report items.
void miReportsClick();

// Rebuilds the simple-report items of the menu (set by the simple reports).
std::function<void()>& simpleReportMenuItems();

// Connects "Отчеты", "Редактирование отчетов" and "Группировка отчетов".
void installReportMenu();

} // namespace advreport
