#pragma once

#include "card/CardPageTab.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class GridView;

namespace db { class Connection; }

// What an open page grid (a card's page tab, the page journal) does about
// colleagues' deletions and about a connection lost for good, the same in
// every window that shows one.
namespace pagegrid {

// A page grid as its window shows it.
struct Shown {
    db::Connection* conn = nullptr;
    GridView* grid = nullptr;
    std::function<QString()> table;                   // the page table ("PageForCont3")
    std::function<QString()> caption;                 // the page's caption users see
    std::function<qint64(int sourceRow)> contactOf;   // the row's contact; 0 for none
    std::function<qint64(int sourceRow)> rowIdOf;     // the page row's id; 0 for none
    std::function<const PageColumn*(int gridColumn)> columnAt;
    std::function<void(const QString& field)> dropField;
};

// Keeps the grid in step with what colleagues delete, heard through the
// program's listener of their notices (ColleagueChanges) while `owner`
// lives: the rows of contacts deleted meanwhile leave it (which of their
// rows the page still has is asked in one statement), and so do the
// columns of a page column an administrator deleted. Rows stay while a cell
// is being typed (its save tells that its row is gone), and a column while
// its cell is (its save tells that the column is gone; the column goes when
// the editor closes).
void followColleagues(QObject* owner, const Shown& shown);

// Takes a page field's columns ("3": the field's own, its file name or
// item name, the warehouse parts) out of the grid: hidden, not edited and
// not offered by the column chooser. False when the grid showed none.
bool dropFieldColumns(GridView* grid, QList<PageColumn>& columns, const QString& field);

// Names the text typed into the grid's open cell editor, not yet given to
// the window, among the values not stored when the connection is lost for
// good (lostconnection::unsavedValues) while `owner` lives.
void keepTypedOnLoss(QObject* owner, const Shown& shown);

} // namespace pagegrid
