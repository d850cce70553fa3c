/*
 * Lets an administrator choose, role by role, which tree folders are visible and which of those
 * are read only. loadRole fills tvTree from SELECT_TREEROLE and keeps the nodes in m_rows;
 * saveRole walks the same list and sends every folder back in one spSaveTreeRights call.
 * m_propagating is shared with the tick handler and must be true while code, not the user, sets
 * ticks. Role 1 is shown with fixed ticks and is never saved.
 */
#include "admin/FolderRightsDialog.h"

#include "admin/MenuRightsDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/IMainWindow.h"

#include <QLabel>

FolderRightsDialog::FolderRightsDialog(QWidget* parent)
    : RoleRightsDialog("frmTreeDen", QStringLiteral("Доступ к ветвям дерева"), parent)
{
    tvTree = new TreeList(this);
    tvTree->setObjectName(QStringLiteral("tvTree"));
    tvTree->setColumnCount(5);
    tvTree->setHeaderLabels({QStringLiteral("Ветвь"), QStringLiteral("Разрешить"), QStringLiteral("Только чтение"),
                             QStringLiteral("id"), QStringLiteral("id_tree")});
    // Column 3 carries the id that saveRole reads back from the node's text, so hide these columns
    // but don't remove or renumber them.
    tvTree->setColumnHidden(3, true);
    tvTree->setColumnHidden(4, true);
    lblAllFolders = new QLabel(QStringLiteral("Администраторы видят и изменяют все ветви дерева: права этой группы "
                                              "не настраиваются."),
                               this);
    lblAllFolders->setObjectName(QStringLiteral("lblAllFolders"));
    lblAllFolders->setWordWrap(true);
    lblAllFolders->hide();
    body->addWidget(lblAllFolders);
    body->addWidget(tvTree);
    // The tree is given only a raw pointer to the pictures, so the window has to hold on to the
    // list.
    m_pictures = adminkit::showTreePictures(tvTree);
    // An allowed folder allows those above it and a denied one denies those
    // below; read only is set for each folder alone.
    adminkit::propagateOnClick(tvTree, {1}, &m_propagating);
}

// Defined here because the header only forward-declares IconList, and unique_ptr needs the full
// type to delete it.
FolderRightsDialog::~FolderRightsDialog() = default;

void FolderRightsDialog::run()
{
    FolderRightsDialog window(mainWindowWidget());
    showingDbError([&window] { window.openRoles(); });
    window.exec();
}

void FolderRightsDialog::loadRole()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_TREEROLE :@id_role"));
    q.setParam(QStringLiteral("id_role"), roleId());
    q.open();
    m_propagating = true;
    // buildTree deletes the earlier nodes, so m_rows must be replaced on every load. New nodes are
    // filled before they join the tree; the guard matters most for the administrators' loop below,
    // where ticking an attached node emits itemChanged.
    m_rows = adminkit::buildTree(
        tvTree, q, QStringLiteral("id_tree"), QStringLiteral("id_parent"), [](QTreeWidgetItem* n, const db::Query& r) {
            n->setText(0, r.fieldByName(QStringLiteral("name")).toString());
            n->setCheckState(1, r.flag(QStringLiteral("Den")) ? Qt::Checked : Qt::Unchecked);
            n->setCheckState(2, r.flag(QStringLiteral("ReadOnly")) ? Qt::Checked : Qt::Unchecked);
            n->setText(3, r.fieldByName(QStringLiteral("id")).toString());
            n->setText(4, r.fieldByName(QStringLiteral("id_tree")).toString());
        });
    // The administrators' role sees and changes every folder whatever its
    // rows hold: its ticks show that and cannot be changed.
    const bool administrators = roleId() == 1;
    lblAllFolders->setVisible(administrators);
    if (administrators)
        for (QTreeWidgetItem* n : m_rows) {
            n->setCheckState(1, Qt::Checked);
            n->setCheckState(2, Qt::Unchecked);
            // The ticks stay drawn but can't be clicked. Nothing has to undo this, as the next
            // load creates new nodes.
            n->setFlags(n->flags() & ~Qt::ItemIsUserCheckable);
        }
    m_propagating = false;
}

void FolderRightsDialog::saveRole()
{
    // The administrators' role keeps every folder: nothing is written for it.
    if (roleId() == 1)
        return;
    // The three lists run in parallel: folder 7 allowed and folder 9 denied but read only give
    // "{7,9}", "{1,0}" and "{0,1}". An empty tree gives "{}", an empty array.
    QStringList ids, den, readOnly;
    for (QTreeWidgetItem* n : m_rows) {
        ids << n->text(3);
        den << (n->checkState(1) == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
        readOnly << (n->checkState(2) == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
    }
    db::Query q(session::connection(),
                QStringLiteral("select spSaveTreeRights(:@id_role, :@ids::bigint[], "
                               ":@den::smallint[], :@ro::smallint[])"));
    q.setParam(QStringLiteral("id_role"), roleId());
    q.setParam(QStringLiteral("ids"), QStringLiteral("{%1}").arg(ids.join(QLatin1Char(','))));
    q.setParam(QStringLiteral("den"), QStringLiteral("{%1}").arg(den.join(QLatin1Char(','))));
    q.setParam(QStringLiteral("ro"), QStringLiteral("{%1}").arg(readOnly.join(QLatin1Char(','))));
    q.open();
}
