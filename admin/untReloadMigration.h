#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "Применение конфигурации": a new company database built from a
// configuration workbook, with the user as its first user; the program then
// works on it.
class TfrmReloadMigration : public QDialog, public SingleWindow<TfrmReloadMigration> {
    Q_OBJECT
public:
    explicit TfrmReloadMigration(QWidget* parent = nullptr);

    // Created when missing and shown modally.
    static void Execute();

    void FormShow();
    void btnCreateClick();
    void UpdateStrings();

private:
    void chooseFile();
    void advance();

    QLineEdit* fnEd = nullptr;
    QPushButton* btnFile = nullptr;
    QLineEdit* leDB = nullptr;
    QLabel* lblDB = nullptr;
    QProgressBar* pbReload = nullptr;
    QPushButton* btnCreate = nullptr;
    QPushButton* btnClose = nullptr;
};

