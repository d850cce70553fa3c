// The card's history tab: the contact's journal, its tool bar and menu, the
// date-change window and the field-value list with the header line.
#include "card/PageFooters.h"
#include "card/ContactCardWindow.h"
#include "card/ContactPickerDialog.h"
#include "card/ContactHistory.h"
#include "card/ContactCardWindowShared.h"
#include "card/HistoryDateChangesDialog.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Shows the journal and the field values of the contact open in the card, and carries the user's
// changes to the database. The tab's widgets are made on first use, and a non-null treeHistiry is
// the sign that they exist. From then on each showing of the tab reloads both grids for
// openContactId, and the card's filling does the same when the tab is in front. Clicks and cell
// edits find the entry's id through the current row of m_historyModel, ask whether it may still
// change, write through the contacthistory functions and then refresh the grid. Reminders are
// reached only through the hooks held here, each tested before it is called.
CardReminderHooks cardReminderCalls;

using cardunit::cn;

namespace {

// The button belongs to the bar, which deletes it. The hint serves as both text and tooltip, and
// the object name is taken as Latin-1, so it must stay plain ASCII or Latin-1.
QToolButton* historyToolButton(QToolBar* bar, const char* name, const QString& hint)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(hint);
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
}

} // namespace

// Puts off making the tab until it is first selected. Once treeHistiry is set this handler returns
// at once, and the handlers connected in buildHistoryTab take over.
void ContactCardWindow::watchHistoryTab()
{
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabsheetContactsPlus->widget(index) != tabsheetContactsAdditionalSub || treeHistiry)
            return;
        // Qt does not call connections made while the signal is being emitted, so the handlers
        // that buildHistoryTab connects to currentChanged miss this change. Their work is
        // therefore done by hand below, in the order in which they are connected.
        buildHistoryTab();
        // What the tab's own handlers, made just now, do on this change.
        pagefooters::tabsheetContactsPlusEnter(this);
        swallowHistoryShown();
    });
}

// May be called before the tab is made. The flag is stored first, so that buildHistoryTab can
// apply it at its end; the buttons are touched only once they exist. Copying stays enabled, as it
// changes nothing.
void ContactCardWindow::applyHistoryRights(bool readOnly)
{
    m_historyRightsReadOnly = readOnly;
    if (!treeHistiry)
        return;
    for (QToolButton* b : {tbAddHistory, tbDeleteHistory, tbUserTask})
        b->setEnabled(!readOnly);
}

