#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/Query.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>

class GridView;
namespace db { class ResultModel; }

// The result rows of a simple report as its grid shows them: one column per
// output field in the field query's order, bound to the result column the
// report gives that field and captioned with the field's name.
class SimpleReportResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SimpleReportResultModel(db::ResultModel* source, QObject* parent = nullptr);
    void setColumns(const QList<int>& sourceColumns, const QStringList& captions, const QStringList& names);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    db::ResultModel* m_source;
    QList<int> m_columns;
    QStringList m_captions, m_names;
};

// "Результат": runs one simple report and shows its rows read-only, with the
// sum and count footers of its output fields; "Excel" writes the rows into a
// workbook. One at a time, modal, freed when it closes.
class SimpleReportResultDialog : public QDialog, public SingleWindow<SimpleReportResultDialog> {
    Q_OBJECT
public:
    explicit SimpleReportResultDialog(QWidget* parent = nullptr);

    int openReportId = 0;
    QString openReportName;

    // Runs the report: nullptr after the message of a failing run or of a
    // condition the report cannot build.
    static std::unique_ptr<db::Query> runReport(int reportId);
    // Creates the window when there is none and shows it modally for the
    // report; `ran` is a run the caller has just made (the wizard's), which
    // the window shows instead of running the report a second time.
    static void run(int reportId, const QString& reportName, std::unique_ptr<db::Query> ran = nullptr);

    // Runs the report (unless `ran` is given) and builds the columns; false
    // when the window must not open.
    bool openReport(std::unique_ptr<db::Query> ran = nullptr);
    // "Excel": the workbook (sheet "Report Data"); written to `fileName`, or to a
    // new file in the temporary folder that the spreadsheet program opens.
    QString exportDbGrid(const QString& fileName = QString(), bool open = true);

    GridView* listGrid = nullptr;
    SimpleReportResultModel* model() const { return m_view; }
    // The footer text of a grid column as shown; empty without a footer.
    QString footerText(int column) const;

protected:
    void done(int result) override;

private:
    std::unique_ptr<db::Query> m_query;
    db::ResultModel* m_model = nullptr;
    SimpleReportResultModel* m_view = nullptr;
    QStringList m_opers;     // "sum", "count" or "" per grid column
};


// A click on an item of "Выполнить простой отчет": the report of that id in
// the result window, with the item's caption as its name.
void runSimpleReport(int reportId, const QString& caption);
