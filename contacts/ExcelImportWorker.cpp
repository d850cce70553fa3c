// The Excel imports' run: new fields first, then the rows in batches, on a
// connection of its own off the GUI thread.
#include "contacts/ExcelImportWorker.h"

#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "shell/IMainWindow.h"
#include "shell/Messages.h"
#include "shell/RefusedValueReason.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <stdexcept>

namespace excelimport {

namespace {

// A text[] literal of the values (every element quoted).
QString arrayLiteral(const QStringList& values)
{
    // Every element is quoted, so commas, braces, the word NULL and empty strings stay plain text
    // inside the array. An empty list gives {}, and the two values Anna and x,y give
    // {"Anna","x,y"}.
    QString out = QStringLiteral("{");
    for (int i = 0; i < values.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        QString v = values.at(i);
        // Backslashes have to be doubled before quotes are escaped. In the other order the
        // backslash put before a quote would itself be doubled, and the quote would then end the
        // element early.
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        out += QLatin1Char('"') + v + QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

} // namespace

// The worker keeps this job as its working state: the run id, the targets, the made columns and
// the folders change in it while the run goes on.
ImportWorker::ImportWorker(ImportJob job, QObject* parent) : QObject(parent), m_job(std::move(job)) {}

void ImportWorker::run()
{
    QString error;
    // Both counters start where the earlier run ended, so a failure before the first block still
    // reports the right totals. With firstRow 400 and storedBefore 398, a failed connection is
    // reported as 400 rows done and 398 stored.
    m_rowsDone = m_job.firstRow;
    m_stored = m_job.storedBefore;
    try {
        // The connection lives inside the try block, so it is already destroyed when a handler
        // below runs. The handlers can use only the job and the counters.
        db::Connection conn;
        m_job.params.applicationName = QStringLiteral("Tarvix CRM (import)");
        conn.open(m_job.params);
        IMainWindow::initWorkerSession(conn);
        if (m_job.undo) {
            undoRun(conn);
        } else {
            // The order matters: the record is locked before anything is written, createFields
            // completes the targets from which importRows builds its statement, and the record is
            // removed last. A stop skips endRun, so the record stays and the run can be continued.
            beginRun(conn);
            createFields(conn);
            if (!m_stop)
                importRows(conn);
            if (!m_stop)
                endRun(conn);
        }
    } catch (const db::DbError& e) {
        qCWarning(lcContacts) << "import ended:" << e.sqlState() << e.message();
        // createFields sets runId back to 0 when the transaction holding a new record fails. That
        // is how a refused caption in a new run is told from one in a continued run, whose record
        // still exists and which gets the cut-off message.
        if (m_job.undo) {
            error = e.connectionLost() ? QStringLiteral("Связь с сервером прервана, отмена импорта не закончена: ничего не удалено. "
                                                        "Её можно повторить, запустив этот импорт снова.")
                                       : shared::dbErrorText(e);
        } else if (e.rowFault() && m_job.runId == 0) {
            // Refused before anything was made (a field's caption taken
            // meanwhile): nothing is kept, no run is left to go on with.
            error = shared::dbErrorText(e);
        } else {
            // Every block counted is stored; the one the failure hit is not,
            // and a rerun does it again.
            error = shared::importCutOffMessage(shared::serverFailureText(e), m_stored, m_rowsDone,
                                                int(m_job.rows.size()), m_job.runId != 0);
        }
    } catch (const std::exception& e) {
        // The text thrown by lockRun went through toStdString, which gives UTF-8, so it has to be
        // read back as UTF-8 to keep the Cyrillic letters.
        error = QString::fromUtf8(e.what());
    }
    emit finished(m_stop, error);
}

namespace {
// The lock a program holds on a run's record while it runs it.
constexpr const char* kRunLock = "select pg_try_advisory_lock(hashtext('tarvix.import.run'), CAST(:@id AS integer)) as ok";
} // namespace

void ImportWorker::beginRun(db::Connection& conn)
{
    // A new run is recorded with its first field (createFields): a run
    // refused before it made anything leaves no record.
    if (m_job.runId == 0)
        return;
    // A continued run takes its lock before it touches fields or rows, so two programs cannot both
    // go on from the same firstRow.
    lockRun(conn);
}

// The try form of the advisory lock answers at once instead of waiting, and false becomes an error
// for the user. The lock belongs to the session, not to a transaction: it outlasts the commit of
// each block and ends with the connection, so nothing here unlocks it. The run id is the second
// key, so different runs do not block each other. runId must be set before the call.
void ImportWorker::lockRun(db::Connection& conn)
{
    db::Query lock(conn, QString::fromLatin1(kRunLock));
    lock.setParam(QStringLiteral("id"), m_job.runId);
    if (!lock.run().flag(QStringLiteral("ok")))
        throw std::runtime_error(QStringLiteral("Этот импорт уже выполняется: его ведёт другая программа, или сервер ещё "
                                                "не закрыл соединение прерванного импорта. Повторите позже.")
                                     .toStdString());
}

// Has to be called inside the transaction that createFields opened, so that the record and the
// fields are committed or dropped together. The plan lists all new fields in job order, and
// made_columns later grows in that same order.
void ImportWorker::recordRun(db::Connection& conn)
{
    QJsonArray plan;
    for (const NewField& f : std::as_const(m_job.newFields))
        plan << QJsonObject{{QStringLiteral("position"), f.position}, {QStringLiteral("heading"), f.heading},
                            {QStringLiteral("kind"), f.kind}};
    db::Query add(conn, QStringLiteral("insert into tImportRun (id_user, source, sheet, id_tree, fields, rows_total) "
                                       "values (:@id_user, :@source, :@sheet, :@id_tree, CAST(:@fields AS jsonb), "
                                       ":@rows) returning id"));
    add.setParam(QStringLiteral("id_user"), m_job.userId);
    add.setParam(QStringLiteral("source"), m_job.source);
    add.setParam(QStringLiteral("sheet"), m_job.sheetName);
    add.setParam(QStringLiteral("id_tree"), m_job.folder);
    add.setParam(QStringLiteral("fields"), QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact)));
    add.setParam(QStringLiteral("rows"), int(m_job.rows.size()));
    add.open();
    m_job.runId = add.fieldByName(QStringLiteral("id")).toInt();
    // The new record is still invisible to other sessions here. Locking it before the commit means
    // that nobody can find it unlocked while this run is working.
    lockRun(conn);
}

// Deleting the record is what marks a run as complete, so this is reached only after importRows
// has gone through its rows without a stop. Refused rows do not hold it back. A run without a
// record has nothing to delete.
void ImportWorker::endRun(db::Connection& conn)
{
    if (m_job.runId == 0)
        return;
    db::Query done(conn, QStringLiteral("delete from tImportRun where id = :@id"));
    done.setParam(QStringLiteral("id"), m_job.runId);
    done.execSQL();
}

// The server function does the whole undo from the run's id, and the number it returns is not
// used. The work is in one transaction, so a failure before the commit leaves the data as it was.
void ImportWorker::undoRun(db::Connection& conn)
{
    db::Transaction tx(conn);
    db::Query undo(conn, QStringLiteral("select UndoImportRun(:@id) as n"));
    undo.setParam(QStringLiteral("id"), m_job.runId);
    undo.open();
    tx.commit();
}

// Adds one target per new field behind the targets the job came with. Fields made by an earlier
// run are only described again, and the others are created in a single transaction opened at the
// first of them. If no field is left to create, no transaction is opened.
void ImportWorker::createFields(db::Connection& conn)
{
    // The new fields go below the elements the importer's card already
    // has, one label and edit per line.
    db::Query bottom(conn, QStringLiteral(
        "select coalesce(max(coalesce(cp.Y, cd.Y, 0) + greatest(coalesce(cp.Height, 0), 21, "
        "coalesce(cp.shapeY2, 0) - coalesce(cp.Y, cd.Y, 0))), 0) as B "
        "from contacts_design cd left join component_position cp on cp.id_component = cd.id and cp.id_user = cd.id_user "
        "where cd.id_user = :@id_user"));
    bottom.setParam(QStringLiteral("id_user"), m_job.userId);
    bottom.open();
    // An element's bottom edge is its top plus the largest of its height, 21, and the distance to
    // shapeY2. The user's own position goes before the design's. An element at Y 100 with no
    // height or shape ends at 121, so the first new line is at 131. An empty card starts at 10.
    int y = bottom.fieldByName(QStringLiteral("B")).toInt() + 10;
    // Each field gets its real caption when made, so a run cut off leaves
    // fields the user knows, and a field of that caption made meanwhile by a
    // colleague refuses the new one (INSERT_COLUMN_MOVE checks it under its
    // lock). The fields are made in one transaction with the run's record:
    // a refusal leaves neither a field nor a record.
    std::optional<db::Transaction> tx;
    // Holds only the columns made in this call. They join m_job.madeColumns after the commit, so a
    // rolled back transaction leaves no names of missing columns in the job.
    QStringList made;
    // Tells whether runId was set by this call. Only then may it be cleared on a stop or failure,
    // since the id of a continued run must stay.
    bool recorded = false;
    try {
        for (int i = 0; i < m_job.newFields.size(); ++i) {
            const NewField& f = m_job.newFields.at(i);
            // The made columns match the first entries of newFields by index. With five new fields
            // and two made earlier, entries 0 and 1 are described here and entries 2 to 4 are
            // created below.
            if (i < m_job.madeColumns.size()) {
                // Made by the run that was cut off.
                Target t = describeColumn(conn, m_job.madeColumns.at(i));
                t.position = f.position;
                t.heading = f.heading;
                m_job.targets << t;
                continue;
            }
            // A stop between two fields leaves the transaction uncommitted, so the fields made in
            // this call are given up together with the record, and runId must not point to it any
            // longer.
            if (m_stop) {
                if (recorded)
                    m_job.runId = 0;
                return;
            }
            if (!tx) {
                tx.emplace(conn);
                if (m_job.record && m_job.runId == 0) {
                    recorded = true;
                    recordRun(conn);
                }
            }
            const QString type = kindSqlType(f.kind);
            const QString control = kindControl(f.kind);
            db::Query col(conn, QStringLiteral("exec INSERT_COLUMN_MOVE :@Component, :@FieldName, :@TypeNewField, :@Guide, :@id_user"));
            col.setParam(QStringLiteral("Component"), control);
            col.setParam(QStringLiteral("FieldName"), f.heading);
            col.setParam(QStringLiteral("TypeNewField"), type);
            col.setParam(QStringLiteral("Guide"), 0);
            col.setParam(QStringLiteral("id_user"), m_job.userId);
            col.open();
            // The heading is only the caption. The column is known by the name the procedure
            // returns, so this is the name that gets recorded and described.
            const QString realName = col.fieldByName(QStringLiteral("RealName")).toString();
            auto element = [&](const QString& component, const QString& fieldName, int x, int y) {
                db::Query el(conn, QStringLiteral("exec INSERT_NEW_ELEMENT :@Component, :@FieldName, :@TypeNewField, :@X, :@Y, "
                                                  ":@id_user, :@ShowButton, :@ID_ELEMENT OUTPUT"));
                el.setParam(QStringLiteral("Component"), component);
                el.setParam(QStringLiteral("FieldName"), fieldName);
                el.setParam(QStringLiteral("TypeNewField"), type);
                el.setParam(QStringLiteral("X"), x);
                el.setParam(QStringLiteral("Y"), y);
                el.setParam(QStringLiteral("id_user"), m_job.userId);
                el.setParam(QStringLiteral("ShowButton"), 0);
                // An output parameter: it goes in as null and is read back after the statement has
                // run.
                el.setParam(QStringLiteral("ID_ELEMENT"), QVariant());
                el.execSQL();
                return el.paramValue(QStringLiteral("ID_ELEMENT")).toInt();
            };
            // The label and its edit share one line, at X 10 and X 260. Only the label's id is
            // kept for the run's record. Lines are 25 apart, so the tops after 131 are 156 and
            // 181.
            const int label = element(QStringLiteral("Label"), f.heading, 10, y);
            element(control, f.heading, 260, y);
            y += 25;
            // The casts make each value a single element, so that || appends it to the array; an
            // untyped value could be taken for an array literal. Appending in creation order keeps
            // made_columns in step with newFields, which a continued run depends on.
            if (m_job.runId) {
                db::Query rec(conn, QStringLiteral("update tImportRun set made_columns = made_columns || CAST(:@column AS text), "
                                                   "made_labels = made_labels || CAST(:@label AS integer) where id = :@id"));
                rec.setParam(QStringLiteral("column"), realName);
                rec.setParam(QStringLiteral("label"), label);
                rec.setParam(QStringLiteral("id"), m_job.runId);
                rec.execSQL();
            }
            made << realName;
        }
        if (tx)
            tx->commit();
    } catch (...) {
        // The record made here goes with the transaction.
        if (recorded)
            m_job.runId = 0;
        throw;
    }
    // made starts after the fields of the earlier run, hence the offset: with two made before,
    // made[0] belongs to newFields[2]. madeColumns may grow only after this loop, or the offset
    // would shift.
    for (int i = 0; i < made.size(); ++i) {
        const NewField& f = m_job.newFields.at(m_job.madeColumns.size() + i);
        Target t = describeColumn(conn, made.at(i));
        t.position = f.position;
        t.heading = f.heading;
        m_job.targets << t;
    }
    m_job.madeColumns << made;
}

// Makes a sub-folder of the chosen folder, named by its number, and enters it for each role the
// user has; distinct keeps a role listed twice from giving two entries. It runs in the block's
// transaction, so a folder whose block fails disappears with it.
int ImportWorker::newFolder(db::Connection& conn, int number)
{
    db::Query add(conn, QStringLiteral("exec Insert_Tree :@name, :@id_parent, :@id_user, :@number OUTPUT"));
    add.setParam(QStringLiteral("name"), QString::number(number));
    add.setParam(QStringLiteral("id_parent"), m_job.folder);
    add.setParam(QStringLiteral("id_user"), m_job.userId);
    add.setParam(QStringLiteral("number"), QVariant());
    add.execSQL();
    const int id = add.paramValue(QStringLiteral("number")).toInt();
    db::Query grant(conn, QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) "
                                         "select distinct id_role, CAST(:@id_tree AS integer), 1 from tUserRole where id_user = CAST(:@id_user AS integer)"));
    grant.setParam(QStringLiteral("id_tree"), id);
    grant.setParam(QStringLiteral("id_user"), m_job.userId);
    grant.execSQL();
    return id;
}

