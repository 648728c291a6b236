// Wrong arguments to the list, source, scene and data functions of both
// languages: the program goes on, and each call is answered by one report
// that names the function, an error the script can catch or one warning.

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "python_fixture.hpp"

using namespace scripting_test;

namespace
{

// One wrong call in each language, made by the fixture script of the
// language with the objects "source", "scene", "item" (the source's item in
// the scene), "data" and "array" at hand; a null call is not made in that
// language. The report is a part of the
// caught error ("raised ...") or of the one warning; line numbers of the
// library's own warnings read "N".
struct WrongCall {
    // The call's source text in Lua. nullptr leaves the row out of the Lua run, as for the tuple
    // row, which has no Lua form.
    const char *lua;
    // Text that the single report of the Lua call must contain. It is matched with find, so a
    // prefix such as "Error in vyn_scene_add (arg 1)" is enough.
    const char *luaReport;
    // The call's source text in Python. nullptr leaves the row out of the Python run, as for the
    // vyn_source_enum_filters row.
    const char *python;
    // Text expected in the Python report. Where a warning carries a line number it is written "N",
    // because ReportsOfRows rewrites the digits before the match.
    const char *pythonReport;
};

// A row's index is both the "row" that WrongCallSettings hands the script and the number that
// ReportsOfRows reads after "begin ". Settings and checks therefore index this same table, and
// adding a row needs no other change here.
const WrongCall kWrongCalls[] = {
    // Lists handed back for release.
    {"source_list_release(5)", "raised bad argument #1 to 'source_list_release' (table expected, got number)",
     "source_list_release(5)", "raised TypeError: source_list_release() argument 1 must be list, not int"},
    {"source_list_release('abc')", "raised bad argument #1 to 'source_list_release' (table expected, got string)",
     "source_list_release('abc')", "raised TypeError: source_list_release() argument 1 must be list, not str"},
    {"source_list_release(true)", "raised bad argument #1 to 'source_list_release' (table expected, got boolean)",
     "source_list_release(True)", "raised TypeError: source_list_release() argument 1 must be list, not bool"},
    {"source_list_release(source)",
     "raised bad argument #1 to 'source_list_release' (table expected, got vyn_source_t *)",
     "source_list_release(source)",
     "raised TypeError: source_list_release() argument 1 must be list, not vyn_source_t *"},
    {"source_list_release()", "raised bad argument #1 to 'source_list_release' (table expected, got no value)",
     "source_list_release()", "raised TypeError: source_list_release() takes exactly 1 argument (0 given)"},
    {nullptr, nullptr, "source_list_release((source,))",
     "raised TypeError: source_list_release() argument 1 must be list, not tuple"},
    {"source_list_release({5})",
     "[Lua] source_list_release:N: SWIG failed to convert lua object to vyn object: vyn_source_t *",
     "source_list_release([5])",
     "[Python] source_list_release:N: SWIG failed to convert python object to vyn object: vyn_source_t *"},
    {"sceneitem_list_release(7)", "raised bad argument #1 to 'sceneitem_list_release' (table expected, got number)",
     "sceneitem_list_release(7)", "raised TypeError: sceneitem_list_release() argument 1 must be list, not int"},
    {"sceneitem_list_release('abc')", "raised bad argument #1 to 'sceneitem_list_release' (table expected, got string)",
     "sceneitem_list_release('abc')", "raised TypeError: sceneitem_list_release() argument 1 must be list, not str"},
    {"sceneitem_list_release(item)",
     "raised bad argument #1 to 'sceneitem_list_release' (table expected, got vyn_sceneitem_t *)",
     "sceneitem_list_release(item)",
     "raised TypeError: sceneitem_list_release() argument 1 must be list, not vyn_sceneitem_t *"},
    {"sceneitem_list_release({source})",
     "[Lua] sceneitem_list_release:N: SWIG failed to convert lua object to vyn object: vyn_sceneitem_t *",
     "sceneitem_list_release([source])",
     "[Python] sceneitem_list_release:N: SWIG failed to convert python object to vyn object: vyn_sceneitem_t *"},

    // The library's enumerations and calldata readers.
    {"vyn_scene_enum_items(5)",
     "[Lua] scene_enum_items:N: SWIG failed to convert lua object to vyn object: vyn_scene_t *",
     "vyn_scene_enum_items(5)",
     "[Python] scene_enum_items:N: SWIG failed to convert python object to vyn object: vyn_scene_t *"},
    {"vyn_scene_enum_items(source)",
     "[Lua] scene_enum_items:N: SWIG failed to convert lua object to vyn object: vyn_scene_t *",
     "vyn_scene_enum_items(source)",
     "[Python] scene_enum_items:N: SWIG failed to convert python object to vyn object: vyn_scene_t *"},
    {"vyn_scene_enum_items(nil)", "vyn_scene_enum_items: null 'scene' parameter", "vyn_scene_enum_items(None)",
     "vyn_scene_enum_items: null 'scene' parameter"},
    {"vyn_sceneitem_group_enum_items('abc')",
     "[Lua] sceneitem_group_enum_items:N: SWIG failed to convert lua object to vyn object: vyn_sceneitem_t *",
     "vyn_sceneitem_group_enum_items('abc')",
     "[Python] sceneitem_group_enum_items:N: SWIG failed to convert python object to vyn object: vyn_sceneitem_t *"},
    {"vyn_sceneitem_group_enum_items(item)", "vyn_sceneitem_group_enum_items: the item is not a group",
     "vyn_sceneitem_group_enum_items(item)", "vyn_sceneitem_group_enum_items: the item is not a group"},
    {"vyn_source_enum_filters(scene)",
     "[Lua] source_enum_filters:N: SWIG failed to convert lua object to vyn object: vyn_source_t *", nullptr, nullptr},
    {"calldata_source(5, 'x')",
     "[Lua] calldata_source:N: SWIG failed to convert lua object to vyn object: calldata_t *",
     "calldata_source(5, 'x')",
     "[Python] calldata_source:N: SWIG failed to convert python object to vyn object: calldata_t *"},
    {"calldata_sceneitem(source, 'x')",
     "[Lua] calldata_sceneitem:N: SWIG failed to convert lua object to vyn object: calldata_t *",
     "calldata_sceneitem(source, 'x')",
     "[Python] calldata_sceneitem:N: SWIG failed to convert python object to vyn object: calldata_t *"},

    // The engine's source, scene and data functions.
    {"vyn_source_get_name(5)", "Error in vyn_source_get_name (arg 1), expected 'vyn_source_t const *' got 'number'",
     "vyn_source_get_name(5)",
     "raised TypeError: in method 'vyn_source_get_name', argument 1 of type 'vyn_source_t const *'"},
    {"vyn_source_release(scene)", "Error in vyn_source_release (arg 1)", "vyn_source_release(scene)",
     "raised TypeError: in method 'vyn_source_release', argument 1 of type 'vyn_source_t *'"},
    {"vyn_scene_add(source, source)", "Error in vyn_scene_add (arg 1)", "vyn_scene_add(source, source)",
     "raised TypeError: in method 'vyn_scene_add', argument 1 of type 'vyn_scene_t *'"},
    {"vyn_scene_add(scene, 5)", "Error in vyn_scene_add (arg 2)", "vyn_scene_add(scene, 5)",
     "raised TypeError: in method 'vyn_scene_add', argument 2 of type 'vyn_source_t *'"},
    {"vyn_scene_add(nil, source)", "vyn_scene_add: null 'scene' parameter", "vyn_scene_add(None, source)",
     "vyn_scene_add: null 'scene' parameter"},
    {"vyn_scene_from_source(scene)", "Error in vyn_scene_from_source (arg 1)", "vyn_scene_from_source(scene)",
     "raised TypeError: in method 'vyn_scene_from_source', argument 1"},
    {"vyn_sceneitem_get_source(source)", "Error in vyn_sceneitem_get_source (arg 1)",
     "vyn_sceneitem_get_source(source)", "raised TypeError: in method 'vyn_sceneitem_get_source', argument 1"},
    {"vyn_data_get_int(source, 'x')", "Error in vyn_data_get_int (arg 1)", "vyn_data_get_int(source, 'x')",
     "raised TypeError: in method 'vyn_data_get_int', argument 1 of type 'vyn_data_t *'"},
    {"vyn_data_get_int(nil, 'x')", "vyn_data_get_int: null 'data' parameter", "vyn_data_get_int(None, 'x')",
     "vyn_data_get_int: null 'data' parameter"},
    {"vyn_data_set_string(data, nil, 'x')", "vyn_data_set_string: null 'name' parameter",
     "vyn_data_set_string(data, None, 'x')", "vyn_data_set_string: null 'name' parameter"},
    {"vyn_data_set_array(data, 'x', data)", "Error in vyn_data_set_array (arg 3)",
     "vyn_data_set_array(data, 'x', data)",
     "raised TypeError: in method 'vyn_data_set_array', argument 3 of type 'vyn_data_array_t *'"},
    {"vyn_data_array_count(data)", "Error in vyn_data_array_count (arg 1)", "vyn_data_array_count(data)",
     "raised TypeError: in method 'vyn_data_array_count', argument 1 of type 'vyn_data_array_t *'"},
    {"vyn_data_array_item(array, 'x')", "Error in vyn_data_array_item (arg 2), expected 'size_t' got 'string'",
     "vyn_data_array_item(array, 'x')",
     "raised TypeError: in method 'vyn_data_array_item', argument 2 of type 'size_t'"},
    {"vyn_data_array_push_back(array, source)", "Error in vyn_data_array_push_back (arg 2)",
     "vyn_data_array_push_back(array, source)",
     "raised TypeError: in method 'vyn_data_array_push_back', argument 2 of type 'vyn_data_t *'"},
    {"vyn_data_array_release(data)", "Error in vyn_data_array_release (arg 1)", "vyn_data_array_release(data)",
     "raised TypeError: in method 'vyn_data_array_release', argument 1 of type 'vyn_data_array_t *'"},
};

// The settings of the fixture scripts wrong_arguments.lua and .py: the
// calls of one language with their rows.
vyn_data_t *WrongCallSettings(bool lua)
{
    // The script receives one object with an array "calls". Each entry pairs a call's text with
    // its index in kWrongCalls.
    vyn_data_t *settings = vyn_data_create();
    vyn_data_array_t *calls = vyn_data_array_create();
    for (size_t i = 0; i < std::size(kWrongCalls); i++) {
        const char *call = lua ? kWrongCalls[i].lua : kWrongCalls[i].python;
        // Rows without a call in this language are skipped, so the numbers the script sees have
        // gaps. The Lua list lacks index 5 (the tuple), and the Python list lacks index 16
        // (enum_filters).
        if (!call)
            continue;
        vyn_data_t *entry = vyn_data_create();
        // The entry keeps the table index rather than its position in the array, so reports can
        // still be matched back to kWrongCalls across the gaps.
        vyn_data_set_int(entry, "row", (long long)i);
        vyn_data_set_string(entry, "call", call);
        vyn_data_array_push_back(calls, entry);
        // The test drops its own reference once the entry has been pushed, and likewise for the
        // array once it is set on the settings.
        vyn_data_release(entry);
    }
    vyn_data_set_array(settings, "calls", calls);
    vyn_data_array_release(calls);
    return settings;
}

// Each row's reports in the program log, between the script's markers:
// its warnings and its caught errors, without the script's prefix and with
// the library's line numbers read as "N".
std::map<size_t, std::vector<std::string>> ReportsOfRows(const vyn_test::LogCapture &log, const std::string &prefix)
{
    // Captures the "[Lua] name" or "[Python] name" head of a warning so that the digits after it
    // can become N. For example, "[Lua] scene_enum_items:12: SWIG…" becomes "[Lua]
    // scene_enum_items:N: SWIG…".
    static const std::regex line_number(R"(^(\[(Lua|Python)\] \w+):\d+:)");
    std::map<size_t, std::vector<std::string>> reports;
    // The row whose begin marker was seen last and whose end marker has not come yet. Lines
    // outside any such span are ignored.
    std::optional<size_t> row;
    for (const auto &[level, line] : log.Lines()) {
        // Lines that start with the script's prefix lose it. Any other line is kept whole.
        std::string text = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
        if (text.rfind("begin ", 0) == 0) {
            // For example, "begin 12" opens row 12. stoul throws if no number follows the marker.
            row = std::stoul(text.substr(6));
            // Touching the key makes the row present even if no report follows. The caller can
            // then tell a call that was made silently from a call that was never made.
            reports[*row];
        } else if (text.rfind("end ", 0) == 0) {
            row.reset();
        } else if (row && (level <= LOG_WARNING || text.rfind("raised ", 0) == 0)) {
            reports[*row].push_back(std::regex_replace(text, line_number, "$1:N:"));
        }
    }
    return reports;
}

// Checks that the fixture script loaded and went on to its end. It also checks that every row run
// in this language left exactly one report containing the expected text.
void ExpectEveryRowReportedOnce(ScriptingSession &session, vyn_script_t *script, bool lua)
{
    ASSERT_TRUE(vyn_script_loaded(script));
    // The script must have logged "survived". This is the test's evidence that the script kept
    // running after all the wrong calls.
    EXPECT_TRUE(session.Logged("survived"));
    // The prefix is built from the script's file, for example "[Lua: wrong_arguments.lua] ". If it
    // does not match the log exactly, no begin marker is recognised and every row fails as not
    // made.
    std::string prefix = std::string(lua ? "[Lua: " : "[Python: ") + vyn_script_get_file(script) + "] ";
    std::map<size_t, std::vector<std::string>> reports = ReportsOfRows(*session.log, prefix);
    for (size_t i = 0; i < std::size(kWrongCalls); i++) {
        const char *call = lua ? kWrongCalls[i].lua : kWrongCalls[i].python;
        const char *expected = lua ? kWrongCalls[i].luaReport : kWrongCalls[i].pythonReport;
        if (!call)
            continue;
        SCOPED_TRACE(call);
        // ASSERT returns from the helper at the first row whose begin marker never appeared. The
        // remaining rows are then not checked.
        ASSERT_EQ(reports.count(i), 1u) << "the call was not made";
        const std::vector<std::string> &seen = reports[i];
        // A count above one means a single wrong call produced several warnings, or a warning as
        // well as a caught error.
        EXPECT_EQ(seen.size(), 1u) << "one report per call: " << ::testing::PrintToString(seen);
        // Any report may hold the expected text. Together with the count check above, this means
        // the single report does.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [&](const std::string &report) { return report.find(expected) != std::string::npos; }))
            << "expected " << expected << " in " << ::testing::PrintToString(seen);
    }
}

// Gives the Lua tests their own suite name on top of the plain per-test session.
class LuaWrongArgumentsTest : public ScriptingTest
{
};

// What the binding and the library answer a userdata of another module,
// of the size of an engine value (foreign_userdata.lua).
const char *const kForeignUserdataCases[] = {
    "engine object raised Error in vyn_source_get_name (arg 1), expected 'vyn_source_t *' got 'userdata'",
    "released raised Error in vyn_source_release (arg 1), expected 'vyn_source_t *' got 'userdata'",
    "memory raised Error in bfree (arg 1), expected 'void *' got 'userdata'",
    "structure raised Error in vec2_set (arg 1), expected 'struct vec2 *' got 'userdata'",
    "[Lua] signal_args:N: SWIG failed to convert lua object to vyn object: signal_handler_t *",
    "signal handler reached nil",
    "[Lua] source_list_release:N: SWIG failed to convert lua object to vyn object: vyn_source_t *",
    "list reached nil",
    "type reached userdata",
    "same as itself reached nil",
    "same as a value reached nil",
    "intact reached true",
};

} // namespace

