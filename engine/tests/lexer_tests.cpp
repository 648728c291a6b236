/*
 * Unit tests for the basic lexer, the configuration lexer, literal decoding, the preprocessor, the
 * parser walk and the error list, each checking exact tokens, messages and positions. Text, Valid,
 * Joined and Errors turn the C token arrays and error lists into std values that gtest can
 * compare. Preprocessed bundles one lexer, preprocessor and error list per text and frees them in
 * its destructor. The Lexers fixture compares bnum_allocs between SetUp and TearDown, so every
 * TEST_F must free all it allocates before it returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <util/bmem.h>
#include <util/cf-parser.h>
#include <util/lexer.h>

#include "data_test_util.hpp"

namespace
{

using TokenList = std::vector<std::pair<int, std::string>>;

std::string Text(const strref &ref)
{
    // A null array yields an empty string rather than constructing a std::string from null.
    return ref.array ? std::string(ref.array, ref.len) : std::string();
}

// Valid tokens (no spaces or line breaks) of a token list.
TokenList Valid(const cf_token *t)
{
    TokenList out;
    // Walks up to the CFTOKEN_NONE terminator.
    for (; t->type != CFTOKEN_NONE; t++) {
        if (t->type != CFTOKEN_SPACETAB && t->type != CFTOKEN_NEWLINE)
            out.emplace_back(t->type, Text(t->str));
    }
    return out;
}

// Puts one space between valid tokens, so "float a[SIZE];" after expansion reads "float a [ 4 ]
// ;".
std::string Joined(const cf_token *t)
{
    std::string out;
    for (const auto &[type, text] : Valid(t))
        out += (out.empty() ? "" : " ") + text;
    return out;
}

// Keeps recording order, so index 0 is the first error raised.
std::vector<std::string> Errors(const error_data &ed)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < ed.num; i++)
        out.emplace_back(ed.errors[i].error);
    return out;
}

// A lexer and preprocessor over one text, freed at the end.
struct Preprocessed {
    cf_lexer lex;
    cf_preprocessor pp;
    error_data ed;
    // Result of cf_lexer_lex.
    bool lexed = false;
    // Result of cf_preprocess.
    bool ok = false;

    // Preprocesses even when lexing failed, so a case can check both results. No include folder is
    // added.
    explicit Preprocessed(const std::string &text, const std::string &file = "test.effect")
    {
        cf_lexer_init(&lex);
        cf_preprocessor_init(&pp);
        error_data_init(&ed);
        lexed = cf_lexer_lex(&lex, text.c_str(), file.c_str());
        ok = cf_preprocess(&pp, &lex, &ed);
    }
    // Frees the preprocessor before the lexer it read from.
    ~Preprocessed()
    {
        cf_preprocessor_free(&pp);
        cf_lexer_free(&lex);
        error_data_free(&ed);
    }
    std::string Output() const { return Joined(cf_preprocessor_get_tokens(&pp)); }
};

class Lexers : public ::testing::Test
{
protected:
    // The count is taken before the test body, and TearDown runs after it, so only the body's own
    // allocations are measured.
    void SetUp() override { allocsBefore = bnum_allocs(); }
    void TearDown() override { EXPECT_EQ(bnum_allocs(), allocsBefore) << "leaked bmalloc blocks"; }
    long allocsBefore = 0;
};

} // namespace

TEST_F(Lexers, BasicLexerSplitsDigitsLettersAndOthers)
{
    lexer lex;
    lexer_init(&lex);
    lexer_start(&lex, "1920 X 1080");

    base_token token;
    std::vector<std::pair<int, std::string>> tokens;
    while (lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE))
        tokens.emplace_back(token.type, Text(token.text));
    // IGNORE_WHITESPACE drops the spaces. Digit runs and letter runs are separate token kinds.
    EXPECT_EQ(tokens, (TokenList{{BASETOKEN_DIGIT, "1920"}, {BASETOKEN_ALPHA, "X"}, {BASETOKEN_DIGIT, "1080"}}));

    // A log name: digit runs and "-" tokens, whitespace kept when asked.
    lexer_start(&lex, "2026-12-14 08-30-05.txt\xc3\xa9");
    tokens.clear();
    while (lexer_getbasetoken(&lex, &token, PARSE_WHITESPACE))
        tokens.emplace_back(token.type, Text(token.text));
    // The two high bytes at the end arrive as a single BASETOKEN_OTHER token, not as two.
    EXPECT_EQ(tokens, (TokenList{{BASETOKEN_DIGIT, "2026"},
                                 {BASETOKEN_OTHER, "-"},
                                 {BASETOKEN_DIGIT, "12"},
                                 {BASETOKEN_OTHER, "-"},
                                 {BASETOKEN_DIGIT, "14"},
                                 {BASETOKEN_WHITESPACE, " "},
                                 {BASETOKEN_DIGIT, "08"},
                                 {BASETOKEN_OTHER, "-"},
                                 {BASETOKEN_DIGIT, "30"},
                                 {BASETOKEN_OTHER, "-"},
                                 {BASETOKEN_DIGIT, "05"},
                                 {BASETOKEN_OTHER, "."},
                                 {BASETOKEN_ALPHA, "txt"},
                                 {BASETOKEN_OTHER, "\xc3\xa9"}}));

    // Rewinds to the start of the current text without a new lexer_start.
    lexer_reset(&lex);
    ASSERT_TRUE(lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE));
    EXPECT_EQ(Text(token.text), "2026");
    uint32_t row = 0, col = 0;
    // The pointer is 5 bytes into the text. Rows and columns count from 1, so offset 5 is column 6
    // of row 1.
    lexer_getstroffset(&lex, token.text.array + 5, &row, &col);
    EXPECT_EQ(row, 1u);
    EXPECT_EQ(col, 6u);

    // Whitespace flag, and the end.
    lexer_start(&lex, "  a");
    ASSERT_TRUE(lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE));
    // Set because two spaces were skipped before "a".
    EXPECT_TRUE(token.passed_whitespace);
    EXPECT_FALSE(lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE));
    // A failed call leaves the token typed BASETOKEN_NONE.
    EXPECT_EQ(token.type, BASETOKEN_NONE);

    lexer_start(&lex, nullptr);
    EXPECT_FALSE(lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE));
    lexer_free(&lex);

    lexer empty;
    lexer_init(&empty);
    // Covers a lexer whose text was never set.
    EXPECT_FALSE(lexer_getbasetoken(&empty, &token, IGNORE_WHITESPACE)) << "a lexer never started";
    lexer_free(&empty);
}

TEST_F(Lexers, ConfigLexerTokenKinds)
{
    cf_lexer lex;
    cf_lexer_init(&lex);
    ASSERT_TRUE(cf_lexer_lex(&lex,
                             "VYNTheme::disabled {\n"
                             "  text: #00ff00; /* note */ base: rgb(10, 20,30);\r\n"
                             "  dark: \"tr\\\"ue\"; // rest\n"
                             "  w: 1e-5 .5 0x1F 'c';\n"
                             "}",
                             "theme.qss"));
    // "::" becomes two ":" tokens. "#00ff00" becomes "#" and the number "00ff00". String tokens
    // keep their quotes and escapes, and 1e-5, .5 and 0x1F are each one number.
    TokenList expected = {
        {CFTOKEN_NAME, "VYNTheme"}, {CFTOKEN_OTHER, ":"},   {CFTOKEN_OTHER, ":"},    {CFTOKEN_NAME, "disabled"},
        {CFTOKEN_OTHER, "{"},       {CFTOKEN_NAME, "text"}, {CFTOKEN_OTHER, ":"},    {CFTOKEN_OTHER, "#"},
        {CFTOKEN_NUM, "00ff00"},    {CFTOKEN_OTHER, ";"},   {CFTOKEN_NAME, "base"},  {CFTOKEN_OTHER, ":"},
        {CFTOKEN_NAME, "rgb"},      {CFTOKEN_OTHER, "("},   {CFTOKEN_NUM, "10"},     {CFTOKEN_OTHER, ","},
        {CFTOKEN_NUM, "20"},        {CFTOKEN_OTHER, ","},   {CFTOKEN_NUM, "30"},     {CFTOKEN_OTHER, ")"},
        {CFTOKEN_OTHER, ";"},       {CFTOKEN_NAME, "dark"}, {CFTOKEN_OTHER, ":"},    {CFTOKEN_STRING, "\"tr\\\"ue\""},
        {CFTOKEN_OTHER, ";"},       {CFTOKEN_NAME, "w"},    {CFTOKEN_OTHER, ":"},    {CFTOKEN_NUM, "1e-5"},
        {CFTOKEN_NUM, ".5"},        {CFTOKEN_NUM, "0x1F"},  {CFTOKEN_STRING, "'c'"}, {CFTOKEN_OTHER, ";"},
        {CFTOKEN_OTHER, "}"},
    };
    EXPECT_EQ(Valid(cf_lexer_get_tokens(&lex)), expected);

    // Positions: "base" is on line 2; the closing brace on line 5.
    const cf_token *t = cf_lexer_get_tokens(&lex);
    for (; t->type != CFTOKEN_NONE; t++) {
        if (strref_cmp(&t->str, "base") == 0) {
            EXPECT_EQ(t->row, 2u);
            EXPECT_EQ(t->column, 29u);
        }
        if (strref_cmp(&t->str, "}") == 0)
            EXPECT_EQ(t->row, 5u);
    }
    // After the loop, t sits on the terminator, which still carries the file name.
    EXPECT_EQ(t->type, CFTOKEN_NONE);
    EXPECT_STREQ(cf_token_file(t), "theme.qss");
    cf_lexer_free(&lex);
    cf_lexer_free(&lex); // twice is harmless
}

