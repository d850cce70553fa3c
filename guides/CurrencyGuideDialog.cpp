/*
 * Lists the currency rates stored for one day and lets the user tick which currencies count as
 * main ones. Showing the window or pressing the apply button leads to showDay, which imports rates
 * when the day has none and then calls reloadList. The two radio buttons switch between main and
 * all currencies for the same day, held in m_day. Ticks are written at once through
 * setMainCurrency, and m_filling separates the code's own changes from the user's.
 * showCurrencyGuide opens the window or brings the existing one forward.
 */
#include "guides/CurrencyGuideDialog.h"

#include "guides/Log.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/ExchangeRates.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

CurrencyGuideDialog::CurrencyGuideDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)
{
    setObjectName(QStringLiteral("frmCurrency"));
    setWindowTitle(QStringLiteral("Справочник валют"));
    // Closing destroys the window, so it must be created with new and not used after it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 300);
    resize(520, 480);
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    rbMain = new QRadioButton(QStringLiteral("Основные"), this);
    rbMain->setObjectName(QStringLiteral("rbMain"));
    // Set before the signals are connected, so building the window does not start a query.
    rbMain->setChecked(true);
    rbAll = new QRadioButton(QStringLiteral("Все"), this);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    deBegin = new QDateEdit(this);
    deBegin->setObjectName(QStringLiteral("deBegin"));
    deBegin->setCalendarPopup(true);
    deBegin->setDate(QDate::currentDate());
    bbYes = new QPushButton(QStringLiteral("Применить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    top->addWidget(rbMain);
    top->addWidget(rbAll);
    top->addStretch(1);
    top->addWidget(deBegin);
    top->addWidget(bbYes);
    root->addLayout(top);

    rows = new QStandardItemModel(0, ColumnCount, this);
    rows->setHorizontalHeaderLabels({QStringLiteral("id"), QStringLiteral("Наименование (ISO)"), QStringLiteral("Количество"),
                                     QStringLiteral("Курс"), QStringLiteral("Основные"), QStringLiteral("Дата"),
                                     QStringLiteral("CN_ID")});
    gridCurrency = new GridView(this);
    gridCurrency->setObjectName(QStringLiteral("gridCurrency"));
    gridCurrency->setModel(rows);
    // Hidden columns stay in the model: setMainCurrency takes the currency's key from colCnId. The
    // tick column stays hidden until all currencies are listed.
    gridCurrency->setColumnVisible(colId, false);
    gridCurrency->setColumnVisible(colCnId, false);
    gridCurrency->setColumnVisible(colVisible, false);
    root->addWidget(gridCurrency, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    bottom->addWidget(bbClose);
    root->addLayout(bottom);

    connect(rows, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (m_filling || item->column() != colVisible)
            return;
        setMainCurrency(item->row(), item->checkState() == Qt::Checked);
    });
    // One connection serves both buttons: choosing rbAll switches rbMain off, and that toggle
    // arrives here as false.
    connect(rbMain, &QRadioButton::toggled, this, [this](bool on) { setMainOnly(on); });
    connect(bbYes, &QPushButton::clicked, this, &CurrencyGuideDialog::bbYesClick);
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    shared::restoreWindowPlace(this);
    gridCurrency->restoreLayout(QStringLiteral("frmCurrency\\gridCurrency"));
}

// Loads today's rates when the program shows the window. Spontaneous events come from the window
// system, such as restoring a minimized window, and must not reset the day the user picked.
void CurrencyGuideDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (e->spontaneous())
        return;
    try {
        // Gives unset marks a definite 0 before the list is read, so they count as not main.
        db::Query(session::connection(), QStringLiteral("update CurrencyCodeName set Visible = 0 where Visible is null")).execSQL();
        deBegin->setDate(QDate::currentDate());
        showDay(deBegin->date());
    } catch (const db::DbError& err) {
        // A lost connection is passed on to the caller; other database errors are shown here and
        // the window stays open.
        if (err.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(err));
    }
}

void CurrencyGuideDialog::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    gridCurrency->saveLayout(QStringLiteral("frmCurrency\\gridCurrency"));
    QDialog::closeEvent(e);
}

void CurrencyGuideDialog::showDay(const QDate& day)
{
    // Has to be set before reloadList, which takes its day from here.
    m_day = day;
    // The day is a half-open range, so entries with a time of day count too: for 5 March it runs
    // from 5 March 00:00 up to, but not including, 6 March 00:00.
    db::Query stored(session::connection(), QStringLiteral("select count(*) as n from Currency where DateCurrency >= "
                                                            "cast(:@d as timestamp) and DateCurrency < cast(:@d as timestamp) + interval '1 day'"));
    stored.bind(QStringLiteral("d"), day).open();
    if (stored.fieldByName(QStringLiteral("n")).toInt() == 0)
    {
        // The helper module's download (its message when it fails); at least
        // the rouble row is stored. Nothing is asked of the rate service
        // unless its download is switched on and its address set: the user
        // is told what to set instead.
        const QString refusal = shared::ratesDownloadRefusal();
        const QString message = shared::importRates(session::connection(), day,
                                                         refusal.isEmpty() ? shared::ratesServiceAddress() : QString(),
                                                         shared::ratesTimeoutSeconds());
        // A refusal takes precedence over the import's own message, so at most one message
        // appears. The list is reloaded in either case.
        if (!refusal.isEmpty() || !message.isEmpty())
            shared::showMessage(refusal.isEmpty() ? message : refusal);
    }
    reloadList();
}

