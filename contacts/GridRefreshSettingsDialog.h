#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

// "Настройка обновления таблицы": the periodic refresh of the contacts grid
// and the user's limit for big folders.
class GridRefreshSettingsDialog : public QDialog, public SingleWindow<GridRefreshSettingsDialog> {
    Q_OBJECT
public:
    explicit GridRefreshSettingsDialog(QWidget* parent = nullptr);

    // Creates the window when needed and shows it modally.
    static void run();

    QRadioButton* rbObn = nullptr;
    QRadioButton* rbEx = nullptr;
    QSpinBox* editTime = nullptr;
    QCheckBox* cbCount = nullptr;
    QSpinBox* editCount = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;

    void prepareOnShow();
    void bbSaveClick();
    // Leaving the period edit keeps it within 10 to 600 seconds.
    void editTimeExit();

private:
    void rbChanged();
    qint64 m_rowId = -1;   // the user's limit row, -1 without one
};

