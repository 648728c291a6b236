/* Encoding and container writing with FFmpeg. */

#include <media/av-media.hpp>

#include <util/base.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace vyn_media
{

namespace
{

// Turns a negative FFmpeg error code into text. The zeroed buffer keeps the string terminated.
std::string av_error(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof(buf));
    return buf;
}

void quiet_ffmpeg()
{
    // A function-local static is initialized once, so the comma expression sets FFmpeg's log level
    // to errors only on the first call.
    static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    (void)quiet;
}

// An explicit codec name is looked up on its own and may yield null. Otherwise the family chooses
// a null-terminated list, and the first encoder present in this FFmpeg build is returned. Any
// family other than "hevc" or "av1" uses the H.264 list.
const AVCodec *find_video_encoder(const VideoSettings &s)
{
    if (!s.codec.empty())
        return avcodec_find_encoder_by_name(s.codec.c_str());
    const char *const *names = nullptr;
    static const char *const h264[] = {"libx264", nullptr};
    static const char *const hevc[] = {"libx265", nullptr};
    static const char *const av1[] = {"libsvtav1", "libaom-av1", "librav1e", nullptr};
    if (s.family == "hevc")
        names = hevc;
    else if (s.family == "av1")
        names = av1;
    else
        names = h264;
    for (const char *const *n = names; *n; n++)
        if (const AVCodec *codec = avcodec_find_encoder_by_name(*n))
            return codec;
    return nullptr;
}

// An explicit name wins. "opus" prefers libopus and falls back to FFmpeg's own Opus encoder. Every
// other family gets the default AAC encoder.
const AVCodec *find_audio_encoder(const AudioSettings &s)
{
    if (!s.codec.empty())
        return avcodec_find_encoder_by_name(s.codec.c_str());
    if (s.family == "opus") {
        if (const AVCodec *codec = avcodec_find_encoder_by_name("libopus"))
            return codec;
        return avcodec_find_encoder(AV_CODEC_ID_OPUS);
    }
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

/* The pictures' own format when the codec takes it, else its planar 4:2:0
 * format, else its first one. */
AVPixelFormat pick_pixel_format(const AVCodec *codec, int wanted)
{
    // A codec that lists no formats gets the wanted format when it is a valid one (>= 0), else
    // planar 4:2:0.
    if (!codec->pix_fmts)
        return wanted >= 0 ? (AVPixelFormat)wanted : AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat *f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; f++)
        if (*f == wanted)
            return *f;
    for (const AVPixelFormat *f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; f++)
        if (*f == AV_PIX_FMT_YUV420P)
            return *f;
    return codec->pix_fmts[0];
}

// The list ends at 0. An exact match is returned at once; otherwise the nearest rate wins, and the
// first of equally near rates is kept because the test is strict. Example: supported 8000, 16000
// and 48000 with 44100 wanted gives 48000 (3900 away, against 28100).
int pick_sample_rate(const AVCodec *codec, int wanted)
{
    if (!codec->supported_samplerates)
        return wanted;
    int best = codec->supported_samplerates[0];
    for (const int *r = codec->supported_samplerates; *r; r++) {
        if (*r == wanted)
            return wanted;
        if (std::abs(*r - wanted) < std::abs(best - wanted))
            best = *r;
    }
    return best;
}

// Tags the encoder's output with the colour description matching the settings. Colour spaces not
// handled by a case are tagged BT.709. Full range maps to FFmpeg's JPEG (full) range, anything
// else to MPEG (limited) range.
void set_color(AVCodecContext *ctx, enum video_colorspace cs, enum video_range_type range)
{
    switch (cs) {
    case VIDEO_CS_601:
        ctx->colorspace = AVCOL_SPC_SMPTE170M;
        ctx->color_primaries = AVCOL_PRI_SMPTE170M;
        ctx->color_trc = AVCOL_TRC_SMPTE170M;
        break;
    case VIDEO_CS_SRGB:
        ctx->colorspace = AVCOL_SPC_BT709;
        ctx->color_primaries = AVCOL_PRI_BT709;
        ctx->color_trc = AVCOL_TRC_IEC61966_2_1;
        break;
    case VIDEO_CS_2100_PQ:
    case VIDEO_CS_2100_HLG:
        ctx->colorspace = AVCOL_SPC_BT2020_NCL;
        ctx->color_primaries = AVCOL_PRI_BT2020;
        ctx->color_trc = cs == VIDEO_CS_2100_PQ ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
        break;
    default:
        ctx->colorspace = AVCOL_SPC_BT709;
        ctx->color_primaries = AVCOL_PRI_BT709;
        ctx->color_trc = AVCOL_TRC_BT709;
        break;
    }
    ctx->color_range = range == VIDEO_RANGE_FULL ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

int sws_matrix(enum video_colorspace cs)
{
    if (cs == VIDEO_CS_601)
        return SWS_CS_ITU601;
    if (cs == VIDEO_CS_2100_PQ || cs == VIDEO_CS_2100_HLG)
        return SWS_CS_BT2020;
    return SWS_CS_ITU709;
}

// An unknown format has no descriptor and counts as not RGB.
bool is_rgb(int format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)format);
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

/* Encoder options from the settings, for the software encoders that stand
 * in for every encoder type. */
void video_options(const AVCodec *codec, const VideoSettings &s, AVCodecContext *ctx, AVDictionary **opts,
                   bool with_user_options)
{
    // Codec-specific options are keyed on the encoder's name. Rate-control modes outside the
    // quality list (CRF, CQP, ICQ, lossless, CQVBR) are treated as bit-rate modes.
    const std::string name = codec->name;
    const bool cbr = s.rate_control == "CBR";
    const bool by_quality = s.rate_control == "CRF" || s.rate_control == "CQP" || s.rate_control == "ICQ" ||
                            s.rate_control == "lossless" || s.rate_control == "CQVBR";
    if (!by_quality) {
        // kbps is raised to at least 1. Example: 6000 kbps with CBR gives bit_rate, rc_max_rate
        // and rc_buffer_size all 6,000,000, so the buffer holds one second at the peak rate,
        // capped at INT32_MAX.
        ctx->bit_rate = (int64_t)std::max(1, s.kbps) * 1000;
        if (cbr || s.max_kbps > 0) {
            ctx->rc_max_rate = cbr ? ctx->bit_rate : (int64_t)s.max_kbps * 1000;
            ctx->rc_buffer_size = (int)std::min<int64_t>(INT32_MAX, ctx->rc_max_rate);
        }
    }
    if (name == "libx264") {
        static const char *const presets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast", "medium",
                                              "slow",      "slower",    "veryslow", "placebo", nullptr};
        // Only an exact x264 preset name is accepted; anything else, including an empty preset,
        // stays veryfast.
        const char *preset = "veryfast";
        for (const char *const *p = presets; *p; p++)
            if (s.preset == *p)
                preset = *p;
        av_dict_set(opts, "preset", preset, 0);
        av_dict_set(opts, "tune", "zerolatency", 0);
        /* Constant bit rate means constant: x264 fills what a still picture
         * leaves of the rate. */
        if (cbr)
            av_dict_set(opts, "nal-hrd", "cbr", 0);
        if (!s.profile.empty())
            av_dict_set(opts, "profile", s.profile.c_str(), 0);
        // The quality values are clamped to x264's 0 to 51 range; CQP and ICQ both become a fixed
        // QP, and lossless uses QP 0.
        if (s.rate_control == "CRF")
            av_dict_set_int(opts, "crf", std::clamp(s.crf, 0, 51), 0);
        else if (s.rate_control == "CQP" || s.rate_control == "ICQ")
            av_dict_set_int(opts, "qp", std::clamp(s.qp, 0, 51), 0);
        else if (s.rate_control == "lossless")
            av_dict_set_int(opts, "qp", 0, 0);
        // The user's space-separated key=value options become x264's colon-separated parameter
        // string. They are added only when the caller allows it, which Open does on its first
        // attempt only.
        if (with_user_options && !s.options.empty()) {
            std::string params = s.options;
            std::replace(params.begin(), params.end(), ' ', ':');
            av_dict_set(opts, "x264-params", params.c_str(), 0);
        }
    } else if (name == "libx265") {
        // x265 gets fixed settings. In the quality modes, CRF uses crf and the others use qp, both
        // clamped to 0 to 51 and passed as crf.
        av_dict_set(opts, "preset", "ultrafast", 0);
        av_dict_set(opts, "tune", "zerolatency", 0);
        av_dict_set(opts, "x265-params", "log-level=error", 0);
        if (by_quality)
            av_dict_set_int(opts, "crf", std::clamp(s.rate_control == "CRF" ? s.crf : s.qp, 0, 51), 0);
    } else if (name == "libsvtav1") {
        av_dict_set(opts, "preset", "12", 0);
    } else if (name == "libaom-av1") {
        av_dict_set(opts, "cpu-used", "8", 0);
        av_dict_set(opts, "usage", "realtime", 0);
    }
    if (by_quality && ctx->bit_rate == 0 && name != "libx264" && name != "libx265")
        ctx->global_quality = FF_QP2LAMBDA * std::clamp(s.rate_control == "CRF" ? s.crf : s.qp, 1, 31);
}

} // namespace

