/*
 * Carries out the database side of a login: finding the user, checking the password, passing the
 * session on to further connections and signing in again after a reconnect. A right password
 * leaves a session token that carryCrmSession hands over later, while holdSignIn keeps what
 * resumeSignIn needs once that token has ended. The remaining functions compare versions with the
 * template database and run set-ups or upgrades on a worker thread behind a wait window. Template
 * connections are local to the function that opens them.
 */
#include "shell/LoginCore.h"

#include "platform/db/Query.h"
#include "platform/widgets/WaitWindowThread.h"
#include "shell/Log.h"
#include "shell/Messages.h"
#include "sql/installer/SchemaInstaller.h"
#include "sql/installer/ServerAccess.h"

#include <QMutex>
#include <atomic>

namespace login {

db::ConnectParams templateParams(const db::ConnectParams& companyParams)
{
    db::ConnectParams p = companyParams;
    p.database = schema::SchemaInstaller::templateDatabase();
    // A timeout that is zero or negative becomes 10 seconds and a longer one is cut to 10: 30
    // gives 10, while 5 stays 5.
    p.connectTimeoutSec = p.connectTimeoutSec > 0 ? qMin(p.connectTimeoutSec, 10) : 10;
    return p;
}

UserRow findUser(db::Connection& conn, const QString& name)
{
    UserRow row;
    const QString n = name.trimmed();
    if (n.isEmpty())
        return row;
    // Case and trailing blanks do not matter on either side. Should several undeleted rows match,
    // the ordering makes the one with the lowest id_user the answer.
    db::Query q(conn, QStringLiteral("select id_user, name from tUser "
                                     "where lower(rtrim(name)) = lower(rtrim(:@name)) and \"delete\" = 0 "
                                     "order by id_user"));
    q.setParam(QStringLiteral("name"), n);
    q.open();
    if (q.isEmpty())
        return row;
    row.found = true;
    row.id = q.fieldByName(QStringLiteral("id_user")).toInt();
    return row;
}

QString passwordForm(const QString& typed)
{
    // Everything up to U+0020 except NUL counts as blank, so tabs and line breaks at the ends go,
    // while a no-break space (U+00A0) stays.
    const auto blank = [](QChar c) { return c.unicode() <= 0x20 && c.unicode() != 0; };
    qsizetype from = 0, to = typed.size();
    while (from < to && blank(typed.at(from)))
        ++from;
    while (to > from && blank(typed.at(to - 1)))
        --to;
    QString pwd = typed.mid(from, to - from);
    // Tested after the trimming, so " 191x" becomes "t191x" just as "191x" does. The result no
    // longer begins with 191, which is why a second pass leaves it alone.
    if (pwd.startsWith(QLatin1String("191")))
        pwd.prepend(QLatin1Char('t'));
    return pwd;
}

QString cipher(db::Connection& conn, const QString& typed)
{
    // The answer comes back through the output parameter RES, which is therefore bound before the
    // call and read from the query afterwards.
    db::Query q(conn, QStringLiteral("exec uspGetProductCode :@PWD, :@RES  OUTPUT"));
    q.setParam(QStringLiteral("PWD"), passwordForm(typed));
    q.setParam(QStringLiteral("RES"), QString());
    q.execSQL();
    return q.paramValue(QStringLiteral("RES")).toString();
}

namespace {
// The token a login left with the program, for its further connections.
QMutex heldTokenMutex;
// Read and written only under heldTokenMutex, because carryCrmSession may run on worker threads
// while a login stores a new token.
QString heldToken;

void holdToken(const QString& token)
{
    const QMutexLocker lock(&heldTokenMutex);
    heldToken = token;
}

// The sign-in a reconnect repeats (holdSignIn); used on the GUI thread.
struct HeldSignIn {
    int userId = 0;   // 0: nothing held
    QString stored;
};
// Has no lock, unlike heldToken, so holdSignIn, resumeSignIn and forgetSignIn must stay on one
// thread.
HeldSignIn heldSignIn;
} // namespace

void announceSignIn(db::Connection& conn, int userId)
{
    db::Query attempt(conn, QStringLiteral("select SignInAttempt(:@id_user)"));
    attempt.setParam(QStringLiteral("id_user"), userId);
    attempt.execSQL();
}

bool passwordWrong(db::Connection& conn, const QString& typed, int userId)
{
    // Comes before the check: when the server refuses the attempt, the error leaves the method
    // here and the password is not sent.
    announceSignIn(conn, userId);
    // The check and the session token it leaves, in one round trip: the
    // select list is read after the function has run.
    db::Query q(conn, QStringLiteral("select r.p_Res as RES, current_setting('tarvix.crm_session', true) as Token "
                                     "from spCheckUser(:@id_user, :@PWD) r"));
    q.setParam(QStringLiteral("id_user"), userId);
    q.setParam(QStringLiteral("PWD"), passwordForm(typed));
    q.open();
    // Only the result 1 counts as right. With anything else the token of an earlier sign-in stays
    // held as it was.
    if (q.fieldByName(QStringLiteral("RES")).toInt() != 1)
        return true;
    // A right password has made the user the connection's CRM user.
    holdToken(q.fieldByName(QStringLiteral("Token")).toString());
    return false;
}

void carryCrmSession(db::Connection& conn)
{
    // A connection that already has a CRM user is a source, not a receiver: its token replaces the
    // held one. Only a connection without a user goes on to join with the held token.
    db::Query own(conn, QStringLiteral("select CurrentCrmUser() is not null as Signed, "
                                       "current_setting('tarvix.crm_session', true) as Token"));
    own.open();
    if (own.fieldByName(QStringLiteral("Signed")).toBool()) {
        holdToken(own.fieldByName(QStringLiteral("Token")).toString());
        return;
    }
    // Copied out under the lock, so that the mutex is free again before the round trip to the
    // server.
    QString held;
    {
        const QMutexLocker lock(&heldTokenMutex);
        held = heldToken;
    }
    if (held.isEmpty())
        return;
    db::Query join(conn, QStringLiteral("select tarvix_join_crm_session(:@token) as Joined"));
    join.setParam(QStringLiteral("token"), held);
    join.open();
}

namespace {
// Builds the query without running it, so that holdSignIn can open it at once and holdSignInAhead
// can put it into a round. Sharing it keeps the text and parameter of both reads identical.
db::Query storedSignIn(db::Connection& conn, int userId)
{
    db::Query q(conn, QStringLiteral("select p_Password as Stored from spPWD("
                                     "(select name from tUser where id_user = :@id_user))"));
    q.setParam(QStringLiteral("id_user"), userId);
    return q;
}
} // namespace

void holdSignInAhead(db::Connection& conn, db::Round& round, int userId)
{
    round.add(storedSignIn(conn, userId));
}

void holdSignIn(db::Connection& conn, int userId)
{
    db::Query q = storedSignIn(conn, userId);
    q.open();
    // No row and a null value are treated alike. Either one also drops a sign-in held earlier, so
    // resumeSignIn then has nothing to repeat.
    const QVariant stored = q.isEmpty() ? QVariant() : q.fieldByName(QStringLiteral("Stored"));
    // Not given (not this connection's own CRM user): nothing to repeat.
    heldSignIn = stored.isNull() ? HeldSignIn{} : HeldSignIn{userId, stored.toString()};
}

void forgetSignIn()
{
    heldSignIn = HeldSignIn{};
}

bool resumeSignIn(db::Connection& conn)
{
    if (heldSignIn.userId <= 0)
        return true;
    // Signing in again is announced like a typed password, so the server can refuse it for too
    // many attempts here as well.
    announceSignIn(conn, heldSignIn.userId);
    db::Query q(conn, QStringLiteral("select r.p_Res as RES, current_setting('tarvix.crm_session', true) as Token "
                                     "from spCheckUserStored(:@id_user, :@Stored) r"));
    q.setParam(QStringLiteral("id_user"), heldSignIn.userId);
    // Sent as spPWD gave it, without passwordForm, because it is already the stored form and not
    // typed text.
    q.setParam(QStringLiteral("Stored"), heldSignIn.stored);
    q.open();
    if (q.fieldByName(QStringLiteral("RES")).toInt() != 1)
        return false;
    // The token of the lost session has ended with it. Without this replacement, carryCrmSession
    // would go on offering the old one to further connections.
    holdToken(q.fieldByName(QStringLiteral("Token")).toString());
    return true;
}

namespace {
// PostgreSQL releases a transaction-level advisory lock by itself at commit or rollback. The key
// is the hash of a fixed text, so top-ups for different users wait for each other too.
const char* const kTopUpLock = "select pg_advisory_xact_lock(hashtext('tarvix.tTreeDen.topup'))";
QString topUpInsert(int userId)
{
    // Pairs each folder with each role of the user and leaves out the pairs that have a row: 3
    // folders and 2 roles with 4 rows present add 2. Role 1 gets Den 1, other roles get 0. The
    // distinct keeps a role listed twice in tUserRole from producing the same pair twice.
    return QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) "
                          "select t.id_tree, r.id_role, case when r.id_role = 1 then 1 else 0 end, 0 from tree t "
                          "cross join (select distinct id_role from tUserRole where id_user = %1) r "
                          "where not exists (select 1 from tTreeDen d where d.id_tree = t.id_tree and d.id_role = r.id_role)")
        .arg(userId);
}
} // namespace

