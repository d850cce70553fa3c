/*
 * Edits the values of a guide in their tree and keeps the tree in step with the MultiGuide table.
 * A tool button or a drop leads to one action, which takes the current or the selected nodes,
 * checks them, writes to the database and then changes the tree and emits changed. The key column
 * of a node holds its row id, and key 0 stands for the top level. Drops arrive through a callback
 * that the editor sets on a GuideTreeList. Building a node and reading the tree again can be taken
 * over by the owning window through optional callbacks.
 */
#include "guides/GuideTreeEditor.h"

#include "guides/Log.h"
#include "guides/MultiGuide.h"
#include "platform/db/Query.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/Commands.h"

#include <QAction>
#include <QDropEvent>

// Empty until applyGuideEditStrings has run. The editor's constructor calls it; code that needs
// the texts before an editor exists has to call it first.
QString strsGuideCaption, strsAddCurrentLevel, strsAddLowerLevel, strsEditValue, strsEnterValue, strsDeleteCaption,
    strsDeleteOne, strsDeleteMany, strsSelectToDelete, strsPosition, strsValueHasChildren;

namespace {

// Russian (active) and English.
const NamedString kGuideEditStrings[] = {
    {&strsGuideCaption, "Справочник", "Guide"},
    {&strsAddCurrentLevel, "Добавление в текущий уровень", "Adding on the current level"},
    {&strsAddLowerLevel, "Добавление на уровень ниже", "Adding one level below"},
    {&strsEditValue, "Редактирование позиции", "Editing the value"},
    {&strsEnterValue, "Введите значение:", "Enter the value:"},
    {&strsDeleteCaption, "Удаление", "Deleting"},
    {&strsDeleteOne, "Вы уверены, что желаете удалить данное значение из справочника?",
     "Do you want to delete this value from the guide?"},
    {&strsDeleteMany, "Вы уверены, что желаете удалить данные значения из справочника?",
     "Do you want to delete these values from the guide?"},
    {&strsSelectToDelete, "Для удаления необходимо выделить одну или более записей.",
     "Select one or more values to delete."},
    {&strsPosition, "Позиция", "Value"},
    {&strsValueHasChildren, "имеет дочерние элементы. Удаление запрещено.", "has child values. It cannot be deleted."},
};

} // namespace

void applyGuideEditStrings()
{
    applyNamedStrings(kGuideEditStrings);
}

// ---------------------------------------------------------------- tree

void GuideTreeList::dragEnterEvent(QDragEnterEvent* e)
{
    // The receiver moves the nodes selected in this tree and never looks at the drag's data, so a
    // drag from another widget would move the wrong values.
    if (e->source() != this) {
        e->ignore();
        return;
    }
    TreeList::dragEnterEvent(e);
}

void GuideTreeList::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->source() != this) {
        e->ignore();
        return;
    }
    // Dragging over a collapsed node opens it.
    if (QTreeWidgetItem* over = itemAt(e->position().toPoint()); over && !over->isExpanded())
        over->setExpanded(true);
    // The view's own handling works out the drop indicator position that dropEvent reads later.
    TreeList::dragMoveEvent(e);
}

void GuideTreeList::dropEvent(QDropEvent* e)
{
    if (e->source() != this) {
        e->ignore();
        return;
    }
    // Dropped on a value: under it; above or below a value: beside it.
    QTreeWidgetItem* over = itemAt(e->position().toPoint());
    // With B and C under A, a drop on B gives B, a drop between B and C gives their parent A, and
    // a drop on empty space gives nullptr, the top level. Only the parent is passed on, not the
    // place among its children.
    QTreeWidgetItem* newParent = over && dropIndicatorPosition() != OnItem ? over->parent() : over;
    // Accepted as a copy, so that the view removes nothing when the drag ends.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    QDragLeaveEvent leave;
    TreeList::dragLeaveEvent(&leave);   // ends the view's drag state
    // Called last, because the receiver may move nodes or show a message, and the drag state has
    // to be over by then.
    if (dropped)
        dropped(newParent);
}

// ---------------------------------------------------------------- editor

