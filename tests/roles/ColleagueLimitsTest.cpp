// What a colleague with his own ordinary login (a member of tarvix_user only,
// signed in as a CRM user outside the administrators' role) and psql cannot
// do to the others: write stock and orders without the rights of their
// windows, reserve more than is on hand or in another's name, take back or
// cut short the count of his password guesses, keep the others waiting on
// his locks, or read the company mailbox's password.
#include "platform/db/Query.h"
#include "shell/Messages.h"
#include "sql/installer/UpgradeSteps.h"
#include "tests/roles/SqlOutcome.h"
#include "tests/support/PgFixture.h"

#include <QTest>
#include <future>

using sqloutcome::failure;
using sqloutcome::scalarOn;

namespace {

// The SQLSTATE and the message a statement fails with ("" when it succeeds).
QString attemptOutcome(db::Connection& c, const QString& sql)
{
    try {
        c.exec(sql);
        return QString();
    } catch (const db::DbError& e) {
        return e.sqlState() + QLatin1Char(' ') + e.message();
    }
}

} // namespace

// CRM users: 1 (the administrator), clerk (role 2: no warehouse or order
// right) and keeper (role 3: the windows "Склад", "Новый заказ" and "Список
// заказов"), each on an ordinary login of his own. A position with 10 units
// on hand and an order of the administrator's for a contact both roles see.
class ColleagueLimits : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        run("select CHANGE_PASSWORD_ID('admin-pw', 1)");
        clerk = addUser(QStringLiteral("clerk"), {2});
        keeper = addUser(QStringLiteral("keeper"), {3});
        run(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (161, 3), (81, 3), (82, 3)"));
        const int folder = scalarOn(conn, QStringLiteral("insert into tree (name, id_parent, id_user, IntSort) "
                                                         "values ('Клиенты', 1, 1, 0) returning id_tree")).toInt();
        run(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values "
                           "(%1, 1, 1, 0), (%1, 2, 1, 0), (%1, 3, 1, 0), (1, 2, 1, 0), (1, 3, 1, 0)").arg(folder));
        contact = insertContact({});
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(folder).arg(contact));
        position = scalarOn(conn, QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                                                 "values ('Стул', '', 0, '') returning id")).toInt();
        run(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp, BitDelete, id_contacts) "
                           "values (%1, 1, 10, now(), 0, %2)").arg(position).arg(contact));
        order = scalarOn(conn, QStringLiteral("insert into Orders (name, cost, date_begin, id_contacts) "
                                              "values ('1', 500, now(), %1) returning id").arg(contact)).toInt();
        run(QStringLiteral("insert into OrderPositions (id_order, id_position, kol, price) values (%1, %2, 5, 100)")
                .arg(order).arg(position));
    }

    void run(const QString& sql) { conn.exec(sql); }
    void run(const char* sql) { conn.exec(QString::fromUtf8(sql)); }

    // A new connection of a new ordinary login, signed in as `user` (0: not
    // signed in).
    db::Connection& colleague(int user)
    {
        sessions.push_back(std::make_unique<db::Connection>());
        sessions.back()->open(makeLogin(QStringLiteral("tx_col")).params(dbName));
        if (user)
            signInAs(*sessions.back(), user);
        return *sessions.back();
    }

    int clerk = 0, keeper = 0, contact = 0, position = 0, order = 0;
    std::vector<std::unique_ptr<db::Connection>> sessions;
};

