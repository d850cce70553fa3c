/*
 * Shows a contact card's duplicate rows in a grid and turns a click on one into a jump in the main
 * window. The table model holds no rows of its own: it maps each configured column to a column of
 * the source result and passes cell reads through, resetting itself whenever the source resets, is
 * replaced or is destroyed. The window supplies the columns once, from the field settings, when it
 * is created. Later calls only swap the source. Size and grid layout are kept in the registry
 * under one key, read when the window is built and written when it closes.
 */
#include "card/DuplicatesWindow.h"

#include "card/Log.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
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

DuplicatesModel::DuplicatesModel(QObject* parent) : QAbstractTableModel(parent) {}

// Replaces the source inside one reset. The old source is disconnected first, otherwise its later
// resets would still reset this model. Null is accepted and leaves the table without rows.
void DuplicatesModel::setSource(db::ResultModel* rows)
{
    beginResetModel();
    if (m_rows)
        disconnect(m_rows, nullptr, this, nullptr);
    m_rows = rows;
    if (rows) {
        connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        // The mapping is rebuilt between the source's reset and the end of this one, because a new
        // result may have its columns in other positions.
        connect(rows, &QAbstractItemModel::modelReset, this, [this] {
            mapColumns();
            endResetModel();
        });
        // By the time destroyed is emitted the QPointer is already null. Clearing the mapping
        // makes rowCount and data answer as empty, while the column headers stay.
        connect(rows, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_sourceColumns.clear();
            endResetModel();
        });
    }
    mapColumns();
    endResetModel();
}

void DuplicatesModel::setColumns(QList<Column> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    mapColumns();
    endResetModel();
}

// Keeps one entry per column, so both lists share their indexes. With the columns id_contacts and
// Phone and a result holding only id_contacts at position 2, the list becomes 2, -1 and the Phone
// column stays blank.
void DuplicatesModel::mapColumns()
{
    m_sourceColumns.clear();
    for (const Column& c : m_columns)
        m_sourceColumns << (m_rows ? m_rows->columnIndex(c.field) : -1);
}

int DuplicatesModel::rowCount(const QModelIndex& parent) const
{
    // Without a mapping there are no rows, so a source set before setColumns shows nothing until
    // the columns arrive.
    return parent.isValid() || !m_rows || m_sourceColumns.isEmpty() ? 0 : m_rows->rowCount();
}

int DuplicatesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DuplicatesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_rows || index.column() >= m_sourceColumns.size())
        return QVariant();
    const int source = m_sourceColumns[index.column()];
    if (source < 0)
        return QVariant();
    // Rows match the source one to one; only the column is translated. The role is passed on, so
    // the source also decides non-text roles.
    return m_rows->data(m_rows->index(index.row(), source), role);
}

QVariant DuplicatesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    // UserRole gives the column's layout name, which stays apart from the visible caption.
    if (role == Qt::UserRole)
        return m_columns[section].name;
    return QVariant();
}

// ---------------------------------------------------------------------------
// The window

DuplicatesWindow::DuplicatesWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmDouble"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Переход к дубликатам"));
    setMinimumSize(250, 200);
    auto* lay = new QVBoxLayout(this);
    mainDBGrid = new GridView(this);
    mainDBGrid->setObjectName(QStringLiteral("mainDBGrid"));
    mainDBGrid->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mainDBGrid->view()->setDragEnabled(true);
    model = new DuplicatesModel(this);
    mainDBGrid->setModel(model);
    lay->addWidget(mainDBGrid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Выход"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bottom->addWidget(bbSave);
    lay->addLayout(bottom);
    connect(bbSave, &QPushButton::clicked, this, &DuplicatesWindow::bbSaveClick);
    connect(mainDBGrid->view(), &QAbstractItemView::clicked, this, [this] { mainDBGridClick(); });

    // setUp: the language texts and the size.
    updateTexts();
    // Missing sizes are written as 400 by 500 before reading, so the integer reads below find a
    // value on the first run too.
    Registry reg(QString::fromLatin1(kDoubleKey));
    if (reg.readString(QStringLiteral("WidthForm")).isEmpty())
        reg.writeString(QStringLiteral("WidthForm"), QStringLiteral("400"));
    if (reg.readString(QStringLiteral("HeightForm")).isEmpty())
        reg.writeString(QStringLiteral("HeightForm"), QStringLiteral("500"));
    resize(reg.readInteger(QStringLiteral("WidthForm")), reg.readInteger(QStringLiteral("HeightForm")));
}

