// The current scene collection's file: writing it from the window and the
// engine, reading it back, and offering the files its sources cannot find.

#include "main-window/window_basic_main.hpp"

#include <algorithm>
#include <unordered_set>

#include <QCoreApplication>
#include <QListWidget>
#include <QTimer>

#include <util/config-file.h>

#include "canvas/scene_tree_walk.hpp"
#include "canvas/transition_durations.hpp"
#include "canvas/window_basic_preview.hpp"
#include "main-window/scene_collection_file.hpp"
#include "main-window/window_missing_files.hpp"
#include "outputs/window_basic_vcam_config.hpp"
#include "shell/command_line.hpp"
#include "shell/qt_wrappers.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

VYNScene ItemScene(QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).value<VYNScene>() : VYNScene();
}

bool AddMissingFilesOfSource(void *data, vyn_source_t *source)
{
    VYNBasic::AddMissingFiles(data, source);
    return true;
}

// Deeper levels are logged at the deepest indent, so a tree of groups nested
// thousands deep does not make the log grow with the square of its depth.
std::string Indent(int depth)
{
    // Depths below zero get no indent and depths above 64 are capped. At four spaces a level,
    // depth 3 gives 12 spaces and depth 1000 gives 256.
    constexpr int DeepestIndent = 64;
    return std::string(size_t(std::clamp(depth, 0, DeepestIndent)) * 4, ' ');
}

const char *MonitoringText(enum vyn_monitoring_type type)
{
    // The caller logs nothing for VYN_MONITORING_TYPE_NONE, so every other type reaching here is
    // reported as "monitor and output".
    return type == VYN_MONITORING_TYPE_MONITOR_ONLY ? "monitor only" : "monitor and output";
}

void LogFilter(vyn_source_t *, vyn_source_t *filter, void *param)
{
    // param points at the caller's int depth. The parent source in the first argument is not used.
    int depth = *static_cast<int *>(param);
    blog(LOG_INFO, "%s- filter: '%s' (%s)", Indent(depth).c_str(), vyn_source_get_name(filter),
         vyn_source_get_id(filter));
}

void LogSceneItem(vyn_sceneitem_t *item, int depth)
{
    std::string indent = Indent(depth);
    vyn_source_t *source = vyn_sceneitem_get_source(item);

    blog(LOG_INFO, "%s- source: '%s' (%s)", indent.c_str(), vyn_source_get_name(source), vyn_source_get_id(source));

    enum vyn_monitoring_type monitoring = vyn_source_get_monitoring_type(source);
    if (monitoring != VYN_MONITORING_TYPE_NONE)
        blog(LOG_INFO, "    %s- monitoring: %s", indent.c_str(), MonitoringText(monitoring));

    // Filters are logged one level under their source. The depth sits in a local because LogFilter
    // reads it through a pointer.
    int childDepth = depth + 1;
    vyn_source_enum_filters(source, LogFilter, &childDepth);

    // true asks for the show transition and false for the hide one. Each is logged only when the
    // item has one.
    vyn_source_t *showTransition = vyn_sceneitem_get_transition(item, true);
    vyn_source_t *hideTransition = vyn_sceneitem_get_transition(item, false);
    if (showTransition)
        blog(LOG_INFO, "    %s- show: '%s' (%s)", indent.c_str(), vyn_source_get_name(showTransition),
             vyn_source_get_id(showTransition));
    if (hideTransition)
        blog(LOG_INFO, "    %s- hide: '%s' (%s)", indent.c_str(), vyn_source_get_name(hideTransition),
             vyn_source_get_id(hideTransition));
}

