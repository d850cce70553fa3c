/*
 * Hands a user's reminders and contacts to another user, and supplies the user box and tree pane
 * that HandBackDialog uses as well. Showing the dialog chooses the current user on both sides and
 * loads the tree; ticks made there are kept in the rows of HandOverTree. The move button changes
 * the owner of each ticked item and notes the hand-over in tRemoveManager, in one transaction.
 * HandBackDialog later finds the items through those notes.
 */
#include "tasks/handover/HandOverDialog.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/handover/HandOverTree.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Used as the dialog's object name and as the registry key of the tree header's state.
const QString kMoveUserInfoKey = QStringLiteral("frmMoveUserInfo");

QString strsMoveErrorSome, strsMoveSuccSome;

const NamedString kMoveUserInfoStrings[] = {
    {&strsMoveErrorSome, "Передавать самому себе запрещено.", "You cannot hand over to yourself."},
    {&strsMoveSuccSome, "Передача осуществлена успешно.", "Handed over."},
};

} // namespace

namespace handover {

void fillUserBox(QComboBox* box)
{
    box->clear();
    // A null in the "delete" column counts as not deleted. The name is quoted because DELETE is an
    // SQL keyword.
    db::Query q(session::connection(),
                QStringLiteral("select id_user, name from tUser where coalesce(\"delete\", 0)=0 order by name"));
    // The user's number travels as item data, which userFrom, userTo and findData rely on.
    for (q.open(); !q.eof(); q.next())
        box->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_user")).toInt());
}

QString labelField()
{
    // The column name goes to the stored procedures as a parameter; a blank title field is
    // replaced, so they never get an empty name.
    return titleField.trimmed().isEmpty() ? QStringLiteral("id_contacts") : titleField.trimmed();
}

QComboBox* userBox(QWidget* parent, QBoxLayout* row, const QString& label, const char* name)
{
    row->addWidget(new QLabel(label, parent));
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    row->addWidget(box, 1);
    return box;
}

// Sets the caller's three pointers through the references and returns the tree, so one call fills
// four members of a dialog.
QTreeWidget* treePane(QWidget* parent, QBoxLayout* lay, QToolButton*& expand, QToolButton*& collapse,
                      HandOverTree*& rows)
{
    auto* bar = new QHBoxLayout;
    expand = taskforms::toolButton(parent, bar, "tbExpand", QStringLiteral("Развернуть дерево"), QStyle::SP_ArrowDown,
                                   false);
    collapse = taskforms::toolButton(parent, bar, "tbClose", QStringLiteral("Свернуть дерево"), QStyle::SP_ArrowUp,
                                     false);
    bar->addStretch(1);
    lay->addLayout(bar);
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("tlMenu"));
    // The row holder becomes a child of the tree and is destroyed with it; callers must not delete
    // it.
    rows = new HandOverTree(tree);
    lay->addWidget(tree, 1);
    QObject::connect(expand, &QToolButton::clicked, tree, &QTreeWidget::expandAll);
    QObject::connect(collapse, &QToolButton::clicked, tree, &QTreeWidget::collapseAll);
    return tree;
}

void mmMoveUserInfoClick()
{
    HandOverDialog* w = HandOverDialog::instance();
    if (!w)
        w = new HandOverDialog(nullptr);
    // exec deletes the dialog on closing because of WA_DeleteOnClose, so w is dead after this
    // line.
    w->exec();
}

} // namespace handover

