// Starting Python: where the library is looked for, the version answered,
// one start per process, and no start after the interpreter was shut down.
// Each case runs in a test host process of its own, as an interpreter starts
// once per process.

#include <filesystem>

#include "scripting_fixture.hpp"

using namespace scripting_test;

namespace
{

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HasLine(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const std::string kPrefix = VYN_TEST_PYTHON_PREFIX;
const std::string kVersion = VYN_TEST_PYTHON_VERSION;

} // namespace

TEST(PythonRuntimeTest, StartsOnceAndNeverAgainAfterTheLibraryUnloads)
{
    TempFolder folder("python-runtime");
    std::vector<std::string> lines =
        Lines(RunTestHost("", {"--python", kPrefix, kPrefix}, (folder.path / "output.txt").string()));
    ASSERT_FALSE(lines.empty());

    EXPECT_TRUE(HasLine(lines, "before: 0 0.0"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "load " + kPrefix + ": 1 " + kVersion), 2);
    // The interpreter leaves the program's interrupt handler alone.
    EXPECT_TRUE(HasLine(lines, "sigint kept: 1"));
    // Shut down with the library, the interpreter is not entered again: the
    // load says so instead of answering true without an interpreter.
    EXPECT_TRUE(HasLine(lines, "again " + kPrefix + ": 0 " + kVersion));
    EXPECT_TRUE(HasLine(lines, "blog: [Python] The interpreter was shut down and cannot run again in this process"));
    EXPECT_TRUE(HasLine(lines, "loaded: 0"));
}

TEST(PythonRuntimeTest, SearchesOnlyAbsoluteFoldersAndNamesTheFolderWithoutALibrary)
{
    TempFolder folder("python-folders");
    std::filesystem::create_directories(folder.path / "old" / "lib");
    folder.Write("old/lib/libpython3.5.so.1.0", "3.5 is not looked for");
    std::filesystem::create_directories(folder.path / "broken" / "lib");
    folder.Write("broken/lib/libpython3.10.so.1.0", "not a library");
    std::string base = folder.path.string();

    struct Case {
        std::string arg;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"-", "blog: [Python] Not searching a Python folder that is not absolute: ''"},
        {"", "blog: [Python] Not searching a Python folder that is not absolute: ''"},
        {"usr", "blog: [Python] Not searching a Python folder that is not absolute: 'usr/'"},
        {"./" + base, "blog: [Python] Not searching a Python folder that is not absolute: './" + base + "/'"},
        {base + "/old", "blog: [Python] Could not load library: " + base + "/old/"},
        {base + "/broken/", "blog: [Python] Could not load library: " + base + "/broken//"},
        {base + "\\old", "blog: [Python] Could not load library: " + base + "/old/"},
    };
    std::vector<std::string> args{"--python"};
    for (const Case &c : cases)
        args.push_back(c.arg);
    std::vector<std::string> lines = Lines(RunTestHost("", args, (folder.path / "output.txt").string()));
    ASSERT_FALSE(lines.empty());

    for (const Case &c : cases) {
        std::string shown = c.arg == "-" ? "-" : c.arg;
        EXPECT_TRUE(HasLine(lines, "load " + shown + ": 0 0.0")) << c.arg;
        EXPECT_TRUE(HasLine(lines, c.logged)) << c.arg;
    }
    EXPECT_TRUE(HasLine(lines, "loaded: 0"));
}

TEST(PythonRuntimeTest, AFinalisedInterpreterStaysDownWhenThePluginIsOpenedAgain)
{
    // The plug-in that started Python stops (finalising the interpreter)
    // and is closed, then opened again: the library it loads still knows
    // that the interpreter cannot start again.
    TempFolder folder("python_plugin");
    std::vector<std::string> lines = Lines(RunProgram(
        vyn_test::Location("VYN_SCRIPTING_TEST_PLUGIN_HOST"), "",
        {"--python", vyn_test::Location("VYN_SCRIPTING_TEST_PLUGIN"), kPrefix, vyn_test::DataPath("hooks.py")},
        (folder.path / "output.txt").string()));
    EXPECT_EQ(lines, (std::vector<std::string>{"python started: 1", "plug-in closed", "python started: 0",
                                               "plug-in closed", "engine shut down"}));
}
