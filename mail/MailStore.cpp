/*
 * Keeps received letters in two places: their text as files named by id, and their headers as rows
 * in PostgreSQL. A batch of headers becomes one JSON array that a server function stores or merely
 * looks up, and its answer is matched to the letters by position. The batch statement is sent when
 * a PendingLetterInsert is built and read when its result is asked for, so the caller can work in
 * between; the connection must be drained before it can take another command. The remaining
 * functions keep small mailbox records, such as the last check date and the mailbox size.
 */
#include "mail/MailStore.h"

#include "platform/db/Query.h"

#include <libpq-fe.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <stdexcept>

namespace mail {

// Gives an absolute folder with forward slashes and one closing slash, which letterFilePath()
// depends on. On Windows "C:\Mail" becomes "C:/Mail/"; an empty setting becomes POST_POP3/ under
// the application's local data folder.
QString letterStoreFolder(const QString& pathSetting)
{
    QString folder = pathSetting.trimmed();
    if (folder.isEmpty())
        folder = QStringLiteral("POST_POP3/");
    // Done before the test for a relative path, so that the test and cleanPath() see one kind of
    // separator.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(folder).isRelative())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + folder;
    folder = QDir::cleanPath(folder);
    // cleanPath() drops a closing slash except on a root folder, hence the test before adding one.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Adds no separator, so the folder must end in a slash: "D:/Post/" and 42 give "D:/Post/42.eml".
QString letterFilePath(const QString& folder, qint64 id)
{
    return folder + QString::number(id) + QStringLiteral(".eml");
}

void writeLetterFile(const QString& folder, qint64 id, const QByteArray& text)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("the store folder " + folder + " could not be made").toStdString());
    // Written under a passing name and renamed: a reader never sees half a
    // letter, and a failed write leaves no file that would pass for one.
    const QString target = letterFilePath(folder, id);
    QFile file(target + QStringLiteral(".part"));
    // A short write, as on a full disk, counts as a failure just like a file that will not open.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    file.close();
    // QFile::rename() does not replace an existing file, so an old letter is removed first. The
    // order of the tests matters: when the write failed, the old file is not touched.
    if (!written || (QFile::exists(target) && !QFile::remove(target)) || !file.rename(target)) {
        file.remove();
        throw std::runtime_error(("the letter file " + target + " could not be written").toStdString());
    }
}

