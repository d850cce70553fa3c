#include "mail/LetterParse.h"
#include "mail/LetterText.h"
#include "mail/MailStore.h"
#include "mail/LetterViewerDialog.h"
#include "platform/db/Query.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace mail;

namespace {

class PostView : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        setAccount(1);
    }
    // A parsed store letter with the given attachment names.
    qint64 letterWith(const QStringList& names)
    {
        QByteArray text = "From: b@y.ru\r\nSubject: att\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n";
        for (const QString& name : names)
            text += "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" + name.toUtf8() +
                    "\"\r\n\r\ncontent of " + name.toUtf8() + "\r\n";
        text += "--B--\r\n";
        db::Query q(conn, QStringLiteral(
            "insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate) "
            "values (1, 'b@y.ru', 'me@crm.ru', 'att', :@guid, 1, now()) returning id"));
        q.bind(QStringLiteral("guid"), newGuid()).open();
        const qint64 id = q.fieldByName(QStringLiteral("id")).toLongLong();
        writeLetterFile(store.path() + QLatin1Char('/'), id, text);
        EXPECT_TRUE(reparseStoredLetter(conn, store.path() + QLatin1Char('/'), id, QString()));
        return id;
    }
    static void trigger(LetterViewerDialog& viewer, const char* action)
    {
        QAction* a = viewer.findChild<QAction*>(QLatin1String(action));
        ASSERT_TRUE(a) << action;
        a->trigger();
    }
    // Answers the next folder dialog with `folder` (empty: cancels); whether one came.
    void answerFolderDialog(const QString& folder, bool* shown, QString* title = nullptr)
    {
        QTimer::singleShot(0, [folder, shown, title] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            *shown = dlg != nullptr;
            if (!dlg)
                return;
            if (title)
                *title = dlg->windowTitle();
            if (folder.isEmpty()) {
                dlg->reject();
                return;
            }
            dlg->setDirectory(folder);
            static_cast<QDialog*>(dlg)->accept();   // the dialog's own checks run
        });
    }
    ScriptedDialogs dialogs;
};

} // namespace

// "Кодировки": UTF and KOI-8R always decode the letter as it came, so a
// second click or a switch between them never decodes twice; "Исходная"
// shows it again. "Номер POP3-файла" tells the letter's store row, and
// nothing for a letter without one.
TEST_F(PostView, TheCodingsMenuDecodesTheSourceLetter)
{
    const QString word = QStringLiteral("Привет, мир");
    const struct {
        const char* charset;
        const char* item;
        const char* other;
    } cases[] = {{"UTF-8", "mmUtf", "mmKoi"}, {"KOI8-R", "mmKoi", "mmUtf"}};
    for (const auto& c : cases) {
        LetterViewerDialog viewer;
        const QString garbled = decodeBytes(encodeText(word, c.charset), QStringLiteral("WINDOWS-1251"));
        viewer.sourceHtml = garbled;
        viewer.setLetterHtml(garbled);
        trigger(viewer, c.item);
        trigger(viewer, c.item);
        EXPECT_EQ(viewer.browser()->toPlainText(), word) << c.charset;
        trigger(viewer, c.other);
        trigger(viewer, c.item);
        EXPECT_EQ(viewer.browser()->toPlainText(), word) << c.charset;
        trigger(viewer, "mmSource");
        EXPECT_EQ(viewer.browser()->toPlainText(), garbled) << c.charset;
    }

    // The same decoding twice: the second says the text looks the same.
    EXPECT_EQ(dialogs.messages().value(0), QStringLiteral("В этой кодировке текст письма выглядит так же, как сейчас."));
    dialogs.clear();
    LetterViewerDialog viewer;
    trigger(viewer, "mmPop3Number");
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("У этого письма нет POP3-файла в базе: оно не было получено по POP3.")});
    dialogs.clear();
    const qint64 id = letterWith({});
    viewer.loadAttachments(id);
    trigger(viewer, "mmPop3Number");
    EXPECT_EQ(dialogs.messages(), QStringList{QString::number(id)});
}

