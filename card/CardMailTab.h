#pragma once

#include "card/CardMail.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QIcon;
class QLabel;
class QDateEdit;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QToolButton;
class QTreeWidget;
class GridView;
class LetterBrowser;
class LetterComposerWindow;
struct LetterOpenRequest;
namespace db { class ResultModel; }

// The picture of a letter's kind (ImageIndex: 1 received, 2 sent, 3 sent by
// a mailing); none for 0.
QIcon mailKindIcon(int kind);

// The card's "Почта" tab: the letters exchanged with the card's contact by
// folder and period, the chosen letter, read marks, re-reading from the
// store, deletion, and new letters, replies and forwards with the user's
// signature. The letter store, the viewer, search, unsorted mail and the
// sending window are the mail library's; the tab calls them.
// Reading and the list: CardMailTab.cpp; the commands: CardMailTabActions.cpp.
class ContactMailTab : public QWidget {
    Q_OBJECT
public:
    // Folder numbers of treeListFolder.
    enum Folder { AllFolder = 0, InboxFolder = 1, SentFolder = 2, DraftsFolder = 3 };

    explicit ContactMailTab(QWidget* parent = nullptr);
    ~ContactMailTab() override;

    // The contact whose letters are listed (the card's contact).
    void setContact(qint64 idContacts) { m_contact = idContacts; }
    qint64 contact() const { return m_contact; }

    // The card's creation: the mail buttons by the user's accounts.
    void setUp();
    // The tab was shown (or the card moved to another contact while it shows).
    void tabShown();
    // The card closes: the period is kept.
    void finishOnClose();

    void loadRegPost();
    void saveRegPost();
    void applyFilter();
    void showExplorer();
    void reloadBody();
    void markAsRead(bool read);
    int currentFolder() const;
    void setFolder(int folder);
    // All folders, the list reloaded and the letter `guid` shown; false when
    // the list does not hold it.
    bool showLetter(const QString& guid);

    // Handlers.
    void treeListFolderChangeNode();
    void bbPostAppleClick();
    void jvDeEndExit();
    void gridPostClick();
    void gridPostDblClick();
    void pmGridPostPopup();
    void pReloadClick();
    void pmDeleteUnClick();          // the popup's delete, without a question
    void tbDeleteOrderClick();       // the tool bar's delete, after its question
    void showPop3Header();
    void pmNumberClick();            // the letter's number in the database
    void mmGridPostCopyClick();
    void showCurrentFilter();                  // the folder filter
    void showHtmlText();               // the letter's HTML text
    void tbNoSortClick();
    void tbFindLetterClick();
    void tbCheckPostClick();         // the background harvest of the user's mail

    // Letters (CardMailTabActions.cpp).
    void tbNewLetterClick();
    void tbSendClick();
    void tbResentClick();
    void tbSignatureClick();
    // What the letter buttons hand to the sending window for the current row.
    LetterOpenRequest letterRequest(int mode);

    // The current letter's row in the result, -1 without one.
    int currentRow() const;
    QList<int> selectedRows() const;
    QVariant rowValue(int row, const char* column) const;
    int rowCount() const;
    bool mailFileMissing = false;
    QString storeFolder();
    // The folder the forwarded letters' attachments are written below.
    static QString forwardFolder();

private:
    void buildTab();
    void reopen();
    void openDrafts();
    void openLetters();
    void locateGuid(const QString& guid);
    void selectLetter();
    void deleteSelected();
    QString currentGuid() const;
    QString preparedBody(int row) const;
    bool readMarkable(int row) const;

    qint64 m_contact = 0;
    QString m_filter;
    bool m_drafts = false;
    bool m_columnsArranged = false;
    QString m_storeFolder;

    QTreeWidget* treeListFolder = nullptr;
    GridView* gridPost = nullptr;
    db::ResultModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    LetterBrowser* reText = nullptr;
    QDateEdit* jvDeBegin = nullptr;
    QDateEdit* jvDeEnd = nullptr;
    QPushButton* bbPostApple = nullptr;
    QWidget* tbPostPage = nullptr;
    QToolButton* tbNewLetter = nullptr;
    QToolButton* tbSend = nullptr;
    QToolButton* tbResent = nullptr;
    QToolButton* tbDeleteOrder = nullptr;
    QToolButton* tbSignature = nullptr;
    QToolButton* tbNoSort = nullptr;
    QToolButton* tbFindLetter = nullptr;
    QToolButton* tbCheckPost = nullptr;
    QLabel* lblSendProblem = nullptr;
    QMenu* pmGridPost = nullptr;
    QAction* mmGridPostCopy = nullptr;
    QAction* pmReverseRead = nullptr;
    QAction* pmUnreverseRead = nullptr;
    QAction* pReload = nullptr;
    QAction* pmNumber = nullptr;
    QAction* pop3HeaderAction = nullptr;
    QAction* pmDeleteUn = nullptr;
};

// Lets the unsorted-mail window open the contact's card on a letter.
void installCardLetterLink();
