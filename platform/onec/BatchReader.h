#pragma once

#include "platform/onec/OneCConnector.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace onec {

// The rows of a query in batches, read on a thread of its own a batch or two
// ahead of the caller: the next rows come over the network while the caller
// writes the last ones. At most two batches wait, so memory stays bounded
// whatever the query's size. The connector is used by the reading thread
// only until the reader is gone.
class BatchReader {
public:
    BatchReader(Connector& link, const QString& query, int batchSize);
    // Stops the reading (a page already asked for is awaited) and waits for it.
    ~BatchReader();
    BatchReader(const BatchReader&) = delete;
    BatchReader& operator=(const BatchReader&) = delete;

    // The next batch in the query's order; empty after the last one. The
    // link's failure is thrown here once the batches read before it are taken.
    QList<Row> next();

private:
    struct Stopped {};
    void read(Connector& link, const QString& query);
    void hand(QList<Row>&& batch);

    const int m_batchSize;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QList<Row>> m_ready;
    bool m_finished = false;
    bool m_stopped = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace onec
