/*
 * Turns QtKeychain's asynchronous jobs into calls that return once the answer is there. Each
 * public method builds one job for m_service, sets its key and hands it to run(). From then on
 * run() is responsible for the job: it waits in a local event loop and fills the Result from the
 * finished signal or the time-out.
 */
#include "platform/secrets/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcSecrets, "tarvix.secrets")
}

namespace secrets {

namespace {

using Status = SecretStore::Status;

Status statusOf(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError: return Status::Ok;
    case QKeychain::EntryNotFound: return Status::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return Status::Unavailable;
    // Errors without a case of their own, such as a denied access, become Failed.
    default: return Status::Failed;
    }
}

// Starts the job and waits for it in a local loop. A job that outlives the
// time-out deletes itself when it ends; its answer is then dropped.
SecretStore::Result run(QKeychain::Job* job, int timeoutMs)
{
    SecretStore::Result result;
    if (!QCoreApplication::instance()) {
        // A job that was never started does not delete itself, so it is freed here.
        delete job;
        result.status = Status::Unavailable;
        result.error = QStringLiteral("no application object");
        return result;
    }
    // The job may be gone once it has finished, so the key for the log line is copied first.
    const QString key = job->key();
    job->setAutoDelete(true);
    job->setInsecureFallback(false);   // never a plain file instead of the store
    QEventLoop loop;
    bool finished = false;
    // With loop as the context the connection ends when run() returns, so a late answer cannot
    // write into result or finished, which no longer exist by then.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        finished = true;
        result.status = statusOf(j->error());
        if (result.status != Status::Ok)
            result.error = j->errorString();
        else if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            result.value = r->textData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(). Its quit() then comes before exec() and has no effect, so
    // entering the loop would wait out the whole time-out.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        // The job is not cancelled, so a write or delete reported as Unavailable here may still
        // take effect later.
        result.status = Status::Unavailable;
        result.error = QStringLiteral("the secret store did not answer in %1 ms").arg(timeoutMs);
    }
    if (result.status == Status::Unavailable || result.status == Status::Failed)
        qCInfo(lcSecrets) << "secret store:" << key << result.error;
    return result;
}

} // namespace

SecretStore::SecretStore(QString service, int timeoutMs) : m_service(std::move(service)), m_timeoutMs(timeoutMs) {}

QString SecretStore::defaultService()
{
    return QStringLiteral("Tarvix CRM");
}

SecretStore::Result SecretStore::read(const QString& key) const
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    return run(job, m_timeoutMs);
}

SecretStore::Result SecretStore::store(const QString& key, const QString& secret) const
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    return run(job, m_timeoutMs);
}

SecretStore::Result SecretStore::remove(const QString& key) const
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    return run(job, m_timeoutMs);
}

} // namespace secrets
