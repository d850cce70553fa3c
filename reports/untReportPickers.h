#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCalendarWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmReport;

// The pickers of the simple report wizard's condition rows. Each is modal,
// writes into the wizard's current condition row (or appends rows) and frees
// itself on closing.

// "Список полей для отчета", the left field: adds condition rows for the
// chosen fields, or (LeftFieldReplace) replaces the current row's left field.
class TfrmLeftFieldName : public QDialog, public SingleWindow<TfrmLeftFieldName> {
    Q_OBJECT
public:
    explicit TfrmLeftFieldName(TfrmReport* wizard);
    static void Execute(TfrmReport* wizard);
    QTreeWidget* dxTreeList = nullptr;
    void btnApplyClick();

protected:
    void done(int result) override;

private:
    TfrmReport* m_wizard;
};

// "Список полей для отчета", the right field: writes "[" + the field's name.
class TfrmFieldReport : public QDialog, public SingleWindow<TfrmFieldReport> {
    Q_OBJECT
public:
    explicit TfrmFieldReport(TfrmReport* wizard);
    static void Execute(TfrmReport* wizard);
    QTreeWidget* dxTreeList = nullptr;
    void btnApplyClick();

protected:
    void done(int result) override;

private:
    TfrmReport* m_wizard;
};

// "Календарь": writes the date as '5/3/2009'.
class TfrmCalendarReport : public QDialog, public SingleWindow<TfrmCalendarReport> {
    Q_OBJECT
public:
    explicit TfrmCalendarReport(TfrmReport* wizard);
    static void Execute(TfrmReport* wizard);
    QCalendarWidget* Calendar = nullptr;
    void btnOkClick();

protected:
    void done(int result) override;

private:
    TfrmReport* m_wizard;
};

