// Mass mailings: the wizard's saves and checks, the body pictures and the
// list of a user's mailings, on a real database and real widgets.
#include "mail/mailing/MailingCommands.h"
#include "mail/mailing/MailingPictures.h"
#include "mail/mailing/MailingListWindow.h"
#include "mail/mailing/MailingSchedulerWizard.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/LoginCore.h"
#include "shell/Session.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <functional>

namespace {

// These are the weekday flag columns of `sheduler`, Monday first. The order matters: the schedule
// test joins the flags into a string in this order, so "1111100" means Monday to Friday.
const char* const kMailingDays[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Fixture for driving the real wizard and list window by the object names of their widgets and
// then checking the tables with SQL. Both windows are reached through a static `instance()`, and
// the wizard's mode and schedule kind are globals, so this state outlives a single step and has to
// be cleared between tests.
class Mailing : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        // On Linux Qt takes its writable data location from XDG_DATA_HOME, so files stored below
        // that location go to a temporary folder and not to the home directory of whoever runs the
        // tests.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        currentUserName = QStringLiteral("user");
        // The smallest set-up with which a new mailing can start: a mail field with its caption, a
        // mail server and two named filters. NewMailingChecksItsPreconditions breaks the server,
        // the field and the filters in turn. The filters' order here is their order in the
        // wizard's list, which OneFilterAtMost relies on.
        conn.exec(QStringLiteral(
            "alter table Contacts add column email varchar(250);"
            "insert into POST_FIELD (Field) values ('email');"
            "insert into Field_Name (Field, Field_Name) values ('email', 'Почта');"
            "insert into CONSTANTS_SENDING (id_user, IP_POSTSERVER) values (1, '127.0.0.1');"
            "insert into FILTERS_NAME (name, id_user) values ('Клиенты', 1), ('Партнёры', 1);"));
        // This needs the `email` column added just above. It is the one contact with an "@"; the
        // later count of two out of three without it builds on this row.
        insertContact({{"email", "a@x.ru"}});
    }
    void TearDown() override
    {
        // The windows go before the base class tears down what they work on. A test that left no
        // window open is fine too, as deleting a null pointer does nothing.
        delete MailingSchedulerWizard::instance();
        delete MailingListWindow::instance();
        mailingWizardMode = 0;
        mailingScheduleKind = 0;
        MailTest::TearDown();
        qunsetenv("XDG_DATA_HOME");
    }
    // Finds a widget at any depth by object name and type; a wrong name or a wrong type both fail,
    // with the name in the report. It is static so that the capture-less lambdas handed to
    // `runWizard` can call it.
    template <class T>
    static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // `click()` goes through the button's own signals, as a user's click would, and does nothing
    // on a disabled button.
    static void click(QWidget* w, const char* name) { child<QAbstractButton>(w, name)->click(); }
    // Objects released with `deleteLater()` are destroyed only when their deferred event is
    // delivered. No event loop runs between the steps of a test, so it is delivered here by hand,
    // before anyone asks `instance()` whether a window is gone.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A picture file in the temporary folder.
    QString picture(const QString& name, Qt::GlobalColor colour = Qt::red)
    {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = pictures.filePath(name);
        // PNG is named explicitly, so the name's extension does not choose the format. It is
        // lossless, so a test can compare a pixel with the exact colour after the picture has been
        // through the database.
        img.save(path, "PNG");
        return path;
    }

