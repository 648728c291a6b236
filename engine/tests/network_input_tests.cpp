/* A media source with a network input (its "Local File" box unticked):
 * the input is read as it comes, over HTTP from a server of the test's own
 * on 127.0.0.1 or from a file: address, and its pictures read back from the
 * program on the OpenGL module. An input that cannot be opened leaves the
 * source empty, and one that stops sending holds up no thread of the
 * program's. */

#include "gl_canvas_fixture.hpp"
#include "log_capture.hpp"
#include "source_file_wait.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace engine_test;

namespace
{

/* Serves one file at "/clip" over HTTP/1.0 on 127.0.0.1; any other path is
 * not found. With `stall_after`, it sends that many bytes of the file and
 * then nothing more while the connection lasts. */
class ClipServer
{
public:
    explicit ClipServer(const std::string &file, size_t stall_after = 0) : stallAfter(stall_after)
    {
        std::ifstream in(file, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_FALSE(body.empty()) << file;
        listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listenFd, (sockaddr *)&addr, sizeof(addr)), 0);
        EXPECT_EQ(::listen(listenFd, 8), 0);
        socklen_t len = sizeof(addr);
        getsockname(listenFd, (sockaddr *)&addr, &len);
        port = ntohs(addr.sin_port);
        thread = std::thread([this] { Run(); });
    }

    ~ClipServer()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        cv.notify_all();
        shutdown(listenFd, SHUT_RDWR);
        close(listenFd);
        thread.join();
    }

    std::string Url(const char *path = "/clip") const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    int Requests() const { return requests; }

private:
    void Run()
    {
        std::vector<std::thread> connections;
        for (;;) {
            const int conn = accept(listenFd, nullptr, nullptr);
            if (conn < 0)
                break;
            connections.emplace_back([this, conn] { Serve(conn); });
        }
        for (std::thread &t : connections)
            t.join();
    }

    void Serve(int conn)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(conn, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            request.append(buffer, (size_t)n);
        }
        requests++;
        std::string reply;
        size_t length = 0;
        if (request.starts_with("GET /clip ")) {
            reply =
                "HTTP/1.0 200 OK\r\nContent-Type: video/x-matroska\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n";
            length = stallAfter ? std::min(stallAfter, body.size()) : body.size();
        } else {
            reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        reply.append(body.data(), length);
        for (size_t sent = 0; sent < reply.size();) {
            const ssize_t n = send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += (size_t)n;
        }
        if (stallAfter) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return stop; });
        }
        close(conn);
    }

    std::vector<char> body;
    size_t stallAfter;
    int listenFd = -1;
    int port = 0;
    std::atomic<int> requests{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};

class NetworkInput : public GLCanvasTest
{
protected:
    /* Each source has a name of its own: the one before may still be on
     * its way out. */
    static vyn_source_t *Network(const std::string &name, const std::string &input, const std::string &format = "")
    {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_bool(settings, "is_local_file", false);
        vyn_data_set_string(settings, "input", input.c_str());
        vyn_data_set_string(settings, "input_format", format.c_str());
        return vyn_source_create("ffmpeg_source", name.c_str(), settings, nullptr);
    }

    /* Renders frames until the pixel at (16, 16) is `rgb`, for at most 15 s. */
    bool RendersAtLast(vyn_source_t *source, uint32_t rgb, uint32_t *last)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until) {
            CanvasFrame frame = Draw(source);
            if (!frame.Valid())
                return false;
            *last = frame.Rgb(16, 16);
            if (RgbNear(*last, rgb, 4))
                return true;
        }
        return false;
    }

    /* The clip: 32x32, a second red, a second blue, two seconds green. */
    static std::string Clip() { return TestData("media/red-blue-green.mkv"); }
};

} // namespace

TEST_F(NetworkInput, TheSourcePlaysWhatTheInputSends)
{
    ClipServer server(Clip());
    const uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00;
    struct Case {
        const char *what;
        std::string input;
        std::string format;
    } cases[] = {
        {"HTTP", server.Url(), ""},
        {"HTTP with its format named", server.Url(), "matroska"},
        {"file: address", "file:" + Clip(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VYNSourceAutoRelease media = Network(c.what, c.input, c.format);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
        EXPECT_EQ(vyn_source_get_width(media), 32u);
        EXPECT_EQ(vyn_source_get_height(media), 32u);
        CanvasFrame first = Draw(media);
        ASSERT_TRUE(first.Valid());
        EXPECT_PRED3(RgbNear, first.Rgb(16, 16), red, 4) << Hex(first.Rgb(16, 16));
        /* The rest arrives and shows at its time, to the end of the clip. */
        uint32_t last = 0;
        EXPECT_TRUE(RendersAtLast(media, blue, &last)) << Hex(last);
        EXPECT_TRUE(RendersAtLast(media, green, &last)) << Hex(last);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (vyn_source_media_get_state(media) != VYN_MEDIA_STATE_ENDED && std::chrono::steady_clock::now() < until)
            Draw(media);
        EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_ENDED);
        vyn_set_output_source(0, nullptr);
    }
    EXPECT_GE(server.Requests(), 2);
}

TEST_F(NetworkInput, AnInputThatCannotBeOpenedIsLoggedAndShowsNothing)
{
    ClipServer server(Clip());
    /* A port nothing listens on. */
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, (sockaddr *)&addr, sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, (sockaddr *)&addr, &len);
    close(fd);
    const std::string closed = "http://user:secret@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/key";

    struct Case {
        const char *what;
        std::string input;
        std::string format;
        std::string named; /* the address as the log names it */
    } cases[] = {
        {"nobody listening", closed, "", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))},
        {"not found", server.Url("/other"), "", server.Url("")},
        {"unknown format", server.Url(), "no-such-format", server.Url("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vyn_test::LogCapture log;
        VYNSourceAutoRelease media = Network(c.what, c.input, c.format);
        ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
        EXPECT_EQ(vyn_source_get_width(media), 0u);
        CanvasFrame frame = Draw(media);
        ASSERT_TRUE(frame.Valid());
        EXPECT_EQ(frame.Rgb(16, 16), 0u) << Hex(frame.Rgb(16, 16));
        const std::string prefix =
            "Media source '" + std::string(c.what) + "': network input '" + c.named + "' could not be opened: ";
        bool logged = false;
        for (const auto &[level, line] : log.Lines()) {
            logged |= level == LOG_WARNING && line.starts_with(prefix);
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        }
        EXPECT_TRUE(logged) << "no line starting \"" << prefix << "\"";
    }
}

/* An input that stops sending after its first part: the program's frames go
 * on with the picture it had, and the source goes without waiting for it. */
TEST_F(NetworkInput, AnInputThatStopsSendingHoldsUpNothing)
{
    std::ifstream in(Clip(), std::ios::binary | std::ios::ate);
    const size_t size = (size_t)in.tellg();
    ClipServer server(Clip(), size / 2);
    vyn_source_t *media = Network("Stalled", server.Url());
    ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
    for (int i = 0; i < 30; i++) {
        CanvasFrame frame = Draw(media);
        ASSERT_TRUE(frame.Valid()) << "frame " << i;
        EXPECT_NE(frame.Rgb(16, 16), 0u) << "frame " << i;
    }
    vyn_source_release(media);
    CanvasFrame after = Draw(nullptr);
    EXPECT_TRUE(after.Valid());
}
