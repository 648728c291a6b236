#pragma once

// Tests that read pixels back from the X server share one screen with every
// other test ctest runs at the same time. A window of one test lying over
// another's spoils what the other grabs, so these tests take this lock for
// as long as their windows are up. The lock is a file lock: it is released
// when the process ends, however it ends.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vyn_test
{

class XScreenLock
{
public:
    XScreenLock()
    {
        const char *display = std::getenv("DISPLAY");
        std::string path = std::string("/tmp/vyn-test-x-screen") + (display ? display : "") + ".lock";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~XScreenLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    XScreenLock(const XScreenLock &) = delete;
    XScreenLock &operator=(const XScreenLock &) = delete;

private:
    int fd = -1;
};

} // namespace vyn_test
