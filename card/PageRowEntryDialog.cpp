/*
 * Edits one stored row of a card page in a window with an input for each enterable column, and
 * edits long texts in a second window. createElementToCard builds the inputs from the tab's
 * columns, and showCurrentBlank fills them from the database and remembers each input's state.
 * bbSaveClick then checks what was entered and calls saveRow, which writes just the inputs whose
 * state changed, journals them, runs the page's script and recomputes, all in one transaction. The
 * inputs have to exist before the window is shown, so openWindow is the way in. installPageHooks
 * connects this window and the guide windows to the card's commands.
 */
#include "card/PageRowEntryDialog.h"

#include "card/CardPageTab.h"
#include "card/Log.h"
#include "card/PageCellEdit.h"
#include "card/PageFiles.h"
#include "card/ContactCardWindow.h"
#include "card/PageCommands.h"
#include "guides/PageEntryGuidePickerDialog.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/PageGuidePickerDialog.h"
#include "guides/DateEntryDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/DateDropDown.h"
#include "shell/CardEventScript.h"
#include "shell/Journal.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QTreeView>
#include <QWheelEvent>

#include "platform/widgets/GridView.h"

namespace {

// Registry key of this window. The position lies directly under it; the size and the checkbox lie
// in a subkey named after the page's table.
const QString kEntryFormKey = QStringLiteral("frmAddLinesPages");

// The journal keeps 249 characters of a longer text.
QString entryJournalText(const QString& text)
{
    return text.size() >= 250 ? text.left(249) : text;
}

// A stored number as the inputs show it: a decimal comma.
QString entryNumberText(const QVariant& v)
{
    // A null stays an empty input instead of becoming a zero, so the user can tell "no value" from
    // 0.
    if (v.isNull())
        return QString();
    return datecodec::numberText(v.toDouble());
}

QString entryGuideText(db::Connection& cn, qint64 id)
{
    // A cell without a guide value shows an empty text and costs no query.
    if (id <= 0)
        return QString();
    db::Query q(cn, QStringLiteral("select Value from MultiGuide where id=:@id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    return q.valueOrNull(QStringLiteral("Value")).toString();
}

// A guide value id stored as text in a cell; 0 when none.
qint64 entryGuideId(const QVariant& v)
{
    bool ok = false;
    const qint64 id = v.toString().trimmed().toLongLong(&ok);
    // Text that is no number and ids below 1 both count as no value: "57" gives 57, while "",
    // "abc" and "-3" give 0.
    return ok && id > 0 ? id : 0;
}

// The date a date input holds, read from its text as typed (dd.MM.yyyy,
// with or without a time): null for an empty input; `ok` is false when the
// text is no date.
QDateTime entryTypedDate(const PageRowEntryDialog::Entry& e, bool* ok)
{
    // The cast relies on createElementToCard, which makes a line edit for a Date entry; call this
    // for that kind only.
    const QString text = static_cast<QLineEdit*>(e.control)->text();
    *ok = true;
    if (text.trimmed().isEmpty())
        return QDateTime();
    const auto typed = datecodec::dateTimeFromText(text);
    *ok = typed.has_value();
    return typed.value_or(QDateTime());
}

// What an input holds, to tell whether the user changed it.
QString entryInputState(const PageRowEntryDialog::Entry& e)
{
    using Kind = PageRowEntryDialog::EntryKind;
    // Dates are compared as dates, so retyping the same day in another accepted spelling is no
    // change. Text that is no date gets a "?" in front and so can't equal the state of a real
    // date. Guides compare by id, because two values may share one text, and a long text is taken
    // from the entry, since its control is just a button.
    switch (e.kind) {
    case Kind::Date: {
        bool ok = false;
        const QDateTime d = entryTypedDate(e, &ok);
        return ok ? d.toString(Qt::ISODate) : QStringLiteral("?") + static_cast<QLineEdit*>(e.control)->text();
    }
    case Kind::LongText: return e.longText;
    case Kind::Guide: return QString::number(e.guideId);
    default: return static_cast<QLineEdit*>(e.control)->text();
    }
}

// Thrown inside the save transaction to undo the row with a message.
struct EntrySaveRefused {
    // Shown to the user by bbSaveClick, which then keeps the window open with everything typed
    // still in it.
    QString message;
};

} // namespace

// ---------------------------------------------------------------- long text

LongTextDialog::LongTextDialog(const QString& text, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAddText"));
    setWindowTitle(QStringLiteral("Текст"));
    // Makes the dialog an ordinary window that can be minimised and maximised, which is handy for
    // long texts.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint);
    resize(500, 350);
    auto* root = new QVBoxLayout(this);
    memoRes = new QTextEdit(this);
    memoRes->setObjectName(QStringLiteral("MemoRes"));
    // Pasted text loses its formatting on entry, so what the user sees is what text() returns.
    memoRes->setAcceptRichText(false);
    memoRes->setPlainText(text);
    memoRes->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("Копировать"));
    copy->setObjectName(QStringLiteral("pmCopy"));
    QAction* paste = menu->addAction(QStringLiteral("Вставить"));
    paste->setObjectName(QStringLiteral("pmPaste"));
    onTriggered(copy, memoRes, &QTextEdit::copy);
    onTriggered(paste, memoRes, &QTextEdit::paste);
    // A scroll area such as QTextEdit reports the menu position in viewport coordinates, so the
    // viewport, not the editor, has to map it to the screen.
    connect(memoRes, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(memoRes->viewport()->mapToGlobal(at)); });
    root->addWidget(memoRes, 1);
    bbYes = new QPushButton(QStringLiteral("Ок"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    root->addWidget(bbYes, 0, Qt::AlignRight);
    connect(bbYes, &QPushButton::clicked, this, &QDialog::accept);
    // Comes after resize, so 500 by 350 is the size in place before a kept one is applied.
    shared::restoreWindowPlace(this);
}

QString LongTextDialog::text() const
{
    return memoRes->toPlainText();
}

// accept, reject and closing by the title bar all end in done, so overriding it keeps the window's
// place whichever way the user leaves.
void LongTextDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

// ---------------------------------------------------------------- entry window

PageRowEntryDialog::PageRowEntryDialog(CardPageTab* tab, QWidget* parent) : QDialog(parent), m_tab(tab)
{
    setObjectName(QStringLiteral("frmAddLinesPages"));
    // Builds the frame only: the scroll area, the checkbox and the buttons. The inputs are added
    // later by createElementToCard, which can report that there are none.
    setWindowTitle(tab->caption().isEmpty() ? QStringLiteral("Данные") : tab->caption());
    auto* root = new QVBoxLayout(this);
    sbSPIS = new QScrollArea(this);
    sbSPIS->setObjectName(QStringLiteral("sbSPIS"));
    sbSPIS->setWidgetResizable(true);
    m_inputs = new QWidget(sbSPIS);
    // The layout is left empty here; createElementToCard fetches it back through
    // m_inputs->layout() and fills it.
    new QGridLayout(m_inputs);
    sbSPIS->setWidget(m_inputs);
    root->addWidget(sbSPIS, 1);
    pnlRestr = new QWidget(this);
    pnlRestr->setObjectName(QStringLiteral("pnlRestr"));
    auto* rl = new QHBoxLayout(pnlRestr);
    rl->setContentsMargins(0, 0, 0, 0);
    cbAuto = new QCheckBox(QStringLiteral("Показывать при добавлении новой строки"), pnlRestr);
    cbAuto->setObjectName(QStringLiteral("cbAuto"));
    rl->addWidget(cbAuto);
    root->addWidget(pnlRestr);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bottom->addWidget(bbSave);
    bottom->addWidget(bbClose);
    root->addLayout(bottom);
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);

    // Size and the add switch per page, the place for every page.
    Registry page(kEntryFormKey + QLatin1Char('\\') + tab->tableName());
    // Missing values are written on a page's first opening, so the reads below find a usable size.
    // A table opened for the first time gets 750 by 320 with the checkbox on.
    const struct { const char* name; const char* byDefault; } defaults[] = {
        {"WidthForm", "750"}, {"HeightForm", "320"}, {"CheckAutoCalc", "1"}};
    for (const auto& d : defaults)
        if (page.readString(QString::fromLatin1(d.name)).isEmpty())
            page.writeString(QString::fromLatin1(d.name), QString::fromLatin1(d.byDefault));
    resize(page.readString(QStringLiteral("WidthForm")).toInt(), page.readString(QStringLiteral("HeightForm")).toInt());
    // CheckAutoCalc holds the "show when adding a row" checkbox. It has no connection with the
    // autoCalc flag of the columns.
    cbAuto->setChecked(page.readString(QStringLiteral("CheckAutoCalc")) == QLatin1String("1"));
    Registry place(kEntryFormKey);
    // The window is moved only if both numbers can be read. Before a position has been stored the
    // conversions fail and the default placement stands.
    bool okL = false, okT = false;
    const int left = place.readString(QStringLiteral("LeftForm")).toInt(&okL);
    const int top = place.readString(QStringLiteral("TopForm")).toInt(&okT);
    if (okL && okT)
        move(left, top);
}

// Runs on saving and on cancelling alike, so a changed size, position or checkbox is kept even
// when the row's edits are dropped. x() and y() include the window frame as move() expects, and
// width() and height() leave it out as resize() expects.
void PageRowEntryDialog::done(int result)
{
    Registry page(kEntryFormKey + QLatin1Char('\\') + m_tab->tableName());
    page.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    page.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    page.writeString(QStringLiteral("CheckAutoCalc"), cbAuto->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    Registry place(kEntryFormKey);
    place.writeString(QStringLiteral("LeftForm"), QString::number(x()));
    place.writeString(QStringLiteral("TopForm"), QString::number(y()));
    QDialog::done(result);
}

// The pointer goes into m_entries and holds only while that list isn't changed. The name has to
// match exactly, including case; a column that got no input gives null.
PageRowEntryDialog::Entry* PageRowEntryDialog::entry(const QString& field)
{
    for (Entry& e : m_entries)
        if (e.field == field)
            return &e;
    return nullptr;
}

const PageRowEntryDialog::Entry* PageRowEntryDialog::entry(const QString& field) const
{
    for (const Entry& e : m_entries)
        if (e.field == field)
            return &e;
    return nullptr;
}

QWidget* PageRowEntryDialog::input(const QString& field) const
{
    const Entry* e = entry(field);
    return e ? e->control : nullptr;
}

QString PageRowEntryDialog::longText(const QString& field) const
{
    const Entry* e = entry(field);
    return e ? e->longText : QString();
}

// Changes the entry alone. The database gets the text on saving, when it differs from the state
// remembered by showCurrentBlank; a field without an entry is ignored.
void PageRowEntryDialog::setLongText(const QString& field, const QString& text)
{
    if (Entry* e = entry(field))
        e->longText = text;
}

// Returns false when no column can be entered, and openWindow then shows nothing. Call it once per
// window: it appends to m_entries and to the grid without clearing either.
bool PageRowEntryDialog::createElementToCard()
{
    auto* grid = static_cast<QGridLayout*>(m_inputs->layout());
    int row = 0;
    int captionWidth = 0;
    QList<QLabel*> captions;
    for (const PageColumn& c : m_tab->columns()) {
        // One input per page field; the second grid column of a file or an
        // item and the fixed columns get none.
        if (c.fixedColumn() || c.dataField != c.field || c.tag != 0)
            continue;
        const QString type = c.stringType.trimmed().toLower();
        Entry e;
        e.field = c.field;
        e.caption = c.caption;
        e.autoCalc = c.autoCalc;
        const QString number = QString::number(c.gridColumn);
        // The guide flag is tested before the column type, so a guide column gets the picker
        // whatever its type. Types are compared in lower case, and varchar by its beginning, so
        // that "varchar(250)" matches too.
        if (c.guide) {
            e.kind = EntryKind::Guide;
        } else if (type == QLatin1String("image")) {
            e.kind = EntryKind::File;
        } else if (type == QLatin1String("int")) {
            e.kind = EntryKind::Integer;
        } else if (type == QLatin1String("float")) {
            e.kind = EntryKind::Float;
        } else if (type.startsWith(QLatin1String("varchar")) || type == QLatin1String("link")) {
            e.kind = EntryKind::Text;
        } else if (type == QLatin1String("datetime")) {
            e.kind = EntryKind::Date;
        } else if (type == QLatin1String("text")) {
            e.kind = EntryKind::LongText;
        } else {
            continue;   // bigint, warehouse and other kinds are not entered here
        }
        QWidget* control = nullptr;
        switch (e.kind) {
        case EntryKind::Guide:
        case EntryKind::File: {
            auto* edit = new QLineEdit(m_inputs);
            // The user can't type into a guide or file input. Its text changes through the actions
            // at its right edge, which keeps it in step with the chosen id or path.
            edit->setReadOnly(true);
            // The handlers keep the field name and look the entry up when they run, because e is a
            // local that is copied into m_entries at the end of this pass.
            const QString field = e.field;
            if (e.kind == EntryKind::Guide) {
                edit->setFrame(false);
                QAction* pick = edit->addAction(style()->standardIcon(QStyle::SP_FileDialogListView), QLineEdit::TrailingPosition);
                pick->setObjectName(QStringLiteral("btnGuide"));
                onTriggered(pick, this, [this, field] { openGuide(field); });
            } else {
                QAction* choose = edit->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), QLineEdit::TrailingPosition);
                choose->setObjectName(QStringLiteral("btnChoose"));
                QAction* open = edit->addAction(style()->standardIcon(QStyle::SP_FileIcon), QLineEdit::TrailingPosition);
                open->setObjectName(QStringLiteral("btnOpen"));
                // Choosing a file only puts its path into the input; the file itself is read in
                // saveRow. Without an installed chooser the path is empty and the input stays as
                // it was.
                onTriggered(choose, this, [this, edit] {
                    const QString path = pagefiles::fileChooser ? pagefiles::fileChooser(this, pagefiles::strrsSaveFileToDB)
                                                               : QString();
                    if (!path.isEmpty())
                            edit->setText(path);
                });
                onTriggered(open, this, [this, edit, field] {
                    const Entry* en = entry(field);
                    if (!en || edit->text().isEmpty())
                            return;
                    // A text that differs from storedFile is the path of a file just chosen, which
                    // is opened from disk. If the input still shows the stored name, the file
                    // comes from the database row.
                    if (edit->text() != en->storedFile) {
                            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(edit->text())))
                            shared::showMessage(pagefiles::strsNoOpenFile);
                            return;
                    }
                    runCommand([&] { pagefiles::openFile(m_tab->connection(), m_tab->tableName(), field, m_rowId); });
                });
            }
            control = edit;
            break;
        }
        case EntryKind::Integer: {
            auto* edit = new QLineEdit(QStringLiteral("0"), m_inputs);
            // Eighteen digits fit a 64-bit integer, whose largest value has nineteen, so the later
            // toLongLong can't overflow. An empty text and a lone "-" also pass; saveRow turns
            // them into 0.
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^-?[0-9]{0,18}$")), edit));
            control = edit;
            break;
        }
        case EntryKind::Float:
            control = new QLineEdit(QStringLiteral("0,0"), m_inputs);
            // Lets eventFilter check the number as soon as the focus leaves the input.
            control->installEventFilter(this);
            break;
        case EntryKind::Text:
            control = new QLineEdit(m_inputs);
            static_cast<QLineEdit*>(control)->setMaxLength(250);
            break;
        case EntryKind::Date: {
            // Typed as the program shows dates, or picked in the calendar;
            // checked when the row is saved.
            auto* edit = new QLineEdit(m_inputs);
            edit->setPlaceholderText(QStringLiteral("ДД.ММ.ГГГГ"));
            new DateDropDown(edit);
            control = edit;
            break;
        }
        case EntryKind::LongText: {
            // The text is too long for a line, so the input is a button that opens the editor, and
            // the value lives in the entry's longText.
            auto* button = new QPushButton(QStringLiteral("Текст"), m_inputs);
            button->setFixedHeight(20);
            const QString field = e.field;
            connect(button, &QPushButton::clicked, this, [this, field] { openText(field); });
            control = button;
            break;
        }
        }
        // A computed number or text is shown grey and can't be edited. The other kinds stay
        // editable even when marked as computed; saveRow makes the same division, and the two
        // conditions have to agree.
        if (e.autoCalc && (e.kind == EntryKind::Integer || e.kind == EntryKind::Float || e.kind == EntryKind::Text)) {
            auto* edit = static_cast<QLineEdit*>(control);
            edit->setReadOnly(true);
            QPalette pal = edit->palette();
            pal.setColor(QPalette::Base, QColor(233, 233, 237));
            edit->setPalette(pal);
        }
        // The names end in the grid column's number: column 5 gives "ed5" and "lbl5".
        control->setObjectName(QStringLiteral("ed") + number);
        control->setMinimumWidth(200);
        auto* label = new QLabel(m_inputs);
        label->setObjectName(QStringLiteral("lbl") + number);
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, QColor(253, 233, 172));
        label->setPalette(pal);
        // A long caption wraps onto further lines rather than losing its end.
        label->setText(c.caption);
        label->setBuddy(control);
        // The hint has to be read before word wrap is switched on, because wrapping changes it.
        // With captions of 80, 150 and 320 pixels the common width becomes 200, and just the third
        // one wraps.
        captionWidth = qMax(captionWidth, qMin(200, label->sizeHint().width()));
        label->setWordWrap(label->sizeHint().width() > 200);
        captions << label;
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
        e.control = control;
        m_entries << e;
    }
    // A second pass, because the widest caption is known only after all the labels exist.
    for (QLabel* l : captions)
        l->setFixedWidth(captionWidth);
    // The empty row below the last input takes the spare height, so the inputs stay together at
    // the top.
    grid->setRowStretch(row, 1);
    if (m_entries.isEmpty())
        return false;
    showCurrentBlank();
    return true;
}

