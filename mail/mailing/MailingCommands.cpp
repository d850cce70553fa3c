/*
 * Opens the mailing windows and connects them to the menu. The menu items open windows by
 * registered name, and the registered functions lead to newMailing and openMailingList, which
 * reuse a window that is already open. Before building a new wizard, newMailing checks in the
 * database that a mail server, an e-mail field and a filter are set up, and otherwise shows a list
 * of what is done and what is missing.
 */
#include "mail/mailing/MailingCommands.h"

#include "mail/mailing/MailingListWindow.h"
#include "mail/mailing/MailingResultsJournalWindow.h"
#include "mail/mailing/MailingSchedulerWizard.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QTextEdit>

namespace {

QString mailingVerdict(bool passed) { return passed ? QStringLiteral("...УСПЕШНО") : QStringLiteral("...НЕ ВЫПОЛНЕНО"); }

void showMailingWindow(QWidget* w)
{
    // show() alone would leave a minimised window minimised, so that state needs showNormal.
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
}

// Whether the e-mail field looks like one: a message when no row, or not
// even half of the rows, hold an "@". Never stops the command.
void testMailingField(db::Connection& conn, const QString& field)
{
    // Kept as double so that the ratio below is not cut to a whole number. With no contacts there
    // is nothing to judge, and the test ends without a message.
    const double total =
        db::Query(conn, QStringLiteral("select count(id_contacts) as Res1 from contacts")).run().fieldByName(QStringLiteral("Res1")).toDouble();
    if (total <= 0)
        return;
    const double with =
        db::Query(conn, QStringLiteral("select count(id_contacts) as Res2 from contacts where CHARINDEX('@', %1::text, 0) > 0")
                            .arg(db::Connection::quoteIdent(field.trimmed().toLower())))
            .run()
            .fieldByName(QStringLiteral("Res2"))
            .toDouble();
    // Zero is handled first because it is the divisor in the next test. Of 100 contacts, 40 with
    // "@" give 2.5 and a message; 50 give exactly 2 and none.
    if (with == 0)
        shared::showMessage(QStringLiteral("Выбранное поле не содержит знаков @. Возможно это не почтовое поле."));
    else if (total / with > 2)
        shared::showMessage(
            QStringLiteral("Более половины строк в поле не содержит знаков @. Возможно это не почтовое поле."));
}

} // namespace

// Returns the open or newly built wizard, or nullptr when a requirement is missing, so callers
// must allow for null.
MailingSchedulerWizard* newMailing()
{
    if (IMainWindow* main = mainWindow(); main && main->cardLink() && main->cardLink()->showing())
        main->cardLink()->rollUp();
    // A wizard already open (new or edited mailing) keeps its work.
    MailingSchedulerWizard* w = MailingSchedulerWizard::instance();
    // An open wizard is brought forward before any of the checks, so settings that have since
    // become incomplete do not keep the user from it.
    if (w) {
        showMailingWindow(w);
        return w;
    }
    db::Connection& conn = session::connection();
    db::Query server(conn, QStringLiteral("select ip_postserver as IP from CONSTANTS_SENDING where id_user=:@id_user"));
    server.bind(QStringLiteral("id_user"), currentUserId).open();
    // Dots are removed before the test, so an address left as bare separators, "...", becomes
    // empty and counts as not set, while "a.b" becomes "ab" and passes.
    const bool serverOk = !server.valueOrNull(QStringLiteral("IP")).toString().remove(QLatin1Char('.')).trimmed().isEmpty();

    db::Query field(conn, QStringLiteral("select Field, Field_Name from field_name where field in\n(select Field from post_field)"));
    field.open();
    const bool fieldOk = !field.valueOrNull(QStringLiteral("Field_Name")).toString().trimmed().isEmpty();

    db::Query filter(conn, QStringLiteral("select id_filtersname, name, create_date, UserName(id_user)\n"
                                          "from FILTERS_NAME where id_user=:@id_user and bitPreview = 0"));
    filter.bind(QStringLiteral("id_user"), currentUserId).open();
    const bool filterOk = !filter.valueOrNull(QStringLiteral("Name")).toString().trimmed().isEmpty();

    // This warning does not affect the three results, so it can appear just before the list of
    // missing settings.
    if (fieldOk)
        testMailingField(conn, field.fieldByName(QStringLiteral("Field")).toString());

    // All three results are gathered before this point so that one message can show the state of
    // each requirement.
    if (!serverOk || !fieldOk || !filterOk) {
        const QChar cr = QLatin1Char('\r');
        shared::showMessage(
            QStringLiteral("ПРЕДУПРЕЖДЕНИЕ.") + cr + cr +
            QStringLiteral("Для того, чтобы создать Новую рассылку Вам необходимо:") + cr +
            QStringLiteral("1. Настроить параметры соединения с почтовым сервером. (Меню: Администрирование–Настройка рассылки)") +
            cr + mailingVerdict(serverOk) + cr + cr +
            QStringLiteral("2. Выбрать столбец , в котором Вы храните E-Mail адреса.") + cr + mailingVerdict(fieldOk) + cr + cr +
            QStringLiteral("3. Создать хотя бы один фильтр, по которому и будет произведена рассылка.") + cr +
            mailingVerdict(filterOk) + cr + cr + cr + QStringLiteral("(Обратитесь к администратору системы.)"));
        return nullptr;
    }

    auto* wizard = new MailingSchedulerWizard;
    // The mode is shared state that outlives a wizard, so it is set for each new one, ahead of
    // showPage and prepareOnShow.
    mailingWizardMode = 0;
    wizard->showPage(0);
    wizard->editor()->setHtml(QString());
    QApplication::processEvents();
    wizard->prepareOnShow();
    showMailingWindow(wizard);
    return wizard;
}

// Unlike newMailing, this needs no settings: the list opens even when no mailing could be created
// yet.
MailingListWindow* openMailingList()
{
    MailingListWindow* w = MailingListWindow::instance();
    if (!w)
        w = new MailingListWindow;
    showMailingWindow(w);
    return w;
}

void installMailingCommands(IMainWindow* mainWindow)
{
    // The names must match those passed to openRegisteredWindow below, as they are the only link
    // between menu item and window.
    IMainWindow::registerWindow(QStringLiteral("MailingSchedulerWizard"), [] { newMailing(); });
    IMainWindow::registerWindow(QStringLiteral("MailingListWindow"), [] { openMailingList(); });
    // The journals, the address check and the sending settings.
    installMailingJournals(mainWindow);
    // Once per main window.
    if (!mainWindow || mainWindow->mainWidget()->property("mailingCommands").toBool())
        return;
    // The mark sits on the main widget and so lasts as long as it does. Without it a second call
    // would connect the items again, and one click would run the command twice.
    mainWindow->mainWidget()->setProperty("mailingCommands", true);
    if (QAction* item = mainWindow->menuItem(QStringLiteral("miNewNotepage")))
        onTriggered(item, mainWindow->mainWidget(),
                    [mainWindow] { mainWindow->openRegisteredWindow("MailingSchedulerWizard"); });
    if (QAction* item = mainWindow->menuItem(QStringLiteral("miEditSh")))
        onTriggered(item, mainWindow->mainWidget(),
                    [mainWindow] { mainWindow->openRegisteredWindow("MailingListWindow"); });
}
