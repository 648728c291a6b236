// Fails the test that changes the environment while other threads run.
// setenv and unsetenv move the environment while another thread's getenv may
// be reading it (the engine's threads, Qt's, the graphics driver's), which
// crashes at random on a busy machine: tests set their variables before any
// thread starts, or use the stand-ins' test hooks. Every test program links
// these in place of the C library's. Only the test program's own calls are
// judged: what a library does to the environment (an interpreter that starts)
// is not the tests' to change.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Threads of the process now (the sanitizers' own included).
int ThreadCount()
{
    FILE *status = fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    int threads = -1;
    while (fgets(line, sizeof(line), status)) {
        if (strncmp(line, "Threads:", 8) == 0) {
            threads = atoi(line + 8);
            break;
        }
    }
    fclose(status);
    return threads;
}

// Before main: the threads a process has of its own (a sanitizer's).
const int threadsAtStart = ThreadCount();

// Whether `address` lies in the test program itself rather than a library.
bool InTestProgram(const void *address)
{
    Dl_info self = {}, caller = {};
    return dladdr(reinterpret_cast<const void *>(&ThreadCount), &self) != 0 && dladdr(address, &caller) != 0 &&
           self.dli_fbase == caller.dli_fbase;
}

void CheckNoOtherThread(const char *call, const char *name, const void *caller)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps a thread of its own, started when it sees fit,
    // that the count cannot tell apart; the other builds run the same tests.
    return;
#endif
    if (!InTestProgram(caller))
        return;
    const int threads = ThreadCount();
    if (threads < 0 || threads <= threadsAtStart)
        return;
    const std::string what = std::string(call) + "(\"" + (name ? name : "") + "\") while " +
                             std::to_string(threads - threadsAtStart) +
                             " other threads run: set the variable before any thread starts, or use a test hook";
    if (testing::UnitTest::GetInstance()->current_test_info()) {
        ADD_FAILURE() << what;
        return;
    }
    fprintf(stderr, "%s\n", what.c_str());
    abort();
}

template <typename Function> Function Next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int setenv(const char *name, const char *value, int overwrite)
{
    CheckNoOtherThread("setenv", name, __builtin_return_address(0));
    static const auto next = Next<int (*)(const char *, const char *, int)>("setenv");
    return next(name, value, overwrite);
}

extern "C" int unsetenv(const char *name)
{
    CheckNoOtherThread("unsetenv", name, __builtin_return_address(0));
    static const auto next = Next<int (*)(const char *)>("unsetenv");
    return next(name);
}

extern "C" int putenv(char *string)
{
    CheckNoOtherThread("putenv", string, __builtin_return_address(0));
    static const auto next = Next<int (*)(char *)>("putenv");
    return next(string);
}
