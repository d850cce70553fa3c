// The relation tree of a big kind: 5,000 nodes (a company tree five wide and
// six deep) over 5,000 contacts named by a text field. Prints the time from
// choosing the kind in the relation panel to a painted tree, beside a
// hand-written select of the kind's rows with their contacts' texts in one
// statement, fetched with bare libpq (the rows found through an index on the
// kind and the texts by a join of the contacts, its plan printed and
// checked), and checks that the tree holds every row with its
// parent and text; the last line is "ratio X" (ours divided by the
// baseline, medians of alternating runs each, both started from an empty
// kind). Four more kinds of as many rows share the table, so that a kind's
// rows are a fifth of it. Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a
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
// under node i / 5 (the root for the first ones), showing contact i - 1;
// kinds 3-6 hold as many rows each, under a root row of their own. The schema has no index on a row's kind:
// the data set adds the one a kind's rows are read through (our path uses it
// too).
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
    c.exec(QStringLiteral("INSERT INTO Contacts_Lincs_Tree (id, name) OVERRIDING SYSTEM VALUE "
                          "SELECT k, 'Другой ' || k FROM generate_series(3, 6) k"));
    c.exec(QStringLiteral("INSERT INTO contacts_links (id, id_parent, id_contactstree, name, id_contacts, intID_Contacts) "
                          "OVERRIDING SYSTEM VALUE SELECT k * %1 + g, CASE WHEN g = 1 THEN -1 ELSE k * %1 + 1 END, k, '', g, 0 "
                          "FROM generate_series(3, 6) k, generate_series(1, %2) g").arg(kNodes + 10).arg(kNodes));
    c.exec(QStringLiteral("CREATE INDEX bench_contacts_links_kind ON contacts_links (id_contactstree, id)"));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    c.exec(QStringLiteral("ANALYZE"));
}

// The kind's rows in order with the text of each row's contact, written by
// hand (the title field, Edit1, is no guide field).
const QByteArray kRawSelect =
    "SELECT l.id, l.id_parent, l.id_contacts, k.Edit1 AS V FROM contacts_links l "
    "LEFT JOIN Contacts k ON k.id_contacts = l.id_contacts WHERE l.id_contactstree = 2 ORDER BY l.id";

// The statement with bare libpq; the rows are kept past the clock (null when
// it failed). Microseconds.
qint64 rawFetch(PGconn* pg, PGresult** out)
{
    qint64 us = 0;
    *out = bench::rawSelect(pg, kRawSelect, &us);
    return us;
}

// True when the baseline names its nodes in the one statement: its plan
// joins the contacts to the kind's rows, with no statement run per row (a
// subplan); the reason on stderr otherwise.
bool baselineJoinsTheTexts(PGconn* pg)
{
    PGresult* plan = PQexec(pg, QByteArray("EXPLAIN " + kRawSelect).constData());
    QByteArray text;
    for (int r = 0; PQresultStatus(plan) == PGRES_TUPLES_OK && r < PQntuples(plan); ++r)
        text += QByteArray(PQgetvalue(plan, r, 0)).toLower() + '\n';
    PQclear(plan);
    if (text.contains("join") && text.contains(" on contacts ") && !text.contains("subplan"))
        return true;
    std::fprintf(stderr, "the baseline does not name its nodes by one join of the contacts:\n%s", text.constData());
    return false;
}

// Every raw row is a node under the node of its parent row (the root for
// the root row's children), showing its contact and the contact's text.
bool treeHoldsEveryRow(TreeList* tree, const PGresult* raw)
{
    QHash<QString, QTreeWidgetItem*> nodeOf;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        nodeOf.insert((*it)->text(RelationPanel::colLinkId), *it);
    if (nodeOf.size() != PQntuples(raw)) {
        std::fprintf(stderr, "the tree has %lld nodes, the raw result %d rows\n", qlonglong(nodeOf.size()), PQntuples(raw));
        return false;
    }
    int differences = 0;
    for (int i = 0; i < PQntuples(raw); ++i) {
        const QString id = QString::fromUtf8(PQgetvalue(raw, i, 0));
        const QString parent = QString::fromUtf8(PQgetvalue(raw, i, 1));
        const QString contact = QString::fromUtf8(PQgetvalue(raw, i, 2));
        QTreeWidgetItem* node = nodeOf.value(id);
        if (parent == QLatin1String("-1")) {
            if (!node || node->parent())
                ++differences;
            continue;
        }
        if (!node || !node->parent() || node->parent()->text(RelationPanel::colLinkId) != parent
            || node->text(RelationPanel::colContacts) != contact || node->text(RelationPanel::colName) != QString::fromUtf8(PQgetvalue(raw, i, 3))) {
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

    bench::Series times;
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
        if (!bench::planUsesIndex(raw.raw(), "the kind's rows", kRawSelect, {"bench_contacts_links_kind"})
            || !baselineJoinsTheTexts(raw.raw()))
            return 1;
        times = bench::alternate(
            kRuns,
            [&](int) {
                showEmptyKind();
                bench::Clock t;
                choose(2);
                panel->treeLinks->viewport()->repaint();
                QCoreApplication::processEvents();
                return t.us();
            },
            [&](int) {
                showEmptyKind();
                PGresult* r = nullptr;
                const qint64 us = rawFetch(raw.raw(), &r);
                PQclear(r);
                return us;
            });

        // Outside the clock: the tree against a raw fetch.
        showEmptyKind();
        choose(2);
        PGresult* r = nullptr;
        rawFetch(raw.raw(), &r);
        complete = r && treeHoldsEveryRow(panel->treeLinks, r);
        PQclear(r);
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the tree does not hold every row of the raw result\n");
        return 1;
    }
    std::printf("relation kind of %d nodes, from an empty kind; the tree holds every row with its parent and text\n",
                kNodes);
    bench::printRatio(bench::report("kind chosen to the painted tree (the baseline: a hand-written select "
                                    "of the kind's rows and texts)", times));
    return 0;
}