// Each item, then a group's items one level deeper.
void LogSceneTree(vyn_scene_t *scene, int depth)
{
    // Both callbacks share depth through the reference capture. A group raises it after the
    // group's own line is logged, so its items indent one level further, and the second callback
    // lowers it again for groups. depth is a by-value parameter, so the caller's variable is never
    // changed.
    WalkSceneTree(
        scene,
        [&](vyn_sceneitem_t *item) {
            LogSceneItem(item, depth);
            if (vyn_sceneitem_is_group(item))
                depth++;
            return SceneTreeStep::Visit;
        },
        [&](vyn_sceneitem_t *item) {
            if (vyn_sceneitem_is_group(item))
                depth--;
        });
}

// What a collection's load hands the callback it runs for each source.
struct CollectionLoad {
    // Every kept source appends its missing files here through VYNBasic::AddMissingFiles. The list
    // is created and disposed of by LoadData.
    vyn_missing_files_t *files;
    // The sources of the scenes' items (groups' items too) and of the
    // output channels: filled once every source of the load exists.
    std::unordered_set<vyn_source_t *> shown;
    // Stays false until the first LoadedSource call builds shown. That way the set is computed
    // once per load, after the sources exist.
    bool shownKnown = false;
};

void CollectShownSources(CollectionLoad &load)
{
    // Each scene source is turned back into a scene. A source with no scene is skipped, and
    // returning true keeps the enumeration going over every scene.
    vyn_enum_scenes(
        [](void *param, vyn_source_t *sceneSource) {
            auto *shown = static_cast<std::unordered_set<vyn_source_t *> *>(param);
            if (vyn_scene_t *scene = vyn_scene_from_source(sceneSource))
                WalkSceneTree(scene, [shown](vyn_sceneitem_t *item) {
                    shown->insert(vyn_sceneitem_get_source(item));
                    return SceneTreeStep::Visit;
                });
            return true;
        },
        &load.shown);
    // Each output channel's source counts as shown. The auto-release drops the reference taken by
    // vyn_get_output_source after the pointer is stored. The set only keeps pointers to compare
    // against.
    for (uint32_t channel = 0; channel < MAX_CHANNELS; channel++) {
        VYNSourceAutoRelease source = vyn_get_output_source(channel);
        if (source)
            load.shown.insert(source);
    }
    load.shownKnown = true;
}

// A source that no scene shows is out of the program's reach (no list
// offers it) and would be gone with the next save: it goes now, named in
// the log. The others' missing files are collected.
void LoadedSource(void *data, vyn_source_t *source)
{
    auto *load = static_cast<CollectionLoad *>(data);
    if (!load->shownKnown)
        CollectShownSources(*load);
    // Scene sources are always kept. Any other source missing from the set is removed and not
    // searched for missing files.
    if (!vyn_source_is_scene(source) && !load->shown.count(source)) {
        blog(LOG_WARNING, "'%s' (%s) is shown in no scene; it is left out", vyn_source_get_name(source),
             vyn_source_get_id(source));
        vyn_source_remove(source);
        return;
    }
    VYNBasic::AddMissingFiles(load->files, source);
}

bool RemoveSource(void *, vyn_source_t *source)
{
    // Returning true keeps the enumeration going, so every source it reaches is removed.
    vyn_source_remove(source);
    return true;
}

void FireEvent(VYNStudioAPI *api, enum vyn_frontend_event event)
{
    // When no API object is set, the event is dropped.
    if (api)
        api->on_event(event);
}

} // namespace

void VYNBasic::AddMissingFiles(void *data, vyn_source_t *source)
{
    // data must be a vyn_missing_files_t list. The source's own list is copied into it and then
    // destroyed here, so the caller owns only the combined list.
    auto *files = static_cast<vyn_missing_files_t *>(data);
    vyn_missing_files_t *sourceFiles = vyn_source_get_missing_files(source);
    vyn_missing_files_append(files, sourceFiles);
    vyn_missing_files_destroy(sourceFiles);
}

