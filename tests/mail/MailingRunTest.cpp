// The scheduled mailing run, its letters over SMTP, its journals and the
// resend, against a real database, the SMTP sink and GMime as the reader.
#include "tests/support/ServerFailures.h"
#include "tests/mail/ReadLetter.h"
#include "tests/support/Waits.h"

#include "mail/mailing/MailingRun.h"
#include "mail/SentSmtp.h"
#include "mail/mailing/MailingPictures.h"
#include "mail/LetterSearchWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"
#include "tests/mail/MailFixture.h"
#include "tests/mail/SmtpSink.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <mutex>
#include <atomic>
#include <thread>

namespace {

class MailingRunTest : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        conn.exec(QStringLiteral(
            "alter table Contacts add column email varchar(250);"
            "alter table Contacts add column fio varchar(250);"
            "insert into POST_FIELD (Field) values ('email');"
            "insert into Field_Name (Field, Field_Name) values ('email', 'Почта'), ('fio', 'ФИО');"
            "insert into CONSTANTS_SENDING (id_user, IP_POSTSERVER, PostMail, Port, CheckTime, TimePost) "
            "  values (1, '127.0.0.1', 'crm@firm.ru', '25', 10, 5);"
            "insert into FILTERS_NAME (name, id_user) values ('Все', 1);"));
        filter = scalar(QStringLiteral("select max(id_filtersname) from FILTERS_NAME")).toInt();
        smtpPostMail = QStringLiteral("crm@firm.ru");
        smtpNameMail = QStringLiteral("Фирма");
        smtpUserName.clear();
        smtpPassword.clear();
        smtpAuthent = false;
        smtpTimePost = 5;
        smtpSec = 0;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                    shown << d->findChildren<QObject*>().size();
                    d->reject();
                }
        });
        closer.start();
    }
    void TearDown() override
    {
        closer.stop();
        MailTest::TearDown();
        qunsetenv("XDG_DATA_HOME");
    }

    int addContact(const QString& email, const QString& fio)
    {
        const int id = insertContact({{"email", email}, {"fio", fio}});
        conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (1, %1)").arg(id));
        return id;
    }
    // A once mailing due now, sent to every contact; its task id.
    int addTask(const QString& theme, const QString& attachment = QString(), bool withFilter = true)
    {
        db::Query t(conn, QStringLiteral(
            "insert into SHEDULER_TASK (TaskName, Theme, FieldMail, FieldFIO, FirstLineBegin, FirstLineEnd, FilesName, notes_cid) "
            "values (:@theme, :@theme, 'Почта', 'fio', 'Уважаемый', '!', :@file, :@body) returning id_task"));
        t.bind(QStringLiteral("theme"), theme).bind(QStringLiteral("file"), attachment.isEmpty() ? QVariant() : QVariant(attachment))
            .bind(QStringLiteral("body"), QByteArrayLiteral("<p>Текст письма</p>")).open();
        const int task = t.fieldByName(QStringLiteral("id_task")).toInt();
        db::Query s(conn, QStringLiteral("insert into sheduler (id_task, id_user, id_shguide, intVal, DateBegin, FlagDelete) "
                                         "values (:@t, 1, 4, 1, localtimestamp - interval '1 minute', 0) returning id"));
        const int sh = s.bind(QStringLiteral("t"), task).run().fieldByName(QStringLiteral("id")).toInt();
        if (withFilter)
            conn.exec(QStringLiteral("insert into SHEDULER_FILRERS (id_sheduler, id_filtersname) values (%1, %2)").arg(sh).arg(filter));
        return task;
    }
    void usePort(int port) { smtpPort = QString::number(port); }
    // Starts the run or the resend and waits for its end.
    void runToEnd(const std::function<bool(MailingRun*)>& start)
    {
        MailingRun* run = MailingRun::of(main.get());
        QSignalSpy done(run, &MailingRun::workerFinished);
        ASSERT_TRUE(start(run));
        ASSERT_TRUE(done.wait(testwait::hungMs));
    }
    // "Проверить задачи".
    void runDue()
    {
        runToEnd([this](MailingRun* r) {
            main->menuItem(QStringLiteral("miTask"))->trigger();
            return r->busy();
        });
    }
    QStringList journal() { return column(QStringLiteral("select PostServerMessage from JoPostServer order by id")); }

    QTemporaryDir data;
    QTimer closer;
    QList<int> shown;
    int filter = 0;
};

