/*
 * Provides the tree helpers shared by the rights windows, and the window that sets which menu
 * items a role may use. buildTree turns query rows into linked nodes, showTreePictures supplies
 * their icons and propagateOnClick passes a user's tick on to related nodes. In MenuRightsDialog,
 * loadRole keeps the nodes in m_rows and saveRole sends their ids and ticks back as arrays. Code
 * that sets ticks itself raises the guard first.
 */
#include "admin/MenuRightsDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/IMainWindow.h"

#include <QHash>
#include <QHeaderView>
#include <QStyle>

namespace adminkit {

// Works in two passes, creating all nodes and then linking them, so the order of the rows doesn't
// matter. Rows (5, parent 2) and (2, parent 0) put 5 under 2, and 2 at the top if no row has key
// 0.
QList<QTreeWidgetItem*> buildTree(TreeList* tree, db::Query& rows, const QString& key, const QString& parent,
                                  const std::function<void(QTreeWidgetItem*, const db::Query&)>& fill)
{
    // Deletes the old nodes, so a list returned by an earlier call must not be used any more.
    tree->clear();
    QList<QTreeWidgetItem*> nodes;
    QHash<QString, QTreeWidgetItem*> byKey;
    QList<QPair<QTreeWidgetItem*, QString>> parents;
    for (rows.first(); !rows.eof(); rows.next()) {
        auto* node = new QTreeWidgetItem;
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        fill(node, rows);
        nodes << node;
        // If a key occurs twice, both nodes are shown, but children go to the later one.
        byKey.insert(rows.fieldByName(key).toString(), node);
        parents << qMakePair(node, rows.fieldByName(parent).toString());
    }
    for (const auto& [node, parentKey] : parents) {
        QTreeWidgetItem* p = byKey.value(parentKey);
        // A row whose parent is unknown, or is the row itself, becomes a top item and isn't lost.
        if (p && p != node)
            p->addChild(node);
        else
            tree->addTopLevelItem(node);
    }
    tree->expandAll();
    // Done after linking, because the picture depends on whether a node has children.
    tree->updateImages();
    // Deep items keep their whole name readable.
    tree->resizeColumnToContents(0);
    return nodes;
}

std::unique_ptr<IconList> showTreePictures(TreeList* tree)
{
    auto pictures = std::make_unique<IconList>();
    // The order fixes the picture numbers 0 to 3 that the function below returns; it doesn't use
    // number 2.
    for (QStyle::StandardPixmap p : {QStyle::SP_DirClosedIcon, QStyle::SP_FileIcon, QStyle::SP_FileIcon, QStyle::SP_DirOpenIcon})
        pictures->add(tree->style()->standardIcon(p));
    tree->setImages(pictures.get());
    tree->setImageIndexFn([](const QTreeWidgetItem* node, bool) {
        if (node->childCount() == 0)
            return 1;
        return node->isExpanded() ? 3 : 0;
    });
    return pictures;
}

// The connection keeps the guard's address, so the flag must live as long as the tree can send
// signals.
void propagateOnClick(TreeList* tree, QList<int> columns, bool* guard)
{
    // Ticks set by propagateCheck emit itemChanged again; the raised guard makes those nested
    // calls return at once.
    QObject::connect(tree, &QTreeWidget::itemChanged, tree, [tree, columns, guard](QTreeWidgetItem* node, int column) {
        if (*guard || !columns.contains(column))
            return;
        *guard = true;
        propagateCheck(node, column, node->checkState(column) == Qt::Checked);
        tree->setCurrentItem(node);
        *guard = false;
    });
}

} // namespace adminkit

MenuRightsDialog::MenuRightsDialog(QWidget* parent)
    : RoleRightsDialog("frmAccessMenu", QStringLiteral("Доступ к пунктам меню"), parent)
{
    tvMenu = new TreeList(this);
    tvMenu->setObjectName(QStringLiteral("tvMenu"));
    tvMenu->setColumnCount(3);
    tvMenu->setHeaderLabels({QStringLiteral("Пункт меню"), QStringLiteral("Разрешить"), QStringLiteral("id")});
    tvMenu->setColumnHidden(2, true);
    body->addWidget(tvMenu);
    m_pictures = adminkit::showTreePictures(tvMenu);
    adminkit::propagateOnClick(tvMenu, {1}, &m_propagating);
}

// Placed where IconList is a complete type, as the unique_ptr member requires.
MenuRightsDialog::~MenuRightsDialog() = default;

void MenuRightsDialog::run()
{
    MenuRightsDialog window(mainWindowWidget());
    showingDbError([&window] { window.prepareOnShow(); });
    window.exec();
}

void MenuRightsDialog::prepareOnShow()
{
    // Comes before openRoles so that the change is in place when the role's menu rows are read. It
    // applies to the menu item itself, not to one role.
    session::connection().exec(QStringLiteral("update tMenu set Visible = 0 where EngName = 'mmMoveDB'"));
    openRoles();
}

void MenuRightsDialog::loadRole()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_MENU :@id_role"));
    q.setParam(QStringLiteral("id_role"), roleId());
    q.open();
    m_propagating = true;
    m_rows = adminkit::buildTree(tvMenu, q, QStringLiteral("id"), QStringLiteral("id_parent"),
                                 [](QTreeWidgetItem* n, const db::Query& r) {
                                     n->setText(0, r.fieldByName(QStringLiteral("RusName")).toString());
                                     n->setCheckState(1, r.flag(QStringLiteral("TYPE")) ? Qt::Checked : Qt::Unchecked);
                                     n->setText(2, r.fieldByName(QStringLiteral("id")).toString());
                                 });
    m_propagating = false;
}

void MenuRightsDialog::saveRole()
{
    // Position links the two lists: item 3 ticked and item 8 not give "{3,8}" and "{1,0}". All
    // rows are sent, changed or not.
    QStringList ids, types;
    for (QTreeWidgetItem* n : m_rows) {
        ids << n->text(2);
        types << (n->checkState(1) == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
    }
    db::Query q(session::connection(),
                QStringLiteral("select spSaveMenuRights(:@id_role, :@ids::integer[], :@types::smallint[])"));
    q.setParam(QStringLiteral("id_role"), roleId());
    q.setParam(QStringLiteral("ids"), QStringLiteral("{%1}").arg(ids.join(QLatin1Char(','))));
    q.setParam(QStringLiteral("types"), QStringLiteral("{%1}").arg(types.join(QLatin1Char(','))));
    q.open();
}
