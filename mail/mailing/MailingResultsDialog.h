#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QSplitter;
class GridView;
namespace db { class ResultModel; }

// "Результаты рассылки": who got the letter of one session and who did not;
// the address correction, a saved filter made from either list, the export
// of the unsent addresses to a spreadsheet and the resend.
class MailingResultsDialog : public QDialog, public SingleWindow<MailingResultsDialog> {
    Q_OBJECT
public:
    explicit MailingResultsDialog(QWidget* parent = nullptr);

    // The one window, set to a session of the results journal and filled.
    static MailingResultsDialog* openWindow(qint64 sessionId, const QString& taskSubject, int taskId);

    qint64 mailingSessionId = 0;
    QString sessionTaskSubject;
    int openTaskId = 0;          // the session's task (the journal's row)

    // Fills the window: the planned list of a session without one, both lists,
    // which panels and buttons show.
    void prepareOnShow();
    // "Создать фильтр" under the unsent (true) or the successful list; the
    // new filter's id, 0 when none was made.
    int createFilter(bool unsent);
    // The address correction of an unsent row, in every session.
    void correctAddress(int row);
    // The unsent list as a workbook (.ods for `ods`, else .xlsx).
    void exportUnsent(const QString& path, bool ods);
    // "неотправленные в Excel/OO": the workbook handed to the spreadsheet program.
    void bbToExcelClick();
    // "Повторная отправка": the resend of the session; the window is filled again when it ends.
    void bbToSendClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void storeLayout();

    QSplitter* splitter = nullptr;
    QWidget* pnlLeft = nullptr;
    GridView* mailingGrid = nullptr;
    GridView* unsentGrid = nullptr;
    db::ResultModel* successModel = nullptr;
    db::ResultModel* unsentModel = nullptr;
    QWidget* ppYes = nullptr;
    QWidget* ppNo = nullptr;
    QPushButton* bbSuccess = nullptr;
    QPushButton* btnFilter = nullptr;
    QPushButton* bbToSend = nullptr;
    QPushButton* bbToExcel = nullptr;
    QPushButton* bbNone = nullptr;
    bool m_layoutStored = false;
    bool m_layoutRestored = false;
    QString strrsNumber, strrsNeotpr, strrsReport, strrsUser, strrsDate, strrsExcel, strrsOO;
    QString strsNewFilter1, strsNewFilter2, strsNewFilter3, strsNewFilter4;
};
