// A collection that the window's start-up loads and a save writes again at
// once keeps every record the load took in; a record it drops, and a value
// it replaces, is named in the log with the reason. Each fixture under
// data/round-trip/ holds records of one family.

#include "collection_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>
#include <util/bmem.h>
#include <util/json-numbers.h>

#include "file_text.hpp"
#include "log_capture.hpp"

namespace
{

using nlohmann::json;

enum class Expect {
    Kept,    // the save holds what the fixture holds there (and may add keys)
    Holds,   // the save holds `saved` there (and may add keys)
    Dropped, // the save holds nothing there
};

struct RoundTripCase {
    const char *fixture;
    // Where the record is: keys, "[name]" for the element of an array with
    // that "name", or an index.
    const char *path;
    Expect expect;
    // Where the save holds it, when that differs (a record named anew).
    const char *savedPath;
    // JSON text, for Expect::Holds.
    const char *saved;
    // A text of the log line that names the replacement or the drop.
    const char *log;
};

// clang-format off
const RoundTripCase Cases[] = {
    // A transition of a type this build lacks, with the quick transition that
    // uses it, keeps its place and settings.
    {"transitions.json", "/transitions/[Wipe]", Expect::Kept, nullptr, nullptr, nullptr},
    {"transitions.json", "/transitions", Expect::Holds, nullptr,
     R"j([{"name": "Red"}, {"name": "Wipe"}, {"name": "Blue"}, {"name": "Imported Fade"}, {"name": "Red (2)"}])j",
     nullptr},
    // One of a type that has no properties (an importer writes them) is the
    // collection's as well.
    {"transitions.json", "/transitions/[Imported Fade]", Expect::Kept, nullptr, nullptr, nullptr},
    {"transitions.json", "/quick_transitions/[Wipe]", Expect::Kept, nullptr, nullptr, nullptr},
    {"transitions.json", "/quick_transitions", Expect::Holds, nullptr,
     R"j([{"name": "Red"}, {"name": "Wipe"}, {"name": "Blue"}])j", nullptr},
    {"transitions.json", "/current_transition", Expect::Holds, nullptr, R"j("Fade")j",
     "The current transition 'Wipe' is not in the list; 'Fade' takes its place"},
    // A record of a type that is no transition, and a quick transition of a
    // transition the collection does not hold.
    {"transitions.json", "/transitions/[Tinted]", Expect::Dropped, nullptr, nullptr,
     "Transition 'Tinted': its type 'color_filter' is no transition; it is left out"},
    {"transitions.json", "/quick_transitions/[Gone]", Expect::Dropped, nullptr, nullptr,
     "Quick transition 3 names the transition 'Gone', which the collection does not hold; it is left out"},
    {"transitions.json", "/quick_transitions/4", Expect::Dropped, nullptr, nullptr,
     "Quick transition with 'Red' has no id; it is left out"},
    // A second transition of one name is named anew.
    {"transitions.json", "/transitions/5", Expect::Holds, "/transitions/[Red (2)]",
     R"j({"id": "fade_to_color_transition", "settings": {"color": 4278255360, "switch_point": 50}})j",
     "Transition 'Red' is loaded as 'Red (2)': the list already holds that name"},
    // Durations past what the program uses.
    {"transitions.json", "/transition_duration", Expect::Holds, nullptr, "300",
     "The transition duration 999999 ms cannot be used; 300 ms takes its place"},
    {"transitions.json", "/quick_transitions/[Blue]/duration", Expect::Holds, nullptr, "300",
     "Quick transition 4 with 'Blue': its duration 99999 ms cannot be used; 300 ms takes its place"},

    // A scene among a source's filters is no filter (the one of a type this
    // build lacks keeps its place), and does not become a scene either.
    {"sources.json", "/sources/[Cam]/filters", Expect::Holds, nullptr, R"j([{"name": "Tint"}, {"name": "Blur"}])j",
     "'Stray' in the filters of 'Cam' is a scene (scene), not a filter; it is left out"},
    {"sources.json", "/sources/[Cam]/filters/[Stray]", Expect::Dropped, "/sources/[Stray]", nullptr, nullptr},
    {"sources.json", "/scene_order", Expect::Holds, nullptr, R"j([{"name": "Scene"}])j",
     "The scene order names 'Ghost', which the collection does not hold; the name is left out"},
    // A filter outside any source's filters, and a source no scene shows.
    {"sources.json", "/sources/[Loose]", Expect::Dropped, nullptr, nullptr,
     "'Loose' is a filter (color_filter) outside any source's filters; it is left out"},
    {"sources.json", "/sources/[Spare]", Expect::Dropped, nullptr, nullptr,
     "'Spare' (collection_test_input) is shown in no scene; it is left out"},
    // A source without a name takes one, and its item follows.
    {"sources.json", "/sources/[]", Expect::Holds, "/sources/[Collection test input]",
     R"j({"id": "collection_test_input", "settings": {"marker": "nameless"}})j",
     "a source of type 'collection_test_input' without a name is loaded as 'Collection test input'"},
    {"sources.json", "/sources/[Scene]/settings/items/[]", Expect::Holds,
     "/sources/[Scene]/settings/items/[Collection test input]", R"j({"id": 2})j", nullptr},
    // Hotkey bindings of names nothing registered here; a binding of a key
    // this build does not know.
    {"sources.json", "/sources/[Pad]/hotkeys/plugin.pad_trigger", Expect::Kept, nullptr, nullptr, nullptr},
    {"sources.json", "/sources/[Scene]/hotkeys/libvyn.show_scene_item.Nobody", Expect::Kept, nullptr, nullptr,
     nullptr},
    {"sources.json", "/sources/[Pad]/hotkeys/libvyn.push-to-talk", Expect::Holds, nullptr, "[]",
     "hotkey 'libvyn.push-to-talk': the key 'VYN_KEY_JOYSTICK_9' is unknown here; its binding is left out"},
    // An item's show transition of a type this build lacks; a duration below 0.
    {"sources.json", "/sources/[Scene]/settings/items/[Cam]/show_transition", Expect::Kept, nullptr, nullptr,
     nullptr},
    {"sources.json", "/sources/[Scene]/settings/items/[Cam]/hide_transition", Expect::Holds, nullptr,
     R"j({"duration": 0})j", "the hide transition's duration -5 ms cannot be kept; 0 takes its place"},
    // Data of a plug-in not loaded in this run; the virtual camera's choice
    // where it is not available.
    {"sources.json", "/modules/absent_plugin", Expect::Kept, nullptr, nullptr, nullptr},
    {"sources.json", "/virtual-camera", Expect::Kept, nullptr, nullptr, nullptr},
    // Keys of a newer version or of another tool.
    {"sources.json", "/newer_version_layout", Expect::Kept, nullptr, nullptr, nullptr},
    {"sources.json", "/other_tool_note", Expect::Kept, nullptr, nullptr, nullptr},

    // Numbers past the float range, and nulls written for them, give way to
    // the defaults: no item vanishes.
    {"numbers.json", "/sources/[Scene]/settings/items/[Far]/pos", Expect::Holds, nullptr, R"j({"x": 0, "y": 10})j",
     "item 'Far' of 'Scene': position x 1e+39 cannot be kept as a float; 0 takes its place"},
    {"numbers.json", "/sources/[Scene]/settings/items/[Huge]/scale", Expect::Holds, nullptr, R"j({"x": 1, "y": 1})j",
     "item 'Huge' of 'Scene': scale y -1e+39 cannot be kept as a float; 1 takes its place"},
    {"numbers.json", "/sources/[Scene]/settings/items/[Huge]/rot", Expect::Holds, nullptr, "0",
     "item 'Huge' of 'Scene': rotation 1e+39 cannot be kept as a float; 0 takes its place"},
    {"numbers.json", "/sources/[Scene]/settings/items/[Boxed]/bounds", Expect::Holds, nullptr,
     R"j({"x": 0, "y": 400})j", "item 'Boxed' of 'Scene': bounds x 1e+300 cannot be kept as a float; 0 takes its place"},
    {"numbers.json", "/sources/[Scene]/settings/items/[Nulled]/scale", Expect::Holds, nullptr, R"j({"x": 1, "y": 1})j",
     "item 'Nulled' of 'Scene': scale x null cannot be kept as a float; 1 takes its place"},
    {"numbers.json", "/sources/[Far]/volume", Expect::Holds, nullptr, "20",
     "'Far': the volume 1e+39 cannot be used; the loudest volume, 20, takes its place"},
    {"numbers.json", "/sources/[Far]/balance", Expect::Holds, nullptr, "0.5",
     "'Far': the balance 1e+39 cannot be used; the balance stays centred (0.5)"},
    {"numbers.json", "/sources/[Huge]/sync", Expect::Holds, nullptr, "0",
     "'Huge': the sync 1.5e+30 cannot be used; the sync offset stays 0"},
    {"numbers.json", "/sources/[Boxed]/volume", Expect::Holds, nullptr, "1",
     "'Boxed': the volume null cannot be used; the volume stays 1"},

    // A number past the range of a double leaves the collection readable:
    // it reads as the largest double, which the values that cannot hold it
    // replace in their turn.
    {"out-of-range.json", "/sources/[Near]", Expect::Kept, nullptr, nullptr, nullptr},
    {"out-of-range.json", "/sources/[Far]/settings", Expect::Holds, nullptr,
     R"j({"marker": "far", "level": 1.7976931348623157e308})j",
     "line 12: the number 1e400 under 'level' is past the range of a number; 1.7976931348623157e+308 takes its place"},
    {"out-of-range.json", "/sources/[Scene]/settings/items/[Far]/pos", Expect::Holds, nullptr,
     R"j({"x": 0, "y": 10})j", "item 'Far' of 'Scene': position x 1.79769e+308 cannot be kept as a float"},
    {"out-of-range.json", "/sources/[Scene]/settings/items/[Far]/scale", Expect::Holds, nullptr,
     R"j({"x": 2, "y": 1})j",
     "line 9: the number -1e999 under 'y' is past the range of a number; -1.7976931348623157e+308 takes its place"},
    {"out-of-range.json", "/sources/[Far]/volume", Expect::Holds, nullptr, "20",
     "'Far': the volume 1.79769e+308 cannot be used; the loudest volume, 20, takes its place"},
};
// clang-format on

// The fixture as the program reads it: a number past the range of a double
// as the largest one.
json ParseFixture(const std::string &text)
{
    char *inRange = json_numbers_in_range(text.data(), text.size(), nullptr, nullptr);
    json parsed = json::parse(inRange ? inRange : text.c_str());
    bfree(inRange);
    return parsed;
}

// The value at `path`, or null when there is none.
const json *Find(const json &root, const std::string &path)
{
    const json *at = &root;
    size_t start = 1;
    while (at && start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.size() >= 2 && segment.front() == '[' && segment.back() == ']') {
            std::string name = segment.substr(1, segment.size() - 2);
            const json *found = nullptr;
            for (size_t i = 0; at->is_array() && i < at->size() && !found; i++) {
                const json &element = (*at)[i];
                if (element.is_object() && element.value("name", std::string()) == name)
                    found = &element;
            }
            at = found;
        } else if (at->is_array()) {
            size_t index = std::stoul(segment);
            at = index < at->size() ? &(*at)[index] : nullptr;
        } else {
            at = at->is_object() && at->contains(segment) ? &(*at)[segment] : nullptr;
        }
    }
    return at;
}

