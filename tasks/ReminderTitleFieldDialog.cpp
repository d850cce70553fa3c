/*
 * Lets the user pick the contact field that titles their reminders. Each non-spontaneous show
 * reads the fields of currentUserId into the grid and then puts the cursor on the field the open
 * reminder window uses. Saving stores the choice with INSERT_FORTASK, hands it to that window,
 * rewrites its title line and closes. The reminder window is optional throughout: without it the
 * choice is still stored.
 */
#include "tasks/ReminderTitleFieldDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskRecords.h"
#include "tasks/ReminderDialog.h"
#include "tasks/ReminderJournalWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

ReminderTitleFieldDialog::ReminderTitleFieldDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmFieldForTask"));
    setWindowTitle(QStringLiteral("Выбор поля для показа"));
    // With this attribute exec() deletes the dialog once it ends, so run() must not touch the
    // pointer after exec().
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    listGrid = taskforms::readOnlyGrid(this, "dxDBGrid", rows);
    rows->setCaption(QStringLiteral("field_name"), QStringLiteral("Наименование поля"));
    lay->addWidget(listGrid, 1);
    auto* buttons = taskforms::buttonRow(lay);
    bbYes = taskforms::pushButton(this, buttons, "bbYes", QStringLiteral("Сохранить"));
    bbNo = taskforms::pushButton(this, buttons, "bbNo", QStringLiteral("Отмена"));
    taskforms::onSignal(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
    connect(bbNo, &QPushButton::clicked, this, &QWidget::close);
    resize(300, 400);
    shared::restoreWindowPlace(this);
}

void ReminderTitleFieldDialog::run()
{
    ReminderTitleFieldDialog* w = ReminderTitleFieldDialog::instance();
    if (!w)
        w = new ReminderTitleFieldDialog(ReminderDialog::instance());
    w->exec();
}

void ReminderTitleFieldDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, for example on restoring a minimised
    // window. Reloading then would lose the row the user has already chosen.
    if (e->spontaneous())
        return;
    runCommand([this] {
        reload();
        // This has to follow reload(), because locate() searches the rows just read.
        if (ReminderDialog* task = ReminderDialog::instance())
            locate(task->titleFieldName);
    });
}

void ReminderTitleFieldDialog::closeEvent(QCloseEvent* e)
{
    taskforms::closeKeptDialog(this, e);
}

void ReminderTitleFieldDialog::reload()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_FIELD_USERUNIQUE :@id_user"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    taskforms::showResult(listGrid, rows, q, {"field"});
}

// Only the searched name is trimmed, and case is ignored: " Fax " finds a row holding "fax". When
// nothing matches, or the result has no such column, the current row stays as it is.
bool ReminderTitleFieldDialog::locate(const QString& field)
{
    const int c = rows->columnIndex(QStringLiteral("field"));
    for (int r = 0; c >= 0 && r < rows->rowCount(); ++r)
        if (rows->text(r, c).compare(field.trimmed(), Qt::CaseInsensitive) == 0) {
            listGrid->setCurrentSourceRow(r);
            return true;
        }
    return false;
}

void ReminderTitleFieldDialog::bbYesClick()
{
    const int row = listGrid->currentSourceRow();
    if (row < 0)
        return;
    db::Connection& conn = session::connection();
    QString field = rows->value(row, QStringLiteral("field")).toString();
    db::Query ins(conn, QStringLiteral("exec INSERT_FORTASK :@id_user, :@EngFieldName"));
    ins.setParam(QStringLiteral("id_user"), currentUserId);
    ins.setParam(QStringLiteral("EngFieldName"), field);
    ins.execSQL();
    if (ReminderDialog* task = ReminderDialog::instance()) {
        task->titleFieldName = field;
        int contact = 0;
        // An open journal decides the contact by itself: without rows it gives 0, and the main
        // grid is not asked. The grid counts only when there is no journal, and contact stays 0
        // when neither exists.
        if (ReminderJournalWindow* list = ReminderJournalWindow::instance())
            contact = list->currentContact();
        else if (mainWindow() && mainWindow()->gridOpen())
            contact = int(mainWindow()->gridContactId());
        task->pnlTop->setText(reminders::titleValue(conn, contact, currentUserId, field, false));
    }
    close();
}
