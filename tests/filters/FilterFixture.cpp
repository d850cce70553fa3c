/*
 * Creates folders, links and saved filters in the test database and reads back what running a
 * filter returns and stores. A filter begins as a bare number, gets its conditions one by one, is
 * translated by makes and only then run; savedFilter covers everything before the run. Work goes
 * through the fixture's own connection, except that runFilter can be given another one to act as a
 * different session.
 */
#include "tests/filters/FilterFixture.h"

#include <algorithm>

int FilterFixture::folder(const QString& name, int parent)
{
    // The insert returns the new key as a row, so it is opened like a select instead of merely
    // executed.
    db::Query q(conn, QStringLiteral("insert into tree (name, id_parent) values (:@n, :@p) returning id_tree"));
    q.setParam(QStringLiteral("n"), name);
    q.setParam(QStringLiteral("p"), parent);
    q.open();
    return q.fieldByName(QStringLiteral("id_tree")).toInt();
}

void FilterFixture::link(int contact, int folderId)
{
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(folderId).arg(contact));
}

QList<int> FilterFixture::ids(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    QList<int> out;
    for (; !q.eof(); q.next())
        out << q.value(q.recNo(), q.fieldNames().value(0)).toInt();
    return out;
}

QStringList FilterFixture::rows(db::Query& q, const QStringList& columns)
{
    QStringList out;
    // Rewinding before and after the loop makes the result independent of where the cursor stood
    // and lets the caller read the first row again. A null is written as "Edit1=null", an empty
    // text as "Edit1=".
    for (q.first(); !q.eof(); q.next()) {
        QStringList cells;
        for (const QString& c : columns) {
            const QVariant v = q.fieldByName(c);
            cells << c + QLatin1Char('=') + (v.isNull() ? QStringLiteral("null") : v.toString());
        }
        out << cells.join(QLatin1Char(';'));
    }
    q.first();
    return out;
}

int FilterTest::newFilter()
{
    // The counter is shared by all tests of the process, so no number repeats within a run; the
    // first one is 101.
    static int next = 100;
    return ++next;
}

void FilterTest::addCondition(int filter, const Condition& c)
{
    db::Query q(conn, QStringLiteral(
        "exec INSERT_STRINGFILTERS :@id_filtersname, :@field_name, :@ifing, :@cr, :@AndField, :@DeltaDay, :@id_step, "
        ":@id_user, :@id_tree, :@MGuideName, :@OutPar OUTPUT"));
    q.setParam(QStringLiteral("id_filtersname"), filter);
    q.setParam(QStringLiteral("field_name"), c.caption);
    q.setParam(QStringLiteral("ifing"), c.ifing);
    q.setParam(QStringLiteral("cr"), c.cr);
    q.setParam(QStringLiteral("AndField"), c.join);
    q.setParam(QStringLiteral("DeltaDay"), c.deltaDay);
    q.setParam(QStringLiteral("id_step"), c.step);
    q.setParam(QStringLiteral("id_user"), 1);
    q.setParam(QStringLiteral("id_tree"), c.tree);
    q.setParam(QStringLiteral("MGuideName"), QString());
    q.execSQL();
    ASSERT_GT(q.paramValue(QStringLiteral("OutPar")).toInt(), 0);
}

int FilterTest::makes(int filter)
{
    db::Query q(conn, QStringLiteral("exec FILTERS_MAKES :@id_filters, :@Errors_Field OUTPUT"));
    q.setParam(QStringLiteral("id_filters"), filter);
    q.execSQL();
    return q.paramValue(QStringLiteral("Errors_Field")).toInt();
}

int FilterTest::savedFilter(const QList<Condition>& conditions)
{
    const int filter = newFilter();
    for (const Condition& c : conditions)
        addCondition(filter, c);
    // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ(makes(filter), 0);
    return filter;
}

QList<QList<int>> FilterTest::runFilter(int filter, int user, QVariant kolStepShow, db::Connection* on)
{
    // Without a valid step count the third argument is left out of the statement altogether. A
    // count of 0 is a valid value and is still passed.
    db::Query q(on ? *on : conn,
                kolStepShow.isValid() ? QStringLiteral("exec SELECT_CONTACTS_IDFILTERS :@id_filters, :@id_user, :@KOL_STEP_SHOW")
                                      : QStringLiteral("exec SELECT_CONTACTS_IDFILTERS :@id_filters, :@id_user"));
    q.setParam(QStringLiteral("id_filters"), filter);
    q.setParam(QStringLiteral("id_user"), user);
    q.setParam(QStringLiteral("KOL_STEP_SHOW"), kolStepShow);
    q.open();
    QList<QList<int>> sets;
    // The first result set is already open, so it is read before moving on. An empty set is kept
    // as an empty list, and repeated contacts stay repeated.
    do {
        QList<int> set;
        for (q.first(); !q.eof(); q.next())
            set << q.fieldByName(QStringLiteral("id_contacts")).toInt();
        sets << set;
    } while (q.nextResult());
    return sets;
}

QList<int> FilterTest::stored(int filter)
{
    QList<int> out = ids(QStringLiteral("select id_contacts from FILTERS_RESULT where id_filters = %1").arg(filter));
    // The select has no order of its own, so sorting gives callers a fixed list to compare with.
    std::sort(out.begin(), out.end());
    return out;
}