TEST_F(Lexers, ConfigLexerRejectsBadInputWithALogLine)
{
    struct Case {
        const char *name;
        std::string text;
        const char *log;
        size_t min_tokens; // tokens kept before the fault
    } cases[] = {
        {"unterminated string", "a: \"open\nb;", "unterminated string", 4},
        {"unterminated comment", "a; /* never closed", "unterminated comment", 2},
        {"string at the very end", "x = '", "unterminated string", 3},
        {"invalid UTF-8", "name: \"caf\xe9\";", "invalid UTF-8", 0},
        {"overlong UTF-8", "a \xc0\xaf b", "invalid UTF-8", 0},
        {"truncated UTF-8", "a \xe2\x82", "invalid UTF-8", 0},
    };
    // Each case gets its own capture, and the warning must name both the fault and the file. The
    // last three cases keep no tokens at all.
    for (const Case &c : cases) {
        data_test::LogCapture log;
        cf_lexer lex;
        cf_lexer_init(&lex);
        EXPECT_FALSE(cf_lexer_lex(&lex, c.text.c_str(), "bad.qss")) << c.name;
        EXPECT_TRUE(log.Contains(c.log, LOG_WARNING)) << c.name;
        EXPECT_TRUE(log.Contains("bad.qss", LOG_WARNING)) << c.name;
        EXPECT_GE(Valid(cf_lexer_get_tokens(&lex)).size(), c.min_tokens) << c.name;
        cf_lexer_free(&lex);
    }

    // Null text is empty, not a fault.
    cf_lexer lex;
    cf_lexer_init(&lex);
    // A null text and a null file name together must still succeed with an empty token list.
    EXPECT_TRUE(cf_lexer_lex(&lex, nullptr, nullptr));
    EXPECT_EQ(cf_lexer_get_tokens(&lex)->type, CFTOKEN_NONE);
    cf_lexer_free(&lex);
}

