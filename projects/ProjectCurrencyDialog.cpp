/*
 * Shows a small picker that converts an amount in a chosen currency into the base currency and
 * leaves the outcome in the currencyEntry variables. The constructor reads the base currency and
 * fills the box through openCurrencyList, which runs again when the dialog is shown and after a
 * visibility tick changes. Saving looks up the latest usable rate in the Currency table, lets the
 * server do the arithmetic, and fills the variables before done() closes the dialog. Callers test
 * currencyEntryCancelled first and read the texts only when it is false.
 */
#include "projects/ProjectCurrencyDialog.h"

#include "platform/db/Query.h"
#include "platform/db/ResultSet.h"
#include "platform/widgets/DateCodec.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/Commands.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>

// These live outside the dialog because it deletes itself on close, so its members cannot be read
// afterwards.
bool currencyEntryCancelled = true;
QString currencyEntrySum;
QString currencyEntryAmount;
QString currencyEntryRate;
QString currencyEntryName;
// Rate "1-1" means one unit for one, which agrees with an amount of 1 giving a sum of 1. The name
// stays empty because no currency has been chosen.
void resetCurrencyEntry()
{
    currencyEntryCancelled = true;
    currencyEntrySum = QStringLiteral("1");
    currencyEntryAmount = QStringLiteral("1");
    currencyEntryRate = QStringLiteral("1-1");
    currencyEntryName.clear();
}

// Works on the text alone, so no digit passes through a double: "3.5000" becomes "3,5", and
// "10.000" shrinks to "10." and then to "10".
QString currencyLocaleNumber(const QString& decimal)
{
    QLocale ru(QLocale::Russian, QLocale::Russia);
    ru.setNumberOptions(QLocale::OmitGroupSeparator);
    QString t = decimal.trimmed();
    // Zeros are dropped only behind a decimal point; without this test "100" would turn into "1".
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    return t.replace(QLatin1Char('.'), ru.decimalPoint());
}

ProjectCurrencyDialog::ProjectCurrencyDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmProjectsCurrency"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(250, 151);
    setMaximumSize(400, 300);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Валюта:"), this), 0, 0);
    cbCurrency = new QComboBox(this);
    cbCurrency->setObjectName(QStringLiteral("cbCurrency"));
    // Qt emits customContextMenuRequested, connected below, only under this policy.
    cbCurrency->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(cbCurrency, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Количество:"), this), 1, 0);
    edAmount = new QLineEdit(this);
    edAmount->setObjectName(QStringLiteral("edAmount"));
    grid->addWidget(edAmount, 1, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    row->addWidget(bbSave);
    row->addWidget(bbCancel);
    grid->addLayout(row, 2, 0, 1, 2);
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
    connect(edAmount, &QLineEdit::returnPressed, this, [this] { bbSaveClick(); });
    // activated fires for choices made by the user, not for index changes in code, so refilling
    // the list does not move the focus.
    connect(cbCurrency, &QComboBox::activated, this, [this] { edAmount->setFocus(); });
    connect(cbCurrency, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { currencyMenu()->popup(cbCurrency->mapToGlobal(at)); });
    shared::restoreWindowPlace(this);

    // This update has to run before openCurrencyList, which lists only currencies marked visible.
    db::Connection& conn = session::connection();
    // Some currency with rates is always visible: the rouble when none is.
    conn.exec(QStringLiteral("update CurrencyCodeName set Visible = 1 where CurrencyCode = 643 and not exists "
                             "(select 1 from CurrencyCodeName where Visible = 1 and CurrencyCode in (select CodeCurrency from Currency))"));
    // With several rows the lowest id decides. The code read here becomes the BaseCode filter when
    // bbSaveClick searches for a rate.
    db::Query base(conn, QStringLiteral("select BaseCurrency, BaseCurrencyCode from ProjectsBaseCurrency order by id limit 1"));
    base.open();
    setWindowTitle(QStringLiteral("Выбор валюты. Базовая - ") + base.valueOrNull(QStringLiteral("BaseCurrency")).toString());
    baseCurrencyCode = base.valueOrNull(QStringLiteral("BaseCurrencyCode")).toInt();
    openCurrencyList();
}

// Reloads the list on show while keeping the selected code. An empty box has no valid data, so -1
// is passed and the default choice applies.
void ProjectCurrencyDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    openCurrencyList(cbCurrency->currentData().isValid() ? cbCurrency->currentData().toInt() : -1);
    edAmount->setFocus();
}

// Both buttons and Qt's own reject() end here. The place is saved and the instance forgotten
// before QDialog::done, since closing schedules the deletion of this object.
void ProjectCurrencyDialog::done(int result)
{
    shared::saveWindowPlace(this);
    forgetInstance();
    QDialog::done(result);
}

