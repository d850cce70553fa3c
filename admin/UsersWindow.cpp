/*
 * Shows the users, and card users when the current user's switch is on, and starts the commands
 * that add, delete, restore and edit them. Card users share the list under negated ids, and the
 * sign of the current id decides which procedure a command calls or whether it is refused with a
 * message. openUsers() is the one place that loads the list: showing the window, choosing a radio
 * button, deleting and restoring all go through it. It also sets the menu and columns to fit the
 * chosen part of the list. Buttons and menu items are wired from one table, so both run the same
 * handler.
 */
#include "admin/UsersWindow.h"

#include "admin/Log.h"
#include "admin/RolesDialog.h"
#include "admin/SqlScriptRightsWindow.h"
#include "admin/NewUserDialog.h"
#include "admin/RoleMembershipDialog.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/ShowDbError.h"
#include "shell/SingleWindow.h"
#include "shell/Swallow.h"
#include "shell/CardServices.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Users first, then (with the card-user switch on) card users under their ids
// negated; the chosen part of the list only.
const char* const kUserList =
    "select x.* from ("
    " select 1 as part, u.id_user, u.name, u.edWrite, coalesce(u.postWrite, 0) as postWrite,"
    "  coalesce(u.changeUser, 0) as changeUser, u.FIO, u.Email, u.Place, u.Office, u.Room, u.Phone1, u.Phone2,"
    "  coalesce(u.BitCloseTunnel, 0) as BitCloseTunnel, coalesce(u.\"delete\", 0) as \"delete\", 0 as id_user_sour"
    " from tUser u"
    " union all"
    " select 2, -c.id_user, c.name, c.edWrite, coalesce(c.postWrite, 0), coalesce(c.changeUser, 0), c.FIO, c.Email,"
    "  c.Place, c.Office, c.Room, c.Phone1, c.Phone2, coalesce(c.BitCloseTunnel, 0), coalesce(c.\"delete\", 0),"
    "  coalesce(c.id_user_sour, 0)"
    " from tUserClient c where :@cards = 1"
    ") x where (:@all = 1 or x.\"delete\" = :@deleted) order by x.part, abs(x.id_user)";

// Shared by showEvent() and done(), which must restore and save the layout under the same key.
const QString kUserGridKey = QStringLiteral("frmDeleteUser\\dxDBGrid");

} // namespace

