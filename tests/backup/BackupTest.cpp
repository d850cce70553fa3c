// Backing up the database in use and restoring an archive as a new company
// database.
#include "tests/backup/BackupFixture.h"

#include "admin/BackupDialog.h"
#include "admin/NewDatabase.h"
#include "admin/RestoreBackupDialog.h"
#include "platform/db/Query.h"
#include "platform/scheduler/PgTools.h"
#include "sql/installer/SchemaInstaller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString kNoFolder = QStringLiteral("На этом компьютере не существует указанной папки.");
const QString kTaken = QStringLiteral("База с таким наименованием уже существует.");

QByteArray fileBytes(const QString& path)
{
    // A file that cannot be opened reads as empty, just like an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Restores through the window; the messages are in `dialogs`.
void restoreThroughWindow(MainWindow* main, const QString& file, const QString& name)
{
    // The window is never shown: the click handler is called directly, so the answers to its
    // questions must be queued in `dialogs` before this call.
    RestoreBackupDialog window(main);
    window.feName->setText(file);
    window.edDB->setText(name);
    window.btnArchClick();
}

} // namespace

TEST_F(BackupTest, ProposesDatedNameInDocumentsFolder)
{
    // Day and month stand without leading zeros, so 5 March 2024 becomes "5_3_2024". The folder is
    // passed with its closing slash.
    EXPECT_EQ(BackupDialog::proposedFileName(QDate(2024, 3, 5), QStringLiteral("/home/u/Documents/")),
              QStringLiteral("/home/u/Documents/TarvixCRM_5_3_2024.bak"));
    BackupDialog window(main.get());
    EXPECT_EQ(window.lblDB->text(), baseName);
    EXPECT_EQ(window.feName->text(), BackupDialog::proposedFileName(QDate::currentDate(), BackupDialog::proposedFolder()));
    EXPECT_TRUE(window.feName->text().startsWith(BackupDialog::proposedFolder()));
}

TEST_F(BackupTest, BackupStopsOnEmptyNameAndMissingFolderAndAsksBeforeReplacing)
{
    {
        SCOPED_TRACE("empty name");
        BackupDialog window(main.get());
        // Blanks alone count as an empty name.
        window.feName->setText(QStringLiteral("   "));
        window.btnArchClick();
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Введите имя файла.")});
        // The refusal comes before anything is written.
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    }
    {
        SCOPED_TRACE("missing folder");
        dialogs.clear();
        BackupDialog window(main.get());
        window.feName->setText(folder.filePath(QStringLiteral("gone/a.bak")));
        window.btnArchClick();
        EXPECT_EQ(dialogs.texts(), QStringList{kNoFolder});
        // A missing folder is reported, not made on the way.
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("gone"))));
    }
    const QString file = folder.filePath(QStringLiteral("TarvixCRM.bak"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Text that is plainly no archive, so the next two cases can tell a file left alone from
        // one replaced.
        old.write("older archive");
    }
    {
        SCOPED_TRACE("existing file, declined");
        dialogs.clear();
        // Answers the question about replacing; backUp then returns false although the file
        // exists, because the window was not accepted.
        dialogs.queueResult(Answer::Cancel);
        EXPECT_FALSE(backUp(file));
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_EQ(dialogs.requests()[0].caption, QStringLiteral("Замена файла"));
        EXPECT_EQ(dialogs.texts()[0], QStringLiteral("Файл с таким именем уже существует. Заменить на новый?"));
        EXPECT_EQ(fileBytes(file), QByteArray("older archive"));
    }
    {
        SCOPED_TRACE("existing file, replaced");
        dialogs.clear();
        dialogs.queueResult(Answer::Ok);
        EXPECT_TRUE(backUp(file));
        // messages() leaves out the question asked before, which texts() holds as well.
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Архив создан успешно.\rФайл: ") + file});
        // "PGDMP" is the signature that opens an archive in pg_dump's custom format.
        EXPECT_TRUE(fileBytes(file).startsWith("PGDMP"));
        // The mask keeps the two read bits of group and others, and both must be clear: the
        // archive holds the whole database, so only its owner may read it.
        EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        // The file the archive is first written to must not stay beside the finished one.
        EXPECT_FALSE(QFile::exists(file + QStringLiteral(".part")));
    }
    {
        SCOPED_TRACE("the restore window offers the archive just written");
        RestoreBackupDialog restore(main.get());
        EXPECT_EQ(restore.feName->text(), QFileInfo(file).absoluteFilePath());
    }
}

