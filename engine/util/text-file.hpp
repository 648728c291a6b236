#pragma once

/* Inside the engine only: reading whole text files and keeping text valid
 * UTF-8, shared by the configuration and settings files. */

#include <cstddef>
#include <string>
#include <string_view>

namespace vyn_text
{

/* Reads the whole file through os_fopen (so the platform's test controls can
 * make it fail). False with errno set when the file is missing (ENOENT),
 * unreadable, a folder (EISDIR) or larger than max_size bytes (EFBIG). */
bool ReadFile(const char *path, size_t max_size, std::string &out);

/* True when text is well-formed UTF-8: no overlong forms, surrogates or code
 * points past U+10FFFF. Otherwise *bad_offset, if given, receives the offset
 * of the first bad byte. */
bool Utf8Valid(std::string_view text, size_t *bad_offset = nullptr);

/* Appends text to out; every malformed UTF-8 byte becomes U+FFFD. */
void AppendValidUtf8(std::string &out, std::string_view text);

} // namespace vyn_text
