// How the source list grows with its scene: the list of a scene of 2,000 and
// of 10,000 items is built again (as on a change of the edited scene), and
// every row is selected and deselected again (as select all and a click
// elsewhere do). Every other item is hidden and every third one selected, so
// rows of each kind are built. The plain baseline builds a list view of as
// many rows, each with a name and two boxes, selects every third row, and
// selects and deselects all its rows: a list that scales linearly keeps its
// ratio at both sizes.
//
// And how it grows with the depth of its groups: a collection of groups
// nested 2,000 and 10,000 deep, each holding the next and one source, is
// shown (its list built, its icons set) and then taken down as a collection
// switch or the exit does, against a flat scene of as many items shown and
// taken down the same way: the list is as linear in depth as in items.
//
// Figures (one run each, debug build, 8 cores under a load of 8-18, so only
// the ratios mean much): SourceListBuild10000 sources took 7.9 s (ratio
// 0.97 to a baseline that itself varied 2.8-8.2 s) before the rows' polish
// and layout requests were delivered as the list grows, and 13.6 s (ratio
// 2.6) after, measured while tests ran beside it: this offscreen list is
// never shown, and its cost per row (about 0.8-1.4 ms) is mostly Qt's own,
// the style sheet's rules matched for each of a row's five widgets and the
// check boxes' indicator images read again (QImageReader) for every rule the
// theme builds. In the program (20,000 flat items, Xvfb, same load) the
// window answered its File menu 7.7-12.7 s after it was mapped before,
// 3.0-5.8 s after.

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QLabel>
#include <QListView>
#include <QStringListModel>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <macos/bundle.h>
#include <util/platform-testing.h>
#include <util/profiler.h>
#include <vyn.hpp>

#include "build_location.hpp"

#include "main-window/window_basic_main.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/vyn_app.hpp"

