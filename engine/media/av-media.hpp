#pragma once

/* Media writing with FFmpeg for the file outputs: a generator that encodes
 * a moving test pattern and silence into packets, and a muxer that writes
 * packets into a container file. C++ only; engine-internal. */

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct AVPacket;
struct AVCodecContext;
struct AVFrame;

namespace vyn_media
{

struct EncoderSettings {
    int width = 640;
    int height = 360;
    int fps = 30;
    int video_kbps = 2500;
    int audio_kbps = 160;
    int sample_rate = 48000;
    int keyint_sec = 2;
    /* FFmpeg encoder names; empty picks H.264 (or MPEG-4 Part 2) and AAC. */
    std::string video_codec;
    std::string audio_codec;
};

/* One encoded packet: stream 0 is video, 1 audio; times in the stream's
 * codec time base (1/fps for video, 1/sample rate for audio). */
struct Packet {
    int stream = 0;
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    bool keyframe = false;
    std::vector<uint8_t> data;
};

class Generator
{
public:
    Generator();
    ~Generator();
    Generator(const Generator &) = delete;
    Generator &operator=(const Generator &) = delete;

    /* False with a reason when an encoder is missing or refuses. */
    bool open(const EncoderSettings &settings, std::string &error);
    /* Encodes one video frame and the audio of its duration. */
    bool encode_frame(std::vector<Packet> &out, std::string &error);
    /* Drains the encoders. */
    bool flush(std::vector<Packet> &out, std::string &error);

    AVCodecContext *video_context() const { return video_; }
    AVCodecContext *audio_context() const { return audio_; }
    int fps() const { return settings_.fps; }

private:
    bool send(AVCodecContext *ctx, AVFrame *frame, int stream, std::vector<Packet> &out, std::string &error);
    void close();

    EncoderSettings settings_;
    AVCodecContext *video_ = nullptr;
    AVCodecContext *audio_ = nullptr;
    AVFrame *vframe_ = nullptr;
    AVFrame *aframe_ = nullptr;
    int64_t frame_index_ = 0;
    int64_t audio_samples_ = 0;
    int64_t audio_due_ = 0;
};

class Muxer
{
public:
    Muxer();
    ~Muxer();
    Muxer(const Muxer &) = delete;
    Muxer &operator=(const Muxer &) = delete;

    /* Creates the file (format from `format_name`, else from the path's
     * extension) with the generator's streams and writes the header. */
    bool open(const std::string &path, const std::string &format_name, const std::string &muxer_settings,
              const Generator &generator, std::string &error);
    /* Packet times are shifted by the first packet's so files start at 0. */
    bool write(const Packet &packet, std::string &error);
    /* Writes the trailer and closes the file. */
    bool close(std::string &error);
    bool is_open() const;
    uint64_t bytes_written() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vyn_media