HandOverDialog::HandOverDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    applyNamedStrings(kMoveUserInfoStrings);
    setObjectName(kMoveUserInfoKey);
    setWindowTitle(QStringLiteral("Передача задач и напоминаний"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* users = new QHBoxLayout;
    lookupUserFrom = handover::userBox(this, users, QStringLiteral("Источник"), "lookupUserFrom");
    lookupUserTo = handover::userBox(this, users, QStringLiteral("Приёмник"), "lookupUserTo");
    lay->addLayout(users);
    tlMenu = handover::treePane(this, lay, tbExpand, tbClose, cdDS);
    auto* buttons = taskforms::buttonRow(lay);
    btnMove = taskforms::pushButton(this, buttons, "btnMove", QStringLiteral("Передать"));
    btnCancel = taskforms::pushButton(this, buttons, "btnCancel", QStringLiteral("Отмена"));

    // Only the source user decides what the tree lists. The receiver is read when the move button
    // is pressed, so changing it keeps the ticks.
    taskforms::onSignal(lookupUserFrom, qOverload<int>(&QComboBox::activated), this, [this] { fillTree(); });
    taskforms::onSignal(btnMove, &QPushButton::clicked, this, [this] { btnMoveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);

    // A default size, set first so that a restored window place can override it.
    resize(560, 370);
    shared::restoreWindowPlace(this);
    handover::fillUserBox(lookupUserFrom);
    handover::fillUserBox(lookupUserTo);
}

int HandOverDialog::userFrom() const
{
    // An empty choice has no valid data and gives 0, which btnMoveClick refuses.
    const QVariant v = lookupUserFrom->currentData();
    return v.isValid() ? v.toInt() : 0;
}

int HandOverDialog::userTo() const
{
    const QVariant v = lookupUserTo->currentData();
    return v.isValid() ? v.toInt() : 0;
}

void HandOverDialog::chooseUsers(int from, int to)
{
    // A user missing from the box gives index -1 and clears the choice. The tree is loaded
    // explicitly because setCurrentIndex does not raise activated.
    lookupUserFrom->setCurrentIndex(lookupUserFrom->findData(from));
    lookupUserTo->setCurrentIndex(lookupUserTo->findData(to));
    fillTree();
}

void HandOverDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Both sides start with the same user, so a move is refused until one of them is changed.
    // Spontaneous show events are left out, as they would reset the choice.
    if (!e->spontaneous())
        runCommand([this] { chooseUsers(currentUserId, currentUserId); });
}

void HandOverDialog::closeEvent(QCloseEvent* e)
{
    Registry reg(kMoveUserInfoKey);
    // The header state is binary, so it is stored as Base64 text; fillTree decodes it.
    reg.writeString(QStringLiteral("tlMenuState"), QString::fromLatin1(tlMenu->header()->saveState().toBase64()));
    shared::saveWindowPlace(this);
    QDialog::closeEvent(e);
}

void HandOverDialog::fillTree()
{
    // Each call rebuilds the tree, and ticks made before are replaced by the query's bitMove
    // values.
    db::Query q(session::connection(), QStringLiteral("exec tSelectMoveUserInfo :@id_user, :@FieldsVsName"));
    q.setParam(QStringLiteral("id_user"), userFrom());
    q.setParam(QStringLiteral("FieldsVsName"), handover::labelField());
    q.open();
    cdDS->fill(q);
    const QByteArray state = QByteArray::fromBase64(Registry(kMoveUserInfoKey).readString(QStringLiteral("tlMenuState")).toLatin1());
    if (!state.isEmpty())
        tlMenu->header()->restoreState(state);
    // The restored header state also carries which columns are hidden, so the Type column is
    // hidden again after it.
    tlMenu->setColumnHidden(2, true);
}

void HandOverDialog::btnMoveClick()
{
    const int giver = userFrom(), receiver = userTo();
    // Tested before the transaction starts, so a refused move touches nothing.
    if (giver == receiver) {
        shared::showMessage(strsMoveErrorSome);
        return;
    }
    if (giver <= 0 || receiver <= 0 || !cdDS->isOpen())
        return;
    db::Connection& conn = session::connection();
    db::Transaction tr(conn);
    for (const HandOverTree::Row& r : cdDS->rows()) {
        // Each row counts by its own tick; a ticked folder matches neither type below and causes
        // no statement.
        if (!r.move)
            continue;
        if (r.type == 2) {
            // The giver in the condition keeps a reminder that meanwhile belongs to someone else
            // from being taken over.
            db::Query q(conn, QStringLiteral("update UserTask set id_user=:@dest where id_usertask=:@task and id_user=:@sour"));
            q.setParam(QStringLiteral("dest"), receiver);
            q.setParam(QStringLiteral("task"), r.task);
            q.setParam(QStringLiteral("sour"), giver);
            q.execSQL();
            if (r.task != 0) {
                // The note of a reminder has contact 0 and type 2: reminder 40 from user 5 to user
                // 8 is stored as (40, 0, 5, 8, 2).
                db::Query rm(conn, QStringLiteral("insert into tRemoveManager (id_usertask, id_contacts, id_usersour, "
                                                  "id_userdest, Type) values (:@task, 0, :@sour, :@dest, 2)"));
                rm.setParam(QStringLiteral("task"), r.task);
                rm.setParam(QStringLiteral("sour"), giver);
                rm.setParam(QStringLiteral("dest"), receiver);
                rm.execSQL();
            }
        } else if (r.type == 3) {
            // The row holds the contact number as text; text that is no number becomes 0.
            const qint64 contact = r.idContacts.toLongLong();
            // Only the giver's own responsibility rows of the contact go.
            db::Query q(conn, QStringLiteral(
                "update Contact_Responsible set id_user=:@dest where id_contacts=:@contact and id_user=:@sour"));
            q.setParam(QStringLiteral("dest"), receiver);
            q.setParam(QStringLiteral("contact"), contact);
            q.setParam(QStringLiteral("sour"), giver);
            q.execSQL();
            // Contact -1 gets no note, so its change of owner cannot be returned through
            // HandBackDialog.
            if (contact != -1) {
                // The mirror of the reminder's note: contact 17 from user 5 to user 8 is stored as
                // (0, 17, 5, 8, 3).
                db::Query rm(conn, QStringLiteral("insert into tRemoveManager (id_usertask, id_contacts, id_usersour, "
                                                  "id_userdest, Type) values (0, :@contact, :@sour, :@dest, 3)"));
                rm.setParam(QStringLiteral("contact"), contact);
                rm.setParam(QStringLiteral("sour"), giver);
                rm.setParam(QStringLiteral("dest"), receiver);
                rm.execSQL();
            }
        }
    }
    // Committed before the message box, so the transaction is not held open while the user reads
    // it.
    tr.commit();
    shared::showMessage(strsMoveSuccSome);
    close();
}
