/*
 * Shows lists of rows with one tick each and writes the ticks back to the database.
 * UniqueCheckModel holds the rows, UniqueCheckWindow supplies the grid, the confirmation and the
 * save loop, and the two derived dialogs supply the query that fills the model and the writeRow
 * that stores one row. Ticks change only the model until "Применить" is confirmed. The guide list
 * opens the value list of its current guide as a nested modal window.
 */
#include "design/GuideUniquenessDialogs.h"

#include "design/DesignWindowKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QKeyEvent>
#include <QTreeView>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// The ticked rows

UniqueCheckModel::UniqueCheckModel(const QString& textCaption, const QString& checkCaption, QObject* parent)
    : QAbstractTableModel(parent), m_textCaption(textCaption), m_checkCaption(checkCaption)
{}

// Replaces the whole list inside a model reset, so attached views drop their old indexes and read
// the new row count.
void UniqueCheckModel::setRows(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Flips one tick in memory and announces only the tick cell. A row outside the list, such as the
// -1 of a missing row, is ignored.
void UniqueCheckModel::toggle(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].checked = !m_rows[row].checked;
    emit dataChanged(index(row, 1), index(row, 1));
}

int UniqueCheckModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0; columnCount follows the same rule.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int UniqueCheckModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant UniqueCheckModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& r = m_rows[index.row()];
    // Column 1 has no display text: the state goes out as a check box, and as 1 or 0 under
    // EditRole. Column 0 gives its text under both the display and the edit role.
    if (index.column() == 1) {
        if (role == Qt::CheckStateRole)
            return r.checked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return r.checked ? 1 : 0;
        return QVariant();
    }
    return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(r.text) : QVariant();
}

QVariant UniqueCheckModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The caption is served under UserRole as well as DisplayRole; other roles, sections and the
    // vertical header fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section > 1
        || (role != Qt::DisplayRole && role != Qt::UserRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == 0 ? m_textCaption : m_checkCaption;
}

// ---------------------------------------------------------------------------
// The common frame

UniqueCheckWindow::UniqueCheckWindow(const QString& name, const QString& caption, const QString& textCaption,
                                   const QString& checkCaption, QWidget* parent)
    : QDialog(parent, Qt::Dialog)
{
    // The name is also the key for the stored size and the grid layout. done() reads it back
    // through objectName(), so changing the object name later would save under another key.
    setObjectName(name);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    model = new UniqueCheckModel(textCaption, checkCaption, this);
    listGrid->setModel(model);
    lay->addWidget(listGrid, 1);
    const auto b = designkit::addReportingButtons(this, lay, {"bbSave", QStringLiteral("Применить")},
                                                  {"bbNone", QStringLiteral("Отмена")}, designkit::ButtonRow::AtRight,
                                                  [this] { bbSaveClick(); });
    bbSave = b.ok;
    bbNone = b.cancel;
    // A click counts only in the tick column. The clicked index belongs to the view, so it is
    // turned into a model row before toggling.
    connect(listGrid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 1)
            model->toggle(listGrid->gridModel()->sourceRow(index));
    });

    designkit::loadStoredSize(this, name, 400, 500);
    listGrid->restoreLayout(name);
}