GuideTreeEditor::GuideTreeEditor(TreeList* tree, Columns columns, QObject* parent)
    : QObject(parent), m_tree(tree), m_columns(columns)
{
    applyGuideEditStrings();
    // A plain TreeList has no dropped callback and so gets no moves by dragging. dropSelected
    // reports ordinary write errors itself; a lost connection is rethrown there and is shown here,
    // so that it does not escape from the event handler.
    if (auto* list = qobject_cast<GuideTreeList*>(tree)) {
        list->dropped = [this](QTreeWidgetItem* newParent) {
            try {
                dropSelected(newParent);
            } catch (const db::DbError& e) {
                shared::showMessage(shared::dbErrorText(e));
            }
        };
    }
}

// Switches dragging and dropping on the view and its viewport together. The flag is only a record:
// the actions do not consult it, so the owning window has to control its buttons as well.
void GuideTreeEditor::setEditing(bool on)
{
    m_editing = on;
    m_tree->setDragEnabled(on);
    m_tree->setAcceptDrops(on);
    m_tree->viewport()->setAcceptDrops(on);
    m_tree->setDragDropMode(on ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
}

void GuideTreeEditor::bindActions(QAction* plus, QAction* plusEnter, QAction* edit, QAction* remove, QAction* back)
{
    // A database error is shown and ends the action.
    auto bind = [this](QAction* a, auto step) {
        if (!a)
            return;
        // step is a generic parameter because the actions return different types, a node or a
        // bool; the result is dropped here.
        onTriggered(a, this, [this, step] {
            try {
                    (this->*step)();
            } catch (const db::DbError& e) {
                    shared::showMessage(shared::dbErrorText(e));
            }
        });
    };
    bind(plus, &GuideTreeEditor::addBeside);
    bind(plusEnter, &GuideTreeEditor::addBelow);
    bind(edit, &GuideTreeEditor::renameFocused);
    bind(remove, &GuideTreeEditor::deleteSelected);
    bind(back, &GuideTreeEditor::moveFocusedUp);
}

// Gives 0 for no node, which is what the writes below store as the parent of a top-level value.
// nodeOf is the counterpart and answers key 0 with nullptr.
int GuideTreeEditor::keyOf(const QTreeWidgetItem* node) const
{
    return node ? node->text(m_columns.key).toInt() : 0;
}

QTreeWidgetItem* GuideTreeEditor::nodeOf(int key) const
{
    return key == 0 ? nullptr : m_tree->findNode(m_columns.key, QString::number(key));
}

// The type is asked for at each use, so a window may change it between two edits. Blank text and
// "-1" both count as no type and become varchar.
QString GuideTreeEditor::currentType() const
{
    QString type = typeName ? typeName() : QString();
    if (type.trimmed().isEmpty() || type == QLatin1String("-1"))
        type = QStringLiteral("varchar");
    return type;
}

// Asks for the text, checks it against the type, inserts the row and then shows it. Cancelling, a
// refused text or a database error all end before the tree is touched.
QTreeWidgetItem* GuideTreeEditor::addValue(const QString& caption, QTreeWidgetItem* parentNode)
{
    QString text;
    if (!showInputQuery(caption, strsEnterValue, text))
        return nullptr;
    const QString type = currentType();
    const QString refusal = guides::checkGuideValue(type, text);
    if (!refusal.isEmpty()) {
        shared::showMessage(refusal);
        return nullptr;
    }
    db::Query ins(session::connection(), QStringLiteral("exec InsertMultiGuide :@FieldName, :@Value, :@TypeName, "
                                                        ":@id_parent, :@NumberValue OUTPUT"));
    ins.setParam(QStringLiteral("FieldName"), guideField);
    ins.setParam(QStringLiteral("Value"), text);
    ins.setParam(QStringLiteral("TypeName"), type);
    ins.setParam(QStringLiteral("id_parent"), keyOf(parentNode));
    ins.setParam(QStringLiteral("NumberValue"), 0);
    ins.execSQL();
    // NumberValue goes in as 0 and comes back as the id of the new row, which becomes the node's
    // key.
    const int key = ins.paramValue(QStringLiteral("NumberValue")).toInt();
    QTreeWidgetItem* node = nullptr;
    if (makeNode) {
        node = makeNode(parentNode, key, text, type);
    } else {
        // One empty text for each column first, so that the column numbers can be used as indexes.
        // With three columns, key 0, value 1 and parent 2, adding "Red" with id 57 under value 12
        // gives "57", "Red", "12"; a column number of -1 is passed over.
        QStringList values;
        const int columns = m_tree->columnCount();
        for (int c = 0; c < columns; ++c)
            values << QString();
        values[m_columns.key] = QString::number(key);
        values[m_columns.value] = text;
        if (m_columns.parent >= 0)
            values[m_columns.parent] = QString::number(keyOf(parentNode));
        if (m_columns.typeName >= 0)
            values[m_columns.typeName] = type;
        node = m_tree->addNode(parentNode, values);
    }
    if (parentNode)
        parentNode->setExpanded(true);
    m_tree->updateImages();
    m_tree->clearSelection();
    // The new value becomes the focused one, so a following addBeside puts the next value on the
    // same level.
    m_tree->setCurrentItem(node);
    emit changed();
    return node;
}

QTreeWidgetItem* GuideTreeEditor::addBeside()
{
    if (scheduleGuide)
        return nullptr;   // values of a schedule guide come from the schedule window
    // Without a focused value the new one goes to the top level, which also lets the first value
    // into an empty guide.
    QTreeWidgetItem* focused = m_tree->currentItem();
    return addValue(strsAddCurrentLevel, focused ? focused->parent() : nullptr);
}

QTreeWidgetItem* GuideTreeEditor::addBelow()
{
    QTreeWidgetItem* focused = m_tree->currentItem();
    if (scheduleGuide || !focused || m_tree->topLevelItemCount() == 0)
        return nullptr;
    return addValue(strsAddLowerLevel, focused);
}

// Checks the new text by the same rule as an addition. An unchanged text is not told apart: it is
// written again and changed is emitted.
bool GuideTreeEditor::renameFocused()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (scheduleGuide || !node)
        return false;
    QString text = node->text(m_columns.value);
    if (!showInputQuery(strsEditValue, strsEnterValue, text))
        return false;
    const QString refusal = guides::checkGuideValue(currentType(), text);
    if (!refusal.isEmpty()) {
        shared::showMessage(refusal);
        return false;
    }
    db::Query q(session::connection(), QStringLiteral("update MultiGuide set Value=:@Value where id=:@keyGuide"));
    q.setParam(QStringLiteral("Value"), text);
    q.setParam(QStringLiteral("keyGuide"), keyOf(node));
    q.execSQL();
    node->setText(m_columns.value, text);
    emit changed();
    return true;
}

