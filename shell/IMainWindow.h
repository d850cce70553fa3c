#pragma once

// What the parts of the program may ask of the main window: the window as a
// parent and its state, the company database connection, its menus and tool
// bars, the folder tree and the contacts grid, the card, the timers other
// parts drive, and the window registry. The parts include this header, not
// the main window's own (shell/MainWindow.h); MainWindow implements it, and a test
// may install a small implementation of its own (setMainWindow).

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/ClientState.h"
#include "shell/MainGridModel.h"
#include "shell/Session.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QAbstractItemView;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class MainMenu;
class ToolBarButton;

// The contact card as the main window's phone button reads it.
struct CardPhoneView {
    QWidget* window = nullptr;                   // the card window; none: no card
    bool rolledUp = false;                       // rolled up to its caption
    QTabWidget* pages = nullptr;           // its page control
    QAbstractItemView* lastLinkGrid = nullptr;   // the link grid that lost the focus last
    QWidget* lastActiveEdit = nullptr;           // the edit active at its last deactivation
    std::function<void()> clearLastLinkGrid;     // forgets that link grid
};

// The contact card as the main window drives it. The part of the program
// that has the card implements it and installs it (setCardLink); without one
// the main window has no card.
class CardLink {
public:
    virtual ~CardLink() = default;
    virtual bool exists() const = 0;                  // the card window exists
    virtual bool showing() const = 0;                 // it is on screen
    virtual void show(int idContacts) = 0;            // creates, shows or refills it for the contact
    // Refills the showing card for the contact without raising, unrolling
    // or activating it (the list keeps the focus).
    virtual void refill(int idContacts) = 0;
    virtual void rollUp() = 0;                        // rolls the showing card up to its caption
    virtual void close() = 0;
    virtual QString activePageName() const = 0;       // component name of its active tab
    virtual void setCurrentContact(int idContacts) = 0;   // the program-wide current contact
    virtual void scrollingChanged(bool scrollingOff) = 0;  // the user's card-scrolling switch changed
    // The read-only event script's answer for a contact: 1 read-only,
    // 0 writable, other: no say.
    virtual int readOnlyScriptAnswer(int idContacts) = 0;
    // Gives the card the focus (the window becomes the active one).
    virtual void activate() {}
    // What the phone button reads of the card.
    virtual CardPhoneView phoneView() { return {}; }
    // Frees the card window and what belongs to it (a database switch):
    // nothing of it is stored.
    virtual void release() { close(); }
    // At exit, while the card shows: stores its place, then runs its close
    // handler.
    virtual void saveAndClose() { close(); }
    // Component names of the card's tab sheets in tab order (empty without a card).
    virtual QStringList pageNames() const { return {}; }
    // The contact the card shows, 0 when none.
    virtual int shownContact() const { return 0; }
    // Shows the card's first tab (the contact's fields), as a change of tab does.
    virtual void showFirstPage() {}
    // While no card is made, the program's connection prepares what its
    // first opening reads, without waiting (asked once the main window's
    // start-up is done).
    virtual void prepareAhead() {}
};

// The relation panel beside the grid and the additional-information panel
// under the grid, as the main window drives them. The part of the program
// that has them implements and installs it (setRelationLink).
class RelationLink {
public:
    virtual ~RelationLink() = default;
    virtual void mmFavourContactsClick() = 0;      // shows or hides the relation panel
    virtual void restoreHeight(int height) = 0;    // the relation panel's height (HeightTree)
    virtual void chooseKind(int kindId) = 0;       // the relation kind the start-up found
    virtual void restoreAddInfoPanel() = 0;        // height and button states from the settings
    virtual void hideAddInfoPanel() = 0;
    virtual void openAddInfo() = 0;
    virtual void closeAddInfo() = 0;
};

// The state of the relation panel and the additional-information panel:
// the panels keep it up to date, the main window stores it at a database
// switch and at the shutdown.
struct SidePanelState {
    bool visible_RightPanel = false;        // the relation panel is shown
    int numberTree = 0;                     // the relation kind chosen in it
    int treeHeight = 0;                     // its height
    int addInfoPanel = 0;                   // the additional-information panel's height
    bool addInfoPanelFullCollapse = false;  // its "Показывать свернутым" is down
    bool addInfoPanelRead = false;          // its "Чтение дерева" is down
};

// Turns a timer on or off. A timer without a positive interval stays off:
// it would otherwise fire on every pass of the event loop.
void armTimer(QTimer* timer, int intervalMs, bool enabled);

// The open top-level window of that object name, nullptr when none.
QWidget* topLevelWindow(const char* name);

