// The main window's mail checks and mail menus over the local mail store.
#include "mail/harvest/MailCheckService.h"
#include "mail/harvest/FolderHarvest.h"
#include "mail/harvest/MailSetupChecks.h"

#include "mail/MailStore.h"
#include "mail/Pop3Receive.h"
#include "mail/MailClientSettingsDialog.h"
#include "mail/MailCheckProgressWindow.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/RefusedValueReason.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Failures that logOnly keeps from the user are logged under this category.
Q_LOGGING_CATEGORY(lcHarvestWindow, "tarvix.mail.harvest")

namespace {

const char* const strsWaitCheck = "Дождитесь окончания проверки почты.";
const char* const strsNoClient = "Не выбрана почтовая программа для проверки почты.";
const char* const strsNoOwnAddress = "Отсутствуют почтовые адреса пользователя. Проверка почты остановлена.";
const char* const strsNoPostBase = "Не найдено поля в базе, назначенного для хранения почты";
const char* const strsCheckedOk = "Почта успешно проверена";
const char* const strsCheckedCount = "Получено писем: %1.";
const char* const strsCheckedNone = "Новых писем нет.";
const char* const strsSentCount = "Отправленных писем внесено в базу: %1.";
const char* const strsCheckFailed = "Почта проверена не полностью: %1";
const char* const strsNoPop3Account =
    "Почта не проверена: у пользователя не задан POP3-сервер (адрес, порт) для приёма почты. "
    "Задайте его в окне «Почтовый клиент».";
const char* const strsNothingToAsk =
    "Почта не проверена: для пользователя не включён приём почты в программе и не выбрана почтовая программа. "
    "Включите приём в мастере настройки почты или в окне «Почтовый клиент» → «Администрирование».";
const char* const strsAskLastDate = "Вы уверены, что желаете произвести проверку с даты последней проверки (при "
                                    "нахождении более старых писем они игнорируются)?";
const char* const strsAskAllDate = "Вы уверены, что желаете произвести полную проверку почты (это может занять "
                                   "довольно много времени)?";
const char* const strsAskRefresh = "Обновить сообщения в базе?";
const char* const strsAskShowMail = "Вы желаете видеть почтовую переписку с клиентами в программе?";
const char* const strsAskFirstCheck = "В базе нет вашей личной переписки с клиентами. Занести письма из почтового "
                                      "клиента по умолчанию в соответствующие контакты?";
// Pieces of the progress label checkMail puts together: heading, total, strppProv, count. With 7
// of 40 inbox letters done it reads "Папка входящие. Всего писем: 40  Проверено: 7".
const char* const strppOtpr = "Папка отправленные. Всего писем:";
const char* const strppIn = "Папка входящие. Всего писем:";
const char* const strppProv = "Проверено:";

// The mail menu items unlockPostMenu shows and hides.
const char* const kMailItems[] = {"mmPostUser", "mmPostBox", "mmPostProgram", "mmPostAddressUser",
                                  "mmCheckPost", "mmHoleTask", "mmPostNoList"};

// The statement has to name its result column KOL and take the user as :@id_user. A NULL result
// converts to 0, which the callers read as "nothing there".
int harvestCount(db::Connection& conn, const char* sql)
{
    return db::Query(conn, QString::fromUtf8(sql)).bind(QStringLiteral("id_user"), currentUserId).run()
        .valueOrNull(QStringLiteral("KOL")).toInt();
}

// A mail item of the main menu; "mmHoleTask" is the separator before
// "Проверить почту".
QAction* mailMenuItem(IMainWindow* main, const char* name)
{
    if (qstrcmp(name, "mmHoleTask") != 0)
        return main->mainMenus()->find(QString::fromLatin1(name));
    // The separator is found by its place and not by a name: it is the action directly before
    // "mmCheckPost" in a menu that holds that item. Moving the item in the menu therefore changes
    // which separator is hidden with it.
    QAction* check = main->mainMenus()->find(QStringLiteral("mmCheckPost"));
    if (!check)
        return nullptr;
    for (QObject* owner : check->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(owner)) {
            const QList<QAction*> actions = menu->actions();
            const qsizetype at = actions.indexOf(check);
            // indexOf gives -1 when the action is not in this menu and 0 when it is first; neither
            // has a predecessor to look at.
            if (at > 0 && actions.at(at - 1)->isSeparator())
                return actions.at(at - 1);
        }
    return nullptr;
}

// The outcome of a check's worker.
struct HarvestCheckOutcome {
    // Set by an abort. finishCheck then skips the POP3 receive and reports the check as not
    // finished.
    bool stopped = false;
    bool noOwnAddress = false;
    bool noField = false;
    // A mail client error from the sent or inbox pass, shown in MailTroubleWindow; it also
    // withholds the success message.
    QString trouble;
    // Shown as a plain message. It carries either an unreadable folder store, after which the
    // check still goes on, or the text for a server failure, which comes with serverEnded.
    QString folderTrouble;
    QString failure;   // a database or other error that ended the check
    bool serverEnded = false;   // a failure of the server ended it (told in folderTrouble)
};

// The folder store's part of a check, on the check's worker: the progress
// goes to the progress window through queued calls. True when "Прервать"
// stopped it.
bool harvestFolderStore(const QPointer<MailCheckService>& self, db::Connection& worker, int idUser, const QDateTime& bound,
                        const QString& root, HarvestCheckOutcome& out)
{
    harvest::FolderRun run;
    run.stop = [] { return mailCheckAbort.load(); };
    // Called on the worker thread, while the progress window belongs to the GUI thread. The
    // numbers and the folder name are captured by value because the queued call runs after this
    // one has returned.
    run.progress = [self](int counter, int total, const QString& folder) {
        QMetaObject::invokeMethod(self, [self, counter, total, folder] {
            if (self)
                mailsetup::showFolderProgress(counter, total, folder);
        }, Qt::QueuedConnection);
    };
    try {
        mailclient::FolderStore store(root);
        // A null bound means no lower limit, so a date older than any letter stands in for it. The
        // abort flag is asked once more at the end: a press of the button after the last letter
        // still counts as stopped.
        return harvest::checkFullOe(worker, idUser, bound.isNull() ? QDateTime(QDate(1910, 1, 1), QTime(0, 0)) : bound,
                                    store, run) == harvest::PassEnd::Stopped || mailCheckAbort;
    } catch (const mailclient::MailClientError& e) {
        // The error text is kept and false returned, because an unreadable store is not a stop by
        // the user; the check goes on to its normal end.
        out.folderTrouble = QString::fromStdString(e.what());
        return false;
    }
}

} // namespace