TEST_F(Lexers, LiteralToString)
{
    struct Case {
        const char *literal;
        const char *expected; // null: not a literal
    } cases[] = {
        {"\"Ostrel\"", "Ostrel"}, {"'single'", "single"}, {"\"a\\\"b\"", "a\"b"}, {"\"tab\\there\"", "tab\there"},
        {"\"\\x41\\\\\"", "A\\"}, {"\"\"", ""},           {"\"open", nullptr},    {"bare", nullptr},
        {"\"", nullptr},          {"\"mixed'", nullptr},
    };
    for (const Case &c : cases) {
        // A length of 0 makes the call take the whole C string; the later call shows an explicit
        // length.
        char *out = cf_literal_to_str(c.literal, 0);
        if (c.expected)
            EXPECT_STREQ(out, c.expected) << c.literal;
        else
            EXPECT_EQ(out, nullptr) << c.literal;
        // Also reached with null for the rejected literals.
        bfree(out);
    }
    // A span of a longer text.
    const char *text = "\"dark\": \"true\";";
    // text + 8 points at the quote before true, and 6 bytes cover "true" with both quotes,
    // stopping before ';'.
    char *out = cf_literal_to_str(text + 8, 6);
    EXPECT_STREQ(out, "true");
    bfree(out);
}