    // Runs the wizard from its kind page to "Готово"; `kind` is the radio of
    // page 1, `schedule` sets the kind's page, `body` the editor. The wizard
    // when it stayed open, else nullptr.
    MailingSchedulerWizard* runWizard(MailingSchedulerWizard* w, const char* kind, const std::function<void(MailingSchedulerWizard*)>& schedule,
                            const std::function<void(QTextEdit*)>& body, int filterLine = 0, bool finish = true)
    {
        // Only a wizard on page 0 needs this extra step. PageChecksRefuseBlanks calls in with the
        // wizard already on page 1, where another Next would try to leave the kind page too early.
        if (w->currentPage() == 0)
            click(w, "bbNext");
        // A name already present is kept, so an edited mailing is saved under its own name. The
        // default has blanks around it on purpose: the salutation test expects "Весна" in the
        // table, without them.
        if (child<QLineEdit>(w, "edTaskName")->text().isEmpty())
            child<QLineEdit>(w, "edTaskName")->setText(QStringLiteral("  Весна  "));
        // The kind has to be chosen before Next, because it decides which schedule page comes up.
        child<QRadioButton>(w, kind)->setChecked(true);
        click(w, "bbNext");
        // Without a `schedule` step the page keeps what it shows: the defaults of a new mailing or
        // the values read for an edited one.
        if (schedule)
            schedule(w);
        click(w, "bbNext");   // the subject page
        child<QLineEdit>(w, "edTheme")->setText(QStringLiteral(" Скидки "));
        click(w, "bbNext");   // the body page
        // The text has to be in place before the next click, since leaving the body page checks
        // it. A null `body` leaves the editor alone, which is how a mailing is saved unchanged.
        if (body)
            body(w->editor());
        click(w, "bbNext");   // the filter page
        // Page 9 is the filter page. Any other number means a check held the wizard back, and it
        // is returned as it stands for the caller to inspect. With `finish` false it stops here
        // too, before a filter is ticked.
        if (w->currentPage() != 9 || !finish)
            return w;
        auto* list = child<QListWidget>(w, "lbFilters");
        // A negative `filterLine` ticks nothing; the default 0 takes the first filter.
        if (filterLine >= 0)
            list->item(filterLine)->setCheckState(Qt::Checked);
        click(w, "bbNext");   // done
        click(w, "bbNext");   // "Готово"
        // A successful save closes the wizard. Its deferred deletion has to run first, otherwise
        // `instance()` could still return the closed window and a finished run would look like a
        // refused one.
        settle();
        return MailingSchedulerWizard::instance();
    }
    MailingSchedulerWizard* newWizard()
    {
        // Mode 0 stands for a new mailing. It is global, so it is set again here in case an edit
        // earlier in the same test changed it. `prepareOnShow()` is called directly because the
        // window is never shown.
        mailingWizardMode = 0;
        auto* w = new MailingSchedulerWizard;
        w->prepareOnShow();
        return w;
    }
    static void htmlBody(QTextEdit* e, const QString& html) { e->setHtml(html); }
    QVariant scalar(const QString& sql) { return MailTest::scalar(sql); }
    // The highest id is the row just saved as long as ids are handed out in rising order, so read
    // it right after the save and before anything else inserts.
    int lastTask() { return scalar(QStringLiteral("select max(id_task) from sheduler_task")).toInt(); }
    int lastMailing() { return scalar(QStringLiteral("select max(id) from sheduler")).toInt(); }

    // Opens the list on that mailing and the wizard filled from it.
    MailingSchedulerWizard* editMailing(int mailingId)
    {
        // The list is placed on the wanted row first, because the edit button works on the current
        // row. The result is null when no wizard opened, so callers assert it before use.
        MailingListWindow* list = openMailingList();
        list->openList(mailingId);
        click(list, "btnEdit");
        return MailingSchedulerWizard::instance();
    }

    // Two separate folders: `pictures` holds the user's originals, while the application keeps its
    // copies below `data`. A test can therefore delete a copy and still know that the original was
    // not what brought it back.
    QTemporaryDir data;
    QTemporaryDir pictures;
    // Answers the dialogs in place of a user and records what they said. A queued result serves
    // one dialog; with nothing queued the tests expect the answer that lets the action go on.
    ScriptedDialogs dialogs;
};

// The Content-ID of a picture row: its name, dots as "_", then "_" and the row id.
TEST_F(Mailing, PictureRowsGetTheirContentId)
{
    // Three shapes of name: one dot, several dots, and none. "my.photo.jpg" in row 5 becomes
    // "my_photo_jpg" and then "my_photo_jpg_5".
    const struct {
        const char* name;
        int row;
        const char* cid;
    } cases[] = {{"logo.jpg", 17, "logo_jpg_17"}, {"my.photo.jpg", 5, "my_photo_jpg_5"}, {"scan", 9, "scan_9"}};
    for (const auto& c : cases) {
        // The id is part of the expected Content-ID, so the column's counter is set to make the
        // next insert take exactly this id.
        conn.exec(QStringLiteral("alter table sheduler_image alter column id restart with %1").arg(c.row));
        const auto row = MailingPictures::insertPictureRow(conn, 3, QLatin1String(c.name));
        EXPECT_EQ(row.id, c.row) << c.name;
        EXPECT_EQ(row.cid, QLatin1String(c.cid));
        // The id exists only once the row is there, so the stored `cid` is checked as well as the
        // returned one; the two must agree for the body's reference to find its picture.
        EXPECT_EQ(scalar(QStringLiteral("select cid from sheduler_image where id = %1").arg(c.row)).toString(),
                  QLatin1String(c.cid));
    }
}

