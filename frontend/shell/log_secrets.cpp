// The scan over the lines of a log before its upload (RemoveSecretsFromLog):
// where a name starts and what it reads as, the time the log writes before
// each line, values that are secrets by their form whatever their name, and
// the options of commands that take a password. How the cleaning works and
// where each of its rules lives: log_secrets_cleaner.hpp.

#include "log_upload_reply.hpp"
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

constexpr std::string_view kRedacted = "[redacted]";

// A bot's token after its number is this long at least.
constexpr size_t kMinBotToken = 30;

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

void LineCleaner::Run(PendingValue &carried)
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

std::string LineCleaner::Apply() const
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

void LineCleaner::Redact(size_t from, size_t to)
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
size_t LineCleaner::RedactToEnd(size_t from)
{
    size_t to = s.size();
    while (to > from && IsSpace(s[to - 1]))
        to--;
    Redact(from, to);
    return s.size();
}

// Removes the word at pos, up to the next blank.
size_t LineCleaner::RedactWord(size_t pos)
{
    size_t end = WordEnd(pos);
    Redact(pos, end);
    return end;
}

// Where the word at pos ends: at a blank, or at the end of the line.
size_t LineCleaner::WordEnd(size_t pos) const
{
    bool separates = false;
    while (pos < s.size() && BlankAt(s, pos, separates) == 0)
        pos++;
    return pos;
}

// Punctuation that ends a sentence or closes a bracket after a word.
bool LineCleaner::IsTrailingPunctuation(char c)
{
    return std::string_view(".,;:!?)]}'\"").find(c) != std::string_view::npos;
}

size_t LineCleaner::WithoutTrailingPunctuation(size_t from, size_t to) const
{
    while (to > from && IsTrailingPunctuation(s[to - 1]))
        to--;
    return to;
}

// A name right after "?", "&", "#" or ";" (also encoded, once or twice)
// is a query parameter.
bool LineCleaner::StartsQueryField(size_t pos) const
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
bool LineCleaner::IsOption(size_t nameStart) const
{
    return s[nameStart] == '-' &&
           (nameStart == 0 || IsBlank(s[nameStart - 1]) || s[nameStart - 1] == '"' || s[nameStart - 1] == '\'');
}

bool LineCleaner::IsRequestMethod(std::string_view word)
{
    static constexpr std::array<std::string_view, 7> methods = {"GET",    "POST", "PUT",    "PATCH",
                                                                "DELETE", "HEAD", "OPTIONS"};
    if (word.size() < 3 || !IsUpper(word[0]) || !IsUpper(word[1]))
        return false;
    return std::find(methods.begin(), methods.end(), word) != methods.end();
}

// A value that is secret by its form, whatever its name: a JWT, an
// access key id, a token of a well-known service, a bot's token after
// its number ("bot123456789:TOKEN"); and a key in the name of its file
// ("Saved to .../KEY.key"). Returns where scanning goes on, end when it
// is no such value.
size_t LineCleaner::ValueByItsForm(size_t start, size_t end, std::string_view name)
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
        bool plain = stem.size() <= 24 &&
                     std::all_of(stem.begin(), stem.end(), [](char c) { return IsAlpha(c) || c == '-' || c == '_'; });
        if (!plain) {
            Redact(start, end - 4);
            return end;
        }
    }
    return end;
}

// The number of a chat bot, before the colon of its token: "bot" and
// digits, or digits alone.
bool LineCleaner::IsBotNumber(std::string_view name)
{
    if (StartsWithNoCase(name, 0, "bot"))
        name.remove_prefix(3);
    return name.size() >= 6 && name.size() <= 12 && std::all_of(name.begin(), name.end(), IsDigit);
}

// "bearer" followed by a token; "Bearer token for ...: ..." names one.
size_t LineCleaner::Bearer(size_t pos)
{
    size_t i = SkipBlanks(s, pos);
    if (i == pos)
        return pos;
    size_t end = i;
    while (end < s.size() &&
           (IsAlpha(s[end]) || IsDigit(s[end]) || std::string_view("._~+/=-").find(s[end]) != std::string_view::npos))
        end++;
    std::string_view token = s.substr(i, end - i);
    if (!LooksLikeToken(token) && !IsKnownTokenShape(token) && IsSecretName(token, {}, words))
        return pos;
    Redact(i, end);
    return end;
}

// Where the password of the option name (read from nameStart to end)
// starts, 0 when the name is no such option: "-pSECRET" and "-p\"a b\""
// glued, "-p SECRET" after it.
size_t LineCleaner::PasswordOptionValue(size_t nameStart, size_t end, std::string_view name,
                                        PasswordOption option) const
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
size_t LineCleaner::OptionValue(size_t pos)
{
    if (s[pos] != '"' && s[pos] != '\'')
        return RedactWord(pos);
    size_t close = (s[pos] == '"' ? doubleQuotes : singleQuotes).From(s, pos + 1);
    if (close == std::string_view::npos)
        return RedactToEnd(pos + 1);
    Redact(pos + 1, close);
    return close + 1;
}

// "-u user:password", "--user=user:password": the password after the
// user's name.
size_t LineCleaner::UserOption(size_t pos)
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
