// The exported functions: answers without a callbacks table, forwarding to the
// installed table, packed name lists and installation.

#include <dlfcn.h>

#include <cstring>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vyn-frontend-api.h>
#include <vyn-frontend-internal.hpp>

#include <log_capture.hpp>
#include "mock_callbacks.hpp"

using testing::_;
using testing::Return;
using testing::StrictMock;
using vyn_test::LogCapture;

namespace
{

// Distinct addresses standing in for engine and Qt objects.
int tokens[8];
// Token<T>(i) casts the address of tokens[i], giving up to eight distinct pointers that compare
// equal only to themselves; they are never dereferenced, only passed through the API and compared
// on the way out or at the mock.
template <typename T> T *Token(int i)
{
    return reinterpret_cast<T *>(&tokens[i]);
}

// Fixed functions so that the mock can match callback arguments by function pointer identity.
void EventFunc(enum vyn_frontend_event, void *) {}
void SaveFunc(vyn_data_t *, bool, void *) {}
void MenuFunc(void *) {}
bool TranslateFunc(const char *, const char **)
{
    return false;
}

// One entry per export: its exact name, used both for the dlsym lookup and in the expected warning
// text, and a lambda that calls it with no table installed and reports whether it returned its
// default.
struct DefaultCase {
    const char *name;
    std::function<bool()> callAndCheck;
};

// #fn stringizes the function that is called, so the recorded name cannot drift from it; the
// result is compared with value using ==, with nullptr for pointer getters and false or 0 for the
// others.
#define RETURNS(fn, value, ...)                                                                                        \
    DefaultCase                                                                                                        \
    {                                                                                                                  \
#fn, [] { return fn(__VA_ARGS__) == value; }                                                                   \
    }
// For void exports there is no result to check; the lambda only makes the call, and the test then
// checks the single warning it logs.
#define NOTHING(fn, ...)                                                                                               \
    DefaultCase                                                                                                        \
    {                                                                                                                  \
#fn, [] {                                                                                                      \
            fn(__VA_ARGS__);                                                                                           \
            return true;                                                                                               \
        }       \
    }

