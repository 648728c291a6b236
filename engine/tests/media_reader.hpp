#pragma once

/* Reads a recording (or a received stream) back with FFmpeg for the output
 * tests: the container's duration, the length it gives the video track,
 * every video frame as RGBA through a callback, and every audio track's
 * samples. */

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace media_test
{

struct AudioTrack {
    int sample_rate = 0;
    int channels = 0;
    double start = -1.0;                    /* of the first sample decoded, seconds */
    std::vector<std::vector<float>> planes; /* per channel */
    size_t Samples() const { return planes.empty() ? 0 : planes[0].size(); }
    double Seconds() const { return sample_rate ? (double)Samples() / sample_rate : 0.0; }
    /* RMS level of a channel in dBFS over [from, to) seconds. */
    double RmsDb(int channel, double from, double to) const
    {
        size_t a = (size_t)(from * sample_rate), b = std::min(Samples(), (size_t)(to * sample_rate));
        if (channel >= channels || b <= a)
            return -INFINITY;
        double sum = 0.0;
        for (size_t i = a; i < b; i++)
            sum += (double)planes[channel][i] * planes[channel][i];
        return 20.0 * std::log10(std::sqrt(sum / (double)(b - a)));
    }
    /* RMS level in dBFS of a channel's component at `hz` over [from, to)
     * seconds (the Goertzel filter of that frequency). */
    double ToneDb(int channel, double hz, double from, double to) const
    {
        size_t a = (size_t)(from * sample_rate), b = std::min(Samples(), (size_t)(to * sample_rate));
        if (channel >= channels || b <= a)
            return -INFINITY;
        const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / sample_rate);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = a; i < b; i++) {
            double s0 = planes[channel][i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2);
        const double amplitude = 2.0 * std::sqrt(power) / (double)(b - a);
        return 20.0 * std::log10(amplitude / std::sqrt(2.0));
    }
    /* Where a channel first sounds: the start (seconds) of the first window
     * of `window` seconds from `from` on whose RMS level is above
     * `threshold_db`; -1 when none is. */
    double Onset(int channel, double from, double threshold_db, double window = 0.002) const
    {
        for (double t = from; t + window <= Seconds(); t += window)
            if (RmsDb(channel, t, t + window) > threshold_db)
                return t;
        return -1.0;
    }
};

struct Media {
    bool ok = false;
    std::string error;
    double duration = 0.0; /* the container's, seconds */
    int video_frames = 0;
    double video_seconds = 0.0; /* from the first frame's start to the last frame's end */
    /* The video track's length as the container states it (its stream
     * duration, else Matroska's DURATION tag): what a player shows the last
     * frame until. -1 when the container states none. */
    double video_track_seconds = -1.0;
    /* Video packets the container marks to be dropped (outside its edit
     * list): frames a player never shows. */
    int discarded_video_packets = 0;
    double fps = 0.0;
    std::vector<AudioTrack> audio;
};

/* Called for every video frame in order with its RGBA pixels. */
using FrameVisitor =
    std::function<void(int index, double time, const uint8_t *rgba, int linesize, int width, int height)>;

/* A stream's length as its container states it, in seconds; -1 for none.
 * Matroska's DURATION tag is where the track ends, from the file's 0. */
inline double TrackSeconds(const AVStream *stream)
{
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return (double)stream->duration * av_q2d(stream->time_base);
    const AVDictionaryEntry *tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
    int hours = 0, minutes = 0;
    double seconds = 0.0;
    if (!tag || sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) != 3)
        return -1.0;
    const double start =
        stream->start_time == AV_NOPTS_VALUE ? 0.0 : (double)stream->start_time * av_q2d(stream->time_base);
    return hours * 3600.0 + minutes * 60.0 + seconds - start;
}

