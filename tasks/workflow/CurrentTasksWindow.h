#pragma once

#include "shell/SingleWindow.h"
#include <QDate>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTimer;
class QToolButton;
class GridView;
class TaskGridModel;

// "Текущие задачи": one user's stage tasks of a period and open reminders in
// one list, with a month calendar marking the days that have work. One
// instance, modeless, on top.
class CurrentTasksWindow : public QWidget, public SingleWindow<CurrentTasksWindow> {
    Q_OBJECT
public:
    explicit CurrentTasksWindow(QWidget* parent = nullptr);

    // The user whose work is listed (set by the opener) and the top panel's
    // caption.
    int selectedUserId = 0;
    void setUser(int userId, const QString& caption);

    QWidget* pnlTop = nullptr;
    QLabel* lbUser = nullptr;
    QToolButton *sbRefresh = nullptr, *sbCalendar = nullptr, *sbOpenCard = nullptr;
    GridView* gridForContacts = nullptr;
    TaskGridModel* qryManager = nullptr;
    QDateEdit* deBegin = nullptr;
    QDateEdit* deEnd = nullptr;
    QPushButton *bbApple = nullptr, *btnDate = nullptr, *btnClose = nullptr;
    QCheckBox *cbCryDay = nullptr, *cbMoveCard = nullptr;
    QWidget* pnlBot = nullptr;
    QSplitter* btSplitter = nullptr;
    QLabel* pnlMonthMove = nullptr;
    QToolButton *pnlLeftYear = nullptr, *pnlLeftMonth = nullptr, *pnlRightMonth = nullptr, *pnlRightYear = nullptr;
    QTableWidget* monthGrid = nullptr;
    QTimer* tmRefresh = nullptr;

    // The month shown in the calendar and the days of it that have work.
    int shownMonth = 0, shownYear = 0;
    QSet<int> workDays;

    // The three loads of the list.
    void loadPeriod();
    void loadDay(int day);
    void loadMonth();
    bool listOpen() const { return m_listOpen; }
    int listRowCount() const;
    // The refresh button and the timer (the timer only while the calendar is
    // hidden).
    void sbRefreshClick();
    void tmRefreshTimer();
    void sbCalendarClick();            // toggles the calendar
    void setCalendarShown(bool shown);
    void buildMonth();
    void stepMonth(int months);        // -12, -1, 1, 12
    // The day number of a calendar cell, 0 for an empty one.
    int dayAt(int row, int column) const;
    void monthGridDay(int row, int column);   // Enter or double click on a day
    // Double click on the list at that column of the current row.
    void gridDblClick(int column);
    void goToContact();                // btnDate, sbOpenCard
    void locateInMyTask(qint64 contactId);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void openManager(int type, const QDateTime& begin, const QDateTime& end, int day, int month, int year);
    void paintMonth();
    qint64 currentContact() const;

    bool m_listOpen = false;
    bool m_layoutRestored = false;
    QDate m_today;
};


namespace workflow {
// Closes an open current-tasks window and opens a new one for the user.
void openCurTake(int userId);
// The main menu's "Текущие задачи": the logged-in user's work.
void mmCurTaskClick();
}