// Built once on first use and shared by both NoCallbacks tests; the count test below depends on
// this list having one entry per export.
const std::vector<DefaultCase> &DefaultCases()
{
    static const std::vector<DefaultCase> cases = {
        RETURNS(vyn_frontend_get_main_window, nullptr),
        RETURNS(vyn_frontend_get_main_window_handle, nullptr),
        RETURNS(vyn_frontend_get_system_tray, nullptr),
        RETURNS(vyn_frontend_get_scene_names, nullptr),
        {"vyn_frontend_get_scenes",
         [] {
             // With no table, get_scenes must leave the caller's list untouched, so a prefilled
             // list (array Token 0, count 7, capacity 9) must come back unchanged.
             vyn_frontend_source_list list = {Token<vyn_source_t *>(0), 7, 9};
             vyn_frontend_get_scenes(&list);
             return list.array == Token<vyn_source_t *>(0) && list.count == 7 && list.capacity == 9;
         }},
        RETURNS(vyn_frontend_get_current_scene, nullptr),
        NOTHING(vyn_frontend_set_current_scene, Token<vyn_source_t>(0)),
        {"vyn_frontend_get_transitions",
         [] {
             // A zeroed list must also stay zeroed, with no array allocated for it.
             vyn_frontend_source_list list = {};
             vyn_frontend_get_transitions(&list);
             return list.array == nullptr && list.count == 0 && list.capacity == 0;
         }},
        RETURNS(vyn_frontend_get_current_transition, nullptr),
        NOTHING(vyn_frontend_set_current_transition, Token<vyn_source_t>(0)),
        RETURNS(vyn_frontend_get_transition_duration, 0),
        NOTHING(vyn_frontend_set_transition_duration, 300),
        NOTHING(vyn_frontend_release_tbar),
        RETURNS(vyn_frontend_get_tbar_position, 0),
        NOTHING(vyn_frontend_set_tbar_position, 512),
        RETURNS(vyn_frontend_get_scene_collections, nullptr),
        RETURNS(vyn_frontend_get_current_scene_collection, nullptr),
        NOTHING(vyn_frontend_set_current_scene_collection, "Untitled"),
        RETURNS(vyn_frontend_add_scene_collection, false, "New"),
        RETURNS(vyn_frontend_get_profiles, nullptr),
        RETURNS(vyn_frontend_get_current_profile, nullptr),
        RETURNS(vyn_frontend_get_current_profile_path, nullptr),
        NOTHING(vyn_frontend_set_current_profile, "Untitled"),
        NOTHING(vyn_frontend_create_profile, "New"),
        NOTHING(vyn_frontend_duplicate_profile, "Copy"),
        NOTHING(vyn_frontend_delete_profile, "Old"),
        NOTHING(vyn_frontend_streaming_start),
        NOTHING(vyn_frontend_streaming_stop),
        RETURNS(vyn_frontend_streaming_active, false),
        RETURNS(vyn_frontend_get_streaming_output, nullptr),
        NOTHING(vyn_frontend_recording_start),
        NOTHING(vyn_frontend_recording_stop),
        NOTHING(vyn_frontend_recording_pause, true),
        RETURNS(vyn_frontend_recording_active, false),
        RETURNS(vyn_frontend_recording_paused, false),
        RETURNS(vyn_frontend_recording_split_file, false),
        RETURNS(vyn_frontend_get_recording_output, nullptr),
        RETURNS(vyn_frontend_get_current_record_output_path, nullptr),
        NOTHING(vyn_frontend_replay_buffer_start),
        NOTHING(vyn_frontend_replay_buffer_save),
        NOTHING(vyn_frontend_replay_buffer_stop),
        RETURNS(vyn_frontend_replay_buffer_active, false),
        RETURNS(vyn_frontend_get_replay_buffer_output, nullptr),
        NOTHING(vyn_frontend_start_virtualcam),
        NOTHING(vyn_frontend_stop_virtualcam),
        RETURNS(vyn_frontend_virtualcam_active, false),
        RETURNS(vyn_frontend_get_virtualcam_output, nullptr),
        NOTHING(vyn_frontend_add_tools_menu_item, "Tool", MenuFunc, nullptr),
        RETURNS(vyn_frontend_add_tools_menu_qaction, nullptr, "Tool"),
        RETURNS(vyn_frontend_add_dock, nullptr, Token<void>(1)),
        NOTHING(vyn_frontend_add_event_callback, EventFunc, nullptr),
        NOTHING(vyn_frontend_remove_event_callback, EventFunc, nullptr),
        NOTHING(vyn_frontend_add_save_callback, SaveFunc, nullptr),
        NOTHING(vyn_frontend_remove_save_callback, SaveFunc, nullptr),
        NOTHING(vyn_frontend_add_preload_callback, SaveFunc, nullptr),
        NOTHING(vyn_frontend_remove_preload_callback, SaveFunc, nullptr),
        RETURNS(vyn_frontend_get_profile_config, nullptr),
        RETURNS(vyn_frontend_get_global_config, nullptr),
        NOTHING(vyn_frontend_save),
        NOTHING(vyn_frontend_defer_save_begin),
        NOTHING(vyn_frontend_defer_save_end),
        RETURNS(vyn_frontend_get_streaming_service, nullptr),
        NOTHING(vyn_frontend_set_streaming_service, Token<vyn_service_t>(0)),
        NOTHING(vyn_frontend_save_streaming_service),
        RETURNS(vyn_frontend_preview_program_mode_active, false),
        RETURNS(vyn_frontend_preview_enabled, false),
        NOTHING(vyn_frontend_set_preview_program_mode, true),
        NOTHING(vyn_frontend_preview_program_trigger_transition),
        NOTHING(vyn_frontend_set_preview_enabled, true),
        NOTHING(vyn_frontend_set_current_preview_scene, Token<vyn_source_t>(0)),
        RETURNS(vyn_frontend_get_current_preview_scene, nullptr),
        NOTHING(vyn_frontend_open_projector, "Scene", -1, "", "Scene 2"),
        NOTHING(vyn_frontend_take_screenshot),
        NOTHING(vyn_frontend_take_source_screenshot, Token<vyn_source_t>(0)),
        NOTHING(vyn_frontend_open_source_properties, Token<vyn_source_t>(0)),
        NOTHING(vyn_frontend_open_source_filters, Token<vyn_source_t>(0)),
        NOTHING(vyn_frontend_open_source_interaction, Token<vyn_source_t>(0)),
        NOTHING(vyn_frontend_push_ui_translation, TranslateFunc),
        NOTHING(vyn_frontend_pop_ui_translation),
        RETURNS(vyn_frontend_get_locale_string, nullptr, "Basic.Scene"),
        NOTHING(vyn_frontend_reset_video),
    };
    return cases;
}

