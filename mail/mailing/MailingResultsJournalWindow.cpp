/*
 * Builds two journal windows over the mailing tables and ties them to the main window. One lists
 * the current user's mailing sessions, grouped from joPostContacts, and opens the results dialog
 * for the chosen row; the other lists the status lines in JoPostServer for a user and a range of
 * days. Both take the same course: the constructor names the window, restores its size, loads the
 * list through openList and then restores the grid's layout, and closeEvent stores size and layout
 * again. The last function registers these windows and two related ones by name and connects their
 * menu items.
 */
#include "mail/mailing/MailingResultsJournalWindow.h"

#include "mail/mailing/AddressCheckWindow.h"
#include "mail/mailing/MailingSettingsWindow.h"
#include "mail/mailing/MailingResultsDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/TarvixApplication.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

void journalCentre(QWidget* w)
{
    TarvixApplication::centreWhenShown(w);
}

// Only the columns named by their captions are shown.
void journalShowOnly(GridView* grid, const QStringList& captions)
{
    // It goes through the columns present now, so openList calls it after each setModel. Hidden
    // columns stay in the model, where currentSession still reads id_session, TaskSubject and
    // id_shedulertask.
    for (int c = 0; c < grid->sourceModel()->columnCount(); ++c)
        grid->setColumnVisible(c, captions.contains(grid->columnName(c)));
}

// Only a newly built window loads its list, in its constructor; one that is already open comes to
// the front with the rows it has. W needs a constructor without arguments and the instance() of
// SingleWindow.
template <typename W>
W* journalShow()
{
    W* w = W::instance();
    if (!w)
        w = new W;
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

} // namespace

// The object name is the registry key, so it must be set before this call. Width and height fall
// back separately: with defaults 700 and 500, a stored width that is no number and a stored height
// of 600 give 700 by 600.
void loadJournalWindowSize(QWidget* window, int defaultWidth, int defaultHeight)
{
    Registry reg(window->objectName());
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QString::number(defaultWidth));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QString::number(defaultHeight));
    bool okW = false, okH = false;
    const int w = reg.readString(QStringLiteral("WidthForm")).toInt(&okW);
    const int h = reg.readString(QStringLiteral("HeightForm")).toInt(&okH);
    window->resize(okW ? w : defaultWidth, okH ? h : defaultHeight);
    journalCentre(window);
}

