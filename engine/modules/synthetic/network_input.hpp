#pragma once

/* A media source's network input: an address FFmpeg opens over a network
 * protocol (http://, tcp://, udp://, rtmp:// ...) or a local file named by
 * a file: address, read as it comes, never by seeking. It opens on the
 * source's opener like a file; what follows is read on a thread of its own:
 * the pictures wait in a queue that the source's frame tick takes each one
 * from at its time on the canvas clock, and the sound is kept for the audio
 * thread, so that neither the graphics nor the audio thread ever waits for
 * the network. */

#include "synthetic.hpp"

#include <memory>
#include <string>
#include <vector>

namespace synthetic
{

/* What the text of a network input names, told before anything is opened:
 * an address of a network protocol, a local file (file:<path>), or
 * something refused (any other protocol FFmpeg knows, such as pipe:, cache:
 * or concat:, a protocol it does not know, or a bare path). */
struct InputAddress {
    enum class Kind { Network, File, Refused };
    Kind kind = Kind::Refused;
    /* File: the path, opened only as a file. */
    std::string path;
    /* Network: the host, in lower case, when the address names one plainly
     * (empty otherwise): the opens of one host share a part of the file
     * threads. */
    std::string host;
    /* Refused: why, naming the protocol and never the address. */
    std::string why;
};
InputAddress ParseInputAddress(const std::string &url);

struct FeedState;

class NetworkFeed
{
public:
    NetworkFeed();
    /* Stops the feed; never waits for the network. */
    ~NetworkFeed();
    NetworkFeed(const NetworkFeed &) = delete;
    NetworkFeed &operator=(const NetworkFeed &) = delete;

    /* On an open job: opens `url` with FFmpeg's input format `format` (any,
     * found by probing, when empty) and decodes its first picture. Only
     * network protocols are let in, here and in whatever the input opens in
     * turn (an HLS playlist's segments, a crypto: input's inner address); a
     * file: address opens a regular local file as a file. False, with a log
     * line naming the source, when it cannot (an open that gets no answer
     * gives up after a few seconds, and one that `progress` supersedes at
     * once). */
    bool Open(const std::string &source_name, const std::string &url, const std::string &format,
              OpenProgress &progress);
    /* After Open: the first picture (moved out) as RGBA rows. */
    std::vector<uint8_t> TakePicture(uint32_t *width, uint32_t *height);
    /* Reads the rest of an opened input on a thread of its own until the
     * input ends or Stop; the first picture shows at canvas time
     * `origin_ns`, and each later one at its distance from it. */
    void Start(uint64_t origin_ns);
    /* The thread ends by itself (a read under way is cut short). */
    void Stop();
    /* Frame tick: the latest picture due by the frame at canvas time
     * `frame_ns`, dropping those before it; false when none came due since
     * the last call. Lets the reading thread look at the clock again. */
    bool TakeDuePicture(uint64_t frame_ns, std::vector<uint8_t> &rgba, uint32_t *width, uint32_t *height);
    /* Whether the input ended (or broke off) after it had opened, and each
     * of its pictures has come due. */
    bool Ended() const;
    /* Audio thread: the next `frames` samples received, at `rate`, into
     * planes[0 .. channels-1]; false when there are none. */
    bool ReadAudio(float *const *planes, size_t channels, uint32_t frames, uint32_t rate);
    /* What the feed shares with its thread, for WaitForInputRead. */
    std::shared_ptr<FeedState> Shared() const;

private:
    std::shared_ptr<FeedState> state;
};

/* For tests, which render frames faster than the reading thread may get its
 * turn: waits (at most `timeout_ms`) until the input has been read to its
 * end, or broke off; its pictures may still wait for their time. */
bool WaitForInputRead(const std::shared_ptr<FeedState> &state, int64_t timeout_ms);

/* The address as a log line may show it: its scheme and host, and only when
 * it parses plainly as scheme://[user[:password]@]host[:port][/...] with no
 * part of a user or password left in what is shown (a password holding a
 * '/', '?' or '#' leaves its rest after the host, and one being typed can
 * read as a port); otherwise empty. A file: address whole, unless it holds
 * an '@'. */
std::string AddressForLog(const std::string &url);

} // namespace synthetic
