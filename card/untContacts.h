#pragma once

#include "card/CardElements.h"
#include "platform/db/Query.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QTabBar;
class QTabWidget;
class QToolBar;
class QToolButton;

// The contact card: one contact shown in the elements of the user's own card
// design. The window is built once and reused: closing hides it. It talks to
// the window that opens it through cardHost() (card/CardHost.h).
//
// The unit is split by concern: untContacts.cpp assembles the window and
// opens it, untContactsBuild.cpp builds the elements from the design rows,
// untContactsFill.cpp fills them for a contact, untContactsSave.cpp writes
// what the user types, untContactsNavigate.cpp leaves the card and steps
// between contacts.
class TfrmContacts : public QWidget {
    Q_OBJECT
public:
    explicit TfrmContacts(QWidget* parent = nullptr);
    ~TfrmContacts() override;

    // Opens the card of a contact: creates the window on first use (placed as
    // the user left it), then shows it, or refills it when it is shown.
    static TfrmContacts* OpenCard(int idContacts);
    // Frees the card (after a design change, on a database switch, at exit);
    // at exit the place and size are stored first.
    static void FreeCard(bool saveForm);

    TCardSurface* surface() const { return SecretPanel->surface(); }
    // The element control of that name, or nullptr.
    QWidget* element(const QString& name) const;
    // The component name of the active tab; shows the tab of that name.
    QString activePageName() const;
    void showPage(const QString& tabName);

    void ShowCurrentBlank();
    // Shows the list's contact without raising or activating the card (the
    // list keeps the focus); the element being edited is written first and
    // the active tab stays.
    void ShowListContact(int idContacts);
    void SaveForm();
    void NewPositionScrollBar();
    void UpdateStrings();
    // The close-query script allowed the last step to another contact.
    bool leaveAllowed() const { return LeaveAllowed; }

    // Handlers bound to the elements.
    void dxButtonEditButtonClick(TCardButtonEdit* edit);
    void dxButtonEditButtonReadOnlyClick();

    // Entering and leaving the elements: a value is written when the user
    // leaves its element, with its journal row.
    void dxEditEnter(QWidget* edit);            // Edit, with or without guide button
    void dxButtonEditEnter(QWidget* edit);      // DateEdit, TimeEdit
    void dxMemoEnter(TCardMemo* memo);
    void dxHyperLinkEditEnter(TCardLinkEdit* edit);
    void dxButtonEditLeave(TCardButtonEdit* edit);
    void dxHyperLinkEditLeave(TCardLinkEdit* edit);
    void dxMemoLeave(TCardMemo* memo);
    void dxDateEditLeave(TCardDateEdit* edit);
    void dxTimeEditLeave(TCardTimeEdit* edit);
    // The element is being edited (entered and not yet left).
    static bool isEditing(const QWidget* element);
    // Width in pixels of the control's text in its font.
    static int CompDxWidth(const QLineEdit* control);

    // Moving between contacts and the caption buttons: roll up or unroll,
    // pin, the close-query script.
    void sbTopClick();
    void sbBottomClick();
    void LMDCaptionButtons1Buttons0Click();
    void LMDCaptionButtons1Buttons2Click();
    void LMDCaptionButtons1Buttons3Click();
    bool isRolledUp() const;
    // What dialling from the grid's tool bar reads of the card: its page
    // control and the edit that was active at its last deactivation.
    QTabWidget* pageControl() const { return tabsheetContactsPlus; }
    QWidget* lastActiveEdit() const { return LastActiveEdit; }

    // The script editor of the card's close-query script; the card passes
    // the stored script. Empty until the editor exists.
    static std::function<void(const QString& script)> OpenCloseScriptEditor;
    // The duplicate check of an element under duplicate control and its
    // text. Empty until the check exists.
    std::function<void(const QString& element, const QString& text)> DuplicateCheck;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // ---- untContacts.cpp: the window, opening and showing.
    void buildWindow();
    void FormCreate();
    void FormShow();
    void openContactRow(int idContacts);

    // ---- untContactsBuild.cpp: the elements from the design rows.
    void CreateContacts();
    void CreateEdit();
    void CreateLinkEdit();
    void CreateDateEdit();
    void CreateTimeEdit();
    void CreateMemo();
    void CreateLabel();
    void CreateLabelSql();
    void CreateShape();
    void CreateGrid();
    void CreateLinkGrid();
    void CreateSqlImage();
    void applyEditLook(QWidget* w, bool lookSkipped);
    void applyLook(QWidget* w, bool withTab);
    void applyTabOrder();
    void bindElement(QWidget* w);

    // ---- untContactsFill.cpp: one contact's values.
    void CheckCardControlsReadOnly(QWidget* control, bool showButton, bool cardReadOnly, bool onlyRead);