// The due rule: the latest occurrence not after a moment, kind by kind.
TEST_F(MailingRunTest, OccurrencesOfEachKind)
{
    struct Case {
        const char* what;
        int kind, val;
        const char* begin;
        const char* days;
        const char* months;
        const char* at;
        const char* expected;   // "" for none
    } cases[] = {
        {"daily before its time", 1, 0, "2026-03-01 10:00", "{1,1,1,1,1,1,1}", "{}", "2026-03-05 09:59", "2026-03-04 10:00:00"},
        {"daily at its time", 1, 0, "2026-03-01 10:00", "{1,1,1,1,1,1,1}", "{}", "2026-03-05 10:00", "2026-03-05 10:00:00"},
        {"working days on a Sunday", 1, 0, "2026-03-01 10:00", "{1,1,1,1,1,0,0}", "{}", "2026-03-08 12:00", "2026-03-06 10:00:00"},
        {"every 3 days", 1, 3, "2026-03-01 10:00", "{0,0,0,0,0,0,0}", "{}", "2026-03-06 11:00", "2026-03-04 10:00:00"},
        {"every 3 days, next one", 1, 3, "2026-03-01 10:00", "{0,0,0,0,0,0,0}", "{}", "2026-03-07 10:00", "2026-03-07 10:00:00"},
        {"every 2 weeks, off week", 2, 2, "2026-03-02 10:00", "{1,0,0,0,0,0,0}", "{}", "2026-03-10 11:00", "2026-03-02 10:00:00"},
        {"every 2 weeks, on week", 2, 2, "2026-03-02 10:00", "{1,0,0,0,0,0,0}", "{}", "2026-03-16 11:00", "2026-03-16 10:00:00"},
        {"day 31 in April", 3, 31, "2026-01-01 08:00", "{1,1,1,1,1,1,1}", "{0,0,0,1,0,0,0,0,0,0,0,0}", "2026-05-02 11:00", "2026-04-30 08:00:00"},
        {"day 15 of an unflagged month", 3, 15, "2026-01-01 08:00", "{1,1,1,1,1,1,1}", "{1,0,0,0,0,0,0,0,0,0,0,0}", "2026-03-20 08:00", "2026-01-15 08:00:00"},
        {"once, come", 4, 1, "2026-03-01 10:00", "{1,1,1,1,1,1,1}", "{}", "2026-03-01 10:00", "2026-03-01 10:00:00"},
        {"once, not yet", 4, 1, "2026-03-01 10:00", "{1,1,1,1,1,1,1}", "{}", "2026-03-01 09:59", ""},
        {"before the start", 1, 0, "2026-03-05 10:00", "{1,1,1,1,1,1,1}", "{}", "2026-03-05 09:00", ""},
    };
    for (const Case& c : cases) {
        db::Query q(conn, QStringLiteral("select SHEDULER_OCCURRENCE(:@k, :@v, :@b::timestamp, :@d::smallint[], :@m::smallint[], :@a::timestamp)::text as r"));
        q.bind(QStringLiteral("k"), c.kind).bind(QStringLiteral("v"), c.val).bind(QStringLiteral("b"), QString::fromLatin1(c.begin))
            .bind(QStringLiteral("d"), QString::fromLatin1(c.days)).bind(QStringLiteral("m"), QString::fromLatin1(c.months))
            .bind(QStringLiteral("a"), QString::fromLatin1(c.at)).open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("r")).toString(), QString::fromLatin1(c.expected)) << c.what;
    }
}

// Due schedules are returned once: missed days count once, a save after
// today's time waits for tomorrow, a second look gets nothing.
TEST_F(MailingRunTest, DueSchedulesAreReturnedOnce)
{
    struct Case {
        const char* what;
        int kind, val;
        const char* begin;     // relative to now
        const char* lastRun;   // relative to now, or null
        const char* savedAt;
        bool due;
    } cases[] = {
        {"once, come", 4, 1, "-1 minute", nullptr, "-1 day", true},
        {"once, ran", 4, 1, "-1 minute", "-30 seconds", "-1 day", false},
        {"once, later", 4, 1, "+1 hour", nullptr, "-1 day", false},
        {"daily, three missed days", 1, 0, "-10 days -1 minute", "-3 days", "-20 days", true},
        {"daily, saved after today's time", 1, 0, "-10 days -1 hour", nullptr, "-10 minutes", false},
        {"daily, ran today", 1, 0, "-10 days -1 hour", "-30 minutes", "-20 days", false},
        {"every 3 days, off day", 1, 3, "-2 days -1 hour", "-2 days", "-20 days", false},
        {"every 3 days, its day", 1, 3, "-3 days -1 hour", "-3 days", "-20 days", true},
    };
    QList<int> expected;
    for (const Case& c : cases) {
        db::Query t(conn, QStringLiteral("insert into SHEDULER_TASK (TaskName) values (:@n) returning id_task"));
        const int task = t.bind(QStringLiteral("n"), QString::fromUtf8(c.what)).run().fieldByName(QStringLiteral("id_task")).toInt();
        db::Query(conn, QStringLiteral(
            "insert into sheduler (id_task, id_user, id_shguide, intVal, DateBegin, LastRun, SavedAt, FlagDelete, "
            "Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday) values (:@t, 1, :@k, :@v, "
            "localtimestamp + :@b::interval, localtimestamp + :@l::interval, localtimestamp + :@s::interval, 0, 1, 1, 1, 1, 1, 1, 1)"))
            .bind(QStringLiteral("t"), task).bind(QStringLiteral("k"), c.kind).bind(QStringLiteral("v"), c.val)
            .bind(QStringLiteral("b"), QString::fromLatin1(c.begin))
            .bind(QStringLiteral("l"), c.lastRun ? QVariant(QString::fromLatin1(c.lastRun)) : QVariant())
            .bind(QStringLiteral("s"), QString::fromLatin1(c.savedAt))
            .execSQL();
        if (c.due)
            expected << task;
    }
    auto due = [this] {
        QList<int> out;
        db::Query q(conn, QStringLiteral("exec SHEDULER_CRM :@u, :@t"));
        q.bind(QStringLiteral("u"), 1).bind(QStringLiteral("t"), 0).open();
        for (; !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("id_task")).toInt();
        return out;
    };
    EXPECT_EQ(due(), expected);
    EXPECT_TRUE(due().isEmpty());
    // Moving a once schedule's start clears its last run.
    const int sh = scalar(QStringLiteral("select id from sheduler where id_shguide = 4 and LastRun is not null order by id limit 1")).toInt();
    const int task = scalar(QStringLiteral("select id_task from sheduler where id = %1").arg(sh)).toInt();
    conn.exec(QStringLiteral("select UPDATE_SHEDULER(4, 1, 1, (localtimestamp - interval '2 minutes')::timestamp, 1::smallint, 1::smallint, "
                             "1::smallint, 1::smallint, 1::smallint, 1::smallint, 1::smallint, 0::smallint, 0::smallint, 0::smallint, "
                             "0::smallint, 0::smallint, 0::smallint, 0::smallint, 0::smallint, 0::smallint, 0::smallint, 0::smallint, "
                             "0::smallint, 0::smallint, %1, %2, 'Почта', '', 0::smallint)").arg(task).arg(sh));
    EXPECT_EQ(due(), QList<int>{task});
}

