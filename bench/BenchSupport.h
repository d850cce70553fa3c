#pragma once

// What every benchmark needs of its surroundings: the server named by
// TARVIX_TEST_PGHOST / TARVIX_TEST_PGPORT, an offscreen display unless one is
// set, a throwaway database, settings of its own, the alternation of our path
// and the raw baseline and the figures of their times.

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultSet.h"
#include "platform/registry/Registry.h"
#include "sql/installer/SchemaInstaller.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <libpq-fe.h>
#include <malloc.h>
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

// The memory a run frees stays with the process for the next run, whichever
// side made it. By default the allocator gives a large block (a window's
// 4 MB backing store) back to the system or keeps it, depending on where it
// lies in the heap: a side whose window happens to get fresh memory each
// time pays a page fault for each of its pages (tens of milliseconds on a
// virtual machine), the other side none, and a warm comparison measures the
// heap's layout instead of the work. Called first in main().
inline void keepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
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

// CRM user `userId` signed in on `c` with `password`, as the program signs
// in; false, with the reason on stderr, when he could not.
inline bool signInCrmUser(db::Connection& c, int userId, const QString& password)
{
    db::Query attempt(c, QStringLiteral("select SignInAttempt(:@id)"));
    attempt.setParam(QStringLiteral("id"), userId);
    attempt.execSQL();
    db::Query check(c, QStringLiteral("exec spCheckUser :@id, :@pwd, :@res OUTPUT"));
    check.setParam(QStringLiteral("id"), userId);
    check.setParam(QStringLiteral("pwd"), password);
    check.setParam(QStringLiteral("res"), 0);
    check.execSQL();
    if (check.paramValue(QStringLiteral("res")).toInt() == 1)
        return true;
    std::fprintf(stderr, "user %d could not sign in\n", userId);
    return false;
}

// Opens `ordinary` as `login` (a login of the user role) with `password` on
// the server of `base`, and signs CRM user `userId` in as the login dialog
// does; false, with the reason on stderr, when he is refused.
inline bool signInOrdinary(db::Connection& ordinary, db::ConnectParams base, const QString& login,
                           const QString& password, int userId)
{
    base.user = login;
    base.password = password;
    ordinary.open(base);
    return signInCrmUser(ordinary, userId, password);
}

// Our path and the raw baseline take turns as raw, ours, ours, raw, raw,
// ours..., so that neither always runs first after the other; true when the
// round is the baseline's.
inline bool rawTurn(int round)
{
    return (round % 2 == 0) == (round / 2 % 2 == 0);
}

// Timed runs a side: at least 10 beside the first one, which is kept apart
// as the first use in the program. TARVIX_BENCH_RUNS asks for more.
inline int runs(int wanted = 11)
{
    return std::max({11, wanted, qEnvironmentVariableIntValue("TARVIX_BENCH_RUNS")});
}

// Argument `index` of the command line (a positive whole number), or
// `fallback` when it is not given: the size of a benchmark's data.
inline int sizeArg(int argc, char** argv, int index, int fallback)
{
    const int v = argc > index ? QByteArray(argv[index]).toInt() : 0;
    return v > 0 ? v : fallback;
}

// Microseconds since start().
class Clock {
public:
    Clock() { m_t.start(); }
    qint64 us() const { return m_t.nsecsElapsed() / 1000; }

private:
    QElapsedTimer m_t;
};

// Our path's and the baseline's times, in microseconds, the first of each
// (the first use in this program) apart from the rest.
struct Series {
    qint64 firstOurs = -1, firstRaw = -1;
    std::vector<qint64> ours, raw;
    void add(bool baseline, qint64 us)
    {
        qint64& first = baseline ? firstRaw : firstOurs;
        if (first < 0)
            first = us;
        else
            (baseline ? raw : ours).push_back(us);
    }
};

// `runs` timed runs a side in turns (rawTurn); `ours(round)` and
// `raw(round)` each do one and return its microseconds.
template <class Ours, class Raw>
Series alternate(int runs, Ours&& ours, Raw&& raw)
{
    Series s;
    for (int round = 0; round < 2 * runs; ++round) {
        const bool baseline = rawTurn(round);
        s.add(baseline, baseline ? raw(round) : ours(round));
    }
    return s;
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

// A time's text with at most three digits of its second's fraction.
inline QString toMilliseconds(QString text)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0 && text.size() > dot + 4)
        text.truncate(dot + 4);
    return text;
}