// Fills all inputs from the tab's current row and drops whatever was typed before without asking.
// If the row isn't found, the inputs read from it become empty.
void PageRowEntryDialog::showCurrentBlank()
{
    db::Connection& cn = m_tab->connection();
    // From here on the window works on this id. Saving goes to this row even if the tab's
    // selection has moved since.
    m_rowId = m_tab->currentRowId();
    db::Query q(cn, QStringLiteral("select * from %1 where id=:@id").arg(pagecell::tableIdent(m_tab->tableName())));
    q.setParam(QStringLiteral("id"), m_rowId);
    q.open();
    for (Entry& e : m_entries) {
        const QVariant v = q.isEmpty() ? QVariant() : q.fieldByName(e.field);
        switch (e.kind) {
        case EntryKind::Text:
            static_cast<QLineEdit*>(e.control)->setText(v.toString());
            break;
        case EntryKind::Integer:
            // A null shows as empty. Left alone it stays null in the database, since saveRow skips
            // unchanged inputs.
            static_cast<QLineEdit*>(e.control)->setText(v.isNull() ? QString() : QString::number(v.toLongLong()));
            break;
        case EntryKind::Float:
            static_cast<QLineEdit*>(e.control)->setText(entryNumberText(v));
            break;
        case EntryKind::Date:
            static_cast<QLineEdit*>(e.control)->setText(datecodec::displayText(v));
            break;
        case EntryKind::LongText:
            e.longText = v.toString();
            break;
        case EntryKind::Guide:
            // The column holds the guide value's id as text; the input shows the text belonging to
            // that id.
            e.guideId = entryGuideId(v);
            static_cast<QLineEdit*>(e.control)->setText(entryGuideText(cn, e.guideId));
            break;
        case EntryKind::File:
            e.storedFile = pagefiles::storedName(cn, m_tab->tableName(), e.field, m_rowId);
            static_cast<QLineEdit*>(e.control)->setText(e.storedFile);
            break;
        }
        // Taken from the filled input, not from the stored value. A text input holds at most 250
        // characters, so a longer stored text appears cut; compared this way it still counts as
        // unchanged and saving doesn't shorten it.
        e.shownState = entryInputState(e);
    }
}