// The selection falls back in steps: the code to keep, then "RUB", then the first entry, and -1
// for an empty list. With EUR, RUB, USD listed, keeping USD gives index 2, while keepCode -1 gives
// index 1.
void ProjectCurrencyDialog::openCurrencyList(int keepCode)
{
    cbCurrency->clear();
    db::Query q(session::connection(), QStringLiteral("select CurrencyCode, CurrencyName from CurrencyCodeName where Visible = 1 "
                                                      "and CurrencyCode in (select CodeCurrency from Currency) order by CurrencyName, id"));
    q.open();
    int rub = -1, keep = -1;
    for (q.first(); !q.eof(); q.next()) {
        const int code = q.fieldByName(QStringLiteral("CurrencyCode")).toInt();
        const QString name = q.fieldByName(QStringLiteral("CurrencyName")).toString().trimmed();
        // count() before addItem is the index the new entry will get. The "< 0" tests let the
        // first match win when a name or code occurs twice.
        if (name == QLatin1String("RUB") && rub < 0)
            rub = cbCurrency->count();
        if (code == keepCode && keep < 0)
            keep = cbCurrency->count();
        cbCurrency->addItem(name, code);
    }
    cbCurrency->setCurrentIndex(keep >= 0 ? keep : rub >= 0 ? rub : cbCurrency->count() > 0 ? 0 : -1);
}

QMenu* ProjectCurrencyDialog::currencyMenu()
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("pmCurrency"));
    }
    // The menu object is reused, but its entries are rebuilt on each call so that the ticks follow
    // the database.
    m_menu->clear();
    // Unlike the box, the menu also lists hidden currencies, with a null Visible read as 0;
    // otherwise a hidden one could not be switched back on.
    db::Query q(session::connection(), QStringLiteral("select id, CurrencyName, coalesce(Visible, 0) as Visible from CurrencyCodeName "
                                                      "where CurrencyCode in (select CodeCurrency from Currency) order by CurrencyName, id"));
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        QAction* a = m_menu->addAction(q.fieldByName(QStringLiteral("CurrencyName")).toString().trimmed());
        a->setCheckable(true);
        a->setChecked(q.fieldByName(QStringLiteral("Visible")).toInt() == 1);
        const int id = q.fieldByName(QStringLiteral("id")).toInt();
        // A checkable action toggles before it reports the trigger, so isChecked() is already the
        // new state to store.
        onTriggered(a, this, [this, id, a] { flipVisible(id, a->isChecked()); });
    }
    return m_menu;
}

// The change is stored at once, whether or not the entry is saved later. Hiding the selected
// currency removes it from the list, and the selection then falls back as openCurrencyList
// describes.
void ProjectCurrencyDialog::flipVisible(int id, bool visible)
{
    db::Query q(session::connection(), QStringLiteral("update CurrencyCodeName set Visible = :@Visible where id = :@id"));
    q.setParam(QStringLiteral("Visible"), visible ? 1 : 0);
    q.setParam(QStringLiteral("id"), id);
    q.execSQL();
    openCurrencyList(cbCurrency->currentData().isValid() ? cbCurrency->currentData().toInt() : -1);
}

void ProjectCurrencyDialog::bbSaveClick()
{
    if (cbCurrency->currentIndex() < 0) {
        shared::showMessage(QStringLiteral("Выберите валюту."));
        return;
    }
    const QString typed = edAmount->text().trimmed();
    // An empty field counts as 0. Text that is not a number yields an empty string, which the next
    // test turns into a refusal with the dialog left open.
    const QString amount = typed.isEmpty() ? QStringLiteral("0") : datecodec::numberPlainText(typed).value_or(QString());
    if (amount.isEmpty()) {
        shared::showMessage(datecodec::numberRefusal(QStringLiteral("Количество"), typed));
        return;
    }
    const QString name = cbCurrency->currentText();
    // CurrencyValue is the price of BaseValue units: for the rate 3.5 per 10 units, an amount of
    // 20 gives 3.5 * 20 / 10 = 7. Future rates are ignored, and rows with a null or zero BaseValue
    // are passed over so the division cannot fail. Among equal dates the highest id wins.
    db::Query q(session::connection(), QStringLiteral(
        "select BaseValue, CurrencyValue, trim_scale(CurrencyValue * cast(:@amount as numeric) / BaseValue) as Sum, "
        "trim_scale(cast(:@amount as numeric)) as Amount from Currency "
        "where BaseCode = :@base and CodeCurrency = :@code and DateCurrency <= localtimestamp and coalesce(BaseValue, 0) <> 0 "
        "and CurrencyValue is not null order by DateCurrency desc, id desc limit 1"));
    q.setParam(QStringLiteral("amount"), amount);
    q.setParam(QStringLiteral("base"), baseCurrencyCode);
    q.setParam(QStringLiteral("code"), cbCurrency->currentData().toInt());
    q.open();
    if (q.isEmpty()) {
        // The entry is not complete; leaving now counts as a cancel.
        shared::showMessage(QStringLiteral("Нет курса валюты ") + name + QStringLiteral(" к базовой валюте."));
        return;
    }
    const auto r = q.result();
    // Takes the server's decimal text as it is, which keeps the values out of binary floating
    // point.
    auto raw = [&](const char* column) { return r->text(0, r->columnIndex(QString::fromLatin1(column))); };
    currencyEntryAmount = raw("Amount");
    currencyEntryName = name;
    currencyEntryRate = currencyLocaleNumber(raw("BaseValue")) + QLatin1Char('-') + currencyLocaleNumber(raw("CurrencyValue"));
    currencyEntrySum = raw("Sum");
    // The whole entry is filled before done(), because done() emits signals whose slots may read
    // it.
    currencyEntryCancelled = false;
    done(QDialog::Accepted);
}

// Only the sum and the flag are set; the other texts keep their earlier contents, so they mean
// nothing while the flag is true.
void ProjectCurrencyDialog::bbCancelClick()
{
    currencyEntrySum = QStringLiteral("1");
    currencyEntryCancelled = true;
    done(QDialog::Rejected);
}
