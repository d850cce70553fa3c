/*
 * Creates the widgets that guide windows have in common, mostly as children of the window, panel
 * or bar passed in, so Qt frees them with their parent; the tree's icon list is the exception. A
 * window makes its tools first, because the menu items do no work of their own and only trigger
 * the tool they are paired with. Its tree is prepared once, then filled flat, and nestGuideNodes()
 * moves the nodes below their parents as the last step of each load.
 */
#include "guides/GuideWindowKit.h"

#include "platform/db/DbError.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/Messages.h"
#include "shell/Commands.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>

// The bar is a child of the panel but is not yet in the row: the caller adds it there and puts the
// panel into its own layout.
GuideToolPanel addGuideToolPanel(QWidget* window, const char* panelName)
{
    GuideToolPanel t{};
    t.panel = new QWidget(window);
    t.panel->setObjectName(QString::fromLatin1(panelName));
    t.row = new QHBoxLayout(t.panel);
    t.row->setContentsMargins(0, 0, 0, 0);
    t.bar = new QToolBar(t.panel);
    t.bar->setObjectName(QStringLiteral("tbGuide"));
    return t;
}

QAction* addGuideTool(QToolBar* bar, const char* name, QStyle::StandardPixmap icon, const QString& hint)
{
    QAction* a = bar->addAction(bar->style()->standardIcon(icon), hint);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    return a;
}

void addGuideEditTools(QToolBar* bar, QAction*& plus, QAction*& plusEnter, QAction*& edit, QAction*& remove,
                       QAction*& back, QAction*& separator)
{
    plus = addGuideTool(bar, "tbPlus", QStyle::SP_FileDialogNewFolder, QStringLiteral("Добавить позицию в текущий уровень"));
    plusEnter = addGuideTool(bar, "tbPlusEnter", QStyle::SP_FileDialogDetailedView,
                             QStringLiteral("Добавить позицию на уровень ниже"));
    edit = addGuideTool(bar, "tbEdit", QStyle::SP_FileDialogContentsView, QStringLiteral("Редактировать"));
    remove = addGuideTool(bar, "tbDelete", QStyle::SP_TrashIcon, QStringLiteral("Удалить"));
    back = addGuideTool(bar, "tbBack", QStyle::SP_ArrowUp, QStringLiteral("Сдвиг позиции на уровень выше"));
    separator = bar->addSeparator();
}

void addGuideMenuItems(QMenu* menu, const std::array<QAction*, 6>& tools, const std::array<const char*, 6>& names,
                       const std::array<QAction**, 6>& items)
{
    static const std::array<const char*, 6> texts = {
        "Добавить позицию в текущий уровень", "Добавить позицию на уровень ниже", "Редактировать позицию",
        "Удалить позицию", "Сдвиг позиции на уровень выше", "Обновить дерево"};
    // The arrays are matched by position, so tools, names and items must follow the order of the
    // texts above. An empty slot in items means the caller does not want that action back.
    for (std::size_t i = 0; i < tools.size(); ++i) {
        QAction* a = menu->addAction(QString::fromUtf8(texts[i]));
        a->setObjectName(QString::fromLatin1(names[i]));
        onTriggered(a, tools[i], &QAction::trigger);
        if (items[i])
            *items[i] = a;
    }
}

IconList* prepareGuideTree(TreeList* tree)
{
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setCompareFn([](const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column) {
        return QString::compare(a->text(column), b->text(column), Qt::CaseInsensitive);
    });
    auto* images = new IconList;
    QStyle* style = tree->style();
    // The index function below picks icons by position: 0 closed folder, 1 value, 3 open folder.
    // The order of these calls must therefore stay.
    images->add(style->standardIcon(QStyle::SP_DirClosedIcon));
    images->add(style->standardIcon(QStyle::SP_FileIcon));
    images->add(style->standardIcon(QStyle::SP_FileIcon));
    images->add(style->standardIcon(QStyle::SP_DirOpenIcon));
    tree->setImages(images);
    tree->setImageIndexFn([](const QTreeWidgetItem* node, bool) {
        if (node->childCount() == 0)
            return 1;
        return node->isExpanded() ? 3 : 0;
    });
    return images;
}

void nestGuideNodes(TreeList* tree, const QList<QPair<QTreeWidgetItem*, qint64>>& placed,
                    const QHash<qint64, QTreeWidgetItem*>& byKey, int valueColumn)
{
    for (const auto& [node, parentKey] : placed) {
        QTreeWidgetItem* parent = parentKey > 0 ? byKey.value(parentKey) : nullptr;
        bool cycle = !parent || parent == node;
        // Walks up from the parent as placed so far. If A names B and B names A, A goes below B
        // first; then B finds itself above A and stays at the top.
        for (QTreeWidgetItem* p = parent; p && !cycle; p = p->parent())
            cycle = p == node;
        if (cycle)
            continue;
        // Qt ignores addChild() for an item that still belongs to a tree, so the node is taken out
        // of the top level first.
        const int index = tree->indexOfTopLevelItem(node);
        if (index >= 0)
            tree->takeTopLevelItem(index);
        parent->addChild(node);
    }
    tree->setSortingEnabled(true);
    tree->sortByColumn(valueColumn, Qt::AscendingOrder);
}

void addGuideButtons(QWidget* window, QHBoxLayout* row, QPushButton*& ok, const char* okName, const QString& okText,
                     QPushButton*& leave, const char* leaveName, const QString& leaveText)
{
    row->addStretch(1);
    ok = new QPushButton(okText, window);
    ok->setObjectName(QString::fromLatin1(okName));
    leave = new QPushButton(leaveText, window);
    leave->setObjectName(QString::fromLatin1(leaveName));
    row->addWidget(ok);
    row->addWidget(leave);
}

void fillGuideWindow(QDialog* window, const std::function<void()>& formShow)
{
    try {
        formShow();
    } catch (const db::DbError& err) {
        shared::showMessage(shared::dbErrorText(err));
        // Queued because this runs while the window is still opening; the reject is carried out
        // once control is back in the event loop.
        QMetaObject::invokeMethod(window, &QDialog::reject, Qt::QueuedConnection);
    }
}
