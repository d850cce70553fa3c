#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QTreeWidgetItem;
class TreeList;

// "Соотнести с полем": the CRM target of one MySQL column of the import
// wizard's mapping list - a contact field, a column of a card page or the
// contact history's message. The choice is written straight into the
// wizard's row.
class MySqlFieldTargetDialog : public QDialog, public SingleWindow<MySqlFieldTargetDialog> {
    Q_OBJECT
public:
    // Columns of the tree.
    enum Column { ColName, ColCaption, ColCheck, ColGuide, ColGuideName, ColumnCount };

    explicit MySqlFieldTargetDialog(QWidget* parent = nullptr);

    // The saved target of the MySQL column (upper-cased), empty when none;
    // the wizard's row the choice goes to.
    QString presetTable;
    QString presetColumn;
    QTreeWidgetItem* targetRow = nullptr;

    // Fills the tree and checks the preset.
    void showTable();
    // Leaves only the current node and its root checked, then applies the
    // rules of a table and its columns.
    void uncheckAllTreeWithoutCurNode(QTreeWidgetItem* node);
    // False (and the message) when no column is checked.
    bool bbOkClick();
    void treeClick(QTreeWidgetItem* node);

    QLabel* lblHeading = nullptr;
    TreeList* treeFields = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbExit = nullptr;

protected:
    void done(int result) override;   // stores the geometry and the tree's layout

private:
    QTreeWidgetItem* addRoot(const QString& name, const QString& caption);
    void addColumn(QTreeWidgetItem* root, const QString& name, const QString& caption, bool guide,
                   const QString& guideName);
    bool m_checking = false;
};
