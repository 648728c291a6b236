#pragma once

// A Lua script run through the library for a benchmark: the engine and the
// library start, the script's text is written to a file of its own and
// loaded, and all of it goes with the object.

#include <filesystem>
#include <fstream>
#include <string>

#include <vyn.h>
#include <vyn-scripting.h>

class BenchScript
{
public:
    // `file`: the script's file name in the temporary folder.
    BenchScript(const std::string &file, const std::string &text)
    {
        engineStarted = vyn_startup("en-US", nullptr, nullptr);
        if (!engineStarted || !vyn_scripting_load())
            return;
        path = std::filesystem::temp_directory_path() / file;
        {
            std::ofstream out(path);
            out << text;
        }
        script = vyn_script_create(path.c_str(), nullptr);
        settings = vyn_script_get_settings(script);
    }

    ~BenchScript()
    {
        if (script) {
            vyn_data_release(settings);
            vyn_script_destroy(script);
            vyn_scripting_unload();
            std::filesystem::remove(path);
        }
        if (engineStarted)
            vyn_shutdown();
    }

    BenchScript(const BenchScript &) = delete;
    BenchScript &operator=(const BenchScript &) = delete;

    // Null when the engine or the library did not start.
    vyn_script_t *script = nullptr;
    // The script's settings (a reference of the object's own).
    vyn_data_t *settings = nullptr;

private:
    bool engineStarted = false;
    std::filesystem::path path;
};
