/*
 * Runs one import from MySQL into the company database, from the advisory lock to the stored key.
 * execute() drives it: read the configuration, open a stream of source rows above the old key,
 * copy them into a temporary table, match them to contacts, write, then store the new key. Step 1
 * works on MySQL before the PostgreSQL transaction begins; steps 2 to 5 share that transaction, so
 * the key moves together with the rows or not at all. Expected ends are recorded in m_r by
 * finish() and signalled by a false return, while errors travel as exceptions to execute(). The
 * stream opened by fetch() is consumed by copyRows(), so their order is fixed.
 */
#include "exchange/MySqlRun.h"

#include "platform/db/Query.h"
#include "platform/db/ResultSet.h"
#include "shell/LoginCore.h"
#include "shell/RefusedValueReason.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QThread>
#include <libpq-fe.h>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcMySqlImport)

namespace {

// What a run ended by the server kept: nothing, so the next run brings its rows.
const QString kNothingKeptText = QStringLiteral(
    "Импорт из MySQL не закончен: ничего не перенесено, начальное значение ключа не изменилось. "
    "Следующий запуск импорта перенесёт все эти записи.");

const QString kRunStepMatchText = QStringLiteral(
    "При соотнесении данных между MySQL и PostgreSQL возникла ошибка.\r"
    "Проверьте типы полей CRM которые Вы соотнесли с полями в MySql.\rПодробности об ошибке:\r");

// Compares two keys as values: numerically when both are numbers.
int runCompareKeys(const QString& a, const QString& b)
{
    // As numbers "9" is below "10", while as text it would be above. Doubles cannot tell some
    // neighbouring whole numbers above 2^53 apart and give 0 for them, which fetch() accepts
    // because it refuses only a negative result.
    bool okA = false, okB = false;
    const double x = a.trimmed().toDouble(&okA);
    const double y = b.trimmed().toDouble(&okB);
    if (okA && okB)
        return x < y ? -1 : (x > y ? 1 : 0);
    return QString::compare(a, b);
}

// One value in COPY's text form.
void runAppendCopyValue(QByteArray& out, QByteArrayView value)
{
    // COPY's text form ends a column at a tab and a row at a newline, and takes a backslash as the
    // start of an escape. Left as they are, these bytes would shift or split the row.
    for (const char ch : value) {
        switch (ch) {
        case '\\': out.append("\\\\"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\0': break;   // PostgreSQL text holds no NUL
        default: out.append(ch);
        }
    }
}

// A date of MySQL that PostgreSQL cannot hold ("0000-00-00", a month or day 00).
bool runZeroDate(QByteArrayView v)
{
    // The length is tested first because sliced() must stay inside the view. "2024-00-15" has "00"
    // at position 5 and counts as a zero date; a value shorter than ten characters does not, and
    // goes on to the caller's ISO date check.
    return v.size() >= 10 && (v.startsWith("0000") || v.sliced(5, 2) == "00" || v.sliced(8, 2) == "00");
}

} // namespace

MySqlRunResult MySqlImportEngine::importNewRecords(db::Connection& pg, const MySqlRunOptions& options)
{
    MySqlRun run(*this, pg, m_link.mysqlConnection, options);
    return run.execute();
}

MySqlRun::MySqlRun(MySqlImportEngine& dm, db::Connection& pg, mysql::Connection& my, const MySqlRunOptions& options)
    : m_dm(dm), m_pg(pg), m_my(my), m_o(options)
{
}

MySqlRun::~MySqlRun() = default;

void MySqlRun::log(const QString& event, bool byHand)
{
    // The key log keeps what happened also when the run's transaction is rolled back.
    if (!m_logConn) {
        // Opened at the first entry and reused for the later ones, so a run that logs nothing
        // needs no second connection. It must be a separate session: an entry written on m_pg
        // inside the transaction would vanish with a rollback.
        m_logConn = std::make_unique<db::Connection>();
        m_logConn->open(m_pg.params());
        // The journal is written in the name of the run's CRM user.
        login::carryCrmSession(*m_logConn);
    }
    m_dm.log(*m_logConn, m_o.userName, event, byHand);
}

void MySqlRun::report(const QString& text)
{
    // The result gathers every reported text, separated by carriage returns, while the signal
    // carries just the new one.
    m_r.message = m_r.message.isEmpty() ? text : m_r.message + QLatin1Char('\r') + text;
    emit m_dm.message(text);
}

void MySqlRun::step(int number, bool ok)
{
    if (!unattended())
        emit m_dm.stepFinished(number, ok);
}

MySqlRunResult MySqlRun::finish(MySqlRunResult::Status status, const QString& text)
{
    // Sets the status and returns a copy of m_r. The bool methods call it for that side effect and
    // then return false, after which execute() returns m_r itself. An empty text makes a silent
    // end: no signal, and the message stays as it was.
    m_r.status = status;
    if (!text.isEmpty())
        report(text);
    return m_r;
}

MySqlRunResult MySqlRun::failed(const QString& text)
{
    // Everything of steps 2 to 5 is rolled back by now; the key stays.
    step(m_step, false);
    // m_step is set before the work of each step begins, so it still names the step that threw. A
    // failing commit counts as step 5.
    m_r.failedStep = m_step;
    if (unattended())
        log(QStringLiteral("Были ошибки при переносе"), false);
    return finish(MySqlRunResult::Status::Failed, text);
}

MySqlRunResult MySqlRun::execute()
{
    if (!MySqlImportEngine::tryLock(m_pg))
        return finish(MySqlRunResult::Status::Busy, unattended() ? QString() : MySqlImportEngine::busyText());
    // Releases the lock on every way out of execute(). It stands outside the try block, so the
    // transaction declared inside has ended before this destructor runs. When the connection is
    // closed or still in a transaction the unlock is left out; a session level lock goes away with
    // its session in any case.
    struct unlockImport {
        db::Connection& pg;
        ~unlockImport()
        {
            if (pg.isOpen() && !pg.inTransaction())
                MySqlImportEngine::unlockImport(pg);
        }
    } unlock{m_pg};

    if (!readConfig())
        return finish(MySqlRunResult::Status::NotConfigured,
                      unattended() ? QString()
                                   : QStringLiteral("Не выбраны таблица MySql, поле с увеличением или поля для переноса."));
    m_step = 1;
    try {
        if (!fetch())
            return m_r;
        step(1, true);
        // Begun after fetch(), so the counting on the MySQL side holds no PostgreSQL transaction
        // open. Leaving the try block without commit(), by exception or by return, undoes steps 2
        // to 5, and this happens before a catch handler runs.
        db::Transaction tx(m_pg);
        m_step = 2;
        transfer();
        rejectUnwritable();
        step(2, true);
        m_step = 3;
        match();
        step(3, true);
        // A false answer returns without a commit, so the notices that match() has already
        // inserted disappear too. The status and text were set by the check itself.
        if (!checkBeforeWriting())
            return m_r;
        m_step = 4;
        write();
        step(4, true);
        m_step = 5;
        storeKey();
        tx.commit();
    } catch (const StepFailure& f) {
        return failed(f.text);
    } catch (const db::DbError& e) {
        // A failure of the server, not of the rows: the run's one
        // transaction is gone, the stored key with it, so a rerun brings
        // every row of this one.
        if (e.serverWide())
            return failed(shared::batchCutOffMessage(e, kNothingKeptText));
        return failed(e.message());
    }
    if (m_r.atStartKey > 0)
        log(QStringLiteral("Записей с ключом, равным начальному значению <%1>, не перенесено: %2")
                .arg(m_start.left(100)).arg(m_r.atStartKey),
            !unattended());
    if (unattended())
        log(QStringLiteral("Заносим последнюю перенесенную запись <") + m_r.newKey + QLatin1Char('>'), false);
    else
        log(QStringLiteral("Кон.пров.рук.Внесли нов.ключ для перен.CurValue=") + m_r.newKey, true);
    return finish(MySqlRunResult::Status::Imported);
}

// ---------------------------------------------------------------------------
// Configuration

bool MySqlRun::readConfig()
{
    // The order by id matters: the first complete row that names a source table supplies the table
    // for the unattended run. Rows lacking the source column, target column or target table are
    // skipped and do not supply it.
    db::Query cols(m_pg, QStringLiteral("select ColumnMySql, ColumnCrm, TableCrm, TableMySql from MySqlColumn order by id"));
    cols.open();
    QString mappedTable;
    for (cols.first(); !cols.eof(); cols.next()) {
        Mapping m{cols.fieldByName(QStringLiteral("ColumnMySql")).toString().trimmed(),
                  cols.fieldByName(QStringLiteral("ColumnCrm")).toString().trimmed(),
                  cols.fieldByName(QStringLiteral("TableCrm")).toString().trimmed()};
        if (m.source.isEmpty() || m.target.isEmpty() || m.table.isEmpty())
            continue;
        m_mappings.append(m);
        if (mappedTable.isEmpty())
            mappedTable = cols.fieldByName(QStringLiteral("TableMySql")).toString().trimmed();
    }
    db::Query links(m_pg, QStringLiteral("select MySqlField, MsSqlFieldEng from MySqlKeyLink order by id"));
    links.open();
    for (links.first(); !links.eof(); links.next()) {
        KeyLink k{links.fieldByName(QStringLiteral("MySqlField")).toString().trimmed(),
                  links.fieldByName(QStringLiteral("MsSqlFieldEng")).toString().trimmed()};
        if (!k.source.isEmpty() && !k.target.isEmpty())
            m_links.append(k);
    }

    QStringList wanted;
    if (unattended()) {
        // The return value is not needed: without a row 1 the database name stays empty, the final
        // test of this method fails and the run ends as NotConfigured.
        MySqlImportSettings s;
        MySqlImportSettings::read(m_pg, s);
        db::Query id(m_pg, QStringLiteral("select ColumnName, CurValue from MySqlId order by id limit 1"));
        id.open();
        m_database = s.curDb.trimmed();
        m_rewrite = s.checkRewrite;
        m_table = mappedTable;
        m_key = id.valueOrNull(QStringLiteral("ColumnName")).toString().trimmed();
        m_start = id.valueOrNull(QStringLiteral("CurValue")).toString();
        for (const Mapping& m : m_mappings)
            wanted << m.source;
    } else {
        m_database = m_o.database.trimmed();
        m_table = m_o.table.trimmed();
        m_key = m_o.keyColumn.trimmed();
        m_start = m_o.startValue;
        m_rewrite = m_o.rewrite;
        if (!m_o.columns.isEmpty()) {
            wanted = m_o.columns;
        } else {
            for (const Mapping& m : m_mappings)
                wanted << m.source;
        }
    }
    // An empty start means "above 0", so a row with key 0 is not fetched but is counted in
    // atStartKey.
    if (m_start.trimmed().isEmpty())
        m_start = QStringLiteral("0");
    m_r.oldKey = m_start;
    // Key-link columns are fetched even when no target takes them, and the
    // key, which names a row whose value cannot be written.
    for (const KeyLink& k : m_links)
        wanted << k.source;
    wanted << m_key;
    for (const QString& c : wanted) {
        // Column names are compared without case and the first spelling stays: "Phone", "phone",
        // "id" become "Phone", "id". A column selected twice would appear twice in the transfer
        // table's definition, which PostgreSQL rejects.
        bool seen = false;
        for (const QString& have : m_fetchColumns)
            seen = seen || have.compare(c, Qt::CaseInsensitive) == 0;
        if (!seen && !c.trimmed().isEmpty())
            m_fetchColumns << c.trimmed();
    }
    return !m_database.isEmpty() && !m_table.isEmpty() && !m_key.isEmpty() && !m_fetchColumns.isEmpty();
}

// ---------------------------------------------------------------------------
// Step 1: the new rows of the source

QString MySqlRun::sourceQuery(const QString& what) const
{
    // Names back-quoted and the keys bound (sourceParams): nothing the
    // tables hold can change what the statement does.
    const QString key = mysql::Connection::quoteIdent(m_key);
    // The condition has two forms. Until the highest key is known it is "key > start"; afterwards
    // it also has an upper bound, so start 100 and highest key 250 select 101 to 250 for
    // whole-number keys. The arguments are filled in by one arg() call, so a percent sign inside a
    // name is not taken for a placeholder.
    QString sql = QStringLiteral("select %1 from %2 where %3>?")
                      .arg(what, mysql::Connection::qualified(m_database, m_table), key);
    if (!m_r.newKey.isEmpty())
        sql += QStringLiteral(" and %1<=?").arg(key);
    return sql;
}

QStringList MySqlRun::sourceParams() const
{
    // Must test the same condition as sourceQuery(), or the number of bound values would not match
    // the number of question marks.
    return m_r.newKey.isEmpty() ? QStringList{m_start} : QStringList{m_start, m_r.newKey};
}

QString MySqlRun::sourceErrorText(const mysql::MySqlError& e)
{
    // The user reads what happened in Russian; the server's own words go to the log.
    const QString original = QStringLiteral("MySQL: %1 %2").arg(e.code()).arg(e.message());
    qCWarning(lcMySqlImport).noquote() << original << "in" << e.statement();
    log(original, !unattended());
    return e.userText();
}

bool MySqlRun::fetch()
{
    // Declared outside the try blocks and reassigned before each query, so the error text below
    // can show the statement that was running.
    QString statement = QStringLiteral("use ") + mysql::Connection::quoteIdent(m_database);
    try {
        m_my.exec(statement);
    } catch (const mysql::MySqlError&) {
        step(1, false);
        // The comma expression records the end through finish(), drops the returned copy and
        // yields false for execute().
        return (finish(MySqlRunResult::Status::NoDatabase,
                       QStringLiteral("Не найдена база данных <") + m_database + QLatin1Char('>')),
                false);
    }
    try {
        const QString key = mysql::Connection::quoteIdent(m_key);
        statement = sourceQuery(QStringLiteral("count(%1) as CountKey").arg(key));
        qlonglong count = 0;
        {
            // The inner block frees this result before the next statement uses the same
            // connection.
            auto r = m_my.query(statement, sourceParams());
            count = r->next() ? r->value(0).toLongLong() : 0;
        }
        if (count == 0) {
            step(1, true);
            return (finish(MySqlRunResult::Status::NothingToImport,
                           unattended() ? QString() : QStringLiteral("Нет данных для импорта.")),
                    false);
        }
        // Rows whose key equals the start value stay out ("above" it): counted, so the results say so.
        statement = QStringLiteral("select count(%1) from %2 where %1=?")
                        .arg(key, mysql::Connection::qualified(m_database, m_table));
        {
            auto r = m_my.query(statement, {m_start});
            m_r.atStartKey = r->next() ? r->value(0).toInt() : 0;
        }
        // newKey is still empty here, so this query has no upper bound. Once it is set, every
        // later sourceQuery() is limited by it; moving this line behind the row query would let
        // rows added meanwhile slip in above the key that gets stored.
        statement = sourceQuery(QStringLiteral("max(%1) as MaxKey").arg(key));
        {
            auto r = m_my.query(statement, sourceParams());
            r->next();
            m_r.newKey = r->text(0);
        }
        if (unattended())
            log(QStringLiteral("Получили новый ключ для переноса = ") + m_r.newKey + QStringLiteral(" старый = ") + m_start,
                false);
        // MySQL selected by the column's own type and collation, whereas this compares as numbers
        // or by character code, so the two can disagree. The run then ends before anything is
        // transferred and the stored key stays.
        if (runCompareKeys(m_r.newKey, m_start) < 0) {
            const QString refused = QStringLiteral("Отказано в переносе. Старый key больше нового. Новый = ")
                                    + m_r.newKey + QStringLiteral(" старый = ") + m_start;
            if (unattended())
                log(refused, false);
            return (finish(MySqlRunResult::Status::Refused, unattended() ? QString() : refused), false);
        }
        QStringList columns;
        for (const QString& c : m_fetchColumns)
            columns << mysql::Connection::quoteIdent(c);
        // Only rows up to the key read above: a row added meanwhile waits for the next run.
        statement = sourceQuery(columns.join(QLatin1Char(',')));
        if (!unattended())
            statement += QStringLiteral(" order by %1 asc").arg(key);
        // Read row by row while the rows are copied: memory stays bounded whatever the table's size.
        m_rows = m_my.stream(statement, sourceParams());
        // A provisional figure that serves as the total for the progress signals. Rows can come or
        // go between the count and the stream, so copyRows() replaces it with the number actually
        // read.
        m_r.rows = int(count);
    } catch (const mysql::MySqlError& e) {
        step(1, false);
        m_r.failedStep = 1;
        const QString text = sourceErrorText(e) + QStringLiteral("\r\rЗапрос:\r") + statement;
        if (unattended())
            log(QStringLiteral("Были ошибки при переносе"), false);
        return (finish(MySqlRunResult::Status::Failed, text), false);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Step 2: the transfer table

void MySqlRun::transfer()
{
    m_transfer = MySqlImportEngine::newTransferTableName();
    // The engine keeps the name as well, because dropTransferTable() may be called after this run
    // object is gone.
    m_dm.m_transferTable = m_transfer;
    QStringList defs, names;
    for (const mysql::Field& f : m_rows->fields()) {
        const QString name = db::Connection::quoteIdent(f.name);
        // Keyed in lower case so that a mapping finds its column whatever its spelling, while the
        // stored value keeps the exact quoted name the table was created with.
        m_transferNames.insert(f.name.toLower(), name);
        defs << name + QLatin1Char(' ') + transferColumnType(f);
        names << name;
    }
    // Two columns are added to the source's own. pUniqIdContacts stays null until match() fills
    // it, and null is what marks a row without a contact. pIdIdent is not in the COPY column list,
    // so PostgreSQL numbers the rows as they arrive.
    const QString create = QStringLiteral("create temp table %1 (%2, pUniqIdContacts bigint, "
                                          "pIdIdent integer generated by default as identity)")
                               .arg(db::Connection::quoteIdent(m_transfer), defs.join(QStringLiteral(", ")));
    try {
        m_pg.exec(create);
    } catch (const db::DbError& e) {
        // Server-wide errors pass through unchanged so that execute() can report the run as cut
        // off; other errors are wrapped with the SQL that caused them. The later steps keep the
        // same split.
        if (e.serverWide())
            throw;
        throw StepFailure{e.message() + QStringLiteral("\r\rЗапрос переноса:\r") + create};
    }
    const QString copy = QStringLiteral("copy %1 (%2) from stdin")
                             .arg(db::Connection::quoteIdent(m_transfer), names.join(QLatin1Char(',')));
    try {
        copyRows(copy);
    } catch (const mysql::MySqlError& e) {
        throw StepFailure{QStringLiteral("Чтение строк из MySQL прервано; ничего не перенесено.\r") + sourceErrorText(e)};
    } catch (const db::DbError& e) {
        if (e.serverWide())
            throw;
        throw StepFailure{QStringLiteral("Данная запись не пересена.\r") + e.message()
                          + QStringLiteral("\r\rЗапрос вставки:\r") + copy};
    }
    try {
        // The statements that follow join the rows: let the planner know how
        // many there are (a small sample does).
        m_pg.exec(QStringLiteral("set local default_statistics_target = 10"));
        m_pg.exec(QStringLiteral("analyze ") + db::Connection::quoteIdent(m_transfer));
        // Reads back the types the created table really has, keyed in lower case like
        // m_transferNames. Positive attnum values leave out PostgreSQL's system columns.
        db::Query types(m_pg, QStringLiteral("select a.attname, sqlserver_type_name(a.atttypid::regtype) as tname "
                                             "from pg_attribute a where a.attrelid = to_regclass(:@t) "
                                             "and a.attnum > 0 and not a.attisdropped"));
        types.bind(QStringLiteral("t"), QStringLiteral("pg_temp.") + db::Connection::quoteIdent(m_transfer)).open();
        for (types.first(); !types.eof(); types.next())
            m_transferTypes.insert(types.fieldByName(QStringLiteral("attname")).toString().toLower(),
                                   types.fieldByName(QStringLiteral("tname")).toString());
    } catch (const db::DbError& e) {
        if (e.serverWide())
            throw;
        throw StepFailure{QStringLiteral("Данная запись не пересена.\r") + e.message()
                          + QStringLiteral("\r\rЗапрос вставки:\r") + copy};
    }
}

// The targets a source column is written to, as the refusal lines name them.
QStringList MySqlRun::targetsOf(const QString& sourceName) const
{
    // One source column can feed several targets, and a key link may use it besides. A column
    // mapped to two fields therefore gives two entries here and two refusal lines for one bad
    // value.
    QStringList out;
    for (const Mapping& m : m_mappings)
        if (m.source.compare(sourceName, Qt::CaseInsensitive) == 0)
            out << m.table + QLatin1Char('.') + m.target;
    for (const KeyLink& k : m_links)
        if (k.source.compare(sourceName, Qt::CaseInsensitive) == 0)
            out << QStringLiteral("Contacts.") + k.target;
    return out;
}

void MySqlRun::refuse(const QString& keyValue, const QString& value, const QString& sourceName, const QString& why)
{
    QStringList targets = targetsOf(sourceName);
    // A column fetched without a target, such as a key that is not mapped, is named by its own
    // source name so that the refusal still gets a line.
    if (targets.isEmpty())
        targets << sourceName;
    for (const QString& target : targets)
        m_r.failures << QStringLiteral("Запись %1 = %2: значение \"%3\" не записано в поле %4 (%5).")
                            .arg(m_key, keyValue, value.left(60), target, why);
}

// One source value in COPY's text form into `out`; false, with the reason,
// for a value no column of the CRM can hold (an impossible date or time).
bool MySqlRun::appendSourceValue(QByteArray& out, int column, mysql::Field::Kind kind, QString* why) const
{
    // \N is COPY's null and must go out unescaped, so it bypasses runAppendCopyValue(), which
    // would double the backslash into ordinary text. An empty string stays an empty string,
    // distinct from null.
    if (m_rows->isNull(column)) {
        out.append("\\N");
        return true;
    }
    const QByteArrayView v = m_rows->rawView(column);
    switch (kind) {
    case mysql::Field::Kind::Date:
    case mysql::Field::Kind::DateTime:
        // A zero date ("0000-00-00", a month or day 00) is MySQL's "no date".
        if (runZeroDate(v)) {
            out.append("\\N");
            return true;
        }
        // Just the date part is checked: "2023-02-30 10:00:00" is cut to "2023-02-30", which is no
        // calendar day, and is refused. Sent on, it would make PostgreSQL fail the whole copy
        // instead of one row.
        if (!QDate::fromString(QString::fromLatin1(v.first(qMin<qsizetype>(10, v.size()))), Qt::ISODate).isValid()) {
            *why = QStringLiteral("такой даты нет");
            return false;
        }
        runAppendCopyValue(out, v);
        return true;
    case mysql::Field::Kind::Time: {
        // A time of day is kept as that time on the day dates begin with.
        const QTime t = QTime::fromString(QString::fromLatin1(v), Qt::ISODateWithMs);
        if (!t.isValid()) {
            *why = QStringLiteral("время вне суток");
            return false;
        }
        runAppendCopyValue(out, "1899-12-30 " + v.toByteArray());
        return true;
    }
    case mysql::Field::Kind::Boolean:
    case mysql::Field::Kind::Largeint:
        runAppendCopyValue(out, m_rows->text(column).toUtf8());
        return true;
    case mysql::Field::Kind::Blob:
        // Bytes as bytea's hex form, its backslash escaped for COPY.
        out.append("\\\\x");
        // The bytes 0A FF leave as \\x0aff, which COPY reads as \x0aff.
        out.append(v.toByteArray().toHex());
        return true;
    default:
        runAppendCopyValue(out, v);
        return true;
    }
}

void MySqlRun::copyRows(const QString& copySql)
{
    // Held for the whole method: until the copy has ended, the connection is in COPY mode and
    // cannot run another statement.
    std::lock_guard<std::recursive_mutex> lock(m_pg.mutex());
    PGconn* c = m_pg.raw();
    PGresult* res = PQexec(c, copySql.toUtf8().constData());
    if (PQresultStatus(res) != PGRES_COPY_IN)
        m_pg.throwStatementError(res);
    PQclear(res);

    const QList<mysql::Field>& fields = m_rows->fields();
    QList<mysql::Field::Kind> kinds;
    for (const mysql::Field& f : fields)
        kinds << f.kind();
    // readConfig() puts the key among the fetched columns, so it can be found here. It serves to
    // name the row in a refusal line.
    int keyColumn = -1;
    for (int i = 0; i < fields.size() && keyColumn < 0; ++i)
        if (fields[i].name.compare(m_key, Qt::CaseInsensitive) == 0)
            keyColumn = i;
    const int total = m_r.rows;
    QByteArray buf, row;
    buf.reserve(1 << 20);
    bool sent = true;
    int done = 0;
    try {
        while (sent && m_rows->next()) {
            // The row is built apart and joins the buffer only when every value was accepted,
            // since a line with missing columns would make COPY reject the whole load. The first
            // refused value ends the row, so later values of that row are not examined.
            row.clear();
            bool whole = true;
            for (int i = 0; i < fields.size() && whole; ++i) {
                if (i)
                    row.append('\t');
                QString why;
                if (!appendSourceValue(row, i, kinds[i], &why)) {
                    whole = false;
                    refuse(m_rows->text(keyColumn), m_rows->text(i), fields[i].name, why);
                }
            }
            ++done;
            if (whole) {
                buf.append(row);
                buf.append('\n');
            } else {
                ++m_copyRefused;
            }
            // Sending in blocks of about 1 MiB avoids a library call per row. A false result ends
            // the loop, and the error is raised after it.
            if (buf.size() >= (1 << 20)) {
                sent = PQputCopyData(c, buf.constData(), buf.size()) == 1;
                buf.clear();
            }
            // Refused rows count as done too. With 12000 rows the signal comes at 5000, 10000 and
            // 12000.
            if (done % 5000 == 0 || done == total)
                emit m_dm.progress(done, total, QStringLiteral("Импортировано %1 из %2").arg(done).arg(total));
        }
    } catch (const mysql::MySqlError&) {
        // The source stopped answering: the copy is abandoned, the transaction goes with it.
        PQputCopyEnd(c, "the source stopped");
        // Ending the copy with a message makes the server fail it. Its results must be read until
        // null before the connection accepts another command, including the rollback that follows.
        while (PGresult* r = PQgetResult(c))
            PQclear(r);
        throw;
    }
    m_r.rows = done;
    if (sent && !buf.isEmpty())
        sent = PQputCopyData(c, buf.constData(), buf.size()) == 1;
    if (!sent || PQputCopyEnd(c, nullptr) != 1)
        m_pg.throwLastError();
    PGresult* failed = nullptr;
    // The first failed result is kept for the error and the loop still reads on to null, because
    // stopping early would leave the connection busy. The COPY's own errors, such as a value of
    // the wrong type, show up here and not while sending.
    while (PGresult* r = PQgetResult(c)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed)
            failed = r;
        else
            PQclear(r);
    }
    if (failed)
        m_pg.throwStatementError(failed);
    m_rows.reset();
}

// ---------------------------------------------------------------------------
// Step 3: matching the rows to contacts, "UPDATE" notices

void MySqlRun::match()
{
    // Without key links every pUniqIdContacts stays null, and checkBeforeWriting() then ends the
    // run as NoKeyLinks if any row was copied.
    if (m_links.isEmpty())
        return;
    QString statement;
    try {
        // The conditions are joined with "and", so a contact must agree on every key link. If
        // several contacts fit one row, PostgreSQL takes one of them without a defined choice.
        QStringList condition;
        // Keys compare as user texts (tarvix_text_key: case and trailing blanks do not count).
        for (const KeyLink& k : m_links)
            condition << QStringLiteral("tarvix_text_key(cast(p.%1 as text))=tarvix_text_key(cast(k.%2 as text))")
                             .arg(transferColumn(k.source), crmName(k.target));
        const QString t = db::Connection::quoteIdent(m_transfer);
        statement = QStringLiteral("update %1 p set pUniqIdContacts=k.id_contacts from Contacts k where %2")
                        .arg(t, condition.join(QStringLiteral(" and ")));
        m_pg.exec(statement);
        // One notice per matched contact, with a journal row per notified user.
        statement = QStringLiteral(
            "with h as (insert into MySqlHint (id_contacts, TypeInfo, DateInfo, flNew) "
            "select pUniqIdContacts, 'UPDATE', getdate(), 0 from %1 where coalesce(pUniqIdContacts,0)<>0 "
            "group by pUniqIdContacts returning id) "
            "insert into MySqlHintJourn (id_MySqlHint, bitCheck, id_user) "
            "select h.id, 0, mu.id_user from h, MySqlHintUser mu where mu.bitCheck=1").arg(t);
        // Three matched contacts and two ticked users give three notices and six journal rows.
        // PostgreSQL carries out the insert in the with clause in full even when no user is
        // ticked, so the notices are then written without journal rows.
        m_pg.exec(statement);
        m_r.matched = db::Query(m_pg, QStringLiteral("select count(distinct pUniqIdContacts) as n from %1").arg(t))
                          .run().fieldByName(QStringLiteral("n")).toInt();
    } catch (const db::DbError& e) {
        if (e.serverWide())
            throw;
        throw StepFailure{kRunStepMatchText + e.message()};
    }
}

bool MySqlRun::checkBeforeWriting()
{
    const QString t = db::Connection::quoteIdent(m_transfer);
    // Counts in the transfer table, so a row that copyRows() refused is not included.
    const int unlinked = db::Query(m_pg, QStringLiteral("select count(*) as n from %1 where pUniqIdContacts is null").arg(t))
                             .run().fieldByName(QStringLiteral("n")).toInt();
    if (unlinked == 0)
        return true;
    if (m_links.isEmpty()) {
        finish(MySqlRunResult::Status::NoKeyLinks,
               QStringLiteral("Не заданы ключевые поля для связи записей MySql с контактами. "
                              "Данные не перенесены."));
        return false;
    }
    const bool hasColumn = db::Query(m_pg, QStringLiteral(
                                         "select exists (select 1 from pg_attribute a where a.attrelid = 'contacts'::regclass "
                                         "and a.attnum > 0 and not a.attisdropped and a.attname <> 'id_contacts') as ok"))
                               .run().fieldByName(QStringLiteral("ok")).toBool();
    if (!hasColumn) {
        finish(MySqlRunResult::Status::NoContactColumns,
               QStringLiteral("В таблице контактов нет полей, кроме номера контакта. Данные не перенесены."));
        return false;
    }
    if (!unattended() && m_o.confirmCreate) {
        const int total = m_r.rows;
        bool go = true;
        // The question belongs on the engine's thread. A blocking queued call from that same
        // thread would wait for itself forever, hence the direct call. Capturing by reference
        // works because the run waits until the answer is set. The transaction stays open all that
        // time.
        if (QThread::currentThread() == m_dm.thread())
            go = m_o.confirmCreate(total, unlinked);
        else
            QMetaObject::invokeMethod(&m_dm, [&] { go = m_o.confirmCreate(total, unlinked); },
                                      Qt::BlockingQueuedConnection);
        if (!go) {
            finish(MySqlRunResult::Status::Cancelled);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Step 5: the new key

void MySqlRun::storeKey()
{
    try {
        if (unattended()) {
            db::Query(m_pg, QStringLiteral("update MySqlId set CurValue=:@v")).bind(QStringLiteral("v"), m_r.newKey).execSQL();
        } else {
            db::Query q(m_pg, QStringLiteral("update MySqlId set CurValue=:@v"));
            // The update has no where clause and sets every row of MySqlId. When it touches none,
            // the wizard creates row 1 with its key column and table; the unattended run needs no
            // such branch, as it got its key column from that table.
            if (q.bind(QStringLiteral("v"), m_r.newKey).execSQL() == 0) {
                db::Query ins(m_pg, QStringLiteral("insert into MySqlId (id, ColumnName, TableName, CurValue) "
                                                   "values (1, :@c, :@t, :@v)"));
                ins.bind(QStringLiteral("c"), m_key).bind(QStringLiteral("t"), m_table).bind(QStringLiteral("v"), m_r.newKey);
                ins.execSQL();
            }
        }
        // Part of the same transaction, so a run that is rolled back leaves the date of the last
        // check unchanged.
        m_pg.exec(QStringLiteral("update MySqlCheck set DateOldCheck=getdate()"));
    } catch (const db::DbError& e) {
        if (e.serverWide())
            throw;
        throw StepFailure{e.message()};
    }
}
