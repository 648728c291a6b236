/* Services: the types, the bundled services list and an edited one, the
 * settings each type reads, encoder limits and property lists. */

#include "output_test_util.hpp"

#include <core/vyn-properties.h>
#include <core/vyn-test.h>

#include <fstream>

using namespace engine_test;
using namespace output_test;

namespace
{

// Copies a list property into (name, string value) pairs in item order, so tests can search it
// with standard algorithms; calling it again on the same property after a change sees the new
// items.
std::vector<std::pair<std::string, std::string>> ListItems(vyn_property_t *list)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (size_t i = 0; i < vyn_property_list_item_count(list); i++)
        items.emplace_back(vyn_property_list_item_name(list, i), vyn_property_list_item_string(list, i));
    return items;
}

/* Points the services list at a file the test writes. */
class EditedServicesList
{
public:
    // Writes the given text to services.json in a fresh temporary directory and points the standin
    // services-file setting at it; the tests below expect services and property lists made while
    // this object lives to read that file. path is built from dir, which works only because dir is
    // declared first and members are constructed in declaration order.
    explicit EditedServicesList(const std::string &json) : path(dir.File("services.json"))
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the setting names it.
        std::ofstream(path) << json;
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", path.c_str());
    }
    // Passing nullptr clears the setting; the destructor body runs before dir and path are
    // destroyed, so the setting is cleared while the file still exists.
    ~EditedServicesList() { vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", nullptr); }

private:
    // Must stay declared before path; see the constructor.
    TempDir dir;
    std::string path;
};

} // namespace

// Each of the four type ids must create a service whose type and id both equal the id and whose
// name is the one passed, and must give a property set; an unknown id gives null from both calls,
// and a null name is still accepted.
TEST_F(EngineTest, ServiceTypesTheProgramNamesExist)
{
    for (const char *id : {"webrtc_brantovex", "webrtc_custom", "rtmp_custom", "rtmp_common"}) {
        SCOPED_TRACE(id);
        // The last two arguments are settings and hotkey data, as the hotkey test shows; null for
        // both is accepted here.
        vyn_service_t *service = vyn_service_create(id, "default_service", nullptr, nullptr);
        ASSERT_NE(service, nullptr);
        EXPECT_STREQ(vyn_service_get_type(service), id);
        EXPECT_STREQ(vyn_service_get_id(service), id);
        EXPECT_STREQ(vyn_service_get_name(service), "default_service");
        // VYNProperties owns the property set and frees it when it leaves scope, so each loop pass
        // frees its own.
        VYNProperties props = vyn_get_service_properties(id);
        EXPECT_NE(props.Get(), nullptr);
        vyn_service_release(service);
    }
    EXPECT_EQ(vyn_service_create("no_such_service", "x", nullptr, nullptr), nullptr);
    EXPECT_EQ(vyn_get_service_properties("no_such_service"), nullptr);
    vyn_service_t *unnamed = vyn_service_create("webrtc_brantovex", nullptr, nullptr, nullptr);
    ASSERT_NE(unnamed, nullptr);
    vyn_service_release(unnamed);
}

// rtmp_custom reads server, key and credentials straight from its settings, and a later update
// changes only the keys it carries.
TEST_F(EngineTest, CustomServiceGivesItsServerKeyAndCredentials)
{
    auto s = Settings("{\"server\":\"rtmp://127.0.0.1:1935/live\",\"key\":\"abc\",\"use_auth\":true,"
                      "\"username\":\"u\",\"password\":\"p\"}");
    vyn_service_t *service = vyn_service_create("rtmp_custom", "temp_service", s, nullptr);
    EXPECT_STREQ(vyn_service_get_url(service), "rtmp://127.0.0.1:1935/live");
    EXPECT_STREQ(vyn_service_get_key(service), "abc");
    EXPECT_STREQ(vyn_service_get_username(service), "u");
    EXPECT_STREQ(vyn_service_get_password(service), "p");
    // A custom service names no output type and no codec list, so the test expects null for both.
    EXPECT_EQ(vyn_service_get_output_type(service), nullptr);
    EXPECT_EQ(vyn_service_get_supported_video_codecs(service), nullptr);

    auto change = Settings("{\"key\":\"def\",\"server\":\"rtmp://127.0.0.1:2000/app\"}");
    // The update carries only key and server; use_auth, set at creation, is expected to survive,
    // so an update merges into the stored settings rather than replacing them.
    vyn_service_update(service, change);
    EXPECT_STREQ(vyn_service_get_key(service), "def");
    EXPECT_STREQ(vyn_service_get_url(service), "rtmp://127.0.0.1:2000/app");
    // VYNDataAutoRelease releases the returned settings at scope end.
    VYNDataAutoRelease settings = vyn_service_get_settings(service);
    EXPECT_TRUE(vyn_data_get_bool(settings, "use_auth"));

    /* A custom service lowers nothing. */
    auto video = Settings("{\"bitrate\":50000}");
    vyn_service_apply_encoder_settings(service, video, nullptr);
    EXPECT_EQ(vyn_data_get_int(video, "bitrate"), 50000);
    vyn_service_release(service);
}

