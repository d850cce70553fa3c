#pragma once

#include "card/PageCellEdit.h"

#include <QString>
#include <QVariant>
#include <functional>

class QDialog;
class TCardPageTab;
struct TPageColumn;

// The commands of the card's page tabs: the page tool bar, the clicks into
// page cells and the in-place edits of page rows. Every command works on the
// tab it is given; each user action is one transaction.
class TDMContacts {
public:
    // Connects the tool bar, the clicks and the in-place edits of a page tab
    // the card has just built.
    static void bindPageTab(TCardPageTab* tab);

    // ---- The tool bar.
    static void tbAddNewTBButtonClick(TCardPageTab* tab);
    static void tbDeleteNewTBButtonClick(TCardPageTab* tab);
    static void tbClearNewTBButtonClick(TCardPageTab* tab);
    static void tbCopyClipboardButtonClick(TCardPageTab* tab);
    static void tbShbNewTBButtonClick(TCardPageTab* tab);
    static void tbAllShowClick(TCardPageTab* tab);
    static void AllButtonClick(TCardPageTab* tab);
    static void tbEditNewTBButtonClick(TCardPageTab* tab);
    static void tbSettingsButtonClick(TCardPageTab* tab);
    static void tbAutoCalcButtonClick(TCardPageTab* tab);
    static void tbReportNewTBButtonClick(TCardPageTab* tab);
    static void tbPhoneNewTBButtonClick(TCardPageTab* tab);

    // ---- The cells.
    // The current row's edit time is over (the administrator's limit).
    static bool ReadOnlyStopEdit(TCardPageTab* tab);
    // The focused cell may be edited in place now.
    static bool cellEditable(TCardPageTab* tab, int sourceRow, int gridColumn);
    static void StopClick(TCardPageTab* tab);
    static void gridCheckClick(TCardPageTab* tab);
    static void gridDataClick(TCardPageTab* tab);
    static void gridMemoClick(TCardPageTab* tab);
    static void gridFilesClick(TCardPageTab* tab);
    static void gridClick(TCardPageTab* tab);
    static void StartClickHyperColumn(TCardPageTab* tab, int gridColumn);
    // Opens a link cell's text: an address with "@" as a letter, a web
    // address as it is, a file or folder of this computer after the question.
    static void OpenLinkText(const QString& text);
    // Saves an in-place edit of a cell (the grid's edit signal).
    static pagecell::SaveResult gridPageEdited(TCardPageTab* tab, int sourceRow, int gridColumn,
                                               const QVariant& newValue);

    // The page row behind the tab's current row (rowId 0 without one).
    static pagecell::PageRow pageRow(TCardPageTab* tab);
    // The edit-time rule of the tab's page for the current user.
    static pagecell::EditTime editTime(TCardPageTab* tab);

    // What the card leaves to other windows, one call each; empty until
    // those windows exist.
    static std::function<void(TCardPageTab* tab)> OpenRowEntry;        // the row-entry window
    static std::function<void(TCardPageTab* tab)> OpenPageSettings;    // grouping and footers
    static std::function<void(TCardPageTab* tab)> OpenAutoCalc;        // the auto-calculation settings
    static std::function<void(TCardPageTab* tab, int gridColumn)> OpenPageGuide;   // a guide cell's picker
    static std::function<void(TCardPageTab* tab, int gridColumn)> OpenItemPicker;  // a nomenclature cell
    static std::function<void(TCardPageTab* tab, int reportIndex)> PrintForm;      // a printed form
    // Dials through the main window's telephony unless a caller sets another.
    static std::function<void(const QString& digits)> Dial;
    // Runs a modal window of the page commands (the date dialog, the text
    // editor); tests answer it in place of a person.
    static std::function<int(QDialog* dialog)> RunModal;
    // The recompute of a row's computed columns (throws when a statement
    // fails) and the scripts run after a page cell changed.
    static std::function<void(TCardPageTab* tab, const pagecell::PageRow& row)> RecomputeRow;
    static std::function<void(TCardPageTab* tab, const pagecell::PageRow& row, const QString& column)>
        AfterCellScripts;

    // State of the last check and of the last date or cell change.
    static bool EditTimeExpired;
    static QString OldCellValue;
    static QString NewCellValue;
    static QString PickedDateSql;
    static QString PickedDateText;
};

// Named strings of the page commands.
extern QString strrsAdmStop, strsNoReports, strsHasChildren, strsV, strsDel, strrsNoValue, strsNoRecord,
    strsChangeQuestTable, strsChangeQuestTopTable, strsChangeQuestSuccTable, strsWrongRange, strsErrDate,
    strrsFileLoad, strrsNoFile, strsOpenLocalLink;
