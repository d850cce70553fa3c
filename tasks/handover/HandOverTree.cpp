/*
 * Keeps the rows of a hand-over query in step with a checkable tree. fill builds both from the
 * query; later a changed tick spreads through the tree, and post copies it into the rows the
 * dialogs read. The flag m_applying marks changes made by the code itself, so that they do not
 * spread again.
 */
#include "tasks/handover/HandOverTree.h"

#include "platform/db/Query.h"

#include <QHeaderView>
#include <QHash>
#include <QStyle>
#include <QTreeWidget>

namespace {

// Holds the row's id on its tree item, the link between an item and its Row.
const int kRowIdRole = Qt::UserRole + 1;

QStyle::StandardPixmap handOverIcon(int type)
{
    switch (type) {
    case 0: return QStyle::SP_DirIcon;
    case 2: return QStyle::SP_FileDialogDetailedView;
    default: return QStyle::SP_FileIcon;
    }
}

} // namespace

HandOverTree::HandOverTree(QTreeWidget* tree)
    : QObject(tree), m_tree(tree)
{
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({QStringLiteral("Позиция"), QStringLiteral("Перенести"), QStringLiteral("Type")});
    m_tree->setColumnHidden(2, true);
    // Names are shown whole, however deep the folder: the name column takes
    // the width its texts need (the tree scrolls sideways beyond the window).
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // itemChanged also fires for texts and icons and for changes made in code, hence the tests at
    // the top of onItemChanged.
    connect(m_tree, &QTreeWidget::itemChanged, this, &HandOverTree::onItemChanged);
}

void HandOverTree::clear()
{
    m_applying = true;
    m_tree->clear();
    m_rows.clear();
    m_open = false;
    m_applying = false;
}

void HandOverTree::fill(db::Query& q)
{
    clear();
    // Must follow clear(), which leaves the flag false; otherwise the check states set below would
    // spread and overwrite ticks.
    m_applying = true;
    QHash<int, QTreeWidgetItem*> items;
    for (q.first(); !q.eof(); q.next()) {
        Row r;
        r.id = q.fieldByName(QStringLiteral("id")).toInt();
        r.idContacts = q.fieldByName(QStringLiteral("id_contacts")).toString();
        r.type = q.fieldByName(QStringLiteral("Type")).toInt();
        r.parent = q.fieldByName(QStringLiteral("id_parent")).toInt();
        r.task = q.fieldByName(QStringLiteral("id_usertask")).toLongLong();
        r.notes = q.fieldByName(QStringLiteral("notes")).toString();
        r.move = q.fieldByName(QStringLiteral("bitMove")).toInt() != 0;
        m_rows << r;
        QString text = r.notes;
        // Only the shown text of the two root folders is replaced; the Row keeps the original
        // notes.
        if (r.type == 0 && r.parent == 0 && text == QLatin1String("Task"))
            text = QStringLiteral("Напоминания");
        else if (r.type == 0 && r.parent == 0 && text == QLatin1String("Contacts"))
            text = QStringLiteral("Задачи");
        // A parent is found only if its row came earlier in the query; otherwise the item lands at
        // the top level.
        QTreeWidgetItem* parent = items.value(r.parent);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, text);
        item->setText(2, QString::number(r.type));
        item->setIcon(0, m_tree->style()->standardIcon(handOverIcon(r.type)));
        item->setData(0, kRowIdRole, r.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(1, r.move ? Qt::Checked : Qt::Unchecked);
        items.insert(r.id, item);
    }
    // Set even when the query had no rows: open means filled, not non-empty.
    m_open = true;
    m_applying = false;
}

QTreeWidgetItem* HandOverTree::item(int rowId) const
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, kRowIdRole).toInt() == rowId)
            return *it;
    return nullptr;
}

bool HandOverTree::ticked(int rowId) const
{
    for (const Row& r : m_rows)
        if (r.id == rowId)
            return r.move;
    return false;
}

void HandOverTree::setTicked(int rowId, bool on)
{
    if (QTreeWidgetItem* it = item(rowId))
        it->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
}

void HandOverTree::onItemChanged(QTreeWidgetItem* changed, int column)
{
    if (m_applying || column != 1)
        return;
    m_applying = true;
    const bool on = changed->checkState(1) == Qt::Checked;
    // Ticking a folder ticks its whole subtree. Ticking one reminder also ticks the folders above
    // it but not its neighbours; unticking it leaves those folders ticked.
    tickDown(changed, on);
    if (on)
        for (QTreeWidgetItem* up = changed->parent(); up; up = up->parent()) {
            up->setCheckState(1, Qt::Checked);
            post(up);
        }
    m_applying = false;
}

void HandOverTree::tickDown(QTreeWidgetItem* node, bool on)
{
    node->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
    // Signals are ignored during the spread, so each node has to be copied to its row here.
    post(node);
    for (int i = 0; i < node->childCount(); ++i)
        tickDown(node->child(i), on);
}

void HandOverTree::post(QTreeWidgetItem* node)
{
    // Without this copy the dialogs would still act on the tick the query delivered.
    const int id = node->data(0, kRowIdRole).toInt();
    for (Row& r : m_rows)
        if (r.id == id)
            r.move = node->checkState(1) == Qt::Checked;
}