// A backup into a full disk says so in Russian, without the archive
// program's text or its command line, and leaves no file behind; the
// program's own text goes to the log.
TEST_F(BackupTest, BackupIntoAFullDiskTellsWhyAndLeavesNoFile)
{
    // Every write to this Linux device fails with "no space left", which gives a full disk without
    // filling one.
    ASSERT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
    const QString file = folder.filePath(QStringLiteral("full.bak"));
    // The archive is written beside its name first: that file is a disk
    // with no room left.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), file + QStringLiteral(".part")));
    EXPECT_FALSE(backUp(file));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Архив не создан: на диске нет свободного места.\rФайл: ") + file});
    // The final name must not appear, since the archive was never completed.
    EXPECT_FALSE(QFileInfo::exists(file));
    // Asks about the link itself; exists() would follow it to the device.
    EXPECT_FALSE(QFileInfo(file + QStringLiteral(".part")).isSymLink());
    // Cleaning up must remove the link and not the device it points to.
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
}

// A new user's home without a documents folder: the proposed folder is made.
TEST_F(BackupTest, ProposedFolderIsMadeWhenMissing)
{
    // Only the "config" folder is made here; "home" and the documents folder in it are left for
    // proposedFolder to make.
    const QString docs = folder.filePath(QStringLiteral("home/Документы"));
    QDir().mkpath(folder.filePath(QStringLiteral("config")));
    {
        QFile dirs(folder.filePath(QStringLiteral("config/user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        // user-dirs.dirs is where an XDG desktop keeps the path of the user's documents folder,
        // looked up under XDG_CONFIG_HOME.
        dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\n").arg(docs).toUtf8());
    }
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // qgetenv returns an empty value both for a variable that is empty and for one not set, so
    // this flag decides between putting it back and removing it.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
    const QString proposed = BackupDialog::proposedFolder();
    // The environment belongs to the whole process, so it is put back right after the one call
    // that needs the change.
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    // The proposed folder ends with a slash, as proposedFileName expects.
    EXPECT_EQ(proposed, docs + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo(docs).isDir());
}

TEST_F(BackupTest, RestoreUnderNewNameEqualsSourceAndProgramEntersItOnlyWhenAsked)
{
    const QString file = folder.filePath(QStringLiteral("a.bak"));
    ASSERT_TRUE(backUp(file));
    // A copy, to compare with after the declined offer; like the names in the list it lacks the
    // "CRM" that the database's full name starts with.
    const QString inUse = currentDataBase;
    {
        SCOPED_TRACE("declined: the user stays where they were");
        const QString other = newBaseName("kept");
        dialogs.clear();
        // Declines the offer to open the restored database. The restore itself asks nothing here,
        // so one answer is enough.
        dialogs.queueResult(Answer::Cancel);
        restoreThroughWindow(main.get(), file, other);
        ASSERT_TRUE(databaseExists(QStringLiteral("CRM") + other));
        EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("База из архива восстановлена успешно.\rБаза : ") + other,
                                                QStringLiteral("Открыть восстановленную базу %1?").arg(other)}));
        EXPECT_EQ(currentDataBase, inUse);
        EXPECT_EQ(main->mainADOConnection.databaseName(), QStringLiteral("CRM") + inUse);
        EXPECT_EQ(main->lcDB->currentText(), inUse);
    }
    const QString name = newBaseName("restored");
    // Taken before the restore, one entry per table and a last one with the number of routines.
    const QStringList source = contentOf(dbName).split(QLatin1Char('\n'));
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    restoreThroughWindow(main.get(), file, name);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("База из архива восстановлена успешно.\rБаза : ") + name});
    ASSERT_TRUE(databaseExists(QStringLiteral("CRM") + name));
    const QStringList copy = contentOf(QStringLiteral("CRM") + name).split(QLatin1Char('\n'));
    // Equal sizes mean as many tables on both sides, and they keep source[i] below within its
    // range.
    ASSERT_EQ(copy.size(), source.size());
    // Entering the database writes the session's rows (start-up rights, the
    // session's user, the announced sign-in); everything else is as in the
    // source.
    const QStringList writtenByLogin{QStringLiteral("tmenu"), QStringLiteral("tsessionuser"), QStringLiteral("tusertree"),
                                     QStringLiteral("tsigninticket")};
    for (int i = 0; i < copy.size(); ++i) {
        // The part before the first colon is the table's name: "contacts:2:..." gives "contacts".
        // The routines entry is not in the list of exceptions, so it is compared too.
        if (!writtenByLogin.contains(copy[i].section(QLatin1Char(':'), 0, 0))) {
            EXPECT_EQ(copy[i].toStdString(), source[i].toStdString());
        }
    }

    // The company collation, every object the owner role's.
    db::Connection restored;
    restored.open(testdb::adminParams(QStringLiteral("CRM") + name));
    db::Query q(restored, QStringLiteral(
        "select (select daticulocale from pg_database where datname = current_database()) as loc, "
        "(select count(*) from pg_tables where schemaname = 'public' and tableowner <> 'tarvix_owner') as foreign_tables, "
        "(select count(*) from pg_tables where schemaname = 'public') as tables, "
        "(select count(*) from pg_extension where extname = 'dblink') as dblink"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("loc")).toString(), QStringLiteral("ru-RU"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("foreign_tables")).toInt(), 0);
    // Without this lower bound the check for tables of another owner would also pass on a database
    // with no tables.
    EXPECT_GT(q.fieldByName(QStringLiteral("tables")).toInt(), 50);
    // Compared with the source's own count, so the copy must have the extension exactly when the
    // source has it.
    EXPECT_EQ(q.fieldByName(QStringLiteral("dblink")).toInt(),
              scalar(QStringLiteral("select count(*) from pg_extension where extname = 'dblink'")).toInt());

    // The program works in the restored database, the password being the same.
    EXPECT_EQ(currentDataBase, name);
    EXPECT_EQ(main->mainADOConnection.databaseName(), QStringLiteral("CRM") + name);
    EXPECT_EQ(main->lcDB->currentText(), name);
    EXPECT_EQ(mainScalar(QStringLiteral("select count(*) from contacts")).toInt(),
              scalar(QStringLiteral("select count(*) from contacts")).toInt());
}

