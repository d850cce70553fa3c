// Files of projects, stages and payments: free names, the document holder,
// opening through the program's own folder, saving and deleting.
#include "tests/projects/ProjectsFixture.h"

#include "projects/ProjectFiles.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>

// Puts files into the three lists of the projects window and takes them out again, comparing names
// and bytes at both ends. `file` writes a source file into a temporary directory, the drop methods
// store it with the focused record, and `names` reads back what a list shows. Opening and saving
// go through replaceable hooks, so no desktop program or file dialog takes part. The number passed
// to the open, save and delete methods picks the list: 1 for projects, 3 for payments.
class ProjectFilesTest : public ProjectsTest {
protected:
    void SetUp() override
    {
        ProjectsTest::SetUp();
        c = contact(QStringLiteral("Иванов"));
        ASSERT_TRUE(disk.isValid());
    }
    void TearDown() override
    {
        // Tests install lambdas that capture their local variables by reference, so the hook must
        // not outlive the test.
        projectFilesOpen = [](const QString&) { return false; };
        ProjectsTest::TearDown();
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(disk.filePath(QStringLiteral("src")));
        const QString path = disk.filePath(QStringLiteral("src/") + name);
        // The file object closes when it goes out of scope, which writes out its buffer before the
        // caller uses the returned path. A repeated name overwrites the earlier file.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    static QStringList names(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    static void select(QListWidget* list, const QString& name)
    {
        // With no match `value(0)` gives a null pointer instead of reading past the end, and the
        // list is left without a current item.
        list->setCurrentItem(list->findItems(name, Qt::MatchExactly).value(0));
    }

    QTemporaryDir disk;
    int c = 0;
};

TEST_F(ProjectFilesTest, FreeNamesPerRecordAndSeveralAtOnce)
{
    const int p = project(c);
    const int s1 = stage(p);
    const int s2 = stage(p);
    payment(s1);
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_EQ(w->stages.focusedId(), s1);
    const QString a = file(QStringLiteral("a.txt"), "first");
    // The missing file is passed over without stopping the one beside it. Dropping the same name
    // again gives "(1)a.txt" instead of replacing the first.
    w->dropStageFiles({a, disk.filePath(QStringLiteral("missing.txt"))});
    w->dropStageFiles({a});
    EXPECT_EQ(names(w->lvStage), (QStringList{QStringLiteral("a.txt"), QStringLiteral("(1)a.txt")}));
    // A row found by id is a source row, while the move needs the place on screen, hence the
    // conversion. Names are counted per record, so the second stage takes "a.txt" without a
    // prefix.
    userMove(w, w->stages, w->stages.grid->gridModel()->displayPosition(w->stages.rowOfId(s2)));
    ASSERT_EQ(w->stages.focusedId(), s2);
    EXPECT_TRUE(names(w->lvStage).isEmpty());
    w->dropStageFiles({a});
    EXPECT_EQ(names(w->lvStage), QStringList{QStringLiteral("a.txt")});

    // Goes back to the first stage because only that one has a payment to hold the files.
    userMove(w, w->stages, w->stages.grid->gridModel()->displayPosition(w->stages.rowOfId(s1)));
    w->dropPaymentFiles({file(QStringLiteral("1.doc"), "1"), file(QStringLiteral("2.doc"), "2"), file(QStringLiteral("3.doc"), "3")});
    EXPECT_EQ(names(w->lvPayment), (QStringList{QStringLiteral("1.doc"), QStringLiteral("2.doc"), QStringLiteral("3.doc")}));

    // Deleting takes the row by its id, after the question.
    select(w->lvPayment, QStringLiteral("2.doc"));
    dialogs.clear();
    w->deleteListFile(3);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Вы уверены, что желаете удалить файл \"2.doc\"?")});
    EXPECT_EQ(names(w->lvPayment), (QStringList{QStringLiteral("1.doc"), QStringLiteral("3.doc")}));
}

