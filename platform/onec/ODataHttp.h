#pragma once

#include <QByteArray>
#include <QString>

// One GET of the OData backend: HTTP(S) only, basic authentication, a time
// limit for the whole answer. An answer cut short is an error, not a body.
namespace onec::http {

struct Answer {
    long status = 0;     // 0 when nothing was answered
    QByteArray body;
    QString error;       // the transfer's failure; empty when it came whole
};

Answer get(const QString& url, const QString& user, const QString& password, int timeoutSec);

} // namespace onec::http