// True means that the text is no number, the message has been shown and the focus is back in the
// input. An empty input is accepted and is stored as null. normaliseFloat gets no target here, as
// only its verdict matters.
bool PageRowEntryDialog::floatRefused(const Entry& e)
{
    const QString text = static_cast<QLineEdit*>(e.control)->text();
    if (text.trimmed().isEmpty() || pagecell::normaliseFloat(text, nullptr))
        return false;
    shared::showMessage(datecodec::numberRefusal(e.caption, text));
    e.control->setFocus();
    return true;
}

bool PageRowEntryDialog::eventFilter(QObject* o, QEvent* ev)
{
    // The message box takes the focus itself and can cause another FocusOut while the first is
    // being handled; m_checkingFloat stops a second message.
    if (ev->type() == QEvent::FocusOut && !m_checkingFloat) {
        for (const Entry& e : m_entries)
            if (e.control == o && e.kind == EntryKind::Float) {
                m_checkingFloat = true;
                const bool refused = floatRefused(e);
                m_checkingFloat = false;
                // The focus is still on its way to another widget during this event, so it is set
                // again once the event loop runs. With the control as context, the timer does
                // nothing if the control is gone by then.
                if (refused)
                    QTimer::singleShot(0, e.control, qOverload<>(&QWidget::setFocus));
                break;
            }
    }
    return QDialog::eventFilter(o, ev);
}

