#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <mutex>

typedef struct pg_result PGresult;

namespace db {

// Type numbers (OIDs) of the server's built-in types that the layer converts.
namespace pgtype {
enum TypeOid : unsigned {
    Bool = 16, Bytea = 17, Int8 = 20, Int2 = 21, Int4 = 23, Oid = 26,
    Float4 = 700, Float8 = 701, Numeric = 1700, Date = 1082, Time = 1083,
    Timestamp = 1114, TimestampTz = 1184,
};
} // namespace pgtype

// The rows of one statement, kept as the server sent them. Values are turned
// into QVariants when they are read, so a model over a large result costs
// nothing per row until a row is shown. Columns are found by name without
// regard to case.
class ResultSet {
public:
    explicit ResultSet(PGresult* res);   // takes ownership
    ~ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns.size(); }
    const QStringList& columnNames() const { return m_columns; }
    QString columnName(int col) const { return m_columns.value(col); }
    int columnIndex(const QString& name) const;   // -1 when absent
    int lastColumnIndex(const QString& name) const;   // the last of that name; -1 when absent
    QMetaType columnType(int col) const;
    unsigned columnOid(int col) const;

    bool isNull(int row, int col) const;
    QVariant value(int row, int col) const;
    QString text(int row, int col) const;         // the raw text form
    // The date and time a timestamp value holds as a local date-time, read
    // from its text without making the date-time (which asks the system's
    // time zone for each value). False when the value is null, not a
    // timestamp of the server's ISO form, or falls on a day when the local
    // offset from UTC changes (where a local date-time may move its time):
    // the caller then reads value().
    bool localFields(int row, int col, QDate* date, QTime* time) const;
    // The value's text as the server sent it, without a copy; valid while
    // the result lives (empty when out of range).
    QByteArrayView rawText(int row, int col) const;
    int affectedRows() const;                     // rows changed by an insert/update/delete

    // Short alias → caption for columns whose captions were longer than the
    // server's identifier limit.
    void setCaptions(const QHash<QString, QString>& aliasToCaption);
    QString caption(int col) const;

private:
    PGresult* m_res;
    int m_rows = 0;
    QStringList m_columns;
    QHash<QString, int> m_index;
    QHash<QString, QString> m_captions;
    // Whether this result has checked the program's known steady days
    // against the time zone now in force (see localFields).
    mutable bool m_zoneChecked = false;
};

using ResultPtr = std::shared_ptr<const ResultSet>;

QVariant valueFromText(const char* text, int length, unsigned oid);
QMetaType metaTypeForOid(unsigned oid);
// Integer and floating-point types (not bool, not dates).
bool isNumericType(QMetaType type);

} // namespace db
