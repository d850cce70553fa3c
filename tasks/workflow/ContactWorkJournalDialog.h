#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QDateEdit;
class QPushButton;
class GridView;
class TaskGridModel;

// "Журнал работы с контактом": the workflow journal of one contact for a
// period, the whole end day included.
class ContactWorkJournalDialog : public QDialog, public SingleWindow<ContactWorkJournalDialog> {
    Q_OBJECT
public:
    explicit ContactWorkJournalDialog(QWidget* parent = nullptr);
    // Opens it modally for the contact.
    static void run(qint64 contactId, QWidget* parent);

    qint64 targetContactId = 0;
    GridView* gridForContacts = nullptr;
    TaskGridModel* qryJournTask = nullptr;
    QDateEdit* deBegin = nullptr;
    QDateEdit* deEnd = nullptr;
    QPushButton* bbApple = nullptr;
    QPushButton* btnClose = nullptr;

    void bbAppleClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

