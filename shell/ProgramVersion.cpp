#include "shell/ProgramVersion.h"

#include "tarvix_version.h"

QString ProgramVersion()
{
    return QStringLiteral(TARVIX_VERSION);
}

QString SessionCaption(const QString& program, const QString& server, const QString& base, const QString& user)
{
    return program + QLatin1Char(' ') + ProgramVersion() + QStringLiteral(" *** Сервер: ") + server
           + QStringLiteral(" *** База: ") + base + QStringLiteral(" *** Пользователь: ") + user.trimmed()
           + QStringLiteral(" ***");
}