/* ------------------------------------------------------------------ */
/* Encoding */

struct Encoding::State {
    // The video encoder context; a non-null value is what makes IsOpen true and Streams non-zero.
    AVCodecContext *video = nullptr;
    // Reused for every picture; EncodeVideo unrefs it before filling it and again after sending
    // it.
    AVFrame *vframe = nullptr; /* pictures handed to the encoder */
    // Kept between pictures. sws_getCachedContext rebuilds it only when the input or output
    // geometry or format changes.
    SwsContext *sws = nullptr;
    /* Buffers of the pictures handed to the encoder, which keeps each until
     * it has encoded it and then gives it back: no frame-sized allocation
     * per frame, whatever the process's allocator does with large blocks. */
    AVBufferPool *picture_pool = nullptr;
    // The byte size of every buffer in picture_pool. A picture needing another size rebuilds the
    // pool.
    size_t picture_size = 0;
    // A copy of the settings, kept for the colour space and range used when converting pictures.
    VideoSettings video_settings;

    // One per audio track. Packets of track i carry stream 1 + i, because stream 0 is the video.
    struct Track {
        AVCodecContext *ctx = nullptr;
        SwrContext *swr = nullptr;
        AVAudioFifo *fifo = nullptr;
        AVFrame *frame = nullptr;
        // Samples already sent to the encoder, padding included; the time base is 1/sample_rate,
        // so this is the next frame's pts.
        int64_t next_pts = 0;
        // The rate and channel count of the caller's planar float audio, before resampling.
        int in_rate = 0;
        int in_channels = 0;
    };
    std::vector<Track> tracks;
    // Reused by Receive for every packet and unref'd after its data is copied.
    AVPacket *packet = nullptr;

