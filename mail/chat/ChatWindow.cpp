/*
 * A chat window that talks to other users through database tables: messages are rows of
 * talk_message, presence comes from Talk_User and CurrentTalkUser. Opening fills the user list,
 * and choosing a user moves that partner's unread messages into the transcript and marks them
 * read. Sending inserts a row, adds it to the transcript and then notifies. The refresh methods
 * read the list again and write it into the same grid. Only one transcript is on screen; the
 * others wait in hidden text fields, and m_shown tells whose is displayed.
 */
#include "mail/chat/ChatWindow.h"
#include "shell/ChatPresence.h"

#include "mail/chat/ChatHistoryDialog.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/IconList.h"
#include "shell/MainMenu.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMailChat, "tarvix.mail.chat")

namespace {

// Status codes: button hint and image.
struct TalkStatus {
    const char* hint;
    int image;
};
// The position is the status code stored in CurrentTalkUser.TypeSost, so reordering the entries
// would change what stored codes mean. Code 3, for example, gives the telephone hint and image 10.
constexpr TalkStatus kTalkStatuses[10] = {
    {"Отсутствую", 2},      {"На связи", 1},       {"Проблемы", 11},         {"Беседую по телефону", 10},
    {"Слушаю музыку", 14},  {"Перерыв", 9},        {"Занят", 15},            {"Не могу говорить", 16},
    {"Работаю", 12},        {"Обед", 13},
};

// The id, code and flag columns are hidden and hold the state of a row as text. The image and
// unread columns hold no text; the delegate paints them from that state. fillRow() lists its
// values in this same order.
enum TalkColumn { TalkColId = 0, TalkColImage = 1, TalkColName = 2, TalkColUnread = 3, TalkColCode = 4, TalkColFlag = 5 };

// The window's images: presence colours, the unread mark (4).
QIcon talkImage(int index)
{
    // The index is used without a check and must lie between 0 and 16, which is the range build()
    // asks for.
    static const QColor colours[17] = {Qt::gray,        QColor(0, 170, 0),  QColor(170, 170, 170), Qt::darkGray,
                                       QColor(230, 190, 0), Qt::darkGray,   Qt::darkGray,          Qt::darkGray,
                                       Qt::darkGray,    QColor(0, 150, 220), QColor(120, 60, 200), QColor(220, 0, 0),
                                       QColor(0, 90, 160), QColor(230, 120, 0), QColor(200, 0, 160), QColor(150, 0, 0),
                                       QColor(90, 90, 90)};
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colours[index]);
    // The unread mark is drawn as an envelope: a rectangle with two lines that meet at (8, 9). The
    // other indexes become a plain coloured disc.
    if (index == ChatWindow::unreadImage) {
        p.drawRect(1, 3, 14, 10);
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(1, 3, 8, 9);
        p.drawLine(8, 9, 15, 3);
    } else {
        p.drawEllipse(2, 2, 12, 12);
    }
    return QIcon(pix);
}

// Draws the presence and unread pictures over cells that have no text of their own. It asks the
// window for the state of the row and owns neither the window nor the images.
class TalkUserDelegate : public QStyledItemDelegate {
public:
    TalkUserDelegate(ChatWindow* talk, IconList* images, QObject* parent)
        : QStyledItemDelegate(parent), m_talk(talk), m_images(images) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class paints first, because its background and selection would otherwise cover
        // the picture.
        QStyledItemDelegate::paint(painter, option, index);
        int image = -1;
        QPoint at = option.rect.topLeft() + QPoint(0, 2);
        if (index.column() == TalkColImage) {
            image = m_talk->rowImage(index.row());
            // The column is 32 pixels wide and the picture 16, so a shift of 8 centres it.
            at.rx() += 8;
        } else if (index.column() == TalkColUnread && m_talk->rowUnread(index.row())) {
            image = ChatWindow::unreadImage;
        }
        if (image >= 0)
            painter->drawPixmap(at, m_images->icon(image).pixmap(m_images->size()));
    }

private:
    ChatWindow* m_talk;
    IconList* m_images;
};

// A cell without an item reads as empty text. The number conversions in rowUser() and rowImage()
// then fail and give their "nothing" values, which is how the blank row of an empty list is
// handled.
QString talkCell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

