#pragma once

#include "contacts/ExcelImport.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <atomic>

namespace excelimport {

// The import run on a connection of its own, off the GUI thread. Its signals
// reach the window queued.
class ImportWorker : public QObject {
    Q_OBJECT
public:
    explicit ImportWorker(ImportJob job, QObject* parent = nullptr);
    void run();                      // on the worker thread
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }

signals:
    void progress(int checked, int total);
    void lines(const QStringList& lines);
    // stopped: the stop request ended the loop; error: what ended the run
    // early (empty when it ran to its end).
    void finished(bool stopped, const QString& error);

private:
    // The run's record: made with the run's fields (recordRun), taken (its
    // lock: a second program running the same record is refused), removed
    // when the run has ended, or undone.
    void beginRun(db::Connection& conn);
    void lockRun(db::Connection& conn);
    void recordRun(db::Connection& conn);
    void endRun(db::Connection& conn);
    void undoRun(db::Connection& conn);
    void createFields(db::Connection& conn);
    void importRows(db::Connection& conn);
    int newFolder(db::Connection& conn, int number);
    // Writes rows [first, first + count) into `folder`; the failed rows' numbers.
    QList<int> writeRows(db::Connection& conn, int first, int count, int folder, bool single);
    QString rowText(int row, QStringList* notes) const;
    QString refusal(db::Connection& conn, int row, const QString& rowReason) const;

    ImportJob m_job;
    std::atomic<bool> m_stop{false};
    QString m_insert;                // the row statement
    QHash<int, QString> m_refusals;  // refused rows: where and why
    int m_rowsDone = 0;              // sheet rows whose block is committed
    int m_stored = 0;                // contacts stored by the run (before included)
};

} // namespace excelimport
