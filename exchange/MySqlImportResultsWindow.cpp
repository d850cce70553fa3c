/*
 * Shows what the imports from MySQL did to the contacts, on three tabs: notices waiting to be
 * accepted, notices processed in a period, and everything imported in a period. The first two tabs
 * are grids over one shared model, refilled by refreshNotices according to the current tab; the
 * third has its own model, filled by refreshImported. Ticks live in the model's memory until the
 * accept button writes them to the journal in one transaction and reloads the list. run() opens or
 * raises the window, a tab change queries again, and closing saves the window's place and the grid
 * layouts under the keys the constructor restores from.
 */
#include "exchange/MySqlImportResultsWindow.h"

#include "exchange/MySqlWindowsKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Serves as the window's object name and as the prefix of each grid's layout key, for example
// frmMySqlNotebook\gridNotices. Changing it detaches the layouts already saved.
const char* const kNotebookKey = "frmMySqlNotebook";

// The rows of the first two tabs, one per contact, kind and import time; the
// key is the group's highest journal row.
const char* const kNoticeSelect =
    "SELECT max(mj.id) as ID, mh.id_contacts, mh.TypeInfo, mh.DateInfo, mj.DateCheck, mj.bitCheck, "
    "mj.id_user_apple, t.Name "
    "FROM MySqlHint mh join MySqlHintJourn mj on mh.id=mj.id_MySqlHint "
    "left join tUser t on t.id_user=mj.id_user_apple "
    "where %1 "
    "group by mh.id_contacts, mh.TypeInfo, mh.DateInfo, mj.DateCheck, mj.bitCheck, mj.id_user_apple, t.Name "
    "order by mh.DateInfo, max(mj.id)";

// Midnight at the start of the day. The period queries use it for both bounds, the upper one taken
// from the day after the last.
QDateTime notebookDayStart(const QDate& day)
{
    return QDateTime(day, QTime(0, 0));
}

QDateEdit* notebookDateEdit(QWidget* parent, const char* name)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The lowest date stands for an emptied field.
    edit->setMinimumDate(QDate(1900, 1, 1));
    // Qt shows this text in place of the minimum date. It is one space because an empty text would
    // switch the feature off and 01.01.1900 would appear.
    edit->setSpecialValueText(QStringLiteral(" "));
    return edit;
}


} // namespace

// ---------------------------------------------------------------------------
// The rows

QString MySqlNoticeModel::typeText(const QString& typeInfo)
{
    // Case and outer spaces do not matter, so "insert " still reads as INSERT.
    const QString kind = typeInfo.trimmed().toUpper();
    if (kind == QLatin1String("UPDATE"))
        return QStringLiteral("Обновлён контакт");
    if (kind == QLatin1String("INSERT"))
        return QStringLiteral("Внесён контакт");
    // An unknown kind is shown exactly as stored, so a new kind stays visible in the grid.
    return typeInfo;
}

// Replaces all rows with those of a query the caller has already opened. The name column is a
// parameter because the notice query calls it Name and the imported query UserNameApple. The work
// runs between beginResetModel and endResetModel, since the views' indexes do not survive the
// replacement.
void MySqlNoticeModel::load(db::Query& q, const QString& nameColumn)
{
    beginResetModel();
    m_rows.clear();
    for (q.first(); !q.eof(); q.next()) {
        Row r;
        r.id = q.fieldByName(QStringLiteral("ID")).toLongLong();
        r.idContacts = q.fieldByName(QStringLiteral("id_contacts")).toLongLong();
        r.typeInfo = q.fieldByName(QStringLiteral("TypeInfo")).toString();
        r.dateInfo = q.fieldByName(QStringLiteral("DateInfo")).toDateTime();
        r.dateCheck = q.fieldByName(QStringLiteral("DateCheck")).toDateTime();
        // The imported query selects no bitCheck, so its rows load as unticked instead of asking
        // for a field that is not there.
        r.checked = q.fieldExists(QStringLiteral("bitCheck")) && q.flag(QStringLiteral("bitCheck"));
        r.idUserApple = q.fieldExists(QStringLiteral("id_user_apple")) ? q.fieldByName(QStringLiteral("id_user_apple")).toInt() : 0;
        r.name = q.fieldByName(nameColumn).toString();
        m_rows << r;
    }
    endResetModel();
}

void MySqlNoticeModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Changes the tick in memory only; bbAcceptClick is what stores it. The row is a model row, not a
// position in a sorted grid. A row out of range or a tick already in that state does nothing, so
// no needless repaint is signalled.
void MySqlNoticeModel::setChecked(int row, bool on)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].checked == on)
        return;
    m_rows[row].checked = on;
    emit dataChanged(index(row, ColChecked), index(row, ColChecked));
}

int MySqlNoticeModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children. Without this a tree view
    // would look for the whole list again under each row.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MySqlNoticeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MySqlNoticeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& r = m_rows[index.row()];
    // The tick is given as a check state for drawing and as 1 or 0 under EditRole. DisplayRole
    // gets nothing, so no text appears beside the box.
    if (index.column() == ColChecked) {
        if (role == Qt::CheckStateRole)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return r.checked ? 1 : 0;
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case ColId: return r.id;
    case ColContact: return r.idContacts;
    // The grid shows the translated kind, while EditRole keeps the stored code.
    case ColType: return role == Qt::DisplayRole ? QVariant(typeText(r.typeInfo)) : QVariant(r.typeInfo);
    // A missing date becomes an empty value, so the cell stays blank.
    case ColDateInfo: return r.dateInfo.isValid() ? QVariant(r.dateInfo) : QVariant();
    case ColDateCheck: return r.dateCheck.isValid() ? QVariant(r.dateCheck) : QVariant();
    case ColUserApple: return r.idUserApple;
    case ColName: return r.name;
    default: return QVariant();
    }
}

QVariant MySqlNoticeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Besides the caption, UserRole gives the column's field name. Both arrays below are indexed
    // by section, so a new column needs an entry in each, at the same position as its column
    // constant.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::UserRole) || section < 0
        || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const captions[] = {"ID", "Контакт", "Тип внесения", "Дата импорта", "Дата обработки",
                                           "Обработано", "id_user_apple", "Обработал"};
    static const char* const names[] = {"id", "id_contacts", "TypeInfo", "DateInfo", "DateCheck",
                                        "bitCheck", "id_user_apple", "Name"};
    return role == Qt::DisplayRole ? QString::fromUtf8(captions[section]) : QString::fromLatin1(names[section]);
}

Qt::ItemFlags MySqlNoticeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Ticks can be changed only while the model is editable, which refreshNotices switches with
    // the tab.
    if (index.column() == ColChecked && m_editable)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// ---------------------------------------------------------------------------
// The window

