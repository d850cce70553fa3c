/*
 * Builds and runs the dialog that adds an ordinary user or a card user, and supplies the detail
 * fields shared with the other user dialog. run calls prepareOnShow before each showing, which
 * resets the choices and refills the source list. The create button leads to bbCreateClick, which
 * checks the input and hands over to createUser or createCardUser. Each of these calls a stored
 * procedure, reads its RES output, refuses a taken name, selects the new row in the users window
 * and accepts the dialog. A refusal shows its message and leaves through abortSilently, which
 * keeps the dialog open for correction.
 */
#include "admin/NewUserDialog.h"

#include "admin/UsersWindow.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/LoginCore.h"
#include "shell/ShowDbError.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <tuple>

namespace {

const int kUserTextLimit = 30;

// Shared by the name scan in bbCreateClick and by refuseTaken, so a name clash reads the same
// whichever of them finds it.
QString userTakenText()
{
    return QStringLiteral("Такой пользователь уже существует.") + QStringLiteral(" ") + QStringLiteral("\r")
        + QStringLiteral("Введите другое имя пользователя.");
}

// The notice after a new user: his card is spoken of only where he got no
// card design (none to copy from another user).
QString userCreatedText(bool cardDesigned)
{
    const QString text = QStringLiteral("Операция завершена\r\rВнимание !\r\r"
                                        "У созданного пользователя отсутствуют права доступа , не забудьте добавить пользователя "
                                        "в одну из групп.");
    if (cardDesigned)
        return text;
    return text + QStringLiteral("\r\r"
                                 "Поля для показа в Карточке контакта , у созданного пользователя не определены , создайте "
                                 "дизайн Карточки контакта  или воспользуйтесь меню - Администрирование - Шаблоны.");
}

// A procedure's -1: the name is taken.
void refuseTaken(int res)
{
    if (res == -1) {
        shared::showMessage(userTakenText());
        abortSilently();
    }
}

// The users window's list reopened on the new account.
void showInHub(int id)
{
    // With no users window open there is no list to refresh, and the new account is simply not
    // shown.
    if (UsersWindow* users = UsersWindow::instance()) {
        users->openUsers();
        users->locateUser(id);
    }
}

// The card-user choice is offered while the main window's "Разрешить
// удаленные карточки" is shown and ticked.
bool cardUsersOffered()
{
    // A missing main window or menu item counts as not offered, which leaves the dialog with
    // ordinary users.
    QAction* card = mainWindow() ? mainWindow()->menuItem(QStringLiteral("mmCard")) : nullptr;
    return card && card->isVisible() && card->isChecked();
}

} // namespace

void UserDetailFields::buildDetails(QWidget* parent, QFormLayout* form)
{
    // The table holds the addresses of the member pointers, so the loop both creates each edit and
    // stores it in its member. The order of the rows is the order on the form.
    const std::pair<QLineEdit**, std::pair<const char*, const char*>> edits[] = {
        {&edDescription, {"edDescription", "Описание"}},
        {&edFIO, {"edFIO", "ФИО"}},
        {&edEmail, {"edEmail", "E-mail"}},
        {&edPlace, {"edPlace", "Местонахождение"}},
        {&edOffice, {"edOffice", "Офис"}},
        {&edRoom, {"edRoom", "Комната"}},
        {&edPhone1, {"edPhone1", "Телефон 1"}},
        {&edPhone2, {"edPhone2", "Телефон 2"}},
    };
    for (const auto& [edit, text] : edits)
        *edit = adminkit::edit(parent, form, text.first, QString::fromUtf8(text.second), 250);
}

// The statement in `q` must have all eight of these placeholders. Their names differ from the
// widgets' object names, and the description travels as edWrite. Empty edits are bound as empty
// text, not skipped.
void UserDetailFields::bindDetails(db::Query& q) const
{
    const std::pair<const char*, QLineEdit*> params[] = {
        {"edWrite", edDescription}, {"FIO", edFIO},   {"Email", edEmail},   {"Place", edPlace},
        {"Office", edOffice},       {"Room", edRoom}, {"Phone1", edPhone1}, {"Phone2", edPhone2},
    };
    for (const auto& [name, edit] : params)
        q.setParam(QString::fromLatin1(name), edit->text().trimmed());
}

