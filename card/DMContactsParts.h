#pragma once

// The helpers the units of the page commands share (PageCommands.cpp, the
// cells and the tool bar). Internal to those units.

#include "card/CardPageTab.h"
#include "card/PageCellEdit.h"

#include <QString>
#include <QVariant>

class PictureStrip;
namespace db { class Connection; }

namespace dmcontacts_detail {

db::Connection& tabConn(CardPageTab* tab);

bool tabHasRows(CardPageTab* tab);

// The column the grid's focus is in; nullptr without one.
const PageColumn* focusedPageColumn(CardPageTab* tab);

// The shown value of a grid cell.
QVariant pageCellValue(CardPageTab* tab, int sourceRow, const QString& dataField);

qint64 pageRowIdAt(CardPageTab* tab, int sourceRow);

bool isPageFileNameColumn(const PageColumn& c);

pagecell::CellKind pageColumnKind(const PageColumn& c);

// The picture strip form of a tab ("frmWimagePanel<page>" in "pnlImage<page>").
PictureStrip* pagePictureStrip(CardPageTab* tab);

void pageRowEventJournal(CardPageTab* tab, const QString& newValue);

} // namespace dmcontacts_detail