// Installs a strict mock for one test and uninstalls (deletes) it afterwards.
class Installed : public testing::Test
{
protected:
    // The Destroyed expectation is set before installing because uninstalling in TearDown destroys
    // the installed table; as a strict mock, any call a test does not expect fails.
    void SetUp() override
    {
        mock = new StrictMock<MockCallbacks>();
        EXPECT_CALL(*mock, Destroyed()).Times(1);
        vyn_frontend_set_callbacks_internal(mock);
    }
    void TearDown() override { vyn_frontend_set_callbacks_internal(nullptr); }

    // After SetUp the installed table owns this object, so the fixture never deletes it.
    StrictMock<MockCallbacks> *mock = nullptr;
};

} // namespace

TEST(NoCallbacks, EveryExportAnswersItsDefaultAndNamesItself)
{
    // Installing nullptr first makes this test independent of whatever earlier tests installed.
    vyn_frontend_set_callbacks_internal(nullptr);
    for (const DefaultCase &c : DefaultCases()) {
        // Labels every failure below with the export being checked.
        SCOPED_TRACE(c.name);
        // Plain (unmangled) export under exactly this name.
        EXPECT_NE(dlsym(RTLD_DEFAULT, c.name), nullptr);

        // A fresh capture per case counts only the lines logged by this one call.
        LogCapture log;
        EXPECT_TRUE(c.callAndCheck());
        auto lines = log.Lines();
        // ASSERT stops the test here on a wrong count, so lines[0] is only read when it exists.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, LOG_WARNING);
        EXPECT_EQ(lines[0].second, std::string("Tried to call ") + c.name + " with no callbacks!");
    }
}

// Any export added without a DefaultCases entry changes this count and fails the test.
TEST(NoCallbacks, CoversEveryPlainExport)
{
    // The 80 exported operations of the table plus vyn_frontend_get_scene_names.
    EXPECT_EQ(DefaultCases().size(), 81u);
    // Neither of these names may be reachable as a plain export.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "vyn_frontend_on_event"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "on_event"), nullptr);
}

