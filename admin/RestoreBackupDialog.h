#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/Connection.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "Восстановление базы": an archive file of a company database loaded into a
// new company database, which the program then enters. An existing database
// is never replaced.
class RestoreBackupDialog : public QDialog, public SingleWindow<RestoreBackupDialog> {
    Q_OBJECT
public:
    explicit RestoreBackupDialog(QWidget* parent = nullptr);

    static void run();

    QLineEdit* feName = nullptr;
    QLineEdit* edDB = nullptr;
    QLabel* lbRes = nullptr;
    QProgressBar* pbWait = nullptr;
    QPushButton* btnArch = nullptr;   // "Восстановить"
    QPushButton* btnExit = nullptr;   // "Выход"

    void btnArchClick();
};


// The archive `file`, when it holds a company database, loaded into the new
// database `fullName` (the company collation; every object the company
// owner role's) on the server of `server`. False with the message and the
// command that failed; the new database is then dropped again. `onStep` is
// told when the archive has been read and the load begins. The database is
// loaded under newdatabase::buildingName and takes its real name when
// complete; `replaceHalf` drops what an earlier load cut off left there.
struct ArchiveRestore {
    bool ok = false;
    // In the user's words, or (with `command`) an archive program's own text.
    QString error;
    QString command;   // the archive program that failed (for the log only)
};
ArchiveRestore restoreArchive(const db::ConnectParams& server, const QString& file, const QString& fullName,
                              const std::function<void()>& onLoad = {}, bool replaceHalf = false);
