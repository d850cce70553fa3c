/*
 * Keeps an open page grid in step with deletions made by colleagues, and reports the text still
 * being typed when the connection is lost. The handlers hold a copy of the Shown callbacks and a
 * guarded grid pointer, which they check before using the grid. A notice about contacts leads to
 * one database check and then to hidden source rows. A notice about a page column goes through the
 * window's dropField callback, which can pass its column list on to dropFieldColumns. An open cell
 * editor holds back either change.
 */
#include "card/PageGridColleagues.h"

#include "card/Log.h"
#include "card/PageCellEdit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/ColleagueChanges.h"
#include "shell/LostConnection.h"
#include "shell/Swallow.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

namespace pagegrid {

namespace {

// The rows of the grid that belong to the contacts `ids` and are gone (the
// contact deleted takes its page rows along): which of them the page still
// has is read in one statement, as the user's reading of the page sees it.
QList<int> rowsOfDeletedContacts(const Shown& shown, const QSet<qint64>& ids)
{
    const QAbstractItemModel* model = shown.grid->sourceModel();
    if (!model)
        return {};
    QHash<qint64, int> rowOf;   // page row id -> source row
    // Both ids must be positive, as 0 stands for none; a row without a page row id can't be looked
    // up and so stays in the grid.
    for (int r = 0; r < model->rowCount(); ++r)
        if (const qint64 contact = shown.contactOf(r); contact > 0 && ids.contains(contact))
            if (const qint64 id = shown.rowIdOf(r); id > 0)
                rowOf.insert(id, r);
    if (rowOf.isEmpty())
        return {};
    QStringList numbers;
    for (auto it = rowOf.cbegin(); it != rowOf.cend(); ++it)
        numbers << QString::number(it.key());
    db::Query q(*shown.conn, QStringLiteral("select t.id from %1 t where t.id = any (:@ids::bigint[])")
                                 .arg(pagecell::tableIdent(shown.table())));
    // The ids travel as one PostgreSQL array literal, for example {12,15,40}.
    q.setParam(QStringLiteral("ids"), QStringLiteral("{%1}").arg(numbers.join(QLatin1Char(','))));
    q.open();
    // Rows the query still finds are struck from the map, so what remains is gone. With 12, 15 and
    // 40 asked and 15 returned, the source rows of 12 and 40 are the result.
    for (; !q.eof(); q.next())
        rowOf.remove(q.fieldByName(QStringLiteral("id")).toLongLong());
    return rowOf.values();
}

bool editorInField(const Shown& shown, const QString& field)
{
    const int column = shown.grid->cellEditorColumn();
    const PageColumn* c = column >= 0 ? shown.columnAt(column) : nullptr;
    return c && c->field.compare(field, Qt::CaseInsensitive) == 0;
}

} // namespace

// Both connections have the owner as context and end with it. The lambdas copy `shown`, so
// whatever its callbacks capture must live as long as the owner.
void followColleagues(QObject* owner, const Shown& shown)
{
    ColleagueChanges* changes = ColleagueChanges::of(*shown.conn, owner);
    const QPointer<GridView> grid(shown.grid);
    QObject::connect(changes, &ColleagueChanges::contactsChanged, owner, [shown, grid](const QSet<qint64>& ids) {
        if (!grid || grid->cellEditor())
            return;
        // Rows of contacts deleted by a colleague go without a refresh by
        // hand; should the check fail, they stay until the next reading.
        logOnly(lcCard(), [&] {
            const QList<int> gone = rowsOfDeletedContacts(shown, ids);
            if (!gone.isEmpty())
                grid->gridModel()->hideSourceRows(gone);
        });
    });
    QObject::connect(changes, &ColleagueChanges::pageColumnDeleted, owner,
                     [shown, grid](const QString& table, const QString& field) {
                         if (!grid || shown.table().trimmed().compare(table, Qt::CaseInsensitive) != 0)
                             return;
                         // An editor open in another column doesn't delay the drop; one in this
                         // field does, until its destroyed signal.
                         if (!editorInField(shown, field)) {
                             shown.dropField(field);
                             return;
                         }
                         // The cell being typed is saved, or told that its
                         // column is gone, first.
                         QObject::connect(grid->cellEditor(), &QObject::destroyed, grid,
                                          [shown, field] { shown.dropField(field); });
                     });
}

bool dropFieldColumns(GridView* grid, QList<PageColumn>& columns, const QString& field)
{
    bool dropped = false;
    for (PageColumn& c : columns) {
        // Columns already dropped are passed over, so a second notice for the same field returns
        // false and leaves the grid alone.
        if (c.field.isEmpty() || c.field.compare(field.trimmed(), Qt::CaseInsensitive) != 0 || c.dropped)
            continue;
        c.dropped = true;
        c.locked = true;
        dropped = true;
        // A column with no place in the grid is still marked as dropped, but there is nothing to
        // hide.
        if (c.gridColumn < 0)
            continue;
        grid->setColumnEditor(c.gridColumn, GridEditorKind::None);
        grid->setColumnVisible(c.gridColumn, false);
    }
    if (!dropped)
        return false;
    // The chooser's list is built anew from the grid's present order; a grid column that `columns`
    // doesn't know stays on offer.
    QList<int> offered;
    for (int column : grid->columnsInOrder()) {
        const auto it = std::find_if(columns.cbegin(), columns.cend(),
                                     [column](const PageColumn& c) { return c.gridColumn == column; });
        if (it == columns.cend() || !it->dropped)
            offered << column;
    }
    grid->setChooserColumns(offered);
    return true;
}

void keepTypedOnLoss(QObject* owner, const Shown& shown)
{
    const QPointer<GridView> grid(shown.grid);
    // The lambda reads the edit that is pending when it is called, not at registration. No grid,
    // no pending edit or an unknown column gives an empty list.
    lostconnection::addUnsavedSource(owner, [shown, grid] {
        QList<lostconnection::UnsavedValue> values;
        const std::optional<GridView::PendingEdit> typed = grid ? grid->pendingEdit() : std::nullopt;
        const PageColumn* c = typed ? shown.columnAt(typed->column) : nullptr;
        if (!c)
            return values;
        values.append({shown.contactOf(typed->sourceRow), c->caption.isEmpty() ? c->field : c->caption,
                       typed->text.trimmed(), shown.caption()});
        return values;
    });
}

} // namespace pagegrid
