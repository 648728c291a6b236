/* Random and mutated input for the ini and JSON readers. Every input must
 * either load, or fail with an error return and a log line; what loads must
 * save and load again to the same thing. The seed is fixed, so a failure
 * repeats. */

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <data/vyn-data.h>
#include <nlohmann/json.hpp>
#include <util/config-file.h>

#include "data_test_util.hpp"

using namespace data_test;

namespace
{

// IniInputs uses this seed and JsonInputs uses it plus one, so each test draws its own repeatable
// sequence.
constexpr uint32_t kSeed = 20261214;

// Starting texts for the mutator; they mix LF and CRLF line endings, comments, a JSON value and
// non-ASCII bytes, so that mutations land in many reader paths.
const char *const kIniSeeds[] = {
    "[General]\nName=Untitled\nLanguage=en-US\n\n[Video]\nBaseCX=1920\nBaseCY=1080\nFPSCommon=30\n",
    "\xEF\xBB\xBF; comment\r\n[Audio]\r\nSampleRate=48000\r\nChannelSetup=Stereo\r\n"
    "[Hotkeys]\r\nReplayBuffer={\"bindings\":[{\"key\":\"KEY_F1\"}]}\r\n",
    "[Paths]\nRec=C:\\\\Videos\\nline\n# note\n[Szene \xC3\xA4]\nk\xC3\xA9y=\xF0\x9F\x8E\xA5\n  Spaced = value  \n",
};

// Each starts with '{' and is valid, so CheckJson expects all three to load; the last repeats the
// key "dup".
const char *const kJsonSeeds[] = {
    R"({"current_scene":"Scene","scaling_enabled":false,"scaling_off_x":12.5,"sources":[{"name":"Cam",)"
    R"("settings":{"device":"/dev/video0","font":{"face":"Sans","size":48}},"volume":1.0,"hotkeys":{}},)"
    R"({"name":"Mic","mixers":255,"balance":0.5}],"groups":[],"quick_transitions":[{"id":1,"duration":300}]})",
    R"({"a":[1,-2,3.5e10,-0.0,1E-7,18446744073709551615,-9223372036854775808],"b":[[],[[]],{}],)"
    R"("s":"esc \" \\ \/ \b\f\n\r\t \u00e9 \ud83c\udfa5 \u0000 end","t":true,"f":false,"n":null})",
    "{\"name\":\"Szene \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC\",\"dup\":1,\"dup\":2}",
};

/* Fragments that tend to break readers. */
const char *const kTokens[] = {
    "\xC3",
    "\xFF",
    "\xED\xA0\x80",
    "\xC0\xAF",
    "\xF4\x90\x80\x80",
    "\xE6\x97",
    "[",
    "]",
    "=",
    "{",
    "}",
    "\"",
    "\\",
    "\n",
    "\r",
    ";",
    "#",
    ":",
    ",",
    "\\u",
    "\\ud83c",
    "1e999",
    "-",
    "null",
    "[[[[[[[[",
    "{\"a\":{",
    "\t\t",
    "true,",
    "\"\":",
    "0x1F",
};

// All randomness comes from one mt19937, so every Below call, including those that pick a seed or
// a token, fixes all later inputs; adding a call anywhere shifts every input after it.
class Mutator
{
public:
    explicit Mutator(uint32_t seed) : rng(seed) {}

