#pragma once

#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"

#include <QStringList>
#include <atomic>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// A company database with two ordinary logins of the test's own (members of
// the CRM user role), each with a connection: the routines run as the users
// would run them.
class DesignTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QVariant scalar(const QString& sql) { return scalarOn(conn, sql); }
    static QVariant scalarOn(db::Connection& c, const QString& sql, const QVariantMap& params = {});
    // Rows of a statement as "a|b|c" lines (null as "~").
    static QStringList rows(db::Connection& c, const QString& sql, const QVariantMap& params = {});
    // INSERT_NEW_ELEMENT on a connection; the new design row's id.
    static int addElement(db::Connection& c, const QString& kind, const QString& caption, const QString& type, int user);
    // A design row written directly (an element an older layout has).
    int designRow(const QString& kind, int number, const QString& field, int user);
    // Whether `second` comes to wait for a lock `first` holds before
    // `finished` (set by the thread running its statement) says it is done.
    bool secondWaitsForFirst(const std::atomic<bool>& finished);

    std::unique_ptr<db::Connection> first, second;   // two logins, signed in as user 1
    QStringList logins;
};
