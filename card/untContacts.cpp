/*
 * A window for one contact is built from a per-user set of design rows, filled with that contact's
 * values, and each edited value is written back when its element is left. OpenCard leads through
 * the show event to FormShow, which has CreateContacts build the widgets and ShowCurrentBlank fill
 * them. Focus events caught by eventFilter drive the enter and leave handlers, whose writers end
 * in refreshAfterWrite and so in a new fill. File-level variables carry the current contact,
 * read-only state and rolled-up size between these steps. Elements must exist before a fill, and a
 * pending edit must be saved before the current contact changes.
 */
#include "card/untContacts.h"

#include "card/MainCardServices.h"
#include "guides/untGuide.h"
#include "platform/widgets/DateCodec.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "shell/Abort.h"
#include "shell/NamedStrings.h"
#include "shell/untDMFunction.h"
#include "shell/untDialogs.h"
#include "shell/untMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Callbacks into the surrounding program. Each one may be left unset, so the code tests a callback
// before calling it; keep that test when adding a call.
TCardHost CardHost;
// The one open card, or null. OpenCard reuses the window it points to, and a null makes the next
// OpenCard build a new one, which is how a changed design gets rebuilt.
TfrmContacts* frmContacts = nullptr;

// The contact that old values are read for and edits are written to. ShowCurrentBlank changes it
// after the elements are filled, so anything still waiting to be written has to go out before a
// move to another contact.
int CurrentContactId = 0;
int FilledContactId = 0;
// While this is set, entering an element does not mark it as edited and leaving it writes nothing.
bool CardDesignMode = false;
// FormClose asks about saving when this is set, and afterwards discards the whole window instead
// of keeping it for reuse.
bool CardLayoutChanged = false;
// FormShow builds and fills the card only while this is set. The roll-up button clears it while it
// changes the window, so that a show event in that time does not refill the elements.
bool ShowFillsCard = true;
bool SkipNextLinkClick = false;
bool TabDragLocked = false;
QStringList DeletedElementNames;
bool CardReadOnly = false;
bool CardScrollingOff = true;
// FormClose reloads this from the registry. While it is set, FormMouseWheel does not change the
// contact.
bool ListWheelDisabled = false;
bool CardRollUpAllowed = true;
// RolledClientWidth doubles as the rolled-up flag: above zero means the card is rolled up, and
// unroll sets it back to zero. The client pair is what unroll and SaveForm use to get the full
// size back.
int RolledClientWidth = 0, RolledClientHeight = 0, RolledWidth = 0, RolledHeight = 0;
std::function<void(const QString&)> TfrmContacts::OpenCloseScriptEditor;

// These hold no text until UpdateStrings has run. FormCreate therefore calls it first, before it
// uses strsPinCard and strsCloseScript as button hints.
QString strsReadOnlyField, strsImageLoad, strsCardCaption, strsCardCaptionReadOnly, strsUndefinedState,
    strsSaveQuestion, strsSaveCaption, strsContactCaption, strsWrongType, strsNotSaved, strsDetails, strsFirstRecord,
    strsLastRecord, strsPinCard, strsCloseScript;

namespace {

// The connection is looked up through the main window on each call, so frmMain must exist before a
// card is constructed: the constructor already creates its queries on this connection.
db::Connection& cn()
{
    return frmMain->mainADOConnection;
}

// The window's named strings: Russian (active) and English.
const NamedString kStrings[] = {
    {&strsReadOnlyField, "Вам запрещено редактирование этого поля.", "You may not edit this field."},
    {&strsImageLoad, "Загрузка элемента изображения: ", "Loading the picture element: "},
    {&strsCardCaption, "Карточка", "Card"},
    {&strsCardCaptionReadOnly, "Карточка (чтение)", "Card (read only)"},
    {&strsUndefinedState, "Неопределенное состояние", "Undefined state"},
    {&strsSaveQuestion, "Свойства контакта были изменены. Сохранить изменения?",
     "The card design was changed. Save the changes?"},
    {&strsSaveCaption, "Сохранение", "Saving"},
    {&strsContactCaption, "Контакт", "Contact"},
    {&strsWrongType, "Вы внесли значение неправильного типа. Изменения не внесены.",
     "The value is of a wrong type. Nothing was changed."},
    {&strsNotSaved, "Изменения не внесены.", "Nothing was changed."},
    {&strsDetails, "Подробности:", "Details:"},
    {&strsFirstRecord, "Вы находитесь на первой записи.", "This is the first record."},
    {&strsLastRecord, "Вы находитесь на последней записи.", "This is the last record."},
    {&strsPinCard, "Закрепить карточку", "Pin the card"},
    {&strsCloseScript, "Скрипт на попытку закрытия карточки", "Script run when the card is closed"},
};

// Reads a flag column whatever type the database gives it. Null is false, a boolean is taken as it
// is, and other types go through toInt: 2 or the text "1" is true, while 0 or text that is not a
// number, such as "yes", is false.
bool truthy(const QVariant& v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.toInt() != 0;
}

// Row of the open design query: the first column of a name is the computed
// one; the stored component_position value is the last column of that name.
struct DesignRow {
    // A reference, not a copy of the record: each lookup reads the query's current row. A
    // DesignRow is therefore valid for one row and must not be used after the query moves on or
    // closes.
    const db::Query& q;
    QVariant operator[](const char* name) const { return q.fieldByName(QString::fromLatin1(name)); }
    QVariant stored(const char* name) const
    {
        const auto res = q.result();
        const QStringList& cols = res->columnNames();
        // Searching from the end finds the last column of that name. With columns id, Width, X,
        // Width the stored width is at index 3, while a search from the front would stop at the
        // computed one at index 1. An unknown name gives an invalid value.
        for (int i = cols.size() - 1; i >= 0; --i)
            if (cols[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return res->value(q.recNo(), i);
        return {};
    }
};

// The arguments come in the order top, bottom, left, right, as in the design columns. A set top
// flag replaces the default pair, so left must then be stored as well to stay. Without a top flag
// the default left and top remain: bottom alone gives left, top and bottom, which ties the element
// to both horizontal edges.
TCardAnchors anchorsOf(const QVariant& top, const QVariant& bottom, const QVariant& left, const QVariant& right)
{
    TCardAnchors a;   // left and top
    if (truthy(top))
        a = TCardAnchors{false, true, false, false};
    if (truthy(bottom))
        a.bottom = true;
    if (truthy(left))
        a.left = true;
    if (truthy(right))
        a.right = true;
    return a;
}

// An invalid colour means that none is stored, and the widget then keeps the palette it has. Three
// roles are set because widgets paint from different ones: text fields use Base, while labels use
// Window. Automatic filling is needed as well, since a plain label does not paint its own
// background.
void setBackground(QWidget* w, const QColor& c)
{
    if (!c.isValid())
        return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Button, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// A grid element's place, anchors and background (200 wide when no width is stored).
void placeGridPanel(TCardSurface* surface, TCardGridPanel* p, const DesignRow& row)
{
    const int w = row["Width"].toInt();
    surface->place(p, QRect(row["X"].toInt(), row["Y"].toInt(), w > 0 ? w : 200, row["Height"].toInt()),
                   anchorsOf(row["AnchorsTop"], row["AnchorsBottom"], row["AnchorsLeft"], row["AnchorsRight"]));
    setBackground(p->grid(), colorcodec::fromBgr(row["Color"].toLongLong()));
    p->show();
}

// Text is the role that edits draw with and WindowText the one for labels, so setting both serves
// either kind. An invalid colour changes nothing.
void setFontColor(QWidget* w, const QColor& c)
{
    if (!c.isValid())
        return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

// Covers single-line and multi-line edits. For another kind of widget the call does nothing, so
// callers need not test the kind first.
void setReadOnly(QWidget* w, bool ro)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setReadOnly(ro);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setReadOnly(ro);
}

// The size given to an edit whose stored look is skipped by applyEditLook.
const QSize kDefaultEditSize(121, 21);
// The element kinds that take part in the tab chain. Labels, shapes, pictures and grids are left
// out even when their row has a tab number.
const QSet<QString> kTabKinds = {QStringLiteral("Edit"), QStringLiteral("DateEdit"), QStringLiteral("TimeEdit"),
                                 QStringLiteral("Memo"), QStringLiteral("LinkEdit")};

// Plain text replacement with the values at the moment of the call: with contact 57,
// "id=_NUMBER_CONTACTS_" becomes "id=57". Call it right before the script runs, because the
// current contact may change in between.
QString placeholders(QString script)
{
    script.replace(QLatin1String("_NUMBER_CONTACTS_"), QString::number(CurrentContactId));
    script.replace(QLatin1String("_ID_USER_"), QString::number(CurrentUserId));
    return script;
}

// The script of a card event; `present` is false when the scripts table is
// missing or the event has no (or an empty) script.
QString eventScript(const QString& event, bool* present)
{
    *present = false;
    db::Query q(cn(), QStringLiteral("select SQL_SCRIPT from Contacts_SqlScript where Event = :@event"));
    q.setParam(QStringLiteral("event"), event);
    try {
        q.open();
    } catch (const db::DbError& e) {
        // A database without the scripts table counts as one without scripts. Other database
        // errors go on to the caller, and each caller has its own answer to them.
        if (e.sqlState() == QLatin1String(db::sqlstate::UndefinedTable))
            return {};
        throw;
    }
    if (q.isEmpty())
        return {};
    const QString text = q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString();
    *present = !text.trimmed().isEmpty();
    return text;
}

} // namespace

namespace card {

// Tries a colour name first, without regard to case, then a number. Numbers have blue in the high
// byte and red in the low one, so 255 is red and $FF0000 is blue. Text that is neither gives an
// invalid colour, which callers take to mean "leave the colour alone".
QColor colorFromText(const QString& text)
{
    static const QHash<QString, qint64> names = {
        {"clblack", 0x000000}, {"clmaroon", 0x000080}, {"clgreen", 0x008000}, {"clolive", 0x008080},
        {"clnavy", 0x800000}, {"clpurple", 0x800080}, {"clteal", 0x808000}, {"clgray", 0x808080},
        {"clsilver", 0xC0C0C0}, {"clred", 0x0000FF}, {"cllime", 0x00FF00}, {"clyellow", 0x00FFFF},
        {"clblue", 0xFF0000}, {"clfuchsia", 0xFF00FF}, {"claqua", 0xFFFF00}, {"clltgray", 0xC0C0C0},
        {"cldkgray", 0x808080}, {"clwhite", 0xFFFFFF}, {"clmoneygreen", 0xC0DCC0}, {"clskyblue", 0xF0CAA6},
        {"clcream", 0xF0FBFF}, {"clmedgray", 0xA4A0A0},
        {"clscrollbar", 0xFF000000}, {"clbackground", 0xFF000001}, {"clactivecaption", 0xFF000002},
        {"clinactivecaption", 0xFF000003}, {"clmenu", 0xFF000004}, {"clwindow", 0xFF000005},
        {"clwindowframe", 0xFF000006}, {"clmenutext", 0xFF000007}, {"clwindowtext", 0xFF000008},
        {"clcaptiontext", 0xFF000009}, {"clactiveborder", 0xFF00000A}, {"clinactiveborder", 0xFF00000B},
        {"clappworkspace", 0xFF00000C}, {"clhighlight", 0xFF00000D}, {"clhighlighttext", 0xFF00000E},
        {"clbtnface", 0xFF00000F}, {"clbtnshadow", 0xFF000010}, {"clgraytext", 0xFF000011},
        {"clbtntext", 0xFF000012}, {"clinactivecaptiontext", 0xFF000013}, {"clbtnhighlight", 0xFF000014},
        {"cl3ddkshadow", 0xFF000015}, {"cl3dlight", 0xFF000016}, {"clinfotext", 0xFF000017},
        {"clinfobk", 0xFF000018},
    };
    const QString t = text.trimmed();
    const auto it = names.constFind(t.toLower());
    if (it != names.constEnd())
        return colorcodec::fromBgr(*it);
    bool ok = false;
    qint64 v = 0;
    // Three spellings are read: "$0000FF" and "0x0000FF" as hexadecimal, and "255" as decimal. All
    // three give the same red.
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok)
        return {};
    return colorcodec::fromBgr(v);
}

// Reads month/day/year with an optional time, for example "03/15/2024 14:05". The order is fixed
// and does not follow the user's locale. Text that does not fit the pattern gives an invalid date
// and time.
QDateTime parseCardDate(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{1,4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3}))?)?)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    // Groups that did not match read as 0, so a date without a time gets midnight. The values
    // themselves are checked below: "13/05/2024" fits the pattern but fails there, because there
    // is no month 13.
    const QDate d(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

// Turns a number with a decimal point into the form shown on the card: "12.50" becomes "12,5" and
// "3.000" becomes "3". Empty text stays empty.
QString floatText(const QString& value)
{
    QString t = value;
    if (t.isEmpty())
        return t;
    const int dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        t[dot] = QLatin1Char(',');
    // Zeros are cut only behind a decimal comma. Without this test "100" would shrink to "1".
    if (t.contains(QLatin1Char(','))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
    }
    // When the zeros were all that followed the comma, the comma is now last and goes too.
    if (t.endsWith(QLatin1Char(',')))
        t.chop(1);
    return t;
}

} // namespace card

