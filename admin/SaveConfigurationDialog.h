#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "Сохранение конфигурации": the configuration of the current company
// database written into a configuration workbook.
class SaveConfigurationDialog : public QDialog, public SingleWindow<SaveConfigurationDialog> {
    Q_OBJECT
public:
    explicit SaveConfigurationDialog(QWidget* parent = nullptr);

    // Created when missing and shown modally.
    static void run();

    void prepareOnShow();
    void btnCreateClick();
    void updateTexts();

private:
    void chooseFile();

    QLabel* lblDB = nullptr;
    QLineEdit* fnEd = nullptr;
    QPushButton* btnFile = nullptr;
    QProgressBar* pbBase = nullptr;
    QPushButton* btnCreate = nullptr;
    QPushButton* btnClose = nullptr;
};


// The folder a configuration workbook is proposed in, with its trailing
// separator: the user's documents.
QString migrationFolder();

// What both configuration windows are made of: the workbook's file row,
// the progress bar and the two buttons.
struct MigrationWindowParts {
    QLineEdit* fnEd = nullptr;
    QPushButton* btnFile = nullptr;   // the file dialog
    QProgressBar* bar = nullptr;
    QPushButton* btnCreate = nullptr;
    QPushButton* btnClose = nullptr;  // "Выход": closes the window
};
// Lays out `window` (Verdana, 410 to 600 wide): `before`, the file row
// under `fileCaption`, `after`, the bar named `barName`, the buttons.
MigrationWindowParts buildMigrationWindow(QDialog* window, QLayout* before, const QString& fileCaption, QLayout* after,
                                          const char* barName, const QString& createCaption);
