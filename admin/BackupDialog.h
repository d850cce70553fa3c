#pragma once

#include "shell/SingleWindow.h"
#include <QDate>
#include <QDialog>

class QFormLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QProgressBar;
class QPushButton;

// "Архивирование базы": the company database in use written into an archive
// file (pg_dump, custom format) on this computer.
class BackupDialog : public QDialog, public SingleWindow<BackupDialog> {
    Q_OBJECT
public:
    explicit BackupDialog(QWidget* parent = nullptr);

    // The notice first while it is due, then the window, modally.
    static void run();
    // The proposed archive: folder + "TarvixCRM_<d>_<m>_<yyyy>.bak".
    static QString proposedFileName(const QDate& day, const QString& folder);
    // The user's documents folder (the program's folder is seldom writable).
    static QString proposedFolder();
    // The archive this computer wrote last (absolute path), "" before the first.
    static QString lastWrittenFile();

    QLabel* lblDB = nullptr;
    QLineEdit* feName = nullptr;
    QLabel* lblEffect = nullptr;
    QProgressBar* pbWait = nullptr;
    QPushButton* btnArch = nullptr;   // "Архивировать"
    QPushButton* btnExit = nullptr;   // "Выход"

    void btnArchClick();
};


// Why an archive program (pg_dump, pg_restore) failed, as a reason in the
// user's words: no space, no right, a missing folder or file, a broken
// archive, no connection. Its own text goes to the log; its command line is
// shown nowhere (it may carry connection details). `writing`: the program
// wrote the file (a backup) rather than read it (a restore).
QString archToolReason(const QString& output, bool writing);

// The parts the backup and restore windows share.
namespace archkit {
// "Имя файла архива": the file edit `feName` with its "..." chooser, in the form.
QLineEdit* fileRow(QDialog* window, QFormLayout* form, bool forSaving);
// The progress label, the wait bar (hidden) and the buttons: the action and "Выход".
struct Bottom {
    QLabel* label = nullptr;
    QProgressBar* wait = nullptr;
    QPushButton* action = nullptr;
    QPushButton* exit = nullptr;
};
Bottom bottom(QDialog* window, QVBoxLayout* lay, const char* labelName, const QString& actionCaption);
// While an archive program runs: the wait cursor and bar, the action disabled.
class Busy {
public:
    explicit Busy(const Bottom& parts);
    ~Busy();

private:
    Bottom m_parts;
};
} // namespace archkit
