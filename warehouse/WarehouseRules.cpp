/*
 * Holds the price arithmetic of the warehouse and the checks around writes that take goods from
 * stock. evaluatePrice joins price and formula into one text for a small parser, and
 * writeResultPrice stores the outcome, or null when it failed. writeLoweringStock runs a caller's
 * write in a transaction and compares the balance before and after. It then commits, or rolls
 * back, asks the user and tries again, so no question is asked while the position is locked. The
 * question texts are built apart, without database access.
 */
#include "warehouse/WarehouseRules.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/widgets/DateCodec.h"
#include "shell/IMainWindow.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/Session.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>

namespace warehouse {

const QString strsPriceFailed = QStringLiteral("Не смог выполнить данную арифметическую операцию для полной цены.");

namespace {

// A recursive-descent reader of + - * / with parentheses and unary signs.
class WarPriceParser {
public:
    explicit WarPriceParser(const QString& text) : m_text(text) {}

    // Reads the whole text or fails: in "1+2)" the bracket left over is an error. The readers
    // report by throwing a QString, caught here, so `result` is set only on success and `error`
    // only on failure. One parser serves one call, as m_pos is not set back.
    bool parse(double* result, QString* error)
    {
        try {
            const double v = expression();
            skipBlanks();
            if (m_pos != m_text.size())
                fail(QStringLiteral("Неверный символ \"%1\" в формуле").arg(m_text.at(m_pos)));
            // A product too large for a double becomes infinity without an exception, so it has to
            // be tested for.
            if (!std::isfinite(v))
                fail(QStringLiteral("Переполнение"));
            *result = v;
            return true;
        } catch (const QString& e) {
            *error = e;
            return false;
        }
    }

private:
    [[noreturn]] void fail(const QString& e) { throw e; }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    // Skips blanks even when it returns false, so callers can simply try one sign after another.
    bool take(QChar c)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // The loop makes + and - work from left to right: 10-3-2 is 5, not 9. Each operand is a whole
    // term, so 2+3*4 is 14.
    double expression()
    {
        double v = term();
        for (;;) {
            if (take(QLatin1Char('+')))
                v += term();
            else if (take(QLatin1Char('-')))
                v -= term();
            else
                return v;
        }
    }
    // Also from left to right: 12/4*3 is 9, not 1.
    double term()
    {
        double v = factor();
        for (;;) {
            if (take(QLatin1Char('*'))) {
                v *= factor();
            } else if (take(QLatin1Char('/'))) {
                const double d = factor();
                if (d == 0)
                    fail(QStringLiteral("Деление на ноль"));
                v /= d;
            } else {
                return v;
            }
        }
    }
    double factor()
    {
        // Every nested bracket or sign recurses, so this limit protects the call stack. It counts
        // nesting, not length: "((2))" reaches 3, while a long sum of plain numbers stays at 1.
        if (++m_depth > 200)
            fail(QStringLiteral("Слишком сложная формула"));
        double v = 0;
        // A sign belongs to the next factor alone and may follow another operator, so "5*-2" is
        // -10.
        if (take(QLatin1Char('-'))) {
            v = -factor();
        } else if (take(QLatin1Char('+'))) {
            v = factor();
        } else if (take(QLatin1Char('('))) {
            v = expression();
            if (!take(QLatin1Char(')')))
                fail(QStringLiteral("Не закрыта скобка"));
        } else {
            v = number();
        }
        --m_depth;
        return v;
    }
    double number()
    {
        skipBlanks();
        const int start = m_pos;
        bool point = false;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            // isDigit() also accepts the digits of other scripts; the second test keeps to ASCII.
            if (c.isDigit() && c.unicode() < 128) {
                ++m_pos;
            } else if (c == QLatin1Char('.') && !point) {
                // A second point ends the number: "1.2.3" reads 1.2, and parse() then rejects the
                // rest. Both "5." and ".5" are accepted.
                point = true;
                ++m_pos;
            } else {
                break;
            }
        }
        const QString digits = m_text.mid(start, m_pos - start);
        if (digits.isEmpty() || digits == QLatin1String("."))
            fail(m_pos < m_text.size() ? QStringLiteral("Неверный символ \"%1\" в формуле").arg(m_text.at(m_pos))
                                       : QStringLiteral("Формула не закончена"));
        return digits.toDouble();
    }

    QString m_text;
    int m_pos = 0;
    int m_depth = 0;
};

} // namespace