// rtmp_common looks the named service up in the bundled list; lower-case "twitch" still finds the
// entry the properties test lists as "Twitch".
TEST_F(EngineTest, CommonServiceReadsTheBundledListIgnoringCase)
{
    auto s = Settings("{\"service\":\"twitch\",\"server\":\"auto\",\"key\":\"live_1\"}");
    vyn_service_t *service = vyn_service_create("rtmp_common", "temp_service", s, nullptr);
    ASSERT_NE(service, nullptr);
    /* "auto" takes the first real server of the service. */
    EXPECT_STREQ(vyn_service_get_url(service), "rtmp://jfk.contribute.live-video.net/app");
    EXPECT_STREQ(vyn_service_get_key(service), "live_1");

    auto video = Settings("{\"bitrate\":10000}");
    auto audio = Settings("{\"bitrate\":512}");
    // The test expects this service's limits to lower video bitrate from 10000 to 6000, set
    // keyint_sec to 2 and lower audio bitrate from 512 to 320.
    vyn_service_apply_encoder_settings(service, video, audio);
    EXPECT_EQ(vyn_data_get_int(video, "bitrate"), 6000);
    EXPECT_EQ(vyn_data_get_int(video, "keyint_sec"), 2);
    EXPECT_EQ(vyn_data_get_int(audio, "bitrate"), 320);
    // Null for both settings objects is expected to be accepted with no effect.
    vyn_service_apply_encoder_settings(service, nullptr, nullptr);

    struct vyn_service_resolution *res = nullptr;
    size_t count = 0;
    // The array is allocated for the caller, who frees it with bfree; this entry lists 4
    // resolutions, the first 1920x1080.
    vyn_service_get_supported_resolutions(service, &res, &count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(res[0].cx, 1920);
    EXPECT_EQ(res[0].cy, 1080);
    bfree(res);
    int fps = 0;
    vyn_service_get_max_fps(service, &fps);
    EXPECT_EQ(fps, 60);
    // The codec list ends with a null entry; here it holds only h264.
    const char **codecs = vyn_service_get_supported_video_codecs(service);
    ASSERT_NE(codecs, nullptr);
    EXPECT_STREQ(codecs[0], "h264");
    EXPECT_EQ(codecs[1], nullptr);
    vyn_service_release(service);
}

// For an entry that sets no limits, bitrate 20000 is left as is, yet the out parameters are still
// written: count goes from 7 to 0 with a null array and fps from -1 to 0, so callers need not
// preset them.
TEST_F(EngineTest, CommonServiceWithoutLimitsLeavesEncoderSettingsAlone)
{
    auto s = Settings("{\"service\":\"YouTube - RTMPS\"}");
    vyn_service_t *service = vyn_service_create("rtmp_common", "temp_service", s, nullptr);
    auto video = Settings("{\"bitrate\":20000}");
    vyn_service_apply_encoder_settings(service, video, nullptr);
    EXPECT_EQ(vyn_data_get_int(video, "bitrate"), 20000);
    struct vyn_service_resolution *res = nullptr;
    size_t count = 7;
    vyn_service_get_supported_resolutions(service, &res, &count);
    EXPECT_EQ(res, nullptr);
    EXPECT_EQ(count, 0u);
    int fps = -1;
    vyn_service_get_max_fps(service, &fps);
    EXPECT_EQ(fps, 0);
    vyn_service_release(service);
}

// The service list shows only common entries until show_all is set; choosing a service fills its
// server list and writes its links into the settings.
TEST_F(EngineTest, CommonServicePropertiesFillServersAndLinks)
{
    VYNProperties props = vyn_get_service_properties("rtmp_common");
    ASSERT_NE(props.Get(), nullptr);
    vyn_property_t *services = vyn_properties_get(props, "service");
    auto common = ListItems(services);
    EXPECT_NE(std::find(common.begin(), common.end(), std::make_pair(std::string("Twitch"), std::string("Twitch"))),
              common.end());
    EXPECT_EQ(std::find_if(common.begin(), common.end(), [](auto &i) { return i.first == "Dacast"; }), common.end());

    auto settings = Settings("{\"show_all\":true}");
    // The show_all handler rebuilds the same service property in place, so the services pointer
    // taken earlier now sees the longer list; the call returns true because the property set
    // changed.
    EXPECT_TRUE(vyn_property_modified(vyn_properties_get(props, "show_all"), settings));
    auto all = ListItems(services);
    EXPECT_GT(all.size(), common.size());
    EXPECT_NE(std::find_if(all.begin(), all.end(), [](auto &i) { return i.first == "Dacast"; }), all.end());

    auto twitch = Settings("{\"service\":\"Twitch\"}");
    // Applying settings runs the service property's handler, which fills the server list with
    // "auto" first and writes stream_key_link and more_info_link into the same settings object.
    vyn_properties_apply_settings(props, twitch);
    auto servers = ListItems(vyn_properties_get(props, "server"));
    ASSERT_FALSE(servers.empty());
    EXPECT_EQ(servers[0].second, "auto");
    EXPECT_STREQ(vyn_data_get_string(twitch, "stream_key_link"), "https://dashboard.twitch.tv/settings/stream");
    EXPECT_STRNE(vyn_data_get_string(twitch, "more_info_link"), "");

    /* A service without links leaves them empty. */
    auto dacast = Settings("{\"service\":\"Dacast\",\"stream_key_link\":\"stale\"}");
    // For an entry with no links, the stale stream_key_link is overwritten with an empty string
    // rather than kept.
    vyn_property_modified(services, dacast);
    EXPECT_STREQ(vyn_data_get_string(dacast, "stream_key_link"), "");
}

// With an edited list in place, the output type, codec list and resolutions all come from that
// file, and the service property lists only its one entry.
TEST_F(EngineTest, EditedServicesListIsWhatTheServiceReads)
{
    EditedServicesList list(R"({"format_version":1,"services":[
        {"name":"Loopback TV","common":true,"output":"ffmpeg_mpegts_muxer",
         "servers":[{"name":"Local","url":"srt://127.0.0.1:9999"}],
         "supported video codecs":["hevc","av1"],
         "recommended":{"max video bitrate":1000,"max fps":30,"supported resolutions":["1280x720","bad"]}}]})");
    auto s = Settings("{\"service\":\"Loopback TV\",\"server\":\"srt://127.0.0.1:9999\"}");
    vyn_service_t *service = vyn_service_create("rtmp_common", "temp_service", s, nullptr);
    // The entry's "output" field becomes the service's output type.
    EXPECT_STREQ(vyn_service_get_output_type(service), "ffmpeg_mpegts_muxer");
    EXPECT_STREQ(vyn_service_get_url(service), "srt://127.0.0.1:9999");
    const char **codecs = vyn_service_get_supported_video_codecs(service);
    ASSERT_NE(codecs, nullptr);
    EXPECT_STREQ(codecs[0], "hevc");
    EXPECT_STREQ(codecs[1], "av1");
    EXPECT_EQ(codecs[2], nullptr);
    struct vyn_service_resolution *res = nullptr;
    size_t count = 0;
    // Of the two resolution strings, "1280x720" parses and "bad" does not, so one entry is
    // returned.
    vyn_service_get_supported_resolutions(service, &res, &count);
    ASSERT_EQ(count, 1u) << "an unreadable entry is skipped";
    bfree(res);
    vyn_service_release(service);

    VYNProperties props = vyn_get_service_properties("rtmp_common");
    auto items = ListItems(vyn_properties_get(props, "service"));
    // The file holds one service, so the property list has exactly one item.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, "Loopback TV");
}

