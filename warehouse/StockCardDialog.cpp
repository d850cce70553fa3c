/*
 * Runs the card on which one warehouse operation is entered or corrected. The caller sets
 * cardMode, shownPositionId and operationId first; prepareOnShow then builds the editors from the
 * owner's operations grid and fills them. Leaving a text editor passes through eventFilter, which
 * checks numbers and refreshes the price preview. Saving checks the numbers, writes the row inside
 * warehouse::writeLoweringStock, stores the result price and has the owner reopen its list.
 * m_fields, filled by buildEditors, is the list that loading, checking and writing all walk.
 */
#include "warehouse/StockCardDialog.h"
#include "warehouse/Log.h"

#include "card/ColumnMapModel.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "warehouse/WarehouseRules.h"
#include "warehouse/WarehouseStockWindow.h"
#include "warehouse/WarehousePicker.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

std::function<int(StockCardDialog*)> StockCardDialog::runDialog = [](StockCardDialog* card) { return card->exec(); };

namespace {

const QString kWcKey = QStringLiteral("frmWarehouseCard");

// Decides which editor texts are parsed and checked as numbers and which are stored as plain text.
// ResultPrice is listed for its display format alone: saving skips it, and its editor is
// read-only.
bool wcNumberField(const QString& f)
{
    return f == QLatin1String("wCount") || f == QLatin1String("Price") || f == QLatin1String("ResultPrice");
}

// The caption of an editor's column, as its messages name the field.
const char* const kWcCaption = "wcCaption";

// A quantity as a number, a price as an amount.
QString wcNumberText(const QVariant& v, const QString& field)
{
    // A null column gives an empty editor rather than 0, and wcNumber turns blank text back into
    // an empty QVariant. An unset price therefore stays unset when the card is loaded and saved.
    if (v.isNull() || !v.isValid())
        return QString();
    return field == QLatin1String("wCount") ? datecodec::numberText(v.toDouble()) : datecodec::amountEntryText(v.toDouble());
}

// The text of a number editor as a number; `ok` false when it is none.
QVariant wcNumber(const QString& text, bool* ok)
{
    *ok = true;
    // Blank text is accepted: ok stays true although there is no value, so a user may clear a
    // number. Callers must test ok, not the returned value, to find a refused entry.
    if (text.trimmed().isEmpty())
        return QVariant();
    const auto v = datecodec::numberFromText(text);
    *ok = v.has_value();
    return v ? QVariant(*v) : QVariant();
}

} // namespace

StockCardDialog::StockCardDialog(db::Connection& cn, WarehouseStockWindow* owner)
    : QDialog(owner, Qt::Dialog), m_cn(cn), m_owner(owner)
{
    setObjectName(QStringLiteral("frmWarehouseCard"));
    setWindowTitle(QStringLiteral("Карточка прихода"));
    setMinimumSize(520, 450);
    resize(820, 560);
    auto* root = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    sbSPIS = new QScrollArea(split);
    sbSPIS->setObjectName(QStringLiteral("sbSPIS"));
    // The editors sit at absolute coordinates in a box sized by buildEditors, so the area has to
    // scroll that box rather than stretch it.
    sbSPIS->setWidgetResizable(false);
    picker = new WarehousePicker(m_cn, kWcKey, QStringLiteral("mainDBGridWCard"), true, split);
    root->addWidget(split, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    auto* bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    // Buttons in a QDialog are auto-default, so Enter typed in an editor would otherwise press one
    // of them in the middle of an entry.
    bbSave->setAutoDefault(false);
    bbClose->setAutoDefault(false);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbClose);
    root->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(picker, &WarehousePicker::contactChosen, this, [this](int id) { runCommand([&] { chooseContact(id); }); });
    shared::restoreWindowPlace(this);
}

StockCardDialog::~StockCardDialog() = default;

QWidget* StockCardDialog::editor(const QString& name) const
{
    // Until buildEditors has run, the scroll area holds no widget and every lookup gives nullptr.
    return sbSPIS->widget() ? sbSPIS->widget()->findChild<QWidget*>(name) : nullptr;
}

