#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// "Предупреждение": the notice shown before the backup window and before the
// backup scheduler until the user ticks "Больше не показывать
// предупреждение" (each keeps its own value under "frmArchWarning").
class BackupNoticeDialog : public QDialog, public SingleWindow<BackupNoticeDialog> {
    Q_OBJECT
public:
    explicit BackupNoticeDialog(bool forScheduler, QWidget* parent = nullptr);

    // The main menu asks for the notice before it opens the backup window or
    // the scheduler; that window shows it first, for itself.
    static void request();
    static void showRequested(bool forScheduler);

    bool archWarningForScheduler = false;
    QPlainTextEdit* mWarning = nullptr;
    QCheckBox* cbNoMore = nullptr;
    QPushButton* btnOk = nullptr;

protected:
    void done(int result) override;
};

