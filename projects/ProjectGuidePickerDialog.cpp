/*
 * Shows the values of one guide from the MultiGuide table as a tree, lets the user pick a leaf,
 * and writes renamed and moved values straight back. The caller sets fieldId before showing;
 * showEvent then rebuilds the tree, and the buttons end the dialog with the answer in chosenValue.
 * Nodes remember the text and parent last loaded or written, and storeValue and storeParents
 * compare against these to find what really changed. While loadTree builds nodes, m_loading keeps
 * both from writing.
 */
#include "projects/ProjectGuidePickerDialog.h"

#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kTreeIdRole = Qt::UserRole;        // the value's MultiGuide id
constexpr int kTreeParentRole = Qt::UserRole + 1;   // its parent as stored
constexpr int kTreeTextRole = Qt::UserRole + 2;     // its text as stored
} // namespace

ProjectGuidePickerDialog::ProjectGuidePickerDialog(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmProjectsTree"));
    setWindowTitle(QStringLiteral("Справочник"));
    resize(465, 287);
    setMinimumSize(400, 200);
    auto* col = new QVBoxLayout(this);
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setHeaderLabels({QStringLiteral("Значение")});
    col->addWidget(tree, 1);
    auto* row = new QHBoxLayout;
    bbNull = new QPushButton(QStringLiteral("Обнулить"), this);
    bbNull->setObjectName(QStringLiteral("bbNull"));
    bbApply = new QPushButton(QStringLiteral("Применить"), this);
    bbApply->setObjectName(QStringLiteral("bbApply"));
    bbExit = new QPushButton(QStringLiteral("Выход"), this);
    bbExit->setObjectName(QStringLiteral("bbExit"));
    row->addWidget(bbNull);
    row->addStretch();
    row->addWidget(bbApply);
    row->addWidget(bbExit);
    col->addLayout(row);
    connect(bbApply, &QPushButton::clicked, this, [this] { bbApplyClick(); });
    connect(bbNull, &QPushButton::clicked, this, [this] { bbNullClick(); });
    connect(bbExit, &QPushButton::clicked, this, [this] { bbExitClick(); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { bbApplyClick(); });
    // Values are edited in place (F2) and moved under another value by
    // dragging; both changes go to the guide at once.
    tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    tree->setDragDropMode(QAbstractItemView::InternalMove);
    connect(tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { storeValue(node); });
    // A drop may still be in progress when rows are inserted, so the parents are read one event
    // loop pass later. Loading queues the same passes; they run once m_loading is false again and
    // find no changed parent.
    connect(tree->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        QTimer::singleShot(0, this, [this] { storeParents(); });
    });
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) { nodeImages(n); });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) { nodeImages(n); });
    shared::restoreWindowPlace(this);
}

void ProjectGuidePickerDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    loadTree();
    tree->setFocus();
}

void ProjectGuidePickerDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

// A move can turn a leaf into a branch or back, so storeParents runs this over the whole tree as
// well.
void ProjectGuidePickerDialog::nodeImages(QTreeWidgetItem* node)
{
    if (node->childCount() == 0)
        node->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    else
        node->setIcon(0, style()->standardIcon(node->isExpanded() ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
}

void ProjectGuidePickerDialog::loadTree()
{
    tree->clear();
    chosenValue.clear();
    // The dialog object is reused, so the previous answer and result must not survive into this
    // showing.
    setResult(0);
    // The id is compared as text because fieldId is a string. A null FlagDelete counts as not
    // deleted.
    db::Query q(session::connection(), QStringLiteral("select id, id_parent, Value from MultiGuide where FieldName in "
                                                      "(select GuideName from Projects_Fields where id::text = :@Field) "
                                                      "and coalesce(FlagDelete, 0) = 0 order by Value, id"));
    q.setParam(QStringLiteral("Field"), fieldId.trimmed());
    q.open();
    m_loading = true;
    // Nodes are linked in a second pass because the rows come sorted by Value: a child "A" with id
    // 5 and parent 9 is read before its parent "B" with id 9.
    QHash<qint64, QTreeWidgetItem*> nodes;
    QList<QPair<qint64, QTreeWidgetItem*>> pending;
    for (q.first(); !q.eof(); q.next()) {
        auto* node = new QTreeWidgetItem(QStringList{q.fieldByName(QStringLiteral("Value")).toString()});
        node->setFlags(node->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        const qint64 id = q.fieldByName(QStringLiteral("id")).toLongLong();
        const QVariant parent = q.fieldByName(QStringLiteral("id_parent"));
        node->setData(0, kTreeIdRole, id);
        node->setData(0, kTreeTextRole, node->text(0));
        nodes.insert(id, node);
        pending.append({parent.isNull() ? 0 : parent.toLongLong(), node});
    }
    for (const auto& [parent, node] : pending) {
        QTreeWidgetItem* up = nodes.value(parent, nullptr);
        // A value under itself or under a missing parent stands at the top.
        if (up && up != node)
            up->addChild(node);
        else
            tree->addTopLevelItem(node);
    }
    // Records the parent as shown, not id_parent as read. A value put at the top for want of its
    // parent thus looks unchanged to storeParents, and its row is left alone.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        nodeImages(*it);
        (*it)->setData(0, kTreeParentRole, (*it)->parent() ? (*it)->parent()->data(0, kTreeIdRole) : QVariant());
    }
    m_loading = false;
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
}

// A branch is ignored, so double-clicking one does not close the dialog.
void ProjectGuidePickerDialog::bbApplyClick()
{
    QTreeWidgetItem* node = tree->currentItem();
    if (!node || node->childCount() > 0)
        return;
    chosenValue = node->text(0);
    done(QDialog::Accepted);
}

// Accepted with an empty chosenValue means "set to nothing". Cancelling leaves the value empty
// too, so the caller has to check the result.
void ProjectGuidePickerDialog::bbNullClick()
{
    if (!tree->currentItem())
        return;
    chosenValue.clear();
    done(QDialog::Accepted);
}

void ProjectGuidePickerDialog::bbExitClick()
{
    chosenValue.clear();
    done(QDialog::Rejected);
}

void ProjectGuidePickerDialog::storeValue(QTreeWidgetItem* node)
{
    // Icon and role changes also emit itemChanged; the text comparison lets only real renames
    // through.
    if (m_loading || !node || node->text(0) == node->data(0, kTreeTextRole).toString())
        return;
    db::Query q(session::connection(), QStringLiteral("update MultiGuide set Value = :@Value where id = :@id"));
    q.setParam(QStringLiteral("Value"), node->text(0));
    q.setParam(QStringLiteral("id"), node->data(0, kTreeIdRole));
    q.execSQL();
    // This emits itemChanged again; the nested call finds equal texts and returns.
    node->setData(0, kTreeTextRole, node->text(0));
}

// Compares the whole tree with the recorded parents. Dragging a value from under 3 to under 4
// updates that one row, a drop at the top level stores null, and reordering siblings writes
// nothing.
void ProjectGuidePickerDialog::storeParents()
{
    if (m_loading)
        return;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* node = *it;
        const QVariant parent = node->parent() ? node->parent()->data(0, kTreeIdRole) : QVariant();
        if (parent == node->data(0, kTreeParentRole))
            continue;
        db::Query q(session::connection(), QStringLiteral("update MultiGuide set id_parent = :@parent where id = :@id"));
        q.setParam(QStringLiteral("parent"), parent);
        q.setParam(QStringLiteral("id"), node->data(0, kTreeIdRole));
        q.execSQL();
        node->setData(0, kTreeParentRole, parent);
    }
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        nodeImages(*it);
}
