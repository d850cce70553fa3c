#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QDialog>
#include <QThread>

class QPushButton;
class QTextEdit;

// The check for a newer published version: its schedule (template database,
// table tVersionNumber), the version page ("Lastversion" ... "</body>") and
// the addresses kept in the settings (key "Update": VersionPage, Site,
// DownloadTimeoutSec).
namespace versioncheck {

QString pageAddress();
QString siteAddress();
int downloadTimeoutSec();

// 0 none, 1 daily, 2 weekly, 3 monthly.
int kindOf(bool checkOn, bool day, bool week, bool month);
// Is a check of that kind due at `now` after one at `last` (null: never)?
bool due(int kind, const QDateTime& last, const QDateTime& now);
// The version text that the page announces, "0" when it announces none.
QString publishedVersion(const QString& page);
// The version's digits as a number (3.9.3.0 is 3930); 0 when not a number.
qint64 versionNumber(const QString& version);
QString noticeText(const QString& published, const QString& own);

// What one check did.
struct Outcome {
    bool due = false;
    bool downloaded = false;
    QString published;   // announced version ("0" when none)
    bool newer = false;  // the notice is to be shown
    QString error;       // a database failure of the check
};

// Runs one check against the template of `companyParams`' server: reads the
// schedule, and when due downloads the page and stores what it saw
// (LastDate always, Version when newer). Meant for a worker thread: it opens
// and closes its own short connection.
Outcome run(const db::ConnectParams& companyParams, const QString& ownVersion, const QDateTime& now);

} // namespace versioncheck

// Drives one check on a worker thread and shows the notice on the GUI thread.
class VersionCheckRun : public QObject {
    Q_OBJECT
public:
    VersionCheckRun(const db::ConnectParams& companyParams, QObject* parent);
    ~VersionCheckRun() override;
    void start();
    const versioncheck::Outcome& outcome() const { return m_outcome; }
signals:
    void finished();

private:
    db::ConnectParams m_params;
    QThread* m_thread = nullptr;
    versioncheck::Outcome m_outcome;
};

// "Обновление Tarvix": tells that a newer version is published.
class NewVersionDialog : public QDialog, public SingleWindow<NewVersionDialog> {
    Q_OBJECT
public:
    explicit NewVersionDialog(const QString& text, QWidget* parent = nullptr);
    QString text() const;
    void bbSaveClick();
    void bbNoneClick();

private:
    QTextEdit* reText;
    QPushButton* bbSave;
    QPushButton* bbNone;
};

