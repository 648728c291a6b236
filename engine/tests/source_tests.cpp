/* Sources: creation, names, life time, settings, save and load, state. */

#include "engine_test_env.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace engine_test;

namespace
{

// Works with any of the enumeration functions. The vector travels through the void parameter, and
// the callback copies each name into it. The callback always returns true, so every listed source
// is collected.
std::vector<std::string> EnumeratedNames(void (*enumerate)(vyn_enum_source_proc_t, void *))
{
    std::vector<std::string> names;
    enumerate(
        [](void *param, vyn_source_t *source) {
            static_cast<std::vector<std::string> *>(param)->push_back(vyn_source_get_name(source));
            return true;
        },
        &names);
    return names;
}

// Wraps the parsed data in an auto-release holder, so callers never release it by hand.
VYNDataAutoRelease FromJson(const char *json)
{
    return VYNDataAutoRelease(vyn_data_create_from_json(json));
}

} // namespace

TEST_F(EngineTest, SourcesShareOneNamespaceAndPrivateOnesStayOutOfIt)
{
    VYNSourceAutoRelease cam = vyn_source_create(kInput, "Cam", nullptr, nullptr);
    ASSERT_NE(cam.Get(), nullptr);
    VYNSourceAutoRelease scene = vyn_source_create(kScene, "Scene 1", nullptr, nullptr);

    // Lookups give back a reference of their own, held here so it is released at scope end.
    VYNSourceAutoRelease found = vyn_get_source_by_name("Cam");
    EXPECT_EQ(found.Get(), cam.Get());
    VYNSourceAutoRelease found_scene = vyn_get_source_by_name("Scene 1");
    EXPECT_EQ(found_scene.Get(), scene.Get());

    /* A taken name is refused, whatever kind the holder is. */
    EXPECT_EQ(vyn_source_create(kInput, "Scene 1", nullptr, nullptr), nullptr);
    EXPECT_EQ(vyn_source_create(kScene, "Cam", nullptr, nullptr), nullptr);

    /* Private sources may share names, may have none, and are never found. */
    VYNSourceAutoRelease label = vyn_source_create_private(kInput, "Cam", nullptr);
    VYNSourceAutoRelease unnamed = vyn_source_create_private(kInput, nullptr, nullptr);
    ASSERT_NE(label.Get(), nullptr);
    ASSERT_NE(unnamed.Get(), nullptr);
    EXPECT_EQ(vyn_source_get_name(unnamed), nullptr);
    EXPECT_TRUE(vyn_obj_is_private(label));
    EXPECT_FALSE(vyn_obj_is_private(cam));
    // The lookup still finds the listed source, not the private one that shares its name.
    VYNSourceAutoRelease still_cam = vyn_get_source_by_name("Cam");
    EXPECT_EQ(still_cam.Get(), cam.Get());

    /* A listed source needs a name. */
    EXPECT_EQ(vyn_source_create(kInput, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(EngineTest, AnyTextIsAName)
{
    // Path separators, dot segments, multibyte UTF-8, a 10000-character string, control characters
    // and a lone space; each must round-trip through get_name and be found by lookup.
    const std::string names[] = {
        "a/b/c",
        "..",
        "../../etc",
        "Sz\xc3\xa9n\xc3\xa1ri\xc3\xb3 \xe2\x98\x83",
        std::string(10000, 'x'),
        "tab\tand\nnewline",
        " ",
    };
    // Every source is kept alive until the end, so all the names stay taken together.
    std::vector<VYNSourceAutoRelease> held;
    for (const std::string &name : names) {
        held.emplace_back(vyn_source_create(kInput, name.c_str(), nullptr, nullptr));
        ASSERT_NE(held.back().Get(), nullptr) << name;
        // The const char* is compared with a std::string, so contents are compared, not pointers.
        EXPECT_EQ(vyn_source_get_name(held.back()), name);
        VYNSourceAutoRelease found = vyn_get_source_by_name(name.c_str());
        EXPECT_EQ(found.Get(), held.back().Get());
    }
}

TEST_F(EngineTest, RenameFromAnotherThreadSignalsOnThatThread)
{
    VYNSourceAutoRelease source = vyn_source_create(kInput, "Old", nullptr, nullptr);
    VYNSourceAutoRelease other = vyn_source_create(kInput, "Other", nullptr, nullptr);
    // Builds "prev->new" from the signal data and records the source pointer, so both the text and
    // the identity can be checked.
    auto read = [](calldata_t *cd, Recorded &r) {
        r.text = std::string(calldata_get_string(cd, "prev_name")) + "->" + calldata_get_string(cd, "new_name");
        r.pointer = calldata_ptr(cd, "source");
    };
    // One recorder listens on the source's own handler and one on the global handler.
    SignalRecorder own(vyn_source_get_signal_handler(source), "rename", read);
    SignalRecorder global(vyn_get_signal_handler(), "source_rename", read);

    // Counts are checked as soon as RunOnWorker returns, so both handlers must already have run on
    // the worker thread whose id it returns.
    std::thread::id worker = RunOnWorker([&] { vyn_source_set_name(source, "New"); });
    ASSERT_EQ(own.Count(), 1u);
    EXPECT_EQ(own.At(0).thread, worker);
    EXPECT_EQ(own.At(0).text, "Old->New");
    ASSERT_EQ(global.Count(), 1u);
    EXPECT_EQ(global.At(0).pointer, source.Get());
    EXPECT_EQ(global.At(0).thread, worker);

    VYNSourceAutoRelease by_new = vyn_get_source_by_name("New");
    EXPECT_EQ(by_new.Get(), source.Get());
    // Compared raw: a failed lookup holds nothing to release.
    EXPECT_EQ(vyn_get_source_by_name("Old"), nullptr);

    /* Renaming onto a taken name changes nothing and signals nothing. */
    vyn_source_set_name(source, "Other");
    EXPECT_STREQ(vyn_source_get_name(source), "New");
    EXPECT_EQ(own.Count(), 1u);
    /* The same name again is no change either. */
    vyn_source_set_name(source, "New");
    EXPECT_EQ(own.Count(), 1u);
}

TEST_F(EngineTest, WeakReferencesAnswerNullOnceTheSourceIsGone)
{
    // A raw reference, dropped on a worker below to trigger destruction.
    vyn_source_t *source = vyn_source_create(kInput, "Weak", nullptr, nullptr);
    VYNWeakSourceAutoRelease weak = vyn_source_get_weak_source(source);

    struct DestroySeen {
        // Starts at the sentinel 1, so a null afterwards proves the handler ran and get_ref
        // refused, rather than the handler never running.
        vyn_source_t *ref_during_destroy = reinterpret_cast<vyn_source_t *>(1);
        vyn_weak_source_t *weak;
    } seen{reinterpret_cast<vyn_source_t *>(1), weak};
    // Tries to take a new reference from inside the source's destroy signal.
    VYNSignal on_destroy(
        vyn_source_get_signal_handler(source), "destroy",
        [](void *p, calldata_t *cd) {
            auto *s = static_cast<DestroySeen *>(p);
            /* A source going away gives out no new references. */
            s->ref_during_destroy = vyn_source_get_ref(static_cast<vyn_source_t *>(calldata_ptr(cd, "source")));
        },
        &seen);

    {
        // Scoped, so this strong reference is gone before the worker's release; otherwise that
        // release would not be the last one and destroy would not run.
        VYNSource strong = VYNGetStrongRef(weak);
        EXPECT_EQ(strong.Get(), source);
        EXPECT_FALSE(vyn_weak_source_expired(weak));
        EXPECT_TRUE(vyn_weak_source_references_source(weak, source));
    }

    /* Released on another thread while the weak reference lives. */
    RunOnWorker([&] { vyn_source_release(source); });
    EXPECT_EQ(seen.ref_during_destroy, nullptr);
    // Expired as soon as the last reference goes, even before the destroy queue is drained.
    EXPECT_TRUE(vyn_weak_source_expired(weak));
    EXPECT_EQ(vyn_weak_source_get_source(weak), nullptr);
    // Still null after the destroy queue has finished with the source.
    vyn_wait_for_destroy_queue();
    EXPECT_EQ(vyn_weak_source_get_source(weak), nullptr);
    EXPECT_EQ(vyn_get_source_by_name("Weak"), nullptr);
}

TEST_F(EngineTest, WeakObjectsWorkForSources)
{
    vyn_source_t *source = vyn_source_create(kInput, "Object", nullptr, nullptr);
    // The source handle is used through the generic object API by a cast; the id read back through
    // it is the source type's.
    vyn_object_t *obj = reinterpret_cast<vyn_object_t *>(source);
    VYNWeakObjectAutoRelease weak = vyn_object_get_weak_object(obj);
    {
        VYNObjectAutoRelease strong = vyn_weak_object_get_object(weak);
        EXPECT_EQ(strong.Get(), obj);
        EXPECT_STREQ(vyn_obj_get_id(strong), kInput);
    }
    // Drops the last strong reference through the object API; the weak object must then resolve to
    // null.
    vyn_object_release(obj);
    EXPECT_EQ(vyn_weak_object_get_object(weak), nullptr);
    EXPECT_TRUE(vyn_weak_object_expired(weak));
}

TEST_F(EngineTest, RemovedSourceStaysValidWhileReferenced)
{
    VYNSourceAutoRelease source = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    // Uses the default reader; only the number of emissions matters.
    SignalRecorder removed(vyn_source_get_signal_handler(source), "remove");
    SignalRecorder global(vyn_get_signal_handler(), "source_remove",
                          [](calldata_t *cd, Recorded &r) { r.pointer = calldata_ptr(cd, "source"); });

    vyn_source_remove(source);
    // The second remove must be a no-op: each signal is counted once below.
    vyn_source_remove(source);
    EXPECT_TRUE(vyn_source_removed(source));
    EXPECT_EQ(removed.Count(), 1u);
    ASSERT_EQ(global.Count(), 1u);
    EXPECT_EQ(global.At(0).pointer, source.Get());
    /* Still usable, but no longer listed or found; its name is free. */
    EXPECT_STREQ(vyn_source_get_name(source), "Mic");
    EXPECT_EQ(vyn_get_source_by_name("Mic"), nullptr);
    // No other listed source exists in this test, so removal leaves the list empty.
    EXPECT_TRUE(EnumeratedNames(vyn_enum_sources).empty());
    // The removed source still exists and still holds the name, yet a new listed source may take
    // it.
    VYNSourceAutoRelease again = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    EXPECT_NE(again.Get(), nullptr);
}

TEST_F(EngineTest, SettingsAreTheSourcesLiveObject)
{
    VYNDataAutoRelease init = FromJson(R"({"width": 640, "text": "given"})");
    VYNSourceAutoRelease source = vyn_source_create(kInput, "Live", init, nullptr);
    // DataOf exposes the test type's own data, so the fields the type applied can be read
    // directly.
    TestSourceData *d = DataOf(source);
    EXPECT_EQ(d->width, 640u);
    EXPECT_EQ(d->height, 50u) << "default of the type";

    VYNDataAutoRelease a = vyn_source_get_settings(source);
    VYNDataAutoRelease b = vyn_source_get_settings(source);
    // Both calls return the same live object, not a copy each time.
    EXPECT_EQ(a.Get(), b.Get());
    /* The creator's object was copied, not shared. */
    EXPECT_NE(a.Get(), init.Get());

    /* Edited in place and re-applied with a null update. */
    vyn_data_set_int(a, "height", 360);
    int updates = d->updates;
    // A null update re-applies the live object after it was edited in place.
    vyn_source_update(source, nullptr);
    EXPECT_EQ(d->updates, updates + 1);
    EXPECT_EQ(d->height, 360u);

    /* An update merges only its keys. */
    VYNDataAutoRelease change = FromJson(R"({"text": "changed"})");
    // Only "text" is given; width and height keep the values applied earlier.
    vyn_source_update(source, change);
    EXPECT_EQ(d->last_text, "changed");
    EXPECT_EQ(d->width, 640u);
    EXPECT_EQ(d->height, 360u);

    /* Clearing the live object gives back the defaults. */
    vyn_data_clear(a);
    vyn_source_update(source, nullptr);
    EXPECT_EQ(d->width, 100u);
    EXPECT_EQ(d->last_text, "hello");

    /* A reset replaces everything with the given values. */
    VYNDataAutoRelease reset = FromJson(R"({"height": 7})");
    // This edit to the live object is discarded by the reset, so width goes back to the default
    // 100, not 999.
    vyn_data_set_int(a, "width", 999);
    vyn_source_reset_settings(source, reset);
    EXPECT_EQ(d->width, 100u);
    EXPECT_EQ(d->height, 7u);
    // The source's reported size follows the width and height the type applied.
    EXPECT_EQ(vyn_source_get_width(source), 100u);
    EXPECT_EQ(vyn_source_get_base_height(source), 7u);

    // The call only has to emit update_properties once.
    SignalRecorder props(vyn_source_get_signal_handler(source), "update_properties");
    vyn_source_update_properties(source);
    EXPECT_EQ(props.Count(), 1u);
}

TEST_F(EngineTest, SavedRecordLoadsBackLosslessInAFreshEngine)
{
    std::string json;
    {
        VYNDataAutoRelease init = FromJson(R"({"width": 320, "text": "caption"})");
        // The UTF-8 name must survive the JSON round trip byte for byte.
        VYNSourceAutoRelease source = vyn_source_create(kInput, "Saved \xe2\x98\x83", init, nullptr);
        vyn_source_set_volume(source, 0.25f);
        vyn_source_set_muted(source, true);
        vyn_source_set_balance_value(source, 0.75f);
        vyn_source_set_sync_offset(source, -2000000);
        vyn_source_set_monitoring_type(source, VYN_MONITORING_TYPE_MONITOR_AND_OUTPUT);
        // The mixer mask 0x5 has bits 0 and 2 set.
        vyn_source_set_audio_mixers(source, 0x5);
        vyn_source_set_flags(source, VYN_SOURCE_FLAG_FORCE_MONO);
        vyn_source_set_deinterlace_mode(source, VYN_DEINTERLACE_MODE_YADIF);
        vyn_source_set_deinterlace_field_order(source, VYN_DEINTERLACE_FIELD_ORDER_BOTTOM);
        vyn_source_enable_push_to_talk(source, true);
        vyn_source_set_push_to_talk_delay(source, 300);
        // Private settings are also a live object; setting the key here is enough for it to be
        // saved.
        VYNDataAutoRelease priv = vyn_source_get_private_settings(source);
        vyn_data_set_bool(priv, "mixer_hidden", true);

        VYNDataAutoRelease filter_settings = FromJson(R"({"text": "f1"})");
        VYNSourceAutoRelease f1 = vyn_source_create(kFilter, "Blur", filter_settings, nullptr);
        VYNSourceAutoRelease f2 = vyn_source_create(kFilter, "Sharpen", nullptr, nullptr);
        vyn_source_filter_add(source, f1);
        vyn_source_filter_add(source, f2);
        // The disabled state of the second filter must also survive the round trip.
        vyn_source_set_enabled(f2, false);

        // Saving calls the type's save once.
        VYNDataAutoRelease saved = vyn_save_source(source);
        EXPECT_EQ(DataOf(source)->saves, 1);
        json = vyn_data_get_json(saved);
    }
    // Restarts the whole engine, so only the JSON string carries state into the load below.
    TearDown();
    SetUp();

    VYNDataAutoRelease record = FromJson(json.c_str());
    VYNSourceAutoRelease loaded = vyn_load_source(record);
    ASSERT_NE(loaded.Get(), nullptr);
    // The type's load runs as a separate step after vyn_load_source; the loads count shows it ran
    // once.
    vyn_source_load2(loaded);
    EXPECT_EQ(DataOf(loaded)->loads, 1);
    EXPECT_STREQ(vyn_source_get_name(loaded), "Saved \xe2\x98\x83");
    EXPECT_EQ(DataOf(loaded)->width, 320u);
    EXPECT_EQ(DataOf(loaded)->last_text, "caption");
    EXPECT_FLOAT_EQ(vyn_source_get_volume(loaded), 0.25f);
    EXPECT_TRUE(vyn_source_muted(loaded));
    EXPECT_FLOAT_EQ(vyn_source_get_balance_value(loaded), 0.75f);
    EXPECT_EQ(vyn_source_get_sync_offset(loaded), -2000000);
    EXPECT_EQ(vyn_source_get_monitoring_type(loaded), VYN_MONITORING_TYPE_MONITOR_AND_OUTPUT);
    EXPECT_EQ(vyn_source_get_audio_mixers(loaded), 0x5u);
    EXPECT_EQ(vyn_source_get_flags(loaded), (uint32_t)VYN_SOURCE_FLAG_FORCE_MONO);
    // The speaker layout comes from the force-mono flag, not from a stored layout.
    EXPECT_EQ(vyn_source_get_speaker_layout(loaded), SPEAKERS_MONO);
    EXPECT_EQ(vyn_source_get_deinterlace_mode(loaded), VYN_DEINTERLACE_MODE_YADIF);
    EXPECT_EQ(vyn_source_get_deinterlace_field_order(loaded), VYN_DEINTERLACE_FIELD_ORDER_BOTTOM);
    EXPECT_TRUE(vyn_source_push_to_talk_enabled(loaded));
    EXPECT_EQ(vyn_source_get_push_to_talk_delay(loaded), 300u);
    VYNDataAutoRelease priv = vyn_source_get_private_settings(loaded);
    EXPECT_TRUE(vyn_data_get_bool(priv, "mixer_hidden"));

    ASSERT_EQ(vyn_source_filter_count(loaded), 2u);
    VYNSourceAutoRelease blur = vyn_source_get_filter_by_name(loaded, "Blur");
    VYNSourceAutoRelease sharpen = vyn_source_get_filter_by_name(loaded, "Sharpen");
    ASSERT_NE(blur.Get(), nullptr);
    ASSERT_NE(sharpen.Get(), nullptr);
    // The filter order is kept: Blur, added first, is at index 0.
    EXPECT_EQ(vyn_source_filter_get_index(loaded, blur), 0);
    EXPECT_EQ(DataOf(blur)->last_text, "f1");
    EXPECT_TRUE(vyn_source_enabled(blur));
    EXPECT_FALSE(vyn_source_enabled(sharpen));
    EXPECT_EQ(vyn_filter_get_parent(blur), loaded.Get());

    /* Saving again gives the same record. */
    VYNDataAutoRelease again = vyn_save_source(loaded);
    // Byte-equal JSON means a loaded source saves back exactly the record it came from.
    EXPECT_EQ(std::string(vyn_data_get_json(again)), json);
}

TEST_F(EngineTest, BadRecordsLoadWithDefaultsOrAreRefused)
{
    // Pairs each record with whether it may load. Cases: a minimal record; fields of wrong types,
    // which load with defaults; import-only keys, which are ignored; a missing id, refused; a
    // missing name, loaded; and "Minimal" again, refused because the first is still held under
    // that name.
    struct Case {
        const char *json;
        bool loads;
    } cases[] = {
        {R"({"id": "test_input", "name": "Minimal"})", true},
        {R"({"id": "test_input", "name": "Wrong types", "volume": "loud", "muted": "yes", "settings": 5,
             "filters": "none", "private_settings": [1, 2], "monitoring_type": 99, "balance": 7})",
         true},
        {R"({"id": "test_input", "name": "Importer", "sl_id": "x", "src_id": 4, "versioned_id": ""})", true},
        {R"({"name": "No id"})", false},
        {R"({"id": "test_input"})", true},
        {R"({"id": "test_input", "name": "Minimal"})", false},
    };
    // Keeps loaded sources alive, so the repeated name in the last case is still taken.
    std::vector<VYNSourceAutoRelease> held;
    for (const Case &c : cases) {
        VYNDataAutoRelease record = FromJson(c.json);
        ASSERT_NE(record.Get(), nullptr) << c.json;
        vyn_source_t *source = vyn_load_source(record);
        EXPECT_EQ(source != nullptr, c.loads) << c.json;
        if (!source)
            continue;
        held.emplace_back(source);
        // Every record that loads must show the defaults, whatever wrong values it carried.
        EXPECT_FLOAT_EQ(vyn_source_get_volume(source), 1.0f) << c.json;
        EXPECT_FLOAT_EQ(vyn_source_get_balance_value(source), 0.5f) << c.json;
        EXPECT_EQ(vyn_source_get_monitoring_type(source), VYN_MONITORING_TYPE_NONE) << c.json;
        EXPECT_EQ(DataOf(source)->width, 100u) << c.json;
    }
    EXPECT_EQ(vyn_load_source(nullptr), nullptr);
}

// A stored volume louder than the mixer can set (a hand-edited or damaged
// collection) loads as the loudest it can, and one that is no level keeps
// the default; a volume set at run time must be a finite level.
TEST_F(EngineTest, StoredVolumesLoadWithinTheMixersRange)
{
    // The volume goes in as JSON text, so values beyond float range still parse as numbers.
    // Anything over 20 loads as 20, as with "20.5" giving 20.0, while a negative such as "-1"
    // keeps the default 1.0.
    struct Case {
        const char *volume;
        float loaded;
    } cases[] = {
        {"1e308", 20.0f}, {"1.7976931348623157e308", 20.0f},
        {"1e30", 20.0f},  {"20.5", 20.0f},
        {"20", 20.0f},    {"0.25", 0.25f},
        {"0", 0.0f},      {"-1", 1.0f},
        {"-1e308", 1.0f},
    };
    std::vector<VYNSourceAutoRelease> held;
    for (const Case &c : cases) {
        // The value is also part of the name, so every case gets a distinct name and none is
        // refused as a duplicate.
        VYNDataAutoRelease record = FromJson(
            (std::string(R"({"id": "test_input", "name": "Loud )") + c.volume + R"(", "volume": )" + c.volume + "}")
                .c_str());
        ASSERT_NE(record.Get(), nullptr) << c.volume;
        held.emplace_back(vyn_load_source(record));
        ASSERT_NE(held.back().Get(), nullptr) << c.volume;
        EXPECT_FLOAT_EQ(vyn_source_get_volume(held.back()), c.loaded) << c.volume;
    }

    // The first case's source, loaded at 20.
    vyn_source_t *source = held.front();
    // A valid volume of 2.0 becomes the baseline the refused values must leave unchanged.
    vyn_source_set_volume(source, 2.0f);
    // Infinities, NaN and a negative are all refused at run time, leaving 2.0.
    for (float volume : {INFINITY, -INFINITY, NAN, -0.5f}) {
        vyn_source_set_volume(source, volume);
        EXPECT_FLOAT_EQ(vyn_source_get_volume(source), 2.0f) << volume;
    }
}

TEST_F(EngineTest, InjectedFailuresRefuseCreateAndLoad)
{
    VYNDataAutoRelease record = FromJson(R"({"id": "test_input", "name": "Loaded"})");
    // The create failure also refuses loading, since loading makes a source too.
    vyn_test_set_fail(VYN_TEST_FAIL_SOURCE_CREATE, true);
    EXPECT_EQ(vyn_source_create(kInput, "Created", nullptr, nullptr), nullptr);
    EXPECT_EQ(vyn_load_source(record), nullptr);
    // Cleared right away, so later calls in the test are not affected.
    vyn_test_set_fail(VYN_TEST_FAIL_SOURCE_CREATE, false);

    // With only the load failure set, create still works and load does not.
    vyn_test_set_fail(VYN_TEST_FAIL_LOAD_SOURCE, true);
    EXPECT_EQ(vyn_load_source(record), nullptr);
    VYNSourceAutoRelease created = vyn_source_create(kInput, "Created", nullptr, nullptr);
    EXPECT_NE(created.Get(), nullptr) << "only loading fails";
    vyn_test_set_fail(VYN_TEST_FAIL_LOAD_SOURCE, false);

    // With both flags cleared, the same record loads.
    VYNSourceAutoRelease loaded = vyn_load_source(record);
    EXPECT_NE(loaded.Get(), nullptr);
}

TEST_F(EngineTest, UnknownTypeKeepsItsRecordButIsInvalid)
{
    // The type id is one no module registers; the record includes settings that must be kept.
    VYNDataAutoRelease record =
        FromJson(R"({"id": "plugin_gone", "versioned_id": "plugin_gone_v3", "name": "Orphan", "settings": {"k": 1}})");
    VYNSourceAutoRelease source = vyn_load_source(record);
    ASSERT_NE(source.Get(), nullptr);
    // Invalid, with no size, and an update on it does nothing harmful; its settings are still
    // saved back verbatim.
    EXPECT_TRUE(vyn_obj_invalid(source));
    EXPECT_STREQ(vyn_obj_get_id(source), "plugin_gone");
    EXPECT_EQ(vyn_source_get_width(source), 0u);
    vyn_source_update(source, nullptr);
    VYNDataAutoRelease saved = vyn_save_source(source);
    VYNDataAutoRelease settings = vyn_data_get_obj(saved, "settings");
    EXPECT_EQ(vyn_data_get_int(settings, "k"), 1);

    // A registered type gives a valid source, for contrast.
    VYNSourceAutoRelease valid = vyn_source_create(kInput, "Valid", nullptr, nullptr);
    EXPECT_FALSE(vyn_obj_invalid(valid));
}

TEST_F(EngineTest, LoadSourcesLinksSourcesNamedLaterInTheArray)
{
    // Parent names Child, which comes later in the array, and a second "Parent" repeats the
    // first's name.
    VYNDataAutoRelease collection = FromJson(R"({"sources": [
        {"id": "test_composite", "name": "Parent", "settings": {"child": "Child"}},
        {"id": "test_input", "name": "Parent"},
        {"id": "test_input", "name": "Child", "settings": {"text": "kid"}}
    ]})");
    VYNDataArrayAutoRelease array = vyn_data_get_array(collection, "sources");
    /* Loaded sources live as long as someone holds them. */
    struct Seen {
        std::vector<std::string> names;
        // Keeps each loaded source alive until the struct goes out of scope.
        std::vector<VYNSource> held;
    } seen;
    vyn_load_sources(
        array,
        [](void *param, vyn_source_t *source) {
            auto *s = static_cast<Seen *>(param);
            s->names.push_back(vyn_source_get_name(source));
            s->held.emplace_back(source);
        },
        &seen);
    /* The duplicate name was refused; the others all came through. */
    EXPECT_EQ(seen.names, (std::vector<std::string>{"Parent", "Child"}));

    VYNSourceAutoRelease parent = vyn_get_source_by_name("Parent");
    VYNSourceAutoRelease child = vyn_get_source_by_name("Child");
    ASSERT_NE(parent.Get(), nullptr);
    EXPECT_STREQ(vyn_source_get_id(parent), kComposite);
    // The link is resolved even though Child was loaded after Parent.
    EXPECT_EQ(DataOf(parent)->child, child.Get());
    EXPECT_EQ(DataOf(child)->last_text, "kid");
}

