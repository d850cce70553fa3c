// The address check, the results journal and the results window of a
// mailing session, and the server journal, against a real database (and the
// SMTP sink for the resend).
#include "mail/mailing/MailingRun.h"
#include "mail/mailing/AddressCheckWindow.h"
#include "mail/mailing/MailingResultsJournalWindow.h"
#include "mail/mailing/MailingSettingsWindow.h"
#include "mail/mailing/MailingResultsDialog.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/Waits.h"
#include "tests/mail/SmtpSink.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>

// Fixture for windows that exist once each and are reached through instance(). Each test gets its
// own email column, contact field and filter from SetUp; the helpers then add contacts, tasks and
// mailing results as rows, so a window is tested on stored data without a real mailing having run
// first.
class MailingResultsTest : public MailTest {
protected:
    // The base SetUp comes first because the statements below already use its connection.
    void SetUp() override
    {
        MailTest::SetUp();
        // The column "email" is registered under the caption "Почта". Tasks name the field by that
        // caption (see addTask), while the created filters store both names, so the two have to
        // agree with the values used in the tests.
        conn.exec(QStringLiteral(
            "alter table Contacts add column email varchar(250);"
            "insert into POST_FIELD (Field) values ('email');"
            "insert into Field_Name (Field, Field_Name) values ('email', 'Почта');"
            "insert into FILTERS_NAME (name, id_user) values ('Все', 1);"));
        // The highest id is that of the filter inserted just above; no other filter has been added
        // since.
        filter = scalar(QStringLiteral("select max(id_filtersname) from FILTERS_NAME")).toInt();
        // The export test expects this name in the "Пользователь:" line of the report.
        currentUserName = QStringLiteral("Администратор");
    }
    // The windows go before the base class takes its part down. Some tests delete their window
    // themselves, so instance() has to be null after that; deleting null does nothing.
    // MailingSettingsWindow is not in this list, and the test that opens it removes it.
    void TearDown() override
    {
        delete MailingResultsDialog::instance();
        delete MailingResultsJournalWindow::instance();
        delete MailingLogWindow::instance();
        delete AddressCheckWindow::instance();
        MailTest::TearDown();
    }
    // Stores one contact whose email field may hold several addresses or none, and links it to
    // tree node 1. The access test later gives a role rights on that same node.
    int addContact(const QString& email)
    {
        const int id = insertContact({{"email", email}});
        conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (1, %1)").arg(id));
        return id;
    }
    // Builds the chain from a task to its contacts: the task, a schedule of user 1 for it, and the
    // link from that schedule to the fixture's filter. The id returned is the task's, not the
    // schedule's, because results refer to the task.
    int addTask(const QString& name)
    {
        db::Query t(conn, QStringLiteral("insert into SHEDULER_TASK (TaskName, Theme, FieldMail, notes_cid) "
                                         "values (:@n, 'Тема', 'Почта', :@body) returning id_task"));
        const int task = t.bind(QStringLiteral("n"), name).bind(QStringLiteral("body"), QByteArrayLiteral("<p>Текст</p>"))
                             .run().fieldByName(QStringLiteral("id_task")).toInt();
        const int sh = db::Query(conn, QStringLiteral("insert into sheduler (id_task, id_user, id_shguide, intVal, DateBegin, FlagDelete) "
                                                      "values (:@t, 1, 4, 1, localtimestamp, 0) returning id"))
                           .bind(QStringLiteral("t"), task).run().fieldByName(QStringLiteral("id")).toInt();
        // Without this link a task would have no filter, and the tests that expect a planned list
        // from FILTERS_RESULT would have nothing to lead them there.
        conn.exec(QStringLiteral("insert into SHEDULER_FILRERS (id_sheduler, id_filtersname) values (%1, %2)").arg(sh).arg(filter));
        return task;
    }
    // Writes one line of a session's journal, always for user 1; a result of another user has to
    // be inserted by hand. No ReplyCode is set, so it stays at the column's default. The default
    // time is the one AllAcceptedHidesTheUnsentTools expects to read as "01.01.2026 10:00".
    void addResult(qint64 session, int task, const QString& address, bool ok, const QString& when = QStringLiteral("2026-01-01 10:00"))
    {
        // The time is bound as text, hence the cast to timestamp in the statement.
        db::Query(conn, QStringLiteral("insert into joPostContacts (id_session, id_user, curdate, Postmail, Successful, Id_shedulerTask) "
                                       "values (:@s, 1, :@d::timestamp, :@m, :@ok, :@t)"))
            .bind(QStringLiteral("s"), session).bind(QStringLiteral("d"), when).bind(QStringLiteral("m"), address)
            .bind(QStringLiteral("ok"), ok ? 1 : 0).bind(QStringLiteral("t"), task).execSQL();
    }
    // The rows of a grid's shown columns, cells joined by "|".
    static QStringList gridRows(QWidget* window, const char* name)
    {
        auto* grid = window->findChild<GridView*>(QString::fromLatin1(name));
        QStringList out;
        // Rows are read from the source model, so they come in its order and not in an order the
        // view may add. Cells follow the column order of the grid, and dates pass through
        // displayText, which gives for example "02.04.2026 08:00".
        for (int r = 0; r < grid->sourceModel()->rowCount(); ++r) {
            QStringList cells;
            for (int c : grid->columnsInOrder())
                if (grid->isColumnVisible(c))
                    cells << datecodec::displayText(grid->sourceModel()->index(r, c).data());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Reads the widget's own hidden flag. isVisible() would also depend on whether the window is
    // on screen; this does not, but it also ignores a hidden parent, for which the tests use
    // isVisibleTo().
    static bool shown(QWidget* window, const char* name)
    {
        return !window->findChild<QWidget*>(QString::fromLatin1(name))->isHidden();
    }
    // Id of the filter made in SetUp; addTask links it to schedules, and tests put its contacts
    // into FILTERS_RESULT.
    int filter = 0;
};

// Runs the check over several sets of contacts and compares the listed addresses and the final
// counter.
TEST_F(MailingResultsTest, AddressCheckListsBadAddressesAndCounts)
{
    // Both ";" and "," separate addresses, and blanks around them are dropped. In the second case
    // the empty piece between the commas and the contact without an address are not counted, but
    // the repeated address is: 2 in all. In the third the contacts give 3 + 2 + 2 + 1 + 2 = 10,
    // and "5@b" is listed twice because two contacts hold it.
    struct Case { QStringList values; QStringList listed; QString progress; } cases[] = {
        {{QStringLiteral("a@b.ru; x@y.z")}, {QStringLiteral("x@y.z")}, QStringLiteral("Всего: 2. Проверено: 2")},
        {{QStringLiteral("a@b.ru,,a@b.ru"), QString()}, {QStringLiteral("Неправильных адресов не найдено.")},
         QStringLiteral("Всего: 2. Проверено: 2")},
        {{QStringLiteral("1@b.ru, 2@b.ru;3@b.ru"), QStringLiteral("4@b.ru,5@b"), QStringLiteral("6@b.ru;7@b.ru"),
          QStringLiteral("8@b.ru"), QStringLiteral("5@b ; 10@b.ru")},
         {QStringLiteral("5@b"), QStringLiteral("5@b")}, QStringLiteral("Всего: 10. Проверено: 10")},
    };
    for (const Case& c : cases) {
        // Contacts of the previous case would add to the totals, so each case starts with none.
        // The links are removed before the contacts they point to.
        conn.exec(QStringLiteral("delete from linksTreeContacts; delete from Contacts"));
        for (const QString& v : c.values)
            addContact(v);
        AddressCheckWindow* w = AddressCheckWindow::run();
        // The field is already chosen when the window opens; the test never sets it.
        EXPECT_EQ(w->findChild<QComboBox*>(QStringLiteral("dbcbAddr"))->currentText(), QStringLiteral("Почта"));
        // The results are read right after the click with no waiting, so the check has to be
        // finished when click() returns.
        w->findChild<QPushButton*>(QStringLiteral("bbYes"))->click();
        QStringList listed;
        auto* list = w->findChild<QListWidget*>(QStringLiteral("lbErrors"));
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("lblRez"))->text(), c.progress);
        // The pnlRez panel is gone again once the check is over, while the counter text remains.
        EXPECT_FALSE(shown(w, "pnlRez"));
        EXPECT_FALSE(w->busy());
        delete w;
    }
}

