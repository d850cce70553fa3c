/*
 * Two modal dialogs for mail addresses share one database connection, taken from the main window.
 * The first edits one user's address list: the rows are read into a list widget, the add, edit,
 * delete and move buttons change only that widget, and saving replaces the stored rows as a whole.
 * Leaving without saving therefore loses nothing in the database, and picking another user reloads
 * the widget and drops unsaved changes. The second takes one typed address, looks for it among the
 * contacts and starts the check that fits the user's mail client.
 */
#include "mail/UserMailAddressesDialog.h"

#include "mail/harvest/MailSetupChecks.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These texts are plain UTF-8 bytes, so they have to pass through QString::fromUtf8 before they
// are shown.
const char* const strsAddrTitle1 = "Новый почтовый адрес";
const char* const strsAddrTitle2 = "Введите SMTP-адрес:";
const char* const strsAddrTitle3 = "Изменение почтового адреса";
const char* const strsAddrTitle4 = "Измените SMTP-адрес:";
const char* const strsAddrErr = "Неправильный почтовый адрес.";
// Ends in a space because deleteClick() appends the address and a question mark.
const char* const strsSDelAddr = "Вы уверены, что желаете удалить адрес ";
const char* const strsDelAddr = "Удаление адреса";
const char* const strsErrSmtp = "Введен неправильный SMTP-адрес контакта.";
const char* const strsNoEmail = "Введенный адрес отсутствует в текущей базе.";

db::Connection& addressConn()
{
    return mainWindow()->connection();
}

} // namespace

// ---------------------------------------------------------------- addresses

UserMailAddressesDialog::UserMailAddressesDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPostUserSMTP"));
    setWindowTitle(QStringLiteral("Почтовые адреса пользователя"));
    // exec() deletes the window on return because of this attribute, so run() must not touch its
    // pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(400, 400);
    auto* layout = new QVBoxLayout(this);
    lcUser = new QComboBox(this);
    lcUser->setObjectName(QStringLiteral("lcUser"));
    layout->addWidget(lcUser);
    layout->addWidget(new QLabel(QStringLiteral("Почтовые адреса, с которыми работает пользователь"), this));
    auto* bar = new QToolBar(this);
    auto tool = [this, bar](const char* name, const QString& hint, const QString& text) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setText(text);
        bar->addWidget(b);
        return b;
    };
    tbAdd = tool("tbAdd", QStringLiteral("Добавить позицию в текущий уровень"), QStringLiteral("+"));
    tbEdit = tool("tbEdit", QStringLiteral("Редактировать"), QStringLiteral("…"));
    tbDelete = tool("tbDelete", QStringLiteral("Удалить"), QStringLiteral("−"));
    tbUp = tool("tbUp", QStringLiteral("Вверх"), QStringLiteral("↑"));
    tbDown = tool("tbDown", QStringLiteral("Вниз"), QStringLiteral("↓"));
    layout->addWidget(bar);
    lbAddress = new QListWidget(this);
    lbAddress->setObjectName(QStringLiteral("lbAddress"));
    layout->addWidget(lbAddress, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbExit = new QPushButton(QStringLiteral("Выход"), this);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbExit);
    layout->addLayout(buttons);

    connect(tbAdd, &QToolButton::clicked, this, [this] { addClick(); });
    connect(tbEdit, &QToolButton::clicked, this, [this] { editClick(); });
    connect(tbDelete, &QToolButton::clicked, this, [this] { deleteClick(); });
    connect(tbUp, &QToolButton::clicked, this, [this] { moveClick(-1); });
    connect(tbDown, &QToolButton::clicked, this, [this] { moveClick(1); });
    connect(bbSave, &QPushButton::clicked, this, [this] { showingDbError([this] { saveClick(); }); });
    connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
    // The first load comes before the combo is connected, so loadUser() runs once here and later
    // only when another user is picked.
    prepareOnShow();
    connect(lcUser, &QComboBox::currentIndexChanged, this, [this] { loadUser(); });
    shared::restoreWindowPlace(this);
}

// The place is saved here and not in a button handler, so it is kept whichever way the window was
// closed. The base classes are still intact at this point, so the geometry can be read.
UserMailAddressesDialog::~UserMailAddressesDialog()
{
    shared::saveWindowPlace(this);
}

