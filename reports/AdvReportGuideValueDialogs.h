#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QCheckBox;
class QListWidget;
class QTreeWidget;
class AdvReportWizardDialog;

// The guide value pickers of the advanced report wizard's conditions: the
// guide list "Значения из справочников" and the value list "Значения". The
// chosen value is written into the wizard's condition row, as a literal,
// optionally asked as a parameter on each run.
class ConditionGuideListDialog : public QDialog, public SingleWindow<ConditionGuideListDialog> {
    Q_OBJECT
public:
    // `conditionRow`: the row of the wizard's condition grid. Without a
    // wizard (nullptr) the value goes only to the simple report wizard.
    ConditionGuideListDialog(AdvReportWizardDialog* wizard, int conditionRow);

    // Opens the list modally for the wizard's condition row.
    static void pickForCondition(AdvReportWizardDialog* wizard, int conditionRow);

    QListWidget* guides() const { return lbGuides; }
    // "Открыть": the value list of the current guide, modal.
    void btnOpenClick();

private:
    AdvReportWizardDialog* m_wizard;
    int m_row;
    QListWidget* lbGuides = nullptr;
};

class ConditionGuideValueDialog : public QDialog, public SingleWindow<ConditionGuideValueDialog> {
    Q_OBJECT
public:
    ConditionGuideValueDialog(AdvReportWizardDialog* wizard, int conditionRow, QWidget* parent = nullptr);
    ~ConditionGuideValueDialog() override;

    // Loads the values of a guide by its shown name (the three fixed lists
    // "Список задач", "Пользователи", "Выполнено", or a guide's name).
    void openGuide(const QString& name);
    QTreeWidget* values() const { return tvValues; }
    QCheckBox* paramCheck() const { return cbParam; }
    // "Применить": writes the current value into the condition row.
    bool btnApplyClick();

private:
    AdvReportWizardDialog* m_wizard;
    int m_row;
    QTreeWidget* tvValues = nullptr;
    QCheckBox* cbParam = nullptr;
};

// Writes a guide value into the simple report wizard's current condition
// row (ReportConditionPickers.cpp); false when that wizard is not open or has no rows.
bool writeSimpleReportValue(const QString& value);

