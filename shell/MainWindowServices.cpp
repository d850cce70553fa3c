// The contacts grid tool bar's outside services: dialling the number being
// looked at, the calculator post, and the start-up's exchange-rate import.
#include "shell/MainWindow.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/HttpClient.h"
#include "shell/Log.h"
#include "shell/OutsideAddresses.h"
#include "shell/RatesImport.h"
#include "shell/ExchangeRates.h"
#include "shell/Messages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QUrl>

namespace {

// The digits of the text as the registered softphone reads them; none
// without a softphone.
QString phoneDigits(const QString& text)
{
    // The softphone's hooks are optional, so each is tested before it is called; without
    // onlyDigits no text counts as a number.
    const auto& phone = IMainWindow::softphone();
    return phone.onlyDigits ? phone.onlyDigits(text) : QString();
}

// A null grid, or one with no current cell, gives an empty string.
QString cellText(QAbstractItemView* grid)
{
    return grid ? grid->currentIndex().data(Qt::DisplayRole).toString() : QString();
}

// False means the widget is null, disabled or hidden, and phoneTexts then stops collecting. True
// means that focus was asked for.
bool focusTo(QWidget* w)
{
    if (!w || !w->isEnabled() || !w->isVisible())
        return false;
    w->setFocus(Qt::OtherFocusReason);
    return true;
}

// A value as the post sends it: dates as the Russian desktop writes them,
// fractions with a decimal comma, null as nothing.
QString postText(const QVariant& v)
{
    // Tested before the type: a null Double would otherwise go out as "0" instead of nothing.
    if (v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Midnight counts as "no time": 5 March 2024 00:00:00 gives "05.03.2024", while 09:07:00
        // on that day gives "05.03.2024 9:07:00".
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    }
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is sent as "0,3", not
    // "0,30000000000000004".
    case QMetaType::Float: return QString::number(v.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    default: return v.toString();
    }
}

} // namespace

// ---- Dialling.

void MainWindow::dialText(const QString& text)
{
    const QString digits = phoneDigits(text.trimmed());
    if (!digits.isEmpty() && softphone().call)
        softphone().call(digits);
}

void MainWindow::showGridStatus(const QString& text)
{
    if (pnlBottom)
        pnlBottom->setText(text);
}

// Gathers candidate texts, not checked numbers; tbPhoneClick sorts out those without digits. An
// open, unrolled card takes precedence and the main grid is then not consulted. The call has side
// effects: it can move the focus and clear the card's remembered link grid.
QStringList MainWindow::phoneTexts()
{
    QStringList texts;
    CardPhoneView card = m_cardLink ? m_cardLink->phoneView() : CardPhoneView{};
    if (card.window && card.window->isVisible() && !card.rolledUp) {
        QWidget* active = card.window->focusWidget();
        // Without an active control, the grid of the active page.
        QAbstractItemView* pageGrid = nullptr;
        if (!active) {
            QWidget* sheet = card.pages ? card.pages->currentWidget() : nullptr;
            // The page's grid is found by name: a sheet called "Calls" must hold a view called
            // "gridCalls". If there is none, or it cannot take the focus, the list stays empty.
            pageGrid = sheet ? sheet->findChild<QAbstractItemView*>(QStringLiteral("grid") + sheet->objectName()) : nullptr;
            if (!focusTo(pageGrid))
                return texts;
            active = pageGrid;
        }
        // With the focus on a scroll area or pbPoint, the cell comes from the link grid used last.
        // Its text is read before the grid is forgotten, so a later click does not take it again.
        if ((qobject_cast<QScrollArea*>(active) || active->objectName() == QLatin1String("pbPoint")) && card.lastLinkGrid) {
            texts << cellText(card.lastLinkGrid);
            if (card.clearLastLinkGrid)
                card.clearLastLinkGrid();
        }
        // Added whatever control is active, so the list may hold this text and a grid cell's
        // together. The cast yields null for a null or non-edit widget, which makes the
        // static_cast below valid.
        if (qobject_cast<QLineEdit*>(card.lastActiveEdit))
            texts << static_cast<QLineEdit*>(card.lastActiveEdit)->text();
        if (auto* grid = qobject_cast<QAbstractItemView*>(active)) {
            QAbstractItemView* target = pageGrid ? pageGrid : grid;
            if (!focusTo(target))
                return texts;
            texts << cellText(target);
        }
        return texts;
    }
    // A negative row or column means no cell is chosen, and nothing is added.
    if (gridOpen() && mainDBGrid->currentSourceRow() >= 0 && mainDBGrid->focusedColumn() >= 0)
        texts << mainGridModel->index(mainDBGrid->currentSourceRow(), mainDBGrid->focusedColumn()).data().toString();
    return texts;
}

void MainWindow::tbPhoneClick()
{
    bool dialled = false;
    for (const QString& text : phoneTexts()) {
        // Records whether some text held digits, not whether a call went through. Without a
        // softphone no text has digits, so the message below appears then too.
        dialled = dialled || !phoneDigits(text.trimmed()).isEmpty();
        dialText(text);
    }
    if (!dialled)
        shared::showMessage(QStringLiteral("Нет номера для набора: выберите ячейку или поле с номером телефона."));
}

// ---- The calculator post.

QString MainWindow::calculatorAddress()
{
    return outside::calculator();
}

QString MainWindow::postAnswerFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/DefaultTarvix.html");
}

