/*
 * Tests the shell's wrappers over FFmpeg's format and codec tables. The lists returned by
 * ff_format_supported and ff_codec_supported are walked node by node with the _next accessors and
 * are released with the matching _free call, so the helpers here copy names, codec ids and types
 * into sets and free each list before returning. The tests check that the format list holds file
 * muxers but none of libavdevice's output devices, the per-format descriptions and default
 * encoders, that a codec list follows the format's compatibility unless told to ignore it, how
 * encoder aliases name their default encoder, and that the accessors accept null.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
}

#include "shell/ff_util.hpp"

namespace
{

// Collecting into a set drops the list's order and any repeated name, so the tests only ask
// whether a name is present.
std::set<std::string> FormatNames()
{
    std::set<std::string> names;
    const ff_format_desc *list = ff_format_supported();
    for (const ff_format_desc *f = list; f; f = ff_format_desc_next(f))
        names.insert(ff_format_desc_name(f));
    ff_format_desc_free(list);
    return names;
}

// Returns a node of the given list, so the pointer is only usable until that list is freed.
const ff_format_desc *FindFormat(const ff_format_desc *list, const char *name)
{
    for (const ff_format_desc *f = list; f; f = ff_format_desc_next(f)) {
        if (std::string(ff_format_desc_name(f)) == name)
            return f;
    }
    return nullptr;
}

struct CodecIds {
    std::set<int> ids;
    std::set<int> types;
};

// Records which codec ids and which codec types the list holds for a format, with
// ignoreCompatibility passed straight through to ff_codec_supported.
CodecIds Codecs(const ff_format_desc *format, bool ignoreCompatibility)
{
    CodecIds result;
    const ff_codec_desc *list = ff_codec_supported(format, ignoreCompatibility);
    for (const ff_codec_desc *c = list; c; c = ff_codec_desc_next(c)) {
        result.ids.insert(ff_codec_desc_id(c));
        result.types.insert(ff_codec_desc_type(c));
    }
    ff_codec_desc_free(list);
    return result;
}

} // namespace

TEST(FFUtil, FormatsAreFileMuxersWithoutOutputDevices)
{
    // Registering libavdevice makes its output devices exist, so the exclusion check below has
    // devices to look for; ff_init runs before the format list is built.
    avdevice_register_all();
    ff_init();
    std::set<std::string> names = FormatNames();
    EXPECT_TRUE(names.count("mp4"));
    EXPECT_TRUE(names.count("matroska"));
    EXPECT_TRUE(names.count("mov"));

    // Output devices that libavdevice registers as muxers stay out.
    const AVOutputFormat *device = nullptr;
    // Counting the devices keeps the test from passing when there are no devices to compare
    // against.
    int devices = 0;
    while ((device = av_output_video_device_next(device)) != nullptr) {
        devices++;
        EXPECT_FALSE(names.count(device->name)) << device->name;
    }
    // The first loop ends with device null, so the second loop starts from the head of the audio
    // device list.
    while ((device = av_output_audio_device_next(device)) != nullptr) {
        devices++;
        EXPECT_FALSE(names.count(device->name)) << device->name;
    }
    EXPECT_GT(devices, 0) << "no output devices to check against";
}

TEST(FFUtil, FormatDescriptionsAndDefaultEncoders)
{
    const ff_format_desc *list = ff_format_supported();
    const ff_format_desc *mp4 = FindFormat(list, "mp4");
    ASSERT_NE(mp4, nullptr);
    EXPECT_STREQ(ff_format_desc_mime_type(mp4), "video/mp4");
    EXPECT_NE(std::string(ff_format_desc_extensions(mp4)).find("mp4"), std::string::npos);
    EXPECT_TRUE(ff_format_desc_has_audio(mp4));
    EXPECT_TRUE(ff_format_desc_has_video(mp4));
    // The default video name is the name belonging to the codec id the format reports as its video
    // codec.
    EXPECT_STREQ(ff_format_desc_get_default_name(mp4, FF_CODEC_VIDEO),
                 ff_codec_name_from_id(ff_format_desc_video(mp4)));
    // Asking for the unknown codec type yields no default name.
    EXPECT_EQ(ff_format_desc_get_default_name(mp4, FF_CODEC_UNKNOWN), nullptr);

    // An audio-only format has no default video encoder.
    const ff_format_desc *wav = FindFormat(list, "wav");
    ASSERT_NE(wav, nullptr);
    EXPECT_FALSE(ff_format_desc_has_video(wav));
    EXPECT_EQ(ff_format_desc_get_default_name(wav, FF_CODEC_VIDEO), nullptr);
    ff_format_desc_free(list);
}

TEST(FFUtil, CodecsFollowTheFormatsTagTableUnlessIgnored)
{
    const ff_format_desc *list = ff_format_supported();
    const ff_format_desc *wav = FindFormat(list, "wav");
    ASSERT_NE(wav, nullptr);

    // For wav, the compatible list holds 16-bit little-endian PCM but neither MPEG-4 nor any video
    // type; ignoring compatibility adds both and gives a strictly larger set of ids.
    CodecIds compatible = Codecs(wav, false);
    CodecIds all = Codecs(wav, true);
    EXPECT_TRUE(compatible.ids.count(AV_CODEC_ID_PCM_S16LE));
    EXPECT_FALSE(compatible.ids.count(AV_CODEC_ID_MPEG4));
    EXPECT_FALSE(compatible.types.count(FF_CODEC_VIDEO));
    EXPECT_TRUE(all.ids.count(AV_CODEC_ID_MPEG4));
    EXPECT_TRUE(all.types.count(FF_CODEC_VIDEO));
    EXPECT_GT(all.ids.size(), compatible.ids.size());
    ff_format_desc_free(list);
}

TEST(FFUtil, AliasesNameTheirDefaultEncoder)
{
    // A null format with compatibility ignored lists the encoders without filtering by format.
    const ff_codec_desc *list = ff_codec_supported(nullptr, true);
    int aliases = 0;
    int lastId = -1;
    std::set<int> seenIds;
    for (const ff_codec_desc *c = list; c; c = ff_codec_desc_next(c)) {
        const char *defaultName = ff_codec_name_from_id(ff_codec_desc_id(c));
        // An alias's base name is the default encoder name for its codec id and its own name
        // differs from it; a non-alias has no base name and is itself the default encoder.
        if (ff_codec_desc_is_alias(c)) {
            aliases++;
            EXPECT_STREQ(ff_codec_desc_base_name(c), defaultName);
            EXPECT_STRNE(ff_codec_desc_name(c), defaultName);
        } else {
            EXPECT_EQ(ff_codec_desc_base_name(c), nullptr);
            EXPECT_STREQ(ff_codec_desc_name(c), defaultName);
        }
        // Encoders of one codec are grouped together.
        if (ff_codec_desc_id(c) != lastId) {
            EXPECT_FALSE(seenIds.count(ff_codec_desc_id(c))) << ff_codec_desc_name(c);
            seenIds.insert(ff_codec_desc_id(c));
            lastId = ff_codec_desc_id(c);
        }
    }
    EXPECT_GT(aliases, 0);
    ff_codec_desc_free(list);
}

TEST(FFUtil, AccessorsAcceptNull)
{
    // Each accessor returns null, false, zero or the unknown type for a null descriptor, and both
    // free calls accept null.
    EXPECT_EQ(ff_format_desc_name(nullptr), nullptr);
    EXPECT_EQ(ff_format_desc_next(nullptr), nullptr);
    EXPECT_FALSE(ff_format_desc_has_audio(nullptr));
    EXPECT_EQ(ff_format_desc_video(nullptr), 0);
    EXPECT_EQ(ff_format_desc_get_default_name(nullptr, FF_CODEC_AUDIO), nullptr);
    EXPECT_EQ(ff_codec_desc_type(nullptr), FF_CODEC_UNKNOWN);
    EXPECT_FALSE(ff_codec_desc_is_alias(nullptr));
    EXPECT_EQ(ff_codec_desc_base_name(nullptr), nullptr);
    EXPECT_EQ(ff_codec_desc_id(nullptr), 0);
    ff_format_desc_free(nullptr);
    ff_codec_desc_free(nullptr);
}
