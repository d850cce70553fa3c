#pragma once

#include "shell/SingleWindow.h"
#include <QDateTime>
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class GridView;
class TaskGridModel;

// "Журнал напоминаний": one user's reminders - to be done, done, all, or
// planned for the next days - with the contact's title and the company's
// extra contact columns. One instance, modeless, on top.
class ReminderJournalWindow : public QWidget, public SingleWindow<ReminderJournalWindow> {
    Q_OBJECT
public:
    explicit ReminderJournalWindow(QWidget* parent = nullptr);

    // 0 before any choice; 1 all, 2 done, 3 to be done, 4 planned.
    int viewMode = 0;
    bool currentHourOnly = false;

    QWidget* pnlUser = nullptr;
    QComboBox* lcUser = nullptr;
    QRadioButton* rbNo = nullptr;
    QRadioButton* rbYes = nullptr;
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbExecuted = nullptr;
    QLineEdit* edDay = nullptr;
    GridView* gridTask = nullptr;
    TaskGridModel* rows = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;
    QToolButton* sbUser = nullptr;
    QToolButton* sbHistory = nullptr;
    QToolButton* extraFieldsButton = nullptr;

    int listedUser() const;     // the user of lcUser
    void chooseUser(int userId);
    // Chooses a view (as its button does) and reloads when it changed.
    void chooseView(int mode);
    // (Re)loads the list for the view and the user.
    void reloadForListedUser();
    // Reloads and puts the list on the same reminder again.
    void refreshKeepPosition();
    // Refreshes the card's reminder mark.
    static void refreshCardReminderMark();
    // Puts the list on that reminder; false when it is not listed.
    bool locate(qint64 taskId);
    qint64 currentTask() const;     // -1 without rows
    int currentContact() const;     // 0 without rows
    // The days of "Запланированные", corrected into 1..365 (shown back).
    int plannedDays();
    void refreshExtraColumns();

    // "Изменить": the current reminder in the reminder window.
    void bbYesClick();
    // A double click on a column: "Выполнено" toggles, others open the reminder.
    void gridTaskDblClick(int column);
    void toggleDone();
    // "Удалить полностью".
    void pmDeleteDeNClick();
    void sbUserClick();
    void sbHistoryClick();
    void chooseExtraFields();
    void edDayExit();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void nextReminder(int userId, qint64 taskId);
    void prepareOnShow();
};

extern QString strsDelAll, strsDelList;

// "Дополнительные поля": the company's extra contact columns of the journal
// and the user's "new reminder on completion".
class QCheckBox;
class QListWidget;
class ReminderJournalColumnsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReminderJournalColumnsDialog(QWidget* parent = nullptr);
    static void run();

    QCheckBox* cbTask = nullptr;
    QListWidget* clbRusField = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbNo = nullptr;
    int selectedUserId = 0;

    // Brings the field list in step with the contact fields and shows it.
    void prepareOnShow();
    // "Применить".
    void bbYesClick();

protected:
    void closeEvent(QCloseEvent* e) override;
};