// Looks up a contact by one address out of its field. The result is the contact's id, or 0 when
// none is found.
TEST_F(MailingResultsTest, AddressLeadsToItsContactAsAValue)
{
    addContact(QStringLiteral("other@x.ru"));
    // Two difficulties in one value: the address sought is the second in the list, and it has an
    // apostrophe that would end an SQL string if it were pasted into the statement.
    const int quoted = addContact(QStringLiteral("a@b.ru; o'neil@x.ru"));
    const int underscore = addContact(QStringLiteral("ab_c@x.ru"));
    AddressCheckWindow* w = AddressCheckWindow::run();
    EXPECT_EQ(w->findAddressContact(QStringLiteral("o'neil@x.ru")), quoted);
    EXPECT_EQ(w->findAddressContact(QStringLiteral("ab_c@x.ru")), underscore);
    EXPECT_EQ(w->findAddressContact(QStringLiteral("abxc@x.ru")), 0) << "\"_\" is no wildcard";
    // A text that reads as SQL is searched for as an ordinary address: it finds nothing, and the
    // count below shows that the table still has its three contacts.
    EXPECT_EQ(w->findAddressContact(QStringLiteral("'; drop table contacts; --")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts")).toInt(), 3);
}

// A session becomes one row made of its number, the task name without outer blanks, and the times
// of its first and last result. Session 9 has both the higher number and the later date, so the
// expected order holds by either.
TEST_F(MailingResultsTest, JournalListsSessionsNewestFirst)
{
    const int task = addTask(QStringLiteral("  Весенняя акция  "));
    addResult(5, task, QStringLiteral("a@b.ru"), true, QStringLiteral("2026-03-01 10:00"));
    addResult(5, task, QStringLiteral("c@b.ru"), false, QStringLiteral("2026-03-01 10:05"));
    addResult(9, task, QStringLiteral("a@b.ru"), true, QStringLiteral("2026-04-02 08:00"));
    // This session belongs to user 2 and has no task; it must not appear for user 1, although its
    // number is the highest.
    db::Query(conn, QStringLiteral("insert into joPostContacts (id_session, id_user, Postmail, Successful) values (11, 2, 'x@y.ru', 1)"))
        .execSQL();
    MailingResultsJournalWindow* w = MailingResultsJournalWindow::run();
    EXPECT_EQ(gridRows(w, "dxDbGrid"), (QStringList{QStringLiteral("9|Весенняя акция|02.04.2026 08:00|02.04.2026 08:00"),
                                                    QStringLiteral("5|Весенняя акция|01.03.2026 10:00|01.03.2026 10:05")}));
    qint64 session = 0;
    QString subject;
    int taskOf = 0;
    // Nothing was selected before this call, so the current session is the first row, the newest
    // one.
    ASSERT_TRUE(w->currentSession(&session, &subject, &taskOf));
    EXPECT_EQ(session, 9);
    EXPECT_EQ(subject, QStringLiteral("Весенняя акция"));
    EXPECT_EQ(taskOf, task);
}

// The only planned address was accepted, so the unsent list is empty and its panel and buttons
// have no use.
TEST_F(MailingResultsTest, AllAcceptedHidesTheUnsentTools)
{
    const int task = addTask(QStringLiteral("Все дошли"));
    addContact(QStringLiteral("a@b.ru"));
    addResult(3, task, QStringLiteral("a@b.ru"), true);
    // The planned list is stored beforehand, with the same address as the result, so no planned
    // address is left without a result.
    conn.exec(QStringLiteral("insert into joPostFilterSession (Postmail, id_session, Id_shedulerTask) values ('a@b.ru', 3, %1)").arg(task));
    MailingResultsDialog* w = MailingResultsDialog::openWindow(3, QStringLiteral("Все дошли"), task);
    EXPECT_EQ(gridRows(w, "dxDbGrid"), QStringList{QStringLiteral("a@b.ru|01.01.2026 10:00")});
    EXPECT_TRUE(gridRows(w, "dxDBGridDer").isEmpty());
    EXPECT_TRUE(shown(w, "ppYes"));
    // isVisibleTo(w) is false when the widget or a parent of it below w is hidden, so the test
    // holds whether a button is hidden itself or along with its panel. It does not need the window
    // to be on screen.
    for (const char* hidden : {"ppNo", "btnFilter", "bbToSend", "bbToExcel"})
        EXPECT_FALSE(w->findChild<QWidget*>(QString::fromLatin1(hidden))->isVisibleTo(w)) << hidden;
}

// Covers a session that has results but no planned list yet: opening the window makes the list
// from the contacts in the filter's result.
TEST_F(MailingResultsTest, PlannedListComesFromTheFilterResult)
{
    const int task = addTask(QStringLiteral("Старая"));
    const int a = addContact(QStringLiteral("a@b.ru"));
    const int b = addContact(QStringLiteral("never@b.ru"));
    const int c = addContact(QStringLiteral("bad@b.ru"));
    // The filter's result of this program's session, as its mailing left it.
    main->mainADOConnection.exec(QStringLiteral("insert into FILTERS_RESULT (id_filters, id_contacts) values "
                                                "(%1, %2), (%1, %3), (%1, %4)").arg(filter).arg(a).arg(b).arg(c));
    addResult(4, task, QStringLiteral("a@b.ru"), true);
    addResult(4, task, QStringLiteral("bad@b.ru"), false);
    addResult(4, task, QStringLiteral("ghost@b.ru"), false);   // no contact holds it
    MailingResultsDialog* w = MailingResultsDialog::openWindow(4, QStringLiteral("Старая"), task);
    EXPECT_EQ(column(QStringLiteral("select Postmail from joPostFilterSession where id_session = 4 order by id")),
              (QStringList{QStringLiteral("a@b.ru"), QStringLiteral("never@b.ru"), QStringLiteral("bad@b.ru")}));
    QStringList unsent;
    // Keeps the address and the third column, "Нет в контактах", and leaves out the second one
    // between them.
    for (const QString& r : gridRows(w, "dxDBGridDer"))
        unsent << r.section('|', 0, 0) + QLatin1Char('|') + r.section('|', 2, 2);
    EXPECT_EQ(unsent, (QStringList{QStringLiteral("bad@b.ru|0"), QStringLiteral("ghost@b.ru|1"), QStringLiteral("never@b.ru|")}));
    for (const char* name : {"ppNo", "btnFilter", "bbToSend"})
        EXPECT_TRUE(w->findChild<QWidget*>(QString::fromLatin1(name))->isVisibleTo(w)) << name;
    // The row no contact holds is drawn red.
    auto* grid = w->findChild<GridView*>(QStringLiteral("dxDBGridDer"));
    for (int row : {0, 1}) {
        GridView::CellStyle cell;
        cell.sourceRow = row;
        cell.column = grid->columnByName(QStringLiteral("Адрес"));
        grid->cellStyleHook()(cell);
        EXPECT_EQ(cell.background == QColor(Qt::red), row == 1) << row;
    }
    // A second opening builds nothing more.
    delete w;
    // The list for session 4 now exists, so the count must stay at 3; adding it again would give
    // 6.
    MailingResultsDialog::openWindow(4, QString(), task);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from joPostFilterSession where id_session = 4")).toInt(), 3);
}

// Turns a list of unsent addresses into a filter whose conditions are spread over steps of at most
// four.
TEST_F(MailingResultsTest, FilterFromAListFourConditionsAStep)
{
    const int task = addTask(QStringLiteral("Фильтры"));
    // With 9 addresses the steps hold 4, 4 and 1 conditions; with 8 they hold 4 and 4. The closing
    // step is 3 both times, which is rows / 4 + 1 in whole numbers, so for exactly 8 rows it is a
    // step without conditions of its own.
    struct Case { int rows; QStringList steps; int closing; } cases[] = {
        {9, {QStringLiteral("1:4"), QStringLiteral("2:4"), QStringLiteral("3:1")}, 3},
        {8, {QStringLiteral("1:4"), QStringLiteral("2:4")}, 3},
    };
    for (const Case& c : cases) {
        // Sessions 109 and 108 keep the cases apart without deleting rows in between.
        const qint64 session = 100 + c.rows;
        for (int i = 1; i <= c.rows; ++i)
            addResult(session, task, QStringLiteral("u%1@b.ru").arg(i), false);
        // Takes the window's messages in place of a user. It is new for each case, so exactly one
        // message is expected below.
        ScriptedDialogs dialogs;
        MailingResultsDialog* w = MailingResultsDialog::openWindow(session, QStringLiteral("Фильтры"), task);
        // The argument true takes the unsent list and gives "_Errors_" in the name; false takes
        // the accepted one and gives "_Successfull_". The id of the new filter is returned.
        const int id = w->createFilter(true);
        ASSERT_GT(id, 0);
        const QString name = scalar(QStringLiteral("select name from FILTERS_NAME where id_filtersname = %1").arg(id)).toString();
        // Only the beginning of the name is compared; the part after the brace is left open, and
        // the full name is read back for the message check.
        EXPECT_TRUE(name.startsWith(QStringLiteral("Фильтры_Errors_{"))) << name.toStdString();
        EXPECT_EQ(column(QStringLiteral("select id_step || ':' || count(*) from filters where id_filtersname = %1 group by id_step order by id_step")
                             .arg(id)),
                  c.steps);
        EXPECT_EQ(column(QStringLiteral("select id_tree || ':' || id_step from Filters_Step where id_filtersname = %1").arg(id)),
                  QStringList{QStringLiteral("-1:%1").arg(c.closing)});
        // Each condition is stored twice over: in the words shown to the user (field caption,
        // "ИЛИ") and in the form for SQL (email, =, or). The value carries its quotes in both.
        EXPECT_EQ(column(QStringLiteral("select concat_ws('|', field_name, ifing, cr, andfield, field_realname, field_realifing, "
                                        "andfield_real, field_crreal, id_user) from filters where id_filtersname = %1 order by id limit 1")
                             .arg(id)),
                  QStringList{QStringLiteral("Почта|1|'u1@b.ru'|ИЛИ (одно из условий)|email|=|or|'u1@b.ru'|1")});
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Создан новый фильтр с адресами не попавшими в рассылку:\r") + name
                                                  + QStringLiteral("\r\rПроверьте фильтр и создайте задачу для повторной рассылки с этими адресами.")});
        delete w;
    }
}