// The login comes first, then one pair per field_name row in id order. Each row costs a query of
// its own on Contacts.
QList<QPair<QString, QString>> MainWindow::postQueryFields(qint64 idContacts)
{
    QList<QPair<QString, QString>> fields{{QStringLiteral("user_login"), currentUserName}};
    db::Query all(mainADOConnection, QStringLiteral("select * from field_name order by id"));
    all.open();
    for (all.first(); !all.eof(); all.next()) {
        // A column name cannot be a bound parameter, so it is quoted and placed in the statement's
        // text; the contact's id is bound.
        const QString column = db::Connection::quoteIdent(all.fieldByName(QStringLiteral("Field")).toString().trimmed().toLower());
        const bool guide = db::flagValue(all.fieldByName(QStringLiteral("Guide")));
        // A guide field sends the guide's text, not the id it stores.
        db::Query q(mainADOConnection,
                    guide ? QStringLiteral("select Value as VAL from MultiGuide where cast(id as varchar) in "
                                           "(select cast(%1 as varchar) from Contacts where id_contacts=:@id)").arg(column)
                          : QStringLiteral("select %1 as VAL from Contacts where id_contacts=:@id").arg(column));
        q.bind(QStringLiteral("id"), idContacts).open();
        fields.append({all.fieldByName(QStringLiteral("Field_Name")).toString(), postText(q.valueOrNull(QStringLiteral("VAL")))});
    }
    return fields;
}

void MainWindow::tbPostQueryClick()
{
    if (!gridHasRows() || gridContactId() <= 0)
        return;
    if (calculatorAddress().isEmpty()) {
        shared::showMessage(outside::notSetText(outside::Which::Calculator));
        return;
    }
    if (softphone().prepare)
        softphone().prepare();
    try {
        const QList<QPair<QString, QString>> fields = postQueryFields(gridContactId());
        QStringList lines;
        for (const auto& [name, value] : fields)
            lines << name + QLatin1Char('=') + value;
        shared::showMessage(QStringLiteral("попытка передавать:\n") + lines.join(QLatin1Char('\n')));

        QString address = calculatorAddress();
        // The path added below starts with a slash, so trailing ones are cut: "host//" becomes
        // "host".
        while (address.endsWith(QLatin1Char('/')))
            address.chop(1);
        http::Options options;
        options.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
        options.headers << "Accept: text/html, */*";
        options.cookies = true;
        const http::Reply reply = http::postForm(address + QStringLiteral("/calc/crm.php"), fields, options);
        if (!reply.ok) {
            shared::showMessage(reply.error);
            return;
        }
        // Kept as received: the browser reads the page in its own character set.
        const QString file = postAnswerFile();
        // QSaveFile does not create folders, so the path must exist before the file is opened.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QSaveFile out(file);
        // The page goes to a temporary file that replaces the old answer only on commit. A failed
        // or short write leaves the previous answer whole, and the browser is not opened.
        if (!out.open(QIODevice::WriteOnly) || out.write(reply.body) != reply.body.size() || !out.commit()) {
            shared::showMessage(out.errorString());
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller; other database errors are told here and
        // end only this post.
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
    }
}

// ---- The start-up's exchange rates.

void MainWindow::insertCurrencyRub(const QDate& day)
{
    // The window owns the import, which lives until the window is destroyed; finishing does not
    // delete it.
    auto* import = new ExchangeRatesImport(mainADOConnection.params(), day, this);
    import->start();
}

ExchangeRatesImport::ExchangeRatesImport(const db::ConnectParams& params, const QDate& day, QObject* parent)
    : QObject(parent), m_params(params), m_day(day)
{
    setObjectName(QStringLiteral("RatesImport"));
}

ExchangeRatesImport::~ExchangeRatesImport()
{
    // The worker uses this object's members, and destroying a running QThread aborts the program,
    // so the wait has no time limit.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// To be called once per object: m_thread holds a single thread, the only one the destructor waits
// for.
void ExchangeRatesImport::start()
{
    // Settings are read here, on the GUI thread.
    const QString address = shared::ratesServiceAddress();
    const int timeout = shared::ratesTimeoutSeconds();
    // The worker opens a connection of its own rather than sharing the window's across threads.
    // Both exception types are turned into text inside, since one escaping the thread's function
    // would end the program.
    m_thread = QThread::create([this, address, timeout] {
        QString message;
        try {
            db::Connection conn;
            conn.open(m_params);
            MainWindow::initWorkerSession(conn);
            message = shared::importRates(conn, m_day, address, timeout);
        } catch (const db::DbError& e) {
            // Told as the download's own failures are (the texts are made
            // here, shown on the window's thread).
            message = QStringLiteral("Курсы валют не загружены. ") + shared::dbErrorText(e);
        } catch (const std::exception& e) {
            message = QStringLiteral("Курсы валют не загружены. ") + shared::errorText(e);
        }
        // An empty message means there is nothing to tell. The call is queued, not blocking,
        // because the GUI thread may be waiting for this worker in the destructor; if this object
        // goes first, the queued call is dropped.
        if (!message.isEmpty())
            QMetaObject::invokeMethod(this, [message] { shared::showMessage(message); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

// True when the thread has finished or was never started. A negative time waits without limit;
// 5000 returns false if the import still runs after five seconds.
bool ExchangeRatesImport::wait(int milliseconds)
{
    return !m_thread || m_thread->wait(milliseconds < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(milliseconds));
}
