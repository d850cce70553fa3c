// Editing cells of a GridView in place: a line edit over the cell (a
// drop-down for a List column), opened on F2, on typing or by editCell,
// closed by Enter or leaving it (the value is kept) or by Escape (dropped).

#include "platform/widgets/GridView.h"

#include "platform/widgets/DateCodec.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

namespace {

// Dynamic property on each editor widget that holds its GridEditorKind as an int.
const char* const kGridEditorKindProperty = "gridEditorKind";

// Tries the formats in turn and takes the first that gives a valid date. Qt reads a two-digit year
// as 19xx, so years before 1950 move up a century: "5.3.26" is read as 1926 and becomes 2026,
// "5.3.50" stays 1950. A year typed with four digits is not shifted, as it matches another format.
QDate gridEditParseDate(const QString& text, bool* ok)
{
    static const char* const formats[] = {"d.M.yyyy", "d.M.yy", "yyyy-M-d", "d/M/yyyy", "ddMMyyyy"};
    for (const char* f : formats) {
        QDate d = QDate::fromString(text, QLatin1String(f));
        if (d.isValid()) {
            if (QLatin1String(f) == QLatin1String("d.M.yy") && d.year() < 1950)
                d = d.addYears(100);
            *ok = true;
            return d;
        }
    }
    *ok = false;
    return {};
}

// Takes the first format that matches the whole text: "14:30" and "14.30" both give 14:30, and a
// bare "14" gives 14:00. Seconds are read only in the form with two colons.
QTime gridEditParseTime(const QString& text, bool* ok)
{
    static const char* const formats[] = {"H:mm:ss", "H:mm", "H.mm", "H"};
    for (const char* f : formats) {
        const QTime t = QTime::fromString(text, QLatin1String(f));
        if (t.isValid()) {
            *ok = true;
            return t;
        }
    }
    *ok = false;
    return {};
}

// The value an editor's text stands for; *ok false when the text is not one.
QVariant gridEditValue(GridEditorKind kind, const QString& raw, bool* ok)
{
    *ok = true;
    // Trimming serves the date and time kinds only. The other kinds return the text exactly as
    // typed, blanks included and without a number check; for them only a text of length zero is
    // the null value, while for dates and times a text of blanks is null too.
    const QString text = raw.trimmed();
    if (kind == GridEditorKind::Text || kind == GridEditorKind::Integer || kind == GridEditorKind::Float
        || kind == GridEditorKind::List)
        return raw.isEmpty() ? QVariant() : QVariant(raw);
    if (text.isEmpty())
        return {};
    switch (kind) {
    case GridEditorKind::Date: {
        const QDate d = gridEditParseDate(text, ok);
        return *ok ? QVariant(d) : QVariant();
    }
    case GridEditorKind::Time: {
        const QTime t = gridEditParseTime(text, ok);
        return *ok ? QVariant(t) : QVariant();
    }
    case GridEditorKind::DateTime: {
        // The first space parts date from time: "05.03.2026 14:30" splits into "05.03.2026" and
        // "14:30". Without a space the whole text is the date and the time is midnight. An
        // unreadable time fails the whole value instead of falling back to midnight.
        const int space = text.indexOf(QLatin1Char(' '));
        const QDate d = gridEditParseDate(space < 0 ? text : text.left(space), ok);
        if (!*ok)
            return {};
        QTime t(0, 0);
        if (space >= 0) {
            t = gridEditParseTime(text.mid(space + 1).trimmed(), ok);
            if (!*ok)
                return {};
        }
        return QDateTime(d, t);
    }
    default:
        *ok = false;
        return {};
    }
}

// How a value of the kind is typed, for the user.
QString gridEditHint(GridEditorKind kind)
{
    switch (kind) {
    case GridEditorKind::Date:
        return QStringLiteral("введите дату как 05.03.2026");
    case GridEditorKind::Time:
        return QStringLiteral("введите время как 14:30");
    case GridEditorKind::DateTime:
        return QStringLiteral("введите дату как 05.03.2026 или 05.03.2026 14:30");
    default:
        return QString();
    }
}

// Whether a new value equals the one the cell shows.
bool gridEditSameValue(GridEditorKind kind, const QVariant& shown, const QVariant& value)
{
    // Emptiness is judged by the displayed text, so a null value equals any cell that shows
    // nothing, whatever type the cell's own value has.
    const QString shownText = datecodec::displayText(shown);
    if (value.isNull())
        return shownText.isEmpty();
    switch (kind) {
    case GridEditorKind::Date:
        // Only the day is compared: a cell that holds 05.03.2026 14:30 counts as unchanged when
        // its date editor yields 05.03.2026, so opening and leaving it does not lose the time.
        return shown.canConvert<QDateTime>() && !shownText.isEmpty()
               && shown.toDateTime().date() == value.toDate();
    case GridEditorKind::DateTime:
        return !shownText.isEmpty() && shown.toDateTime() == value.toDateTime();
    case GridEditorKind::Time: {
        // A cell may hold a plain time or a full date-time; for the latter only its time part is
        // compared with the typed one.
        if (shown.metaType().id() == QMetaType::QTime)
            return shown.toTime() == value.toTime();
        return !shownText.isEmpty() && shown.toDateTime().time() == value.toTime();
    }
    default:
        return shownText == value.toString();
    }
}

} // namespace

