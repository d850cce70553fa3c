/*
 * Hands the contacts selected in the owner window to another user and, when the box is ticked,
 * gives that user a reminder for each contact. The constructor leaves the user list empty, so
 * reopenUsers() has to fill it before bbYesClick() can accept a choice. bbYesClick() takes the
 * selection and the shown user from the owner, prepares the reminder texts through
 * handOverTitle(), then writes journal entries, the new responsible user and the reminders in one
 * transaction. After the commit the dialog closes and has the owner reload its list.
 */
#include "tasks/workflow/ChangeResponsibleDialog.h"

#include "platform/db/Query.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskRecords.h"
#include "tasks/workflow/WorkflowRecords.h"
#include "tasks/workflow/ContactTasksWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString strsOtv, strrsNewCardMove, strrsNumber, strsInputNewUser;

const NamedString kNewUserStrings[] = {
    {&strsOtv, "смена ответственного", "change of responsible"},
    {&strrsNewCardMove, "Вам передана карточка", "A card was handed to you"},
    {&strrsNumber, "№ ", "No. "},
    {&strsInputNewUser, "Введите нового ответственного.", "Enter the new responsible user."},
};

// The title of a handed-over contact as the chosen user's reminders show it:
// the user's title column, when it is a known contact field, as display
// text. Any error leaves it empty.
QString handOverTitle(db::Connection& conn, int userId, qint64 contactId)
{
    // Declared outside the lambda, so an early return or a swallowed error still hands back an
    // empty title, which the caller replaces with the contact's number.
    QString title;
    // The title is a courtesy of the new reminder: without it the reminder
    // names the contact by its number, and the handover goes on.
    logOnly(lcTasks(), [&] {
        db::Query f(conn, QStringLiteral("select field_name_eng from FIELD_APPEARNAME where id_user=:@id_user limit 1"));
        const QString column = f.bind(QStringLiteral("id_user"), userId).run().valueOrNull(QStringLiteral("field_name_eng"))
                                   .toString().trimmed();
        if (column.isEmpty())
            return;
        // The column name becomes part of the next statement's text, where it can't be a
        // parameter, so it must be listed in Field_Name and also exist as a column of contacts. A
        // count of 0 ends the lookup.
        db::Query known(conn, QStringLiteral(
            "select count(*) as KOL from Field_Name f join information_schema.columns c "
            "on c.table_schema = current_schema() and c.table_name = 'contacts' and c.column_name = lower(trim(f.Field)) "
            "where lower(trim(f.Field)) = lower(:@field)"));
        if (known.bind(QStringLiteral("field"), column).run().fieldByName(QStringLiteral("KOL")).toInt() == 0)
            return;
        // A quoted identifier is case-sensitive in PostgreSQL, hence the lower case; the cast to
        // text lets one piece of code read a column of whatever type.
        db::Query v(conn, QStringLiteral("select %1::text as v from Contacts where id_contacts=:@id")
                              .arg(db::Connection::quoteIdent(column.toLower())));
        const QString value = v.bind(QStringLiteral("id"), contactId).run().valueOrNull(QStringLiteral("v")).toString();
        if (value.trimmed().isEmpty())
            return;
        db::Query m(conn, QStringLiteral("select FieldMultiValue('Contacts', :@field, :@value) as UserVsValue"));
        m.setParam(QStringLiteral("field"), column);
        m.setParam(QStringLiteral("value"), value);
        title = m.run().valueOrNull(QStringLiteral("UserVsValue")).toString();
    });
    return title;
}

} // namespace

