/*
 * Edits two sets of switches in one window: those of the chosen role, from tRoleTablePanel and
 * tRoleCardEdit, and those common to all roles, from SCH. prepareOnShow adds the missing role rows
 * before openRoles, because loadRole reads them. saveRole sends both sets in a single
 * spSaveBottomPanel call and then runs applyToProgram, which rereads the database and updates the
 * main menu, the contact card and the bottom panel. A new switch therefore needs a box, a line in
 * loadRole and a parameter in saveRole.
 */
#include "admin/FurtherRightsDialog.h"

#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/HelperModule.h"
#include "shell/IMainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The text form in which saveRole passes a tick to the database.
QString flagText(const QCheckBox* b)
{
    return b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

FurtherRightsDialog::FurtherRightsDialog(QWidget* parent)
    : RoleRightsDialog("frmAccessBottomPanel", QStringLiteral("Дополнительно"), parent)
{
    auto* role = new QVBoxLayout;
    cbVisible = adminkit::checkBox(this, role, "cbVisible", QStringLiteral("Доступ к нижней панели"));
    cbExcel = adminkit::checkBox(this, role, "cbExcel", QStringLiteral("Доступ к кнопке Excel в поиске"));
    cbUserMicro = adminkit::checkBox(this, role, "cbUserMicro", QStringLiteral("Выбор пользователя в напоминаниях"));
    cbCardEdit = adminkit::checkBox(this, role, "cbCardEdit", QStringLiteral("Редактирование карточки контакта"));
    cbGuides = adminkit::checkBox(this, role, "cbGuides", QStringLiteral("Разрешить редактирование справочников"));
    cbUserPage = adminkit::checkBox(this, role, "cbUserPage", QStringLiteral("Имя пользователя в закладках"));
    cbAddInfo =
        adminkit::checkBox(this, role, "cbAddInfo", QStringLiteral("Разрешить редактирование связанных таблиц"));
    cbInvisiblePay = adminkit::checkBox(this, role, "cbInvisiblePay", QStringLiteral("Скрыть оплаты в проектах "));
    cbDeleteCont = adminkit::checkBox(this, role, "cbDeleteCont", QStringLiteral("Доступ к удалению карточек"));
    body->addLayout(role);
    // These boxes don't depend on the chosen role: saving under one role changes them for all.
    auto* all = new QGroupBox(QStringLiteral("Для всех групп:"), this);
    auto* allLay = new QVBoxLayout(all);
    cbSch = adminkit::checkBox(all, allLay, "cbSch", QStringLiteral("Стандартная схема прохождения контакта"));
    cbAdv = adminkit::checkBox(all, allLay, "cbAdv", QStringLiteral("Показывать пункт меню \"Дополнительно\""));
    cbProject = adminkit::checkBox(all, allLay, "cbProject", QStringLiteral("Использовать проекты"));
    cbTree = adminkit::checkBox(all, allLay, "cbTree", QStringLiteral("Наследовать права родительской ветки"));
    cbPostLetter = adminkit::checkBox(all, allLay, "cbPostLetter", QStringLiteral("Почтовое оповещение в справочнике"));
    cbTaskPostpone = adminkit::checkBox(all, allLay, "cbTaskPostpone", QStringLiteral("Отложить напоминания"));
    cbCurrency = adminkit::checkBox(all, allLay, "cbCurrency", QStringLiteral("Автоматически загружать курсы валют"));
    allLay->addWidget(new QLabel(QStringLiteral("Телефонная программа"), all));
    edPhone = new QLineEdit(all);
    edPhone->setObjectName(QStringLiteral("edPhone"));
    allLay->addWidget(edPhone);
    cbDateTask = adminkit::checkBox(all, allLay, "cbDateTask",
                                    QStringLiteral("В истории показывать дату выполнения напоминания"));
    body->addWidget(all);
}

void FurtherRightsDialog::run()
{
    FurtherRightsDialog window(mainWindowWidget());
    showingDbError([&window] { window.prepareOnShow(); });
    window.raise();
    window.activateWindow();
    window.exec();
}

void FurtherRightsDialog::prepareOnShow()
{
    db::Connection& cn = session::connection();
    // A role without a row starts with card editing allowed. Existing rows are left alone, so this
    // can run at each opening.
    cn.exec(QStringLiteral("insert into tRoleCardEdit (id_role, Visible) select r.id_role, 1 from tRole r "
                           "where not exists (select 1 from tRoleCardEdit c where c.id_role = r.id_role)"));
    // Here too the missing role starts with access: the panel, Excel and user choice are on, and
    // the columns not named take the table's defaults.
    cn.exec(QStringLiteral("insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) "
                           "select r.id_role, 1, 1, 1 from tRole r "
                           "where not exists (select 1 from tRoleTablePanel p where p.id_role = r.id_role)"));
    openRoles();
    cbVisible->setFocus();
}

// Fills the role's boxes first and the common ones second; the early return for SCH skips only the
// rest of the common part.
void FurtherRightsDialog::loadRole()
{
    db::Connection& cn = session::connection();
    // Role 1 is shown with full access whatever its row holds, except for the deletion box, which
    // shows the stored value.
    const bool admin = roleId() == 1;
    // If a role has several rows, the one with the lowest id is used, while CardEdit is the
    // highest value among the role's tRoleCardEdit rows.
    db::Query p(cn,
                QStringLiteral("select p.*, (select max(c.Visible) from tRoleCardEdit c where c.id_role = :@id) "
                               "as CardEdit from tRoleTablePanel p where p.id_role = :@id order by p.id limit 1"));
    p.setParam(QStringLiteral("id"), roleId());
    p.open();
    const auto flag = [&p](const char* column) { return p.flag(QString::fromLatin1(column)); };
    // Read as a number so that the inverted columns can be compared with 1; a null becomes 0.
    const auto raw = [&p](const char* column) { return p.valueOrNull(QString::fromLatin1(column)).toInt(); };
    cbVisible->setChecked(admin || flag("visible"));
    cbExcel->setChecked(admin || flag("ExcelVisible"));
    cbUserMicro->setChecked(admin || flag("UserMicroVisible"));
    cbCardEdit->setChecked(admin || flag("CardEdit"));
    // The column forbids while the box permits, so only a stored 1 clears the tick; 0 or null
    // leaves it set. AddInfoReadOnly works the same way.
    cbGuides->setChecked(admin || raw("HideGuidesPanel") != 1);
    cbUserPage->setChecked(admin || flag("VisibleUserPage"));
    cbAddInfo->setChecked(admin || raw("AddInfoReadOnly") != 1);
    // This switch hides something, so full access for administrators means no tick.
    cbInvisiblePay->setChecked(!admin && flag("InvisiblePay"));
    cbDeleteCont->setChecked(flag("DeleteCont"));

    cn.exec(QStringLiteral("select spSchColumns()"));
    db::Query sch(cn, QStringLiteral("select * from SCH"));
    sch.open();
    // The settings are expected in exactly one row. With none or several, three boxes get fixed
    // values and the other common boxes and the phone text stay as they are.
    if (sch.recordCount() != 1) {
        cbSch->setChecked(true);
        cbProject->setChecked(true);
        cbAdv->setChecked(false);
        return;
    }
    // Pairs each common box with its SCH column. The phone program is text and is read separately
    // below.
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {cbSch, "CheckedSch"},         {cbAdv, "CheckedAdv"},        {cbProject, "CheckedProject"},
        {cbTree, "CheckedTree"},       {cbPostLetter, "PostLetter"}, {cbTaskPostpone, "TaskPostpone"},
        {cbCurrency, "CurrencyValue"}, {cbDateTask, "bDateTask"},
    };
    for (const auto& [box, column] : boxes)
        box->setChecked(sch.flag(QString::fromLatin1(column)));
    edPhone->setText(sch.fieldByName(QStringLiteral("PhoneName")).toString().trimmed());
}

