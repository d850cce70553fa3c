/*
 * Brings the ticked company databases and then the template database up to date, using one
 * SchemaInstaller call for both. The first showEvent() runs prepareOnShow(), which shows the
 * server state, warns about other sessions and fills the list; btnNewBaseClick() then works from
 * the ticks in that list. mainADOConnection must already be open at that point, because the
 * session check and the list are read through it. Each upgrade runs on a short connection built by
 * paramsFor(), and the main connection is put back on the saved base at the end.
 */
#include "update/ui/DatabaseUpdateWindow.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/ProgramVersion.h"
#include "sql/installer/SchemaInstaller.h"
#include "update/UpdateLog.h"

#include <QCheckBox>
#include <QDir>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace upd {

using schema::SchemaInstaller;

namespace {

const QString hyphens = QStringLiteral("---------------------------------------------------");
// The same text stands as a literal in otherSessions, which leaves out sessions with this
// application name. Change both together, or the connections made by paramsFor() will count as
// foreign programs in another running copy.
const QString programName = QStringLiteral("Tarvix Update");

// Other client sessions on the company databases; the upgrade programs
// themselves (this one included) do not count.
const QString otherSessions = QStringLiteral(
    "from pg_stat_activity where datname like 'CRM%' and backend_type = 'client backend' "
    "and pid <> pg_backend_pid() and coalesce(application_name, '') <> 'Tarvix Update'");

// The first three characters are cut off, so "CRMAlpha" is listed as "Alpha". btnNewBaseClick()
// puts SchemaInstaller::companyPrefix() back in front, so that prefix has to match the pattern
// used here.
const QString databaseList = QStringLiteral(
    "select substring(datname from 4) as \"Name\" from pg_database where datname like 'CRM%' order by oid");

void standardMessage(const QString& text)
{
    askUser(text, MessageKind::Information, MessageButton::Ok);
}

void errorBox(const QString& text)
{
    askUser(text, MessageKind::Error, MessageButton::Ok);
}

} // namespace

DatabaseUpdateWindow::DatabaseUpdateWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fromDop"));
    setWindowTitle(QStringLiteral("Внесение изменений"));
    // Closing only hides the window; the object and its main connection live on until the owner
    // destroys them.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* lay = new QVBoxLayout(this);
    lblPrepareServer = new QLabel(this);
    lblPrepareServer->setObjectName(QStringLiteral("lblPrepareServer"));
    lblPrepareServer->setWordWrap(true);
    // The label and btnPrepareServer start hidden, and showServerState() decides whether they
    // appear.
    lblPrepareServer->setVisible(false);
    lay->addWidget(lblPrepareServer);
    clbDataBase = new QListWidget(this);
    clbDataBase->setObjectName(QStringLiteral("clbDataBase"));
    lay->addWidget(clbDataBase, 1);

    selectAllBox = new QCheckBox(QStringLiteral("Выделить все"), this);
    selectAllBox->setObjectName(QStringLiteral("CheckBox1"));
    // Matches fillDatabaseList(), which ticks every item it adds.
    selectAllBox->setChecked(true);
    lay->addWidget(selectAllBox);

    auto* buttons = new QHBoxLayout;
    btnNewBase = new QPushButton(QStringLiteral("Обновить базы"), this);
    btnNewBase->setObjectName(QStringLiteral("btnNewBase"));
    exitButton = new QPushButton(QStringLiteral("Выход"), this);
    exitButton->setObjectName(QStringLiteral("Button1"));
    buttons->addWidget(btnNewBase);
    btnPrepareServer = new QPushButton(QStringLiteral("Подготовить сервер"), this);
    btnPrepareServer->setObjectName(QStringLiteral("btnPrepareServer"));
    btnPrepareServer->setVisible(false);
    buttons->addWidget(btnPrepareServer);
    buttons->addStretch();
    buttons->addWidget(exitButton);
    lay->addLayout(buttons);
    resize(420, 360);

    // clicked is emitted for user actions and not for setChecked() from code, so only a real click
    // overwrites the ticks in the list.
    connect(selectAllBox, &QCheckBox::clicked, this, &DatabaseUpdateWindow::selectAllClicked);
    connect(btnNewBase, &QPushButton::clicked, this, &DatabaseUpdateWindow::btnNewBaseClick);
    connect(exitButton, &QPushButton::clicked, this, &DatabaseUpdateWindow::exitClicked);
    connect(btnPrepareServer, &QPushButton::clicked, this, &DatabaseUpdateWindow::btnPrepareServerClick);
}

void DatabaseUpdateWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A window can receive several show events, for example after being hidden. The flag keeps a
    // later one from repeating the warning and resetting the user's ticks.
    if (!m_shown) {
        m_shown = true;
        prepareOnShow();
    }
}

QString DatabaseUpdateWindow::fileVersion()
{
    return programVersion();
}

QString DatabaseUpdateWindow::logFileName()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The folder may not exist on the first run, so it is made before the path is handed out.
    // mkpath() also succeeds when the folder is already there.
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("TarvixRefreshBase.txt"));
}

void DatabaseUpdateWindow::logger(const QString& text)
{
    appendLogLine(logFileName(), text);
}

// Server, login and timeout come from the main connection, so a database is reached with the same
// rights the user signed in with; only the database and the application name are replaced.
db::ConnectParams DatabaseUpdateWindow::paramsFor(const QString& database) const
{
    db::ConnectParams p = mainADOConnection.params();
    p.database = database;
    p.applicationName = programName;
    return p;
}

void DatabaseUpdateWindow::showSession(const QString& server, const QString& base, const QString& user)
{
    // Kept because btnPrepareServerClick() sets the title again later and has no other source for
    // the server name as it was typed.
    m_server = server;
    setWindowTitle(sessionCaption(programName, server, base, user));
}

void DatabaseUpdateWindow::prepareOnShow()
{
    showServerState();
    // An unprepared server has no company databases to check or list, and showServerState() has
    // already cleared the list.
    if (serverNotPrepared)
        return;
    try {
        if (!ignoreConnections) {
            db::Query count(mainADOConnection, QStringLiteral("select count(pid) as KOL ") + otherSessions);
            count.open();
            // The count only decides whether to warn. The user may carry on with other sessions
            // open, and the list is filled either way.
            if (count.fieldByName(QStringLiteral("KOL")).toInt() > 0) {
                // One line a program and login: a client's second connection,
                // which waits for notices, is the same program.
                db::Query names(mainADOConnection,
                                QStringLiteral("select distinct regexp_replace(coalesce(nullif(application_name, ''), "
                                               "'Программа без имени'), ' notices$', '') || ' — ' || usename "
                                               "as program_name ")
                                    + otherSessions + QStringLiteral(" order by 1"));
                names.open();
                QString text = QStringLiteral("С базами Tarvix работают следующие программы:");
                for (; !names.eof(); names.next())
                    text += QLatin1Char('\r') + names.fieldByName(QStringLiteral("program_name")).toString();
                text += QStringLiteral("\r\rВнимание !\r\r"
                                       "Для корректного обновления, следует закрыть все соединения с сервером PostgreSQL.");
                standardMessage(text);
            }
        }
        db::Query list(mainADOConnection, databaseList);
        list.open();
        db::Query deleted(mainADOConnection, QStringLiteral("select * from listcondition where flagdelete=1"));
        deleted.open();
        fillDatabaseList();
    } catch (const db::DbError& e) {
        errorBox(shared::dbErrorText(e));
    }
}

