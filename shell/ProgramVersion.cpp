/*
 * Supplies the build's version text and joins it with server, database and trimmed user name into
 * a caption.
 */
#include "shell/ProgramVersion.h"

#include "tarvix_version.h"

QString programVersion()
{
    // The macro must expand to a string literal, as QStringLiteral accepts nothing else.
    return QStringLiteral(TARVIX_VERSION);
}

QString sessionCaption(const QString& program, const QString& server, const QString& base, const QString& user)
{
    return program + QLatin1Char(' ') + programVersion() + QStringLiteral(" *** Сервер: ") + server
           + QStringLiteral(" *** База: ") + base + QStringLiteral(" *** Пользователь: ") + user.trimmed()
           + QStringLiteral(" ***");
}
