#pragma once

#include "shell/SingleWindow.h"
#include "card/CardElements.h"
#include "card/PageCellEdit.h"
#include "platform/db/Query.h"
#include "shell/LostConnection.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class ContactMailTab;
class CardImage;
class CardPageTab;
class QTabBar;
class QTabWidget;
class QToolBar;
class QToolButton;
namespace db { class ResultModel; }

// The contact card: one contact shown in the elements of the user's own card
// design. The window is built once and reused: closing hides it. It talks to
// the window that opens it through cardHost() (card/CardHost.h).
//
// The unit is split by concern: ContactCardWindow.cpp assembles the window and
// opens it, ContactCardWindowBuild.cpp builds the elements from the design rows,
// ContactCardWindowFill.cpp fills them for a contact, ContactCardWindowSave.cpp writes
// what the user types, ContactCardWindowNavigate.cpp leaves the card and steps
// between contacts.
class ContactCardWindow : public QWidget, public SingleWindow<ContactCardWindow> {
    Q_OBJECT
public:
    explicit ContactCardWindow(QWidget* parent = nullptr);
    ~ContactCardWindow() override;

    // Opens the card of a contact: creates the window on first use (placed as
    // the user left it), then shows it, or refills it when it is shown.
    static ContactCardWindow* openCard(int idContacts);
    // Frees the card (after a design change, on a database switch, at exit);
    // at exit the place and size are stored first.
    static void freeCard(bool saveForm);
    // While no card is made: the program's session prepares what the card's
    // first opening reads, without waiting (the main window asks when its
    // start-up is done).
    static void prepareAhead();

    CardSurface* surface() const { return secretPanel->surface(); }
    // The element control of that name, or nullptr.
    QWidget* element(const QString& name) const;
    // The component name of the active tab; shows the tab of that name.
    QString activePageName() const;
    void showPage(const QString& tabName);

    void showCurrentBlank();
    // Shows the list's contact without raising or activating the card (the
    // list keeps the focus); the element being edited is written first and
    // the active tab stays.
    void showListContact(int idContacts);
    void saveForm();
    void newPositionScrollBar();
    void updateTexts();
    // The close-query script allowed the last step to another contact.
    bool leaveAllowed() const { return mayLeave; }

    // Handlers bound to the elements.
    void editButtonClicked(CardButtonEdit* edit);
    void readOnlyEditButtonClicked();

    // Entering and leaving the elements: a value is written when the user
    // leaves its element, with its journal row.
    void editEntered(QWidget* edit);            // Edit, with or without guide button
    void buttonEditEntered(QWidget* edit);      // DateEdit, TimeEdit
    void memoEntered(CardMemo* memo);
    void linkEditEntered(CardLinkEdit* edit);
    void buttonEditLeft(CardButtonEdit* edit);
    void linkEditLeft(CardLinkEdit* edit);
    void memoLeft(CardMemo* memo);
    void dateEditLeft(CardDateEdit* edit);
    void timeEditLeft(CardTimeEdit* edit);
    // The element is being edited (entered and not yet left).
    static bool isEditing(const QWidget* element);
    // Width in pixels of the control's text in its font.
    static int textWidth(const QLineEdit* control);

    // Moving between contacts and the caption buttons: roll up or unroll,
    // pin, the close-query script.
    void sbTopClick();
    void sbBottomClick();
    void toggleRollUp();
    void toggleRollUpAllowed();
    void editCloseQueryScript();
    bool isRolledUp() const;
    // What dialling from the grid's tool bar reads of the card: its page
    // control and the edit that was active at its last deactivation.
    QTabWidget* pageControl() const { return tabsheetContactsPlus; }
    QWidget* lastActiveEdit() const { return lastFocusedEdit; }

    // The script editor of the card's close-query script; the card passes
    // the stored script. Empty until the editor exists.
    static std::function<void(const QString& script)> openCloseScriptEditor;
    // The picture file dialog of "Загрузка изображения".
    static std::function<QString(QWidget* parent, const QString& filter)> choosePictureFile;
    // The duplicate check of an element under duplicate control and its
    // text. Empty until the check exists.
    std::function<void(const QString& element, const QString& text)> duplicateCheck;

