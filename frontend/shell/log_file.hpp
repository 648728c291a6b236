#pragma once

// The program's log: the handler every log line passes through, the log file
// of this run, pruning of old logs and the profiler dump at exit.

#include <QPointer>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include <util/base.h>

class QWidget;

// The console handler that was in place before the program installed its own.
extern log_handler_t def_log_handler;

// The open log viewer, if any; every line written is copied to its "AddLine" slot.
extern QPointer<QWidget> vynLogViewer;

extern std::string currentLogFile;
extern std::string lastLogFile;
extern std::string lastCrashLogFile;

void create_log_file(FILE *&logFile);
// Hands the log back to the engine and closes the file, at exit.
void close_log_file(FILE *&logFile);
void do_log(int log_level, const char *msg, va_list args, void *param);

// Logs a line and, while this run's log file is not open yet, keeps it to be
// written there when it opens: start-up applies the theme before the log
// exists, and its refusals would otherwise reach only the console.
void LogForLogFile(int log_level, const char *format, ...) PRINTFATTR(2, 3);

// How many logs, and profiler dumps, [General] MaxLogs keeps by default.
constexpr int DefaultMaxLogs = 10;

// Deletes the oldest of the program's own files ending in "." + extension
// ("txt", "csv.gz") in the per-user folder location when there are more
// than MaxLogs of them.
void delete_oldest_file(const char *location, const char *extension);
uint64_t convert_log_name(const char *name);

std::string CurrentTimeString();
std::string CurrentDateTimeString();
std::string GenerateTimeDateFilename(const char *extension, bool noSpace = false);

// Stops the profiler and writes its data next to the logs when destroyed.
class ProfilerDumpHolder
{
public:
    ProfilerDumpHolder() = default;
    ProfilerDumpHolder(const ProfilerDumpHolder &) = delete;
    ProfilerDumpHolder &operator=(const ProfilerDumpHolder &) = delete;
    ~ProfilerDumpHolder();
};
