/*
 * Lets a user's received hand-overs be given back to the giver or kept for good. Showing the
 * dialog chooses the current user, which fills the list of pairs, and the current pair fills the
 * tree. The ticks are kept in the rows of HandOverTree, and both buttons pass those rows to
 * settleHandOver, which works through them in one transaction. The records it reads and deletes
 * are the tRemoveManager rows that HandOverDialog writes.
 */
#include "tasks/handover/HandBackDialog.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/handover/HandOverTree.h"
#include "tasks/handover/HandOverDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Serves both as the dialog's object name and as the registry key of its stored sizes.
const QString kRemoveUserInfoKey = QStringLiteral("frmRemoveUserInfo");
// Each line of the pair list carries its two user numbers under these roles, so the shown names
// are never parsed.
const int kGiverRole = Qt::UserRole;
const int kReceiverRole = Qt::UserRole + 1;

QString strsRemErrKolMove, strsRemAns, strsRemAns1, strsRemAns2, strsRemSuccRemove;

// Ties each text variable to its Russian and English wording; the constructor applies the table
// before a message can be shown.
const NamedString kRemoveUserInfoStrings[] = {
    {&strsRemErrKolMove, "Данные от другого ответственного не передавались.", "Nothing was handed over by another user."},
    {&strsRemAns, "Вопрос", "Question"},
    {&strsRemAns1, "Вы уверены, что желаете возвратить выделенные пункты?", "Return the ticked items?"},
    {&strsRemAns2, "Вы уверены?", "Are you sure?"},
    {&strsRemSuccRemove, "Передача осуществлена успешно.", "Done."},
};

// Settles the ticked reminders and contacts of the pair in one transaction:
// each is given back to the giver first when `giveBack`, then its hand-over
// record goes.
void settleHandOver(const HandOverTree& tree, int giver, int receiver, bool giveBack)
{
    db::Connection& conn = session::connection();
    db::Transaction tr(conn);
    for (const HandOverTree::Row& r : tree.rows()) {
        // Folder rows can be ticked too, but they stand for no record; only reminders (type 2) and
        // contacts (type 3) are settled.
        if (!r.move || (r.type != 2 && r.type != 3))
            continue;
        const bool reminder = r.type == 2;
        const qint64 key = reminder ? r.task : r.idContacts.toLongLong();
        if (giveBack) {
            // The receiver is part of the condition, so an item that has since passed to a third
            // user stays there. With giver 5, receiver 8 and reminder 40, row 40 goes back to user
            // 5 only while it still belongs to 8.
            db::Query back(conn, reminder
                ? QStringLiteral("update UserTask set id_user=:@sour where id_usertask=:@key and id_user=:@dest")
                : QStringLiteral("update Contact_Responsible set id_user=:@sour where id_contacts=:@key and id_user=:@dest"));
            back.setParam(QStringLiteral("sour"), giver);
            back.setParam(QStringLiteral("dest"), receiver);
            back.setParam(QStringLiteral("key"), key);
            back.execSQL();
        }
        // Both users are matched, so records of the same item between other users remain. This
        // runs in either mode; without giving back it is the whole work, and the item stays with
        // the receiver.
        db::Query done(conn, reminder
            ? QStringLiteral("delete from tRemoveManager where id_usertask=:@key and id_usersour=:@sour and id_userdest=:@dest")
            : QStringLiteral("delete from tRemoveManager where id_contacts=:@key and id_usersour=:@sour and id_userdest=:@dest"));
        done.setParam(QStringLiteral("sour"), giver);
        done.setParam(QStringLiteral("dest"), receiver);
        done.setParam(QStringLiteral("key"), key);
        done.execSQL();
    }
    // Reached only after the statements for all ticked rows have returned, so ownership and
    // hand-over records change together.
    tr.commit();
}

} // namespace

namespace handover {

void mmRemoveUserInfoClick()
{
    HandBackDialog* w = HandBackDialog::instance();
    if (!w)
        w = new HandBackDialog(nullptr);
    // The dialog has WA_DeleteOnClose, so it is deleted by the time exec returns and w must not be
    // used afterwards.
    w->exec();
}

} // namespace handover