void UserMailAddressesDialog::run()
{
    UserMailAddressesDialog* w = UserMailAddressesDialog::instance();
    if (!w)
        w = new UserMailAddressesDialog;
    w->exec();
}

void UserMailAddressesDialog::prepareOnShow()
{
    // clear(), addItem() and setCurrentIndex() would each emit currentIndexChanged and could query
    // the addresses again. The signals stay blocked until the method ends, and the direct
    // loadUser() call does the work once.
    const QSignalBlocker block(lcUser);
    lcUser->clear();
    // A null deletion mark counts as 0, so users whose mark was not filled in are offered too.
    db::Query q(addressConn(), QStringLiteral("select id_user, name from tUser where coalesce(\"delete\", 0) = 0 "
                                              "order by name"));
    q.open();
    for (; !q.eof(); q.next())
        lcUser->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_user")));
    // findData() gives -1 when the current user's id is not in the list; the name is tried then.
    // If that fails as well, the index becomes -1, nothing is selected and loadUser() leaves the
    // list empty.
    const int own = lcUser->findData(currentUserId);
    lcUser->setCurrentIndex(own >= 0 ? own : lcUser->findText(currentUserName));
    loadUser();
}

void UserMailAddressesDialog::loadUser()
{
    // Cleared before the index test, so that with no user selected the previous user's addresses
    // do not stay on screen.
    lbAddress->clear();
    if (lcUser->currentIndex() < 0)
        return;
    // The order by id brings back the order of the list as it was saved. It relies on ids growing
    // in the order in which saveClick() inserts the rows.
    db::Query q(addressConn(), QStringLiteral("select smtp_post_address from post_user_smtp where id_user=:@id_user "
                                              "order by id"));
    q.bind(QStringLiteral("id_user"), lcUser->currentData().toInt()).open();
    for (; !q.eof(); q.next())
        lbAddress->addItem(q.fieldByName(QStringLiteral("smtp_post_address")).toString());
}

void UserMailAddressesDialog::addClick()
{
    QString value;
    if (!showInputQuery(QString::fromUtf8(strsAddrTitle1), QString::fromUtf8(strsAddrTitle2), value))
        return;
    // Trimmed before the check, so blanks around a pasted address neither fail it nor reach the
    // database.
    value = value.trimmed();
    if (!isValidEmail(value)) {
        shared::showMessage(QString::fromUtf8(strsAddrErr));
        return;
    }
    lbAddress->addItem(value);
    // The new row becomes current, so edit, delete and the arrows act on it at once.
    lbAddress->setCurrentRow(lbAddress->count() - 1);
}

void UserMailAddressesDialog::editClick()
{
    QListWidgetItem* item = lbAddress->currentItem();
    if (!item)
        return;
    QString value = item->text();
    if (!showInputQueryDefault(QString::fromUtf8(strsAddrTitle3), QString::fromUtf8(strsAddrTitle4), item->text(),
                               value))
        return;
    value = value.trimmed();
    if (!isValidEmail(value)) {
        shared::showMessage(QString::fromUtf8(strsAddrErr));
        return;
    }
    item->setText(value);
    // The first row with this text becomes current. If the same address stands in rows 1 and 4 and
    // row 4 was edited, the selection goes to row 1.
    const QList<QListWidgetItem*> same = lbAddress->findItems(value, Qt::MatchExactly);
    if (!same.isEmpty())
        lbAddress->setCurrentItem(same.first());
}

void UserMailAddressesDialog::deleteClick()
{
    QListWidgetItem* item = lbAddress->currentItem();
    if (!item)
        return;
    if (askUser(QString::fromUtf8(strsSDelAddr) + item->text() + QLatin1Char('?'), MessageKind::Question,
                       MessageButton::Yes | MessageButton::No, QString::fromUtf8(strsDelAddr)) != Answer::Yes)
        return;
    // takeItem() hands the item over to the caller, so it has to be deleted here or it would leak.
    delete lbAddress->takeItem(lbAddress->row(item));
}

// Moves the current row by delta, -1 for up and 1 for down. With rows A, B, C and B current, a
// delta of 1 gives row 1 and target 2: taking B leaves A, C, and inserting at 2 gives A, C, B.
void UserMailAddressesDialog::moveClick(int delta)
{
    const int row = lbAddress->currentRow();
    const int to = row + delta;
    // The bounds are checked before the item is taken out, since a removed item belongs to nobody
    // until it is inserted again. No current row (-1), the top row going up and the bottom row
    // going down all end here.
    if (row < 0 || to < 0 || to >= lbAddress->count())
        return;
    QListWidgetItem* item = lbAddress->takeItem(row);
    lbAddress->insertItem(to, item);
    lbAddress->setCurrentRow(to);
}

