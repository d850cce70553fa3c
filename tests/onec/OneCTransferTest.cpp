#include "tests/support/ServerFailures.h"
#include "tests/onec/OneCFixture.h"

#include "platform/db/Query.h"
#include "platform/onec/ODataConnector.h"
#include "tests/support/Waits.h"

#include <atomic>
#include <thread>

using OneCTransfer = OneCTest;

namespace {

const QString kQuery = QStringLiteral(
    "ВЫБРАТЬ \r\nКонтрагенты.Наименование как Наименование1, \r\nКонтрагенты.Оборот как Оборот2, \r\n"
    "Контрагенты.ДатаРегистрации как ДатаРегистрации3, \r\nКонтрагенты.Город как Город4, \r\nКонтрагенты.Активен как Активен5"
    "\r\n ИЗ \r\nСправочник.Контрагенты КАК Контрагенты \r\n");

const QList<QStringList> kFields{
    {QStringLiteral("Edit1"), QStringLiteral("Наименование"), QStringLiteral("Строка")},
    {QStringLiteral("Edit4"), QStringLiteral("Оборот"), QStringLiteral("Строка")},
    {QStringLiteral("DateEdit1"), QStringLiteral("ДатаРегистрации"), QStringLiteral("Дата")},
    {QStringLiteral("Edit2"), QStringLiteral("Город"), QStringLiteral("Строка")},
    {QStringLiteral("Edit5"), QStringLiteral("Активен"), QStringLiteral("Булево")},
};

} // namespace

// Each element becomes a contact with the conversions of its columns; the
// code moves on, so that a second run right after finds nothing.
TEST_F(OneCTransfer, RowsBecomeContactsWithTheirConversions)
{
    const int folder = addFolder(QStringLiteral("Из 1С"));
    saveSettings(kQuery, folder, kFields);
    link(*base);
    const OneCTransferEngine::TransferResult r = transfer();
    ASSERT_TRUE(r.done) << r.error.toStdString();
    EXPECT_EQ(r.rows, 3);
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(contactsIn(folder), 3);

    const auto value = [&](const QString& name, const QString& column) {
        return scalar(QStringLiteral("select %1 from Contacts where Edit1 = '%2'").arg(column, name));
    };
    EXPECT_DOUBLE_EQ(value(QStringLiteral("Ромашка"), QStringLiteral("Edit4")).toDouble(), 1234.5);   // "1 234,5"
    EXPECT_TRUE(value(QStringLiteral("Василёк"), QStringLiteral("Edit4")).isNull());                    // empty text
    EXPECT_EQ(value(QStringLiteral("Ромашка"), QStringLiteral("DateEdit1")).toDateTime(), QDateTime(QDate(2015, 3, 10), QTime(0, 0)));
    EXPECT_EQ(value(QStringLiteral("Василёк"), QStringLiteral("DateEdit1")).toDateTime(), QDateTime(QDate(2021, 12, 1), QTime(9, 30)));
    EXPECT_EQ(value(QStringLiteral("Лютик"), QStringLiteral("DateEdit1")).toDateTime().date(), QDate(1900, 1, 1));   // 1900 not written
    EXPECT_EQ(value(QStringLiteral("Ромашка"), QStringLiteral("Edit5")).toInt(), 1);   // True
    EXPECT_EQ(value(QStringLiteral("Лютик"), QStringLiteral("Edit5")).toInt(), 0);     // False
    // Guide values: one MultiGuide row for "Москва", used by both contacts;
    // the empty value writes nothing.
    EXPECT_EQ(count(QStringLiteral("select count(*) from MultiGuide where lower(FieldName) = 'edit2'")), 1);
    const QString moscow = scalar(QStringLiteral("select id from MultiGuide where lower(FieldName) = 'edit2' and Value = 'Москва'")).toString();
    EXPECT_EQ(value(QStringLiteral("Ромашка"), QStringLiteral("Edit2")).toString(), moscow);
    EXPECT_EQ(value(QStringLiteral("Василёк"), QStringLiteral("Edit2")).toString(), moscow);
    EXPECT_EQ(value(QStringLiteral("Лютик"), QStringLiteral("Edit2")).toString(), QString());
    EXPECT_EQ(scalar(QStringLiteral("select CODE from \"1c_code\"")).toString(), QStringLiteral("000000003"));

    const OneCTransferEngine::TransferResult again = transfer();
    EXPECT_TRUE(again.done);
    EXPECT_EQ(again.rows, 0);
    EXPECT_EQ(contactsIn(folder), 3);
}

// Without a folder the rows are counted and none is written; after a start
// code only the later elements come.
TEST_F(OneCTransfer, FolderZeroCountsAndStartCodeSkips)
{
    saveSettings(kQuery, 0, kFields);
    link(*base);
    const int before = count(QStringLiteral("select count(*) from Contacts"));
    const OneCTransferEngine::TransferResult r = transfer();
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), before);

    const int folder = addFolder(QStringLiteral("Из 1С"));
    saveSettings(kQuery, folder, kFields, QStringLiteral("000000002"));
    const OneCTransferEngine::TransferResult later = transfer();
    EXPECT_EQ(later.rows, 1);
    EXPECT_EQ(scalar(QStringLiteral("select c.Edit1 from Contacts c join linksTreeContacts l on l.id_contacts = c.id_contacts "
                                    "where l.id_tree = %1").arg(folder)).toString(),
              QStringLiteral("Василёк"));
}