// Must run once per card: a second run would make a second set of widgets and connect the handlers
// again. Callers test treeHistiry first. It makes widgets and connections but loads no rows, so
// historyTabShown or openHistoryContacts has to follow.
void ContactCardWindow::buildHistoryTab()
{
    auto* lay = new QVBoxLayout(tabsheetContactsAdditionalSub);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* bars = new QHBoxLayout;
    toolBarHistory = new QToolBar(tabsheetContactsAdditionalSub);
    toolBarHistory->setObjectName(QStringLiteral("ToolBarHistory"));
    tbAddHistory = historyToolButton(toolBarHistory, "tbAddHistory", QStringLiteral("Добавить строку"));
    tbDeleteHistory = historyToolButton(toolBarHistory, "tbDeleteHistory", QStringLiteral("Удалить сообщение"));
    tbUserTask = historyToolButton(toolBarHistory, "tbUserTask", QStringLiteral("Создание напоминания"));
    tbCopyHistory = historyToolButton(toolBarHistory, "tbCopyHistory", QStringLiteral("Копировать в буфер обмена"));
    bars->addWidget(toolBarHistory, 1);
    auto* right = new QToolBar(tabsheetContactsAdditionalSub);
    right->setObjectName(QStringLiteral("ToolBarHistoryRight"));
    QToolButton* showList = historyToolButton(right, "ToolButton5", QStringLiteral("Показать инспектор"));
    QToolButton* fieldList = historyToolButton(right, "ToolButton6", QStringLiteral("Список полей"));
    QToolButton* textColumn = historyToolButton(right, "ToolButton4", QStringLiteral("Показать или скрыть текст"));
    bars->addWidget(right);
    lay->addLayout(bars);

    pnlText = new QLabel(tabsheetContactsAdditionalSub);
    pnlText->setObjectName(QStringLiteral("pnlText"));
    QFont f = pnlText->font();
    f.setBold(true);
    pnlText->setFont(f);
    lay->addWidget(pnlText);

    auto* split = new QSplitter(Qt::Horizontal, tabsheetContactsAdditionalSub);
    split->setObjectName(QStringLiteral("HistorySplitter"));
    treeHistiry = new GridView(split);
    treeHistiry->setObjectName(QStringLiteral("treeHistiry"));
    // The models belong to the card and not to the grids. They get their rows later, and the grids
    // are given them with setModel at each load.
    m_historyModel = new db::ResultModel(this);
    historyValuesGrid = new GridView(split);
    historyValuesGrid->setObjectName(QStringLiteral("dxInspectorGrid"));
    historyValuesGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_inspectorModel = new db::ResultModel(this);
    m_inspectorModel->setCaption(QStringLiteral("Field_Name"), QStringLiteral("Поле"));
    m_inspectorModel->setCaption(QStringLiteral("Field_Value"), QStringLiteral("Значение"));
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    lay->addWidget(split, 1);

    pmHistory = new QMenu(treeHistiry);
    pmHistory->setObjectName(QStringLiteral("pmHistory"));
    QAction* copy = pmHistory->addAction(QStringLiteral("Копировать"));
    copy->setObjectName(QStringLiteral("pmHistoryCopy"));
    QAction* paste = pmHistory->addAction(QStringLiteral("Вставить"));
    paste->setObjectName(QStringLiteral("pmHistoryPaste"));
    QAction* object = pmHistory->addAction(QStringLiteral("Объект в базе"));
    object->setObjectName(QStringLiteral("N2"));
    QAction* dates = pmHistory->addAction(QStringLiteral("Изменения дат"));
    dates->setObjectName(QStringLiteral("pmChangeDate2"));
    treeHistiry->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view the requested position is in viewport coordinates, so it is mapped
    // through the viewport. Mapping through the view itself would shift the menu by the header's
    // size.
    connect(treeHistiry->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmHistory->popup(treeHistiry->view()->viewport()->mapToGlobal(at)); });

    // Wraps a handler so that a database error ends in a message, since an exception must not
    // leave a slot and pass through Qt's event loop. Only DbError is caught. A new button or menu
    // item whose handler queries the database should be connected through this wrapper too.
    auto guarded = [this](void (ContactCardWindow::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const db::DbError& e) {
                shared::showMessage(shared::dbErrorText(e));
            }
        };
    };
    connect(tbAddHistory, &QToolButton::clicked, this, guarded(&ContactCardWindow::tbAddHistoryClick));
    connect(tbDeleteHistory, &QToolButton::clicked, this, guarded(&ContactCardWindow::tbDeleteHistoryClick));
    connect(tbUserTask, &QToolButton::clicked, this, guarded(&ContactCardWindow::tbUserTaskClick));
    connect(tbCopyHistory, &QToolButton::clicked, this, guarded(&ContactCardWindow::tbCopyHistoryClick));
    onTriggered(copy, this, guarded(&ContactCardWindow::tbCopyHistoryClick));
    // "Вставить" pastes into the text being edited, so it is offered only
    // while an entry's text editor is open.
    connect(pmHistory, &QMenu::aboutToShow, this, [this, paste, copy, dates] {
        paste->setVisible(treeHistiry->cellEditor() != nullptr);
        // Copying and the date changes are of an entry: none without one.
        const bool entry = treeHistiry->currentSourceRow() >= 0;
        copy->setEnabled(entry);
        dates->setEnabled(entry);
    });
    onTriggered(paste, this, [this] {
        // The editor is looked up again at the click, as the state seen when the menu opened may
        // have changed. The slot is called by name because the editor is known here only as a
        // QWidget; Qt's own text editors all have a paste slot.
        if (QWidget* editor = treeHistiry->cellEditor()) {
                editor->setFocus();
                QMetaObject::invokeMethod(editor, "paste");
        }
    });
    connect(textColumn, &QToolButton::clicked, this, [this] { pagefooters::toggleHistoryText(this); });
    // Connected before the reload handler further down; slots run in the order of their
    // connection, which watchHistoryTab repeats for the first showing.
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this,
            [this] { pagefooters::tabsheetContactsPlusEnter(this); });
    onTriggered(object, this, guarded(&ContactCardWindow::pmObjectClick));
    onTriggered(dates, this, guarded(&ContactCardWindow::mmChangeDateClick));
    connect(showList, &QToolButton::clicked, this, [this] { historyValuesGrid->setVisible(!historyValuesGrid->isVisible()); });
    connect(fieldList, &QToolButton::clicked, this, guarded(&ContactCardWindow::openHistoryFieldList));
    connect(treeHistiry->view(), &QAbstractItemView::doubleClicked, this, guarded(&ContactCardWindow::treeHistiryDblClick));
    connect(treeHistiry, &GridView::cellEdited, this,
            [this](int row, int column, const QVariant&, const QVariant& value) {
                try {
                    treeHistiryEdited(row, column, value.toString());
                } catch (const db::DbError& e) {
                    shared::showMessage(shared::dbErrorText(e));
                }
            });
    // The grid asks this per row, on top of the column's editor kind set in openHistoryContacts.
    // No message is shown for an expired entry here, and when the check itself fails the cell
    // counts as not editable.
    treeHistiry->setCellEditableHook([this](int row, int) {
        try {
            return historyEntryChangeable(historyEntryAt(row), false);
        } catch (const db::DbError&) {
            return false;
        }
    });
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabsheetContactsPlus->widget(index) == tabsheetContactsAdditionalSub)
            swallowHistoryShown();
    });
    // Rights set before the tab existed were only stored; the new buttons get them now.
    applyHistoryRights(m_historyRightsReadOnly);
}

