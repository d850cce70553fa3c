#include "shell/ChangePasswordDialog.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/MainWindow.h"
#include "shell/Swallow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString strs2PWD;

namespace {

const NamedString kNewUserPWDStrings[] = {
    {&strs2PWD, "Вы неправильно ввели подтверждение пароля. Попробуйте еще раз.",
     "The password confirmation does not match. Please try again."},
};

// A typed password without the blanks at its ends, as the login takes it
// (login::passwordForm cuts the same characters).
QString withoutOuterBlanks(const QString& typed)
{
    const auto blank = [](QChar c) { return c.unicode() <= 0x20 && c.unicode() != 0; };
    qsizetype from = 0, to = typed.size();
    while (from < to && blank(typed.at(from)))
        ++from;
    while (to > from && blank(typed.at(to - 1)))
        --to;
    return typed.mid(from, to - from);
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    applyNamedStrings(kNewUserPWDStrings);
    setObjectName(QStringLiteral("frmNewUserPWD"));
    setWindowTitle(QStringLiteral("Смена пароля"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* lay = new QVBoxLayout(this);
    lay->setSizeConstraint(QLayout::SetFixedSize);
    auto* form = new QFormLayout;
    lbNew = new QLineEdit(this);
    lbNew->setObjectName(QStringLiteral("lbNew"));
    lbNew->setEchoMode(QLineEdit::Password);
    lbNew->setMinimumWidth(220);
    lbNew2 = new QLineEdit(this);
    lbNew2->setObjectName(QStringLiteral("lbNew2"));
    lbNew2->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Новый пароль"), lbNew);
    form->addRow(QStringLiteral("Повтор нового пароля"), lbNew2);
    lay->addLayout(form);

    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Применить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbSave->setDefault(true);
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    lay->addLayout(buttons);

    connect(bbSave, &QPushButton::clicked, this, &ChangePasswordDialog::bbSaveClick);
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    lbNew->setFocus();
}

void ChangePasswordDialog::run()
{
    auto* w = new ChangePasswordDialog(MainWindow::instance());
    w->lbNew->setFocus();
    w->exec();
}

void ChangePasswordDialog::bbSaveClick()
{
    const QString pwd = withoutOuterBlanks(lbNew->text());
    if (pwd != withoutOuterBlanks(lbNew2->text())) {
        shared::showMessage(strs2PWD);
        return;
    }

    // The password is stored whole (any length), in the form the login
    // compares ("191..." gets its "t"); the flag is cleared with it or not at all.
    db::Connection& conn = session::connection();
    {
        db::Transaction tr(conn);
        db::Query change(conn, QStringLiteral("exec CHANGE_PASSWORD_ID :@NewPassword, :@id_user"));
        change.setParam(QStringLiteral("NewPassword"), login::passwordForm(pwd));
        change.setParam(QStringLiteral("id_user"), currentUserId);
        change.execSQL();
        db::Query flag(conn, QStringLiteral("update tUser set changeUser=0 where id_user=:@id_user"));
        flag.bind(QStringLiteral("id_user"), currentUserId);
        flag.execSQL();
        tr.commit();
    }
    // A reconnect signs in with the new password's form. Should that read
    // fail, the change is made all the same: only a later reconnect would
    // find the old form refused and end the program with its message.
    logOnly(lcShell(), [&] { login::holdSignIn(conn, currentUserId); });
    accept();
}
