// The main window's saved filters and page journals: the filters menu,
// the windows that run them, and the filter result shown in the grid.
#include "shell/MainWindow.h"

#include "shell/MainMenu.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QAction>
#include <QMenu>

namespace {
const QString kFilterStatement = QStringLiteral("exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user");
} // namespace


bool MainWindow::openItemWindow(const char* windowClass, int id)
{
    return openItemWindowNow(windowClass, id);
}

void MainWindow::connectFilterCommands()
{
    for (const char* name : {"mmFilterRun", "mmPageFilter"}) {
        QAction* item = menuItem(QString::fromLatin1(name));
        if (item->menu())
            continue;
        auto* sub = new QMenu(item->text(), this);
        sub->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
        item->setMenu(sub);
    }
    if (QMenu* group = menuItem(QStringLiteral("miFilters"))->menu())
        connect(group, &QMenu::aboutToShow, this, [this] { runCommand([this] { miFiltersClick(); }); });
    auto on = [this](const char* item, void (MainWindow::*handler)()) {
        onTriggered(menuItem(QString::fromLatin1(item)), this,
                    [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
    };
    on("mmNewFilter", &MainWindow::mmNewFilterClick);
    on("menuFilter", &MainWindow::menuFilterClick);
    on("mmListFiltersField", &MainWindow::mmListFiltersFieldClick);
}

// The user's saved filters and the pages with a journal, rebuilt each time
// the group opens. Items whose window is not part of the program are shown
// disabled.
void MainWindow::miFiltersClick()
{
    QMenu* run = menuItem(QStringLiteral("mmFilterRun"))->menu();
    QMenu* journ = menuItem(QStringLiteral("mmPageFilter"))->menu();
    run->clear();
    db::Query filters(mainADOConnection, QStringLiteral(
        "select id_filtersname, name, create_date from FILTERS_NAME where id_user=:@id_user and bitPreview = 0 order by name"));
    filters.setParam(QStringLiteral("id_user"), currentUserId);
    filters.open();
    const bool runner = itemWindowAvailable("FilterRun");
    for (filters.first(); !filters.eof(); filters.next()) {
        const int id = filters.fieldByName(QStringLiteral("id_filtersname")).toInt();
        QAction* a = run->addAction(filters.fieldByName(QStringLiteral("name")).toString());
        a->setData(id);
        a->setEnabled(runner);
        onTriggered(a, this, [this, id] { runCommand([this, id] { runSavedFilter(id); }); });
    }
    journ->clear();
    db::Query pages(mainADOConnection, QStringLiteral("exec  fsPageFromRoleJourn :@id_user"));
    pages.setParam(QStringLiteral("id_user"), currentUserId);
    pages.open();
    const bool journal = itemWindowAvailable("PageJournalWindow");
    for (pages.first(); !pages.eof(); pages.next()) {
        const int id = pages.fieldByName(QStringLiteral("id")).toInt();
        QAction* a = journ->addAction(pages.fieldByName(QStringLiteral("NameRus")).toString());
        a->setData(id);
        a->setEnabled(journal);
        onTriggered(a, this, [this, id] { runCommand([this, id] { openPageJournal(id); }); });
    }
}

void MainWindow::closeCardForEmptyGrid()
{
    if (!gridHasRows()) {
        if (m_cardLink && m_cardLink->exists())
            m_cardLink->close();
    } else {
        mainDBGridClick();
    }
}

// The runner window asks the filter's parameters, runs it, reports an empty
// result or an error itself and, after a successful run, shows the result
// (showFilterResult).
void MainWindow::runSavedFilter(int filterId)
{
    openItemWindow("FilterRun", filterId);
    closeCardForEmptyGrid();
}

void MainWindow::openPageJournal(int pageId)
{
    openItemWindow("PageJournalWindow", pageId);
}

void MainWindow::mmNewFilterClick()
{
    if (m_cardLink)
        m_cardLink->rollUp();
    createFilters(-1);
}

void MainWindow::menuFilterClick()
{
    if (m_cardLink)
        m_cardLink->rollUp();
    openWindowLater("FilterListWindow");
}

void MainWindow::mmListFiltersFieldClick()
{
    openWindowLater("FilterFieldListWindow");
}

void MainWindow::createFilters(int filterId)
{
    openItemWindow("FilterDesignerWindow", filterId);
}

bool MainWindow::filterViewShown() const
{
    return qryMainGrid->sql().trimmed() == kFilterStatement;
}

void MainWindow::showFilterResult(int filterId)
{
    // A duplicate made from the result goes to a leaf of the hidden tree:
    // the focus moves down from the focused folder through first children.
    if (QTreeWidgetItem* node = focusedFolder()) {
        const bool drives = treeDrivesGrid;
        treeDrivesGrid = false;
        while (node->childCount() > 0) {
            node = node->child(0);
            leftTreeList->setCurrentItem(node);
        }
        treeDrivesGrid = drives;
    }
    closePartialGrid();
    qryMainGrid->close();
    qryMainGrid->setSQL(kFilterStatement);
    qryMainGrid->setParam(QStringLiteral("id_filters"), filterId);
    qryMainGrid->setParam(QStringLiteral("id_user"), currentUserId);
    try {
        openGridRows(true);
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Проблема:\r") + shared::dbErrorText(e));
    }
    if (mainDBGrid->gridModel()->displayRowCount() > 0)
        mainDBGrid->setCurrentSourceRow(mainDBGrid->gridModel()->sourceRowAt(0));
    QAction* create = menuItem(QStringLiteral("miNewCont"));
    if (create->isVisible() && create->isEnabled())
        create->setEnabled(false);
    if (folderPanelShown())
        mmPanelVClick();
    runCommand([this] { fillCellPanel(); });
    activeFilterId = filterId;
    toolButton(QStringLiteral("tbCutMainGrid"))->setShown(false);
    toolButton(QStringLiteral("tbButtonLeft"))->imageIndex = 52;
}