TEST_F(BackupTest, RestoreNeverReplacesAndRefusesBadNames)
{
    const QString file = folder.filePath(QStringLiteral("a.bak"));
    ASSERT_TRUE(backUp(file));
    // The whole content of the other company's database, to show that a restore under its name did
    // not touch it.
    const QString before = contentOf(dbB);
    const int databases = databaseCount();
    const struct {
        QString name;
        QString message;
    } cases[] = {
        {baseB, kTaken},
        {baseB.toUpper(), kTaken},
        {QStringLiteral(""), QStringLiteral("Введите наименование базы.")},
        {QStringLiteral("a b"), QStringLiteral("Не могу создать такую базу.\r\r\rИмейте в виду: наименование должно "
                                               "состоять из одного слова и быть уникальным.")},
        {QStringLiteral("o'b"), QStringLiteral("Не могу создать такую базу.\r\r\rИмейте в виду: наименование должно "
                                               "состоять из одного слова и быть уникальным.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        dialogs.clear();
        restoreThroughWindow(main.get(), file, c.name);
        // Comparing the whole list shows that the refusal is the only thing told: no question is
        // asked and no success follows.
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
    }
    // No refused name may leave a new database behind, under whatever name.
    EXPECT_EQ(databaseCount(), databases);
    EXPECT_EQ(contentOf(dbB), before);
    EXPECT_EQ(currentDataBase, baseName);
}

// A restore cut off before its end (the program killed) leaves a database
// under the name it is loaded under only, which no list shows; restoring
// the name again asks to replace it: "No" leaves everything, "Yes" restores.
TEST_F(BackupTest, ARestoreCutOffIsReplacedWhenAsked)
{
    const QString file = folder.filePath(QStringLiteral("a.bak"));
    ASSERT_TRUE(backUp(file));
    const QString name = newBaseName("half");
    const QString building = newdatabase::buildingName(QStringLiteral("CRM") + name);
    // newBaseName recorded only the final name, so the name used while loading has to be added for
    // TearDown to drop it.
    madeDatabases << building;
    // An empty database under that name is enough to stand for a restore that was cut off.
    testdb::execAdmin(QStringLiteral("CREATE DATABASE %1").arg(db::Connection::quoteIdent(building)));
    main->openDatabaseList();
    // findText returns -1 for an entry that is not in the list.
    EXPECT_LT(main->lcDB->findText(name), 0);

    const QString question = QStringLiteral("Осталась незавершенная база CRM%1 от прерванного восстановления. "
                                            "Удалить ее и восстановить архив заново?").arg(name);
    dialogs.clear();
    dialogs.queueResult(Answer::No);
    restoreThroughWindow(main.get(), file, name);
    // After "No" nothing more is said, and the two checks below show that neither database was
    // changed or made.
    EXPECT_EQ(dialogs.texts(), QStringList{question});
    EXPECT_TRUE(databaseExists(building));
    EXPECT_FALSE(databaseExists(QStringLiteral("CRM") + name));

    dialogs.clear();
    // Answers are used in the order they are queued: "Yes" replaces the unfinished database,
    // "Cancel" then declines to open the restored one.
    dialogs.queueResult(Answer::Yes);
    dialogs.queueResult(Answer::Cancel);
    restoreThroughWindow(main.get(), file, name);
    // value(0) gives an empty string if nothing was asked, so the check fails where an index would
    // run past the end of the list.
    EXPECT_EQ(dialogs.texts().value(0), question);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("База из архива восстановлена успешно.\rБаза : ") + name});
    // Once the restore has succeeded, only the final name may remain.
    EXPECT_FALSE(databaseExists(building));
    EXPECT_TRUE(databaseExists(QStringLiteral("CRM") + name));
}