void UserMailAddressesDialog::saveClick()
{
    if (lcUser->currentIndex() < 0)
        return;
    const int idUser = lcUser->currentData().toInt();
    db::Connection& conn = addressConn();
    {
        // The delete and the inserts are committed together, so other readers see either the old
        // list or the new one. An empty list runs the delete alone and leaves the user without
        // addresses.
        db::Transaction tx(conn);
        db::Query(conn, QStringLiteral("delete from post_user_smtp where id_user=:@id_user"))
            .bind(QStringLiteral("id_user"), idUser).execSQL();
        // Inserted from top to bottom, because the position in the list is not stored and only the
        // order of the rows carries it.
        for (int i = 0; i < lbAddress->count(); ++i)
            db::Query(conn, QStringLiteral("insert into post_user_smtp (id_user, smtp_post_address) "
                                           "values (:@id_user, :@address)"))
                .bind(QStringLiteral("id_user"), idUser).bind(QStringLiteral("address"), lbAddress->item(i)->text())
                .execSQL();
        tx.commit();
    }
    // Reached only after the commit; if a statement throws, the window stays open with the edited
    // list.
    accept();
}

// ------------------------------------------------------------ extra address

ContactExtraAddressDialog::ContactExtraAddressDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPostUniqueContacts"));
    setWindowTitle(QStringLiteral("Дополнительный почтовый адрес"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 120);
    auto* layout = new QVBoxLayout(this);
    edAddress = new QLineEdit(this);
    edAddress->setObjectName(QStringLiteral("edAddress"));
    layout->addWidget(edAddress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbRun = new QPushButton(QStringLiteral("Выполнить"), this);
    bbExit = new QPushButton(QStringLiteral("Выход"), this);
    buttons->addWidget(bbRun);
    buttons->addWidget(bbExit);
    layout->addLayout(buttons);
    connect(bbRun, &QPushButton::clicked, this, [this] { showingDbError([this] { executeClick(); }); });
    connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
}

void ContactExtraAddressDialog::run()
{
    ContactExtraAddressDialog* w = ContactExtraAddressDialog::instance();
    if (!w)
        w = new ContactExtraAddressDialog;
    w->exec();
}

void ContactExtraAddressDialog::executeClick()
{
    // Both refusals below return without closing the window, so the typed address can be corrected
    // and tried again.
    const QString address = edAddress->text().trimmed();
    if (!isValidEmail(address)) {
        shared::showMessage(QString::fromUtf8(strsErrSmtp));
        return;
    }
    db::Connection& conn = addressConn();
    // The first row of POST_FIELD names the contacts column that holds the address. A column name
    // cannot be bound as a parameter, so it is quoted as an identifier and put into the text. It
    // is lowered first because quoted names keep their case, while PostgreSQL folds unquoted ones
    // to lower case.
    const QString field = db::Query(conn, QStringLiteral("select Field from POST_FIELD limit 1")).run()
                              .valueOrNull(QStringLiteral("Field")).toString().trimmed();
    // Without an e-mail field the count fails as the database reports it.
    const int held = db::Query(conn, QStringLiteral("select count(*) as KOL from contacts where %1::text = :@address")
                                         .arg(db::Connection::quoteIdent(field.toLower())))
                         .bind(QStringLiteral("address"), address).run().valueOrNull(QStringLiteral("KOL")).toInt();
    // The comparison is on the whole column value, so an address that is only part of a longer
    // text is not counted.
    if (held == 0) {
        shared::showMessage(QString::fromUtf8(strsNoEmail));
        return;
    }
    // The user's client decides which check is started. With a value other than these two neither
    // runs, and the window simply closes.
    const QString client = mailsetup::userMailClient(conn, currentUserId);
    if (client == QLatin1String("EMAPI"))
        mailsetup::checkPostUniqueEMail(mainWindow(), address);
    else if (client == QLatin1String("OE"))
        mailsetup::checkPostUniqueEMailOutlookExpress(mainWindow(), address);
    accept();
}
