/*
 * Edits the saved filters of the projects window in a modal dialog, together with the captions of
 * that window and its three panels. The grid shows rows of ProjectFilterListModel, loaded from
 * PROJECTS_FILTERS; moving to a row loads its two SQL scripts into the memos. Filter changes go to
 * the database at once: a name when its cell is edited, the default mark on a click, a script when
 * its memo loses the focus. Captions wait for the OK button. Closing stores a memo still in use,
 * makes an open projects window reload and reselect its filter, saves the layout and deletes the
 * dialog.
 */
#include "projects/ProjectFiltersDialog.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "projects/Log.h"
#include "projects/ProjectsWindow.h"
#include "shell/MainMenu.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/TarvixApplication.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// The id of the filter that can't be deleted and whose scripts are read-only; its name can still
// be edited. It is also the filter selected on closing when none is marked as default.
constexpr int kProtectedFilter = 1;
// Serves as the object name and as the key under which the layout and heights are kept, so
// changing it loses the users' stored settings.
const QString kFiltersKey = QStringLiteral("frmProjectsFilters");
} // namespace

// ---------------------------------------------------------------------------
// The list model

void ProjectFilterListModel::setRows(const QList<Row>& rows)
{
    // The reset makes attached views drop their current row. loadFilterList therefore notes the
    // focused id before calling this and sets the row again afterwards.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void ProjectFilterListModel::setName(int row, const QString& name)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].name = name;
    emit dataChanged(index(row, 1), index(row, 1));
}

void ProjectFilterListModel::setDefaultRow(int row, bool on)
{
    // Keeps at most one row marked, as toggleDefault does in the table. With three rows, turning
    // on row 1 gives off, on, off; turning it off clears all three.
    for (int r = 0; r < m_rows.size(); ++r)
        m_rows[r].isDefault = r == row && on;
    // The old and the new default may be anywhere, so the whole column is announced. An empty list
    // is left out because it has no first or last index to name.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 2), index(int(m_rows.size()) - 1, 2));
}

int ProjectFilterListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a row is being asked for its children; the list is flat, so the answer
    // is zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ProjectFilterListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant ProjectFilterListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& r = m_rows.at(index.row());
    // The default column answers with a check state and, for editing, the plain boolean. It gives
    // no display text, so the box stands alone without "true" or "false" beside it.
    if (index.column() == 2) {
        if (role == Qt::CheckStateRole)
            return r.isDefault ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return r.isDefault;
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return index.column() == 0 ? QVariant(r.id) : QVariant(r.name);
}

QVariant ProjectFilterListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The display role gives the caption the user reads, while the user role gives the database
    // column name. Both arrays must keep the order of the columns.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::UserRole))
        return QVariant();
    static const char* const captions[] = {"#", "Наименование фильтра", "Использовать по умолчанию"};
    static const char* const names[] = {"id", "Name", "FlagDefault"};
    if (section < 0 || section > 2)
        return QVariant();
    return role == Qt::DisplayRole ? QString::fromUtf8(captions[section]) : QString::fromLatin1(names[section]);
}

// ---------------------------------------------------------------------------
// The dialog