void saveJournalWindowSize(QWidget* window)
{
    Registry reg(window->objectName());
    reg.writeString(QStringLiteral("WidthForm"), QString::number(window->width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(window->height()));
}

// ---------------------------------------------------------------- results journal

MailingResultsJournalWindow::MailingResultsJournalWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // This name keys both the stored size and the grid layout; under a changed name the user's
    // saved settings are no longer found.
    setObjectName(QStringLiteral("frmJoResPost"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Журнал результатов рассылки"));
    setMinimumSize(400, 400);
    auto* root = new QVBoxLayout(this);
    mailingGrid = new GridView(this);
    mailingGrid->setObjectName(QStringLiteral("dxDbGrid"));
    model = new db::ResultModel(this);
    root->addWidget(mailingGrid, 1);
    auto* buttons = new QHBoxLayout;
    btnReport = new QPushButton(QStringLiteral("Просмотр"), this);
    btnReport->setObjectName(QStringLiteral("btnReport"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch();
    buttons->addWidget(btnReport);
    buttons->addWidget(bbNone);
    root->addLayout(buttons);
    connect(btnReport, &QPushButton::clicked, this, &MailingResultsJournalWindow::btnReportClick);
    connect(mailingGrid->view(), &QTreeView::doubleClicked, this, &MailingResultsJournalWindow::btnReportClick);
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    loadJournalWindowSize(this, 700, 500);
    openList();
    // The grid has no columns until openList sets the model, so the layout is restored after it.
    mailingGrid->restoreLayout(objectName());
}

MailingResultsJournalWindow* MailingResultsJournalWindow::run() { return journalShow<MailingResultsJournalWindow>(); }

void MailingResultsJournalWindow::openList()
{
    // One row per session. Start and end are the earliest and latest curdate of its result rows:
    // letters at 10:00, 10:02 and 10:05 show 10:00 and 10:05. A resend writes its rows under the
    // old session number, so it can move both times. The title is selected twice, under a caption
    // for the grid and as TaskSubject for currentSession.
    db::Query q(session::connection(), QStringLiteral(
        "select id_session as \"№ по общему журналу\", ShedulerName(max(id_shedulertask)) as \"Заголовок\","
        " min(curdate) as \"Начало рассылки\", max(curdate) as \"Конец рассылки\","
        " id_session, min(id_user) as ID_USER, min(curdate) as MIN_DATE, max(curdate) as MAX_DATE,"
        " ShedulerName(max(id_shedulertask)) as TaskSubject, max(id_shedulertask) as id_shedulertask"
        " from joPostContacts where id_user=:@id_user group by id_session order by id_session desc"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    model->setResult(q.result());
    mailingGrid->setModel(model);
    journalShowOnly(mailingGrid, {QStringLiteral("№ по общему журналу"), QStringLiteral("Заголовок"),
                               QStringLiteral("Начало рассылки"), QStringLiteral("Конец рассылки")});
    // The newest session becomes current, so the view button works at once; with an empty list
    // currentSession returns false.
    if (model->rowCount() > 0)
        mailingGrid->setCurrentSourceRow(0);
}

int MailingResultsJournalWindow::rowCount() const { return model->rowCount(); }

// The three outputs are written only when a row is current; on false they keep the caller's
// values. The row number is one of the model, not of the view, so it can index the model directly.
bool MailingResultsJournalWindow::currentSession(qint64* session, QString* subject, int* task) const
{
    const int row = mailingGrid->currentSourceRow();
    if (row < 0 || row >= model->rowCount())
        return false;
    *session = model->value(row, QStringLiteral("id_session")).toLongLong();
    *subject = model->value(row, QStringLiteral("TaskSubject")).toString().trimmed();
    *task = model->value(row, QStringLiteral("id_shedulertask")).toInt();
    return true;
}

void MailingResultsJournalWindow::btnReportClick()
{
    qint64 session = 0;
    QString subject;
    int task = 0;
    if (!currentSession(&session, &subject, &task))
        return;
    MailingResultsDialog* w = MailingResultsDialog::openWindow(session, subject, task);
    if (w)
        w->exec();
}

// Size and layout are stored before the base class handles the event; WA_DeleteOnClose deletes the
// window once the close is accepted.
void MailingResultsJournalWindow::closeEvent(QCloseEvent* event)
{
    saveJournalWindowSize(this);
    mailingGrid->saveLayout(objectName());
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- server journal

MailingLogWindow::MailingLogWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmPostJournale"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Журнал рассылок"));
    setMinimumSize(550, 400);
    const NamedString strings[] = {{&strsPostJourn, "Значений для вывода не найдено.", "Nothing to show."}};
    applyNamedStrings(strings);
    auto* root = new QVBoxLayout(this);
    dbLookupComboBox = new QComboBox(this);
    dbLookupComboBox->setObjectName(QStringLiteral("DBLookupComboBox"));
    root->addWidget(dbLookupComboBox);
    mailingGrid = new GridView(this);
    mailingGrid->setObjectName(QStringLiteral("dxDbGrid"));
    model = new db::ResultModel(this);
    root->addWidget(mailingGrid, 1);
    auto* bottom = new QHBoxLayout;
    dtpBegin = new QDateEdit(QDate::currentDate(), this);
    dtpBegin->setObjectName(QStringLiteral("dtpBegin"));
    dtpBegin->setCalendarPopup(true);
    dtpEnd = new QDateEdit(QDate::currentDate(), this);
    dtpEnd->setObjectName(QStringLiteral("dtpEnd"));
    dtpEnd->setCalendarPopup(true);
    bbShow = new QPushButton(QStringLiteral("Показать"), this);
    bbShow->setObjectName(QStringLiteral("bbShow"));
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bottom->addWidget(new QLabel(QStringLiteral("с"), this));
    bottom->addWidget(dtpBegin);
    bottom->addWidget(new QLabel(QStringLiteral("по"), this));
    bottom->addWidget(dtpEnd);
    bottom->addStretch();
    bottom->addWidget(bbShow);
    bottom->addWidget(bbNone);
    root->addLayout(bottom);

    // Active users (an empty mark counts as not deleted); the logged-in one chosen.
    db::Query users(session::connection(), QStringLiteral(
        "select id_user, name from tuser where coalesce(\"delete\", 0) = 0 order by name"));
    users.open();
    for (; !users.eof(); users.next())
        dbLookupComboBox->addItem(users.fieldByName(QStringLiteral("name")).toString().trimmed(),
                                  users.fieldByName(QStringLiteral("id_user")).toInt());
    // When the current user is not among the active ones, findData gives -1 and nothing is chosen;
    // openList then binds -1 as the user.
    dbLookupComboBox->setCurrentIndex(dbLookupComboBox->findData(currentUserId));
    connect(dbLookupComboBox, &QComboBox::activated, this, [this] { showingDbError([this] { openList(); }); });
    connect(bbShow, &QPushButton::clicked, this, &MailingLogWindow::bbShowClick);
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    loadJournalWindowSize(this, 400, 500);
    openList();
    mailingGrid->restoreLayout(objectName());
}

MailingLogWindow* MailingLogWindow::run() { return journalShow<MailingLogWindow>(); }

void MailingLogWindow::openList()
{
    // The upper bound is the midnight after the last day and is itself left out. From 1 to 3 March
    // means from 1 March 00:00 up to, but not including, 4 March 00:00; equal dates give one whole
    // day, and a first day after the last gives no rows.
    db::Query q(session::connection(), QStringLiteral(
        "select PostServerMessage as \"Сообщение\", Date as \"Дата\", id from JoPostServer"
        " where (id_user = :@id_user) and Date>=:@Date1 and Date<:@Date2 order by id desc"));
    q.bind(QStringLiteral("id_user"), dbLookupComboBox->currentData().isValid() ? dbLookupComboBox->currentData().toInt() : -1)
        .bind(QStringLiteral("Date1"), QDateTime(dtpBegin->date(), QTime(0, 0)))
        .bind(QStringLiteral("Date2"), QDateTime(dtpEnd->date().addDays(1), QTime(0, 0)))
        .open();
    model->setResult(q.result());
    mailingGrid->setModel(model);
    journalShowOnly(mailingGrid, {QStringLiteral("Сообщение"), QStringLiteral("Дата")});
}

void MailingLogWindow::bbShowClick()
{
    // The row count is checked inside the guarded call: when openList throws, the user is told of
    // the database error and not that nothing was found. A new choice in the user list reloads
    // without this message.
    showingDbError([this] {
        openList();
        if (model->rowCount() == 0)
            shared::showMessage(strsPostJourn);
    });
}

int MailingLogWindow::rowCount() const { return model->rowCount(); }

void MailingLogWindow::closeEvent(QCloseEvent* event)
{
    saveJournalWindowSize(this);
    mailingGrid->saveLayout(objectName());
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- openers

void installMailingJournals(IMainWindow* mainWindow)
{
    // Registration is done on each call, even without a main window; only the menu connections
    // below are held to one time.
    IMainWindow::registerWindow(QStringLiteral("MailingResultsJournalWindow"), [] { MailingResultsJournalWindow::run(); });
    IMainWindow::registerWindow(QStringLiteral("MailingLogWindow"), [] { MailingLogWindow::run(); });
    IMainWindow::registerWindow(QStringLiteral("AddressCheckWindow"), [] { AddressCheckWindow::run(); });
    IMainWindow::registerWindow(QStringLiteral("MailingSettingsWindow"), [] { MailingSettingsWindow::run(); });
    if (!mainWindow || mainWindow->mainWidget()->property("mailingJournals").toBool())
        return;
    // The property marks the menu as connected; a second call would otherwise connect each item
    // again and run its handler twice per click.
    mainWindow->mainWidget()->setProperty("mailingJournals", true);
    // Each pair is a menu item's name and the name its window was registered under above, so the
    // two lists must agree. An item the menu lacks is passed over.
    const std::pair<const char*, const char*> items[] = {{"mmJournResPost", "MailingResultsJournalWindow"},
                                                         {"mmTaskJourn", "MailingLogWindow"},
                                                         {"mmCheckAdress", "AddressCheckWindow"},
                                                         {"mmPostMove", "MailingSettingsWindow"}};
    for (const auto& [item, window] : items)
        if (QAction* a = mainWindow->menuItem(QString::fromLatin1(item))) {
            // A structured binding cannot be captured by a lambda before C++20, hence the copy. It
            // points to a string literal, so it stays valid after the array is gone.
            const char* name = window;
            onTriggered(a, mainWindow->mainWidget(),
                        [mainWindow, name] { mainWindow->openRegisteredWindow(name); });
        }
}