// One value of ours against the server's text of it.
inline bool sameValue(const QVariant& v, const PGresult* res, int row, int col)
{
    if (PQgetisnull(res, row, col))
        return v.isNull();
    if (v.isNull())
        return false;
    const QString text = QString::fromUtf8(PQgetvalue(res, row, col), PQgetlength(res, row, col));
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() == text.startsWith(QLatin1Char('t'));
    case QMetaType::Int:
    case QMetaType::LongLong: return v.toLongLong() == text.toLongLong();
    case QMetaType::Double: return v.toDouble() == text.toDouble();
    case QMetaType::QDate: return v.toDate() == QDate::fromString(text, Qt::ISODate);
    // Qt keeps times to the millisecond: the server's microseconds beyond it are cut.
    case QMetaType::QTime: return v.toTime() == QTime::fromString(toMilliseconds(text), Qt::ISODateWithMs);
    case QMetaType::QDateTime:
        return v.toDateTime() == QDateTime::fromString(toMilliseconds(text).replace(QLatin1Char(' '), QLatin1Char('T')),
                                                       Qt::ISODateWithMs);
    default: return v.toString() == text;
    }
}

// Every value of the raw result against ours, rows matched by the raw
// column `key` (whose values must be unique), columns by name: `ourRows` rows
// of ours, `ourValue(row, column name)` one of their values. Prints the first
// differences; `compared` counts the values checked.
template <class Value>
bool holdsEveryValue(int ourRows, Value&& ourValue, const PGresult* raw, const char* key, qint64* compared)
{
    const int rows = PQntuples(raw), columns = PQnfields(raw), keyColumn = PQfnumber(raw, key);
    if (keyColumn < 0 || ourRows != rows) {
        std::fprintf(stderr, "ours has %d rows, the raw result %d (key column %s%s)\n", ourRows, rows, key,
                     keyColumn < 0 ? " missing" : "");
        return false;
    }
    QHash<QString, int> ourRowOf;
    for (int r = 0; r < ourRows; ++r)
        ourRowOf.insert(ourValue(r, QString::fromUtf8(key)).toString(), r);
    qint64 differences = 0;
    for (int r = 0; r < rows; ++r) {
        const QString id = QString::fromUtf8(PQgetvalue(raw, r, keyColumn));
        const int our = ourRowOf.value(id, -1);
        if (our < 0) {
            if (++differences <= 5)
                std::fprintf(stderr, "%s %s of the raw result is not ours\n", key, qPrintable(id));
            continue;
        }
        ourRowOf.remove(id);
        for (int c = 0; c < columns; ++c) {
            const QVariant v = ourValue(our, QString::fromUtf8(PQfname(raw, c)));
            ++*compared;
            if (!sameValue(v, raw, r, c) && ++differences <= 5)
                std::fprintf(stderr, "%s %s, %s: ours \"%s\", raw \"%s\"\n", key, qPrintable(id), PQfname(raw, c),
                             qPrintable(v.toString()), PQgetvalue(raw, r, c));
        }
    }
    if (differences > 0)
        std::fprintf(stderr, "%lld values differ\n", differences);
    return differences == 0;
}

// A value's text for comparing rows as wholes: null apart from every text.
inline QString canonicalText(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("\u0001null");
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
    default: return v.toString();
    }
}

// Every row of the raw result is one of ours, whatever the order: our
// `columns` (name of each, `ourValue(row, column index)` one value) are the
// raw result's columns of those names, and both hold the same rows as often.
// Prints the first difference; `compared` counts the values checked.
template <class Value>
bool holdsEveryRow(int ourRows, const QStringList& columns, Value&& ourValue, const PGresult* raw, qint64* compared)
{
    if (ourRows != PQntuples(raw)) {
        std::fprintf(stderr, "ours has %d rows, the raw result %d\n", ourRows, PQntuples(raw));
        return false;
    }
    std::vector<int> rawColumn;
    for (const QString& name : columns) {
        int found = -1;
        for (int c = 0; c < PQnfields(raw) && found < 0; ++c)
            if (name.compare(QString::fromUtf8(PQfname(raw, c)), Qt::CaseInsensitive) == 0)
                found = c;
        if (found < 0) {
            std::fprintf(stderr, "column %s is not in the raw result\n", qPrintable(name));
            return false;
        }
        rawColumn.push_back(found);
    }
    QHash<QString, int> count;
    for (int r = 0; r < ourRows; ++r) {
        QStringList cells;
        for (int c = 0; c < columns.size(); ++c)
            cells << canonicalText(ourValue(r, c));
        ++count[cells.join(QChar(0x1f))];
    }
    for (int r = 0; r < PQntuples(raw); ++r) {
        QStringList cells;
        for (int c : rawColumn) {
            cells << canonicalText(PQgetisnull(raw, r, c) ? QVariant()
                                                          : db::valueFromText(PQgetvalue(raw, r, c),
                                                                              PQgetlength(raw, r, c), PQftype(raw, c)));
            ++*compared;
        }
        const QString row = cells.join(QChar(0x1f));
        if (--count[row] < 0) {
            std::fprintf(stderr, "raw row %d is not ours: %s\n", r, qPrintable(cells.join(QStringLiteral(" | "))));
            return false;
        }
    }
    return true;
}

