#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QPushButton;
class TAdminModel;
class TGridView;

// "SQL-script": which users get the buttons that attach SQL scripts to
// cards and guides. Shown modeless.
class TfrmSqlRight : public QWidget, public SingleWindow<TfrmSqlRight> {
    Q_OBJECT
public:
    explicit TfrmSqlRight(QWidget* parent = nullptr);
    static void Execute();

    TGridView* grid = nullptr;
    TAdminModel* qrySqlRight = nullptr;   // id_user, BitVisible, Name
    QPushButton* bbApply = nullptr;       // "Применить"
    QPushButton* bbCancel = nullptr;      // "Отмена"

    // Completes the rows (every user one, none for users gone) and lists them.
    void FormShow();
    void bbApplyClick();

protected:
    void closeEvent(QCloseEvent* e) override;
};