TEST_F(EngineTest, EnumerationListsInputsScenesAndAllSeparately)
{
    // One source of each kind plus a private one. Neither the filter nor the private source
    // appears in any list below.
    VYNSourceAutoRelease input = vyn_source_create(kInput, "Input", nullptr, nullptr);
    VYNSourceAutoRelease scene = vyn_source_create(kScene, "Scene", nullptr, nullptr);
    VYNSourceAutoRelease transition = vyn_source_create(kTransition, "Fade", nullptr, nullptr);
    VYNSourceAutoRelease filter = vyn_source_create(kFilter, "Filter", nullptr, nullptr);
    VYNSourceAutoRelease hidden = vyn_source_create_private(kInput, "Private", nullptr);
    VYNSourceAutoRelease second = vyn_source_create(kMedia, "Media", nullptr, nullptr);

    // Inputs, the media source included, in creation order; the scene and the transition are left
    // out.
    EXPECT_EQ(EnumeratedNames(vyn_enum_sources), (std::vector<std::string>{"Input", "Media"}));
    EXPECT_EQ(EnumeratedNames(vyn_enum_scenes), (std::vector<std::string>{"Scene"}));
    // All sources covers scenes and transitions too, still in creation order.
    EXPECT_EQ(EnumeratedNames(vyn_enum_all_sources), (std::vector<std::string>{"Input", "Scene", "Fade", "Media"}));

    /* The callback may stop the walk, and may remove sources under it. */
    int calls = 0;
    // Call 1 removes Input and returns 1<2, true; call 2 removes Scene and returns false. The walk
    // stops there, leaving Fade and Media.
    vyn_enum_all_sources(
        [](void *param, vyn_source_t *source) {
            ++*static_cast<int *>(param);
            vyn_source_remove(source);
            return *static_cast<int *>(param) < 2;
        },
        &calls);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(EnumeratedNames(vyn_enum_all_sources), (std::vector<std::string>{"Fade", "Media"}));
}