    // ---- untContactsSave.cpp: writing what the user typed.
    void elementEnter(QWidget* w);
    void elementLeave(QWidget* w);
    void setEditLook(QWidget* w, bool editing);
    void dxDateEditDateChange(TCardDateEdit* edit);
    void dxTimeEditDateChange(TCardTimeEdit* edit);
    // The stored value of an element's field for the current contact; `found`
    // is false when the element has no field for the user.
    QVariant oldValue(const QString& element, bool* found = nullptr);
    // Writes a typed text through the save procedure (with the retry of a
    // decimal comma); throws what the second attempt throws. False when the
    // value was refused: the stored one is back in the edit and the reason shown.
    bool saveText(QLineEdit* edit, const QString& oldText);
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
    void saveDateTime(const QString& element, const QDate& date, const QTime& time);
    // Leaving a date or time edit: its look goes back and the change is
    // written, compared with the text entered.
    void leaveDateTimeEdit(QWidget* edit, const std::function<void()>& writeChange);
    void runDuplicateCheck(const QString& element, const QString& text);
    void showSaveError(QWidget* w, const QString& text);
    // Writes the element being edited, as leaving it would (deactivation,
    // stepping to another contact, closing).
    bool SavePendingEdit();

    // ---- untContactsNavigate.cpp: leaving the card, stepping between contacts.
    void FormClose();
    void ShowDeleteComponent();
    void FormActivate();
    void FormDeactivate();
    bool FormCloseQuery();
    // A wheel turn over the card: true when the card consumed it.
    bool FormMouseWheel(int delta);
    void moveToContact(int step);
    void stepContact(int step);
    void unroll();
    // Card event scripts.
    int ExecCardEventScript(const QString& event);
    int ExecRefreshEventScript();
    bool DoScriptCloseQuery(const QString& event, bool silent, bool mayWarn);

    // Controls.
    QTabWidget* tabsheetContactsPlus = nullptr;
    QWidget* tabsheetContactsInfo = nullptr;
    QWidget* tabsheetContactsAdditional = nullptr;
    QWidget* tabsheetContactsAdditionalSub = nullptr;
    QWidget* tbForEditPanel = nullptr;
    QTabBar* tbForEdit = nullptr;
    TCardScrollBox* SecretPanel = nullptr;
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

    std::unique_ptr<db::Query> qryContacts;        // the contact's row
    std::unique_ptr<db::Query> qryOpenComponents;  // the design rows
    std::unique_ptr<db::Query> qryShowBlank;       // the values
    std::unique_ptr<db::Query> qryContactTaskTop;
    std::unique_ptr<db::Query> qrySelectTask;

    bool FirstShow = false;
    int DeactivateCount = 0;
    bool LeaveAllowed = true;
    bool CloseAllowed = true;
    // The card's active control at the last deactivation when it is an edit or a grid.
    QPointer<QWidget> LastActiveEdit;
    QString HyperLinkDownText;

    // The contact the next filling shows: the one the opener or the last
    // step of the list made current.
    int m_rowContactId = 0;
    // Maximum lengths and types of the Contacts columns, read once per build
    // when the design has memo elements.
    QHash<QString, QPair<QVariant, QString>> m_columns;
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
};

extern TfrmContacts* frmContacts;

// Unit globals of the card. The read-only flag of the open card is the
// session's CardReadOnly (shell/Session.h).
extern int CurrentContactId;         // the contact of the open card
extern int FilledContactId;          // the contact last filled
extern bool CardDesignMode;          // design mode is on
extern bool CardLayoutChanged;       // the design was changed and not yet saved
extern bool ShowFillsCard;           // showing the window fills the card
extern bool SkipNextLinkClick;       // the next click on a hyperlink opens nothing
extern bool TabDragLocked;
extern QStringList DeletedElementNames;
// The user's "Скроллинг в карточке" option is off.
extern bool CardScrollingOff;
// The user's "Отключить прокрутку" option is on.
extern bool ListWheelDisabled;
// The roll-up caption button works; the pin switches it.
extern bool CardRollUpAllowed;
// Client and outer size of the card before it was rolled up; the client
// width is 0 while the card is not rolled up.
extern int RolledClientWidth, RolledClientHeight, RolledWidth, RolledHeight;

// Named strings of the card.
extern QString strsReadOnlyField, strsImageLoad, strsCardCaption, strsCardCaptionReadOnly,
    strsUndefinedState, strsSaveQuestion, strsSaveCaption, strsContactCaption, strsWrongType, strsNotSaved,
    strsDetails, strsFirstRecord, strsLastRecord, strsPinCard, strsCloseScript, strsBadDate, strsBadTime,
    strsNulCharacter, strsSavedRefreshFailed, strsSavedCheckFailed, strsCheckFailed;

namespace card {
// "m/d/yyyy h:n:s" as the fill procedure writes dates; invalid when unreadable.
QDateTime parseCardDate(const QString& text);
// A float value as the card shows it: decimal comma, no trailing zeros.
QString floatText(const QString& value);
}