// ---- MailTroubleWindow

MailTroubleWindow::MailTroubleWindow(const QString& detail)
    : QWidget(nullptr, Qt::Tool)
{
    setObjectName(QStringLiteral("frmTrouble"));
    // The window has no parent and showTrouble keeps no pointer to it, so closing it is what frees
    // it. The "Далее" button only closes, and so takes the same way.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Описание проблемы с почтой"));
    setFont(QFont(QStringLiteral("Verdana")));
    resize(530, 169);
    auto* lay = new QVBoxLayout(this);
    reTrouble = new QPlainTextEdit(this);
    reTrouble->setObjectName(QStringLiteral("reTrouble"));
    reTrouble->setReadOnly(true);
    reTrouble->setPlainText(QStringLiteral("При попытке подключения к почтовому клиенту возникли проблемы. \n"
                                           "Подключение не произведено. \n\n%1").arg(detail));
    auto* more = new QPushButton(QStringLiteral("Далее"), this);
    more->setObjectName(QStringLiteral("nnMore"));
    connect(more, &QPushButton::clicked, this, &QWidget::close);
    lay->addWidget(reTrouble, 1);
    lay->addWidget(more, 0, Qt::AlignRight);
}

// ---- MailCheckService

MailCheckService::MailCheckService(IMainWindow* mainWindow)
    : QObject(mainWindow->mainWidget()), m_main(mainWindow)
{
    // MailCheckService::of finds the service by exactly this object name among the direct children
    // of the main widget. With another name or parent, installHarvestServices would create a
    // second service.
    setObjectName(QStringLiteral("Harvest"));
    pnlAnimatePost = new QWidget(mainWindow->mainWidget());
    pnlAnimatePost->setObjectName(QStringLiteral("pnlAnimatePost"));
    auto* lay = new QHBoxLayout(pnlAnimatePost);
    lay->setContentsMargins(0, 0, 0, 0);
    rxAnimatorPost = new QLabel(QStringLiteral("✉"), pnlAnimatePost);
    rxAnimatorPost->setObjectName(QStringLiteral("rxAnimatorPost"));
    memoPost = new QPlainTextEdit(pnlAnimatePost);
    memoPost->setObjectName(QStringLiteral("memoPost"));
    memoPost->setReadOnly(true);
    memoPost->setMaximumHeight(48);
    lay->addWidget(rxAnimatorPost);
    lay->addWidget(memoPost, 1);
    mainWindow->mainWidget()->statusBar()->addPermanentWidget(pnlAnimatePost, 1);
    // Hidden from the start; the panel takes no room in the status bar until something shows it.
    pnlAnimatePost->hide();

    m_closingWatch = new QTimer(this);
    m_closingWatch->setInterval(20);
    connect(m_closingWatch, &QTimer::timeout, this, [this] {
        if (programClosing)
            m_closing = true;
    });
    // eventFilter needs the main window's activation events to start the check at the beginning of
    // a session.
    mainWindow->mainWidget()->installEventFilter(this);
}

