#include "log_file.hpp"

#include <QString>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>

#include <util/platform.h>
#include <util/profiler.h>
#include <util/util.hpp>

#include "shell/command_line.hpp"
#include "shell/vyn_app.hpp"

log_handler_t def_log_handler = nullptr;
QPointer<QWidget> vynLogViewer;

std::string currentLogFile;
std::string lastLogFile;
std::string lastCrashLogFile;

namespace
{

std::mutex log_mutex;
// The log file close_log_file closed: a thread the engine gave up waiting for
// may still come to write into it.
const FILE *closed_log_file = nullptr;
const char *last_msg_ptr = nullptr;
int last_char_sum = 0;
int rep_count = 0;

constexpr int MaxRepeatedLines = 30;
constexpr int MaxCharDiff = 765;

int sum_chars(const char *str)
{
    int val = 0;
    for (; *str != 0; str++)
        val += static_cast<signed char>(*str);
    return val;
}

void LogString(FILE *logFile, const char *timeString, const char *str, int log_level)
{
    std::string line = std::string(timeString) + str;
    if (logFile) {
        fputs(line.c_str(), logFile);
        fputc('\n', logFile);
        fflush(logFile);
    }

    if (vynLogViewer)
        QMetaObject::invokeMethod(vynLogViewer.data(), "AddLine", Qt::QueuedConnection, Q_ARG(int, log_level),
                                  Q_ARG(QString, QString::fromUtf8(line.c_str())));
}

// Caller holds log_mutex. True when the line is a repeat past the limit.
bool too_many_repeated_entries(FILE *logFile, const char *msg, const char *output_str)
{
    int new_sum = sum_chars(output_str);

    if (last_msg_ptr == msg) {
        int diff = std::abs(new_sum - last_char_sum);
        if (diff < MaxCharDiff)
            return rep_count++ >= MaxRepeatedLines;
    }

    if (rep_count > MaxRepeatedLines && logFile) {
        fprintf(logFile, "%s: Last log entry repeated for %d more lines\n", CurrentTimeString().c_str(),
                rep_count - MaxRepeatedLines);
        fflush(logFile);
    }

    last_msg_ptr = msg;
    last_char_sum = new_sum;
    rep_count = 0;
    return false;
}

void ForwardToDefault(int log_level, const char *msg, va_list args)
{
    if (!def_log_handler)
        return;
    va_list copy;
    va_copy(copy, args);
    def_log_handler(log_level, msg, copy, nullptr);
    va_end(copy);
}

// Key for "YYYY-MM-DD HH-MM-SS..." names: the six digit runs as one number.
uint64_t parse_log_name(const char *name)
{
    static const char separators[] = {'-', '-', ' ', '-', '-'};
    std::string digits;
    const char *p = name;

    for (int run = 0; run < 6; run++) {
        while (*p == ' ' || *p == '\t')
            p++;
        const char *start = p;
        while (*p >= '0' && *p <= '9')
            p++;
        if (p == start)
            return 0;
        digits.append(start, p);

        if (run == 5)
            break;
        while (*p == ' ' || *p == '\t')
            p++;
        // The date and the time are separated by white space, which is skipped.
        if (separators[run] != ' ') {
            if (*p != '-')
                return 0;
            p++;
        }
    }

    if (digits.size() > 19)
        return 0;
    return std::stoull(digits);
}

} // namespace

uint64_t convert_log_name(const char *name)
{
    return name ? parse_log_name(name) : 0;
}

std::string CurrentTimeString()
{
    using namespace std::chrono;

    auto now = system_clock::now();
    time_t seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;

    struct tm local;
    localtime_r(&seconds, &local);

    char buf[80];
    strftime(buf, sizeof(buf), "%T", &local);
    return std::string(buf) + "." + (millis < 100 ? (millis < 10 ? "00" : "0") : "") + std::to_string(millis);
}

std::string CurrentDateTimeString()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    char buf[80];
    strftime(buf, sizeof(buf), "%Y-%m-%d, %X", &local);
    return buf;
}

std::string GenerateTimeDateFilename(const char *extension, bool noSpace)
{
    time_t now = time(nullptr);
    struct tm cur_time;
    localtime_r(&now, &cur_time);

    char file[256] = {};
    snprintf(file, sizeof(file), "%d-%02d-%02d%c%02d-%02d-%02d.%s", cur_time.tm_year + 1900, cur_time.tm_mon + 1,
             cur_time.tm_mday, noSpace ? '_' : ' ', cur_time.tm_hour, cur_time.tm_min, cur_time.tm_sec, extension);
    return file;
}

