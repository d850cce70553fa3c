// The 1C transfer of N catalogue elements (default 20,000; the first argument
// changes it) mapped to four contact fields (one a guide) from the test's
// published base (tests/onec/odata_fixture.py, generated rows) on 127.0.0.1,
// against the raw path: the same pages fetched with libcurl, parsed, and
// loaded with COPY over libpq (the 50 guide values inserted first). Both run
// alternately in the same program, into a database that holds 20,000 contacts
// already; our path is checked to hold every value the raw path stores. Ours runs as the
// program runs it: on a worker connection that carries the signed-in CRM
// user's session. The last line is "ratio X" (medians, ours / raw).

#include "bench/BenchSupport.h"
#include "exchange/OneCTransferEngine.h"
#include "platform/db/Query.h"
#include "platform/onec/ODataHttp.h"
#include "shell/LoginCore.h"
#include "shell/Session.h"

#include <QApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <cstdio>

namespace {

// A round times only one of the two paths, hence twice the run count.
const int kRounds = 2 * bench::runs();

// The transferred contacts of the folder with their values, the city as its
// guide text, whatever ids they and the guide values got.
const char* const kStoredRows =
    "select c.Edit1, g.Value as city, c.Edit4, c.DateEdit1 from Contacts c "
    "join linksTreeContacts l on l.id_contacts = c.id_contacts "
    "left join MultiGuide g on g.id::text = c.Edit2::text and lower(g.FieldName) = 'edit2' where l.id_tree = %1";
// The company already has contacts (the planner sees a table of that size).
constexpr int kExisting = 20000;
// The four source fields are the ones raw() selects by their OData names, where Наименование is
// Description. Both paths therefore carry the same data.
const QString kBenchQuery = QStringLiteral(
    "ВЫБРАТЬ Контрагенты.Наименование как Наименование1, Контрагенты.Оборот как Оборот2, "
    "Контрагенты.ДатаРегистрации как ДатаРегистрации3, Контрагенты.Город как Город4 "
    "ИЗ Справочник.Контрагенты КАК Контрагенты");

// Runs once, before any timing. It adds the contact columns, maps them to the source fields and
// stores the query. The returned folder id is where both paths' contacts are expected, and every
// later check filters on it.
int configure(db::Connection& c)
{
    // Edit2 is text although it holds the id of a guide row, so kStoredRows compares both sides as
    // text. Edit4 is a double, and 1234.5 has an exact binary form, so the equality test in main()
    // is reliable.
    c.exec(QStringLiteral("alter table Contacts add Edit1 varchar(250), add Edit2 varchar(250), add Edit4 double precision, "
                          "add DateEdit1 timestamp"));
    // Only Edit2 is marked as a guide: its contacts hold a reference to a MultiGuide row, while
    // the other three columns hold the value itself.
    c.exec(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values ('Edit1','Имя',0), ('Edit2','Город',1), "
                          "('Edit4','Оборот',0), ('DateEdit1','Дата',0)"));
    const int folder = db::Query(c, QStringLiteral("insert into tree (name, id_parent, id_user, IntSort) "
                                                   "values ('Из 1С', 1, 1, 0) returning id_tree"))
                           .run()
                           .fieldByName(QStringLiteral("id_tree"))
                           .toInt();
    db::Query(c, QStringLiteral("insert into \"1c_query\" (id, Query) values (1, :@q)")).bind(QStringLiteral("q"), kBenchQuery).execSQL();
    c.exec(QStringLiteral("insert into \"1c_tree\" (id, id_tree) values (1, %1)").arg(folder));
    c.exec(QStringLiteral("insert into \"1c_table\" (id, Name) values (1, 'Контрагенты')"));
    c.exec(QStringLiteral("insert into \"1c_code\" (id, CODE, GUIDE) values (1, '000000000', 'Контрагенты')"));
    c.exec(QStringLiteral("insert into \"1c_fields\" (MSSQL, \"1c\", \"1c_type\") values ('Edit1','Наименование','Строка'), "
                          "('Edit4','Оборот','Строка'), ('DateEdit1','ДатаРегистрации','Дата'), ('Edit2','Город','Строка')"));
    // These contacts take the ids 1 to kExisting, which is how resetTarget() tells them from
    // transferred ones. They have no folder link and a null Edit2, so neither the folder counts
    // nor count(distinct Edit2) in main() include them.
    c.exec(QStringLiteral("insert into Contacts (id_contacts, Edit1) select g, 'Старый ' || g from generate_series(1, %1) g")
               .arg(kExisting));
    return folder;
}

// Brings the database back to the state configure() left, so that each round loads into the same
// table. main() calls it before either path starts its clock.
void resetTarget(db::Connection& c)
{
    // The tables that refer to a contact are emptied before Contacts itself. Ids above kExisting
    // are the transferred ones.
    for (const char* table : {"linksTreeContacts", "Shadowing_Contacts", "Contact_Responsible", "Contacts"})
        c.exec(QStringLiteral("delete from %1 where id_contacts > %2").arg(QString::fromLatin1(table)).arg(kExisting));
    // Compares in lower case, so the guide values go whichever case the field name was stored in;
    // raw() writes it as Edit2.
    c.exec(QStringLiteral("delete from MultiGuide where lower(FieldName) = 'edit2'"));
    c.exec(QStringLiteral("update \"1c_code\" set CODE = '000000000'"));
    // Clears out the dead rows the delete left and renews the planner's statistics; otherwise
    // later rounds would meet a more bloated table than the first. VACUUM cannot run inside a
    // transaction block, so this connection must not have one open.
    c.exec(QStringLiteral("vacuum analyze Contacts"));
}

