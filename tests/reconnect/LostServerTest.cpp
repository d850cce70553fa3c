// The server goes away under an open card with a typed value: the program
// waits for it and stores the value once it is back, with the session it
// had; when it stays away, the value is named and kept before the program
// ends. The server is one of this test program's own, stopped and started
// again without touching the test server other programs use.
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/movedb/SecondCluster.h"
#include "tests/support/Waits.h"

#include "card/CardElements.h"
#include "card/CardPageTab.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/ColleagueChanges.h"
#include "shell/Commands.h"
#include "shell/LoginCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The server of this test program: every database and login the fixture
// makes lives there.
class OwnServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        cluster = std::make_unique<SecondCluster>();
        qputenv("TARVIX_TEST_PGHOST", cluster->socketDir().toLocal8Bit());
        qputenv("TARVIX_TEST_PGPORT", QByteArray::number(cluster->port()));
    }
    void TearDown() override { cluster.reset(); }
    static std::unique_ptr<SecondCluster> cluster;
};
std::unique_ptr<SecondCluster> OwnServer::cluster;
::testing::Environment* const ownServer = ::testing::AddGlobalTestEnvironment(new OwnServer);

// An ordinary colleague (a login of the CRM user role, a CRM user outside
// the administrators' role) with the card of one contact open.
class LostServer : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // The user's documents folder is this test's own.
        oldHome = qgetenv("HOME");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toLocal8Bit());
        worker = addUser(QStringLiteral("Анна"), {2});
        run(QStringLiteral("insert into tColumnRole (id_role, id_column) select 2, id from Field_Name"));
        run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                           "ColumnWidth, ColumnIndex, ColumnVisible) select Component, Name, NumberName, Field, %1, "
                           "ShowButton, ColumnWidth, ColumnIndex, ColumnVisible from contacts_design where id_user = 1")
                .arg(worker));
        const int folder = addFolder(QStringLiteral("Клиенты"));
        openWithParents(folder, 2);
        contact = addContact(folder, {{"Edit1", "Пётр"}, {"Edit3", "100"}});
        other = addContact(folder, {{"Edit1", "Ольга"}});
        // A page of the user's role with a row of the contact.
        run(QStringLiteral("select Insert_New_Page('PageForCont1', 'Заказы', 0, 0, 1)"));
        run(QStringLiteral("select INSERT_PAGE_COLUMN('1', 'Товар', 'PageForCont1', 'строка', '')"));
        run(QStringLiteral("insert into tUserPage (id_role, id_page, OnlyRead) select 2, id, 0 from PageName "
                           "where Name = 'PageForCont1'"));
        pageRow = scalar(QStringLiteral("insert into pageforcont1 (id_contacts, id_user, daterecord, \"1\") "
                                        "values (%1, %2, getdate(), 'стол') returning id").arg(contact).arg(worker))
                      .toLongLong();
        // Over the server's socket: its port is given up while it is away.
        const testdb::TestLogin& login = makeLogin(QStringLiteral("tx_lost"));
        db::ConnectParams p = params;
        p.user = login.name();
        p.password = login.password();
        startAs(worker, p, true);
        // As the login and the start-up do.
        login::holdSignIn(main->mainADOConnection, worker);
        main->mainADOConnection.addSessionInit(QStringLiteral("tarvix_sessioninfo"), &IMainWindow::initWorkerSession);
        IMainWindow::initWorkerSession(main->mainADOConnection);
        main->refreshTree();
        choose(folder);
        ASSERT_TRUE(main->locateContact(contact));
        main->mainDBGridDblClick();
        ASSERT_NE(card(), nullptr);
        ASSERT_EQ(edit(QStringLiteral("Edit1"))->text(), QStringLiteral("Пётр"));
    }
    void TearDown() override
    {
        OwnServer::cluster->resume();   // nothing when it runs
        Registry(QStringLiteral("Connection")).deleteValue(QStringLiteral("ReconnectWaitSec"));
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        WorkspaceTest::TearDown();
    }

    ContactCardWindow* card() const { return ContactCardWindow::instance(); }
    CardButtonEdit* edit(const QString& name) const { return qobject_cast<CardButtonEdit*>(card()->element(name)); }
    void type(const QString& name, const QString& text)
    {
        card()->editEntered(edit(name));
        edit(name)->setText(text);
    }
    // Types into the page row's cell and leaves the cell's editor open: the
    // value is not given to the tab yet.
    CardPageTab* typeIntoPageCell(const QString& text)
    {
        card()->showPage(QStringLiteral("PageForCont1"));
        card()->showUserMakePage();
        auto* tab = card()->findChild<CardPageTab*>(QStringLiteral("PageForCont1"));
        if (!tab || !tab->grid()->editCell(tab->rowOfId(pageRow), tab->column(QStringLiteral("1"))->gridColumn))
            return nullptr;
        qobject_cast<QLineEdit*>(tab->grid()->cellEditor())->setText(text);
        return tab;
    }
    // The test's own connection went with the server.
    QVariant stored(const QString& sql)
    {
        conn.open(params);
        return scalar(sql);
    }

    QTemporaryDir home;
    QByteArray oldHome, oldConfig;
    int worker = 0;
    int contact = 0;
    int other = 0;
    qint64 pageRow = 0;
};

} // namespace

