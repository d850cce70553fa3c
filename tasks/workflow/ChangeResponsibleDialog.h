#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class ContactTasksWindow;

// "Изменить ответственного": hands the selected contacts of the
// contacts-tasks window to another responsible user, optionally with a
// reminder for him.
class ChangeResponsibleDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangeResponsibleDialog(ContactTasksWindow* owner);

    QComboBox* dbLookupComboBox = nullptr;
    QCheckBox* cbNewTask = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;

    // Reopens the user list and puts it on that user.
    void reopenUsers(int userId);
    int chosenUser() const;
    void bbYesClick();

private:
    ContactTasksWindow* m_owner;
};
