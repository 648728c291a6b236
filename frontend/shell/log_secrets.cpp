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
#include "log_secrets_words.hpp"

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

// An index after a name ("key[]", "key[0]") is this long at most.
constexpr size_t kMaxIndex = 32;
// A word of a phrase between a secret name and its separator ("Stream key
// (primary): ...") is this long at most, and there are this many at most.
constexpr size_t kMaxPhraseWord = 24;
constexpr size_t kMaxPhraseItems = 6;
constexpr size_t kMaxParenthesis = 40;
// A value that says there is none ("not required") has this many words at
// most after its "not".
constexpr size_t kMaxPlainWords = 3;
// A bot's token after its number is this long at least.
constexpr size_t kMinBotToken = 30;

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

bool IsDoubleQuote(std::string_view s, size_t pos)
{
    return s[pos] == '"';
}

bool IsSingleQuote(std::string_view s, size_t pos)
{
    return s[pos] == '\'';
}

// Quotes of other scripts and of typesetting, opening and closing: 「」,
// 『』, “”, «».
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTextQuotes = {{{"\xE3\x80\x8C", "\xE3\x80\x8D"},
                                                                                       {"\xE3\x80\x8E", "\xE3\x80\x8F"},
                                                                                       {"\xE2\x80\x9C", "\xE2\x80\x9D"},
                                                                                       {"\xC2\xAB", "\xC2\xBB"}}};

