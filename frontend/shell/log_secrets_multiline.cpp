// Values that go on over the lines below their name, carried from line to
// line in a PendingValue: a YAML block, a value alone below a name that ends
// its line, a line continued by a backslash, triple quotes, the text of an
// element, and the body of a private key.

#include "log_secrets_cleaner.hpp"
#include "log_secrets_words.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace log_secrets
{

// The start of a line that goes on with a value of the line before.
size_t LineCleaner::ContinueLines(const PendingValue &before, size_t start)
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

// The name ends its line with its separator: its value stands below.
void LineCleaner::ValueBelow(SecretName secret)
{
    pending->lines = PendingValue::Lines::Below;
    pending->indent = lineIndent;
    pending->key = secret.key;
    pending->weak = secret.weak;
}

// A value in triple quotes ("key = \"\"\"..."), from start to its
// closing quotes, on this line or the lines below.
size_t LineCleaner::TripleQuoted(size_t start, std::string closer)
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
size_t LineCleaner::SeparatedValue(size_t i, const std::string &quote, size_t level)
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
bool LineCleaner::StartsField(size_t pos) const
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

size_t LineCleaner::WithoutTrailingSpaces() const
{
    size_t last = s.size();
    while (last > 0 && IsSpace(s[last - 1]))
        last--;
    return last;
}

// "-----BEGIN ... PRIVATE KEY-----" at i: the body up to its "-----END"
// line, on this line (in JSON, with escaped line breaks) or on the lines
// below. Other blocks (certificates) are no secrets.
size_t LineCleaner::PrivateKey(size_t i)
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

// A line of a private key's body: base64, or a header of the block.
bool LineCleaner::IsPrivateKeyLine(size_t text) const
{
    for (std::string_view header : {"Proc-Type:", "DEK-Info:", "Comment:", "Version:"})
        if (StartsWithNoCase(s, text, header))
            return true;
    for (size_t j = text; j < s.size(); j++)
        if (!(IsAlpha(s[j]) || IsDigit(s[j]) || s[j] == '+' || s[j] == '/' || s[j] == '=' || IsSpace(s[j])))
            return false;
    return true;
}

// Past the "-----END ...-----" line of a block at end.
size_t LineCleaner::EndLabel(size_t end) const
{
    size_t close = s.substr(end + 8, 80).find("-----");
    return close == std::string_view::npos ? end + 8 : end + 8 + close + 5;
}

} // namespace log_secrets
