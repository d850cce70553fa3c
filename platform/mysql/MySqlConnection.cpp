/*
 * Runs SQL on a MySQL server through the C client library and hands the rows back as text that
 * Result converts on request. Connection holds the one server handle; open() must succeed before
 * any statement runs, and failures leave as MySqlError. A plain query() keeps the library's own
 * result, query() with parameters copies the rows of a StatementRows into byte cells, and stream()
 * gives the StatementRows to the Result, which then fetches a row per next(). A streamed result
 * has to be read to its end or destroyed before the connection runs another statement.
 */
#include "platform/mysql/MySqlConnection.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <cstring>
#include <mutex>
#include <mysql.h>

Q_LOGGING_CATEGORY(lcMySql, "tarvix.mysql")

namespace mysql {

namespace {

// mysql_library_init() is not thread-safe, and mysql_init() would otherwise call it implicitly.
// Running it once here keeps first connections opened at the same time in different threads from
// colliding.
void initLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

QString fromBytes(const char* p, unsigned long n)
{
    return QString::fromUtf8(p, int(n));
}

// BIT(n) arrives as n/8 rounded-up bytes, most significant first.
qulonglong bitValue(const char* p, unsigned long n)
{
    // Each byte pushes the earlier ones up by eight bits: the bytes 1 and 2 give 1 * 256 + 2 =
    // 258. The uchar cast keeps a byte of 128 or more from turning negative and setting the high
    // bits.
    qulonglong v = 0;
    for (unsigned long i = 0; i < n; ++i)
        v = (v << 8) | uchar(p[i]);
    return v;
}

} // namespace

MySqlError::MySqlError(unsigned code, QString message, QString statement)
    : std::runtime_error(message.toStdString()), m_code(code), m_message(std::move(message)),
      m_statement(std::move(statement))
{
}

// Related codes share one sentence for the user, and a code not listed, 0 included, is shown as a
// number. The server's own message is not part of the text.
QString MySqlError::userText() const
{
    switch (m_code) {
    case 1044: case 1045: case 1698:
        return QStringLiteral("Сервер MySQL отказал в доступе: проверьте имя пользователя и пароль.");
    case 1049: return QStringLiteral("На сервере MySQL нет такой базы данных.");
    case 1142: case 1143: case 1227:
        return QStringLiteral("У пользователя MySQL нет прав на это действие.");
    case 1146: return QStringLiteral("В базе данных MySQL нет такой таблицы.");
    case 1054: return QStringLiteral("В таблице MySQL нет такого поля.");
    case 1064: return QStringLiteral("Сервер MySQL не понял запрос.");
    case 1040: case 1203: return QStringLiteral("У сервера MySQL слишком много соединений; попробуйте позже.");
    case 2002: case 2003: case 2005:
        return QStringLiteral("Сервер MySQL не отвечает: проверьте адрес, порт и то, что сервер запущен.");
    case 2006: case 2013: case 2055:
        return QStringLiteral("Соединение с сервером MySQL прервано.");
    case 2026: return QStringLiteral("Не удалось установить защищённое соединение с сервером MySQL.");
    default:
        return QStringLiteral("Сервер MySQL сообщил об ошибке (код %1).").arg(m_code);
    }
}

// ---------------------------------------------------------------------------
// A prepared statement with its values bound as texts, executed, its rows
// read one by one in their text form.
class StatementRows {
public:
    StatementRows(MYSQL* mysql, const QString& sql, const QStringList& params, bool buffered) : m_sql(sql), m_mysql(mysql)
    {
        m_st = mysql_stmt_init(mysql);
        if (!m_st)
            throw MySqlError(mysql_errno(mysql), QString::fromUtf8(mysql_error(mysql)), sql);
        // A statement that fails here is closed at once: no destructor runs
        // for an object whose constructor throws.
        try {
            execute(params, buffered);
        } catch (...) {
            release();
            throw;
        }
    }
    ~StatementRows() { release(); }
    StatementRows(const StatementRows&) = delete;
    StatementRows& operator=(const StatementRows&) = delete;

private:
    // Runs once per object, from the constructor's catch or from the destructor, and with m_st set
    // in both cases. Closing the statement also discards rows that were not fetched.
    void release()
    {
        if (m_meta)
            mysql_free_result(m_meta);
        mysql_stmt_close(m_st);
    }

