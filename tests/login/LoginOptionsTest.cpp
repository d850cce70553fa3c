/*
 * These tests drive the login dialog through its own widgets and static helpers and check what
 * ends up on the form, in the settings and on disk. The `LoginOptions` fixture points the
 * configuration folder at a temporary directory, then builds a main window and a dialog on it, so
 * remembered servers, profiles and the autostart entry start without earlier leftovers.
 * `Maintenance` works on a real test database instead: it presses the compact and reindex buttons
 * and compares the tables' file numbers and contents before and after. Message boxes are answered
 * and recorded by `ScriptedDialogs`, whose answers have to be queued before the call that asks.
 */
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "shell/SshTunnelDialog.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {
// A button without the property gives 0, the same as a closed group; 1 means open.
int image(const QToolButton* b) { return b->property("ImageIndex").toInt(); }
}

// The option groups and profiles of the login dialog, with the user's
// configuration folder (settings, profiles, autostart) of the test's own.
class LoginOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This has to come before the first `Registry`, window or dialog, so that what they read
        // and write lands in the temporary directory.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // Discovery goes to a closed loopback port, never a broadcast address.
        Registry(QStringLiteral("Network")).writeString(QStringLiteral("DiscoveryAddress"), QStringLiteral("127.0.0.1:9"));
        main = std::make_unique<MainWindow>();
        dlg = std::make_unique<CrmLoginDialog>(main.get());
        dlg->prepareOnShow();
        // The pattern ends in a wildcard so that it also catches names such as "test.prof.bak",
        // which the profile test saves.
        for (const QString& f : QDir(CrmLoginDialog::profileFolder()).entryList({QStringLiteral("*.prof*")}))
            QFile::remove(CrmLoginDialog::profileFolder() + QLatin1Char('/') + f);
    }
    void TearDown() override
    {
        // The dialog was built on the main window's pointer, so it goes first; the temporary
        // directory, a member declared before both, outlives them.
        dlg.reset();
        main.reset();
    }
    QTemporaryDir config;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<CrmLoginDialog> dlg;
};

// Without discovery the server box offers this computer, "(local)" and the
// servers typed at earlier logins, the latest first, each once.
TEST_F(LoginOptions, ServerBoxOffersTheServersTypedBefore)
{
    Registry(QStringLiteral("frmPassword")).deleteValue(QStringLiteral("Servers"));
    // Names are trimmed, and a repeated one moves to the front: "db1:5433" is stored, "(local)" is
    // skipped, "db2" goes ahead of it, then " db1:5433 " returns to first place, and the empty
    // name adds nothing. That leaves db1:5433, db2.
    for (const char* s : {"db1:5433", " (local) ", "db2", " db1:5433 ", ""})
        CrmLoginDialog::rememberServer(QString::fromLatin1(s));
    EXPECT_EQ(CrmLoginDialog::typedServers(), (QStringList{QStringLiteral("db1:5433"), QStringLiteral("db2")}));
    dlg->cbServers->clear();
    dlg->cbServers->setEditText(QStringLiteral("typed"));
    dlg->cbSettings->setChecked(true);
    // `setChecked` emits no `clicked` signal, so the handler is called directly to open the
    // settings and fill the box.
    dlg->cbSettingsClick();
    QStringList items;
    for (int i = 0; i < dlg->cbServers->count(); ++i)
        items << dlg->cbServers->itemText(i);
    for (const QString& s : {CrmLoginDialog::computerNameText(), QStringLiteral("(local)"), QStringLiteral("db1:5433"),
                             QStringLiteral("db2")})
        EXPECT_EQ(items.count(s), 1) << s.toStdString();
    // Filling the list must not replace what the user has already typed in the edit field.
    EXPECT_EQ(dlg->cbServers->currentText(), QStringLiteral("typed"));
}