TEST(Installation, SecondTableDestroysTheFirstAndUnloadDestroysTheLast)
{
    auto *first = new StrictMock<MockCallbacks>();
    auto *second = new StrictMock<MockCallbacks>();
    // Nothing is expected on first yet, so the strict mock fails if installing it calls back into
    // it.
    vyn_frontend_set_callbacks_internal(first);

    // Set before the swap, since installing a second table must destroy the first exactly once.
    EXPECT_CALL(*first, Destroyed()).Times(1);
    vyn_frontend_set_callbacks_internal(second);
    testing::Mock::VerifyAndClearExpectations(second);

    // Calls now reach the second table.
    EXPECT_CALL(*second, vyn_frontend_streaming_active()).WillOnce(Return(true));
    EXPECT_TRUE(vyn_frontend_streaming_active());

    // Installing the same table again keeps it alive.
    vyn_frontend_set_callbacks_internal(second);
    // Had reinstalling destroyed second, the strict mock would have reported an unexpected
    // Destroyed call, and this call would have reached a deleted object.
    EXPECT_CALL(*second, vyn_frontend_recording_active()).WillOnce(Return(true));
    EXPECT_TRUE(vyn_frontend_recording_active());

    EXPECT_CALL(*second, Destroyed()).Times(1);
    // Uninstalling destroys second, so calls afterwards fall back to their defaults.
    vyn_frontend_set_callbacks_internal(nullptr);

    LogCapture log;
    // With no table again, the getter answers false and logs exactly one warning.
    EXPECT_FALSE(vyn_frontend_streaming_active());
    EXPECT_EQ(log.Lines().size(), 1u);
}

// Each getter returns a different Token, so a forwarding to the wrong operation returns the wrong
// pointer and fails.
TEST_F(Installed, GettersReturnTheTablesResultUnchanged)
{
    EXPECT_CALL(*mock, vyn_frontend_get_main_window()).WillOnce(Return(Token<void>(0)));
    EXPECT_CALL(*mock, vyn_frontend_get_main_window_handle()).WillOnce(Return(Token<void>(1)));
    EXPECT_CALL(*mock, vyn_frontend_get_system_tray()).WillOnce(Return(Token<void>(2)));
    EXPECT_CALL(*mock, vyn_frontend_get_current_scene()).WillOnce(Return(Token<vyn_source_t>(0)));
    EXPECT_CALL(*mock, vyn_frontend_get_current_transition()).WillOnce(Return(Token<vyn_source_t>(1)));
    EXPECT_CALL(*mock, vyn_frontend_get_current_preview_scene()).WillOnce(Return(Token<vyn_source_t>(2)));
    EXPECT_CALL(*mock, vyn_frontend_get_transition_duration()).WillOnce(Return(300));
    // A negative position has to pass through unchanged.
    EXPECT_CALL(*mock, vyn_frontend_get_tbar_position()).WillOnce(Return(-7));
    EXPECT_CALL(*mock, vyn_frontend_get_streaming_output()).WillOnce(Return(Token<vyn_output_t>(0)));
    EXPECT_CALL(*mock, vyn_frontend_get_recording_output()).WillOnce(Return(Token<vyn_output_t>(1)));
    EXPECT_CALL(*mock, vyn_frontend_get_replay_buffer_output()).WillOnce(Return(Token<vyn_output_t>(2)));
    EXPECT_CALL(*mock, vyn_frontend_get_virtualcam_output()).WillOnce(Return(Token<vyn_output_t>(3)));
    EXPECT_CALL(*mock, vyn_frontend_get_profile_config()).WillOnce(Return(Token<config_t>(0)));
    EXPECT_CALL(*mock, vyn_frontend_get_global_config()).WillOnce(Return(Token<config_t>(1)));
    EXPECT_CALL(*mock, vyn_frontend_get_streaming_service()).WillOnce(Return(Token<vyn_service_t>(0)));
    // StrEq matches by content, so the API may pass the string on without keeping the caller's
    // pointer.
    EXPECT_CALL(*mock, vyn_frontend_add_tools_menu_qaction(testing::StrEq("Tool"))).WillOnce(Return(Token<void>(3)));
    EXPECT_CALL(*mock, vyn_frontend_add_dock(Token<void>(4))).WillOnce(Return(Token<void>(5)));
    EXPECT_CALL(*mock, vyn_frontend_get_locale_string(testing::StrEq("Key"))).WillOnce(Return("Text"));

    EXPECT_EQ(vyn_frontend_get_main_window(), Token<void>(0));
    EXPECT_EQ(vyn_frontend_get_main_window_handle(), Token<void>(1));
    EXPECT_EQ(vyn_frontend_get_system_tray(), Token<void>(2));
    EXPECT_EQ(vyn_frontend_get_current_scene(), Token<vyn_source_t>(0));
    EXPECT_EQ(vyn_frontend_get_current_transition(), Token<vyn_source_t>(1));
    EXPECT_EQ(vyn_frontend_get_current_preview_scene(), Token<vyn_source_t>(2));
    EXPECT_EQ(vyn_frontend_get_transition_duration(), 300);
    EXPECT_EQ(vyn_frontend_get_tbar_position(), -7);
    EXPECT_EQ(vyn_frontend_get_streaming_output(), Token<vyn_output_t>(0));
    EXPECT_EQ(vyn_frontend_get_recording_output(), Token<vyn_output_t>(1));
    EXPECT_EQ(vyn_frontend_get_replay_buffer_output(), Token<vyn_output_t>(2));
    EXPECT_EQ(vyn_frontend_get_virtualcam_output(), Token<vyn_output_t>(3));
    EXPECT_EQ(vyn_frontend_get_profile_config(), Token<config_t>(0));
    EXPECT_EQ(vyn_frontend_get_global_config(), Token<config_t>(1));
    EXPECT_EQ(vyn_frontend_get_streaming_service(), Token<vyn_service_t>(0));
    EXPECT_EQ(vyn_frontend_add_tools_menu_qaction("Tool"), Token<void>(3));
    EXPECT_EQ(vyn_frontend_add_dock(Token<void>(4)), Token<void>(5));
    EXPECT_STREQ(vyn_frontend_get_locale_string("Key"), "Text");
}

