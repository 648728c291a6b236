/* Settings objects and ini files against plain baselines:
 *   Json*   - a 5 MB settings tree: vyn_data_t against nlohmann parse/dump of
 *             the same text (with the same file reads and writes around it);
 *   Config* - a 2,000-key ini file: config_t against reading the bytes and
 *             splitting them into key/value pairs, and against a safe write
 *             of the same bytes.
 * Saves on both sides are safe writes: synced temporary file, rename. */

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.hpp"

#include <data/vyn-data.h>
#include <nlohmann/json.hpp>
#include <util/config-file.h>

namespace
{

using bench_files::BenchFolder;
using bench_files::ReadAll;
using bench_files::WriteSafely;

/* A scene collection of about 5 MB: sources with settings, filters and
 * hotkeys, scenes with items. */
vyn_data_t *MakeSettingsTree()
{
    // Every object and array created below is released by this function right after it is
    // attached, so the only reference handed back is root's, which the caller must release.
    vyn_data_t *root = vyn_data_create();
    vyn_data_set_string(root, "name", "Benchmark collection");
    vyn_data_set_string(root, "current_scene", "Scene 0");
    vyn_data_array_t *sources = vyn_data_array_create();
    // 4200 sources, each with a nested settings object, a font object, two filters and a hotkeys
    // object.
    for (int i = 0; i < 4200; i++) {
        vyn_data_t *src = vyn_data_create();
        std::string name = "Source " + std::to_string(i) + " \xC3\xA4\xC3\xB6";
        vyn_data_set_string(src, "name", name.c_str());
        // Non-zero remainders pick "image_source", so two of every three sources are images: i =
        // 0, 3, 6 get "text_ft2_source".
        vyn_data_set_string(src, "id", i % 3 ? "image_source" : "text_ft2_source");
        // The literal 100000000000 is wider than int, so the sum is done in long and gives a
        // twelve-digit suffix: 100000000000 for i = 0 up to 100000004199 for i = 4199.
        vyn_data_set_string(src, "uuid", ("5b2e8c1a-0000-4000-8000-" + std::to_string(100000000000 + i)).c_str());
        vyn_data_set_int(src, "mixers", 255);
        // 1/(i+1) gives fractions such as 0.5, 0.333… and 0.25, so the writers must print doubles
        // that do not end after a few digits.
        vyn_data_set_double(src, "volume", 1.0 / (i + 1));
        // Odd i gives true, so enabled alternates from source to source.
        vyn_data_set_bool(src, "enabled", i % 2);
        vyn_data_set_bool(src, "muted", false);

        vyn_data_t *settings = vyn_data_create();
        vyn_data_set_string(settings, "file", ("/home/user/Pictures/overlay_" + std::to_string(i) + ".png").c_str());
        // The newline, quotes and tab must be escaped when saved and unescaped when loaded.
        vyn_data_set_string(settings, "text", "Line one\nLine \"two\" with a tab\t");
        // 0xFF00FF00 is 4278255360, above the 32-bit signed maximum, so this value needs a 64-bit
        // integer all the way through save and load.
        vyn_data_set_int(settings, "color", 0xFF00FF00LL + i);
        vyn_data_set_double(settings, "opacity", 0.75);
        vyn_data_t *font = vyn_data_create();
        vyn_data_set_string(font, "face", "Sans Serif");
        // The size cycles through 48..67.
        vyn_data_set_int(font, "size", 48 + i % 20);
        vyn_data_set_string(font, "style", "Regular");
        vyn_data_set_obj(settings, "font", font);
        vyn_data_release(font);
        vyn_data_set_obj(src, "settings", settings);
        vyn_data_release(settings);

        vyn_data_array_t *filters = vyn_data_array_create();
        // Filter 0 is "Crop/Pad" with gamma 0.0, filter 1 is "Color Correction" with gamma 0.1.
        for (int f = 0; f < 2; f++) {
            vyn_data_t *filter = vyn_data_create();
            vyn_data_set_string(filter, "name", f ? "Color Correction" : "Crop/Pad");
            vyn_data_set_bool(filter, "enabled", true);
            vyn_data_t *fs = vyn_data_create();
            vyn_data_set_double(fs, "gamma", 0.1 * f);
            vyn_data_set_int(fs, "left", 12);
            vyn_data_set_int(fs, "right", 8);
            vyn_data_set_obj(filter, "settings", fs);
            vyn_data_release(fs);
            vyn_data_array_push_back(filters, filter);
            vyn_data_release(filter);
        }
        vyn_data_set_array(src, "filters", filters);
        vyn_data_array_release(filters);

        vyn_data_t *hotkeys = vyn_data_create();
        // The same empty array is handed to both hotkey names before this function drops its own
        // reference.
        vyn_data_array_t *bindings = vyn_data_array_create();
        vyn_data_set_array(hotkeys, "libvyn.mute", bindings);
        vyn_data_set_array(hotkeys, "libvyn.unmute", bindings);
        vyn_data_array_release(bindings);
        vyn_data_set_obj(src, "hotkeys", hotkeys);
        vyn_data_release(hotkeys);

        vyn_data_array_push_back(sources, src);
        vyn_data_release(src);
    }
    vyn_data_set_array(root, "sources", sources);
    vyn_data_array_release(sources);
    return root;
}

// Members initialise in declaration order, so tree and path exist before the constructor body
// saves the tree to path.
struct JsonFixture {
    vyn_data_t *tree = MakeSettingsTree();
    std::string path = BenchFolder() + "/collection.json";
    std::string text;   /* the tree as saved */
    nlohmann::json dom; /* the same, for the baselines */

