/*
 * Builds the layer's error and sorts it by SQLSTATE, so that callers can choose between refusing
 * one row, ending a batch and showing a login message.
 */
#include "platform/db/DbError.h"

namespace db {

DbError::DbError(QString sqlState, QString message, bool connectionLost)
    : std::runtime_error(message.toStdString()),
      m_sqlState(std::move(sqlState)),
      m_message(std::move(message)),
      m_connectionLost(connectionLost)
{
}

DbError::DbError(QString sqlState, QString message, Details details)
    : DbError(std::move(sqlState), std::move(message))
{
    m_details = std::move(details);
}

bool DbError::rowFault() const
{
    // The lost-connection mark outranks the state: even a class 23 error is then no fault of the
    // row.
    if (m_connectionLost)
        return false;
    return m_sqlState.startsWith(QLatin1String("22")) || m_sqlState.startsWith(QLatin1String("23")) || unreadableValue();
}

bool DbError::serverWide() const
{
    if (m_connectionLost)
        return true;
    // Only the class is compared, so 57014 (a cancelled statement) counts through "57".
    for (const char* cls : {"08", "53", "57", "40", "58", "XX"})
        if (m_sqlState.startsWith(QLatin1String(cls)))
            return true;
    // Compared whole: other states of class 55 do not count.
    return m_sqlState == QLatin1String("55P03");
}

int DbError::nativeError() const
{
    if (m_sqlState == QLatin1String(sqlstate::invalidCatalog))
        return 4060;
    if (m_sqlState == QLatin1String(sqlstate::invalidPassword)
        || m_sqlState == QLatin1String(sqlstate::invalidAuthorization))
        return 18456;
    if (m_sqlState == QLatin1String(sqlstate::unableToConnect)
        || m_sqlState == QLatin1String(sqlstate::connectionFailure))
        return 17;
    return 0;
}

} // namespace db