// ---------------------------------------------------------------------------
// Window

TfrmContacts::TfrmContacts(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmContacts"));
    // CustomizeWindowHint drops the default title buttons, so the window has just what is listed
    // here: a title, a system menu and a close button, with no minimise or maximise. It also stays
    // above the other windows.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSize(8);
    setFont(f);
    resize(1355, 810);

    // These queries live as long as the window. They are opened later, and each refill closes
    // them, sets new parameters and opens them again.
    qryContacts = std::make_unique<db::Query>(cn(), QStringLiteral("select * from contacts where id_contacts=:@id_contacts"));
    qryOpenComponents = std::make_unique<db::Query>(cn(), QStringLiteral("exec SELECT_FIELD_COMPONENT2 :@id_user"));
    qryShowBlank = std::make_unique<db::Query>(cn(), QStringLiteral("exec fsSELECT_ShowBlanc :@id_user, :@id_contacts"));
    qryContactTaskTop = std::make_unique<db::Query>(
        cn(), QStringLiteral("select cr.id, cr.id_user, cr.Date_Begin, cr.Date_End, cr.Flag_Delete, cr.id_TaskCondition, "
                             "isnull(tc.name,'') as TNAME, tu.Name as UserName from contact_responsible cr "
                             "left join TaskCondition tc on cr.id_taskcondition=tc.id "
                             "left join tUser tu on cr.id_user=tu.id_user where id_contacts=:@id_contacts"));
    qrySelectTask = std::make_unique<db::Query>(
        cn(), QStringLiteral("select * from UserTask where id_user=:@id_user and (IsExecuted=:@NotIsExecuted1 or "
                             "IsExecuted=:@NotIsExecuted2) and DateTime<:@DateTime and id_contacts=:@id_contacts"));

    // buildWindow must come first, because FormCreate works on the buttons and tabs it creates.
    // The application-wide filter goes in last, when the widgets its handler relies on exist.
    buildWindow();
    FormCreate();
    // The wheel anywhere over the card reaches the card first.
    qApp->installEventFilter(this);
}

TfrmContacts::~TfrmContacts()
{
    // Taken off before the widgets go, so that application events no longer pass through a card
    // that is being destroyed.
    qApp->removeEventFilter(this);
    // After a design change FormClose clears the pointer and leaves the deletion for later, so a
    // new card may already be open when the old one is destroyed. The comparison keeps the old
    // card from wiping out the pointer to the new one.
    if (frmContacts == this)
        frmContacts = nullptr;
}