bool VYNBasic::Save(const char *file)
{
    // Saved as names only, in the scenes list's current row order.
    VYNDataArrayAutoRelease sceneOrder = SaveSceneListOrder();
    VYNSource scene = CollectionCurrentScene();

    // The scene on program; the current scene when that is gone.
    VYNSource programSource = GetProgramSource();
    // When no program source is present, the current scene is written as the program scene too.
    vyn_source_t *program = programSource ? programSource.Get() : scene.Get();

    VYNDataArrayAutoRelease transitions = SaveTransitions();
    VYNDataArrayAutoRelease quickTransitionsData = SaveQuickTransitions();
    int duration = ui->transitionDuration->value();

    const char *name = config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollection");
    VYNDataArrayAutoRelease savedProjectors = SaveProjectors();
    VYNDataAutoRelease saveData = SceneCollectionFile::GenerateSaveData(
        sceneOrder, quickTransitionsData, duration, transitions, scene, program, savedProjectors, name);
    // After a load, loadedUnknownKeys holds only the keys the loader did not recognize, because
    // known keys were erased from it. Applying them here writes them back, so a save does not lose
    // them.
    if (loadedUnknownKeys)
        vyn_data_apply(saveData, loadedUnknownKeys);

    VYNBasicPreview *preview = ui->preview;
    vyn_data_set_bool(saveData, "preview_locked", preview->Locked());
    vyn_data_set_bool(saveData, "scaling_enabled", preview->IsFixedScaling());
    vyn_data_set_int(saveData, "scaling_level", preview->GetScalingLevel());
    // The scroll offsets are narrowed to float precision before being stored as doubles.
    vyn_data_set_double(saveData, "scaling_off_x", double(float(preview->GetScrollOffset().x())));
    vyn_data_set_double(saveData, "scaling_off_y", double(float(preview->GetScrollOffset().y())));

    // With the virtual camera on, its current settings are written. Otherwise the object read from
    // the file goes back out unchanged.
    if (vcamEnabled)
        VYNBasicVCamConfig::SaveData(saveData, true);
    else if (loadedVirtualCam)
        vyn_data_set_obj(saveData, "virtual-camera", loadedVirtualCam);

    // Plug-ins write their data into an empty object; what the collection
    // held under names no plug-in wrote (one not loaded in this run) stays.
    VYNDataAutoRelease moduleData = vyn_data_create();
    if (api)
        api->on_save(moduleData);
    VYNDataAutoRelease allModules = vyn_data_create();
    if (loadedModules)
        vyn_data_apply(allModules, loadedModules);
    // Applied after the loaded copy, so data a plug-in wrote in this run replaces what the file
    // held under the same name.
    vyn_data_apply(allModules, moduleData);
    vyn_data_set_obj(saveData, "modules", allModules);

    return SceneCollectionFile::Write(saveData, file);
}

vyn_data_array_t *VYNBasic::SaveSceneListOrder()
{
    // The caller owns the returned array (Save wraps it in an auto-release). When there is no
    // scenes list, the array is empty.
    vyn_data_array_t *sceneOrder = vyn_data_array_create();
    auto *sceneList = findChild<QListWidget *>("scenes");
    for (int i = 0; sceneList && i < sceneList->count(); i++) {
        VYNDataAutoRelease entry = vyn_data_create();
        vyn_data_set_string(entry, "name", sceneList->item(i)->text().toUtf8().constData());
        vyn_data_array_push_back(sceneOrder, entry);
    }
    return sceneOrder;
}