inline Media ReadMedia(const std::string &path, const FrameVisitor &visit = nullptr)
{
    Media media;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        media.error = "cannot open " + path;
        return media;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        media.error = "no stream info";
        avformat_close_input(&fmt);
        return media;
    }
    if (fmt->duration != AV_NOPTS_VALUE)
        media.duration = (double)fmt->duration / AV_TIME_BASE;

    struct Stream {
        AVCodecContext *ctx = nullptr;
        int audio_index = -1;
        SwrContext *swr = nullptr;
    };
    std::vector<Stream> streams(fmt->nb_streams);
    int video_stream = -1;
    for (unsigned i = 0; i < fmt->nb_streams; i++) {
        AVCodecParameters *par = fmt->streams[i]->codecpar;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (!codec || (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO))
            continue;
        streams[i].ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(streams[i].ctx, par);
        streams[i].ctx->pkt_timebase = fmt->streams[i]->time_base;
        avcodec_open2(streams[i].ctx, codec, nullptr);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && video_stream < 0) {
            video_stream = (int)i;
            AVRational rate = fmt->streams[i]->avg_frame_rate;
            media.fps = rate.den ? av_q2d(rate) : 0.0;
            media.video_track_seconds = TrackSeconds(fmt->streams[i]);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            streams[i].audio_index = (int)media.audio.size();
            AudioTrack track;
            track.sample_rate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
            track.planes.resize(track.channels);
            media.audio.push_back(track);
            swr_alloc_set_opts2(&streams[i].swr, &par->ch_layout, AV_SAMPLE_FMT_FLTP, par->sample_rate, &par->ch_layout,
                                (AVSampleFormat)par->format, par->sample_rate, 0, nullptr);
            swr_init(streams[i].swr);
        }
    }

    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *sws = nullptr;
    std::vector<uint8_t> rgba;
    double first_start = -1.0, last_end = 0.0;

    auto receive = [&](unsigned index) {
        Stream &s = streams[index];
        while (avcodec_receive_frame(s.ctx, frame) == 0) {
            if ((int)index == video_stream) {
                AVRational tb = fmt->streams[index]->time_base;
                int64_t ts = frame->best_effort_timestamp;
                double start = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(tb);
                double length = media.fps > 0 ? 1.0 / media.fps : 0.0;
                if (first_start < 0)
                    first_start = start;
                last_end = std::max(last_end, start + length);
                if (visit) {
                    sws = sws_getCachedContext(sws, frame->width, frame->height, (AVPixelFormat)frame->format,
                                               frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr,
                                               nullptr, nullptr);
                    int matrix = frame->colorspace == AVCOL_SPC_SMPTE170M ? SWS_CS_ITU601 : SWS_CS_ITU709;
                    const int *coefficients = sws_getCoefficients(matrix);
                    sws_setColorspaceDetails(sws, coefficients, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                             coefficients, 1, 0, 1 << 16, 1 << 16);
                    rgba.resize((size_t)frame->width * frame->height * 4);
                    uint8_t *dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
                    int dst_linesize[4] = {frame->width * 4, 0, 0, 0};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_linesize);
                    visit(media.video_frames, start - std::max(0.0, first_start), rgba.data(), frame->width * 4,
                          frame->width, frame->height);
                }
                media.video_frames++;
            } else if (s.audio_index >= 0) {
                AudioTrack &track = media.audio[s.audio_index];
                if (track.start < 0) {
                    int64_t ts = frame->best_effort_timestamp;
                    track.start = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(fmt->streams[index]->time_base);
                }
                std::vector<float *> out(track.channels);
                std::vector<std::vector<float>> chunk(track.channels, std::vector<float>(frame->nb_samples + 64));
                for (int c = 0; c < track.channels; c++)
                    out[c] = chunk[c].data();
                int n = swr_convert(s.swr, (uint8_t **)out.data(), frame->nb_samples + 64,
                                    (const uint8_t **)frame->extended_data, frame->nb_samples);
                for (int c = 0; c < track.channels && n > 0; c++)
                    track.planes[c].insert(track.planes[c].end(), chunk[c].begin(), chunk[c].begin() + n);
            }
            av_frame_unref(frame);
        }
    };

    while (av_read_frame(fmt, pkt) >= 0) {
        unsigned index = (unsigned)pkt->stream_index;
        if ((int)index == video_stream && (pkt->flags & AV_PKT_FLAG_DISCARD))
            media.discarded_video_packets++;
        if (index < streams.size() && streams[index].ctx && avcodec_send_packet(streams[index].ctx, pkt) >= 0)
            receive(index);
        av_packet_unref(pkt);
    }
    for (unsigned i = 0; i < streams.size(); i++) {
        if (!streams[i].ctx)
            continue;
        avcodec_send_packet(streams[i].ctx, nullptr);
        receive(i);
    }
    media.video_seconds = first_start >= 0 ? last_end - first_start : 0.0;
    /* Samples before the first frame are the encoder's lead-in (priming):
     * the audio is kept from the video's start on. */
    for (AudioTrack &track : media.audio) {
        if (first_start < 0 || track.start < 0 || track.start >= first_start)
            continue;
        size_t lead = std::min(track.Samples(), (size_t)llround((first_start - track.start) * track.sample_rate));
        for (auto &plane : track.planes)
            plane.erase(plane.begin(), plane.begin() + (ptrdiff_t)lead);
        track.start = first_start;
    }

    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (Stream &s : streams) {
        avcodec_free_context(&s.ctx);
        swr_free(&s.swr);
    }
    avformat_close_input(&fmt);
    media.ok = true;
    return media;
}

} // namespace media_test