// Without the right of a window, none of its writes goes through; with it,
// what the window does goes through and nothing more. Every attempt leaves
// the stock, the reserve and the orders as they were.
TEST_F(ColleagueLimits, StockAndOrdersAreWrittenOnlyWithTheRightsOfTheirWindows)
{
    db::Connection& clerkConn = colleague(clerk);
    db::Connection& keeperConn = colleague(keeper);
    const QString reserveMillion = QStringLiteral("insert into nWarehouseReserve (id_warehouse, id_contacts, Oper, amount, "
                                                  "FlagDelete) values (%1, %2, 0, 1000000, 0)").arg(position).arg(contact);
    const struct {
        const char* attempt;
        db::Connection& on;
        QString sql;
        const char* refused;   // the start of the refusal: SQLSTATE and message
    } cases[] = {
        {"clerk issues 1,000 units", clerkConn,
         QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp) values (%1, 2, 1000, now())").arg(position),
         "42501 Недостаточно прав: добавление строк таблицы nwarehouse"},
        {"clerk erases every stock movement", clerkConn, QStringLiteral("delete from nWarehouse"),
         "42501 Недостаточно прав: удаление строк таблицы nwarehouse"},
        {"clerk marks every stock movement deleted", clerkConn, QStringLiteral("update nWarehouse set BitDelete = 1"),
         "42501 Недостаточно прав: изменение «bitdelete» в таблице nwarehouse"},
        {"clerk reserves 1,000,000 units", clerkConn, reserveMillion,
         "42501 Недостаточно прав: добавление строк таблицы nwarehousereserve"},
        {"clerk reserves through the reserve editor's routine", clerkConn,
         QStringLiteral("select WarehouseReserveSave(null, %1, '', %2, now()::timestamp, 0, 1, 1)").arg(position).arg(contact),
         "42501 Недостаточно прав: добавление строк таблицы nwarehousereserve"},
        {"clerk deletes the administrator's order", clerkConn, QStringLiteral("delete from Orders where id = %1").arg(order),
         "42501 Недостаточно прав: удаление строк таблицы orders"},
        {"clerk sets the order's sum to 0.01", clerkConn, QStringLiteral("update Orders set cost = 0.01 where id = %1").arg(order),
         "42501 Недостаточно прав: изменение «cost» в таблице orders"},
        {"clerk renames the order", clerkConn, QStringLiteral("update Orders set name = 'x' where id = %1").arg(order),
         "42501 Недостаточно прав: изменение «name» в таблице orders"},
        {"clerk makes an order", clerkConn,
         QStringLiteral("insert into Orders (name, cost, id_contacts) values ('2', 1, %1)").arg(contact),
         "42501 Недостаточно прав: добавление строк таблицы orders"},
        {"clerk adds a position to the order", clerkConn,
         QStringLiteral("insert into OrderPositions (id_order, id_position, kol) values (%1, %2, 1000)").arg(order).arg(position),
         "42501 Недостаточно прав: добавление строк таблицы orderpositions"},
        {"keeper reserves 1,000,000 units against 10 on hand", keeperConn, reserveMillion,
         "TXC03 Резерв позиции «Стул» не может превышать остаток на складе: в наличии 10, а в резерве стало бы 1000000."},
        {"keeper reserves 11 through the routine", keeperConn,
         QStringLiteral("select WarehouseReserveSave(null, %1, '', %2, now()::timestamp, 0, 11, 1)").arg(position).arg(contact),
         "TXC03 Резерв позиции «Стул» не может превышать остаток на складе"},
        {"keeper erases a stock movement", keeperConn, QStringLiteral("delete from nWarehouse"),
         "42501 Недостаточно прав: удаление строк таблицы nwarehouse"},
        {"keeper deletes the administrator's order", keeperConn, QStringLiteral("delete from Orders where id = %1").arg(order),
         "42501 Недостаточно прав: удаление строк таблицы orders"},
        {"keeper sets the order's sum to 0.01", keeperConn,
         QStringLiteral("update Orders set cost = 0.01 where id = %1").arg(order),
         "42501 Недостаточно прав: изменение «cost» в таблице orders"},
        {"keeper changes an order's positions", keeperConn, QStringLiteral("update OrderPositions set kol = 1000"),
         "42501 Недостаточно прав: изменение «kol» в таблице orderpositions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempt);
        EXPECT_TRUE(attemptOutcome(c.on, c.sql).startsWith(QString::fromUtf8(c.refused))) << attemptOutcome(c.on, c.sql).toStdString();
    }
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select string_agg(concat_ws('/', TypeOp, wCount, BitDelete), ',') from nWarehouse"))
                  .toString(), QStringLiteral("1/10.0000/0"));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from nWarehouseReserve")).toInt(), 0);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select string_agg(concat_ws('/', name, cost), ',') from Orders")).toString(),
              QStringLiteral("1/500.0000"));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select string_agg(kol::text, ',') from OrderPositions")).toString(),
              QStringLiteral("5.0000"));

    // What the windows do: the card's order dates for whoever sees the
    // contact; the stock card, the reserve editor and the order windows with
    // their rights.
    EXPECT_EQ(attemptOutcome(clerkConn, QStringLiteral("update Orders set date_end = now() where id = %1").arg(order)), QString());
    for (const QString& sql :
         {QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp) values (%1, 2, 3, now())").arg(position),
          QStringLiteral("select WarehouseReserveSave(null, %1, '', %2, now()::timestamp, 0, 7, 1)").arg(position).arg(contact),
          QStringLiteral("update Orders set name = '1-А', comment = 'срочно' where id = %1").arg(order),
          QStringLiteral("insert into Orders (name, cost, id_contacts) values ('2', 1, %1)").arg(contact)})
        EXPECT_EQ(attemptOutcome(keeperConn, sql), QString()) << sql.toStdString();
    // 7 reserved of 7 on hand: not one more, however it is written.
    EXPECT_TRUE(attemptOutcome(keeperConn, QStringLiteral("insert into nWarehouseReserve (id_warehouse, Oper, amount) values (%1, 0, 1)")
                                        .arg(position)).startsWith(QStringLiteral("TXC03")));
    EXPECT_TRUE(attemptOutcome(conn, QStringLiteral("insert into nWarehouseReserve (id_warehouse, Oper, amount) values (%1, 0, 1)")
                                  .arg(position)).startsWith(QStringLiteral("TXC03")));
    // A removal from the reserve always passes.
    EXPECT_EQ(attemptOutcome(keeperConn, QStringLiteral("insert into nWarehouseReserve (id_warehouse, Oper, amount) values (%1, 1, 2)")
                                      .arg(position)), QString());
}

