/*
 * Unit tests for the C string helpers: case-insensitive and length-bounded comparisons, strref
 * spans over unterminated text, the growable dstr buffer, trimming and splitting, and UTF-8
 * validation. Every test runs under the Strings fixture, which records the bmalloc block count in
 * SetUp and expects the same count in TearDown. Each test must therefore free every dstr and
 * strlist it creates before it returns. Checks are either Case tables run in a loop or a chain of
 * calls on one buffer, where each step's expected text depends on the step before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <util/bmem.h>
#include <util/dstr.h>
#include <util/utf8.h>

namespace
{

// Checks that a test leaves no bmalloc block behind.
class Strings : public ::testing::Test
{
protected:
    // The snapshot is taken before the test body, so any dstr or list still allocated at the end
    // makes the TearDown comparison fail.
    void SetUp() override { allocsBefore = bnum_allocs(); }
    void TearDown() override { EXPECT_EQ(bnum_allocs(), allocsBefore) << "leaked bmalloc blocks"; }
    long allocsBefore = 0;
};

// Collapses a comparison result to -1, 0 or 1 so the table can hold the expected sign rather than
// a byte difference; a result of -7 gives (0) - (1) = -1.
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

TEST_F(Strings, AsciiComparisons)
{
    // cmpi is the expected sign of astrcmpi(a, b); the null rows expect null to equal null and to
    // sort before any string, the empty one included.
    struct Case {
        const char *a;
        const char *b;
        int cmpi;
    } cases[] = {
        {"Advanced", "advanced", 0},
        {"Twitch", "TWITCH", 0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {nullptr, nullptr, 0},
        {nullptr, "", -1},
        {"x", nullptr, 1},
        {"\xc3\xa4", "\xc3\x84", 1}, // non-ASCII bytes are not folded
        {"[", "{", -1},              // compared as lower case: '[' (0x5b) < '{' (0x7b)
    };
    // The message prints (null) for null pointers, since streaming a null char pointer into the
    // message would be undefined.
    for (const Case &c : cases)
        EXPECT_EQ(Sign(astrcmpi(c.a, c.b)), c.cmpi) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");

    // Only the first 6 bytes, float4, are compared, so the trailing x4 is ignored.
    EXPECT_EQ(astrcmp_n("float4x4", "float4", 6), 0);
    // float is shorter than the 6-byte bound, so its terminator meets '4' and it sorts first.
    EXPECT_LT(astrcmp_n("float", "float4", 6), 0);
    EXPECT_NE(astrcmp_n("Float4", "float4", 6), 0);
    // Only 5 bytes are compared, case-insensitively, so the differing last digits 4 and 9 are
    // never reached.
    EXPECT_EQ(astrcmpi_n("Float4", "fLOAT9", 5), 0);
    // A zero length compares nothing and reports equality.
    EXPECT_EQ(astrcmp_n("abc", "xyz", 0), 0);

    const char *text = "Hello World";
    // The match comes back as a pointer into text, at offset 6 where World starts.
    EXPECT_EQ(astrstri(text, "WORLD"), text + 6);
    EXPECT_EQ(astrstri(text, "worlds"), nullptr);
    // An empty needle matches at the very start of the haystack.
    EXPECT_EQ(astrstri(text, ""), text);
    EXPECT_EQ(astrstri(nullptr, "a"), nullptr);

    // Null counts as blank, as does any text made only of spaces, tabs, CR and LF.
    EXPECT_TRUE(astrblank(nullptr));
    EXPECT_TRUE(astrblank(" \t\r\n"));
    EXPECT_FALSE(astrblank("  x "));
}

TEST_F(Strings, StrrefComparesSpanNotTerminatedText)
{
    const char *source = "VYNThemeMeta { dark: \"true\"; }";
    strref ref;
    strref_set(&ref, source, 8); // "VYNTheme"

    // Only the 8 bytes of the span are compared; the source goes on past offset 8 without a
    // terminator there.
    EXPECT_EQ(strref_cmp(&ref, "VYNTheme"), 0);
    EXPECT_NE(strref_cmp(&ref, "VYNThemeMeta"), 0) << "a prefix is not equal";
    // A longer string that begins with the span compares greater, so the span sorts before it.
    EXPECT_LT(strref_cmp(&ref, "VYNThemeMeta"), 0);
    // The span has one byte more than VYNThem, so it compares greater.
    EXPECT_GT(strref_cmp(&ref, "VYNThem"), 0);
    EXPECT_NE(strref_cmp(&ref, "vyntheme"), 0);
    EXPECT_EQ(strref_cmpi(&ref, "vyntheme"), 0);

    strref x;
    // Pointer arithmetic on the literal picks the single byte at offset 5, the X between the two
    // numbers.
    strref_set(&x, "1920 X 1080" + 5, 1);
    EXPECT_EQ(strref_cmpi(&x, "x"), 0);

    strref empty;
    strref_clear(&empty);
    // A cleared strref is empty and equals only the empty string.
    EXPECT_TRUE(strref_is_empty(&empty));
    EXPECT_EQ(strref_cmp(&empty, ""), 0);
    EXPECT_LT(strref_cmp(&empty, "a"), 0);

    strref a, b;
    strref_set(&a, "name", 4);
    strref_set(&b, "NAMES", 4);
    // Both spans are 4 bytes long, so NAMES is cut to NAME and only the case differs.
    EXPECT_NE(strref_cmp_strref(&a, &b), 0);
    EXPECT_EQ(strref_cmpi_strref(&a, &b), 0);

    // Joining two spans of one text.
    strref first, second;
    strref_set(&first, source, 3);
    strref_set(&second, source + 8, 4);
    // first covers offsets 0 to 3 and second 8 to 12; the expected VYNThemeMeta shows the joined
    // span runs from 0 to 12 and takes in the bytes between them.
    strref_add(&first, &second);
    EXPECT_EQ(strref_cmp(&first, "VYNThemeMeta"), 0);
}

TEST_F(Strings, DstrBuildsAndFrees)
{
    // A zero-initialised dstr has no array, yet dstr_str still yields an empty string for it.
    dstr s = {};
    EXPECT_TRUE(dstr_is_empty(&s));
    EXPECT_STREQ(dstr_str(&s), "");

    dstr_copy(&s, "Scene");
    dstr_cat(&s, " ");
    dstr_ncat(&s, "12345", 2);
    dstr_cat_ch(&s, '!');
    EXPECT_STREQ(s.array, "Scene 12!");
    // len counts bytes without the terminator, and capacity must leave room for it.
    EXPECT_EQ(s.len, 9u);
    EXPECT_GE(s.capacity, s.len + 1);
    EXPECT_EQ(dstr_end(&s), '!');

    dstr_printf(&s, "%s %d", "Scene", 2);
    EXPECT_STREQ(s.array, "Scene 2") << "printf replaces the contents";
    dstr_catf(&s, " (%s)", "copy");
    EXPECT_STREQ(s.array, "Scene 2 (copy)");

    // Arguments may point into the string itself.
    dstr_printf(&s, "[%s]", s.array);
    EXPECT_STREQ(s.array, "[Scene 2 (copy)]");
    // Appending s to itself is expected to give the old contents twice.
    dstr_cat(&s, s.array);
    EXPECT_STREQ(s.array, "[Scene 2 (copy)][Scene 2 (copy)]");

    dstr_insert(&s, 0, ">");
    // Inserting at s.len appends, so insert accepts every position from 0 through len.
    dstr_insert_ch(&s, s.len, '<');
    EXPECT_STREQ(s.array, ">[Scene 2 (copy)][Scene 2 (copy)]<");
    // Removes 16 bytes from index 1, the first bracketed copy, leaving the > and the second copy.
    dstr_remove(&s, 1, 16);
    EXPECT_STREQ(s.array, ">[Scene 2 (copy)]<");
    // A count past the end is clamped, so everything from index 10 on goes.
    dstr_remove(&s, 10, 1000);
    EXPECT_STREQ(s.array, ">[Scene 2 ");

    dstr_copy(&s, "  \tpadded \n");
    // Only the ends are trimmed of spaces, tabs and newlines.
    dstr_depad(&s);
    EXPECT_STREQ(s.array, "padded");
    dstr_to_upper(&s);
    EXPECT_STREQ(s.array, "PADDED");
    dstr_to_lower(&s);
    EXPECT_EQ(dstr_cmp(&s, "padded"), 0);
    EXPECT_EQ(dstr_cmpi(&s, "PADDED"), 0);

    dstr other = {};
    // Start 1, count 3 of padded gives add.
    dstr_mid(&other, &s, 1, 3);
    EXPECT_STREQ(other.array, "add");
    dstr_left(&other, &s, 2);
    EXPECT_STREQ(other.array, "pa");
    // The argument is a start offset, not a count: bytes from index 4 of padded to the end give
    // ed.
    dstr_right(&other, &s, 4);
    EXPECT_STREQ(other.array, "ed");
    // Source and destination may be the same dstr; the count of 100 is clamped, giving dded from
    // index 2.
    dstr_mid(&s, &s, 2, 100);
    EXPECT_STREQ(s.array, "dded");
    // A start beyond the length gives an empty result rather than an error.
    dstr_mid(&other, &s, 50, 2);
    EXPECT_TRUE(dstr_is_empty(&other));

    // Growing dded from 4 to 6 bytes sets len to 6, and the first added byte, index 4, is expected
    // to be zero.
    dstr_resize(&s, 6);
    EXPECT_EQ(s.len, 6u);
    EXPECT_EQ(s.array[4], 0);

    dstr_copy(&s, "");
    EXPECT_TRUE(dstr_is_empty(&s));
    // A null source empties the string just as an empty one does.
    dstr_copy(&s, nullptr);
    EXPECT_TRUE(dstr_is_empty(&s));

    dstr_free(&s);
    dstr_free(&s); // freeing twice is harmless
    dstr_free(&other);
}

TEST_F(Strings, DstrCopiesStrrefAndMoves)
{
    const char *source = "parent: \"Ostrel\";";
    strref ref;
    strref_set(&ref, source + 8, 8);

    dstr s = {};
    // The span is the 8 bytes from offset 8, the name with its quotes, and the copy gets its own
    // terminator at s.array[s.len].
    dstr_copy_strref(&s, &ref);
    EXPECT_STREQ(s.array, "\"Ostrel\"");
    EXPECT_EQ(s.array[s.len], '\0');

    dstr t;
    // t was declared without an initialiser, so it is set up by the init form rather than by
    // dstr_copy.
    dstr_init_copy_dstr(&t, &s);
    dstr_cat_strref(&t, &ref);
    EXPECT_STREQ(t.array, "\"Ostrel\"\"Ostrel\"");

    // After the move, t holds a null array; the fixture's block count would show it if s's
    // previous buffer were left allocated.
    dstr_move(&s, &t);
    EXPECT_STREQ(s.array, "\"Ostrel\"\"Ostrel\"");
    EXPECT_EQ(t.array, nullptr);

    // The dstr takes ownership of the bstrdup block and derives len from it, 5 for owned; the
    // later append must grow that same block.
    dstr_move_array(&t, bstrdup("owned"));
    EXPECT_STREQ(t.array, "owned");
    EXPECT_EQ(t.len, 5u);
    dstr_cat(&t, " and grown beyond its first block");
    EXPECT_STREQ(t.array, "owned and grown beyond its first block");

    dstr_free(&s);
    dstr_free(&t);
}

TEST_F(Strings, DstrReplaceEveryOccurrence)
{
    // Each row replaces every occurrence of find in text, and len must match strlen of the result,
    // so the length stays in step with the array.
    struct Case {
        const char *text;
        const char *find;
        const char *replace;
        const char *expected;
    } cases[] = {
        {"image image2 image", "image", "_image", "_image _image2 _image"},
        {"aaaa", "aa", "a", "aa"},        // no rescanning of what was written
        {"aaa", "a", "aa", "aaaaaa"},     // replacement containing the pattern
        {"abc", "x", "y", "abc"},         // nothing found
        {"abcabc", "abc", "", ""},        // all removed
        {"abcabc", "b", nullptr, "acac"}, // null replacement removes
        {"mul(a, b)", "mul", "(a) * (b)", "(a) * (b)(a, b)"},
    };
    for (const Case &c : cases) {
        dstr s = {};
        dstr_copy(&s, c.text);
        dstr_replace(&s, c.find, c.replace);
        EXPECT_STREQ(dstr_str(&s), c.expected) << c.text << " / " << c.find;
        EXPECT_EQ(s.len, strlen(c.expected));
        dstr_free(&s);
    }

    dstr s = {};
    dstr_copy(&s, "abc");
    dstr_replace(&s, "", "x"); // an empty pattern changes nothing
    EXPECT_STREQ(s.array, "abc");
    dstr_free(&s);
    // s was just freed, so this also runs replace on a dstr with no array.
    dstr_replace(&s, "a", "b"); // empty string: nothing to do
    EXPECT_TRUE(dstr_is_empty(&s));
}

TEST_F(Strings, DstrHandlesLargeText)
{
    dstr s = {};
    std::string expected;
    // 20000 appends force many regrowths; the std::string built alongside is the reference.
    for (int i = 0; i < 20000; i++) {
        dstr_catf(&s, "%d,", i);
        expected += std::to_string(i) + ",";
    }
    ASSERT_EQ(s.len, expected.size());
    EXPECT_EQ(std::string(s.array), expected);
    dstr_replace(&s, ",", ";;");
    // Each of the 20000 commas becomes two bytes, so the length grows by exactly 20000.
    EXPECT_EQ(s.len, expected.size() + 20000);
    dstr_free(&s);
}

TEST_F(Strings, DepadAndSplit)
{
    // strdepad trims in place and returns a pointer into text, so text must be a writable array
    // and not a literal.
    char text[] = " \t value \r\n";
    EXPECT_STREQ(strdepad(text), "value");

    // With false, the empty field between the two commas is dropped; the list ends with a null
    // pointer.
    char **list = strlist_split("a,b,,c", ',', false);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> parts;
    for (char **p = list; *p; p++)
        parts.emplace_back(*p);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
    strlist_free(list);

    // With true, empty fields are kept, including both after the trailing commas.
    list = strlist_split("a,,", ',', true);
    parts.clear();
    for (char **p = list; *p; p++)
        parts.emplace_back(*p);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "", ""}));
    strlist_free(list);

    // Null input gives a null list, and strlist_free accepts null.
    EXPECT_EQ(strlist_split(nullptr, ',', true), nullptr);
    strlist_free(nullptr);
}

TEST_F(Strings, Utf8Validation)
{
    struct Case {
        std::string text;
        bool valid;
        size_t bad_offset;
    } cases[] = {
        {"", true, 0},
        {"plain ASCII", true, 0},
        {"Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xA5", true, 0}, // 2, 3 and 4 byte forms
        {"\xF4\x8F\xBF\xBF", true, 0},                          // U+10FFFF
        {"ab\x80", false, 2},                                   // stray continuation byte
        {"ab\xC0\xAF", false, 2},                               // overlong '/'
        {"\xE0\x80\xAF", false, 0},                             // overlong, three bytes
        {"x\xED\xA0\x80", false, 1},                            // surrogate
        {"\xF4\x90\x80\x80", false, 0},                         // past U+10FFFF
        {"ok \xE2\x82", false, 3},                              // truncated at the end
        {"\xC3(", false, 0},                                    // bad continuation
        {"\xFF", false, 0},
    };
    for (const Case &c : cases) {
        // Seeded with a value no case expects, so an offset that was never written is caught.
        size_t bad = 12345;
        EXPECT_EQ(utf8_valid(c.text.data(), c.text.size(), &bad), c.valid) << c.text;
        // The offset is checked only for invalid input; for valid text the test expects nothing of
        // it.
        if (!c.valid)
            EXPECT_EQ(bad, c.bad_offset) << c.text;
    }
    // The second argument is the number of bytes available: 3 holds the whole 3-byte sequence, 2
    // cuts it and yields 0.
    EXPECT_EQ(utf8_sequence_len("\xE2\x9C\x93", 3), 3u);
    EXPECT_EQ(utf8_sequence_len("\xE2\x9C\x93", 2), 0u) << "the length bounds the sequence";
    EXPECT_EQ(utf8_sequence_len("\xE2\x9C", 4), 0u) << "stops at the NUL";
}