// Where a refused row is on the sheet and why: the first value its column
// refuses (its column named), else why the whole row was refused.
QString ImportWorker::refusal(db::Connection& conn, int row, const QString& rowReason) const
{
    const auto& r = m_job.rows[size_t(row)];
    // Without a recorded number the row is counted from the headings on sheet row 1, so data row 0
    // is sheet row 2.
    const int sheetRow = row < int(m_job.rowNumbers.size()) ? m_job.rowNumbers[size_t(row)] : row + 2;
    const QString place = QStringLiteral("лист «%1», строка %2").arg(m_job.sheetName).arg(sheetRow);
    // Both lists follow the order of the targets, so the query's ord, which counts from 1, leads
    // back to target and value: ord 3 is targets.at(2). Names are in lower case because the
    // comparison with attname is case-sensitive.
    QStringList columns, values;
    for (const Target& t : m_job.targets) {
        bool cut = false;
        columns << t.column.toLower();
        values << valueText(t.position < int(r.size()) ? r[size_t(t.position)] : QVariant(), t, &cut);
    }
    db::Query why(conn, QStringLiteral(
        "select u.ord, MySqlValueError(u.v, a.atttypid::regtype, a.atttypmod) as why "
        "from unnest(cast(:@c as text[]), cast(:@v as text[])) with ordinality as u(c, v, ord) "
        "join pg_attribute a on a.attrelid = 'contacts'::regclass and a.attname = u.c and not a.attisdropped "
        "where MySqlValueError(u.v, a.atttypid::regtype, a.atttypmod) is not null order by u.ord limit 1"));
    why.setParam(QStringLiteral("c"), arrayLiteral(columns));
    why.setParam(QStringLiteral("v"), arrayLiteral(values));
    why.open();
    // No single value was refused, as when a constraint rejects the row as a whole, so the row's
    // own reason is given, with a full stop added only if it has none.
    if (why.isEmpty())
        return QStringLiteral("%1: %2%3").arg(place, rowReason, rowReason.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    const Target& t = m_job.targets.at(why.fieldByName(QStringLiteral("ord")).toInt() - 1);
    // All parts go in through one arg call. With chained calls, a %4 or %5 inside a heading or
    // cell text would be taken for a place marker.
    return QStringLiteral("%1, столбец %2 «%3»: значение «%4» не записано (%5).")
        .arg(place, sheet::columnLetters(t.position + 1), t.heading, values.at(why.fieldByName(QStringLiteral("ord")).toInt() - 1),
             shared::refusedValueReason(why.fieldByName(QStringLiteral("why")).toString()));
}

// Builds the log text from the values as they are sent, so a cut text is shown cut. Notes are
// collected only when the caller passes a list.
QString ImportWorker::rowText(int row, QStringList* notes) const
{
    QStringList values;
    for (const Target& t : m_job.targets) {
        const auto& r = m_job.rows[size_t(row)];
        // A row may have fewer cells than the sheet has columns. With three cells and a target at
        // position 5, the cell counts as empty.
        const QVariant cell = t.position < int(r.size()) ? r[size_t(t.position)] : QVariant();
        bool cut = false;
        values << valueText(cell, t, &cut);
        if (cut && notes)
            *notes << QStringLiteral("значение столбца \"%1\" обрезано до %2 символов").arg(t.heading).arg(t.maxLength);
    }
    return values.join(QLatin1Char(','));
}

// Needs an open transaction and m_insert already built. With single false the block is tried as
// one statement, and after a row fault the method calls itself for each row with single true. One
// bad row in a block of 100 therefore costs 101 statements and returns just that row. The result
// holds indexes into m_job.rows, not sheet numbers.
QList<int> ImportWorker::writeRows(db::Connection& conn, int first, int count, int folder, bool single)
{
    // The values are turned from rows into columns, one array per target. Short rows add an empty
    // value too, so all arrays have the same length and unnest puts the rows together again by
    // position.
    QList<QStringList> columns(m_job.targets.size());
    for (int r = first; r < first + count; ++r) {
        const auto& row = m_job.rows[size_t(r)];
        for (int i = 0; i < m_job.targets.size(); ++i) {
            const Target& t = m_job.targets.at(i);
            bool cut = false;
            columns[i] << valueText(t.position < int(row.size()) ? row[size_t(t.position)] : QVariant(), t, &cut);
        }
    }
    auto run = [&] {
        db::Query q(conn, m_insert);
        for (int i = 0; i < columns.size(); ++i)
            q.setParam(QStringLiteral("v%1").arg(i), arrayLiteral(columns.at(i)));
        q.setParam(QStringLiteral("id_user"), m_job.userId);
        q.setParam(QStringLiteral("id_tree"), folder);
        q.execSQL();
    };
    QList<int> failed;
    if (!single) {
        // PostgreSQL refuses further work in a transaction after an error until it is rolled back.
        // The savepoint limits that to this statement, so a sub-folder just made for the block
        // survives the retry.
        conn.exec(QStringLiteral("SAVEPOINT import_batch"));
        try {
            run();
            conn.exec(QStringLiteral("RELEASE SAVEPOINT import_batch"));
            return failed;
        } catch (const db::DbError& e) {
            // Anything that is not the fault of a row, such as a lost connection, goes up to
            // run(). The block is then left uncommitted, and trying it row by row would not help.
            if (!e.rowFault())
                throw;
            // Rolling back to a savepoint does not remove it, so it is released as well.
            conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT import_batch"));
            conn.exec(QStringLiteral("RELEASE SAVEPOINT import_batch"));
        }
        // Row by row: a failing row is rolled back alone.
        for (int r = first; r < first + count; ++r)
            failed << writeRows(conn, r, 1, folder, true);
        return failed;
    }
    conn.exec(QStringLiteral("SAVEPOINT import_row"));
    try {
        run();
        conn.exec(QStringLiteral("RELEASE SAVEPOINT import_row"));
    } catch (const db::DbError& e) {
        if (!e.rowFault())
            throw;
        qCInfo(lcContacts) << "import row" << first + 1 << "not written:" << e.message();
        conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT import_row"));
        conn.exec(QStringLiteral("RELEASE SAVEPOINT import_row"));
        failed << first;
        // The reason is looked up only after the rollback, because refusal() sends a query of its
        // own and the failed transaction would not accept one before that.
        m_refusals.insert(first, refusal(conn, first, shared::refusedRowReason(e.sqlState(), e.message())));
    }
    return failed;
}

void ImportWorker::importRows(db::Connection& conn)
{
    // One statement writes a block of rows: the contacts, their responsible
    // user and their folder link. Values are bound, names quoted.
    QStringList cols, casts, vars, arrays;
    // The four lists run in step with the targets. For target 1 with cast type integer they get
    // the quoted column, CAST(u.v1 AS integer), v1 and CAST(:@v1 AS text[]).
    for (int i = 0; i < m_job.targets.size(); ++i) {
        const Target& t = m_job.targets.at(i);
        // A quoted name is case-sensitive, so it must be in lower case to match the catalogue. The
        // cast type on the next line is neither bound nor quoted, so it has to stay one of the
        // types listed at Target.
        cols << db::Connection::quoteIdent(t.column.toLower());
        casts << QStringLiteral("CAST(u.v%1 AS %2)").arg(i).arg(t.castType);
        vars << QStringLiteral("v%1").arg(i);
        arrays << QStringLiteral("CAST(:@v%1 AS text[])").arg(i);
    }
    // The parts succeed or fail together. The new ids are passed on through RETURNING, because the
    // other parts cannot see rows inserted by the same statement. The order by ord makes the
    // contacts go in as on the sheet. In the record, ids 5, 6, 7 and 9 become {[5,8),[9,10)}; the
    // coalesce matters because range_agg over no rows is null and would wipe out the stored ids.
    m_insert = QStringLiteral(
                   "WITH ins AS (INSERT INTO Contacts (%1) SELECT %2 FROM unnest(%3) WITH ORDINALITY AS u(%4, ord) "
                   "ORDER BY u.ord RETURNING id_contacts), "
                   "resp AS (INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, "
                   "id_TaskCondition, date_begin, date_end, Flag_Delete) "
                   "SELECT i.id_contacts, CAST(:@id_user AS integer), CAST(:@id_user AS integer), getdate(), 0, getdate(), "
                   "getdate() + interval '7 days', 1 "
                   "FROM ins i), "
                   "lnk AS (INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT CAST(:@id_tree AS integer), i.id_contacts FROM ins i)%5 "
                   "SELECT count(*) AS n FROM ins")
                   .arg(cols.join(QStringLiteral(", ")), casts.join(QStringLiteral(", ")),
                        arrays.join(QStringLiteral(", ")), vars.join(QStringLiteral(", ")),
                        // The run's record learns the contacts in the same statement.
                        m_job.runId ? QStringLiteral(", run AS (UPDATE tImportRun SET contacts = contacts + coalesce("
                                                     "(SELECT range_agg(int4range(i.id_contacts, i.id_contacts, '[]')) FROM ins i), "
                                                     "'{}'::int4multirange) WHERE id = %1)").arg(m_job.runId)
                                    : QString());

    const int total = int(m_job.rows.size());
    // total counts the whole sheet, including rows done earlier, so a continued run decides as the
    // first one did; 199 rows stay in the chosen folder. Going on from row 300 fills the last
    // sub-folder, while going on from row 400 starts number 3 in the loop.
    const bool split = m_job.subFolders && total >= kFolderRows;
    // A run that goes on fills the last sub-folder it made.
    int folder = split && m_job.firstRow % kFolderRows != 0 && !m_job.folders.isEmpty() ? m_job.folders.last() : m_job.folder;
    emit progress(m_job.firstRow, total);
    // Sub-folders can start only at the beginning of a block, so kFolderRows must stay a multiple
    // of kBatchRows. With blocks of 150 they would start at rows 0 and 600 only.
    for (int first = m_job.firstRow; first < total; first += kBatchRows) {
        // A stop is honoured between blocks, so no block is left half written.
        if (m_stop)
            return;
        const int count = qMin(kBatchRows, total - first);
        db::Transaction tx(conn);
        // A copy, because a sub-folder made in this transaction may still be rolled back. The job
        // takes the list over after the commit.
        QList<int> folders = m_job.folders;
        if (split && first % kFolderRows == 0) {
            folder = newFolder(conn, first / kFolderRows + 1);
            folders << folder;
        }
        const QList<int> failed = writeRows(conn, first, count, folder, false);
        if (m_job.runId) {
            // Recorded with the rows: what is recorded is what is stored.
            QStringList ids;
            for (int id : std::as_const(folders))
                ids << QString::number(id);
            db::Query done(conn, QStringLiteral("update tImportRun set rows_done = :@done, folders = CAST(:@folders AS integer[]) "
                                                "where id = :@id"));
            // Refused rows count as done too: this is the row from which a continued run starts,
            // and they are not tried again.
            done.setParam(QStringLiteral("done"), first + count);
            done.setParam(QStringLiteral("folders"), QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'));
            done.setParam(QStringLiteral("id"), m_job.runId);
            done.execSQL();
        }
        tx.commit();
        // The job and the counters change only after the commit. If the block fails, they still
        // describe the last stored block, which is what the message in run() reports. A full block
        // with three refused rows adds 100 to m_rowsDone and 97 to m_stored.
        m_job.folders = folders;
        m_rowsDone = first + count;
        m_stored += count - int(failed.size());
        QStringList out;
        for (int r = first; r < first + count; ++r) {
            QStringList notes;
            const QString values = rowText(r, &notes);
            if (failed.contains(r)) {
                // Taking the reason out also removes it, so m_refusals does not grow from block to
                // block.
                out << QStringLiteral("Не смог перенести: ") + m_refusals.take(r) + QStringLiteral(" Значения: ") + values;
            } else {
                QString line = QStringLiteral("      успешно перенёс: ") + values;
                if (!notes.isEmpty())
                    line += QStringLiteral(" (") + notes.join(QStringLiteral("; ")) + QLatin1Char(')');
                out << line;
            }
        }
        // The lines go out after the commit, so a row is reported as written only once it is
        // stored.
        emit lines(out);
        emit progress(first + count, total);
    }
}

} // namespace excelimport