// Whether `saved` holds `expected`: the same scalars, arrays of the same
// length whose elements hold those expected, objects with every key expected.
bool Holds(const json &saved, const json &expected)
{
    if (expected.is_object()) {
        if (!saved.is_object())
            return false;
        for (const auto &[key, value] : expected.items()) {
            if (!saved.contains(key) || !Holds(saved[key], value))
                return false;
        }
        return true;
    }
    if (expected.is_array()) {
        if (!saved.is_array() || saved.size() != expected.size())
            return false;
        for (size_t i = 0; i < expected.size(); i++) {
            if (!Holds(saved[i], expected[i]))
                return false;
        }
        return true;
    }
    return saved == expected;
}

// Whether a line of the log holds the text.
bool Logged(const vyn_test::LogCapture &log, const std::string &text)
{
    for (const auto &[level, line] : log.Lines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

class CollectionRoundTrip : public CollectionTest, public testing::WithParamInterface<const char *>
{
protected:
    CollectionRoundTrip() : CollectionTest(StartedBy::WindowStartUp) {}
};

} // namespace

TEST_P(CollectionRoundTrip, WhatALoadTakesInASaveWritesAgainOrTheLogSaysWhyNot)
{
    const std::string fixture = GetParam();
    const std::string text = vyn_test::ReadFile(std::string(getenv("VYN_TEST_DATA_DIR")) + "/round-trip/" + fixture);
    const json loaded = ParseFixture(text);
    ASSERT_TRUE(os_quick_write_utf8_file(CollectionPath().c_str(), text.c_str(), text.size(), false));

    vyn_test::LogCapture log;
    window->VYNInit();
    ASSERT_EQ(SaveCounter(), 0);
    window->SaveProjectNow();
    const json saved = json::parse(vyn_test::ReadFile(CollectionPath()));

    for (const RoundTripCase &c : Cases) {
        if (fixture != c.fixture)
            continue;
        SCOPED_TRACE(c.path);
        const json *before = Find(loaded, c.path);
        const json *after = Find(saved, c.savedPath ? c.savedPath : c.path);
        if (!before) {
            ADD_FAILURE() << "the fixture has no " << c.path;
        } else if (c.expect == Expect::Dropped) {
            EXPECT_EQ(after, nullptr) << "saved " << after->dump();
        } else if (!after) {
            ADD_FAILURE() << "the save lost it";
        } else if (c.expect == Expect::Kept) {
            EXPECT_TRUE(Holds(*after, *before)) << "loaded " << before->dump() << "\nsaved " << after->dump();
        } else {
            EXPECT_TRUE(Holds(*after, json::parse(c.saved))) << "saved " << after->dump();
        }
        if (c.log)
            EXPECT_TRUE(Logged(log, c.log)) << c.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CollectionRoundTrip,
                         testing::Values("transitions.json", "sources.json", "numbers.json", "out-of-range.json"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });
