// Removes secrets from a log before it leaves the computer. One pass over
// every line, in time proportional to its length and without deep
// recursion, so logs with very long lines are cleaned as quickly as short
// ones: every look ahead either consumes what it reads or is answered by a
// search whose result serves the rest of the line.
//
// A value whose name reads like a secret is removed whole, up to the end of
// its field: the closing quote of a quoted value, the closing bracket of a
// JSON object or array, the "&" of a query parameter, the closing tag of an
// XML element, and otherwise the end of the line. Where the end of a field
// is in doubt, more is removed. A quoted name that ends its line (pretty-
// printed JSON) names the value at the start of the next one, also when
// its separator opens that line. An attribute whose quoted value is a
// secret name (<entry name="password">) names the text of its element.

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

// An index after a name ("key[]", "key[0]") is this long at most.
constexpr size_t kMaxIndex = 32;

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

// The length of the blank at pos, 0 when there is none: an ASCII blank or
// a Unicode space in UTF-8 (no-break, U+2000 to U+200A, narrow no-break,
// medium mathematical, ideographic). Any blank but the plain space also
// separates a name from its value on its own ("password<TAB>value"), which
// sets separates.
size_t BlankAt(std::string_view s, size_t pos, bool &separates)
{
    if (pos >= s.size())
        return 0;
    auto byte = [&](size_t k) { return pos + k < s.size() ? static_cast<unsigned char>(s[pos + k]) : 0u; };
    size_t length = 0;
    if (byte(0) == ' ')
        return 1;
    if (byte(0) == '\t')
        length = 1;
    else if (byte(0) == 0xC2 && byte(1) == 0xA0)
        length = 2;
    else if (byte(0) == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xAF))
        length = 3;
    else if ((byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) ||
             (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80))
        length = 3;
    separates = separates || length > 0;
    return length;
}

size_t SkipBlanks(std::string_view s, size_t pos, bool &separates)
{
    for (size_t length; (length = BlankAt(s, pos, separates)) > 0;)
        pos += length;
    return pos;
}

size_t SkipBlanks(std::string_view s, size_t pos)
{
    bool separates = false;
    return SkipBlanks(s, pos, separates);
}

