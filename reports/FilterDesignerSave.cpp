// The filter constructor: saving, the preview through the clone, closing.
#include "reports/FilterDesignerWindow.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "reports/FilterRun.h"
#include "reports/Log.h"
#include "reports/FilterListWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QTableView>

namespace {
const QString kFaultyFilter = QStringLiteral("Ошибочный фильтр - переформируйте поля фильтра.");
const QString kNoRows = QStringLiteral("Вы забыли ввести содержимое фильтра.");
const QString kNoName = QStringLiteral("Вы забыли ввести имя фильтра.");
const QString kGridKey = QStringLiteral("frmFilters_Inspector");
} // namespace

void FilterDesignerWindow::restoreGridLayout()
{
    Registry reg(kGridKey);
    for (int c = 0; c < FilterRowsModel::ColumnCount; ++c) {
        bool ok = false;
        const int w = reg.readInteger(QStringLiteral("Width%1").arg(c), &ok);
        if (ok && w > 0)
            gridForConstructor->setColumnWidth(c, w);
    }
}

void FilterDesignerWindow::saveGridLayout() const
{
    Registry reg(kGridKey);
    for (int c = 0; c < FilterRowsModel::ColumnCount; ++c)
        if (!gridForConstructor->isColumnHidden(c))
            reg.writeInteger(QStringLiteral("Width%1").arg(c), gridForConstructor->columnWidth(c));
}

int FilterDesignerWindow::operatorId(const QString& text) const
{
    for (const auto& op : m_ifings)
        if (op.second == text)
            return op.first;
    return 0;
}

int FilterDesignerWindow::typeIdByName(const QString& name) const
{
    db::Query q(session::connection(), QStringLiteral("select * from FILTERS_PARAMTYPE where FParamType=:@Type"));
    q.bind(QStringLiteral("Type"), name).open();
    return q.isEmpty() ? 1 : q.fieldByName(QStringLiteral("id")).toInt();
}

void FilterDesignerWindow::writeRows(int filterId, bool withParams)
{
    db::Connection& conn = session::connection();
    for (const FilterRow& r : m_rows->allRows()) {
        QString field = r.field;
        if (field == filterMultiGuideName())
            field = QStringLiteral("-1");
        else if (field == filterLinkedTablesName())
            field = QStringLiteral("-2");
        QString cr = r.cr;
        if (cr.startsWith(QLatin1Char('~')))
            cr = QLatin1Char('[') + cr.mid(1);
        bool ok = false;
        int tree = stepTreeIds.value(r.step - 1).trimmed().toInt(&ok);
        if (!ok)
            tree = -1;
        db::Query ins(conn, QStringLiteral(
            "exec INSERT_STRINGFILTERS :@id_filtersname, :@field_name, :@ifing, :@cr, :@AndField, :@DeltaDay, "
            ":@id_step, :@id_user, :@id_tree, :@MGuideName, :@OutPar OUTPUT"));
        ins.setParam(QStringLiteral("id_filtersname"), filterId);
        ins.setParam(QStringLiteral("field_name"), field);
        ins.setParam(QStringLiteral("ifing"), operatorId(r.ifing));
        ins.setParam(QStringLiteral("cr"), cr);
        ins.setParam(QStringLiteral("AndField"), r.andField);
        ins.setParam(QStringLiteral("DeltaDay"), r.deltaDay);
        ins.setParam(QStringLiteral("id_step"), r.step);
        ins.setParam(QStringLiteral("id_user"), currentUserId);
        ins.setParam(QStringLiteral("id_tree"), tree);
        ins.setParam(QStringLiteral("MGuideName"), r.mguideName);
        ins.execSQL();
        if (!withParams)
            continue;
        db::Query upd(conn, QStringLiteral("update FILTERS set FParam=:@Bit, FParamType=:@Type where id=:@id"));
        upd.setParam(QStringLiteral("Bit"), r.param ? 1 : 0);
        upd.setParam(QStringLiteral("Type"), r.param ? typeIdByName(r.paramType) : 0);
        upd.setParam(QStringLiteral("id"), ins.paramValue(QStringLiteral("OutPar")));
        upd.execSQL();
    }
}

// Checks the step, the name (a filter still without a number must have one)
// and the rows; false, with the message shown, when one is missing.
bool FilterDesignerWindow::readyToWrite(int id)
{
    if (!checkCurrentStep())
        return false;
    if (id == -1 && edNameFilters->text().trimmed().isEmpty()) {
        shared::showMessage(kNoName);
        edNameFilters->setFocus();
        return false;
    }
    if (m_rows->allRows().isEmpty()) {
        shared::showMessage(kNoRows);
        return false;
    }
    return true;
}

