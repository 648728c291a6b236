/*
 * Tests vyn_data settings objects: getters given null or missing keys, reference counting of
 * objects and arrays, the user, default and autoselect value layers, key order and JSON text
 * checked against what nlohmann writes, refusal of bad JSON, and saving and loading files through
 * a temporary file and a backup. Data and Array each own one reference, take a fresh object when
 * given none, and release it at the end of the scope. Json copies the object's text into a
 * std::string. File tests run in a folder from TestFolder and inject read, write and rename
 * failures through FailingFiles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <data/vyn-data.h>
#include <nlohmann/json.hpp>

#include "data_test_util.hpp"
#include "sanitized.hpp"

using namespace data_test;

namespace
{

/* Releases at the end of the scope. */
struct Data {
    vyn_data_t *ptr;
    // Defaults to a new empty object; the deleted copy keeps the one reference from being released
    // twice, and the conversion lets the wrapper be passed straight to the C functions.
    explicit Data(vyn_data_t *p = vyn_data_create()) : ptr(p) {}
    ~Data() { vyn_data_release(ptr); }
    Data(const Data &) = delete;
    operator vyn_data_t *() const { return ptr; }
};

struct Array {
    vyn_data_array_t *ptr;
    // Same ownership as Data, for arrays: one reference, released once at scope end.
    explicit Array(vyn_data_array_t *p = vyn_data_array_create()) : ptr(p) {}
    ~Array() { vyn_data_array_release(ptr); }
    Array(const Array &) = delete;
    operator vyn_data_array_t *() const { return ptr; }
};

// The text is copied because the returned pointer belongs to the object; a null result becomes
// "<null>" so a failed comparison prints readably instead of building a string from null.
std::string Json(vyn_data_t *data)
{
    const char *json = vyn_data_get_json(data);
    return json ? json : "<null>";
}

} // namespace

TEST(VynData, GettersAnswerNullObjectsAndMissingKeys)
{
    LogCapture log;
    EXPECT_STREQ(vyn_data_get_string(nullptr, "type"), "");
    EXPECT_EQ(vyn_data_get_int(nullptr, "bitrate"), 0);
    EXPECT_FALSE(vyn_data_get_bool(nullptr, "bwtest"));
    EXPECT_EQ(vyn_data_get_double(nullptr, "x"), 0.0);
    EXPECT_EQ(vyn_data_get_obj(nullptr, "font"), nullptr);
    EXPECT_EQ(vyn_data_get_array(nullptr, "items"), nullptr);
    EXPECT_FALSE(vyn_data_has_user_value(nullptr, "x"));
    EXPECT_EQ(vyn_data_item_byname(nullptr, "x"), nullptr);
    EXPECT_EQ(vyn_data_array_count(nullptr), 0u);
    EXPECT_EQ(vyn_data_array_item(nullptr, 0), nullptr);
    vyn_data_set_string(nullptr, "x", "y");
    // Eleven calls above are given a null object, one warning each; the releases below come after
    // the count and are not in it.
    EXPECT_EQ(log.Count(LOG_WARNING), 11u) << "each call names itself in one warning";
    EXPECT_TRUE(log.Contains("vyn_data_get_string: null 'data' parameter"));

    // Releasing null, and releasing through a pointer that holds null, must do nothing.
    vyn_data_release(nullptr);
    vyn_data_array_release(nullptr);
    vyn_data_item_release(nullptr);
    vyn_data_item_t *none = nullptr;
    vyn_data_item_release(&none);

    // An empty object answers every missing key with the same neutral values as a null object: "",
    // 0, false and null.
    Data data;
    EXPECT_STREQ(vyn_data_get_string(data, "missing"), "");
    EXPECT_EQ(vyn_data_get_int(data, "missing"), 0);
    EXPECT_FALSE(vyn_data_get_bool(data, "missing"));
    EXPECT_EQ(vyn_data_get_obj(data, "missing"), nullptr);
    EXPECT_EQ(vyn_data_get_array(data, "missing"), nullptr);
}

TEST(VynData, ObjectsAndArraysComeWithTheirOwnReference)
{
    vyn_data_t *parent = vyn_data_create();
    vyn_data_t *font = vyn_data_create();
    vyn_data_set_string(font, "face", "Sans");
    vyn_data_set_obj(parent, "font", font);
    vyn_data_release(font); /* the parent holds its own reference */

    // vyn_data_get_obj hands back a reference of its own, so the child stays readable after the
    // parent is released.
    vyn_data_t *got = vyn_data_get_obj(parent, "font");
    ASSERT_NE(got, nullptr);
    vyn_data_release(parent); /* our reference keeps the child alive */
    EXPECT_STREQ(vyn_data_get_string(got, "face"), "Sans");

    // An addref and release pair leaves the count where it was, so the child is still alive until
    // the last release.
    vyn_data_addref(got);
    vyn_data_release(got);
    EXPECT_STREQ(vyn_data_get_string(got, "face"), "Sans");
    vyn_data_release(got);

    vyn_data_array_t *arr = vyn_data_array_create();
    Data row;
    vyn_data_set_int(row, "id", 7);
    // push_back returns the index of the new item, 0 then 1; the same row is pushed twice.
    EXPECT_EQ(vyn_data_array_push_back(arr, row), 0u);
    EXPECT_EQ(vyn_data_array_push_back(arr, row), 1u);
    // The item comes with its own reference, so it outlives the array released on the next line.
    vyn_data_t *item = vyn_data_array_item(arr, 1);
    vyn_data_array_release(arr);
    EXPECT_EQ(vyn_data_get_int(item, "id"), 7);
    EXPECT_EQ(item, row.ptr) << "arrays hold references, not copies";
    vyn_data_release(item);
}

