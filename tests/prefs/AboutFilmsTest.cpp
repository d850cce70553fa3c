/*
 * Drives the real menu commands, buttons and links of the about, release-notes and lesson windows
 * and checks what they show, store and open. A test starts the main window through the fixture,
 * acts on a window, then runs processDeletes() before it expects a closed window to be gone. Modal
 * windows are handled by a callback queued before the command that opens them. The registry
 * carries state from one simulated start to the next: the "NoShow" choice decides whether the
 * films are offered, and "Site" is the base of each lesson address.
 */
#include "tests/prefs/PrefsFixture.h"
#include "shell/ProgramVersion.h"
#include "tests/prefs/UrlRecorder.h"

#include "platform/registry/Registry.h"
#include "shell/ReleaseNotesWindow.h"
#include "shell/AboutDialog.h"
#include "shell/VideoLessonsWindow.h"
#include "shell/OutsideAddresses.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

namespace {

class AboutAndFilms : public MainWindowTest {
protected:
    // Clean-up runs before the base class takes its own part down. Two of the tests end with the
    // lesson window still open, and a "Site" value left behind would reach the next test.
    void TearDown() override
    {
        if (VideoLessonsWindow::instance())
            delete VideoLessonsWindow::instance();
        Registry(QStringLiteral("Update")).deleteValue(QStringLiteral("Site"));
        MainWindowTest::TearDown();
    }
    ScriptedDialogs dialogs;
};

} // namespace

// The about window shows the product, its version and the server's; "Что
// нового" twice gives one release-notes window, newest release first.
TEST_F(AboutAndFilms, TheReleaseNotesOpenedTwiceAreOneWindow)
{
    runStartup();
    ASSERT_TRUE(main->menuItem(QStringLiteral("mmAbout"))->isEnabled());
    QString product, version, server, notes;
    int newsWindows = -1;
    // QPointer turns null when its object is destroyed, so these can be tested after the windows
    // are freed, where a plain pointer would dangle.
    QPointer<ReleaseNotesWindow> news;
    QPointer<AboutDialog> about;
    // Queued before the trigger below, because that call returns only when the modal window has
    // closed. The results go into outer variables and are compared after it.
    whenModal([&](QWidget* w) {
        about = qobject_cast<AboutDialog*>(w);
        // Some other modal window is closed at once, so the test goes on to fail on the empty
        // strings instead of hanging in the modal loop.
        if (!about) {
            w->close();
            return;
        }
        product = about->lbProduct->text();
        version = about->lbVersion->text();
        server = about->memoSql->toPlainText();
        about->bbNews->click();
        news = ReleaseNotesWindow::instance();
        about->bbNews->click();
        // The notes windows are counted as children of the about window; a second click that made
        // another one would give 2.
        newsWindows = int(about->findChildren<ReleaseNotesWindow*>().size());
        if (news) {
            EXPECT_TRUE(news->isVisible());
            EXPECT_FALSE(news->isModal());
            notes = news->notesBrowser->toPlainText();
        }
        about->bbOk->click();
    });
    main->menuItem(QStringLiteral("mmAbout"))->trigger();
    EXPECT_EQ(product, QStringLiteral("Tarvix CRM"));
    EXPECT_EQ(version, QStringLiteral("Версия: ") + programVersion());
    // The server's version in Russian words, without the compiler's English line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Сервер базы данных: PostgreSQL 15\\.\\d+$")).match(server).hasMatch())
        << server.toStdString();
    EXPECT_EQ(newsWindows, 1);
    EXPECT_EQ(ReleaseNotesWindow::instance(), news.data());

    // Dated sections, newest first, each with numbered lines.
    static const QStringList months = {
        QStringLiteral("января"), QStringLiteral("февраля"), QStringLiteral("марта"), QStringLiteral("апреля"),
        QStringLiteral("мая"), QStringLiteral("июня"), QStringLiteral("июля"), QStringLiteral("августа"),
        QStringLiteral("сентября"), QStringLiteral("октября"), QStringLiteral("ноября"), QStringLiteral("декабря")};
    // With the multiline option ^ and $ match at each line, so a heading must fill its whole line.
    // The captures are day, month name and year.
    const QRegularExpression heading(QStringLiteral("^(\\d{1,2}) (\\S+) (\\d{4}) года$"),
                                     QRegularExpression::MultilineOption);
    QDate previous;
    int sections = 0;
    for (auto it = heading.globalMatch(notes); it.hasNext();) {
        const auto m = it.next();
        // "марта" has index 2 and gives month 3. An unknown word gives -1 + 1 = 0, which the next
        // check rejects.
        const int month = int(months.indexOf(m.captured(2))) + 1;
        ASSERT_GT(month, 0) << m.captured(0).toStdString();
        const QDate d(m.captured(3).toInt(), month, m.captured(1).toInt());
        // Checked before the comparison, since an invalid date kept in previous would silently
        // skip the order check of the next section.
        ASSERT_TRUE(d.isValid());
        if (previous.isValid()) {
            // Strictly earlier: two sections with the same date fail as well.
            EXPECT_LT(d, previous);
        }
        previous = d;
        ++sections;
        // The text right after the heading, with the line break trimmed, must begin with item 1,
        // so a section without numbered lines fails.
        const qsizetype after = m.capturedEnd();
        EXPECT_TRUE(notes.mid(after).trimmed().startsWith(QStringLiteral("1. ")));
    }
    // Without this, notes with no matching heading would pass, as the loop body would never run.
    // Two sections also mean at least one order comparison.
    EXPECT_GE(sections, 2);

    // The about window is freed and its release notes with it; the next
    // command makes a new one.
    processDeletes();
    EXPECT_TRUE(about.isNull());
    EXPECT_EQ(ReleaseNotesWindow::instance(), nullptr);
    bool secondShown = false;
    whenModal([&](QWidget* w) {
        secondShown = qobject_cast<AboutDialog*>(w) != nullptr;
        w->close();
    });
    main->menuItem(QStringLiteral("mmAbout"))->trigger();
    EXPECT_TRUE(secondShown);
}

// The first activation offers the films; with "Не показывать это сообщение
// при старте" ticked and the window closed, the next start does not, the menu
// command still does.
TEST_F(AboutAndFilms, TheOfferSwitchedOffStaysOffButTheMenuStillOpensTheFilms)
{
    runStartup();
    EXPECT_EQ(Registry(QStringLiteral("frmFilm")).readString(QStringLiteral("NoShow")), QStringLiteral("0"));
    main->refreshOnActivate();
    ASSERT_TRUE(VideoLessonsWindow::instance());
    EXPECT_TRUE(VideoLessonsWindow::instance()->isVisible());
    EXPECT_EQ(VideoLessonsWindow::instance()->windowTitle(), QStringLiteral("Обучающие фильмы"));
    // Above the main window only: the dialogs opened later show above it.
    EXPECT_FALSE(VideoLessonsWindow::instance()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(VideoLessonsWindow::instance()->cbNoShow->isChecked());
    VideoLessonsWindow::instance()->cbNoShow->setChecked(true);
    VideoLessonsWindow::instance()->close();
    // close() leaves the deletion pending; instance() is expected to be null only once it has been
    // carried out.
    processDeletes();
    EXPECT_EQ(VideoLessonsWindow::instance(), nullptr);
    EXPECT_EQ(Registry(QStringLiteral("frmFilm")).readString(QStringLiteral("NoShow")), QStringLiteral("1"));
    EXPECT_TRUE(filmNoShow);

    startAs(1);
    // Cleared by hand so that the true expected below can come only from runStartup() taking up
    // the stored choice.
    filmNoShow = false;
    runStartup();
    EXPECT_TRUE(filmNoShow);
    main->refreshOnActivate();
    EXPECT_EQ(VideoLessonsWindow::instance(), nullptr);

    ASSERT_TRUE(main->menuItem(QStringLiteral("mmFilm"))->isEnabled());
    // The menu command opens the window although "NoShow" is "1"; the box then shows the stored
    // choice.
    main->menuItem(QStringLiteral("mmFilm"))->trigger();
    ASSERT_TRUE(VideoLessonsWindow::instance());
    EXPECT_TRUE(VideoLessonsWindow::instance()->isVisible());
    EXPECT_TRUE(VideoLessonsWindow::instance()->cbNoShow->isChecked());
    // Unticked again, the offer comes back at the next start.
    VideoLessonsWindow::instance()->cbNoShow->setChecked(false);
    VideoLessonsWindow::instance()->close();
    processDeletes();
    startAs(1);
    runStartup();
    main->refreshOnActivate();
    EXPECT_TRUE(VideoLessonsWindow::instance());
}

// A lesson link opens the lesson's address on the site of the setting.
TEST_F(AboutAndFilms, ALessonLinkOpensTheAddressBuiltFromTheSiteSetting)
{
    Registry(QStringLiteral("Update")).writeString(QStringLiteral("Site"), QStringLiteral("http://127.0.0.1/"));
    UrlRecorder recorder;
    VideoLessonsWindow::run();
    ASSERT_TRUE(VideoLessonsWindow::instance());
    // Stops the test here on another count, because the loop below indexes both the links and the
    // expected addresses from 0 to 5.
    ASSERT_EQ(VideoLessonsWindow::instance()->lessonLinks.size(), 6);
    const char* const expected[] = {
        "http://127.0.0.1/download/import.exe",           "http://127.0.0.1/download/relations_between_contacts.exe",
        "http://127.0.0.1/download/Import_Directory.exe", "http://127.0.0.1/download/Moving_fields.exe",
        "http://127.0.0.1/download/Moving_records.exe",   "http://127.0.0.1/en/crm/Quick_Start.html",
    };
    for (int i = 0; i < 6; ++i) {
        LinkLabel* link = VideoLessonsWindow::instance()->lessonLinks.at(i);
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton);
        // Each click must open exactly one address: after the click with i = 2 the recorder holds
        // 3. It also guarantees that last() has an element to return.
        ASSERT_EQ(recorder.opened.size(), i + 1);
        EXPECT_EQ(recorder.opened.last().toString(), QString::fromLatin1(expected[i]));
    }
    EXPECT_EQ(VideoLessonsWindow::instance()->lessonLinks.at(0)->text(), QStringLiteral("Импортирование данных"));
    EXPECT_EQ(VideoLessonsWindow::instance()->findChild<QLabel*>(QStringLiteral("lbSize1"))->text(), QStringLiteral("617 КБ"));
    // The sixth lesson is a web page, not an .exe download like the other five, and has no size
    // label.
    EXPECT_EQ(VideoLessonsWindow::instance()->findChild<QLabel*>(QStringLiteral("lbSize6")), nullptr);

    // A site given with a path of its own keeps it.
    Registry(QStringLiteral("Update")).writeString(QStringLiteral("Site"), QStringLiteral("http://127.0.0.1:8080/crm"));
    // The window is still the one opened with the earlier site, so the setting is read at each
    // opening. The path "/crm" has no final slash; one is put in, giving
    // "/crm/en/crm/Quick_Start.html".
    VideoLessonsWindow::instance()->openLesson(5);
    EXPECT_EQ(recorder.opened.last().toString(), QStringLiteral("http://127.0.0.1:8080/crm/en/crm/Quick_Start.html"));

    // No site set: the window says so and opens nothing.
    Registry(QStringLiteral("Update")).deleteValue(QStringLiteral("Site"));
    // Seven by now: six clicks and one direct call. The count must not move when the site is
    // absent.
    const qsizetype opened = recorder.opened.size();
    VideoLessonsWindow::instance()->openLesson(0);
    EXPECT_EQ(recorder.opened.size(), opened);
    // Compares the whole list, so the earlier openings must have shown no message either.
    EXPECT_EQ(dialogs.messages(), QStringList{outside::notSetText(outside::Which::MakerSite)});
}
