#pragma once

// Writing and reading the small files the importer tests work on, and the
// fixture of the tests that run the importers themselves.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <util/bmem.h>
#include <util/platform.h>
#include <vyn.h>

#include "importers/importers.hpp"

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

// The "name" of each record, in order; a record without a text name throws.
inline std::vector<std::string> Names(const nlohmann::json &records)
{
    std::vector<std::string> names;
    for (const nlohmann::json &record : records)
        names.push_back(record.at("name").get<std::string>());
    return names;
}

// A running engine with the registry filled, and a folder (base, ending in
// "/") for the files a test writes.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        ImportersInit();
        ASSERT_TRUE(dir.isValid());
        base = dir.path().toStdString() + "/";
    }
    void TearDown() override
    {
        importers.clear();
        vyn_shutdown();
    }

    QTemporaryDir dir;
    std::string base;
};

} // namespace importer_test