    ~State() { Close(); }

    // Each free call nulls its pointer and the tracks are cleared, so Close may run any number of
    // times; Open calls it before setting up.
    void Close()
    {
        avcodec_free_context(&video);
        av_frame_free(&vframe);
        av_buffer_pool_uninit(&picture_pool);
        picture_size = 0;
        sws_freeContext(sws);
        sws = nullptr;
        for (Track &t : tracks) {
            avcodec_free_context(&t.ctx);
            swr_free(&t.swr);
            if (t.fifo)
                av_audio_fifo_free(t.fifo);
            av_frame_free(&t.frame);
        }
        tracks.clear();
        av_packet_free(&packet);
    }

    /* Gives frame (its format and size set) a buffer of the pool; its rows
     * and planes aligned as av_frame_get_buffer aligns them. */
    bool PooledPicture(AVFrame *frame)
    {
        // The width is padded to 64 before the line sizes are computed, each line size is rounded
        // up to 64, and the plane sizes follow from those strides. 64 extra bytes let the start be
        // moved to a 64-byte boundary. Example: 1280x720 planar 4:2:0 has line sizes 1280, 640,
        // 640 and planes 921600, 230400, 230400, for a total of 1382464 bytes.
        constexpr int kAlign = 64;
        const auto format = (AVPixelFormat)frame->format;
        int linesizes[4];
        if (av_image_fill_linesizes(linesizes, format, FFALIGN(frame->width, kAlign)) < 0)
            return false;
        ptrdiff_t strides[4];
        for (int i = 0; i < 4; i++) {
            linesizes[i] = FFALIGN(linesizes[i], kAlign);
            strides[i] = linesizes[i];
        }
        size_t planes[4];
        if (av_image_fill_plane_sizes(planes, format, frame->height, strides) < 0)
            return false;
        size_t size = kAlign;
        for (size_t plane : planes)
            size += plane;
        // av_buffer_pool_uninit frees the old pool only once every buffer taken from it is
        // returned, so pictures the encoder still holds stay valid.
        if (size != picture_size) {
            av_buffer_pool_uninit(&picture_pool);
            picture_pool = av_buffer_pool_init(size, nullptr);
            // A failed init leaves picture_size at 0, so the next picture tries again.
            picture_size = picture_pool ? size : 0;
        }
        AVBufferRef *buffer = picture_pool ? av_buffer_pool_get(picture_pool) : nullptr;
        if (!buffer)
            return false;
        // Rounds the start up to the next multiple of 64 inside the buffer; the extra kAlign bytes
        // counted in size cover that shift.
        uint8_t *start = (uint8_t *)FFALIGN((uintptr_t)buffer->data, (uintptr_t)kAlign);
        if (av_image_fill_pointers(frame->data, format, frame->height, start, linesizes) < 0) {
            av_buffer_unref(&buffer);
            return false;
        }
        // The frame owns the pooled reference, so av_frame_unref gives the buffer back to the pool
        // unless the encoder has taken its own reference.
        frame->buf[0] = buffer;
        for (int i = 0; i < 4; i++)
            frame->linesize[i] = linesizes[i];
        return true;
    }

    // Takes every packet the encoder has ready and copies it into out under the given stream
    // index. EAGAIN (more input needed) and EOF (fully flushed) both end the loop successfully.
    bool Receive(AVCodecContext *ctx, int stream, std::vector<Packet> &out, std::string &error)
    {
        for (;;) {
            int rc = avcodec_receive_packet(ctx, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                error = av_error(rc);
                return false;
            }
            Packet p;
            p.stream = stream;
            p.pts = packet->pts;
            p.dts = packet->dts;
            p.duration = packet->duration;
            /* Video encoders leave the duration out, and a container takes
             * the last frame's from it: with none, a file ends where its
             * last frame starts, and players that follow its edit list
             * never show that frame. Each frame lasts one period, a tick
             * of the codec's time base. */
            if (p.duration <= 0 && ctx->codec_type == AVMEDIA_TYPE_VIDEO)
                p.duration = 1;
            p.keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            p.data.assign(packet->data, packet->data + packet->size);
            out.push_back(std::move(p));
            av_packet_unref(packet);
        }
    }

