/*
 * Checks the import of a day's currency rates from an XML service into the Currency table, by way
 * of the helper, the import function itself, the main window's start-up and the currency guide. A
 * local HTTP server shared by the whole suite plays the service: a test puts a document there for
 * a date, starts an import for that date and compares the stored rows and the messages shown.
 * Since the server outlives each test, the tests keep to different dates. The service's address is
 * read from the registry setting RatesService, which SetUp points at the server and TearDown at a
 * dead address.
 */
#include "guides/CurrencyGuideDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/RatesImport.h"
#include "shell/ExchangeRates.h"
#include "shell/OutsideAddresses.h"
#include "shell/Session.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/support/Waits.h"
#include "tests/mailhelpers/Fixtures.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One rate as the document spells it: all three are texts, and the value has a decimal comma, as
// in "16,0102".
struct Valute {
    const char* code;
    const char* nominal;
    const char* value;
};

// The Date attribute and the CharCode are the same whatever is asked for. The tests for other days
// therefore pass only if the day comes from the caller, and the currency from NumCode.
QByteArray ratesDocument(const QList<Valute>& rates)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<ValCurs Date=\"02.03.2024\" name=\"Foreign Currency Market\">\n";
    for (const Valute& v : rates)
        doc += QByteArray("<Valute ID=\"R0\"><NumCode>") + v.code + "</NumCode><CharCode>XXX</CharCode><Nominal>" + v.nominal
               + "</Nominal><Name>Валюта</Name><Value>" + v.value + "</Value></Valute>\n";
    return doc + "</ValCurs>\n";
}

} // namespace

class Rates : public WorkspaceTest {
protected:
    // One server serves all tests of the suite; it is made before the first SetUp, which already
    // needs its address.
    static void SetUpTestSuite() { server = std::make_unique<HttpFixture>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), server->address());
        // Starts from an empty table, so that the rows a test finds are those its own imports
        // stored.
        run(QStringLiteral("delete from Currency"));
    }
    void TearDown() override
    {
        // Some tests leave another address or none in the setting, so it is set again here rather
        // than trusted to be what SetUp wrote.
        Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), deadAddress());
        WorkspaceTest::TearDown();
    }
    // Every stored row as "base code units price", by currency code.
    QStringList rows(const QDate& day)
    {
        // Duplicates are not merged: a rate stored twice gives two equal lines side by side and
        // fails the comparison. The cast makes the day a midnight timestamp, so a row stored with
        // another time would not be found.
        db::Query q(conn, QStringLiteral("select concat_ws(' ', BaseCode, CodeCurrency, BaseValue, CurrencyValue) as r "
                                         "from Currency where DateCurrency = cast(:@d as timestamp) order by CodeCurrency, id"));
        q.bind(QStringLiteral("d"), day).open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("r")).toString();
        return out;
    }

    static std::unique_ptr<HttpFixture> server;
};

// A static member that is not inline needs this one definition outside the class.
std::unique_ptr<HttpFixture> Rates::server;

TEST_F(Rates, EachRateIsStoredOnceWithItsNominalAndTheRoubleRowFirst)
{
    const QDate day(2024, 3, 2);
    server->putRates(QStringLiteral("02.03.2024"), ratesDocument({{"840", "1", "16,0102"}, {"392", "100", "60,5"}}));
    // Hides every currency first, so that the check of Visible below can only pass if the import
    // itself shows the rouble again.
    run(QStringLiteral("update CurrencyCodeName set Visible = 0"));
    helper->insertCurrencyRub(day);
    helper->insertCurrencyRub(day);
    // The nominal is stored beside the price and not divided into it: "100" and "60,5" for 392
    // become 100.0000 units at 60.5000.
    const QStringList expected{"643 392 100.0000 60.5000", "643 643 1.0000 1.0000", "643 840 1.0000 16.0102"};
    EXPECT_EQ(rows(day), expected);
    EXPECT_EQ(scalar(QStringLiteral("select Visible from CurrencyCodeName where CurrencyCode = 643")).toInt(), 1);
    EXPECT_TRUE(dialogs.messages().isEmpty());

    // A rate that arrives later is added; the stored ones stay as they are.
    run(QStringLiteral("update Currency set CurrencyValue = 99 where CodeCurrency = 840"));
    // The service now offers 17,0 for 840 while the table holds 99. Only 978, which the day lacks,
    // may be added.
    server->putRates(QStringLiteral("02.03.2024"), ratesDocument({{"840", "1", "17,0"}, {"978", "1", "18,25"}}));
    helper->insertCurrencyRub(day);
    EXPECT_EQ(rows(day), (QStringList{"643 392 100.0000 60.5000", "643 643 1.0000 1.0000", "643 840 1.0000 99.0000",
                                      "643 978 1.0000 18.2500"}));
}