void topUpFolderRights(db::Connection& conn, int userId)
{
    // Both statements in one round trip and one transaction of their own (a
    // text of several statements runs as one), the lock held to its end.
    conn.exec(QString::fromLatin1(kTopUpLock) + QStringLiteral("; ") + topUpInsert(userId));
}

void topUpFolderRightsAhead(db::Connection& conn, db::Round& round, int userId)
{
    // A round's text is one transaction too: the lock holds to its end.
    round.add(db::Query(conn, QString::fromLatin1(kTopUpLock)));
    // Has to follow the lock: the search for missing pairs then starts only after a competing
    // top-up has ended, when its rows can be seen.
    round.add(db::Query(conn, topUpInsert(userId)));
}

int versionDigits(const QString& version)
{
    QString digits = version;
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const int v = digits.toInt(&ok);
    // Only dots are dropped, so an empty text, a letter or a number too large for int makes the
    // conversion fail and gives -1.
    return ok ? v : -1;
}

bool templateVersionNewer(const db::ConnectParams& companyParams, int ownVersion)
{
    // Only read: the installer and the upgrade program create the table, and
    // an ordinary login may not. A template without it is at version 0.
    db::Connection c;
    c.open(templateParams(companyParams));
    // Asks the catalogue first, because to_regclass gives null for a missing table where a select
    // from it would raise an error.
    db::Query exists(c, QStringLiteral("select (to_regclass('tversionnumberupdate') is not null)::int as Res"));
    exists.open();
    if (exists.fieldByName(QStringLiteral("Res")).toInt() != 1)
        return false;
    // The comparison is strict: a stamp of 3940 is newer than an own version of 3930, an equal
    // stamp is not.
    db::Query q(c, QStringLiteral("select case when VersionUpdate > :@CurVersion then '1' else '0' end as Res "
                                  "from tVersionNumberUpdate where id = 1"));
    q.setParam(QStringLiteral("CurVersion"), ownVersion);
    q.open();
    return !q.isEmpty() && q.fieldByName(QStringLiteral("Res")).toString() == QLatin1String("1");
}

