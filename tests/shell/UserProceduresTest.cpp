#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "tests/support/PgFixture.h"

using db::Query;

class UserProcedures : public DbTest {
protected:
    int createUser(const QString& name, const QString& password)
    {
        Query q(conn, QStringLiteral("exec CREATE_NEW_USER :@UserName, :@Password, :@edWrite, :@FIO, :@Email, "
                                     ":@Place, :@Office, :@Room, :@Phone1, :@Phone2, :@RES OUTPUT"));
        q.setParam(QStringLiteral("UserName"), name);
        q.setParam(QStringLiteral("Password"), password);
        for (const char* p : {"edWrite", "Email", "Place", "Office", "Room", "Phone1", "Phone2"})
            q.setParam(QString::fromLatin1(p), QString());
        q.setParam(QStringLiteral("FIO"), QStringLiteral("Иванов И. И."));
        q.setParam(QStringLiteral("RES"), 0);
        q.execSQL();
        return q.paramValue(QStringLiteral("RES")).toInt();
    }
    int count(const QString& sql)
    {
        Query q(conn, sql);
        q.open();
        return q.value(0, q.fieldNames().value(0)).toInt();
    }
};

TEST_F(UserProcedures, CipherIgnoresTrailingBlanksAndKeepsTheEmptyPasswordEmpty)
{
    EXPECT_EQ(login::cipher(conn, QString(), false), QString());
    const QString a = login::cipher(conn, QStringLiteral("secret"), false);
    EXPECT_FALSE(a.isEmpty());
    EXPECT_NE(a, QStringLiteral("secret"));
    EXPECT_EQ(a, login::cipher(conn, QStringLiteral("secret   "), false));
    EXPECT_NE(a, login::cipher(conn, QStringLiteral("Secret"), false));
    EXPECT_NE(login::cipher(conn, QStringLiteral("1915"), true), login::cipher(conn, QStringLiteral("1915"), false));
    EXPECT_EQ(login::cipher(conn, QStringLiteral("1915"), true), login::cipher(conn, QStringLiteral("t1915"), false));
    EXPECT_EQ(login::cipher(conn, QStringLiteral("x191"), true), login::cipher(conn, QStringLiteral("x191"), false));
    // Cyrillic and quotes are ciphered like any text.
    EXPECT_FALSE(login::cipher(conn, QStringLiteral("пароль'"), false).isEmpty());
}

TEST_F(UserProcedures, CreatingUsersRefusesTakenNamesAndReusesDeletedOnes)
{
    const int id = createUser(QStringLiteral("anna"), QStringLiteral("pw"));
    EXPECT_GT(id, 1);
    EXPECT_EQ(createUser(QStringLiteral("ANNA "), QStringLiteral("other")), -1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where lower(name) = 'anna'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from USER_CONSTANTS where id_user = %1 and TopPanel = 1").arg(id)), 1);

    Query del(conn, QStringLiteral("exec DELETE_USER :@UserName"));
    del.setParam(QStringLiteral("UserName"), QStringLiteral("anna"));
    del.execSQL();
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where id_user = %1 and \"delete\" = 1").arg(id)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from USER_CONSTANTS where id_user = %1").arg(id)), 0);

    const int again = createUser(QStringLiteral("anna"), QStringLiteral("pw2"));
    EXPECT_GT(again, id);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where lower(name) = 'anna'")), 1);

    Query chk(conn, QStringLiteral("exec spCheckUser :@id, :@pwd, :@res OUTPUT"));
    chk.setParam(QStringLiteral("id"), again);
    chk.setParam(QStringLiteral("pwd"), QStringLiteral("pw2"));
    chk.setParam(QStringLiteral("res"), 0);
    chk.execSQL();
    EXPECT_EQ(chk.paramValue(QStringLiteral("res")).toInt(), 1);
    chk.setParam(QStringLiteral("id"), 9999);
    chk.execSQL();
    EXPECT_EQ(chk.paramValue(QStringLiteral("res")).toInt(), 0);
}

TEST_F(UserProcedures, TheFirstAdministratorIsNeverDeletedAndPasswordsChange)
{
    Query del(conn, QStringLiteral("exec DELETE_USER :@UserName"));
    del.setParam(QStringLiteral("UserName"), QStringLiteral("user"));
    del.execSQL();
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUser where id_user = 1 and \"delete\" = 0")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUserRole where id_user = 1")), 1);

    Query byId(conn, QStringLiteral("exec CHANGE_PASSWORD_ID :@NewPassword, :@id_user"));
    byId.setParam(QStringLiteral("NewPassword"), QStringLiteral("new one"));
    byId.setParam(QStringLiteral("id_user"), 1);
    byId.execSQL();
    const login::UserRow row = login::findUser(conn, QStringLiteral("user"));
    EXPECT_FALSE(login::passwordWrong(conn, QStringLiteral("new one"), row.storedPassword, false));

    Query byName(conn, QStringLiteral("exec CHANGE_PASSWORD :@NewPassword, :@UserName"));
    byName.setParam(QStringLiteral("NewPassword"), QString());
    byName.setParam(QStringLiteral("UserName"), QStringLiteral("USER"));
    byName.execSQL();
    EXPECT_EQ(login::findUser(conn, QStringLiteral("user")).storedPassword, QString());
}