TEST_F(Lexers, PreprocessorDefinesAndConditionals)
{
    struct Case {
        const char *text;
        const char *output;
    } cases[] = {
        {"#define SIZE 4\nfloat a[SIZE];", "float a [ 4 ] ;"},
        {"#define EMPTY\nx EMPTY y", "x y"},
        {"#define A B\n#define B 7\nA", "7"},
        {"#define LOOP LOOP + 1\nLOOP", "LOOP + 1"}, // no endless self-expansion
        {"#define X Y\n#define Y X\nX", "X"},        // nor mutual
        {"#define MUL(a, b) ((a) * (b))\nMUL(x + 1, f(y, z))", "( ( x + 1 ) * ( f ( y , z ) ) )"},
        {"#define F() 42\nF() F", "42 F"},
        {"#define SUM(a,b) a+b\nSUM(SUM(1,2),3)", "1 + 2 + 3"},
        {"#define LONG 1 \\\n  2\nLONG", "1 2"},
        {"#define A 1\n#undef A\nA", "A"},
        {"#ifdef A\nyes\n#else\nno\n#endif", "no"},
        {"#define A\n#ifdef A\nyes\n#else\nno\n#endif", "yes"},
        {"#ifndef A\n#define A 5\n#endif\nA", "5"},
        {"#ifdef A\n#ifdef B\nab\n#else\na\n#endif\n#else\n#ifdef B\nb\n#else\nnone\n#endif\n#endif", "none"},
        {"#ifdef A\n#include \"missing.effect\"\n#define X 1\n#endif\nX", "X"}, // skipped directives do nothing
        {"  #  define INDENTED 3\nINDENTED", "3"},
        {"#objectName { color: red; }\n#define N 1\nN", "# objectName { color : red ; } 1"},
        {"a # define b", "a # define b"}, // '#' not at a line start
    };
    // Each case uses a fresh Preprocessed with no include folder. "#objectName" at a line start is
    // not treated as a directive, so it passes through as tokens while the later #define still
    // works.
    for (const Case &c : cases) {
        Preprocessed pp(c.text);
        EXPECT_TRUE(pp.lexed) << c.text;
        EXPECT_TRUE(pp.ok) << c.text << "\n" << (pp.ed.num ? pp.ed.errors[0].error : "");
        EXPECT_EQ(pp.Output(), c.output) << c.text;
    }
}

TEST_F(Lexers, PreprocessorErrorsCarryPositions)
{
    struct Case {
        const char *text;
        const char *error;
        uint32_t row;
    } cases[] = {
        {"a\n#endif\n", "#endif without #ifdef", 2},
        {"#else\n", "#else without #ifdef", 1},
        {"x\n\n#ifdef A\ny\n", "Missing #endif", 3},
        {"#ifdef A\n#else\n#else\n#endif", "#else after #else", 3},
        {"#define\n", "Expected a name after #define", 1},
        {"#define M(a, 1) a\n", "Invalid parameter list of macro 'M'", 1},
        {"#define M(a) a\nM(1, 2)", "Wrong number of arguments for macro 'M'", 2},
        {"#define M(a) a\nM(1", "Unexpected end of file in the arguments of macro 'M'", 2},
        {"#include\n", "Expected a file name after #include", 1},
        {"#include \"\"\n", "Expected a file name after #include", 1},
        {"#include <sys\n", "Expected a file name after #include", 1},
        {"#include \"nowhere.effect\"\n", "Could not find file 'nowhere.effect'", 1},
        {"#ifdef\n#endif", "Expected a name after #ifdef", 1},
    };
    // The row is where the fault is reported. "Missing #endif" points at the opening #ifdef on row
    // 3, while a wrong argument count points at the call on row 2.
    for (const Case &c : cases) {
        Preprocessed pp(c.text, "errors.effect");
        EXPECT_FALSE(pp.ok) << c.text;
        ASSERT_GE(pp.ed.num, 1u) << c.text;
        EXPECT_EQ(Errors(pp.ed)[0], c.error) << c.text;
        EXPECT_EQ(pp.ed.errors[0].row, c.row) << c.text;
        // The file name is the one handed to the lexer.
        EXPECT_STREQ(pp.ed.errors[0].file, "errors.effect");
    }
}

