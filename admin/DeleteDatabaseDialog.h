#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QComboBox;
class QPushButton;

// "Удалить базу": drops a company database the login may drop; never the
// main database nor the one in use, and never one somebody is connected to.
class DeleteDatabaseDialog : public QDialog, public SingleWindow<DeleteDatabaseDialog> {
    Q_OBJECT
public:
    explicit DeleteDatabaseDialog(QWidget* parent = nullptr);

    static void run();

    QComboBox* lcDB = nullptr;            // the databases: text ShortName, data the full name
    QPushButton* bbApple = nullptr;       // "Удалить"
    QPushButton* bbClose = nullptr;       // "Выход"

    // The databases offered (SELECT_USERDATABASE); run when the window shows.
    void openDatabases();
    void bbAppleClick();
    void updateTexts();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;
};

