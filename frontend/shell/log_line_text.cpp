#include "log_line_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace
{

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendByteEscape(std::string &out, unsigned char byte)
{
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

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

// Where text longer than the limit is cut: at the limit, or before the
// character that the limit would split.
size_t CutPosition(const std::string &text)
{
    size_t cut = MaxLogTextLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut--;
    return cut;
}

// Formats one conversion of the format, with the argument it takes, into out.
template <typename T> void AppendFormatted(std::string &out, const std::string &directive, T value)
{
    char small[128];
    int length = snprintf(small, sizeof(small), directive.c_str(), value);
    if (length < 0)
        return;
    if (static_cast<size_t>(length) < sizeof(small)) {
        out.append(small, static_cast<size_t>(length));
        return;
    }
    // The text past the limit is cut anyway; a longer piece is not formatted.
    size_t size = std::min<size_t>(static_cast<size_t>(length), 4 * MaxLogTextLength) + 1;
    std::string piece(size, '\0');
    snprintf(piece.data(), size, directive.c_str(), value);
    piece.resize(size - 1);
    out += piece;
}

enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble };

// Formats format with args one conversion at a time, so that what each
// argument brings is known; false for a format this does not read (a
// positional argument, "%n", a conversion it does not know), which the
// caller then formats whole.
bool FormatEach(std::string &out, const char *format, va_list args)
{
    const char *p = format;
    std::string directive;
    while (*p && out.size() <= MaxLogTextLength) {
        const char *percent = strchr(p, '%');
        if (!percent) {
            AppendEscapedLogText(out, p, false);
            return true;
        }
        AppendEscapedLogText(out, std::string_view(p, static_cast<size_t>(percent - p)), false);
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
        directive.append(lengthStart, q);

        char conversion = *q;
        if (!conversion)
            return false;
        directive += conversion;
        p = q + 1;

        switch (conversion) {
        case '%':
            out += '%';
            break;
        case 'd':
        case 'i':
            if (length == Length::Long)
                AppendFormatted(out, directive, va_arg(args, long));
            else if (length == Length::LongLong)
                AppendFormatted(out, directive, va_arg(args, long long));
            else if (length == Length::IntMax)
                AppendFormatted(out, directive, va_arg(args, intmax_t));
            else if (length == Length::Size)
                AppendFormatted(out, directive, va_arg(args, std::make_signed_t<size_t>));
            else if (length == Length::PtrDiff)
                AppendFormatted(out, directive, va_arg(args, ptrdiff_t));
            else
                AppendFormatted(out, directive, va_arg(args, int));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (length == Length::Long)
                AppendFormatted(out, directive, va_arg(args, unsigned long));
            else if (length == Length::LongLong)
                AppendFormatted(out, directive, va_arg(args, unsigned long long));
            else if (length == Length::IntMax)
                AppendFormatted(out, directive, va_arg(args, uintmax_t));
            else if (length == Length::Size)
                AppendFormatted(out, directive, va_arg(args, size_t));
            else if (length == Length::PtrDiff)
                AppendFormatted(out, directive, va_arg(args, ptrdiff_t));
            else
                AppendFormatted(out, directive, va_arg(args, unsigned int));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == Length::LongDouble)
                AppendFormatted(out, directive, va_arg(args, long double));
            else
                AppendFormatted(out, directive, va_arg(args, double));
            break;
        case 'p':
            AppendFormatted(out, directive, va_arg(args, void *));
            break;
        case 'c':
        case 's': {
            // Text from an argument: formatted as it is, then escaped.
            std::string piece;
            if (conversion == 'c' && length == Length::Long)
                AppendFormatted(piece, directive, va_arg(args, wint_t));
            else if (conversion == 'c')
                AppendFormatted(piece, directive, va_arg(args, int));
            else if (length == Length::Long)
                AppendFormatted(piece, directive, va_arg(args, const wchar_t *));
            else
                AppendFormatted(piece, directive, va_arg(args, const char *));
            AppendEscapedLogText(out, piece, true);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

} // namespace

void AppendEscapedLogText(std::string &out, std::string_view text, bool controls)
{
    size_t plain = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A run of printable ASCII is copied as it stands.
        if (c >= 0x20 && c < 0x7F) {
            i++;
            continue;
        }
        uint32_t codePoint = 0;
        size_t length = Utf8SequenceAt(text.substr(i), codePoint);
        bool control = length == 1 || (length > 1 && BreaksLine(codePoint));
        if (length > 0 && !(controls && control)) {
            i += length;
            continue;
        }
        out.append(text.substr(plain, i - plain));
        if (length == 0) {
            AppendByteEscape(out, c);
            i++;
        } else if (codePoint == '\n') {
            out += "\\n", i++;
        } else if (codePoint == '\r') {
            out += "\\r", i++;
        } else if (codePoint == '\t') {
            out += "\\t", i++;
        } else if (length == 1) {
            AppendByteEscape(out, c), i++;
        } else {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(codePoint));
            out += escape;
            i += length;
        }
        plain = i;
    }
    out.append(text.substr(plain));
}

std::string FormatLogText(const char *format, va_list args)
{
    std::string out;
    va_list copy;
    va_copy(copy, args);
    bool read = FormatEach(out, format ? format : "", copy);
    va_end(copy);

    if (!read) {
        // Arguments and format cannot be told apart: the whole text is
        // taken as brought in.
        char text[MaxLogTextLength + 1];
        va_copy(copy, args);
        vsnprintf(text, sizeof(text), format, copy);
        va_end(copy);
        out.clear();
        AppendEscapedLogText(out, text, true);
    }
    if (out.size() > MaxLogTextLength)
        out.resize(CutPosition(out));
    return out;
}