    // Prepares and executes the statement and binds its columns' buffers.
    void execute(const QStringList& params, bool buffered)
    {
        const QString& sql = m_sql;
        const QByteArray text = sql.toUtf8();
        if (mysql_stmt_prepare(m_st, text.constData(), (unsigned long)text.size()) != 0)
            fail();
        std::vector<QByteArray> values;
        std::vector<unsigned long> valueLengths;
        for (const QString& p : params) {
            values.push_back(p.toUtf8());
            valueLengths.push_back((unsigned long)values.back().size());
        }
        // The binds are filled in a second loop because they store addresses inside values and
        // valueLengths, and growing those vectors would move their elements. Both live until
        // mysql_stmt_execute() has read them. All values go as strings and the server converts
        // them; a null QString arrives as an empty string, not as NULL.
        std::vector<MYSQL_BIND> in(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            std::memset(&in[i], 0, sizeof(MYSQL_BIND));
            in[i].buffer_type = MYSQL_TYPE_STRING;
            in[i].buffer = values[i].data();
            in[i].buffer_length = valueLengths[i];
            in[i].length = &valueLengths[i];
        }
        // The library reads as many binds as the statement has placeholders, so a shorter array
        // would be read past its end.
        if (mysql_stmt_param_count(m_st) != in.size())
            throw MySqlError(0, QStringLiteral("wrong number of parameters"), sql);
        if ((!in.empty() && mysql_stmt_bind_param(m_st, in.data()) != 0) || mysql_stmt_execute(m_st) != 0)
            fail();
        // A statement without a result set, such as an UPDATE, has no metadata; m_meta stays null
        // and fetch() reports no rows.
        m_meta = mysql_stmt_result_metadata(m_st);
        if (!m_meta)
            return;
        if (buffered) {
            // The attribute has to be set before the rows are stored: storing them is what fills
            // in max_length, from which the buffers are sized below.
            const my_bool updateMaxLength = 1;
            mysql_stmt_attr_set(m_st, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
            if (mysql_stmt_store_result(m_st) != 0)
                fail();
        }
        // Every value is fetched in its text form, as the text protocol gives it.
        const unsigned n = mysql_num_fields(m_meta);
        MYSQL_FIELD* fields = mysql_fetch_fields(m_meta);
        // Sized once before any address is taken: the library writes through the pointers bound
        // below at each fetch, so these vectors must not grow or shrink afterwards.
        m_out.resize(n);
        m_buffers.resize(n);
        m_lengths.resize(n);
        m_nulls.resize(n);
        m_errors.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            // With stored rows a longest value of 300 bytes gives a buffer of 301 and one of 10
            // gives 65, so each value fits. Unbuffered rows have no known maximum and start with
            // 257 bytes; fetch() reads longer values separately.
            const unsigned long size = buffered ? qMax<unsigned long>(fields[i].max_length, 64) : 256;
            m_buffers[i].resize(qsizetype(size + 1));
            std::memset(&m_out[i], 0, sizeof(MYSQL_BIND));
            // BIT stays in its raw bytes, since Result::text() decodes them itself; other types
            // are converted to text by the library.
            m_out[i].buffer_type = fields[i].type == MYSQL_TYPE_BIT ? MYSQL_TYPE_BIT : MYSQL_TYPE_STRING;
            m_out[i].buffer = m_buffers[i].data();
            m_out[i].buffer_length = (unsigned long)m_buffers[i].size();
            m_out[i].length = &m_lengths[i];
            m_out[i].is_null = &m_nulls[i];
            m_out[i].error = &m_errors[i];
        }
        if (n && mysql_stmt_bind_result(m_st, m_out.data()) != 0)
            fail();
    }

public:

    MYSQL_RES* meta() const { return m_meta; }
    size_t bufferedRows() const { return size_t(mysql_stmt_num_rows(m_st)); }

