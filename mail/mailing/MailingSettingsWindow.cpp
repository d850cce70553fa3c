/*
 * Edits the current user's mail sending settings and can send a test letter with the values on
 * screen. prepareOnShow loads one settings row into the boxes; bbSaveClick checks them, updates
 * that row in a transaction and only then copies the values to the smtp variables the running
 * program uses. bbTestClick needs no save: it builds a letter to the sender's own address and
 * sends it on a worker thread while a local event loop keeps the window alive. The m_testing flag
 * ties these together, blocking a save, a second test and closing until the worker is done.
 */
#include "mail/mailing/MailingSettingsWindow.h"

#include "mail/LetterBuild.h"
#include "mail/LetterText.h"
#include "mail/SentSmtp.h"
#include "mail/mailing/AddressCheckWindow.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/Scramblers.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

// Serves both as the window's object name and as the registry key under which the attachment path
// is kept.
const QString kPostMobeKey = QStringLiteral("frmPostMobe");

// KOI8-R codes 0xC0..0xFF in order.
const QString kKoi8Letters = QStringLiteral("юабцдефгхийклмнопярстужвьызшэщчъЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ");

// A box's text as a whole number; the error names the text.
int postMobeInt(const QLineEdit* box)
{
    // An empty box fails too, since toInt rejects an empty string. bbSaveClick catches the error
    // and shows its text.
    bool ok = false;
    const int v = box->text().trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error(QStringLiteral("'%1' - не целое число.").arg(box->text().trimmed()).toStdString());
    return v;
}

QByteArray postMobeBase64(const QByteArray& bytes)
{
    // toBase64 gives one long line, while MIME allows at most 76 characters in each. 100 bytes
    // become 136 characters, so lines of 76 and 60. Every line ends in CRLF, which lets a boundary
    // follow directly; empty input gives no lines.
    QByteArray out;
    const QByteArray b = bytes.toBase64();
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

// A MIME parameter value: as it is when it is plain ASCII, else an encoded word.
QByteArray postMobeParam(const QString& text)
{
    // A double quote inside the name would end the quoted parameter early, so it becomes an
    // apostrophe.
    QString safe = text;
    safe.replace(QLatin1Char('"'), QLatin1Char('\''));
    return '"' + mail::encodeHeaderText(safe) + '"';
}

} // namespace

// Maps each Russian letter by its place in kKoi8Letters: "а" is at index 1 and gives 0xC1, "А" is
// at 33 and gives 0xE1. The two forms of "ё" lie outside that block and have their own codes.
// ASCII passes unchanged, and characters above 0xFF become a question mark, so the output has one
// byte per QChar.
QByteArray recodeToKoi8R(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const int at = kKoi8Letters.indexOf(c);
        if (at >= 0)
            out += char(0xC0 + at);
        else if (c == QChar(0x0401))
            out += char(0xB3);
        else if (c == QChar(0x0451))
            out += char(0xA3);
        else
            out += c.unicode() <= 0xFF ? char(c.unicode()) : '?';
    }
    return out;
}

// Builds the whole letter as bytes, with the address as both sender and recipient. Without an
// attachment it is a single windows-1251 text part; with one it is multipart, a KOI8-R text and
// the file. An unreadable file throws runtime_error, which bbTestClick shows.
QByteArray buildSendingTestLetter(const QString& address, const QString& attachment)
{
    QByteArray head;
    head += "From: " + address.toUtf8() + "\r\n";
    head += "To: " + address.toUtf8() + "\r\n";
    head += "Subject: Tarvix CRM\r\n";
    head += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    head += "Message-ID: <" + mail::newMessageId(address).toUtf8() + ">\r\n";
    head += "MIME-Version: 1.0\r\n";
    if (attachment.isEmpty()) {
        head += "Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        return head + postMobeBase64(mail::encodeText(QStringLiteral("Тестовое письмо Tarvix CRM без вложения"), "WINDOWS-1251"));
    }
    QFile f(attachment);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Не могу открыть файл %1: %2").arg(attachment, f.errorString()).toStdString());
    const QByteArray data = f.readAll();
    // Underscore is not in the base64 alphabet, so the encoded parts can't contain this boundary;
    // the UUID makes it differ from letter to letter.
    const QByteArray boundary = "=_tarvix_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    const QByteArray name = postMobeParam(QFileInfo(attachment).fileName());
    head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    head += "--" + boundary + "\r\n";
    head += "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    head += postMobeBase64(recodeToKoi8R(QStringLiteral("Тестовое письмо Tarvix CRM с вложением.")));
    head += "--" + boundary + "\r\n";
    head += "Content-Type: application/octet-stream; name=" + name + "\r\n";
    head += "Content-Transfer-Encoding: base64\r\n";
    // The empty line after the last header ends the part's headers; the encoded data must start
    // right after it.
    head += "Content-Disposition: attachment; filename=" + name + "\r\n\r\n";
    head += postMobeBase64(data);
    // The two trailing hyphens mark the end of the multipart body.
    head += "--" + boundary + "--\r\n";
    return head;
}