namespace {

// A text as a JSON string. A NUL (which a letter may carry and the server
// cannot store) is left out rather than refusing the letter.
void appendJsonText(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        // Taken as unsigned because bytes of multi-byte UTF-8 characters may be negative as char
        // and would then pass for control characters. As it is, they are copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (u == 0)
            continue;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// One letter as an element of the batch statement's JSON array.
void appendLetter(QByteArray& out, const LetterRow& letter)
{
    // Writes a pair with a comma after it; this works because user and kind, written last, are
    // present in each letter. Names go out unescaped, so they must be plain literals.
    auto text = [&](const char* name, const QString& value) {
        out += '"';
        out += name;
        out += "\":";
        appendJsonText(out, value);
        out += ',';
    };
    out += '{';
    text("from", letter.from);
    text("to", letter.to);
    text("subject", letter.subject);
    // An invalid date leaves the key out instead of sending an empty text.
    if (letter.date.isValid())
        text("date", letter.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    text("guid", letter.guid);
    text("charset", letter.charset);
    text("mid", letter.messageId);
    // Title and the multipart mark travel together: without a value in multipart, neither key is
    // sent.
    if (letter.multipart) {
        text("title", letter.title);
        out += "\"multipart\":";
        out += *letter.multipart ? '1' : '0';
        out += ',';
    }
    out += "\"user\":" + QByteArray::number(letter.idUser) + ",\"kind\":" + QByteArray::number(letter.kind) + '}';
}

QByteArray lettersJson(const QList<LetterRow>& letters)
{
    QByteArray json = "[";
    for (const LetterRow& letter : letters) {
        // More than the opening bracket means an element is already there. An empty list gives
        // "[]".
        if (json.size() > 1)
            json += ',';
        appendLetter(json, letter);
    }
    json += ']';
    return json;
}

// The rows of one answer of the batch statement (taken over and cleared),
// in the order of its letters.
QList<InsertedLetter> readInserted(db::Connection& conn, PGresult* answer, qsizetype count)
{
    // A failed statement or a row count other than the number of letters sent is an error, so
    // callers get exactly one entry per letter.
    if (!answer || PQresultStatus(answer) != PGRES_TUPLES_OK || PQntuples(answer) != count)
        conn.throwStatementError(answer);
    QList<InsertedLetter> out(count);
    for (int row = 0; row < PQntuples(answer); ++row) {
        // ord counts from 1 and decides the place, whatever order the rows arrive in: ord 3 fills
        // out[2]. A null id becomes -1.
        const qsizetype ord = QByteArray(PQgetvalue(answer, row, 0)).toLongLong();
        if (ord < 1 || ord > count)
            continue;
        out[ord - 1].id = PQgetisnull(answer, row, 1) ? -1 : QByteArray(PQgetvalue(answer, row, 1)).toLongLong();
        out[ord - 1].isNew = QByteArray(PQgetvalue(answer, row, 2)).toInt() == 1;
    }
    PQclear(answer);
    return out;
}

// The second parameter chooses between storing (false) and only looking the letters up (true);
// both give rows of the same shape.
const char* const kStoreStatement = "select ord, RES, NEW from StoreReceivedLetters($1::jsonb, $2::boolean)";

} // namespace

// Sends the batch without waiting for the answer. The connection's mutex goes into m_lock before
// anything is sent, as the answer still to come occupies the connection.
PendingLetterInsert::PendingLetterInsert(db::Connection& conn, const QList<LetterRow>& letters, bool lookOnly)
    : m_conn(conn), m_lock(conn.mutex()), m_count(letters.size())
{
    PGconn* pg = conn.raw();
    if (!pg)
        throw db::DbError(QStringLiteral("08003"), QStringLiteral("not connected"), true);
    const QByteArray json = lettersJson(letters);
    // Without lengths and formats libpq takes the values as NUL-terminated text, which holds
    // because appendJsonText() drops NULs. It copies them during the call, so the local buffers
    // may go afterwards.
    const char* values[] = {json.constData(), lookOnly ? "true" : "false"};
    if (!PQsendQueryParams(pg, kStoreStatement, 2, nullptr, values, nullptr, nullptr, 0))
        conn.throwLastError();
}

// Sends two batches in one go: letters to store and ahead to look up. Pipeline mode is needed
// because libpq otherwise refuses a second statement before the first is answered.
PendingLetterInsert::PendingLetterInsert(db::Connection& conn, const QList<LetterRow>& letters,
                                         const QList<LetterRow>& ahead)
    : m_conn(conn), m_lock(conn.mutex()), m_count(letters.size()), m_aheadCount(ahead.size()), m_pipeline(true)
{
    PGconn* pg = conn.raw();
    if (!pg)
        throw db::DbError(QStringLiteral("08003"), QStringLiteral("not connected"), true);
    if (!PQenterPipelineMode(pg))
        conn.throwLastError();
    const QByteArray stored = lettersJson(letters);
    const QByteArray looked = lettersJson(ahead);
    const char* storeValues[] = {stored.constData(), "false"};
    const char* lookValues[] = {looked.constData(), "true"};
    // An empty list sends no statement, and readPipeline() counts the expected answers by the same
    // two tests; change them together. The sync closes the group: if the store fails, the server
    // skips the look-up too.
    if ((m_count > 0 && !PQsendQueryParams(pg, kStoreStatement, 2, nullptr, storeValues, nullptr, nullptr, 0))
        || (m_aheadCount > 0 && !PQsendQueryParams(pg, kStoreStatement, 2, nullptr, lookValues, nullptr, nullptr, 0))
        || !PQpipelineSync(pg)) {
        // The connection is of no more use: the failure is told as it is.
        m_taken = true;
        conn.throwLastError();
    }
}

// An answer that was not fetched must still be read, or libpq would refuse the next command on
// this connection.
PendingLetterInsert::~PendingLetterInsert()
{
    if (m_taken)
        return;
    if (m_pipeline) {
        // An exception leaving a destructor would end the program, so it stops here.
        try {
            readPipeline();
        } catch (const std::exception&) {
            // Only an answer nobody asked for: the failure reaches whoever
            // uses the connection next.
        }
        return;
    }
    while (PGresult* res = PQgetResult(m_conn.raw()))
        PQclear(res);
}

void PendingLetterInsert::readPipeline()
{
    // Set before reading, so that after an exception the destructor does not wait for the same
    // answers again.
    m_taken = true;
    PGconn* pg = m_conn.raw();
    // The last result of each statement sent, then the end of the pipeline.
    std::vector<PGresult*> answers;
    for (int q = (m_count > 0 ? 1 : 0) + (m_aheadCount > 0 ? 1 : 0); q > 0; --q) {
        PGresult* last = nullptr;
        // A null result ends one statement's answer, and the next call begins the following one.
        // Earlier results are freed and the last is kept.
        while (PGresult* res = PQgetResult(pg)) {
            if (last)
                PQclear(last);
            last = res;
        }
        answers.push_back(last);
    }
    // The sync mark is a result of its own and must be consumed, since pipeline mode cannot be
    // left with results pending.
    while (PGresult* res = PQgetResult(pg)) {
        const bool sync = PQresultStatus(res) == PGRES_PIPELINE_SYNC;
        PQclear(res);
        if (sync)
            break;
    }
    PQexitPipelineMode(pg);
    std::size_t next = 0;
    try {
        // next moves on before readInserted() takes the answer over, so the handler frees just
        // those not handed over: if the first one throws, next is 1 and the second answer is
        // cleared.
        if (m_count > 0)
            m_stored = readInserted(m_conn, answers.at(next++), m_count);
        if (m_aheadCount > 0)
            m_ahead = readInserted(m_conn, answers.at(next++), m_aheadCount);
    } catch (...) {
        for (; next < answers.size(); ++next)
            PQclear(answers.at(next));
        throw;
    }
}

// To be called once, since reading uses the answer up. In a pipeline the same read also fills
// m_ahead.
QList<InsertedLetter> PendingLetterInsert::result()
{
    if (m_pipeline) {
        readPipeline();
        return m_stored;
    }
    m_taken = true;
    PGresult* answer = nullptr;
    while (PGresult* res = PQgetResult(m_conn.raw())) {
        if (answer)
            PQclear(answer);
        answer = res;
    }
    return readInserted(m_conn, answer, m_count);
}

QList<InsertedLetter> insertLetters(db::Connection& conn, const QList<LetterRow>& letters)
{
    // Nothing to store means no trip to the server.
    if (letters.isEmpty())
        return {};
    return PendingLetterInsert(conn, letters).result();
}

InsertedLetter insertLetter(db::Connection& conn, const LetterRow& letter)
{
    // A list of one yields exactly one entry or an exception, so constFirst() has an element.
    return insertLetters(conn, {letter}).constFirst();
}

void finishLetter(db::Connection& conn, qint64 id, bool multipart, const QString& charset, const QString& title)
{
    // The server cuts the character set to 250 characters; the title is passed whole.
    db::Query q(conn, QStringLiteral(
        "update POST_POP3 set BitMultiPart=:@BitMultiPart, CharSet=left(:@CharSet, 250), Title=:@Title where id=:@id"));
    q.bind(QStringLiteral("BitMultiPart"), multipart ? 1 : 0)
        .bind(QStringLiteral("CharSet"), charset)
        .bind(QStringLiteral("Title"), title)
        .bind(QStringLiteral("id"), id)
        .execSQL();
}

QString newGuid()
{
    // Braces and capitals, 38 characters in all.
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void writeCheckDate(db::Connection& conn, int idUser, const QDateTime& date)
{
    // Update and insert in one statement: the insert runs when the update changed no row, so a
    // user's first check creates his row.
    db::Query q(conn, QStringLiteral(
        "with changed as (update POST_CHECK set DateCheck=:@DateCheck where id_user=:@id_user returning 1) "
        "insert into POST_CHECK (id_user, DateCheck) select :@id_user, :@DateCheck "
        " where not exists (select 1 from changed)"));
    q.bind(QStringLiteral("id_user"), idUser).bind(QStringLiteral("DateCheck"), date).execSQL();
}

QDateTime newestCheckDate(db::Connection& conn)
{
    // max() gives one row even for an empty table, with a null that turns into an invalid date.
    db::Query q(conn, QStringLiteral("select max(DateCheck) as DateCheck from Post_Check"));
    q.open();
    return q.fieldByName(QStringLiteral("DateCheck")).toDateTime();
}

qint64 storedMailboxSize(db::Connection& conn)
{
    // Reads the row with the lowest id; both an empty table and a null give 0.
    db::Query q(conn, QStringLiteral("select coalesce(BytePop3, 0) as BytePop3 from POP3_BYTE order by id limit 1"));
    q.open();
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("BytePop3")).toLongLong();
}

void writeMailboxSize(db::Connection& conn, qint64 size)
{
    // Both parts see the table as it was before the statement. In an empty table the insert adds
    // the row with the size already in it and the update finds nothing; otherwise the insert adds
    // nothing and the update sets the size.
    db::Query q(conn, QStringLiteral(
        "with added as (insert into POP3_BYTE (BytePop3) select :@MAIL_SIZE_DB "
        "               where not exists (select 1 from POP3_BYTE) returning 1) "
        "update POP3_BYTE set BytePop3=:@MAIL_SIZE_DB"));
    q.bind(QStringLiteral("MAIL_SIZE_DB"), size).execSQL();
}

} // namespace mail
