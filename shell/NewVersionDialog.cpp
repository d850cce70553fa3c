/*
 * Decides whether a check for a newer program version is due, fetches the published page, compares
 * versions and shows a notice. VersionCheckRun::start puts versioncheck::run on a worker thread;
 * run reads the schedule, downloads when due and stores the result. The outcome then returns
 * through a queued call to the thread of the VersionCheckRun object, which alone writes m_outcome,
 * opens the dialog if needed and emits finished(). Database errors leave run as exceptions and
 * become Outcome::error in the worker.
 */
#include "shell/NewVersionDialog.h"

#include "platform/db/Query.h"
#include "shell/HttpClient.h"
#include "shell/Log.h"
#include "shell/LoginCore.h"
#include "shell/OutsideAddresses.h"
#include "shell/Messages.h"
#include "shell/MainWindow.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace versioncheck {

QString pageAddress() { return outside::versionPage(); }
QString siteAddress() { return outside::makerSite(); }

int downloadTimeoutSec()
{
    return http::timeoutSetting(QStringLiteral("Update"), QStringLiteral("DownloadTimeoutSec"), 20);
}

// The longest interval wins when several flags are set: day and month together give 3. A check
// switched on without an interval gives 0, the same as switched off.
int kindOf(bool checkOn, bool day, bool week, bool month)
{
    if (!checkOn)
        return 0;
    if (month)
        return 3;
    if (week)
        return 2;
    if (day)
        return 1;
    return 0;
}

bool due(int kind, const QDateTime& last, const QDateTime& now)
{
    // Tested before the date, so a switched-off check is not due even when none was ever made.
    if (kind <= 0)
        return false;
    if (!last.isValid())
        return true;   // never checked: the earliest date
    // Counts calendar days, not elapsed hours: the last date is taken at 00:00:00 and today at
    // 00:00:01. A check at 23:50 on 10 March is due again at 00:05 on 11 March (86401 s, just over
    // 1 day), while a second one on the same day gives 1 s and is not. The absolute value lets a
    // last date far enough in the future count as due too.
    const QDateTime from(last.date(), QTime(0, 0));
    const QDateTime to(now.date(), QTime(0, 0, 1));
    const double days = std::abs(double(from.secsTo(to))) / 86400.0;
    switch (kind) {
    case 1: return days >= 1.0;
    case 2: return days >= 7.0;
    // Thirty days and one second stay below this limit, so a monthly check comes due on the 31st
    // day.
    default: return days >= 30.4375;
    }
}

QString publishedVersion(const QString& page)
{
    QString text = page;
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
    const int at = text.indexOf(QLatin1String("Lastversion"));
    if (at < 0)
        return QStringLiteral("0");
    const QString after = text.mid(at + int(qstrlen("Lastversion")), 1000);
    const int end = after.indexOf(QLatin1String("</body>"));
    if (end < 0)
        return QStringLiteral("0");
    return after.left(end);
}

// Only dots are dropped; any other stray character, such as markup left in the page's text, makes
// the conversion fail and gives 0, which run does not take as newer than a real version.
qint64 versionNumber(const QString& version)
{
    QString digits = version;
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    return ok ? v : 0;
}

// Breaks lines with '\r'; the dialog's constructor turns them into '\n'.
QString noticeText(const QString& published, const QString& own)
{
    return QStringLiteral("С нашего сайта Вы можете скачать последнюю версию программы: ") + published
           + QStringLiteral("\rВ данный момент Вы работаете с версией: ") + own
           + QStringLiteral("\r\r*Настройка проверки обновлений в пункте меню Помощь->Обновление.");
}