// Lays out the fixed frame and reads no data: the caption strip on top, then the tabs. The first
// tab has a status row, a column of tool buttons, the scrolling surface for the design elements
// and a bottom toolbar. The status row and the bottom toolbar start hidden.
void TfrmContacts::buildWindow()
{
    setWindowTitle(QStringLiteral("Контакт"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    root->setSpacing(0);
    // The caption buttons: roll-up, pin and the close-query script. The
    // rolled-up card keeps only this strip.
    pnlCaption = new QWidget(this);
    pnlCaption->setObjectName(QStringLiteral("pnlCaption"));
    auto* caption = new QHBoxLayout(pnlCaption);
    caption->setContentsMargins(2, 0, 2, 0);
    caption->setSpacing(1);
    // The stretch comes before the buttons and so pushes them to the right end of the strip.
    caption->addStretch(1);
    auto captionButton = [this, caption](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(pnlCaption);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setIconSize(QSize(12, 12));
        caption->addWidget(b);
        return b;
    };
    btnRollUp = captionButton("btnRollUp", QStyle::SP_TitleBarShadeButton);
    btnRollUp->setStyleSheet(QStringLiteral("background-color: #F0FFFF"));
    btnPin = captionButton("btnPin", QStyle::SP_DialogYesButton);
    btnCloseScript = captionButton("btnCloseScript", QStyle::SP_FileDialogContentsView);
    root->addWidget(pnlCaption);
    connect(btnRollUp, &QToolButton::clicked, this, [this] { LMDCaptionButtons1Buttons0Click(); });
    connect(btnPin, &QToolButton::clicked, this, [this] { LMDCaptionButtons1Buttons2Click(); });
    // This button works on the database, and an exception must not leave a slot called by Qt, so a
    // database error is shown as a message here.
    connect(btnCloseScript, &QToolButton::clicked, this, [this] {
        try {
            LMDCaptionButtons1Buttons3Click();
        } catch (const db::DbError& e) {
            TDMFunction::ZOTShowMessage(e.message());
        }
    });

    tabsheetContactsPlus = new QTabWidget(this);
    tabsheetContactsPlus->setObjectName(QStringLiteral("tabsheetContactsPlus"));
    root->addWidget(tabsheetContactsPlus, 1);

    // The three pages are made without a parent because addTab hands them to the tab widget, which
    // then owns them.
    tabsheetContactsInfo = new QWidget;
    tabsheetContactsInfo->setObjectName(QStringLiteral("tabsheetContactsInfo"));
    tabsheetContactsAdditional = new QWidget;
    tabsheetContactsAdditional->setObjectName(QStringLiteral("tabsheetContactsAdditional"));
    tabsheetContactsAdditionalSub = new QWidget;
    tabsheetContactsAdditionalSub->setObjectName(QStringLiteral("tabsheetContactsAdditionalSub"));
    // These three tabs keep the positions 0, 1 and 2. stepContact relies on index 0 being the
    // contact page, and FormShow puts them back after it restores the user's tab order.
    tabsheetContactsPlus->addTab(tabsheetContactsInfo, QStringLiteral("Контакт"));
    tabsheetContactsPlus->addTab(tabsheetContactsAdditional, QStringLiteral("Почта"));
    tabsheetContactsPlus->addTab(tabsheetContactsAdditionalSub, QStringLiteral("История контакта"));

    auto* info = new QVBoxLayout(tabsheetContactsInfo);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(0);

    pnlTop = new QWidget(tabsheetContactsInfo);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    lbUser = new QLabel(pnlTop);
    lbUser->setObjectName(QStringLiteral("lbUser"));
    leTask = new QLabel(pnlTop);
    leTask->setObjectName(QStringLiteral("leTask"));
    lbBegin = new QLabel(pnlTop);
    lbBegin->setObjectName(QStringLiteral("lbBegin"));
    lbEnd = new QLabel(pnlTop);
    lbEnd->setObjectName(QStringLiteral("lbEnd"));
    for (QLabel* l : {lbUser, leTask, lbBegin, lbEnd})
        top->addWidget(l);
    top->addStretch(1);
    pnlTop->hide();
    info->addWidget(pnlTop);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    info->addLayout(middle, 1);

    auto* strip = new QVBoxLayout;
    strip->setContentsMargins(2, 2, 2, 13);
    auto tool = [this, strip](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* b = new QToolButton(tabsheetContactsInfo);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        strip->addWidget(b);
        return b;
    };
    sbTaskPanel = tool("sbTaskPanel", QStyle::SP_FileDialogDetailedView, QStringLiteral("Прохождение контакта по схеме"));
    sbTop = tool("sbTop", QStyle::SP_ArrowUp, QString());
    sbBottom = tool("sbBottom", QStyle::SP_ArrowDown, QString());
    sbProjects = tool("sbProjects", QStyle::SP_DirIcon, QString());
    sbTop->setToolTip(QStringLiteral("Движение вверх"));
    sbBottom->setToolTip(QStringLiteral("Движение вниз"));
    connect(sbTop, &QToolButton::clicked, this, [this] { sbTopClick(); });
    connect(sbBottom, &QToolButton::clicked, this, [this] { sbBottomClick(); });
    strip->addStretch(1);
    aLTask = new QLabel(tabsheetContactsInfo);
    aLTask->setObjectName(QStringLiteral("aLTask"));
    aLTask->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    aLTask->setFixedHeight(16);
    aLTask->hide();
    strip->addWidget(aLTask);
    middle->addLayout(strip);

    tbForEditPanel = new QWidget(tabsheetContactsInfo);
    tbForEditPanel->setObjectName(QStringLiteral("tbForEditPanel"));
    auto* edit = new QHBoxLayout(tbForEditPanel);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setSpacing(0);
    tbForEdit = new QTabBar(tbForEditPanel);
    tbForEdit->setObjectName(QStringLiteral("tbForEdit"));
    tbForEdit->setShape(QTabBar::RoundedWest);
    // Tab 0 is for working with values and tab 1 for the design. FormCreate removes tab 1 from
    // users without the right, and SavePendingEdit works only while tab 0 is current.
    tbForEdit->addTab(QStringLiteral("Работа с контактом"));
    tbForEdit->addTab(QStringLiteral("Редактирование"));
    edit->addWidget(tbForEdit, 0, Qt::AlignTop);
    SecretPanel = new TCardScrollBox(tbForEditPanel);
    SecretPanel->setObjectName(QStringLiteral("SecretPanel"));
    edit->addWidget(SecretPanel, 1);
    middle->addWidget(tbForEditPanel, 1);

    // This helper is a child of the same surface as the design elements, which is why
    // ShowDeleteComponent has to spare it when it deletes them.
    pbPoint = new QWidget(surface());
    pbPoint->setObjectName(QStringLiteral("pbPoint"));
    pbPoint->hide();

    pnlBottom = new QWidget(tabsheetContactsInfo);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    editToolBar = new QToolBar(pnlBottom);
    editToolBar->setObjectName(QStringLiteral("editToolBar"));
    editToolBar->addAction(QStringLiteral("Связанные таблицы"))->setObjectName(QStringLiteral("tbLinkGrid"));
    editToolBar->addAction(QStringLiteral("SQL-метка"))->setObjectName(QStringLiteral("tbLabelSql"));
    bottom->addWidget(editToolBar);
    pnlBottom->hide();
    info->addWidget(pnlBottom);
}

void TfrmContacts::UpdateStrings()
{
    applyNamedStrings(kStrings);
}

void TfrmContacts::FormCreate()
{
    UpdateStrings();
    DeactivateCount = 0;
    sbTaskPanel->hide();
    // Rights: the design tab and the close-script editor.
    try {
        db::Query q(cn(), QStringLiteral("exec fsRightBeStart :@id_user"));
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.open();
        // The design tab goes only when the procedure returned a row with R equal to 0; no row
        // leaves it in place. The script button works the other way round and is hidden unless a
        // row has Res above 0. The count test keeps a lone tab from being touched.
        if (!q.isEmpty() && q.fieldByName(QStringLiteral("R")).toInt() == 0 && tbForEdit->count() > 1)
            tbForEdit->removeTab(1);
        btnCloseScript->setVisible(!q.isEmpty() && q.fieldByName(QStringLiteral("Res")).toInt() > 0);
    } catch (const db::DbError&) {
        // A database without the rights procedure keeps both tabs.
    }
    btnRollUp->setToolTip(QString());
    btnPin->setToolTip(strsPinCard);
    btnCloseScript->setToolTip(strsCloseScript);
    btnPin->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    // The settings from here on are file-level variables that outlive a window. Without this reset
    // a new card could start in design mode, or be taken for rolled up because of sizes left by
    // the former one.
    CardRollUpAllowed = true;
    RolledClientWidth = RolledClientHeight = RolledWidth = RolledHeight = 0;
    ShowFillsCard = true;
    CardDesignMode = false;
    CardLayoutChanged = false;
    tbForEdit->setCurrentIndex(0);
    DeletedElementNames.clear();
}

// Finds a design element by its object name, which the Create methods set from the design row. The
// search stays with direct children, so a widget inside a grid panel is never returned. An empty
// name is refused, because it would not single out one element.
QWidget* TfrmContacts::element(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    return surface()->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

// ---------------------------------------------------------------------------
// Opening, showing, closing

TfrmContacts* TfrmContacts::OpenCard(int idContacts)
{
    // Decided before anything is filled, since ShowCurrentBlank uses it for the window title and
    // for locking the elements.
    CardReadOnly = CardHost.isReadOnly ? CardHost.isReadOnly(idContacts) : false;
    if (frmContacts) {
        frmContacts->FirstShow = false;
    } else {
        auto* w = new TfrmContacts;
        frmContacts = w;
        w->FirstShow = true;
        db::Query q(cn(), QStringLiteral("select X, Y, Width, Height from POSITION_FORMS "
                                          "where FormName = 'frmContacts' and id_user = :@id_user order by id"));
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.open();
        if (!q.isEmpty()) {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            int x = q.fieldByName(QStringLiteral("X")).toInt();
            int y = q.fieldByName(QStringLiteral("Y")).toInt();
            const int width = q.fieldByName(QStringLiteral("Width")).toInt();
            const int height = q.fieldByName(QStringLiteral("Height")).toInt();
            // Keeps a stored position reachable after a change of screen. On a screen 1920 wide an
            // x above 1870 or below 0 becomes 0, so at least 50 pixels would otherwise remain in
            // view. The next test does the same for the height.
            if (x > screen.width() - 50 || x < 0)
                x = 0;
            if (y > screen.height() - 50 || y < 0)
                y = 0;
            w->move(x, y);
            if (width > 0 && height > 0)
                w->resize(width, height);
        }
    }
    TfrmContacts* card = frmContacts;
    if (DMFunction)
        DMFunction->CardReadOnly = CardReadOnly;
    // The opener shows a rolled-up card unrolled.
    if (card->isRolledUp())
        card->unroll();
    // The row is opened before the contact variables change. If the query fails, the exception
    // leaves them naming the former contact.
    card->openContactRow(idContacts);
    CurrentContactId = idContacts;
    card->m_rowContactId = idContacts;
    // A window that is already visible gets no new show event, so it is filled directly. Otherwise
    // show leads through showEvent to FormShow, which does the filling.
    if (card->isVisible())
        card->ShowCurrentBlank();
    else
        card->show();
    card->raise();
    card->activateWindow();
    return card;
}

// Destroys the card at once, without asking FormCloseQuery and without running the close scripts.
// With saveForm the position is stored first, but a database error there does not stop the
// deletion.
void TfrmContacts::FreeCard(bool saveForm)
{
    if (!frmContacts)
        return;
    TfrmContacts* card = frmContacts;
    if (saveForm) {
        try {
            card->SaveForm();
        } catch (const db::DbError&) {
        }
    }
    frmContacts = nullptr;
    delete card;
}

void TfrmContacts::openContactRow(int idContacts)
{
    // The row already loaded for this contact is kept, so repeated calls cost no query. A caller
    // that needs fresh data has to close qryContacts first, as refreshAfterWrite does. An empty
    // result is not reused and is read again.
    if (qryContacts->isOpen() && !qryContacts->isEmpty()
        && qryContacts->paramValue(QStringLiteral("id_contacts")).toInt() == idContacts)
        return;
    qryContacts->close();
    qryContacts->setParam(QStringLiteral("id_contacts"), idContacts);
    qryContacts->open();
}

void TfrmContacts::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Running FormShow for them would refill the card over whatever the user is typing.
    if (!e->spontaneous())
        FormShow();
}

void TfrmContacts::FormShow()
{
    sbProjects->setVisible(CardHost.projectsVisible && CardHost.projectsVisible());
    CloseAllowed = true;
    // Makes the first attempt to close after this showing stop at the leave message, if there is
    // one; see FormCloseQuery.
    LeaveWarningPending = true;
    try {
        ExecCardEventScript(QStringLiteral("OPEN"));
    } catch (...) {
    }
    Registry reg(QStringLiteral("frmContacts"));
    // The status row and the button for it exclude each other: the registry value "1" shows the
    // row, and anything else shows the button.
    const bool topPanel = reg.readString(QStringLiteral("CheckTopMPanel")) == QLatin1String("1");
    pnlTop->setVisible(topPanel);
    sbTaskPanel->setVisible(!topPanel);
    try {
        db::Query sch(cn(), QStringLiteral("select * from SCH"));
        sch.open();
        // The module switch counts only when the table has exactly one row; otherwise the registry
        // choice above stands. A set flag makes sure that the button or the row is visible, and a
        // cleared one hides both.
        if (sch.recordCount() == 1) {
            if (truthy(sch.fieldByName(QStringLiteral("CheckedSch")))) {
                if (!sbTaskPanel->isVisible() && !pnlTop->isVisible())
                    sbTaskPanel->show();
            } else {
                sbTaskPanel->hide();
                pnlTop->hide();
            }
        }
    } catch (const db::DbError&) {
        // No module switches in this database.
    }
    pbPoint->hide();
    m_cardShown = true;
    if (ShowFillsCard) {
        // The least width of the rolled-up strip, used when the card is rolled up.
        m_stripWidth = 70;
        tabsheetContactsPlus->setCurrentIndex(0);
        // Elements are built on the first showing of a window. OpenCard clears FirstShow when it
        // reuses the window, and the existing elements then just get new values.
        if (FirstShow)
            CreateContacts();
        try {
            ShowCurrentBlank();
        } catch (const std::exception&) {
        } catch (const EAbort&) {
        }
        NewPositionScrollBar();
        SecretPanel->setFocus();
    }
    // True means that no memo or link is being edited, so the wheel may change the contact. The
    // enter handlers clear these two flags and the leave handlers set them again.
    m_noMemoInEdit = true;
    m_noEditInEdit = true;
    // The three fixed tabs lead; page tabs follow in the user's saved order.
    if (tabsheetContactsPlus->count() > 3) {
        try {
            db::Query q(cn(), QStringLiteral("select pagename, PageIndex from pagepositionindex "
                                              "where id_user=:@id_user order by PageIndex"));
            q.setParam(QStringLiteral("id_user"), CurrentUserId);
            q.open();
            QTabBar* bar = tabsheetContactsPlus->tabBar();
            for (; !q.eof(); q.next()) {
                const QString name = q.fieldByName(QStringLiteral("pagename")).toString();
                for (int i = 0; i < tabsheetContactsPlus->count(); ++i)
                    if (tabsheetContactsPlus->widget(i)->objectName() == name) {
                        // Moving a tab in the bar moves its page along with it. The stored index
                        // is held within the existing tabs: with 5 tabs, a stored 9 becomes 4.
                        bar->moveTab(i, qBound(0, q.fieldByName(QStringLiteral("PageIndex")).toInt(), bar->count() - 1));
                        break;
                    }
            }
            // The moves above may have pushed the fixed tabs aside, so they are put back last.
            // Going from 0 to 2 means that each move leaves the tabs already placed to its left
            // alone.
            bar->moveTab(tabsheetContactsPlus->indexOf(tabsheetContactsInfo), 0);
            bar->moveTab(tabsheetContactsPlus->indexOf(tabsheetContactsAdditional), 1);
            bar->moveTab(tabsheetContactsPlus->indexOf(tabsheetContactsAdditionalSub), 2);
        } catch (const db::DbError&) {
        }
    }
}

void TfrmContacts::closeEvent(QCloseEvent* e)
{
    // The element being edited is written before the required fields are
    // checked, as leaving it would.
    if (QWidget* f = QApplication::focusWidget(); f && f->parentWidget() == surface() && isEditing(f))
        SecretPanel->setFocus(Qt::OtherFocusReason);
    // A refusal keeps the window open, and nothing in FormClose runs: no position is saved and no
    // close script is executed.
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

void TfrmContacts::FormClose()
{
    {
        Registry reg(QStringLiteral("TypeScrollMainTable"));
        const QString v = reg.readString(QStringLiteral("No"));
        ListWheelDisabled = !v.isEmpty() && v != QLatin1String("0");
    }
    if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f))
        f->clearFocus();
    // Copied at the start because host callbacks and scripts run further down. Both decisions, the
    // question here and the disposal at the end, then rest on the same answer.
    const bool layoutChanged = CardLayoutChanged;
    try {
        SecretPanel->horizontalScrollBar()->setValue(0);
        SecretPanel->verticalScrollBar()->setValue(0);
        m_cardShown = false;
        if (layoutChanged) {
            // Cancel drops the elements that were added but not kept and rebuilds the surface; any
            // other answer goes on to SaveForm. The host is told of a design change in both cases.
            if (ShowMessageDlg(strsSaveQuestion, mtConfirmation, mbOK | mbCancel, strsSaveCaption) == mrCancel)
                ShowDeleteComponent();
            else
                SaveForm();
            if (CardHost.designChanged)
                CardHost.designChanged();
        } else {
            SaveForm();
        }
        DeletedElementNames.clear();
    } catch (const db::DbError&) {
    } catch (const EAbort&) {
    }
    tbForEdit->setCurrentIndex(0);
    CardDesignMode = false;
    try {
        // The closing script runs first, so that the list refresh decided by the second script
        // already shows its effects. Only the answer 1 refreshes: no script (0) or a failed one
        // (255) leaves the list as it is.
        ExecCardEventScript(QStringLiteral("CLOSE"));
        if (ExecRefreshEventScript() == 1 && CardHost.refreshList)
            CardHost.refreshList();
    } catch (...) {
    }
    if (layoutChanged) {
        // A changed design is built anew by the next opening.
        CardLayoutChanged = false;
        if (frmContacts == this)
            frmContacts = nullptr;
        // The object is still inside its own close event here, so it must not be deleted on the
        // spot. deleteLater waits until control is back in the event loop.
        deleteLater();
    }
}

void TfrmContacts::SaveForm()
{
    // A rolled-up card is stored as it was before rolling up.
    const bool rolled = isRolledUp();
    int height = rolled ? RolledClientHeight : this->height();
    const int width = rolled ? RolledClientWidth : this->width();
    // Rolling up keeps the right edge in place, so the left edge is counted back from it. A strip
    // at x 1200 that is 70 wide, from a card 800 wide, gives 1200 + 70 - 800 = 470.
    const int left = rolled ? x() + this->width() - RolledClientWidth : x();   // x(): the frame's left
    // The bottom toolbar is hidden in a newly built window, so its height is not counted in the
    // stored size.
    if (pnlBottom->isVisible())
        height -= pnlBottom->height();
    // Stays 0 when the tree on the left has no current item.
    qlonglong treeId = 0;
    if (frmMain && frmMain->leftTreeList && frmMain->leftTreeList->currentItem())
        treeId = frmMain->leftTreeList->currentItem()->text(0).toLongLong();
    db::Query q(cn(), QStringLiteral("exec SAVE_POSITION_FORMS :@FormName, :@X, :@Y, :@Width, :@Height, :@id_user, "
                                      ":@FormOpen, :@NumberPage, :@intID_Contacts, :@TreeListColumnId, :@WidthTree"));
    q.setParam(QStringLiteral("FormName"), QStringLiteral("frmContacts"));
    q.setParam(QStringLiteral("X"), left);
    q.setParam(QStringLiteral("Y"), y());
    q.setParam(QStringLiteral("Width"), width);
    q.setParam(QStringLiteral("Height"), height);
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.setParam(QStringLiteral("FormOpen"), true);
    q.setParam(QStringLiteral("NumberPage"), tabsheetContactsPlus->currentIndex());
    q.setParam(QStringLiteral("intID_Contacts"), CurrentContactId);
    q.setParam(QStringLiteral("TreeListColumnId"), treeId);
    q.setParam(QStringLiteral("WidthTree"), 50);
    q.execSQL();
}

void TfrmContacts::NewPositionScrollBar()
{
    const bool scroll = !CardScrollingOff;
    // With scrolling on, the surface may not get smaller than the area its elements take up, and a
    // smaller window then shows scroll bars. With scrolling off there is no minimum and the bars
    // stay hidden. It has to run again after the elements are rebuilt, because their extent may
    // differ.
    surface()->setMinimumSize(scroll ? surface()->extent() : QSize(0, 0));
    const auto policy = scroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    SecretPanel->setHorizontalScrollBarPolicy(policy);
    SecretPanel->setVerticalScrollBarPolicy(policy);
}

void TfrmContacts::ShowDeleteComponent()
{
    surface()->hide();
    db::Query q(cn(), QStringLiteral("delete from contacts_design where id_user=:@id_user and ItIsNewElement=1"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.execSQL();
    // findChildren returns a list of its own, so deleting the widgets in the loop does not disturb
    // the iteration.
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children)
        if (w != pbPoint)
            delete w;
    // The surface keeps a placement for its elements, so the old placements are cleared after the
    // widgets are deleted and before CreateContacts adds new ones.
    surface()->clearPlaces();
    CreateContacts();
    surface()->show();
}

// ---------------------------------------------------------------------------
// Contact navigation keys

void TfrmContacts::keyPressEvent(QKeyEvent* e)
{
    // Enter on the rolled-up card opens the list's current contact in it.
    if (isRolledUp() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        try {
            if (CardHost.openCurrent)
                CardHost.openCurrent();
        } catch (...) {
        }
        return;
    }
    // Keys arrive here when the focused element has not used them itself. Combinations with Alt
    // are left alone and go on to the base class.
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && !(e->modifiers() & Qt::AltModifier)) {
        e->accept();
        stepContact(e->key() == Qt::Key_Down ? 1 : -1);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfrmContacts::stepContact(int step)
{
    // The close-query script is asked silently whether this contact may be left. A refusal ends
    // the method here, so the focus does not move either.
    LeaveAllowed = DoScriptCloseQuery(QStringLiteral("FormCloseQuery"), true, true);
    if (!LeaveAllowed)
        return;
    // On another tab of an unrolled card the contact stays and just the focus moves on.
    if (isRolledUp() || tabsheetContactsPlus->currentIndex() == 0) {
        try {
            moveToContact(step);
        } catch (const db::DbError&) {
        } catch (const EAbort&) {
        }
    }
    // The arrows then move among the controls as Tab does.
    focusNextPrevChild(step > 0);
}

// ---------------------------------------------------------------------------
// Card event scripts

int TfrmContacts::ExecCardEventScript(const QString& event)
{
    // Returns 0 when the event has no script, 1 when the script ran and 255 when the database
    // reported an error. The error does not travel further, so callers that ignore the result
    // simply go on.
    try {
        bool present = false;
        const QString script = eventScript(event, &present);
        if (!present)
            return 0;
        cn().exec(placeholders(script));
        return 1;
    } catch (const db::DbError&) {
        return 255;
    }
}

int TfrmContacts::ExecRefreshEventScript()
{
    try {
        bool present = false;
        const QString script = eventScript(QStringLiteral("Refresh"), &present);
        if (!present)
            return 0;
        db::Query q(cn(), placeholders(script));
        q.open();
        // Counts as a request to refresh only when the first row has a column named Refresh whose
        // trimmed text is "1". Any other text, no row or no such column gives 0, and a database
        // error gives 255.
        return !q.isEmpty() && q.fieldExists(QStringLiteral("Refresh"))
                       && q.fieldByName(QStringLiteral("Refresh")).toString().trimmed() == QLatin1String("1")
                   ? 1
                   : 0;
    } catch (const db::DbError&) {
        return 255;
    }
}

bool TfrmContacts::DoScriptCloseQuery(const QString& event, bool silent, bool mayWarn)
{
    try {
        bool present = false;
        const QString script = eventScript(event, &present);
        if (!present)
            return true;
        db::Query q(cn(), placeholders(script));
        q.open();
        const auto res = q.result();
        // Reads a column of the first row as trimmed text. A missing row or column gives empty
        // text, so short results need no further checks.
        auto col = [&](int i) { return !q.isEmpty() && i < res->columnCount() ? res->text(0, i).trimmed() : QString(); };
        // The script's first column asks for a warning and the second holds its text. The message
        // appears only when the caller is neither silent nor forbids warnings.
        if (!silent && mayWarn && col(0) == QLatin1String("1"))
            TDMFunction::ZOTShowMessage(!q.isEmpty() && res->columnCount() > 1 ? res->text(0, 1) : QString());
        // The third column decides: "1" allows leaving. A row of "1", "Fill in the phone", "0"
        // shows the text and refuses. A script that returns no row, or fewer than three columns,
        // refuses as well, while no script at all or a database error allows leaving.
        return col(2) == QLatin1String("1");
    } catch (const db::DbError&) {
        return true;
    }
}

// ---------------------------------------------------------------------------
// Building the elements

void TfrmContacts::CreateContacts()
{
    {
        Registry reg(QStringLiteral("TypeDoScrollBar"));
        const QString v = reg.readString(QStringLiteral("Yes"));
        // An empty registry value counts like "0" and turns scrolling off. NewPositionScrollBar
        // applies the setting at the end of this method.
        CardScrollingOff = v.isEmpty() || v == QLatin1String("0");
    }
    SkipNextLinkClick = true;

    qryOpenComponents->close();
    qryOpenComponents->setParam(QStringLiteral("id_user"), CurrentUserId);
    qryOpenComponents->open();

    // Memo elements need the length of their columns: one catalogue read.
    m_columns.clear();
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next())
        if (qryOpenComponents->fieldByName(QStringLiteral("component")).toString().trimmed() == QLatin1String("Memo")) {
            db::Query cols(cn(), QStringLiteral("select column_name, character_maximum_length as L, data_type as D "
                                                 "from information_schema.columns where table_schema = current_schema() "
                                                 "and table_name = 'contacts'"));
            cols.open();
            // The keys are stored in lower case because CreateMemo looks its field up in lower
            // case, however the design row spells it.
            for (; !cols.eof(); cols.next())
                m_columns.insert(cols.fieldByName(QStringLiteral("column_name")).toString().toLower(),
                                 {cols.fieldByName(QStringLiteral("L")), cols.fieldByName(QStringLiteral("D")).toString()});
            break;
        }

    using Creator = void (TfrmContacts::*)();
    // The creators take no arguments. Each one reads the row on which qryOpenComponents currently
    // stands, so a creator must not move or reopen that query. A new element kind needs an entry
    // here, and one in kTabKinds if it can take the focus.
    static const QHash<QString, Creator> creators = {
        {QStringLiteral("Edit"), &TfrmContacts::CreateEdit},
        {QStringLiteral("LinkEdit"), &TfrmContacts::CreateLinkEdit},
        {QStringLiteral("DateEdit"), &TfrmContacts::CreateDateEdit},
        {QStringLiteral("TimeEdit"), &TfrmContacts::CreateTimeEdit},
        {QStringLiteral("Label"), &TfrmContacts::CreateLabel},
        {QStringLiteral("SqlLabel"), &TfrmContacts::CreateLabelSql},
        {QStringLiteral("Shape"), &TfrmContacts::CreateShape},
        {QStringLiteral("Memo"), &TfrmContacts::CreateMemo},
        {QStringLiteral("Grid"), &TfrmContacts::CreateGrid},
        {QStringLiteral("LinkGrid"), &TfrmContacts::CreateLinkGrid},
        {QStringLiteral("SqlImage"), &TfrmContacts::CreateSqlImage},
    };
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next()) {
        const QString kind = qryOpenComponents->fieldByName(QStringLiteral("component")).toString().trimmed();
        const auto it = creators.constFind(kind);
        // A kind without a creator is passed over, and the remaining rows are still built.
        if (it == creators.constEnd())
            continue;
        if (kind == QLatin1String("SqlImage")) {
            // A picture that fails is reported, and the loop goes on with the next element.
            try {
                (this->*(*it))();
            } catch (const db::DbError& e) {
                TDMFunction::ZOTShowMessage(QStringLiteral("MESS:\r\n") + e.message());
            }
        } else {
            (this->*(*it))();
        }
    }
    // Runs after the loop because the chain links finished widgets, which it finds by name.
    applyTabOrder();
    NewPositionScrollBar();
}

void TfrmContacts::applyTabOrder()
{
    QList<QPair<int, QWidget*>> chain;
    for (qryOpenComponents->first(); !qryOpenComponents->eof(); qryOpenComponents->next()) {
        const DesignRow row{*qryOpenComponents};
        // Takes the stored tab number, not the computed column of the same name. Zero, a negative
        // number or null keeps the element out of the chain.
        const int tab = row.stored("TabNumber").toInt();
        if (tab <= 0 || !kTabKinds.contains(row["component"].toString().trimmed()))
            continue;
        if (QWidget* w = element(row["Name"].toString().trimmed()))
            chain.append({tab, w});
    }
    // A stable sort, so elements that share a number stay in the order of the design rows.
    std::stable_sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each call links one neighbour to the next. Elements A, B and C with the numbers 3, 1 and 2
    // are sorted to B, C, A and linked as B to C and then C to A.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1].second, chain[i].second);
}

// The look shared by the edits, labels and shapes: size, anchors, colours and font.
void TfrmContacts::applyLook(QWidget* w, bool withTab)
{
    const DesignRow row{*qryOpenComponents};
    const QRect rect(row["X"].toInt(), row["Y"].toInt(), row["Width"].toInt(), row["Height"].toInt());
    surface()->place(w, rect, anchorsOf(row["AnchorsTop"], row["AnchorsBottom"], row["AnchorsLeft"], row["AnchorsRight"]));
    setBackground(w, colorcodec::fromBgr(row["Color"].toLongLong()));
    QFont f = w->font();
    const int size = row["SizeText"].toInt();
    // A missing or zero text size means 8 points, the size of the window's own font.
    f.setPointSize(size == 0 ? 8 : size);
    setFontColor(w, colorcodec::fromBgr(row["FontColor"].toLongLong()));
    const bool bold = truthy(row["fsBold"]);
    f.setBold(bold);
    f.setItalic(truthy(row["fsItalic"]));
    f.setStrikeOut(truthy(row["fsStrikeOut"]));
    f.setUnderline(truthy(row["fsUnderline"]));
    const QString face = row["FontName"].toString().trimmed();
    if (!face.isEmpty())
        f.setFamily(face);
    w->setFont(f);
    // Only edits pass true here; labels must not take the focus. The read-only state set here is a
    // starting point that ShowCurrentBlank replaces for each contact.
    if (withTab) {
        w->setFocusPolicy(Qt::StrongFocus);
        setReadOnly(w, truthy(row["EditReadOnly"]));
    }
}

// The part common to the edits, links, dates, times and memos. The caller decides with its own
// test, a missing size or a missing field name, whether the stored look is skipped; the element
// then gets the default size and anchors and the button colour.
void TfrmContacts::applyEditLook(QWidget* w, bool lookSkipped)
{
    const DesignRow row{*qryOpenComponents};
    const QString name = row["Name"].toString().trimmed();
    // The name is what ShowCurrentBlank finds the element by and what the writing procedures
    // receive, so it must equal the design row's Name.
    w->setObjectName(name);
    // An element at rest has no frame. setEditLook adds one while the element is being edited and
    // removes it afterwards.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setFrame(false);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setFrameShape(QFrame::NoFrame);
    const QString caption = row["Field_Name"].toString().trimmed();
    if (!caption.isEmpty())
        w->setToolTip(QStringLiteral("Связан с полем ") + caption);
    if (lookSkipped) {
        surface()->place(w, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), kDefaultEditSize), TCardAnchors{});
        setBackground(w, QApplication::palette().color(QPalette::Button));
    } else {
        applyLook(w, true);
    }
    // Elements are built when the window is already visible, and Qt keeps a child hidden that is
    // added to a visible parent until it is shown.
    w->show();
}