void delete_oldest_file(const char *location)
{
    char path[512];
    if (os_get_config_path(path, sizeof(path), location) <= 0)
        return;

    // This run's log is one of them and is never the one deleted, so a
    // limit below one (0, or a value that is no number) still keeps it.
    uint64_t maxLogs = std::max<uint64_t>(config_get_uint(GetGlobalConfig(), "General", "MaxLogs"), 1);

    os_dir_t *dir = os_opendir(path);
    if (!dir)
        return;

    std::string oldestLog;
    uint64_t oldest_ts = UINT64_MAX;
    uint64_t count = 0;

    while (struct os_dirent *entry = os_readdir(dir)) {
        if (entry->directory || *entry->d_name == '.')
            continue;

        uint64_t ts = convert_log_name(entry->d_name);
        if (!ts)
            continue;

        if (ts < oldest_ts && currentLogFile != entry->d_name) {
            oldestLog = entry->d_name;
            oldest_ts = ts;
        }
        count++;
    }
    os_closedir(dir);

    if (count > maxLogs && !oldestLog.empty()) {
        std::string delPath = std::string(path) + "/" + oldestLog;
        os_unlink(delPath.c_str());
    }
}

static void get_last_log(const char *location, std::string &last)
{
    BPtr<char> logDir(os_get_config_path_ptr(location));
    if (!logDir)
        return;

    os_dir_t *dir = os_opendir(logDir);
    if (!dir)
        return;

    uint64_t highest_ts = 0;
    while (struct os_dirent *entry = os_readdir(dir)) {
        if (entry->directory || *entry->d_name == '.')
            continue;

        uint64_t ts = convert_log_name(entry->d_name);
        if (ts > highest_ts) {
            last = entry->d_name;
            highest_ts = ts;
        }
    }
    os_closedir(dir);
}

// Opens the log exclusively, so two programs started in the same second never
// share or truncate one file: the later one takes a name with a counter.
static FILE *open_new_log(const std::string &folder, std::string &name)
{
    std::string base = name.substr(0, name.rfind('.'));
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string candidate = attempt ? base + " (" + std::to_string(attempt + 1) + ").txt" : name;
        std::string path = folder + "/" + candidate;

        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = candidate;
            return fdopen(fd, "w+");
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

void create_log_file(FILE *&logFile)
{
    get_last_log("Kelbo/logs", lastLogFile);

    currentLogFile = GenerateTimeDateFilename("txt");

    char folder[512];
    if (os_get_config_path(folder, sizeof(folder), "Kelbo/logs") > 0)
        logFile = open_new_log(folder, currentLogFile);

    if (logFile) {
        {
            // A new file may come where a closed one was.
            std::lock_guard lock(log_mutex);
            if (logFile == closed_log_file)
                closed_log_file = nullptr;
        }
        delete_oldest_file("Kelbo/logs");
        base_set_log_handler(do_log, logFile);
    } else {
        blog(LOG_ERROR, "Failed to open log file");
    }
}

// The engine waits for threads still inside the program's handler, but not
// for ever: a thread blocked writing to a full stderr must not hold up the
// exit. The file therefore closes under the lock do_log writes it under, and
// such a thread's line is dropped.
void close_log_file(FILE *&logFile)
{
    base_set_log_handler(nullptr, nullptr);
    std::lock_guard lock(log_mutex);
    if (logFile)
        fclose(logFile);
    closed_log_file = logFile;
    logFile = nullptr;
}

void do_log(int log_level, const char *msg, va_list args, void *param)
{
    FILE *logFile = static_cast<FILE *>(param);
    char str[4096];

    va_list args2;
    va_copy(args2, args);
    vsnprintf(str, sizeof(str), msg, args2);
    va_end(args2);

    if (log_level > LOG_INFO && !log_verbose)
        return;

    ForwardToDefault(log_level, msg, args);

    std::lock_guard lock(log_mutex);
    if (logFile && logFile == closed_log_file)
        return;
    if (!unfiltered_log && too_many_repeated_entries(logFile, msg, str))
        return;

    std::string prefix = CurrentTimeString() + ": ";
    const char *tmp_str = str;
    const char *nextLine = tmp_str;

    while ((nextLine = strchr(tmp_str, '\n')) != nullptr) {
        std::string piece(tmp_str, nextLine);
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        LogString(logFile, prefix.c_str(), piece.c_str(), log_level);
        tmp_str = nextLine + 1;
    }
    LogString(logFile, prefix.c_str(), tmp_str, log_level);
}

ProfilerDumpHolder::~ProfilerDumpHolder()
{
    profiler_stop();
    profiler_snapshot_t *snap = profile_snapshot_create();

    profiler_print(snap);
    profiler_print_time_between_calls(snap);

    size_t dot = currentLogFile.rfind('.');
    if (!currentLogFile.empty() && dot != std::string::npos) {
        std::string name = "Kelbo/profiler_data/" + currentLogFile.substr(0, dot) + ".csv.gz";
        BPtr<char> dst(os_get_config_path_ptr(name.c_str()));
        if (!dst || !profiler_snapshot_dump_csv_gz(snap, dst))
            blog(LOG_WARNING, "Could not save profiler data to '%s'", dst ? dst.Get() : name.c_str());
    }

    profile_snapshot_free(snap);
    profiler_free();
}
