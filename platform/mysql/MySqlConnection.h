#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <vector>

typedef struct st_mysql MYSQL;
typedef struct st_mysql_res MYSQL_RES;

// A small layer over MariaDB Connector/C: connect, run a command, run a query
// and read its fields and rows, list databases, tables and columns. Every
// session speaks utf8mb4, so a cp1251 or utf8 table arrives as Unicode text.
// One connection is used by one thread at a time.
namespace mysql {

// What the server or the client library reported. `statement` is the text
// that failed (empty for connection failures).
class MySqlError : public std::runtime_error {
public:
    MySqlError(unsigned code, QString message, QString statement = QString());
    unsigned code() const { return m_code; }
    // What happened, in Russian, for the user (the server's own text goes to the log).
    QString userText() const;
    const QString& message() const { return m_message; }
    const QString& statement() const { return m_statement; }

private:
    unsigned m_code;
    QString m_message;
    QString m_statement;
};

struct ConnectParams {
    QString host = QStringLiteral("127.0.0.1");
    int port = 3306;
    QString user;
    QString password;
    QString database;            // empty: none chosen at connect time
    int connectTimeoutSec = 10;
    int readTimeoutSec = 600;    // a server that stops answering ends the statement
};

// A field of a result as the server describes it.
struct Field {
    QString name;
    int type = 0;            // enum_field_types of Connector/C (MYSQL_TYPE_...)
    unsigned flags = 0;      // UNSIGNED_FLAG, BINARY_FLAG ...
    qulonglong length = 0;   // declared length in bytes
    unsigned decimals = 0;
    bool binary = false;     // binary character set (BINARY, VARBINARY, BLOB)
    QString typeName() const;   // "int", "varchar", "datetime" ... for display

    // The kind of value, in the terms the data sets of the program use.
    enum class Kind { Smallint, Integer, Largeint, Boolean, Float, BCD, Date, Time, DateTime,
                      String, FixedChar, Memo, Blob };
    Kind kind() const;
    // Characters a text field may hold (length over the character width).
    qulonglong charLength() const { return binary ? length : length / 4; }
};

class StatementRows;

// The rows of a query, kept on the client (or, streamed, only the current one). Values are read as the server sent
// them (text protocol); NULL is told apart from an empty text.
class Result {
public:
    explicit Result(MYSQL_RES* res);   // takes ownership
    // Rows fetched through a prepared statement: the fields of `meta` (not
    // taken over) and the values in their text form, one after the other in
    // `cells`, row by row; a length of -1 is NULL.
    Result(MYSQL_RES* meta, QByteArray cells, std::vector<qsizetype> starts, std::vector<qsizetype> lengths);
    // Rows read from the server one at a time (Connection::stream).
    explicit Result(std::unique_ptr<StatementRows> rows);
    ~Result();
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    const QList<Field>& fields() const { return m_fields; }
    int fieldIndex(const QString& name) const;   // without regard to case; -1 when absent
    qulonglong rowCount() const;   // 0 for streamed rows: not known before the last

    // Moves to the next row; false after the last one. Starts before the first.
    bool next();
    bool isNull(int col) const;
    QByteArray raw(int col) const;       // the bytes of the value (utf8mb4)
    QByteArrayView rawView(int col) const;   // the same without a copy, valid until next()
    QString text(int col) const;         // empty for NULL
    QVariant value(int col) const;       // typed by the field; null QVariant for NULL
    QVariant value(const QString& name) const;

private:
    void readFields(MYSQL_RES* res);

    MYSQL_RES* m_res = nullptr;
    QList<Field> m_fields;
    char** m_row = nullptr;
    unsigned long* m_rowLengths = nullptr;
    // Rows of a prepared statement.
    QByteArray m_cells;
    std::vector<qsizetype> m_starts, m_lengths;
    qsizetype m_ownedRows = 0;
    qsizetype m_ownedRow = -1;
    bool m_isOwned = false;
    std::unique_ptr<StatementRows> m_stream;
};

struct ColumnInfo {
    QString name;
    QString dataType;     // DATA_TYPE: "int", "varchar" ...
    QString columnType;   // COLUMN_TYPE: "int(11)", "varchar(100)" ...
    bool primaryKey = false;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const ConnectParams& params);   // throws MySqlError
    void close();
    bool isOpen() const { return m_mysql != nullptr; }
    const ConnectParams& params() const { return m_params; }

    // A statement without rows (USE, SET ...). Throws MySqlError.
    void exec(const QString& sql);
    // A statement with rows.
    std::unique_ptr<Result> query(const QString& sql);
    // The same with values bound to its "?" placeholders (as texts; the
    // server compares them as it compares quoted literals), never spliced.
    std::unique_ptr<Result> query(const QString& sql, const QStringList& params);
    // The same read from the server row by row as next() asks for them, so
    // that memory stays bounded whatever the number of rows. The connection
    // serves nothing else until the result is read to its end or dropped.
    std::unique_ptr<Result> stream(const QString& sql, const QStringList& params);
    // The first column of the first row; a null QVariant without rows.
    QVariant scalar(const QString& sql);

    QStringList databases();
    QStringList tables(const QString& database);
    QList<ColumnInfo> columns(const QString& database, const QString& table);

    // `name` back-quoted for MySQL, inner back quotes doubled.
    static QString quoteIdent(const QString& name);
    // "`database`.`table`".
    static QString qualified(const QString& database, const QString& table);
    // A string literal in single quotes, escaped for this connection.
    QString quoteLiteral(const QString& text) const;

    MYSQL* raw() const { return m_mysql; }

private:
    [[noreturn]] void fail(const QString& statement) const;

    MYSQL* m_mysql = nullptr;
    ConnectParams m_params;
};

} // namespace mysql