// An unparseable list still lets rtmp_common be created; the url then comes straight from the
// settings and the service property has no items.
TEST_F(EngineTest, BrokenServicesListLeavesAServiceWithItsOwnServer)
{
    EditedServicesList list("{ not json");
    auto s = Settings("{\"service\":\"Twitch\",\"server\":\"rtmp://127.0.0.1:1/app\"}");
    vyn_service_t *service = vyn_service_create("rtmp_common", "temp_service", s, nullptr);
    ASSERT_NE(service, nullptr);
    EXPECT_STREQ(vyn_service_get_url(service), "rtmp://127.0.0.1:1/app");
    VYNProperties props = vyn_get_service_properties("rtmp_common");
    EXPECT_EQ(vyn_property_list_item_count(vyn_properties_get(props, "service")), 0u);
    vyn_service_release(service);
}

// The WebRTC type names webrtc_output as its output, uses the room setting as its key, and lists
// h264 first even though the settings choose av1.
TEST_F(EngineTest, WebrtcServicesNameTheirOutputAndCodecs)
{
    auto s = Settings("{\"server\":\"https://127.0.0.1:8443/whip\",\"room\":\"r1\",\"codec\":\"av1\"}");
    vyn_service_t *service = vyn_service_create("webrtc_brantovex", "default_service", s, nullptr);
    EXPECT_STREQ(vyn_service_get_output_type(service), "webrtc_output");
    EXPECT_STREQ(vyn_service_get_key(service), "r1");
    const char **codecs = vyn_service_get_supported_video_codecs(service);
    ASSERT_NE(codecs, nullptr);
    EXPECT_STREQ(codecs[0], "h264");

    // Properties built for an existing instance are expected to hold all six named fields.
    VYNProperties props = vyn_service_properties(service);
    for (const char *name : {"server", "room", "username", "password", "codec", "protocol"})
        EXPECT_NE(vyn_properties_get(props, name), nullptr) << name;
    vyn_service_release(service);
}

