/*
 * Restores a lost database connection and, when that fails, helps to save what the user had typed.
 * restore closes the connection, has a worker probe the server under a wait window, then reopens
 * it, repeats the CRM sign-in and runs the hooks given to onRestored. Sources given to
 * addUnsavedSource supply the unsaved values, which keepUnsaved writes to a text file and
 * endMessage lists for the user. The flags and both lists have no lock, so calls must come from
 * one thread.
 */
#include "shell/LostConnection.h"

#include "platform/db/Connection.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/WaitWindowThread.h"
#include "shell/Log.h"
#include "shell/LoginCore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <utility>
#include <vector>

namespace lostconnection {

namespace {

// The outcome of the last restore that ran to its end: set by a failure, cleared by a later
// success.
bool g_gaveUp = false;
// Guards against re-entry: the wait runs an event loop, in which other code could meet the lost
// connection and call restore again.
bool g_restoring = false;

// The QPointer turns null when the context object is destroyed. Its hook is then dropped instead
// of running against a dead object.
struct Hook {
    QPointer<QObject> context;
    std::function<void(db::Connection&)> run;
};
// Created on first use, so registration works whatever the order in which static objects are
// initialised.
std::vector<Hook>& hooks()
{
    static std::vector<Hook> list;
    return list;
}

// Holds a function rather than values, so what the user has typed is collected when it is asked
// for, not when the source is registered.
struct Source {
    QPointer<QObject> owner;
    std::function<QList<UnsavedValue>()> values;
};
std::vector<Source>& sources()
{
    static std::vector<Source> list;
    return list;
}

// A server that answers but refuses this login or database will not take it
// back by waiting longer.
bool refusedForGood(const db::DbError& e)
{
    // The whole class 28 counts, for example 28P01 for a wrong password.
    const QString s = e.sqlState();
    return s.startsWith(QLatin1String("28")) || s == QLatin1String(db::sqlstate::invalidCatalog);
}

// Waits under the wait window until the server of `params` gives a session,
// `deadline` passes or the user stops waiting. True when it answered;
// `refusal` is set when it answered with a refusal.
bool waitForServer(const db::ConnectParams& params, const QDeadlineTimer& deadline, QString* refusal)
{
    WaitWindowThread wait;
    wait.setText(QStringLiteral("Связь с сервером базы данных прервалась. Программа восстанавливает соединение "
                                "и ждёт сервер не дольше %1 с. Нажмите «Отмена», чтобы не ждать.")
                     .arg(waitSeconds()));
    wait.setInterval(0);
    wait.setEnabled(true);
    // Rounded up to whole seconds, so 59,001 ms left shows as 60 and not 59.
    wait.setTotalTimeSec(int((deadline.remainingTime() + 999) / 1000));
    wait.setVisible(true);
    if (wait.window())
        wait.window()->setStartTime(QDateTime::currentDateTime());
    bool answered = false;
    wait.execute([&](WaitControl& control) {
        while (!control.canceled() && !deadline.hasExpired()) {
            // The worker uses a connection of its own, made anew on each pass. The program's
            // connection is reopened by restore on the calling thread.
            db::Connection probe;
            db::ConnectParams p = params;
            p.applicationName = params.applicationName + QStringLiteral(" (reconnect)");
            // The seconds left, held between 2 and 10: 45 s left gives 10, 6.5 s gives 6 and 0.4 s
            // gives 2. The last probe may therefore end a little after the deadline.
            p.connectTimeoutSec = int(qBound(qint64(2), deadline.remainingTime() / 1000, qint64(10)));
            try {
                probe.open(p);
                answered = true;
                return;
            } catch (const db::DbError& e) {
                if (refusedForGood(e)) {
                    *refusal = e.message();
                    return;
                }
            }
            // The next ask in half a second, or at once when the user stops waiting.
            for (int i = 0; i < 10 && !control.canceled() && !deadline.hasExpired(); ++i)
                QThread::msleep(50);
        }
    });
    // Cancelling wins: if the user stops just as the server answers, the wait still counts as
    // failed.
    return answered && !wait.canceled();
}

} // namespace

int waitSeconds()
{
    bool ok = false;
    const int s = Registry(QStringLiteral("Connection")).readString(QStringLiteral("ReconnectWaitSec")).trimmed().toInt(&ok);
    // An empty, non-numeric, zero or negative setting falls back to 60 seconds.
    return ok && s > 0 ? s : 60;
}

bool gaveUp()
{
    return g_gaveUp;
}

bool restoring()
{
    return g_restoring;
}

bool restore(db::Connection& conn)
{
    // A nested call fails at once instead of opening a second wait, and leaves g_gaveUp unchanged
    // for the outer call to settle.
    if (g_restoring)
        return false;
    g_restoring = true;
    // Also when an error of the wait's event loop ends the restore.
    struct Restoring {
        ~Restoring() { g_restoring = false; }
    } restoringUntilDone;
    // Records the outcome while returning it. Each return below goes through it, so a new exit
    // must do the same or gaveUp() would report an older result.
    const auto done = [](bool restored) {
        g_gaveUp = !restored;
        return restored;
    };
    qCWarning(lcShell) << "connection to" << conn.databaseName() << "lost; waiting for the server";
    // One deadline covers all passes, so a server that comes back and drops out again does not
    // start the count afresh.
    const QDeadlineTimer deadline(qint64(waitSeconds()) * 1000);
    // Copied before the close, since both the probes and the reopening need it.
    const db::ConnectParams params = conn.params();
    conn.close();
    while (!deadline.hasExpired()) {
        QString refusal;
        if (!waitForServer(params, deadline, &refusal)) {
            qCWarning(lcShell) << "connection not restored:" << (refusal.isEmpty() ? QStringLiteral("no server") : refusal);
            return done(false);
        }
        try {
            conn.open(params);
            // Comes before the hooks, so that they run with the user's rights in place. If it is
            // refused, the connection is closed rather than left open without its CRM user.
            if (!login::resumeSignIn(conn)) {
                qCWarning(lcShell) << "connection not restored: the CRM user's sign-in is refused";
                conn.close();
                return done(false);
            }
        } catch (const db::DbError& e) {
            qCWarning(lcShell) << "reconnect failed:" << e.sqlState() << e.message();
            // Closed in either case, so that a next pass can open it afresh. Class 08 holds the
            // connection errors, and 57P03 is PostgreSQL's answer while it cannot take connections
            // yet, such as during start-up.
            conn.close();
            // Gone again while the session was made: wait on. A session the
            // server refuses to make will not be made by waiting.
            if (e.connectionLost() || e.sqlState().startsWith(QLatin1String("08"))
                || e.sqlState() == QLatin1String("57P03"))
                continue;
            return done(false);
        }
        qCInfo(lcShell) << "connection to" << conn.databaseName() << "restored";
        auto& list = hooks();
        std::erase_if(list, [](const Hook& h) { return !h.context; });
        // The loop walks a copy, because a hook may call onRestored and so change the list. A hook
        // may also destroy the context of a later one, hence the second null check.
        const auto current = list;
        for (const Hook& h : current) {
            if (!h.context)
                continue;
            // What lives beside the session (a listener) is its owner's: a
            // failure to start it again is logged, the connection stays.
            try {
                h.run(conn);
            } catch (const std::exception& e) {
                qCWarning(lcShell) << "after the reconnect:" << e.what();
            }
        }
        return done(true);
    }
    // Reached when the deadline passed while the server answered the probes but the reopening kept
    // failing.
    return done(false);
}

void onRestored(QObject* context, std::function<void(db::Connection&)> hook)
{
    hooks().push_back({context, std::move(hook)});
}

void addUnsavedSource(QObject* owner, std::function<QList<UnsavedValue>()> source)
{
    sources().push_back({owner, std::move(source)});
}

QList<UnsavedValue> unsavedValues()
{
    auto& list = sources();
    // Dead owners are removed first, so each remaining source can be called. The list itself is
    // walked, not a copy, so a source must not register another one while it is being asked.
    std::erase_if(list, [](const Source& s) { return !s.owner; });
    QList<UnsavedValue> values;
    for (const Source& s : list)
        values += s.values();
    return values;
}

namespace {

QString describe(const UnsavedValue& v)
{
    QString where = QStringLiteral("контакт № %1").arg(v.contactId);
    if (!v.where.isEmpty())
        where += QStringLiteral(", страница «%1»").arg(v.where);
    // All texts go in through one arg call, so a "%1" typed by the user appears as typed and is
    // not replaced.
    return QStringLiteral("%1, поле «%2»: «%3»").arg(where, v.field, v.value);
}

} // namespace

QString keepUnsaved(const QList<UnsavedValue>& values, QString* error)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder stands in when there is no documents folder or it cannot be created.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    const QString path = QDir(folder).filePath(
        QStringLiteral("Tarvix CRM - несохранённые значения %1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))));
    QFile f(path);
    // NewOnly refuses an existing file: a second call within the same second fails with an error
    // instead of overwriting the first list.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly)) {
        if (error)
            *error = f.errorString();
        return QString();
    }
    QString text = QStringLiteral("Значения, введённые в Tarvix CRM и не сохранённые в базе данных: "
                                  "связь с сервером прервалась %1.\n\n")
                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    for (const UnsavedValue& v : values)
        text += describe(v) + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    // Compares with the UTF-8 length in bytes, which is larger than the number of characters for
    // Cyrillic text. The flush brings out a write error, such as a full disk, while it can still
    // be reported.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        if (error)
            *error = f.errorString();
        // Removes the partial file, so a returned path means that the whole text was written. The
        // error text is taken before this, as remove may reset it.
        f.remove();
        return QString();
    }
    return path;
}

QString endMessage(const QList<UnsavedValue>& values, const QString& file, const QString& fileError)
{
    QString text = QStringLiteral("Внимание! Произошел обрыв соединения с базой. \rПриложение будет отключено.");
    // With nothing unsaved the notice stands alone, and file and fileError are ignored.
    if (values.isEmpty())
        return text;
    text += QStringLiteral("\r\rНе сохранены в базе данных:");
    for (const UnsavedValue& v : values)
        text += QStringLiteral("\r") + describe(v);
    // An empty path is how keepUnsaved reports failure. The message then asks the user to copy the
    // values from it.
    if (!file.isEmpty())
        text += QStringLiteral("\r\rЭти значения записаны в файл «%1».").arg(QDir::toNativeSeparators(file));
    else
        text += QStringLiteral("\r\rЗаписать их в файл не удалось (%1): перепишите их отсюда.").arg(fileError);
    return text;
}

QString restoredMessage()
{
    // The wording stays open because a connection can break before or after the server has carried
    // out a statement, and the program cannot tell which.
    return QStringLiteral("Связь с сервером базы данных прерывалась и восстановлена. Последнее действие могло "
                          "не выполниться: проверьте его результат и при необходимости повторите.");
}

} // namespace lostconnection
