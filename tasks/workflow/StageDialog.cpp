/*
 * Edits the name and the duration in days of one stage and writes them to TaskCondition. For a new
 * stage the row goes into the state chosen in the owner's list; for an edit the constructor copies
 * id, name and days from the owner's current row, so there must be one. Enter in either field and
 * the apply button both lead to apply(), which checks the days, writes, has the owner reload its
 * list and closes. The days are also checked when their field loses focus.
 */
#include "tasks/workflow/StageDialog.h"

#include "platform/db/Query.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/workflow/StageListDialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString strsStageNewTask, strsStageEditTask, strsStageErrInt;

const NamedString kConditionEasyStrings[] = {
    {&strsStageNewTask, "Новая задача", "New task"},
    {&strsStageEditTask, "Изменение задачи", "Edit task"},
    {&strsStageErrInt, "Введите целое положительное число.", "Enter a whole positive number."},
};

} // namespace

StageDialog::StageDialog(StageListDialog* owner, Mode mode)
    : QDialog(owner, Qt::Dialog | Qt::WindowCloseButtonHint), m_owner(owner), m_mode(mode)
{
    // Fills the texts that the window titles and checkDays() use, so it runs before them.
    applyNamedStrings(kConditionEasyStrings);
    setObjectName(QStringLiteral("frmConditionEASY"));
    // Qt deletes the dialog once exec() ends, so the code that opened it must not use the pointer
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(300, 190);
    auto* lay = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("Наименование"), this), 0, 0);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMaxLength(250);
    form->addWidget(edName, 1, 0);
    form->addWidget(new QLabel(QStringLiteral("Срок выполнения (дней):"), this), 2, 0);
    edDay = new QLineEdit(this);
    edDay->setObjectName(QStringLiteral("edDay"));
    form->addWidget(edDay, 3, 0);
    lay->addLayout(form);
    lay->addStretch(1);
    auto* buttons = taskforms::buttonRow(lay);
    applyButton = taskforms::pushButton(this, buttons, "BitBtn1", QStringLiteral("Применить"));
    applyButton->setAutoDefault(false);
    bbNone = taskforms::pushButton(this, buttons, "bbNone", QStringLiteral("Отмена"));
    bbNone->setAutoDefault(false);
    taskforms::onSignal(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    // The filters give the two fields their own handling of Enter and let the days be checked on
    // leaving the field.
    edName->installEventFilter(this);
    edDay->installEventFilter(this);

    if (m_mode == Mode::NewStage) {
        setWindowTitle(strsStageNewTask);
        edDay->setText(QStringLiteral("14"));
    } else {
        setWindowTitle(strsStageEditTask);
        m_stageId = owner->currentId();
        edName->setText(owner->currentName());
        edDay->setText(QString::number(owner->currentDays()));
    }
    edName->setFocus();
}

bool StageDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Wrong days stop here with their message. The key is consumed in either case, so the
            // dialog does not act on it as well.
            if (watched == edDay && !checkDays())
                return true;
            runCommand([this] { apply(); });
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == edDay && isVisible() && !m_checking) {
        // Opening a popup or switching to another window is not leaving the field. With the mouse
        // over the cancel button the check is skipped too, so wrong days do not get in the way of
        // cancelling.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !bbNone->underMouse())
            checkDays();
    }
    return QDialog::eventFilter(watched, event);
}

// Writes the trimmed text back, so apply() converts the same text that was checked. " 14 " passes
// as 14; an empty field, "0", "-3", "2.5" and a number too large for int are refused.
bool StageDialog::checkDays()
{
    const QString text = edDay->text().trimmed();
    edDay->setText(text);
    bool ok = false;
    const int days = text.toInt(&ok);
    if (ok && days > 0)
        return true;
    // The message takes the focus from the field; the flag keeps that FocusOut from starting a
    // second check and a second message.
    m_checking = true;
    shared::showMessage(strsStageErrInt);
    edDay->setFocus();
    m_checking = false;
    return false;
}

bool StageDialog::apply()
{
    // A duration that is not a whole number above 0 never reaches the table.
    if (!checkDays())
        return false;
    const int days = edDay->text().toInt();
    db::Connection& conn = session::connection();
    // The stage to select after the reload: the edited one, or for a new stage the id that the
    // insert returns.
    int focus = m_stageId;
    if (m_mode == Mode::NewStage) {
        db::Query q(conn, QStringLiteral(
            "insert into TaskCondition (name, UserName, DateTime, FlagDelete, id_condition, CurDay) "
            "values (:@name, UserName(:@id_user), getdate(), 0, :@state, :@days) returning id as ID"));
        q.setParam(QStringLiteral("name"), edName->text().trimmed());
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.setParam(QStringLiteral("state"), m_owner->chosenState());
        q.setParam(QStringLiteral("days"), days);
        focus = q.run().fieldByName(QStringLiteral("ID")).toInt();
    } else {
        // An edit changes name and duration only; the state and the UserName and DateTime stamps
        // stay as they were.
        db::Query q(conn, QStringLiteral("update TaskCondition set Name=:@name, CurDay=:@days where id=:@id"));
        q.setParam(QStringLiteral("name"), edName->text().trimmed());
        q.setParam(QStringLiteral("days"), days);
        q.setParam(QStringLiteral("id"), m_stageId);
        q.execSQL();
    }
    m_owner->openList(focus);
    accept();
    return true;
}
