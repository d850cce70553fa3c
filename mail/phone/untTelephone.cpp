/*
 * Builds a softphone command line for a number and launches it detached. CallNumber() asks
 * SoftphoneCommand() for the command on each call, shows it through ShowStatus if that is set, and
 * only logs a launch that fails. The constructor publishes the object in the global dmTelephone
 * and the destructor withdraws it.
 */
#include "mail/phone/untTelephone.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcMailPhone, "tarvix.mail")

TdmTelephone* dmTelephone = nullptr;

TdmTelephone::TdmTelephone(db::Connection& conn, QObject* owner) : QObject(owner), m_conn(conn)
{
    setObjectName(QStringLiteral("dmTelephone"));
    dmTelephone = this;
}

TdmTelephone::~TdmTelephone()
{
    // Cleared only if it still points here, so destroying an older object leaves a newer one
    // registered.
    if (dmTelephone == this)
        dmTelephone = nullptr;
}

QString TdmTelephone::OnlyDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

QStringList TdmTelephone::SoftphoneCommand(const QString& number)
{
    const QString request = QStringLiteral("callto:") + number;
    const QString configured = Registry(QStringLiteral("Telephone")).readString(QStringLiteral("SoftphoneCommand")).trimmed();
    if (!configured.isEmpty())
        return {configured, request};
    // The company's softphone, read anew on every call.
    QString program;
    try {
        db::Query q(m_conn, QStringLiteral("select PhoneName from SCH"));
        q.open();
        if (!q.isEmpty())
            program = q.fieldByName(QStringLiteral("PhoneName")).toString().trimmed();
    } catch (const db::DbError& e) {
        // Only a lost connection goes on to the caller; after another database error the name
        // stays empty and the default below applies.
        if (e.connectionLost())
            throw;
        qCWarning(lcMailPhone) << "softphone name:" << e.message();
    }
    // Done before the empty test, so "Phone.EXE" becomes "Phone" and a bare ".exe" falls to the
    // default.
    program.remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
    if (program.isEmpty())
        program = QStringLiteral("PhonerLite");
    const QString found = QStandardPaths::findExecutable(program);
    if (!found.isEmpty())
        return {found, request};
    return {QStringLiteral("xdg-open"), request};
}

void TdmTelephone::CallNumber(const QString& number)
{
    // Each way out of SoftphoneCommand() returns two entries, so first() is valid.
    const QStringList command = SoftphoneCommand(number);
    if (ShowStatus)
        ShowStatus(command.join(QLatin1Char(' ')));
    // The number goes to the program as one argument; no shell sees it.
    if (!QProcess::startDetached(command.first(), command.mid(1)))
        qCInfo(lcMailPhone) << "softphone did not start:" << command.first();
}
