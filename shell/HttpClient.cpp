/*
 * Runs blocking HTTP GETs and form POSTs through libcurl and returns status, body and error
 * together in one Reply. Both get and postForm end in perform, which makes a handle, sets it up,
 * runs it once and frees it, so no handle is shared between calls. While the transfer runs,
 * appendChunk gathers the answer into the Reply. timeoutSetting stands apart: its number reaches a
 * transfer only when a caller puts it into Options.
 */
#include "shell/HttpClient.h"

#include "platform/registry/Registry.h"

#include <QUrl>
#include <curl/curl.h>
#include <mutex>

namespace http {

namespace {
size_t appendChunk(char* data, size_t size, size_t count, void* target)
{
    // libcurl may deliver one answer in many pieces, so each is appended. Returning a count other
    // than the one received would make libcurl abort the transfer.
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

Reply perform(const QString& url, const Options& options, const QByteArray* postBody)
{
    // The global set-up must be finished before a handle is made; with call_once, threads arriving
    // together wait for it.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Reply reply;
    CURL* curl = curl_easy_init();
    if (!curl) {
        reply.error = QStringLiteral("libcurl could not start a transfer");
        return reply;
    }
    const QByteArray address = url.trimmed().toUtf8();
    curl_slist* headers = nullptr;
    if (options.noCache) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    for (const QByteArray& h : options.headers)
        headers = curl_slist_append(headers, h.constData());
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.constData());
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (options.noCache)
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    if (options.cookies)
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // To libcurl a total time-out of 0 means no limit, so zero and negative settings are raised to
    // 1 second.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(qMax(1, options.connectTimeoutSec)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(qMax(1, options.timeoutSec)));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer and does not copy the bytes, so the body must outlive
        // curl_easy_perform.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(postBody->size()));
    }
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // A 404 answer gives transferred true, ok false and the error "HTTP 404", with its body kept.
    reply.transferred = rc == CURLE_OK;
    if (rc != CURLE_OK) {
        reply.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    } else if (reply.status >= 400) {
        reply.error = QStringLiteral("HTTP %1").arg(reply.status);
    } else {
        reply.ok = true;
    }
    return reply;
}
} // namespace

Reply get(const QString& url, const Options& options)
{
    return perform(url, options, nullptr);
}

QByteArray formBody(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Encoding each part keeps its own separators apart from the form's: a = "x y" and b =
        // "1&2" give a=x%20y&b=1%262.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

Reply postForm(const QString& url, const QList<QPair<QString, QString>>& fields, const Options& options)
{
    Options o = options;
    o.headers << "Content-Type: application/x-www-form-urlencoded";
    const QByteArray body = formBody(fields);
    return perform(url, o, &body);
}

int timeoutSetting(const QString& group, const QString& name, int defaultSec)
{
    Registry reg(group);
    if (!reg.valueExists(name))
        reg.writeString(name, QString::number(defaultSec));
    bool ok = false;
    const int v = reg.readString(name).trimmed().toInt(&ok);
    // A stored " 30 " gives 30, while "abc", "0" and "-5" give defaultSec and stay stored as they
    // are.
    return ok && v > 0 ? v : defaultSec;
}

} // namespace http