    // A null frame starts the encoder's flush. EOF from sending means the encoder was already
    // flushed; it is not an error, and whatever packets are still ready are collected.
    bool Send(AVCodecContext *ctx, AVFrame *frame, int stream, std::vector<Packet> &out, std::string &error)
    {
        int rc = avcodec_send_frame(ctx, frame);
        if (rc < 0 && rc != AVERROR_EOF) {
            error = av_error(rc);
            return false;
        }
        return Receive(ctx, stream, out, error);
    }

    /* Encodes whole frames from the track's FIFO; with `all`, the rest too
     * (padded with silence where the codec needs whole frames). */
    bool DrainFifo(size_t index, bool all, std::vector<Packet> &out, std::string &error)
    {
        // Encoders without a fixed frame size, or those accepting variable sizes, are fed chunks
        // of 1024 samples. Example with AAC's 1024: 2500 queued samples send two frames and keep
        // 452. With all set, the 452 go out as a third frame, padded with silence to 1024 unless
        // the codec accepts a short last frame.
        Track &t = tracks[index];
        const bool any_size =
            t.ctx->frame_size <= 0 || (t.ctx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
        const int frame_size = any_size ? 1024 : t.ctx->frame_size;
        for (;;) {
            int available = av_audio_fifo_size(t.fifo);
            if (available <= 0 || (available < frame_size && !all))
                return true;
            int n = std::min(available, frame_size);
            av_frame_unref(t.frame);
            t.frame->format = t.ctx->sample_fmt;
            t.frame->sample_rate = t.ctx->sample_rate;
            av_channel_layout_copy(&t.frame->ch_layout, &t.ctx->ch_layout);
            const bool pad =
                n < frame_size && !any_size && !(t.ctx->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
            t.frame->nb_samples = pad ? frame_size : n;
            if (av_frame_get_buffer(t.frame, 0) < 0) {
                error = "out of memory";
                return false;
            }
            // Silence fills the whole frame first; the FIFO read then overwrites only its first n
            // samples.
            if (pad)
                av_samples_set_silence(t.frame->data, 0, frame_size, t.ctx->ch_layout.nb_channels, t.ctx->sample_fmt);
            av_audio_fifo_read(t.fifo, (void **)t.frame->data, n);
            t.frame->pts = t.next_pts;
            // The pts advances by nb_samples, padding included, so times keep counting every
            // sample sent.
            t.next_pts += t.frame->nb_samples;
            if (!Send(t.ctx, t.frame, 1 + (int)index, out, error))
                return false;
        }
    }
};

Encoding::Encoding() : state_(new State) {}
Encoding::~Encoding() = default;

void Encoding::Close()
{
    state_->Close();
}

bool Encoding::IsOpen() const
{
    return state_->video != nullptr;
}

// Zero when closed; otherwise the video stream plus one per audio track.
size_t Encoding::Streams() const
{
    return state_->video ? 1 + state_->tracks.size() : 0;
}

AVCodecContext *Encoding::Context(size_t stream) const
{
    if (stream == 0)
        return state_->video;
    // stream - 1 is unsigned, so any index past the last track gives null.
    return stream - 1 < state_->tracks.size() ? state_->tracks[stream - 1].ctx : nullptr;
}

int64_t Encoding::DecodeTimeNs(const Packet &packet) const
{
    AVCodecContext *ctx = packet.stream >= 0 ? Context((size_t)packet.stream) : nullptr;
    // The packet's dts is converted from its stream's codec time base to nanoseconds. Example: dts
    // 90 in 1/30 gives 3,000,000,000. An unknown stream gives 0.
    return ctx ? av_rescale_q(packet.dts, ctx->time_base, AVRational{1, 1000000000}) : 0;
}

bool Encoding::Open(const VideoSettings &vs, const std::vector<AudioSettings> &audio, std::string &error)
{
    quiet_ffmpeg();
    State &s = *state_;
    s.Close();
    s.video_settings = vs;
    s.packet = av_packet_alloc();
    if (vs.width < 0 || vs.height < 0 || vs.width == 1 || vs.height == 1 || vs.fps_num <= 0 || vs.fps_den <= 0) {
        error = "invalid video settings";
        return false;
    }

    // The error names the explicit codec when one was asked for, else the family.
    const AVCodec *vcodec = find_video_encoder(vs);
    if (!vcodec || vcodec->type != AVMEDIA_TYPE_VIDEO) {
        error = "video encoder '" + (vs.codec.empty() ? vs.family : vs.codec) + "' not found";
        s.Close();
        return false;
    }
    /* The user's encoder options are tried first; when the encoder refuses
     * them it runs without them. */
    for (int attempt = 0; attempt < 2; attempt++) {
        // Every attempt starts from a fresh context, and the one from a refused attempt is freed
        // first.
        avcodec_free_context(&s.video);
        s.video = avcodec_alloc_context3(vcodec);
        /* H.264 and most codecs want even sizes. */
        s.video->width = vs.width & ~1;
        // Example: 1921x1081 is encoded as 1920x1080.
        s.video->height = vs.height & ~1;
        // The time base is one frame period, so a video pts counts frames. Example: 30000/1001 fps
        // gives a time base of 1001/30000.
        s.video->time_base = AVRational{vs.fps_den, vs.fps_num};
        s.video->framerate = AVRational{vs.fps_num, vs.fps_den};
        s.video->pix_fmt = pick_pixel_format(vcodec, vs.picture_format);
        // gop_frames wins when it is positive. Otherwise it is keyint_sec (2 when unset) times
        // fps_num / fps_den in integer arithmetic, at least 1. Example: 2 s at 30000/1001 gives
        // 60000 / 1001 = 59 frames.
        s.video->gop_size =
            vs.gop_frames > 0
                ? vs.gop_frames
                : std::max(1, (vs.keyint_sec > 0 ? vs.keyint_sec : 2) * vs.fps_num / std::max(1, vs.fps_den));
        s.video->max_b_frames = 0;
        // Asks for codec headers in the context's extradata, which AddStreams copies into the
        // container streams.
        s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        set_color(s.video, vs.colorspace, vs.range);
        AVDictionary *opts = nullptr;
        video_options(vcodec, vs, s.video, &opts, attempt == 0);
        int rc = avcodec_open2(s.video, vcodec, &opts);
        av_dict_free(&opts);
        if (rc >= 0)
            break;
        // Giving up is right on the second failure, or on the first when there were no user
        // options to drop.
        if (attempt == 1 || vs.options.empty()) {
            error = "video encoder: " + av_error(rc);
            s.Close();
            return false;
        }
        blog(LOG_WARNING, "encoder options '%s' were refused; encoding without them", vs.options.c_str());
    }

    // Tracks are created in the order given, so the i-th AudioSettings becomes stream 1 + i.
    for (const AudioSettings &as : audio) {
        const AVCodec *acodec = find_audio_encoder(as);
        if (!acodec || acodec->type != AVMEDIA_TYPE_AUDIO) {
            error = "audio encoder '" + (as.codec.empty() ? as.family : as.codec) + "' not found";
            s.Close();
            return false;
        }
        State::Track t;
        t.in_rate = as.sample_rate;
        t.in_channels = std::max(1, as.channels);
        t.ctx = avcodec_alloc_context3(acodec);
        // The encoder's first listed sample format, or planar float when it lists none.
        t.ctx->sample_fmt = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        t.ctx->sample_rate = pick_sample_rate(acodec, as.sample_rate);
        av_channel_layout_default(&t.ctx->ch_layout, t.in_channels);
        t.ctx->bit_rate = (int64_t)as.kbps * 1000;
        // A time base of one sample, so audio pts count samples at the encoder's rate.
        t.ctx->time_base = AVRational{1, t.ctx->sample_rate};
        t.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Lets encoders that FFmpeg marks experimental open.
        t.ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        int rc = avcodec_open2(t.ctx, acodec, nullptr);
        if (rc < 0) {
            error = "audio encoder: " + av_error(rc);
            // The track is stored before Close so that its context is freed too.
            s.tracks.push_back(t);
            s.Close();
            return false;
        }
        AVChannelLayout in_layout;
        av_channel_layout_default(&in_layout, t.in_channels);
        // Converts the caller's planar float at in_rate and in_channels to the encoder's format,
        // rate and default layout.
        rc = swr_alloc_set_opts2(&t.swr, &t.ctx->ch_layout, t.ctx->sample_fmt, t.ctx->sample_rate, &in_layout,
                                 AV_SAMPLE_FMT_FLTP, t.in_rate, 0, nullptr);
        av_channel_layout_uninit(&in_layout);
        // The FIFO starts with room for 4096 samples; av_audio_fifo_write grows it as needed.
        t.fifo = av_audio_fifo_alloc(t.ctx->sample_fmt, t.ctx->ch_layout.nb_channels, 4096);
        t.frame = av_frame_alloc();
        // Stored before the check so that Close frees whatever part was allocated.
        s.tracks.push_back(t);
        if (rc < 0 || swr_init(t.swr) < 0 || !t.fifo || !t.frame) {
            error = "audio conversion could not start";
            s.Close();
            return false;
        }
    }
    s.vframe = av_frame_alloc();
    return true;
}

bool Encoding::EncodeVideo(const Picture &picture, int64_t pts, std::vector<Packet> &out, std::string &error)
{
    State &s = *state_;
    if (!s.video) {
        error = "not open";
        return false;
    }
    AVFrame *frame = s.vframe;
    av_frame_unref(frame);
    frame->format = s.video->pix_fmt;
    frame->width = s.video->width;
    frame->height = s.video->height;
    // Same format and size: the planes are copied as they are. Anything else goes through the
    // scaler.
    if (picture.format == s.video->pix_fmt && picture.width == s.video->width && picture.height == s.video->height) {
        /* The picture's memory is the caller's: the encoder gets a copy it
         * may keep. */
        if (!s.PooledPicture(frame)) {
            error = "no memory for the picture";
            return false;
        }
        av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t **>(picture.data), picture.linesize,
                      s.video->pix_fmt, picture.width, picture.height);
    } else {
        s.sws =
            sws_getCachedContext(s.sws, picture.width, picture.height, (AVPixelFormat)picture.format, s.video->width,
                                 s.video->height, s.video->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!s.sws || !s.PooledPicture(frame)) {
            error = "the picture could not be converted";
            return false;
        }
        const int *coefficients = sws_getCoefficients(sws_matrix(s.video_settings.colorspace));
        const int full = s.video_settings.range == VIDEO_RANGE_FULL ? 1 : 0;
        // The same matrix is used on both sides. RGB input is read as full range, other input in
        // the range of the settings, and the output uses the settings' range. The last three
        // arguments are brightness 0 and contrast and saturation 1.0, in 16.16 fixed point.
        sws_setColorspaceDetails(s.sws, coefficients, is_rgb(picture.format) ? 1 : full, coefficients, full, 0, 1 << 16,
                                 1 << 16);
        sws_scale(s.sws, picture.data, picture.linesize, 0, picture.height, frame->data, frame->linesize);
    }
    // The pts is in frame periods, the video time base.
    frame->pts = pts;
    frame->color_range = s.video->color_range;
    frame->colorspace = s.video->colorspace;
    frame->color_primaries = s.video->color_primaries;
    frame->color_trc = s.video->color_trc;
    bool ok = s.Send(s.video, frame, 0, out, error);
    // Returns the pooled buffer unless the encoder kept its own reference.
    av_frame_unref(frame);
    return ok;
}

bool Encoding::EncodeAudio(size_t track, const float *const *planes, size_t samples, std::vector<Packet> &out,
                           std::string &error)
{
    State &s = *state_;
    if (track >= s.tracks.size()) {
        error = "no such audio track";
        return false;
    }
    State::Track &t = s.tracks[track];
    if (samples == 0)
        return true;
    // Room for this input plus whatever the resampler still buffers.
    int capacity = swr_get_out_samples(t.swr, (int)samples);
    uint8_t **converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, t.ctx->ch_layout.nb_channels, capacity,
                                           t.ctx->sample_fmt, 0) < 0) {
        error = "out of memory";
        return false;
    }
    // planes holds one float array per input channel, in_channels of them. n may differ from
    // samples when the rates differ, and all n go into the FIFO.
    int n = swr_convert(t.swr, converted, capacity, (const uint8_t **)planes, (int)samples);
    bool ok = n >= 0 && av_audio_fifo_write(t.fifo, (void **)converted, n) == n;
    av_freep(&converted[0]);
    av_freep(&converted);
    if (!ok) {
        error = "the audio could not be converted";
        return false;
    }
    // Only whole frames are encoded here; the remainder waits for more audio or for Flush.
    return s.DrainFifo(track, false, out, error);
}