void GridView::setColumnEditor(int column, GridEditorKind kind)
{
    // None is stored as no entry, which is also what columnEditor answers for an unknown column.
    // The filter is installed with the first real editor and stays in place when editors are
    // removed.
    if (kind == GridEditorKind::None)
        m_editors.remove(column);
    else
        m_editors.insert(column, kind);
    if (kind != GridEditorKind::None)
        installEditFilter();
}

void GridView::installEditFilter()
{
    // Called for each editor and picker column, but the filter and the connections must be made
    // once; a second set would run every handler twice.
    if (m_editFilterInstalled)
        return;
    m_editFilterInstalled = true;
    view()->installEventFilter(this);
    // The editor is a child of the viewport with a geometry set by hand, so no layout moves it:
    // each scroll, section resize or section move has to place it over its cell again.
    auto place = [this] { placeCellEditor(); };
    connect(view()->verticalScrollBar(), &QScrollBar::valueChanged, this, place);
    connect(view()->horizontalScrollBar(), &QScrollBar::valueChanged, this, place);
    connect(view()->header(), &QHeaderView::sectionResized, this, place);
    connect(view()->header(), &QHeaderView::sectionMoved, this, place);
    // The rows are rebuilt under an open editor (a reload): its cell may be
    // gone, so the edit is dropped.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!m_closingEditor)
            closeCellEditor(false);
    });
}

void GridView::setColumnPicker(int column, QAbstractItemDelegate* delegate)
{
    // The model must be told as well: its flags() strips the editable flag from columns not marked
    // this way, and view()->edit() would then open nothing. A null delegate undoes both settings.
    view()->setItemDelegateForColumn(column, delegate);
    m_model->setColumnEditedByDelegate(column, delegate != nullptr);
    if (!delegate) {
        m_pickers.remove(column);
        return;
    }
    m_pickers.insert(column);
    installEditFilter();
    if (m_pickers.size() == 1)
        connect(view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { openPicker(index); });
}

bool GridView::openPicker(const QModelIndex& index)
{
    // Refuses group and footer rows, for which sourceRow gives -1, and any request while a cell
    // editor is open, so a picker and a line edit are not open together.
    if (!index.isValid() || !m_pickers.contains(index.column()) || m_model->sourceRow(index) < 0 || m_cellEditor)
        return false;
    view()->edit(index);
    return true;
}

void GridView::setColumnPickList(int column, const QStringList& values)
{
    m_pickLists.insert(column, values);
}

GridEditorKind GridView::columnEditor(int column) const
{
    return m_editors.value(column, GridEditorKind::None);
}

void GridView::setCellEditableHook(CellEditableHook hook)
{
    m_editableHook = std::move(hook);
}

bool GridView::cellEditable(int sourceRow, int column) const
{
    // The cell must exist in the source, lie in a visible column and have an editor kind. The hook
    // is asked last, so it sees only cells that pass these tests; without a hook they are all
    // editable.
    if (sourceRow < 0 || columnEditor(column) == GridEditorKind::None || !sourceModel()
        || sourceRow >= sourceModel()->rowCount() || !isColumnVisible(column))
        return false;
    return !m_editableHook || m_editableHook(sourceRow, column);
}

QWidget* GridView::cellEditor() const
{
    return m_cellEditor.data();
}

int GridView::cellEditorColumn() const
{
    return m_cellEditor ? m_editColumn : -1;
}

std::optional<GridView::PendingEdit> GridView::pendingEdit() const
{
    // Lets a caller see an unfinished edit without closing the editor. Nothing is returned when
    // the text still stands for the old value; a changed or unreadable text is returned exactly as
    // typed.
    if (!m_cellEditor)
        return std::nullopt;
    const QString text = cellEditorText();
    bool ok = false;
    const GridEditorKind kind = columnEditor(m_editColumn);
    const QVariant value = gridEditValue(kind, text, &ok);
    // A text the kind cannot read is still what the user typed.
    if (ok && gridEditSameValue(kind, m_editOld, value))
        return std::nullopt;
    return PendingEdit{m_editRow, m_editColumn, text};
}