// Lets database exceptions pass to the caller. Without a schedule row, or when nothing is due, it
// returns a default Outcome and stores nothing.
Outcome run(const db::ConnectParams& companyParams, const QString& ownVersion, const QDateTime& now)
{
    Outcome out;
    db::Connection c;
    c.open(login::templateParams(companyParams));
    db::Query row(c, QStringLiteral("select Version, LastDate, CheckNewVersion, EveryDay, EveryWeek, EveryMonth "
                                    "from tVersionNumber where id = 1"));
    row.open();
    if (row.isEmpty())
        return out;
    const int kind = kindOf(row.flag(QStringLiteral("CheckNewVersion")), row.flag(QStringLiteral("EveryDay")),
                            row.flag(QStringLiteral("EveryWeek")), row.flag(QStringLiteral("EveryMonth")));
    const QVariant last = row.fieldByName(QStringLiteral("LastDate"));
    if (!due(kind, last.isNull() ? QDateTime() : last.toDateTime(), now))
        return out;
    out.due = true;
    c.close();   // the template stays free while the page is fetched

    QString page;
    // Set before the download, so a missing address or a failed fetch leaves "0", with downloaded
    // and newer false.
    out.published = QStringLiteral("0");
    const QString address = pageAddress();
    if (!address.isEmpty() && MainWindow::downloadUncached(address, page)) {
        out.downloaded = true;
        out.published = publishedVersion(page);
        out.newer = versionNumber(ownVersion) < versionNumber(out.published);
    }

    // Reached after a failed download as well, so that attempt is also handed over as the last
    // check. Version goes as null unless a newer one was found.
    c.open(login::templateParams(companyParams));
    db::Query store(c, QStringLiteral("select tarvix_version_checked(:@LastDate, :@Version)"));
    store.setParam(QStringLiteral("LastDate"), now);
    store.setParam(QStringLiteral("Version"), out.newer ? QVariant(out.published) : QVariant());
    store.execSQL();
    return out;
}

} // namespace versioncheck

VersionCheckRun::VersionCheckRun(const db::ConnectParams& companyParams, QObject* parent)
    : QObject(parent), m_params(companyParams)
{
    setObjectName(QStringLiteral("VersionCheck"));
}

// The worker uses this object's m_params, so the object must outlive it; destruction can block
// until a running download ends. The thread has no parent and is deleted here.
VersionCheckRun::~VersionCheckRun()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// Call it once per object, from the GUI thread: m_thread holds a single worker.
void VersionCheckRun::start()
{
    const QString own = MainWindow::fileVersion();
    // Settings are read here, on the GUI thread, before the worker starts.
    versioncheck::pageAddress();
    versioncheck::siteAddress();
    versioncheck::downloadTimeoutSec();
    m_thread = QThread::create([this, own] {
        versioncheck::Outcome out;
        try {
            // If run throws, this assignment does not happen: the outcome then carries the error
            // alone, with due and downloaded still false.
            out = versioncheck::run(m_params, own, QDateTime::currentDateTime());
        } catch (const db::DbError& e) {
            out.error = e.message();
        } catch (const std::exception& e) {
            out.error = QString::fromUtf8(e.what());
        }
        // Widgets may be touched only on the GUI thread, so the result is posted there by value.
        // With this object as context, Qt drops the call if the object is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, out, own] {
                m_outcome = out;
                if (!out.error.isEmpty())
                    qCWarning(lcShell) << "version check:" << out.error;
                // A notice already open is kept instead of adding a second. show() does not block,
                // so finished() is emitted while the notice is still on screen.
                if (out.newer && !NewVersionDialog::instance()) {
                    auto* w = new NewVersionDialog(versioncheck::noticeText(out.published, own));
                    w->setWindowModality(Qt::ApplicationModal);
                    w->show();
                }
                emit finished();
            },
            Qt::QueuedConnection);
    });
    m_thread->start();
}

NewVersionDialog::NewVersionDialog(const QString& text, QWidget* parent) : QDialog(parent)
{
    // The window frees itself on closing, which is why start() creates it without a parent or a
    // kept pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmVersionMessage"));
    setWindowTitle(QStringLiteral("Обновление Tarvix"));
    auto* layout = new QVBoxLayout(this);
    reText = new QTextEdit(this);
    reText->setObjectName(QStringLiteral("reText"));
    reText->setReadOnly(true);
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    reText->setPlainText(shown);
    layout->addWidget(reText);
    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Перейти на сайт Tarvix CRM"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch();
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    layout->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, &NewVersionDialog::bbSaveClick);
    connect(bbNone, &QPushButton::clicked, this, &NewVersionDialog::bbNoneClick);
    resize(460, 200);
}

QString NewVersionDialog::text() const
{
    return reText->toPlainText();
}

// Reads the address anew at the click. When none is set, the message names the setting to fill in
// and the notice stays open.
void NewVersionDialog::bbSaveClick()
{
    const QString site = versioncheck::siteAddress();
    if (site.isEmpty()) {
        shared::showMessage(outside::notSetText(outside::Which::MakerSite));
        return;
    }
    close();
    QDesktopServices::openUrl(QUrl(site));
}

void NewVersionDialog::bbNoneClick()
{
    close();
}