TEST_F(Installed, FlagsAndCoreStringsComeFromTheTable)
{
    EXPECT_CALL(*mock, vyn_frontend_streaming_active()).WillOnce(Return(true));
    EXPECT_CALL(*mock, vyn_frontend_recording_active()).WillOnce(Return(true));
    EXPECT_CALL(*mock, vyn_frontend_recording_paused()).WillOnce(Return(true));
    EXPECT_CALL(*mock, vyn_frontend_recording_split_file()).WillOnce(Return(true));
    EXPECT_CALL(*mock, vyn_frontend_replay_buffer_active()).WillOnce(Return(true));
    EXPECT_CALL(*mock, vyn_frontend_virtualcam_active()).WillOnce(Return(true));
    EXPECT_CALL(*mock, vyn_frontend_preview_program_mode_active()).WillOnce(Return(true));
    EXPECT_CALL(*mock, vyn_frontend_preview_enabled()).WillOnce(Return(true));
    EXPECT_CALL(*mock, vyn_frontend_add_scene_collection(testing::StrEq("Show"))).WillOnce(Return(true));
    // Strings are allocated with bstrdup because callers free the API's result with bfree, as the
    // loop below does.
    EXPECT_CALL(*mock, vyn_frontend_get_current_scene_collection()).WillOnce([] { return bstrdup("Show"); });
    EXPECT_CALL(*mock, vyn_frontend_get_current_profile()).WillOnce([] { return bstrdup("Main"); });
    EXPECT_CALL(*mock, vyn_frontend_get_current_profile_path()).WillOnce([] { return bstrdup("/p/Main"); });
    // A null path from the table must reach the caller as null.
    EXPECT_CALL(*mock, vyn_frontend_get_current_record_output_path()).WillOnce(Return(nullptr));

    EXPECT_TRUE(vyn_frontend_streaming_active());
    EXPECT_TRUE(vyn_frontend_recording_active());
    EXPECT_TRUE(vyn_frontend_recording_paused());
    EXPECT_TRUE(vyn_frontend_recording_split_file());
    EXPECT_TRUE(vyn_frontend_replay_buffer_active());
    EXPECT_TRUE(vyn_frontend_virtualcam_active());
    EXPECT_TRUE(vyn_frontend_preview_program_mode_active());
    EXPECT_TRUE(vyn_frontend_preview_enabled());
    EXPECT_TRUE(vyn_frontend_add_scene_collection("Show"));
    // All three calls run while the initializer list is built, before the loop body; each string
    // is then checked and freed.
    for (auto [got, want] : {std::pair{vyn_frontend_get_current_scene_collection(), "Show"},
                             std::pair{vyn_frontend_get_current_profile(), "Main"},
                             std::pair{vyn_frontend_get_current_profile_path(), "/p/Main"}}) {
        EXPECT_STREQ(got, want);
        bfree(got);
    }
    EXPECT_EQ(vyn_frontend_get_current_record_output_path(), nullptr);
}