// Unlike the folder rights, role 1 is written too, with the ticks that loadRole forced on it.
void FurtherRightsDialog::saveRole()
{
    db::Query q(
        session::connection(),
        QStringLiteral("select spSaveBottomPanel(:@id_role, :@visible, :@excel, :@micro, :@card, :@hide, :@page, "
                       ":@addinfo, :@pay, :@del, :@tree, :@sch, :@adv, :@project, :@post, :@postpone, "
                       ":@currency, :@phone, :@datetask)"));
    // Turns a permitting box back into a forbidding column: a ticked cbGuides is sent as "0", and
    // loadRole shows that 0 as ticked again.
    const auto inverted = [](const QCheckBox* b) { return b->isChecked() ? QStringLiteral("0") : QStringLiteral("1"); };
    q.setParam(QStringLiteral("id_role"), roleId());
    q.setParam(QStringLiteral("visible"), flagText(cbVisible));
    q.setParam(QStringLiteral("excel"), flagText(cbExcel));
    q.setParam(QStringLiteral("micro"), flagText(cbUserMicro));
    q.setParam(QStringLiteral("card"), flagText(cbCardEdit));
    q.setParam(QStringLiteral("hide"), inverted(cbGuides));
    q.setParam(QStringLiteral("page"), flagText(cbUserPage));
    q.setParam(QStringLiteral("addinfo"), inverted(cbAddInfo));
    q.setParam(QStringLiteral("pay"), flagText(cbInvisiblePay));
    q.setParam(QStringLiteral("del"), flagText(cbDeleteCont));
    q.setParam(QStringLiteral("tree"), flagText(cbTree));
    q.setParam(QStringLiteral("sch"), flagText(cbSch));
    q.setParam(QStringLiteral("adv"), flagText(cbAdv));
    q.setParam(QStringLiteral("project"), flagText(cbProject));
    q.setParam(QStringLiteral("post"), flagText(cbPostLetter));
    q.setParam(QStringLiteral("postpone"), flagText(cbTaskPostpone));
    q.setParam(QStringLiteral("currency"), flagText(cbCurrency));
    q.setParam(QStringLiteral("phone"), edPhone->text().trimmed());
    q.setParam(QStringLiteral("datetask"), flagText(cbDateTask));
    q.open();
    // Has to follow the save, because it takes the new values from the database and not from the
    // boxes.
    applyToProgram();
}

