#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCheckBox;
class QPushButton;
class QSpinBox;
namespace db { class Connection; }

// "Настройка показа напоминаний": how reminders and chat messages are shown.
// The workstation's part lives under the settings key ReopenTask (FQ,
// bitStopped, bitText, bitBlick), the user's part in his USER_CONSTANTS row
// (BeforeJob, AutoMessage, OnlyHour).
class ReminderDisplayDialog : public QDialog, public SingleWindow<ReminderDisplayDialog> {
    Q_OBJECT
public:
    explicit ReminderDisplayDialog(QWidget* parent = nullptr);

    // Creates the window when there is none and shows it modally.
    static void run();

    QSpinBox* editTime = nullptr;        // period of the reminder check, seconds
    QCheckBox* cbOffTask = nullptr;      // "Отключить показ напоминаний"
    QCheckBox* cbText = nullptr;         // "Разрешить напоминания без текста"
    QCheckBox* cbBlick = nullptr;        // "Мигающая скрепка вместо всплывающего окна"
    QSpinBox* seMinute = nullptr;        // minutes before a reminder's time
    QCheckBox* cbAutoMessage = nullptr;  // "В беседе автоматически открывать сообщение"
    QCheckBox* cbOnlyHour = nullptr;     // "\"К выполнению\" с точностью до часа"
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;

    void prepareOnShow();
    void cbOffTaskClick();
    void bbSaveClick();

    // Writes the user's USER_CONSTANTS part: one statement that updates his
    // row or, when he has none, inserts it (TopPanel 1), under a lock of the
    // user's key, so that two sessions of one user saving at once leave one row.
    static void storeUserConstants(db::Connection& conn, int idUser, int beforeJob, bool autoMessage, bool onlyHour);
};

