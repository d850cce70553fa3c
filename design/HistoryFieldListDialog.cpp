/*
 * Lets the user order and tick the fields of the card history and switch its top line on or off.
 * openDoTable reads the switch, fills the list through prepareOnShow and runs the window modally.
 * The list widget itself is the working state: moving and ticking change only its items, and
 * btnSaveClick turns their positions and ticks into database rows. An open card is then told to
 * show its history values again.
 */
#include "design/HistoryFieldListDialog.h"

#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Keeps only a reference to the connection, so the connection must outlive the window.
HistoryFieldListDialog::HistoryFieldListDialog(db::Connection& cn, QWidget* parent)
    : QDialog(parent)
    , m_cn(cn)
{
    setObjectName(QStringLiteral("frmDoTable"));
    setWindowTitle(QStringLiteral("Настройка инспектора"));
    setMinimumSize(360, 300);
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    upButton = new QToolButton(bar);
    upButton->setObjectName(QStringLiteral("ToolButton1"));
    upButton->setArrowType(Qt::UpArrow);
    downButton = new QToolButton(bar);
    downButton->setObjectName(QStringLiteral("ToolButton2"));
    downButton->setArrowType(Qt::DownArrow);
    bar->addWidget(upButton);
    bar->addWidget(downButton);
    lay->addWidget(bar);
    clbInsp = new QListWidget(this);
    clbInsp->setObjectName(QStringLiteral("clbInsp"));
    lay->addWidget(clbInsp, 1);
    cbTopCheck = new QCheckBox(QStringLiteral("Показывать в панели инструментов первую строку"), this);
    cbTopCheck->setObjectName(QStringLiteral("cbTopCheck"));
    lay->addWidget(cbTopCheck);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(QStringLiteral("Отмена"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);
    connect(upButton, &QToolButton::clicked, this, &HistoryFieldListDialog::moveLineUp);
    connect(downButton, &QToolButton::clicked, this, &HistoryFieldListDialog::moveLineDown);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Database errors are caught here so that they do not escape into Qt's event loop. The window
    // stays open after the message; a direct call of btnSaveClick gets the exception itself.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        try {
            btnSaveClick();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    });
    shared::restoreWindowPlace(this);
}

void HistoryFieldListDialog::prepareOnShow()
{
    // Takes only the user's fields that also have a row in contacts_design. The grouping folds
    // identical rows into one, and the field name settles the order of equal numbers.
    db::Query q(m_cn, QStringLiteral(
        "select fn.field_name as Caption, p.number, p.field, p.visible from position_table p "
        "join Field_Name fn on lower(btrim(fn.Field)) = lower(btrim(p.field)) "
        "where p.id_user = :@id_user and exists (select 1 from contacts_design d where d.id_user = p.id_user "
        "and lower(btrim(d.Field)) = lower(btrim(p.field))) "
        "group by fn.field_name, p.number, p.field, p.visible order by p.number, p.field"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    clbInsp->clear();
    for (; !q.eof(); q.next()) {
        // Passing the list to the constructor appends the item. Only the caption is kept, and
        // btnSaveClick sends it back as the field's name.
        auto* item = new QListWidgetItem(q.fieldByName(QStringLiteral("Caption")).toString().trimmed(), clbInsp);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(q.flag(QStringLiteral("visible")) ? Qt::Checked : Qt::Unchecked);
    }
}

// Moves the current line by step and keeps it selected, so repeated clicks carry it further.
// Without a current line, or at either end of the list, nothing moves.
void HistoryFieldListDialog::moveSelected(int step)
{
    const int row = clbInsp->currentRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= clbInsp->count())
        return;
    // takeItem hands over the item itself, so its tick moves with it. The target index is right in
    // both directions: moving A down in A, B, C leaves B, C, and inserting at 1 gives B, A, C.
    QListWidgetItem* item = clbInsp->takeItem(row);
    clbInsp->insertItem(to, item);
    clbInsp->setCurrentRow(to);
}

void HistoryFieldListDialog::moveLineUp()
{
    moveSelected(-1);
}

void HistoryFieldListDialog::moveLineDown()
{
    moveSelected(1);
}

// Saves the lines first, then the switch, then refreshes the card and closes. An exception at any
// step skips the rest, including accept().
void HistoryFieldListDialog::btnSaveClick()
{
    for (int i = 0; i < clbInsp->count(); ++i) {
        db::Query q(m_cn, QStringLiteral("exec UPDATE_POSITION_DESIGNER :@visible, :@Number, :@id_user, :@Field_Name"));
        q.setParam(QStringLiteral("visible"), clbInsp->item(i)->checkState() == Qt::Checked ? 1 : 0);
        // Positions are stored from 1, so the top line gets 1 and the third gets 3.
        q.setParam(QStringLiteral("Number"), i + 1);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.setParam(QStringLiteral("Field_Name"), clbInsp->item(i)->text());
        q.execSQL();
    }
    // Rereads what was stored. This has to follow the loop, as it clears the items the loop reads.
    prepareOnShow();
    db::Query top(m_cn, QStringLiteral("select SP_TopPanel(:@id_user, :@TopPanel) as Top"));
    top.setParam(QStringLiteral("id_user"), currentUserId);
    top.setParam(QStringLiteral("TopPanel"), cbTopCheck->isChecked() ? 1 : 0);
    top.open();
    // The box takes the value the database returned, not the one that was sent.
    cbTopCheck->setChecked(top.fieldByName(QStringLiteral("Top")).toInt() != 0);
    if (ContactCardWindow* card = ContactCardWindow::instance())
        card->showHistoryValues();
    accept();
}

// Reuses the existing window if there is one. prepareOnShow rebuilds the list each time, so moves
// and ticks left from a cancelled session do not reappear.
void openDoTable(QWidget* card)
{
    HistoryFieldListDialog* window = HistoryFieldListDialog::instance();
    if (!window)
        window = new HistoryFieldListDialog(session::connection(), card);
    bool top = false;
    try {
        db::Query q(session::connection(), QStringLiteral("select TopPanel from user_constants where id_user = :@id_user"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        // A user without a settings row, or a failed query, gives an unticked switch and the
        // window still opens. The list query below has no such fallback: its exception goes to the
        // caller.
        top = !q.isEmpty() && q.flag(QStringLiteral("TopPanel"));
    } catch (const db::DbError&) {
        top = false;
    }
    window->cbTopCheck->setChecked(top);
    window->prepareOnShow();
    window->exec();
}
