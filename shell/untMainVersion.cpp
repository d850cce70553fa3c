// The main window's version check: the schedule, the page download and the
// "Обновление" menu item.
#include "shell/untMain.h"
#include "shell/untRefresh.h"
#include "shell/untVersionMessage.h"

#include <curl/curl.h>
#include <mutex>

// Starts the background version check, tells from a schedule kind and the last date whether a
// check is due, downloads a page as text and opens the refresh dialog. CheckVersion does nothing
// while the window already has a direct child named VersionCheck. DownloadURL_NOCache blocks its
// caller until curl finishes, with appendChunk collecting the reply as it arrives.
void TfrmMain::CheckVersion()
{
    // One check per start-up, off the GUI thread: the start-up never waits
    // on the network.
    if (findChild<TVersionCheck*>(QStringLiteral("VersionCheck"), Qt::FindDirectChildrenOnly))
        return;
    auto* check = new TVersionCheck(mainADOConnection.params(), this);
    check->start();
}

bool TfrmMain::CheckVersionSheduler(int kind, const QDateTime& lastDate)
{
    return versioncheck::due(kind, lastDate, QDateTime::currentDateTime());
}

namespace {
size_t appendChunk(char* data, size_t size, size_t count, void* target)
{
    const size_t n = size * count;
    // A chunk counts up to a zero byte inside it.
    const char* zero = static_cast<const char*>(memchr(data, 0, n));
    static_cast<QByteArray*>(target)->append(data, zero ? qsizetype(zero - data) : qsizetype(n));
    // The full n is returned even when fewer bytes were kept, because libcurl takes any other
    // count as a write error and aborts. A 10-byte chunk with a zero at index 4 appends 4 bytes
    // and returns 10.
    return n;
}
} // namespace

bool TfrmMain::DownloadURL_NOCache(const QString& url, QString& text)
{
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Cleared first, so each failure return leaves the caller an empty text.
    text.clear();
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    const QByteArray address = url.trimmed().toUtf8();
    QByteArray body;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "MyApp");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    // Keeps libcurl from using signals for timeouts, which is needed when transfers run in
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(versioncheck::downloadTimeoutSec()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(curl);
    // libcurl does not copy the header list, so it may be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        return false;
    text = QString::fromUtf8(body);
    return true;
}

void TfrmMain::mmRefreshClick()
{
    if (!frmRefresh)
        new TfrmRefresh(mainADOConnection.params());
    frmRefresh->exec();
}
