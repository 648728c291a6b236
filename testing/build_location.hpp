#pragma once

// Test and benchmark programs find the files the build put beside them from
// their own folder: no absolute path of the tree is compiled into them, so
// their objects are the same in every clone and the compiler cache hits.

#include <filesystem>
#include <string>

namespace vyn_test
{

// A path relative to the folder of the running program, made absolute.
inline std::string BesideExecutable(const std::string &relative)
{
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (program.parent_path() / relative).lexically_normal().string();
}

} // namespace vyn_test
