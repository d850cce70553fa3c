/*
 * Drives the window that copies the database in use to a new database on another PostgreSQL
 * server. The typed server and login become connection parameters, which first open newConnect for
 * testing and name checks, then go to a MoveDatabaseCopier thread with connections of its own. The
 * thread reports by signals that fill the log and bars, and its end leads to copyFinished.
 * m_transferRunning ties the parts together: it blocks a second start, keeps the log when the
 * window is shown again and makes closing ask first. Settings load on construction and are saved
 * when a close is accepted.
 */
#include "admin/MoveDatabaseWindow.h"

#include "admin/Log.h"
#include "admin/NewDatabase.h"
#include "platform/registry/Registry.h"
#include "shell/Crypt32.h"
#include "shell/LoginDialog.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace movedb_ui {

// Empty until updateTexts fills them through the pointers in the table below, so they must not be
// shown before that call.
QString strrsStop, strsErrCrBase1, strsErrCrBase2, strsDel;

const NamedString kMoveDBStrings[] = {
    {&strrsStop, "При прерывании переноса программа также будет выключена. Продолжить?",
     "Stopping the copy also ends the program. Go on?"},
    {&strsErrCrBase1, "Не могу создать такую базу.", "Cannot create such a database."},
    {&strsErrCrBase2, "Имейте в виду: наименование должно состоять из одного слова и быть уникальным.",
     "Note: the name must be one word and unique."},
    {&strsDel, "Удаление", "Deleting"},
};

const QString kSettingsKey = QStringLiteral("frmMoveDb");
// The target server's password in the secret store.
const QString kTargetPasswordKey = QStringLiteral("MoveDb/password");
const QChar kDone = QChar(0x00B0);   // the mark of a finished step: "° "

} // namespace movedb_ui

// The order matters: loadSettings writes into the controls, so buildControls must come first, and
// the saved window place is restored last so that it wins over the 520 by 520 size buildControls
// sets.
MoveDatabaseWindow::MoveDatabaseWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmMoveDB"));
    setWindowTitle(QStringLiteral("Перенос базы на другой сервер PostgreSQL"));
    updateTexts();
    buildControls();
    loadSettings();
    shared::restoreWindowPlace(this);
}

// The copier is a child of this window and would be deleted with it. Destroying a QThread that
// still runs aborts the program, so the thread is stopped and waited for here. After a close that
// has already waited, wait() returns at once.
MoveDatabaseWindow::~MoveDatabaseWindow()
{
    if (m_copier) {
        m_copier->requestStop();
        m_copier->wait();
    }
}

void MoveDatabaseWindow::run()
{
    MoveDatabaseWindow* window = MoveDatabaseWindow::instance();
    if (!window)
        window = new MoveDatabaseWindow;   // a window of its own on the task bar
    window->show();
    window->raise();
}

void MoveDatabaseWindow::updateTexts()
{
    applyNamedStrings(movedb_ui::kMoveDBStrings);
}