ProjectFiltersDialog::ProjectFiltersDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    setObjectName(kFiltersKey);
    setWindowTitle(QStringLiteral("Фильтры для проектов"));
    setModal(true);
    resize(700, 515);
    auto* root = new QVBoxLayout(this);

    pnlTopFilters = new QWidget(this);
    pnlTopFilters->setObjectName(QStringLiteral("pnlTopFilters"));
    auto* top = new QVBoxLayout(pnlTopFilters);
    top->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Список фильтров"), pnlTopFilters));
    auto button = [&](const char* name, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(pnlTopFilters);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        header->addWidget(b);
        return b;
    };
    tbAddProjects = button("tbAddProjects", QStringLiteral("Добавить проект"), QStyle::SP_FileDialogNewFolder);
    tbDeleteProjects = button("tbDeleteProjects", QStringLiteral("Удаление проекта"), QStyle::SP_TrashIcon);
    header->addStretch();
    top->addLayout(header);
    dxDBGrid = new GridView(pnlTopFilters);
    dxDBGrid->setObjectName(QStringLiteral("DxDBGrid"));
    filters = new ProjectFilterListModel(dxDBGrid);
    dxDBGrid->setModel(filters);
    // The id column is hidden from the user, but it must stay in the model's numbering: name is
    // column 1 and the default mark is column 2 throughout this code.
    dxDBGrid->setColumnVisible(0, false);
    dxDBGrid->setColumnWidth(0, 40);
    dxDBGrid->setColumnWidth(1, 478);
    dxDBGrid->setColumnWidth(2, 194);
    dxDBGrid->setColumnEditor(1, GridEditorKind::Text);
    top->addWidget(dxDBGrid);
    pnlTopFilters->setFixedHeight(169);
    root->addWidget(pnlTopFilters);

    root->addWidget(new QLabel(QStringLiteral("SQL-запрос к фильтру"), this));
    lmdMemoSql = new QPlainTextEdit(this);
    lmdMemoSql->setObjectName(QStringLiteral("lmdMemoSql"));
    lmdMemoSql->setFixedHeight(77);
    root->addWidget(lmdMemoSql);
    auto* updateHeader = new QHBoxLayout;
    updateHeader->addWidget(new QLabel(QStringLiteral("SQL-update к фильтру, позволяющий новой записи принадлежать к фильтру"), this), 1);
    btnHelp = new QPushButton(QStringLiteral("?"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    updateHeader->addWidget(btnHelp);
    root->addLayout(updateHeader);
    lmdMemoUpdate = new QPlainTextEdit(this);
    lmdMemoUpdate->setObjectName(QStringLiteral("lmdMemoUpdate"));
    root->addWidget(lmdMemoUpdate, 1);

    auto* pnlFrameName = new QWidget(this);
    pnlFrameName->setObjectName(QStringLiteral("pnlFrameName"));
    auto* names = new QFormLayout(pnlFrameName);
    auto edit = [&](const char* name, const QString& caption) {
        auto* e = new QLineEdit(pnlFrameName);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(250);
        names->addRow(caption, e);
        return e;
    };
    projectsCaptionEdit = edit("lbl1", QStringLiteral("Наименование 1"));
    stagesCaptionEdit = edit("lbl2", QStringLiteral("Наим. 2"));
    paymentsCaptionEdit = edit("lbl3", QStringLiteral("Наим. 3"));
    leProject = edit("leProject", QStringLiteral("Наименование окна проекты"));
    bbOk = new QPushButton(QStringLiteral("Ок"), pnlFrameName);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    names->addRow(QString(), bbOk);
    root->addWidget(pnlFrameName);
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    root->addWidget(bbClose, 0, Qt::AlignRight);

    shared::restoreWindowPlace(this);
    TarvixApplication::centreWhenShown(this);

    // The memos have no save button; eventFilter watches them and stores the text when the focus
    // leaves.
    lmdMemoSql->installEventFilter(this);
    lmdMemoUpdate->installEventFilter(this);
    connect(tbAddProjects, &QToolButton::clicked, this, [this] { runCommand([this] { tbAddProjectsClick(); }); });
    connect(tbDeleteProjects, &QToolButton::clicked, this, [this] { runCommand([this] { tbDeleteProjectsClick(); }); });
    connect(bbOk, &QPushButton::clicked, this, [this] { runCommand([this] { bbOkClick(); }); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] {
        shared::showMessage(QStringLiteral("Ключевое слово _PROJECT_ воспринимается как номер введенного проекта"));
    });
    // The memos follow the current row. storeMemo writes to whichever filter is focused at that
    // moment, so an edited memo has to lose the focus before the grid moves on.
    connect(dxDBGrid, &GridView::currentRowChanged, this, [this] { runCommand([this] { loadFilterScripts(); }); });
    connect(dxDBGrid, &GridView::cellEdited, this, [this](int row, int column, const QVariant&, const QVariant& value) {
        if (column == 1)
            runCommand([&] { renameFilter(row, value.toString()); });
    });
    // The click reports a row of the view, which may be ordered differently from the filters
    // model, so it is translated before toggleDefault uses it as an index.
    connect(dxDBGrid->view(), &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const int row = dxDBGrid->gridModel()->sourceRow(index);
        if (row >= 0 && index.column() == 2)
            runCommand([&] { toggleDefault(row); });
    });
}

void ProjectFiltersDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Loading again then would overwrite captions that were typed but not yet confirmed.
    if (event->spontaneous())
        return;
    Registry reg(kFiltersKey);
    dxDBGrid->restoreLayout(kFiltersKey + QStringLiteral("/DxDBGrid"));
    bool ok = false;
    // A missing or non-positive stored height leaves the one set in the constructor, so the panel
    // can't be restored to nothing.
    if (const int h = reg.readInteger(QStringLiteral("pnlTopFiltersHeight"), &ok); ok && h > 0)
        pnlTopFilters->setFixedHeight(h);
    if (const int h = reg.readInteger(QStringLiteral("lmdMemoSqlHeight"), &ok); ok && h > 0)
        lmdMemoSql->setFixedHeight(h);
    ProjectsWindow* w = ProjectsWindow::instance();
    // The captions are read from the open projects window; without one the four fields stay as
    // they were built.
    if (w) {
        projectsCaptionEdit->setText(w->panelCaption(0));
        stagesCaptionEdit->setText(w->panelCaption(1));
        paymentsCaptionEdit->setText(w->panelCaption(2));
        leProject->setText(w->windowTitle());
    }
    runCommand([this] { loadFilterList(); });
}

int ProjectFiltersDialog::focusedFilter() const
{
    const int row = dxDBGrid->currentSourceRow();
    // The grid's row is checked against the model, since there may be no current row at all, for
    // instance in an empty list. Callers take -1 as "no filter".
    return row >= 0 && row < filters->rows().size() ? filters->rows().at(row).id : -1;
}

