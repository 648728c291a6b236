/*
 * Brackets a restore. The constructor snapshots the items of the named scenes and raises
 * main->sceneItemsRestoring. The destructor lowers the counter, takes a second snapshot and logs
 * the two set differences as removals and additions. Both snapshots are std::set of tuples, so
 * they are already sorted as set_difference requires.
 */
#include "scene-editing/scene_items_restore.hpp"

#include <algorithm>
#include <iterator>

#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"

SceneItemsRestore::SceneItemsRestore(VYNBasic *main_, std::vector<std::string> sceneNames_)
    : main(main_), sceneNames(std::move(sceneNames_)), before(Shown())
{
    main->sceneItemsRestoring++;
}

SceneItemsRestore::~SceneItemsRestore()
{
    // Balances the constructor's increment before the comparison.
    main->sceneItemsRestoring--;

    const std::set<ShownItem> after = Shown();
    std::vector<ShownItem> removed, added;
    // An item whose name or type changed shows up in both lists: removed with its old values and
    // added with its new ones.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    for (const auto &[scene, id, source, type] : removed)
        blog(LOG_INFO, "User Removed source '%s' (%s) from scene '%s'", source.c_str(), type.c_str(), scene.c_str());
    for (const auto &[scene, id, source, type] : added)
        blog(LOG_INFO, "User added source '%s' (%s) to scene '%s'", source.c_str(), type.c_str(), scene.c_str());
}

std::set<SceneItemsRestore::ShownItem> SceneItemsRestore::Shown() const
{
    std::set<ShownItem> shown;
    for (const std::string &name : sceneNames) {
        VYNSourceAutoRelease source = vyn_get_source_by_name(name.c_str());
        vyn_scene_t *scene = vyn_scene_from_source(source);
        // A name that resolves to neither a scene nor a group is skipped. A scene that is gone by
        // the end therefore logs all its earlier items as removed.
        if (!scene)
            scene = vyn_group_from_source(source);
        if (!scene)
            continue;
        // The callback is a captureless lambda passed as a C function pointer, so the scene name
        // and the target set travel through the void* parameter.
        std::pair<const std::string *, std::set<ShownItem> *> into{&name, &shown};
        vyn_scene_enum_items(
            scene,
            [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
                auto *into = static_cast<std::pair<const std::string *, std::set<ShownItem> *> *>(param);
                vyn_source_t *itemSource = vyn_sceneitem_get_source(item);
                into->second->emplace(*into->first, vyn_sceneitem_get_id(item), vyn_source_get_name(itemSource),
                                      vyn_source_get_id(itemSource));
                // Returning true keeps the enumeration going.
                return true;
            },
            &into);
    }
    return shown;
}
