#pragma once

// The grid benchmarks' common part: a big folder of contacts with user
// fields, its grid columns written by hand and the check that the grid holds
// every value of a raw result; the fields of a generated page and the same
// check, cell by cell, for a result model over a raw result of its shape.

#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

namespace bench {

// `fields` user fields of user 1 (bench::userField) shown on the grid and
// `contacts` contacts, all in folder 2 under the root.
inline void buildBigFolder(db::Connection& c, int contacts, int fields)
{
    QStringList columns, values;
    for (int i = 1; i <= fields; ++i) {
        const UserField f = userField(i);
        c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(f.column, f.type));
        c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('%1', 'Поле %2', %3)")
                   .arg(f.column).arg(i).arg(f.guide ? 1 : 0));
        c.exec(QStringLiteral("INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                              "ColumnWidth, ColumnIndex, ColumnVisible) VALUES ('%1', '%1', %2, '%3', 1, %4, 90, %2, 1)")
                   .arg(f.component).arg(i).arg(f.column).arg(f.guide ? 1 : 0));
        columns << f.column;
        values << QStringLiteral("%1 AS %2").arg(f.value, f.column);
    }
    c.exec(QStringLiteral("INSERT INTO MultiGuide (FieldName, Value) SELECT 'Edit1', 'Значение ' || g FROM generate_series(1, 50) g"));
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, %1) OVERRIDING SYSTEM VALUE SELECT g, %2 FROM generate_series(1, %3) g")
               .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))).arg(contacts));
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "VALUES (2, 'Все', 1, 1, 1)"));
    c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) VALUES (1, 1, 1, 0), (2, 1, 1, 0)"));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 2, g FROM generate_series(1, %1) g")
               .arg(contacts));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    c.exec(QStringLiteral("ANALYZE"));
}

// The big folder's grid columns for user 1's card written by hand, after
// the alias k of Contacts: every column of Contacts, the texts of its two
// guide fields (Edit1 and Edit4, holding guide ids) and the colour mark; and
// the joins they need.
inline QByteArray handWrittenGridColumns()
{
    return "k.*, g1.Value AS \"#Edit1\", g2.Value AS \"#Edit4\", coalesce(cc.Color, '0')::varchar(250) AS UserColor";
}

inline QByteArray handWrittenGridJoins()
{
    return " LEFT JOIN MultiGuide g1 ON g1.id = k.Edit1::integer LEFT JOIN MultiGuide g2 ON g2.id = k.Edit4::integer"
           " LEFT JOIN ContactsColor cc ON cc.id_contacts = k.id_contacts";
}

// Every cell of the grid's model against the raw result (rows matched by the
// contact id, columns by name); prints the first differences. `compared`
// counts the values checked.
inline bool gridHoldsEveryValue(const GridModel* grid, const PGresult* res, qint64* compared)
{
    const auto* source = qobject_cast<const db::ResultModel*>(grid->sourceModel());
    if (!source || !source->result()) {
        std::fprintf(stderr, "the grid has no result\n");
        return false;
    }
    const int columns = PQnfields(res), rows = PQntuples(res);
    if (grid->rowCount() != rows || grid->columnCount() != columns) {
        std::fprintf(stderr, "the grid has %d x %d cells, the raw result %d x %d\n", grid->rowCount(),
                     grid->columnCount(), rows, columns);
        return false;
    }
    int idColumn = -1;
    for (int c = 0; c < columns; ++c) {
        if (source->result()->columnName(c).compare(QString::fromUtf8(PQfname(res, c)), Qt::CaseInsensitive) != 0) {
            std::fprintf(stderr, "column %d is %s in the grid, %s in the raw result\n", c,
                         qPrintable(source->result()->columnName(c)), PQfname(res, c));
            return false;
        }
        if (qstrcmp(PQfname(res, c), "id_contacts") == 0)
            idColumn = c;
    }
    if (idColumn < 0) {
        std::fprintf(stderr, "no id_contacts column\n");
        return false;
    }
    QHash<qint64, int> rawRowOf;
    for (int r = 0; r < rows; ++r)
        rawRowOf.insert(QByteArray(PQgetvalue(res, r, idColumn)).toLongLong(), r);
    qint64 differences = 0;
    for (int r = 0; r < rows; ++r) {
        const qint64 id = grid->index(r, idColumn).data().toLongLong();
        const int raw = rawRowOf.value(id, -1);
        if (raw < 0) {
            if (++differences <= 5)
                std::fprintf(stderr, "grid row %d: contact %lld is not in the raw result\n", r, id);
            continue;
        }
        rawRowOf.remove(id);   // each raw row is matched once
        for (int c = 0; c < columns; ++c) {
            const QVariant v = grid->index(r, c).data();
            ++*compared;
            if (!sameValue(v, res, raw, c) && ++differences <= 5)
                std::fprintf(stderr, "contact %lld, %s: grid \"%s\", raw \"%s\"\n", id, PQfname(res, c),
                             qPrintable(v.toString()), PQgetvalue(res, raw, c));
        }
    }
    if (differences > 0)
        std::fprintf(stderr, "%lld values differ\n", differences);
    return differences == 0;
}

