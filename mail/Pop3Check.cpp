/*
 * Runs the main window's timed mail check and shows its outcome. A timer tick passes several
 * tests, starts a receive and returns; the tick counts as open until the receiver signals that it
 * has finished, and then new letters are announced and the timer starts again. Failures arrive as
 * signals from the shared receiver and are shown in a panel under the grid. The code depends on a
 * tick that has begun reaching endTick() on whatever path it leaves, since the timer stands still
 * until then.
 */
#include "mail/Pop3Check.h"

#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "mail/Pop3Receive.h"
#include "mail/MailCheckProgressWindow.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcPop3Check, "tarvix.mail.pop3check")

namespace {

// A top-level window of the program by its object name.
QWidget* openWindow(const char* name)
{
    // Hidden windows are found too, so a caller that needs a visible one has to test for that
    // itself.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

} // namespace

// The main widget is the parent of this object, the panel and the hint, and so it deletes them.
Pop3Check::Pop3Check(IMainWindow* mainWindow)
    : QObject(mainWindow->mainWidget()), m_main(mainWindow)
{
    setObjectName(QStringLiteral("Pop3Check"));
    pnlItog = new QFrame(mainWindow->mainWidget());
    pnlItog->setObjectName(QStringLiteral("pnlItog"));
    auto* lay = new QHBoxLayout(pnlItog);
    lay->setContentsMargins(2, 2, 2, 2);
    lblItog = new QLabel(pnlItog);
    lblItog->setObjectName(QStringLiteral("lblItog"));
    lblItog->setWordWrap(true);
    cbSession = new QCheckBox(QStringLiteral("Не показывать в данной сессии"), pnlItog);
    cbSession->setObjectName(QStringLiteral("cbSession"));
    lay->addWidget(lblItog, 1);
    lay->addWidget(cbSession);
    pnlItog->hide();
    // Below the grid's status text when the window has one, else at the foot.
    QLabel* status = mainWindow->gridStatusLine();
    // The cast gives null when the parent's layout is of another kind, such as a grid; the panel
    // is then not put into a layout.
    QBoxLayout* box = status && status->parentWidget() ? qobject_cast<QBoxLayout*>(status->parentWidget()->layout())
                                                       : nullptr;
    if (box)
        box->addWidget(pnlItog);
    // clicked comes from the user's action and not from setChecked(), so the tick that
    // showConnectFailure() sets is not written back to the database.
    connect(cbSession, &QCheckBox::clicked, this, &Pop3Check::cbSessionClick);

    // The tool-tip flag makes the hint a window of its own, which is why notifyNewLetters() places
    // it in screen coordinates.
    shapeHint = new QLabel(QStringLiteral("Проверьте почту"), mainWindow->mainWidget(), Qt::ToolTip);
    shapeHint->setObjectName(QStringLiteral("ShapeHint"));
    shapeHint->hide();

    // The timer's receive: the failure panel tells what the receive met; a
    // failure of the tick itself is logged and the next tick tries again.
    connect(mainWindow->pop3Timer(), &QTimer::timeout, this, [this] { logOnly(lcPop3Check(), [this] { tmPOP3Timer(); }); });
    // The receiver is shared by the whole program, so the panel also reacts to receives that this
    // timer did not start.
    Pop3Receiver& pop3 = Pop3Receiver::instance();
    connect(&pop3, &Pop3Receiver::receiveStarting, this, &Pop3Check::hideFailurePanel);
    connect(&pop3, &Pop3Receiver::connectFailed, this, &Pop3Check::showConnectFailure);
    connect(&pop3, &Pop3Receiver::unreadableLetters, this, &Pop3Check::showUnreadableLetters);
    connect(&pop3, &Pop3Receiver::receiveFailed, this, &Pop3Check::showReceiveFailure);
}

void Pop3Check::cbSessionClick(bool checked)
{
    runCommand([&] { mail::writeDisconnectSession(session::connection(), currentUserId, checked); });
}

void Pop3Check::hideFailurePanel()
{
    pnlItog->hide();
    lblItog->clear();
}

void Pop3Check::showConnectFailure(const QString& text)
{
    // The tick silences connection failures alone; the other two messages do not look at it.
    if (cbSession->isChecked())
        return;
    bool flag = true;   // no account row counts as set
    // The timer's receive: the failure panel shows the tick as set.
    logOnly(lcPop3Check(), [&] {
        if (const auto account = mail::readPop3Account(session::connection(), currentUserId))
            flag = account->disconnectSession;
    });
    // The stored choice is shown for this message, and from the next failure on the test at the
    // top goes by it.
    cbSession->setChecked(flag);
    const QString blanks(9, QLatin1Char(' '));
    QString error = text;
    // Line ends inside the error text become blanks, which keeps the message to a heading and one
    // line of text.
    error.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    lblItog->setText(blanks + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                     + QStringLiteral(" Невозможно подключиться к POP-серверу. Текст: ") + QLatin1Char('\r') + blanks
                     + error);
    pnlItog->show();
}

void Pop3Check::showReceiveFailure(const QString& text)
{
    const QString blanks(9, QLatin1Char(' '));
    lblItog->setText(blanks + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                     + QStringLiteral(" POP3: приём почты не завершён. ") + text);
    pnlItog->show();
}

void Pop3Check::showUnreadableLetters(int count)
{
    const QString blanks(9, QLatin1Char(' '));
    lblItog->setText(blanks + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                     + QStringLiteral(" POP3: не удалось разобрать писем: %1. Они сохранены как пришли.").arg(count));
    pnlItog->show();
}

// Closes a tick: the flag is cleared before the timer starts, because a timeout that finds it set
// does nothing. The window may be gone when a long receive ends, hence the test.
void Pop3Check::endTick()
{
    m_inTick = false;
    if (m_main)
        m_main->pop3Timer()->start();
}

void Pop3Check::tmPOP3Timer()
{
    // A receive outlives the call that started it, so the flag and not the call stack tells that a
    // tick is still open.
    if (m_inTick || !m_main)
        return;
    if (!mail::mailClientEnabled(session::connection(), currentUserId)) {
        // The timer is not started again on this path, so the check stays off until something else
        // starts it.
        m_main->pop3Timer()->stop();
        return;
    }
    m_inTick = true;
    try {
        tick();
    } catch (...) {
        // The timer runs again after a failed tick; the error goes on to
        // the timer's handler, which logs it.
        endTick();
        throw;
    }
}

// Returns with the tick closed, or with a receive under way whose finished signal closes it. An
// exception leaves the closing to tmPOP3Timer().
void Pop3Check::tick()
{
    QTimer* timer = m_main->pop3Timer();
    db::Connection& conn = session::connection();
    const QDateTime now = QDateTime::currentDateTime();
    mailCheckAbort = false;
    timer->stop();
    QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/LoggerCheckPop3.txt"));

    QWidget* search = openWindow("frmPostFind");
    if (MailCheckProgressWindow::checkRunning() || openWindow("frmPostCustomers")
        || (search && search->isVisible() && search->property("searchRunning").toBool())) {
        endTick();
        return;
    }
    const auto account = mail::readPop3Account(conn, currentUserId);
    // The periodic check needs an explicit store folder that exists.
    if (!account || account->path.isEmpty() || !QDir(mail::letterStoreFolder(account->path)).exists()) {
        endTick();
        return;
    }
    QDateTime newest = mail::newestCheckDate(conn);
    if (!newest.isValid())
        newest = Pop3Receiver::zeroDate();
    // The newest date covers all users, so a recent check by a colleague also puts this one off.
    // With an interval of 300000 ms the limit is 300 s: a check 200 s ago ends the tick, one 301 s
    // ago lets it go on. A date in the future does not hold the check up.
    if (now > newest && newest.secsTo(now) <= timer->interval() / 1000) {
        endTick();
        return;
    }
    if (MailCheckProgressWindow::checkRunning()) {
        endTick();
        return;
    }
    Pop3Receiver& pop3 = Pop3Receiver::instance();
    auto after = [this] {
        // The timer's receive stored the letters; the notice of new ones
        // comes again with the next tick.
        logOnly(lcPop3Check(), [this] { notifyNewLetters(); });
        endTick();
    };
    // A helper object that stands for one connection: deleting it cuts the connection, so a later
    // receive does not close this tick again.
    auto* once = new QObject(this);
    connect(&pop3, &Pop3Receiver::finished, once, [after, once] {
        // The helper's own slot is running here, so it may not be deleted on the spot.
        once->deleteLater();
        after();
    });
    bool started = false;
    try {
        started = pop3.receiveMail(newest);
    } catch (...) {
        // No receive will close this tick, so the connection goes before the error is passed on;
        // otherwise the finish of some later receive would run it.
        delete once;
        throw;
    }
    if (!started) {
        delete once;
        // Nothing was started and no signal is due, so the closing steps are called directly.
        after();
    }
}

void Pop3Check::notifyNewLetters()
{
    db::Connection& conn = session::connection();
    const auto account = mail::readPop3Account(conn, currentUserId);
    if (!account || !account->alarm)
        return;
    QWidget* list = openWindow("frmPostNoList");
    const bool appMinimized = m_main && m_main->mainWidget()->isMinimized();
    // The notice is left out in one case: the letter list is the active window and neither it nor
    // the main window is minimized.
    const bool attention = !list || appMinimized || list->isMinimized() || !list->isActiveWindow();
    if (!attention)
        return;
    db::Query q(conn, QStringLiteral("exec SELECT_POP3_ALARM :@id_user, :@OnlyCurrentUser, :@WithAll"));
    q.bind(QStringLiteral("id_user"), currentUserId)
        .bind(QStringLiteral("OnlyCurrentUser"), account->onlyCurrentUser ? 1 : 0)
        .bind(QStringLiteral("WithAll"), account->withAll ? 1 : 0)
        .open();
    if (q.isEmpty())
        return;
    if (account->showOnlyHint) {
        // The hint stays for 8000 ms; nothing waits for it.
        if (m_main) {
            QWidget* window = m_main->mainWidget();
            // The hint sits 16 pixels inside the lower right corner: with the corner at (1000,
            // 800) and a hint of 120 by 20 it goes to (864, 764).
            shapeHint->move(window->mapToGlobal(window->rect().bottomRight()) - QPoint(shapeHint->sizeHint().width() + 16,
                                                                                       shapeHint->sizeHint().height() + 16));
        }
        shapeHint->show();
        // The hint is also the timer's context object, so the call is dropped when the hint is
        // destroyed earlier.
        QTimer::singleShot(8000, shapeHint, [hint = shapeHint] { hint->hide(); });
        return;
    }
    // The unsorted-mail window, when the program has one.
    if (m_main && IMainWindow::windowAvailable("UnsortedMailWindow"))
        m_main->openRegisteredWindow("UnsortedMailWindow");
}
