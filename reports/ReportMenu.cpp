/*
 * Fills the run menu with the reports the current user may start, reading MENU_ITEM afresh each
 * time the reports menu opens. installReportMenu connects the menu commands; miReportsClick then
 * removes duplicate rows, has loadReportMenu build a tree of the permitted rows and
 * createRecursiveItem turn it into sub-menus and actions. A report's row carries its negated
 * number as id, so the sign is turned back for the rights check and for running. checkRightReport
 * applies the same rights condition to a single report.
 */
#include "reports/ReportMenu.h"

#include "platform/db/Query.h"
#include "reports/AdvReportRun.h"
#include "reports/AdvReportListWindow.h"
#include "reports/ReportGroupingDialog.h"
#include "shell/Session.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QSet>

namespace advreport {

namespace {

// The user's right to run the report -m.id, or true for a folder (the
// administrators' role runs everything, a deleted report runs for nobody else).
const QString rmRightOf = QStringLiteral(
    "(exists (select 1 from tUserRole ur where ur.id_user = :@id_user and ur.id_role = 1) "
    " or exists (select 1 from AdvReport r join tAdvReportRole trr on trr.id_advreport = r.id_advreport "
    "            join tUserRole ur on ur.id_role = trr.id_role "
    "            where r.id_advreport = %1 and coalesce(r.\"delete\", 0) = 0 and ur.id_user = :@id_user))");

// Rows of each parent in the statement's order.
using RmRows = QHash<int, QList<MenuNode>>;

// Appends the rows below parentId to `into`, depth first. `seen` is shared by the whole recursion,
// so a row is placed once and a cycle of folders ends. Rows whose parents do not lead to the
// starting level are left out.
void rmAttach(QList<MenuNode>& into, int parentId, const RmRows& byParent, QSet<qint64>& seen)
{
    for (MenuNode row : byParent.value(parentId)) {
        if (seen.contains(row.idKey))
            continue;
        seen.insert(row.idKey);
        if (row.folder)
            rmAttach(row.children, row.id, byParent, seen);
        // Appended after the recursion because the list stores a copy: children added to `row`
        // later would not reach it.
        into << row;
    }
}

} // namespace

// Puts a parameter where loadReportMenu puts a column. The select has no from clause and so yields
// exactly one row, which is why the flag is read without an eof check.
bool checkRightReport(db::Connection& conn, int userId, int reportId)
{
    db::Query q(conn, QStringLiteral("select ") + rmRightOf.arg(QStringLiteral(":@id_advreport")) + QStringLiteral(" as KOL"));
    q.setParam(QStringLiteral("id_user"), userId);
    q.setParam(QStringLiteral("id_advreport"), reportId);
    q.open();
    return q.flag(QStringLiteral("KOL"));
}

QList<MenuNode> loadReportMenu(db::Connection& conn, int userId)
{
    // Folders are read whatever the rights, so a user may see one with nothing in it. For reports
    // the condition compares -m.id with the report number: row -15 is checked as report 15.
    db::Query q(conn, QStringLiteral("select m.id_key, m.ITEM, m.id_parent, m.id, coalesce(m.IsFolder, 0) as IsFolder "
                                     "from MENU_ITEM m where coalesce(m.IsFolder, 0) = 1 or ")
                          + rmRightOf.arg(QStringLiteral("-m.id"))
                          + QStringLiteral(" order by m.SortIndex nulls first, m.id_key"));
    q.setParam(QStringLiteral("id_user"), userId);
    RmRows byParent;
    for (q.open(); !q.eof(); q.next()) {
        MenuNode n;
        n.idKey = q.fieldByName(QStringLiteral("id_key")).toLongLong();
        n.item = q.fieldByName(QStringLiteral("ITEM")).toString();
        n.id = q.fieldByName(QStringLiteral("id")).toInt();
        n.folder = q.flag(QStringLiteral("IsFolder"));
        byParent[q.fieldByName(QStringLiteral("id_parent")).toInt()] << n;
    }
    QList<MenuNode> top;
    QSet<qint64> seen;
    rmAttach(top, 0, byParent, seen);
    return top;
}

void createRecursiveItem(QMenu* parent, const QList<MenuNode>& nodes)
{
    for (const MenuNode& n : nodes) {
        if (n.folder) {
            QMenu* sub = parent->addMenu(n.item);
            // The sign tells the entries apart: folder 3 stores -3, while the row -15 of a report
            // stores 15.
            sub->menuAction()->setData(-n.id);
            createRecursiveItem(sub, n.children);
            continue;
        }
        QAction* a = parent->addAction(n.item);
        a->setData(-n.id);
        // Number and caption are copied into the handler, since the nodes are gone by the time the
        // user clicks.
        const int reportId = -n.id;
        const QString caption = n.item;
        onTriggered(a, a, [reportId, caption] { runAdvReport(reportId, caption); });
    }
}

// Of the rows that agree in caption, parent, id and folder flag the one with the lowest id_key
// stays. SortIndex is not compared, so copies that differ only in position are removed too; the
// same report in another folder is kept.
void removeDuplicateMenuRows(db::Connection& conn)
{
    conn.exec(QStringLiteral("delete from MENU_ITEM where id_key not in (select min(id_key) from MENU_ITEM "
                             "group by ITEM, id_parent, id, IsFolder)"));
}

// Returned by reference so that other code can assign the function. It is empty until then, and
// miReportsClick tests it before the call.
std::function<void()>& simpleReportMenuItems()
{
    static std::function<void()> rebuild;
    return rebuild;
}

void miReportsClick()
{
    if (!mainWindow())
        return;
    reportForFunnel() = false;
    QAction* lists = mainWindow()->menuItem(QStringLiteral("mmAdvReportLists"));
    if (!lists->menu())
        lists->setMenu(new QMenu(mainWindowWidget()));
    // Without this every opening would append the whole list once more.
    lists->menu()->clear();
    lists->setData(0);
    lists->setEnabled(true);
    db::Connection& conn = mainWindow()->connection();
    removeDuplicateMenuRows(conn);
    createRecursiveItem(lists->menu(), loadReportMenu(conn, currentUserId));
    // Runs last, when the run menu has already been emptied and refilled.
    if (simpleReportMenuItems())
        simpleReportMenuItems()();
}

// Meant to be called once: the connection to aboutToShow is not unique, so a second call would
// rebuild the menu twice per opening. Without a main window only the two window registrations are
// made.
void installReportMenu()
{
    IMainWindow::registerWindow(QStringLiteral("AdvReportListWindow"), &AdvReportListWindow::mmAdvReportEditClick);
    IMainWindow::registerWindow(QStringLiteral("ReportGroupingDialog"), &ReportGroupingDialog::mmFolderToReportClick);
    if (!mainWindow())
        return;
    // The run menu is filled when "Отчеты" opens; it has its (empty) sub-menu
    // from the start, so that the start-up never takes it for a dead command.
    if (QAction* lists = mainWindow()->menuItem(QStringLiteral("mmAdvReportLists")); !lists->menu())
        lists->setMenu(new QMenu(mainWindowWidget()));
    // aboutToShow comes before the menu is drawn, so a changed grouping or changed rights take
    // effect at the next opening.
    if (QMenu* reports = mainWindow()->menuItem(QStringLiteral("miReports"))->menu())
        QObject::connect(reports, &QMenu::aboutToShow, mainWindowWidget(), [] { miReportsClick(); });
    onTriggered(mainWindow()->menuItem(QStringLiteral("mmAdvReportEdit")), mainWindowWidget(),
                [] { AdvReportListWindow::mmAdvReportEditClick(); });
    onTriggered(mainWindow()->menuItem(QStringLiteral("mmFolderToReport")), mainWindowWidget(),
                [] { ReportGroupingDialog::mmFolderToReportClick(); });
}

} // namespace advreport
