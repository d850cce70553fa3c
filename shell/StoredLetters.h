#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// Stored letters (StoredLetters.cpp). Letters arrive as rows of POST_POP3
// (received) and POST_DATABASE (harvested); received letters also as
// <mail folder>/<row id>.eml. Texts are bytes here: the letters' own code
// pages. The routines that read the user's mail folder belong to the
// module's instance (HelperModule.h).
namespace shared {

// Cyrillic letters (and some punctuation) of UTF-8, EUC-KR and GB2312
// turned into their Windows-1251 bytes; every other byte stays.
QByteArray utf8ToWin1251(const QByteArray& text);
QByteArray eucKrToWin1251(const QByteArray& text);
QByteArray gb2312ToWin1251(const QByteArray& text);
// The letter's character set: its own, its content type's, else the
// first part's that names one; empty when none is named.
QString messageCharset(QIODevice& letter);
// True (and "UTF-8") for a letter of the iPad mail program.
bool isIPadMail(QIODevice& letter, QString& charset);
// Copies a picture into the folder for pictures of outgoing letters (a
// file already there is kept); its name there.
QString copyToMailImages(const QString& fileName);
// A folder of a local mail-client store.
struct MailFolderRecord {
    int id = 0;
    QString name;
};
// The outside reader of such a store; both calls answer 0 on success.
class MailStoreReader {
public:
    virtual ~MailStoreReader() = default;
    virtual int firstFolder(int parentId, int& id, QString& name, int& subfolders) = 0;
    virtual int nextFolder(int& id, QString& name, int& subfolders) = 0;
};
// The child folders of `parentId` (0: the top), leaves included; ids of
// those that have children go to `ids`. Without a store reader nothing is
// listed (the folder store's reader is in the mail harvest).
void listOutlookExpressFolders(int parentId, MailStoreReader* reader, QStringList& ids, QList<MailFolderRecord>& folders);
// Adds the lines without their tags; a line ending inside a tag is dropped.
void stripHtmlTags(const QStringList& source, QStringList& target);
QByteArray stripUtf8Bom(const QByteArray& text);

} // namespace shared