// The counterpart for accepted addresses, followed by a run of the new filter to see that it
// selects the right contacts.
TEST_F(MailingResultsTest, FilterOfTheSuccessfulListFindsItsContacts)
{
    // Neither the task nor the window has a name here, so the filter's name begins with the
    // session number, 21.
    const int task = addTask(QString());
    const int quoted = addContact(QStringLiteral("o'neil@x.ru"));
    const int plain = addContact(QStringLiteral("p@x.ru"));
    addContact(QStringLiteral("other@x.ru"));
    addResult(21, task, QStringLiteral("o'neil@x.ru"), true);
    addResult(21, task, QStringLiteral("p@x.ru"), true);
    ScriptedDialogs dialogs;
    MailingResultsDialog* w = MailingResultsDialog::openWindow(21, QString(), task);
    const int id = w->createFilter(false);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(scalar(QStringLiteral("select name from FILTERS_NAME where id_filtersname = %1").arg(id)).toString()
                    .startsWith(QStringLiteral("21_Successfull_{")));
    EXPECT_EQ(column(QStringLiteral("select cr from filters where id_filtersname = %1 order by id").arg(id)),
              (QStringList{QStringLiteral("'o''neil@x.ru'"), QStringLiteral("'p@x.ru'")}));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().startsWith(QStringLiteral("Создан новый фильтр с адресами попавшими в рассылку:\r")));
    // The filter engine reads the quoted value back as the address.
    db::Query run(conn, QStringLiteral("exec SELECT_CONTACTS_IDFILTERS :@f, :@u"));
    run.bind(QStringLiteral("f"), id).bind(QStringLiteral("u"), 1).open();
    QList<int> found;
    for (; !run.eof(); run.next())
        found << run.fieldByName(QStringLiteral("id_contacts")).toInt();
    EXPECT_EQ(found, (QList<int>{quoted, plain}));
}

