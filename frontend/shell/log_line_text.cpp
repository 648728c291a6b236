#include "log_line_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <type_traits>
#include <utility>

namespace
{

// The length of the well-formed UTF-8 sequence at the start of text and its
// code point; 0 when the bytes there are no UTF-8 (a stray continuation
// byte, a cut or overlong sequence, a surrogate, a value past U+10FFFF).
size_t Utf8SequenceAt(std::string_view text, uint32_t &codePoint)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(0);
    size_t length;
    uint32_t value, least;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (size_t k = 1; k < length; k++) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(k) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

// Characters that end or break a line in a viewer beyond the ASCII ones:
// the C1 controls (among them NEL), and the line and paragraph separators.
bool BreaksLine(uint32_t codePoint)
{
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029;
}

// The text of one log call as it is built, at most MaxLogTextLength bytes:
// pieces are added whole while they fit, a run of characters up to the
// last character that fits, and the first piece that does not fit ends
// the text. An escape is one piece, so the text never ends inside one.
class LogText
{
public:
    bool Full() const { return full; }
    std::string Take() { return std::move(text); }

    // A run of well-formed UTF-8.
    void AppendCharacters(std::string_view run)
    {
        if (full)
            return;
        size_t room = MaxLogTextLength - text.size();
        if (run.size() <= room) {
            text.append(run);
            return;
        }
        while (room > 0 && (static_cast<unsigned char>(run[room]) & 0xC0) == 0x80)
            room--;
        text.append(run.substr(0, room));
        full = true;
    }

    void AppendEscape(std::string_view escape)
    {
        if (full)
            return;
        if (escape.size() > MaxLogTextLength - text.size()) {
            full = true;
            return;
        }
        text.append(escape);
    }

    // Text as it stands: bytes that are no UTF-8 are escaped; with
    // controls, control characters and line separators are escaped too,
    // and so is the backslash, so that every backslash of an argument's
    // text reads as the start of an escape.
    void Append(std::string_view piece, bool controls);

private:
    std::string text;
    bool full = false;
};

// The escape that stands for the character or byte at the start of text,
// whose UTF-8 sequence is length bytes long (0 for a byte that is none).
std::string_view EscapeOf(std::string_view text, size_t length, uint32_t codePoint, char (&buffer)[8])
{
    if (length == 1 && codePoint == '\\')
        return "\\\\";
    if (length == 1 && codePoint == '\n')
        return "\\n";
    if (length == 1 && codePoint == '\r')
        return "\\r";
    if (length == 1 && codePoint == '\t')
        return "\\t";
    if (length <= 1)
        snprintf(buffer, sizeof(buffer), "\\x%02x", static_cast<unsigned char>(text[0]));
    else
        snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(codePoint));
    return buffer;
}

void LogText::Append(std::string_view piece, bool controls)
{
    size_t plain = 0;
    for (size_t i = 0; i < piece.size() && !full;) {
        unsigned char c = static_cast<unsigned char>(piece[i]);
        // A run of printable ASCII is copied as it stands.
        if (c >= 0x20 && c < 0x7F && !(controls && c == '\\')) {
            i++;
            continue;
        }
        uint32_t codePoint = 0;
        size_t length = Utf8SequenceAt(piece.substr(i), codePoint);
        bool control = length == 1 || (length > 1 && BreaksLine(codePoint));
        if (length > 0 && !(controls && control)) {
            i += length;
            continue;
        }
        AppendCharacters(piece.substr(plain, i - plain));
        char buffer[8];
        AppendEscape(EscapeOf(piece.substr(i), length, codePoint, buffer));
        i += length > 0 ? length : 1;
        plain = i;
    }
    AppendCharacters(piece.substr(std::min(plain, piece.size())));
}

// One conversion of the format, formatted with the argument it takes.
template <typename T> std::string Formatted(const std::string &directive, T value)
{
    char small[128];
    int length = snprintf(small, sizeof(small), directive.c_str(), value);
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof(small))
        return std::string(small, static_cast<size_t>(length));
    // The text past the limit is cut anyway; a longer piece is not formatted.
    size_t size = std::min<size_t>(static_cast<size_t>(length), 4 * MaxLogTextLength) + 1;
    std::string piece(size, '\0');
    snprintf(piece.data(), size, directive.c_str(), value);
    piece.resize(size - 1);
    return piece;
}

enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble };

