// An import with field creation that the server cuts off part-way (a full
// data disk), run again from the workbook as the user has since edited it:
// no row is ever counted as refused for the server's failure, and the rerun
// finds the cut-off run by its sheet and captions, not by the file's bytes.
#include "tests/imports/ImportsFixture.h"

#include "contacts/ImportCreatingFieldsDialog.h"
#include "tests/support/Waits.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int kRows = 450;

// A file system of a few MB mounted for the test, owned by the server's
// account, holding a tablespace of the test server; a filler file takes all
// but a little of its space, and removing it gives the space back. The
// tablespace is dropped and the file system unmounted when it goes, after
// the test's database (and so whatever it put there).
class SmallDisk {
public:
    SmallDisk() : m_name(testdb::uniqueName(QStringLiteral("tx_small")))
    {
        // The server's account reaches the mount point.
        QFile::setPermissions(m_parent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        m_path = m_parent.filePath(QStringLiteral("disk"));
        QDir().mkpath(m_path);
        const passwd* pg = getpwnam("postgres");
        const QByteArray options = QStringLiteral("size=4m,mode=0700,uid=%1,gid=%2")
                                       .arg(pg ? pg->pw_uid : getuid())
                                       .arg(pg ? pg->pw_gid : getgid())
                                       .toLatin1();
        if (::mount("tmpfs", m_path.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        m_mounted = true;
        testdb::execAdmin(QStringLiteral("CREATE TABLESPACE %1 LOCATION '%2'").arg(m_name, m_path));
        m_tablespace = true;
    }
    ~SmallDisk()
    {
        if (m_tablespace) {
            try {
                testdb::execAdmin(QStringLiteral("DROP TABLESPACE %1").arg(m_name));
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the test's tablespace stays: " << e.what();
            }
        }
        if (m_mounted && ::umount(m_path.toLocal8Bit().constData()) != 0)
            ADD_FAILURE() << "the test's file system stays mounted at " << m_path.toStdString();
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const QString& name() const { return m_name; }
    QString why() const { return m_why; }
    bool ready() const { return m_tablespace; }
    qint64 freeBytes() const
    {
        struct statvfs st {};
        statvfs(m_path.toLocal8Bit().constData(), &st);
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }
    // Leaves `spare` bytes free.
    void fill(qint64 spare)
    {
        QFile filler(m_path + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray block(4096, 'x');
        while (freeBytes() > spare) {
            ASSERT_EQ(filler.write(block), block.size());
            ASSERT_TRUE(filler.flush());
        }
        filler.close();
    }
    void freeSpace() { QFile::remove(m_path + QStringLiteral("/filler")); }

private:
    QString m_name;
    QTemporaryDir m_parent;
    QString m_path;
    QString m_why;
    bool m_mounted = false;
    bool m_tablespace = false;
};

// A sheet of kRows clients, each with three long remarks (about 1.5 KB a
// row, 20 pages a block of 100 rows): `edited` corrects one cell of a row
// the cut-off run did not reach.
QList<QVariantList> clientRows(bool edited)
{
    QList<QVariantList> rows{{QStringLiteral("Клиент"), QStringLiteral("Примечание 1"), QStringLiteral("Примечание 2"),
                              QStringLiteral("Примечание 3")}};
    const QString remark = QStringLiteral("Примечание ").repeated(21);
    for (int i = 1; i <= kRows; ++i)
        rows << QVariantList{QStringLiteral("Клиент %1").arg(i),
                             (edited && i == kRows ? QStringLiteral("Исправлено ") : QString()) + remark + QString::number(i),
                             remark + QString::number(i), remark + QString::number(i)};
    return rows;
}

QTableWidget* runsList(ImportCreatingFieldsDialog* w)
{
    return w->findChild<QTableWidget*>(QStringLiteral("gridRuns"));
}

void tickAll(ImportCreatingFieldsDialog* w)
{
    for (int row = 0; row < 4; ++row)
        w->setRowChecked(row, true);
}

} // namespace

class ServerFailureImport : public ImportsTest {
protected:
    // The Contacts table of the test's database on a small disk of its own.
    void contactsOnSmallDisk()
    {
        disk = std::make_unique<SmallDisk>();
        ASSERT_TRUE(disk->ready()) << "a small file system for a tablespace: " << disk->why().toStdString();
        run(QStringLiteral("ALTER TABLE contacts SET TABLESPACE %1").arg(disk->name()));
    }
    void TearDown() override
    {
        ImportsTest::TearDown();
        disk.reset();
    }
    std::unique_ptr<SmallDisk> disk;
};

// The data disk fills up while the run writes its rows: the run ends with
// what happened and what was kept, in Russian, and lists no row as refused;
// what it recorded is what is stored. Space freed, the user reruns the
// workbook he has corrected meanwhile, with another folder chosen: he is
// asked about the cut-off run (its folder named) and goes on with it, and
// every sheet row is stored once, the corrected cell with its new text.
TEST_F(ServerFailureImport, FullDiskEndsTheRunAndTheEditedWorkbookFinishesIt)
{
    startAsLogin(teamUser(QStringLiteral("tarvix_user"), {70}), QStringLiteral("tarvix_user"));
    ASSERT_NO_FATAL_FAILURE(contactsOnSmallDisk());
    // Room for two blocks of 100 rows of this sheet, not three (with the
    // free-space map the server makes on the way).
    ASSERT_NO_FATAL_FAILURE(disk->fill(400 * 1024));

    const QString client = QStringLiteral("Клиент"), remark = QStringLiteral("Примечание 1");
    const QString path = writeBook(clientRows(false));
    const int folder = addFolder(QStringLiteral("Диск"));
    const int other = addFolder(QStringLiteral("Другая папка"));
    main->refreshTree();
    const int contactsBefore = count(QStringLiteral("select count(*) from Contacts"));

    dialogs.clear();
    QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
    load(w, path, folder);
    tickAll(w);
    click([&] { w->bbYesClick(); });
    waitImport(w);
    const int stored = count(QStringLiteral("select count(*) from Contacts")) - contactsBefore;
    ASSERT_GT(stored, 0);
    ASSERT_LT(stored, kRows);
    EXPECT_EQ(stored % 100, 0) << "a block the failure hit is stored whole or not at all";
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("На диске сервера базы данных не хватило места, импорт не закончен. Сохранено контактов: %1, "
                                         "обработано строк листа: %1 из 450. Запустите этот импорт снова с тем же листом: его "
                                         "можно будет продолжить с места остановки или отменить сделанное.")
                              .arg(stored)});
    for (int i = 0; i < w->lbResult->count(); ++i)
        EXPECT_FALSE(w->lbResult->item(i)->text().startsWith(QStringLiteral("Не смог перенести"))) << i;
    EXPECT_EQ(count(QStringLiteral("select rows_done from tImportRun")), stored);
    w->close();

    // Space freed; the workbook corrected since, another folder chosen.
    disk->freeSpace();
    const QString edited = writeBook(clientRows(true));
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    QPointer<ImportCreatingFieldsDialog> again = new ImportCreatingFieldsDialog(main.get());
    // The window lists the unfinished run.
    ASSERT_EQ(runsList(again)->rowCount(), 1);
    EXPECT_EQ(runsList(again)->item(0, 1)->text(), QStringLiteral("Диск"));
    load(again, edited, other);
    click([&] { again->bbYesClick(); });
    waitImport(again);
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().first().startsWith(
        QStringLiteral("Импорт этого листа в папку «Диск» был прерван. Сохранено контактов: %1, обработано строк листа: %1 из 450.")
            .arg(stored)))
        << dialogs.texts().first().toStdString();
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Перенос закончен. Результаты можно посмотреть в нижнем окне."));

    const QString clientCol = scalar(QStringLiteral("select Field from Field_Name where Field_Name = '%1'").arg(client)).toString();
    const QString remarkCol = scalar(QStringLiteral("select Field from Field_Name where Field_Name = '%1'").arg(remark)).toString();
    ASSERT_FALSE(clientCol.isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), contactsBefore + kRows);
    EXPECT_EQ(count(QStringLiteral("select count(distinct %1) from Contacts where %1 like 'Клиент %'").arg(clientCol)), kRows);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where %1 like 'Исправлено %'").arg(remarkCol)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts l join tree t on t.id_tree = l.id_tree "
                                   "where t.id_parent = %1").arg(folder)),
              kRows);
    EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(other)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tImportRun")), 0);
    EXPECT_EQ(runsList(again)->rowCount(), 0);
    again->close();
}