TEST_F(EngineTest, ActiveAndShowingPassFromParentToChild)
{
    // Created first, so the parent's settings can resolve it by name.
    VYNSourceAutoRelease child = vyn_source_create(kInput, "Child", nullptr, nullptr);
    VYNDataAutoRelease settings = FromJson(R"({"child": "Child"})");
    VYNSourceAutoRelease parent = vyn_source_create(kComposite, "Parent", settings, nullptr);
    SignalRecorder activated(vyn_get_signal_handler(), "source_activate",
                             [](calldata_t *cd, Recorded &r) { r.pointer = calldata_ptr(cd, "source"); });

    // Putting the parent on channel 0 activates it and, through it, the child.
    vyn_set_output_source(0, parent);
    EXPECT_TRUE(vyn_source_active(parent));
    EXPECT_TRUE(vyn_source_active(child));
    EXPECT_TRUE(vyn_source_showing(child));
    EXPECT_EQ(DataOf(child)->activations, 1);
    // Two activations are recorded: the parent and the child.
    ASSERT_EQ(activated.Count(), 2u);

    /* A second holder of the same state does not activate twice. */
    vyn_source_inc_active(parent);
    EXPECT_EQ(DataOf(child)->activations, 1);
    vyn_source_dec_active(parent);

    /* Swapping the child moves the state. */
    VYNSourceAutoRelease next = vyn_source_create(kInput, "Next", nullptr, nullptr);
    VYNDataAutoRelease change = FromJson(R"({"child": "Next"})");
    // The update swaps the child: the old one deactivates and the new one activates.
    vyn_source_update(parent, change);
    EXPECT_FALSE(vyn_source_active(child));
    EXPECT_TRUE(vyn_source_active(next));
    EXPECT_EQ(DataOf(child)->deactivations, 1);

    vyn_set_output_source(0, nullptr);
    EXPECT_FALSE(vyn_source_active(next));
    EXPECT_FALSE(vyn_source_showing(next));
    /* Unbalanced decrements are refused. */
    vyn_source_dec_active(next);
    EXPECT_FALSE(vyn_source_active(next));
}