// Corrects one address from the window of session 32, checks both tables for both sessions, then
// exports the unsent list in two formats and reads the files back.
TEST_F(MailingResultsTest, CorrectionChangesEverySessionAndExportReadsBack)
{
    const int task = addTask(QStringLiteral("Правка"));
    addResult(31, task, QStringLiteral("typo@b.ru "), false);
    addResult(32, task, QStringLiteral("typo@b.ru"), false);
    addResult(32, task, QStringLiteral("other@b.ru"), false);
    conn.exec(QStringLiteral("insert into joPostFilterSession (Postmail, id_session, Id_shedulerTask) values "
                             "('typo@b.ru', 31, %1), ('typo@b.ru', 32, %1), ('other@b.ru', 32, %1)").arg(task));
    // The server refused them all for good.
    conn.exec(QStringLiteral("update joPostContacts set ReplyCode = 550"));
    ScriptedDialogs dialogs;
    // The answer has to be queued before correctAddress opens its input dialog.
    dialogs.queueInput(QStringLiteral("fixed@b.ru"));
    MailingResultsDialog* w = MailingResultsDialog::openWindow(32, QStringLiteral("Правка"), task);
    w->correctAddress(0);
    // The corrected address is one no server refused yet: the resend tries it.
    EXPECT_EQ(column(QStringLiteral("select Postmail || ':' || coalesce(ReplyCode, 0) from joPostContacts order by id")),
              (QStringList{QStringLiteral("fixed@b.ru:0"), QStringLiteral("fixed@b.ru:0"), QStringLiteral("other@b.ru:550")}));
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests().first().caption, QStringLiteral("Почтовый адрес"));
    EXPECT_EQ(dialogs.requests().first().text, QStringLiteral("Введите адрес:"));
    EXPECT_EQ(dialogs.requests().first().value, QStringLiteral("typo@b.ru"));
    EXPECT_EQ(column(QStringLiteral("select id_session || ':' || Postmail from joPostContacts order by id")),
              (QStringList{QStringLiteral("31:fixed@b.ru"), QStringLiteral("32:fixed@b.ru"), QStringLiteral("32:other@b.ru")}));
    EXPECT_EQ(column(QStringLiteral("select id_session || ':' || Postmail from joPostFilterSession order by id")),
              (QStringList{QStringLiteral("31:fixed@b.ru"), QStringLiteral("32:fixed@b.ru"), QStringLiteral("32:other@b.ru")}));
    // The open window shows the new address in the same row without being opened again.
    EXPECT_EQ(gridRows(w, "dxDBGridDer").value(0).section('|', 0, 0), QStringLiteral("fixed@b.ru"));

    // The directory and both exported files are removed when this object goes out of scope.
    QTemporaryDir dir;
    for (bool ods : {false, true}) {
        const QString path = dir.filePath(ods ? QStringLiteral("u.ods") : QStringLiteral("u.xlsx"));
        w->exportUnsent(path, ods);
        const sheet::Workbook book = sheet::readWorkbook(path);
        ASSERT_EQ(book.sheets.size(), 1);
        const sheet::Sheet& s = book.sheets.first();
        EXPECT_EQ(s.name, QStringLiteral("Unsent"));
        EXPECT_EQ(s.value(0, 0).toString(), QStringLiteral("Отчет: \"неотправленные по рассылке №32\""));
        EXPECT_EQ(s.value(0, 1).toString(), QStringLiteral("Дата: ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        EXPECT_EQ(s.value(0, 2).toString(), QStringLiteral("Пользователь: Администратор"));
        // The captions stand one row lower in the ods file than in the xlsx file, counted from 0.
        // The rows of data follow directly below them, so the checks are made relative to this
        // number.
        const int captions = ods ? 5 : 4;
        EXPECT_EQ(s.value(0, captions).toString(), QStringLiteral("Адрес"));
        EXPECT_EQ(s.value(2, captions).toString(), QStringLiteral("Нет в контактах"));
        EXPECT_TRUE(book.format(*s.cell(0, captions)).bold);
        EXPECT_TRUE(book.format(*s.cell(0, captions)).background.isValid());
        EXPECT_EQ(s.value(0, captions + 1).toString(), QStringLiteral("fixed@b.ru"));
        EXPECT_EQ(s.value(0, captions + 2).toString(), QStringLiteral("other@b.ru"));
        // No contact was added in this test, so the address is marked as missing from the
        // contacts.
        EXPECT_EQ(s.value(2, captions + 2).toString(), QStringLiteral("1"));
        EXPECT_GT(s.columnWidth(0), 0);
    }
}

// Resends from the results window to a local SMTP sink and expects the address to move from the
// unsent list to the accepted one.
TEST_F(MailingResultsTest, ResendButtonSendsAndRefreshes)
{
    SmtpSink sink;
    // The port is put into the text, with quotes, because exec() is given a finished statement
    // here and no bound values.
    conn.exec(QStringLiteral("insert into CONSTANTS_SENDING (id_user, IP_POSTSERVER, PostMail, Port, CheckTime, TimePost) "
                             "values (1, '127.0.0.1', 'crm@firm.ru', :p, 10, 5)").replace(QStringLiteral(":p"),
                                                                                     QStringLiteral("'%1'").arg(sink.port)));
    // The global settings are given the same server port and sender as the row above. Without user
    // name, password and authentication the sink is used with no login.
    smtpPostMail = QStringLiteral("crm@firm.ru");
    smtpPort = QString::number(sink.port);
    smtpUserName.clear();
    smtpPassword.clear();
    smtpAuthent = false;
    smtpSec = 0;
    smtpTimePost = 5;
    const int task = addTask(QStringLiteral("Повтор"));
    addContact(QStringLiteral("late@b.ru"));
    addResult(41, task, QStringLiteral("late@b.ru"), false);
    // The address is both planned and refused; it still counts as one unsent row, as the size
    // check below shows.
    conn.exec(QStringLiteral("insert into joPostFilterSession (Postmail, id_session, Id_shedulerTask) values ('late@b.ru', 41, %1)").arg(task));
    ScriptedDialogs dialogs;
    MailingResultsDialog* w = MailingResultsDialog::openWindow(41, QStringLiteral("Повтор"), task);
    ASSERT_EQ(gridRows(w, "dxDBGridDer").size(), 1);
    MailingRun* run = MailingRun::of(main.get());
    // The spy is connected before the click, so that the end of the run cannot slip by before
    // anyone listens.
    QSignalSpy done(run, &MailingRun::workerFinished);
    w->findChild<QPushButton*>(QStringLiteral("bbToSend"))->click();
    // wait() runs the event loop, which lets the signal and the refresh of the window be
    // delivered, and gives up after the set time.
    ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_EQ(sink.letters().size(), 1);
    // The same window is read again, not a new one: the finished run has refreshed both lists and
    // hidden the panel of unsent addresses.
    EXPECT_TRUE(gridRows(w, "dxDBGridDer").isEmpty());
    EXPECT_EQ(gridRows(w, "dxDbGrid").value(0).section('|', 0, 0), QStringLiteral("late@b.ru"));
    EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("ppNo"))->isHidden());
}