// Marks the rows as deleted instead of removing them. It is all or nothing: one selected value
// with children stops the whole deletion.
bool GuideTreeEditor::deleteSelected()
{
    QList<QTreeWidgetItem*> selected;
    for (QTreeWidgetItem* n : m_tree->nodesInTreeOrder())
        if (n->isSelected())
            selected << n;
    if (selected.isEmpty()) {
        shared::showMessage(strsSelectToDelete);
        return false;
    }
    if (askUser(selected.size() == 1 ? strsDeleteOne : strsDeleteMany, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       strsDeleteCaption)
        == Answer::Cancel)
        return false;
    bool refused = false;
    // Children count even when they are selected too: with A and its child B selected, A is
    // refused and B stays as well. The loop runs to its end so that each refused value is named.
    for (QTreeWidgetItem* n : selected)
        if (n->childCount() > 0) {
            const QString name = quoteRefusedValue ? QStringLiteral("\"") + n->text(m_columns.value) + QStringLiteral("\"")
                                                   : n->text(m_columns.value);
            shared::showMessage(strsPosition + QLatin1Char(' ') + name + QLatin1Char(' ') + strsValueHasChildren);
            refused = true;
        }
    if (refused)
        return false;
    {
        // Both tables are written in one transaction, so a value and its schedule rows are marked
        // together. An error part way through skips the commit.
        db::Transaction tr(session::connection());
        db::Query q(session::connection(), QStringLiteral("update MultiGuide set FlagDelete=1 where id=:@keyGuide"));
        db::Query schedule(session::connection(),
                           QStringLiteral("update MultiGuideSheduler set bitDelete=1 where Id_MultiGuide=:@id"));
        for (QTreeWidgetItem* n : selected) {
            q.setParam(QStringLiteral("keyGuide"), keyOf(n));
            q.execSQL();
            if (scheduleGuide) {
                schedule.setParam(QStringLiteral("id"), keyOf(n));
                schedule.execSQL();
            }
        }
        tr.commit();
    }
    if (reload) {
        reload();
    } else {
        // Each node here is childless, as checked above, so no selected node owns another.
        // Otherwise deleting a parent would free its child, and the loop would then delete that
        // child a second time.
        for (QTreeWidgetItem* n : selected)
            delete n;
        m_tree->updateImages();
    }
    emit changed();
    return true;
}

