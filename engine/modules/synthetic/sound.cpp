/* The sound of media files: decoded through FFmpeg and resampled to the
 * engine's rate, read by position on the media's clock. */

#include "synthetic.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace synthetic
{

SoundReader::~SoundReader()
{
    Close();
}

void SoundReader::Close()
{
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    CloseInput(&format_);
    stream_ = -1;
    rate_ = 0;
    for (auto &plane : buffer_)
        plane.clear();
}

bool SoundReader::Open(const std::string &path, const OpenProgress *progress)
{
    Close();
    if (!OpenStream(path, AVMEDIA_TYPE_AUDIO, &format_, &codec_, &stream_, progress) ||
        codec_->ch_layout.nb_channels <= 0 || !(packet_ = av_packet_alloc()) || !(frame_ = av_frame_alloc())) {
        Close();
        return false;
    }
    /* The media's time 0 is where the picture starts, as the picture's
     * clock counts; a file without a picture starts with its sound. */
    const int video = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream *clock = format_->streams[video >= 0 ? video : stream_];
    origin_ = clock->start_time == AV_NOPTS_VALUE ? 0 : av_q2d(clock->time_base) * (double)clock->start_time;
    return true;
}

/* Seeks to the sound at `position` and resamples to `rate` from there on:
 * mono stays mono (it plays on both sides), more channels mix down to
 * stereo. */
bool SoundReader::Start(int64_t position, uint32_t rate)
{
    const AVStream *stream = format_->streams[stream_];
    const double seconds = origin_ + (double)position / rate;
    const int64_t target = (int64_t)std::floor(seconds / av_q2d(stream->time_base));
    if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec_);
    draining_ = false;
    positioned_ = false;
    silent_from_ = position;
    for (auto &plane : buffer_)
        plane.clear();
    swr_free(&resampler_);
    AVChannelLayout out;
    av_channel_layout_default(&out, codec_->ch_layout.nb_channels == 1 ? 1 : 2);
    const int result = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_FLTP, (int)rate, &codec_->ch_layout,
                                           codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (result < 0 || swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        rate_ = 0;
        return false;
    }
    rate_ = rate;
    return true;
}

/* Appends the next decoded frame's samples to the buffer; false at the end
 * of the sound (what the resampler still held is appended then). */
bool SoundReader::DecodeNext()
{
    const int channels = codec_->ch_layout.nb_channels == 1 ? 1 : 2;
    if (!DecodeFrame(format_, codec_, packet_, stream_, &draining_, frame_)) {
        Resample(nullptr, 0, channels);
        return false;
    }
    if (!positioned_) {
        /* The first frame after a seek places the buffer. */
        const int64_t pts = frame_->best_effort_timestamp;
        const double seconds =
            pts == AV_NOPTS_VALUE ? origin_ : av_q2d(format_->streams[stream_]->time_base) * (double)pts;
        buffer_start_ = llround((seconds - origin_) * rate_);
        silent_from_ = std::min(silent_from_, buffer_start_);
        positioned_ = true;
    }
    Resample((const uint8_t **)frame_->extended_data, frame_->nb_samples, channels);
    av_frame_unref(frame_);
    return true;
}

/* Resamples `samples` input samples (none: what the resampler holds) onto
 * the end of the buffer. */
void SoundReader::Resample(const uint8_t **input, int samples, int channels)
{
    const int room = swr_get_out_samples(resampler_, samples);
    if (room <= 0)
        return;
    const size_t size = buffer_[0].size();
    float *out[2] = {};
    for (int c = 0; c < channels; c++) {
        buffer_[c].resize(size + (size_t)room);
        out[c] = buffer_[c].data() + size;
    }
    const int done = swr_convert(resampler_, (uint8_t **)out, room, input, samples);
    for (int c = 0; c < channels; c++)
        buffer_[c].resize(size + (size_t)std::max(done, 0));
}

bool SoundReader::Read(int64_t position, uint32_t rate, float *const *planes, size_t channels, size_t count)
{
    if (!codec_ || count == 0)
        return false;
    /* Backwards, or further ahead than decoding through is worth: seek. */
    const int64_t buffered_end = buffer_start_ + (int64_t)buffer_[0].size();
    if (rate != rate_ || !resampler_ || (positioned_ && (position < silent_from_ || position > buffered_end + rate)))
        if (!Start(position, rate))
            return false;

    const int64_t end = position + (int64_t)count;
    bool more = true;
    while (more && (!positioned_ || buffer_start_ + (int64_t)buffer_[0].size() < end)) {
        more = DecodeNext();
        /* What lies before the position is not read again. */
        if (positioned_ && position > buffer_start_) {
            const size_t drop = (size_t)std::min<int64_t>(position - buffer_start_, (int64_t)buffer_[0].size());
            for (auto &plane : buffer_)
                if (!plane.empty())
                    plane.erase(plane.begin(), plane.begin() + (ptrdiff_t)drop);
            buffer_start_ += (int64_t)drop;
            silent_from_ = buffer_start_;
        }
    }
    if (!positioned_)
        return false;

    const int64_t from = std::max(position, buffer_start_);
    const int64_t until = std::min(end, buffer_start_ + (int64_t)buffer_[0].size());
    if (until <= from)
        return false;
    const bool mono = codec_->ch_layout.nb_channels == 1;
    for (size_t c = 0; c < channels; c++) {
        const std::vector<float> &plane = buffer_[mono ? 0 : std::min<size_t>(c, 1)];
        std::copy(plane.begin() + (from - buffer_start_), plane.begin() + (until - buffer_start_),
                  planes[c] + (from - position));
    }
    return true;
}

} // namespace synthetic
