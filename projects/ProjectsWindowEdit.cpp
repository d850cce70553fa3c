// Editing the cells of the three project grids: every confirmed value is
// written at once, around the check script before it and the events after
// it; the edited row's auto-calculated fields are recomputed and re-read.
#include "card/ColleagueConflict.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/DateCodec.h"
#include "projects/Log.h"
#include "projects/ProjectEventScript.h"
#include "projects/ProjectFieldsDialog.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"

#include <QItemSelectionModel>
#include <QLocale>
#include <QTreeView>
#include <QToolButton>
#include <cmath>

namespace {

const char* const kEditTables[3] = {"PROJECTS", "PROJECTS_STAGE", "PROJECTS_PAYMENT"};
const char* const kBeforeEvents[3] = {"gridProjectsBeginEdited_", "gridStageBeginEdited_", "gridPaymentBeginEdited_"};
const char* const kAfterEvents[3] = {"gridProjectsAfterEdited_", "AfterGridStageEdited_", "AfterGridPaymentEdited_"};
const char* const kAutoCalcEvents[3] = {"AfterAutoCalcProjects", "AfterAutoCalcStage", "AfterAutoCalcPayment"};

// The program speaks Russian: numbers and dates offered to scripts and shown
// in their messages are written the Russian way (2,5 and 05.03.2024).
QLocale prjLocale()
{
    QLocale l(QLocale::Russian, QLocale::Russia);
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

// A confirmed value in the type of its column: what is stored and the
// literal a before-edit script gets for _NewValue_.
struct PrjCellValue {
    bool stored = true;       // false: a column type that is not edited
    bool unreadable = false;  // a typed text that is no value of the type (never stored)
    QVariant value;           // null for an emptied cell
    QString literal = QStringLiteral("null");
};

PrjCellValue prjCellValue(QMetaType type, const QVariant& raw)
{
    PrjCellValue v;
    // Numbers and dates are typed as the grids show them: groups split by
    // blanks (also the no-break ones the formatter writes), a decimal comma,
    // dd.MM.yyyy.
    const QString text = raw.isNull() ? QString() : raw.toString().trimmed();
    switch (type.id()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        QDateTime dt = raw.typeId() == QMetaType::QString ? datecodec::dateTimeFromText(text).value_or(QDateTime())
                                                          : raw.toDateTime();
        if (!dt.isValid() && raw.typeId() == QMetaType::QDate)
            dt = QDateTime(raw.toDate(), QTime(0, 0));
        if (dt.isValid()) {
            v.value = dt;
            v.literal = db::Connection::quoteLiteral(dt.date().toString(QStringLiteral("yyyyMMdd")));
        } else {
            v.unreadable = !text.isEmpty();
        }
        break;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        if (const auto whole = datecodec::wholeFromText(text)) {
            const qlonglong n = *whole;
            v.value = n;
            v.literal = db::Connection::quoteLiteral(QString::number(n));
        } else {
            v.unreadable = !text.isEmpty();
        }
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        if (const auto number = datecodec::numberFromText(text)) {
            const double d = *number;
            v.value = d;
            v.literal = db::Connection::quoteLiteral(prjLocale().toString(d, 'g', QLocale::FloatingPointShortest));
        } else {
            v.unreadable = !text.isEmpty();
        }
        break;
    }
    case QMetaType::QString:
        // An emptied cell is NULL in every grid.
        if (!raw.isNull() && !raw.toString().isEmpty()) {
            v.value = raw.toString();
            v.literal = db::Connection::quoteLiteral(raw.toString());
        }
        break;
    default:
        v.stored = false;
        v.literal.clear();
    }
    return v;
}

// The message or question of an answer: column 1, then the date of column 2.
QString prjAnswerText(const db::ResultSet& r)
{
    QString text = r.columnCount() > 1 && !r.isNull(0, 1) ? r.text(0, 1) : QString();
    if (r.columnCount() > 2 && !r.isNull(0, 2))
        text += prjLocale().toString(r.value(0, 2).toDate(), QLocale::ShortFormat);
    return text;
}

enum class PrjWrite { Written, Changed, Gone };

// The value a colleague stored in the cell, and who stored it when
// (colleague::changedBy).
struct PrjStoredCell {
    QVariant value;
    QString by;
};

// Writes `value` into the cell only where it still holds `shown` (or already
// `value`) and the row is not deleted, in one statement. Where a colleague
// changed the cell since, `stored` gets his value and his name.
PrjWrite prjWriteUnlessChanged(db::Connection& conn, const QString& table, const QString& field, qint64 id,
                               const QVariant& value, const QVariant& shown, PrjStoredCell* stored)
{
    const QString col = db::Connection::quoteIdent(field);
    // Project columns hold texts, integers, floating-point numbers and
    // timestamps, which the grid reads back exactly.
    db::Query u(conn, QStringLiteral("update %1 set %2 = :@Info where id = :@id and coalesce(FlagDelete, 0) = 0 "
                                     "and (%2 is not distinct from :@Shown or %2 is not distinct from :@Info)")
                          .arg(table, col));
    u.setParam(QStringLiteral("Info"), value);
    u.setParam(QStringLiteral("id"), id);
    u.setParam(QStringLiteral("Shown"), shown);
    if (u.execSQL() > 0)
        return PrjWrite::Written;
    // Only a refused write reads the row again, with the cell's last writer
    // that the table's trigger keeps.
    db::Query q(conn, QStringLiteral("select t.%1 as Res, trim(u.name) as Who, to_char(c.DateChange, 'DD.MM.YYYY HH24:MI') as At "
                                     "from %2 t left join ProjectCellChange c on c.TableName = lower(:@table) "
                                     "and c.id_row = t.id and c.Field = :@field "
                                     "left join tUser u on u.id_user = c.id_user "
                                     "where t.id = :@id and coalesce(t.FlagDelete, 0) = 0").arg(col, table));
    q.setParam(QStringLiteral("table"), table);
    q.setParam(QStringLiteral("field"), field);
    q.setParam(QStringLiteral("id"), id);
    q.open();
    if (q.isEmpty())
        return PrjWrite::Gone;
    stored->value = q.fieldByName(QStringLiteral("Res"));
    stored->by = colleague::changedBy(q.fieldByName(QStringLiteral("Who")).toString(),
                                      q.fieldByName(QStringLiteral("At")).toString());
    return PrjWrite::Changed;
}

// A cell's value as the grid shows it, for the question.
QString prjShownText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return prjLocale().toString(v.toDate(), QStringLiteral("dd.MM.yyyy"));
    return datecodec::displayText(v);
}

} // namespace