// The journal opens on today and counts days from 00:00:00 to their last second, for the current
// user only.
TEST_F(MailingResultsTest, ServerJournalTakesWholeDays)
{
    const QDate today = QDate::currentDate();
    db::Query ins(conn, QStringLiteral("insert into JoPostServer (PostServerMessage, Date, id_user) values (:@m, :@d, :@u)"));
    // The times lie on both sides of each limit: yesterday 23:59:59 and tomorrow 00:00 stay out,
    // today 00:00 and 23:59:59 come in. The line at noon is within the day but belongs to user 2.
    const struct { const char* text; QDateTime when; int user; } lines[] = {
        {"вчера", QDateTime(today.addDays(-1), QTime(23, 59, 59)), 1},
        {"утро", QDateTime(today, QTime(0, 0)), 1},
        {"полночь", QDateTime(today, QTime(23, 59, 59)), 1},
        {"завтра", QDateTime(today.addDays(1), QTime(0, 0)), 1},
        {"чужое", QDateTime(today, QTime(12, 0)), 2},
    };
    for (const auto& l : lines)
        ins.bind(QStringLiteral("m"), QString::fromUtf8(l.text)).bind(QStringLiteral("d"), l.when).bind(QStringLiteral("u"), l.user).execSQL();
    ScriptedDialogs dialogs;
    MailingLogWindow* w = MailingLogWindow::run();
    QStringList texts;
    for (const QString& r : gridRows(w, "dxDbGrid"))
        texts << r.section('|', 0, 0);
    // The later line comes first.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("полночь"), QStringLiteral("утро")}));
    w->findChild<QPushButton*>(QStringLiteral("bbShow"))->click();
    // The message about an empty result must not appear while there are rows to show.
    EXPECT_TRUE(dialogs.messages().isEmpty());
    auto* begin = w->findChild<QDateEdit*>(QStringLiteral("dtpBegin"));
    // The begin date moves first, so at no moment does it lie after the end date. The range from
    // five to three days ago holds no line.
    begin->setDate(today.addDays(-5));
    w->findChild<QDateEdit*>(QStringLiteral("dtpEnd"))->setDate(today.addDays(-3));
    w->findChild<QPushButton*>(QStringLiteral("bbShow"))->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Значений для вывода не найдено.")});
    EXPECT_EQ(w->rowCount(), 0);
}

