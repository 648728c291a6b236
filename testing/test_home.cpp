#include "test_home.hpp"

#include "build_location.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// Generated for every test executable by vyn_add_test: "NAME=value" entries,
// and "NAME=path" entries whose paths are relative to the executable's folder.
extern const char *const vyn_test_environment[];
extern const char *const vyn_test_paths[];

namespace vyn_test
{

namespace
{

// A value set from outside (a developer's shell) wins.
void SetDefault(const std::string &entry, bool path)
{
    size_t eq = entry.find('=');
    std::string value = entry.substr(eq + 1);
    if (path)
        value = BesideExecutable(value);
    setenv(entry.substr(0, eq).c_str(), value.c_str(), 0);
}

void ApplyTestEnvironment()
{
    static const bool applied = [] {
        for (const char *const *entry = vyn_test_environment; *entry; entry++)
            SetDefault(*entry, false);
        for (const char *const *entry = vyn_test_paths; *entry; entry++)
            SetDefault(*entry, true);
        return true;
    }();
    (void)applied;
}

struct TemporaryHome {
    std::string path;
    // A test run in a process of its own gets its folder from the runner,
    // which removes it however the process ends.
    bool owned = false;

    TemporaryHome()
    {
        ApplyTestEnvironment();
        if (const char *given = getenv("VYN_TEST_HOME"); given && *given) {
            path = given;
            // A program the test starts (the test program again, for a test
            // that needs a process of its own) gets a folder of its own.
            unsetenv("VYN_TEST_HOME");
        } else {
            std::string tmpl = (std::filesystem::temp_directory_path() / "vyn-test-XXXXXX").string();
            if (!mkdtemp(tmpl.data()))
                throw std::runtime_error("cannot create a temporary HOME");
            path = tmpl;
            owned = true;
        }
        std::filesystem::create_directories(path + "/.config");
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
    }

    ~TemporaryHome()
    {
        std::error_code ec;
        if (owned)
            std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::string &UseTemporaryHome()
{
    static TemporaryHome home;
    return home.path;
}

const char *Location(const char *name)
{
    ApplyTestEnvironment();
    const char *value = getenv(name);
    if (!value || !*value) {
        fprintf(stderr, "%s is not set: give it to the test with vyn_test_paths\n", name);
        abort();
    }
    return value;
}

std::string DataPath(const std::string &name)
{
    const char *dir = getenv("VYN_TEST_DATA_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

} // namespace vyn_test
