#include "shell/Messages.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/IMainWindow.h"
#include "shell/RefusedValueReason.h"
#include "platform/widgets/GridView.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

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

// A server's text is in the user's words when it is Russian outside what it
// quotes: the server's English text quoting a Russian value is not.
bool serverTextInUsersWords(const QString& text)
{
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    return inUsersWords(QString(text).remove(quoted));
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
    if (serverTextInUsersWords(message))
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

namespace {

// "1 цифры", "8 цифр": the genitive after «не больше».
QString countOf(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n % 10 == 1 && n % 100 != 11 ? one : many));
}

// The first name or value the server quotes ("…").
QString firstQuoted(const QString& text)
{
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    const auto m = quoted.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The key and its value of a detail line: "Key (name)=(abc) already exists."
struct KeyDetail {
    QString column; // the one column of the key, empty for several or an expression of none
    QString value;
    QString table;  // the table the detail names last ("… in table "contacts".")
};

KeyDetail keyDetail(const QString& detail)
{
    KeyDetail key;
    static const QRegularExpression keyValue(QStringLiteral("\\((.*)\\)=\\((.*)\\)"));
    const auto m = keyValue.match(detail);
    if (!m.hasMatch())
        return key;
    key.value = m.captured(2);
    // The key's columns, without the functions and casts around them
    // (lower(name::text) is the column name).
    static const QRegularExpression identifier(QStringLiteral("(?<![:\\w])([A-Za-z_]\\w*)(?!\\w|\\s*\\()"));
    QStringList columns;
    for (auto it = identifier.globalMatch(m.captured(1)); it.hasNext();)
        columns << it.next().captured(1);
    if (columns.size() == 1)
        key.column = columns.front();
    static const QRegularExpression quotedName(QStringLiteral("\"([^\"]+)\""));
    for (auto it = quotedName.globalMatch(detail.mid(m.capturedEnd())); it.hasNext();)
        key.table = it.next().captured(1);
    return key;
}

// A contact field by the caption users see; any other column by its name.
QString fieldName(const QString& table, const QString& column, db::Connection* captions)
{
    if (column.isEmpty() || !captions || table.compare(QLatin1String("contacts"), Qt::CaseInsensitive) != 0)
        return column;
    try {
        const QString caption =
            db::Query(*captions, QStringLiteral("select Field_Name from Field_Name where lower(rtrim(Field)) = "
                                                "lower(rtrim(:@Field)) order by id limit 1"))
                .bind(QStringLiteral("Field"), column)
                .run()
                .valueOrNull(QStringLiteral("Field_Name"))
                .toString()
                .trimmed();
        return caption.isEmpty() ? column : caption;
    } catch (const db::DbError& e) {
        // The column's own name still tells the field (the statement may
        // have left its transaction unusable for a further read).
        qCInfo(lcMessages) << "no caption for" << column << e.sqlState();
        return column;
    }
}

// The refused value and the field it was meant for, in the reason's words.
QString refusalReason(const db::DbError& e, const QString& reason, db::Connection* captions)
{
    const QString& state = e.sqlState();
    const QString field = fieldName(e.table(), e.column(), captions);
    const QString ofField = field.isEmpty() ? QString() : QStringLiteral(" «%1»").arg(field);
    if (state == QLatin1String("22003")) {
        // "value "99999999999" is out of range for type integer"; a numeric
        // column gives its size instead: "A field with precision 10, scale 2 …".
        QString text = QStringLiteral("число");
        const QString value = firstQuoted(e.message());
        if (!value.isEmpty())
            text += QStringLiteral(" «%1»").arg(value);
        text += QStringLiteral(" вне пределов поля") + ofField;
        static const QRegularExpression size(QStringLiteral("precision (\\d+), scale (\\d+)"));
        const auto m = size.match(e.detail());
        const int digits = m.hasMatch() ? m.captured(1).toInt() - m.captured(2).toInt() : 0;
        if (digits > 0)
            text += QStringLiteral(": до запятой не больше %1").arg(countOf(digits, "цифры", "цифр"));
        return text;
    }
    if (state == QLatin1String("22001")) {
        // "value too long for type character varying(50)"
        QString text = QStringLiteral("значение длиннее, чем вмещает поле") + ofField;
        static const QRegularExpression length(QStringLiteral("\\((\\d+)\\)"));
        const auto m = length.match(e.message());
        if (m.hasMatch())
            text += QStringLiteral(": не больше %1").arg(countOf(m.captured(1).toInt(), "знака", "знаков"));
        return text;
    }
    if (state == QLatin1String("22P02") || state == QLatin1String("22007") || state == QLatin1String("22008")) {
        // "invalid input syntax for type integer: "abc"",
        // "date/time field value out of range: "31.02.2020""
        const QString value = firstQuoted(e.message());
        if (state == QLatin1String("22008"))
            return value.isEmpty() ? reason : QStringLiteral("такой даты нет: «%1»").arg(value);
        QString text = reason;
        if (!value.isEmpty())
            text.replace(QStringLiteral("значение"), QStringLiteral("значение «%1»").arg(value));
        text += ofField;
        if (state == QLatin1String("22P02")) {
            static const QRegularExpression type(QStringLiteral("for type ([a-z ]+?)\\s*:"));
            const QString wanted = type.match(e.message()).captured(1);
            if (wanted == QLatin1String("integer") || wanted == QLatin1String("smallint")
                || wanted == QLatin1String("bigint"))
                text += QStringLiteral(": нужно целое число");
            else if (wanted == QLatin1String("numeric") || wanted == QLatin1String("double precision")
                     || wanted == QLatin1String("real") || wanted == QLatin1String("money"))
                text += QStringLiteral(": нужно число");
        }
        return text;
    }
    if (state == QLatin1String("23502") && !field.isEmpty())
        return QStringLiteral("поле «%1» не может быть пустым").arg(field);
    if (state == QLatin1String("23505")) {
        // "Key (lower(name::text))=(abc) already exists."
        const KeyDetail key = keyDetail(e.detail());
        if (key.value.isEmpty())
            return QString();
        QString text = QStringLiteral("такое значение уже есть: «%1»").arg(key.value);
        const QString keyField = fieldName(e.table(), key.column, captions);
        if (!keyField.isEmpty())
            text += QStringLiteral(" в поле «%1»").arg(keyField);
        return text;
    }
    if (state == QLatin1String("23503")) {
        // "Key (id_contacts)=(999) is not present in table "contacts"." or,
        // for a row other rows refer to, "… is still referenced from table "orders"."
        const KeyDetail key = keyDetail(e.detail());
        if (key.value.isEmpty() || key.table.isEmpty())
            return QString();
        if (e.detail().contains(QLatin1String("still referenced")))
            return QStringLiteral("запись «%1» нельзя удалить: на неё ссылаются записи таблицы «%2»")
                .arg(key.value, key.table);
        return QStringLiteral("значение «%1» ссылается на несуществующую запись таблицы «%2»").arg(key.value, key.table);
    }
    return QString();
}

// The caption reader of a message shown without one: the session's
// connection, on the window's thread only.
db::Connection* sessionCaptions()
{
    if (QThread::currentThread() != qApp->thread() || !mainWindow())
        return nullptr;
    return &mainWindow()->connection();
}

QString dbErrorTextWith(const db::DbError& e, db::Connection* captions)
{
    qCWarning(lcMessages).noquote() << "database error:" << e.sqlState() << e.message() << e.detail();
    if (e.unreadableValue() || serverTextInUsersWords(e.message()))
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
    const QString refusal = refusalReason(e, reason, captions);
    if (!refusal.isEmpty())
        return QStringLiteral("Сервер базы данных не выполнил действие: %1.").arg(refusal);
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

} // namespace

QString shared::dbErrorText(const db::DbError& e)
{
    return dbErrorTextWith(e, sessionCaptions());
}

QString shared::dbErrorText(const db::DbError& e, db::Connection& captions)
{
    return dbErrorTextWith(e, &captions);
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

namespace {

// A grid that could not read the rest of its rows says so, and what it
// shows, once the work that asked for them (a view laying out its rows, a
// scroll) has ended.
void tellRowsNotRead(GridView* grid, std::exception_ptr error, int rowsShown)
{
    Q_UNUSED(grid)
    QString reason;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reason = shared::errorText(e);
    } catch (...) {
        reason = QStringLiteral("Действие не выполнено: внутренняя ошибка программы (подробности — в её журнале).");
    }
    QTimer::singleShot(0, qApp, [reason, rowsShown] {
        shared::showMessage(QStringLiteral("Не удалось прочитать остальные строки списка.\r%1\r"
                                           "Показано строк: %2, это не весь список. Откройте список снова, "
                                           "чтобы прочитать его целиком.")
                                .arg(reason)
                                .arg(rowsShown));
    });
}

void tellGridsRowsNotRead()
{
    GridView::setReadFailureReport(&tellRowsNotRead);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(tellGridsRowsNotRead)
