/*
 * Moves users in and out of roles with two lists: on the left what is not yet linked to the chosen
 * user or role, on the right what is. The mode button decides which side is chosen in a combo box
 * and which is listed, and userMode, rowKey and the chosen ids all follow it. prepareOnShow fills
 * the combo boxes, and openGrids loads both lists from one query run twice. Adding and removing
 * write to the database at once, then reload the lists and select the moved row. There is no
 * separate save step.
 */
#include "admin/RoleMembershipDialog.h"

#include "admin/UsersWindow.h"
#include "admin/CardTemplatesWindow.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/ShowDbError.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The roles of a user (in = 1) or the other roles (in = 0).
const char* const kUserRoles =
    "select r.id_role, r.name, r.comment from tRole r where (exists (select 1 from tUserRole ur "
    "where ur.id_role = r.id_role and ur.id_user = :@id)) = (:@in = 1) order by r.name, r.id_role";
// The members of a role (deleted users too), or the other users.
const char* const kRoleUsers =
    "select u.id_user, u.name, case when coalesce(u.FIO, '') = '' then u.edWrite else u.FIO end as FIO, "
    "coalesce(u.\"delete\", 0) as \"delete\" from tUser u where (exists (select 1 from tUserRole ur "
    "where ur.id_user = u.id_user and ur.id_role = :@id)) = (:@in = 1) order by u.name, u.id_user";

} // namespace

// Builds the window without touching the database. The combo boxes are still empty at the end, so
// the closing modeChanged sets labels and visibility but loads no rows; prepareOnShow must follow.
RoleMembershipDialog::RoleMembershipDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("frmUserGroup"));
    setWindowTitle(QStringLiteral("Пользователи и группы"));
    resize(640, 420);
    auto* lay = new QVBoxLayout(this);
    auto* modes = new QHBoxLayout;
    rbUserGroup = new QRadioButton(QStringLiteral("Пользователь-группа"), this);
    rbUserGroup->setObjectName(QStringLiteral("rbUserGroup"));
    rbGroupUser = new QRadioButton(QStringLiteral("Группа-пользователь"), this);
    rbGroupUser->setObjectName(QStringLiteral("rbGroupUser"));
    rbUserGroup->setChecked(true);
    modes->addWidget(rbUserGroup);
    modes->addWidget(rbGroupUser);
    modes->addStretch(1);
    lay->addLayout(modes);
    auto* grids = new QGridLayout;
    lblLeft = new QLabel(this);
    lblRight = new QLabel(this);
    gridLeft = new GridView(this);
    gridLeft->setObjectName(QStringLiteral("gridLeft"));
    gridRight = new GridView(this);
    gridRight->setObjectName(QStringLiteral("gridRight"));
    qryLeft = new AdminModel(this);
    qryRight = new AdminModel(this);
    // Both models serve both modes, so they get the captions of role columns and of user columns
    // alike; openGrids picks the ones to show.
    for (AdminModel* m : {qryLeft, qryRight}) {
        m->setCaption(QStringLiteral("name"), QStringLiteral("Наименование"));
        m->setCaption(QStringLiteral("comment"), QStringLiteral("Комментарий"));
        m->setCaption(QStringLiteral("FIO"), QStringLiteral("ФИО"));
    }
    gridLeft->setModel(qryLeft);
    gridRight->setModel(qryRight);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    bbAdd = adminkit::button(this, middle, "bbAdd", QStringLiteral(">"));
    bbRemove = adminkit::button(this, middle, "bbRemove", QStringLiteral("<"));
    middle->addStretch(1);
    grids->addWidget(lblLeft, 0, 0);
    grids->addWidget(lblRight, 0, 2);
    grids->addWidget(gridLeft, 1, 0);
    grids->addLayout(middle, 1, 1);
    grids->addWidget(gridRight, 1, 2);
    lay->addLayout(grids, 1);
    auto* chooser = new QHBoxLayout;
    lblChooser = new QLabel(this);
    cbUser = new QComboBox(this);
    cbUser->setObjectName(QStringLiteral("cbUser"));
    cbGroup = new QComboBox(this);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    chooser->addWidget(lblChooser);
    chooser->addWidget(cbUser, 1);
    chooser->addWidget(cbGroup, 1);
    lay->addLayout(chooser);

    connect(rbUserGroup, &QRadioButton::toggled, this, [this] { showingDbError([this] { modeChanged(); }); });
    // activated comes from the user's choice and not from setCurrentIndex, which is why
    // prepareOnShow calls refresh itself.
    for (QComboBox* cb : {cbUser, cbGroup})
        connect(cb, &QComboBox::activated, this, [this] { showingDbError([this] { refresh(); }); });
    connect(bbAdd, &QPushButton::clicked, this, [this] { showingDbError([this] { bbAddClick(); }); });
    connect(bbRemove, &QPushButton::clicked, this, [this] { showingDbError([this] { bbRemoveClick(); }); });
    // A double click does the same as the button that moves a row away from that list: the left
    // one adds, the right one removes.
    connect(gridLeft->view(), &QAbstractItemView::doubleClicked, this,
            [this] { showingDbError([this] { bbAddClick(); }); });
    connect(gridRight->view(), &QAbstractItemView::doubleClicked, this,
            [this] { showingDbError([this] { bbRemoveClick(); }); });
    shared::restoreWindowPlace(this);
    modeChanged();
}