void VYNBasic::LoadSceneListOrder(vyn_data_array_t *array)
{
    auto *sceneList = findChild<QListWidget *>("scenes");
    if (!sceneList)
        return;

    size_t count = vyn_data_array_count(array);
    // Each saved entry i moves the row with the same text to row i. For example, rows [B, A, C]
    // with a saved order [A, B] become [A, B, C] after i = 0, and B is already at row 1 when i =
    // 1.
    for (size_t i = 0; i < count; i++) {
        VYNDataAutoRelease entry = vyn_data_array_item(array, i);
        QString name = QString::fromUtf8(vyn_data_get_string(entry, "name"));
        bool found = false;
        // The search stops at the first row with the name, so when the list holds a name twice,
        // only the first row is moved.
        for (int j = 0; j < sceneList->count() && !found; j++) {
            QListWidgetItem *item = sceneList->item(j);
            if (item->text() != name)
                continue;
            found = true;
            // No move happens when the row already sits at i, or when i is past the last row.
            // Earlier saved names that matched no scene can push i past the end.
            if (size_t(j) != i && i < size_t(sceneList->count())) {
                item = sceneList->takeItem(j);
                sceneList->insertItem(int(i), item);
            }
        }
        // The order is saved from the list: a name without its scene goes.
        if (!found)
            blog(LOG_INFO, "The scene order names '%s', which the collection does not hold; the name is left out",
                 vyn_data_get_string(entry, "name"));
    }
}

void VYNBasic::LogScenes()
{
    blog(LOG_INFO, "------------------------------------------------");
    blog(LOG_INFO, "Loaded scenes:");

    auto *sceneList = findChild<QListWidget *>("scenes");
    for (int i = 0; sceneList && i < sceneList->count(); i++) {
        VYNScene scene = ItemScene(sceneList->item(i));
        vyn_source_t *source = vyn_scene_get_source(scene);
        // Rows whose item carries no scene source are left out of the log.
        if (!source)
            continue;

        blog(LOG_INFO, "- scene '%s':", vyn_source_get_name(source));
        // The scene's items are logged one level under the scene line. LogSceneTree takes depth by
        // value, so depth is still 1 when the scene's own filters are logged.
        int depth = 1;
        LogSceneTree(scene, depth);
        vyn_source_enum_filters(source, LogFilter, &depth);
    }

    blog(LOG_INFO, "------------------------------------------------");
}

void VYNBasic::LoadAudioDevices(vyn_data_t *data)
{
    // Channels run from 1 to AudioDeviceCount, and the key table is indexed from 0, hence channel
    // - 1. A channel is loaded only when a matching key is found in data.
    for (int channel = 1; channel <= SceneCollectionFile::AudioDeviceCount; channel++) {
        const char *key = SceneCollectionFile::AudioDeviceKeys[channel - 1];
        const char *found = SceneCollectionFile::AudioDeviceKeyIn(data, channel, Str(key));
        if (found)
            LoadAudioDevice(found, channel, data);
    }
}

namespace
{

// True when the source type offers at least one device.
bool HasAudioDevices(const char *sourceId)
{
    // Reads the type's "device_id" list. If that property is absent or the list is empty, the
    // answer is false.
    VYNProperties props = vyn_get_source_properties(sourceId);
    vyn_property_t *devices = vyn_properties_get(props, "device_id");
    return devices && vyn_property_list_item_count(devices) > 0;
}

} // namespace

void VYNBasic::CreateFirstRunSources()
{
    const char *outputId = App()->OutputAudioSource();
    const char *inputId = App()->InputAudioSource();

    // The output device goes to channel 1 and the input to channel 3, both on the "default"
    // device. Each is created only when its type lists at least one device.
    if (HasAudioDevices(outputId))
        ResetAudioDevice(outputId, "default", Str("Basic.DesktopDevice1"), 1);
    if (HasAudioDevices(inputId))
        ResetAudioDevice(inputId, "default", Str("Basic.AuxDevice1"), 3);
}

VYNSource VYNBasic::CollectionCurrentScene()
{
    // The first of these that exists is used: the current scene source, then the scene of the
    // selected row, then the program source. The result can be empty.
    if (VYNSource scene = GetCurrentSceneSource())
        return scene;

    auto *sceneList = findChild<QListWidget *>("scenes");
    if (sceneList && sceneList->currentItem())
        return VYNSource(vyn_scene_get_source(ItemScene(sceneList->currentItem())));

    // Without a selected row the scene on program is the one in use.
    return GetProgramSource();
}