// The fields of a generated page, made as the new-page window makes them
// (the caller adds the page itself and its rows): the field types, `contacts`
// contacts and `columns` fields "1".."N" captioned "Колонка N", a whole
// number, a fraction, a date or a string in turn. `columnList` gets the
// quoted column names, `values` the SQL expression of each for row g.
// Returns the page's name.
inline QString makePageFields(db::Connection& c, int contacts, int columns, QStringList* columnList,
                              QStringList* values)
{
    c.exec(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values "
                          "('varchar(250)', 'строка'), ('int', 'целое число'), ('float', 'дробное число'), "
                          "('datetime', 'дата')"));
    // Rows of default values only, in one statement.
    c.exec(QStringLiteral("INSERT INTO Contacts SELECT FROM generate_series(1, %1)").arg(contacts));
    db::Query n(c, QStringLiteral("exec PageNumber :@Number output"));
    n.execSQL();
    const QString page = QStringLiteral("PageForCont") + n.paramValue(QStringLiteral("Number")).toString();
    for (int i = 1; i <= columns; ++i) {
        QString type, value;
        switch (i % 6) {
        case 0:
            type = QStringLiteral("целое число");
            value = QStringLiteral("(g * %1) % 100000").arg(i);
            break;
        case 1:
            type = QStringLiteral("дробное число");
            value = QStringLiteral("g * %1.25").arg(i);
            break;
        case 2:
            type = QStringLiteral("дата");
            value = QStringLiteral("timestamp '2020-01-01' + (g % 1000) * interval '1 hour'");
            break;
        default:
            type = QStringLiteral("строка");
            value = QStringLiteral("'Значение ' || (g % %1)").arg(97 + i);
        }
        db::Query f(c, QStringLiteral("exec INSERT_PAGE_FIELD :@f, :@r, :@p, :@t, ''"));
        f.setParam(QStringLiteral("f"), QString::number(i));
        f.setParam(QStringLiteral("r"), QStringLiteral("Колонка %1").arg(i));
        f.setParam(QStringLiteral("p"), page);
        f.setParam(QStringLiteral("t"), type);
        f.execSQL();
        *columnList << QStringLiteral("\"%1\"").arg(i);
        *values << value;
    }
    return page;
}