// "Сохранить" asks for a folder and writes every selected attachment there
// under its base name, then says so; cancelling writes nothing; for a
// draft it does nothing at all.
TEST_F(PostView, SavingWritesEverySelectedAttachment)
{
    const qint64 id = letterWith({QStringLiteral("../../x.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    LetterViewerDialog viewer;
    viewer.loadAttachments(id);
    auto* list = viewer.findChild<QListWidget*>(QStringLiteral("lvAttachment"));
    ASSERT_EQ(list->count(), 3);
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    QTemporaryDir target;
    const QString inner = target.path() + QStringLiteral("/a/b");
    ASSERT_TRUE(QDir().mkpath(inner));

    bool shown = false;
    answerFolderDialog(QString(), &shown);
    trigger(viewer, "pmFileSave");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(QDir(inner).isEmpty());
    EXPECT_TRUE(dialogs.messages().isEmpty());

    QString title;
    answerFolderDialog(inner, &shown, &title);
    trigger(viewer, "pmFileSave");
    EXPECT_EQ(title, QStringLiteral("Сохранить в директорию"));
    EXPECT_EQ(QDir(inner).entryList(QDir::Files, QDir::Name), QStringList({"b.txt", "x.txt"}));
    QFile f(inner + QStringLiteral("/b.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), QByteArray("content of b.txt"));
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Операция завершена.")});

    // A letter file gone before its attachment was taken out: the message
    // names the file and the attachment that was not saved.
    conn.exec(QStringLiteral("update POST_POP3_ATTACHMENT set POST = null where ShortFileName = 'c.txt'"));
    QFile::remove(letterFilePath(store.path() + QLatin1Char('/'), id));
    list->clearSelection();
    list->item(2)->setSelected(true);
    dialogs.clear();
    answerFolderDialog(inner, &shown);
    trigger(viewer, "pmFileSave");
    ASSERT_EQ(dialogs.messages().size(), 2);
    EXPECT_TRUE(dialogs.messages().at(1).startsWith(QStringLiteral("Операция завершена.")));
    EXPECT_TRUE(dialogs.messages().at(1).contains(QStringLiteral("c.txt")));
    EXPECT_FALSE(QFile::exists(inner + QStringLiteral("/c.txt")));

    QTemporaryDir drafts;
    const QString file = drafts.path() + QStringLiteral("/d.txt");
    QFile d(file);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.close();
    LetterViewerDialog draft;
    draft.loadDraftAttachments({file});
    draft.findChild<QListWidget*>(QStringLiteral("lvAttachment"))->item(0)->setSelected(true);
    dialogs.clear();
    answerFolderDialog(inner, &shown);
    trigger(draft, "pmFileSave");
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// The read-only card's letter window keeps the letter as its source, so
// "Исходная" shows it again after a decoding.
TEST_F(PostView, TheModalLetterKeepsItsSource)
{
    const QString word = QStringLiteral("Добрый день");
    const QString garbled = decodeBytes(encodeText(word, "UTF-8"), QStringLiteral("WINDOWS-1251"));
    LetterViewerDialog::showLetterModal(garbled);
    LetterViewerDialog* w = LetterViewerDialog::instance();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isModal());
    trigger(*w, "mmUtf");
    EXPECT_EQ(w->browser()->toPlainText(), word);
    trigger(*w, "mmSource");
    EXPECT_EQ(w->browser()->toPlainText(), garbled);
    w->reject();

    // A received letter shows its attachments and its number; the next
    // letter, sent by the user, shows neither of them.
    const qint64 id = letterWith({QStringLiteral("a.txt")});
    auto* list = w->findChild<QListWidget*>(QStringLiteral("lvAttachment"));
    LetterViewerDialog::showLetterModal(word, id, true);
    EXPECT_EQ(list->count(), 1);
    EXPECT_TRUE(list->isVisible());
    dialogs.clear();
    trigger(*w, "mmPop3Number");
    EXPECT_EQ(dialogs.messages(), QStringList{QString::number(id)});
    w->reject();
    LetterViewerDialog::showLetterModal(word);
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(w->shownLetterId, 0);
    delete w;
}