// Video is flushed first. Then, for each track, the samples the resampler still holds go into the
// FIFO, the FIFO is drained to the end with padding, and the encoder is flushed with a null frame.
// An Encoding that is not open has nothing to flush.
bool Encoding::Flush(std::vector<Packet> &out, std::string &error)
{
    State &s = *state_;
    if (!s.video)
        return true;
    if (!s.Send(s.video, nullptr, 0, out, error))
        return false;
    for (size_t i = 0; i < s.tracks.size(); i++) {
        State::Track &t = s.tracks[i];
        /* What the resampler still holds. */
        int capacity = swr_get_out_samples(t.swr, 0);
        if (capacity > 0) {
            uint8_t **converted = nullptr;
            if (av_samples_alloc_array_and_samples(&converted, nullptr, t.ctx->ch_layout.nb_channels, capacity,
                                                   t.ctx->sample_fmt, 0) >= 0) {
                // Null input with 0 samples makes swr_convert return the samples it still buffers.
                int n = swr_convert(t.swr, converted, capacity, nullptr, 0);
                if (n > 0)
                    av_audio_fifo_write(t.fifo, (void **)converted, n);
                av_freep(&converted[0]);
                av_freep(&converted);
            }
        }
        if (!s.DrainFifo(i, true, out, error) || !s.Send(t.ctx, nullptr, 1 + (int)i, out, error))
            return false;
    }
    return true;
}

