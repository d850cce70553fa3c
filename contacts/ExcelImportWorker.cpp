// The Excel imports' run: new fields first, then the rows in batches, on a
// connection of its own off the GUI thread.
#include "contacts/ExcelImportWorker.h"

#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "shell/IMainWindow.h"
#include "shell/RefusedValueReason.h"

namespace excelimport {

namespace {

// A text[] literal of the values (every element quoted).
QString arrayLiteral(const QStringList& values)
{
    QString out = QStringLiteral("{");
    for (int i = 0; i < values.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        QString v = values.at(i);
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        out += QLatin1Char('"') + v + QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

} // namespace

TImportWorker::TImportWorker(ImportJob job, QObject* parent) : QObject(parent), m_job(std::move(job)) {}

void TImportWorker::run()
{
    QString error;
    try {
        db::Connection conn;
        m_job.params.applicationName = QStringLiteral("Tarvix CRM (import)");
        conn.open(m_job.params);
        IMainWindow::InitWorkerSession(conn);
        createFields(conn);
        if (!m_stop)
            importRows(conn);
    } catch (const db::DbError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    emit finished(m_stop, error);
}

void TImportWorker::createFields(db::Connection& conn)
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
    int y = bottom.fieldByName(QStringLiteral("B")).toInt() + 10;
    // Each field gets its real caption when made, so a run cut off leaves
    // fields the user knows, and a field of that caption made meanwhile by a
    // colleague refuses the new one (INSERT_COLUMN_MOVE checks it under its lock).
    for (const NewField& f : m_job.newFields) {
        if (m_stop)
            return;
        const QString type = kindSqlType(f.kind);
        const QString control = kindControl(f.kind);
        // Adding a column locks Contacts: one short transaction per field.
        db::Transaction tx(conn);
        db::Query col(conn, QStringLiteral("exec INSERT_COLUMN_MOVE :@Component, :@FieldName, :@TypeNewField, :@Guide, :@id_user"));
        col.setParam(QStringLiteral("Component"), control);
        col.setParam(QStringLiteral("FieldName"), f.heading);
        col.setParam(QStringLiteral("TypeNewField"), type);
        col.setParam(QStringLiteral("Guide"), 0);
        col.setParam(QStringLiteral("id_user"), m_job.userId);
        col.open();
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
            el.setParam(QStringLiteral("ID_ELEMENT"), QVariant());
            el.execSQL();
        };
        element(QStringLiteral("Label"), f.heading, 10, y);
        element(control, f.heading, 260, y);
        y += 25;
        tx.commit();
        Target t = describeColumn(conn, realName);
        t.position = f.position;
        t.heading = f.heading;
        m_job.targets << t;
    }
}

int TImportWorker::newFolder(db::Connection& conn, int number)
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
QString TImportWorker::refusal(db::Connection& conn, int row, const QString& rowReason) const
{
    const auto& r = m_job.rows[size_t(row)];
    const int sheetRow = row < int(m_job.rowNumbers.size()) ? m_job.rowNumbers[size_t(row)] : row + 2;
    const QString place = QStringLiteral("лист «%1», строка %2").arg(m_job.sheetName).arg(sheetRow);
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
    if (why.isEmpty())
        return QStringLiteral("%1: %2%3").arg(place, rowReason, rowReason.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    const Target& t = m_job.targets.at(why.fieldByName(QStringLiteral("ord")).toInt() - 1);
    return QStringLiteral("%1, столбец %2 «%3»: значение «%4» не записано (%5).")
        .arg(place, sheet::columnLetters(t.position + 1), t.heading, values.at(why.fieldByName(QStringLiteral("ord")).toInt() - 1),
             TDMFunction::RefusedValueReason(why.fieldByName(QStringLiteral("why")).toString()));
}

QString TImportWorker::rowText(int row, QStringList* notes) const
{
    QStringList values;
    for (const Target& t : m_job.targets) {
        const auto& r = m_job.rows[size_t(row)];
        const QVariant cell = t.position < int(r.size()) ? r[size_t(t.position)] : QVariant();
        bool cut = false;
        values << valueText(cell, t, &cut);
        if (cut && notes)
            *notes << QStringLiteral("значение столбца \"%1\" обрезано до %2 символов").arg(t.heading).arg(t.maxLength);
    }
    return values.join(QLatin1Char(','));
}

QList<int> TImportWorker::writeRows(db::Connection& conn, int first, int count, int folder, bool single)
{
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
        conn.exec(QStringLiteral("SAVEPOINT import_batch"));
        try {
            run();
            conn.exec(QStringLiteral("RELEASE SAVEPOINT import_batch"));
            return failed;
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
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
        if (e.connectionLost())
            throw;
        qCInfo(lcContacts) << "import row" << first + 1 << "not written:" << e.message();
        conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT import_row"));
        conn.exec(QStringLiteral("RELEASE SAVEPOINT import_row"));
        failed << first;
        m_refusals.insert(first, refusal(conn, first, TDMFunction::RefusedRowReason(e.sqlState(), e.message())));
    }
    return failed;
}

void TImportWorker::importRows(db::Connection& conn)
{
    // One statement writes a block of rows: the contacts, their responsible
    // user and their folder link. Values are bound, names quoted.
    QStringList cols, casts, vars, arrays;
    for (int i = 0; i < m_job.targets.size(); ++i) {
        const Target& t = m_job.targets.at(i);
        cols << db::Connection::quoteIdent(t.column.toLower());
        casts << QStringLiteral("CAST(u.v%1 AS %2)").arg(i).arg(t.castType);
        vars << QStringLiteral("v%1").arg(i);
        arrays << QStringLiteral("CAST(:@v%1 AS text[])").arg(i);
    }
    m_insert = QStringLiteral(
                   "WITH ins AS (INSERT INTO Contacts (%1) SELECT %2 FROM unnest(%3) WITH ORDINALITY AS u(%4, ord) "
                   "ORDER BY u.ord RETURNING id_contacts), "
                   "resp AS (INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, "
                   "id_TaskCondition, date_begin, date_end, Flag_Delete) "
                   "SELECT i.id_contacts, CAST(:@id_user AS integer), CAST(:@id_user AS integer), getdate(), 0, getdate(), "
                   "getdate() + interval '7 days', 1 "
                   "FROM ins i), "
                   "lnk AS (INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT CAST(:@id_tree AS integer), i.id_contacts FROM ins i) "
                   "SELECT count(*) AS n FROM ins")
                   .arg(cols.join(QStringLiteral(", ")), casts.join(QStringLiteral(", ")),
                        arrays.join(QStringLiteral(", ")), vars.join(QStringLiteral(", ")));

    const int total = int(m_job.rows.size());
    const bool split = m_job.subFolders && total >= kFolderRows;
    int folder = m_job.folder;
    emit progress(0, total);
    for (int first = 0; first < total; first += kBatchRows) {
        if (m_stop)
            return;
        const int count = qMin(kBatchRows, total - first);
        db::Transaction tx(conn);
        if (split && first % kFolderRows == 0)
            folder = newFolder(conn, first / kFolderRows + 1);
        const QList<int> failed = writeRows(conn, first, count, folder, false);
        tx.commit();
        QStringList out;
        for (int r = first; r < first + count; ++r) {
            QStringList notes;
            const QString values = rowText(r, &notes);
            if (failed.contains(r)) {
                out << QStringLiteral("Не смог перенести: ") + m_refusals.take(r) + QStringLiteral(" Значения: ") + values;
            } else {
                QString line = QStringLiteral("      успешно перенёс: ") + values;
                if (!notes.isEmpty())
                    line += QStringLiteral(" (") + notes.join(QStringLiteral("; ")) + QLatin1Char(')');
                out << line;
            }
        }
        emit lines(out);
        emit progress(first + count, total);
    }
}

} // namespace excelimport
