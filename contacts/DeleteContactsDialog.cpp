/*
 * Asks for a first and a last contact number and deletes that range on the server. run() shows the
 * dialog modally; bbYesClick confirms, checks the numbers, runs the DELETE_CONTACTS procedure
 * behind a wait window, refreshes the main grid and closes. Bad numbers or a database refusal
 * leave the dialog open with the input kept, so the user can correct it.
 */
#include "contacts/DeleteContactsDialog.h"

#include "contacts/Log.h"
#include "platform/db/Query.h"
#include "platform/widgets/WaitWindowThread.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString strsV4 = QStringLiteral("Введите правильные значения.");
}

DeleteContactsDialog::DeleteContactsDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmDeleteContacts"));
    setWindowTitle(QStringLiteral("Удаление контактов"));
    // QDialog::exec() deletes a dialog with this attribute when it returns, whichever button ended
    // it. The next run() therefore starts with a new window and empty fields.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    leBegin = new QLineEdit(this);
    leBegin->setObjectName(QStringLiteral("leBegin"));
    leEnd = new QLineEdit(this);
    leEnd->setObjectName(QStringLiteral("leEnd"));
    form->addRow(QStringLiteral("Начиная с №"), leBegin);
    form->addRow(QStringLiteral("заканчивая №"), leEnd);
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    bbYes = new QPushButton(QStringLiteral("Удалить"), this);
    bbYes->setObjectName(QStringLiteral("bbYes"));
    bbNo = new QPushButton(QStringLiteral("Отмена"), this);
    bbNo->setObjectName(QStringLiteral("bbNo"));
    buttons->addStretch(1);
    buttons->addWidget(bbYes);
    buttons->addWidget(bbNo);
    lay->addLayout(buttons);
    connect(bbYes, &QPushButton::clicked, this, [this] { runCommand([this] { bbYesClick(); }); });
    connect(bbNo, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

void DeleteContactsDialog::run()
{
    DeleteContactsDialog* window = DeleteContactsDialog::instance();
    if (!window)
        window = new DeleteContactsDialog(mainWindowWidget());
    // The window is gone after this call, so nothing may use the pointer below it.
    window->exec();
}

void DeleteContactsDialog::bbYesClick()
{
    // The numbers are repeated to the user as typed; they are parsed after the confirmation.
    const QString first = leBegin->text().trimmed();
    const QString last = leEnd->text().trimmed();
    shared::showMessage(QStringLiteral("Внимание!\rПервым удаляем контакт №") + first
                                + QStringLiteral("\rпоследним №") + last);
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить контакты в выбранном диапазоне?"), MessageKind::Question,
                       MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Удаление контактов"))
        != Answer::Ok)
        return;
    // toLongLong reports failure for empty text, for letters and for numbers beyond 64 bits. Equal
    // ends are accepted: 7 and 7 delete contact 7 alone.
    bool okBegin = false, okEnd = false;
    const qint64 begin = first.toLongLong(&okBegin);
    const qint64 end = last.toLongLong(&okEnd);
    // A first number above the last would delete nothing: it is refused
    // rather than reported as done.
    if (!okBegin || !okEnd || begin > end) {
        shared::showMessage(strsV4);
        return;
    }
    try {
        WaitWindowThread wait;
        wait.setInterval(400);
        wait.setEnabled(false);
        // The lambda uses begin and end by reference, so the deletion has to be over before this
        // method returns. The refresh below also counts on that.
        wait.execute([&](WaitControl&) {
            db::Query del(mainWindow()->connection(), QStringLiteral("exec DELETE_CONTACTS :@id_begin, :@id_end, :@id_user"));
            del.setParam(QStringLiteral("id_begin"), begin);
            del.setParam(QStringLiteral("id_end"), end);
            del.setParam(QStringLiteral("id_user"), currentUserId);
            del.execSQL();
        });
    } catch (const db::DbError& e) {
        // A lost connection is left to the caller. Other database errors are logged and answered
        // with the same text as wrong numbers, and the dialog stays open.
        if (e.connectionLost())
            throw;
        logDbError(lcContacts(), e, Q_FUNC_INFO);
        shared::showMessage(strsV4);
        return;
    }
    // Reached only after the deletion went through; the grid is reloaded before the success
    // message, so the deleted contacts are not behind it.
    mainWindow()->tbRefreshGridClick();
    shared::showMessage(QStringLiteral("Удаление закончено успешно."));
    close();
}