MySqlImportResultsWindow::MySqlImportResultsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QString::fromLatin1(kNotebookKey));
    // Closing destroys the window, so dates and unaccepted ticks do not outlive it; only what
    // closeEvent saves does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Результаты импорта из MySql"));
    setMinimumSize(654, 300);
    notices = new MySqlNoticeModel(this);
    imported = new MySqlNoticeModel(this);

    auto* lay = new QVBoxLayout(this);
    pageControl = new QTabWidget(this);
    pageControl->setObjectName(QStringLiteral("PageControl"));
    lay->addWidget(pageControl, 1);

    // One tab: its grid between a top row ("Перейти к карточке" and what the
    // tab adds) and "Выход".
    auto addTab = [this](const char* name, const QString& caption, MySqlNoticeModel* model, const char* gridName,
                         QHBoxLayout** controls) {
        // Builds the page and hands its bottom row back through controls, so the caller can add
        // the tab's own controls there before the exit button.
        auto* page = new QWidget(pageControl);
        page->setObjectName(QString::fromLatin1(name));
        auto* v = new QVBoxLayout(page);
        auto* top = new QHBoxLayout;
        auto* card = mysqlwindows::namedButton(page, "bbGoToCard", QStringLiteral("Перейти к карточке"));
        connect(card, &QPushButton::clicked, this, [this] { showingDbError([this] { bbGoToCardClick(); }); });
        top->addWidget(card);
        v->addLayout(top);
        auto* grid = new GridView(page);
        grid->setObjectName(QString::fromLatin1(gridName));
        grid->setModel(model);
        grid->setColumnVisible(MySqlNoticeModel::ColId, false);
        grid->setColumnVisible(MySqlNoticeModel::ColUserApple, false);
        connect(grid->view(), &QAbstractItemView::doubleClicked, this,
                [this] { showingDbError([this] { bbGoToCardClick(); }); });
        v->addWidget(grid, 1);
        auto* bottom = new QHBoxLayout;
        *controls = bottom;
        v->addLayout(bottom);
        pageControl->addTab(page, caption);
        return grid;
    };
    // The stretch pushes the button to the right edge, so this must be the last call for a row.
    auto addExit = [this](QHBoxLayout* row) {
        row->addStretch();
        auto* exit = mysqlwindows::namedButton(pageControl, "bbExit", QStringLiteral("Выход"));
        connect(exit, &QPushButton::clicked, this, &QWidget::close);
        row->addWidget(exit);
    };
    auto addPeriod = [this](QHBoxLayout* row, const QString& from, QDateEdit* begin, QDateEdit* end, auto reload) {
        row->addWidget(new QLabel(from, pageControl));
        row->addWidget(begin);
        row->addWidget(new QLabel(QStringLiteral("по"), pageControl));
        row->addWidget(end);
        auto* show = mysqlwindows::namedButton(pageControl, "bbShow", QStringLiteral("Показать"));
        // reload is a pointer to one of the refresh methods. Editing a date alone queries nothing;
        // the period is read when this button is pressed.
        connect(show, &QPushButton::clicked, this, [this, reload] { showingDbError([this, reload] { (this->*reload)(); }); });
        row->addWidget(show);
    };

    // Each addTab call overwrites this pointer, so a tab's controls must be added before the next
    // tab is made.
    QHBoxLayout* row = nullptr;
    gridNotices = addTab("tsNotices", QStringLiteral("Принять к обработке"), notices, "gridNotices", &row);
    gridNotices->setColumnVisible(MySqlNoticeModel::ColDateCheck, false);
    gridNotices->setColumnVisible(MySqlNoticeModel::ColName, false);
    cbSelectAll = new QCheckBox(QStringLiteral("Выделить всё"), pageControl);
    cbSelectAll->setObjectName(QStringLiteral("cbSelectAll"));
    // clicked comes only from the user's action, unlike toggled, which would also answer a change
    // made by code.
    connect(cbSelectAll, &QCheckBox::clicked, this, [this] { cbSelectAllClick(); });
    row->addWidget(cbSelectAll);
    bbAccept = mysqlwindows::namedButton(pageControl, "bbAccept", QStringLiteral("Принять"));
    connect(bbAccept, &QPushButton::clicked, this, [this] { showingDbError([this] { bbAcceptClick(); }); });
    row->addWidget(bbAccept);
    addExit(row);
    connect(gridNotices->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() != MySqlNoticeModel::ColChecked || !notices->editable())
            return;
        // The clicked index belongs to the grid's model, whose order may differ from the rows in
        // notices, so it is translated first.
        const int r = gridNotices->gridModel()->sourceRow(index);
        if (r >= 0 && r < notices->rows().size())
            notices->setChecked(r, !notices->rows()[r].checked);
    });

    // Uses the same model as the first tab, so both grids hold the same rows at any moment and the
    // reload on a tab change decides which ones.
    gridProcessed = addTab("tsProcessed", QStringLiteral("Обработано"), notices, "gridProcessed", &row);
    deProcBegin = notebookDateEdit(pageControl, "deProcBegin");
    deProcEnd = notebookDateEdit(pageControl, "deProcEnd");
    addPeriod(row, QStringLiteral("Обработанные с"), deProcBegin, deProcEnd, &MySqlImportResultsWindow::refreshNotices);
    addExit(row);

    gridImported = addTab("tsImported", QStringLiteral("Все импортированные"), imported, "gridImported", &row);
    gridImported->setColumnVisible(MySqlNoticeModel::ColChecked, false);
    gridImported->moveColumn(MySqlNoticeModel::ColName, MySqlNoticeModel::ColDateCheck);
    deImpBegin = notebookDateEdit(pageControl, "deImpBegin");
    deImpEnd = notebookDateEdit(pageControl, "deImpEnd");
    addPeriod(row, QStringLiteral("Дата импорта с"), deImpBegin, deImpEnd, &MySqlImportResultsWindow::refreshImported);
    addExit(row);

    pageControl->setCurrentIndex(0);
    const QDate today = QDate::currentDate();
    for (QDateEdit* e : {deProcBegin, deProcEnd, deImpBegin, deImpEnd})
        e->setDate(today);
    shared::restoreWindowPlace(this);
    // Restored after the default column settings above, so that a saved layout is applied over
    // them.
    for (GridView* g : {gridNotices, gridProcessed, gridImported})
        g->restoreLayout(QString::fromLatin1(kNotebookKey) + QLatin1Char('\\') + g->objectName());
    // Connected last: adding the tabs and choosing the first one also change the current index,
    // and would otherwise run queries while the window is still being built.
    connect(pageControl, &QTabWidget::currentChanged, this, [this] { showingDbError([this] { pageControlChange(); }); });
}