    // Appends the next row's values to `cells` (their starts and lengths, -1
    // for NULL); false after the last row.
    bool fetch(QByteArray& cells, std::vector<qsizetype>& starts, std::vector<qsizetype>& sizes)
    {
        if (!m_meta)
            return false;
        const int rc = mysql_stmt_fetch(m_st);
        if (rc == MYSQL_NO_DATA)
            return false;
        if (rc == 1)
            fail();
        for (unsigned i = 0; i < m_out.size(); ++i) {
            // Starts are offsets into cells, not pointers, as appending may move the buffer. A
            // NULL gets a start too, which keeps exactly one entry per column and so lets Result
            // find a cell by arithmetic.
            starts.push_back(cells.size());
            if (m_nulls[i]) {
                sizes.push_back(-1);
                continue;
            }
            sizes.push_back(qsizetype(m_lengths[i]));
            if (m_lengths[i] <= m_out[i].buffer_length) {
                cells.append(m_buffers[i].constData(), qsizetype(m_lengths[i]));
                continue;
            }
            // Longer than the buffer: read the whole value on its own.
            QByteArray whole(qsizetype(m_lengths[i]), Qt::Uninitialized);
            // m_lengths holds the full length even when the buffer was too small: 1000 bytes in a
            // 257-byte buffer are read again here from offset 0, and the size noted above is
            // replaced by the length actually delivered.
            MYSQL_BIND one;
            std::memset(&one, 0, sizeof(MYSQL_BIND));
            unsigned long len = 0;
            one.buffer_type = m_out[i].buffer_type;
            one.buffer = whole.data();
            one.buffer_length = (unsigned long)whole.size();
            one.length = &len;
            if (mysql_stmt_fetch_column(m_st, &one, i, 0) != 0)
                fail();
            cells.append(whole.constData(), qsizetype(len));
            sizes.back() = qsizetype(len);
        }
        return true;
    }

private:
    // A read cut off by a server that went away may leave its error on the
    // connection only, or nowhere: it is the lost connection then.
    [[noreturn]] void fail() const
    {
        if (mysql_stmt_errno(m_st))
            throw MySqlError(mysql_stmt_errno(m_st), QString::fromUtf8(mysql_stmt_error(m_st)), m_sql);
        if (mysql_errno(m_mysql))
            throw MySqlError(mysql_errno(m_mysql), QString::fromUtf8(mysql_error(m_mysql)), m_sql);
        throw MySqlError(2013, QStringLiteral("Lost connection to server during query"), m_sql);
    }

