/* Test-pattern encoding and container writing with FFmpeg. */

#include <media/av-media.hpp>

#include <util/base.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>

namespace vyn_media
{

namespace
{

std::string av_error(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof(buf));
    return buf;
}

const AVCodec *find_video_encoder(const std::string &name)
{
    if (!name.empty())
        return avcodec_find_encoder_by_name(name.c_str());
    if (const AVCodec *codec = avcodec_find_encoder_by_name("libx264"))
        return codec;
    return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

const AVCodec *find_audio_encoder(const std::string &name)
{
    if (!name.empty())
        return avcodec_find_encoder_by_name(name.c_str());
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

/* The codec's preferred planar 8-bit format, else its first one. */
AVPixelFormat pick_pixel_format(const AVCodec *codec)
{
    if (!codec->pix_fmts)
        return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat *f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; f++)
        if (*f == AV_PIX_FMT_YUV420P)
            return *f;
    return codec->pix_fmts[0];
}

AVSampleFormat pick_sample_format(const AVCodec *codec)
{
    return codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
}

int pick_sample_rate(const AVCodec *codec, int wanted)
{
    if (!codec->supported_samplerates)
        return wanted;
    for (const int *r = codec->supported_samplerates; *r; r++)
        if (*r == wanted)
            return wanted;
    return codec->supported_samplerates[0];
}

/* Fills every plane with moving bars, so the video is not a still. */
void draw_pattern(AVFrame *frame, int64_t index)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
    int planes = av_pix_fmt_count_planes((AVPixelFormat)frame->format);
    for (int p = 0; p < planes; p++) {
        bool chroma = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0 && p > 0 && p < 3;
        int h = chroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        int linesize = frame->linesize[p];
        for (int y = 0; y < h; y++) {
            uint8_t *row = frame->data[p] + (ptrdiff_t)y * linesize;
            for (int x = 0; x < linesize; x++)
                row[x] =
                    chroma ? (uint8_t)(128 + ((x / 16 + p) % 2) * 32) : (uint8_t)(((x + index * 4) / 32 % 8) * 28 + 16);
        }
    }
}

} // namespace

Generator::Generator() = default;

Generator::~Generator()
{
    close();
}

void Generator::close()
{
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&vframe_);
    av_frame_free(&aframe_);
}

bool Generator::open(const EncoderSettings &settings, std::string &error)
{
    static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    (void)quiet;
    close();
    settings_ = settings;
    if (settings_.fps <= 0)
        settings_.fps = 30;
    if (settings_.width <= 0 || settings_.height <= 0) {
        error = "invalid video size";
        return false;
    }
    /* H.264 and most codecs want even sizes. */
    settings_.width &= ~1;
    settings_.height &= ~1;

    const AVCodec *vcodec = find_video_encoder(settings_.video_codec);
    const AVCodec *acodec = find_audio_encoder(settings_.audio_codec);
    if (!vcodec || vcodec->type != AVMEDIA_TYPE_VIDEO) {
        error = "video encoder '" + settings_.video_codec + "' not found";
        return false;
    }
    if (!acodec || acodec->type != AVMEDIA_TYPE_AUDIO) {
        error = "audio encoder '" + settings_.audio_codec + "' not found";
        return false;
    }

    video_ = avcodec_alloc_context3(vcodec);
    video_->width = settings_.width;
    video_->height = settings_.height;
    video_->time_base = AVRational{1, settings_.fps};
    video_->framerate = AVRational{settings_.fps, 1};
    video_->pix_fmt = pick_pixel_format(vcodec);
    video_->bit_rate = (int64_t)settings_.video_kbps * 1000;
    video_->gop_size = settings_.fps * (settings_.keyint_sec > 0 ? settings_.keyint_sec : 2);
    video_->max_b_frames = 0;
    video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (strcmp(vcodec->name, "libx264") == 0) {
        av_opt_set(video_->priv_data, "preset", "ultrafast", 0);
        av_opt_set(video_->priv_data, "tune", "zerolatency", 0);
    }
    int rc = avcodec_open2(video_, vcodec, nullptr);
    if (rc < 0) {
        error = "video encoder: " + av_error(rc);
        close();
        return false;
    }

    audio_ = avcodec_alloc_context3(acodec);
    audio_->sample_fmt = pick_sample_format(acodec);
    audio_->sample_rate = pick_sample_rate(acodec, settings_.sample_rate);
    av_channel_layout_default(&audio_->ch_layout, 2);
    audio_->bit_rate = (int64_t)settings_.audio_kbps * 1000;
    audio_->time_base = AVRational{1, audio_->sample_rate};
    audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(audio_, acodec, nullptr);
    if (rc < 0) {
        error = "audio encoder: " + av_error(rc);
        close();
        return false;
    }

    vframe_ = av_frame_alloc();
    vframe_->format = video_->pix_fmt;
    vframe_->width = video_->width;
    vframe_->height = video_->height;
    aframe_ = av_frame_alloc();
    aframe_->format = audio_->sample_fmt;
    aframe_->sample_rate = audio_->sample_rate;
    av_channel_layout_copy(&aframe_->ch_layout, &audio_->ch_layout);
    aframe_->nb_samples = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    if (av_frame_get_buffer(vframe_, 0) < 0 || av_frame_get_buffer(aframe_, 0) < 0) {
        error = "out of memory";
        close();
        return false;
    }
    av_samples_set_silence(aframe_->data, 0, aframe_->nb_samples, aframe_->ch_layout.nb_channels,
                           (AVSampleFormat)aframe_->format);
    frame_index_ = 0;
    audio_samples_ = 0;
    audio_due_ = 0;
    return true;
}

