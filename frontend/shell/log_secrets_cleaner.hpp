#pragma once

// The cleaner that removes secrets from a log before it leaves the computer
// (RemoveSecretsFromLog). One pass over every line, in time proportional to
// its length and without deep recursion, so logs with very long lines are
// cleaned as quickly as short ones: every look ahead either consumes what it
// reads or is answered by a search whose result serves the rest of the line.
//
// A value whose name reads like a secret is removed whole, up to the end of
// its field: the closing quote of a quoted value, the closing bracket of a
// JSON object or array, the "&" of a query parameter, the closing tag of an
// XML element, and otherwise the end of the line. Where the end of a field
// is in doubt, more is removed. A quoted name that ends its line (pretty-
// printed JSON) names the value at the start of the next one, also when
// its separator opens that line. An attribute whose quoted value is a
// secret name (<entry name="password">) names the text of its element.
//
// Where the rules live:
// - log_secrets.cpp: the scan over a line and the entry point; values that
//   are secrets by their form (tokens, "Bearer ...", a key's file name) and
//   the options of commands that take a password.
// - log_secrets_values.cpp: what follows a secret name on its line: index,
//   separator, the phrase before it, and the value, quoted, nested or plain;
//   fields that name the secret in one place and hold it in the next.
// - log_secrets_multiline.cpp: values that go on over the lines below their
//   name (YAML blocks, continued lines, triple quotes, private keys).
// - log_secrets_addresses.cpp: addresses: user parts, streaming and web
//   paths, the paths of requests, SRT stream ids.
// - log_secrets_markup.cpp: XML and HTML elements and attributes, property
//   lists, and markup escaped as text.
// - log_secrets_words.hpp: which names hold secrets and which values are.

#include "log_secrets_words.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A named namespace: the helpers never meet those of other files built in
// the same group.
namespace log_secrets
{

// A slash of an address at pos, also escaped as JSON writes it ("\\/"),
// and again as the log writes an argument's backslash ("\\\\/"): its
// length, 0 when there is none.
inline size_t SlashLength(std::string_view s, size_t pos)
{
    size_t run = 0;
    while (run < 8 && pos + run < s.size() && s[pos + run] == '\\')
        run++;
    return pos + run < s.size() && s[pos + run] == '/' ? run + 1 : 0;
}

// An address ends at a blank, a quote, an angle bracket, or a backslash
// that escapes anything but a slash.
inline bool EndsAddress(std::string_view s, size_t pos)
{
    char c = s[pos];
    if (c == '\\')
        return SlashLength(s, pos) == 0;
    return IsSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>';
}

// What the searches of a line look for, each beside the rules that use it:
// an address's "@" (log_secrets_addresses.cpp); tags and escaped tags
// (log_secrets_markup.cpp); quotes (log_secrets_values.cpp).
bool IsAt(std::string_view s, size_t pos);
bool IsClosingTag(std::string_view s, size_t pos);
bool IsTagBoundary(std::string_view s, size_t pos);
bool IsEscapedTagStart(std::string_view s, size_t pos);
bool IsEscapedTagEnd(std::string_view s, size_t pos);
bool IsDoubleQuote(std::string_view s, size_t pos);
bool IsSingleQuote(std::string_view s, size_t pos);
bool IsClosingTextQuote(std::string_view s, size_t pos);

// Escaped angle brackets of markup shown as text: "&lt;password&gt;",
// "\u003cpassword\u003e", "%3Cpassword%3E". The length of one at pos, 0
// when there is none.
size_t EscapedAngleAt(std::string_view s, size_t pos, bool opening);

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

// Quotes as HTML writes them, for JSON shown in a web page.
constexpr std::array<std::string_view, 8> kQuoteEntities = {"&quot;", "&#34;", "&#034;", "&#x22;",
                                                            "&apos;", "&#39;", "&#039;", "&#x27;"};

// Collects the parts of one line to replace; ranges come in ascending order
// and overlapping ones are merged. Each member is described where it is
// defined, in the file of its rules. A member declared inline serves only
// the file that defines it, where the compiler may inline it into the scan;
// one that other files call too is declared without.
class LineCleaner
{
public:
    LineCleaner(std::string_view line, std::vector<std::string_view> &wordBuffer) : s(line), words(wordBuffer) {}

    // log_secrets.cpp, for RemoveSecretsFromLog.
    inline void Run(PendingValue &carried);
    inline std::string Apply() const;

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
    bool QuoteIs(size_t pos, std::string_view quote) const { return StartsWithNoCase(s, pos, quote); }
    size_t SlashLength(size_t pos) const { return log_secrets::SlashLength(s, pos); }
    bool EndsAddress(size_t pos) const { return log_secrets::EndsAddress(s, pos); }

