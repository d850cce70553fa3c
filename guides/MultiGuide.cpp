#include "guides/MultiGuide.h"

#include "platform/db/Connection.h"

#include <QDateTime>
#include <QLocale>

namespace guides {

namespace {

bool readsAsDateTime(const QString& text)
{
    const QString t = text.trimmed();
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
        text.trimmed().toInt(&ok);
        return ok ? QString() : QStringLiteral("Вы должны вводить целое число.");
    }
    if (type == QLatin1String("float")) {
        // The workstation writes the decimal comma; a point is read as well.
        bool ok = false;
        QLocale::c().toDouble(QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
        return ok ? QString() : QStringLiteral("Вы должны вводить число с плавающей точкой.");
    }
    if (type == QLatin1String("datetime"))
        return readsAsDateTime(text) ? QString() : QStringLiteral("Вы должны вводить дату.");
    return QString();
}

void syncUsersGuide(db::Connection& conn, bool dropUnknownNames)
{
    QString batch = QStringLiteral(
        "update MultiGuide set FlagDelete=1 "
        "where FieldName in (select Field from Field_Name where AdvancedNameGuide='tUser') "
        "and isnull(FlagDelete,0)<>1 and Value in (select name from tUser where \"delete\"=1);\n");
    if (dropUnknownNames)
        batch += QStringLiteral(
            "update MultiGuide set FlagDelete=1 "
            "where FieldName in (select Field from Field_Name where AdvancedNameGuide='tUser') "
            "and isnull(FlagDelete,0)<>1 and Value not in (select name from tUser where name is not null);\n");
    batch += QStringLiteral(
        "insert into MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq, FlagDelete) "
        "select f.Field, u.name, 'varchar', 0, f.FieldRus, 0, 0 "
        "from (select max(Field) as Field, max(Field_Name) as FieldRus from Field_Name "
        "      where AdvancedNameGuide='tUser') f, tUser u "
        "where isnull(f.Field,'')<>'' and isnull(u.\"delete\",0)<>1 "
        "and u.name not in (select Value from MultiGuide where isnull(FlagDelete,0)<>1 and Value is not null "
        "  and FieldName in (select Field from Field_Name where AdvancedNameGuide='tUser'));\n");
    conn.exec(batch);
}

} // namespace guides
