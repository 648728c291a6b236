#pragma once

// The text of one log call as the log file receives it. What the program
// writes in its formats stays as it is, a line break there included; what
// the arguments bring in (names of scenes, sources, collections and
// profiles, paths, command-line options, texts of plug-ins and scripts) has
// its control characters escaped, so that one log call never writes a
// second line that reads like an entry of its own, and its backslashes are
// escaped too, so that a backslash there always starts an escape: a name
// holding the two characters "\n" reads "\\n", never like a line break.
// Bytes that are no UTF-8 are escaped wherever they stand.

#include <cstdarg>
#include <cstddef>
#include <string>

// Longest text of one log call, in bytes; a longer one is cut there, never
// inside a character or an escape.
constexpr size_t MaxLogTextLength = 4095;

// Formats as vsnprintf does and escapes as said above: "\\" for a
// backslash, "\n", "\r", "\t", "\xNN" for other control characters and
// for bytes that are no UTF-8, and "\uNNNN" for the control characters and
// line separators beyond ASCII.
std::string FormatLogText(const char *format, va_list args);