HandBackDialog::HandBackDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    applyNamedStrings(kRemoveUserInfoStrings);
    setObjectName(kRemoveUserInfoKey);
    setWindowTitle(QStringLiteral("Возврат задач и напоминаний"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* users = new QHBoxLayout;
    lookupUserFrom = handover::userBox(this, users, QStringLiteral("Источник"), "lookupUserFrom");
    lay->addLayout(users);
    splitter = new QSplitter(Qt::Vertical, this);
    auto* pairs = new QWidget(splitter);
    auto* pairsLay = new QVBoxLayout(pairs);
    pairsLay->setContentsMargins(0, 0, 0, 0);
    pairsLay->addWidget(new QLabel(QStringLiteral("Передача от:"), pairs));
    dbListBox = new QListWidget(pairs);
    dbListBox->setObjectName(QStringLiteral("dbListBox"));
    pairsLay->addWidget(dbListBox, 1);
    splitter->addWidget(pairs);
    auto* treePane = new QWidget(splitter);
    auto* treeLay = new QVBoxLayout(treePane);
    treeLay->setContentsMargins(0, 0, 0, 0);
    // The pane builder sets the two buttons and cdDS through references, so cdDS is valid from
    // here on.
    tlMenu = handover::treePane(treePane, treeLay, tbExpand, tbClose, cdDS);
    splitter->addWidget(treePane);
    lay->addWidget(splitter, 1);
    auto* buttons = taskforms::buttonRow(lay);
    btnReturn = taskforms::pushButton(this, buttons, "btnReturn", QStringLiteral("Вернуть"));
    btnKeep = taskforms::pushButton(this, buttons, "btnKeep", QStringLiteral("Оставить навсегда"));
    btnCancel = taskforms::pushButton(this, buttons, "btnCancel", QStringLiteral("Отмена"));

    // activated comes only from the user's own choice, not from setCurrentIndex; that is why
    // chooseUser calls fillPairs itself.
    taskforms::onSignal(lookupUserFrom, qOverload<int>(&QComboBox::activated), this, [this] { fillPairs(); });
    taskforms::onSignal(dbListBox, &QListWidget::itemClicked, this, [this] { fillTree(); });
    taskforms::onSignal(btnReturn, &QPushButton::clicked, this, [this] { btnReturnClick(); });
    taskforms::onSignal(btnKeep, &QPushButton::clicked, this, [this] { btnKeepClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);

    resize(taskforms::storedSize(kRemoveUserInfoKey, QStringLiteral("WidthForm"), 560),
           taskforms::storedSize(kRemoveUserInfoKey, QStringLiteral("HeightForm"), 370));
    const int listHeight = taskforms::storedSize(kRemoveUserInfoKey, QStringLiteral("dbListBoxHeight"), 70);
    // Needs the resize above, since it divides the new height. With the defaults this gives 70 and
    // 300; a stored list height of 320 in a window of 370 would leave 50, so the tree is given 100
    // and the splitter scales both to fit.
    splitter->setSizes({listHeight, qMax(100, height() - listHeight)});
    handover::fillUserBox(lookupUserFrom);
}

void HandBackDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous show event comes from the window system, for example after minimizing; it must
    // not throw away the user and ticks already chosen.
    if (!e->spontaneous())
        runCommand([this] { chooseUser(currentUserId); });
}

void HandBackDialog::closeEvent(QCloseEvent* e)
{
    taskforms::saveSize(kRemoveUserInfoKey, this);
    Registry reg(kRemoveUserInfoKey);
    // The height of the pane is stored, not that of the list, because the pane is what the
    // splitter sizes. The list alone is shorter by its label, so the pane would shrink with each
    // opening.
    reg.writeString(QStringLiteral("dbListBoxHeight"), QString::number(dbListBox->parentWidget()->height()));
    QDialog::closeEvent(e);
}

int HandBackDialog::userFrom() const
{
    // Without a current entry the data is an invalid variant, which becomes user 0.
    const QVariant v = lookupUserFrom->currentData();
    return v.isValid() ? v.toInt() : 0;
}

void HandBackDialog::chooseUser(int userId)
{
    // findData gives -1 for a user not in the box, which clears the choice; userFrom is then 0 and
    // the lists are filled for user 0.
    lookupUserFrom->setCurrentIndex(lookupUserFrom->findData(userId));
    fillPairs();
}

void HandBackDialog::fillPairs()
{
    dbListBox->clear();
    // The grouping makes one line of a pair however many items it covers: three items from user 5
    // to user 8 show once. The inner joins drop pairs with a user missing from tUser.
    db::Query q(session::connection(), QStringLiteral(
        "select t2.name || '-' || t1.name as Name, tr.id_usersour, tr.id_userdest from tRemoveManager tr "
        "join tUser t1 on t1.id_user = tr.id_usersour join tUser t2 on t2.id_user = tr.id_userdest "
        "where tr.id_userdest=:@id_user group by t2.name, t1.name, tr.id_usersour, tr.id_userdest "
        "order by t1.name, tr.id_usersour"));
    for (q.bind(QStringLiteral("id_user"), userFrom()).open(); !q.eof(); q.next()) {
        auto* item = new QListWidgetItem(q.fieldByName(QStringLiteral("Name")).toString(), dbListBox);
        item->setData(kGiverRole, q.fieldByName(QStringLiteral("id_usersour")).toInt());
        item->setData(kReceiverRole, q.fieldByName(QStringLiteral("id_userdest")).toInt());
    }
    if (dbListBox->count() > 0)
        dbListBox->setCurrentRow(0);
    // Called even without a pair, so that the previous user's tree is replaced; selecting the row
    // in code raises no itemClicked.
    fillTree();
}

int HandBackDialog::pairGiver() const
{
    const QListWidgetItem* item = dbListBox->currentItem();
    return item ? item->data(kGiverRole).toInt() : 0;
}

int HandBackDialog::pairReceiver() const
{
    const QListWidgetItem* item = dbListBox->currentItem();
    return item ? item->data(kReceiverRole).toInt() : 0;
}

void HandBackDialog::fillTree()
{
    // The result must have the columns HandOverTree::fill reads. Without a pair both user numbers
    // are 0.
    db::Query q(session::connection(), QStringLiteral("exec tSelectRemoveUserInfo :@id_usersour, :@id_userdest, :@FieldsVsName"));
    q.setParam(QStringLiteral("id_usersour"), pairGiver());
    q.setParam(QStringLiteral("id_userdest"), pairReceiver());
    q.setParam(QStringLiteral("FieldsVsName"), handover::labelField());
    q.open();
    cdDS->fill(q);
    tlMenu->expandAll();
}

bool HandBackDialog::hasOpenHandOver() const
{
    // A record holds one key and 0 in the other column, hence the two tests joined by "or". The
    // count covers the user's records from all givers, not just the current pair.
    db::Query q(session::connection(), QStringLiteral(
        "select count(*) as KOL from tRemoveManager where id_userdest=:@id_user and (id_contacts > 0 or id_usertask > 0)"));
    return q.bind(QStringLiteral("id_user"), userFrom()).run().fieldByName(QStringLiteral("KOL")).toInt() > 0;
}

void HandBackDialog::btnReturnClick()
{
    if (!cdDS->isOpen())
        return;
    if (!hasOpenHandOver()) {
        shared::showMessage(strsRemErrKolMove);
        return;
    }
    if (askUser(strsRemAns1, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsRemAns) != Answer::Yes)
        return;
    // The pair is taken from the list and the ticks from the tree, so the two must belong together
    // at this moment.
    settleHandOver(*cdDS, pairGiver(), pairReceiver(), true);
    shared::showMessage(strsRemSuccRemove);
    close();
}

void HandBackDialog::btnKeepClick()
{
    if (!hasOpenHandOver()) {
        shared::showMessage(strsRemErrKolMove);
        return;
    }
    if (!cdDS->isOpen())
        return;
    if (askUser(strsRemAns2, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsRemAns) != Answer::Yes)
        return;
    // With giveBack false the owners stay as they are and just the records go, after which this
    // dialog can no longer return those items.
    settleHandOver(*cdDS, pairGiver(), pairReceiver(), false);
    shared::showMessage(strsRemSuccRemove);
    close();
}
