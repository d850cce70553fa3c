#pragma once

#include "shell/SingleWindow.h"
#include <QList>
#include <QWidget>

class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class GridView;
namespace actreport { class CaptionedModel; }

// "Время работы в программе": the periods of work (login to exit) of the
// ticked users that lie in the chosen days, each with its length, and the
// total length; "Excel" exports them. One instance, modeless.
class WorkTimeWindow : public QWidget, public SingleWindow<WorkTimeWindow> {
    Q_OBJECT
public:
    explicit WorkTimeWindow(QWidget* parent = nullptr);

    static void mmActUserClick();

    GridView* gridBlanc = nullptr;
    QSplitter* splitter = nullptr;
    QListWidget* cbDest = nullptr;     // the users; item i belongs to userIds[i]
    QLabel* pnlFullTime = nullptr;     // the total
    QDateEdit* deBegin = nullptr;
    QDateEdit* deEnd = nullptr;
    QPushButton* bbReport = nullptr;   // "Обновить"
    QPushButton* bbExcel = nullptr;    // "Excel"
    QPushButton* bbNone = nullptr;     // "Отмена"
    QList<int> userIds;

    void prepareOnShow();
    void bbReportClick();
    // Writes the rows into a workbook (`fileName`, or a new file in the
    // temporary folder) and opens it when `open`; empty when there is
    // nothing to export.
    QString exportReportAct(bool open, const QString& fileName = QString());
    int rowCount() const;

    // "h:m" of a length in whole minutes, without leading zeros.
    static QString hoursMinutes(qint64 minutes);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    actreport::CaptionedModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