// A value the user typed that was not stored: which column, what was typed
// and how to type it.
void ProjectsWindow::cellRefused(ProjectGrid& g, int column, const QString& typed, const QString& hint)
{
    const QString caption = column >= 0 && column < g.cols.size() ? g.cols.at(column).caption : QString();
    shared::showMessage(QStringLiteral("«%1»: значение «%2» не сохранено, %3.").arg(caption, typed, hint));
}

void ProjectsWindow::connectEditing()
{
    for (ProjectGrid* g : {&projects, &stages, &payments}) {
        connect(g->grid, &GridView::cellRefused, this,
                [this, g](int, int column, const QString& typed, const QString& hint) { cellRefused(*g, column, typed, hint); });
        connect(g->grid, &GridView::cellEdited, this,
                [this, g](int row, int column, const QVariant& oldValue, const QVariant& newValue) {
                    if (column >= 0 && column < g->cols.size())
                        gridEdited(*g, row, g->cols.at(column).field, oldValue, newValue);
                });
    }
    auto guarded = [this](void (ProjectsWindow::*handler)()) {
        return [this, handler] { showingDbError([&] { (this->*handler)(); }); };
    };
    connect(tbAddProjects, &QToolButton::clicked, this, guarded(&ProjectsWindow::tbAddProjectsClick));
    connect(tbDeleteProjects, &QToolButton::clicked, this, guarded(&ProjectsWindow::tbDeleteProjectsClick));
    connect(tbAddStage, &QToolButton::clicked, this, guarded(&ProjectsWindow::tbAddStageClick));
    connect(tbDeleteStage, &QToolButton::clicked, this, guarded(&ProjectsWindow::tbDeleteStageClick));
    connect(tbAddPayment, &QToolButton::clicked, this, guarded(&ProjectsWindow::tbAddPaymentClick));
    connect(tbDeletePayment, &QToolButton::clicked, this, guarded(&ProjectsWindow::tbDeletePaymentClick));
    // The fields of a table kind, edited modally; the grids stay still meanwhile.
    const QList<QToolButton*> fieldButtons{tbFieldProjects, tbFieldStage, tbFieldPayment};
    for (int kind = 0; kind < 3; ++kind) {
        connect(fieldButtons.at(kind), &QToolButton::clicked, this, [this, kind] {
            setScrollAttached(false);
            showingDbError([kind] { openProjectsFields(kind); });
            setScrollAttached(true);
        });
    }
}