// The wheel steps through the page's rows with the window open: a delta of 120 goes to the row
// above, -120 to the row below. At either end of the list nothing happens. Edits not saved are
// replaced by the new row's values.
void PageRowEntryDialog::wheelEvent(QWheelEvent* e)
{
    e->accept();
    QTreeView* view = m_tab->grid()->view();
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex next = e->angleDelta().y() > 10 ? view->indexAbove(current) : view->indexBelow(current);
    if (!next.isValid())
        return;
    view->setCurrentIndex(next);
    // A grid line without a stored row leaves the window on the row it already shows.
    if (m_tab->currentRowId() > 0)
        runCommand([this] { showCurrentBlank(); });
}

void PageRowEntryDialog::openText(const QString& field)
{
    Entry* e = entry(field);
    if (!e)
        return;
    LongTextDialog editor(e->longText, this);
    PageCommands::runDialog(&editor);
    // The result of the dialog isn't asked, so the text is taken over however the editor was
    // closed. It reaches the database only when the row is saved.
    e->longText = editor.text();
}

// Picks a value for the entry only; the column and the marks of a strict-accounting guide are
// written later by saveRow. After a cancelled picker the entry keeps its value.
void PageRowEntryDialog::openGuide(const QString& field)
{
    Entry* e = entry(field);
    if (!e)
        return;
    db::Connection& cn = m_tab->connection();
    PageEntryGuidePickerDialog picker(cn, this);
    picker.pageTable = m_tab->tableName();
    picker.pageField = field;
    picker.columnName = m_tab->tableName() + QLatin1Char('_') + field;
    PageGuidePickerDialog::findColumnGuide(cn, picker.pageTable, field, &picker.columnGuideName, &picker.guideKeyField);
    picker.guideCaption = picker.columnGuideName;
    picker.currentValue = static_cast<QLineEdit*>(e->control)->text().trimmed();
    // The picker is given -1 for "no current value", where the entry itself uses 0.
    picker.currentValueId = e->guideId > 0 ? e->guideId : -1;
    picker.targetContactId = m_tab->contactId();
    picker.writtenRowId = m_rowId;
    if (guidewindows::runModal(&picker) != QDialog::Accepted)
        return;
    e->guideId = picker.selectedId;
    static_cast<QLineEdit*>(e->control)->setText(picker.selectedText);
    // The value's script asked for the page to be read again: what was
    // typed is saved first.
    if (picker.refreshRequested)
        bbSaveClick();
}

