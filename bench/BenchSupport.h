#pragma once

// What every benchmark needs of its surroundings: the server named by
// TARVIX_TEST_PGHOST / TARVIX_TEST_PGPORT, an offscreen display unless one is
// set, a throwaway database, settings of its own, the alternation of our path
// and the raw baseline and the figures of their times.

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "sql/installer/SchemaInstaller.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <utility>
#include <vector>

namespace bench {

inline db::ConnectParams serverParams(const QString& database)
{
    db::ConnectParams p;
    p.host = qEnvironmentVariable("TARVIX_TEST_PGHOST");
    p.port = qEnvironmentVariableIntValue("TARVIX_TEST_PGPORT");
    p.user = QStringLiteral("postgres");
    p.database = database;
    p.applicationName = QStringLiteral("tarvix-bench");
    return p;
}

// False, with the reason on stderr, when no server is named.
inline bool serverNamed()
{
    if (qEnvironmentVariable("TARVIX_TEST_PGHOST").isEmpty()) {
        std::fprintf(stderr, "TARVIX_TEST_PGHOST is not set: start a cluster with scripts/test-cluster.sh\n");
        return false;
    }
    return true;
}

inline void offscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A database of the benchmark's own on that server, created empty and filled
// by the installer on construction, dropped (with any session still on it)
// on destruction.
class ThrowawayDatabase {
public:
    explicit ThrowawayDatabase(const QString& name)
        : m_name(name)
    {
        m_admin.open(serverParams(QStringLiteral("postgres")));
        drop();
        schema::SchemaInstaller::createEmptyDatabase(m_admin, m_name);
        db::Connection c;
        c.open(params());
        schema::SchemaInstaller::install(c);
    }
    ~ThrowawayDatabase()
    {
        try {
            drop();
        } catch (...) {
        }
    }
    ThrowawayDatabase(const ThrowawayDatabase&) = delete;
    ThrowawayDatabase& operator=(const ThrowawayDatabase&) = delete;

    db::ConnectParams params() const { return serverParams(m_name); }

private:
    void drop()
    {
        m_admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(m_name)));
    }

    QString m_name;
    db::Connection m_admin;
};

// Settings (the registry) in a temporary folder for the program's life.
class TemporarySettings {
public:
    TemporarySettings() { Registry::setFolder(m_dir.path()); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// What a benchmark starts with, kept for the program's life: the application
// (`App`: QApplication, QGuiApplication...), settings of its own and its
// throwaway database.
template <class App>
struct Surroundings {
    Surroundings(int& argc, char** argv, const QString& databaseName)
        : app(argc, argv)
        , database(databaseName)
    {
    }
    App app;
    TemporarySettings settings;
    ThrowawayDatabase database;
};

// The surroundings on an offscreen display unless one is set; null, with the
// reason on stderr, when no server is named.
template <class App>
std::unique_ptr<Surroundings<App>> start(int& argc, char** argv, const QString& databaseName)
{
    offscreenUnlessSet();
    if (!serverNamed())
        return nullptr;
    return std::make_unique<Surroundings<App>>(argc, argv, databaseName);
}

// A new CRM user "bench" with `password` whose only role is a new role
// "bench": {his id, the role's id}.
inline std::pair<int, int> addUserInRoleOfHisOwn(db::Connection& c, const QString& password)
{
    db::Query user(c, QStringLiteral("SELECT CREATE_NEW_USER('bench', :@pw, '', '', '', '', '', '', '', '') AS id"));
    user.setParam(QStringLiteral("pw"), password);
    const int id = user.run().fieldByName(QStringLiteral("id")).toInt();
    db::Query role(c, QStringLiteral("SELECT INSERT_ROLE('bench') AS id"));
    const int idRole = role.run().fieldByName(QStringLiteral("id")).toInt();
    c.exec(QStringLiteral("DELETE FROM tUserRole WHERE id_user = %1").arg(id));
    c.exec(QStringLiteral("INSERT INTO tUserRole (id_user, id_role) VALUES (%1, %2)").arg(id).arg(idRole));
    return {id, idRole};
}

// Our path and the raw baseline take turns as raw, ours, ours, raw, raw,
// ours..., so that neither always runs first after the other; true when the
// round is the baseline's.
inline bool rawTurn(int round)
{
    return (round % 2 == 0) == (round / 2 % 2 == 0);
}

inline qint64 best(const std::vector<qint64>& v)
{
    return *std::min_element(v.begin(), v.end());
}

inline qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ours divided by the baseline, 0 when the baseline took no measurable time.
inline double ratio(qint64 ours, qint64 baseline)
{
    return baseline > 0 ? double(ours) / double(baseline) : 0.0;
}

// A routine returning a refcursor, fetched whole with bare libpq in one
// transaction. The clock stops when the rows have arrived; the caller frees
// them (PQclear) afterwards.
inline PGresult* rawCursorFetch(PGconn* pg, const char* call, qint64* ms)
{
    QElapsedTimer t;
    t.start();
    PQclear(PQexec(pg, "BEGIN"));
    PGresult* cur = PQexec(pg, call);
    const QByteArray fetch = QByteArray("FETCH ALL FROM \"") + PQgetvalue(cur, 0, 0) + '"';
    PQclear(cur);
    PGresult* res = PQexec(pg, fetch.constData());
    PQclear(PQexec(pg, "COMMIT"));
    *ms = t.elapsed();
    return res;
}

// User field i (from 1) of the big-folder benchmarks: every third one text
// (the first two guide-backed, holding guide ids 1..50), a number or a date,
// with the SQL expression of contact g's value.
struct UserField {
    QString column, type, value;
    QString component;   // the card component showing it
    bool guide = false;
};

inline UserField userField(int i)
{
    UserField f;
    f.component = QStringLiteral("Edit");
    if (i % 3 == 1) {
        f.column = QStringLiteral("Edit%1").arg(i);
        f.type = QStringLiteral("varchar(250)");
        f.guide = i <= 4;
        f.value = f.guide ? QStringLiteral("((g % 50) + 1)::text") : QStringLiteral("'Текст ' || (g % %1)").arg(97 + i);
    } else if (i % 3 == 2) {
        f.column = QStringLiteral("Edit%1").arg(i);
        f.type = QStringLiteral("double precision");
        f.value = QStringLiteral("g * %1.25").arg(i);
    } else {
        f.column = QStringLiteral("DateEdit%1").arg(i);
        f.type = QStringLiteral("timestamp");
        f.value = QStringLiteral("timestamp '2020-01-01' + (g % 1000) * interval '1 hour'");
        f.component = QStringLiteral("DateEdit");
    }
    return f;
}

} // namespace bench
