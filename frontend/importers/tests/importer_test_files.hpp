#pragma once

// Writing and reading the small files the importer tests work on.

#include <gtest/gtest.h>

#include <string>

#include <util/bmem.h>
#include <util/platform.h>

namespace importer_test
{

inline void WriteText(const std::string &path, const std::string &text)
{
    ASSERT_TRUE(os_quick_write_utf8_file(path.c_str(), text.c_str(), text.size(), false)) << path;
}

// The file's text; empty when it cannot be read.
inline std::string ReadText(const std::string &path)
{
    char *text = os_quick_read_utf8_file(path.c_str());
    std::string result = text ? text : "";
    bfree(text);
    return result;
}

} // namespace importer_test
