/*
 * RandomByte feeds both Mutate and RandomText from one shared generator, so each draw depends on
 * every earlier one, and changing any distribution or call order changes all later inputs.
 * Exercise takes one text and a folder and runs it through each stage, checking properties that
 * hold for any input rather than exact output. The first test runs five inputs per round and
 * compares bnum_allocs across all of them. The second test aims very long and deeply nested texts
 * at the parser alone.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <util/bmem.h>
#include <util/cf-parser.h>
#include <util/lexer.h>
#include <util/text-lookup.h>
#include <util/utf8.h>

#include "data_test_util.hpp"

// Random and mutated inputs over every entry point of the lexers, the
// preprocessor, the parser walk and the text lookup. Nothing may crash or
// leak; the lexer's tokens must cover its text exactly; a refused input must
// say so in the log. The seed is fixed, so a failure reproduces.

namespace
{

// Seeds for Mutate, one per syntax: a theme stylesheet, an effect with directives and an include,
// a key and value text, and plain text for the basic lexer. These four entries plus one random
// text make five inputs per round, which the final count of 500 relies on.
const char *const corpus[] = {
    "VYNThemeMeta {\n  dark: \"true\";\n  parent: \"Ostrel\";\n}\n"
    "VYNTheme::disabled { text: #00ff00; base: rgb(10, 20, 30); }\n"
    "QWidget#name { color: palette(text); /* comment */ }\n",

    "#include \"missing.effect\"\n#define SIZE 4\n#define MUL(a, b) ((a) * (b))\n"
    "#ifdef SIZE\nuniform float4x4 ViewProj;\n#else\nbroken(\n#endif\n"
    "float4 PSMain(VertData v_in) : TARGET { return MUL(v_in.uv, SIZE) + 1e-5; } // end\n",

    "Basic.Main.StartStreaming=\"Start Streaming\"\nEscapes=\"a\\nb\\\"c\"\n; note\n[Section]\nKey = value\n",

    "1920 X 1080\n2026-12-14 08-30-05.txt\n",
};

// Bytes that matter to the lexers, plus anything at all.
char RandomByte(std::mt19937 &rng)
{
    // Drawn three times in four. sizeof counts the terminating NUL, so the index range stops at
    // sizeof - 2 and the NUL is never picked.
    static const char interesting[] = "\"'\\/*#{}()<>,;:=\n\r\t .0123456789eExabcdefXYZ_$\x80\xC3\xA9\xE2\xF0\xFF";
    // A result of 0 out of 0..3 gives the one-in-four chance of a uniform byte.
    std::uniform_int_distribution<int> pick(0, 3);
    if (pick(rng) == 0) {
        std::uniform_int_distribution<int> any(1, 255); // the texts are C strings: no NUL
        return static_cast<char>(any(rng));
    }
    std::uniform_int_distribution<size_t> idx(0, sizeof(interesting) - 2);
    return interesting[idx(rng)];
}

// Applies 1 to 8 random edits to its own copy. Each position is drawn from 0 to size, so inserts
// and truncation may act at the very end. erase and substr clamp counts that run past the end, so
// a range simply stops at the last byte, and a duplicate at the end inserts nothing.
std::string Mutate(std::string text, std::mt19937 &rng)
{
    std::uniform_int_distribution<int> op_count(1, 8);
    for (int n = op_count(rng); n > 0; n--) {
        std::uniform_int_distribution<size_t> pos(0, text.size());
        size_t at = pos(rng);
        switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
        case 0: // insert bytes
            for (int i = std::uniform_int_distribution<int>(1, 6)(rng); i > 0; i--)
                text.insert(text.begin() + static_cast<long>(at), RandomByte(rng));
            break;
        case 1: // delete a range
            text.erase(at, std::uniform_int_distribution<size_t>(1, 20)(rng));
            break;
        case 2: // duplicate a range
            text.insert(at, text.substr(at, std::uniform_int_distribution<size_t>(1, 40)(rng)));
            break;
        case 3: // truncate
            text.resize(at);
            break;
        default: // overwrite one byte
            // at may equal size, and then nothing is overwritten.
            if (at < text.size())
                text[at] = RandomByte(rng);
        }
    }
    return text;
}