void DatabaseUpdateWindow::fillDatabaseList()
{
    clbDataBase->clear();
    db::Query q(mainADOConnection, databaseList);
    q.open();
    for (; !q.eof(); q.next()) {
        // Passing the list to the constructor adds the item and gives the list ownership of it, so
        // it needs no addItem() or delete.
        auto* item = new QListWidgetItem(q.fieldByName(QStringLiteral("Name")).toString(), clbDataBase);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void DatabaseUpdateWindow::selectAllClicked()
{
    // The box drives the items and not the other way round: unticking one item leaves the box as
    // it was.
    const Qt::CheckState state = selectAllBox->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < clbDataBase->count(); ++i)
        clbDataBase->item(i)->setCheckState(state);
}

RunResult DatabaseUpdateWindow::upgradeDatabase(db::Connection& conn)
{
    // The installer reports through two callbacks: progress lines go to the log file, message
    // texts to an information box. Failure comes back in the RunResult, which the caller must
    // examine.
    return SchemaInstaller::upgrade(conn, [this](const QString& line) { logger(line); },
                                    [](const QString& text) { standardMessage(text); });
}

void DatabaseUpdateWindow::btnNewBaseClick()
{
    try {
        // The version stamp comes before any database is upgraded.
        const QString version = fileVersion();
        const int v = login::versionDigits(version);
        // A negative result means there is no usable number, and the stamp is then skipped while
        // the upgrade still goes ahead.
        if (v >= 0)
            login::stampTemplateVersion(mainADOConnection.params(), v);

        for (int i = 0; i < clbDataBase->count(); ++i) {
            // Ticks are read as the loop reaches each item, and an unticked database is neither
            // opened nor logged.
            if (clbDataBase->item(i)->checkState() != Qt::Checked)
                continue;
            const QString name = clbDataBase->item(i)->text();
            const QString database = SchemaInstaller::companyPrefix() + name;
            logger(hyphens);
            logger(QStringLiteral("--Обновляем базу: use [") + database + QLatin1Char(']'));
            logger(QStringLiteral("--Версия Update: ") + version);
            logger(hyphens);
            db::Connection conn;
            conn.open(paramsFor(database));
            const RunResult r = upgradeDatabase(conn);
            // Closed before the result is looked at, so no session stays on the database while a
            // message is on the screen.
            conn.close();
            // A failed RunResult is reported and the loop moves on to the next ticked database. An
            // exception is different: it leaves the loop for the handlers at the end of the
            // method.
            if (!r.ok()) {
                const QString error =
                    r.end == RunResult::End::Stopped ? QStringLiteral("Operation aborted") : r.error;
                standardMessage(QStringLiteral("Возникли проблемы с базой: ") + database + QLatin1Char('\r')
                                + QStringLiteral("Ошибка: ") + error + QLatin1Char('\r')
                                + QStringLiteral("После Ок будет продолжено обновление прочих баз."));
            }
        }

        const QString tmpl = SchemaInstaller::templateDatabase();
        logger(hyphens);
        logger(QStringLiteral("--Обновляем базу: use [") + tmpl + QLatin1Char(']'));
        logger(hyphens);
        {
            // Closed at once: a template must have no sessions when a
            // database is copied from it.
            db::Connection conn;
            conn.open(paramsFor(tmpl));
            const RunResult r = upgradeDatabase(conn);
            conn.close();
            // The template is stricter than the company databases: a stopped or failed run ends
            // the method here, so the main connection is not moved, no success message appears and
            // the window stays open. A stopped run adds no error box of its own.
            if (r.end == RunResult::End::Stopped)
                return;
            if (!r.ok()) {
                errorBox(r.error);
                return;
            }
        }

        const QString back = SchemaInstaller::companyPrefix() + savedBaseName;
        logger(hyphens);
        logger(QStringLiteral("--Возвращаемся к базе: use [") + back + QLatin1Char(']'));
        logger(hyphens);
        // Reopened only when the main connection is on another database. With savedBaseName
        // "Alpha" and the connection already on that company's database, nothing happens.
        if (mainADOConnection.databaseName() != back) {
            db::ConnectParams p = mainADOConnection.params();
            p.database = back;
            mainADOConnection.open(p);
        }
        logger(QStringLiteral("-------all Ok "));
        standardMessage(QStringLiteral("Обновление закончено успешно."));
        close();
    } catch (const db::DbError& e) {
        // DbError is caught first because its text is built by dbErrorText(); other standard
        // exceptions show their what() text. Either way the window stays open.
        errorBox(shared::dbErrorText(e));
    } catch (const std::exception& e) {
        errorBox(QString::fromUtf8(e.what()));
    }
}

void DatabaseUpdateWindow::exitClicked()
{
    close();
}

} // namespace upd