PriceResult evaluatePrice(const QString& price, const QString& formula)
{
    PriceResult r;
    QString f = formula.trimmed();
    f.replace(QLatin1Char(','), QLatin1Char('.'));
    // A bare number is the coefficient the price is multiplied by ("1,2"
    // is "*1.2"); an empty formula multiplies by 1.
    static const QRegularExpression factor(QStringLiteral("^([0-9]+[.]?[0-9]*|[.][0-9]+)$"));
    if (f.isEmpty())
        f = QStringLiteral("*1");
    else if (factor.match(f).hasMatch())
        f.prepend(QLatin1Char('*'));
    // The price as the program shows it ("1 250,50"), or as it is.
    QString p = datecodec::numberPlainText(price).value_or(price.trimmed());
    p.replace(QLatin1Char(','), QLatin1Char('.'));
    // Without this the formula would be evaluated alone, and an empty price with "+5" would give
    // 5.
    if (p.isEmpty())
        return r;
    // The texts are joined without brackets, so the usual precedence holds across the seam: price
    // 100 with "+20*2" gives 140, not 240, and with "1,2" it gives 100*1.2 = 120.
    WarPriceParser parser(p + f);
    r.ok = parser.parse(&r.value, &r.error);
    return r;
}

namespace {
QString warPriceText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    bool ok = false;
    // Fixed notation, because the parser knows no exponents and would reject "1e+06". The price is
    // rounded to four decimals on the way.
    const double d = v.toDouble(&ok);
    return ok ? QString::number(d, 'f', 4) : v.toString();
}
} // namespace

// Returns the error text. An empty text does not prove a write, as it also comes back when no
// operation has this id.
QString writeResultPrice(db::Connection& cn, qint64 operationId)
{
    db::Query read(cn, QStringLiteral("select Oper, Price from nWarehouse where id = :@id"));
    read.setParam(QStringLiteral("id"), operationId);
    read.open();
    if (read.isEmpty())
        return QString();
    const PriceResult r = evaluatePrice(warPriceText(read.fieldByName(QStringLiteral("Price"))),
                                        read.fieldByName(QStringLiteral("Oper")).toString());
    db::Query write(cn, QStringLiteral("update nWarehouse set ResultPrice = :@Res where id = :@id"));
    // A failed formula stores null, so a result from an earlier formula does not stay beside the
    // new one.
    write.setParam(QStringLiteral("Res"), r.ok ? QVariant(r.value) : QVariant());
    write.setParam(QStringLiteral("id"), operationId);
    write.execSQL();
    return r.ok ? QString() : r.error;
}

QString floatTextWithPoint(db::Connection& cn, const QString& fieldName, const QString& text)
{
    db::Query q(cn, QStringLiteral("select FieldType from WarehouseField where FieldName = :@FieldName "
                                   "and coalesce(FlagDelete, 0) = 0"));
    q.setParam(QStringLiteral("FieldName"), fieldName);
    q.open();
    // Fields of other types, and names not found or marked deleted, keep their commas, which may
    // be part of ordinary text.
    if (!q.isEmpty() && q.fieldByName(QStringLiteral("FieldType")).toInt() == 3) {
        QString t = text;
        return t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    return text;
}

QString belowZeroQuestion(const QString& positionName, double onHand, double after)
{
    // One arg() call with all values: with chained calls a "%2" inside the position's name would
    // be taken for a placeholder.
    return QStringLiteral("Остаток позиции «%1» уйдёт ниже нуля: на складе %2, после этой операции станет %3.\n"
                          "Всё равно провести операцию?")
        .arg(positionName, datecodec::numberText(onHand), datecodec::numberText(after));
}

qint64 operationPosition(db::Connection& cn, qint64 operationId)
{
    db::Query q(cn, QStringLiteral("select id_position from nWarehouse where id = :@id"));
    q.setParam(QStringLiteral("id"), operationId);
    q.open();
    // 0 when the operation does not exist; a null position reads as 0 too.
    return q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("id_position")).toLongLong();
}

QString reservedUnitsQuestion(const QString& positionName, double onHand, double reserved, double after, double reserveAfter)
{
    return QStringLiteral("Операция заберёт зарезервированный товар позиции «%1»: на складе %2, в резерве %3, "
                          "после этой операции станет %4, а резерв уменьшится до %5.\n"
                          "Всё равно провести операцию?")
        .arg(positionName, datecodec::numberText(onHand), datecodec::numberText(reserved), datecodec::numberText(after),
             datecodec::numberText(reserveAfter));
}

QString reservedUnitsKeptMessage(const QString& positionName)
{
    return QStringLiteral("Операция не проведена: зарезервированный товар позиции «%1» остался в резерве.").arg(positionName);
}

const QString strsReserveReleased = QStringLiteral("Снято с резерва при расходе");

