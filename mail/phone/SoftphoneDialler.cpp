/*
 * Turns a number into a callto: request and passes it on by the first route that is configured: a
 * command from the settings, the program named in the database, or the desktop's handler.
 * callNumber() makes that choice and launches programs through start(), which reports a failed
 * launch through reportMessage if that is set. Settings and database are consulted during the
 * call, so a changed entry needs no new object.
 */
#include "mail/phone/SoftphoneDialler.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcMailPhone, "tarvix.mail")

SoftphoneDialler::SoftphoneDialler(db::Connection& conn, QObject* owner) : QObject(owner), m_conn(conn)
{
    setObjectName(QStringLiteral("dmTelephone"));
}

QString SoftphoneDialler::onlyDigits(const QString& text)
{
    // Only ASCII digits pass, which QChar::isDigit() would not guarantee: "+1 (20) 3-4" gives
    // "12034", and a text without digits gives an empty string.
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

QString SoftphoneDialler::softphoneFolder()
{
    QString folder = Registry(QStringLiteral("Telephone")).readString(QStringLiteral("SoftphoneFolder")).trimmed();
    // An empty folder gets no slash, because callNumber() takes emptiness as the sign to use the
    // search path.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool SoftphoneDialler::softphoneRunning(const QString& programName)
{
    if (programName.isEmpty())
        return false;
    // The kernel keeps the first 15 bytes of a program's name; a script run
    // through its interpreter shows its own name as an argument.
    const QString shortName = QString::fromUtf8(programName.toUtf8().left(15));
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        // Entries such as "self" convert to 0 and are skipped, and so is this process.
        if (pid == own || pid.toLongLong() <= 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // A process may end between the listing and this read; it is then passed over.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name == shortName)
            return true;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Arguments are separated by NUL bytes. For "/usr/bin/python3" and "/opt/dialer" both file
        // names are compared, so a script called dialer is found; here the full name counts, not
        // the 15-byte one.
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        for (int i = 0; i < qMin(2, int(args.size())); ++i)
            if (!args[i].isEmpty() && QFileInfo(QString::fromUtf8(args[i])).fileName() == programName)
                return true;
    }
    return false;
}

QString SoftphoneDialler::phoneName()
{
    // The company's softphone, read anew on every call.
    try {
        db::Query q(m_conn, QStringLiteral("select PhoneName from SCH"));
        q.open();
        if (!q.isEmpty())
            return q.fieldByName(QStringLiteral("PhoneName")).toString().trimmed();
    } catch (const db::DbError& e) {
        // A lost connection is the caller's to handle; after another database error the name
        // counts as empty and callNumber() turns to the desktop's handler.
        if (e.connectionLost())
            throw;
        qCWarning(lcMailPhone) << "softphone name:" << e.message();
    }
    return QString();
}

QStringList SoftphoneDialler::softphoneCommand(const QString& number)
{
    // The setting is taken whole as the program: it is not split at spaces, so it cannot carry
    // arguments of its own.
    const QString configured = Registry(QStringLiteral("Telephone")).readString(QStringLiteral("SoftphoneCommand")).trimmed();
    if (configured.isEmpty())
        return {};
    return {configured, QStringLiteral("callto:") + number};
}

bool SoftphoneDialler::start(const QString& program, const QStringList& arguments)
{
    // The number goes to the program as one argument; no shell sees it.
    if (QProcess::startDetached(program, arguments))
        return true;
    qCInfo(lcMailPhone) << "softphone did not start:" << program;
    if (reportMessage)
        reportMessage(QStringLiteral("Не могу открыть файл."));
    return false;
}

void SoftphoneDialler::callNumber(const QString& number)
{
    const QString request = QStringLiteral("callto:") + number;
    const QStringList command = softphoneCommand(number);
    if (!command.isEmpty()) {
        if (showStatus)
            showStatus(command.join(QLatin1Char(' ')));
        start(command.first(), command.mid(1));
        return;
    }
    const QString programFile = phoneName();
    if (programFile.isEmpty()) {
        // No softphone named: the desktop's handler of "callto:" addresses.
        if (showStatus)
            showStatus(request);
        if (!QDesktopServices::openUrl(QUrl(request)) && reportMessage)
            reportMessage(QStringLiteral("Не могу открыть файл."));
        return;
    }
    QString programName = programFile;
    programName.remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
    // The program in the softphone's folder, else on the search path; the
    // name without ".exe" when only that one exists.
    const QString folder = softphoneFolder();
    QString path = folder + programFile;
    if (folder.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(programFile);
        const QString bare = QStandardPaths::findExecutable(programName);
        // For "Phone.exe" the order is "Phone.exe", then "Phone"; when neither is found the
        // configured name is left for start() to try.
        path = !found.isEmpty() ? found : !bare.isEmpty() ? bare : programFile;
    } else if (!QFileInfo(path).isFile() && QFileInfo(folder + programName).isFile()) {
        path = folder + programName;
    }
    if (showStatus)
        showStatus(path + QLatin1Char(' ') + request);
    if (softphoneRunning(programName)) {
        start(path, {request});
        return;
    }
    // A failed start has already been reported, so no timer is set. The timer has this object as
    // its context and does not fire after its destruction; it holds copies of path and request.
    if (!start(path, {}))
        return;
    // The started program gets the number once it had time to come up; the
    // window goes on meanwhile.
    QTimer::singleShot(startWait, Qt::PreciseTimer, this, [this, path, request] { start(path, {request}); });
}