MailingSettingsWindow::MailingSettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(kPostMobeKey);
    // Closing destroys the window, so values not saved are lost and the next run builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Настройка рассылки"));
    setMinimumSize(400, 450);
    const NamedString strings[] = {
        {&strsNoSmtp, "В поле \"Отправитель почты\" должен быть SMTP-адрес.", "The sender field must hold an SMTP address."},
        {&strsNoServer, "В поле \"IP-адрес почтового сервера\" следует внести значение.", "Enter the mail server."},
        {&strsNoPort, "В поле \"порт\" следует внести значение.", "Enter the port."},
        {&strsNoPortInt, "В поле \"порт\" следует внести целое число - номер порта.", "The port must be a whole number."},
        {&strsNoTextInf, "Не могу внести информацию. Проверьте правильность вводимых данных.", "Cannot save. Check the values."},
    };
    applyNamedStrings(strings);

    // Each control gets an object name equal to its member's name and this window as parent, which
    // also owns it.
    auto box = [this](const char* name, const QString& text = QString()) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto check = [this](const char* name, const QString& caption) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The texts given here are placeholders until prepareOnShow overwrites them from the row and
    // the registry.
    edTime = box("edTime", QStringLiteral("20"));
    edTimeCheck = box("edTimeCheck", QStringLiteral("60"));
    edPost = box("edPost");
    edFromName = box("edFromName");
    edPostServer = box("edPostServer");
    edPort = box("edPort");
    // Five digits are enough for the highest port, 65535.
    edPort->setMaxLength(5);
    form->addRow(QStringLiteral("Max время связи (сек.)"), edTime);
    form->addRow(QStringLiteral("Период проверки  (мин.)"), edTimeCheck);
    form->addRow(QStringLiteral("Почтовый адрес"), edPost);
    form->addRow(QStringLiteral("Имя отправителя"), edFromName);
    form->addRow(QStringLiteral("Почтовый сервер (или IP-адрес)"), edPostServer);
    form->addRow(QStringLiteral("Порт"), edPort);
    root->addLayout(form);
    cbPassword = check("cbPassword", QStringLiteral("Использовать для аутентификации почтового сервера:"));
    root->addWidget(cbPassword);
    auto* login = new QFormLayout;
    edName = box("edName");
    edPassword = box("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    login->addRow(QStringLiteral("Имя"), edName);
    login->addRow(QStringLiteral("Пароль"), edPassword);
    root->addLayout(login);
    cbSSL = check("cbSSL", QStringLiteral("Использовать SSL"));
    root->addWidget(cbSSL);
    bbTest = new QPushButton(QStringLiteral("Тестовое письмо"), this);
    bbTest->setObjectName(QStringLiteral("bbTest"));
    root->addWidget(bbTest);
    reRes = new QPlainTextEdit(this);
    reRes->setObjectName(QStringLiteral("reRes"));
    reRes->setReadOnly(true);
    reRes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    root->addWidget(reRes, 1);
    auto* fileRow = new QHBoxLayout;
    feFE = box("feFE", QStringLiteral("C:\\1.txt"));
    feFEButton = new QToolButton(this);
    feFEButton->setObjectName(QStringLiteral("feFEButton"));
    feFEButton->setText(QStringLiteral("…"));
    fileRow->addWidget(feFE, 1);
    fileRow->addWidget(feFEButton);
    root->addLayout(fileRow);
    cbAllUser = check("cbAllUser", QStringLiteral("Применить настройки для всех пользователей базы "));
    root->addWidget(cbAllUser);
    auto* pauseRow = new QHBoxLayout;
    cbSec = check("cbSec", QStringLiteral("Интервал между письмами, сек"));
    edInt = box("edInt", QStringLiteral("60"));
    pauseRow->addWidget(cbSec);
    pauseRow->addWidget(edInt);
    pauseRow->addStretch();
    root->addLayout(pauseRow);
    auto* buttons = new QHBoxLayout;
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    buttons->addStretch();
    buttons->addWidget(bbSave);
    buttons->addWidget(bbNone);
    root->addLayout(buttons);

    // clicked fires on user action only, not on setChecked, so code that sets these boxes must
    // call the handlers itself, as prepareOnShow does.
    connect(cbPassword, &QCheckBox::clicked, this, &MailingSettingsWindow::applyLoginBoxes);
    connect(cbSSL, &QCheckBox::clicked, this, &MailingSettingsWindow::applyLoginBoxes);
    connect(cbSec, &QCheckBox::clicked, this, &MailingSettingsWindow::cbSecClick);
    connect(feFEButton, &QToolButton::clicked, this, &MailingSettingsWindow::feFEBrowse);
    connect(bbTest, &QPushButton::clicked, this, [this] { bbTestClick(); });
    connect(bbSave, &QPushButton::clicked, this, &MailingSettingsWindow::bbSaveClick);
    connect(bbNone, &QPushButton::clicked, this, &QWidget::close);
    shared::restoreWindowPlace(this);
}