bool ProjectsWindow::runBeginEditScript(ProjectGrid& g, int row, const QString& field, const QVariant& newValue)
{
    const int gi = gridIndex(g);
    const int col = g.data->columnIndex(field);
    if (col < 0 || !g.data->result())
        return true;
    const QString script = prjevent::find(QLatin1String(kBeforeEvents[gi]) + field);
    if (script.trimmed().isEmpty())
        return true;
    const PrjCellValue v = prjCellValue(g.data->result()->columnType(col), newValue);
    const QVariant id = g.data->value(row, QStringLiteral("id"));
    const auto r = prjevent::answer(prjevent::filled(script, {{QStringLiteral("_ID_USER_"), QString::number(currentUserId)},
                                                              {QStringLiteral("_NewValue_"), v.literal},
                                                              {QStringLiteral("_id_"), QString::number(id.toLongLong())},
                                                              {QStringLiteral("_NUMBER_CONTACTS_"), QString::number(targetContactId)}}));
    if (!r || r->rowCount() == 0)
        return true;
    const QString kind = r->isNull(0, 0) ? QString() : r->text(0, 0).trimmed();
    bool refused = false;
    if (kind == QLatin1String("1")) {
        shared::showMessage(prjAnswerText(*r));
        refused = r->columnCount() > 4 && !r->isNull(0, 4) && r->text(0, 4) == QLatin1String("STOP PROCESS");
    } else if (kind == QLatin1String("2")) {
        const QString caption = r->columnCount() > 3 && !r->isNull(0, 3) ? r->text(0, 3).trimmed() : QString();
        refused = askUser(prjAnswerText(*r), MessageKind::Question, MessageButton::Yes | MessageButton::No, caption) != Answer::Yes;
    }
    return !refused;
}