// The clock covers connecting, transferring and releasing. A time is returned even after a
// failure, so the caller must look at ok before relying on the run.
qint64 ours(const db::ConnectParams& params, const QString& address, bool* ok)
{
    QElapsedTimer t;
    t.start();
    OneCTransferEngine* dm = OneCTransferEngine::shared();
    *ok = dm->connect1C(address, QStringLiteral("secret"), QStringLiteral("Админ"));
    if (*ok) {
        // A transfer that finished with warnings counts as failed too.
        const OneCTransferEngine::TransferResult r = dm->transferRows(params, 1, {});
        *ok = r.done && r.warnings.isEmpty();
        if (!*ok)
            std::fprintf(stderr, "run failed: %s\n", r.error.toUtf8().constData());
    }
    dm->release();
    return t.nsecsElapsed() / 1000;   // microseconds
}

// Escapes a value for COPY's text format, where a tab ends a field and a newline ends a row. An
// empty string stays empty, which COPY reads as an empty text and not as null.
QByteArray copyField(const QString& s)
{
    QByteArray b = s.toUtf8();
    // The backslash goes first: the other two replacements add backslashes of their own, and
    // doubling those afterwards would turn an escaped tab into a backslash followed by the letter
    // t.
    b.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n");
    return b;
}

// Runs one whole COPY from memory; data must hold complete rows in the column order of the copy
// statement.
void putCopy(PGconn* pg, const char* copy, const QByteArray& data)
{
    PQclear(PQexec(pg, copy));
    PQputCopyData(pg, data.constData(), int(data.size()));
    PQputCopyEnd(pg, nullptr);
    // Results have to be read until null, or libpq still counts the COPY as in progress and
    // refuses the next command.
    while (PGresult* r = PQgetResult(pg))
        PQclear(r);
}

// The same pages of the same elements, parsed and loaded with COPY.
qint64 raw(const db::ConnectParams& params, const QString& address, int folder)
{
    QElapsedTimer t;
    t.start();
    const QString set = address + QStringLiteral("/odata/standard.odata/")
                        + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Catalog_Контрагенты")));
    QList<QJsonObject> rows;
    QString last;
    for (;;) {
        // Sorting by Code lets each page continue after the last code of the one before, with no
        // row skipped or repeated as long as codes are unique.
        QString url = set + QStringLiteral("?$format=json&$orderby=Code&$top=500&$select=")
                      + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Code,Description,Оборот,ДатаРегистрации,Город")));
        if (!last.isEmpty())
            url += QStringLiteral("&$filter=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Code gt '%1'").arg(last)));
        const onec::http::Answer a = onec::http::get(url, QStringLiteral("Админ"), QStringLiteral("secret"), 60);
        const QJsonArray page = QJsonDocument::fromJson(a.body).object().value(QStringLiteral("value")).toArray();
        for (const QJsonValue& v : page)
            rows << v.toObject();
        // A short page is the last one. 1,200 elements come as 500, 500 and 200; 20,000 take 40
        // full pages and an empty 41st. Leaving here also keeps last() below from being called on
        // an empty page.
        if (page.size() < 500)
            break;
        last = page.last().toObject().value(QStringLiteral("Code")).toString();
    }
    PGconn* pg = PQconnectdb(params.conninfo().toUtf8().constData());
    PQclear(PQexec(pg, "BEGIN"));
    // Keyed by city, so repeated cities collapse into one guide row each; the ids are filled in
    // after the insert.
    QHash<QString, QString> guides;
    for (const QJsonObject& o : rows)
        guides.insert(o.value(QStringLiteral("Город")).toString(), QString());
    QByteArray guideCopy;
    for (auto it = guides.begin(); it != guides.end(); ++it)
        guideCopy += "Edit2\t" + copyField(it.key()) + "\tvarchar\t0\tГород\t0\t0\n";
    putCopy(pg, "copy MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq, FlagDelete) from stdin", guideCopy);
    // The COPY gave no ids, so the ones the database assigned are read back by value, within the
    // same transaction.
    PGresult* ids = PQexec(pg, "select id, Value from MultiGuide where FieldName = 'Edit2'");
    for (int i = 0; i < PQntuples(ids); ++i)
        guides[QString::fromUtf8(PQgetvalue(ids, i, 1))] = QString::fromLatin1(PQgetvalue(ids, i, 0));
    PQclear(ids);
    // Numbering continues after the highest id: with kExisting contacts left by the reset, the
    // first new one is 20001.
    PGresult* top = PQexec(pg, "select coalesce(max(id_contacts), 0) from Contacts");
    int id = QByteArray(PQgetvalue(top, 0, 0)).toInt();
    PQclear(top);
    QByteArray contacts, links;
    for (const QJsonObject& o : rows) {
        ++id;
        // The sum arrives as text: "1 234,5" loses its space and gets a decimal point, giving
        // "1234.5", which COPY accepts for a double.
        QString sum = o.value(QStringLiteral("Оборот")).toString().remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
        contacts += QByteArray::number(id) + '\t' + copyField(o.value(QStringLiteral("Description")).toString()) + '\t'
                    + guides.value(o.value(QStringLiteral("Город")).toString()).toLatin1() + '\t' + sum.toLatin1() + '\t'
                    + o.value(QStringLiteral("ДатаРегистрации")).toString().toLatin1() + '\n';
        links += QByteArray::number(folder) + '\t' + QByteArray::number(id) + '\n';
    }
    putCopy(pg, "copy Contacts (id_contacts, Edit1, Edit2, Edit4, DateEdit1) from stdin", contacts);
    putCopy(pg, "copy linksTreeContacts (id_tree, id_contacts) from stdin", links);
    PQclear(PQexec(pg, "COMMIT"));
    PQfinish(pg);
    return t.nsecsElapsed() / 1000;   // microseconds
}

} // namespace