// Loads the row only for a newly made window. When one is already open it is just brought to the
// front, so values typed there are not overwritten.
MailingSettingsWindow* MailingSettingsWindow::run()
{
    MailingSettingsWindow* w = instance();
    if (!w) {
        w = new MailingSettingsWindow;
        w->prepareOnShow();
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// Fills the boxes from the row SELECT_SENDING returns for the current user.
void MailingSettingsWindow::prepareOnShow()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_SENDING :@id_user"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    auto text = [&q](const char* name) { return q.valueOrNull(QLatin1String(name)).toString().trimmed(); };
    // bbSaveClick updates by this id. A null id becomes 0, and if no row has that id the save
    // reports that the settings row was not found.
    m_rowId = q.valueOrNull(QStringLiteral("id")).toInt();
    edPost->setText(text("PostMail"));
    edFromName->setText(text("NameMail"));
    edPort->setText(text("Port"));
    edPostServer->setText(text("IP_POSTSERVER"));
    edName->setText(text("UserName"));
    edTimeCheck->setText(QString::number(q.valueOrNull(QStringLiteral("CheckTime")).toInt()));
    edTime->setText(QString::number(q.valueOrNull(QStringLiteral("TimePost")).toInt()));
    edPassword->setText(shared::decodeMailPassword(q.valueOrNull(QStringLiteral("Password")).toString()).trimmed());
    const QVariant sec = q.valueOrNull(QStringLiteral("Sec"));
    // A null or zero pause means no pause: the box is hidden and cbSec unticked. A pause of 30
    // shows the box with 30 and ticks it.
    edInt->setText(sec.isNull() ? QStringLiteral("0") : QString::number(sec.toInt()));
    edInt->setVisible(edInt->text() != QLatin1String("0"));
    // isHidden is used because the window itself is not shown yet: isVisible would be false for
    // each child here, whatever setVisible was given.
    edInt->setEnabled(!edInt->isHidden());
    cbSec->setChecked(!edInt->isHidden());
    // The bitAutent column holds the SSL tick, not the login one; the login tick is derived from a
    // non-empty user name.
    cbSSL->setChecked(db::flagValue(q.valueOrNull(QStringLiteral("bitAutent"))));
    cbPassword->setChecked(!text("UserName").isEmpty());
    applyLoginBoxes();
    feFE->setText(Registry(kPostMobeKey).readString(QStringLiteral("Path")));
}

// The background is set by hand to match the enabled state. The texts stay in the boxes when the
// login is switched off, so ticking it again brings them back, although a save in between stores
// them empty.
void MailingSettingsWindow::applyLoginBoxes()
{
    const bool on = cbPassword->isChecked();
    for (QLineEdit* e : {edName, edPassword}) {
        e->setEnabled(on);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, on ? QColor(Qt::white) : palette().color(QPalette::Button));
        e->setPalette(p);
    }
}

void MailingSettingsWindow::cbSecClick()
{
    if (cbSec->isChecked()) {
        edInt->setEnabled(true);
        edInt->show();
    } else {
        // Unticking discards the number, so ticking again shows 0 and not the earlier pause.
        edInt->setText(QStringLiteral("0"));
        edInt->setEnabled(false);
        edInt->hide();
    }
}

void MailingSettingsWindow::feFEBrowse()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть файл"), feFE->text());
    // The dialog returns an empty string on cancel; the old path is then kept.
    if (!file.isEmpty())
        feFE->setText(file);
}

