#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/Connection.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

// "Проверка обновлений": the schedule of the version check, kept in the
// template database's tVersionNumber (read and written over a short
// connection of its own).
class UpdateCheckScheduleDialog : public QDialog, public SingleWindow<UpdateCheckScheduleDialog> {
    Q_OBJECT
public:
    explicit UpdateCheckScheduleDialog(const db::ConnectParams& companyParams, QWidget* parent = nullptr);

    void prepareOnShow();
    void bbYesClick();
    void bbCloseClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void showPicture(bool checkingOn);

    db::ConnectParams m_params;
    QRadioButton* rbDay;
    QRadioButton* rbWeek;
    QRadioButton* rbMonth;
    QRadioButton* rbNone;
    QLabel* checkingOnIcon;
    QLabel* checkingOffIcon;
    QPushButton* bbYes;
    QPushButton* bbClose;
};

