/*
 * Builds two singly linked lists from the FFmpeg libraries: the muxers that write files, without
 * output devices, and the encoders, optionally only those a given muxer can carry. Each node is
 * one av_mallocz block whose strings and tag table point into FFmpeg's own descriptions rather
 * than copies. Nodes are appended in iteration order. Callers walk a list with the null-tolerant
 * accessors and next functions, and free the whole list with one call on its first node.
 */
#include "ff_util.hpp"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

struct ff_format_desc {
    const char *name;
    const char *long_name;
    const char *mime_type;
    const char *extensions;
    enum AVCodecID audio_codec;
    enum AVCodecID video_codec;
    // The muxer's codec tag table; ff_codec_supported asks it whether an encoder's codec can go
    // into this format.
    const struct AVCodecTag *const *codec_tags;
    const struct ff_format_desc *next;
};

struct ff_codec_desc {
    const char *name;
    const char *long_name;
    int id;
    // Set when FFmpeg's default encoder for this codec id has a different name. base_name then
    // holds that encoder's name; otherwise both stay zero from av_mallocz.
    bool alias;
    const char *base_name;
    enum ff_codec_type type;
    const struct ff_codec_desc *next;
};

void ff_init(void)
{
    // Initializes FFmpeg's network layer.
    avformat_network_init();
}

const char *ff_codec_name_from_id(int codec_id)
{
    // Gives the name of the default encoder for the id, or null when the build has none.
    const AVCodec *codec = avcodec_find_encoder(static_cast<AVCodecID>(codec_id));
    return codec ? codec->name : nullptr;
}

namespace
{

bool is_output_device(const AVClass *avclass)
{
    if (!avclass)
        return false;

    // Output devices are muxers too; this keeps them out of the list of file formats.
    switch (avclass->category) {
    case AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT:
    case AV_CLASS_CATEGORY_DEVICE_AUDIO_OUTPUT:
    case AV_CLASS_CATEGORY_DEVICE_OUTPUT:
        return true;
    default:
        return false;
    }
}

enum ff_codec_type codec_type_of(const AVCodec *codec)
{
    switch (codec->type) {
    case AVMEDIA_TYPE_AUDIO:
        return FF_CODEC_AUDIO;
    case AVMEDIA_TYPE_VIDEO:
        return FF_CODEC_VIDEO;
    default:
        return FF_CODEC_UNKNOWN;
    }
}

template <typename Node> void free_list(const Node *node)
{
    // Reads each node's next pointer before freeing the node; a null start frees nothing.
    while (node) {
        const Node *next = node->next;
        av_free(const_cast<Node *>(node));
        node = next;
    }
}

template <typename Node> void append(const Node *&first, const Node *&last, Node *node)
{
    // Example: on an empty list, first and last both become the node. On the next append the old
    // last node links to the new one and last moves to it. The new node's next is already null
    // from av_mallocz.
    if (last)
        const_cast<Node *>(last)->next = node;
    else
        first = node;
    last = node;
}

} // namespace

const struct ff_format_desc *ff_format_supported(void)
{
    const AVOutputFormat *output_format;
    void *opaque = nullptr;
    const struct ff_format_desc *first = nullptr;
    const struct ff_format_desc *last = nullptr;

    while ((output_format = av_muxer_iterate(&opaque)) != nullptr) {
        if (is_output_device(output_format->priv_class))
            continue;

        auto *desc = static_cast<ff_format_desc *>(av_mallocz(sizeof(ff_format_desc)));
        // A failed allocation ends the walk early, and the list built so far is returned.
        if (!desc)
            break;
        desc->name = output_format->name;
        desc->long_name = output_format->long_name;
        desc->mime_type = output_format->mime_type;
        desc->extensions = output_format->extensions;
        desc->audio_codec = output_format->audio_codec;
        desc->video_codec = output_format->video_codec;
        desc->codec_tags = output_format->codec_tag;
        append(first, last, desc);
    }
    // Null when no muxer qualifies. The caller owns the list and frees it with
    // ff_format_desc_free.
    return first;
}

const char *ff_format_desc_name(const struct ff_format_desc *format_desc)
{
    return format_desc ? format_desc->name : nullptr;
}

const char *ff_format_desc_long_name(const struct ff_format_desc *format_desc)
{
    return format_desc ? format_desc->long_name : nullptr;
}

const char *ff_format_desc_mime_type(const struct ff_format_desc *format_desc)
{
    return format_desc ? format_desc->mime_type : nullptr;
}

const char *ff_format_desc_extensions(const struct ff_format_desc *format_desc)
{
    return format_desc ? format_desc->extensions : nullptr;
}

bool ff_format_desc_has_audio(const struct ff_format_desc *format_desc)
{
    return format_desc && format_desc->audio_codec != AV_CODEC_ID_NONE;
}

bool ff_format_desc_has_video(const struct ff_format_desc *format_desc)
{
    return format_desc && format_desc->video_codec != AV_CODEC_ID_NONE;
}