TEST(VynData, ReferencesCountAcrossThreads)
{
    vyn_data_t *data = vyn_data_create();
    vyn_data_set_string(data, "name", "shared");
    std::vector<std::thread> threads;
    // Four threads each do 20000 addref and release pairs, 80000 in all, racing on one count that
    // must end back at 1.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([data] {
            for (int i = 0; i < 20000; i++) {
                vyn_data_addref(data);
                vyn_data_release(data);
            }
        });
    for (std::thread &t : threads)
        t.join();
    /* still alive with exactly our reference (under AddressSanitizer a wrong
     * count shows as a use after free or a leak) */
    EXPECT_STREQ(vyn_data_get_string(data, "name"), "shared");
    vyn_data_release(data);
}

TEST(VynData, ThreeValueLayers)
{
    Data data;
    // Defaults are read through the plain getters; autoselect values only through their own
    // getters.
    vyn_data_set_default_string(data, "type", "rtmp_common");
    vyn_data_set_default_int(data, "transition_duration", 300);
    vyn_data_set_default_bool(data, "show_in_multiview", true);
    vyn_data_set_default_double(data, "volume", 0.5);
    vyn_data_set_autoselect_string(data, "resolution", "1920x1080");
    vyn_data_set_autoselect_int(data, "rate", 60);
    vyn_data_set_autoselect_double(data, "gain", 1.5);

    EXPECT_STREQ(vyn_data_get_string(data, "type"), "rtmp_common");
    EXPECT_EQ(vyn_data_get_int(data, "transition_duration"), 300);
    EXPECT_TRUE(vyn_data_get_bool(data, "show_in_multiview"));
    EXPECT_FALSE(vyn_data_has_user_value(data, "type"));
    EXPECT_TRUE(vyn_data_has_default_value(data, "type"));

    EXPECT_TRUE(vyn_data_has_autoselect_value(data, "resolution"));
    EXPECT_FALSE(vyn_data_has_autoselect_value(data, "type"));
    EXPECT_STREQ(vyn_data_get_autoselect_string(data, "resolution"), "1920x1080");
    EXPECT_EQ(vyn_data_get_autoselect_int(data, "rate"), 60);
    EXPECT_EQ(vyn_data_get_autoselect_double(data, "gain"), 1.5);
    EXPECT_STREQ(vyn_data_get_string(data, "resolution"), "") << "autoselect values are not user values";

    // Neither defaults nor autoselect values appear in the JSON text.
    EXPECT_EQ(Json(data), "{}") << "only user values are written";

    vyn_data_set_string(data, "type", "rtmp_custom");
    vyn_data_set_bool(data, "show_in_multiview", false);
    vyn_data_set_string(data, "resolution", "1280x720");
    EXPECT_TRUE(vyn_data_has_user_value(data, "type"));
    EXPECT_STREQ(vyn_data_get_string(data, "type"), "rtmp_custom");
    EXPECT_FALSE(vyn_data_get_bool(data, "show_in_multiview"));
    // Keys are written sorted by name, whatever order they were set in.
    EXPECT_EQ(Json(data), R"({"resolution":"1280x720","show_in_multiview":false,"type":"rtmp_custom"})");

    // Clearing drops user values only, so defaults and autoselect values come back into view.
    vyn_data_clear(data); /* Restore Defaults */
    EXPECT_FALSE(vyn_data_has_user_value(data, "type"));
    EXPECT_STREQ(vyn_data_get_string(data, "type"), "rtmp_common");
    EXPECT_TRUE(vyn_data_get_bool(data, "show_in_multiview"));
    EXPECT_STREQ(vyn_data_get_autoselect_string(data, "resolution"), "1920x1080");
    EXPECT_EQ(Json(data), "{}");
}

/* A text read from an object stays readable while other keys are added and
 * removed around it, however short or long it is. */
TEST(VynData, TextStaysValidWhileOtherKeysChange)
{
    // Lengths 0, 1, 15, 16 and 302 bytes, the last being 300 letters and a two-byte UTF-8
    // character.
    const std::string texts[] = {"", "a", "fifteen chars!!", "sixteen chars!!!", std::string(300, 'x') + "\xC3\xA9"};
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.size());
        Data data;
        vyn_data_set_string(data, "m", text.c_str());
        vyn_data_set_default_string(data, "m", "default");
        const char *user = vyn_data_get_string(data, "m");
        // The comma expression sets the autoselect value first and then reads the pointer back.
        const char *autoselect =
            (vyn_data_set_autoselect_string(data, "m", text.c_str()), vyn_data_get_autoselect_string(data, "m"));
        // Two hundred rounds add 400 keys and erase every third "a" key while both pointers read
        // above are still held.
        for (int i = 0; i < 200; i++) {
            std::string before = "a" + std::to_string(i), after = "z" + std::to_string(i);
            vyn_data_set_string(data, before.c_str(), before.c_str());
            vyn_data_set_int(data, after.c_str(), i);
            if (i % 3 == 0)
                vyn_data_erase(data, before.c_str());
        }
        // Both pointers taken before the changes must still hold the text.
        EXPECT_EQ(user, text);
        EXPECT_EQ(autoselect, text);
        EXPECT_EQ(vyn_data_get_string(data, "m"), text);
    }
}

TEST(VynData, EraseRemovesEveryLayerOfOneItem)
{
    Data data;
    vyn_data_set_default_string(data, "type", "rtmp_common");
    vyn_data_set_string(data, "type", "rtmp_custom");
    vyn_data_set_autoselect_string(data, "type", "auto");
    vyn_data_set_string(data, "server", "x");

    // A missing key, a null key and a null object are all tolerated; only the user, default and
    // autoselect layers of "type" go.
    vyn_data_erase(data, "type");
    vyn_data_erase(data, "missing");
    vyn_data_erase(data, nullptr);
    vyn_data_erase(nullptr, "type");
    EXPECT_FALSE(vyn_data_has_user_value(data, "type"));
    EXPECT_FALSE(vyn_data_has_default_value(data, "type"));
    EXPECT_FALSE(vyn_data_has_autoselect_value(data, "type"));
    EXPECT_STREQ(vyn_data_get_string(data, "type"), "");
    // The key set only as a user value is untouched by the erase.
    EXPECT_EQ(Json(data), R"({"server":"x"})");
}