bool GridView::editCell(int sourceRow, int column)
{
    // An edit in progress is committed first. If its text cannot be read, that editor stays open
    // and the new cell is not entered.
    if (m_cellEditor && !commitCellEditor())
        return false;
    if (!cellEditable(sourceRow, column))
        return false;
    // The commit above emits cellEdited, whose handlers may change rows, so the index is looked up
    // only now. A hidden row has no index and cannot be edited.
    const QModelIndex idx = m_model->indexForSourceRow(sourceRow, column);
    if (!idx.isValid())
        return false;
    // A cell inside collapsed groups has no place on screen; every group above it is opened before
    // scrolling to it.
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        view()->expand(p);
    view()->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view()->scrollTo(idx);

    const GridEditorKind kind = columnEditor(column);
    m_editRow = sourceRow;
    m_editColumn = column;
    // Read from the source, not through the grid model. This is the value the typed one is
    // compared with and the old value cellEdited reports.
    m_editOld = sourceModel()->data(sourceModel()->index(sourceRow, column), Qt::EditRole);

    if (kind == GridEditorKind::List) {
        // The column's values under an empty first line (the emptied cell);
        // a value the cell holds but the list lacks stays choosable, so
        // opening and leaving the cell changes nothing.
        auto* combo = new QComboBox(view()->viewport());
        combo->setObjectName(QStringLiteral("gridCellEditor"));
        combo->setProperty(kGridEditorKindProperty, int(kind));
        combo->setEditable(false);
        combo->setFrame(false);
        combo->setMaxVisibleItems(15);
        const QString current = datecodec::displayText(m_editOld).trimmed();
        QStringList items{QString()};
        items << m_pickLists.value(column);
        if (!current.isEmpty() && !items.contains(current))
            items.insert(1, current);
        combo->addItems(items);
        // An empty cell matches the empty first line, index 0; max() also turns a not-found -1
        // into that line.
        combo->setCurrentIndex(std::max(0, int(items.indexOf(current))));
        combo->installEventFilter(this);
        m_cellEditor = combo;
        placeCellEditor();
        combo->show();
        combo->setFocus(Qt::OtherFocusReason);
        return true;
    }

    auto* edit = new QLineEdit(view()->viewport());
    edit->setObjectName(QStringLiteral("gridCellEditor"));
    edit->setProperty(kGridEditorKindProperty, int(kind));
    edit->setFrame(false);
    QString shown = datecodec::displayText(m_editOld);
    // A date-time in a date or time column is cut down to the part the editor takes. Left whole,
    // "05.03.2026 14:30" would match none of the date formats, and leaving the untouched cell
    // would be refused.
    if (kind == GridEditorKind::Date && m_editOld.canConvert<QDateTime>() && !shown.isEmpty())
        shown = datecodec::dateText(m_editOld.toDateTime().date());
    else if (kind == GridEditorKind::Time && !shown.isEmpty() && m_editOld.metaType().id() == QMetaType::QDateTime)
        shown = datecodec::timeText(m_editOld.toDateTime().time());
    edit->setText(shown);
    // With everything selected, the first key typed after F2 replaces the old text.
    edit->selectAll();
    edit->installEventFilter(this);
    m_cellEditor = edit;
    placeCellEditor();
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    return true;
}

void GridView::placeCellEditor()
{
    if (!m_cellEditor)
        return;
    // The cell is found again from its source row each time, since sorting or grouping may have
    // moved it. A cell with no index or an empty rectangle, for example in a collapsed group,
    // hides the editor.
    const QModelIndex idx = m_model->indexForSourceRow(m_editRow, m_editColumn);
    const QRect r = idx.isValid() ? view()->visualRect(idx) : QRect();
    if (r.isEmpty()) {
        m_cellEditor->hide();
        return;
    }
    m_cellEditor->setGeometry(r);
    m_cellEditor->show();
}

bool GridView::commitCellEditor()
{
    if (!m_cellEditor)
        return true;
    auto* edit = qobject_cast<QLineEdit*>(m_cellEditor.data());
    bool ok = true;
    // Parsed here only to decide whether the editor may close; closeCellEditor parses the text
    // again for the value it reports. True is returned when nothing is open, so callers can use
    // this as a check before moving on.
    const QVariant value = gridEditValue(columnEditor(m_editColumn), cellEditorText(), &ok);
    if (!ok) {
        // Not a date or time: the editor stays open for a correction and
        // says how to type it.
        if (edit) {
            edit->setStyleSheet(QStringLiteral("QLineEdit { color: #c00000; }"));
            const QString tip = QStringLiteral("«%1» не прочитано: %2.").arg(edit->text().trimmed(), gridEditHint(columnEditor(m_editColumn)));
            edit->setToolTip(tip);
            QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), tip, edit);
            edit->setFocus(Qt::OtherFocusReason);
        }
        QApplication::beep();
        return false;
    }
    closeCellEditor(true);
    return true;
}