// Returns true when the row was stored and the window closed. After a false the window is still
// open with the input untouched, so the user can correct it and try again.
bool PageRowEntryDialog::bbSaveClick()
{
    if (PageCommands::readOnlyStopEdit(m_tab)) {
        shared::showMessage(strrsAdmStop);
        return false;
    }
    // All inputs are checked before the transaction begins, so a wrong number, a wrong date or too
    // large a file stops the save with nothing written. Inputs the user didn't change are checked
    // as well.
    for (const Entry& e : m_entries) {
        if (e.kind == EntryKind::Float && floatRefused(e))
            return false;
        bool dateOk = true;
        // The comma operator calls entryTypedDate just for its dateOk result; the date itself is
        // read again in saveRow.
        if (e.kind == EntryKind::Date && (entryTypedDate(e, &dateOk), !dateOk)) {
            shared::showMessage(datecodec::dateRefusal(e.caption, static_cast<QLineEdit*>(e.control)->text()));
            e.control->setFocus();
            return false;
        }
        if (e.kind == EntryKind::File) {
            const QString path = static_cast<QLineEdit*>(e.control)->text();
            // Only a newly chosen file is measured. A file that has vanished has size 0 and passes
            // here; saveRow refuses it when it can't be opened.
            if (!path.isEmpty() && path != e.storedFile && QFileInfo(path).size() > pagefiles::maxFileSize) {
                shared::showMessage(pagefiles::strsNoSize + QLatin1Char('\r') + pagefiles::strsNoSize2);
                return false;
            }
        }
    }
    try {
        saveRow();
    } catch (const EntrySaveRefused& r) {
        shared::showMessage(r.message);
        return false;
    } catch (const db::DbError& err) {
        // A lost connection is passed on to the caller; other database errors are logged and shown
        // here, and the window stays open.
        if (err.connectionLost())
            throw;
        logDbError(lcCard(), err, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(err));
        return false;
    }
    const qint64 id = m_rowId;
    // The tab shown again after the row is stored: its next opening reads it.
    logOnly(lcCard(), [&] {
        // The row is committed by now. After the reload the selection is put back on the saved
        // row.
        m_tab->reload();
        m_tab->setCurrentRowId(id);
    });
    accept();
    return true;
}