// Two clients of one user looking at the same moment get a due task once.
TEST_F(MailingRunTest, ConcurrentLooksGetATaskOnce)
{
    const int task = addTask(QStringLiteral("Одна"));
    db::Connection a, b;
    a.open(params);
    b.open(params);
    a.beginTrans();
    db::Query qa(a, QStringLiteral("exec SHEDULER_CRM :@u, :@t"));
    qa.bind(QStringLiteral("u"), 1).bind(QStringLiteral("t"), 0).open();
    EXPECT_EQ(qa.recordCount(), 1);
    std::atomic<int> other{-1};
    std::thread second([&] {
        db::Query qb(b, QStringLiteral("exec SHEDULER_CRM :@u, :@t"));
        qb.bind(QStringLiteral("u"), 1).bind(QStringLiteral("t"), 0).open();
        other = qb.recordCount();
    });
    // The second look waits for the first, as the server reports it.
    EXPECT_TRUE(testwait::waitsForLock(conn, b.serverPid(), a.serverPid(), [&] { return other.load() >= 0; }));
    a.commitTrans();
    second.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(qa.fieldByName(QStringLiteral("id_task")).toInt(), task);
}

// Session numbers: above every session in the journals, distinct for
// clients asking at the same time.
TEST_F(MailingRunTest, SessionNumbersAreNewAndDistinct)
{
    conn.exec(QStringLiteral("insert into joPostFilterSession (id_session, Postmail) values (5000, 'a@b')"));
    QList<qint64> numbers;
    std::vector<std::thread> clients;
    std::mutex guard;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            db::Connection c;
            c.open(params);
            for (int k = 0; k < 5; ++k) {
                const qint64 n = db::Query(c, QStringLiteral("exec SELECT_POST_SESSION")).run().fieldByName(QStringLiteral("NextNumberSession")).toLongLong();
                std::lock_guard<std::mutex> lock(guard);
                numbers << n;
            }
        });
    for (std::thread& t : clients)
        t.join();
    std::sort(numbers.begin(), numbers.end());
    EXPECT_GT(numbers.first(), 5000);
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

