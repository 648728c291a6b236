/*
 * Implements an ini-style configuration store. config_open reads and checks a file; Parse fills
 * the user layer with sections of key/value entries; setters write either the user layer or a
 * defaults layer; getters look in the user layer and fall back to defaults; Save serialises only
 * the user layer back to disk. Each Section keeps its keys in insertion order in a deque, searched
 * linearly up to eight keys and through an open-addressing index beyond that. Every value and path
 * string is kept in config_data::texts until close, so pointers handed to callers outlive later
 * changes. Getters, setters and saves take the configuration's mutex, and config_open's failure
 * reason is kept per thread for config_open_error.
 */
#include "config-file.h"

#include "base.h"
#include "platform.h"
#include "text-file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace
{

/* Limits against hostile or broken files: a configuration file is small. */
constexpr size_t kMaxConfigFileSize = 64u << 20;
// At most 1 MiB per line, checked by Parse before a trailing carriage return is dropped.
constexpr size_t kMaxLineLength = 1u << 20;

/* Why the last config_open on this thread failed, for config_open_error. */
thread_local std::string open_error;

/* Logs why a file does not open and keeps the reason for the caller. */
bool OpenFailed(const char *format, ...) PRINTFATTR(1, 2);
// The reason is formatted into a 1024-byte buffer, so longer text is cut; the result is always
// false, letting callers return it directly.
bool OpenFailed(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char reason[1024];
    vsnprintf(reason, sizeof(reason), format, args);
    va_end(args);
    open_error = reason;
    blog(LOG_ERROR, "config_open: %s", reason);
    return false;
}

// value is null only between creation in Section::Get and the Assign that follows it; hash is
// cached so lookups and index rebuilds never rehash the name, and a removed entry stays in place
// with live false.
struct Entry {
    std::string name;
    const std::string *value = nullptr; /* owned by the configuration's texts */
    size_t hash;
    bool live = true; /* false once removed */
};

/* The keys of one section in insertion order, with an open-addressing index
 * once the section grows past a handful of keys. A removed key is only
 * marked, and setting it again revives it in its old place. */
class Section
{
public:
    explicit Section(std::string_view section_name) : name(section_name) {}

    std::string name;
    std::deque<Entry> entries;

    // Ignores removed entries, whereas FindAny returns them so Get can revive them.
    Entry *Find(std::string_view key)
    {
        Entry *e = FindAny(key, Hash(key));
        return e && e->live ? e : nullptr;
    }

    // Also true when keys exist but all were removed; Serialize relies on this to omit such
    // sections.
    bool Empty() const
    {
        for (const Entry &e : entries)
            if (e.live)
                return false;
        return true;
    }

    /* The entry under key, appended when missing. */
    Entry &Get(std::string_view key)
    {
        size_t hash = Hash(key);
        // A removed key that is set again keeps its old position and old value pointer until
        // Assign replaces it.
        if (Entry *e = FindAny(key, hash)) {
            e->live = true;
            return *e;
        }
        entries.push_back(Entry{std::string(key), {}, hash});
        // The index is kept at most half full: while entries*2 <= slots the new entry is inserted
        // directly, otherwise past eight entries Rebuild regrows it. For example, the 9th key
        // builds 64 slots (16 doubled until at least 36), keys up to the 32nd are inserted
        // directly, and the 33rd rebuilds to 256.
        if (!slots.empty() && entries.size() * 2 <= slots.size())
            Insert(entries.size() - 1);
        else if (entries.size() > kLinearLimit)
            Rebuild();
        // Appending to a deque keeps references to earlier elements, so Entry references held by
        // callers stay valid.
        return entries.back();
    }

    bool Remove(std::string_view key)
    {
        Entry *e = Find(key);
        if (!e)
            return false;
        // Only marked, never erased, so the entry indices stored in slots stay correct.
        e->live = false;
        return true;
    }

private:
    static constexpr size_t kLinearLimit = 8;
    // When not empty, the size is a power of two so "& mask" wraps the probe position.
    std::vector<uint32_t> slots; /* entry index + 1, 0 when empty */

    Entry *FindAny(std::string_view key, size_t hash)
    {
        if (slots.empty()) {
            for (Entry &e : entries)
                if (e.name == key)
                    return &e;
            return nullptr;
        }
        size_t mask = slots.size() - 1;
        // Linear probing always meets an empty slot because the index is never more than half
        // full; the cached hash is compared first and the name only on a match.
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            uint32_t slot = slots[i];
            if (!slot)
                return nullptr;
            Entry &e = entries[slot - 1];
            if (e.hash == hash && e.name == key)
                return &e;
        }
    }

    static size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    void Insert(size_t index)
    {
        size_t mask = slots.size() - 1;
        size_t i = entries[index].hash & mask;
        while (slots[i])
            i = (i + 1) & mask;
        // Stores index + 1 so that 0 can mean empty.
        slots[i] = (uint32_t)(index + 1);
    }

    void Rebuild()
    {
        slots.clear();
        if (entries.size() <= kLinearLimit)
            return;
        // At least 16 slots and at least four per entry, leaving room for direct inserts until the
        // index is half full.
        size_t size = 16;
        while (size < entries.size() * 4)
            size *= 2;
        slots.assign(size, 0);
        for (size_t i = 0; i < entries.size(); i++)
            Insert(i);
    }
};

