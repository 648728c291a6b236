/* Filters on sources. */

#include <algorithm>
#include <utility>

#include "engine_test_env.hpp"
#include "filter_names.hpp"
#include "log_capture.hpp"

using namespace engine_test;
using vyn_test::FilterNames;

namespace
{

// Every test starts with "Camera" holding the filters A, B and C in that order.
class FilterTest : public EngineTest
{
protected:
    VYNSourceAutoRelease source;

    void SetUp() override
    {
        EngineTest::SetUp();
        source = vyn_source_create(kInput, "Camera", nullptr, nullptr);
        for (const char *name : {"A", "B", "C"}) {
            VYNSourceAutoRelease filter = vyn_source_create(kFilter, name, nullptr, nullptr);
            // The local reference to each filter ends with the loop iteration. From then on the
            // source's filter list keeps the filter alive.
            vyn_source_filter_add(source, filter);
        }
    }

    void TearDown() override
    {
        // Releasing the source before the engine's teardown frees it and its filters while the
        // engine is still running.
        source = nullptr;
        EngineTest::TearDown();
    }

    // Lookup is scoped to this source and returns a new reference, which the wrapper releases.
    VYNSourceAutoRelease Filter(const char *name) { return vyn_source_get_filter_by_name(source, name); }
};

} // namespace