// The checks run in order and the first failure shows one message and leaves the window open.
// After them the row is written, then the values in memory, then the window closes.
void MailingSettingsWindow::bbSaveClick()
{
    // The test runs a nested event loop, so a click could arrive here while it is still going.
    if (m_testing)
        return;
    bool ok = false;
    // Unlike the other numbers, a bad pause raises no error: "abc", "-5" and a hidden box all
    // count as 0.
    int pause = edInt->text().trimmed().toInt(&ok);
    if (!ok || pause < 0 || edInt->isHidden())
        pause = 0;
    // Written before the checks, so the path is remembered even when the save is refused.
    Registry(kPostMobeKey).writeString(QStringLiteral("Path"), feFE->text());
    const QString post = edPost->text().trimmed();
    const QString server = edPostServer->text().trimmed();
    const QString port = edPort->text().trimmed();
    const QString fromName = edFromName->text().trimmed();
    if (!isValidEmail(post)) {
        shared::showMessage(strsNoSmtp);
        return;
    }
    if (server.isEmpty()) {
        shared::showMessage(strsNoServer);
        return;
    }
    if (port.isEmpty()) {
        shared::showMessage(strsNoPort);
        return;
    }
    // Only the check matters here; the port is stored and kept in memory as text.
    port.toInt(&ok);
    if (!ok) {
        shared::showMessage(strsNoPortInt);
        return;
    }
    // Without a login the name and password are saved empty, whatever the boxes still hold.
    const bool login = cbPassword->isChecked();
    const QString userName = login ? edName->text().trimmed() : QString();
    const QString password = login ? edPassword->text().trimmed() : QString();
    int checkTime = 0, timePost = 0;
    // The row and, when asked, every user's copy in one transaction: a
    // failure leaves the rows and the values in memory as they were.
    db::Connection& conn = session::connection();
    try {
        // Parsed before the transaction opens, so a text that is no number ends in the handler
        // below with nothing written.
        checkTime = postMobeInt(edTimeCheck);
        timePost = postMobeInt(edTime);
        db::Transaction tr(conn);
        db::Query u(conn, QStringLiteral("update CONSTANTS_SENDING\n"
                                         "set CheckTime=:@CheckTime,\nTimePost=:@TimePost,\nPostMail=:@PostMail,\nip_dns=:@ip_dns,\n"
                                         "ip_postserver=:@ip_postserver,\nNameMail=:@NameMail,\nPort=:@Port,\nUserName=:@UserName,\n"
                                         "Password=:@Password,\nbitAutent=:@bitAutent,\nSec=:@Sec\nwhere id=:@id"));
        u.bind(QStringLiteral("CheckTime"), checkTime).bind(QStringLiteral("TimePost"), timePost)
            .bind(QStringLiteral("PostMail"), post).bind(QStringLiteral("ip_dns"), QString())
            .bind(QStringLiteral("ip_postserver"), server).bind(QStringLiteral("NameMail"), fromName)
            .bind(QStringLiteral("Port"), port).bind(QStringLiteral("UserName"), userName)
            .bind(QStringLiteral("Password"), login ? shared::encodeMailPassword(password) : QString())
            .bind(QStringLiteral("bitAutent"), cbSSL->isChecked() ? 1 : 0).bind(QStringLiteral("Sec"), pause)
            .bind(QStringLiteral("id"), m_rowId);
        // Anything but exactly one changed row is an error, and throwing here skips the commit.
        if (u.execSQL() != 1)
            throw std::runtime_error("Строка настроек не найдена.");
        // Runs after the update and in the same transaction, so the procedure works with the new
        // values.
        if (cbAllUser->isChecked())
            db::Query(conn, QStringLiteral("exec SENDING_TO_ALL_USERS :@id_user")).bind(QStringLiteral("id_user"), currentUserId).open();
        tr.commit();
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller; other database errors are shown and the
        // window stays open for a correction.
        if (e.connectionLost())
            throw;
        shared::showMessage(strsNoTextInf + QLatin1Char('\r') + shared::dbErrorText(e));
        return;
    } catch (const std::exception& e) {
        shared::showMessage(strsNoTextInf + QLatin1Char('\r') + shared::errorText(e));
        return;
    }
    // From here on the commit has succeeded, so the running program may take over the new values
    // without a restart.
    smtpTimePost = timePost;
    // Minutes become milliseconds in 64 bits, because int would overflow above 35791 minutes. 60
    // gives 3600000, 40000 would give 2400000000 and is held at INT_MAX, and a negative period
    // becomes 0.
    smtpCheckInterval = int(std::clamp<qint64>(qint64(checkTime) * 60000, 0, INT_MAX));
    if (mainWindow() && mainWindow()->bigTaskTimer())
        armTimer(mainWindow()->bigTaskTimer(), smtpCheckInterval, true);
    smtpPostMail = post;
    smtpServer = server;
    smtpNameMail = fromName;
    smtpPort = port;
    smtpSec = pause;
    smtpUserName = userName;
    smtpPassword = password;
    smtpAuthent = cbSSL->isChecked();
    close();
}

