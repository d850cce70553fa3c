#pragma once

#include "card/PageCellEdit.h"

#include <QString>
#include <QVariant>
#include <functional>

class QDialog;
class CardPageTab;
struct PageColumn;

// The commands of the card's page tabs: the page tool bar, the clicks into
// page cells and the in-place edits of page rows. Every command works on the
// tab it is given; each user action is one transaction.
class PageCommands {
public:
    // Connects the tool bar, the clicks and the in-place edits of a page tab
    // the card has just built.
    static void bindPageTab(CardPageTab* tab);

    // ---- The tool bar.
    static void tbAddNewTBButtonClick(CardPageTab* tab);
    static void tbDeleteNewTBButtonClick(CardPageTab* tab);
    static void tbClearNewTBButtonClick(CardPageTab* tab);
    static void tbCopyClipboardButtonClick(CardPageTab* tab);
    static void tbShbNewTBButtonClick(CardPageTab* tab);
    static void tbAllShowClick(CardPageTab* tab);
    static void allButtonClick(CardPageTab* tab);
    static void tbEditNewTBButtonClick(CardPageTab* tab);
    static void tbSettingsButtonClick(CardPageTab* tab);
    static void tbAutoCalcButtonClick(CardPageTab* tab);
    static void tbReportNewTBButtonClick(CardPageTab* tab);
    static void tbPhoneNewTBButtonClick(CardPageTab* tab);

    // ---- The cells.
    // The current row's edit time is over (the administrator's limit).
    static bool readOnlyStopEdit(CardPageTab* tab);
    // The focused cell may be edited in place now.
    static bool cellEditable(CardPageTab* tab, int sourceRow, int gridColumn);
    static void stopClick(CardPageTab* tab);
    static void gridCheckClick(CardPageTab* tab);
    static void gridDataClick(CardPageTab* tab);
    static void gridMemoClick(CardPageTab* tab);
    static void gridFilesClick(CardPageTab* tab);
    static void gridClick(CardPageTab* tab);
    static void startClickHyperColumn(CardPageTab* tab, int gridColumn);
    // Opens a link cell's text: an address with "@" as a letter, a web
    // address as it is, a file or folder of this computer after the question.
    static void openLinkText(const QString& text);
    // Saves an in-place edit of a cell (the grid's edit signal).
    static pagecell::SaveResult gridPageEdited(CardPageTab* tab, int sourceRow, int gridColumn,
                                               const QVariant& newValue);

    // The page row behind the tab's current row (rowId 0 without one).
    static pagecell::PageRow pageRow(CardPageTab* tab);
    // The edit-time rule of the tab's page for the current user.
    static pagecell::EditTime editTime(CardPageTab* tab);

    // What the card leaves to other windows, one call each; empty until
    // those windows exist.
    static std::function<void(CardPageTab* tab)> openRowEntry;        // the row-entry window
    static std::function<void(CardPageTab* tab)> openPageSettings;    // grouping and footers
    static std::function<void(CardPageTab* tab)> openAutoCalc;        // the auto-calculation settings
    static std::function<void(CardPageTab* tab, int gridColumn)> openPageGuide;   // a guide cell's picker
    static std::function<void(CardPageTab* tab, int gridColumn)> openItemPicker;  // a nomenclature cell
    static std::function<void(CardPageTab* tab, int reportIndex)> printForm;      // a printed form
    // Dials through the main window's telephony unless a caller sets another.
    static std::function<void(const QString& digits)> dial;
    // Runs a modal window of the page commands (the date dialog, the text
    // editor); tests answer it in place of a person.
    static std::function<int(QDialog* dialog)> runDialog;
    // The recompute of a row's computed columns (throws when a statement
    // fails) and the scripts run after a page cell changed.
    static std::function<void(CardPageTab* tab, const pagecell::PageRow& row)> recomputeRowHook;
    static std::function<void(CardPageTab* tab, const pagecell::PageRow& row, const QString& column)>
        afterCellScripts;

    // State of the last check and of the last date or cell change.
    static bool editTimeExpired;
    static QString oldCellValue;
    static QString newCellValue;
    static QString pickedDateSql;
    static QString pickedDateText;
};

// Named strings of the page commands.
extern QString strrsAdmStop, strsNoReports, strsHasChildren, strsV, strsDel, strrsNoValue, strsNoRecord,
    strsChangeQuestTable, strsChangeQuestTopTable, strsChangeQuestSuccTable, strsWrongRange, strsErrDate,
    strrsFileLoad, strrsNoFile, strsOpenLocalLink;
