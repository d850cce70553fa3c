/*
 * Moves a whole group of reminders to a later time, using the intervals in TaskPostrone. run()
 * stores the group number and blocks in exec(); showing the dialog loads the intervals, and
 * applying one adds its minutes to the moment shown in the open ReminderDialog. The other values
 * written also come from that window's fields, unsaved edits included, so it must stay open
 * meanwhile. The update and its audit entry share one transaction; the journal refresh and the
 * closing follow the commit.
 */
#include "tasks/PostponeReminderDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/Messages.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskRecords.h"
#include "tasks/ReminderDialog.h"
#include "tasks/ReminderJournalWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

PostponeReminderDialog::PostponeReminderDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmTaskPostpone"));
    setWindowTitle(QStringLiteral("Отложить задание"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    listGrid = taskforms::readOnlyGrid(this, "dxDBGrid", rows);
    listGrid->header()->hide();
    lay->addWidget(listGrid, 1);
    auto* buttons = taskforms::buttonRow(lay);
    bbYes = taskforms::pushButton(this, buttons, "bbYes", QStringLiteral("Применить"));
    bbNo = taskforms::pushButton(this, buttons, "bbNo", QStringLiteral("Отмена"));
    taskforms::onSignal(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
    taskforms::onSignal(listGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { bbYesClick(); });
    connect(bbNo, &QPushButton::clicked, this, &QWidget::close);
    resize(250, 350);
    shared::restoreWindowPlace(this);
}

void PostponeReminderDialog::run(const QString& groupNumber)
{
    // An existing dialog is reused for the new group. With no ReminderDialog open, a new one has
    // no parent and bbYesClick does nothing.
    PostponeReminderDialog* w = PostponeReminderDialog::instance();
    if (!w)
        w = new PostponeReminderDialog(ReminderDialog::instance());
    w->reminderGroup = groupNumber;
    // The group is set first because bbYesClick reads it while exec() runs. With WA_DeleteOnClose
    // set, exec() deletes the dialog before it returns, so w must not be used afterwards.
    w->exec();
}

void PostponeReminderDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        runCommand([this] { reload(); });
}

void PostponeReminderDialog::closeEvent(QCloseEvent* e)
{
    taskforms::closeKeptDialog(this, e);
}

void PostponeReminderDialog::reload()
{
    db::Query q(session::connection(), QStringLiteral("select * from TaskPostrone order by id"));
    q.open();
    taskforms::showResult(listGrid, rows, q, {"id", "AddMin"});
}

void PostponeReminderDialog::bbYesClick()
{
    const int row = listGrid->currentSourceRow();
    ReminderDialog* w = ReminderDialog::instance();
    if (row < 0 || !w)
        return;
    // Counts from the shown moment, not from now: 10:00 with AddMin 15 becomes 10:15 (15 * 60 =
    // 900 seconds). Widening to qint64 before multiplying keeps a large interval from overflowing
    // int.
    const QDateTime due = w->shownMoment().addSecs(qint64(rows->value(row, QStringLiteral("AddMin")).toInt()) * 60);
    const bool done = w->cbIsExecuted->isChecked();
    const QString task = w->edText->text();
    const QString message = w->memo->toPlainText();
    db::Connection& conn = session::connection();
    {
        db::Transaction tr(conn);
        // Filters by GroupNumber alone, so each reminder of the group gets the same user, task,
        // message, flags and date.
        db::Query upd(conn, QStringLiteral(
            "update UserTask set Id_User=:@id_user, Notes=:@notes, DateTime=:@DateTime, IsExecuted=:@IsExecuted, "
            "bitExcellent=:@bitExcellent, big_Notes=:@big_notes where GroupNumber=:@GroupNumber"));
        upd.setParam(QStringLiteral("id_user"), w->chosenUser());
        upd.setParam(QStringLiteral("notes"), task);
        upd.setParam(QStringLiteral("DateTime"), due);
        upd.setParam(QStringLiteral("IsExecuted"), done ? 1 : 0);
        upd.setParam(QStringLiteral("bitExcellent"), w->cbExcellent->isChecked() ? 1 : 0);
        upd.setParam(QStringLiteral("big_notes"), message);
        upd.setParam(QStringLiteral("GroupNumber"), reminderGroup);
        if (upd.execSQL() == 0) {
            // Deleted meanwhile: nothing is written.
            shared::showMessage(QStringLiteral("Это напоминание уже удалено: изменения не сохранены."));
            abortSilently();
        }
        // One entry, for the open reminder, however many rows the update changed. Written before
        // the commit, so it belongs to the same transaction as the new date.
        reminders::writeAudit(conn, w->openTaskId, reminders::auditSide(message, reminders::userName(conn, currentUserId)),
                              QStringLiteral("New date=") + due.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"))
                                  + QLatin1Char(' ') + reminders::auditSide(task, w->dbcbUser->currentText()),
                              w->targetContactId, done);
        tr.commit();
    }
    // Follows the commit, so the journal rereads the new dates. The reminder window closes only
    // when the journal is open; otherwise just this dialog does.
    if (ReminderJournalWindow* list = ReminderJournalWindow::instance()) {
        runCommand([list] { list->refreshKeepPosition(); });
        w->close();
    }
    close();
}
