#pragma once

#include "shell/SingleWindow.h"
#include "reports/AdvReportParams.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QScrollArea;
class QWidget;

// The two "Параметры" dialogs asked before a report runs: WizardReportParametersDialog for a
// wizard report (one field per condition marked as a parameter) and
// FreeSqlReportParametersDialog for a free-SQL report (one field per parameter). Each
// user's last values are remembered per report; "Выводить параметры в Excel"
// is remembered per report. Both fill the parameter store (reportParams()).
class ReportParametersDialog : public QDialog {
    Q_OBJECT
public:
    int openReportId = 0;
    db::Connection* dbConnection = nullptr;

    QWidget* sbSPIS = nullptr;       // the rows of fields
    QCheckBox* cbParam = nullptr;    // "Выводить параметры в Excel"
    int fieldCount() const { return m_values.size(); }
    QWidget* valueField(int n) const { return m_values.value(n - 1); }   // "ed" + n, from 1
    QLineEdit* captionField(int n) const { return m_captions.value(n - 1); }   // "lbl" + n

    // The answers of "Выполнить" (empty before it).
    const advreport::RunAnswers& answers() const { return m_answers; }

    // The remembered value of a field of this dialog for the user and report.
    QString loadParamValue(const QString& component) const;
    void saveParamValue(const QString& component, const QString& value) const;

protected:
    ReportParametersDialog(const char* name, int minimumWidth, QWidget* parent);
    db::Connection& conn() const;
    // Adds row n (from 1): the caption field and `value` as "ed" + n.
    void addRow(const QString& caption, QWidget* value);
    // The list of a guide parameter: "Выбрать всё" and the values of `guide`.
    QComboBox* guideBox(const QString& guide, int width);
    // Fixes the height to the rows shown.
    void finishRows();
    void readExcelBox();
    void writeExcelBox() const;
    // Remembers the text of every field of the rows.
    void saveFieldTexts() const;
    // Fills the parameter store from (caption, value) pairs.
    void fillStore(const QList<QPair<QString, QString>>& pairs) const;
    static QString fieldText(const QWidget* field);

    advreport::RunAnswers m_answers;
    QList<QLineEdit*> m_captions;
    QList<QWidget*> m_values;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_checkPanel = nullptr;
};

// The wizard report's dialog.
class WizardReportParametersDialog : public ReportParametersDialog, public SingleWindow<WizardReportParametersDialog> {
    Q_OBJECT
public:
    explicit WizardReportParametersDialog(QWidget* parent = nullptr);

    // Builds the fields of the report's parameter conditions; false when it has none.
    bool prepareOnShow();
    // "Выполнить": false (the dialog stays) while a date field holds no date.
    bool bbSaveClick();
    // The statement that prepareOnShow reads the conditions with.
    static db::Query conditionsQuery(db::Connection& conn, int reportId);

protected:
    void done(int r) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Condition { int id = 0; QString type, guide; };
    QList<Condition> m_rows;
};

// The free-SQL report's dialog.
class FreeSqlReportParametersDialog : public ReportParametersDialog, public SingleWindow<FreeSqlReportParametersDialog> {
    Q_OBJECT
public:
    explicit FreeSqlReportParametersDialog(QWidget* parent = nullptr);

    bool prepareOnShow();
    // "Выполнить": false (the dialog stays, the field focused) while a
    // number field holds no number.
    bool bbSaveClick();
    void bbCloseClick();

protected:
    void done(int r) override;

private:
    struct Parameter { QString name, type, guide; };
    QList<Parameter> m_rows;
};

