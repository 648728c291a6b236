#pragma once

/* A TCP server on 127.0.0.1 for tests of stream outputs. It counts the bytes
 * it reads, and with `keep_data` keeps them, all together and per
 * connection. With `close_after_accept` it closes each connection at once;
 * with a read rate it takes at most that many bytes per second through a
 * small receive buffer, as a slow connection would; StopListening closes the
 * listening socket so later connects are refused; DropConnections closes the
 * connections open now, as a server that goes away does. */

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vyn_test
{

class LoopbackServer
{
public:
    explicit LoopbackServer(bool close_after_accept = false, size_t read_bytes_per_second = 0, bool keep_data = false)
        : closeAfterAccept(close_after_accept), readRate(read_bytes_per_second), keepData(keep_data)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (readRate) {
            /* Accepted connections inherit the small window. */
            int size = 4096;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        }
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, (sockaddr *)&addr, sizeof(addr)), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        socklen_t len = sizeof(addr);
        getsockname(fd, (sockaddr *)&addr, &len);
        port = ntohs(addr.sin_port);
        listenFd = fd;
        thread = std::thread([this] { Run(); });
    }

    ~LoopbackServer()
    {
        stop = true;
        StopListening();
        thread.join();
    }

    void StopListening()
    {
        int fd = listenFd.exchange(-1);
        if (fd >= 0) {
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
    }

    std::string Url(const char *scheme = "rtmp") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/live";
    }

    uint64_t Bytes() const { return bytes.load(); }
    /* What arrived, in order (kept with `keep_data` only). */
    std::vector<uint8_t> Data()
    {
        std::lock_guard lock(mutex);
        return data;
    }
    /* What arrived on the `index`th connection accepted (from 0), in order
     * (kept with `keep_data` only). */
    std::vector<uint8_t> ConnectionData(size_t index)
    {
        std::lock_guard lock(mutex);
        return index < perConnection.size() ? perConnection[index] : std::vector<uint8_t>();
    }
    int Accepted() const { return accepted.load(); }

    /* Closes every connection open now; later connections are taken as
     * before. */
    void DropConnections()
    {
        std::lock_guard lock(mutex);
        for (int conn : openConnections)
            shutdown(conn, SHUT_RDWR);
    }

    /* Waits until more than `count` bytes arrived on the `index`th
     * connection. */
    bool WaitForConnectionBytes(size_t index, uint64_t count,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex);
        return cv.wait_until(lock, until,
                             [&] { return index < perConnectionBytes.size() && perConnectionBytes[index] > count; });
    }

    /* Waits until more than `count` bytes arrived. */
    bool WaitForBytes(uint64_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        auto until = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex);
        return cv.wait_until(lock, until, [&] { return bytes.load() > count; });
    }

    int port = 0;

private:
    void Run()
    {
        while (!stop) {
            int fd = listenFd.load();
            if (fd < 0)
                break;
            int conn = accept(fd, nullptr, nullptr);
            if (conn < 0)
                break;
            size_t index;
            {
                std::lock_guard lock(mutex);
                index = perConnection.size();
                perConnection.emplace_back();
                perConnectionBytes.push_back(0);
                if (!closeAfterAccept)
                    openConnections.push_back(conn);
            }
            accepted++;
            if (closeAfterAccept) {
                close(conn);
                continue;
            }
            readers.emplace_back([this, conn, index] { Read(conn, index); });
        }
        for (auto &r : readers)
            r.join();
    }

    void Read(int conn, size_t index)
    {
        /* A slow server reads a tenth of its rate ten times a second. */
        std::vector<char> buf(readRate ? std::max<size_t>(readRate / 10, 1) : 65536);
        timeval tv = {0, 100000};
        setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            if (readRate) {
                std::this_thread::sleep_until(next);
                next += std::chrono::milliseconds(100);
            }
            ssize_t n = recv(conn, buf.data(), buf.size(), 0);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                break;
            }
            std::lock_guard lock(mutex);
            if (keepData) {
                data.insert(data.end(), buf.data(), buf.data() + n);
                perConnection[index].insert(perConnection[index].end(), buf.data(), buf.data() + n);
            }
            perConnectionBytes[index] += (uint64_t)n;
            bytes += (uint64_t)n;
            cv.notify_all();
        }
        std::lock_guard lock(mutex);
        openConnections.erase(std::find(openConnections.begin(), openConnections.end(), conn));
        close(conn);
    }

    bool closeAfterAccept;
    size_t readRate;
    bool keepData;
    std::vector<uint8_t> data;
    std::vector<std::vector<uint8_t>> perConnection;
    std::vector<uint64_t> perConnectionBytes;
    std::vector<int> openConnections; /* being read */
    std::atomic<int> listenFd{-1};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytes{0};
    std::atomic<int> accepted{0};
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    std::vector<std::thread> readers;
};

} // namespace vyn_test
