// What follows a secret name on its line: an index, the name's closing
// quote, a separator (or the words of a phrase before it, or a particle),
// and the value up to the end of its field: quoted, a JSON object or array,
// a field of an address, or the rest of the line. Also the fields that name
// a secret in one place and hold it in the next (name="password"
// value="...", the next argument of a call).

#include "log_secrets_cleaner.hpp"
#include "log_secrets_words.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace log_secrets
{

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

// Whether the text holds a blank, which a token never does.
bool HasBlank(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), IsBlank);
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

// After a secret name that began at nameStart: an optional index and
// closing quote of the name, a separator (also encoded, or a tab or a
// Unicode space on its own, or the blank after an option), then the
// value; or the words of a phrase before the separator, or a value
// written after the name in a sentence. Returns where scanning goes on.
size_t LineCleaner::Value(size_t nameStart, size_t pos, bool query, bool pairs, SecretName secret)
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

// An index after a name: "key[]", "key[0]", and the "]" of
// "settings[key]".
size_t LineCleaner::SkipIndex(size_t pos) const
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

// "token(s): ...", "password(admin) = ...": a short parenthesis glued to
// the name, before its separator. Returns where the separator may
// stand, pos when there is no such parenthesis.
size_t LineCleaner::SkipParenthesis(size_t pos) const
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
size_t LineCleaner::QuotedNameEnd(size_t nameStart, size_t i)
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
size_t LineCleaner::ValueInQuotedName(size_t i, size_t close)
{
    std::string_view value = s.substr(i, close - i);
    if (LooksLikeToken(value) || IsKnownTokenShape(value))
        Redact(i, close);
    return close + 1;
}

// Whether the name that starts at nameStart ends a phrase in single
// quotes ("encoder 'Tokens and Keys': ..."): the name of a scene, a
// source or a collection, which names no value.
bool LineCleaner::InQuotedPhrase(size_t nameStart) const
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