// Uses no window members, so it can be static. Each part of the program is checked for presence
// first, as the main window, the card or the module may not exist.
void FurtherRightsDialog::applyToProgram()
{
    db::Connection& cn = session::connection();
    // Refreshed before anything else, since the card's part below decides by these values.
    const session::ModuleSwitches& modules = session::refreshModuleSwitches();
    if (mainWindow()) {
        mainWindow()->reapplyModuleSwitches();
        // "Контакты-задачи" answers Ctrl+K only while it and "Задачи" are shown.
        QAction* custTask = mainWindow()->menuItem(QStringLiteral("mmCustTask"));
        // A missing "mmMyCondition" item counts as shown and doesn't block the shortcut; an empty
        // key sequence takes the shortcut away.
        QAction* myCondition = mainWindow()->menuItem(QStringLiteral("mmMyCondition"));
        if (custTask)
            custTask->setShortcut(custTask->isVisible() && (!myCondition || myCondition->isVisible())
                                      ? QKeySequence(QStringLiteral("Ctrl+K"))
                                      : QKeySequence());
    }
    // The card: its workflow button and panel, and its pages.
    if (QWidget* card = topLevelWindow("frmContacts")) {
        auto* button = card->findChild<QWidget*>(QStringLiteral("sbTaskPanel"));
        auto* panel = card->findChild<QWidget*>(QStringLiteral("pnlTop"));
        if (card->isVisible() && button && panel) {
            // With workflow off, both the button and the panel go. Otherwise the button returns
            // only if both were hidden; if either one is not hidden, the card keeps its present
            // state.
            if (modules.single() && !modules.workflow) {
                button->hide();
                panel->hide();
            } else if (button->isHidden() && panel->isHidden()) {
                button->show();
            }
        }
        ContactCardWindow::reopenAllPages();
    }
    if (shared::Module* module = shared::Module::instance()) {
        // A member of role 1 always gets 1. Others get the highest value among their roles, so 0
        // and 1 give 1, and no matching row gives 0.
        db::Query q(cn,
                    QStringLiteral("select case when exists (select 1 from tUserRole where id_user=:@id_user and "
                                   "id_role=1) then 1 else coalesce(max(cast(visible as int)), 0) end as Res "
                                   "from tRoleTablePanel where id_role in (select id_role from tUserRole "
                                   "where id_user=:@id_user)"));
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        module->bottomPanelVisible = q.valueOrNull(QStringLiteral("Res")).toInt() == 1;
    }
}