// Reports a failed load to the user and goes on, so that neither a tab change nor the filling of
// the card is broken off by a database error in the journal.
void ContactCardWindow::swallowHistoryShown()
{
    try {
        historyTabShown();
    } catch (const db::DbError& e) {
        shared::showMessage(shared::dbErrorText(e));
    }
}

// Called at the end of the card's filling, when openContactId is already the new contact. A tab
// that is not in front is left alone, because selecting it reloads it anyway.
void ContactCardWindow::followContactOnHistoryTab()
{
    if (tabsheetContactsPlus->currentWidget() == tabsheetContactsAdditionalSub)
        swallowHistoryShown();
}

// The journal comes first because opening it makes the tab if needed, and toolBarHistory exists
// only after that. A read-only card hides the whole bar, while missing history rights only disable
// the changing buttons through applyHistoryRights.
void ContactCardWindow::historyTabShown()
{
    openHistoryContacts();
    const bool readOnly = cardsReadOnly;
    toolBarHistory->setVisible(!readOnly);
    showHistoryValues();
}

// Either reason is enough: the whole card is read-only, or the rights given to applyHistoryRights
// are.
bool ContactCardWindow::historyReadOnly() const
{
    return cardsReadOnly || m_historyRightsReadOnly;
}

// Asked for anew at each check and not kept, so each decision uses the rule as it is at that
// moment.
pagecell::EditTime ContactCardWindow::historyEditRule()
{
    return contacthistory::editRule(cn(), currentUserId, timeReadOnly);
}

// Takes a row of the model, not a position on the screen. Gives -1 for a row out of range, such as
// the -1 of a grid without a current row, so callers test for a negative id.
int ContactCardWindow::historyEntryAt(int row) const
{
    if (row < 0 || row >= m_historyModel->rowCount())
        return -1;
    return m_historyModel->value(row, QStringLiteral("id")).toInt();
}

// Also answers -1 while the tab is not made yet, which matters to the callers installed by
// installHistoryLink: they may ask before the tab was ever shown.
int ContactCardWindow::currentHistoryEntry() const
{
    return treeHistiry ? historyEntryAt(treeHistiry->currentSourceRow()) : -1;
}

// Tests the read-only state before the time limit, so a read-only card costs no query. With tell
// set, only an expired time is explained; a missing entry or a read-only card gives false without
// a message. A database error goes on to the caller.
bool ContactCardWindow::historyEntryChangeable(int entryId, bool tell)
{
    if (entryId < 0 || historyReadOnly())
        return false;
    if (contacthistory::editTimeOver(cn(), entryId, historyEditRule())) {
        if (tell)
            shared::showMessage(QStringLiteral("Время заданное администратором для редактирования этой записи истекло."));
        return false;
    }
    return true;
}

