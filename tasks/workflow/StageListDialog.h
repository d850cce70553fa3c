#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QComboBox;
class QToolButton;
class QPushButton;
class GridView;
class TaskGridModel;

// "Список задач": the stages of one state with their durations, added,
// edited (through the stage dialog) and deleted (only marked; the stage's
// contacts fall back to no stage).
class StageListDialog : public QDialog, public SingleWindow<StageListDialog> {
    Q_OBJECT
public:
    explicit StageListDialog(QWidget* parent = nullptr);

    QToolButton *tbPlus = nullptr, *tbEdit = nullptr, *tbDelete = nullptr;
    GridView* gridForConstructor = nullptr;
    TaskGridModel* qryList = nullptr;
    QComboBox* dbLookupComboBox = nullptr;
    QPushButton* bbNone = nullptr;

    void fillStates();
    int chosenState() const;   // 0 without one
    void openList(int focusId = 0);
    int currentId() const;     // 0 without a current row
    QString currentName() const;
    int currentDays() const;
    void tbPlusClick();
    void tbEditClick();
    void tbDeleteClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool m_layoutRestored = false;
};


namespace workflow {
// The main menu's "Список задач" (modal): refused with its message when the
// scheme has no state.
void mmTaskConditionClick();
}