TEST_F(Lexers, PreprocessorIncludesFiles)
{
    const std::string dir = data_test::TestFolder();
    std::filesystem::create_directories(dir + "/sub");
    std::filesystem::create_directories(dir + "/sys");
    // Included tokens appear where their #include stands: color_file first, then common_file, then
    // main with COLOR and COMMON expanded. The second include of color.effect and the include back
    // to main.effect add nothing.
    data_test::WriteFile(dir + "/main.effect", "#include \"sub/color.effect\"\n"
                                               "#include <common.effect>\n"
                                               "#include \"sub/color.effect\"\n" // once only
                                               "main COLOR COMMON\n");
    data_test::WriteFile(dir + "/sub/color.effect", "#include \"../main.effect\"\n" // a cycle is cut
                                                    "#define COLOR red\n"
                                                    "color_file\n");
    data_test::WriteFile(dir + "/sys/common.effect", "#define COMMON 1\ncommon_file\n");
    data_test::WriteFile(dir + "/bad.effect", "#include \"broken.effect\"\n");
    data_test::WriteFile(dir + "/broken.effect", "text \"unterminated\n");
    data_test::WriteFile(dir + "/open.effect", "#include \"opens.effect\"\n#endif\n");
    data_test::WriteFile(dir + "/opens.effect", "#ifdef X\n");

    const std::string main_path = dir + "/main.effect";
    const std::string text = data_test::ReadFile(main_path);
    cf_lexer lex;
    cf_lexer_init(&lex);
    ASSERT_TRUE(cf_lexer_lex(&lex, text.c_str(), main_path.c_str()));
    cf_preprocessor pp;
    cf_preprocessor_init(&pp);
    // Only the system folder is added. The angle include is found there, while the quoted includes
    // resolve from the including file's own path, as "../main.effect" from sub shows.
    cf_preprocessor_add_sys_include_dir(&pp, (dir + "/sys").c_str());
    error_data ed;
    error_data_init(&ed);
    EXPECT_TRUE(cf_preprocess(&pp, &lex, &ed)) << (ed.num ? ed.errors[0].error : "");
    EXPECT_EQ(Joined(cf_preprocessor_get_tokens(&pp)), "color_file common_file main red 1");

    // Tokens of an included file name their own file.
    const cf_token *t = cf_preprocessor_get_tokens(&pp);
    while (t->type != CFTOKEN_NONE && strref_cmp(&t->str, "color_file") != 0)
        t++;
    ASSERT_NE(t->type, CFTOKEN_NONE);
    EXPECT_NE(std::string(cf_token_file(t)).find("sub/color.effect"), std::string::npos);
    // The row counts within color.effect, not within main.effect.
    EXPECT_EQ(t->row, 3u);
    cf_preprocessor_free(&pp);
    cf_lexer_free(&lex);
    error_data_free(&ed);

    // An included file the lexer rejects, and a block left open inside an
    // included file, are errors of the run.
    for (const char *file : {"bad.effect", "open.effect"}) {
        // bad.effect lexes cleanly but includes a file with an unterminated string. open.effect's
        // own #endif does not close the block left open by its included file, so both runs must
        // fail.
        const std::string path = dir + "/" + file;
        // Absorbs the lexer warning about broken.effect.
        data_test::LogCapture log;
        const std::string bad = data_test::ReadFile(path);
        cf_lexer_init(&lex);
        // The result is not checked, since the fault lies in the included file.
        cf_lexer_lex(&lex, bad.c_str(), path.c_str());
        cf_preprocessor_init(&pp);
        error_data_init(&ed);
        EXPECT_FALSE(cf_preprocess(&pp, &lex, &ed)) << file;
        EXPECT_GE(ed.num, 1u);
        cf_preprocessor_free(&pp);
        cf_lexer_free(&lex);
        error_data_free(&ed);
    }
}

