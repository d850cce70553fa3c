/*
 * Runs mail collection from the folder store or the Maildir store on the main thread and shows how
 * far it has got. The check functions start the progress window, clear mailCheckAbort and hand the
 * harvest code two callbacks: one that reads this flag and one that updates the window. Pumping
 * events inside the progress callback is what lets a click be handled while a pass is running.
 * However a pass ends, endCheck has to follow startCheck, so the exception branches call it before
 * they rethrow. The file also ties the mail set-up windows and menu items to these commands.
 */
#include "mail/harvest/MailSetupChecks.h"

#include "mail/Pop3Receive.h"
#include "mail/harvest/FolderHarvest.h"
#include "mail/harvest/MailCheckService.h"
#include "mail/MailCheckProgressWindow.h"
#include "mail/UserMailAddressesDialog.h"
#include "mail/MailSetupWizard.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>

Q_LOGGING_CATEGORY(lcMailSetupChecks, "tarvix.mail.setupchecks")

namespace mailsetup {

namespace {

// These texts are plain char arrays holding Cyrillic, so they have to go through QString::fromUtf8
// before they are shown.
const char* const strsSetupWait = "Дождитесь окончания проверки почты.";
const char* const strsSetupNoClient = "Не выбрана почтовая программа для проверки почты.";
const char* const strsSetupNoOwn = "Отсутствуют почтовые адреса пользователя. Проверка почты остановлена.";
const char* const strsSetupNoField = "Не найдено поля в базе, назначенного для хранения почты";

// The SQL passed in must name its result KOL and its parameter id_user, because both names are
// fixed here.
int setupCount(db::Connection& conn, const char* sql, int idUser)
{
    return db::Query(conn, QString::fromUtf8(sql)).bind(QStringLiteral("id_user"), idUser).run()
        .valueOrNull(QStringLiteral("KOL")).toInt();
}

// The folder store's progress: "Outlook Express. Папка: ..." per letter.
harvest::FolderRun setupFolderRun()
{
    harvest::FolderRun run;
    // The flag is read afresh on each call, so a stop requested while progress was pumping events
    // is seen at the next poll.
    run.stop = [] { return mailCheckAbort.load(); };
    run.progress = [](int counter, int total, const QString& folder) {
        // Events are pumped before the update so that pending clicks are handled, and again after
        // it so that the new text and bar position are painted during the walk.
        QApplication::processEvents();
        showFolderProgress(counter, total, folder);
        QApplication::processEvents();
    };
    return run;
}

// A Maildir pass's progress with its heading and the address.
std::function<void(int, int)> setupPassProgress(const QString& head, const QString& address)
{
    // The heading and address are captured by value because the callback is called after this
    // function has returned.
    return [head, address](int done, int total) {
        QApplication::processEvents();
        // The window is looked up after the events have run, since handling them may have closed
        // it; a pointer taken earlier could be stale.
        MailCheckProgressWindow* bar = MailCheckProgressWindow::instance();
        if (!bar)
            return;
        // A negative count marks the start of a pass and goes to step with the total. Later counts
        // set the bar directly, capped at its maximum.
        if (done < 0)
            bar->step(-1, total);
        else
            bar->pgBox->setValue(qMin(done, bar->pgBox->maximum()));
        // The label never shows a negative count: for done = -1 and total = 120 it reads 120
        // letters in all and 0 checked.
        bar->lblBox->setText(QStringLiteral("%1 %2. Ящик: %3. Проверено: %4").arg(head).arg(total).arg(address)
                                 .arg(qMax(done, 0)));
        QApplication::processEvents();
    };
}

} // namespace

void showFolderProgress(int counter, int total, const QString& folder)
{
    MailCheckProgressWindow* bar = MailCheckProgressWindow::instance();
    if (!bar)
        return;
    // The total matters just for this starting call; later calls take the figure they show from
    // the bar's own maximum.
    if (counter < 0) {
        bar->step(-1, total);
        return;
    }
    bar->lblBox->setText(QStringLiteral("Outlook Express. Папка: %1 Проверено: %2 из %3")
                             .arg(folder).arg(counter).arg(bar->pgBox->maximum()));
    // The bar moves one step per call whatever the counter says, while the label shows the counter
    // itself. At 50 of 50 a further call leaves it at 50.
    bar->pgBox->setValue(qMin(bar->pgBox->value() + 1, bar->pgBox->maximum()));
    bar->raise();
}

// The client's name is written out in the SQL, while userMailClient compares with
// kFolderClientName, so a change of name has to be made in both places.
bool usesFolderStore(db::Connection& conn, int idUser)
{
    return setupCount(conn, "select count(*) as KOL from POST_CLIENT where id_user=:@id_user and "
                            "lower(trim(CLIENT)) = lower('Outlook Express')", idUser) > 0;
}

QString userMailClient(db::Connection& conn, int idUser)
{
    db::Query q(conn, QStringLiteral("select lower(trim(CLIENT)) as c from POST_CLIENT where id_user=:@id_user"));
    q.bind(QStringLiteral("id_user"), idUser).open();
    // The rows come in no set order, so all of them are read before deciding. A user with both
    // clients gets "EMAPI", and one with no rows gets "NONE".
    bool emapi = false, oe = false;
    for (; !q.eof(); q.next()) {
        const QString c = q.fieldByName(QStringLiteral("c")).toString();
        emapi = emapi || c == QString::fromLatin1(mailclient::kClientName).toLower();
        oe = oe || c == QString::fromLatin1(mailclient::kFolderClientName).toLower();
    }
    return emapi ? QStringLiteral("EMAPI") : oe ? QStringLiteral("OE") : QStringLiteral("NONE");
}

// The store is built before the progress window starts, so an exception from building it leaves no
// window to close. Errors are not turned into messages here: they reach the caller after the
// window is ended and the stop flag cleared.
harvest::PassEnd checkFullOe(IMainWindow* mainWindow, const QDateTime& startDate)
{
    mailclient::FolderStore store(mailclient::folderStoreRoot());
    MailCheckProgressWindow::startCheck();
    // A stop left over from an earlier check would otherwise end this one at its first poll.
    mailCheckAbort = false;
    harvest::PassEnd end = harvest::PassEnd::Completed;
    try {
        end = harvest::checkFullOe(mainWindow->connection(), currentUserId, startDate, store, setupFolderRun());
    } catch (...) {
        MailCheckProgressWindow::endCheck();
        mailCheckAbort = false;
        throw;
    }
    MailCheckProgressWindow::endCheck();
    mailCheckAbort = false;
    return end;
}

void mmAddMailWithClientsClick(IMainWindow* mainWindow)
{
    // Nothing returns after abortSilently, so the guard relies on that call not coming back.
    if (MailCheckProgressWindow::checkShown()) {
        shared::showMessage(QString::fromUtf8(strsSetupWait));
        abortSilently();
    }
    db::Connection& conn = mainWindow->connection();
    // Either table is enough: no rows in POST_CLIENT and one in CONSTANTS_POP3 give 1, and the
    // command goes on.
    if (setupCount(conn, "select (select count(*) from POST_CLIENT where id_user=:@id_user) + "
                         "(select count(*) from CONSTANTS_POP3 where id_user=:@id_user) as KOL", currentUserId) == 0) {
        shared::showMessage(QString::fromUtf8(strsSetupNoClient));
        return;
    }
    // The address helps to file letters; the addresses dialog opens without it.
    if (!harvest::currentUserEMail.contains(QLatin1Char('@')))
        logOnly(lcMailSetupChecks(), [] {
            const mailclient::Settings settings = mailclient::readSettings();
            // The address book is created before mailAddressList is handed to findMailReal; keep
            // this order, which checkPostUniqueEMail follows too.
            harvest::createDefaultAddressBook(settings);
            harvest::currentUserEMail = harvest::findMailReal(shared::findCurrentUser(),
                                                              harvest::mailAddressList);
        });
    ContactExtraAddressDialog::run();
}

namespace {

// What the user reads when the letters of one address could not be filed:
// those filed before stay.
QString uniqueHarvestFailed(const QString& address, const QString& reason)
{
    // Both values go into one arg call, which substitutes them in a single pass, so a "%2" inside
    // the address is not taken for a placeholder.
    return QStringLiteral("Письма адреса %1 собраны не полностью: %2").arg(address, reason);
}

// Besides building the text, this writes the exception's details to the log, which the text tells
// the user to look in.
QString storeUnreadable(const mailclient::MailClientError& e)
{
    qCWarning(lcMailSetupChecks) << "one-address harvest:" << e.what();
    return QStringLiteral("хранилище почтовой программы не читается (подробности — в журнале программы).");
}

} // namespace

// Each pass gets its own progress window run and heading. A store error, or a database error with
// the connection still up, ends the loop with a message; a lost connection and anything else go up
// to the caller.
void checkPostUniqueEMail(IMainWindow* mainWindow, const QString& address)
{
    db::Connection& conn = mainWindow->connection();
    const mailclient::Settings settings = mailclient::readSettings();
    MailCheckProgressWindow::startCheck();
    mailCheckAbort = false;
    harvest::createDefaultAddressBook(settings);
    harvest::PassContext ctx;
    ctx.conn = &conn;
    ctx.idUser = currentUserId;
    ctx.settings = settings;
    ctx.addressList = harvest::mailAddressList;
    ctx.ownAddresses = harvest::ownAddresses(conn, currentUserId);
    ctx.stop = [] { return mailCheckAbort.load(); };
    // Sent letters are taken first, then the inbox. A stop during the sent pass is noticed at the
    // top of the loop, so the inbox pass does not start.
    for (bool sent : {true, false}) {
        if (mailCheckAbort)
            break;
        if (!sent && ctx.ownAddresses.isEmpty())
            shared::showMessage(QString::fromUtf8(strsSetupNoOwn));
        MailCheckProgressWindow::startCheck();
        ctx.progress = setupPassProgress(QString::fromUtf8(sent ? "Папка отправленные. Всего писем:"
                                                                : "Папка входящие. Всего писем:"), address);
        try {
            const harvest::PassEnd end = sent ? harvest::uniqueSentPass(ctx, address)
                                              : harvest::uniqueInboxPass(ctx, address);
            if (end == harvest::PassEnd::NoField)
                shared::showMessage(QString::fromUtf8(strsSetupNoField));
        } catch (const mailclient::MailClientError& e) {
            // The progress window is ended before the message appears, and the break skips the
            // endCheck at the bottom of the loop.
            MailCheckProgressWindow::endCheck();
            shared::showMessage(uniqueHarvestFailed(address, storeUnreadable(e)));
            break;
        } catch (const db::DbError& e) {
            MailCheckProgressWindow::endCheck();
            if (e.connectionLost())
                throw;
            shared::showMessage(uniqueHarvestFailed(address, shared::dbErrorText(e)));
            break;
        } catch (...) {
            MailCheckProgressWindow::endCheck();
            throw;
        }
        MailCheckProgressWindow::endCheck();
    }
    // Reached after a finished, stopped or reported run, but not after a rethrow. The stop flag
    // may then stay set, which is why it is cleared on entry as well.
    mailCheckFromLastDate = true;
    mailCheckAbort = false;
}

void checkPostUniqueEMailOutlookExpress(IMainWindow* mainWindow, const QString& address)
{
    MailCheckProgressWindow::startCheck();
    mailCheckAbort = false;
    try {
        // Built inside the try, unlike in checkFullOe, so a MailClientError raised while opening
        // the store becomes a message to the user.
        mailclient::FolderStore store(mailclient::folderStoreRoot());
        if (harvest::folderStoreUnique(mainWindow->connection(), currentUserId, address, store,
                                       setupFolderRun()) == harvest::PassEnd::NoField)
            shared::showMessage(QString::fromUtf8(strsSetupNoField));
    } catch (const mailclient::MailClientError& e) {
        shared::showMessage(uniqueHarvestFailed(address, storeUnreadable(e)));
    } catch (const db::DbError& e) {
        // The reported errors fall through to the common endCheck below; the branches that rethrow
        // must end the window themselves.
        if (e.connectionLost()) {
            MailCheckProgressWindow::endCheck();
            throw;
        }
        shared::showMessage(uniqueHarvestFailed(address, shared::dbErrorText(e)));
    } catch (...) {
        MailCheckProgressWindow::endCheck();
        throw;
    }
    MailCheckProgressWindow::endCheck();
    mailCheckFromLastDate = true;
    mailCheckAbort = false;
}

// The windows are registered even without a main window; just the menu part needs one. A menu item
// that is not found is skipped.
void installMailSetup(IMainWindow* mainWindow)
{
    IMainWindow::registerWindow(QStringLiteral("MailSetupWizard"), [] { MailSetupWizard::run(); });
    IMainWindow::registerWindow(QStringLiteral("UserMailAddressesDialog"), [] { UserMailAddressesDialog::run(); });
    if (!mainWindow)
        return;
    if (QAction* item = mainWindow->menuItem(QStringLiteral("mmAddMailWithClients")))
        onTriggered(item, mainWindow->mainWidget(),
                    [mainWindow] { runCommand([mainWindow] { mmAddMailWithClientsClick(mainWindow); }); });
    if (QAction* item = mainWindow->menuItem(QStringLiteral("mmPostAddressUser")))
        onTriggered(item, mainWindow->mainWidget(),
                    [mainWindow] { mainWindow->openRegisteredWindow("UserMailAddressesDialog"); });
}

} // namespace mailsetup
