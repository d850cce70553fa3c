#pragma once

#include "tests/procedures/ProceduresFixture.h"

#include <QMap>
#include <ostream>

// Readable failure messages for texts and lists of them.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Installed routines of filters, tasks, mail, projects, warehouse and reports,
// called as the client calls them, on the test's own company database.
class FilterFixture : public ProceduresTest {
protected:
    // A folder under `parent`; its id_tree.
    int folder(const QString& name, int parent = 1);
    void link(int contact, int folderId);
    // The ids of the rows of `sql`'s first column, in order.
    QList<int> ids(const QString& sql);
    // One result set of a query as text lines "col=value;col=value".
    static QStringList rows(db::Query& q, const QStringList& columns);
};

// Saved filters as the filter window stores and runs them.
class FilterTest : public FilterFixture {
protected:
    struct Condition {
        int step;
        QString caption;   // Field_Name caption, "-1" multi-line guides, "-2" linked tables
        int ifing;         // FILTERS_IFING id
        QString cr;        // the value as entered
        QString join = QStringLiteral("И (все условия)");
        int tree = -1;
        int deltaDay = 0;
    };
    int newFilter();
    void addCondition(int filter, const Condition& c);
    int makes(int filter);   // @Errors_Field
    // A new filter of `conditions`, translated without an unknown field; its id.
    int savedFilter(const QList<Condition>& conditions);
    // Runs the filter; the contacts of each result set, in order.
    QList<QList<int>> runFilter(int filter, int user, QVariant kolStepShow = QVariant(), db::Connection* on = nullptr);
    QList<int> stored(int filter);   // FILTERS_RESULT, sorted
};