// Prints the first uses and the medians of a series under `what` and
// returns the ratio of the medians (ours over the baseline).
inline double report(const char* what, const Series& s)
{
    const double r = ratio(median(s.ours), median(s.raw));
    std::printf("%s: median %.2f ms (best %.2f) against the baseline's %.2f ms (best %.2f), %zu runs a side "
                "alternating; first use in this program %.2f ms against %.2f ms; median ratio %.2f\n",
                what, median(s.ours) / 1000.0, best(s.ours) / 1000.0, median(s.raw) / 1000.0, best(s.raw) / 1000.0,
                s.ours.size(), s.firstOurs / 1000.0, s.firstRaw / 1000.0, r);
    return r;
}

// The last line of every benchmark.
inline void printRatio(double r)
{
    std::printf("ratio %.2f\n", r);
}

// A first use timed in a new process of this benchmark: the parent starts
// `<program> --first <side> <database>` and reads the microseconds the child
// prints (firstUseChild); -1 when the child failed. Every wait is bounded.
inline qint64 firstUseInChild(const QString& dbName, const char* side)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first"), QString::fromLatin1(side), dbName});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    const QByteArray out = child.readAllStandardOutput().trimmed();
    const qsizetype at = out.lastIndexOf("first-us ");
    return child.exitCode() == 0 && at >= 0 ? out.mid(at + 9).toLongLong() : -1;
}

// The child's side: runs the timed first use (microseconds, below 0 when it
// failed), prints it for the parent and gives the exit code.
inline int firstUseChild(const std::function<qint64()>& timed)
{
    try {
        const qint64 us = timed();
        if (us < 0)
            return 1;
        std::printf("first-us %lld\n", us);
        return 0;
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    }
}

// A routine returning a refcursor, fetched whole with bare libpq in one
// transaction; `us` its microseconds. The clock stops when the rows have
// arrived; the caller frees them (PQclear) afterwards.
inline PGresult* rawCursorFetch(PGconn* pg, const char* call, qint64* us)
{
    const Clock clock;
    PQclear(PQexec(pg, "BEGIN"));
    PGresult* cur = PQexec(pg, call);
    const QByteArray fetch = QByteArray("FETCH ALL FROM \"") + PQgetvalue(cur, 0, 0) + '"';
    PQclear(cur);
    PGresult* res = PQexec(pg, fetch.constData());
    PQclear(PQexec(pg, "COMMIT"));
    *us = clock.us();
    return res;
}

// A hand-written statement fetched whole with bare libpq; `us` its
// microseconds. The caller frees the rows (PQclear) afterwards; null, with the
// server's reason on stderr, when the statement failed.
inline PGresult* rawSelect(PGconn* pg, const QByteArray& select, qint64* us)
{
    const Clock clock;
    PGresult* res = PQexec(pg, select.constData());
    *us = clock.us();
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "the baseline's statement failed: %s\n  %s\n", PQresultErrorMessage(res), select.constData());
        PQclear(res);
        return nullptr;
    }
    return res;
}

// Prints the plan the server makes for a baseline's statement `select` under
// `what`, once; true when it reads through one of `indexes` (an index,
// index-only or bitmap index scan of it), or when `indexes` is empty (the
// question needs no index: the statement reads its tables whole). A baseline
// without the index its question needs is not the limit our path can reach.
inline bool planUsesIndex(PGconn* pg, const char* what, const QByteArray& select, const QList<QByteArray>& indexes)
{
    PGresult* plan = PQexec(pg, QByteArray("EXPLAIN " + select).constData());
    if (PQresultStatus(plan) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: no plan: %s\n", what, PQresultErrorMessage(plan));
        PQclear(plan);
        return false;
    }
    QByteArray text;
    for (int r = 0; r < PQntuples(plan); ++r)
        text += QByteArray(PQgetvalue(plan, r, 0)) + '\n';
    PQclear(plan);
    std::printf("%s, the baseline's plan:\n%s", what, text.constData());
    if (indexes.isEmpty())
        return true;
    const QByteArray lower = text.toLower();
    for (const QByteArray& index : indexes)
        if (lower.contains(" using " + index.toLower() + ' ') || lower.contains(" on " + index.toLower() + ' ')
            || lower.contains(" using " + index.toLower() + '\n') || lower.contains(" on " + index.toLower() + '\n'))
            return true;
    std::fprintf(stderr, "%s: the baseline's plan reads through none of the indexes %s\n", what,
                 QByteArrayList(indexes).join(", ").constData());
    return false;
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
