#pragma once

#include "card/CardElements.h"
#include "platform/db/Query.h"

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

// What the card asks of the window that opens it (the main window's contacts
// list). The main window fills these when it is built; each may stay empty.
struct TCardHost {
    // Moves the list's current row one up (-1) or down (+1) and returns the
    // contact now current; 0 when there is no row to move to.
    std::function<int(int step)> stepContact;
    // The read-only rule of the contact for the user.
    std::function<bool(int idContacts)> isReadOnly;
    // The main menu's "Проекты" item is visible.
    std::function<bool()> projectsVisible;
    // The card design was changed: the list stores and rebuilds its columns.
    std::function<void()> designChanged;
    // The close script asked for the contacts list to be refreshed.
    std::function<void()> refreshList;
};
extern TCardHost CardHost;

// The contact card: one contact shown in the elements of the user's own card
// design. The window is built once and reused: closing hides it.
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

    // Controls other windows use.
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

    std::unique_ptr<db::Query> qryContacts;        // the contact's row
    std::unique_ptr<db::Query> qryOpenComponents;  // the design rows
    std::unique_ptr<db::Query> qryShowBlank;       // the values
    std::unique_ptr<db::Query> qryContactTaskTop;
    std::unique_ptr<db::Query> qrySelectTask;

    int NewElementX = 0;
    int NewElementY = 0;
    bool FirstShow = false;
    int DeactivateCount = 0;
    bool LeaveAllowed = true;

    TCardSurface* surface() const { return SecretPanel->surface(); }
    // The element control of that name, or nullptr.
    QWidget* element(const QString& name) const;

    void CreateContacts();
    void ShowCurrentBlank();
    void CheckCardControlsReadOnly(QWidget* control, bool showButton, bool cardReadOnly, bool onlyRead);
    void SaveForm();
    void NewPositionScrollBar();
    void ShowDeleteComponent();
    void UpdateStrings();

    // Card event scripts.
    int ExecCardEventScript(const QString& event);
    int ExecRefreshEventScript();
    bool DoScriptCloseQuery(const QString& event, bool silent, bool mayWarn);

    // Handlers bound to the elements.
    void dxButtonEditButtonClick(TCardButtonEdit* edit);
    void dxButtonEditButtonReadOnlyClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void buildWindow();
    void stepContact(int step);
    void openContactRow(int idContacts);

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

    // The contact the next filling shows: the one the opener or the last
    // step of the list made current.
    int m_rowContactId = 0;
    // Maximum lengths and types of the Contacts columns, read once per build
    // when the design has memo elements.
    QHash<QString, QPair<QVariant, QString>> m_columns;
    bool m_cardShown = false;
    bool m_closeAllowed = true;
    bool m_noMemoInEdit = true;
    bool m_noEditInEdit = true;
    int m_stripWidth = 70;
};

extern TfrmContacts* frmContacts;

// Unit globals of the card.
extern int CurrentContactId;         // the contact of the open card
extern int FilledContactId;          // the contact last filled
extern bool CardDesignMode;          // design mode is on
extern bool CardLayoutChanged;       // the design was changed and not yet saved
extern bool ShowFillsCard;           // showing the window fills the card
extern bool SkipNextLinkClick;       // the next click on a hyperlink opens nothing
extern bool TabDragLocked;
extern QStringList DeletedElementNames;
// The open card's contact is read-only for the user.
extern bool CardReadOnly;
// The user's "Скроллинг в карточке" option is off.
extern bool CardScrollingOff;
// The user's "Отключить прокрутку" option is on.
extern bool ListWheelDisabled;

// Named strings of the card.
extern QString strsReadOnlyField, strsImageLoad, strsCardCaption, strsCardCaptionReadOnly,
    strsUndefinedState, strsSaveQuestion, strsSaveCaption, strsContactCaption;

namespace card {
// A colour written as a colour constant name ("clRed", "clBtnFace") or a
// number (decimal, or hexadecimal after "$"), stored as BGR; invalid when
// the text is neither.
QColor colorFromText(const QString& text);
// "m/d/yyyy h:n:s" as the fill procedure writes dates; invalid when unreadable.
QDateTime parseCardDate(const QString& text);
// A float value as the card shows it: decimal comma, no trailing zeros.
QString floatText(const QString& value);
}