// The length of what stands between a name and its value at pos, 0 when
// none: "=", ":", "->", "=>", ":=" and the full-width colon and equals
// sign. "::" joins the parts of a name ("Auth::Save").
size_t SeparatorAt(std::string_view s, size_t pos)
{
    std::string_view rest = s.substr(std::min(pos, s.size()));
    for (std::string_view separator : {"=>", "->", ":=", "\xEF\xBC\x9A", "\xEF\xBC\x9D"})
        if (rest.starts_with(separator))
            return separator.size();
    if (rest.starts_with("::"))
        return 0;
    return !rest.empty() && (rest[0] == '=' || rest[0] == ':') ? 1 : 0;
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
constexpr std::array<std::string_view, 7> kSecretEndings = {"password", "passwd", "passphrase", "passcode",
                                                            "secret",   "token",  "credential"};
constexpr std::array<std::string_view, 6> kSecretWords = {"pwd", "streamid", "sessionid", "auth", "sig", "jwt"};
// Words that end like a secret word but name something else, also when
// written as two words ("two-pass", "chroma_key").
constexpr std::array<std::string_view, 12> kNotKeys = {"hotkey",    "monkey",   "turkey",    "donkey",
                                                       "jockey",    "hockey",   "whiskey",   "lackey",
                                                       "chromakey", "colorkey", "colourkey", "lumakey"};
constexpr std::array<std::string_view, 16> kNotPasses = {
    "bypass",  "compass",   "lowpass",    "highpass", "bandpass", "allpass",   "multipass", "onepass",
    "twopass", "firstpass", "secondpass", "surpass",  "overpass", "underpass", "trespass",  "encompass"};
// Words after a secret word that still name it ("tokenValue",
// "stream_key_backup"); numbers do too ("stream_key_2", "password2").
constexpr std::array<std::string_view, 20> kQualifiers = {
    "value",   "val", "backup", "bak", "old",  "new", "orig",   "original", "prev", "previous",
    "current", "cur", "copy",   "tmp", "temp", "str", "string", "text",     "raw",  "plain"};

// Whether the words first and second written as one end with ending.
bool JoinedEndsWith(std::string_view first, std::string_view second, std::string_view ending)
{
    if (ending.size() <= second.size())
        return EndsWithNoCase(second, ending);
    size_t head = ending.size() - second.size();
    return EndsWithNoCase(first, ending.substr(0, head)) && EqualsNoCase(second, ending.substr(head));
}

bool IsSecretWord(std::string_view word, std::string_view before)
{
    for (std::string_view entry : kSecretEndings)
        if (EndsWithNoCase(word, entry))
            return true;
    for (std::string_view entry : kSecretWords)
        if (EqualsNoCase(word, entry))
            return true;
    if (EndsWithNoCase(word, "key")) {
        for (std::string_view entry : kNotKeys)
            if (EqualsNoCase(word, entry) ||
                (before.size() + word.size() == entry.size() && JoinedEndsWith(before, word, entry)))
                return false;
        return true;
    }
    if (EndsWithNoCase(word, "pass")) {
        for (std::string_view entry : kNotPasses)
            if (JoinedEndsWith(before, word, entry))
                return false;
        return true;
    }
    return false;
}

bool IsQualifier(std::string_view word)
{
    if (std::all_of(word.begin(), word.end(), IsDigit))
        return true;
    for (std::string_view entry : kQualifiers)
        if (EqualsNoCase(word, entry))
            return true;
    return false;
}

// The words of a name such as "twitch_stream_key", "apiKey", "db-password",
// "STREAM_ID" or "streamkey", kept in words (reused, so that a long log
// does not allocate once a name).
void SplitName(std::string_view name, std::vector<std::string_view> &words)
{
    words.clear();
    size_t start = 0;
    auto addWord = [&](size_t end) {
        if (end > start)
            words.push_back(name.substr(start, end - start));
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
}

// The last word of the name tells whether its value is secret, after the
// words that only qualify it ("stream_key_backup_2", "key1"); the word
// before it, or the word before the name, tells a stream id or a session id
// from other ids.
bool IsSecretName(std::string_view name, std::string_view previousWord, std::vector<std::string_view> &words)
{
    SplitName(name, words);
    size_t count = words.size();
    while (count > 1 && IsQualifier(words[count - 1]))
        count--;
    if (count == 0)
        return false;
    std::string_view last = words[count - 1];
    while (!last.empty() && IsDigit(last.back()))
        last.remove_suffix(1);
    std::string_view beforeLast = count > 1 ? words[count - 2] : previousWord;

    if (EqualsNoCase(last, "authorization") || EqualsNoCase(last, "cookie"))
        return true;
    if (EqualsNoCase(last, "id") && (EqualsNoCase(beforeLast, "stream") || EqualsNoCase(beforeLast, "session")))
        return true;
    if (IsSecretWord(last, beforeLast))
        return true;
    return last.size() > 1 && (last.back() == 's' || last.back() == 'S') &&
           IsSecretWord(last.substr(0, last.size() - 1), beforeLast);
}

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

// A slash of an address at pos, also escaped as JSON writes it ("\\/"):
// its length, 0 when there is none.
size_t SlashLength(std::string_view s, size_t pos)
{
    if (pos < s.size() && s[pos] == '/')
        return 1;
    return pos + 1 < s.size() && s[pos] == '\\' && s[pos + 1] == '/' ? 2 : 0;
}

// An address ends at a blank, a quote, an angle bracket, or a backslash
// that escapes anything but a slash.
bool EndsAddress(std::string_view s, size_t pos)
{
    char c = s[pos];
    if (c == '\\')
        return SlashLength(s, pos) == 0;
    return IsSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool IsAt(std::string_view s, size_t pos)
{
    return s[pos] == '@';
}

bool IsClosingTag(std::string_view s, size_t pos)
{
    return s[pos] == '<' && pos + 1 < s.size() && s[pos + 1] == '/';
}

bool IsTagBoundary(std::string_view s, size_t pos)
{
    return s[pos] == '<' || s[pos] == '>';
}

// The first place at or after a position where match holds, for a scan
// that asks at positions that only grow: what one search found answers
// every later question up to it, so each line is searched once however
// often it is asked.
class ForwardFind
{
public:
    using Match = bool (*)(std::string_view s, size_t pos);
    explicit ForwardFind(Match what) : match(what) {}

    size_t From(std::string_view s, size_t pos)
    {
        // No match lies in [from, found).
        if (pos >= from && pos <= found)
            return found;
        from = pos;
        found = std::string_view::npos;
        for (size_t j = pos; j < s.size(); j++) {
            if (match(s, j)) {
                found = j;
                break;
            }
        }
        return found;
    }

private:
    Match match;
    size_t from = std::string_view::npos;
    size_t found = 0;
};

// What a line leaves to the next: a quoted name at its end, whose value
// (or separator and value) stands at the start of the next line, or a
// property list's key, whose value is the next line's element.
struct PendingValue {
    bool pending = false;
    bool element = false;
    bool separator = false;
    std::string quote;
    size_t level = 0;
};

// The length of the time the log writes before each line ("12:00:00.000: "),
// 0 when the line does not begin with one.
size_t TimePrefixLength(std::string_view line)
{
    static constexpr std::string_view form = "DD:DD:DD.DDD: ";
    if (line.size() < form.size())
        return 0;
    for (size_t i = 0; i < form.size(); i++)
        if (form[i] == 'D' ? !IsDigit(line[i]) : line[i] != form[i])
            return 0;
    return form.size();
}

// Quotes as HTML writes them, for JSON shown in a web page.
constexpr std::array<std::string_view, 8> kQuoteEntities = {"&quot;", "&#34;", "&#034;", "&#x22;",
                                                            "&apos;", "&#39;", "&#039;", "&#x27;"};

// Collects the parts of one line to replace; ranges come in ascending order
// and overlapping ones are merged.
class LineCleaner
{
public:
    LineCleaner(std::string_view line, std::vector<std::string_view> &wordBuffer) : s(line), words(wordBuffer) {}

    void Run(PendingValue &carried)
    {
        PendingValue before = std::move(carried);
        carried = {};
        pending = &carried;

        size_t i = 0;
        if (before.pending) {
            i = SkipBlanks(s, TimePrefixLength(s));
            if (i < s.size())
                i = ValueFrom(i, false, false, before.quote, before.level, false);
        } else if (before.separator) {
            i = SeparatedValue(SkipBlanks(s, TimePrefixLength(s)), before.quote, before.level);
        } else if (before.element) {
            i = NextElement(SkipBlanks(s, TimePrefixLength(s)), 0);
        }

        std::string name, previousWord;
        while (i < s.size()) {
            if (i >= elementText)
                i = std::max(i, ElementTextEnd());
            if (i >= s.size())
                break;
            char c = s[i];
            size_t slashes = c == ':' ? SlashLength(i + 1) : 0;
            if (slashes && SlashLength(i + 1 + slashes) == slashes) {
                i = Address(i, slashes);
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
                bool separates = false;
                if (size_t blank = BlankAt(s, i, separates)) {
                    i += blank;
                } else if (IsEncoded(s, i)) {
                    i += 3;
                } else {
                    previousWord.clear();
                    i++;
                }
                continue;
            }

            size_t nameStart = i;
            bool query = StartsQueryField(i);
            name.clear();
            for (size_t length; i < s.size() && (length = NameCharAt(s, i, decoded)) > 0; i += length)
                name.push_back(decoded);
            if (EqualsNoCase(name, "bearer")) {
                i = Bearer(i);
                previousWord.clear();
                continue;
            }
            bool secret = IsSecretName(name, previousWord, words);
            std::swap(previousWord, name);
            if (secret)
                i = Value(nameStart, i, query, true);
        }
        if (elementText != std::string_view::npos)
            ElementTextEnd();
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
    std::vector<std::string_view> &words;
    std::vector<std::pair<size_t, size_t>> ranges;
    std::vector<char> closers;
    PendingValue *pending = nullptr;
    // The text of a secret element, removed once its start tag has been
    // read (its attributes may hold secrets of their own).
    size_t elementText = std::string_view::npos;
    size_t elementEnd = std::string_view::npos;
    ForwardFind closingTags{IsClosingTag};
    ForwardFind tagBoundaries{IsTagBoundary};
    ForwardFind ats{IsAt};
    ForwardFind addressEnds{log_secrets::EndsAddress};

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

    // The quote at pos: '"', '\'' or one written as an HTML entity; empty
    // when there is none.
    std::string_view QuoteAt(size_t pos) const
    {
        if (pos >= s.size())
            return {};
        if (s[pos] == '"' || s[pos] == '\'')
            return s.substr(pos, 1);
        if (s[pos] == '&')
            for (std::string_view entity : kQuoteEntities)
                if (StartsWithNoCase(s, pos, entity))
                    return s.substr(pos, entity.size());
        return {};
    }

    bool QuoteIs(size_t pos, std::string_view quote) const { return StartsWithNoCase(s, pos, quote); }

    size_t SlashLength(size_t pos) const { return log_secrets::SlashLength(s, pos); }
    bool EndsAddress(size_t pos) const { return log_secrets::EndsAddress(s, pos); }

    // A name right after "?" or "&" (also encoded) is a query parameter.
    bool StartsQueryField(size_t pos) const
    {
        if (pos >= 1 && (s[pos - 1] == '?' || s[pos - 1] == '&'))
            return true;
        return pos >= 3 && IsEncoded(s, pos - 3) && (EncodedChar(s, pos - 3) == '?' || EncodedChar(s, pos - 3) == '&');
    }

    // A name given as a command-line option ("--password value").
    bool IsOption(size_t nameStart) const
    {
        return s[nameStart] == '-' &&
               (nameStart == 0 || IsBlank(s[nameStart - 1]) || s[nameStart - 1] == '"' || s[nameStart - 1] == '\'');
    }

    // An index after a name: "key[]", "key[0]", and the "]" of
    // "settings[key]".
    size_t SkipIndex(size_t pos) const
    {
        if (pos < s.size() && s[pos] == ']')
            return pos + 1;
        if (pos >= s.size() || s[pos] != '[')
            return pos;
        for (size_t j = pos + 1; j < s.size() && j <= pos + kMaxIndex; j++) {
            if (s[j] == ']')
                return j + 1;
            if (IsSpace(s[j]) || s[j] == '[' || QuoteAt(j).size())
                break;
        }
        return pos;
    }

    // After a secret name that began at nameStart: an optional index and
    // closing quote of the name, a separator (also encoded, or a tab or a
    // Unicode space on its own, or the blank after an option), then the
    // value. Returns where scanning goes on.
    size_t Value(size_t nameStart, size_t pos, bool query, bool pairs)
    {
        size_t i = SkipIndex(pos);
        // The name's closing quote, escaped as often as the text around it.
        size_t nameLevel = BackslashRun(i);
        std::string_view nameQuote = QuoteAt(i + nameLevel);
        if (!nameQuote.empty())
            i += nameLevel + nameQuote.size();
        else
            nameLevel = 0;

        if (nameQuote.empty() && nameStart > 0 && s[nameStart - 1] == '<')
            return Element(nameStart, i, pos);
        if (nameQuote.empty() && s.compare(i, 6, "</key>") == 0)
            return PropertyListValue(i + 6, pos);

        size_t blanks = i;
        bool separates = false;
        i = SkipBlanks(s, i, separates);
        bool encoded = false;
        if (size_t separator = SeparatorAt(s, i)) {
            i += separator;
        } else if (StartsWithNoCase(s, i, "%3D") || StartsWithNoCase(s, i, "%3A")) {
            i += 3;
            encoded = true;
        } else if (i >= s.size() && !nameQuote.empty()) {
            *pending = {false, false, true, std::string(nameQuote), nameLevel};
            return i;
        } else if (i >= s.size() || !(separates || (i > blanks && IsOption(nameStart)))) {
            if (nameQuote.empty())
                return pos;
            if (size_t next = pairs ? Pair(i, pos) : pos; next != pos)
                return next;
            return IsAttributeValue(nameStart, nameQuote) ? NamedElement(i, pos) : pos;
        }
        i = SkipBlanks(s, i);
        if (i >= s.size()) {
            if (!nameQuote.empty() && !encoded)
                *pending = {true, false, false, std::string(nameQuote), nameLevel};
            return i;
        }
        return ValueFrom(i, encoded, query, nameQuote, nameLevel, IsOption(nameStart));
    }

    // The value that starts at i; an option's quoted value also ends at a
    // blank after its quote ("--password 'a b' --verbose").
    size_t ValueFrom(size_t i, bool encoded, bool query, std::string_view nameQuote, size_t nameLevel, bool option)
    {
        size_t level = BackslashRun(i);
        std::string_view quote = QuoteAt(i + level);
        if (!quote.empty()) {
            size_t start = i + level + quote.size();
            size_t end = Quoted(start, quote, level, option);
            if (end < s.size() && IsAttributeValue(start, quote)) {
                std::string_view content = s.substr(start, end - quote.size() - level - start);
                if (!content.empty() && std::all_of(content.begin(), content.end(), IsNameChar) &&
                    IsSecretName(content, {}, words))
                    return NamedElement(end, end);
            }
            return end;
        }
        if (!nameQuote.empty() && !encoded && (s[i] == '{' || s[i] == '['))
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

    // A line that opens with the separator of the quoted secret name that
    // ended the line before, and then its value.
    size_t SeparatedValue(size_t i, const std::string &quote, size_t level)
    {
        size_t separator = SeparatorAt(s, i);
        if (separator == 0)
            return i;
        i = SkipBlanks(s, i + separator);
        if (i >= s.size()) {
            *pending = {true, false, false, quote, level};
            return i;
        }
        return ValueFrom(i, false, false, quote, level, false);
    }

    // Whether the quoted text that starts at `start` is an attribute's value
    // in a tag (name="..."), its quote escaped as often as the text around.
    bool IsAttributeValue(size_t start, std::string_view quote) const
    {
        if (start < quote.size() + 1)
            return false;
        size_t open = start - quote.size();
        while (open > 0 && s[open - 1] == '\\')
            open--;
        return open > 0 && s[open - 1] == '=';
    }

    // The text of the element whose start tag holds, at `after`, an
    // attribute naming a secret: <entry name="password">...</entry>. The
    // rest of the tag is read on (its attributes may hold secrets of their
    // own); a tag that closes itself has no text.
    size_t NamedElement(size_t after, size_t pos)
    {
        size_t end = tagBoundaries.From(s, after);
        if (end == std::string_view::npos || s[end] != '>' || s[end - 1] == '/')
            return pos;
        elementText = end + 1;
        elementEnd = closingTags.From(s, end + 1);
        return after;
    }

    // A pair that names the secret in one field and holds it in the next:
    // name="password" value="..." in XML and HTML, {"name": "key",
    // "value": "..."} in JSON. At i after the quoted secret name.
    size_t Pair(size_t i, size_t pos)
    {
        if (i < s.size() && (s[i] == ',' || s[i] == ';'))
            i = SkipBlanks(s, i + 1);
        size_t level = BackslashRun(i);
        std::string_view quote = QuoteAt(i + level);
        size_t word = quote.empty() ? i : i + level + quote.size();
        size_t end = word;
        while (end < s.size() && IsAlpha(s[end]))
            end++;
        std::string_view field = s.substr(word, end - word);
        if (!EqualsNoCase(field, "value") && !EqualsNoCase(field, "content"))
            return pos;
        size_t next = Value(word, end, false, false);
        return next == end ? pos : next;
    }

    // <password>...</password>: the element's text up to the next closing
    // tag, or to the end of the line. A property list's <key> holds a name
    // whose value is the next element. At i after the element's name.
    size_t Element(size_t nameStart, size_t i, size_t pos)
    {
        size_t end = i;
        while (end < s.size() && s[end] != '>' && s[end] != '<')
            end++;
        if (end >= s.size() || s[end] != '>')
            return pos;
        if (s[end - 1] == '/')
            return end + 1;
        size_t text = end + 1;
        size_t close = closingTags.From(s, text);
        if (s.substr(nameStart, pos - nameStart) == "key" && close != std::string_view::npos &&
            s.compare(close, 6, "</key>") == 0) {
            // Followed by an element, or by the line's end when it names a
            // secret, it is a property list's key: a name, not a value.
            size_t next = SkipBlanks(s, close + 6);
            if (next + 1 < s.size() && s[next] == '<' && IsAlpha(s[next + 1]))
                return text;
            std::string_view content = s.substr(text, close - text);
            if (next >= s.size() && std::all_of(content.begin(), content.end(), IsNameChar) &&
                IsSecretName(content, {}, words))
                return text;
        }
        elementText = text;
        elementEnd = close;
        return i;
    }

    // Removes the text of the element whose start tag has been read.
    size_t ElementTextEnd()
    {
        size_t text = elementText, end = elementEnd;
        elementText = elementEnd = std::string_view::npos;
        if (end == std::string_view::npos)
            return RedactToEnd(text);
        Redact(text, end);
        return end;
    }

    // "<key>password</key> <string>...</string>": at `after`, past the
    // key's closing tag.
    size_t PropertyListValue(size_t after, size_t pos)
    {
        size_t open = SkipBlanks(s, after);
        if (open >= s.size()) {
            pending->element = true;
            return open;
        }
        return NextElement(open, pos);
    }

    // The text of the element whose start tag opens at `open`.
    size_t NextElement(size_t open, size_t pos)
    {
        if (open + 1 >= s.size() || s[open] != '<' || !IsAlpha(s[open + 1]))
            return pos;
        size_t name = open + 1, end = name;
        while (end < s.size() && IsAlpha(s[end]))
            end++;
        return Element(name, end, pos);
    }

    // A quote of `level` escapes (none in plain text, one in JSON held in a
    // string, three when that is held in a string again) is the closing one
    // when a run of backslashes that many long, after any escaped
    // backslashes, stands before it.
    static bool Closes(size_t run, size_t level) { return run % (2 * (level + 1)) == level; }

    // Whether what follows a closing quote ends the field: the end of the
    // line, or (after blanks) a separator, the end of a tag or a quote of
    // another kind.
    bool EndsField(size_t pos, std::string_view quote) const
    {
        pos = SkipBlanks(s, pos);
        if (pos >= s.size())
            return true;
        char c = s[pos];
        if (std::string_view(",;}])&>").find(c) != std::string_view::npos)
            return true;
        if (c == '/' && pos + 1 < s.size() && s[pos + 1] == '>')
            return true;
        std::string_view other = QuoteAt(pos);
        return !other.empty() && !EqualsNoCase(other, quote);
    }

    // A quoted value from `start` to its closing quote: the first quote that
    // closes at the value's level and is followed by the end of the field.
    // Without one the value runs to the end of the line.
    size_t Quoted(size_t start, std::string_view quote, size_t level, bool blankEnds)
    {
        size_t run = 0;
        for (size_t j = start; j < s.size(); j++) {
            if (s[j] == '\\') {
                run++;
                continue;
            }
            size_t after = j + quote.size();
            if (QuoteIs(j, quote) && Closes(run, level) &&
                (EndsField(after, quote) || (blankEnds && after < s.size() && IsBlank(s[after])))) {
                Redact(start, j - level);
                return j + quote.size();
            }
            run = 0;
        }
        return RedactToEnd(start);
    }

    // A JSON object or array as a secret's value, up to its closing bracket;
    // brackets inside its strings do not count. Without a matching closing
    // bracket it runs to the end of the line.
    size_t Nested(size_t open, std::string_view quote, size_t level)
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
            if (QuoteIs(j, quote) && Closes(run, level)) {
                inString = !inString;
                j += quote.size() - 1;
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
        size_t i = SkipBlanks(s, pos);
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

    size_t AddressEnd(size_t pos) const
    {
        while (pos < s.size() && !EndsAddress(pos))
            pos++;
        return pos;
    }

    // Where the part of an address that starts at pos ends: at a slash, "?",
    // "#" or the end of the address.
    size_t PartEnd(size_t pos) const
    {
        while (pos < s.size() && !EndsAddress(pos) && !SlashLength(pos) && s[pos] != '?' && s[pos] != '#')
            pos++;
        return pos;
    }

    // Trailing backslashes of an escaped address ("...KEY\"") stay with the
    // quote they escape.
    size_t WithoutEscapes(size_t from, size_t to) const
    {
        while (to > from && s[to - 1] == '\\')
            to--;
        return to;
    }

    // At the ":" of "://" (slashes long each): a password in the user part
    // ("user:password@host", also with "/", "#" or "@" in the password),
    // the stream key in the path of a streaming address, and in web
    // addresses what follows an ingest part of the path. Returns where
    // scanning goes on.
    size_t Address(size_t colon, size_t slashes)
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
            for (size_t j = at + 1; j < s.size() && !EndsAddress(j) && !SlashLength(j) && s[j] != '?' && s[j] != '#';
                 j++)
                if (s[j] == '@')
                    last = j;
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

    // rtmp://host/app/KEY: all after the application is the key. A single
    // part is the key too unless it reads like an application name ("live",
    // "app").
    size_t StreamingPath(size_t slash)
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
    // are too, and its name unless it is a plain one ("index"). The path is
    // looked at up to its first ":", so that an address inside an address
    // is read once.
    size_t WebPath(size_t slash, size_t next)
    {
        size_t part = slash + SlashLength(slash), lastSlash = slash, j = part;
        for (;; j++) {
            bool end = j >= s.size() || EndsAddress(j) || s[j] == '?' || s[j] == '#' || s[j] == ':';
            size_t length = end ? 0 : SlashLength(j);
            if (!end && !length)
                continue;
            bool more = j < s.size() && (SlashLength(j) || s[j] == '?' || s[j] == '#');
            if (more && IsIngestPart(s.substr(part, j - part))) {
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
};

} // namespace log_secrets

std::string RemoveSecretsFromLog(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    std::vector<std::string_view> words;
    log_secrets::PendingValue pending;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        size_t next = end == std::string_view::npos ? rest.size() : end + 1;
        std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
        // A value on the next line starts after the line's own end.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        log_secrets::LineCleaner cleaner(line, words);
        cleaner.Run(pending);
        result += cleaner.Apply();
        result.append(rest.substr(line.size(), next - line.size()));
        rest.remove_prefix(next);
    }
    return result;
}