// Writes the changed inputs, their journal records, the page script's effects and the recomputed
// columns as one unit. An exception on the way leaves before the commit, so none of it is kept.
void PageRowEntryDialog::saveRow()
{
    db::Connection& cn = m_tab->connection();
    const QString table = m_tab->tableName();
    pagecell::PageRow row = PageCommands::pageRow(m_tab);
    // pageRow describes the tab's current row, which may differ from the one shown here, so the id
    // is replaced. The user and contact ids are used below for the journal and for files.
    row.rowId = m_rowId;
    db::Transaction tr(cn);
    for (const Entry& e : m_entries) {
        if (e.autoCalc && e.kind != EntryKind::Date && e.kind != EntryKind::Guide && e.kind != EntryKind::File
            && e.kind != EntryKind::LongText)
            continue;   // computed columns are written by the recompute
        // An input left as it was filled writes nothing: a value script may
        // have changed its column since.
        if (entryInputState(e) == e.shownState)
            continue;
        // A column name can't be bound as a parameter, so it is quoted and put into the SQL text.
        const QString column = db::Connection::quoteIdent(e.field.trimmed().toLower());
        // Read at the moment of writing, so the journal records the value really replaced, even if
        // it changed after the window was filled.
        const QVariant old = pagecell::storedValue(cn, table, e.field, m_rowId);
        QString oldText = pagecell::cellText(old);
        // Stays null unless a case sets it: an emptied date, float or guide is stored as null,
        // whereas an emptied integer is stored as 0.
        QVariant value;
        QString newText;
        switch (e.kind) {
        case EntryKind::Text:
            newText = static_cast<QLineEdit*>(e.control)->text();
            value = newText;
            break;
        case EntryKind::Integer: {
            QString t = static_cast<QLineEdit*>(e.control)->text().trimmed();
            if (t.isEmpty() || t == QLatin1String("-"))
                t = QStringLiteral("0");
            value = t.toLongLong();
            newText = t;
            break;
        }
        case EntryKind::Float: {
            QString number;
            const QString t = static_cast<QLineEdit*>(e.control)->text();
            if (!t.trimmed().isEmpty() && pagecell::normaliseFloat(t, &number))
                value = number;
            newText = t.trimmed();
            break;
        }
        case EntryKind::Date: {
            bool ok = false;
            const QDateTime d = entryTypedDate(e, &ok);
            if (d.isValid())
                value = d;
            newText = datecodec::displayText(value);
            break;
        }
        case EntryKind::LongText:
            value = e.longText;
            newText = e.longText;
            break;
        case EntryKind::Guide: {
            const qint64 oldId = entryGuideId(old);
            // The journal gets the guide texts a person can read, while the column gets the id as
            // text, such as "57".
            oldText = entryGuideText(cn, oldId);
            newText = static_cast<QLineEdit*>(e.control)->text();
            if (e.guideId > 0)
                value = QString::number(e.guideId);
            // A strict-accounting guide: the old value is free again, the new
            // one taken unless someone took it meanwhile.
            QString guideName, guideField;
            PageGuidePickerDialog::findColumnGuide(cn, table, e.field, &guideName, &guideField);
            db::Query uniq(cn, QStringLiteral("select bitCheck from GuideUniq where lower(trim(Field))=lower(trim(:@f)) "
                                              "order by id limit 1"));
            uniq.setParam(QStringLiteral("f"), guideField);
            uniq.open();
            if (uniq.valueOrNull(QStringLiteral("bitCheck")).toInt() == 1 && oldId != e.guideId) {
                // The old value is released before the new one is taken. If taking fails, the
                // exception undoes the release too, so the row keeps its old value still marked as
                // taken.
                if (oldId > 0) {
                    db::Query release(cn, QStringLiteral("update MultiGuide set CheckUniq=0 where id=:@id"));
                    release.setParam(QStringLiteral("id"), oldId);
                    release.execSQL();
                }
                if (e.guideId > 0) {
                    // Test and mark are one statement, so two users can't both take the value. No
                    // updated row means it was already taken.
                    db::Query take(cn, QStringLiteral("update MultiGuide set CheckUniq=1 where id=:@id and "
                                                      "coalesce(CheckUniq,0)=0"));
                    take.setParam(QStringLiteral("id"), e.guideId);
                    if (take.execSQL() == 0)
                        throw EntrySaveRefused{QStringLiteral("Значение \"") + newText
                                               + QStringLiteral("\" уже занято другой записью.")};
                }
            }
            break;
        }
        case EntryKind::File: {
            // A new file goes in with its name; UpdateAttr journals it.
            const QString path = static_cast<QLineEdit*>(e.control)->text();
            // Continue leaves this column altogether, skipping the general update and the journal
            // below. An empty path never clears a stored file.
            if (path.isEmpty() || path == e.storedFile)
                continue;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw EntrySaveRefused{pagefiles::strsNoOpenFile};
            // One byte more than the limit is enough to see that a file is too large without
            // loading all of it. The size is tested again because the file may have grown since
            // bbSaveClick measured it.
            const QByteArray bytes = f.read(pagefiles::maxFileSize + 1);
            if (bytes.size() > pagefiles::maxFileSize)
                throw EntrySaveRefused{pagefiles::strsNoSize + QLatin1Char('\r') + pagefiles::strsNoSize2};
            // Both names go in through one arg call, which replaces the marks in a single pass; a
            // "%2" inside the table name would not be taken for a mark.
            db::Query upd(cn, QStringLiteral("update %1 set %2=:@bytes where id=:@id").arg(pagecell::tableIdent(table), column));
            upd.setParam(QStringLiteral("bytes"), bytes);
            upd.setParam(QStringLiteral("id"), m_rowId);
            upd.execSQL();
            db::Query attr(cn, QStringLiteral("exec UpdateAttr :@TableField, :@TableName, :@NameFile, :@id_page, "
                                              ":@id_user, :@id_contacts"));
            attr.setParam(QStringLiteral("TableField"), pagefiles::cellKey(table, e.field));
            attr.setParam(QStringLiteral("TableName"), table);
            attr.setParam(QStringLiteral("NameFile"), pagefiles::storedFileName(path).left(250));
            attr.setParam(QStringLiteral("id_page"), m_rowId);
            attr.setParam(QStringLiteral("id_user"), row.userId);
            attr.setParam(QStringLiteral("id_contacts"), row.contactId);
            attr.execSQL();
            continue;
        }
        }
        db::Query upd(cn, QStringLiteral("update %1 set %2=:@v where id=:@id").arg(pagecell::tableIdent(table), column));
        upd.setParam(QStringLiteral("v"), value);
        upd.setParam(QStringLiteral("id"), m_rowId);
        upd.execSQL();
        // The column has been updated already; this skips only the journal. A guide value swapped
        // for another with the same text is therefore stored but not journaled.
        if (oldText.trimmed() == newText.trimmed())
            continue;
        // A column that was null goes into the journal as null, not as an empty text.
        journal::writePageCell(cn, table, e.field,
                               old.isNull() && oldText.isEmpty() ? QVariant() : QVariant(entryJournalText(oldText)),
                               entryJournalText(newText), row.contactId);
    }
    // The page's script of the entry window, then the row's computed columns.
    const cardscript::EventScript script = cardscript::find(cn, table + QStringLiteral("DeepCardClose"));
    // Runs even when no input was changed. It comes after the updates, so it sees the new values,
    // and before the recompute, so the computed columns can take in what it changed.
    if (script) {
        cardscript::Placeholders p;
        p.contactId = row.contactId;
        p.pageRowNumber = m_rowId;
        p.pageName = table;
        const QString text = cardscript::filled(script.text, p);
        pagecell::runIsolated(cn, [&] { cardscript::run(cn, text); });
    }
    // The hook is optional; without it the computed columns keep their stored values.
    if (PageCommands::recomputeRowHook)
        PageCommands::recomputeRowHook(m_tab, row);
    tr.commit();
}

