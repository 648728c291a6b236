/*
 * Rewrites JSON text so that every number too large for a double becomes the largest finite double
 * of its sign, and leaves every other byte as it was. json_numbers_in_range walks the text once.
 * It skips strings, takes the string before each colon as the current key and counts lines. Each
 * run of number characters goes to std::from_chars, and only an out-of-range result that
 * PastLargest finds too large is replaced. Unchanged stretches are copied only once a replacement
 * is needed, so a text without one costs no copy.
 */
#include "json-numbers.h"

#include "base.h"
#include "bmem.h"

#include <cfloat>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace
{

/* Whether a number token that std::from_chars found out of range is too
 * large (not too small, which readers take as 0 or a subnormal): the power
 * of ten of its first significant digit is above 0. */
bool PastLargest(std::string_view token)
{
    size_t at = token.front() == '-' ? 1 : 0;
    size_t mark = token.find_first_of("eE", at);
    std::string_view mantissa = token.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at);
    size_t point = mantissa.find('.');
    size_t integerDigits = point == std::string_view::npos ? mantissa.size() : point;
    size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return false;
    // Digits after the point count down from -1. Example: "0.001e-400" has point 1 and its first
    // nonzero digit at index 4, so power is -3, the sum is -403, and the number is too small
    // rather than too large.
    long long power = first < integerDigits ? (long long)(integerDigits - first) - 1 : -(long long)(first - point);

    long long exponent = 0;
    if (mark != std::string_view::npos) {
        std::string_view digits = token.substr(mark + 1);
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        // An exponent too long even for long long decides by its sign alone.
        if (ec == std::errc::result_out_of_range)
            return digits.front() != '-';
        if (ec != std::errc())
            return false;
    }
    return power + exponent > 0;
}

std::string Shown(std::string_view token)
{
    constexpr size_t kShown = 40;
    if (token.size() <= kShown)
        return std::string(token);
    return std::string(token.substr(0, kShown)) + "...";
}

} // namespace

char *json_numbers_in_range(const char *text, size_t len, const char *func, const char *what)
{
    if (!text)
        return nullptr;
    // DBL_MAX in the shortest text that reads back as exactly DBL_MAX; the last byte is kept for
    // the terminator.
    char largest[64];
    *std::to_chars(largest, largest + sizeof(largest) - 1, DBL_MAX).ptr = '\0';

    std::string out;
    bool replaced = false;
    size_t copied = 0, line = 1;
    std::string_view lastString, key;
    for (size_t at = 0; at < len;) {
        char c = text[at];
        if (c == '\n') {
            line++;
            at++;
        } else if (c == '"') {
            size_t start = ++at;
            // A backslash skips the next byte, so an escaped quote does not end the string; the
            // end is clamped when the text stops inside a string.
            while (at < len && text[at] != '"')
                at += text[at] == '\\' ? 2 : 1;
            lastString = std::string_view(text + start, (at < len ? at : len) - start);
            at++;
        } else if (c == ':') {
            key = lastString;
            at++;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = at;
            // The NUL test is needed because strchr also finds the set's own terminator, so a NUL
            // would otherwise count as part of the number.
            while (at < len && text[at] != '\0' && strchr("0123456789+-.eE", text[at]))
                at++;
            std::string_view token(text + start, at - start);
            double value;
            auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
            // Parse errors, values in range, tokens with trailing characters and values too small
            // all stay as written; at is already past the token.
            if (ec != std::errc::result_out_of_range || end != token.data() + token.size() || !PastLargest(token))
                continue;
            if (!replaced)
                out.reserve(len + 32);
            replaced = true;
            out.append(text + copied, start - copied);
            if (c == '-')
                out += '-';
            out += largest;
            copied = at;
            if (func)
                blog(LOG_WARNING,
                     "%s: %s, line %zu: the number %s under '%.*s' is past the range of a number; %s%s "
                     "takes its place",
                     func, what ? what : "the text", line, Shown(token).c_str(), (int)key.size(), key.data(),
                     c == '-' ? "-" : "", largest);
        } else {
            at++;
        }
    }
    if (!replaced)
        return nullptr;
    out.append(text + copied, len - copied);
    char *result = static_cast<char *>(bmalloc(out.size() + 1));
    memcpy(result, out.c_str(), out.size() + 1);
    return result;
}