TEST_F(Rates, TwoClientsImportingOneDateAtOnceStoreEachRateOnce)
{
    const QDate day(2024, 3, 4);
    server->putRates(QStringLiteral("04.03.2024"),
                     ratesDocument({{"840", "1", "91,1"}, {"978", "1", "99,2"}, {"156", "10", "12,6"}}));
    const QString address = server->address();
    // Each thread opens a connection of its own, so the two imports are separate sessions to the
    // server. The captured references stay valid because both threads are waited for before the
    // test goes on.
    auto import = [&] {
        db::Connection own;
        own.open(params);
        shared::importRates(own, day, address, 20);
    };
    // The rows are not deleted between rounds: once the rates are stored, the later rounds must
    // find them and add nothing.
    for (int round = 0; round < 8; ++round) {
        QThread* a = QThread::create(import);
        QThread* b = QThread::create(import);
        a->start();
        b->start();
        // Both threads must have ended before they are deleted, as destroying a running QThread
        // aborts the program.
        a->wait();
        b->wait();
        delete a;
        delete b;
    }
    // The rouble's row is in no document, yet it is expected here once, so importRates() adds it
    // too and must guard it like the rates.
    EXPECT_EQ(rows(day), (QStringList{"643 156 10.0000 12.6000", "643 643 1.0000 1.0000", "643 840 1.0000 91.1000",
                                      "643 978 1.0000 99.2000"}));
}

