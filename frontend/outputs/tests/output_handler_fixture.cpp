/*
 * Runs the stream server's accept loop, giving each connection a reader thread that adds received
 * bytes to the shared count until the peer closes, a hard error, or stop, then joins all readers
 * once accept fails.
 */
#include "output_handler_fixture.hpp"

#include <cerrno>

namespace output_handler_test
{

void StreamServer::Run()
{
    std::vector<std::thread> readers;
    for (;;) {
        int conn = accept(listenFd.load(), nullptr, nullptr);
        if (conn < 0 || stop) {
            if (conn >= 0)
                close(conn);
            break;
        }
        readers.emplace_back([this, conn] {
            // A 100 ms receive timeout lets each reader see stop even while its peer sends
            // nothing.
            timeval tv = {0, 100000};
            setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            char buf[65536];
            while (!stop) {
                ssize_t n = recv(conn, buf, sizeof(buf), 0);
                if (n == 0)
                    break;
                if (n > 0)
                    bytes += uint64_t(n);
                else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    break;
            }
            close(conn);
        });
    }
    for (std::thread &reader : readers)
        reader.join();
}

} // namespace output_handler_test