void ProjectFiltersDialog::loadFilterList()
{
    // The focus is kept by id and not by row number, because rows shift. With ids 1, 4, 6 and 4
    // focused, row 1 is focused again after a reload; if 4 has been deleted, row 0 is taken.
    const int keep = focusedFilter();
    QList<ProjectFilterListModel::Row> rows;
    db::Query q(session::connection(), QStringLiteral("select id, Name, FlagDefault from PROJECTS_FILTERS "
                                                      "where coalesce(FlagDelete, 0) = 0 order by id"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        rows << ProjectFilterListModel::Row{q.fieldByName(QStringLiteral("id")).toInt(),
                                             q.fieldByName(QStringLiteral("Name")).toString(),
                                             q.fieldByName(QStringLiteral("FlagDefault")).toInt() == 1};
    filters->setRows(rows);
    int focus = rows.isEmpty() ? -1 : 0;
    for (int r = 0; r < rows.size(); ++r)
        if (rows.at(r).id == keep)
            focus = r;
    if (focus >= 0)
        dxDBGrid->setCurrentSourceRow(focus);
    // Called outright and not left to the row signal, because an empty list sets no row and its
    // memos must still be emptied.
    loadFilterScripts();
}

void ProjectFiltersDialog::loadFilterScripts()
{
    const int id = focusedFilter();
    if (id < 0) {
        for (QPlainTextEdit* memo : {lmdMemoSql, lmdMemoUpdate}) {
            memo->clear();
            // Read-only does more than block typing here: storeMemo skips a read-only memo, so the
            // emptied text can't be written to a filter.
            memo->setReadOnly(true);
        }
        return;
    }
    db::Query q(session::connection(), QStringLiteral("select SQL_Script, SQL_Script_Update from PROJECTS_FILTERS where id = :@id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    lmdMemoSql->setPlainText(q.valueOrNull(QStringLiteral("SQL_Script")).toString());
    lmdMemoUpdate->setPlainText(q.valueOrNull(QStringLiteral("SQL_Script_Update")).toString());
    // Set again for each filter, since the memos are shared and a previous row may have locked
    // them.
    lmdMemoSql->setReadOnly(id == kProtectedFilter);
    lmdMemoUpdate->setReadOnly(id == kProtectedFilter);
}

void ProjectFiltersDialog::tbAddProjectsClick()
{
    // The row is inserted at once with an empty name, and the user then fills it in through the
    // grid and the memos. The returned id is how the new row is found after the reload.
    db::Query q(session::connection(), QStringLiteral("insert into PROJECTS_FILTERS (Name, FlagDelete, FlagDefault) "
                                                      "values ('', 0, 0) returning id"));
    q.open();
    loadFilterList();
    const int id = q.fieldByName(QStringLiteral("id")).toInt();
    // loadFilterList puts the focus back on the filter that had it before, so the new one has to
    // be looked up and focused separately.
    for (int r = 0; r < filters->rows().size(); ++r)
        if (filters->rows().at(r).id == id)
            dxDBGrid->setCurrentSourceRow(r);
}

void ProjectFiltersDialog::renameFilter(int row, const QString& name)
{
    if (row < 0 || row >= filters->rows().size())
        return;
    db::Query q(session::connection(), QStringLiteral("update PROJECTS_FILTERS set Name = :@Name where id = :@id"));
    q.setParam(QStringLiteral("Name"), name);
    q.setParam(QStringLiteral("id"), filters->rows().at(row).id);
    // The database comes first: if the update throws, the model keeps the old name and the grid
    // goes on showing what is stored. Changing the one row also avoids a reload.
    q.execSQL();
    filters->setName(row, name);
}

void ProjectFiltersDialog::toggleDefault(int row)
{
    if (row < 0 || row >= filters->rows().size())
        return;
    // Clicking the current default turns it off, which leaves no default; finishOnClose then falls
    // back to the protected filter.
    const bool on = !filters->rows().at(row).isDefault;
    db::Connection& conn = session::connection();
    // Clearing the old mark and setting the new one belong together. Without the transaction, a
    // failure between the two updates would leave the table with no default.
    db::Transaction t(conn);
    conn.exec(QStringLiteral("update PROJECTS_FILTERS set FlagDefault = 0"));
    db::Query q(conn, QStringLiteral("update PROJECTS_FILTERS set FlagDefault = :@FlagDefault where id = :@id"));
    q.setParam(QStringLiteral("FlagDefault"), on ? 1 : 0);
    q.setParam(QStringLiteral("id"), filters->rows().at(row).id);
    q.execSQL();
    t.commit();
    // Done after the commit, so the grid doesn't show a default that the database refused.
    filters->setDefaultRow(row, on);
}

void ProjectFiltersDialog::storeMemo(QPlainTextEdit* memo)
{
    const int id = focusedFilter();
    // Besides guarding the protected filter, this skips the memos when no filter is focused.
    if (id < 0 || memo->isReadOnly())
        return;
    // The column name is one of two constants, so it can be put into the SQL text; the script
    // itself is passed as a parameter and may contain quotes.
    const QString column = memo == lmdMemoSql ? QStringLiteral("SQL_Script") : QStringLiteral("SQL_Script_Update");
    db::Query q(session::connection(), QStringLiteral("update PROJECTS_FILTERS set %1 = :@Text where id = :@id").arg(column));
    q.setParam(QStringLiteral("Text"), memo->toPlainText());
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
}

bool ProjectFiltersDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && (watched == lmdMemoSql || watched == lmdMemoUpdate))
        runCommand([&] { storeMemo(static_cast<QPlainTextEdit*>(watched)); });
    // The focus event is passed on and not consumed, because the memo still needs it, for example
    // to stop its cursor blinking.
    return QDialog::eventFilter(watched, event);
}

void ProjectFiltersDialog::tbDeleteProjectsClick()
{
    const int row = dxDBGrid->currentSourceRow();
    if (row < 0 || row >= filters->rows().size())
        return;
    // A copy, not a reference: loadFilterList below replaces the model's rows, and the name and id
    // are needed across the question.
    const ProjectFilterListModel::Row f = filters->rows().at(row);
    if (f.id == kProtectedFilter) {
        shared::showMessage(QStringLiteral("Фильтр ") + f.name + QStringLiteral(" удалять нельзя"));
        return;
    }
    if (askUser(QStringLiteral("Удалить фильтр ") + f.name + QLatin1Char('?'), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Удаление фильтра")) != Answer::Yes)
        return;
    // A deleted filter is no longer anybody's default.
    db::Query q(session::connection(), QStringLiteral("update PROJECTS_FILTERS set FlagDelete = 1, FlagDefault = 0 where id = :@id"));
    q.setParam(QStringLiteral("id"), f.id);
    q.execSQL();
    // The row stays in the table with FlagDelete set, and the reload leaves such rows out. The
    // deleted id is no longer found, so the first filter gets the focus.
    loadFilterList();
}

void ProjectFiltersDialog::bbOkClick()
{
    // With no projects window open, the captions are still stored below; just the on-screen
    // changes are skipped.
    ProjectsWindow* w = ProjectsWindow::instance();
    if (w) {
        w->setPanelCaption(0, projectsCaptionEdit->text().trimmed());
        w->setPanelCaption(1, stagesCaptionEdit->text().trimmed());
        w->setPanelCaption(2, paymentsCaptionEdit->text().trimmed());
    }
    const QString windowName = leProject->text().trimmed();
    // An emptied window name removes the stored constant. The titles on screen are left as they
    // are in that case, because the renaming below needs a name.
    if (windowName.isEmpty()) {
        db::Query q(session::connection(), QStringLiteral("delete from PROJECTS_CONST where NameConst = 'WINDOW_PROJECTS'"));
        q.execSQL();
    }
    storeProjectModuleName(QStringLiteral("PROJECTS"), projectsCaptionEdit->text().trimmed());
    if (!windowName.isEmpty()) {
        storeProjectModuleName(QStringLiteral("WINDOW_PROJECTS"), windowName);
        if (w)
            w->applyWindowName(windowName);
        if (mainWindow()) {
            // The menu item and the tool button are looked up by name and either may be absent, so
            // each is checked before it is renamed.
            if (QAction* item = mainWindow()->menuItem(QStringLiteral("mmProjects"))) {
                item->setText(windowName);
                item->setToolTip(windowName);
            }
            if (QToolButton* b = mainWindow()->toolButton(QStringLiteral("tbProjects")))
                b->setToolTip(windowName);
        }
    }
    storeProjectModuleName(QStringLiteral("STAGE"), stagesCaptionEdit->text().trimmed());
    storeProjectModuleName(QStringLiteral("PAYMENT"), paymentsCaptionEdit->text().trimmed());
}

void ProjectFiltersDialog::finishOnClose()
{
    // A memo may still have the focus while the dialog closes, with its last edits not yet stored.
    // They are written before the projects window reloads its filters below.
    if (focusWidget() == lmdMemoSql || focusWidget() == lmdMemoUpdate)
        runCommand([this] { storeMemo(static_cast<QPlainTextEdit*>(focusWidget())); });
    if (ProjectsWindow* w = ProjectsWindow::instance()) {
        runCommand([w] {
            w->fillFilterList();
            // Stays in force when no undeleted filter is marked as default. With filter 5 marked,
            // 5 is selected; with none marked, filter 1 is.
            int id = kProtectedFilter;
            db::Query q(session::connection(), QStringLiteral("select id from PROJECTS_FILTERS where FlagDefault = 1 "
                                                              "and coalesce(FlagDelete, 0) = 0 order by id limit 1"));
            q.open();
            if (!q.isEmpty())
                id = q.fieldByName(QStringLiteral("id")).toInt();
            w->selectFilterById(id);
            // Run after the selection is set, so that it works with the filter just chosen.
            w->cbFiltersCloseUp();
        });
    }
    shared::saveWindowPlace(this);
    dxDBGrid->saveLayout(kFiltersKey + QStringLiteral("/DxDBGrid"));
    Registry reg(kFiltersKey);
    reg.writeInteger(QStringLiteral("pnlTopFiltersHeight"), pnlTopFilters->height());
    reg.writeInteger(QStringLiteral("lmdMemoSqlHeight"), lmdMemoSql->height());
}

void ProjectFiltersDialog::done(int result)
{
    // The final work must run once even if done is entered again, for example through a second
    // close while the first is still storing or reloading.
    if (!m_closed) {
        m_closed = true;
        finishOnClose();
    }
    QDialog::done(result);
    forgetInstance();
    // The dialog disposes of itself when control returns to the event loop. It must therefore be
    // created with new, and its pointer must not be kept after closing.
    deleteLater();
}
