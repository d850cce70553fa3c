#include "mail/Pop3Receive.h"

#include "mail/LetterHeaders.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "mail/untPrBar.h"
#include "shell/Session.h"
#include "shell/IMainWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QElapsedTimer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

Q_LOGGING_CATEGORY(lcMailReceive, "tarvix.mail")

namespace {

// Runs the receive's side work (reading headers, writing letter files) one
// job after another on a thread of its own.
class Pop3Helper {
public:
    Pop3Helper() : m_thread([this] { run(); }) {}
    ~Pop3Helper()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Pop3Helper(const Pop3Helper&) = delete;
    Pop3Helper& operator=(const Pop3Helper&) = delete;

    template <typename F>
    auto post(F job) -> std::future<decltype(job())>
    {
        auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
        auto result = task->get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back([task] { (*task)(); });
        }
        m_wake.notify_one();
        return result;
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

std::atomic<bool> MailCheckAbort{false};
bool MailCheckInterrupted = false;
TDMPOP3* DMPOP3 = nullptr;

TDMPOP3::TDMPOP3(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("DMPOP3"));
    LastLetterDate = zeroDate();
}

TDMPOP3::~TDMPOP3()
{
    if (m_thread) {
        MailCheckAbort = true;
        m_thread->wait();
        delete m_thread;
    }
    if (DMPOP3 == this)
        DMPOP3 = nullptr;
}

TDMPOP3& TDMPOP3::instance()
{
    if (!DMPOP3)
        DMPOP3 = new TDMPOP3(qApp);
    return *DMPOP3;
}

QDateTime TDMPOP3::zeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool TDMPOP3::ReceiveMail(const QDateTime& dateMin)
{
    if (m_thread)
        return false;
    db::Connection& conn = session::connection();
    const std::optional<mail::Pop3Account> account = mail::ReadPop3Account(conn, CurrentUserId);
    if (!account)
        return false;
    bool portOk = false;
    const int port = account->port.toInt(&portOk);
    if (!portOk)
        return false;

    Job job;
    job.server = mail::Pop3Settings::fromRegistry();
    job.server.host = account->host;
    job.server.port = port;
    job.server.userName = account->userName;
    job.server.password = account->password;
    job.dateMin = dateMin;
    job.lastLetterDate = LastLetterDate;
    job.deletePost = account->deletePost;
    job.folder = mail::StoreFolder(account->path);
    job.ownAddresses = mail::ReadOwnAddresses(conn, CurrentUserId);
    job.idUser = CurrentUserId;
    const db::ConnectParams params = conn.params();

    // The progress window exists for as long as the check runs.
    if (!frmPrBar)
        frmPrBar = new TfrmPrBar;
    emit receiveStarting();

    QPointer<TDMPOP3> self(this);
    m_thread = QThread::create([self, job, params] {
        Result r;
        try {
            db::Connection worker;
            worker.open(params);
            IMainWindow::InitWorkerSession(worker);
            r = RunReceive(worker, job, [self](int done, int total, int unreadable) {
                QMetaObject::invokeMethod(self, [self, done, total, unreadable] {
                    if (self)
                        self->onProgress(done, total, unreadable);
                }, Qt::QueuedConnection);
            });
        } catch (const std::exception& e) {
            r.outcome = Failed;
            r.error = QString::fromUtf8(e.what());
            r.userText = QStringLiteral("Не удалось подключиться к базе данных для приёма почты: ") + r.error;
        }
        QMetaObject::invokeMethod(self, [self, r] { if (self) self->onFinished(r); }, Qt::QueuedConnection);
    });
    m_thread->start();
    return true;
}

void TDMPOP3::onProgress(int done, int total, int unreadable)
{
    if (!frmPrBar)
        return;
    frmPrBar->step(done, total, unreadable);
}

void TDMPOP3::onFinished(const Result& r)
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    if (r.outcome == Completed)
        LastLetterDate = r.lastLetterDate;
    const QString failure = r.userText.isEmpty() ? r.error : r.userText;
    if (r.outcome == ConnectFailed) {
        emit connectFailed(r.error);
    } else if (r.outcome == Failed) {
        qCWarning(lcMailReceive) << "POP3 receive:" << r.error;
        emit receiveFailed(failure);
    }
    if (r.unreadable > 0)
        emit unreadableLetters(r.unreadable);
    // The check is over once the window is gone: clear the pointer at once,
    // the widget itself goes with the next pass of the event loop. A failed
    // receive leaves the window open with its cause until the user closes it.
    if (TfrmPrBar* bar = frmPrBar) {
        frmPrBar = nullptr;
        if (r.outcome == Failed)
            bar->showFailure(failure);
        else
            bar->close();
    }
    emit finished(r.outcome);
}

