#pragma once

#include <QDate>
#include <QString>

namespace db { class Connection; }

// Exchange rates (ExchangeRates.cpp).
namespace shared {

// The Central Bank's rates of a day on any connection (the module's
// insertCurrencyRub on the main one); the message to show, empty when none.
// The rouble's row of the day is stored in any case; without a service
// address nothing is downloaded and the message says what to set.
QString importRates(db::Connection& conn, const QDate& day, const QString& serviceAddress, int timeoutSec);
// The settings of the rate service (Currency\RatesService, Currency\TimeoutSec).
QString ratesServiceAddress();
int ratesTimeoutSeconds();
// Why the rates are not downloaded now: the company's currency download is
// not switched on, or the service's address is not set; the message says what
// to set and where. Empty when a download may go out.
QString ratesDownloadRefusal();

} // namespace shared
