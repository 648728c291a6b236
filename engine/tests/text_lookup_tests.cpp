/*
 * Tests for text_lookup, which loads key=value locale files and finds texts by key. The fixture
 * writes each file into a test folder through the data_test helpers and checks that the bmalloc
 * block count is unchanged after the test. Get wraps text_lookup_getstr and turns a failed lookup
 * into the marker <missing>, so the tables can expect absence as a string. The tests cover the
 * parsing rules, a second file layered over the base with text_lookup_add, many keys read from
 * several threads, and files that are refused or only partly read, with the warnings checked
 * through LogCapture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <util/bmem.h>
#include <util/text-lookup.h>

#include "data_test_util.hpp"

namespace
{

class TextLookup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        allocsBefore = bnum_allocs();
        // Every file written by Write goes under this folder.
        dir = data_test::TestFolder();
    }
    void TearDown() override { EXPECT_EQ(bnum_allocs(), allocsBefore) << "leaked bmalloc blocks"; }

    std::string Write(const std::string &name, const std::string &text)
    {
        // Returns the full path so it can be passed straight to text_lookup_create or
        // text_lookup_add.
        std::string path = dir + "/" + name;
        data_test::WriteFile(path, text);
        return path;
    }

    static std::string Get(text_lookup_t *lookup, const char *key)
    {
        const char *out = nullptr;
        if (!text_lookup_getstr(lookup, key, &out))
            return "<missing>";
        // Building the std::string copies the text, so the result stays valid after the lookup is
        // destroyed.
        return out;
    }

    long allocsBefore = 0;
    std::string dir;
};

} // namespace

TEST_F(TextLookup, ReadsKeysAndTexts)
{
    // The file mixes comments, a section header, CRLF endings, escapes, a repeated key and a last
    // line with no newline.
    const std::string path = Write("en-US.ini", "\xEF\xBB\xBF"
                                                "; comment\n"
                                                "# another comment\n"
                                                "[Section headers are ignored]\n"
                                                "Basic.Main.StartStreaming=\"Start Streaming\"\n"
                                                "  Spaced.Key   =   \"  keeps inner spaces  \"  ; trailing note\r\n"
                                                "Escapes=\"Line 1\\nLine 2\\t\\\"quoted\\\" \\\\ end\"\n"
                                                "Unquoted= plain text \n"
                                                "Empty=\"\"\n"
                                                "Equals=\"a=b\"\n"
                                                "Unicode=\"Caf\xC3\xA9 \xE2\x9C\x93\"\n"
                                                "Twice=\"first\"\n"
                                                "Twice=\"second\"\n"
                                                "\n"
                                                "Last=\"no newline at the end\"");
    text_lookup_t *lookup = text_lookup_create(path.c_str());
    ASSERT_NE(lookup, nullptr);

    // Quotes are removed and their inner spaces kept, escapes become their characters, unquoted
    // text is trimmed, only the first = splits key from text, and for a repeated key the later
    // line wins.
    struct Case {
        const char *key;
        const char *text;
    } cases[] = {
        {"Basic.Main.StartStreaming", "Start Streaming"},
        {"Spaced.Key", "  keeps inner spaces  "},
        {"Escapes", "Line 1\nLine 2\t\"quoted\" \\ end"},
        {"Unquoted", "plain text"},
        {"Empty", ""},
        {"Equals", "a=b"},
        {"Unicode", "Caf\xC3\xA9 \xE2\x9C\x93"},
        {"Twice", "second"},
        {"Last", "no newline at the end"},
        {"Missing", "<missing>"},
        {"basic.main.startstreaming", "<missing>"}, // keys are case-sensitive
        {"; comment", "<missing>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Get(lookup, c.key), c.text) << c.key;

    // A null key fails; a null out pointer is allowed, and the call then only reports whether the
    // key exists.
    EXPECT_FALSE(text_lookup_getstr(lookup, nullptr, nullptr));
    EXPECT_TRUE(text_lookup_getstr(lookup, "Empty", nullptr));
    text_lookup_destroy(lookup);
    // Destroying null must do nothing.
    text_lookup_destroy(nullptr);
}

TEST_F(TextLookup, AddedFileWinsOverTheBase)
{
    const std::string base = Write("en-US.ini", "Yes=\"Yes\"\nNo=\"No\"\nOnlyBase=\"base\"\n");
    const std::string de = Write("de-DE.ini", "Yes=\"Ja\"\nNo=\"Nein\"\nOnlyAdded=\"neu\"\n");
    text_lookup_t *lookup = text_lookup_create(base.c_str());
    ASSERT_NE(lookup, nullptr);
    // Keys of the added file override the same keys of the base, while keys found in only one file
    // stay visible.
    ASSERT_TRUE(text_lookup_add(lookup, de.c_str()));

    EXPECT_EQ(Get(lookup, "Yes"), "Ja");
    EXPECT_EQ(Get(lookup, "No"), "Nein");
    EXPECT_EQ(Get(lookup, "OnlyBase"), "base");
    EXPECT_EQ(Get(lookup, "OnlyAdded"), "neu");

    // A file that cannot be added leaves the lookup as it was.
    data_test::LogCapture log;
    EXPECT_FALSE(text_lookup_add(lookup, (dir + "/missing.ini").c_str()));
    const std::string bad = Write("bad.ini", "Yes=\"Oui\"\nNo=\"N\xFFn\"\n");
    EXPECT_FALSE(text_lookup_add(lookup, bad.c_str()));
    EXPECT_TRUE(log.Contains("invalid UTF-8 in '" + bad + "' at line 2", LOG_WARNING));
    EXPECT_EQ(Get(lookup, "Yes"), "Ja") << "no partial add from a refused file";
    EXPECT_FALSE(text_lookup_add(nullptr, de.c_str()));
    text_lookup_destroy(lookup);
}

TEST_F(TextLookup, ManyKeys)
{
    std::string text, extra;
    // 5000 keys in the base; the extra file overrides only the even indices.
    for (int i = 0; i < 5000; i++)
        text += "Key." + std::to_string(i) + "=\"Text " + std::to_string(i) + "\"\n";
    for (int i = 0; i < 5000; i += 2)
        extra += "Key." + std::to_string(i) + "=\"Other " + std::to_string(i) + "\"\n";
    text_lookup_t *lookup = text_lookup_create(Write("big.ini", text).c_str());
    ASSERT_NE(lookup, nullptr);
    ASSERT_TRUE(text_lookup_add(lookup, Write("extra.ini", extra).c_str()));
    for (int i = 0; i < 5000; i++) {
        // Odd i keeps the base text and even i takes the override: i = 3 gives Text 3, i = 4 gives
        // Other 4.
        const std::string expected = (i % 2 ? "Text " : "Other ") + std::to_string(i);
        ASSERT_EQ(Get(lookup, ("Key." + std::to_string(i)).c_str()), expected);
    }

    // Lookups from several threads at once.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; t++) {
        // Four threads read the shared lookup, each taking every fourth key from its own start t;
        // failures go to an atomic because the threads update it concurrently.
        threads.emplace_back([&, t] {
            for (int i = t; i < 5000; i += 4) {
                const char *out = nullptr;
                if (!text_lookup_getstr(lookup, ("Key." + std::to_string(i)).c_str(), &out))
                    wrong++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    text_lookup_destroy(lookup);
}

TEST_F(TextLookup, BadFilesAreRefusedWithALogLine)
{
    data_test::LogCapture log;
    EXPECT_EQ(text_lookup_create((dir + "/nothing.ini").c_str()), nullptr);
    EXPECT_TRUE(log.Contains("could not read", LOG_WARNING));
    EXPECT_EQ(text_lookup_create(nullptr), nullptr);

    const std::string invalid = Write("invalid.ini", "A=\"ok\"\nB=\"\xC3\x28\"\n");
    EXPECT_EQ(text_lookup_create(invalid.c_str()), nullptr);
    EXPECT_TRUE(log.Contains("invalid UTF-8", LOG_WARNING));

    // Malformed lines are skipped, the rest is read, one warning names them.
    log.Clear();
    const std::string partly = Write("partly.ini", "Good=\"yes\"\nno equals sign\n=\"no key\"\nOpen=\"never closed\n"
                                                   "AlsoGood=\"yes too\"\n");
    text_lookup_t *lookup = text_lookup_create(partly.c_str());
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(Get(lookup, "Good"), "yes");
    EXPECT_EQ(Get(lookup, "AlsoGood"), "yes too");
    // The unclosed quote does not swallow the next line: AlsoGood is still read.
    EXPECT_EQ(Get(lookup, "Open"), "<missing>");
    EXPECT_TRUE(log.Contains("skipped 3 malformed line(s) in '" + partly + "', the first at line 2", LOG_WARNING));
    text_lookup_destroy(lookup);

    // An empty file is a valid, empty locale.
    lookup = text_lookup_create(Write("empty.ini", "").c_str());
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(Get(lookup, "Any"), "<missing>");
    text_lookup_destroy(lookup);

    // A 10 MB line.
    std::string huge = "Huge=\"" + std::string(10 * 1024 * 1024, 'x') + "\"\nAfter=\"ok\"\n";
    lookup = text_lookup_create(Write("huge.ini", huge).c_str());
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(Get(lookup, "Huge").size(), 10u * 1024 * 1024);
    EXPECT_EQ(Get(lookup, "After"), "ok");
    text_lookup_destroy(lookup);
}