// The rouble's row is expected in every case, as it does not depend on the document. In the last
// case 978 has no Value: 840 before it stays stored, while 156 after it is left out although it is
// complete.
TEST_F(Rates, DocumentsWithoutUsableRates)
{
    struct Case {
        const char* name;
        QByteArray doc;
        QStringList stored;
    } const cases[] = {
        {"empty ValCurs", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ValCurs Date=\"05.03.2024\"></ValCurs>",
         {"643 643 1.0000 1.0000"}},
        {"not a rate document", "<html><body>Сервис недоступен</body></html>", {"643 643 1.0000 1.0000"}},
        {"a short currency ends the import",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ValCurs><Valute><NumCode>840</NumCode><CharCode>USD</CharCode><Nominal>1</Nominal><Name>Доллар</Name><Value>1,5</Value></Valute>"
         "<Valute><NumCode>978</NumCode><CharCode>EUR</CharCode><Nominal>1</Nominal><Name>Евро</Name></Valute>"
         "<Valute><NumCode>156</NumCode><CharCode>CNY</CharCode><Nominal>1</Nominal><Name>Юань</Name><Value>2,5</Value></Valute></ValCurs>",
         {"643 643 1.0000 1.0000", "643 840 1.0000 1.5000"}},
    };
    for (const Case& c : cases) {
        // All cases use the same day, so the rows of the one before must go.
        run(QStringLiteral("delete from Currency"));
        server->putRates(QStringLiteral("05.03.2024"), c.doc);
        helper->insertCurrencyRub(QDate(2024, 3, 5));
        EXPECT_EQ(rows(QDate(2024, 3, 5)), c.stored) << c.name;
    }
    // The downloads themselves succeeded, and a document without rates is no reason for a message.
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(Rates, RatesTakeTheCompanysBaseCurrency)
{
    run(QStringLiteral("update ProjectsBaseCurrency set BaseCurrencyCode = 978"));
    server->putRates(QStringLiteral("06.03.2024"), ratesDocument({{"840", "1", "1,08"}}));
    helper->insertCurrencyRub(QDate(2024, 3, 6));
    // The second import must recognise the rates stored under base 978, or 840 would appear twice.
    // The rouble's own row keeps 643 as its base.
    helper->insertCurrencyRub(QDate(2024, 3, 6));
    EXPECT_EQ(rows(QDate(2024, 3, 6)), (QStringList{"643 643 1.0000 1.0000", "978 840 1.0000 1.0800"}));
}

TEST_F(Rates, AnUnreachableServiceIsReportedAndTheRoubleRowStays)
{
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), deadAddress());
    helper->insertCurrencyRub(QDate(2024, 3, 7));
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Не смог скачать файл:\nhttp://127.0.0.1:9/scripts/XML_daily.asp?date_req=07.03.2024")});
    EXPECT_EQ(rows(QDate(2024, 3, 7)), QStringList{"643 643 1.0000 1.0000"});
    // A date the service has no document for.
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), server->address() + QStringLiteral("/"));
    // Drops the first message, so that the next comparison sees only the second. The setting now
    // ends in a slash, yet the address expected in the message has just one slash before
    // "scripts".
    dialogs.clear();
    helper->insertCurrencyRub(QDate(2024, 3, 8));
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Не смог скачать файл:\n") + server->address() + QStringLiteral("/scripts/XML_daily.asp?date_req=08.03.2024")});
}

TEST_F(Rates, TheStartUpImportsOffTheGuiThread)
{
    server->putRates(QStringLiteral("09.03.2024"), ratesDocument({{"840", "1", "90,0"}}));
    main->insertCurrencyRub(QDate(2024, 3, 9));
    // The running import is a child of the main window and is found by its object name. The rows
    // may be read only after wait(), since they are written in the other thread.
    auto* import = main->findChild<ExchangeRatesImport*>(QStringLiteral("RatesImport"));
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(import->wait(testwait::hungMs));
    EXPECT_EQ(rows(QDate(2024, 3, 9)), (QStringList{"643 643 1.0000 1.0000", "643 840 1.0000 90.0000"}));

    // A failed download's message reaches the GUI thread.
    Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), deadAddress());
    main->insertCurrencyRub(QDate(2024, 3, 10));
    // The first import may still be a child of the window, so all of them are waited for; wait()
    // returns at once for one that has ended.
    for (ExchangeRatesImport* i : main->findChildren<ExchangeRatesImport*>(QStringLiteral("RatesImport")))
        ASSERT_TRUE(i->wait(testwait::hungMs));
    // The message is handed over as an event to the GUI thread, which has been blocked in wait();
    // without this pass it would not be shown yet.
    QApplication::processEvents();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Не смог скачать файл:\nhttp://127.0.0.1:9/scripts/XML_daily.asp?date_req=10.03.2024")});
}