/* Small objects keep their first keys inside themselves and move them out
 * when they grow: every order of arrival of up to five keys (short and
 * long), each erased in turn, and a clear, give the keys in order. */
TEST(VynData, KeysStayInOrderAsAnObjectGrowsAndShrinks)
{
    // The second name is long; for n from 1 to 5 every order is tried, 1 + 2 + 6 + 24 + 120 = 153
    // orders.
    const std::vector<std::string> names = {"a", "b_with_a_name_longer_than_any_kept_in_place", "c", "d", "e"};
    for (size_t n = 1; n <= names.size(); n++) {
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; i++)
            order[i] = i;
        do {
            Data data;
            // nlohmann's object keeps keys sorted, so expected.dump() is the sorted text whatever
            // the arrival order.
            nlohmann::json expected = nlohmann::json::object();
            for (size_t i : order) {
                vyn_data_set_int(data, names[i].c_str(), (long long)i);
                expected[names[i]] = i;
            }
            std::string arrival;
            for (size_t i : order)
                arrival += std::to_string(i);
            SCOPED_TRACE("keys set in the order " + arrival);
            ASSERT_EQ(Json(data), expected.dump());

            Data copy;
            // A copy made with apply must write the same text.
            vyn_data_apply(copy, data);
            EXPECT_EQ(Json(copy), expected.dump());

            // Keys are erased in arrival order, the text checked after each one.
            for (size_t i : order) {
                vyn_data_erase(data, names[i].c_str());
                expected.erase(names[i]);
                ASSERT_EQ(Json(data), expected.dump());
                vyn_data_erase(copy, names[i].c_str());
            }
            // A clear after all erases, then one key set again, shows the emptied object is still
            // usable.
            vyn_data_set_string(copy, "z", "kept");
            vyn_data_clear(copy);
            EXPECT_EQ(Json(copy), "{}");
            vyn_data_set_int(copy, names[n - 1].c_str(), 7);
            EXPECT_EQ(vyn_data_get_int(copy, names[n - 1].c_str()), 7);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

/* The writer tests eight bytes at a time for characters to escape: each such
 * character, alone at any offset of a text and of a key, is written as
 * nlohmann writes it. */
TEST(VynData, EveryCharacterToEscapeIsFoundAtAnyOffset)
{
    // Quote, backslash and the 31 control characters 1 to 31: 33 characters to escape.
    std::vector<char> special = {'"', '\\'};
    for (char c = 1; c < 0x20; c++)
        special.push_back(c);
    for (char c : special) {
        // Offsets 0 to 18 replace each of the 19 ASCII letters in turn; the two-byte character at
        // the end is never replaced.
        for (size_t at = 0; at < 19; at++) {
            std::string text = "abcdefghijklmnopqrs\xC3\xA9";
            text[at] = c;
            SCOPED_TRACE("character " + std::to_string((int)c) + " at " + std::to_string(at));
            Data data;
            vyn_data_set_string(data, "text", text.c_str());
            // The same text is used as a key, so escaping in keys is checked too.
            vyn_data_set_int(data, text.c_str(), 1);
            // Two pairs in a braced list make nlohmann build an object of two keys.
            nlohmann::json expected = {{"text", text}, {text, 1}};
            ASSERT_EQ(Json(data), expected.dump());
        }
    }
}

TEST(VynData, TypedValuesConvertOnlyBetweenNumbers)
{
    Data data;
    vyn_data_set_int(data, "color", 0xFF00FF00LL);
    vyn_data_set_double(data, "scale", 2.75);
    vyn_data_set_string(data, "text", "12");
    vyn_data_set_bool(data, "flag", true);
    vyn_data_set_string(data, "null_text", nullptr);

    // 0xFF00FF00 is 4278255360, which reads back unchanged as an integer and as a double.
    EXPECT_EQ(vyn_data_get_int(data, "color"), 0xFF00FF00LL);
    EXPECT_EQ(vyn_data_get_double(data, "color"), (double)0xFF00FF00LL);
    // The double 2.75 reads as the integer 2.
    EXPECT_EQ(vyn_data_get_int(data, "scale"), 2);
    // A string is not converted: "12" reads as 0, and a number read as text or as a bool gives ""
    // and false.
    EXPECT_EQ(vyn_data_get_int(data, "text"), 0);
    EXPECT_STREQ(vyn_data_get_string(data, "color"), "");
    EXPECT_FALSE(vyn_data_get_bool(data, "color"));
    EXPECT_TRUE(vyn_data_get_bool(data, "flag"));
    EXPECT_EQ(vyn_data_get_obj(data, "text"), nullptr);
    // A null string still counts as a set user value, yet reads as "".
    EXPECT_TRUE(vyn_data_has_user_value(data, "null_text"));
    EXPECT_STREQ(vyn_data_get_string(data, "null_text"), "");
}

TEST(VynData, JsonIsDeterministicForEqualContent)
{
    // Object a gets the keys in one order, b in the reverse order.
    Data a, b;
    const char *keys[] = {"zeta", "alpha", "Mid", "\xC3\xA9t\xC3\xA9", "alpha2", "_x"};
    for (int i = 0; i < 6; i++)
        vyn_data_set_int(a, keys[i], i);
    for (int i = 5; i >= 0; i--)
        vyn_data_set_int(b, keys[i], i);
    Data nested_a, nested_b;
    vyn_data_set_string(nested_a, "y", "1");
    vyn_data_set_string(nested_a, "x", "2");
    vyn_data_set_string(nested_b, "x", "2");
    vyn_data_set_string(nested_b, "y", "1");
    vyn_data_set_obj(a, "settings", nested_a);
    vyn_data_set_obj(b, "settings", nested_b);

    std::string ja = Json(a);
    EXPECT_EQ(ja, Json(b));
    // Keys are sorted by byte value: "Mid" before "_x" before the lower-case names, and the key
    // starting with byte 0xC3 last; the nested object is sorted too.
    EXPECT_EQ(ja, "{\"Mid\":2,\"_x\":5,\"alpha\":1,\"alpha2\":4,\"settings\":{\"x\":\"2\",\"y\":\"1\"},\"zeta\":0,"
                  "\"\xC3\xA9t\xC3\xA9\":3}");

    /* a re-read object writes the same text */
    Data reread(vyn_data_create_from_json(ja.c_str()));
    // Parsing the written text and writing it again gives the same bytes.
    EXPECT_EQ(Json(reread), ja);
}

TEST(VynData, NestedObjectsAndArraysSurviveJson)
{
    const char *text = R"({
    "current_scene": "Szene 1",
    "scaling_off_x": 12.5,
    "scaling_off_y": -3.0,
    "sources": [
        {
            "name": "Kamera",
            "settings": {
                "device": "/dev/video0",
                "font": {
                    "face": "Sans",
                    "size": 48
                }
            },
            "volume": 1.0
        },
        {
            "hotkeys": {},
            "name": "Mic"
        }
    ],
    "ticks": [
        1,
        2.5,
        "three",
        true,
        null,
        [
            []
        ]
    ]
})";
    Data data(vyn_data_create_from_json(text));
    ASSERT_NE(data.ptr, nullptr);
    // The indented output must equal the input byte for byte, including its empty object and
    // nested empty arrays.
    EXPECT_STREQ(vyn_data_get_json_pretty(data), text) << "indented output matches the usual four-space form";

    EXPECT_EQ(vyn_data_get_double(data, "scaling_off_x"), 12.5);
    EXPECT_EQ(vyn_data_get_double(data, "scaling_off_y"), -3.0);

    Array sources(vyn_data_get_array(data, "sources"));
    ASSERT_EQ(vyn_data_array_count(sources), 2u);
    // Index 2 is past the two items, so null comes back.
    EXPECT_EQ(vyn_data_array_item(sources, 2), nullptr);
    Data cam(vyn_data_array_item(sources, 0));
    Data settings(vyn_data_get_obj(cam, "settings"));
    Data font(vyn_data_get_obj(settings, "font"));
    EXPECT_EQ(vyn_data_get_int(font, "size"), 48);
    EXPECT_TRUE(vyn_data_has_user_value(cam, "volume"));

    Array ticks(vyn_data_get_array(data, "ticks"));
    // The six values that are not objects are counted, but array_item gives null for them, as for
    // the number 1 at index 0.
    EXPECT_EQ(vyn_data_array_count(ticks), 6u) << "values that are not objects are kept";
    EXPECT_EQ(vyn_data_array_item(ticks, 0), nullptr);

    /* compact out and in again gives the same tree */
    std::string compact = Json(data);
    // The compact form has no newlines and no space after the colons.
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(compact.find(": "), std::string::npos);
    // Reading the compact text back gives the same tree, shown by the same indented output.
    Data again(vyn_data_create_from_json(compact.c_str()));
    EXPECT_STREQ(vyn_data_get_json_pretty(again), text);
}