void TfrmContacts::CreateEdit()
{
    const DesignRow row{*qryOpenComponents};
    auto* e = new TCardButtonEdit(surface());
    const bool showButton = truthy(row["ShowButton"]);
    e->setButtonVisible(showButton);
    // The flag is tested at the moment of the click, not when the element is built, because
    // ShowCurrentBlank may change it with each contact.
    connect(e, &TCardButtonEdit::buttonClicked, this, [this, e] {
        if (e->buttonReadOnlyHandler)
            dxButtonEditButtonReadOnlyClick();
        else
            dxButtonEditButtonClick(e);
    });
    applyEditLook(e, row["Field_Name"].isNull());
    // Must follow applyEditLook, which sets the read-only state from the design row and would undo
    // this. A field with a button takes its value from the guide and not from typing.
    if (showButton)
        e->setReadOnly(true);
    bindElement(e);
}

void TfrmContacts::CreateLinkEdit()
{
    const DesignRow row{*qryOpenComponents};
    auto* e = new TCardLinkEdit(surface());
    applyEditLook(e, row["Width"].toInt() < 1);
    // Without tracking, Qt sends move events only while a button is held, and eventFilter could
    // not switch the cursor as the mouse passes over the link text.
    e->setMouseTracking(true);
    bindElement(e);
}

void TfrmContacts::CreateDateEdit()
{
    const DesignRow row{*qryOpenComponents};
    auto* e = new TCardDateEdit(surface());
    applyEditLook(e, row["Height"].toInt() < 1);
    bindElement(e);
}

void TfrmContacts::CreateTimeEdit()
{
    const DesignRow row{*qryOpenComponents};
    auto* e = new TCardTimeEdit(surface());
    applyEditLook(e, row["Width"].toInt() < 1);
    bindElement(e);
}

