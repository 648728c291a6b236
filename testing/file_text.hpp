#pragma once

// A whole file's bytes as text, for checks of what was written.

#include <fstream>
#include <sstream>
#include <string>

namespace vyn_test
{

inline std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace vyn_test