// Triggers each menu item and checks that its window then exists.
TEST_F(MailingResultsTest, MenuItemsOpenTheWindows)
{
    conn.exec(QStringLiteral("select * from SELECT_SENDING(1)"));
    // Each item is paired with a function that asks for its window, since the windows are of
    // different classes.
    const struct { const char* item; std::function<bool()> open; } cases[] = {
        {"mmJournResPost", [] { return bool(MailingResultsJournalWindow::instance()); }},
        {"mmTaskJourn", [] { return bool(MailingLogWindow::instance()); }},
        {"mmCheckAdress", [] { return bool(AddressCheckWindow::instance()); }},
        {"mmPostMove", [] { return bool(MailingSettingsWindow::instance()); }},
    };
    for (const auto& c : cases) {
        QAction* a = main->menuItem(QString::fromLatin1(c.item));
        ASSERT_TRUE(a) << c.item;
        a->trigger();
        // The window need not be there when trigger() returns, so events are processed until it
        // appears, at most 50 times; a missing window then fails the test instead of hanging it.
        for (int i = 0; i < 50 && !c.open(); ++i)
            QApplication::processEvents();
        EXPECT_TRUE(c.open()) << c.item;
    }
    // TearDown does not remove this window, so it is done here.
    delete MailingSettingsWindow::instance();
}