    // ---- ContactCardWindowPages.cpp: the page tabs.
    // (Re)opens the rows of the active page tab; false when they failed to open.
    bool showUserMakePage();
    // Rebuilds every page tab of the card (after page definitions changed);
    // nothing without a card.
    static void reopenAllPages();
    // Keeps every page grid's layout, period and totals in the settings store.
    void saveRegAllPages();
    CardPageTab* activePageTab() const;
    QList<CardPageTab*> pageTabs() const;
    bool pageItIsGuide(const QString& page, const QString& field);
    // The auto-calculation statements and result columns of the open page.
    const QStringList& autoCalcUpdates() const { return autoCalcUpdateStatements; }
    const QStringList& autoCalcFields() const { return autoCalcFieldNames; }
    // Recomputes the result columns of a row of the active page and shows
    // them; false (the row unchanged) when a statement failed.
    bool recalcPageRow(qint64 rowId);
    // Page scripts: a row event of the active page (0 no script, 1 run, 255
    // error; the answer's "Res"/"Res1" rows set cells of the row), the exit of
    // a card date field, and the script of a page column after its cell of
    // row `rowId` changed.
    int execPageRowEventScript(const QString& event, qint64 rowId);
    void doScriptCardDateExit(const QString& componentName, bool mayAsk);
    void execPageColumnScript(const QString& field, qint64 rowId);

    // ---- ContactCardWindowNewElement.cpp: elements the design dialogs add.
    // Builds on the open card the element of a design row just written, as
    // the card's next build would, with the card's handlers; the design
    // counts as changed. nullptr when the row is gone or not the user's to see.
    QWidget* addNewElement(int designRowId);
    // An SQL label shows its statement's answer for the open contact anew
    // (after its statement was written).
    void refreshSqlLabel(const QString& element);
    // The guide table of the guide of that display name at `at`: writes its
    // design row, reloads the list and adds the element; nullptr when no
    // row was written.
    QWidget* createNewGrid(const QString& guideName, QPoint at);

    // ---- CardLinkGrid.cpp, CardValueTable.cpp: link grids and value tables.
    // The view of the link grid that last had the focus: the main window's
    // phone button dials the number in its focused cell.
    QPointer<QWidget> lastFocusedLinkGrid;
    // A link-grid column takes its values from a guide.
    static bool isLinkGridColumnGuide(const QString& componentName, const QString& column);
    // Writes a typed cell of a link-grid row; false when the value was
    // already stored (nothing is written then).
    static bool linkGridEdited(int rowId, const QString& column, const QString& value);
    // Fills the link grids (first tables first) and value tables for the
    // card's contact; `madeFilled`: the first tables and value tables were
    // just made with the contact's rows, only the second tables are filled.
    void fillListElements(bool madeFilled = false);

    // ---- CardPropertiesEditor*.cpp: design mode. buttonUp(index) presses one
    // tool of the design tool bar and releases the others (indexes of
    // CardDesignHooks::Tool); the element dialogs call buttonUp(ClearTool)
    // when they close.
    void buttonUp(int index);
    // The pressed tool of the design tool bar.
    int pressedTool() const;
    // Where the next element is created (card-area coordinates).
    QPoint newElementPoint() const { return QPoint(newElementX, newElementY); }
    // Selects one element as a click in design mode does.
    void selectElement(QWidget* element);
    // The inspector: fills it from the selected element; applies its rows to
    // the element named in "КОМПОНЕНТ" (else the first selected one), to a
    // named one without its place, and to a named one keeping the scroll.
    void showInspector();
    void saveNewPropertyInComponent();
    void saveNewPropertyInComponentInName(const QString& name);
    void saveNewPropertyInComponentWithName(const QString& name);
    // The card area's scroll positions.
    QPoint scrollOffset() const;
    void setScrollOffset(const QPoint& offset);
    // Places an element on the card area keeping (or changing) its anchors
    // and alignment.
    void placeElement(QWidget* element, const QRect& rect);
    void placeElement(QWidget* element, const QRect& rect, const CardAnchors& anchors, CardAlign align);
    CardAnchors elementAnchors(QWidget* element) const;
    CardAlign elementAlign(QWidget* element) const;
    // The elements marked as selected, in the card area's child order.
    QList<QWidget*> selectedElements() const;