// Each schedule choice is stored as its kind, number and flags, and the list
// reads each back to the same choice.
TEST_F(Mailing, ScheduleChoicesAreStoredAndReadBack)
{
    // Makes a schedule step that only ticks the named radio button. The name is captured by value
    // because the step runs after this lambda has returned.
    auto rb = [](const char* name) {
        return [name](MailingSchedulerWizard* w) { child<QRadioButton>(w, name)->setChecked(true); };
    };
    // One row for each choice: how to set it, then the kind, number and flags expected in the
    // table. `dailyChoice` is the radio expected on reopening, null for kinds other than daily.
    // Where the weekday flags play no part, as for monthly and once, all seven are still stored as
    // 1.
    const struct {
        const char* label;
        const char* kind;
        std::function<void(MailingSchedulerWizard*)> setup;
        int shguide;
        int intVal;
        const char* days;     // Monday..Sunday
        const char* months;   // January..December
        const char* dailyChoice;
    } cases[] = {
        {"every day", "rbDaily", rb("rbEveryDay"), 1, 0, "1111111", "000000000000", "rbEveryDay"},
        {"working days", "rbDaily", rb("rbWorkDays"), 1, 0, "1111100", "000000000000", "rbWorkDays"},
        {"every 3 days", "rbDaily",
         [](MailingSchedulerWizard* w) {
             child<QRadioButton>(w, "rbEvery")->setChecked(true);
             // A fraction is rounded up to whole days: 2.3 is stored as 3. All weekday flags are 0
             // here, which sets this choice apart from "every day" and "working days".
             child<QDoubleSpinBox>(w, "seEvery")->setValue(2.3);
         },
         1, 3, "0000000", "000000000000", "rbEvery"},
        {"weekly", "rbWeekly",
         [](MailingSchedulerWizard* w) {
             // `intVal` counts the weeks here. Days 2 and 5 are Tuesday and Friday, giving
             // "0100100".
             child<QDoubleSpinBox>(w, "seWeeks")->setValue(2);
             child<QCheckBox>(w, "cbDay2")->setChecked(true);
             child<QCheckBox>(w, "cbDay5")->setChecked(true);
         },
         2, 2, "0100100", "000000000000", nullptr},
        {"monthly", "rbMonthly",
         [](MailingSchedulerWizard* w) {
             // For a monthly mailing `intVal` is the day of the month, 31, and month 2 sets the
             // second of the twelve flags.
             child<QDoubleSpinBox>(w, "seMonthDay")->setValue(31);
             child<QCheckBox>(w, "cbMonth2")->setChecked(true);
         },
         3, 31, "1111111", "010000000000", nullptr},
        {"once", "rbOnce", nullptr, 4, 1, "1111111", "000000000000", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Null means the wizard saved and closed. The rest of the case reads the newest row, so
        // after a refused save it would check the mailing of the case before.
        ASSERT_EQ(runWizard(newWizard(), c.kind, c.setup, [](QTextEdit* e) { htmlBody(e, QStringLiteral("<b>Привет</b>")); }),
                  nullptr);
        const int id = lastMailing();
        db::Query q(conn, QStringLiteral("select * from sheduler where id = :@id"));
        q.bind(QStringLiteral("id"), id).open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("id_shguide")).toInt(), c.shguide);
        EXPECT_EQ(q.fieldByName(QStringLiteral("intVal")).toInt(), c.intVal);
        QString days, months;
        // Joining the flags into one string lets a single comparison cover all of them, and a
        // failure shows the whole pattern.
        for (const char* d : kMailingDays)
            days += q.flag(QLatin1String(d)) ? QLatin1Char('1') : QLatin1Char('0');
        for (int m = 1; m <= 12; ++m)
            months += q.flag(QStringLiteral("month%1").arg(m)) ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(days, QLatin1String(c.days));
        EXPECT_EQ(months, QLatin1String(c.months));
        EXPECT_EQ(q.fieldByName(QStringLiteral("FlagDelete")).toInt(), 0);
        EXPECT_EQ(q.fieldByName(QStringLiteral("id_user")).toInt(), 1);

        // Now the way back: the same row is opened through the list, and the controls must show
        // the choice that was stored.
        MailingSchedulerWizard* w = editMailing(id);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(child<QRadioButton>(w, c.kind)->isChecked());
        if (c.dailyChoice) {
            EXPECT_TRUE(child<QRadioButton>(w, c.dailyChoice)->isChecked());
        }
        click(w, "bbNext");
        click(w, "bbNext");
        // No control was touched on the way here, so these values can only come from the stored
        // row. Reading and saving must agree, or an edit that changes nothing would alter the
        // schedule.
        const MailingSchedulerWizard::Schedule s = w->scheduleValues();
        EXPECT_EQ(s.idShguide, c.shguide);
        EXPECT_EQ(s.intVal, c.intVal);
        // Both windows are single instances, so they are removed before the next case opens its
        // own.
        delete w;
        delete MailingListWindow::instance();
    }
}

// A stored daily row with every day set and the number 5 opens as "Каждый" 5.
TEST_F(Mailing, EveryNDaysWinsOverTheWeekdayFlags)
{
    // All seven day flags are also what "every day" stores, but with the number 0. Here the number
    // is 5, so the number has to decide. The row is written by SQL because the wizard itself
    // stores "every 5 days" with the flags at 0.
    conn.exec(QStringLiteral(
        "insert into sheduler_task (id_task, TaskName, notes) values (40, 'Пять', '<p>x</p>');"
        "insert into sheduler (id, id_task, id_user, id_shguide, intVal, DateBegin, Monday, Tuesday, Wednesday, Thursday,"
        " Friday, Saturday, Sunday, FlagDelete) values (70, 40, 1, 1, 5, '2026-03-01 10:20:30', 1, 1, 1, 1, 1, 1, 1, 0)"));
    MailingSchedulerWizard* w = editMailing(70);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(child<QRadioButton>(w, "rbEvery")->isChecked());
    EXPECT_EQ(child<QDoubleSpinBox>(w, "seEvery")->value(), 5);
    EXPECT_EQ(child<QLineEdit>(w, "edTaskName")->text(), QStringLiteral("Пять"));
}