TEST_F(EngineTest, CyclesAreRefused)
{
    VYNDataAutoRelease a_settings = FromJson(R"({"child": "B"})");
    VYNDataAutoRelease b_settings = FromJson(R"({"child": "A"})");
    // A is made with no child, so B can point at A without forming a loop.
    VYNSourceAutoRelease a = vyn_source_create(kComposite, "A", nullptr, nullptr);
    VYNSourceAutoRelease b = vyn_source_create(kComposite, "B", b_settings, nullptr);
    ASSERT_EQ(DataOf(b)->child, a.Get());
    /* A showing B would close the loop B -> A -> B. */
    vyn_source_update(a, a_settings);
    EXPECT_EQ(DataOf(a)->child, nullptr);
    VYNDataAutoRelease self = FromJson(R"({"child": "A"})");
    // Pointing a source at itself is refused too.
    vyn_source_update(a, self);
    EXPECT_EQ(DataOf(a)->child, nullptr);
    // Adding itself as an active child returns false.
    EXPECT_FALSE(vyn_source_add_active_child(a, a));
}

TEST_F(EngineTest, AudioSettersSignalTheirValuesOnTheCallingThread)
{
    VYNSourceAutoRelease source = vyn_source_create(kInput, "Audio", nullptr, nullptr);
    signal_handler_t *sh = vyn_source_get_signal_handler(source);
    // Each case names a signal, sets the value on a worker, reads it from the signal data and
    // checks it.
    struct Case {
        const char *signal;
        std::function<void()> set;
        std::function<void(const Recorded &)> check;
        SignalRecorder::Reader read;
    } cases[] = {
        {"mute", [&] { vyn_source_set_muted(source, true); }, [](const Recorded &r) { EXPECT_TRUE(r.flag); },
         [](calldata_t *cd, Recorded &r) { r.flag = calldata_bool(cd, "muted"); }},
        {"volume", [&] { vyn_source_set_volume(source, 0.5f); },
         [](const Recorded &r) { EXPECT_DOUBLE_EQ(r.real, 0.5); },
         [](calldata_t *cd, Recorded &r) { r.real = calldata_float(cd, "volume"); }},
        {"audio_balance", [&] { vyn_source_set_balance_value(source, 0.2f); },
         [](const Recorded &r) { EXPECT_NEAR(r.real, 0.2, 1e-6); },
         [](calldata_t *cd, Recorded &r) { r.real = calldata_float(cd, "balance"); }},
        {"audio_sync", [&] { vyn_source_set_sync_offset(source, 123456789); },
         [](const Recorded &r) { EXPECT_EQ(r.number, 123456789); },
         [](calldata_t *cd, Recorded &r) { r.number = calldata_int(cd, "offset"); }},
        {"audio_monitoring", [&] { vyn_source_set_monitoring_type(source, VYN_MONITORING_TYPE_MONITOR_ONLY); },
         [](const Recorded &r) { EXPECT_EQ(r.number, 1); },
         [](calldata_t *cd, Recorded &r) { r.number = calldata_int(cd, "type"); }},
        {"audio_mixers", [&] { vyn_source_set_audio_mixers(source, 0x21); },
         [](const Recorded &r) { EXPECT_EQ(r.number, 0x21); },
         [](calldata_t *cd, Recorded &r) { r.number = calldata_int(cd, "mixers"); }},
        {"update_flags", [&] { vyn_source_set_flags(source, VYN_SOURCE_FLAG_FORCE_MONO); },
         [](const Recorded &r) { EXPECT_EQ(r.number, VYN_SOURCE_FLAG_FORCE_MONO); },
         [](calldata_t *cd, Recorded &r) { r.number = calldata_int(cd, "flags"); }},
        {"push_to_mute_changed", [&] { vyn_source_enable_push_to_mute(source, true); },
         [](const Recorded &r) { EXPECT_TRUE(r.flag); },
         [](calldata_t *cd, Recorded &r) { r.flag = calldata_bool(cd, "enabled"); }},
        {"push_to_mute_delay", [&] { vyn_source_set_push_to_mute_delay(source, 250); },
         [](const Recorded &r) { EXPECT_EQ(r.number, 250); },
         [](calldata_t *cd, Recorded &r) { r.number = calldata_int(cd, "delay"); }},
        {"push_to_talk_changed", [&] { vyn_source_enable_push_to_talk(source, true); },
         [](const Recorded &r) { EXPECT_TRUE(r.flag); },
         [](calldata_t *cd, Recorded &r) { r.flag = calldata_bool(cd, "enabled"); }},
        {"push_to_talk_delay", [&] { vyn_source_set_push_to_talk_delay(source, 500); },
         [](const Recorded &r) { EXPECT_EQ(r.number, 500); },
         [](calldata_t *cd, Recorded &r) { r.number = calldata_int(cd, "delay"); }},
        {"enable", [&] { vyn_source_set_enabled(source, false); }, [](const Recorded &r) { EXPECT_FALSE(r.flag); },
         [](calldata_t *cd, Recorded &r) { r.flag = calldata_bool(cd, "enabled"); }},
    };
    for (Case &c : cases) {
        // The recorder is made per case, so each count starts at zero and sees only its own
        // signal.
        SignalRecorder rec(sh, c.signal, c.read);
        // The setter runs on a worker; the signal must be recorded on that same thread.
        std::thread::id worker = RunOnWorker(c.set);
        ASSERT_EQ(rec.Count(), 1u) << c.signal;
        EXPECT_EQ(rec.At(0).thread, worker) << c.signal;
        c.check(rec.At(0));
    }
    // After all the cases, each value set is still in place.
    EXPECT_TRUE(vyn_source_muted(source));
    EXPECT_FLOAT_EQ(vyn_source_get_volume(source), 0.5f);
    EXPECT_EQ(vyn_source_get_audio_mixers(source), 0x21u);
    EXPECT_EQ(vyn_source_get_push_to_mute_delay(source), 250u);
    EXPECT_FALSE(vyn_source_enabled(source));

    /* Values outside their range are refused. */
    vyn_source_set_volume(source, -1.0f);
    vyn_source_set_balance_value(source, 1.5f);
    vyn_source_set_monitoring_type(source, (enum vyn_monitoring_type)9);
    EXPECT_FLOAT_EQ(vyn_source_get_volume(source), 0.5f);
    EXPECT_NEAR(vyn_source_get_balance_value(source), 0.2f, 1e-6);
    EXPECT_EQ(vyn_source_get_monitoring_type(source), VYN_MONITORING_TYPE_MONITOR_ONLY);
}