    JsonFixture()
    {
        // text holds the bytes of the saved file, so every baseline parses exactly what the engine
        // wrote, and text.size() is the byte count used for throughput.
        vyn_data_save_json(tree, path.c_str());
        text = ReadAll(path);
        dom = nlohmann::json::parse(text);
    }
};

// The function-local static builds the fixture on the first call only, so the tree, file and DOM
// are made once and their cost falls before that benchmark's timed loop.
JsonFixture &Json()
{
    static JsonFixture fixture;
    return fixture;
}

void JsonLoadBaseline(benchmark::State &state)
{
    JsonFixture &f = Json();
    for (auto _ : state) {
        // The file is read on every iteration, so the baseline pays the same I/O as the engine's
        // file load.
        nlohmann::json parsed = nlohmann::json::parse(ReadAll(f.path));
        benchmark::DoNotOptimize(parsed);
    }
    // Bytes processed is iterations times the saved text's size, the same factor for all four file
    // benchmarks, so their MB/s figures compare directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.text.size());
}

void JsonLoadVynData(benchmark::State &state)
{
    JsonFixture &f = Json();
    for (auto _ : state) {
        vyn_data_t *data = vyn_data_create_from_json_file_safe(f.path.c_str(), "bak");
        if (!data)
            state.SkipWithError("load failed");
        vyn_data_release(data);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.text.size());
}

void JsonSaveBaseline(benchmark::State &state)
{
    JsonFixture &f = Json();
    // A separate file keeps the baseline from overwriting collection.json, which the load
    // benchmarks read.
    std::string out = BenchFolder() + "/baseline.json";
    // Each iteration serialises with a four-space indent and a trailing newline, then writes the
    // result safely, so both serialisation and the write are timed.
    for (auto _ : state)
        if (!WriteSafely(out, f.dom.dump(4) + "\n", "bak"))
            state.SkipWithError("save failed");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.text.size());
}

void JsonSaveVynData(benchmark::State &state)
{
    JsonFixture &f = Json();
    // Also kept apart from collection.json so the load benchmarks still read the fixture's
    // original file.
    std::string out = BenchFolder() + "/saved.json";
    for (auto _ : state)
        if (!vyn_data_save_json_safe(f.tree, out.c_str(), "tmp", "bak"))
            state.SkipWithError("save failed");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.text.size());
}

/* The same without files: text to tree and tree to text. */
void JsonParseBaseline(benchmark::State &state)
{
    JsonFixture &f = Json();
    for (auto _ : state) {
        // The parse and dump pairs set no bytes processed and report time only.
        nlohmann::json parsed = nlohmann::json::parse(f.text);
        benchmark::DoNotOptimize(parsed);
    }
}

void JsonParseVynData(benchmark::State &state)
{
    JsonFixture &f = Json();
    for (auto _ : state)
        vyn_data_release(vyn_data_create_from_json(f.text.c_str()));
}

void JsonDumpBaseline(benchmark::State &state)
{
    JsonFixture &f = Json();
    for (auto _ : state) {
        // Four-space indent, set against the engine's pretty-printed output below.
        std::string out = f.dom.dump(4);
        benchmark::DoNotOptimize(out);
    }
}

void JsonDumpVynData(benchmark::State &state)
{
    JsonFixture &f = Json();
    for (auto _ : state)
        benchmark::DoNotOptimize(vyn_data_get_json_pretty(f.tree));
}