void TfrmContacts::CreateMemo()
{
    const DesignRow row{*qryOpenComponents};
    const QString field = row["Field"].toString().trimmed();
    // The limit when the column is not in the catalogue or has no declared length, as with a plain
    // text column.
    int maxLength = 250;
    QString type;
    if (const auto it = m_columns.constFind(field.toLower()); it != m_columns.constEnd()) {
        if (!it->first.isNull())
            maxLength = it->first.toInt();
        type = it->second;
    }
    if (maxLength < 1000 && type == QLatin1String("character varying")) {
        // Changes the table itself, and so for every user, while the card is being built: a
        // varchar column of 250 behind a memo is widened to 1000. Columns that already hold 1000
        // or more, and columns of other types, stay as they are.
        cn().exec(QStringLiteral("alter table Contacts alter column %1 type varchar(1000)")
                      .arg(db::Connection::quoteIdent(field.toLower())));
        // Notes the new length, so that a second memo on the same column does not alter the table
        // again.
        m_columns[field.toLower()] = {1000, type};
        maxLength = 1000;
    }
    auto* m = new TCardMemo(surface());
    m->setMaxLength(maxLength);
    applyEditLook(m, row["Width"].toInt() < 1);
    bindElement(m);
}

void TfrmContacts::CreateLabel()
{
    const DesignRow row{*qryOpenComponents};
    auto* l = new QLabel(surface());
    l->setObjectName(row["Name"].toString().trimmed());
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setText(row["Field"].toString().trimmed());
    // A label without a stored width takes the size its text needs and the default anchors, and
    // skips the stored colours and font.
    if (row["Width"].toInt() > 0)
        applyLook(l, false);
    else
        surface()->place(l, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), l->sizeHint()), TCardAnchors{});
    l->show();
}

void TfrmContacts::CreateLabelSql()
{
    const DesignRow row{*qryOpenComponents};
    auto* l = new QLabel(surface());
    l->setObjectName(row["Name"].toString().trimmed());
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The real text is set by ShowCurrentBlank, which runs the label's own query for the contact.
    l->setText(QStringLiteral(" "));
    if (row["Width"].toInt() > 0) {
        applyLook(l, false);
    } else {
        surface()->place(l, QRect(QPoint(row["X"].toInt(), row["Y"].toInt()), l->sizeHint()), TCardAnchors{});
        QFont f = l->font();
        if (row["SizeText"].toInt() == 0)
            f.setPointSize(8);
        l->setFont(f);
    }
    l->show();
}

void TfrmContacts::CreateShape()
{
    const DesignRow row{*qryOpenComponents};
    auto* s = new TCardShape(surface());
    s->setObjectName(row["Name"].toString().trimmed());
    const int x = row["X"].toInt();
    const int y = row["Y"].toInt();
    if (row["Width"].toInt() < 1) {
        surface()->place(s, QRect(x, y, 40, 40), TCardAnchors{});
    } else {
        // The flags are tested one after another and a later one wins: right over left, left over
        // bottom, bottom over top.
        TCardAlign align = TCardAlign::None;
        if (truthy(row["AlignTop"]))
            align = TCardAlign::Top;
        if (truthy(row["AlignBottom"]))
            align = TCardAlign::Bottom;
        if (truthy(row["AlignLeft"]))
            align = TCardAlign::Left;
        if (truthy(row["AlignRight"]))
            align = TCardAlign::Right;
        const QColor fill = colorcodec::fromBgr(row["Color"].toLongLong());
        if (fill.isValid())
            s->fill = fill;
        s->rounded = truthy(row["RoundRect"]);
        // The size comes from the opposite corner and not from Width: X 10 and shapeX2 110 give a
        // width of 100. Width serves only as the sign that a stored look exists.
        surface()->place(s, QRect(x, y, row["shapeX2"].toInt() - x, row["shapeY2"].toInt() - y),
                         anchorsOf(row["AnchorsTop"], row["AnchorsBottom"], row["AnchorsLeft"], row["AnchorsRight"]),
                         align);
    }
    s->show();
    // Widgets created later lie on top, so without this a shape whose row comes after an edit
    // would cover it.
    s->lower();
}

void TfrmContacts::CreateGrid()
{
    const DesignRow row{*qryOpenComponents};
    const QString name = row["Name"].toString().trimmed();
    const QString field = row["Field"].toString().trimmed();
    // The inner names are built from the element name, so Grid3 contains a grid called gridGrid3.
    // FormMouseWheel looks for "gridGrid" to leave the wheel to such a grid; change the two
    // together.
    auto* p = new TCardGridPanel(QStringLiteral("ToolBar") + name, QStringLiteral("grid") + name, surface());
    p->setObjectName(name);
    p->toolBar()->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Добавить"))
        ->setObjectName(QStringLiteral("tbAdd") + field);
    p->toolBar()->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Удалить"))
        ->setObjectName(QStringLiteral("tbDel") + field);
    p->toolBar()->setVisible(!truthy(row.stored("EditReadOnly")));
    placeGridPanel(surface(), p, row);
}


void TfrmContacts::CreateLinkGrid()
{
    const DesignRow row{*qryOpenComponents};
    const QString name = row["Name"].toString().trimmed();
    // These fixed names are tested elsewhere: CheckCardControlsReadOnly knows a link grid by its
    // toolbar name "Tb", and FormMouseWheel knows it by "LinkGrid".
    auto* p = new TCardGridPanel(QStringLiteral("Tb"), QStringLiteral("LinkGrid"), surface());
    p->setObjectName(name);
    p->toolBar()->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Редактировать"))
        ->setObjectName(QStringLiteral("tbEdit"));
    // Whether the user may change link-grid rows is decided with the grid's data.
    p->toolBar()->setProperty("tag", 0);
    p->toolBar()->hide();
    placeGridPanel(surface(), p, row);
}

void TfrmContacts::CreateSqlImage()
{
    const DesignRow row{*qryOpenComponents};
    auto* img = new TCardImage(surface());
    img->setObjectName(row["Name"].toString().trimmed());
    img->setFrameShape(QFrame::NoFrame);
    // Remembers the column that holds the picture, which ShowCurrentBlank reads from the contact's
    // row.
    img->setProperty("field", row["Field"].toString().trimmed());
    const QPoint at(row["X"].toInt(), row["Y"].toInt());
    // A null id means that the row has no stored position, and the picture then gets its natural
    // size and the default anchors.
    if (row.stored("id").isNull()) {
        surface()->place(img, QRect(at, img->sizeHint()), TCardAnchors{});
    } else {
        surface()->place(img, QRect(at, QSize(row.stored("Width").toInt(), row.stored("Height").toInt())),
                         anchorsOf(row["AnchorsTop"], row["AnchorsBottom"], row["AnchorsLeft"], row["AnchorsRight"]));
        img->setFocusPolicy(Qt::NoFocus);
        setBackground(img, colorcodec::fromBgr(row.stored("Color").toLongLong()));
    }
    img->show();
    // The opposite of the shapes: a picture goes above what has been built so far.
    img->raise();
}

// ---------------------------------------------------------------------------
// Filling

void TfrmContacts::ShowCurrentBlank()
{
    try {
        ExecCardEventScript(QStringLiteral("ShowCurrentBlank"));
    } catch (...) {
    }
    // The contact to show is taken from m_rowContactId. CurrentContactId may still name the former
    // contact at this point and follows at the end of the fill.
    const int id = m_rowContactId;
    FilledContactId = id;
    setWindowTitle(CardReadOnly ? strsCardCaptionReadOnly : strsCardCaption);
    openContactRow(id);

    qryShowBlank->close();
    qryShowBlank->setParam(QStringLiteral("id_user"), CurrentUserId);
    qryShowBlank->setParam(QStringLiteral("id_contacts"), id);
    qryShowBlank->open();

    // The queries of the SQL labels, read once for all of them.
    QHash<QString, QString> sqlLabels;
    bool sqlLabelsRead = false;

    // One row per element. A row whose element is not on the surface is skipped, so the design and
    // the built widgets need not match exactly.
    for (; !qryShowBlank->eof(); qryShowBlank->next()) {
        const QString name = qryShowBlank->fieldByName(QStringLiteral("ComponentName")).toString().trimmed();
        const QString field = qryShowBlank->fieldByName(QStringLiteral("Field")).toString().trimmed();
        QWidget* w = element(name);
        if (!w)
            continue;
        const QVariant value = qryShowBlank->fieldByName(QStringLiteral("CurrentValue"));
        const bool showButton = truthy(qryShowBlank->fieldByName(QStringLiteral("ShowButton")));
        const bool onlyRead = truthy(qryShowBlank->fieldByName(QStringLiteral("OnlyRead")));
        const QString curType = qryShowBlank->fieldByName(QStringLiteral("CurType")).toString().trimmed();

        // The kinds are tested one after another, each block handling its own, and the shared
        // read-only rules come after all of them.
        if (auto* e = qobject_cast<TCardButtonEdit*>(w)) {
            QString text = value.isNull() ? QString() : value.toString();
            if (curType == QLatin1String("float"))
                text = card::floatText(text);
            e->setText(text);
            e->setReadOnly(showButton);
            e->dropsRefused = showButton;
            e->setAcceptDrops(!showButton);
            // A field that may only be read keeps its button, but a click on it then explains why
            // nothing can be changed instead of opening the guide.
            if (onlyRead) {
                e->setReadOnly(true);
                if (e->buttonVisible())
                    e->buttonReadOnlyHandler = true;
            } else if (e->buttonVisible()) {
                e->buttonReadOnlyHandler = false;
            }
        }
        if (auto* e = qobject_cast<TCardLinkEdit*>(w)) {
            e->setText(value.isNull() ? QString() : value.toString());
            e->setReadOnly(onlyRead);
        }
        if (auto* m = qobject_cast<TCardMemo*>(w)) {
            // The memo takes its text from the contact's row and not from CurrentValue, so
            // qryContacts has to be current. An empty contact query clears the memo.
            m->setPlainText(qryContacts->isEmpty() ? QString()
                                                   : qryContacts->fieldByName(field).toString().trimmed());
            m->setReadOnly(onlyRead);
        }
        if (auto* d = qobject_cast<TCardDateEdit*>(w)) {
            const QDateTime dt = card::parseCardDate(value.toString());
            // Dates up to 30 December 1900 stand for "no date" and are shown as empty. It is the
            // same limit as kEmptyDate, which is written when the user clears a date.
            d->setDate(dt.isValid() && dt.date() > QDate(1900, 12, 30) ? dt.date() : QDate());
            d->setReadOnly(onlyRead);
        }
        if (auto* t = qobject_cast<TCardTimeEdit*>(w)) {
            const QDateTime dt = card::parseCardDate(value.toString());
            // Midnight counts as "no time" and is shown as empty.
            t->setTime(dt.isValid() && dt.time() != QTime(0, 0) ? dt.time() : QTime());
            t->setReadOnly(onlyRead);
        }
        if (auto* l = qobject_cast<QLabel*>(w); l && !qobject_cast<TCardImage*>(w)) {
            // The name decides between the two kinds of label: one containing "SqlLabel" gets its
            // text from a query, another simply shows its Field text.
            if (name.contains(QLatin1String("SqlLabel"))) {
                if (!sqlLabelsRead) {
                    db::Query q(cn(), QStringLiteral("select Component || cast(NumberName as varchar(10)) as Name, "
                                                      "isnull(SqlLabel,'') as Res from contacts_design "
                                                      "where id_user = :@id_user and lower(trim(Component)) = 'sqllabel'"));
                    q.setParam(QStringLiteral("id_user"), CurrentUserId);
                    q.open();
                    for (; !q.eof(); q.next())
                        sqlLabels.insert(q.fieldByName(QStringLiteral("Name")).toString(),
                                         q.fieldByName(QStringLiteral("Res")).toString());
                    sqlLabelsRead = true;
                }
                if (sqlLabels.contains(name)) {
                    QString text = sqlLabels.value(name);
                    // The contact id is put into the query text as a number, and the same text can
                    // so serve any contact. The first column of the result becomes the label text,
                    // and a second column, if there is one, is read as its colour.
                    text.replace(QLatin1String(":@id_contacts"), QString::number(id));
                    db::Query q(cn(), text);
                    try {
                        q.open();
                        const auto res = q.result();
                        l->setText(!q.isEmpty() && res->columnCount() > 0 ? res->text(0, 0) : QString());
                        if (!q.isEmpty() && res->columnCount() > 1) {
                            const QColor c = card::colorFromText(res->text(0, 1));
                            if (c.isValid())
                                setFontColor(l, c);
                        }
                    } catch (const db::DbError&) {
                        // A query that fails blanks its own label, and the fill goes on with the
                        // next element.
                        l->setText(QString());
                    }
                }
            } else {
                l->setText(field);
            }
        }
        if (auto* img = qobject_cast<TCardImage*>(w)) {
            try {
                const QString column = img->property("field").toString();
                img->setPicture(qryContacts->isEmpty() ? QByteArray() : qryContacts->fieldByName(column).toByteArray());
            } catch (const std::exception& e) {
                TDMFunction::ZOTShowMessage(strsImageLoad + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
            }
        }
        // Comes last for each element because it has the final word: a read-only card locks what
        // the lines above may have opened.
        CheckCardControlsReadOnly(w, showButton, CardReadOnly, onlyRead);
    }
    // Set after the loop. From here on old values are read for, and edits written to, the contact
    // that is now on the screen.
    CurrentContactId = id;

    // The responsible user and state of the contact.
    qryContactTaskTop->close();
    qryContactTaskTop->setParam(QStringLiteral("id_contacts"), CurrentContactId);
    qryContactTaskTop->open();
    // Dates up to the end of 1900 count as empty, which also covers the card's own empty date of
    // 30 December 1900.
    auto dateText = [](const QVariant& v) {
        const QDateTime d = v.toDateTime();
        return !v.isNull() && d.isValid() && d.date().year() > 1900 ? d.date().toString(QStringLiteral("dd.MM.yyyy"))
                                                                   : QString();
    };
    if (qryContactTaskTop->isEmpty()) {
        lbUser->clear();
        leTask->setText(strsUndefinedState);
        lbBegin->clear();
        lbEnd->clear();
    } else {
        lbUser->setText(qryContactTaskTop->fieldByName(QStringLiteral("UserName")).toString());
        const QString state = qryContactTaskTop->fieldByName(QStringLiteral("TNAME")).toString();
        leTask->setText(state.isEmpty() ? strsUndefinedState : state);
        lbBegin->setText(dateText(qryContactTaskTop->fieldByName(QStringLiteral("Date_Begin"))));
        lbEnd->setText(dateText(qryContactTaskTop->fieldByName(QStringLiteral("Date_End"))));
    }

    // The open-reminders marker.
    qrySelectTask->close();
    qrySelectTask->setParam(QStringLiteral("id_user"), CurrentUserId);
    qrySelectTask->setParam(QStringLiteral("NotIsExecuted1"), 0);
    qrySelectTask->setParam(QStringLiteral("NotIsExecuted2"), 0);
    // An upper limit far in the future, so reminders still to come count as well as those already
    // due. One matching row is enough to show the marker.
    qrySelectTask->setParam(QStringLiteral("DateTime"), QDateTime(QDate(2049, 1, 1), QTime(0, 0)));
    qrySelectTask->setParam(QStringLiteral("id_contacts"), CurrentContactId);
    qrySelectTask->open();
    aLTask->setFixedHeight(16);
    aLTask->setVisible(!qrySelectTask->isEmpty());
}

void TfrmContacts::CheckCardControlsReadOnly(QWidget* control, bool showButton, bool cardReadOnly, bool onlyRead)
{
    // Button edits are tested first because they are line edits too and would otherwise be caught
    // by the general rule below. On a read-only card their button is hidden; on an editable one it
    // is shown, and typing stays blocked.
    if (auto* e = qobject_cast<TCardButtonEdit*>(control)) {
        if (cardReadOnly) {
            e->setReadOnly(true);
            if (showButton)
                e->setButtonVisible(false);
        } else {
            e->setReadOnly(onlyRead);
            if (showButton) {
                e->setButtonVisible(true);
                e->setReadOnly(true);
            }
        }
        return;
    }
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control)) {
        setReadOnly(control, cardReadOnly || onlyRead);
        return;
    }
    if (auto* p = qobject_cast<TCardGridPanel*>(control)) {
        QToolBar* bar = p->toolBar();
        // A link grid shows its toolbar only when its tag is 1 as well. CreateLinkGrid sets the
        // tag to 0, so the bar stays hidden until the grid's data allow changes. Other grids
        // depend on the two read-only flags alone.
        if (bar->objectName() == QLatin1String("Tb"))
            bar->setVisible(!cardReadOnly && !onlyRead && bar->property("tag").toInt() == 1);
        else
            bar->setVisible(!cardReadOnly && !onlyRead);
    }
}