NewUserDialog::NewUserDialog(QWidget* parent) : AdminDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("Пользователь: добавление к базе") + QStringLiteral(" ")
                   + (mainWindow() && mainWindow()->databaseChooser() ? mainWindow()->databaseChooser()->currentText() : QString()));
    auto* lay = new QVBoxLayout(this);
    auto* kinds = new QHBoxLayout;
    rbOrdinary = new QRadioButton(QStringLiteral("Обычный пользователь"), this);
    rbOrdinary->setObjectName(QStringLiteral("rbOrdinary"));
    rbCard = new QRadioButton(QStringLiteral("Пользователь для карточки"), this);
    rbCard->setObjectName(QStringLiteral("rbCard"));
    rbOrdinary->setChecked(true);
    kinds->addWidget(rbOrdinary);
    kinds->addWidget(rbCard);
    lay->addLayout(kinds);
    auto* form = new QFormLayout;
    edName = adminkit::edit(this, form, "edName", QStringLiteral("Имя пользователя"), kUserTextLimit);
    edPassword = adminkit::edit(this, form, "edPassword", QStringLiteral("Пароль"), kUserTextLimit);
    edRepeat = adminkit::edit(this, form, "edRepeat", QStringLiteral("Повтор"), kUserTextLimit);
    edPassword->setEchoMode(QLineEdit::Password);
    edRepeat->setEchoMode(QLineEdit::Password);
    lblSource = new QLabel(QStringLiteral("Права из"), this);
    cbSource = new QComboBox(this);
    cbSource->setObjectName(QStringLiteral("cbSource"));
    form->addRow(lblSource, cbSource);
    buildDetails(this, form);
    lay->addLayout(form);
    cbChangePassword = new QCheckBox(QStringLiteral("Пользователь должен сменить пароль при входе"), this);
    cbChangePassword->setObjectName(QStringLiteral("cbChangePassword"));
    cbNoRemote = new QCheckBox(QStringLiteral("Запретить удаленный доступ"), this);
    cbNoRemote->setObjectName(QStringLiteral("cbNoRemote"));
    lay->addWidget(cbChangePassword);
    lay->addWidget(cbNoRemote);
    std::tie(bbCreate, bbCancel) =
        adminkit::buttonRow(this, lay, "bbCreate", QStringLiteral("Создать"), "bbCancel", QStringLiteral("Отмена"));
    // bbCreateClick and its helpers refuse by calling abortSilently, so the click goes through
    // runRefusable instead of straight to the method.
    connect(bbCreate, &QPushButton::clicked, this, [this] { adminkit::runRefusable([this] { bbCreateClick(); }); });
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // One connection covers both buttons: radio buttons with the same parent exclude each other,
    // so choosing either one toggles rbOrdinary.
    connect(rbOrdinary, &QRadioButton::toggled, this, &NewUserDialog::kindChanged);
    shared::restoreWindowPlace(this);
}

void NewUserDialog::run()
{
    // A live instance is reused, keeping the dialog single; otherwise a local one is made, which
    // is destroyed when run returns.
    if (NewUserDialog* open = NewUserDialog::instance()) {
        open->prepareOnShow();
        open->exec();
        return;
    }
    NewUserDialog window(adminkit::dialogParent());
    window.prepareOnShow();
    window.exec();
}

void NewUserDialog::prepareOnShow()
{
    cbChangePassword->setChecked(false);
    cbNoRemote->setChecked(true);
    const bool offered = cardUsersOffered();
    rbOrdinary->setVisible(offered);
    rbCard->setVisible(offered);
    // Reset even when the buttons are hidden, because bbCreateClick reads rbCard whether or not it
    // can be seen. A card choice left from an earlier showing would otherwise still create a card
    // user.
    rbOrdinary->setChecked(true);
    cbSource->clear();
    // A null "delete" counts as 0, so users whose mark was never set are listed too.
    db::Query q(session::connection(),
                QStringLiteral("select id_user, name from tUser where coalesce(\"delete\", 0) = 0 order by name"));
    q.open();
    for (q.first(); !q.eof(); q.next())
        cbSource->addItem(q.fieldByName(QStringLiteral("name")).toString(), q.fieldByName(QStringLiteral("id_user")));
    // The current user is the default source. If he is not in the list, findData gives -1 and qMax
    // turns it into 0, the first row.
    cbSource->setCurrentIndex(qMax(0, cbSource->findData(currentUserId)));
    // Called directly because setChecked emits no toggled signal when rbOrdinary was already
    // checked, and the visibility would then stay unset.
    kindChanged();
    edName->setFocus();
}

// Shows the source list for a card user and the two login options for an ordinary one, matching
// what createCardUser and createUser send.
void NewUserDialog::kindChanged()
{
    const bool card = rbCard->isChecked();
    cbChangePassword->setVisible(!card);
    cbNoRemote->setVisible(!card);
    lblSource->setVisible(card);
    cbSource->setVisible(card);
}