struct ConfigLayer {
    // Section references returned by Get survive later sections being added; Parse keeps one
    // across lines.
    std::deque<Section> sections; /* a deque: growing never copies the sections */

    // Linear search by name; sections stay in creation order, which is both the saved order and
    // config_get_section's index order.
    Section *Find(std::string_view name)
    {
        for (Section &s : sections)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    Section &Get(std::string_view name)
    {
        if (Section *s = Find(name))
            return *s;
        return sections.emplace_back(name);
    }

    Entry *Find(std::string_view section, std::string_view name)
    {
        Section *s = Find(section);
        return s ? s->Find(name) : nullptr;
    }
};

// Only spaces and tabs count as blanks here.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool NeedsEscape(char c)
{
    return c == '\\' || c == '\n' || c == '\r';
}

// A value holding a line break is written as backslash and 'n', keeping each entry on one line.
void AppendEscaped(std::string &out, std::string_view value)
{
    if (std::none_of(value.begin(), value.end(), NeedsEscape)) {
        out.append(value);
        return;
    }
    for (char c : value) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            out.push_back(c);
        }
    }
}

/* Reverses AppendEscaped. A backslash before any other character is kept, so
 * hand-written text such as "C:\Videos" reads back unchanged. */
void AssignUnescaped(std::string &out, std::string_view value)
{
    // Only backslash pairs with '\\', 'n' or 'r' are turned back; a lone backslash at the very end
    // is kept.
    size_t bs = value.find('\\');
    if (bs == std::string_view::npos) {
        out.assign(value);
        return;
    }
    out.assign(value.substr(0, bs));
    for (size_t i = bs; i < value.size(); i++) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            char n = value[i + 1];
            if (n == '\\' || n == 'n' || n == 'r') {
                out.push_back(n == 'n' ? '\n' : n == 'r' ? '\r' : '\\');
                i++;
                continue;
            }
        }
        out.push_back(c);
    }
}

/* Names that would not read back as the same section or key. */
bool ValidSectionName(std::string_view s)
{
    // Parse trims section names and ends them at ']', so " video" or "a]b" would not read back
    // unchanged.
    return !s.empty() && s.find_first_of("]\r\n") == std::string_view::npos && TrimBlanks(s) == s;
}

// Parse splits at the first '=' and reads lines starting with '[', ';' or '#' as headers or
// comments, so such keys are refused.
bool ValidKeyName(std::string_view s)
{
    return !s.empty() && s.find_first_of("=\r\n") == std::string_view::npos && TrimBlanks(s) == s && s[0] != '[' &&
           s[0] != ';' && s[0] != '#';
}

// std::from_chars accepts neither leading blanks nor a '+' sign, so both are removed first; "
// +42" becomes "42".
std::string_view SkipNumberPrefix(std::string_view s)
{
    s = TrimBlanks(s);
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    return s;
}

