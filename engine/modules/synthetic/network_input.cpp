/* The network input of a media source, read through FFmpeg. */

#include "network_input.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace synthetic
{

/* What the feed shares with its reading thread, which outlives the source
 * when it is in a read as the source goes. The input belongs to the open
 * job until Start, then to the thread. */
struct FeedState {
    ~FeedState()
    {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    /* A read still waiting at this time (os_gettime_ns) gives up; 0: none. */
    std::atomic<uint64_t> deadline_ns{0};

    /* Guards what follows: the target and the sound. */
    std::mutex mutex;
    std::condition_variable wake;
    Source *target = nullptr;
    std::deque<float> sound[2];
    uint32_t rate = 0; /* of the sound kept, as the audio thread asks it */

    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    int video_stream = -1;
    int audio_stream = -1;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    SwrContext *resampler = nullptr;
    uint32_t resampled_rate = 0;

    /* The first picture, decoded by Open, and the time of the input's
     * first picture (or, without one, its first sound) once known. */
    std::vector<uint8_t> first;
    uint32_t first_width = 0, first_height = 0;
    int64_t first_ms = 0;
    bool have_first = false;
};

namespace
{

/* How long an input may leave a read without an answer before it counts as
 * gone: opening it, or at any point later. */
constexpr uint64_t kAnswerNs = 10000000000ULL;
/* The sound kept for the audio thread at most, and how far ahead of its
 * time it is read. */
constexpr size_t kSoundSeconds = 2;
constexpr int64_t kSoundLeadMs = 500;

int Interrupted(void *data)
{
    auto *st = static_cast<FeedState *>(data);
    const uint64_t deadline = st->deadline_ns;
    return st->stop || (deadline && os_gettime_ns() > deadline) ? 1 : 0;
}

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

/* Opens the decoder of the best stream of `type`; -1 when there is none. */
int OpenDecoder(AVFormatContext *format, AVMediaType type, AVCodecContext **codec)
{
    const int stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    const AVCodec *decoder = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    if (!decoder || !(*codec = avcodec_alloc_context3(decoder)) ||
        avcodec_parameters_to_context(*codec, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(*codec, decoder, nullptr) < 0) {
        avcodec_free_context(codec);
        return -1;
    }
    return stream;
}

/* The time of a frame of `stream` in ms; without one, the first's. */
int64_t FrameMs(const FeedState &st, int stream, const AVFrame *frame)
{
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        return st.first_ms;
    return av_rescale_q(pts, st.format->streams[stream]->time_base, AVRational{1, 1000});
}

/* Keeps the decoded sound in `st.frame` for the audio thread, as planar
 * floats at the rate it asks for (mono on both sides). */
void KeepSound(FeedState &st)
{
    uint32_t rate;
    {
        std::lock_guard lock(st.mutex);
        rate = st.rate;
    }
    if (rate == 0)
        return;
    if (!st.resampler || st.resampled_rate != rate) {
        swr_free(&st.resampler);
        AVChannelLayout out;
        av_channel_layout_default(&out, st.audio->ch_layout.nb_channels == 1 ? 1 : 2);
        if (swr_alloc_set_opts2(&st.resampler, &out, AV_SAMPLE_FMT_FLTP, (int)rate, &st.audio->ch_layout,
                                st.audio->sample_fmt, st.audio->sample_rate, 0, nullptr) < 0 ||
            swr_init(st.resampler) < 0) {
            swr_free(&st.resampler);
            return;
        }
        st.resampled_rate = rate;
    }
    const int channels = st.audio->ch_layout.nb_channels == 1 ? 1 : 2;
    const int room = swr_get_out_samples(st.resampler, st.frame->nb_samples);
    if (room <= 0)
        return;
    std::vector<float> planes[2];
    float *out[2] = {};
    for (int c = 0; c < channels; c++) {
        planes[c].resize((size_t)room);
        out[c] = planes[c].data();
    }
    const int done = swr_convert(st.resampler, (uint8_t **)out, room, (const uint8_t **)st.frame->extended_data,
                                 st.frame->nb_samples);
    if (done <= 0)
        return;
    std::lock_guard lock(st.mutex);
    if (st.rate != rate)
        return;
    for (int c = 0; c < 2; c++) {
        const std::vector<float> &plane = planes[channels == 1 ? 0 : c];
        st.sound[c].insert(st.sound[c].end(), plane.begin(), plane.begin() + done);
        const size_t most = (size_t)rate * kSoundSeconds;
        if (st.sound[c].size() > most)
            st.sound[c].erase(st.sound[c].begin(), st.sound[c].end() - (long)most);
    }
}

/* Reads one packet and decodes it: each picture is given to `picture` (with
 * its time in ms), the sound kept once `sound` (given its time) returns.
 * False at the end of the input, on an error, or when the feed stops. */
template <typename OnPicture, typename OnSound> bool ReadPacket(FeedState &st, OnPicture &&picture, OnSound &&sound)
{
    st.deadline_ns = os_gettime_ns() + kAnswerNs;
    const int read = av_read_frame(st.format, st.packet);
    st.deadline_ns = 0;
    if (read < 0)
        return false;
    AVCodecContext *codec = st.packet->stream_index == st.video_stream   ? st.video
                            : st.packet->stream_index == st.audio_stream ? st.audio
                                                                         : nullptr;
    if (codec && avcodec_send_packet(codec, st.packet) >= 0) {
        while (!st.stop && avcodec_receive_frame(codec, st.frame) >= 0) {
            if (codec == st.audio) {
                sound(FrameMs(st, st.audio_stream, st.frame));
                KeepSound(st);
            } else {
                std::vector<uint8_t> rgba;
                if (FrameToRgba(st.frame, rgba))
                    picture(std::move(rgba), (uint32_t)st.frame->width, (uint32_t)st.frame->height,
                            FrameMs(st, st.video_stream, st.frame));
            }
            av_frame_unref(st.frame);
        }
    }
    av_packet_unref(st.packet);
    return !st.stop;
}

/* The reading thread: each picture shows at its time from the first one's,
 * a late one at once; the sound is read a little ahead of its time. */
void Feed(std::shared_ptr<FeedState> state)
{
    FeedState &st = *state;
    const auto start = std::chrono::steady_clock::now();
    /* Waits for time `ms` of the input; under the feed's mutex. */
    auto wait_for = [&](std::unique_lock<std::mutex> &lock, int64_t ms) {
        if (!st.have_first) {
            st.first_ms = ms;
            st.have_first = true;
        }
        const auto due = start + std::chrono::milliseconds(std::max<int64_t>(0, ms - st.first_ms));
        st.wake.wait_until(lock, due, [&] { return st.stop.load(); });
    };
    auto show = [&](std::vector<uint8_t> &&rgba, uint32_t width, uint32_t height, int64_t ms) {
        std::unique_lock lock(st.mutex);
        wait_for(lock, ms);
        if (st.target)
            SetPicture(st.target, std::move(rgba), width, height);
    };
    auto sound = [&](int64_t ms) {
        std::unique_lock lock(st.mutex);
        wait_for(lock, ms - kSoundLeadMs);
    };
    while (ReadPacket(st, show, sound)) {
    }
    st.ended = true;
}

} // namespace

std::string AddressForLog(const std::string &url)
{
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return url.starts_with("file:") ? url : url.substr(0, url.find(':')) + ":";
    if (url.compare(0, scheme_end, "file") == 0)
        return url;
    std::string authority = url.substr(scheme_end + 3, url.find_first_of("/?#", scheme_end + 3) - (scheme_end + 3));
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    return url.substr(0, scheme_end + 3) + authority;
}

NetworkFeed::NetworkFeed() : state(std::make_shared<FeedState>()) {}

NetworkFeed::~NetworkFeed()
{
    Stop();
}

bool NetworkFeed::Open(const std::string &source_name, const std::string &url, const std::string &format,
                       OpenProgress &progress)
{
    const std::string shown = AddressForLog(url);
    progress.Opening(shown);
    auto fail = [&](const std::string &why) {
        blog(LOG_WARNING, "Media source '%s': network input '%s' could not be opened: %s", source_name.c_str(),
             shown.c_str(), why.c_str());
        return false;
    };
    static std::once_flag network;
    std::call_once(network, [] { avformat_network_init(); });

    FeedState &st = *state;
    const AVInputFormat *input = nullptr;
    if (!format.empty() && !(input = av_find_input_format(format.c_str())))
        return fail("no input format '" + format + "'");
    /* A file: address reads a local file, which must be one that a read
     * does not wait for. */
    if (url.starts_with("file:") && !OpenableFile(url.substr(5)))
        return fail("not a regular file");
    if (!(st.format = avformat_alloc_context()))
        return fail("out of memory");
    st.format->interrupt_callback = {Interrupted, &st};
    st.deadline_ns = os_gettime_ns() + kAnswerNs;
    int result = avformat_open_input(&st.format, url.c_str(), input, nullptr);
    if (result >= 0)
        result = avformat_find_stream_info(st.format, nullptr);
    st.deadline_ns = 0;
    if (result < 0)
        return fail(ErrorText(result));
    st.video_stream = OpenDecoder(st.format, AVMEDIA_TYPE_VIDEO, &st.video);
    st.audio_stream = OpenDecoder(st.format, AVMEDIA_TYPE_AUDIO, &st.audio);
    if (st.video_stream < 0 && st.audio_stream < 0)
        return fail("no picture or sound that decodes");
    if (!(st.packet = av_packet_alloc()) || !(st.frame = av_frame_alloc()))
        return fail("out of memory");
    struct vyn_audio_info audio = {};
    if (vyn_get_audio_info(&audio))
        st.rate = audio.samples_per_sec;

    /* The first picture shows as the input opens. */
    bool found = st.video_stream < 0;
    auto keep = [&](std::vector<uint8_t> &&rgba, uint32_t width, uint32_t height, int64_t ms) {
        if (found)
            return;
        st.first = std::move(rgba);
        st.first_width = width;
        st.first_height = height;
        st.first_ms = ms;
        st.have_first = true;
        found = true;
    };
    while (!found && ReadPacket(st, keep, [](int64_t) {})) {
    }
    return found || fail("no picture arrived");
}

std::vector<uint8_t> NetworkFeed::TakePicture(uint32_t *width, uint32_t *height)
{
    *width = state->first_width;
    *height = state->first_height;
    return std::move(state->first);
}

void NetworkFeed::Start(Source *target)
{
    {
        std::lock_guard lock(state->mutex);
        state->target = target;
    }
    std::thread(Feed, state).detach();
}

void NetworkFeed::Stop()
{
    std::lock_guard lock(state->mutex);
    state->target = nullptr;
    state->stop = true;
    state->wake.notify_all();
}

bool NetworkFeed::Ended() const
{
    return state->ended;
}

bool NetworkFeed::ReadAudio(float *const *planes, size_t channels, uint32_t frames, uint32_t rate)
{
    std::lock_guard lock(state->mutex);
    if (rate != state->rate) {
        /* What was kept at another rate is of no use. */
        state->rate = rate;
        state->sound[0].clear();
        state->sound[1].clear();
        return false;
    }
    const size_t count = std::min<size_t>(frames, state->sound[0].size());
    if (count == 0)
        return false;
    for (size_t c = 0; c < channels; c++) {
        const std::deque<float> &from = state->sound[std::min<size_t>(c, 1)];
        std::copy(from.begin(), from.begin() + (long)count, planes[c]);
    }
    for (std::deque<float> &plane : state->sound)
        plane.erase(plane.begin(), plane.begin() + (long)count);
    return true;
}

} // namespace synthetic