// Runs the checks from the name to the password, each ending the attempt at the first failure, so
// nothing is written to the database until all have passed.
void NewUserDialog::bbCreateClick()
{
    const QString name = edName->text().trimmed();
    if (name.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли ввести имя пользователя."));
        abortSilently();
    }
    const bool card = rbCard->isChecked();
    // The other kind of account must not have the name.
    {
        // A new card user is compared with the names from SELECT_ALLMYUSER, a new ordinary user
        // with those in tUserClient. A clash within the same kind is left to the creating
        // procedure, which answers -1. The comparison here is exact, letter case included.
        db::Query q(session::connection(),
                    card ? QStringLiteral("exec SELECT_ALLMYUSER") : QStringLiteral("select name from tUserClient"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            if (q.fieldByName(QStringLiteral("name")).toString() == name) {
                shared::showMessage(userTakenText());
                abortSilently();
            }
        }
    }
    if (edRepeat->text().trimmed() != edPassword->text().trimmed()) {
        shared::showMessage(QStringLiteral("Пароль введен неверно."));
        abortSilently();
    }
    if (card)
        createCardUser(name);
    else
        createUser(name);
}

// Of the detail fields the procedure takes the description alone; the rights come from the user
// chosen in cbSource, whose id is the row's data.
void NewUserDialog::createCardUser(const QString& name)
{
    db::Query q(
        session::connection(),
        QStringLiteral("exec CREATE_NEW_USERCARD :@UserName, :@Password, :@id_user_sour, :@edWrite, :@RES OUTPUT"));
    q.setParam(QStringLiteral("UserName"), name);
    // A card user never logs in: his password goes as typed, trimmed.
    q.setParam(QStringLiteral("Password"), edPassword->text().trimmed());
    q.setParam(QStringLiteral("id_user_sour"), cbSource->currentData().toInt());
    q.setParam(QStringLiteral("edWrite"), edDescription->text().trimmed());
    q.setParam(QStringLiteral("RES"), 0);
    q.execSQL();
    const int res = q.paramValue(QStringLiteral("RES")).toInt();
    refuseTaken(res);
    // Card users have negative ids in the users window, so a RES of 57 is looked up as -57. The -1
    // refusal has to be handled first, or it would be looked up as user 1.
    showInHub(-res);
    accept();
}

// RES brings back the new user's id, which the flags, the card design count and the users window
// then use. That is why refuseTaken stands before all of them.
void NewUserDialog::createUser(const QString& name)
{
    db::Connection& cn = session::connection();
    db::Query q(cn,
                QStringLiteral("exec CREATE_NEW_USER :@UserName, :@Password, :@edWrite, :@FIO, :@Email, :@Place, "
                               ":@Office, :@Room, :@Phone1, :@Phone2, :@RES OUTPUT"));
    q.setParam(QStringLiteral("UserName"), name);
    q.setParam(QStringLiteral("Password"), login::passwordForm(edPassword->text()));
    bindDetails(q);
    q.setParam(QStringLiteral("RES"), 0);
    q.execSQL();
    const int res = q.paramValue(QStringLiteral("RES")).toInt();
    refuseTaken(res);
    db::Query flags(cn, QStringLiteral("exec spUserFlags :@id_user, :@changeUser, :@BitCloseTunnel"));
    flags.setParam(QStringLiteral("id_user"), res);
    // Unticked sends null rather than 0, unlike BitCloseTunnel below, which is sent as 1 or 0.
    flags.setParam(QStringLiteral("changeUser"), cbChangePassword->isChecked() ? QVariant(1) : QVariant());
    flags.setParam(QStringLiteral("BitCloseTunnel"), cbNoRemote->isChecked() ? 1 : 0);
    flags.execSQL();
    // prepareOnShow does not empty the text fields, so a reused window would otherwise open with
    // this user's name and password still in it.
    for (QLineEdit* e : {edName, edPassword, edRepeat, edFIO, edEmail, edPlace, edOffice, edRoom, edPhone1, edPhone2})
        e->clear();
    // The long notice needs twice the message window's usual height.
    QWidget* notice = dialogs::messageWindow();
    notice->resize(notice->width(), notice->height() * 2);
    // Counts the card designs the new user has after creation. With a count of 0 the notice gains
    // the paragraph on setting one up; with 1 or more it stays short.
    db::Query design(cn, QStringLiteral("select count(*) as n from contacts_design where id_user=:@id_user"));
    design.setParam(QStringLiteral("id_user"), res);
    design.open();
    shared::showMessage(userCreatedText(design.fieldByName(QStringLiteral("n")).toInt() > 0));
    showInHub(res);
    accept();
}
