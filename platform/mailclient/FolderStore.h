#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The workstation's second kind of local mail store, organised in nested
// folders: a Maildir++ tree. The root folder holds the inbox (its own cur/ and
// new/); every other folder is a subfolder ".A", ".A.B", ... of the root, the
// dots giving the nesting. Folders and letters are walked as the harvest of
// that store asks: first and next, with ids, answers 0 on success.
namespace mailclient {

// The client name by which POST_CLIENT rows select this store.
inline constexpr const char* kFolderClientName = "Outlook Express";

// The tree's root folder, kept in the settings store (MailClient/FolderStore).
QString folderStoreRoot();
void writeFolderStoreRoot(const QString& root);

class FolderStore {
public:
    // Reads the tree under `root`; throws MailClientError when it is no folder.
    explicit FolderStore(const QString& root);

    // The subfolders of `parentId` (0: the top) in name order.
    int firstFolder(int parentId, int& id, QString& name, int& subfolders);
    int nextFolder(int& id, QString& name, int& subfolders);
    // Makes the folder current; non-zero for an unknown id.
    int openFolder(int id);
    // The current folder's letters in file-name order (message ids are
    // positive and stay valid while the store lives).
    int firstMessage(int& id, QString& subject);
    int nextMessage(int& id, QString& subject);
    // The letter's sender and recipients (";"-separated) as the headers write
    // them, its raw text, date and character set.
    int messageDetails(int id, QString& sender, QString& recipients, QByteArray& source, QDateTime& date,
                       QString& charset);
    int messageCount(int folderId) const;
    // An integer the store keeps for its callers (MailClient/FolderStoreSetting).
    int setting() const;
    void setSetting(int value);
    // Hooks around reading; the tree needs none.
    void beforeRead() {}
    void afterRead() {}
    void afterFolder() {}

private:
    struct Node {
        QString path;          // the Maildir folder
        QString name;          // its last name part
        int parent = 0;
        QList<int> children;
    };
    QStringList lettersOf(int folderId) const;
    int messageAt(int& id, QString& subject);

    QList<Node> m_nodes;       // id - 1 is the index
    QList<int> m_top;
    QList<int> m_walk;         // the folder walk in progress
    int m_walkPos = 0;
    QStringList m_messages;    // every letter handed out, id - 1 is the index
    QStringList m_current;     // the current folder's letter files
    int m_currentPos = 0;
};

} // namespace mailclient
