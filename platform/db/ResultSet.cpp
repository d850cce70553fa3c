#include "platform/db/ResultSet.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <libpq-fe.h>

#include <ctime>
#include <sys/stat.h>

namespace db {

namespace {

int digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

// ISO output of the server: "2024-05-01 12:30:45.123456" (a zone offset after
// the seconds is ignored). Parsed by hand: grids read many of them. False
// for any other form.
bool timestampFields(const char* t, int n, QDate* date, QTime* time)
{
    if (n < 19 || t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':')
        return false;
    int ms = 0;
    if (n > 20 && t[19] == '.') {
        int scale = 100;
        for (int i = 20; i < n && i < 23 && t[i] >= '0' && t[i] <= '9'; ++i, scale /= 10)
            ms += (t[i] - '0') * scale;
    }
    *date = QDate(digits(t, 4), digits(t + 5, 2), digits(t + 8, 2));
    *time = QTime(digits(t + 11, 2), digits(t + 14, 2), digits(t + 17, 2), ms);
    return true;
}

QDateTime parseTimestamp(const char* t, int n)
{
    QDate date;
    QTime time;
    if (!timestampFields(t, n, &date, &time))
        return QDateTime::fromString(QString::fromLatin1(t, n), Qt::ISODate);
    return QDateTime(date, time);
}

// A day of local time whose every time exists once, at one offset from UTC:
// a local date-time of it holds the date and time it was made of.
bool steadyLocalDay(QDate day)
{
    const QDateTime start(day, QTime(0, 0));
    const QDateTime next(day.addDays(1), QTime(0, 0));
    return start.isValid() && next.isValid() && start.date() == day && start.time() == QTime(0, 0)
           && next.time() == QTime(0, 0) && start.offsetFromUtc() == next.offsetFromUtc()
           && start.secsTo(next) == 86400;
}

// What the local offsets come from: the TZ variable and the zone file the
// C library reads for it (its identity and modification time, so that a
// zone file replaced in place or a new link to another zone shows too).
struct ZoneMark {
    QByteArray tz;
    QByteArray tzDir;
    bool tzSet = false;
    bool fileFound = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const ZoneMark&) const = default;

    static ZoneMark now()
    {
        ZoneMark m;
        m.tzSet = qEnvironmentVariableIsSet("TZ");
        m.tz = qgetenv("TZ");
        m.tzDir = qgetenv("TZDIR");
        QByteArray file = m.tz.startsWith(':') ? m.tz.mid(1) : m.tz;
        if (!m.tzSet || file.isEmpty())
            file = "/etc/localtime";
        else if (!file.startsWith('/'))
            file = (m.tzDir.isEmpty() ? QByteArray("/usr/share/zoneinfo") : m.tzDir) + '/' + file;
        struct stat st {};
        if (::stat(file.constData(), &st) == 0) {
            m.fileFound = true;
            m.device = st.st_dev;
            m.inode = st.st_ino;
            m.size = st.st_size;
            m.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            m.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        }
        return m;
    }
};

// The steady days found so far in this program (steadyLocalDay asks the C
// library's mktime, which reads the zone file's state each time), for the
// zone they were found in. The zone is looked at again by each result the
// first time it asks, and at most a second after the last look by any, so
// an answer never outlives a change of zone by more than that second (and
// never reaches a result made after the change).
class SteadyDays {
public:
    bool steady(QDate day, bool* zoneChecked)
    {
        std::lock_guard lock(m_lock);
        const qint64 now = coarseMs();
        if (!*zoneChecked || now - m_checkedAt >= 1000) {
            ZoneMark mark = ZoneMark::now();
            if (!(mark == m_zone)) {
                m_days.clear();
                m_zone = std::move(mark);
            }
            m_checkedAt = now;
            *zoneChecked = true;
        }
        auto it = m_days.constFind(day.toJulianDay());
        if (it == m_days.constEnd())
            it = m_days.insert(day.toJulianDay(), steadyLocalDay(day));
        return it.value();
    }

