#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

// The workstation's local mail client, as the harvest of correspondence reads
// it: a Maildir store (the inbox is the store folder itself, the sent letters a
// subfolder of it) and an address book in vCard form. The settings live in the
// settings store under "MailClient".
namespace mailclient {

// The one client this store stands for, as POST_CLIENT rows name it.
inline constexpr const char* kClientName = "Microsoft Outlook";

struct Settings {
    QString storeFolder;               // the Maildir folder (holds cur/ and new/)
    QString sentFolder = QStringLiteral(".Sent");   // below the store folder
    QString addressBook;               // a .vcf file; empty: no address book
};
Settings readSettings();
void writeSettings(const Settings& settings);

// The installed clients: the one entry kClientName while the store setting
// names an existing folder, else none.
QStringList installedClients(const Settings& settings);

// The store cannot be read (missing folder, unreadable file).
class MailClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Attachment {
    QString fileName;
    QByteArray content;
};

// One letter with the values the harvest files.
struct Letter {
    QString fileName;          // the Maildir file name
    QString body;              // plain text; an HTML-only letter without its tags
    QString subject;
    QDateTime date;            // local time; the time of reading when the letter has none
    QString senderName;        // the display name, else the address
    QString senderEmail;       // the bare address
    // To, Cc and Bcc in that order: the address when it has "@", else the
    // display name; apostrophes removed.
    QStringList recipients;
    QList<Attachment> attachments;
};

// A letter file's text read with the MIME library. Throws MailClientError
// when the text is not a letter.
Letter parseLetter(const QByteArray& text);

// One folder of the store walked a letter at a time in file-name order.
class Folder {
public:
    enum Kind { Inbox, Sent };
    // Lists the folder's letter files; throws MailClientError when the store
    // folder is missing or unreadable (a missing sent subfolder is empty).
    Folder(const Settings& settings, Kind kind);

    int count() const { return int(m_files.size()); }
    // The next letter; false at the end. A file that cannot be read or parsed
    // is skipped.
    bool next(Letter& letter);

private:
    QStringList m_files;       // full paths, in file-name order
    int m_pos = 0;
};

// The address book as "name#address" lines, one per address of each card.
// Empty when there is no book; throws MailClientError when the file named by
// the settings cannot be read.
QStringList addressList(const Settings& settings);

} // namespace mailclient
