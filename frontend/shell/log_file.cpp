#include "log_file.hpp"

#include <QString>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <vector>

#include <util/platform.h>
#include <util/profiler.h>
#include <util/util.hpp>

#include "shell/command_line.hpp"
#include "shell/log_line_text.hpp"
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

// Lines kept for the log file until it opens, under log_mutex; a few are
// enough to show what start-up refused, and a hostile file cannot make them
// grow without end.
struct KeptLine {
    int level;
    std::string prefix;
    std::string text;
};
std::vector<KeptLine> keptLines;
size_t keptLinesLost = 0;
constexpr size_t MaxKeptLines = 100;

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

// One entry per line of the text, all with the same prefix; a carriage
// return before a line break goes with it.
void LogLines(FILE *logFile, const std::string &prefix, const char *text, int log_level)
{
    const char *nextLine;
    while ((nextLine = strchr(text, '\n')) != nullptr) {
        std::string piece(text, nextLine);
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        LogString(logFile, prefix.c_str(), piece.c_str(), log_level);
        text = nextLine + 1;
    }
    LogString(logFile, prefix.c_str(), text, log_level);
}

// Writes what was kept before the log file opened, with the time it was
// logged at.
void WriteKeptLines(FILE *logFile)
{
    std::lock_guard lock(log_mutex);
    for (const KeptLine &line : keptLines)
        LogLines(logFile, line.prefix, line.text.c_str(), line.level);
    if (keptLinesLost > 0) {
        fprintf(logFile, "%s: %zu more lines logged before the log file opened were not kept\n",
                CurrentTimeString().c_str(), keptLinesLost);
        fflush(logFile);
    }
    keptLines.clear();
    keptLinesLost = 0;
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

namespace
{

// Whether name is one the program gives its logs and profiler dumps: the
// date and time of GenerateTimeDateFilename, with the counter open_new_log
// adds when two runs start in the same second, then "." and extension and
// nothing more. A user's own file in the folder may begin with a date too
// ("2019-12-31 23-59-59 my notes.odt"); it is neither counted nor pruned.
bool is_program_log_name(const char *name, const char *extension)
{
    static constexpr std::string_view form = "DDDD-DD-DD DD-DD-DD";
    std::string_view rest(name ? name : "");
    if (rest.size() < form.size())
        return false;
    for (size_t i = 0; i < form.size(); i++) {
        bool digit = rest[i] >= '0' && rest[i] <= '9';
        if (form[i] == 'D' ? !digit : rest[i] != form[i])
            return false;
    }
    rest.remove_prefix(form.size());

    if (rest.starts_with(" (")) {
        size_t close = rest.find(')');
        std::string_view counter = rest.substr(2, close == std::string_view::npos ? 0 : close - 2);
        if (counter.empty() || counter.size() > 3 || counter[0] == '0' ||
            counter.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        rest.remove_prefix(close + 1);
    }
    return rest.starts_with('.') && rest.substr(1) == extension;
}

uint64_t max_logs_setting()
{
    // Read as a number, "abc", "-1" and 10^20 give 0 and "1e3" gives 1: a
    // slip in the file would cost the oldest log at every start until only
    // this run's is left.
    const char *value = config_get_string(GetGlobalConfig(), "General", "MaxLogs");
    std::string_view text(value ? value : "");
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);

    uint64_t count = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size())
        return count;

    blog(LOG_WARNING, "MaxLogs '%s' in global.ini is not a number of logs; keeping %d", value ? value : "",
         DefaultMaxLogs);
    return DefaultMaxLogs;
}

} // namespace

void delete_oldest_file(const char *location, const char *extension)
{
    char path[512];
    if (os_get_config_path(path, sizeof(path), location) <= 0)
        return;

    // This run's log is one of them and is never the one deleted, so a
    // limit of 0 still keeps it.
    uint64_t maxLogs = std::max<uint64_t>(max_logs_setting(), 1);

    os_dir_t *dir = os_opendir(path);
    if (!dir)
        return;

    std::string oldestLog;
    uint64_t oldest_ts = UINT64_MAX;
    uint64_t count = 0;

    while (struct os_dirent *entry = os_readdir(dir)) {
        if (entry->directory || *entry->d_name == '.' || !is_program_log_name(entry->d_name, extension))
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
        if (entry->directory || *entry->d_name == '.' || !is_program_log_name(entry->d_name, "txt"))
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
        // Handler first, so that a word about the pruning reaches this log.
        base_set_log_handler(do_log, logFile);
        WriteKeptLines(logFile);
        delete_oldest_file("Kelbo/logs", "txt");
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
    if (log_level > LOG_INFO && !log_verbose)
        return;

    const std::string text = FormatLogText(msg, args);

    ForwardToDefault(log_level, msg, args);

    std::lock_guard lock(log_mutex);
    if (logFile && logFile == closed_log_file)
        return;
    if (!unfiltered_log && too_many_repeated_entries(logFile, msg, text.c_str()))
        return;

    LogLines(logFile, CurrentTimeString() + ": ", text.c_str(), log_level);
}

void LogForLogFile(int log_level, const char *format, ...)
{
    va_list args;
    va_start(args, format);

    log_handler_t handler = nullptr;
    base_get_log_handler(&handler, nullptr);
    if (handler != do_log && (log_level <= LOG_INFO || log_verbose)) {
        std::string text = FormatLogText(format, args);

        std::lock_guard lock(log_mutex);
        if (keptLines.size() < MaxKeptLines)
            keptLines.push_back({log_level, CurrentTimeString() + ": ", text});
        else
            keptLinesLost++;
    }

    blogva(log_level, format, args);
    va_end(args);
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