template <typename T> T ParseNumber(const char *text)
{
    T value = 0;
    if (!text)
        return 0;
    std::string_view s = SkipNumberPrefix(text);
    // Only the leading number is read; null, empty or unparsable text gives 0.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc()) {
        return value;
    }
    // Integer fallback through double. d == d rejects NaN and the bounds use the type's limits as
    // doubles: "99999999999999999999" as int64 is out of range both ways and gives 0, ".5"
    // truncates to 0, and "-5" as uint64 fails the lower bound and gives 0.
    if constexpr (!std::is_floating_point_v<T>) {
        /* "300.0" and "1e3" written as doubles still read as integers */
        double d = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        if (r.ec == std::errc() && d == d && d >= (double)std::numeric_limits<T>::min() &&
            d < (double)std::numeric_limits<T>::max())
            return (T)d;
    }
    return 0;
}

template <typename T> std::string FormatNumber(T value)
{
    char buf[64];
    // A double is written in its shortest round-trip form; a to_chars error gives "0".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

} // namespace

/* Text handed out by config_get_string, config_get_section and
 * config_get_path may be read by other threads, and kept by plug-ins, while
 * the configuration changes. So no text is ever rewritten or freed before the
 * configuration is closed: a new value is a new string, and what a value, a
 * section or the path held before stays in the configuration as it was. The
 * cost is the text of values that were replaced, small for a settings file. */
struct config_data {
    // Points into texts; config_take may switch it to another string, while the previous one stays
    // where it was.
    const std::string *path = nullptr;
    ConfigLayer user;
    ConfigLayer defaults;
    std::list<std::string> texts;   /* values and paths; a list: nodes never move */
    std::list<ConfigLayer> retired; /* layers replaced by config_take */
    std::mutex mutex;

    const std::string *Keep(std::string text) { return &texts.emplace_back(std::move(text)); }
    // An equal value keeps the existing string, so setting the same value repeatedly stores no new
    // text.
    void Assign(Entry &entry, std::string text)
    {
        if (!entry.value || *entry.value != text)
            entry.value = Keep(std::move(text));
    }

    bool Parse(const char *text, size_t len);
    std::string Serialize();
};

bool config_data::Parse(const char *text, size_t len)
{
    const char *file = path->c_str();
    size_t bad = 0;

    // Values are handed out as C strings, so an embedded NUL would cut them short.
    if (memchr(text, 0, len)) {
        return OpenFailed("'%s' holds a NUL byte; not a text file", file);
    }
    if (!vyn_text::Utf8Valid(std::string_view(text, len), &bad)) {
        return OpenFailed("'%s' is not valid UTF-8 (byte %zu)", file, bad);
    }

    std::string_view rest(text, len);
    // A UTF-8 byte order mark at the start is skipped.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);

    Section *section = nullptr;
    // line_no counts every line, including blank and comment lines, so messages match the file's
    // own line numbers.
    for (size_t line_no = 1; !rest.empty(); line_no++) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);

        if (line.size() > kMaxLineLength) {
            return OpenFailed("'%s' line %zu is too long (%zu bytes)", file, line_no, line.size());
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view trimmed = TrimBlanks(line);
        // Comments are whole lines only; a ';' or '#' after a key stays part of the value.
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
            continue;

        // "[ video ]" names section "video"; "[]" or "[video" fail. A repeated header reuses the
        // same Section through Get, so its keys merge.
        if (trimmed[0] == '[') {
            std::string_view name =
                trimmed.back() == ']' ? TrimBlanks(trimmed.substr(1, trimmed.size() - 2)) : std::string_view();
            if (trimmed.size() < 2 || trimmed.back() != ']' || name.empty()) {
                return OpenFailed("'%s' line %zu: malformed section header", file, line_no);
            }
            section = &user.Get(name);
            continue;
        }

        // The value is everything after the first '=' and is not trimmed, so "a = b" stores " b",
        // which Serialize writes back as "a= b".
        size_t eq = line.find('=');
        std::string_view key = eq == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(0, eq));
        if (key.empty()) {
            return OpenFailed("'%s' line %zu: expected 'key=value'", file, line_no);
        }
        if (!section) {
            return OpenFailed("'%s' line %zu: key '%.*s' outside any section", file, line_no, (int)key.size(),
                              key.data());
        }
        std::string value;
        AssignUnescaped(value, line.substr(eq + 1));
        // When a key repeats within a section, the later line's value wins.
        Assign(section->Get(key), std::move(value));
    }
    return true;
}

