#pragma once

#include <string>

namespace vyn_test
{

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the test
// process (one test, when the runner gives each its own process) and removes
// it at exit. Returns the folder.
const std::string &UseTemporaryHome();

// Folder of the test's fixture files (<folder>/tests/data).
std::string DataPath(const std::string &name);

} // namespace vyn_test