// The words after a secret name and a blank, at i: a phrase that ends
// in a separator ("Stream key (primary): ...", "Bearer token for WHIP:
// ...", "the key is: ..."), or a value written in the sentence ("Using
// stream key ... for output", "password is ..."), which is removed when
// it reads like a secret. A word that makes the name mean something else
// ("key frame interval: 2 s") ends the look ahead. After a word of its
// own ("Token bucket refilled: 10"), a short number is a count; linked
// says a particle has joined the name to what follows ("パスワードは").
// Returns where scanning goes on, pos when there is no value.
size_t LineCleaner::Phrase(size_t i, size_t pos, SecretName secret, bool linked)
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
            while (end < s.size() && end <= i + kMaxParenthesis && s[end] != close && s[end] != '(' && s[end] != '[' &&
                   QuoteAt(end).empty())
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
            // Right after the name it is the name's value too ("passwd
            // \"...\""), as after a separator; but right after a key of
            // nothing named it names the key ("key 'Mic/Aux' volume ...",
            // "settings key 'Video.BaseCX' changed", "JSON key 'sources'
            // missing"), and it is the key's value only when it reads like
            // one: a token, of no blanks, that is no key of the keyboard.
            bool namesKey = items == 0 && secret.key && secret.number;
            bool direct = items == 0 && !secret.weak && !namesKey;
            bool keyCombination = secret.key && IsKeyCombination(quoted);
            bool phrase = (afterLink || direct) && !quoted.empty() && !IsPlainValue(quoted) && !keyCombination &&
                          !(secret.number && IsShortNumber(quoted));
            bool token = IsKnownTokenShape(quoted) ||
                         (LooksLikeToken(quoted) && !(namesKey && (keyCombination || HasBlank(quoted))));
            if (phrase || token) {
                Redact(start, close);
                return close + closer.size();
            }
            return pos;
        }
        // A name in quotes: "Password for account 'me' is ...", "key for
        // service \"Custom\": ...".
        if (opener && items > 0) {
            size_t close = s.substr(i + opener, kMaxParenthesis).find(closer);
            if (close == std::string_view::npos)
                return pos;
            i = SkipBlanks(s, i + opener + close + closer.size());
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
        if ((onlyLinks || afterLink) &&
            (LooksLikeToken(value) || IsKnownTokenShape(value) || pair || IsSecretNumber(value, secret)) &&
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

// A word right after the secret name that goes on with it:
// "authorization code", "access token", "refresh token".
bool LineCleaner::ContinuesName(std::string_view word, const SecretName &secret)
{
    return (!secret.key && EqualsNoCase(word, "code")) || IsSecretName(word, {}, words);
}

// "stream_key,VALUE,...": a value right after the name and a comma that
// reads like a secret.
size_t LineCleaner::ListedValue(size_t i, size_t pos)
{
    size_t end = i;
    while (end < s.size() && s[end] != ',' && !IsSpace(s[end]))
        end++;
    if (!LooksLikeToken(s.substr(i, end - i)))
        return pos;
    Redact(i, end);
    return end;
}

// The value that starts at i; an option's value also ends at a blank
// after its quote ("--password 'a b' --verbose") or, unquoted, before the
// next option ("--password=... --verbose"). Values that
// hide nothing stay (true, none, a mask), and so does a key of the
// keyboard given as a key's value; a weak name's value only goes when
// it reads like a secret.
size_t LineCleaner::ValueFrom(size_t i, bool encoded, bool query, std::string_view nameQuote, size_t nameLevel,
                              bool option, SecretName secret)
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
    if (option)
        if (size_t next = NextOption(i); next != std::string_view::npos) {
            size_t end = next;
            while (end > i && IsBlank(s[end - 1]))
                end--;
            Redact(i, end);
            return next;
        }
    size_t end = RedactToEnd(i);
    // A value whose line ends with a backslash goes on on the next.
    size_t last = s.size();
    while (last > i && IsSpace(s[last - 1]))
        last--;
    if (last > i && s[last - 1] == '\\' && (last < i + 2 || s[last - 2] != '\\'))
        pending->lines = PendingValue::Lines::Continued;
    return end;
}

// The next option of a command line after pos ("-v", "--verbose", after a
// blank), npos when none follows. A lone "-" or "--" is none.
size_t LineCleaner::NextOption(size_t pos) const
{
    for (size_t j = pos; j < s.size(); j++) {
        if (!IsBlank(s[j]))
            continue;
        size_t next = j + 1;
        while (next < s.size() && IsBlank(s[next]))
            next++;
        size_t dashes = 0;
        while (dashes < 2 && next + dashes < s.size() && s[next + dashes] == '-')
            dashes++;
        if (dashes > 0 && next + dashes < s.size() && IsAlpha(s[next + dashes]))
            return next;
        j = next - 1;
    }
    return std::string_view::npos;
}

// "not required", "no account": a value that says there is none.
bool LineCleaner::IsNegation(std::string_view word)
{
    return EqualsNoCase(word, "not") || EqualsNoCase(word, "no");
}

// Whether the line ends from pos in a few words of small letters.
bool LineCleaner::EndsInPlainWords(size_t pos) const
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

// Digits right after a secret name or its linking word that count
// nothing: a PIN, a code or a password of digits ("PIN 4821", "password is
// 1234"). Fewer than four are no secret in a sentence.
bool LineCleaner::IsSecretNumber(std::string_view value, const SecretName &secret)
{
    return !secret.number && value.size() >= 4 && std::all_of(value.begin(), value.end(), IsDigit);
}

// A count or an index: at most five digits.
bool LineCleaner::IsShortNumber(std::string_view value)
{
    return !value.empty() && value.size() < 6 && std::all_of(value.begin(), value.end(), IsDigit);
}

size_t LineCleaner::BackslashRun(size_t pos) const
{
    size_t end = pos;
    while (end < s.size() && s[end] == '\\')
        end++;
    return end - pos;
}

// A quote written as a JSON escape, as serializers that escape quotes
// write it ("\u0022", also escaped again, "\\u0022").
std::string_view LineCleaner::EscapedQuoteAt(size_t pos) const
{
    size_t length = UnicodeEscapeLength(s, pos);
    if (length == 0)
        return {};
    std::string_view code = s.substr(pos + length - 4, 4);
    return code == "0022" || code == "0027" ? s.substr(pos, length) : std::string_view{};
}

// The quote at pos after the backslashes that escape it, their number
// in level; a quote written as an escape has no level of its own.
std::string_view LineCleaner::QuoteFrom(size_t pos, size_t &level) const
{
    if (std::string_view escaped = EscapedQuoteAt(pos); !escaped.empty()) {
        level = 0;
        return escaped;
    }
    level = BackslashRun(pos);
    return QuoteAt(pos + level);
}

// The length of a quote that opens at pos, 0 when there is none, and the
// quote that closes it.
size_t LineCleaner::OpeningQuote(size_t pos, std::string_view &closer) const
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
size_t LineCleaner::ClosingQuote(size_t start, std::string_view closer)
{
    if (closer == "\"" || closer == "'")
        return (closer == "\"" ? doubleQuotes : singleQuotes).From(s, start);
    size_t close = textQuoteEnds.From(s, start);
    return close != std::string_view::npos && s.compare(close, closer.size(), closer) == 0 ? close
                                                                                           : std::string_view::npos;
}

// A quote of `level` escapes (none in plain text, one in JSON held in a
// string, three when that is held in a string again) is the closing one
// when a run of backslashes that many long, after any escaped
// backslashes, stands before it. The log writes every backslash of an
// argument twice, so there a quote escaped once stands after two and a
// level of one reads as two: an even level is taken as written so, and a
// run of two before a quote of no level escapes it (in a log written
// before, an escaped backslash before the closing quote then reads as
// escaping it, and more is removed).
bool LineCleaner::Closes(size_t run, size_t level)
{
    if (level % 2 == 0)
        return run % (2 * level + 4) == level;
    return run % (2 * (level + 1)) == level;
}

// Whether what follows a closing quote ends the field: the end of the
// line, or (after blanks) a separator, the end of a tag or a quote of
// another kind.
bool LineCleaner::EndsField(size_t pos, std::string_view quote) const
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
size_t LineCleaner::Quoted(size_t start, std::string_view quote, size_t level, bool blankEnds, SecretName secret)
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
size_t LineCleaner::Nested(size_t open, std::string_view quote, size_t level)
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

// A pair that names the secret in one field and holds it in the next:
// name="password" value="..." in XML and HTML, {"name": "key",
// "value": "..."} in JSON. At i after the quoted secret name.
size_t LineCleaner::Pair(size_t i, size_t pos, SecretName secret)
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
size_t LineCleaner::Argument(size_t start, char quote, size_t pos, SecretName secret)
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

} // namespace log_secrets