TEST_F(EngineTest, MediaControlsReachTheTypeAndSignal)
{
    VYNSourceAutoRelease media = vyn_source_create(kMedia, "Clip", nullptr, nullptr);
    signal_handler_t *sh = vyn_source_get_signal_handler(media);
    SignalRecorder play(sh, "media_play");
    SignalRecorder pause(sh, "media_pause");
    SignalRecorder stopped(sh, "media_stopped");
    SignalRecorder restart(sh, "media_restart");
    SignalRecorder ended(sh, "media_ended");

    // false plays; true pauses.
    vyn_source_media_play_pause(media, false);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_PLAYING);
    // 90000 is past the 60000 duration, so the time stops at the duration.
    vyn_source_media_set_time(media, 90000);
    EXPECT_EQ(vyn_source_media_get_time(media), 60000);
    EXPECT_EQ(vyn_source_media_get_duration(media), 60000);
    vyn_source_media_play_pause(media, true);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_PAUSED);
    // Stopping resets the time to 0.
    vyn_source_media_stop(media);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_STOPPED);
    EXPECT_EQ(vyn_source_media_get_time(media), 0);
    vyn_source_media_restart(media);
    vyn_source_media_ended(media);
    // Each control emits its own signal exactly once.
    EXPECT_EQ(play.Count(), 1u);
    EXPECT_EQ(pause.Count(), 1u);
    EXPECT_EQ(stopped.Count(), 1u);
    EXPECT_EQ(restart.Count(), 1u);
    EXPECT_EQ(ended.Count(), 1u);

    /* A source without media controls ignores them. */
    VYNSourceAutoRelease plain = vyn_source_create(kInput, "Plain", nullptr, nullptr);
    SignalRecorder plain_play(vyn_source_get_signal_handler(plain), "media_play");
    vyn_source_media_play_pause(plain, false);
    EXPECT_EQ(vyn_source_media_get_state(plain), VYN_MEDIA_STATE_NONE);
    EXPECT_EQ(plain_play.Count(), 0u);
}

