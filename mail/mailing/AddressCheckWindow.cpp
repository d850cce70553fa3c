/*
 * Checks the addresses kept in one contact field and lists those that break the client's address
 * rule. The constructor fills the field list from the database; bbYesClick reads the chosen column
 * from all contacts, splits the values into single addresses and passes each to isValidEmail. A
 * double click takes the listed text back to the database to find a contact holding it. While a
 * check runs, progress pumps events, so m_busy keeps a second check from starting and the window
 * from closing under the running one.
 */
#include "mail/mailing/AddressCheckWindow.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcCheckAddr, "tarvix.mail.mailing")

bool checkAddrEdgeChar(QChar c)
{
    return c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_');
}

// A text for a LIKE pattern: its wildcards and the escape character taken literally.
QString checkAddrLikeText(QString text)
{
    // The backslash must be doubled first. "a_b" becomes "a\_b"; were backslashes doubled last,
    // the added one would be doubled too and "_" would be a wildcard again.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return text;
}

} // namespace

bool validEmailChars(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The ranges are plain ASCII, so a Cyrillic letter that looks Latin fails, as do a space,
        // "+" and "@".
        const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '&' || u == '-'
                        || u == '.' || u == '/' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool isValidEmail(const QString& address)
{
    // The first "@" splits the address. A second one lands in the domain, where validEmailChars
    // rejects it.
    const int at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    if (local.isEmpty() || domain.size() < 4)
        return false;
    const int dot = domain.indexOf(QLatin1Char('.')) + 1;   // counted from 1; 0: none
    // At least two characters must follow the first dot. "a.ru" has size 4 and dot 2, and 2 > 2 is
    // false, so it passes; "ab.c" has dot 3, and 3 > 2 rejects it.
    if (dot == 0 || dot > domain.size() - 2)
        return false;
    // front() and back() need non-empty strings, which the length test above ensures.
    if (checkAddrEdgeChar(local.front()) || checkAddrEdgeChar(domain.back()))
        return false;
    return validEmailChars(local) && validEmailChars(domain);
}

AddressCheckWindow::AddressCheckWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCheckPostAddr"));
    // The window deletes itself when closed, so nobody else has to own it, and run builds a new
    // one the next time.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Проверка электронных адресов"));
    setMinimumSize(400, 400);
    // bbYesClick builds its texts from these three members, and no other line in this class gives
    // them a value.
    const NamedString strings[] = {
        {&strrsDfVsego, "Всего:", "Total:"},
        {&strrsDfProv, "Проверено:", "Checked:"},
        {&strrsDfAddr, "Неправильных адресов не найдено.", "No wrong addresses found."},
    };
    applyNamedStrings(strings);

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Поле с адресами"), this));
    dbcbAddr = new QComboBox(this);
    dbcbAddr->setObjectName(QStringLiteral("dbcbAddr"));
    top->addWidget(dbcbAddr, 1);
    root->addLayout(top);
    root->addWidget(new QLabel(QStringLiteral("Неправильные почтовые адреса"), this));
    lbErrors = new QListWidget(this);
    lbErrors->setObjectName(QStringLiteral("lbErrors"));
    root->addWidget(lbErrors, 1);
    pnlRez = new QWidget(this);
    pnlRez->setObjectName(QStringLiteral("pnlRez"));
    auto* rez = new QHBoxLayout(pnlRez);
    lblRez = new QLabel(pnlRez);
    lblRez->setObjectName(QStringLiteral("lblRez"));
    rez->addWidget(lblRez);
    pnlRez->hide();
    root->addWidget(pnlRez);
    auto* buttons = new QHBoxLayout;
    bbYes = new QPushButton(QStringLiteral("Проверить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    bbClose = new QPushButton(QStringLiteral("Отмена"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addStretch();
    buttons->addWidget(bbYes);
    buttons->addWidget(bbClose);
    root->addLayout(buttons);
    connect(bbYes, &QPushButton::clicked, this, &AddressCheckWindow::bbYesClick);
    connect(bbClose, &QPushButton::clicked, this, &QWidget::close);
    connect(lbErrors, &QListWidget::itemDoubleClicked, this, [this] { lbErrorsDblClick(); });

    // Every field; the configured e-mail field chosen, else the first.
    db::Connection& conn = session::connection();
    db::Query fields(conn, QStringLiteral("select Field, Field_Name, id from field_name order by id"));
    fields.open();
    // The list shows the field's title but carries its column name as item data, which is what
    // chosenColumn reads.
    for (; !fields.eof(); fields.next())
        dbcbAddr->addItem(fields.fieldByName(QStringLiteral("Field_Name")).toString().trimmed(),
                          fields.fieldByName(QStringLiteral("Field")).toString());
    db::Query post(conn, QStringLiteral("select fn.Field_Name, pf.Field, fn.id from field_name fn, POST_FIELD pf\n"
                                        "where fn.field=pf.field"));
    post.open();
    if (!post.isEmpty()) {
        // Both sides of this comparison are the untrimmed Field value. When it is not found, the
        // selection stays on the first entry, which the combo box chose as it was filled.
        const int at = dbcbAddr->findData(post.fieldByName(QStringLiteral("Field")).toString());
        if (at >= 0)
            dbcbAddr->setCurrentIndex(at);
    }
    shared::restoreWindowPlace(this);
}

AddressCheckWindow* AddressCheckWindow::run()
{
    AddressCheckWindow* w = AddressCheckWindow::instance();
    if (!w)
        w = new AddressCheckWindow;
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// Empty when the list has no fields; a check then does nothing and a lookup finds no contact.
QString AddressCheckWindow::chosenColumn() const
{
    return dbcbAddr->currentData().toString().trimmed();
}

// User input is held back while the label repaints, so clicks and keys wait until the loop is
// done. Other events still run, which is why m_busy is needed as well.
void AddressCheckWindow::progress(const QString& text)
{
    lblRez->setText(text);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void AddressCheckWindow::bbYesClick()
{
    if (m_busy)
        return;
    m_busy = true;
    try {
        const QString column = chosenColumn();
        if (!column.isEmpty()) {
            // A column name cannot be bound as a parameter, so it is put into the SQL as a quoted,
            // lower-case identifier.
            db::Query q(session::connection(), QStringLiteral("select id_contacts as IDK, cast(%1 as varchar(250)) as RES from contacts")
                                                   .arg(db::Connection::quoteIdent(column.toLower())));
            // Opened before the list is cleared, so a query that fails leaves the former results
            // on show.
            q.open();
            lbErrors->clear();
            pnlRez->show();
            // The values joined, then split into one line per address.
            QString all;
            int read = 0;
            const int rows = q.recordCount();
            for (; !q.eof(); q.next()) {
                // The comma in front keeps neighbouring values apart; the empty part it makes at
                // the very start is dropped below.
                all += QLatin1Char(',') + q.fieldByName(QStringLiteral("RES")).toString().trimmed();
                ++read;
                // The label is refreshed per thousand rows and at the last one: 2500 rows give
                // 1000, 2000 and 2500.
                if (read % 1000 == 0 || read == rows)
                    progress(strrsDfVsego + QLatin1Char(' ') + QString::number(read));
            }
            // Commas, semicolons and carriage returns all end up as one separator. The value "x;
            // y" gives the parts "x" and " y", which are trimmed and checked one by one.
            all.replace(QLatin1Char(','), QLatin1Char('\r'));
            all.replace(QLatin1Char(';'), QLatin1Char('\r'));
            QStringList lines;
            for (const QString& part : all.split(QLatin1Char('\r'))) {
                const QString line = part.trimmed();
                if (!line.isEmpty())
                    lines << line;
            }
            // This total counts addresses, not contacts, so it may differ from the row count shown
            // while reading.
            const QString total = strrsDfVsego + QLatin1Char(' ') + QString::number(lines.size()) + QStringLiteral(". ") + strrsDfProv
                                  + QLatin1Char(' ');
            for (int i = 0; i < lines.size(); ++i) {
                if (!isValidEmail(lines.at(i)))
                    lbErrors->addItem(lines.at(i));
                if ((i + 1) % 1000 == 0 || i + 1 == lines.size())
                    progress(total + QString::number(i + 1));
            }
            pnlRez->hide();
            // The all-clear text is an ordinary list entry, so a double click on it runs the same
            // lookup as on an address.
            if (lbErrors->count() == 0)
                lbErrors->addItem(strrsDfAddr);
        }
    } catch (const db::DbError& e) {
        // Each way out must reset m_busy; left set, it would block further checks and make
        // closeEvent refuse to close the window.
        m_busy = false;
        pnlRez->hide();
        if (e.connectionLost())
            throw;
        qCWarning(lcCheckAddr) << "address check" << e.sqlState() << e.message();
        return;
    } catch (...) {
        m_busy = false;
        pnlRez->hide();
        throw;
    }
    m_busy = false;
}

qint64 AddressCheckWindow::findAddressContact(const QString& address) const
{
    const QString column = chosenColumn();
    QString bare = address;
    // Spaces are taken out here and, by replace, in the stored value, so "x; y" is compared as
    // "x;y".
    bare.remove(QLatin1Char(' '));
    if (column.isEmpty() || bare.isEmpty())
        return 0;
    const QString value = QStringLiteral("replace(%1::text, ' ', '')").arg(db::Connection::quoteIdent(column.toLower()));
    db::Query q(session::connection(), QStringLiteral(
        "select id_contacts as IDK from contacts where lower(%1) = lower(:@a) or %1 ilike :@p1 or %1 ilike :@p2"
        " or %1 ilike :@p3 or %1 ilike :@p4 order by id_contacts limit 1").arg(value));
    // The first test matches a field holding just this address. The patterns cover lists: in "x;y"
    // the part x is found by p4 and y by p2, and p3 and p1 do the same for commas. The lowest
    // contact id wins.
    const QString like = checkAddrLikeText(bare);
    q.bind(QStringLiteral("a"), bare)
        .bind(QStringLiteral("p1"), QStringLiteral("%,") + like + QLatin1Char('%'))
        .bind(QStringLiteral("p2"), QStringLiteral("%;") + like + QLatin1Char('%'))
        .bind(QStringLiteral("p3"), QLatin1Char('%') + like + QStringLiteral(",%"))
        .bind(QStringLiteral("p4"), QLatin1Char('%') + like + QStringLiteral(";%"));
    q.open();
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("IDK")).toLongLong();
}

void AddressCheckWindow::lbErrorsDblClick()
{
    const QListWidgetItem* item = lbErrors->currentItem();
    if (!item || !mainWindow())
        return;
    const qint64 contact = findAddressContact(item->text());
    if (contact <= 0)
        return;
    // A contact without a row in linksTreeContacts is not opened, and the double click has no
    // effect.
    db::Query folder(session::connection(), QStringLiteral("select id_tree from linksTreeContacts where id_contacts=:@id_contacts limit 1"));
    folder.bind(QStringLiteral("id_contacts"), contact).open();
    if (folder.isEmpty())
        return;
    mainWindow()->findIdContacts(contact);
}

void AddressCheckWindow::closeEvent(QCloseEvent* event)
{
    // Closing deletes the window, and bbYesClick would return into a destroyed object if that
    // happened during its event pumping.
    if (m_busy) {
        event->ignore();
        return;
    }
    shared::saveWindowPlace(this);
    QWidget::closeEvent(event);
}