bool Generator::send(AVCodecContext *ctx, AVFrame *frame, int stream, std::vector<Packet> &out, std::string &error)
{
    int rc = avcodec_send_frame(ctx, frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        error = av_error(rc);
        return false;
    }
    AVPacket *pkt = av_packet_alloc();
    for (;;) {
        rc = avcodec_receive_packet(ctx, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            error = av_error(rc);
            av_packet_free(&pkt);
            return false;
        }
        Packet p;
        p.stream = stream;
        p.pts = pkt->pts;
        p.dts = pkt->dts;
        p.duration = pkt->duration;
        p.keyframe = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        p.data.assign(pkt->data, pkt->data + pkt->size);
        out.push_back(std::move(p));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return true;
}

bool Generator::encode_frame(std::vector<Packet> &out, std::string &error)
{
    if (!video_) {
        error = "not open";
        return false;
    }
    if (av_frame_make_writable(vframe_) < 0) {
        error = "out of memory";
        return false;
    }
    draw_pattern(vframe_, frame_index_);
    vframe_->pts = frame_index_++;
    if (!send(video_, vframe_, 0, out, error))
        return false;

    /* Audio up to the end of this video frame. */
    audio_due_ = frame_index_ * audio_->sample_rate / settings_.fps;
    while (audio_samples_ < audio_due_) {
        if (av_frame_make_writable(aframe_) < 0) {
            error = "out of memory";
            return false;
        }
        av_samples_set_silence(aframe_->data, 0, aframe_->nb_samples, aframe_->ch_layout.nb_channels,
                               (AVSampleFormat)aframe_->format);
        aframe_->pts = audio_samples_;
        audio_samples_ += aframe_->nb_samples;
        if (!send(audio_, aframe_, 1, out, error))
            return false;
    }
    return true;
}

bool Generator::flush(std::vector<Packet> &out, std::string &error)
{
    if (!video_)
        return true;
    return send(video_, nullptr, 0, out, error) && send(audio_, nullptr, 1, out, error);
}

/* ------------------------------------------------------------------ */

struct Muxer::State {
    AVFormatContext *fmt = nullptr;
    AVRational codec_tb[2] = {};
    int64_t first_dts[2] = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    int64_t last_dts[2] = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    bool header = false;
    std::string path;

    void free_context(bool remove_file)
    {
        if (fmt) {
            if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE))
                avio_closep(&fmt->pb);
            avformat_free_context(fmt);
            fmt = nullptr;
        }
        if (remove_file && !path.empty())
            remove(path.c_str());
    }
};

