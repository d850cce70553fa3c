// The contact card: the window and its parts, opening and showing it. The
// elements are built in ContactCardWindowBuild.cpp, filled in ContactCardWindowFill.cpp,
// written in ContactCardWindowSave.cpp; leaving the card and stepping between
// contacts are in ContactCardWindowNavigate.cpp.
#include "card/ContactCardWindow.h"
#include "mail/MailStore.h"
#include "card/CardMailTab.h"

#include "card/CardDuplicates.h"
#include "card/CardMail.h"
#include "card/KeptDesign.h"
#include "card/MainCardServices.h"
#include "card/ContactCardWindowShared.h"
#include "mail/harvest/MailHarvest.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/StandardIcons.h"
#include "shell/Abort.h"
#include "shell/CardEventScript.h"
#include "shell/NamedStrings.h"
#include "shell/HelperModule.h"
#include "card/CardPageTab.h"
#include "platform/widgets/GridView.h"
#include "shell/ColleagueChanges.h"
#include "shell/Messages.h"
#include "shell/Swallow.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace cardunit;

int openContactId = 0;
int filledContactId = 0;
bool cardDesignMode = false;
bool cardLayoutChanged = false;
bool showFillsCard = true;
bool skipNextLinkClick = false;
bool tabDragLocked = false;
QStringList deletedElementNames;
bool cardScrollingOff = true;
bool listWheelDisabled = false;
bool cardRollUpAllowed = true;
int rolledClientWidth = 0, rolledClientHeight = 0, rolledWidth = 0, rolledHeight = 0;
std::function<void(const QString&)> ContactCardWindow::openCloseScriptEditor;

QString strsReadOnlyField, strsImageLoad, strsCardCaption, strsCardCaptionReadOnly, strsUndefinedState,
    strsSaveQuestion, strsSaveCaption, strsContactCaption, strsWrongType, strsNotSaved, strsDetails, strsFirstRecord,
    strsLastRecord, strsPinCard, strsCloseScript, strsBadTime, strsNulCharacter, strsSavedRefreshFailed,
    strsSavedCheckFailed, strsCheckFailed, strsLoadImage;


namespace {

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
    {&strsBadTime, "В поле «%1» не время: «%2». Введите время в виде ЧЧ:ММ. Изменения не внесены.",
     "The field \"%1\" holds no time: \"%2\". Enter the time as HH:MM. Nothing was changed."},
    {&strsNulCharacter, "Текст содержит нулевой символ (код 0), который нельзя сохранить. Изменения не внесены.",
     "The text contains a zero character (code 0), which cannot be stored. Nothing was changed."},
    {&strsSavedRefreshFailed, "Значение сохранено, но обновить список контактов и карточку не удалось.",
     "The value was saved, but the contacts list and the card could not be refreshed."},
    {&strsSavedCheckFailed, "Значение сохранено, но проверка на дубликаты не выполнена.",
     "The value was saved, but the duplicate check could not be run."},
    {&strsCheckFailed, "Проверка на дубликаты не выполнена.", "The duplicate check could not be run."},
    {&strsLoadImage, "Загрузка изображения", "Load a picture"},
};

db::Query placeQuery()
{
    return userQuery(QStringLiteral("select X, Y, Width, Height from POSITION_FORMS "
                                    "where FormName = 'frmContacts' and id_user = :@id_user order by id"));
}

db::Query pop3FolderQuery()
{
    return userQuery(QStringLiteral("select PATH from CONSTANTS_POP3 where id_user=:@id_user order by id"));
}

db::Query rightsQuery()
{
    return userQuery(QStringLiteral("exec fsRightBeStart :@id_user"));
}

db::Query tabOrderQuery()
{
    return userQuery(QStringLiteral("select pagename, PageIndex from pagepositionindex "
                                    "where id_user=:@id_user order by PageIndex"));
}

// Whether a round may write: the rights routine adds the design row a role
// of the user lacks, which only an opening of the card may do.
enum class Writes { Allowed, None };

