#pragma once

// Files the program reads whole from folders that a user, a collection or
// another program fills (themes, locales, the cached news file, the files of
// an import, the names of the collections) have a limit of their kind: one
// past it is not read, and the refusal is logged with its size. Nothing of
// those kinds comes near its limit; a larger file (a video given a theme's
// name, a runaway write) would otherwise be read into memory whole, at start
// for some of them.

#include <cstdint>
#include <string>

// The limits, in bytes.
constexpr uint64_t kMaxThemeFileBytes = 4ull << 20;
constexpr uint64_t kMaxLocaleFileBytes = 16ull << 20;
constexpr uint64_t kMaxNewsFileBytes = 16ull << 20;
constexpr uint64_t kMaxDataTextFileBytes = 4ull << 20;
constexpr uint64_t kMaxCollectionFileBytes = 256ull << 20;

enum class BoundedRead {
    Read,
    // Missing, or it could not be opened or read.
    Failed,
    // No regular file (a FIFO, a device, a folder): never opened, since
    // opening one may wait for as long as nothing writes to it.
    NotRegular,
    // Larger than the limit; nothing of it is kept.
    TooLarge,
};

// Reads the regular file at path whole into text (a UTF-8 byte order mark
// at its start left out), when it holds at most maxBytes. A file that grows
// past the limit while it is read is refused as well.
BoundedRead ReadBoundedFile(const std::string &path, uint64_t maxBytes, std::string &text);

// ReadBoundedFile, logging a refusal as "<what> '<path>' ...": a file past
// the limit or no regular file. A file that is missing is not logged here.
BoundedRead ReadBoundedFile(const std::string &path, uint64_t maxBytes, std::string &text, const char *what);

// For a file that another reader (the engine) reads whole: false, and the
// refusal logged as above, when the file is larger than maxBytes or no
// regular file; true otherwise, a missing file included (its reader says so).
bool FileWithinLimit(const std::string &path, uint64_t maxBytes, const char *what);
