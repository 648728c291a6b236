/*
 * Declares the C interface of the format and encoder lists: opaque node types, a codec type enum,
 * creation functions that return a list's first node, accessors and next functions that accept
 * null, and one free function per list.
 */
#pragma once

// Container formats and encoders of the installed FFmpeg, as two simple
// lists the custom-output settings walk with accessors and free in one call.

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ff_format_desc;
struct ff_codec_desc;

// The kind of an encoder; any media type other than audio and video is FF_CODEC_UNKNOWN.
enum ff_codec_type {
    FF_CODEC_AUDIO = 0,
    FF_CODEC_VIDEO = 1,
    FF_CODEC_UNKNOWN = 2,
};

void ff_init(void);

const char *ff_codec_name_from_id(int codec_id);

// The caller owns the returned list and passes its first node to ff_format_desc_free.
const struct ff_format_desc *ff_format_supported(void);
const char *ff_format_desc_name(const struct ff_format_desc *format_desc);
const char *ff_format_desc_long_name(const struct ff_format_desc *format_desc);
const char *ff_format_desc_mime_type(const struct ff_format_desc *format_desc);
const char *ff_format_desc_extensions(const struct ff_format_desc *format_desc);
bool ff_format_desc_has_audio(const struct ff_format_desc *format_desc);
bool ff_format_desc_has_video(const struct ff_format_desc *format_desc);
int ff_format_desc_audio(const struct ff_format_desc *format_desc);
int ff_format_desc_video(const struct ff_format_desc *format_desc);
// Gives the encoder name for the format's default codec of that type, or the format's name when no
// such encoder is built.
const char *ff_format_desc_get_default_name(const struct ff_format_desc *format_desc, enum ff_codec_type codec_type);
const struct ff_format_desc *ff_format_desc_next(const struct ff_format_desc *format_desc);
void ff_format_desc_free(const struct ff_format_desc *format_desc);

// With ignore_compatability false, only encoders the format has a tag for are listed, and a null
// format gives an empty list. Freed with ff_codec_desc_free.
const struct ff_codec_desc *ff_codec_supported(const struct ff_format_desc *format_desc, bool ignore_compatability);
const char *ff_codec_desc_name(const struct ff_codec_desc *codec_desc);
const char *ff_codec_desc_long_name(const struct ff_codec_desc *codec_desc);
enum ff_codec_type ff_codec_desc_type(const struct ff_codec_desc *codec_desc);
bool ff_codec_desc_is_alias(const struct ff_codec_desc *codec_desc);
const char *ff_codec_desc_base_name(const struct ff_codec_desc *codec_desc);
int ff_codec_desc_id(const struct ff_codec_desc *codec_desc);
const struct ff_codec_desc *ff_codec_desc_next(const struct ff_codec_desc *codec_desc);
void ff_codec_desc_free(const struct ff_codec_desc *codec_desc);

#ifdef __cplusplus
}
#endif
