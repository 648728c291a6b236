/*
 * Reads files whole within a byte limit. Look stats the path, following links; Read refuses a
 * missing, non-regular or oversized file before opening it. After opening, it checks the
 * descriptor again and counts bytes while reading, so a file that changes after the stat is still
 * caught. One ReadBoundedFile logs refusals through LogRefusal; FileWithinLimit runs only the stat
 * checks.
 */
#include "shell/bounded_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <util/base.h>

#include "shell/log_file.hpp"

namespace
{

void LogRefusal(BoundedRead result, const std::string &path, uint64_t size, uint64_t maxBytes, const char *what)
{
    // Only TooLarge and NotRegular are logged. For TooLarge, size is either the stat size or the
    // bytes counted when reading stopped.
    if (result == BoundedRead::TooLarge)
        LogForLogFile(LOG_WARNING, "%s '%s' is %llu bytes or more, past the limit of %llu bytes; it is not read", what,
                      path.c_str(), static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxBytes));
    else if (result == BoundedRead::NotRegular)
        LogForLogFile(LOG_WARNING, "%s '%s' is not a regular file; it is not read", what, path.c_str());
}

// The file's size (through any links) and whether it is a regular file;
// false when there is no such file.
bool Look(const std::string &path, uint64_t &size, bool &regular)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    regular = S_ISREG(st.st_mode);
    // A non-regular file reports size 0, since its st_size means nothing for this limit.
    size = regular ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

BoundedRead Read(const std::string &path, uint64_t maxBytes, std::string &text, uint64_t &size)
{
    text.clear();
    bool regular = false;
    if (!Look(path, size, regular))
        return BoundedRead::Failed;
    if (!regular)
        return BoundedRead::NotRegular;
    if (size > maxBytes)
        return BoundedRead::TooLarge;

    // Opened without waiting, in case it became something else since.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return BoundedRead::Failed;
    struct stat st;
    // fstat on the open descriptor catches a path replaced by something else after the stat.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return BoundedRead::NotRegular;
    }
    // Reserves the stat size only when it is within the limit; a file that grew past it reserves
    // nothing and grows as read.
    text.reserve(static_cast<size_t>(st.st_size) <= maxBytes ? static_cast<size_t>(st.st_size) : 0);
    char buffer[16384];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        // A read interrupted by a signal is retried, not treated as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            text.clear();
            return BoundedRead::Failed;
        }
        if (got == 0)
            break;
        // With a 4 MiB limit (4,194,304 bytes), holding 4,190,000 bytes and receiving 16,384 more
        // makes 4,206,384, which is over the limit: TooLarge, with size 4,206,384.
        if (text.size() + static_cast<size_t>(got) > maxBytes) {
            close(fd);
            size = text.size() + static_cast<size_t>(got);
            text.clear();
            // Releases the buffer as well as emptying it, so a refused file leaves no large
            // allocation behind.
            text.shrink_to_fit();
            return BoundedRead::TooLarge;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    // The byte order mark is removed after reading, so its 3 bytes still count toward the limit.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return BoundedRead::Read;
}

} // namespace

BoundedRead ReadBoundedFile(const std::string &path, uint64_t maxBytes, std::string &text)
{
    uint64_t size = 0;
    return Read(path, maxBytes, text, size);
}

BoundedRead ReadBoundedFile(const std::string &path, uint64_t maxBytes, std::string &text, const char *what)
{
    uint64_t size = 0;
    BoundedRead result = Read(path, maxBytes, text, size);
    LogRefusal(result, path, size, maxBytes, what);
    return result;
}

bool FileWithinLimit(const std::string &path, uint64_t maxBytes, const char *what)
{
    uint64_t size = 0;
    bool regular = false;
    // A missing file passes; its own reader reports it.
    if (!Look(path, size, regular))
        return true;
    BoundedRead result = !regular          ? BoundedRead::NotRegular
                         : size > maxBytes ? BoundedRead::TooLarge
                                           : BoundedRead::Read;
    LogRefusal(result, path, size, maxBytes, what);
    return result == BoundedRead::Read;
}
