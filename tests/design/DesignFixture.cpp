/*
 * Opens two more database sessions beside the base fixture's `conn` and turns statement results
 * into plain values and text lines that a test can compare. SetUp signs both sessions in as user
 * 1, and TearDown closes them before the base class cleans up. The static helpers take the
 * connection as an argument, so the test decides which login runs a statement, while designRow and
 * the lock check go through `conn`.
 */
#include "tests/design/DesignFixture.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>

void DesignTest::SetUp()
{
    DbTest::SetUp();
    // The loop goes over the addresses of the two members, so comparing with &first picks the
    // login's name.
    for (auto* c : {&first, &second}) {
        const testdb::TestLogin& login = makeLogin(QLatin1String(c == &first ? "tx_d1" : "tx_d2"));
        logins << login.name();
        *c = std::make_unique<db::Connection>();
        (*c)->open(login.params(dbName));
    }
    // Both sign in as the first administrator, who holds every right the
    // design routines ask for.
    for (auto* c : {&first, &second})
        signInAs(**c, 1);
}

void DesignTest::TearDown()
{
    // PostgreSQL refuses an ordinary drop of a database that still has sessions, so both close
    // first.
    first.reset();
    second.reset();
    DbTest::TearDown();
}

QVariant DesignTest::scalarOn(db::Connection& c, const QString& sql, const QVariantMap& params)
{
    db::Query q(c, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    // An empty result gives an invalid QVariant, which a caller's toInt() turns into 0.
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

QStringList DesignTest::rows(db::Connection& c, const QString& sql, const QVariantMap& params)
{
    db::Query q(c, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    QStringList out;
    const QStringList names = q.fieldNames();
    for (; !q.eof(); q.next()) {
        QStringList cells;
        for (const QString& n : names) {
            const QVariant v = q.fieldByName(n);
            cells << (v.isNull() ? QStringLiteral("~") : v.toString());
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

int DesignTest::addElement(db::Connection& c, const QString& kind, const QString& caption, const QString& type, int user)
{
    db::Query q(c, QStringLiteral("exec INSERT_NEW_ELEMENT :@c, :@f, :@t, 10, 20, :@u, 0, :@id OUTPUT"));
    q.setParam(QStringLiteral("c"), kind);
    q.setParam(QStringLiteral("f"), caption);
    q.setParam(QStringLiteral("t"), type);
    q.setParam(QStringLiteral("u"), user);
    // The output parameter needs a value before the call; its result is read back after execSQL.
    q.setParam(QStringLiteral("id"), QVariant());
    q.execSQL();
    return q.paramValue(QStringLiteral("id")).toInt();
}

int DesignTest::designRow(const QString& kind, int number, const QString& field, int user)
{
    // `returning id` makes the insert yield one row, so scalarOn can run it.
    return scalarOn(conn, QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, X, Y, id_user, "
                                         "ColumnWidth, ShowButton) values (:@k, :@k, :@n, :@f, 1, 2, :@u, 150, 0) "
                                         "returning id"),
                    {{"k", kind}, {"n", number}, {"f", field}, {"u", user}})
        .toInt();
}

bool DesignTest::secondWaitsForFirst(const std::atomic<bool>& finished)
{
    // Until the second session is seen waiting for the first, or its
    // statement is over without having waited.
    return testwait::waitsForLock(conn, second->serverPid(), first->serverPid(), [&finished] { return finished.load(); });
}