// A colleague on an ordinary login opens the results of his own mailing:
// its planned list is made from the filter's result, and a corrected
// address changes his sessions, not a colleague's.
TEST_F(MailingResultsTest, AColleagueWorksTheResultsOfHisOwnMailing)
{
    const int task = addTask(QStringLiteral("Коллеги"));
    const int a = addContact(QStringLiteral("typo@b.ru"));
    const int worker = addUser(QStringLiteral("worker"), {2});
    // Role 2 gets access to tree node 1, where addContact puts its contacts, and to every
    // registered field. Without these rights the worker's login could not be expected to see the
    // address.
    conn.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (1, 2, 1, 0); "
                             "insert into tColumnRole (id_role, id_column) select 2, id from Field_Name"));
    // The same address in a session of user 1, which the worker's correction must leave alone.
    addResult(52, task, QStringLiteral("typo@b.ru"), false);
    // Session 52 gets a planned list but the worker's session 51 does not, so opening its results
    // has to make one under his login.
    conn.exec(QStringLiteral("insert into joPostFilterSession (Postmail, id_session, Id_shedulerTask) values ('typo@b.ru', 52, %1); "
                             "insert into joPostContacts (id_session, id_user, curdate, Postmail, Successful, Id_shedulerTask) "
                             "values (51, %2, localtimestamp, 'typo@b.ru', 0, %1)").arg(task).arg(worker));
    // Only the program's connection changes to the ordinary login; conn stays as it was and is
    // used for the checks. The sign-in needs the new connection, so it follows the opening.
    main->mainADOConnection.close();
    main->mainADOConnection.open(testdb::loginParams(params, makeLogin(QStringLiteral("tx_results")).name(), QStringLiteral("pw")));
    signInAs(main->mainADOConnection, worker);
    currentUserId = worker;
    // The filter's result of his program's session, as his mailing left it.
    main->mainADOConnection.exec(QStringLiteral("insert into FILTERS_RESULT (id_filters, id_contacts) values (%1, %2)")
                                     .arg(filter).arg(a));
    ScriptedDialogs dialogs;
    MailingResultsDialog* w = MailingResultsDialog::openWindow(51, QStringLiteral("Коллеги"), task);
    // Opening may end without a window, and the calls below need one.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(column(QStringLiteral("select Postmail from joPostFilterSession where id_session = 51")),
              QStringList{QStringLiteral("typo@b.ru")});
    dialogs.queueInput(QStringLiteral("fixed@b.ru"));
    w->correctAddress(0);
    // A refusal by the database would be likely to show as a message; the text is printed if there
    // is one.
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    // Only session 51 changes. In the correction test above both sessions changed, since both
    // belonged to the same user.
    EXPECT_EQ(column(QStringLiteral("select id_session || ':' || Postmail from joPostFilterSession order by id_session")),
              (QStringList{QStringLiteral("51:fixed@b.ru"), QStringLiteral("52:typo@b.ru")}));
    EXPECT_EQ(column(QStringLiteral("select id_session || ':' || Postmail from joPostContacts order by id_session")),
              (QStringList{QStringLiteral("51:fixed@b.ru"), QStringLiteral("52:typo@b.ru")}));
}
