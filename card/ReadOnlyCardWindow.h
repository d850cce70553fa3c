#pragma once

#include "shell/SingleWindow.h"
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QStandardItemModel;
class QTabWidget;
class CardGridPanel;
class CardLinkEdit;
class CardPageTab;
class CardScrollBox;
class CardSurface;
class GridView;
namespace db { class Query; class ResultModel; class Round; }

// The read-only contact card: a contact that lies only in folders the user
// may read but not change. It shows the elements of the user's own card
// design at their places, built by the card's element builders in their
// read-only profile, with the values of the list's current contact; nothing
// typed here is stored. Further tabs show the contact's letters, history
// and page rows (ReadOnlyCardWindowTabs.cpp). The window talks to the list
// through cardHost() (card/CardHost.h), as the editable card does.
class ReadOnlyCardWindow : public QWidget, public SingleWindow<ReadOnlyCardWindow> {
    Q_OBJECT
public:
    explicit ReadOnlyCardWindow(QWidget* parent = nullptr);
    ~ReadOnlyCardWindow() override;

    // ---- The openers.
    // "Открыть" for a read-only contact: closes the editable card, creates
    // the window (placed as stored) or refreshes its active tab, shows it.
    static void myShowContactsReadOnly();
    // The list menu's "Карточка "Только для чтения"": opens the window
    // without closing the editable card or refreshing a tab.
    static void pmCardOnlyReadClick();
    // Adds what opening the window and filling it for a contact read to a
    // round that reads them ahead.
    static void readAhead(db::Round& round, int idContacts);
    // The page tabs' part of it: the rights and pages for a window made
    // anew (`withPages`), the tab order always.
    static void readAheadTabs(db::Round& round, bool withPages);
    // When the list's contact is read-only, opens it here (true).
    static bool openIfReadOnly();
    // After the list moved: a read-only contact refills this window, a
    // writable one replaces it by the editable card.
    static void cardOpenReplace(bool readOnly);

    // ---- The elements (ReadOnlyCardWindow.cpp).
    void createContactsOnlyRead();
    // Fills the elements with the list's current contact.
    void showCurrentBlank();
    // The shown text of a guide field's stored value.
    QString findValue(const QVariant& value, bool guide) const;
    // A click or Up/Down in a first-level link grid reloads its second level.
    void showLinkGridInfo(CardGridPanel* panel);
    // Rolls the window up to its title or restores it.
    void toggleRollUp();
    bool isRolledUp() const { return m_rollW > 0; }
    void saveForm();
    // A wheel turn over the "Контакт" tab: true when it was consumed.
    bool formMouseWheel(int delta);
    // Mouse-up on a link field: the first click only gives it the focus.
    void onClickMouseNewElement(CardLinkEdit* edit, Qt::MouseButton button, QPoint at);

    QWidget* element(const QString& name) const;
    CardSurface* surface() const;
    // The component name of the active tab.
    QString activePageName() const;
    void showPage(const QString& name);

    // ---- The tabs (ReadOnlyCardWindowTabs.cpp).
    void createPagesFromBase();
    void tabsheetContactsPlusChange();
    void openHistoryContacts(int idContacts);
    void showUserMakePage();
    void saveRegAllPages();
    // Refreshes the mail, history or page tab that is active.
    void refreshActiveTab();
    QList<CardPageTab*> pageTabs() const;
    // Shows a letter's HTML text in the letter window (double click in the
    // letter list); empty until the mail windows are installed.
    static std::function<void(const QString& html, qint64 idPostPop3, bool attachments)> showLetter;
    void gridPostDblClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildWindow();
    void buildFixedTabs();
    void prepareOnShow();
    void placeFromStore();
    void orderTabs();
    void bindElement(QWidget* w);
    void loadMail(int idContacts);
    // The caption line of a tab: the contact's first caption field, or the
    // first field-list value for a user with the top panel on.
    void captionLine(QLabel* panel, bool clearFirst);
    void fillLinkGrids(int idContacts);
    void showRows(CardGridPanel* panel, const QList<QList<QVariant>>& rows);

    QTabWidget* tabsheetContactsPlus = nullptr;
    QWidget* tabsheetContactsInfo = nullptr;
    QWidget* tabsheetContactsAdditional = nullptr;
    QWidget* tabsheetContactsAdditionalSub = nullptr;
    CardScrollBox* secretPanel = nullptr;
    QLabel* pnlTopName = nullptr;
    QLabel* pnlText = nullptr;
    GridView* gridPost = nullptr;
    GridView* treeHistiry = nullptr;
    db::ResultModel* m_mail = nullptr;
    db::ResultModel* m_history = nullptr;

    std::unique_ptr<db::Query> qryOpenComponents;
    bool m_built = false;
    bool m_firstLinkClick = true;
    QHash<const QWidget*, QPalette> m_focusPalette;
    QHash<const QWidget*, QFont> m_focusFont;
    // Link grids: the design row's level and parent element, and the rows
    // shown (id, name, id_parent, Comment2..Comment5).
    struct LinkGridInfo {
        int level = 0;
        int designId = 0;
        int parentDesignId = 0;
        QStandardItemModel* rows = nullptr;
    };
    QHash<QString, LinkGridInfo> m_linkGrids;
    QHash<QString, QStandardItemModel*> m_valueTables;   // by element name; the field is the model's property
    int m_rollW = 0;
    int m_rollH = 0;
    int m_rollMargin = 70;
    bool m_userColumn = false;
    bool m_stepping = false;   // the window itself moves the list
};

