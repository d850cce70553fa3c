#include "mail/MailStore.h"

#include "platform/db/Query.h"

#include <QPair>
#include <QSet>
#include <libpq-fe.h>
#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>

namespace mail {

QString StoreFolder(const QString& pathSetting)
{
    QString folder = pathSetting.trimmed();
    if (folder.isEmpty())
        folder = QStringLiteral("POST_POP3/");
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(folder).isRelative())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + folder;
    folder = QDir::cleanPath(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString LetterFilePath(const QString& folder, qint64 id)
{
    return folder + QString::number(id) + QStringLiteral(".eml");
}

void WriteLetterFile(const QString& folder, qint64 id, const QByteArray& text)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("the store folder " + folder + " could not be made").toStdString());
    // Written under a passing name and renamed: a reader never sees half a
    // letter, and a failed write leaves no file that would pass for one.
    const QString target = LetterFilePath(folder, id);
    QFile file(target + QStringLiteral(".part"));
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    file.close();
    if (!written || (QFile::exists(target) && !QFile::remove(target)) || !file.rename(target)) {
        file.remove();
        throw std::runtime_error(("the letter file " + target + " could not be written").toStdString());
    }
}

namespace {

// Header text as a statement value: a NUL (which a letter may carry and the
// server cannot store) is left out rather than refusing the letter.
QByteArray storeParam(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\0', QByteArray());
    return bytes;
}

// The insert is prepared once per session (connection and server process).
const char* const insertStatementName = "tarvix_insert_post_pop3";

// Whether the session has the statement; `mark` records that it has now.
bool preparedInsertOn(PGconn* pg, bool mark = false)
{
    static std::mutex guard;
    static QSet<QPair<quintptr, int>> prepared;
    const QPair<quintptr, int> key(quintptr(pg), PQbackendPID(pg));
    std::lock_guard<std::mutex> lock(guard);
    if (mark)
        prepared.insert(key);
    return prepared.contains(key);
}

} // namespace

PendingLetterInsert::PendingLetterInsert(db::Connection& conn, const LetterRow& letter)
    : m_conn(conn), m_lock(conn.mutex())
{
    PGconn* pg = conn.raw();
    if (!pg)
        throw db::DbError(QStringLiteral("08003"), QStringLiteral("not connected"), true);
    const QByteArray values[] = {
        storeParam(letter.from), storeParam(letter.to), storeParam(letter.subject),
        letter.date.isValid() ? letter.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1() : QByteArray(),
        storeParam(letter.guid), QByteArray::number(letter.idUser), QByteArray::number(letter.kind),
        storeParam(letter.charset), storeParam(letter.messageId),
        letter.multipart ? QByteArray(*letter.multipart ? "1" : "0") : QByteArray(),
        letter.multipart ? storeParam(letter.title) : QByteArray()};
    const bool isNull[] = {false, false, false, !letter.date.isValid(), false, false, false, false, false,
                           !letter.multipart, !letter.multipart};
    const char* ptrs[11];
    for (int i = 0; i < 11; ++i)
        ptrs[i] = isNull[i] ? nullptr : values[i].constData();
    if (!preparedInsertOn(pg)) {
        PGresult* res = PQprepare(pg, insertStatementName,
                                  "select RES, NEW from INSERT_POST_POP3($1, $2, $3, $4::timestamp, $5, $6::integer, "
                                  "$7::integer, $8, $9, $10::integer, $11)",
                                  11, nullptr);
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            conn.throwStatementError(res);
        PQclear(res);
        preparedInsertOn(pg, true);
    }
    if (!PQsendQueryPrepared(pg, insertStatementName, 11, ptrs, nullptr, nullptr, 0))
        conn.throwLastError();
}

PendingLetterInsert::~PendingLetterInsert()
{
    if (!m_taken)
        while (PGresult* res = PQgetResult(m_conn.raw()))
            PQclear(res);
}

InsertedLetter PendingLetterInsert::result()
{
    m_taken = true;
    PGresult* answer = nullptr;
    while (PGresult* res = PQgetResult(m_conn.raw())) {
        if (answer)
            PQclear(answer);
        answer = res;
    }
    if (!answer || PQresultStatus(answer) != PGRES_TUPLES_OK || PQntuples(answer) != 1)
        m_conn.throwStatementError(answer);
    InsertedLetter r;
    r.id = QByteArray(PQgetvalue(answer, 0, 0)).toLongLong();
    r.isNew = QByteArray(PQgetvalue(answer, 0, 1)).toInt() == 1;
    PQclear(answer);
    return r;
}

InsertedLetter InsertLetter(db::Connection& conn, const LetterRow& letter)
{
    return PendingLetterInsert(conn, letter).result();
}

void FinishLetter(db::Connection& conn, qint64 id, bool multipart, const QString& charset, const QString& title)
{
    db::Query q(conn, QStringLiteral(
        "update POST_POP3 set BitMultiPart=:@BitMultiPart, CharSet=left(:@CharSet, 250), Title=:@Title where id=:@id"));
    q.bind(QStringLiteral("BitMultiPart"), multipart ? 1 : 0)
        .bind(QStringLiteral("CharSet"), charset)
        .bind(QStringLiteral("Title"), title)
        .bind(QStringLiteral("id"), id)
        .execSQL();
}

QString NewGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void WriteCheckDate(db::Connection& conn, int idUser, const QDateTime& date)
{
    db::Query q(conn, QStringLiteral(
        "with changed as (update POST_CHECK set DateCheck=:@DateCheck where id_user=:@id_user returning 1) "
        "insert into POST_CHECK (id_user, DateCheck) select :@id_user, :@DateCheck "
        " where not exists (select 1 from changed)"));
    q.bind(QStringLiteral("id_user"), idUser).bind(QStringLiteral("DateCheck"), date).execSQL();
}

QDateTime NewestCheckDate(db::Connection& conn)
{
    db::Query q(conn, QStringLiteral("select max(DateCheck) as DateCheck from Post_Check"));
    q.open();
    return q.fieldByName(QStringLiteral("DateCheck")).toDateTime();
}

qint64 StoredMailboxSize(db::Connection& conn)
{
    db::Query q(conn, QStringLiteral("select coalesce(BytePop3, 0) as BytePop3 from POP3_BYTE order by id limit 1"));
    q.open();
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("BytePop3")).toLongLong();
}

void WriteMailboxSize(db::Connection& conn, qint64 size)
{
    db::Query q(conn, QStringLiteral(
        "with added as (insert into POP3_BYTE (BytePop3) select :@MAIL_SIZE_DB "
        "               where not exists (select 1 from POP3_BYTE) returning 1) "
        "update POP3_BYTE set BytePop3=:@MAIL_SIZE_DB"));
    q.bind(QStringLiteral("MAIL_SIZE_DB"), size).execSQL();
}

} // namespace mail
