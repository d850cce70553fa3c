/*
 * Lists rows of contacts in a window of its own and moves the main window to the contact whose row
 * is clicked. ShowFor reuses the open window or makes one and hands it the rows; TDoubleModel lays
 * a chosen list of columns over those rows without copying them, and FormShow reads that list from
 * the database. A click takes id_tree and id_contacts from the source rows, not from the shown
 * columns. Size and grid layout are kept under one registry key, read when the window is built and
 * written when it closes.
 */
#include "card/untDouble.h"

#include "card/Log.h"
#include "card/untContacts.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TGridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
const char* const kDoubleKey = "frmDouble";
}

// ---------------------------------------------------------------------------
// The shown columns

TDoubleModel::TDoubleModel(QObject* parent) : QAbstractTableModel(parent) {}

// Swaps the rows under the model as one reset, so a view never sees new rows with the old column
// map. The model only listens to the rows and does not delete them; null is accepted and leaves
// the table empty.
void TDoubleModel::setSource(db::ResultModel* rows)
{
    beginResetModel();
    // Without this, a reset of the previous rows would still reset this model after it has moved
    // on to others.
    if (m_rows)
        disconnect(m_rows, nullptr, this, nullptr);
    m_rows = rows;
    if (rows) {
        // The source's own reset is passed on in two halves: views drop their indexes before the
        // rows change, and the columns are mapped again before the reset ends, since a new result
        // may hold the same fields at other positions.
        connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(rows, &QAbstractItemModel::modelReset, this, [this] {
            mapColumns();
            endResetModel();
        });
        // With the map emptied, rowCount answers 0 and data returns early, both before they would
        // call into the destroyed rows. The column headers stay.
        connect(rows, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_sourceColumns.clear();
            endResetModel();
        });
    }
    mapColumns();
    endResetModel();
}

void TDoubleModel::setColumns(QList<Column> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    mapColumns();
    endResetModel();
}

// Keeps one entry for each column, in the same order; a negative entry marks a field the rows
// lack. With three columns whose second field is absent, the map may read 0, -1, 4, and the second
// column shows blank. Callers run it inside a model reset.
void TDoubleModel::mapColumns()
{
    m_sourceColumns.clear();
    for (const Column& c : m_columns)
        m_sourceColumns << (m_rows ? m_rows->columnIndex(c.field) : -1);
}

int TDoubleModel::rowCount(const QModelIndex& parent) const
{
    // A cell has no children, hence 0 for a valid parent. An empty map also gives 0, so no rows
    // appear before setColumns has run.
    return parent.isValid() || !m_rows || m_sourceColumns.isEmpty() ? 0 : m_rows->rowCount();
}

int TDoubleModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDoubleModel::data(const QModelIndex& index, int role) const
{
    // The check is against the map, not m_columns, because the map can be empty while the columns
    // are still there.
    if (!index.isValid() || !m_rows || index.column() >= m_sourceColumns.size())
        return QVariant();
    const int source = m_sourceColumns[index.column()];
    if (source < 0)
        return QVariant();
    // Row numbers are the same in both models and only the column is translated. The role goes
    // through unchanged, so whatever the source supplies for other roles reaches the grid too.
    return m_rows->data(m_rows->index(index.row(), source), role);
}

QVariant TDoubleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    if (role == Qt::UserRole)
        return m_columns[section].name;
    return QVariant();
}

// ---------------------------------------------------------------------------
// The window

TfrmDouble::TfrmDouble(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmDouble"));
    // Closing destroys the window, so the next ShowFor builds a new one and reads the column list
    // again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Переход к дубликатам"));
    setMinimumSize(250, 200);
    auto* lay = new QVBoxLayout(this);
    mainDBGrid = new TGridView(this);
    mainDBGrid->setObjectName(QStringLiteral("mainDBGrid"));
    mainDBGrid->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mainDBGrid->view()->setDragEnabled(true);
    model = new TDoubleModel(this);
    mainDBGrid->setModel(model);
    lay->addWidget(mainDBGrid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Выход"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bottom->addWidget(bbSave);
    lay->addLayout(bottom);
    connect(bbSave, &QPushButton::clicked, this, &TfrmDouble::bbSaveClick);
    connect(mainDBGrid->view(), &QAbstractItemView::clicked, this, [this] { mainDBGridClick(); });

    // FormCreate: the language texts and the size.
    UpdateStrings();
    // On the first opening the two values are empty and get 400 and 500, so the reads below find a
    // number.
    Registry reg(QString::fromLatin1(kDoubleKey));
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("400"));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("500"));
    resize(reg.readInteger(QStringLiteral("WidthForm")), reg.readInteger(QStringLiteral("HeightForm")));
}