    // The mail tab (card/CardMailTab.h), made on first use.
    ContactMailTab* mailTab();
    // The mail tab brought forward on the letter `guid` (the contact's tab
    // when the user has no mail tab); true when the letter is shown.
    bool showLetter(const QString& guid);

    // ---- ContactCardWindowHistory.cpp: the history tab.
    void openHistoryContacts();
    void historyTabShown();
    void tbAddHistoryClick();
    void tbDeleteHistoryClick();
    void treeHistiryEdited(int row, int column, const QString& text);
    void treeHistiryDblClick();
    void mmChangeDateClick();
    void tbUserTaskClick();
    void tbCopyHistoryClick();
    void pmObjectClick();
    void showHistoryValues();
    void openHistoryFieldList();
    int currentHistoryEntry() const;
    void locateHistoryEntry(int entryId);
    // ---- CardTaskStrip.cpp: the task strip and the reminder list.
    void sbTaskPanelClick();
    void sbCloseTopPanelClick();
    void aLTaskClick();
    // Opens the field order window ("Список полей"); set by the design windows.
    static std::function<void()> doTableOpener;
    // The orders tab: made and filled by the warehouse module when it is
    // installed (the card has no orders tab without it).
    static std::function<QWidget*()> createOrdersTab;
    static std::function<void(QWidget* tab, int idContacts)> showOrders;
    // Fills the reminder windows' link to the card's history.
    static void installHistoryLink(std::function<int()>* currentEntry, std::function<void(int)>* reopenAndLocate,
                                   std::function<void()>* showHistoryPage);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // ---- ContactCardWindow.cpp: the window, opening and showing.
    void buildWindow();
    void setUp();
    void prepareOnShow();
    void openContactRow(int idContacts);
    // Adds what filling the card for a contact reads to a round that reads
    // it ahead in one round trip.
    // `gridsFilled`: the grids hold the contact's rows already (they were
    // just made with them), so their rows are not read again.
    // `elementsMade`: false while the elements are still to be made (every
    // SQL label of the design is read then).
    void readContactAhead(db::Round& round, int idContacts, bool gridsFilled = false, bool elementsMade = true);

    // ---- ContactCardWindowBuild.cpp: the elements from the design rows. The
    // link grids and value tables are made with the rows of `fillContact`
    // (0: empty); the filling that follows for that contact does not read
    // them a second time.
    void createContacts(int fillContact = 0);
    void createEdit();
    void createLinkEdit();
    void createDateEdit();
    void createTimeEdit();
    void createMemo();
    void createLabel();
    void createLabelSql();
    void createShape();
    void createGrid();
    void createLinkGrid();
    // Binds a link grid or value table just made to its rows: now, or once
    // the build has made every element.
    void bindGrid(const std::function<void()>& bind);
    void createSqlImage();
    // "Загрузка изображения" of a picture element: a chosen picture file
    // is stored in the element's contact column and shown.
    void pmLoadImageClick(CardImage* img);
    void applyLook(QWidget* w, bool withTab);
    void applyTabOrder();
    void bindElement(QWidget* w);

    // ---- ContactCardWindowFill.cpp: one contact's values.
    void checkCardControlsReadOnly(QWidget* control, bool showButton, bool cardReadOnly, bool onlyRead);
    void fillSqlLabel(QLabel* label, QString sql, int contactId);

