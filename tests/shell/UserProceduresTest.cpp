/*
 * Runs the user procedures of the database and the `login` functions against a test database, and
 * checks that they agree with each other. Users are made through CREATE_NEW_USER, their passwords
 * changed through the two CHANGE_PASSWORD procedures, and the result is judged both by the
 * checkers and by reading the tables directly. One test leaves the single connection of the
 * fixture and races eight sessions, to see that folder rights are completed without duplicates.
 * User 1 is there from the start, so the tests expect a created user to get an id above 1.
 */
#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "sql/installer/SchemaInstaller.h"
#include "tests/support/PgFixture.h"

#include <atomic>
#include <thread>

using db::Query;

class UserProcedures : public DbTest {
protected:
    // Returns what the procedure leaves in RES: the id of the new user, or -1 when the name is
    // taken. A name too long for its column comes out as a db::DbError instead.
    int createUser(const QString& name, const QString& password)
    {
        Query q(conn, QStringLiteral("exec CREATE_NEW_USER :@UserName, :@Password, :@edWrite, :@FIO, :@Email, "
                                     ":@Place, :@Office, :@Room, :@Phone1, :@Phone2, :@RES OUTPUT"));
        q.setParam(QStringLiteral("UserName"), name);
        q.setParam(QStringLiteral("Password"), password);
        for (const char* p : {"edWrite", "Email", "Place", "Office", "Room", "Phone1", "Phone2"})
            q.setParam(QString::fromLatin1(p), QString());
        q.setParam(QStringLiteral("FIO"), QStringLiteral("Иванов И. И."));
        // RES goes in as well as out, so it is given a value before the call and read back after
        // it.
        q.setParam(QStringLiteral("RES"), 0);
        q.execSQL();
        return q.paramValue(QStringLiteral("RES")).toInt();
    }
    // The stored digest of a user (this test's login owns the database).
    QString digest(const QString& name)
    {
        // Names are matched without regard to case or trailing blanks. Deleted users are skipped,
        // since their rows stay in the table with the flag set.
        Query q(conn, QStringLiteral("select password from tUser where lower(rtrim(name)) = lower(rtrim(:@name)) "
                                     "and \"delete\" = 0 order by id_user"));
        q.setParam(QStringLiteral("name"), name);
        q.open();
        return q.fieldByName(QStringLiteral("password")).toString();
    }
    int count(const QString& sql)
    {
        Query q(conn, sql);
        q.open();
        // Takes the first column by whatever name the server gave it, so the queries need no alias
        // for their count.
        return q.value(0, q.fieldNames().value(0)).toInt();
    }
};

TEST_F(UserProcedures, CipherIgnoresTrailingBlanksAndKeepsTheEmptyPasswordEmpty)
{
    // An empty digest therefore stands for an empty password, which the last test relies on when
    // it clears one.
    EXPECT_EQ(login::cipher(conn, QString()), QString());
    const QString a = login::cipher(conn, QStringLiteral("secret"));
    EXPECT_FALSE(a.isEmpty());
    EXPECT_NE(a, QStringLiteral("secret"));
    EXPECT_EQ(a, login::cipher(conn, QStringLiteral("secret   ")));
    EXPECT_NE(a, login::cipher(conn, QStringLiteral("Secret")));
    // A "t" in front makes no difference when "191" follows it; in the next line "191" is not at
    // the start, so there the "t" counts.
    EXPECT_EQ(login::cipher(conn, QStringLiteral("1915")), login::cipher(conn, QStringLiteral("t1915")));
    EXPECT_NE(login::cipher(conn, QStringLiteral("x191")), login::cipher(conn, QStringLiteral("tx191")));
    // Cyrillic and quotes are ciphered like any text.
    EXPECT_FALSE(login::cipher(conn, QStringLiteral("пароль'")).isEmpty());
}

