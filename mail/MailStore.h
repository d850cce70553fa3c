#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QList>
#include <mutex>
#include <optional>

namespace db { class Connection; }

// The mail store: one file "<row id>.eml" per letter in the store folder and
// one POST_POP3 row with the fields that lists and searches need.
namespace mail {

// The store folder for a user's PATH setting, as an absolute path ending in
// "/": an empty setting means "POST_POP3/" in the user's data folder, and a
// relative one lies there too (the process's current folder plays no part).
QString letterStoreFolder(const QString& pathSetting);
// The file of a letter row.
QString letterFilePath(const QString& folder, qint64 id);
// Writes a letter's file whole or not at all (the folder is made when missing).
void writeLetterFile(const QString& folder, qint64 id, const QByteArray& text);

// A letter as it enters the store.
struct LetterRow {
    QString from;
    QString to;
    QString subject;
    QDateTime date;            // null: the letter has no usable date
    QString guid;
    int idUser = 0;
    int kind = 0;              // ImageIndex
    QString charset;
    QString messageId;
    // Written into a new row at once when set (the receive knows them).
    std::optional<bool> multipart;
    QString title;
};
struct InsertedLetter {
    qint64 id = -1;            // the letter's row
    bool isNew = false;        // inserted by this call
};
// The letter-insert statement for a batch of letters, in one call: for each
// letter its row, the row of a letter stored already (by Message-ID, else by
// sender, recipient and date, also by an earlier letter of the batch) or a
// new one; in the order of `letters`.
QList<InsertedLetter> insertLetters(db::Connection& conn, const QList<LetterRow>& letters);
// The same for one letter.
InsertedLetter insertLetter(db::Connection& conn, const LetterRow& letter);
// The batch statement sent without waiting for its answer, so that the
// caller can work meanwhile; the connection is held until result(). With
// `lookOnly` nothing is stored: each letter's row when it has one, id -1
// when not (isNew false).
class PendingLetterInsert {
public:
    PendingLetterInsert(db::Connection& conn, const QList<LetterRow>& letters, bool lookOnly = false);
    // The batch statement for `letters` (none: nothing stored) and the
    // look-up of `ahead` (lookOnly), sent together in one trip to the server.
    PendingLetterInsert(db::Connection& conn, const QList<LetterRow>& letters, const QList<LetterRow>& ahead);
    ~PendingLetterInsert();            // the answer is read and dropped when not taken
    PendingLetterInsert(const PendingLetterInsert&) = delete;
    PendingLetterInsert& operator=(const PendingLetterInsert&) = delete;
    QList<InsertedLetter> result();
    // The rows of `ahead`, after result().
    QList<InsertedLetter> lookedAhead() const { return m_ahead; }

private:
    void readPipeline();

    db::Connection& m_conn;
    std::unique_lock<std::recursive_mutex> m_lock;
    qsizetype m_count = 0;
    qsizetype m_aheadCount = 0;
    bool m_pipeline = false;
    bool m_taken = false;
    QList<InsertedLetter> m_stored;
    QList<InsertedLetter> m_ahead;
};
// Finishes a row: the multipart flag, the character set and the header block.
void finishLetter(db::Connection& conn, qint64 id, bool multipart, const QString& charset, const QString& title);
// A new guid in registry form ("{8-4-4-4-12}", upper-case hexadecimal).
QString newGuid();

// The receive's book-keeping: the user's last-check date (post_check), the
// newest check date of all users, and the mailbox size of the company
// database (POP3_BYTE, first row; null reads as 0).
void writeCheckDate(db::Connection& conn, int idUser, const QDateTime& date);
QDateTime newestCheckDate(db::Connection& conn);
qint64 storedMailboxSize(db::Connection& conn);
void writeMailboxSize(db::Connection& conn, qint64 size);

} // namespace mail
