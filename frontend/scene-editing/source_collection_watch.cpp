// While a window watches a source, every scene and group of the collection
// is followed: an item added or removed anywhere, a scene's items replaced,
// a source removed or a scene destroyed has the watches look again once the
// event loop comes back, so a change made in several steps (an undo that
// takes a scene's items out and puts them back) is judged once it is
// complete.

#include "scene-editing/source_collection_watch.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "canvas/scene_tree_walk.hpp"

namespace
{

vyn_source_t *SignalSource(calldata_t *params)
{
    return static_cast<vyn_source_t *>(calldata_ptr(params, "source"));
}

bool IsSceneOrGroup(vyn_source_t *source)
{
    return vyn_scene_from_source(source) || vyn_group_from_source(source);
}

// The collection's scenes, not its groups: groups count where a scene shows
// them.
std::vector<VYNSource> CollectionScenes()
{
    std::vector<VYNSource> scenes;
    vyn_enum_scenes(
        [](void *param, vyn_source_t *source) {
            if (vyn_scene_from_source(source) && !vyn_source_removed(source))
                static_cast<std::vector<VYNSource> *>(param)->emplace_back(source);
            return true;
        },
        &scenes);
    return scenes;
}

bool OnOutputChannel(vyn_source_t *source)
{
    for (uint32_t channel = 0; channel < MAX_CHANNELS; channel++) {
        VYNSourceAutoRelease onChannel = vyn_get_output_source(channel);
        if (onChannel.Get() == source)
            return true;
    }
    return false;
}

// Scenes belong to the collection until they are removed; audio devices and
// the transition while they are on an output channel; any other source while
// an item of the collection shows it.
bool InCollection(vyn_source_t *source, const std::unordered_set<vyn_source_t *> &shown)
{
    return vyn_scene_from_source(source) || OnOutputChannel(source) || shown.count(source) != 0;
}

} // namespace

// The signals of every scene and group, shared by the watches while any
// exists. Engine callbacks only post the look on the GUI thread.
struct SourceCollectionScenes : std::enable_shared_from_this<SourceCollectionScenes> {
    static std::shared_ptr<SourceCollectionScenes> Get()
    {
        static std::weak_ptr<SourceCollectionScenes> shared;
        std::shared_ptr<SourceCollectionScenes> scenes = shared.lock();
        if (!scenes) {
            scenes = std::make_shared<SourceCollectionScenes>();
            scenes->Start();
            shared = scenes;
        }
        return scenes;
    }

    ~SourceCollectionScenes()
    {
        // The global callbacks may be waiting for the mutex: they end first.
        global.clear();
        std::map<vyn_source_t *, std::vector<VYNSignal>> connections;
        {
            std::lock_guard lock(mutex);
            connections.swap(sceneSignals);
        }
    }

    // Every source an item of the collection shows, in its scenes and in
    // the groups they show.
    static std::unordered_set<vyn_source_t *> ShownSources()
    {
        std::unordered_set<vyn_source_t *> shown;
        for (const VYNSource &scene : CollectionScenes())
            WalkSceneTree(
                vyn_scene_from_source(scene),
                [&](vyn_sceneitem_t *item) {
                    shown.insert(vyn_sceneitem_get_source(item));
                    return SceneTreeStep::Visit;
                },
                [](vyn_sceneitem_t *) {});
        return shown;
    }

    std::vector<SourceCollectionWatch *> watches;

private:
    void Start()
    {
        signal_handler_t *handler = vyn_get_signal_handler();
        global.emplace_back(handler, "source_create", SourceCreated, this);
        global.emplace_back(handler, "source_remove", Changed, this);
        global.emplace_back(handler, "source_destroy", SourceDestroyed, this);

        std::vector<VYNSource> all;
        vyn_enum_scenes(
            [](void *param, vyn_source_t *source) {
                static_cast<std::vector<VYNSource> *>(param)->emplace_back(source);
                return true;
            },
            &all);
        for (const VYNSource &scene : all)
            Follow(scene);
    }

    void Follow(vyn_source_t *scene)
    {
        std::lock_guard lock(mutex);
        std::vector<VYNSignal> &followed = sceneSignals[scene];
        if (!followed.empty())
            return;
        signal_handler_t *handler = vyn_source_get_signal_handler(scene);
        followed.emplace_back(handler, "item_add", Changed, this);
        followed.emplace_back(handler, "item_remove", Changed, this);
        // Items replaced whole (the undo of a scene's edit) come with this.
        followed.emplace_back(handler, "refresh", Changed, this);
    }

    static void SourceCreated(void *data, calldata_t *params)
    {
        vyn_source_t *source = SignalSource(params);
        if (IsSceneOrGroup(source))
            static_cast<SourceCollectionScenes *>(data)->Follow(source);
    }

    static void SourceDestroyed(void *data, calldata_t *params)
    {
        auto *scenes = static_cast<SourceCollectionScenes *>(data);
        vyn_source_t *source = SignalSource(params);
        {
            std::lock_guard lock(scenes->mutex);
            scenes->sceneSignals.erase(source);
        }
        scenes->PostLook();
    }

    static void Changed(void *data, calldata_t *) { static_cast<SourceCollectionScenes *>(data)->PostLook(); }

    void PostLook()
    {
        if (lookPosted.exchange(true))
            return;
        std::weak_ptr<SourceCollectionScenes> weak = weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak]() {
                if (std::shared_ptr<SourceCollectionScenes> scenes = weak.lock())
                    scenes->Look();
            },
            Qt::QueuedConnection);
    }

    // GUI thread.
    void Look()
    {
        lookPosted = false;
        const std::unordered_set<vyn_source_t *> shown = ShownSources();
        // A watch that leaves may close its window and go at once.
        std::vector<QPointer<SourceCollectionWatch>> current(watches.begin(), watches.end());
        for (const QPointer<SourceCollectionWatch> &watch : current)
            if (watch)
                watch->Recheck(shown);
    }

    std::mutex mutex;
    std::map<vyn_source_t *, std::vector<VYNSignal>> sceneSignals;
    std::vector<VYNSignal> global;
    std::atomic<bool> lookPosted = false;
};

SourceCollectionWatch::SourceCollectionWatch(vyn_source_t *source_, QObject *parent) : QObject(parent)
{
    if (!source_)
        return;
    source = VYNGetWeakRef(source_);
    removedSignal.Connect(vyn_source_get_signal_handler(source_), "remove", SourceRemoved, this);
    scenes = SourceCollectionScenes::Get();
    scenes->watches.push_back(this);
    // A source already removed is told from the event loop, once the window
    // that makes this watch has connected to it.
    if (vyn_source_removed(source_))
        QMetaObject::invokeMethod(this, &SourceCollectionWatch::Leave, Qt::QueuedConnection);
    else
        present = InCollection(source_, SourceCollectionScenes::ShownSources());
}

SourceCollectionWatch::~SourceCollectionWatch()
{
    removedSignal.Disconnect();
    if (scenes)
        std::erase(scenes->watches, this);
}

void SourceCollectionWatch::SourceRemoved(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<SourceCollectionWatch *>(data), "Leave");
}

void SourceCollectionWatch::Recheck(const std::unordered_set<vyn_source_t *> &shown)
{
    VYNSource strong = VYNGetStrongRef(source);
    if (!strong || vyn_source_removed(strong)) {
        Leave();
        return;
    }

    const bool now = InCollection(strong, shown);
    if (present && !now) {
        Leave();
        return;
    }
    present = now;
}

void SourceCollectionWatch::Leave()
{
    if (left)
        return;
    left = true;
    emit LeftCollection();
}