void MoveDatabaseWindow::buildControls()
{
    // Returns the widget with its own type, so that creating, naming and storing it in a member
    // fit in one statement.
    auto named = [this](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edName = named(new QLineEdit(this), "edName");
    form->addRow(QStringLiteral("Название новой базы на сервере-приемнике:"), edName);
    edServer = named(new QLineEdit(this), "edServer");
    edServer->setPlaceholderText(QStringLiteral("host:port"));
    form->addRow(QStringLiteral("Сервер-приемник данных:"), edServer);
    rbMix = named(new QRadioButton(QStringLiteral("NT безопасность"), this), "rbMix");
    rbNamePassword = named(new QRadioButton(QStringLiteral("Имя и пароль на сервере PostgreSQL"), this), "rbNamePassword");
    // Checked before the toggled signal is connected, so loginKindChanged does not run here;
    // loadSettings calls it once the saved choice is known.
    rbMix->setChecked(true);
    form->addRow(rbMix);
    form->addRow(rbNamePassword);
    edNameUser = named(new QLineEdit(this), "edNameUser");
    form->addRow(QStringLiteral("Имя пользователя"), edNameUser);
    edPwdUser = named(new QLineEdit(this), "edPwdUser");
    edPwdUser->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Пароль"), edPwdUser);
    lay->addLayout(form);
    bConnect = named(new QPushButton(QStringLiteral("Соединиться"), this), "bConnect");
    lay->addWidget(bConnect, 0, Qt::AlignRight);
    lbItog = named(new QListWidget(this), "lbItog");
    lay->addWidget(lbItog, 1);
    pbBar = named(new QProgressBar(this), "pbBar");
    lay->addWidget(pbBar);
    pnlTable = named(new QWidget(this), "pnlTable");
    auto* tableLay = new QVBoxLayout(pnlTable);
    tableLay->setContentsMargins(0, 0, 0, 0);
    lblTable = named(new QLabel(pnlTable), "lblTable");
    pbTable = named(new QProgressBar(pnlTable), "pbTable");
    tableLay->addWidget(lblTable);
    tableLay->addWidget(pbTable);
    lay->addWidget(pnlTable);
    auto* buttons = new QHBoxLayout;
    bbExecute = named(new QPushButton(QStringLiteral("Перенести"), this), "bbExecute");
    bbExit = named(new QPushButton(QStringLiteral("Выход"), this), "bbExit");
    buttons->addStretch(1);
    buttons->addWidget(bbExecute);
    buttons->addWidget(bbExit);
    lay->addLayout(buttons);

    // One connection is enough: radio buttons with the same parent exclude each other, so choosing
    // either one toggles rbMix.
    connect(rbMix, &QRadioButton::toggled, this, &MoveDatabaseWindow::loginKindChanged);
    connect(bConnect, &QPushButton::clicked, this, &MoveDatabaseWindow::bConnectClick);
    connect(bbExecute, &QPushButton::clicked, this, &MoveDatabaseWindow::bbExecuteClick);
    connect(bbExit, &QPushButton::clicked, this, &QWidget::close);
    resize(520, 520);
}

// Integrated security greys the user and password edits.
void MoveDatabaseWindow::loginKindChanged()
{
    const bool own = rbNamePassword->isChecked();
    for (QLineEdit* e : {edNameUser, edPwdUser}) {
        e->setEnabled(own);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, own ? QColor(Qt::white) : palette().color(QPalette::Button));
        e->setPalette(pal);
    }
}

// Each number comes from the settings if it can be read there, otherwise from the default beside
// it. The test is the ok flag, not the value, so a zero that was read successfully is used as it
// is.
void MoveDatabaseWindow::passwordTriple(int& startKey, int& multiplier, int& addend)
{
    Registry reg(QStringLiteral("Scramblers"));
    auto read = [&reg](const char* name, int fallback) {
        bool ok = false;
        const int v = reg.readInteger(QString::fromLatin1(name), &ok);
        return ok ? v : fallback;
    };
    startKey = read("StartKeyMoveDb", 52817);
    multiplier = read("MultKeyMoveDb", 31247);
    addend = read("AddKeyMoveDb", 18869);
}

void MoveDatabaseWindow::loadSettings()
{
    Registry reg(movedb_ui::kSettingsKey);
    edNameUser->setText(reg.readString(QStringLiteral("UserName")).trimmed());
    edServer->setText(reg.readString(QStringLiteral("Server")).trimmed());
    // The target's password lives in the desktop's secret store; one an
    // older version kept scrambled in the settings moves there.
    int k = 0, m = 0, a = 0;
    passwordTriple(k, m, a);
    // The casts keep the low 16 bits: a setting of 70000 would be used as 70000 - 65536 = 4464.
    // The three defaults fit without change.
    const Crypt32::Triple triple{quint16(k), quint16(m), quint16(a)};
    // The lambda captures triple by reference, which holds as long as take() calls it before
    // returning. It unscrambles a password still found in the settings.
    edPwdUser->setText(remembered::take(reg, QStringLiteral("Password"),
                                        [&triple](const QString& stored) { return Crypt32::decryptText(stored, triple); },
                                        movedb_ui::kTargetPasswordKey, true));
    const bool mix = reg.readBool(QStringLiteral("CheckMix"), true);
    (mix ? rbMix : rbNamePassword)->setChecked(true);
    // Called directly because setChecked emits toggled just when the state changes. With the saved
    // choice at rbMix, already checked by buildControls, no signal would come and the user and
    // password edits would stay enabled.
    loginKindChanged();
}

// The password goes to the secret store under the key loadSettings reads, while the other fields
// go to the settings. Texts are written as typed; loadSettings trims the user and server when it
// reads them.
void MoveDatabaseWindow::saveSettings()
{
    Registry reg(movedb_ui::kSettingsKey);
    reg.writeBool(QStringLiteral("CheckMix"), rbMix->isChecked());
    reg.writeBool(QStringLiteral("CheckPassword"), rbNamePassword->isChecked());
    reg.writeString(QStringLiteral("UserName"), edNameUser->text());
    remembered::keep(movedb_ui::kTargetPasswordKey, edPwdUser->text(), true);
    reg.writeString(QStringLiteral("Server"), edServer->text());
    reg.sync();
}

void MoveDatabaseWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // During a copy the log and bars show its progress and must survive hiding and showing the
    // window. Otherwise each show starts with an empty name, an empty log and no bars.
    if (m_transferRunning)
        return;
    edName->clear();
    pbBar->hide();
    pnlTable->hide();
    lbItog->clear();
}

db::ConnectParams MoveDatabaseWindow::targetParams() const
{
    // An empty box or "(local)" is this computer's server on its default socket.
    db::ConnectParams p = db::ConnectParams::fromServerText(edServer->text(), QString());
    // The new database does not exist yet, and a PostgreSQL connection has to name one that does.
    p.database = QStringLiteral("postgres");
    // With rbMix chosen, anything left in the greyed edits is ignored, and the user and password
    // stay as fromServerText set them.
    if (rbNamePassword->isChecked()) {
        p.user = edNameUser->text().trimmed();
        p.password = edPwdUser->text();
    }
    p.applicationName = QStringLiteral("Tarvix CRM (database copy)");
    return p;
}

bool MoveDatabaseWindow::createConnect()
{
    // Any earlier connection is dropped first, so that newConnect matches the fields as they are
    // now.
    newConnect.close();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        newConnect.open(targetParams());
    } catch (const db::DbError& e) {
        // Override cursors stack, so each path restores once. Here it happens before the message,
        // which would otherwise appear under the wait cursor.
        QApplication::restoreOverrideCursor();
        shared::showMessage(QStringLiteral("Не смог соединиться с сервером.") + QLatin1Char('\r') + shared::dbErrorText(e));
        return false;
    }
    QApplication::restoreOverrideCursor();
    return true;
}

void MoveDatabaseWindow::bConnectClick()
{
    if (createConnect())
        shared::showMessage(QStringLiteral("Соединение прошло успешно"));
}

void MoveDatabaseWindow::addLogLine(const QString& text)
{
    lbItog->addItem(text);
    lbItog->setCurrentRow(lbItog->count() - 1);
}

void MoveDatabaseWindow::markLastLineDone()
{
    // On an empty list the row is -1 and item() returns null, so nothing happens. Otherwise
    // "Tables" becomes "° Tables". This relies on lineDone arriving before the next logLine.
    if (QListWidgetItem* item = lbItog->item(lbItog->count() - 1))
        item->setText(QString(movedb_ui::kDone) + QLatin1Char(' ') + item->text());
}

// Checks everything that can refuse the copy before changing any state, so each early return
// leaves the window ready for another try. Once the thread has started, copyFinished is what
// enables the buttons again.
void MoveDatabaseWindow::bbExecuteClick()
{
    if (m_transferRunning)
        return;
    lblTable->setText(QStringLiteral("Перенос таблиц"));
    // Connects anew even after a successful bConnect, since the fields may have been edited since.
    // targetNameFree needs this open connection.
    if (!createConnect())
        return;
    lbItog->clear();
    const QString name = edName->text().trimmed();
    if (name.isEmpty()) {
        bbExit->setEnabled(true);
        shared::showMessage(QStringLiteral("Введите имя базы, в которую осуществляется передача информации."));
        return;
    }
    // The checks and the copy use the name with its prefix, so the prefix counts towards what
    // checkDbName and dbNameFits accept.
    const QString target = dataBasePrefix + name;
    if (!IMainWindow::checkDbName(target) || !IMainWindow::dbNameFits(target)) {
        shared::showMessage(movedb_ui::strsErrCrBase1 + QStringLiteral("\r\r\r") + movedb_ui::strsErrCrBase2);
        return;
    }
    bool replaceHalfCopy = false;
    if (!targetNameFree(target, replaceHalfCopy))
        return;

    // Set before the thread starts, so that a second click or a close already sees a running copy.
    m_transferRunning = true;
    bbExecute->setEnabled(false);
    bbExit->setEnabled(false);
    pbBar->setValue(0);
    pbBar->show();
    m_copier = new MoveDatabaseCopier(session::connection().params(), targetParams(), target, replaceHalfCopy, this);
    connect(m_copier, &MoveDatabaseCopier::logLine, this, &MoveDatabaseWindow::addLogLine);
    connect(m_copier, &MoveDatabaseCopier::lineDone, this, &MoveDatabaseWindow::markLastLineDone);
    // The signals come from the copier's thread. Passing this as the context object makes Qt run
    // the lambdas on the window's thread; without it they would touch widgets from the wrong one.
    connect(m_copier, &MoveDatabaseCopier::overallRange, this, [this](int max) {
        pbBar->setRange(0, max);
        pbBar->setValue(0);
    });
    // Stops at the maximum: with a range of 5, a step at 4 gives 5, and a further step stays at 5.
    connect(m_copier, &MoveDatabaseCopier::overallStep, this,
            [this] { pbBar->setValue(qMin(pbBar->maximum(), pbBar->value() + 1)); });
    connect(m_copier, &MoveDatabaseCopier::overallReset, this, [this] { pbBar->setValue(0); });
    connect(m_copier, &MoveDatabaseCopier::tablePanel, pnlTable, &QWidget::setVisible);
    connect(m_copier, &MoveDatabaseCopier::tableRange, this, [this](int max) { pbTable->setRange(0, max); });
    connect(m_copier, &MoveDatabaseCopier::tablePosition, pbTable, &QProgressBar::setValue);
    connect(m_copier, &MoveDatabaseCopier::tableCaption, lblTable, &QLabel::setText);
    connect(m_copier, &MoveDatabaseCopier::message, this, [](const QString& text) { shared::showMessage(text); });
    connect(m_copier, &QThread::finished, this, &MoveDatabaseWindow::copyFinished);
    // Started after all the connections are made, so no early report is lost.
    m_copier->start();
}

