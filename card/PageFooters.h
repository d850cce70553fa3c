#pragma once

#include "platform/widgets/GridModel.h"

#include <QPoint>
#include <QString>

class QMenu;
class QWidget;
class CardPageTab;
class GridView;

// The page grids' footers and menus on the card: the computed values of
// the group footers (operations between group totals), the grid's own popup
// pmPage, the header and footer menus through the one grid menu manager,
// the card's edit-field menu pmBigEdit and the history tab's two toggles.
namespace pagefooters {

// "NewPages\SummaryFooter\<grid>\<database>": where the grid's panels,
// totals and operations are kept.
QString footerKey(const CardPageTab* tab);

// Connects a page tab the card has just built: footer drawing, menus, the
// group operations, the settings window and the printed forms.
void bindPageGrid(CardPageTab* tab);

// Shows the group panel and the group footers as the footer key says.
void applyStoredPanels(CardPageTab* tab);

// The footer drawing hook: drops "MAX=", "MIN=" and "AVG="; in a group
// footer, a cell of an operation's result column shows the operation over
// the group's totals (empty when it fails) on the operation's colour. When
// several operations name one column, the last in key order wins.
void curPageCustomDrawFooterNode(const CardPageTab* tab, GridModel::FooterCell& cell);

// The point lies on the grid footer of the tab's grid.
bool isOnFooter(const CardPageTab* tab, const QPoint& globalPos);

// A right-button release on the page grid (no Shift, Ctrl or Alt): the
// header or footer menu when the point is on one, else pmPage. True when a
// menu was shown.
bool pageGridMouseUp(CardPageTab* tab, const QPoint& globalPos, Qt::KeyboardModifiers modifiers);

// pmPage of the tab's grid ("Копировать", "Вставить", "Объект в базе").
QMenu* pmPage(CardPageTab* tab);
void pmPagePopup(CardPageTab* tab, bool overFooter);
void pmPageCopyClick(CardPageTab* tab);
void pmPagePasteClick(CardPageTab* tab);
void pmObClick(CardPageTab* tab);
QString pageObjectText(const CardPageTab* tab);

// "Операции между группами" chosen in the footer menu of the tab's grid.
void footerOperations(CardPageTab* tab, int column, bool groupFooter);

// The card's edit-field menu ("Вырезать", "Копировать", "Вставить",
// "Выделить все "), acting on the card's active control. The menu belongs
// to the card; attachBigEditMenu makes it a control's popup.
QMenu* bigEditMenu(QWidget* card);
void attachBigEditMenu(QWidget* card, QWidget* control);
void pmBigEditPopup(QWidget* card);
void pmCutClick(QWidget* card);
void ppCopyClick(QWidget* card);
void pmPasteClick(QWidget* card);
void pmSelectClick(QWidget* card);

// The history tab: the tool button shows or hides the text column
// ("Текст"); entering the page control shows it again.
void toggleHistoryText(QWidget* card);
void tabsheetContactsPlusEnter(QWidget* card);

} // namespace pagefooters

extern QString strsNoGroupOperations;