// From 0 to 400 bytes, so empty text is covered. RandomByte never yields NUL, so c_str() spans the
// whole string.
std::string RandomText(std::mt19937 &rng)
{
    std::string text;
    for (int i = std::uniform_int_distribution<int>(0, 400)(rng); i > 0; i--)
        text += RandomByte(rng);
    return text;
}

bool ValidUtf8(const std::string &text)
{
    return utf8_valid(text.data(), text.size(), nullptr);
}

// Runs every entry point over one text.
void Exercise(const std::string &text, const std::string &dir, int index)
{
    // Tags every failure with the input's running number, which identifies the input because the
    // seed is fixed.
    SCOPED_TRACE("input " + std::to_string(index));
    // Lives for the whole call, so the log checks can see warnings from any stage.
    data_test::LogCapture log;

    // Basic lexer, both whitespace modes: tokens cover the text.
    for (auto mode : {PARSE_WHITESPACE, IGNORE_WHITESPACE}) {
        lexer lex;
        lexer_init(&lex);
        lexer_start(&lex, text.c_str());
        base_token token;
        std::string joined;
        size_t count = 0;
        // Only PARSE_WHITESPACE must give back the exact text. With IGNORE_WHITESPACE, the joined
        // tokens lack whitespace, so only the count bound applies.
        while (lexer_getbasetoken(&lex, &token, mode)) {
            ASSERT_GT(token.text.len, 0u);
            joined.append(token.text.array, token.text.len);
            count++;
        }
        if (mode == PARSE_WHITESPACE)
            EXPECT_EQ(joined, text);
        // Every token holds at least one byte, so there can be no more tokens than bytes.
        EXPECT_LE(count, text.size());
        lexer_free(&lex);
    }

    // Configuration lexer.
    cf_lexer lex;
    cf_lexer_init(&lex);
    const bool lexed = cf_lexer_lex(&lex, text.c_str(), "fuzz.effect");
    std::string joined;
    const cf_token *t = cf_lexer_get_tokens(&lex);
    // The token array ends with a CFTOKEN_NONE entry, and the walk stops there.
    for (; t->type != CFTOKEN_NONE; t++) {
        ASSERT_GT(t->str.len, 0u);
        joined.append(t->str.array, t->str.len);
    }
    // For valid UTF-8, coverage must hold even when lexing fails, for example on an unterminated
    // string. Invalid UTF-8 must always be refused.
    if (ValidUtf8(text))
        EXPECT_EQ(joined, text) << "tokens cover the text";
    else
        EXPECT_FALSE(lexed);
    if (!lexed)
        EXPECT_TRUE(log.Contains("cf_lexer_lex:", LOG_WARNING)) << "a refusal is logged";

    // Preprocessor and parser walk over the same text.
    cf_preprocessor pp;
    cf_preprocessor_init(&pp);
    // The test folder holds missing.effect, so a mutated include of that name can actually be
    // found.
    cf_preprocessor_add_sys_include_dir(&pp, dir.c_str());
    error_data ed;
    error_data_init(&ed);
    const bool preprocessed = cf_preprocess(&pp, &lex, &ed);
    if (!preprocessed)
        EXPECT_TRUE(error_data_has_errors(&ed)) << "a failed run records why";
    char *errors = error_data_buildstring(&ed);
    // buildstring yields text exactly when at least one entry was recorded.
    EXPECT_EQ(errors != nullptr, ed.num > 0);
    bfree(errors);
    error_data_free(&ed);
    cf_preprocessor_free(&pp);
    // The lexer is freed only after the preprocessor that read its tokens.
    cf_lexer_free(&lex);

    cf_parser p;
    cf_parser_init(&p);
    cf_parser_parse(&p, text.c_str(), "fuzz.qss");
    size_t steps = 0;
    // The step cap ends a walk that stops advancing. The cf_at_end check below then fails instead
    // of the test hanging.
    while (!cf_at_end(&p) && steps++ < 100000) {
        if (cf_token_is(&p, "{")) {
            cf_pass_pair(&p, '{', '}');
        } else if (p.cur_token->type == CFTOKEN_STRING) {
            // A broken literal may convert to null; the result is freed either way.
            bfree(cf_literal_to_str(p.cur_token->str.array, p.cur_token->str.len));
        } else if (cf_token_is(&p, "VYNTheme")) {
            cf_next_token_should_be(&p, "{", ";", nullptr);
            // cf_next_token_should_be has already moved the parser, onto the recovery token on a
            // mismatch, so the loop skips the extra step.
            continue;
        }
        cf_next_token(&p);
    }
    EXPECT_TRUE(cf_at_end(&p));
    // Guarantees at least one entry, so buildstring must return text even for empty input.
    cf_adderror_unexpected_eof(&p);
    errors = error_data_buildstring(&p.error_list);
    EXPECT_NE(errors, nullptr);
    bfree(errors);
    cf_parser_free(&p);

    // Text lookup from a file holding the text.
    const std::string path = dir + "/fuzz.ini";
    data_test::WriteFile(path, text);
    text_lookup_t *lookup = text_lookup_create(path.c_str());
    // Any valid UTF-8 file, including an empty one, must load. Invalid bytes must be refused.
    if (ValidUtf8(text))
        EXPECT_NE(lookup, nullptr);
    else
        EXPECT_EQ(lookup, nullptr);
    const char *out = nullptr;
    // Runs with a null lookup too whenever the text was refused.
    text_lookup_getstr(lookup, "Basic.Main.StartStreaming", &out);
    text_lookup_destroy(lookup);
}

} // namespace