UsersWindow::UsersWindow(QWidget* parent)
    : AdminDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("frmDeleteUser"));
    setWindowTitle(QStringLiteral("Пользователи и права"));
    resize(640, 420);

    auto* lay = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    qryUser = new AdminModel(this);
    qryUser->setCaption(QStringLiteral("name"), QStringLiteral("Пользователь"));
    qryUser->setCaption(QStringLiteral("edWrite"), QStringLiteral("Описание"));
    qryUser->setCaption(QStringLiteral("delete"), QStringLiteral("Удалён"));
    qryUser->setCaption(QStringLiteral("id_user_sour"), QStringLiteral("Карточка"));
    listGrid->setModel(qryUser);
    // Changes only how the cells look; the model keeps the raw values that the commands read.
    // Before the first load there is no result, and a cell may have no source row, so both are
    // checked first.
    listGrid->setCellStyleHook([this](GridView::CellStyle& cell) {
        if (!qryUser->result() || cell.sourceRow < 0)
            return;
        // Lower-cased so that the comparisons below work whatever case the column name arrives in.
        const QString column = qryUser->result()->columnName(cell.column).toLower();
        if (column == QLatin1String("delete")) {
            cell.text = db::flagValue(qryUser->value(cell.sourceRow, cell.column)) ? QStringLiteral("✔") : QString();
            // The yellow background applies only to the selected row's cell in this column.
            if (cell.selected)
                cell.background = QColor(Qt::yellow);
        } else if (column == QLatin1String("id_user_sour")) {
            // The query gives ordinary users a source id of 0, so any other value marks a card
            // user.
            cell.text = qryUser->value(cell.sourceRow, cell.column).toString() != QLatin1String("0")
                ? QStringLiteral("Для карточки")
                : QString();
        }
    });
    left->addWidget(listGrid, 1);
    auto* radios = new QHBoxLayout;
    rbCurrent = new QRadioButton(QStringLiteral("Текущие"), this);
    rbCurrent->setObjectName(QStringLiteral("rbCurrent"));
    rbWithDeleted = new QRadioButton(QStringLiteral("Вместе с удаленными"), this);
    rbWithDeleted->setObjectName(QStringLiteral("rbWithDeleted"));
    rbDeleted = new QRadioButton(QStringLiteral("Удаленные"), this);
    rbDeleted->setObjectName(QStringLiteral("rbDeleted"));
    // Set before the signals are connected, so this does not start a load; the first one comes
    // from showEvent().
    rbCurrent->setChecked(true);
    for (QRadioButton* rb : {rbCurrent, rbWithDeleted, rbDeleted}) {
        radios->addWidget(rb);
        // A switch sends toggled twice, once for the button going off and once for the one going
        // on. Testing for on gives one reload per choice.
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                showingDbError([this] { openUsers(); });
        });
    }
    radios->addStretch(1);
    left->addLayout(radios);
    lay->addLayout(left, 1);

    auto* buttons = new QVBoxLayout;
    addButton = adminkit::button(this, buttons, "BitBtn1", QStringLiteral("Добавить"));
    bbSave = adminkit::button(this, buttons, "bbSave", QStringLiteral("Удалить"));
    bbGroup = adminkit::button(this, buttons, "bbGroup", QStringLiteral("Группы"));
    bbUserGroup = adminkit::button(this, buttons, "bbUserGroup", QStringLiteral("Польз.-Группа"));
    bbChangePwd = adminkit::button(this, buttons, "bbChangePwd", QStringLiteral("Пароль"));
    bbEdit = adminkit::button(this, buttons, "bbEdit", QStringLiteral("Изм. польз."));
    // Created without a caption; the icon and the tool tip tell the user what it is.
    bbSql = adminkit::button(this, buttons, "bbSql", QString());
    bbSql->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    bbSql->setToolTip(QStringLiteral("SQL-script"));
    buttons->addStretch(1);
    bbNone = adminkit::button(this, buttons, "bbNone", QStringLiteral("Выход"));
    lay->addLayout(buttons);

    pmUser = new QMenu(this);
    pmUser->setObjectName(QStringLiteral("pmUser"));
    auto item = [this](const char* name, const QString& caption) {
        QAction* a = pmUser->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    pmAdd = item("pmAdd", QStringLiteral("Добавить пользователя"));
    pmDel = item("pmDel", QStringLiteral("Удалить пользователя"));
    pmGroup = item("pmGroup", QStringLiteral("Группы"));
    pmUserGroup = item("pmUserGroup", QStringLiteral("Польз.-Группа"));
    pmPWD = item("pmPWD", QStringLiteral("Пароль"));
    pmEditUser = item("pmEditUser", QStringLiteral("Изм. польз."));
    mmRedo = item("mmRedo", QStringLiteral("Вернуть"));
    listGrid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The requested point is in viewport coordinates, so it is the viewport that maps it to the
    // screen.
    connect(listGrid->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmUser->popup(listGrid->view()->viewport()->mapToGlobal(p)); });

    using Handler = void (UsersWindow::*)();
    // One row per command: the button, the menu item and their common handler. A null pointer
    // means the command has no such counterpart: the SQL window has only a button, restoring only
    // a menu item.
    const std::tuple<QPushButton*, QAction*, Handler> commands[] = {
        {addButton, pmAdd, &UsersWindow::addUserClicked},
        {bbSave, pmDel, &UsersWindow::bbSaveClick},
        {bbGroup, pmGroup, &UsersWindow::bbGroupClick},
        {bbUserGroup, pmUserGroup, &UsersWindow::bbUserGroupClick},
        {bbChangePwd, pmPWD, &UsersWindow::bbChangePwdClick},
        {bbEdit, pmEditUser, &UsersWindow::bbEditClick},
        {bbSql, nullptr, &UsersWindow::bbSqlClick},
        {nullptr, mmRedo, &UsersWindow::mmRedoClick},
    };
    for (const auto& [btn, action, handler] : commands) {
        // The handler is copied into the lambda because the table is gone when the constructor
        // returns, long before a click arrives.
        auto run = [this, h = handler] { showingDbError([this, h] { (this->*h)(); }); };
        if (btn)
            connect(btn, &QPushButton::clicked, this, run);
        if (action)
            onTriggered(action, this, run);
    }
    // A double click does the same as the user-group button, including the message for card users.
    connect(listGrid->view(), &QAbstractItemView::doubleClicked, this,
            [this] { showingDbError([this] { bbUserGroupClick(); }); });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);

    shared::restoreWindowPlace(this);
}

