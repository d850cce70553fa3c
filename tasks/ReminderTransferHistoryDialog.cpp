/*
 * Shows modally who passed a reminder to whom, one row for each transfer. The caller enters
 * through run(), which fills the grid before showing anything and closes the dialog again when
 * there are no rows. Size and position are kept in the registry under the object name: the
 * constructor reads them and closeEvent writes them, so renaming the object loses the stored
 * place.
 */
#include "tasks/ReminderTransferHistoryDialog.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"
#include "tasks/ReminderDialog.h"

#include <QCloseEvent>
#include <QTreeView>
#include <QVBoxLayout>

ReminderTransferHistoryDialog::ReminderTransferHistoryDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmHistoryUserTask"));
    setWindowTitle(QStringLiteral("История передач напоминаний"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    listGrid = taskforms::readOnlyGrid(this, "dxDBGrid", rows);
    rows->setCaption(QStringLiteral("Name1"), QStringLiteral("Источник"));
    rows->setCaption(QStringLiteral("Name2"), QStringLiteral("Приемник"));
    rows->setCaption(QStringLiteral("dateoper"), QStringLiteral("Дата"));
    lay->addWidget(listGrid, 1);
    taskforms::restoreSize(this, objectName(), 250, 250, 150);
    Registry reg(objectName());
    bool ok = false;
    // The position is used only when it reads as a number, so a first opening keeps the default
    // place. Negative values are accepted, as screens left of or above the main one need them.
    if (const int left = reg.readString(QStringLiteral("LeftForm")).toInt(&ok); ok)
        move(left, y());
    if (const int top = reg.readString(QStringLiteral("TopForm")).toInt(&ok); ok)
        move(x(), top);
}

void ReminderTransferHistoryDialog::run(qint64 taskId)
{
    ReminderTransferHistoryDialog* w = ReminderTransferHistoryDialog::instance();
    if (!w)
        w = new ReminderTransferHistoryDialog(ReminderDialog::instance());
    if (!w->reload(taskId)) {
        // close() still runs closeEvent on the unshown dialog, and WA_DeleteOnClose then disposes
        // of it.
        w->close();
        return;
    }
    w->exec();
}

bool ReminderTransferHistoryDialog::reload(qint64 taskId)
{
    // The left joins keep a transfer whose user row is gone: the source then shows "*", the
    // receiver stays empty.
    db::Query q(session::connection(), QStringLiteral(
        "select i.id, isnull(t1.name, '*') as Name1, t2.name as Name2, i.dateoper from INFO_UserTask i "
        "left join tUser t1 on t1.id_user=i.id_user_from left join tUser t2 on t2.id_user=i.id_user_to "
        "where i.id_usertask=:@id order by i.id"));
    q.bind(QStringLiteral("id"), taskId).open();
    taskforms::showResult(listGrid, rows, q, {"id"});
    return !q.isEmpty();
}

void ReminderTransferHistoryDialog::closeEvent(QCloseEvent* e)
{
    taskforms::saveSize(objectName(), this);
    Registry reg(objectName());
    reg.writeString(QStringLiteral("LeftForm"), QString::number(x()));
    reg.writeString(QStringLiteral("TopForm"), QString::number(y()));
    QDialog::done(QDialog::Rejected);
    e->accept();
}