TEST(VynData, NumbersAndTextKeepTheirForm)
{
    Data data;
    vyn_data_set_double(data, "whole", 1.0);
    vyn_data_set_double(data, "third", 1.0 / 3.0);
    vyn_data_set_double(data, "big", 1e100);
    vyn_data_set_double(data, "nan", NAN);
    vyn_data_set_int(data, "min", LLONG_MIN);
    vyn_data_set_string(data, "escapes", "quote\" back\\ nl\n tab\t bell\x07 \xF0\x9F\x8E\xA5");
    vyn_data_set_string(data, "broken", "a\xFF");

    std::string json = Json(data);
    EXPECT_EQ(json, "{\"big\":1e+100,\"broken\":\"a\xEF\xBF\xBD\",\"escapes\":\"quote\\\" back\\\\ nl\\n tab\\t "
                    "bell\\u0007 \xF0\x9F\x8E\xA5\",\"min\":-9223372036854775808,\"nan\":null,"
                    "\"third\":0.3333333333333333,\"whole\":1.0}");

    Data back(vyn_data_create_from_json(json.c_str()));
    ASSERT_NE(back.ptr, nullptr);
    EXPECT_EQ(vyn_data_get_double(back, "third"), 1.0 / 3.0);
    EXPECT_EQ(vyn_data_get_int(back, "min"), LLONG_MIN);
    EXPECT_STREQ(vyn_data_get_string(back, "escapes"), "quote\" back\\ nl\n tab\t bell\x07 \xF0\x9F\x8E\xA5");
    // Reading the text back and writing it again gives it unchanged.
    EXPECT_EQ(Json(back), json) << "1.0 stays a floating-point number";

    // 18446744073709551615 does not fit a long long, yet it still reads back as a double.
    Data huge(vyn_data_create_from_json("{\"u\":18446744073709551615}"));
    EXPECT_EQ(vyn_data_get_double(huge, "u"), 18446744073709551615.0);
}

TEST(VynData, LastJsonIsNotRegenerated)
{
    Data data;
    // Before any JSON is made, the last text is null.
    EXPECT_EQ(vyn_data_get_last_json(data), nullptr);
    vyn_data_set_int(data, "a", 1);
    std::string first = vyn_data_get_json(data);
    vyn_data_set_int(data, "a", 2);
    // After a change, last_json still gives the earlier text; only get_json makes a new one, which
    // last_json then returns.
    EXPECT_EQ(std::string(vyn_data_get_last_json(data)), first);
    EXPECT_EQ(Json(data), "{\"a\":2}");
    EXPECT_STREQ(vyn_data_get_last_json(data), "{\"a\":2}");
}

