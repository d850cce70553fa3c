// The relation tree of a big kind: 5,000 nodes (a company tree five wide and
// six deep) over 5,000 contacts named by a text field. Prints the time from
// choosing the kind in the relation panel to a painted tree, beside the raw
// libpq fetch of the same statements (the kind's root row, its rows and the
// texts of its contacts), and checks that the tree holds every row with its
// parent and text; the last line is "ratio X" (ours divided by the raw
// fetch, medians of alternating runs each, both started from an empty
// kind). Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a
// throwaway database of its own.
#include "bench/BenchSupport.h"
#include "card/ContactCardWindow.h"
#include "contacts/ContactsWorkspace.h"
#include "contacts/RelationPanel.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace {

int kNodes = 5000;   // the first argument changes it
const int kRuns = bench::runs();

// Kind 1 is empty, kind 2 holds the big tree: root row 1, node i (2..5001)
// under node i / 5 (the root for the first ones), showing contact i - 1.
void buildData(db::Connection& c)
{
    c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250)"));
    c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Название', 0)"));
    c.exec(QStringLiteral("INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                          "ColumnWidth, ColumnIndex, ColumnVisible) VALUES ('Edit', 'Edit', 1, 'Edit1', 1, 0, 120, 1, 1)"));
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, Edit1) OVERRIDING SYSTEM VALUE "
                          "SELECT g, 'Компания ' || g FROM generate_series(1, %1) g").arg(kNodes));
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "VALUES (2, 'Все', 1, 1, 1)"));
    c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) VALUES (1, 1, 1, 0), (2, 1, 1, 0)"));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 2, g FROM generate_series(1, %1) g")
               .arg(kNodes));
    c.exec(QStringLiteral("INSERT INTO FieldNameUniqueContacts (id_user, FieldNameEng) VALUES (1, 'Edit1')"));
    c.exec(QStringLiteral("INSERT INTO Contacts_Lincs_Tree (id, name) OVERRIDING SYSTEM VALUE "
                          "VALUES (1, 'Пустой'), (2, 'Большой')"));
    c.exec(QStringLiteral("INSERT INTO contacts_links (id, id_parent, id_contactstree, name, id_contacts, intID_Contacts) "
                          "OVERRIDING SYSTEM VALUE VALUES (1, -1, 2, 'Большой', 0, 0)"));
    c.exec(QStringLiteral("INSERT INTO contacts_links (id, id_parent, id_contactstree, name, id_contacts, intID_Contacts) "
                          "OVERRIDING SYSTEM VALUE SELECT g, CASE WHEN g / 5 < 2 THEN 1 ELSE g / 5 END, 2, '', g - 1, 0 "
                          "FROM generate_series(2, %1) g").arg(kNodes + 1));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    c.exec(QStringLiteral("ANALYZE"));
}

const char* const kRowsSql = "select id, id_parent, id_contacts from contacts_links where id_contactstree=2 order by id";
const char* const kLabelsSql =
    "select l.id_contacts, v.V from (select distinct id_contacts from contacts_links "
    "where id_contactstree=2 and id_parent <> -1) l "
    "cross join lateral SELECT_FieldNameUniqueContactsValue(l.id_contacts, 1) v";

struct RawResult {
    PGresult* rows = nullptr;
    PGresult* labels = nullptr;
    ~RawResult()
    {
        PQclear(rows);
        PQclear(labels);
    }
};

// The same three statements with bare libpq; the rows are kept past the clock.
void rawFetch(PGconn* pg, RawResult& out, qint64* ms)
{
    QElapsedTimer t;
    t.start();
    PQclear(PQexec(pg, "select * from ExecMainNode(2, 'Большой')"));
    out.rows = PQexec(pg, kRowsSql);
    out.labels = PQexec(pg, kLabelsSql);
    *ms = t.elapsed();
}

