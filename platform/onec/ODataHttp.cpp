/*
 * Performs one blocking GET through libcurl and packs the outcome into an Answer. The body grows
 * piece by piece in the write callback while the transfer runs, and the status is read afterwards.
 * A failed transfer empties the body and fills the error, but an HTTP status such as 404 is no
 * transfer failure, so callers have to look at the status as well.
 */
#include "platform/onec/ODataHttp.h"

#include <curl/curl.h>
#include <mutex>

namespace onec::http {

namespace {
size_t odataAppend(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    // libcurl aborts the transfer when the callback reports fewer bytes than it was given.
    return size * count;
}
} // namespace

Answer get(const QString& url, const QString& user, const QString& password, int timeoutSec)
{
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Answer a;
    CURL* curl = curl_easy_init();
    if (!curl) {
        a.error = QStringLiteral("libcurl could not start a transfer");
        return a;
    }
    const QByteArray address = url.toUtf8();
    const QByteArray u = user.toUtf8();
    const QByteArray p = password.toUtf8();
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, u.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, p.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tarvix CRM");
    // Keeps libcurl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(qMax(1, timeoutSec)));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, odataAppend);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        // Some failures leave no text in the buffer; the general text for the code stands in then.
        a.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
        a.body.clear();
    }
    return a;
}

} // namespace onec::http