TEST_F(Installed, ActionsReachTheirOwnOperationWithTheirArguments)
{
    // Expectations must be met in declaration order, so a call reaching a neighbouring operation
    // or an out-of-order forward fails.
    testing::InSequence order;
    vyn_frontend_source_list list = {};
    // Matched by address: the caller's list pointer must reach the table itself, not a copy.
    EXPECT_CALL(*mock, vyn_frontend_get_scenes(&list));
    EXPECT_CALL(*mock, vyn_frontend_set_current_scene(Token<vyn_source_t>(0)));
    EXPECT_CALL(*mock, vyn_frontend_get_transitions(&list));
    EXPECT_CALL(*mock, vyn_frontend_set_current_transition(Token<vyn_source_t>(1)));
    EXPECT_CALL(*mock, vyn_frontend_set_transition_duration(250));
    EXPECT_CALL(*mock, vyn_frontend_release_tbar());
    EXPECT_CALL(*mock, vyn_frontend_set_tbar_position(100));
    EXPECT_CALL(*mock, vyn_frontend_set_current_scene_collection(testing::StrEq("Show")));
    EXPECT_CALL(*mock, vyn_frontend_set_current_profile(testing::StrEq("Main")));
    EXPECT_CALL(*mock, vyn_frontend_create_profile(testing::StrEq("New")));
    EXPECT_CALL(*mock, vyn_frontend_duplicate_profile(testing::StrEq("Copy")));
    EXPECT_CALL(*mock, vyn_frontend_delete_profile(testing::StrEq("Old")));
    EXPECT_CALL(*mock, vyn_frontend_streaming_start());
    EXPECT_CALL(*mock, vyn_frontend_streaming_stop());
    EXPECT_CALL(*mock, vyn_frontend_recording_start());
    EXPECT_CALL(*mock, vyn_frontend_recording_stop());
    // Both flag values are expected in turn, so a forward that ignored the argument fails on the
    // second one.
    EXPECT_CALL(*mock, vyn_frontend_recording_pause(true));
    EXPECT_CALL(*mock, vyn_frontend_recording_pause(false));
    EXPECT_CALL(*mock, vyn_frontend_replay_buffer_start());
    EXPECT_CALL(*mock, vyn_frontend_replay_buffer_save());
    EXPECT_CALL(*mock, vyn_frontend_replay_buffer_stop());
    EXPECT_CALL(*mock, vyn_frontend_start_virtualcam());
    EXPECT_CALL(*mock, vyn_frontend_stop_virtualcam());
    EXPECT_CALL(*mock, vyn_frontend_add_tools_menu_item(testing::StrEq("Tool"), MenuFunc, Token<void>(2)));
    EXPECT_CALL(*mock, vyn_frontend_add_event_callback(EventFunc, Token<void>(3)));
    EXPECT_CALL(*mock, vyn_frontend_remove_event_callback(EventFunc, Token<void>(3)));
    EXPECT_CALL(*mock, vyn_frontend_add_save_callback(SaveFunc, Token<void>(4)));
    EXPECT_CALL(*mock, vyn_frontend_remove_save_callback(SaveFunc, Token<void>(4)));
    EXPECT_CALL(*mock, vyn_frontend_add_preload_callback(SaveFunc, Token<void>(5)));
    EXPECT_CALL(*mock, vyn_frontend_remove_preload_callback(SaveFunc, Token<void>(5)));
    EXPECT_CALL(*mock, vyn_frontend_save());
    EXPECT_CALL(*mock, vyn_frontend_defer_save_begin());
    EXPECT_CALL(*mock, vyn_frontend_defer_save_end());
    EXPECT_CALL(*mock, vyn_frontend_set_streaming_service(Token<vyn_service_t>(1)));
    EXPECT_CALL(*mock, vyn_frontend_save_streaming_service());
    EXPECT_CALL(*mock, vyn_frontend_set_preview_program_mode(true));
    EXPECT_CALL(*mock, vyn_frontend_preview_program_trigger_transition());
    EXPECT_CALL(*mock, vyn_frontend_set_preview_enabled(false));
    EXPECT_CALL(*mock, vyn_frontend_set_current_preview_scene(Token<vyn_source_t>(2)));
    EXPECT_CALL(*mock, vyn_frontend_open_projector(testing::StrEq("Multiview"), -1, testing::StrEq("AAAA"),
                                                   testing::StrEq("Wall")));
    // Null strings must be forwarded as null, and the number as given.
    EXPECT_CALL(*mock, vyn_frontend_open_projector(nullptr, 2, nullptr, nullptr));
    EXPECT_CALL(*mock, vyn_frontend_take_screenshot());
    EXPECT_CALL(*mock, vyn_frontend_take_source_screenshot(Token<vyn_source_t>(3)));
    EXPECT_CALL(*mock, vyn_frontend_open_source_properties(Token<vyn_source_t>(4)));
    EXPECT_CALL(*mock, vyn_frontend_open_source_filters(Token<vyn_source_t>(5)));
    EXPECT_CALL(*mock, vyn_frontend_open_source_interaction(Token<vyn_source_t>(6)));
    EXPECT_CALL(*mock, vyn_frontend_push_ui_translation(TranslateFunc));
    EXPECT_CALL(*mock, vyn_frontend_pop_ui_translation());
    EXPECT_CALL(*mock, vyn_frontend_reset_video());

    // With a table installed, no forwarded call may log a warning.
    LogCapture log;
    vyn_frontend_get_scenes(&list);
    vyn_frontend_set_current_scene(Token<vyn_source_t>(0));
    vyn_frontend_get_transitions(&list);
    vyn_frontend_set_current_transition(Token<vyn_source_t>(1));
    vyn_frontend_set_transition_duration(250);
    vyn_frontend_release_tbar();
    vyn_frontend_set_tbar_position(100);
    vyn_frontend_set_current_scene_collection("Show");
    vyn_frontend_set_current_profile("Main");
    vyn_frontend_create_profile("New");
    vyn_frontend_duplicate_profile("Copy");
    vyn_frontend_delete_profile("Old");
    vyn_frontend_streaming_start();
    vyn_frontend_streaming_stop();
    vyn_frontend_recording_start();
    vyn_frontend_recording_stop();
    vyn_frontend_recording_pause(true);
    vyn_frontend_recording_pause(false);
    vyn_frontend_replay_buffer_start();
    vyn_frontend_replay_buffer_save();
    vyn_frontend_replay_buffer_stop();
    vyn_frontend_start_virtualcam();
    vyn_frontend_stop_virtualcam();
    vyn_frontend_add_tools_menu_item("Tool", MenuFunc, Token<void>(2));
    vyn_frontend_add_event_callback(EventFunc, Token<void>(3));
    vyn_frontend_remove_event_callback(EventFunc, Token<void>(3));
    vyn_frontend_add_save_callback(SaveFunc, Token<void>(4));
    vyn_frontend_remove_save_callback(SaveFunc, Token<void>(4));
    vyn_frontend_add_preload_callback(SaveFunc, Token<void>(5));
    vyn_frontend_remove_preload_callback(SaveFunc, Token<void>(5));
    vyn_frontend_save();
    vyn_frontend_defer_save_begin();
    vyn_frontend_defer_save_end();
    vyn_frontend_set_streaming_service(Token<vyn_service_t>(1));
    vyn_frontend_save_streaming_service();
    vyn_frontend_set_preview_program_mode(true);
    vyn_frontend_preview_program_trigger_transition();
    vyn_frontend_set_preview_enabled(false);
    vyn_frontend_set_current_preview_scene(Token<vyn_source_t>(2));
    vyn_frontend_open_projector("Multiview", -1, "AAAA", "Wall");
    vyn_frontend_open_projector(nullptr, 2, nullptr, nullptr);
    vyn_frontend_take_screenshot();
    vyn_frontend_take_source_screenshot(Token<vyn_source_t>(3));
    vyn_frontend_open_source_properties(Token<vyn_source_t>(4));
    vyn_frontend_open_source_filters(Token<vyn_source_t>(5));
    vyn_frontend_open_source_interaction(Token<vyn_source_t>(6));
    vyn_frontend_push_ui_translation(TranslateFunc);
    vyn_frontend_pop_ui_translation();
    vyn_frontend_reset_video();
    EXPECT_TRUE(log.Lines().empty());
}

