#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// The one error type of the database layer: the server's SQLSTATE and message.
// Connection failures carry the class-08 / 28 / 3D states the layer derives
// from libpq's report, so callers can tell an unreachable server, a refused
// login and a missing database apart.
class DbError : public std::runtime_error {
public:
    DbError(QString sqlState, QString message, bool connectionLost = false);

    // What the server adds to a refused statement, where it knows it: the
    // table and column the refusal concerns, the rule (constraint) broken,
    // and the detail line (the key and value of a duplicate or of a missing
    // referenced row). Empty when the server did not say.
    struct Details {
        QString table;
        QString column;
        QString constraint;
        QString detail;
    };
    DbError(QString sqlState, QString message, Details details);

    const QString& sqlState() const { return m_sqlState; }
    const QString& message() const { return m_message; }
    // The connection to the server is gone (not a statement failure).
    bool connectionLost() const { return m_connectionLost; }
    // The statement was cancelled: by Connection::cancelRunning or by its
    // time-out (Query::setTimeout).
    bool canceled() const { return m_sqlState == QLatin1String("57014"); }
    // A value the user typed that the server's rule for user values cannot
    // read (a letter in a number, an impossible date); message() says so in
    // the user's words, naming the field and the value.
    bool unreadableValue() const { return m_sqlState == QLatin1String("TXV01"); }
    // The failure lies in the row's own data: a value the column cannot take
    // (class 22, or the user-value rule above) or a rule of the table
    // (class 23). Only such a failure refuses a row and lets a batch go on
    // with the next; any other (disk, memory, lock or statement time-out, a
    // lost connection, a serialization failure) is the server's and ends
    // the batch uncounted.
    bool rowFault() const;
    // The failure is the server's, whatever the statement: the connection
    // (class 08, 57P), resources (53), a lock or statement time-out (55P03,
    // 57014), a serialization failure or deadlock (40), the system (58, XX).
    // A batch that meets it ends, told as shared::serverFailureText tells it.
    bool serverWide() const;

    // SQL Server native numbers the login's messages are keyed on:
    // 17 server not found, 4060 database cannot be opened, 18456 login refused, 0 otherwise.
    int nativeError() const;

    const QString& table() const { return m_details.table; }
    const QString& column() const { return m_details.column; }
    const QString& constraint() const { return m_details.constraint; }
    const QString& detail() const { return m_details.detail; }

private:
    QString m_sqlState;
    QString m_message;
    bool m_connectionLost;
    Details m_details;
};

namespace sqlstate {
inline constexpr const char* unableToConnect = "08001";
inline constexpr const char* connectionFailure = "08006";
inline constexpr const char* invalidPassword = "28P01";
inline constexpr const char* invalidAuthorization = "28000";
inline constexpr const char* invalidCatalog = "3D000";
inline constexpr const char* undefinedTable = "42P01";
inline constexpr const char* undefinedFunction = "42883";
inline constexpr const char* duplicateObject = "42710";
inline constexpr const char* duplicateTable = "42P07";
inline constexpr const char* duplicateDatabase = "42P04";
inline constexpr const char* queryCanceled = "57014";
} // namespace sqlstate

} // namespace db