TDMPOP3::Result TDMPOP3::RunReceive(db::Connection& conn, const Job& job, const Progress& progress)
{
    Result r;
    r.lastLetterDate = job.lastLetterDate;
    const QDateTime startedAt = QDateTime::currentDateTime();
    mail::Pop3Client client(job.server);
    try {
        client.connect();
    } catch (const mail::Pop3Error& e) {
        r.outcome = e.login ? ConnectFailed : Failed;
        r.error = e.message;
        r.userText = e.userText();
        return r;
    }
    try {
        const qint64 stored = mail::StoredMailboxSize(conn);
        const qint64 size = client.listTotal();
        bool stopped = false;
        if (size != stored) {
            const int total = client.stat();
            if (progress)
                progress(-1, total, 0);
            QDateTime newest = zeroDate();
            const QDateTime bound = job.dateMin.isValid() ? job.dateMin.addDays(-1) : QDateTime();
            // The database looks for each letter while the server sends the
            // next letter's headers; a letter is stored (row, file) before the
            // stop request is looked at, and the next one is entered after.
            QElapsedTimer sinceReport;
            sinceReport.start();
            Pop3Helper helper;
            std::future<void> lastWrite;
            auto headersOf = [&](int k) { return mail::AnalyseReceivedLetter(client.top(k), job.ownAddresses); };
            mail::AnalysedLetter letter = total > 0 ? headersOf(total) : mail::AnalysedLetter();
            for (int n = total, done = 0; n >= 1; --n, ++done) {
                if (letter.date.isValid() && letter.date > newest)
                    newest = letter.date;
                const bool tooOld = bound.isValid() && letter.date.isValid() && letter.date < bound;
                std::optional<mail::PendingLetterInsert> inserted;
                // A letter without a usable Message-ID is known by its whole
                // text: it is fetched before it is looked for.
                QByteArray text;
                if (!tooOld && letter.kind > 0 && letter.namedByText) {
                    text = client.retr(n);
                    letter.messageId = mail::LetterTextIdentity(text);
                }
                if (!tooOld && letter.kind > 0) {
                    mail::LetterRow row;
                    row.from = letter.from;
                    row.to = letter.to;
                    row.subject = letter.subject;
                    row.date = letter.date;
                    row.guid = mail::NewGuid();
                    row.idUser = job.idUser;
                    row.kind = letter.kind;
                    row.charset = letter.charset;
                    row.messageId = letter.messageId;
                    row.multipart = letter.multipart;
                    row.title = letter.title;
                    inserted.emplace(conn, row);
                }
                // The next letter's headers: read now, understood beside.
                std::future<mail::AnalysedLetter> next;
                std::exception_ptr nextError;
                if (n > 1) {
                    try {
                        next = helper.post([headers = client.top(n - 1), &job] {
                            return mail::AnalyseReceivedLetter(headers, job.ownAddresses);
                        });
                    } catch (...) {
                        nextError = std::current_exception();
                    }
                }
                if (inserted) {
                    const mail::InsertedLetter ins = inserted->result();
                    inserted.reset();
                    // A letter that could not be understood is stored as it
                    // came, and counted, like any other.
                    if (ins.isNew && !letter.readable)
                        ++r.unreadable;
                    if (ins.id >= 0 && (ins.isNew || !QFile::exists(mail::LetterFilePath(job.folder, ins.id)))) {
                        if (text.isNull())
                            text = client.retr(n);
                        // The file is written while the next letter is looked
                        // at; a deletion on the server waits for it.
                        if (lastWrite.valid())
                            lastWrite.get();
                        lastWrite = helper.post([&job, id = ins.id, text] { mail::WriteLetterFile(job.folder, id, text); });
                        // A new row has its flags and header block already.
                        if (!ins.isNew)
                            mail::FinishLetter(conn, ins.id, letter.multipart, letter.charset, letter.title);
                        StoreBccCopies(conn, letter, job.folder, text, job.idUser, ins.id);
                        if (job.deletePost) {
                            lastWrite.get();
                            client.dele(n);
                        }
                    }
                }
                // The window is told of the first letter and then at most
                // every 40 ms (it shows the count reached).
                if (progress && (done == 0 || n == 1 || sinceReport.elapsed() >= 40)) {
                    progress(done, total, r.unreadable);
                    sinceReport.restart();
                }
                if (MailCheckAbort) {
                    stopped = true;
                    break;
                }
                if (nextError)
                    std::rethrow_exception(nextError);
                if (next.valid())
                    letter = next.get();
            }
            if (lastWrite.valid())
                lastWrite.get();
            // A letter dated in the future must not hide later mail.
            r.lastLetterDate = newest > startedAt ? startedAt : newest;
        }
        if (stopped) {
            r.outcome = Stopped;
        } else {
            r.outcome = Completed;
            try {
                mail::WriteCheckDate(conn, job.idUser, r.lastLetterDate);
                mail::WriteMailboxSize(conn, size);
            } catch (const std::exception& e) {
                qCWarning(lcMailReceive) << "POP3 receive book-keeping:" << e.what();
            }
        }
    } catch (const mail::Pop3Error& e) {
        r.outcome = Failed;
        r.error = e.message;
        r.userText = e.userText();
    } catch (const std::exception& e) {
        r.outcome = Failed;
        r.error = QString::fromUtf8(e.what());
        r.userText = QStringLiteral("Письмо не удалось сохранить: ") + r.error;
    }
    try {
        client.quit();
    } catch (const std::exception&) {
    }
    return r;
}

void StoreBccCopies(db::Connection& conn, const mail::AnalysedLetter& letter, const QString& folder,
                    const QByteArray& text, int idUser, qint64 ownRow)
{
    for (const QString& address : letter.bcc) {
        mail::LetterRow row;
        row.from = letter.from;
        row.to = address;
        row.subject = letter.subject;
        row.date = letter.date;
        row.guid = mail::NewGuid();
        row.idUser = idUser;
        row.kind = letter.kind;
        row.charset = letter.charset;
        // A letter with a Message-ID is stored once; one known by its text
        // is stored once for each blind-copy address.
        row.messageId = letter.namedByText ? mail::LetterTextIdentity(address.toUtf8() + '\n' + text) : letter.messageId;
        const mail::InsertedLetter ins = mail::InsertLetter(conn, row);
        if (ins.id < 0 || ins.id == ownRow
            || (!ins.isNew && QFile::exists(mail::LetterFilePath(folder, ins.id))))
            continue;
        mail::WriteLetterFile(folder, ins.id, text);
        mail::FinishLetter(conn, ins.id, letter.multipart, letter.charset, letter.title);
    }
}
