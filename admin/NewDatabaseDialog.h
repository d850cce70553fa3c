#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QLineEdit;
class QProgressBar;
class QPushButton;

// "Создание новой базы": a company database copied from the template
// database, with the creator as its first user (administrator), and the
// program switched to it.
class NewDatabaseDialog : public QDialog, public SingleWindow<NewDatabaseDialog> {
    Q_OBJECT
public:
    explicit NewDatabaseDialog(QWidget* parent = nullptr);

    // Created when missing and shown modally.
    static void run();

    QLineEdit* leDB = nullptr;            // "База данных"
    QPushButton* createButton = nullptr;       // "Создать"
    QPushButton* cancelButton = nullptr;       // "Отмена"
    QProgressBar* pbNewBase = nullptr;

    void createDatabaseClicked();
    void updateTexts();

protected:
    void done(int result) override;

private:
    void advance();
    void nameRefused();
    int m_step = 1;
};

