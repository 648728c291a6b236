/* Scene collections of 2,000 and 10,000 items through the engine, each item
 * showing an input of its own (video and audio, so each has its mute,
 * push-to-mute and push-to-talk hotkeys beside the item's show and hide
 * keys), 100 items a scene, the scenes written before the inputs:
 *   CollectionLoad<n>  - the file read and every source built and loaded;
 *                        baseline: the same file read and parsed by nlohmann;
 *   CollectionSave<n>  - every source saved and the file written safely;
 *                        baseline: the same JSON serialised by nlohmann and
 *                        written safely (synced temporary file, backup,
 *                        rename);
 *   CollectionClose<n> - every source removed and released and the engine
 *                        stopped (no baseline: its growth is what counts).
 * The runner prints each ratio to its baseline and how each time grows from
 * 2,000 to 10,000 items. CollectionMemory<n> reports the heap the loaded
 * collection holds per item once the engine is idle.
 *
 * Chains of groups nested 2,000 and 10,000 deep, each inside the last, in one
 * scene, with an input at the bottom:
 *   NestedGroupsBuild<n> - the chain built group by group;
 *   NestedGroupsLoad<n>  - the saved chain loaded as a collection is
 *                          (outermost first, as the engine saves it);
 *   NestedGroupsLoadInnerFirst<n> - the same records innermost first.
 * No baseline: what counts is how each grows from 2,000 to 10,000 levels. */

#include <benchmark/benchmark.h>

#include "../tests/collection_sources.hpp"
#include "bench_files.hpp"

#include <core/vyn-core.h>
#include <core/vyn-scene.h>
#include <core/vyn-source.h>
#include <data/vyn-data.h>
#include <nlohmann/json.hpp>
#include <util/bmem.h>

#include <malloc.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