    QString m_sql;
    MYSQL* m_mysql;
    MYSQL_STMT* m_st = nullptr;
    MYSQL_RES* m_meta = nullptr;
    std::vector<MYSQL_BIND> m_out;
    std::vector<QByteArray> m_buffers;
    std::vector<unsigned long> m_lengths;
    std::vector<my_bool> m_nulls, m_errors;
};

// ---------------------------------------------------------------------------
// Field

Field::Kind Field::kind() const
{
    // Decides how Result::value() converts a column. BIT(1) is the boolean type here, while wider
    // BIT columns are integers; TINYINT counts as a small integer even when used as a flag.
    switch (type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_YEAR: return Kind::Smallint;
    case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24: return Kind::Integer;
    case MYSQL_TYPE_LONGLONG: return Kind::Largeint;
    case MYSQL_TYPE_BIT: return length <= 1 ? Kind::Boolean : Kind::Largeint;
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: return Kind::Float;
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: return Kind::BCD;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE: return Kind::Date;
    case MYSQL_TYPE_TIME: return Kind::Time;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: return Kind::DateTime;
    case MYSQL_TYPE_VARCHAR: case MYSQL_TYPE_VAR_STRING:
        return binary ? Kind::Blob : Kind::String;
    case MYSQL_TYPE_STRING:
        return binary ? Kind::Blob : Kind::FixedChar;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
        return binary ? Kind::Blob : Kind::Memo;
    default:
        return Kind::Memo;   // JSON, geometry and what else a server may send
    }
}

QString Field::typeName() const
{
    switch (type) {
    case MYSQL_TYPE_TINY: return QStringLiteral("tinyint");
    case MYSQL_TYPE_SHORT: return QStringLiteral("smallint");
    case MYSQL_TYPE_YEAR: return QStringLiteral("year");
    case MYSQL_TYPE_LONG: return QStringLiteral("int");
    case MYSQL_TYPE_INT24: return QStringLiteral("mediumint");
    case MYSQL_TYPE_LONGLONG: return QStringLiteral("bigint");
    case MYSQL_TYPE_BIT: return QStringLiteral("bit");
    case MYSQL_TYPE_FLOAT: return QStringLiteral("float");
    case MYSQL_TYPE_DOUBLE: return QStringLiteral("double");
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: return QStringLiteral("decimal");
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE: return QStringLiteral("date");
    case MYSQL_TYPE_TIME: return QStringLiteral("time");
    case MYSQL_TYPE_DATETIME: return QStringLiteral("datetime");
    case MYSQL_TYPE_TIMESTAMP: return QStringLiteral("timestamp");
    case MYSQL_TYPE_VARCHAR: case MYSQL_TYPE_VAR_STRING:
        return binary ? QStringLiteral("varbinary") : QStringLiteral("varchar");
    case MYSQL_TYPE_STRING: return binary ? QStringLiteral("binary") : QStringLiteral("char");
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
        return binary ? QStringLiteral("blob") : QStringLiteral("text");
    case MYSQL_TYPE_JSON: return QStringLiteral("json");
    default: return QStringLiteral("other");
    }
}

// ---------------------------------------------------------------------------
// Result

Result::Result(MYSQL_RES* res) : m_res(res)
{
    // The result is owned from here on and freed in the destructor. It is null for a statement
    // without a result set, which leaves no fields and makes next() false.
    if (m_res)
        readFields(m_res);
}

Result::Result(MYSQL_RES* meta, QByteArray cells, std::vector<qsizetype> starts, std::vector<qsizetype> lengths)
    : m_cells(std::move(cells)), m_starts(std::move(starts)), m_lengths(std::move(lengths)), m_isOwned(true)
{
    if (meta)
        readFields(meta);
    // Cells lie row after row: 12 of them in 4 columns make 3 rows. Without columns the count is
    // 0, which also avoids a division by zero.
    m_ownedRows = m_fields.isEmpty() ? 0 : qsizetype(m_starts.size()) / m_fields.size();
}

// m_isOwned is set here as well, because each streamed row is read into the same cell vectors and
// the accessors then treat it as a one-row result.
Result::Result(std::unique_ptr<StatementRows> rows) : m_stream(std::move(rows)), m_isOwned(true)
{
    if (m_stream->meta())
        readFields(m_stream->meta());
}

void Result::readFields(MYSQL_RES* res)
{
    const unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* f = mysql_fetch_fields(res);
    for (unsigned i = 0; i < n; ++i) {
        Field fd;
        fd.name = QString::fromUtf8(f[i].name, int(f[i].name_length));
        fd.type = f[i].type;
        fd.flags = f[i].flags;
        fd.length = f[i].length;
        fd.decimals = f[i].decimals;
        // Character set number 63 marks binary data; without this flag BLOB and TEXT would look
        // alike, as both arrive with the same type.
        fd.binary = f[i].charsetnr == 63;
        m_fields.append(fd);
    }
}

Result::~Result()
{
    m_stream.reset();
    if (m_res)
        mysql_free_result(m_res);
}

// The first match wins when a join returns the same name twice. The -1 for an unknown name is
// accepted by value(), which answers with a null QVariant.
int Result::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A streamed result cannot know its size in advance and reports 0, so 0 is no proof that there are
// no rows; next() tells.
qulonglong Result::rowCount() const
{
    if (m_stream)
        return 0;
    if (m_isOwned)
        return qulonglong(m_ownedRows);
    return m_res ? mysql_num_rows(m_res) : 0;
}

// Must be called before the first read, since a new result stands before its first row.
bool Result::next()
{
    if (m_stream) {
        // Only the current row is held: the buffers start over with each one.
        m_cells.clear();
        m_starts.clear();
        m_lengths.clear();
        m_ownedRow = 0;
        // After the last row m_ownedRows is 0, so isNull() holds for all columns and the emptied
        // vectors are not read.
        m_ownedRows = m_stream->fetch(m_cells, m_starts, m_lengths) ? 1 : 0;
        return m_ownedRows == 1;
    }
    if (m_isOwned)
        return ++m_ownedRow < m_ownedRows;
    if (!m_res)
        return false;
    // The lengths belong to the row just fetched and must be asked for again each time; they are
    // needed because values may contain zero bytes.
    m_row = mysql_fetch_row(m_res);
    m_rowLengths = m_row ? mysql_fetch_lengths(m_res) : nullptr;
    return m_row != nullptr;
}

bool Result::isNull(int col) const
{
    if (col < 0 || col >= m_fields.size())
        return true;
    // With 4 columns, column 1 of row 2 is cell 2 * 4 + 1 = 9. The row tests come first, so no
    // cell is looked up before the first next() or after the end.
    if (m_isOwned)
        return m_ownedRow < 0 || m_ownedRow >= m_ownedRows || m_lengths[m_ownedRow * m_fields.size() + col] < 0;
    return !m_row || !m_row[col];
}

// For a streamed result the view is valid until the next call of next(), which reuses the cells;
// otherwise it lasts as long as the result. NULL and an empty value both have size 0, and isNull()
// tells them apart.
QByteArrayView Result::rawView(int col) const
{
    if (isNull(col))
        return QByteArrayView();
    if (m_isOwned) {
        const qsizetype cell = m_ownedRow * m_fields.size() + col;
        return QByteArrayView(m_cells.constData() + m_starts[cell], m_lengths[cell]);
    }
    return QByteArrayView(m_row[col], qsizetype(m_rowLengths[col]));
}

QByteArray Result::raw(int col) const
{
    return rawView(col).toByteArray();
}

QString Result::text(int col) const
{
    if (isNull(col))
        return QString();
    const QByteArrayView v = rawView(col);
    if (m_fields[col].type == MYSQL_TYPE_BIT)
        return QString::number(bitValue(v.constData(), (unsigned long)v.size()));
    return fromBytes(v.constData(), (unsigned long)v.size());
}

QVariant Result::value(int col) const
{
    if (isNull(col))
        return QVariant();
    const Field& f = m_fields[col];
    const QString t = text(col);
    switch (f.kind()) {
    case Field::Kind::Smallint: case Field::Kind::Integer: case Field::Kind::Largeint:
        // Unsigned columns need their own branch, as a BIGINT UNSIGNED can exceed the signed
        // 64-bit range.
        if (f.flags & UNSIGNED_FLAG)
            return t.toULongLong();
        return t.toLongLong();
    case Field::Kind::Boolean: return t != QLatin1String("0");
    case Field::Kind::Float: case Field::Kind::BCD: return t.toDouble();
    case Field::Kind::Date: {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();   // zero dates read as NULL
    }
    case Field::Kind::Time: return QTime::fromString(t, Qt::ISODateWithMs);
    case Field::Kind::DateTime: {
        const QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case Field::Kind::Blob: return raw(col);
    default: return t;
    }
}

QVariant Result::value(const QString& name) const
{
    return value(fieldIndex(name));
}

// ---------------------------------------------------------------------------
// Connection

Connection::Connection() = default;

Connection::~Connection()
{
    close();
}

void Connection::open(const ConnectParams& params)
{
    close();
    initLibraryOnce();
    m_params = params;
    m_mysql = mysql_init(nullptr);
    if (!m_mysql)
        throw MySqlError(0, QStringLiteral("out of memory"));
    // Zero or negative settings become 1 second; a negative number cast to unsigned would
    // otherwise turn into a huge timeout. The read timeout also serves for writes.
    const unsigned connectTimeout = unsigned(qMax(1, params.connectTimeoutSec));
    const unsigned readTimeout = unsigned(qMax(1, params.readTimeoutSec));
    mysql_options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(m_mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
    // Texts are converted to and from UTF-8 throughout, and utf8mb4 makes the server use it in
    // full, four-byte characters included. Like the other options it must be set before the
    // connect call.
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A server must never be able to ask for the workstation's files.
    const unsigned noLocalFiles = 0;
    mysql_options(m_mysql, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    // No option files: the settings given here are the whole configuration.
    const QByteArray host = params.host.toUtf8();
    const QByteArray user = params.user.toUtf8();
    const QByteArray password = params.password.toUtf8();
    const QByteArray database = params.database.toUtf8();
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : database.constData(), unsigned(params.port),
                            nullptr, 0)) {
        // Code and text live in the handle, so they are copied before it is closed. The null
        // m_mysql then makes later statements fail with 2006.
        const unsigned code = mysql_errno(m_mysql);
        const QString text = QString::fromUtf8(mysql_error(m_mysql));
        mysql_close(m_mysql);
        m_mysql = nullptr;
        qCInfo(lcMySql) << "connection to" << params.host << params.port << "failed:" << text;
        throw MySqlError(code, text);
    }
}

void Connection::close()
{
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

void Connection::fail(const QString& statement) const
{
    // Without a handle there is no library error to read, so a fixed code is used. Callers count
    // on this method not returning.
    if (!m_mysql)
        throw MySqlError(2006, QStringLiteral("MySQL server has gone away"), statement);
    throw MySqlError(mysql_errno(m_mysql), QString::fromUtf8(mysql_error(m_mysql)), statement);
}

void Connection::exec(const QString& sql)
{
    if (!m_mysql)
        fail(sql);
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), text.size()) != 0)
        fail(sql);
    // A command that returned rows anyway: read and drop them.
    do {
        // A null result with a field count above 0 means rows were expected but could not be read;
        // with 0 the statement simply has none. Results left unread would make the next command
        // fail as out of sync.
        if (MYSQL_RES* r = mysql_store_result(m_mysql))
            mysql_free_result(r);
        else if (mysql_field_count(m_mysql) != 0)
            fail(sql);
    } while (mysql_next_result(m_mysql) == 0);
}