void DuplicatesWindow::updateTexts()
{
    strrsNumber = QStringLiteral("№ ");
}

// Columns are built only for a new window; an open one keeps them and changes just its source.
// Because closing deletes the window, the field settings are read again the next time it is
// created.
DuplicatesWindow* DuplicatesWindow::showFor(db::ResultModel* rows)
{
    DuplicatesWindow* w = instance();
    if (!w) {
        w = new DuplicatesWindow;
        w->model->setSource(rows);
        w->prepareOnShow();
    } else if (w->model->source() != rows) {
        w->model->setSource(rows);
    }
    w->show();
    w->raise();
    return w;
}

// Puts the contact number first, then the chosen fields in id order. A field named Phone gets the
// layout name mainDBGridPhone. The caption of the number column needs updateTexts to have run, as
// the constructor does.
void DuplicatesWindow::prepareOnShow()
{
    QList<DuplicatesModel::Column> columns;
    columns << DuplicatesModel::Column{QStringLiteral("id_contacts"), QStringLiteral("Column_Contacts"),
                                    strrsNumber.trimmed()};
    db::Query q(session::connection(),
                QStringLiteral("select fn.id, fn.Field, fn.Field_Name, fn.Guide from field_name fn, fields_check fc "
                               "where fc.id_field = fn.id and (fc.\"check\" = 1 or fc.CheckAsVisible = 1) "
                               "order by fn.id"));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("Field")).toString().trimmed();
        columns << DuplicatesModel::Column{field, QStringLiteral("mainDBGrid") + field,
                                        q.fieldByName(QStringLiteral("Field_Name")).toString()};
    }
    model->setColumns(columns);
    // These are starting values; the saved layout is restored after them so that it can override
    // them.
    for (int c = 0; c < model->columnCount(); ++c) {
        mainDBGrid->setColumnVisible(c, true);
        mainDBGrid->setColumnWidth(c, 50);
    }
    mainDBGrid->restoreLayout(QString::fromLatin1(kDoubleKey));
}

void DuplicatesWindow::mainDBGridClick()
{
    db::ResultModel* rows = model->source();
    const int row = mainDBGrid->currentSourceRow();
    if (!rows || row < 0 || row >= rows->rowCount() || !mainWindow())
        return;
    // Both ids are copied before the jump, since moving the main window can make the card reload
    // the rows this window shows.
    const int idTree = rows->value(row, QStringLiteral("id_tree")).toInt();
    const qint64 idContacts = rows->value(row, QStringLiteral("id_contacts")).toLongLong();
    // A folder closed to the user stops the jump after the tree's message.
    runCommand([&] {
        mainWindow()->treeFindContact(idTree);
        mainWindow()->treeFindLocalContact(idContacts);
        // The double-click action runs only while a card is already on screen; otherwise the jump
        // stops at the main window's grid.
        if (ContactCardWindow* card = ContactCardWindow::instance(); card && card->isVisible())
            mainWindow()->mainDBGridDblClick();
        mainWindow()->contactsGrid()->setFocus(Qt::OtherFocusReason);
    });
}

void DuplicatesWindow::bbSaveClick()
{
    close();
}

void DuplicatesWindow::closeEvent(QCloseEvent* e)
{
    Registry reg(QString::fromLatin1(kDoubleKey));
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    mainDBGrid->saveLayout(QString::fromLatin1(kDoubleKey));
    QWidget::closeEvent(e);
}
