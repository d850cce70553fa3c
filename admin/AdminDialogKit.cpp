/*
 * Shared parts of the administration windows: a result model that shows flag columns as check
 * boxes, helpers that build buttons, form rows and grid columns, and the base of the dialogs that
 * edit one role's rights. Ticks are kept as 0 or 1 in the model's cells, and a window reads them
 * back with checked or, as a server array, with arrayOf. In a rights dialog openRoles fills the
 * chooser and picks a starting role, chooseRole selects it and calls the subclass's loadRole, and
 * bbSaveClick calls saveRole and closes. Nothing is loaded until openRoles or chooseRole runs.
 */
#include "admin/AdminDialogKit.h"

#include "admin/UsersWindow.h"
#include "admin/RolesDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <functional>

bool AdminModel::isCheckColumn(int column) const
{
    // The bounds and result() are tested before the name is read, so a model without a result
    // answers false. Names are lowered because setCheckColumn stores them in lower case.
    return column >= 0 && column < columnCount() && result()
        && m_checks.contains(result()->columnName(column).toLower());
}

bool AdminModel::checked(int row, const QString& column) const
{
    return db::flagValue(value(row, column));
}

void AdminModel::setChecked(int row, const QString& column, bool on)
{
    const int c = columnIndex(column);
    // An unknown column or a row out of range is passed over silently; the caller gets no sign
    // that nothing was stored.
    if (row >= 0 && row < rowCount() && c >= 0)
        setValue(row, c, on ? 1 : 0);
}

bool AdminModel::toggle(int row, int column)
{
    if (!isCheckColumn(column) || row < 0 || row >= rowCount())
        return false;
    setValue(row, column, db::flagValue(value(row, column)) ? 0 : 1);
    return true;
}

int AdminModel::rowOf(const QString& column, const QVariant& v) const
{
    const int c = columnIndex(column);
    if (c < 0)
        return -1;
    // Values are compared as text, so the number 5 finds a cell holding "5", and a null value
    // finds an empty cell. With duplicates the first row wins.
    for (int r = 0; r < rowCount(); ++r)
        if (value(r, c).toString() == v.toString())
            return r;
    return -1;
}

QVariant AdminModel::data(const QModelIndex& index, int role) const
{
    if (index.isValid() && isCheckColumn(index.column())) {
        const bool on = db::flagValue(value(index.row(), index.column()));
        if (role == Qt::CheckStateRole)
            return on ? Qt::Checked : Qt::Unchecked;
        // The empty text keeps the digit from being drawn beside the box. It also means that
        // adminFitColumn measures a check column by its caption alone.
        if (role == Qt::DisplayRole)
            return QVariant();
        if (role == Qt::EditRole)
            return on ? 1 : 0;
    }
    return db::ResultModel::data(index, role);
}

QVariant AdminModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && result() && section >= 0 && section < columnCount()) {
        // The grid finds columns by their names (UserRole) and shows the captions.
        if (role == Qt::UserRole)
            return result()->columnName(section);
        // setCaption stores its keys in lower case, so the name is lowered for the lookup. A
        // column without a caption falls through to the base model's header.
        const QString name = result()->columnName(section).toLower();
        if (role == Qt::DisplayRole && m_captions.contains(name))
            return m_captions.value(name);
    }
    return db::ResultModel::headerData(section, orientation, role);
}

namespace adminkit {

void fill(AdminModel* model, db::Query& q)
{
    q.open();
    model->setResult(q.result());
}

// Widens a column to its longest text (up to a limit), so that names are
// not cut off; it never narrows a column.
static void adminFitColumn(GridView* grid, int column)
{
    const QAbstractItemModel* m = grid->sourceModel();
    const QFontMetrics fm(grid->view()->font());
    int need = fm.horizontalAdvance(m->headerData(column, Qt::Horizontal).toString());
    for (int r = 0; r < m->rowCount(); ++r)
        need = qMax(need, fm.horizontalAdvance(m->index(r, column).data().toString()));
    // The 16 pixels leave room around the text: a text 120 wide asks for 136, one 500 wide is held
    // at 400. A column already wider than that is left alone below.
    need = qMin(need + 16, 400);
    if (need > grid->columnWidth(column))
        grid->setColumnWidth(column, need);
}

void showColumns(GridView* grid, const QStringList& columns)
{
    const int count = grid->sourceModel() ? grid->sourceModel()->columnCount() : 0;
    for (int c = 0; c < count; ++c)
        grid->setColumnVisible(c, false);
    // The place advances only for names the grid knows, so a missing one leaves no gap: of a, x, b
    // with x unknown, a goes to 0 and b to 1.
    int place = 0;
    for (const QString& name : columns) {
        const int c = grid->columnByName(name);
        if (c < 0)
            continue;
        grid->setColumnVisible(c, true);
        grid->moveColumn(c, place++);
        adminFitColumn(grid, c);
    }
}

QVariant current(const GridView* grid, const AdminModel* model, const QString& column)
{
    const int row = grid->currentSourceRow();
    if (row < 0 || row >= model->rowCount())
        return QVariant();
    return model->value(row, column);
}

bool locate(GridView* grid, const AdminModel* model, const QString& column, const QVariant& value)
{
    const int row = model->rowOf(column, value);
    if (row < 0)
        return false;
    grid->setCurrentSourceRow(row);
    return true;
}

QPushButton* button(QWidget* parent, QBoxLayout* row, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so without this Enter in a line edit could press
    // one of them.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

std::pair<QPushButton*, QPushButton*> buttonRow(QWidget* parent, QBoxLayout* lay, const char* okName,
                                                const QString& okCaption, const char* cancelName,
                                                const QString& cancelCaption)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = button(parent, row, okName, okCaption);
    QPushButton* cancel = button(parent, row, cancelName, cancelCaption);
    lay->addLayout(row);
    return {ok, cancel};
}

QCheckBox* checkBox(QWidget* parent, QLayout* lay, const char* name, const QString& caption)
{
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    lay->addWidget(b);
    return b;
}

QLineEdit* edit(QWidget* parent, QFormLayout* form, const char* name, const QString& caption, int limit)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(limit);
    form->addRow(caption, e);
    return e;
}

