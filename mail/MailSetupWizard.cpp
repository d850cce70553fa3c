/*
 * Leads a user through the mail set-up on a stack of pages, where the page's index gives the step
 * number and its object name decides what leaving it requires. The page buttons trigger main menu
 * items, so the windows they open are the menu's own. The mail switch and the automatic check are
 * written as soon as they are clicked, while the Next button turns on the program's mail accounts
 * and tests the SMTP account before it moves on. prepare() has to run before the window is shown,
 * because it loads the user's state into the controls.
 */
#include "mail/MailSetupWizard.h"

#include "mail/MailAccounts.h"

#include "mail/harvest/MailCheckService.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// These literals hold Cyrillic text as UTF-8 bytes, so they are turned into strings with
// QString::fromUtf8; fromLatin1 would garble them.
const char* const strrsWizardStep = "Шаг №";
const char* const strrsWizardExit = "Выход";
const char* const strsWizardStep1 = "Не внесен ни один адрес! Вы уверены, что желаете перейти к следующему шагу?";
const char* const strsWizardPr = "Предупреждение";

// A page with its read-only explanation and its control. The explanation is
// one paragraph that wraps at the page's width, not at the places its
// stored lines end.
QWidget* wizardPage(QStackedWidget* pages, const char* name, const QStringList& lines, QWidget* control)
{
    auto* page = new QWidget(pages);
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    if (!lines.isEmpty()) {
        auto* text = new QPlainTextEdit(page);
        text->setReadOnly(true);
        // The pieces end in a space and the join adds another; simplified() makes one of the two
        // and trims the ends, so "будут " and "храниться" meet with a single space.
        text->setPlainText(lines.join(QLatin1Char(' ')).simplified());
        layout->addWidget(text, 1);
    }
    if (control) {
        // The controls come here without the page as parent; from now on the page owns and deletes
        // them.
        control->setParent(page);
        layout->addWidget(control);
    }
    layout->addStretch();
    pages->addWidget(page);
    return page;
}

// Does nothing when there is no main window or the menu lacks the item, so a page button may have
// no effect.
void wizardTrigger(const char* item)
{
    if (IMainWindow* main = mainWindow())
        if (QAction* action = main->menuItem(QString::fromLatin1(item)))
            action->trigger();
}

} // namespace

