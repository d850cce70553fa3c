// The copy run of the database-copy window: tables, rows, the check of the
// pages' long values, then sequences, routines and triggers, and the rights.
#include "admin/MoveDatabaseWindow.h"

#include "admin/Log.h"
#include "admin/NewDatabase.h"
#include "platform/db/Query.h"
#include "shell/NamedStrings.h"
#include "sql/installer/SchemaInstaller.h"


namespace movedb_copy {

QString strrsP1, strrsP4, strrsP5, strrsP6;

const NamedString kCopyStrings[] = {
    {&strrsP1, "Создание базы данных", "Creating the database"},
    {&strrsP4, "...успешно.", "...done."},
    {&strrsP5, "Создание и перенос хранимых процедур/функций", "Creating and copying stored procedures/functions"},
    {&strrsP6, "Объект:", "Object:"},
};

QString q(const QString& name)
{
    return db::Connection::quoteIdent(name);
}

QStringList column(db::Connection& conn, const QString& sql, const QString& bindName = {},
                   const QVariant& bindValue = {})
{
    db::Query query(conn, sql);
    if (!bindName.isEmpty())
        query.setParam(bindName, bindValue);
    query.open();
    QStringList out;
    const QString field = query.fieldNames().value(0);
    for (; !query.eof(); query.next())
        out << query.fieldByName(field).toString();
    return out;
}

// Ordinary tables of the database (not those of an extension), by name.
const char* const kTablesSql =
    "select c.relname as name from pg_class c where c.relnamespace = 'public'::regnamespace and c.relkind = 'r' "
    "and not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass and d.objid = c.oid "
    "and d.deptype = 'e') order by c.relname";
// Functions and procedures of the database (not those of an extension), by name.
const char* const kRoutinesSql =
    "select p.oid::bigint as oid, p.proname as name from pg_proc p where p.pronamespace = 'public'::regnamespace "
    "and p.prokind in ('f', 'p') and not exists (select 1 from pg_depend d where d.classid = 'pg_proc'::regclass "
    "and d.objid = p.oid and d.deptype = 'e') order by p.proname, p.oid";

} // namespace movedb_copy

MoveDatabaseCopier::MoveDatabaseCopier(const db::ConnectParams& source, const db::ConnectParams& targetServer,
                             const QString& targetDatabase, bool replaceHalfCopy, QObject* parent)
    : QThread(parent), m_sourceParams(source), m_targetParams(targetServer), m_targetDatabase(targetDatabase),
      m_replaceHalfCopy(replaceHalfCopy)
{
    applyNamedStrings(movedb_copy::kCopyStrings);
    m_sourceParams.applicationName = QStringLiteral("Tarvix CRM (database copy)");
    m_targetParams.applicationName = m_sourceParams.applicationName;
}

MoveDatabaseCopier::~MoveDatabaseCopier()
{
    requestStop();
    wait();
}

void MoveDatabaseCopier::requestStop()
{
    m_stop = true;
    m_source.cancelRunning();
    m_target.cancelRunning();
}

// A message to the user and the same line in the window's log; the server's
// own text follows in the log.
void MoveDatabaseCopier::tell(const QString& text, const QString& serverText)
{
    emit logLine(text);
    if (!serverText.isEmpty()) {
        qCWarning(lcAdmin) << "database copy:" << text << serverText;
        emit logLine(serverText);
    }
    emit message(text);
}

void MoveDatabaseCopier::run()
{
    m_completed = false;
    const QString building = newdatabase::buildingName(m_targetDatabase);
    bool built = false;
    try {
        // Step 3: the new database, with the company databases' collation,
        // under the name it is built under.
        emit logLine(movedb_copy::strrsP1);
        m_target.open(m_targetParams);
        try {
            createBuildingDatabase(building);
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
            m_target.close();
            return;
        }
        db::ConnectParams created = m_targetParams;
        created.database = building;
        m_target.open(created);
        emit logLine(movedb_copy::strrsP4);

        // One snapshot of the source for the whole copy.
        m_source.open(m_sourceParams);
        beginSnapshot();
        if (copyTables() && !stopping()) {
            checkPageValues();
            if (!stopping()) {
                emit tableCaption(QStringLiteral("Перенос таблиц"));
                emit overallReset();
                copyRoutines();
                built = !stopping();
            }
        }
        m_source.close();
        if (built) {
            // Nobody may be connected to a database that is renamed.
            m_target.open(m_targetParams);
            giveRealName(building);
        }
    } catch (const db::DbError& e) {
        if (!stopping()) {
            tell(e.connectionLost()
                     ? QStringLiteral("Связь с сервером прервана, перенос не закончен. База %1 не создана; "
                                      "при следующем переносе незавершенную копию можно будет заменить.")
                           .arg(m_targetDatabase)
                     : QStringLiteral("Перенос не закончен: сервер сообщил об ошибке. База %1 не создана.")
                           .arg(m_targetDatabase),
                 e.message());
        }
    }
    m_source.close();
    m_target.close();
}