    // For n = 0 it returns 0 without drawing, since the range would otherwise be [0, SIZE_MAX].
    size_t Below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; }

    std::string Mutate(std::string s)
    {
        // One to four edits per call, since Below(4) is 0 to 3.
        size_t steps = 1 + Below(4);
        for (size_t i = 0; i < steps; i++) {
            // at may equal s.size(), the end of the string; every case below accepts that
            // position.
            size_t at = Below(s.size() + 1);
            switch (Below(7)) {
            case 0: /* flip a bit */
                // Below(8) picks one of the eight bits; an empty string is left as it is.
                if (!s.empty())
                    s[Below(s.size())] ^= (char)(1u << Below(8));
                break;
            case 1: /* a random byte */
                s.insert(at, 1, (char)Below(256));
                break;
            case 2: /* drop a range */
                // erase clamps the count to what is left, so dropping up to 15 bytes near the end
                // is fine.
                s.erase(at, Below(16));
                break;
            case 3: /* repeat a range */
                // substr clamps the length, so this copies up to 23 bytes from a random start, and
                // none at all when the start is s.size().
                s.insert(at, s.substr(Below(s.size() + 1), Below(24)));
                break;
            case 4: /* cut the end off */
                // Keeps the first at bytes; with at = s.size() nothing changes.
                s.resize(at);
                break;
            case 5: /* a token that breaks readers */
                s.insert(at, kTokens[Below(std::size(kTokens))]);
                break;
            default: /* replace a byte with a structural one */
                if (!s.empty())
                    s[Below(s.size())] = "[]={}\":,\n"[Below(9)];
                break;
            }
        }
        return s;
    }

    std::string RandomBytes(size_t max_len)
    {
        // Length runs from 0 to max_len, so an empty input is included; bytes may be NUL, which
        // CheckJson cuts at and CheckIni writes as they are.
        std::string s(Below(max_len + 1), '\0');
        for (char &c : s)
            c = (char)Below(256);
        return s;
    }

    /* A well-formed JSON value with random keys, texts and numbers. */
    std::string RandomJson(int depth, bool object)
    {
        // Every piece is either bytes with no quote or backslash, or a complete JSON escape, so
        // any join of pieces stays a valid string body.
        static const char *const pieces[] = {"a", "Name", "\xC3\xA9",     "\xF0\x9F\x8E\xA5", "\\n", "\\\"", "\\u00e9",
                                             " ", "_",    "\xE6\x97\xA5", "\\ud83c\\udfa5",   "9"};
        auto text = [&] {
            std::string t = "\"";
            // Zero to four pieces; zero gives "".
            for (size_t n = Below(5); n > 0; n--)
                t += pieces[Below(std::size(pieces))];
            return t + "\"";
        };
        // With object set the call always yields an object; otherwise containers appear only while
        // depth > 0, so RandomJson(6, true) nests at most six containers.
        if (object || (depth > 0 && Below(3) == 0)) {
            std::string out = "{";
            for (size_t n = Below(5); n > 0; n--)
                out += text() + ":" + RandomJson(depth - 1, false) + (n > 1 ? "," : "");
            return out + "}";
        }
        if (depth > 0 && Below(4) == 0) {
            std::string out = "[";
            for (size_t n = Below(4); n > 0; n--)
                out += RandomJson(depth - 1, false) + (n > 1 ? "," : "");
            return out + "]";
        }
        switch (Below(6)) {
        case 0:
            return text();
        case 1:
            return std::to_string((long long)(rng() - rng() / 2) * (long long)Below(1u << 20));
        case 2:
            // to_string prints six decimals, e.g. "-1234.500000".
            return std::to_string(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
        case 3:
            return Below(2) ? "true" : "false";
        case 4:
            return "null";
        default:
            // Mantissa 0 to 999 and exponent -20 to 19, e.g. 12 and -3 give "12e-3".
            return std::to_string(Below(1000)) + "e" + std::to_string((int)Below(40) - 20);
        }
    }

private:
    std::mt19937 rng;
};

/* Deepest nesting of a well-formed JSON text, counted outside strings. */
size_t NestingDepth(const std::string &text)
{
    size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (in_string) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // Example: {"a":[1]} reaches depth 2.
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            depth--;
        }
    }
    return deepest;
}

// Each test gets its own folder; loaded and refused count the outcomes of CheckIni and CheckJson,
// so a test can prove that both paths were reached.
class DataFuzz : public testing::Test
{
protected:
    std::string dir = TestFolder();
    std::string path = dir + "/fuzz.ini";
    size_t loaded = 0, refused = 0;