// Three contacts, one without an address: three planned rows, three
// attempts, the letters personalised and complete, the history rows.
TEST_F(MailingRunTest, RunSendsPersonalLettersAndJournals)
{
    SmtpSink sink;
    usePort(sink.port);
    const int ivanov = addContact(QStringLiteral("ivanov@x.ru"), QStringLiteral("Иван Иванович"));
    addContact(QString(), QStringLiteral("Без адреса"));
    const int petrov = addContact(QStringLiteral("petrov@x.ru"), QStringLiteral("Пётр"));
    const QString file = data.filePath(QStringLiteral("price.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("price list");
    }
    const int task = addTask(QStringLiteral("Новости недели"), file);
    const MailingPictures::PictureRow pic = MailingPictures::insertPictureRow(conn, task, QStringLiteral("logo.png"));
    db::Query(conn, QStringLiteral("update sheduler_image set image = :@i where id = :@id"))
        .bind(QStringLiteral("i"), QByteArrayLiteral("\x89PNG fake")).bind(QStringLiteral("id"), pic.id).execSQL();

    runDue();

    EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostFilterSession where Id_shedulerTask = %1").arg(task)).toInt(), 3);
    EXPECT_EQ(column(QStringLiteral("select coalesce(Postmail, '') || ':' || Successful from joPostContacts order by Postmail")),
              (QStringList{QStringLiteral(":0"), QStringLiteral("ivanov@x.ru:1"), QStringLiteral("petrov@x.ru:1")}));
    EXPECT_EQ(journal().filter(QStringLiteral("Try: ")).size(), 3);
    const QList<QByteArray> letters = sink.letters();
    ASSERT_EQ(letters.size(), 2);
    const ReadLetter first(letters[0]);
    EXPECT_EQ(first.subject, QStringLiteral("Новости недели"));
    EXPECT_TRUE(first.html.startsWith(QStringLiteral("Уважаемый Иван Иванович!<div><br></div><p>Текст письма</p>"))) << qPrintable(first.html);
    EXPECT_EQ(first.parts, (QStringList{QStringLiteral("text/plain [] "), QStringLiteral("text/html [] "),
                                        QStringLiteral("application/octet-stream [] price.txt"),
                                        QStringLiteral("image/png [%1] logo.png").arg(pic.cid)}));
    EXPECT_TRUE(sink.envelope(1).contains(QStringLiteral("ivanov@x.ru")));
    EXPECT_EQ(column(QStringLiteral("select o.UsTo || '|' || o.Subject || '|' || o.Body || '|' || h.id_contacts from OUTBOX o "
                                    "join OUTBOX_HISTORY h on h.id_outbox = o.id order by o.id")),
              (QStringList{QStringLiteral("ivanov@x.ru|Новости недели|<p>Текст письма</p>|%1").arg(ivanov),
                           QStringLiteral("petrov@x.ru|Новости недели|<p>Текст письма</p>|%1").arg(petrov)}));
}

// A mailing's letter carries a Message-ID in the sending domain, as a
// standard parser reads it; a failed letter is told by its cause, in the
// words compose uses: a refused recipient, a server that drops the line.
TEST_F(MailingRunTest, LettersNamedInTheSendingDomainFailuresByCause)
{
    addContact(QStringLiteral("ivanov@x.ru"), QStringLiteral("Иван"));
    addContact(QStringLiteral("reject@x.ru"), QStringLiteral("Отказ"));
    {
        SmtpSink sink;
        usePort(sink.port);
        addTask(QStringLiteral("Новости"));
        runDue();
        ASSERT_EQ(sink.letters().size(), 1);
        const QJsonObject read = readByStandardParser(sink.letters().first());
        const QString messageId = read["message_id"].toString();
        EXPECT_TRUE(messageId.startsWith(QLatin1Char('<')) && messageId.endsWith(QStringLiteral("@firm.ru>")))
            << messageId.toStdString();
        EXPECT_EQ(journal().filter(QStringLiteral("Ошибка: На почтовом сервере нет ящика reject@x.ru: адрес неизвестен. "
                                                  "Проверьте этот адрес.")).size(), 1)
            << journal().join('\n').toStdString();
    }
    SmtpSink closing(QStringLiteral("close"));
    usePort(closing.port);
    addTask(QStringLiteral("Вторые новости"));
    runDue();
    EXPECT_EQ(journal().filter(QStringLiteral("Ошибка: SMTP-сервер разорвал соединение.")).size(), 1)
        << journal().join('\n').toStdString();
}

// A dead server ends the task at its first letter; the next task is tried;
// a task whose attachment is missing is skipped, the others are sent.
TEST_F(MailingRunTest, DeadServerAndMissingAttachmentSkipATask)
{
    addContact(QStringLiteral("a@x.ru"), QStringLiteral("А"));
    addContact(QStringLiteral("b@x.ru"), QStringLiteral("Б"));
    {
        usePort(1);   // nothing listens there
        const int t1 = addTask(QStringLiteral("Первая"));
        const int t2 = addTask(QStringLiteral("Вторая"));
        runDue();
        const QStringList lines = journal();
        EXPECT_EQ(lines.filter(QStringLiteral("Could not send mail to remote server - please try again later.")).size(), 2);
        EXPECT_EQ(lines.filter(QStringLiteral("Attention: break")).size(), 2);
        for (int t : {t1, t2})
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostContacts where Id_shedulerTask = %1 and Successful = 0").arg(t)).toInt(), 1);
    }
    SmtpSink sink;
    usePort(sink.port);
    addTask(QStringLiteral("Первая"));
    const int missing = addTask(QStringLiteral("Вторая"), data.filePath(QStringLiteral("нет.txt")));
    addTask(QStringLiteral("Третья"));
    runDue();
    EXPECT_EQ(sink.letters().size(), 4);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostContacts where Id_shedulerTask = %1").arg(missing)).toInt(), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("Письма не будут отосланы, так как не найден файл:")).size(), 1);
}

// One mailing runs once however many clients start it: while another
// client's run holds the mailing, a second run skips it and says so (no
// letter twice); the other mailings of the run go out.
TEST_F(MailingRunTest, AMailingRunningElsewhereIsNotSentTwice)
{
    SmtpSink sink;
    usePort(sink.port);
    addContact(QStringLiteral("a@x.ru"), QStringLiteral("А"));
    addContact(QStringLiteral("b@x.ru"), QStringLiteral("Б"));
    const int busy = addTask(QStringLiteral("Первая"));
    const int free = addTask(QStringLiteral("Вторая"));
    db::Connection elsewhere;
    elsewhere.open(params);
    db::Query(elsewhere, QStringLiteral("select pg_advisory_lock(hashtext('tarvix.mailing'), %1)").arg(busy)).execSQL();
    runDue();
    EXPECT_EQ(sink.letters().size(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostContacts where Id_shedulerTask = %1").arg(busy)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostContacts where Id_shedulerTask = %1").arg(free)).toInt(), 2);
    EXPECT_EQ(journal().filter(QStringLiteral("рассылка %1 уже выполняется на другом рабочем месте").arg(busy)).size(), 1);
}

