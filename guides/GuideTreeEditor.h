#pragma once

#include "platform/widgets/TreeList.h"

#include <QObject>
#include <QString>
#include <functional>

class QAction;

// A guide's value tree that takes drops from itself only: the dragged values
// are handed to `dropped` with the node they become children of (nullptr: the
// top level); the receiver writes and moves them, the view's own move is not
// used.
class GuideTreeList : public TreeList {
    Q_OBJECT
public:
    using TreeList::TreeList;
    std::function<void(QTreeWidgetItem*)> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

// Editing the values of a guide (MultiGuide rows of one editedFieldName) in the
// tree that shows them: add beside or below the focused value, rename,
// delete the selected ones, move one a level up, drag values under another.
// Every change is written first and then shown in the tree. Guide windows
// (the contact-field picker, the multi-value guide, the guide editor) each
// own one over their tree and bind their tool buttons to it.
class GuideTreeEditor : public QObject {
    Q_OBJECT
public:
    // Tree columns holding a value's id, its text and, when >= 0, its
    // parent's id and its type name.
    struct Columns {
        int key = 0;
        int value = 1;
        int parent = -1;
        int typeName = -1;
    };

    GuideTreeEditor(TreeList* tree, Columns columns, QObject* parent = nullptr);

    // The guide: MultiGuide.FieldName of its values.
    QString guideField;
    // The type a value must fit ("int", "float", "datetime", "varchar"...);
    // asked for at each addition or renaming. Unset: any text.
    std::function<QString()> typeName;
    // A work-schedule guide: values are added and renamed in the schedule
    // window, deleting one also deletes its schedule rows.
    bool scheduleGuide = false;
    // The refusal of a value with children names it in quotation marks.
    bool quoteRefusedValue = true;
    // Builds the node of a new value (the window fills its own columns);
    // unset: a node with the key, value, parent and type columns.
    std::function<QTreeWidgetItem*(QTreeWidgetItem* parent, int key, const QString& value, const QString& type)>
        makeNode;
    // Reads the tree again after a deletion; unset: the deleted nodes are
    // taken out of the tree.
    std::function<void()> reload;

    TreeList* tree() const { return m_tree; }

    // Offers the tools: drag and drop (the window shows or hides its buttons).
    void setEditing(bool on);
    bool editing() const { return m_editing; }
    // Binds tool buttons (any may be null) to the actions below.
    void bindActions(QAction* plus, QAction* plusEnter, QAction* edit, QAction* remove, QAction* back);

    // The actions; a database error reaches the caller.
    QTreeWidgetItem* addBeside();   // on the focused value's level; the new node or nullptr
    QTreeWidgetItem* addBelow();    // under the focused value
    bool renameFocused();
    bool deleteSelected();          // asks first; true when values were deleted
    bool moveFocusedUp();           // errors are logged and swallowed
    // The selected values (each with what lies below it) go under `newParent`
    // (nullptr: the top): all or none, written in one transaction.
    bool dropSelected(QTreeWidgetItem* newParent);

    int keyOf(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* nodeOf(int key) const;

signals:
    // A value was added, renamed, moved or deleted.
    void changed();

private:
    QTreeWidgetItem* addValue(const QString& caption, QTreeWidgetItem* parentNode);
    void writeParent(int key, int parentKey);
    QString currentType() const;

    TreeList* m_tree;
    Columns m_columns;
    bool m_editing = false;
};

// Named strings of the guide windows' value editing; set by the first editor
// or by applyGuideEditStrings.
void applyGuideEditStrings();
extern QString strsGuideCaption, strsAddCurrentLevel, strsAddLowerLevel, strsEditValue, strsEnterValue,
    strsDeleteCaption, strsDeleteOne, strsDeleteMany, strsSelectToDelete, strsPosition, strsValueHasChildren;
