#pragma once

/* The plain baseline of the recording benchmarks: FFmpeg alone encodes NV12
 * pictures and a tone with the encoders and settings of the engine's
 * recordings (x264 veryfast with zero latency, constant bit rate, no
 * B-frames, a key frame every two seconds; AAC at 48 kHz in stereo) and
 * writes them to a file, which it removes again. */

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace plain_recording
{

struct Format {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 30;
    int frames = 0;
    int video_kbps = 2500;
    int audio_kbps = 160;
};

/* Draws picture `index` into a writable NV12 frame of the format's size. */
using Painter = std::function<void(AVFrame *frame, int index)>;

/* A box moving over a coloured background, as the engine benchmark draws. */
inline void PaintMovingBox(AVFrame *frame, int index)
{
    const int width = frame->width, height = frame->height;
    for (int y = 0; y < height; y++)
        memset(frame->data[0] + (size_t)y * frame->linesize[0], 60 + y * 100 / height, width);
    for (int y = 0; y < height / 2; y++)
        memset(frame->data[1] + (size_t)y * frame->linesize[1], 128 + (index % 60), width);
    for (int y = 200; y < 400 && y < height; y++)
        memset(frame->data[0] + (size_t)y * frame->linesize[0] + (index * 8) % 1000, 235, 200);
}

/* Black in the video's range, the picture of an empty canvas. */
inline void PaintBlack(AVFrame *frame, int)
{
    for (int y = 0; y < frame->height; y++)
        memset(frame->data[0] + (size_t)y * frame->linesize[0], 16, frame->width);
    for (int y = 0; y < frame->height / 2; y++)
        memset(frame->data[1] + (size_t)y * frame->linesize[1], 128, frame->width);
}

/* CPU time of this process so far, all its threads, in seconds. */
inline double CpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

/* False when any step failed: the benchmark then reports an error instead of
 * a time for work it did not do. */
inline bool Encode(const std::string &path, const Format &format, const Painter &paint)
{
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext *fmt = nullptr;
    avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str());
    const AVCodec *vcodec = avcodec_find_encoder_by_name("libx264");
    const AVCodec *acodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!fmt || !vcodec || !acodec) {
        avformat_free_context(fmt);
        return false;
    }
    AVCodecContext *v = avcodec_alloc_context3(vcodec);
    v->width = (int)format.width;
    v->height = (int)format.height;
    v->time_base = {1, (int)format.fps};
    v->framerate = {(int)format.fps, 1};
    v->pix_fmt = AV_PIX_FMT_NV12;
    v->bit_rate = format.video_kbps * 1000;
    v->rc_max_rate = v->bit_rate;
    v->rc_buffer_size = (int)v->bit_rate;
    v->gop_size = 2 * (int)format.fps;
    v->max_b_frames = 0;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "preset", "veryfast", 0);
    av_opt_set(v->priv_data, "tune", "zerolatency", 0);
    AVCodecContext *a = avcodec_alloc_context3(acodec);
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = 48000;
    av_channel_layout_default(&a->ch_layout, 2);
    a->bit_rate = format.audio_kbps * 1000;
    a->time_base = {1, 48000};
    a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(v, vcodec, nullptr) >= 0 && avcodec_open2(a, acodec, nullptr) >= 0;
    AVStream *vs = avformat_new_stream(fmt, nullptr);
    AVStream *as = avformat_new_stream(fmt, nullptr);
    ok = ok && avcodec_parameters_from_context(vs->codecpar, v) >= 0 &&
         avcodec_parameters_from_context(as->codecpar, a) >= 0;
    vs->time_base = v->time_base;
    as->time_base = a->time_base;
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;

    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_NV12;
    frame->width = (int)format.width;
    frame->height = (int)format.height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    AVFrame *samples = av_frame_alloc();
    samples->format = AV_SAMPLE_FMT_FLTP;
    samples->sample_rate = 48000;
    av_channel_layout_default(&samples->ch_layout, 2);
    samples->nb_samples = a->frame_size;
    ok = ok && av_frame_get_buffer(samples, 0) >= 0;
    AVPacket *pkt = av_packet_alloc();

    auto drain = [&](AVCodecContext *ctx, AVStream *st) {
        while (ok && avcodec_receive_packet(ctx, pkt) == 0) {
            av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
            pkt->stream_index = st->index;
            ok = av_interleaved_write_frame(fmt, pkt) >= 0;
        }
    };
    int64_t audio_pts = 0;
    for (int i = 0; ok && i < format.frames; i++) {
        av_frame_make_writable(frame);
        paint(frame, i);
        frame->pts = i;
        ok = avcodec_send_frame(v, frame) >= 0;
        drain(v, vs);
        while (ok && audio_pts < (int64_t)(i + 1) * 48000 / format.fps) {
            av_frame_make_writable(samples);
            for (int c = 0; c < 2; c++) {
                float *plane = reinterpret_cast<float *>(samples->data[c]);
                for (int s = 0; s < samples->nb_samples; s++)
                    plane[s] = 0.5f * sinf(2.0f * (float)M_PI * 440.0f * (float)(audio_pts + s) / 48000.0f);
            }
            samples->pts = audio_pts;
            audio_pts += samples->nb_samples;
            ok = avcodec_send_frame(a, samples) >= 0;
            drain(a, as);
        }
    }
    avcodec_send_frame(v, nullptr);
    drain(v, vs);
    avcodec_send_frame(a, nullptr);
    drain(a, as);
    ok = ok && av_write_trailer(fmt) >= 0;
    av_packet_free(&pkt);
    av_frame_free(&frame);
    av_frame_free(&samples);
    avcodec_free_context(&v);
    avcodec_free_context(&a);
    avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    remove(path.c_str());
    return ok;
}

} // namespace plain_recording
