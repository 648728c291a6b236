/*
 * Parses the program's arguments into global option variables. ParseCommandLine walks argv once,
 * matching each argument against a flag table, which sets a bool, and a string table, which takes
 * the next argument. --help and --version print to out and stop the parse at once, and arguments
 * matching neither table are ignored. Start options later not found are collected by
 * NoteStartOptionNotFound and handed over once by TakeStartOptionsNotFound.
 * ResetCommandLineOptions returns every table option, the pending list and restart to their
 * starting values.
 */
#include "command_line.hpp"

#include <cstring>
#include <string_view>
#include <utility>

#include "shell/vyn_app.hpp"

// Each bool starts false and is only ever set to true during parsing, through the flag table
// below.
bool portable_mode = false;
bool steam = false;
bool opt_start_streaming = false;
bool opt_start_recording = false;
bool opt_start_replaybuffer = false;
bool opt_start_virtualcam = false;
bool opt_studio_mode = false;
bool opt_minimize_tray = false;
bool opt_allow_opengl = false;
bool opt_always_on_top = false;
bool opt_disable_updater = false;
bool opt_disable_missing_files_check = false;
std::string opt_starting_collection;
std::string opt_starting_profile;
std::string opt_starting_scene;

// multi, log_verbose and unfiltered_log are set through the flag table; restart is never parsed
// here, only cleared by the reset.
bool multi = false;
bool log_verbose = false;
bool unfiltered_log = false;
bool restart = false;

namespace
{

// Printed unchanged for --help. It does not list --portable, --allow-opengl or --steam, which the
// flag table still accepts.
const char *const helpText = "--help, -h: Get list of available commands.\n"
                             "\n"
                             "--startstreaming: Automatically start streaming.\n"
                             "--startrecording: Automatically start recording.\n"
                             "--startreplaybuffer: Start replay buffer.\n"
                             "--startvirtualcam: Start virtual camera (if available).\n"
                             "\n"
                             "--collection <string>: Use specific scene collection.\n"
                             "--profile <string>: Use specific profile.\n"
                             "--scene <string>: Start with specific scene.\n"
                             "\n"
                             "--studio-mode: Enable studio mode.\n"
                             "--minimize-to-tray: Minimize to system tray.\n"
                             "--multi, -m: Don't warn when launching multiple instances.\n"
                             "\n"
                             "--verbose: Make log more verbose.\n"
                             "--always-on-top: Start in 'always on top' mode.\n"
                             "\n"
                             "--unfiltered_log: Make log unfiltered.\n"
                             "\n"
                             "--disable-updater: Disable built-in updater (Windows/Mac only)\n"
                             "\n"
                             "--disable-missing-files-check: Disable the missing files dialog which can appear on "
                             "startup.\n"
                             "\n"
                             "--version, -V: Get current version.\n";

// A flag takes no value; shortName is null when there is no short form.
struct FlagOption {
    const char *longName;
    const char *shortName;
    bool *flag;
};

// The names are all distinct, so at most one entry matches an argument and the table's order does
// not change the result.
const FlagOption flagOptions[] = {
    {"--portable", "-p", &portable_mode},
    {"--multi", "-m", &multi},
    {"--verbose", nullptr, &log_verbose},
    {"--always-on-top", nullptr, &opt_always_on_top},
    {"--unfiltered_log", nullptr, &unfiltered_log},
    {"--startstreaming", nullptr, &opt_start_streaming},
    {"--startrecording", nullptr, &opt_start_recording},
    {"--startreplaybuffer", nullptr, &opt_start_replaybuffer},
    {"--startvirtualcam", nullptr, &opt_start_virtualcam},
    {"--minimize-to-tray", nullptr, &opt_minimize_tray},
    {"--studio-mode", nullptr, &opt_studio_mode},
    {"--allow-opengl", nullptr, &opt_allow_opengl},
    {"--disable-updater", nullptr, &opt_disable_updater},
    {"--disable-missing-files-check", nullptr, &opt_disable_missing_files_check},
    {"--steam", nullptr, &steam},
};

struct StringOption {
    const char *name;
    std::string *value;
};

// Each of these takes the following argument as its value.
const StringOption stringOptions[] = {
    {"--collection", &opt_starting_collection},
    {"--profile", &opt_starting_profile},
    {"--scene", &opt_starting_scene},
};

// Held until TakeStartOptionsNotFound empties it.
std::vector<std::pair<StartOption, std::string>> startOptionsNotFound;

bool Matches(std::string_view arg, const char *longName, const char *shortName)
{
    // A null shortName is tested before the comparison, since building a string_view from a null
    // pointer is undefined.
    return arg == longName || (shortName && arg == shortName);
}

} // namespace

CommandLineAction ParseCommandLine(int argc, char *argv[], FILE *out)
{
    // Starts at 1 to skip the program name in argv[0].
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];

        // Arguments before --help or --version have already taken effect and later ones are never
        // read: "--multi --help" sets multi, then prints the help.
        if (Matches(arg, "--help", "-h")) {
            fputs(helpText, out);
            return CommandLineAction::ExitAfterHelp;
        }
        if (Matches(arg, "--version", "-V")) {
            fprintf(out, "Kelbo-VYN-Real-Time - %s\n", VYNApp::GetVersionString().c_str());
            return CommandLineAction::ExitAfterVersion;
        }

        bool handled = false;
        for (const FlagOption &option : flagOptions) {
            if (Matches(arg, option.longName, option.shortName)) {
                *option.flag = true;
                handled = true;
                break;
            }
        }
        // A matched flag skips the string table.
        if (handled)
            continue;

        for (const StringOption &option : stringOptions) {
            // Only an exact match counts, so "--scene=Main" is ignored, while "--scene Main"
            // stores "Main" and skips past it. The next argument is taken whatever it is: "--scene
            // --multi" sets the scene to "--multi".
            if (arg == option.name) {
                // A string option given as the last argument sets nothing.
                if (i + 1 < argc)
                    *option.value = argv[++i];
                break;
            }
        }
    }
    // Reached only when neither --help nor --version appeared.
    return CommandLineAction::Run;
}

void NoteStartOptionNotFound(StartOption option, const std::string &name)
{
    startOptionsNotFound.emplace_back(option, name);
}

std::vector<std::pair<StartOption, std::string>> TakeStartOptionsNotFound()
{
    // std::exchange moves the list out and leaves it empty, so each name is handed over once.
    return std::exchange(startOptionsNotFound, {});
}

void ResetCommandLineOptions()
{
    startOptionsNotFound.clear();
    // The flag table covers every bool option in this file, so together with the string table and
    // restart, all parsed options go back to their starting values.
    for (const FlagOption &option : flagOptions)
        *option.flag = false;
    for (const StringOption &option : stringOptions)
        option.value->clear();
    // restart is in neither table, so it is cleared on its own.
    restart = false;
}
