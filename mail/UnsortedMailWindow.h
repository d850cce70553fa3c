#pragma once

#include "shell/SingleWindow.h"
#include <QDate>
#include <QDialog>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QAction;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class GridView;
class LetterBrowser;
namespace db { class Connection; class HeldCursor; class ResultModel; }

namespace mail {

// The contact a letter belongs to: the greatest id among the contacts whose
// e-mail field (POST_FIELD) holds the sender or the recipient as one of its
// comma-separated addresses (blanks at both ends cut, letter case ignored;
// empty entries and "-" hold nothing). 0 when none.
qint64 findLetterContact(db::Connection& conn, const QString& from, const QString& to);
// Adds `address` to the e-mail field of the contact, after the addresses it
// holds, so that the letters of that address belong to the contact. Throws
// db::DbError when the contact may not be changed, std::runtime_error when
// no e-mail field is chosen.
void addContactMailAddress(db::Connection& conn, qint64 idContacts, const QString& address);

} // namespace mail

// "Неотсортированная почта": the letters of the mail store in four views.
class UnsortedMailWindow : public QWidget, public SingleWindow<UnsortedMailWindow> {
    Q_OBJECT
    Q_PROPERTY(bool alarmPending READ alarmPending WRITE setAlarmPending)
public:
    enum class View { New, NoSort, Separate, FullList };

    explicit UnsortedMailWindow(QWidget* parent = nullptr);

    // The main menu's "Неотсортированная почта": creates the window when
    // there is none, restores it when minimized, shows it.
    static UnsortedMailWindow* mmPostNoListClick();
    // The POP3 notification: the window on its "Новые" view; when it was not
    // brought to the user the application icon blinks.
    static void notifyNewLetters();

    // The date range of the dated views: the card's DateBegin (else a month
    // back) to tomorrow.
    static QPair<QDate, QDate> loadRegPost();

    void tbNewClick() { runView(View::New); }
    void tbNoSortClick() { runView(View::NoSort); }
    void tbOtdClick() { runView(View::Separate); }
    void tbFullListClick() { runView(View::FullList); }
    void bbFormClick() { runView(m_view); }
    View currentView() const { return m_view; }

    void showSelectedLetter();
    void ensureLetterBody();
    void lvAttachmentAdd(qint64 letterId);
    // The letter file of a guid and whether it exists.
    QPair<QString, bool> letterFilePath(const QString& guid);

    // Pop-up menu items.
    void pmCopyClick();
    void pmMarkReadClick();
    void pmReparseClick();
    void pmNumberClick();
    void pmTitleClick();
    void pmDeleteClick();
    void pmSeparateClick(bool separate);
    void gridPostDblClick();
    // "Связать с контактом": the letter's partner address (the sender of a
    // received letter, the recipient of one the user wrote) goes into the
    // e-mail field of the contact focused in the main window.
    void pmLinkContactClick();
    void openLetterContact(qint64 idContacts, const QString& guid);
    // Set by the card: opens the contact's card on the letter `guid`; true
    // when the card shows the letter.
    static std::function<bool(qint64 idContacts, const QString& guid)> showLetterOnCard;
    // Saves an attachment of the list into `folder` (its cleaned name); the path.
    QString saveAttachment(QListWidgetItem* item, const QString& folder);
    void lvAttachmentDblClick(QListWidgetItem* item);

    bool alarmPending() const { return m_alarmPending; }
    void setAlarmPending(bool pending);
    int blinkIndex = 0;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void runView(View view);
    void loadView(View view);
    void showCurrent();
    void reopen();
    void locateGuid(const QString& guid);
    // The model row of the letter `guid`, reading further blocks of the list
    // until it is found; -1 when the list has no such letter.
    int rowOfGuid(const QString& guid);
    // The connection the list's cursor reads on: the window's own, opened
    // (with the session of the program's connection) on first use.
    db::Connection& listConnection();
    // Adds the next block of the list's rows while the window is idle.
    void appendRows();
    QString rowGuid(int row) const;
    QVariant rowValue(int row, const char* column) const;
    QString storeFolder();
    void updateMenu();
    void tmNoReadPostTimer();

    db::ResultModel* model = nullptr;
    GridView* gridPost = nullptr;
    LetterBrowser* htmlViewer = nullptr;
    QListWidget* lvAttachment = nullptr;
    QSplitter* spAtt = nullptr;
    QLabel* lblDate = nullptr;
    QToolButton* tbNew = nullptr;
    QToolButton* tbNoSort = nullptr;
    QToolButton* tbOtd = nullptr;
    QToolButton* tbFullList = nullptr;
    QPushButton* bbForm = nullptr;
    QPushButton* bbClose = nullptr;
    QPushButton* bbJourn = nullptr;
    QMenu* pmGridPost = nullptr;
    QAction* pmCopy = nullptr;
    QAction* pmMarkRead = nullptr;
    QAction* pmRefresh = nullptr;
    QAction* pmNumber = nullptr;
    QAction* pmTitle = nullptr;
    QAction* pmDelete = nullptr;
    QAction* pmToSeparate = nullptr;
    QAction* pmFromSeparate = nullptr;
    QAction* pmLinkContact = nullptr;
    QTimer* tmNoReadPost = nullptr;
    QTimer* tmAppendRows = nullptr;
    // The list's rows are read through a cursor on a connection of the
    // window's own: the first block is shown at once, the rest is appended
    // while the window is idle, and the program's connection stays free for
    // every other statement meanwhile.
    std::unique_ptr<db::Connection> m_listConn;
    std::unique_ptr<db::HeldCursor> m_listCursor;
    View m_view = View::New;
    bool m_alarmPending = false;
};

// "Локальный журнал проверок POP3": the lines of the local POP3 log.
class Pop3LogDialog : public QDialog, public SingleWindow<Pop3LogDialog> {
    Q_OBJECT
public:
    explicit Pop3LogDialog(QWidget* parent = nullptr);
    ~Pop3LogDialog() override;
    // The log file: "LoggerCheckPop3.txt" in the user's data folder.
    static QString logFile();
    void prepareOnShow();

private:
    QListWidget* lbJourn = nullptr;
};