void UsersWindow::run()
{
    shared::closeCard();
    execSingleWindow<UsersWindow>();
}

// Loads here rather than in the constructor, so the list is read afresh when the window is shown
// again.
void UsersWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    listGrid->restoreLayout(kUserGridKey);
    showingDbError([this] { openUsers(); });
}

// QDialog brings accept, reject and the title bar's close button here, so the layout is saved
// whichever way the dialog ends.
void UsersWindow::done(int result)
{
    listGrid->saveLayout(kUserGridKey);
    AdminDialog::done(result);
}

// Reloads the list for the chosen radio button and tries to keep the same user current. It also
// reads the card-user switch again, so a changed setting takes effect at the next reload.
void UsersWindow::openUsers()
{
    // Must be read before fill() replaces the rows.
    const QVariant keep = adminkit::current(listGrid, qryUser, QStringLiteral("id_user"));
    {
        db::Query card(session::connection(),
                       QStringLiteral("select count(id_user) as Res from tMenuAddingCard "
                                      "where id_user=:@id_user and id_menu=154 and Checked=1"));
        card.setParam(QStringLiteral("id_user"), currentUserId);
        card.open();
        // One checked row is enough to turn the switch on; with none the count is 0 and card users
        // are left out of the list.
        cardUsers = card.fieldByName(QStringLiteral("Res")).toInt() > 0;
    }
    const bool deletedOnly = rbDeleted->isChecked();
    // With only deleted users listed, the menu offers just the restore command; in the other two
    // views it offers everything but that.
    for (QAction* a : {pmAdd, pmDel, pmGroup, pmUserGroup, pmPWD, pmEditUser})
        a->setVisible(!deletedOnly);
    mmRedo->setVisible(deletedOnly);

    db::Query q(session::connection(), QString::fromLatin1(kUserList));
    // With all = 1 the query ignores deleted. The three choices give all/deleted as 0/0 for
    // current users, 1/0 for current and deleted together, and 0/1 for deleted only.
    q.setParam(QStringLiteral("cards"), cardUsers ? 1 : 0);
    q.setParam(QStringLiteral("all"), rbWithDeleted->isChecked() ? 1 : 0);
    q.setParam(QStringLiteral("deleted"), deletedOnly ? 1 : 0);
    adminkit::fill(qryUser, q);

    QStringList shown{QStringLiteral("name"), QStringLiteral("edWrite")};
    // In the current view no row is marked deleted, so the column would be blank.
    if (!rbCurrent->isChecked())
        shown << QStringLiteral("delete");
    if (cardUsers)
        shown << QStringLiteral("id_user_sour");
    adminkit::showColumns(listGrid, shown);
    // Falls back to the first row when there was no user to keep or he is not in the new list, for
    // instance when the view no longer includes him. An empty list gets no current row.
    if (!keep.isValid() || !locateUser(keep.toInt())) {
        if (qryUser->rowCount() > 0)
            listGrid->setCurrentSourceRow(0);
    }
}

// Takes the signed id: 5 is user 5 and -5 is card user 5, two different rows.
bool UsersWindow::locateUser(int idUser)
{
    return adminkit::locate(listGrid, qryUser, QStringLiteral("id_user"), idUser);
}