void VYNBasic::LoadData(vyn_data_t *data, const char *file)
{
    // Clearing raises disableSaving and lowers it again before returning, so the increment Load
    // made is still held during the whole load.
    ClearSceneData();
    InitDefaultTransitions();

    // Runs whatever events are queued by the clear before any new source is made.
    QCoreApplication::sendPostedEvents();

    VYNDataAutoRelease modulesData = vyn_data_get_obj(data, "modules");
    // Plug-ins see the module data before any source loads, and again through on_load once
    // everything is built.
    if (api)
        api->on_preload(modulesData);

    VYNDataArrayAutoRelease sceneOrder = vyn_data_get_array(data, "scene_order");
    VYNDataArrayAutoRelease sources = vyn_data_get_array(data, "sources");
    VYNDataArrayAutoRelease groups = vyn_data_get_array(data, "groups");
    VYNDataArrayAutoRelease transitions = vyn_data_get_array(data, "transitions");
    std::string sceneName = vyn_data_get_string(data, "current_scene");
    std::string programSceneName = vyn_data_get_string(data, "current_program_scene");

    // A start scene from the command line always replaces the program scene. The scene in use
    // takes it only outside preview/program mode; in that mode the preview keeps the saved scene.
    if (!opt_starting_scene.empty()) {
        programSceneName = opt_starting_scene;
        if (!IsPreviewProgramMode())
            sceneName = opt_starting_scene;
    }

    long long savedDuration = vyn_data_get_int(data, "transition_duration");
    int duration = BoundedTransitionDuration(savedDuration);
    // The duration is clamped by BoundedTransitionDuration. A saved 0 is replaced without a
    // warning.
    if (duration != savedDuration && savedDuration != 0)
        blog(LOG_WARNING, "The transition duration %lld ms cannot be used; %d ms takes its place", savedDuration,
             duration);
    std::string transitionName = vyn_data_get_string(data, "current_transition");
    // With no current transition saved in the file, the fade transition's name is looked for, if
    // one exists.
    if (!vyn_data_has_user_value(data, "current_transition") && fadeTransition)
        transitionName = vyn_source_get_name(fadeTransition);

    // The configured collection name is the default for "name". If the result is still empty, the
    // config value is read again, with a null config string becoming "".
    vyn_data_set_default_string(data, "name", config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollection"));
    std::string name = vyn_data_get_string(data, "name");
    if (name.empty()) {
        const char *configured = config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollection");
        name = configured ? configured : "";
    }

    LoadAudioDevices(data);

    // Groups load together with the other sources in one call. When the file has no "sources"
    // array, the groups array takes its place.
    if (!sources) {
        sources = std::move(groups);
    } else if (groups) {
        vyn_data_array_push_back_array(sources, groups);
    }

    // This list ends with ShowMissingFilesDialog or is destroyed below. Sources and transitions
    // both append to it.
    vyn_missing_files_t *files = vyn_missing_files_create();
    // A collection without sources or groups has nothing to load.
    if (sources) {
        // The load state lives on the stack only for the vyn_load_sources call, which hands it to
        // LoadedSource for each source.
        CollectionLoad load{files};
        vyn_load_sources(sources, LoadedSource, &load);
    }

    // Transitions' missing files go into the same list as the sources' files.
    if (transitions)
        LoadTransitions(transitions, AddMissingFiles, files);

    if (sceneOrder)
        LoadSceneListOrder(sceneOrder);

    vyn_source_t *transition = FindTransition(transitionName.c_str());
    if (!transition) {
        transition = fadeTransition;
        // The fallback's name can be null, and it is logged as "" then.
        const char *fallback = vyn_source_get_name(transition);
        blog(LOG_WARNING, "The current transition '%s' is not in the list; '%s' takes its place",
             transitionName.c_str(), fallback ? fallback : "");
    }
    ui->transitionDuration->setValue(duration);
    SetTransition(VYNSource(transition));

    VYNSourceAutoRelease scene = vyn_get_source_by_name(sceneName.c_str());
    VYNSourceAutoRelease programScene = vyn_get_source_by_name(programSceneName.c_str());
    // Example: with a start scene "Foo" that no source is named, the notice is given and both
    // scenes are taken from the file again. The option is also cleared, so it cannot apply to a
    // later load.
    if (!opt_starting_scene.empty() && (!scene || !programScene)) {
        if (!programScene)
            NoteStartOptionNotFound(StartOption::Scene, opt_starting_scene);
        sceneName = vyn_data_get_string(data, "current_scene");
        programSceneName = vyn_data_get_string(data, "current_program_scene");
        opt_starting_scene.clear();
        scene = vyn_get_source_by_name(sceneName.c_str());
        programScene = vyn_get_source_by_name(programSceneName.c_str());
    }
    SetCurrentScene(VYNSource(scene.Get()), true);
    // The program falls back to the current scene. A new reference is taken because the
    // auto-release lets go of one.
    if (!programScene && scene)
        programScene = vyn_source_get_ref(scene);
    // In preview/program mode, SetCurrentScene sets only the preview, so the program is switched
    // at once.
    if (IsPreviewProgramMode())
        TransitionToScene(VYNSource(programScene.Get()), true);

    // The collection's file name: the path's last part without ".json".
    std::string path = file;
    // When the path has no '/', npos + 1 wraps to 0 and the whole string is kept. For example,
    // "/x/Untitled.json" becomes "Untitled.json", then "Untitled".
    std::string fileName = path.substr(path.find_last_of('/') + 1);
    // The last five characters are dropped from any name longer than five, and shorter names stay
    // whole.
    if (fileName.size() > 5)
        fileName.resize(fileName.size() - 5);
    config_set_string(App()->GlobalConfigFile(), "Basic", "SceneCollection", name.c_str());
    config_set_string(App()->GlobalConfigFile(), "Basic", "SceneCollectionFile", fileName.c_str());

    VYNDataArrayAutoRelease savedProjectors = vyn_data_get_array(data, "saved_projectors");
    // Projectors reopen only when the SaveProjectors setting is on. activateWindow puts the main
    // window back in front of them.
    if (savedProjectors && config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "SaveProjectors")) {
        LoadSavedProjectors(savedProjectors);
        OpenSavedProjectors();
        activateWindow();
    }

    VYNDataArrayAutoRelease quickTransitionsData = vyn_data_get_array(data, "quick_transitions");
    LoadQuickTransitions(quickTransitionsData);
    RefreshQuickTransitions();

    bool locked = vyn_data_get_bool(data, "preview_locked");
    // The lock goes to both the preview and the menu action, so the two agree.
    ui->preview->SetLocked(locked);
    ui->actionLockPreview->setChecked(locked);
    ui->preview->RestoreScaling(vyn_data_get_bool(data, "scaling_enabled"), vyn_data_get_int(data, "scaling_level"),
                                vyn_data_get_double(data, "scaling_off_x"), vyn_data_get_double(data, "scaling_off_y"));
    emit ui->preview->DisplayResized();

    // This is the same call Save makes with true.
    if (vcamEnabled)
        VYNBasicVCamConfig::SaveData(data, false);
    VYNDataAutoRelease virtualCamData = vyn_data_get_obj(data, "virtual-camera");
    // These are kept for Save: the virtual-camera object is written back when the camera is off,
    // and the module data is the base onto which plug-ins' new data is merged.
    loadedVirtualCam = virtualCamData.Get();
    loadedModules = modulesData.Get();

    if (api)
        api->on_load(modulesData);

    // Clears the start scene and queues any start actions the command line asked for.
    ActOnStartOptions();

    LogScenes();

    // This runs before disableSaving is lowered. As a result, ShowMissingFilesDialog sees a count
    // above zero during a load and gives no "nothing missing" message.
    if (!App()->IsMissingFilesCheckDisabled())
        ShowMissingFilesDialog(files);
    else
        vyn_missing_files_destroy(files);

    // Balances the increment Load made before calling here.
    disableSaving--;

    // What is left once the known keys (and the translated device keys of
    // older files) are out is kept for the saves.
    SceneCollectionFile::EraseKnownKeys(data);
    for (const char *key : SceneCollectionFile::AudioDeviceKeys)
        vyn_data_erase(data, Str(key));
    // What remains is applied into the data of each later Save.
    loadedUnknownKeys = data;

    // The reference Load passed in with data ends here.
    vyn_data_release(data);

    FireEvent(api, VYN_FE_SCENE_CHANGED);
    FireEvent(api, VYN_FE_PREVIEW_SCENE_CHANGED);
}