void RoleMembershipDialog::run()
{
    RoleMembershipDialog window(adminkit::dialogParent());
    showingDbError([&window] { window.prepareOnShow(); });
    window.exec();
    shared::saveWindowPlace(&window);
}

bool RoleMembershipDialog::userMode() const
{
    return rbUserGroup->isChecked();
}

// 0 stands for no choice. The button handlers test for it before they write anything.
int RoleMembershipDialog::chosenUser() const
{
    return cbUser->currentIndex() >= 0 ? cbUser->currentData().toInt() : 0;
}

int RoleMembershipDialog::chosenRole() const
{
    return cbGroup->currentIndex() >= 0 ? cbGroup->currentData().toInt() : 0;
}

// The key column of both lists. They hold the side that is not chosen in the combo box, so with a
// user chosen the rows are roles.
QString RoleMembershipDialog::rowKey() const
{
    return userMode() ? QStringLiteral("id_role") : QStringLiteral("id_user");
}

// Fills both combo boxes, selects a starting user and loads the lists. The ids are stored as item
// data, since the visible text is only a label made of the name and, when there is one, the full
// name or comment.
void RoleMembershipDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    cbUser->clear();
    // A null "delete" counts as not deleted here. When FIO is empty the text of edWrite takes its
    // place, as in the list of a role's members.
    db::Query users(cn,
                    QStringLiteral("select id_user, name, case when coalesce(FIO, '') = '' then edWrite else FIO end "
                                   "as FIO from tUser where coalesce(\"delete\", 0) = 0 order by name"));
    users.open();
    for (users.first(); !users.eof(); users.next()) {
        const QString fio = users.fieldByName(QStringLiteral("FIO")).toString();
        cbUser->addItem(users.fieldByName(QStringLiteral("name")).toString()
                            + (fio.isEmpty() ? QString() : QStringLiteral(" — ") + fio),
                        users.fieldByName(QStringLiteral("id_user")));
    }
    cbGroup->clear();
    db::Query roles(cn, QStringLiteral("select id_role, name, comment from tRole order by name"));
    roles.open();
    for (roles.first(); !roles.eof(); roles.next()) {
        const QString comment = roles.fieldByName(QStringLiteral("comment")).toString();
        cbGroup->addItem(roles.fieldByName(QStringLiteral("name")).toString()
                             + (comment.isEmpty() ? QString() : QStringLiteral(" — ") + comment),
                         roles.fieldByName(QStringLiteral("id_role")));
    }
    cbGroup->setCurrentIndex(cbGroup->count() > 0 ? 0 : -1);
    // The users window's current user, found by name.
    int start = 0;
    // Without that window, without rows in it, or when its user is deleted, start ends up as 0. If
    // several users share the name, the one with the lowest id is taken.
    UsersWindow* hub = UsersWindow::instance();
    if (hub && hub->hasRows()) {
        db::Query q(cn,
                    QStringLiteral("select id_user from tUser where name = :@name and coalesce(\"delete\", 0) = 0 "
                                   "order by id_user limit 1"));
        q.setParam(QStringLiteral("name"), hub->currentName());
        q.open();
        start = q.valueOrNull(QStringLiteral("id_user")).toInt();
    }
    // An id that is not in the list, such as the 0 above, gives -1 from findData and so selects
    // the first user.
    cbUser->setCurrentIndex(qMax(0, cbUser->findData(start)));
    if (cbUser->count() > 0)
        refresh();
}