namespace
{

using bench_files::BenchFolder;
using bench_files::ReadAll;
using bench_files::WriteSafely;

constexpr int kItemsPerScene = 100;
constexpr const char *kInputType = "bench_input";

struct Input {
    uint32_t width = 0;
    uint32_t height = 0;
};

void RegisterInputType()
{
    vyn_source_info info{};
    info.id = kInputType;
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO;
    info.get_name = [](void *) { return "Bench input"; };
    info.create = [](vyn_data_t *settings, vyn_source_t *) -> void * {
        auto *input = new Input;
        input->width = (uint32_t)vyn_data_get_int(settings, "width");
        input->height = (uint32_t)vyn_data_get_int(settings, "height");
        return input;
    };
    info.destroy = [](void *data) { delete static_cast<Input *>(data); };
    info.get_width = [](void *data) { return static_cast<Input *>(data)->width; };
    info.get_height = [](void *data) { return static_cast<Input *>(data)->height; };
    vyn_register_source(&info);
}

bool StartEngine()
{
    if (!vyn_startup("en-US", nullptr, nullptr))
        return false;
    RegisterInputType();
    return true;
}

vyn_data_t *InputRecord(const std::string &name, int i)
{
    vyn_data_t *record = vyn_data_create();
    vyn_data_set_string(record, "id", kInputType);
    vyn_data_set_string(record, "versioned_id", kInputType);
    vyn_data_set_string(record, "name", name.c_str());
    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_int(settings, "width", 320 + i % 7);
    vyn_data_set_int(settings, "height", 180 + i % 5);
    vyn_data_set_string(settings, "file", ("/home/user/Videos/clip " + std::to_string(i) + ".mp4").c_str());
    vyn_data_set_obj(record, "settings", settings);
    vyn_data_release(settings);
    vyn_data_set_double(record, "volume", 1.0 - (i % 10) / 20.0);
    vyn_data_set_int(record, "mixers", 1 + i % 63);
    return record;
}

vyn_data_t *SceneRecord(int scene, int items)
{
    vyn_data_t *record = vyn_data_create();
    vyn_data_set_string(record, "id", "scene");
    vyn_data_set_string(record, "versioned_id", "scene");
    vyn_data_set_string(record, "name", ("Scene " + std::to_string(scene)).c_str());
    vyn_data_t *settings = vyn_data_create();
    vyn_data_array_t *array = vyn_data_array_create();
    for (int i = 0; i < items; i++) {
        vyn_data_t *item = vyn_data_create();
        vyn_data_set_string(item, "name", ("Input " + std::to_string(scene) + "." + std::to_string(i)).c_str());
        vyn_data_set_int(item, "id", i + 1);
        vyn_data_set_bool(item, "visible", i % 4 != 0);
        vyn_data_t *pos = vyn_data_create();
        vyn_data_set_double(pos, "x", 10.0 * i);
        vyn_data_set_double(pos, "y", 5.0 * scene);
        vyn_data_set_obj(item, "pos", pos);
        vyn_data_release(pos);
        vyn_data_array_push_back(array, item);
        vyn_data_release(item);
    }
    vyn_data_set_array(settings, "items", array);
    vyn_data_array_release(array);
    vyn_data_set_int(settings, "id_counter", items);
    vyn_data_set_obj(record, "settings", settings);
    vyn_data_release(settings);
    return record;
}

/* The collection file of n items, written once per run. */
std::string CollectionFile(int items)
{
    static std::map<int, std::string> files;
    auto found = files.find(items);
    if (found != files.end())
        return found->second;

    int scenes = items / kItemsPerScene;
    vyn_data_t *root = vyn_data_create();
    vyn_data_set_string(root, "name", "Large");
    vyn_data_set_string(root, "current_scene", "Scene 0");
    vyn_data_array_t *sources = vyn_data_array_create();
    for (int s = 0; s < scenes; s++) {
        vyn_data_t *record = SceneRecord(s, kItemsPerScene);
        vyn_data_array_push_back(sources, record);
        vyn_data_release(record);
    }
    for (int s = 0; s < scenes; s++) {
        for (int i = 0; i < kItemsPerScene; i++) {
            vyn_data_t *record = InputRecord("Input " + std::to_string(s) + "." + std::to_string(i), i);
            vyn_data_array_push_back(sources, record);
            vyn_data_release(record);
        }
    }
    vyn_data_set_array(root, "sources", sources);
    vyn_data_array_release(sources);
    std::string path = BenchFolder() + "/collection-" + std::to_string(items) + ".json";
    if (!vyn_data_save_json_safe(root, path.c_str(), "tmp", nullptr))
        abort();
    vyn_data_release(root);
    return files[items] = path;
}

/* A running engine holding a loaded collection, as the program does. */
struct Loaded {
    std::vector<vyn_source_t *> held;
    size_t count = 0;

    bool Load(const std::string &path)
    {
        vyn_data_t *root = vyn_data_create_from_json_file_safe(path.c_str(), "bak");
        if (!root)
            return false;
        count = collection_sources::LoadHeld(root, held);
        vyn_data_release(root);
        return held.size() == count;
    }

    void Close()
    {
        for (vyn_source_t *source : held) {
            vyn_source_remove(source);
            vyn_source_release(source);
        }
        held.clear();
        vyn_shutdown();
    }
};

/* The collection as the program writes it: the sources in the engine's
 * order under the file's other keys. */
vyn_data_t *SaveRecord()
{
    vyn_data_t *root = vyn_data_create();
    vyn_data_set_string(root, "name", "Large");
    vyn_data_set_string(root, "current_scene", "Scene 0");
    vyn_data_array_t *sources = vyn_save_sources();
    vyn_data_set_array(root, "sources", sources);
    vyn_data_array_release(sources);
    return root;
}

void LoadBaseline(benchmark::State &state)
{
    std::string path = CollectionFile((int)state.range(0));
    for (auto _ : state) {
        nlohmann::json parsed = nlohmann::json::parse(ReadAll(path), nullptr, false);
        if (parsed.is_discarded() || parsed["sources"].size() == 0)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parsed);
    }
}

/* Times `work` on a freshly started engine in each iteration; the engine
 * starts and stops outside the timing. */
template <typename Engine, typename Work> void TimeOnFreshEngine(benchmark::State &state, const char *error, Work work)
{
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine;
        if (!StartEngine()) {
            state.SkipWithError("start-up failed");
            break;
        }
        state.ResumeTiming();
        bool ok = work(engine);
        state.PauseTiming();
        engine.Close();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError(error);
            break;
        }
    }
}