// Whatever procedure stores a password and whatever checks it, blanks at
// either end and a leading "191" give one stored form, and the whole text
// counts however long it is.
TEST_F(UserProcedures, EveryWriterAndCheckerSharesOnePasswordForm)
{
    const QString longPwd = QStringLiteral("длинный пароль из сорока с лишним знаков!!");
    // Were the text 30 characters or shorter, left(30) would return all of it and the last case
    // would expect the right password to fail.
    ASSERT_GT(longPwd.size(), 30);
    // `stored` is what the writers are given, `typed` and `sameAs` are spellings that must then be
    // accepted, and `differs` is one that must be refused.
    struct Case { QString typed, stored, sameAs, differs; };
    // In the second case "t 1912" differs because its blank stands inside the text, where it is
    // not trimmed, and so parts the "t" from "191". In the last case the first 30 characters alone
    // must not pass.
    const Case cases[] = {
        {QStringLiteral("1912"), QStringLiteral(" 1912 "), QStringLiteral("t1912"), QStringLiteral("191")},
        {QStringLiteral("\t 1912\n"), QStringLiteral("1912"), QStringLiteral(" t1912"), QStringLiteral("t 1912")},
        {QStringLiteral("  x191"), QStringLiteral("x191  "), QStringLiteral("x191"), QStringLiteral("tx191")},
        {longPwd, longPwd + QStringLiteral("  "), QStringLiteral(" ") + longPwd, longPwd.left(30)},
    };
    Query spPwd(conn, QStringLiteral("exec spPWD2 :@Password, :@OutPassword OUTPUT"));
    Query check(conn, QStringLiteral("exec spCheckUser :@id, :@pwd, :@res OUTPUT"));
    // Gives 1 for a match and 0 otherwise. `res` is put back to 0 each time, so that the answer to
    // an earlier call is not handed in again.
    auto spCheck = [&](int id, const QString& pwd) {
        check.setParam(QStringLiteral("id"), id);
        check.setParam(QStringLiteral("pwd"), pwd);
        check.setParam(QStringLiteral("res"), 0);
        check.execSQL();
        return check.paramValue(QStringLiteral("res")).toInt();
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string label = c.typed.toStdString();
        // The three writers, each given the text as a dialog would pass it.
        const QString name = QStringLiteral("u%1").arg(++n);
        const int id = createUser(name, c.stored);
        ASSERT_GT(id, 1) << label;
        // The digest left by the first writer is the reference for the other two.
        const QString viaCreate = digest(name);

        Query byId(conn, QStringLiteral("exec CHANGE_PASSWORD_ID :@NewPassword, :@id_user"));
        // Another password is stored first; otherwise the digest would already equal `viaCreate`,
        // and a procedure that did nothing would pass.
        byId.setParam(QStringLiteral("NewPassword"), QStringLiteral("other"));
        byId.setParam(QStringLiteral("id_user"), id);
        byId.execSQL();
        // Only the password is set again; `id_user` keeps its value from the run before.
        byId.setParam(QStringLiteral("NewPassword"), c.stored);
        byId.execSQL();
        EXPECT_EQ(digest(name), viaCreate) << label;

        Query byName(conn, QStringLiteral("exec CHANGE_PASSWORD :@NewPassword, :@UserName"));
        byName.setParam(QStringLiteral("NewPassword"), c.stored);
        byName.setParam(QStringLiteral("UserName"), name.toUpper() + QStringLiteral(" "));
        byName.execSQL();
        const QString stored = digest(name);
        EXPECT_EQ(stored, viaCreate) << label;

        // The checkers: both programs' login, spCheckUser, spPWD2.
        for (const QString& typed : {c.typed, c.sameAs}) {
            // The two checkers answer the opposite way round: passwordWrong is false for a right
            // password, while spCheckUser gives 1.
            EXPECT_FALSE(login::passwordWrong(conn, typed, id)) << label << " / " << typed.toStdString();
            EXPECT_EQ(spCheck(id, typed), 1) << label << " / " << typed.toStdString();
            spPwd.setParam(QStringLiteral("Password"), typed);
            spPwd.setParam(QStringLiteral("OutPassword"), QString());
            spPwd.execSQL();
            // spPWD2 only converts the text, so its output is compared with the digest in the
            // table.
            EXPECT_EQ(spPwd.paramValue(QStringLiteral("OutPassword")).toString(), stored) << label;
        }
        EXPECT_TRUE(login::passwordWrong(conn, c.differs, id)) << label;
        EXPECT_EQ(spCheck(id, c.differs), 0) << label;
    }
}