// The database the copy is built in, on the target's maintenance
// connection; the half copy of an interrupted run goes first when the user
// chose to replace it. Raises db::DbError after telling the user.
void MoveDatabaseCopier::createBuildingDatabase(const QString& building)
{
    try {
        if (m_replaceHalfCopy)
            newdatabase::dropHalf(m_target, m_targetDatabase);
        schema::SchemaInstaller::createEmptyDatabase(m_target, building);
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        // 42P04: another copy of this database to this server runs or was
        // left since the window looked.
        tell(e.sqlState() == QLatin1String("42P04")
                 ? QStringLiteral("Копия базы %1 на этом сервере уже создается или осталась от прерванного "
                                  "переноса. Запустите перенос снова, чтобы заменить ее.")
                       .arg(m_targetDatabase)
                 : QStringLiteral("Не могу создать базу на сервере-приемнике."),
             e.message());
        throw;
    }
}

// The finished copy takes its real name.
void MoveDatabaseCopier::giveRealName(const QString& building)
{
    try {
        m_target.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                          .arg(movedb_copy::q(building), movedb_copy::q(m_targetDatabase)));
        m_completed = true;
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        tell(e.sqlState() == QLatin1String("42P04")
                 ? QStringLiteral("Копия готова, но на сервере-приемнике за это время появилась база %1. "
                                  "Копия оставлена под именем %2.")
                       .arg(m_targetDatabase, building)
                 : QStringLiteral("Копия готова, но не получила имя %1; она оставлена под именем %2.")
                       .arg(m_targetDatabase, building),
             e.message());
    }
}

// The source is read in one snapshot; after a failed statement (which ends
// the transaction) a new one begins.
void MoveDatabaseCopier::beginSnapshot()
{
    if (m_source.inTransaction())
        m_source.exec(QStringLiteral("ROLLBACK"));
    m_source.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
}

bool MoveDatabaseCopier::copyTables()
{
    const QStringList tables = movedb_copy::column(m_source, QString::fromLatin1(movedb_copy::kTablesSql));
    const int routines = int(movedb_copy::column(m_source, QString::fromLatin1(movedb_copy::kRoutinesSql)).size());
    emit overallRange(qMax(0, int(tables.size()) + routines - 1));
    emit tablePanel(true);
    for (const QString& table : tables) {
        if (stopping() || !copyTable(table))
            return false;
        emit overallStep();
    }
    return true;
}

