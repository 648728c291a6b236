/*
 * Records filter changes on the main window's undo stack and replays them on undo and redo. Each
 * action stores its state as JSON strings that name the source and filter, not as pointers. The
 * replay functions look these up by name when they run and do nothing when a name no longer
 * resolves. Settings changes store the old and new settings, and both directions go through
 * ApplyFilterSettings. Add, delete and rename also capture the scene current at record time and
 * make it current again before replaying. FilterPreviewUpdate disables the stack during previews,
 * and FilterChangeUndoRedo enables it again before recording.
 */
#include "properties/filter_undo.hpp"

#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// A null data or null JSON gives an empty string, so the std::string is never built from a null
// pointer.
std::string JsonOf(vyn_data_t *data)
{
    const char *json = data ? vyn_data_get_json(data) : nullptr;
    return json ? json : "";
}

// A null source or null name gives an empty string.
std::string NameOf(vyn_source_t *source)
{
    const char *name = source ? vyn_source_get_name(source) : nullptr;
    return name ? name : "";
}

// Null when the name is missing or no source bears it.
vyn_source_t *SourceByName(const char *name)
{
    return name ? vyn_get_source_by_name(name) : nullptr;
}

// Both the source and the name are needed; otherwise the result is null.
vyn_source_t *FilterByName(vyn_source_t *source, const char *name)
{
    return source && name ? vyn_source_get_filter_by_name(source, name) : nullptr;
}

// NameOf turns a null scene into an empty string.
std::string CurrentSceneName(VYNBasic *main)
{
    VYNSource scene = main->GetCurrentSceneSource();
    return NameOf(scene);
}

// Shows the user the scene in which the edit was made.
void MakeSceneCurrent(const std::string &sceneName)
{
    // Without a main window, or when the scene no longer exists, the current scene is left as it
    // is.
    VYNBasic *main = VYNBasic::Get();
    if (!main)
        return;
    VYNSourceAutoRelease scene = vyn_get_source_by_name(sceneName.c_str());
    if (scene)
        main->SetCurrentScene(VYNSource(scene.Get()), true);
}

// Both directions of a settings entry: the filter's settings become exactly
// the recorded ones, and an open form of the filter reloads.
void ApplyFilterSettings(const std::string &text)
{
    // The JSON holds the "parent", "name" and "settings" written by FilterChangeUndoRedo.
    VYNDataAutoRelease data = vyn_data_create_from_json(text.c_str());
    VYNSourceAutoRelease parent = SourceByName(vyn_data_get_string(data, "parent"));
    VYNSourceAutoRelease filter = FilterByName(parent, vyn_data_get_string(data, "name"));
    if (!filter)
        return;

    VYNDataAutoRelease settings = vyn_data_create_from_json(vyn_data_get_string(data, "settings"));
    VYNDataAutoRelease current = vyn_source_get_settings(filter);
    // The current settings are cleared first, so keys missing from the recorded set do not survive
    // from the state being left.
    vyn_data_clear(current);
    vyn_source_update(filter, settings);
    vyn_source_update_properties(filter);
}

// The keys say which fields hold the source and filter names; add-undo and delete-redo both pass
// "sname" and "fname".
void RemoveFilterNamed(const std::string &text, const char *sourceKey, const char *filterKey)
{
    VYNDataAutoRelease data = vyn_data_create_from_json(text.c_str());
    VYNSourceAutoRelease source = SourceByName(vyn_data_get_string(data, sourceKey));
    VYNSourceAutoRelease filter = FilterByName(source, vyn_data_get_string(data, filterKey));
    if (filter)
        vyn_source_filter_remove(source, filter);
}

// The source is looked up by sourceName, which is the data string stored by RecordFilterRename.
void RenameFilter(const std::string &sourceName, const std::string &from, const std::string &to)
{
    VYNSourceAutoRelease source = vyn_get_source_by_name(sourceName.c_str());
    VYNSourceAutoRelease filter = FilterByName(source, from.c_str());
    if (filter)
        vyn_source_set_name(filter, to.c_str());
}

} // namespace

// vp is the filter being changed. The undo and redo records differ only in their settings JSON, so
// one function, ApplyFilterSettings, serves both directions.
void FilterChangeUndoRedo(void *vp, vyn_data_t *oldSettings, vyn_data_t *newSettings)
{
    vyn_source_t *filter = static_cast<vyn_source_t *>(vp);
    vyn_source_t *parent = vyn_filter_get_parent(filter);
    std::string name = NameOf(filter);

    VYNDataAutoRelease redo = vyn_data_create();
    vyn_data_set_string(redo, "name", name.c_str());
    vyn_data_set_string(redo, "settings", JsonOf(newSettings).c_str());
    vyn_data_set_string(redo, "parent", NameOf(parent).c_str());

    VYNDataAutoRelease undo = vyn_data_create();
    vyn_data_set_string(undo, "name", name.c_str());
    vyn_data_set_string(undo, "settings", JsonOf(oldSettings).c_str());
    vyn_data_set_string(undo, "parent", NameOf(parent).c_str());

    if (VYNBasic *main = VYNBasic::Get()) {
        undo_stack &history = main->UndoStack();
        // The stack is enabled again here after FilterPreviewUpdate disabled it during previews.
        history.enable();
        history.add_action(QTStr("Undo.Filters").arg(QString::fromStdString(name)), ApplyFilterSettings,
                           ApplyFilterSettings, JsonOf(undo), JsonOf(redo), false);
    }

    // The new settings are applied whether or not a main window exists to record them.
    vyn_source_update(filter, newSettings);
}

