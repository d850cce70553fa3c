/*
 * Lets the fields of the search form be switched on or off: prepareOnShow() loads the list through
 * a stored procedure into the model, clicks flip flags in memory only, and bbSaveClick() writes
 * them to StandartFind. The model holds the working copy, so leaving by "Выход" drops the changes.
 * After a save, an open ContactSearchWindow rebuilds its inputs at once. done() stores the grid
 * layout and the window size, which the next opening reads back under the same keys.
 */
#include "contacts/SearchFieldsDialog.h"

#include "contacts/Log.h"
#include "contacts/ContactSearchWindow.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Ties the painted check box, the click handler and the change signal to one column; it has to
// agree with the order of captions in headerData().
const int sfVisibleColumn = 2;

// Turns the table code into a caption, for example "10" into "Многоур. табл. уров. 1". A code
// outside the three known ones is shown as it came from the query.
QString sfTableText(const QString& f)
{
    if (f == QLatin1String("00"))
        return QStringLiteral("Главная");
    if (f == QLatin1String("10"))
        return QStringLiteral("Многоур. табл. уров. 1");
    if (f == QLatin1String("11"))
        return QStringLiteral("Многоур. табл. уров. 2");
    return f;
}
} // namespace

void SearchFieldsModel::setRows(QList<Row> rows)
{
    // The whole list is swapped inside a model reset, so attached views drop their old indexes
    // instead of pointing at rows that may be gone.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void SearchFieldsModel::toggle(int row)
{
    // The row comes from the grid's current row, so a negative or outdated number is ignored here
    // rather than by the caller.
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].visible = !m_rows[row].visible;
    // Only the flag's cell is announced as changed; without the signal the view would go on
    // painting the old tick.
    emit dataChanged(index(row, sfVisibleColumn), index(row, sfVisibleColumn));
}

int SearchFieldsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SearchFieldsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant SearchFieldsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& r = m_rows[index.row()];
    if (index.column() == sfVisibleColumn) {
        // The flag is given as a check state for painting and as 1 or 0 for EditRole. DisplayRole
        // falls through to an empty value, so no text appears beside the box.
        if (role == Qt::CheckStateRole)
            return r.visible ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return r.visible ? 1 : 0;
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return index.column() == 0 ? r.curName : sfTableText(r.f);
}

QVariant SearchFieldsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // UserRole returns a column's internal name and DisplayRole its caption: section 1 gives "F"
    // and "Таблица". Other roles and the vertical header keep Qt's defaults.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::UserRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const captions[] = {"Поле", "Таблица", "Показывать"};
    static const char* const names[] = {"CurName", "F", "Visible"};
    if (section < 0 || section > 2)
        return QVariant();
    return role == Qt::DisplayRole ? QString::fromUtf8(captions[section]) : QString::fromLatin1(names[section]);
}

SearchFieldsDialog::SearchFieldsDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmStandartFind"));
    setWindowTitle(QStringLiteral("Поля для поиска"));
    auto* lay = new QVBoxLayout(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    model = new SearchFieldsModel(this);
    listGrid->setModel(model);
    lay->addWidget(listGrid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Применить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbExit = new QPushButton(QStringLiteral("Выход"), this);
    bbExit->setObjectName(QStringLiteral("bbExit"));
    buttons->addWidget(bbSave);
    buttons->addWidget(bbExit);
    lay->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
    // A click on "Показывать" ticks or unticks the field.
    connect(listGrid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The clicked index supplies only the column. The row is taken as a source row, because
        // toggle() indexes the model's own list and not the order shown in the view.
        if (index.column() == sfVisibleColumn)
            model->toggle(listGrid->currentSourceRow());
    });
    // The object name is the registry key, so it must be set before this point; done() saves the
    // size under the same name.
    int w = 450, h = 450;
    IMainWindow::loadFormFromRegistry(objectName(), w, h);
    resize(w, h);
}

void SearchFieldsDialog::run()
{
    ContactSearchWindow* search = ContactSearchWindow::instance();
    // The parent is the search window when one is open, otherwise the main window, so the dialog
    // stays above the window it was called from.
    auto* w = new SearchFieldsDialog(search ? static_cast<QWidget*>(search) : mainWindowWidget());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->prepareOnShow();
    w->exec();
}

void SearchFieldsDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("exec Select_StandartFindAdm "));
    q.open();
    QList<SearchFieldsModel::Row> rows;
    for (q.first(); !q.eof(); q.next())
        rows << SearchFieldsModel::Row{q.fieldByName(QStringLiteral("CurName")).toString(),
                                        q.fieldByName(QStringLiteral("Field")).toString().trimmed(),
                                        q.fieldByName(QStringLiteral("Type")).toInt(),
                                        q.fieldByName(QStringLiteral("intLevel")).toInt(),
                                        q.flag(QStringLiteral("Visible")),
                                        q.fieldByName(QStringLiteral("F")).toString().trimmed()};
    model->setRows(rows);
    // The layout is restored only after the rows are loaded and the model is attached again, under
    // the same key that done() writes.
    listGrid->setModel(model);
    listGrid->restoreLayout(QStringLiteral("frmStandartFind/dxDBGrid"));
}

void SearchFieldsDialog::bbSaveClick()
{
    if (model->rowCount() == 0)
        return;
    db::Connection& conn = session::connection();
    db::Transaction tx(conn);
    for (const SearchFieldsModel::Row& r : model->rows()) {
        // Update first, insert only when no row matched. The field name is compared without case
        // or outer spaces, and coalesce lets a stored null level match 0: a row with Type 0 and
        // intLevel null is found by type 0, level 0 and does not get a second record.
        db::Query upd(conn, QStringLiteral("update StandartFind set Visible = :@Visible where lower(trim(FieldName)) = "
                                           "lower(trim(:@FieldName)) and Type = :@Type and coalesce(intLevel, 0) = :@intLevel"));
        upd.setParam(QStringLiteral("Visible"), r.visible ? 1 : 0);
        upd.setParam(QStringLiteral("FieldName"), r.field);
        upd.setParam(QStringLiteral("Type"), r.type);
        upd.setParam(QStringLiteral("intLevel"), r.level);
        if (upd.execSQL() > 0)
            continue;
        db::Query ins(conn, QStringLiteral("insert into StandartFind (FieldName, Type, intLevel, Visible) "
                                           "values (:@FieldName, :@Type, :@intLevel, :@Visible)"));
        ins.setParam(QStringLiteral("FieldName"), r.field);
        ins.setParam(QStringLiteral("Type"), r.type);
        ins.setParam(QStringLiteral("intLevel"), r.level);
        ins.setParam(QStringLiteral("Visible"), r.visible ? 1 : 0);
        ins.execSQL();
    }
    // One commit covers the whole list, and it comes before the search window is refreshed, so the
    // inputs are rebuilt from saved flags.
    tx.commit();
    ContactSearchWindow* search = ContactSearchWindow::instance();
    if (search) {
        search->buildStandardInputs();
        if (!search->fieldByFieldMode())
            search->tbNameClick();
        search->layoutStandardInputs();
    }
    accept();
}

void SearchFieldsDialog::done(int r)
{
    // The grid's layout kept: it opens at its default.
    logOnly(lcContacts(), [this] { listGrid->saveLayout(QStringLiteral("frmStandartFind/dxDBGrid")); });
    IMainWindow::saveFormToRegistry(objectName(), width(), height());
    QDialog::done(r);
}
