#pragma once

#include "shell/SingleWindow.h"
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextEdit;
class QTimeEdit;

// The wizard's mode (0 new mailing, 1 editing the list's mailing) and the
// schedule kind chosen on its kind page (0 daily, 1 weekly, 2 monthly, 3 once).
extern quint8 mailingWizardMode;
extern quint8 mailingScheduleKind;

// "Мастер рассылок": defines a scheduled mass mailing or changes one. Pages
// (no tabs): 0 welcome, 1 kind and name, 2 daily, 3 weekly, 4 monthly,
// 5 once, 6 body and attachment, 7 subject and salutation, 8 done,
// 9 filter. Nothing is written before "Готово"; a save is one transaction.
class MailingSchedulerWizard : public QWidget, public SingleWindow<MailingSchedulerWizard> {
    Q_OBJECT
public:
    explicit MailingSchedulerWizard(QWidget* parent = nullptr);
    ~MailingSchedulerWizard() override;

    // The page "Назад" on the subject page returns to.
    int backPage = 0;
    // Editing: the mailing's row of the list (filled by the list) - the task
    // id, the mailing id and the message and schedule columns.
    QVariantMap editRow;
    int editTaskId() const;
    int editMailingId() const;

    // The schedule values of a save (kind + 1, number, start, flags).
    struct Schedule {
        int idShguide = 0;
        int intVal = 0;
        QDateTime dateBegin;
        bool days[7] = {};
        bool months[12] = {};
    };
    Schedule scheduleValues() const;
    // Sets the kind pages from a stored schedule row (the list's fill).
    void setSchedule(const Schedule& s);

    int currentPage() const;
    void showPage(int index);
    // The show handler: mode 0 resets dates and the kind; mode 1 sets the
    // boxes the list did not fill from editRow.
    void prepareOnShow();
    void bbNextClick();
    void bbBackClick();
    void bbExitClick() { close(); }
    // "Готово": saves (saveNewTask or updateNewTask) and closes; false when
    // the save stopped (the window stays).
    bool bbReadyClick();
    bool saveNewTask();
    bool updateNewTask();
    void showOnceFields();
    void cbFieldClick();
    void tbPasteClick();
    void tbHtmlClick();
    static QString fixMargins(const QString& html);
    void updateTexts();
    QTextEdit* editor() const { return reBody; }
    // The body as the list fills it: HTML set into the editor.
    void setBodyHtml(const QString& html);
    // The attachment box and the e-mail field as the list fills them.
    void setFiles(const QString& attachment, const QString& mailField);

    QString strsNameTask, strsAdm1, strsAdm2, strsInpText, strsIFDel, strsB, strsCurTask, strsAns, strsA;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPages();
    QWidget* buildKindPage();
    QWidget* buildSchedulePages(int which);
    QWidget* buildBodyPage();
    QWidget* buildStartPage();
    void updateButtons();
    void fillFilterPage();
    void filterItemChanged(QListWidgetItem* item);
    bool bodyEmpty() const;
    void writeMessage(int taskId);
    // The saved filters ticked on the filter page.
    QList<int> tickedFilterIds() const;
    void rewriteFilters(int mailingId, const QList<int>& filterIds);
    void ensureUserLink(int mailingId);
    void runAtOnce(int taskId, const QString& question);

    QStackedWidget* pcSheduler = nullptr;
    QPushButton* bbBack = nullptr;
    QPushButton* bbNext = nullptr;
    QPushButton* bbExit = nullptr;
    QRadioButton* rbOnce = nullptr;
    QRadioButton* rbDaily = nullptr;
    QRadioButton* rbWeekly = nullptr;
    QRadioButton* rbMonthly = nullptr;
    QLineEdit* edTaskName = nullptr;
    QDateEdit* dates[4] = {};       // daily, weekly, monthly, once
    QTimeEdit* times[4] = {};
    QRadioButton* rbEvery = nullptr;
    QRadioButton* rbEveryDay = nullptr;
    QRadioButton* rbWorkDays = nullptr;
    QDoubleSpinBox* seEvery = nullptr;
    QDoubleSpinBox* seWeeks = nullptr;
    QDoubleSpinBox* seMonthDay = nullptr;
    QCheckBox* cbDays[7] = {};
    QCheckBox* cbMonths[12] = {};
    QCheckBox* cbRunNow = nullptr;
    QLabel* lblOnce[2] = {};    // the once page's date and time captions
    QTextEdit* reBody = nullptr;
    QLineEdit* edFile = nullptr;
    QLineEdit* edTheme = nullptr;
    QLineEdit* edBegin = nullptr;
    QLineEdit* edEnd = nullptr;
    QCheckBox* cbField = nullptr;
    QComboBox* cmbField = nullptr;
    QLineEdit* edMailField = nullptr;
    QListWidget* lbFilters = nullptr;
    bool m_fillingFilters = false;
    // The saved filter of each line of the filter page.
    QList<int> m_filterIds;
};
