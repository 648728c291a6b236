/* Pictures of the synthetic sources: decoded image and video files. */

#include "synthetic.hpp"

#include <render/vyn-render.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <utility>

namespace synthetic
{

/* One decoded frame of any layout to RGBA rows, through libswscale. YUV
 * pictures keep their range and matrix (JPEG's full range included). */
bool FrameToRgba(const AVFrame *frame, std::vector<uint8_t> &rgba)
{
    auto format = (AVPixelFormat)frame->format;
    bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
    /* The J formats are full-range YUV under an old name. */
    static const std::pair<AVPixelFormat, AVPixelFormat> full_range_formats[] = {
        {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}, {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
        {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P}, {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
        {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P},
    };
    for (const auto &[old_name, name] : full_range_formats) {
        if (format == old_name) {
            format = name;
            full_range = true;
        }
    }

    const int w = frame->width, h = frame->height;
    SwsContext *sws = sws_getContext(w, h, format, w, h, AV_PIX_FMT_RGBA,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr,
                                     nullptr, nullptr);
    if (!sws)
        return false;
    int *inv_table, *table, src_range, dst_range, brightness, contrast, saturation;
    if (sws_getColorspaceDetails(sws, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                                 &saturation) >= 0) {
        int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), full_range ? 1 : 0, table, 1, brightness, contrast,
                                 saturation);
    }
    rgba.assign((size_t)w * h * 4, 0);
    uint8_t *planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w * 4, 0, 0, 0};
    int rows = sws_scale(sws, frame->data, frame->linesize, 0, h, planes, strides);
    sws_freeContext(sws);
    return rows == h;
}

VideoReader::~VideoReader()
{
    Close();
}

void VideoReader::Close()
{
    av_frame_free(&current_);
    av_frame_free(&next_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    CloseInput(&format_);
    stream_ = -1;
    have_current_ = have_next_ = draining_ = false;
}

bool VideoReader::Open(const std::string &path, const OpenProgress *progress)
{
    Close();
    if (!OpenStream(path, AVMEDIA_TYPE_VIDEO, &format_, &codec_, &stream_, progress) ||
        !(packet_ = av_packet_alloc()) || !(current_ = av_frame_alloc()) || !(next_ = av_frame_alloc())) {
        Close();
        return false;
    }
    return true;
}

/* Decodes the next frame into next_; false at the end or on an error. */
bool VideoReader::DecodeNext()
{
    return DecodeFrame(format_, codec_, packet_, stream_, &draining_, next_);
}

int64_t VideoReader::Pts(const AVFrame *frame)
{
    int64_t pts = frame->best_effort_timestamp;
    return pts == AV_NOPTS_VALUE ? 0 : pts;
}

bool VideoReader::FrameAt(int64_t ms, std::vector<uint8_t> &rgba, uint32_t *width, uint32_t *height)
{
    if (!codec_)
        return false;
    const AVStream *stream = format_->streams[stream_];
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t target = start + av_rescale_q(std::max<int64_t>(ms, 0), AVRational{1, 1000}, stream->time_base);
    /* Backwards, or further ahead than decoding through is worth: seek to
     * the key frame before the time and decode from there. */
    const int64_t far = av_rescale_q(2, AVRational{1, 1}, stream->time_base);
    if (have_current_ && (target < current_pts_ || target - current_pts_ > far)) {
        if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(codec_);
            have_current_ = have_next_ = draining_ = false;
        }
    }
    bool changed = false;
    for (;;) {
        if (!have_next_ && !(have_next_ = DecodeNext()))
            break;
        /* The first frame shows until its time; a later one once its time
         * has come. */
        if (have_current_ && Pts(next_) > target)
            break;
        av_frame_unref(current_);
        av_frame_move_ref(current_, next_);
        have_next_ = false;
        have_current_ = changed = true;
        current_pts_ = Pts(current_);
    }
    if (!changed || current_->width <= 0 || current_->height <= 0 || current_->width > 16384 ||
        current_->height > 16384 || !FrameToRgba(current_, rgba))
        return false;
    *width = (uint32_t)current_->width;
    *height = (uint32_t)current_->height;
    return true;
}

bool VideoReader::Rewind()
{
    if (!codec_)
        return false;
    const AVStream *stream = format_->streams[stream_];
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (av_seek_frame(format_, stream_, start, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(codec_);
    have_current_ = have_next_ = draining_ = false;
    return true;
}

int64_t VideoReader::FrameEndMs() const
{
    if (!codec_ || !have_current_)
        return 0;
    const AVStream *stream = format_->streams[stream_];
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    /* A frame without a duration (a still picture) lasts a tenth of a
     * second, as animated pictures without delays show. */
    int64_t duration =
        current_->pkt_duration > 0 ? current_->pkt_duration : av_rescale_q(100, AVRational{1, 1000}, stream->time_base);
    return av_rescale_q(current_pts_ - start + duration, stream->time_base, AVRational{1, 1000});
}

bool DecodePicture(const std::string &path, std::vector<uint8_t> &rgba, uint32_t *width, uint32_t *height,
                   const OpenProgress *progress)
{
    VideoReader reader;
    return reader.Open(path, progress) && !(progress && progress->Superseded()) &&
           reader.FrameAt(0, rgba, width, height);
}

void SetPicture(Source *s, std::vector<uint8_t> &&rgba, uint32_t width, uint32_t height)
{
    std::lock_guard lock(s->picture_mutex);
    s->picture = std::move(rgba);
    s->picture_width = width;
    s->picture_height = height;
    s->width = width;
    s->height = height;
}

namespace
{
/* The one picture of a source (a mask's image). */
class PictureOpen final : public OpenJob
{
public:
    PictureOpen(Source *s, std::string path) : s(s), path(std::move(path)) {}

    std::string File() const override { return path; }
    void Open(OpenProgress &progress) override
    {
        if (path.empty())
            return;
        progress.Opening(path);
        if (!DecodePicture(path, rgba, &width, &height, &progress)) {
            rgba.clear();
            width = height = 0;
        }
    }
    void Apply() override { SetPicture(s, std::move(rgba), width, height); }

private:
    Source *s;
    std::string path;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};
} // namespace

void LoadPicture(Source *s, const std::string &path)
{
    if (path == s->file && !s->unopened)
        return;
    s->file = path;
    s->file_check.Track(path);
    s->unopened = !s->opener.Start(s->source, std::make_unique<PictureOpen>(s, path));
}

/* Textures live for one draw only: the graphics device goes before the
 * sources at shutdown, so a source cannot keep one. */
gs_texture_t *PictureTexture(Source *s)
{
    std::lock_guard lock(s->picture_mutex);
    if (s->picture.empty())
        return nullptr;
    const uint8_t *planes[] = {s->picture.data()};
    return gs_texture_create(s->picture_width, s->picture_height, GS_RGBA, 1, planes, 0);
}

void DrawPicture(Source *s, gs_effect_t *effect)
{
    gs_texture_t *texture = PictureTexture(s);
    if (texture && effect) {
        /* The engine has the effect's technique running. */
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
        gs_draw_sprite(texture, 0, s->width, s->height);
    }
    if (texture)
        gs_texture_destroy(texture);
}

void RenderPicture(void *data, gs_effect_t *effect)
{
    DrawPicture(static_cast<Source *>(data), effect);
}

void RenderNothing(void *, gs_effect_t *) {}

} // namespace synthetic
