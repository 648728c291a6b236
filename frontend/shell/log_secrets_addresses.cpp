// Secrets in addresses: a password or a token in the user part
// ("user:password@host"), the stream key in the path of a streaming address,
// what follows an ingest part or a part named like a secret in a web path, a
// playlist's name, a web hook's token, the path of a request, and the fields
// of an SRT stream id.

#include "log_secrets_cleaner.hpp"
#include "log_secrets_words.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace log_secrets
{

// Path parts of web addresses after which the rest of the address names a
// stream or holds a web hook's token ("https://host/hls/KEY/index.m3u8",
// "https://host/api/webhooks/ID/TOKEN").
constexpr std::array<std::string_view, 13> kIngestParts = {
    "dash", "whep", "live", "pub", "publish", "push", "stream", "streams", "rtmp", "srt", "upload", "key", "keys"};

bool IsIngestPart(std::string_view part)
{
    for (std::string_view entry : kIngestParts)
        if (EqualsNoCase(part, entry))
            return true;
    return ContainsNoCase(part, "hls") || ContainsNoCase(part, "ingest") || ContainsNoCase(part, "whip") ||
           ContainsNoCase(part, "hook");
}

// Names of playlists that say nothing about the stream; any other name of a
// playlist may be its key ("https://host/app/KEY.m3u8").
constexpr std::array<std::string_view, 12> kPlaylistNames = {"index",    "playlist",  "master",     "main",
                                                             "manifest", "chunklist", "prog_index", "stream",
                                                             "live",     "media",     "video",      "audio"};

bool IsPlainPlaylistName(std::string_view stem)
{
    for (std::string_view entry : kPlaylistNames)
        if (EqualsNoCase(stem, entry))
            return true;
    return false;
}

bool IsAt(std::string_view s, size_t pos)
{
    return s[pos] == '@';
}

// At the ":" of "://" (slashes long each): a password in the user part
// ("user:password@host", also with "/", "#" or "@" in the password),
// the stream key in the path of a streaming address, and in web
// addresses what follows an ingest part of the path. Returns where
// scanning goes on.
size_t LineCleaner::Address(size_t colon, size_t slashes)
{
    size_t schemeStart = colon;
    while (schemeStart > 0 && colon - schemeStart < 16 &&
           (IsAlpha(s[schemeStart - 1]) || IsDigit(s[schemeStart - 1]) || s[schemeStart - 1] == '+' ||
            s[schemeStart - 1] == '.' || s[schemeStart - 1] == '-'))
        schemeStart--;
    std::string_view scheme = s.substr(schemeStart, colon - schemeStart);

    size_t host = colon + 1 + 2 * slashes;
    size_t authority = PartEnd(host);
    size_t userColon = host;
    while (userColon < authority && s[userColon] != ':' && s[userColon] != '@')
        userColon++;
    // A user part ends at an "@" in the host's part, or, after a
    // "user:" there, at an "@" further on in the address: a password
    // may hold "/", "?" and "#" as well, and then "@" too, up to the
    // last one before the next part.
    size_t at = ats.From(s, host);
    bool password = userColon < authority && s[userColon] == ':';
    if (at != std::string_view::npos && at < addressEnds.From(s, host) && (at < authority || password)) {
        size_t last = at;
        for (size_t j = at + 1; j < s.size() && !EndsAddress(j) && !SlashLength(j) && s[j] != '?' && s[j] != '#'; j++)
            if (s[j] == '@')
                last = j;
        // The user part is a token itself ("https://TOKEN@host/").
        std::string_view user = s.substr(host, (password ? userColon : at) - host);
        if (IsTokenUser(user))
            Redact(host, host + user.size());
        if (password && userColon < at)
            Redact(userColon + 1, last);
        host = last + 1;
        authority = PartEnd(host);
    }
    size_t i = authority;
    if (i >= s.size() || !SlashLength(i))
        return host;

    static constexpr std::array<std::string_view, 6> streaming = {"rtmp", "rtmps", "rtmpt", "rtmpe", "rist", "srt"};
    bool isStreaming = false;
    for (std::string_view name : streaming)
        isStreaming = isStreaming || EqualsNoCase(scheme, name);
    if (isStreaming)
        return StreamingPath(i);
    // A web hook's host holds its token in the path.
    if (ContainsNoCase(s.substr(host, i - host), "hook")) {
        size_t urlEnd = AddressEnd(i);
        Redact(i + SlashLength(i), WithoutEscapes(i, urlEnd));
        return urlEnd;
    }
    return WebPath(i, host);
}

size_t LineCleaner::AddressEnd(size_t pos) const
{
    while (pos < s.size() && !EndsAddress(pos))
        pos++;
    return pos;
}

// Where the part of an address that starts at pos ends: at a slash, "?",
// "#" or the end of the address.
size_t LineCleaner::PartEnd(size_t pos) const
{
    while (pos < s.size() && !EndsAddress(pos) && !SlashLength(pos) && s[pos] != '?' && s[pos] != '#')
        pos++;
    return pos;
}

// Trailing backslashes of an escaped address ("...KEY\"") stay with the
// quote they escape.
size_t LineCleaner::WithoutEscapes(size_t from, size_t to) const
{
    while (to > from && s[to - 1] == '\\')
        to--;
    return to;
}

// The user part of an address that is a token rather than a name.
bool LineCleaner::IsTokenUser(std::string_view user)
{
    if (user.empty())
        return false;
    if (user.size() > 16 || LooksLikeToken(user) || IsKnownTokenShape(user))
        return true;
    return !std::all_of(user.begin(), user.end(), [](char c) { return IsNameChar(c); });
}

// rtmp://host/app/KEY: all after the application is the key. A single
// part is the key too unless it reads like an application name ("live",
// "app").
size_t LineCleaner::StreamingPath(size_t slash)
{
    size_t app = slash + SlashLength(slash), j = app;
    while (j < s.size() && !EndsAddress(j) && !SlashLength(j) && s[j] != '?')
        j++;
    if (size_t length = j < s.size() ? SlashLength(j) : 0) {
        size_t urlEnd = AddressEnd(j);
        size_t end = WithoutEscapes(j + length, urlEnd);
        if (j + length < end) {
            Redact(j + length, end);
            return urlEnd;
        }
    }
    // Punctuation after the address is not part of it ("(rtmp://h/live)").
    size_t end = WithoutTrailingPunctuation(app, j);
    std::string_view single = s.substr(app, end - app);
    if (!single.empty() && !IsApplicationName(single))
        Redact(app, end);
    return j;
}

// Names that streaming servers give their applications.
bool LineCleaner::IsApplicationName(std::string_view part)
{
    static constexpr std::array<std::string_view, 26> names = {
        "live",    "live2",  "app",       "rtmp",   "stream", "streams", "publish", "pub",       "input",
        "ingest",  "show",   "broadcast", "origin", "edge",   "hls",     "dash",    "vod",       "media",
        "channel", "static", "default",   "test",   "main",   "primary", "backup",  "entrypoint"};
    for (std::string_view name : names)
        if (EqualsNoCase(part, name))
            return true;
    return false;
}

// https://host/hls/KEY/index.m3u8: after an ingest part of the path, the
// rest of the address (its query too) is secret; a playlist's folders
// are too, and its name unless it is a plain one ("index"). The path is
// looked at up to its first ":", so that an address inside an address
// is read once.
size_t LineCleaner::WebPath(size_t slash, size_t next)
{
    size_t part = slash + SlashLength(slash), lastSlash = slash, j = part;
    for (;; j++) {
        bool end = j >= s.size() || EndsAddress(j) || s[j] == '?' || s[j] == '#' || s[j] == ':';
        size_t length = end ? 0 : SlashLength(j);
        if (!end && !length)
            continue;
        bool more = j < s.size() && (SlashLength(j) || s[j] == '?' || s[j] == '#');
        // "/token/VALUE/": the part after a part named like a secret.
        if (length && IsSecretName(s.substr(part, j - part), {}, words)) {
            size_t value = j + length, valueEnd = PartEnd(value);
            std::string_view token = s.substr(value, valueEnd - value);
            if (!token.empty() && !std::all_of(token.begin(), token.end(), IsLower))
                Redact(value, WithoutEscapes(value, valueEnd));
        }
        if (more && IsIngestPart(s.substr(part, j - part)) && !EndsWithPlainWord(j)) {
            size_t urlEnd = AddressEnd(j);
            Redact(j + std::max<size_t>(SlashLength(j), 1), WithoutEscapes(j, urlEnd));
            return urlEnd;
        }
        if (end)
            break;
        lastSlash = j;
        part = j + length;
        j += length - 1;
    }
    std::string_view file = s.substr(part, j - part);
    for (std::string_view type : {".m3u8", ".mpd"}) {
        if (!EndsWithNoCase(file, type))
            continue;
        std::string_view stem = file.substr(0, file.size() - type.size());
        size_t first = slash + SlashLength(slash);
        if (!IsPlainPlaylistName(stem))
            Redact(first, part + stem.size());
        else if (lastSlash > slash)
            Redact(first, lastSlash);
        return j;
    }
    return next;
}

// Whether the address goes on from the slash at pos with one word of
// small letters only and then ends ("https://host/api/keys/public").
bool LineCleaner::EndsWithPlainWord(size_t pos) const
{
    size_t start = pos + SlashLength(pos), end = start;
    while (end < s.size() && IsLower(s[end]))
        end++;
    return end > start && (end >= s.size() || EndsAddress(end));
}

// The part of a path after the slash at pos that follows a part named
// like a secret, unless it is a word of small letters ("/keys/public")
// or a count.
size_t LineCleaner::PathValue(size_t pos, SecretName secret)
{
    size_t value = pos + SlashLength(pos), end = PartEnd(value);
    std::string_view part = s.substr(value, end - value);
    if (part.empty() || std::all_of(part.begin(), part.end(), IsLower) || (secret.number && IsShortNumber(part)))
        return value;
    Redact(value, WithoutEscapes(value, end));
    return end;
}

// The fields of an SRT stream id ("#!::r=live,s=session,m=publish"): the
// session and the user's key are secret.
size_t LineCleaner::StreamIdFields(size_t pos)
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

} // namespace log_secrets
