#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class TGridView;
class TTaskGridModel;

// "Отложить задание": moves every reminder of a group to the reminder
// window's date and time plus a fixed interval.
class TfrmTaskPostpone : public QDialog, public SingleWindow<TfrmTaskPostpone> {
    Q_OBJECT
public:
    explicit TfrmTaskPostpone(QWidget* parent = nullptr);
    static void Execute(const QString& groupNumber);

    QString GroupNumber;
    TGridView* dxDBGrid = nullptr;
    TTaskGridModel* rows = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbNo = nullptr;

    void Reload();
    // "Применить" or a double click on an interval.
    void bbYesClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