void VYNBasic::ActOnStartOptions()
{
    // Each option is cleared once acted on, so a later collection load does not repeat it.
    opt_starting_scene.clear();

    if (opt_start_streaming) {
        blog(LOG_INFO, "Starting stream due to command line parameter");
        // Queued, so streaming starts only after the load returns to the event loop.
        QMetaObject::invokeMethod(this, "StartStreaming", Qt::QueuedConnection);
        opt_start_streaming = false;
    }
    if (opt_start_recording) {
        blog(LOG_INFO, "Starting recording due to command line parameter");
        QMetaObject::invokeMethod(this, "StartRecording", Qt::QueuedConnection);
        opt_start_recording = false;
    }
    if (opt_start_replaybuffer) {
        QMetaObject::invokeMethod(this, "StartReplayBuffer", Qt::QueuedConnection);
        opt_start_replaybuffer = false;
    }
    if (opt_start_virtualcam) {
        QMetaObject::invokeMethod(this, "StartVirtualCam", Qt::QueuedConnection);
        opt_start_virtualcam = false;
    }
}

void VYNBasic::ClearSceneData()
{
    // Saving stays off while the collection is taken apart. The matching decrement is at the end.
    disableSaving++;
    setCursor(Qt::WaitCursor);

    CloseDialogs();
    // A grouping still waiting for its name must not leave the history off.
    ui->sources->DropPendingGroup();

    if (auto *sceneList = findChild<QListWidget *>("scenes"))
        ClearListItems(sceneList);
    ClearQuickTransitions();
    keptQuickTransitions.Clear();
    ui->transitions->clear();
    keptTransitions.Clear();
    loadedModules = nullptr;
    loadedVirtualCam = nullptr;
    loadedUnknownKeys = nullptr;
    fadeTransition = nullptr;
    cutTransition = nullptr;
    transitionSignals.clear();

    ClearProjectors();
    ClearVolumeControls();

    // Output channels are emptied, so they hold no source through the removal below.
    for (uint32_t channel = 0; channel < MAX_CHANNELS; channel++)
        vyn_set_output_source(channel, nullptr);

    ClearStudioScenes();

    vyn_enum_scenes(RemoveSource, nullptr);
    // Scenes let go above are taken down on the engine's destroy thread,
    // items and all; that ends before the items' sources are removed here.
    while (vyn_wait_for_destroy_queue()) {
    }
    vyn_enum_sources(RemoveSource, nullptr);

    // The copy buffers are emptied, so no paste can refer to a removed source.
    clipboard.clear();
    filtersCopySource = nullptr;
    copiedFilter = nullptr;

    FireEvent(api, VYN_FE_SCENE_COLLECTION_CLEANUP);

    // Undo entries refer to the collection just cleared.
    undo_s.clear();

    // Every removed source is really gone before the next collection loads.
    do {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    } while (vyn_wait_for_destroy_queue());

    unsetCursor();
    disableSaving--;

    blog(LOG_INFO, "All scene data cleared");
    blog(LOG_INFO, "------------------------------------------------");
}