TEST_F(EngineTest, DuplicateCopiesSettingsFiltersAndAudio)
{
    VYNDataAutoRelease init = FromJson(R"({"text": "original"})");
    VYNSourceAutoRelease source = vyn_source_create(kInput, "Original", init, nullptr);
    vyn_source_set_volume(source, 0.3f);
    VYNSourceAutoRelease filter = vyn_source_create(kFilter, "Tint", nullptr, nullptr);
    vyn_source_filter_add(source, filter);

    // false makes a listed copy, which needs a free name.
    VYNSourceAutoRelease copy = vyn_source_duplicate(source, "Copy", false);
    ASSERT_NE(copy.Get(), nullptr);
    ASSERT_NE(copy.Get(), source.Get());
    EXPECT_EQ(DataOf(copy)->last_text, "original");
    EXPECT_FLOAT_EQ(vyn_source_get_volume(copy), 0.3f);
    EXPECT_EQ(vyn_source_filter_count(copy), 1u);
    VYNSourceAutoRelease found = vyn_get_source_by_name("Copy");
    EXPECT_EQ(found.Get(), copy.Get());

    /* A private copy may keep the name. */
    VYNSourceAutoRelease priv = vyn_source_duplicate(source, "Original", true);
    ASSERT_NE(priv.Get(), nullptr);
    EXPECT_TRUE(vyn_obj_is_private(priv));
    /* A listed copy under a taken name is refused. */
    EXPECT_EQ(vyn_source_duplicate(source, "Copy", false), nullptr);
}