TEST_F(Lexers, PredefinedNames)
{
    cf_lexer lex;
    cf_lexer_init(&lex);
    ASSERT_TRUE(cf_lexer_lex(&lex, "#ifdef GLSL\nPRECISION x\n#endif", "p.effect"));
    cf_preprocessor pp;
    cf_preprocessor_init(&pp);
    // A null value defines a name with an empty body, which is enough for #ifdef.
    EXPECT_TRUE(cf_preprocessor_define(&pp, "GLSL", nullptr));
    EXPECT_TRUE(cf_preprocessor_define(&pp, "PRECISION", "highp float"));
    // Names containing spaces or starting with a digit are refused.
    EXPECT_FALSE(cf_preprocessor_define(&pp, "not a name", "1"));
    EXPECT_FALSE(cf_preprocessor_define(&pp, "9", "1"));
    EXPECT_TRUE(cf_preprocessor_is_defined(&pp, "GLSL"));
    // A null error list is accepted.
    EXPECT_TRUE(cf_preprocess(&pp, &lex, nullptr));
    EXPECT_EQ(Joined(cf_preprocessor_get_tokens(&pp)), "highp float x");

    // A second text through the same lexer and preprocessor: definitions of
    // the first text are gone with it, predefined ones stay.
    ASSERT_TRUE(cf_lexer_lex(&lex, "#define LOCAL 1\nLOCAL PRECISION", "p.effect"));
    EXPECT_TRUE(cf_preprocess(&pp, &lex, nullptr));
    EXPECT_EQ(Joined(cf_preprocessor_get_tokens(&pp)), "1 highp float");
    ASSERT_TRUE(cf_lexer_lex(&lex, "LOCAL", "p.effect"));
    EXPECT_TRUE(cf_preprocess(&pp, &lex, nullptr));
    EXPECT_EQ(Joined(cf_preprocessor_get_tokens(&pp)), "LOCAL");

    ASSERT_TRUE(cf_lexer_lex(&lex, "#ifdef GLSL\nPRECISION x\n#endif", "p.effect"));
    // Removes the predefined name before the run, so the #ifdef block is skipped and nothing is
    // output.
    cf_preprocessor_undef(&pp, "GLSL");
    EXPECT_FALSE(cf_preprocessor_is_defined(&pp, "GLSL"));
    EXPECT_TRUE(cf_preprocess(&pp, &lex, nullptr));
    EXPECT_EQ(Joined(cf_preprocessor_get_tokens(&pp)), "");
    cf_preprocessor_free(&pp);
    cf_lexer_free(&lex);
}

TEST_F(Lexers, MacroBombsStopWithAnError)
{
    // Each level doubles the text: 2^40 tokens if nothing stopped it.
    std::string text = "#define M0 x x\n";
    // Each M i names M i-1 twice, so every level doubles the expansion and it must be cut off by a
    // size limit.
    for (int i = 1; i <= 40; i++)
        text += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    text += "M40\n";
    Preprocessed pp(text);
    EXPECT_FALSE(pp.ok);
    ASSERT_GE(pp.ed.num, 1u);
    // Only the first error is checked.
    EXPECT_EQ(Errors(pp.ed)[0], "Macro expansion is too large");
}