    // ---- ContactCardWindowSave.cpp: writing what the user typed.
    void elementEnter(QWidget* w);
    void elementLeave(QWidget* w);
    void setEditLook(QWidget* w, bool editing);
    void dateEditChanged(CardDateEdit* edit);
    // A day picked in a date element's calendar.
    void datePicked(CardDateEdit* edit, const QDate& date);
    void timeEditChanged(CardTimeEdit* edit);
    // The stored value of an element's field for the current contact; `found`
    // is false when the element has no field for the user.
    QVariant oldValue(const QString& element, bool* found = nullptr);
    // Writes `value` into the element's field through the save routine
    // `routine` (UPDATE_EDIT or UPDATE_EDIT_Memo), only where the stored value
    // is still the one the card showed. Where a colleague has changed it since,
    // the user sees both values with who and when, and chooses: his own is
    // written over it (checked again), or the colleague's stays. False when
    // nothing was written.
    bool writeUnlessChanged(QWidget* element, const QString& routine, const QString& value);
    // The same with the save routine's call up to its value parameters
    // ("exec NAME :@a, ..., "), which `bindValue` binds; the element, the
    // contact, the user and the stored text the card showed follow.
    // `mine` is the user's value as the question shows it.
    bool writeUnlessChanged(QWidget* element, const QString& mine, const QString& call,
                            const std::function<void(db::Query&)>& bindValue);
    // The field's stored text as the card read it with the contact's row,
    // kept with the element (kStoredText); invalid when the card has none.
    void keepStoredText(QWidget* element, const QString& field);
    // Writes a typed text through the save procedure (with the retry of a
    // decimal comma); throws what the second attempt throws. False when the
    // value was refused (the stored one is back in the edit and the reason
    // shown) or the user kept a colleague's newer value.
    bool saveText(QLineEdit* edit);
    // Writes a typed text that differs from the stored one, with its journal
    // row; a refused value is put back and reported after `errorPrefix`.
    void writeChangedText(QLineEdit* edit, const QString& errorPrefix);
    // After a value was written: the list and the card are refreshed. The
    // value stays written whatever fails here; a failure is reported, and
    // `element`, when given, is shown with the stored value.
    // `written` false: the value was refused, and a failure here is only logged.
    void refreshAfterWrite(QWidget* element = nullptr, bool written = true);
    // Puts the stored value of the element's field into it.
    void showStoredValue(QWidget* element);
    // The duplicate check of an element after leaving it; a failure is
    // reported (`written`: the value itself was written before).
    void checkDuplicatesAfterLeave(const QString& element, const QString& text, bool written);
    // Writes a date and time of day through the date save procedure.
    // Writes the date (or, without one, the time of day) of a date or time
    // element over the stored date and time the card showed, only where
    // that is still stored (writeUnlessChanged). False when nothing was written.
    bool saveDateTime(QWidget* element, const QDate& date, const QTime& time);
    // The stored date and time the card showed for a date or time element;
    // the empty date (30.12.1899, midnight) for none.
    QDateTime shownDateTime(QWidget* element);
    // Leaving a date or time edit: its look goes back and the change is
    // written, compared with the text entered.
    void leaveDateTimeEdit(QWidget* edit, const std::function<void()>& writeChange);
    void runDuplicateCheck(const QString& element, const QString& text);
    void showSaveError(QWidget* w, const QString& text);
    // Writes the element being edited, as leaving it would (deactivation,
    // stepping to another contact, closing).
    bool savePendingEdit();

