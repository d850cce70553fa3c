/*
 * Shows one tick per role for the right to edit the folder tree and applies the result to the
 * running program. prepareOnShow has to run before the window is shown, since it creates missing
 * tUserTree rows and fills qryTree. Clicks change only that model; bbApplyClick writes all its
 * rows at once, then rereads the current user's right and adjusts the main window.
 */
#include "admin/FolderTreeEditRightsDialog.h"

#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <tuple>

FolderTreeEditRightsDialog::FolderTreeEditRightsDialog(QWidget* parent)
    : AdminDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmEditMainTree"));
    setWindowTitle(QStringLiteral("Доступ к изменению дерева"));
    resize(420, 380);
    auto* lay = new QVBoxLayout(this);
    grid = new GridView(this);
    grid->setObjectName(QStringLiteral("grid"));
    qryTree = new AdminModel(this);
    qryTree->setCaption(QStringLiteral("name"), QStringLiteral("Группа"));
    qryTree->setCaption(QStringLiteral("edit_tree"), QStringLiteral("Редактирование дерева"));
    qryTree->setCheckColumn(QStringLiteral("edit_tree"));
    grid->setModel(qryTree);
    // The clicked index belongs to the view, so its row is translated to the model's row before
    // the tick is changed.
    connect(grid->view(), &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { qryTree->toggle(grid->gridModel()->sourceRow(i), i.column()); });
    lay->addWidget(grid, 1);
    std::tie(bbApply, bbExit) =
        adminkit::buttonRow(this, lay, "bbApply", QStringLiteral("Применить"), "bbExit", QStringLiteral("Выход"));
    // An error thrown in bbApplyClick skips its final accept(), so the window stays open with the
    // ticks as the user set them.
    connect(bbApply, &QPushButton::clicked, this, [this] { showingDbError([this] { bbApplyClick(); }); });
    connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

void FolderTreeEditRightsDialog::run()
{
    FolderTreeEditRightsDialog window(mainWindowWidget());
    showingDbError([&window] { window.prepareOnShow(); });
    window.exec();
}

void FolderTreeEditRightsDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    // Opening the window already writes: a role with no tUserTree row gets one with the right off.
    // Without it the inner join below would leave the role out, and there would be no id to save
    // under. A second run adds nothing.
    cn.exec(QStringLiteral("insert into tUserTree (id_role, Edit_Tree) select r.id_role, 0 from tRole r "
                           "where not exists (select 1 from tUserTree t where t.id_role = r.id_role)"));
    // A role with two tUserTree rows is listed twice, each line with its own id.
    db::Query q(cn,
                QStringLiteral("select r.id_role, r.name, coalesce(t.Edit_Tree, 0) as edit_tree, t.id "
                               "from tRole r join tUserTree t on t.id_role = r.id_role order by r.name, t.id"));
    adminkit::fill(qryTree, q);
    adminkit::showColumns(grid, {QStringLiteral("name"), QStringLiteral("edit_tree")});
}

void FolderTreeEditRightsDialog::bbApplyClick()
{
    db::Connection& cn = session::connection();
    db::Query q(cn, QStringLiteral("select spSaveEditTree(:@ids::integer[], :@edit::smallint[])"));
    // Both arrays are taken from the same model and are matched by position. The ids are those of
    // tUserTree rows, not of roles.
    q.setParam(QStringLiteral("ids"), adminkit::arrayOf(qryTree, QStringLiteral("id")));
    q.setParam(QStringLiteral("edit"), adminkit::arrayOf(qryTree, QStringLiteral("edit_tree")));
    q.open();
    // The running program follows the current user's right at once.
    if (mainWindow()) {
        // One permitting role is enough: values 0 and 1 give a maximum of 1. For a user without
        // roles the maximum is null, which toInt() turns into 0, so the right is off.
        db::Query right(cn,
                        QStringLiteral("select max(cast(Edit_Tree as int)) as ACCESS from tUserTree where id_role in "
                                       "(select id_role from tUserRole where id_user=:@id_user)"));
        right.setParam(QStringLiteral("id_user"), currentUserId);
        right.open();
        const bool edit = right.valueOrNull(QStringLiteral("ACCESS")).toInt() > 0;
        // Both outcomes are applied, so a right just granted brings the menu and toolbar back and
        // a withdrawn one removes them.
        mainWindow()->setFolderTreePopup(edit ? mainWindow()->folderTreeMenu() : nullptr);
        if (mainWindow()->folderToolBar())
            mainWindow()->folderToolBar()->setVisible(edit);
    }
    accept();
}