// Formats format with args one conversion at a time, so that what each
// argument brings is known; false for a format this does not read (a
// positional argument, "%n", a conversion it does not know), which the
// caller then formats whole.
bool FormatEach(LogText &out, const char *format, va_list args)
{
    const char *p = format;
    std::string directive;
    while (*p && !out.Full()) {
        const char *percent = strchr(p, '%');
        if (!percent) {
            out.Append(p, false);
            return true;
        }
        out.Append(std::string_view(p, static_cast<size_t>(percent - p)), false);
        const char *q = percent + 1;
        directive.assign("%");
        while (*q && strchr("-+ #0'", *q))
            directive += *q++;
        if (*q == '*') {
            directive += std::to_string(va_arg(args, int));
            q++;
        } else {
            while (*q >= '0' && *q <= '9')
                directive += *q++;
        }
        if (*q == '.') {
            q++;
            if (*q == '*') {
                int precision = va_arg(args, int);
                // A negative precision counts as none.
                if (precision >= 0)
                    directive += "." + std::to_string(precision);
                q++;
            } else {
                directive += '.';
                while (*q >= '0' && *q <= '9')
                    directive += *q++;
            }
        }
        if (*q == '$')
            return false;

        Length length = Length::None;
        const char *lengthStart = q;
        if (q[0] == 'h' && q[1] == 'h')
            length = Length::Char, q += 2;
        else if (q[0] == 'h')
            length = Length::Short, q++;
        else if (q[0] == 'l' && q[1] == 'l')
            length = Length::LongLong, q += 2;
        else if (q[0] == 'l')
            length = Length::Long, q++;
        else if (q[0] == 'q')
            length = Length::LongLong, q++;
        else if (q[0] == 'j')
            length = Length::IntMax, q++;
        else if (q[0] == 'z' || q[0] == 'Z')
            length = Length::Size, q++;
        else if (q[0] == 't')
            length = Length::PtrDiff, q++;
        else if (q[0] == 'L')
            length = Length::LongDouble, q++;
        char conversion = *q;
        if (!conversion)
            return false;
        p = q + 1;

        // "L", "ll" and "q" mean the same: a long long before an integer
        // conversion ("%Ld"), a long double before a floating-point one
        // ("%llf"). The directive is written in the form every C library
        // reads alike; some read "%Ld" as an int when a library has added
        // conversions of its own.
        bool longLong = length == Length::LongLong || length == Length::LongDouble;
        if (longLong && strchr("diouxX", conversion))
            directive += "ll";
        else if (longLong && strchr("eEfFgGaA", conversion))
            directive += "L";
        else
            directive.append(lengthStart, q);
        directive += conversion;
        switch (conversion) {
        case '%':
            out.Append("%", false);
            break;
        case 'd':
        case 'i':
            if (longLong)
                out.Append(Formatted(directive, va_arg(args, long long)), false);
            else if (length == Length::Long)
                out.Append(Formatted(directive, va_arg(args, long)), false);
            else if (length == Length::IntMax)
                out.Append(Formatted(directive, va_arg(args, intmax_t)), false);
            else if (length == Length::Size)
                out.Append(Formatted(directive, va_arg(args, std::make_signed_t<size_t>)), false);
            else if (length == Length::PtrDiff)
                out.Append(Formatted(directive, va_arg(args, ptrdiff_t)), false);
            else
                out.Append(Formatted(directive, va_arg(args, int)), false);
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (longLong)
                out.Append(Formatted(directive, va_arg(args, unsigned long long)), false);
            else if (length == Length::Long)
                out.Append(Formatted(directive, va_arg(args, unsigned long)), false);
            else if (length == Length::IntMax)
                out.Append(Formatted(directive, va_arg(args, uintmax_t)), false);
            else if (length == Length::Size)
                out.Append(Formatted(directive, va_arg(args, size_t)), false);
            else if (length == Length::PtrDiff)
                out.Append(Formatted(directive, va_arg(args, std::make_unsigned_t<ptrdiff_t>)), false);
            else
                out.Append(Formatted(directive, va_arg(args, unsigned int)), false);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (longLong)
                out.Append(Formatted(directive, va_arg(args, long double)), false);
            else
                out.Append(Formatted(directive, va_arg(args, double)), false);
            break;
        case 'p':
            out.Append(Formatted(directive, va_arg(args, void *)), false);
            break;
        case 'c':
            // Text from an argument: formatted as it is, then escaped.
            if (length == Length::Long)
                out.Append(Formatted(directive, va_arg(args, wint_t)), true);
            else
                out.Append(Formatted(directive, va_arg(args, int)), true);
            break;
        case 's':
            if (length == Length::Long)
                out.Append(Formatted(directive, va_arg(args, const wchar_t *)), true);
            else
                out.Append(Formatted(directive, va_arg(args, const char *)), true);
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

std::string FormatLogText(const char *format, va_list args)
{
    LogText out;
    va_list copy;
    va_copy(copy, args);
    bool read = FormatEach(out, format ? format : "", copy);
    va_end(copy);
    if (read)
        return out.Take();

    // Arguments and format cannot be told apart: the whole text is taken as
    // brought in.
    char text[MaxLogTextLength + 1];
    va_copy(copy, args);
    vsnprintf(text, sizeof(text), format, copy);
    va_end(copy);
    LogText whole;
    whole.Append(text, true);
    return whole.Take();
}