TEST(VynData, BadJsonGivesNullAndALogLine)
{
    // Each bad input must give null and log the given phrase as a warning.
    struct Case {
        const char *what;
        std::string text;
        const char *logged;
    } cases[] = {
        {"empty", "", "not a valid settings object"},
        {"not JSON", "hello", "not a valid settings object"},
        {"array at the top", "[{\"a\":1}]", "the top level is not an object"},
        {"number at the top", "5", "the top level is not an object"},
        {"missing value", "{\"a\":}", "not a valid settings object"},
        {"truncated", "{\"a\":{\"b\":[1,2", "not a valid settings object"},
        {"trailing text", "{} {}", "not a valid settings object"},
        {"invalid UTF-8", "{\"a\":\"\xC3\x28\"}", "not a valid settings object"},
        {"too deep", std::string(100000, '[') + std::string(100000, ']'), "the top level is not an object"},
        {"too deep objects",
         [] {
             std::string s;
             // One hundred thousand nested objects, far past the nesting limit, end in one value
             // and the matching braces.
             for (int i = 0; i < 100000; i++)
                 s += "{\"a\":";
             return s + "1" + std::string(100000, '}');
         }(),
         "nesting deeper than 256 levels"},
        {"10 MB line", "{\"a\":" + std::string(10u << 20, '7') + "x}", "not a valid settings object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(vyn_data_create_from_json(c.text.c_str()), nullptr);
        EXPECT_TRUE(log.Contains(c.logged, LOG_WARNING)) << (log.Lines().empty() ? "" : log.Lines()[0]);
    }

    LogCapture log;
    // A null text gives null and its own warning.
    EXPECT_EQ(vyn_data_create_from_json(nullptr), nullptr);
    EXPECT_TRUE(log.Contains("null 'json' parameter"));
}

TEST(VynData, NumbersPastTheRangeOfADoubleReadAsTheLargestOne)
{
    // The text of DBL_MAX, logged as what takes the place of a number that overflows.
    const std::string largest = "1.7976931348623157e+308";
    struct Case {
        const char *what;
        std::string text;
        const char *key; /* read as a double from the top level */
        double expected;
        const char *logged; /* nullptr: nothing replaced */
    } cases[] = {
        {"too large", R"({"a": 1e400, "b": 2})", "a", DBL_MAX, "line 1: the number 1e400 under 'a'"},
        {"too large below 0", "{\n\"a\": -1E+999}", "a", -DBL_MAX, "line 2: the number -1E+999 under 'a'"},
        {"a digit too many", R"({"a": 17976931348623159e292})", "a", DBL_MAX, "17976931348623159e292"},
        {"an exponent past any", R"({"a": 0.5e99999999999999999999})", "a", DBL_MAX, "0.5e99999999999999999999"},
        {"400 digits", "{\"a\": 1" + std::string(400, '0') + "}", "a", DBL_MAX,
         "the number 1000000000000000000000000000000000000000..."},
        {"in an array, after a text holding one", R"({"t": "1e400 \" 2e400", "b": [1, {"c": 3e500}], "a": 1})", "a",
         1.0, "the number 3e500 under 'c'"},
        {"too small: 0", R"({"a": 1e-400})", "a", 0.0, nullptr},
        {"too small, long: 0", R"({"a": 0.000001e-400})", "a", 0.0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Data data(vyn_data_create_from_json(c.text.c_str()));
        ASSERT_NE(data.ptr, nullptr);
        EXPECT_EQ(vyn_data_get_double(data, c.key), c.expected);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged, LOG_WARNING)) << (log.Lines().empty() ? "" : log.Lines()[0]);
            EXPECT_TRUE(log.Contains(largest + " takes its place", LOG_WARNING));
        } else {
            // With nothing replaced, nothing at all may be logged.
            EXPECT_EQ(log.Count(), 0u) << log.Lines()[0];
        }
    }

    /* The text in a string stays as it was; a number in it is no number. */
    Data text(vyn_data_create_from_json(R"({"t": "1e400 \" 2e400", "n": 1e400})"));
    EXPECT_STREQ(vyn_data_get_string(text, "t"), "1e400 \" 2e400");
    /* What is saved reads back as it was. */
    Data again(vyn_data_create_from_json(vyn_data_get_json(text)));
    EXPECT_EQ(vyn_data_get_double(again, "n"), DBL_MAX);

    /* Other faults of the text still make it unreadable. */
    LogCapture log;
    // With a missing value as well as an overflowing number, the whole text is refused.
    EXPECT_EQ(vyn_data_create_from_json(R"({"a": 1e400, "b": })"), nullptr);
    EXPECT_TRUE(log.Contains("not a valid settings object", LOG_WARNING));
}

TEST(VynData, NestingLimitIsExact)
{
    // Builds levels - 1 wrapping objects around an innermost {}, so the text nests exactly that
    // many objects: nested(3) is {"a":{"a":{}}}.
    auto nested = [](int levels) {
        std::string s;
        for (int i = 1; i < levels; i++)
            s += "{\"a\":";
        s += "{}";
        return s + std::string(levels - 1, '}');
    };
    // Exactly the limit is accepted, one level more is refused.
    Data ok(vyn_data_create_from_json(nested(VYN_DATA_MAX_DEPTH).c_str()));
    EXPECT_NE(ok.ptr, nullptr);
    EXPECT_EQ(vyn_data_create_from_json(nested(VYN_DATA_MAX_DEPTH + 1).c_str()), nullptr);
}

