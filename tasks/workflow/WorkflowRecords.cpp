/*
 * Reads and updates the Contact_Responsible rows, looks up names in the scheme and user tables and
 * writes journal rows, all on the connection the caller passes in. readRecord takes a contact's
 * record with the lowest id, while the setters keyed by contact id update every row of that
 * contact; setParticipation alone goes by the record's own id. Of the functions that change a
 * record only moveRecord writes to the journal, and only a change of responsible. The remaining
 * changes are journalled only if the caller also calls writeJournal.
 */
#include "tasks/workflow/WorkflowRecords.h"

#include "platform/db/Query.h"
#include "shell/Journal.h"
#include "shell/Session.h"

namespace workflow {

const QString kOpStage = QStringLiteral("смена задачи");
const QString kOpResponsible = QStringLiteral("смена ответственного");
const QString kOpBegin = QStringLiteral("Дата начала");
const QString kOpEnd = QStringLiteral("дата окончания");
const QString kOpLinked = QStringLiteral("задача соотнесена");

// An invalid date gives an empty string, so an unset date appears as a blank value.
QString dateText(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// Drops the time of day: 1 March 2024 23:30 becomes "01.03.2024".
QString dateText(const QDateTime& moment)
{
    return moment.isValid() ? dateText(moment.date()) : QString();
}

void writeJournal(db::Connection& conn, qint64 contactId, const QString& oldValue, const QString& newValue,
                  const QString& operation)
{
    // Both values are cut to their first 250 characters, so a text of 300 loses its last 50. The
    // operation text is passed on uncut.
    journal::write(conn, QStringLiteral("journal_task"),
                   {{QStringLiteral("id_user"), currentUserId}, {QStringLiteral("id_contacts"), contactId},
                    {QStringLiteral("old_value"), oldValue.left(250)},
                    {QStringLiteral("new_value"), newValue.left(250)},
                    {QStringLiteral("date_operation"), QDateTime::currentDateTime()}, {QStringLiteral("operation"), operation}});
}

// Reads the contact's record with the lowest id. A NULL stage or flag is turned into 0 by the
// query, so the stage reads as "in none" and the record as inside the scheme.
WorkflowRecord readRecord(db::Connection& conn, qint64 contactId)
{
    db::Query q(conn, QStringLiteral(
        "select id, id_user, coalesce(id_TaskCondition, 0) as stage, date_begin, date_end, "
        "coalesce(Flag_Delete, 0) as out_of_scheme from Contact_Responsible where id_contacts=:@id order by id limit 1"));
    q.bind(QStringLiteral("id"), contactId).open();
    WorkflowRecord r;
    // The untouched record has found false and zero ids, so callers must test found before they
    // use the other fields.
    if (q.isEmpty())
        return r;
    r.found = true;
    r.id = q.fieldByName(QStringLiteral("id")).toLongLong();
    r.userId = q.fieldByName(QStringLiteral("id_user")).toInt();
    r.stage = q.fieldByName(QStringLiteral("stage")).toInt();
    r.begin = q.fieldByName(QStringLiteral("date_begin")).toDateTime();
    r.end = q.fieldByName(QStringLiteral("date_end")).toDateTime();
    r.outOfScheme = q.fieldByName(QStringLiteral("out_of_scheme")).toInt() != 0;
    return r;
}

// The inner join drops records whose stage is NULL or has no TaskCondition row. When nothing is
// left, the null value turns into an empty string.
QString stageName(db::Connection& conn, qint64 contactId)
{
    db::Query q(conn, QStringLiteral(
        "select tc.name from Contact_Responsible cr join TaskCondition tc on tc.id = cr.id_TaskCondition "
        "where cr.id_contacts=:@id order by cr.id limit 1"));
    return q.bind(QStringLiteral("id"), contactId).run().valueOrNull(QStringLiteral("name")).toString();
}

QString stageNameById(db::Connection& conn, int stageId)
{
    db::Query q(conn, QStringLiteral("select name from TaskCondition where id=:@id"));
    return q.bind(QStringLiteral("id"), stageId).run().valueOrNull(QStringLiteral("name")).toString();
}

// A missing stage and a stage with a NULL CurDay both give 0, so the caller cannot tell them
// apart.
int stageDuration(db::Connection& conn, int stageId)
{
    db::Query q(conn, QStringLiteral("select CurDay from TaskCondition where id=:@id_task"));
    return q.bind(QStringLiteral("id_task"), stageId).run().valueOrNull(QStringLiteral("CurDay")).toInt();
}

QString userName(db::Connection& conn, int userId)
{
    db::Query q(conn, QStringLiteral("select name from tUser where id_user=:@id_user"));
    return q.bind(QStringLiteral("id_user"), userId).run().valueOrNull(QStringLiteral("name")).toString();
}

// Updates existing rows only: for a contact without a record the update matches nothing and no
// record is created. The change of stage itself is not journalled here.
void moveRecord(db::Connection& conn, qint64 contactId, int stageId, const QDate& due)
{
    // Must be read before the update, which overwrites id_user. If user 4 is responsible and user
    // 7 is logged in, the journal gets both names and the record then belongs to 7; if 7 already
    // had it, no journal row is written.
    const WorkflowRecord before = readRecord(conn, contactId);
    if (before.found && before.userId != currentUserId)
        writeJournal(conn, contactId, userName(conn, before.userId), userName(conn, currentUserId), kOpResponsible);
    db::Query q(conn, QStringLiteral(
        "update Contact_Responsible set id_taskcondition=:@stage, date_end=:@due, id_user=:@id_user, flag_delete=0 "
        "where id_contacts=:@id"));
    q.setParam(QStringLiteral("stage"), stageId);
    // The due date is stored as midnight at the start of that day.
    q.setParam(QStringLiteral("due"), QDateTime(due, QTime(0, 0)));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("id"), contactId);
    q.execSQL();
}

// Sets both dates in one statement, each as midnight at the start of its day. Stage, responsible
// and flag stay as they are.
void setBeginEnd(db::Connection& conn, qint64 contactId, const QDate& begin, const QDate& end)
{
    db::Query q(conn, QStringLiteral(
        "update Contact_Responsible set date_begin=:@b, date_end=:@e where id_contacts=:@id"));
    q.setParam(QStringLiteral("b"), QDateTime(begin, QTime(0, 0)));
    q.setParam(QStringLiteral("e"), QDateTime(end, QTime(0, 0)));
    q.setParam(QStringLiteral("id"), contactId);
    q.execSQL();
}

// Leaves date_end as it was; use setBeginEnd when both dates move together.
void setBegin(db::Connection& conn, qint64 contactId, const QDate& begin)
{
    db::Query q(conn, QStringLiteral("update Contact_Responsible set Date_Begin=:@b where id_contacts=:@id"));
    q.setParam(QStringLiteral("b"), QDateTime(begin, QTime(0, 0)));
    q.setParam(QStringLiteral("id"), contactId);
    q.execSQL();
}

void setEnd(db::Connection& conn, qint64 contactId, const QDate& end)
{
    db::Query q(conn, QStringLiteral("update Contact_Responsible set Date_End=:@e where id_contacts=:@id"));
    q.setParam(QStringLiteral("e"), QDateTime(end, QTime(0, 0)));
    q.setParam(QStringLiteral("id"), contactId);
    q.execSQL();
}

// Takes the record's own id (WorkflowRecord::id), not the contact's. The flag is stored as 1 for
// out and 0 for in, which readRecord turns back into outOfScheme. The responsible user is
// overwritten without a journal row.
void setParticipation(db::Connection& conn, qint64 recordId, bool out)
{
    db::Query q(conn, QStringLiteral("update Contact_Responsible set Flag_Delete=:@flag, id_user=:@id_user where id=:@id"));
    q.setParam(QStringLiteral("flag"), out ? 1 : 0);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("id"), recordId);
    q.execSQL();
}

