#include "test_home.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// Generated for every test executable by vyn_add_test: "NAME=value" entries.
extern const char *const vyn_test_environment[];

namespace vyn_test
{

namespace
{

void ApplyTestEnvironment()
{
    for (const char *const *entry = vyn_test_environment; *entry; entry++) {
        std::string text = *entry;
        size_t eq = text.find('=');
        // A value set from outside (a developer's shell) wins.
        setenv(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str(), 0);
    }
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

std::string DataPath(const std::string &name)
{
    const char *dir = getenv("VYN_TEST_DATA_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

} // namespace vyn_test
