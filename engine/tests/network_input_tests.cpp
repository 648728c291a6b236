/* A media source with a network input (its "Local File" box unticked):
 * the input is read as it comes, over HTTP from a server of the test's own
 * on 127.0.0.1 or from a file: address, and its pictures read back from the
 * program on the OpenGL module, frame by frame on the canvas clock. An input
 * that cannot be opened leaves the source empty, one that stops sending or a
 * host that does not answer holds up no thread of the program's, nothing but
 * a network address or a regular file opens, and no log line holds a user
 * name or a password. */

#include "file_open_watch.hpp"
#include "gl_canvas_fixture.hpp"
#include "log_capture.hpp"
#include "frame_wait.hpp"
#include "media_open_hold.hpp"
#include "output_test_util.hpp"
#include "source_file_wait.hpp"

#include <modules/synthetic/file_threads.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace engine_test;

namespace
{

/* Serves one file at "/clip" over HTTP/1.0 on 127.0.0.1 (or `address`);
 * any other path is not found (an MPEG-TS file as video/mp2t, any other as
 * Matroska). With `stall_after`, it sends that many bytes
 * of the file and then nothing more while the connection lasts. It keeps
 * the path of each request. */
class ClipServer
{
public:
    explicit ClipServer(const std::string &file, size_t stall_after = 0, const char *address = "127.0.0.1")
        : stallAfter(stall_after), host(address)
    {
        type = file.ends_with(".ts") ? "video/mp2t" : "video/x-matroska";
        std::ifstream in(file, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_FALSE(body.empty()) << file;
        listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, address, &addr.sin_addr), 1);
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

    std::string Url(const char *path = "/clip") const { return "http://" + host + ":" + Port() + path; }
    std::string Port() const { return std::to_string(port); }
    int Requests() const { return requests; }
    /* The paths asked for, in order. */
    std::vector<std::string> Paths()
    {
        std::lock_guard lock(mutex);
        return paths;
    }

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
        {
            const size_t path = request.find(' ') + 1;
            std::lock_guard lock(mutex);
            paths.push_back(path > 0 ? request.substr(path, request.find(' ', path) - path) : request);
        }
        requests++;
        std::string reply;
        size_t length = 0;
        if (request.starts_with("GET /clip ")) {
            reply = "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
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
    std::string type;
    size_t stallAfter;
    std::string host;
    std::vector<std::string> paths;
    int listenFd = -1;
    int port = 0;
    std::atomic<int> requests{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};

/* The addresses FFmpeg opens while it lives: FFmpeg reports each open on
 * its log just before it opens the address. The log callback is the
 * process's; a thread still in FFmpeg may report after, so the list lives
 * as long as the process. */
class FfmpegOpens
{
public:
    FfmpegOpens()
    {
        std::lock_guard lock(Store().mutex);
        Store().urls.clear();
        av_log_set_callback(&FfmpegOpens::Callback);
    }
    ~FfmpegOpens() { av_log_set_callback(av_log_default_callback); }
    FfmpegOpens(const FfmpegOpens &) = delete;
    FfmpegOpens &operator=(const FfmpegOpens &) = delete;

    /* The addresses opened that hold `text`. */
    std::vector<std::string> Holding(const std::string &text) const
    {
        std::lock_guard lock(Store().mutex);
        std::vector<std::string> found;
        for (const std::string &url : Store().urls)
            if (url.find(text) != std::string::npos)
                found.push_back(url);
        return found;
    }

private:
    struct Urls {
        std::mutex mutex;
        std::vector<std::string> urls;
    };
    static Urls &Store()
    {
        static Urls *urls = new Urls();
        return *urls;
    }
    static void Callback(void *context, int level, const char *format, va_list args)
    {
        if (strcmp(format, "Opening '%s' for %s\n") == 0) {
            va_list copy;
            va_copy(copy, args);
            std::string url = va_arg(copy, const char *);
            va_end(copy);
            std::lock_guard lock(Store().mutex);
            Store().urls.push_back(std::move(url));
        }
        av_log_default_callback(context, level, format, args);
    }
};

/* The working folder, changed for the life of the object. */
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string &folder) : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous); }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    std::filesystem::path previous;
};