TEST_F(EngineTest, DuplicatingASceneCopiesItsItems)
{
    VYNSourceAutoRelease input = vyn_source_create(kInput, "Input", nullptr, nullptr);
    vyn_scene_t *scene = vyn_scene_create("Scene");
    ASSERT_NE(vyn_scene_add(scene, input), nullptr);

    // The scene is duplicated through its source.
    VYNSourceAutoRelease copy = vyn_source_duplicate(vyn_scene_get_source(scene), "Scene 2", false);
    ASSERT_NE(copy.Get(), nullptr);
    // Gives the scene behind the copied source, which must be a new one.
    vyn_scene_t *copied = vyn_scene_from_source(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, scene);
    EXPECT_STREQ(vyn_source_get_name(copy), "Scene 2");
    /* A listed copy copies the items' sources too. */
    std::vector<vyn_source_t *> shown;
    // Collects the source of each item in the copy.
    vyn_scene_enum_items(
        copied,
        [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
            static_cast<std::vector<vyn_source_t *> *>(param)->push_back(vyn_sceneitem_get_source(item));
            return true;
        },
        &shown);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_STREQ(vyn_source_get_id(shown[0]), kInput);
    // Both the original and the copied scene are listed.
    EXPECT_EQ(EnumeratedNames(vyn_enum_scenes), (std::vector<std::string>{"Scene", "Scene 2"}));
    // The original scene is a raw handle; the copy is released by its holder.
    vyn_scene_release(scene);
}

TEST_F(EngineTest, TypeRegistryAnswersPerTypeQueries)
{
    std::vector<std::pair<std::string, std::string>> inputs;
    const char *id = nullptr;
    const char *unversioned = nullptr;
    // Steps through the index until the call returns false; each entry gives the versioned and
    // unversioned id.
    for (size_t i = 0; vyn_enum_input_types2(i, &id, &unversioned); i++)
        inputs.emplace_back(id, unversioned);
    // A type with no version suffix has the same id in both places.
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), std::make_pair(std::string(kInput), std::string(kInput))),
              inputs.end());
    EXPECT_NE(std::find(inputs.begin(), inputs.end(),
                        std::make_pair(std::string("test_versioned_v2"), std::string("test_versioned"))),
              inputs.end());
    EXPECT_STREQ(vyn_get_latest_input_type_id("test_versioned"), "test_versioned_v2");
    EXPECT_EQ(vyn_get_latest_input_type_id("no_such_type"), nullptr);

    std::vector<std::string> transitions;
    for (size_t i = 0; vyn_enum_transition_types(i, &id); i++)
        transitions.push_back(id);
    // Exactly these two transition types, in this order.
    EXPECT_EQ(transitions, (std::vector<std::string>{kTransition, kCut}));
    ASSERT_TRUE(vyn_enum_filter_types(0, &id));
    EXPECT_STREQ(id, kFilter);
    // There is only one filter type: index 1 returns false.
    EXPECT_FALSE(vyn_enum_filter_types(1, &id));

    EXPECT_STREQ(vyn_source_get_display_name(kInput), kInput);
    EXPECT_EQ(vyn_source_get_display_name("no_such_type"), nullptr);
    // Exactly the two flags, nothing else.
    EXPECT_EQ(vyn_get_source_output_flags(kMedia), (uint32_t)(VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_CONTROLLABLE_MEDIA));
    EXPECT_EQ(vyn_source_get_icon_type(kInput), VYN_ICON_TYPE_CUSTOM);
    EXPECT_FALSE(vyn_is_source_configurable(kInput));
    // A type without properties returns null.
    EXPECT_EQ(vyn_get_source_properties(kInput), nullptr);

    /* Creating by the unversioned id makes the newest version. */
    VYNSourceAutoRelease versioned = vyn_source_create("test_versioned", "V", nullptr, nullptr);
    EXPECT_STREQ(vyn_source_get_id(versioned), "test_versioned_v2");
    EXPECT_STREQ(vyn_source_get_unversioned_id(versioned), "test_versioned");

    /* Disabling a type marks its flags; enabling clears the mark. */
    vyn_enable_source_type(kMedia, false);
    EXPECT_TRUE(vyn_get_source_output_flags(kMedia) & VYN_SOURCE_CAP_DISABLED);
    vyn_enable_source_type(kMedia, true);
    EXPECT_FALSE(vyn_get_source_output_flags(kMedia) & VYN_SOURCE_CAP_DISABLED);

    /* A second registration of an id is refused and frees its type data. */
    static int freed;
    freed = 0;
    vyn_source_info dup{};
    dup.id = kInput;
    dup.type = VYN_SOURCE_TYPE_INPUT;
    dup.get_name = [](void *) { return "dup"; };
    dup.free_type_data = [](void *) { freed++; };
    // The duplicate registration is refused: free_type_data runs once and the original display
    // name stays.
    vyn_register_source(&dup);
    EXPECT_EQ(freed, 1);
    EXPECT_STREQ(vyn_source_get_display_name(kInput), kInput);
}