bool MoveDatabaseCopier::copyTable(const QString& table)
{
    // The structure: the statements the source gives, run on the target.
    emit logLine(QStringLiteral("Создаем структуру таблицы  ") + table);
    QString running;
    try {
        db::Query s(m_source, QStringLiteral("exec spCopyTableDifferentServer  :@table_name, :@DBName"));
        s.setParam(QStringLiteral("table_name"), table);
        s.setParam(QStringLiteral("DBName"), m_targetDatabase);
        running = s.sql();
        s.open();
        for (const char* part : {"StrDrop", "StrTable", "StrKey"}) {
            running = s.fieldByName(QString::fromLatin1(part)).toString();
            if (!running.trimmed().isEmpty())
                m_target.exec(running);
        }
    } catch (const db::DbError& e) {
        if (e.connectionLost() || stopping())
            throw;
        emit message(QStringLiteral("Проблемы с запросом qryNewSql: ") + QLatin1Char('\r') + running);
        emit logLine(e.message());
        return false;
    }
    emit lineDone();

    // The rows, streamed from the source to the target.
    const QStringList columns =
        movedb_copy::column(m_source,
               QStringLiteral("select a.attname from pg_attribute a where a.attrelid = quote_ident(:@t)::regclass "
                              "and a.attnum > 0 and not a.attisdropped and a.attgenerated = '' order by a.attnum"),
               QStringLiteral("t"), table);
    QStringList quoted;
    for (const QString& c : columns)
        quoted << movedb_copy::q(c);
    const QString list = quoted.join(QLatin1Char(','));
    const QString copyIn = QStringLiteral("COPY %1 (%2) FROM STDIN (FORMAT binary)").arg(movedb_copy::q(table), list);
    const QString caption = QStringLiteral("Таблица [%1] Перенесено ").arg(table);
    try {
        const qint64 total =
            db::Query(m_source, QStringLiteral("select count(*) as n from %1").arg(movedb_copy::q(table)))
                .run()
                .fieldByName(QStringLiteral("n"))
                .toLongLong();
        emit tableRange(int(qMin<qint64>(total, INT_MAX)));
        emit tablePosition(0);
        emit tableCaption(caption + QStringLiteral("0 из ") + QString::number(total));
        m_source.copyTo(
            m_target, QStringLiteral("COPY %1 (%2) TO STDOUT (FORMAT binary)").arg(movedb_copy::q(table), list), copyIn,
            [&](qint64 rows) {
                emit tablePosition(int(qMin<qint64>(rows, INT_MAX)));
                emit tableCaption(caption + QString::number(rows) + QStringLiteral(" из ") + QString::number(total));
                return !stopping();
            },
            500);
    } catch (const db::DbError& e) {
        if (e.connectionLost() || stopping())
            throw;
        // The table stays empty; the copy goes on with the next one.
        emit message(QStringLiteral("В запросе ") + QLatin1Char('\r') + copyIn + QLatin1Char('\r')
                     + QStringLiteral("проблема:") + e.message());
        beginSnapshot();
    }
    setIdentities(table);
    return true;
}

// Identities go on after the copied rows and after every value the source
// has handed out.
void MoveDatabaseCopier::setIdentities(const QString& table)
{
    const QStringList identities = movedb_copy::column(
        m_target,
        QStringLiteral("select a.attname from pg_attribute a where a.attrelid = quote_ident(:@t)::regclass "
                       "and a.attnum > 0 and not a.attisdropped and a.attidentity <> '' order by a.attnum"),
        QStringLiteral("t"), table);
    for (const QString& col : identities) {
        db::Query src(m_source, QStringLiteral("select coalesce(pg_sequence_last_value("
                                               "pg_get_serial_sequence(quote_ident(:@t), :@c)::regclass), 0) as v"));
        src.setParam(QStringLiteral("t"), table);
        src.setParam(QStringLiteral("c"), col);
        qint64 given = 0;
        try {
            given = src.run().fieldByName(QStringLiteral("v")).toLongLong();
        } catch (const db::DbError& e) {
            // A source column without a sequence: the copied values decide.
            if (e.connectionLost())
                throw;
            beginSnapshot();
        }
        db::Query set(m_target, QStringLiteral("select setval(pg_get_serial_sequence(quote_ident(:@t), :@c), "
                                               "greatest((select coalesce(max(%1), 0) from %2), :@given) + 1, false)")
                                    .arg(movedb_copy::q(col), movedb_copy::q(table)));
        set.setParam(QStringLiteral("t"), table);
        set.setParam(QStringLiteral("c"), col);
        set.setParam(QStringLiteral("given"), given);
        set.open();
    }
}

