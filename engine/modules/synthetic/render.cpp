/* Pictures of the synthetic sources: solid colours, colour bars for the
 * captures, and decoded image files. */

#include "synthetic.hpp"

#include <render/vyn-render.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace synthetic
{
namespace
{

uint8_t Clamp8(int v)
{
    return (uint8_t)std::clamp(v, 0, 255);
}

/* One frame in a few common layouts to RGBA; false for other layouts. */
bool FrameToRgba(const AVFrame *frame, std::vector<uint8_t> &rgba)
{
    const int w = frame->width, h = frame->height;
    rgba.resize((size_t)w * h * 4);
    const auto format = (AVPixelFormat)frame->format;
    for (int y = 0; y < h; y++) {
        uint8_t *out = rgba.data() + (size_t)y * w * 4;
        for (int x = 0; x < w; x++, out += 4) {
            const uint8_t *row = frame->data[0] + (size_t)y * frame->linesize[0];
            switch (format) {
            case AV_PIX_FMT_RGBA:
                std::copy(row + x * 4, row + x * 4 + 4, out);
                break;
            case AV_PIX_FMT_RGB24:
                std::copy(row + x * 3, row + x * 3 + 3, out);
                out[3] = 255;
                break;
            case AV_PIX_FMT_GRAY8:
                out[0] = out[1] = out[2] = row[x];
                out[3] = 255;
                break;
            case AV_PIX_FMT_YA8:
                out[0] = out[1] = out[2] = row[x * 2];
                out[3] = row[x * 2 + 1];
                break;
            case AV_PIX_FMT_PAL8: {
                uint32_t argb = ((const uint32_t *)frame->data[1])[row[x]];
                out[0] = (uint8_t)(argb >> 16);
                out[1] = (uint8_t)(argb >> 8);
                out[2] = (uint8_t)argb;
                out[3] = (uint8_t)(argb >> 24);
                break;
            }
            case AV_PIX_FMT_YUVJ420P:
            case AV_PIX_FMT_YUVJ422P:
            case AV_PIX_FMT_YUVJ444P:
            case AV_PIX_FMT_YUV420P:
            case AV_PIX_FMT_YUV422P:
            case AV_PIX_FMT_YUV444P: {
                const bool full =
                    format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
                const int cy = (format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV420P) ? y / 2 : y;
                const int cx = (format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUV444P) ? x : x / 2;
                int Y = row[x];
                int U = frame->data[1][(size_t)cy * frame->linesize[1] + cx] - 128;
                int V = frame->data[2][(size_t)cy * frame->linesize[2] + cx] - 128;
                if (!full)
                    Y = (Y - 16) * 255 / 219;
                out[0] = Clamp8(Y + (int)(1.402 * V));
                out[1] = Clamp8(Y - (int)(0.344136 * U + 0.714136 * V));
                out[2] = Clamp8(Y + (int)(1.772 * U));
                out[3] = 255;
                break;
            }
            default:
                return false;
            }
        }
    }
    return true;
}

void DrawWithSolid(uint32_t argb, uint32_t width, uint32_t height)
{
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    if (!solid)
        return;
    gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), argb);
    while (gs_effect_loop(solid, "Solid"))
        gs_draw_sprite(nullptr, 0, width, height);
}

} // namespace

bool DecodePicture(const std::string &path, std::vector<uint8_t> &rgba, uint32_t *width, uint32_t *height)
{
    if (path.empty() || !os_file_exists(path.c_str()))
        return false;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = false;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int stream = avformat_find_stream_info(format, nullptr) >= 0
                     ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                     : -1;
    const AVCodec *decoder = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    if (decoder && (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        bool got = false;
        while (!got && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                got = avcodec_receive_frame(codec, frame) >= 0;
            av_packet_unref(packet);
        }
        if (!got && avcodec_send_packet(codec, nullptr) >= 0)
            got = avcodec_receive_frame(codec, frame) >= 0;
        if (got && frame->width > 0 && frame->height > 0 && frame->width <= 16384 && frame->height <= 16384 &&
            FrameToRgba(frame, rgba)) {
            *width = (uint32_t)frame->width;
            *height = (uint32_t)frame->height;
            ok = true;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return ok;
}

bool LoadPicture(Source *s, const std::string &path)
{
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    bool ok = DecodePicture(path, rgba, &width, &height);
    std::lock_guard lock(s->picture_mutex);
    s->picture.swap(rgba);
    s->picture_width = width;
    s->picture_height = height;
    s->width = width;
    s->height = height;
    return ok;
}

void DrawTestPattern(uint32_t width, uint32_t height)
{
    static const uint32_t bars[] = {0xFFC0C0C0, 0xFFC0C000, 0xFF00C0C0, 0xFF00C000, 0xFFC000C0, 0xFFC00000, 0xFF0000C0};
    const uint32_t count = sizeof(bars) / sizeof(bars[0]);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t x0 = width * i / count;
        uint32_t x1 = width * (i + 1) / count;
        gs_matrix_push();
        gs_matrix_translate3f((float)x0, 0.0f, 0.0f);
        DrawWithSolid(bars[i], x1 - x0, height);
        gs_matrix_pop();
    }
}

void DrawPicture(Source *s, gs_effect_t *effect)
{
    std::lock_guard lock(s->picture_mutex);
    if (s->picture.empty())
        return;
    /* The texture lives for this draw only: a video reset may replace the
     * graphics device between frames. */
    const uint8_t *planes[] = {s->picture.data()};
    gs_texture_t *texture = gs_texture_create(s->picture_width, s->picture_height, GS_RGBA, 1, planes, 0);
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

void RenderTestPattern(void *data, gs_effect_t *)
{
    Source *s = static_cast<Source *>(data);
    DrawTestPattern(s->width, s->height);
}

} // namespace synthetic