TEST_F(BackupTest, BrokenArchiveLeavesNoDatabase)
{
    const QString good = folder.filePath(QStringLiteral("a.bak"));
    ASSERT_TRUE(backUp(good));
    // The cut archive is made from these bytes: of 9000, the first 9000 * 2 / 3 = 6000 are kept.
    const QByteArray whole = fileBytes(good);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* told;
    } cases[] = {
        {"not an archive", QByteArray("this is not an archive at all"),
         "База из архива не восстановлена: файл не является архивом базы."},
        // The table of contents reads, the rows break off.
        {"cut short", whole.left(whole.size() * 2 / 3),
         "База из архива не восстановлена: архив повреждён или записан не полностью."},
    };
    const int databases = databaseCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's title becomes its file name, as in "cut_short", so the cases do not share a
        // file.
        const QString file = folder.filePath(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_')));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closing writes out what QFile still buffers; the restore reads the file by its name and
        // would otherwise miss those bytes.
        f.close();
        // A new name for each case, so that nothing left by one could make the next fail for
        // another reason.
        const QString name = newBaseName("broken");
        dialogs.clear();
        restoreThroughWindow(main.get(), file, name);
        ASSERT_EQ(dialogs.messages().size(), 1);
        // The expected text is Cyrillic in UTF-8, unlike the titles, which are plain ASCII and
        // read as Latin-1.
        EXPECT_EQ(dialogs.messages()[0], QString::fromUtf8(c.told));
        EXPECT_FALSE(databaseExists(QStringLiteral("CRM") + name));
        EXPECT_EQ(currentDataBase, baseName);
    }
    EXPECT_EQ(databaseCount(), databases);

    // An archive of another database is no company database.
    const QString other = folder.filePath(QStringLiteral("other.bak"));
    // This name does not come from newBaseName, and a database left under it would make CREATE
    // DATABASE fail.
    testdb::execAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db::Connection::quoteIdent(dbB + QStringLiteral("_plain"))));
    madeDatabases << dbB + QStringLiteral("_plain");
    testdb::execAdmin(QStringLiteral("CREATE DATABASE %1").arg(db::Connection::quoteIdent(dbB + QStringLiteral("_plain"))));
    // Dumped directly, as the window backs up only the database in use. The archive itself is
    // sound, so the refusal must come from what it contains.
    ASSERT_TRUE(pgtools::dump(testdb::adminParams(), dbB + QStringLiteral("_plain"), other).ok);
    const QString name = newBaseName("plain");
    dialogs.clear();
    restoreThroughWindow(main.get(), other, name);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(QStringLiteral("Файл не является архивом базы Tarvix CRM.")));
    EXPECT_FALSE(databaseExists(QStringLiteral("CRM") + name));
}

TEST_F(BackupTest, PasswordWithApostropheAndColonWorksAndARestoreWithoutItsExtensionsIsRefused)
{
    // Each odd character is special somewhere on the way: the apostrophe and backslash in a
    // connection string, the colon and backslash in a password file, the blank as a separator.
    const QString secret = QStringLiteral("it's:a\\pa ss");
    // The main window now works as this role, so the backup below runs under its password;
    // CREATEDB lets it make the database for the restore.
    const QString role = loginWithPassword("tarvix_bk", secret, true);

    const QString file = folder.filePath(QStringLiteral("pw.bak"));
    EXPECT_TRUE(backUp(file)) << dialogs.texts().join('|').toStdString();
    const QString name = newBaseName("pw");
    dialogs.clear();
    // The restore runs as the role too. The load itself passes (the
    // password reaches pg_restore), but a login that is no superuser cannot
    // make the archive's dblink: without it the database's routines fail, so
    // nothing is kept and the user is told what is missing.
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from pg_extension where extname = 'dblink'")).toInt(), 1);
    {
        // The source is known to have dblink at this point; without it in the archive there would
        // be nothing to refuse.
        RestoreBackupDialog window(main.get());
        window.feName->setText(file);
        window.edDB->setText(name);
        window.btnArchClick();
    }
    // The refused restore leaves the window connected as the same role.
    EXPECT_EQ(main->mainADOConnection.params().user, role);
    ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.messages()[0].startsWith(QStringLiteral("База не восстановлена: расширение dblink не создано")))
        << dialogs.messages()[0].toStdString();
    // The load had passed, so a database did exist for a while; it must be gone after the refusal.
    EXPECT_FALSE(databaseExists(QStringLiteral("CRM") + name));
    EXPECT_EQ(currentDataBase, baseName);
}