void runShowingProgress(const QString& text, int total, const std::function<void()>& work)
{
    WaitWindowThread wait;
    wait.setText(text);
    wait.setInterval(300);
    wait.setEnabled(false);   // the set-up is not broken off half-way
    wait.execute([&](WaitControl& control) {
        std::atomic<int> done{0};
        // The hook is set on the installer as a whole and refers to done and control by reference.
        // It must be taken down before this lambda ends, on the error path too, and two such runs
        // must not overlap.
        schema::SchemaInstaller::setProgressHook([&] {
            const int n = ++done;
            // Progress is counted in thousandths: with a total of 200, the 50th report gives 250.
            // The cap of 990 leaves the end to the final 1000 even when more reports arrive than
            // expected. The 64-bit product avoids overflow, and qMax avoids dividing by a total of
            // zero.
            control.setPercent(qMin(990, int(qint64(n) * 1000 / qMax(1, total))));
        });
        try {
            work();
        } catch (...) {
            schema::SchemaInstaller::setProgressHook({});
            throw;
        }
        schema::SchemaInstaller::setProgressHook({});
        control.setPercent(1000);
    });
}

void runShowingInstallProgress(const QString& text, const std::function<void()>& work)
{
    runShowingProgress(text, schema::SchemaInstaller::installProgressTotal(), work);
}

