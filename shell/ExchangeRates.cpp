// The helper module's import of the Central Bank's daily exchange rates into
// the currency guide (Currency, CurrencyCodeName).
#include "shell/ExchangeRates.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/HelperModule.h"
#include "shell/HttpClient.h"
#include "shell/Log.h"
#include "shell/Messages.h"
#include "shell/OutsideAddresses.h"
#include "shell/Session.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>
#include <iconv.h>

namespace {

// The document as UTF-8: the bank writes its rates in Windows-1251, which the
// XML reader does not know on every system.
QByteArray asUtf8Document(const QByteArray& doc)
{
    // The name is looked for only in the first 200 bytes and only in a leading XML declaration;
    // without one the document is returned unchanged.
    static const QRegularExpression declared(QStringLiteral("^\\s*<\\?xml[^>]*encoding=[\"']([^\"']+)[\"']"));
    const QRegularExpressionMatch m = declared.match(QString::fromLatin1(doc.left(200)));
    if (!m.hasMatch())
        return doc;
    const QByteArray encoding = m.captured(1).toLatin1();
    if (encoding.compare("utf-8", Qt::CaseInsensitive) == 0)
        return doc;
    iconv_t cd = iconv_open("UTF-8", encoding.constData());
    if (cd == iconv_t(-1))
        return doc;
    // Four output bytes for each input byte are ample for a single-byte encoding such as
    // Windows-1251; a document of 100 bytes gets room for 416.
    QByteArray out(doc.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(doc.constData());
    size_t inLeft = size_t(doc.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return doc;
    // iconv lowers outLeft by what it writes, so the difference is the length produced.
    out.truncate(out.size() - qsizetype(outLeft));
    // The declaration now names what the bytes are.
    const qsizetype end = out.indexOf("?>");
    // With the old name left in place, an XML reader that trusts the declaration would decode the
    // UTF-8 bytes as the former encoding. The test looks only before the declaration's end, so
    // body text is not touched.
    if (end > 0 && out.left(end).contains(encoding))
        out.replace(out.indexOf(encoding), encoding.size(), "UTF-8");
    return out;
}

// One rate of the document: code, units and price as decimal texts.
struct Rate {
    int code = 0;
    // Kept as texts so that the database casts the digits as written, with no rounding through a
    // binary double.
    QString units, price;
};

// The document's rates in document order, up to the first one that does not
// read (the import keeps what came before it).
QList<Rate> readRates(const QByteArray& document)
{
    QList<Rate> rates;
    QDomDocument doc;
    if (!doc.setContent(asUtf8Document(document)))
        return rates;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("ValCurs"))
        return rates;
    auto decimal = [](const QString& text, QString& out) {
        bool ok = false;
        QString t = text.trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        t.toDouble(&ok);
        if (ok)
            out = t;
        return ok;
    };
    for (QDomElement valute = root.firstChildElement(); !valute.isNull(); valute = valute.nextSiblingElement()) {
        // Fields are taken by position, not by tag name: 0 is the code, 2 the units and 4 the
        // price, so another order of elements in the document would mix them up.
        QStringList values;
        for (QDomElement e = valute.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            values << e.text();
        if (values.size() < 5)
            break;
        Rate r;
        bool ok = false;
        r.code = values[0].trimmed().toInt(&ok);
        if (!ok || !decimal(values[2], r.units) || !decimal(values[4], r.price))
            break;
        rates << r;
    }
    return rates;
}

// Serialises importers of one date across clients, until the transaction ends.
void lockDate(db::Connection& conn, const QDate& day)
{
    // The lock key pairs a fixed hash with the day's distance from the base date, so imports of
    // different days do not wait for each other. It has to be taken inside a transaction that also
    // covers the insert, since PostgreSQL frees it at commit or rollback.
    db::Query(conn, QStringLiteral("select pg_advisory_xact_lock(hashtext('tarvix.Currency'), "
                                   "cast(:@Date as date) - date '2000-01-01')"))
        .bind(QStringLiteral("Date"), day)
        .open();
}

} // namespace

QString shared::ratesServiceAddress()
{
    return outside::ratesService();
}

int shared::ratesTimeoutSeconds()
{
    return http::timeoutSetting(QStringLiteral("Currency"), QStringLiteral("TimeoutSec"), 20);
}

QString shared::ratesDownloadRefusal()
{
    // The switch is tested before the address, so with both lacking the user hears about the
    // switch first. importRates does not test the switch itself.
    if (!session::moduleSwitches().currency)
        return QStringLiteral("Курсы валют не загружаются: загрузка курсов не включена. Её включает администратор: "
                              "окно «Редактирование групп», команда «Дополнительно», флажок "
                              "«Автоматически загружать курсы валют»; адрес службы курсов задаётся в настройках "
                              "программы (Currency\\RatesService).");
    if (ratesServiceAddress().isEmpty())
        return outside::notSetText(outside::Which::RatesService);
    return QString();
}

QString shared::importRates(db::Connection& conn, const QDate& day, const QString& serviceAddress, int timeoutSec)
{
    const QString dateText = day.toString(QStringLiteral("dd.MM.yyyy"));

    // The rouble's own row first: it is there even when the download fails.
    {
        // This transaction ends before the download, so the lock is not held while waiting for the
        // network. Its database errors go to the caller, since the try block below covers only the
        // second transaction.
        db::Transaction tx(conn);
        lockDate(conn, day);
        db::Query(conn, QStringLiteral("insert into Currency (DateCurrency, BaseCode, CodeCurrency, BaseValue, CurrencyValue) "
                                       "select cast(:@Date as timestamp), 643, 643, 1, 1 "
                                       "where not exists (select 1 from Currency where CodeCurrency=643 "
                                       "and DateCurrency=cast(:@Date as timestamp))"))
            .bind(QStringLiteral("Date"), day)
            .execSQL();
        db::Query(conn, QStringLiteral("update CurrencyCodeName set Visible=1 where CurrencyCode=643")).execSQL();
        tx.commit();
    }

    QString base = serviceAddress.trimmed();
    if (base.isEmpty())
        return outside::notSetText(outside::Which::RatesService);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString address = base + QStringLiteral("/scripts/XML_daily.asp?date_req=") + dateText;
    http::Options options;
    options.timeoutSec = timeoutSec;
    const http::Reply reply = http::get(address, options);
    if (!reply.ok) {
        qCInfo(lcShell) << "rates download:" << reply.error;
        return QStringLiteral("Не смог скачать файл:\n") + address;
    }

    const QList<Rate> rates = readRates(reply.body);
    // An unreadable document, or one whose first rate does not read, ends quietly with no message.
    if (rates.isEmpty())
        return QString();
    // The three lists stay equally long, and unnest in the statement joins them again by position.
    QStringList codes, units, prices;
    for (const Rate& r : rates) {
        codes << QString::number(r.code);
        units << r.units;
        prices << r.price;
    }
    // Builds a PostgreSQL array text such as {840,978}; the items are checked numbers, so they
    // need no quoting.
    auto array = [](const QStringList& items) { return QStringLiteral("{") + items.join(QLatin1Char(',')) + QLatin1Char('}'); };
    try {
        // Only what the table does not hold for the date, base and currency.
        db::Transaction tx(conn);
        // Taken anew because the first lock ended with its transaction. At PostgreSQL's default
        // isolation the insert then sees rows another client committed while this one waited.
        lockDate(conn, day);
        // The left join on true keeps the rates when ProjectsBaseCurrency is empty. The base is
        // then null, and "is not distinct from" lets null match null, so a repeated import does
        // not add the same rows again.
        db::Query(conn, QStringLiteral(
                            "insert into Currency (DateCurrency, BaseCode, CodeCurrency, BaseValue, CurrencyValue) "
                            "select cast(:@Date as timestamp), b.code, r.code, r.units, r.price "
                            "from unnest(cast(:@Codes as integer[]), cast(:@Units as numeric[]), cast(:@Prices as numeric[])) "
                            "  with ordinality as r(code, units, price, n) "
                            "left join (select BaseCurrencyCode as code from ProjectsBaseCurrency order by id limit 1) b on true "
                            "where not exists (select 1 from Currency c where c.DateCurrency=cast(:@Date as timestamp) "
                            "  and c.BaseCode is not distinct from b.code and c.CodeCurrency=r.code) "
                            "order by r.n"))
            .bind(QStringLiteral("Date"), day)
            .bind(QStringLiteral("Codes"), array(codes))
            .bind(QStringLiteral("Units"), array(units))
            .bind(QStringLiteral("Prices"), array(prices))
            .execSQL();
        tx.commit();
    } catch (const db::DbError& e) {
        // A lost connection must reach the caller; other database errors are only logged, and the
        // function still returns an empty message.
        if (e.connectionLost())
            throw;
        qCWarning(lcShell) << "rates not stored:" << e.message();
    }
    return QString();
}

void shared::Module::insertCurrencyRub(const QDate& day)
{
    const QString message = importRates(session::connection(), day, ratesServiceAddress(), ratesTimeoutSeconds());
    if (!message.isEmpty())
        showMessage(message);
}