// A task without a filter link is skipped; the stop request ends the run
// after the letter in hand; a resend while a run goes is refused.
TEST_F(MailingRunTest, StopAndSkippedTasks)
{
    SmtpSink sink;
    usePort(sink.port);
    for (int i = 0; i < 3; ++i)
        addContact(QStringLiteral("c%1@x.ru").arg(i), QStringLiteral("К"));
    const int noFilter = addTask(QStringLiteral("Без фильтра"), QString(), false);
    addTask(QStringLiteral("Со стопом"));
    smtpSec = 1;
    MailingRun* run = MailingRun::of(main.get());
    QObject::connect(run, &MailingRun::statusLine, run, [run](const QString& line) {
        if (line.startsWith(QString::fromUtf8("Отослано письмо")))
            run->requestStop();
    });
    runToEnd([&](MailingRun* r) {
        const bool started = r->startMailingRun();
        EXPECT_FALSE(r->startResend(1, 1));
        EXPECT_FALSE(r->startMailingRun());
        return started;
    });
    EXPECT_EQ(sink.letters().size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostFilterSession where Id_shedulerTask = %1").arg(noFilter)).toInt(), 0);
    EXPECT_EQ(journal().filter(QStringLiteral("прервана")).size(), 1);
}

// With a pause of one second the delay lines are a second apart; STARTTLS
// with a login delivers.
TEST_F(MailingRunTest, DelayAndStartTlsWithLogin)
{
    SmtpSink sink(true);
    // The start-up of the shown window loads the stored settings; these replace them.
    main->show();
    usePort(sink.port);
    Registry(QStringLiteral("Mail")).writeString(QStringLiteral("SmtpCaFile"), sink.caFile);
    smtpAuthent = true;
    smtpUserName = QStringLiteral("crm");
    smtpPassword = QStringLiteral("secret");
    smtpSec = 1;
    addContact(QStringLiteral("tls@x.ru"), QStringLiteral("Т"));
    addTask(QStringLiteral("Защищённая"));
    // The timer starts the run of the due task.
    runToEnd([this](MailingRun* r) {
        main->tmBigZadanie->start(5);
        QSignalSpy started(r, &MailingRun::statusLine);
        return started.wait(testwait::hungMs);
    });
    main->tmBigZadanie->stop();
    Registry(QStringLiteral("Mail")).deleteValue(QStringLiteral("SmtpCaFile"));
    ASSERT_EQ(sink.letters().size(), 1) << qPrintable(journal().join('\n'));
    EXPECT_TRUE(sink.envelope(1).contains(QStringLiteral("TLS 1")));
    EXPECT_TRUE(sink.envelope(1).contains(QStringLiteral("LOGIN crm")));
    const QList<QDateTime> stamps = [this] {
        QList<QDateTime> out;
        db::Query q(conn, QStringLiteral("select Date from JoPostServer where PostServerMessage like 'Delay %' order by id"));
        for (q.open(); !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("Date")).toDateTime();
        return out;
    }();
    ASSERT_EQ(stamps.size(), 2);
    EXPECT_GE(stamps[0].msecsTo(stamps[1]), 1000);
    EXPECT_LT(stamps[0].msecsTo(stamps[1]), 2500);
}

// The time-out of the settings covers the whole exchange: a server that
// takes the letter and never answers gives a send failure after it, and the
// task goes on with its next recipient.
TEST_F(MailingRunTest, StalledServerEndsAfterTheTimeOut)
{
    SmtpSink stall(QStringLiteral("stall"));
    usePort(stall.port);
    smtpTimePost = 1;
    addContact(QStringLiteral("a@x.ru"), QStringLiteral("А"));
    addContact(QStringLiteral("b@x.ru"), QStringLiteral("Б"));
    const int task = addTask(QStringLiteral("Медленный сервер"));
    QElapsedTimer clock;
    clock.start();
    runDue();
    const qint64 took = clock.elapsed();
    EXPECT_GE(took, 2000);
    EXPECT_LT(took, 15000);
    EXPECT_EQ(column(QStringLiteral("select Postmail || ':' || Successful from joPostContacts where Id_shedulerTask = %1 order by Postmail").arg(task)),
              (QStringList{QStringLiteral("a@x.ru:0"), QStringLiteral("b@x.ru:0")}));
    const QStringList lines = journal();
    EXPECT_EQ(lines.filter(QStringLiteral("Try: ")).size(), 2);
    EXPECT_TRUE(lines.filter(QStringLiteral("Could not send mail")).isEmpty()) << qPrintable(lines.join('\n'));
}

// Without the TLS box the letter goes plain even where STARTTLS is offered;
// with it, a TLS failure after the greeting is a connection failure: the
// rest of that task is dropped.
TEST_F(MailingRunTest, TlsBoxDecidesStartTls)
{
    SmtpSink sink(true);   // its certificate is trusted nowhere
    usePort(sink.port);
    Registry(QStringLiteral("Mail")).deleteValue(QStringLiteral("SmtpCaFile"));
    addContact(QStringLiteral("a@x.ru"), QStringLiteral("А"));
    addContact(QStringLiteral("b@x.ru"), QStringLiteral("Б"));
    addTask(QStringLiteral("Открытая"));
    smtpAuthent = false;
    runDue();
    ASSERT_EQ(sink.letters().size(), 2) << qPrintable(journal().join('\n'));
    for (int n = 1; n <= 2; ++n)
        EXPECT_TRUE(sink.envelope(n).contains(QStringLiteral("TLS 0")));

    conn.exec(QStringLiteral("delete from JoPostServer"));
    const int secured = addTask(QStringLiteral("Защищённая"));
    smtpAuthent = true;
    runDue();
    EXPECT_EQ(sink.letters().size(), 2);
    const QStringList lines = journal();
    EXPECT_EQ(lines.filter(QStringLiteral("Try: ")).size(), 1) << qPrintable(lines.join('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral("Could not send mail to remote server - please try again later.")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Attention: break")).size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostContacts where Id_shedulerTask = %1 and Successful = 0").arg(secured)).toInt(), 1);
}

// The timer holds off while the mail search, the database copy, an import or
// the report wizard is open; "Проверить задачи" refuses only during an import.
TEST_F(MailingRunTest, BusyWindowsHoldTheRunOff)
{
    main->show();
    SmtpSink sink;
    usePort(sink.port);
    addContact(QStringLiteral("w@x.ru"), QStringLiteral("В"));
    addTask(QStringLiteral("Ждёт"));
    MailingRun* run = MailingRun::of(main.get());
    ScriptedDialogs dialogs;
    for (const char* name : {"frmPostFind", "frmMoveDB", "frmImport", "frmImportOld", "frmAdvReport"}) {
        SCOPED_TRACE(name);
        const bool search = qstrcmp(name, "frmPostFind") == 0;
        const bool import = QByteArray(name).startsWith("frmImport");
        std::unique_ptr<QWidget> window(search ? static_cast<QWidget*>(new LetterSearchWindow) : new QDialog);
        window->setObjectName(QString::fromLatin1(name));
        run->tmBigZadanieTimer();
        EXPECT_FALSE(run->busy());
        if (import) {
            dialogs.clear();
            main->menuItem(QStringLiteral("miTask"))->trigger();
            EXPECT_FALSE(run->busy());
            EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Завершите операцию импорта базы.")});
        }
    }
    EXPECT_TRUE(sink.letters().isEmpty());
    runToEnd([](MailingRun* r) {
        r->tmBigZadanieTimer();
        return r->busy();
    });
    EXPECT_EQ(sink.letters().size(), 1);
}

// A mailing started again by name (the wizard's "run at once") within the
// repeat period says when and by whom it was last sent and asks: "Нет"
// sends nothing (the SMTP server hears of no letter) and the mailing is no
// longer named; "Да" sends it to every recipient again. Past the period it
// is sent without a question.
TEST_F(MailingRunTest, AMailingStartedAgainSoonAsksFirst)
{
    SmtpSink sink;
    usePort(sink.port);
    addContact(QStringLiteral("a@x.ru"), QStringLiteral("А"));
    addContact(QStringLiteral("b@x.ru"), QStringLiteral("Б"));
    const int task = addTask(QStringLiteral("Новости"));
    const QString colleague = QStringLiteral("Коллега Анна");
    conn.exec(QStringLiteral("insert into tUser (id_user, name) values (77, '%1')").arg(colleague));
    ScriptedDialogs dialogs;
    const auto startByName = [&] {
        main->setRunTaskId(task);
        main->menuItem(QStringLiteral("miTask"))->trigger();
    };
    runToEnd([&](MailingRun* r) {
        startByName();
        return r->busy();
    });
    ASSERT_EQ(sink.letters().size(), 2);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    // The run was the colleague's, on another workstation.
    conn.exec(QStringLiteral("update joPostContacts set id_user = 77, curdate = localtimestamp - interval '2 seconds'"));
    const QDateTime sentAt = scalar(QStringLiteral("select max(curdate) from joPostContacts")).toDateTime();
    const QString question = mailingRepeatQuestion(QStringLiteral("Новости"), sentAt, colleague);
    EXPECT_TRUE(question.contains(colleague) && question.contains(sentAt.toString(QStringLiteral("dd.MM.yyyy"))))
        << question.toStdString();

    MailingRun* run = MailingRun::of(main.get());
    dialogs.queueResult(Answer::No);
    startByName();
    EXPECT_FALSE(run->busy());
    EXPECT_EQ(dialogs.texts(), QStringList{question});
    EXPECT_EQ(main->runTaskId(), 0);
    EXPECT_EQ(sink.letters().size(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostContacts")).toInt(), 2);

    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    runToEnd([&](MailingRun* r) {
        startByName();
        return r->busy();
    });
    EXPECT_EQ(dialogs.texts(), QStringList{question});
    EXPECT_EQ(sink.letters().size(), 4);

    // Sent a day and more ago: no question.
    conn.exec(QStringLiteral("update joPostContacts set curdate = localtimestamp - interval '25 hours'"));
    dialogs.clear();
    runToEnd([&](MailingRun* r) {
        startByName();
        return r->busy();
    });
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(sink.letters().size(), 6);
}

// The resend: failed addresses and planned ones without a result, in that
// order, with corrected addresses; a success replaces the failed row.
TEST_F(MailingRunTest, ResendTriesUnsentAddressesOfTheSession)
{
    SmtpSink sink;
    usePort(sink.port);
    const int known = addContact(QStringLiteral("fixed@x.ru"), QStringLiteral("Исправленный"));
    const int task = addTask(QStringLiteral("Повтор"));
    conn.exec(QStringLiteral(
        "insert into joPostContacts (id_session, id_user, Postmail, Successful, Id_shedulerTask) values "
        "(77, 1, 'fixed@x.ru', 0, %1), (77, 1, 'stranger@x.ru', 0, %1), (77, 1, 'ok@x.ru', 1, %1);"
        "insert into joPostFilterSession (Postmail, id_session, Id_shedulerTask) values "
        "('ok@x.ru', 77, %1), ('late@x.ru', 77, %1), ('', 77, %1)").arg(task));
    runToEnd([&](MailingRun* r) { return r->startResend(77, task); });
    const QList<QByteArray> letters = sink.letters();
    ASSERT_EQ(letters.size(), 3);
    QStringList order;
    for (int n = 1; n <= 3; ++n)
        order << sink.envelope(n).value(0).trimmed();
    EXPECT_EQ(order, (QStringList{QStringLiteral("fixed@x.ru"), QStringLiteral("stranger@x.ru"), QStringLiteral("late@x.ru")}));
    EXPECT_TRUE(ReadLetter(letters[0]).html.startsWith(QStringLiteral("Уважаемый Исправленный!")));
    EXPECT_EQ(column(QStringLiteral("select Postmail || ':' || Successful from joPostContacts where id_session = 77 order by Postmail")),
              (QStringList{QStringLiteral("fixed@x.ru:1"), QStringLiteral("late@x.ru:1"), QStringLiteral("ok@x.ru:1"),
                           QStringLiteral("stranger@x.ru:1")}));
    EXPECT_EQ(column(QStringLiteral("select o.UsTo || ':' || coalesce(h.id_contacts::text, '-') from OUTBOX o "
                                    "left join OUTBOX_HISTORY h on h.id_outbox = o.id order by o.id")),
              (QStringList{QStringLiteral("fixed@x.ru:%1").arg(known), QStringLiteral("stranger@x.ru:-"), QStringLiteral("late@x.ru:-")}));
}

// Addresses with line breaks (imported into the contacts' field) never reach
// the SMTP connection: each is refused before sending, named with its
// contact, and the mailing goes on. The resend leaves out what the server
// refused for good (5xx) and those addresses, says which, and tries the rest.
TEST_F(MailingRunTest, LineBreaksRefusedByContactAndResendSkipsRefusalsForGood)
{
    SmtpSink peer(QStringLiteral("script"));
    usePort(peer.port);
    addContact(QStringLiteral("ivanov@x.ru"), QStringLiteral("Иван"));
    const QString injected[] = {QStringLiteral("spy@x.ru\rRCPT TO:<cr@evil.ru>"), QStringLiteral("spy@x.ru\nRCPT TO:<lf@evil.ru>"),
                                QStringLiteral("spy@x.ru\r\nRCPT TO:<crlf@evil.ru>")};
    QList<int> bad;
    for (const QString& address : injected)
        bad << addContact(address, QStringLiteral("Импорт"));
    addContact(QStringLiteral("petrov@x.ru"), QStringLiteral("Пётр"));
    addContact(QStringLiteral("sidorov@x.ru"), QStringLiteral("Сидор"));
    const int task = addTask(QStringLiteral("Новости"));
    runDue();

    EXPECT_EQ(peer.letters().size(), 3);
    for (const QByteArray& line : peer.transcript())
        EXPECT_FALSE(line.contains("evil")) << line.toStdString();
    auto recipients = [&peer] {
        QList<QByteArray> out;
        for (const QByteArray& line : peer.transcript())
            if (line.startsWith("RCPT"))
                out << line;
        return out;
    };
    EXPECT_EQ(recipients().size(), 3);
    const QStringList lines = journal();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines.filter(QStringLiteral("Ошибка: адрес контакта №%1 «%2» содержит перевод строки или нулевой символ; "
                                              "письмо на него не отправлено.")
                                   .arg(bad[i]).arg(mail::visibleLineBreaks(injected[i]))).size(), 1)
            << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Could not send mail")).isEmpty());
    const qint64 session = scalar(QStringLiteral("select max(id_session) from joPostContacts")).toLongLong();
    EXPECT_EQ(column(QStringLiteral("select Successful || ':' || coalesce(ReplyCode, 0) from joPostContacts order by id")),
              (QStringList{"1:0", "0:553", "0:553", "0:553", "1:0", "1:0"}));

    // The server refuses petrov for good, sidorov for now; the resend tries sidorov only.
    conn.exec(QStringLiteral("update joPostContacts set Successful = 0, ReplyCode = 550 where Postmail = 'petrov@x.ru';"
                             "update joPostContacts set Successful = 0, ReplyCode = 451 where Postmail = 'sidorov@x.ru'"));
    ScriptedDialogs dialogs;
    runToEnd([&](MailingRun* r) { return r->startResend(session, task); });
    QApplication::processEvents();
    ASSERT_EQ(peer.letters().size(), 4);
    EXPECT_EQ(recipients().value(3), QByteArray("RCPT TO:<sidorov@x.ru>"));
    QStringList skipped;
    for (const QString& address : injected)
        skipped << mail::visibleLineBreaks(address);
    skipped.insert(3, QStringLiteral("petrov@x.ru"));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Пропущено адресов, которые сервер отклонил окончательно: 4.\r%1\r"
                                                             "Исправленный в окне результатов адрес будет отправлен при "
                                                             "следующей повторной рассылке.").arg(skipped.join(QStringLiteral(", ")))})
        << dialogs.messages().join('|').toStdString();
    EXPECT_EQ(journal().filter(QStringLiteral("Пропущен адрес, который сервер отклонил окончательно: ")).size(), 4);
    EXPECT_EQ(column(QStringLiteral("select Postmail || ':' || Successful from joPostContacts where Postmail like '%ov@x.ru' "
                                    "order by Postmail")),
              (QStringList{"ivanov@x.ru:1", "petrov@x.ru:0", "sidorov@x.ru:1"}));
}

} // namespace