// Reloads the journal of openContactId and keeps the user's place by entry id, since row numbers
// may differ after the reload. For another contact the old id is normally not found, and the first
// row becomes current.
void ContactCardWindow::openHistoryContacts()
{
    if (!treeHistiry)
        buildHistoryTab();
    // Must be read before setResult replaces the rows it is looked up in.
    const int keep = currentHistoryEntry();
    db::Query q(cn(), contacthistory::journalStatement());
    q.setParam(QStringLiteral("c"), openContactId);
    q.open();
    m_historyModel->setResult(q.result());
    treeHistiry->setModel(m_historyModel);
    // Hidden but still needed in the result: historyEntryAt reads id, and tbUserTaskClick reads
    // id_usertask.
    for (const char* hidden : {"id", "id_usertask"})
        treeHistiry->setColumnVisible(treeHistiry->columnByName(QLatin1String(hidden)), false);
    // Set at each load because the read-only state can change between loads. Whether a single
    // entry is still open to editing is decided by the hook set in buildHistoryTab.
    treeHistiry->setColumnEditor(treeHistiry->columnByName(QStringLiteral("Текст")),
                                 historyReadOnly() ? GridEditorKind::None : GridEditorKind::Text);
    locateHistoryEntry(keep);
}

// Falls back to the first row when the entry is absent. With ids 41, 40 and 38, entry 40 makes row
// 1 current, while 39 makes row 0 current. An empty journal leaves the grid without a change.
void ContactCardWindow::locateHistoryEntry(int entryId)
{
    for (int r = 0; r < m_historyModel->rowCount(); ++r)
        if (historyEntryAt(r) == entryId) {
            treeHistiry->setCurrentSourceRow(r);
            return;
        }
    if (m_historyModel->rowCount() > 0)
        treeHistiry->setCurrentSourceRow(0);
}

void ContactCardWindow::tbAddHistoryClick()
{
    if (historyReadOnly())
        return;
    // A text still being typed has to reach its own entry before the reload below replaces the
    // rows.
    treeHistiry->commitCellEditor();
    const int id = contacthistory::addEntry(cn(), openContactId, currentUserId);
    openHistoryContacts();
    // The reload has put the cursor back on the earlier entry, so it is moved to the new one
    // before the editor opens on the current row.
    locateHistoryEntry(id);
    treeHistiry->editCell(treeHistiry->currentSourceRow(), treeHistiry->columnByName(QStringLiteral("Текст")));
}

void ContactCardWindow::tbDeleteHistoryClick()
{
    const int id = currentHistoryEntry();
    if (id < 0 || historyReadOnly())
        return;
    // Checked before the question, so the user is not asked to confirm a deletion that would be
    // refused.
    if (!historyEntryChangeable(id, true))
        return;
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить запись?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Удаление")) != Answer::Yes)
        return;
    // The rule is passed along and fetched again, because the time may run out while the question
    // is open; that case is the Expired outcome. The journal is reloaded whatever the outcome.
    if (contacthistory::deleteEntry(cn(), id, currentUserId, historyEditRule(), historyReadOnly())
        == contacthistory::Outcome::Expired)
        shared::showMessage(QStringLiteral("Время заданное администратором для редактирования этой записи истекло."));
    openHistoryContacts();
}

// Runs after the grid reports an edit. The model takes the new text only when the database has
// accepted it, so after a refusal it still holds the stored text.
void ContactCardWindow::treeHistiryEdited(int row, int column, const QString& text)
{
    if (column != treeHistiry->columnByName(QStringLiteral("Текст")))
        return;
    const int id = historyEntryAt(row);
    if (id < 0)
        return;
    switch (contacthistory::updateText(cn(), id, text, historyEditRule(), historyReadOnly())) {
    case contacthistory::Outcome::Done:
        m_historyModel->setValue(row, column, text);
        historyWheelFree = true;
        break;
    case contacthistory::Outcome::TooLong:
        shared::showMessage(QStringLiteral("Текст в ячейке не должен превышать 1500 тысячи знаков."));
        break;
    case contacthistory::Outcome::Expired:
        shared::showMessage(QStringLiteral("Время заданное администратором для редактирования этой записи истекло."));
        break;
    default:
        break;
    }
}

