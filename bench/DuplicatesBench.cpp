// The card's duplicate check after a field was left: 100,000 contacts, three
// fields under control and one shown, containment (mask) mode, against the
// hand-written statement that finds the same rows through the same trigram
// indexes (the ones the program makes for every contact field). Medians of
// alternating runs, the first of each apart; every row and value of the
// hand-written result checked in ours. The last line is "ratio X".
//
//   duplicates_bench [contacts = 100000]

#include "bench/BenchSupport.h"
#include "card/CardDuplicates.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <cstdio>
#include <libpq-fe.h>

namespace {

const int kRuns = bench::runs();
int kContacts = 100000;   // the first argument changes it
const char* const kTyped = "петров_777";   // "_" is a character, not a wildcard

void buildData(db::Connection& c)
{
    c.exec(QStringLiteral(
        "ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) NOT NULL DEFAULT '', "
        "ADD COLUMN Edit2 varchar(250) NOT NULL DEFAULT '', ADD COLUMN Edit3 varchar(250) NOT NULL DEFAULT '', "
        "ADD COLUMN Edit4 varchar(250) NOT NULL DEFAULT '';"
        "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0), ('Edit2', 'Город', 1), "
        "('Edit3', 'Телефон', 0), ('Edit4', 'Почта', 0);"
        "INSERT INTO MultiGuide (id, FieldName, Value, FlagDelete) SELECT g, 'Edit2', 'Город ' || g, 0 "
        "FROM generate_series(1, 50) g;"
        "INSERT INTO FIELDS_CHECK (id_field, \"check\", CheckAsVisible, CheckAsMask) "
        "SELECT id, CASE WHEN Field = 'Edit2' THEN 0 ELSE 1 END, CASE WHEN Field = 'Edit2' THEN 1 ELSE 0 END, 1 "
        "FROM Field_Name WHERE Field IN ('Edit1', 'Edit2', 'Edit3', 'Edit4');"
        "INSERT INTO tree (id_tree, name, id_parent) SELECT 1000 + g, 'Папка ' || g, 1 FROM generate_series(1, 20) g;"));
    c.exec(
        QStringLiteral(
            "INSERT INTO Contacts (id_contacts, Edit1, Edit2, Edit3, Edit4) "
            "SELECT g, ' ПЕТРОВ_' || g || ' ', ((g % 50) + 1)::text, '+7 900 ' || lpad(g::text, 7, '0'), "
            "'user' || g || '@example.org' FROM generate_series(1, %1) g;"
            "INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 1001 + g % 20, g FROM generate_series(1, %1) g;"
            "INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 1001 + (g + 7) % 20, g "
            "FROM generate_series(1, %1, 10) g;"
            "SELECT setval(pg_get_serial_sequence('contacts', 'id_contacts'), %1);"
            // The indexes the program makes for the fields it makes.
            "SELECT tarvix_contact_search_index();"
            "ANALYZE Contacts; ANALYZE linksTreeContacts;")
            .arg(kContacts));
}

// The statement a person would write for the same question, by the same
// text rule (letter case and trailing blanks do not count) on the indexed
// form of each field.
const char* const kRaw =
    "select c.edit1, c.edit3, c.edit4, mgForContacts(c.edit2::varchar) as edit2, l.id_contacts, l.id_tree, l.id_key "
    "from contacts c join linksTreeContacts l on l.id_contacts = c.id_contacts "
    "where c.id_contacts <> 1 and (tarvix_text_key(c.edit1::text) like $1 "
    "or tarvix_text_key(c.edit3::text) like $1 or tarvix_text_key(c.edit4::text) like $1) "
    "order by l.id_contacts, l.id_tree, l.id_key";

PGresult* rawSearch(PGconn* pg, qint64* us)
{
    const QByteArray pattern = QByteArray("%") + QByteArray(kTyped).replace("_", "\\_") + "%";
    const char* values[] = {pattern.constData()};
    bench::Clock t;
    PGresult* res = PQexecParams(pg, kRaw, 1, nullptr, values, nullptr, nullptr, 0);
    *us = t.us();
    return res;
}

// Our rows hold every value of the hand-written ones, row by row.
bool sameRows(const db::ResultSet& ours, const PGresult* raw)
{
    if (PQresultStatus(raw) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "hand-written statement: %s\n", PQresultErrorMessage(raw));
        return false;
    }
    if (ours.rowCount() != PQntuples(raw) || ours.rowCount() == 0) {
        std::fprintf(stderr, "ours %d rows, hand-written %d\n", ours.rowCount(), PQntuples(raw));
        return false;
    }
    for (int c = 0; c < PQnfields(raw); ++c) {
        const int oc = ours.columnIndex(QString::fromUtf8(PQfname(raw, c)));
        if (oc < 0) {
            std::fprintf(stderr, "no column %s in ours\n", PQfname(raw, c));
            return false;
        }
        for (int r = 0; r < PQntuples(raw); ++r)
            if (ours.text(r, oc) != QString::fromUtf8(PQgetvalue(raw, r, c))) {
                std::fprintf(stderr, "row %d, %s differs\n", r, PQfname(raw, c));
                return false;
            }
    }
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    QCoreApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_duplicates"));
    {
        db::Connection c;
        c.open(database.params());
        buildData(c);
    }
    db::Connection ours;
    ours.open(database.params());
    db::Connection raw;
    raw.open(database.params());

    auto check = [&ours] {
        const cardduplicates::Search s = cardduplicates::buildSearch(ours, QString::fromUtf8(kTyped), 1);
        db::Query q(ours, s.sql);
        for (auto it = s.params.cbegin(); it != s.params.cend(); ++it)
            q.setParam(it.key(), it.value());
        q.open();
        return q.result();
    };

    const bench::Series times = bench::alternate(
        kRuns,
        [&](int) {
            bench::Clock t;
            check();
            return t.us();
        },
        [&](int) {
            qint64 us = 0;
            PQclear(rawSearch(raw.raw(), &us));
            return us;
        });
    const db::ResultPtr result = check();
    qint64 ms = 0;
    PGresult* res = rawSearch(raw.raw(), &ms);
    const bool complete = sameRows(*result, res);
    const int rows = PQntuples(res);
    PQclear(res);

    std::printf("contacts %d, controlled fields 3, mask mode, rows found %d; all rows and values: %s\n", kContacts,
                rows, complete ? "yes" : "NO");
    bench::printRatio(bench::report("the check after leaving a field", times));
    return complete ? 0 : 1;
}