TEST_F(Lexers, ParserWalksThemeBlocks)
{
    // The theme reader's walk: find the keyword, skipping whole groups.
    const char *theme = "QWidget { VYNTheme: none; }\n"
                        "VYNThemeMeta {\n"
                        "  dark: \"true\";\n"
                        "  parent: \"Ostrel\";\n"
                        "}\n"
                        "QLabel { a { b } VYNThemeMeta }\n";
    cf_parser p;
    cf_parser_init(&p);
    ASSERT_TRUE(cf_parser_parse(&p, theme, "x.qss"));
    // Parsing leaves the cursor on the first token, with no initial cf_next_token needed.
    ASSERT_TRUE(cf_token_is(&p, "QWidget")) << "the parser starts on the first token";

    std::vector<std::string> seen;
    // At "{", cf_pass_pair jumps to the matching "}", which is recorded next, so the VYNTheme
    // inside the QWidget block is never looked at.
    while (!cf_at_end(&p) && !cf_token_is(&p, "VYNThemeMeta")) {
        if (cf_token_is(&p, "{"))
            ASSERT_EQ(cf_pass_pair(&p, '{', '}'), PARSE_SUCCESS);
        seen.push_back(Text(p.cur_token->str));
        cf_next_token(&p);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"QWidget", "}"}));
    ASSERT_TRUE(cf_token_is(&p, "VYNThemeMeta"));
    EXPECT_EQ(p.cur_token->row, 2u);

    // cf_next_token_should_be moves onto the "{", and cf_next_name then moves on to "dark".
    ASSERT_EQ(cf_next_token_should_be(&p, "{", nullptr, nullptr), PARSE_SUCCESS);
    dstr key = {};
    ASSERT_EQ(cf_next_name(&p, &key, "name", nullptr), PARSE_SUCCESS);
    EXPECT_STREQ(key.array, "dark");
    ASSERT_EQ(cf_next_token_should_be(&p, ":", nullptr, nullptr), PARSE_SUCCESS);
    // Moves from ":" onto the string.
    ASSERT_TRUE(cf_next_token(&p));
    EXPECT_EQ(p.cur_token->type, CFTOKEN_STRING);
    char *value = cf_literal_to_str(p.cur_token->str.array, p.cur_token->str.len);
    EXPECT_STREQ(value, "true");
    bfree(value);

    cf_token peek;
    // Fills peek with a copy of the next token, leaving cur_token where it was.
    ASSERT_TRUE(cf_peek_token(&p, &peek));
    EXPECT_EQ(Text(peek.str), ";");
    EXPECT_EQ(p.cur_token->type, CFTOKEN_STRING) << "peeking does not move";

    ASSERT_TRUE(cf_go_to_token(&p, ";", nullptr));
    ASSERT_EQ(cf_next_name(&p, &key, "name", nullptr), PARSE_SUCCESS);
    EXPECT_STREQ(key.array, "parent");
    // A wrong token records "Expected" and moves to the recovery token.
    EXPECT_EQ(cf_next_token_should_be(&p, "=", ";", nullptr), PARSE_CONTINUE);
    EXPECT_TRUE(cf_token_is(&p, ";"));
    dstr_free(&key);

    char *copy = nullptr;
    // Advances onto "}" and returns a bmalloc copy of it, which the caller frees.
    ASSERT_EQ(cf_next_token_copy(&p, &copy), PARSE_SUCCESS);
    EXPECT_STREQ(copy, "}");
    bfree(copy);

    // The rest: a group that holds the keyword is skipped whole.
    ASSERT_TRUE(cf_next_token(&p));
    EXPECT_TRUE(cf_token_is(&p, "QLabel"));
    ASSERT_TRUE(cf_next_token(&p));
    // From QLabel's "{" to its matching "}", passing over the nested a { b } and the keyword.
    EXPECT_EQ(cf_pass_pair(&p, '{', '}'), PARSE_SUCCESS);
    EXPECT_FALSE(cf_next_token(&p));
    EXPECT_TRUE(cf_at_end(&p));
    EXPECT_FALSE(cf_next_token(&p)) << "the end is sticky";
    EXPECT_EQ(cf_next_token_should_be(&p, "}", nullptr, nullptr), PARSE_EOF);

    // There are exactly two entries. The EOF error sits at row 7, column 1, just past the final
    // newline of the six-line text, and appears once despite several end-of-input calls.
    char *errors = error_data_buildstring(&p.error_list);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(std::string(errors), "x.qss (4, 9): error: Expected '='\n"
                                   "x.qss (7, 1): error: Unexpected EOF\n");
    bfree(errors);
    cf_parser_free(&p);
}

