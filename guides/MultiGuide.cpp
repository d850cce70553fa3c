/*
 * Checks a typed guide value against the type of its guide and has the database bring the users
 * guide up to date. The check raises no error: it returns the message to show, or an empty string.
 */
#include "guides/MultiGuide.h"

#include "platform/db/Query.h"

#include <QDateTime>
#include <QLocale>

namespace guides {

namespace {

bool readsAsDateTime(const QString& text)
{
    const QString t = text.trimmed();
    // The whole trimmed text has to match one of these formats: 5.3.2024 14:30 passes, while
    // 2024-03-05 or a time alone does not.
    for (const char* format : {"d.M.yyyy", "d.M.yyyy H:mm", "d.M.yyyy H:mm:ss", "d.M.yy", "d.M.yy H:mm",
                               "d.M.yy H:mm:ss"}) {
        if (QDateTime::fromString(t, QString::fromLatin1(format)).isValid())
            return true;
    }
    return false;
}

} // namespace

QString checkGuideValue(const QString& typeName, const QString& text)
{
    const QString type = typeName.trimmed().toLower();
    if (type == QLatin1String("int")) {
        bool ok = false;
        // Empty text and numbers outside the int range fail too, for example 3000000000.
        text.trimmed().toInt(&ok);
        return ok ? QString() : QStringLiteral("Вы должны вводить целое число.");
    }
    if (type == QLatin1String("float")) {
        // The workstation writes the decimal comma; a point is read as well.
        bool ok = false;
        // The C locale keeps the result independent of the system settings: 1,5 is read as 1.5,
        // while 1,234,5 ends up with two points and is refused.
        QLocale::c().toDouble(QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
        return ok ? QString() : QStringLiteral("Вы должны вводить число с плавающей точкой.");
    }
    if (type == QLatin1String("datetime"))
        return readsAsDateTime(text) ? QString() : QStringLiteral("Вы должны вводить дату.");
    return QString();
}

void syncUsersGuide(db::Connection& conn, bool dropUnknownNames)
{
    db::Query q(conn, QStringLiteral("select UsersGuideSync(:@drop)"));
    q.setParam(QStringLiteral("drop"), dropUnknownNames);
    // The select is run for the effect of the function; its result is not read.
    q.open();
}

} // namespace guides