// The long texts and pictures of the pages arrived with their rows; their
// lengths are compared row by row, so a value cut short is reported.
void MoveDatabaseCopier::checkPageValues()
{
    emit tableCaption(QStringLiteral("Перенос файлов из закладок"));
    db::Query pages(m_source, QStringLiteral("select PageName, Field, FieldRus from pagefield "
                                             "where (StringType='text' or StringType='image') "
                                             "and coalesce(DeletePages,0)=0 order by PageName, Field"));
    pages.open();
    for (; !pages.eof() && !stopping(); pages.next()) {
        const QString page = pages.fieldByName(QStringLiteral("PageName")).toString().trimmed();
        const QString field = pages.fieldByName(QStringLiteral("Field")).toString().trimmed();
        emit tableCaption(QStringLiteral("Перенос файлов из закладок. Таблица: ") + page);
        const QString digest = QStringLiteral(
                                   "select count(*) as n, coalesce(md5(string_agg(id::text || ':' || "
                                   "octet_length(%1::text)::text, ',' order by id)), '') as d from %2 "
                                   "where octet_length(%1) > 0")
                                   .arg(movedb_copy::q(field.toLower()), movedb_copy::q(page.toLower()));
        auto read = [&](db::Connection& c) {
            db::Query d(c, digest);
            d.open();
            return std::pair(d.fieldByName(QStringLiteral("n")).toLongLong(),
                             d.fieldByName(QStringLiteral("d")).toString());
        };
        std::pair<qint64, QString> source, target;
        try {
            source = read(m_source);
        } catch (const db::DbError& e) {
            // A catalogue row whose column is gone: nothing to compare.
            if (e.connectionLost())
                throw;
            beginSnapshot();
            continue;
        }
        emit tableRange(int(qMin<qint64>(source.first, INT_MAX)));
        try {
            target = read(m_target);
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
            target = {-1, e.message()};
        }
        emit tablePosition(int(qMin<qint64>(qMax<qint64>(target.first, 0), INT_MAX)));
        if (source != target) {
            const QString text = QStringLiteral("Таблица %1, поле %2 (%3): значения перенесены не полностью.")
                                     .arg(page, field, pages.fieldByName(QStringLiteral("FieldRus")).toString());
            emit logLine(text);
            emit message(text);
        }
    }
}

void MoveDatabaseCopier::createObject(const QString& name, const QString& statement)
{
    emit logLine(movedb_copy::strrsP6 + QLatin1Char(' ') + name);
    try {
        m_target.exec(statement);
        emit lineDone();
    } catch (const db::DbError& e) {
        if (e.connectionLost() || stopping())
            throw;
        emit message(e.message());
        emit logLine(e.message());
    }
}

// The rights as the installer sets them (sql/rights): the owner and user
// roles, the grants and row security, the masking view of hidden contact
// fields, which live outside the copied tables and routines; so ordinary
// logins may use the copy at once. When the login may not set them, the
// server's text says what is missing, and Tarvix Update sets them later.
void MoveDatabaseCopier::applyRights()
{
    const QString name = QStringLiteral("права доступа");
    emit logLine(movedb_copy::strrsP6 + QLatin1Char(' ') + name);
    m_target.exec(QStringLiteral("SET check_function_bodies = on"));
    const QString error = schema::SchemaInstaller::tryApplyRights(m_target);
    if (error.isEmpty()) {
        emit lineDone();
        return;
    }
    if (stopping())
        return;
    emit message(error);
    emit logLine(error);
}