Muxer::Muxer() : state_(new State) {}

Muxer::~Muxer()
{
    std::string ignored;
    close(ignored);
}

bool Muxer::is_open() const
{
    return state_->fmt != nullptr;
}

uint64_t Muxer::bytes_written() const
{
    if (!state_->fmt || !state_->fmt->pb)
        return 0;
    int64_t pos = avio_tell(state_->fmt->pb);
    return pos > 0 ? (uint64_t)pos : 0;
}

bool Muxer::open(const std::string &path, const std::string &format_name, const std::string &muxer_settings,
                 const Generator &generator, std::string &error)
{
    std::string ignored;
    close(ignored);
    State &s = *state_;
    const char *fmt_name = format_name.empty() ? nullptr : format_name.c_str();
    int rc = avformat_alloc_output_context2(&s.fmt, nullptr, fmt_name, path.c_str());
    if (rc < 0 || !s.fmt) {
        error = "No container format for '" + path + "'.";
        s.fmt = nullptr;
        return false;
    }
    AVCodecContext *ctx[2] = {generator.video_context(), generator.audio_context()};
    for (int i = 0; i < 2; i++) {
        AVStream *st = avformat_new_stream(s.fmt, nullptr);
        if (!st || !ctx[i] || avcodec_parameters_from_context(st->codecpar, ctx[i]) < 0) {
            error = "Could not add a stream.";
            s.free_context(false);
            return false;
        }
        st->time_base = ctx[i]->time_base;
        s.codec_tb[i] = ctx[i]->time_base;
        s.first_dts[i] = s.last_dts[i] = AV_NOPTS_VALUE;
    }
    s.path = path;
    if (!(s.fmt->oformat->flags & AVFMT_NOFILE)) {
        rc = avio_open(&s.fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            error = "Could not create the file '" + path + "': " + av_error(rc);
            s.path.clear();
            s.free_context(false);
            return false;
        }
    }
    AVDictionary *opts = nullptr;
    if (!muxer_settings.empty())
        av_dict_parse_string(&opts, muxer_settings.c_str(), "=", " ", 0);
    rc = avformat_write_header(s.fmt, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        error = "Could not write the file header: " + av_error(rc);
        s.free_context(true);
        return false;
    }
    s.header = true;
    return true;
}

bool Muxer::write(const Packet &packet, std::string &error)
{
    State &s = *state_;
    if (!s.fmt) {
        error = "not open";
        return false;
    }
    int i = packet.stream == 1 ? 1 : 0;
    if (s.first_dts[i] == AV_NOPTS_VALUE)
        s.first_dts[i] = packet.dts;
    int64_t dts = packet.dts - s.first_dts[i];
    int64_t pts = packet.pts - s.first_dts[i];
    if (s.last_dts[i] != AV_NOPTS_VALUE && dts <= s.last_dts[i])
        return true; /* out of order after a cut: skip */
    s.last_dts[i] = dts;

    AVPacket *pkt = av_packet_alloc();
    if (av_new_packet(pkt, (int)packet.data.size()) < 0) {
        av_packet_free(&pkt);
        error = "out of memory";
        return false;
    }
    memcpy(pkt->data, packet.data.data(), packet.data.size());
    pkt->stream_index = i;
    pkt->pts = pts;
    pkt->dts = dts;
    pkt->duration = packet.duration;
    if (packet.keyframe)
        pkt->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(pkt, s.codec_tb[i], s.fmt->streams[i]->time_base);
    int rc = av_interleaved_write_frame(s.fmt, pkt);
    av_packet_free(&pkt);
    if (rc < 0) {
        error = "Could not write to the file: " + av_error(rc);
        return false;
    }
    return true;
}

bool Muxer::close(std::string &error)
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
    if (s.fmt->pb && !(s.fmt->oformat->flags & AVFMT_NOFILE)) {
        if (s.fmt->pb->error < 0 && ok) {
            error = "Could not finish the file: " + av_error(s.fmt->pb->error);
            ok = false;
        }
    }
    s.header = false;
    s.free_context(false);
    s.path.clear();
    return ok;
}

} // namespace vyn_media
