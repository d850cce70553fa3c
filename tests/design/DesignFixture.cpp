#include "tests/design/DesignFixture.h"

#include <QCoreApplication>
#include <QThread>

namespace {
int g_logins = 0;
}

void DesignTest::SetUp()
{
    DbTest::SetUp();
    const QString sfx = QStringLiteral("%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_logins);
    for (const char* who : {"tx_d1_", "tx_d2_"}) {
        const QString login = QLatin1String(who) + sfx;
        testdb::execAdmin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'pw' IN ROLE tarvix_user").arg(login));
        logins << login;
    }
    for (auto* c : {&first, &second}) {
        db::ConnectParams p;
        p.host = QStringLiteral("127.0.0.1");
        p.port = testdb::tcpPort();
        p.user = logins[c == &first ? 0 : 1];
        p.password = QStringLiteral("pw");
        p.database = dbName;
        *c = std::make_unique<db::Connection>();
        (*c)->open(p);
        // Logged in as the CRM user, as the login dialog does: the server's rights
        // of that user hold on the connection.
        ASSERT_TRUE(testdb::signInCrmUser(**c, 1, QString()));
    }
}

void DesignTest::TearDown()
{
    first.reset();
    second.reset();
    DbTest::TearDown();
    for (const QString& login : logins)
        testdb::execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login));
}

QVariant DesignTest::scalarOn(db::Connection& c, const QString& sql, const QVariantMap& params)
{
    db::Query q(c, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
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
    q.setParam(QStringLiteral("id"), QVariant());
    q.execSQL();
    return q.paramValue(QStringLiteral("id")).toInt();
}

int DesignTest::designRow(const QString& kind, int number, const QString& field, int user)
{
    return scalarOn(conn, QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, X, Y, id_user, "
                                         "ColumnWidth, ShowButton) values (:@k, :@k, :@n, :@f, 1, 2, :@u, 150, 0) "
                                         "returning id"),
                    {{"k", kind}, {"n", number}, {"f", field}, {"u", user}})
        .toInt();
}

bool DesignTest::waitsForLock(int pid)
{
    for (int i = 0; i < 200; ++i) {
        if (scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = %1 and wait_event_type = 'Lock'")
                       .arg(pid)).toInt() > 0)
            return true;
        QThread::msleep(20);
    }
    return false;
}
