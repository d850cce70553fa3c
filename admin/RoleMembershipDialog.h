#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class AdminModel;
class GridView;

// "Пользователи и группы": puts users into roles, either the roles of one
// user or the members of one role. A newcomer without a card design gets the
// card of the role's first other member.
class RoleMembershipDialog : public QDialog, public SingleWindow<RoleMembershipDialog> {
    Q_OBJECT
public:
    explicit RoleMembershipDialog(QWidget* parent = nullptr);
    static void run();

    QRadioButton* rbUserGroup = nullptr;   // "Пользователь-группа"
    QRadioButton* rbGroupUser = nullptr;   // "Группа-пользователь"
    QLabel* lblChooser = nullptr;          // "Пользователь" / "Группа"
    QComboBox* cbUser = nullptr;           // users not deleted: name and FIO, data id_user
    QComboBox* cbGroup = nullptr;          // roles: name and comment, data id_role
    QLabel* lblLeft = nullptr;
    QLabel* lblRight = nullptr;
    GridView* gridLeft = nullptr;
    GridView* gridRight = nullptr;
    AdminModel* qryLeft = nullptr;    // qryAllRole / qryUserNotGroup
    AdminModel* qryRight = nullptr;   // qryExtRole / qryUserInGroup
    QPushButton* bbAdd = nullptr;
    QPushButton* bbRemove = nullptr;

    bool userMode() const;
    int chosenUser() const;   // 0 when none
    int chosenRole() const;
    void prepareOnShow();
    void refresh();
    void modeChanged();
    void bbAddClick();
    void bbRemoveClick();

private:
    void openGrids(int keepLeft, int keepRight);
    QString rowKey() const;   // id_role or id_user, by mode
};