std::unique_ptr<Result> Connection::query(const QString& sql)
{
    if (!m_mysql)
        fail(sql);
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), text.size()) != 0)
        fail(sql);
    // The rows are copied to the client at once, so the connection is free for the next statement
    // while the caller still reads this result.
    MYSQL_RES* res = mysql_store_result(m_mysql);
    if (!res && mysql_field_count(m_mysql) != 0)
        fail(sql);
    return std::make_unique<Result>(res);
}

std::unique_ptr<Result> Connection::query(const QString& sql, const QStringList& params)
{
    if (!m_mysql)
        fail(sql);
    StatementRows rows(m_mysql, sql, params, true);
    QByteArray cells;
    std::vector<qsizetype> starts, sizes;
    if (!rows.meta())
        return std::make_unique<Result>(nullptr, cells, starts, sizes);
    const size_t expected = rows.bufferedRows() * mysql_num_fields(rows.meta());
    starts.reserve(expected);
    sizes.reserve(expected);
    while (rows.fetch(cells, starts, sizes)) {
    }
    // The local rows object is destroyed on return and takes its metadata with it; by then the
    // constructor has copied the field descriptions, and the cells have been moved out.
    return std::make_unique<Result>(rows.meta(), std::move(cells), std::move(starts), std::move(sizes));
}