int ff_format_desc_audio(const struct ff_format_desc *format_desc)
{
    // A null format gives 0, which is AV_CODEC_ID_NONE, the same answer as a format without an
    // audio codec.
    return format_desc ? format_desc->audio_codec : 0;
}

int ff_format_desc_video(const struct ff_format_desc *format_desc)
{
    return format_desc ? format_desc->video_codec : 0;
}

const char *ff_format_desc_get_default_name(const struct ff_format_desc *format_desc, enum ff_codec_type codec_type)
{
    if (!format_desc)
        return nullptr;

    enum AVCodecID codec_id;
    switch (codec_type) {
    case FF_CODEC_AUDIO:
        codec_id = format_desc->audio_codec;
        break;
    case FF_CODEC_VIDEO:
        codec_id = format_desc->video_codec;
        break;
    default:
        return nullptr;
    }

    if (codec_id == AV_CODEC_ID_NONE)
        return nullptr;

    const AVCodec *codec = avcodec_find_encoder(codec_id);
    // Gives the name of the default encoder for the format's default codec. When the build has no
    // such encoder, the format's own name is given instead. No default codec, or a type other than
    // audio or video, gives null.
    return codec ? codec->name : format_desc->name;
}

const struct ff_format_desc *ff_format_desc_next(const struct ff_format_desc *format_desc)
{
    return format_desc ? format_desc->next : nullptr;
}

void ff_format_desc_free(const struct ff_format_desc *format_desc)
{
    free_list(format_desc);
}

const struct ff_codec_desc *ff_codec_supported(const struct ff_format_desc *format_desc, bool ignore_compatability)
{
    int count = 0;
    const AVCodecDescriptor *descriptor = nullptr;
    // The first pass counts the codec descriptors and the second stores them; the array only fixes
    // the order in which codecs are listed.
    while ((descriptor = avcodec_descriptor_next(descriptor)) != nullptr)
        count++;

    auto **descriptors = static_cast<const AVCodecDescriptor **>(av_calloc(count, sizeof(const AVCodecDescriptor *)));
    if (!descriptors) {
        av_log(nullptr, AV_LOG_ERROR, "unable to allocate sorted codec array with size %d", count);
        return nullptr;
    }

    int i = 0;
    descriptor = nullptr;
    while ((descriptor = avcodec_descriptor_next(descriptor)) != nullptr)
        descriptors[i++] = descriptor;

    const struct ff_codec_desc *first = nullptr;
    const struct ff_codec_desc *last = nullptr;

    // For each descriptor, every registered codec is scanned. Encoders therefore come out grouped
    // in descriptor order, and a codec whose id has no descriptor is never listed.
    for (i = 0; i < count; i++) {
        const AVCodec *codec;
        void *opaque = nullptr;

        while ((codec = av_codec_iterate(&opaque)) != nullptr) {
            if (codec->id != descriptors[i]->id || !av_codec_is_encoder(codec))
                continue;
            // Unless compatibility is ignored, a codec needs a nonzero tag in the format's table.
            // With no format at all nothing passes, and the list is empty.
            if (!ignore_compatability && (!format_desc || av_codec_get_tag(format_desc->codec_tags, codec->id) == 0))
                continue;

            auto *desc = static_cast<ff_codec_desc *>(av_mallocz(sizeof(ff_codec_desc)));
            // A node that cannot be allocated is skipped, and the scan goes on.
            if (!desc)
                continue;
            desc->name = codec->name;
            desc->long_name = codec->long_name;
            desc->id = codec->id;
            desc->type = codec_type_of(codec);

            const AVCodec *base = avcodec_find_encoder(codec->id);
            // Example: when two encoders share an id and avcodec_find_encoder returns the first,
            // the second is listed as an alias whose base_name is the first one's name.
            if (base && strcmp(base->name, codec->name) != 0) {
                desc->alias = true;
                desc->base_name = base->name;
            }
            append(first, last, desc);
        }
    }

    // Only the temporary array is freed here; the returned nodes belong to the caller until
    // ff_codec_desc_free.
    av_free(descriptors);
    return first;
}

const char *ff_codec_desc_name(const struct ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->name : nullptr;
}

const char *ff_codec_desc_long_name(const struct ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->long_name : nullptr;
}

enum ff_codec_type ff_codec_desc_type(const struct ff_codec_desc *codec_desc)
{
    // Null gives FF_CODEC_UNKNOWN, as does a codec that is neither audio nor video.
    return codec_desc ? codec_desc->type : FF_CODEC_UNKNOWN;
}

bool ff_codec_desc_is_alias(const struct ff_codec_desc *codec_desc)
{
    return codec_desc && codec_desc->alias;
}

const char *ff_codec_desc_base_name(const struct ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->base_name : nullptr;
}

int ff_codec_desc_id(const struct ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->id : 0;
}

const struct ff_codec_desc *ff_codec_desc_next(const struct ff_codec_desc *codec_desc)
{
    return codec_desc ? codec_desc->next : nullptr;
}

void ff_codec_desc_free(const struct ff_codec_desc *codec_desc)
{
    free_list(codec_desc);
}
