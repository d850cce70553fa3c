#pragma once

// The helpers the units of the page commands share (untDMContacts.cpp, the
// cells and the tool bar). Internal to those units.

#include "card/CardPageTab.h"
#include "card/PageCellEdit.h"

#include <QString>
#include <QVariant>

class TfrmWimagePanel;
namespace db { class Connection; }

namespace dmcontacts_detail {

db::Connection& tabConn(TCardPageTab* tab);

bool tabHasRows(TCardPageTab* tab);

// The column the grid's focus is in; nullptr without one.
const TPageColumn* focusedPageColumn(TCardPageTab* tab);

// The shown value of a grid cell.
QVariant pageCellValue(TCardPageTab* tab, int sourceRow, const QString& dataField);

qint64 pageRowIdAt(TCardPageTab* tab, int sourceRow);

bool isPageFileNameColumn(const TPageColumn& c);

pagecell::CellKind pageColumnKind(const TPageColumn& c);

// The picture strip form of a tab ("frmWimagePanel<page>" in "pnlImage<page>").
TfrmWimagePanel* pagePictureStrip(TCardPageTab* tab);

void pageRowEventJournal(TCardPageTab* tab, const QString& newValue);

} // namespace dmcontacts_detail
