#pragma once

#include "shell/SingleWindow.h"
#include <QPointer>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QPushButton;
class IMainWindow;
class GridView;
namespace db { class ResultModel; }

// "Журнал результатов рассылки": the user's mailing sessions, newest first;
// "Просмотр" (or a double click) shows the results of the chosen one.
class MailingResultsJournalWindow : public QWidget, public SingleWindow<MailingResultsJournalWindow> {
    Q_OBJECT
public:
    explicit MailingResultsJournalWindow(QWidget* parent = nullptr);

    static MailingResultsJournalWindow* run();
    void openList();
    int rowCount() const;
    // The session, its title and its task of the current row; false without one.
    bool currentSession(qint64* session, QString* subject, int* task) const;
    // "Просмотр": the results window of the current session, modal.
    void btnReportClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    GridView* mailingGrid = nullptr;
    db::ResultModel* model = nullptr;
    QPushButton* btnReport = nullptr;
    QPushButton* bbNone = nullptr;
};

// "Журнал рассылок": the status lines of the mailing runs of a user and a
// range of days.
class MailingLogWindow : public QWidget, public SingleWindow<MailingLogWindow> {
    Q_OBJECT
public:
    explicit MailingLogWindow(QWidget* parent = nullptr);

    static MailingLogWindow* run();
    // The lines of the chosen user from the first day to the end of the last.
    void openList();
    // "Показать": the list, and a message when it is empty.
    void bbShowClick();
    int rowCount() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QComboBox* dbLookupComboBox = nullptr;
    GridView* mailingGrid = nullptr;
    db::ResultModel* model = nullptr;
    QDateEdit* dtpBegin = nullptr;
    QDateEdit* dtpEnd = nullptr;
    QPushButton* bbShow = nullptr;
    QPushButton* bbNone = nullptr;
    QString strsPostJourn;
};

// The size of a journal window under its key (the defaults written when
// missing), and its storing on closing; the place is not kept.
void loadJournalWindowSize(QWidget* window, int defaultWidth, int defaultHeight);
void saveJournalWindowSize(QWidget* window);

// Registers the results journal, the server journal, the address check and
// the sending settings, and connects their menu items.
void installMailingJournals(IMainWindow* mainWindow);
