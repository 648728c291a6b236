#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the request tests:
// it records every request and answers with the response set by the test,
// or holds the connection open without answering to play a hung server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vyn_test
{

class HttpTestServer
{
public:
    struct Request {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        bool HasHeader(const std::string &name) const { return FindHeader(name) != nullptr; }
        std::string Header(const std::string &name) const
        {
            const std::string *value = FindHeader(name);
            return value ? *value : std::string();
        }

    private:
        const std::string *FindHeader(const std::string &name) const
        {
            for (const auto &[key, value] : headers) {
                if (strcasecmp(key.c_str(), name.c_str()) == 0)
                    return &value;
            }
            return nullptr;
        }
    };

    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::string> headers;
        bool hang = false;
        // Answered only once the test calls Release, to play a slow server.
        bool held = false;
    };

    HttpTestServer()
    {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 && listen(listenFd, 8) == 0) {
            socklen_t len = sizeof(addr);
            getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
            port = ntohs(addr.sin_port);
        }
        if (pipe(wakePipe) != 0)
            wakePipe[0] = wakePipe[1] = -1;
        thread = std::thread([this] { Serve(); });
    }

    ~HttpTestServer()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (wakePipe[1] >= 0) {
            char byte = 1;
            ssize_t ignored = write(wakePipe[1], &byte, 1);
            (void)ignored;
        }
        thread.join();
        close(listenFd);
        close(wakePipe[0]);
        close(wakePipe[1]);
    }

    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    bool Listening() const { return port != 0; }
    std::string Url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // The answer to every following request.
    void Respond(Response response)
    {
        std::lock_guard lock(mutex);
        next = std::move(response);
    }

    // Lets held answers go.
    void Release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    std::vector<Request> Requests() const
    {
        std::lock_guard lock(mutex);
        return requests;
    }

    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return requests.size() >= count; });
    }

private:
    // Waits until fd is readable; false when the server stops first.
    bool WaitReadable(int fd)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        while (!stopping) {
            int ready = poll(fds, 2, 1000);
            if (ready < 0)
                return false;
            if (fds[1].revents)
                return false;
            if (fds[0].revents)
                return true;
        }
        return false;
    }

    void Serve()
    {
        while (!stopping && WaitReadable(listenFd)) {
            int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            HandleClient(client);
            close(client);
        }
    }

    void HandleClient(int client)
    {
        std::string data;
        size_t headerEnd;
        char buf[65536];
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!WaitReadable(client))
                return;
            ssize_t got = read(client, buf, sizeof(buf));
            if (got <= 0)
                return;
            data.append(buf, static_cast<size_t>(got));
        }

        Request request;
        std::string head = data.substr(0, headerEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        size_t space1 = first.find(' ');
        size_t space2 = first.find(' ', space1 + 1);
        request.method = first.substr(0, space1);
        request.path = first.substr(space1 + 1, space2 - space1 - 1);

        size_t contentLength = 0;
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos)
                end = head.size();
            std::string line = head.substr(pos, end - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers.emplace_back(line.substr(0, colon), value);
                if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0)
                    contentLength = std::stoul(value);
            }
            pos = end + 2;
        }

        if (request.HasHeader("Expect"))
            Send(client, "HTTP/1.1 100 Continue\r\n\r\n");

        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < contentLength) {
            if (!WaitReadable(client))
                return;
            ssize_t got = read(client, buf, sizeof(buf));
            if (got <= 0)
                return;
            request.body.append(buf, static_cast<size_t>(got));
        }

        Response response;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            response = next;
        }
        changed.notify_all();

        if (response.held) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released || stopping; });
        }

        if (response.hang) {
            // Hold the connection until the client gives up or the server stops.
            while (WaitReadable(client) && read(client, buf, sizeof(buf)) > 0) {
            }
            return;
        }

        std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
        for (const std::string &header : response.headers)
            reply += header + "\r\n";
        reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        reply += response.body;
        Send(client, reply);
    }

    static void Send(int client, const std::string &text)
    {
        size_t sent = 0;
        while (sent < text.size()) {
            ssize_t n = send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }

    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    int port = 0;
    std::atomic<bool> stopping = false;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    Response next;
    std::vector<Request> requests;
    bool released = false;
};

} // namespace vyn_test
