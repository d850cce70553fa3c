// The contacts-tasks window: moving a state or a stage one place up or down
// in the scheme. The order of the scheme is the order of the ids, so a move
// exchanges the contents of two rows (with their stages or contacts) or puts
// a stage into the neighbouring state. Every move runs in one transaction
// under a lock on the scheme's tables and first checks that the tree still
// shows what the database holds; a tree made stale by another user is
// reopened and nothing moves.
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "tasks/workflow/ContactTasksWindow.h"

#include <QTreeWidget>

namespace {

// One row of ListCondition or TaskCondition as read under the lock. For a state, owner stays 0.
struct SchemeRow {
    int id = 0;         // 0: none
    QString name;
    int owner = 0;      // a stage's state
};

// Reads the current row without moving on. The state queries do not select id_condition, so the
// fieldExists test lets one reader serve both tables. No row gives id 0.
SchemeRow schemeRow(db::Query& q)
{
    SchemeRow r;
    if (q.isEmpty() || q.eof())
        return r;
    r.id = q.fieldByName(QStringLiteral("id")).toInt();
    r.name = q.fieldByName(QStringLiteral("name")).toString();
    if (q.fieldExists(QStringLiteral("id_condition")))
        r.owner = q.fieldByName(QStringLiteral("id_condition")).toInt();
    return r;
}

// Takes the first row only; the callers select by id or with limit 1.
SchemeRow readSchemeRow(db::Connection& conn, const QString& sql, const QList<QPair<QString, QVariant>>& params)
{
    db::Query q(conn, sql);
    for (const auto& p : params)
        q.setParam(p.first, p.second);
    q.open();
    return schemeRow(q);
}

// The tree node shows the row (same id and name).
bool nodeShows(QTreeWidgetItem* node, int treeId, const SchemeRow& row)
{
    // "No neighbour" must agree on both sides: a missing node matches only a missing row. At the
    // edge of the scheme both are absent, which counts as up to date.
    if (!node || row.id == 0)
        return !node && row.id == 0;
    // In the tree a state carries its own id and a stage its negated id, so stage 7 is looked for
    // as -7. That keeps a state and a stage with the same number apart.
    return node->data(0, Qt::UserRole).toInt() == treeId && node->text(0) == row.name;
}

// Runs a statement of the exchange of the rows :@a and :@b.
void execExchange(db::Connection& conn, const QString& statement, int a, int b)
{
    db::Query q(conn, statement);
    q.setParam(QStringLiteral("a"), a);
    q.setParam(QStringLiteral("b"), b);
    q.execSQL();
}

// Swaps the places of two states by swapping what their ids stand for. With ids 3 and 5, the
// undeleted stages of 3 go to 5 and those of 5 to 3, then the two rows trade names and stamps.
// Each state thus keeps its stages but sorts where the other one was.
void exchangeStates(db::Connection& conn, int a, int b)
{
    // One statement with a case does both directions. Two successive updates would first merge the
    // two sets of stages and could not tell them apart again.
    execExchange(conn, QStringLiteral(
        "update TaskCondition set id_condition = case when id_condition=:@a then :@b else :@a end "
        "where id_condition in (:@a, :@b) and coalesce(FlagDelete, 0)=0"), a, b);
    // The join reads both rows as they were before the statement, so each receives the other's old
    // values without a temporary copy.
    execExchange(conn, QStringLiteral(
        "update ListCondition l set name=o.name, UserName=o.UserName, DateTime=o.DateTime, FlagDelete=0 "
        "from ListCondition o where (l.id=:@a and o.id=:@b) or (l.id=:@b and o.id=:@a)"), a, b);
}

// The same exchange for two stages: with ids 11 and 14, contacts of 11 point to 14 and the
// reverse, and then the rows trade contents. A contact therefore stays with the stage of the same
// name.
void exchangeStages(db::Connection& conn, int a, int b)
{
    execExchange(conn, QStringLiteral(
        "update Contact_Responsible set id_TaskCondition = case when id_TaskCondition=:@a then :@b else :@a end "
        "where id_TaskCondition in (:@a, :@b)"), a, b);
    execExchange(conn, QStringLiteral(
        "update TaskCondition t set name=o.name, UserName=o.UserName, DateTime=o.DateTime, id_condition=o.id_condition, "
        "CurDay=o.CurDay, FlagDelete=0 "
        "from TaskCondition o where (t.id=:@a and o.id=:@b) or (t.id=:@b and o.id=:@a)"), a, b);
}

} // namespace

void ContactTasksWindow::tbTopClick()
{
    reorderScheme(false);
}

void ContactTasksWindow::tbBottomClick()
{
    reorderScheme(true);
}

