#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QList>
#include <QString>

class QPushButton;
class QTableWidget;
class QToolButton;
struct ProjectGrid;

// "Операции между итоговыми суммами": the arithmetic between the footer
// totals of other columns of one grid that a column's footer shows. Rows are
// edited in memory; "Применить" replaces the column's stored operation in
// one transaction.
class FooterOperationsDialog : public QDialog, public SingleWindow<FooterOperationsDialog> {
    Q_OBJECT
public:
    explicit FooterOperationsDialog(QWidget* parent = nullptr);

    int summaryColumn = -1;                // the grid column whose operation is edited
    ProjectGrid* summaryGrid = nullptr;   // its grid
    QList<int> fieldIds;                   // parallel to the captions of "Наименование"
    QStringList fieldCaptions;

    // Loads the operands and the candidate fields (done when shown).
    void prepareOnShow();
    void tbAddClick();
    void tbDeleteClick();
    // Stores the operation; false when it stopped (nothing stored).
    bool bbAppleClick();

    // The rows as shown: the chosen field id (0 none) and operator.
    int rowCount() const;
    int rowField(int row) const;
    QString rowOp(int row) const;
    void setRowField(int row, int fieldId);
    void setRowOp(int row, const QString& op);

    QToolButton *tbAdd = nullptr, *tbDelete = nullptr;
    QTableWidget* gridProjects = nullptr;
    QPushButton *bbApple = nullptr, *bbNone = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    void addRow(int id, int fieldId, const QString& op);
    QString fieldName() const;
    QList<int> m_rowIds;
    bool m_loaded = false;
};