// The server stops while a value is typed and starts again while the
// program waits: the save is repeated once, on a session like the lost one
// (the CRM user, DateStyle, the session table, the colleagues' notices).
TEST_F(LostServer, ATypedValueIsStoredWhenTheServerComesBack)
{
    Registry(QStringLiteral("Connection")).writeString(QStringLiteral("ReconnectWaitSec"), QString::number(testwait::hungMs / 1000));
    const int pidBefore = main->mainADOConnection.serverPid();
    type(QStringLiteral("Edit1"), QStringLiteral("Павел"));
    OwnServer::cluster->pause();
    // Back while the program waits for it.
    QTimer::singleShot(1000, [] { OwnServer::cluster->resume(); });
    runCommand([&] { card()->buttonEditLeft(edit(QStringLiteral("Edit1"))); });

    EXPECT_EQ(dialogs.messages(), QStringList());
    EXPECT_EQ(edit(QStringLiteral("Edit1"))->text(), QStringLiteral("Павел"));
    EXPECT_EQ(stored(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(contact)).toString(),
              QStringLiteral("Павел"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Shadowing_Contacts where id_contacts = %1 and Field = 'Edit1'")
                         .arg(contact)).toInt(), 1);

    db::Connection& mine = main->mainADOConnection;
    ASSERT_NE(mine.serverPid(), pidBefore);
    EXPECT_EQ(db::Query(mine, QStringLiteral("select CurrentCrmUser() as u")).run().valueOrNull(QStringLiteral("u")).toInt(),
              worker);
    EXPECT_EQ(db::Query(mine, QStringLiteral("select current_setting('DateStyle') as s")).run().valueOrNull(QStringLiteral("s")).toString(),
              QStringLiteral("ISO, DMY"));
    EXPECT_EQ(db::Query(mine, QStringLiteral("select value from tarvix_sessioninfo")).run().valueOrNull(QStringLiteral("value")).toString(),
              QString::number(worker));

    // A colleague's save reaches the program again; its own, sent before
    // hers, is not taken for a colleague's.
    QSet<qint64> heard;
    ColleagueChanges* changes = ColleagueChanges::of(mine, card());
    QObject::connect(changes, &ColleagueChanges::contactsChanged, card(), [&](const QSet<qint64>& ids) { heard += ids; });
    type(QStringLiteral("Edit3"), QStringLiteral("200"));
    card()->buttonEditLeft(edit(QStringLiteral("Edit3")));
    db::Query(conn, QStringLiteral("exec UPDATE_EDIT 'Иван', 'Edit1', :@id, 1")).bind(QStringLiteral("id"), other).execSQL();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.contains(other); }, testwait::hungMs));
    EXPECT_FALSE(heard.contains(contact));
    EXPECT_EQ(scalar(QStringLiteral("select Edit3 from Contacts where id_contacts = %1").arg(contact)).toString(),
              QStringLiteral("200"));
    EXPECT_EQ(dialogs.messages(), QStringList());
}

