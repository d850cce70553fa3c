#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QTime>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class GridView;

namespace db { class Connection; class ResultModel; }

// The schedule dialog ("Внесение данных"): one weekly timetable of the
// work-schedule guide - a name and, per weekday, whether it is a working
// day, the working hours and a lunch break. The dialog is made once and
// reused; every opener clears it first (clearSchedule), sets the mode, loads
// a schedule for an edit, shows it and reads the results on OK.
class WorkScheduleDialog : public QDialog, public SingleWindow<WorkScheduleDialog> {
    Q_OBJECT
public:
    explicit WorkScheduleDialog(QWidget* parent = nullptr);

    // The shared dialog, made on first use.
    static WorkScheduleDialog* shared();

    int editMode = 0;          // 0 new schedule, 1 edit
    int fromScheduleList = 0;  // 1 when the schedule list opened it
    qint64 editedScheduleId = 0;     // the schedule edited or created
    qint64 guideValueId = 0;   // its guide value; 0 when the save made none

    void clearSchedule();
    void loadSchedule(qint64 id);
    // Saves and closes with OK; a database error closes it without OK.
    void bbSaveClick();
    void btnAppleClick();
    void dayClick(int day);     // 1 = Monday ... 7 = Sunday
    void breakClick(int day);
    void showDayState(int day);

    // The controls of a weekday (1..7).
    QCheckBox* dayBox(int day) const { return m_day[day - 1]; }
    QCheckBox* breakBox(int day) const { return m_break[day - 1]; }
    QTimeEdit* timeEdit(int day, int which) const { return m_time[day - 1][which - 1]; }   // which 1..4
    QLineEdit* nameEdit() const { return edName; }

    // Called after a save, e.g. by the list window to show the new row.
    std::function<void(qint64 scheduleId)> saved;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    QLineEdit* edName = nullptr;
    QPushButton* btnApple = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
    QCheckBox* m_day[7] = {};
    QCheckBox* m_break[7] = {};
    QTimeEdit* m_time[7][4] = {};
};

// The schedule list ("Расписание работы") of the main menu.
class WorkScheduleListDialog : public QDialog {
    Q_OBJECT
public:
    explicit WorkScheduleListDialog(db::Connection& cn, QWidget* parent = nullptr);
    ~WorkScheduleListDialog() override;

    // Opens the list modally (the main menu's command).
    static void run();

    void reopenList(qint64 locateId = 0);
    void tbAddClick();
    void tbEditClick();
    void tbDeleteClick();
    qint64 currentId() const;
    GridView* grid() const { return dbMultiGuide; }

private:
    db::Connection& m_cn;
    GridView* dbMultiGuide = nullptr;
    db::ResultModel* m_model = nullptr;
    QToolButton* tbAdd = nullptr;
    QToolButton* tbEdit = nullptr;
    QToolButton* tbDelete = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
};

// The schedule values of the guide pickers.
namespace schedulevalues {
// Creates a schedule in the dialog and files its new guide value under
// `parentKey`; the new value's id, 0 when nothing was created (cancelled, or
// no work-schedule guide exists).
qint64 addScheduleValue(db::Connection& cn, qint64 parentKey);
// Edits the schedule of a guide value (renaming the value with it); false
// when the value has no schedule or the dialog was not confirmed.
bool editScheduleValue(db::Connection& cn, qint64 valueId);
}
