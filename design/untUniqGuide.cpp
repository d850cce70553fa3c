/*
 * Shows lists of rows with a tick each and writes the ticks back to the database. TUniqCheckWindow
 * supplies the grid, the buttons and the saving, while its two subclasses load their rows in
 * FormShow and store one row in writeRow. TfrmUniqGuide lists the guides, and a double click or
 * Enter on one opens TfrmGuideCheck with the values of that guide. Clicks change only the model;
 * the tables are touched when the user applies and confirms.
 */
#include "design/untUniqGuide.h"

#include "design/DesignWindowKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/TGridView.h"
#include "shell/Session.h"
#include "shell/untDialogs.h"
#include "shell/IMainWindow.h"

#include <QKeyEvent>
#include <QTreeView>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// The ticked rows

TUniqCheckModel::TUniqCheckModel(const QString& textCaption, const QString& checkCaption, QObject* parent)
    : QAbstractTableModel(parent), m_textCaption(textCaption), m_checkCaption(checkCaption)
{}

// The reset makes attached views drop their old indexes, which might point past the end of the new
// rows.
void TUniqCheckModel::setRows(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Rows out of range, such as -1 for no row, are ignored. Only the tick's cell is announced as
// changed, so views repaint no more than that.
void TUniqCheckModel::toggle(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].checked = !m_rows[row].checked;
    emit dataChanged(index(row, 1), index(row, 1));
}

int TUniqCheckModel::rowCount(const QModelIndex& parent) const
{
    // The model is a flat table: under a valid parent there are no rows, as Qt expects of models
    // that are not trees.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TUniqCheckModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TUniqCheckModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& r = m_rows[index.row()];
    // The tick column answers with a check state and, for the edit role, with 1 or 0. It returns
    // nothing for the display role, so no text appears beside the box.
    if (index.column() == 1) {
        if (role == Qt::CheckStateRole)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return r.checked ? 1 : 0;
        return QVariant();
    }
    return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(r.text) : QVariant();
}

QVariant TUniqCheckModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Both captions are given for the display role and for Qt::UserRole; other requests, the
    // vertical header among them, go to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section > 1
        || (role != Qt::DisplayRole && role != Qt::UserRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == 0 ? m_textCaption : m_checkCaption;
}

// ---------------------------------------------------------------------------
// The common frame

TUniqCheckWindow::TUniqCheckWindow(const QString& name, const QString& caption, const QString& textCaption,
                                   const QString& checkCaption, QWidget* parent)
    : QDialog(parent, Qt::Dialog)
{
    setObjectName(name);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    dxDBGrid = new TGridView(this);
    dxDBGrid->setObjectName(QStringLiteral("dxDBGrid"));
    model = new TUniqCheckModel(textCaption, checkCaption, this);
    dxDBGrid->setModel(model);
    lay->addWidget(dxDBGrid, 1);
    const auto b = designkit::addReportingButtons(this, lay, {"bbSave", QStringLiteral("Применить")},
                                                  {"bbNone", QStringLiteral("Отмена")}, designkit::TButtonRow::AtRight,
                                                  [this] { bbSaveClick(); });
    bbSave = b.ok;
    bbNone = b.cancel;
    // A click anywhere in the tick column's cell toggles it, not only one on the box. The view's
    // index is mapped to the model's row first, because the two can differ: the first row shown
    // need not be row 0 of the model.
    connect(dxDBGrid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 1)
            model->toggle(dxDBGrid->gridModel()->sourceRow(index));
    });

    designkit::loadStoredSize(this, name, 400, 500);
    dxDBGrid->restoreLayout(name);
}

void TUniqCheckWindow::bbSaveClick()
{
    if (ShowMessageDlg(QStringLiteral("Вы уверены, что желаете внести изменения?"), mtConfirmation, mbOK | mbCancel,
                       QStringLiteral("Вопрос"))
        != mrOk)
        return;
    // The model does not record which ticks were changed, so each row is written, 40 rows giving
    // 40 updates. An exception from writeRow leaves the loop before accept(), and the window stays
    // open.
    for (const TUniqCheckModel::Row& r : model->rows())
        writeRow(r);
    accept();
}

void TUniqCheckWindow::done(int r)
{
    // The object name is the key under which the constructor loaded the size and the grid layout;
    // a subclass that renamed the window later would save them under a different key.
    designkit::saveStoredSize(this, objectName());
    dxDBGrid->saveLayout(objectName());
    QDialog::done(r);
}

// ---------------------------------------------------------------------------
// The guides

