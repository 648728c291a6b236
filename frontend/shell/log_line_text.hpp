#pragma once

// The text of one log call as the log file receives it. What the program
// writes in its formats stays as it is, a line break there included; what
// the arguments bring in (names of scenes, sources, collections and
// profiles, paths, command-line options, texts of plug-ins and scripts) has
// its control characters escaped, so that one log call never writes a
// second line that reads like an entry of its own. Bytes that are no UTF-8
// are escaped wherever they stand.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

// Longest text of one log call, in bytes; a longer one is cut there, never
// inside a character.
constexpr size_t MaxLogTextLength = 4095;

// Formats as vsnprintf does and escapes as said above: "\n", "\r", "\t",
// "\xNN" for other control characters and for bytes that are no UTF-8, and
// "\uNNNN" for the control characters and line separators beyond ASCII.
std::string FormatLogText(const char *format, va_list args);

// Escapes text: its bytes that are no UTF-8 always, its control characters
// too when controls is set.
void AppendEscapedLogText(std::string &out, std::string_view text, bool controls);
