// Removes secrets from a log before it leaves the computer. One pass over
// every line, in time proportional to its length and without recursion, so
// logs with very long lines are cleaned as quickly as short ones.
//
// A value whose name reads like a secret is removed whole, up to the end of
// its field: the closing quote of a quoted value, the closing bracket of a
// JSON object or array, the "&" of a query parameter, and otherwise the end
// of the line. Where the end of a field is in doubt, more is removed.

#include "log_upload_reply.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A named namespace: the helpers never meet those of other files built in
// the same group.
namespace log_secrets
{

constexpr std::string_view kRedacted = "[redacted]";

// Escapes nest this deep at most when they are read as part of a name: a
// run of more backslashes is not taken for one escape.
constexpr size_t kMaxEscapeRun = 8;

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c)
{
    return IsDigit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool IsSpace(char c)
{
    return IsBlank(c) || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
// Letters, digits and the characters that join the words of a name.
bool IsNameChar(char c)
{
    return IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.';
}

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view prefix)
{
    return pos <= s.size() && s.size() - pos >= prefix.size() && EqualsNoCase(s.substr(pos, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsNoCase(std::string_view s, std::string_view part)
{
    for (size_t i = 0; i + part.size() <= s.size(); i++)
        if (StartsWithNoCase(s, i, part))
            return true;
    return false;
}

// A percent-encoded character ("%3D") at pos.
bool IsEncoded(std::string_view s, size_t pos)
{
    return pos + 2 < s.size() && s[pos] == '%' && IsHex(s[pos + 1]) && IsHex(s[pos + 2]);
}

char EncodedChar(std::string_view s, size_t pos)
{
    return static_cast<char>(HexValue(s[pos + 1]) * 16 + HexValue(s[pos + 2]));
}

// The character of a name at pos, read through the escapes a log may hold
// a name in: "%65" in addresses and "\u0065" in JSON (also escaped again,
// "\\u0065", in JSON held in a string). Returns the number of characters
// read, 0 when no name character is there.
size_t NameCharAt(std::string_view s, size_t pos, char &decoded)
{
    char c = s[pos];
    if (IsNameChar(c)) {
        decoded = c;
        return 1;
    }
    if (c == '%' && IsEncoded(s, pos) && IsNameChar(EncodedChar(s, pos))) {
        decoded = EncodedChar(s, pos);
        return 3;
    }
    if (c == '\\') {
        size_t run = 0;
        while (run <= kMaxEscapeRun && pos + run < s.size() && s[pos + run] == '\\')
            run++;
        size_t u = pos + run;
        if (run > kMaxEscapeRun || u + 4 >= s.size() || s[u] != 'u')
            return 0;
        int value = 0;
        for (size_t k = u + 1; k <= u + 4; k++) {
            if (!IsHex(s[k]))
                return 0;
            value = value * 16 + HexValue(s[k]);
        }
        if (value < 0x80 && IsNameChar(static_cast<char>(value))) {
            decoded = static_cast<char>(value);
            return run + 5;
        }
    }
    return 0;
}

// Words whose value is secret, also as the end of a longer word ("apikey",
// "dbpassword", "accesstoken"); a plural counts as well ("keys").
constexpr std::array<std::string_view, 5> kSecretEndings = {"password", "passwd", "passphrase", "secret", "token"};
constexpr std::array<std::string_view, 2> kSecretWords = {"pwd", "streamid"};
// Words that end like a secret word but name something else.
constexpr std::array<std::string_view, 12> kNotKeys = {"hotkey",    "monkey",   "turkey",    "donkey",
                                                       "jockey",    "hockey",   "whiskey",   "lackey",
                                                       "chromakey", "colorkey", "colourkey", "lumakey"};
constexpr std::array<std::string_view, 16> kNotPasses = {
    "bypass",  "compass",   "lowpass",    "highpass", "bandpass", "allpass",   "multipass", "onepass",
    "twopass", "firstpass", "secondpass", "surpass",  "overpass", "underpass", "trespass",  "encompass"};

bool IsSecretWord(std::string_view word)
{
    auto listed = [&](auto &list, bool ending) {
        for (std::string_view entry : list)
            if (ending ? EndsWithNoCase(word, entry) : EqualsNoCase(word, entry))
                return true;
        return false;
    };
    if (listed(kSecretEndings, true) || listed(kSecretWords, false))
        return true;
    if (EndsWithNoCase(word, "key"))
        return !listed(kNotKeys, false);
    if (EndsWithNoCase(word, "pass"))
        return !listed(kNotPasses, true);
    return false;
}

// The last one or two words of a name such as "twitch_stream_key", "apiKey",
// "db-password", "STREAM_ID" or "streamkey" tell whether its value is secret.
bool IsSecretName(std::string_view name, std::string_view previousWord)
{
    std::string_view last, beforeLast;
    size_t start = 0;
    auto addWord = [&](size_t end) {
        if (end > start) {
            beforeLast = last;
            last = name.substr(start, end - start);
        }
    };
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        if (c == '_' || c == '-' || c == '.') {
            addWord(i);
            start = i + 1;
        } else if (i > start && IsUpper(c) &&
                   (IsLower(name[i - 1]) || IsDigit(name[i - 1]) ||
                    (IsUpper(name[i - 1]) && i + 1 < name.size() && IsLower(name[i + 1])))) {
            addWord(i);
            start = i;
        }
    }
    addWord(name.size());
    if (beforeLast.empty())
        beforeLast = previousWord;

    if (EqualsNoCase(last, "authorization") || EqualsNoCase(last, "cookie"))
        return true;
    if (EqualsNoCase(last, "id") && EqualsNoCase(beforeLast, "stream"))
        return true;
    if (IsSecretWord(last))
        return true;
    return last.size() > 1 && (last.back() == 's' || last.back() == 'S') &&
           IsSecretWord(last.substr(0, last.size() - 1));
}

// Path parts of web addresses after which the rest of the address names a
// stream ("https://host/hls/KEY/index.m3u8").
constexpr std::array<std::string_view, 13> kIngestParts = {
    "dash", "whep", "live", "pub", "publish", "push", "stream", "streams", "rtmp", "srt", "upload", "key", "keys"};

bool IsIngestPart(std::string_view part)
{
    for (std::string_view entry : kIngestParts)
        if (EqualsNoCase(part, entry))
            return true;
    return ContainsNoCase(part, "hls") || ContainsNoCase(part, "ingest") || ContainsNoCase(part, "whip");
}

// Collects the parts of one line to replace; ranges come in ascending order
// and overlapping ones are merged.
class LineCleaner
{
public:
    explicit LineCleaner(std::string_view line) : s(line) {}

    void Run()
    {
        std::string name, previousWord;
        size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == ':' && i + 2 < s.size() && s[i + 1] == '/' && s[i + 2] == '/') {
                i = Address(i);
                previousWord.clear();
                continue;
            }
            if (c == '#' && s.compare(i, 4, "#!::") == 0) {
                i = StreamIdFields(i + 4);
                previousWord.clear();
                continue;
            }
            char decoded;
            if (NameCharAt(s, i, decoded) == 0) {
                if (IsEncoded(s, i)) {
                    i += 3;
                } else {
                    if (!IsBlank(c))
                        previousWord.clear();
                    i++;
                }
                continue;
            }

            bool query = StartsQueryField(i);
            name.clear();
            for (size_t length; i < s.size() && (length = NameCharAt(s, i, decoded)) > 0; i += length)
                name.push_back(decoded);
            if (EqualsNoCase(name, "bearer")) {
                i = Bearer(i);
                previousWord.clear();
                continue;
            }
            bool secret = IsSecretName(name, previousWord);
            std::swap(previousWord, name);
            if (secret)
                i = Value(i, query);
        }
    }

    std::string Apply() const
    {
        std::string out;
        out.reserve(s.size());
        size_t pos = 0;
        for (const auto &[from, to] : ranges) {
            out.append(s.substr(pos, from - pos));
            out.append(kRedacted);
            pos = to;
        }
        out.append(s.substr(pos));
        return out;
    }

private:
    std::string_view s;
    std::vector<std::pair<size_t, size_t>> ranges;
    std::vector<char> closers;

    void Redact(size_t from, size_t to)
    {
        if (to <= from)
            return;
        if (!ranges.empty() && from <= ranges.back().second) {
            ranges.back().first = std::min(ranges.back().first, from);
            ranges.back().second = std::max(ranges.back().second, to);
            return;
        }
        ranges.emplace_back(from, to);
    }

    // From `from` to the end of the line, trailing blanks left out.
    size_t RedactToEnd(size_t from)
    {
        size_t to = s.size();
        while (to > from && IsSpace(s[to - 1]))
            to--;
        Redact(from, to);
        return s.size();
    }

    size_t BackslashRun(size_t pos) const
    {
        size_t end = pos;
        while (end < s.size() && s[end] == '\\')
            end++;
        return end - pos;
    }

    // A name right after "?" or "&" (also encoded) is a query parameter.
    bool StartsQueryField(size_t pos) const
    {
        if (pos >= 1 && (s[pos - 1] == '?' || s[pos - 1] == '&'))
            return true;
        return pos >= 3 && IsEncoded(s, pos - 3) && (EncodedChar(s, pos - 3) == '?' || EncodedChar(s, pos - 3) == '&');
    }

    // After a secret name: an optional closing quote of the name, "=", ":",
    // or their encoded forms, then the value. Returns where scanning goes on.
    size_t Value(size_t pos, bool query)
    {
        size_t i = pos;
        // The name's closing quote, escaped as often as the text around it.
        char nameQuote = 0;
        size_t nameLevel = BackslashRun(i);
        if (i + nameLevel < s.size() && (s[i + nameLevel] == '"' || s[i + nameLevel] == '\'')) {
            nameQuote = s[i + nameLevel];
            i += nameLevel + 1;
        }
        while (i < s.size() && IsBlank(s[i]))
            i++;
        bool encoded = false;
        if (i < s.size() && (s[i] == '=' || s[i] == ':')) {
            i++;
        } else if (StartsWithNoCase(s, i, "%3D") || StartsWithNoCase(s, i, "%3A")) {
            i += 3;
            encoded = true;
        } else {
            return pos;
        }
        while (i < s.size() && IsBlank(s[i]))
            i++;
        if (i >= s.size())
            return i;

        size_t level = BackslashRun(i);
        if (i + level < s.size() && (s[i + level] == '"' || s[i + level] == '\''))
            return Quoted(i + level + 1, s[i + level], level);
        if (nameQuote && !encoded && (s[i] == '{' || s[i] == '['))
            return Nested(i, nameQuote, nameLevel);

        // An address's field ends at the next "&" (encoded: also "%26"),
        // any other value at the end of the line.
        if (encoded || query) {
            size_t end = i;
            while (end < s.size() && s[end] != '&' && !(encoded && StartsWithNoCase(s, end, "%26")))
                end++;
            if (end < s.size()) {
                Redact(i, end);
                return end;
            }
        }
        return RedactToEnd(i);
    }

    // A quote of `level` escapes (none in plain text, one in JSON held in a
    // string, three when that is held in a string again) is the closing one
    // when a run of backslashes that many long, after any escaped
    // backslashes, stands before it.
    static bool Closes(size_t run, size_t level) { return run % (2 * (level + 1)) == level; }

    // Whether what follows a closing quote ends the field: the end of the
    // line, or (after blanks) a separator or a quote of the other kind.
    bool EndsField(size_t pos, char quote) const
    {
        while (pos < s.size() && IsBlank(s[pos]))
            pos++;
        if (pos >= s.size())
            return true;
        char c = s[pos];
        return std::string_view(",;}])&>").find(c) != std::string_view::npos || ((c == '"' || c == '\'') && c != quote);
    }

    // A quoted value from `start` to its closing quote: the first quote that
    // closes at the value's level and is followed by the end of the field.
    // Without one the value runs to the end of the line.
    size_t Quoted(size_t start, char quote, size_t level)
    {
        size_t run = 0;
        for (size_t j = start; j < s.size(); j++) {
            if (s[j] == '\\') {
                run++;
                continue;
            }
            if (s[j] == quote && Closes(run, level) && EndsField(j + 1, quote)) {
                Redact(start, j - level);
                return j + 1;
            }
            run = 0;
        }
        return RedactToEnd(start);
    }

    // A JSON object or array as a secret's value, up to its closing bracket;
    // brackets inside its strings do not count. Without a matching closing
    // bracket it runs to the end of the line.
    size_t Nested(size_t open, char quote, size_t level)
    {
        closers.clear();
        bool inString = false;
        size_t run = 0;
        for (size_t j = open; j < s.size(); j++) {
            char c = s[j];
            if (c == '\\') {
                run++;
                continue;
            }
            if (c == quote && Closes(run, level)) {
                inString = !inString;
            } else if (!inString && (c == '{' || c == '[')) {
                closers.push_back(c == '{' ? '}' : ']');
            } else if (!inString && (c == '}' || c == ']')) {
                if (closers.empty() || closers.back() != c)
                    break;
                closers.pop_back();
                if (closers.empty()) {
                    Redact(open, j + 1);
                    return j + 1;
                }
            }
            run = 0;
        }
        return RedactToEnd(open);
    }

    // "bearer" followed by a token.
    size_t Bearer(size_t pos)
    {
        size_t i = pos;
        while (i < s.size() && IsBlank(s[i]))
            i++;
        if (i == pos)
            return pos;
        size_t end = i;
        while (end < s.size() && (IsAlpha(s[end]) || IsDigit(s[end]) ||
                                  std::string_view("._~+/=-").find(s[end]) != std::string_view::npos))
            end++;
        Redact(i, end);
        return end;
    }

    // The fields of an SRT stream id ("#!::r=live,s=session,m=publish"): the
    // session and the user's key are secret.
    size_t StreamIdFields(size_t pos)
    {
        size_t i = pos;
        while (i < s.size() && !IsSpace(s[i]) && s[i] != '"' && s[i] != '\'' && s[i] != '&') {
            size_t field = i;
            while (i < s.size() && s[i] != ',' && s[i] != '=' && !IsSpace(s[i]) && s[i] != '"' && s[i] != '\'' &&
                   s[i] != '&')
                i++;
            std::string_view name = s.substr(field, i - field);
            if (i < s.size() && s[i] == '=') {
                size_t value = ++i;
                while (i < s.size() && s[i] != ',' && !IsSpace(s[i]) && s[i] != '"' && s[i] != '\'' && s[i] != '&')
                    i++;
                if (name == "s")
                    Redact(value, i);
            }
            if (i < s.size() && s[i] == ',')
                i++;
        }
        return i;
    }

    static bool EndsAddress(char c) { return IsSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>'; }

    size_t AddressEnd(size_t pos) const
    {
        while (pos < s.size() && !EndsAddress(s[pos]))
            pos++;
        return pos;
    }

    // At "://": a password in the user part ("user:password@host"), the
    // stream key in the path of a streaming address, and in web addresses
    // what follows an ingest part of the path. Returns where scanning goes
    // on.
    size_t Address(size_t colon)
    {
        size_t schemeStart = colon;
        while (schemeStart > 0 && colon - schemeStart < 16 &&
               (IsAlpha(s[schemeStart - 1]) || IsDigit(s[schemeStart - 1]) || s[schemeStart - 1] == '+' ||
                s[schemeStart - 1] == '.' || s[schemeStart - 1] == '-'))
            schemeStart--;
        std::string_view scheme = s.substr(schemeStart, colon - schemeStart);

        size_t host = colon + 3, i = host, at = std::string_view::npos;
        while (i < s.size() && !EndsAddress(s[i]) && s[i] != '/' && s[i] != '?' && s[i] != '#') {
            if (s[i] == '@')
                at = i;
            i++;
        }
        size_t next = host;
        if (at != std::string_view::npos) {
            size_t userColon = s.find(':', host);
            if (userColon < at)
                Redact(userColon + 1, at);
            next = at + 1;
        }
        if (i >= s.size() || s[i] != '/')
            return next;

        static constexpr std::array<std::string_view, 6> streaming = {"rtmp", "rtmps", "rtmpt", "rtmpe", "rist", "srt"};
        bool isStreaming = false;
        for (std::string_view name : streaming)
            isStreaming = isStreaming || EqualsNoCase(scheme, name);
        return isStreaming ? StreamingPath(i) : WebPath(i, next);
    }

    // rtmp://host/app/KEY: all after the application is the key. A single
    // part is the key too unless it reads like an application name ("live",
    // "app").
    size_t StreamingPath(size_t slash)
    {
        size_t app = slash + 1, j = app;
        while (j < s.size() && !EndsAddress(s[j]) && s[j] != '/' && s[j] != '?')
            j++;
        if (j < s.size() && s[j] == '/') {
            size_t urlEnd = AddressEnd(j);
            if (j + 1 < urlEnd) {
                Redact(j + 1, urlEnd);
                return urlEnd;
            }
        }
        std::string_view single = s.substr(app, j - app);
        bool appName = single.size() <= 12;
        for (char c : single)
            appName = appName && IsAlpha(c);
        if (!single.empty() && !appName)
            Redact(app, j);
        return j;
    }

    // https://host/hls/KEY/index.m3u8: after an ingest part of the path, the
    // rest of the address (its query too) is secret; a playlist's folders
    // are too. The path
    // is looked at up to its first ":", so that an address inside an
    // address is read once.
    size_t WebPath(size_t slash, size_t next)
    {
        size_t part = slash + 1, lastSlash = slash, j = part;
        for (;; j++) {
            bool end = j >= s.size() || EndsAddress(s[j]) || s[j] == '?' || s[j] == '#' || s[j] == ':';
            if (!end && s[j] != '/')
                continue;
            bool more = j < s.size() && (s[j] == '/' || s[j] == '?' || s[j] == '#');
            if (more && IsIngestPart(s.substr(part, j - part))) {
                size_t urlEnd = AddressEnd(j);
                Redact(j + 1, urlEnd);
                return urlEnd;
            }
            if (end)
                break;
            lastSlash = j;
            part = j + 1;
        }
        std::string_view file = s.substr(part, j - part);
        if (lastSlash > slash && (EndsWithNoCase(file, ".m3u8") || EndsWithNoCase(file, ".mpd"))) {
            Redact(slash + 1, lastSlash);
            return j;
        }
        return next;
    }
};

} // namespace log_secrets

std::string RemoveSecretsFromLog(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        size_t next = end == std::string_view::npos ? rest.size() : end + 1;
        log_secrets::LineCleaner line(rest.substr(0, end == std::string_view::npos ? rest.size() : end));
        line.Run();
        result += line.Apply();
        if (end != std::string_view::npos)
            result.push_back('\n');
        rest.remove_prefix(next);
    }
    return result;
}
