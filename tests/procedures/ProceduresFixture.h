#pragma once

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"

#include <functional>
#include <future>
#include <memory>

// Installed routines called the way the client calls them, on the test's own
// company database, with extra sessions for the cases where two users meet.
class ProceduresTest : public DbTest {
protected:
    void run(const QString& sql) { conn.exec(sql); }
    QVariant scalar(const QString& sql);
    int count(const QString& sql) { return scalar(sql).toInt(); }

    // A Contacts column with its Field_Name row.
    void addField(const QString& column, const QString& sqlType, const QString& caption, bool guide = false);
    // A card element of a user (kind + number names it, e.g. "Edit", 3 -> "Edit3").
    int addElement(const QString& kind, int number, const QString& field, int user = 1);
    // Journal rows of a contact's field, "old -> new", in the order written.
    QStringList journal(int idContacts, const QString& field);

    // A second session on the same database.
    std::unique_ptr<db::Connection> session();
    // Runs `work` on its own thread with `other` and waits until that session
    // waits for a lock `holder` holds (or `work` ended first); the future
    // gives the SQLSTATE it failed with, "" when it succeeded.
    std::future<QString> runBlocked(db::Connection& other, const db::Connection& holder,
                                    std::function<void(db::Connection&)> work);
    // Waits until `waiter` waits for a lock `holder` holds.
    bool waitsForLock(const db::Connection& waiter, const db::Connection& holder);
};

// The SQLSTATE `work` fails with, "" when it succeeds.
QString failureOf(const std::function<void()>& work);
