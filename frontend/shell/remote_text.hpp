#pragma once

// The program's web requests: a blocking call for worker threads and a thread
// that performs one request and reports the answer through a signal. Every
// request names the program in its User-Agent header, gives up when the
// server stalls and can be cancelled, so nobody waits on a hung server.

#include <QThread>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class QUrl;

// Seconds allowed for the connection, and seconds without any data flowing
// before a transfer is given up (on top of a request's own time limit).
constexpr long RemoteConnectTimeoutSec = 15;
constexpr long RemoteStallTimeoutSec = 30;

// "User-Agent: vyn-basic " followed by the program's version.
std::string RemoteUserAgentHeader();

// Performs one request; see the argument list in the implementation. A set
// cancel flag ends the transfer within about a second (a failed transfer).
bool GetRemoteFile(const char *url, std::string &str, std::string &error, long *responseCode = nullptr,
                   const char *contentType = nullptr, std::string request_type = "", const char *postData = nullptr,
                   std::vector<std::string> extraHeaders = std::vector<std::string>(), std::string *signature = nullptr,
                   int timeoutSec = 0, bool fail_on_error = true, int postDataSize = 0,
                   const std::atomic<bool> *cancel = nullptr);

class RemoteTextThread : public QThread
{
    Q_OBJECT

public:
    RemoteTextThread(std::string url, std::string contentType = std::string(), std::string postData = std::string(),
                     int timeoutSec = DefaultTimeoutSec);
    RemoteTextThread(std::string url, std::vector<std::string> extraHeaders, std::string contentType = std::string(),
                     std::string postData = std::string(), int timeoutSec = DefaultTimeoutSec);

    // Cancels a running request and waits for the thread (about a second at most).
    ~RemoteTextThread() override;

    // Ends a running request early; it then reports a failure.
    void Cancel() { canceled = true; }

    // Makes the body on the request's own thread, before sending it, from
    // the post data given to the constructor; set before start().
    void SetPostDataFilter(std::function<std::string(const std::string &)> filter)
    {
        postDataFilter = std::move(filter);
    }

    static constexpr int DefaultTimeoutSec = 30;

signals:
    void Result(const QString &text, const QString &error);

protected:
    void run() override;

private:
    std::string url;
    std::string contentType;
    std::string postData;
    std::function<std::string(const std::string &)> postDataFilter;
    std::vector<std::string> extraHeaders;
    int timeoutSec = 0;

    std::atomic<bool> canceled = false;
};

// The address of one of the maker's web services: the value of key in section
// [Services] of global.ini, or the built-in address when that is unset.
// Call on the GUI thread.
std::string ServiceURL(const char *key);

// Addresses that arrive from outside are only opened as web pages.
bool IsWebLink(const QUrl &url);
// Opens url in the system browser when it is a web page; false otherwise.
bool OpenWebLink(const QUrl &url);
