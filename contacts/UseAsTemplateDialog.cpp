/*
 * Makes the contact of the main grid's current row a template for a user. mmSHBLClick() is the
 * entry point: it checks the grid and the user's role, then either opens the dialog to pick a user
 * or asks for confirmation and stores the template for the current user. Both paths end in
 * storeTemplate(), which leaves the work to a stored procedure.
 */
#include "contacts/UseAsTemplateDialog.h"

#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
void storeTemplate(qint64 idContacts, int idUser)
{
    db::Query q(session::connection(), QStringLiteral("exec Insert_SHB :@id_contacts, :@id_user"));
    q.setParam(QStringLiteral("id_contacts"), idContacts);
    q.setParam(QStringLiteral("id_user"), idUser);
    q.execSQL();
}
} // namespace

UseAsTemplateDialog::UseAsTemplateDialog(QWidget* parent) : QDialog(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("frmShbUser"));
    setWindowTitle(QStringLiteral("Использовать как шаблон"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Текущая строка контакта станет шабоном для пользователя:"), this));
    lcUser = new QComboBox(this);
    lcUser->setObjectName(QStringLiteral("lcUser"));
    lay->addWidget(lcUser);
    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Применить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    buttons->addStretch(1);
    buttons->addWidget(bbSave);
    buttons->addWidget(bbCancel);
    lay->addLayout(buttons);
    connect(bbSave, &QPushButton::clicked, this, &UseAsTemplateDialog::bbSaveClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The list of users is filled before exec(), since exec() does not return until the dialog is
// closed.
void UseAsTemplateDialog::run()
{
    UseAsTemplateDialog* window = UseAsTemplateDialog::instance();
    if (!window)
        window = new UseAsTemplateDialog(mainWindowWidget());
    window->prepareOnShow();
    window->exec();
}

void UseAsTemplateDialog::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("select id_user, name from tUser where \"delete\"=0 order by name"));
    q.open();
    // The window may be a reused instance, so the old users are removed before the new ones are
    // added.
    lcUser->clear();
    for (q.first(); !q.eof(); q.next())
        lcUser->addItem(q.fieldByName(QStringLiteral("name")).toString().trimmed(),
                        q.fieldByName(QStringLiteral("id_user")).toInt());
    // The current user is preselected. If they are not among the listed users, findData() gives
    // -1, the box shows no choice and bbSaveClick() does nothing until one is made.
    lcUser->setCurrentIndex(lcUser->findData(currentUserId));
}

void UseAsTemplateDialog::bbSaveClick()
{
    // Needs a chosen user, an open main grid and a positive contact id; otherwise the click is
    // ignored and the dialog stays open.
    if (lcUser->currentIndex() < 0 || !mainWindow() || !mainWindow()->gridOpen() || mainWindow()->gridContactId() <= 0)
        return;
    // The contact is read from the grid at the moment of the click, and the user id is the item
    // data set in prepareOnShow().
    storeTemplate(mainWindow()->gridContactId(), lcUser->currentData().toInt());
    shared::showMessage(QStringLiteral("Для пользователя \"") + lcUser->currentText()
                                + QStringLiteral("\" контакт применён в качестве шаблона."));
    accept();
}

void mmSHBLClick()
{
    // Checked before the role, so both kinds of user get the same message when the grid has no
    // rows.
    if (!mainWindow()->gridHasRows()) {
        shared::showMessage(QStringLiteral("Вы должны выбрать контакт для шаблона в главной таблице."));
        return;
    }
    // Membership in role 1 is counted, so any number above zero opens the dialog with the choice
    // of user.
    db::Query admin(session::connection(),
                    QStringLiteral("select count(*) as KOL from tUserRole where id_user=:@id_user and id_role=1"));
    admin.setParam(QStringLiteral("id_user"), currentUserId);
    if (admin.run().valueOrNull(QStringLiteral("KOL")).toInt() > 0) {
        UseAsTemplateDialog::run();
        return;
    }
    // Any answer but Ok, closing the question included, leaves the template as it was.
    if (askUser(QStringLiteral("Вы уверены, что желаете использовать выбранный контакт как шаблон?"),
                       MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Вопрос"))
        != Answer::Ok)
        return;
    storeTemplate(mainWindow()->gridContactId(), currentUserId);
    shared::showMessage(QStringLiteral("Контакт применён в качестве шаблона."));
}
