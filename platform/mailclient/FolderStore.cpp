/*
 * Reads a Maildir++ tree from disk and presents it as numbered folders and letters. The
 * constructor lists the subfolders once and builds m_nodes; an id is the node's index plus one,
 * which leaves 0 free for the top level. openFolder() takes a listing of one folder's letters, and
 * firstMessage() and nextMessage() step through it, parsing each file and giving it a new id in
 * m_messages, which messageDetails() then needs. The folder walk and the letter walk each have one
 * cursor per store, so starting a new walk ends the one before it.
 */
#include "platform/mailclient/FolderStore.h"

#include "platform/mailclient/MailClientStore.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace mailclient {

namespace {

// The letter files of one Maildir folder (new/ then cur/), in file-name order.
QStringList folderStoreFiles(const QString& folder)
{
    QStringList out;
    for (const char* sub : {"cur", "new"}) {
        const QDir dir(folder + QLatin1Char('/') + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            out.append(dir.filePath(name));
    }
    // Sorting by bare file name merges the two subfolders: cur/3, cur/7 and new/5 come out as 3,
    // 5, 7, where a sort on full paths would put all of cur/ first.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    return out;
}

// The character set of the letter's first text part as its headers name it.
QString folderStoreCharset(const QByteArray& source)
{
    static const QRegularExpression re(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so a letter in any encoding can be searched. The
    // first charset= in the source wins, and a quoted value such as "koi8-r" is captured without
    // its quotes.
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(source));
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

QString folderStoreRoot()
{
    return Registry(QStringLiteral("MailClient")).readString(QStringLiteral("FolderStore")).trimmed();
}

void writeFolderStoreRoot(const QString& root)
{
    Registry key(QStringLiteral("MailClient"));
    key.writeString(QStringLiteral("FolderStore"), root);
    key.sync();
}

FolderStore::FolderStore(const QString& root)
{
    const QFileInfo info(root);
    if (root.isEmpty() || !info.isDir())
        throw MailClientError("the mail folder store " + root.toStdString() + " does not exist");
    // The inbox is added first and so has id 1; it heads the top level without being the parent of
    // the other folders.
    m_nodes.append({info.absoluteFilePath(), QStringLiteral("Inbox"), 0, {}});
    m_top.append(1);
    QStringList subs = QDir(root).entryList({QStringLiteral(".*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                            QDir::Name);
    // Parents before children: a shorter dotted name sorts first by depth.
    std::stable_sort(subs.begin(), subs.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('.')) < b.count(QLatin1Char('.'));
    });
    QHash<QString, int> byName;
    for (const QString& sub : subs) {
        const QString full = sub.mid(1);
        if (full.isEmpty())
            continue;
        const qsizetype dot = full.lastIndexOf(QLatin1Char('.'));
        // For .A.B the full name is A.B, its parent key A and its shown name B. A folder whose
        // parent directory is absent gets parent 0 and so appears at the top level.
        const int parent = dot < 0 ? 0 : byName.value(full.left(dot), 0);
        m_nodes.append({QDir(root).filePath(sub), full.mid(dot + 1), parent, {}});
        const int id = int(m_nodes.size());
        byName.insert(full, id);
        if (parent == 0)
            m_top.append(id);
        else
            m_nodes[parent - 1].children.append(id);
    }
}

int FolderStore::firstFolder(int parentId, int& id, QString& name, int& subfolders)
{
    if (parentId < 0 || parentId > m_nodes.size())
        return 1;
    m_walk = parentId == 0 ? m_top : m_nodes.at(parentId - 1).children;
    m_walkPos = 0;
    return nextFolder(id, name, subfolders);
}

int FolderStore::nextFolder(int& id, QString& name, int& subfolders)
{
    if (m_walkPos >= m_walk.size())
        return 1;
    id = m_walk.at(m_walkPos++);
    name = m_nodes.at(id - 1).name;
    subfolders = int(m_nodes.at(id - 1).children.size());
    return 0;
}

QStringList FolderStore::lettersOf(int folderId) const
{
    if (folderId < 1 || folderId > m_nodes.size())
        return {};
    return folderStoreFiles(m_nodes.at(folderId - 1).path);
}

int FolderStore::openFolder(int id)
{
    if (id < 1 || id > m_nodes.size())
        return 1;
    // The listing is a snapshot: files delivered later show up once the folder is opened again. An
    // unknown id has left the current folder as it was.
    m_current = lettersOf(id);
    m_currentPos = 0;
    return 0;
}

int FolderStore::messageAt(int& id, QString& subject)
{
    while (m_currentPos < m_current.size()) {
        const QString file = m_current.at(m_currentPos++);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        try {
            subject = parseLetter(f.readAll()).subject;
        } catch (const MailClientError&) {
            continue;
        }
        // Walking a folder again appends its files again under new ids; the older ids stay valid
        // because the list is never shortened.
        m_messages.append(file);
        id = int(m_messages.size());
        return 0;
    }
    return 1;
}

int FolderStore::firstMessage(int& id, QString& subject)
{
    m_currentPos = 0;
    return messageAt(id, subject);
}

int FolderStore::nextMessage(int& id, QString& subject)
{
    return messageAt(id, subject);
}

int FolderStore::messageDetails(int id, QString& sender, QString& recipients, QByteArray& source, QDateTime& date,
                                QString& charset)
{
    if (id < 1 || id > m_messages.size())
        return 1;
    QFile f(m_messages.at(id - 1));
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    source = f.readAll();
    try {
        const Letter letter = parseLetter(source);
        // The address is added in angle brackets when it says more than the name, since
        // parseLetter() puts the address in senderName for a letter without a display name.
        sender = letter.senderName == letter.senderEmail || letter.senderEmail.isEmpty()
                     ? letter.senderName
                     : letter.senderName + QStringLiteral(" <") + letter.senderEmail + QLatin1Char('>');
        recipients = letter.recipients.join(QLatin1Char(';'));
        date = letter.date;
    } catch (const MailClientError&) {
        return 1;
    }
    charset = folderStoreCharset(source);
    return 0;
}

// Counts files on disk without parsing them, so the number can exceed the letters that the walk
// hands out.
int FolderStore::messageCount(int folderId) const
{
    return int(lettersOf(folderId).size());
}

int FolderStore::setting() const
{
    return Registry(QStringLiteral("MailClient")).readInteger(QStringLiteral("FolderStoreSetting"));
}

void FolderStore::setSetting(int value)
{
    Registry key(QStringLiteral("MailClient"));
    key.writeInteger(QStringLiteral("FolderStoreSetting"), value);
    key.sync();
}

} // namespace mailclient