std::string config_data::Serialize()
{
    // The +4 covers the brackets, newline and blank separator line; +2 covers '=' and newline.
    // Removed entries are counted too, and the extra sixteenth leaves room for escapes.
    size_t estimate = 0;
    for (const Section &s : user.sections) {
        estimate += s.name.size() + 4;
        for (const Entry &e : s.entries)
            estimate += e.name.size() + e.value->size() + 2;
    }

    std::string out;
    out.reserve(estimate + estimate / 16);
    bool first = true;
    for (const Section &s : user.sections) {
        if (s.Empty())
            continue;
        // One blank line between sections, none before the first.
        if (!first)
            out.push_back('\n');
        first = false;
        out.push_back('[');
        out.append(s.name);
        out.append("]\n");
        for (const Entry &e : s.entries) {
            if (!e.live)
                continue;
            out.append(e.name);
            out.push_back('=');
            AppendEscaped(out, *e.value);
            out.push_back('\n');
        }
    }
    return out;
}

namespace
{

bool CheckArgs(const char *func, config_t *config, const char *section, const char *name)
{
    // Names the first null argument, checked in the order config, section, name.
    const char *missing = !config ? "config" : !section ? "section" : !name ? "name" : nullptr;
    if (missing)
        blog(LOG_WARNING, "%s: null '%s' parameter", func, missing);
    return !missing;
}

void SetValue(const char *func, config_t *config, bool user, const char *section, const char *name,
              std::string_view value)
{
    if (!CheckArgs(func, config, section, name))
        return;
    // Names are checked only for the user layer because only that layer is saved; defaults may use
    // any names.
    if (user && (!ValidSectionName(section) || !ValidKeyName(name))) {
        blog(LOG_WARNING, "%s: '[%s] %s' cannot be stored in an ini file", func, section, name);
        return;
    }
    std::string text;
    // The value is converted before the lock is taken, so the lock covers only the lookup and
    // assignment.
    vyn_text::AppendValidUtf8(text, value);
    std::lock_guard lock(config->mutex);
    ConfigLayer &layer = user ? config->user : config->defaults;
    config->Assign(layer.Get(section).Get(name), std::move(text));
}

const char *GetValue(const char *func, config_t *config, const char *section, const char *name)
{
    if (!CheckArgs(func, config, section, name))
        return nullptr;
    std::lock_guard lock(config->mutex);
    // The user layer takes precedence; the returned pointer stays readable after unlocking because
    // texts are kept until close.
    Entry *e = config->user.Find(section, name);
    if (!e)
        e = config->defaults.Find(section, name);
    return e ? e->value->c_str() : nullptr;
}

int Save(const char *func, config_t *config, const char *temp_ext, const char *backup_ext)
{
    if (!config) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "config");
        return CONFIG_ERROR;
    }
    std::string text;
    const char *path;
    {
        // The text and path pointer are taken under the lock and the file is written after it is
        // released, so a slow disk does not block other calls; the path string stays valid because
        // texts are never freed before close.
        std::lock_guard lock(config->mutex);
        text = config->Serialize();
        path = config->path->c_str();
    }
    // The temporary extension defaults to "tmp" when null or empty; backup_ext is passed as given.
    if (!os_quick_write_utf8_file_safe(path, text.c_str(), text.size(), false, temp_ext && *temp_ext ? temp_ext : "tmp",
                                       backup_ext)) {
        blog(LOG_ERROR, "%s: could not save '%s'", func, path);
        return CONFIG_ERROR;
    }
    return CONFIG_SUCCESS;
}

} // namespace

