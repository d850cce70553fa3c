/*
 * Shows the pictures of one position as a strip of thumbnails beside a large view, and in editing
 * mode lets the user add, comment, delete and reorder them. makeImages must be called first: it
 * sets the position that later additions belong to and builds the strip and the list of ids.
 * m_current names the picture in the large view, and the edit, delete and move commands act on it.
 * Adding, deleting and moving write to nGuideBmp and then call makeImages again, so the strip
 * follows the table. Clicks and focus on thumbnails arrive through eventFilter, which passes them
 * to showPicture.
 */
#include "warehouse/PositionPicturesDialog.h"
#include "warehouse/Log.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/FileDrop.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "platform/db/DbError.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
const QString kWarNoPicture = QStringLiteral("Нет изображения");
const QString kWarNoPictureDrop = QStringLiteral("Нет изображения (возможен Drag&Drop)");

// Fits the picture into the box with its proportions kept: 400x200 in a 100x100 box becomes
// 100x50. Bytes that cannot be decoded give a null pixmap, which is returned unscaled.
QPixmap warPixmap(const QByteArray& bytes, const QSize& box)
{
    QPixmap p;
    p.loadFromData(bytes);
    return p.isNull() ? p : p.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
} // namespace

PositionPicturesDialog::PositionPicturesDialog(db::Connection& cn, bool viewOnly, QWidget* parent)
    : QDialog(parent), readOnlyView(viewOnly), m_cn(cn)
{
    setObjectName(QStringLiteral("frmAppearPosition"));
    setMinimumSize(380, 270);
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    // Each button runs a member function through runCommand. The object name is set from the first
    // argument, so the action can be found by it.
    auto command = [this](const char* name, const QString& text, void (PositionPicturesDialog::*handler)()) {
        auto* a = tbMain->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        onTriggered(a, this, [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
    };
    command("tbAdd", QStringLiteral("Добавить"), &PositionPicturesDialog::tbAddClick);
    command("tbEdit", QStringLiteral("Комментарий"), &PositionPicturesDialog::tbEditClick);
    command("tbDelete", QStringLiteral("Удалить"), &PositionPicturesDialog::tbDeleteClick);
    command("tbTop", QStringLiteral("Сдвинуть изображение вверх"), &PositionPicturesDialog::tbTopClick);
    command("tbBottom", QStringLiteral("Сдвинуть изображение вниз"), &PositionPicturesDialog::tbBottomClick);
    layout->addWidget(tbMain);
    tbMain->setVisible(!readOnlyView);

    auto* split = new QSplitter(this);
    pScroller = new QScrollArea(split);
    pScroller->setObjectName(QStringLiteral("pScroller"));
    pScroller->setWidgetResizable(true);
    m_strip = new QWidget;
    new QVBoxLayout(m_strip);
    pScroller->setWidget(m_strip);
    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    lblComment = new QLabel(right);
    lblComment->setObjectName(QStringLiteral("lblComment"));
    rightLayout->addWidget(lblComment);
    imLarge = new QLabel(right);
    imLarge->setObjectName(QStringLiteral("imLarge"));
    imLarge->setAlignment(Qt::AlignCenter);
    imLarge->setMinimumSize(200, 150);
    // Needed for double clicks on the large view and to keep the overlay at its size.
    imLarge->installEventFilter(this);
    rightLayout->addWidget(imLarge, 1);
    // A child of imLarge outside any layout, so its size is set by hand in refreshOnActivate and
    // on each resize of imLarge.
    pnlTextDragDrop = new QLabel(kWarNoPictureDrop, imLarge);
    pnlTextDragDrop->setObjectName(QStringLiteral("pnlTextDragDrop"));
    pnlTextDragDrop->setAlignment(Qt::AlignCenter);
    pnlTextDragDrop->setStyleSheet(QStringLiteral("background: white"));
    pnlTextDragDrop->hide();
    layout->addWidget(split, 1);

    Registry reg(QStringLiteral("frmAppearPosition"));
    // A missing or blank width is stored as 120 before it is read back.
    if (reg.readString(QStringLiteral("WidthPScroller")).trimmed().isEmpty())
        reg.writeString(QStringLiteral("WidthPScroller"), QStringLiteral("120"));
    const int width = reg.readString(QStringLiteral("WidthPScroller")).toInt();
    // Text that is not a number converts to 0, so it falls back to 120 as well. QSplitter uses the
    // two figures as relative weights when they do not add up to its real width.
    split->setSizes({width > 0 ? width : 120, 500});

    // Pictures without a sort value get their id as one. movePicture swaps these values, and a
    // null would leave nothing to swap.
    m_cn.exec(QStringLiteral("update nGuideBmp set id_sort = id where id_sort is null"));
    // Dropping files exists only in editing mode; a read-only window creates no drop handler at
    // all.
    if (!readOnlyView) {
        m_drop = new FileDrop(
            this, [](FileDrop*, const QStringList& files, bool& accept) { accept = acceptsFiles(files); },
            [this](FileDrop*, const QStringList& files) { runCommand([&] { addFiles(files); }); });
    }
    shared::restoreWindowPlace(this);
}

void PositionPicturesDialog::closeEvent(QCloseEvent* e)
{
    // The window's place and the strip's width: the next opening takes the defaults.
    logOnly(lcWarehouse(), [this] {
        Registry(QStringLiteral("frmAppearPosition")).writeString(QStringLiteral("WidthPScroller"),
                                                                  QString::number(pScroller->width()));
        shared::saveWindowPlace(this);
    });
    QDialog::closeEvent(e);
}

// Only the first name decides, and case does not matter: "SCAN.JPG" is accepted, "scan.png" is
// not. The empty check comes first because first() needs an element.
bool PositionPicturesDialog::acceptsFiles(const QStringList& files)
{
    if (files.isEmpty())
        return false;
    const QString ext = QFileInfo(files.first()).suffix().toLower();
    return ext == QLatin1String("bmp") || ext == QLatin1String("gif") || ext == QLatin1String("jpg")
        || ext == QLatin1String("jpeg");
}

// Rebuilds everything from the database, so it also serves as the refresh after a change. The
// selection is lost on the way and falls back to the first picture; callers that want another one
// call showPicture afterwards.
void PositionPicturesDialog::makeImages(qint64 positionId)
{
    shownPositionId = positionId;
    db::Query name(m_cn, QStringLiteral("select NamePos from nGuide where id = :@id"));
    name.setParam(QStringLiteral("id"), positionId);
    name.open();
    setWindowTitle(QStringLiteral("Просмотр и редактирование позиции <%1>").arg(name.valueOrNull(QStringLiteral("NamePos")).toString()));
    // The strip from one query: every picture of the position in its order.
    db::Query q(m_cn, QStringLiteral("select id, CurImage, Message from nGuideBmp where id_guide = :@id order by id_sort, id"));
    q.setParam(QStringLiteral("id"), positionId);
    q.open();
    // Deleting the strip takes all its labels with it, so no pointer to a thumbnail may be kept
    // across this call. They are found by object name instead.
    delete m_strip;
    m_strip = new QWidget;
    auto* layout = new QVBoxLayout(m_strip);
    m_ids.clear();
    for (q.first(); !q.eof(); q.next()) {
        const qint64 id = q.fieldByName(QStringLiteral("id")).toLongLong();
        const QString comment = q.fieldByName(QStringLiteral("Message")).toString();
        auto* image = new QLabel(m_strip);
        image->setObjectName(QStringLiteral("Image%1").arg(id));
        image->setFixedSize(100, 100);
        image->setPixmap(warPixmap(q.fieldByName(QStringLiteral("CurImage")).toByteArray(), QSize(100, 100)));
        image->setToolTip(comment);
        // A label takes no focus by default. With this, Tab as well as a click can reach a
        // thumbnail, and the FocusIn event selects it.
        image->setFocusPolicy(Qt::StrongFocus);
        // eventFilter recognises thumbnails by this property and reads the picture id from it.
        image->setProperty("pictureId", id);
        image->installEventFilter(this);
        auto* label = new QLabel(comment, m_strip);
        label->setObjectName(QStringLiteral("ed%1").arg(id));
        layout->addWidget(image);
        layout->addWidget(label);
        m_ids << id;
    }
    layout->addStretch();
    pScroller->setWidget(m_strip);
    // value(0) gives 0 for an empty list, so a position without pictures has 0 here.
    firstPictureId = m_ids.value(0);
    // Zero means that no picture is selected. It also makes refreshOnActivate below show the first
    // picture of the new strip.
    m_current = 0;
    imLarge->clear();
    imLarge->setText(kWarNoPictureDrop);
    lblComment->clear();
    refreshOnActivate();
}

void PositionPicturesDialog::refreshOnActivate()
{
    // A selection that is still in the strip is kept; the first picture is shown only when there
    // is none or it has gone.
    if (!m_ids.isEmpty() && !m_ids.contains(m_current))
        showPicture(m_ids.first());
    pnlTextDragDrop->setText(readOnlyView ? kWarNoPicture : kWarNoPictureDrop);
    pnlTextDragDrop->resize(imLarge->size());
    pnlTextDragDrop->setVisible(m_ids.isEmpty());
}

QString PositionPicturesDialog::overlayText() const { return pnlTextDragDrop->text(); }
// Tests isHidden() and not isVisible(), so the answer is right even while the dialog itself is not
// on screen.
bool PositionPicturesDialog::overlayVisible() const { return !pnlTextDragDrop->isHidden(); }
QString PositionPicturesDialog::commentText() const { return lblComment->text(); }

void PositionPicturesDialog::showPicture(qint64 id)
{
    db::Query q(m_cn, QStringLiteral("select CurImage, Message from nGuideBmp where id = :@id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    // The picture may have been deleted since the strip was built; the current view and selection
    // then stay as they are.
    if (q.isEmpty())
        return;
    // Must be set before setFocus below. The FocusIn event that follows comes back through
    // eventFilter, which calls showPicture again only for an id other than m_current.
    m_current = id;
    imLarge->setPixmap(warPixmap(q.fieldByName(QStringLiteral("CurImage")).toByteArray(), imLarge->size()));
    lblComment->setText(q.fieldByName(QStringLiteral("Message")).toString());
    if (auto* image = m_strip->findChild<QLabel*>(QStringLiteral("Image%1").arg(id)))
        image->setFocus();
}

qint64 PositionPicturesDialog::addRecordBmp(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Не удалось прочитать файл %1").arg(fileName).toStdString());
    const QByteArray bytes = f.readAll();
    // A read can fail midway after a successful open, so this check keeps a truncated picture out
    // of the table.
    if (f.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Не удалось прочитать файл %1").arg(fileName).toStdString());
    // The row with its bytes and its sort value in one statement.
    db::Query q(m_cn, QStringLiteral(
        "with n as (select nextval(pg_get_serial_sequence('nguidebmp', 'id')) as id) "
        "insert into nGuideBmp (id, id_guide, Message, CurImage, id_sort) "
        "select n.id, :@id_guide, '', :@img, n.id from n returning id as RES"));
    // The sequence is read once in the with clause, so id and id_sort get the same number. The
    // sort values in use are ids or swapped ids, so a higher new number puts the picture at the
    // end of the strip.
    q.setParam(QStringLiteral("id_guide"), shownPositionId);
    q.setParam(QStringLiteral("img"), bytes);
    q.open();
    return q.fieldByName(QStringLiteral("RES")).toLongLong();
}

// Goes through the files one by one and collects a reason for each that was not stored. If the
// first of three is stored and the server refuses the second, the third is not tried: the result
// is 1, and the message gives the server's text followed by the second and third names.
int PositionPicturesDialog::addFiles(const QStringList& files)
{
    qint64 last = 0;
    int added = 0;
    // A file that cannot be read is named with its reason; the others are
    // added all the same. A refusal of the server ends the adding.
    QStringList refused;
    QString stopped;
    for (QString file : files) {
        file.remove(QLatin1Char('"'));
        const QFileInfo info(file);
        QString why;
        // After a refusal by the server the remaining files are only listed, without touching the
        // disk or the database.
        if (!stopped.isEmpty())
            why = QStringLiteral("не добавлен");
        else if (!info.exists())
            why = QStringLiteral("файл не найден");
        else if (info.isDir())
            why = QStringLiteral("это папка, а не файл");
        else if (!info.isReadable())
            why = QStringLiteral("нет права чтения файла");
        else {
            try {
                last = addRecordBmp(file);
                ++added;
                continue;
            } catch (const db::DbError& e) {
                // Without a connection nothing more can be stored or reloaded, so the error goes
                // to the caller instead of into the list.
                if (e.connectionLost())
                    throw;
                stopped = shared::dbErrorText(e);
                why = QStringLiteral("не добавлен");
            } catch (const std::exception&) {
                why = QStringLiteral("файл не удалось прочитать");
            }
        }
        refused << QStringLiteral("«%1»: %2").arg(QDir::toNativeSeparators(file), why);
    }
    if (added > 0) {
        pnlTextDragDrop->hide();
        // makeImages selects the first picture, so the last one added has to be shown after it.
        makeImages(shownPositionId);
        showPicture(last);
    }
    // Shown after the strip is rebuilt, so the pictures that were added are already in place
    // behind the message.
    if (!refused.isEmpty())
        shared::showMessage((stopped.isEmpty() ? QString() : stopped + QLatin1Char('\n'))
                            + QStringLiteral("Не добавлены файлы:\n") + refused.join(QLatin1Char('\n')));
    return added;
}

void PositionPicturesDialog::tbAddClick()
{
    if (readOnlyView)
        return;
    QFileDialog dialog(this, QStringLiteral("Открыть файл (*.bmp, *gif, *jpeg)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Image (*.bmp *.gif *.jpg *.jpeg)"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    addFiles(dialog.selectedFiles());
}

void PositionPicturesDialog::tbEditClick()
{
    // With no picture selected there is no row to update.
    if (m_ids.isEmpty() || m_current <= 0) {
        imLarge->setText(kWarNoPictureDrop);
        return;
    }
    QString text = lblComment->text();
    if (!showInputQuery(QStringLiteral("Комментарий"), QStringLiteral("Введите комментарий к изображению:"), text))
        return;
    db::Query q(m_cn, QStringLiteral("update nGuideBmp set Message = :@Message where id = :@id"));
    q.setParam(QStringLiteral("Message"), text.left(250));
    q.setParam(QStringLiteral("id"), m_current);
    q.execSQL();
    lblComment->setText(text);
    // The label is changed in place, so a new comment needs no rebuild and the selection stays.
    if (auto* label = m_strip->findChild<QLabel*>(QStringLiteral("ed%1").arg(m_current)))
        label->setText(text);
}

void PositionPicturesDialog::tbDeleteClick()
{
    if (readOnlyView || m_current <= 0)
        return;
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить изображение?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       QStringLiteral("Delete")) == Answer::Cancel)
        return;
    db::Query q(m_cn, QStringLiteral("delete from nGuideBmp where id = :@id"));
    q.setParam(QStringLiteral("id"), m_current);
    q.execSQL();
    // The rebuild selects the first remaining picture, or shows the overlay when none is left.
    makeImages(shownPositionId);
}

// Swaps the current picture with its neighbour in the strip. With ids 4, 7, 9 and 7 selected, up
// pairs it with 4 and down with 9.
void PositionPicturesDialog::movePicture(bool up)
{
    if (readOnlyView || m_current <= 0)
        return;
    const int i = int(m_ids.indexOf(m_current));
    const int j = up ? i - 1 : i + 1;
    // Nothing happens at either end of the strip, or when the current picture is not in the list.
    if (i < 0 || j < 0 || j >= m_ids.size())
        return;
    const qint64 a = m_current;
    const qint64 b = m_ids.at(j);
    // One statement: the two pictures swap their sort values.
    db::Query q(m_cn, QStringLiteral(
        "update nGuideBmp t set id_sort = s.other from (select x.id, y.id_sort as other from nGuideBmp x, nGuideBmp y "
        "where (x.id, y.id) in ((:@a, :@b), (:@b, :@a))) s where t.id = s.id"));
    // The inner select pairs each picture with the other's sort value. With a at 7 and b at 4 it
    // yields a with 4 and b with 7. Both old values are read before either row changes, so no
    // temporary value is needed.
    q.setParam(QStringLiteral("a"), a);
    q.setParam(QStringLiteral("b"), b);
    q.execSQL();
    makeImages(shownPositionId);
    // The rebuild has moved the selection to the first picture; this returns it to the moved one,
    // so repeated presses keep moving the same picture.
    showPicture(a);
}

void PositionPicturesDialog::tbTopClick() { movePicture(true); }
void PositionPicturesDialog::tbBottomClick() { movePicture(false); }

bool PositionPicturesDialog::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w != imLarge && w->property("pictureId").isValid()) {
        const qint64 id = w->property("pictureId").toLongLong();
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
            // A click can bring both a FocusIn and a press. The second finds the id already
            // current and does not load the picture again.
            if (id != m_current)
                runCommand([&] { showPicture(id); });
        } else if (event->type() == QEvent::MouseButtonDblClick && !readOnlyView) {
            runCommand([this] { tbEditClick(); });
            // Returning true ends the event here; single clicks and focus changes go on to normal
            // handling.
            return true;
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                runCommand([this] { tbEditClick(); });
                return true;
            }
        }
    } else if (watched == imLarge) {
        if (event->type() == QEvent::MouseButtonDblClick && !readOnlyView)
            runCommand([this] { tbEditClick(); });
        else if (event->type() == QEvent::Resize)
            pnlTextDragDrop->resize(imLarge->size());
    }
    return QDialog::eventFilter(watched, event);
}
