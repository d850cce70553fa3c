// "Новый пароль" and "Пользователь": the password and the details of the
// users window's current row.
#include "admin/UsersWindow.h"
#include "admin/NewUserDialog.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/LoginCore.h"
#include "shell/ShowDbError.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>

// ---------------------------------------------------------------------------
// NewPasswordDialog

NewPasswordDialog::NewPasswordDialog(QWidget* parent)
    : AdminDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmNewPassword"));
    setWindowTitle(QStringLiteral("Новый пароль"));
    auto* lay = new QVBoxLayout(this);
    // The fields and the check box share one panel because prepareOnShow() sets its height for the
    // two kinds of user.
    pnlEdit = new QWidget(this);
    pnlEdit->setObjectName(QStringLiteral("pnlEdit"));
    auto* inner = new QVBoxLayout(pnlEdit);
    auto* form = new QFormLayout;
    edNew = adminkit::edit(pnlEdit, form, "edNew", QStringLiteral("Новый пароль"), 30);
    edRepeat = adminkit::edit(pnlEdit, form, "edRepeat", QStringLiteral("Повтор нового пароля"), 30);
    edNew->setEchoMode(QLineEdit::Password);
    edRepeat->setEchoMode(QLineEdit::Password);
    inner->addLayout(form);
    cbChangePassword = new QCheckBox(QStringLiteral("Пользователь должен сменить пароль при входе"), pnlEdit);
    cbChangePassword->setObjectName(QStringLiteral("cbChangePassword"));
    inner->addWidget(cbChangePassword);
    lay->addWidget(pnlEdit);
    std::tie(bbApply, bbCancel) =
        adminkit::buttonRow(this, lay, "bbApply", QStringLiteral("Применить"), "bbCancel", QStringLiteral("Отмена"));
    // accept() is the last step of bbApplyClick(), so a refused or failed change leaves the dialog
    // open with its entries.
    connect(bbApply, &QPushButton::clicked, this, [this] { adminkit::runRefusable([this] { bbApplyClick(); }); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

// The sign of idUser selects the kind of user: -12 is card user 12 (editedUserId 12, cardUser
// true), while 12 is ordinary user 12. The sign is dropped here because the procedures take the
// plain id. The fields must be set before prepareOnShow(), which reads cardUser.
void NewPasswordDialog::run(const QString& name, int idUserSour, int idUser)
{
    NewPasswordDialog window(adminkit::dialogParent());
    window.userName = name;
    window.sourceUserId = idUserSour;
    window.editedUserId = qAbs(idUser);
    window.cardUser = idUser < 0;
    window.prepareOnShow();
    window.exec();
}

void NewPasswordDialog::prepareOnShow()
{
    // The flag is written only in the branch for ordinary users, so a card user does not see the
    // box, and the panel is made lower to match.
    cbChangePassword->setVisible(!cardUser);
    pnlEdit->setFixedHeight(cardUser ? 100 : 119);
    // A zero timer fires once the event loop of exec() runs, so the focus is set after the dialog
    // has started to show.
    QTimer::singleShot(0, edNew, qOverload<>(&QWidget::setFocus));
}

void NewPasswordDialog::bbApplyClick()
{
    // Checked before any database call, so a mismatch changes nothing. Blanks around either entry
    // do not count as a difference.
    if (edNew->text().trimmed() != edRepeat->text().trimmed()) {
        shared::showMessage(QStringLiteral("Вы неправильно ввели подтверждение пароля. Попробуйте еще раз."));
        abortSilently();
    }
    db::Connection& cn = session::connection();
    // The two kinds of user have their own procedures: a card user is addressed by id, an ordinary
    // user by name.
    if (cardUser) {
        db::Query q(cn, QStringLiteral("exec CHANGE_PASSWORD_CLIENT :@NewPassword, :@id_user"));
        q.setParam(QStringLiteral("NewPassword"), login::passwordForm(edNew->text()));
        q.setParam(QStringLiteral("id_user"), editedUserId);
        q.execSQL();
    } else {
        // The password and the flag belong together: the commit comes only after both calls have
        // succeeded.
        db::Transaction tr(cn);
        db::Query q(cn, QStringLiteral("exec CHANGE_PASSWORD :@NewPassword, :@UserName"));
        q.setParam(QStringLiteral("NewPassword"), login::passwordForm(edNew->text()));
        q.setParam(QStringLiteral("UserName"), userName);
        q.execSQL();
        db::Query flag(cn, QStringLiteral("exec spUserFlags :@id_user, :@changeUser, null"));
        flag.setParam(QStringLiteral("id_user"), editedUserId);
        // Sent in both states: an unticked box passes 0 rather than leaving the flag out.
        flag.setParam(QStringLiteral("changeUser"), cbChangePassword->isChecked() ? 1 : 0);
        flag.execSQL();
        tr.commit();
    }
    accept();
}

// ---------------------------------------------------------------------------
// UserDetailsDialog

UserDetailsDialog::UserDetailsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmUserEdit"));
    setWindowTitle(QStringLiteral("Пользователь"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edName = adminkit::edit(this, form, "edName", QStringLiteral("Имя пользователя"), 30);
    // The edits that fillFromHub() fills besides edName come from buildDetails(), so it has to run
    // before the dialog is filled.
    buildDetails(this, form);
    lay->addLayout(form);
    cbNoRemote = new QCheckBox(QStringLiteral("Запретить удаленный доступ"), this);
    cbNoRemote->setObjectName(QStringLiteral("cbNoRemote"));
    lay->addWidget(cbNoRemote);
    std::tie(bbChange, bbExit) =
        adminkit::buttonRow(this, lay, "bbChange", QStringLiteral("Изменить"), "bbExit", QStringLiteral("Выход"));
    connect(bbChange, &QPushButton::clicked, this, [this] { adminkit::runRefusable([this] { bbChangeClick(); }); });
    connect(bbExit, &QPushButton::clicked, this, &QDialog::reject);
}

// Unlike NewPasswordDialog::run(), this keeps the sign of idUser: a card user stays negative both
// for spUserEdit and for finding the row again afterwards. The dialog must be filled before
// exec(), which blocks until it is closed.
void UserDetailsDialog::run(int mode, int idUser)
{
    UserDetailsDialog window(adminkit::dialogParent());
    window.detailsMode = mode;
    window.editedUserId = idUser;
    window.fillFromHub();
    window.exec();
}

// Takes the values from the current row of the users window instead of querying them, so that row
// must be the user given to run(). Without a users window the fields stay empty.
void UserDetailsDialog::fillFromHub()
{
    UsersWindow* users = UsersWindow::instance();
    if (!users)
        return;
    const auto text = [users](const char* column) {
        return adminkit::current(users->listGrid, users->qryUser, QString::fromLatin1(column))
            .toString()
            .trimmed();
    };
    // Pairs each edit with its column in the users list; the description is stored in edWrite. A
    // new field needs a line here and a column in that list's query.
    const std::pair<QLineEdit*, const char*> fields[] = {
        {edName, "name"},   {edDescription, "edWrite"}, {edFIO, "FIO"},
        {edEmail, "Email"}, {edPlace, "Place"},         {edOffice, "Office"},
        {edRoom, "Room"},   {edPhone1, "Phone1"},       {edPhone2, "Phone2"},
    };
    for (const auto& [edit, column] : fields)
        edit->setText(text(column));
    // The list query turns a null flag into 0, so only a stored 1 ticks the box.
    cbNoRemote->setChecked(text("BitCloseTunnel") == QLatin1String("1"));
}

void UserDetailsDialog::bbChangeClick()
{
    db::Query q(
        session::connection(),
        QStringLiteral("exec spUserEdit :@id_user, :@Name, :@edWrite, :@FIO, :@Email, :@Place, :@Office, :@Room, "
                       ":@Phone1, :@Phone2, :@BitCloseTunnel, :@Res OUTPUT"));
    q.setParam(QStringLiteral("id_user"), editedUserId);
    q.setParam(QStringLiteral("Name"), edName->text().trimmed());
    bindDetails(q);
    q.setParam(QStringLiteral("BitCloseTunnel"), cbNoRemote->isChecked() ? 1 : 0);
    // Res is an output parameter: it is bound with a starting value here and read back after
    // execSQL().
    q.setParam(QStringLiteral("Res"), 0);
    q.execSQL();
    // -1 reports that the name is already taken. The list is then not reloaded and accept() is not
    // reached, so the name can be corrected in the open dialog.
    if (q.paramValue(QStringLiteral("Res")).toInt() == -1) {
        shared::showMessage(QStringLiteral("Пользователь с таким именем уже есть в базе."));
        abortSilently();
    }
    // Reloads the list so that it shows the new values, then selects the edited user by the same
    // signed id.
    if (UsersWindow* users = UsersWindow::instance()) {
        users->openUsers();
        users->locateUser(editedUserId);
    }
    accept();
}