void LoadEngine(benchmark::State &state)
{
    std::string path = CollectionFile((int)state.range(0));
    TimeOnFreshEngine<Loaded>(state, "load failed", [&](Loaded &loaded) { return loaded.Load(path); });
}

/* Both save benchmarks write the text of the same loaded collection. */
struct SaveFixture {
    Loaded loaded;
    nlohmann::json dom;
    bool ok = false;

    explicit SaveFixture(int items)
    {
        if (!StartEngine())
            return;
        ok = loaded.Load(CollectionFile(items));
        vyn_data_t *root = SaveRecord();
        dom = nlohmann::json::parse(vyn_data_get_json(root), nullptr, false);
        vyn_data_release(root);
        ok = ok && !dom.is_discarded();
    }
    ~SaveFixture() { loaded.Close(); }
};

void SaveBaseline(benchmark::State &state)
{
    SaveFixture f((int)state.range(0));
    std::string out = BenchFolder() + "/baseline.json";
    for (auto _ : state)
        if (!f.ok || !WriteSafely(out, f.dom.dump(4) + "\n", "bak"))
            state.SkipWithError("save failed");
}

void SaveEngine(benchmark::State &state)
{
    SaveFixture f((int)state.range(0));
    std::string out = BenchFolder() + "/saved.json";
    for (auto _ : state) {
        vyn_data_t *root = SaveRecord();
        if (!f.ok || !vyn_data_save_json_safe(root, out.c_str(), "tmp", "bak"))
            state.SkipWithError("save failed");
        vyn_data_release(root);
    }
}

void CloseEngine(benchmark::State &state)
{
    std::string path = CollectionFile((int)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Loaded loaded;
        if (!StartEngine() || !loaded.Load(path)) {
            state.SkipWithError("load failed");
            break;
        }
        state.ResumeTiming();
        loaded.Close();
    }
}

/* Heap in use after the load, less before the engine started, per item. */
void MemoryPerItem(benchmark::State &state)
{
    int items = (int)state.range(0);
    std::string path = CollectionFile(items);
    double per_item = 0;
    for (auto _ : state) {
        malloc_trim(0);
        size_t before = mallinfo2().uordblks;
        Loaded loaded;
        if (!StartEngine() || !loaded.Load(path)) {
            state.SkipWithError("load failed");
            break;
        }
        malloc_trim(0);
        per_item = ((double)mallinfo2().uordblks - (double)before) / items;
        loaded.Close();
    }
    state.counters["bytes_per_item"] = per_item;
}

/* A running engine holding a chain: the scene, its groups and the bottom
 * input. */
struct Chain : Loaded {
    /* "Group 0" in the scene, each next group in the last, the input in the
     * innermost; false when any of it is refused. */
    bool Build(int depth)
    {
        vyn_scene_t *scene = vyn_scene_create("Deep");
        if (!scene)
            return false;
        held.push_back(vyn_scene_get_source(scene));
        vyn_scene_t *inner = scene;
        for (int level = 0; level < depth; level++) {
            vyn_source_t *group =
                vyn_source_create("group", ("Group " + std::to_string(level)).c_str(), nullptr, nullptr);
            if (!group)
                return false;
            held.push_back(group);
            if (!vyn_scene_add(inner, group))
                return false;
            inner = vyn_group_from_source(group);
        }
        vyn_source_t *input = vyn_source_create(kInputType, "Bottom", nullptr, nullptr);
        held.push_back(input);
        return input && vyn_scene_add(inner, input);
    }

    /* Loads saved records; true when every one made a source and the
     * bottom input is inside the innermost group. */
    bool Load(vyn_data_array_t *records, int depth)
    {
        collection_sources::LoadHeld(records, held);
        if (held.size() != vyn_data_array_count(records))
            return false;
        vyn_source_t *innermost = vyn_get_source_by_name(("Group " + std::to_string(depth - 1)).c_str());
        vyn_sceneitem_t *bottom = vyn_scene_find_source(vyn_group_from_source(innermost), "Bottom");
        vyn_source_release(innermost);
        return bottom != nullptr;
    }
};