// What making and first showing the card reads, in one round trip: its
// place, settings and rights, the design and the contact's row. Without
// writes the rights are left out.
void readMakingAhead(db::Round& round, int idContacts, Writes writes = Writes::Allowed)
{
    round.add(placeQuery());
    if (shared::Module::instance())
        round.add(pop3FolderQuery());
    if (writes == Writes::Allowed)
        round.add(rightsQuery());
    round.add(pagesQuery());
    round.add(cardmail::smtpQuery(cn(), currentUserId));
    cardscript::readAhead(round, cn(), QStringLiteral("OPEN"));
    keptdesign::readAhead(round, cn(), currentUserId, QStringLiteral("tarvix_card_design"));
    round.add(sqlLabelsQuery());
    round.add(contactColumnsQuery());
    round.add(tabOrderQuery());
    db::Query row(cn(), contactRowSql());
    round.add(row.bind(QStringLiteral("id_contacts"), idContacts));
}

} // namespace

namespace cardunit {

QString contactRowSql()
{
    return QStringLiteral("select * from contacts where id_contacts=:@id_contacts");
}

QString cardValuesSql()
{
    return QStringLiteral("exec fsSELECT_ShowBlanc :@id_user, :@id_contacts");
}

QString responsibleSql()
{
    return QStringLiteral("select cr.id, cr.id_user, cr.Date_Begin, cr.Date_End, cr.Flag_Delete, cr.id_TaskCondition, "
                          "isnull(tc.name,'') as TNAME, tu.Name as UserName from contact_responsible cr "
                          "left join TaskCondition tc on cr.id_taskcondition=tc.id "
                          "left join tUser tu on cr.id_user=tu.id_user where id_contacts=:@id_contacts");
}

QString remindersSql()
{
    return QStringLiteral("select * from UserTask where id_user=:@id_user and (IsExecuted=:@NotIsExecuted1 or "
                          "IsExecuted=:@NotIsExecuted2) and DateTime<:@DateTime and id_contacts=:@id_contacts");
}

} // namespace cardunit

namespace card {

QDateTime parseCardDate(const QString& text)
{
    // "M/d/yyyy", then perhaps " H:m", ":s" and ".z" (one or two digits each,
    // the year one to four, the milliseconds one to three as written), blanks
    // around it. Read by hand: the card reads one for each date and time.
    const QChar* at = text.constData();
    const QChar* const end = at + text.size();
    auto blanks = [&] {
        const QChar* const from = at;
        while (at != end && at->isSpace())
            ++at;
        return at != from;
    };
    auto digit = [&] { return at != end && at->unicode() >= u'0' && at->unicode() <= u'9'; };
    auto number = [&](int most, int* value) {
        int n = 0;
        *value = 0;
        for (; digit() && n < most; ++at, ++n)
            *value = *value * 10 + (at->unicode() - u'0');
        return n > 0 && !digit();
    };
    auto sign = [&](char16_t c) {
        if (at == end || at->unicode() != c)
            return false;
        ++at;
        return true;
    };
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, ms = 0;
    blanks();
    if (!number(2, &month) || !sign(u'/') || !number(2, &day) || !sign(u'/') || !number(4, &year))
        return {};
    if (blanks() && at != end) {
        if (!number(2, &hour) || !sign(u':') || !number(2, &minute))
            return {};
        if (sign(u':') && (!number(2, &second) || (sign(u'.') && !number(3, &ms))))
            return {};
        blanks();
    }
    if (at != end)
        return {};
    const QDate d(year, month, day);
    const QTime t(hour, minute, second, ms);
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

} // namespace card

// ---------------------------------------------------------------------------
// Window

ContactCardWindow::ContactCardWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmContacts"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSize(8);
    setFont(f);
    resize(1355, 810);

    qryContacts = std::make_unique<db::Query>(cn(), contactRowSql());
    qryOpenComponents = std::make_unique<db::Query>(cn());
    qryShowBlank = std::make_unique<db::Query>(cn(), cardValuesSql());
    qryContactTaskTop = std::make_unique<db::Query>(cn(), responsibleSql());
    qrySelectTask = std::make_unique<db::Query>(cn(), remindersSql());

    duplicateCheck = [this](const QString& element, const QString& text) {
        cardduplicates::checkDuplicates(this, element, text);
    };
    buildWindow();
    setUp();
    // The wheel anywhere over the card reaches the card first.
    qApp->installEventFilter(this);
    lostconnection::addUnsavedSource(this, [this] { return unsavedValues(); });
}

