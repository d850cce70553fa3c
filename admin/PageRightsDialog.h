#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

class QLineEdit;
class QRadioButton;
class QFrame;
class GridView;

// "Доступ к закладкам ": the card pages one role sees and may change, and, in
// its second mode, each user's time after which card rows turn read-only.
class PageRightsDialog : public RoleRightsDialog, public SingleWindow<PageRightsDialog> {
    Q_OBJECT
public:
    explicit PageRightsDialog(QWidget* parent = nullptr);
    static void run();

    QRadioButton* rbPages = nullptr;   // "Доступ к закладкам"
    QRadioButton* rbTime = nullptr;    // "Время редактирования ячеек"
    GridView* gridPages = nullptr;
    AdminModel* qryPages = nullptr;   // id, EngName, RusName, TYPE, OnlyRead, WithoutTime
    QFrame* pnlUser = nullptr;
    QComboBox* cbUser = nullptr;         // users not deleted: data id_user
    QRadioButton* rbNoLimit = nullptr;   // "Не установлено"
    QRadioButton* rbMinutes = nullptr;   // "Время (мин.)"
    QLineEdit* edMinutes = nullptr;
    GridView* gridTime = nullptr;
    AdminModel* qryNoCheck = nullptr;   // id, id_page, id_user, NameRus, NoCheckTime
    QString minutesText;                     // the remembered limit, as text

    void prepareOnShow();
    void modeChanged();
    void loadUser();
    void limitKindChanged();
    // Leaving the minutes edit: false (focus kept) when the text is no integer.
    bool edMinutesExit();
    void togglePage(int row, const QString& column);
    void loadRole() override;
    void saveRole() override;

private:
    void savePages();
    void saveTime();
    bool m_timeColumnShown = false;
};