// Swaps the combo box and the captions for the chosen mode and reloads the lists. The counts are
// checked because the constructor calls this before there is anything to load.
void RoleMembershipDialog::modeChanged()
{
    const bool user = userMode();
    lblChooser->setText(user ? QStringLiteral("Пользователь") : QStringLiteral("Группа"));
    cbUser->setVisible(user);
    cbGroup->setVisible(!user);
    lblLeft->setText(user ? QStringLiteral("Не входит в группы") : QStringLiteral("Не входят пользователи"));
    lblRight->setText(user ? QStringLiteral("Входит в группы:") : QStringLiteral("Входят пользователи:"));
    if (cbUser->count() > 0 || cbGroup->count() > 0)
        refresh();
}

// Reloads both lists, then selects a row by key in either of them. A keep argument of 0 means that
// no row is looked for on that side. The keys must fit the current mode: role ids with a user
// chosen, user ids with a role chosen.
void RoleMembershipDialog::openGrids(int keepLeft, int keepRight)
{
    const bool user = userMode();
    const QString sql = QString::fromLatin1(user ? kUserRoles : kRoleUsers);
    // With no role chosen the id is -1. As long as no membership has that id, all users land on
    // the left and the right list is empty.
    const int id = user ? chosenUser() : (chosenRole() != 0 ? chosenRole() : -1);
    // The query keeps a row when its membership equals (in = 1), so 0 gives the rest and 1 the
    // members. For a user in roles 2 and 5 out of 1, 2 and 5, the left list gets 1 and the right
    // one 2 and 5.
    for (auto [model, in] : {std::pair{qryLeft, 0}, std::pair{qryRight, 1}}) {
        db::Query q(session::connection(), sql);
        q.setParam(QStringLiteral("id"), id);
        q.setParam(QStringLiteral("in"), in);
        adminkit::fill(model, q);
    }
    const QStringList shown = user ? QStringList{QStringLiteral("name"), QStringLiteral("comment")}
                                   : QStringList{QStringLiteral("name"), QStringLiteral("FIO")};
    adminkit::showColumns(gridLeft, shown);
    adminkit::showColumns(gridRight, shown);
    if (keepLeft != 0)
        adminkit::locate(gridLeft, qryLeft, rowKey(), keepLeft);
    if (keepRight != 0)
        adminkit::locate(gridRight, qryRight, rowKey(), keepRight);
}

// Reloads the lists for the current choice and moves the users window, if there is one, to the
// user chosen in cbUser. That last step also runs in the role mode, where cbUser is hidden but
// keeps its choice.
void RoleMembershipDialog::refresh()
{
    if (userMode()) {
        // Read before the reload, which replaces the rows. After an addition the role selected on
        // the left has moved to the right, and this key finds it there.
        const QVariant left = adminkit::current(gridLeft, qryLeft, rowKey());
        openGrids(0, left.isValid() ? left.toInt() : -1);
        gridRight->setFocus();
    } else {
        openGrids(0, 0);
    }
    UsersWindow* users = UsersWindow::instance();
    if (users && chosenUser() != 0) {
        db::Query q(session::connection(), QStringLiteral("select name from tUser where id_user=:@id"));
        q.setParam(QStringLiteral("id"), chosenUser());
        q.open();
        // The row is found by name, so the name is first read from the database by id; the text in
        // cbUser may carry the full name as well.
        adminkit::locate(users->listGrid, users->qryUser, QStringLiteral("name"),
                         q.valueOrNull(QStringLiteral("name")));
    }
}