void MySqlImportResultsWindow::run()
{
    MySqlImportResultsWindow* w = MySqlImportResultsWindow::instance();
    if (!w)
        w = new MySqlImportResultsWindow(mainWindowWidget());
    // A window already on screen is only brought forward, keeping its rows and ticks; otherwise it
    // is prepared and loaded before it is shown.
    if (w->isVisible()) {
        w->raise();
        w->activateWindow();
        return;
    }
    w->prepareOnShow();
    w->show();
}

void MySqlImportResultsWindow::prepareOnShow()
{
    deProcBegin->setDate(QDate::currentDate());
    deProcEnd->setDate(QDate::currentDate());
    showingDbError([this] { refreshNotices(); });
}

// The minimum date stands for an emptied field, so 01.01.1900 does not count as a date. The period
// queries are then skipped and the model keeps its rows.
bool MySqlImportResultsWindow::readsAsDate(const QDateEdit* edit)
{
    return edit->date().isValid() && edit->date() != edit->minimumDate();
}

void MySqlImportResultsWindow::pageControlChange()
{
    // The numbers follow the order of the addTab calls in the constructor. Returning to the first
    // tab loads its rows anew, so ticks not yet accepted are dropped.
    if (pageControl->currentIndex() == 2)
        refreshImported();
    else
        refreshNotices();
}

void MySqlImportResultsWindow::refreshNotices()
{
    db::Connection& conn = session::connection();
    // Everything but the second tab counts as the waiting list. The accept button, the tick column
    // and the model's editable state follow this one flag and must change together.
    const bool first = pageControl->currentIndex() != 1;
    bbAccept->setEnabled(first);
    gridNotices->setColumnVisible(MySqlNoticeModel::ColChecked, first);
    notices->setEditable(first);
    if (first) {
        // A null bitCheck counts as not processed.
        db::Query q(conn, QString::fromLatin1(kNoticeSelect).arg(QStringLiteral("coalesce(mj.bitCheck,0)=0")));
        q.open();
        notices->load(q, QStringLiteral("Name"));
        return;
    }
    if (!readsAsDate(deProcBegin) || !readsAsDate(deProcEnd))
        return;
    db::Query q(conn, QString::fromLatin1(kNoticeSelect)
                          .arg(QStringLiteral("coalesce(mj.bitCheck,0)=1 and mj.DateCheck>=:@Date1 and mj.DateCheck<:@Date2")));
    q.setParam(QStringLiteral("Date1"), notebookDayStart(deProcBegin->date()));
    // The upper bound is exclusive and one day on: for 01.03 to 03.03 the query takes times from
    // 01.03 00:00 up to, but not including, 04.03 00:00, so a notice processed at 23:59 on 03.03
    // is found.
    q.setParam(QStringLiteral("Date2"), notebookDayStart(deProcEnd->date().addDays(1)));
    q.open();
    notices->load(q, QStringLiteral("Name"));
}

