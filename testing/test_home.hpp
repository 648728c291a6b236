#pragma once

#include <string>

namespace vyn_test
{

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the test
// process (one test, when the runner gives each its own process) and removes
// it at exit. Returns the folder.
const std::string &UseTemporaryHome();

// A file or folder of the build or source tree given to the test executable
// with vyn_test_paths (cmake/VynTesting.cmake), by its variable's name.
// Aborts the test program when the executable was not given it.
const char *Location(const char *name);

// Folder of the test's fixture files (<folder>/tests/data).
std::string DataPath(const std::string &name);

} // namespace vyn_test
