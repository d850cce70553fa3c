#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

namespace db { class Query; }

// The helper module: its routines are free functions of the namespace
// shared, declared by concern (Messages.h, WindowSettings.h,
// Scramblers.h, FilesAndFolders.h, Environment.h, SmallHelpers.h,
// CardServices.h, BrowserQuery.h, StoredLetters.h, ExchangeRates.h); they
// work before the module's instance exists, since the login uses them while
// nobody is logged in. The instance holds the shared queries of a session;
// the program makes it at its start and everyone reaches it through
// Module::instance().
namespace shared {

class Module : public QObject {
    Q_OBJECT
public:
    explicit Module(QObject* parent = nullptr);
    ~Module() override;

    // The module of the running program (the one made last); none before
    // it is made and after it is gone.
    static Module* instance() { return slot(); }

    void updateTexts();

    void logMySqlKey(const QString& userName, const QString& eventText, bool byHand);

    void sentMessage(const QString& text) { Q_UNUSED(text); }
    void logPop3Check(const QString& text) { Q_UNUSED(text); }

    // The named queries that the windows share, all on the main window's
    // connection. Each is created empty on first use; the window that uses it
    // sets its statement (close, replace the text, then open or execute).
    db::Query& query(const QString& name);
    static const QStringList& queryNames();

    db::Query& qrySqlDop() { return query(QStringLiteral("qrySqlDop")); }
    db::Query& qrySqlDop2() { return query(QStringLiteral("qrySqlDop2")); }
    db::Query& qrySQL() { return query(QStringLiteral("qrySQL")); }
    db::Query& qryLogMySqlKey() { return query(QStringLiteral("qryLogMySqlKey")); }

    // ---- Stored letters in the user's mail folder (StoredLetters.cpp).
    // The letter's row id in POST_POP3 or POST_DATABASE; 0 when absent.
    qint64 postIdByGuid(const QString& guid);
    // The pictures of a stored letter that the references ("CID:" + content
    // id) name, saved once under the mail folder's Image/ and given as
    // (reference, "file://" address) pairs. A picture is saved under the
    // base name of the file name the letter gives it, cleaned, inside Image/.
    void extractCidImages(qint64 letterId, const QStringList& references,
                          QList<QPair<QString, QString>>& addresses);
    // The HTML with its "cid:" picture references pointed at the saved pictures.
    QString replaceCidLinks(const QString& guid, const QString& html);
    // The user's mail folder (CONSTANTS_POP3.PATH; "POST_POP3/" when empty),
    // ending in "/"; a relative one lies in the user's data folder. Read on
    // first use and kept in pop3FolderName.
    QString pop3Folder();

    // ---- Exchange rates (ExchangeRates.cpp).
    // Stores the rouble's own row for the day, then the Central Bank's rates
    // of that day that Currency does not hold yet. A failed download shows
    // "Не смог скачать файл:" and the address.
    void insertCurrencyRub(const QDate& day);

    // Fields shared with the windows.
    QString pop3FolderName;
    int controlContactId = 0;
    bool bottomPanelVisible = false;

private:
    static Module*& slot();

    std::map<QString, std::unique_ptr<db::Query>> m_queries;
};

} // namespace shared