namespace {
// Meant to be called inside a transaction, whose end frees the lock.
double stockLock(db::Connection& cn, qint64 positionId)
{
    db::Query q(cn, QStringLiteral("select WarehouseStockLock(:@id) as KOL"));
    q.setParam(QStringLiteral("id"), positionId);
    q.open();
    return q.fieldByName(QStringLiteral("KOL")).toDouble();
}

double reserveOf(db::Connection& cn, qint64 positionId)
{
    db::Query q(cn, QStringLiteral("select coalesce(sum(Reserve), 0)::float8 as R from WarehouseReserve() where id_position = :@id"));
    q.setParam(QStringLiteral("id"), positionId);
    q.open();
    return q.fieldByName(QStringLiteral("R")).toDouble();
}

// A removal entry of `amount` units from the position's reserve, for the
// contact of its latest live addition.
void releaseReserve(db::Connection& cn, qint64 positionId, int amount)
{
    // Runs in the caller's transaction, so the entry is kept or dropped together with the write.
    // Undated additions sort last and equal dates are settled by the higher id; with no live
    // addition the contact is null.
    db::Query q(cn, QStringLiteral(
        "select WarehouseReserveSave(null, :@pos, :@comment, "
        "  (select r.id_contacts from nWarehouseReserve r where r.id_warehouse = :@pos and coalesce(r.FlagDelete, 0) = 0 "
        "    and coalesce(r.Oper, 0) = 0 order by r.DateRecord desc nulls last, r.id desc limit 1), "
        "  localtimestamp, 1, :@amount, :@user) as id"));
    q.setParam(QStringLiteral("pos"), positionId);
    q.setParam(QStringLiteral("comment"), strsReserveReleased);
    q.setParam(QStringLiteral("amount"), amount);
    q.setParam(QStringLiteral("user"), currentUserId);
    q.open();
}

QString positionNameOf(db::Connection& cn, qint64 positionId)
{
    db::Query name(cn, QStringLiteral("select NamePos from nGuide where id = :@id"));
    name.setParam(QStringLiteral("id"), positionId);
    name.open();
    return name.isEmpty() ? QString() : name.fieldByName(QStringLiteral("NamePos")).toString();
}
} // namespace

// Returns true once committed, false when the user refuses, with nothing written. `write` runs
// again on each attempt, so it must do its work only through `cn`, where a rollback undoes it.
bool writeLoweringStock(db::Connection& cn, qint64 positionId, const std::function<void()>& write)
{
    // Stock may change while a question is open, so each attempt measures anew and an agreement
    // covers only what was shown. After a yes to -3, a retry ending at -3 or higher passes, while
    // -4 asks again.
    std::optional<double> accepted;   // the lowest balance the user agreed to
    std::optional<int> released;      // the most reserved units he agreed to release
    for (;;) {
        double before = 0;
        double after = 0;
        double reserved = 0;
        int release = 0;
        bool belowZeroAccepted = true;
        {
            db::Transaction tr(cn);
            before = stockLock(cn, positionId);
            write();
            after = stockLock(cn, positionId);
            const bool lowered = after < before;
            // A write that does not lower the balance is not questioned, even if it stays
            // negative, as from -5 to -2.
            belowZeroAccepted = after >= 0 || !lowered || (accepted && after >= *accepted);
            // The reserved units the write takes: the reserve may hold no
            // more than is left on hand (none when nothing is).
            reserved = lowered ? reserveOf(cn, positionId) : 0;
            const double left = std::max(after, 0.0);
            // Reserve 6 with 4 left on hand releases 2; below zero the whole reserve goes. Parts
            // of a unit round up, and the 1e-9 keeps float noise from turning 2 into 3.
            release = reserved > left ? int(std::ceil(reserved - left - 1e-9)) : 0;
            if (belowZeroAccepted && (release == 0 || (released && release <= *released))) {
                if (release > 0)
                    releaseReserve(cn, positionId, release);
                tr.commit();
                return true;
            }
        }   // rolled back: nothing written, the lock free while the user thinks
        const QString positionName = positionNameOf(cn, positionId);
        // Asked first; a yes starts a new attempt, which may then lead to the question about the
        // reserve.
        if (!belowZeroAccepted) {
            if (askUser(belowZeroQuestion(positionName, before, after), MessageKind::Warning, MessageButton::Yes | MessageButton::No,
                        QStringLiteral("Остаток ниже нуля")) != Answer::Yes)
                return false;
            accepted = after;
            continue;
        }
        if (askUser(reservedUnitsQuestion(positionName, before, reserved, after, reserved - release), MessageKind::Warning,
                    MessageButton::Yes | MessageButton::No, QStringLiteral("Товар в резерве")) != Answer::Yes) {
            shared::showMessage(reservedUnitsKeptMessage(positionName));
            return false;
        }
        released = release;
    }
}

void refreshWarehouse()
{
    // Does nothing without a main window or when this window is not available.
    if (mainWindow() && IMainWindow::windowAvailable("RefreshWarehouse"))
        mainWindow()->openRegisteredWindow("RefreshWarehouse");
}

} // namespace warehouse