int config_open(config_t **config, const char *path, enum config_open_type open_type)
{
    // *config is set to null on every failure after this check, so callers never see a stale
    // pointer.
    if (!config) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "config");
        return CONFIG_ERROR;
    }
    *config = nullptr;
    if (!path || !*path) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "path");
        return CONFIG_ERROR;
    }

    // Cleared so that config_open_error returns "" after a successful open.
    open_error.clear();
    std::string text;
    // errno is read right after the failed read; only ENOENT can lead to creating the file.
    if (!vyn_text::ReadFile(path, kMaxConfigFileSize, text)) {
        int err = errno;
        if (err != ENOENT) {
            OpenFailed("could not read '%s': %s", path, strerror(err));
            return CONFIG_ERROR;
        }
        // A missing file without CONFIG_OPEN_ALWAYS is reported only through config_open_error,
        // with no log line.
        if (open_type != CONFIG_OPEN_ALWAYS) {
            open_error = std::string("'") + path + "' does not exist";
            return CONFIG_FILENOTFOUND;
        }
        // An empty file is created; text stays empty, so the configuration opens with no sections.
        if (!os_quick_write_utf8_file_safe(path, "", 0, false, "tmp", nullptr)) {
            OpenFailed("could not create '%s': %s", path, strerror(errno));
            return CONFIG_ERROR;
        }
    }

    auto *data = new config_data;
    data->path = data->Keep(path);
    // On a parse failure everything is freed and the reason is already in open_error.
    if (!data->Parse(text.data(), text.size())) {
        delete data;
        return CONFIG_ERROR;
    }
    *config = data;
    return CONFIG_SUCCESS;
}

const char *config_open_error(void)
{
    // Reports only the last config_open on the calling thread.
    return open_error.c_str();
}

void config_close(config_t *config)
{
    // After this, every pointer returned by the getters is invalid.
    delete config;
}

const char *config_get_path(config_t *config)
{
    if (!config) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "config");
        return nullptr;
    }
    std::lock_guard lock(config->mutex);
    return config->path->c_str();
}

void config_take(config_t *config, config_t *from)
{
    if (!config || !from) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, !config ? "config" : "from");
        return;
    }
    // Returns early when both are the same, because locking one mutex twice through scoped_lock is
    // undefined behaviour.
    if (config == from)
        return;
    // scoped_lock takes both mutexes with deadlock avoidance, so two threads taking in opposite
    // directions cannot block each other.
    std::scoped_lock lock(config->mutex, from->mutex);
    // The old layers are retired rather than destroyed, because section names handed out by
    // config_get_section point into them.
    config->retired.push_back(std::move(config->user));
    config->retired.push_back(std::move(config->defaults));
    config->user = std::move(from->user);
    config->defaults = std::move(from->defaults);
    from->user = ConfigLayer();
    from->defaults = ConfigLayer();
    config->path = from->path;
    // from gets its own copy of the path before the splice, which moves every text of from except
    // this new last one into config; the list is never empty here, so std::prev is valid.
    from->path = from->Keep(*config->path);
    /* what the other configuration handed out lives on in this one */
    config->texts.splice(config->texts.end(), from->texts, from->texts.begin(), std::prev(from->texts.end()));
    // Layers that from had retired move too, keeping their section names alive.
    config->retired.splice(config->retired.end(), from->retired);
}

int config_save(config_t *config)
{
    return Save(__func__, config, nullptr, nullptr);
}

int config_save_safe(config_t *config, const char *temp_ext, const char *backup_ext)
{
    return Save(__func__, config, temp_ext, backup_ext);
}

void config_set_string(config_t *config, const char *section, const char *name, const char *value)
{
    // A null value removes the user entry, letting any default show through again.
    if (!value) {
        config_remove_value(config, section, name);
        return;
    }
    SetValue(__func__, config, true, section, name, value);
}

void config_set_int(config_t *config, const char *section, const char *name, int64_t value)
{
    SetValue(__func__, config, true, section, name, FormatNumber(value));
}