// The sendable body: equal to the body without pictures; a picture shown
// twice gets two rows and two references; an unchanged body keeps them.
TEST_F(Mailing, PicturesAndTheSendableBody)
{
    ASSERT_EQ(runWizard(newWizard(), "rbDaily", nullptr, [](QTextEdit* e) { htmlBody(e, QStringLiteral("<p>Текст</p>")); }),
              nullptr);
    int task = lastTask();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sheduler_image where id_task = %1").arg(task)).toInt(), 0);
    const QString notes = scalar(QStringLiteral("select notes from sheduler_task where id_task = %1").arg(task)).toString();
    EXPECT_TRUE(notes.contains(QStringLiteral("Текст")));
    // Without pictures there is nothing to rewrite, so the body for sending must be the UTF-8
    // bytes of the editor's text, byte for byte.
    EXPECT_EQ(scalar(QStringLiteral("select notes_cid from sheduler_task where id_task = %1").arg(task)).toByteArray(),
              notes.toUtf8());

    // The blank in the name is deliberate: it has to survive the trip through a file URL, and it
    // stays in the Content-ID, where only dots are replaced.
    const QString logo = picture(QStringLiteral("my logo.png"));
    ASSERT_EQ(runWizard(newWizard(), "rbDaily", nullptr,
                        [&](QTextEdit* e) {
                            // The text goes in first, since `setHtml` replaces the whole document
                            // and would drop a picture inserted earlier.
                            htmlBody(e, QStringLiteral("<p>А</p>"));
                            MailingPictures::insertPictureFile(e, logo);
                            // The second insertion takes the copy that the first one left in the
                            // picture folder, so source and target are the same file and it must
                            // come through intact.
                            MailingPictures::insertPictureFile(e, MailingPictures::pictureFolder() + QStringLiteral("my logo.png"));
                        }),
              nullptr);
    task = lastTask();
    const int mailing = lastMailing();
    const QStringList cids = column(QStringLiteral("select cid from sheduler_image where id_task = %1 order by id").arg(task));
    // Fatal on purpose: the lines below index both entries.
    ASSERT_EQ(cids.size(), 2);
    EXPECT_NE(cids.at(0), cids.at(1));
    EXPECT_TRUE(cids.at(0).startsWith(QStringLiteral("my logo_png_")));
    const QString sent =
        QString::fromUtf8(scalar(QStringLiteral("select notes_cid from sheduler_task where id_task = %1").arg(task)).toByteArray());
    EXPECT_TRUE(sent.contains(QStringLiteral("cid:") + cids.at(0)));
    EXPECT_TRUE(sent.contains(QStringLiteral("cid:") + cids.at(1)));
    // A path on the sender's machine means nothing to a recipient, so each local reference has to
    // have become a `cid:` one.
    EXPECT_FALSE(sent.contains(QStringLiteral("file:")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sheduler_image where id_task = %1 and image is not null").arg(task)).toInt(), 2);

    // Saving the edited mailing unchanged keeps rows and the sent body.
    MailingSchedulerWizard* w = editMailing(mailing);
    ASSERT_NE(w, nullptr);
    // With no schedule and no body step the wizard is only clicked through. The rows must keep
    // their ids, because the Content-IDs contain them and the stored body refers to them.
    EXPECT_EQ(runWizard(w, "rbDaily", nullptr, nullptr), nullptr);
    EXPECT_EQ(column(QStringLiteral("select cid from sheduler_image where id_task = %1 order by id").arg(task)), cids);
    // One recipient row for user 1, not marked deleted; a second save must not add another.
    // `delete` is quoted because it is a reserved word in SQL.
    EXPECT_EQ(column(QStringLiteral("select id_user::text || ':' || \"delete\" from sheduler_user where id_sheduler = %1")
                         .arg(mailing)),
              QStringList{"1:0"});
    EXPECT_EQ(QString::fromUtf8(scalar(QStringLiteral("select notes_cid from sheduler_task where id_task = %1").arg(task)).toByteArray()),
              sent);

    // A changed body rewrites them.
    w = editMailing(mailing);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(runWizard(w, "rbDaily", nullptr, [](QTextEdit* e) { e->append(QStringLiteral("Ещё")); }), nullptr);
    const QStringList rewritten = column(QStringLiteral("select cid from sheduler_image where id_task = %1 order by id").arg(task));
    ASSERT_EQ(rewritten.size(), 2);
    // The file names are the same as before, but new rows have new ids, and so new Content-IDs.
    EXPECT_NE(rewritten, cids);
    EXPECT_TRUE(QString::fromUtf8(scalar(QStringLiteral("select notes_cid from sheduler_task where id_task = %1").arg(task)).toByteArray())
                    .contains(QStringLiteral("Ещё")));
}

// Opening a mailing whose picture files are gone writes them back and the
// editor shows them; the mailing run gets the pictures as files.
TEST_F(Mailing, MissingPicturesAreRestoredAndWrittenForSending)
{
    const QString logo = picture(QStringLiteral("logo.png"), Qt::blue);
    ASSERT_EQ(runWizard(newWizard(), "rbDaily", nullptr,
                        [&](QTextEdit* e) {
                            htmlBody(e, QStringLiteral("<p>Б</p>"));
                            MailingPictures::insertPictureFile(e, logo);
                        }),
              nullptr);
    const int task = lastTask();
    const QString local = MailingPictures::pictureFolder() + QStringLiteral("logo.png");
    // Removes the application's copy only. The assertion also proves that inserting the picture
    // had made one.
    ASSERT_TRUE(QFile::remove(local));

    MailingSchedulerWizard* w = editMailing(lastMailing());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(QFile::exists(local));
    QStringList sources;
    const QStringList paths = MailingPictures::editorPictures(w->editor(), sources);
    ASSERT_EQ(paths, QStringList{local});
    // The editor looks pictures up by the source as written in the HTML, so the restored image has
    // to be registered under that same URL. The blue pixel shows that it is the stored picture and
    // not a placeholder.
    const QVariant shown = w->editor()->document()->resource(QTextDocument::ImageResource, QUrl(sources.at(0)));
    EXPECT_EQ(shown.value<QImage>().pixelColor(0, 0), QColor(Qt::blue));

    QStringList cids, files;
    // Returns the number of pictures and fills two parallel lists, Content-ID and file. The files
    // go to their own `SentImage` folder under their original names.
    EXPECT_EQ(MailingPictures::loadTaskImages(conn, task, cids, files), 1);
    EXPECT_EQ(cids, column(QStringLiteral("select cid from sheduler_image where id_task = %1").arg(task)));
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.at(0).endsWith(QStringLiteral("/SentImage/logo.png")));
    EXPECT_EQ(QImage(files.at(0)).pixelColor(0, 0), QColor(Qt::blue));
}

// Finding the pictures of a body: sources as written, paths with "%20" as blanks.
TEST_F(Mailing, PicturesOfABody)
{
    QStringList sources;
    // The markup mixes upper and lower case, puts other attributes before the source, and closes
    // one tag with a slash. A `cid:` source is no file path, so it comes back unchanged in both
    // lists.
    const QStringList paths = MailingPictures::textPictures(
        QStringLiteral("<p>a<IMG border=0 alt=\"\" SRC=\"file:///tmp/i/my%20logo.jpg\"> b <img src=\"cid:x_1\" /></p>"), sources);
    EXPECT_EQ(sources, (QStringList{QStringLiteral("file:///tmp/i/my%20logo.jpg"), QStringLiteral("cid:x_1")}));
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/tmp/i/my logo.jpg"), QStringLiteral("cid:x_1")}));
}

// Only the negative value inside a margin becomes "0cm"; its neighbours and the unit of the last
// value stay. In the third case "1cm 0cm 0pt" is kept while "0cm -2cm 0pt" turns into "0cm 0cm
// 0pt", so a positive margin earlier in the text must not stop the search.
TEST_F(Mailing, FixMarginsReplacesOnlyNegativeMargins)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<p style=\"MARGIN: -1cm 0cm 0pt\">a</p><p style=\"MARGIN: -1cm 0cm 0pt\">b</p>",
         "<p style=\"MARGIN: 0cm 0cm 0pt\">a</p><p style=\"MARGIN: 0cm 0cm 0pt\">b</p>"},
        {"<p style=\"MARGIN: 1cm 0cm 0pt\">a</p>", "<p style=\"MARGIN: 1cm 0cm 0pt\">a</p>"},
        {"<p style=\"MARGIN: 1cm 0cm 0pt\">a</p><p style=\"MARGIN: 0cm -2cm 0pt\">b</p>",
         "<p style=\"MARGIN: 1cm 0cm 0pt\">a</p><p style=\"MARGIN: 0cm 0cm 0pt\">b</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailingSchedulerWizard::fixMargins(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
}

