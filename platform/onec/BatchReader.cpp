/*
 * Passes rows from a reading thread to the caller through a short queue guarded by one mutex and
 * one condition variable. The reading thread waits while the queue is full, the caller while it is
 * empty, and both notify after changing the shared state. A failure of the query crosses over as a
 * stored exception.
 */
#include "platform/onec/BatchReader.h"

namespace onec {

namespace {
constexpr std::size_t kWaitingBatches = 2;
}

BatchReader::BatchReader(Connector& link, const QString& query, int batchSize)
    : m_batchSize(qMax(1, batchSize))
    , m_thread([this, &link, query] { read(link, query); })
{
}

BatchReader::~BatchReader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

QList<Row> BatchReader::next()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
    if (!m_ready.empty()) {
        QList<Row> batch = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        m_changed.notify_all();
        return batch;
    }
    // Reached only with an empty queue and the reading ended, so batches read before a failure are
    // delivered first.
    if (m_failure)
        std::rethrow_exception(m_failure);
    return {};
}

void BatchReader::hand(QList<Row>&& batch)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ready.size() < kWaitingBatches || m_stopped; });
    // The throw leaves link.select() from inside its row callback; read() swallows it, so a stop
    // is not kept as a failure.
    if (m_stopped)
        throw Stopped();
    m_ready.push_back(std::move(batch));
    lock.unlock();
    m_changed.notify_all();
}

void BatchReader::read(Connector& link, const QString& query)
{
    std::exception_ptr failure;
    try {
        QList<Row> batch;
        batch.reserve(m_batchSize);
        link.select(query, [&](const Row& row) {
            batch << row;
            if (batch.size() >= m_batchSize) {
                hand(std::move(batch));
                batch = QList<Row>();
                batch.reserve(m_batchSize);
            }
        });
        if (!batch.isEmpty())
            hand(std::move(batch));
    } catch (const Stopped&) {
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_failure = failure;
        m_finished = true;
    }
    m_changed.notify_all();
}

} // namespace onec