TfrmUniqGuide::TfrmUniqGuide(QWidget* parent)
    : TUniqCheckWindow(QStringLiteral("frmUniqGuide"), QStringLiteral("Справочники строгой отчетности"),
                       QStringLiteral("Справочник"), QStringLiteral("Контроль"), parent)
{
    setMinimumSize(300, 300);
    // The filter sits on the inner view, because that is where key presses arrive while the user
    // moves through the grid.
    dxDBGrid->view()->installEventFilter(this);
    connect(dxDBGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { dxDBGridDblClick(); });
}

void TfrmUniqGuide::Execute()
{
    designkit::execFilled(new TfrmUniqGuide(mainWindowWidget()));
}

void TfrmUniqGuide::FormShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_GUIDEUSER_CHECK :@id_user"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.open();
    QList<TUniqCheckModel::Row> rows;
    // Field becomes the row's key, by which writeRow finds the guide again and which is handed to
    // TfrmGuideCheck; RusName is only shown.
    for (q.first(); !q.eof(); q.next())
        rows << TUniqCheckModel::Row{q.fieldByName(QStringLiteral("Field")).toString(),
                                     q.fieldByName(QStringLiteral("RusName")).toString(),
                                     q.flag(QStringLiteral("CheckUniq"))};
    model->setRows(rows);
}

QString TfrmUniqGuide::currentField() const
{
    const int row = dxDBGrid->currentSourceRow();
    // Empty when no row is current, for example in an empty list; dxDBGridDblClick then does
    // nothing.
    return row < 0 || row >= model->rows().size() ? QString() : model->rows()[row].key.toString();
}

void TfrmUniqGuide::dxDBGridDblClick()
{
    const QString field = currentField();
    if (field.isEmpty())
        return;
    // TfrmGuideCheck::Execute passes on loading errors, so the call is wrapped in report.
    designkit::report([&] { TfrmGuideCheck::Execute(field, this); });
}

bool TfrmUniqGuide::eventFilter(QObject* o, QEvent* e)
{
    if (o == dxDBGrid->view() && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            dxDBGridDblClick();
            // Consuming the key keeps Enter from reaching the dialog, where it would press the
            // default button.
            return true;
        }
    }
    return TUniqCheckWindow::eventFilter(o, e);
}

// The guide is matched without regard to case or outer spaces, so the key " Colour" also updates a
// row stored as "colour".
void TfrmUniqGuide::writeRow(const TUniqCheckModel::Row& row)
{
    db::Query q(
        session::connection(),
        QStringLiteral("update GuideUniq set bitCheck=:@bitCheck where lower(btrim(Field)) = lower(btrim(:@Field))"));
    q.setParam(QStringLiteral("bitCheck"), row.checked ? 1 : 0);
    q.setParam(QStringLiteral("Field"), row.key.toString());
    q.execSQL();
}

// ---------------------------------------------------------------------------
// The values of one guide

TfrmGuideCheck::TfrmGuideCheck(QWidget* parent)
    : TUniqCheckWindow(QStringLiteral("frmGuideCheck"), QStringLiteral("Редактирование использованных значений "),
                       QStringLiteral("Значение"), QStringLiteral("Использовано"), parent)
{
}

void TfrmGuideCheck::Execute(const QString& field, QWidget* parent)
{
    auto* w = new TfrmGuideCheck(parent);
    try {
        w->FormShow(field);
    } catch (...) {
        // A window that could not be filled has not been shown, so closing will not free it; it is
        // deleted here and the error goes on to the caller. After a normal run WA_DeleteOnClose
        // frees it.
        delete w;
        throw;
    }
    w->exec();
}

void TfrmGuideCheck::FormShow(const QString& field)
{
    db::Query q(session::connection(),
                QStringLiteral("select id, FieldName, Value, CheckUniq from MultiGuide "
                               "where lower(btrim(FieldName)) = lower(btrim(:@FieldName)) order by Value, id"));
    q.setParam(QStringLiteral("FieldName"), field);
    q.open();
    QList<TUniqCheckModel::Row> rows;
    for (q.first(); !q.eof(); q.next())
        rows << TUniqCheckModel::Row{q.fieldByName(QStringLiteral("id")),
                                     q.fieldByName(QStringLiteral("Value")).toString(),
                                     q.flag(QStringLiteral("CheckUniq"))};
    model->setRows(rows);
}

void TfrmGuideCheck::writeRow(const TUniqCheckModel::Row& row)
{
    // Updating by id lets two rows with equal values keep separate ticks.
    db::Query q(session::connection(), QStringLiteral("update MultiGuide set CheckUniq=:@CheckUniq where id=:@id"));
    q.setParam(QStringLiteral("CheckUniq"), row.checked ? 1 : 0);
    q.setParam(QStringLiteral("id"), row.key);
    q.execSQL();
}