// The extensions, the sequences of their own (not identities), routines,
// triggers, the column defaults that call routines, then the indexes and
// constraints besides the primary keys; each object on its own: a failure is
// reported and skipped.
void MoveDatabaseCopier::copyRoutines()
{
    emit logLine(movedb_copy::strrsP5);
    // Bodies refer to one another and to tables: checked when they run.
    m_target.exec(QStringLiteral("SET check_function_bodies = off"));
    {
        db::Query ext(m_source, QStringLiteral("select extname from pg_extension where extname <> 'plpgsql' "
                                               "order by extname"));
        ext.open();
        for (; !ext.eof() && !stopping(); ext.next()) {
            const QString name = ext.fieldByName(QStringLiteral("extname")).toString();
            createObject(name, QStringLiteral("CREATE EXTENSION IF NOT EXISTS %1").arg(movedb_copy::q(name)));
        }
    }
    {
        db::Query seq(m_source, QStringLiteral(
            "select s.sequencename as name, format('CREATE SEQUENCE IF NOT EXISTS %I AS %s INCREMENT %s MINVALUE %s "
            "MAXVALUE %s START %s%s', s.sequencename, s.data_type, s.increment_by, s.min_value, s.max_value, "
            "s.start_value, case when s.cycle then ' CYCLE' else '' end) as make, s.last_value "
            "from pg_sequences s join pg_class c on c.relname = s.sequencename and c.relnamespace = 'public'::regnamespace "
            "where s.schemaname = 'public' and not exists (select 1 from pg_depend d where d.classid = 'pg_class'::regclass "
            "and d.objid = c.oid and d.deptype in ('a', 'i', 'e')) order by s.sequencename"));
        seq.open();
        for (; !seq.eof() && !stopping(); seq.next()) {
            const QString name = seq.fieldByName(QStringLiteral("name")).toString();
            QString make = seq.fieldByName(QStringLiteral("make")).toString() + QLatin1Char(';');
            if (!seq.fieldByName(QStringLiteral("last_value")).isNull())
                make += QStringLiteral("SELECT setval(%1, %2)")
                            .arg(db::Connection::quoteLiteral(movedb_copy::q(name)),
                                 seq.fieldByName(QStringLiteral("last_value")).toString());
            createObject(name, make);
        }
    }
    db::Query routines(m_source, QString::fromLatin1(movedb_copy::kRoutinesSql));
    routines.open();
    for (; !routines.eof() && !stopping(); routines.next()) {
        const QString name = routines.fieldByName(QStringLiteral("name")).toString();
        db::Query text(m_source, QStringLiteral("select pg_get_functiondef(:@oid) as t"));
        text.setParam(QStringLiteral("oid"), routines.fieldByName(QStringLiteral("oid")));
        createObject(name, text.run().fieldByName(QStringLiteral("t")).toString().trimmed());
        emit overallStep();
    }
    db::Query triggers(m_source, QStringLiteral(
        "select t.tgname as name, pg_get_triggerdef(t.oid) as t from pg_trigger t join pg_class c on c.oid = t.tgrelid "
        "where c.relnamespace = 'public'::regnamespace and not t.tgisinternal order by c.relname, t.tgname"));
    triggers.open();
    for (; !triggers.eof() && !stopping(); triggers.next())
        createObject(triggers.fieldByName(QStringLiteral("name")).toString(),
                     triggers.fieldByName(QStringLiteral("t")).toString());
    // Column defaults that call a routine of the database, left out when
    // the tables were made since the routines were not there yet.
    db::Query defaults(m_source, QStringLiteral(
        "select format('%I.%I', c.relname, a.attname) as name,"
        " format('ALTER TABLE %I ALTER COLUMN %I SET DEFAULT %s', c.relname, a.attname, pg_get_expr(d.adbin, d.adrelid)) as t"
        " from pg_attrdef d join pg_class c on c.oid = d.adrelid"
        " join pg_attribute a on a.attrelid = d.adrelid and a.attnum = d.adnum"
        " where c.relnamespace = 'public'::regnamespace and c.relkind = 'r' and exists ("
        " select 1 from pg_depend p join pg_proc f on f.oid = p.refobjid where p.classid = 'pg_attrdef'::regclass"
        " and p.objid = d.oid and p.refclassid = 'pg_proc'::regclass and f.pronamespace = 'public'::regnamespace)"
        " order by c.relname, a.attname"));
    defaults.open();
    for (; !defaults.eof() && !stopping(); defaults.next())
        createObject(defaults.fieldByName(QStringLiteral("name")).toString(),
                     defaults.fieldByName(QStringLiteral("t")).toString());
    // The tables' other indexes and constraints, built over the copied rows.
    db::Query indexes(m_source, QStringLiteral(
        "select name, t from ("
        " select ic.relname as name, pg_get_indexdef(i.indexrelid) as t, 1 as k, r.relname as tab from pg_index i"
        " join pg_class r on r.oid = i.indrelid join pg_class ic on ic.oid = i.indexrelid"
        " where r.relnamespace = 'public'::regnamespace and r.relkind = 'r'"
        " and not exists (select 1 from pg_constraint c where c.conindid = i.indexrelid)"
        " union all"
        " select c.conname, format('ALTER TABLE %I ADD CONSTRAINT %I %s', r.relname, c.conname, pg_get_constraintdef(c.oid)),"
        " 2, r.relname from pg_constraint c join pg_class r on r.oid = c.conrelid"
        " where r.relnamespace = 'public'::regnamespace and r.relkind = 'r' and c.contype in ('u', 'c', 'f', 'x')"
        ") x order by k, tab, name"));
    indexes.open();
    for (; !indexes.eof() && !stopping(); indexes.next())
        createObject(indexes.fieldByName(QStringLiteral("name")).toString(),
                     indexes.fieldByName(QStringLiteral("t")).toString());
    if (!stopping())
        applyRights();
    if (!stopping())
        emit logLine(movedb_copy::strrsP4);
}
