#include "exchange/MySqlTransferCheck.h"

#include "exchange/MySqlWindowsKit.h"
#include "exchange/MySqlImportEngine.h"
#include "exchange/MySqlImportWizard.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace mysqlcheck {

namespace {

const char* const kCheckStatusText = "Перенос данных из MySql-сервера";
// How long a notice of the run stays on the status bar after the run.
constexpr int kCheckNoticeMs = 10 * 60 * 1000;

bool g_running = false;
QString g_lastNotice;
// The engine of the unattended runs, made with the main window on the first run.
QPointer<MySqlImportEngine> g_engine;

QWidget* checkPanelChild(const char* name)
{
    QWidget* panel = statusPanel();
    return panel ? panel->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
}

// The picture of the MySQL import inside the status panel.
QLabel* checkImage()
{
    QWidget* panel = statusPanel();
    if (!panel)
        return nullptr;
    auto* image = panel->findChild<QLabel*>(QStringLiteral("ImageMySql"));
    if (!image) {
        image = new QLabel(panel);
        image->setObjectName(QStringLiteral("ImageMySql"));
        image->setPixmap(panel->style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(16, 16));
        image->hide();
        if (auto* lay = qobject_cast<QBoxLayout*>(panel->layout()))
            lay->insertWidget(0, image);
    }
    return image;
}

void checkTimerOn()
{
    if (mainWindow() && mainWindow()->chatTimer())
        armTimer(mainWindow()->chatTimer(), mainWindow()->chatTimer()->interval(), true);
}

void showCheckStatus(bool on)
{
    QWidget* panel = statusPanel();
    if (!panel)
        return;
    auto* memo = qobject_cast<QPlainTextEdit*>(checkPanelChild("memoPost"));
    QWidget* animator = checkPanelChild("rxAnimatorPost");
    if (memo) {
        if (on)
            memo->setPlainText(QString::fromUtf8(kCheckStatusText));
        else
            memo->clear();
    }
    if (animator)
        animator->setVisible(!on);
    if (QLabel* image = checkImage())
        image->setVisible(on);
    panel->setVisible(on);
}

// A message of the run: on the status line while it works, on the status
// bar after it; never a window that waits for the user.
void checkNotice(const QString& text)
{
    g_lastNotice = text;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(checkPanelChild("memoPost")))
        memo->appendPlainText(text);
    qCInfo(lcMySqlWindows) << "unattended import:" << text;
}

void checkFinished(const MySqlRunResult& result)
{
    g_running = false;
    showCheckStatus(false);
    if (result.created > 0 && mainWindow())
        // The unattended import stored its contacts; the tree's counts follow
        // at its next refresh.
        logOnly(lcMySqlWindows(), [] { mainWindow()->refreshTree(); });
    QString notice = g_lastNotice;
    if (notice.isEmpty() && !result.ok() && !result.message.isEmpty())
        notice = result.message;
    if (mainWindow() && !notice.isEmpty())
        mainWindow()->mainWidget()->statusBar()->showMessage(notice, kCheckNoticeMs);
    checkTimerOn();
}

// The user's schedule says the import is due: no row or the switch off
// says no; otherwise due once CheckMin minutes have passed since the latest
// stamp of any user (no stamp yet: long past). The stamps are the server's
// getdate(), so the server's clock decides, at the stamps' resolution: a
// tick in the stamp's own millisecond is CheckMin 0 minutes after it.
bool checkDue()
{
    db::Query q(session::connection(),
                QStringLiteral("select s.CheckMySql, coalesce(l.last + make_interval(mins => coalesce(s.CheckMin, 0)) "
                               "<= getdate(), true) as Due from MySqlCheck s, "
                               "(select max(DateOldCheck) as last from MySqlCheck) l "
                               "where s.id_user=:@id_user order by s.id limit 1"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    return !q.isEmpty() && q.flag(QStringLiteral("CheckMySql")) && q.fieldByName(QStringLiteral("Due")).toBool();
}

} // namespace

bool running()
{
    return g_running;
}

MySqlImportEngine* engine()
{
    return g_engine;
}

QWidget* statusPanel()
{
    if (!mainWindow())
        return nullptr;
    if (auto* panel = mainWindow()->mainWidget()->findChild<QWidget*>(QStringLiteral("pnlAnimatePost")))
        return panel;
    // A program without the mail services has no status panel yet: the same
    // panel is made for the import.
    auto* panel = new QWidget(mainWindowWidget());
    panel->setObjectName(QStringLiteral("pnlAnimatePost"));
    auto* lay = new QHBoxLayout(panel);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* animator = new QLabel(QStringLiteral("✉"), panel);
    animator->setObjectName(QStringLiteral("rxAnimatorPost"));
    auto* memo = new QPlainTextEdit(panel);
    memo->setObjectName(QStringLiteral("memoPost"));
    memo->setReadOnly(true);
    memo->setMaximumHeight(48);
    lay->addWidget(animator);
    lay->addWidget(memo, 1);
    mainWindow()->mainWidget()->statusBar()->addPermanentWidget(panel, 1);
    panel->hide();
    return panel;
}

void mySqlTransferCheck()
{
    if (!mainWindow() || g_running)
        return;
    QWidget* panel = statusPanel();
    // The panel counts as showing once shown, even while the main window is minimised.
    if ((panel && !panel->isHidden()) || topLevelWindow("frmMoveDB") || MySqlImportWizard::instance())
        return;
    if (g_engine && g_engine->isRunning())
        return;
    mainWindow()->chatTimer()->stop();
    bool due = false;
    try {
        due = checkDue();
    } catch (...) {
        checkTimerOn();
        throw;
    }
    if (!due) {
        checkTimerOn();
        return;
    }

    g_running = true;
    g_lastNotice.clear();
    showCheckStatus(true);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!g_engine) {
        g_engine = new MySqlImportEngine(mainWindowWidget());
        QObject::connect(g_engine, &MySqlImportEngine::message, g_engine, [](const QString& text) { checkNotice(text); });
        QObject::connect(g_engine, &MySqlImportEngine::finished, g_engine, [](const MySqlRunResult& result) {
            if (g_running)
                checkFinished(result);
        });
    }
    MySqlRunOptions options;
    options.mode = MySqlRunOptions::Mode::Unattended;
    options.pg = mainWindow()->connection().params();
    options.userId = currentUserId;
    options.userName = currentUserName;
    if (!g_engine->start(options)) {
        MySqlRunResult none;
        none.status = MySqlRunResult::Status::Busy;
        checkFinished(none);
    }
}

} // namespace mysqlcheck
