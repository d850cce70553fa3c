#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The client's one HTTP(S) helper on libcurl: downloads of pages and
// documents and form posts to the outside services whose addresses are
// settings. Safe to call from worker threads; every call has a time-out.
namespace http {

struct Reply {
    bool ok = false;          // transferred and answered with a status below 400
    bool transferred = false; // an answer came, whatever its status
    long status = 0;          // HTTP status, 0 when nothing was answered
    QByteArray body;          // the answer as received
    QString error;            // the library's or the server's message when not ok
};

struct Options {
    int timeoutSec = 20;                  // the whole transfer
    int connectTimeoutSec = 10;
    QByteArray userAgent = "Tarvix CRM";
    QList<QByteArray> headers;            // extra request headers ("Name: value")
    bool noCache = false;                 // ask proxies and servers for a fresh copy
    bool cookies = false;                 // keep cookies within the transfer
};

// GET of an http:// or https:// address (redirects followed within those schemes).
Reply get(const QString& url, const Options& options = {});

// POST of an HTML form (application/x-www-form-urlencoded): the fields in
// order, names and values URL-encoded from UTF-8.
Reply postForm(const QString& url, const QList<QPair<QString, QString>>& fields, const Options& options = {});

// The form body postForm sends.
QByteArray formBody(const QList<QPair<QString, QString>>& fields);

// A transfer's time-out in seconds, kept in the settings as group\name and
// written there with its default the first time; a value that is not a
// positive number reads as the default.
int timeoutSetting(const QString& group, const QString& name, int defaultSec);

} // namespace http
