#include "admin/NewDatabaseDialog.h"

#include "admin/Log.h"
#include "admin/NewDatabase.h"
#include "platform/db/Query.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/SingleWindow.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString strsBase, strsCreateBase, strsPr, strsErrCrBase1, strsErrCrBase2, strsOperStop, strsNoName, strsHalfBuilt;

const NamedString kNewDBStrings[] = {
    {&strsBase, "Наименование базы в дальнейшем изменить будет нельзя. Вы уверены, что хотите оставить это наименование?",
     "The database name cannot be changed later. Keep this name?"},
    {&strsCreateBase, "Создание базы", "Creating a database"},
    {&strsPr, "База с таким наименованием уже существует.", "A database of that name already exists."},
    {&strsErrCrBase1, "Не могу создать такую базу.", "Cannot create such a database."},
    {&strsErrCrBase2, "* Имейте в виду: наименование должно состоять из одного слова и быть уникальным.",
     "* Note: the name must be one word and unique."},
    {&strsOperStop, "Операция завершена", "Done"},
    {&strsNoName, "Введите наименование базы.", "Enter the database's name."},
    {&strsHalfBuilt, "Осталась незавершенная база %1 от прерванного создания. Удалить ее и создать базу заново?",
     "A half-made database %1 is left from a creation that was cut off. Delete it and create the database again?"},
};

// A short connection of the current login to the database in use: CREATE
// and DROP DATABASE run outside any transaction of the shared connection.
db::ConnectParams serverParams(const QString& database = QString())
{
    db::ConnectParams p = session::connection().params();
    if (!database.isEmpty())
        p.database = database;
    p.applicationName = QStringLiteral("Tarvix CRM (databases)");
    return p;
}

} // namespace

NewDatabaseDialog::NewDatabaseDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    updateTexts();
    setObjectName(QStringLiteral("frmNewDB"));
    setWindowTitle(QStringLiteral("Создание новой базы"));

    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    leDB = new QLineEdit(this);
    leDB->setObjectName(QStringLiteral("leDB"));
    leDB->setMinimumWidth(260);
    form->addRow(QStringLiteral("База данных"), leDB);
    lay->addLayout(form);
    pbNewBase = new QProgressBar(this);
    pbNewBase->setObjectName(QStringLiteral("pbNewBase"));
    pbNewBase->setTextVisible(false);
    lay->addWidget(pbNewBase);
    auto* buttons = new QHBoxLayout;
    createButton = new QPushButton(QStringLiteral("Создать"), this);
    createButton->setObjectName(QStringLiteral("BitBtn2"));
    cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("BitBtn1"));
    buttons->addStretch(1);
    buttons->addWidget(createButton);
    buttons->addWidget(cancelButton);
    lay->addLayout(buttons);
    connect(createButton, &QPushButton::clicked, this, &NewDatabaseDialog::createDatabaseClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

void NewDatabaseDialog::run()
{
    execSingleWindow<NewDatabaseDialog>();
}

void NewDatabaseDialog::updateTexts()
{
    applyNamedStrings(kNewDBStrings);
}

void NewDatabaseDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

void NewDatabaseDialog::advance()
{
    pbNewBase->setValue(qMin(pbNewBase->maximum(), pbNewBase->value() + m_step));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void NewDatabaseDialog::nameRefused()
{
    shared::showMessage(strsErrCrBase1 + QStringLiteral("\r\r\r") + strsErrCrBase2);
    pbNewBase->setValue(0);
}

void NewDatabaseDialog::createDatabaseClicked()
{
    const QString name = leDB->text();
    if (name.trimmed().isEmpty()) {
        shared::showMessage(strsNoName);
        return;
    }
    if (askUser(strsBase, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsCreateBase) != Answer::Ok)
        return;
    const QString fullName = dataBasePrefix + name;

    switch (newdatabase::checkName(session::connection(), fullName)) {
    case newdatabase::NameCheck::Taken:
        shared::showMessage(strsPr);
        return;
    case newdatabase::NameCheck::Unfit:
        nameRefused();
        return;
    case newdatabase::NameCheck::Free:
        break;
    }
    // The database is built under a name of its own and takes its real name
    // when its first user is in; what a creation cut off midway left is
    // offered for replacing.
    const QString building = newdatabase::buildingName(fullName);
    bool replaceHalf = false;
    if (!newdatabase::offerToReplaceHalf(session::connection(), fullName, strsHalfBuilt.arg(fullName), strsCreateBase,
                                         replaceHalf))
        return;

    m_step = qMax(1, qRound(pbNewBase->width() / 7.0));
    pbNewBase->setRange(0, qMax(1, pbNewBase->width()));
    pbNewBase->setValue(0);
    advance();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;

    // The copy of the template waits a few seconds for other sessions to
    // leave it.
    try {
        db::Connection server;
        server.open(serverParams());
        if (replaceHalf)
            newdatabase::dropHalf(server, fullName);
        schema::SchemaInstaller::copyDatabase(server, building, schema::SchemaInstaller::templateDatabase());
    } catch (const db::DbError& e) {
        logDbError(lcAdmin(), e, "creating a database");
        // A name the server refuses (taken meanwhile, unfit) is the name's
        // fault; any other refusal is told by its reason.
        static const QStringList nameFaults{QStringLiteral("42P04"), QStringLiteral("42602"), QStringLiteral("42622")};
        if (nameFaults.contains(e.sqlState())) {
            nameRefused();
        } else {
            pbNewBase->setValue(0);
            shared::showMessage(strsErrCrBase1 + QLatin1Char('\r') + shared::dbErrorText(e));
        }
        return;
    }
    advance();

    // The creator becomes the new database's first user, with the password
    // he has here, and its administrator: one transaction there, or the new
    // database goes again. Then it takes its real name.
    try {
        const QString stored = newdatabase::ownStoredPassword();
        advance();

        db::Connection created;
        created.open(serverParams(building));
        db::Transaction tr(created);
        db::Query ins(created, QStringLiteral("exec Insert_NewUser :@UserName, :@Password"));
        ins.setParam(QStringLiteral("UserName"), currentUserName);
        ins.setParam(QStringLiteral("Password"), stored);
        ins.execSQL();
        advance();
        db::Query role(created, QStringLiteral("exec AccessRole :@UserName, :@id_user"));
        role.setParam(QStringLiteral("UserName"), currentUserName);
        role.setParam(QStringLiteral("id_user"), currentUserId);
        role.execSQL();
        tr.commit();
        created.close();
        advance();

        db::Connection server;
        server.open(serverParams());
        server.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                        .arg(db::Connection::quoteIdent(building), db::Connection::quoteIdent(fullName)));
    } catch (const db::DbError& e) {
        if (e.connectionLost() && !session::connection().isOpen())
            throw;
        qCWarning(lcAdmin) << "first user of" << fullName << e.sqlState() << e.message();
        // The user is told below; a half database left here is offered for
        // replacing at the next attempt.
        logOnly(lcAdmin(), [&] {
            db::Connection server;
            server.open(serverParams());
            server.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db::Connection::quoteIdent(building)));
        });
        pbNewBase->setValue(0);
        // 42P04: a database of the name was made meanwhile.
        shared::showMessage(e.sqlState() == QLatin1String("42P04")
                                        ? strsPr
                                        : strsErrCrBase1 + QStringLiteral("\r\r") + e.message());
        return;
    }
    advance();

    shared::showMessage(strsOperStop);

    newdatabase::reloadDatabaseList();
    // The program moves to the new database.
    newdatabase::switchWithoutPassword(name);
    accept();
}