void TfrmDouble::UpdateStrings()
{
    strrsNumber = QStringLiteral("№ ");
}

// FormShow runs for a new window only: an open one that gets other rows keeps its columns and
// widths, and one that already shows these rows is just brought to the front.
TfrmDouble* TfrmDouble::ShowFor(db::ResultModel* rows)
{
    TfrmDouble* w = instance();
    if (!w) {
        w = new TfrmDouble;
        w->model->setSource(rows);
        w->FormShow();
    } else if (w->model->source() != rows) {
        w->model->setSource(rows);
    }
    w->show();
    w->raise();
    return w;
}

void TfrmDouble::FormShow()
{
    QList<TDoubleModel::Column> columns;
    // The contact number comes first whatever the settings say. Its caption is "№ " without the
    // trailing space; the text is set by UpdateStrings, which the constructor has already called.
    columns << TDoubleModel::Column{QStringLiteral("id_contacts"), QStringLiteral("Column_Contacts"),
                                    strrsNumber.trimmed()};
    // A field gets a column when either of its two flags is 1. The quotes around "check" are
    // needed because it is a reserved word in SQL.
    db::Query q(session::connection(),
                QStringLiteral("select fn.id, fn.Field, fn.Field_Name, fn.Guide from field_name fn, fields_check fc "
                               "where fc.id_field = fn.id and (fc.\"check\" = 1 or fc.CheckAsVisible = 1) "
                               "order by fn.id"));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        columns << TDoubleModel::Column{field, QStringLiteral("mainDBGrid") + field,
                                        q.fieldByName(QStringLiteral("Field_Name")).toString()};
    }
    model->setColumns(columns);
    // These defaults have to come before restoreLayout; in the other order each new window would
    // set the restored widths back to 50.
    for (int c = 0; c < model->columnCount(); ++c) {
        mainDBGrid->setColumnVisible(c, true);
        mainDBGrid->setColumnWidth(c, 50);
    }
    mainDBGrid->restoreLayout(QString::fromLatin1(kDoubleKey));
}

// The row is an index into the source rows, so it can be used on them directly. Without rows, a
// current row or a main window the click does nothing.
void TfrmDouble::mainDBGridClick()
{
    db::ResultModel* rows = model->source();
    const int row = mainDBGrid->currentSourceRow();
    if (!rows || row < 0 || row >= rows->rowCount() || !mainWindow())
        return;
    const int idTree = rows->value(row, QStringLiteral("id_tree")).toInt();
    const qint64 idContacts = rows->value(row, QStringLiteral("id_contacts")).toLongLong();
    // A folder closed to the user stops the jump after the tree's message.
    swallow(lcCard(), [&] {
        // The folder is opened first and the contact is then looked for; an exception from the
        // first call skips all the steps after it.
        mainWindow()->treeFindContact(idTree);
        mainWindow()->treeFindLocalContact(idContacts);
        // A card that is already on screen follows the jump, by the same handler as a double click
        // in the main grid. A closed or hidden card is not opened.
        if (TfrmContacts* card = TfrmContacts::instance(); card && card->isVisible())
            mainWindow()->mainDBGridDblClick();
        mainWindow()->contactsGrid()->setFocus(Qt::OtherFocusReason);
    });
}

void TfrmDouble::bbSaveClick()
{
    close();
}

// The size and layout are read from the live widgets, so they are stored before the base class
// lets the close go on. The constructor and FormShow read them back under the same key.
void TfrmDouble::closeEvent(QCloseEvent* e)
{
    Registry reg(QString::fromLatin1(kDoubleKey));
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    mainDBGrid->saveLayout(QString::fromLatin1(kDoubleKey));
    QWidget::closeEvent(e);
}