TEST_F(ProjectFilesTest, DocumentsGoToAHolderThatIsNeverAProject)
{
    const int p = project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    // In this mode the first list shows the contact's documents, and the project's own files move
    // to the middle list.
    w->rbAllProj->click();
    EXPECT_EQ(w->lblStageFiles->text(), QStringLiteral("  Файлы к проекту"));
    const QString doc = file(QStringLiteral("Договор.pdf"), "pdf");
    w->dropProjectFiles({doc});
    w->dropProjectFiles({doc});
    EXPECT_EQ(names(w->lvProjects), (QStringList{QStringLiteral("Договор.pdf"), QStringLiteral("(1)Договор.pdf")}));
    // Two drops must share one holder. It is a PROJECTS row that is marked deleted from the start,
    // recognised by equal creation and deletion times, so it doesn't appear among the projects.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PROJECTS where id_contacts = %1 and FlagDelete = 1 and DateDelete = DateCreate").arg(c)).toInt(), 1);
    // The middle list holds the project's own files in this mode.
    w->dropStageFiles({file(QStringLiteral("План.xlsx"), "x")});
    EXPECT_EQ(names(w->lvStage), QStringList{QStringLiteral("План.xlsx")});
    w->close();
    QApplication::processEvents();
    w = open();
    EXPECT_EQ(ids(w->projects), (QList<qint64>{p}));
    w->rbProjects->click();
    // Back in the ordinary mode, the file dropped on the middle list appears in the first one,
    // which shows that it belongs to the project and not to the holder.
    EXPECT_EQ(names(w->lvProjects), QStringList{QStringLiteral("План.xlsx")});
}

TEST_F(ProjectFilesTest, OpeningSavingAndTheProgramsFolder)
{
    project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    const QByteArray bytes("содержимое файла\n");
    w->dropProjectFiles({file(QStringLiteral("отчёт.txt"), bytes)});
    select(w->lvProjects, QStringLiteral("отчёт.txt"));

    QStringList opened;
    projectFilesOpen = [&](const QString& path) { opened << path; return true; };
    const QString first = w->openListFile(1);
    const QString second = w->openListFile(1);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(first, second);   // a fresh copy each time
    for (const QString& path : opened) {
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("отчёт.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
    }
    const QString folder = projectFilesFolder();
    EXPECT_TRUE(first.startsWith(folder + QLatin1Char('/')));
    // The folder holds copies of users' documents, so neither the group nor others may read it; an
    // empty set of flags is the expected result.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The desktop failing to open the copy.
    projectFilesOpen = [](const QString&) { return false; };
    dialogs.clear();
    EXPECT_TRUE(w->openListFile(1).isEmpty());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не могу открыть файл.")});

    const QString target = disk.filePath(QStringLiteral("куда/копия.bin"));
    QDir().mkpath(QFileInfo(target).path());
    // The hook checks that the stored name is proposed, then answers with a different name and
    // folder. The bytes must land exactly where the user chose.
    projectFilesSaveAs = [&](QWidget*, const QString& proposed) {
        EXPECT_TRUE(proposed.endsWith(QStringLiteral("/отчёт.txt")));
        return target;
    };
    w->aSaveFile(1);
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);

    releaseProjectFilesFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ProjectFilesTest, DropFromTheDesktopAndALargeFile)
{
    const int p = project(c);
    // Both records are needed: the stage receives the dropped files and the payment receives the
    // large one.
    payment(stage(p));
    showContacts(c);
    ProjectsWindow* w = open();
    // Dropped on the stage list as the file manager does.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file(QStringLiteral("a.txt"), "a")), QUrl::fromLocalFile(file(QStringLiteral("b.txt"), "b"))});
    // An item view receives drag and drop on its viewport, not on the widget itself. `sendEvent`
    // returns only after handling, so the events and the mime data can live on the stack.
    QWidget* target = w->lvStage->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_EQ(names(w->lvStage), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // A large file goes in and comes out whole.
    QByteArray big(8 * 1024 * 1024, 'x');
    // One differing byte near the start makes the content uneven, so a shifted or reordered piece
    // would show up in the comparison.
    big[123] = 'y';
    w->dropPaymentFiles({file(QStringLiteral("big.bin"), big)});
    ASSERT_EQ(names(w->lvPayment), QStringList{QStringLiteral("big.bin")});
    select(w->lvPayment, QStringLiteral("big.bin"));
    QString opened;
    projectFilesOpen = [&](const QString& path) { opened = path; return true; };
    w->openListFile(3);
    QFile f(opened);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), big.size());
    // Compared inside `EXPECT_TRUE` so that a failure doesn't print eight megabytes twice.
    EXPECT_TRUE(f.readAll() == big);
}