TEST_F(LoginOptions, GroupsOpenOneBelowTheOtherAndCloseWithTheSettingsBox)
{
    dlg->show();
    // `isVisible` is true only when the parents are shown too, so the visibility checks below mean
    // something only once the dialog is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->cbSettings->click();
    EXPECT_TRUE(dlg->gbSettings->isVisible());
    EXPECT_FALSE(dlg->gbAutoSave->isVisible());
    // The server box suggests this computer and the private server.
    EXPECT_GE(dlg->cbServers->findText(QStringLiteral("(local)")), 0);

    dlg->img->click();
    dlg->imgAutoSave->click();
    dlg->imgSshTunnel->click();
    for (QGroupBox* g : {dlg->gbAutoSave, dlg->gbSSH, dlg->gbRestrict})
        EXPECT_TRUE(g->isVisible()) << g->objectName().toStdString();
    for (QToolButton* b : {dlg->img, dlg->imgAutoSave, dlg->imgSshTunnel})
        EXPECT_EQ(image(b), 1) << b->objectName().toStdString();
    EXPECT_FALSE(dlg->imgHeight->isVisible());

    // Ctrl+M shows the row-height expander; a second press hides it and closes its group.
    dlg->activateWindow();
    // Qt matches shortcuts only in the active window, so Ctrl+M would be lost if the key were sent
    // earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QTest::keyClick(dlg.get(), Qt::Key_M, Qt::ControlModifier);
    ASSERT_TRUE(dlg->imgHeight->isVisible());
    dlg->imgHeight->click();
    EXPECT_TRUE(dlg->gbHeight->isVisible());
    EXPECT_EQ(image(dlg->imgHeight), 1);
    QTest::keyClick(dlg.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_FALSE(dlg->imgHeight->isVisible());
    EXPECT_FALSE(dlg->gbHeight->isVisible());
    EXPECT_EQ(image(dlg->imgHeight), 0);

    // This click unticks the box, which must close the groups opened separately as well, and set
    // their buttons back to 0.
    dlg->cbSettings->click();
    for (QGroupBox* g : {dlg->gbSettings, dlg->gbAutoSave, dlg->gbSSH, dlg->gbRestrict})
        EXPECT_FALSE(g->isVisible()) << g->objectName().toStdString();
    for (QToolButton* b : {dlg->imgAutoSave, dlg->imgSshTunnel, dlg->imgHeight})
        EXPECT_EQ(image(b), 0) << b->objectName().toStdString();
    dlg->hide();
}

TEST_F(LoginOptions, AutostartChangesOnlyByItsBox)
{
    const QString entry = CrmLoginDialog::autostartFile();
    // Stops the test before anything is written if the entry would lie outside the temporary
    // directory, in the real user's autostart folder.
    ASSERT_TRUE(entry.startsWith(config.path()));
    // Each pass opens and closes the settings three times. Six clicks leave the settings box
    // unticked again, which the single click after the loop relies on to open it.
    for (bool on : {true, false}) {
        CrmLoginDialog::setAutostart(on);
        for (int i = 0; i < 3; ++i) {   // opening and closing the settings reads, never writes
            dlg->cbSettings->click();
            EXPECT_EQ(dlg->cbCheckAuto->isChecked(), on);
            dlg->cbSettings->click();
        }
        EXPECT_EQ(QFile::exists(entry), on);
    }
    dlg->cbSettings->click();
    // The last pass switched autostart off, so this click turns it on and creates the entry; the
    // next one removes it.
    dlg->cbCheckAuto->click();
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The program path must stand in double quotes, or a path with spaces would be split into
    // several arguments.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + QLatin1Char('"')));
    dlg->cbCheckAuto->click();
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(LoginOptions, ProfilesSaveAndLoadTheConnection)
{
    ScriptedDialogs dialogs;
    const QString folder = CrmLoginDialog::profileFolder();
    dlg->edName->setText(QStringLiteral("Ольга"));
    dlg->edPassword->setText(QStringLiteral("пароль #1"));
    dlg->cbServers->setEditText(QStringLiteral("db.example:5433"));
    dlg->edBase->setText(QStringLiteral("sales"));
    dlg->rbnamePassword->click();
    dlg->edSQLName->setText(QStringLiteral("crm_role"));
    dlg->edSQLPassword->setText(QStringLiteral("s3cret"));
    // The name is passed without an extension: `saveProfile` drops the quote characters and
    // appends ".prof" itself.
    ASSERT_TRUE(dlg->saveProfile(folder + QStringLiteral("/my \"best' one")));
    // Quotes and apostrophes are dropped; the list shows the name without ".prof".
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/my best one.prof")));
    EXPECT_GE(dlg->cbProfile->findText(QStringLiteral("my best one")), 0);
    // In Qt's permission flags 0x0070 is the group and 0x0007 is everyone else. Both must be
    // empty, since the profile gives the passwords back when loaded.
    EXPECT_EQ(QFile::permissions(folder + QStringLiteral("/my best one.prof")) & 0x0077, 0);

    // Windows authentication keeps no SQL password in the profile.
    dlg->rbNT->click();
    // A name that already contains ".prof" gets no second extension, and the list cuts the ".prof"
    // out of the middle, showing "test.bak".
    ASSERT_TRUE(dlg->saveProfile(folder + QStringLiteral("/test.prof.bak")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/test.prof.bak")));
    EXPECT_GE(dlg->cbProfile->findText(QStringLiteral("test.bak")), 0);
    QSettings nt(folder + QStringLiteral("/test.prof.bak"), QSettings::IniFormat);
    // The "?" default would come back if the key were absent, so an empty string shows that the
    // key is written with no password in it.
    EXPECT_EQ(nt.value(QStringLiteral("Authentification/SqlPWD"), QStringLiteral("?")).toString(), QString());

    // An existing profile is replaced only when the user says so.
    dialogs.queueResult(Answer::No);
    // With ".prof" appended this is the file saved first, so the question is asked; the queued No
    // makes `saveProfile` return false.
    EXPECT_FALSE(dlg->saveProfile(folder + QStringLiteral("/my best one")));
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Профайл с таким именем уже существует. Заменить существующий профайл?"));

    // Choosing a profile brings the connection back.
    for (QLineEdit* e : {dlg->edName, dlg->edPassword, dlg->edBase, dlg->edSQLName, dlg->edSQLPassword})
        e->clear();
    dlg->cbServers->setEditText(QString());
    dlg->cbProfile->setCurrentIndex(dlg->cbProfile->findText(QStringLiteral("my best one")));
    dlg->cbProfileCloseUp();
    EXPECT_EQ(dlg->edName->text(), QStringLiteral("Ольга"));
    EXPECT_EQ(dlg->edPassword->text(), QStringLiteral("пароль #1"));
    EXPECT_EQ(dlg->cbServers->currentText(), QStringLiteral("db.example:5433"));
    EXPECT_EQ(dlg->edBase->text(), QStringLiteral("sales"));
    EXPECT_TRUE(dlg->rbnamePassword->isChecked());
    EXPECT_EQ(dlg->edSQLName->text(), QStringLiteral("crm_role"));
    EXPECT_EQ(dlg->edSQLPassword->text(), QStringLiteral("s3cret"));

    dlg->cbProfile->setCurrentIndex(dlg->cbProfile->findText(QStringLiteral("test.bak")));
    dlg->loadProfile(folder + QStringLiteral("/test.prof.bak"));
    EXPECT_TRUE(dlg->rbNT->isChecked());
    // The previous profile had put "s3cret" here, so loading must clear the field and not just
    // skip the empty value.
    EXPECT_EQ(dlg->edSQLPassword->text(), QString());
}

TEST_F(LoginOptions, ProfileWithMissingKeysAndBadCodesLoadsDefaults)
{
    const QString file = CrmLoginDialog::profileFolder() + QStringLiteral("/old.prof");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The password code here cannot be decoded and must load as an empty password without spoiling
    // the name beside it.
    f.write("[Authentification]\nName=ivan\nPWD=#x#\nMSSQL=0\n");
    f.close();
    // Starts from the opposite choice, so that `rbNT` being checked afterwards is the work of
    // `loadProfile`. The disabled name field shows that loading also updates which fields can be
    // edited.
    dlg->rbnamePassword->click();
    dlg->loadProfile(file);
    EXPECT_EQ(dlg->edName->text(), QStringLiteral("ivan"));
    EXPECT_EQ(dlg->edPassword->text(), QString());
    EXPECT_TRUE(dlg->rbNT->isChecked());          // NT defaults to on
    EXPECT_FALSE(dlg->edSQLName->isEnabled());
}

TEST_F(LoginOptions, RowHeightResetRemovesOnlyTheDefaultRowHeights)
{
    Registry(QStringLiteral("frmMain\\mainDBGrid")).writeString(QStringLiteral("DefaultRowHeight"), QStringLiteral("30"));
    Registry(QStringLiteral("frmGuide")).writeString(QStringLiteral("DefaultRowHeight"), QStringLiteral("22"));
    Registry(QStringLiteral("frmGuide")).writeString(QStringLiteral("WidthForm"), QStringLiteral("500"));
    Registry(QStringLiteral("NewPages\\Page1")).writeString(QStringLiteral("DefaultRowHeight"), QStringLiteral("25"));
    // The reset covers keys directly under the root, such as frmGuide, and directly under
    // NewPages, such as Page1. Other values in those keys, like WidthForm, must survive.
    CrmLoginDialog::resetDefaultRowHeights();
    EXPECT_FALSE(Registry(QStringLiteral("frmGuide")).valueExists(QStringLiteral("DefaultRowHeight")));
    EXPECT_EQ(Registry(QStringLiteral("frmGuide")).readString(QStringLiteral("WidthForm")), QStringLiteral("500"));
    EXPECT_FALSE(Registry(QStringLiteral("NewPages\\Page1")).valueExists(QStringLiteral("DefaultRowHeight")));
    // Only direct subkeys are meant; a deeper one keeps its value.
    EXPECT_TRUE(Registry(QStringLiteral("frmMain\\mainDBGrid")).valueExists(QStringLiteral("DefaultRowHeight")));
}

// Compacting and reindexing a company database.
class Maintenance : public DbTest {};

TEST_F(Maintenance, CompactingKeepsEveryLetterAndReindexingSucceeds)
{
    // The rows cover ordinary bytes, a null body with a null name, and a single zero byte, which
    // would be lost if the data were handled as a C string.
    conn.exec(QStringLiteral("insert into Outbox (POST, ShortFileName, Subject) values "
                             "('\\x0102ff'::bytea, 'a.eml', 'one'), (null, null, 'two'), ('\\x00'::bytea, 'b.eml', 'three')"));
    // The files of the company's table, and of the tables the server's
    // databases share (logins, the list of databases).
    auto files = [&] {
        // A full rewrite of a table puts it in a new file with a new number, so comparing numbers
        // shows which tables were rewritten. The function is needed for the shared catalogs, whose
        // `relfilenode` column in pg_class holds 0.
        db::Query f(conn, QStringLiteral("select pg_relation_filenode('outbox') as outbox, "
                                         "pg_relation_filenode('pg_database') as dbs, "
                                         "pg_relation_filenode('pg_authid') as logins"));
        f.open();
        return QStringList{f.fieldByName(QStringLiteral("outbox")).toString(), f.fieldByName(QStringLiteral("dbs")).toString(),
                           f.fieldByName(QStringLiteral("logins")).toString()};
    };
    const QStringList before = files();
    auto main = std::make_unique<MainWindow>();
    CrmLoginDialog dlg(main.get());
    dlg.prepareOnShow();
    dlg.cbServers->setEditText(testdb::socketDir() + QLatin1Char(':') + QString::number(testdb::tcpPort()));
    dlg.edBase->setText(baseName);
    dlg.rbNT->setChecked(true);
    {
        // Each step has its own `ScriptedDialogs`, so the exact comparison sees only that step's
        // messages.
        ScriptedDialogs dialogs;
        dlg.compactButton->click();
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("База успешно сжата.")});
    }
    // The company's tables are rewritten; the shared ones, which a login of
    // the server's superuser could rewrite too (holding every new connection
    // to any database meanwhile), are left alone.
    const QStringList after = files();
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    // Joining with a null gives null, and `string_agg` skips nulls, so the second row appears only
    // in the count of 3. The other two give 0102ff + a.eml and 00 + b.eml.
    db::Query q(conn, QStringLiteral("select count(*) as n, string_agg(encode(POST, 'hex') || ShortFileName, ',' order by id) as s "
                                     "from Outbox"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(q.fieldByName(QStringLiteral("s")).toString(), QStringLiteral("0102ffa.eml,00b.eml"));
    {
        ScriptedDialogs dialogs;
        dlg.bbReindex->click();
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Reindex succesfull.")});
    }
    // A server that cannot be reached shows the connection message only.
    {
        ScriptedDialogs dialogs;
        dlg.cbServers->setEditText(QStringLiteral("127.0.0.1:1"));
        dlg.compactButton->click();
        EXPECT_EQ(dialogs.messages(), QStringList{dlg.strsNoFindServer});
    }
}
