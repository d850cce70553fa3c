#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCalendarWidget;
class QTreeWidget;
class QTreeWidgetItem;
class SimpleReportWizardWindow;

// The pickers of the simple report wizard's condition rows. Each is modal,
// writes into the wizard's current condition row (or appends rows) and frees
// itself on closing.

// "Список полей для отчета", the left field: adds condition rows for the
// chosen fields, or (LeftFieldReplace) replaces the current row's left field.
class ConditionFieldPickerDialog : public QDialog, public SingleWindow<ConditionFieldPickerDialog> {
    Q_OBJECT
public:
    explicit ConditionFieldPickerDialog(SimpleReportWizardWindow* wizard);
    static void run(SimpleReportWizardWindow* wizard);
    QTreeWidget* fieldTree = nullptr;
    void btnApplyClick();

protected:
    void done(int result) override;

private:
    SimpleReportWizardWindow* m_wizard;
};

// "Список полей для отчета", the right field: writes "[" + the field's name.
class ValueFieldPickerDialog : public QDialog, public SingleWindow<ValueFieldPickerDialog> {
    Q_OBJECT
public:
    explicit ValueFieldPickerDialog(SimpleReportWizardWindow* wizard);
    static void run(SimpleReportWizardWindow* wizard);
    QTreeWidget* fieldTree = nullptr;
    void btnApplyClick();

protected:
    void done(int result) override;

private:
    SimpleReportWizardWindow* m_wizard;
};

// "Календарь": writes the date as '5/3/2009'.
class ReportCalendarDialog : public QDialog, public SingleWindow<ReportCalendarDialog> {
    Q_OBJECT
public:
    explicit ReportCalendarDialog(SimpleReportWizardWindow* wizard);
    static void run(SimpleReportWizardWindow* wizard);
    QCalendarWidget* calendar = nullptr;
    void btnOkClick();

protected:
    void done(int result) override;

private:
    SimpleReportWizardWindow* m_wizard;
};