// A page's rows read straight from its table as a person would write it,
// with the columns the page routines give (PageSelectList, read once here,
// outside any clock): the rows where `where` holds (alias p), newest first;
// `withContact` adds the contact (PIC) and its name (PPZ) as the period's
// reads show it: the benchmarks' users choose no naming column, so the one
// title rule names each contact "№" and its number.
// `foundFirst` finds the rows in a subquery that asks for no order and sorts
// them after, so that the server looks them up through the index of `where`
// instead of walking the page's key backwards for the order.
inline QByteArray rawPageSelect(db::Connection& c, const QString& page, const QString& where, bool withContact,
                                bool foundFirst = false)
{
    db::Query list(c, QStringLiteral("select PageSelectList(:@p) as l"));
    list.setParam(QStringLiteral("p"), page);
    const QString columns = list.run().fieldByName(QStringLiteral("l")).toString();
    const QString contact = withContact ? QStringLiteral(", p.id_contacts AS PIC, '№ ' || k.id_contacts AS PPZ") : QString();
    const QString join = withContact ? QStringLiteral(" LEFT JOIN Contacts k ON k.id_contacts = p.id_contacts") : QString();
    const QString table = db::Connection::quoteIdent(page.toLower());
    const QString from = foundFirst ? QStringLiteral("(SELECT * FROM %1 p WHERE %2 OFFSET 0) p%3").arg(table, where, join)
                                    : QStringLiteral("%1 p%2 WHERE %3").arg(table, join, where);
    return QStringLiteral("SELECT %1%2 FROM %3 ORDER BY p.id DESC").arg(columns, contact, from).toUtf8();
}

// True when the server finds the rows of `select` through the index `index`
// of the page table (an index condition on it, not the table's key walked
// with a filter nor a scan of the whole table), without compiling the plan;
// otherwise prints its plan: a raw fetch without the index it needs is not
// the limit the reads can reach.
inline bool readsThroughIndex(PGconn* pg, const QByteArray& select, const QByteArray& table, const QByteArray& index)
{
    PGresult* plan = PQexec(pg, QByteArray("EXPLAIN " + select).constData());
    QByteArray text;
    for (int r = 0; r < PQntuples(plan); ++r)
        text += QByteArray(PQgetvalue(plan, r, 0)) + '\n';
    PQclear(plan);
    if (text.contains("Index Scan on " + index) || text.contains("Index Scan using " + index)) {
        if (!text.contains(table + "_pkey") && !text.contains("Seq Scan on " + table) && !text.contains("JIT:")) {
            for (const QByteArray& line : text.split('\n'))
                if (line.contains("Scan"))
                    std::printf("raw select: %s\n", line.trimmed().constData());
            return true;
        }
    }
    std::fprintf(stderr, "the index %s does not find the rows of\n  %s\nplan:\n%s", index.constData(), select.constData(),
                 text.constData());
    return false;
}

// Every cell of `model` against the raw result, row by row, as text; prints
// the first difference, naming the model `what` ("the tab"). `compared`
// counts the values checked.
inline bool modelHoldsEveryValue(const db::ResultModel* model, const PGresult* res, qint64* compared, const char* what)
{
    const int rows = PQntuples(res), columns = PQnfields(res);
    if (model->rowCount() != rows || model->columnCount() != columns) {
        std::fprintf(stderr, "%s has %d x %d cells, the raw result %d x %d\n", what, model->rowCount(),
                     model->columnCount(), rows, columns);
        return false;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QString raw = PQgetisnull(res, r, c) ? QString() : QString::fromUtf8(PQgetvalue(res, r, c));
            if (model->text(r, c) != raw) {
                std::fprintf(stderr, "row %d column %d: %s against %s\n", r, c, qPrintable(model->text(r, c)),
                             qPrintable(raw));
                return false;
            }
            ++*compared;
        }
    return true;
}

// Processes the events until the window has been painted: the offscreen
// platform may expose a new window one round of events later, and a round
// that paints nothing would time a window that is not on the screen yet.
inline void untilPainted(QWidget* top)
{
    struct PaintSeen : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            painted = painted || e->type() == QEvent::Paint;
            return false;
        }
    } seen;
    top->installEventFilter(&seen);
    for (int round = 0; round < 100 && !seen.painted; ++round)
        QApplication::processEvents();
    top->removeEventFilter(&seen);
}

} // namespace bench