// A script may load a C module of its own beside the binding: its userdata
// is no engine value, whatever its size, and nothing reads or writes it as
// one. Each use raises a type error or is ignored with a warning, as any
// other wrong argument.
TEST_F(LuaWrongArgumentsTest, AUserdataOfAnotherModuleIsNoEngineValue)
{
    // The script learns through its "module" setting where the foreign C module is to be loaded
    // from.
    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_string(settings, "module", vyn_test::Location("VYN_SCRIPTING_TEST_FOREIGN"));
    vyn_script_t *script = Create("foreign_userdata.lua", settings);
    vyn_data_release(settings);
    ASSERT_TRUE(vyn_script_loaded(script));
    // Rewrites the digits of Lua warnings to N so that lines compare equal to the entries of
    // kForeignUserdataCases.
    static const std::regex line_number(R"(^(\[Lua\] \w+):\d+:)");
    std::vector<std::string> texts;
    // Texts() with no file gathers the lines of every script. Only this script is created in the
    // test, so all of them are its own.
    for (const std::string &text : Texts())
        texts.push_back(std::regex_replace(text, line_number, "$1:N:"));
    // Each expected line must occur at least once. Extra lines and repeats are not checked here,
    // unlike the one-report rule for the wrong-call rows.
    for (const char *expected : kForeignUserdataCases)
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
            << "expected " << expected << " in " << ::testing::PrintToString(texts);
}

TEST_F(LuaWrongArgumentsTest, EveryWrongCallIsReportedOnceAndTheProgramGoesOn)
{
    // true picks each row's Lua call, so row 5 is left out and row 16 is included.
    vyn_data_t *settings = WrongCallSettings(true);
    vyn_script_t *script = Create("wrong_arguments.lua", settings);
    vyn_data_release(settings);
    // Checks the Lua call and luaReport of every row against the log lines carrying the "[Lua: "
    // prefix.
    ExpectEveryRowReportedOnce(*this, script, true);
}

TEST_F(PythonTest, EveryWrongCallIsReportedOnceAndTheProgramGoesOn)
{
    // false picks each row's Python call, so row 16 is left out and row 5 is included.
    vyn_data_t *settings = WrongCallSettings(false);
    vyn_script_t *script = S().Create("wrong_arguments.py", settings);
    vyn_data_release(settings);
    // The same checks as the Lua test, made against the pythonReport column and the "[Python: "
    // prefix.
    ExpectEveryRowReportedOnce(S(), script, false);
}