void VYNBasic::CreateDefaultScene(bool firstStart)
{
    // Together with ClearSceneData's own pair, this keeps saving off until the default scene is
    // complete.
    disableSaving++;

    ClearSceneData();
    InitDefaultTransitions();
    CreateDefaultQuickTransitions();
    // In studio mode the pane is already up: the defaults need their
    // buttons now, as a loaded collection's records get them.
    RefreshQuickTransitions();

    ui->transitionDuration->setValue(DefaultTransitionDurationMs);
    SetTransition(VYNSource(fadeTransition));

    // The auto-release drops the creation reference when this method returns.
    VYNSceneAutoRelease scene = vyn_scene_create(Str("Basic.Scene"));

    if (firstStart)
        CreateFirstRunSources();

    SetCurrentScene(VYNScene(scene.Get()), true);
    // In studio mode that made it the preview only; the program shows it too,
    // as after loading a collection.
    if (IsPreviewProgramMode())
        TransitionToScene(VYNScene(scene.Get()), true);

    disableSaving--;
}

void VYNBasic::Load(const char *file)
{
    disableSaving++;

    SceneCollectionFile::ReadResult result;
    std::vector<std::string> movedAside;
    // Returns null when nothing could be loaded. result says why, and movedAside lists where
    // unreadable files were moved.
    vyn_data_t *data = SceneCollectionFile::Read(file, result, &movedAside);
    if (data) {
        // LoadData lowers disableSaving itself, which is why this path returns without a
        // decrement.
        LoadData(data, file);
        if (result == SceneCollectionFile::ReadResult::LoadedFromBackup) {
            // The backup is older than the file: say which file was kept and
            // where the one that could not be read went.
            QString aside;
            for (const std::string &path : movedAside)
                aside += QString::fromStdString(path) + "\n";
            VYNMessageBox::warning(
                this, QTStr("Basic.CollectionUnreadable.Title"),
                QTStr("Basic.CollectionFromBackup.Text").arg(aside, QString::fromUtf8(file) + ".bak"));
        }
        return;
    }

    // Balances the increment above, since no load took place.
    disableSaving--;

    if (result == SceneCollectionFile::ReadResult::Unreadable) {
        // Say so before the default collection takes the name; what could
        // not be read stays beside it.
        QString where;
        for (const std::string &path : movedAside)
            where += QString::fromStdString(path) + "\n";
        VYNMessageBox::warning(this, QTStr("Basic.CollectionUnreadable.Title"),
                               QTStr("Basic.CollectionUnreadable.Text").arg(where));
        // When no file was moved aside, the method stops here: no default collection is created or
        // saved.
        if (movedAside.empty())
            return;
    }

    blog(LOG_INFO, "No scene file found, creating default scene");
    CreateDefaultScene(true);
    // Writes the new default collection, so the next start finds a file.
    SaveProject();
}

void VYNBasic::ShowMissingFilesDialog(vyn_missing_files_t *files)
{
    if (vyn_missing_files_count(files) > 0) {
        // The dialog opens on the next event-loop turn, once the collection
        // is shown.
        QTimer::singleShot(0, this, [this, files]() {
            missDialog = new VYNMissingFiles(files, this);
            missDialog->setAttribute(Qt::WA_DeleteOnClose, true);
            missDialog->show();
            missDialog->raise();
        });
    } else {
        // With nothing missing, the list is destroyed here and no dialog takes it.
        vyn_missing_files_destroy(files);

        // Only a check the user asked for reports that nothing is missing.
        if (disableSaving.load() == 0)
            VYNMessageBox::information(this, QTStr("MissingFiles.NoMissing.Title"),
                                       QTStr("MissingFiles.NoMissing.Text"));
    }
}

void VYNBasic::on_actionShowMissingFiles_triggered()
{
    vyn_missing_files_t *files = vyn_missing_files_create();
    // Every source is searched. From this menu action disableSaving is normally zero, so an empty
    // result is reported to the user.
    vyn_enum_all_sources(AddMissingFilesOfSource, files);
    ShowMissingFilesDialog(files);
}