namespace {

// A colleague without administrator rights (an ordinary login, a CRM user
// outside the administrators' role who sees the root folder and the fields
// and has sending settings of his own) runs his due mailing and resends it.
TEST_F(MailingRunTest, OrdinaryLoginRunsAndResends)
{
    const QString login = makeLogin(QStringLiteral("tx_mailrun")).name();
    const int colleague = addUser(QStringLiteral("Коллега"), {2});
    conn.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (1, 2, 1, 0);"
                             "insert into tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) "
                             "select 2, id, 0, 0, 0 from Field_Name;"
                             "insert into CONSTANTS_SENDING (id_user, IP_POSTSERVER, PostMail, Port, CheckTime, TimePost) "
                             "  values (%1, '127.0.0.1', 'crm@firm.ru', '25', 10, 5)").arg(colleague));
    SmtpSink sink;
    usePort(sink.port);
    addContact(QStringLiteral("one@x.ru"), QStringLiteral("Один"));
    const int task = addTask(QStringLiteral("Коллеге"));
    // His own mailing: "Проверить задачи" runs the user's due schedules.
    conn.exec(QStringLiteral("update sheduler set id_user = %1 where id_task = %2").arg(colleague).arg(task));
    db::ConnectParams ordinary = params;
    ordinary.user = login;
    ordinary.password = QStringLiteral("pw");
    main->mainADOConnection.close();
    main->mainADOConnection.open(ordinary);
    ASSERT_TRUE(testdb::signInCrmUser(main->mainADOConnection, colleague, QString()));
    currentUserId = colleague;
    // The program's start-up hands the login on to its further connections.
    MainWindow::initWorkerSession(main->mainADOConnection);
    runDue();
    const qint64 session = scalar(QStringLiteral("select max(id_session) from joPostContacts")).toLongLong();
    conn.exec(QStringLiteral("update joPostContacts set Successful = 0"));
    runToEnd([&](MailingRun* r) { return r->startResend(session, task); });
    main->mainADOConnection.close();
    main->mainADOConnection.open(params);
    EXPECT_EQ(sink.letters().size(), 2);
    EXPECT_EQ(column(QStringLiteral("select Postmail || ':' || Successful from joPostContacts")), QStringList{QStringLiteral("one@x.ru:1")});
    EXPECT_TRUE(journal().filter(QStringLiteral("Attention")).isEmpty()) << qPrintable(journal().join('\n'));
}

} // namespace

