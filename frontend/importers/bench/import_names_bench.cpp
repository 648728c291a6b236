// How every importer scales with the number of sources: collections of
// 2,000 and 16,000 sources, once under distinct names and once all under
// one name, so that every source but the first needs a new unique name.
// Each item of the collection shows one of the sources again, found by its
// identifier (Streamlabs, XSplit), as the n-th of its name (this program's
// own collections, whose items also keep show and hide keys under the name)
// or as a scene's own (the predecessor's, whose scenes share the name too).
// The plain baseline reads and parses the same file (the XSplit one as XML,
// the predecessor's into its tree), which takes time linear in its size:
// importers that scale linearly keep each ratio the same at both sizes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QDomDocument>
#include <QString>

#include <util/platform.h>

#include "importers/classic_importer.hpp"
#include "importers/importers.hpp"
#include "importers/sl_importer.hpp"
#include "importers/studio_importer.hpp"
#include "importers/xsplit_importer.hpp"

namespace
{

namespace fs = std::filesystem;

// A folder for the benchmark's files, removed when the program ends.
class BenchFolder
{
public:
    BenchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vyn-import-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~BenchFolder()
    {
        std::error_code error;
        if (!path.empty())
            fs::remove_all(path, error);
    }

    std::string path;
};

BenchFolder folder;

std::string SourceName(int i, bool sameName)
{
    return sameName ? "X" : "Source " + std::to_string(i);
}

// Sources, then one scene with an item for each source.
std::string SLCollection(int sources, bool sameName)
{
    std::string text = "{\"nodeType\": \"RootNode\", \"sources\": {\"items\": [";
    for (int i = 0; i < sources; i++) {
        text += i ? ",\n" : "\n";
        text += "{\"id\": \"s" + std::to_string(i) + "\", \"type\": \"image_source\", \"name\": \"" +
                SourceName(i, sameName) + "\", \"settings\": {\"file\": \"x.png\"}}";
    }
    text += "]}, \"scenes\": {\"items\": [{\"id\": \"scene\", \"name\": \"Scene\", \"sceneItems\": {\"items\": [";
    for (int i = 0; i < sources; i++) {
        text += i ? ",\n" : "\n";
        text += "{\"sourceId\": \"s" + std::to_string(i) + "\", \"x\": 0, \"y\": 0, \"visible\": true}";
    }
    text += "]}}]}}\n";
    return text;
}

// One placement whose items make the sources, then one whose items show
// them again.
std::string XSplitConfiguration(int sources, bool sameName)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n";
    for (int placement = 0; placement < 2; placement++) {
        text +=
            "<placement name=\"Scene " + std::to_string(placement) + "\" id=\"p" + std::to_string(placement) + "\">\n";
        for (int i = 0; i < sources; i++)
            text += "<item srcid=\"s" + std::to_string(i) + "\" cname=\"" + SourceName(i, sameName) +
                    "\" type=\"4\" item=\"x.png\" pos_left=\"0\" pos_top=\"0\" pos_right=\"1\" pos_bottom=\"1\" "
                    "visible=\"1\"/>\n";
        text += "</placement>\n";
    }
    text += "</configuration>\n";
    return text;
}

// Sources, then one scene with an item for each source, which keeps a show
// key for it.
std::string StudioCollection(int sources, bool sameName)
{
    std::string text = "{\"name\": \"Bench\", \"current_scene\": \"Scene\", \"sources\": [";
    std::string items;
    std::string hotkeys;
    for (int i = 0; i < sources; i++) {
        std::string name = SourceName(i, sameName);
        text += "\n{\"id\": \"image_source\", \"name\": \"" + name + "\", \"settings\": {\"file\": \"x.png\"}},";
        items += std::string(i ? ",\n" : "\n") + "{\"name\": \"" + name + "\", \"id\": " + std::to_string(i + 1) + "}";
        if (!sameName || i == 0) {
            hotkeys +=
                std::string(i ? ",\n" : "\n") + "\"libvyn.show_scene_item." + name + "\": [{\"key\": \"VYN_KEY_1\"}]";
        }
    }
    text += "\n{\"id\": \"scene\", \"name\": \"Scene\", \"hotkeys\": {" + hotkeys + "}, \"settings\": {\"items\": [" +
            items + "]}}]}\n";
    return text;
}

// A scene per source, the scenes named like the sources when all share one
// name.
std::string ClassicScenes(int sources, bool sameName)
{
    std::string text = "scenes : {\r\n";
    for (int i = 0; i < sources; i++) {
        std::string name = SourceName(i, sameName);
        text += "  " + (sameName ? name : "Scene " + std::to_string(i)) + " : {\r\n    class : Scene\r\n" +
                "    sources : {\r\n      " + name + " : {\r\n        class : BitmapImageSource\r\n" +
                "        data : {\r\n          path : x.png\r\n        }\r\n      }\r\n    }\r\n  }\r\n";
    }
    text += "}\r\n";
    return text;
}