bool ProjectsWindow::gridEdited(ProjectGrid& g, int row, const QString& field, const QVariant& oldValue, const QVariant& newValue)
{
    const int gi = gridIndex(g);
    const int col = g.data->columnIndex(field);
    if (row < 0 || row >= g.data->rowCount() || col < 0 || !g.data->result())
        return false;
    oldCellText[gi] = oldValue.isNull() ? QString() : oldValue.toString();
    const PrjCellValue v = prjCellValue(g.data->result()->columnType(col), newValue);
    if (!v.stored)
        return false;
    if (v.unreadable) {
        // A text that is no number (or date) never empties the stored value.
        g.data->setValue(row, col, oldValue);
        const QMetaType type = g.data->result()->columnType(col);
        const bool date = type.id() == QMetaType::QDateTime || type.id() == QMetaType::QDate;
        cellRefused(g, g.columnOf(field), newValue.toString().trimmed(),
                    date ? QStringLiteral("введите дату как 05.03.2026") : QStringLiteral("введите число как 1 234,5"));
        return false;
    }
    db::Connection& conn = session::connection();
    const qint64 id = g.data->value(row, QStringLiteral("id")).toLongLong();
    const QString table = QLatin1String(kEditTables[gi]);
    // A value shown anew rebuilds the grid's rows; the grid puts its current
    // row back, which is no move of the user's (no reload follows), and the
    // edited cell stays the current one.
    struct KeepCell {
        KeepCell(ProjectsWindow* w, ProjectGrid& g, qint64 id, int column) : w(w), g(g), id(id), column(column) { ++w->m_reloading; }
        ~KeepCell()
        {
            --w->m_reloading;
            w->focusCell(g, id, column);
        }
        ProjectsWindow* w;
        ProjectGrid& g;
        qint64 id;
        int column;
    } keep(this, g, id, g.columnOf(field));
    try {
        if (!runBeginEditScript(g, row, field, newValue)) {
            g.data->setValue(row, col, oldValue);
            return false;
        }
        // Written only where the cell still holds what the grid showed;
        // where a colleague changed it since, the user sees both values and
        // chooses; a row deleted meanwhile is told.
        QVariant shown = oldValue;
        for (;;) {
            PrjStoredCell stored;
            const PrjWrite w = prjWriteUnlessChanged(conn, table, field, id, v.value, shown, &stored);
            if (w == PrjWrite::Written)
                break;
            g.data->setValue(row, col, w == PrjWrite::Gone ? oldValue : stored.value);
            if (w == PrjWrite::Gone) {
                shared::showMessage(colleague::rowGone());
                return false;
            }
            const int shownColumn = g.columnOf(field);
            const QString what = QStringLiteral("поля «%1»").arg(shownColumn >= 0 ? g.cols.at(shownColumn).caption : field);
            if (!colleague::writeMineOver(colleague::changedMeanwhile(what, stored.by, prjShownText(stored.value)),
                                          prjShownText(v.value)))
                return false;
            shown = stored.value;
        }
        g.data->setValue(row, col, v.value);
    } catch (const db::DbError& e) {
        // A refused or failed write keeps the stored value in the grid.
        if (e.connectionLost())
            throw;
        g.data->setValue(row, col, oldValue);
        const int shownColumn = g.columnOf(field);
        shared::showMessage(QStringLiteral("«%1»: значение не сохранено. %2")
                                .arg(shownColumn >= 0 ? g.cols.at(shownColumn).caption : field, shared::dbErrorText(e)));
        return false;
    }

    showingDbError([&] {
        int refresh = 0;
        const QString after = QLatin1String(kAfterEvents[gi]) + field;
        if (gi == 0) {
            if (g.grid->focusedColumn() >= 0)
                refresh = procSQL_SCRIPTrefresh(after);
        } else {
            procSQL_SCRIPTender(after, id);
        }
        // The edited field is shown on the child rows.
        auto parentField = [&] {
            db::Query q(conn, QStringLiteral("select coalesce((select ExtField from Projects_Fields where id = :@id limit 1), 0) as R"));
            q.setParam(QStringLiteral("id"), field.toLongLong());
            q.open();
            return q.fieldByName(QStringLiteral("R")).toInt() != 0;
        };
        auto recompute = [&] {
            if (autoCalcStatements[gi].isEmpty())
                return;
            for (const QString& statement : autoCalcStatements[gi])
                conn.exec(statement + QStringLiteral(" where id = ") + QString::number(id));
            procSQL_SCRIPTevent(QLatin1String(kAutoCalcEvents[gi]));
            QStringList columns;
            for (const QString& f : autoCalcFieldNames[gi])
                columns << db::Connection::quoteIdent(f);
            if (columns.isEmpty())
                return;
            db::Query q(conn, QStringLiteral("select %1 from %2 where id = :@id").arg(columns.join(QStringLiteral(", ")), table));
            q.setParam(QStringLiteral("id"), id);
            q.open();
            const int at = g.rowOfId(id);
            if (q.isEmpty() || at < 0)
                return;
            for (const QString& f : autoCalcFieldNames[gi])
                if (const int c = g.data->columnIndex(f); c >= 0)
                    g.data->setValue(at, c, q.fieldByName(f));
        };
        auto footer = [&] {
            const int c = g.columnOf(field);
            if (c >= 0 && g.grid->gridModel()->footerSummary(c) != SummaryKind::None)
                refreshSummaryFooter(g);
        };
        if (gi == 0) {
            if (refresh == 1 || parentField()) {
                refreshDetailGrids();
            } else {
                recompute();
                footer();
            }
        } else if (gi == 1) {
            recompute();
            if (parentField())
                refreshStagesKeepingFocus(stages.focusedId());
            footer();
        } else {
            recompute();
            footer();
        }
    });
    return true;
}

void ProjectsWindow::focusCell(ProjectGrid& g, qint64 id, int column)
{
    const int row = g.rowOfId(id);
    if (row < 0 || column < 0 || (g.grid->currentSourceRow() == row && g.grid->focusedColumn() == column))
        return;
    const QModelIndex idx = g.grid->gridModel()->indexForSourceRow(row, column);
    if (!idx.isValid())
        return;
    ++m_reloading;
    g.grid->view()->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    --m_reloading;
}

void ProjectsWindow::refreshStagesKeepingFocus(qint64 stageId)
{
    struct Detached {
        ProjectsWindow* w;
        ~Detached() { w->setScrollAttached(true); }
    } detached{this};
    setScrollAttached(false);
    reloadStagesInPlace(stageId);
}

// The stages of the focused project read again with their sort kept, the
// stage focused again, the footers summed again.
void ProjectsWindow::reloadStagesInPlace(qint64 stageId)
{
    saveGridSort(stages);
    saveGridSort(payments);
    refreshStageGrid(projects.focusedId());
    selectStage(stageId);
    restoreGridSort(stages);
    restoreGridSort(payments);
    refreshSummaryFooter(stages);
    refreshSummaryFooter(payments);
}