MailCheckService::~MailCheckService()
{
    // Set before the waits below. The destructor then blocks until each thread that exists has
    // ended, so it can take as long as the work still running there.
    m_closing = true;
    if (m_thread)
        m_thread->wait();
    if (m_check)
        m_check->wait();
}

MailCheckService* MailCheckService::of(IMainWindow* mainWindow)
{
    // Null for a null window and also before the service is installed; callers have to test the
    // result.
    return mainWindow ? mainWindow->mainWidget()->findChild<MailCheckService*>(QStringLiteral("Harvest"), Qt::FindDirectChildrenOnly)
                      : nullptr;
}

void MailCheckService::unlockPostMenu(bool on)
{
    // The switch is stored before the open windows are gone through, so applyMailSwitch runs with
    // the new value already in place.
    harvest::mailEnabled = on;
    for (QWidget* window : QApplication::topLevelWidgets())
        harvest::applyMailSwitch(window);
    if (!m_main)
        return;
    // An item the menu lacks is skipped, so menus with fewer mail items work too.
    for (const char* name : kMailItems)
        if (QAction* item = mailMenuItem(m_main, name))
            item->setVisible(on);
    // The tool bar's button goes from its bar: a hidden menu item is also a
    // disabled one, and the button would stay there greyed.
    if (!on)
        if (ToolBarButton* button = m_main->toolButton(QStringLiteral("tbNewPost")))
            button->setShown(false);
}