MailSetupWizard::MailSetupWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmWizardMail"));
    setWindowTitle(QStringLiteral("Мастер настройки почты"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(400, 300);
    auto* layout = new QVBoxLayout(this);
    lblStep = new QLabel(this);
    lblStep->setObjectName(QStringLiteral("lblStep"));
    layout->addWidget(lblStep);
    pages = new QStackedWidget(this);
    layout->addWidget(pages, 1);

    auto* first = new QWidget;
    auto* radios = new QVBoxLayout(first);
    rbNoPost = new QRadioButton(QStringLiteral("Не использовать почту"), first);
    rbPost = new QRadioButton(QStringLiteral("Использовать почту"), first);
    radios->addWidget(rbNoPost);
    radios->addWidget(rbPost);
    // The order of these calls fixes the page indices: nFirst is 0, nField 1, nClient 2, nAddress
    // 3, nCheck 4 and nExit 5. nextClick() relies on nExit being last and nCheck standing just
    // before it, at count() - 2.
    wizardPage(pages, "nFirst", {}, first);
    btnPostBox = new QPushButton(QStringLiteral("Назначить почтовое поле"));
    wizardPage(pages, "nField",
               {QStringLiteral("На этом шаге следует назначить поле в базе, в котором будут "),
                QStringLiteral("храниться почтовые адреса контактов.")}, btnPostBox);
    btnPostProgram = new QPushButton(QStringLiteral("Почтовая программа"));
    wizardPage(pages, "nClient",
               {QStringLiteral("Теперь следует выбрать почтового клиента, через который "),
                QStringLiteral("программа Tarvix CRM будет получать почту. ")}, btnPostProgram);
    btnPostAddress = new QPushButton(QStringLiteral("Адреса пользователя"));
    wizardPage(pages, "nAddress",
               {QStringLiteral("Адреса, на которые приходят письма адресованные "), QStringLiteral("пользователю. ")},
               btnPostAddress);
    cbCheckPost = new QCheckBox(QStringLiteral("Проверять почту автоматически"));
    wizardPage(pages, "nCheck",
               {QStringLiteral("Если требуется в фоновом режиме через определенные "),
                QStringLiteral("промежутки времени проверять почту, то следует установить "),
                QStringLiteral("эту метку. Если пользователь проверяет почту в "),
                QStringLiteral("принудительном порядке следует убрать пометку.  ")}, cbCheckPost);
    wizardPage(pages, "nExit", {QStringLiteral("Настройка почты успешно завершена. ")}, nullptr);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbExit = new QPushButton(QString::fromUtf8(strrsWizardExit), this);
    bbNext = new QPushButton(QStringLiteral("Далее"), this);
    buttons->addWidget(bbExit);
    buttons->addWidget(bbNext);
    layout->addLayout(buttons);

    // clicked is sent for the user's own clicks and not for setChecked(), so prepare() can set the
    // buttons and the check box without starting these handlers.
    connect(rbNoPost, &QRadioButton::clicked, this, [this] { showingDbError([this] { usePost(false); }); });
    connect(rbPost, &QRadioButton::clicked, this, [this] { showingDbError([this] { usePost(true); }); });
    connect(btnPostBox, &QPushButton::clicked, this, [] { wizardTrigger("mmPostBox"); });
    connect(btnPostProgram, &QPushButton::clicked, this, [] { wizardTrigger("mmPostProgram"); });
    connect(btnPostAddress, &QPushButton::clicked, this, [] { wizardTrigger("mmPostAddressUser"); });
    connect(cbCheckPost, &QCheckBox::clicked, this, [this] { showingDbError([this] { checkPostClick(); }); });
    connect(bbNext, &QPushButton::clicked, this, [this] { showingDbError([this] { nextClick(); }); });
    // Leaving is possible at any step; what the earlier steps have written stays written.
    connect(bbExit, &QPushButton::clicked, this, &QDialog::close);
}

void MailSetupWizard::run()
{
    MailSetupWizard* w = MailSetupWizard::instance();
    if (!w)
        w = new MailSetupWizard;
    w->prepare();
    w->exec();
}

void MailSetupWizard::prepare()
{
    // Mail counts as on only for the value 1; a null or a missing user row reads as 0, which is
    // off.
    const bool on = db::Query(mainWindow()->connection(), QStringLiteral("select postWrite from tUser "
                                                                         "where id_user=:@id_user"))
                        .bind(QStringLiteral("id_user"), currentUserId).run()
                        .valueOrNull(QStringLiteral("postWrite")).toInt() == 1;
    if (MailCheckService* harvest = MailCheckService::of(mainWindow()))
        harvest->unlockPostMenu(on);
    (on ? rbPost : rbNoPost)->setChecked(true);
    // Setting the radio button ran no handler, so the switch is applied here by a direct call.
    // This also writes the value just read back to the database and announces an account change.
    usePost(on);
    // The box follows the mark of the menu item rather than the database; without the item it
    // starts unchecked.
    QAction* item = mainWindow()->menuItem(QStringLiteral("mmPostUser"));
    cbCheckPost->setChecked(item && item->isChecked());
    pages->setCurrentIndex(0);
    bbExit->setText(QString::fromUtf8(strrsWizardExit));
    showStep();
}

// Stores the switch first, so that the menus and the listeners of accountEvents() are told only
// after the write went through. An exception from the query leaves both as they were.
void MailSetupWizard::usePost(bool on)
{
    db::Query(mainWindow()->connection(), QStringLiteral("select SET_USER_POST_WRITE(:@value)"))
        .bind(QStringLiteral("value"), on ? 1 : 0).execSQL();
    if (MailCheckService* harvest = MailCheckService::of(mainWindow()))
        harvest->unlockPostMenu(on);
    emit mail::accountEvents()->changed();
    // Next is offered with mail on and a page still ahead: on the first of six pages that is 0 <
    // 5.
    bbNext->setVisible(on && pages->currentIndex() < pages->count() - 1);
}

// Pages are counted from 0 and steps from 1, so nClient at index 2 is step 3.
int MailSetupWizard::step() const
{
    return pages->currentIndex() + 1;
}

void MailSetupWizard::showStep()
{
    lblStep->setText(QString::fromUtf8(strrsWizardStep) + QLatin1Char(' ') + QString::number(step()));
}

// Checks the page being left before turning to the next one. An early return keeps the wizard
// where it is, except that a failed SMTP test on the page before the last leads back to nClient.
void MailSetupWizard::nextClick()
{
    bbExit->setText(QString::fromUtf8(strrsWizardExit));
    bbNext->setVisible(rbPost->isChecked());
    if (!rbPost->isChecked())
        return;
    if (pages->currentWidget()->objectName() == QLatin1String("nAddress")) {
        // Counts the user's own rows in post_user_smtp. Having none is allowed, but the user must
        // confirm it; the answer No stays on this page.
        const int own = db::Query(mainWindow()->connection(), QStringLiteral(
                                      "select count(*) as KOL from post_user_smtp where id_user=:@id_user"))
                            .bind(QStringLiteral("id_user"), currentUserId).run()
                            .valueOrNull(QStringLiteral("KOL")).toInt();
        if (own == 0 && askUser(QString::fromUtf8(strsWizardStep1), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                                       QString::fromUtf8(strsWizardPr)) == Answer::No)
            return;
    }
    // The mail client chosen: its accounts receive and send in the program
    // for this user, so that a check asks the server. An account that
    // cannot send keeps the wizard on this step, naming what it lacks.
    const QString page = pages->currentWidget()->objectName();
    if (page == QLatin1String("nClient")) {
        // The accounts are enabled before smtpAccountProblem() is asked, so the test sees them in
        // their new state.
        mail::enableProgramMail(mainWindow()->connection(), currentUserId);
        emit mail::accountEvents()->changed();
    }
    // The test runs on leaving nClient and again on leaving nCheck (index 4 = 6 - 2), because the
    // account may have been changed in between. The closing page, which reports success, is thus
    // not reached by Next while a problem is found.
    if (page == QLatin1String("nClient") || pages->currentIndex() == pages->count() - 2) {
        const QString problem = mail::smtpAccountProblem(mainWindow()->connection(), currentUserId);
        if (!problem.isEmpty()) {
            if (page != QLatin1String("nClient")) {
                // Going back from nCheck shows step 3 again, where the account window can be
                // opened; Next then repeats the nClient checks.
                pages->setCurrentWidget(pages->findChild<QWidget*>(QStringLiteral("nClient")));
                showStep();
            }
            shared::showMessage(problem + QStringLiteral("\r\nПисьма отправлять нельзя. Укажите недостающее в окне "
                                                         "«Почтовая программа» и нажмите «Далее» снова."));
            return;
        }
    }
    if (pages->currentIndex() < pages->count() - 1)
        pages->setCurrentIndex(pages->currentIndex() + 1);
    showStep();
    // The page has already been turned here, so this looks at the new one: on the last page the
    // exit button becomes the confirmation and Next disappears.
    if (pages->currentWidget()->objectName() == QLatin1String("nExit")) {
        bbExit->setText(QStringLiteral("Ок"));
        bbNext->setVisible(false);
    }
}

void MailSetupWizard::checkPostClick()
{
    db::Connection& conn = mainWindow()->connection();
    // The update covers all of the user's post_user rows, while the query below reads back the one
    // with the lowest id. A user without a row gets 0 from it.
    db::Query(conn, QStringLiteral("update post_user set CheckPost=:@value where id_user=:@id_user"))
        .bind(QStringLiteral("value"), cbCheckPost->isChecked() ? 1 : 0).bind(QStringLiteral("id_user"), currentUserId)
        .execSQL();
    const bool checked = db::Query(conn, QStringLiteral("select CheckPost from post_user where id_user=:@id_user "
                                                        "order by id limit 1"))
                             .bind(QStringLiteral("id_user"), currentUserId).run()
                             .valueOrNull(QStringLiteral("CheckPost")).toInt() != 0;
    // The menu mark is set from the stored value, not from the click, and prepare() later takes
    // the box's state from this mark.
    if (QAction* item = mainWindow()->menuItem(QStringLiteral("mmPostUser"))) {
        // An action that is not checkable shows no mark, so this comes before setChecked().
        item->setCheckable(true);
        item->setChecked(checked);
    }
}