// ---------------------------------------------------------------- hooks

void PageRowEntryDialog::openWindow(CardPageTab* tab)
{
    // Needs a tab with a stored row selected, because the window edits existing rows and creates
    // none.
    if (!tab || tab->currentRowId() <= 0)
        return;
    PageRowEntryDialog w(tab, tab->window());
    if (!w.createElementToCard())
        return;
    PageCommands::runDialog(&w);
}

// Assigns the functions through which card windows and page commands open the windows of this file
// and the guides. Call it before those commands are used; calling it again merely assigns the same
// functions once more.
void PageRowEntryDialog::installPageHooks()
{
    ContactCardWindow::openCloseScriptEditor = [](const QString& script) {
        runCommand([&] { SqlScriptEditorDialog::editCloseScript(session::connection(), script); });
    };
    DateEntryDialog::openColumnScriptEditor = [](const QString& table, const QString& columnKey,
                                                    const QString& script) {
        runCommand([&] { SqlScriptEditorDialog::editColumnScript(session::connection(), table, columnKey, script); });
    };
    PageCommands::openRowEntry = [](CardPageTab* tab) { PageRowEntryDialog::openWindow(tab); };
    // Opens the guide for a grid cell directly, without the entry window. The picker gets
    // callbacks for recomputing and reloading, which openGuide doesn't give its own picker. They
    // keep the bare tab pointer, so the tab has to outlive the modal window.
    PageCommands::openPageGuide = [](CardPageTab* tab, int gridColumn) {
        const PageColumn* c = tab->columnAt(gridColumn);
        const qint64 rowId = tab->currentRowId();
        // Nothing opens for an unknown column, one without a guide, a computed one, a read-only
        // page or a page with no stored row selected.
        if (!c || !c->guide || c->autoCalc || tab->readOnly() || rowId <= 0)
            return;
        db::Connection& cn = tab->connection();
        PageGuidePickerDialog w(cn, false, tab->window());
        // A column for which no guide is found opens no window; openGuide, by contrast, goes on
        // without looking at this result.
        if (!PageGuidePickerDialog::findColumnGuide(cn, tab->tableName(), c->field, &w.columnGuideName, &w.guideKeyField))
            return;
        const qint64 stored = entryGuideId(pagecell::storedValue(cn, tab->tableName(), c->field, rowId));
        w.columnName = tab->tableName() + QLatin1Char('_') + c->field;
        w.pageField = c->field;
        w.pageTable = tab->tableName();
        w.guideCaption = w.columnGuideName;
        w.currentValueId = stored > 0 ? stored : -1;
        w.targetContactId = tab->contactId();
        w.writtenRowId = rowId;
        // The row is recomputed by the id passed in, not by the tab's selection. No transaction is
        // opened here, unlike in afterValueScript below, which opens and commits its own.
        w.recomputeRowHook = [tab](qint64 id) {
            if (!PageCommands::recomputeRowHook)
                return;
            pagecell::PageRow r = PageCommands::pageRow(tab);
            r.rowId = id;
            PageCommands::recomputeRowHook(tab, r);
        };
        w.afterValueScript = [tab](qint64 id) {
            if (!PageCommands::recomputeRowHook)
                return;
            pagecell::PageRow r = PageCommands::pageRow(tab);
            r.rowId = id;
            db::Transaction tr(tab->connection());
            PageCommands::recomputeRowHook(tab, r);
            tr.commit();
        };
        // rowId is captured by value, so the selection returns to the row the guide was opened
        // for.
        w.reloadPage = [tab, rowId] {
            tab->reload();
            tab->setCurrentRowId(rowId);
        };
        guidewindows::runModal(&w);
        // Copied after every closing, a cancelled one included, and before w goes out of scope.
        PageCommands::oldCellValue = w.oldCellValue;
    };
}