ChatWindow::ChatWindow(db::Connection& conn, int userId, QWidget* parent)
    : QWidget(parent, Qt::Window), m_conn(conn), m_user(userId)
{
    setObjectName(QStringLiteral("frmTalk"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Беседа"));
    setFont(QFont(QStringLiteral("Verdana"), 8));
    resize(712, 459);
    // The widgets have to exist before the saved panel sizes below can be applied to the
    // splitters.
    build();
    // Geometry and the two panel sizes: the window opens at its default
    // size when they cannot be read.
    logOnly(lcMailChat(), [this] {
        shared::restoreWindowPlace(this);
        Registry reg(QStringLiteral("frmTalk"));
        bool okLeft = false, okHeight = false;
        const int left = reg.readString(QStringLiteral("PanelLeft")).toInt(&okLeft);
        const int height = reg.readString(QStringLiteral("PanelHeight")).toInt(&okHeight);
        // A missing, unreadable or non-positive value leaves the default from build(). The other
        // side gets the rest of the width but at least 100: with a width of 712, a left panel of
        // 220 leaves 492, while 650 would leave 62 and gives 100.
        if (okLeft && left > 0)
            splitLeft->setSizes({left, qMax(100, width() - left)});
        if (okHeight && height > 0)
            splitAnswer->setSizes({height, qMax(40, this->height() - height)});
    });
}

ChatWindow::~ChatWindow()
{
    // Created in build() without a parent, so Qt does not free it.
    delete imageList;
}

// Opens the window without blocking the caller. One that already exists is only brought to the
// front, so its transcript and a half-typed answer stay as they were.
ChatWindow* ChatWindow::run()
{
    ChatWindow* w = ChatWindow::instance();
    if (!w) {
        w = new ChatWindow(session::connection(), currentUserId);
        w->prepareOnShow();
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void ChatWindow::build()
{
    // Comes first because the picture, the status buttons and the delegate below all take their
    // images from it.
    imageList = new IconList(QSize(16, 16));
    // The count must match the colour table in talkImage().
    for (int i = 0; i < 17; ++i)
        imageList->add(talkImage(i));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    splitLeft = new QSplitter(Qt::Horizontal, this);
    root->addWidget(splitLeft, 1);

    pnlLeft = new QWidget(splitLeft);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    auto* left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(2, 2, 2, 2);
    auto* picture = new QLabel(pnlLeft);
    picture->setPixmap(imageList->icon(1).pixmap(32, 32));
    left->addWidget(picture);
    auto* tbIcons = new QWidget(pnlLeft);
    tbIcons->setObjectName(QStringLiteral("tbIcons"));
    auto* icons = new QGridLayout(tbIcons);
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(1);
    for (int code = 0; code < 10; ++code) {
        tb[code] = new QToolButton(tbIcons);
        tb[code]->setObjectName(QStringLiteral("tb%1").arg(code));
        // A click toggles a checkable button by itself; mButtonDown() afterwards makes sure that
        // exactly the chosen one is down.
        tb[code]->setCheckable(true);
        tb[code]->setAutoRaise(true);
        tb[code]->setToolTip(QString::fromUtf8(kTalkStatuses[code].hint));
        tb[code]->setIcon(imageList->icon(kTalkStatuses[code].image));
        // Two rows of five: code 7 goes to row 1, column 2.
        icons->addWidget(tb[code], code / 5, code % 5);
        connect(tb[code], &QToolButton::clicked, this, [this, code] { statusClick(code); });
    }
    left->addWidget(tbIcons, 0, Qt::AlignLeft);
    // The grid starts with one blank row. Its id reads as 0, which refreshUsers() takes as the
    // sign that no users are listed yet.
    gridUser = new QTableWidget(1, 6, pnlLeft);
    gridUser->setObjectName(QStringLiteral("gridUser"));
    gridUser->horizontalHeader()->hide();
    gridUser->verticalHeader()->hide();
    gridUser->verticalHeader()->setDefaultSectionSize(18);
    gridUser->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridUser->setSelectionMode(QAbstractItemView::SingleSelection);
    gridUser->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridUser->setShowGrid(false);
    for (int c : {int(TalkColId), int(TalkColCode), int(TalkColFlag)})
        gridUser->setColumnHidden(c, true);
    gridUser->setItemDelegate(new TalkUserDelegate(this, imageList, gridUser));
    left->addWidget(gridUser, 1);
    // cellClicked comes from the mouse only. Code that changes the row with setCurrentCell() has
    // to call gridUserClick() itself to open the talk.
    connect(gridUser, &QTableWidget::cellClicked, this, [this] { gridUserClick(); });

    auto* right = new QWidget(splitLeft);
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    pnlTopQuestion = new QLabel(right);
    pnlTopQuestion->setObjectName(QStringLiteral("pnlTopQuestion"));
    bbHist = new QPushButton(QStringLiteral("История"), right);
    bbHist->setObjectName(QStringLiteral("bbHist"));
    top->addWidget(pnlTopQuestion, 1);
    top->addWidget(bbHist);
    rightBox->addLayout(top);
    splitAnswer = new QSplitter(Qt::Vertical, right);
    auto* pnlQuestion = new QWidget(splitAnswer);
    pnlQuestion->setObjectName(QStringLiteral("pnlQuestion"));
    auto* questionBox = new QVBoxLayout(pnlQuestion);
    questionBox->setContentsMargins(0, 0, 0, 0);
    reQuestion = new QTextEdit(pnlQuestion);
    reQuestion->setObjectName(QStringLiteral("reQuestion"));
    reQuestion->setReadOnly(true);
    QPalette pal = reQuestion->palette();
    pal.setColor(QPalette::Base, QColor(243, 243, 243));
    reQuestion->setPalette(pal);
    questionBox->addWidget(reQuestion);
    reAnswer = new QTextEdit(splitAnswer);
    reAnswer->setObjectName(QStringLiteral("reAnswer"));
    // Only plain text is sent, so formatting from pasted text is not taken over.
    reAnswer->setAcceptRichText(false);
    rightBox->addWidget(splitAnswer, 1);
    connect(bbHist, &QPushButton::clicked, this, &ChatWindow::bbHistClick);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 4, 4, 4);
    lmdOfficeButton = new QPushButton(QStringLiteral("Отправить всем"), this);
    lmdOfficeButton->setObjectName(QStringLiteral("LmdOfficeButton"));
    bbSend = new QPushButton(QStringLiteral("Отправить"), this);
    bbSend->setObjectName(QStringLiteral("bbSend"));
    bbSend->setToolTip(QStringLiteral("Control+Enter"));
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bottom->addWidget(lmdOfficeButton);
    bottom->addStretch(1);
    bottom->addWidget(bbSend);
    bottom->addWidget(bbNone);
    root->addLayout(bottom);
    connect(lmdOfficeButton, &QPushButton::clicked, this, &ChatWindow::sendTalkAll);
    connect(bbSend, &QPushButton::clicked, this, &ChatWindow::sendTalk);
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    // The filter is put on each widget that may hold the focus here, so Ctrl+Enter sends from both
    // text fields and from both buttons.
    for (QWidget* w : {static_cast<QWidget*>(reAnswer), static_cast<QWidget*>(reQuestion),
                       static_cast<QWidget*>(bbSend), static_cast<QWidget*>(bbNone)})
        w->installEventFilter(this);
    // Mouse presses in a text field are delivered to its viewport, so watching the field alone
    // would miss them.
    reAnswer->viewport()->installEventFilter(this);
    pnlLeftResize();
    // The defaults add up to the 712 pixels set in the constructor, which may replace them with
    // saved sizes afterwards.
    splitLeft->setSizes({220, 492});
    splitAnswer->setSizes({300, 100});
}

bool ChatWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Key_Return is the main key and Key_Enter the one on the number pad.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            sendTalk();
            // The key is consumed, otherwise the answer field would handle it as well.
            return true;
        }
    }
    // A click into the answer field or a key released there: the mark of the
    // current row goes.
    const bool answer = watched == reAnswer || watched == reAnswer->viewport();
    // talkOpen() marks messages as read in the database but leaves the picture in the list, so the
    // user can still see who wrote. Acting in the answer field shows the message was noticed and
    // removes the picture. Only the cell changes here; the next full refresh writes the flag from
    // the database again.
    if (answer && (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonPress)) {
        const int row = gridUser->currentRow();
        if (row >= 0 && gridUser->item(row, TalkColFlag)) {
            gridUser->item(row, TalkColFlag)->setText(QStringLiteral("0"));
            gridUser->viewport()->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Codes outside 0 to 9 give -1, which the delegate takes as "draw nothing".
int ChatWindow::statusImage(int code)
{
    return code >= 0 && code < 10 ? kTalkStatuses[code].image : -1;
}

// Refresh interval in seconds. A missing or non-numeric setting gives 60, and numbers below 5 are
// raised to 5: "2" becomes 5, "90" stays 90.
int ChatWindow::talkSeconds()
{
    bool ok = false;
    const int seconds = Registry().readString(QStringLiteral("Talk_Sec")).trimmed().toInt(&ok);
    if (!ok)
        return 60;
    return qMax(5, seconds);
}

// Appends text at the end of a transcript in one colour. It works through its own cursor, so the
// place of the user's cursor or selection does not decide where the text lands.
void ChatWindow::addColoredLine(QTextEdit* edit, const QString& text, int size, const QColor& color)
{
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(color);
    format.setFontPointSize(size);
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    // Each call adds line(s): a new paragraph unless the document is still empty.
    if (!edit->document()->isEmpty() || edit->property("talkLines").toBool())
        cursor.insertBlock();
    // An empty line added first leaves the document looking empty, so isEmpty() alone would lose
    // that line. This property remembers that something was added; talkOpen() resets it together
    // with the text.
    edit->setProperty("talkLines", true);
    QString lines = text;
    // The pair is replaced before the single \r, or one Windows line end would turn into two
    // breaks. "a\r\nb\rc" becomes three lines.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    cursor.insertText(lines, format);
    // Moves the visible cursor to the end as well, so the newest text comes into view.
    edit->setTextCursor(cursor);
}

int ChatWindow::userRows() const { return gridUser->rowCount(); }

// Gives 0 for a row without a user, and callers treat 0 as "nobody".
int ChatWindow::rowUser(int row) const
{
    bool ok = false;
    const int id = talkCell(gridUser, row, TalkColId).toInt(&ok);
    return ok ? id : 0;
}

int ChatWindow::rowImage(int row) const
{
    bool ok = false;
    const int code = talkCell(gridUser, row, TalkColCode).toInt(&ok);
    return ok ? statusImage(code) : -1;
}

bool ChatWindow::rowUnread(int row) const { return talkCell(gridUser, row, TalkColFlag) == QLatin1String("1"); }

// Only makes the row current; the talk is opened by a following gridUserClick(). False means the
// user is not in the list, and the current row is left alone.
bool ChatWindow::selectUser(int idUser)
{
    for (int row = 0; row < gridUser->rowCount(); ++row)
        if (rowUser(row) == idUser) {
            gridUser->setCurrentCell(row, TalkColName);
            return true;
        }
    return false;
}

// 0 covers both no current row and the blank row of an empty list, so callers need a single test.
int ChatWindow::currentPartner() const
{
    const int row = gridUser->currentRow();
    return row >= 0 ? rowUser(row) : 0;
}

// ---- The database side.

QList<ChatWindow::UserRow> ChatWindow::readUsers()
{
    // ACT is 0 when the user has no nonzero SPID in Talk_User, otherwise the highest status, which
    // may be null. CountNotRead is not a count but 0 or 1: whether an unread message from that
    // user to this one exists. Only users with rows in both presence tables are listed. Sorting by
    // id after the name keeps namesakes in a fixed order, which matters because refreshUsers()
    // fills rows by position.
    db::Query q(m_conn, QStringLiteral(
        "select u.id_user, u.name, "
        "  case when coalesce((select max(t.SPID) from Talk_User t where t.id_user=u.id_user),0)=0 then 0 "
        "       else (select max(c.TypeSost) from CurrentTalkUser c where c.id_user=u.id_user) end as ACT, "
        "  case when exists (select 1 from talk_message m where m.id_user_sour=u.id_user "
        "       and m.id_user_dest=:@id_user and coalesce(m.ReadMessage,0)=0) then 1 else 0 end as CountNotRead "
        "from tUser u "
        "where u.id_user<>:@id_user and coalesce(u.\"delete\",0)=0 "
        "  and exists (select 1 from Talk_User t where t.id_user=u.id_user) "
        "  and exists (select 1 from CurrentTalkUser c where c.id_user=u.id_user) "
        "order by u.name, u.id_user"));
    q.bind(QStringLiteral("id_user"), m_user).open();
    QList<UserRow> rows;
    for (q.first(); !q.eof(); q.next())
        rows << UserRow{q.fieldByName(QStringLiteral("id_user")).toInt(), q.fieldByName(QStringLiteral("name")).toString(),
                        q.fieldByName(QStringLiteral("ACT")), q.fieldByName(QStringLiteral("CountNotRead")).toInt() == 1};
    return rows;
}

void ChatWindow::fillRow(int row, const UserRow& u)
{
    // A null status stays empty text and not "0", so the row gets no picture instead of the one
    // for absence.
    const QString act = u.act.isNull() ? QString() : QString::number(u.act.toInt());
    const QString values[6] = {QString::number(u.id), QString(), u.name, QString(), act,
                               u.unread ? QStringLiteral("1") : QStringLiteral("0")};
    for (int c = 0; c < 6; ++c) {
        // Items are created once and reused, so a refresh only changes their texts.
        if (!gridUser->item(row, c))
            gridUser->setItem(row, c, new QTableWidgetItem);
        gridUser->item(row, c)->setText(values[c]);
    }
}

// First fill of a new window. The list has to be in the grid before the hidden transcripts are
// created and before a row is opened, since both read user ids from its rows.
void ChatWindow::prepareOnShow()
{
    // Present from the login on; the window refreshes the rows all the same.
    chatpresence::markPresent(m_conn, m_user);
    // Kept for the heading of sent messages, so sendTalk() needs no query for it.
    m_ownName = db::Query(m_conn, QStringLiteral("select name from tUser where id_user=:@id_user"))
                    .bind(QStringLiteral("id_user"), m_user)
                    .run()
                    .valueOrNull(QStringLiteral("name"))
                    .toString();

    const QList<UserRow> users = readUsers();
    int unreadRow = -1;
    gridUser->clearContents();
    // At least one row stays, so an empty list leaves the blank row described by an id of 0.
    gridUser->setRowCount(qMax(1, int(users.size())));
    for (int row = 0; row < users.size(); ++row) {
        fillRow(row, users[row]);
        // The last match wins: with unread messages in rows 1 and 4, row 4 is opened.
        if (users[row].unread)
            unreadRow = row;
    }
    createRichEditComponent();
    initTbIcons();
    // The timer belongs to the main window and may not exist. Its interval is in milliseconds,
    // hence the factor.
    if (mainWindow() && mainWindow()->chatTimer())
        mainWindow()->chatTimer()->setInterval(talkSeconds() * 1000);
    // Opening the row also marks its messages as read. Without unread messages no talk is opened
    // and the user picks one.
    if (unreadRow >= 0) {
        gridUser->setCurrentCell(unreadRow, TalkColName);
        gridUserClick();
    }
}

// Makes sure that each listed user has a hidden transcript. Existing ones are found by name and
// keep their text, so calling it on each refresh does no harm.
void ChatWindow::createRichEditComponent()
{
    for (int row = 0; row < gridUser->rowCount(); ++row)
        if (const int id = rowUser(row))
            buffer(id, true);
}

// Finds a user's stored transcript by object name, for example memoUser42 for id 42. The field is
// a hidden child of the window and is freed with it. Without create, a user who has none gives
// null.
QTextEdit* ChatWindow::buffer(int idUser, bool create)
{
    const QString name = QStringLiteral("memoUser%1").arg(idUser);
    // Only direct children are searched, because that is where these fields are created; the
    // visible text fields lie deeper.
    auto* memo = findChild<QTextEdit*>(name, Qt::FindDirectChildrenOnly);
    if (!memo && create) {
        memo = new QTextEdit(this);
        memo->setObjectName(name);
        memo->hide();
    }
    return memo;
}

void ChatWindow::initTbIcons()
{
    bool ok = false;
    const int code = db::Query(m_conn, QStringLiteral("select TypeSost from CurrentTalkUser where id_user=:@id_user"))
                         .bind(QStringLiteral("id_user"), m_user)
                         .run()
                         .valueOrNull(QStringLiteral("TypeSost"))
                         .toString()
                         .toInt(&ok);
    // No row, a null or a code outside the ten buttons falls back to code 0.
    mButtonDown(ok && code >= 0 && code < 10 ? code : 0);
}

// Sets all ten buttons, which also presses a button again that its own click had just released.
// setChecked() does not emit clicked, so this does not lead back to statusClick().
void ChatWindow::mButtonDown(int code)
{
    for (int i = 0; i < 10; ++i)
        tb[i]->setChecked(i == code);
}

// Stores the status first and moves the buttons after it. The update changes an existing presence
// row and adds none, so a user without one has nothing stored.
void ChatWindow::statusClick(int code)
{
    db::Query(m_conn, QStringLiteral("update CurrentTalkUser set TypeSost=:@TypeSost where id_user=:@id_user"))
        .bind(QStringLiteral("TypeSost"), code)
        .bind(QStringLiteral("id_user"), m_user)
        .execSQL();
    mButtonDown(code);
}

// Runs for a click in the list and is also called by prepareOnShow() and refreshUsers() after they
// have set the row.
void ChatWindow::gridUserClick()
{
    const int row = gridUser->currentRow();
    pnlTopQuestion->setText(QStringLiteral("Беседа с пользователем: ") + (row >= 0 ? talkCell(gridUser, row, TalkColName) : QString()));
    talkOpen();
}

// Switches the transcript to the current partner and fetches what is unread. For the partner
// already on screen the text stays and only new messages are appended, which is what lets the
// periodic refresh use it.
void ChatWindow::talkOpen()
{
    const int partner = currentPartner();
    if (!partner)
        return;
    // What is on screen is stored under its owner before it can be cleared. m_shown is -1 until
    // the first talk is opened, when there is nothing to keep.
    if (m_shown != -1)
        if (QTextEdit* old = buffer(m_shown, true))
            old->setHtml(reQuestion->toHtml());
    if (partner != m_shown) {
        reQuestion->clear();
        reQuestion->setProperty("talkLines", false);
        m_shown = partner;
        if (QTextEdit* memo = buffer(partner, false); memo && !memo->document()->isEmpty()) {
            reQuestion->setHtml(memo->toHtml());
            // Restored text counts as lines already added, so the next message starts a new
            // paragraph.
            reQuestion->setProperty("talkLines", true);
        }
    }
    const QString partnerName = talkCell(gridUser, gridUser->currentRow(), TalkColName);
    db::Query q(m_conn, QStringLiteral("select id, id_user_sour, message, DateUpdate_Sour from talk_message "
                                       "where id_user_sour=:@partner and id_user_dest=:@id_user and coalesce(ReadMessage,0)=0 "
                                       "order by id"));
    q.bind(QStringLiteral("partner"), partner).bind(QStringLiteral("id_user"), m_user).open();
    QStringList blocks;
    for (q.first(); !q.eof(); q.next()) {
        const QDateTime sent = q.fieldByName(QStringLiteral("DateUpdate_Sour")).toDateTime();
        blocks << sent.toString(QStringLiteral("dd.MM.yyyy H:mm:ss")) + QLatin1Char(' ') + partnerName
                      + QStringLiteral(" написал(а):\r") + q.fieldByName(QStringLiteral("message")).toString();
        // Marked one by one by id and not with a single update for the partner. A message that
        // arrives after the query was run thus stays unread and is fetched next time.
        db::Query(m_conn, QStringLiteral("update talk_message set DateUpdate_Dest=localtimestamp, ReadMessage=1 where id=:@id"))
            .bind(QStringLiteral("id"), q.fieldByName(QStringLiteral("id")))
            .execSQL();
    }
    if (!blocks.isEmpty()) {
        // Received messages are blue and sent ones black. The double break leaves one empty line
        // between messages, and the empty line added next separates them from what follows.
        addColoredLine(reQuestion, blocks.join(QStringLiteral("\r\r")), 8, Qt::blue);
        addColoredLine(reQuestion, QString(), 8, Qt::blue);
        reQuestion->verticalScrollBar()->setValue(reQuestion->verticalScrollBar()->maximum());
        // The number of unread messages has just changed, so the button in the main window is
        // worked out again.
        showUnreadOnButton();
    }
}

void ChatWindow::sendTalk()
{
    const int partner = currentPartner();
    if (!partner)
        return;
    const QString typed = reAnswer->toPlainText();
    // The trimmed text is checked, stored and passed to notify(), while the transcript shows it as
    // typed.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return;
    // Exactly 250 characters pass and 251 do not; the text stays in the field for shortening.
    // QString counts UTF-16 units, so an emoji usually takes two.
    if (text.size() > 250) {
        shared::showMessage(QStringLiteral("Посылаемый текст не должен превышать 250 символов."));
        return;
    }
    db::Query(m_conn, QStringLiteral("insert into talk_message (id_user_sour, id_user_dest, message, DateUpdate_Sour, ReadMessage) "
                                     "values (:@id_user_Sour, :@id_user_Dest, :@message, localtimestamp, 0)"))
        .bind(QStringLiteral("id_user_Sour"), m_user)
        .bind(QStringLiteral("id_user_Dest"), partner)
        .bind(QStringLiteral("message"), text)
        .execSQL();
    // Written after the insert, so if that throws, the transcript does not show a message that was
    // not stored and the typed text is still in the field.
    addColoredLine(reQuestion, QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")) + QLatin1Char(' ')
                                   + m_ownName + QStringLiteral(" написал(а):\r\n") + typed,
                   8, Qt::black);
    addColoredLine(reQuestion, QString(), 8, Qt::black);
    reAnswer->clear();
    notify(partner, text);
    reQuestion->verticalScrollBar()->setValue(reQuestion->verticalScrollBar()->maximum());
}

// Sends one text to the other users in a single statement that creates a separate row per
// recipient, so each of them marks their own copy as read. Users outside the chat list get it too,
// and the sent text is added only to the transcript on screen.
void ChatWindow::sendTalkAll()
{
    if (askUser(QStringLiteral("Отправить сообщение всем пользователям?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Вопрос")) == Answer::No)
        return;
    const QString typed = reAnswer->toPlainText();
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return;
    if (text.size() > 250) {
        shared::showMessage(QStringLiteral("Посылаемый текст не должен превышать 250 символов."));
        return;
    }
    // Every other user not deleted, those with an empty mark too.
    db::Query(m_conn, QStringLiteral("insert into talk_message (id_user_sour, id_user_dest, message, DateUpdate_Sour, ReadMessage) "
                                     "select :@id_user_Sour, id_user, :@message, localtimestamp, 0 from tUser "
                                     "where id_user<>:@id_user_Sour and coalesce(\"delete\",0)<>1"))
        .bind(QStringLiteral("id_user_Sour"), m_user)
        .bind(QStringLiteral("message"), text)
        .execSQL();
    addColoredLine(reQuestion, QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")) + QLatin1Char(' ')
                                   + currentUserName + QStringLiteral(" написал(а):\r\n") + typed,
                   8, Qt::black);
    addColoredLine(reQuestion, QString(), 8, Qt::black);
    reAnswer->clear();
    notify(m_user, text);
    reQuestion->verticalScrollBar()->setValue(reQuestion->verticalScrollBar()->maximum());
}

void ChatWindow::notify(int recipient, const QString& text)
{
    sendTalkNotification(m_conn, recipient, text);
}

void ChatWindow::refreshUsers()
{
    // The timer's refresh: the list stays as shown until the next tick.
    logOnly(lcMailChat(), [this] {
        // Runs before readUsers(), so the list is built from the state it leaves behind.
        chatpresence::resetEndedProcesses(m_conn);
        const QList<UserRow> users = readUsers();
        const bool showsUsers = rowUser(0) != 0;
        // Rows are filled by position, so a different number of users cannot be written over the
        // shown ones. The user is told to reopen the window and the list stays unchanged.
        if (showsUsers && users.size() != gridUser->rowCount()) {
            shared::showMessage(
                QStringLiteral("В системе изменился список пользователей. Переоткройте текущее окно беседы."));
            return;
        }
        if (!showsUsers && users.isEmpty())
            return;
        // The blank row is replaced when the first users appear.
        if (!showsUsers)
            gridUser->setRowCount(int(users.size()));
        int unreadRow = -1;
        for (int row = 0; row < users.size(); ++row) {
            fillRow(row, users[row]);
            if (users[row].unread)
                unreadRow = row;
        }
        createRichEditComponent();
        // A user with unread messages becomes current, and the click below opens and reads them.
        // If nobody wrote, the current talk is opened again and its transcript is stored on the
        // way.
        if (unreadRow >= 0)
            gridUser->setCurrentCell(unreadRow, TalkColName);
        gridUserClick();
        gridUser->viewport()->update();
    });
}

// The lighter refresh: it changes only the status codes, without moving the selection or reading
// messages. Users are matched by id, so here the list may differ in length or order from the grid.
// A user absent from the result keeps the last known status.
void ChatWindow::refreshPresence()
{
    // The timer's refresh: the marks stay as shown until the next tick.
    logOnly(lcMailChat(), [this] {
        chatpresence::resetEndedProcesses(m_conn);
        const QList<UserRow> users = readUsers();
        for (int row = 0; row < gridUser->rowCount(); ++row) {
            QTableWidgetItem* code = gridUser->item(row, TalkColCode);
            const int id = rowUser(row);
            if (!code || !id)
                continue;
            for (const UserRow& u : users)
                if (u.id == id)
                    code->setText(u.act.isNull() ? QString() : QString::number(u.act.toInt()));
        }
        // The code sits in a hidden cell while its picture is painted in another one, so changing
        // the text alone would not redraw the picture.
        gridUser->viewport()->update();
    });
}

void ChatWindow::bbHistClick()
{
    const int partner = currentPartner();
    if (!partner)
        return;
    ChatHistoryDialog::run(m_conn, m_user, partner);
}

void ChatWindow::pnlLeftResize()
{
    // The delegate centres the presence picture for this width, so its offset has to change along
    // with it.
    gridUser->setColumnWidth(TalkColImage, 32);
    gridUser->setColumnWidth(TalkColUnread, 32);
    // The name takes the rest of the width.
    gridUser->horizontalHeader()->setSectionResizeMode(TalkColName, QHeaderView::Stretch);
}

void ChatWindow::showUnreadOnButton()
{
    if (!mainWindow())
        return;
    // The highest unread id serves as a yes or no: 0 stands for none, and from 1 on there is
    // something to read. Messages from all senders count, not only those of the partner on screen.
    const int last = db::Query(m_conn, QStringLiteral("select coalesce(max(id),0) as KOL from talk_message "
                                                      "where id_user_dest=:@id_user and coalesce(ReadMessage,0)=0"))
                         .bind(QStringLiteral("id_user"), m_user)
                         .run()
                         .valueOrNull(QStringLiteral("KOL"))
                         .toInt();
    if (ToolBarButton* tbChat = mainWindow()->toolButton(QStringLiteral("tbChat")))
        chatpresence::markChatButton(tbChat, last >= 1);
}

void ChatWindow::closeEvent(QCloseEvent* event)
{
    // The unread mark of the tool button and the window's place: the chat
    // timer marks the button again.
    logOnly(lcMailChat(), [this] {
        showUnreadOnButton();
        shared::saveWindowPlace(this);
        Registry reg(QStringLiteral("frmTalk"));
        // Stored under the names the constructor reads back. They are taken before the base class
        // closes the window, while the panels still have their sizes.
        reg.writeString(QStringLiteral("PanelLeft"), QString::number(pnlLeft->width()));
        // The parent of the transcript field is the upper panel of the vertical splitter, so this
        // is the height of that panel and not of the field.
        reg.writeString(QStringLiteral("PanelHeight"), QString::number(reQuestion->parentWidget()->height()));
    });
    // Stands outside the block above, so closing does not depend on the settings having been
    // written.
    QWidget::closeEvent(event);
}