// The author of a reservation is the session's CRM user, whatever user the
// statement or the routine names, and a change keeps him.
TEST_F(ColleagueLimits, AReservationIsInTheNameOfWhoeverMakesIt)
{
    db::Connection& keeperConn = colleague(keeper);
    keeperConn.exec(QStringLiteral("insert into nWarehouseReserve (id_warehouse, id_contacts, Oper, amount, FlagDelete, id_user) "
                                   "values (%1, %2, 0, 1, 0, 1)").arg(position).arg(contact));
    const int byRoutine = scalarOn(keeperConn, QStringLiteral("select WarehouseReserveSave(null, %1, '', %2, now()::timestamp, "
                                                              "0, 1, 1)").arg(position).arg(contact)).toInt();
    keeperConn.exec(QStringLiteral("update nWarehouseReserve set id_user = 1, amount = 2 where id = %1").arg(byRoutine));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select string_agg(distinct id_user::text, ',') from nWarehouseReserve")).toString(),
              QString::number(keeper));
}

// Two colleagues reserving the last units at once: the second waits for the
// first one's transaction and is then refused; the reserve stays within the
// stock.
TEST_F(ColleagueLimits, TwoColleaguesReservingTheLastUnitsAtOnceGetThemOnce)
{
    db::Connection& first = colleague(keeper);
    db::Connection& second = colleague(keeper);
    const int secondPid = scalarOn(second, QStringLiteral("select pg_backend_pid()")).toInt();
    const QString reserveSix = QStringLiteral("insert into nWarehouseReserve (id_warehouse, id_contacts, Oper, amount, FlagDelete) "
                                              "values (%1, %2, 0, 6, 0)").arg(position).arg(contact);
    first.exec(QStringLiteral("begin"));
    first.exec(reserveSix);
    std::future<QString> late = std::async(std::launch::async, [&] { return attemptOutcome(second, reserveSix); });
    // The second one waits on the position's stock lock.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return scalarOn(conn, QStringLiteral("select count(*) from pg_locks where pid = %1 and not granted").arg(secondPid))
                   .toInt() == 1;
    }, 10000));
    first.exec(QStringLiteral("commit"));
    const QString told = late.get();
    EXPECT_TRUE(told.startsWith(QStringLiteral("TXC03 Резерв позиции «Стул» не может превышать остаток на складе: в наличии 10, "
                                               "а в резерве стало бы 12.")))
        << told.toStdString();
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select sum(amount) from nWarehouseReserve")).toInt(), 6);
}

