#pragma once

#include <QDate>
#include <QString>
#include <memory>

namespace db { class Connection; class ResultSet; class Round; }

// The card event scripts: SQL a company's administrator keeps per event name
// in the table Contacts_SqlScript (and per page column in Page_SqlScript),
// run by the card, its pages and the main window. A company without the
// table has no scripts at all.
//
// A script is the administrator's own SQL and runs as written; before it is
// sent, its placeholders are replaced (every occurrence, letter case kept):
//   _NUMBER_CONTACTS_  the contact, as a decimal number
//   _ID_USER_          the session's user, as a decimal number
//   _ID_PAGE_          the page row the event is about (row events)
//   _ID_PAGE_NUMBER_   the page row concerned (page tool bar, row and column events)
//   _PAGE_NAME_        the page table name in quotes: 'PageForCont11'
//   _COLUMN_NAME_      the page column in quotes and brackets: '[3]'
//   _DATE1_            a date in quotes: '2024-03-01'
// A placeholder the runner does not know stays as it is.
namespace cardscript {

enum class Lookup {
    NoTable,    // the company has no scripts table
    NoScript,   // no row for the event, or only an empty script
    Found,
};

struct EventScript {
    Lookup lookup = Lookup::NoTable;
    QString text;   // the stored script, placeholders not filled in
    explicit operator bool() const { return lookup == Lookup::Found; }
};

// The script of `event`: that of its first row. The table is looked up
// before it is read, so a company without it never sees a failed statement
// (which would also break an open transaction).
EventScript find(db::Connection& cn, const QString& event);
// Adds the statements `find` runs for `event` (those it still needs) to a
// round that reads them ahead.
void readAhead(db::Round& round, db::Connection& cn, const QString& event);
// The script of a page column (Page_SqlScript: the page table name and the
// column as "[<field>]").
EventScript findPageColumn(db::Connection& cn, const QString& pageName, const QString& field);

// What a runner knows to put into a script; unset values leave their
// placeholder alone.
struct Placeholders {
    int contactId = 0;
    qint64 pageRow = -1;        // _ID_PAGE_
    qint64 pageRowNumber = -1;  // _ID_PAGE_NUMBER_
    QString pageName;           // _PAGE_NAME_
    QString columnName;         // _COLUMN_NAME_ (the field, without brackets)
    QDate date1;                // _DATE1_
};
QString filled(QString script, const Placeholders& values);

// The script with every "_NUMBER_CONTACTS_" replaced by the contact and every
// "_ID_USER_" by the session's user, both as decimal integers.
QString filled(QString script, int contactId);

// Runs a filled script whose answer is not read (every statement of it).
void run(db::Connection& cn, const QString& script);
// Runs a filled script and returns its answer: the first result that has
// rows, whichever statement of the text gave it; null when none has rows.
std::shared_ptr<const db::ResultSet> answer(db::Connection& cn, const QString& script);
// The text of an answer's column (by position) in its first row, trimmed;
// empty without an answer or such a column.
QString answerText(const std::shared_ptr<const db::ResultSet>& answer, int column);

} // namespace cardscript
