/* A 3000x3000 BMP (27 MB) opened by an image source until its picture is
 * decoded to RGBA:
 *   PictureOpen/baseline     - FFmpeg alone with its defaults: the format
 *                              probed, the stream found, the picture decoded
 *                              and converted to RGBA as the source converts;
 *   PictureOpen/image_source - the bundle's image source, from its creation
 *                              until its file has opened on its file thread.
 * Both decode the same picture to the same RGBA size; the ratio is what the
 * source's open costs over a plain decode. */

#include <benchmark/benchmark.h>

#include "../tests/bmp_file.hpp"
#include "bench_files.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <callback/calldata.h>
#include <callback/proc.h>
#include <core/vyn-core.h>
#include <core/vyn-module.h>
#include <core/vyn-source.h>
#include <data/vyn-data.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kSide = 3000;

/* A 24-bit BMP of kSide x kSide in one colour, written once per run. */
std::string PictureFile()
{
    static std::string path;
    if (path.empty()) {
        path = bench_files::BenchFolder() + "/large.bmp";
        engine_test::WriteBmp(path, kSide, kSide, 0x336699);
    }
    return path;
}

/* The picture decoded to RGBA by FFmpeg alone; false on any failure. */
bool PlainDecode(const std::string &path, std::vector<uint8_t> &rgba)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return false;
    }
    bool ok = false;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const AVCodec *decoder = avcodec_find_decoder(format->streams[0]->codecpar->codec_id);
    if (decoder && (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, format->streams[0]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0 && av_read_frame(format, packet) >= 0 &&
        avcodec_send_packet(codec, packet) >= 0 && avcodec_receive_frame(codec, frame) >= 0) {
        SwsContext *sws = sws_getContext(
            frame->width, frame->height, (AVPixelFormat)frame->format, frame->width, frame->height, AV_PIX_FMT_RGBA,
            SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        rgba.assign((size_t)frame->width * frame->height * 4, 0);
        uint8_t *planes[4] = {rgba.data()};
        int strides[4] = {frame->width * 4};
        ok = sws && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) == frame->height;
        sws_freeContext(sws);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return ok;
}

void Baseline(benchmark::State &state)
{
    const std::string path = PictureFile();
    std::vector<uint8_t> rgba;
    for (auto _ : state) {
        if (!PlainDecode(path, rgba) || rgba.size() != (size_t)kSide * kSide * 4) {
            state.SkipWithError("FFmpeg did not decode the picture");
            return;
        }
    }
}

bool WaitForFile(vyn_source_t *source)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_int(&cd, "timeout_ms", 60000);
    bool done =
        proc_handler_call(vyn_source_get_proc_handler(source), "wait_for_file", &cd) && calldata_bool(&cd, "done");
    calldata_free(&cd);
    return done;
}

void ImageSource(benchmark::State &state)
{
    const std::string path = PictureFile();
    if (!vyn_startup("en-US", nullptr, nullptr)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    vyn_load_all_modules();
    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_string(settings, "file", path.c_str());
    int round = 0;
    for (auto _ : state) {
        vyn_source_t *image =
            vyn_source_create("image_source", ("Large " + std::to_string(round++)).c_str(), settings, nullptr);
        /* The file opens once the source is shown nowhere and keeps its
         * picture, so the size says the picture decoded. */
        const bool opened = image && WaitForFile(image) && vyn_source_get_width(image) == kSide;
        state.PauseTiming();
        vyn_source_release(image);
        vyn_wait_for_destroy_queue();
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the image source did not open its picture");
            break;
        }
    }
    vyn_data_release(settings);
    vyn_shutdown();
}

} // namespace

BENCHMARK(Baseline)->Name("PictureOpen/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImageSource)->Name("PictureOpen/image_source")->Unit(benchmark::kMillisecond)->UseRealTime();
