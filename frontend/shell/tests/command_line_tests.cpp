/*
 * Tests the shell's command-line parser through a helper that puts a program name in front of the
 * given arguments, builds an argv from them and captures everything the parser prints into a
 * memory stream. The parser stores its results in global option variables, so each parse resets
 * them first and the fixture resets them again after each test so no value reaches a later test.
 * The tests cover flag spellings, case sensitivity, string options that consume the following
 * argument, and the help and version actions that end the parse early.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/command_line.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// What one parse returned, together with the text it wrote to its output stream.
struct ParseResult {
    CommandLineAction action;
    std::string output;
};

// Takes the arguments by value so argv can point into this copy's own writable character buffers,
// which stay alive until the parse has returned.
ParseResult Parse(std::vector<std::string> args)
{
    ResetCommandLineOptions();
    // argv[0] is the program-name slot, so the test's own arguments start at argv[1] as they would
    // on a real command line.
    args.insert(args.begin(), "VYN");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());

    char *buffer = nullptr;
    size_t size = 0;
    // open_memstream gives a FILE backed by a growing heap buffer; buffer and size are only final
    // after fclose, which is why the text is copied after closing and the buffer is released with
    // free().
    FILE *out = open_memstream(&buffer, &size);
    CommandLineAction action = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return {action, text};
}

class CommandLine : public testing::Test
{
protected:
    // Resets the globals after each test as well, so a test's final parse does not leave flags set
    // for the next one.
    void TearDown() override { ResetCommandLineOptions(); }
};

} // namespace

TEST_F(CommandLine, FlagsAreSetByLongAndShortNames)
{
    // Long and short spellings of one flag point at the same bool; because Parse resets every
    // option first, the short form is checked from a cleared state and cannot pass on what its
    // long form set.
    struct Case {
        std::string arg;
        bool *flag;
    } cases[] = {
        {"--portable", &portable_mode},
        {"-p", &portable_mode},
        {"--multi", &multi},
        {"-m", &multi},
        {"--verbose", &log_verbose},
        {"--always-on-top", &opt_always_on_top},
        {"--unfiltered_log", &unfiltered_log},
        {"--startstreaming", &opt_start_streaming},
        {"--startrecording", &opt_start_recording},
        {"--startreplaybuffer", &opt_start_replaybuffer},
        {"--startvirtualcam", &opt_start_virtualcam},
        {"--minimize-to-tray", &opt_minimize_tray},
        {"--studio-mode", &opt_studio_mode},
        {"--allow-opengl", &opt_allow_opengl},
        {"--disable-updater", &opt_disable_updater},
        {"--disable-missing-files-check", &opt_disable_missing_files_check},
        {"--steam", &steam},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Parse({c.arg}).action, CommandLineAction::Run) << c.arg;
        EXPECT_TRUE(*c.flag) << c.arg;
    }
}

TEST_F(CommandLine, ArgumentsAreCaseSensitiveAndUnknownOnesIgnored)
{
    // Neither differently cased spelling sets its flag, and the unknown argument does not stop the
    // parse or change its action.
    Parse({"--Verbose", "--MULTI", "--whatever"});
    EXPECT_FALSE(log_verbose);
    EXPECT_FALSE(multi);
}

TEST_F(CommandLine, StringOptionsTakeTheNextArgumentAndTheLastOneWins)
{
    // --collection appears twice, so "First" is overwritten by "Second", while the other two
    // options keep their single values.
    Parse({"--collection", "First", "--profile", "Stream A", "--collection", "Second", "--scene", "Intro"});
    EXPECT_EQ(opt_starting_collection, "Second");
    EXPECT_EQ(opt_starting_profile, "Stream A");
    EXPECT_EQ(opt_starting_scene, "Intro");

    // The value is taken as it stands, even when it looks like an option.
    Parse({"--profile", "--verbose"});
    EXPECT_EQ(opt_starting_profile, "--verbose");
    EXPECT_FALSE(log_verbose);
}

TEST_F(CommandLine, StringOptionAsTheLastArgumentSetsNothing)
{
    // A trailing string option with no value leaves the string empty and the parse still ends with
    // Run.
    EXPECT_EQ(Parse({"--profile"}).action, CommandLineAction::Run);
    EXPECT_TRUE(opt_starting_profile.empty());
}

TEST_F(CommandLine, HelpPrintsTheTextAndStopsTheParse)
{
    // Help stops the parse where it stands: --verbose before it is applied, --multi after it is
    // not.
    ParseResult result = Parse({"--verbose", "--help", "--multi"});
    EXPECT_EQ(result.action, CommandLineAction::ExitAfterHelp);
    EXPECT_TRUE(log_verbose);
    EXPECT_FALSE(multi);

    // 24 lines and the version line, each ended by a newline.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 25);
    // rfind with position 0 only matches at the start, so this checks that the help text begins
    // with the help entry.
    EXPECT_EQ(result.output.rfind("--help, -h: Get list of available commands.\n\n", 0), 0u);
    EXPECT_NE(result.output.find("\n--disable-missing-files-check: Disable the missing files dialog which can appear "
                                 "on startup.\n\n--version, -V: Get current version.\n"),
              std::string::npos);
    // The portable option is accepted by the parser but is not listed in the help text.
    EXPECT_EQ(result.output.find("--portable"), std::string::npos);

    // With -h first, nothing after it is parsed, so --verbose stays unset.
    result = Parse({"-h", "--verbose"});
    EXPECT_EQ(result.action, CommandLineAction::ExitAfterHelp);
    EXPECT_FALSE(log_verbose);
}

TEST_F(CommandLine, VersionPrintsTheProductAndVersion)
{
    for (const char *arg : {"--version", "-V"}) {
        ParseResult result = Parse({arg});
        EXPECT_EQ(result.action, CommandLineAction::ExitAfterVersion);
        // The version output is the product name, a dash and the application's version string,
        // ended by one newline.
        EXPECT_EQ(result.output, "Kelbo-VYN-Real-Time - " + VYNApp::GetVersionString() + "\n");
    }
    EXPECT_EQ(VYNApp::GetVersionString(), "1.4.2-28.1.2-m104 (mac)");
}