bool IsClosingTextQuote(std::string_view s, size_t pos)
{
    for (const auto &[open, close] : kTextQuotes)
        if (s.compare(pos, close.size(), close) == 0)
            return true;
    return false;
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

// Escaped angle brackets of markup shown as text: "&lt;password&gt;",
// "\u003cpassword\u003e", "%3Cpassword%3E". The length of one at pos, 0
// when there is none.
size_t EscapedAngleAt(std::string_view s, size_t pos, bool opening)
{
    static constexpr std::array<std::string_view, 6> openings = {"&lt;",    "&#60;",     "&#x3c;",
                                                                 "\\u003c", "\\\\u003c", "%3C"};
    static constexpr std::array<std::string_view, 6> closings = {"&gt;",    "&#62;",     "&#x3e;",
                                                                 "\\u003e", "\\\\u003e", "%3E"};
    for (std::string_view entry : opening ? openings : closings)
        if (StartsWithNoCase(s, pos, entry))
            return entry.size();
    return 0;
}

bool IsEscapedTagStart(std::string_view s, size_t pos)
{
    return EscapedAngleAt(s, pos, true) > 0;
}

bool IsEscapedTagEnd(std::string_view s, size_t pos)
{
    return EscapedAngleAt(s, pos, false) > 0;
}

// What a line leaves to the next: a quoted name at its end, whose value
// (or separator and value) stands at the start of the next line, or a
// property list's key, whose value is the next line's element; or a value
// that goes on over the lines below its name.
struct PendingValue {
    bool pending = false;
    bool element = false;
    bool separator = false;
    std::string quote;
    size_t level = 0;

    enum class Lines {
        None,
        // YAML's block ("secret: |"): the lines indented deeper than the name.
        Block,
        // A name that ends its line ("stream key:"): a value alone on the next
        // line, or the lines indented deeper.
        Below,
        // A value whose line ends with a backslash goes on on the next.
        Continued,
        // Up to the closing quotes ("key = \"\"\"").
        Triple,
        // The text of an element, up to its closing tag.
        ElementText,
        // The body of a private key, up to its "-----END" line.
        PrivateKey,
    } lines = Lines::None;
    size_t indent = 0;
    std::string closer;
    bool key = false;
    bool weak = false;
};

// The length of the time the log writes before each line ("12:00:00.000: "),
// 0 when the line does not begin with one.
size_t TimePrefixLength(std::string_view line)
{
    static constexpr std::string_view form = "DD:DD:DD.DDD: ";
    // An empty entry whose blank was lost ("12:00:00.000:").
    if (line.size() == form.size() - 1)
        return TimePrefixLength(std::string(line) + " ") ? line.size() : 0;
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
        size_t start = TimePrefixLength(s);
        lineIndent = SkipBlanks(s, start) - start;

        size_t i = 0;
        if (before.lines != PendingValue::Lines::None) {
            i = ContinueLines(before, start);
        } else if (before.pending) {
            i = SkipBlanks(s, start);
            if (i < s.size())
                i = ValueFrom(i, false, false, before.quote, before.level, false, {true, false, false});
        } else if (before.separator) {
            i = SeparatedValue(SkipBlanks(s, start), before.quote, before.level);
        } else if (before.element) {
            i = NextElement(SkipBlanks(s, start), 0);
        }

        std::string name, previousWord;
        // After a command whose option holds its password ("mysql -pSECRET",
        // "sshpass -p SECRET"): that option.
        PasswordOption passwordOption;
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
            if (c == '-' && s.compare(i, 11, "-----BEGIN ") == 0) {
                i = PrivateKey(i);
                previousWord.clear();
                continue;
            }
            char decoded;
            if (NameCharAt(s, i, decoded) == 0) {
                bool separates = false;
                if (size_t blank = BlankAt(s, i, separates)) {
                    i += blank;
                } else if (size_t encoded = EncodedAt(s, i, decoded)) {
                    i += encoded;
                } else if (size_t escape = UnicodeEscapeLength(s, i)) {
                    // An escaped character that joins no name ("\u003c").
                    previousWord.clear();
                    i += escape;
                } else {
                    previousWord.clear();
                    i++;
                }
                continue;
            }

            size_t nameStart = i;
            bool query = StartsQueryField(i);
            name.clear();
            for (size_t length; i < s.size() && (length = NameCharAt(s, i, decoded)) > 0; i += length) {
                if (decoded)
                    name.push_back(decoded);
                else
                    name.append(s.substr(i, length));
            }
            if (size_t next = ValueByItsForm(nameStart, i, name); next != i) {
                i = next;
                previousWord.clear();
                continue;
            }
            if (EqualsNoCase(name, "bearer")) {
                if (size_t next = Bearer(i); next != i) {
                    i = next;
                    previousWord.clear();
                    continue;
                }
            }
            if (PasswordOption option = PasswordOptionOf(name); option.letter)
                passwordOption = option;
            if (size_t value = PasswordOptionValue(nameStart, i, name, passwordOption)) {
                i = OptionValue(value);
                previousWord.clear();
                continue;
            }
            if ((name == "-u" || name == "--user") && IsOption(nameStart)) {
                i = UserOption(i);
                previousWord.clear();
                continue;
            }
            if (IsRequestMethod(name) && s.compare(i, 2, " /") == 0)
                requestPathEnd = AddressEnd(i + 1);
            SecretName secret = ReadSecretName(name, previousWord, query, words);
            std::swap(previousWord, name);
            if (secret.secret)
                i = Value(nameStart, i, query, true, secret);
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
    // The blanks before the line's text, after the time the log writes.
    size_t lineIndent = 0;
    // The text of a secret element, removed once its start tag has been
    // read (its attributes may hold secrets of their own).
    size_t elementText = std::string_view::npos;
    size_t elementEnd = std::string_view::npos;
    // The end of the path of a request ("GET /path HTTP/1.1") on the line.
    size_t requestPathEnd = 0;
    ForwardFind closingTags{IsClosingTag};
    ForwardFind tagBoundaries{IsTagBoundary};
    ForwardFind ats{IsAt};
    ForwardFind addressEnds{log_secrets::EndsAddress};
    ForwardFind escapedTagStarts{IsEscapedTagStart};
    ForwardFind escapedTagEnds{IsEscapedTagEnd};
    ForwardFind doubleQuotes{IsDoubleQuote};
    ForwardFind singleQuotes{IsSingleQuote};
    ForwardFind textQuoteEnds{IsClosingTextQuote};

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
        if (s[pos] == '\\')
            return EscapedQuoteAt(pos);
        return {};
    }

    // A quote written as a JSON escape, as serializers that escape quotes
    // write it ("\u0022", also escaped again, "\\u0022").
    std::string_view EscapedQuoteAt(size_t pos) const
    {
        size_t length = UnicodeEscapeLength(s, pos);
        if (length == 0)
            return {};
        std::string_view code = s.substr(pos + length - 4, 4);
        return code == "0022" || code == "0027" ? s.substr(pos, length) : std::string_view{};
    }

    // The quote at pos after the backslashes that escape it, their number
    // in level; a quote written as an escape has no level of its own.
    std::string_view QuoteFrom(size_t pos, size_t &level) const
    {
        if (std::string_view escaped = EscapedQuoteAt(pos); !escaped.empty()) {
            level = 0;
            return escaped;
        }
        level = BackslashRun(pos);
        return QuoteAt(pos + level);
    }

    bool QuoteIs(size_t pos, std::string_view quote) const { return StartsWithNoCase(s, pos, quote); }

    size_t SlashLength(size_t pos) const { return log_secrets::SlashLength(s, pos); }
    bool EndsAddress(size_t pos) const { return log_secrets::EndsAddress(s, pos); }

    // A name right after "?", "&", "#" or ";" (also encoded, once or twice)
    // is a query parameter.
    bool StartsQueryField(size_t pos) const
    {
        if (pos >= 1 && (s[pos - 1] == '?' || s[pos - 1] == '&' || s[pos - 1] == '#' || s[pos - 1] == ';'))
            return true;
        char decoded;
        for (size_t length : {size_t(3), size_t(5)})
            if (pos >= length && EncodedAt(s, pos - length, decoded) == length && (decoded == '?' || decoded == '&'))
                return true;
        return false;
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

    // Where the word at pos ends: at a blank, or at the end of the line.
    size_t WordEnd(size_t pos) const
    {
        bool separates = false;
        while (pos < s.size() && BlankAt(s, pos, separates) == 0)
            pos++;
        return pos;
    }

    // Punctuation that ends a sentence or closes a bracket after a word.
    static bool IsTrailingPunctuation(char c)
    {
        return std::string_view(".,;:!?)]}'\"").find(c) != std::string_view::npos;
    }

    size_t WithoutTrailingPunctuation(size_t from, size_t to) const
    {
        while (to > from && IsTrailingPunctuation(s[to - 1]))
            to--;
        return to;
    }

    // Removes the word at pos, up to the next blank.
    size_t RedactWord(size_t pos)
    {
        size_t end = WordEnd(pos);
        Redact(pos, end);
        return end;
    }

    // A value that is secret by its form, whatever its name: a JWT, an
    // access key id, a token of a well-known service, a bot's token after
    // its number ("bot123456789:TOKEN"); and a key in the name of its file
    // ("Saved to .../KEY.key"). Returns where scanning goes on, end when it
    // is no such value.
    size_t ValueByItsForm(size_t start, size_t end, std::string_view name)
    {
        if (end < s.size() && s[end] == ':' && IsBotNumber(name)) {
            size_t token = end + 1, tokenEnd = token;
            while (tokenEnd < s.size() &&
                   (IsAlpha(s[tokenEnd]) || IsDigit(s[tokenEnd]) || s[tokenEnd] == '_' || s[tokenEnd] == '-'))
                tokenEnd++;
            if (tokenEnd - token >= kMinBotToken && LooksLikeToken(s.substr(token, tokenEnd - token))) {
                Redact(token, tokenEnd);
                return tokenEnd;
            }
        }
        std::string_view value = name;
        while (!value.empty() && (value.back() == '.' || value.back() == '-'))
            value.remove_suffix(1);
        if (IsKnownTokenShape(value)) {
            Redact(start, start + (end - start) - (name.size() - value.size()));
            return end;
        }
        if (name.size() > 4 && EndsWithNoCase(name, ".key") && end - start == name.size() &&
            (start == 0 || std::string_view("/\\ \t'\"").find(s[start - 1]) != std::string_view::npos)) {
            std::string_view stem = name.substr(0, name.size() - 4);
            bool plain = stem.size() <= 24 && std::all_of(stem.begin(), stem.end(),
                                                          [](char c) { return IsAlpha(c) || c == '-' || c == '_'; });
            if (!plain) {
                Redact(start, end - 4);
                return end;
            }
        }
        return end;
    }

    // Where the password of the option name (read from nameStart to end)
    // starts, 0 when the name is no such option: "-pSECRET" and "-p\"a b\""
    // glued, "-p SECRET" after it.
    size_t PasswordOptionValue(size_t nameStart, size_t end, std::string_view name, PasswordOption option) const
    {
        if (!option.letter || name.size() < 2 || name[0] != '-' || name[1] != option.letter || !IsOption(nameStart))
            return 0;
        if (name.size() > 2)
            return option.glued ? nameStart + 2 : 0;
        if (option.glued)
            return QuoteAt(end).size() == 1 ? end : 0;
        size_t value = SkipBlanks(s, end);
        return value > end && value < s.size() ? value : 0;
    }

    // An option's value at pos: a word, or a quoted value up to its closing
    // quote.
    size_t OptionValue(size_t pos)
    {
        if (s[pos] != '"' && s[pos] != '\'')
            return RedactWord(pos);
        size_t close = (s[pos] == '"' ? doubleQuotes : singleQuotes).From(s, pos + 1);
        if (close == std::string_view::npos)
            return RedactToEnd(pos + 1);
        Redact(pos + 1, close);
        return close + 1;
    }

    // The number of a chat bot, before the colon of its token: "bot" and
    // digits, or digits alone.
    static bool IsBotNumber(std::string_view name)
    {
        if (StartsWithNoCase(name, 0, "bot"))
            name.remove_prefix(3);
        return name.size() >= 6 && name.size() <= 12 && std::all_of(name.begin(), name.end(), IsDigit);
    }

    // "-u user:password", "--user=user:password": the password after the
    // user's name.
    size_t UserOption(size_t pos)
    {
        size_t i = pos < s.size() && s[pos] == '=' ? pos + 1 : SkipBlanks(s, pos);
        size_t end = WordEnd(i);
        std::string_view credentials = s.substr(i, end - i);
        size_t colon = credentials.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 >= credentials.size())
            return pos;
        Redact(i + colon + 1, end);
        return end;
    }

    // After a secret name that began at nameStart: an optional index and
    // closing quote of the name, a separator (also encoded, or a tab or a
    // Unicode space on its own, or the blank after an option), then the
    // value; or the words of a phrase before the separator, or a value
    // written after the name in a sentence. Returns where scanning goes on.
    size_t Value(size_t nameStart, size_t pos, bool query, bool pairs, SecretName secret)
    {
        // "[token-overlay] ...": the tag a plug-in puts before its messages,
        // not an index.
        if (nameStart > 0 && s[nameStart - 1] == '[' && pos < s.size() && s[pos] == ']' &&
            (nameStart == 1 || !IsNameChar(s[nameStart - 2])))
            return pos + 1;
        // "パスワードは「...」です", "密码是 ...": a particle links the name
        // to the value after it.
        if (ParticleLength(s.substr(nameStart, pos - nameStart)) > 0) {
            size_t value = SkipBlanks(s, pos);
            return value < s.size() ? Phrase(value, pos, secret, true) : pos;
        }
        // "GET /api/token/VALUE/info": the path of a request.
        if (nameStart > 0 && s[nameStart - 1] == '/' && nameStart < requestPathEnd && SlashLength(pos))
            return PathValue(pos, secret);
        size_t i = SkipParenthesis(SkipIndex(pos));
        // The name's closing quote, escaped as often as the text around it.
        size_t nameLevel = 0;
        std::string_view nameQuote = QuoteFrom(i, nameLevel);
        if (!nameQuote.empty())
            i = SkipIndex(i + nameLevel + nameQuote.size());
        else
            nameLevel = 0;
        if (nameQuote == "'" && InQuotedPhrase(nameStart))
            return pos;

        if (nameQuote.empty() && nameStart > 0 && s[nameStart - 1] == '<')
            return Element(nameStart, i, pos);
        if (nameQuote.empty() && s.compare(i, 6, "</key>") == 0)
            return PropertyListValue(i + 6, pos);
        if (nameQuote.empty())
            for (size_t length : {3, 4, 5, 6, 7})
                if (nameStart >= length && EscapedAngleAt(s, nameStart - length, true) == length)
                    return EscapedElement(i, pos);

        size_t blanks = i;
        bool separates = false;
        i = SkipBlanks(s, i, separates);
        bool encoded = false;
        char decoded = 0;
        size_t encodedLength = i < s.size() ? EncodedAt(s, i, decoded) : 0;
        if (size_t separator = SeparatorAt(s, i)) {
            i += separator;
        } else if (encodedLength && (decoded == '=' || decoded == ':')) {
            i += encodedLength;
            encoded = true;
        } else if (i >= s.size() && !nameQuote.empty()) {
            *pending = {false, false, true, std::string(nameQuote), nameLevel};
            return i;
        } else if (i >= s.size() || !(separates || (i > blanks && IsOption(nameStart)))) {
            if (nameQuote.empty()) {
                if (i > blanks && i < s.size())
                    return Phrase(i, pos, secret);
                if (i == blanks && i < s.size() && s[i] == ',')
                    return ListedValue(i + 1, pos);
                return pos;
            }
            if (size_t next = pairs ? Pair(i, pos, secret) : pos; next != pos)
                return next;
            return IsAttributeValue(nameStart, nameQuote) ? NamedElement(i, pos) : pos;
        }
        i = SkipBlanks(s, i);
        if (i >= s.size()) {
            if (!nameQuote.empty() && !encoded)
                *pending = {true, false, false, std::string(nameQuote), nameLevel};
            else if (!encoded)
                ValueBelow(secret);
            return i;
        }
        if (nameQuote.empty() && !encoded && !query)
            if (size_t close = QuotedNameEnd(nameStart, i); close != std::string_view::npos)
                return ValueInQuotedName(i, close);
        return ValueFrom(i, encoded, query, nameQuote, nameLevel, IsOption(nameStart), secret);
    }

    static bool IsRequestMethod(std::string_view word)
    {
        static constexpr std::array<std::string_view, 7> methods = {"GET",    "POST", "PUT",    "PATCH",
                                                                    "DELETE", "HEAD", "OPTIONS"};
        if (word.size() < 3 || !IsUpper(word[0]) || !IsUpper(word[1]))
            return false;
        return std::find(methods.begin(), methods.end(), word) != methods.end();
    }

    // The part of a path after the slash at pos that follows a part named
    // like a secret, unless it is a word of small letters ("/keys/public")
    // or a count.
    size_t PathValue(size_t pos, SecretName secret)
    {
        size_t value = pos + SlashLength(pos), end = PartEnd(value);
        std::string_view part = s.substr(value, end - value);
        if (part.empty() || std::all_of(part.begin(), part.end(), IsLower) || (secret.number && IsShortNumber(part)))
            return value;
        Redact(value, WithoutEscapes(value, end));
        return end;
    }

    // "token(s): ...", "password(admin) = ...": a short parenthesis glued to
    // the name, before its separator. Returns where the separator may
    // stand, pos when there is no such parenthesis.
    size_t SkipParenthesis(size_t pos) const
    {
        if (pos >= s.size() || s[pos] != '(')
            return pos;
        for (size_t j = pos + 1; j < s.size() && j <= pos + kMaxParenthesis; j++) {
            if (s[j] == ')') {
                bool strong = false;
                return SeparatorAt(s, SkipBlanks(s, j + 1), strong) && strong ? j + 1 : pos;
            }
            if (s[j] == '(' || s[j] == '[' || !QuoteAt(j).empty())
                break;
        }
        return pos;
    }

    // Where the name a log quotes ("source: 'Token: Display' (text)") ends,
    // when the secret name that starts at nameStart stands in one and its
    // value at i does not reach past its closing quote; npos otherwise.
    size_t QuotedNameEnd(size_t nameStart, size_t i)
    {
        size_t j = nameStart;
        while (j > 0 && nameStart - j < 64 && (IsNameChar(s[j - 1]) || s[j - 1] == ' '))
            j--;
        // An opening quote, not an apostrophe or the closing quote of a name
        // before ("'adv_stream' key=...").
        if (j == 0 || s[j - 1] != '\'' || (j >= 2 && IsNameChar(s[j - 2])))
            return std::string_view::npos;
        size_t close = singleQuotes.From(s, i);
        if (close == std::string_view::npos || (close + 1 < s.size() && IsNameChar(s[close + 1])))
            return std::string_view::npos;
        return close;
    }

    // The value of a secret name inside a quoted name, from i to the quote
    // at close: the words of a name ("'Password: Hidden'") stay, a value
    // that reads like a secret goes.
    size_t ValueInQuotedName(size_t i, size_t close)
    {
        std::string_view value = s.substr(i, close - i);
        if (LooksLikeToken(value) || IsKnownTokenShape(value))
            Redact(i, close);
        return close + 1;
    }

    // Whether the name that starts at nameStart ends a phrase in single
    // quotes ("encoder 'Tokens and Keys': ..."): the name of a scene, a
    // source or a collection, which names no value.
    bool InQuotedPhrase(size_t nameStart) const
    {
        for (size_t j = nameStart; j > 0 && nameStart - j < 64; j--) {
            char c = s[j - 1];
            if (c == '\'')
                return j < nameStart && s.substr(j, nameStart - j).find(' ') != std::string_view::npos;
            if (!IsNameChar(c) && c != ' ')
                return false;
        }
        return false;
    }

    // The name ends its line with its separator: its value stands below.
    void ValueBelow(SecretName secret)
    {
        pending->lines = PendingValue::Lines::Below;
        pending->indent = lineIndent;
        pending->key = secret.key;
        pending->weak = secret.weak;
    }

    // "not required", "no account": a value that says there is none.
    static bool IsNegation(std::string_view word) { return EqualsNoCase(word, "not") || EqualsNoCase(word, "no"); }

    // Whether the line ends from pos in a few words of small letters.
    bool EndsInPlainWords(size_t pos) const
    {
        size_t words = 0;
        for (size_t j = pos; j < s.size(); j++) {
            if (IsBlank(s[j]))
                continue;
            if (!IsLower(s[j]) || ++words > kMaxPlainWords)
                return false;
            while (j + 1 < s.size() && IsLower(s[j + 1]))
                j++;
        }
        return words > 0;
    }

    // A count or an index: at most five digits.
    static bool IsShortNumber(std::string_view value)
    {
        return !value.empty() && value.size() < 6 && std::all_of(value.begin(), value.end(), IsDigit);
    }

    // The words after a secret name and a blank, at i: a phrase that ends
    // in a separator ("Stream key (primary): ...", "Bearer token for WHIP:
    // ...", "the key is: ..."), or a value written in the sentence ("Using
    // stream key ... for output", "password is ..."), which is removed when
    // it reads like a secret. A word that makes the name mean something else
    // ("key frame interval: 2 s") ends the look ahead. After a word of its
    // own ("Token bucket refilled: 10"), a short number is a count; linked
    // says a particle has joined the name to what follows ("パスワードは").
    // Returns where scanning goes on, pos when there is no value.
    size_t Phrase(size_t i, size_t pos, SecretName secret, bool linked = false)
    {
        bool onlyLinks = true, afterLink = linked, afterPreposition = false;
        for (size_t items = 0; items < kMaxPhraseItems && i < s.size(); items++) {
            bool strong = false;
            if (size_t separator = items > 0 ? SeparatorAt(s, i, strong) : 0) {
                if (!strong)
                    return pos;
                i = SkipBlanks(s, i + separator);
                if (i >= s.size()) {
                    ValueBelow(secret);
                    return i;
                }
                return ValueFrom(i, false, false, {}, 0, false, secret);
            }
            if (s[i] == '(' || s[i] == '[') {
                char close = s[i] == '(' ? ')' : ']';
                size_t end = i + 1;
                while (end < s.size() && end <= i + kMaxParenthesis && s[end] != close && s[end] != '(' &&
                       s[end] != '[' && QuoteAt(end).empty())
                    end++;
                if (end >= s.size() || s[end] != close)
                    return pos;
                i = SkipBlanks(s, end + 1);
                onlyLinks = afterLink = false;
                continue;
            }
            std::string_view closer;
            size_t opener = OpeningQuote(i, closer);
            if ((onlyLinks || afterLink) && opener) {
                // A value in quotes in the sentence; after "is" and the like
                // also one of several words ("the secret is \"two words\"").
                size_t start = i + opener;
                size_t close = ClosingQuote(start, closer);
                if (close == std::string_view::npos)
                    return pos;
                std::string_view quoted = s.substr(start, close - start);
                bool phrase =
                    afterLink && !quoted.empty() && !IsPlainValue(quoted) && !(secret.key && IsKeyCombination(quoted));
                if (phrase || LooksLikeToken(quoted) || IsKnownTokenShape(quoted)) {
                    Redact(start, close);
                    return close + closer.size();
                }
                return pos;
            }
            // A name in quotes: "Password for account 'me' is ...".
            if (s[i] == '\'' && items > 0) {
                size_t close = s.substr(i + 1, kMaxParenthesis).find('\'');
                if (close == std::string_view::npos)
                    return pos;
                i = SkipBlanks(s, i + close + 2);
                onlyLinks = afterLink = false;
                continue;
            }
            // A value in the sentence: the word up to the next blank.
            size_t wordEnd = WordEnd(i);
            size_t valueEnd = WithoutTrailingPunctuation(i, wordEnd);
            std::string_view value = s.substr(i, valueEnd - i);
            size_t colon = value.find(':');
            bool pair = colon != std::string_view::npos && colon > 0 && colon + 1 < value.size() &&
                        value.find("://") == std::string_view::npos;
            if ((onlyLinks || afterLink) && (LooksLikeToken(value) || IsKnownTokenShape(value) || pair) &&
                !(secret.key && IsKeyCombination(value))) {
                Redact(i, valueEnd);
                return wordEnd;
            }
            // A word of the phrase.
            size_t end = i;
            char decoded;
            for (size_t length; end < s.size() && (length = NameCharAt(s, end, decoded)) > 0; end += length)
                if (decoded && !IsAlpha(decoded))
                    return pos;
            std::string_view word = s.substr(i, end - i);
            if (word.empty() || word.size() > kMaxPhraseWord || ChangesMeaning(word, secret.key))
                return pos;
            afterLink = IsLinkingWord(word);
            if (!afterLink && onlyLinks && ContinuesName(word, secret)) {
                // "authorization code ...", "access token ...": the name goes on.
                afterPreposition = false;
            } else if (!afterLink) {
                // A word with a capital only at its start names something
                // ("Key Light filter: ..."), unless a preposition leads to it
                // ("stream key for Twitch is ...").
                if (IsUpper(word[0]) && word.size() > 1 && !std::all_of(word.begin(), word.end(), IsUpper) &&
                    !afterPreposition)
                    return pos;
                onlyLinks = false;
                // "Token bucket refilled: 10", "tokens used: 1500": after a
                // word of its own, a short number counts something.
                if (!IsPreposition(word) && !afterPreposition)
                    secret.number = true;
            }
            afterPreposition = IsPreposition(word) || (afterPreposition && IsArticle(word));
            i = end;
            size_t next = SkipBlanks(s, i);
            if (next == i && !SeparatorAt(s, i, strong))
                return pos;
            i = next;
        }
        return pos;
    }

    // The length of a quote that opens at pos, 0 when there is none, and the
    // quote that closes it.
    size_t OpeningQuote(size_t pos, std::string_view &closer) const
    {
        if (s[pos] == '"' || s[pos] == '\'') {
            closer = s.substr(pos, 1);
            return 1;
        }
        for (const auto &[open, close] : kTextQuotes) {
            if (s.compare(pos, open.size(), open) == 0) {
                closer = close;
                return open.size();
            }
        }
        return 0;
    }

    // Where the quote closer closes what opens before start on its line,
    // npos when it does not.
    size_t ClosingQuote(size_t start, std::string_view closer)
    {
        if (closer == "\"" || closer == "'")
            return (closer == "\"" ? doubleQuotes : singleQuotes).From(s, start);
        size_t close = textQuoteEnds.From(s, start);
        return close != std::string_view::npos && s.compare(close, closer.size(), closer) == 0 ? close
                                                                                               : std::string_view::npos;
    }

    // A word right after the secret name that goes on with it:
    // "authorization code", "access token", "refresh token".
    bool ContinuesName(std::string_view word, const SecretName &secret)
    {
        return (!secret.key && EqualsNoCase(word, "code")) || IsSecretName(word, {}, words);
    }

    // "stream_key,VALUE,...": a value right after the name and a comma that
    // reads like a secret.
    size_t ListedValue(size_t i, size_t pos)
    {
        size_t end = i;
        while (end < s.size() && s[end] != ',' && !IsSpace(s[end]))
            end++;
        if (!LooksLikeToken(s.substr(i, end - i)))
            return pos;
        Redact(i, end);
        return end;
    }

    // The value that starts at i; an option's quoted value also ends at a
    // blank after its quote ("--password 'a b' --verbose"). Values that
    // hide nothing stay (true, none, a mask), and so does a key of the
    // keyboard given as a key's value; a weak name's value only goes when
    // it reads like a secret.
    size_t ValueFrom(size_t i, bool encoded, bool query, std::string_view nameQuote, size_t nameLevel, bool option,
                     SecretName secret)
    {
        size_t level = 0;
        std::string_view quote = QuoteFrom(i, level);
        if (!quote.empty()) {
            size_t start = i + level + quote.size();
            if (quote.size() == 1 && s.compare(start, 2, std::string(2, quote[0])) == 0)
                return TripleQuoted(start + 2, std::string(3, quote[0]));
            size_t end = Quoted(start, quote, level, option, secret);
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

        // An address's field ends at the next "&" (encoded: also "%26",
        // encoded twice "%2526"), any other value at the end of the line.
        if (encoded || query) {
            size_t end = i;
            char decoded;
            while (end < s.size() && s[end] != '&' && !(encoded && EncodedAt(s, end, decoded) && decoded == '&'))
                end++;
            if (end < s.size()) {
                Redact(i, end);
                return end;
            }
            return RedactToEnd(i);
        }

        size_t wordEnd = WordEnd(i);
        std::string_view word = s.substr(i, WithoutTrailingPunctuation(i, wordEnd) - i);
        size_t rest = SkipBlanks(s, wordEnd);
        // YAML's block: "secret: |", "api_key: >-".
        if (rest >= s.size() && (word[0] == '|' || word[0] == '>') && word.size() <= 3 &&
            std::all_of(word.begin() + 1, word.end(), [](char c) { return c == '-' || c == '+' || IsDigit(c); })) {
            pending->lines = PendingValue::Lines::Block;
            pending->indent = lineIndent;
            return s.size();
        }
        if (rest >= s.size() && IsPlainValue(s.substr(i, wordEnd - i)))
            return wordEnd;
        if (IsNegation(word) && EndsInPlainWords(rest))
            return s.size();
        if ((secret.key && IsKeyCombination(word)) || (secret.number && IsShortNumber(word)))
            return wordEnd;
        if (secret.weak && !query && !LooksLikeToken(word) && !IsKnownTokenShape(word))
            return wordEnd;
        size_t end = RedactToEnd(i);
        // A value whose line ends with a backslash goes on on the next.
        size_t last = s.size();
        while (last > i && IsSpace(s[last - 1]))
            last--;
        if (last > i && s[last - 1] == '\\' && (last < i + 2 || s[last - 2] != '\\'))
            pending->lines = PendingValue::Lines::Continued;
        return end;
    }

    // A value in triple quotes ("key = \"\"\"..."), from start to its
    // closing quotes, on this line or the lines below.
    size_t TripleQuoted(size_t start, std::string closer)
    {
        size_t close = s.find(closer, start);
        if (close != std::string_view::npos) {
            Redact(start, close);
            return close + closer.size();
        }
        RedactToEnd(start);
        pending->lines = PendingValue::Lines::Triple;
        pending->closer = std::move(closer);
        return s.size();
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
        return ValueFrom(i, false, false, quote, level, false, {true, false, false});
    }

    // Whether the text at pos starts a field of its own ("server: ...",
    // "\"x\": 1") or closes or opens markup, rather than being a value.
    bool StartsField(size_t pos) const
    {
        if (pos >= s.size())
            return false;
        if (std::string_view("{}[]<").find(s[pos]) != std::string_view::npos)
            return true;
        size_t i = pos + QuoteAt(pos).size();
        size_t end = i;
        while (end < s.size() && end < i + 64 && IsNameChar(s[end]))
            end++;
        if (end == i)
            return false;
        end += QuoteAt(end).size();
        bool strong = false;
        return SeparatorAt(s, SkipBlanks(s, end), strong) && strong;
    }

    // The start of a line that goes on with a value of the line before.
    size_t ContinueLines(const PendingValue &before, size_t start)
    {
        using Lines = PendingValue::Lines;
        size_t text = SkipBlanks(s, start);
        bool blank = text >= s.size();
        auto goOn = [&]() {
            *pending = before;
            return s.size();
        };
        switch (before.lines) {
        case Lines::PrivateKey: {
            size_t end = s.find("-----END", start);
            if (end != std::string_view::npos) {
                Redact(text, end);
                return EndLabel(end);
            }
            if (blank)
                return goOn();
            if (!IsPrivateKeyLine(text))
                return start;
            RedactToEnd(text);
            return goOn();
        }
        case Lines::Block:
        case Lines::Below:
            if (blank)
                return goOn();
            if (lineIndent > before.indent) {
                RedactToEnd(text);
                *pending = before;
                pending->lines = Lines::Block;
                return s.size();
            }
            if (before.lines == Lines::Block || StartsField(text))
                return start;
            // A value alone on its line: one word, or a quoted value.
            if (WordEnd(text) < WithoutTrailingSpaces() && QuoteAt(text).empty())
                return start;
            return ValueFrom(text, false, false, {}, 0, false, {true, before.weak, before.key});
        case Lines::Continued: {
            if (blank)
                return start;
            size_t end = RedactToEnd(text);
            size_t last = WithoutTrailingSpaces();
            if (last > text && s[last - 1] == '\\')
                *pending = before;
            return end;
        }
        case Lines::Triple: {
            size_t close = s.find(before.closer, start);
            if (close != std::string_view::npos) {
                Redact(text, close);
                return close + before.closer.size();
            }
            if (!blank)
                RedactToEnd(text);
            return goOn();
        }
        case Lines::ElementText: {
            size_t open = s.find('<', start);
            if (open != std::string_view::npos) {
                size_t end = open;
                while (end > text && IsSpace(s[end - 1]))
                    end--;
                Redact(text, end);
                return open;
            }
            if (!blank)
                RedactToEnd(text);
            return goOn();
        }
        case Lines::None:
            break;
        }
        return start;
    }

    size_t WithoutTrailingSpaces() const
    {
        size_t last = s.size();
        while (last > 0 && IsSpace(s[last - 1]))
            last--;
        return last;
    }

    // A line of a private key's body: base64, or a header of the block.
    bool IsPrivateKeyLine(size_t text) const
    {
        for (std::string_view header : {"Proc-Type:", "DEK-Info:", "Comment:", "Version:"})
            if (StartsWithNoCase(s, text, header))
                return true;
        for (size_t j = text; j < s.size(); j++)
            if (!(IsAlpha(s[j]) || IsDigit(s[j]) || s[j] == '+' || s[j] == '/' || s[j] == '=' || IsSpace(s[j])))
                return false;
        return true;
    }

    // "-----BEGIN ... PRIVATE KEY-----" at i: the body up to its "-----END"
    // line, on this line (in JSON, with escaped line breaks) or on the lines
    // below. Other blocks (certificates) are no secrets.
    size_t PrivateKey(size_t i)
    {
        size_t labelStart = i + 11;
        size_t labelEnd = s.substr(labelStart, 80).find("-----");
        if (labelEnd == std::string_view::npos)
            return i + 5;
        std::string_view label = s.substr(labelStart, labelEnd);
        size_t body = labelStart + labelEnd + 5;
        if (!ContainsNoCase(label, "PRIVATE") && !ContainsNoCase(label, "SECRET"))
            return body;
        size_t end = s.find("-----END", body);
        if (end != std::string_view::npos) {
            Redact(body, end);
            return EndLabel(end);
        }
        if (SkipBlanks(s, body) < s.size())
            RedactToEnd(body);
        pending->lines = PendingValue::Lines::PrivateKey;
        return s.size();
    }

    // Past the "-----END ...-----" line of a block at end.
    size_t EndLabel(size_t end) const
    {
        size_t close = s.substr(end + 8, 80).find("-----");
        return close == std::string_view::npos ? end + 8 : end + 8 + close + 5;
    }

    // "&lt;password&gt;...&lt;/password&gt;": markup shown as text, its
    // element's text up to the next escaped tag. At i after the name.
    size_t EscapedElement(size_t i, size_t pos)
    {
        size_t tagEnd = escapedTagEnds.From(s, i);
        if (tagEnd == std::string_view::npos)
            return pos;
        size_t text = tagEnd + EscapedAngleAt(s, tagEnd, false);
        size_t close = escapedTagStarts.From(s, text);
        if (close == std::string_view::npos)
            return RedactToEnd(text);
        Redact(text, close);
        return close;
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
    size_t Pair(size_t i, size_t pos, SecretName secret)
    {
        bool comma = i < s.size() && s[i] == ',';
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
            return comma && level == 0 && quote.size() == 1 ? Argument(word, quote[0], pos, secret) : pos;
        size_t next = Value(word, end, false, false, {true, false, false});
        return next == end ? pos : next;
    }

    // The quoted argument after a secret name's in a call or a tuple
    // (set_string(data, "password", "...")), from start to its closing
    // quote, when it reads like a secret.
    size_t Argument(size_t start, char quote, size_t pos, SecretName secret)
    {
        size_t close = (quote == '"' ? doubleQuotes : singleQuotes).From(s, start);
        if (close == std::string_view::npos)
            return pos;
        std::string_view value = s.substr(start, close - start);
        if ((secret.key && IsKeyCombination(value)) || !(LooksLikeToken(value) || IsKnownTokenShape(value)))
            return pos;
        Redact(start, close);
        return close + 1;
    }

    // <password>...</password>: the element's text up to the next closing
    // tag, on this line or the lines below; and the value an attribute holds
    // (<key value="..."/>). A property list's <key> holds a name whose value
    // is the next element. At i after the element's name.
    size_t Element(size_t nameStart, size_t i, size_t pos)
    {
        size_t end = i;
        while (end < s.size() && s[end] != '>' && s[end] != '<')
            end++;
        if (end >= s.size() || s[end] != '>')
            return pos;
        ValueAttributes(i, end);
        // A tag that closes itself has no text; its other attributes are
        // read on (<credentials user="me" password="..."/>).
        if (s[end - 1] == '/')
            return i;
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

    // The attributes of a secret element's tag, in [i, end), that hold its
    // value: value="...", content="...".
    void ValueAttributes(size_t i, size_t end)
    {
        for (size_t j = i; j < end; j++) {
            if (!IsBlank(s[j]))
                continue;
            for (std::string_view attribute : {"value=", "content=", "val=", "data="}) {
                if (!StartsWithNoCase(s, j + 1, attribute))
                    continue;
                size_t open = j + 1 + attribute.size();
                if (open >= end || (s[open] != '"' && s[open] != '\''))
                    continue;
                size_t close = s.substr(0, end).find(s[open], open + 1);
                if (close != std::string_view::npos)
                    Redact(open + 1, close);
            }
        }
    }

    // Removes the text of the element whose start tag has been read; an
    // element that does not close on its line holds the lines below up to
    // its closing tag.
    size_t ElementTextEnd()
    {
        size_t text = elementText, end = elementEnd;
        elementText = elementEnd = std::string_view::npos;
        if (end == std::string_view::npos) {
            pending->lines = PendingValue::Lines::ElementText;
            if (SkipBlanks(s, text) >= s.size())
                return s.size();
            return RedactToEnd(text);
        }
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
    size_t Quoted(size_t start, std::string_view quote, size_t level, bool blankEnds, SecretName secret)
    {
        size_t run = 0;
        bool escapedQuote = quote[0] == '\\';
        for (size_t j = start; j < s.size(); j++) {
            if (s[j] == '\\' && !(escapedQuote && QuoteIs(j, quote))) {
                run++;
                continue;
            }
            size_t after = j + quote.size();
            if (QuoteIs(j, quote) && Closes(run, level) &&
                (EndsField(after, quote) || (blankEnds && after < s.size() && IsBlank(s[after])))) {
                std::string_view content = s.substr(start, j - level - start);
                bool keep = IsPlainValue(content) || (secret.key && IsKeyCombination(content)) ||
                            (secret.number && IsShortNumber(content)) ||
                            (secret.weak && !LooksLikeToken(content) && !IsKnownTokenShape(content));
                if (!keep)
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

    // "bearer" followed by a token; "Bearer token for ...: ..." names one.
    size_t Bearer(size_t pos)
    {
        size_t i = SkipBlanks(s, pos);
        if (i == pos)
            return pos;
        size_t end = i;
        while (end < s.size() && (IsAlpha(s[end]) || IsDigit(s[end]) ||
                                  std::string_view("._~+/=-").find(s[end]) != std::string_view::npos))
            end++;
        std::string_view token = s.substr(i, end - i);
        if (!LooksLikeToken(token) && !IsKnownTokenShape(token) && IsSecretName(token, {}, words))
            return pos;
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
        // Punctuation after the address is not part of it ("(rtmp://h/live)").
        size_t end = WithoutTrailingPunctuation(app, j);
        std::string_view single = s.substr(app, end - app);
        if (!single.empty() && !IsApplicationName(single))
            Redact(app, end);
        return j;
    }

    // Names that streaming servers give their applications.
    static bool IsApplicationName(std::string_view part)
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

    // The user part of an address that is a token rather than a name.
    static bool IsTokenUser(std::string_view user)
    {
        if (user.empty())
            return false;
        if (user.size() > 16 || LooksLikeToken(user) || IsKnownTokenShape(user))
            return true;
        return !std::all_of(user.begin(), user.end(), [](char c) { return IsNameChar(c); });
    }

    // Whether the address goes on from the slash at pos with one word of
    // small letters only and then ends ("https://host/api/keys/public").
    bool EndsWithPlainWord(size_t pos) const
    {
        size_t start = pos + SlashLength(pos), end = start;
        while (end < s.size() && IsLower(s[end]))
            end++;
        return end > start && (end >= s.size() || EndsAddress(end));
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
