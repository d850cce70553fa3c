#pragma once

#include "shell/untDialogs.h"

#include <QDate>
#include <QDateTime>
#include <QPair>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class QIODevice;
class QWidget;
namespace db { class Connection; class Query; }

// Field types of a data set, as the MySQL transfer groups them.
enum TFieldType {
    ftUnknown, ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftString, ftFixedChar, ftWideString, ftMemo, ftBlob
};

// The shared helper module. Its static routines (messages, geometry,
// scramblers) work before the module exists, since the login uses them while
// nobody is logged in; the instance holds the shared queries of a session.
class TDMFunction : public QObject {
    Q_OBJECT
public:
    explicit TDMFunction(QObject* parent = nullptr);
    ~TDMFunction() override;

    // Messages (the shared message window).
    static void ZOTShowMessage(const QString& text);
    static void SkrShowMessage(const QString& text);

    // Window geometry under \SOFTWARE\DEZ Averud\<window name>.
    static void wRegFormLoad(QWidget* window);
    static void wRegFormSave(QWidget* window);
    static QString FindCurrentuser();

    // Scramblers.
    static QString Encrypt(const QString& text, int startKey, int multiplier, int addend);
    static void ScramblePassword(QByteArray& text, const QByteArray& key, bool unscramble);
    static QString EncodePassword(const QString& text);
    static QString DecodePassword(const QString& scrambled);

    void UpdateStrings();

    // Mail passwords as the mail settings store them.
    static QString EncodeMailPassword(const QString& text);
    static QString DecodeMailPassword(const QString& scrambled);

    // Folders and files.
    static QString GetTempDir();
    static QString GetPostImageDir();
    static QString GetImageDir();
    static QString GetShellFolder(int kind);
    static QString mySysPath();
    static bool WindowsCopyFile(const QString& source, const QString& folder, const QString& name);
    static void CopyFileWithDate(const QString& source, const QString& target);
    static QDateTime GetFileDate(const QString& fileName);
    static bool DeleteFolder(const QString& folder);

    // The environment.
    static bool funcRegisterChilkatDll();
    static bool CheckExcelInstall();
    static bool CheckOOInstall();
    // Opens a workbook the program wrote with the desktop's spreadsheet
    // program; where none opens it, tells the user where the file is.
    static void OpenWrittenWorkbook(const QString& path);
    static bool IsWine();
    static double PixelToMM();
    static void PutStringIntoClipBoard(const QString& text);
    static void WaitWithMessages(int milliseconds);

    // Small helpers.
    static int IndexOfString(const QStringList& list, const QString& text);
    static TFieldType GroupFieldType(TFieldType type);

    void LogMySqlKey(const QString& userName, const QString& eventText, bool byHand);

    // Card services. The leave-card control: the message lists the required
    // fields of the user's roles that are empty on the contact, `stop` says
    // whether leaving must be refused; nothing is checked while the open card
    // is read-only (the session's CardReadOnly).
    static void CheckControlExit(int idContacts, bool& stop, QString& message);
    // Runs the card event script of `event` for a contact: true when a script
    // ran; its first column is the message, its second the stop flag.
    static bool RunCardEventScript(const QString& event, int idContacts, QString& message, bool& stop);
    // The guide kind of a contact field ('tUser', 'MultiGuideSheduler' or
    // empty) and whether it is a guide field.
    static QString GetAdvancedNameGuide(const QString& fieldName);
    static bool IsGuideField(const QString& fieldName);
    // The type of the contact field behind a card element of the current
    // user ("varchar", "int", "float", "datetime"...); "-1" when there is none.
    static QString TypeField(const QString& componentName);
    // Brings a guide field's values in line with the guide it is synchronised with.
    static void LoagGuideSync(const QString& fieldName);
    // The contact of the contacts grid's current row; -1 without the main
    // window, with the grid closed or empty.
    static qint64 GetCurrentContactId();
    // Closes the card when it is showing.
    static void CloseCardForm();
    // Rolls the showing card up to its caption (unless it is rolled up).
    static void procMinimizeAllCard();
    // Copies a contact's additional information (each row with its direct
    // children) and its multi-guide values to another contact.
    static void CopyAdditionalInfo(qint64 oldContact, qint64 newContact);
    // Writes the HTML card's pictures (Browser_Image) into the picture
    // folder (GetImageDir), each under the base name of its stored name.
    static void SaveBrowserImages();
    // Stores the default batch of the HTML card as row 1 of Browser_Query
    // (BrowserQuery.cpp); DefaultBrowserQuery is its text.
    static void ResetBrowserQuery();
    static QString DefaultBrowserQuery();
    void SentMessage(const QString& text) { Q_UNUSED(text); }
    void LoggerCheckPop3(const QString& text) { Q_UNUSED(text); }

