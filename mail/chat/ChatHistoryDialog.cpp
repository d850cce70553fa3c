/*
 * Shows the messages two users exchanged in a date range, with a second small dialog for the full
 * text of one of them. Opening sets the partner first, then the dates, then loads; the button for
 * showing a range goes through the same query method. One result model serves the grid, the row
 * colouring and the double click, and it is replaced in place on each load. The column layout is
 * restored after the first load and saved when the dialog ends.
 */
#include "mail/chat/ChatHistoryDialog.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/WindowSettings.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

ChatHistoryDialog::ChatHistoryDialog(db::Connection& conn, int userId, int partnerId, QWidget* parent)
    : QDialog(parent), m_conn(conn), m_user(userId), m_partner(partnerId)
{
    setObjectName(QStringLiteral("frmTalkHist"));
    setWindowTitle(QStringLiteral("История "));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 400);
    auto* root = new QVBoxLayout(this);
    gridRes = new GridView(this);
    gridRes->setObjectName(QStringLiteral("gridRes"));
    root->addWidget(gridRes, 1);
    auto* bottom = new QHBoxLayout;
    deBegin = new QDateEdit(this);
    deBegin->setObjectName(QStringLiteral("deBegin"));
    deBegin->setCalendarPopup(true);
    deEnd = new QDateEdit(this);
    deEnd->setObjectName(QStringLiteral("deEnd"));
    deEnd->setCalendarPopup(true);
    auto* bbShow = new QPushButton(QStringLiteral("Показать"), this);
    bbShow->setObjectName(QStringLiteral("bbShow"));
    auto* bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bottom->addWidget(new QLabel(QStringLiteral("с"), this));
    bottom->addWidget(deBegin);
    bottom->addWidget(new QLabel(QStringLiteral("по"), this));
    bottom->addWidget(deEnd);
    bottom->addWidget(bbShow);
    bottom->addStretch(1);
    bottom->addWidget(bbNone);
    root->addLayout(bottom);
    connect(bbShow, &QPushButton::clicked, this, &ChatHistoryDialog::bbShowClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    connect(gridRes->view(), &QAbstractItemView::doubleClicked, this, &ChatHistoryDialog::gridResDblClick);

    // Created once but given to the grid only in reopenJournal(), so a grid without a source model
    // means that nothing has been loaded yet.
    model = new db::ResultModel(this);
    // The messages the user sent stand on the colour of buttons.
    gridRes->setCellStyleHook([this](GridView::CellStyle& cell) {
        // A negative row has no message behind it, so there is no sender to look up.
        if (cell.sourceRow < 0)
            return;
        // Selected cells return early; otherwise the sender test below would replace the blue with
        // the button colour.
        if (cell.selected) {
            cell.foreground = Qt::white;
            cell.background = Qt::blue;
            cell.bold = false;
            return;
        }
        cell.foreground = Qt::black;
        // The sender id is read from the model by source row, which works although its column is
        // hidden in the grid.
        if (model->value(cell.sourceRow, QStringLiteral("id_user_sour")).toInt() == m_user)
            cell.background = QApplication::palette().color(QPalette::Button);
    });
    shared::restoreWindowPlace(this);
}

// A window that is already open is reused: it takes the new partner but keeps the connection and
// user it was built with. The partner has to be set before prepareOnShow(), whose query binds it.
void ChatHistoryDialog::run(db::Connection& conn, int userId, int partnerId)
{
    ChatHistoryDialog* w = ChatHistoryDialog::instance();
    if (!w)
        w = new ChatHistoryDialog(conn, userId, partnerId);
    w->m_partner = partnerId;
    w->prepareOnShow();
    w->exec();
}

void ChatHistoryDialog::prepareOnShow()
{
    // Read once, so the fields and the query agree even if midnight passes in between. addMonths()
    // falls back to the last day of a shorter month, so 31 March gives the end of February.
    const QDate today = QDate::currentDate();
    deBegin->setDate(today.addMonths(-1));
    deEnd->setDate(today);
    reopenJournal(QDateTime(today.addDays(1), QTime(0, 0)), QDateTime(today.addMonths(-1), QTime(0, 0)));
}