TEST_F(FilterTest, AddAndRemoveSignalTheParentWithTheFilter)
{
    signal_handler_t *sh = vyn_source_get_signal_handler(source);
    // Both recorders store the "filter" pointer that the signal carries, so the test can check
    // which filter each signal named.
    auto read = [](calldata_t *cd, Recorded &r) { r.pointer = calldata_ptr(cd, "filter"); };
    SignalRecorder added(sh, "filter_add", read);
    SignalRecorder removed(sh, "filter_remove", read);

    VYNSourceAutoRelease d = vyn_source_create(kFilter, "D", nullptr, nullptr);
    vyn_source_filter_add(source, d);
    ASSERT_EQ(added.Count(), 1u);
    EXPECT_EQ(added.At(0).pointer, d.Get());
    EXPECT_EQ(FilterNames(source), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(vyn_filter_get_parent(d), source.Get());

    /* A filter belongs to one source; a non-filter is no filter. */
    VYNSourceAutoRelease other = vyn_source_create(kInput, "Other", nullptr, nullptr);
    // d already belongs to Camera, so adding it to Other is ignored. Adding the input "Other" as a
    // filter of Camera is ignored too, as the counts show.
    vyn_source_filter_add(other, d);
    EXPECT_EQ(vyn_source_filter_count(other), 0u);
    vyn_source_filter_add(source, other);
    EXPECT_EQ(vyn_source_filter_count(source), 4u);
    vyn_source_filter_add(d, d);

    vyn_source_filter_remove(source, d);
    ASSERT_EQ(removed.Count(), 1u);
    EXPECT_EQ(removed.At(0).pointer, d.Get());
    EXPECT_EQ(vyn_filter_get_parent(d), nullptr);
    // Removing a filter that is no longer attached sends no second signal.
    vyn_source_filter_remove(source, d);
    EXPECT_EQ(removed.Count(), 1u);
    /* Free again, it can join another source. */
    vyn_source_filter_add(other, d);
    EXPECT_EQ(vyn_source_filter_count(other), 1u);
}

// Filters are not found by the global name lookup. Two filters named "A" on different sources stay
// distinct objects.
TEST_F(FilterTest, FiltersAreNotListedAndNamesArePerSource)
{
    VYNSourceAutoRelease other = vyn_source_create(kInput, "Other", nullptr, nullptr);
    VYNSourceAutoRelease a2 = vyn_source_create(kFilter, "A", nullptr, nullptr);
    ASSERT_NE(a2.Get(), nullptr);
    vyn_source_filter_add(other, a2);
    EXPECT_EQ(vyn_get_source_by_name("A"), nullptr);
    VYNSourceAutoRelease camera_a = Filter("A");
    EXPECT_NE(camera_a.Get(), a2.Get());
    EXPECT_EQ(vyn_source_get_filter_by_name(source, "Z"), nullptr);
}

TEST_F(FilterTest, OrderMovesFollowTheListAndSignalOnlyOnChange)
{
    SignalRecorder reorder(vyn_source_get_signal_handler(source), "reorder_filters");
    struct Case {
        const char *filter;
        enum vyn_order_movement movement;
        std::vector<std::string> expected;
        bool signals;
    } cases[] = {
        {"C", VYN_ORDER_MOVE_UP, {"A", "C", "B"}, true},     {"A", VYN_ORDER_MOVE_UP, {"A", "C", "B"}, false},
        {"A", VYN_ORDER_MOVE_DOWN, {"C", "A", "B"}, true},   {"B", VYN_ORDER_MOVE_TOP, {"B", "C", "A"}, true},
        {"B", VYN_ORDER_MOVE_BOTTOM, {"C", "A", "B"}, true}, {"B", VYN_ORDER_MOVE_DOWN, {"C", "A", "B"}, false},
    };
    // The cases run one after another on the same list, each starting from the result of the one
    // before. The expected signal count grows only for cases that change the order. For example,
    // moving A up when it is already on top signals nothing.
    size_t signals = 0;
    for (const Case &c : cases) {
        VYNSourceAutoRelease filter = Filter(c.filter);
        vyn_source_filter_set_order(source, filter, c.movement);
        EXPECT_EQ(FilterNames(source), c.expected) << c.filter << " " << c.movement;
        signals += c.signals ? 1 : 0;
        EXPECT_EQ(reorder.Count(), signals) << c.filter << " " << c.movement;
    }
    // Moving a filter that is not attached to Camera must send no reorder signal.
    VYNSourceAutoRelease stranger = vyn_source_create(kFilter, "Stranger", nullptr, nullptr);
    vyn_source_filter_set_order(source, stranger, VYN_ORDER_MOVE_TOP);
    EXPECT_EQ(reorder.Count(), signals);
}

// The enable and rename signals come from the filter's own handler. After a rename, the per-source
// lookup finds the same object under the new name.
TEST_F(FilterTest, EnableSignalsAndFilterRenameSignals)
{
    VYNSourceAutoRelease b = Filter("B");
    SignalRecorder enable(vyn_source_get_signal_handler(b), "enable",
                          [](calldata_t *cd, Recorded &r) { r.flag = calldata_bool(cd, "enabled"); });
    SignalRecorder rename(vyn_source_get_signal_handler(b), "rename",
                          [](calldata_t *cd, Recorded &r) { r.text = calldata_get_string(cd, "new_name"); });
    vyn_source_set_enabled(b, false);
    ASSERT_EQ(enable.Count(), 1u);
    EXPECT_FALSE(enable.At(0).flag);
    EXPECT_FALSE(vyn_source_enabled(b));
    vyn_source_set_name(b, "Renamed");
    ASSERT_EQ(rename.Count(), 1u);
    EXPECT_EQ(rename.At(0).text, "Renamed");
    VYNSourceAutoRelease renamed = Filter("Renamed");
    EXPECT_EQ(renamed.Get(), b.Get());
}

TEST_F(FilterTest, BackupAndRestorePutBackExactlyThatState)
{
    VYNSourceAutoRelease b = Filter("B");
    vyn_source_set_enabled(b, false);
    // The backup holds all three filters, including B's disabled state.
    VYNDataArrayAutoRelease backup = vyn_source_backup_filters(source);
    ASSERT_EQ(vyn_data_array_count(backup), 3u);

    /* Change everything, then restore. */
    vyn_source_filter_remove(source, b);
    VYNSourceAutoRelease extra = vyn_source_create(kFilter, "Extra", nullptr, nullptr);
    vyn_source_filter_add(source, extra);
    VYNSourceAutoRelease a = Filter("A");
    vyn_source_filter_set_order(source, a, VYN_ORDER_MOVE_BOTTOM);

    // Restoring undoes the removal of B, the new "Extra" filter and the move of A. The list ends
    // as exactly A, B, C with B still disabled.
    vyn_source_restore_filters(source, backup);
    EXPECT_EQ(FilterNames(source), (std::vector<std::string>{"A", "B", "C"}));
    VYNSourceAutoRelease restored_b = Filter("B");
    EXPECT_FALSE(vyn_source_enabled(restored_b));
    VYNSourceAutoRelease restored_a = Filter("A");
    EXPECT_TRUE(vyn_source_enabled(restored_a));
}

TEST_F(FilterTest, CopiesGetUniqueNamesOnTheDestination)
{
    // Dst already holds its own "B", so the copied B must be renamed "B 2". Copied filters are
    // added after the ones already there.
    VYNSourceAutoRelease dst = vyn_source_create(kInput, "Dst", nullptr, nullptr);
    VYNSourceAutoRelease own = vyn_source_create(kFilter, "B", nullptr, nullptr);
    vyn_source_filter_add(dst, own);

    vyn_source_copy_filters(dst, source);
    EXPECT_EQ(FilterNames(dst), (std::vector<std::string>{"B", "A", "B 2", "C"}));
    /* The source keeps its own filters. */
    EXPECT_EQ(FilterNames(source), (std::vector<std::string>{"A", "B", "C"}));

    VYNSourceAutoRelease c = Filter("C");
    // A second copy of C collides with the first copied "C" and becomes "C 2", which brings dst to
    // five filters.
    vyn_source_copy_single_filter(dst, c);
    EXPECT_EQ(FilterNames(dst).back(), "C 2");

    /* Copying onto itself or copying a non-filter changes nothing. */
    vyn_source_copy_filters(source, source);
    vyn_source_copy_single_filter(dst, source);
    EXPECT_EQ(vyn_source_filter_count(source), 3u);
    EXPECT_EQ(vyn_source_filter_count(dst), 5u);
}

TEST_F(FilterTest, FiltersGoWithTheirSource)
{
    // Drops the test's references to both A and Camera. After the destroy queue drains, the
    // expired weak reference shows that A was destroyed along with its source.
    VYNSourceAutoRelease a = Filter("A");
    VYNWeakSourceAutoRelease weak_a = vyn_source_get_weak_source(a);
    a = nullptr;
    source = nullptr;
    vyn_wait_for_destroy_queue();
    EXPECT_TRUE(vyn_weak_source_expired(weak_a));
}

namespace
{

/* Types by what they produce or work on, beside the shared test types. */
constexpr const char *kAudioInput = "filter_test_audio_input";
constexpr const char *kVideoInput = "filter_test_video_input";
constexpr const char *kAsyncInput = "filter_test_async_input";
constexpr const char *kAudioFilter = "filter_test_audio_filter";
constexpr const char *kAsyncFilter = "filter_test_async_filter";
constexpr const char *kAVFilter = "filter_test_av_filter";
constexpr const char *kAsyncAudioFilter = "filter_test_async_audio_filter";

// Registers a minimal type whose instance data is the source itself. Only the kind and the output
// flags differ between these types, and the flags decide which filters each can run.
void RegisterKind(const char *id, enum vyn_source_type type, uint32_t flags)
{
    vyn_source_info info{};
    info.id = id;
    info.type = type;
    info.output_flags = flags;
    info.get_name = [](void *) { return "Filter test type"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    vyn_register_source(&info);
}

class FilterCompatibilityTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        RegisterKind(kAudioInput, VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_AUDIO);
        RegisterKind(kVideoInput, VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_VIDEO);
        RegisterKind(kAsyncInput, VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_AUDIO);
        RegisterKind(kAudioFilter, VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_AUDIO);
        RegisterKind(kAsyncFilter, VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_ASYNC_VIDEO);
        RegisterKind(kAVFilter, VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO);
        RegisterKind(kAsyncAudioFilter, VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_ASYNC | VYN_SOURCE_AUDIO);

        /* One filter of each kind, named after what it works on. */
        all = vyn_source_create(kAsyncInput, "All", nullptr, nullptr);
        for (auto [type, name] : {std::pair{kFilter, "Video"},
                                  {kAudioFilter, "Audio"},
                                  {kAsyncFilter, "Async"},
                                  {kAVFilter, "AV"},
                                  {kAsyncAudioFilter, "AsyncAudio"}}) {
            VYNSourceAutoRelease filter = vyn_source_create(type, name, nullptr, nullptr);
            vyn_source_filter_add(all, filter);
        }
        ASSERT_EQ(vyn_source_filter_count(all), 5u);
    }

    void TearDown() override
    {
        all = nullptr;
        EngineTest::TearDown();
    }

    VYNSourceAutoRelease all;

    // Each case pairs a source type with the filters of "All" it can run, in the order of "All".
    // For example, kInput (video and audio) runs Video, Audio, AV and AsyncAudio but not Async.
    // kMedia (asynchronous video only) runs just Video and Async.
    struct Case {
        const char *type;
        std::vector<std::string> runs;
    };
    /* What each kind of source can run of the filters of "All". */
    const std::vector<Case> cases = {
        {kVideoInput, {"Video"}},
        {kAudioInput, {"Audio", "AsyncAudio"}},
        {kInput, {"Video", "Audio", "AV", "AsyncAudio"}},
        {kMedia, {"Video", "Async"}},
        {kAsyncInput, {"Video", "Audio", "Async", "AV", "AsyncAudio"}},
        {kScene, {"Video"}},
    };
};

} // namespace

