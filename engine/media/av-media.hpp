#pragma once

/* Media writing with FFmpeg for the outputs: encoding pictures and audio
 * into packets, and a muxer that writes packets into a container file or
 * hands the container's bytes to a sink (streams). C++ only;
 * engine-internal. */

#include <render/vyn-render.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;

namespace vyn_media
{

struct VideoSettings {
    /* FFmpeg encoder name; empty picks the encoder of `family`. */
    std::string codec;
    /* "h264", "hevc" or "av1". */
    std::string family = "h264";
    /* Encoded size; 0 keeps the size of the pictures. */
    int width = 0;
    int height = 0;
    int fps_num = 30;
    int fps_den = 1;
    int kbps = 2500;
    int max_kbps = 0;
    int keyint_sec = 2;
    int gop_frames = 0; /* overrides keyint_sec when above 0 */
    /* "CBR", "VBR", "ABR", "CRF", "CQP" ... */
    std::string rate_control = "CBR";
    int crf = 23;
    int qp = 23;
    std::string preset;
    std::string profile;
    /* "key=value" pairs separated by spaces or colons (x264 options). */
    std::string options;
    /* An AVPixelFormat the pictures come in; the encoder keeps it when it
     * can take it. */
    int picture_format = -1;
    enum video_colorspace colorspace = VIDEO_CS_709;
    enum video_range_type range = VIDEO_RANGE_PARTIAL;
};

struct AudioSettings {
    std::string codec;          /* FFmpeg encoder name; empty: `family` */
    std::string family = "aac"; /* "aac" or "opus" */
    int kbps = 160;
    int sample_rate = 48000; /* of the samples given */
    int channels = 2;        /* of the samples given and encoded */
};

/* A picture to encode. */
struct Picture {
    const uint8_t *data[4] = {};
    int linesize[4] = {};
    int width = 0;
    int height = 0;
    int format = -1; /* AVPixelFormat */
};

/* One encoded packet: stream 0 is video, 1 + n audio track n; times in the
 * stream's codec time base (1/fps for video, 1/sample rate for audio). */
struct Packet {
    int stream = 0;
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    bool keyframe = false;
    std::vector<uint8_t> data;
};

/* The encoders of one output: one video and any number of audio tracks. */
class Encoding
{
public:
    Encoding();
    ~Encoding();
    Encoding(const Encoding &) = delete;
    Encoding &operator=(const Encoding &) = delete;

    /* False with a reason when an encoder is missing or refuses. */
    bool Open(const VideoSettings &video, const std::vector<AudioSettings> &audio, std::string &error);
    void Close();
    bool IsOpen() const;
    /* Encodes a picture as frame number `pts` (1/fps units). */
    bool EncodeVideo(const Picture &picture, int64_t pts, std::vector<Packet> &out, std::string &error);
    /* Encodes planar float samples of an audio track. */
    bool EncodeAudio(size_t track, const float *const *planes, size_t samples, std::vector<Packet> &out,
                     std::string &error);
    /* Encodes what is still buffered and drains the encoders. */
    bool Flush(std::vector<Packet> &out, std::string &error);

    size_t Streams() const;
    AVCodecContext *Context(size_t stream) const;
    /* The decode time of a packet of its streams, in ns of its run. */
    int64_t DecodeTimeNs(const Packet &packet) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Muxer
{
public:
    /* Takes the bytes of a container written to a stream; false ends the
     * writing with an error. */
    using Sink = std::function<bool(const uint8_t *data, size_t size)>;

    Muxer();
    ~Muxer();
    Muxer(const Muxer &) = delete;
    Muxer &operator=(const Muxer &) = delete;

    /* Creates the file (format from `format_name`, else from the path's
     * extension) with the encoding's streams and writes the header. */
    bool Open(const std::string &path, const std::string &format_name, const std::string &muxer_settings,
              const Encoding &encoding, std::string &error);
    /* The same into `sink` instead of a file. */
    bool OpenSink(const std::string &format_name, Sink sink, const Encoding &encoding, std::string &error);
    /* Times are shifted so the first packet written is at 0. */
    bool Write(const Packet &packet, std::string &error);
    /* Writes the trailer and closes the file. */
    bool Close(std::string &error);
    bool IsOpen() const;
    uint64_t BytesWritten() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vyn_media
