#pragma once

/* A media source's network input: an address FFmpeg opens (http://, tcp://,
 * udp://, rtmp://, file: ...), read as it comes, never by seeking. It opens
 * on the source's opener like a file; what follows is read on a thread of
 * its own, which hands each picture to the source at its time and keeps the
 * sound for the audio thread, so that neither the graphics nor the audio
 * thread ever waits for the network. */

#include "synthetic.hpp"

#include <memory>
#include <string>
#include <vector>

namespace synthetic
{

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
     * found by probing, when empty) and decodes its first picture. False,
     * with a log line naming the source, when it cannot (an open that gets
     * no answer gives up after a few seconds). */
    bool Open(const std::string &source_name, const std::string &url, const std::string &format,
              OpenProgress &progress);
    /* After Open: the first picture (moved out) as RGBA rows. */
    std::vector<uint8_t> TakePicture(uint32_t *width, uint32_t *height);
    /* Reads the rest of an opened input on a thread of its own, giving
     * `target` each picture at its time, until the input ends or Stop. */
    void Start(Source *target);
    /* From now on nothing is given to the target; the thread ends by
     * itself (a read under way is cut short). */
    void Stop();
    /* Whether the input ended (or broke off) after it had opened. */
    bool Ended() const;
    /* Audio thread: the next `frames` samples received, at `rate`, into
     * planes[0 .. channels-1]; false when there are none. */
    bool ReadAudio(float *const *planes, size_t channels, uint32_t frames, uint32_t rate);

private:
    std::shared_ptr<FeedState> state;
};

/* The address as a log line may show it: scheme and host, without user,
 * password, path or query (where stream keys and tokens go); a file: address
 * whole. */
std::string AddressForLog(const std::string &url);

} // namespace synthetic