// The checks of the name and body pages keep the user there; an empty
// attachment is asked about once.
TEST_F(Mailing, PageChecksRefuseBlanks)
{
    MailingSchedulerWizard* w = newWizard();
    click(w, "bbNext");
    // Blanks alone count as no name.
    child<QLineEdit>(w, "edTaskName")->setText(QStringLiteral("   "));
    click(w, "bbNext");
    EXPECT_EQ(w->currentPage(), 1);
    EXPECT_TRUE(dialogs.texts().contains(w->strsNameTask));

    child<QLineEdit>(w, "edTaskName")->setText(QStringLiteral("Имя"));
    dialogs.clear();
    // Continues from page 1 with the name just entered. Blanks and line breaks alone are no text,
    // so the wizard stays on the body page, number 6, and `runWizard` returns early.
    runWizard(w, "rbDaily", nullptr, [](QTextEdit* e) { e->setPlainText(QStringLiteral("   \n  ")); });
    EXPECT_EQ(w->currentPage(), 6);
    EXPECT_EQ(dialogs.messages(), QStringList{w->strsInpText});

    dialogs.clear();
    // Only one Cancel is queued. The first Next uses it and stays on page 6; the second gets the
    // default answer and moves on, which is why the question is recorded twice.
    dialogs.queueResult(Answer::Cancel);
    w->editor()->setPlainText(QStringLiteral("Текст"));
    click(w, "bbNext");
    EXPECT_EQ(w->currentPage(), 6);
    click(w, "bbNext");
    EXPECT_EQ(w->currentPage(), 9);
    EXPECT_EQ(dialogs.texts(), (QStringList{w->strsIFDel, w->strsIFDel}));

    // With an attachment nothing is asked.
    dialogs.clear();
    click(w, "bbBack");
    child<QLineEdit>(w, "edFile")->setText(QStringLiteral("/tmp/price.pdf"));
    click(w, "bbNext");
    EXPECT_EQ(w->currentPage(), 9);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// The filter page holds at most one tick; the saved mailing links it.
TEST_F(Mailing, OneFilterAtMost)
{
    MailingSchedulerWizard* w = newWizard();
    // Line -1 and `finish` false leave the wizard on the filter page with nothing ticked.
    runWizard(w, "rbDaily", nullptr, [](QTextEdit* e) { e->setPlainText(QStringLiteral("Текст")); }, -1, false);
    ASSERT_EQ(w->currentPage(), 9);
    auto* list = child<QListWidget>(w, "lbFilters");
    list->item(0)->setCheckState(Qt::Checked);
    // Ticking the second filter has to clear the first by itself; the saved link below then names
    // only "Партнёры".
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    click(w, "bbNext");
    click(w, "bbNext");
    settle();
    EXPECT_EQ(column(QStringLiteral("select f.name from SHEDULER_FILRERS s join FILTERS_NAME f using (id_filtersname)")),
              QStringList{QStringLiteral("Партнёры")});
    EXPECT_EQ(column(QStringLiteral("select id_user::text || ':' || \"delete\" from sheduler_user")), QStringList{"1:0"});
}

// "Однократно" with run-at-once names the task for the run and asks; any
// other kind stores the flag and starts nothing.
TEST_F(Mailing, RunAtOnceOnlyForOneOffMailings)
{
    int runs = 0;
    QAction* task = main->menuItem(QStringLiteral("miTask"));
    ASSERT_NE(task, nullptr);
    // Counts how often the menu action for running tasks fires, which shows whether a run was
    // really started and not just asked about.
    QObject::connect(task, &QAction::triggered, [&] { ++runs; });
    auto runNow = [](MailingSchedulerWizard* w) {
        child<QCheckBox>(w, "cbRunNow")->setChecked(true);
        // The moment of the run is hidden, and still saved.
        EXPECT_TRUE(child<QWidget>(w, "deOnceDate")->isHidden());
    };
    EXPECT_EQ(runWizard(newWizard(), "rbOnce", runNow, [](QTextEdit* e) { e->setPlainText(QStringLiteral("Текст")); }), nullptr);
    // The id of the task is left in the main window, so the run can be limited to this one
    // mailing.
    EXPECT_EQ(main->runningTaskId, lastTask());
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Вы желаете выполнить текущие задачи?")));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(scalar(QStringLiteral("select Run_Now from sheduler where id = %1").arg(lastMailing())).toInt(), 1);

    // Cleared so that a value from the first mailing cannot pass for one set by the weekly one.
    main->runningTaskId = 0;
    dialogs.clear();
    auto weeklyNow = [](MailingSchedulerWizard* w2) {
        // The once page's box, ticked before the kind was changed.
        child<QCheckBox>(w2, "cbRunNow")->setChecked(true);
    };
    EXPECT_EQ(runWizard(newWizard(), "rbWeekly", weeklyNow, [](QTextEdit* e) { e->setPlainText(QStringLiteral("Текст")); }),
              nullptr);
    EXPECT_EQ(scalar(QStringLiteral("select Run_Now from sheduler where id = %1").arg(lastMailing())).toInt(), 1);
    EXPECT_EQ(main->runningTaskId, 0);
    EXPECT_FALSE(dialogs.texts().contains(QStringLiteral("Вы желаете выполнить текущие задачи?")));
    EXPECT_EQ(runs, 1);
}

// A picture that cannot be read stops the save with its message: nothing is
// written and the wizard stays open.
TEST_F(Mailing, UnreadablePictureWritesNothing)
{
    MailingSchedulerWizard* w = newWizard();
    const QString gone = MailingPictures::pictureFolder() + QStringLiteral("gone.png");
    EXPECT_NE(runWizard(w, "rbDaily", nullptr,
                        [&](QTextEdit* e) {
                            // The reference is written straight into the HTML, because the file it
                            // names was never created.
                            e->setHtml(QStringLiteral("<p>x<img src=\"%1\"></p>").arg(MailingPictures::pictureUrl(gone)));
                        }),
              nullptr);
    EXPECT_EQ(MailingSchedulerWizard::instance(), w);
    // The done page has number 8, although it follows the filter page 9: page numbers do not give
    // the order of visiting.
    EXPECT_EQ(w->currentPage(), 8);
    EXPECT_TRUE(dialogs.messages().join(QString()).contains(gone));
    // All five tables are checked, since a save touches several of them: a task or mailing left
    // without its pictures would be as wrong as a complete one.
    for (const char* table : {"sheduler_task", "sheduler", "sheduler_image", "sheduler_user", "SHEDULER_FILRERS"})
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(), 0) << table;
}

