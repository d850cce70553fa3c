// The HTML card's picture dialogs: the contact's header picture, the picture
// store and adding a picture to it.
#include "card/HtmlCardPictureDialogs.h"

#include "card/CardWindowKit.h"
#include "card/Log.h"
#include "card/HtmlCardWindow.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/CardServices.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace htmlcard {

// Updates first and inserts only when no row was changed, so a contact that already has a picture
// does not get a second row. Both statements share one transaction.
void setHeaderPicture(db::Connection& conn, qint64 contact, const QByteArray& picture)
{
    db::Transaction tx(conn);
    db::Query up(conn, QStringLiteral("update Browser_BigImage set BigImage=:@p where id_contacts=:@c"));
    up.bind(QStringLiteral("p"), picture).bind(QStringLiteral("c"), contact);
    if (up.execSQL() == 0) {
        db::Query in(conn, QStringLiteral("insert into Browser_BigImage (id_contacts, BigImage) values (:@c, :@p)"));
        in.bind(QStringLiteral("p"), picture).bind(QStringLiteral("c"), contact).execSQL();
    }
    tx.commit();
}

// Deletes by contact, not by row id; a contact without a picture is simply left as it is.
void deleteHeaderPicture(db::Connection& conn, qint64 contact)
{
    db::Query q(conn, QStringLiteral("delete from Browser_BigImage where id_contacts=:@c"));
    q.bind(QStringLiteral("c"), contact).execSQL();
}