    // ---- CardPropertiesEditor*.cpp: design mode.
    friend class CardDesignFilter;
    void setUpDesignMode();
    void buildDesignToolBar();
    bool designEventFilter(QObject* o, QEvent* e);
    void tbForEditChange(int index);
    void enterDesignMode();
    // `closing`: the card closes, which asks its own question.
    void leaveDesignMode(bool closing = false);
    // The save question of a changed layout: "Да" stores it (Answer::Yes), "Нет"
    // throws it away (Answer::No); Answer::Abort when storing failed (the user was told).
    int askSaveLayout();
    void saveNewXy();
    void onClickNewElement(QWidget* element);
    void onClickMouseNewElement(QWidget* element, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint at);
    void secretPanelClick();
    void reactionForButtons();
    void newShape();
    void deleteComponent();
    void detachAllTag();
    void funkButtonLinkGridVisibleInvisible();
    void allControlDisabled();
    void stretchHandleMouseUp(Qt::MouseButton button, QPoint areaPoint, Qt::KeyboardModifiers shift);
    void paintDotGrid();
    void onLinkMouseUp(CardLinkEdit* link, QPoint at);
    QWidget* elementOf(QObject* o) const;

    // ---- ContactCardWindowNavigate.cpp: leaving the card, stepping between contacts.
    void finishOnClose();
    void showDeleteComponent();
    void refreshOnActivate();
    void formDeactivate();
    bool formCloseQuery();
    // A wheel turn over the card: true when the card consumed it.
    bool formMouseWheel(int delta);
    void moveToContact(int step);
    void stepContact(int step);
    // "Движение вверх" (-1) and "Движение вниз" (1).
    void stepByButton(int step);
    void unroll();
    // The caption row as the roll-up leaves it: rolled up, only the way back
    // ("Развернуть карточку") shows; unrolled, the save and close commands.
    void showRolledLook(bool rolled);
    // "Сохранить": writes the element being edited, as leaving it would, and
    // says what it did.
    void saveCommand();
    // Shrinks and moves the card so that its frame, title bar included,
    // is on the free area of its screen.
    void fitOnScreen(bool keepPlace);
    // Card event scripts.
    int execCardEventScript(const QString& event);
    int execRefreshEventScript();
    bool doScriptCloseQuery(const QString& event, bool silent, bool mayWarn);

    // ---- ContactCardWindowPages.cpp: the page tabs.
    void setupPageTabs();
    void buildPageTabs();   // createPagesFromBase, its failure shown
    void createPagesFromBase();
    void tabsheetContactsPlusChanging(int leavingIndex);
    void tabsheetContactsPlusChange();
    void pmNextPageClick();
    void pageGridGroupingChanged(CardPageTab* tab);
    void savePageGrid(CardPageTab* tab, bool withDatabase);
    void gridExit(CardPageTab* tab);
    void recalcRowOf(CardPageTab* tab, qint64 rowId);   // throws what a statement throws
    void pageFormulaChanged(const QString& page, const QString& field, bool computed);
    // An open page tab shows the rows of the contact the card shows now.
    void followContactOnPageTab();
    QAction* pmNextPage = nullptr;
    QPointer<CardPageTab> leavingPageGrid;
    int m_lastTabIndex = 0;
    QStringList autoCalcUpdateStatements;
    QStringList autoCalcFieldNames;

    void buildTaskStrip();
    // The mail tab (ContactCardWindowMail.cpp).
    void buildMailTab();
    void mailTabShown();
    void followContactOnMailTab();
    ContactMailTab* m_mailTab = nullptr;   // made when the tab is first needed
    // The history tab (ContactCardWindowHistory.cpp): its widgets are made when
    // it is first shown (most openings of the card never show it).
    void watchHistoryTab();
    void buildHistoryTab();
    void swallowHistoryShown();
    // The history rights of the user's roles, kept for a tab made later.
    void applyHistoryRights(bool readOnly);
    bool m_historyRightsReadOnly = false;
    // An open history tab shows the journal of the contact the card shows now.
    void followContactOnHistoryTab();
    // The orders tab (ContactCardWindowOrders.cpp).
    void buildOrdersTab();
    void followContactOnOrdersTab();
    QWidget* tabsheetOrders = nullptr;
    bool historyReadOnly() const;
    pagecell::EditTime historyEditRule();
    int historyEntryAt(int row) const;
    bool historyEntryChangeable(int entryId, bool tell);
    class GridView* treeHistiry = nullptr;
    class GridView* historyValuesGrid = nullptr;
    db::ResultModel* m_historyModel = nullptr;
    db::ResultModel* m_inspectorModel = nullptr;
    QLabel* pnlText = nullptr;
    QToolBar* toolBarHistory = nullptr;
    QToolButton* tbAddHistory = nullptr;
    QToolButton* tbDeleteHistory = nullptr;
    QToolButton* tbUserTask = nullptr;
    QToolButton* tbCopyHistory = nullptr;
    class QMenu* pmHistory = nullptr;
    bool historyWheelFree = true;