/* ------------------------------------------------------------------------ */

struct ConfigFixture {
    std::string path = BenchFolder() + "/basic.ini";
    std::string text;
    config_t *config = nullptr;

    ConfigFixture()
    {
        // 20 sections of 100 keys give 2000 keys; key names repeat in every section but are unique
        // within one. k % 4 picks the value kind: 0 an integer 1000 + k*s (k = 4, s = 3 gives
        // 1012), 1 "true", 2 a path containing spaces, 3 "0.75".
        for (int s = 0; s < 20; s++) {
            text += "[Section" + std::to_string(s) + "]\n";
            for (int k = 0; k < 100; k++) {
                std::string key = "RecordingSetting" + std::to_string(k);
                switch (k % 4) {
                case 0:
                    text += key + "=" + std::to_string(1000 + k * s) + "\n";
                    break;
                case 1:
                    text += key + "=true\n";
                    break;
                case 2:
                    text += key + "=/home/user/Videos/recording folder " + std::to_string(k) + "\n";
                    break;
                default:
                    text += key + "=0.75\n";
                }
            }
            text += "\n";
        }
        // The constructor has no benchmark state to report through, so a failure ends the process.
        if (!WriteSafely(path, text))
            abort();
        // This open config is kept for ConfigSaveConfig, which saves it on every iteration.
        if (config_open(&config, path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            abort();
    }
};

ConfigFixture &Config()
{
    // Built on the first call, like Json().
    static ConfigFixture fixture;
    return fixture;
}

void ConfigLoadBaseline(benchmark::State &state)
{
    ConfigFixture &f = Config();
    for (auto _ : state) {
        std::string text = ReadAll(f.path);
        std::vector<std::pair<std::string, std::string>> pairs;
        size_t pos = 0;
        // The loop walks one line per pass; pos moves just past each '\n'.
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string::npos)
                nl = text.size();
            // The search can find an '=' on a later line. The eq < nl test keeps only an '=' on
            // the current line, so "[Section0]" and blank lines yield no pair, and npos (no '='
            // left) is never below nl.
            size_t eq = text.find('=', pos);
            if (eq < nl)
                pairs.emplace_back(text.substr(pos, eq - pos), text.substr(eq + 1, nl - eq - 1));
            // If the last line lacks a newline, nl is text.size(), so pos goes one past the end
            // and the loop stops.
            pos = nl + 1;
        }
        benchmark::DoNotOptimize(pairs);
    }
}

void ConfigLoadConfig(benchmark::State &state)
{
    ConfigFixture &f = Config();
    for (auto _ : state) {
        config_t *config = nullptr;
        // Each iteration opens and closes the file, so parsing and teardown are both timed.
        if (config_open(&config, f.path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            state.SkipWithError("open failed");
        config_close(config);
    }
}

void ConfigSaveBaseline(benchmark::State &state)
{
    ConfigFixture &f = Config();
    std::string out = BenchFolder() + "/baseline.ini";
    // The same bytes the fixture wrote, saved to their own file with no backup name.
    for (auto _ : state)
        if (!WriteSafely(out, f.text))
            state.SkipWithError("save failed");
}

void ConfigSaveConfig(benchmark::State &state)
{
    ConfigFixture &f = Config();
    // Saves the fixture's open config back to basic.ini each time, with "tmp" and nullptr as the
    // two names.
    for (auto _ : state)
        if (config_save_safe(f.config, "tmp", nullptr) != CONFIG_SUCCESS)
            state.SkipWithError("save failed");
}

} // namespace

// Real time is measured, so waits for file syncs and renames count. Json results are in
// milliseconds, Config results in microseconds.
BENCHMARK(JsonLoadBaseline)->Name("JsonLoad/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonLoadVynData)->Name("JsonLoad/vyn_data_file_safe")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonSaveBaseline)->Name("JsonSave/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonSaveVynData)->Name("JsonSave/vyn_data_save_safe")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonParseBaseline)->Name("JsonParse/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonParseVynData)->Name("JsonParse/vyn_data")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonDumpBaseline)->Name("JsonDump/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonDumpVynData)->Name("JsonDump/vyn_data")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConfigLoadBaseline)->Name("ConfigLoad/baseline")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ConfigLoadConfig)->Name("ConfigLoad/config_open")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ConfigSaveBaseline)->Name("ConfigSave/baseline")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ConfigSaveConfig)->Name("ConfigSave/config_save_safe")->Unit(benchmark::kMicrosecond)->UseRealTime();