TEST_F(EngineTest, InteractionReachesOnlyInteractiveTypes)
{
    VYNSourceAutoRelease input = vyn_source_create(kInput, "Browser", nullptr, nullptr);
    // A zeroed event.
    vyn_mouse_event event{};
    vyn_source_send_mouse_click(input, &event, MOUSE_LEFT, false, 1);
    // With a null event the click is ignored, so only the first click counts.
    vyn_source_send_mouse_click(input, nullptr, MOUSE_LEFT, true, 1);
    EXPECT_EQ(DataOf(input)->mouse_clicks, 1);
    VYNSourceAutoRelease media = vyn_source_create(kMedia, "Media", nullptr, nullptr);
    // The media type is not interactive, so its click count stays 0.
    vyn_source_send_mouse_click(media, &event, MOUSE_LEFT, false, 1);
    EXPECT_EQ(DataOf(media)->mouse_clicks, 0);
}

TEST_F(EngineTest, SourcesSurviveConcurrentCreationRenamesAndReleases)
{
    // Stops the walker once all workers have joined.
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    /* One thread keeps walking the lists and resolving weak references. */
    std::thread walker([&] {
        while (!done) {
            vyn_enum_all_sources(
                [](void *param, vyn_source_t *source) {
                    VYNWeakSourceAutoRelease weak = vyn_source_get_weak_source(source);
                    VYNSource strong = VYNGetStrongRef(weak);
                    // Counts only sources still alive and holding a name.
                    if (strong && vyn_source_get_name(strong))
                        static_cast<std::atomic<int> *>(param)->fetch_add(1);
                    return true;
                },
                &seen);
        }
    });
    std::vector<std::thread> workers;
    // Four workers with 200 rounds each; names built from the thread and round never collide.
    for (int t = 0; t < 4; t++) {
        workers.emplace_back([t] {
            for (int i = 0; i < 200; i++) {
                std::string name = "w" + std::to_string(t) + "-" + std::to_string(i);
                vyn_source_t *source = vyn_source_create(kInput, name.c_str(), nullptr, nullptr);
                ASSERT_NE(source, nullptr);
                vyn_source_set_name(source, (name + " renamed").c_str());
                vyn_source_t *found = vyn_get_source_by_name((name + " renamed").c_str());
                EXPECT_EQ(found, source);
                // The lookup's own reference is dropped here; found is the same source.
                vyn_source_release(found);
                vyn_source_t *filter = vyn_source_create(kFilter, "f", nullptr, nullptr);
                vyn_source_filter_add(source, filter);
                // The source holds the filter; the creator's reference is dropped.
                vyn_source_release(filter);
                vyn_source_set_volume(source, 0.5f);
                // Odd rounds remove the source before releasing it, even rounds only release it.
                if (i % 2)
                    vyn_source_remove(source);
                vyn_source_release(source);
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    done = true;
    walker.join();
    // Repeats until the call returns false, so work queued while draining is also done before the
    // check.
    while (vyn_wait_for_destroy_queue()) {
    }
    // Every source was released, so none may still be listed.
    EXPECT_TRUE(EnumeratedNames(vyn_enum_all_sources).empty());
}

TEST_F(EngineTest, NullHandlesAreAnsweredWithoutACrash)
{
    // Each call gets a null handle and must return without crashing.
    vyn_source_release(nullptr);
    vyn_source_remove(nullptr);
    // A null source reads as removed.
    EXPECT_TRUE(vyn_source_removed(nullptr));
    EXPECT_EQ(vyn_source_get_ref(nullptr), nullptr);
    EXPECT_EQ(vyn_source_get_name(nullptr), nullptr);
    vyn_source_set_name(nullptr, "x");
    EXPECT_EQ(vyn_source_get_settings(nullptr), nullptr);
    vyn_source_update(nullptr, nullptr);
    EXPECT_EQ(vyn_save_source(nullptr), nullptr);
    EXPECT_EQ(vyn_source_get_weak_source(nullptr), nullptr);
    EXPECT_EQ(vyn_weak_source_get_source(nullptr), nullptr);
    EXPECT_TRUE(vyn_weak_source_expired(nullptr));
    vyn_weak_source_release(nullptr);
    vyn_set_output_source(0, nullptr);
    EXPECT_EQ(vyn_source_create(nullptr, "x", nullptr, nullptr), nullptr);
    EXPECT_EQ(vyn_get_source_by_name(nullptr), nullptr);
    vyn_source_set_muted(nullptr, true);
    EXPECT_FALSE(vyn_source_muted(nullptr));
    vyn_source_inc_active(nullptr);
    vyn_source_filter_add(nullptr, nullptr);
    EXPECT_EQ(vyn_source_filter_count(nullptr), 0u);
    vyn_object_release(nullptr);
    EXPECT_TRUE(vyn_obj_invalid(nullptr));
    EXPECT_EQ(vyn_source_duplicate(nullptr, "x", false), nullptr);
    vyn_source_media_play_pause(nullptr, false);
    vyn_load_sources(nullptr, nullptr, nullptr);
    // A null source has an empty missing-files list.
    VYNMissingFilesAutoDestroy files = vyn_source_get_missing_files(nullptr);
    EXPECT_EQ(vyn_missing_files_count(files), 0u);
}
