#pragma once

/* Inside the engine only: text helpers shared by the configuration and
 * settings files. */

#include <string>
#include <string_view>

#include "safe-file.h"

namespace vyn_text
{

/* Appends text to out; every malformed UTF-8 byte becomes U+FFFD. */
inline void AppendValidUtf8(std::string &out, std::string_view text)
{
    while (!text.empty()) {
        size_t bad = 0;
        if (safe_file_utf8_valid(text.data(), text.size(), &bad)) {
            out.append(text);
            return;
        }
        out.append(text.substr(0, bad));
        out.append("\xEF\xBF\xBD");
        text.remove_prefix(bad + 1);
    }
}

inline std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendValidUtf8(out, text);
    return out;
}

} // namespace vyn_text
