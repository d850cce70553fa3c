#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Справочник": picks a value of a guide column's guide from its tree. Only
// a value without children can be chosen; "Обнулить" gives an empty value.
// Values may be edited in place and moved under other values. Created on
// first use and kept; closing only hides it.
class ProjectGuidePickerDialog : public QDialog, public SingleWindow<ProjectGuidePickerDialog> {
    Q_OBJECT
public:
    explicit ProjectGuidePickerDialog(QWidget* parent = nullptr);

    QString fieldId;   // the field whose guide is shown (set by the caller)
    QString chosenValue;     // the result

    // Loads the guide's values as a tree (done when shown).
    void loadTree();
    void bbApplyClick();
    void bbNullClick();
    void bbExitClick();

    QTreeWidget* tree = nullptr;
    QPushButton *bbApply = nullptr, *bbNull = nullptr, *bbExit = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

    // Writes an edited value and the parents of moved values to the guide.
    void storeValue(QTreeWidgetItem* node);
    void storeParents();

private:
    void nodeImages(QTreeWidgetItem* node);
    bool m_loading = false;
};