TEST(VynData, ParseErrorsKeepTheTextOutOfTheLog)
{
    LogCapture log;
    // An unterminated string; no logged line may contain any part of its text.
    EXPECT_EQ(vyn_data_create_from_json("{\"key\":\"live_0123secret"), nullptr);
    ASSERT_FALSE(log.Lines().empty());
    for (const std::string &line : log.Lines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(VynData, ApplyCopiesUserValues)
{
    Data target, source;
    vyn_data_set_string(target, "keep", "mine");
    vyn_data_set_string(target, "over", "old");
    vyn_data_set_string(source, "over", "new");
    vyn_data_set_default_string(source, "default_only", "d");
    Data nested;
    vyn_data_set_int(nested, "n", 1);
    vyn_data_set_obj(source, "obj", nested);
    Array list;
    vyn_data_array_push_back(list, nested);
    vyn_data_set_array(source, "list", list);

    // Only user values are copied: "keep" stays, "over" is replaced, and the default-only key
    // arrives in no layer.
    vyn_data_apply(target, source);
    EXPECT_STREQ(vyn_data_get_string(target, "keep"), "mine");
    EXPECT_STREQ(vyn_data_get_string(target, "over"), "new");
    EXPECT_FALSE(vyn_data_has_user_value(target, "default_only"));
    EXPECT_FALSE(vyn_data_has_default_value(target, "default_only"));

    /* changing the copy leaves the source alone */
    Data copied(vyn_data_get_obj(target, "obj"));
    vyn_data_set_int(copied, "n", 2);
    EXPECT_EQ(vyn_data_get_int(nested, "n"), 1);
    EXPECT_NE(copied.ptr, nested.ptr);
    EXPECT_EQ(Json(target), R"({"keep":"mine","list":[{"n":1}],"obj":{"n":2},"over":"new"})");

    // Applying an object to itself changes nothing.
    vyn_data_apply(target, target);
    EXPECT_STREQ(vyn_data_get_string(target, "over"), "new");
}

TEST(VynData, ArraysAppendAndSkipPastTheEnd)
{
    Array a, b;
    Data one, two;
    vyn_data_set_int(one, "i", 1);
    vyn_data_set_int(two, "i", 2);
    vyn_data_array_push_back(a, one);
    vyn_data_array_push_back(b, two);
    // a gets b's single item, then a appended to itself grows from 2 to 4 items, not endlessly; b
    // is left with 1.
    vyn_data_array_push_back_array(a, b);
    vyn_data_array_push_back_array(a, a); /* appending an array to itself doubles it once */
    ASSERT_EQ(vyn_data_array_count(a), 4u);
    int expected[] = {1, 2, 1, 2};
    for (size_t i = 0; i < 4; i++) {
        Data item(vyn_data_array_item(a, i));
        EXPECT_EQ(vyn_data_get_int(item, "i"), expected[i]);
    }
    EXPECT_EQ(vyn_data_array_item(a, 4), nullptr);
    EXPECT_EQ(vyn_data_array_count(b), 1u);

    LogCapture log;
    // Pushing null returns the unchanged count, 4, and warns.
    EXPECT_EQ(vyn_data_array_push_back(a, nullptr), 4u);
    EXPECT_EQ(vyn_data_array_count(a), 4u);
    EXPECT_TRUE(log.Contains("null 'obj' parameter"));
}

TEST(VynData, SelfContainingObjectDoesNotHang)
{
    Data data;
    vyn_data_set_obj(data, "self", data);
    LogCapture log;
    // The object holding itself is written as null with a warning, instead of recursing.
    EXPECT_EQ(Json(data), R"({"self":null})");
    EXPECT_TRUE(log.Contains("contains itself"));
    vyn_data_set_obj(data, "self", nullptr); /* breaks the cycle so the object can go */
}

TEST(VynData, FrameRateItems)
{
    Data data;
    EXPECT_EQ(vyn_data_item_byname(data, "fps"), nullptr);

    /* the properties view stores a null object first so the item exists */
    vyn_data_set_obj(data, "fps", nullptr);
    EXPECT_TRUE(vyn_data_has_user_value(data, "fps"));
    vyn_data_item_t *item = vyn_data_item_byname(data, "fps");
    ASSERT_NE(item, nullptr);

    // The fields start non-zero so the test sees a failed read clear them to 0 and the option to
    // null.
    media_frames_per_second fps{1, 1};
    const char *option = "x";
    EXPECT_FALSE(vyn_data_item_get_frames_per_second(item, &fps, &option));
    EXPECT_EQ(fps.numerator, 0u);
    EXPECT_EQ(option, nullptr);

    // A rate is stored as an object of numerator and denominator, as the JSON below shows.
    vyn_data_item_set_frames_per_second(&item, {30000, 1001}, nullptr);
    EXPECT_TRUE(vyn_data_item_get_frames_per_second(item, &fps, &option));
    EXPECT_EQ(fps.numerator, 30000u);
    EXPECT_EQ(fps.denominator, 1001u);
    EXPECT_EQ(option, nullptr);
    EXPECT_EQ(Json(data), R"({"fps":{"denominator":1001,"numerator":30000}})");

    // A rate of 0/0 with an option still reads as set, giving the option back.
    vyn_data_item_set_frames_per_second(&item, {0, 0}, "match_output");
    EXPECT_TRUE(vyn_data_item_get_frames_per_second(item, &fps, &option));
    EXPECT_EQ(fps.numerator, 0u);
    EXPECT_EQ(fps.denominator, 0u);
    EXPECT_STREQ(option, "match_output");

    // The autoselect rate is a separate layer: unset at first, then read back on its own.
    EXPECT_FALSE(vyn_data_item_get_autoselect_frames_per_second(item, &fps, &option));
    vyn_data_item_set_autoselect_frames_per_second(&item, {60, 1}, nullptr);
    EXPECT_TRUE(vyn_data_item_get_autoselect_frames_per_second(item, &fps, &option));
    EXPECT_EQ(fps.numerator, 60u);
    EXPECT_TRUE(vyn_data_has_autoselect_value(data, "fps"));

    /* a stored rate read back from a file */
    Data loaded(vyn_data_create_from_json(R"({"fps":{"denominator":1,"numerator":25}})"));
    vyn_data_item_t *from_file = vyn_data_item_byname(loaded, "fps");
    EXPECT_TRUE(vyn_data_item_get_frames_per_second(from_file, &fps, &option));
    EXPECT_EQ(fps.numerator, 25u);
    // Releasing an item through its pointer also sets that pointer to null.
    vyn_data_item_release(&from_file);
    EXPECT_EQ(from_file, nullptr);

    vyn_data_item_release(&item);
    EXPECT_EQ(item, nullptr);
}

class VynDataFile : public testing::Test
{
protected:
    // A folder from TestFolder with scenes.json inside it.
    std::string dir = TestFolder();
    std::string path = dir + "/scenes.json";
};

TEST_F(VynDataFile, SaveThroughTemporaryFileAndBackup)
{
    Data data;
    vyn_data_set_string(data, "name", "First");
    // The safe save writes the indented form with a closing newline.
    ASSERT_TRUE(vyn_data_save_json_safe(data, path.c_str(), "tmp", "bak"));
    EXPECT_EQ(ReadFile(path), "{\n    \"name\": \"First\"\n}\n");
    EXPECT_FALSE(Exists(path + ".bak")) << "nothing to back up the first time";

    vyn_data_set_string(data, "name", "Second");
    ASSERT_TRUE(vyn_data_save_json_safe(data, path.c_str(), "tmp", "bak"));
    // The second save keeps the previous file as .bak and leaves no temporary file.
    EXPECT_EQ(ReadFile(path + ".bak"), "{\n    \"name\": \"First\"\n}\n");
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());

    Data loaded(vyn_data_create_from_json_file_safe(path.c_str(), "bak"));
    EXPECT_STREQ(vyn_data_get_string(loaded, "name"), "Second");

    // The plain save and load functions work on the same content without temporary or backup
    // files.
    ASSERT_TRUE(vyn_data_save_json(data, (dir + "/plain.json").c_str()));
    Data plain(vyn_data_create_from_json_file((dir + "/plain.json").c_str()));
    EXPECT_STREQ(vyn_data_get_string(plain, "name"), "Second");
}

/* Thousands of keys of 2 to 36 bytes (across the length a key keeps in place)
 * set in a shuffled order, some set twice or erased, and texts longer than
 * the pieces the writer escapes at once, with escapes and multi-byte
 * characters at every boundary, in a file many times the writer's buffer:
 * the saved file is what nlohmann writes for the same content, a copy writes
 * the same, and every key reads back. Under a sanitizer the file is about
 * 4 MB rather than 36 MB (fewer keys, no text of 200 KB), still past every
 * boundary and several times the writer's buffer of 1 MB. */
TEST_F(VynDataFile, LargeContentSavesAsTheSameTextNlohmannWrites)
{
    // Key of index i: "k", the number, i % 31 dashes, and a two-byte character when i is a
    // multiple of 3; i = 7 gives "k7-------", 9 bytes, and i = 30 gives 35 bytes.
    auto key_of = [](int i) {
        return "k" + std::to_string(i) + std::string((size_t)(i % 31), '-') + (i % 3 ? "" : "\xC3\xA9");
    };
    // Quote, backslash, newline, tab, two control characters, a slash, and UTF-8 characters of
    // two, three and four bytes.
    const std::string edge = "\"\\\n\t\x01\x1f/\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xA5";
    std::vector<std::string> texts = {"", "plain", edge};
    // Lengths just around 8192 and 65536 bytes.
    std::vector<size_t> lengths = {8191, 8192, 8193, 65535, 65536, 70000};
    if (!vyn_test::kSanitized)
        lengths.push_back(200000);
    for (size_t len : lengths) {
        std::string text(len, 'a');
        // Quotes go at the start, the middle, byte 8190 when the text is longer than 8192, and the
        // end; std::min keeps each index within the text.
        for (size_t at : {size_t{0}, len / 2, len > 8192 ? size_t{8190} : size_t{0}, len - 1})
            text.replace(std::min(at, len - 1), 1, "\"");
        texts.push_back(text);
        // The edge text is repeated until it reaches at least len bytes, so it may run a little
        // past len.
        std::string escapes;
        while (escapes.size() < len)
            escapes += edge;
        texts.push_back(escapes);
    }

    const int keys = vyn_test::kSanitized ? 600 : 3000;
    std::vector<int> order((size_t)keys);
    for (int i = 0; i < keys; i++)
        order[(size_t)i] = i;
    // A fixed seed gives the same shuffled order on every run.
    std::shuffle(order.begin(), order.end(), std::mt19937(38));

    Data data;
    nlohmann::json expected = nlohmann::json::object();
    for (int i : order) {
        std::string key = key_of(i);
        // i % 6 picks the kind of value: integer, text, bool, nested object with an array, null
        // object, or a text replaced or erased.
        switch (i % 6) {
        case 0:
            vyn_data_set_int(data, key.c_str(), -1234567890123LL * i);
            expected[key] = -1234567890123LL * i;
            break;
        case 1: {
            const std::string &text = texts[(size_t)i % texts.size()];
            vyn_data_set_string(data, key.c_str(), text.c_str());
            expected[key] = text;
            break;
        }
        case 2:
            vyn_data_set_bool(data, key.c_str(), i % 4 == 0);
            expected[key] = i % 4 == 0;
            break;
        case 3: {
            Data nested, inner, empty;
            vyn_data_set_string(inner, "z", key.c_str());
            vyn_data_set_int(inner, "a", i);
            Array list;
            vyn_data_array_push_back(list, inner);
            vyn_data_array_push_back(list, empty);
            vyn_data_set_array(nested, "list", list);
            vyn_data_set_string(nested, "z", key.c_str());
            vyn_data_set_int(nested, "a", i);
            vyn_data_set_obj(data, key.c_str(), nested);
            nlohmann::json entry = {{"a", i}, {"z", key}};
            // nlohmann sorts the keys a, list and z, as the object must write them.
            expected[key] = {{"a", i}, {"list", nlohmann::json::array({entry, nlohmann::json::object()})}, {"z", key}};
            break;
        }
        case 4:
            vyn_data_set_obj(data, key.c_str(), nullptr);
            expected[key] = nullptr;
            break;
        case 5:
            /* set, then replaced by a value of another kind, or erased */
            vyn_data_set_string(data, key.c_str(), "first");
            // Erased when i % 4 == 1, that is for i = 5, 17, 29 and so on; otherwise the text is
            // replaced by an integer.
            if (i % 4 == 1) {
                vyn_data_erase(data, key.c_str());
            } else {
                vyn_data_set_int(data, key.c_str(), i);
                expected[key] = i;
            }
            break;
        }
    }
    ASSERT_TRUE(vyn_data_save_json_safe(data, path.c_str(), "tmp", "bak"));
    std::string saved = ReadFile(path);
    // The file equals nlohmann's four-space dump plus one newline, and so equals the indented text
    // plus a newline.
    EXPECT_EQ(saved, expected.dump(4) + "\n");
    EXPECT_EQ(saved, std::string(vyn_data_get_json_pretty(data)) + "\n");
    EXPECT_EQ(Json(data), expected.dump());
    Data copy;
    vyn_data_apply(copy, data);
    EXPECT_EQ(Json(copy), expected.dump());

    Data loaded(vyn_data_create_from_json_file(path.c_str()));
    ASSERT_NE(loaded.ptr, nullptr);
    EXPECT_EQ(Json(loaded), expected.dump());
    for (int i = 0; i < keys; i++) {
        std::string key = key_of(i);
        SCOPED_TRACE(key);
        // Erased keys must be absent after loading and all others present.
        ASSERT_EQ(vyn_data_has_user_value(loaded, key.c_str()), expected.contains(key));
        // Texts are compared in full; integers of kinds 0 and 5 are compared with 0 standing for
        // erased keys, which read as 0.
        if (i % 6 == 1)
            EXPECT_EQ(vyn_data_get_string(loaded, key.c_str()), expected[key].get<std::string>());
        else if (i % 6 == 0 || i % 6 == 5)
            EXPECT_EQ(vyn_data_get_int(loaded, key.c_str()), expected.value(key, 0LL));
    }
}

TEST_F(VynDataFile, CorruptFileFallsBackToBackup)
{
    // A main file cut off mid-string and a good backup: the backup is read and a warning says so.
    WriteFile(path, "{\"name\": \"Trunc");
    WriteFile(path + ".bak", "{\"name\": \"Good\"}");
    LogCapture log;
    Data data(vyn_data_create_from_json_file_safe(path.c_str(), "bak"));
    ASSERT_NE(data.ptr, nullptr);
    EXPECT_STREQ(vyn_data_get_string(data, "name"), "Good");
    EXPECT_TRUE(log.Contains("using the backup", LOG_WARNING));
}

TEST_F(VynDataFile, NothingReadableGivesNull)
{
    struct Case {
        const char *what;
        const char *main_text; /* nullptr: no file */
        const char *backup_text;
    } cases[] = {
        {"corrupt, no backup", "{\"a\":", nullptr},
        {"corrupt, corrupt backup", "{\"a\":", "[1"},
        {"empty file", "", nullptr},
        {"nothing at all", nullptr, nullptr},
    };
    // Each case starts with neither file, then writes the ones it names; every case gives null and
    // logs at least once.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".bak");
        if (c.main_text)
            WriteFile(path, c.main_text);
        if (c.backup_text)
            WriteFile(path + ".bak", c.backup_text);
        LogCapture log;
        EXPECT_EQ(vyn_data_create_from_json_file_safe(path.c_str(), "bak"), nullptr);
        EXPECT_GE(log.Count(), 1u);
        if (c.main_text)
            EXPECT_TRUE(log.Contains("not a valid settings object", LOG_WARNING));
    }
}