// Stores the link only, with 0 for the top level. It does not look for cycles; callers must not
// pass a parent that lies below the value.
void GuideTreeEditor::writeParent(int key, int parentKey)
{
    db::Query q(session::connection(), QStringLiteral("update MultiGuide set id_parent=:@NewId where id=:@id"));
    q.setParam(QStringLiteral("NewId"), parentKey);
    q.setParam(QStringLiteral("id"), key);
    q.execSQL();
}

// Makes the focused value a sibling of its parent: with C under B under A, C becomes the last
// child of A. A top-level value has nowhere to go and gives false.
bool GuideTreeEditor::moveFocusedUp()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (!node || !node->parent())
        return false;
    try {
        QTreeWidgetItem* parent = node->parent();
        QTreeWidgetItem* grand = parent->parent();
        writeParent(keyOf(node), keyOf(grand));
        // The node has to be detached first, since Qt ignores adding an item that still has a
        // parent.
        parent->removeChild(node);
        if (grand)
            grand->addChild(node);
        else
            m_tree->addTopLevelItem(node);
        if (m_columns.parent >= 0)
            node->setText(m_columns.parent, QString::number(keyOf(grand)));
        m_tree->updateImages();
        // Taking the node out moves the focus elsewhere; setting it back lets repeated calls lift
        // the same value level by level.
        m_tree->setCurrentItem(node);
    } catch (const db::DbError& err) {
        // A lost connection goes to the caller; other errors are logged without a message. The
        // write comes first, so the tree is still unchanged.
        if (err.connectionLost())
            throw;
        logDbError(lcGuides(), err, Q_FUNC_INFO);
        return false;
    }
    emit changed();
    return true;
}

bool GuideTreeEditor::dropSelected(QTreeWidgetItem* newParent)
{
    // Every selected value moves, each with the values below it; a value
    // under another selected one moves with that one.
    QList<QTreeWidgetItem*> moving;
    for (QTreeWidgetItem* n : m_tree->nodesInTreeOrder()) {
        if (!n->isSelected())
            continue;
        // The whole chain of ancestors is searched, not just the parent. With A, its grandchild C
        // and a separate D selected, only A and D are collected, and C stays where it is below A.
        bool underSelected = false;
        for (QTreeWidgetItem* p = n->parent(); p && !underSelected; p = p->parent())
            underSelected = p->isSelected();
        if (!underSelected)
            moving << n;
    }
    if (moving.isEmpty())
        return false;
    // A value never goes below itself.
    for (QTreeWidgetItem* p = newParent; p; p = p->parent())
        if (moving.contains(p))
            return false;
    // The loop above has ruled out a cycle: dragging A onto its grandchild C meets A on the way up
    // from C and stops. Dropping a value on its present parent is allowed and puts it last among
    // the children.
    const int parentKey = keyOf(newParent);
    // The stored tree first, all values or none; the screen follows it.
    try {
        db::Transaction tr(session::connection());
        for (QTreeWidgetItem* n : moving)
            writeParent(keyOf(n), parentKey);
        tr.commit();
    } catch (const db::DbError& err) {
        // Rethrown before any message; the drop callback set in the constructor shows it.
        if (err.connectionLost())
            throw;
        logDbError(lcGuides(), err, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(err));
        // Reading the tree again after the refusal already told: it is read again on the next opening.
        if (reload)
            logOnly(lcGuides(), [this] { reload(); });
        return false;
    }
    // Each node is detached before it is added, because an item that still belongs to a tree is
    // not accepted again. Its child nodes travel with it, and their parent ids stay right.
    for (QTreeWidgetItem* n : moving) {
        if (QTreeWidgetItem* old = n->parent())
            old->removeChild(n);
        else
            m_tree->takeTopLevelItem(m_tree->indexOfTopLevelItem(n));
        if (newParent)
            newParent->addChild(n);
        else
            m_tree->addTopLevelItem(n);
        if (m_columns.parent >= 0)
            n->setText(m_columns.parent, QString::number(parentKey));
    }
    if (newParent)
        newParent->setExpanded(true);
    m_tree->updateImages();
    // The selection is built anew from the moved nodes, so a child that was selected along with
    // its parent ends up unselected.
    m_tree->clearSelection();
    for (QTreeWidgetItem* n : moving)
        n->setSelected(true);
    emit changed();
    return true;
}
