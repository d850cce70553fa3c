#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

class QAction;
class QMenu;
class QPushButton;
class QRadioButton;
class AdminModel;
class GridView;

// "Пользователи и права": the administrator's list of users (and, while his
// card-user switch is on, of card users, under negative ids), with the
// dialogs that add, delete, restore and edit them and the roles windows.
class UsersWindow : public AdminDialog, public SingleWindow<UsersWindow> {
    Q_OBJECT
public:
    explicit UsersWindow(QWidget* parent = nullptr);

    // The menu command: closes the card, creates the window when needed and
    // shows it modally.
    static void run();

    GridView* listGrid = nullptr;
    AdminModel* qryUser = nullptr;
    QRadioButton* rbCurrent = nullptr;       // "Текущие"
    QRadioButton* rbWithDeleted = nullptr;   // "Вместе с удаленными"
    QRadioButton* rbDeleted = nullptr;       // "Удаленные"
    QPushButton* addButton = nullptr;          // "Добавить"
    QPushButton* bbSave = nullptr;           // "Удалить"
    QPushButton* bbGroup = nullptr;          // "Группы"
    QPushButton* bbUserGroup = nullptr;      // "Польз.-Группа"
    QPushButton* bbChangePwd = nullptr;      // "Пароль"
    QPushButton* bbEdit = nullptr;           // "Изм. польз."
    QPushButton* bbSql = nullptr;            // SQL-script buttons
    QPushButton* bbNone = nullptr;           // "Выход"
    QMenu* pmUser = nullptr;
    QAction* pmAdd = nullptr;
    QAction* pmDel = nullptr;
    QAction* pmGroup = nullptr;
    QAction* pmUserGroup = nullptr;
    QAction* pmPWD = nullptr;
    QAction* pmEditUser = nullptr;
    QAction* mmRedo = nullptr;   // "Вернуть"

    // The card-user switch of the current user, as the last opening found it.
    bool cardUsers = false;

    // Opens the list for the chosen radio button (one statement).
    void openUsers();
    bool locateUser(int idUser);
    // The current row: its id (negative for a card user), name and source user.
    int currentId() const;
    QString currentName() const;
    int currentSource() const;
    bool hasRows() const;

    void addUserClicked();
    void bbSaveClick();
    void mmRedoClick();
    void bbGroupClick();
    void bbUserGroupClick();
    void bbChangePwdClick();
    void bbEditClick();
    void bbSqlClick();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    // For a card user: the message naming his source user; true when shown.
    bool cardUserMessage();
};

