/* Encoders: the type registry, settings with defaults, properties and the
 * objects' references. */

#include "output_test_util.hpp"

#include <core/vyn-properties.h>
#include <core/vyn-test.h>

using namespace engine_test;
using namespace output_test;

namespace
{

// Walks the registry by index until vyn_enum_encoder_types returns false, so ids appear in
// registration order.
std::vector<std::string> EncoderIds()
{
    std::vector<std::string> ids;
    const char *id = nullptr;
    for (size_t i = 0; vyn_enum_encoder_types(i, &id); i++)
        ids.push_back(id);
    return ids;
}

// Compares each list item as a string, so it only fits string-valued list properties.
bool HasItem(vyn_property_t *list, const char *value)
{
    for (size_t i = 0; i < vyn_property_list_item_count(list); i++)
        if (strcmp(vyn_property_list_item_string(list, i), value) == 0)
            return true;
    return false;
}

} // namespace

TEST(EncoderTypes, RegistryHoldsTheMachinesEncodersWithTheirCodecs)
{
    auto ids = EncoderIds();
    struct Expect {
        const char *id;
        enum vyn_encoder_type type;
        const char *codec;
    } expected[] = {
        {"vyn_x264", VYN_ENCODER_VIDEO, "h264"},
        {"com.apple.videotoolbox.videoencoder.ave.avc", VYN_ENCODER_VIDEO, "h264"},
        {"com.apple.videotoolbox.videoencoder.h264", VYN_ENCODER_VIDEO, "h264"},
        {"ffmpeg_aac", VYN_ENCODER_AUDIO, "AAC"},
        {"CoreAudio_AAC", VYN_ENCODER_AUDIO, "AAC"},
        {"ffmpeg_opus", VYN_ENCODER_AUDIO, "opus"},
    };
    // Each expected id must be registered with the given type and codec, have a display name, and
    // carry neither the deprecated nor the internal cap. Codec strings are compared
    // case-sensitively.
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.id);
        EXPECT_NE(std::find(ids.begin(), ids.end(), e.id), ids.end());
        EXPECT_EQ(vyn_get_encoder_type(e.id), e.type);
        EXPECT_STREQ(vyn_get_encoder_codec(e.id), e.codec);
        EXPECT_NE(vyn_encoder_get_display_name(e.id), nullptr);
        EXPECT_EQ(vyn_get_encoder_caps(e.id) & (VYN_ENCODER_CAP_DEPRECATED | VYN_ENCODER_CAP_INTERNAL), 0u);
    }
    /* Hardware this machine does not have is not registered. */
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "zuk_nvenc"), ids.end());
    // An id that is not registered yields null for its codec, defaults and properties rather than
    // a fallback.
    EXPECT_EQ(vyn_get_encoder_codec("zuk_nvenc"), nullptr);
    EXPECT_EQ(vyn_get_encoder_codec("no_such_encoder"), nullptr);
    EXPECT_EQ(vyn_encoder_defaults("no_such_encoder"), nullptr);
    EXPECT_EQ(vyn_get_encoder_properties("no_such_encoder"), nullptr);
}

TEST(EncoderTypes, HardwareEncodersNamedInTheEnvironmentAreAdded)
{
    // The extra ids are read while the setting is in force, and the setting is cleared right after
    // with nullptr so it does not carry into later tests.
    vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", "zuk_nvenc,ffmpeg_nvenc,mf_aac");
    auto ids = EncoderIds();
    vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
    for (const char *id : {"zuk_nvenc", "ffmpeg_nvenc", "mf_aac"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "vyn_qsv11"), ids.end());
    // Adding extra encoders must not register an already present id a second time.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "vyn_x264"), 1);
    /* The deprecated NVENC type is hidden from the lists by its caps. */
    EXPECT_NE(vyn_get_encoder_caps("ffmpeg_nvenc") & 9u, 0u);
    EXPECT_EQ(vyn_get_encoder_caps("zuk_nvenc") & 9u, 0u);
    EXPECT_STREQ(vyn_get_encoder_codec("mf_aac"), "AAC");
    // An encoder added this way still provides a full property set of its own.
    VYNProperties nvenc = vyn_get_encoder_properties("zuk_nvenc");
    ASSERT_NE(nvenc.Get(), nullptr);
    EXPECT_NE(vyn_properties_get(nvenc, "preset2"), nullptr);
}

