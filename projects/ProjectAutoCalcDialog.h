#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

// "Автовычисления": the auto-calculated fields of one table kind. The page
// "Поля" marks result fields; the page "Операции" edits the formula of the
// marked field, stored and applied to every row by "Применить текущую схему".
class ProjectAutoCalcDialog : public QDialog, public SingleWindow<ProjectAutoCalcDialog> {
    Q_OBJECT
public:
    explicit ProjectAutoCalcDialog(QWidget* parent = nullptr);

    QString gridName;                 // "gridProjects", "gridStage" or "gridPayment"
    QList<int> deletedOperandIds;     // operand rows removed on the operations page

    QString tableKind() const;        // "PROJECTS", "Stage", "Payment"

    // The result candidates of the "Поля" page.
    void loadFields(int focusField = -1);
    int fieldCount() const;
    int fieldId(int row) const;
    bool fieldTicked(int row) const;
    // Ticks or clears "Поле результата" of a row as the check box does.
    void setTicked(int row, bool on);
    // Enters the "Операции" page for the current row; false when refused.
    bool enterOperations();
    void tbAddClick();
    void tbDeleteClick();
    // Stores the formula and applies it; false when it stopped.
    bool bbApplyClick();

    // The operand rows: field id (0 none) and operator.
    int operandCount() const;
    int operandField(int row) const;
    QString operandOp(int row) const;
    void setOperand(int row, int fieldId, const QString& op);
    QStringList candidateCaptions() const;

    QTabWidget* pages = nullptr;
    QTableWidget* gridFields = nullptr;
    QTableWidget* gridOps = nullptr;
    QLabel* lblField = nullptr;
    QLabel* lblResult = nullptr;
    QToolButton *tbAdd = nullptr, *tbDelete = nullptr;
    QPushButton *bbApply = nullptr, *bbExitFields = nullptr, *bbExitOps = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    void addOperand(int id, int fieldId, const QString& op);
    void refreshResultLine();
    int currentFieldRow() const;
    QList<int> m_operandIds;
    QList<int> m_candidateIds;
    QStringList m_candidateCaptions;
    int m_resultField = -1;
    bool m_filling = false;
};
