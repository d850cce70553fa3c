/*
 * Shows the change journal of one contact in a read-only grid, limited to a date period the user
 * can change. run() stores the contact id and then executes the dialog, and the show event runs
 * the query, so the id has to be in place before the dialog appears. Window size, period and grid
 * layout are kept under one settings key: the constructor and the first load read them, and
 * closing writes them back.
 */
#include "tasks/workflow/ContactWorkJournalDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QString kJournTakeKey = QStringLiteral("frmJournTake");

} // namespace

ContactWorkJournalDialog::ContactWorkJournalDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmJournTake"));
    setWindowTitle(QStringLiteral("Журнал работы с контактом"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    gridForContacts = taskforms::readOnlyGrid(this, "gridForContacts", qryJournTask);
    qryJournTask->setCaption(QStringLiteral("old_value"), QStringLiteral("Старое значение"));
    qryJournTask->setCaption(QStringLiteral("new_value"), QStringLiteral("Новое значение"));
    qryJournTask->setCaption(QStringLiteral("operation"), QStringLiteral("Операция"));
    qryJournTask->setCaption(QStringLiteral("date_operation"), QStringLiteral("Дата операции"));
    qryJournTask->setCaption(QStringLiteral("name"), QStringLiteral("Пользователь"));
    lay->addWidget(gridForContacts, 1);
    auto* bottom = new QHBoxLayout;
    taskforms::periodBoxes(this, bottom, deBegin, deEnd);
    bbApple = taskforms::pushButton(this, bottom, "bbApple", QStringLiteral("Обновить"));
    bottom->addStretch(1);
    btnClose = taskforms::pushButton(this, bottom, "btnClose", QStringLiteral("Выход"));
    lay->addLayout(bottom);
    connect(bbApple, &QPushButton::clicked, this, [this] { bbAppleClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    resize(taskforms::storedSize(kJournTakeKey, QStringLiteral("WidthForm"), 600),
           taskforms::storedSize(kJournTakeKey, QStringLiteral("HeightForm"), 310));
    const QDate today = QDate::currentDate();
    deBegin->setDate(taskforms::storedDate(kJournTakeKey, QStringLiteral("deBeginText"), today.addDays(-30)));
    deEnd->setDate(taskforms::storedDate(kJournTakeKey, QStringLiteral("deEndText"), today.addDays(1)));
}

void ContactWorkJournalDialog::run(qint64 contactId, QWidget* parent)
{
    ContactWorkJournalDialog* w = ContactWorkJournalDialog::instance();
    if (!w)
        w = new ContactWorkJournalDialog(parent);
    // The id is set before exec(), because exec() shows the dialog and showEvent queries with it
    // at once. Don't touch w afterwards: with WA_DeleteOnClose set, exec() deletes the dialog
    // before it returns.
    w->targetContactId = contactId;
    w->exec();
}

void ContactWorkJournalDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; they must not run the query again.
    if (!e->spontaneous())
        bbAppleClick();
}

void ContactWorkJournalDialog::closeEvent(QCloseEvent* e)
{
    taskforms::saveSizeAndLayout(kJournTakeKey, this, gridForContacts, qryJournTask);
    taskforms::savePeriod(kJournTakeKey, deBegin, deEnd);
    QDialog::closeEvent(e);
}

void ContactWorkJournalDialog::bbAppleClick()
{
    // The inner join leaves out journal rows whose id_user has no match in tUser. The id in the
    // sort order keeps changes with the same time in a stable order.
    db::Query q(session::connection(), QStringLiteral(
        "select j.id, j.id_contacts, j.old_value, j.new_value, j.operation, j.date_operation, u.name "
        "from journal_task j join tUser u on u.id_user = j.id_user "
        "where j.id_contacts=:@id_contacts and j.date_operation >= :@DateBegin and j.date_operation <= :@DateEnd "
        "order by j.date_operation, j.id"));
    q.setParam(QStringLiteral("id_contacts"), targetContactId);
    q.setParam(QStringLiteral("DateBegin"), QDateTime(deBegin->date(), QTime(0, 0)));
    // The end day counts in full: 10 March becomes 11 March 00:00, so a change made at 23:59 on
    // the 10th is listed.
    q.setParam(QStringLiteral("DateEnd"), QDateTime(deEnd->date().addDays(1), QTime(0, 0)));
    q.open();
    // Must be read before showResult fills the model. Hidden columns and the stored layout are
    // applied on the first load only, so pressing the refresh button keeps the column changes the
    // user has made since.
    const bool first = qryJournTask->columnCount() == 0;
    taskforms::showResult(gridForContacts, qryJournTask, q);
    if (first) {
        taskforms::hideColumns(gridForContacts, qryJournTask, {"id", "id_contacts"});
        gridForContacts->restoreLayout(kJournTakeKey);
    }
}