// Applies the settings without recording them and disables the stack until FilterChangeUndoRedo
// enables it again.
void FilterPreviewUpdate(void *vp, vyn_data_t *newSettings)
{
    if (VYNBasic *main = VYNBasic::Get())
        main->UndoStack().disable();
    vyn_source_update(static_cast<vyn_source_t *>(vp), newSettings);
}

// Nothing is recorded without a main window, a filter type or a name. Redo data holds only the
// source name; the type and filter name are captured by the lambda.
void RecordFilterAdd(vyn_source_t *source, const char *id, const char *name)
{
    VYNBasic *main = VYNBasic::Get();
    if (!main || !id || !name)
        return;

    VYNDataAutoRelease undo = vyn_data_create();
    vyn_data_set_string(undo, "sname", NameOf(source).c_str());
    vyn_data_set_string(undo, "fname", name);
    VYNDataAutoRelease redo = vyn_data_create();
    vyn_data_set_string(redo, "sname", NameOf(source).c_str());

    std::string sceneName = CurrentSceneName(main);
    std::string type = id;
    std::string filterName = name;

    auto undoFn = [sceneName](const std::string &data) {
        MakeSceneCurrent(sceneName);
        RemoveFilterNamed(data, "sname", "fname");
    };
    auto redoFn = [sceneName, type, filterName](const std::string &data) {
        MakeSceneCurrent(sceneName);
        VYNDataAutoRelease redoData = vyn_data_create_from_json(data.c_str());
        VYNSourceAutoRelease target = SourceByName(vyn_data_get_string(redoData, "sname"));
        if (!target)
            return;
        // Redo creates a new filter of the recorded type and name, with no settings passed.
        VYNSourceAutoRelease filter = vyn_source_create(type.c_str(), filterName.c_str(), nullptr, nullptr);
        if (filter)
            vyn_source_filter_add(target, filter);
    };

    main->UndoStack().add_action(QTStr("Undo.Add").arg(QString::fromUtf8(name)), undoFn, redoFn, JsonOf(undo),
                                 JsonOf(redo), false);
}

// Undo data is the whole saved filter plus "undo_name", the parent source's name, so undo can
// rebuild the filter with its settings through vyn_load_source.
void RecordFilterDelete(vyn_source_t *source, vyn_source_t *filter)
{
    VYNBasic *main = VYNBasic::Get();
    if (!main || !filter)
        return;

    VYNDataAutoRelease undo = vyn_save_source(filter);
    vyn_data_set_string(undo, "undo_name", NameOf(source).c_str());
    VYNDataAutoRelease redo = vyn_data_create();
    vyn_data_set_string(redo, "fname", NameOf(filter).c_str());
    vyn_data_set_string(redo, "sname", NameOf(source).c_str());

    std::string sceneName = CurrentSceneName(main);

    auto undoFn = [sceneName](const std::string &data) {
        MakeSceneCurrent(sceneName);
        VYNDataAutoRelease saved = vyn_data_create_from_json(data.c_str());
        VYNSourceAutoRelease target = SourceByName(vyn_data_get_string(saved, "undo_name"));
        if (!target)
            return;
        VYNSourceAutoRelease restored = vyn_load_source(saved);
        if (restored)
            vyn_source_filter_add(target, restored);
    };
    auto redoFn = [sceneName](const std::string &data) {
        MakeSceneCurrent(sceneName);
        RemoveFilterNamed(data, "sname", "fname");
    };

    main->UndoStack().add_action(QTStr("Undo.Delete").arg(QString::fromStdString(NameOf(filter))), undoFn, redoFn,
                                 JsonOf(undo), JsonOf(redo), false);
}

// Both directions get the source name as data, and the two filter names are captured. Undo renames
// newName back to prevName, and redo does the reverse.
void RecordFilterRename(vyn_source_t *source, const std::string &prevName, const std::string &newName)
{
    VYNBasic *main = VYNBasic::Get();
    if (!main)
        return;

    std::string sceneName = CurrentSceneName(main);
    std::string sourceName = NameOf(source);

    auto undoFn = [sceneName, prevName, newName](const std::string &data) {
        MakeSceneCurrent(sceneName);
        RenameFilter(data, newName, prevName);
    };
    auto redoFn = [sceneName, prevName, newName](const std::string &data) {
        MakeSceneCurrent(sceneName);
        RenameFilter(data, prevName, newName);
    };

    main->UndoStack().add_action(QTStr("Undo.Rename").arg(QString::fromStdString(newName)), undoFn, redoFn, sourceName,
                                 sourceName, false);
}