    // Controls.
    QTabWidget* tabsheetContactsPlus = nullptr;
    QWidget* tabsheetContactsInfo = nullptr;
    QWidget* tabsheetContactsAdditional = nullptr;
    QWidget* tabsheetContactsAdditionalSub = nullptr;
    QWidget* tbForEditPanel = nullptr;
    QTabBar* tbForEdit = nullptr;
    CardScrollBox* secretPanel = nullptr;
    QWidget* pbPoint = nullptr;
    QWidget* pnlTop = nullptr;
    QLabel* lbUser = nullptr;
    QLabel* leTask = nullptr;
    QLabel* lbBegin = nullptr;
    QLabel* lbEnd = nullptr;
    QToolButton* sbTaskPanel = nullptr;
    QToolButton* sbTop = nullptr;
    QToolButton* sbBottom = nullptr;
    QToolButton* sbProjects = nullptr;
    QLabel* aLTask = nullptr;
    QWidget* pnlBottom = nullptr;
    QToolBar* editToolBar = nullptr;
    QWidget* pnlCaption = nullptr;
    QToolButton* btnRollUp = nullptr;
    QToolButton* btnPin = nullptr;
    QToolButton* btnCloseScript = nullptr;
    class QPushButton* btnSave = nullptr;
    class QPushButton* btnClose = nullptr;
    QLabel* lbCommandDone = nullptr;   // what the last save command did, or colleagues changed

    std::unique_ptr<db::Query> qryContacts;        // the contact's row
    std::unique_ptr<db::Query> qryOpenComponents;  // the design rows
    std::unique_ptr<db::Query> qryShowBlank;       // the values
    std::unique_ptr<db::Query> qryContactTaskTop;
    std::unique_ptr<db::Query> qrySelectTask;

    bool firstShow = false;
    int deactivateCount = 0;
    bool mayLeave = true;
    bool closeAllowed = true;
    // The card's active control at the last deactivation when it is an edit or a grid.
    QPointer<QWidget> lastFocusedEdit;
    QString hyperLinkDownText;
    // Design mode: the grab handles, the tool bar's buttons by index, where
    // the next element goes, and the page tab shown before a change.
    class CardGrabHandles* stretchHandle = nullptr;
    QList<class QAction*> m_designTools;
    int newElementX = 0;
    int newElementY = 0;
    int m_lastPageIndex = 0;
    // The application-wide filter of design mode; removed before the card goes.
    QObject* m_designFilter = nullptr;
    bool m_switchingMode = false;
    int m_heightBeforeDesign = 0;   // the card's height when design mode was entered