// Adds one membership: one id comes from the combo box, the other from the current row on the
// left, swapped by mode. A newcomer may also receive a card setup, after which the lists are
// reloaded.
void RoleMembershipDialog::bbAddClick()
{
    const bool user = userMode();
    const int idUser = user ? chosenUser() : adminkit::current(gridLeft, qryLeft, QStringLiteral("id_user")).toInt();
    const int idRole = user ? adminkit::current(gridLeft, qryLeft, QStringLiteral("id_role")).toInt() : chosenRole();
    // A missing row or choice comes out as 0, so one test covers an empty list and an empty combo
    // box in both modes.
    if (idUser == 0 || idRole == 0) {
        shared::showMessage(user ? QStringLiteral("Выберите в левом списке группу, в которую нужно включить пользователя.")
                                         : QStringLiteral("Выберите в левом списке пользователя, которого нужно включить в группу."));
        return;
    }
    db::Connection& cn = session::connection();
    db::Query add(cn, QStringLiteral("exec spUserRoleAdd :@id_user, :@id_role"));
    add.setParam(QStringLiteral("id_user"), idUser);
    add.setParam(QStringLiteral("id_role"), idRole);
    add.execSQL();

    // A newcomer without a card design gets the card of the role's first other member.
    db::Query design(cn,
                     QStringLiteral("select (select count(*) from contacts_design where id_user=:@id) "
                                    "+ (select count(*) from component_position where id_user=:@id) as KOL"));
    design.setParam(QStringLiteral("id"), idUser);
    design.open();
    if (design.fieldByName(QStringLiteral("KOL")).toInt() == 0) {
        // The new membership is already written, so the user has to be excluded or could be found
        // as the source. The other member with the lowest id is taken; if the role has none,
        // nothing is copied.
        db::Query other(cn,
                        QStringLiteral("select id_user from tUserRole where id_user<>:@id_user and id_role=:@id_role "
                                       "order by id_user limit 1"));
        other.setParam(QStringLiteral("id_user"), idUser);
        other.setParam(QStringLiteral("id_role"), idRole);
        other.open();
        if (!other.isEmpty()) {
            const int withoutStatement =
                CardTemplatesWindow::copyWholeSetup(other.fieldByName(QStringLiteral("id_user")).toInt(), idUser);
            // The table is rebuilt after the copy, and only when there is a main window on screen.
            if (mainWindow() && mainWindow()->mainWidget()->isVisible())
                mainWindow()->restructureTable();
            // copyWholeSetup returns a count; above zero, the user is told about it once the copy
            // is done.
            if (withoutStatement > 0)
                shared::showMessage(CardTemplatesWindow::labelsWithoutStatementText(withoutStatement));
        }
    }
    // Must come last and without an earlier reload, since refresh reads the row still selected on
    // the left to find it again on the right.
    refresh();
}

// The counterpart of bbAddClick, with the listed id taken from the right list. It removes the
// membership only and leaves the user's card design as it is.
void RoleMembershipDialog::bbRemoveClick()
{
    const bool user = userMode();
    const int idUser = user ? chosenUser() : adminkit::current(gridRight, qryRight, QStringLiteral("id_user")).toInt();
    const int idRole = user ? adminkit::current(gridRight, qryRight, QStringLiteral("id_role")).toInt() : chosenRole();
    if (idUser == 0 || idRole == 0) {
        shared::showMessage(user ? QStringLiteral("Выберите в правом списке группу, из которой нужно исключить пользователя.")
                                         : QStringLiteral("Выберите в правом списке пользователя, которого нужно исключить из группы."));
        return;
    }
    db::Connection& cn = session::connection();
    // User 1 cannot be taken out of role 1. Other users can leave that role, and user 1 can leave
    // other roles. The role's name is read from the database for the message, so a renamed role is
    // shown under its present name.
    if (idUser == 1 && idRole == 1) {
        db::Query name(cn, QStringLiteral("select name from tRole where id_role=1"));
        name.open();
        shared::showMessage(QStringLiteral("Владелец базы всегда входит в группу") + QStringLiteral(" ")
                                    + name.valueOrNull(QStringLiteral("name")).toString());
        return;
    }
    db::Query q(cn, QStringLiteral("exec spUserRoleRemove :@id_user, :@id_role"));
    q.setParam(QStringLiteral("id_user"), idUser);
    q.setParam(QStringLiteral("id_role"), idRole);
    q.execSQL();
    // The removed row is now on the left, so it is selected there by the key of the mode: taking
    // user 7 out of role 3 looks for 3 with the user chosen and for 7 with the role chosen.
    // openGrids is called directly because refresh would look on the right and set the focus
    // there.
    openGrids(user ? idRole : idUser, 0);
    gridLeft->setFocus();
}