// The server stays away past the wait: the value typed is named in the
// message and kept in a file of the user's documents folder, and the
// program ends.
TEST_F(LostServer, AValueNotStoredIsNamedAndKeptWhenTheServerStaysAway)
{
    Registry(QStringLiteral("Connection")).writeString(QStringLiteral("ReconnectWaitSec"), QStringLiteral("2"));
    Registry().deleteValue(QStringLiteral("MainGridSQL"));
    CardPageTab* tab = typeIntoPageCell(QStringLiteral("шкаф"));
    ASSERT_NE(tab, nullptr);
    type(QStringLiteral("Edit1"), QStringLiteral("Павел"));
    ASSERT_NE(tab->grid()->cellEditor(), nullptr);
    OwnServer::cluster->pause();
    QTimer::singleShot(0, [&] { runCommand([&] { card()->buttonEditLeft(edit(QStringLiteral("Edit1"))); }); });
    QTimer::singleShot(testwait::hungMs, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 1);

    ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join('|').toStdString();
    const QString message = dialogs.messages().first();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Внимание! Произошел обрыв соединения с базой."))) << message.toStdString();
    const QString named = QStringLiteral("контакт № %1, поле «Имя»: «Павел»").arg(contact);
    EXPECT_TRUE(message.contains(named)) << message.toStdString();
    const QRegularExpressionMatch file = QRegularExpression(QStringLiteral("записаны в файл «(.+)»")).match(message);
    ASSERT_TRUE(file.hasMatch()) << message.toStdString();
    EXPECT_TRUE(file.captured(1).startsWith(QDir(home.path()).filePath(QStringLiteral("Documents/")))) << file.captured(1).toStdString();
    // So is the text still in the page cell's open editor.
    const QString typedInCell = QStringLiteral("контакт № %1, страница «Заказы», поле «Товар»: «шкаф»").arg(contact);
    EXPECT_TRUE(message.contains(typedInCell)) << message.toStdString();
    QFile kept(file.captured(1));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QString keptText = QString::fromUtf8(kept.readAll());
    EXPECT_TRUE(keptText.contains(named));
    EXPECT_TRUE(keptText.contains(typedInCell));

    // What the registry keeps of the window is stored before the end.
    EXPECT_TRUE(Registry().valueExists(QStringLiteral("MainGridSQL")));
    // Nothing was written behind the message.
    OwnServer::cluster->resume();
    EXPECT_EQ(stored(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(contact)).toString(),
              QStringLiteral("Пётр"));
    EXPECT_EQ(scalar(QStringLiteral("select \"1\" from pageforcont1 where id = %1").arg(pageRow)).toString(),
              QStringLiteral("стол"));
}

// A page cell is being typed when the server goes away under another
// command and comes back while the program waits: the cell's text stays in
// its editor, and leaving the cell stores it on the new session.
TEST_F(LostServer, TextTypedInAPageCellIsStoredWhenTheServerComesBack)
{
    Registry(QStringLiteral("Connection")).writeString(QStringLiteral("ReconnectWaitSec"), QString::number(testwait::hungMs / 1000));
    CardPageTab* tab = typeIntoPageCell(QStringLiteral("шкаф"));
    ASSERT_NE(tab, nullptr);
    type(QStringLiteral("Edit1"), QStringLiteral("Павел"));
    OwnServer::cluster->pause();
    QTimer::singleShot(1000, [] { OwnServer::cluster->resume(); });
    runCommand([&] { card()->buttonEditLeft(edit(QStringLiteral("Edit1"))); });
    ASSERT_EQ(stored(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(contact)).toString(),
              QStringLiteral("Павел"));
    // What the reconnect leaves for later (the list read again) has run.
    QCoreApplication::processEvents();
    ASSERT_NE(tab->grid()->cellEditor(), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(tab->grid()->cellEditor())->text(), QStringLiteral("шкаф"));
    ASSERT_TRUE(tab->grid()->commitCellEditor());
    EXPECT_EQ(dialogs.messages(), QStringList());
    EXPECT_EQ(scalar(QStringLiteral("select \"1\" from pageforcont1 where id = %1").arg(pageRow)).toString(),
              QStringLiteral("шкаф"));
    EXPECT_EQ(tab->model()->value(tab->rowOfId(pageRow), QStringLiteral("1")).toString(), QStringLiteral("шкаф"));
}