// The base breaking off on the second page: nothing is written and the code
// stays where it was.
TEST_F(OneCTransfer, BreakOffPartWayWritesNothing)
{
    OneCBase breaking(QStringLiteral("break"));
    const int folder = addFolder(QStringLiteral("Из 1С"));
    saveSettings(kQuery, folder, kFields);
    link(breaking);
    dynamic_cast<onec::ODataConnector&>(OneCTransferEngine::instance()->connector()).setPageSize(2);
    const int before = count(QStringLiteral("select count(*) from Contacts"));
    const OneCTransferEngine::TransferResult r = transfer();
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("Ответ базы 1С не получен"))) << r.error.toStdString();
    EXPECT_EQ(r.rows, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), before);
    EXPECT_EQ(contactsIn(folder), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MultiGuide where lower(FieldName) = 'edit2'")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select CODE from \"1c_code\"")).toString(), QStringLiteral("000000000"));
}

// A column that cannot take its value is reported; the contact keeps the
// others. A second transfer while one runs is refused.
TEST_F(OneCTransfer, ColumnFailureIsReportedAndConcurrentRunRefused)
{
    const int folder = addFolder(QStringLiteral("Из 1С"));
    saveSettings(QStringLiteral("ВЫБРАТЬ Контрагенты.ИНН как ИНН1, Контрагенты.Наименование как Наименование2 "
                                "ИЗ Справочник.Контрагенты КАК Контрагенты"),
                 folder,
                 {{QStringLiteral("Edit5"), QStringLiteral("ИНН"), QStringLiteral("Строка")},
                  {QStringLiteral("Edit1"), QStringLiteral("Наименование"), QStringLiteral("Строка")}});
    link(*base);

    db::Connection other;
    other.open(params);
    other.beginTrans();
    other.exec(QStringLiteral("select pg_advisory_xact_lock(hashtext('tarvix 1C transfer'))"));
    const OneCTransferEngine::TransferResult busy = transfer();
    EXPECT_FALSE(busy.done);
    EXPECT_EQ(busy.error, QStringLiteral("Перенос из 1С уже выполняется. Дождитесь его окончания."));
    other.rollbackTrans();

    const OneCTransferEngine::TransferResult r = transfer();
    ASSERT_TRUE(r.done) << r.error.toStdString();
    EXPECT_EQ(contactsIn(folder), 3);
    EXPECT_FALSE(r.warnings.isEmpty());
    EXPECT_TRUE(r.warnings.first().startsWith(QStringLiteral("Edit5")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where Edit1 in ('Ромашка', 'Лютик', 'Василёк')")), 3);
}

// The server fails the transfer once every row is written, while it waits
// to store the new code (another session holds its row): its connection is
// ended, or the wait runs out. The transfer tells in Russian what happened;
// it is one transaction, so nothing is kept, no row is reported as refused
// and the code stays; the next transfer brings every element once.
TEST_F(OneCTransfer, AServerFailureKeepsNothingAndTheNextTransferBringsEveryRow)
{
    const int folder = addFolder(QStringLiteral("Из 1С"));
    saveSettings(kQuery, folder, kFields);
    link(*base);
    for (const auto& c : serverfailure::cases()) {
        SCOPED_TRACE(c.why.toStdString());
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, true);
        db::Connection blocker;
        blocker.open(params);
        const int blockerPid =
            db::Query(blocker, QStringLiteral("select pg_backend_pid() as p")).run().fieldByName(QStringLiteral("p")).toInt();
        blocker.exec(QStringLiteral("BEGIN"));
        blocker.exec(QStringLiteral("select CODE from \"1c_code\" for update"));

        std::atomic<bool> over{false};
        OneCTransferEngine::TransferResult r;
        std::thread worker([&] {
            r = transfer();
            over = true;
        });
        if (c.kind == serverfailure::Kind::ConnectionEnded) {
            db::Connection watcher;
            watcher.open(params);
            int pid = 0;
            EXPECT_TRUE(testwait::until([&] {
                db::Query q(watcher, QStringLiteral("select coalesce(max(pid), 0) as pid from pg_stat_activity where datname = :@d "
                                                    "and application_name = 'Tarvix CRM (1C)'"));
                q.setParam(QStringLiteral("d"), dbName);
                pid = q.run().fieldByName(QStringLiteral("pid")).toInt();
                return pid != 0 || over;
            }));
            EXPECT_TRUE(testwait::waitsForLock(watcher, pid, blockerPid, [&] { return bool(over); }));
            // Every row is written (uncommitted) by now.
            EXPECT_TRUE(testwait::statementSeen(watcher, QStringLiteral("update \"1c_code\"%"), true, pid));
            // The ended session has let go of the transfer's lock.
            EXPECT_TRUE(serverfailure::endSession(watcher, pid));
        }
        worker.join();
        blocker.exec(QStringLiteral("ROLLBACK"));
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, false);
        EXPECT_FALSE(r.done);
        EXPECT_EQ(r.error, c.why + QLatin1Char('.'));
        EXPECT_EQ(r.rows, 0);
        EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(contactsIn(folder), 0);
        EXPECT_EQ(scalar(QStringLiteral("select CODE from \"1c_code\"")).toString(), QStringLiteral("000000000"));
    }
    const OneCTransferEngine::TransferResult r = transfer();
    ASSERT_TRUE(r.done) << r.error.toStdString();
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(contactsIn(folder), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where Edit1 in ('Ромашка', 'Лютик', 'Василёк')")), 3);
    EXPECT_EQ(scalar(QStringLiteral("select CODE from \"1c_code\"")).toString(), QStringLiteral("000000003"));
}