// A run cut off, then undone from the window's list of unfinished imports
// («Отменить»), the workbook not even opened: its contacts, sub-folders and
// fields go. «Продолжить» with a sheet that is not the run's says which to
// open.
TEST_F(ServerFailureImport, UnfinishedRunIsUndoneFromTheList)
{
    startAsLogin(teamUser(QStringLiteral("tarvix_user"), {70}), QStringLiteral("tarvix_user"));
    ASSERT_NO_FATAL_FAILURE(contactsOnSmallDisk());
    ASSERT_NO_FATAL_FAILURE(disk->fill(400 * 1024));
    const QString path = writeBook(clientRows(false));
    const int folder = addFolder(QStringLiteral("Диск"));
    main->refreshTree();
    const int contactsBefore = count(QStringLiteral("select count(*) from Contacts"));
    const int fieldsBefore = count(QStringLiteral("select count(*) from Field_Name"));

    QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
    load(w, path, folder);
    tickAll(w);
    click([&] { w->bbYesClick(); });
    waitImport(w);
    w->close();
    ASSERT_GT(count(QStringLiteral("select count(*) from Contacts")), contactsBefore);
    disk->freeSpace();

    QPointer<ImportCreatingFieldsDialog> list = new ImportCreatingFieldsDialog(main.get());
    ASSERT_EQ(runsList(list)->rowCount(), 1);
    list->feEdit->setText(writeBook({{QStringLiteral("Другое")}, {QStringLiteral("x")}}));
    list->excelConnect(0);
    dialogs.clear();
    list->findChild<QPushButton*>(QStringLiteral("btnRunContinue"))->click();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Чтобы продолжить этот импорт, откройте книгу с листом «Лист1», в котором есть столбцы "
                                         "«Клиент», «Примечание 1», «Примечание 2», «Примечание 3»: импорт продолжится с её строк.")});
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    list->findChild<QPushButton*>(QStringLiteral("btnRunUndo"))->click();
    waitImport(list);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Прерванный импорт отменён: его контакты, новые подпапки и поля удалены."));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), contactsBefore);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tree where id_parent = %1").arg(folder)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name")), fieldsBefore);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tImportRun")), 0);
    EXPECT_EQ(runsList(list)->rowCount(), 0);
    list->close();
}

// A run refused by a caption clash in the run itself (two columns of one
// caption: the second field is refused once the first is made) makes
// nothing and leaves no record, so the next import asks about none.
TEST_F(ServerFailureImport, RunRefusedForACaptionLeavesNoRecord)
{
    startAsLogin(teamUser(QStringLiteral("tarvix_user"), {70}), QStringLiteral("tarvix_user"));
    const QString path = writeBook({{QStringLiteral("Регион"), QStringLiteral("Регион")}, {QStringLiteral("Север"), QStringLiteral("Юг")}});
    const int folder = addFolder(QStringLiteral("Регионы"));
    main->refreshTree();
    const int fieldsBefore = count(QStringLiteral("select count(*) from Field_Name"));
    dialogs.clear();
    QPointer<ImportCreatingFieldsDialog> w = new ImportCreatingFieldsDialog(main.get());
    load(w, path, folder);
    w->setRowChecked(0, true);
    w->setRowChecked(1, true);
    click([&] { w->bbYesClick(); });
    waitImport(w);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Поле «Регион» уже существует.")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from tImportRun")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Field_Name")), fieldsBefore);
    EXPECT_EQ(runsList(w)->rowCount(), 0);
    w->close();
}