TEST(EncoderTypes, RegisteringATypeAddsItOnceAtTheEnd)
{
    // Types stay registered for the life of the process: a new id for each
    // run of the test.
    static int run = 0;
    // The static counter gives each repeated run of the test a fresh id, since a second
    // registration of the same id adds nothing.
    const std::string id = "test_hw_hevc_" + std::to_string(run++);
    struct vyn_encoder_info info = {};
    info.id = id.c_str();
    info.type = VYN_ENCODER_VIDEO;
    info.codec = "hevc";
    info.caps = VYN_ENCODER_CAP_DEPRECATED;
    size_t before = EncoderIds().size();
    vyn_register_encoder(&info);
    // Registering the same info twice must grow the registry by exactly one entry, placed last.
    vyn_register_encoder(&info);
    auto ids = EncoderIds();
    ASSERT_EQ(ids.size(), before + 1);
    EXPECT_EQ(ids.back(), id);
    EXPECT_STREQ(vyn_get_encoder_codec(id.c_str()), "hevc");
    EXPECT_EQ(vyn_get_encoder_caps(id.c_str()) & 9u, (uint32_t)VYN_ENCODER_CAP_DEPRECATED);
}

TEST_F(EngineTest, EncoderSettingsLayUserValuesOverTheTypeDefaults)
{
    VYNDataAutoRelease defaults = vyn_encoder_defaults("vyn_x264");
    ASSERT_NE(defaults.Get(), nullptr);
    EXPECT_STREQ(vyn_data_get_string(defaults, "rate_control"), "CBR");
    EXPECT_EQ(vyn_data_get_int(defaults, "bitrate"), 2500);
    EXPECT_STREQ(vyn_data_get_string(defaults, "preset"), "veryfast");

    // User settings carry only bitrate and preset. Every key they omit, such as rate_control, is
    // read through from the type defaults.
    auto user = Settings("{\"bitrate\":6000,\"preset\":\"medium\"}");
    vyn_encoder_t *enc = vyn_video_encoder_create("vyn_x264", "streaming_h264", user, nullptr);
    ASSERT_NE(enc, nullptr);
    VYNDataAutoRelease settings = vyn_encoder_get_settings(enc);
    EXPECT_EQ(vyn_data_get_int(settings, "bitrate"), 6000);
    EXPECT_STREQ(vyn_data_get_string(settings, "rate_control"), "CBR") << "default stays";

    auto change = Settings("{\"rate_control\":\"CRF\",\"crf\":20}");
    vyn_encoder_update(enc, change);
    // The settings object was fetched before the update, so the test requires the encoder to hand
    // out its live settings rather than a copy. An update merges keys and leaves the others alone.
    EXPECT_STREQ(vyn_data_get_string(settings, "rate_control"), "CRF");
    EXPECT_EQ(vyn_data_get_int(settings, "bitrate"), 6000) << "update keeps other values";

    VYNDataAutoRelease type_defaults = vyn_encoder_get_defaults(enc);
    // The type defaults stay at 2500 after the user set 6000, so user values never write back into
    // the defaults.
    EXPECT_EQ(vyn_data_get_int(type_defaults, "bitrate"), 2500);
    EXPECT_STREQ(vyn_encoder_get_codec(enc), "h264");
    EXPECT_EQ(vyn_encoder_get_type(enc), VYN_ENCODER_VIDEO);
    EXPECT_FALSE(vyn_encoder_active(enc));

    vyn_encoder_set_name(enc, "simple_h264_stream");
    EXPECT_STREQ(vyn_encoder_get_name(enc), "simple_h264_stream");
    vyn_encoder_set_scaled_size(enc, 1280, 720);
    EXPECT_TRUE(vyn_encoder_scaling_enabled(enc));
    // A size of 0 by 0 turns scaling off again.
    vyn_encoder_set_scaled_size(enc, 0, 0);
    EXPECT_FALSE(vyn_encoder_scaling_enabled(enc));
    vyn_encoder_set_preferred_video_format(enc, VIDEO_FORMAT_NV12);
    EXPECT_EQ(vyn_encoder_get_preferred_video_format(enc), VIDEO_FORMAT_NV12);
    vyn_encoder_release(enc);
}