    // log_secrets.cpp: the scan's own tools, values secret by their form,
    // and the options of commands.
    void Redact(size_t from, size_t to);
    size_t RedactToEnd(size_t from);
    size_t WordEnd(size_t pos) const;
    size_t WithoutTrailingPunctuation(size_t from, size_t to) const;
    bool IsOption(size_t nameStart) const;
    inline size_t RedactWord(size_t pos);
    static inline bool IsTrailingPunctuation(char c);
    inline bool StartsQueryField(size_t pos) const;
    static inline bool IsRequestMethod(std::string_view word);
    inline size_t ValueByItsForm(size_t start, size_t end, std::string_view name);
    static inline bool IsBotNumber(std::string_view name);
    inline size_t Bearer(size_t pos);
    inline size_t PasswordOptionValue(size_t nameStart, size_t end, std::string_view name, PasswordOption option) const;
    inline size_t OptionValue(size_t pos);
    inline size_t UserOption(size_t pos);

    // log_secrets_values.cpp: what follows a secret name on its line.
    size_t Value(size_t nameStart, size_t pos, bool query, bool pairs, SecretName secret);
    size_t ValueFrom(size_t i, bool encoded, bool query, std::string_view nameQuote, size_t nameLevel, bool option,
                     SecretName secret);
    static bool IsShortNumber(std::string_view value);
    static bool IsSecretNumber(std::string_view value, const SecretName &secret);
    std::string_view EscapedQuoteAt(size_t pos) const;
    inline size_t SkipIndex(size_t pos) const;
    inline size_t SkipParenthesis(size_t pos) const;
    inline size_t QuotedNameEnd(size_t nameStart, size_t i);
    inline size_t ValueInQuotedName(size_t i, size_t close);
    inline bool InQuotedPhrase(size_t nameStart) const;
    inline size_t Phrase(size_t i, size_t pos, SecretName secret, bool linked = false);
    inline bool ContinuesName(std::string_view word, const SecretName &secret);
    inline size_t ListedValue(size_t i, size_t pos);
    inline size_t NextOption(size_t pos) const;
    static inline bool IsNegation(std::string_view word);
    inline bool EndsInPlainWords(size_t pos) const;
    inline size_t BackslashRun(size_t pos) const;
    inline std::string_view QuoteFrom(size_t pos, size_t &level) const;
    inline size_t OpeningQuote(size_t pos, std::string_view &closer) const;
    inline size_t ClosingQuote(size_t start, std::string_view closer);
    static inline bool Closes(size_t run, size_t level);
    inline bool EndsField(size_t pos, std::string_view quote) const;
    inline size_t Quoted(size_t start, std::string_view quote, size_t level, bool blankEnds, SecretName secret);
    inline size_t Nested(size_t open, std::string_view quote, size_t level);
    inline size_t Pair(size_t i, size_t pos, SecretName secret);
    inline size_t Argument(size_t start, char quote, size_t pos, SecretName secret);

    // log_secrets_multiline.cpp: values that go on over the lines below.
    size_t ContinueLines(const PendingValue &before, size_t start);
    void ValueBelow(SecretName secret);
    size_t TripleQuoted(size_t start, std::string closer);
    size_t SeparatedValue(size_t i, const std::string &quote, size_t level);
    size_t PrivateKey(size_t i);
    inline bool StartsField(size_t pos) const;
    inline size_t WithoutTrailingSpaces() const;
    inline bool IsPrivateKeyLine(size_t text) const;
    inline size_t EndLabel(size_t end) const;

    // log_secrets_addresses.cpp: addresses, paths and stream ids.
    size_t Address(size_t colon, size_t slashes);
    size_t AddressEnd(size_t pos) const;
    size_t PathValue(size_t pos, SecretName secret);
    size_t StreamIdFields(size_t pos);
    inline size_t PartEnd(size_t pos) const;
    inline size_t WithoutEscapes(size_t from, size_t to) const;
    static inline bool IsTokenUser(std::string_view user);
    inline size_t StreamingPath(size_t slash);
    static inline bool IsApplicationName(std::string_view part);
    inline size_t WebPath(size_t slash, size_t next);
    inline bool EndsWithPlainWord(size_t pos) const;

    // log_secrets_markup.cpp: elements, attributes and escaped markup.
    size_t Element(size_t nameStart, size_t i, size_t pos);
    size_t ElementTextEnd();
    bool IsAttributeValue(size_t start, std::string_view quote) const;
    size_t NamedElement(size_t after, size_t pos);
    size_t PropertyListValue(size_t after, size_t pos);
    size_t NextElement(size_t open, size_t pos);
    size_t EscapedElement(size_t i, size_t pos);
    inline void ValueAttributes(size_t i, size_t end);
};

} // namespace log_secrets