// The count of password guesses is the server's: a guess is counted before
// the password is checked, a rollback does not take it back, each counted
// attempt serves one check, and after five the guessing login is refused
// for a while, with no wait of the server's own that a time-out could cut
// short. The same holds for the check by a stored password form (the
// database switch, the reconnect). The administrator, signing in from his
// own login, is not held up.
TEST_F(ColleagueLimits, PasswordGuessesAreCountedWhateverTheGuesserDoes)
{
    const QString announce = QStringLiteral("select SignInAttempt(1)");
    const QString count = QStringLiteral("select coalesce(sum(failures), 0) from tSignInAttempt where id_user = 1");
    const struct {
        const char* check;
        QString guess;
    } checks[] = {
        {"the password check", QStringLiteral("select p_Res from spCheckUser(1, 'guess')")},
        {"the check by a stored form", QStringLiteral("select p_Res from spCheckUserStored(1, 'guess')")},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.check);
        run("delete from tSignInAttempt");
        db::Connection& guesser = colleague(0);
        const QString& guess = check.guess;
        const struct {
            const char* attempt;
            QStringList statements;   // each on its own; the last one's refusal is checked
            const char* refused;
            int counted;              // the guesser's count after it
        } cases[] = {
            {"a check never announced", {guess}, "TXL02 Пароль не проверен: попытка входа не объявлена заранее", 0},
            {"announced and checked inside one transaction, rolled back",
             {QStringLiteral("begin"), announce, guess}, "TXL02 Пароль не проверен", 0},
            {"a wrong password inside BEGIN … ROLLBACK", {announce, QStringLiteral("begin"), guess, QStringLiteral("rollback")},
             "", 1},
            {"the rolled-back check taken again", {QStringLiteral("begin"), guess}, "TXL02 Пароль не проверен", 1},
            {"four more guesses, each rolled back", {announce, QStringLiteral("begin"), guess, QStringLiteral("rollback"),
                                                     announce, QStringLiteral("begin"), guess, QStringLiteral("rollback"),
                                                     announce, QStringLiteral("begin"), guess, QStringLiteral("rollback"),
                                                     announce, QStringLiteral("begin"), guess, QStringLiteral("rollback")}, "", 5},
            {"the sixth guess under a 60 ms statement time-out", {QStringLiteral("set statement_timeout = 60"), announce},
             "TXL01 Слишком много неверных паролей подряд для этого пользователя. Вход приостановлен: повторите через", 5},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.attempt);
            // The outcome of the last statement that is no transaction control.
            QString last;
            for (const QString& sql : c.statements) {
                const QString outcome = attemptOutcome(guesser, sql);
                if (sql != QLatin1String("begin") && sql != QLatin1String("rollback"))
                    last = outcome;
            }
            attemptOutcome(guesser, QStringLiteral("rollback"));
            EXPECT_TRUE(QString::fromUtf8(c.refused).isEmpty() ? last.isEmpty() : last.startsWith(QString::fromUtf8(c.refused)))
                << last.toStdString();
            EXPECT_EQ(scalarOn(conn, count).toInt(), c.counted);
        }
        EXPECT_TRUE(scalarOn(guesser, QStringLiteral("select CurrentCrmUser()")).isNull());
        // The administrator's own login signs him in at once, and clears his own
        // count only.
        db::Connection& admin = colleague(0);
        EXPECT_TRUE(testdb::signInCrmUser(admin, 1, QStringLiteral("admin-pw")));
        EXPECT_EQ(scalarOn(conn, count).toInt(), 5);
        // The guesser's login stays refused, with the right password too.
        EXPECT_TRUE(attemptOutcome(guesser, announce).startsWith(QStringLiteral("TXL01")));
    }
    // The right stored form, announced, signs the user in and clears the
    // count of its own login.
    db::Connection& switcher = colleague(0);
    switcher.exec(QStringLiteral("select SignInAttempt(1)"));
    switcher.exec(QStringLiteral("select SignInAttempt(1)"));
    EXPECT_EQ(scalarOn(switcher, QStringLiteral("select p_Res from spCheckUserStored(1, 'guess')")).toInt(), 0);
    EXPECT_EQ(scalarOn(switcher, QStringLiteral("select p_Res from spCheckUserStored(1, '%1')")
                                     .arg(scalarOn(conn, QStringLiteral("select password from tUser where id_user = 1")).toString()))
                  .toInt(),
              1);
    EXPECT_EQ(scalarOn(switcher, QStringLiteral("select CurrentCrmUser()")).toInt(), 1);
    EXPECT_EQ(scalarOn(conn, count).toInt(), 5);
}

