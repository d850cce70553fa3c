#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

class QCheckBox;
class QLineEdit;

// "Дополнительно": one role's further switches and the database's module
// switches; saving applies them to the running program at once.
class FurtherRightsDialog : public RoleRightsDialog, public SingleWindow<FurtherRightsDialog> {
    Q_OBJECT
public:
    explicit FurtherRightsDialog(QWidget* parent = nullptr);
    static void run();

    // Per role.
    QCheckBox* cbVisible = nullptr;     // "Доступ к нижней панели"
    QCheckBox* cbExcel = nullptr;       // "Доступ к кнопке Excel в поиске"
    QCheckBox* cbUserMicro = nullptr;   // "Выбор пользователя в напоминаниях"
    QCheckBox* cbCardEdit = nullptr;    // "Редактирование карточки контакта"
    QCheckBox* cbGuides = nullptr;   // "Разрешить редактирование справочников" (not HideGuidesPanel)
    QCheckBox* cbUserPage = nullptr;   // "Имя пользователя в закладках"
    QCheckBox* cbAddInfo = nullptr;   // "Разрешить редактирование связанных таблиц" (not AddInfoReadOnly)
    QCheckBox* cbInvisiblePay = nullptr;   // "Скрыть оплаты в проектах "
    QCheckBox* cbDeleteCont = nullptr;     // "Доступ к удалению карточек"
    // For all roles (SCH).
    QCheckBox* cbSch = nullptr;            // CheckedSch
    QCheckBox* cbAdv = nullptr;            // CheckedAdv
    QCheckBox* cbProject = nullptr;        // CheckedProject
    QCheckBox* cbTree = nullptr;           // CheckedTree
    QCheckBox* cbPostLetter = nullptr;     // PostLetter
    QCheckBox* cbTaskPostpone = nullptr;   // TaskPostpone
    QCheckBox* cbCurrency = nullptr;       // CurrencyValue
    QLineEdit* edPhone = nullptr;          // PhoneName
    QCheckBox* cbDateTask = nullptr;       // bDateTask

    void prepareOnShow();
    void loadRole() override;
    void saveRole() override;
    // The module switches and the bottom-panel right in the running program.
    static void applyToProgram();
};