void config_set_uint(config_t *config, const char *section, const char *name, uint64_t value)
{
    SetValue(__func__, config, true, section, name, FormatNumber(value));
}

void config_set_bool(config_t *config, const char *section, const char *name, bool value)
{
    // Stored as "true" or "false", which config_get_bool reads back.
    SetValue(__func__, config, true, section, name, value ? "true" : "false");
}

void config_set_double(config_t *config, const char *section, const char *name, double value)
{
    SetValue(__func__, config, true, section, name, FormatNumber(value));
}

void config_set_default_string(config_t *config, const char *section, const char *name, const char *value)
{
    // Unlike the user setter, a null default is refused with a warning, since there is no way to
    // remove a default.
    if (!value) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "value");
        return;
    }
    SetValue(__func__, config, false, section, name, value);
}

void config_set_default_int(config_t *config, const char *section, const char *name, int64_t value)
{
    SetValue(__func__, config, false, section, name, FormatNumber(value));
}

void config_set_default_uint(config_t *config, const char *section, const char *name, uint64_t value)
{
    SetValue(__func__, config, false, section, name, FormatNumber(value));
}

void config_set_default_bool(config_t *config, const char *section, const char *name, bool value)
{
    SetValue(__func__, config, false, section, name, value ? "true" : "false");
}

void config_set_default_double(config_t *config, const char *section, const char *name, double value)
{
    SetValue(__func__, config, false, section, name, FormatNumber(value));
}

const char *config_get_string(config_t *config, const char *section, const char *name)
{
    return GetValue(__func__, config, section, name);
}

int64_t config_get_int(config_t *config, const char *section, const char *name)
{
    // 0 when the key is missing or its text does not parse.
    return ParseNumber<int64_t>(GetValue(__func__, config, section, name));
}

uint64_t config_get_uint(config_t *config, const char *section, const char *name)
{
    return ParseNumber<uint64_t>(GetValue(__func__, config, section, name));
}

bool config_get_bool(config_t *config, const char *section, const char *name)
{
    const char *value = GetValue(__func__, config, section, name);
    if (!value)
        return false;
    std::string_view v = TrimBlanks(value);
    // "TRUE" or " true " read as true; otherwise the text counts as a number, so "2" or "0.5" is
    // true while "false", "yes" or "0" is false.
    if (v.size() == 4 && strncasecmp(v.data(), "true", 4) == 0)
        return true;
    return ParseNumber<double>(value) != 0.0;
}

double config_get_double(config_t *config, const char *section, const char *name)
{
    return ParseNumber<double>(GetValue(__func__, config, section, name));
}

bool config_has_user_value(config_t *config, const char *section, const char *name)
{
    if (!CheckArgs(__func__, config, section, name))
        return false;
    std::lock_guard lock(config->mutex);
    // Only the user layer is consulted; a default alone gives false.
    return config->user.Find(section, name) != nullptr;
}

bool config_has_default_value(config_t *config, const char *section, const char *name)
{
    if (!CheckArgs(__func__, config, section, name))
        return false;
    std::lock_guard lock(config->mutex);
    return config->defaults.Find(section, name) != nullptr;
}

bool config_remove_value(config_t *config, const char *section, const char *name)
{
    if (!CheckArgs(__func__, config, section, name))
        return false;
    std::lock_guard lock(config->mutex);
    // Only user entries are removed, so a matching default remains and getters return it
    // afterwards.
    Section *s = config->user.Find(section);
    return s && s->Remove(name);
}

size_t config_num_sections(config_t *config)
{
    if (!config) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "config");
        return 0;
    }
    std::lock_guard lock(config->mutex);
    // Counts only user sections, including sections whose keys were all removed and which
    // Serialize omits.
    return config->user.sections.size();
}

const char *config_get_section(config_t *config, size_t idx)
{
    if (!config) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "config");
        return nullptr;
    }
    std::lock_guard lock(config->mutex);
    if (idx >= config->user.sections.size())
        return nullptr;
    // The returned name stays valid until close: sections are never removed, and config_take
    // retires replaced layers instead of freeing them.
    return config->user.sections[idx].name.c_str();
}