/* The records of a chain of the given depth as the engine saves them,
 * outermost first or innermost first; built once per run. */
vyn_data_array_t *SavedChain(int depth, bool innermost_first)
{
    static std::map<std::pair<int, bool>, vyn_data_array_t *> saved;
    auto found = saved.find({depth, innermost_first});
    if (found != saved.end())
        return found->second;
    vyn_data_array_t *records = nullptr;
    Chain chain;
    if (StartEngine() && chain.Build(depth)) {
        records = vyn_data_array_create();
        std::vector<vyn_source_t *> order = chain.held;
        if (innermost_first)
            std::reverse(order.begin(), order.end());
        for (vyn_source_t *source : order) {
            vyn_data_t *record = vyn_save_source(source);
            vyn_data_array_push_back(records, record);
            vyn_data_release(record);
        }
    }
    chain.Close();
    return saved[{depth, innermost_first}] = records;
}

void BuildChain(benchmark::State &state)
{
    int depth = (int)state.range(0);
    TimeOnFreshEngine<Chain>(state, "build failed", [&](Chain &chain) { return chain.Build(depth); });
}

void LoadChain(benchmark::State &state)
{
    int depth = (int)state.range(0);
    vyn_data_array_t *records = SavedChain(depth, state.range(1) != 0);
    TimeOnFreshEngine<Chain>(state, "load failed", [&](Chain &chain) { return records && chain.Load(records, depth); });
}

void Sizes(benchmark::internal::Benchmark *bench)
{
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(LoadBaseline)->Name("CollectionLoad2000/baseline")->Arg(2000)->Apply(Sizes);
BENCHMARK(LoadEngine)->Name("CollectionLoad2000/engine")->Arg(2000)->Apply(Sizes);
BENCHMARK(LoadBaseline)->Name("CollectionLoad10000/baseline")->Arg(10000)->Apply(Sizes);
BENCHMARK(LoadEngine)->Name("CollectionLoad10000/engine")->Arg(10000)->Apply(Sizes);
BENCHMARK(SaveBaseline)->Name("CollectionSave2000/baseline")->Arg(2000)->Apply(Sizes);
BENCHMARK(SaveEngine)->Name("CollectionSave2000/engine")->Arg(2000)->Apply(Sizes);
BENCHMARK(SaveBaseline)->Name("CollectionSave10000/baseline")->Arg(10000)->Apply(Sizes);
BENCHMARK(SaveEngine)->Name("CollectionSave10000/engine")->Arg(10000)->Apply(Sizes);
BENCHMARK(CloseEngine)->Name("CollectionClose2000/engine")->Arg(2000)->Apply(Sizes);
BENCHMARK(CloseEngine)->Name("CollectionClose10000/engine")->Arg(10000)->Apply(Sizes);
BENCHMARK(MemoryPerItem)->Name("CollectionMemory2000/engine")->Arg(2000)->Iterations(1)->Apply(Sizes);
BENCHMARK(MemoryPerItem)->Name("CollectionMemory10000/engine")->Arg(10000)->Iterations(1)->Apply(Sizes);
BENCHMARK(BuildChain)->Name("NestedGroupsBuild2000/engine")->Arg(2000)->Apply(Sizes);
BENCHMARK(BuildChain)->Name("NestedGroupsBuild10000/engine")->Arg(10000)->Apply(Sizes);
BENCHMARK(LoadChain)->Name("NestedGroupsLoad2000/engine")->Args({2000, 0})->Apply(Sizes);
BENCHMARK(LoadChain)->Name("NestedGroupsLoad10000/engine")->Args({10000, 0})->Apply(Sizes);
BENCHMARK(LoadChain)->Name("NestedGroupsLoadInnerFirst2000/engine")->Args({2000, 1})->Apply(Sizes);
BENCHMARK(LoadChain)->Name("NestedGroupsLoadInnerFirst10000/engine")->Args({10000, 1})->Apply(Sizes);
