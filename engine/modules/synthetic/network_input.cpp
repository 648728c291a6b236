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
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace synthetic
{

/* A picture read ahead of its time, and the canvas time it shows at. */
struct QueuedPicture {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    uint64_t due_ns = 0;
};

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
    /* While the input opens: the job's progress, whose supersession cuts
     * the open short. */
    std::atomic<const OpenProgress *> progress{nullptr};

    /* Guards what follows: the pictures and the sound waiting, and the
     * frames the ticks counted. */
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QueuedPicture> pictures;
    size_t picture_bytes = 0;
    uint64_t ticks = 0;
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
    /* The canvas time the first picture shows at (Start). */
    uint64_t origin_ns = 0;
};

namespace
{

/* How long an input may leave a read without an answer before it counts as
 * gone: opening it, or at any point later. */
constexpr uint64_t kAnswerNs = 10000000000ULL;
/* The sound kept for the audio thread at most, and how far ahead of its
 * time it is read. The pictures are read ahead as far as kPictureBytes of
 * them go (an input that comes faster than it plays, a file over HTTP): the
 * frame that shows one never waits for the reading thread to get its turn
 * on a busy machine. */
constexpr size_t kSoundSeconds = 2;
constexpr int64_t kSoundLeadMs = 500;
constexpr size_t kPictureBytes = 32u << 20;
/* A step of the input's time larger than this, either way, is a jump (a
 * discontinuity, a restarted encoder, MPEG-TS timestamps wrapping), not
 * time that passes: the input's clock starts again there. */
constexpr int64_t kJumpMs = 3000;

/* The protocols a network input may use, FFmpeg's names: also whatever the
 * input opens in turn (the connection under an https:// or rtmps:// one,
 * the segments of an HLS playlist) must be one of them. "rtsp" and "rtsps"
 * name FFmpeg's RTSP input format, which opens its connections over these. */
constexpr const char *kNetworkProtocols[] = {"http",   "https", "httpproxy", "tcp",  "tls",        "udp",
                                             "rtp",    "rtsp",  "rtsps",     "rtmp", "rtmps",      "rtmpt",
                                             "rtmpts", "srt",   "rist",      "hls",  "ffrtmphttp", "crypto"};

std::string NetworkWhitelist()
{
    std::string list;
    for (const char *name : kNetworkProtocols)
        list += (list.empty() ? "" : ",") + std::string(name);
    return list;
}

bool IsNetworkProtocol(const std::string &name)
{
    return std::any_of(std::begin(kNetworkProtocols), std::end(kNetworkProtocols),
                       [&](const char *known) { return name == known; });
}

int Interrupted(void *data)
{
    auto *st = static_cast<FeedState *>(data);
    const uint64_t deadline = st->deadline_ns;
    const OpenProgress *progress = st->progress;
    return st->stop || (deadline && os_gettime_ns() > deadline) || (progress && progress->Superseded()) ? 1 : 0;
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

/* The input's times (ms) as canvas times (ns): the first shows at the
 * origin, each later one at its distance from the one before, unless that
 * distance is a jump. */
class InputClock
{
public:
    InputClock(uint64_t origin_ns, int64_t origin_ms, bool started)
        : origin_ns(origin_ns), origin_ms(origin_ms), last_ms(origin_ms), started(started)
    {
    }

    uint64_t Due(int64_t ms)
    {
        if (!started) {
            origin_ms = last_ms = ms;
            started = true;
        } else if (ms > last_ms + kJumpMs || ms < last_ms - kJumpMs) {
            /* The time after the jump follows the one before as the one
             * before followed its own. */
            origin_ns = At(last_ms) + (uint64_t)step_ms * 1000000ULL;
            origin_ms = ms;
        } else if (ms > last_ms) {
            step_ms = ms - last_ms;
        }
        last_ms = ms;
        return At(ms);
    }

private:
    uint64_t At(int64_t ms) const
    {
        const int64_t offset_ms = ms - origin_ms;
        if (offset_ms >= 0)
            return origin_ns + (uint64_t)offset_ms * 1000000ULL;
        return origin_ns - std::min<uint64_t>(origin_ns, (uint64_t)-offset_ms * 1000000ULL);
    }

    uint64_t origin_ns;
    int64_t origin_ms;
    int64_t last_ms;
    int64_t step_ms = 0;
    bool started;
};

/* The reading thread: each picture waits in the queue for the frame tick
 * that shows it at its time (a late one at the next frame); the sound is
 * kept from a little before its time. */
void Feed(std::shared_ptr<FeedState> state)
{
    FeedState &st = *state;
    InputClock clock(st.origin_ns, st.first_ms, st.have_first);
    const uint64_t lead_ns = (uint64_t)kSoundLeadMs * 1000000ULL;
    /* Waits until the canvas clock is at `due_ns` and `ready` holds; false
     * once the feed stops. Under the feed's mutex, which the clock is never
     * read under: the frame ticks (which take the pictures due) wake it,
     * since with frames rendered on demand the canvas clock moves only with
     * them. */
    auto wait_until = [&](std::unique_lock<std::mutex> &lock, uint64_t due_ns, auto ready) {
        for (;;) {
            const uint64_t seen = st.ticks;
            lock.unlock();
            const uint64_t now = vyn_get_canvas_time();
            lock.lock();
            if (st.stop)
                return false;
            if (now >= due_ns && ready())
                return true;
            auto moved = [&] { return st.stop || st.ticks != seen; };
            if (now < due_ns)
                st.wake.wait_for(lock, std::chrono::nanoseconds(due_ns - now), moved);
            else
                st.wake.wait(lock, moved);
        }
    };
    auto show = [&](std::vector<uint8_t> &&rgba, uint32_t width, uint32_t height, int64_t ms) {
        std::unique_lock lock(st.mutex);
        const uint64_t due = clock.Due(ms);
        const size_t size = rgba.size();
        auto room = [&] { return st.pictures.empty() || st.picture_bytes + size <= kPictureBytes; };
        if (!wait_until(lock, 0, room))
            return;
        st.picture_bytes += size;
        st.pictures.push_back({std::move(rgba), width, height, due});
    };
    auto sound = [&](int64_t ms) {
        std::unique_lock lock(st.mutex);
        const uint64_t due = clock.Due(ms);
        wait_until(lock, due - std::min(due, lead_ns), [] { return true; });
    };
    while (ReadPacket(st, show, sound)) {
    }
    std::lock_guard lock(st.mutex);
    st.ended = true;
    st.wake.notify_all();
}

/* The length of the scheme a URL starts with (a letter, then letters,
 * digits, '+', '-' or '.'); 0 when it starts with none. */
size_t SchemeLength(const std::string &url)
{
    if (url.empty() || !std::isalpha((unsigned char)url[0]))
        return 0;
    size_t length = 1;
    while (length < url.size() &&
           (std::isalnum((unsigned char)url[length]) || url[length] == '+' || url[length] == '-' || url[length] == '.'))
        length++;
    return length;
}

/* Whether `text` holds only letters and digits (only digits with
 * `digits_only`) and the characters of `also`. */
bool OnlyOf(const std::string &text, bool digits_only, const char *also)
{
    return std::all_of(text.begin(), text.end(), [&](char c) {
        const bool kept = digits_only ? std::isdigit((unsigned char)c) : std::isalnum((unsigned char)c);
        return kept || (c && std::strchr(also, c));
    });
}

/* The scheme and host (lower case) of a network address that parses plainly
 * as scheme://[user[:password]@]host[:port][/...], nothing of a user or
 * password left beside them: false for anything else. */
bool PlainHost(const std::string &url, std::string *scheme, std::string *host)
{
    const size_t scheme_length = SchemeLength(url);
    if (scheme_length == 0 || url.compare(scheme_length, 3, "://") != 0)
        return false;
    const size_t start = scheme_length + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    /* An '@' past the host: a password holding a '/', '?' or '#' may end
     * there. */
    if (url.find('@', end) != std::string::npos)
        return false;
    const std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    const std::string host_port = at == std::string::npos ? authority : authority.substr(at + 1);
    std::string name, port;
    if (host_port.starts_with("[")) {
        const size_t close = host_port.find(']');
        if (close == std::string::npos || close == 1 || !OnlyOf(host_port.substr(1, close - 1), false, ":.%"))
            return false;
        name = host_port.substr(0, close + 1);
        port = host_port.substr(close + 1);
    } else {
        const size_t colon = host_port.find(':');
        name = host_port.substr(0, colon);
        port = colon == std::string::npos ? std::string() : host_port.substr(colon);
        if (name.empty() || !OnlyOf(name, false, "-._~%"))
            return false;
    }
    /* A port of anything but digits is a password being typed, more likely
     * than not. */
    if (!port.empty() && (port.size() < 2 || port[0] != ':' || !OnlyOf(port.substr(1), true, "")))
        return false;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    *scheme = url.substr(0, scheme_length);
    *host = name;
    return true;
}

} // namespace

InputAddress ParseInputAddress(const std::string &url)
{
    InputAddress address;
    if (url.starts_with("file:")) {
        address.path = url.substr(5);
        address.kind = address.path.empty() ? InputAddress::Kind::Refused : InputAddress::Kind::File;
        if (address.path.empty())
            address.why = "no file named";
        return address;
    }
    /* The protocol FFmpeg would open it with, by its name (never text of the
     * address's own). */
    const char *found = avio_find_protocol_name(url.c_str());
    std::string protocol = found ? found : "";
    const size_t scheme_length = SchemeLength(url);
    if (!found && scheme_length > 0 && url.compare(scheme_length, 1, ":") == 0) {
        const std::string scheme = url.substr(0, scheme_length);
        if (scheme == "rtsp" || scheme == "rtsps")
            protocol = scheme;
    }
    if (protocol == "file") {
        address.why = "a path is not a network address (a local file is named file:<path>)";
    } else if (IsNetworkProtocol(protocol)) {
        address.kind = InputAddress::Kind::Network;
        std::string scheme;
        if (!PlainHost(url, &scheme, &address.host))
            address.host.clear();
    } else if (!protocol.empty()) {
        address.why = "protocol '" + protocol + "' is not a network protocol";
    } else {
        address.why = "an unknown protocol";
    }
    return address;
}

std::string AddressForLog(const std::string &url)
{
    if (url.starts_with("file:"))
        return url.find('@') == std::string::npos ? url : std::string();
    std::string scheme, host;
    if (!PlainHost(url, &scheme, &host))
        return {};
    return scheme + "://" + host;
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
    progress.Opening(shown.empty() ? "network input" : shown);
    auto fail = [&](const std::string &why) {
        if (progress.Superseded())
            return false;
        if (shown.empty())
            blog(LOG_WARNING, "Media source '%s': network input could not be opened: %s", source_name.c_str(),
                 why.c_str());
        else
            blog(LOG_WARNING, "Media source '%s': network input '%s' could not be opened: %s", source_name.c_str(),
                 shown.c_str(), why.c_str());
        return false;
    };
    const InputAddress address = ParseInputAddress(url);
    if (address.kind == InputAddress::Kind::Refused)
        return fail(address.why);
    static std::once_flag network;
    std::call_once(network, [] { avformat_network_init(); });

    FeedState &st = *state;
    const AVInputFormat *input = nullptr;
    if (!format.empty() && !(input = av_find_input_format(format.c_str())))
        return fail("no input format '" + format + "'");
    /* A local file is one that a read does not wait for, checked as a
     * local file source's, and opened as a file whatever its name. */
    const bool local = address.kind == InputAddress::Kind::File;
    if (local && !OpenableMediaFile(address.path))
        return fail("not a regular file");
    if (!(st.format = avformat_alloc_context()))
        return fail("out of memory");
    st.format->interrupt_callback = {Interrupted, &st};
    /* Until the open ends, its job's supersession cuts it short. */
    struct Watching {
        FeedState &st;
        ~Watching() { st.progress = nullptr; }
    } watching{st};
    st.progress = &progress;
    st.deadline_ns = os_gettime_ns() + kAnswerNs;
    int result = local ? OpenLocalInput(&st.format, address.path, input)
                       : OpenInputWithProtocols(&st.format, url, input, NetworkWhitelist().c_str());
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

void NetworkFeed::Start(uint64_t origin_ns)
{
    state->origin_ns = origin_ns;
    std::thread(Feed, state).detach();
}

void NetworkFeed::Stop()
{
    std::lock_guard lock(state->mutex);
    state->stop = true;
    state->wake.notify_all();
}

bool NetworkFeed::TakeDuePicture(uint64_t frame_ns, std::vector<uint8_t> &rgba, uint32_t *width, uint32_t *height)
{
    FeedState &st = *state;
    std::lock_guard lock(st.mutex);
    st.ticks++;
    st.wake.notify_all();
    bool taken = false;
    while (!st.pictures.empty() && st.pictures.front().due_ns <= frame_ns) {
        QueuedPicture &picture = st.pictures.front();
        st.picture_bytes -= picture.rgba.size();
        rgba = std::move(picture.rgba);
        *width = picture.width;
        *height = picture.height;
        st.pictures.pop_front();
        taken = true;
    }
    return taken;
}

std::shared_ptr<FeedState> NetworkFeed::Shared() const
{
    return state;
}

bool WaitForInputRead(const std::shared_ptr<FeedState> &state, int64_t timeout_ms)
{
    std::unique_lock lock(state->mutex);
    return state->wake.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return state->ended.load(); });
}

bool NetworkFeed::Ended() const
{
    std::lock_guard lock(state->mutex);
    return state->ended && state->pictures.empty();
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
