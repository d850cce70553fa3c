#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QDateEdit;
class QLineEdit;
class QPushButton;
class GridView;
namespace db {
class ResultModel;
}

// "Изменения в контактах ": the recorded changes of contact fields in a date
// range, of one contact or of all (number 0). One instance, modeless, on top.
class ContactChangesWindow : public QWidget, public SingleWindow<ContactChangesWindow> {
    Q_OBJECT
public:
    explicit ContactChangesWindow(QWidget* parent = nullptr);

    static void run();   // creates or restores it and shows it

    QLineEdit* leNumber = nullptr;    // "№ контакта", 0 = all contacts
    QDateEdit* fromDateEdit = nullptr;   // first day
    QDateEdit* toDateEdit = nullptr;   // last day, included
    QPushButton* bbShow = nullptr;
    GridView* changesGrid = nullptr;
    db::ResultModel* rows = nullptr;

    void bbShowClick();
    // A number that is not an integer keeps the focus, with the message.
    bool leNumberExit();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