// Hotkey data saved from one service and passed to its replacement is expected to save back as
// identical JSON; the second half checks weak references.
TEST_F(EngineTest, ServiceHotkeyDataMovesToItsReplacement)
{
    auto hotkeys = Settings("{\"some.hotkey\":[]}");
    vyn_service_t *old_service = vyn_service_create("rtmp_custom", "default_service", nullptr, hotkeys);
    // The saved hotkey data belongs to the caller and is released at scope end.
    VYNDataAutoRelease saved = vyn_hotkeys_save_service(old_service);
    vyn_service_t *replacement = vyn_service_create("rtmp_common", "default_service", nullptr, saved);
    VYNDataAutoRelease again = vyn_hotkeys_save_service(replacement);
    EXPECT_STREQ(vyn_data_get_json(again), vyn_data_get_json(hotkeys));
    vyn_service_release(old_service);
    vyn_service_release(replacement);

    // A weak reference gives a strong one only while some strong reference remains: after service
    // is released, ref still holds the object, so the lookup returns the same pointer; once strong
    // and ref are released, it returns null.
    vyn_service_t *service = vyn_service_create("rtmp_custom", "s", nullptr, nullptr);
    vyn_weak_service_t *weak = vyn_service_get_weak_service(service);
    vyn_service_t *ref = vyn_service_get_ref(service);
    vyn_service_release(service);
    vyn_service_t *strong = vyn_weak_service_get_service(weak);
    EXPECT_EQ(strong, ref);
    vyn_service_release(strong);
    vyn_service_release(ref);
    EXPECT_EQ(vyn_weak_service_get_service(weak), nullptr);
    // The weak reference is released on its own, after all strong ones.
    vyn_weak_service_release(weak);
}

// The stream output's bind_ip list starts with "default" and is expected to include the loopback
// address.
TEST_F(EngineTest, StreamOutputPropertiesListBindAddresses)
{
    VYNProperties props = vyn_get_output_properties("rtmp_output");
    ASSERT_NE(props.Get(), nullptr);
    auto items = ListItems(vyn_properties_get(props, "bind_ip"));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].second, "default");
    EXPECT_NE(std::find_if(items.begin(), items.end(), [](auto &i) { return i.second == "127.0.0.1"; }), items.end());
}

TEST_F(EngineTest, TwitchIngestRefreshIsAGlobalProcedureThatReturns)
{
    // calldata must be initialized before use and freed afterwards; the test expects the global
    // handler to find and run the refresh procedure with a seconds argument.
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_int(&cd, "seconds", 5);
    EXPECT_TRUE(proc_handler_call(vyn_get_proc_handler(), "twitch_ingests_refresh", &cd));
    calldata_free(&cd);
}
