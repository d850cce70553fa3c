// Applying a configuration workbook: a new company database built from a
// workbook with many guide values and contact fields (the reader, the checks,
// the copy of the template and the load in one transaction), against the raw
// baseline: the same reader, the same copy of the template, the same rows
// loaded with COPY over libpq and the contact columns made as usable as ours
// makes them (the template's other columns dropped, the workbook's NOT NULL
// with the type's empty value, and the search index each field needs, by
// raw CREATE INDEX statements). Medians of alternating
// runs, the first run of each side printed apart as the first use in the
// program; after each of our runs the new database holds every guide value,
// field and column of the source, and every search index. Sizes: argv[1]
// guide values (50000), argv[2] contact fields (500), argv[3] rounds of each
// (at least 11).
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

// The type's empty value, the default of a contact column.
QString mbEmptyValue(const QString& type)
{
    if (type.startsWith(u"varchar") || type.startsWith(u"char") || type == u"text")
        return QStringLiteral("''");
    if (type == u"timestamp")
        return QStringLiteral("'1900-01-01 00:00:00'");
    if (type == u"bytea")
        return QStringLiteral("''::bytea");
    return QStringLiteral("0");
}

// The baseline: the reader, the copy of the template, the contact columns
// in one statement, the FirstTable rows of kinds 4 and 5 by COPY and the
// search index of every field: a trigram index of a text field, with an
// index of the guide id of a guide field, a plain index of any other.
qint64 mbRawLoad(db::Connection& admin, const QString& path, const QString& target)
{
    const bench::Clock clock;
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
    QHash<QString, QString> typeOf;   // column -> type
    for (int r = 1; r < contacts->rowCount(); ++r) {
        QString type = contacts->value(2, r).toString();
        for (const auto& [from, to] : {std::pair{"datetime", "timestamp"}, {"money", "numeric(19,4)"}, {"image", "bytea"},
                                       {"float", "float8"}, {"bit", "smallint"}})
            if (type == QLatin1String(from))
                type = QLatin1String(to);
        const QString name = contacts->value(1, r).toString().trimmed().toLower();
        typeOf.insert(name, type);
        add << QStringLiteral("add column if not exists %1 %2 not null default %3").arg(name, type, mbEmptyValue(type));
    }
    // The template's columns that the workbook does not have go.
    PGresult* present = PQexec(pg, "select attname from pg_attribute where attrelid = 'contacts'::regclass and attnum > 0 "
                                   "and not attisdropped and attname <> 'id_contacts'");
    for (int r = 0; r < PQntuples(present); ++r)
        if (!typeOf.contains(QString::fromUtf8(PQgetvalue(present, r, 0))))
            add.prepend(QStringLiteral("drop column %1").arg(QString::fromUtf8(PQgetvalue(present, r, 0))));
    PQclear(present);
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
                if (c == 25)   // the guide mark
                    buf += migration::cellText(first->value(c, r)).trimmed() == u"True" ? '1' : '0';
                else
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
    copy("COPY field_name (id, field, field_name, guide) FROM STDIN", 5, {21, 22, 23, 25});
    for (int r = 1; r < first->rowCount(); ++r) {
        if (int(first->value(0, r).toDouble()) != 5)
            continue;
        const QString name = migration::cellText(first->value(22, r)).trimmed().toLower();
        if (!typeOf.contains(name))
            continue;
        const QString type = typeOf.value(name);
        if (type == u"bytea")
            continue;
        QString sql;
        if (mbEmptyValue(type) != u"''") {
            sql = QStringLiteral("create index contacts_value_%1 on contacts (%1)").arg(name);
        } else {
            sql = QStringLiteral("create index contacts_search_%1 on contacts using gin (tarvix_text_key(%1::text) "
                                 "gin_trgm_ops)").arg(name);
            if (migration::cellText(first->value(25, r)).trimmed() == u"True")
                sql += QStringLiteral(";create index contacts_guide_%1 on contacts ((case when trim(%1::text) ~ "
                                      "'^[0-9]{1,9}$' then trim(%1::text)::integer else 0 end))").arg(name);
        }
        PQclear(PQexec(pg, sql.toUtf8().constData()));
    }
    PGresult* done = PQexec(pg, "COMMIT");
    const bool ok = PQresultStatus(done) == PGRES_COMMAND_OK;
    PQclear(done);
    PQfinish(pg);
    if (!ok)
        std::fprintf(stderr, "baseline load failed\n");
    return clock.us();
}

qint64 mbOurLoad(db::Connection& checker, const QString& path, const QString& target)
{
    const bench::Clock clock;
    const auto plan = migration::ConfigurationPlan::read(path, checker);
    migration::buildDatabase(bench::serverParams(QStringLiteral("postgres")), target, QStringLiteral("user"), QString(),
                             plan, {});
    return clock.us();
}

} // namespace

int main(int argc, char** argv)
{
    const int guides = bench::sizeArg(argc, argv, 1, 50000);
    const int fields = bench::sizeArg(argc, argv, 2, 500);
    const int rounds = bench::runs(bench::sizeArg(argc, argv, 3, 0));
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
        "(select md5(string_agg(v, chr(30) order by v)) from (select concat_ws(chr(31), lower(field), field_name, guide) as v "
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

    // The contact table's indexes, as the server writes them out.
    const QString indexes = QStringLiteral("select count(*) as n, md5(string_agg(indexdef, ';' order by indexname)) as d "
                                           "from pg_indexes where schemaname = 'public' and tablename = 'contacts'");
    const auto indexSummary = [&](const QString& name) {
        db::Connection check;
        check.open(bench::serverParams(name));
        db::Query q(check, indexes);
        q.open();
        return q.fieldByName(QStringLiteral("n")).toString() + QLatin1Char('/') + q.fieldByName(QStringLiteral("d")).toString();
    };

    const QString ours = QStringLiteral("CRMbench_migration_ours"), raw = QStringLiteral("CRMbench_migration_raw");
    QString rawIndexes;
    bool complete = true;
    const bench::Series times = bench::alternate(
        rounds,
        [&](int) {
            if (!complete)
                return qint64(0);
            mbDrop(admin, ours);
            const qint64 us = mbOurLoad(source, path, ours);
            // Our path really holds all the data, with the indexes the raw path made.
            db::Connection check;
            check.open(bench::serverParams(ours));
            db::Query g(check, counts);
            g.open();
            const QString got = summary(g), gotIndexes = indexSummary(ours);
            if (got != want || gotIndexes != rawIndexes) {
                std::fprintf(stderr, "our load differs: %s against the source's %s; indexes %s against the raw path's %s\n",
                             qPrintable(got), qPrintable(want), qPrintable(gotIndexes), qPrintable(rawIndexes));
                complete = false;
            }
            return us;
        },
        [&](int) {
            if (!complete)
                return qint64(0);
            mbDrop(admin, raw);
            const qint64 us = mbRawLoad(admin, path, raw);
            rawIndexes = indexSummary(raw);
            return us;
        });
    mbDrop(admin, ours);
    mbDrop(admin, raw);
    if (!complete)
        return 1;
    std::printf("guide values %d, contact fields %d; every guide value, field, column and search index checked\n", guides,
                fields);
    bench::printRatio(bench::report("configuration workbook applied against the raw load", times));
    return 0;
}