void ChatHistoryDialog::bbShowClick()
{
    if (!deBegin->date().isValid() || !deEnd->date().isValid())
        return;
    // The end goes first and the start second; both have the same type, so swapping them would
    // still compile. For an end date of the 10th the bound is the 11th at 0:00, which takes in the
    // whole of the 10th.
    reopenJournal(QDateTime(deEnd->date().addDays(1), QTime(0, 0)), QDateTime(deBegin->date(), QTime(0, 0)));
}

void ChatHistoryDialog::reopenJournal(const QDateTime& dateEnd, const QDateTime& dateBegin)
{
    // Both directions of the talk are taken. The left joins keep messages whose sender or
    // recipient has no tUser row, and the id settles the order of messages with equal times. The
    // aliases are also the names by which the code reads the columns.
    db::Query q(m_conn, QStringLiteral(
        "select m.message as \"Сообщение\", m.DateUpdate_Sour as \"Отправлено\", m.DateUpdate_Dest as \"Получено\", "
        "  s.name as \"Отправитель\", d.name as \"Получатель\", m.id_user_dest, m.id_user_sour "
        "from talk_message m left join tUser s on s.id_user=m.id_user_sour left join tUser d on d.id_user=m.id_user_dest "
        "where ((m.id_user_sour=:@id_user and m.id_user_dest=:@partner) or (m.id_user_sour=:@partner and m.id_user_dest=:@id_user)) "
        "  and m.DateUpdate_Sour>=:@DateBegin and m.DateUpdate_Sour<=:@DateEnd "
        "order by m.DateUpdate_Sour, m.id"));
    q.bind(QStringLiteral("id_user"), m_user)
        .bind(QStringLiteral("partner"), m_partner)
        .bind(QStringLiteral("DateBegin"), dateBegin)
        .bind(QStringLiteral("DateEnd"), dateEnd)
        .open();
    // Has to be read before setModel(), after which the grid has a source model.
    const bool first = !gridRes->sourceModel();
    model->setResult(q.result());
    gridRes->setModel(model);
    if (first) {
        // The columns can be found only once a result is in place. Later loads skip this, so a
        // layout changed meanwhile is not overwritten by the saved one.
        gridRes->setColumnVisible(gridRes->columnByName(QStringLiteral("id_user_dest")), false);
        gridRes->setColumnVisible(gridRes->columnByName(QStringLiteral("id_user_sour")), false);
        gridRes->restoreLayout(QStringLiteral("frmTalkHist"));
    }
}

void ChatHistoryDialog::gridResDblClick()
{
    const QModelIndex current = gridRes->view()->currentIndex();
    if (!current.isValid())
        return;
    // The clicked index belongs to the view, so it is translated to a row of the result before the
    // model is read.
    const int row = gridRes->gridModel()->sourceRow(current);
    if (row < 0)
        return;
    const QString text = model->value(row, QStringLiteral("Сообщение")).toString();
    ChatMessageDialog* w = ChatMessageDialog::instance();
    if (!w)
        w = new ChatMessageDialog;   // frees itself on closing
    // Set as plain text, so any tags inside a message are shown as typed.
    w->reMemo->setPlainText(text);
    w->exec();
}

// accept(), reject() and the title bar's close button end up here, which makes it the one place to
// save the layout. An unloaded grid has no columns worth saving and is skipped.
void ChatHistoryDialog::done(int result)
{
    if (gridRes->sourceModel())
        gridRes->saveLayout(QStringLiteral("frmTalkHist"));
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

ChatMessageDialog::ChatMessageDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmTalkShow"));
    setWindowTitle(QStringLiteral("Сообщение"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(505, 300);
    setMinimumSize(300, 300);
    auto* root = new QVBoxLayout(this);
    reMemo = new QTextEdit(this);
    reMemo->setObjectName(QStringLiteral("reMemo"));
    reMemo->setReadOnly(true);
    // Replaces the standard menu of the text field with the two commands below.
    reMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(reMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(reMemo);
        menu.addAction(QStringLiteral("Выделить все"), reMemo, &QTextEdit::selectAll);
        menu.addAction(QStringLiteral("Копировать"), reMemo, &QTextEdit::copy);
        // The position arrives in viewport coordinates, hence the mapping through the viewport.
        // exec() blocks until the choice is made, so the menu can live on the stack.
        menu.exec(reMemo->viewport()->mapToGlobal(at));
    });
    root->addWidget(reMemo, 1);
    auto* bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    root->addWidget(bbNone, 0, Qt::AlignRight);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
}
