#pragma once

#include <QString>
#include <QVariant>
#include <functional>

namespace db { class Connection; }

// Writing the cells of a page row: what a typed value becomes, whether the
// row may still be changed, and the save of one cell with its recompute,
// scripts and journal row. Every routine takes what it works on explicitly,
// so the card, the page journal and the tests call the same code.
namespace pagecell {

// How a page column is edited, from its PageField.StringType.
enum class CellKind { Text, Integer, Float, DateTime, LongText, Picture, Link, Item };
CellKind cellKind(const QString& stringType);

// The page table, row and people behind one cell change.
struct PageRow {
    db::Connection* conn = nullptr;
    QString table;        // the page table ("PageForCont3")
    qint64 rowId = 0;
    int contactId = 0;    // the contact the journal row names
    int userId = 0;       // who changes it
    // The cell's value as the user's window showed it: with checkShown the
    // save writes only where the stored value is still that one.
    bool checkShown = false;
    QVariant shown;
};

// The page table's name quoted for a statement (page tables are made in
// lower case).
QString tableIdent(const QString& table);

// A number typed into a float cell with its blanks and group separators
// dropped and a decimal comma made a point ("1 234,5" -> "1234.5"); false
// when the rest is no number.
bool normaliseFloat(const QString& typed, QString* number);
// What the editor keeps of a typed text before it is saved: a non-number
// typed into an integer or float cell is replaced by the cell's current text.
QString validateTyped(CellKind kind, const QString& typed, const QString& current);

// The edit-time limit of page rows: rows older than `limitMinutes` (counted
// on the server's clock, in whole minutes since the row was written) are no
// longer changed; no limit when it is 0 or less or when `unlimited` (the
// page is free of the limit for the user).
struct EditTime {
    int limitMinutes = 0;
    bool unlimited = false;
    bool applies() const { return limitMinutes > 0 && !unlimited; }
};
// The page is free of the limit for the user (tNoCheckTime).
bool pageFreeOfTimeLimit(db::Connection& cn, int pageId, int userId);
// The row's edit time is over.
bool editTimeOver(db::Connection& cn, const QString& table, qint64 rowId, const EditTime& rule);

// A cell's value as the journal and the comparison see it: "" for null,
// dates as dd.mm.yyyy (with the time of day when it has one).
QString cellText(const QVariant& value);
// The stored value of one cell.
QVariant storedValue(db::Connection& cn, const QString& table, const QString& column, qint64 rowId);

// Writes a journal row of a page.
void journal(const PageRow& row, const QString& field, const QVariant& oldValue, const QString& newValue);

// What the save of a cell calls besides writing the value: the recompute of
// the row's computed columns (a failure throws and undoes the change) and
// the page's scripts after a change (their failures are dropped).
struct SaveSteps {
    std::function<void(const PageRow& row)> recompute;
    std::function<void(const PageRow& row, const QString& column)> scripts;
    bool journalRow = true;   // the page journal's in-place edits write none
    QString caption;          // the column as the user sees it, named when the server refuses the value
};

struct SaveResult {
    enum Status {
        Stored,      // written, journaled
        Unchanged,   // the same value: nothing written, no journal row
        Refused,     // not a value of the column (a bad number or date): nothing written
        Failed,      // the statement or the recompute failed: the row is as it was
        Changed,     // a colleague changed the cell since the window showed it: nothing
                     // written; `stored` is his value, `error` says who and when
        Gone,        // the row was deleted meanwhile: nothing written, `error` says so
        ColumnGone,  // an administrator deleted the column meanwhile: nothing written,
                     // `error` says so
    };
    Status status = Unchanged;
    QString oldText;
    QString newText;
    QString error;   // why for Failed (in the user's words); the message for Changed, Gone and ColumnGone
    QVariant stored; // the colleague's value for Changed
};

// Saves an edited cell: the value goes in as a parameter, the row's
// recompute, the scripts and the journal row follow in one transaction.
// `edited` is the editor's value: a typed text, a QDate / QDateTime, or a
// null value for a cleared cell. Refused and failed saves show nothing; the
// caller puts the old value back and reports.
SaveResult saveCell(const PageRow& row, const QString& column, CellKind kind, const QVariant& edited,
                    const SaveSteps& steps = {});

// Runs `step` inside the open transaction so that its failure undoes only
// its own work (a savepoint); the failure is logged and dropped.
void runIsolated(db::Connection& cn, const std::function<void()>& step);

} // namespace pagecell