/* ------------------------------------------------------------------ */
/* Muxer */

struct Muxer::State {
    // The output context; non-null is what makes IsOpen true.
    AVFormatContext *fmt = nullptr;
    // Each stream's encoder time base, the time base in which packet times arrive, indexed like
    // Packet::stream.
    std::vector<AVRational> codec_tb;
    // Each stream's last written dts; Write drops packets whose dts does not move past it.
    std::vector<int64_t> last_dts;
    // The first packet's time in microseconds, less lead_us for a sink. It is subtracted from
    // every packet so that output times start near 0.
    int64_t origin_us = AV_NOPTS_VALUE;
    /* How far the audio encoders' first packets start before the time of
     * the first frame (their priming samples), in us. */
    int64_t lead_us = 0;
    // The trailer is written only after a header was.
    bool header = false;
    // Output goes through sink and the AVIO context built for it, instead of through a file.
    bool custom_io = false;
    Sink sink;
    uint64_t sunk = 0;
    std::string path;

    // For sink output, the AVIO buffer is freed through pb->buffer, which may differ from the one
    // allocated, before the context itself. A file is closed only when the format writes one.
    // remove_file deletes a file left behind by a failed header.
    void FreeContext(bool remove_file)
    {
        if (fmt) {
            if (custom_io) {
                if (fmt->pb)
                    av_freep(&fmt->pb->buffer);
                avio_context_free(&fmt->pb);
            } else if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE)) {
                avio_closep(&fmt->pb);
            }
            avformat_free_context(fmt);
            fmt = nullptr;
        }
        custom_io = false;
        if (remove_file && !path.empty())
            remove(path.c_str());
    }

    // The AVIO write callback. A refusing sink becomes EIO for the muxer; accepted bytes are added
    // to sunk.
    static int WritePacket(void *opaque, uint8_t *buf, int size)
    {
        State *s = static_cast<State *>(opaque);
        if (!s->sink(buf, (size_t)size))
            return AVERROR(EIO);
        s->sunk += (uint64_t)size;
        return size;
    }

    // Adds one container stream per encoding stream, in the same order, so packet stream indices
    // match. lead_us is the largest audio priming: initial_padding 1024 at 48000 Hz gives 21333
    // us. A closed Encoding has no streams, and the result is false.
    bool AddStreams(const Encoding &encoding, std::string &error)
    {
        codec_tb.clear();
        last_dts.clear();
        origin_us = AV_NOPTS_VALUE;
        lead_us = 0;
        for (size_t i = 0; i < encoding.Streams(); i++) {
            AVCodecContext *ctx = encoding.Context(i);
            if (ctx && ctx->codec_type == AVMEDIA_TYPE_AUDIO && ctx->sample_rate > 0)
                lead_us = std::max(lead_us, av_rescale(ctx->initial_padding, 1000000, ctx->sample_rate));
            AVStream *st = avformat_new_stream(fmt, nullptr);
            if (!st || !ctx || avcodec_parameters_from_context(st->codecpar, ctx) < 0) {
                error = "Could not add a stream.";
                return false;
            }
            // Only a hint: avformat_write_header may pick another time base, which is why Write
            // rescales from codec_tb to the stream's own time base.
            st->time_base = ctx->time_base;
            codec_tb.push_back(ctx->time_base);
            last_dts.push_back(AV_NOPTS_VALUE);
        }
        return !codec_tb.empty();
    }

    bool WriteHeader(const std::string &muxer_settings, std::string &error)
    {
        AVDictionary *opts = nullptr;
        // muxer_settings are key=value pairs separated by spaces.
        if (!muxer_settings.empty())
            av_dict_parse_string(&opts, muxer_settings.c_str(), "=", " ", 0);
        int rc = avformat_write_header(fmt, &opts);
        av_dict_free(&opts);
        if (rc < 0) {
            error = "Could not write the file header: " + av_error(rc);
            return false;
        }
        header = true;
        return true;
    }
};

