// Removes secrets from a log before it leaves the computer. One pass over
// every line, in time proportional to its length and without recursion, so
// logs with very long lines are cleaned as quickly as short ones.

#include "log_upload_reply.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

// A named namespace: the helpers never meet those of other files built in
// the same group.
namespace log_secrets
{

constexpr std::string_view kRedacted = "[redacted]";

bool IsAlpha(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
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

// Characters that end a value written without quotes.
bool EndsValue(char c)
{
    return IsSpace(c) || std::string_view("\"'&\\<>()[]{}").find(c) != std::string_view::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view prefix)
{
    return pos <= s.size() && s.size() - pos >= prefix.size() && EqualsNoCase(s.substr(pos, prefix.size()), prefix);
}

// A percent-encoded character ("%3D") at pos.
bool IsEncoded(std::string_view s, size_t pos)
{
    return pos + 2 < s.size() && s[pos] == '%' && IsHex(s[pos + 1]) && IsHex(s[pos + 2]);
}

enum class SecretKind {
    None,
    Value,    // the value up to a blank or punctuation
    StreamId, // an SRT stream id: commas belong to it
    Header,   // an HTTP header value: up to the end of the line
};

// The last one or two words of a name such as "twitch_stream_key", "apiKey",
// "db-password" or "STREAM_ID" tell whether its value is secret.
SecretKind KindOfName(std::string_view name, std::string_view previousWord)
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

    static constexpr std::array<std::string_view, 7> values = {"key",        "password", "passwd", "pass",
                                                               "passphrase", "pwd",      "secret"};
    if (EqualsNoCase(last, "authorization") || EqualsNoCase(last, "cookie"))
        return SecretKind::Header;
    if (EqualsNoCase(last, "streamid") || (EqualsNoCase(last, "id") && EqualsNoCase(beforeLast, "stream")))
        return SecretKind::StreamId;
    if (EqualsNoCase(last, "token"))
        return SecretKind::Value;
    for (std::string_view word : values)
        if (EqualsNoCase(last, word))
            return SecretKind::Value;
    return SecretKind::None;
}

// Collects the parts of one line to replace; ranges come in ascending order
// and overlapping ones are merged.
class LineCleaner
{
public:
    explicit LineCleaner(std::string_view line) : s(line) {}

    void Run()
    {
        std::string_view previousWord;
        size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == ':' && i + 2 < s.size() && s[i + 1] == '/' && s[i + 2] == '/') {
                i = Address(i);
                previousWord = {};
                continue;
            }
            if (c == '#' && s.compare(i, 4, "#!::") == 0) {
                i = StreamIdFields(i + 4);
                previousWord = {};
                continue;
            }
            if (IsEncoded(s, i)) {
                i += 3;
                continue;
            }
            if (!IsNameChar(c)) {
                if (!IsBlank(c))
                    previousWord = {};
                i++;
                continue;
            }
            size_t start = i;
            while (i < s.size() && IsNameChar(s[i]) && !IsEncoded(s, i))
                i++;
            std::string_view name = s.substr(start, i - start);
            if (EqualsNoCase(name, "bearer")) {
                i = Bearer(i);
                previousWord = {};
                continue;
            }
            SecretKind kind = KindOfName(name, previousWord);
            previousWord = name;
            if (kind != SecretKind::None)
                i = Value(i, kind);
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

    // After a secret name: an optional closing quote of the name, "=", ":",
    // or their encoded forms, then the value. Returns where scanning goes on.
    size_t Value(size_t pos, SecretKind kind)
    {
        size_t i = pos;
        if (s.compare(i, 2, "\\\"") == 0)
            i += 2;
        else if (i < s.size() && (s[i] == '"' || s[i] == '\''))
            i++;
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

        // Quoted values keep their quotes; an escaped quote inside a quoted
        // value does not end it, and "\"...\"" is a quote within a string.
        if (s.compare(i, 2, "\\\"") == 0) {
            size_t end = s.find("\\\"", i + 2);
            return Quoted(i + 2, end, 2);
        }
        if (s[i] == '"' || s[i] == '\'') {
            char quote = s[i];
            size_t j = i + 1;
            while (j < s.size() && s[j] != quote)
                j += s[j] == '\\' ? 2 : 1;
            return Quoted(i + 1, j < s.size() ? j : std::string_view::npos, 1);
        }

        // "token: Bearer abc": the scheme goes with the value.
        if (StartsWithNoCase(s, i, "bearer") && i + 6 < s.size() && IsBlank(s[i + 6])) {
            size_t token = i + 6;
            while (token < s.size() && IsBlank(s[token]))
                token++;
            size_t end = Bearer(i + 6);
            if (end > token)
                Redact(i, end);
            return end;
        }
        size_t end = i;
        if (kind == SecretKind::Header) {
            end = s.size();
            while (end > i && IsSpace(s[end - 1]))
                end--;
        } else {
            while (end < s.size() && !EndsValue(s[end]) && !(encoded && StartsWithNoCase(s, end, "%26")) &&
                   (kind == SecretKind::StreamId || (s[end] != ',' && s[end] != ';')))
                end++;
        }
        Redact(i, end);
        return end;
    }

    // A quoted value from start to the closing quote at end (npos: the quote
    // is missing and the value runs to the end of the line).
    size_t Quoted(size_t start, size_t end, size_t quoteLength)
    {
        if (end == std::string_view::npos) {
            size_t to = s.size();
            while (to > start && IsSpace(s[to - 1]))
                to--;
            Redact(start, to);
            return s.size();
        }
        Redact(start, end);
        return end + quoteLength;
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

    // At "://": a password in the user part ("user:password@host"), and
    // for streaming addresses the stream key in the path. Returns where
    // scanning goes on.
    size_t Address(size_t colon)
    {
        size_t schemeStart = colon;
        while (schemeStart > 0 && colon - schemeStart < 16 &&
               (IsAlpha(s[schemeStart - 1]) || IsDigit(s[schemeStart - 1]) || s[schemeStart - 1] == '+' ||
                s[schemeStart - 1] == '.' || s[schemeStart - 1] == '-'))
            schemeStart--;
        std::string_view scheme = s.substr(schemeStart, colon - schemeStart);

        auto ends = [&](char c) { return IsSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>'; };
        size_t host = colon + 3, i = host, at = std::string_view::npos;
        while (i < s.size() && !ends(s[i]) && s[i] != '/' && s[i] != '?' && s[i] != '#') {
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

        static constexpr std::array<std::string_view, 6> streaming = {"rtmp", "rtmps", "rtmpt", "rtmpe", "rist", "srt"};
        bool isStreaming = false;
        for (std::string_view name : streaming)
            isStreaming = isStreaming || EqualsNoCase(scheme, name);
        if (!isStreaming || i >= s.size() || s[i] != '/')
            return next;

        // rtmp://host/app/KEY: all after the application is the key. A
        // single part is the key too unless it reads like an application
        // name ("live", "app").
        size_t app = i + 1, j = app;
        while (j < s.size() && !ends(s[j]) && s[j] != '/' && s[j] != '?')
            j++;
        size_t urlEnd = j;
        while (urlEnd < s.size() && !ends(s[urlEnd]))
            urlEnd++;
        if (j < s.size() && s[j] == '/' && j + 1 < urlEnd) {
            Redact(j + 1, urlEnd);
            return urlEnd;
        }
        std::string_view single = s.substr(app, j - app);
        bool appName = single.size() <= 12;
        for (char c : single)
            appName = appName && IsAlpha(c);
        if (!single.empty() && !appName)
            Redact(app, j);
        return j;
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
