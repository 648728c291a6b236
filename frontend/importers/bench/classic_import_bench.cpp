// How the predecessor's scene reader scales with a label repeated on many
// lines: 16,000 values under one label against as many lines under distinct
// labels (the plain baseline, read the same way). Linear reading keeps the
// ratio near 1 at every size.

#include <benchmark/benchmark.h>

#include <string>

#include "importers/classic_importer.hpp"

namespace
{

// One scene with one slideshow whose data block holds `lines` values.
std::string SceneText(int lines, bool repeated)
{
    std::string text = "scenes : {\r\n  Scene : {\r\n    class : Scene\r\n    sources : {\r\n      Slides : {\r\n"
                       "        class : BitmapTransitionSource\r\n        data : {\r\n";
    for (int i = 0; i < lines; i++) {
        std::string n = std::to_string(i);
        text +=
            repeated ? "          bitmap : file" + n + ".png\r\n" : "          bitmap" + n + " : file" + n + ".png\r\n";
    }
    text += "        }\r\n      }\r\n    }\r\n  }\r\n}\r\n";
    return text;
}

// The number of values the reader kept, to check both sides did the same work.
size_t ValuesRead(const nlohmann::json &tree, bool repeated)
{
    const nlohmann::json &data = tree["scenes"][0]["sources"][0]["data"];
    return repeated ? data["bitmap"].size() : data.size();
}

void Read(benchmark::State &state, bool repeated)
{
    const int lines = int(state.range(0));
    const std::string text = SceneText(lines, repeated);
    for (auto _ : state) {
        nlohmann::json tree = ReadClassicConfig(text, "Bench");
        if (ValuesRead(tree, repeated) != size_t(lines)) {
            state.SkipWithError("the reader lost values");
            break;
        }
        benchmark::DoNotOptimize(tree);
    }
}

void Baseline(benchmark::State &state)
{
    Read(state, false);
}

void Repeated(benchmark::State &state)
{
    Read(state, true);
}

} // namespace

BENCHMARK(Baseline)->Name("ClassicRead/baseline")->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(Repeated)->Name("ClassicRead/repeated_label")->Arg(16000)->Unit(benchmark::kMillisecond);