// Every login of a company database waits for a colleague's lock at most 20
// seconds and is ended after 10 minutes idle in a transaction (the installer
// sets them on each database it makes); a read that meets a colleague's lock
// tells the user so.
TEST_F(ColleagueLimits, NoLoginKeepsTheOthersWaiting)
{
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select array_to_string(s.setconfig, ',') from pg_db_role_setting s "
                                            "join pg_database d on d.oid = s.setdatabase "
                                            "where d.datname = '%1' and s.setrole = 0").arg(testdb::templateName()))
                  .toString(),
              QStringLiteral("lock_timeout=20s,idle_in_transaction_session_timeout=10min"));
    // A database copied from another gets them from the routine that copies it.
    run(QStringLiteral("select tarvix_session_limits(current_database())"));
    db::Connection& holder = colleague(0);
    EXPECT_EQ(scalarOn(holder, QStringLiteral("select current_setting('lock_timeout') || ',' || "
                                              "current_setting('idle_in_transaction_session_timeout')")).toString(),
              QStringLiteral("20s,10min"));

    holder.exec(QStringLiteral("begin"));
    holder.exec(QStringLiteral("lock table tree"));
    db::Connection& reader = colleague(clerk);
    // Shorter than the 20 seconds, for the test's sake.
    reader.exec(QStringLiteral("set lock_timeout = 200"));
    QString told;
    try {
        reader.exec(QStringLiteral("select count(*) from tree"));
    } catch (const db::DbError& e) {
        told = shared::dbErrorText(e);
    }
    EXPECT_EQ(told, QStringLiteral("Сервер базы данных не выполнил действие: запись сейчас изменяет другой пользователь, "
                                   "повторите позже."));
    holder.exec(QStringLiteral("rollback"));
}

// The administration of mail accounts gives a colleague the company's
// server and his flags but neither the administrator's mailbox login nor its
// password; the copies an earlier release made are cleared by the upgrade.
TEST_F(ColleagueLimits, AColleaguesMailRowsHoldNoOtherUsersPassword)
{
    ASSERT_TRUE(testdb::signInCrmUser(conn, 1, QStringLiteral("admin-pw")));
    for (int user : {1, clerk})
        run(QStringLiteral("select SAVE_USER_MAIL_SETTINGS(%1, 'office@crm.ru', 'smtp-secret', 'smtp.crm.ru', '25', 1, "
                           "'office@crm.ru', 'pop-secret', 'pop.crm.ru', '110', '', 0, 1, 0, 0, 0, 0)").arg(user));
    const QString rows = QStringLiteral("select string_agg(concat_ws('/', id_user, Host, UserName, Password), ',' order by id_user) "
                                        "from %1");
    EXPECT_EQ(scalarOn(conn, rows.arg(QStringLiteral("CONSTANTS_POP3"))).toString(),
              QStringLiteral("1/pop.crm.ru/office@crm.ru/pop-secret,%1/pop.crm.ru").arg(clerk));
    EXPECT_EQ(scalarOn(conn, rows.arg(QStringLiteral("CONSTANTS_SMTP"))).toString(),
              QStringLiteral("1/smtp.crm.ru/office@crm.ru/smtp-secret,%1/smtp.crm.ru").arg(clerk));
    db::Connection& clerkConn = colleague(clerk);
    for (const char* table : {"CONSTANTS_POP3", "CONSTANTS_SMTP"})
        EXPECT_TRUE(scalarOn(clerkConn, QStringLiteral("select MailPassword('%1', %2)").arg(QLatin1String(table)).arg(clerk))
                        .isNull())
            << table;

    // Copies made before, beside a colleague's own account: the upgrade
    // clears the copies only.
    run(QStringLiteral("update CONSTANTS_POP3 set UserName = 'office@crm.ru', Password = 'pop-secret' where id_user = %1;"
                       "update CONSTANTS_SMTP set UserName = 'clerk@crm.ru', Password = 'own-secret' where id_user = %1")
            .arg(clerk));
    for (const schema::Step& step : schema::upgradeSteps())
        if (step.id == QLatin1String("E653") || step.id == QLatin1String("E654"))
            for (const schema::StepAction& a : step.actions)
                run(a.text);
    EXPECT_EQ(scalarOn(conn, rows.arg(QStringLiteral("CONSTANTS_POP3"))).toString(),
              QStringLiteral("1/pop.crm.ru/office@crm.ru/pop-secret,%1/pop.crm.ru").arg(clerk));
    EXPECT_EQ(scalarOn(conn, rows.arg(QStringLiteral("CONSTANTS_SMTP"))).toString(),
              QStringLiteral("1/smtp.crm.ru/office@crm.ru/smtp-secret,%1/smtp.crm.ru/clerk@crm.ru/own-secret").arg(clerk));
}