ContactCardWindow::~ContactCardWindow()
{
    qApp->removeEventFilter(this);
    // Closing the window moves the focus: the page grids are not told any more.
    disconnect(qApp, nullptr, this, nullptr);
    // The design filter calls into the card: it goes before the card's parts do.
    delete m_designFilter;
    m_designFilter = nullptr;
}

void ContactCardWindow::buildWindow()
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
    // The card's own save and close commands. They take no focus: the
    // element being edited stays the one that "Сохранить" writes.
    auto command = [this, caption](const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, pnlCaption);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        caption->addWidget(b);
        return b;
    };
    btnSave = command("btnSave", QStringLiteral("Сохранить"), QStringLiteral("Записать значение, которое вы вводите"));
    btnClose = command("btnClose", QStringLiteral("Закрыть"), QStringLiteral("Закрыть карточку"));
    lbCommandDone = new QLabel(pnlCaption);
    lbCommandDone->setObjectName(QStringLiteral("lbCommandDone"));
    caption->addSpacing(6);
    caption->addWidget(lbCommandDone);
    connect(btnSave, &QPushButton::clicked, this, [this] { saveCommand(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    caption->addStretch(1);
    auto captionButton = [this, caption](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(pnlCaption);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(standardicons::icon(icon));
        b->setAutoRaise(true);
        b->setIconSize(QSize(12, 12));
        caption->addWidget(b);
        return b;
    };
    btnRollUp = captionButton("btnRollUp", QStyle::SP_TitleBarShadeButton);
    {
        // Its light background, by the palette: a style sheet would give the
        // button a style of its own, costly to make with every card window.
        QPalette pal = btnRollUp->palette();
        pal.setColor(QPalette::Window, QColor(0xF0, 0xFF, 0xFF));
        pal.setColor(QPalette::Button, QColor(0xF0, 0xFF, 0xFF));
        btnRollUp->setPalette(pal);
        btnRollUp->setAutoFillBackground(true);
    }
    btnPin = captionButton("btnPin", QStyle::SP_DialogYesButton);
    btnCloseScript = captionButton("btnCloseScript", QStyle::SP_FileDialogContentsView);
    root->addWidget(pnlCaption);
    connect(btnRollUp, &QToolButton::clicked, this, [this] { toggleRollUp(); });
    connect(btnPin, &QToolButton::clicked, this, [this] { toggleRollUpAllowed(); });
    connect(btnCloseScript, &QToolButton::clicked, this, [this] {
        try {
            editCloseQueryScript();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    });

    tabsheetContactsPlus = new QTabWidget(this);
    tabsheetContactsPlus->setObjectName(QStringLiteral("tabsheetContactsPlus"));
    root->addWidget(tabsheetContactsPlus, 1);

    tabsheetContactsInfo = new QWidget;
    tabsheetContactsInfo->setObjectName(QStringLiteral("tabsheetContactsInfo"));
    tabsheetContactsAdditional = new QWidget;
    tabsheetContactsAdditional->setObjectName(QStringLiteral("tabsheetContactsAdditional"));
    tabsheetContactsAdditionalSub = new QWidget;
    tabsheetContactsAdditionalSub->setObjectName(QStringLiteral("tabsheetContactsAdditionalSub"));
    tabsheetContactsPlus->addTab(tabsheetContactsInfo, QStringLiteral("Контакт"));
    tabsheetContactsPlus->addTab(tabsheetContactsAdditional, QStringLiteral("Почта"));
    tabsheetContactsPlus->addTab(tabsheetContactsAdditionalSub, QStringLiteral("История контакта"));
    buildMailTab();
    watchHistoryTab();
    buildOrdersTab();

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
        b->setIcon(standardicons::icon(icon));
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
    aLTask->setFixedHeight(16);
    aLTask->hide();
    strip->addWidget(aLTask);
    middle->addLayout(strip);
    buildTaskStrip();

    tbForEditPanel = new QWidget(tabsheetContactsInfo);
    tbForEditPanel->setObjectName(QStringLiteral("tbForEditPanel"));
    auto* edit = new QHBoxLayout(tbForEditPanel);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setSpacing(0);
    tbForEdit = new QTabBar(tbForEditPanel);
    tbForEdit->setObjectName(QStringLiteral("tbForEdit"));
    tbForEdit->setShape(QTabBar::RoundedWest);
    tbForEdit->addTab(QStringLiteral("Работа с контактом"));
    tbForEdit->addTab(QStringLiteral("Редактирование"));
    edit->addWidget(tbForEdit, 0, Qt::AlignTop);
    secretPanel = new CardScrollBox(tbForEditPanel);
    secretPanel->setObjectName(QStringLiteral("SecretPanel"));
    edit->addWidget(secretPanel, 1);
    middle->addWidget(tbForEditPanel, 1);

    pbPoint = new QWidget(surface());
    pbPoint->setObjectName(QStringLiteral("pbPoint"));
    pbPoint->hide();

    // The design tools below the card are made when design mode is first entered.
    setUpDesignMode();
}

void ContactCardWindow::updateTexts()
{
    applyNamedStrings(kStrings);
}

void ContactCardWindow::setUp()
{
    updateTexts();
    // The user's mail-store folder; without one, "POST_POP3/" in the user's
    // data folder (never beside the folder the program was started from).
    if (shared::Module* module = shared::Module::instance()) {
        QString folder;
        try {
            db::Query q = pop3FolderQuery();
            q.open();
            if (!q.isEmpty())
                folder = q.fieldByName(QStringLiteral("PATH")).toString().trimmed();
        } catch (const db::DbError& err) {
            // The default mail-store folder stands in; nothing the user asked for.
            logDbError(lcCard(), err, Q_FUNC_INFO);
        }
        module->pop3FolderName = mail::letterStoreFolder(folder);
    }
    deactivateCount = 0;
    // The task-panel button only with the list's "Контакты-Задачи" command.
    sbTaskPanel->setVisible(cardHost().taskPanelAllowed());
    // Rights: the design tab and the close-script editor.
    try {
        db::Query q = rightsQuery();
        q.open();
        if (!q.isEmpty() && q.fieldByName(QStringLiteral("R")).toInt() == 0 && tbForEdit->count() > 1)
            tbForEdit->removeTab(1);
        btnCloseScript->setVisible(!q.isEmpty() && q.fieldByName(QStringLiteral("Res")).toInt() > 0);
    } catch (const db::DbError& err) {
        logDbError(lcCard(), err, Q_FUNC_INFO);
        // A database without the rights procedure keeps both tabs.
    }
    showRolledLook(false);
    btnPin->setToolTip(strsPinCard);
    btnCloseScript->setToolTip(strsCloseScript);
    btnPin->setIcon(standardicons::icon(QStyle::SP_DialogYesButton));
    cardRollUpAllowed = true;
    rolledClientWidth = rolledClientHeight = rolledWidth = rolledHeight = 0;
    showFillsCard = true;
    cardDesignMode = false;
    cardLayoutChanged = false;
    tbForEdit->setCurrentIndex(0);
    deletedElementNames.clear();
    setupPageTabs();
    // The mail tab is made when it is first shown; the look-up of the user's
    // mail accounts (which also drops the older duplicate rows of an
    // account) runs with the card's making all the same.
    // The mail accounts read ahead: the mail tab reads them again when shown.
    logOnly(lcCard(), [] { cardmail::findSmtp(cn(), currentUserId); });
}

QWidget* ContactCardWindow::element(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    return surface()->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

QString ContactCardWindow::activePageName() const
{
    QWidget* page = tabsheetContactsPlus->currentWidget();
    return page ? page->objectName() : QString();
}

void ContactCardWindow::showPage(const QString& tabName)
{
    for (int i = 0; i < tabsheetContactsPlus->count(); ++i)
        if (tabsheetContactsPlus->widget(i)->objectName() == tabName) {
            tabsheetContactsPlus->setCurrentIndex(i);
            return;
        }
}


// ---------------------------------------------------------------------------
// Opening, showing, closing

ContactCardWindow* ContactCardWindow::openCard(int idContacts)
{
    cardsReadOnly = cardHost().isReadOnly(idContacts);
    db::Round making(cn());
    ContactCardWindow* card = ContactCardWindow::instance();
    if (card) {
        card->firstShow = false;
    } else {
        // The server starts the session that hears colleagues' saves and
        // reads while the window is made.
        ColleagueChanges::prepare(cn());
        readMakingAhead(making, idContacts);
        making.send();
        auto* w = new ContactCardWindow;
        card = w;
        w->firstShow = true;
        db::Query q = placeQuery();
        q.open();
        const bool placed = !q.isEmpty();
        if (placed) {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            int x = q.fieldByName(QStringLiteral("X")).toInt();
            int y = q.fieldByName(QStringLiteral("Y")).toInt();
            const int width = q.fieldByName(QStringLiteral("Width")).toInt();
            const int height = q.fieldByName(QStringLiteral("Height")).toInt();
            if (x > screen.width() - 50 || x < 0)
                x = 0;
            if (y > screen.height() - 50 || y < 0)
                y = 0;
            w->move(x, y);
            if (width > 0 && height > 0)
                w->resize(width, height);
        }
        // Without a place of its own the card opens centred on its opener.
        w->fitOnScreen(placed);
    }
    // The opener shows a rolled-up card unrolled.
    if (card->isRolledUp())
        card->unroll();
    openContactId = idContacts;
    card->m_rowContactId = idContacts;
    // A shown card reads the contact's row with the rest of its values.
    // The card the start-up reopens shows above the main window without
    // taking the activation from it.
    const bool byStartup = cardHost().startupShowing();
    if (card->isVisible()) {
        card->showCurrentBlank();
    } else {
        card->openContactRow(idContacts);
        card->setAttribute(Qt::WA_ShowWithoutActivating, byStartup);
        card->show();
        card->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    if (!byStartup) {
        card->raise();
        card->activateWindow();
    }
    return card;
}

// While no card is made, the server prepares in the program's session the
// statements of the card's first opening and filling and runs them once for
// the grid's contact, reading the descriptions of the tables and routines
// they use (the caches of a new session) and planning them. Nothing read is
// kept (the opening reads its own values) and nothing is written (the
// rights routine waits for the opening); an opening at once first reads
// what the server has sent, which it then need not ask again.
void ContactCardWindow::prepareAhead()
{
    if (instance() || !cn().isOpen() || currentUserId <= 0)
        return;
    const int contact = std::max(0, cardHost().currentContactId().value_or(0));
    db::Round round(cn());
    readMakingAhead(round, contact, Writes::None);
    db::Query values(cn(), cardValuesSql());
    values.bind(QStringLiteral("id_user"), currentUserId).bind(QStringLiteral("id_contacts"), contact);
    round.addCursor(values, QStringLiteral("tarvix_card_values"));
    db::Query responsible(cn(), responsibleSql());
    round.add(responsible.bind(QStringLiteral("id_contacts"), contact));
    db::Query reminders(cn(), remindersSql());
    bindReminders(reminders, contact);
    round.add(reminders);
    round.sendKeepingNothing();
}

void ContactCardWindow::freeCard(bool saveForm)
{
    ContactCardWindow* card = ContactCardWindow::instance();
    if (!card)
        return;
    if (saveForm) {
        try {
            card->saveForm();
        } catch (const db::DbError& err) {
            // The card's layout and place kept: it opens at what was stored before.
            logDbError(lcCard(), err, Q_FUNC_INFO);
        }
    }
    delete card;
}

void ContactCardWindow::openContactRow(int idContacts)
{
    if (qryContacts->isOpen() && !qryContacts->isEmpty()
        && qryContacts->paramValue(QStringLiteral("id_contacts")).toInt() == idContacts)
        return;
    qryContacts->close();
    qryContacts->setParam(QStringLiteral("id_contacts"), idContacts);
    qryContacts->open();
}

void ContactCardWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous()) {
        // What the last command said belongs to the card as it was then.
        lbCommandDone->clear();
        prepareOnShow();
    }
}

void ContactCardWindow::listenForColleagues()
{
    ColleagueChanges* changes = ColleagueChanges::of(cn(), this);
    if (m_hearsColleagues)
        return;
    m_hearsColleagues = true;
    connect(changes, &ColleagueChanges::contactsChanged, this, &ContactCardWindow::colleagueSaved);
    connect(changes, &ColleagueChanges::pageChanged, this, &ContactCardWindow::colleagueChangedPage);
    connect(changes, &ColleagueChanges::fieldDeleted, this, &ContactCardWindow::colleagueDeletedField);
}

namespace {

// The fields' elements of the card by their Contacts column: the stored
// text each showed and its caption.
struct ShownField {
    QVariant stored;
    QString caption;
};
QHash<QString, ShownField> shownFields(const QList<QWidget*>& elements)
{
    QHash<QString, ShownField> fields;
    for (const QWidget* w : elements) {
        const QString column = w->property(kFieldName).toString();
        if (!column.isEmpty() && !w->objectName().isEmpty() && !fields.contains(column))
            fields.insert(column, {w->property(kStoredText), w->property(kFieldCaption).toString()});
    }
    return fields;
}

// What the card's status line says of fields a colleague changed: who and
// when, from the change journal (the last row of each field), read in one
// statement.
QString colleaguesChangeText(int contactId, const QStringList& columns, const QHash<QString, ShownField>& fields)
{
    QStringList quoted;
    for (const QString& c : columns)
        quoted << QStringLiteral("\"%1\"").arg(c);
    db::Query q(cn(), QStringLiteral(
        "select distinct on (lower(trim(s.Field))) lower(trim(s.Field)) as field, "
        "coalesce(nullif(trim(u.name), ''), '?') as who, to_char(s.date, 'DD.MM.YYYY') as day, "
        "to_char(s.date, 'HH24:MI') as at "
        "from Shadowing_Contacts s left join tUser u on u.id_user = s.\"user\" "
        "where s.id_contacts = :@id and lower(trim(s.Field)) = any (:@fields::text[]) "
        "order by lower(trim(s.Field)), s.date desc nulls last"));
    q.setParam(QStringLiteral("id"), contactId);
    q.setParam(QStringLiteral("fields"), QStringLiteral("{%1}").arg(quoted.join(QLatin1Char(','))));
    q.open();
    // Fields changed by one user at one minute are named together.
    QStringList authors;
    QHash<QString, QStringList> captionsBy;
    for (; !q.eof(); q.next()) {
        const QString by = QStringLiteral("изменил пользователь «%1» %2 в %3")
                               .arg(q.fieldByName(QStringLiteral("who")).toString(),
                                    q.fieldByName(QStringLiteral("day")).toString(),
                                    q.fieldByName(QStringLiteral("at")).toString());
        if (!captionsBy.contains(by))
            authors << by;
        captionsBy[by] << fields.value(q.fieldByName(QStringLiteral("field")).toString()).caption;
    }
    QStringList unjournalled;
    for (const QString& c : columns) {
        bool found = false;
        for (const QStringList& named : std::as_const(captionsBy))
            found = found || named.contains(fields.value(c).caption);
        if (!found)
            unjournalled << fields.value(c).caption;
    }
    if (!unjournalled.isEmpty()) {
        authors << QStringLiteral("изменил другой пользователь");
        captionsBy.insert(authors.last(), unjournalled);
    }
    QStringList sentences;
    for (const QString& by : std::as_const(authors)) {
        const QStringList& named = captionsBy[by];
        sentences << (named.size() == 1 ? QStringLiteral("Значение поля %1 %2.") : QStringLiteral("Значения полей %1 %2."))
                         .arg(quotedCaptions(named), by);
    }
    return sentences.join(QLatin1Char(' '));
}

} // namespace

void ContactCardWindow::colleagueSaved(const QSet<qint64>& contactIds)
{
    // A value being typed is left alone (its save compares with what the
    // card showed).
    if (!contactIds.contains(openContactId) || cardDesignMode || !isVisible())
        return;
    const auto elements = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (std::any_of(elements.cbegin(), elements.cend(), [](const QWidget* w) { return isEditing(w); }))
        return;
    const QHash<QString, ShownField> before = shownFields(elements);
    // A colleague's change shown in the card: the next opening reads the contact anew.
    logOnly(lcCard(), [this, &before] {
        const int contact = openContactId;
        qryContacts->close();
        showCurrentBlank();
        if (contact != openContactId)
            return;
        if (qryContacts->isEmpty()) {
            lbCommandDone->setText(QStringLiteral("Контакт удалён другим пользователем."));
            return;
        }
        // The user sees which of the values she was shown a colleague
        // replaced, by whom and when.
        const QHash<QString, ShownField> after =
            shownFields(surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        QStringList changed;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.contains(it.key()) && before[it.key()].stored != it.value().stored)
                changed << it.key();
        if (!changed.isEmpty()) {
            changed.sort();
            lbCommandDone->setText(colleaguesChangeText(contact, changed, after));
        }
    });
}

void ContactCardWindow::colleagueDeletedField(const QString& column)
{
    if (cardDesignMode)
        return;
    QStringList gone;
    const auto elements = surface()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : elements)
        if (w->property(kFieldName).toString() == column && !w->objectName().isEmpty() && !isEditing(w)) {
            gone << w->property(kFieldCaption).toString();
            dropElement(w);
        }
    if (!gone.isEmpty())
        lbCommandDone->setText(QStringLiteral("Поле %1 удалено администратором.").arg(quotedCaptions(gone)));
}

void ContactCardWindow::colleagueChangedPage(qint64 contactId, const QString& pageTable)
{
    if (contactId != openContactId || cardDesignMode || !isVisible())
        return;
    for (CardPageTab* tab : pageTabs()) {
        // A cell being typed is left alone (its save compares with what the
        // tab showed); the tab's rows are read again in one statement.
        if (tab->tableName().compare(pageTable, Qt::CaseInsensitive) != 0 || tab->allRows()
            || tab->grid()->cellEditor())
            continue;
        // A colleague's change shown in a page tab: the tab's next opening reads it anew.
        logOnly(lcCard(), [tab] { tab->reload(); });
    }
}

void ContactCardWindow::prepareOnShow()
{
    listenForColleagues();
    harvest::applyMailSwitch(this);
    sbProjects->setVisible(cardHost().projectsVisible());
    closeAllowed = true;
    leaveWarningPending = true;
    runCommand([this] { execCardEventScript(QStringLiteral("OPEN")); });
    Registry reg(QStringLiteral("frmContacts"));
    const bool topPanel = reg.readString(QStringLiteral("CheckTopMPanel")) == QLatin1String("1");
    pnlTop->setVisible(topPanel);
    const bool taskPanel = cardHost().taskPanelAllowed();
    sbTaskPanel->setVisible(!topPanel && taskPanel);
    if (const session::ModuleSwitches& modules = session::moduleSwitches(); modules.single()) {
        if (modules.workflow) {
            if (!sbTaskPanel->isVisible() && !pnlTop->isVisible() && taskPanel)
                sbTaskPanel->show();
        } else {
            sbTaskPanel->hide();
            pnlTop->hide();
        }
    }
    pbPoint->hide();
    m_cardShown = true;
    if (showFillsCard) {
        // The elements made and filled now are painted with the window that
        // is being shown: none of them marks its own part of it for painting.
        const bool paintsNow = surface()->updatesEnabled();
        surface()->setUpdatesEnabled(false);
        const auto paintTogether = qScopeGuard([this, paintsNow] { surface()->setUpdatesEnabled(paintsNow); });
        m_stripWidth = 70;
        tabsheetContactsPlus->setCurrentIndex(0);
        if (firstShow)
            createContacts(m_rowContactId);
        try {
            showCurrentBlank();
        } catch (const EAbort&) {
        } catch (const db::DbError& err) {
            // The card opened without its contact's values: the user is told why.
            logDbError(lcCard(), err, Q_FUNC_INFO);
            shared::showMessage(shared::dbErrorText(err));
        } catch (const std::exception& err) {
            shared::showMessage(shared::errorText(err));
        }
        newPositionScrollBar();
        secretPanel->setFocus();
    }
    m_noMemoInEdit = true;
    m_noEditInEdit = true;
    // The three fixed tabs lead; page tabs follow in the user's saved order.
    if (tabsheetContactsPlus->count() > 3) {
        try {
            db::Query q = tabOrderQuery();
            q.open();
            QTabBar* bar = tabsheetContactsPlus->tabBar();
            for (; !q.eof(); q.next()) {
                const QString name = q.fieldByName(QStringLiteral("pagename")).toString();
                for (int i = 0; i < tabsheetContactsPlus->count(); ++i)
                    if (tabsheetContactsPlus->widget(i)->objectName() == name) {
                        bar->moveTab(i, qBound(0, q.fieldByName(QStringLiteral("PageIndex")).toInt(), bar->count() - 1));
                        break;
                    }
            }
            bar->moveTab(tabsheetContactsPlus->indexOf(tabsheetContactsInfo), 0);
            bar->moveTab(tabsheetContactsPlus->indexOf(tabsheetContactsAdditional), 1);
            bar->moveTab(tabsheetContactsPlus->indexOf(tabsheetContactsAdditionalSub), 2);
        } catch (const db::DbError& err) {
            // The user's order of the tabs: they show in their stored order.
            logDbError(lcCard(), err, Q_FUNC_INFO);
        }
    }
}