    void CheckIni(const std::string &text)
    {
        // Every input reuses the same file, overwritten whole.
        WriteFile(path, text);
        LogCapture log;
        config_t *config = nullptr;
        // A refusal must be CONFIG_ERROR with no handle and at least one log line at level
        // LOG_ERROR or a lower level number.
        int rc = config_open(&config, path.c_str(), CONFIG_OPEN_EXISTING);
        if (rc != CONFIG_SUCCESS) {
            EXPECT_EQ(rc, CONFIG_ERROR);
            EXPECT_EQ(config, nullptr);
            EXPECT_GE(log.Count(LOG_ERROR), 1u) << "a refused file is logged";
            refused++;
            return;
        }
        // The first save may rewrite the input freely; only the second save, of the reread file,
        // must match it byte for byte.
        loaded++;
        /* what was read saves, reads back, and saves to the same text */
        ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
        config_close(config);
        std::string saved = ReadFile(path);
        ASSERT_EQ(config_open(&config, path.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS) << saved;
        ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
        config_close(config);
        EXPECT_EQ(ReadFile(path), saved);
    }

    void CheckJson(const std::string &input)
    {
        /* the reader takes C text: it ends at the first NUL */
        std::string text = input.substr(0, input.find('\0'));
        // Load is expected exactly when nlohmann accepts the text, it nests no deeper than
        // VYN_DATA_MAX_DEPTH, and its first non-blank character is '{'. The && order keeps
        // NestingDepth to well-formed text and the indexing to non-blank text.
        bool expected = nlohmann::json::accept(text) && NestingDepth(text) <= VYN_DATA_MAX_DEPTH &&
                        text.find_first_not_of(" \t\r\n") != std::string::npos &&
                        text[text.find_first_not_of(" \t\r\n")] == '{';

        LogCapture log;
        // The untrimmed input is passed; c_str stops at the same NUL, so the reader sees the same
        // bytes as text.
        vyn_data_t *data = vyn_data_create_from_json(input.c_str());
        // At most 200 bytes are shown, so huge inputs do not flood the output.
        ASSERT_EQ(data != nullptr, expected) << "input: " << text.substr(0, 200);
        if (!data) {
            EXPECT_GE(log.Count(LOG_WARNING), 1u) << "a refused text is logged";
            refused++;
            return;
        }
        loaded++;

        /* the written text means the same as the input and is a fixed point */
        std::string json = vyn_data_get_json(data);
        // Compared as parsed values, so key order, spacing and number spelling may differ.
        EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::parse(text));
        vyn_data_t *again = vyn_data_create_from_json(json.c_str());
        ASSERT_NE(again, nullptr);
        // The compact output of the reread data must equal the first output exactly.
        EXPECT_EQ(vyn_data_get_json(again), json);
        std::string pretty = vyn_data_get_json_pretty(again);
        EXPECT_EQ(nlohmann::json::parse(pretty), nlohmann::json::parse(json));
        vyn_data_release(again);
        vyn_data_release(data);
    }
};

} // namespace

TEST_F(DataFuzz, IniInputs)
{
    Mutator m(kSeed);
    for (const char *seed : kIniSeeds) {
        CheckIni(seed);
        std::string s(seed);
        // Every second prefix, starting from the empty file; the full text was checked just above.
        for (size_t cut = 0; cut < s.size(); cut += 2) /* every truncation */
            CheckIni(s.substr(0, cut));
    }
    for (int i = 0; i < 300; i++)
        CheckIni(m.Mutate(kIniSeeds[m.Below(std::size(kIniSeeds))]));
    for (int i = 0; i < 50; i++)
        CheckIni(m.RandomBytes(200));
    EXPECT_GT(loaded, 50u) << "the mutations must not all be refused";
    EXPECT_GT(refused, 50u) << "the mutations must reach the error paths";
}

TEST_F(DataFuzz, JsonInputs)
{
    Mutator m(kSeed + 1);
    for (const char *seed : kJsonSeeds) {
        CheckJson(seed);
        std::string s(seed);
        for (size_t cut = 0; cut < s.size(); cut += 5)
            CheckJson(s.substr(0, cut));
    }
    for (int i = 0; i < 400; i++)
        CheckJson(m.Mutate(kJsonSeeds[m.Below(std::size(kJsonSeeds))]));
    for (int i = 0; i < 50; i++)
        CheckJson(m.RandomBytes(200));
    for (int i = 0; i < 200; i++)
        CheckJson(m.RandomJson(6, true));
    EXPECT_GT(loaded, 200u);
    EXPECT_GT(refused, 50u);
}

TEST_F(DataFuzz, HugeAndDeepInputs)
{
    // 10 << 20 gives 10485760 bytes of 'x'.
    const std::string line(10u << 20, 'x');
    CheckIni("[General]\nName=" + line + "\n");
    CheckIni(line);
    // A bare run of x is not a JSON value, so this is refused; the quoted form below is the only
    // input here that loads.
    CheckJson("{\"a\":" + line + "}");
    CheckJson("{\"a\":\"" + line + "\"}"); /* a long but valid text loads */
    // Unclosed arrays are refused. deep is 200000 unclosed objects; closing them below makes valid
    // JSON, which CheckJson expects to be refused only if it nests deeper than VYN_DATA_MAX_DEPTH.
    CheckJson(std::string(200000, '['));
    std::string deep;
    for (int i = 0; i < 200000; i++)
        deep += "{\"a\":";
    CheckJson(deep);
    CheckJson(deep + "1" + std::string(200000, '}'));
    // Six refusals: both ini texts and four of the JSON texts.
    EXPECT_EQ(loaded, 1u);
    EXPECT_EQ(refused, 6u);

    /* the same through files */
    std::string json_path = dir + "/deep.json";
    WriteFile(json_path, deep);
    LogCapture log;
    // The file loader must also return null for the deep text, and must log a warning.
    EXPECT_EQ(vyn_data_create_from_json_file_safe(json_path.c_str(), "bak"), nullptr);
    EXPECT_GE(log.Count(LOG_WARNING), 1u);
}
