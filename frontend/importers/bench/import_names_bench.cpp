// How the Streamlabs and XSplit importers scale with the number of sources:
// collections of 2,000 and 16,000 sources, once under distinct names and
// once all under one name, so that every source but the first needs a new
// unique name. Each item of the collection shows one of the sources again,
// found by its identifier. The plain baseline reads and parses the same file
// (the XSplit one as XML), which takes time linear in its size: importers
// that scale linearly keep each ratio the same at both sizes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QDomDocument>
#include <QString>

#include <util/platform.h>

#include "importers/importers.hpp"
#include "importers/sl_importer.hpp"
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

void SLBaseline(benchmark::State &state, const std::string &path, int sources)
{
    for (auto _ : state) {
        std::string text;
        nlohmann::json root;
        if (!ReadImportFile(path, text) || !ParseImportJson(text, root) ||
            JsonMember(JsonMember(root, "sources"), "items").size() != size_t(sources)) {
            state.SkipWithError("the collection did not parse");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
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

void Register(const char *group, int sources)
{
    static const SLImporter sl;
    static const XSplitImporter xsplit;
    const bool isSL = std::string(group) == "SLImport";
    const std::string size = std::to_string(sources);
    const std::string stem = group + size;

    for (bool sameName : {false, true}) {
        std::string text = isSL ? SLCollection(sources, sameName) : XSplitConfiguration(sources, sameName);
        std::string path = WriteInput(stem + (sameName ? "-same" : "-distinct") + (isSL ? ".json" : ".xml"), text);
        if (!sameName) {
            benchmark::RegisterBenchmark((stem + "/baseline").c_str(), isSL ? SLBaseline : XSplitBaseline, path,
                                         sources)
                ->Unit(benchmark::kMillisecond);
        }
        const Importer *importer = isSL ? static_cast<const Importer *>(&sl) : &xsplit;
        size_t records = size_t(sources) + (isSL ? 1 : 2);
        benchmark::RegisterBenchmark((stem + (sameName ? "/same_name" : "/distinct_names")).c_str(), Import, importer,
                                     path, records)
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = [] {
    for (const char *group : {"SLImport", "XSplitImport"})
        for (int sources : {2000, 16000})
            Register(group, sources);
    return true;
}();

} // namespace
