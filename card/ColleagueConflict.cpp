/*
 * Builds the Russian texts for edits that collide with a colleague's change and asks whose value
 * stays. changedBy feeds changedMeanwhile, whose text then goes to writeMineOver.
 */
#include "card/ColleagueConflict.h"

#include "shell/MessageWindows.h"

namespace colleague {

QString changedBy(const QString& who, const QString& when)
{
    // Both results start with a blank because changedMeanwhile puts them directly after the verb.
    if (who.trimmed().isEmpty())
        return QStringLiteral(" другой пользователь");
    return QStringLiteral(" пользователь «%1» %2").arg(who.trimmed(), when);
}

QString changedMeanwhile(const QString& what, const QString& by, const QString& stored)
{
    // One arg call fills all places together, so a "%1" inside a stored value stays as typed.
    return QStringLiteral("Пока вы редактировали, значение %1 изменил%2: «%3».").arg(what, by, stored);
}

bool writeMineOver(const QString& conflict, const QString& mine)
{
    const QString question = QStringLiteral("Ваше значение: «%1».\r\rЗаписать ваше значение вместо него? "
                                            "(Нет - оставить значение коллеги.)").arg(mine);
    // Any answer but Yes keeps the colleague's value.
    return askUser(conflict + QStringLiteral("\r\r") + question, MessageKind::Question, MessageButton::Yes | MessageButton::No) == Answer::Yes;
}

QString rowGone()
{
    return QStringLiteral("Строка удалена другим пользователем. Изменения не внесены.");
}

QString fieldDeleted(const QString& caption)
{
    return QStringLiteral("Поле «%1» удалено администратором. Значение не сохранено.").arg(caption);
}

} // namespace colleague