// "Новая рассылка": each failed precondition is named in the warning and no
// wizard opens; a field with few "@" warns and the wizard still opens.
TEST_F(Mailing, NewMailingChecksItsPreconditions)
{
    const QString ok = QStringLiteral("...УСПЕШНО"), failed = QStringLiteral("...НЕ ВЫПОЛНЕНО");
    // `sql` breaks one precondition and `undo` repairs it, so each case fails for its own reason
    // alone. `failing` is the position of the bad verdict among the three in the message. A server
    // of only dots and blanks counts as missing, and so does a filter name of blanks.
    const struct {
        const char* label;
        const char* sql;
        const char* undo;
        int failing;   // 0 server, 1 field, 2 filter
    } cases[] = {
        {"server", "update CONSTANTS_SENDING set IP_POSTSERVER = ' . . '", "update CONSTANTS_SENDING set IP_POSTSERVER = '127.0.0.1'", 0},
        {"field", "delete from POST_FIELD", "insert into POST_FIELD (Field) values ('email')", 1},
        {"filter", "update FILTERS_NAME set name = '  '", "update FILTERS_NAME set name = 'Клиенты'", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        conn.exec(QLatin1String(c.sql));
        dialogs.clear();
        EXPECT_EQ(newMailing(), nullptr);
        EXPECT_EQ(MailingSchedulerWizard::instance(), nullptr);
        const QStringList shown = dialogs.messages();
        ASSERT_FALSE(shown.isEmpty());
        // The warning is one text whose lines are separated by carriage returns. Only lines
        // starting with "..." are verdicts, so the wording around them can change without breaking
        // the test.
        const QStringList lines = shown.last().split(QLatin1Char('\r'));
        ASSERT_TRUE(lines.first().startsWith(QStringLiteral("ПРЕДУПРЕЖДЕНИЕ.")));
        QStringList verdicts;
        for (const QString& l : lines)
            if (l.startsWith(QStringLiteral("...")))
                verdicts << l;
        QStringList expected{ok, ok, ok};
        expected[c.failing] = failed;
        EXPECT_EQ(verdicts, expected);
        conn.exec(QLatin1String(c.undo));
    }

    // Two of three contacts without "@".
    insertContact({{"email", "нет"}});
    insertContact({{"email", "тоже нет"}});
    dialogs.clear();
    MailingSchedulerWizard* w = newMailing();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Более половины строк в поле не содержит знаков @. Возможно это не почтовое поле.")});
    EXPECT_EQ(w->currentPage(), 0);
    // Now no address has an "@", which gives the other warning. The open wizard is deleted first
    // so that `newMailing()` has to create another.
    conn.exec(QStringLiteral("update Contacts set email = 'x'"));
    delete w;
    dialogs.clear();
    ASSERT_NE(newMailing(), nullptr);
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Выбранное поле не содержит знаков @. Возможно это не почтовое поле.")});
}

// The list: the user's own mailings only; a deleted one leaves it and its
// rows stay; the buttons wait for a row; editing while a new mailing is being
// written brings that wizard forward untouched.
TEST_F(Mailing, ListShowsOwnMailingsAndDeletesSoftly)
{
    const int other = addUser(QStringLiteral("olga"), {2});
    // Mailing 20 belongs to the user of the test and 21 to the other one. The picture and the
    // filter link are there only to show, after the deletion, that they were left alone.
    conn.exec(QStringLiteral(
        "insert into sheduler_task (id_task, TaskName) values (10, 'Моя'), (11, 'Чужая');"
        "insert into sheduler (id, id_task, id_user, id_shguide, FlagDelete) values (20, 10, 1, 4, 0), (21, 11, %1, 4, 0);"
        "insert into sheduler_image (id_task, image_name) values (10, 'a.png');"
        "insert into SHEDULER_FILRERS (id_sheduler, id_filtersname) values (20, 1)")
                  .arg(other));
    MailingListWindow* list = openMailingList();
    auto* grid = child<GridView>(list, "grEditSh");
    auto* model = static_cast<db::ResultModel*>(grid->sourceModel());
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->value(0, QStringLiteral("NN")).toString(), QStringLiteral("Моя"));
    EXPECT_TRUE(child<QAbstractButton>(list, "btnEdit")->isEnabled());

    // A new mailing in progress keeps its work when the list asks to edit.
    mailingWizardMode = 0;
    MailingSchedulerWizard* fresh = newWizard();
    fresh->show();
    child<QLineEdit>(fresh, "edTaskName")->setText(QStringLiteral("Черновик"));
    // The list must not load mailing 20 into the open wizard: the same window, the mode 0 and the
    // typed name all have to survive.
    click(list, "btnEdit");
    EXPECT_EQ(MailingSchedulerWizard::instance(), fresh);
    EXPECT_EQ(mailingWizardMode, 0);
    EXPECT_EQ(child<QLineEdit>(fresh, "edTaskName")->text(), QStringLiteral("Черновик"));
    delete fresh;

    // The first click is answered with Cancel and must leave the row; the second is confirmed and
    // takes it out of the list.
    dialogs.queueResult(Answer::Cancel);
    click(list, "btnDelete");
    EXPECT_EQ(model->rowCount(), 1);
    click(list, "btnDelete");
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(child<QAbstractButton>(list, "btnEdit")->isEnabled());
    EXPECT_FALSE(child<QAbstractButton>(list, "btnDelete")->isEnabled());
    EXPECT_EQ(scalar(QStringLiteral("select FlagDelete from sheduler where id = 20")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sheduler_task where id_task = 10")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sheduler_image where id_task = 10")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SHEDULER_FILRERS where id_sheduler = 20")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select FlagDelete from sheduler where id = 21")).toInt(), 0);
    list->close();
    // The closed list has to be destroyed first, so that the next call builds a new one and the
    // empty result comes from the database.
    settle();
    EXPECT_EQ(openMailingList()->rowCount(), 0);
}