    // The contact the next filling shows: the one the opener or the last
    // step of the list made current.
    int m_rowContactId = 0;
    // The contact whose rows the grids were made with by the last build, until
    // the filling that follows it (0: none).
    int m_gridsMadeFor = 0;
    // What the first filling after a build reads, read ahead in the build's
    // round trip for `m_gridsMadeFor`; dropped when a memo column is widened
    // during the build (the filling then reads for itself).
    std::unique_ptr<db::Round> m_fillAhead;
    // While a build makes the elements: the link grids' and value tables'
    // bindings to their rows, run once every element is made (they take
    // what the build's round trip reads, while the server still reads it).
    QList<std::function<void()>>* m_gridBindings = nullptr;
    // Maximum lengths and types of the Contacts columns, read once per build
    // when the design has memo elements.
    QHash<QString, QPair<QVariant, QString>> m_columns;
    QHash<QString, QString> m_sqlLabels;   // SQL label element -> its query
    // Values whose save met a connection that could not be restored; named
    // with the card's edited values when the program ends (unsavedValues).
    QList<lostconnection::UnsavedValue> m_lostSaves;
    void noteLostSave(const QWidget* element, const QString& value);
    // Every value typed into this card and not stored: the saves that met a
    // lost connection and the elements being edited with a changed text.
    QList<lostconnection::UnsavedValue> unsavedValues() const;
    bool m_cardShown = false;
    bool m_noMemoInEdit = true;
    bool m_noEditInEdit = true;
    int m_stripWidth = 70;
    // The wheel event last handled (a wheel event passes the filter once per
    // widget it propagates to).
    const QEvent* m_lastWheel = nullptr;
    quint64 m_lastWheelTime = 0;
    QPointer<QObject> m_lastWheelReceiver;
    // Wheel turn not yet stepped: small (touchpad) deltas add up to a notch
    // of 120 before the card steps; a turn the other way or a pause starts anew.
    int m_wheelRest = 0;
    qint64 m_wheelRestAt = 0;
    // Fillings of the card so far: a step of the list that already showed the
    // new contact in the card is not filled twice.
    quint64 m_fillCount = 0;
    // Hears what colleagues save (ColleagueChanges), so the card shows a
    // colleague's value, and a page tab his rows, without a refresh by hand.
    bool m_hearsColleagues = false;
    void listenForColleagues();
    // A colleague saved the shown contact: the card shows his values and
    // says on its status line which fields he changed, who and when.
    void colleagueSaved(const QSet<qint64>& contactIds);
    void colleagueChangedPage(qint64 contactId, const QString& pageTable);
    // An administrator deleted a contact field: the card drops its elements
    // (one being typed into stays until its save is told).
    void colleagueDeletedField(const QString& column);
    // Takes an element whose field is gone off the card for good.
    void dropElement(QWidget* element);
    // What the writes since the last "Сохранить" did, by the fields'
    // captions: written, left as a colleague saved them (the user kept his
    // value), or refused with a message.
    struct SaveOutcome {
        QStringList written, keptColleagues, notWritten;
    };
    SaveOutcome m_saveOutcome;
};


// Unit globals of the card. The read-only flag of the open card is the
// session's cardsReadOnly (shell/Session.h).
extern int openContactId;         // the contact of the open card
extern int filledContactId;          // the contact last filled
extern bool cardDesignMode;          // design mode is on
extern bool cardLayoutChanged;       // the design was changed and not yet saved
extern bool showFillsCard;           // showing the window fills the card
extern bool skipNextLinkClick;       // the next click on a hyperlink opens nothing
extern bool tabDragLocked;
extern QStringList deletedElementNames;
extern bool inspectorTextChanged;    // the inspector's "Текст" row was edited and not yet applied
// The user's "Скроллинг в карточке" option is off.
extern bool cardScrollingOff;
// The user's "Отключить прокрутку" option is on.
extern bool listWheelDisabled;
// The roll-up caption button works; the pin switches it.
extern bool cardRollUpAllowed;
// Client and outer size of the card before it was rolled up; the client
// width is 0 while the card is not rolled up.
extern int rolledClientWidth, rolledClientHeight, rolledWidth, rolledHeight;

// Named strings of the card.
extern QString strsReadOnlyField, strsImageLoad, strsCardCaption, strsCardCaptionReadOnly,
    strsUndefinedState, strsSaveQuestion, strsSaveCaption, strsContactCaption, strsWrongType, strsNotSaved,
    strsDetails, strsFirstRecord, strsLastRecord, strsPinCard, strsCloseScript, strsBadTime,
    strsNulCharacter, strsSavedRefreshFailed, strsSavedCheckFailed, strsCheckFailed, strsLoadImage;

namespace card {
// "m/d/yyyy h:n:s" as the fill procedure writes dates; invalid when unreadable.
QDateTime parseCardDate(const QString& text);
}