TEST_F(FilterCompatibilityTest, CopiesGiveASourceOnlyTheFiltersItCanRun)
{
    // n goes up twice per case, so every destination source gets a unique name.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        std::string name = "All filters " + std::to_string(n++);
        VYNSourceAutoRelease dst = vyn_source_create(c.type, name.c_str(), nullptr, nullptr);
        vyn_source_copy_filters(dst, all);
        EXPECT_EQ(FilterNames(dst), c.runs);

        name = "One by one " + std::to_string(n++);
        VYNSourceAutoRelease single = vyn_source_create(c.type, name.c_str(), nullptr, nullptr);
        for (const std::string &filter : FilterNames(all)) {
            VYNSourceAutoRelease f = vyn_source_get_filter_by_name(all, filter.c_str());
            // vyn_source_filter_compatible must agree with the case's list for each filter. The
            // single copy after it must then add exactly the filters it reports as compatible.
            EXPECT_EQ(vyn_source_filter_compatible(single, f),
                      std::find(c.runs.begin(), c.runs.end(), filter) != c.runs.end())
                << filter;
            vyn_source_copy_single_filter(single, f);
        }
        EXPECT_EQ(FilterNames(single), c.runs);
    }
}

TEST_F(FilterCompatibilityTest, ASkippedFilterIsNamedInTheLog)
{
    VYNSourceAutoRelease colour = vyn_source_create(kVideoInput, "Colour", nullptr, nullptr);
    VYNSourceAutoRelease mic = vyn_source_create(kAudioInput, "Mic", nullptr, nullptr);
    VYNSourceAutoRelease camera = vyn_source_create(kInput, "Camera", nullptr, nullptr);

    // The capture stays active across all three bulk copies. Each skipped filter must log a
    // warning naming the filter, its type id, the destination and the capability the destination
    // lacks.
    vyn_test::LogCapture log;
    vyn_source_copy_filters(colour, all);
    vyn_source_copy_filters(mic, all);
    vyn_source_copy_filters(camera, all);
    EXPECT_TRUE(log.Contains("Filter 'Audio' (filter_test_audio_filter) was not copied to source 'Colour', "
                             "which has no audio",
                             LOG_WARNING));
    EXPECT_TRUE(
        log.Contains("Filter 'Video' (test_filter) was not copied to source 'Mic', which has no video", LOG_WARNING));
    EXPECT_TRUE(log.Contains("Filter 'Async' (filter_test_async_filter) was not copied to source 'Camera', "
                             "which has no asynchronous video",
                             LOG_WARNING));
    // Camera produces video, so the video filter is copied to it and logs no warning.
    EXPECT_FALSE(log.Contains("Filter 'Video' (test_filter) was not copied to source 'Camera', which has no video"));
}

TEST_F(FilterCompatibilityTest, ADuplicateLeavesBehindTheFiltersItsSourceCannotRun)
{
    /* A collection written before copies were checked may give a source a
     * filter of a kind it does not produce: it stays where it was loaded. */
    VYNDataAutoRelease data = vyn_data_create_from_json(R"({"id": "filter_test_video_input", "name": "Colour",
        "filters": [{"id": "filter_test_audio_filter", "name": "Gain"}, {"id": "test_filter", "name": "Tint"}]})");
    // Loading keeps both filters, even though the video-only source cannot run the audio filter
    // "Gain".
    VYNSourceAutoRelease colour = vyn_load_source(data);
    ASSERT_NE(colour.Get(), nullptr);
    EXPECT_EQ(FilterNames(colour), (std::vector<std::string>{"Gain", "Tint"}));

    // Duplicating copies only the filters the copy can run. "Gain" stays on the original, which
    // keeps both.
    VYNSourceAutoRelease copy = vyn_source_duplicate(colour, "Colour 2", false);
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_EQ(FilterNames(copy), std::vector<std::string>{"Tint"});
    EXPECT_EQ(FilterNames(colour), (std::vector<std::string>{"Gain", "Tint"}));
}