Muxer::Muxer() : state_(new State) {}

// Finishes the file; errors have nowhere to go here.
Muxer::~Muxer()
{
    std::string ignored;
    Close(ignored);
}

bool Muxer::IsOpen() const
{
    return state_->fmt != nullptr;
}

// For a sink, the bytes it accepted; for a file, the AVIO position. Zero when closed or when the
// position is not positive.
uint64_t Muxer::BytesWritten() const
{
    if (state_->custom_io)
        return state_->sunk;
    if (!state_->fmt || !state_->fmt->pb)
        return 0;
    int64_t pos = avio_tell(state_->fmt->pb);
    return pos > 0 ? (uint64_t)pos : 0;
}

bool Muxer::Open(const std::string &path, const std::string &format_name, const std::string &muxer_settings,
                 const Encoding &encoding, std::string &error)
{
    std::string ignored;
    Close(ignored);
    State &s = *state_;
    // With no format name, FFmpeg chooses the container from the path's extension.
    const char *fmt_name = format_name.empty() ? nullptr : format_name.c_str();
    int rc = avformat_alloc_output_context2(&s.fmt, nullptr, fmt_name, path.c_str());
    if (rc < 0 || !s.fmt) {
        error = "No container format for '" + path + "'.";
        s.fmt = nullptr;
        return false;
    }
    if (!s.AddStreams(encoding, error)) {
        s.FreeContext(false);
        return false;
    }
    s.path = path;
    if (!(s.fmt->oformat->flags & AVFMT_NOFILE)) {
        rc = avio_open(&s.fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            error = "Could not create the file '" + path + "': " + av_error(rc);
            s.path.clear();
            s.FreeContext(false);
            return false;
        }
    }
    // The file was created by now, so a failed header removes it.
    if (!s.WriteHeader(muxer_settings, error)) {
        s.FreeContext(true);
        return false;
    }
    return true;
}