class IMainWindow {
public:
    IMainWindow() = default;
    // The window's interface is gone from here on, while its widget's own
    // destructor still runs (and still sends it events).
    virtual ~IMainWindow() { m_alive->store(false); }
    IMainWindow(const IMainWindow&) = delete;
    IMainWindow& operator=(const IMainWindow&) = delete;
    // Whether the window's interface still stands (read by MainWindowPtr).
    std::shared_ptr<const std::atomic<bool>> aliveFlag() const { return m_alive; }

    // ---- The window itself: the parent of other windows, its status bar,
    // icon and state.
    virtual QMainWindow* mainWidget() = 0;

    // ---- The session's database.
    virtual db::Connection& connection() = 0;   // the program's one connection
    virtual QComboBox* databaseChooser() const = 0;   // the company databases of the server
    virtual void openDatabaseList() = 0;        // refills the chooser from the server
    // Re-logs the user into the database shown in the chooser; the silent
    // abort after its message when it stops.
    virtual void lcDBCloseUp() = 0;
    // The re-login after a restore or an applied configuration: false when
    // it stopped (the previous database stays in use).
    virtual bool reopenDatabase() = 0;
    virtual void mmCurrentBaseClick() = 0;      // shows or hides "Выбор базы данных"
    // The policy for an error that reached the event dispatch: true when it
    // was the lost connection (reported; the program ends).
    virtual bool applicationEventsException(std::exception_ptr error) = 0;
    virtual bool sessionStarted() const = 0;    // the post-login start-up has run

    // ---- Windows, menus and tool bars.
    virtual void openRegisteredWindow(const char* windowClass) = 0;   // nothing when none is registered
    virtual void closeOtherWindows() = 0;
    virtual void reapplyModuleSwitches() = 0;   // the module switches applied to their menu items again
    // The item of the main menu or of the grid's popup menu of that name, and
    // the button of one of the tool bars.
    virtual QAction* menuItem(const QString& name) const = 0;
    virtual ToolBarButton* toolButton(const QString& name) const = 0;
    virtual MainMenu* mainMenus() const = 0;

    // ---- The folder tree.
    virtual TreeList* folderTree() const = 0;
    virtual QToolBar* folderToolBar() const = 0;
    virtual QMenu* folderTreeMenu() const = 0;
    // The folder tree's popup menu; none while the tree may not be edited.
    virtual void setFolderTreePopup(QMenu* popup) = 0;
    virtual void refreshTree() = 0;
    // Focuses the folder (which loads its contacts); a folder closed to the
    // user is refused with a message and the silent abort.
    virtual void treeFindContact(int idTree) = 0;

    // ---- The contacts grid.
    virtual GridView* contactsGrid() const = 0;
    virtual MainGridModel* contactsGridModel() const = 0;
    virtual QToolBar* gridToolBar() const = 0;
    virtual QLabel* gridStatusLine() const = 0;   // the grid's status text
    virtual bool gridOpen() const = 0;          // the grid's query is open
    virtual int gridRowCount() const = 0;
    // The grid shows at least one row: what it has read already tells, so a
    // big folder is not counted to answer.
    virtual bool gridHasRows() const = 0;
    virtual int gridRowPosition() const = 0;    // the current row's place in display order, -1 without one
    virtual bool gridAtLastRow() = 0;           // no row after the current one (reading more of a big folder)
    virtual qint64 gridContactId() const = 0;   // the current row's contact, 0 without one
    virtual QList<qint64> selectedContactIds() const = 0;   // in row order
    virtual int stepGridRow(int step) = 0;      // moves the current row; the contact then current
    virtual bool locateContact(qint64 idContacts) = 0;
    // With the grid open: clears its selection and puts it on the contact.
    virtual void treeFindLocalContact(qint64 idContacts) = 0;
    // Unless the card already shows it: the contact's first allowed folder,
    // its grid row and its card, the grid keeping the focus.
    virtual void findIdContacts(qint64 idContacts) = 0;
    virtual void restructureTable() = 0;
    virtual void saveMainTable() = 0;           // stores the user's columns of the grid
    virtual void tbRefreshGridClick() = 0;
    virtual void mainDBGridDblClick() = 0;
    virtual void setGridLoadingMode() = 0;
    // The filter runner's last steps: the grid shows the filter's result.
    virtual void showFilterResult(int filterId) = 0;
    virtual void readEditFieldColors() = 0;
    virtual void markGridUserWidths(const QStringList& fields) = 0;   // widths typed for these fields are the user's
    virtual QColor rowColorBegin() const = 0;   // row colours of the grid
    virtual QColor rowColorEnd() const = 0;
    // Folders with more contacts are read as they are needed; -1: no limit.
    virtual int bigBranchLimit() const = 0;
    virtual void setBigBranchLimit(int limit) = 0;
    // Shows the warning about a folder over that limit; without one nothing is shown.
    virtual void setBigBranchWarning(std::function<void(const QString& text)> show) = 0;
    // The contacts of grid rows being dragged (the drop's source), as ids.
    virtual QStringList& draggedContactIds() = 0;
    // Shows the list of contacts that could not be unlinked from a folder.
    virtual void setUnlinkRefusals(std::function<void(const QStringList& lines)> show) = 0;

