#include "shell/Messages.h"
#include "shell/RefusedValueReason.h"

#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcMessages, "tarvix.shell.messages")

QString strsOk, strsAb, strsYes, strsNo, strsNoDir;

void TDMFunction::ZOTShowMessage(const QString& text)
{
    dialogs::showMessage(text, true);
}

void TDMFunction::SkrShowMessage(const QString& text)
{
    dialogs::showMessage(text, false);
}

QString TDMFunction::RefusedValueReason(const QString& server)
{
    const QString text = server.trimmed();
    const QString state = text.left(5);
    qCInfo(lcMessages).noquote() << "value refused:" << text;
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
    };
    for (const auto& r : reasons)
        if (state == QLatin1String(r.state))
            return QString::fromUtf8(r.reason);
    return state.startsWith(QLatin1String("22")) ? QStringLiteral("значение не подходит полю (код %1)").arg(state)
                                                  : QStringLiteral("сервер отказал (код %1)").arg(state);
}

QString TDMFunction::RefusedRowReason(const QString& sqlState, const QString& message)
{
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    if (message.contains(cyrillic))
        return message.trimmed();
    return RefusedValueReason(sqlState + QLatin1Char(' ') + message);
}

QString TDMFunction::ImportCutOffMessage(int storedContacts, int rowsDone, int rowsTotal, bool resumable)
{
    QString text = QStringLiteral("Связь с сервером прервана, импорт не закончен. Сохранено контактов: %1, "
                                  "обработано строк листа: %2 из %3.")
                       .arg(storedContacts)
                       .arg(rowsDone)
                       .arg(rowsTotal);
    if (resumable)
        text += QStringLiteral(" Запустите этот импорт снова с тем же файлом и папкой: его можно будет продолжить "
                               "с места остановки или отменить сделанное.");
    return text;
}