QString GridView::cellEditorText() const
{
    if (auto* edit = qobject_cast<QLineEdit*>(m_cellEditor.data()))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(m_cellEditor.data()))
        return combo->currentText();
    return {};
}

void GridView::cancelCellEditor()
{
    closeCellEditor(false);
}

void GridView::closeCellEditor(bool keep)
{
    // Hiding the editor and moving the focus can lead back here through events; the flag makes
    // such nested calls return at once.
    if (!m_cellEditor || m_closingEditor)
        return;
    m_closingEditor = true;
    QWidget* editor = m_cellEditor.data();
    const QString text = cellEditorText();
    // The pointer is cleared before the widget is hidden, so the focus loss that follows is no
    // longer taken by eventFilter for the user leaving the cell. The text has to be read before
    // this, as cellEditorText works through the same pointer.
    m_cellEditor.clear();
    const int row = m_editRow;
    const int column = m_editColumn;
    const QVariant old = m_editOld;
    const GridEditorKind kind = columnEditor(column);
    bool ok = false;
    const QVariant value = keep ? gridEditValue(kind, text, &ok) : QVariant();
    const bool hadFocus = editor->hasFocus();
    editor->removeEventFilter(this);
    editor->hide();
    // Deleted later because this may run inside one of the editor's own events, such as Enter or
    // the loss of focus.
    editor->deleteLater();
    m_editRow = -1;
    m_editColumn = -1;
    m_editOld = QVariant();
    if (hadFocus)
        view()->setFocus(Qt::OtherFocusReason);
    m_closingEditor = false;
    // Emitted last, when all edit state is reset, so a handler may reload the model or open
    // another cell. A dropped edit, an unreadable text or an unchanged value emits nothing.
    if (keep && ok && !gridEditSameValue(kind, old, value))
        emit cellEdited(row, column, old, value);
}

bool GridView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_cellEditor && watched == m_cellEditor.data()) {
        if (event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            // Enter is consumed even when the commit fails, so the view does not act on it while
            // the editor stays open.
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                commitCellEditor();
                return true;
            }
            if (ke->key() == Qt::Key_Escape) {
                closeCellEditor(false);
                return true;
            }
            auto* combo = qobject_cast<QComboBox*>(m_cellEditor.data());
            if (combo && (ke->key() == Qt::Key_Delete || ke->key() == Qt::Key_Backspace)) {
                combo->setCurrentIndex(0);   // the emptied cell
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Opening the combo's own list or a context menu, or switching to another window,
            // takes the focus too but does not end the edit.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                // Leaving the cell keeps a sound value and drops one that is
                // not, which the window is told of.
                bool ok = false;
                const GridEditorKind kind = columnEditor(m_editColumn);
                const QString typed = cellEditorText();
                // Copied first, because closeCellEditor resets the row and column that cellRefused
                // reports.
                const int row = m_editRow, column = m_editColumn;
                gridEditValue(kind, typed, &ok);
                closeCellEditor(ok);
                if (!ok)
                    emit cellRefused(row, column, typed.trimmed(), gridEditHint(kind));
            }
        }
        return false;
    }
    if (watched == view() && event->type() == QEvent::KeyPress && !m_cellEditor) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const QModelIndex current = view()->currentIndex();
        // A picker column answers F2 before the editor kinds are considered; elsewhere openPicker
        // returns false and the key goes on to the tests below.
        if (ke->key() == Qt::Key_F2 && ke->modifiers() == Qt::NoModifier && openPicker(current))
            return true;
        const int row = m_model->sourceRow(current);
        const int column = current.column();
        if (row < 0 || !cellEditable(row, column))
            return QWidget::eventFilter(watched, event);
        if (ke->key() == Qt::Key_F2 && ke->modifiers() == Qt::NoModifier) {
            editCell(row, column);
            return true;
        }
        const QString text = ke->text();
        // Control, Alt and Meta combinations are left to the view as shortcuts. Shift is allowed,
        // since it types capitals.
        const bool printable = !text.isEmpty() && text.at(0).isPrint()
                               && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (printable && editCell(row, column)) {
            // The key that opened the editor has been consumed, so its character is put in by
            // hand; it replaces the old text, as typing over a selected cell would.
            if (auto* edit = qobject_cast<QLineEdit*>(m_cellEditor.data()))
                edit->setText(text);
            else if (auto* combo = qobject_cast<QComboBox*>(m_cellEditor.data())) {
                // The first listed value that starts with the typed letter.
                for (int i = 1; i < combo->count(); ++i) {
                    if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
                        combo->setCurrentIndex(i);
                        break;
                    }
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
