#pragma once

#include <QDate>
#include <QString>

namespace db { class Connection; }

// Exchange rates (ExchangeRates.cpp).
namespace TDMFunction {

// The Central Bank's rates of a day on any connection (the module's
// InsertCurrencyRub on the main one); the message to show, empty when none.
QString ImportRates(db::Connection& conn, const QDate& day, const QString& serviceAddress, int timeoutSec);
// The settings of the rate service (Currency\RatesService, Currency\TimeoutSec).
QString RatesServiceAddress();
int RatesTimeoutSec();

} // namespace TDMFunction