TEST_F(Lexers, PassPairReportsAnUnclosedGroup)
{
    cf_parser p;
    cf_parser_init(&p);
    ASSERT_TRUE(cf_parser_parse(&p, "{ a { b } c", "open.qss"));
    // The current token is "{", not "(", so the call returns PARSE_CONTINUE without moving.
    EXPECT_EQ(cf_pass_pair(&p, '(', ')'), PARSE_CONTINUE) << "not on the opening character";
    EXPECT_TRUE(cf_token_is(&p, "{"));
    // The outer "{" never closes before the input ends.
    EXPECT_EQ(cf_pass_pair(&p, '{', '}'), PARSE_EOF);
    EXPECT_TRUE(cf_at_end(&p));
    cf_parser_free(&p);

    // Nesting far deeper than any stack could recurse.
    std::string deep(200000, '{');
    deep += std::string(200000, '}') + " after";
    cf_parser_init(&p);
    ASSERT_TRUE(cf_parser_parse(&p, deep.c_str(), "deep.qss"));
    // Succeeds and leaves the cursor on the last "}", so the next token is "after".
    EXPECT_EQ(cf_pass_pair(&p, '{', '}'), PARSE_SUCCESS);
    ASSERT_TRUE(cf_next_token(&p));
    EXPECT_TRUE(cf_token_is(&p, "after"));
    cf_parser_free(&p);

    // An unused parser is safe to walk and free.
    cf_parser_init(&p);
    // A parser that was never given text acts as if it were already at the end.
    EXPECT_FALSE(cf_next_token(&p));
    EXPECT_FALSE(cf_token_is(&p, "x"));
    EXPECT_EQ(cf_pass_pair(&p, '{', '}'), PARSE_EOF);
    cf_parser_free(&p);
}

TEST_F(Lexers, AddErrorSubstitutesValues)
{
    cf_parser p;
    cf_parser_init(&p);
    ASSERT_TRUE(cf_parser_parse(&p, "\n  value", "e.qss"));
    // "$1" becomes ":".
    cf_adderror(&p, "Expected '$1'", LEX_ERROR, ":", nullptr, nullptr);
    // Values are inserted once: "$2" becomes "two" and "$1" becomes "one $2", whose "$2" is not
    // expanded again. "$3" has a null value and stays as written.
    cf_adderror(&p, "$2 then $1 ($3)", LEX_WARNING, "one $2", "two", nullptr);
    cf_adderror_unexpected_eof(&p);

    EXPECT_EQ(Errors(p.error_list),
              (std::vector<std::string>{"Expected ':'", "two then one $2 ($3)", "Unexpected EOF"}));
    // The position comes from the current token, "value", which follows a newline and two spaces.
    EXPECT_EQ(p.error_list.errors[0].row, 2u);
    EXPECT_EQ(p.error_list.errors[0].column, 3u);
    EXPECT_TRUE(error_data_has_errors(&p.error_list));
    char *text = error_data_buildstring(&p.error_list);
    // A LEX_WARNING entry is printed with the word "warning".
    EXPECT_NE(std::string(text).find("e.qss (2, 3): warning: two then one $2 ($3)\n"), std::string::npos);
    bfree(text);
    cf_parser_free(&p);

    error_data ed;
    error_data_init(&ed);
    EXPECT_EQ(error_data_buildstring(&ed), nullptr) << "no errors, no text";
    EXPECT_FALSE(error_data_has_errors(&ed));
    // A warning alone does not count as an error, and index 1 lies past the only entry, so it
    // yields null.
    error_data_add(&ed, nullptr, 1, 1, "only a warning", LEX_WARNING);
    EXPECT_FALSE(error_data_has_errors(&ed));
    EXPECT_EQ(error_data_item(&ed, 1), nullptr);
    error_data_free(&ed);
}
