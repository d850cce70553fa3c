#include "shell/Messages.h"
#include "platform/db/DbError.h"
#include "shell/RefusedValueReason.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcMessages, "tarvix.shell.messages")

QString strsOk, strsAb, strsYes, strsNo, strsNoDir;

void shared::showMessage(const QString& text)
{
    dialogs::showMessage(text, true);
}

void shared::showMessageAtItsOwnSize(const QString& text)
{
    dialogs::showMessage(text, false);
}

namespace {

bool inUsersWords(const QString& text)
{
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return text.contains(cyrillic);
}

// The Russian reason for a server's SQLSTATE: by the state itself, else by
// its class; empty when neither is known.
QString serverReason(const QString& state)
{
    static const struct {
        const char* state;
        const char* reason;
    } reasons[] = {
        {"22001", "значение длиннее, чем вмещает поле"},
        {"22003", "число вне пределов поля"},
        {"22P02", "значение не того типа, что хранит поле"},
        {"22007", "значение не читается как дата или время"},
        {"22008", "такой даты нет"},
        {"22009", "неверный часовой пояс"},
        {"22021", "в тексте недопустимый символ"},
        {"22P05", "в тексте недопустимый символ"},
        {"22004", "поле не может быть пустым"},
        {"23502", "поле не может быть пустым"},
        {"22012", "деление на ноль"},
        {"22023", "недопустимое значение"},
        {"23505", "такое значение уже есть"},
        {"23514", "значение нарушает правило таблицы"},
        {"23503", "значение ссылается на несуществующую запись"},
        {"42501", "нет прав на это действие"},
        {"40001", "данные одновременно изменил другой пользователь, повторите действие"},
        {"40P01", "данные одновременно изменил другой пользователь, повторите действие"},
        {"55P03", "запись сейчас изменяет другой пользователь, повторите позже"},
        {"57014", "действие прервано"},
        {"42P01", "в базе нет таблицы, к которой обращается запрос"},
        {"42703", "в базе нет поля, к которому обращается запрос"},
        {"42883", "в базе нет процедуры, к которой обращается запрос"},
    };
    for (const auto& r : reasons)
        if (state == QLatin1String(r.state))
            return QString::fromUtf8(r.reason);
    static const struct {
        const char* stateClass;
        const char* reason;
    } classes[] = {
        {"53", "серверу не хватило ресурсов (места на диске, памяти или соединений)"},
        {"42", "ошибка в тексте запроса"},
    };
    for (const auto& c : classes)
        if (state.startsWith(QLatin1String(c.stateClass)))
            return QString::fromUtf8(c.reason);
    return QString();
}

} // namespace

QString shared::refusedValueReason(const QString& server)
{
    const QString text = server.trimmed();
    const QString state = text.left(5);
    qCInfo(lcMessages).noquote() << "value refused:" << text;
    const QString reason = serverReason(state);
    if (!reason.isEmpty())
        return reason;
    return state.startsWith(QLatin1String("22")) ? QStringLiteral("значение не подходит полю (код %1)").arg(state)
                                                  : QStringLiteral("сервер отказал (код %1)").arg(state);
}

QString shared::refusedRowReason(const QString& sqlState, const QString& message)
{
    if (inUsersWords(message))
        return message.trimmed();
    return refusedValueReason(sqlState + QLatin1Char(' ') + message);
}

QString shared::serverFailureText(const db::DbError& e)
{
    qCWarning(lcMessages).noquote() << "batch ended by the server:" << e.sqlState() << e.message();
    const QString& state = e.sqlState();
    if (e.connectionLost() || state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
        return QStringLiteral("Связь с сервером прервана");
    if (state == QLatin1String("53100"))
        return QStringLiteral("На диске сервера базы данных не хватило места");
    if (state == QLatin1String("53200"))
        return QStringLiteral("Серверу базы данных не хватило памяти");
    if (state == QLatin1String("53300"))
        return QStringLiteral("Сервер базы данных не принимает больше соединений");
    if (state.startsWith(QLatin1String("53")))
        return QStringLiteral("Серверу базы данных не хватило ресурсов");
    if (state == QLatin1String("55P03"))
        return QStringLiteral("Не дождались записи, которую держит другой пользователь (истекло время ожидания)");
    if (state == QLatin1String("57014"))
        return QStringLiteral("Сервер базы данных прервал запрос (истекло время его выполнения)");
    if (state.startsWith(QLatin1String("40")))
        return QStringLiteral("Данные одновременно изменил другой пользователь");
    QString text = dbErrorText(e);
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString shared::importCutOffMessage(const QString& why, int storedContacts, int rowsDone, int rowsTotal, bool resumable)
{
    QString text = QStringLiteral("%1, импорт не закончен. Сохранено контактов: %2, "
                                  "обработано строк листа: %3 из %4.")
                       .arg(why)
                       .arg(storedContacts)
                       .arg(rowsDone)
                       .arg(rowsTotal);
    if (resumable)
        text += QStringLiteral(" Запустите этот импорт снова с тем же листом: его можно будет продолжить "
                               "с места остановки или отменить сделанное.");
    return text;
}

QString shared::batchCutOffMessage(const db::DbError& e, const QString& whatWasKept)
{
    return serverFailureText(e) + QStringLiteral(". ") + whatWasKept;
}

QString shared::dbErrorText(const db::DbError& e)
{
    qCWarning(lcMessages).noquote() << "database error:" << e.sqlState() << e.message();
    if (e.unreadableValue() || inUsersWords(e.message()))
        return e.message().trimmed();
    // The connection's own failures are no refused action.
    if (e.connectionLost() || e.sqlState().startsWith(QLatin1String("08")))
        return QStringLiteral("Нет связи с сервером базы данных.");
    if (e.sqlState().startsWith(QLatin1String("28")))
        return QStringLiteral("Сервер базы данных не принял имя пользователя или пароль.");
    if (e.sqlState() == QLatin1String("3D000"))
        return QStringLiteral("На сервере нет такой базы данных.");
    QString reason = serverReason(e.sqlState());
    if (reason.isEmpty())
        reason = QStringLiteral("ошибка сервера (код %1)").arg(e.sqlState());
    // A missing object, and the rule a value broke, are named: the name is
    // the user's own (a form's or a report's statement, a table's rule), the
    // sentence around it the server's. The object is the first name the
    // server quotes; the rule, after its table, the last.
    static const QRegularExpression quotedName(QStringLiteral("\"([^\"]+)\""));
    static const QStringList missingObject{QStringLiteral("42P01"), QStringLiteral("42703"), QStringLiteral("42883")};
    static const QStringList brokenRule{QStringLiteral("23505"), QStringLiteral("23514")};
    QString name;
    for (auto it = quotedName.globalMatch(e.message()); it.hasNext();) {
        const QString found = it.next().captured(1);
        if (name.isEmpty() || brokenRule.contains(e.sqlState()))
            name = found;
    }
    if ((missingObject.contains(e.sqlState()) || brokenRule.contains(e.sqlState())) && !name.isEmpty())
        reason += QStringLiteral(" («%1»)").arg(name);
    return QStringLiteral("Сервер базы данных не выполнил действие: %1.").arg(reason);
}

QString shared::errorText(const std::exception& e)
{
    if (const auto* dbError = dynamic_cast<const db::DbError*>(&e))
        return dbErrorText(*dbError);
    const QString text = QString::fromUtf8(e.what()).trimmed();
    qCWarning(lcMessages).noquote() << "error:" << text;
    if (inUsersWords(text))
        return text;
    return QStringLiteral("Действие не выполнено: внутренняя ошибка программы (подробности — в её журнале).");
}