// Any answer but Ok leaves the window open with its ticks untouched. After Ok every row is
// written, changed or not, one writeRow call each. An exception from writeRow skips accept() and
// the rows that follow.
void UniqueCheckWindow::bbSaveClick()
{
    if (askUser(QStringLiteral("Вы уверены, что желаете внести изменения?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       QStringLiteral("Вопрос"))
        != Answer::Ok)
        return;
    for (const UniqueCheckModel::Row& r : model->rows())
        writeRow(r);
    accept();
}

// Runs for saving and cancelling alike, so the size and the grid layout are kept even when the
// ticks are discarded.
void UniqueCheckWindow::done(int r)
{
    designkit::saveStoredSize(this, objectName());
    listGrid->saveLayout(objectName());
    QDialog::done(r);
}

// ---------------------------------------------------------------------------
// The guides

GuideUniquenessDialog::GuideUniquenessDialog(QWidget* parent)
    : UniqueCheckWindow(QStringLiteral("frmUniqGuide"), QStringLiteral("Справочники строгой отчетности"),
                       QStringLiteral("Справочник"), QStringLiteral("Контроль"), parent)
{
    setMinimumSize(300, 300);
    // Key presses go to the grid's inner view, so the filter has to sit there for eventFilter to
    // see Enter.
    listGrid->view()->installEventFilter(this);
    connect(listGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { listGridDoubleClicked(); });
}

void GuideUniquenessDialog::run()
{
    designkit::execFilled(new GuideUniquenessDialog(mainWindowWidget()));
}

void GuideUniquenessDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_GUIDEUSER_CHECK :@id_user"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    QList<UniqueCheckModel::Row> rows;
    // The field name becomes the row key, which writeRow and currentField use later; the user sees
    // only RusName and the tick.
    for (q.first(); !q.eof(); q.next())
        rows << UniqueCheckModel::Row{q.fieldByName(QStringLiteral("Field")).toString(),
                                     q.fieldByName(QStringLiteral("RusName")).toString(),
                                     q.flag(QStringLiteral("CheckUniq"))};
    model->setRows(rows);
}

QString GuideUniquenessDialog::currentField() const
{
    const int row = listGrid->currentSourceRow();
    return row < 0 || row >= model->rows().size() ? QString() : model->rows()[row].key.toString();
}

// Opens the values of the current guide with this window as parent. Without a current row, or with
// an empty field, nothing happens.
void GuideUniquenessDialog::listGridDoubleClicked()
{
    const QString field = currentField();
    if (field.isEmpty())
        return;
    designkit::report([&] { GuideValueCheckDialog::run(field, this); });
}

bool GuideUniquenessDialog::eventFilter(QObject* o, QEvent* e)
{
    if (o == listGrid->view() && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Covers both the main and the keypad Enter key. Returning true consumes the key, so it
        // does not travel on to the dialog and press a default button there.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            listGridDoubleClicked();
            return true;
        }
    }
    return UniqueCheckWindow::eventFilter(o, e);
}

// Matches the guide by its field name without regard to case or outer spaces, so " Abc" and "abc"
// are the same guide. It is an update only: a field with no row in GuideUniq gets none.
void GuideUniquenessDialog::writeRow(const UniqueCheckModel::Row& row)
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

GuideValueCheckDialog::GuideValueCheckDialog(QWidget* parent)
    : UniqueCheckWindow(QStringLiteral("frmGuideCheck"), QStringLiteral("Редактирование использованных значений "),
                       QStringLiteral("Значение"), QStringLiteral("Использовано"), parent)
{
}

// Until exec() starts, nothing else frees the window, so a failed load deletes it here and passes
// the exception on. After exec() the WA_DeleteOnClose set by the base constructor does the
// freeing.
void GuideValueCheckDialog::run(const QString& field, QWidget* parent)
{
    auto* w = new GuideValueCheckDialog(parent);
    try {
        w->prepareOnShow(field);
    } catch (...) {
        delete w;
        throw;
    }
    w->exec();
}

void GuideValueCheckDialog::prepareOnShow(const QString& field)
{
    // Ordering by id after Value keeps equal values in a stable order between openings.
    db::Query q(session::connection(),
                QStringLiteral("select id, FieldName, Value, CheckUniq from MultiGuide "
                               "where lower(btrim(FieldName)) = lower(btrim(:@FieldName)) order by Value, id"));
    q.setParam(QStringLiteral("FieldName"), field);
    q.open();
    QList<UniqueCheckModel::Row> rows;
    for (q.first(); !q.eof(); q.next())
        rows << UniqueCheckModel::Row{q.fieldByName(QStringLiteral("id")),
                                     q.fieldByName(QStringLiteral("Value")).toString(),
                                     q.flag(QStringLiteral("CheckUniq"))};
    model->setRows(rows);
}

// Writes by id and not by text, so two rows with the same value keep separate marks.
void GuideValueCheckDialog::writeRow(const UniqueCheckModel::Row& row)
{
    db::Query q(session::connection(), QStringLiteral("update MultiGuide set CheckUniq=:@CheckUniq where id=:@id"));
    q.setParam(QStringLiteral("CheckUniq"), row.checked ? 1 : 0);
    q.setParam(QStringLiteral("id"), row.key);
    q.execSQL();
}