QLineEdit* StockCardDialog::lineEdit(const QString& name) const
{
    // The cast also gives nullptr for the date editor, which is why loading and writing try
    // QDateTimeEdit first and this second.
    return qobject_cast<QLineEdit*>(editor(name));
}

void StockCardDialog::buildEditors()
{
    m_fields.clear();
    auto* box = new QWidget;
    int top = 16;
    GridView* list = m_owner->gridCard;
    const auto& cols = m_owner->cardColumns->columns();
    QHeaderView* header = list->header();
    // Walks the header by visual position and maps each one to its column, so the editors keep the
    // order to which the columns were dragged. Hidden columns are not skipped.
    for (int v = 0; v < header->count(); ++v) {
        const int column = header->logicalIndex(v);
        const QString field = cols.value(column).dataField;
        const QString caption = cols.value(column).caption;
        QWidget* ed = nullptr;
        if (field == QLatin1String("DateOp")) {
            auto* d = new QDateTimeEdit(box);
            d->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            d->setCalendarPopup(true);
            ed = d;
        } else if (field == QLatin1String("Comment") || field == QLatin1String("Oper") || wcNumberField(field)) {
            auto* e = new QLineEdit(box);
            // Starting values for a new operation: a quantity of 1 and zero prices. In edit mode
            // prepareOnShow overwrites them with the stored ones.
            if (wcNumberField(field))
                e->setText(field == QLatin1String("wCount") ? QStringLiteral("1") : QStringLiteral("0,0"));
            if (field == QLatin1String("ResultPrice")) {
                e->setReadOnly(true);
                e->setStyleSheet(QStringLiteral("background-color: rgb(253, 233, 172);"));
            }
            e->installEventFilter(this);
            ed = e;
        } else if (field == QLatin1String("Cont")) {
            auto* e = new QLineEdit(box);
            e->setObjectName(QStringLiteral("Cont"));
            e->setReadOnly(true);
            e->setStyleSheet(QStringLiteral("background-color: rgb(252, 225, 180);"));
            e->setGeometry(214, top, 200, 24);
            auto* clear = new QPushButton(box);
            clear->setObjectName(QStringLiteral("bbClearCont") + QString::number(column));
            clear->setToolTip(QStringLiteral("Очистить поле"));
            clear->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
            clear->setGeometry(200 + 229, top, 25, 24);
            connect(clear, &QPushButton::clicked, this, [this] { clearContact(); });
        }
        // Cont stays out of m_fields because its editor just displays the contact. What gets saved
        // is targetContactId, through a separate statement in writeOperation.
        if (field != QLatin1String("Cont")) {
            // A column without an editor is left before top grows, so it leaves no gap. Rows start
            // at 16 and step by 32: 16, 48, 80.
            if (!ed)
                continue;
            // The name is the link to the rest of the class: editors are found by "ed" + field,
            // and eventFilter cuts those two letters off to get the field back.
            ed->setObjectName(QStringLiteral("ed") + field);
            ed->setProperty(kWcCaption, caption);
            ed->setGeometry(214, top, 200, 24);
            m_fields << field;
        }
        auto* label = new QLabel(caption, box);
        label->setObjectName(QStringLiteral("lbl") + QString::number(column));
        label->setGeometry(32, top, 200, 24);
        top += 32;
    }
    box->resize(480, top + 8);
    // takeWidget passes ownership of the old box to this method, which has to delete it. On the
    // first build it is null and the delete does nothing.
    delete sbSPIS->takeWidget();
    sbSPIS->setWidget(box);
}