// Works in four steps: read the node and its neighbour from the database, compare both with the
// tree, write the move, reopen the tree. focusAfter becomes nonzero only after a write, so it also
// tells whether there is something to commit.
void ContactTasksWindow::reorderScheme(bool down)
{
    const int treeId = focusedTreeId();
    QTreeWidgetItem* node = structureTree->currentItem();
    if (structureTree->topLevelItemCount() == 0 || treeId == 0 || !node)
        return;
    db::Connection& conn = session::connection();
    int focusAfter = 0;
    bool stale = false;
    {
        db::Transaction tr(conn);
        // This mode shuts out other writers and other moves until the transaction ends, while
        // plain reads go on. It has to come before the reads below, or the rows could change
        // between the check and the update.
        conn.exec(QStringLiteral("lock table ListCondition, TaskCondition, Contact_Responsible in share row exclusive mode"));
        const QList<QTreeWidgetItem*> order = treeOrder();
        const int at = int(order.indexOf(node));
        if (treeId > 0) {
            const SchemeRow self = readSchemeRow(conn, QStringLiteral(
                "select id, name from ListCondition where id=:@id and coalesce(FlagDelete, 0)=0"), {{QStringLiteral("id"), treeId}});
            // The neighbour is the nearest undeleted id, not id plus or minus 1: with ids 2, 5
            // (deleted) and 9, moving 2 down exchanges it with 9.
            const SchemeRow next = readSchemeRow(conn, down
                ? QStringLiteral("select id, name from ListCondition where coalesce(FlagDelete, 0)=0 and id > :@id order by id limit 1")
                : QStringLiteral("select id, name from ListCondition where coalesce(FlagDelete, 0)=0 and id < :@id order by id desc limit 1"),
                {{QStringLiteral("id"), treeId}});
            const int index = structureTree->indexOfTopLevelItem(node);
            // topLevelItem() returns null for an index outside the tree, which nodeShows accepts
            // only if the query found no neighbour either.
            QTreeWidgetItem* shown = structureTree->topLevelItem(down ? index + 1 : index - 1);
            if (!nodeShows(node, treeId, self) || !nodeShows(shown, next.id, next)) {
                stale = true;
            } else if (next.id != 0) {
                exchangeStates(conn, treeId, next.id);
                // The moved state now lives under the neighbour's id, so that is the one to
                // select.
                focusAfter = next.id;
            }
        } else {
            // Stage nodes have negative tree ids; the tables hold the positive value.
            const int stageId = -treeId;
            const int stateId = node->parent() ? node->parent()->data(0, Qt::UserRole).toInt() : 0;
            const SchemeRow self = readSchemeRow(conn, QStringLiteral(
                "select id, name, id_condition from TaskCondition where id=:@id and coalesce(FlagDelete, 0)=0"),
                {{QStringLiteral("id"), stageId}});
            const SchemeRow sibling = readSchemeRow(conn, down
                ? QStringLiteral("select id, name, id_condition from TaskCondition where coalesce(FlagDelete, 0)=0 "
                                 "and id_condition=:@state and id > :@id order by id limit 1")
                : QStringLiteral("select id, name, id_condition from TaskCondition where coalesce(FlagDelete, 0)=0 "
                                 "and id_condition=:@state and id < :@id order by id desc limit 1"),
                {{QStringLiteral("state"), stateId}, {QStringLiteral("id"), stageId}});
            // The neighbouring node in tree order; going up past the first
            // stage, the state before the stage's own.
            QTreeWidgetItem* shown = nullptr;
            // Below a state's last stage the next node is the following state, which is what the
            // check for a move into another state needs.
            if (down) {
                shown = at + 1 < order.size() ? order[at + 1] : nullptr;
            } else if (at > 0 && order[at - 1] != node->parent()) {
                shown = order[at - 1];
            } else if (node->parent()) {
                // The node above a first stage is its own state. The target is the state before
                // that one, or none under the first state.
                const int index = structureTree->indexOfTopLevelItem(node->parent());
                shown = index > 0 ? structureTree->topLevelItem(index - 1) : nullptr;
            }
            // The owner is compared too: a stage that was put into another state meanwhile still
            // has the same id and name.
            if (!nodeShows(node, treeId, self) || self.owner != stateId) {
                stale = true;
            } else if (sibling.id != 0) {
                if (!nodeShows(shown, -sibling.id, sibling)) {
                    stale = true;
                } else {
                    exchangeStages(conn, stageId, sibling.id);
                    focusAfter = -sibling.id;
                }
            } else {
                // No sibling on that side, so the stage passes into the neighbouring state. Only
                // its id_condition changes; it keeps its id, and its contacts need no update.
                const SchemeRow state = readSchemeRow(conn, down
                    ? QStringLiteral("select id, name from ListCondition where coalesce(FlagDelete, 0)=0 and id > :@id "
                                     "order by id limit 1")
                    : QStringLiteral("select id, name from ListCondition where coalesce(FlagDelete, 0)=0 and id < :@id "
                                     "order by id desc limit 1"),
                    {{QStringLiteral("id"), stateId}});
                if (!nodeShows(shown, state.id, state)) {
                    stale = true;
                } else if (state.id != 0) {
                    db::Query move(conn, QStringLiteral("update TaskCondition set id_condition=:@state where id=:@id"));
                    move.setParam(QStringLiteral("state"), state.id);
                    move.setParam(QStringLiteral("id"), stageId);
                    move.execSQL();
                    focusAfter = treeId;
                }
            }
        }
        if (focusAfter != 0)
            tr.commit();
    }
    // At the top or bottom edge nothing was written and the tree is current, so it is left alone.
    if (!stale && focusAfter == 0)
        return;
    openTree();
    // The node is looked up again by id, as the tree was reopened. After a stale tree the id may
    // be gone, and then no selection is set here.
    const int target = stale ? treeId : focusAfter;
    if (QTreeWidgetItem* n = treeNode(target))
        structureTree->setCurrentItem(n);
}
