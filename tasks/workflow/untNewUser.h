#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class TfrmMyTask;

// "Изменить ответственного": hands the selected contacts of the
// contacts-tasks window to another responsible user, optionally with a
// reminder for him.
class TfrmNewUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewUser(TfrmMyTask* owner);

    QComboBox* DBLookupComboBox = nullptr;
    QCheckBox* cbNewTask = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;

    // Reopens the user list and puts it on that user.
    void reopenUsers(int userId);
    int chosenUser() const;
    void bbYesClick();

private:
    TfrmMyTask* m_owner;
};
