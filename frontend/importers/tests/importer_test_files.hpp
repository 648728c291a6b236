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

// A generated file, and the line at which it first nests deeper than the
// importers read (0 when it does not).
struct NestedFile {
    std::string text;
    int tooDeepAt = 0;
};

// Builds a file line by line, counting the levels its lines open.
class NestedLines
{
public:
    void Open(const std::string &line)
    {
        Add(line);
        if (++depth > MaxImportDepth && file.tooDeepAt == 0)
            file.tooDeepAt = lines;
    }
    void Close(const std::string &line)
    {
        Add(line);
        depth--;
    }
    void Add(const std::string &line)
    {
        file.text += line + end;
        lines++;
    }

    NestedFile file;
    std::string end = "\r\n";

private:
    int lines = 0;
    int depth = 0;
};

// A predecessor's scene file of scenes nested that deep: scene "S<i>" holds
// the text source "T<i>" (its text "t<i>") and then scene "S<i+1>".
inline NestedFile NestedClassicScenes(int scenes)
{
    NestedLines file;
    file.Open("scenes : {");
    for (int i = 0; i < scenes; i++) {
        const std::string n = std::to_string(i);
        file.Open("S" + n + " : {");
        file.Add("class : Scene");
        file.Open("sources : {");
        file.Open("T" + n + " : {");
        file.Add("class : TextSource");
        file.Open("data : {");
        file.Add("text : t" + n);
        file.Close("}");
        file.Close("}");
    }
    for (int i = 0; i < scenes; i++) {
        file.Close("}");
        file.Close("}");
    }
    file.Close("}");
    return file.file;
}

// An XSplit configuration of one placement "A" holding one image item, whose
// element holds elements nested that many levels below it.
inline NestedFile NestedXSplitItem(int levels)
{
    NestedLines file;
    file.end = "\n";
    file.Add(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    file.Open("<configuration>");
    file.Open(R"(<placement name="A" id="p0">)");
    file.Open(R"(<item type="4" srcid="s0" cname="Logo" item="logo.png" visible="1">)");
    for (int i = 0; i < levels; i++)
        file.Open("<x>");
    for (int i = 0; i < levels; i++)
        file.Close("</x>");
    file.Close("</item>");
    file.Close("</placement>");
    file.Close("</configuration>");
    return file.file;
}

// Writes the file at path and imports it through the registry as a file of
// the program: a file that nests too deep is refused and the line where it
// does is known. The collection; null for a refused file.
inline nlohmann::json ImportNestedFile(const std::string &path, const NestedFile &file, const char *program)
{
    WriteText(path, file.text);
    EXPECT_EQ(DetectProgram(path), program);
    nlohmann::json out;
    std::string name;
    int result = ImportSC(path, name, out);
    EXPECT_EQ(ImportTooDeepAt(path), file.tooDeepAt);
    if (file.tooDeepAt != 0) {
        EXPECT_EQ(result, ParseError);
        EXPECT_TRUE(out.is_null());
        return nullptr;
    }
    EXPECT_EQ(result, Ok);
    return out;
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