void ContactCardWindow::treeHistiryDblClick()
{
    const int row = treeHistiry->currentSourceRow();
    const int id = historyEntryAt(row);
    // Only a double click on the date column opens the date window; on other columns this handler
    // does nothing.
    if (id < 0 || treeHistiry->focusedColumn() != treeHistiry->columnByName(QStringLiteral("Дата")))
        return;
    if (!historyEntryChangeable(id, true))
        return;
    const QDateTime old = m_historyModel->value(row, QStringLiteral("Дата")).toDateTime();
    QDateTime chosen;
    // Cancelling the window or leaving no valid date ends here, with nothing written.
    if (!showInputDateTime(QStringLiteral("Изменить дату"), chosen, old) || !chosen.isValid())
        return;
    // A changed date can alter the entry's place in the journal, so the rows are read again rather
    // than patched; openHistoryContacts finds the entry by its id.
    if (contacthistory::changeDate(cn(), id, chosen, currentUserId, historyEditRule(), historyReadOnly())
        == contacthistory::Outcome::Done)
        openHistoryContacts();
}

// Needs only a current entry and does not ask about read-only rights. An existing dialog is used
// again; a new one gets the card as its parent.
void ContactCardWindow::mmChangeDateClick()
{
    const int id = currentHistoryEntry();
    if (id < 0)
        return;
    HistoryDateChangesDialog* dates = HistoryDateChangesDialog::instance();
    if (!dates)
        dates = new HistoryDateChangesDialog(this);
    dates->open(cn(), id);
    dates->exec();
}

void ContactCardWindow::tbUserTaskClick()
{
    // Tested first, so that a second reminder is not started while another is being worked on, and
    // the open cell editor is left as it is.
    if (cardReminderCalls.windowOpen && cardReminderCalls.windowOpen()) {
        shared::showMessage(QStringLiteral("Идёт работа с другим напоминанием."));
        return;
    }
    // The reminder takes its text from the model, so an open edit is committed before the model is
    // read.
    treeHistiry->commitCellEditor();
    const int row = treeHistiry->currentSourceRow();
    if (row < 0)
        return;
    // An empty id_usertask also converts to 0, so both NULL and 0 mean that the entry has no
    // reminder and a new one is offered with the entry's text. Any other value, say 57, is passed
    // to openExisting.
    const int task = m_historyModel->value(row, QStringLiteral("id_usertask")).toInt();
    if (task == 0) {
        if (cardReminderCalls.createNew)
            cardReminderCalls.createNew(openContactId,
                                        m_historyModel->value(row, QStringLiteral("Текст")).toString().trimmed());
    } else if (cardReminderCalls.openExisting) {
        cardReminderCalls.openExisting(task);
    }
}

void ContactCardWindow::tbCopyHistoryClick()
{
    const int row = treeHistiry->currentSourceRow();
    int column = treeHistiry->focusedColumn();
    if (row < 0)
        return;
    // With no focused column the entry's text is copied. The value comes from the model, so it is
    // the value's own string form and not necessarily what the grid paints.
    if (column < 0)
        column = treeHistiry->columnByName(QStringLiteral("Текст"));
    QApplication::clipboard()->setText(m_historyModel->value(row, column).toString());
}

void ContactCardWindow::pmObjectClick()
{
    const int column = treeHistiry->focusedColumn();
    // Maps the captions of the journal's columns to stored column names: "Текст" becomes
    // "Message". A caption not listed is passed on unchanged, and without a focused column both
    // names are empty.
    static const QHash<QString, QString> stored{{QStringLiteral("Дата"), QStringLiteral("date")},
                                                {QStringLiteral("Текст"), QStringLiteral("Message")},
                                                {QStringLiteral("Пользователь"), QStringLiteral("id_user")},
                                                {QStringLiteral("Напоминание"), QStringLiteral("id_usertask")}};
    const QString caption = column >= 0 ? treeHistiry->columnName(column) : QString();
    shared::showMessage(
        contacthistory::objectInBase(QStringLiteral("HistoryContacts"), stored.value(caption, caption), caption));
}

