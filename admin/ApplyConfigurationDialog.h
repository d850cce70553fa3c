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
class ApplyConfigurationDialog : public QDialog, public SingleWindow<ApplyConfigurationDialog> {
    Q_OBJECT
public:
    explicit ApplyConfigurationDialog(QWidget* parent = nullptr);

    // Created when missing and shown modally.
    static void run();

    void prepareOnShow();
    void btnCreateClick();
    void updateTexts();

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

