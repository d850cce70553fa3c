// The main window's version check: the schedule, the page download and the
// "Обновление" menu item.
#include "shell/MainWindow.h"
#include "shell/UpdateCheckScheduleDialog.h"
#include "shell/NewVersionDialog.h"

#include "shell/HttpClient.h"
#include "shell/Log.h"

void MainWindow::checkVersion()
{
    // One check per start-up, off the GUI thread: the start-up never waits
    // on the network.
    if (findChild<VersionCheckRun*>(QStringLiteral("VersionCheck"), Qt::FindDirectChildrenOnly))
        return;
    // Without a version page nothing is asked.
    if (versioncheck::pageAddress().isEmpty())
        return;
    auto* check = new VersionCheckRun(mainADOConnection.params(), this);
    check->start();
}

bool MainWindow::checkVersionOnSchedule(int kind, const QDateTime& lastDate)
{
    return versioncheck::due(kind, lastDate, QDateTime::currentDateTime());
}

bool MainWindow::downloadUncached(const QString& url, QString& text)
{
    http::Options options;
    options.noCache = true;
    options.userAgent = "MyApp";
    options.timeoutSec = versioncheck::downloadTimeoutSec();
    const http::Reply reply = http::get(url, options);
    // Any answer counts; the page's text ends at a zero byte.
    QByteArray body = reply.body;
    if (const qsizetype zero = body.indexOf('\0'); zero >= 0)
        body.truncate(zero);
    text = reply.transferred ? QString::fromUtf8(body) : QString();
    if (!reply.transferred)
        qCWarning(lcShell) << "the version page" << url << "was not read:" << reply.error;
    return reply.transferred;
}

void MainWindow::mmRefreshClick()
{
    UpdateCheckScheduleDialog* w = UpdateCheckScheduleDialog::instance();
    if (!w)
        w = new UpdateCheckScheduleDialog(mainADOConnection.params());
    w->exec();
}
