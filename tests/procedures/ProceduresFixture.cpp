/*
 * Helpers that change the test's database directly, read results back and make one session wait
 * for another's lock. Set-up and reading go through the fixture's conn, while session() opens
 * further connections with the same params. runBlocked starts work on a second thread and watches
 * it from conn; the caller must then end the holder's transaction before reading the future, or a
 * blocked work never finishes.
 */
#include "tests/procedures/ProceduresFixture.h"
#include "tests/support/Waits.h"

#include <chrono>

QVariant ProceduresTest::scalar(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    // No row gives a null QVariant, which count() turns into 0.
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

void ProceduresTest::addField(const QString& column, const QString& sqlType, const QString& caption, bool guide)
{
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(column, sqlType));
    db::Query q(conn, QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values (:@f, :@c, :@g)"));
    q.setParam(QStringLiteral("f"), column);
    q.setParam(QStringLiteral("c"), caption);
    q.setParam(QStringLiteral("g"), guide ? 1 : 0);
    q.execSQL();
}

int ProceduresTest::addElement(const QString& kind, int number, const QString& field, int user)
{
    db::Query q(conn, QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, X, Y, ID_USER, "
                                     "ColumnWidth, ShowButton) values (:@k, :@k, :@n, :@f, 0, 0, :@u, 150, 0) "
                                     "returning id"));
    q.setParam(QStringLiteral("k"), kind);
    q.setParam(QStringLiteral("n"), number);
    q.setParam(QStringLiteral("f"), field);
    q.setParam(QStringLiteral("u"), user);
    q.open();
    return q.fieldByName(QStringLiteral("id")).toInt();
}

QStringList ProceduresTest::journal(int idContacts, const QString& field)
{
    // ctid, the row's physical place, orders rows whose date is equal.
    db::Query q(conn, QStringLiteral("select OldValue, NewValue from Shadowing_Contacts "
                                     "where id_contacts = :@id and lower(Field) = lower(:@f) order by date, ctid"));
    q.setParam(QStringLiteral("id"), idContacts);
    q.setParam(QStringLiteral("f"), field);
    q.open();
    QStringList rows;
    for (; !q.eof(); q.next())
        rows << q.fieldByName(QStringLiteral("OldValue")).toString() + QStringLiteral(" -> ")
                    + q.fieldByName(QStringLiteral("NewValue")).toString();
    return rows;
}

std::unique_ptr<db::Connection> ProceduresTest::session()
{
    auto c = std::make_unique<db::Connection>();
    c->open(params);
    return c;
}

bool ProceduresTest::waitsForLock(const db::Connection& waiter, const db::Connection& holder)
{
    return testwait::waitsForLock(conn, waiter.serverPid(), holder.serverPid());
}

std::future<QString> ProceduresTest::runBlocked(db::Connection& other, const db::Connection& holder,
                                                std::function<void(db::Connection&)> work)
{
    // Read before the thread starts, because from then on the thread is using `other`.
    const int pid = other.serverPid();
    // `other` is captured by reference and must outlive the work; the future's destructor also
    // waits for the work to end.
    auto result = std::async(std::launch::async, [&other, work] { return failureOf([&] { work(other); }); });
    // The zero timeout only polls, so work that ends without blocking stops the wait too.
    testwait::waitsForLock(conn, pid, holder.serverPid(), [&result] {
        return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    });
    return result;
}

QString failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const db::DbError& e) {
        // "?" keeps an error without a SQLSTATE apart from "", which means success; exceptions
        // other than DbError pass through.
        return e.sqlState().isEmpty() ? QStringLiteral("?") : e.sqlState();
    }
    return QString();
}
