/*
 * Shows two list windows over database queries: the current user's filters, and the fields that
 * user can filter by. Opening either one reuses its live instance or creates it, and the show
 * event that follows runs the query and hands the result to listsLoad, which fills the grid. The
 * filter list passes editing and adding on to the constructor window and deletes through a stored
 * procedure, reading the list again afterwards. Closing saves size and grid layout under the
 * object name, so a later instance starts where this one stopped.
 */
#include "reports/FilterListWindow.h"
#include "reports/ActivityReportShared.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "reports/Log.h"
#include "reports/FilterDesignerWindow.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/MessageWindows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The object name set here is also the key that listsLoad and the close events use for the grid
// layout. Changing it makes a window lose its kept layout.
void listsWindow(QWidget* w, const char* name, const QString& caption)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setWindowTitle(caption);
    w->setWindowFlags(Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
}

void listsShowRaised(QWidget* w)
{
    // show() alone would leave a minimized window minimized, so that state needs showNormal().
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
}

// Replaces the model's result and shows it. Hidden columns stay in the model, which is how
// currentFilterId can still read id_filtersname.
void listsLoad(GridView* grid, db::ResultModel* model, db::Query& q, const QStringList& hidden, bool& restored,
               const QString& key)
{
    model->setResult(q.result());
    grid->setModel(model);
    for (const QString& h : hidden)
        grid->setColumnVisible(grid->columnByName(h), false);
    // The kept layout is applied on the first load only. A reload after a deletion would otherwise
    // undo the column changes made since the window opened.
    if (!restored) {
        grid->restoreLayout(key);
        restored = true;
    }
}

} // namespace

// ---------------------------------------------------------------------------

FilterListWindow::FilterListWindow(QWidget* parent) : QWidget(parent)
{
    listsWindow(this, "frmListsFilter", QStringLiteral("Список фильтров"));
    setMinimumSize(625, 385);
    auto* lay = new QVBoxLayout(this);
    m_model = new db::ResultModel(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    lay->addWidget(listGrid, 1);
    auto* row = new QHBoxLayout;
    // The click lambda outlives the constructor, so it copies `handler`; the locals reached
    // through the outer reference capture are used only while the button is built.
    auto button = [&](const char* name, const QString& text, void (FilterListWindow::*handler)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, handler] { runCommand([&] { (this->*handler)(); }); });
    };
    button("btnEdit", QStringLiteral("Редактирование"), &FilterListWindow::btnEditClick);
    button("btnAdd", QStringLiteral("Добавить"), &FilterListWindow::btnAddClick);
    button("btnDelete", QStringLiteral("Удалить"), &FilterListWindow::btnDeleteClick);
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    lay->addLayout(row);
    connect(listGrid->view(), &QAbstractItemView::doubleClicked, this,
            [this] { runCommand([this] { btnEditClick(); }); });
    actreport::restoreSize(this, 620, 400);
}

void FilterListWindow::openWindow()
{
    // Showing a new window triggers showEvent, which loads the list. A window already on screen
    // gets no new show event, so it is raised with its rows as they are.
    FilterListWindow* w = instance();
    if (!w)
        w = new FilterListWindow;
    listsShowRaised(w);
}

void FilterListWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. Skipping them keeps the current row and avoids a needless query.
    if (!e->spontaneous())
        runCommand([this] { reopenList(); });
}

void FilterListWindow::reopenList(bool keepRow)
{
    // Taken before the query, because loading replaces the rows it is read from. 0 stands for no
    // filter to return to.
    const int current = keepRow ? currentFilterId() : 0;
    db::Query q(session::connection(), QStringLiteral(
        "select id_filtersname, name as \"Наименование\", UserName(id_user) as \"Пользователь\", "
        "create_date as \"Дата создания\" from FILTERS_NAME where id_user=:@id_user and bitPreview = 0 order by id_filtersname"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    listsLoad(listGrid, m_model, q, {QStringLiteral("id_filtersname")}, m_layoutRestored, objectName());
    // With keepRow and filter 42 current, the grid goes back to 42 if it is still listed; if it is
    // gone, setCurrentFilter returns false and the first row is taken. An empty list selects
    // nothing.
    if (!current || !setCurrentFilter(current)) {
        if (m_model->rowCount() > 0)
            listGrid->setCurrentSourceRow(0);
    }
}

int FilterListWindow::rowCount() const
{
    return m_model->rowCount();
}

int FilterListWindow::currentFilterId() const
{
    const int row = listGrid->currentSourceRow();
    return row >= 0 && row < m_model->rowCount() ? m_model->value(row, QStringLiteral("id_filtersname")).toInt() : 0;
}

// Searches by id in model rows, whatever order the grid shows. When the id is missing, the current
// row is left alone.
bool FilterListWindow::setCurrentFilter(int filterId)
{
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->value(r, QStringLiteral("id_filtersname")).toInt() == filterId) {
            listGrid->setCurrentSourceRow(r);
            return true;
        }
    return false;
}

void FilterListWindow::btnEditClick()
{
    if (m_model->rowCount() > 0)
        FilterDesignerWindow::openWindow(currentFilterId());
}

void FilterListWindow::btnAddClick()
{
    FilterDesignerWindow::openWindow(-1);
}

void FilterListWindow::btnDeleteClick()
{
    if (askUser(QStringLiteral("Удалить текущий фильтр?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       QStringLiteral("Удаление")) == Answer::Cancel)
        return;
    db::Query del(session::connection(), QStringLiteral("exec FILTERS_DELETE :@id_filters"));
    del.bind(QStringLiteral("id_filters"), currentFilterId()).execSQL();
    // The deleted row cannot be returned to, so the list is read without keepRow and lands on its
    // first row.
    reopenList();
}

void FilterListWindow::closeEvent(QCloseEvent* e)
{
    actreport::saveSize(this);
    // Without a loaded model the grid has no columns, and saving then would store an empty layout.
    if (listGrid->sourceModel())
        listGrid->saveLayout(objectName());
    e->accept();
}

// ---------------------------------------------------------------------------

FilterFieldListWindow::FilterFieldListWindow(QWidget* parent) : QWidget(parent)
{
    listsWindow(this, "frmSPFF", QStringLiteral("Список доступных полей для фильтров"));
    auto* lay = new QVBoxLayout(this);
    m_model = new db::ResultModel(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    lay->addWidget(listGrid, 1);
    actreport::restoreSize(this, 400, 500);
}

void FilterFieldListWindow::openWindow()
{
    FilterFieldListWindow* w = instance();
    if (!w)
        w = new FilterFieldListWindow;
    listsShowRaised(w);
}

void FilterFieldListWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    // Runs again whenever the window is shown by the program, so the list follows the current
    // user's fields. The technical name in Field is loaded but hidden.
    runCommand([this] {
        db::Query q(session::connection(), QStringLiteral(
            "select Field, Field_name as \"Наименование поля\", strType as \"Тип\" "
            "from SELECT_FIELD_USER_TYPE(:@id_user)"));
        q.bind(QStringLiteral("id_user"), currentUserId).open();
        listsLoad(listGrid, m_model, q, {QStringLiteral("Field")}, m_layoutRestored, objectName());
    });
}

int FilterFieldListWindow::rowCount() const
{
    return m_model->rowCount();
}

void FilterFieldListWindow::closeEvent(QCloseEvent* e)
{
    actreport::saveSize(this);
    if (listGrid->sourceModel())
        listGrid->saveLayout(objectName());
    e->accept();
}