// Filters by the import date, not by the processing date, and fills only the third tab's model.
void MySqlImportResultsWindow::refreshImported()
{
    if (!readsAsDate(deImpBegin) || !readsAsDate(deImpEnd))
        return;
    // One row per notice of the period and per user who processed it; a
    // notice nobody has processed yet keeps one row without a processor.
    db::Query q(session::connection(),
                QStringLiteral("select mh.id as ID, mh.id_contacts, mh.TypeInfo, max(mh.DateInfo) as DateInfo, "
                               "max(mj.DateCheck) as DateCheck, mj.id_user_apple, t.Name as UserNameApple "
                               "from MySqlHint mh "
                               "left join MySqlHintJourn mj on mj.id_MySqlHint=mh.id and coalesce(mj.bitCheck,0)=1 "
                               "left join tUser t on t.id_user=mj.id_user_apple "
                               "where mh.DateInfo>=:@Date1 and mh.DateInfo<:@Date2 "
                               "group by mh.id, mh.id_contacts, mh.TypeInfo, mj.id_user_apple, t.Name "
                               "order by max(mh.DateInfo), mh.id"));
    q.setParam(QStringLiteral("Date1"), notebookDayStart(deImpBegin->date()));
    q.setParam(QStringLiteral("Date2"), notebookDayStart(deImpEnd->date().addDays(1)));
    q.open();
    imported->load(q, QStringLiteral("UserNameApple"));
}

void MySqlImportResultsWindow::cbSelectAllClick()
{
    if (!notices->editable())
        return;
    // Goes over the model's rows, not the grid's, and leaves rows already in the wanted state
    // alone.
    for (int r = 0; r < notices->rowCount(); ++r)
        notices->setChecked(r, cbSelectAll->isChecked());
}

void MySqlImportResultsWindow::bbAcceptClick()
{
    // Accepting a notice closes its journal rows for every notified user.
    db::Connection& conn = session::connection();
    {
        // One transaction for all ticked notices, committed after the last update; the block ends
        // it before the list is read again.
        db::Transaction tr(conn);
        db::Query upd(conn, QStringLiteral("update MySqlHintJourn set bitCheck=1, DateCheck=getdate(), id_user_apple=:@id_user "
                                           "where coalesce(bitCheck,0)=0 and id_MySqlHint in "
                                           "(select id_MySqlHint from MySqlHintJourn where id=:@id)"));
        // The row's id is the highest journal id of its group, and the subselect leads from it to
        // the notice. If notice 5 has open journal rows 10, 11 and 12, the list carries 12 and the
        // update closes all three. Rows already closed keep their date and user because of the
        // bitCheck condition.
        for (const MySqlNoticeModel::Row& r : notices->rows()) {
            if (!r.checked)
                continue;
            upd.setParam(QStringLiteral("id_user"), currentUserId);
            upd.setParam(QStringLiteral("id"), r.id);
            upd.execSQL();
        }
        tr.commit();
    }
    // The accepted notices now have bitCheck 1, so the reload drops them from the waiting list.
    refreshNotices();
}

GridView* MySqlImportResultsWindow::currentGrid() const
{
    switch (pageControl->currentIndex()) {
    case 1: return gridProcessed;
    case 2: return gridImported;
    default: return gridNotices;
    }
}

void MySqlImportResultsWindow::bbGoToCardClick()
{
    GridView* grid = currentGrid();
    // The cast relies on addTab giving every grid a MySqlNoticeModel; a grid over another model
    // would break it.
    auto* model = static_cast<MySqlNoticeModel*>(grid->sourceModel());
    if (!mainWindow() || model->rowCount() == 0)
        return;
    // With no current row the first one is taken; the check above has made sure there is one.
    const int row = grid->currentSourceRow() >= 0 ? grid->currentSourceRow() : 0;
    const qint64 contact = model->rows().value(row).idContacts;
    mainWindow()->findIdContacts(contact);
    runCommand([] {
        // The card is brought forward only if such a window exists at that moment.
        if (QWidget* card = topLevelWindow("frmContacts")) {
            card->raise();
            card->activateWindow();
        }
    });
}

void MySqlImportResultsWindow::storeLayouts() const
{
    // The key must be built exactly as in the constructor, or the saved layout is not found again.
    for (GridView* g : {gridNotices, gridProcessed, gridImported})
        g->saveLayout(QString::fromLatin1(kNotebookKey) + QLatin1Char('\\') + g->objectName());
}

// Saves while the grids still exist, because WA_DeleteOnClose destroys them once the close is
// accepted.
void MySqlImportResultsWindow::closeEvent(QCloseEvent* event)
{
    // The window's place and layouts: the next opening takes the defaults.
    logOnly(lcMySqlWindows(), [this] {
        shared::saveWindowPlace(this);
        storeLayouts();
    });
    QWidget::closeEvent(event);
}
