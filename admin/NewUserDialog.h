#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
namespace db { class Query; }

// The details of a user that both user dialogs edit, and their statement
// parameters (edWrite, FIO, Email, Place, Office, Room, Phone1, Phone2:
// each trimmed).
struct UserDetailFields {
    QLineEdit* edDescription = nullptr;   // "Описание"
    QLineEdit* edFIO = nullptr;
    QLineEdit* edEmail = nullptr;
    QLineEdit* edPlace = nullptr;
    QLineEdit* edOffice = nullptr;
    QLineEdit* edRoom = nullptr;
    QLineEdit* edPhone1 = nullptr;
    QLineEdit* edPhone2 = nullptr;
    void buildDetails(QWidget* parent, QFormLayout* form);
    void bindDetails(db::Query& q) const;
};

// "Пользователь: добавление к базе": a new user, or (while the card-user
// switch is on) a card user with the rights of another user.
class NewUserDialog : public AdminDialog, public UserDetailFields, public SingleWindow<NewUserDialog> {
    Q_OBJECT
public:
    explicit NewUserDialog(QWidget* parent = nullptr);
    static void run();

    QLineEdit* edName = nullptr;       // "Имя пользователя"
    QLineEdit* edPassword = nullptr;   // "Пароль"
    QLineEdit* edRepeat = nullptr;     // "Повтор"
    QCheckBox* cbChangePassword = nullptr;   // "Пользователь должен сменить пароль при входе"
    QCheckBox* cbNoRemote = nullptr;      // "Запретить удаленный доступ"
    QRadioButton* rbOrdinary = nullptr;   // "Обычный пользователь"
    QRadioButton* rbCard = nullptr;       // "Пользователь для карточки"
    QLabel* lblSource = nullptr;          // "Права из"
    QComboBox* cbSource = nullptr;        // users not deleted: text name, data id_user
    QPushButton* bbCreate = nullptr;      // "Создать"
    QPushButton* bbCancel = nullptr;      // "Отмена"

    void prepareOnShow();
    void bbCreateClick();
    void kindChanged();

private:
    void createCardUser(const QString& name);
    void createUser(const QString& name);
};

// "Новый пароль" of the hub's current row.
class NewPasswordDialog : public AdminDialog, public SingleWindow<NewPasswordDialog> {
    Q_OBJECT
public:
    explicit NewPasswordDialog(QWidget* parent = nullptr);
    // The row's name, source user and id (negative for a card user).
    static void run(const QString& name, int idUserSour, int idUser);

    QString userName;
    int sourceUserId = 0;
    int editedUserId = 0;   // made positive
    bool cardUser = false;

    QWidget* pnlEdit = nullptr;
    QLineEdit* edNew = nullptr;      // "Новый пароль"
    QLineEdit* edRepeat = nullptr;   // "Повтор нового пароля"
    QCheckBox* cbChangePassword = nullptr;   // "Пользователь должен сменить пароль при входе"
    QPushButton* bbApply = nullptr;    // "Применить"
    QPushButton* bbCancel = nullptr;   // "Отмена"

    void prepareOnShow();
    void bbApplyClick();
};

// "Пользователь": the details of the hub's current row.
class UserDetailsDialog : public QDialog, public UserDetailFields, public SingleWindow<UserDetailsDialog> {
    Q_OBJECT
public:
    explicit UserDetailsDialog(QWidget* parent = nullptr);
    // Mode 1: edit the row of that id (negative for a card user).
    static void run(int mode, int idUser);

    int detailsMode = 1;
    int editedUserId = 0;
    QLineEdit* edName = nullptr;
    QCheckBox* cbNoRemote = nullptr;   // "Запретить удаленный доступ"
    QPushButton* bbChange = nullptr;   // "Изменить"
    QPushButton* bbExit = nullptr;     // "Выход"

    // Fills the fields from the hub's current row.
    void fillFromHub();
    void bbChangeClick();
};