class NetworkInput : public GLCanvasTest
{
protected:
    /* The source opened the red test clip and shows it. */
    void ExpectRedClip(vyn_source_t *source)
    {
        ASSERT_TRUE(vyn_test::WaitForSourceFile(source));
        EXPECT_EQ(vyn_source_get_width(source), 32u);
        CanvasFrame frame = Draw(source);
        ASSERT_TRUE(frame.Valid());
        EXPECT_PRED3(RgbNear, frame.Rgb(16, 16), 0xFF0000u, 4) << Hex(frame.Rgb(16, 16));
        vyn_set_output_source(0, nullptr);
    }

    /* Ten seconds of the canvas clock (30 frames a second). */
    static constexpr int kMostFrames = 300;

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

    /* A VLC playlist source of the one entry `entry`. */
    static vyn_source_t *Playlist(const std::string &name, const std::string &entry)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        VYNDataArrayAutoRelease list = vyn_data_array_create();
        VYNDataAutoRelease item = vyn_data_create();
        vyn_data_set_string(item, "value", entry.c_str());
        vyn_data_array_push_back(list, item);
        vyn_data_set_array(settings, "playlist", list);
        return vyn_source_create("vlc_source", name.c_str(), settings, nullptr);
    }

    /* Renders `frames` frames showing `source`, without reading them back. */
    static bool Pump(vyn_source_t *source, int frames)
    {
        vyn_set_output_source(0, source);
        return vyn_video_pump_frames((uint32_t)frames, vyn_test::kFrameWaitMs);
    }

    /* The colour at (16, 16) of the `frame`th frame showing `source` since it
     * opened (the first is 1), rendering the frames before it; `drawn`
     * counts the frames rendered so far. kNoFrame when one did not render. */
    static constexpr uint32_t kNoFrame = 0x1000000;
    uint32_t ColourAt(vyn_source_t *source, int frame, int &drawn)
    {
        if (frame - 1 > drawn && !Pump(source, frame - 1 - drawn))
            return kNoFrame;
        drawn = frame;
        CanvasFrame shown = Draw(source);
        return shown.Valid() ? shown.Rgb(16, 16) : kNoFrame;
    }

    /* Expects the source to show each colour at its frame since it opened,
     * rendering the frames between; returns the frames rendered. */
    struct Shown {
        int frame;
        uint32_t rgb;
    };
    int ExpectShown(vyn_source_t *source, std::initializer_list<Shown> shown)
    {
        int drawn = 0;
        for (const Shown &at : shown) {
            const uint32_t colour = ColourAt(source, at.frame, drawn);
            EXPECT_PRED3(RgbNear, colour, at.rgb, 4) << "frame " << at.frame << ": " << Hex(colour);
        }
        return drawn;
    }

    /* Renders frames until the source's latest open has finished (a typed
     * input opens once the canvas clock has moved on), then waits for it. */
    bool OpensAsFramesGo(vyn_source_t *source)
    {
        for (int frames = 0; frames < kMostFrames && !vyn_test::WaitForSourceFile(source, 0); frames += 10)
            if (!Pump(source, 10))
                return false;
        return vyn_test::WaitForSourceFile(source);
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
        EXPECT_TRUE(vyn_test::WaitForInputRead(media));
        EXPECT_EQ(vyn_source_get_width(media), 32u);
        EXPECT_EQ(vyn_source_get_height(media), 32u);
        /* The rest shows at its time on the canvas clock, however long each
         * frame takes to render: a second (30 frames) of each colour, to the
         * end of the clip. */
        const int drawn = ExpectShown(media, {{1, red}, {30, red}, {33, blue}, {60, blue}, {63, green}, {120, green}});
        for (int frames = drawn; frames < kMostFrames && vyn_source_media_get_state(media) != VYN_MEDIA_STATE_ENDED;
             frames += 10)
            Pump(media, 10);
        EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_ENDED);
        vyn_set_output_source(0, nullptr);
    }
    EXPECT_GE(server.Requests(), 2);
}

/* A live input whose time jumps (a discontinuity, an encoder started again,
 * MPEG-TS timestamps wrapping) goes on at once with what comes after the
 * jump, and from there at its time: an hour on, thirty seconds back. */