// A name longer than tUser.name holds is refused with the limit named; a long
// name that fits is kept whole, not cut to 30 characters.
TEST_F(UserProcedures, LongNamesAreKeptWholeOrRefused)
{
    // 30 letters and a tail of 12 make 42 characters, so cutting at 30 would lose the whole tail.
    const QString fits = QStringLiteral("Ж").repeated(30) + QStringLiteral("-длинное-имя");
    const int id = createUser(fits, QStringLiteral("pw"));
    ASSERT_GT(id, 1);
    const login::UserRow row = login::findUser(conn, fits);
    EXPECT_TRUE(row.found);
    EXPECT_EQ(row.id, id);
    // If names were cut to 30 characters, this one would equal the first and be refused with -1.
    EXPECT_GT(createUser(fits.left(30), QStringLiteral("pw")), id);   // another user

    const QString tooLong = QStringLiteral("я").repeated(251);
    try {
        createUser(tooLong, QStringLiteral("pw"));
        FAIL() << "a name of 251 characters was accepted";
    } catch (const db::DbError& e) {
        // 22001 is the SQLSTATE for a string too long for its column.
        EXPECT_EQ(e.sqlState(), QStringLiteral("22001"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("250"))) << e.message().toStdString();
    }
    // Searching by the beginning of the name would also find a row stored with the name cut short.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where name like 'яяя%'")), 0);

    // Changing the password of a too-long name never reaches a user whose
    // name is its beginning.
    const QString before = digest(fits.left(30));
    Query byName(conn, QStringLiteral("exec CHANGE_PASSWORD :@NewPassword, :@UserName"));
    byName.setParam(QStringLiteral("NewPassword"), QStringLiteral("stolen"));
    // 260 characters, over the limit of 250, and the first 30 are exactly the name of the user
    // whose digest was just noted.
    byName.setParam(QStringLiteral("UserName"), fits.left(30) + QStringLiteral("x").repeated(230));
    EXPECT_THROW(byName.execSQL(), db::DbError);
    EXPECT_EQ(digest(fits.left(30)), before);
}

// Users who share roles log in at the same moment: each login tops up the
// folder rights of its roles, and no (folder, role) pair gets a second row.
TEST_F(UserProcedures, SimultaneousFolderRightsTopUpsNeverDuplicateRows)
{
    conn.exec(QStringLiteral("insert into tree (name, id_parent, id_user) "
                             "select 'Папка ' || g, 1, 1 from generate_series(1, 400) g"));
    constexpr int Logins = 8;
    QList<int> users;
    // Even users get roles 7 and 8, odd ones 7 and 9: all eight compete for the rows of role 7,
    // and four for those of each other role.
    for (int i = 0; i < Logins; ++i)
        users << addUser(QStringLiteral("parallel%1").arg(i), {7, 8 + i % 2});
    for (int round = 0; round < 3; ++round) {
        // Clearing the rights makes every round start with all rows missing, so that the sessions
        // try to insert the same ones.
        conn.exec(QStringLiteral("delete from tTreeDen where id_role in (7, 8, 9)"));
        // Each thread has its own session, opened before any thread starts, so that the time taken
        // to connect does not spread the logins apart.
        std::vector<std::unique_ptr<db::Connection>> sessions;
        for (int i = 0; i < Logins; ++i) {
            sessions.push_back(std::make_unique<db::Connection>());
            sessions.back()->open(params);
        }
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        // Sized in advance and written by each thread only at its own index, so it needs no lock;
        // it is read after the joins.
        std::vector<QString> errors(Logins);
        for (int i = 0; i < Logins; ++i) {
            // `i` is copied because the loop goes on changing it. The rest is held by reference
            // and outlives the threads, which are joined within the round.
            threads.emplace_back([&, i] {
                ++ready;
                // Holds each thread until all eight are running, so that the calls overlap as much
                // as possible.
                while (ready < Logins)
                    std::this_thread::yield();
                // An exception leaving a thread function would end the whole test program, so it
                // is kept as text and reported from the main thread.
                try {
                    login::topUpFolderRights(*sessions[i], users[i]);
                } catch (const db::DbError& e) {
                    errors[i] = e.message();
                }
            });
        }
        for (auto& t : threads)
            t.join();
        for (const QString& e : errors)
            EXPECT_TRUE(e.isEmpty()) << e.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from (select id_tree, id_role from tTreeDen "
                                       "group by id_tree, id_role having count(*) > 1) d")), 0) << round;
        // The absence of duplicates would also hold if nothing had been inserted; this asks that
        // every folder has a row for each of the three roles, with both flags 0.
        EXPECT_EQ(count(QStringLiteral("select count(*) from tree t cross join (values (7), (8), (9)) r(id_role) "
                                       "where not exists (select 1 from tTreeDen d where d.id_tree = t.id_tree "
                                       "and d.id_role = r.id_role and d.Den = 0 and d.ReadOnly = 0)")), 0) << round;
    }
}