int main(int argc, char** argv)
{
    const int rows = bench::sizeArg(argc, argv, 1, 20000);
    auto env = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_onec"));
    if (!env)
        return 2;
    QProcess fixture;
    fixture.start(QStringLiteral(TARVIX_PYTHON), {QStringLiteral(TARVIX_ODATA_FIXTURE), QStringLiteral("rows=%1").arg(rows)});
    // The first output is waited for because it carries the port number read below.
    if (!fixture.waitForStarted(10000) || !fixture.waitForReadyRead(120000)) {
        std::fprintf(stderr, "the OData fixture did not start\n");
        return 2;
    }
    const QString address = QStringLiteral("http://127.0.0.1:%1/base").arg(fixture.readLine().trimmed().toInt());
    const db::ConnectParams params = env->database.params();
    db::Connection c;
    c.open(params);
    const int folder = configure(c);
    currentUserId = 1;
    // The administrator signs in (no password yet), as at the login.
    if (login::passwordWrong(c, QString(), currentUserId)) {
        std::fprintf(stderr, "the administrator could not sign in\n");
        return 2;
    }

    bench::Series times;
    // Stays false after one failed check. The runs themselves are still timed, as times.add()
    // comes before the checks.
    bool complete = true;
    // Each query passed in must name its count n.
    const auto check = [&](const QString& sql) { return db::Query(c, sql).run().fieldByName(QStringLiteral("n")).toLongLong(); };
    for (int round = 0; round < kRounds; ++round) {
        resetTarget(c);
        if (bench::rawTurn(round)) {
            times.add(true, raw(params, address, folder));
            complete = complete && check(QStringLiteral("select count(*) as n from linksTreeContacts where id_tree = %1").arg(folder)) == rows;
            // The raw path's rows, kept for the comparison with ours.
            c.exec(QStringLiteral("drop table if exists bench_raw_rows; create table bench_raw_rows as ")
                   + QString::fromLatin1(kStoredRows).arg(folder));
        } else {
            bool ok = false;
            times.add(false, ours(params, address, &ok));
            // The first count tests for plausible values, the next two for one guide row per city:
            // 50 at most, or 20 when only 20 rows are moved. The last takes the difference in both
            // directions, and "all" makes duplicates count, so 0 means the same rows equally
            // often. It reads bench_raw_rows, so a raw round must have come first.
            const bool holds =
                ok && check(QStringLiteral("select count(*) as n from Contacts c join linksTreeContacts l on l.id_contacts = c.id_contacts "
                                           "where l.id_tree = %1 and c.Edit1 like 'Контрагент %%' and c.Edit4 = 1234.5 "
                                           "and c.DateEdit1 >= '2020-01-01' and c.Edit2 <> ''").arg(folder)) == rows
                && check(QStringLiteral("select count(distinct Edit2) as n from Contacts")) == qMin(rows, 50)
                && check(QStringLiteral("select count(*) as n from MultiGuide where lower(FieldName) = 'edit2'")) == qMin(rows, 50)
                // Every value as the raw path stored it.
                && check(QStringLiteral("select count(*) as n from ((%1 except all select * from bench_raw_rows) "
                                        "union all (select * from bench_raw_rows except all %1)) d")
                             .arg(QString::fromLatin1(kStoredRows).arg(folder))) == 0;
            complete = complete && holds;
        }
    }
    fixture.closeWriteChannel();
    fixture.waitForFinished(10000);
    std::printf("rows %d; every stored value checked against the raw path's\n", rows);
    std::printf("complete %s\n", complete ? "yes" : "NO");
    bench::printRatio(bench::report("1C transfer against the raw fetch and load", times));
    // The ratio is printed even for an incomplete run; only the "complete" line and exit code 1
    // tell it apart. Code 2 means the setup failed.
    return complete ? 0 : 1;
}
