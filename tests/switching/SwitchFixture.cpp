/*
 * Puts the workspace on database A into the state a login leaves and creates database B beside it,
 * so that a test can switch between them. Choosing a name only sets the chooser's value; the test
 * then starts the switch itself, with a PasswordAnswer created beforehand to fill in the password
 * window from a timer. Users and passwords are written straight to the tables.
 */
#include "tests/switching/SwitchFixture.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "card/ContactCardWindow.h"
#include "shell/DatabasePasswordDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

void SwitchTest::SetUp()
{
    WorkspaceTest::SetUp();
    dbB = testdb::createDatabase();
    // The chooser and currentDataBase hold the name without its three-letter prefix: CRMabc is
    // listed as abc.
    baseB = dbB.mid(3);
    connB.open(testdb::adminParams(dbB));
    setPassword(conn, 1, password);
    currentUserName = QStringLiteral("user");
    currentServer = QStringLiteral("test");
    dataBasePrefix = QStringLiteral("CRM");
    currentDataBase = baseName;
    ASSERT_FALSE(login::passwordWrong(main->mainADOConnection, password, 1));
    askPasswordOnSwitch = true;
}

void SwitchTest::TearDown()
{
    // Nothing may stay connected to the databases dropped below.
    ContactCardWindow::freeCard(false);
    main.reset();
    connB.close();
    testdb::dropDatabase(dbB);
    WorkspaceTest::TearDown();
}

void SwitchTest::setPassword(db::Connection& c, int userId, const QString& pwd)
{
    db::Query q(c, QStringLiteral("update tUser set password = (select u.p_productName from uspGetProductCode(:@pwd) u) "
                                  "where id_user = :@id"));
    q.setParam(QStringLiteral("pwd"), pwd);
    q.setParam(QStringLiteral("id"), userId);
    q.execSQL();
}

int SwitchTest::addUserInB(const QString& name, const QString& pwd)
{
    // User 1 of B must not bear the name under test, or a lookup by name could find him instead of
    // the new row.
    connB.exec(QStringLiteral("update tUser set name = 'first admin' where id_user = 1"));
    connB.exec(QStringLiteral("insert into tUser (name, password) values ('other1', ''), ('other2', '')"));
    db::Query q(connB, QStringLiteral("insert into tUser (name, password) values (:@name, '') returning id_user"));
    q.setParam(QStringLiteral("name"), name);
    q.open();
    const int id = q.fieldByName(QStringLiteral("id_user")).toInt();
    connB.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, 1)").arg(id));
    setPassword(connB, id, pwd);
    return id;
}

QVariant SwitchTest::scalarIn(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    // No row gives an invalid QVariant, whose toInt() is 0 and whose toString() is empty.
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

void SwitchTest::choose(const QString& shortName)
{
    main->openDatabaseList();
    const int i = main->lcDB->findText(shortName);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(i, 0) << shortName.toStdString();
    main->lcDB->setCurrentIndex(i);
}

QWidget* SwitchTest::openOtherWindow()
{
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("frmSomeJournal"));
    w->show();
    return w;
}

PasswordAnswer::PasswordAnswer(const QString& typed, bool ok)
{
    m_timer.setInterval(10);
    // The timer fires only while an event loop runs, so the code that waits for the password must
    // run one. Each tick that finds the window visible adds one to shown.
    QObject::connect(&m_timer, &QTimer::timeout, [this, typed, ok] {
        if (!DatabasePasswordDialog::instance() || !DatabasePasswordDialog::instance()->isVisible())
            return;
        ++shown;
        caption = DatabasePasswordDialog::instance()->windowTitle();
        DatabasePasswordDialog::instance()->edPWD->setText(typed);
        (ok ? DatabasePasswordDialog::instance()->btnOk : DatabasePasswordDialog::instance()->btnCancel)->click();
    });
    m_timer.start();
}