// Fills the value list beside the journal and then the bold line above it. The value list is
// complete before the header is worked out, so a failure in the header's own lookup does not cost
// the user the list.
void ContactCardWindow::showHistoryValues()
{
    if (!treeHistiry)
        buildHistoryTab();
    // An aggregate without grouping gives one row even when the user has no constants, and
    // coalesce turns its NULL into 0, so the result can be read without testing for an empty one.
    db::Query top(cn(), QStringLiteral("select coalesce(max(TopPanel), 0)::integer as TopPanel from user_constants "
                                       "where id_user = :@id_user"));
    top.setParam(QStringLiteral("id_user"), currentUserId);
    top.open();
    const bool topPanel = top.fieldByName(QStringLiteral("TopPanel")).toInt() != 0;
    db::Query values(cn(), QStringLiteral("exec SELECT_FIELDS_VALUE :@id_contacts, :@id_user"));
    values.setParam(QStringLiteral("id_contacts"), openContactId);
    values.setParam(QStringLiteral("id_user"), currentUserId);
    values.open();
    m_inspectorModel->setResult(values.result());
    // Dates come from the server day first ("16/6/2026"): shown in the
    // program's format.
    if (const int valueColumn = m_inspectorModel->columnIndex(QStringLiteral("Field_Value")); valueColumn >= 0)
        for (int row = 0; row < m_inspectorModel->rowCount(); ++row) {
            const QString stored = m_inspectorModel->text(row, valueColumn);
            const QString shown = datecodec::storedDateText(stored);
            // Only texts that the conversion changed are written back; the others stay as the
            // server sent them.
            if (shown != stored)
                m_inspectorModel->setValue(row, valueColumn, shown);
        }
    historyValuesGrid->setModel(m_inspectorModel);
    for (int c = 0; c < m_inspectorModel->columnCount(); ++c) {
        const QString name = historyValuesGrid->columnName(c);
        // Leaves just the field's name and value visible. Letter case is ignored because the
        // server may return column names in another case than the query or procedure spells them.
        historyValuesGrid->setColumnVisible(c, name.compare(QLatin1String("Field_Name"), Qt::CaseInsensitive) == 0
                                                 || name.compare(QLatin1String("Field_Value"), Qt::CaseInsensitive) == 0);
    }
    QString header;
    // With the panel on, the header is the first row's value, or empty when there are no rows.
    // With it off, it is the contact's display name, and only if the user has a title field.
    if (topPanel) {
        if (!values.isEmpty())
            header = datecodec::storedDateText(values.value(0, QStringLiteral("Field_Value")).toString().trimmed());
    } else {
        try {
            // With a title field the header names the contact as every
            // window does.
            db::Query field(cn(), QStringLiteral("select 1 from Field_AppearName where id_user = :@id_user limit 1"));
            field.setParam(QStringLiteral("id_user"), currentUserId);
            field.open();
            if (!field.isEmpty())
                header = ContactPickerDialog::contactDisplayName(cn(), currentUserId, openContactId);
        } catch (const db::DbError&) {
            // The header is a mere extra here: on a database error it stays empty and no message
            // interrupts the user.
            header.clear();
        }
    }
    pnlText->setText(header);
}

void ContactCardWindow::openHistoryFieldList()
{
    if (doTableOpener)
        doTableOpener();
}

// Static, so one opener serves whichever card is open. While it is not set, the field list button
// does nothing.
std::function<void()> ContactCardWindow::doTableOpener;

// Fills three callbacks for use outside the card; the pointers must not be null. Each callback
// looks up the card when it is called instead of holding a pointer, so it can outlive a closed
// card: the first then gives -1 and the others do nothing.
void ContactCardWindow::installHistoryLink(std::function<int()>* currentEntry, std::function<void(int)>* reopenAndLocate,
                                      std::function<void()>* showHistoryPage)
{
    *currentEntry = [] {
        ContactCardWindow* card = instance();
        return card ? card->currentHistoryEntry() : -1;
    };
    *reopenAndLocate = [](int entry) {
        ContactCardWindow* card = instance();
        if (!card)
            return;
        // Makes the tab if it was not shown yet. The reload returns to the earlier entry, so the
        // wanted one is located afterwards.
        card->openHistoryContacts();
        card->locateHistoryEntry(entry);
    };
    *showHistoryPage = [] {
        // Changing the page emits currentChanged, which makes or reloads the tab. If the page is
        // already in front nothing is emitted, and its rows stay as they are.
        if (ContactCardWindow* card = instance())
            card->tabsheetContactsPlus->setCurrentWidget(card->tabsheetContactsAdditionalSub);
    };
}