ChangeResponsibleDialog::ChangeResponsibleDialog(ContactTasksWindow* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowCloseButtonHint), m_owner(owner)
{
    applyNamedStrings(kNewUserStrings);
    setObjectName(QStringLiteral("frmNewUser"));
    setWindowTitle(QStringLiteral("Изменить ответственного"));
    // Closing also deletes the dialog, so callers can't keep using its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 160);
    setMaximumHeight(180);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Передать задачу другому ответственному:"), this));
    dbLookupComboBox = new QComboBox(this);
    dbLookupComboBox->setObjectName(QStringLiteral("DBLookupComboBox"));
    lay->addWidget(dbLookupComboBox);
    cbNewTask = new QCheckBox(QStringLiteral("Создать простое задание (напоминание)"), this);
    cbNewTask->setObjectName(QStringLiteral("cbNewTask"));
    lay->addWidget(cbNewTask);
    auto* buttons = taskforms::buttonRow(lay);
    bbYes = taskforms::pushButton(this, buttons, "bbYes", QStringLiteral("Изменить"));
    bbClose = taskforms::pushButton(this, buttons, "bbClose", QStringLiteral("Отмена"));
    taskforms::onSignal(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(320, 170);
}


// Refills the list from the database. A user who is flagged deleted isn't in it: findData() then
// gives -1, nothing is selected and chosenUser() returns 0.
void ChangeResponsibleDialog::reopenUsers(int userId)
{
    dbLookupComboBox->clear();
    // A null flag counts as not deleted. The column name is quoted because delete is an SQL
    // keyword.
    db::Query q(session::connection(),
                QStringLiteral("select id_user, name from tUser where coalesce(\"delete\", 0)=0 order by name"));
    for (q.open(); !q.eof(); q.next())
        dbLookupComboBox->addItem(q.fieldByName(QStringLiteral("name")).toString(),
                                  q.fieldByName(QStringLiteral("id_user")).toInt());
    dbLookupComboBox->setCurrentIndex(dbLookupComboBox->findData(userId));
}

int ChangeResponsibleDialog::chosenUser() const
{
    // With no current entry the data is an invalid QVariant, which converts to 0; bbYesClick()
    // reads that as no choice.
    return dbLookupComboBox->currentData().toInt();
}

void ChangeResponsibleDialog::bbYesClick()
{
    const QList<qint64> contacts = m_owner->selectedContacts();
    const int shown = m_owner->responsibleShown();
    const int chosen = chosenUser();
    // Refuses the user already shown as well as an empty choice, and leaves the dialog open for
    // another try.
    if (chosen == shown || chosen == 0) {
        shared::showMessage(strsInputNewUser);
        return;
    }
    db::Connection& conn = session::connection();
    const QString shownName = workflow::userName(conn, shown);
    const QString chosenName = workflow::userName(conn, chosen);
    QList<QString> texts;
    if (cbNewTask->isChecked())
        for (qint64 c : contacts) {
            // Titles are read before the transaction starts, so a lookup error that is only logged
            // can't abort the handover's own statements. Without a title, contact 512 gives "Вам
            // передана карточка № 512".
            const QString title = handOverTitle(conn, chosen, c);
            texts << (title.isEmpty() ? strrsNewCardMove + QLatin1Char(' ') + strrsNumber + QString::number(c)
                                      : strrsNewCardMove + QLatin1Char(' ') + title);
        }
    {
        // Journal, reassignment and reminders are committed together, so a contact can't change
        // hands without its journal entry.
        db::Transaction tr(conn);
        db::Query upd(conn, QStringLiteral("update Contact_Responsible set id_user=:@id_user where id_contacts=:@id"));
        for (qint64 c : contacts) {
            workflow::writeJournal(conn, c, shownName, chosenName, strsOtv);
            upd.setParam(QStringLiteral("id_user"), chosen);
            upd.setParam(QStringLiteral("id"), c);
            upd.execSQL();
        }
        // texts is either empty, when the box is unticked, or has one entry per contact in the
        // same order, so index i fits both lists.
        for (int i = 0; i < texts.size(); ++i) {
            const qint64 c = contacts[i];
            db::Query ins(conn, QStringLiteral(
                "insert into UserTask (id_contacts, id_user, notes, big_notes, DateTime, IsExecuted, VTime, bitExcellent, "
                "GroupNumber) values (:@id_contacts, :@id_user, :@notes, :@notes, :@DateTime, 0, 0, 0, :@GroupNumber) "
                "returning id_usertask"));
            ins.setParam(QStringLiteral("id_contacts"), c);
            ins.setParam(QStringLiteral("id_user"), chosen);
            // One parameter fills both notes and big_notes, so both get at most 250 characters,
            // while the audit below receives the full text.
            ins.setParam(QStringLiteral("notes"), texts[i].left(250));
            ins.setParam(QStringLiteral("DateTime"), QDateTime(QDate::currentDate(), QTime(0, 0)));
            // Asked for once per reminder, not once per handover.
            ins.setParam(QStringLiteral("GroupNumber"), reminders::newGroupNumber());
            // Opened rather than executed, because the returning clause yields a row with the new
            // reminder's id, which the audit needs.
            ins.open();
            const qint64 task = ins.fieldByName(QStringLiteral("id_usertask")).toLongLong();
            const QString side = reminders::auditSide(texts[i], chosenName);
            reminders::writeAudit(conn, task, side, side, c, false);
            reminders::journInfoTaskUser(conn, task, currentUserId);
        }
        tr.commit();
    }
    // Stored: the dialog closes first, so a failed refresh of the list
    // (told to the user) never invites a second handover.
    ContactTasksWindow* owner = m_owner;
    // accept() leads to the deletion of this dialog, so what follows uses the local owner pointer
    // and no members.
    accept();
    owner->reloadKeepingPosition();
}
