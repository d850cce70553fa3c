#pragma once

#include "shell/SingleWindow.h"
#include "reports/AdvReportRun.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class GridView;
namespace db { class Connection; class Query; class ResultModel; }

// "Результат": the rows of one advanced report run, with the design panel
// of the export (template, first and signature cells, shown columns), the
// as-text box, the usage journal and the jump to a contact's card. At most
// one exists; a new run refills it.
class AdvReportResultWindow : public QWidget, public SingleWindow<AdvReportResultWindow> {
    Q_OBJECT
public:
    explicit AdvReportResultWindow(QWidget* parent = nullptr);

    // Hands a run's rows over: creates the window when there is none,
    // refills it and shows it modeless.
    static AdvReportResultWindow* showResult(const advreport::RunResult& result, const QString& caption, int reportId);
    // The template export of the result (set by the export's library); the
    // button journals and does nothing more while it is not set.
    static std::function<void(AdvReportResultWindow* window, bool excel)> exportToOffice;

    QString openReportName;
    int openReportId = 0;

    // Fills the grid with a run's columns and rows.
    void setResult(const advreport::RunResult& result);
    const advreport::RunResult& runResult() const { return m_result; }

    void prepareOnShow();
    void tbVisibleClick();
    // Saves the design panel; false when a check refused it or it failed.
    bool bbYesClick();
    void bbSaveClick();
    void cbAsTextClick();
    void edTemplateButtonClick();
    void tbTemplateJournalClick();
    void pmCartClick();
    void showColumn();
    static void addJournalRecord(const QString& action, int reportId);

    // The template path of a stored Template value: its first line, UTF-8,
    // or Windows-1251 for rows that older clients wrote.
    static QString templatePathFromBlob(const QByteArray& blob);

    QLabel* pnlReportName = nullptr;
    QToolButton* tbVisible = nullptr;
    QToolButton* tbTemplateJournal = nullptr;
    GridView* resultGrid = nullptr;
    QMenu* pmGrid = nullptr;
    QAction* pmCart = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* pnlDesign = nullptr;
    QLineEdit* edTemplate = nullptr;
    QLineEdit* edCell = nullptr;
    QLineEdit* edCell2 = nullptr;
    QListWidget* listView = nullptr;
    QPushButton* bbYes = nullptr;
    QWidget* pnlAsText = nullptr;
    QCheckBox* cbAsText = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbClose = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The Excel export (every case but a machine with Calc alone); Calc otherwise.
    static bool excelExport();
    db::Connection& conn() const;
    db::Query columnsVisibleQuery() const;   // read by showColumn()
    QString layoutKey() const;
    void saveGeometrySettings();
    void widenToColumns();
    int contactColumn() const;
    bool saveDesign(const QString& templatePath);

    advreport::RunResult m_result;
    db::ResultModel* m_model = nullptr;
    bool m_loading = false;
};


// "Шаблон отчета": picks the template file of the result window's export.
class ReportTemplateDialog : public QDialog, public SingleWindow<ReportTemplateDialog> {
    Q_OBJECT
public:
    explicit ReportTemplateDialog(QWidget* parent = nullptr);

    // Whether the picker lists a file: by its extension, compared exactly
    // (lower case) - Excel only: .xlt .xls .xlsx; OpenOffice only: .ods;
    // both: any of the four; neither: every file.
    static bool fileListed(const QString& fileName, bool excel, bool openOffice);
    static QStringList nameFilters(bool excel, bool openOffice);

    // "Load": the chosen path, trimmed and without double quotes, into the
    // result window's template box; then closes.
    void bbYesClick();
    QString selectedPath;
    class QFileDialog* shellTree = nullptr;
};


// "Журнал использования отчета": the journal of the result window's report
// between two days (both whole).
class ReportUsageJournalDialog : public QDialog, public SingleWindow<ReportUsageJournalDialog> {
    Q_OBJECT
public:
    explicit ReportUsageJournalDialog(QWidget* parent = nullptr);

    void bbShowClick();
    class QDateEdit* edDate1 = nullptr;
    class QDateEdit* edDate2 = nullptr;
    GridView* journalGrid = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    db::ResultModel* m_model = nullptr;
};

