#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace db {
class Connection;
}

// The contacts' workflow records (Contact_Responsible), the scheme of states
// and stages and the change journal (journal_task), as the workflow windows
// read and write them. Every value is a parameter; the callers decide the
// transaction.
namespace workflow {

// The operation texts of the journal.
extern const QString kOpStage;        // "смена задачи"
extern const QString kOpResponsible;  // "смена ответственного"
extern const QString kOpBegin;        // "Дата начала"
extern const QString kOpEnd;          // "дата окончания"
extern const QString kOpLinked;       // "задача соотнесена"

// Dates in the journal and in messages: "dd.MM.yyyy", whatever the locale.
QString dateText(const QDate& date);
QString dateText(const QDateTime& moment);

// The one journal routine: a row by the logged-in user about the contact,
// dated now.
void writeJournal(db::Connection& conn, qint64 contactId, const QString& oldValue, const QString& newValue,
                  const QString& operation);

// A contact's first workflow record; found false when it has none.
struct WorkflowRecord {
    bool found = false;
    qint64 id = 0;
    int userId = 0;
    int stage = 0;            // 0: in no stage
    QDateTime begin, end;
    bool outOfScheme = false;
};
WorkflowRecord readRecord(db::Connection& conn, qint64 contactId);
// The name of the contact's current stage; empty when it is in none.
QString stageName(db::Connection& conn, qint64 contactId);
QString stageNameById(db::Connection& conn, int stageId);
// A stage's duration in days (0 when unknown).
int stageDuration(db::Connection& conn, int stageId);

// A move: stage, due date, the logged-in user as responsible, back in the
// scheme. Writes the change of responsible when there is one.
void moveRecord(db::Connection& conn, qint64 contactId, int stageId, const QDate& due);
void setBeginEnd(db::Connection& conn, qint64 contactId, const QDate& begin, const QDate& end);
void setBegin(db::Connection& conn, qint64 contactId, const QDate& begin);
void setEnd(db::Connection& conn, qint64 contactId, const QDate& end);
// Takes the record out of the scheme (out) or back in, the logged-in user
// responsible.
void setParticipation(db::Connection& conn, qint64 recordId, bool out);

// The seed of an empty scheme: state "1" when there is no state, then stage
// "2" of 7 days in the first state when there is no stage.
void seedScheme(db::Connection& conn, int userId);
// The user may look at other users' contacts (role 1 or a role with
// UserMicroVisible).
bool mayChooseResponsible(db::Connection& conn, int userId);
bool isAdministrator(db::Connection& conn, int userId);
QString userName(db::Connection& conn, int userId);

} // namespace workflow