TEST_F(NetworkInput, AnInputWhoseTimeJumpsGoesOnFromThere)
{
    const uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00;
    struct Case {
        const char *what;
        const char *file;
        bool green_after; /* a second of blue, then green */
    } cases[] = {
        /* A second of red at 0 s, two seconds of blue at 3600 s. */
        {"an hour on", "media/red-jump-blue.ts", false},
        /* A second of red at 30 s, a second of blue at 0 s, then green. */
        {"thirty seconds back", "media/red-back-blue-green.ts", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClipServer server(TestData(c.file));
        VYNSourceAutoRelease media = Network(c.what, server.Url());
        ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
        EXPECT_TRUE(vyn_test::WaitForInputRead(media));
        /* The blue follows the red's second (30 frames), and holds for its
         * own. */
        ExpectShown(media, {{1, red}, {30, red}, {33, blue}, {60, blue}, {63, c.green_after ? green : blue}});
        vyn_set_output_source(0, nullptr);
    }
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
        std::string named; /* the address as the log names it: scheme and host */
    } cases[] = {
        {"nobody listening", closed, "", "http://127.0.0.1"},
        {"not found", server.Url("/other"), "", "http://127.0.0.1"},
        {"unknown format", server.Url(), "no-such-format", "http://127.0.0.1"},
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

/* A network input (or a playlist's address) opens a network protocol, or a
 * regular local file as a file, and nothing else: no descriptor of the
 * program's (pipe:), no FIFO, device or kernel file, whether named plainly
 * or through a protocol that wraps another. Each is refused with a log line
 * that names the protocol, without waiting and without reading anything:
 * a FIFO's writer and a pipe's reader find no one has read from them. A
 * local HTTP address and a regular file still play. */
TEST_F(NetworkInput, OnlyNetworkAddressesAndRegularFilesOpen)
{
    output_test::TempDir dir;
    const std::string fifo = dir.File("in.fifo"), plain = dir.File("plain.mkv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::copy_file(Clip(), plain);
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    const std::string waiting = "abcd";
    ASSERT_EQ(write(pipe_ends[1], waiting.data(), waiting.size()), (ssize_t)waiting.size());
    const std::string pipe_in = "pipe:" + std::to_string(pipe_ends[0]);
    ClipServer server(Clip());

    const std::string path = "a path is not a network address (a local file is named file:<path>)";
    const std::string irregular = "not a regular file";
    auto protocol = [](const char *name) { return "protocol '" + std::string(name) + "' is not a network protocol"; };
    struct Case {
        std::string input;
        bool playlist;
        std::string why;  /* the end of the refusal; empty: FFmpeg refuses it inside */
        std::string read; /* what must not have been read: a FIFO, a pipe or a file */
    } cases[] = {
        {pipe_in, false, protocol("pipe"), pipe_in},
        {"pipe:0", false, protocol("pipe"), ""},
        {fifo, false, path, fifo},
        {"file:" + fifo, false, irregular, fifo},
        {"cache:file:" + fifo, false, protocol("cache"), fifo},
        {"concat:" + fifo + "|" + fifo, false, protocol("concat"), fifo},
        {"async:file:" + fifo, false, protocol("async"), fifo},
        {"subfile,,start,0,end,0,,:" + fifo, false, protocol("subfile"), fifo},
        /* A network protocol that opens another address: that one, too, must
         * be a network address. */
        {"hls+file:" + fifo, false, "", fifo},
        {"unix:" + dir.File("socket"), false, protocol("unix"), ""},
        {"data:,abcd", false, protocol("data"), ""},
        {plain, false, path, plain},
        {"/etc/shadow", false, path, ""},
        {"/proc/self/environ", false, path, ""},
        {"file:/proc/self/environ", false, irregular, ""},
        {"/dev/zero", false, path, ""},
        {"file:/dev/zero", false, irregular, ""},
        {"cache:file://" + fifo, true, protocol("cache"), fifo},
        {"subfile,,start,0,end,0,,:file://" + fifo, true, protocol("subfile"), fifo},
        {"file://" + fifo, true, irregular, fifo},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string name = "Refused " + std::to_string(++number);
        vyn_test::LogCapture log;
        FfmpegOpens opens;
        vyn_test::FileOpenWatch watch(c.read == plain ? plain : dir.path);
        VYNSourceAutoRelease source = c.playlist ? Playlist(name, c.input) : Network(name, c.input);
        const bool finished = vyn_test::WaitForSourceFile(source);
        EXPECT_TRUE(finished) << "the open waited";
        EXPECT_EQ(vyn_source_get_width(source), 0u);
        /* Refused with a line that names the protocol, or (for what FFmpeg
         * refuses inside) a line of the open that failed. */
        const std::string start = "Media source '" + name + "': network input ";
        bool logged = false;
        for (const auto &[level, line] : log.Lines()) {
            if (level != LOG_WARNING || !line.starts_with(start))
                continue;
            logged |= line.find(" could not be opened: ") != std::string::npos && line.ends_with(c.why);
            if (c.why != irregular)
                EXPECT_EQ(line.find(c.input), std::string::npos) << line;
        }
        EXPECT_TRUE(logged) << "no line starting \"" << start << "\" and ending \"" << c.why << "\"";
        if (c.read == fifo) {
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            EXPECT_EQ(writer, -1) << "the FIFO has a reader";
            if (writer >= 0)
                close(writer);
        } else if (c.read == pipe_in) {
            int left = 0;
            ASSERT_EQ(ioctl(pipe_ends[0], FIONREAD, &left), 0);
            EXPECT_EQ(left, (int)waiting.size()) << "the pipe was read";
        } else if (c.read == plain) {
            EXPECT_TRUE(watch.Watching());
            EXPECT_FALSE(watch.Happened()) << "the file was opened";
        }
        if (!c.why.empty())
            EXPECT_TRUE(opens.Holding("").empty()) << "FFmpeg opened " << opens.Holding("").front();
        if (!finished) {
            /* Let an open stuck in the FIFO or the pipe go. */
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
            close(pipe_ends[1]);
            pipe_ends[1] = -1;
        }
    }
    close(pipe_ends[0]);
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);

    struct Plays {
        std::string input;
        bool playlist;
    } plays[] = {
        {server.Url(), false},
        {"file:" + plain, false},
        {server.Url(), true},
    };
    for (const Plays &p : plays) {
        SCOPED_TRACE(p.input);
        const std::string name = "Plays " + std::to_string(++number);
        VYNSourceAutoRelease source = p.playlist ? Playlist(name, p.input) : Network(name, p.input);
        ExpectRedClip(source);
    }
}

/* A local file whose name reads like an address ("a:b.mkv") is a file: the
 * media source, a playlist's entry and a file: address open it as one. */
TEST_F(NetworkInput, AFileNamedLikeAnAddressIsAFile)
{
    output_test::TempDir dir;
    std::filesystem::copy_file(Clip(), dir.File("a:b.mkv"));
    /* A name relative to the working folder: an absolute path never reads
     * as an address. */
    WorkingFolder here(dir.path);
    VYNDataAutoRelease local = vyn_data_create();
    vyn_data_set_string(local, "local_file", "a:b.mkv");
    struct Case {
        const char *what;
        vyn_source_t *source;
    } cases[] = {
        {"local file", vyn_source_create("ffmpeg_source", "Local", local, nullptr)},
        {"playlist entry", Playlist("Listed", "a:b.mkv")},
        {"file: address", Network("Addressed", "file:a:b.mkv")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VYNSourceAutoRelease source = c.source;
        ExpectRedClip(source);
    }
}

/* Inputs of a host that does not answer take at most a mount's share of the
 * file threads: an input of another host opens meanwhile. */
TEST_F(NetworkInput, AHostThatDoesNotAnswerHoldsUpNoOtherHost)
{
    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
    const std::string silent = "http://127.0.0.1:9/";
    hold.Begin(silent);
    std::vector<VYNSourceAutoRelease> waiting;
    for (size_t i = 0; i < synthetic::kThreadsPerMount + 2; i++)
        waiting.emplace_back(Network("Silent " + std::to_string(i), silent + std::to_string(i)));
    ASSERT_TRUE(hold.WaitForHeld(synthetic::kThreadsPerMount));

    ClipServer other(Clip(), 0, "127.0.0.2");
    VYNSourceAutoRelease media = Network("Other host", other.Url());
    EXPECT_TRUE(vyn_test::WaitForSourceFile(media));
    EXPECT_EQ(vyn_source_get_width(media), 32u);
    EXPECT_FALSE(hold.TimedOut()) << "the other host's input waited for the silent one's";
    EXPECT_TRUE(hold.WaitForHeld(synthetic::kThreadsPerMount)) << "the silent host's inputs were let go first";
    hold.End();
    EXPECT_TRUE(hold.WaitUntilNoneHeld());
}

/* The properties apply each key typed: a network input opens only once its
 * text has settled, so the server hears only whole addresses, and no log
 * line holds any part of a user name or a password, however the address
 * reads (a password with / ? # @ or : in it, an IPv6 host, a protocol that
 * wraps another, no scheme at all). */
TEST_F(NetworkInput, ATypedAddressOpensOnceSettledAndNeverLogsItsCredentials)
{
    ClipServer server(Clip());
    const std::string at = "127.0.0.1:" + server.Port();
    /* A port nothing listens on, for the IPv6 host. */
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr = {};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof(addr);
    const bool v6 =
        fd >= 0 && ::bind(fd, (sockaddr *)&addr, sizeof(addr)) == 0 && getsockname(fd, (sockaddr *)&addr, &len) == 0;
    const std::string closed6 = v6 ? std::to_string(ntohs(addr.sin6_port)) : "1";
    if (fd >= 0)
        close(fd);

    struct Case {
        std::string input;
        std::string user, password;
        bool plays;
        std::string named; /* how a failure names the address: empty for not at all */
    } cases[] = {
        {"http://" + at + "/clip", "", "", true, ""},
        {"http://ujvxa:Qzk/X7wp@" + at + "/clip", "ujvxa", "Qzk/X7wp", false, ""},
        {"rtmp://ujvxb:Qzk#X7wp@" + at + "/live", "ujvxb", "Qzk#X7wp", false, ""},
        {"http://ujvxc:Qzk?X7wp@" + at + "/clip", "ujvxc", "Qzk?X7wp", false, ""},
        {"http://ujvxd:Qzk@X7wp@" + at + "/clip", "ujvxd", "Qzk@X7wp", true, ""},
        {"http://ujvxe:Qzk:X7wp@" + at + "/clip", "ujvxe", "Qzk:X7wp", true, ""},
        {"http://ujvxf:Qzkf7wp@[::1]:" + closed6 + "/clip", "ujvxf", "Qzkf7wp", false, "http://[::1]"},
        {"hls+http://ujvxg:Qzkg7wp@" + at + "/clip", "ujvxg", "Qzkg7wp", false, "hls+http://127.0.0.1"},
        {"cache:http://ujvxh:Qzkh7wp@" + at + "/clip", "ujvxh", "Qzkh7wp", false, ""},
        {"ujvxi:Qzki7wp@" + at + "/clip", "ujvxi", "Qzki7wp", false, ""},
    };
    vyn_test::LogCapture log;
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string name = "Typed " + std::to_string(++number);
        VYNSourceAutoRelease media = Network(name, "");
        ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
        /* One update for each key, as the properties window makes them, a
         * frame apart (a quick typist). */
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_bool(settings, "is_local_file", false);
        for (size_t typed = 1; typed <= c.input.size(); typed++) {
            vyn_data_set_string(settings, "input", c.input.substr(0, typed).c_str());
            vyn_source_update(media, settings);
            ASSERT_TRUE(Pump(media, 1));
        }
        ASSERT_TRUE(OpensAsFramesGo(media));
        EXPECT_EQ(vyn_source_get_width(media), c.plays ? 32u : 0u);
        if (!c.plays) {
            const std::string failed = "Media source '" + name + "': network input " +
                                       (c.named.empty() ? "" : "'" + c.named + "' ") + "could not be opened: ";
            bool logged = false;
            for (const auto &[level, line] : log.Lines())
                logged |= level == LOG_WARNING && line.starts_with(failed);
            EXPECT_TRUE(logged) << "no line starting \"" << failed << "\"";
        }
    }
    /* No line holds the start of a user name or of a password, as typed. */
    for (const auto &[level, line] : log.Lines()) {
        for (const Case &c : cases) {
            for (const std::string &secret : {c.user, c.password})
                if (secret.size() >= 3)
                    EXPECT_EQ(line.find(secret.substr(0, 3)), std::string::npos) << line;
        }
    }
    /* The server heard only the whole path. */
    const std::vector<std::string> paths = server.Paths();
    EXPECT_FALSE(paths.empty());
    for (const std::string &path : paths)
        EXPECT_EQ(path, "/clip");
}