// The state comes first because a stage stores the id of its state in id_condition. Rows marked
// deleted do not count, so a scheme whose states are all marked deleted gets a new one. Once an
// unmarked state and stage exist, a further call inserts nothing.
void seedScheme(db::Connection& conn, int userId)
{
    db::Query states(conn, QStringLiteral("select count(*) as KOL from ListCondition where coalesce(FlagDelete, 0)=0"));
    if (states.run().fieldByName(QStringLiteral("KOL")).toInt() == 0) {
        db::Query ins(conn, QStringLiteral("insert into ListCondition (name, UserName, DateTime, FlagDelete) "
                                           "values ('1', UserName(:@id_user), getdate(), 0)"));
        ins.bind(QStringLiteral("id_user"), userId).execSQL();
    }
    db::Query stages(conn, QStringLiteral("select count(*) as KOL from TaskCondition where coalesce(FlagDelete, 0)=0"));
    if (stages.run().fieldByName(QStringLiteral("KOL")).toInt() != 0)
        return;
    // Takes the unmarked state with the lowest id, which is the row inserted above only if there
    // was none before.
    db::Query first(conn, QStringLiteral("select id from ListCondition where coalesce(FlagDelete, 0)=0 order by id limit 1"));
    const QVariant state = first.run().valueOrNull(QStringLiteral("id"));
    // Without a state there is no id for the stage to refer to, so none is inserted.
    if (state.isNull())
        return;
    db::Query ins(conn, QStringLiteral("insert into TaskCondition (Name, DateTime, UserName, FlagDelete, id_condition, CurDay) "
                                       "values ('2', getdate(), UserName(:@id_user), 0, :@state, 7)"));
    ins.setParam(QStringLiteral("id_user"), userId);
    ins.setParam(QStringLiteral("state"), state);
    ins.execSQL();
}

// Either condition is enough: role 1 counts by itself, without a look at tRoleTablePanel, while
// other roles need a panel row with UserMicroVisible=1. The case expression always yields one row,
// 1 or 0.
bool mayChooseResponsible(db::Connection& conn, int userId)
{
    db::Query q(conn, QStringLiteral(
        "select case when exists (select 1 from tUserRole where id_user=:@id_user and id_role=1) "
        "or exists (select 1 from tUserRole ur join tRoleTablePanel p on p.id_role = ur.id_role "
        "where ur.id_user=:@id_user and p.UserMicroVisible=1) then 1 else 0 end as Res"));
    return q.bind(QStringLiteral("id_user"), userId).run().fieldByName(QStringLiteral("Res")).toInt() == 1;
}

// Compares with >= 1, so a user who holds role 1 in several rows still counts.
bool isAdministrator(db::Connection& conn, int userId)
{
    db::Query q(conn, QStringLiteral("select count(*) as KOL from tUserRole where id_user=:@id_user and id_role=1"));
    return q.bind(QStringLiteral("id_user"), userId).run().fieldByName(QStringLiteral("KOL")).toInt() >= 1;
}

} // namespace workflow