std::unique_ptr<Result> Connection::stream(const QString& sql, const QStringList& params)
{
    if (!m_mysql)
        fail(sql);
    auto rows = std::make_unique<StatementRows>(m_mysql, sql, params, false);
    return std::unique_ptr<Result>(new Result(std::move(rows)));
}

QVariant Connection::scalar(const QString& sql)
{
    auto r = query(sql);
    // No row and a NULL in the first row both give a null QVariant.
    if (!r->next())
        return QVariant();
    return r->value(0);
}

QStringList Connection::databases()
{
    QStringList names;
    auto r = query(QStringLiteral("SHOW DATABASES"));
    while (r->next())
        names << r->text(0);
    return names;
}

QStringList Connection::tables(const QString& database)
{
    QStringList names;
    auto r = query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 "
                                  "ORDER BY TABLE_NAME").arg(quoteLiteral(database)));
    while (r->next())
        names << r->text(0);
    return names;
}

QList<ColumnInfo> Connection::columns(const QString& database, const QString& table)
{
    QList<ColumnInfo> list;
    // Both values go into one arg() call: with chained calls, a %2 inside the database name
    // already inserted would be replaced as well.
    auto r = query(QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, COLUMN_KEY FROM information_schema.COLUMNS "
                                  "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY ORDINAL_POSITION")
                       .arg(quoteLiteral(database), quoteLiteral(table)));
    while (r->next()) {
        ColumnInfo c;
        c.name = r->text(0);
        c.dataType = r->text(1);
        c.columnType = r->text(2);
        c.primaryKey = r->text(3) == QLatin1String("PRI");
        list.append(c);
    }
    return list;
}

// Doubling is how MySQL escapes a backtick inside a quoted name: a`b becomes `a``b`. Without it
// the name would end early.
QString Connection::quoteIdent(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + n + QLatin1Char('`');
}

// The parts are quoted one by one; quoted together, db.t would be a single name with a dot in it.
QString Connection::qualified(const QString& database, const QString& table)
{
    return quoteIdent(database) + QLatin1Char('.') + quoteIdent(table);
}

QString Connection::quoteLiteral(const QString& text) const
{
    const QByteArray in = text.toUtf8();
    // The worst case escapes each byte with a second one and adds a terminating zero: 5 bytes need
    // 11.
    QByteArray out(in.size() * 2 + 1, Qt::Uninitialized);
    unsigned long n;
    if (m_mysql) {
        n = mysql_real_escape_string(m_mysql, out.data(), in.constData(), (unsigned long)in.size());
    } else {
        n = mysql_escape_string(out.data(), in.constData(), (unsigned long)in.size());
    }
    // The length n leaves out the terminating zero. The quotes are added here, so callers insert
    // the result without their own.
    out.truncate(int(n));
    return QLatin1Char('\'') + QString::fromUtf8(out) + QLatin1Char('\'');
}

} // namespace mysql
