#pragma once

#include "platform/db/Connection.h"

#include <QDate>
#include <QObject>
#include <QString>

class QThread;

// The start-up's import of the day's exchange rates: runs on a worker with a
// connection of its own, so the main window never waits on the rate service;
// a failed download's message is shown on the GUI thread.
class ExchangeRatesImport : public QObject {
public:
    ExchangeRatesImport(const db::ConnectParams& params, const QDate& day, QObject* parent);
    ~ExchangeRatesImport() override;   // waits for the worker
    void start();
    // Waits for the worker (its message, if any, is then queued to the GUI thread).
    bool wait(int milliseconds = -1);

private:
    db::ConnectParams m_params;
    QDate m_day;
    QThread* m_thread = nullptr;
};
