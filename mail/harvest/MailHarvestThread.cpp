// The background harvest of the card's mail button and its status strip.
#include "mail/harvest/MailCheckService.h"
#include "shell/Messages.h"

#include "mail/Pop3Receive.h"
#include "platform/db/Query.h"
#include "shell/IMainWindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

namespace {
// UTF-8 literals, to be converted with QString::fromUtf8 where they are used.
const char* const strHarvestNoPostBase = "Не найдено поля в базе, назначенного для хранения почты";
const char* const strHarvestOtpr = "Папка отправленные. Всего писем:";
const char* const strHarvestIn = "Папка входящие. Всего писем:";
const char* const strHarvestProv = "Проверено:";
} // namespace

// Parameters, settings and address list are held as copies, so the running worker shares only the
// `closing` flag with its creator. The flag is not owned and must outlive the thread.
MailHarvestThread::MailHarvestThread(const db::ConnectParams& params, int idUser, bool fromLastDate,
                                   const mailclient::Settings& settings, QStringList addressList,
                                   std::atomic<bool>* closing)
    : m_params(params), m_idUser(idUser), m_fromLastDate(fromLastDate), m_settings(settings),
      m_addressList(std::move(addressList)), m_closing(closing)
{
    setObjectName(QStringLiteral("ThreadCheckPost"));
}

void MailHarvestThread::run()
{
    // The memo keeps its last line when the harvest ends by an error.
    try {
        // No exception may leave run(), as that would end the program. A store failure has its own
        // handler because it goes to the trouble window, not to the memo. After either one the
        // panel is not hidden and completed() stays false.
        harvestMail();
    } catch (const mailclient::MailClientError& e) {
        emit trouble(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        // The user started it from the card: the status strip says why it
        // ended; the letters filed before stay.
        emit memoLine(QStringLiteral("Сбор почты прерван: %1").arg(shared::errorText(e)), false);
    }
}

void MailHarvestThread::harvestMail()
{
    auto closing = [this] { return m_closing->load(); };
    if (closing())
        return;
    // Opened inside the worker and local to it, so every way out of the method, a throw included,
    // releases it.
    db::Connection conn;
    conn.open(m_params);
    IMainWindow::initWorkerSession(conn);
    emit memoLine(QString(), true);

    QDateTime bound = harvest::lastCheckDate(conn, m_idUser);
    // A first harvest has no last date and so reads everything, just like one not started from the
    // last date.
    if (bound.isNull() || !m_fromLastDate)
        bound = QDateTime(QDate(1910, 1, 1), QTime(0, 0));
    for (int i = 0; i < 3; ++i)
        emit memoLine(QStringLiteral("..."), false);

    harvest::PassContext ctx;
    ctx.conn = &conn;
    ctx.idUser = m_idUser;
    ctx.settings = m_settings;
    ctx.addressList = m_addressList;
    ctx.ownAddresses = harvest::ownAddresses(conn, m_idUser);
    ctx.bound = bound;
    ctx.background = true;
    ctx.stop = closing;
    // The inbox comes last because its completed pass records the check; a stop or failure in the
    // sent folder leaves the old date in place.
    for (bool sent : {true, false}) {
        if (closing())
            return;
        const QString head = QString::fromUtf8(sent ? strHarvestOtpr : strHarvestIn);
        // The call before the first letter, such as (-1, 120), stores the total and shows 0
        // checked; (1, 120) then shows 1. Each folder gets a new lambda and thus a fresh total.
        ctx.progress = [this, head, total = 0](int done, int count) mutable {
            if (done < 0)
                total = count;
            emit memoLine(QStringLiteral("%1 %2 %3 %4").arg(head).arg(total).arg(QString::fromUtf8(strHarvestProv))
                              .arg(qMax(done, 0)), true);
        };
        const harvest::PassEnd end = sent ? harvest::sentPass(ctx) : harvest::inboxPass(ctx);
        if (end == harvest::PassEnd::NoField) {
            emit memoLine(QString::fromUtf8(strHarvestNoPostBase), false);
            // Leaves the message readable before the panel goes. Only the worker sleeps, but a
            // wait() on it can last as long.
            QThread::msleep(3000);
            emit hidePanel();
            return;
        }
        if (end == harvest::PassEnd::Stopped)
            return;
    }
    // Set only after both folders; destroyPostThread reads it after wait(), when the worker can no
    // longer write it.
    m_completed = true;
    emit hidePanel();
}

bool MailCheckService::startHarvest()
{
    // A thread that has finished but is not yet destroyed also counts as running.
    if (m_thread || programClosing || !m_main)
        return false;
    // Reset before the start: a flag left set would end the new run at its first test.
    m_closing = false;
    const mailclient::Settings settings = mailclient::readSettings();
    // The shared book is filled here, before the worker exists, and the worker gets a copy.
    harvest::createDefaultAddressBook(settings);
    m_thread = new MailHarvestThread(m_main->connection().params(), currentUserId, mailCheckFromLastDate,
                                    settings, harvest::mailAddressList, &m_closing);
    m_thread->setParent(this);
    // Queued, so that the widgets are touched in this object's thread and not in the worker that
    // emits.
    connect(m_thread, &MailHarvestThread::memoLine, this, [this](const QString& text, bool replace) {
        if (replace)
            memoPost->setPlainText(text);
        else
            memoPost->appendPlainText(text);
    }, Qt::QueuedConnection);
    connect(m_thread, &MailHarvestThread::trouble, this, &MailCheckService::showTrouble, Qt::QueuedConnection);
    connect(m_thread, &MailHarvestThread::hidePanel, this, [this] { pnlAnimatePost->hide(); }, Qt::QueuedConnection);
    connect(m_thread, &QThread::finished, this, &MailCheckService::destroyPostThread, Qt::QueuedConnection);
    pnlAnimatePost->show();
    memoPost->clear();
    // The worker stops at its next step once the main window is closing.
    m_closingWatch->start();
    m_thread->start(QThread::LowPriority);
    return true;
}

void MailCheckService::destroyPostThread()
{
    m_closingWatch->stop();
    // A queued `finished` can still arrive after a direct call has done the work; it ends here.
    if (!m_thread)
        return;
    // Deleting a running QThread is fatal. This call does not ask the worker to stop, so it blocks
    // until the run ends by itself or through the closing flag.
    m_thread->wait();
    if (m_thread->completed())
        mailCheckFromLastDate = true;
    delete m_thread;
    // Cleared before the signal, so a receiver sees harvestRunning() as false and can start a new
    // harvest.
    m_thread = nullptr;
    emit harvestFinished();
}