void StockCardDialog::prepareOnShow()
{
    picker->buildContactGrid();
    picker->openTree();
    buildEditors();
    db::ResultModel* ops = m_owner->qryWarehouse;
    int row = m_owner->gridCard->currentSourceRow();
    if (cardMode == 1) {
        const int idCol = ops->columnIndex(QStringLiteral("id"));
        // The operation to edit is sought by its id, since the grid's current row may be a
        // different one. Without an id column the loop does not run.
        for (int r = 0; idCol >= 0 && r < ops->rowCount(); ++r)
            if (ops->value(r, idCol).toLongLong() == operationId)
                row = r;
        for (const QString& f : std::as_const(m_fields)) {
            const QVariant v = row >= 0 ? ops->value(row, f) : QVariant();
            if (auto* d = qobject_cast<QDateTimeEdit*>(editor(QStringLiteral("ed") + f)))
                d->setDateTime(v.toDateTime());
            else if (auto* e = lineEdit(QStringLiteral("ed") + f))
                e->setText(wcNumberField(f) ? wcNumberText(v, f) : v.toString());
        }
    } else if (auto* d = qobject_cast<QDateTimeEdit*>(editor(QStringLiteral("edDateOp")))) {
        // The date is the one editor that buildEditors leaves without a suitable default for a new
        // operation.
        d->setDateTime(QDateTime::currentDateTime());
    }
    // A new operation also starts with the contact of the list's current row, which the user can
    // replace or clear. Zero stands for no contact, and a null id_contacts becomes zero too.
    targetContactId = row >= 0 && ops->rowCount() > row ? ops->value(row, QStringLiteral("id_contacts")).toInt() : 0;
    if (auto* cont = lineEdit(QStringLiteral("Cont")))
        cont->setText(targetContactId > 0 ? ops->value(row, QStringLiteral("Cont")).toString() : QString());
}

bool StockCardDialog::checkNumber(QLineEdit* e)
{
    bool ok = true;
    wcNumber(e->text(), &ok);
    if (ok)
        return true;
    shared::showMessage(datecodec::numberRefusal(e->property(kWcCaption).toString(), e->text()));
    // The focus is set from the event loop because this can run inside a FocusOut, while the focus
    // is still moving elsewhere. With e as the context, the call is dropped if the editor is
    // destroyed first.
    QTimer::singleShot(0, e, [e] { e->setFocus(); });
    return false;
}

void StockCardDialog::previewFullPrice()
{
    QLineEdit* price = lineEdit(QStringLiteral("edPrice"));
    QLineEdit* formula = lineEdit(QStringLiteral("edOper"));
    QLineEdit* result = lineEdit(QStringLiteral("edResultPrice"));
    if (!price || !formula || !result)
        return;
    // Without a formula there is no result price, so the field is emptied instead of showing zero.
    if (formula->text().trimmed().isEmpty()) {
        result->clear();
        return;
    }
    const warehouse::PriceResult r = warehouse::evaluatePrice(price->text(), formula->text());
    if (!r.ok) {
        result->clear();
        return;
    }
    result->setText(wcNumberText(r.value, QStringLiteral("ResultPrice")));
    // Dots become commas only after a successful evaluation, so 12.5 turns into 12,5 while a text
    // that could not be evaluated stays as typed.
    price->setText(price->text().replace(QLatin1Char('.'), QLatin1Char(',')));
    formula->setText(formula->text().replace(QLatin1Char('.'), QLatin1Char(',')));
}

void StockCardDialog::chooseContact(int idContacts)
{
    // Only a positive id names a contact; removing the contact goes through clearContact.
    if (idContacts <= 0)
        return;
    targetContactId = idContacts;
    if (auto* cont = lineEdit(QStringLiteral("Cont")))
        cont->setText(m_owner->contactField.displayOf(m_cn, idContacts));
}

void StockCardDialog::clearContact()
{
    targetContactId = 0;
    if (auto* cont = lineEdit(QStringLiteral("Cont")))
        cont->clear();
}

