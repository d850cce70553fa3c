// Applying a configuration workbook: a new company database built from a
// workbook with many guide values and contact fields (the reader, the checks,
// the copy of the template and the load in one transaction), against the raw
// baseline: the same reader, the same copy of the template and the same rows
// loaded with COPY over libpq. Sizes: argv[1] guide values (50000), argv[2]
// contact fields (500), argv[3] rounds of each (at least 11).
#include "admin/MigrationApply.h"
#include "admin/MigrationSave.h"
#include "admin/MigrationSheets.h"
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/Workbook.h"

#include <QCoreApplication>

namespace {

void mbBuildSource(db::Connection& c, int guides, int fields)
{
    QStringList add;
    for (int i = 1; i <= fields; ++i)
        add << QStringLiteral("add column f%1 varchar(250)").arg(i);
    c.exec(QStringLiteral("alter table contacts ") + add.join(QLatin1Char(',')));
    c.exec(QStringLiteral("insert into field_name (field, field_name, guide) "
                          "select 'f' || g, 'Поле ' || g, (g % 2) from generate_series(1, %1) g")
               .arg(fields));
    c.exec(QStringLiteral("insert into multiguide (fieldname, value, typename, id_parent, pagespravname) "
                          "select 'f' || (g % %2 + 1), 'Значение ' || g, 'тип', case when g > 10 then g / 10 end, 'спр' "
                          "from generate_series(1, %1) g")
               .arg(guides)
               .arg(fields));
}

void mbDrop(db::Connection& admin, const QString& name)
{
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(name)));
}

QByteArray mbCopyText(const QVariant& v, bool number)
{
    if (v.isNull() || !v.isValid() || (number && migration::cellText(v).trimmed().isEmpty()))
        return QByteArrayLiteral("\\N");
    QString s = migration::cellText(v);
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\t'), QStringLiteral("\\t"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return s.toUtf8();
}

// The baseline: the reader, the copy of the template, the contact columns
// in one statement and the FirstTable rows of kinds 4 and 5 by COPY.
qint64 mbRawLoad(db::Connection& admin, const QString& path, const QString& target)
{
    QElapsedTimer t;
    t.start();
    const sheet::Workbook book = sheet::readWorkbook(path);
    schema::SchemaInstaller::copyDatabase(admin, target, schema::SchemaInstaller::templateDatabase());
    const db::ConnectParams p = bench::serverParams(target);
    PGconn* pg = PQconnectdb(p.conninfo().toUtf8().constData());
    PQclear(PQexec(pg, "BEGIN"));
    const sheet::Sheet* contacts = nullptr;
    const sheet::Sheet* first = nullptr;
    for (const sheet::Sheet& s : book.sheets) {
        if (s.name == u"TableContacts")
            contacts = &s;
        if (s.name == u"FirstTable")
            first = &s;
    }
    QStringList add;
    for (int r = 1; r < contacts->rowCount(); ++r) {
        QString type = contacts->value(2, r).toString();
        for (const auto& [from, to] : {std::pair{"datetime", "timestamp"}, {"money", "numeric(19,4)"}, {"image", "bytea"},
                                       {"float", "float8"}, {"bit", "smallint"}})
            if (type == QLatin1String(from))
                type = QLatin1String(to);
        add << QStringLiteral("add column if not exists %1 %2").arg(contacts->value(1, r).toString(), type);
    }
    PQclear(PQexec(pg, QStringLiteral("alter table contacts %1").arg(add.join(QLatin1Char(','))).toUtf8().constData()));
    auto copy = [&](const char* sql, int kind, std::initializer_list<int> columns) {
        PQclear(PQexec(pg, sql));
        QByteArray buf;
        for (int r = 1; r < first->rowCount(); ++r) {
            if (int(first->value(0, r).toDouble()) != kind)
                continue;
            bool sep = false;
            for (int c : columns) {
                if (sep)
                    buf += '\t';
                buf += mbCopyText(first->value(c, r), c == 15 || c == 19 || c == 21);
                sep = true;
            }
            buf += '\n';
            if (buf.size() > 1 << 20) {
                PQputCopyData(pg, buf.constData(), int(buf.size()));
                buf.clear();
            }
        }
        PQputCopyData(pg, buf.constData(), int(buf.size()));
        PQputCopyEnd(pg, nullptr);
        PQclear(PQgetResult(pg));
    };
    PQclear(PQexec(pg, "delete from multiguide"));
    copy("COPY multiguide (id, fieldname, value, typename, id_parent, pagespravname) FROM STDIN", 4,
         {15, 16, 17, 18, 19, 20});
    PQclear(PQexec(pg, "delete from field_name"));
    copy("COPY field_name (id, field, field_name) FROM STDIN", 5, {21, 22, 23});
    PGresult* done = PQexec(pg, "COMMIT");
    const bool ok = PQresultStatus(done) == PGRES_COMMAND_OK;
    PQclear(done);
    PQfinish(pg);
    if (!ok)
        std::fprintf(stderr, "baseline load failed\n");
    return t.elapsed();
}