TEST(LexerFuzz, RandomAndMutatedInputs)
{
    const std::string dir = data_test::TestFolder();
    // An include target that the mutated directives may reach.
    data_test::WriteFile(dir + "/missing.effect", "#define FROM_INCLUDE 1\n#ifdef X\n");

    // Taken before the first input, so a leak in any of the 500 runs shows in the final
    // comparison.
    const long allocs = bnum_allocs();
    std::mt19937 rng(20261214);
    int index = 0;
    for (int round = 0; round < 100; round++) {
        for (const char *seed : corpus)
            Exercise(Mutate(seed, rng), dir, index++);
        Exercise(RandomText(rng), dir, index++);
        // An ASSERT failure inside Exercise only returns from Exercise. This check stops the loop
        // after the first one.
        if (HasFatalFailure())
            return;
    }
    // 100 rounds times (4 corpus entries + 1 random text) is 500.
    EXPECT_EQ(index, 500);
    EXPECT_EQ(bnum_allocs(), allocs) << "no input leaks";
}

TEST(LexerFuzz, HugeLinesAndDeepNesting)
{
    const std::string dir = data_test::TestFolder();
    const long allocs = bnum_allocs();

    // A 10 MB line of strings, commas and spaces; a 10 MB comment; a 10 MB
    // unterminated string.
    std::string strings;
    // Each piece is 18 bytes, so the loop ends at the first size of at least 10 MiB.
    while (strings.size() < 10u * 1024 * 1024)
        strings += "\"string literal\", ";
    std::string comment = "a /*" + std::string(10u * 1024 * 1024, '*') + "*/ b";
    std::string open = "x \"" + std::string(10u * 1024 * 1024, 'y');

    for (const std::string *text : {&strings, &comment, &open}) {
        data_test::LogCapture log;
        cf_parser p;
        cf_parser_init(&p);
        bool ok = cf_parser_parse(&p, text->c_str(), "huge.qss");
        // Only the unterminated string makes the parse fail. Tokens before the fault are kept, so
        // the walk below still counts more than one.
        EXPECT_EQ(ok, text != &open);
        size_t count = 0;
        while (!cf_at_end(&p)) {
            count++;
            cf_next_token(&p);
        }
        EXPECT_GT(count, 1u);
        if (text == &open)
            EXPECT_TRUE(log.Contains("unterminated string", LOG_WARNING));
        cf_parser_free(&p);
    }

    // Deeply nested macro arguments and groups.
    std::string nested = "#define F(x) (x)\n";
    // 150 levels of F( around the 1, closed by 150 parentheses.
    for (int i = 0; i < 150; i++)
        nested += "F(";
    nested += "1";
    for (int i = 0; i < 150; i++)
        nested += ")";
    cf_parser p;
    cf_parser_init(&p);
    EXPECT_TRUE(cf_parser_parse(&p, nested.c_str(), "nested.effect"));
    cf_parser_free(&p);

    // The lexer is never freed in this test; the parser frees everything it allocated.
    EXPECT_EQ(bnum_allocs(), allocs);
}