    static SteadyDays& instance()
    {
        static SteadyDays days;
        return days;
    }

private:
    static qint64 coarseMs()
    {
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    std::mutex m_lock;
    ZoneMark m_zone;
    qint64 m_checkedAt = 0;
    QHash<qint64, bool> m_days;   // Julian day -> steadyLocalDay
};
} // namespace

QMetaType metaTypeForOid(unsigned oid)
{
    switch (oid) {
    case pgtype::Bool: return QMetaType(QMetaType::Bool);
    case pgtype::Int2:
    case pgtype::Int4: return QMetaType(QMetaType::Int);
    case pgtype::Int8:
    case pgtype::Oid: return QMetaType(QMetaType::LongLong);
    case pgtype::Float4:
    case pgtype::Float8:
    case pgtype::Numeric: return QMetaType(QMetaType::Double);
    case pgtype::Date: return QMetaType(QMetaType::QDate);
    case pgtype::Time: return QMetaType(QMetaType::QTime);
    case pgtype::Timestamp:
    case pgtype::TimestampTz: return QMetaType(QMetaType::QDateTime);
    case pgtype::Bytea: return QMetaType(QMetaType::QByteArray);
    default: return QMetaType(QMetaType::QString);
    }
}

bool isNumericType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

QVariant valueFromText(const char* text, int length, unsigned oid)
{
    switch (oid) {
    case pgtype::Bool: return QVariant(text[0] == 't');
    case pgtype::Int2:
    case pgtype::Int4: return QVariant(QByteArray::fromRawData(text, length).toInt());
    case pgtype::Int8:
    case pgtype::Oid: return QVariant(QByteArray::fromRawData(text, length).toLongLong());
    case pgtype::Float4:
    case pgtype::Float8:
    case pgtype::Numeric: return QVariant(QByteArray::fromRawData(text, length).toDouble());
    case pgtype::Date: return QVariant(QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate));
    case pgtype::Time: {
        const QString s = QString::fromLatin1(text, length);
        return QVariant(QTime::fromString(s.left(12), s.size() > 8 ? QStringLiteral("HH:mm:ss.zzz")
                                                                   : QStringLiteral("HH:mm:ss")));
    }
    case pgtype::Timestamp:
    case pgtype::TimestampTz: return QVariant(parseTimestamp(text, length));
    case pgtype::Bytea: {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
        QByteArray out(reinterpret_cast<const char*>(raw), int(n));
        PQfreemem(raw);
        return QVariant(out);
    }
    default: return QVariant(QString::fromUtf8(text, length));
    }
}

ResultSet::ResultSet(PGresult* res) : m_res(res)
{
    m_rows = PQntuples(res);
    const int cols = PQnfields(res);
    for (int c = 0; c < cols; ++c) {
        const QString name = QString::fromUtf8(PQfname(res, c));
        m_columns << name;
        const QString key = name.toLower();
        if (!m_index.contains(key))
            m_index.insert(key, c);
    }
}

ResultSet::~ResultSet()
{
    PQclear(m_res);
}

int ResultSet::columnIndex(const QString& name) const
{
    return m_index.value(name.toLower(), -1);
}

int ResultSet::lastColumnIndex(const QString& name) const
{
    for (int i = int(m_columns.size()) - 1; i >= 0; --i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

unsigned ResultSet::columnOid(int col) const
{
    return PQftype(m_res, col);
}

QMetaType ResultSet::columnType(int col) const
{
    return metaTypeForOid(columnOid(col));
}

bool ResultSet::isNull(int row, int col) const
{
    return PQgetisnull(m_res, row, col);
}

QVariant ResultSet::value(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns.size())
        return {};
    if (PQgetisnull(m_res, row, col))
        return QVariant(columnType(col));
    return valueFromText(PQgetvalue(m_res, row, col), PQgetlength(m_res, row, col), columnOid(col));
}

bool ResultSet::localFields(int row, int col, QDate* date, QTime* time) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns.size() || PQgetisnull(m_res, row, col))
        return false;
    const unsigned oid = columnOid(col);
    if (oid != pgtype::Timestamp && oid != pgtype::TimestampTz)
        return false;
    if (!timestampFields(PQgetvalue(m_res, row, col), PQgetlength(m_res, row, col), date, time) || !date->isValid()
        || !time->isValid())
        return false;
    return SteadyDays::instance().steady(*date, &m_zoneChecked);
}

QString ResultSet::text(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns.size())
        return {};
    return QString::fromUtf8(PQgetvalue(m_res, row, col), PQgetlength(m_res, row, col));
}

QByteArrayView ResultSet::rawText(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns.size())
        return {};
    return QByteArrayView(PQgetvalue(m_res, row, col), PQgetlength(m_res, row, col));
}

int ResultSet::affectedRows() const
{
    return QByteArray(PQcmdTuples(m_res)).toInt();
}

void ResultSet::setCaptions(const QHash<QString, QString>& aliasToCaption)
{
    m_captions.clear();
    for (auto it = aliasToCaption.begin(); it != aliasToCaption.end(); ++it) {
        m_captions.insert(it.key().toLower(), it.value());
        const int col = m_index.value(it.key().toLower(), -1);
        if (col >= 0)
            m_index.insert(it.value().toLower(), col);   // found by its caption too
    }
}

QString ResultSet::caption(int col) const
{
    const QString name = columnName(col);
    return m_captions.value(name.toLower(), name);
}

} // namespace db