// The filter's name row (new for -1, renamed otherwise) and all its rows,
// written afresh; the filter's number. Runs inside the caller's transaction.
int FilterDesignerWindow::writeFilter(int id, const QString& name, bool withParams)
{
    db::Connection& conn = session::connection();
    if (id == -1) {
        db::Query ins(conn, QStringLiteral("exec INSERT_FILTERSNAME :@name, :@id_user, :@id_filters OUTPUT"));
        ins.setParam(QStringLiteral("name"), name);
        ins.setParam(QStringLiteral("id_user"), currentUserId);
        ins.execSQL();
        id = ins.paramValue(QStringLiteral("id_filters")).toInt();
    } else {
        db::Query ren(conn, QStringLiteral("update filters_name set name=:@name where id_filtersname=:@id_filtersname"));
        ren.setParam(QStringLiteral("name"), name);
        ren.setParam(QStringLiteral("id_filtersname"), id);
        ren.execSQL();
        db::Query del(conn, QStringLiteral("exec FILTERS_DELETE_WITHOUT_NAME :@id_filtersname"));
        del.bind(QStringLiteral("id_filtersname"), id).execSQL();
    }
    writeRows(id, withParams);
    return id;
}

// The name, the rows and their translation are written in one transaction:
// a save that fails half-way leaves the filter as it was stored, and a new
// filter without rows gets no name row.
bool FilterDesignerWindow::saveFilters()
{
    if (!readyToWrite(openFilterId))
        return false;
    db::Connection& conn = session::connection();
    int id = openFilterId;
    try {
        db::Transaction tr(conn);
        id = writeFilter(id, edNameFilters->text().trimmed(), true);
        db::Query make(conn, QStringLiteral("exec FILTERS_MAKES :@id_filters, :@Errors_Field OUTPUT"));
        make.bind(QStringLiteral("id_filters"), id).execSQL();
        tr.commit();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
        return false;
    }
    openFilterId = id;
    if (FilterListWindow* list = FilterListWindow::instance())
        list->reopenList(true);
    return true;
}

// The clone of the preview: "temp" and the name, the rows without their
// parameter flags.
bool FilterDesignerWindow::saveCloneFilters()
{
    if (!readyToWrite(cloneFilterId))
        return false;
    db::Transaction tr(session::connection());
    const int id = writeFilter(cloneFilterId, QStringLiteral("temp") + edNameFilters->text().trimmed(), false);
    db::Query mark(session::connection(), QStringLiteral("update filters_name set bitPreview = 1 where id_filtersname = :@id"));
    mark.bind(QStringLiteral("id"), id).execSQL();
    tr.commit();
    cloneFilterId = id;
    return true;
}

void FilterDesignerWindow::btnViewClick()
{
    try {
        if (!saveCloneFilters())
            return;
        db::Query make(session::connection(), QStringLiteral("exec FILTERS_MAKES :@id_filters, :@Errors_Field OUTPUT"));
        make.bind(QStringLiteral("id_filters"), cloneFilterId).execSQL();
        if (make.paramValue(QStringLiteral("Errors_Field")).toInt() != 0) {
            shared::showMessage(kFaultyFilter);
            return;
        }
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(kFaultyFilter);
        return;
    }
    // Only the steps up to the one shown count.
    FilterRun::Outcome outcome;
    try {
        outcome = FilterRun::evaluate(cloneFilterId, currentStep);
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(e.unreadableValue() ? e.message() : kFaultyFilter);
        return;
    }
    if (outcome == FilterRun::Outcome::Canceled)
        return;
    if (outcome == FilterRun::Outcome::Empty) {
        shared::showMessage(QStringLiteral("Результат выполнения фильтра не содержит значений."));
        return;
    }
    if (mainWindow())
        mainWindow()->showFilterResult(cloneFilterId);
    // The constructor stays in sight above the result: a minimised window has
    // no way back where the desktop shows no task bar.
    if (FilterListWindow* list = FilterListWindow::instance())
        list->raise();
    raise();
    activateWindow();
}

void FilterDesignerWindow::closeEvent(QCloseEvent* e)
{
    if (m_closing) {
        e->accept();
        return;
    }
    shared::saveWindowPlace(this);
    // The grid's layout is the window's look only: a failed save keeps the last one.
    logOnly(lcReports(), [this] { saveGridLayout(); });
    // The clone goes first, also when the save below is refused (the next
    // preview writes it again). It is the preview's own work copy, which the
    // user never sees in the list: one left behind is tidied on the next
    // close of the window.
    logOnly(lcReports(), [this] {
        db::Query del(session::connection(), QStringLiteral("exec FILTERS_DELETE :@id_filters"));
        del.bind(QStringLiteral("id_filters"), cloneFilterId).execSQL();
    });
    cloneFilterId = -1;
    if (filterModified
        && askUser(QStringLiteral("Сохранить редактируемый фильтр?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                          QStringLiteral("Сохранение")) != Answer::Cancel) {
        bool saved = false;
        runCommand([&] { saved = saveFilters(); });
        if (!saved) {
            e->ignore();
            return;
        }
    }
    m_closing = true;
    forgetInstance();
    e->accept();
}