void TfrmContacts::dxButtonEditButtonClick(TCardButtonEdit* edit)
{
    // The guide picker writes the chosen value itself; the card then refreshes.
    if (!frmGuide)
        frmGuide = new TfrmGuide;
    // The picker is one shared window that is kept after its first use, so the field, the contact
    // and the callback have to be set again before each exec.
    frmGuide->FieldName = edit->objectName();
    frmGuide->ContactId = CurrentContactId;
    frmGuide->FromCard = true;
    frmGuide->OnApplied = [this] {
        try {
            refreshAfterWrite();
        } catch (const db::DbError&) {
        }
    };
    try {
        frmGuide->exec();
    } catch (const db::DbError& e) {
        frmGuide->hide();
        TDMFunction::ZOTShowMessage(e.message());
    }
}

void TfrmContacts::dxButtonEditButtonReadOnlyClick()
{
    TDMFunction::ZOTShowMessage(strsReadOnlyField);
}

// ---------------------------------------------------------------------------
// Entering and leaving the elements

namespace {

const char* const kEditing = "cardEditing";       // entered and not yet left
const char* const kSavedColor = "cardSavedColor";  // background before entering
const char* const kEnterText = "cardEnterText";    // text when entered

QString elementText(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w))
        return m->toPlainText();
    return QString();
}

// The element's text is still what it was when the user entered it: nothing
// was typed, so the stored value (perhaps written meanwhile by another user)
// stays as it is.
bool untouched(const QWidget* w)
{
    // Without a recorded text the answer is false, and the element then counts as typed in.
    // setEditLook discards the record on leaving, so leave handlers ask this question before they
    // call it.
    const QVariant entered = w->property(kEnterText);
    return entered.isValid() && entered.toString() == elementText(w);
}

// A stored value as the card compares it with an element's text.
QString valueText(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QString();
    switch (v.typeId()) {
    // Follows the way a number appears on the card: 12.5 becomes "12.500000" and then "12,5". If
    // the two forms differed, an unchanged field would look changed and be written again.
    case QMetaType::Double: return card::floatText(QString::number(v.toDouble(), 'f', 6));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    default: return v.toString();
    }
}

// A date typed in the user's short format; invalid when unreadable.
QDate readDate(const QString& text)
{
    // Qt reads a two-digit year as 19xx, so years before 1950 are moved up a century: "5.3.24"
    // gives 1924 and then 2024, while "5.3.75" stays in 1975. Four-digit years are tried first and
    // are taken as typed.
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("d.M.yyyy"));
    if (!d.isValid()) {
        d = QDate::fromString(t, QStringLiteral("d.M.yy"));
        if (d.isValid() && d.year() < 1950)
            d = d.addYears(100);
    }
    return d;
}

// kZeroDate stands for "no value" while the old and the new date are compared. kEmptyDate is what
// is written to the database for a cleared date.
const QDate kZeroDate(1899, 12, 30);
const QDate kEmptyDate(1900, 12, 30);

} // namespace

bool TfrmContacts::isEditing(const QWidget* element)
{
    return element && element->property(kEditing).toBool();
}

int TfrmContacts::CompDxWidth(const QLineEdit* control)
{
    return QFontMetrics(control->font()).horizontalAdvance(control->text());
}

void TfrmContacts::bindElement(QWidget* w)
{
    // The application-wide filter sees the same events, so an element's event reaches eventFilter
    // twice. The isEditing tests there make the second pass do nothing: by then the element has
    // already been entered or left.
    w->installEventFilter(this);
}