QWidget* dialogParent()
{
    if (UsersWindow* users = UsersWindow::instance())
        return users;
    return mainWindowWidget();
}

void runRefusable(const std::function<void()>& action)
{
    try {
        // Only EAbort is swallowed here; any other exception that showingDbError lets through goes
        // on to the caller.
        showingDbError(action);
    } catch (const EAbort&) {
    }
}

bool confirm(const QString& text, const QString& caption)
{
    return askUser(text, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, caption) != Answer::Cancel;
}

} // namespace adminkit

// ---------------------------------------------------------------------------
// RoleRightsDialog

RoleRightsDialog::RoleRightsDialog(const char* formName, const QString& caption, QWidget* parent)
    : AdminDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QString::fromLatin1(formName));
    setWindowTitle(caption);
    resize(480, 520);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Группа"), this));
    cbRole = new QComboBox(this);
    cbRole->setObjectName(QStringLiteral("cbRole"));
    top->addWidget(cbRole, 1);
    lay->addLayout(top);
    // Stays empty here for the subclass to fill; the stretch of 1 gives it the spare height
    // between the chooser and the buttons.
    body = new QVBoxLayout;
    lay->addLayout(body, 1);
    std::tie(bbSave, bbCancel) =
        adminkit::buttonRow(this, lay, "bbSave", QStringLiteral("Сохранить"), "bbCancel", QStringLiteral("Отмена"));
    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // chooseRole can move the chooser without calling itself again.
    connect(cbRole, &QComboBox::activated, this, [this] { showingDbError([this] { chooseRole(roleId()); }); });
    connect(bbSave, &QPushButton::clicked, this, [this] { showingDbError([this] { bbSaveClick(); }); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes after resize, so that a remembered place can replace the default 480 by 520.
    shared::restoreWindowPlace(this);
}

int RoleRightsDialog::roleId() const
{
    return cbRole->currentIndex() >= 0 ? cbRole->currentData().toInt() : 0;
}

void RoleRightsDialog::openRoles()
{
    cbRole->clear();
    db::Query q(session::connection(), QStringLiteral("select id_role, name from tRole order by name, id_role"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        cbRole->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_role")));
    // The first role in name order is the fallback; 0 stands for an empty list, and then no role
    // is loaded and the flag loaded stays false.
    int start = cbRole->count() > 0 ? cbRole->itemData(0).toInt() : 0;
    RolesDialog* roles = RolesDialog::instance();
    if (roles && roles->currentRole() != 0) {
        const int byName = cbRole->findText(roles->currentRoleName());
        if (byName >= 0)
            start = cbRole->itemData(byName).toInt();
    }
    if (start != 0)
        chooseRole(start);
}

void RoleRightsDialog::chooseRole(int idRole)
{
    const int i = cbRole->findData(idRole);
    if (i < 0)
        return;
    cbRole->setCurrentIndex(i);
    // The order matters: if the first load throws, loaded stays false and bbSaveClick has nothing
    // to write, and the roles editor is not moved to a role that could not be shown.
    loadRole();
    loaded = true;
    if (RolesDialog* roles = RolesDialog::instance())
        roles->locateRole(idRole);
}

void RoleRightsDialog::bbSaveClick()
{
    // Without a loaded role the window just closes. If saveRole throws, accept is skipped and the
    // dialog stays open with the user's changes.
    if (loaded && roleId() != 0)
        saveRole();
    accept();
}

void AdminDialog::done(int result)
{
    // QDialog brings accept, reject and the title bar's close button through done, so the place is
    // stored whichever way the dialog ends.
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

namespace adminkit {

void propagateCheck(QTreeWidgetItem* node, int column, bool on)
{
    const Qt::CheckState state = on ? Qt::Checked : Qt::Unchecked;
    std::function<void(QTreeWidgetItem*)> down = [&](QTreeWidgetItem* n) {
        n->setCheckState(column, state);
        for (int i = 0; i < n->childCount(); ++i)
            down(n->child(i));
    };
    down(node);
    // Clearing leaves the ancestors as they are. In a chain A, B, C, ticking B sets C, B and A,
    // but clearing B afterwards clears B and C while A stays ticked. Siblings are never touched.
    if (on)
        for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
            p->setCheckState(column, Qt::Checked);
}

QString arrayOf(const AdminModel* model, const QString& column)
{
    QStringList values;
    // Elements follow the row order, so arrays made from two columns of one model match by
    // position. Cells 1, null, 0 give "{1,NULL,0}", and a model without rows gives "{}".
    for (int r = 0; r < model->rowCount(); ++r) {
        const QVariant v = model->value(r, column);
        values << (v.isNull() ? QStringLiteral("NULL") : QString::number(v.toLongLong()));
    }
    return QStringLiteral("{%1}").arg(values.join(QLatin1Char(',')));
}

} // namespace adminkit