qint64 mbOurLoad(db::Connection& checker, const QString& path, const QString& target)
{
    QElapsedTimer t;
    t.start();
    const auto plan = migration::ConfigurationPlan::read(path, checker);
    migration::buildDatabase(bench::serverParams(QStringLiteral("postgres")), target, QStringLiteral("user"), QString(),
                             plan, {});
    return t.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    const int guides = argc > 1 ? std::max(1, atoi(argv[1])) : 50000;
    const int fields = argc > 2 ? std::max(1, atoi(argv[2])) : 500;
    const int rounds = bench::runs(argc > 3 ? atoi(argv[3]) : 0);
    auto env = bench::start<QCoreApplication>(argc, argv, QStringLiteral("CRMbench_migration"));
    if (!env)
        return 2;
    db::Connection admin;
    admin.open(bench::serverParams(QStringLiteral("postgres")));
    if (!schema::SchemaInstaller::databaseExists(admin, schema::SchemaInstaller::templateDatabase()))
        schema::SchemaInstaller::ensureSystemDatabases(admin);
    db::Connection source;
    source.open(env->database.params());
    mbBuildSource(source, guides, fields);
    // The counts, and digests of every guide value, field caption and
    // contact column, whatever ids they got.
    const QString counts = QStringLiteral(
        "select (select count(*) from multiguide) as g, (select count(*) from field_name) as f, "
        "(select count(*) from pg_attribute where attrelid = 'contacts'::regclass and attnum > 0 and not attisdropped) as c, "
        "(select md5(string_agg(v, chr(30) order by v)) from (select concat_ws(chr(31), fieldname, value, pagespravname) as v "
        "from multiguide) m) as gd, "
        "(select md5(string_agg(v, chr(30) order by v)) from (select concat_ws(chr(31), lower(field), field_name) as v "
        "from field_name) n) as fd, "
        "(select md5(string_agg(attname || ':' || format_type(atttypid, atttypmod), ',' order by attname)) from pg_attribute "
        "where attrelid = 'contacts'::regclass and attnum > 0 and not attisdropped) as cd");
    const auto summary = [](const db::Query& q) {
        QStringList parts;
        for (const char* name : {"g", "f", "c", "gd", "fd", "cd"})
            parts << q.fieldByName(QString::fromLatin1(name)).toString();
        return parts.join(QLatin1Char('/'));
    };
    db::Query expected(source, counts);
    expected.open();
    const QString want = summary(expected);
    const QString path = env->settings.filePath(QStringLiteral("configuration.xlsx"));
    migration::saveConfiguration(source, 1, path);

    const QString ours = QStringLiteral("CRMbench_migration_ours"), raw = QStringLiteral("CRMbench_migration_raw");
    std::vector<qint64> oursMs, rawMs;
    for (int round = 0; round < 2 * rounds; ++round) {
        mbDrop(admin, ours);
        mbDrop(admin, raw);
        if (bench::rawTurn(round)) {
            rawMs.push_back(mbRawLoad(admin, path, raw));
        } else {
            oursMs.push_back(mbOurLoad(source, path, ours));
            // Our path really holds all the data.
            db::Connection check;
            check.open(bench::serverParams(ours));
            db::Query g(check, counts);
            g.open();
            const QString got = summary(g);
            if (got != want) {
                std::fprintf(stderr, "our load differs from the source: %s against %s\n", qPrintable(got), qPrintable(want));
                return 1;
            }
        }
    }
    mbDrop(admin, ours);
    mbDrop(admin, raw);
    std::printf("guide values %d, contact fields %d, rounds %d\n", guides, fields, rounds);
    std::printf("ours best %lld ms, median %lld ms\n", bench::best(oursMs), bench::median(oursMs));
    std::printf("raw  best %lld ms, median %lld ms\n", bench::best(rawMs), bench::median(rawMs));
    bench::printFirstUse(oursMs, rawMs, "ms");
    std::printf("ratio %.2f\n", bench::ratio(bench::median(oursMs), bench::median(rawMs)));
    return 0;
}
