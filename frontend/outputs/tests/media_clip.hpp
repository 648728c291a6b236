/*
 * Encodes `frames` 64x64 YUV 4:2:0 pictures with the MPEG-4 encoder at 30 frames per second and
 * muxes them into the file at `path`. Every step runs only while the running `ok` flag holds, so
 * the first failure skips the remaining work but still reaches the shared clean-up at the end.
 * Packets go from the encoder to the muxer through the `drain` lambda, both after each frame and
 * once more after the flush.
 */
#pragma once

// Writes small real media files for the remux tests: MPEG-4 video frames of
// a plain grey picture in the container the file name's extension names.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <string>

namespace outputs_test
{

// Returns true only when the header, every packet and the trailer were written; with frames of
// zero it still writes a header and trailer holding no video.
inline bool WriteClip(const std::string &path, int frames)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return false;

    AVFormatContext *format = nullptr;
    // With no format named, libavformat guesses the container from the file name, so an unknown
    // extension fails here before any encoder exists.
    if (avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0)
        return false;

    AVCodecContext *encoder = avcodec_alloc_context3(codec);
    encoder->width = 64;
    encoder->height = 64;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 30};
    encoder->framerate = AVRational{30, 1};
    encoder->gop_size = 10;
    // A container that wants codec headers once in the stream header gets them there instead of
    // repeated in the bitstream.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0;
    AVStream *stream = ok ? avformat_new_stream(format, nullptr) : nullptr;
    ok = stream && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    // Set before the header is written; the muxer may still change it there, which is why drain
    // rescales every packet.
    if (ok)
        stream->time_base = encoder->time_base;
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(format, nullptr) >= 0;

    AVFrame *frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    AVPacket *packet = av_packet_alloc();

    // Pulls every ready packet until the encoder reports it needs more input or has ended; a write
    // error clears ok, but pulling continues so the encoder is emptied.
    auto drain = [&]() {
        while (avcodec_receive_packet(encoder, packet) >= 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                ok = false;
        }
    };

    for (int i = 0; ok && i < frames; i++) {
        // The encoder may still reference the previous frame's buffers, so they are made writable
        // (copied if shared) before being overwritten.
        ok = av_frame_make_writable(frame) >= 0;
        for (int plane = 0; ok && plane < 3; plane++) {
            // The chroma planes of 4:2:0 have half the rows: 32 of the 64 here.
            int height = plane ? encoder->height / 2 : encoder->height;
            for (int y = 0; y < height; y++)
                memset(frame->data[plane] + y * frame->linesize[plane], 128 + (i % 50), frame->linesize[plane]);
        }
        // In the encoder's 1/30 time base, frame 45 has pts 45, i.e. 1.5 s; its fill byte is 128 +
        // 45 % 50 = 173.
        frame->pts = i;
        ok = ok && avcodec_send_frame(encoder, frame) >= 0;
        if (ok)
            drain();
    }
    if (ok) {
        // A null frame puts the encoder into flush mode, so this drain collects the delayed
        // packets up to end of stream.
        avcodec_send_frame(encoder, nullptr);
        drain();
        ok = av_write_trailer(format) >= 0;
    }

    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    // pb is set only after a successful avio_open, and avformat_free_context does not close it.
    if (format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

} // namespace outputs_test
