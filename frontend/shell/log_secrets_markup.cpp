// Secrets in markup: the text and the value attributes of an XML or HTML
// element named like a secret (<password>...</password>, <key value="..."/>),
// an element named by an attribute (<entry name="password">), a property
// list's <key> and the element after it, and markup shown as text with its
// angle brackets escaped ("&lt;password&gt;...").

#include "log_secrets_cleaner.hpp"
#include "log_secrets_words.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace log_secrets
{

bool IsClosingTag(std::string_view s, size_t pos)
{
    return s[pos] == '<' && pos + 1 < s.size() && s[pos + 1] == '/';
}

bool IsTagBoundary(std::string_view s, size_t pos)
{
    return s[pos] == '<' || s[pos] == '>';
}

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

// <password>...</password>: the element's text up to the next closing
// tag, on this line or the lines below; and the value an attribute holds
// (<key value="..."/>). A property list's <key> holds a name whose value
// is the next element. At i after the element's name.
size_t LineCleaner::Element(size_t nameStart, size_t i, size_t pos)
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
void LineCleaner::ValueAttributes(size_t i, size_t end)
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
size_t LineCleaner::ElementTextEnd()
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

// Whether the quoted text that starts at `start` is an attribute's value
// in a tag (name="..."), its quote escaped as often as the text around.
bool LineCleaner::IsAttributeValue(size_t start, std::string_view quote) const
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
size_t LineCleaner::NamedElement(size_t after, size_t pos)
{
    size_t end = tagBoundaries.From(s, after);
    if (end == std::string_view::npos || s[end] != '>' || s[end - 1] == '/')
        return pos;
    elementText = end + 1;
    elementEnd = closingTags.From(s, end + 1);
    return after;
}

// "<key>password</key> <string>...</string>": at `after`, past the
// key's closing tag.
size_t LineCleaner::PropertyListValue(size_t after, size_t pos)
{
    size_t open = SkipBlanks(s, after);
    if (open >= s.size()) {
        pending->element = true;
        return open;
    }
    return NextElement(open, pos);
}

// The text of the element whose start tag opens at `open`.
size_t LineCleaner::NextElement(size_t open, size_t pos)
{
    if (open + 1 >= s.size() || s[open] != '<' || !IsAlpha(s[open + 1]))
        return pos;
    size_t name = open + 1, end = name;
    while (end < s.size() && IsAlpha(s[end]))
        end++;
    return Element(name, end, pos);
}

// "&lt;password&gt;...&lt;/password&gt;": markup shown as text, its
// element's text up to the next escaped tag. At i after the name.
size_t LineCleaner::EscapedElement(size_t i, size_t pos)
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

} // namespace log_secrets