TEST_F(VynDataFile, UnreadableFileFallsBackToBackup)
{
    // A folder at the file's path cannot be read as a file, so the backup is used.
    std::filesystem::create_directory(path); /* a folder where the file should be */
    WriteFile(path + ".bak", "{\"name\": \"Backup\"}");
    Data data(vyn_data_create_from_json_file_safe(path.c_str(), "bak"));
    EXPECT_STREQ(vyn_data_get_string(data, "name"), "Backup");

    LogCapture log;
    // With every read made to fail, the backup cannot be read either and the result is null.
    FailingFiles failing(OS_TESTING_FAIL_READ);
    EXPECT_EQ(vyn_data_create_from_json_file_safe(path.c_str(), "bak"), nullptr);
    EXPECT_TRUE(log.Contains("could not read", LOG_WARNING));
}

TEST_F(VynDataFile, FailedSaveKeepsTheOldFile)
{
    WriteFile(path, "{\"name\": \"Old\"}");
    Data data;
    vyn_data_set_string(data, "name", "New");
    // Whether the write or the rename fails, the save returns false, logs an error, leaves the old
    // file as it was and leaves no temporary file.
    for (unsigned int failure : {OS_TESTING_FAIL_WRITE, OS_TESTING_FAIL_RENAME}) {
        SCOPED_TRACE(failure == OS_TESTING_FAIL_WRITE ? "write fails" : "rename fails");
        LogCapture log;
        FailingFiles failing(failure);
        EXPECT_FALSE(vyn_data_save_json_safe(data, path.c_str(), "tmp", "bak"));
        EXPECT_TRUE(log.Contains("could not save", LOG_ERROR));
        EXPECT_EQ(ReadFile(path), "{\"name\": \"Old\"}");
        EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());
    }
    LogCapture log;
    // A null path and a null object are each refused with one warning, two in all.
    EXPECT_FALSE(vyn_data_save_json_safe(data, nullptr, "tmp", "bak"));
    EXPECT_FALSE(vyn_data_save_json_safe(nullptr, path.c_str(), "tmp", "bak"));
    EXPECT_EQ(log.Count(LOG_WARNING), 2u);
}

TEST_F(VynDataFile, KillBeforeRenameLeavesOldFile)
{
    const std::string old_text = "{\"name\": \"Old\"}";
    WriteFile(path, old_text);
    // The save is stopped at its first rename, before the new file takes the main file's place.
    bool killed = KillAtFirstRename([this] {
        vyn_data_t *data = vyn_data_create();
        vyn_data_set_string(data, "name", "New");
        vyn_data_save_json_safe(data, path.c_str(), "tmp", "bak");
    });
    // The old file is intact, exactly one temporary file holds the complete new text, and a safe
    // load still reads the old value.
    ASSERT_TRUE(killed);
    EXPECT_EQ(ReadFile(path), old_text);
    std::vector<std::string> temps = vyn_test::TempFilesBeside(path);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(ReadFile(temps[0]), "{\n    \"name\": \"New\"\n}\n");
    Data loaded(vyn_data_create_from_json_file_safe(path.c_str(), "bak"));
    EXPECT_STREQ(vyn_data_get_string(loaded, "name"), "Old");
}