TEST_F(UserProcedures, CreatingUsersRefusesTakenNamesAndReusesDeletedOnes)
{
    const int id = createUser(QStringLiteral("anna"), QStringLiteral("pw"));
    EXPECT_GT(id, 1);
    // The name is compared without case or trailing blanks, so "ANNA " counts as taken.
    EXPECT_EQ(createUser(QStringLiteral("ANNA "), QStringLiteral("other")), -1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where lower(name) = 'anna'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from USER_CONSTANTS where id_user = %1 and TopPanel = 1").arg(id)), 1);

    Query del(conn, QStringLiteral("exec DELETE_USER :@UserName"));
    del.setParam(QStringLiteral("UserName"), QStringLiteral("anna"));
    del.execSQL();
    // Deleting only sets the flag on the user's row, while the row in USER_CONSTANTS really goes.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where id_user = %1 and \"delete\" = 1").arg(id)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from USER_CONSTANTS where id_user = %1").arg(id)), 0);

    const int again = createUser(QStringLiteral("anna"), QStringLiteral("pw2"));
    EXPECT_GT(again, id);
    // This count does not filter on the flag, so the deleted row may not stay beside the new one
    // under the same name.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where lower(name) = 'anna'")), 1);

    Query chk(conn, QStringLiteral("exec spCheckUser :@id, :@pwd, :@res OUTPUT"));
    chk.setParam(QStringLiteral("id"), again);
    chk.setParam(QStringLiteral("pwd"), QStringLiteral("pw2"));
    chk.setParam(QStringLiteral("res"), 0);
    chk.execSQL();
    EXPECT_EQ(chk.paramValue(QStringLiteral("res")).toInt(), 1);
    // An id that belongs to no user is answered with 0, as a wrong password is, and not with an
    // error.
    chk.setParam(QStringLiteral("id"), 9999);
    chk.execSQL();
    EXPECT_EQ(chk.paramValue(QStringLiteral("res")).toInt(), 0);
}

// A card's elements as "component field x y visible index width | place", in
// the order they were made; the same text for two users means the same card
// and the same grid columns.
static QStringList cardOf(db::Connection& conn, int user)
{
    // A null operand would make the whole joined text null, hence the coalesce around columns that
    // may be empty. The place is the element's first position row for the same user, or "-"
    // without one. Ids are left out of the text, as they differ between users even when the cards
    // are equal.
    Query q(conn, QStringLiteral("select lower(trim(cd.Component)) || ' ' || coalesce(trim(cd.Field), '') || ' ' || "
                                 "cd.X || ' ' || cd.Y || ' ' || coalesce(cd.ColumnVisible, 0) || ' ' || "
                                 "coalesce(cd.ColumnIndex, 0) || ' ' || coalesce(cd.ColumnWidth, 0) || ' | ' || "
                                 "coalesce((select cp.X || ',' || cp.Y || ',' || cp.Width from component_position cp "
                                 "          where cp.id_component = cd.id and cp.id_user = cd.id_user "
                                 "          order by cp.id limit 1), '-') || ' ' || coalesce(cd.ItIsNewElement, 0) as e "
                                 "from contacts_design cd where cd.id_user = :@u order by cd.id"));
    q.setParam(QStringLiteral("u"), user);
    q.open();
    QStringList out;
    for (; !q.eof(); q.next())
        out << q.fieldByName(QStringLiteral("e")).toString();
    return out;
}

TEST_F(UserProcedures, ANewUserStartsWithTheFirstAdministratorsCard)
{
    // The starter card a new company's first administrator gets, as the
    // installer makes it: its fields as visible grid columns.
    schema::SchemaInstaller::installStarterCard(conn);
    const QStringList starter = cardOf(conn, 1);
    // Two empty cards would also compare equal, so the reference must hold something.
    ASSERT_FALSE(starter.isEmpty());
    EXPECT_GT(count(QStringLiteral("select count(*) from contacts_design where id_user = 1 and ColumnVisible = 1")), 0);

    const int anna = createUser(QStringLiteral("anna"), QStringLiteral("pw"));
    ASSERT_GT(anna, 1);
    EXPECT_EQ(cardOf(conn, anna), starter);
    // Her grid has the card's columns her roles may see, visible, without
    // any saving first.
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, 1)").arg(anna));
    // The function is asked for both users and only the counts are compared. Anna was given role 1
    // just before, because the columns returned depend on roles.
    EXPECT_EQ(count(QStringLiteral("select count(*) from SELECT_FIELDS_USER(%1) where ColumnVisible = 1 "
                                   "and lower(field) <> 'id_contacts'").arg(anna)),
              count(QStringLiteral("select count(*) from SELECT_FIELDS_USER(1) where ColumnVisible = 1 "
                                   "and lower(field) <> 'id_contacts'")));

    // With no card anywhere a new user starts empty, and nothing fails.
    conn.exec(QStringLiteral("delete from contacts_design"));
    // The cards of all users are gone by now, so there is nothing to copy from.
    const int boris = createUser(QStringLiteral("boris"), QStringLiteral("pw"));
    ASSERT_GT(boris, anna);
    EXPECT_TRUE(cardOf(conn, boris).isEmpty());
}

TEST_F(UserProcedures, TheFirstAdministratorIsNeverDeletedAndPasswordsChange)
{
    Query del(conn, QStringLiteral("exec DELETE_USER :@UserName"));
    del.setParam(QStringLiteral("UserName"), QStringLiteral("user"));
    del.execSQL();
    // The procedure returns without an error, so only the tables show that the request was
    // ignored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where id_user = 1 and \"delete\" = 0")), 1);
    // The role row must survive too, or the administrator would remain without his rights.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUserRole where id_user = 1")), 1);

    Query byId(conn, QStringLiteral("exec CHANGE_PASSWORD_ID :@NewPassword, :@id_user"));
    byId.setParam(QStringLiteral("NewPassword"), QStringLiteral("new one"));
    byId.setParam(QStringLiteral("id_user"), 1);
    byId.execSQL();
    const login::UserRow row = login::findUser(conn, QStringLiteral("user"));
    EXPECT_FALSE(login::passwordWrong(conn, QStringLiteral("new one"), row.id));

    Query byName(conn, QStringLiteral("exec CHANGE_PASSWORD :@NewPassword, :@UserName"));
    // An empty password is allowed, and is stored as an empty digest rather than a ciphered one.
    byName.setParam(QStringLiteral("NewPassword"), QString());
    byName.setParam(QStringLiteral("UserName"), QStringLiteral("USER"));
    byName.execSQL();
    EXPECT_EQ(digest(QStringLiteral("user")), QString());
}
