#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class QPushButton;
class AdminModel;
class GridView;

// "SQL-script": which users get the buttons that attach SQL scripts to
// cards and guides. Shown modeless.
class SqlScriptRightsWindow : public QWidget, public SingleWindow<SqlScriptRightsWindow> {
    Q_OBJECT
public:
    explicit SqlScriptRightsWindow(QWidget* parent = nullptr);
    static void run();

    GridView* grid = nullptr;
    AdminModel* qrySqlRight = nullptr;   // id_user, BitVisible, Name
    QPushButton* bbApply = nullptr;       // "Применить"
    QPushButton* bbCancel = nullptr;      // "Отмена"

    // Completes the rows (every user one, none for users gone) and lists them.
    void prepareOnShow();
    void bbApplyClick();

protected:
    void closeEvent(QCloseEvent* e) override;
};

