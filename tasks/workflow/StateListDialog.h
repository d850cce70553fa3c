#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QToolButton;
class QPushButton;
class GridView;
class TaskGridModel;
namespace db {
class Query;
}

// "Список состояний": the states of the scheme, added, renamed and deleted
// (deletion only marks the row).
class StateListDialog : public QDialog, public SingleWindow<StateListDialog> {
    Q_OBJECT
public:
    explicit StateListDialog(QWidget* parent = nullptr);

    QToolButton *tbPlus = nullptr, *tbEdit = nullptr, *tbDelete = nullptr;
    GridView* gridForConstructor = nullptr;
    TaskGridModel* qryList = nullptr;
    QPushButton* bbNone = nullptr;

    void openList(int focusId = 0);
    int currentId() const;    // 0 without a current row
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
// The main menu's "Список состояний" (modal).
void mmListsConditionClick();
// A list of the scheme's administration windows (states or stages) shown
// from the open query: the bookkeeping columns hidden, the layout stored
// under `key` restored once, the row of `focusId` made current (else the first).
void showSchemeList(GridView* grid, TaskGridModel* model, db::Query& q, const QString& key, bool& layoutRestored,
                    int focusId);
// The id of such a list's current row; 0 without one.
int schemeCurrentId(const GridView* grid, const TaskGridModel* model);
}