bool TfrmContacts::eventFilter(QObject* o, QEvent* e)
{
    switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        auto* w = qobject_cast<QWidget*>(o);
        // Only direct children of the design surface count as elements. Focus changes elsewhere in
        // the program pass through untouched.
        if (!w || w->parentWidget() != surface())
            break;
        // The reason separates really leaving an element from the window losing focus or a popup
        // opening. setFocus calls with OtherFocusReason elsewhere in the code count as leaving,
        // which is how they get an element written.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        try {
            if (e->type() == QEvent::FocusIn && !isEditing(w))
                elementEnter(w);
            // Losing the window or opening a popup does not leave the element;
            // the card's deactivation writes it.
            else if (e->type() == QEvent::FocusOut && isEditing(w) && reason != Qt::ActiveWindowFocusReason
                     && reason != Qt::PopupFocusReason)
                elementLeave(w);
        } catch (const EAbort&) {
        } catch (const db::DbError&) {
        }
        break;
    }
    case QEvent::MouseMove:
        if (auto* link = qobject_cast<TCardLinkEdit*>(o)) {
            // While a link is edited the hand shows over its text only.
            const bool overText = static_cast<QMouseEvent*>(e)->position().x() < CompDxWidth(link);
            link->setCursor(isEditing(link) && overText ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
        break;
    case QEvent::MouseButtonPress:
        if (auto* link = qobject_cast<TCardLinkEdit*>(o))
            HyperLinkDownText = link->text();
        break;
    case QEvent::Wheel: {
        auto* w = qobject_cast<QWidget*>(o);
        // The filter sees wheel events of the whole application, so those of other windows are let
        // through here.
        if (!w || w->window() != this || !isVisible())
            break;
        auto* we = static_cast<QWheelEvent*>(e);
        // A wheel event passes here once for every widget it propagates to.
        if (e == m_lastWheel && we->timestamp() == m_lastWheelTime)
            break;
        // The time is remembered along with the address because a later event may be created at
        // the same address.
        m_lastWheel = e;
        m_lastWheelTime = we->timestamp();
        try {
            // True swallows the event, so the widget under the mouse does not scroll as well.
            // False lets it go on, for instance to a grid that scrolls its own rows.
            if (FormMouseWheel(we->angleDelta().y()))
                return true;
        } catch (const EAbort&) {
            return true;
        } catch (const db::DbError&) {
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(o, e);
}

// Other kinds, such as grid panels, match none of the tests. They are never marked as edited and
// so are not written on leaving.
void TfrmContacts::elementEnter(QWidget* w)
{
    if (auto* m = qobject_cast<TCardMemo*>(w))
        dxMemoEnter(m);
    else if (auto* l = qobject_cast<TCardLinkEdit*>(w))
        dxHyperLinkEditEnter(l);
    else if (qobject_cast<TCardDateEdit*>(w) || qobject_cast<TCardTimeEdit*>(w))
        dxButtonEditEnter(w);
    else if (qobject_cast<TCardButtonEdit*>(w))
        dxEditEnter(w);
}

void TfrmContacts::elementLeave(QWidget* w)
{
    if (auto* m = qobject_cast<TCardMemo*>(w))
        dxMemoLeave(m);
    else if (auto* l = qobject_cast<TCardLinkEdit*>(w))
        dxHyperLinkEditLeave(l);
    else if (auto* d = qobject_cast<TCardDateEdit*>(w))
        dxDateEditLeave(d);
    else if (auto* t = qobject_cast<TCardTimeEdit*>(w))
        dxTimeEditLeave(t);
    else if (auto* b = qobject_cast<TCardButtonEdit*>(w))
        dxButtonEditLeave(b);
}

// An element being edited has a border and a white background; left, it
// gets back its own background.
void TfrmContacts::setEditLook(QWidget* w, bool editing)
{
    QPalette pal = w->palette();
    if (editing) {
        // The background and the text are recorded before anything is changed. The text is what
        // untouched compares with later.
        w->setProperty(kSavedColor, pal.color(QPalette::Base));
        w->setProperty(kEnterText, elementText(w));
        pal.setColor(QPalette::Base, Qt::white);
    } else {
        const QColor saved = w->property(kSavedColor).value<QColor>();
        if (saved.isValid())
            pal.setColor(QPalette::Base, saved);
        w->setProperty(kEnterText, QVariant());
    }
    w->setPalette(pal);
    w->setProperty(kEditing, editing);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setFrame(editing);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setFrameShape(editing ? QFrame::StyledPanel : QFrame::NoFrame);
}

void TfrmContacts::dxEditEnter(QWidget* edit)
{
    if (CardDesignMode)
        return;
    setEditLook(edit, true);
}

void TfrmContacts::dxButtonEditEnter(QWidget* edit)
{
    if (CardDesignMode)
        return;
    edit->setCursor(Qt::ArrowCursor);
    setEditLook(edit, true);
}

void TfrmContacts::dxMemoEnter(TCardMemo* memo)
{
    if (CardDesignMode)
        return;
    setEditLook(memo, true);
    // While a memo is being edited the wheel must not switch contacts; FormMouseWheel checks this
    // flag. Links do the same with m_noEditInEdit, but plain edits do not clear either flag.
    m_noMemoInEdit = false;
}

void TfrmContacts::dxHyperLinkEditEnter(TCardLinkEdit* edit)
{
    if (CardDesignMode)
        return;
    edit->setCursor(Qt::PointingHandCursor);
    m_noEditInEdit = false;
    // The colour and the font are saved before the link look replaces them, and
    // dxHyperLinkEditLeave puts them back.
    edit->setProperty("cardSavedFontColor", edit->palette().color(QPalette::Text));
    edit->setProperty("cardSavedFont", edit->font());
    setEditLook(edit, true);
    // The palette is read again because setEditLook has just changed it. Applying a copy taken
    // earlier would undo the white background.
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, Qt::blue);
    edit->setPalette(pal);
    QFont f = edit->font();
    f.setUnderline(true);
    edit->setFont(f);
}

// Asks the server for the value stored now and not for the one shown when the card was filled, so
// a change by another user is noticed. No row and a null value both come back as null; a caller
// that must tell them apart passes found.
QVariant TfrmContacts::oldValue(const QString& element, bool* found)
{
    db::Query q(cn(), QStringLiteral("exec SELECT_OLD_VALUE :@id_contacts, :@ComponentName, :@id_user"));
    q.setParam(QStringLiteral("id_contacts"), CurrentContactId);
    q.setParam(QStringLiteral("ComponentName"), element);
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.open();
    if (found)
        *found = !q.isEmpty();
    return q.isEmpty() ? QVariant() : q.fieldByName(QStringLiteral("FIELD_VALUE"));
}

void TfrmContacts::refreshAfterWrite()
{
    if (CardHost.refreshList)
        CardHost.refreshList();
    // The contact's row is read anew: memos and pictures show what was written.
    qryContacts->close();
    // Fills the elements again from the database, so the text in an element after this call is the
    // stored one and not necessarily what was typed.
    ShowCurrentBlank();
}

void TfrmContacts::runDuplicateCheck(const QString& element, const QString& text)
{
    if (!DuplicateCheck)
        return;
    db::Query q(cn(), QStringLiteral("exec SELECT_FIELD_CHECK :@ComponentName, :@id_user"));
    q.setParam(QStringLiteral("ComponentName"), element);
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.open();
    // The check needs three things: a row naming a field, FieldCheck equal to 1 and a text that is
    // not empty. Clearing a field therefore never starts it.
    if (!q.isEmpty() && !q.fieldByName(QStringLiteral("FieldName")).toString().isEmpty()
        && q.fieldByName(QStringLiteral("FieldCheck")).toInt() == 1 && !text.isEmpty())
        DuplicateCheck(element, text);
}

// The focus goes back to the element after the message, so the user can correct the value at once,
// and the element counts as entered again.
void TfrmContacts::showSaveError(QWidget* w, const QString& text)
{
    TDMFunction::ZOTShowMessage(text);
    w->setFocus(Qt::OtherFocusReason);
}

void TfrmContacts::saveDateTime(const QString& element, const QDate& date, const QTime& time)
{
    // The date and time travel as separate numbers, so no date format of the client or the server
    // is involved.
    db::Query q(cn(), QStringLiteral("exec UPDATE_EDIT_Date :@y, :@m, :@d, :@h, :@mi, :@s, :@ms, :@ComponentName, "
                                      ":@id_contacts, :@id_user"));
    q.setParam(QStringLiteral("y"), date.year());
    q.setParam(QStringLiteral("m"), date.month());
    q.setParam(QStringLiteral("d"), date.day());
    q.setParam(QStringLiteral("h"), time.hour());
    q.setParam(QStringLiteral("mi"), time.minute());
    q.setParam(QStringLiteral("s"), time.second());
    q.setParam(QStringLiteral("ms"), time.msec());
    q.setParam(QStringLiteral("ComponentName"), element);
    q.setParam(QStringLiteral("id_contacts"), CurrentContactId);
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.execSQL();
}

void TfrmContacts::saveText(QLineEdit* edit, const QString& oldText)
{
    const QString name = edit->objectName();
    auto write = [&](const QString& value) {
        db::Query q(cn(), QStringLiteral("exec UPDATE_EDIT :@Value, :@ComponentName, :@id_contacts, :@id_user"));
        q.setParam(QStringLiteral("Value"), value);
        q.setParam(QStringLiteral("ComponentName"), name);
        q.setParam(QStringLiteral("id_contacts"), CurrentContactId);
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.execSQL();
    };
    try {
        write(edit->text());
    } catch (const db::DbError& e) {
        // With the connection gone there is no point in asking for the field type or trying again,
        // so the error goes to writeChangedText, which reports it.
        if (e.connectionLost())
            throw;
        // A number the server could not read: the user's decimal comma is
        // tried once more as a point.
        bool numeric = false;
        // 22P02 is PostgreSQL's code for text that cannot be read as the target type. Only then is
        // the type of the field looked up, and other errors go straight to the message.
        if (e.sqlState() == QLatin1String("22P02")) {
            db::Query type(cn(), QStringLiteral("select TypeField(:@id_user, :@ComponentName) as Res"));
            type.setParam(QStringLiteral("id_user"), CurrentUserId);
            type.setParam(QStringLiteral("ComponentName"), name);
            type.open();
            static const QStringList numericTypes = {QStringLiteral("float"), QStringLiteral("money"),
                                                     QStringLiteral("real"), QStringLiteral("numeric"),
                                                     QStringLiteral("decimal")};
            numeric = numericTypes.contains(type.fieldByName(QStringLiteral("Res")).toString().trimmed().toLower());
        }
        if (numeric) {
            // "12,5" is sent again as "12.5". If this second write fails too, its exception leaves
            // the method and is handled by writeChangedText.
            write(QString(edit->text()).replace(QLatin1Char(','), QLatin1Char('.')));
            return;
        }
        edit->setText(oldText);
        showSaveError(edit, strsWrongType + QStringLiteral("\r\r") + e.message());
    }
}

void TfrmContacts::writeChangedText(QLineEdit* edit, const QString& errorPrefix)
{
    QString oldText;
    try {
        oldText = valueText(oldValue(edit->objectName()));
        // Nothing is written when the server already holds this text, even though the user typed
        // something. This also saves a refresh of the list and the card.
        if (oldText == edit->text())
            return;
        saveText(edit, oldText);
        refreshAfterWrite();
        // Runs after the refresh, so the text checked is the one the refill has put into the
        // field.
        runDuplicateCheck(edit->objectName(), edit->text().trimmed());
    } catch (const db::DbError& e) {
        edit->setText(oldText);
        showSaveError(edit, errorPrefix + e.message());
    }
}

void TfrmContacts::dxButtonEditLeave(TCardButtonEdit* edit)
{
    m_noEditInEdit = true;
    if (CardDesignMode)
        return;
    // Must be asked before setEditLook, which clears the text recorded on entering. The other
    // leave handlers keep the same order.
    const bool typed = !untouched(edit);
    setEditLook(edit, false);
    // A guide field is written by its guide picker only.
    if (CardReadOnly || !typed || edit->buttonVisible())
        return;
    writeChangedText(edit, strsWrongType + QLatin1Char('\r') + strsDetails + QLatin1Char('\r'));
}

void TfrmContacts::dxHyperLinkEditLeave(TCardLinkEdit* edit)
{
    m_noEditInEdit = true;
    edit->setCursor(Qt::ArrowCursor);
    SkipNextLinkClick = true;
    if (CardDesignMode)
        return;
    const bool typed = !untouched(edit);
    setEditLook(edit, false);
    // Read after setEditLook has restored the background, so that just the text colour changes
    // here.
    QPalette pal = edit->palette();
    const QColor fontColor = edit->property("cardSavedFontColor").value<QColor>();
    if (fontColor.isValid())
        pal.setColor(QPalette::Text, fontColor);
    edit->setPalette(pal);
    if (edit->property("cardSavedFont").isValid())
        edit->setFont(edit->property("cardSavedFont").value<QFont>());
    if (!typed)
        return;
    writeChangedText(edit, strsWrongType + QStringLiteral("\r\r"));
}

void TfrmContacts::dxMemoLeave(TCardMemo* memo)
{
    if (CardDesignMode)
        return;
    m_noMemoInEdit = true;
    const bool typed = !untouched(memo);
    setEditLook(memo, false);
    if (CardReadOnly)
        return;
    const QString name = memo->objectName();
    QString oldText;
    try {
        oldText = valueText(oldValue(name)).trimmed();
        QString text = memo->toPlainText().trimmed();
        if (typed && oldText != text) {
            // The element's name is the kind plus its number, for example Memo and 2 for "Memo2".
            // This lookup leads from the name back to the column it edits. Without a match nothing
            // is written.
            db::Query field(cn(), QStringLiteral("select field from contacts_design where "
                                                  "lower(trim(Component) || cast(NumberName as varchar(50)))=lower(:@name) "
                                                  "and id_user=:@id_user order by id"));
            field.setParam(QStringLiteral("name"), name);
            field.setParam(QStringLiteral("id_user"), CurrentUserId);
            field.open();
            if (!field.isEmpty()) {
                const QString column = field.fieldByName(QStringLiteral("field")).toString().trimmed();
                // Text beyond the column's length is cut in the memo as well, so the user sees
                // what is stored and the update does not fail on the length.
                if (memo->maxLength() > 0 && text.size() > memo->maxLength()) {
                    memo->setPlainText(memo->toPlainText().left(memo->maxLength()));
                    text = memo->toPlainText().trimmed();
                }
                // A column name cannot be passed as a parameter, so it is quoted as an identifier.
                // The text and the id go in as parameters.
                db::Query update(cn(), QStringLiteral("update Contacts set %1=:@Value where id_contacts=:@id_contacts")
                                           .arg(db::Connection::quoteIdent(column.toLower())));
                update.setParam(QStringLiteral("Value"), text);
                update.setParam(QStringLiteral("id_contacts"), CurrentContactId);
                update.execSQL();
                // The journal keeps the texts without apostrophes, cut to 249 characters.
                auto journalText = [](QString t) { return t.remove(QLatin1Char('\'')).left(249).trimmed(); };
                db::Query journal(cn(), QStringLiteral("insert into Shadowing_Contacts (Field, \"user\", OldValue, "
                                                        "NewValue, id_contacts, date) values (:@Field, :@User, :@Old, "
                                                        ":@New, :@id, getdate())"));
                journal.setParam(QStringLiteral("Field"), column);
                journal.setParam(QStringLiteral("User"), CurrentUserId);
                journal.setParam(QStringLiteral("Old"), journalText(oldText));
                journal.setParam(QStringLiteral("New"), journalText(text));
                journal.setParam(QStringLiteral("id"), CurrentContactId);
                journal.execSQL();
                refreshAfterWrite();
            }
        }
        // Runs whether or not the text was changed, on what the memo now shows.
        runDuplicateCheck(name, memo->toPlainText().trimmed());
    } catch (const db::DbError& e) {
        memo->setPlainText(oldText);
        showSaveError(memo, strsWrongType + QStringLiteral("\r\r") + e.message());
    }
}

void TfrmContacts::dxDateEditDateChange(TCardDateEdit* edit)
{
    if (CardDesignMode || untouched(edit))
        return;
    // Used when the server has no value: no date, and midnight as the time of day.
    QDateTime old(kZeroDate, QTime(0, 0));
    try {
        const QVariant v = oldValue(edit->objectName());
        if (!v.isNull() && v.toDateTime().isValid())
            old = v.toDateTime();
        QDate date = readDate(edit->text());
        // An empty or unreadable text is treated as no date. When the server has no date either,
        // both are kZeroDate and the method ends at the comparison below.
        if (!date.isValid())
            date = kZeroDate;
        if (old.date() == date)
            return;
        // Clearing the date writes the card's empty date; the time of day stays.
        if (date <= kEmptyDate)
            date = kEmptyDate;
        // The old time of day goes along with the new date. A field holding 05.03.2024 14:30 that
        // is cleared becomes 30.12.1900 14:30.
        saveDateTime(edit->objectName(), date, old.time());
        refreshAfterWrite();
    } catch (const db::DbError&) {
        edit->setDate(old.date() > kEmptyDate ? old.date() : QDate());
        showSaveError(edit, strsNotSaved);
    }
}

void TfrmContacts::leaveDateTimeEdit(QWidget* edit, const std::function<void()>& writeChange)
{
    m_noEditInEdit = true;
    if (CardDesignMode)
        return;
    // setEditLook discards the recorded text, but writeChange compares with it, so it is kept
    // across the call and put back. After the write it is cleared, so that the next entry starts
    // fresh.
    const QVariant entered = edit->property(kEnterText);
    setEditLook(edit, false);
    // The comparison with the entered text still needs it.
    edit->setProperty(kEnterText, entered);
    writeChange();
    edit->setProperty(kEnterText, QVariant());
}

void TfrmContacts::dxDateEditLeave(TCardDateEdit* edit)
{
    leaveDateTimeEdit(edit, [&] { dxDateEditDateChange(edit); });
}

void TfrmContacts::dxTimeEditDateChange(TCardTimeEdit* edit)
{
    if (CardDesignMode || untouched(edit))
        return;
    QDateTime old(kZeroDate, QTime(0, 0));
    try {
        const QVariant v = oldValue(edit->objectName());
        if (!v.isNull() && v.toDateTime().isValid())
            old = v.toDateTime();
        QString text = edit->text();
        // Blanks left in the field count as zeros: " 9:05" is read as "09:05". Text that fits
        // neither time format becomes 0:00.
        text.replace(QLatin1Char(' '), QLatin1Char('0'));
        QTime time = QTime::fromString(text, QStringLiteral("H:mm"));
        if (!time.isValid())
            time = QTime::fromString(text, QStringLiteral("H:mm:ss"));
        if (!time.isValid())
            time = QTime(0, 0);
        // Shows the time as it was understood before it is compared and stored.
        edit->setTime(time);
        if (time == old.time())
            return;
        // The stored date stays; only the time of day changes.
        saveDateTime(edit->objectName(), old.date(), time);
        refreshAfterWrite();
    } catch (const db::DbError&) {
        edit->setTime(old.time());
        showSaveError(edit, strsNotSaved);
    }
}

void TfrmContacts::dxTimeEditLeave(TCardTimeEdit* edit)
{
    leaveDateTimeEdit(edit, [&] { dxTimeEditDateChange(edit); });
}

// Writes an element that is still being edited when no focus change has done so, as when the
// window is deactivated or the contact changes. It deals with one element at most, and true means
// that such an element was found, even if its value had not changed.
bool TfrmContacts::SavePendingEdit()
{
    if (tbForEdit->currentIndex() != 0 || CardDesignMode)
        return false;
    const auto children = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || qobject_cast<TCardGridPanel*>(w) || !isEditing(w))
            continue;
        const QString name = w->objectName();
        if (auto* d = qobject_cast<TCardDateEdit*>(w); d && name.contains(QLatin1String("DateEdit"))) {
            // The typed text is turned into a date first, so that the element holds what is about
            // to be stored. Moving the focus afterwards runs the normal leave step, which finds
            // the value already written.
            d->setDate(readDate(d->text()));
            dxDateEditDateChange(d);
            SecretPanel->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (!name.contains(QLatin1String("Edit")))
            continue;
        auto* e = qobject_cast<QLineEdit*>(w);
        if (!e)
            continue;
        auto* b = qobject_cast<TCardButtonEdit*>(w);
        // Worked out before elementLeave, which writes the value; afterwards the old and the new
        // text would be equal. A field with a guide button never counts as changed here.
        const bool changed = valueText(oldValue(name)) != e->text() && (!b || !b->buttonVisible());
        elementLeave(w);
        if (changed)
            SecretPanel->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Leaving the card and moving between contacts

void TfrmContacts::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Only gaining or losing activation matters, and only while the card is shown; activation
    // changes of a hidden card are ignored.
    if (e->type() != QEvent::ActivationChange || !isVisible())
        return;
    try {
        if (isActiveWindow())
            FormActivate();
        else
            FormDeactivate();
    } catch (const EAbort&) {
    } catch (const db::DbError&) {
    }
}

void TfrmContacts::FormActivate()
{
    SecretPanel->setFocus(Qt::OtherFocusReason);
    if (DMFunction)
        DMFunction->ControlContactId = CurrentContactId;
}

void TfrmContacts::FormDeactivate()
{
    // The next row change of the contacts list refreshes the open card.
    if (frmMain)
        frmMain->CardJustDeactivated = true;
    QWidget* active = QApplication::focusWidget();
    if (active && isAncestorOf(active)
        && (qobject_cast<TCardButtonEdit*>(active) || qobject_cast<TCardLinkEdit*>(active)
            || qobject_cast<QAbstractItemView*>(active)))
        LastActiveEdit = active;
    // Counted so that the very first deactivation can be told apart when the card was reopened at
    // program start. The close-query script is not asked then.
    ++DeactivateCount;
    ExitContolProcedure();
    bool saved = false;
    try {
        saved = SavePendingEdit();
    } catch (const db::DbError&) {
        return;
    } catch (const EAbort&) {
        return;
    }
    // When an element was being edited, the script is not asked this time; saving was enough for
    // this deactivation.
    if (saved)
        return;
    if (frmMain && frmMain->ReopenCardAtStart && DeactivateCount <= 1)
        return;
    if (isVisible()) {
        // No warning text is shown here. If the script refuses, the card simply takes the
        // activation back.
        CloseAllowed = DoScriptCloseQuery(QStringLiteral("FormCloseQuery"), false, false);
        if (!CloseAllowed)
            activateWindow();
    }
}

// Two checks in turn: the exit control of DMFunction, then the close-query script. When the first
// one has a message, it alone decides and the script is not asked.
bool TfrmContacts::FormCloseQuery()
{
    if (DMFunction)
        DMFunction->ControlContactId = CurrentContactId;
    if (CurrentContactId > 0) {
        bool stop = false;
        QString message;
        TDMFunction::CheckControlExit(CurrentContactId, stop, message);
        // Cleared on the assumption that the card will close, and set again below on each path
        // where closing is refused.
        if (DMFunction)
            DMFunction->ControlContactId = 0;
        if (!message.isEmpty()) {
            bool mayClose = !stop;
            // The first attempt after the card was shown is refused even when
            // leaving is only warned about.
            if (LeaveWarningPending) {
                // With stop false, the first attempt shows the message and keeps the card open,
                // and a second attempt closes it without a message. With stop true, every attempt
                // is refused while the message lasts. Showing the card or turning the wheel arms
                // the first refusal again.
                mayClose = false;
                LeaveWarningPending = false;
            }
            if (!mayClose) {
                TDMFunction::ZOTShowMessage(message);
                if (DMFunction)
                    DMFunction->ControlContactId = CurrentContactId;
            }
            return mayClose;
        }
    }
    CloseAllowed = DoScriptCloseQuery(QStringLiteral("FormCloseQuery"), false, true);
    if (!CloseAllowed && DMFunction)
        DMFunction->ControlContactId = CurrentContactId;
    return CloseAllowed;
}

bool TfrmContacts::FormMouseWheel(int delta)
{
    // The result is not used. The query throws when the server cannot be reached, before any
    // contact is changed; the script check below would treat the same error as permission to go
    // on.
    cn().exec(QStringLiteral("select 0 as res"));
    if (!DoScriptCloseQuery(QStringLiteral("FormCloseQuery"), true, true))
        return false;
    const QWidget* active = QApplication::focusWidget();
    const QString activeName = active && isAncestorOf(active) ? active->objectName() : QString();
    // Grids scroll their own rows, so the wheel is left to them while one has the focus, and also
    // while the contact search is open.
    if (activeName == QLatin1String("LinkGrid") || activeName.contains(QLatin1String("gridGrid"))
        || activeName == QLatin1String("gridPost") || (CardHost.findContactsOpen && CardHost.findContactsOpen()))
        return false;
    if (tabsheetContactsPlus->currentWidget() != tabsheetContactsInfo)
        return false;
    // The event is taken but the contact stays, so a turn of the wheel does not pull a memo or
    // link away from under the user.
    if (!m_noMemoInEdit || !m_noEditInEdit)
        return true;
    if (ListWheelDisabled)
        return false;
    ExitContolProcedureForMouse();
    // The contact is about to change, so the leave message has to stop the first closing attempt
    // once more.
    LeaveWarningPending = true;
    try {
        // A step away from the user, 120, goes to the previous contact, and one towards the user,
        // -120, to the next. The two arrow buttons send the same values.
        if (delta > 10)
            moveToContact(-1);
        else if (delta < 10)
            moveToContact(1);
    } catch (const db::DbError&) {
    } catch (const EAbort&) {
    }
    return true;
}

void TfrmContacts::moveToContact(int step)
{
    // The value being typed is written to the contact it belongs to first.
    SavePendingEdit();
    // The host moves in its list and returns the new contact's id. Zero or less, or no callback at
    // all, means that there is nowhere to go, and the card stays as it is.
    const int id = CardHost.stepContact ? CardHost.stepContact(step) : 0;
    if (id <= 0)
        return;
    CardReadOnly = CardHost.isReadOnly ? CardHost.isReadOnly(id) : false;
    if (DMFunction)
        DMFunction->CardReadOnly = CardReadOnly;
    // The fill reads the target from m_rowContactId and sets CurrentContactId itself, so that
    // variable is not touched here. The read-only state has to be decided before it, since the
    // fill applies it.
    m_rowContactId = id;
    openContactRow(id);
    ShowCurrentBlank();
}

void TfrmContacts::sbTopClick()
{
    if (CardHost.atFirstRow && CardHost.atFirstRow()) {
        TDMFunction::ZOTShowMessage(strsFirstRecord);
        return;
    }
    try {
        // Acts as one wheel step, so the script check, the saving of a pending edit and the rules
        // on focused grids apply to the button too.
        FormMouseWheel(120);
    } catch (const EAbort&) {
    } catch (const db::DbError&) {
    }
}

void TfrmContacts::sbBottomClick()
{
    if (CardHost.atLastRow && CardHost.atLastRow()) {
        TDMFunction::ZOTShowMessage(strsLastRecord);
        return;
    }
    try {
        FormMouseWheel(-120);
    } catch (const EAbort&) {
    } catch (const db::DbError&) {
    }
}

bool TfrmContacts::isRolledUp() const
{
    return RolledClientWidth > 0;
}

void TfrmContacts::unroll()
{
    if (!isRolledUp())
        return;
    const QRect g = geometry();
    // Rolling up fixed the window's size. These limits must be lifted before the geometry is set,
    // or the card would stay as small as the strip.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    tabsheetContactsPlus->show();
    // The right edge stays where the strip has it: a strip at 1285 that is 70 wide, with a stored
    // width of 1355, puts the left edge at 0. The stored size must be cleared only after this line
    // has used it.
    setGeometry(g.x() + g.width() - RolledClientWidth, g.y(), RolledClientWidth, RolledClientHeight);
    RolledClientWidth = RolledClientHeight = 0;
}

void TfrmContacts::LMDCaptionButtons1Buttons0Click()
{
    // A pinned card neither rolls up nor unrolls by this button. OpenCard still unrolls it, since
    // it calls unroll directly.
    if (!CardRollUpAllowed)
        return;
    ShowFillsCard = false;
    if (isRolledUp()) {
        unroll();
    } else {
        // Only the caption strip stays, near where the right part of the card was.
        const QRect g = geometry();
        // The sizes are taken before the tabs are hidden and the window shrinks. From this line on
        // the card counts as rolled up.
        RolledClientWidth = width();
        RolledClientHeight = height();
        RolledWidth = frameGeometry().width();
        RolledHeight = frameGeometry().height();
        tabsheetContactsPlus->hide();
        // At least m_stripWidth, but wide enough for the caption buttons. A card at x 100 that is
        // 1355 wide with a 70 wide strip puts the strip at 100 + 1355 - 70 = 1385.
        const int w = qMax(m_stripWidth, pnlCaption->sizeHint().width());
        const int h = pnlCaption->sizeHint().height();
        setFixedSize(w, h);
        setGeometry(g.x() + g.width() - w, g.y(), w, h);
    }
    ShowFillsCard = true;
}

void TfrmContacts::LMDCaptionButtons1Buttons2Click()
{
    // The pin is the opposite of this flag: the Yes icon means that rolling up is allowed, the No
    // icon that the card is pinned.
    CardRollUpAllowed = !CardRollUpAllowed;
    btnPin->setIcon(style()->standardIcon(CardRollUpAllowed ? QStyle::SP_DialogYesButton : QStyle::SP_DialogNoButton));
}

void TfrmContacts::LMDCaptionButtons1Buttons3Click()
{
    // Table, row and read follow in this order so that the editor starts from an existing row.
    // Both statements can be repeated without effect once the table and the row are there. The
    // empty script inserted here counts as no script, so leaving the card stays allowed until a
    // text is entered.
    cn().exec(QStringLiteral("create table if not exists Contacts_SqlScript (id bigint generated by default as identity "
                             "primary key, Event varchar(250), SQL_SCRIPT text)"));
    cn().exec(QStringLiteral("insert into Contacts_SqlScript (Event, SQL_SCRIPT) select 'FormCloseQuery', '' "
                             "where (select count(id) from Contacts_SqlScript where Event='FormCloseQuery')=0"));
    db::Query q(cn(), QStringLiteral("select * from Contacts_SqlScript where Event='FormCloseQuery'"));
    q.open();
    const QString script = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString();
    if (OpenCloseScriptEditor)
        OpenCloseScriptEditor(script);
}
