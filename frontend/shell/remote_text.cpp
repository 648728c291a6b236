/*
 * HTTP requests through libcurl: GetRemoteFile performs one request on the calling thread, and
 * RemoteTextThread performs one on its own thread and emits Result. Both build the same header
 * list (User-Agent, optional Content-Type, extra headers) and pass it to SetCommonOptions, which
 * adds the connection and stall limits, the optional time limit and the cancel check shared with
 * the destructor and Cancel. The body is collected by string_write; header_write collects response
 * headers only when a signature is wanted. ServiceURL maps a service key to its address, and
 * IsWebLink and OpenWebLink limit what is opened to http and https pages.
 */
#include "remote_text.hpp"

#include <QDesktopServices>
#include <QUrl>

#include <cstring>
#include <memory>

#include <curl/curl.h>

#include <util/base.h>
#include <util/config-file.h>

#include "shell/vyn_app.hpp"

namespace
{

// Lets a curl handle be freed by unique_ptr on every return path.
struct CurlEasyDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Adds one header line to list; if curl cannot allocate it, the line is dropped and list keeps
// what it had.
void AppendHeader(CurlList &list, const std::string &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.c_str());
    if (grown) {
        // curl_slist_append returns the head of the same list, so the old pointer is released
        // before reset to keep it from being freed.
        list.release();
        list.reset(grown);
    }
}

// curl write callback: appends each chunk to str and reports every byte taken, since any other
// count makes curl end the transfer with an error.
size_t string_write(char *ptr, size_t size, size_t nmemb, std::string &str)
{
    size_t total = size * nmemb;
    if (total)
        str.append(ptr, total);
    return total;
}

// curl header callback: curl hands one header line per call, stored without its line ending;
// "X-Signature: a\r\n" is stored as "X-Signature: a".
size_t header_write(char *ptr, size_t size, size_t nmemb, std::vector<std::string> &list)
{
    std::string str;
    size_t total = size * nmemb;
    if (total)
        str.append(ptr, total);

    if (!str.empty() && str.back() == '\n')
        str.pop_back();
    if (!str.empty() && str.back() == '\r')
        str.pop_back();

    list.push_back(std::move(str));
    return total;
}

// Polled by curl during the transfer; a nonzero return aborts it, so a set flag ends the request
// as a failure, and a null flag never does.
int cancel_check(void *param, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *cancel = static_cast<const std::atomic<bool> *>(param);
    return cancel && cancel->load() ? 1 : 0;
}

// Options every request shares: address, any encoding, headers, error
// buffer, connection and stall limits, the cancel check and the time limit.
void SetCommonOptions(CURL *curl, const char *url, curl_slist *headers, char *errorBuffer, int timeoutSec,
                      const std::atomic<bool> *cancel)
{
    curl_easy_setopt(curl, CURLOPT_URL, url);
    // An empty string asks curl to offer every encoding it supports and to decode the answer.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, RemoteConnectTimeoutSec);
    // Less than 1 byte per second for RemoteStallTimeoutSec seconds ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, RemoteStallTimeoutSec);
    if (cancel) {
        // Progress callbacks, and so the cancel check, run only once NOPROGRESS is off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancel_check);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(cancel));
    }
    // A timeoutSec of 0 sets no overall time limit.
    if (timeoutSec)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSec));
}

struct ServiceDefault {
    const char *key;
    const char *url;
};

// The firm's web service. Its real address is set per installation in
// global.ini [Services]; the default names a host that never resolves, so no
// log or installation identifier goes to a server nobody configured.
#define VYN_SERVICE_HOST "https://vyn.kelbo.invalid"

// ServiceURL searches this in order; the first matching key wins.
const ServiceDefault serviceDefaults[] = {
    {"WhatsNewURL", VYN_SERVICE_HOST "/update_studio/whatsnew.json"},
    {"LogUploadURL", VYN_SERVICE_HOST "/logs/upload"},
    {"LogAnalyzerURL", VYN_SERVICE_HOST "/tools/analyzer"},
    {"PatronListURL", VYN_SERVICE_HOST "/patreon/about-box.json"},
    {"ContributeURL", VYN_SERVICE_HOST "/contribute"},
    {"ContributeGuideURL", VYN_SERVICE_HOST "/contribute/guide"},
    {"AuthorsURL", VYN_SERVICE_HOST "/source/AUTHORS"},
    {"LicenseURL", VYN_SERVICE_HOST "/source/COPYING"},
    {"HelpPortalURL", VYN_SERVICE_HOST "/help"},
    {"DiscordURL", VYN_SERVICE_HOST "/discord"},
    {"WebsiteURL", VYN_SERVICE_HOST},
    // Account logins: the address login pages redirect to, and the icon of
    // the page the login listener answers with.
    {"AuthRedirectURL", VYN_SERVICE_HOST "/app-oauth/"},
    {"AuthIconURL", VYN_SERVICE_HOST "/media/vyn-icon-60.png"},
};

} // namespace

std::string RemoteUserAgentHeader()
{
    return "User-Agent: vyn-basic " + VYNApp::GetVersionString();
}