qint64 StockCardDialog::writeOperation()
{
    qint64 id = operationId;
    if (cardMode != 1) {
        // A new operation is first inserted with placeholder values, then filled by the same
        // updates that serve an edit. A field that has no editor keeps its placeholder: quantity
        // 1, the current time, an empty comment or price 0.
        db::Query ins(m_cn, QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp, Comment, Price) "
                                           "values (:@id_position, :@TypeOp, 1, now(), '', 0) returning id as NewId"));
        ins.setParam(QStringLiteral("id_position"), shownPositionId);
        // Mode 2 gives type 2 and mode 0 gives type 1. An edit skips the insert and leaves the
        // type unchanged.
        ins.setParam(QStringLiteral("TypeOp"), cardMode == 2 ? 2 : 1);
        ins.open();
        id = ins.fieldByName(QStringLiteral("NewId")).toLongLong();
    }
    for (const QString& f : std::as_const(m_fields)) {
        if (f == QLatin1String("ResultPrice"))
            continue;   // computed below
        QVariant value;
        if (auto* d = qobject_cast<QDateTimeEdit*>(editor(QStringLiteral("ed") + f))) {
            value = d->dateTime();
        } else if (QLineEdit* e = lineEdit(QStringLiteral("ed") + f)) {
            bool ok = true;
            value = wcNumberField(f) ? wcNumber(e->text(), &ok) : QVariant(e->text().trimmed());
        }
        // A column name cannot be bound as a parameter, so it is quoted into the text. PostgreSQL
        // folds unquoted names to lower case but takes quoted ones literally, so wCount must
        // become wcount to match.
        db::Query upd(m_cn, QStringLiteral("update nWarehouse set %1=:@MyDate where id=:@id")
                                .arg(db::Connection::quoteIdent(f.toLower())));
        upd.setParam(QStringLiteral("MyDate"), value);
        upd.setParam(QStringLiteral("id"), id);
        upd.execSQL();
    }
    db::Query cont(m_cn, QStringLiteral("update nWarehouse set id_contacts=:@id_contacts where id=:@id"));
    // No contact is passed as an empty value instead of the number 0, which would look like a
    // contact id.
    cont.setParam(QStringLiteral("id_contacts"), targetContactId > 0 ? QVariant(targetContactId) : QVariant());
    cont.setParam(QStringLiteral("id"), id);
    cont.execSQL();
    return id;
}

bool StockCardDialog::bbSaveClick()
{
    // Every value is checked before anything is written.
    for (const QString& f : std::as_const(m_fields))
        if (wcNumberField(f) && f != QLatin1String("ResultPrice"))
            if (QLineEdit* e = lineEdit(QStringLiteral("ed") + f); e && !checkNumber(e))
                return false;
    // The new id is held in a local until the write has succeeded. After a refused or failed save
    // operationId is unchanged, so a second attempt at a new operation inserts again.
    qint64 id = operationId;
    try {
        // An edited operation supplies its own position, looked up by its id; shownPositionId is
        // used for new operations.
        const qint64 position = cardMode == 1 ? warehouse::operationPosition(m_cn, operationId) : shownPositionId;
        if (!warehouse::writeLoweringStock(m_cn, position, [&] { id = writeOperation(); }))
            return false;
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller. Other database errors are shown here, and
        // the card stays open with what was typed.
        if (e.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Не смог внести такие данные.\n") + shared::dbErrorText(e));
        return false;
    }
    operationId = id;
    // The operation is already written at this point. If its result price fails, the user is told,
    // but the save stands and the card still closes.
    const QString error = warehouse::writeResultPrice(m_cn, operationId);
    if (!error.isEmpty())
        shared::showMessage(warehouse::strsPriceFailed + QStringLiteral("\nКоэффициент: ") + error);
    if (m_owner)
        m_owner->reopenOperations(operationId);
    accept();
    return true;
}

bool StockCardDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (auto* e = qobject_cast<QLineEdit*>(watched); e && !e->isReadOnly()) {
            const QString field = e->objectName().mid(2);
            runCommand([&] {
                // A refused number ends the handling here, so the preview never works on a price
                // that has just been rejected.
                if (wcNumberField(field) && !checkNumber(e))
                    return;
                if (field == QLatin1String("Price") || field == QLatin1String("Oper"))
                    previewFullPrice();
            });
        }
    }
    // The event always goes on to the base class, even after a refusal, so the editor still does
    // its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void StockCardDialog::done(int result)
{
    // The window's place and the picker's layout: the next opening takes the defaults.
    logOnly(lcWarehouse(), [this] {
        // Both accept and reject end in done, so the layout is stored whether or not the card was
        // saved.
        shared::saveWindowPlace(this);
        picker->storeSettings();
    });
    QDialog::done(result);
}