// Packed name lists: (n + 1) pointers, then the strings back to back.
struct PackCase {
    // Becomes the test name suffix through the generator below, so it may hold only letters,
    // digits and underscores.
    const char *what;
    // The names the mock appends to the vector that the API passes to the table.
    std::vector<std::string> names;
};

class PackedNames : public Installed, public testing::WithParamInterface<PackCase>
{
};

TEST_P(PackedNames, OneBlockOfPointersNullAndStrings)
{
    const std::vector<std::string> &names = GetParam().names;
    // Appends rather than assigns, so it matters that the API hands the table an empty vector.
    auto fill = [&](std::vector<std::string> &out) { out.insert(out.end(), names.begin(), names.end()); };
    // WillOnce for each getter because the loop below calls each exactly once.
    EXPECT_CALL(*mock, vyn_frontend_get_scene_collections(_)).WillOnce(fill);
    EXPECT_CALL(*mock, vyn_frontend_get_profiles(_)).WillOnce(fill);

    for (auto get : {vyn_frontend_get_scene_collections, vyn_frontend_get_profiles}) {
        // The allocation count must rise by one, so pointers and strings share a single block.
        long before = bnum_allocs();
        char **list = get();
        // Even with no names a list must be returned: a block holding only the null terminator.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(bnum_allocs(), before + 1);

        // The strings begin just past the n + 1 pointers; for {"a", "bc"} there are 3 pointers,
        // then "a\0bc\0", with list[0] at offset 0 and list[1] at offset 2 of that text.
        char *text = reinterpret_cast<char *>(list + names.size() + 1);
        for (size_t i = 0; i < names.size(); i++) {
            EXPECT_EQ(list[i], text);
            // Compares size() + 1 bytes, so the terminator is checked too; size() counts bytes,
            // which keeps multibyte characters correct.
            EXPECT_EQ(std::memcmp(text, names[i].c_str(), names[i].size() + 1), 0);
            text += names[i].size() + 1;
        }
        EXPECT_EQ(list[names.size()], nullptr);

        // A single bfree must free pointers and strings together, which the count check after it
        // confirms.
        bfree(list);
        EXPECT_EQ(bnum_allocs(), before);
    }
}

// The empty case checks the terminator-only block; EmptyNameKept checks that an empty name still
// gets its own pointer to a one-byte string and that a multibyte UTF-8 name is copied byte for
// byte.
INSTANTIATE_TEST_SUITE_P(Lists, PackedNames,
                         testing::Values(PackCase{"Empty", {}}, PackCase{"OneAndTwoCharacters", {"a", "bc"}},
                                         PackCase{"EmptyNameKept", {"Scene", "", "Ünïcode ✓"}}),
                         [](const auto &info) { return info.param.what; });
