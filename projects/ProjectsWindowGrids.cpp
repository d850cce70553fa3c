// The columns of the three project grids, their colours, sorting and footer
// kinds.
#include "card/ColumnMapModel.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/DateCodec.h"
#include "projects/Log.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <algorithm>
#include <QToolButton>

namespace {

// Both colours are packed BGR numbers that paintCell hands to colorcodec::fromBgr. They also act
// as markers: paintCell compares a column's colour with them to decide whether it skips the row
// stripes, so a column given another number falls back to striping.
constexpr int kAutoCalcColour = 13496062;
constexpr int kExtColour = 16770781;

} // namespace

// ---------------------------------------------------------------------------
// ProjectGrid

int ProjectGrid::columnOf(const QString& field) const
{
    // The index found here doubles as the grid's column index, because buildGridColumns configures
    // grid column i from cols.at(i). Case is ignored and the first match wins; -1 means no such
    // field.
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const ProjectColumn* ProjectGrid::column(const QString& field) const
{
    // The pointer leads into cols, so don't keep it across buildGridColumns, which assigns a new
    // list.
    const int i = columnOf(field);
    return i < 0 ? nullptr : &cols.at(i);
}

int ProjectGrid::rowCount() const
{
    return data->rowCount();
}

QVariant ProjectGrid::focusedValue(const QString& field) const
{
    // The row is a source row, not a display position, so it indexes data directly whatever the
    // sort. With no valid row the result is a null QVariant, which focusedId turns into -1.
    const int row = grid->currentSourceRow();
    if (row < 0 || row >= data->rowCount())
        return QVariant();
    return data->value(row, field);
}

qint64 ProjectGrid::focusedId() const
{
    const QVariant v = focusedValue(QStringLiteral("id"));
    return v.isNull() ? -1 : v.toLongLong();
}

int ProjectGrid::rowOfId(qint64 id) const
{
    // Null ids are skipped because toLongLong would turn a null into 0 and match a search for id
    // 0. The result is a source row, or -1 if the id or its column is absent.
    const int c = data->columnIndex(QStringLiteral("id"));
    if (c < 0)
        return -1;
    for (int r = 0, n = data->rowCount(); r < n; ++r)
        if (!data->isNull(r, c) && data->value(r, c).toLongLong() == id)
            return r;
    return -1;
}

// ---------------------------------------------------------------------------
// Columns

void ProjectsWindow::buildGridColumns(ProjectGrid& g)
{
    // The order in which columns are appended here fixes their index everywhere else: fixed
    // columns, then Ext, then the level's own fields. Call loadCurrencyFields first, since
    // currencyFields is read while the columns are built.
    db::Connection& conn = session::connection();
    QList<ProjectColumn> cols;
    // Fixed columns carry row data the code needs but start hidden. The name is the field between
    // underscores, so "id" becomes "_id_".
    auto fixed = [&](const QString& field, const QString& caption) {
        ProjectColumn c;
        c.field = field;
        c.name = QLatin1Char('_') + field + QLatin1Char('_');
        c.caption = caption;
        c.visible = false;
        cols << c;
    };
    // The id column must stay first: when no column is visible, the fallback below shows
    // cols.first(), the row number. focusedId and rowOfId look it up in the data by this field
    // name.
    fixed(QStringLiteral("id"), QStringLiteral("n/n"));
    // Grids are told apart by address, so g must be one of the window's own members; a copy would
    // be taken for a payments grid.
    if (&g == &projects) {
        fixed(QStringLiteral("id_user"), QStringLiteral("Пользователь"));
        fixed(QStringLiteral("id_contacts"), QStringLiteral("№"));
    }

    // The parent level's field shown on every row of this one.
    if (&g != &projects) {
        // Stages ask for the field of PROJECTS, payments for that of Stage. The column is added
        // only when the procedure returns a row with Res equal to 1.
        db::Query ext(conn, QStringLiteral("exec spExField :@Type"));
        ext.setParam(QStringLiteral("Type"), &g == &stages ? QStringLiteral("PROJECTS") : QStringLiteral("Stage"));
        ext.open();
        if (!ext.isEmpty() && ext.fieldByName(QStringLiteral("Res")).toInt() == 1) {
            ProjectColumn c;
            c.field = QStringLiteral("Ext");
            c.name = QStringLiteral("_Ext_");
            c.caption = ext.fieldByName(QStringLiteral("Field")).toString();
            c.readOnly = true;
            c.colour = kExtColour;
            // Tag 1 keeps the column out of editing, as applyEditMode gives editors only to tags 0
            // and 99.
            c.tag = 1;
            cols << c;
        }
    }

    db::Query fields(conn, QStringLiteral("exec spOpenFieldsProject :@Type"));
    fields.setParam(QStringLiteral("Type"), g.kind);
    fields.open();
    for (fields.first(); !fields.eof(); fields.next()) {
        const QString id = fields.fieldByName(QStringLiteral("id")).toString();
        const int type = fields.fieldByName(QStringLiteral("Type_Field")).toInt();
        const bool guide = !fields.fieldByName(QStringLiteral("GuideName")).toString().trimmed().isEmpty();
        // The key is the grid's kind followed directly by the field id, as loadCurrencyFields
        // builds it from TableName and id. For field 12 of kind K it is "K12".
        const bool currency = currencyFields.contains(g.kind + id, Qt::CaseInsensitive);
        ProjectColumn c;
        c.field = id;
        c.name = QLatin1Char('_') + id + QLatin1Char('_');
        c.caption = fields.fieldByName(QStringLiteral("Field")).toString();
        switch (type) {
        case 1:
            c.editor = GridEditorKind::Text;
            // Tag 99 marks a guide column: its cell editor becomes a pick list in applyEditMode,
            // and a double click opens the guide dialog.
            c.tag = guide ? 99 : 0;
            break;
        case 13: c.editor = GridEditorKind::Text; break;
        case 4: c.editor = GridEditorKind::DateTime; break;
        case 2:
        case 3:
            // A currency column gets no cell editor, because its value comes from the currency
            // dialog that gridDblClick opens. Otherwise type 2 edits as an integer and type 3 as a
            // float.
            c.editor = currency ? GridEditorKind::None : type == 2 ? GridEditorKind::Integer : GridEditorKind::Float;
            c.readOnly = currency;
            break;
        case -1:
            c.readOnly = true;
            // Tag -1 blocks cell editing. In the stages grid gridDblClick takes it as the contact
            // column and opens the contact picker.
            c.tag = -1;
            break;
        // Here continue belongs to the for loop, so the append after the switch is skipped; a
        // break would add a column with no editor chosen.
        default: continue;   // a kind without a column
        }
        // This runs after the switch on purpose: it overrides the editor and tag chosen there. A
        // guide field that is auto-calculated ends with tag 1 instead of 99, so it has neither a
        // pick list nor a guide dialog.
        if (fields.fieldByName(QStringLiteral("Res")).toInt() != 0) {   // auto-calculated
            c.editor = GridEditorKind::None;
            c.readOnly = true;
            c.colour = kAutoCalcColour;
            c.tag = 1;
        }
        cols << c;
    }
    // A level without fields of its own still shows its rows: by their number.
    if (std::none_of(cols.begin(), cols.end(), [](const ProjectColumn& c) { return c.visible; }))
        cols.first().visible = true;

    // The new list must be in place before applyEditMode runs, which walks g.cols. Its columns
    // start with empty pick lists, so loadGuidePickLists has to follow a rebuild.
    g.cols = cols;
    QList<ColumnMapModel::Column> mapped;
    for (const ProjectColumn& c : cols)
        mapped << ColumnMapModel::Column{c.field, c.caption, c.name};
    g.columns->setColumns(mapped);
    // The remembered sort holds column indices of the previous list, which may now point at other
    // fields.
    g.shownSort.clear();
    GridModel* m = g.grid->gridModel();
    m->beginUpdate();
    for (int i = 0; i < cols.size(); ++i) {
        g.grid->setColumnVisible(i, cols.at(i).visible);
        g.grid->setColumnWidth(i, 100);
        // Footers start from none, so loadFooterKinds has to run after this to bring the stored
        // kinds back.
        m->setFooterSummary(i, SummaryKind::None);
    }
    m->endUpdate();
    applyEditMode(g);
}

void ProjectsWindow::applyEditMode(ProjectGrid& g)
{
    // An open cell editor is committed before the loop below replaces or removes the column
    // editors.
    g.grid->commitCellEditor();
    QToolButton* sw = &g == &projects ? tbEditTableProjects : &g == &stages ? tbEditTableStage : tbEditTablePayment;
    const bool on = sw->isChecked();
    for (int i = 0; i < g.cols.size(); ++i) {
        ProjectColumn& c = g.cols[i];
        const bool currency = currencyFields.contains(g.kind + c.field, Qt::CaseInsensitive);
        // A column can be edited only with the switch on, tag 0 or 99, no currency and an editor
        // of its own. Fixed columns need no case here as long as they stay hidden.
        const bool editable = on && (c.tag == 0 || c.tag == 99) && !currency && c.editor != GridEditorKind::None;
        if (on && c.tag == 0)
            c.readOnly = currency;
        // A guide column takes only its guide's values, chosen from its
        // drop-down in the cell (or the guide tree on a double click), never
        // typed as free text.
        if (c.tag == 99)
            g.grid->setColumnPickList(i, c.pickList);
        // Only the grid's editor is switched; c.editor keeps the column's own kind, so turning
        // editing off and on again brings it back.
        g.grid->setColumnEditor(i, !editable ? GridEditorKind::None : c.tag == 99 ? GridEditorKind::List : c.editor);
    }
    if (&g == &projects) {
        tbAddProjects->setVisible(on);
        tbDeleteProjects->setVisible(on);
        // Auto-calculation needs edit mode and tbSetPr checked, and is hidden from a non-admin
        // once the rights are known. Until they are known the admin test is passed over.
        tbAutoCalcProjects->setVisible(on && (!m_rightsKnown || m_admin) && tbSetPr->isChecked());
    } else if (&g == &stages) {
        tbAddStage->setVisible(on);
        tbDeleteStage->setVisible(on);
    } else {
        tbAddPayment->setVisible(on);
        tbDeletePayment->setVisible(on);
    }
}

void ProjectsWindow::loadGuidePickLists(ProjectGrid& g)
{
    // Runs one query per guide field. The columns must already be built, since a field that
    // columnOf can't find is skipped.
    db::Connection& conn = session::connection();
    // A null Type_Field counts as 1, so it passes the test that leaves out type -1.
    db::Query fields(conn, QStringLiteral("select id, GuideName from Projects_Fields where lower(TableName) = lower(:@Kind) "
                                          "and coalesce(GuideName, '') <> '' and coalesce(Type_Field, 1) <> -1 order by id"));
    fields.setParam(QStringLiteral("Kind"), g.kind);
    fields.open();
    for (fields.first(); !fields.eof(); fields.next()) {
        const int c = g.columnOf(fields.fieldByName(QStringLiteral("id")).toString());
        if (c < 0)
            continue;
        QStringList values;
        db::Query q(conn, QStringLiteral("select Value from MultiGuide where coalesce(FlagDelete, 0) = 0 "
                                         "and FieldName = :@FieldName order by Value"));
        q.setParam(QStringLiteral("FieldName"), fields.fieldByName(QStringLiteral("GuideName")).toString());
        q.open();
        for (q.first(); !q.eof(); q.next())
            values << q.fieldByName(QStringLiteral("Value")).toString().trimmed();
        // The list is kept in the column as well as in the grid, because applyEditMode sets it
        // again from there on each call.
        g.cols[c].pickList = values;
        g.grid->setColumnPickList(c, values);
    }
}

void ProjectsWindow::loadCurrencyFields()
{
    // Both buildGridColumns and applyEditMode consult this list, so a change in it reaches the
    // editors only after one of them runs again.
    currencyFields.clear();
    db::Query q(session::connection(), QStringLiteral("select TableName || cast(id as varchar(250)) as Res "
                                                      "from Projects_Fields where coalesce(bitCurrency, 0) = 1"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        currencyFields << q.fieldByName(QStringLiteral("Res")).toString();
}

// ---------------------------------------------------------------------------
// Colours

void ProjectsWindow::paintCell(const ProjectGrid& g, GridView::CellStyle& cell) const
{
    if (cell.column < 0 || cell.column >= g.cols.size())
        return;
    // A currency field holds money: two decimals, as every amount shows.
    if (cell.sourceRow >= 0 && cell.sourceRow < g.data->rowCount()
        && currencyFields.contains(g.kind + g.cols.at(cell.column).field, Qt::CaseInsensitive)) {
        // Only a non-null double or float is reformatted; an integer currency cell keeps its text.
        // This comes before the colours because their early returns would otherwise skip it.
        const int dataColumn = g.data->columnIndex(g.cols.at(cell.column).field);
        const QVariant v = dataColumn >= 0 ? g.data->value(cell.sourceRow, dataColumn) : QVariant();
        if (!v.isNull() && (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float))
            cell.text = datecodec::amountText(v.toDouble());
    }
    const int colour = g.cols.at(cell.column).colour;
    // These columns keep their colour even when the cell is selected, as the method returns before
    // the selection test. The Ext colour has no effect in the projects grid.
    if (colour == kAutoCalcColour || (colour == kExtColour && &g != &projects)) {
        cell.background = colorcodec::fromBgr(colour);
        return;
    }
    if (cell.selected)
        return;
    // Stripes follow the display position, so they still alternate after sorting: source rows 4
    // and 2 shown at positions 0 and 1 get the even and the odd colour. Without a main window both
    // are white.
    const int pos = g.grid->gridModel()->displayPosition(cell.sourceRow);
    const QColor even = mainWindow() ? mainWindow()->rowColorBegin() : QColor(Qt::white);
    const QColor odd = mainWindow() ? mainWindow()->rowColorEnd() : QColor(Qt::white);
    cell.background = pos % 2 == 0 ? even : odd;
}

// ---------------------------------------------------------------------------
// Sorting: a header click cycles unsorted, ascending, descending.

namespace {
// While this is above zero, sortingChanged ignores every grid's change. A counter rather than a
// flag lets nested calls unwind correctly.
int prjSortGuard = 0;

// Sets a grid's sort without taking it for a header click.
void prjSetSorting(ProjectGrid& g, const QList<GridModel::SortKey>& keys)
{
    ++prjSortGuard;
    g.grid->gridModel()->setSorting(keys);
    --prjSortGuard;
    // Recorded here because sortingChanged returns early under the guard and would leave shownSort
    // out of date.
    g.shownSort = keys;
}
} // namespace

void ProjectsWindow::sortingChanged(ProjectGrid& g)
{
    if (prjSortGuard > 0)
        return;
    GridModel* m = g.grid->gridModel();
    QList<GridModel::SortKey> keys = m->sorting();
    // One sorted column at a time: the one just clicked.
    while (keys.size() > 1) {
        // Keys already shown before the click are dropped first. With column 2 shown and keys for
        // 2 and 5, the key for 2 goes and 5 stays. If none was shown before, the last key is kept.
        bool dropped = false;
        for (int i = 0; i < keys.size() && keys.size() > 1; ++i)
            if (g.shownSort.contains(keys.at(i))) {
                keys.removeAt(i);
                dropped = true;
                break;
            }
        if (!dropped)
            keys = {keys.last()};
    }
    // With column 3 shown descending, the next click arrives as column 3 ascending; that pair is
    // the sign to clear the sort.
    if (keys.size() == 1 && g.shownSort.size() == 1 && keys.first().column == g.shownSort.first().column
        && g.shownSort.first().order == Qt::DescendingOrder && keys.first().order == Qt::AscendingOrder)
        keys.clear();   // descending becomes unsorted: the server's order
    // The model is touched only when the keys were changed above, and through prjSetSorting so
    // that this method isn't run again for its own correction.
    if (!(keys == m->sorting()))
        prjSetSorting(g, keys);
    g.shownSort = keys;
}

void ProjectsWindow::saveGridSort(ProjectGrid& g)
{
    // The sort is saved by field name, since column indices can shift when the columns are
    // rebuilt. An order of -1 means none; Qt's ascending and descending are 0 and 1.
    const QList<GridModel::SortKey> keys = g.grid->gridModel()->sorting();
    g.sortField.clear();
    g.sortOrder = -1;
    if (!keys.isEmpty() && keys.first().column >= 0 && keys.first().column < g.cols.size()) {
        g.sortField = g.cols.at(keys.first().column).field;
        g.sortOrder = int(keys.first().order);
    }
    // The model is left unsorted after saving; restoreGridSort puts the sort back.
    prjSetSorting(g, {});
}

void ProjectsWindow::restoreGridSort(ProjectGrid& g)
{
    GridModel* m = g.grid->gridModel();
    // A sort already in the model wins over the saved one and is cut to its first key. A saved
    // field that no longer has a column gives no sort.
    QList<GridModel::SortKey> keys = m->sorting();
    if (keys.isEmpty()) {
        const int c = g.sortField.isEmpty() ? -1 : g.columnOf(g.sortField);
        if (c >= 0 && g.sortOrder >= 0)
            keys = {{c, Qt::SortOrder(g.sortOrder)}};
    } else {
        keys = {keys.first()};
    }
    prjSetSorting(g, keys);
}

// ---------------------------------------------------------------------------
// Footer kinds and footer operations

void ProjectsWindow::loadFooterKinds(ProjectGrid& g)
{
    db::Connection& conn = session::connection();
    // Rows come by id, so if a field has several live rows the last one decides its footer.
    db::Query q(conn, QStringLiteral("select FieldName, FieldType from PROJECTS_SUMMARY_TYPE "
                                     "where coalesce(FlagDelete, 0) = 0 and TableName = :@GridName order by id"));
    q.setParam(QStringLiteral("GridName"), g.name);
    q.open();
    GridModel* m = g.grid->gridModel();
    m->beginUpdate();
    for (q.first(); !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("FieldName")).toString().trimmed();
        const int c = g.columnOf(field);
        if (c >= 0) {
            m->setFooterSummary(c, summaryKindFromName(q.fieldByName(QStringLiteral("FieldType")).toString().trimmed()));
            continue;
        }
        // The column is gone: its kind is put aside. Housekeeping the user
        // did not ask for: a kind left in place is put aside at the next load.
        logOnly(lcProjects(), [&] {
            db::Query off(conn, QStringLiteral("update PROJECTS_SUMMARY_TYPE set FlagDelete = 1 where coalesce(FlagDelete, 0) = 0 "
                                               "and TableName = :@GridName and FieldName = :@FieldName"));
            off.setParam(QStringLiteral("GridName"), g.name);
            off.setParam(QStringLiteral("FieldName"), field);
            off.execSQL();
        });
    }
    m->endUpdate();
}

void ProjectsWindow::saveFooterKinds(ProjectGrid& g)
{
    // Names and kinds are parallel lists: the n-th kind belongs to the n-th name once both are
    // joined with commas. Hidden columns and Ext are left out, and with nothing to name the
    // procedure isn't called.
    QStringList names, kinds;
    for (int c : g.grid->columnsInOrder()) {
        if (!g.grid->isColumnVisible(c) || c >= g.cols.size() || g.cols.at(c).field == QLatin1String("Ext"))
            continue;
        names << g.cols.at(c).field;
        kinds << summaryKindName(g.grid->gridModel()->footerSummary(c));
    }
    if (names.isEmpty())
        return;
    db::Query q(session::connection(), QStringLiteral("exec spSUMMARY_TYPE :@GridName, :@FieldName, :@FieldType"));
    q.setParam(QStringLiteral("GridName"), g.name);
    q.setParam(QStringLiteral("FieldName"), names.join(QLatin1Char(',')));
    q.setParam(QStringLiteral("FieldType"), kinds.join(QLatin1Char(',')));
    q.open();
}

void ProjectsWindow::loadFooterOperations()
{
    db::Connection& conn = session::connection();
    for (ProjectGrid* g : {&projects, &stages, &payments}) {
        // Cleared before the query, so a grid that now has no totals keeps none from an earlier
        // load.
        g->footerOperations.clear();
        // Operands 12 with '+' and 15 with no operator, shown in column 20, give ("12"+"15") as
        // "20". Any operator outside the four listed becomes empty text, so it never enters the
        // expression.
        runCommand([&] {
            // Each total built between columns: its operands joined in their
            // order, named after the column that shows it.
            db::Query q(conn, QStringLiteral(
                "select trim(st.FieldName) as FieldName, "
                "(select string_agg(quote_ident(si.id_field::text) || case when trim(si.Op) in ('+', '-', '*', '/') "
                "then trim(si.Op) else '' end, '' order by si.id) "
                "from PROJECTS_SUMMARY_ITOG si where si.id_parent::text = trim(st.FieldName)) as Res "
                "from PROJECTS_SUMMARY_TYPE st where coalesce(st.FlagITOG, 0) = 1 and st.TableName = :@TableName "
                "order by st.id"));
            q.setParam(QStringLiteral("TableName"), g->name);
            q.open();
            for (q.first(); !q.eof(); q.next()) {
                // A total without operands aggregates to null, which reads as empty text here and
                // is skipped.
                const QString res = q.fieldByName(QStringLiteral("Res")).toString();
                if (!res.isEmpty())
                    g->footerOperations << QStringLiteral("(%1) as %2").arg(
                        res, db::Connection::quoteIdent(q.fieldByName(QStringLiteral("FieldName")).toString()));
            }
        });
    }
}