bool Muxer::OpenSink(const std::string &format_name, Sink sink, const Encoding &encoding, std::string &error)
{
    std::string ignored;
    Close(ignored);
    State &s = *state_;
    // A sink has no path, so the format must be named.
    int rc = avformat_alloc_output_context2(&s.fmt, nullptr, format_name.c_str(), nullptr);
    if (rc < 0 || !s.fmt) {
        error = "No container format '" + format_name + "'.";
        s.fmt = nullptr;
        return false;
    }
    s.sink = std::move(sink);
    s.sunk = 0;
    const int size = 32 * 1024;
    auto *buffer = static_cast<uint8_t *>(av_malloc(size));
    // A write-only context with no seek callback: the muxer cannot go back to patch earlier bytes.
    // Its opaque value is this State, which WritePacket reads.
    s.fmt->pb = avio_alloc_context(buffer, size, 1, &s, nullptr, &State::WritePacket, nullptr);
    s.custom_io = true;
    if (!s.fmt->pb || !s.AddStreams(encoding, error) || !s.WriteHeader("", error)) {
        // Failures that set no message, such as a failed AVIO allocation, are reported as out of
        // memory.
        if (error.empty())
            error = "out of memory";
        s.FreeContext(false);
        return false;
    }
    // The sink receives the header at once, before any packet.
    avio_flush(s.fmt->pb);
    return true;
}

bool Muxer::Write(const Packet &packet, std::string &error)
{
    State &s = *state_;
    if (!s.fmt) {
        error = "not open";
        return false;
    }
    // Packets of streams the muxer does not have are dropped with success.
    if (packet.stream < 0 || (size_t)packet.stream >= s.codec_tb.size())
        return true;
    const size_t i = (size_t)packet.stream;
    const AVRational tb = s.codec_tb[i];
    /* A file's packets are interleaved by the format, which moves them all
     * so that the earliest is not before 0. A stream's go out as they come,
     * the first frame before the audio primed ahead of it: its times start
     * that much earlier, or the audio's first time would be negative and
     * wrap in the container. */
    if (s.origin_us == AV_NOPTS_VALUE)
        s.origin_us = av_rescale_q(packet.dts, tb, AVRational{1, 1000000}) - (s.custom_io ? s.lead_us : 0);
    // Example for a sink with lead_us 21333 and a first dts of 0: origin_us is -21333, which in a
    // 1/48000 time base is -1024, so an audio dts of -1024 is written as 0.
    const int64_t origin = av_rescale_q(s.origin_us, AVRational{1, 1000000}, tb);
    int64_t dts = packet.dts - origin;
    int64_t pts = packet.pts - origin;
    // An equal dts is dropped too, since each stream's dts must rise.
    if (s.last_dts[i] != AV_NOPTS_VALUE && dts <= s.last_dts[i])
        return true; /* out of order after a cut: skip */
    s.last_dts[i] = dts;

    AVPacket *pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, (int)packet.data.size()) < 0) {
        av_packet_free(&pkt);
        error = "out of memory";
        return false;
    }
    memcpy(pkt->data, packet.data.data(), packet.data.size());
    pkt->stream_index = (int)i;
    pkt->pts = pts;
    pkt->dts = dts;
    pkt->duration = packet.duration;
    if (packet.keyframe)
        pkt->flags |= AV_PKT_FLAG_KEY;
    // From the encoder's time base to the one the muxer chose for the stream.
    av_packet_rescale_ts(pkt, tb, s.fmt->streams[i]->time_base);
    /* A stream's bytes leave as each packet comes (its packets come in
     * order); a file interleaves them. */
    int rc = s.custom_io ? av_write_frame(s.fmt, pkt) : av_interleaved_write_frame(s.fmt, pkt);
    av_packet_free(&pkt);
    if (rc < 0) {
        error = "Could not write to the file: " + av_error(rc);
        return false;
    }
    // Each packet reaches the sink before Write returns.
    if (s.custom_io)
        avio_flush(s.fmt->pb);
    return true;
}

// The trailer is written only if the header was. An AVIO error seen after the final flush is
// reported when nothing failed before it, so the first error is the one kept. The context is freed
// whatever happened, and the file is kept.
bool Muxer::Close(std::string &error)
{
    State &s = *state_;
    if (!s.fmt)
        return true;
    bool ok = true;
    if (s.header) {
        int rc = av_write_trailer(s.fmt);
        if (rc < 0) {
            error = "Could not finish the file: " + av_error(rc);
            ok = false;
        }
    }
    if (s.fmt->pb) {
        if (s.custom_io)
            avio_flush(s.fmt->pb);
        if (s.fmt->pb->error < 0 && ok) {
            error = "Could not finish the file: " + av_error(s.fmt->pb->error);
            ok = false;
        }
    }
    s.header = false;
    s.FreeContext(false);
    s.path.clear();
    return ok;
}

} // namespace vyn_media