bool MailCheckService::userCheckPost(bool* hasRow)
{
    // Should a user have several rows, the one with the lowest id decides. hasRow tells "never
    // answered" from a stored 0, since both return false; checkPostUrl asks its question only in
    // the first case.
    db::Query q(m_main->connection(), QStringLiteral("select CheckPost from post_user where id_user=:@id_user "
                                                          "order by id limit 1"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    if (hasRow)
        *hasRow = !q.isEmpty();
    return q.valueOrNull(QStringLiteral("CheckPost")).toInt() != 0;
}

bool MailCheckService::userPostWrite()
{
    return db::Query(m_main->connection(), QStringLiteral("select postWrite from tUser where id_user=:@id_user"))
               .bind(QStringLiteral("id_user"), currentUserId).run()
               .valueOrNull(QStringLiteral("postWrite")).toInt() != 0;
}

void MailCheckService::mmPostUserClick()
{
    // Toggles the stored setting. Without a row the current value reads as false, so the first
    // click inserts 1; after that an update turns 1 into 0 and back. The update covers all rows of
    // the user, so duplicates stay equal.
    bool hasRow = false;
    const bool current = userCheckPost(&hasRow);
    db::Query q(m_main->connection(),
                hasRow ? QStringLiteral("update post_user set CheckPost=:@value where id_user=:@id_user")
                       : QStringLiteral("insert into post_user (id_user, CheckPost) values (:@id_user, :@value)"));
    q.bind(QStringLiteral("id_user"), currentUserId).bind(QStringLiteral("value"), current ? 0 : 1).execSQL();
    if (QAction* item = mailMenuItem(m_main, "mmPostUser")) {
        item->setCheckable(true);
        // The tick is set from the database again and not from the click, because a checkable
        // action flips its own tick when triggered. The menu thus shows what was really stored.
        item->setChecked(userCheckPost(nullptr));
    }
}

void MailCheckService::findCurrentUserEMail()
{
    // The address helps to file letters; without it the check still runs
    // and the next one looks it up again.
    if (!harvest::currentUserEMail.contains(QLatin1Char('@')))
        logOnly(lcHarvestWindow(), [] {
            harvest::createDefaultAddressBook(mailclient::readSettings());
            harvest::currentUserEMail = harvest::findMailReal(shared::findCurrentUser(), harvest::mailAddressList);
        });
}

bool MailCheckService::cardCheckPost()
{
    // A running check or a "No" leaves through abortSilently and not through a false result. The
    // code after such a call relies on it not returning.
    if (MailCheckProgressWindow::checkShown() || m_thread) {
        shared::showMessage(QString::fromUtf8(strsWaitCheck));
        abortSilently();
    }
    findCurrentUserEMail();
    if (askUser(QString::fromUtf8(strsAskLastDate), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Проверка")) == Answer::No)
        abortSilently();
    // Set only after the user has agreed, and before startHarvest, so that the harvest starts with
    // the choice already made.
    mailCheckFromLastDate = true;
    return startHarvest();
}

bool MailCheckService::checkGuard()
{
    // Refuses in two ways: a check in progress ends the whole command through abortSilently, a
    // user without any mail source gets a message and false. Callers must return on false.
    if (MailCheckProgressWindow::checkShown()) {
        shared::showMessage(QString::fromUtf8(strsWaitCheck));
        abortSilently();
    }
    // The worker is tested apart from the window, because m_check stays set until finishCheck has
    // waited for the thread and deleted it.
    if (m_check) {
        shared::showMessage(QString::fromUtf8(strsWaitCheck));
        abortSilently();
    }
    // One row in either table is enough: no chosen client and one POP3 account give 0 + 1 = 1, and
    // the check may run.
    const int clients = harvestCount(m_main->connection(),
                                "select (select count(*) from POST_CLIENT where id_user=:@id_user) + "
                                "(select count(*) from CONSTANTS_POP3 where id_user=:@id_user) as KOL");
    if (clients == 0) {
        shared::showMessage(QString::fromUtf8(strsNoClient));
        return false;
    }
    return true;
}

void MailCheckService::mmCheckPostLastDateClick()
{
    if (!checkGuard())
        return;
    findCurrentUserEMail();
    if (askUser(QString::fromUtf8(strsAskLastDate), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Проверка")) == Answer::No)
        abortSilently();
    // finishCheck withholds its success message while this is set, so a mark left by an earlier
    // check has to be cleared here.
    mailCheckInterrupted = false;
    mailCheckFromLastDate = true;
    checkMail(true);
}

void MailCheckService::mmCheckPostAllDateClick()
{
    if (!checkGuard())
        return;
    findCurrentUserEMail();
    if (CardLink* card = m_main->cardLink(); card && card->exists())
        card->close();
    if (askUser(QString::fromUtf8(strsAskAllDate), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Проверка")) == Answer::No)
        abortSilently();
    mailCheckInterrupted = false;
    db::Connection& conn = m_main->connection();
    const int stored = harvestCount(conn, "select (select count(*) from POST_DATABASE where id_user=:@id_user) + "
                                     "(select count(*) from POST_POP3) as KOL");
    if (stored > 0 && askUser(QString::fromUtf8(strsAskRefresh), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                                     QStringLiteral("Удаление")) != Answer::No) {
        // The deletes below belong together, and commit is reached only when every one of them has
        // succeeded. An error in between leaves the block before it.
        db::Transaction tx(conn);
        auto run = [&conn](const char* sql) {
            db::Query(conn, QString::fromUtf8(sql)).bind(QStringLiteral("id_user"), currentUserId).execSQL();
        };
        // Attachments go first: they are found through the user's rows in POST_DATABASE, which the
        // next statement removes.
        run("delete from Post_Attachment where id_postdatabase in "
            "(select id from POST_DATABASE where id_user=:@id_user)");
        run("delete from post_database where id_user=:@id_user");
        // Only the user's own received store letters: the others' letters may
        // be gone from their server already.
        if (harvestCount(conn, "select count(*) as KOL from CONSTANTS_POP3 where id_user=:@id_user") > 0) {
            // ImageIndex 1 marks a received letter and 2 a sent one, as checkedText counts them.
            // Sent letters in POST_POP3 therefore stay.
            run("delete from POST_POP3 where ImageIndex = 1 and id_user=:@id_user");
            // These three statements remove rows whose letter is gone, so they must follow the
            // delete above. They look at no user: any attachment or recipient row without its
            // letter goes.
            conn.exec(QStringLiteral("delete from POST_POP3_ATTACHMENT a where not exists "
                                     "(select 1 from POST_POP3 p where p.id = a.id_postdatabase)"));
            conn.exec(QStringLiteral("delete from post_pop3_to t where not exists "
                                     "(select 1 from POST_POP3 p where p.id = t.id_post)"));
            // Read marks hang on the guid and not on the id. While another row with the same guid
            // remains, for example another user's, the mark remains too.
            conn.exec(QStringLiteral("delete from POST_POP3_READ r where not exists "
                                     "(select 1 from POST_POP3 p where p.guid = r.guid)"));
        }
        tx.commit();
    }
    // Runs whether or not the user agreed to the refresh, and after the transaction above has been
    // committed.
    db::Query(conn, QStringLiteral("select POST_CLEAR_USER(:@id_user)"))
        .bind(QStringLiteral("id_user"), currentUserId).execSQL();
    // The flag and the argument of checkMail have to agree: false makes checkBound work out the
    // bound for a full check. finishCheck sets the flag back to true after a successful one.
    mailCheckFromLastDate = false;
    checkMail(false);
}

void MailCheckService::showTrouble(const QString& detail)
{
    auto* w = new MailTroubleWindow(detail);
    w->show();
}

void MailCheckService::checkMail(bool fromLastDate)
{
    // A second call while a worker exists is silently ignored. m_check is released in finishCheck,
    // on the thread that also starts checks.
    if (m_check || !m_main)
        return;
    db::Connection& conn = m_main->connection();
    // At least one own address is required before anything is opened; the test stands ahead of the
    // progress window so that a refusal leaves no window behind.
    if (harvestCount(conn, "select count(id_user) as KOL from post_user_smtp where id_user=:@id_user") == 0) {
        shared::showMessage(QString::fromUtf8(strsNoOwnAddress));
        abortSilently();
    }
    const bool folderStore = mailsetup::usesFolderStore(conn, currentUserId);
    const QString folderRoot = folderStore ? mailclient::folderStoreRoot() : QString();
    const bool emapi = harvestCount(conn, "select count(*) as KOL from POST_CLIENT where id_user=:@id_user and "
                                     "lower(CLIENT) = lower('Microsoft Outlook')") > 0;
    // The inner coalesce turns a NULL flag into 0, the outer one covers a user without accounts,
    // where max gives NULL. One account with UsePop3 = 1 among several is enough.
    const bool usePop3 = harvestCount(conn, "select coalesce(max(coalesce(UsePop3, 0)), 0) as KOL from CONSTANTS_POP3 "
                                       "where id_user=:@id_user") > 0;
    const mailclient::Settings settings = mailclient::readSettings();
    if (emapi)
        harvest::createDefaultAddressBook(settings);

    // The highest ids before the check. checkedText counts as new what lies above them, so they
    // must be read before the worker stores its first letter. An empty table gives 0, and then
    // every stored letter counts.
    db::Query last(conn, QStringLiteral("select coalesce((select max(id) from POST_DATABASE), 0) as filed, "
                                        "coalesce((select max(id) from POST_POP3), 0) as received"));
    last.run();
    m_lastFiledId = last.fieldByName(QStringLiteral("filed")).toLongLong();
    m_lastReceivedId = last.fieldByName(QStringLiteral("received")).toLongLong();

    MailCheckProgressWindow::startCheck()->pgBox->setValue(0);
    // Cleared before the thread starts; an abort left over from an earlier check would otherwise
    // stop this one at its first question.
    mailCheckAbort = false;

    // The worker gets copies of everything it needs, taken here on the GUI thread: connection
    // parameters, user id, settings and address book. It opens its own connection and so does not
    // share the window's one across threads.
    const db::ConnectParams params = conn.params();
    const int idUser = currentUserId;
    const QStringList book = harvest::mailAddressList;
    QPointer<MailCheckService> self(this);
    m_check = QThread::create([self, params, idUser, fromLastDate, settings, book, emapi, folderStore, folderRoot] {
        // Order of the work: sent pass, inbox pass, then the folder store. What happens is only
        // collected in `out`; the messages and the cleanup are left to the queued call at the end,
        // since windows may be touched on the GUI thread only.
        HarvestCheckOutcome out;
        try {
            db::Connection worker;
            worker.open(params);
            IMainWindow::initWorkerSession(worker);
            harvest::PassContext ctx;
            ctx.conn = &worker;
            ctx.idUser = idUser;
            ctx.settings = settings;
            ctx.addressList = book;
            ctx.ownAddresses = harvest::ownAddresses(worker, idUser);
            // Worked out once and used by both passes and the folder store, so all of them go back
            // to the same date.
            ctx.bound = harvest::checkBound(worker, idUser, fromLastDate);
            ctx.stop = [] { return mailCheckAbort.load(); };
            for (bool sent : {true, false}) {
                // Both passes are for Microsoft Outlook only. For another client the loop ends at
                // once and the folder store or the POP3 receive does the work.
                if (!emapi)
                    break;
                const QString head = QString::fromUtf8(sent ? strppOtpr : strppIn);
                ctx.progress = [self, head](int done, int total) {
                    QMetaObject::invokeMethod(self, [self, head, done, total] {
                        MailCheckProgressWindow* bar = MailCheckProgressWindow::instance();
                        if (!self || !bar)
                            return;
                        // A negative count announces the total before the first letter. A call
                        // with -1 and 40 goes to step with the total, and the label shows 40
                        // letters with 0 checked, as qMax lifts the -1.
                        if (done < 0) {
                            bar->step(-1, total);
                        } else {
                            // Kept within the bar's maximum, because QProgressBar ignores a value
                            // outside its range and would stand still.
                            bar->pgBox->setValue(qMin(done, bar->pgBox->maximum()));
                        }
                        bar->lblBox->setText(QStringLiteral("%1 %2  %3 %4").arg(head).arg(total)
                                                 .arg(QString::fromUtf8(strppProv)).arg(qMax(done, 0)));
                    }, Qt::QueuedConnection);
                };
                harvest::PassEnd end = harvest::PassEnd::Completed;
                try {
                    end = sent ? harvest::sentPass(ctx) : harvest::inboxPass(ctx);
                } catch (const mailclient::MailClientError& e) {
                    // Leaves the loop, so an error in the sent pass skips the inbox pass as well.
                    // stopped stays false, and the folder store below is still read.
                    out.trouble = QString::fromStdString(e.what());
                    break;
                }
                if (end == harvest::PassEnd::NoField) {
                    out.noField = true;
                    break;
                }
                // A pass may have run to its end just as the abort came. The flag is tested too,
                // so that the next pass does not start.
                if (end == harvest::PassEnd::Stopped || mailCheckAbort) {
                    out.stopped = true;
                    break;
                }
            }
            if (folderStore && !out.stopped && !mailCheckAbort)
                out.stopped = harvestFolderStore(self, worker, idUser, ctx.bound, folderRoot, out);
        } catch (const db::DbError& e) {
            // A failure of the server (a letter's own data only skips that
            // letter): the check ends and says so.
            out.folderTrouble = shared::batchCutOffMessage(e, QStringLiteral("Проверка почты не закончена: письма, разнесённые "
                                                                             "до этого, сохранены."));
            out.serverEnded = true;
        } catch (const std::exception& e) {
            out.failure = shared::errorText(e);
        }
        // Posted to the same receiver as the progress calls, so it runs after those already
        // queued, and a late progress update cannot follow the end of the check.
        QMetaObject::invokeMethod(self, [self, out] {
            if (!self)
                return;
            // The letters filed before the failure stay; the check is not
            // reported as done.
            if (!out.failure.isEmpty())
                shared::showMessage(QString::fromUtf8(strsCheckFailed).arg(out.failure));
            if (!out.trouble.isEmpty())
                self->showTrouble(out.trouble);
            if (out.noField)
                shared::showMessage(QString::fromUtf8(strsNoPostBase));
            // A folder store that cannot be read is told; the check goes on.
            if (!out.folderTrouble.isEmpty())
                shared::showMessage(out.folderTrouble);
            // A check the server ended is no checked mailbox: no success
            // is told, and the receive that would follow waits for the next.
            self->finishCheck(out.stopped || out.serverEnded, !out.trouble.isEmpty() || !out.failure.isEmpty());
        }, Qt::QueuedConnection);
    });
    // Kept on the thread object so that they last exactly as long as this check. finishCheck reads
    // them before it deletes the thread.
    m_check->setProperty("usePop3", usePop3);
    m_check->setProperty("clientAsked", emapi || folderStore);
    m_check->start();
}

QString MailCheckService::checkedText()
{
    // A letter filed for several contacts (or stored once per blind-copy
    // address) is one letter.
    db::Query q(m_main->connection(),
                QStringLiteral("select (select count(distinct (\"from\", Subject, FromDateCreate)) from POST_DATABASE "
                               "       where id > :@filed and id_user = :@id_user and ImageIndex = 1) "
                               "     + (select count(distinct coalesce(nullif(btrim(MessageId), ''), guid, id::text)) "
                               "       from POST_POP3 where id > :@received and id_user = :@id_user) as received, "
                               "(select count(distinct (\"from\", Subject, FromDateCreate)) from POST_DATABASE "
                               "       where id > :@filed and id_user = :@id_user and ImageIndex = 2) as sent"));
    q.bind(QStringLiteral("filed"), m_lastFiledId)
        .bind(QStringLiteral("received"), m_lastReceivedId)
        .bind(QStringLiteral("id_user"), currentUserId)
        .run();
    const qint64 received = q.fieldByName(QStringLiteral("received")).toLongLong();
    const qint64 sent = q.fieldByName(QStringLiteral("sent")).toLongLong();
    // The received part is there in either case, the sent part only when there is something to
    // tell. With 0 received and 2 sent the text says there are no new letters and then names the 2
    // sent.
    QString text = QString::fromUtf8(strsCheckedOk) + QStringLiteral(". ") +
                   (received > 0 ? QString::fromUtf8(strsCheckedCount).arg(received) : QString::fromUtf8(strsCheckedNone));
    if (sent > 0)
        text += QLatin1Char(' ') + QString::fromUtf8(strsSentCount).arg(sent);
    return text;
}

void MailCheckService::finishCheck(bool stopped, bool storeFailed)
{
    // Read first, because the thread object that carries both values is deleted just below.
    const bool usePop3 = m_check && m_check->property("usePop3").toBool();
    const bool clientAsked = m_check && m_check->property("clientAsked").toBool();
    if (m_check) {
        // The queued call may arrive while the worker is still leaving its function, and a QThread
        // must not be destroyed while it runs. Clearing m_check then lets the next check start.
        m_check->wait();
        delete m_check;
        m_check = nullptr;
    }
    // A store that could not be read is not a checked mailbox: the trouble
    // window told why, and no success is reported.
    auto end = [this, storeFailed](bool ok) {
        MailCheckProgressWindow::endCheck();
        mailCheckAbort = false;
        if (ok) {
            mailCheckFromLastDate = true;
            postClientDefaultWrite();
            if (!mailCheckInterrupted && !storeFailed)
                runCommand([this] { shared::showMessage(checkedText()); });
        }
        emit checkFinished(ok);
    };
    // Also taken when a server failure ended the check. The POP3 receive is not started then.
    if (stopped) {
        end(false);
        return;
    }
    // Success is told only for a mailbox that was really asked: the local
    // client or its folder store was read, or the POP3 server answered a
    // whole receive.
    if (usePop3) {
        Pop3Receiver& pop3 = Pop3Receiver::instance();
        // Without a valid earlier check the receive goes back to 1910, which takes in every
        // letter.
        QDateTime since = mail::newestCheckDate(m_main->connection());
        if (!since.isValid())
            since = QDateTime(QDate(1910, 1, 1), QTime(0, 0));
        m_main->connection().exec(QStringLiteral("update POP3_BYTE set BytePop3 = 0"));
        // The handler has to cut its own connection, but the connection exists only after connect
        // returns; the shared pointer lets both sides reach it. Without the disconnect each later
        // receive would call this old `end` again.
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(&pop3, &Pop3Receiver::finished, this, [end, conn](int outcome) {
            QObject::disconnect(*conn);
            end(outcome == Pop3Receiver::Completed);
        });
        // Connected before the call, so an end signalled while the receive is starting is not
        // missed. True means the receive has begun and `end` waits for its signal; on false the
        // connection is removed and the check ends here.
        if (pop3.receiveMail(since))
            return;
        QObject::disconnect(*conn);
        runCommand([] { shared::showMessage(QString::fromUtf8(strsNoPop3Account)); });
        end(false);
        return;
    }
    if (!clientAsked)
        runCommand([] { shared::showMessage(QString::fromUtf8(strsNothingToAsk)); });
    // Without POP3 the check counts as done only when a client or folder store was part of it.
    // Otherwise the message above has said why, and checkFinished gets false.
    end(clientAsked);
}

void MailCheckService::checkPostUrl()
{
    bool hasRow = false;
    bool checkPost = userCheckPost(&hasRow);
    // No row means the user has never been asked. The answer is stored at once, so the question
    // does not come back; anything other than "Yes" is stored as 0.
    if (!hasRow) {
        const bool yes = askUser(QString::fromUtf8(strsAskShowMail), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                                        QStringLiteral("Вопрос")) == Answer::Yes;
        db::Query(m_main->connection(), QStringLiteral("insert into post_user (id_user, CheckPost) "
                                                            "values (:@id_user, :@value)"))
            .bind(QStringLiteral("id_user"), currentUserId).bind(QStringLiteral("value"), yes ? 1 : 0).execSQL();
        checkPost = userCheckPost(nullptr);
    }
    if (QAction* item = mailMenuItem(m_main, "mmPostUser")) {
        item->setCheckable(true);
        item->setChecked(checkPost);
    }
    // Two settings are at work: postWrite decides whether the mail menu is there at all, CheckPost
    // whether this start checks the mail. The menu is therefore set before either can end the
    // method.
    const bool on = userPostWrite();
    unlockPostMenu(on);
    if (!on || !checkPost)
        return;
    const QDateTime last = harvest::lastCheckDate(m_main->connection(), currentUserId);
    // A year up to 1969 counts as "never checked", just as an invalid date does. A last check in
    // 2020 starts the check without a question, one stored as 1910 leads to the question below.
    if (last.isValid() && last.date().year() > 1969) {
        checkMail(true);
        return;
    }
    if (askUser(QString::fromUtf8(strsAskFirstCheck), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Вопрос")) != Answer::No)
        checkMail(true);
}

void MailCheckService::sessionStartCheck()
{
    if (m_sessionCheckDone || !m_main)
        return;
    // Set before the work, so a failed attempt is not repeated in this session.
    m_sessionCheckDone = true;
    // The start of a session asks nothing: a failure leaves the menu as it
    // was, and the user checks his mail from the menu.
    logOnly(lcHarvestWindow(), [this] {
        const bool checkedToday = db::Query(m_main->connection(),
                                            QStringLiteral("select CheckPostUserDate(:@id_user, :@curdate) as RES"))
                                      .bind(QStringLiteral("id_user"), currentUserId)
                                      .bind(QStringLiteral("curdate"), QDateTime::currentDateTime())
                                      .run().valueOrNull(QStringLiteral("RES")).toBool();
        // The tick is brought up to date first, so the menu is right even when the returns below
        // leave without a check.
        bool hasRow = false;
        const bool checkPost = userCheckPost(&hasRow);
        if (QAction* item = mailMenuItem(m_main, "mmPostUser")) {
            item->setCheckable(true);
            item->setChecked(checkPost);
        }
        const bool on = userPostWrite();
        unlockPostMenu(on);
        if (!on || checkedToday)
            return;
        // Takes the user as findCurrentUser gives it, without the search in the address book. If
        // there is no "@" in it, findCurrentUserEMail looks further before a check from the menu.
        harvest::currentUserEMail = shared::findCurrentUser();
        checkPostUrl();
    });
    // The returns above leave only the lambda, so this runs also when mail is switched off or was
    // checked today.
    postClientDefaultWrite();
}

bool MailCheckService::eventFilter(QObject* watched, QEvent* event)
{
    // The start-of-session check waits for the second idle moment after the
    // main window's first activation (a zero timer runs when the loop is idle).
    if (m_main && watched == m_main->mainWidget() && event->type() == QEvent::ActivationChange && m_idleSteps < 0
        && !m_sessionCheckDone && m_main->mainWidget()->isActiveWindow() && m_main->sessionStarted()) {
        // Set at once and not in the timer, so a second activation before the timer fires does not
        // queue another check.
        m_idleSteps = 0;
        QTimer::singleShot(0, this, [this] {
            m_idleSteps = 1;
            QTimer::singleShot(0, this, [this] { sessionStartCheck(); });
        });
    }
    // The event is only observed; it goes on to the window as usual.
    return QObject::eventFilter(watched, event);
}

void MailCheckService::mmWizardPostRealClick()
{
    // The menu is brought in line with the stored right before the wizard opens, so a change made
    // since the session began shows here.
    unlockPostMenu(userPostWrite());
    m_main->openRegisteredWindow("MailSetupWizard");
}

QList<QPair<QString, bool>> MailCheckService::postProgramChoices()
{
    QList<QPair<QString, bool>> out;
    for (const QString& client : mailclient::installedClients(mailclient::readSettings())) {
        // One query for each installed client: it is ticked when the user has at least one
        // POST_CLIENT row with that name. Clients stored for the user but not installed do not
        // appear in the list.
        const bool ticked = db::Query(m_main->connection(),
                                      QStringLiteral("select count(*) as KOL from POST_CLIENT where "
                                                     "id_user=:@id_user and CLIENT=:@client"))
                                .bind(QStringLiteral("id_user"), currentUserId).bind(QStringLiteral("client"), client)
                                .run().valueOrNull(QStringLiteral("KOL")).toInt() > 0;
        out.append({client, ticked});
    }
    return out;
}

void MailCheckService::postProgram()
{
    // The choices are read anew at each opening, so the dialog starts from the ticks now in the
    // database.
    MailClientSettingsDialog::run(postProgramChoices());
}