    // The named queries that the windows share, all on the main window's
    // connection. Each is created empty on first use; the window that uses it
    // sets its statement (close, replace the text, then open or execute).
    db::Query& query(const QString& name);
    static const QStringList& queryNames();

    db::Query& qrySqlDop() { return query(QStringLiteral("qrySqlDop")); }
    db::Query& qrySqlDop2() { return query(QStringLiteral("qrySqlDop2")); }
    db::Query& qrySQL() { return query(QStringLiteral("qrySQL")); }
    db::Query& qryLogMySqlKey() { return query(QStringLiteral("qryLogMySqlKey")); }

    // ---- Stored letters (untDMFunctionMail.cpp). Letters arrive as rows of
    // POST_POP3 (received) and POST_DATABASE (harvested); received letters
    // also as <mail folder>/<row id>.eml. Texts are bytes here: the letters'
    // own code pages.
    // Cyrillic letters (and some punctuation) of UTF-8, EUC-KR and GB2312
    // turned into their Windows-1251 bytes; every other byte stays.
    static QByteArray Utf8ToWin1251(const QByteArray& text);
    static QByteArray EucKrToWin1251(const QByteArray& text);
    static QByteArray Gb2312ToWin1251(const QByteArray& text);
    // The letter's character set: its own, its content type's, else the
    // first part's that names one; empty when none is named.
    static QString GetMessageCharset(QIODevice& letter);
    // True (and "UTF-8") for a letter of the iPad mail program.
    static bool DetectIPadMail(QIODevice& letter, QString& charset);
    // The letter's row id in POST_POP3 or POST_DATABASE; 0 when absent.
    qint64 GetPostIdByGuid(const QString& guid);
    // The pictures of a stored letter that the references ("CID:" + content
    // id) name, saved once under the mail folder's Image/ and given as
    // (reference, "file://" address) pairs. A picture is saved under the
    // base name of the file name the letter gives it, cleaned, inside Image/.
    void ExtractCidImages(qint64 letterId, const QStringList& references,
                          QList<QPair<QString, QString>>& addresses);
    // The HTML with its "cid:" picture references pointed at the saved pictures.
    QString ReplaceCidLinks(const QString& guid, const QString& html);
    // Copies a picture into the folder for pictures of outgoing letters (a
    // file already there is kept); its name there.
    static QString CopyToPostImage(const QString& fileName);
    // A folder of a local mail-client store.
    struct TFolderRec {
        int id = 0;
        QString name;
    };
    // The outside reader of such a store; both calls answer 0 on success.
    class TMailStoreReader {
    public:
        virtual ~TMailStoreReader() = default;
        virtual int FirstFolder(int parentId, int& id, QString& name, int& subfolders) = 0;
        virtual int NextFolder(int& id, QString& name, int& subfolders) = 0;
    };
    // The child folders of `parentId` (0: the top), leaves included; ids of
    // those that have children go to `ids`. Without a store reader nothing is
    // listed (the folder store's reader is in the mail harvest).
    static void ListOEFolders(int parentId, TMailStoreReader* reader, QStringList& ids, QList<TFolderRec>& folders);
    // Adds the lines without their tags; a line ending inside a tag is dropped.
    static void StripHtmlTags(const QStringList& source, QStringList& target);
    static QByteArray StripUtf8Bom(const QByteArray& text);
    // The user's mail folder (CONSTANTS_POP3.PATH; "POST_POP3/" when empty),
    // ending in "/"; a relative one lies in the user's data folder. Read on
    // first use and kept in Pop3Folder.
    QString GetPop3Folder();

    // ---- Exchange rates (untDMFunctionCurrency.cpp).
    // Stores the rouble's own row for the day, then the Central Bank's rates
    // of that day that Currency does not hold yet. A failed download shows
    // "Не смог скачать файл:" and the address.
    void InsertCurrencyRub(const QDate& day);
    // The same on any connection; the message to show, empty when none.
    static QString ImportRates(db::Connection& conn, const QDate& day, const QString& serviceAddress, int timeoutSec);
    // The settings of the rate service (Currency\RatesService, Currency\TimeoutSec).
    static QString RatesServiceAddress();
    static int RatesTimeoutSec();

    // Fields shared with the windows.
    QString Pop3Folder;
    int ControlContactId = 0;
    bool BottomPanelVisible = false;

private:
    std::map<QString, std::unique_ptr<db::Query>> m_queries;
};

extern TDMFunction* DMFunction;

// Named strings of the module, loaded by UpdateStrings.
extern QString strsOk, strsAb, strsYes, strsNo, strsNoDir;