    // ---- The card and the panels beside the grid.
    virtual CardLink* cardLink() const = 0;   // nullptr: the program has no card
    // Installs the card (nullptr: none); the caller keeps it alive while installed.
    virtual void setCardLink(CardLink* link) = 0;
    // Opens the list's current contact in the read-only card; without it the
    // ordinary card opens read-only.
    virtual void setReadOnlyCardOpener(std::function<void()> open) = 0;
    virtual bool boolFuncReadOnly() = 0;        // the current contact is read-only for the user
    virtual void noteCardDeactivated() = 0;     // the card has just lost the activation
    virtual bool cardReopenedAtStart() const = 0;   // the start-up reopened the last session's card
    virtual bool cardShownAtStart() const = 0;      // the start-up is showing the card
    // The right side: the grid area above, then the additional-information
    // panel and the relation panel, which the relation link puts there.
    virtual QSplitter* rightSide() const = 0;
    virtual void setRelationLink(RelationLink* link) = 0;
    virtual SidePanelState& sidePanels() = 0;
    virtual void showAdditionalInfo() = 0;
    virtual void hideAdditionalInfo() = 0;

    // ---- Timers and services other parts drive.
    virtual QTimer* chatTimer() const = 0;
    virtual QTimer* pop3Timer() const = 0;
    virtual QTimer* bigTaskTimer() const = 0;   // the mailing run
    virtual QTimer* gridIntervalTimer() const = 0;   // the grid's timed refresh
    virtual QTimer* reminderTimer() const = 0;
    // Minutes before a reminder's time at which it is shown.
    virtual int minutesBeforeJob() const = 0;
    // The mailing task the next mailing run starts with (0: the due ones).
    virtual void setRunTaskId(int taskId) = 0;
    virtual int runTaskId() const = 0;
    // Trims the text, keeps its digits and dials them through the softphone.
    virtual void dialText(const QString& text) = 0;
    // The line under the contacts grid (the softphone's progress).
    virtual void showGridStatus(const QString& text) = 0;

    // ---- The softphone, which the telephony module registers; without one
    // the phone button finds no number to dial.
    struct Softphone {
        std::function<QString(const QString& text)> onlyDigits;   // the digits of the text, in order
        std::function<void(const QString& digits)> call;          // dials the number
        std::function<void()> prepare;                            // makes the module ready
    };
    static void registerSoftphone(Softphone phone);
    static const Softphone& softphone();

    // ---- The window registry: windows of the workspace by class name, and
    // windows that open for one object (a filter, a page), the object's id
    // handed to the opener, which answers whether it did what was asked.
    static void registerWindow(const QString& windowClass, std::function<void()> open);
    static bool windowAvailable(const char* windowClass);
    static QStringList registeredWindows();   // sorted
    static void openRegisteredWindowNow(const QString& windowClass);
    static void registerItemWindow(const QString& windowClass, std::function<bool(int id)> open);
    static bool itemWindowAvailable(const char* windowClass);
    static bool openItemWindowNow(const char* windowClass, int id);   // false: none or refused

    // ---- Services that need no window.
    // The session table on a worker's own connection (also after a reconnect).
    static void initWorkerSession(db::Connection& conn);
    // The name holds none of the characters a database name may not have.
    static bool checkDbName(const QString& name);
    // The longest company database name (the server's identifier limit).
    static bool dbNameFits(const QString& fullName);
    static void saveFormToRegistry(const QString& formName, int width, int height);
    static void loadFormFromRegistry(const QString& formName, int& width, int& height);

private:
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

// A main window held by a part that may outlive it: empty once the window's
// interface is gone. That is before its widget is: the widget's destructor
// still hides the window and deletes its children, and an event filter or a
// slot of a part that runs then must not call the interface.
class MainWindowPtr {
public:
    MainWindowPtr(IMainWindow* window = nullptr)
        : m_window(window), m_alive(window ? window->aliveFlag() : nullptr) {}
    IMainWindow* get() const { return m_alive && m_alive->load() ? m_window : nullptr; }
    IMainWindow* operator->() const { return get(); }
    operator IMainWindow*() const { return get(); }

private:
    IMainWindow* m_window;
    std::shared_ptr<const std::atomic<bool>> m_alive;
};

// The main window in use, nullptr before it is made and after it is gone;
// the same as a widget (a parent for other windows).
IMainWindow* mainWindow();
QWidget* mainWindowWidget();
// Installs the main window in use (nullptr: none).
void setMainWindow(IMainWindow* window);
