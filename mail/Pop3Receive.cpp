#include "mail/Pop3Receive.h"
#include "shell/RefusedValueReason.h"

#include "mail/LetterHeaders.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "mail/MailCheckProgressWindow.h"
#include "shell/Session.h"
#include "shell/IMainWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <QPointer>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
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

std::atomic<bool> mailCheckAbort{false};
bool mailCheckInterrupted = false;

Pop3Receiver::Pop3Receiver(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("DMPOP3"));
    newestLetterDate = zeroDate();
}

Pop3Receiver::~Pop3Receiver()
{
    if (m_thread) {
        mailCheckAbort = true;
        m_thread->wait();
        delete m_thread;
    }
}

Pop3Receiver& Pop3Receiver::instance()
{
    static QPointer<Pop3Receiver> module;
    if (!module)
        module = new Pop3Receiver(qApp);
    return *module;
}

QDateTime Pop3Receiver::zeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool Pop3Receiver::receiveMail(const QDateTime& dateMin)
{
    if (m_thread)
        return false;
    db::Connection& conn = session::connection();
    const std::optional<mail::Pop3Account> account = mail::readPop3Account(conn, currentUserId);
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
    job.lastLetterDate = newestLetterDate;
    job.deletePost = account->deletePost;
    job.folder = mail::letterStoreFolder(account->path);
    job.ownAddresses = mail::readOwnAddresses(conn, currentUserId);
    job.idUser = currentUserId;
    const db::ConnectParams params = conn.params();

    // The progress window exists for as long as the check runs.
    MailCheckProgressWindow::startCheck();
    emit receiveStarting();

    QPointer<Pop3Receiver> self(this);
    m_thread = QThread::create([self, job, params] {
        Result r;
        try {
            db::Connection worker;
            worker.open(params);
            IMainWindow::initWorkerSession(worker);
            r = runReceive(worker, job, [self](int done, int total, int unreadable) {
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

void Pop3Receiver::onProgress(int done, int total, int unreadable)
{
    if (MailCheckProgressWindow* bar = MailCheckProgressWindow::instance())
        bar->step(done, total, unreadable);
}

void Pop3Receiver::onFinished(const Result& r)
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    if (r.outcome == Completed)
        newestLetterDate = r.lastLetterDate;
    const QString failure = r.userText.isEmpty() ? r.error : r.userText;
    if (r.outcome == ConnectFailed) {
        emit connectFailed(r.error);
    } else if (r.outcome == Failed) {
        qCWarning(lcMailReceive) << "POP3 receive:" << r.error;
        emit receiveFailed(failure);
    }
    if (r.unreadable > 0)
        emit unreadableLetters(r.unreadable);
    // The check is over here, whenever its widget goes. A failed receive
    // leaves the window open with its cause until the user closes it.
    MailCheckProgressWindow* bar = MailCheckProgressWindow::instance();
    if (bar && r.outcome == Failed)
        bar->showFailure(failure);
    else
        MailCheckProgressWindow::endCheck();
    emit finished(r.outcome);
}

namespace {

// The most letters a batch holds.
constexpr int kLargestBatch = 128;

mail::LetterRow storedRow(const mail::AnalysedLetter& letter, int idUser, const QString& to, const QString& messageId)
{
    mail::LetterRow row;
    row.from = letter.from;
    row.to = to;
    row.subject = letter.subject;
    row.date = letter.date;
    row.guid = mail::newGuid();
    row.idUser = idUser;
    row.kind = letter.kind;
    row.charset = letter.charset;
    row.messageId = messageId;
    return row;
}

// A batch of a receive: its message numbers, newest first, the letters
// read from their headers, and the rows of those to store.
struct Batch {
    QList<int> numbers;
    QList<mail::AnalysedLetter> letters;
    QList<qsizetype> wanted;              // the letters to store, by place in the batch
    QList<mail::LetterRow> rows;          // in step with `wanted`
    QHash<qsizetype, QByteArray> texts;   // whole letters fetched, by place in the batch
};

// The whole letters of places of the batch, fetched in one go.
void fetchLetters(mail::Pop3Client& client, Batch& batch, const QList<qsizetype>& places)
{
    QList<int> which;
    for (qsizetype i : places)
        which << batch.numbers.at(i);
    const QList<QByteArray> got = client.retr(which);
    for (qsizetype k = 0; k < places.size(); ++k)
        batch.texts.insert(places.at(k), got.at(k));
}

// The headers of a batch, read and being understood by the helper.
struct HeadersOnTheWay {
    QList<int> numbers;
    std::future<QList<mail::AnalysedLetter>> letters;
};

HeadersOnTheWay readHeaders(mail::Pop3Client& client, Pop3Helper& helper, const Pop3Receiver::Job& job,
                            const QList<int>& numbers)
{
    HeadersOnTheWay out;
    out.numbers = numbers;
    out.letters = helper.post([heads = client.top(numbers), own = job.ownAddresses] {
        QList<mail::AnalysedLetter> letters;
        for (const QByteArray& head : heads)
            letters << mail::analyseReceivedLetter(head, own);
        return letters;
    });
    return out;
}

// The batch of understood headers, with what to store decided; every letter
// counts for the newest date, the skipped ones too.
Batch settleBatch(mail::Pop3Client& client, const Pop3Receiver::Job& job, HeadersOnTheWay& headers, const QDateTime& bound,
                  QDateTime& newest)
{
    Batch batch;
    batch.numbers = headers.numbers;
    batch.letters = headers.letters.get();
    for (qsizetype i = 0; i < batch.numbers.size(); ++i) {
        const mail::AnalysedLetter& letter = batch.letters.at(i);
        if (letter.date.isValid() && letter.date > newest)
            newest = letter.date;
        const bool tooOld = bound.isValid() && letter.date.isValid() && letter.date < bound;
        if (!tooOld && letter.kind > 0)
            batch.wanted << i;
    }
    // A letter without a usable Message-ID is known by its whole text: it is
    // fetched before it is looked for.
    QList<qsizetype> byText;
    for (qsizetype i : batch.wanted)
        if (batch.letters.at(i).namedByText)
            byText << i;
    fetchLetters(client, batch, byText);
    for (qsizetype i : byText)
        batch.letters[i].messageId = mail::letterTextIdentity(batch.texts.value(i));
    for (qsizetype i : batch.wanted) {
        const mail::AnalysedLetter& letter = batch.letters.at(i);
        mail::LetterRow row = storedRow(letter, job.idUser, letter.to, letter.messageId);
        row.multipart = letter.multipart;
        row.title = letter.title;
        batch.rows << row;
    }
    return batch;
}

// A batch whose letters are being stored: its rows are entered in an open
// transaction, which is committed only once every file of its batches is
// written, so that no letter is ever listed without its text, whatever cuts
// the receive off (the server, the network, the program).
struct StoringBatch {
    Batch batch;
    QList<qsizetype> stored;                // places in `wanted` entered by the store call
    QList<mail::InsertedLetter> inserted;   // in step with `stored`
    QList<qsizetype> toWrite;               // places in `stored` whose letters are written, each row once
    int unreadable = 0;                     // new letters that could not be understood
    std::future<void> files;                // its files, being written
};

// The open transaction and the batches entered in it. It is committed as
// soon as the files of its batches are written, so that writing them goes on
// while the next batch is entered and fetched; after a few batches it waits
// for them.
struct OpenStore {
    std::unique_ptr<db::Transaction> transaction;
    std::vector<StoringBatch> batches;
    bool entering = false;   // rows are being entered whose files are not on their way yet

    bool filesWritten() const
    {
        for (const StoringBatch& b : batches)
            if (b.files.valid() && b.files.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
        return true;
    }
};

// The most batches an open transaction holds before it waits for their files.
constexpr std::size_t kLargestOpenStore = 4;

// The letters of a batch the store lacks (no row, or a row whose file has
// gone, as the look-up found), fetched in one go; places in `wanted`.
QList<qsizetype> fetchLacking(mail::Pop3Client& client, const Pop3Receiver::Job& job, Batch& batch,
                              const QList<mail::InsertedLetter>& looked)
{
    QList<qsizetype> lacking;
    QList<qsizetype> missing;
    for (qsizetype k = 0; k < batch.wanted.size(); ++k) {
        const qint64 id = looked.at(k).id;
        if (id >= 0 && QFile::exists(mail::letterFilePath(job.folder, id)))
            continue;
        lacking << k;
        if (!batch.texts.contains(batch.wanted.at(k)))
            missing << batch.wanted.at(k);
    }
    fetchLetters(client, batch, missing);
    return lacking;
}

// The rows of a batch's fetched letters, as the store call answered for
// them: the letters to write (new rows and rows whose file has gone) are
// handed to the helper.
void writeStored(Pop3Helper& helper, const Pop3Receiver::Job& job, StoringBatch& storing)
{
    const Batch& batch = storing.batch;
    QSet<qint64> seen;
    for (qsizetype j = 0; j < storing.stored.size(); ++j) {
        const mail::InsertedLetter& ins = storing.inserted.at(j);
        const qsizetype place = batch.wanted.at(storing.stored.at(j));
        // A letter that could not be understood is stored as it came, and
        // counted, like any other.
        if (ins.isNew && !batch.letters.at(place).readable)
            ++storing.unreadable;
        if (ins.id < 0 || seen.contains(ins.id))
            continue;
        seen.insert(ins.id);
        if (ins.isNew || !QFile::exists(mail::letterFilePath(job.folder, ins.id)))
            storing.toWrite << j;
    }
    std::vector<std::pair<qint64, QByteArray>> files;
    for (qsizetype j : storing.toWrite)
        files.emplace_back(storing.inserted.at(j).id, batch.texts.value(batch.wanted.at(storing.stored.at(j))));
    storing.files = helper.post([folder = job.folder, files = std::move(files)] {
        for (const auto& [id, text] : files)
            mail::writeLetterFile(folder, id, text);
    });
}

// The end of a batch being stored, once its files are written: the rows
// stored before get their flags and header block, blind copies are stored.
// The message numbers of the letters written, which may leave the server
// once the transaction is committed.
QList<int> finishStored(db::Connection& conn, const Pop3Receiver::Job& job, StoringBatch& storing)
{
    const Batch& batch = storing.batch;
    if (storing.files.valid())
        storing.files.get();
    QList<int> written;
    for (qsizetype j : storing.toWrite) {
        const qsizetype place = batch.wanted.at(storing.stored.at(j));
        const mail::AnalysedLetter& letter = batch.letters.at(place);
        const qint64 id = storing.inserted.at(j).id;
        // A new row has its flags and header block already.
        if (!storing.inserted.at(j).isNew)
            mail::finishLetter(conn, id, letter.multipart, letter.charset, letter.title);
        storeBccCopies(conn, letter, job.folder, batch.texts.value(place), job.idUser, id);
        written << batch.numbers.at(place);
    }
    return written;
}

// An open transaction that is not committed leaves no row; the files
// written for its new rows go too.
void dropUncommitted(const Pop3Receiver::Job& job, OpenStore& open)
{
    for (StoringBatch& b : open.batches) {
        if (b.files.valid()) {
            try {
                b.files.get();
            } catch (const std::exception&) {
                // The batch's rows go with the transaction: a file it could
                // not write stands for no row.
            }
        }
    }
    open.transaction.reset();
    for (const StoringBatch& b : open.batches)
        for (qsizetype j : b.toWrite)
            if (b.inserted.at(j).isNew)
                QFile::remove(mail::letterFilePath(job.folder, b.inserted.at(j).id));
    open.batches.clear();
}

} // namespace

Pop3Receiver::Result Pop3Receiver::runReceive(db::Connection& conn, const Job& job, const Progress& progress)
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
    Pop3Helper helper;                     // writes the files of the batches entered
    OpenStore open;                        // the batches entered and not yet committed
    // Commits the open transaction once the files of its batches are
    // written; the message numbers of the letters written.
    auto commitOpen = [&](const std::function<void(const StoringBatch&)>& stored) {
        QList<int> written;
        if (!open.transaction)
            return written;
        for (StoringBatch& b : open.batches)
            written << finishStored(conn, job, b);
        open.transaction->commit();
        open.transaction.reset();
        for (const StoringBatch& b : open.batches)
            if (stored)
                stored(b);
        open.batches.clear();
        return written;
    };
    try {
        const qint64 stored = mail::storedMailboxSize(conn);
        const qint64 size = client.listTotal();
        bool stopped = false;
        if (size != stored) {
            const int total = client.stat();
            if (progress)
                progress(-1, total, 0);
            QDateTime newest = zeroDate();
            const QDateTime bound = job.dateMin.isValid() ? job.dateMin.addDays(-1) : QDateTime();
            QElapsedTimer sinceReport;
            sinceReport.start();
            // Newest first, a batch at a time: the first batch is one letter,
            // so that the window shows it at once, then the batches double.
            int high = total;
            int batchSize = 1;
            auto nextNumbers = [&] {
                QList<int> numbers;
                for (; high >= 1 && numbers.size() < batchSize; --high)
                    numbers << high;
                batchSize = qMin(batchSize * 2, kLargestBatch);
                return numbers;
            };
            int done = 0;
            auto report = [&](const Batch& batch, int unreadable) {
                r.unreadable += unreadable;
                done += int(batch.numbers.size());
                // The window is told of the first letter and then at most
                // every 40 ms; it counts the letters before the last one
                // handled, its bar stands at the last one.
                if (progress && (done == 1 || done == total || sinceReport.elapsed() >= 40)) {
                    progress(done - 1, total, r.unreadable);
                    sinceReport.restart();
                }
            };
            // Commits the open transaction when the files of its batches are
            // written (`wait`: also when they are not yet).
            auto commitLast = [&](bool wait) {
                if (!open.transaction || (!wait && open.batches.size() < kLargestOpenStore && !open.filesWritten()))
                    return;
                const QList<int> written = commitOpen([&](const StoringBatch& b) { report(b.batch, b.unreadable); });
                // A letter leaves the server only once it is stored for good.
                if (job.deletePost && !written.isEmpty())
                    client.dele(written);
            };
            // Three batches are under way at once. While the database
            // enters the rows of the fetched letters of one batch (in a
            // transaction of its own) and looks for the rows of the batch two
            // ahead, the letters the store lacks of the batch between are
            // fetched; while the files of the entered batch are written, the
            // server sends the headers of a further batch; the entered batch
            // is committed once its files are written. A stop request ends the
            // receive once the batch fetched is stored.
            Pop3Helper reader;
            auto headersOf = [&]() -> std::optional<HeadersOnTheWay> {
                if (high < 1 || mailCheckAbort)
                    return std::nullopt;
                return readHeaders(client, reader, job, nextNumbers());
            };
            auto lookFor = [&](const Batch& batch) {
                return batch.rows.isEmpty() ? QList<mail::InsertedLetter>()
                                            : mail::PendingLetterInsert(conn, batch.rows, true).result();
            };
            HeadersOnTheWay first = readHeaders(client, reader, job, nextNumbers());
            Batch current = settleBatch(client, job, first, bound, newest);
            QList<qsizetype> lacking = fetchLacking(client, job, current, lookFor(current));
            Batch next;
            QList<mail::InsertedLetter> nextLooked;
            if (std::optional<HeadersOnTheWay> second = headersOf()) {
                next = settleBatch(client, job, *second, bound, newest);
                nextLooked = lookFor(next);
            }
            std::optional<HeadersOnTheWay> headers = headersOf();
            while (!current.numbers.isEmpty()) {
                if (mailCheckAbort) {
                    // The batch fetched is stored, and the receive ends.
                    stopped = true;
                    next = Batch();
                    nextLooked.clear();
                    headers.reset();
                }
                Batch after;
                if (headers)
                    after = settleBatch(client, job, *headers, bound, newest);
                headers.reset();
                QList<mail::LetterRow> rows;
                for (qsizetype k : lacking)
                    rows << current.rows.at(k);
                StoringBatch entering;
                if (!rows.isEmpty() && !open.transaction)
                    open.transaction = std::make_unique<db::Transaction>(conn);
                std::optional<mail::PendingLetterInsert> round;
                open.entering = !rows.isEmpty();
                if (!rows.isEmpty() || !after.rows.isEmpty())
                    round.emplace(conn, rows, after.rows);
                headers = headersOf();
                const QList<qsizetype> nextLacking = fetchLacking(client, job, next, nextLooked);
                QList<mail::InsertedLetter> afterLooked;
                if (round) {
                    entering.inserted = round->result();
                    afterLooked = round->lookedAhead();
                    round.reset();
                }
                if (rows.isEmpty()) {
                    report(current, 0);
                } else {
                    entering.stored = lacking;
                    entering.batch = std::move(current);
                    writeStored(helper, job, entering);
                    open.batches.push_back(std::move(entering));
                    open.entering = false;
                }
                commitLast(false);
                current = std::move(next);
                lacking = nextLacking;
                next = std::move(after);
                nextLooked = afterLooked;
            }
            commitLast(true);
            if (mailCheckAbort)
                stopped = true;
            // A letter dated in the future must not hide later mail.
            r.lastLetterDate = newest > startedAt ? startedAt : newest;
        }
        if (stopped) {
            r.outcome = Stopped;
        } else {
            r.outcome = Completed;
            try {
                mail::writeCheckDate(conn, job.idUser, r.lastLetterDate);
                mail::writeMailboxSize(conn, size);
            } catch (const std::exception& e) {
                // Only the book-keeping that spares the next receive a look
                // at the letters stored already: the letters are in.
                qCWarning(lcMailReceive) << "POP3 receive book-keeping:" << e.what();
            }
        }
    } catch (const mail::Pop3Error& e) {
        r.outcome = Failed;
        r.error = e.message;
        r.userText = e.userText();
        // The server went away: the batches whose letters are all in hand
        // are stored still (unless rows were being entered whose files are
        // not written); they stay on the server and are known next time.
        if (open.transaction && !open.entering) {
            try {
                commitOpen({});
            } catch (const std::exception& stored) {
                r.error += QStringLiteral("; ") + QString::fromUtf8(stored.what());
            }
        }
    } catch (const db::DbError& e) {
        // A failure of the server ends the receive, told in the user's words.
        r.outcome = Failed;
        r.error = e.message();
        r.userText = shared::batchCutOffMessage(e, QStringLiteral("Приём почты не закончен: письма, сохранённые до этого, "
                                                                  "остаются, остальные будут получены при следующем приёме."));
    } catch (const std::exception& e) {
        r.outcome = Failed;
        r.error = QString::fromUtf8(e.what());
        r.userText = QStringLiteral("Письмо не удалось сохранить: ") + r.error;
    }
    dropUncommitted(job, open);
    try {
        client.quit();
    } catch (const std::exception&) {
    }
    return r;
}

void storeBccCopies(db::Connection& conn, const mail::AnalysedLetter& letter, const QString& folder,
                    const QByteArray& text, int idUser, qint64 ownRow)
{
    for (const QString& address : letter.bcc) {
        // A letter with a Message-ID is stored once; one known by its text
        // is stored once for each blind-copy address.
        const mail::LetterRow row = storedRow(letter, idUser, address,
                                              letter.namedByText ? mail::letterTextIdentity(address.toUtf8() + '\n' + text)
                                                                 : letter.messageId);
        const mail::InsertedLetter ins = mail::insertLetter(conn, row);
        if (ins.id < 0 || ins.id == ownRow
            || (!ins.isNew && QFile::exists(mail::letterFilePath(folder, ins.id))))
            continue;
        mail::writeLetterFile(folder, ins.id, text);
        mail::finishLetter(conn, ins.id, letter.multipart, letter.charset, letter.title);
    }
}