// The server fails a run once its first letter is sent and marked, while the
// run writes its journal lines (another session holds the row its first
// line would make): the run's connection is ended, or its wait runs
// out. The run ends saying in Russian what happened and that the letters
// sent are marked; the resend of the session then sends the other two
// letters, and every recipient has had one letter.
TEST_F(MailingRunTest, AServerFailureEndsTheRunAndTheResendSendsEveryOtherLetterOnce)
{
    ScriptedDialogs dialogs;
    SmtpSink sink;
    usePort(sink.port);
    for (int i = 1; i <= 3; ++i)
        addContact(QStringLiteral("r%1@x.ru").arg(i), QStringLiteral("Получатель %1").arg(i));
    int caseNo = 0;
    for (const auto& c : serverfailure::cases()) {
        SCOPED_TRACE(c.why.toStdString());
        ++caseNo;
        dialogs.clear();
        const int lettersBefore = int(sink.letters().size());
        const int task = addTask(QStringLiteral("Рассылка %1").arg(caseNo));
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, true);
        db::Connection blocker;
        blocker.open(params);
        // The run's first log row is held: it is written once the first
        // letter is sent and marked, before the second is sent.
        serverfailure::holdNewRow(blocker, QStringLiteral("JoPostServer"), 1);

        MailingRun* run = MailingRun::of(main.get());
        QSignalSpy done(run, &MailingRun::workerFinished);
        main->menuItem(QStringLiteral("miTask"))->trigger();
        ASSERT_TRUE(run->busy());
        if (c.kind == serverfailure::Kind::ConnectionEnded) {
            ASSERT_TRUE(serverfailure::endSessionWaitingFor(blocker));
        }
        ASSERT_TRUE(!done.isEmpty() || done.wait(testwait::hungMs));
        blocker.exec(QStringLiteral("ROLLBACK"));
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, false);
        EXPECT_EQ(dialogs.messages(), QStringList{c.why + QStringLiteral(". Рассылка не закончена: письма, отосланные до этого, "
                                                                        "отмечены в журнале рассылки.")});
        EXPECT_EQ(sink.letters().size(), lettersBefore + 1);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostContacts where Id_shedulerTask = %1").arg(task)).toInt(), 1);

        // The run's session, ended or closed, has let go of the mailing.
        ASSERT_TRUE(testwait::until([&] {
            return scalar(QStringLiteral("select count(*) from pg_locks where locktype = 'advisory' and objsubid = 2 and objid = %1 "
                                         "and database = (select oid from pg_database where datname = current_database())")
                              .arg(task))
                       .toInt()
                   == 0;
        }));
        const qint64 session =
            scalar(QStringLiteral("select max(id_session) from joPostFilterSession where Id_shedulerTask = %1").arg(task)).toLongLong();
        dialogs.clear();
        runToEnd([&](MailingRun* r) { return r->startResend(session, task); });
        EXPECT_EQ(sink.letters().size(), lettersBefore + 3);
        EXPECT_EQ(column(QStringLiteral("select Postmail || ':' || Successful from joPostContacts where Id_shedulerTask = %1 "
                                        "order by Postmail").arg(task)),
                  (QStringList{QStringLiteral("r1@x.ru:1"), QStringLiteral("r2@x.ru:1"), QStringLiteral("r3@x.ru:1")}));
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    }
    // Each recipient had one letter of each mailing.
    QStringList envelopes;
    for (int i = 1; i <= sink.letters().size(); ++i)
        for (int r = 1; r <= 3; ++r)
            if (sink.envelope(i).contains(QStringLiteral("r%1@x.ru").arg(r)))
                envelopes << QStringLiteral("r%1").arg(r);
    envelopes.sort();
    EXPECT_EQ(envelopes, (QStringList{"r1", "r1", "r2", "r2", "r3", "r3"}));
}
