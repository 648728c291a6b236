#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Options of the command line, set once by ParseCommandLine before anything
// else runs and only read afterwards.
extern bool portable_mode;
extern bool steam;
extern bool opt_start_streaming;
extern bool opt_start_recording;
extern bool opt_start_replaybuffer;
extern bool opt_start_virtualcam;
extern bool opt_studio_mode;
extern bool opt_minimize_tray;
extern bool opt_allow_opengl;
extern bool opt_always_on_top;
extern bool opt_disable_updater;
extern bool opt_disable_missing_files_check;
extern std::string opt_starting_collection;
extern std::string opt_starting_profile;
extern std::string opt_starting_scene;

// Read by the application and the log handler.
extern bool multi;
extern bool log_verbose;
extern bool unfiltered_log;

// Set when a change needs a new start of the program; read after the event loop.
extern bool restart;

enum class CommandLineAction {
    Run,
    ExitAfterHelp,
    ExitAfterVersion,
};

// Sets the options from the arguments after the program name. "--help" and
// "--version" print to `out` and end the parse at once.
CommandLineAction ParseCommandLine(int argc, char *argv[], FILE *out);

// The string options that name a scene collection, a profile or a scene.
enum class StartOption {
    Collection,
    Profile,
    Scene,
};

// A string option whose name matched nothing. The collection and the
// profile are looked up before the log file and the main window exist: the
// misses wait here until the main window reports them.
void NoteStartOptionNotFound(StartOption option, const std::string &name);
std::vector<std::pair<StartOption, std::string>> TakeStartOptionsNotFound();

// Puts every option back to its start value (used between runs in tests).
void ResetCommandLineOptions();