qint64 addStorePicture(db::Connection& conn, const QString& name, const QByteArray& picture)
{
    // Only the base name: the picture is written into the picture folder
    // under it and nowhere else.
    QString base = name.trimmed();
    // Cuts after the last separator of either kind. For C:\pics\logo.png the slash search gives -1
    // and the backslash search 7, so the text from position 8, logo.png, remains. Without a
    // separator the sum is 0 and the whole name stays.
    base = base.mid(qMax(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\'))) + 1);
    // The insert is run with open rather than execSQL because it returns a row holding the new id.
    // It sets no IntOrder; renumberStore gives the row its place, and a null order sorts to the
    // top.
    db::Query q(conn, QStringLiteral("insert into Browser_Image (Name, BImage) values (:@n, :@p) returning id"));
    q.bind(QStringLiteral("n"), base).bind(QStringLiteral("p"), picture).open();
    const qint64 id = q.fieldByName(QStringLiteral("id")).toLongLong();
    renumberStore(conn);
    return id;
}

void deleteStorePicture(db::Connection& conn, qint64 id)
{
    db::Query q(conn, QStringLiteral("delete from Browser_Image where id=:@id"));
    q.bind(QStringLiteral("id"), id).execSQL();
}

// Makes the order run 1, 2, 3 without gaps or repeats; equal numbers are separated by id. Orders
// null, 2 and 5 become 1, 2 and 3, and the row already at 2 is not written. The "is distinct from"
// test also counts null as different, which a plain inequality would not.
void renumberStore(db::Connection& conn)
{
    conn.exec(QStringLiteral("update Browser_Image b set IntOrder = r.n from "
                             "(select id, row_number() over (order by IntOrder asc nulls first, id) as n "
                             "from Browser_Image) r where b.id = r.id and b.IntOrder is distinct from r.n"));
}

// Swaps the picture's order with its nearest neighbour; up means towards the smaller number. With
// orders 1, 2, 3, moving the third up finds the neighbour at 2, so m is 2 and n is 3: the picture
// gets 2 and the neighbour 3. Gaps do no harm, but equal numbers are never neighbours, so
// renumberStore should have run before.
void moveStorePicture(db::Connection& conn, qint64 id, bool up)
{
    db::Transaction tx(conn);
    db::Query q(conn, up ? QStringLiteral("select o.id, o.IntOrder as m, p.IntOrder as n from Browser_Image p "
                                          "join Browser_Image o on o.IntOrder < p.IntOrder where p.id=:@id "
                                          "order by o.IntOrder desc limit 1")
                         : QStringLiteral("select o.id, o.IntOrder as m, p.IntOrder as n from Browser_Image p "
                                          "join Browser_Image o on o.IntOrder > p.IntOrder where p.id=:@id "
                                          "order by o.IntOrder asc limit 1"));
    q.bind(QStringLiteral("id"), id).open();
    // No neighbour means the picture is already at that end, or the id is unknown; nothing has
    // been written yet.
    if (q.isEmpty())
        return;
    const qint64 other = q.fieldByName(QStringLiteral("id")).toLongLong();
    const int m = q.fieldByName(QStringLiteral("m")).toInt();
    const int n = q.fieldByName(QStringLiteral("n")).toInt();
    db::Query set(conn, QStringLiteral("update Browser_Image set IntOrder=:@o where id=:@id"));
    // Both updates belong to the one transaction, so a failure between them cannot leave two
    // pictures committed with the same number.
    set.bind(QStringLiteral("o"), m).bind(QStringLiteral("id"), id).execSQL();
    set.bind(QStringLiteral("o"), n).bind(QStringLiteral("id"), other).execSQL();
    tx.commit();
}

} // namespace htmlcard

namespace {

db::Connection& repositCn()
{
    return session::connection();
}

// Returns an empty string when the user cancels, so callers have to test the result before reading
// a file. Double quotes are taken out of the path.
QString repositPictureFile(QWidget* parent, const QString& title, const QString& filter)
{
    QString file = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    file.remove(QLatin1Char('"'));
    return file;
}

// The flag separates a file that could not be opened from one that is merely empty, since both
// give empty bytes.
QByteArray repositReadFile(const QString& fileName, bool* ok)
{
    QFile f(fileName);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

// Empty bytes and bytes that Qt cannot decode both end in the "no data" text, and the old pixmap
// is cleared first.
void repositShowPicture(QLabel* view, const QByteArray& bytes)
{
    QPixmap pix;
    if (bytes.isEmpty() || !pix.loadFromData(bytes)) {
        view->setPixmap(QPixmap());
        view->setText(QStringLiteral("Нет данных"));
        return;
    }
    // Fits the picture to the label's present size, taking at least 64 for each side, and enlarges
    // small pictures too. A 480 by 160 picture in a 240 by 160 label is drawn as 240 by 80.
    view->setPixmap(pix.scaled(view->size().expandedTo(QSize(64, 64)), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// ---------------------------------------------------------------------------
// The header picture

HeaderPictureDialog::HeaderPictureDialog(qint64 contact, QWidget* parent)
    : QDialog(parent)
    , contactNumber(contact)
{
    setObjectName(QStringLiteral("frmCardContImage"));
    setWindowTitle(QStringLiteral("Добавить шапку"));
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    tbAdd = cardkit::addRowButton(bar, "tbAdd", QStringLiteral("Добавить"));
    tbDelete = cardkit::addRowButton(bar, "tbDelete", QStringLiteral("Удалить"));
    barRow->addStretch(1);
    lay->addWidget(bar);
    imgView = new QLabel(this);
    imgView->setObjectName(QStringLiteral("imgView"));
    imgView->setAlignment(Qt::AlignCenter);
    imgView->setMinimumSize(240, 160);
    lay->addWidget(imgView, 1);
    // The handlers run inside runCommand, as they read and write the database straight from a
    // click.
    connect(tbAdd, &QToolButton::clicked, this, [this] { runCommand([this] { tbAddClick(); }); });
    connect(tbDelete, &QToolButton::clicked, this, [this] { runCommand([this] { tbDeleteClick(); }); });
    shared::restoreWindowPlace(this);
    prepareOnShow();
}

// Called by the constructor and again after each change, so the label shows what the database
// holds. Should a contact have several rows, the one with the lowest id is shown.
void HeaderPictureDialog::prepareOnShow()
{
    db::Query q(repositCn(), QStringLiteral("select BigImage from Browser_BigImage where id_contacts=:@c order by id"));
    q.bind(QStringLiteral("c"), contactNumber).open();
    repositShowPicture(imgView, q.isEmpty() ? QByteArray() : q.fieldByName(QStringLiteral("BigImage")).toByteArray());
}

// Stores the file's bytes unchanged, then reads them back for display and refreshes the card.
// Returns false, with the stored picture untouched, when the file cannot be opened.
bool HeaderPictureDialog::addRecordBmp(const QString& fileName)
{
    bool ok = false;
    const QByteArray bytes = repositReadFile(fileName, &ok);
    if (!ok)
        return false;
    htmlcard::setHeaderPicture(repositCn(), contactNumber, bytes);
    prepareOnShow();
    headerChanged();
    return true;
}

void HeaderPictureDialog::tbAddClick()
{
    const QString file = repositPictureFile(this, QStringLiteral("Открыть файл (*.bmp, *gif, *jpeg, *png)"),
                                            QStringLiteral("Image (*.bmp *.gif *.jpg *.jpeg *.png)"));
    if (!file.isEmpty() && QFileInfo::exists(file))
        addRecordBmp(file);
}

void HeaderPictureDialog::tbDeleteClick()
{
    htmlcard::deleteHeaderPicture(repositCn(), contactNumber);
    prepareOnShow();
    headerChanged();
}

// Refreshes the HTML card only if it is open on this same contact; a card showing another contact
// is left alone. The header picture is loaded before the card is shown again.
void HeaderPictureDialog::headerChanged()
{
    HtmlCardWindow* html = HtmlCardWindow::instance();
    if (html && html->contactNumber == contactNumber)
        runCommand([html] {
            html->loadHeaderImage();
            html->showCard();
        });
}

// ---------------------------------------------------------------------------
// The picture store

PictureStoreWindow::PictureStoreWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmCardReposit"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Набор рисунков"));
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    QToolButton* add = cardkit::addRowButton(bar, "tbAdd", QStringLiteral("Добавить"));
    QToolButton* del = cardkit::addRowButton(bar, "tbDelete", QStringLiteral("Удалить"));
    QToolButton* top = cardkit::addRowButton(bar, "tbTop", QStringLiteral("Сместить вверх"));
    QToolButton* bottom = cardkit::addRowButton(bar, "tbBottom", QStringLiteral("Сместить вниз"));
    QToolButton* reload = cardkit::addRowButton(bar, "tbReload", QStringLiteral("Загрузка рисунков в TEMP"));
    // The button stays hidden, but its handler is still used: tbAddClick calls it directly.
    reload->hide();
    barRow->addStretch(1);
    lay->addWidget(bar);
    auto* split = new QSplitter(this);
    dbTree = new QListWidget(split);
    dbTree->setObjectName(QStringLiteral("dbTree"));
    imgView = new QLabel(split);
    imgView->setObjectName(QStringLiteral("imgView"));
    imgView->setAlignment(Qt::AlignCenter);
    imgView->setMinimumSize(240, 160);
    lay->addWidget(split, 1);
    // Takes a handler and returns a slot wrapped by cardkit::showingDbErrors, so the five buttons
    // share one way of dealing with database errors.
    auto guarded = [this](void (PictureStoreWindow::*handler)()) { return cardkit::showingDbErrors(this, handler); };
    connect(add, &QToolButton::clicked, this, guarded(&PictureStoreWindow::tbAddClick));
    connect(del, &QToolButton::clicked, this, guarded(&PictureStoreWindow::tbDeleteClick));
    connect(top, &QToolButton::clicked, this, guarded(&PictureStoreWindow::tbTopClick));
    connect(bottom, &QToolButton::clicked, this, guarded(&PictureStoreWindow::tbBottomClick));
    connect(reload, &QToolButton::clicked, this, guarded(&PictureStoreWindow::tbReloadClick));
    // Also fires when code changes the current row, not just on a user's click, unless the list's
    // signals are blocked.
    connect(dbTree, &QListWidget::currentRowChanged, this, [this] { runCommand([this] { showPicture(); }); });
    shared::restoreWindowPlace(this);
}

// Reuses the open window or creates one, and reads the list again in both cases. Closing deletes
// the window, so callers should not hold on to the pointer.
PictureStoreWindow* PictureStoreWindow::run()
{
    PictureStoreWindow* store = instance();
    if (!store)
        store = new PictureStoreWindow;
    store->prepareOnShow();
    store->show();
    store->raise();
    return store;
}

void PictureStoreWindow::closeEvent(QCloseEvent* e)
{
    // The window's place kept: it opens at its default.
    logOnly(lcCard(), [this] { shared::saveWindowPlace(this); });
    QWidget::closeEvent(e);
}

// Rebuilds the whole list and keeps the selection by id, because rows may have moved or gone.
// Numbering comes first, so the list is read in a gapless order, which moveStorePicture relies on
// as well.
void PictureStoreWindow::prepareOnShow()
{
    const qint64 keep = currentId();
    htmlcard::renumberStore(repositCn());
    db::Query q(repositCn(), QStringLiteral("select id, Name, IntOrder from Browser_Image order by IntOrder asc, id"));
    q.open();
    // Clearing and selecting would otherwise fire currentRowChanged and load a picture for each
    // step. With the signals held back, showPicture has to be called by hand at the end.
    QSignalBlocker block(dbTree);
    dbTree->clear();
    for (; !q.eof(); q.next()) {
        auto* item = new QListWidgetItem(q.fieldByName(QStringLiteral("Name")).toString(), dbTree);
        item->setData(Qt::UserRole, q.fieldByName(QStringLiteral("id")));
    }
    selectId(keep);
    // The kept picture was deleted or nothing was selected before, so the first one is taken. An
    // empty store keeps row -1 and shows the "no data" text.
    if (dbTree->currentRow() < 0 && dbTree->count() > 0)
        dbTree->setCurrentRow(0);
    showPicture();
}

// Returns 0 when no row is current; the callers treat that as nothing to act on.
qint64 PictureStoreWindow::currentId() const
{
    QListWidgetItem* item = dbTree->currentItem();
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

// An id that is not in the list leaves the selection as it was. Outside prepareOnShow a change of
// row also loads the picture through the list's signal.
void PictureStoreWindow::selectId(qint64 id)
{
    for (int i = 0; i < dbTree->count(); ++i)
        if (dbTree->item(i)->data(Qt::UserRole).toLongLong() == id)
            dbTree->setCurrentRow(i);
}

// The list holds only names and ids; the bytes are fetched for the selected picture alone. A row
// deleted meanwhile leaves them empty and shows as "no data".
void PictureStoreWindow::showPicture()
{
    const qint64 id = currentId();
    QByteArray bytes;
    if (id > 0) {
        db::Query q(repositCn(), QStringLiteral("select BImage from Browser_Image where id=:@id"));
        q.bind(QStringLiteral("id"), id).open();
        if (!q.isEmpty())
            bytes = q.fieldByName(QStringLiteral("BImage")).toByteArray();
    }
    repositShowPicture(imgView, bytes);
}

// The dialog stores the picture and refreshes this window itself. The call after it runs even when
// the dialog was cancelled.
void PictureStoreWindow::tbAddClick()
{
    AddPictureDialog dialog(this);
    dialog.exec();
    tbReloadClick();
}

void PictureStoreWindow::tbDeleteClick()
{
    const qint64 id = currentId();
    if (id <= 0)
        return;
    htmlcard::deleteStorePicture(repositCn(), id);
    // The rebuilt list no longer has the deleted id, so the selection falls to the first picture,
    // and the numbering closes the gap.
    prepareOnShow();
}

// Works by id rather than row number, as the picture's row differs once the list is rebuilt. At
// either end of the list the order stays unchanged.
void PictureStoreWindow::move(bool up)
{
    const qint64 id = currentId();
    if (id <= 0)
        return;
    htmlcard::moveStorePicture(repositCn(), id, up);
    prepareOnShow();
    selectId(id);
}

void PictureStoreWindow::tbTopClick()
{
    move(true);
}

void PictureStoreWindow::tbBottomClick()
{
    move(false);
}

void PictureStoreWindow::tbReloadClick()
{
    shared::saveBrowserImages();
}

// ---------------------------------------------------------------------------
// Adding a picture

AddPictureDialog::AddPictureDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCardRepositAdd"));
    setWindowTitle(QStringLiteral("Добавить рисунок"));
    auto* form = new QFormLayout(this);
    auto* pick = new QHBoxLayout;
    edImage = new QLineEdit(this);
    edImage->setObjectName(QStringLiteral("edImage"));
    bbImage = new QPushButton(QStringLiteral("..."), this);
    bbImage->setObjectName(QStringLiteral("bbImage"));
    pick->addWidget(edImage, 1);
    pick->addWidget(bbImage);
    form->addRow(QStringLiteral("Рисунок"), pick);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setReadOnly(true);
    form->addRow(QStringLiteral("Имя файла"), edName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbSave = new QPushButton(QStringLiteral("Ок"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    form->addRow(buttons);
    connect(bbImage, &QPushButton::clicked, this, [this] { bbImageClick(); });
    // A database error leaves bbSaveClick before it reaches accept, so the message appears and the
    // dialog stays open with its fields filled.
    connect(bbSave, &QPushButton::clicked, this, [this] {
        try {
            bbSaveClick();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
}

// Sets the path and the name together, so the two agree after a pick. A path that does not exist
// changes neither field; this also covers the empty path of a cancelled file dialog.
void AddPictureDialog::setPictureFile(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return;
    edImage->setText(fileName);
    edName->setText(QFileInfo(fileName).fileName());
}

void AddPictureDialog::bbImageClick()
{
    setPictureFile(repositPictureFile(this, QStringLiteral("Открыть файл (*.bmp, *gif, *jpeg)"),
                                      QStringLiteral("Image (*.bmp *.gif *.jpg *.jpeg *.png)")));
}

// Returns the new picture's id, or 0 when the name is blank or the file could not be opened and
// nothing was stored.
qint64 AddPictureDialog::bbSaveClick()
{
    qint64 id = 0;
    bool ok = false;
    const QByteArray bytes = repositReadFile(edImage->text(), &ok);
    if (!edName->text().trimmed().isEmpty() && ok) {
        id = htmlcard::addStorePicture(repositCn(), edName->text(), bytes);
        if (PictureStoreWindow* store = PictureStoreWindow::instance()) {
            // The list is rebuilt first, since selectId can only find the new picture once it has
            // a row there.
            store->prepareOnShow();
            store->selectId(id);
        }
    }
    accept();
    return id;
}