std::string WriteInput(const std::string &name, const std::string &text)
{
    std::string path = folder.path + "/" + name;
    if (folder.path.empty() || !os_quick_write_utf8_file(path.c_str(), text.c_str(), text.size(), false))
        return std::string();
    return path;
}

size_t ImportedSources(const Importer &importer, const std::string &path)
{
    std::string name = "Bench";
    nlohmann::json out;
    if (importer.ImportScenes(path, name, out) != Ok)
        return 0;
    return JsonMember(out, "sources").size();
}

// Reads and parses a JSON collection, which holds as many records as it
// should or is not the benchmark's.
void JsonBaseline(benchmark::State &state, const std::string &path, size_t records,
                  size_t (*count)(const nlohmann::json &root))
{
    for (auto _ : state) {
        std::string text;
        nlohmann::json root;
        if (!ReadImportFile(path, text) || !ParseImportJson(text, root) || count(root) != records) {
            state.SkipWithError("the collection did not parse");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
}

void SLBaseline(benchmark::State &state, const std::string &path, int sources)
{
    JsonBaseline(state, path, size_t(sources),
                 [](const nlohmann::json &root) { return JsonMember(JsonMember(root, "sources"), "items").size(); });
}

void XSplitBaseline(benchmark::State &state, const std::string &path, int sources)
{
    for (auto _ : state) {
        std::string text;
        QDomDocument document;
        if (!ReadImportFile(path, text) ||
            !document.setContent(QString::fromUtf8(text.data(), (qsizetype)text.size())) ||
            document.documentElement().firstChildElement("placement").childNodes().size() != sources) {
            state.SkipWithError("the configuration did not parse");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
}

// The sources and the scene.
void StudioBaseline(benchmark::State &state, const std::string &path, int sources)
{
    JsonBaseline(state, path, size_t(sources) + 1,
                 [](const nlohmann::json &root) { return JsonMember(root, "sources").size(); });
}

void ClassicBaseline(benchmark::State &state, const std::string &path, int sources)
{
    for (auto _ : state) {
        std::string text;
        if (!ReadImportFile(path, text) ||
            JsonMember(ReadClassicConfig(text, "Bench"), "scenes").size() != size_t(sources)) {
            state.SkipWithError("the scenes were not read");
            break;
        }
    }
}

// A record per source and one per scene, or the import lost some.
void Import(benchmark::State &state, const Importer *importer, const std::string &path, size_t records)
{
    for (auto _ : state) {
        if (ImportedSources(*importer, path) != records) {
            state.SkipWithError("the import lost sources");
            break;
        }
    }
}

// How one importer's files are made and read plainly, and how many records
// its import of n sources makes.
struct ImporterBench {
    const char *group;
    const char *extension;
    const Importer *importer;
    std::string (*input)(int sources, bool sameName);
    void (*baseline)(benchmark::State &, const std::string &, int);
    size_t extraRecords;
    int recordsPerSource;
};

void Register(const ImporterBench &bench, int sources)
{
    const std::string stem = bench.group + std::to_string(sources);

    for (bool sameName : {false, true}) {
        std::string path =
            WriteInput(stem + (sameName ? "-same" : "-distinct") + bench.extension, bench.input(sources, sameName));
        if (!sameName) {
            benchmark::RegisterBenchmark((stem + "/baseline").c_str(), bench.baseline, path, sources)
                ->Unit(benchmark::kMillisecond);
        }
        size_t records = size_t(sources) * size_t(bench.recordsPerSource) + bench.extraRecords;
        benchmark::RegisterBenchmark((stem + (sameName ? "/same_name" : "/distinct_names")).c_str(), Import,
                                     bench.importer, path, records)
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = [] {
    static const SLImporter sl;
    static const XSplitImporter xsplit;
    static const StudioImporter studio;
    static const ClassicImporter classic;
    const ImporterBench benches[] = {
        {"SLImport", ".json", &sl, SLCollection, SLBaseline, 1, 1},
        {"XSplitImport", ".xml", &xsplit, XSplitConfiguration, XSplitBaseline, 2, 1},
        {"StudioImport", ".json", &studio, StudioCollection, StudioBaseline, 1, 1},
        {"ClassicImport", ".xconfig", &classic, ClassicScenes, ClassicBaseline, 0, 2},
    };
    for (const ImporterBench &bench : benches)
        for (int sources : {2000, 16000})
            Register(bench, sources);
    return true;
}();

} // namespace
