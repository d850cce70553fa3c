/*
 * Keeps the reserve of one stock position: a list window and the dialog that enters or edits one
 * of its entries. The list settles the position and contact in prepareOnShow, then loads its rows
 * and the total. For an entry it creates a ReserveEntryDialog, fills the fields, calls that
 * dialog's prepareOnShow and runs it modally. The entry saves through the database routine
 * WarehouseReserveSave, then refreshes the list, the total and the warehouse window. Deleting only
 * sets FlagDelete, which both the list and the total filter on.
 */
#include "warehouse/StockReserveDialog.h"
#include "warehouse/Log.h"

#include "card/ColumnMapModel.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Messages.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "warehouse/WarehouseStockWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

std::function<int(ReserveEntryDialog*)> ReserveEntryDialog::runDialog = [](ReserveEntryDialog* e) { return e->exec(); };

namespace {

const QString kRsListKey = QStringLiteral("frmWarehouseReserve");
const QString kRsEditKey = QStringLiteral("frmReserveEdit");

} // namespace

StockReserveDialog::StockReserveDialog(db::Connection& cn, WarehouseStockWindow* owner)
    : QDialog(owner, Qt::Window), m_cn(cn), m_owner(owner)
{
    setObjectName(QStringLiteral("frmWarehouseReserve"));
    setWindowTitle(QStringLiteral("Резервирование товара"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 420);
    auto* root = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* plus = warehouse::barButton(this, bar, QStringLiteral("tbPlus"), QStringLiteral("Добавить в резерв"));
    plus->setToolTip(QStringLiteral("Добавить позицию в текущий уровень"));
    auto* minus = warehouse::barButton(this, bar, QStringLiteral("ToolButton1"), QStringLiteral("Удалить из резерва"));
    auto* edit = warehouse::barButton(this, bar, QStringLiteral("tbEdit"), QStringLiteral("Редактировать"));
    auto* del = warehouse::barButton(this, bar, QStringLiteral("tbDelete"), QStringLiteral("Удалить"));
    bar->addStretch(1);
    root->addLayout(bar);
    qryReserve = new db::ResultModel(this);
    m_columns = new ColumnMapModel(qryReserve, this);
    const QList<QPair<QString, QString>> cols = {
        {QStringLiteral("ShowField"), QStringLiteral("Контакт")},  {QStringLiteral("comment"), QStringLiteral("Примечание")},
        {QStringLiteral("id_contacts"), QStringLiteral("№ контакта")}, {QStringLiteral("DateRecord"), QStringLiteral("Дата")},
        {QStringLiteral("id_user"), QStringLiteral("id_user")},    {QStringLiteral("Oper"), QStringLiteral("Oper")},
        {QStringLiteral("TNAME"), QStringLiteral("Пользователь")}, {QStringLiteral("amount"), QStringLiteral("Количество")},
        {QStringLiteral("SOPER"), QStringLiteral("Операция")}};
    QList<ColumnMapModel::Column> shown;
    for (const auto& [field, caption] : cols)
        shown << ColumnMapModel::Column{field, caption, QStringLiteral("GridReserve") + field};
    m_columns->setColumns(shown);
    gridReserve = new GridView(this);
    gridReserve->setObjectName(QStringLiteral("GridReserve"));
    gridReserve->setModel(m_columns);
    // These are positions in the cols list above: 2 is id_contacts, 4 is id_user and 5 is Oper.
    // Inserting or moving a column there means changing them too.
    for (int hidden : {2, 4, 5})
        gridReserve->setColumnVisible(hidden, false);
    gridReserve->setCellStyleHook([this](GridView::CellStyle& s) {
        // The row is checked against the current result because the hook reads qryReserve
        // directly, and a reload can leave fewer rows than before.
        if (s.sourceRow < 0 || s.sourceRow >= qryReserve->rowCount())
            return;
        // Additions to the reserve get the light background; a null Oper reads as 0 and gets it
        // too. A selected row needs black text to stay legible on that colour.
        if (qryReserve->value(s.sourceRow, QStringLiteral("Oper")).toInt() == 0) {
            s.background = QColor(252, 225, 180);
            if (s.selected)
                s.foreground = Qt::black;
        }
    });
    root->addWidget(gridReserve, 1);
    auto* bottom = new QHBoxLayout;
    lblTotal = new QLabel(this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    bottom->addWidget(lblTotal, 1);
    auto* close = warehouse::barButton(this, bottom, QStringLiteral("bbClose"), QStringLiteral("Выход"));
    root->addLayout(bottom);
    // The argument is the operation, 0 to add to the reserve and 1 to take from it. It is also the
    // index in the entry's cbOper.
    connect(plus, &QPushButton::clicked, this, [this] { runCommand([this] { newEntry(0); }); });
    connect(minus, &QPushButton::clicked, this, [this] { runCommand([this] { newEntry(1); }); });
    connect(edit, &QPushButton::clicked, this, [this] { runCommand([this] { editEntry(); }); });
    connect(del, &QPushButton::clicked, this, [this] { runCommand([this] { deleteEntry(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
    // The saved layout is applied after the columns have been set up, so it overrides these
    // defaults. done() saves under the same key.
    gridReserve->restoreLayout(kRsListKey + QStringLiteral("\\GridReserve"));
}

StockReserveDialog::~StockReserveDialog()
{
    delete editor;
}

void StockReserveDialog::prepareOnShow()
{
    contactField = WarehouseContactField::read(m_cn, currentUserId);
    // The main window's current contact becomes the suggestion for new entries; without a main
    // window it is 0.
    targetContactId = mainWindow() ? int(mainWindow()->gridContactId()) : 0;
    shownPositionId = 0;
    if (m_owner) {
        const int row = m_owner->gridNom->currentSourceRow();
        // The row selected in the warehouse window's position grid decides which position is
        // shown. With no row selected, that window's currentPositionId is used.
        shownPositionId = row >= 0 ? m_owner->cdsNom->value(row, QStringLiteral("id")).toInt() : m_owner->currentPositionId;
    }
    openList();
    showReservedTotal();
}

void StockReserveDialog::openList(qint64 locateId)
{
    // A contact that is gone takes its entries out of the list; they still
    // count in the total.
    db::Query q(m_cn, QStringLiteral("select r.id, r.id_warehouse, r.comment, r.amount, r.id_contacts, r.DateRecord, r.id_user, "
                                     "r.FlagDelete, r.Oper, case when r.Oper = 1 then 'расход' else 'приход' end as SOPER, "
                                     "u.name as TNAME, %1 as ShowField\n"
                                     "from nWarehouseReserve r join contacts k on k.id_contacts = r.id_contacts\n"
                                     " left join tUser u on u.id_user = r.id_user\n"
                                     "where r.id_warehouse = :@id_warehouse and coalesce(r.FlagDelete, 0) = 0 "
                                     "order by r.DateRecord, r.id")
                          .arg(contactField.expression(QStringLiteral("k"))));
    q.setParam(QStringLiteral("id_warehouse"), shownPositionId);
    q.open();
    qryReserve->setResult(q.result());
    const int idCol = qryReserve->columnIndex(QStringLiteral("id"));
    // The first row is made current at once and replaced if a later row has the wanted id. An id
    // that is not in the list therefore leaves the first row current, and an empty list selects
    // nothing.
    for (int r = 0; r < qryReserve->rowCount(); ++r)
        if (r == 0 || qryReserve->value(r, idCol).toLongLong() == locateId)
            gridReserve->setCurrentSourceRow(r);
}

void StockReserveDialog::showReservedTotal()
{
    // Entries with Oper 1 are subtracted and all others added, a null Oper included: additions of
    // 10 and 5 with a removal of 3 give 12. The outer coalesce makes a position without entries
    // show 0, as sum over no rows is null.
    db::Query q(m_cn, QStringLiteral("select coalesce(sum(case when coalesce(Oper, 0) = 1 then -amount else amount end), 0)::bigint "
                                     "as total from nWarehouseReserve where id_warehouse = :@id and coalesce(FlagDelete, 0) = 0"));
    q.setParam(QStringLiteral("id"), shownPositionId);
    q.open();
    lblTotal->setText(QStringLiteral("Зарезервировано: ") + QString::number(q.fieldByName(QStringLiteral("total")).toLongLong()));
}

qint64 StockReserveDialog::currentEntry() const
{
    const int row = gridReserve->currentSourceRow();
    // Returns -1 when no row is current, which deleteEntry takes as nothing to do.
    return row < 0 ? -1 : qryReserve->value(row, QStringLiteral("id")).toLongLong();
}

void StockReserveDialog::newEntry(int oper)
{
    auto* e = new ReserveEntryDialog(m_cn, this, m_owner);
    // Kept while the entry's modal loop runs, so that done() can close the entry when the list
    // itself is being closed.
    editor = e;
    e->reserveEditMode = 0;
    e->shownPositionId = shownPositionId;
    e->targetContactId = targetContactId;
    e->edCount->setText(QStringLiteral("1"));
    // The number has to be in the field before prepareOnShow, which checks it and shows the
    // contact's name. With no suggested contact it is 0, which the check reports as not found.
    e->edNumber->setText(QString::number(targetContactId));
    e->dtDate->setDate(QDate::currentDate());
    e->dtTime->setTime(QTime::currentTime());
    e->cbOper->setCurrentIndex(oper);
    e->prepareOnShow();
    // The result is not needed: a successful save has already refreshed the list and the total
    // from inside the entry.
    ReserveEntryDialog::runDialog(e);
    delete e;
}

void StockReserveDialog::editEntry()
{
    const int row = gridReserve->currentSourceRow();
    if (row < 0)
        return;
    auto* e = new ReserveEntryDialog(m_cn, this, m_owner);
    editor = e;
    e->reserveEditMode = 1;
    // Everything is copied from the row before the dialog runs, because saving reloads qryReserve
    // and may move its rows.
    e->entryId = qryReserve->value(row, QStringLiteral("id")).toLongLong();
    e->shownPositionId = shownPositionId;
    e->targetContactId = qryReserve->value(row, QStringLiteral("id_contacts")).toInt();
    e->edNumber->setText(QString::number(e->targetContactId));
    e->edCount->setText(qryReserve->value(row, QStringLiteral("amount")).toString());
    e->edPrim->setText(qryReserve->value(row, QStringLiteral("comment")).toString());
    const QDateTime at = qryReserve->value(row, QStringLiteral("DateRecord")).toDateTime();
    e->dtDate->setDate(at.date());
    e->dtTime->setTime(at.time());
    // Only a stored 1 selects the removal item; any other value, null included, falls back to the
    // first one, as in the total.
    e->cbOper->setCurrentIndex(qryReserve->value(row, QStringLiteral("Oper")).toInt() == 1 ? 1 : 0);
    e->prepareOnShow();
    ReserveEntryDialog::runDialog(e);
    delete e;
}

void StockReserveDialog::deleteEntry()
{
    // The id is read before the question is asked, so the answer applies to the entry that was
    // current when the button was pressed.
    const qint64 id = currentEntry();
    if (id < 0)
        return;
    if (askUser(QStringLiteral("Вы уверены, что жедаете удалить запись?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Удаление")) != Answer::Yes)
        return;
    // The row is only flagged and stays in the table. Queries on nWarehouseReserve that should
    // skip deleted entries have to test FlagDelete, as openList and showReservedTotal do.
    db::Query q(m_cn, QStringLiteral("update nWarehouseReserve set FlagDelete=1 where id=:@id"));
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
    showReservedTotal();
    if (m_owner)
        m_owner->reopenForReserve();
    openList();
}

void StockReserveDialog::done(int result)
{
    // An entry still open is rejected first, since it is a child of this window and works on its
    // list.
    if (editor)
        editor->reject();
    // The window's place and layout: the next opening takes the defaults.
    logOnly(lcWarehouse(), [this] {
        shared::saveWindowPlace(this);
        gridReserve->saveLayout(kRsListKey + QStringLiteral("\\GridReserve"));
    });
    QDialog::done(result);
}

ReserveEntryDialog::ReserveEntryDialog(db::Connection& cn, StockReserveDialog* list, WarehouseStockWindow* owner)
    : QDialog(list, Qt::Dialog), m_cn(cn), m_list(list), m_owner(owner)
{
    setObjectName(QStringLiteral("frmReserveEdit"));
    setWindowTitle(QStringLiteral("Резерв"));
    setMinimumSize(400, 250);
    resize(720, 520);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbOper = new QComboBox(this);
    cbOper->setObjectName(QStringLiteral("cbOper"));
    // The order of the items carries meaning: the index is saved as Oper, so 0 must remain the
    // addition and 1 the removal.
    cbOper->addItems({QStringLiteral("Добавить в резерв"), QStringLiteral("Удалить из резерва")});
    form->addRow(QStringLiteral("Операция"), cbOper);
    auto* numberRow = new QHBoxLayout;
    edNumber = new QLineEdit(this);
    edNumber->setObjectName(QStringLiteral("edNumber"));
    edNameField = new QLineEdit(this);
    edNameField->setObjectName(QStringLiteral("edNameField"));
    // Filled by checkNumber alone, with either the contact's name or the reason why the number was
    // refused.
    edNameField->setReadOnly(true);
    edNameField->setStyleSheet(QStringLiteral("background-color: rgb(253, 236, 206);"));
    numberRow->addWidget(edNumber);
    numberRow->addWidget(edNameField, 1);
    form->addRow(QStringLiteral("Контакт №"), numberRow);
    edCount = new QLineEdit(this);
    edCount->setObjectName(QStringLiteral("edCount"));
    form->addRow(QStringLiteral("Количество"), edCount);
    edPrim = new QLineEdit(this);
    edPrim->setObjectName(QStringLiteral("edPrim"));
    form->addRow(QStringLiteral("Примечания"), edPrim);
    auto* dateRow = new QHBoxLayout;
    dtDate = new QDateEdit(this);
    dtDate->setObjectName(QStringLiteral("dtDate"));
    dtDate->setCalendarPopup(true);
    dtTime = new QTimeEdit(this);
    dtTime->setObjectName(QStringLiteral("dtTime"));
    dateRow->addWidget(dtDate);
    dateRow->addWidget(dtTime);
    dateRow->addStretch(1);
    form->addRow(QStringLiteral("Дата"), dateRow);
    root->addLayout(form);
    root->addWidget(new QLabel(QStringLiteral("Контакты"), this));
    picker = new WarehousePicker(m_cn, kRsEditKey, QStringLiteral("mainDBGridReserve"), false, this);
    root->addWidget(picker, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* save = warehouse::barButton(this, buttons, QStringLiteral("bbSave"), QStringLiteral("Сохранить"));
    auto* close = warehouse::barButton(this, buttons, QStringLiteral("bbClose"), QStringLiteral("Выход"));
    root->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the number field runs the same check as saving, so the contact's name can be seen
    // before anything is written.
    connect(edNumber, &QLineEdit::returnPressed, this, [this] { runCommand([this] { checkNumber(); }); });
    connect(picker, &WarehousePicker::contactChosen, this, [this](int id) { runCommand([&] { pickContact(id); }); });
    shared::restoreWindowPlace(this);
}

ReserveEntryDialog::~ReserveEntryDialog() = default;

void ReserveEntryDialog::prepareOnShow()
{
    picker->buildContactGrid();
    picker->openTree();
    // The operation can be chosen only for a new entry. An existing one keeps its own, and its
    // contact number cannot be typed over.
    cbOper->setEnabled(reserveEditMode == 0);
    edNumber->setReadOnly(reserveEditMode == 1);
    // The display field has to be read before checkNumber, which uses it to show the contact's
    // name.
    m_field = WarehouseContactField::read(m_cn, currentUserId);
    checkNumber();
}

bool ReserveEntryDialog::checkNumber()
{
    bool ok = false;
    // toInt fails on empty text, on "12a" and on numbers too large for an int; these ask for a
    // number. Zero and negative numbers parse, skip the query and are reported as not found.
    const int number = edNumber->text().trimmed().toInt(&ok);
    if (!ok) {
        edNameField->setText(QStringLiteral("ВВЕДИТЕ НОМЕР"));
        return false;
    }
    if (number > 0) {
        // The contact must exist and be linked into the contact tree at least once. One that is in
        // no folder counts as not found.
        db::Query q(m_cn, QStringLiteral("select count(id_key) as RES from linksTreeContacts where id_contacts in "
                                         "(select id_contacts from contacts where id_contacts=:@id_contacts)"));
        q.setParam(QStringLiteral("id_contacts"), number);
        q.open();
        if (q.fieldByName(QStringLiteral("RES")).toInt() > 0) {
            edNameField->setText(m_field.displayOf(m_cn, number));
            // targetContactId changes only when the check succeeds. After a refusal it still holds
            // the earlier contact, so it must not be used without a passed check.
            targetContactId = number;
            return true;
        }
    }
    edNameField->setText(QStringLiteral("НОМЕР НЕ НАЙДЕН"));
    return false;
}

void ReserveEntryDialog::pickContact(int idContacts)
{
    targetContactId = idContacts;
    // A picked contact goes through the number field and the same check as a typed one, so field,
    // name and id agree.
    edNumber->setText(QString::number(idContacts));
    checkNumber();
}

bool ReserveEntryDialog::bbSaveClick()
{
    // A refused value is told and the window stays with what was typed.
    if (!checkNumber()) {
        const QString typed = edNumber->text().trimmed();
        bool isNumber = false;
        // The text is parsed again only to choose the message: "57" that was not found is named in
        // it, while an empty field or "abc" gets the request for a number.
        typed.toInt(&isNumber);
        shared::showMessage(isNumber ? QStringLiteral("Контакт № %1 не найден ни в одной папке. Введите номер другого "
                                                      "контакта или выберите контакт в списке.").arg(typed)
                                     : QStringLiteral("Введите номер контакта или выберите контакт в списке."));
        edNumber->setFocus();
        return false;
    }
    bool whole = false;
    const QString count = edCount->text().trimmed();
    const int amount = count.toInt(&whole);
    // "2,5" and 3000000000 fail to parse as an int, and 0 or -4 fail the lower bound. The
    // direction comes from Oper, so the amount itself is always positive.
    if (!whole || amount < 1) {
        shared::showMessage(QStringLiteral("Количество «%1» должно быть целым числом не меньше 1.").arg(count));
        edCount->setFocus();
        return false;
    }
    const QDateTime at(dtDate->date(), dtTime->time());
    // One routine writes the entry after checking, under the position's
    // lock, that the reserve stays within what is on hand.
    db::Query q(m_cn, QStringLiteral("select WarehouseReserveSave(:@id, :@id_warehouse, :@comment, :@id_contacts, "
                                     ":@DateRecord, :@Oper, :@amount, :@id_user) as Res"));
    // An empty id stands for a new entry, and an existing one is passed by its entryId.
    q.setParam(QStringLiteral("id"), reserveEditMode == 0 ? QVariant() : QVariant(entryId));
    q.setParam(QStringLiteral("id_warehouse"), shownPositionId);
    q.setParam(QStringLiteral("comment"), edPrim->text().trimmed());
    q.setParam(QStringLiteral("id_contacts"), targetContactId);
    q.setParam(QStringLiteral("DateRecord"), at);
    q.setParam(QStringLiteral("Oper"), cbOper->currentIndex());
    q.setParam(QStringLiteral("amount"), amount);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    try {
        q.open();
    } catch (const db::DbError& e) {
        // These two SQL states are treated as refusals: their text is shown and the window stays
        // open for a correction. Any other database error goes on to the caller.
        if (e.sqlState() != QLatin1String("TXC03") && e.sqlState() != QLatin1String("TXC01"))
            throw;
        shared::showMessage(shared::dbErrorText(e));
        return false;
    }
    // A new entry's id is known only from the routine's result. openList needs it to make the
    // saved row current.
    const qint64 saved = reserveEditMode == 0 ? q.fieldByName(QStringLiteral("Res")).toLongLong() : entryId;
    if (m_list) {
        m_list->openList(saved);
        m_list->showReservedTotal();
    }
    // The warehouse window is refreshed as well, as it is after a deletion.
    if (m_owner)
        m_owner->reopenForReserve();
    accept();
    return true;
}

void ReserveEntryDialog::done(int result)
{
    // The window's place and the picker's layout: the next opening takes the defaults.
    logOnly(lcWarehouse(), [this] {
        // Runs after a save and after a cancel alike, so the window's place is kept even when the
        // entry is dropped.
        shared::saveWindowPlace(this);
        picker->storeSettings();
    });
    QDialog::done(result);
}
