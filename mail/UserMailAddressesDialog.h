#pragma once

#include "shell/SingleWindow.h"
#include "mail/mailing/AddressCheckWindow.h"   // isValidEmail

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;


// "Почтовые адреса пользователя": the list of a user's own addresses, stored
// in list order (the first is the one taken where one address is needed).
class UserMailAddressesDialog : public QDialog, public SingleWindow<UserMailAddressesDialog> {
    Q_OBJECT
public:
    explicit UserMailAddressesDialog(QWidget* parent = nullptr);
    ~UserMailAddressesDialog() override;

    // The main menu's and the wizard's opener: the window shown modally.
    static void run();

    void prepareOnShow();
    void loadUser();
    void addClick();
    void editClick();
    void deleteClick();
    void moveClick(int delta);
    // The picked user's rows replaced by the list (one transaction); closes.
    void saveClick();

    QComboBox* lcUser = nullptr;
    QListWidget* lbAddress = nullptr;
    QToolButton* tbAdd = nullptr;
    QToolButton* tbEdit = nullptr;
    QToolButton* tbDelete = nullptr;
    QToolButton* tbUp = nullptr;
    QToolButton* tbDown = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbExit = nullptr;
};


// "Дополнительный почтовый адрес": one further address of a known contact
// whose correspondence is fetched from the user's local mail store.
class ContactExtraAddressDialog : public QDialog, public SingleWindow<ContactExtraAddressDialog> {
    Q_OBJECT
public:
    explicit ContactExtraAddressDialog(QWidget* parent = nullptr);

    static void run();
    // "Выполнить": checks the address, runs the fetch by the user's client, closes.
    void executeClick();

    QLineEdit* edAddress = nullptr;
    QPushButton* bbRun = nullptr;
    QPushButton* bbExit = nullptr;
};