// The salutation: the chosen contact field, the texts around it, read back.
TEST_F(Mailing, SalutationFieldIsStoredAndReadBack)
{
    // Puts the `email` field into the user's contact layout, from which the salutation box offers
    // its fields.
    conn.exec(QStringLiteral("insert into contacts_design (id_user, Component, Field) values (1, 'Edit', 'email')"));
    auto start = [](MailingSchedulerWizard* w) {
        child<QCheckBox>(w, "cbField")->setChecked(true);
        child<QLineEdit>(w, "edBegin")->setText(QStringLiteral(" Уважаемый "));
        child<QLineEdit>(w, "edEnd")->setText(QStringLiteral("! "));
    };
    ASSERT_EQ(runWizard(newWizard(), "rbDaily", start, [](QTextEdit* e) { e->setPlainText(QStringLiteral("Текст")); }), nullptr);
    // The surrounding blanks are gone from every text. The salutation field is stored by its
    // column name, "email", while the mail field is stored by its caption, "Почта". `concat_ws`
    // leaves out nulls, so a missing value would show as a missing part.
    EXPECT_EQ(column(QStringLiteral("select concat_ws('|', TaskName, Theme, FieldFIO, FirstLineBegin, FirstLineEnd, FieldMail) "
                                    "from sheduler_task")),
              QStringList{QStringLiteral("Весна|Скидки|email|Уважаемый|!|Почта")});
    MailingSchedulerWizard* w = editMailing(lastMailing());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(child<QCheckBox>(w, "cbField")->isChecked());
    EXPECT_EQ(child<QComboBox>(w, "cmbField")->currentData().toString(), QStringLiteral("email"));
    EXPECT_EQ(child<QLineEdit>(w, "edBegin")->text(), QStringLiteral("Уважаемый"));
}

