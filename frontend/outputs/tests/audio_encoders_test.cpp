// Which AAC encoder serves each bit rate, the closest available bit rate and
// the creation of AAC encoders.
#include <gtest/gtest.h>

#include <core/vyn-properties.h>

#include "log_capture.hpp"
#include "main-window/tests/main_window_fixture.hpp"
#include "outputs/audio_encoders.hpp"

namespace
{

// Serves as type_data for each registered test encoder: the id is also the encoder's display name,
// and properties becomes its get_properties callback.
struct TestAAC {
    const char *id;
    vyn_properties_t *(*properties)(void *);
};

// Hands back the encoder pointer itself as the encoder's data, so creation succeeds with nothing
// to free; DestroyTestEncoder therefore does nothing.
void *CreateTestEncoder(vyn_data_t *, vyn_encoder_t *encoder)
{
    return encoder;
}

void DestroyTestEncoder(void *) {}

const char *TestEncoderName(void *type_data)
{
    // type_data points into testEncoders, so the name equals the id; the mapping log shows this as
    // 'test_aac_range' (test_aac_range).
    return static_cast<const TestAAC *>(type_data)->id;
}

// 330 to 390 in steps of 30.
vyn_properties_t *RangeBitrates(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_int(props, "bitrate", "Bitrate", 330, 390, 30);
    return props;
}

// 400, a disabled 410 and 420.
vyn_properties_t *ListBitrates(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *p = vyn_properties_add_list(props, "bitrate", "Bitrate", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_INT);
    vyn_property_list_add_int(p, "400", 400);
    vyn_property_list_add_int(p, "410", 410);
    vyn_property_list_add_int(p, "420", 420);
    // Item 1 is 410; the Populate test expects no 410 in the map, so a disabled list item adds no
    // bit rate.
    vyn_property_list_item_disable(p, 1, true);
    return props;
}

// A list of string format, which Populate reports as unhandled format 3; its 500 never enters the
// map.
vyn_properties_t *TextListBitrates(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *p =
        vyn_properties_add_list(props, "bitrate", "Bitrate", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    vyn_property_list_add_string(p, "500", "500");
    return props;
}

// Offers no bitrate property at all, which Populate logs as unhandled type 0.
vyn_properties_t *NoBitrate(void *)
{
    return vyn_properties_create();
}

const TestAAC testEncoders[] = {
    {"test_aac_range", RangeBitrates},
    {"test_aac_list", ListBitrates},
    {"test_aac_text_list", TextListBitrates},
    {"test_aac_no_bitrate", NoBitrate},
};

// Registers every entry as an AUDIO encoder of codec "AAC"; the const_cast only fits the void*
// type_data, which the callbacks read back as const. This must run before
// aac_bitrate_map::Populate for the map to see these encoders.
void RegisterTestAACEncoders()
{
    for (const TestAAC &t : testEncoders) {
        struct vyn_encoder_info info = {};
        info.id = t.id;
        info.type = VYN_ENCODER_AUDIO;
        info.codec = "AAC";
        info.get_name = TestEncoderName;
        info.create = CreateTestEncoder;
        info.destroy = DestroyTestEncoder;
        info.get_properties = t.properties;
        info.type_data = const_cast<TestAAC *>(&t);
        vyn_register_encoder(&info);
    }
}

class AACBitrates : public vyn_test::MainWindowTest
{
};

} // namespace

TEST(AACBitrateLookup, ClosestBitrateIsTheNextHigherOneElseTheHighest)
{
    AACBitrateMap map;
    // Nine entries: 64, 96, 128 and so on up to 320.
    for (int rate = 64; rate <= 320; rate += 32)
        map[rate] = "ffmpeg_aac";

    struct Case {
        int request, result;
    } cases[] = {{150, 160}, {400, 320}, {32, 64}, {160, 160}, {64, 64}, {0, 64}};
    for (const Case &c : cases)
        EXPECT_EQ(aac_bitrate_map::FindClosest(map, c.request), c.result) << c.request;

    // An empty map gives 192 whatever the request.
    EXPECT_EQ(aac_bitrate_map::FindClosest({}, 128), 192);

    // Entries of 10000 or more never count, not even as an exact match.
    AACBitrateMap high = {{128, "a"}, {20000, "b"}};
    // With 20000 ignored, both a request of 20000 and one of 200 fall back to the highest counted
    // entry, 128; a map holding only 20000 behaves as empty.
    EXPECT_EQ(aac_bitrate_map::FindClosest(high, 20000), 128);
    EXPECT_EQ(aac_bitrate_map::FindClosest(high, 200), 128);
    EXPECT_EQ(aac_bitrate_map::FindClosest({{20000, "b"}}, 100), 192);
}

TEST_F(AACBitrates, EveryAACEncoderEntersItsBitratesAndTheFallbacksWinLast)
{
    RegisterTestAACEncoders();
    vyn_test::LogCapture log;
    AACBitrateMap map;
    aac_bitrate_map::Populate(map);

    struct Case {
        int bitrate;
        const char *id;
    } cases[] = {{32, "CoreAudio_AAC"},   {192, "CoreAudio_AAC"},  {320, "CoreAudio_AAC"}, {330, "test_aac_range"},
                 {360, "test_aac_range"}, {390, "test_aac_range"}, {400, "test_aac_list"}, {420, "test_aac_list"}};
    for (const Case &c : cases) {
        // ASSERT stops the loop on a missing rate, because map[] would otherwise insert an empty
        // entry.
        ASSERT_EQ(map.count(c.bitrate), 1u) << c.bitrate;
        EXPECT_EQ(map[c.bitrate], c.id) << c.bitrate;
    }
    EXPECT_EQ(map.count(410), 0u);
    EXPECT_EQ(map.count(500), 0u);
    // 345 is not a step of 330 to 390 by 30, so the range adds only 330, 360 and 390.
    EXPECT_EQ(map.count(345), 0u);

    EXPECT_TRUE(log.Contains(
        "Encoder 'test_aac_text_list' (test_aac_text_list) returned bitrate VYN_PROPERTY_LIST property of unhandled "
        "format 3",
        LOG_ERROR));
    EXPECT_TRUE(log.Contains(
        "Encoder 'test_aac_no_bitrate' (test_aac_no_bitrate) returned bitrate property of unhandled type 0",
        LOG_ERROR));

    bool mapped = false;
    // The mapping is one debug line with entries joined by "\n\t" and rates padded to three
    // characters, as in " 32".
    for (const auto &[level, line] : log.Lines())
        mapped = mapped || (level == LOG_DEBUG &&
                            line.find("AAC encoder bitrate mapping:\n\t 32 kbit/s: "
                                      "'CoreAudio AAC' (CoreAudio_AAC)") == 0 &&
                            line.find("\n\t330 kbit/s: 'test_aac_range' (test_aac_range)") != std::string::npos);
    EXPECT_TRUE(mapped);
}

TEST_F(AACBitrates, CreateKeepsAnEncoderOfTheSameTypeAndFailsWithoutOne)
{
    VYNEncoder encoder;
    std::string id;
    // id receives the encoder id that 192 kbit/s maps to, and the encoder gets mixer index 2.
    ASSERT_TRUE(CreateAACEncoder(encoder, id, 192, "aac_test", 2));
    EXPECT_EQ(id, GetAACEncoderForBitrate(192));
    EXPECT_STREQ(vyn_encoder_get_name(encoder), "aac_test");
    EXPECT_EQ(vyn_encoder_get_mixer_index(encoder), 2u);

    vyn_encoder_t *first = encoder;
    ASSERT_TRUE(CreateAACEncoder(encoder, id, 128, "aac_test", 2));
    // Asking for 128 with an encoder of the same type keeps the existing object instead of making
    // a new one.
    EXPECT_EQ(encoder.Get(), first);

    // A bit rate no encoder offers leaves nothing.
    EXPECT_EQ(GetAACEncoderForBitrate(129), nullptr);
    EXPECT_FALSE(CreateAACEncoder(encoder, id, 129, "aac_test", 2));
    // On failure the old encoder is released and id is cleared.
    EXPECT_EQ(encoder.Get(), nullptr);
    EXPECT_EQ(id, "");
}

TEST_F(AACBitrates, EncoderOfACodecIsTheFirstRegisteredOne)
{
    EXPECT_STREQ(FindAudioEncoderFromCodec("AAC"), "ffmpeg_aac");
    EXPECT_STREQ(FindAudioEncoderFromCodec("opus"), "ffmpeg_opus");
    // The codec match is case-sensitive.
    EXPECT_EQ(FindAudioEncoderFromCodec("aac"), nullptr);
    EXPECT_EQ(FindAudioEncoderFromCodec("no_codec"), nullptr);
}