TEST_F(EngineTest, EncoderCreationRefusesUnknownAndMismatchedTypes)
{
    EXPECT_EQ(vyn_video_encoder_create("no_such_encoder", "x", nullptr, nullptr), nullptr);
    EXPECT_EQ(vyn_video_encoder_create("ffmpeg_aac", "x", nullptr, nullptr), nullptr);
    EXPECT_EQ(vyn_audio_encoder_create("vyn_x264", "x", nullptr, 0, nullptr), nullptr);
    // MAX_AUDIO_MIXES itself is refused as a mixer index, while 3 is accepted below, so valid
    // indexes lie below MAX_AUDIO_MIXES.
    EXPECT_EQ(vyn_audio_encoder_create("ffmpeg_aac", "x", nullptr, MAX_AUDIO_MIXES, nullptr), nullptr);
    EXPECT_EQ(vyn_video_encoder_create(nullptr, "x", nullptr, nullptr), nullptr);

    vyn_encoder_t *aac = vyn_audio_encoder_create("ffmpeg_aac", "test_aac", nullptr, 3, nullptr);
    ASSERT_NE(aac, nullptr);
    EXPECT_EQ(vyn_encoder_get_mixer_index(aac), 3u);
    /* Binding video to an audio encoder is refused. */
    vyn_encoder_set_video(aac, reinterpret_cast<video_t *>(0x1));
    // The refusal shows as the encoder's video staying null after the call.
    EXPECT_EQ(vyn_encoder_video(aac), nullptr);
    vyn_encoder_release(aac);
    vyn_encoder_release(nullptr);
}

TEST_F(EngineTest, WeakEncoderGivesAStrongReferenceOnlyWhileItLives)
{
    vyn_encoder_t *enc = vyn_video_encoder_create("vyn_x264", "x", nullptr, nullptr);
    vyn_weak_encoder_t *weak = vyn_encoder_get_weak_encoder(enc);
    // Resolving the weak reference adds a strong reference, so it needs its own release besides
    // the creator's.
    vyn_encoder_t *strong = vyn_weak_encoder_get_encoder(weak);
    EXPECT_EQ(strong, enc);
    vyn_encoder_release(strong);
    vyn_encoder_release(enc);
    // Once both strong references are released, the weak reference resolves to null. The weak
    // reference itself must still be released.
    EXPECT_EQ(vyn_weak_encoder_get_encoder(weak), nullptr);
    vyn_weak_encoder_release(weak);
}

TEST_F(EngineTest, EncoderPropertiesOfferTheRateControlsAndHideUnusedValues)
{
    VYNProperties props = vyn_get_encoder_properties("vyn_x264");
    ASSERT_NE(props.Get(), nullptr);
    vyn_property_t *rc = vyn_properties_get(props, "rate_control");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(HasItem(rc, "CRF"));
    EXPECT_FALSE(HasItem(rc, "ICQ"));

    auto crf = Settings("{\"rate_control\":\"CRF\"}");
    vyn_properties_apply_settings(props, crf);
    // Applying settings with rate_control CRF hides the bitrate property and shows crf, so
    // visibility follows the applied settings.
    EXPECT_FALSE(vyn_property_visible(vyn_properties_get(props, "bitrate")));
    EXPECT_TRUE(vyn_property_visible(vyn_properties_get(props, "crf")));

    /* The AAC bit-rate map reads the audio bit rates as a list of numbers. */
    vyn_encoder_t *enc = vyn_audio_encoder_create("ffmpeg_aac", "a", nullptr, 0, nullptr);
    VYNProperties audio = vyn_encoder_properties(enc);
    ASSERT_NE(audio.Get(), nullptr);
    vyn_property_t *bitrate = vyn_properties_get(audio, "bitrate");
    ASSERT_NE(bitrate, nullptr);
    // The audio bitrate is an integer-valued list whose first item is 32.
    EXPECT_EQ(vyn_property_get_type(bitrate), VYN_PROPERTY_LIST);
    EXPECT_EQ(vyn_property_list_format(bitrate), VYN_COMBO_FORMAT_INT);
    ASSERT_GT(vyn_property_list_item_count(bitrate), 0u);
    EXPECT_EQ(vyn_property_list_item_int(bitrate, 0), 32);
    vyn_encoder_release(enc);
}

TEST_F(EngineTest, EncoderPropertiesOfTheAppleEncoderListItsRateControls)
{
    // The properties are fetched by type id alone, without creating an encoder, and must offer
    // both ABR and CBR rate controls.
    VYNProperties props = vyn_get_encoder_properties("com.apple.videotoolbox.videoencoder.ave.avc");
    ASSERT_NE(props.Get(), nullptr);
    vyn_property_t *rc = vyn_properties_get(props, "rate_control");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(HasItem(rc, "ABR"));
    EXPECT_TRUE(HasItem(rc, "CBR"));
}