// Fills str with the body and returns true, or fills error and returns false; responseCode, when
// given, is read even after a failure.
bool GetRemoteFile(const char *url, std::string &str, std::string &error, long *responseCode, const char *contentType,
                   std::string request_type, const char *postData, std::vector<std::string> extraHeaders,
                   std::string *signature, int timeoutSec, bool fail_on_error, int postDataSize,
                   const std::atomic<bool> *cancel)
{
    std::vector<std::string> responseHeaders;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CurlHandle curl(curl_easy_init());
    // No handle means no request, and error stays as it was.
    if (!curl)
        return false;

    CurlList headers;
    AppendHeader(headers, RemoteUserAgentHeader());
    if (contentType)
        AppendHeader(headers, std::string("Content-Type: ") + contentType);
    for (const std::string &header : extraHeaders)
        AppendHeader(headers, header);

    CURL *c = curl.get();
    SetCommonOptions(c, url, headers.get(), errorBuffer, timeoutSec, cancel);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, fail_on_error ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, string_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &str);
    if (signature) {
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_write);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &responseHeaders);
    }

    // Empty or "GET" keeps curl's own method choice; any other method name is sent as is.
    if (!request_type.empty() && request_type != "GET")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request_type.c_str());

    // A POST without data sends the body "{}".
    if (request_type == "POST" && !postData) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "{}");
    } else {
        if (request_type == "POST")
            curl_easy_setopt(c, CURLOPT_POST, 1L);
        if (postData) {
            // With postDataSize 0 or less, curl takes strlen(postData), so binary data needs an
            // explicit size.
            if (postDataSize > 0)
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(postDataSize));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, postData);
        }
    }

    CURLcode code = curl_easy_perform(c);
    if (responseCode)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, responseCode);

    if (code != CURLE_OK) {
        // curl's own detailed message is preferred; the generic text for the code is used when the
        // buffer stayed empty.
        error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        return false;
    }

    if (signature) {
        for (const std::string &header : responseHeaders) {
            // Only these two spellings of the header name match; the value is what follows the
            // 13-character prefix "X-Signature: ", and signature is left unchanged when no header
            // matches.
            if (header.compare(0, 13, "X-Signature: ") == 0 || header.compare(0, 13, "x-signature: ") == 0) {
                *signature = header.substr(13);
                break;
            }
        }
    }
    return true;
}

RemoteTextThread::RemoteTextThread(std::string url_, std::string contentType_, std::string postData_, int timeoutSec_)
    : url(std::move(url_)), contentType(std::move(contentType_)), postData(std::move(postData_)),
      timeoutSec(timeoutSec_)
{
}

RemoteTextThread::RemoteTextThread(std::string url_, std::vector<std::string> extraHeaders_, std::string contentType_,
                                   std::string postData_, int timeoutSec_)
    : url(std::move(url_)), contentType(std::move(contentType_)), postData(std::move(postData_)),
      extraHeaders(std::move(extraHeaders_)), timeoutSec(timeoutSec_)
{
}

// Setting the flag first lets the cancel check end a running transfer, so wait() does not sit out
// the time limits.
RemoteTextThread::~RemoteTextThread()
{
    canceled = true;
    wait();
}

// Runs on the thread: emits Result once, with the body and an empty error on success, or an empty
// text and the error buffer on failure.
void RemoteTextThread::run()
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string body;
    // The filter replaces postData in place, so it runs once per run() on the member's current
    // value.
    if (postDataFilter)
        postData = postDataFilter(postData);

    CurlHandle curl(curl_easy_init());
    if (!curl) {
        const char *reason = curl_easy_strerror(CURLE_FAILED_INIT);
        blog(LOG_WARNING, "RemoteTextThread: HTTP request failed. %s", reason);
        emit Result(QString(), QString::fromUtf8(reason));
        return;
    }

    CurlList headers;
    AppendHeader(headers, RemoteUserAgentHeader());
    if (!contentType.empty())
        AppendHeader(headers, "Content-Type: " + contentType);
    for (const std::string &header : extraHeaders)
        AppendHeader(headers, header);

    CURL *c = curl.get();
    SetCommonOptions(c, url.c_str(), headers.get(), errorBuffer, timeoutSec, &canceled);
    // Fail-on-error makes an HTTP status of 400 or above a failure, so no error page is reported
    // as text.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, string_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    // An empty body sends none and leaves curl's method choice as is; a non-empty one makes the
    // request a POST, with its size given explicitly so embedded zero bytes are sent.
    if (!postData.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postData.data());
    }

    CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        blog(LOG_WARNING, "RemoteTextThread: HTTP request failed. %s",
             errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        emit Result(QString(), QString::fromUtf8(errorBuffer));
    } else {
        emit Result(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())), QString());
    }
}

// An empty configured value counts as unset; a key found neither there nor in the table gives an
// empty string.
std::string ServiceURL(const char *key)
{
    config_t *config = App()->GlobalConfigFile();
    const char *value = config ? config_get_string(config, "Services", key) : nullptr;
    if (value && *value)
        return value;

    for (const ServiceDefault &entry : serviceDefaults) {
        if (strcmp(entry.key, key) == 0)
            return entry.url;
    }
    return std::string();
}

bool IsWebLink(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // Lowered so "HTTPS" and "https" are treated alike.
    QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

// Anything not passing IsWebLink is refused without reaching the system.
bool OpenWebLink(const QUrl &url)
{
    if (!IsWebLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}