namespace
{

namespace fs = std::filesystem;

constexpr const char *InputType = "source_list_bench_input";

// The application, its configuration in a folder of its own that goes when
// the program ends. Made at the first benchmark, on the main thread.
class BenchApp
{
public:
    BenchApp()
    {
        std::string pattern = (fs::temp_directory_path() / "vyn-source-list-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder = pattern;
        os_testing_set_config_root(folder.c_str());
        // Locale and themes come from the program's bundle.
        vyn_bundle_set_main_contents_path(vyn_test::BesideExecutable(VYN_BUNDLE_CONTENTS).c_str());
        // No window is shown: the rows are built as on any screen.
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<VYNApp>(argc, argv, store);
        app->AppInit();
    }
    ~BenchApp()
    {
        app.reset();
        profiler_name_store_free(store);
        std::error_code error;
        if (!folder.empty())
            fs::remove_all(folder, error);
    }

    static void Ensure() { static BenchApp bench; }

private:
    std::string folder;
    int argc = 1;
    char name[32] = "vyn-scene-editing-bench";
    char *argv[2] = {name, nullptr};
    profiler_name_store_t *store = profiler_name_store_create();
    std::unique_ptr<VYNApp> app;
};

void RegisterInputType()
{
    vyn_source_info info = {};
    info.id = InputType;
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_VIDEO;
    info.get_name = [](void *) { return "Source list bench input"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    vyn_register_source(&info);
}

// A running engine with a main window connected to it; the engine's sources
// go with it.
class EditingWindow
{
public:
    EditingWindow()
    {
        BenchApp::Ensure();
        if (!vyn_startup("en-US", nullptr, nullptr))
            return;
        RegisterInputType();
        window = std::make_unique<VYNBasic>();
        window->InitVYNCallbacks();
        tree = window->findChild<SourceTree *>("sources");
    }

    ~EditingWindow()
    {
        window.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vyn_enum_all_sources(
            [](void *, vyn_source_t *source) {
                vyn_source_remove(source);
                return true;
            },
            nullptr);
        if (vyn_initialized())
            vyn_shutdown();
    }

    std::unique_ptr<VYNBasic> window;
    SourceTree *tree = nullptr;
};

// A main window that edits a scene of `items` items.
class SceneList : public EditingWindow
{
public:
    explicit SceneList(int items)
    {
        if (!window)
            return;
        // The scene is filled before it is edited: the list is built once.
        VYNSceneAutoRelease created = vyn_scene_create("Scene");
        scene = created.Get();
        for (int i = 0; i < items; i++) {
            VYNSourceAutoRelease source =
                vyn_source_create(InputType, ("Source " + std::to_string(i)).c_str(), nullptr, nullptr);
            vyn_sceneitem_t *item = vyn_scene_add(scene, source);
            vyn_sceneitem_set_visible(item, i % 2 == 0);
            vyn_sceneitem_select(item, i % 3 == 0);
        }
        QCoreApplication::sendPostedEvents();
        window->SetCurrentScene(VYNSource(vyn_scene_get_source(scene)), true);
        QCoreApplication::sendPostedEvents();
        tree->GetStm()->SceneChanged();
    }

    // Every row has its widget.
    bool Listed(int items) const
    {
        if (!tree || tree->GetStm()->Count() != items)
            return false;
        for (int i = 0; i < items; i += 997)
            if (!tree->GetItemWidget(i))
                return false;
        return tree->GetItemWidget(items - 1) != nullptr;
    }

    int Selected() const { return tree ? int(tree->selectionModel()->selectedRows().size()) : -1; }

    vyn_scene_t *scene = nullptr;
};

// A main window and, for each run, a collection of `count` groups nested
// one in the other (each with a source of its own) or of `count` sources
// side by side in a scene, made while another scene is edited.
class CollectionShown : public EditingWindow
{
public:
    // The collection's scene; the rows of its list come to 2 * count for
    // nested groups, count side by side.
    vyn_scene_t *Make(int count, bool nested)
    {
        VYNSceneAutoRelease other = vyn_scene_create("Other");
        VYNSceneAutoRelease created = vyn_scene_create("Scene");
        QCoreApplication::sendPostedEvents();
        window->SetCurrentScene(VYNSource(vyn_scene_get_source(other)), true);
        vyn_scene_t *scene = created.Get();
        vyn_scene_t *into = scene;
        for (int i = 0; i < count; i++) {
            const std::string number = std::to_string(i);
            VYNSourceAutoRelease source = vyn_source_create(InputType, ("Source " + number).c_str(), nullptr, nullptr);
            vyn_scene_add(into, source);
            if (!nested)
                continue;
            VYNSourceAutoRelease group = vyn_source_create("group", ("Group " + number).c_str(), nullptr, nullptr);
            vyn_scene_add(into, group);
            into = vyn_group_from_source(group);
        }
        QCoreApplication::sendPostedEvents();
        return scene;
    }

    // Edits the scene, then takes the collection down.
    int ShowAndClear(vyn_scene_t *scene)
    {
        window->SetCurrentScene(VYNSource(vyn_scene_get_source(scene)), true);
        tree->GetStm()->SceneChanged();
        tree->UpdateIcons();
        // The rows are polished and laid out, as the window's event loop
        // does before anything else happens.
        QCoreApplication::sendPostedEvents();
        const int rows = tree->GetStm()->Count();
        window->ClearSceneData();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return rows;
    }
};

void ShowCollection(benchmark::State &state, bool nested)
{
    const int count = int(state.range(0));
    CollectionShown shown;
    if (!shown.window) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const int expected = nested ? 2 * count : count;
    for (auto _ : state) {
        state.PauseTiming();
        vyn_scene_t *scene = shown.Make(count, nested);
        state.ResumeTiming();
        if (shown.ShowAndClear(scene) != expected || shown.tree->GetStm()->Count() != 0) {
            state.SkipWithError("the collection was not listed, or its list not emptied");
            return;
        }
    }
}

void ShowFlat(benchmark::State &state)
{
    ShowCollection(state, false);
}

void ShowNested(benchmark::State &state)
{
    ShowCollection(state, true);
}

// A plain list view of as many rows, each with a name and two boxes.
class PlainList
{
public:
    explicit PlainList(int items)
    {
        for (int i = 0; i < items; i++)
            names << QString("Source %1").arg(i);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setModel(&model);
    }

    ~PlainList()
    {
        model.setStringList({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Makes the rows again and selects every third one in one change.
    void Build()
    {
        model.setStringList(names);
        for (int i = 0; i < names.size(); i++)
            view.setIndexWidget(model.index(i, 0), Row(names[i]));
        QItemSelection third;
        for (int i = 0; i < names.size(); i += 3)
            third.select(model.index(i, 0), model.index(i, 0));
        view.selectionModel()->select(third, QItemSelectionModel::Select);
    }

    bool Built() const
    {
        return model.rowCount() == names.size() && view.indexWidget(model.index(int(names.size()) - 1, 0));
    }

private:
    // The application exists before the view is made.
    struct AppFirst {
        AppFirst() { BenchApp::Ensure(); }
    } appFirst;

public:
    QListView view;

private:
    QWidget *Row(const QString &name)
    {
        auto *row = new QFrame(view.viewport());
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(name, row));
        layout->addWidget(new QCheckBox(row));
        layout->addWidget(new QCheckBox(row));
        return row;
    }

    QStringList names;
    QStringListModel model;
};

void BuildBaseline(benchmark::State &state)
{
    PlainList list(int(state.range(0)));
    for (auto _ : state)
        list.Build();
    if (!list.Built())
        state.SkipWithError("the plain list was not built");
}

void BuildSources(benchmark::State &state)
{
    const int items = int(state.range(0));
    SceneList list(items);
    if (!list.tree) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state)
        list.tree->GetStm()->SceneChanged();
    if (!list.Listed(items) || list.Selected() != (items + 2) / 3)
        state.SkipWithError("the source list was not built");
}

void SelectBaseline(benchmark::State &state)
{
    const int items = int(state.range(0));
    PlainList list(items);
    list.Build();
    int selected = 0;
    for (auto _ : state) {
        list.view.selectAll();
        selected = int(list.view.selectionModel()->selectedRows().size());
        list.view.clearSelection();
    }
    if (selected != items)
        state.SkipWithError("the plain list did not select its rows");
}

void SelectSources(benchmark::State &state)
{
    const int items = int(state.range(0));
    SceneList list(items);
    if (!list.tree) {
        state.SkipWithError("the engine did not start");
        return;
    }
    int selected = 0;
    for (auto _ : state) {
        list.tree->selectAll();
        QCoreApplication::sendPostedEvents();
        selected = list.Selected();
        list.tree->clearSelection();
        QCoreApplication::sendPostedEvents();
    }
    if (selected != items || list.Selected() != 0)
        state.SkipWithError("the source list did not select its rows");
}

void Sizes(benchmark::internal::Benchmark *bench)
{
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BuildBaseline)->Name("SourceListBuild2000/baseline")->Arg(2000)->Apply(Sizes);
BENCHMARK(BuildSources)->Name("SourceListBuild2000/sources")->Arg(2000)->Apply(Sizes);
BENCHMARK(BuildBaseline)->Name("SourceListBuild10000/baseline")->Arg(10000)->Apply(Sizes);
BENCHMARK(BuildSources)->Name("SourceListBuild10000/sources")->Arg(10000)->Apply(Sizes);
BENCHMARK(SelectBaseline)->Name("SourceListSelect2000/baseline")->Arg(2000)->Apply(Sizes);
BENCHMARK(SelectSources)->Name("SourceListSelect2000/sources")->Arg(2000)->Apply(Sizes);
BENCHMARK(SelectBaseline)->Name("SourceListSelect10000/baseline")->Arg(10000)->Apply(Sizes);
BENCHMARK(SelectSources)->Name("SourceListSelect10000/sources")->Arg(10000)->Apply(Sizes);
// As many rows at both depths as the flat scene of the same size.
BENCHMARK(ShowFlat)->Name("SourceListDepth2000/baseline")->Arg(4000)->Apply(Sizes);
BENCHMARK(ShowNested)->Name("SourceListDepth2000/nested")->Arg(2000)->Apply(Sizes);
BENCHMARK(ShowFlat)->Name("SourceListDepth10000/baseline")->Arg(20000)->Apply(Sizes);
BENCHMARK(ShowNested)->Name("SourceListDepth10000/nested")->Arg(10000)->Apply(Sizes);