schema::RunResult upgradeShowingProgress(const db::ConnectParams& params, const QString& text)
{
    // Filled on the worker thread and read only after runShowingProgress has returned. The
    // connection is opened inside the lambda so that the thread that uses it also creates and
    // destroys it.
    schema::RunResult result;
    runShowingProgress(text, schema::SchemaInstaller::upgradeProgressTotal(), [&] {
        db::Connection c;
        c.open(params);
        result = schema::SchemaInstaller::upgrade(c);
    });
    return result;
}

db::ConnectParams serverParamsShowingProgress(const QString& serverText)
{
    // Only the private server may have to be created first. For other servers the parameters are
    // worked out directly, without a worker thread or a window.
    if (!schema::isPrivateServer(serverText))
        return schema::serverParams(serverText);
    db::ConnectParams params;
    runShowingInstallProgress(QStringLiteral("Подготовка сервера базы данных. При первом запуске создаются сервер, "
                                             "шаблон и база компании: это займёт некоторое время."),
                              [&] { params = schema::serverParams(serverText); });
    return params;
}

bool templateMissing(const db::ConnectParams& params)
{
    try {
        db::Connection c;
        c.open(templateParams(params));
        return false;
    } catch (const db::DbError& e) {
        // Another error, such as an unreachable server, gives false, so false does not prove that
        // the template exists.
        return e.nativeError() == 4060;   // "database does not exist"
    }
}

bool bringUpToDate(db::Connection& conn, const QString& serverText)
{
    const QStringList missing = schema::SchemaInstaller::stepsNotTaken(conn);
    if (missing.isEmpty())
        return true;
    const QString database = conn.databaseName();
    // The log line names at most ten steps, though the count before them is the full one.
    qCInfo(lcShell) << database << "lacks" << missing.size() << "upgrade steps, among them"
                    << missing.mid(0, 10).join(QLatin1Char(' '));
    if (!schema::isPrivateServer(serverText)) {
        shared::showMessage(
            QStringLiteral("База данных «%1» не обновлена до этой версии Tarvix CRM (не выполнено шагов обновления: %2), "
                           "и работать с ней программа не может.\r\rБазу данных должен обновить администратор "
                           "программой Tarvix Update. Обратитесь к Администратору CRM-системы.")
                .arg(database)
                .arg(missing.size()));
        return false;
    }
    // The upgrade opens a second connection from the parameters of conn, and conn itself stays
    // open meanwhile.
    const schema::RunResult r = upgradeShowingProgress(
        conn.params(), QStringLiteral("Обновление базы данных «%1» до этой версии Tarvix CRM.").arg(database));
    if (r.ok())
        return true;
    // A failure without a step id leaves out the bracketed part. All three texts go in through one
    // arg call, which replaces the markers in a single pass, so a "%1" inside the error text is
    // left as it is.
    shared::showMessage(
        QStringLiteral("Не удалось обновить базу данных «%1» до этой версии Tarvix CRM%2.\r\r%3")
            .arg(database, r.stepId.isEmpty() ? QString() : QStringLiteral(" (шаг %1)").arg(r.stepId), r.error));
    return false;
}

void stampTemplateVersion(const db::ConnectParams& companyParams, int version)
{
    db::Connection c;
    c.open(templateParams(companyParams));
    // Runs before the update, which needs the table and can only change a row 1 that is already
    // there.
    c.exec(QString::fromLatin1(schema::SchemaInstaller::versionTableSql()));
    db::Query q(c, QStringLiteral("update tVersionNumberUpdate set VersionUpdate = :@v where id = 1"));
    q.setParam(QStringLiteral("v"), version);
    q.execSQL();
}

} // namespace login
