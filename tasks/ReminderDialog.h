#pragma once

#include "shell/SingleWindow.h"
#include <QDateTime>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QToolButton;
class QTreeWidget;
namespace db {
class Query;
}

// "Напоминание": writes a new reminder for every contact of its list as one
// group (new mode), or edits one existing reminder (edit mode). One instance;
// on top; modal when its opener asks for it; frees itself when closed.
class ReminderDialog : public QDialog, public SingleWindow<ReminderDialog> {
    Q_OBJECT
public:
    explicit ReminderDialog(QWidget* parent = nullptr);

    // The window's state, as its openers fill it.
    QString reminderGroup;        // the group of a new save
    bool mustSaveNew = false;   // holds the next reminder: may not close before it is saved
    bool nextGroup = false;     // holds the next reminder: a save writes it for each contact of its group
    int targetContactId = 0;
    qint64 openTaskId = 0;
    int repeatDays = 0;
    QString titleFieldName;
    int creatorId = 0;

    QLabel* pnlTop = nullptr;
    QDateEdit* dtDate = nullptr;
    QTimeEdit* dtTime = nullptr;
    QComboBox* dbcbUser = nullptr;
    QLineEdit* edText = nullptr;
    QToolButton* bbGuide = nullptr;
    QToolButton* bbPostpone = nullptr;
    QCheckBox* cbIsExecuted = nullptr;
    QCheckBox* cbExcellent = nullptr;
    QCheckBox* cbWithoutHistory = nullptr;
    QWidget* pnlEx = nullptr;
    QRadioButton* onceButton = nullptr;
    QRadioButton* everyDaysButton = nullptr;
    QLineEdit* edV = nullptr;
    QToolButton* sbEx = nullptr;
    QWidget* pnlList = nullptr;   // the contact list with its caption
    QTreeWidget* lbNumber = nullptr;
    QPlainTextEdit* memo = nullptr;
    QToolButton* spField = nullptr;
    QToolButton* sbUser = nullptr;
    QToolButton* sbHistCard = nullptr;
    QToolButton* sbHistory = nullptr;
    QToolButton* sbProjects = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbClose = nullptr;

    // The chosen user of the user box (0 when none).
    int chosenUser() const;
    void chooseUser(int userId);
    // The due moment shown (date with time of day).
    QDateTime shownMoment() const;
    void showMoment(const QDateTime& moment);
    // The repetition controls for that many days.
    void showRepetition(int days);
    // The contact list: rows (key, title).
    void clearList();
    void addListRow(const QString& key, const QString& title);
    QStringList listKeys() const;

    // Saving ("Сохранить"): the checks, then the save of the mode.
    void bbYesClick();
    // Loads the next reminder made on completion.
    void loadNewDataInThisTask(qint64 key);
    // Switches the edit to that contact of the group.
    void reopenTask(int contactId);
    // History entries for the next reminder, one per reminder of its group.
    void createNewHistory(qint64 taskId);
    void wRegLoadTask();
    // List, repetition and navigation handlers.
    void pmDelClick();
    void lbNumberClick();
    void lbNumberDblClick();
    bool edVExit();
    void onceClicked();
    void sbExClick();
    void sbUserClick();
    void sbHistCardClick();
    void sbHistoryClick();
    void sbProjectsClick();
    void spFieldClick();
    void bbGuideClick();
    void bbPostponeClick();

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool byDueDate = false;   // the date mode, read before a save's transaction
    void prepareOnShow();
    void saveNew();
    void saveEdit();
    // Writes the new group; false when the list holds no contact.
    bool writeGroupForEachContact();
    // Binds the reminder's values of a UserTask statement: the chosen user,
    // the task and message (trimmed), the due moment, the done and importance
    // flags and the repetition.
    void bindShownValues(db::Query& q, const QDateTime& due, bool done) const;
    // The next reminder on completion; true when the window now holds it.
    bool nextOnCompletion();
    void finishOnClose();
};

// 0: new reminder; 1: an existing one.
extern int userTaskEditMode;

// The window's named strings.
extern QString strsNoCont, strsContSuc, strsTasNo, strsTextNo, strsCeilNull, strsStopEdit, strsNoMove, strrsComp;