void CurrencyGuideDialog::bbYesClick()
{
    try {
        showDay(deBegin->date());
    } catch (const db::DbError& err) {
        if (err.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(err));
    }
}

void CurrencyGuideDialog::reloadList()
{
    // In main-only mode :@all is bound to 0 and only rows with Visible = 1 pass; otherwise it is 1
    // and the mark is not tested. Rates whose code has no entry in CurrencyCodeName drop out
    // through the join.
    db::Query q(session::connection(),
                QStringLiteral("select c.id, n.CurrencyName, c.BaseValue, c.CurrencyValue, n.Visible, c.DateCurrency, n.id as CN_ID "
                               "from Currency c join CurrencyCodeName n on n.CurrencyCode = c.CodeCurrency "
                               "where c.DateCurrency >= cast(:@d as timestamp) "
                               "and c.DateCurrency < cast(:@d as timestamp) + interval '1 day' "
                               "and (:@all = 1 or n.Visible = 1) order by n.CurrencyName, c.id"));
    q.bind(QStringLiteral("d"), m_day).bind(QStringLiteral("all"), m_mainOnly ? 0 : 1).open();
    // Reached only once the query has opened, so a failed query leaves the old rows in place and
    // the flag unset.
    m_filling = true;
    rows->removeRows(0, rows->rowCount());
    for (; !q.eof(); q.next()) {
        // The items are appended by position, so their order must match the column constants and
        // the header labels: the tick is fifth and CN_ID last.
        QList<QStandardItem*> items;
        auto text = [&](const char* name) {
            auto* item = new QStandardItem(q.fieldByName(QString::fromLatin1(name)).toString());
            item->setEditable(false);
            return item;
        };
        items << text("id") << text("CurrencyName") << text("BaseValue") << text("CurrencyValue");
        auto* visible = new QStandardItem;
        visible->setCheckable(true);
        // This blocks text editing only; the check box still responds to clicks because it is
        // governed by the checkable flag.
        visible->setEditable(false);
        visible->setCheckState(q.fieldByName(QStringLiteral("Visible")).toInt() == 1 ? Qt::Checked : Qt::Unchecked);
        items << visible;
        auto* date = new QStandardItem(q.fieldByName(QStringLiteral("DateCurrency")).toDate().toString(QStringLiteral("dd.MM.yyyy")));
        date->setEditable(false);
        items << date << text("CN_ID");
        rows->appendRow(items);
    }
    m_filling = false;
}

// Switches the mode and reads the list again for the day already in m_day. The date field and its
// button are hidden while all currencies are listed, so the day can be changed only in main-only
// mode.
void CurrencyGuideDialog::setMainOnly(bool mainOnly)
{
    m_mainOnly = mainOnly;
    gridCurrency->setColumnVisible(colVisible, !mainOnly);
    deBegin->setVisible(mainOnly);
    bbYes->setVisible(mainOnly);
    runCommand([this] { reloadList(); });
}

// Shows the tick first and then stores it. After a user's click the box already has this state; a
// direct call sets it here, with the flag keeping itemChanged from calling back.
void CurrencyGuideDialog::setMainCurrency(int row, bool main)
{
    if (row < 0 || row >= rows->rowCount())
        return;
    m_filling = true;
    rows->item(row, colVisible)->setCheckState(main ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
    // A refused change is told and the tick goes back to what is stored.
    bool stored = false;
    runCommand([&] {
        db::Query q(session::connection(), QStringLiteral("update CurrencyCodeName set Visible = :@v where id = :@id"));
        // The key is the id from CurrencyCodeName, not the rate row's id in the first column, so
        // the mark applies to the currency on every day.
        q.bind(QStringLiteral("v"), main ? 1 : 0).bind(QStringLiteral("id"), rows->item(row, colCnId)->text().toInt()).execSQL();
        stored = true;
    });
    // stored is still false if the update did not finish; the tick then returns to the opposite of
    // the requested value.
    if (!stored) {
        m_filling = true;
        rows->item(row, colVisible)->setCheckState(main ? Qt::Unchecked : Qt::Checked);
        m_filling = false;
    }
}

void showCurrencyGuide()
{
    CurrencyGuideDialog* w = CurrencyGuideDialog::instance();
    if (!w)
        w = new CurrencyGuideDialog;
    // Called directly because setChecked raises no toggled signal when rbMain is already checked,
    // as it is in a new window.
    w->setMainOnly(true);
    w->rbMain->setChecked(true);
    // A new window gets its showEvent here and loads today. One that is already visible gets none
    // and keeps its day.
    w->show();
    w->raise();
}