// A mailbox's password goes to the program of its own user only: the user
// role reads no password column of the mail accounts, not even of his own
// rows; MailPassword and the sending settings hand his own to his program,
// another user's to nobody. He still writes his own.
TEST_F(ColleagueLimits, AMailboxPasswordGoesOnlyToItsOwnUsersProgram)
{
    for (int user : {1, clerk})
        run(QStringLiteral("insert into CONSTANTS_POP3 (id_user, UserName, Password, Host) values (%1, 'u%1', 'pop-%1', 'h');"
                           "insert into CONSTANTS_SMTP (id_user, UserName, Password, Host) values (%1, 'u%1', 'smtp-%1', 'h');"
                           "insert into CONSTANTS_SENDING (id_user, UserName, Password) values (%1, 'u%1', 'send-%1')")
                .arg(user));
    db::Connection& own = colleague(clerk);
    const QString denied = QStringLiteral("42501");
    const struct {
        const char* attempt;
        QString sql;
        QString outcome;   // the value, or the SQLSTATE it is refused with
    } attempts[] = {
        {"his own POP3 password by the column", QStringLiteral("select Password from CONSTANTS_POP3"), denied},
        {"every column of his SMTP row", QStringLiteral("select * from CONSTANTS_SMTP"), denied},
        {"his sending password by the column", QStringLiteral("select max(Password) from CONSTANTS_SENDING"), denied},
        {"the column in a condition", QStringLiteral("select count(*) from CONSTANTS_POP3 where Password like 'pop%'"),
         denied},
        {"the administrator's password through the routine", QStringLiteral("select MailPassword('CONSTANTS_POP3', 1)"),
         denied},
        {"the administrator's sending settings", QStringLiteral("select SELECT_SENDING(1)"), denied},
        {"another table through the routine", QStringLiteral("select MailPassword('tUser', %1)").arg(clerk),
         QStringLiteral("22023")},
        {"his own POP3 password for his program", QStringLiteral("select MailPassword('constants_pop3', %1)").arg(clerk),
         QStringLiteral("pop-%1").arg(clerk)},
        {"his own SMTP password for his program", QStringLiteral("select MailPassword('CONSTANTS_SMTP', %1)").arg(clerk),
         QStringLiteral("smtp-%1").arg(clerk)},
        {"the rest of his row", QStringLiteral("select UserName || '@' || Host from CONSTANTS_POP3"),
         QStringLiteral("u%1@h").arg(clerk)},
        {"a new password of his own", QStringLiteral("update CONSTANTS_POP3 set Password = 'new' where id_user = %1 "
                                                     "returning id_user").arg(clerk),
         QString::number(clerk)},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.attempt);
        QString got;
        try {
            got = scalarOn(own, a.sql).toString();
        } catch (const db::DbError& e) {
            got = e.sqlState();
        }
        EXPECT_EQ(got, a.outcome);
    }
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select Password from CONSTANTS_POP3 where id_user = %1").arg(clerk)).toString(),
              QStringLiteral("new"));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select string_agg(Password, ',' order by id_user) from CONSTANTS_SENDING"))
                  .toString(),
              QStringLiteral("send-1,send-%1").arg(clerk));
    // The sending settings of his own, as his program reads them.
    db::Query sending(own, QStringLiteral("exec SELECT_SENDING :@id_user"));
    sending.bind(QStringLiteral("id_user"), clerk).open();
    EXPECT_EQ(sending.fieldByName(QStringLiteral("Password")).toString(), QStringLiteral("send-%1").arg(clerk));
}