// Every raw row is a node under the node of its parent row (the root for
// the root row's children), showing its contact and the contact's text.
bool treeHoldsEveryRow(TreeList* tree, const RawResult& raw)
{
    QHash<QString, QString> text;
    for (int i = 0; i < PQntuples(raw.labels); ++i)
        text.insert(QString::fromUtf8(PQgetvalue(raw.labels, i, 0)), QString::fromUtf8(PQgetvalue(raw.labels, i, 1)));
    QHash<QString, QTreeWidgetItem*> nodeOf;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        nodeOf.insert((*it)->text(RelationPanel::colLinkId), *it);
    if (nodeOf.size() != PQntuples(raw.rows)) {
        std::fprintf(stderr, "the tree has %lld nodes, the raw result %d rows\n", qlonglong(nodeOf.size()), PQntuples(raw.rows));
        return false;
    }
    int differences = 0;
    for (int i = 0; i < PQntuples(raw.rows); ++i) {
        const QString id = QString::fromUtf8(PQgetvalue(raw.rows, i, 0));
        const QString parent = QString::fromUtf8(PQgetvalue(raw.rows, i, 1));
        const QString contact = QString::fromUtf8(PQgetvalue(raw.rows, i, 2));
        QTreeWidgetItem* node = nodeOf.value(id);
        if (parent == QLatin1String("-1")) {
            if (!node || node->parent())
                ++differences;
            continue;
        }
        if (!node || !node->parent() || node->parent()->text(RelationPanel::colLinkId) != parent
            || node->text(RelationPanel::colContacts) != contact || node->text(RelationPanel::colName) != text.value(contact)) {
            if (++differences <= 5)
                std::fprintf(stderr, "row %s differs\n", qPrintable(id));
        }
    }
    return differences == 0;
}

} // namespace

int main(int argc, char** argv)
{
    kNodes = bench::sizeArg(argc, argv, 1, kNodes);
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_relations"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    {
        db::Connection c;
        c.open(database.params());
        buildData(c);
    }

    std::vector<qint64> rawTimes, ourTimes;
    bool complete = false;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        shared::Module helper;
        installContactsWorkspace(&main);
        main.openDatabaseList();
        main.lcDB->setCurrentIndex(main.lcDB->findText(QStringLiteral("bench_relations")));
        main.userSessionStarted = true;
        main.resize(1400, 900);
        main.show();
        main.restructureTable();
        main.refreshTree();
        main.leftTreeList->setCurrentItem(main.leftTreeList->findNode(0, QStringLiteral("2")));
        QCoreApplication::processEvents();
        RelationPanel* panel = RelationPanel::instance();
        panel->chooseKind(1);
        main.mmFavourContactsClick();
        QCoreApplication::processEvents();
        if (panel->isHidden()) {
            std::fprintf(stderr, "the relation panel is not shown\n");
            return 1;
        }
        auto choose = [&](int kind) {
            panel->setKind(kind);
            panel->linksTreeCloseUp();
        };
        auto showEmptyKind = [&] {
            choose(1);
            QCoreApplication::processEvents();
            return panel->treeLinks->topLevelItem(0)->childCount() == 0;
        };
        if (!showEmptyKind()) {
            std::fprintf(stderr, "the empty kind is not empty\n");
            return 1;
        }

        db::Connection raw;
        raw.open(database.params());
        for (int round = 0; round < 2 * kRuns; ++round) {
            showEmptyKind();
            if (bench::rawTurn(round)) {
                RawResult r;
                qint64 ms = 0;
                rawFetch(raw.raw(), r, &ms);
                rawTimes.push_back(ms);
                continue;
            }
            QElapsedTimer t;
            t.start();
            choose(2);
            panel->treeLinks->viewport()->repaint();
            QCoreApplication::processEvents();
            ourTimes.push_back(t.elapsed());
        }

        // Outside the clock: the tree against a raw fetch.
        showEmptyKind();
        choose(2);
        RawResult r;
        qint64 ms = 0;
        rawFetch(raw.raw(), r, &ms);
        complete = treeHoldsEveryRow(panel->treeLinks, r);
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the tree does not hold every row of the raw result\n");
        return 1;
    }
    const qint64 bestRaw = bench::best(rawTimes);
    const qint64 bestOurs = bench::best(ourTimes);
    std::printf("relation kind of %d nodes, %d runs each, alternating, from an empty kind\n", kNodes, kRuns);
    std::printf("the tree holds every row with its parent and text\n");
    std::printf("raw libpq fetch of the root row, rows and texts: best %lld ms, median %lld ms\n", bestRaw, bench::median(rawTimes));
    std::printf("kind chosen to painted tree: best %lld ms, median %lld ms\n", bestOurs, bench::median(ourTimes));
    bench::printFirstUse(ourTimes, rawTimes, "ms");
    std::printf("ratio %.2f\n", bench::ratio(bench::median(ourTimes), bench::median(rawTimes)));
    return 0;
}