// The currency guide asks the rate service for a day without rates only when
// the company's currency download is switched on and the service's address
// is set; otherwise it stores the rouble's row alone and says what to set and
// where. The service holds the day's rates all along, so a download would show.
TEST_F(Rates, TheGuideDownloadsOnlyWhenSwitchedOnAndGivenTheServiceAddress)
{
    const struct {
        const char* what;
        int switchedOn;
        bool addressSet;
        // Each case has a day of its own: the guide asks the service only for a day without rates,
        // so rows left by another case would hide the difference.
        QDate day;
        bool downloads;
    } cases[] = {
        {"neither", 0, false, QDate(2024, 4, 1), false},
        {"address only", 0, true, QDate(2024, 4, 2), false},
        {"switch only", 1, false, QDate(2024, 4, 3), false},
        {"both", 1, true, QDate(2024, 4, 4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->putRates(c.day.toString(QStringLiteral("dd.MM.yyyy")), ratesDocument({{"840", "1", "90,0"}}));
        run(QStringLiteral("delete from SCH; insert into SCH (id, CurrencyValue) values (1, %1)").arg(c.switchedOn));
        // The session remembers the module switches; without this the guide would go by the value
        // of the case before.
        session::forgetModuleSwitches();
        Registry(QStringLiteral("Currency")).writeString(QStringLiteral("RatesService"), c.addressSet ? server->address() : QString());
        dialogs.clear();
        CurrencyGuideDialog guide;
        // The results are checked straight after this call, so the guide must have finished the
        // download, or refused it, when showDay() returns.
        guide.showDay(c.day);
        if (c.downloads) {
            EXPECT_EQ(dialogs.messages(), QStringList());
            EXPECT_EQ(rows(c.day), (QStringList{"643 643 1.0000 1.0000", "643 840 1.0000 90.0000"}));
            continue;
        }
        EXPECT_EQ(rows(c.day), QStringList{"643 643 1.0000 1.0000"});
        // Stops the test here when there is no message, because first() needs a list that is not
        // empty.
        ASSERT_EQ(dialogs.messages().size(), 1);
        const QString message = dialogs.messages().first();
        EXPECT_EQ(message, shared::ratesDownloadRefusal());
        // What to set, and where: the switch of the company, else the setting.
        EXPECT_TRUE(message.contains(c.switchedOn ? QStringLiteral("[Currency]") : QStringLiteral("«Автоматически загружать курсы валют»")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("RatesService"))) << message.toStdString();
        // The message names the setting but must not quote any service address.
        EXPECT_FALSE(message.contains(QStringLiteral("http"))) << message.toStdString();
    }
    // The next test must not inherit the switches read here.
    session::forgetModuleSwitches();
}

// A colleague on an ordinary login whose role shows him the currency guide
// (and so the start-up's download) stores the day's rates and chooses the
// main currencies.
TEST_F(Rates, AColleagueWithTheCurrencyGuideStoresRates)
{
    const QDate day(2024, 4, 8);
    server->putRates(QStringLiteral("08.04.2024"), ratesDocument({{"840", "1", "90,0"}}));
    run(QStringLiteral("delete from SCH; insert into SCH (id, CurrencyValue) values (1, 1)"));
    session::forgetModuleSwitches();
    const int worker = addUser(QStringLiteral("worker"), {2});
    // Gives the menu item to role 2, the role the worker has just been given.
    run(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (156, 2)"));
    // The preparation is done by now; the import and the guide below are what runs under the
    // worker's login.
    startAsLogin(worker, QStringLiteral("tarvix_user"));
    helper->insertCurrencyRub(day);
    EXPECT_EQ(rows(day), (QStringList{"643 643 1.0000 1.0000", "643 840 1.0000 90.0000"}));
    CurrencyGuideDialog guide;
    // Lists the currencies that are not marked as main too, so that both stored rows, 643 and 840,
    // can be ticked or unticked.
    guide.setMainOnly(false);
    guide.showDay(day);
    ASSERT_EQ(guide.rows->rowCount(), 2);
    const QString dollar = scalar(QStringLiteral("select min(id) from CurrencyCodeName where CurrencyCode = 840")).toString();
    // Ticks the dollar and unticks the rouble. The import had made the rouble visible, so both the
    // 0 and the 1 expected below must come from the guide's writes.
    for (int r = 0; r < 2; ++r)
        guide.setMainCurrency(r, guide.rows->item(r, CurrencyGuideDialog::colCnId)->text() == dollar);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(CurrencyCode || ':' || Visible, ',' order by CurrencyCode) "
                                    "from CurrencyCodeName where CurrencyCode in (643, 840)")).toString(),
              QStringLiteral("643:0,840:1"));
    session::forgetModuleSwitches();
}