// Tries the values on screen, saved or not, and returns true only when the outcome is Sent. Each
// failure path shows its reason, and the caller gets false.
bool MailingSettingsWindow::bbTestClick()
{
    if (m_testing)
        return false;
    reRes->clear();
    const QString failed = QStringLiteral("Тестовое письмо не отправлено.");
    QString file = feFE->text();
    file.remove(QLatin1Char('"'));
    file = file.trimmed();
    // An empty path is allowed and gives a letter without an attachment; only a path that names no
    // file stops the test.
    if (!file.isEmpty() && !QFileInfo(file).isFile()) {
        shared::showMessage(QStringLiteral("Не смог найти файл:\r") + file);
        shared::showMessage(failed);
        return false;
    }
    bool ok = false;
    const int port = edPort->text().trimmed().toInt(&ok);
    if (!ok) {
        shared::showMessage(strsNoPortInt);
        return false;
    }
    mail::SmtpAccount account;
    // Read first, so that the values from the window set below replace what it loaded.
    account.readRegistry();
    account.host = edPostServer->text();
    account.port = port;
    if (cbPassword->isChecked()) {
        account.userName = edName->text();
        account.password = edPassword->text();
    }
    account.requireTls = cbSSL->isChecked();
    account.tryTls = account.requireTls;  // unticked means plain SMTP
    const int timeOut = edTime->text().trimmed().toInt(&ok);
    // A text that is no number, zero or a negative value leaves the account's own timeout in
    // place.
    if (ok && timeOut > 0)
        account.connectTimeoutSec = timeOut;
    // The window follows the conversation step by step in Russian; the
    // conversation itself (the login masked) goes to the program's log.
    QPointer<QPlainTextEdit> log(reRes);
    account.conversationLog = [log](const QString& line) {
        qCInfo(lcSmtp).noquote() << "SMTP" << line;
        const QString step = mail::smtpStepText(line);
        // Lines that have no step text go to the log only.
        if (step.isEmpty())
            return;
        // sendSmtp runs on the worker thread, and widgets may be touched only on the GUI thread,
        // so the append is queued there. The pointer is checked again when the call is delivered.
        QMetaObject::invokeMethod(log.data() ? static_cast<QObject*>(log.data()) : qApp, [log, step] {
            if (log)
                log->appendPlainText(step);
        }, Qt::QueuedConnection);
    };
    reRes->appendPlainText(QStringLiteral("Соединение с сервером %1:%2…").arg(account.host.trimmed()).arg(port));
    const QString address = edPost->text();
    QByteArray message;
    // Built before the buttons are disabled and m_testing is set, so a failure can return with
    // nothing to restore.
    try {
        message = buildSendingTestLetter(address.trimmed(), file);
    } catch (const std::exception& e) {
        shared::showMessage(shared::errorText(e));
        shared::showMessage(failed);
        return false;
    }
    // Must be set before the event loop starts: from then on user clicks are handled while this
    // method is still on the stack.
    m_testing = true;
    bbTest->setEnabled(false);
    bbSave->setEnabled(false);
    mail::SmtpResult result;
    // The lambda holds references to locals of this method, so the method must not return before
    // the thread has ended.
    QThread* worker = QThread::create([&] { result = mail::sendSmtp(account, address, {address.trimmed()}, message); });
    QEventLoop wait;
    // The loop object lives in the GUI thread, so quit arrives as a queued event. A worker that
    // finishes before exec starts therefore still ends the loop.
    connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
    worker->start();
    wait.exec();
    // finished is emitted just before the thread really ends; waiting makes it right to read
    // result and delete the worker.
    worker->wait();
    delete worker;
    // The lines still on their way.
    QCoreApplication::sendPostedEvents(reRes);
    m_testing = false;
    bbTest->setEnabled(true);
    bbSave->setEnabled(true);
    if (result.outcome != mail::SmtpOutcome::Sent) {
        reRes->appendPlainText(result.userText());
        shared::showMessage(result.userText());
        shared::showMessage(failed);
        return false;
    }
    reRes->appendPlainText(QStringLiteral("Тестовое письмо отправлено."));
    shared::showMessage(QStringLiteral("Тестовое письмо отправлено успешно."));
    return true;
}

// During a test the close is refused: bbTestClick is still running on this object, and
// WA_DeleteOnClose would destroy it. Otherwise the window's place is saved before it goes.
void MailingSettingsWindow::closeEvent(QCloseEvent* event)
{
    if (m_testing) {
        event->ignore();
        return;
    }
    shared::saveWindowPlace(this);
    QWidget::closeEvent(event);
}