// A database of the target's name is never touched; the half copy an
// interrupted run left is replaced when the user agrees.
bool MoveDatabaseWindow::targetNameFree(const QString& target, bool& replaceHalfCopy)
{
    try {
        // A finished database of this name ends the attempt. Any other result goes on to
        // offerToReplaceHalf, which can refuse or set replaceHalfCopy, the flag the copier is
        // created with.
        if (newdatabase::checkName(newConnect, target) == newdatabase::NameCheck::Taken) {
            const QString text = QStringLiteral("На сервере-приемнике уже есть база %1. Перенос в нее запрещен: "
                                                "выберите другое название.").arg(target);
            addLogLine(text);
            shared::showMessage(text);
            return false;
        }
        const QString question =
            QStringLiteral("На сервере-приемнике осталась незавершенная копия базы %1 от прерванного переноса. "
                           "Удалить ее и перенести базу заново?").arg(target);
        if (!newdatabase::offerToReplaceHalf(newConnect, target, question, windowTitle(), replaceHalfCopy))
            return false;
    } catch (const db::DbError& e) {
        qCWarning(lcAdmin) << "database copy: checking the target's name:" << e.sqlState() << e.message();
        addLogLine(e.message());
        shared::showMessage(QStringLiteral("Не смог проверить базы сервера-приемника.") + QLatin1Char('\r') + shared::dbErrorText(e));
        return false;
    }
    return true;
}

// Runs on the window's thread however the copy ended: completed, stopped or failed. The closing
// message appears for a completed run alone.
void MoveDatabaseWindow::copyFinished()
{
    if (!m_copier)
        return;
    const bool completed = m_copier->completed();
    // Deletion is put off to the event loop because this slot is handling the copier's own signal.
    // Clearing m_copier tells the destructor and closeEvent that no thread is left to wait for.
    m_copier->deleteLater();
    m_copier = nullptr;
    pnlTable->hide();
    m_transferRunning = false;
    bbExecute->setEnabled(true);
    bbExit->setEnabled(true);
    if (completed)
        shared::showMessage(QStringLiteral("Перенос закончен."));
}

void MoveDatabaseWindow::closeEvent(QCloseEvent* event)
{
    if (m_transferRunning) {
        // The copy goes on while the question is open. It may end meanwhile and copyFinished may
        // clear m_copier, hence the test of the pointer below.
        if (askUser(movedb_ui::strrsStop, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, movedb_ui::strsDel) != Answer::Ok) {
            event->ignore();
            return;
        }
        // The copy's connections close before the program ends.
        if (m_copier) {
            m_copier->requestStop();
            // Blocks the window's thread until the copier ends. Reports queued in the meantime do
            // not hold the copier up, as it does not wait for their delivery.
            m_copier->wait();
        }
        newConnect.close();
        session::connection().close();
        // exit() just tells the event loop to leave, so the lines below still run and save the
        // settings and window place.
        QCoreApplication::exit(0);
    }
    saveSettings();
    newConnect.close();
    shared::saveWindowPlace(this);
    event->accept();
}