// Both tests are needed, since a filled list may still have no current row.
bool UsersWindow::hasRows() const
{
    return qryUser->rowCount() > 0 && listGrid->currentSourceRow() >= 0;
}

// Without a value this returns 0, which is neither an ordinary user (above 0) nor a card user
// (below 0). Callers therefore test hasRows() first or treat 0 as nobody.
int UsersWindow::currentId() const
{
    return adminkit::current(listGrid, qryUser, QStringLiteral("id_user")).toInt();
}

QString UsersWindow::currentName() const
{
    return adminkit::current(listGrid, qryUser, QStringLiteral("name")).toString();
}

// The ordinary user whose rights a card user has; 0 in the rows of ordinary users.
int UsersWindow::currentSource() const
{
    return adminkit::current(listGrid, qryUser, QStringLiteral("id_user_sour")).toInt();
}

void UsersWindow::addUserClicked()
{
    NewUserDialog::run();
}

void UsersWindow::bbSaveClick()
{
    if (!hasRows())
        return;
    if (!adminkit::confirm(QStringLiteral("Вы уверены, что желаете удалить пользователя?"), QStringLiteral("Удаление")))
        return;
    // Both are read before the delete, while the row is still current.
    const int id = currentId();
    const QString name = currentName();
    runCommand([&] {
        // An ordinary user is deleted by name, a card user by id with the sign taken off: -7 calls
        // spUserClientDelete with 7.
        if (id > 0) {
            db::Query q(session::connection(), QStringLiteral("exec DELETE_USER :@UserName"));
            q.setParam(QStringLiteral("UserName"), name);
            q.execSQL();
        } else if (id < 0) {
            db::Query q(session::connection(), QStringLiteral("exec spUserClientDelete :@id_user"));
            q.setParam(QStringLiteral("id_user"), -id);
            q.execSQL();
        }
    });
    openUsers();
}

void UsersWindow::mmRedoClick()
{
    // Only ordinary users can be restored here; for a card user the command ends without a
    // question.
    if (!hasRows() || currentId() <= 0)
        return;
    if (!adminkit::confirm(QStringLiteral("Вернуть удаленного пользователя?"), QStringLiteral("Возврат")))
        return;
    db::Query q(session::connection(), QStringLiteral("exec spUserRestore :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentId());
    q.execSQL();
    openUsers();
}

// Card users have no groups of their own, so the group commands ask this first and open their
// dialogs only on false. An empty list or an ordinary user also gives false.
bool UsersWindow::cardUserMessage()
{
    if (!hasRows() || currentId() >= 0)
        return false;
    db::Query q(session::connection(), QStringLiteral("select name from tUser where id_user=:@id_user"));
    // The row holds only the id of the source user, so his name is looked up for the message.
    q.setParam(QStringLiteral("id_user"), currentSource());
    q.open();
    shared::showMessage(
        QStringLiteral("Данный пользователь является пользователем для карточки. Его права такие же как пользователя ")
        + q.valueOrNull(QStringLiteral("name")).toString() + QStringLiteral("."));
    return true;
}

void UsersWindow::bbGroupClick()
{
    if (!cardUserMessage())
        RolesDialog::run();
}

void UsersWindow::bbUserGroupClick()
{
    if (!cardUserMessage())
        RoleMembershipDialog::run();
}

void UsersWindow::bbChangePwdClick()
{
    if (!hasRows())
        return;
    // The id goes over with its sign, from which the dialog tells a card user and drops it.
    NewPasswordDialog::run(currentName(), currentSource(), currentId());
}

void UsersWindow::bbEditClick()
{
    if (!hasRows())
        return;
    // Here too the id stays signed; the dialog reads the other details from the row that is
    // current now.
    UserDetailsDialog::run(1, currentId());
}

// Concerns the whole list of users, so it needs no current row.
void UsersWindow::bbSqlClick()
{
    SqlScriptRightsWindow::run();
}
