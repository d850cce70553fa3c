#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace db { class Connection; class NoticeListener; }

// What colleagues' programs save in the company database, heard through the
// database's notifications: the save routines announce each written contact
// field and page cell on one channel. One listener serves every window of the
// program's connection (the card, the contacts grid, the page tabs); notices
// of that connection's own saves are left out, since the window that saved
// shows them already.
class ColleagueChanges : public QObject {
    Q_OBJECT
public:
    // The channel; a notice's payload is the contact's number, followed for
    // a page row by a blank and the page table's name; deleted contacts come
    // as their numbers with a comma between two, a deleted contact field as
    // "field " and its column, a deleted page column as "pagefield ", the
    // page table and the column.
    static constexpr const char* notifyChannel = "tarvix_contact_changed";
    static QString pagePayload(qint64 contactId, const QString& pageTable);

    // The program's listener for the window `window`, listening to the
    // database of `conn` (the program's connection, whose own saves it
    // leaves out): started on first use and moved along when the connection
    // has moved to another database or reconnected; it stops listening when
    // the last window it serves is gone. Never null; when listening cannot
    // start it is logged and tried again at the next call.
    static ColleagueChanges* of(db::Connection& conn, QObject* window);
    // A window about to call of() asks first, before its own reads: the
    // server starts the listening session while the window is made.
    static void prepare(db::Connection& conn);

signals:
    // Contacts whose fields colleagues saved, gathered over one turn of the
    // event loop, so that a window reads them all in one statement.
    void contactsChanged(const QSet<qint64>& contactIds);
    // A page table's rows of a contact that a colleague changed.
    void pageChanged(qint64 contactId, const QString& pageTable);
    // An administrator deleted the contact field of that column (lower case).
    void fieldDeleted(const QString& column);
    // An administrator deleted the column `field` ("3") of the page table
    // `pageTable` (lower case).
    void pageColumnDeleted(const QString& pageTable, const QString& field);

private:
    ColleagueChanges();
    void listen(db::Connection& conn);
    void received(const QString& payload, int senderPid);
    void flush();

    db::NoticeListener* m_listener = nullptr;
    QSet<QObject*> m_windows;
    int m_ownPid = 0;   // the server process of the program's connection
    QSet<qint64> m_pending;
};