// A colleague's ordinary login (a member of the user role) writes, edits,
// lists and deletes a mailing with a picture.
TEST_F(Mailing, OrdinaryLoginUsesMailings)
{
    const QString login = makeLogin(QStringLiteral("tx_mailing")).name();
    // A copy of the fixture's parameters with only the login changed; the original is needed again
    // to reconnect at the end.
    db::ConnectParams ordinary = params;
    ordinary.user = login;
    ordinary.password = QStringLiteral("pw");
    main->mainADOConnection.close();
    main->mainADOConnection.open(ordinary);
    // Signed in as the login dialog does: mailings are saved for the CRM
    // user of the session.
    ASSERT_FALSE(login::passwordWrong(main->mainADOConnection, QString(), currentUserId));
    const QString logo = picture(QStringLiteral("logo.png"));
    EXPECT_EQ(runWizard(newWizard(), "rbMonthly", nullptr,
                        [&](QTextEdit* e) {
                            e->setPlainText(QStringLiteral("Текст"));
                            MailingPictures::insertPictureFile(e, logo);
                        }),
              nullptr);
    const int mailing = lastMailing();
    MailingSchedulerWizard* w = editMailing(mailing);
    ASSERT_NE(w, nullptr);
    // Changing the text makes the save replace the picture rows, so this login has to be able to
    // delete them as well as insert them.
    EXPECT_EQ(runWizard(w, "rbMonthly", nullptr, [](QTextEdit* e) { e->append(QStringLiteral("Ещё")); }), nullptr);
    // The list opened by `editMailing` is still there, so its delete button acts on the same
    // mailing.
    click(MailingListWindow::instance(), "btnDelete");
    EXPECT_EQ(MailingListWindow::instance()->rowCount(), 0);
    main->mainADOConnection.close();
    // Back to the fixture's own login for the last checks. The mailing is only marked as deleted,
    // and exactly one picture row is left, so the edit replaced the first row and the deletion
    // kept the second.
    main->mainADOConnection.open(params);
    EXPECT_EQ(scalar(QStringLiteral("select FlagDelete from sheduler where id = %1").arg(mailing)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sheduler_image where image is not null")).toInt(), 1);
}

} // namespace
